// Safe bags: every kind made and looked into (a view of another kind's
// member is NULL, never a read of the wrong union member), bags of other
// producers decoded from DER, the attributes, and bag lists packed as
// PKCS#7 data and encrypted data.
#include <gtest/gtest.h>

#include <string>

#include "tests/pkcs12/pkcs12_support.h"
#include "internal/x509_attribute.h"
#include "varnel/asn1.h"
#include "varnel/objects.h"

namespace {

using namespace pkcs12_test;
using tamzel_test::to_hex;

Bytes bag_der(const PKCS12_SAFEBAG* bag) {
    unsigned char* out = nullptr;
    const int n = PKCS12_SAFEBAG_to_der(bag, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}
Bag bag_from_der(const Bytes& der) {
    const unsigned char* p = der.data();
    return Bag(PKCS12_SAFEBAG_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// An element of the tag around the content, with a long-form length.
Bytes tlv(unsigned char tag, const Bytes& body) {
    Bytes out = {tag, 0x82, static_cast<unsigned char>(body.size() >> 8), static_cast<unsigned char>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class Bags6 : public ::testing::Test {
protected:
    void SetUp() override {
        id_ = make_identity("Bag owner", 7);
        ASSERT_NE(id_.cert, nullptr);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(id_.key.get());
        ASSERT_NE(p8, nullptr);
        shrouded_ = Bag(PKCS12_SAFEBAG_encrypt_key(PKCS12_NID_PBE_SHA1_3DES, "pw", -1, nullptr, 0, 1, p8));
        key_ = Bag(PKCS12_SAFEBAG_create0_p8inf(p8));
        cert_ = Bag(PKCS12_SAFEBAG_make_cert(id_.cert.get()));
        pkcs7_test::Crl crl = pkcs7_test::rfc4134_crl("CarlRSACRLForAll");
        ASSERT_NE(crl, nullptr);
        crl_ = Bag(PKCS12_SAFEBAG_make_crl(crl.get()));
        secret_ = Bag(PKCS12_SAFEBAG_create_secret(NID_pkcs7_data, V_ASN1_OCTET_STRING,
                                                   reinterpret_cast<const unsigned char*>("abc"), 3));
        // A safe-contents bag nests a list: built from DER.
        const Bytes list = tlv(0x30, bag_der(cert_.get()));
        safes_ = bag_from_der(tlv(0x30, cat(hex("060b2a864886f70d010c0a0106"), tlv(0xa0, list))));
        for (const Bag* b : {&key_, &shrouded_, &cert_, &crl_, &secret_, &safes_})
            ASSERT_NE(b->get(), nullptr);
    }

    Identity id_;
    Bag key_, shrouded_, cert_, crl_, secret_, safes_;
};

TEST_F(Bags6, EachViewAnswersOnlyForItsOwnKind) {
    struct Row {
        const char* what;
        const PKCS12_SAFEBAG* bag;
        int type, bag_nid;
        bool key_info, shrouded, safes, bag_type, bag_value, cert, crl;
    } rows[] = {
        {"key bag", key_.get(), PKCS12_NID_KEY_BAG, -1, true, false, false, false, false, false, false},
        {"shrouded key bag", shrouded_.get(), PKCS12_NID_SHROUDED_KEY_BAG, -1, false, true, false, false, false,
         false, false},
        {"certificate bag", cert_.get(), PKCS12_NID_CERT_BAG, PKCS12_NID_X509_CERT, false, false, false, true, false,
         true, false},
        {"CRL bag", crl_.get(), PKCS12_NID_CRL_BAG, PKCS12_NID_X509_CRL, false, false, false, true, false, false,
         true},
        {"secret bag", secret_.get(), PKCS12_NID_SECRET_BAG, NID_pkcs7_data, false, false, false, true, true, false,
         false},
        {"safe-contents bag", safes_.get(), PKCS12_NID_SAFE_CONTENTS_BAG, -1, false, false, true, false, false, false,
         false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(PKCS12_SAFEBAG_type_nid(r.bag), r.type);
        EXPECT_EQ(nid_of(PKCS12_SAFEBAG_view_type(r.bag)), r.type);
        EXPECT_EQ(PKCS12_SAFEBAG_bag_nid(r.bag), r.bag_nid);
        EXPECT_EQ(PKCS12_SAFEBAG_view_key_info(r.bag) != nullptr, r.key_info);
        EXPECT_EQ(PKCS12_SAFEBAG_view_shrouded_key(r.bag) != nullptr, r.shrouded);
        EXPECT_EQ(PKCS12_SAFEBAG_view_safes(r.bag) != nullptr, r.safes);
        EXPECT_EQ(PKCS12_SAFEBAG_view_bag_type(r.bag) != nullptr, r.bag_type);
        // Only an inner value that is ANY is shown as ANY.
        EXPECT_EQ(PKCS12_SAFEBAG_view_bag_value(r.bag) != nullptr, r.bag_value);
        X509* x = PKCS12_SAFEBAG_extract_cert(r.bag);
        EXPECT_EQ(x != nullptr, r.cert);
        X509_release(x);
        X509_CRL* crl = PKCS12_SAFEBAG_extract_crl(r.bag);
        EXPECT_EQ(crl != nullptr, r.crl);
        X509_CRL_release(crl);
        PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_decrypt_key(r.bag, "pw", -1);
        EXPECT_EQ(p8 != nullptr, r.shrouded);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
        ERR_empty_queue();
    }
}

TEST_F(Bags6, ContentsSurviveDer) {
    Cert back(PKCS12_SAFEBAG_extract_cert(bag_from_der(bag_der(cert_.get())).get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cert_der(back.get()), cert_der(id_.cert.get()));
    const VARNEL_PTR_STACK* nested = PKCS12_SAFEBAG_view_safes(safes_.get());
    ASSERT_EQ(VARNEL_sk_count(nested), 1);
    Cert inner(PKCS12_SAFEBAG_extract_cert(static_cast<PKCS12_SAFEBAG*>(VARNEL_sk_value(nested, 0))));
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(cert_der(inner.get()), cert_der(id_.cert.get()));
    Bag secret = bag_from_der(bag_der(secret_.get()));
    const ASN1_TYPE* v = PKCS12_SAFEBAG_view_bag_value(secret.get());
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->type, V_ASN1_OCTET_STRING);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(v->value.octet_string->data), 3), "abc");
    PKCS8_PRIV_KEY_INFO* p8 = PKCS12_SAFEBAG_decrypt_key(bag_from_der(bag_der(shrouded_.get())).get(), "pw", 2);
    ASSERT_NE(p8, nullptr);
    Key k(EVP_PKEY_from_PKCS8(p8));
    PKCS8_PRIV_KEY_INFO_destroy(p8);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(key_der(k.get()), key_der(id_.key.get()));
}

TEST(Pkcs12Bags, OtherProducersBagsDecode) {
    // A certificate bag holding an SDSI certificate (an IA5String).
    const Bytes sdsi = hex(
        "3025060b2a864886f70d010c0a0103a0163014060a2a864886f70d01091602a00616047364736"
        "9");
    Bag a = bag_from_der(sdsi);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(PKCS12_SAFEBAG_bag_nid(a.get()), PKCS12_NID_SDSI_CERT);
    EXPECT_EQ(PKCS12_SAFEBAG_extract_cert(a.get()), nullptr);
    EXPECT_EQ(PKCS12_SAFEBAG_view_bag_value(a.get()), nullptr);
    EXPECT_EQ(to_hex(bag_der(a.get())), to_hex(sdsi));
    // A bag of a type this library does not know keeps its value as ANY.
    const Bytes other = hex("300a06032a0304a003020105");
    Bag b = bag_from_der(other);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(PKCS12_SAFEBAG_type_nid(b.get()), NID_undef);
    EXPECT_EQ(PKCS12_SAFEBAG_bag_nid(b.get()), -1);
    EXPECT_EQ(PKCS12_SAFEBAG_view_key_info(b.get()), nullptr);
    EXPECT_EQ(to_hex(bag_der(b.get())), to_hex(other));
}

TEST(Pkcs12Bags, RefusedKindsAndValues) {
    ERR_empty_queue();
    EXPECT_EQ(PKCS12_SAFEBAG_create_secret(NID_pkcs7_data, V_ASN1_INTEGER, reinterpret_cast<const unsigned char*>("1"),
                                           1),
              nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_INVALID_TYPE);
    // The union member is chosen by the types: a value that would sit in
    // the wrong one is refused.
    Identity id = make_identity("Packed", 8);
    ASSERT_NE(id.cert, nullptr);
    EXPECT_EQ(PKCS12_item_pack_safebag(id.cert.get(), X509_item(), PKCS12_NID_X509_CERT, PKCS12_NID_KEY_BAG), nullptr);
    EXPECT_EQ(PKCS12_item_pack_safebag(id.cert.get(), X509_item(), PKCS12_NID_SDSI_CERT, PKCS12_NID_CERT_BAG),
              nullptr);
    // Any other inner type carries the DER as ANY, which reads back.
    Bag odd(PKCS12_item_pack_safebag(id.cert.get(), X509_item(), NID_pkcs7_data, PKCS12_NID_SECRET_BAG));
    ASSERT_NE(odd, nullptr);
    Bag again = bag_from_der(bag_der(odd.get()));
    const ASN1_TYPE* v = PKCS12_SAFEBAG_view_bag_value(again.get());
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(v->type, V_ASN1_OCTET_STRING);
    EXPECT_EQ(Bytes(v->value.octet_string->data, v->value.octet_string->data + v->value.octet_string->length),
              cert_der(id.cert.get()));
    ERR_empty_queue();
}

TEST(Pkcs12Bags, Attributes) {
    Identity id = make_identity("Attributes", 9);
    Bag bag(PKCS12_SAFEBAG_make_cert(id.cert.get()));
    ASSERT_NE(bag, nullptr);
    EXPECT_EQ(PKCS12_SAFEBAG_view_attrs(bag.get()), nullptr);
    EXPECT_EQ(PKCS12_SAFEBAG_friendly_name_utf8(bag.get()), nullptr);
    ASSERT_EQ(PKCS12_SAFEBAG_add_friendly_name_utf8(bag.get(), "gr\xc3\xbc\xc3\x9f \xe4\xb8\xad", -1), 1);
    ASSERT_EQ(PKCS12_SAFEBAG_add_friendly_name_ascii(bag.get(), "second", -1), 1);
    // A BMPString holds no character beyond U+FFFF.
    EXPECT_EQ(PKCS12_SAFEBAG_add_friendly_name_utf8(bag.get(), "\xf0\x9f\x98\x80", -1), 0);
    ERR_empty_queue();
    const unsigned char kid[] = {1, 2, 3, 4};
    ASSERT_EQ(PKCS12_SAFEBAG_add_local_key_id(bag.get(), kid, 4), 1);
    ASSERT_EQ(PKCS12_SAFEBAG_add_csp_name_ascii(bag.get(), "CSP", 3), 1);
    ASSERT_EQ(PKCS12_SAFEBAG_add_attr_text(bag.get(), "1.2.3.4", V_ASN1_OCTET_STRING,
                                           reinterpret_cast<const unsigned char*>("xy"), 2),
              1);
    Bag back = bag_from_der(bag_der(bag.get()));
    ASSERT_NE(back, nullptr);
    // The first friendly name counts; it is stored as a BMPString.
    char* name = PKCS12_SAFEBAG_friendly_name_utf8(back.get());
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "gr\xc3\xbc\xc3\x9f \xe4\xb8\xad");
    CRYPTO_mem_release(name, __FILE__, __LINE__);
    const ASN1_TYPE* fn = PKCS12_bag_find_attr(back.get(), PKCS12_NID_FRIENDLY_NAME);
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(fn->type, V_ASN1_BMPSTRING);
    const ASN1_TYPE* lk = PKCS12_SAFEBAG_find_attr(back.get(), PKCS12_NID_LOCAL_KEY_ID);
    ASSERT_NE(lk, nullptr);
    ASSERT_EQ(lk->type, V_ASN1_OCTET_STRING);
    EXPECT_EQ(to_hex(Bytes(lk->value.octet_string->data, lk->value.octet_string->data + 4)), "01020304");
    const ASN1_TYPE* csp = PKCS12_SAFEBAG_find_attr(back.get(), PKCS12_NID_CSP_NAME);
    ASSERT_NE(csp, nullptr);
    EXPECT_EQ(csp->type, V_ASN1_BMPSTRING);
    EXPECT_EQ(X509at_count(PKCS12_SAFEBAG_view_attrs(back.get())), 5);
    EXPECT_EQ(PKCS12_attr_list_find_value(nullptr, PKCS12_NID_FRIENDLY_NAME), nullptr);
    EXPECT_EQ(PKCS12_SAFEBAG_find_attr(back.get(), PKCS12_NID_LOCAL_KEY_SET), nullptr);
}

TEST(Pkcs12Bags, FriendlyNamesOfOtherStringTypesAreNotConverted) {
    Identity id = make_identity("UTF8 name", 10);
    Bag bag(PKCS12_SAFEBAG_make_cert(id.cert.get()));
    ASSERT_EQ(PKCS12_SAFEBAG_add_attr_nid(bag.get(), PKCS12_NID_FRIENDLY_NAME, V_ASN1_UTF8STRING,
                                          reinterpret_cast<const unsigned char*>("plain"), 5),
              1);
    EXPECT_EQ(PKCS12_SAFEBAG_friendly_name_utf8(bag.get()), nullptr);
    ASSERT_NE(PKCS12_SAFEBAG_find_attr(bag.get(), PKCS12_NID_FRIENDLY_NAME), nullptr);
}

TEST(Pkcs12Bags, KeyUsageOnTheKeyInfo) {
    Key key = pkcs7_test::p256_key();
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key.get());
    ASSERT_NE(p8, nullptr);
    EXPECT_EQ(PKCS8_find_attr(p8, 83), nullptr);
    ASSERT_EQ(PKCS8_add_key_usage_attr(p8, 0x80), 1);
    const ASN1_TYPE* ku = PKCS8_find_attr(p8, 83);
    ASSERT_NE(ku, nullptr);
    ASSERT_EQ(ku->type, V_ASN1_BIT_STRING);
    ASSERT_EQ(ku->value.bit_string->length, 1);
    EXPECT_EQ(ku->value.bit_string->data[0], 0x80);
    PKCS8_PRIV_KEY_INFO_destroy(p8);
}

TEST(Pkcs12Safes, DataAndEncryptedData) {
    WithLegacy legacy;
    Identity id = make_identity("Safes", 11);
    Bags bags;
    ASSERT_NE(PKCS12_append_cert_bag(&bags.sk, id.cert.get()), nullptr);
    PKCS7* data = PKCS12_pack_p7data(bags.sk);
    ASSERT_NE(data, nullptr);
    VARNEL_PTR_STACK* back = PKCS12_unpack_p7data(data);
    ASSERT_EQ(VARNEL_sk_count(back), 1);
    release_bags(back);
    ERR_empty_queue();
    EXPECT_EQ(PKCS12_open_p7encdata(data, "pw", -1), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    struct Case {
        int nid;
        int alg_nid;
    } cases[] = {
        {427, 161},                         // aes-256-cbc: PBES2
        {PKCS12_NID_PBE_SHA1_RC2_40, 149},  // a PKCS#12 scheme as itself
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nid);
        PKCS7* enc = PKCS12_pack_p7encdata_default(c.nid, "pw", -1, nullptr, 0, 1000, bags.sk);
        ASSERT_NE(enc, nullptr);
        EXPECT_EQ(nid_of(enc->d.encrypted->enc_data->algorithm->algorithm), c.alg_nid);
        ERR_empty_queue();
        EXPECT_EQ(PKCS12_unpack_p7data(enc), nullptr);
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), PKCS12_R_CONTENT_TYPE_NOT_DATA);
        VARNEL_PTR_STACK* opened = PKCS12_open_p7encdata(enc, "pw", -1);
        ASSERT_EQ(VARNEL_sk_count(opened), 1);
        Cert x(PKCS12_SAFEBAG_extract_cert(static_cast<PKCS12_SAFEBAG*>(VARNEL_sk_value(opened, 0))));
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(cert_der(x.get()), cert_der(id.cert.get()));
        release_bags(opened);
        EXPECT_EQ(PKCS12_open_p7encdata(enc, "px", -1), nullptr);
        ERR_empty_queue();
        PKCS7_destroy(enc);
    }
    PKCS7_destroy(data);
}

TEST(Pkcs12Keys, EncryptedKeyInfos) {
    Key key = pkcs7_test::p256_key();
    PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(key.get());
    ASSERT_NE(p8, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(PKCS8_encrypt_default(-1, nullptr, "pw", -1, nullptr, 0, 0, p8), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_R_PASSED_NULL_PARAMETER & ERR_REASON_MASK);
    struct Case {
        const char* what;
        int nid;
        const EVP_CIPHER* cipher;
        int alg_nid;
    } cases[] = {
        {"PBES2 with the cipher", -1, EVP_builtin_aes_256_cbc(), 161},
        {"PBES2 with a pseudo-random function", 799, EVP_builtin_aes_128_cbc(), 161},
        {"a PKCS#12 scheme", PKCS12_NID_PBE_SHA1_3DES, nullptr, PKCS12_NID_PBE_SHA1_3DES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        X509_SIG* sig = PKCS8_encrypt_default(c.nid, c.cipher, "pw", -1, nullptr, 0, 100, p8);
        ASSERT_NE(sig, nullptr);
        EXPECT_EQ(nid_of(sig->algor->algorithm), c.alg_nid);
        PKCS8_PRIV_KEY_INFO* back = PKCS8_decrypt_sig(sig, "pw", 2);
        ASSERT_NE(back, nullptr);
        Key k(EVP_PKEY_from_PKCS8(back));
        EXPECT_EQ(key_der(k.get()), key_der(key.get()));
        PKCS8_PRIV_KEY_INFO_destroy(back);
        EXPECT_EQ(PKCS8_decrypt_sig(sig, "px", 2), nullptr);
        ERR_empty_queue();
        X509_SIG_destroy(sig);
    }
    PKCS8_PRIV_KEY_INFO_destroy(p8);
}

}  // namespace
