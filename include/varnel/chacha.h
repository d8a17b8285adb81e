/* ChaCha20 key stream (RFC 8439 section 2.4). */
#ifndef VARNEL_CHACHA_H
#define VARNEL_CHACHA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* out[i] = inp[i] ^ key stream[i] for i < len. key: eight little-endian key
 * words; counter: the 32-bit block counter of the first block, then the
 * three nonce words. The block counter wraps at 2^32 without carrying into
 * the nonce: callers split calls that cross the wrap. out may equal inp. A
 * partial last block uses up its counter value. */
void chacha20_keystream_xor(unsigned char* out, const unsigned char* inp, size_t len,
                            const uint32_t key[8], const uint32_t counter[4]);  // CT: only len leaks

#ifdef __cplusplus
}
#endif

#endif
