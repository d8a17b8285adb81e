// TLS records from the peer into a connection's record reader over a BIO
// pair: every record accepted stays inside the read buffer and the
// plaintext limit, and every refusal that is not a wait for more bytes is a
// fatal error of the connection. The first byte picks the version table,
// the role, whether the handshake waits for the peer's first message, the
// pipelines, whether the caller's reader (with or without peek) runs
// instead of the record reader, and whether fixed AEAD keys protect the
// records (TLS 1.3 AES-128-GCM; TLS 1.2 AES-128-GCM or ChaCha20-Poly1305).
// An odd input length turns read-ahead on, so protected records are read
// both through the read buffer and straight from the pair.
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "internal/ssl_record_layer.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

// Installs a fixed read key: the suite and session the protection looks at
// are the caller's.
void install_read_key(SSL* s, bool tls13, bool chacha, SSL_CIPHER* suite, SSL_SESSION* session) {
    const char* name = chacha ? "ChaCha20-Poly1305" : "AES-128-GCM";
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_alloc();
    unsigned char key[32], iv[12];
    for (size_t i = 0; i < sizeof key; i++) key[i] = static_cast<unsigned char>(i + 1);
    for (size_t i = 0; i < sizeof iv; i++) iv[i] = static_cast<unsigned char>(0x80 + i);
    if (c == nullptr || cc == nullptr || EVP_CipherInitEngine(cc, c, nullptr, key, nullptr, 0) != 1) {
        EVP_CIPHER_CTX_dispose(cc);
        EVP_CIPHER_release(c);
        return;
    }
    EVP_CIPHER_release(c);
    if (tls13) {
        suite->enc_mask = SSL_ENC_AESGCM128;
        s->s3.new_cipher = suite;
        std::memcpy(s->read_iv, iv, sizeof iv);
    } else {
        s->session = session;
        EVP_CIPHER_CTX_ctrl(cc, 18, chacha ? 12 : 4, iv);
    }
    s->enc_read_ctx = cc;
}

}  // namespace

TAMZEL_FUZZ_TARGET(record_read) {
    if (size == 0 || size > (1 << 16)) return 0;
    const uint8_t pick = data[0];
    const SSL_PROTOCOL_TABLE* m = (pick & 1) != 0 ? tls13_method() : tls12_method();
    SSL_CTX* ctx = SSL_CTX_create(m);
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    SSL_CIPHER suite{};
    SSL_SESSION session{};
    if (s != nullptr && BIO_new_pair(&near, 1 << 16, &far, 1 << 16)) {
        s->rbio = near;
        s->server = (pick & 2) != 0;
        s->first_packet = (pick & 4) != 0;
        s->statem.in_init = 0;
        s->version = TLS1_2_VERSION;
        s->max_pipelines = (pick >> 4) & 3;
        s->rlayer.read_ahead = static_cast<int>(size & 1);
        if ((pick & 0x80) != 0) install_read_key(s, (pick & 1) != 0, (pick & 0x40) != 0, &suite, &session);
        BIO_write_bytes(far, data + 1, static_cast<int>(size - 1));
        const bool bytes = (pick & 8) != 0;
        for (int i = 0; i < 4096; i++) {
            if (bytes) {
                // Through the caller's reader: application data out, the
                // rest dealt with inside.
                unsigned char out[512];
                size_t n = 0;
                const int ret = ssl3_read_bytes(s, 23, nullptr, out, sizeof out, (pick & 0x40) != 0, &n);
                if (ret == 1) {
                    FUZZ_CHECK(n >= 1 && n <= sizeof out);
                    continue;
                }
                const bool waiting = s->rwstate == RW_READING && BIO_check_flags(near, BIO_FLAGS_SHOULD_RETRY) != 0;
                FUZZ_CHECK(ret == 0 ? (s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0 : waiting || varl_statem_failed(s));
                break;
            }
            const int ret = ssl3_get_record(s);
            if (ret <= 0) {
                const bool waiting = s->rwstate == RW_READING && BIO_check_flags(near, BIO_FLAGS_SHOULD_RETRY) != 0;
                FUZZ_CHECK(waiting || varl_statem_failed(s));
                break;
            }
            const TLS_RECORD_LAYER& rl = s->rlayer;
            FUZZ_CHECK(rl.numrpipes >= 1 && rl.numrpipes <= SSL_MAX_PIPELINES);
            for (size_t j = 0; j < rl.numrpipes; j++) {
                const TLS_RECORD& r = rl.rrec[j];
                FUZZ_CHECK(r.length <= 16384);
                FUZZ_CHECK(r.data >= rl.rbuf.buf && r.data + r.length <= rl.rbuf.buf + rl.rbuf.len);
            }
        }
        s->rbio = nullptr;
        s->s3.new_cipher = nullptr;
        s->session = nullptr;
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    BIO_release(near);
    BIO_release(far);
    ERR_empty_queue();
    return 0;
}
