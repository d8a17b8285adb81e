// The integrity MAC: its value against the derivation's MAC key (the
// vector file) and the library's HMAC, the defaults it is installed with,
// NULL and empty passwords, stored values of the wrong length, safes that
// are not data, digests it cannot name or hold, and iteration counts
// outside the limit.
#include <gtest/gtest.h>

#include <string>

#include "internal/pkcs12.h"
#include "support/vectors.h"
#include "tests/pkcs12/pkcs12_support.h"
#include "varnel/hmac.h"
#include "varnel/objects.h"

namespace {

using namespace pkcs12_test;
using tamzel_test::to_hex;

class Mac : public ::testing::Test {
protected:
    void SetUp() override {
        id_ = make_identity("MAC owner", 21);
        ASSERT_NE(id_.cert, nullptr);
        p12_ = P12(PKCS12_create_default("pw", nullptr, id_.key.get(), id_.cert.get(), nullptr, 0, 0, 0, 0, 0));
        ASSERT_NE(p12_, nullptr);
        ERR_empty_queue();
    }
    void TearDown() override { ERR_empty_queue(); }

    const ASN1_OCTET_STRING* stored() const {
        const ASN1_OCTET_STRING* mac = nullptr;
        PKCS12_view_mac(&mac, nullptr, nullptr, nullptr, p12_.get());
        return mac;
    }

    Identity id_;
    P12 p12_;
};

TEST_F(Mac, InstalledWithTheDefaults) {
    ASSERT_EQ(PKCS12_has_mac(p12_.get()), 1);
    const ASN1_OCTET_STRING *mac = nullptr, *salt = nullptr;
    const X509_ALGOR* alg = nullptr;
    const ASN1_INTEGER* iter = nullptr;
    PKCS12_view_mac(&mac, &alg, &salt, &iter, p12_.get());
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(nid_of(alg->algorithm), 672);  // SHA-256
    ASSERT_NE(alg->parameter, nullptr);
    EXPECT_EQ(alg->parameter->type, V_ASN1_NULL);
    ASSERT_NE(salt, nullptr);
    EXPECT_EQ(salt->length, 8);
    ASSERT_NE(iter, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(iter), 2048);
    ASSERT_NE(mac, nullptr);
    EXPECT_EQ(mac->length, 32);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "pw", -1), 1);
    // A mismatch is a plain 0.
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "px", -1), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

// The MAC key is purpose 3 of the derivation (the vector file's "smeg"
// case) and the MAC the library's HMAC-SHA-1 over the safes' DER.
TEST_F(Mac, IsTheHmacUnderTheDerivedKey) {
    Bytes key, salt;
    for (const auto& c : tamzel_test::load_vectors("rfc7292/kdf.txt"))
        if (c.str("TEXT") == "736d6567" && c.num("ID") == 3) {
            key = c.bytes("OUT");
            salt = c.bytes("SALT");
            ASSERT_EQ(c.num("ITER"), 1);
        }
    ASSERT_EQ(key.size(), 20u);
    ASSERT_EQ(PKCS12_set_mac(p12_.get(), "smeg", -1, salt.data(), 8, 1, EVP_builtin_sha1()), 1);
    const ASN1_OCTET_STRING* safes = p12_->authsafes->d.data;
    unsigned char want[EVP_MAX_MD_SIZE];
    unsigned int wantlen = 0;
    ASSERT_NE(HMAC_oneshot(EVP_builtin_sha1(), key.data(), 20, safes->data, static_cast<size_t>(safes->length), want,
                           &wantlen),
              nullptr);
    ASSERT_NE(stored(), nullptr);
    EXPECT_EQ(to_hex(Bytes(stored()->data, stored()->data + stored()->length)), to_hex(Bytes(want, want + wantlen)));
    // One iteration is written as no iteration field, which reads as 1.
    ASN1_INTEGER sentinel{};
    const ASN1_INTEGER* iter = &sentinel;
    PKCS12_view_mac(nullptr, nullptr, nullptr, &iter, p12_.get());
    EXPECT_EQ(iter, nullptr);
    P12 back = p12_from_der(der_of(p12_.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(PKCS12_verify_mac(back.get(), "smeg", 4), 1);
}

TEST_F(Mac, NullAndEmptyPasswordsAreDifferentKeys) {
    ASSERT_EQ(PKCS12_set_mac(p12_.get(), nullptr, 0, nullptr, 0, 1, nullptr), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), nullptr, 0), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "", 0), 0);
    ASSERT_EQ(PKCS12_set_mac(p12_.get(), "", 0, nullptr, 0, 1, nullptr), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "", -1), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), nullptr, 0), 0);
}

TEST_F(Mac, AStoredValueOfAnotherLengthFailsQuietly) {
    ASN1_OCTET_STRING* mac = nullptr;
    X509_SIG_read_mutable(p12_->mac->dinfo, nullptr, &mac);
    ASSERT_NE(mac, nullptr);
    mac->length = 31;
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "pw", -1), 0);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

TEST_F(Mac, AbsentMac) {
    P12 bare(PKCS12_create_default("pw", nullptr, id_.key.get(), id_.cert.get(), nullptr, 0, 0, 0, -1, 0));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(PKCS12_has_mac(bare.get()), 0);
    const ASN1_OCTET_STRING* mac = stored();
    PKCS12_view_mac(&mac, nullptr, nullptr, nullptr, bare.get());
    EXPECT_EQ(mac, nullptr);
    EXPECT_EQ(PKCS12_verify_mac(bare.get(), "pw", -1), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_MAC_ABSENT);
}

