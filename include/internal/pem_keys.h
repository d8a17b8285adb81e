/* What the PEM key readers and writers call elsewhere: CRLs from DER, and
 * the pass phrase, cipher and BIO entries of the decoder and encoder
 * chains. */
#ifndef TAMZEL_INTERNAL_PEM_KEYS_H
#define TAMZEL_INTERNAL_PEM_KEYS_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

#ifdef __cplusplus
extern "C" {
#endif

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
