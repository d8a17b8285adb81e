// PBKDF2-HMAC over a digest: the loop behind "PBKDF2".
#ifndef TAMZEL_PROVIDERS_KDFS_PBKDF2_H
#define TAMZEL_PROVIDERS_KDFS_PBKDF2_H

#include <cstddef>
#include <cstdint>

#include "varnel/evp.h"

extern "C" int varl_pbkdf2_hmac(const EVP_MD* md, const unsigned char* pass, size_t passlen,
                                const unsigned char* salt, size_t saltlen, uint64_t iter, unsigned char* out,
                                size_t len);

#endif
