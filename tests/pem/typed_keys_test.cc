// Typed PEM readers and writers of RSA, DSA, EC and DH keys and parameters,
// PKCS#8 by NID and from DER, and signing with a base64 result.
#include <cstring>
#include <memory>

#include "internal/pkey_der.h"
#include "tests/pem/pem_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/dh.h"
#include "varnel/dsa.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/rsa.h"
#include "varnel/x509.h"

namespace {

using pem_test::Bio;

EVP_PKEY* generated(const char* type, VARL_PARAM* params) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr);
    EVP_PKEY* k = nullptr;
    if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) == 1 && EVP_PKEY_CTX_apply_params(pctx, params) == 1)
        EVP_PKEY_keygen(pctx, &k);
    EVP_PKEY_CTX_release(pctx);
    return k;
}

int give_pass(char* buf, int size, int, void* u) {
    const char* p = static_cast<const char*>(u);
    const int n = static_cast<int>(std::strlen(p));
    if (n > size) return -1;
    std::memcpy(buf, p, static_cast<size_t>(n));
    return n;
}

struct TypedKeys : testing::Test {
    static void SetUpTestSuite() {
        size_t bits = 1024;
        char group[] = "P-256";
        VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
        VARL_PARAM ec_params[] = {VARL_PARAM_make_utf8_string("group", group, 0), VARL_PARAM_make_terminator()};
        rsa_key = generated("RSA", rsa_params);
        ec_key = generated("EC", ec_params);
    }
    static void TearDownTestSuite() {
        EVP_PKEY_release(rsa_key);
        EVP_PKEY_release(ec_key);
    }
    void TearDown() override { ERR_empty_queue(); }
    static EVP_PKEY* rsa_key;
    static EVP_PKEY* ec_key;
};
EVP_PKEY* TypedKeys::rsa_key = nullptr;
EVP_PKEY* TypedKeys::ec_key = nullptr;

TEST_F(TypedKeys, RsaForms) {
    ASSERT_NE(rsa_key, nullptr);
    RSA* rsa = EVP_PKEY_acquire_RSA(rsa_key);
    ASSERT_NE(rsa, nullptr);
    char pass[] = "pass phrase";
    Bio out;
    ASSERT_EQ(PEM_write_bio_rsa_key(out, rsa, EVP_find_cipher_by_name("AES-128-CBC"),
                                    reinterpret_cast<const unsigned char*>(pass), 11, nullptr, nullptr),
              1);
    const std::string sealed = out.text();
    EXPECT_NE(sealed.find("-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"), std::string::npos);
    Bio in(sealed);
    RSA* back = PEM_read_bio_rsa_key(in, nullptr, give_pass, pass);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(BN_compare(RSA_peek_n(back), RSA_peek_n(rsa)), 0);
    RSA_release(back);
    Bio wrong(sealed);
    char bad[] = "wrong";
    EXPECT_EQ(PEM_read_bio_rsa_key(wrong, nullptr, give_pass, bad), nullptr);
    ERR_empty_queue();

    for (int form = 0; form < 2; form++) {
        Bio o;
        ASSERT_EQ(form == 0 ? PEM_write_bio_rsa_public_raw(o, rsa) : PEM_write_bio_rsa_spki(o, rsa), 1);
        const std::string text = o.text();
        EXPECT_EQ(text.rfind(form == 0 ? "-----BEGIN RSA PUBLIC KEY-----" : "-----BEGIN PUBLIC KEY-----", 0), 0u);
        Bio i(text);
        RSA* pub = form == 0 ? PEM_read_bio_rsa_public_raw(i, nullptr, nullptr, nullptr)
                             : PEM_read_bio_rsa_spki(i, nullptr, nullptr, nullptr);
        ASSERT_NE(pub, nullptr) << form;
        EXPECT_EQ(BN_compare(RSA_peek_e(pub), RSA_peek_e(rsa)), 0);
        RSA_release(pub);
    }
    RSA_release(rsa);
}

TEST_F(TypedKeys, EcForms) {
    ASSERT_NE(ec_key, nullptr);
    EC_KEY* ec = EVP_PKEY_acquire_EC_KEY(ec_key);
    Bio out;
    ASSERT_EQ(PEM_write_bio_ec_key(out, ec, nullptr, nullptr, 0, nullptr, nullptr), 1);
    ASSERT_EQ(PEM_write_bio_ec_spki(out, ec), 1);
    ASSERT_EQ(PEM_write_bio_ec_group(out, EC_KEY_peek_group(ec)), 1);
    Bio in(out.text());
    EC_KEY* priv = PEM_read_bio_ec_key(in, nullptr, nullptr, nullptr);
    EC_KEY* pub = PEM_read_bio_ec_spki(in, nullptr, nullptr, nullptr);
    EC_GROUP* group = PEM_read_bio_ec_group(in, nullptr, nullptr, nullptr);
    ASSERT_NE(priv, nullptr);
    ASSERT_NE(pub, nullptr);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(EC_POINT_cmp(group, EC_KEY_peek_public_point(pub), EC_KEY_peek_public_point(ec), nullptr), 0);
    EXPECT_EQ(EC_GROUP_query_curve_nid(group), EC_GROUP_query_curve_nid(EC_KEY_peek_group(ec)));
    EC_KEY_release(priv);
    EC_KEY_release(pub);
    EC_GROUP_release(group);
    EC_KEY_release(ec);
}

