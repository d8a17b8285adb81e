// Domain parameters to and from DER through a test key type whose
// parameters are one INTEGER, in memory and back to back over a pair BIO.
#include <gtest/gtest.h>

#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

using asn1_test::newest_reason;
using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// Checks that domain parameters survive a trip to DER and back, first in memory and then as two
// messages in a row over a BIO pair. A private key type supplies the codec: its callbacks keep one
// INTEGER in the key's pkey slot, and d2i_KeyParams and i2d_KeyParams find them through the type
// number. The fixture must therefore register the type before a test makes a key, and it drops all
// registrations afterwards.
constexpr int kTestType = 3600;

int param_decode(EVP_PKEY* k, const unsigned char** pp, int len) {
    ASN1_INTEGER* n = ASN1_INTEGER_from_der(nullptr, pp, len);
    if (n == nullptr)
        return 0;
    // The old INTEGER goes only once the new one has been parsed, so a failed decode leaves the
    // key's parameters in place.
    ASN1_INTEGER_destroy(static_cast<ASN1_INTEGER*>(k->pkey));
    k->pkey = n;
    return 1;
}
int param_encode(const EVP_PKEY* k, unsigned char** pp) {
    return ASN1_INTEGER_to_der(static_cast<const ASN1_INTEGER*>(k->pkey), pp);
}
void key_free(EVP_PKEY* k) { ASN1_INTEGER_destroy(static_cast<ASN1_INTEGER*>(k->pkey)); }

class KeyParams : public testing::Test {
protected:
    void SetUp() override {
        EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(kTestType, 0, "TZ-PARAMS", nullptr);
        ASSERT_NE(t, nullptr);
        EVP_PKEY_asn1_assign_param(t, &param_decode, &param_encode, nullptr, nullptr, nullptr, nullptr);
        EVP_PKEY_asn1_assign_free(t, &key_free);
        ASSERT_EQ(EVP_PKEY_asn1_add0(t), 1);
        ERR_empty_queue();
    }
    void TearDown() override {
        EVP_PKEY_asn1_release_all();
        ERR_empty_queue();
    }
};

std::string encode(const EVP_PKEY* k) {
    unsigned char* der = nullptr;
    int n = i2d_KeyParams(k, &der);
    // A failed encode gives zero or a negative count and so an empty string, which can't equal any
    // expected DER.
    std::string h = n > 0 ? to_hex(Bytes(der, der + n)) : "";
    CRYPTO_mem_release(der, __FILE__, __LINE__);
    return h;
}

TEST_F(KeyParams, RoundTripInMemory) {
    Bytes in = hex("0203010001");
    // Tag 02, length 3, content 01 00 01: the INTEGER 65537.
    const unsigned char* p = in.data();
    EVP_PKEY* k = d2i_KeyParams(kTestType, nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(p, in.data() + in.size());
    EXPECT_EQ(encode(k), "0203010001");
    // A bad encoding leaves the caller's key as it was.
    Bytes bad = hex("0403010001");
    // Same length and content as before, but tag 04 (OCTET STRING), so only the tag makes
    // param_decode refuse it.
    p = bad.data();
    EXPECT_EQ(d2i_KeyParams(kTestType, &k, &p, static_cast<long>(bad.size())), nullptr);
    EXPECT_EQ(encode(k), "0203010001");
    EVP_PKEY_release(k);
}

TEST_F(KeyParams, TypesWithoutParameterCodecs) {
    Bytes in = hex("0203010001");
    const unsigned char* p = in.data();
    EXPECT_EQ(d2i_KeyParams(6, nullptr, &p, static_cast<long>(in.size())), nullptr);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_TYPE);
    EXPECT_EQ(d2i_KeyParams(9999, nullptr, &p, static_cast<long>(in.size())), nullptr);
    EVP_PKEY* k = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_assign_type(k, 6), 1);
    EXPECT_EQ(i2d_KeyParams(k, nullptr), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_UNSUPPORTED_TYPE);
    EVP_PKEY_release(k);
}

TEST_F(KeyParams, BackToBackOverAPair) {
    BIO *a = nullptr, *b = nullptr;
    ASSERT_EQ(BIO_new_pair(&a, 0, &b, 0), 1);
    // The values 5 and 256 take three and four bytes, so a reader that assumed a fixed size would
    // fail on one of them.
    Bytes one = hex("020105"), two = hex("02020100");
    const unsigned char* p = one.data();
    EVP_PKEY* k1 = d2i_KeyParams(kTestType, nullptr, &p, 3);
    p = two.data();
    EVP_PKEY* k2 = d2i_KeyParams(kTestType, nullptr, &p, 4);
    ASSERT_NE(k1, nullptr);
    ASSERT_NE(k2, nullptr);
    ASSERT_EQ(i2d_KeyParams_to_bio(a, k1), 1);
    ASSERT_EQ(i2d_KeyParams_to_bio(a, k2), 1);
    // The first read must stop after exactly three bytes. Had it taken more from the pair, the
    // second read would start inside the next INTEGER or find nothing.
    EVP_PKEY* r1 = d2i_KeyParams_from_bio(kTestType, nullptr, b);
    EVP_PKEY* r2 = d2i_KeyParams_from_bio(kTestType, nullptr, b);
    ASSERT_NE(r1, nullptr);
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(encode(r1), "020105");
    EXPECT_EQ(encode(r2), "02020100");
    // All seven bytes written to the other end have been consumed.
    EXPECT_EQ(BIO_ctrl(b, BIO_CTRL_PENDING, 0, nullptr), 0);
    for (EVP_PKEY* k : {k1, k2, r1, r2})
        EVP_PKEY_release(k);
    BIO_release_void(a);
    BIO_release_void(b);
}

}  // namespace
