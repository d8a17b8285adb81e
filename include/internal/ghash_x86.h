/* The x86-64 GHASH forms. Both take the table of gcm128_x86_init (H^16 down
 * to H^1, each times x^-1, byte reversed); the VPCLMULQDQ form multiplies
 * single blocks with gcm128_pclmul_multiply. Only for a processor with VARNEL_X86_PCLMUL (and
 * VARNEL_X86_VAES for the wide form). */
#ifndef TAMZEL_INTERNAL_GHASH_X86_H
#define TAMZEL_INTERNAL_GHASH_X86_H

#include <stddef.h>

#include "varnel/aes.h"
#include "varnel/modes.h"

#ifdef __cplusplus
extern "C" {
#endif

void gcm128_x86_init(GCM128_U128 table[16], const GCM128_U128* h);
void gcm128_pclmul_multiply(unsigned char accumulator[16], const GCM128_U128 table[16]);
void gcm128_pclmul_hash(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* in,
                        size_t len);
/* gcm128_pclmul_hash over a's whole blocks, then b's. */
void gcm128_pclmul_hash2(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* a,
                         size_t alen, const unsigned char* b, size_t blen);
/* A message's last step: the accumulator, the n pending bytes (at most 48,
 * zero padded to whole blocks) and the length block of the bit counts under
 * one reduction, then XORed with mask: the accumulator holds the tag. */
void gcm128_pclmul_finish(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* pending,
                          unsigned n, uint64_t aad_bits, uint64_t message_bits, const unsigned char mask[16]);
void gcm128_vpclmul_hash(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* in,
                         size_t len);
/* gcm128_pclmul_hash2 on 512-bit registers (VARNEL_X86_VAES): up to eight
 * blocks, at most four of them from a, under one reduction. */
void gcm128_vpclmul_hash2(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* a,
                          size_t alen, const unsigned char* b, size_t blen);
/* gcm128_pclmul_finish on 512-bit registers (VARNEL_X86_VAES): the pending
 * blocks and the length block in the lanes of one register. */
void gcm128_vpclmul_finish(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* pending,
                           unsigned n, uint64_t aad_bits, uint64_t message_bits, const unsigned char mask[16]);
/* Counter mode and GHASH in one pass over the whole 16-block chunks of
 * blocks (VARNEL_X86_VAES): out is in XORed with the key stream of the
 * AES-NI schedule from counter (its last word big-endian, increased modulo
 * 2^32; counter ends as the block after the last one used), and the accumulator takes the
 * ciphertext, out when enc is non-zero, else in. In may equal out. When
 * there is a chunk and mask is not NULL, mask (J0) is encrypted in place. */
void gcm128_vaes_crypt(const unsigned char* in, unsigned char* out, size_t blocks, const AES_SCHED* schedule,
                       unsigned char counter[16], unsigned char accumulator[16], const GCM128_U128 table[16],
                       int enc, unsigned char mask[16]);  // CT: nothing leaks

/* A message's first 1 to 112 bytes after a 12-byte nonce (VARNEL_X86_VAES),
 * on a state set up with an AES-NI schedule and the table of
 * gcm128_x86_init: J0 (in tag_mask, its last word the counter) and the
 * counter blocks after it in one pass. Out is in XORed with the key stream
 * from J0 + 1; tag_mask takes E(J0); keystream_block, when len is no
 * multiple of 16, the whole key stream block of the last block. The hash
 * takes the text (out when enc is non-zero, else in) after the
 * message_residue pending bytes (0, or one whole block): when they and the
 * text's whole and partial blocks fit the pending bytes, the text joins
 * them and the accumulator is left as it is; otherwise the accumulator
 * takes the pending block and the text's whole blocks, and the last partial
 * block's bytes (zero after them) start the pending bytes. When tag is not
 * NULL, it takes the tag the message has if it ends here, after aad_length
 * bytes of AAD. The counts, flags and counter are the caller's to move on.
 * No byte of in or out past len is read or written; in may equal out. */
void gcm128_vaes_short_first(GCM128_STATE* state, const unsigned char* in, unsigned char* out, size_t len, int enc,
                             unsigned char tag[16]);  // CT: only len, the count and enc leak

#ifdef __cplusplus
}
#endif

#endif
