/* SM2 public-key encryption, the Z value and signatures (GB/T 32918) on an
 * EC_KEY of an SM2 curve. Errors go to library 53 (ERR_LIB_SM2), whose
 * reasons print as numbers. */
#ifndef TAMZEL_INTERNAL_SM2_H
#define TAMZEL_INTERNAL_SM2_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/ec.h"
#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SM2_R_ASN1_ERROR 100
#define SM2_R_BAD_SIGNATURE 101
#define SM2_R_INVALID_DIGEST 102
#define SM2_R_INVALID_ENCODING 104
#define SM2_R_BUFFER_TOO_SMALL 107
#define SM2_R_ID_TOO_LARGE 111
#define SM2_R_INVALID_PRIVATE_KEY 113

/* The longest identifier: its bit length must fit ENTL's 16 bits. */
#define SM2_MAX_ID_LENGTH 8190

/* An upper bound of the DER length of a ciphertext of msg_len bytes. */
int varl_sm2_encrypted_size(const EC_KEY* key, const EVP_MD* digest, size_t msg_len, size_t* ct_size);
/* The message length a DER ciphertext holds. */
int varl_sm2_plaintext_size(const unsigned char* ct, size_t ct_len, size_t* pt_size);
/* *out_len: room on entry, the DER length on success. */
int varl_sm2_encrypt(const EC_KEY* key, const EVP_MD* digest, const unsigned char* msg, size_t msg_len,
                     unsigned char* out, size_t* out_len);
/* *out_len: room on entry, the message length on success. The output is
 * cleared on every failure. CT: the C3 check and the mask do not branch
 * on secrets; which check failed is not told apart. */
int varl_sm2_decrypt(const EC_KEY* key, const EVP_MD* digest, const unsigned char* ct, size_t ct_len,
                     unsigned char* out, size_t* out_len);
/* out: digest-size bytes. id may be NULL when id_len is 0. */
int varl_sm2_compute_z_digest(uint8_t* out, const EVP_MD* digest, const uint8_t* id, size_t id_len,
                              const EC_KEY* key);
/* 1, or -1 on failure. */
int varl_sm2_internal_sign(const unsigned char* dgst, int dgst_len, unsigned char* sig, unsigned int* sig_len,
                           EC_KEY* key);
/* 1 valid, 0 invalid, -1 error. */
int varl_sm2_internal_verify(const unsigned char* dgst, int dgst_len, const unsigned char* sig, int sig_len,
                             EC_KEY* key);
ECDSA_SIG* varl_sm2_message_sign(const EC_KEY* key, const EVP_MD* digest, const uint8_t* id, size_t id_len,
                                 const uint8_t* msg, size_t msg_len);
int varl_sm2_message_verify(const EC_KEY* key, const EVP_MD* digest, const ECDSA_SIG* sig, const uint8_t* id,
                            size_t id_len, const uint8_t* msg, size_t msg_len);
/* 1 when 1 <= d <= n - 2. */
int varl_sm2_key_private_check(const EC_KEY* key);

/* Tests only: a mask source that replaces the X9.63 KDF of encryption and
 * decryption in this opener (NULL restores it); 1 when it filled out. */
typedef int (*varl_sm2_mask_fn)(unsigned char* out, size_t len, const unsigned char* z, size_t zlen);
void varl_sm2_test_only_install_mask(varl_sm2_mask_fn fn);

#ifdef __cplusplus
}

namespace tamzel::sm2 {

/* The mask over x2 || y2: the X9.63 KDF with the digest, or a test's source. */
int mask(unsigned char* out, size_t len, const unsigned char* z, size_t zlen, const EVP_MD* digest,
         VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* Decryption after the point product: mask = KDF(x2 || y2), message =
 * C2 XOR mask, then the C3 check; out receives c2_len bytes. 1 when C3
 * matches and the mask is not all zero. CT: x2y2, the mask and the message
 * are secret; only the verdict is public. */
int finish_decrypt(const EVP_MD* digest, const uint8_t* x2y2, size_t field_len, const uint8_t* c2, size_t c2_len,
                   const uint8_t* c3, uint8_t* out, VARL_LIBRARY_CONTEXT* libctx, const char* propq);

}  // namespace tamzel::sm2
#endif

#endif
