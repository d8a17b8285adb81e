// Every committed certificate decodes and comes back byte for byte: as
// received (the saved body), and encoded afresh from its decoded fields
// (body and names marked edited), so each string, integer and bit string
// the decoder made writes back exactly what it read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "internal/x509.h"
#include "tests/x509/x509_fixtures.h"

namespace {

using x509_test::Bytes;

struct Named {
    std::string name;
    Bytes der;
};

std::vector<Named> committed_certificates() {
    std::vector<Named> out;
    const std::string dir = tamzel_test::vectors_dir();
    std::vector<std::string> files;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/pkits/certs"))
        files.push_back("pkits/certs/" + e.path().filename().string());
    for (const auto& e : std::filesystem::directory_iterator(dir + "/../fixtures/tls"))
        files.push_back("../fixtures/tls/" + e.path().filename().string());
    std::sort(files.begin(), files.end());
    for (const std::string& f : files) {
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".crt") == 0) {
            out.push_back({f, x509_test::read_file(f)});
            continue;
        }
        int i = 0;
        for (const Bytes& der : x509_test::pem_blocks(f, "CERTIFICATE"))
            out.push_back({f + "#" + std::to_string(i++), der});
    }
    return out;
}

TEST(CertificateReencoding, EveryCommittedCertificateComesBackByteForByte) {
    const std::vector<Named> certs = committed_certificates();
    ASSERT_GT(certs.size(), 400u);
    for (const Named& c : certs) {
        SCOPED_TRACE(c.name);
        X509* x = x509_test::decode(c.der);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x509_test::encode(x), c.der);
        // Encoded again from the fields: the body and both names rebuilt.
        x->cert_info.enc.modified = 1;
        x->cert_info.subject->modified = 1;
        x->cert_info.issuer->modified = 1;
        EXPECT_EQ(x509_test::encode(x), c.der);
        // And so does a copy made of the fields.
        X509* copy = x509_test::decode(x509_test::encode(x));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(X509_NAME_compare(X509_get0_subject(copy), X509_get0_subject(x)), 0);
        EXPECT_EQ(X509_compare(copy, x), 0);
        X509_release(copy);
        X509_release(x);
    }
}

}  // namespace
