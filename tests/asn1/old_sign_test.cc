// Signing and verifying the output of an old-style encode function with an
// RSA key the library makes: the digest of exactly those bytes is signed
// (SHA-256 of "abc", FIPS 180-2), and the identifiers are written with NULL
// parameters (RFC 4055).
#include <gtest/gtest.h>

#include <string>

#include "internal/err.h"
#include "internal/pkey_der.h"
#include "support/keygen.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/signature.h"

namespace {

using asn1_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

const std::string kSha256Abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Encodes the value, a C string, as its bytes.
int raw_encode(const void* value, unsigned char** out) {
    const char* s = static_cast<const char*>(value);
    int n = static_cast<int>(__builtin_strlen(s));
    if (n == 0)
        return 0;
    if (out != nullptr) {
        __builtin_memcpy(*out, s, static_cast<size_t>(n));
        *out += n;
    }
    return n;
}

std::string algor_hex(const X509_ALGOR* a) {
    unsigned char* der = nullptr;
    int n = X509_ALGOR_to_der(a, &der);
    std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    return h;
}

class OldSign : public testing::Test {
protected:
    static void SetUpTestSuite() { key_ = tamzel_test::legacy_rsa_key().release(); }
    static void TearDownTestSuite() {
        EVP_PKEY_release(key_);
        key_ = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(key_, nullptr);
        sig_ = ASN1_STRING_type_new(V_ASN1_BIT_STRING);
        a1_ = X509_ALGOR_create();
        a2_ = X509_ALGOR_create();
        ERR_empty_queue();
    }
    void TearDown() override {
        X509_ALGOR_destroy(a1_);
        X509_ALGOR_destroy(a2_);
        ASN1_STRING_destroy(sig_);
        ERR_empty_queue();
    }
    // Whether the signature is the key's PKCS#1 v1.5 signature of this
    // SHA-256 digest.
    bool signs_digest(const std::string& digest_hex) const {
        const Bytes md = hex(digest_hex);
        EVP_PKEY_CTX* c = EVP_PKEY_CTX_create_for_key(nullptr, key_, nullptr);
        const bool ok = c != nullptr && EVP_PKEY_verify_start(c) == 1 &&
                        EVP_PKEY_CTX_choose_signature_md(c, EVP_builtin_sha256()) == 1 &&
                        EVP_PKEY_verify(c, sig_->data, static_cast<size_t>(sig_->length), md.data(), md.size()) == 1;
        EVP_PKEY_CTX_release(c);
        ERR_empty_queue();
        return ok;
    }
    static EVP_PKEY* key_;
    ASN1_BIT_STRING* sig_ = nullptr;
    X509_ALGOR* a1_ = nullptr;
    X509_ALGOR* a2_ = nullptr;
};
EVP_PKEY* OldSign::key_ = nullptr;

TEST_F(OldSign, SignsTheDigestOfTheEncoding) {
    // An identifier with some other parameter gets NULL.
    ASN1_TYPE* other = ASN1_TYPE_create();
    other->type = V_ASN1_BOOLEAN;
    other->value.boolean = 1;
    a2_->parameter = other;
    ASSERT_EQ(ASN1_sign(&raw_encode, a1_, a2_, sig_, "abc", key_, EVP_builtin_sha256()), 128);
    EXPECT_TRUE(signs_digest(kSha256Abc));
    EXPECT_EQ(sig_->flags & 0x7, 0);
    // sha256WithRSAEncryption with NULL parameters.
    EXPECT_EQ(algor_hex(a1_), "300d06092a864886f70d01010b0500");
    EXPECT_EQ(algor_hex(a2_), "300d06092a864886f70d01010b0500");
    // Only one identifier given.
    ASSERT_EQ(ASN1_sign(&raw_encode, nullptr, a2_, sig_, "abc", key_, EVP_builtin_sha256()), 128);
}

TEST_F(OldSign, SignFailures) {
    // Nothing to encode.
    EXPECT_EQ(ASN1_sign(&raw_encode, a1_, nullptr, sig_, "", key_, EVP_builtin_sha256()), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_INTERNAL_ERROR)));
    // A key object without key material cannot sign: the signature is left
    // as it was.
    EVP_PKEY* empty = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_assign_type(empty, 6), 1);
    EXPECT_EQ(ASN1_sign(&raw_encode, a1_, nullptr, sig_, "abc", empty, EVP_builtin_sha256()), 0);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ERR_empty_queue();
    EXPECT_EQ(sig_->length, 0);
    EVP_PKEY_release(empty);
}

TEST_F(OldSign, VerifyRoundTripAndFailures) {
    ASSERT_EQ(ASN1_sign(&raw_encode, a1_, nullptr, sig_, "abc", key_, EVP_builtin_sha256()), 128);
    // The old form names the digest itself in the identifier.
    ASSERT_EQ(X509_ALGOR_assign(a2_, OBJ_nid2obj(OBJ_short_name_to_nid("SHA256")), V_ASN1_NULL, nullptr), 1);
    EXPECT_EQ(ASN1_verify(&raw_encode, a2_, sig_, "abc", key_), 1);
    EXPECT_EQ(ASN1_verify(&raw_encode, a2_, sig_, "abd", key_), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_EVP_LIB)));
    EXPECT_EQ(ASN1_verify(&raw_encode, a2_, sig_, "", key_), -1);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_INTERNAL_ERROR)));
    // The signature identifier finds its digest through the registry's alias.
    EXPECT_EQ(ASN1_verify(&raw_encode, a1_, sig_, "abc", key_), 1);
    // An identifier that names no digest.
    ASSERT_EQ(X509_ALGOR_assign(a2_, OBJ_nid2obj(OBJ_short_name_to_nid("rsaEncryption")), V_ASN1_NULL, nullptr), 1);
    EXPECT_EQ(ASN1_verify(&raw_encode, a2_, sig_, "abc", key_), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNKNOWN_MESSAGE_DIGEST_ALGORITHM);
    // A signature with unused bits.
    ASSERT_EQ(X509_ALGOR_assign(a2_, OBJ_nid2obj(OBJ_short_name_to_nid("SHA256")), V_ASN1_NULL, nullptr), 1);
    sig_->flags = ASN1_STRING_FLAG_BITS_LEFT | 1;
    EXPECT_EQ(ASN1_verify(&raw_encode, a2_, sig_, "abc", key_), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
}

}  // namespace
