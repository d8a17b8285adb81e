/* Options of RSA and RSA-PSS key contexts, the same on provider and legacy
 * contexts. Results follow the control convention: 1 (or a value)
 * success, 0 failure, -1 not an RSA context, -2 not supported. */
#ifndef VARNEL_RSA_CTRL_H
#define VARNEL_RSA_CTRL_H

#include <stddef.h>

#include "varnel/bn.h"
#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

int RSA_pkey_ctx_control(EVP_PKEY_CTX* ctx, int optype, int cmd, int p1, void* p2);
int EVP_PKEY_CTX_choose_rsa_padding(EVP_PKEY_CTX* ctx, int mode);
int EVP_PKEY_CTX_query_rsa_padding(EVP_PKEY_CTX* ctx, int* mode);
int EVP_PKEY_CTX_choose_rsa_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_query_rsa_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD** md);
int EVP_PKEY_CTX_choose_rsa_pss_saltlen(EVP_PKEY_CTX* ctx, int len);
int EVP_PKEY_CTX_query_rsa_pss_saltlen(EVP_PKEY_CTX* ctx, int* len);
/* Takes the number over. */
int EVP_PKEY_CTX_hand_rsa_keygen_pubexp(EVP_PKEY_CTX* ctx, BIGNUM* e);
/* The caller keeps its number. */
int EVP_PKEY_CTX_copy_rsa_keygen_pubexp(EVP_PKEY_CTX* ctx, const BIGNUM* e);
int EVP_PKEY_CTX_choose_rsa_pss_keygen_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_choose_rsa_oaep_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_query_rsa_oaep_md(EVP_PKEY_CTX* ctx, const EVP_MD** md);
int EVP_PKEY_CTX_choose_rsa_pss_keygen_md_name(EVP_PKEY_CTX* ctx, const char* name, const char* props);
int EVP_PKEY_CTX_choose_rsa_pss_keygen_mgf1_md_name(EVP_PKEY_CTX* ctx, const char* name);
int EVP_PKEY_CTX_choose_rsa_oaep_md_name(EVP_PKEY_CTX* ctx, const char* name, const char* props);
int EVP_PKEY_CTX_query_rsa_oaep_md_name(EVP_PKEY_CTX* ctx, char* name, size_t size);
int EVP_PKEY_CTX_choose_rsa_mgf1_md_name(EVP_PKEY_CTX* ctx, const char* name, const char* props);
int EVP_PKEY_CTX_query_rsa_mgf1_md_name(EVP_PKEY_CTX* ctx, char* name, size_t size);
/* Takes the label over when it gives 1. */
int EVP_PKEY_CTX_set0_rsa_oaep_label(EVP_PKEY_CTX* ctx, void* label, int len);
int EVP_PKEY_CTX_get0_rsa_oaep_label(EVP_PKEY_CTX* ctx, unsigned char** label);
int EVP_PKEY_CTX_set_rsa_pss_keygen_saltlen(EVP_PKEY_CTX* ctx, int len);
int EVP_PKEY_CTX_set_rsa_keygen_bits(EVP_PKEY_CTX* ctx, int bits);
int EVP_PKEY_CTX_set_rsa_keygen_primes(EVP_PKEY_CTX* ctx, int primes);

#ifdef __cplusplus
}
#endif

#endif
