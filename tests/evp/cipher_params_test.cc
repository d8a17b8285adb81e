// Cipher parameters of algorithm identifiers over provider ciphers: the IV
// of the plain modes, the provider's own DER (RC2, RFC 2268 and RFC 3370
// section 5.2), the GCM nonce and tag length (RFC 5084 section 3.2), and the
// key-wrap forms (RFC 3217 and RFC 3394: NULL for the triple-DES wrap,
// nothing for AES).
#include <gtest/gtest.h>

#include <string>

#include "evp/both_providers.h"
#include "internal/err.h"
#include "support/hex.h"
#include "varnel/asn1.h"

extern "C" {
int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec);
int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec);
}

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

class AlgIdCipherParams : public BothProviders {
protected:
    void TearDown() override {
        EVP_CIPHER_CTX_dispose(ctx_);
        EVP_CIPHER_release(cipher_);
        ASN1_TYPE_destroy(type_);
        BothProviders::TearDown();
    }
    // A context of the named cipher, keyed for encryption with the IV.
    EVP_CIPHER_CTX* start(const char* name, const Bytes& key, const Bytes& iv) {
        cipher_ = EVP_CIPHER_obtain(libctx_, name, nullptr);
        EXPECT_NE(cipher_, nullptr) << name;
        ctx_ = EVP_CIPHER_CTX_alloc();
        if (cipher_ == nullptr || ctx_ == nullptr) return nullptr;
        EXPECT_EQ(EVP_EncryptInitFresh(ctx_, cipher_, key.data(), iv.empty() ? nullptr : iv.data()), 1) << name;
        type_ = ASN1_TYPE_create();
        return ctx_;
    }
    std::string type_hex() const {
        unsigned char* der = nullptr;
        const int n = ASN1_TYPE_to_der(type_, &der);
        std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        return h;
    }
    void set_type(const Bytes& der) {
        const unsigned char* p = der.data();
        ASSERT_NE(ASN1_TYPE_from_der(&type_, &p, static_cast<long>(der.size())), nullptr);
    }

    EVP_CIPHER* cipher_ = nullptr;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    ASN1_TYPE* type_ = nullptr;
};

TEST_F(AlgIdCipherParams, PlainModesCarryTheirIv) {
    const Bytes key(16, 0x11), iv = hex("000102030405060708090a0b0c0d0e0f");
    ASSERT_NE(start("AES-128-CBC", key, iv), nullptr);
    ASSERT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 1);
    EXPECT_EQ(type_hex(), "0410" + to_hex(iv));
    // Reading installs the IV; a wrong length is refused.
    set_type(hex("0410f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"));
    ASSERT_EQ(EVP_CIPHER_read_asn1_params(ctx_, type_), 16);
    ASSERT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 1);
    EXPECT_EQ(type_hex(), "0410f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    set_type(hex("0408f0f1f2f3f4f5f6f7"));
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_read_asn1_params(ctx_, type_), -1);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 122)));
}

TEST_F(AlgIdCipherParams, ProviderWritesAndReadsItsOwnDer) {
    const Bytes key(16, 0x22), iv = hex("f0e1d2c3b4a59687");
    ASSERT_NE(start("RC2-CBC", key, iv), nullptr);
    ASSERT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 1);
    // RC2CBCParameter: version 58 (128 key bits), then the IV.
    EXPECT_EQ(type_hex(), "300d02013a0408" + to_hex(iv));
    // Version 160 stands for 40 bits: the provider takes the key size and IV.
    set_type(hex("300d02016404080102030405060708"));
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_read_asn1_params(ctx_, type_), -1);  // a version the provider does not know
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    set_type(hex("300e020200a004080102030405060708"));
    ASSERT_EQ(EVP_CIPHER_read_asn1_params(ctx_, type_), 1);
    ASSERT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 1);
    EXPECT_EQ(type_hex(), "300e020200a004080102030405060708");
}

TEST_F(AlgIdCipherParams, GcmNonceAndTagLength) {
    const Bytes key(16, 0x33);
    ASSERT_NE(start("AES-128-GCM", key, {}), nullptr);
    EVP_AEAD_ASN1_PARAMS rec{};
    const Bytes nonce = hex("cafebabefacedbaddecaf888");
    std::copy(nonce.begin(), nonce.end(), rec.iv);
    rec.iv_len = 12;
    rec.tag_len = 16;
    ASSERT_EQ(evp_cipher_param_to_asn1_ex(ctx_, type_, &rec), 1);
    // GCMParameters: the nonce, then ICVlen.
    EXPECT_EQ(type_hex(), "3011040c" + to_hex(nonce) + "020110");
    EVP_AEAD_ASN1_PARAMS back{};
    EXPECT_EQ(evp_cipher_asn1_to_param_ex(ctx_, type_, &back), 12);
    EXPECT_EQ(back.iv_len, 12);
    EXPECT_EQ(to_hex(Bytes(back.iv, back.iv + 12)), to_hex(nonce));
    // Without a record nothing is written or read.
    ERR_empty_queue();
    EXPECT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 0);
    EXPECT_EQ(EVP_CIPHER_read_asn1_params(ctx_, type_), 0);
    // A nonce longer than a record holds is refused.
    set_type(hex("3015041000112233445566778899aabbccddeeff0f020110"));
    ERR_empty_queue();
    EXPECT_EQ(evp_cipher_asn1_to_param_ex(ctx_, type_, &back), -1);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_EVP, 122)));
}

TEST_F(AlgIdCipherParams, KeyWrapForms) {
    ASSERT_NE(start("id-smime-alg-CMS3DESwrap", Bytes(24, 0x44), {}), nullptr);
    ASSERT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 1);
    EXPECT_EQ(type_hex(), "0500");
    EXPECT_EQ(EVP_CIPHER_read_asn1_params(ctx_, type_), 1);
    TearDown();
    SetUp();
    ASSERT_NE(start("AES-128-WRAP", Bytes(16, 0x55), {}), nullptr);
    ASN1_TYPE_assign(type_, V_ASN1_BOOLEAN, reinterpret_cast<void*>(1));
    ASSERT_EQ(EVP_CIPHER_write_asn1_params(ctx_, type_), 1);
    EXPECT_EQ(type_hex(), "0101ff");  // left alone
}

}  // namespace
