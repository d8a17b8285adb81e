/* What the PEM key readers and writers call elsewhere: PKCS#8 encryption,
 * CRLs from DER, and the pass phrase, cipher and BIO entries of the decoder
 * and encoder chains. */
#ifndef TAMZEL_INTERNAL_PEM_KEYS_H
#define TAMZEL_INTERNAL_PEM_KEYS_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decrypts an encrypted PKCS#8 key with a pass phrase; NULL on failure. */
PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_ex(const X509_SIG* p8, const char* pass, int passlen,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* Encrypts with the PBE NID, or (NID -1) PBES2 with the cipher; salt NULL
 * and iteration 0 take the defaults. */
X509_SIG* PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen,
                           unsigned char* salt, int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8,
                           VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* CRLs from DER; NULL on failure. */
struct X509_crl_st;
struct X509_crl_st* X509_CRL_from_der(struct X509_crl_st** a, const unsigned char** in, long len);

/* What the key readers and writers use of the decoder and encoder chains
 * beyond include/internal/pkey_der.h: the pass phrase and cipher of a
 * chain, its number of members, and BIO input and output. */
struct bio_st;
typedef struct varl_decoder_ctx_st VARL_DECODER_CTX;
typedef struct varl_encoder_ctx_st VARL_ENCODER_CTX;
int VARL_DECODER_CTX_set_pem_password_cb(VARL_DECODER_CTX* ctx, int (*cb)(char*, int, int, void*), void* data);
int VARL_DECODER_from_bio(VARL_DECODER_CTX* ctx, struct bio_st* in);
int VARL_ENCODER_CTX_get_num_encoders(VARL_ENCODER_CTX* ctx);
int VARL_ENCODER_CTX_set_cipher(VARL_ENCODER_CTX* ctx, const char* cipher_name, const char* propquery);
int VARL_ENCODER_CTX_set_passphrase(VARL_ENCODER_CTX* ctx, const unsigned char* kstr, size_t klen);
int VARL_ENCODER_CTX_set_pem_password_cb(VARL_ENCODER_CTX* ctx, int (*cb)(char*, int, int, void*), void* data);
int VARL_ENCODER_to_bio(VARL_ENCODER_CTX* ctx, struct bio_st* out);

#ifdef __cplusplus
}
#endif

#endif
