// The channel-binding digest of a certificate (RFC 5929 4.1).
#include "internal/err.h"
#include "tests/x509_vfy/vfy_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace vfy_test;

// Checks that X509_digest_sig hashes the whole DER certificate with the digest of its signature
// algorithm, or with SHA-512 and the fallback flag set for Ed25519. Each expected value is
// computed separately from the encoded bytes by digest_of().
struct OctetsFree {
    void operator()(ASN1_OCTET_STRING* s) const { ASN1_STRING_destroy(s); }
};
using Octets = std::unique_ptr<ASN1_OCTET_STRING, OctetsFree>;

// The buffer fits SHA-512, the longest digest used here, and is then cut to the length written, 32
// for SHA-256.
Bytes digest_of(const char* name, const Bytes& data) {
    Bytes out(64);
    size_t n = 0;
    EXPECT_TRUE(EVP_DigestQuick(nullptr, name, nullptr, data.data(), data.size(), out.data(), &n));
    out.resize(n);
    return out;
}

Bytes bytes_of(const ASN1_OCTET_STRING* s) { return Bytes(s->data, s->data + s->length); }

TEST(X509DigestSig, DigestOfTheSignatureAlgorithm) {
    const Bytes der = x509_test::pkits("ValidCertificatePathTest1EE");
    Cert rsa = pkits("ValidCertificatePathTest1EE");
    EVP_MD* md = nullptr;
    // Starts at a value the call never reports, so the 0 below must have been written by it.
    int fallback = -1;
    Octets d(X509_digest_sig(rsa.get(), &md, &fallback));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(fallback, 0);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_size(md), 32);
    // The digest handed back through md belongs to the caller.
    EVP_MD_release(md);
    EXPECT_EQ(bytes_of(d.get()), digest_of("SHA256", der));
}

TEST(X509DigestSig, Ed25519FallsBackOnSha512) {
    const Bytes der = x509_test::pem_blocks("rfc8410/examples.txt", "CERTIFICATE").at(0);
    Cert ed(x509_test::decode(der));
    ASSERT_NE(ed, nullptr);
    int fallback = 0;
    Octets d(X509_digest_sig(ed.get(), nullptr, &fallback));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(fallback, 1);
    EXPECT_EQ(bytes_of(d.get()), digest_of("SHA512", der));
}

TEST(X509DigestSig, Failures) {
    ERR_empty_queue();
    EXPECT_EQ(X509_digest_sig(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), ERR_R_PASSED_NULL_PARAMETER);
    Cert odd = pkits("ValidCertificatePathTest1EE");
    ASSERT_EQ(X509_ALGOR_assign(&odd->sig_alg, OBJ_nid2obj(13), -1, nullptr), 1);  // commonName: no signature
    // A non-null start value, never dereferenced, shows that the failing call clears md; the 7
    // does the same for fallback.
    EVP_MD* md = reinterpret_cast<EVP_MD*>(&odd);
    int fallback = 7;
    EXPECT_EQ(X509_digest_sig(odd.get(), &md, &fallback), nullptr);
    EXPECT_EQ(md, nullptr);
    EXPECT_EQ(fallback, 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_UNKNOWN_SIGID_ALGS);
}

}  // namespace
