// Cipher rule strings: any text either fails and leaves the context's lists
// as they were, or builds a list that starts with the TLS 1.3 suites, holds
// each suite once, only suites the context can serve, with an id list of
// the same suites in ascending order; the same text builds the same list
// again.
#include <cstring>
#include <string>

#include "fuzz/fuzz_target.h"
#include "internal/ssl_impl.h"
#include "varnel/err.h"

namespace {

const SSL_CIPHER* at(const VARNEL_PTR_STACK* l, int i) { return static_cast<const SSL_CIPHER*>(VARNEL_sk_value(l, i)); }

std::string joined(const VARNEL_PTR_STACK* l) {
    std::string out;
    for (int i = 0; i < VARNEL_sk_count(l); i++) out += at(l, i)->name, out += ':';
    return out;
}

}  // namespace

TAMZEL_FUZZ_TARGET(cipher_rules) {
    if (size > 2048) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('\0') != std::string::npos) return 0;
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    if (ctx == nullptr) return 0;
    ctx->disabled_enc_mask = SSL_ENC_RC4 | SSL_ENC_SEED | SSL_ENC_CAMELLIA128;

    VARNEL_PTR_STACK* before = ctx->cipher_list;
    VARNEL_PTR_STACK* l = ssl_create_cipher_list(ctx, ctx->tls13_ciphersuites, &ctx->cipher_list,
                                                 &ctx->cipher_list_by_id, text.c_str(), &ctx->cert);
    if (l == nullptr) {
        FUZZ_CHECK(ctx->cipher_list == before);
    } else {
        FUZZ_CHECK(ctx->cipher_list == l);
        const int n = VARNEL_sk_count(l);
        const int n13 = VARNEL_sk_count(ctx->tls13_ciphersuites);
        FUZZ_CHECK(n >= n13);
        for (int i = 0; i < n13; i++) FUZZ_CHECK(at(l, i) == at(ctx->tls13_ciphersuites, i));
        for (int i = n13; i < n; i++) {
            const SSL_CIPHER* c = at(l, i);
            FUZZ_CHECK(c->usable && c->tls_low != 0 && (c->enc_mask & ctx->disabled_enc_mask) == 0);
            for (int j = n13; j < i; j++) FUZZ_CHECK(at(l, j) != c);
        }
        FUZZ_CHECK(VARNEL_sk_count(ctx->cipher_list_by_id) == n);
        for (int i = 1; i < n; i++)
            FUZZ_CHECK(at(ctx->cipher_list_by_id, i - 1)->id < at(ctx->cipher_list_by_id, i)->id);

        const std::string first = joined(l);
        VARNEL_PTR_STACK* again = ssl_create_cipher_list(ctx, ctx->tls13_ciphersuites, &ctx->cipher_list,
                                                         &ctx->cipher_list_by_id, text.c_str(), &ctx->cert);
        FUZZ_CHECK(again != nullptr);
        if (again != nullptr) FUZZ_CHECK(first == joined(again));
    }
    FUZZ_CHECK(ctx->cert->sec_level >= 0 && ctx->cert->sec_level <= 5);
    SSL_CTX_release(ctx);
    ERR_empty_queue();
    return 0;
}
