/* Typed options of key contexts: generation and derivation options of DH,
 * X9.42 DH, DSA and EC contexts; TLS1-PRF, HKDF and scrypt derivation
 * options, MAC keys, signature digests and distinguishing identifiers; the
 * names of the built-in elliptic curves.
 *
 * Results follow the control convention: 1 (or a value) success, 0
 * failure, -1 refused for this key type, -2 not supported. */
#ifndef VARNEL_PKEY_CTRL_H
#define VARNEL_PKEY_CTRL_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

struct asn1_object_st;

/* DH and X9.42 DH. */
int EVP_PKEY_CTX_set_dh_gen_generator(EVP_PKEY_CTX* ctx, int gen);
int EVP_PKEY_CTX_choose_dh_gindex(EVP_PKEY_CTX* ctx, int gindex);
int EVP_PKEY_CTX_attach_dh_seed(EVP_PKEY_CTX* ctx, const unsigned char* seed, size_t seedlen);
int EVP_PKEY_CTX_set_dh_gen_pbits(EVP_PKEY_CTX* ctx, int pbits);
int EVP_PKEY_CTX_set_dh_gen_qbits(EVP_PKEY_CTX* ctx, int qbits);
int EVP_PKEY_CTX_set_dh_pad(EVP_PKEY_CTX* ctx, int pad);
int EVP_PKEY_CTX_choose_dh_paramgen_type(EVP_PKEY_CTX* ctx, int typ);
int EVP_PKEY_CTX_choose_dh_rfc5114(EVP_PKEY_CTX* ctx, int gen);
int EVP_PKEY_CTX_choose_dhx_rfc5114(EVP_PKEY_CTX* ctx, int gen);
int EVP_PKEY_CTX_choose_dh_nid(EVP_PKEY_CTX* ctx, int nid);
int EVP_PKEY_CTX_choose_dh_kdf_type(EVP_PKEY_CTX* ctx, int kdf);
int EVP_PKEY_CTX_query_dh_kdf_type(EVP_PKEY_CTX* ctx);
/* Takes over the object. */
int EVP_PKEY_CTX_attach_dh_kdf_oid(EVP_PKEY_CTX* ctx, struct asn1_object_st* oid);
int EVP_PKEY_CTX_query_dh_kdf_oid(EVP_PKEY_CTX* ctx, struct asn1_object_st** oid);
int EVP_PKEY_CTX_choose_dh_kdf_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_query_dh_kdf_md(EVP_PKEY_CTX* ctx, const EVP_MD** md);
int EVP_PKEY_CTX_set_dh_kdf_outlen(EVP_PKEY_CTX* ctx, int len);
int EVP_PKEY_CTX_get_dh_kdf_outlen(EVP_PKEY_CTX* ctx, int* len);
/* Takes over the buffer when it gives 1. */
int EVP_PKEY_CTX_set0_dh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char* ukm, int len);
int EVP_PKEY_CTX_get0_dh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char** ukm);

/* DSA parameter generation. */
int EVP_PKEY_CTX_choose_dsa_gen_md_props(EVP_PKEY_CTX* ctx, const char* md_name, const char* md_properties);
int EVP_PKEY_CTX_choose_dsa_gen_type(EVP_PKEY_CTX* ctx, const char* name);
int EVP_PKEY_CTX_choose_dsa_gen_gindex(EVP_PKEY_CTX* ctx, int gindex);
int EVP_PKEY_CTX_attach_dsa_gen_seed(EVP_PKEY_CTX* ctx, const unsigned char* seed, size_t seedlen);
int EVP_PKEY_CTX_set_dsa_gen_pbits(EVP_PKEY_CTX* ctx, int nbits);
int EVP_PKEY_CTX_set_dsa_gen_qbits(EVP_PKEY_CTX* ctx, int qbits);
int EVP_PKEY_CTX_choose_dsa_gen_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);

