/* X25519 (RFC 7748) and Ed25519 (RFC 8032, the pure form) on 32-byte keys.
 * Every function works on caller storage, keeps no state and records no
 * error: it answers 1 or 0 and the caller reports a failure in its own
 * words. Ed25519 fetches "SHA512" from the given library context under the
 * given property query (both may be NULL) for each call. */
#ifndef TAMZEL_INTERNAL_CURVE25519_H
#define TAMZEL_INTERNAL_CURVE25519_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* X25519(scalar, peer): 0 when the shared value is all zero (a peer of small
 * order); the 32 zero bytes are still written and must not be used.
 * CT: only whether the result is zero leaks. */
int varl_x25519_compute(uint8_t out[32], const uint8_t scalar[32], const uint8_t peer[32]);

/* The public value of an X25519 private key: X25519(priv, 9), through the
 * Edwards base multiplication. CT: nothing of priv leaks. */
void varl_x25519_derive_public(uint8_t out[32], const uint8_t priv[32]);

/* The public key of an Ed25519 private key; 0 when SHA-512 fails.
 * CT: nothing of priv leaks. */
int varl_ed25519_derive_public(VARL_LIBRARY_CONTEXT* libctx, uint8_t out[32], const uint8_t priv[32],
                               const char* propq);

/* A signature of msg under the key pair (pub is trusted, not recomputed);
 * 0 when SHA-512 fails. CT: nothing of priv leaks. */
int varl_ed25519_signature_create(uint8_t sig[64], const uint8_t* msg, size_t msg_len, const uint8_t pub[32],
                                  const uint8_t priv[32], VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* 1 when sig is a valid signature of msg under pub, else 0. S must be below
 * L; pub is decoded with y >= p taken as its residue and x = 0 accepted with
 * either sign bit; points of small order are not refused. Variable time. */
int varl_ed25519_signature_verify(const uint8_t* msg, size_t msg_len, const uint8_t sig[64], const uint8_t pub[32],
                                  VARL_LIBRARY_CONTEXT* libctx, const char* propq);

#ifdef __cplusplus
}
#endif

#endif
