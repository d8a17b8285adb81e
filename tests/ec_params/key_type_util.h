// Helpers of the EC key-type tests: key objects, PEM blocks of the RFC 7468
// examples, golden text files and memory BIO contents.
#ifndef TAMZEL_TESTS_EC_PARAMS_KEY_TYPE_UTIL_H
#define TAMZEL_TESTS_EC_PARAMS_KEY_TYPE_UTIL_H

#include <fstream>
#include <sstream>
#include <string>

#include "internal/ec_ameth.h"
#include "internal/ec_backend.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/ec_key/ec_key_util.h"
#include "tests/support/vectors.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "varnel/pkcs5.h"
#include "varnel/x509.h"

namespace ec_params_test {

using namespace ec_key_test;
using asn1_test::MemBio;

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_release(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

// A key object holding the key (taken over).
inline Pkey wrap(EC_KEY* key) {
    Pkey pk(EVP_PKEY_new());
    EXPECT_TRUE(EVP_PKEY_attach_key(pk.get(), 408, key));
    return pk;
}

// An empty key object typed EC.
inline Pkey empty_ec() {
    Pkey pk(EVP_PKEY_new());
    EXPECT_TRUE(EVP_PKEY_assign_type(pk.get(), 408));
    return pk;
}

inline Bytes base64(const std::string& text) {
    static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    Bytes out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        const size_t v = kAlphabet.find(c);
        if (v == std::string::npos) continue;
        acc = (acc << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<uint8_t>(acc >> bits));
        }
    }
    return out;
}

// The DER of the first PEM block with the label in the RFC 7468 examples.
inline Bytes rfc7468_block(const std::string& label) {
    std::ifstream in(tamzel_test::vectors_dir() + "/rfc7468/rfc7468-examples.txt");
    std::string line, body;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line == "-----BEGIN " + label + "-----") {
            inside = true;
        } else if (inside && line.rfind("-----END", 0) == 0) {
            break;
        } else if (inside) {
            body += line;
        }
    }
    EXPECT_FALSE(body.empty()) << label;
    return base64(body);
}

inline std::string golden(const std::string& name) {
    std::ifstream in(tamzel_test::vectors_dir() + "/ec-key-print/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace ec_params_test

#endif
