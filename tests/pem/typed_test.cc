// Typed PEM readers and writers: certificates, public key records, keys of
// any type, and bundles (Debian's CA bundle among them).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/pem_impl.h"
#include "internal/mem.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "tests/pem/pem_test_util.h"
#include "varnel/ec.h"
#include "varnel/objects.h"
#include "varnel/pem.h"
#include "varnel/pkcs5.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

namespace {

using pem_test::Bio;

std::vector<std::string> blocks_named(const std::string& file, const std::string& name) {
    std::vector<std::string> out;
    const std::string begin = "-----BEGIN " + name + "-----\n", end = "-----END " + name + "-----\n";
    size_t pos = 0;
    while ((pos = file.find(begin, pos)) != std::string::npos) {
        size_t e = file.find(end, pos);
        out.push_back(file.substr(pos, e + end.size() - pos));
        pos = e;
    }
    return out;
}

TEST(PemTyped, CertificatesReadAndWrittenBack) {
    std::vector<std::string> certs =
        blocks_named(pem_test::read_vector_file("rfc7468/rfc7468-examples.txt"), "CERTIFICATE");
    ASSERT_EQ(certs.size(), 2u);
    for (const std::string& text : certs) {
        Bio in(text);
        X509* x = PEM_read_bio_cert(in, nullptr, nullptr, nullptr);
        ASSERT_NE(x, nullptr);
        Bio out;
        EXPECT_EQ(PEM_write_bio_cert(out, x), 1);
        EXPECT_EQ(out.text(), text);
        X509_release(x);
    }
    ERR_empty_queue();
    Bio none("-----BEGIN PUBLIC KEY-----\nAAEC\n-----END PUBLIC KEY-----\n");
    EXPECT_EQ(PEM_read_bio_cert(none, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(pem_test::newest_data(), "Expecting: CERTIFICATE");
    ERR_empty_queue();
    Bio junk("-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(PEM_read_bio_cert(junk, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(pem_test::newest_reason(), ERR_R_ASN1_LIB);
}

TEST(PemTyped, TrustedCertificatesAndCrls) {
    std::string file = pem_test::read_vector_file("rfc7468/rfc7468-examples.txt");
    std::vector<std::string> certs = blocks_named(file, "CERTIFICATE");
    // A plain certificate block is accepted where a trusted one is asked for.
    Bio in(certs[0]);
    X509* x = PEM_read_bio_trusted_cert(in, nullptr, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    Bio out;
    EXPECT_EQ(PEM_write_bio_cert(out, x), 1);
    EXPECT_EQ(out.text(), certs[0]);
    X509_release(x);
    // Trust data written after the certificate comes back.
    Bio in2(certs[0]);
    x = PEM_read_bio_trusted_cert(in2, nullptr, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(X509_set1_alias_text(x, reinterpret_cast<const unsigned char*>("friend"), -1), 1);
    Bio trusted;
    ASSERT_EQ(PEM_write_bio_trusted_cert(trusted, x), 1);
    const std::string trusted_text = trusted.text();
    EXPECT_EQ(trusted_text.rfind("-----BEGIN TRUSTED CERTIFICATE-----\n", 0), 0u);
    X509_release(x);
    Bio again(trusted_text);
    x = PEM_read_bio_trusted_cert(again, nullptr, nullptr, nullptr);
    ASSERT_NE(x, nullptr);
    int alias_len = 0;
    const unsigned char* alias = X509_alias_text(x, &alias_len);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(alias), static_cast<size_t>(alias_len)), "friend");
    X509_release(x);

    // The CRL and request examples read and write back byte for byte.
    const struct {
        const char* name;
    } kinds[] = {{"X509 CRL"}, {"CERTIFICATE REQUEST"}};
    for (const auto& k : kinds) {
        std::vector<std::string> blocks = blocks_named(file, k.name);
        ASSERT_EQ(blocks.size(), 1u) << k.name;
        Bio b(blocks[0]);
        Bio w;
        if (std::string(k.name) == "X509 CRL") {
            X509_CRL* crl = PEM_read_bio_crl(b, nullptr, nullptr, nullptr);
            ASSERT_NE(crl, nullptr);
            EXPECT_EQ(PEM_write_bio_crl(w, crl), 1);
            X509_CRL_release(crl);
        } else {
            X509_REQ* req = PEM_read_bio_cert_request(b, nullptr, nullptr, nullptr);
            ASSERT_NE(req, nullptr);
            EXPECT_EQ(PEM_write_bio_cert_request(w, req), 1);
            Bio old_name;
            EXPECT_EQ(PEM_write_bio_cert_request_new(old_name, req), 1);
            // The old block name is still read as a request.
            X509_REQ* back = PEM_read_bio_cert_request(old_name, nullptr, nullptr, nullptr);
            EXPECT_NE(back, nullptr);
            X509_REQ_release(back);
            X509_REQ_release(req);
        }
        EXPECT_EQ(w.text(), blocks[0]) << k.name;
    }
    ERR_empty_queue();
}

TEST(PemTyped, PublicKeyRecordsAndKeys) {
    std::string file = pem_test::read_vector_file("rfc8410/examples.txt");
    std::vector<std::string> pubs = blocks_named(file, "PUBLIC KEY");
    ASSERT_FALSE(pubs.empty());
    Bio in(pubs[0]);
    X509_PUBKEY* pk = PEM_read_bio_spki_record(in, nullptr, nullptr, nullptr);
    ASSERT_NE(pk, nullptr);
    Bio out;
    EXPECT_EQ(PEM_write_bio_spki_record(out, pk), 1);
    EXPECT_EQ(out.text(), pubs[0]);
    X509_PUBKEY_release(pk);
}

TEST(PemTyped, PrivateKeysOfAnyType) {
    std::vector<std::string> privs = blocks_named(pem_test::read_vector_file("rfc8410/examples.txt"), "PRIVATE KEY");
    ASSERT_GE(privs.size(), 1u);
    Bio in(privs[0]);
    EVP_PKEY* held = nullptr;
    EVP_PKEY* key = PEM_read_bio_private_key(in, &held, nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(held, key);
    Bio out;
    EXPECT_EQ(PEM_write_bio_private_key(out, key, nullptr, nullptr, 0, nullptr, nullptr), 1);
    EXPECT_EQ(out.text(), privs[0]);
    // Ed25519 has no traditional form (the key read is a provider key, so
    // the refusal may come from the legacy copy it cannot become).
    ERR_empty_queue();
    Bio trad;
    EXPECT_EQ(PEM_write_bio_PrivateKey_traditional(trad, key, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(trad.text(), "");
    EVP_PKEY_release(key);

    // A source without a key leaves the old key in place and an error.
    ERR_empty_queue();
    Bio in2(privs[0]);
    EVP_PKEY* kept = PEM_read_bio_private_key(in2, nullptr, nullptr, nullptr);
    ASSERT_NE(kept, nullptr);
    EVP_PKEY* slot = kept;
    Bio wrong("-----BEGIN CERTIFICATE-----\nAAEC\n-----END CERTIFICATE-----\n");
    EXPECT_EQ(PEM_read_bio_private_key(wrong, &slot, nullptr, nullptr), nullptr);
    EXPECT_EQ(slot, kept);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    EVP_PKEY_release(kept);
}

TEST(PemTyped, Pkcs8Records) {
    // The first example (version 0): the PKCS#8 record takes no public key.
    std::vector<std::string> privs = blocks_named(pem_test::read_vector_file("rfc8410/examples.txt"), "PRIVATE KEY");
    for (const std::string& text : {privs[0]}) {
        Bio in(text);
        PKCS8_PRIV_KEY_INFO* p8 = PEM_read_bio_pkcs8_plain(in, nullptr, nullptr, nullptr);
        ASSERT_NE(p8, nullptr);
        Bio out;
        EXPECT_EQ(PEM_write_bio_pkcs8_plain(out, p8), 1);
        EXPECT_EQ(out.text(), text);
        PKCS8_PRIV_KEY_INFO_destroy(p8);
    }
    std::vector<std::string> sealed =
        blocks_named(pem_test::read_vector_file("rfc7468/rfc7468-examples.txt"), "ENCRYPTED PRIVATE KEY");
    ASSERT_EQ(sealed.size(), 1u);
    Bio in(sealed[0]);
    X509_SIG* sig = PEM_read_bio_pkcs8_sealed(in, nullptr, nullptr, nullptr);
    ASSERT_NE(sig, nullptr);
    Bio out;
    EXPECT_EQ(PEM_write_bio_pkcs8_sealed(out, sig), 1);
    EXPECT_EQ(out.text(), sealed[0]);
    X509_SIG_destroy(sig);
}

int fixed_pass(char* buf, int size, int, void*) {
    const char p[] = "ec pass";
    if (size < 7) return -1;
    std::memcpy(buf, p, 7);
    return 7;
}

TEST(PemTyped, EcKeysWrittenPlainAndEncrypted) {
    EC_KEY* key = EC_KEY_create_by_curve_name(415);  // prime256v1
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(key), 1);
    for (const EVP_CIPHER* enc : {static_cast<const EVP_CIPHER*>(nullptr), EVP_find_cipher_by_name("AES-256-CBC")}) {
        Bio out;
        ASSERT_EQ(PEM_write_bio_ec_key(out, key, enc, nullptr, 0, fixed_pass, nullptr), 1);
        std::string text = out.text();
        EXPECT_EQ(text.find("Proc-Type: 4,ENCRYPTED") != std::string::npos, enc != nullptr);
        Bio in(text);
        unsigned char* der = nullptr;
        long len = 0;
        ASSERT_TRUE(PEM_read_bio_matching(&der, &len, nullptr, "EC PRIVATE KEY", in, fixed_pass, nullptr));
        const unsigned char* p = der;
        EC_KEY* back = d2i_ECPrivateKey(nullptr, &p, len);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(BN_compare(EC_KEY_peek_private_scalar(back), EC_KEY_peek_private_scalar(key)), 0);
        EC_KEY_release(back);
        CRYPTO_mem_release_wiped(der, static_cast<size_t>(len), __FILE__, __LINE__);
    }
    Bio params;
    ASSERT_EQ(PEM_write_bio_ec_group(params, EC_KEY_peek_group(key)), 1);
    EXPECT_EQ(params.text(), "-----BEGIN EC PARAMETERS-----\nBggqhkjOPQMBBw==\n-----END EC PARAMETERS-----\n");
    EC_KEY_release(key);
}

struct InfoList {
    VARNEL_PTR_STACK* sk = nullptr;
    ~InfoList() {
        for (int i = 0; sk && i < VARNEL_sk_count(sk); ++i)
            X509_INFO_destroy(static_cast<X509_INFO*>(VARNEL_sk_value(sk, i)));
        VARNEL_sk_release(sk);
    }
    X509_INFO* at(int i) const { return static_cast<X509_INFO*>(VARNEL_sk_value(sk, i)); }
};

TEST(PemTyped, DebianCaBundleReadAsABundle) {
    std::string file = pem_test::read_vector_file("ca-certificates/ca-certificates.crt");
    std::vector<std::string> certs = blocks_named(file, "CERTIFICATE");
    ASSERT_GT(certs.size(), 100u);
    Bio in(file);
    InfoList list;
    list.sk = PEM_X509_INFO_read_bio_plain(in, nullptr, nullptr, nullptr);
    ASSERT_NE(list.sk, nullptr);
    ASSERT_EQ(VARNEL_sk_count(list.sk), static_cast<int>(certs.size()));
    for (int i = 0; i < VARNEL_sk_count(list.sk); ++i) {
        X509_INFO* xi = list.at(i);
        ASSERT_NE(xi->x509, nullptr) << i;
        EXPECT_EQ(xi->x_pkey, nullptr);
        Bio out;
        ASSERT_EQ(PEM_X509_INFO_write_bio(out, xi, nullptr, nullptr, 0, nullptr, nullptr), 1);
        EXPECT_EQ(out.text(), certs[static_cast<size_t>(i)]) << i;
    }
}

TEST(PemTyped, BundleGrouping) {
    std::string rfc = pem_test::read_vector_file("rfc7468/rfc7468-examples.txt");
    std::vector<std::string> certs = blocks_named(rfc, "CERTIFICATE");
    std::string key = blocks_named(pem_test::read_vector_file("rfc8410/examples.txt"), "PRIVATE KEY")[0];
    const std::string encrypted =
        "-----BEGIN RSA PRIVATE KEY-----\nProc-Type: 4,ENCRYPTED\n"
        "DEK-Info: AES-128-CBC,00112233445566778899AABBCCDDEEFF\n\n"
        "AAECAwQFBgcICQoLDA0ODw==\n-----END RSA PRIVATE KEY-----\n";
    // certificate, its key, a block of another kind, a second certificate, an encrypted key
    std::string text = certs[0] + key + "-----BEGIN OTHER-----\nAAEC\n-----END OTHER-----\n" + certs[1] + encrypted;
    InfoList list;
    list.sk = VARNEL_sk_create_empty();
    Bio in(text);
    ASSERT_EQ(PEM_X509_INFO_read_bio_plain(in, list.sk, nullptr, nullptr), list.sk);
    ASSERT_EQ(VARNEL_sk_count(list.sk), 2);
    EXPECT_NE(list.at(0)->x509, nullptr);
    ASSERT_NE(list.at(0)->x_pkey, nullptr);
    EXPECT_NE(list.at(0)->x_pkey->dec_pkey, nullptr);
    X509_INFO* second = list.at(1);
    EXPECT_NE(second->x509, nullptr);
    ASSERT_NE(second->x_pkey, nullptr);
    EXPECT_EQ(second->x_pkey->dec_pkey, nullptr);
    ASSERT_EQ(second->enc_len, 16);
    ASSERT_NE(second->enc_cipher.cipher, nullptr);

    // Written with a cipher the encrypted bytes and DEK-Info go out unchanged.
    Bio out;
    ASSERT_EQ(PEM_X509_INFO_write_bio(out, second, EVP_find_cipher_by_name("AES-128-CBC"), nullptr, 0, nullptr,
                                      nullptr),
              1);
    EXPECT_EQ(out.text(), encrypted + certs[1]);
    ERR_empty_queue();
    Bio none;
    EXPECT_EQ(PEM_X509_INFO_write_bio(none, second, nullptr, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_CIPHER_IS_NULL);

    // No further block: the list comes back unchanged.
    Bio empty("no blocks here\n");
    EXPECT_EQ(PEM_X509_INFO_read_bio_plain(empty, list.sk, nullptr, nullptr), list.sk);
    EXPECT_EQ(VARNEL_sk_count(list.sk), 2);

    // A damaged block fails the read; the list keeps what it held.
    Bio damaged(certs[0] + "-----BEGIN CERTIFICATE-----\nAAEC\n");
    EXPECT_EQ(PEM_X509_INFO_read_bio_plain(damaged, list.sk, nullptr, nullptr), nullptr);
    EXPECT_EQ(VARNEL_sk_count(list.sk), 2);
}

}  // namespace
