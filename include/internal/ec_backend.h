/* EC groups and keys to and from parameter records, duplication by
 * selection, and keys from algorithm identifiers and PKCS#8 records. */
#ifndef TAMZEL_INTERNAL_EC_BACKEND_H
#define TAMZEL_INTERNAL_EC_BACKEND_H

#include "varnel/ec.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

struct X509_algor_st;
struct pkcs8_priv_key_info_st;

/* Name tables: names compare ignoring ASCII case. */
int varl_ec_encoding_name_to_id(const char* name);     /* NULL: 1; unknown: -1 */
int varl_ec_point_format_name_to_id(const char* name); /* NULL: 4; unknown: -1 */
const char* varl_ec_point_format_id_to_name(int id);
const char* varl_ec_check_group_type_id_to_name(int id);
/* A UTF-8 string or pointer record; 1 with the value stored, else 0. */
int varl_ec_encoding_param_to_id(const VARL_PARAM* p, int* id);
int varl_ec_point_format_param_to_id(const VARL_PARAM* p, int* id);
int ec_key_choose_group_check(EC_KEY* key, const char* name);

int varl_ec_choose_ecdh_cofactor_mode(EC_KEY* key, int mode);
/* "pub" and (when private_wanted) "priv" into a key that has a group. */
int varl_ec_key_from_params(EC_KEY* key, const VARL_PARAM* params, int private_wanted);
int varl_ec_group_from_params(EC_KEY* key, const VARL_PARAM* params);
/* "use-cofactor-flag", "include-public", "point-format", "group-check". */
int ec_key_point_format_fromdata(EC_KEY* key, const VARL_PARAM* params);
/* Into the builder (everything) or the array (the records present). The
 * builder refers to numbers taken from ctx and to the generator's octets,
 * left in *genbuf: keep ctx's frame open until the builder's array is made,
 * then free *genbuf. */
int varl_ec_group_todata(const EC_GROUP* group, VARL_PARAM_BLD* bld, VARL_PARAM* params,
                         VARL_LIBRARY_CONTEXT* libctx, const char* propq, BN_CTX* ctx, unsigned char** genbuf);

/* Selection bits: 1 private, 2 public, 4 parameters, 0x80 other settings. */
EC_KEY* varl_ec_key_dup(const EC_KEY* src, int selection);
int varl_ec_key_uses_foreign_method(const EC_KEY* key);
EC_KEY* varl_ec_key_param_from_x509_algor(const struct X509_algor_st* alg, VARL_LIBRARY_CONTEXT* libctx,
                                          const char* propq);
EC_KEY* varl_ec_key_from_pkcs8(const struct pkcs8_priv_key_info_st* p8, VARL_LIBRARY_CONTEXT* libctx,
                               const char* propq);
int varl_x509_algor_names_sm2(const struct X509_algor_st* alg);

/* Applies "point-format", "encoding" and "seed" to a group. */
int varl_ec_group_set_params(EC_GROUP* group, const VARL_PARAM* params);

#ifdef __cplusplus
}
#endif

#endif