TEST_F(TypedKeys, DsaAndDhParameters) {
    X509* ca = x509_test::decode(x509_test::pkits("DSACACert"));
    ASSERT_NE(ca, nullptr);
    DSA* dsa = EVP_PKEY_acquire_DSA(X509_PUBKEY_get0(X509_get0_pubkey_info(ca)));
    ASSERT_NE(dsa, nullptr);
    Bio out;
    ASSERT_EQ(PEM_write_bio_dsa_params(out, dsa), 1);
    ASSERT_EQ(PEM_write_bio_dsa_spki(out, dsa), 1);
    Bio in(out.text());
    DSA* params = PEM_read_bio_dsa_params(in, nullptr, nullptr, nullptr);
    DSA* pub = PEM_read_bio_dsa_spki(in, nullptr, nullptr, nullptr);
    ASSERT_NE(params, nullptr);
    ASSERT_NE(pub, nullptr);
    DSA_release(params);
    DSA_release(pub);
    DSA_release(dsa);
    X509_release(ca);

    // Both DH names read back as their own kind.
    DH* dh = DH_create_by_group_id(1126);  // ffdhe2048
    ASSERT_NE(dh, nullptr);
    Bio dh_out;
    ASSERT_EQ(PEM_write_bio_dh_params(dh_out, dh), 1);
    const std::string text = dh_out.text();
    EXPECT_EQ(text.rfind("-----BEGIN DH PARAMETERS-----", 0), 0u);
    Bio dh_in(text);
    DH* back = PEM_read_bio_DHparams(dh_in, nullptr, nullptr, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(DH_has_flags(back, DH_FLAG_TYPE_DHX), 0);
    DH_release(back);
    DH_release(dh);
    Bio junk(std::string("-----BEGIN DH PARAMETERS-----\nAAAA\n-----END DH PARAMETERS-----\n"));
    EXPECT_EQ(PEM_read_bio_DHparams(junk, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(TypedKeys, Pkcs8FormsAndSigning) {
    ASSERT_NE(ec_key, nullptr);
    // Without a scheme the NID forms write the plain info.
    Bio plain;
    ASSERT_EQ(PEM_key_to_pkcs8_pem_nid(plain, ec_key, -1, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(plain.text().rfind("-----BEGIN PRIVATE KEY-----", 0), 0u);
    Bio sealed;
    char pass[] = "secret";
    ASSERT_EQ(PEM_key_to_pkcs8_der(sealed, ec_key, EVP_find_cipher_by_name("AES-256-CBC"), pass, 6, nullptr, nullptr),
              1);
    EVP_PKEY* back = d2i_PKCS8PrivateKey_bio(sealed, nullptr, give_pass, pass);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(back, ec_key), 1);
    EVP_PKEY_release(back);

    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ASSERT_EQ(PEM_sign_start(ctx, const_cast<EVP_MD*>(EVP_find_digest_by_name("SHA256"))), 1);
    ASSERT_EQ(PEM_sign_feed(ctx, reinterpret_cast<const unsigned char*>("hello"), 5), 1);
    unsigned char b64[256] = {};
    unsigned int len = 0;
    ASSERT_EQ(PEM_SignFinal(ctx, b64, &len, rsa_key), 1);
    EXPECT_EQ(len, 172u);  // 128 signature bytes in base64
    EXPECT_EQ(std::strlen(reinterpret_cast<char*>(b64)), 172u);
    unsigned char sig[200];
    const int n = EVP_Base64DecodeBlock(sig, b64, static_cast<int>(len));
    ASSERT_GE(n, 128);
    ASSERT_EQ(EVP_DigestInitEngine(ctx, EVP_find_digest_by_name("SHA256"), nullptr), 1);
    ASSERT_EQ(EVP_DigestUpdate(ctx, "hello", 5), 1);
    EXPECT_EQ(EVP_VerifyFinish(ctx, sig, 128, rsa_key), 1);
    EVP_MD_CTX_dispose(ctx);
}

}  // namespace
