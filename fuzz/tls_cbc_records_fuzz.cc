// TLS 1.0-1.2 CBC records from the peer. The first byte picks the version
// (TLS 1.0 with its chained IV, or TLS 1.2 with an explicit one), the suite
// (HMAC-SHA1 or HMAC-SHA256) and the MAC order (encrypt-then-MAC or
// MAC-then-encrypt); the second byte a position. Both ends are keyed from
// one master secret. The rest of the input is sealed by the writer and
// must open to itself at the reader; the sealed record with one bit flipped
// at the position, and the raw input taken as a record body, must both be
// refused and hand back nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "internal/statem_impl.h"
#include "internal/ssl_cross_layer.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/ssl_session.h"

namespace {

// One end keyed for one direction; its BIO pair's far end is `far`.
struct End {
    SSL* s = nullptr;
    BIO* far = nullptr;
    End(SSL_CTX* ctx, bool tls12, const char* suite, bool etm, bool writer) {
        s = ctx != nullptr ? SSL_new(ctx) : nullptr;
        BIO* near = nullptr;
        if (s == nullptr || !BIO_new_pair(&near, 1 << 17, &far, 1 << 17)) return;
        SSL_attach_bios(s, near, near);
        if (writer) {
            SSL_become_client(s);
        } else {
            SSL_become_server(s);
        }
        s->statem.in_init = 0;
        s->version = tls12 ? TLS1_2_VERSION : TLS1_VERSION;
        s->ext.use_etm = etm ? 1 : 0;
        SSL_SESSION* ss = SSL_SESSION_new();
        if (ss == nullptr) return;
        ss->cipher = ssl3_cipher_by_standard_name(suite);
        ss->ssl_version = s->version;
        std::vector<unsigned char> master(48, 0x5A);
        SSL_SESSION_set1_master_key(ss, master.data(), master.size());
        s->session = ss;
        s->s3.new_cipher = ss->cipher;
        for (int i = 0; i < 32; i++) {
            s->s3.client_random[i] = static_cast<unsigned char>(i);
            s->s3.server_random[i] = static_cast<unsigned char>(0x80 + i);
        }
        const int which = writer ? SSL3_CHANGE_CIPHER_CLIENT_WRITE : SSL3_CHANGE_CIPHER_SERVER_READ;
        if (ss->cipher == nullptr || !s->method->ops->setup_key_block(s) || !s->method->ops->change_cipher_state(s, which)) {
            SSL_release(s);
            s = nullptr;
        }
    }
    ~End() {
        SSL_release(s);
        BIO_release(far);
        ERR_empty_queue();
    }
    End(const End&) = delete;
    End& operator=(const End&) = delete;
};

std::string drain(BIO* far) {
    std::string out;
    char buf[4096];
    int n;
    while ((n = BIO_read_bytes(far, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
}

// What the reader hands back from `record` (nullptr: it refused it).
bool open_record(const End& r, const std::string& record, std::string* plain) {
    BIO_write_bytes(r.far, record.data(), static_cast<int>(record.size()));
    unsigned char buf[1 << 14];
    size_t got = 0;
    int type = 0;
    const int ok = ssl3_read_bytes(r.s, SSL3_RT_APPLICATION_DATA, &type, buf, sizeof buf, 0, &got);
    if (ok <= 0) return false;
    plain->assign(reinterpret_cast<char*>(buf), got);
    return true;
}

void run(SSL_CTX* ctx, bool tls12, const char* suite, bool etm, uint8_t where, uint8_t pick,
         const std::string& payload) {
    End w(ctx, tls12, suite, etm, true);
    End r(ctx, tls12, suite, etm, false);
    End raw(ctx, tls12, suite, etm, false);
    FUZZ_CHECK(w.s != nullptr && r.s != nullptr && raw.s != nullptr);
    size_t put = 0;
    FUZZ_CHECK(ssl3_write_bytes(w.s, SSL3_RT_APPLICATION_DATA, payload.data(), payload.size(), &put) == 1);
    FUZZ_CHECK(put == payload.size());
    const std::string sealed = drain(w.far);
    FUZZ_CHECK(sealed.size() > 5 + payload.size());

    std::string plain;
    FUZZ_CHECK(open_record(r, sealed, &plain));
    FUZZ_CHECK(plain == payload);

    // The next record, altered in one bit after its header, fails the MAC.
    FUZZ_CHECK(ssl3_write_bytes(w.s, SSL3_RT_APPLICATION_DATA, payload.data(), payload.size(), &put) == 1);
    std::string altered = drain(w.far);
    const size_t at = 5 + where % (altered.size() - 5);
    altered[at] = static_cast<char>(altered[at] ^ (1 << (pick >> 5)));
    FUZZ_CHECK(!open_record(r, altered, &plain));

    // The input as a record body: no forgery opens.
    std::string forged = std::string("\x17", 1) + static_cast<char>(3) + static_cast<char>(tls12 ? 3 : 1);
    forged += static_cast<char>(payload.size() >> 8);
    forged += static_cast<char>(payload.size());
    FUZZ_CHECK(!open_record(raw, forged + payload, &plain));
}

}  // namespace

TAMZEL_FUZZ_TARGET(tls_cbc_records) {
    if (size < 3 || size > 4096) return 0;
    const uint8_t pick = data[0];
    const bool tls12 = (pick & 1) != 0, etm = (pick & 4) != 0;
    const char* suite = (pick & 2) != 0 && tls12 ? "TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256"
                                                  : "TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA";
    // One context for the three ends (a context loads every suite's algorithms).
    SSL_CTX* ctx = SSL_CTX_create(tls12 ? tls12_method() : tls10_method());
    FUZZ_CHECK(ctx != nullptr);
    run(ctx, tls12, suite, etm, data[1], pick, std::string(reinterpret_cast<const char*>(data + 2), size - 2));
    SSL_CTX_release(ctx);
    return 0;
}

