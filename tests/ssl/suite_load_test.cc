// What a context can serve: cipher and digest handles per row, MAC secret
// sizes and key types, and the disabled masks, with the default provider
// and with a query no provider answers.
#include <gtest/gtest.h>

#include "internal/ssl_impl.h"
#include "internal/mem.h"
#include "varnel/comp.h"
#include "varnel/err.h"

namespace {

// Drops what the context holds and loads again.
void reload(SSL_CTX* ctx) {
    // Each handle is released and its slot cleared before loading, so the loader starts from an
    // empty table and no slot keeps a pointer to a released handle.
    for (const EVP_CIPHER*& c : ctx->ssl_cipher_methods) {
        ssl_cipher_drop(c);
        c = nullptr;
    }
    for (const EVP_MD*& md : ctx->ssl_digest_methods) {
        ssl_digest_drop(md);
        md = nullptr;
    }
    ERR_empty_queue();
    // An algorithm that no provider has is not a failure: loading returns 1 and the gap shows in
    // the disabled masks. A failed ASSERT here ends this helper, not the test that called it.
    ASSERT_EQ(ssl_load_suite_algorithms(ctx), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // missing algorithms leave no record
}

TEST(SuiteLoading, DefaultProviderServesNoLegacyOrGostAlgorithm) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    reload(ctx);
    // The masks are compared whole, so an algorithm that goes missing fails the test just as one
    // that appears does.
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
    // The index may be a packed digest pair: the low byte of 0x0504 picks row 4 and the high byte
    // is ignored.
    EXPECT_EQ(ssl_digest_by_index(ctx, 0x0504), ctx->ssl_digest_methods[4]);
    EXPECT_EQ(ssl_digest_by_index(ctx, 14), nullptr);

    // The rule language sees only what the context can serve.
    ASSERT_EQ(SSL_CTX_set_cipher_list(ctx, "DEFAULT"), 1);
    ASSERT_EQ(VARNEL_sk_count(ctx->cipher_list), 60);
    EXPECT_STREQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, 3))->name,
                 "ECDHE-ECDSA-AES256-GCM-SHA384");
    EXPECT_STREQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->cipher_list, 59))->name, "PSK-AES128-CBC-SHA");
    // These names stand for ciphers found disabled above, so no suite is left and the call fails.
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, "RC4:SEED:IDEA"), 0);
    SSL_CTX_release(ctx);
}

TEST(SuiteLoading, AQueryNoProviderAnswersDisablesEveryRow) {
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    char* old = ctx->propq;
    // The context's own string is put aside for a literal, which must not be freed with the
    // context, so the old pointer goes back before the release.
    ctx->propq = const_cast<char*>("provider=nosuch");
    reload(ctx);
    constexpr uint32_t kServable = SSL_ENC_3DES | SSL_ENC_AES128CBC | SSL_ENC_AES256CBC | SSL_ENC_CAMELLIA128 |
                                   SSL_ENC_CAMELLIA256 | SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256 | SSL_ENC_AESCCM128 |
                                   SSL_ENC_AESCCM256 | SSL_ENC_AESCCM8_128 | SSL_ENC_AESCCM8_256 | SSL_ENC_CHACHA20 |
                                   SSL_ENC_ARIAGCM128 | SSL_ENC_ARIAGCM256;
    // Masked, because the ciphers the default provider lacks are disabled here as well.
    EXPECT_EQ(ctx->disabled_enc_mask & kServable, kServable);
    EXPECT_EQ(ctx->disabled_mac_mask & 0x33u, 0x33u);                   // MD5, SHA1, SHA256, SHA384
    for (const EVP_MD* md : ctx->ssl_digest_methods) EXPECT_EQ(md, nullptr);
    // No suite is left to select.
    EXPECT_EQ(SSL_CTX_set_cipher_list(ctx, "ALL:COMPLEMENTOFALL"), 0);
    ctx->propq = old;
    SSL_CTX_release(ctx);
}

}  // namespace

