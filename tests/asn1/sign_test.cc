// Signing and verifying the DER of a value with keys the library makes,
// legacy and provider-held: what is signed, the identifiers written
// (RFC 5280 section 4.1.1.2, RFC 4055 and RFC 5758 on NULL and absent
// parameters), the key type's own item hooks, and digests of a value's
// encoding.
#include <gtest/gtest.h>

#include <string>

#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/pkey_asn1.h"
#include "support/hex.h"
#include "support/keygen.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"

namespace {

using asn1_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::Key;
using tamzel_test::to_hex;

class ItemSign : public testing::Test {
protected:
    void SetUp() override {
        value_ = ASN1_OCTET_STRING_create();
        ASSERT_EQ(ASN1_STRING_set(value_, "\x01\x02\x03", 3), 1);
        sig_ = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
        alg_ = X509_ALGOR_create();
        ERR_empty_queue();
    }
    void TearDown() override {
        drop_contexts();
        keys_.clear();
        ASN1_OCTET_STRING_destroy(value_);
        ASN1_STRING_destroy(sig_);
        X509_ALGOR_destroy(alg_);
        EVP_PKEY_asn1_release_all();
        ERR_empty_queue();
    }
    void drop_contexts() {
        EVP_MD_CTX_dispose(sign_ctx_);
        EVP_MD_CTX_dispose(verify_ctx_);
        sign_ctx_ = verify_ctx_ = nullptr;
    }
    EVP_PKEY* keep(Key k) {
        EXPECT_NE(k, nullptr);
        keys_.push_back(std::move(k));
        return keys_.back().get();
    }
    // Digest contexts that sign and verify with SHA-256 and the key.
    void contexts(EVP_PKEY* key) {
        drop_contexts();
        sign_ctx_ = EVP_MD_CTX_alloc();
        verify_ctx_ = EVP_MD_CTX_alloc();
        ASSERT_EQ(EVP_DigestSignStart(sign_ctx_, nullptr, EVP_builtin_sha256(), nullptr, key), 1);
        ASSERT_EQ(EVP_DigestVerifyStart(verify_ctx_, nullptr, EVP_builtin_sha256(), nullptr, key), 1);
    }
    int sign(EVP_MD_CTX* ctx) { return ASN1_item_sign_ctx(ASN1_OCTET_STRING_item(), alg_, nullptr, sig_, value_, ctx); }
    int sign() { return sign(sign_ctx_); }
    int verify(EVP_MD_CTX* ctx) { return ASN1_item_verify_ctx(ASN1_OCTET_STRING_item(), alg_, sig_, value_, ctx); }
    int verify() { return verify(verify_ctx_); }
    std::string alg_hex() const {
        unsigned char* der = nullptr;
        int n = X509_ALGOR_to_der(alg_, &der);
        std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        return h;
    }
    // Whether the signature is one of exactly these bytes by the key.
    bool signs_exactly(EVP_PKEY* key, const Bytes& tbs) {
        EVP_MD_CTX* c = EVP_MD_CTX_alloc();
        const bool ok = EVP_DigestVerifyStart(c, nullptr, EVP_builtin_sha256(), nullptr, key) == 1 &&
                        EVP_DigestVerifyOneShot(c, sig_->data, static_cast<size_t>(sig_->length), tbs.data(),
                                                tbs.size()) == 1;
        EVP_MD_CTX_dispose(c);
        ERR_empty_queue();
        return ok;
    }

    std::vector<Key> keys_;
    EVP_MD_CTX* sign_ctx_ = nullptr;
    EVP_MD_CTX* verify_ctx_ = nullptr;
    ASN1_OCTET_STRING* value_ = nullptr;
    ASN1_BIT_STRING* sig_ = nullptr;
    X509_ALGOR* alg_ = nullptr;
};

TEST_F(ItemSign, RsaKeysSignTheDerWithANullParameter) {
    for (EVP_PKEY* key : {keep(tamzel_test::legacy_rsa_key()), keep(tamzel_test::rsa_key())}) {
        SCOPED_TRACE(key->keymgmt != nullptr ? "provider" : "legacy");
        contexts(key);
        ASSERT_EQ(sign(), 128);
        // sha256WithRSAEncryption, parameters NULL (RFC 4055 section 5).
        EXPECT_EQ(alg_hex(), "300d06092a864886f70d01010b0500");
        EXPECT_EQ(sig_->flags & 0x0f, ASN1_STRING_FLAG_BITS_LEFT);
        EXPECT_TRUE(signs_exactly(key, hex("0403010203")));  // the value's DER
        EXPECT_EQ(verify(), 1);
        // A modified value fails.
        value_->data[2] ^= 1;
        EXPECT_EQ(verify(), 0);
        EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_EVP_LIB)));
        value_->data[2] ^= 1;
    }
}

