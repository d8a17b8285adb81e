/* DH internals shared with the key managers, the exchange and DSA. */
#ifndef TAMZEL_INTERNAL_DH_H
#define TAMZEL_INTERNAL_DH_H

#include "internal/ffc.h"
#include "varnel/dh.h"

#ifdef __cplusplus
extern "C" {
#endif

DH* dh_new_intern(struct engine_st* engine, VARL_LIBRARY_CONTEXT* libctx);
DH* varl_dh_create_in_context(VARL_LIBRARY_CONTEXT* libctx);
void varl_dh_bind_context(DH* dh, VARL_LIBRARY_CONTEXT* libctx);
const DH_meth* DH_peek_method(const DH* dh);
ffc_params* varl_dh_peek_ffc_params(DH* dh);
int varl_dh_peek_group_id(const DH* dh);
int varl_dh_make_public_value(BN_CTX* ctx, const DH* dh, const BIGNUM* priv_key, BIGNUM* pub_key);  // CT: sizes
int varl_dh_generate_key(DH* dh);
int varl_dh_compute_key(unsigned char* key, const BIGNUM* pub_key, DH* dh);  // CT: sizes
int varl_dh_buf2key(DH* dh, const unsigned char* buf, size_t len);
size_t varl_dh_key2buf(const DH* dh, unsigned char** pbuf, size_t size, int alloc);
int varl_dh_params_import(DH* dh, const VARL_PARAM* params);
int varl_dh_key_import(DH* dh, const VARL_PARAM* params, int include_private);
int varl_dh_params_export(const DH* dh, VARL_PARAM_BLD* bld, VARL_PARAM* params);
int varl_dh_key_export(const DH* dh, VARL_PARAM_BLD* bld, VARL_PARAM* params, int include_private);
int varl_dh_uses_foreign_method(const DH* dh);
DH* varl_dh_duplicate(const DH* dh, int selection);

DH* varl_dh_new_by_nid_ex(VARL_LIBRARY_CONTEXT* libctx, int id);
void varl_dh_recognise_named_group(DH* dh);
int varl_dh_has_safe_prime_group(const DH* dh);
/* 1 when a peer's value lies in (1, p - 1) and in the subgroup of order q
 * (a Legendre symbol for the safe-prime groups); the reason is raised. */
int varl_dh_check_peer_value(const DH* dh, const BIGNUM* peer);
int varl_dh_ffdhe_id_for_bits(int bits);
int varl_dh_check_public_key_range(const DH* dh, const BIGNUM* pub_key, int* ret);
int varl_dh_check_private_key(const DH* dh, const BIGNUM* priv_key, int* ret);
int varl_dh_check_key_pair(const DH* dh);
int varl_dh_make_ffc_parameters(DH* dh, int type, int pbits, int qbits, BN_GENCB* cb);
const char* varl_dh_paramgen_type_to_name(int id);
int varl_dh_paramgen_type_from_name(const char* name, int type_bits);
int varl_dh_derive_x942_asn1(unsigned char* out, size_t outlen, const unsigned char* Z, size_t Zlen,
                             const char* cek_alg, const unsigned char* ukm, size_t ukmlen, const struct evp_md_st* md,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq);

/* The X9.42 ValidationParms item, and the X9.42 intermediate record
 * {p, q, g, j, validation} encoded or decoded on its own. */
const struct ASN1_ITEM_st* dh_validation_params_item(void);
void* dh_x942_intermediate_decode_der(void** val, const unsigned char** in, long length);
int dh_x942_intermediate_encode_der(const void* val, unsigned char** out);

/* The engine's view of the default method. */
const DH_meth* DH_current_default_meth(void);

#ifdef __cplusplus
}
#endif

#endif
