// What a context can serve: cipher and digest handles per row, MAC secret
// sizes and key types, and the disabled masks, with the default provider
// and with a query no provider answers.
#include <gtest/gtest.h>

#include "ssl/ssl_local.h"
#include "varnel/err.h"

namespace {

// Drops what the context holds and loads again.
void reload(SSL_CTX* ctx) {
    for (const EVP_CIPHER*& c : ctx->ssl_cipher_methods) {
        ssl_cipher_drop(c);
        c = nullptr;
    }
    for (const EVP_MD*& md : ctx->ssl_digest_methods) {
        ssl_digest_drop(md);
        md = nullptr;
    }
    ERR_empty_queue();
    ASSERT_EQ(ssl_load_suite_algorithms(ctx), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // missing algorithms leave no record
}

TEST(SuiteLoading, DefaultProviderServesNoLegacyOrGostAlgorithm) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    reload(ctx);
    EXPECT_EQ(ctx->disabled_enc_mask, SSL_ENC_DES | SSL_ENC_RC4 | SSL_ENC_RC2 | SSL_ENC_IDEA | SSL_ENC_SEED);
    EXPECT_EQ(ctx->disabled_mac_mask, 0xF8Cu);
    EXPECT_EQ(ctx->disabled_auth_mask, 0xA0u);
    EXPECT_EQ(ctx->disabled_mkey_mask, 0x210u);
    const size_t sizes[] = {16, 20, 0, 0, 32, 48};
    for (int i = 0; i < 6; i++) {
        if (i == 2 || i == 3) continue;
        EXPECT_NE(ctx->ssl_digest_methods[i], nullptr) << i;
        EXPECT_EQ(ctx->ssl_mac_secret_size[i], sizes[i]) << i;
        EXPECT_EQ(ctx->ssl_mac_pkey_id[i], 855) << i;
    }
    EXPECT_EQ(ctx->ssl_mac_pkey_id[3], 0);
    EXPECT_NE(ctx->ssl_cipher_methods[12], nullptr);  // AES-128-GCM
    EXPECT_EQ(ctx->ssl_cipher_methods[5], nullptr);   // eNULL has no handle
    EXPECT_EQ(ssl_digest_by_index(ctx, 0x0504), ctx->ssl_digest_methods[4]);
    EXPECT_EQ(ssl_digest_by_index(ctx, 14), nullptr);

    // The rule language sees only what the context can serve.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "DEFAULT"), 1);
    ASSERT_EQ(VARNEL_sk_count(ctx->cipher_list), 60);
    EXPECT_STREQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, 3))->name,
                 "ECDHE-ECDSA-AES256-GCM-SHA384");
    EXPECT_STREQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, 59))->name, "PSK-AES128-CBC-SHA");
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, "RC4:SEED:IDEA"), 0);
    SSL_CTX_release(ctx);
}

TEST(SuiteLoading, AQueryNoProviderAnswersDisablesEveryRow) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    char* old = ctx->propq;
    ctx->propq = const_cast<char*>("provider=nosuch");
    reload(ctx);
    constexpr uint32_t kServable = SSL_ENC_3DES | SSL_ENC_AES128CBC | SSL_ENC_AES256CBC | SSL_ENC_CAMELLIA128 |
                                   SSL_ENC_CAMELLIA256 | SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256 | SSL_ENC_AESCCM128 |
                                   SSL_ENC_AESCCM256 | SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256 | SSL_ENC_CHACHA20 |
                                   SSL_ENC_ARIAGCM128 | SSL_ENC_ARIAGCM256;
    EXPECT_EQ(ctx->disabled_enc_mask & kServable, kServable);
    EXPECT_EQ(ctx->disabled_mac_mask & 0x33u, 0x33u);                   // MD5, SHA1, SHA256, SHA384
    for (const EVP_MD* md : ctx->ssl_digest_methods) EXPECT_EQ(md, nullptr);
    // No suite is left to select.
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, "ALL:COMPLEMENTOFALL"), 0);
    ctx->propq = old;
    SSL_CTX_release(ctx);
}

}  // namespace