TEST_F(ItemSign, EcKeysLeaveTheParameterAbsent) {
    for (EVP_PKEY* key : {keep(tamzel_test::legacy_ec_key()), keep(tamzel_test::ec_key())}) {
        SCOPED_TRACE(key->keymgmt != nullptr ? "provider" : "legacy");
        contexts(key);
        ASSERT_GT(sign(), 0);
        // ecdsa-with-SHA256, no parameters (RFC 5758 section 3.2).
        EXPECT_EQ(alg_hex(), "300a06082a8648ce3d040302");
        EXPECT_TRUE(signs_exactly(key, hex("0403010203")));
        EXPECT_EQ(verify(), 1);
    }
}

TEST_F(ItemSign, VerifyRefusals) {
    EVP_PKEY* legacy = keep(tamzel_test::legacy_ec_key());
    EVP_PKEY* provided = keep(tamzel_test::ec_key());
    contexts(legacy);
    ASSERT_GT(sign(), 0);
    // Unused bits in the signature.
    sig_->flags = ASN1_STRING_FLAG_BITS_LEFT | 1;
    EXPECT_EQ(verify(), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
    sig_->flags = ASN1_STRING_FLAG_BITS_LEFT;
    // RSASSA-PSS: a legacy EC key has no item hook for it; a provider-held
    // EC key is of the wrong type.
    X509_ALGOR_assign(alg_, OBJ_nid2obj(912), V_ASN1_UNDEF, nullptr);
    EXPECT_EQ(verify(), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
    contexts(provided);
    EXPECT_EQ(verify(), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_WRONG_PUBLIC_KEY_TYPE);
    // sha256WithRSAEncryption with an EC key.
    for (EVP_PKEY* key : {legacy, provided}) {
        contexts(key);
        X509_ALGOR_assign(alg_, OBJ_nid2obj(668), V_ASN1_NULL, nullptr);
        EXPECT_EQ(verify(), -1);
        EXPECT_EQ(newest_reason(), ASN1_R_WRONG_PUBLIC_KEY_TYPE);
        // Not a signature algorithm.
        X509_ALGOR_assign(alg_, OBJ_nid2obj(6), V_ASN1_NULL, nullptr);
        EXPECT_EQ(verify(), -1);
        EXPECT_EQ(newest_reason(), ASN1_R_UNKNOWN_SIGNATURE_ALGORITHM);
    }
}

TEST_F(ItemSign, NoKeyOrNoSignatureOperation) {
    EVP_MD_CTX* bare = EVP_MD_CTX_alloc();
    EXPECT_EQ(sign(bare), 0);
    EXPECT_EQ(newest_reason(), ASN1_R_CONTEXT_NOT_INITIALISED);
    EXPECT_EQ(verify(bare), -1);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
    // A provider-held key in a context that derives instead of signing.
    EVP_PKEY_CTX* derive = EVP_PKEY_CTX_create_for_key(nullptr, keep(tamzel_test::ec_key()), nullptr);
    ASSERT_NE(derive, nullptr);
    ASSERT_EQ(EVP_PKEY_derive_start(derive), 1);
    ASSERT_EQ(EVP_DigestInitEngine(bare, EVP_builtin_sha256(), nullptr), 1);
    EVP_MD_CTX_attach_pkey_ctx(bare, derive);
    EXPECT_EQ(sign(bare), 0);
    EXPECT_EQ(newest_reason(), ASN1_R_CONTEXT_NOT_INITIALISED);
    EVP_MD_CTX_attach_pkey_ctx(bare, nullptr);
    EVP_PKEY_CTX_release(derive);
    EVP_MD_CTX_dispose(bare);
}

// The EC key type with item hooks that sign and verify by themselves, fail,
// or hand back to the generic steps.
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
    EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(408, 0, "TZ-EC", nullptr);
    ASSERT_NE(t, nullptr);
    EVP_PKEY_asn1_copy_ops(t, EVP_PKEY_asn1_lookup(nullptr, 408));
    EVP_PKEY_asn1_assign_item(t, &hook_verify, &hook_sign);
    ASSERT_EQ(EVP_PKEY_asn1_add0(t), 1);
    EVP_PKEY* key = keep(tamzel_test::legacy_ec_key());
    ASSERT_EQ(key->ameth, t);
    contexts(key);
    g_hook_result = 1;
    EXPECT_EQ(sign(), 2);
    EXPECT_EQ(alg_hex(), "300506032b6570");  // what the hook wrote
    EXPECT_EQ(verify(), 1);
    sig_->data[0] = 0;
    EXPECT_EQ(verify(), 0);
    g_hook_result = 0;
    EXPECT_EQ(sign(), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_EVP_LIB)));
    // Handing back: the identifiers come from the digest and key type, and
    // the key signs.
    g_hook_result = 2;
    contexts(key);
    ASSERT_GT(sign(), 2);
    EXPECT_EQ(alg_hex(), "300a06082a8648ce3d040302");
    // A verify hook that hands back: the one-shot verification decides.
    EXPECT_EQ(verify(), 1);
    sig_->data[sig_->length - 1] ^= 1;
    EXPECT_EQ(verify(), 0);
    g_hook_result = 1;
    keys_.clear();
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
