/* EC groups and keys to and from parameter records, duplication by
 * selection, and keys from algorithm identifiers and PKCS#8 records. */
#ifndef TAMZEL_INTERNAL_EC_BACKEND_H
#define TAMZEL_INTERNAL_EC_BACKEND_H

#include "internal/mem.h"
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
/* The same for a key's group, made the key's own first when one of them
 * is given. */
int varl_ec_key_group_set_params(EC_GROUP** slot, const VARL_PARAM* params);

/* The group (selection bit 4), the public point in compressed form as
 * "pub" (bit 2, when the key has one) and the scalar as "priv" padded to
 * the order's length (bit 1, when it has one) into the builder; the point
 * octets are left in *pubbuf. The same lifetime rules as above. */
int varl_ec_key_parts_todata(const EC_KEY* key, VARL_PARAM_BLD* bld, BN_CTX* ctx, int selection,
                             unsigned char** genbuf, unsigned char** pubbuf);

#ifdef __cplusplus
}

namespace tamzel::ec {

// Fills a builder through fill (builder, pool, generator and point buffers)
// and hands the array made of it to deliver; frees everything either way.
// The result is deliver's, or 0 when a step before it failed.
template <typename Fill, typename Deliver>
int export_through_builder(VARL_LIBRARY_CONTEXT* libctx, Fill fill, Deliver deliver) {
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    BN_CTX* ctx = BN_CTX_new_ex(libctx);
    unsigned char* gen = nullptr;
    unsigned char* pub = nullptr;
    VARL_PARAM* params = nullptr;
    int ret = 0;
    if (bld != nullptr && ctx != nullptr) {
        BN_CTX_start(ctx);
        if (fill(bld, ctx, &gen, &pub) && (params = VARL_PARAM_BLD_to_param(bld)) != nullptr)
            ret = deliver(static_cast<const VARL_PARAM*>(params));
        BN_CTX_close_frame(ctx);
    }
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    BN_CTX_destroy(ctx);
    VARL_free(pub);
    VARL_free(gen);
    return ret;
}

}  // namespace tamzel::ec
#endif

#endif
