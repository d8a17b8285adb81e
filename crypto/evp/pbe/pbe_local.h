// Inside the password-based code: a cipher or digest by name, fetched from
// the library context or else the built-in record.
#ifndef TAMZEL_CRYPTO_EVP_PBE_LOCAL_H
#define TAMZEL_CRYPTO_EVP_PBE_LOCAL_H

#include "varnel/evp.h"

namespace tamzel::pbe {

// The method, or NULL (errors of a failed fetch are dropped either way);
// *fetched holds what the caller releases.
const EVP_CIPHER* cipher_by_name(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq,
                                 EVP_CIPHER** fetched);
const EVP_MD* digest_by_name(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, EVP_MD** fetched);

// N a power of two above 1, r and p positive with r * p below 2^30.
bool scrypt_costs_valid(uint64_t n, uint64_t r, uint64_t p);

}  // namespace tamzel::pbe

#endif
