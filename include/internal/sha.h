/* SHA-1 and SHA-2 state records and the entries shared with the digest
 * records and providers. The records are flat and may be copied byte for
 * byte; the multi-block functions work on the chaining words at their start. */
#ifndef TAMZEL_INTERNAL_SHA_H
#define TAMZEL_INTERNAL_SHA_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/sha.h" /* the state records */

#ifdef __cplusplus
extern "C" {
#endif

#define VARL_SHA_CTRL_SSL3_MS 29

unsigned char* varl_sha1_oneshot(const void* data, size_t len, unsigned char* out);
int varl_sha1_ssl3_control(SHA1_STATE* s, int cmd, size_t len, const void* secret); // CT: only lengths leak
int varl_sha512_224_begin(SHA512_STATE* s);
int varl_sha512_256_begin(SHA512_STATE* s);
/* HMAC's outer step on SHA-224/256 states: work finished into the inner
 * digest, then set to outer fed that digest and finished into out, as the
 * three calls would leave it. -1 (work untouched) when outer holds more than
 * whole blocks or another output size. */
int varl_sha256_hmac_tail(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out); // CT: nothing

/* A SHA-224/256 state copied field by field, so that each 16-byte lane of
 * the buffer is one store (see the begin functions). */
static inline void varl_sha256_copy(SHA256_STATE* to, const SHA256_STATE* from) {
    __builtin_memcpy(to->h, from->h, sizeof to->h);
    to->Nl = from->Nl;
    to->Nh = from->Nh;
    __builtin_memcpy(to->data, from->data, sizeof to->data);
    to->num = from->num;
    to->out_size = from->out_size;
}

/* Block functions: state in place, blocks >= 1, any input alignment. No
 * branch or index depends on the data; the input address picks the walk. */
void sha1_blocks_ppc(SHA1_STATE* s, const void* in, size_t blocks); // CT: only the count and address leak
void sha256_blocks(SHA256_STATE* s, const void* in, size_t blocks);
void sha256_blocks_ppc(SHA256_STATE* s, const void* in, size_t blocks);
void sha256_blocks_power8(SHA256_STATE* s, const void* in, size_t blocks);
void sha512_blocks(SHA512_STATE* s, const void* in, size_t blocks);
void sha512_blocks_ppc(SHA512_STATE* s, const void* in, size_t blocks);
void sha512_blocks_power8(SHA512_STATE* s, const void* in, size_t blocks);

#ifdef __cplusplus
}
#endif

#endif
