// Signing and verifying the DER of a value through test key types: what is
// signed, the identifiers written (RFC 5280 section 4.1.1.2, RFC 4055 and
// RFC 5758 on NULL and absent parameters), the key type's own item hooks,
// and digests of a value's encoding.
#include <gtest/gtest.h>

#include <string>

#include "internal/err.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_seam.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

using asn1_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// The bytes the last signing was asked to sign. A "signature" is those
// bytes with every byte XOR 0x5a.
Bytes g_signed;
int test_sign(EVP_PKEY*, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen) {
    if (sig != nullptr) {
        g_signed.assign(tbs, tbs + tbslen);
        for (size_t i = 0; i < tbslen; i++)
            sig[i] = tbs[i] ^ 0x5a;
    }
    *siglen = tbslen;
    return 1;
}
int test_verify(EVP_PKEY*, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
    if (siglen != tbslen)
        return 0;
    for (size_t i = 0; i < tbslen; i++)
        if (sig[i] != (tbs[i] ^ 0x5a))
            return 0;
    return 1;
}

class ItemSign : public testing::Test {
protected:
    void SetUp() override {
        varl_pkey_test_only_install_signer(&test_sign, &test_verify);
        value_ = ASN1_OCTET_STRING_create();
        ASSERT_EQ(ASN1_STRING_set(value_, "\x01\x02\x03", 3), 1);
        sig_ = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
        alg_ = X509_ALGOR_create();
        ERR_empty_queue();
    }
    void TearDown() override {
        varl_pkey_test_only_install_signer(nullptr, nullptr);
        EVP_MD_CTX_dispose(md_ctx_);
        varl_pkey_ctx_test_only_free(pctx_);
        ASN1_OCTET_STRING_destroy(value_);
        ASN1_STRING_destroy(sig_);
        X509_ALGOR_destroy(alg_);
        EVP_PKEY_asn1_release_all();
        ERR_empty_queue();
    }
    // A digest context with a key-operation context for a key of `type`.
    EVP_MD_CTX* context(int type, int operation = 128) {
        key_ = {};
        key_.type = type;
        key_.ameth = EVP_PKEY_asn1_lookup(nullptr, type);
        md_ctx_ = EVP_MD_CTX_alloc();
        EXPECT_EQ(EVP_DigestInitEngine(md_ctx_, EVP_builtin_sha256(), nullptr), 1);
        pctx_ = varl_pkey_ctx_test_only_new(&key_, operation);
        EVP_MD_CTX_attach_pkey_ctx(md_ctx_, pctx_);
        return md_ctx_;
    }
    int sign(EVP_MD_CTX* ctx) {
        return ASN1_item_sign_ctx(ASN1_OCTET_STRING_item(), alg_, nullptr, sig_, value_, ctx);
    }
    int verify(EVP_MD_CTX* ctx) { return ASN1_item_verify_ctx(ASN1_OCTET_STRING_item(), alg_, sig_, value_, ctx); }
    std::string alg_hex() const {
        unsigned char* der = nullptr;
        int n = X509_ALGOR_to_der(alg_, &der);
        std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        return h;
    }

    EVP_PKEY key_{};
    EVP_MD_CTX* md_ctx_ = nullptr;
    EVP_PKEY_CTX* pctx_ = nullptr;
    ASN1_OCTET_STRING* value_ = nullptr;
    ASN1_BIT_STRING* sig_ = nullptr;
    X509_ALGOR* alg_ = nullptr;
};

TEST_F(ItemSign, RsaKeySignsTheDerWithANullParameter) {
    EVP_MD_CTX* ctx = context(6);
    ASSERT_EQ(sign(ctx), 5);
    EXPECT_EQ(to_hex(g_signed), "0403010203");  // exactly the value's DER
    // sha256WithRSAEncryption, parameters NULL (RFC 4055 section 5).
    EXPECT_EQ(alg_hex(), "300d06092a864886f70d01010b0500");
    EXPECT_EQ(sig_->flags & 0x0f, ASN1_STRING_FLAG_BITS_LEFT);
    EXPECT_EQ(to_hex(Bytes(sig_->data, sig_->data + sig_->length)), "5e595b5859");
    EXPECT_EQ(verify(ctx), 1);
    // A modified value fails.
    value_->data[2] ^= 1;
    EXPECT_EQ(verify(ctx), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_EVP_LIB)));
}

TEST_F(ItemSign, EcKeyLeavesTheParameterAbsent) {
    EVP_MD_CTX* ctx = context(408);
    ASSERT_EQ(sign(ctx), 5);
    // ecdsa-with-SHA256, no parameters (RFC 5758 section 3.2).
    EXPECT_EQ(alg_hex(), "300a06082a8648ce3d040302");
    EXPECT_EQ(verify(ctx), 1);
}