namespace {

TEST(SuiteText, DescriptionLine) {
    const SSL_CIPHER* c = ssl3_cipher_by_id(0x0300C02F);  // ECDHE-RSA-AES128-GCM-SHA256
    ASSERT_NE(c, nullptr);
    char buf[128];
    ASSERT_EQ(SSL_CIPHER_description(c, buf, sizeof buf), buf);
    EXPECT_STREQ(buf,
                 "ECDHE-RSA-AES128-GCM-SHA256    TLSv1.2 Kx=ECDH     Au=RSA   Enc=AESGCM(128)            Mac=AEAD\n");
    // 127 bytes are refused although the line is shorter, and the buffer is left as it was, so buf
    // still holds the first result for the comparison below. With a null buffer the function
    // allocates one, which the caller frees.
    EXPECT_EQ(SSL_CIPHER_description(c, buf, 127), nullptr);
    char* own = SSL_CIPHER_description(c, nullptr, 0);
    ASSERT_NE(own, nullptr);
    EXPECT_STREQ(own, buf);
    VARL_free(own);

    const SSL_CIPHER* gost = ssl3_cipher_by_id(0x0300C101);  // GOST2012-MAGMA-MAGMAOMAC
    ASSERT_NE(gost, nullptr);
    // A suite whose authentication or MAC has no text yields "unknown" and not a null pointer.
    EXPECT_STREQ(SSL_CIPHER_auth_text(gost), "unknown");
    EXPECT_STREQ(SSL_CIPHER_mac_text(gost), "unknown");
    EXPECT_STREQ(SSL_CIPHER_kx_text(gost), "GOST18");
    EXPECT_STREQ(SSL_CIPHER_enc_text(gost), "MAGMA");
    const SSL_CIPHER* aes = ssl3_cipher_by_id(0x0300002F);  // AES128-SHA, TLS 1.0
    ASSERT_NE(aes, nullptr);
    ASSERT_NE(SSL_CIPHER_description(aes, buf, sizeof buf), nullptr);
    EXPECT_STREQ(buf,
                 "AES128-SHA                     SSLv3   Kx=RSA      Au=RSA   Enc=AES(128)               Mac=SHA1\n");
}

}  // namespace

