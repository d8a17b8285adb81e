/* X448 (RFC 7748) and Ed448 (RFC 8032: the pure form, Ed448ph and contexts)
 * on 56-byte X448 keys and 57-byte Ed448 keys. Every function works on
 * caller storage, keeps no state and records no error: it answers 1 or 0
 * (the *_prehash forms and the conversion: an all-ones or zero mask) and the
 * caller reports a failure in its own words. Ed448 fetches "SHAKE256" from
 * the given library context under the given property query (both may be
 * NULL) for each call. A context string is at most 255 bytes. */
#ifndef TAMZEL_INTERNAL_CURVE448_H
#define TAMZEL_INTERNAL_CURVE448_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X448(priv, peer): 0 when the shared value is all zero (a peer of small
 * order); the 56 zero bytes are still written and must not be used.
 * CT: only whether the result is zero leaks. */
int varl_x448_compute(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]);

/* The public value of an X448 private key: X448(priv, 5), through the
 * Edwards base multiplication. CT: nothing of priv leaks. */
void varl_x448_derive_public(uint8_t out[56], const uint8_t priv[56]);

/* The public key of an Ed448 private key; 0 when SHAKE256 fails.
 * CT: nothing of priv leaks. */
int varl_ed448_derive_public(VARL_LIBRARY_CONTEXT* libctx, uint8_t out[57], const uint8_t priv[57],
                             const char* propq);

/* A signature of msg under the key pair (pub is trusted, not recomputed);
 * 0 when SHAKE256 fails or the context is too long. CT: nothing of priv
 * leaks. */
int varl_ed448_signature_create(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114], const uint8_t* msg, size_t msg_len,
                                const uint8_t pub[57], const uint8_t priv[57], const uint8_t* context,
                                size_t context_len, const char* propq);

/* 1 when sig is a valid signature of msg under pub, else 0. S must be below
 * q; pub and R must decode. Variable time. */
int varl_ed448_signature_verify(VARL_LIBRARY_CONTEXT* libctx, const uint8_t* msg, size_t msg_len,
                                const uint8_t sig[114], const uint8_t pub[57], const uint8_t* context,
                                size_t context_len, const char* propq);

/* Ed448ph: as above on PH(M), the 64-byte SHAKE256 of the message that the
 * caller computes (RFC 8032 section 5.2). */
int varl_ed448ph_signature_create(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114], const uint8_t hash[64],
                                  const uint8_t pub[57], const uint8_t priv[57], const uint8_t* context,
                                  size_t context_len, const char* propq);
int varl_ed448ph_signature_verify(VARL_LIBRARY_CONTEXT* libctx, const uint8_t hash[64], const uint8_t sig[114],
                                  const uint8_t pub[57], const uint8_t* context, size_t context_len,
                                  const char* propq);
uint32_t varl_ed448ph_signature_create_prehash(VARL_LIBRARY_CONTEXT* libctx, uint8_t sig[114],
                                               const uint8_t hash[64], const uint8_t pub[57],
                                               const uint8_t priv[57], const uint8_t* context, size_t context_len,
                                               const char* propq);
uint32_t varl_ed448ph_signature_verify_prehash(VARL_LIBRARY_CONTEXT* libctx, const uint8_t hash[64],
                                               const uint8_t sig[114], const uint8_t pub[57],
                                               const uint8_t* context, size_t context_len, const char* propq);

/* The first 56 bytes of SHAKE256(priv): an X448 private key for the Ed448
 * key. The mask is 0 when SHAKE256 fails. CT: nothing of priv leaks. */
uint32_t varl_ed448_convert_to_x448_private(VARL_LIBRARY_CONTEXT* libctx, uint8_t out[56], const uint8_t priv[57],
                                            const char* propq);

#ifdef __cplusplus
}
#endif

#endif
