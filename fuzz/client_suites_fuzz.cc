// Offered cipher-suite bytes of a ClientHello: the first byte chooses the
// SSLv2 entry form. The conversion and the raw copy accept the same inputs
// (some bytes, a whole number of entries); the lists hold at most one suite
// per entry, the copy keeps two bytes per TLS-suite entry.
#include "fuzz/fuzz_target.h"
#include "internal/ssl_settings_impl.h"
#include "varnel/err.h"

TAMZEL_FUZZ_TARGET(client_suites) {
    if (size < 1 || size > 4096) return 0;
    const int v2 = data[0] & 1;
    const uint8_t* bytes = data + 1;
    const size_t len = size - 1;
    const size_t entry = v2 ? 3 : 2;
    const bool acceptable = len > 0 && len % entry == 0;

    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_server_method());
    SSL* s = ctx != nullptr ? SSL_new(ctx) : nullptr;
    if (s != nullptr) {
        VARNEL_PTR_STACK* sk = nullptr;
        VARNEL_PTR_STACK* scsvs = nullptr;
        const int ok = SSL_parse_cipher_bytes(s, bytes, len, v2, &sk, &scsvs);
        FUZZ_CHECK((ok == 1) == acceptable);
        if (ok) {
            const size_t n = static_cast<size_t>(VARNEL_sk_count(sk) + VARNEL_sk_count(scsvs));
            FUZZ_CHECK(n <= len / entry);
            for (int i = 0; i < VARNEL_sk_count(scsvs); i++)
                FUZZ_CHECK(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(scsvs, i))->usable == 0);
            VARNEL_sk_release(sk);
            VARNEL_sk_release(scsvs);
        }
        RPACKET pkt;
        rpacket_init(&pkt, bytes, len);
        const int cached = ssl_cache_cipherlist(s, &pkt, v2);
        FUZZ_CHECK((cached == 1) == acceptable);
        if (cached) {
            size_t kept = 0;
            for (size_t i = 0; i < len; i += entry)
                if (!v2 || bytes[i] == 0) kept += 2;
            FUZZ_CHECK(s->s3.ciphers_rawlen == kept);
        }
    }
    SSL_release(s);
    SSL_CTX_release(ctx);
    ERR_empty_queue();
    return 0;
}
