/* MD5 (RFC 1321). */
#ifndef VARNEL_MD5_H
#define VARNEL_MD5_H

#include <stddef.h>

#include "internal/md5.h" /* the state record */

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_DIGEST_LENGTH 16

int MD5_begin(MD5_STATE* s);
int MD5_absorb(MD5_STATE* s, const void* data, size_t len);
int MD5_finish(unsigned char* out, MD5_STATE* s);
unsigned char* MD5_oneshot(const unsigned char* data, size_t len, unsigned char* out);
void MD5_compress(MD5_STATE* s, const unsigned char* block);

#ifdef __cplusplus
}
#endif

#endif
