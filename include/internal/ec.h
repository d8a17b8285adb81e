/* Elliptic-curve internals shared by the curve code and its later users
 * (keys, ECDSA, ECDH, encodings): the group, point and method records, the
 * prime-field routines the three prime methods share, and the
 * multiplication and precomputation services. */
#ifndef TAMZEL_INTERNAL_EC_H
#define TAMZEL_INTERNAL_EC_H

#include "internal/bn.h"
#include "varnel/crypto.h"
#include "varnel/ec.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ec_pre_comp_st EC_PRE_COMP;

/* Read-only, never freed; a group and its points point to the same one.
 * The slots are in their fixed order; an empty slot is NULL. */
struct ec_arith_method_st {
    int32_t method_flags;
    int32_t field_kind;
    int (*init_group)(EC_GROUP* group);
    void (*finish_group)(EC_GROUP* group);
    void (*wipe_group)(EC_GROUP* group);
    int (*copy_group)(EC_GROUP* dest, const EC_GROUP* src);
    int (*set_curve_params)(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
    int (*get_curve_params)(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx);
    int (*field_degree)(const EC_GROUP* group);
    int (*order_bit_count)(const EC_GROUP* group);
    int (*discriminant_ok)(const EC_GROUP* group, BN_CTX* ctx);
    int (*init_point)(EC_POINT* point);
    void (*finish_point)(EC_POINT* point);
    void (*wipe_point)(EC_POINT* point);
    int (*copy_point)(EC_POINT* dest, const EC_POINT* src);
    int (*make_infinity)(const EC_GROUP* group, EC_POINT* point);
    int (*set_affine_xy)(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, const BIGNUM* y, BN_CTX* ctx);
    int (*get_affine_xy)(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x, BIGNUM* y, BN_CTX* ctx);
    int (*set_compressed_x)(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x, int y_bit, BN_CTX* ctx);
    size_t (*point_to_octets)(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf,
                              size_t len, BN_CTX* ctx);
    int (*octets_to_point)(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                           BN_CTX* ctx);
    int (*add_points)(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx);
    int (*double_point)(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, BN_CTX* ctx);
    int (*negate_point)(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
    int (*is_infinity)(const EC_GROUP* group, const EC_POINT* point);
    int (*on_curve)(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx);
    int (*compare_points)(const EC_GROUP* group, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx);
    int (*to_affine)(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
    int (*batch_to_affine)(const EC_GROUP* group, size_t num, EC_POINT* points[], BN_CTX* ctx);
    int (*scalar_mul)(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num,
                      const EC_POINT* points[], const BIGNUM* scalars[], BN_CTX* ctx);
    int (*prepare_multiples)(EC_GROUP* group, BN_CTX* ctx);
    int (*has_prepared_multiples)(const EC_GROUP* group);
    int (*fe_mul)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
    int (*fe_sqr)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
    int (*fe_div)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
    int (*fe_inv)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
    int (*fe_encode)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
    int (*fe_decode)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
    int (*fe_one)(const EC_GROUP* group, BIGNUM* r, BN_CTX* ctx);
    /* Key, ECDH and ECDSA slots; filled by the key and signature code. */
    size_t (*private_to_octets)(const EC_KEY* key, unsigned char* buf, size_t len);
    int (*octets_to_private)(EC_KEY* key, const unsigned char* buf, size_t len);
    int (*set_private_scalar)(EC_KEY* key, const BIGNUM* priv);
    int (*generate_key)(EC_KEY* key);
    int (*check_key)(const EC_KEY* key);
    int (*derive_public)(EC_KEY* key);
    int (*copy_key)(EC_KEY* dest, const EC_KEY* src);
    void (*finish_key)(EC_KEY* key);
    int (*ecdh_derive)(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key);
    int (*ecdsa_prepare)(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r);
    ECDSA_SIG* (*ecdsa_sign)(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r,
                             EC_KEY* key);
    int (*ecdsa_verify)(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key);
    int (*order_inverse)(const EC_GROUP* group, BIGNUM* r, const BIGNUM* x, BN_CTX* ctx);
    int (*blind_point)(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
    int (*ladder_start)(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
    int (*ladder_round)(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
    int (*ladder_finish)(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
};

/* The key record; fields in their fixed order. */
struct ec_key_st {
    const EC_KEY_ops* key_method;
    struct engine_st* key_engine;
    int32_t format_version;
    EC_GROUP* key_group;
    EC_POINT* public_point;
    BIGNUM* private_scalar;
    uint32_t encoding_flags;
    int32_t point_form;
    int reference_count;
    uint32_t key_flags;
    CRYPTO_EX_RECORD extra_data;
    CRYPTO_SHARED_LOCK* key_lock;
    VARL_LIBRARY_CONTEXT* library_context;
    char* property_query;
    uint32_t change_count;
};

/* Key methods: 15 words in their fixed order; an empty slot is NULL. */
struct ec_key_ops_st {
    const char* ops_name;
    int32_t ops_flags;
    int (*on_init)(EC_KEY* key);
    void (*on_finish)(EC_KEY* key);
    int (*on_copy)(EC_KEY* dest, const EC_KEY* src);
    int (*on_set_group)(EC_KEY* key, const EC_GROUP* group);
    int (*on_set_private)(EC_KEY* key, const BIGNUM* priv);
    int (*on_set_public)(EC_KEY* key, const EC_POINT* pub);
    int (*generate)(EC_KEY* key);
    int (*derive_secret)(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key);
    int (*sign_digest)(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                       const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key);
    int (*prepare_signing)(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r);
    ECDSA_SIG* (*sign_digest_to_sig)(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r,
                                     EC_KEY* key);
    int (*verify_digest)(int type, const unsigned char* dgst, int dlen, const unsigned char* sig, int siglen,
                         EC_KEY* key);
    int (*verify_sig_record)(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key);
};

struct ECDSA_SIG_st {
    BIGNUM* r;
    BIGNUM* s;
};

/* Key services. */
EC_KEY* varl_ec_key_new_method_int(VARL_LIBRARY_CONTEXT* libctx, const char* propq, struct engine_st* engine);
VARL_LIBRARY_CONTEXT* varl_ec_key_peek_libctx(const EC_KEY* key);
const char* varl_ec_key_peek_propq(const EC_KEY* key);
void varl_ec_key_put_libctx(EC_KEY* key, VARL_LIBRARY_CONTEXT* libctx);
int varl_ec_key_explicit_params_flag(const EC_KEY* key);
int varl_ec_key_run_group_keygen(EC_KEY* key);
int varl_ec_key_draw_key_pair(EC_KEY* key);
int varl_ec_key_derive_public_point(EC_KEY* key);
int varl_ec_key_public_check_quick(const EC_KEY* key, BN_CTX* ctx);
int varl_ec_key_public_check(const EC_KEY* key, BN_CTX* ctx);
int varl_ec_key_private_check(const EC_KEY* key);
int varl_ec_key_pairwise_check(const EC_KEY* key, BN_CTX* ctx);
int varl_ec_key_simple_check_key(const EC_KEY* key);
size_t varl_ec_key_simple_priv2oct(const EC_KEY* key, unsigned char* buf, size_t len);
int varl_ec_key_simple_oct2priv(EC_KEY* key, const unsigned char* buf, size_t len);

/* ECDSA and ECDH behind the key methods. */
int varl_ecdh_compute_key(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key);
int varl_ecdh_simple_compute_key(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key);
int varl_ecdsa_sign_der(int type, const unsigned char* dgst, int dlen, unsigned char* sig, unsigned int* siglen,
                        const BIGNUM* kinv, const BIGNUM* r, EC_KEY* key);
int varl_ecdsa_sign_setup(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r);
ECDSA_SIG* varl_ecdsa_sign_sig(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r,
                               EC_KEY* key);
int varl_ecdsa_verify_der(int type, const unsigned char* dgst, int dlen, const unsigned char* sig, int siglen,
                          EC_KEY* key);
int varl_ecdsa_verify_sig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key);
int varl_ecdsa_simple_prepare(EC_KEY* key, BN_CTX* ctx, BIGNUM** kinv, BIGNUM** r);
ECDSA_SIG* varl_ecdsa_simple_sign_sig(const unsigned char* dgst, int dlen, const BIGNUM* kinv, const BIGNUM* r,
                                      EC_KEY* key);
int varl_ecdsa_simple_verify_sig(const unsigned char* dgst, int dlen, const ECDSA_SIG* sig, EC_KEY* key);
/* X9.63 key derivation through the "X963KDF" method. */
int varl_ecdh_derive_x963_kdf(unsigned char* out, size_t outlen, const unsigned char* z, size_t zlen,
                              const unsigned char* sinfo, size_t sinfolen, const struct evp_md_st* md,
                              VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int varl_ecdh_x963_kdf_no_ctx(unsigned char* out, size_t outlen, const unsigned char* z, size_t zlen,
                              const unsigned char* sinfo, size_t sinfolen, const struct evp_md_st* md);

/* Kinds of precomputation a group holds. */
#define EC_PRECOMP_NONE 0
#define EC_PRECOMP_WNAF 5

typedef int (*ec_reduce_fn)(BIGNUM* r, const BIGNUM* a, const BIGNUM* field, BN_CTX* ctx);

/* A copy of a named curve's prototype (the default context's, kept for the
 * library's life and never changed) that points at the prototype's field
 * (modulus, coefficients, field Montgomery context and one), generator,
 * order, cofactor, order Montgomery context and seed. */
EC_GROUP* varl_ec_group_lent_copy(const EC_GROUP* proto);

struct ec_group_st {
    const EC_ARITH_METHOD* method;
    EC_POINT* base_point;
    BIGNUM* group_order;
    BIGNUM* group_cofactor; /* 0: unknown */
    int32_t curve_nid;
    int32_t encoding_kind;
    int32_t from_explicit;
    int32_t point_form;
    unsigned char* seed_bytes;
    size_t seed_length;
    BIGNUM* field_modulus;
    int32_t poly_exponents[6];
    BIGNUM* coeff_a; /* in the method's internal form */
    BIGNUM* coeff_b;
    int32_t a_equals_minus_three;
    BN_MONT_CTX* field_mont_ctx;
    BIGNUM* field_mont_one;
    ec_reduce_fn reduce_fn;
    BN_MONT_CTX* order_mont_ctx;
    int32_t precomp_kind;
    EC_PRE_COMP* precomp;
    VARL_LIBRARY_CONTEXT* library_context;
    char* property_query;
    /* Which fixed-width NIST form serves the group's products: 0 none, else
     * 1 + the form's curve; set with the generator, kept by copies. */
    int32_t fixed_form;
    /* A named curve's prototype (the default context's, made once and never
     * changed) whose field modulus, coefficients, field Montgomery context
     * and one, generator, order, cofactor, order Montgomery context and seed
     * the group points at instead of holding copies; it takes copies of its
     * own before one of them changes. NULL: they are its own. */
    const struct ec_group_st* lender;
};

struct ec_point_st {
    const EC_ARITH_METHOD* method;
    int32_t curve_nid;
    BIGNUM* coord_x; /* Jacobian X, Y, Z in the method's internal form */
    BIGNUM* coord_y;
    BIGNUM* coord_z; /* 0: the point at infinity */
    int32_t z_equals_one;
};

/* Generator multiples (2j+1) 2^(8b) G, block b after block b - 1. */
struct ec_pre_comp_st {
    const EC_GROUP* group;
    size_t block_size;
    size_t num_blocks;
    size_t window;
    EC_POINT** points; /* num points, then NULL */
    size_t num;
    int references;
    CRYPTO_SHARED_LOCK* lock;
};

/* Services of the group layer. */
int varl_ec_group_order_inverse(const EC_GROUP* group, BIGNUM* r, const BIGNUM* x, BN_CTX* ctx);
int varl_ec_point_blind(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
void varl_ec_group_drop_precomp(EC_GROUP* group);
int varl_ec_group_order_bit_count(const EC_GROUP* group);
/* Whether the point may be used with the group (same method, curve NIDs
 * equal or either 0). */
int varl_ec_point_is_compat(const EC_POINT* point, const EC_GROUP* group);

/* Scalar multiplication and the generator table. */
EC_PRE_COMP* ec_pre_comp_retain(EC_PRE_COMP* pre);
void ec_pre_comp_release(EC_PRE_COMP* pre);
int varl_ec_wNAF_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, size_t num,
                     const EC_POINT* points[], const BIGNUM* scalars[], BN_CTX* ctx);
/* CT: only the scalar's limb count and sign leak, through the method's
 * ladder slots (the simple arithmetic itself is not constant time). */
int varl_ec_scalar_mul_ladder(const EC_GROUP* group, EC_POINT* r, const BIGNUM* scalar, const EC_POINT* point,
                              BN_CTX* ctx);
int varl_ec_wNAF_precompute_mult(EC_GROUP* group, BN_CTX* ctx);
int ec_wNAF_precomputation_present(const EC_GROUP* group);

/* The simple prime-field routines; the Montgomery and NIST methods use
 * them for everything but set-up and field arithmetic. */
int varl_ec_GFp_simple_group_init(EC_GROUP* group);
void varl_ec_GFp_simple_group_finish(EC_GROUP* group);
void varl_ec_GFp_simple_group_clear_finish(EC_GROUP* group);
int varl_ec_GFp_simple_group_copy(EC_GROUP* dest, const EC_GROUP* src);
int varl_ec_GFp_simple_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                       BN_CTX* ctx);
int varl_ec_GFp_simple_group_get_curve(const EC_GROUP* group, BIGNUM* p, BIGNUM* a, BIGNUM* b, BN_CTX* ctx);
int varl_ec_GFp_simple_group_get_degree(const EC_GROUP* group);
int varl_ec_GFp_simple_group_check_discriminant(const EC_GROUP* group, BN_CTX* ctx);
int varl_ec_GFp_simple_point_init(EC_POINT* point);
void varl_ec_GFp_simple_point_finish(EC_POINT* point);
void varl_ec_GFp_simple_point_clear_finish(EC_POINT* point);
int varl_ec_GFp_simple_point_copy(EC_POINT* dest, const EC_POINT* src);
int varl_ec_GFp_simple_point_set_to_infinity(const EC_GROUP* group, EC_POINT* point);
int varl_ec_GFp_simple_set_Jprojective_coordinates_GFp(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                                       const BIGNUM* y, const BIGNUM* z, BN_CTX* ctx);
int varl_ec_GFp_simple_get_Jprojective_coordinates_GFp(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x,
                                                       BIGNUM* y, BIGNUM* z, BN_CTX* ctx);
int varl_ec_GFp_simple_point_set_affine_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x,
                                                    const BIGNUM* y, BN_CTX* ctx);
int varl_ec_GFp_simple_point_get_affine_coordinates(const EC_GROUP* group, const EC_POINT* point, BIGNUM* x,
                                                    BIGNUM* y, BN_CTX* ctx);
int varl_ec_GFp_simple_add(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx);
int varl_ec_GFp_simple_dbl(const EC_GROUP* group, EC_POINT* r, const EC_POINT* a, BN_CTX* ctx);
int varl_ec_GFp_simple_invert(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
int varl_ec_GFp_simple_is_at_infinity(const EC_GROUP* group, const EC_POINT* point);
int varl_ec_GFp_simple_is_on_curve(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx);
int varl_ec_GFp_simple_cmp(const EC_GROUP* group, const EC_POINT* a, const EC_POINT* b, BN_CTX* ctx);
int varl_ec_GFp_simple_make_affine(const EC_GROUP* group, EC_POINT* point, BN_CTX* ctx);
int varl_ec_GFp_simple_points_make_affine(const EC_GROUP* group, size_t num, EC_POINT* points[], BN_CTX* ctx);
int varl_ec_GFp_simple_field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int varl_ec_GFp_simple_field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int varl_ec_GFp_simple_field_inv(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int varl_ec_GFp_simple_blind_coordinates(const EC_GROUP* group, EC_POINT* p, BN_CTX* ctx);
int varl_ec_GFp_simple_ladder_pre(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
int varl_ec_GFp_simple_ladder_step(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);
int varl_ec_GFp_simple_ladder_post(const EC_GROUP* group, EC_POINT* r, EC_POINT* s, EC_POINT* p, BN_CTX* ctx);

/* The Montgomery and NIST methods' own routines. */
int varl_ec_GFp_mont_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                     BN_CTX* ctx);
int varl_ec_GFp_mont_field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int varl_ec_GFp_mont_field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int varl_ec_GFp_mont_field_inv(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int varl_ec_GFp_mont_field_encode(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int varl_ec_GFp_mont_field_decode(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);
int varl_ec_GFp_mont_field_set_to_one(const EC_GROUP* group, BIGNUM* r, BN_CTX* ctx);
int varl_ec_GFp_nist_group_set_curve(EC_GROUP* group, const BIGNUM* p, const BIGNUM* a, const BIGNUM* b,
                                     BN_CTX* ctx);
int varl_ec_GFp_nist_field_mul(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX* ctx);
int varl_ec_GFp_nist_field_sqr(const EC_GROUP* group, BIGNUM* r, const BIGNUM* a, BN_CTX* ctx);

/* Prime-field encodings and decompression. */
size_t varl_ec_GFp_simple_point2oct(const EC_GROUP* group, const EC_POINT* point, int form, unsigned char* buf,
                                    size_t len, BN_CTX* ctx);
int varl_ec_GFp_simple_oct2point(const EC_GROUP* group, EC_POINT* point, const unsigned char* buf, size_t len,
                                 BN_CTX* ctx);
int varl_ec_GFp_simple_set_compressed_coordinates(const EC_GROUP* group, EC_POINT* point, const BIGNUM* x_in,
                                                  int y_bit, BN_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
