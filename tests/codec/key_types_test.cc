// RSA, RSA-PSS, DH, DSA, EC and SM2 keys through the default provider's
// codecs: certificates' key infos decode into provider keys, generated keys
// round-trip through every structure (re-encoding byte for byte), encrypted
// PKCS#8 needs its pass phrase, and a key of one variant is not taken by the
// rows of another.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/evp_pkey.h"
#include "support/keygen.h"
#include "tests/codec/codec_files.h"
#include "tests/codec/key_codec.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/evp.h"
#include "varnel/x509.h"

namespace {

using tamzel_test::Key;

Key generate(const char* type, VARL_PARAM* params) { return tamzel_test::generate_key(type, params); }

using key_codec::encode;

Key decode(const std::string& in, const char* type, const char* structure, const char* keytype, int selection,
           const char* pass = nullptr) {
    return Key(key_codec::decode(nullptr, in, type, structure, keytype, selection, pass));
}

TEST(KeyTypeCodecs, CertificateKeyInfosDecodeIntoProviderKeys) {
    struct Case {
        const char* cert;
        int base;
    };
    const Case cases[] = {{"GoodCACert", 6}, {"DSACACert", 116}, {"ValidCertificatePathTest1EE", 6}};
    for (const Case& c : cases) {
        const x509_test::Bytes der = x509_test::pkits(c.cert);
        ASSERT_FALSE(der.empty()) << c.cert;
        const unsigned char* p = der.data();
        X509* x = X509_from_der(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(x, nullptr) << c.cert;
        EVP_PKEY* k = X509_PUBKEY_get0(X509_get0_pubkey_info(x));
        ASSERT_NE(k, nullptr) << c.cert;
        EXPECT_EQ(EVP_PKEY_query_base_id(k), c.base) << c.cert;
        EXPECT_NE(k->keymgmt, nullptr) << c.cert;
        // The key info written back from the key is the certificate's own.
        unsigned char* spki = nullptr;
        const int n = EVP_PKEY_to_spki_der(k, &spki);
        unsigned char* orig = nullptr;
        const int m = X509_PUBKEY_to_der(X509_get0_pubkey_info(x), &orig);
        ASSERT_GT(n, 0) << c.cert;
        EXPECT_EQ(std::string(reinterpret_cast<char*>(spki), n), std::string(reinterpret_cast<char*>(orig), m));
        CRYPTO_mem_release(spki, __FILE__, __LINE__);
        CRYPTO_mem_release(orig, __FILE__, __LINE__);
        X509_release(x);
    }
}

TEST(KeyTypeCodecs, GeneratedKeysRoundTripThroughEveryStructure) {
    size_t bits = 1024;
    char p256[] = "P-256", sm2[] = "SM2", ffdhe[] = "ffdhe2048";
    VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    VARL_PARAM ec_params[] = {VARL_PARAM_make_utf8_string("group", p256, 0), VARL_PARAM_make_terminator()};
    VARL_PARAM sm2_params[] = {VARL_PARAM_make_utf8_string("group", sm2, 0), VARL_PARAM_make_terminator()};
    VARL_PARAM dh_params[] = {VARL_PARAM_make_utf8_string("group", ffdhe, 0), VARL_PARAM_make_terminator()};
    struct Type {
        const char* name;
        VARL_PARAM* params;
    } types[] = {{"RSA", rsa_params}, {"RSA-PSS", rsa_params}, {"EC", ec_params}, {"SM2", sm2_params},
                 {"DH", dh_params}};
    for (const Type& t : types) {
        Key k = generate(t.name, t.params);
        ASSERT_NE(k, nullptr) << t.name;
        for (const key_codec::Form& f : key_codec::kForms)
            key_codec::round_trip(nullptr, k.get(), f, t.name, [](const EVP_PKEY* a, const EVP_PKEY* back) {
                EXPECT_EQ(EVP_PKEY_compare_keys(back, a), 1);
            });
    }
}

TEST(KeyTypeCodecs, AKeyOfOneVariantIsNotTakenByAnother) {
    size_t bits = 1024;
    char sm2[] = "SM2";
    VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    VARL_PARAM sm2_params[] = {VARL_PARAM_make_utf8_string("group", sm2, 0), VARL_PARAM_make_terminator()};
    Key pss = generate("RSA-PSS", rsa_params);
    ASSERT_NE(pss, nullptr);
    const std::string pki = encode(pss.get(), EVP_KEY_PARTS_ALL, "DER", "PrivateKeyInfo");
    ASSERT_FALSE(pki.empty());
    EXPECT_EQ(decode(pki, "DER", "PrivateKeyInfo", "RSA", EVP_KEY_PARTS_ALL), nullptr);
    EXPECT_NE(decode(pki, "DER", "PrivateKeyInfo", "RSA-PSS", EVP_KEY_PARTS_ALL), nullptr);
    const std::string spki = encode(pss.get(), EVP_KEY_PARTS_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo");
    EXPECT_EQ(decode(spki, "DER", "SubjectPublicKeyInfo", "RSA", EVP_KEY_PARTS_PUBLIC_KEY), nullptr);

    Key key = generate("SM2", sm2_params);
    ASSERT_NE(key, nullptr);
    const std::string sm2_spki = encode(key.get(), EVP_KEY_PARTS_PUBLIC_KEY, "DER", "SubjectPublicKeyInfo");
    ASSERT_FALSE(sm2_spki.empty());
    EXPECT_EQ(decode(sm2_spki, "DER", "SubjectPublicKeyInfo", "EC", EVP_KEY_PARTS_PUBLIC_KEY), nullptr);
    EXPECT_NE(decode(sm2_spki, "DER", "SubjectPublicKeyInfo", "SM2", EVP_KEY_PARTS_PUBLIC_KEY), nullptr);
    // A key info cut short is no key.
    EXPECT_EQ(decode(spki.substr(0, spki.size() - 1), "DER", "SubjectPublicKeyInfo", "RSA-PSS",
                     EVP_KEY_PARTS_PUBLIC_KEY),
              nullptr);
    ERR_empty_queue();
}

TEST(KeyTypeCodecs, TypeSpecificStructures) {
    size_t bits = 1024;
    char p256[] = "P-256", ffdhe[] = "ffdhe2048";
    VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    VARL_PARAM ec_params[] = {VARL_PARAM_make_utf8_string("group", p256, 0), VARL_PARAM_make_terminator()};
    VARL_PARAM dh_params[] = {VARL_PARAM_make_utf8_string("group", ffdhe, 0), VARL_PARAM_make_terminator()};
    Key rsa = generate("RSA", rsa_params);
    Key ec = generate("EC", ec_params);
    Key dh = generate("DH", dh_params);
    ASSERT_NE(rsa, nullptr);
    ASSERT_NE(ec, nullptr);
    ASSERT_NE(dh, nullptr);
    struct Case {
        EVP_PKEY* key;
        const char* type;
        const char* structure;
        int selection;
        const char* label;
    } cases[] = {
        {rsa.get(), "RSA", "type-specific", EVP_KEY_PARTS_ALL, "RSA PRIVATE KEY"},
        {rsa.get(), "RSA", "pkcs1", EVP_KEY_PARTS_PUBLIC_KEY, "RSA PUBLIC KEY"},
        {ec.get(), "EC", "type-specific", EVP_KEY_PARTS_ALL, "EC PRIVATE KEY"},
        {ec.get(), "EC", "X9.62", EVP_KEY_PARTS_ALL_PARAMS, "EC PARAMETERS"},
        {dh.get(), "DH", "type-specific", EVP_KEY_PARTS_ALL_PARAMS, "DH PARAMETERS"},
    };
    for (const Case& c : cases) {
        const std::string pem = encode(c.key, c.selection, "PEM", c.structure);
        ASSERT_EQ(pem.rfind(std::string("-----BEGIN ") + c.label + "-----\n", 0), 0u) << c.label << pem;
        // The PEM label says what the body is.
        Key back = decode(pem, "PEM", nullptr, c.type, c.selection);
        ASSERT_NE(back, nullptr) << c.label;
        if (c.selection & EVP_KEY_PARTS_KEYPAIR) {
            EXPECT_EQ(EVP_PKEY_compare_keys(back.get(), c.key), 1) << c.label;
        } else {
            EXPECT_EQ(EVP_PKEY_compare_parameters(back.get(), c.key), 1) << c.label;
        }
        const std::string der = encode(c.key, c.selection, "DER", c.structure);
        ASSERT_FALSE(der.empty()) << c.label;
        EXPECT_EQ(encode(back.get(), c.selection, "DER", c.structure), der) << c.label;
        ERR_empty_queue();
    }
    // No public-key form for EC keys, no key form for DH.
    EXPECT_TRUE(encode(ec.get(), EVP_KEY_PARTS_PUBLIC, "DER", "type-specific").empty());
    EXPECT_TRUE(encode(dh.get(), EVP_KEY_PARTS_KEYPAIR, "DER", "type-specific").empty());
    ERR_empty_queue();
}

TEST(KeyTypeCodecs, TraditionalPemEncryption) {
    size_t bits = 1024;
    VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    Key rsa = generate("RSA", rsa_params);
    ASSERT_NE(rsa, nullptr);
    const std::string pem =
        encode(rsa.get(), EVP_KEY_PARTS_ALL, "PEM", "type-specific", "AES-128-CBC", "pass phrase");
    ASSERT_EQ(pem.rfind("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,", 0), 0u)
        << pem;
    Key back = decode(pem, "PEM", nullptr, "RSA", EVP_KEY_PARTS_ALL, "pass phrase");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(back.get(), rsa.get()), 1);
    EXPECT_EQ(decode(pem, "PEM", nullptr, "RSA", EVP_KEY_PARTS_ALL, "wrong"), nullptr);
    ERR_empty_queue();
}

TEST(KeyTypeCodecs, Rfc7468KeysReencodeByteForByte) {
    const std::string file = codec_files::read_file("rfc7468/rfc7468-examples.txt");
    struct Case {
        const char* label;
        const char* structure;
        int selection;
    } cases[] = {{"PRIVATE KEY", "PrivateKeyInfo", EVP_KEY_PARTS_ALL},
                 {"PUBLIC KEY", "SubjectPublicKeyInfo", EVP_KEY_PARTS_PUBLIC_KEY}};
    for (const Case& c : cases) {
        const std::string pem = codec_files::blocks(file, c.label).at(0);
        Key k = decode(pem, "PEM", nullptr, "EC", c.selection);
        ASSERT_NE(k, nullptr) << c.label;
        EXPECT_EQ(encode(k.get(), c.selection, "PEM", c.structure), pem) << c.label;
    }
}

TEST(KeyTypeCodecs, DsaKeysRoundTrip) {
    // A key under the domain parameters of the PKITS DSA CA.
    const x509_test::Bytes der = x509_test::pkits("DSACACert");
    const unsigned char* p = der.data();
    X509* ca = X509_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(ca, nullptr);
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_key(nullptr, X509_PUBKEY_get0(X509_get0_pubkey_info(ca)), nullptr);
    EVP_PKEY* raw = nullptr;
    ASSERT_NE(pctx, nullptr);
    ASSERT_EQ(EVP_PKEY_keygen_start(pctx), 1);
    ASSERT_EQ(EVP_PKEY_keygen(pctx, &raw), 1);
    EVP_PKEY_CTX_release(pctx);
    X509_release(ca);
    Key k(raw);
    const struct {
        const char* type;
        const char* structure;
        int selection;
    } forms[] = {{"DER", "PrivateKeyInfo", EVP_KEY_PARTS_ALL},
                 {"PEM", "SubjectPublicKeyInfo", EVP_KEY_PARTS_PUBLIC_KEY},
                 {"PEM", "type-specific", EVP_KEY_PARTS_ALL},
                 {"DER", "type-specific", EVP_KEY_PARTS_PUBLIC},
                 {"PEM", "dsa", EVP_KEY_PARTS_ALL_PARAMS}};
    for (const auto& f : forms) {
        const std::string enc = encode(k.get(), f.selection, f.type, f.structure);
        ASSERT_FALSE(enc.empty()) << f.structure << " " << f.selection;
        Key back = decode(enc, f.type, std::string(f.type) == "PEM" ? nullptr : f.structure, "DSA", f.selection);
        ASSERT_NE(back, nullptr) << f.structure << " " << f.selection;
        EXPECT_EQ(encode(back.get(), f.selection, f.type, f.structure), enc) << f.structure;
    }
}

}  // namespace