namespace {

// A suite, whether it is used under TLS 1.2 or 1.1, and the rows of ssl_digest_methods expected
// for the handshake hash and the PRF.
struct PairCase {
    uint32_t suite;
    bool tls12;
    int handshake_row, prf_row;
};

TEST(SuiteDigests, EffectivePairByVersion) {
    const PairCase cases[] = {
        {0x0300002F, true, 4, 4},   // AES128-SHA under TLS 1.2: SHA-256
        {0x0300002F, false, 9, 9},  // under TLS 1.1: MD5+SHA-1
        {0x030000AF, false, 9, 9},  // PSK-AES256-CBC-SHA384 below TLS 1.2
        {0x030000AF, true, 5, 5},   // and under TLS 1.2: SHA-384
        {0x0300C030, false, 5, 5},  // ECDHE-RSA-AES256-GCM-SHA384 keeps its pair
    };
    for (const PairCase& t : cases) {
        SCOPED_TRACE(t.suite);
        SSL_CTX* ctx = SSL_CTX_create(t.tls12 ? tls12_method() : tls11_method());
        ASSERT_NE(ctx, nullptr);
        reload(ctx);
        SSL* s = SSL_new(ctx);
        ASSERT_NE(s, nullptr);
        // No suite is chosen yet, so there is neither a pair nor a digest.
        EXPECT_EQ(ssl_effective_digest_pair(s), -1);
        EXPECT_EQ(ssl_current_handshake_digest(s), nullptr);
        s->s3.new_cipher = ssl3_cipher_by_id(t.suite);
        ASSERT_NE(s->s3.new_cipher, nullptr);
        // The pair packs the PRF row above the handshake row: rows 4 and 4 give 0x0404, rows 9 and
        // 9 give 0x0909. Bits above the low 16 are masked off and not checked.
        EXPECT_EQ(ssl_effective_digest_pair(s) & 0xffff, t.prf_row << 8 | t.handshake_row);
        EXPECT_EQ(ssl_current_handshake_digest(s), ctx->ssl_digest_methods[t.handshake_row]);
        EXPECT_EQ(ssl_current_prf_digest(s), ctx->ssl_digest_methods[t.prf_row]);
        // Without this, the comparison with the context's handle would also pass if both sides
        // were null.
        EXPECT_NE(ssl_current_handshake_digest(s), nullptr);
        s->s3.new_cipher = nullptr;
        SSL_release(s);
        SSL_CTX_release(ctx);
    }
}

// The newest error's reason; empties the queue.
int newest_reason() {
    const int r = static_cast<int>(ERR_REASON_ID(ERR_peek_newest_code()));
    ERR_empty_queue();
    return r;
}

// SSL_COMP_add_compression_method returns 0 for success and 1 for failure. The list it changes is
// shared by the whole process, so the test counts from what it finds and takes its own entries out
// at the end.
TEST(CompressionList, PrivateIdsOnlyOncePerIdAndTypedMethodsOnly) {
    // The built-in method has no type: the list starts empty and the method
    // cannot be added.
    VARNEL_PTR_STACK* list = SSL_COMP_methods();
    ASSERT_NE(list, nullptr);
    const int before = VARNEL_sk_count(list);
    ERR_empty_queue();
    EXPECT_EQ(SSL_COMP_add_compression_method(200, COMP_builtin_method()), 1);
    EXPECT_EQ(SSL_COMP_add_compression_method(200, nullptr), 1);
    // An untyped or null method is turned down without an error record, unlike a bad id.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    static const COMP_METHOD_TABLE kTyped = {125, "tz-deflate", nullptr, nullptr, nullptr, nullptr};
    // The accepted ids run from 193 to 255: 192 and 256 are the values just outside, and the two
    // adds below use the ends of the range.
    for (int id : {0, 1, 192, 256}) {
        EXPECT_EQ(SSL_COMP_add_compression_method(id, &kTyped), 1) << id;
        EXPECT_EQ(newest_reason(), SSL_R_COMPRESSION_ID_NOT_WITHIN_PRIVATE_RANGE) << id;
    }
    EXPECT_EQ(VARNEL_sk_count(list), before);
    ASSERT_EQ(SSL_COMP_add_compression_method(255, &kTyped), 0);
    ASSERT_EQ(SSL_COMP_add_compression_method(193, &kTyped), 0);
    EXPECT_EQ(SSL_COMP_add_compression_method(193, &kTyped), 1);
    EXPECT_EQ(newest_reason(), SSL_R_DUPLICATE_COMPRESSION_ID);
    EXPECT_EQ(VARNEL_sk_count(list), before + 2);

    const SSL_COMP* e = ssl_comp_find_by_id(list, 193);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(SSL_COMP_id_of(e), 193);
    EXPECT_STREQ(SSL_COMP_name_of(e), "tz-deflate");
    EXPECT_STREQ(SSL_COMP_method_name(&kTyped), "tz-deflate");
    EXPECT_EQ(SSL_COMP_method_name(nullptr), nullptr);
    EXPECT_EQ(ssl_comp_find_by_id(list, 194), nullptr);
    EXPECT_EQ(ssl_comp_find_by_id(list, 0), nullptr);
    EXPECT_EQ(ssl_comp_find_by_id(nullptr, 193), nullptr);

    // Swapping hands back the list in use; the old one comes back the same way.
    VARNEL_PTR_STACK* empty = VARNEL_sk_create_empty();
    ASSERT_NE(empty, nullptr);
    // The swap frees neither list. The empty one may be released only after the second swap has
    // taken it out of use, or the library would be left holding a released list.
    EXPECT_EQ(SSL_COMP_swap_methods(empty), list);
    EXPECT_EQ(SSL_COMP_methods(), empty);
    EXPECT_EQ(SSL_COMP_swap_methods(list), empty);
    VARNEL_sk_release(empty);

    // Leave the list as it was.
    for (int id : {193, 255}) {
        SSL_COMP* mine = ssl_comp_find_by_id(list, id);
        ASSERT_NE(mine, nullptr);
        // Taking an entry off the stack does not free it, so it is released separately, once the
        // list no longer refers to it.
        VARNEL_sk_remove_item(list, mine);
        CRYPTO_mem_release(mine, __FILE__, __LINE__);
    }
    EXPECT_EQ(VARNEL_sk_count(list), before);
}

}  // namespace