TEST_F(Mac, SignedSafesAreNotData) {
    ASSERT_EQ(PKCS7_set_type(p12_->authsafes, NID_pkcs7_signed), 1);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EXPECT_EQ(PKCS12_compute_mac(p12_.get(), "pw", -1, mac, &len), 0);
    EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_CONTENT_TYPE_NOT_DATA));
    EXPECT_EQ(PKCS12_unpack_authsafes(p12_.get()), nullptr);
}

TEST_F(Mac, ADigestNoOneNames) {
    X509_ALGOR* alg = nullptr;
    X509_SIG_read_mutable(p12_->mac->dinfo, &alg, nullptr);
    ASSERT_EQ(X509_ALGOR_assign(alg, OBJ_txt2obj("1.2.3.4.5", 1), V_ASN1_NULL, nullptr), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "pw", -1), 0);
    const auto errs = drain_errors();
    ASSERT_GE(errs.size(), 2u);
    EXPECT_EQ(errs[errs.size() - 2], std::make_pair(kLibPkcs12, PKCS12_R_UNKNOWN_DIGEST_ALGORITHM));
    EXPECT_EQ(errs.back(), std::make_pair(kLibPkcs12, PKCS12_R_MAC_GENERATION_ERROR));
}

// The MAC with a key derivation of the caller's.
int key_calls = 0;
int fixed_key(const char*, int, unsigned char*, int, int id, int, int n, unsigned char* out, const EVP_MD*) {
    key_calls++;
    if (id != PKCS12_KDF_ID_MAC)
        return 0;
    for (int i = 0; i < n; i++)
        out[i] = static_cast<unsigned char>(i);
    return 1;
}

// A digest whose output is longer than the MAC key and value can hold is
// refused before anything is derived into them.
TEST_F(Mac, ADigestLongerThanTheBufferFails) {
    const int nid = OBJ_create("1.3.6.1.4.1.55555.12.1", "P12-WIDE-MD", "pkcs12 test wide digest");
    ASSERT_GT(nid, 0);
    EVP_MD* wide = EVP_MD_app_new(nid, 0);
    ASSERT_NE(wide, nullptr);
    ASSERT_EQ(EVP_MD_app_set_output_size(wide, EVP_MAX_MD_SIZE + 36), 1);
    ASSERT_EQ(EVP_MD_app_set_block_size(wide, 64), 1);
    ASSERT_EQ(EVP_register_digest(wide), 1);
    X509_ALGOR* alg = nullptr;
    X509_SIG_read_mutable(p12_->mac->dinfo, &alg, nullptr);
    ASSERT_EQ(X509_ALGOR_assign(alg, OBJ_nid2obj(nid), V_ASN1_NULL, nullptr), 1);
    // A derivation that would fill whatever it is asked for is not asked.
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    key_calls = 0;
    EXPECT_EQ(pkcs12_gen_mac(p12_.get(), "pw", -1, mac, &len, fixed_key), 0);
    EXPECT_EQ(key_calls, 0);
    EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_KEY_GEN_ERROR));
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "pw", -1), 0);
    EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_MAC_GENERATION_ERROR));
    OBJ_NAME_delete("P12-WIDE-MD", OBJ_NAME_TYPE_MD_METH);
    OBJ_NAME_delete("pkcs12 test wide digest", OBJ_NAME_TYPE_MD_METH);
    EVP_MD_app_free(wide);
}

// Counts from the file outside 1 to the limit fail before the derivation:
// 2^31 - 1 rounds would take minutes.
TEST_F(Mac, IterationCountsOutsideTheLimit) {
    for (long iter : {0L, -5L, 10000001L, 0x7fffffffL}) {
        SCOPED_TRACE(iter);
        ASSERT_NE(p12_->mac->iter, nullptr);
        ASSERT_EQ(ASN1_INTEGER_assign_long(p12_->mac->iter, iter), 1);
        P12 read = p12_from_der(der_of(p12_.get()));
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(PKCS12_verify_mac(read.get(), "pw", -1), 0);
        EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE));
        EVP_PKEY* key = nullptr;
        EXPECT_EQ(PKCS12_parse(read.get(), "pw", &key, nullptr, nullptr), 0);
        EXPECT_EQ(key, nullptr);
        EXPECT_TRUE(has_error(drain_errors(), kLibPkcs12, PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE));
    }
    ASSERT_EQ(ASN1_INTEGER_assign_long(p12_->mac->iter, 2048), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "pw", -1), 1);
}

TEST_F(Mac, ACallersKeyDerivation) {
    unsigned char mac[EVP_MAX_MD_SIZE], want[EVP_MAX_MD_SIZE];
    unsigned int len = 0, wantlen = 0;
    ASSERT_EQ(pkcs12_gen_mac(p12_.get(), "pw", -1, mac, &len, fixed_key), 1);
    unsigned char key[32];
    fixed_key(nullptr, 0, nullptr, 0, 3, 0, 32, key, nullptr);
    const ASN1_OCTET_STRING* safes = p12_->authsafes->d.data;
    ASSERT_NE(HMAC_oneshot(EVP_builtin_sha256(), key, 32, safes->data, static_cast<size_t>(safes->length), want,
                           &wantlen),
              nullptr);
    EXPECT_EQ(to_hex(Bytes(mac, mac + len)), to_hex(Bytes(want, want + wantlen)));
    EXPECT_EQ(varl_pkcs12_verify_mac_with(p12_.get(), "pw", -1, fixed_key), 0);
    ASSERT_NE(stored(), nullptr);
    ASSERT_EQ(ASN1_OCTET_STRING_assign(const_cast<ASN1_OCTET_STRING*>(stored()), mac, static_cast<int>(len)), 1);
    EXPECT_EQ(varl_pkcs12_verify_mac_with(p12_.get(), "anything", -1, fixed_key), 1);
    EXPECT_EQ(PKCS12_verify_mac(p12_.get(), "pw", -1), 0);
}

}  // namespace
