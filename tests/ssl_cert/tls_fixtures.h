// The TLS test chains of tests/fixtures/tls: read as certificates, keys
// and raw text, with owning handles.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "support/vectors.h"
#include "varnel/bio.h"
#include "varnel/evp.h"
#include "varnel/pem.h"
#include "varnel/stack.h"
#include "varnel/x509.h"

namespace tls_fixtures {

// Reads a test file as raw bytes and, for certificates and keys, parses it as PEM through a memory
// BIO into a unique_ptr whose deleter calls the library's release function. A file that cannot be
// opened or parsed is recorded with EXPECT, which lets the test run on, so a caller may still
// receive an empty string or a null handle.
struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;
struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

inline std::string path(const std::string& name) {
    return tamzel_test::vectors_dir() + "/../fixtures/tls/" + name;
}

inline std::string text(const std::string& name) {
    std::ifstream in(path(name), std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The first certificate of the file.
inline Cert cert(const std::string& name) {
    const std::string t = text(name);
    BIO* b = BIO_new_mem_buf(t.data(), static_cast<int>(t.size()));
    Cert x(PEM_read_bio_cert(b, nullptr, nullptr, nullptr));
    BIO_release(b);
    EXPECT_NE(x, nullptr) << name;
    return x;
}

inline Key key(const std::string& name) {
    const std::string t = text(name);
    BIO* b = BIO_new_mem_buf(t.data(), static_cast<int>(t.size()));
    Key k(PEM_read_bio_private_key(b, nullptr, nullptr, nullptr));
    BIO_release(b);
    EXPECT_NE(k, nullptr) << name;
    return k;
}

// The DER of the first certificate of the file.
inline std::string der(const std::string& name) {
    Cert x = cert(name);
    // Starting from null makes the encoder allocate the buffer itself, so it is released once its
    // bytes are copied into d.
    unsigned char* out = nullptr;
    const int n = X509_to_der(x.get(), &out);
    // A zero or negative length gives an empty string; cast to size_t, a negative one would ask
    // for an enormous copy.
    std::string d(reinterpret_cast<const char*>(out), n > 0 ? static_cast<size_t>(n) : 0);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return d;
}

}  // namespace tls_fixtures