TEST_F(ItemSign, VerifyRefusals) {
    EVP_MD_CTX* ctx = context(408);
    ASSERT_EQ(sign(ctx), 5);
    // Unused bits in the signature.
    sig_->flags = ASN1_STRING_FLAG_BITS_LEFT | 1;
    EXPECT_EQ(verify(ctx), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
    sig_->flags = ASN1_STRING_FLAG_BITS_LEFT;
    // RSASSA-PSS: a legacy EC key has no item hook for it; a provider-held
    // EC key is of the wrong type.
    X509_ALGOR_assign(alg_, OBJ_nid2obj(912), V_ASN1_UNDEF, nullptr);
    EXPECT_EQ(verify(ctx), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
    varl_pkey_test_only_mark_provider(&key_);
    EXPECT_EQ(verify(ctx), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_WRONG_PUBLIC_KEY_TYPE);
    key_.keymgmt = nullptr;
    key_.keydata = nullptr;
    // sha256WithRSAEncryption with an EC key.
    X509_ALGOR_assign(alg_, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
    EXPECT_EQ(verify(ctx), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_WRONG_PUBLIC_KEY_TYPE);
    // Not a signature algorithm.
    X509_ALGOR_assign(alg_, OBJ_nid2obj(6), V_ASN1_NULL, nullptr);
    EXPECT_EQ(verify(ctx), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
}

TEST_F(ItemSign, NoKeyOrNoSignatureOperation) {
    EVP_MD_CTX* bare = EVP_MD_CTX_alloc();
    EXPECT_EQ(sign(bare), 0);
    EXPECT_EQ(newest_reason(), ASN1_R_CONTEXT_NOT_INITIALISED);
    EXPECT_EQ(verify(bare), -1);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    EVP_MD_CTX_dispose(bare);
    // A provider-held key (no method) in a context that is not signing.
    EVP_MD_CTX* ctx = context(6, 2);
    key_.ameth = nullptr;
    EXPECT_EQ(sign(ctx), 0);
    EXPECT_EQ(newest_reason(), ASN1_R_CONTEXT_NOT_INITIALISED);
}

// A key type whose hooks sign and verify by themselves, or hand back.
int g_hook_result = 1;
int hook_sign(EVP_MD_CTX*, const ASN1_ITEM_DEF*, const void*, X509_ALGOR* a1, X509_ALGOR*, ASN1_STRING* sig) {
    if (g_hook_result == 1) {
        X509_ALGOR_assign(a1, OBJ_nid2obj(1087), V_ASN1_UNDEF, nullptr);
        ASN1_STRING_set(sig, "\xaa\xbb", 2);
    }
    return g_hook_result;
}
int hook_verify(EVP_MD_CTX*, const ASN1_ITEM_DEF*, const void*, const X509_ALGOR*, const ASN1_STRING* sig,
                EVP_PKEY*) {
    if (g_hook_result != 1)
        return g_hook_result;
    return sig->length == 2 && sig->data[0] == 0xaa ? 1 : 0;
}

TEST_F(ItemSign, KeyTypeHooks) {
    EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(1087, 0, "TZ-ED", nullptr);
    ASSERT_NE(t, nullptr);
    EVP_PKEY_asn1_assign_item(t, &hook_verify, &hook_sign);
    ASSERT_EQ(EVP_PKEY_asn1_add0(t), 1);
    EVP_MD_CTX* ctx = context(1087);
    g_hook_result = 1;
    g_signed.clear();
    EXPECT_EQ(sign(ctx), 2);
    EXPECT_TRUE(g_signed.empty());  // the hook did all of it
    EXPECT_EQ(alg_hex(), "300506032b6570");
    EXPECT_EQ(verify(ctx), 1);
    sig_->data[0] = 0;
    EXPECT_EQ(verify(ctx), 0);
    g_hook_result = 0;
    EXPECT_EQ(sign(ctx), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_EVP_LIB)));
    // Handing back: the identifiers come from the digest and key type, which
    // have no signature algorithm together here.
    g_hook_result = 2;
    EXPECT_EQ(sign(ctx), 0);
    EXPECT_EQ(newest_reason(), ASN1_R_DIGEST_AND_KEY_TYPE_NOT_SUPPORTED);
    // A verify hook that hands back: the one-shot verification decides.
    ASSERT_EQ(ASN1_STRING_set(sig_, "\x5e\x59\x5b\x58\x59", 5), 1);
    EXPECT_EQ(verify(ctx), 1);
    g_hook_result = 1;
}

TEST_F(ItemSign, WithAKeyAloneNoContextCanBeMadeYet) {
    EVP_PKEY key{};
    key.type = 6;
    key.ameth = EVP_PKEY_asn1_lookup(nullptr, 6);
    EXPECT_EQ(EVP_PKEY_query_asn1(&key), key.ameth);
    EXPECT_EQ(ASN1_item_sign_default(ASN1_OCTET_STRING_item(), alg_, nullptr, sig_, value_, &key,
                                     EVP_builtin_sha256()),
              0);
    EXPECT_EQ(sig_->length, 0);  // left as it was
    EXPECT_EQ(ASN1_item_verify_default(ASN1_OCTET_STRING_item(), alg_, sig_, value_, &key), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_CONTEXT_NOT_INITIALISED);
}

TEST(ItemHash, DigestOfTheEncoding) {
    ASN1_OCTET_STRING* v = ASN1_OCTET_STRING_create();
    ASSERT_EQ(ASN1_STRING_set(v, "abc", 3), 1);
    unsigned char out[32], expect[32];
    unsigned int len = 0, elen = 0;
    ASSERT_EQ(ASN1_item_hash(ASN1_OCTET_STRING_item(), EVP_builtin_sha256(), v, out, &len), 1);
    const unsigned char der[] = {0x04, 0x03, 'a', 'b', 'c'};
    ASSERT_EQ(EVP_DigestOneShot(der, sizeof(der), expect, &elen, EVP_builtin_sha256(), nullptr), 1);
    EXPECT_EQ(len, 32u);
    EXPECT_EQ(to_hex(Bytes(out, out + 32)), to_hex(Bytes(expect, expect + 32)));
    len = 0;
    ASSERT_EQ(ASN1_digest(reinterpret_cast<ASN1_encode_fn*>(&ASN1_OCTET_STRING_to_der), EVP_builtin_sha256(), v,
                          out, &len),
              1);
    EXPECT_EQ(to_hex(Bytes(out, out + len)), to_hex(Bytes(expect, expect + 32)));
    ASN1_OCTET_STRING_destroy(v);
}

}  // namespace