/* EC generation and ECDH derivation. */
int EVP_PKEY_CTX_choose_ec_paramgen_curve_nid(EVP_PKEY_CTX* ctx, int nid);
int EVP_PKEY_CTX_choose_ec_param_enc(EVP_PKEY_CTX* ctx, int param_enc);
int EVP_PKEY_CTX_set_ecdh_cofactor_mode(EVP_PKEY_CTX* ctx, int cofactor_mode);
int EVP_PKEY_CTX_get_ecdh_cofactor_mode(EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_choose_ecdh_kdf_type(EVP_PKEY_CTX* ctx, int kdf);
int EVP_PKEY_CTX_query_ecdh_kdf_type(EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_set_ecdh_kdf_digest(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_query_ecdh_kdf_digest(EVP_PKEY_CTX* ctx, const EVP_MD** md);
int EVP_PKEY_CTX_set_ecdh_kdf_outlen(EVP_PKEY_CTX* ctx, int len);
int EVP_PKEY_CTX_get_ecdh_kdf_outlen(EVP_PKEY_CTX* ctx, int* len);
/* Takes over the buffer when it gives 1. */
int EVP_PKEY_CTX_set0_ecdh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char* ukm, int len);
int EVP_PKEY_CTX_get0_ecdh_kdf_ukm(EVP_PKEY_CTX* ctx, unsigned char** ukm);

/* The short name of a built-in curve's NID, or NULL. */
const char* VARL_EC_curve_name_of_nid(int nid);

/* Derivation pseudo keys. */
int EVP_PKEY_CTX_choose_tls1_prf_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_attach_tls1_prf_secret(EVP_PKEY_CTX* ctx, const unsigned char* sec, int seclen);
int EVP_PKEY_CTX_attach_tls1_prf_seed(EVP_PKEY_CTX* ctx, const unsigned char* seed, int seedlen);
int EVP_PKEY_CTX_choose_hkdf_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_attach_hkdf_salt(EVP_PKEY_CTX* ctx, const unsigned char* salt, int saltlen);
int EVP_PKEY_CTX_attach_hkdf_key(EVP_PKEY_CTX* ctx, const unsigned char* key, int keylen);
int EVP_PKEY_CTX_attach_hkdf_info(EVP_PKEY_CTX* ctx, const unsigned char* info, int infolen);
int EVP_PKEY_CTX_set_hkdf_mode(EVP_PKEY_CTX* ctx, int mode);
int EVP_PKEY_CTX_attach_scrypt_pass(EVP_PKEY_CTX* ctx, const unsigned char* pass, int passlen);
int EVP_PKEY_CTX_attach_scrypt_salt(EVP_PKEY_CTX* ctx, const unsigned char* salt, int saltlen);
int EVP_PKEY_CTX_choose_scrypt_N(EVP_PKEY_CTX* ctx, uint64_t n);
int EVP_PKEY_CTX_choose_scrypt_r(EVP_PKEY_CTX* ctx, uint64_t r);
int EVP_PKEY_CTX_choose_scrypt_p(EVP_PKEY_CTX* ctx, uint64_t p);
int EVP_PKEY_CTX_choose_scrypt_maxmem(EVP_PKEY_CTX* ctx, uint64_t maxmem_bytes);

/* MAC keys, signature digests and distinguishing identifiers. */
int EVP_PKEY_CTX_attach_mac_key(EVP_PKEY_CTX* ctx, const unsigned char* key, int keylen);
int EVP_PKEY_CTX_choose_signature_md(EVP_PKEY_CTX* ctx, const EVP_MD* md);
int EVP_PKEY_CTX_get_signature_md(EVP_PKEY_CTX* ctx, const EVP_MD** md);
int EVP_PKEY_CTX_attach_id(EVP_PKEY_CTX* ctx, const void* id, int len);
int EVP_PKEY_CTX_query_id(EVP_PKEY_CTX* ctx, void* id);
int EVP_PKEY_CTX_query_id_len(EVP_PKEY_CTX* ctx, size_t* id_len);

#ifdef __cplusplus
}
#endif

#endif
