// A server reading a client's first flight through its own transitions:
// ClientHello parsing, the post-processing (version, suites, signalling
// values, the server's extension parsers, an external PSK's binder) and
// whatever it writes back. The
// first byte sets options; the rest is the client's handshake stream, cut
// into records. Every run ends failed with an error record and at most one
// alert, or waiting for bytes.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/tls_records.h"
#include "internal/statem_server.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

int servername_cb(SSL*, int*, void*) { return 0; }

// Every PSK identity names one external TLS 1.3 PSK (32 bytes of 0x5A), so
// the binder check runs.
int psk_lookup(SSL* s, const unsigned char*, size_t, SSL_SESSION** sess) {
    static constexpr unsigned char kAes128GcmSha256[] = {0x13, 0x01};
    unsigned char key[32];
    for (unsigned char& b : key) b = 0x5A;
    *sess = SSL_SESSION_new();
    if (*sess == nullptr) return 0;
    SSL_SESSION_set1_master_key(*sess, key, sizeof key);
    SSL_SESSION_set_cipher_suite(*sess, SSL_CIPHER_find_by_code(s, kAes128GcmSha256));
    SSL_SESSION_set_protocol(*sess, TLS1_3_VERSION);
    return 1;
}

using tamzel_fuzz::alerts_in;

}  // namespace

TAMZEL_FUZZ_TARGET(client_hello) {
    if (size == 0 || size > (1 << 16)) return 0;
    const uint8_t pick = data[0];
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    if (s != nullptr && BIO_new_pair(&near, 1 << 17, &far, 1 << 17)) {
        if ((pick & 1) != 0) ctx->ext.servername_cb = reinterpret_cast<void*>(servername_cb);
        if ((pick & 2) != 0) s->options |= SSL_OP_NO_TLSv1_3;
        if ((pick & 4) != 0) s->options |= SSL_OP_SAFARI_ECDHE_ECDSA_BUG;
        if ((pick & 8) != 0) s->verify_mode = SSL_VERIFY_PEER_BIT | SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT;
        if ((pick & 16) != 0) SSL_set_psk_lookup_session_callback(s, psk_lookup);
        SSL_become_server(s);
        SSL_attach_bios(s, near, near);
        for (size_t at = 1; at < size;) {
            const size_t n = size - at < 200 ? size - at : 200;
            const unsigned char header[5] = {22, 3, 1, 0, static_cast<unsigned char>(n)};
            BIO_write_bytes(far, header, 5);
            BIO_write_bytes(far, data + at, static_cast<int>(n));
            at += n;
        }
        const int r = SSL_do_handshake(s);
        FUZZ_CHECK(r != 1);  // no certificate: a handshake cannot finish
        if (varl_statem_failed(s)) {
            FUZZ_CHECK(ERR_peek_oldest_code() != 0);
        } else {
            FUZZ_CHECK(SSL_get_error_kind(s, r) == TLS_ERR_WANT_READ);
        }
        FUZZ_CHECK(s->clienthello == nullptr);
        std::vector<unsigned char> out(1 << 17);
        const int got = BIO_read_bytes(far, out.data(), static_cast<int>(out.size()));
        FUZZ_CHECK(alerts_in(out.data(), got > 0 ? static_cast<size_t>(got) : 0) <= 1);
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    BIO_release(far);
    ERR_empty_queue();
    return 0;
}
