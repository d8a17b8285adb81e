// Keys made by name through the key-generation front end, and keys of the
// legacy RSA and EC objects (whose key-type methods sign and encode), owned
// by a unique_ptr, for tests that need fresh keys of several types.
#ifndef TAMZEL_TESTS_KEYGEN_H
#define TAMZEL_TESTS_KEYGEN_H

#include <memory>

#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/rsa.h"

namespace tamzel_test {

struct KeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

// A new key of the named type, with the generation parameters given (or
// none); empty when generation fails.
inline Key generate_key(const char* type, VARL_PARAM* params = nullptr) {
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr);
    EVP_PKEY* raw = nullptr;
    if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) == 1 &&
        (params == nullptr || EVP_PKEY_CTX_apply_params(pctx, params) == 1))
        EVP_PKEY_keygen(pctx, &raw);
    EVP_PKEY_CTX_release(pctx);
    return Key(raw);
}

// A provider-held RSA key of `bits` bits, and an EC key on the named group.
inline Key rsa_key(size_t bits = 1024) {
    VARL_PARAM p[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    return generate_key("RSA", p);
}
inline Key ec_key(const char* group = "P-256") {
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>(group), 0), VARL_PARAM_make_terminator()};
    return generate_key("EC", p);
}

// A legacy RSA key of `bits` bits (exponent 65537); empty on failure.
inline Key legacy_rsa_key(int bits = 1024) {
    RSA* rsa = RSA_generate_key_with_callback(bits, 65537, nullptr, nullptr);
    EVP_PKEY* k = rsa != nullptr ? EVP_PKEY_new() : nullptr;
    if (k != nullptr && EVP_PKEY_attach_RSA(k, rsa) != 1) {
        EVP_PKEY_release(k);
        k = nullptr;
    }
    RSA_release(rsa);
    return Key(k);
}

// A legacy EC key on the named curve (P-256 by default); empty on failure.
inline Key legacy_ec_key(int curve_nid = 415) {
    EC_KEY* ec = EC_KEY_create_by_curve_name(curve_nid);
    EVP_PKEY* k = ec != nullptr && EC_KEY_generate_key(ec) == 1 ? EVP_PKEY_new() : nullptr;
    if (k != nullptr && EVP_PKEY_attach_EC_KEY(k, ec) != 1) {
        EVP_PKEY_release(k);
        k = nullptr;
    }
    EC_KEY_release(ec);
    return Key(k);
}

}  // namespace tamzel_test

#endif
