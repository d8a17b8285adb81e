/* GHASH forms and the GCM set-up for a given capability word. */
#ifndef TAMZEL_INTERNAL_MODES_H
#define TAMZEL_INTERNAL_MODES_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The 4-bit table form: 16 multiples of H, looked up by the accumulator's
 * nibbles (so its timing can depend on cache state). */
void gcm128_table_init(GCM128_U128 table[16], const GCM128_U128* h);
void gcm128_table_multiply(unsigned char accumulator[16], const GCM128_U128 table[16]);
void gcm128_table_hash(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* in,
                       size_t len);

/* The carry-less-multiply form: H to H^4 in the table, four blocks per step
 * once 64 bytes or more are given; here portable and constant-time. */
void gcm128_power8_init(GCM128_U128 table[16], const GCM128_U128* h);
void gcm128_power8_multiply(unsigned char accumulator[16], const GCM128_U128 table[16]);
void gcm128_power8_hash(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* in,
                        size_t len);

/* CRYPTO_gcm128_setup with the GHASH form chosen from the given word (bit
 * 0x4: the carry-less-multiply form) instead of the opener's. */
void gcm128_setup_for(GCM128_STATE* state, const void* key, BLOCK128_FN block, uint32_t capabilities);

/* CRYPTO_gcm128_seal_ctr32 (enc non-zero) or CRYPTO_gcm128_open_ctr32 of a
 * piece of the message, which may also write to tag, at little cost, the
 * tag the message has if this piece ends it: 1 when it did, 0 when not (the
 * state is the same either way), -1 on failure. */
int gcm128_crypt_ctr32_tagged(GCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len,
                              CTR128_STREAM_FN stream, int enc, unsigned char tag[16]);
/* CRYPTO_gcm128_set_nonce, then gcm128_crypt_ctr32_tagged of the message's
 * first piece. */
int gcm128_crypt_ctr32_first(GCM128_STATE* state, const unsigned char* iv, size_t ivlen, const unsigned char* in,
                             unsigned char* out, size_t len, CTR128_STREAM_FN stream, int enc, unsigned char tag[16]);
/* CRYPTO_gcm128_complete and CRYPTO_gcm128_read_tag on a state that has
 * changed in nothing since gcm128_crypt_ctr32_tagged answered 1 and wrote
 * made: they give what the plain calls would, without hashing again. */
int gcm128_complete_tagged(GCM128_STATE* state, const unsigned char made[16], const unsigned char* tag, size_t len);
void gcm128_read_tag_tagged(GCM128_STATE* state, const unsigned char made[16], unsigned char* tag, size_t len);

/* The RFC 3394 unwrap without the integrity check: len - 8 or 0, with the
 * decrypted integrity block in iv. */
size_t keywrap128_unwrap_core(const void* key, unsigned char iv[8], unsigned char* out, const unsigned char* in,
                              size_t len, BLOCK128_FN block);

#ifdef __cplusplus
}
#endif

#endif
