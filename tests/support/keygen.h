// Keys made by name through the key-generation front end, owned by a
// unique_ptr, for tests that need fresh keys of several types.
#ifndef TAMZEL_TESTS_KEYGEN_H
#define TAMZEL_TESTS_KEYGEN_H

#include <memory>

#include "varnel/evp.h"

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

}  // namespace tamzel_test

#endif
