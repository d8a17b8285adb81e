/* Entropy and nonces handed to providers through the core's table. */
#ifndef TAMZEL_INTERNAL_RAND_CORE_H
#define TAMZEL_INTERNAL_RAND_CORE_H

#include <stddef.h>

#include "varnel/core_dispatch.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entropy of at least `entropy` bits, min_len to max_len bytes, in a new
 * secure buffer; its length, 0 on failure (*out is then NULL). */
size_t varl_rand_get_entropy(const VARL_CORE_HANDLE* handle, unsigned char** out, int entropy, size_t min_len,
                             size_t max_len);
/* Wipes and frees what varl_rand_get_entropy gave. */
void varl_rand_release_entropy(const VARL_CORE_HANDLE* handle, unsigned char* buf, size_t len);
/* The seed source's nonce data followed by the salt, min_len to max_len
 * bytes in a new buffer; its length, 0 on failure (*out is then NULL). */
size_t varl_rand_get_nonce(const VARL_CORE_HANDLE* handle, unsigned char** out, size_t min_len, size_t max_len,
                           const void* salt, size_t salt_len);
/* Wipes and frees what varl_rand_get_nonce gave. */
void varl_rand_release_nonce(const VARL_CORE_HANDLE* handle, unsigned char* buf, size_t len);

#ifdef __cplusplus
}
#endif

#endif
