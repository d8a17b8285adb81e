// For the password-based code (crypto/evp/pbe, crypto/asn1): a cipher or digest by name, fetched from
// the library context or else the built-in record.
#ifndef TAMZEL_INTERNAL_EVP_PBE_H
#define TAMZEL_INTERNAL_EVP_PBE_H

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
