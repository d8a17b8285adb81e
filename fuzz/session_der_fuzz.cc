// Session DER decoding. What decodes encodes to a form that decodes back to
// a session encoding to exactly the same bytes; a copy encodes the same
// without its ticket fields; the direct reader and writer agree with the
// templates on every input (accepted or not, where it ends, the bytes
// written); nothing leaks.
#include <cstring>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/ssl_sess_impl.h"
#include "varnel/err.h"

namespace {

// The DER form by the library's encoder, or by the templates alone.
std::vector<unsigned char> der_of(const SSL_SESSION* ss,
                                  int (*encoder)(const SSL_SESSION*, unsigned char**) = &i2d_SSL_SESSION) {
    const int n = encoder(ss, nullptr);
    FUZZ_CHECK(n > 0);
    if (n <= 0) return {};
    std::vector<unsigned char> out(static_cast<size_t>(n));
    unsigned char* p = out.data();
    FUZZ_CHECK(encoder(ss, &p) == n);
    FUZZ_CHECK(p == out.data() + n);
    return out;
}

std::vector<unsigned char> der_by_template(const SSL_SESSION* ss) { return der_of(ss, &ssl_session_encode_by_template); }

}  // namespace

TAMZEL_FUZZ_TARGET(session_der) {
    if (size > 16384) return 0;
    const unsigned char* t = data;
    SSL_SESSION* general = ssl_session_decode_by_template(nullptr, &t, static_cast<long>(size));
    ERR_empty_queue();
    const unsigned char* p = data;
    SSL_SESSION* ss = d2i_SSL_SESSION(nullptr, &p, static_cast<long>(size));
    FUZZ_CHECK((ss == nullptr) == (general == nullptr));
    FUZZ_CHECK(p == t);
    if (ss != nullptr && general != nullptr) {
        FUZZ_CHECK(der_by_template(ss) == der_by_template(general));
        FUZZ_CHECK(der_of(ss) == der_by_template(ss));
    }
    SSL_SESSION_release(general);
    if (ss == nullptr) {
        FUZZ_CHECK(p == data);
        ERR_empty_queue();
        return 0;
    }
    FUZZ_CHECK(p > data && p <= data + size);
    FUZZ_CHECK(ss->session_id_length <= SSL_MAX_SSL_SESSION_ID_LENGTH);
    FUZZ_CHECK(ss->sid_ctx_length <= SSL_MAX_SID_CTX_LENGTH);
    FUZZ_CHECK(ss->master_key_length <= static_cast<size_t>(SSL_MAX_MASTER_KEY_LENGTH));
    FUZZ_CHECK(ss->cipher != nullptr);
    const std::vector<unsigned char> first = der_of(ss);
    const unsigned char* q = first.data();
    SSL_SESSION* again = d2i_SSL_SESSION(nullptr, &q, static_cast<long>(first.size()));
    FUZZ_CHECK(again != nullptr);
    if (again != nullptr) {
        FUZZ_CHECK(q == first.data() + first.size());
        FUZZ_CHECK(der_of(again) == first);
        SSL_SESSION_release(again);
    }
    SSL_SESSION* copy = ssl_session_dup(ss, 0);
    FUZZ_CHECK(copy != nullptr);
    if (copy != nullptr) {
        FUZZ_CHECK(copy->ticket_len == 0 && copy->ticket == nullptr);
        // Without a ticket (not even an empty one) the copy encodes alike.
        if (ss->ticket == nullptr && ss->ticket_lifetime_hint == 0) FUZZ_CHECK(der_of(copy) == first);
        SSL_SESSION_release(copy);
    }
    SSL_SESSION_release(ss);
    ERR_empty_queue();
    return 0;
}
