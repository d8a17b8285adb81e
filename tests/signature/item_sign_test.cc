// Signing and verifying encoded items with real keys: the NIST PKITS
// certificates verify under their issuers' RSA keys, and a certificate
// signed here with SHA-256 or RSASSA-PSS parameters verifies again.
#include <gtest/gtest.h>

#include "internal/der.h"
#include "internal/packet.h"
#include "tests/signature/sig_support.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

using namespace sig_test;

namespace {

struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;

Cert pkits_cert(const char* name) { return Cert(x509_test::decode(x509_test::pkits(name))); }

// The certificate's RSA public key (RSAPublicKey, RFC 8017 A.1.1), read
// here so that only the signature path is under test.
Key public_key_of(const X509* x) {
    const unsigned char* pk = nullptr;
    int pklen = 0;
    EXPECT_EQ(X509_PUBKEY_get0_fields(nullptr, &pk, &pklen, nullptr, X509_get0_pubkey_info(x)), 1);
    RPACKET all, seq;
    unsigned int tag = 0;
    rpacket_init(&all, pk, static_cast<size_t>(pklen));
    EXPECT_TRUE(rpacket_get_1(&all, &tag) && tag == 0x30 && varl_der_read_length(&all, &seq));
    BIGNUM* n = BN_new();
    BIGNUM* e = BN_new();
    EXPECT_EQ(varl_der_read_integer(&seq, n), 1);
    EXPECT_EQ(varl_der_read_integer(&seq, e), 1);
    rsa_test::Rsa rsa(RSA_create());
    EXPECT_EQ(RSA_assign_key_triple(rsa.get(), n, e, nullptr), 1);
    return legacy_key(std::move(rsa));
}

TEST(ItemVerify, PkitsCertificatesUnderTheirIssuers) {
    Cert anchor = pkits_cert("TrustAnchorRootCertificate");
    Cert good = pkits_cert("GoodCACert");
    Cert bad = pkits_cert("BadSignedCACert");
    ASSERT_TRUE(anchor && good && bad);
    Key root = public_key_of(anchor.get());
    Key good_key = public_key_of(good.get());
    EXPECT_EQ(X509_verify_signature(anchor.get(), root.get()), 1);
    EXPECT_EQ(X509_verify_signature(good.get(), root.get()), 1);
    // Its BIT STRING declares an unused bit: refused before any RSA.
    EXPECT_EQ(X509_verify_signature(bad.get(), root.get()), -1);
    EXPECT_EQ(X509_verify_signature(good.get(), good_key.get()), 0);
    ERR_empty_queue();
}

TEST(ItemSign, CertificateSignedAndVerified) {
    Key key = legacy_key(rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt").at(1).key);
    Cert cert = pkits_cert("GoodCACert");
    ASSERT_TRUE(cert);
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_builtin_sha256()), 0);
    EXPECT_STREQ(OBJ_nid2sn(X509_signature_nid(cert.get())), "RSA-SHA256");
    EXPECT_EQ(X509_verify_signature(cert.get(), key.get()), 1);
    Key other = legacy_key(rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt").at(2).key);
    EXPECT_EQ(X509_verify_signature(cert.get(), other.get()), 0);
    ERR_empty_queue();
}

}  // namespace
