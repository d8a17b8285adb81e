/* Keys to and from DER and the signing of encoded values: what the ASN.1
 * codec's signing, verifying and key entry points call in the public-key
 * front end (key-operation contexts, the decoder and encoder chains). */
#ifndef TAMZEL_INTERNAL_PKEY_DER_H
#define TAMZEL_INTERNAL_PKEY_DER_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"
#include "varnel/asn1.h"
#include "varnel/params.h"
#include "varnel/pkey_asn1.h"
#include "internal/evp_pkey.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;


/* Key-operation context: its key and its operation (16 sign, 32 verify,
 * 64 verify-recover, 128 and 256 sign and verify with a digest context). */
EVP_PKEY* EVP_PKEY_CTX_key_of(const EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_operation_of(const EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_query_params(EVP_PKEY_CTX* ctx, VARL_PARAM* params);
int EVP_PKEY_has_type_name(const EVP_PKEY* pkey, const char* name);
int EVP_DigestSignOneShot(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs,
                          size_t tbslen);
int EVP_DigestVerifyOneShot(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                            size_t tbslen);
int varl_rsa_pss_to_ctx(EVP_MD_CTX* ctx, EVP_PKEY_CTX* pctx, const X509_ALGOR* sigalg, EVP_PKEY* pkey);

/* The key object itself (EVP_PKEY_new, EVP_PKEY_release,
 * EVP_PKEY_assign_type, EVP_PKEY_attach_key, ...) is in internal/evp_pkey.h. */

/* Domain parameters to and from DER (legacy keys through their method). */
EVP_PKEY* d2i_KeyParams(int type, EVP_PKEY** a, const unsigned char** pp, long length);
int i2d_KeyParams(const EVP_PKEY* a, unsigned char** pp);
struct bio_st;
EVP_PKEY* d2i_KeyParams_from_bio(int type, EVP_PKEY** a, struct bio_st* in);
int i2d_KeyParams_to_bio(struct bio_st* bp, const EVP_PKEY* pkey);

/* Private and public keys to and from DER. */
EVP_PKEY* d2i_PrivateKey_typed_ex(int type, EVP_PKEY** a, const unsigned char** pp, long length,
                                  VARL_LIBRARY_CONTEXT* libctx, const char* propq);
EVP_PKEY* d2i_PrivateKey_typed(int type, EVP_PKEY** a, const unsigned char** pp, long length);
EVP_PKEY* d2i_AutoPrivateKey_detect_ex(EVP_PKEY** a, const unsigned char** pp, long length,
                                       VARL_LIBRARY_CONTEXT* libctx, const char* propq);
EVP_PKEY* d2i_AutoPrivateKey_detect(EVP_PKEY** a, const unsigned char** pp, long length);
EVP_PKEY* d2i_PublicKey(int type, EVP_PKEY** a, const unsigned char** pp, long length);
int i2d_PrivateKey(const EVP_PKEY* a, unsigned char** pp);
int i2d_PublicKey(const EVP_PKEY* a, unsigned char** pp);

/* Old-style signing and verifying of a digest context's digest with a key,
 * and the key's maximum signature size. */
int EVP_SignFinish(EVP_MD_CTX* ctx, unsigned char* sig, unsigned int* siglen, EVP_PKEY* pkey);
int EVP_VerifyFinish(EVP_MD_CTX* ctx, const unsigned char* sig, unsigned int siglen, EVP_PKEY* pkey);
int EVP_PKEY_query_size(const EVP_PKEY* pkey);

/* Signing and verifying the encoding by an old-style encode function. */
int ASN1_sign(ASN1_encode_fn* i2d, X509_ALGOR* algor1, X509_ALGOR* algor2, ASN1_BIT_STRING* signature,
              const void* data, EVP_PKEY* pkey, const EVP_MD* type);
int ASN1_verify(ASN1_encode_fn* i2d, const X509_ALGOR* a, const ASN1_BIT_STRING* signature, const void* data,
                EVP_PKEY* pkey);


/* PKCS#8 private-key info to and from a key, through the key type's method. */
struct pkcs8_priv_key_info_st;
EVP_PKEY* evp_pkcs82pkey_legacy(const struct pkcs8_priv_key_info_st* p8, VARL_LIBRARY_CONTEXT* libctx,
                                const char* propq);
struct pkcs8_priv_key_info_st* EVP_PKEY2PKCS8(const EVP_PKEY* pkey);

/* Decoder and encoder chains for keys. */
typedef struct varl_decoder_ctx_st VARL_DECODER_CTX;
typedef struct varl_encoder_ctx_st VARL_ENCODER_CTX;
VARL_DECODER_CTX* VARL_DECODER_CTX_new_for_pkey(EVP_PKEY** pkey, const char* input_type, const char* input_struct,
                                                const char* keytype, int selection, VARL_LIBRARY_CONTEXT* libctx,
                                                const char* propquery);
int VARL_DECODER_from_data(VARL_DECODER_CTX* ctx, const unsigned char** pdata, size_t* pdata_len);
void VARL_DECODER_CTX_destroy(VARL_DECODER_CTX* ctx);
VARL_ENCODER_CTX* VARL_ENCODER_CTX_new_for_pkey(const EVP_PKEY* pkey, int selection, const char* output_type,
                                                const char* output_struct, const char* propquery);
int VARL_ENCODER_to_data(VARL_ENCODER_CTX* ctx, unsigned char** pdata, size_t* pdata_len);
void VARL_ENCODER_CTX_destroy(VARL_ENCODER_CTX* ctx);

/* The legacy public-key forms of RSA and EC keys (DSA: varnel/dsa.h). */
typedef struct rsa_st RSA;
typedef struct dsa_st DSA;
typedef struct ec_key_st EC_KEY;
EC_KEY* o2i_ECPublicKey(EC_KEY** a, const unsigned char** in, long len);
int i2o_ECPublicKey(const EC_KEY* a, unsigned char** out);

/* Signing and verifying with a key: a digest context with a key-operation
 * context is made for the call (the distinguishing id is for that context). */
int ASN1_item_sign_ex(const struct ASN1_ITEM_st* it, X509_ALGOR* algor1, X509_ALGOR* algor2,
                      ASN1_BIT_STRING* signature, const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey,
                      const EVP_MD* md, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int ASN1_item_sign_default(const struct ASN1_ITEM_st* it, X509_ALGOR* algor1, X509_ALGOR* algor2,
                           ASN1_BIT_STRING* signature, const void* data, EVP_PKEY* pkey, const EVP_MD* md);
int ASN1_item_verify_pkey_ex(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg, const ASN1_BIT_STRING* signature,
                             const void* data, const ASN1_OCTET_STRING* id, EVP_PKEY* pkey,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int ASN1_item_verify_default(const struct ASN1_ITEM_st* it, const X509_ALGOR* alg,
                             const ASN1_BIT_STRING* signature, const void* data, EVP_PKEY* pkey);

#ifdef __cplusplus
}
#endif

#endif
