// Suite B (RFC 6460) checks of the keys and signature algorithms of a chain.
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "tests/x509_store/store_fixtures.h"
#include "varnel/ec.h"
#include "varnel/objects.h"

namespace {

using namespace store_test;

constexpr int kP256 = 415, kP384 = 715, kP521 = 716;
constexpr int kEcdsaSha256 = 794, kEcdsaSha384 = 795, kSha256Rsa = 668;

// An EC key of a curve on a copy of a PKITS certificate, signed with the
// given algorithm (the bytes of the signature are not what is judged).
struct EcCert {
    Cert x;
    EC_KEY* ec = nullptr;
    EVP_PKEY* pk = nullptr;
    // The version is the encoded number, one below the name: 2 is a version 3 certificate, 0 a
    // version 1.
    EcCert(int curve, int sig_nid, long version = 2) {
        // Built once and shared by the keys made here. It is static because each key keeps a
        // pointer to it, which must stay valid after the constructor returns.
        static EVP_PKEY_ASN1_OPS ec_ops = [] {
            EVP_PKEY_ASN1_OPS o{};
            o.pkey_id = 408;
            o.pkey_base_id = 408;
            o.pem_str = const_cast<char*>("EC");
            return o;
        }();
        Cert base = cert("GoodCACert");
        x = edited(base.get(), [version](X509* c) { X509_set_cert_version(c, version); });
        ec = EC_KEY_create_by_curve_name(curve);
        pk = EVP_PKEY_new();
        pk->type = 408;
        pk->ameth = &ec_ops;
        // The EC key is now reachable both from here and through pk, but the struct stays its one
        // owner; the destructor undoes the links before it releases anything.
        pk->pkey = ec;
        EVP_PKEY_release(x->cert_info.key->pkey);
        x->cert_info.key->pkey = pk;
        // Just the outer algorithm is replaced. The one inside the signed body keeps its old
        // value, so the results below rest on the outer field.
        ASN1_OBJECT_destroy(x->sig_alg.algorithm);
        x->sig_alg.algorithm = OBJ_nid2obj(sig_nid);
    }
    // The links are cut from the outside in: the certificate lets go of pk, and pk of the EC key,
    // so that each is released once. The certificate itself goes last, as a member is destroyed
    // after the destructor's body has run.
    ~EcCert() {
        x->cert_info.key->pkey = nullptr;
        pk->pkey = nullptr;
        EVP_PKEY_release(pk);
        EC_KEY_release(ec);
    }
};

struct Chain {
    VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
    Chain(std::initializer_list<EcCert*> certs) {
        for (EcCert* c : certs)
            VARNEL_sk_append(sk, c->x.get());
    }
    ~Chain() { VARNEL_sk_release(sk); }
};

TEST(X509SuiteB, ChainChecks) {
    EcCert leaf384(kP384, kEcdsaSha256), ca256(kP256, kEcdsaSha256);
    EcCert leaf256(kP256, kEcdsaSha256), ca256b(kP256, kEcdsaSha256);
    EcCert leaf384b(kP384, kEcdsaSha384), ca384(kP384, kEcdsaSha384);
    EcCert leaf521(kP521, kEcdsaSha384), v1(kP256, kEcdsaSha256, 0);
    EcCert leaf256_by384(kP256, kEcdsaSha384), leaf256_rsa(kP256, kSha256Rsa);
    // In flags, 0x10000 admits P-256, 0x20000 admits P-384 and 0x30000 both. In the second row the
    // leaf's P-384 key is allowed, but its SHA-256 signature points to a P-256 issuer, and the
    // error is put on the leaf, at depth 0.
    struct Case {
        const char* what;
        std::vector<EcCert*> chain;
        unsigned long flags;
        int want, depth;
    } cases[] = {
        {"no Suite B flag", {&leaf521, &ca256}, 0, X509_V_OK, -1},
        {"P-384 under P-256", {&leaf384, &ca256}, 0x30000, X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256, 0},
        {"P-256 at 192 bits", {&leaf256, &ca256b}, 0x20000, X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, 0},
        {"P-384 at 128 bits", {&leaf384b, &ca384}, 0x10000, X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED, 0},
        {"P-256 at 128 bits", {&leaf256, &ca256b}, 0x10000, X509_V_OK, -1},
        {"P-384 at 192 bits", {&leaf384b, &ca384}, 0x20000, X509_V_OK, -1},
        {"P-256 under P-384", {&leaf256_by384, &ca384}, 0x30000, X509_V_OK, -1},
        {"P-521", {&leaf521, &ca384}, 0x30000, X509_V_ERR_SUITE_B_INVALID_CURVE, 0},
        {"version 1 issuer", {&leaf256, &v1}, 0x30000, X509_V_ERR_SUITE_B_INVALID_VERSION, 1},
        {"RSA signature on the leaf", {&leaf256_rsa, &ca256b}, 0x30000,
         X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM, 0},
        {"SHA-384 signature by a P-256 key", {&leaf384b, &ca256}, 0x30000,
         X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
        for (EcCert* e : c.chain)
            VARNEL_sk_append(sk, e->x.get());
        // Starts at -1, which the rows that pass expect to find again: a check without a problem
        // leaves the depth alone.
        int depth = -1;
        EXPECT_EQ(X509_chain_suite_b_check(&depth, nullptr, sk, c.flags), c.want);
        EXPECT_EQ(depth, c.depth);
        VARNEL_sk_release(sk);
    }
    // A leaf alone.
    EXPECT_EQ(X509_chain_suite_b_check(nullptr, leaf384.x.get(), nullptr, 0x10000),
              X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED);
    // With no chain there is no issuer to compare with, so the leaf's SHA-256 signature does not
    // count against its P-384 key.
    EXPECT_EQ(X509_chain_suite_b_check(nullptr, leaf384.x.get(), nullptr, 0x20000), X509_V_OK);
    // A key that is no EC key.
    Cert rsa = cert("GoodCACert");
    EXPECT_EQ(X509_chain_suite_b_check(nullptr, rsa.get(), nullptr, 0x30000),
              X509_V_ERR_SUITE_B_INVALID_ALGORITHM);
}

// Without flags an RSA signature passes, since nothing is checked. The last call has both a
// missing key and the wrong signature algorithm and reports the key, so the key is judged first.
TEST(X509SuiteB, CrlSignerKey) {
    Crl c = crl("GoodCACRL");  // signed with sha256WithRSAEncryption
    EcCert signer(kP256, kEcdsaSha256);
    EXPECT_EQ(X509_CRL_suite_b_check(c.get(), signer.pk, 0), X509_V_OK);
    EXPECT_EQ(X509_CRL_suite_b_check(c.get(), signer.pk, 0x10000), X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM);
    EXPECT_EQ(X509_CRL_suite_b_check(c.get(), nullptr, 0x10000), X509_V_ERR_SUITE_B_INVALID_ALGORITHM);
}

}  // namespace
