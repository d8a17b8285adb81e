/* MD5 and the MD5+SHA-1 pair of TLS 1.0/1.1 and SSL 3.0 handshake hashes.
 * Flat records, copyable byte for byte. */
#ifndef TAMZEL_INTERNAL_MD5_H
#define TAMZEL_INTERNAL_MD5_H

#include <stddef.h>
#include <stdint.h>

#include "internal/sha.h"
#include "varnel/md5.h" /* the state record */

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MD5_SHA1_STATE {
    MD5_STATE md5;
    SHA1_STATE sha1;
} MD5_SHA1_STATE;

#define VARL_MD5_SHA1_DIGEST_LENGTH 36

int varl_md5_sha1_begin(MD5_SHA1_STATE* s);
int varl_md5_sha1_absorb(MD5_SHA1_STATE* s, const void* data, size_t len);
int varl_md5_sha1_finish(unsigned char* out, MD5_SHA1_STATE* s);
int varl_md5_sha1_ssl3_control(MD5_SHA1_STATE* s, int cmd, size_t len, const void* secret); // CT: only lengths leak

void md5_blocks(MD5_STATE* s, const void* in, size_t blocks); // CT: only the count leaks

#ifdef __cplusplus
}
#endif

#endif
