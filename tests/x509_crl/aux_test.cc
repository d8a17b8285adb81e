// Local trust settings of certificates and the trusted-certificate form.
#include <gtest/gtest.h>

#include "internal/x509.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace x509_test;
using tamzel_test::hex;
using tamzel_test::to_hex;

// The tests decode a PKITS certificate, attach local trust settings (trusted and rejected usages,
// an alias and a key identifier) and check that they survive encoding and decoding. The encoded
// form is the plain certificate DER followed by one optional block, so the tests split the output
// at the length of the original certificate. The helper returns an empty vector when encoding
// fails.
Bytes aux_der(X509* x) {
    unsigned char* der = nullptr;
    int n = i2d_X509_AUX(x, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    VARL_free(der);
    return out;
}

TEST(CertAux, PlainCertificateHasNoBlock) {
    const Bytes der = pkits("GoodCACert");
    const unsigned char* p = der.data();
    X509* x = X509_AUX_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(x, nullptr);
    // The pointer stops right behind the certificate, which shows that the missing block was
    // accepted as absent.
    EXPECT_EQ(p, der.data() + der.size());
    EXPECT_EQ(X509_has_aux(x), 0);
    EXPECT_EQ(aux_der(x), der);
    // With a null output the encoder reports just the length, which has to agree with the bytes
    // written above.
    EXPECT_EQ(i2d_X509_AUX(x, nullptr), static_cast<int>(der.size()));
    // Removing what is absent creates nothing.
    EXPECT_EQ(X509_set1_alias_text(x, nullptr, 0), 1);
    EXPECT_EQ(X509_has_aux(x), 0);
    EXPECT_EQ(X509_alias_text(x, nullptr), nullptr);
    EXPECT_EQ(X509_trust_list(x), nullptr);
    X509_release(x);
}

// Settings written after the certificate read back; the block is the
// SEQUENCE of X509_CERT_AUX.
TEST(CertAux, SettingsRoundTrip) {
    const Bytes der = pkits("GoodCACert");
    X509* x = decode(der);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(X509_add1_trust_usage(x, OBJ_nid2obj(129)), 1);   // serverAuth
    ASSERT_EQ(X509_add1_trust_usage(x, OBJ_nid2obj(130)), 1);   // clientAuth
    ASSERT_EQ(X509_add1_reject_usage(x, OBJ_nid2obj(132)), 1);  // emailProtection
    // A null usage is refused for the reject list, unlike the trust list, where it is accepted at
    // the end of this test.
    EXPECT_EQ(X509_add1_reject_usage(x, nullptr), 0);
    // The length -1 takes the text up to its terminating zero. The key identifier below is binary,
    // so its length is given explicitly.
    ASSERT_EQ(X509_set1_alias_text(x, reinterpret_cast<const unsigned char*>("Good CA"), -1), 1);
    ASSERT_EQ(X509_set1_keyid_bytes(x, reinterpret_cast<const unsigned char*>("\x01\x02"), 2), 1);
    const Bytes full = aux_der(x);
    ASSERT_GT(full.size(), der.size());
    EXPECT_EQ(Bytes(full.begin(), full.begin() + static_cast<long>(der.size())), der);
    // The lengths add up: the trust list takes 22 bytes, the reject list 12, the alias 9 and the
    // key identifier 4, which makes 47, or 0x2f, in the outer header.
    EXPECT_EQ(to_hex(Bytes(full.begin() + static_cast<long>(der.size()), full.end())),
              "302f"
              "3014" "06082b06010505070301" "06082b06010505070302"
              "a00a" "06082b06010505070304"
              "0c07" "476f6f64204341"
              "04020102");
    const unsigned char* p = full.data();
    X509* back = X509_AUX_from_der(nullptr, &p, static_cast<long>(full.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(p, full.data() + full.size());
    int len = 0;
    const unsigned char* alias = X509_alias_text(back, &len);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<size_t>(len)), "Good CA");
    EXPECT_EQ(to_hex(X509_keyid_bytes(back, &len), 2), "0102");
    ASSERT_EQ(VARNEL_sk_count(X509_trust_list(back)), 2);
    EXPECT_EQ(OBJ_object_to_nid(static_cast<ASN1_OBJECT*>(VARNEL_sk_value(X509_reject_list(back), 0))), 132);
    EXPECT_EQ(aux_der(back), full);
    // Clearing drops the list itself, so the getter gives null. That differs from the empty list
    // created below, which exists and has a count of 0.
    X509_trust_clear(back);
    X509_reject_clear(back);
    EXPECT_EQ(X509_trust_list(back), nullptr);
    ASSERT_EQ(X509_set1_alias_text(back, nullptr, 0), 1);
    EXPECT_EQ(X509_alias_text(back, nullptr), nullptr);
    const Bytes left = aux_der(back);
    // With both lists and the alias gone, the key identifier alone keeps the block alive, and the
    // absent fields leave no trace in the encoding.
    EXPECT_EQ(to_hex(Bytes(left.begin() + static_cast<long>(der.size()), left.end())), "3004" "04020102");
    // A NULL usage only creates the list.
    ASSERT_EQ(X509_add1_trust_usage(back, nullptr), 1);
    ASSERT_NE(X509_trust_list(back), nullptr);
    EXPECT_EQ(VARNEL_sk_count(X509_trust_list(back)), 0);
    X509_release(back);
    X509_release(x);
}

TEST(CertAux, BadTrailingBlockFailsTheDecode) {
    Bytes der = pkits("GoodCACert");
    // Two tails break off after one byte, and the middle one is complete DER that does not fit the
    // settings block.
    for (const char* tail : {"01", "3003020100", "30"}) {
        SCOPED_TRACE(tail);
        Bytes in = der;
        Bytes t = hex(tail);
        in.insert(in.end(), t.begin(), t.end());
        const unsigned char* p = in.data();
        X509* slot = nullptr;
        EXPECT_EQ(X509_AUX_from_der(&slot, &p, static_cast<long>(in.size())), nullptr);
        EXPECT_EQ(slot, nullptr);  // the certificate made here is freed
        // The certificate part is intact, yet the input pointer stays at the start, so a caller
        // never sees a half-consumed input.
        EXPECT_EQ(p, in.data());
    }
    ERR_empty_queue();
}

}  // namespace
