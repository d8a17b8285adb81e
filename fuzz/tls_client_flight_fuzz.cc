// A server's flight read by the client's own hooks: the client writes its
// ClientHello, then reads the peer's stream (ServerHello, Certificate,
// CertificateStatus, ServerKeyExchange, CertificateRequest, ServerHelloDone,
// NewSessionTicket, ...). The first byte picks the configuration. Every run
// ends finished, failed with an error record and at most one alert, or
// waiting for bytes.
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_target.h"
#include "fuzz/tls_stream.h"
#include "internal/statem_client.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

unsigned int psk_cb(SSL*, const char*, char* identity, unsigned int, unsigned char* psk, unsigned int) {
    identity[0] = 'i';
    psk[0] = 1;
    return 1;
}

}  // namespace

TAMZEL_FUZZ_TARGET(tls_client_flight) {
    if (size == 0 || size > (1 << 16)) return 0;
    const uint8_t pick = data[0];
    SSL_CTX* ctx = SSL_CTX_create((pick & 1) ? tls12_method() : TLS_any_version_method());
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    BIO* near = nullptr;
    BIO* far = nullptr;
    if (s != nullptr && BIO_new_pair(&near, 1 << 17, &far, 1 << 17)) {
        if (pick & 2) SSL_set_cipher_list(s, "PSK");
        if (pick & 4) s->options |= 0x4;  // legacy servers allowed
        if (pick & 8) s->ext.status_type = 1;
        if (pick & 16) s->options |= 0x10;  // padding
        s->psk_client_callback = reinterpret_cast<void*>(psk_cb);
        SSL_become_client(s);
        SSL_attach_bios(s, near, near);
        // The peer's stream in records of up to 200 bytes.
        tamzel_fuzz::feed_handshake_records(far, data, size, 1);
        const int r = SSL_do_handshake(s);
        if (r == 1) {
            FUZZ_CHECK(SSL_is_handshake_complete(s));
        } else if (varl_statem_failed(s)) {
            FUZZ_CHECK(ERR_peek_oldest_code() != 0);
        } else {
            FUZZ_CHECK(SSL_get_error_kind(s, r) == TLS_ERR_WANT_READ);
        }
        std::vector<unsigned char> out(1 << 17);
        const int got = BIO_read_bytes(far, out.data(), static_cast<int>(out.size()));
        // The ClientHello record, then at most one alert.
        FUZZ_CHECK(tamzel_fuzz::alerts_in(out.data(), got > 0 ? static_cast<size_t>(got) : 0) <= 1);
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    BIO_release(far);
    ERR_empty_queue();
    return 0;
}
