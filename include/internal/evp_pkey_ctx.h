/* The public-key operation context and the legacy key-operation method
 * record: the fields every front end reads, and the internal routing. */
#ifndef TAMZEL_INTERNAL_EVP_PKEY_CTX_H
#define TAMZEL_INTERNAL_EVP_PKEY_CTX_H

#include <stddef.h>
#include <stdint.h>

#include "internal/evp_pkey.h"
#include "varnel/bn.h"
#include "varnel/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operation bits: the operation field holds exactly one. */
#define EVP_PKEY_OP_UNDEFINED 0
#define EVP_PKEY_OP_PARAMGEN 2
#define EVP_PKEY_OP_KEYGEN 4
#define EVP_PKEY_OP_FROMDATA 8
#define EVP_PKEY_OP_SIGN 16
#define EVP_PKEY_OP_VERIFY 32
#define EVP_PKEY_OP_VERIFYRECOVER 64
#define EVP_PKEY_OP_SIGNCTX 128
#define EVP_PKEY_OP_VERIFYCTX 256
#define EVP_PKEY_OP_ENCRYPT 512
#define EVP_PKEY_OP_DECRYPT 1024
#define EVP_PKEY_OP_DERIVE 2048
#define EVP_PKEY_OP_ENCAPSULATE 4096
#define EVP_PKEY_OP_DECAPSULATE 8192
/* The TYPE values are masks to test the operation field with, not values to store in it. This one
   is 16 + 32 + 64 + 128 + 256 = 496, so a context on VERIFY gives 32 & 496 = 32, while one on
   DERIVE gives 2048 & 496 = 0. */
#define EVP_PKEY_OP_TYPE_SIG 496
#define EVP_PKEY_OP_TYPE_CRYPT 1536
/* The signature and crypt masks together: 496 + 1536 = 2032. DERIVE (2048), ENCAPSULATE (4096) and
   DECAPSULATE (8192) lie outside it despite the name, so a test meant to cover them has to add
   their bits. */
#define EVP_PKEY_OP_TYPE_NOGEN 2032
/* PARAMGEN and KEYGEN, 2 + 4. FROMDATA (8) is not covered and needs its own test. */
#define EVP_PKEY_OP_TYPE_GEN 6

/* Control numbers this layer reads itself. */
#define EVP_PKEY_CTRL_MD 1
#define EVP_PKEY_CTRL_SET1_ID 15

/* This flag and the next have the same value, so they can be told apart only by the word they are
   kept in; the context has two flag words, cache_flags and digest_flags. Never combine them in
   one. */
#define EVP_PKEY_CTX_CACHED_ID 0x80000000u
#define EVP_PKEY_CTX_PRE_DIGEST 0x80000000u

/* Separate bits that can be combined: 2 | 4 = 6 sets the last two. EVP_PKEY_FLAG_FOREIGN shares
   the prefix but belongs to the key object's flags. */
#define EVP_PKEY_FLAG_DYNAMIC 1
#define EVP_PKEY_FLAG_AUTOARGLEN 2
#define EVP_PKEY_FLAG_SIGCTX_CUSTOM 4

/* One word per field on the target; field order is read by the front ends. */
struct evp_pkey_ctx_st {
    /* Read this before casting op_method or op_state: both are untyped, and the operation decides
       what they point to. The three therefore have to change together. */
    int32_t operation;
    VARL_LIBRARY_CONTEXT* libctx;
    char* propquery;
    const char* keytype;
    EVP_KEY_MANAGER* keymgmt;
    void* op_method; /* operation method, or the generation context */
    void* op_state;  /* provider operation context */
    char* cached_name;
    unsigned char* cached_data;
    /* The length is kept beside the bytes because cached_data is not a C string. It has 32 bits,
       while evp_pkey_ctx_store_cached_data takes a size_t. */
    uint32_t cached_len;
    uint32_t cache_flags;
    void* app_data;
    EVP_PKEY_gen_cb* pkey_gencb;
    int* keygen_info;
    int32_t keygen_info_count;
    int32_t legacy_keytype;
    /* Points to a const record, so per-context state has to live in the context and not in the
       method. */
    const EVP_PKEY_METH_OPS* pmeth;
    ENGINE* engine;
    EVP_PKEY* pkey;
    EVP_PKEY* peerkey;
    void* data;
    uint32_t digest_flags;
    BIGNUM* gen_number;
};

/* A table of function pointers, filled per key type. Most operations come as an init entry and a
   run entry; the positions matter to whoever fills the record by order, so a new entry in the
   middle shifts the rest. */
struct evp_pkey_method_st {
    int32_t pkey_id;
    int32_t flags;
    int (*init)(EVP_PKEY_CTX* ctx);
    int (*copy)(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src);
    void (*cleanup)(EVP_PKEY_CTX* ctx);
    int (*paramgen_init)(EVP_PKEY_CTX* ctx);
    int (*paramgen)(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey);
    int (*keygen_init)(EVP_PKEY_CTX* ctx);
    int (*keygen)(EVP_PKEY_CTX* ctx, EVP_PKEY* pkey);
    int (*sign_init)(EVP_PKEY_CTX* ctx);
    /* siglen is a pointer here, so the method can report the signature's length; verify takes the
       length by value, as it only reads the signature. */
    int (*sign)(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen);
    int (*verify_init)(EVP_PKEY_CTX* ctx);
    int (*verify)(EVP_PKEY_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                  size_t tbslen);
    int (*verify_recover_init)(EVP_PKEY_CTX* ctx);
    int (*verify_recover)(EVP_PKEY_CTX* ctx, unsigned char* rout, size_t* routlen, const unsigned char* sig,
                          size_t siglen);
    int (*signctx_init)(EVP_PKEY_CTX* ctx, EVP_MD_CTX* mctx);
    int (*signctx)(EVP_PKEY_CTX* ctx, unsigned char* sig, size_t* siglen, EVP_MD_CTX* mctx);
    int (*verifyctx_init)(EVP_PKEY_CTX* ctx, EVP_MD_CTX* mctx);
    /* siglen is an int here but a size_t in verify, so a caller holding a size_t has to make sure
       the value fits before passing it on. */
    int (*verifyctx)(EVP_PKEY_CTX* ctx, const unsigned char* sig, int siglen, EVP_MD_CTX* mctx);
    int (*encrypt_init)(EVP_PKEY_CTX* ctx);
    int (*encrypt)(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen);
    int (*decrypt_init)(EVP_PKEY_CTX* ctx);
    int (*decrypt)(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen);
    int (*derive_init)(EVP_PKEY_CTX* ctx);
    int (*derive)(EVP_PKEY_CTX* ctx, unsigned char* key, size_t* keylen);
    /* The method sees neither key type nor operation type, which evp_pkey_ctx_ctrl_int does take;
       any filtering on those two has to happen before this call. */
    int (*ctrl)(EVP_PKEY_CTX* ctx, int type, int p1, void* p2);
    int (*ctrl_str)(EVP_PKEY_CTX* ctx, const char* type, const char* value);
    int (*digestsign)(EVP_MD_CTX* ctx, unsigned char* sig, size_t* siglen, const unsigned char* tbs, size_t tbslen);
    int (*digestverify)(EVP_MD_CTX* ctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs,
                        size_t tbslen);
    /* The three checks get the key itself and no operation context, so they cannot depend on
       settings made on a context. */
    int (*check)(EVP_PKEY* pkey);
    int (*public_check)(EVP_PKEY* pkey);
    int (*param_check)(EVP_PKEY* pkey);
    int (*digest_custom)(EVP_PKEY_CTX* ctx, EVP_MD_CTX* mctx);
};

EVP_PKEY_CTX* int_ctx_new(VARL_LIBRARY_CONTEXT* libctx, EVP_PKEY* pkey, ENGINE* e, const char* keytype,
                          const char* propquery, int id);
void evp_pkey_ctx_drop_operation(EVP_PKEY_CTX* ctx);
/* 1 when the context's operation is served by a provider. */
int evp_pkey_ctx_is_provided(const EVP_PKEY_CTX* ctx);
int evp_pkey_ctx_ctrl_int(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2);
int evp_pkey_ctx_ctrl_str_int(EVP_PKEY_CTX* ctx, const char* name, const char* value);
int evp_pkey_ctx_store_cached_data(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, const char* name,
                                   const void* data, size_t data_len);
int evp_pkey_ctx_apply_cached_data(EVP_PKEY_CTX* ctx);
int EVP_PKEY_CTX_apply_params_checked(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
int EVP_PKEY_CTX_query_params_checked(EVP_PKEY_CTX* ctx, VARL_PARAM* params);

void evp_pkey_attach_bn_gencb(BN_GENCB* cb, EVP_PKEY_CTX* ctx);
int evp_pkey_public_check_combined(EVP_PKEY_CTX* ctx, int checktype);
int evp_pkey_param_check_combined(EVP_PKEY_CTX* ctx, int checktype);

/* Signature operations on the provider path (crypto/evp/signature.cc):
 * drop the method and state, copy them (0 when the state cannot be
 * copied), route parameters (get when `get` is given, else set), their
 * descriptor lists, the method's provider. */
void evp_pkey_ctx_signature_drop(EVP_PKEY_CTX* ctx);
int evp_pkey_ctx_signature_dup(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src);
/* `get` decides the direction: when both arrays are passed, `set` is not used. To set parameters,
   pass NULL for `get`. */
int evp_pkey_ctx_signature_params(EVP_PKEY_CTX* ctx, VARL_PARAM* get, const VARL_PARAM* set);
const VARL_PARAM* evp_pkey_ctx_signature_param_list(const EVP_PKEY_CTX* ctx, int settable);
const VARL_PROVIDER* evp_pkey_ctx_signature_provider(const EVP_PKEY_CTX* ctx);

/* The same for the key-exchange, asymmetric-cipher and encapsulation
 * operations (crypto/evp/op_method.cc). */
void evp_pkey_ctx_op_drop(EVP_PKEY_CTX* ctx);
int evp_pkey_ctx_op_dup(EVP_PKEY_CTX* dst, const EVP_PKEY_CTX* src);
/* Same convention as the signature version. The operations served here are spread over several
   bits: the crypt mask 1536, DERIVE 2048, and 4096 + 8192 = 12288 for encapsulation, which has no
   mask of its own. */
int evp_pkey_ctx_op_params(EVP_PKEY_CTX* ctx, VARL_PARAM* get, const VARL_PARAM* set);
const VARL_PARAM* evp_pkey_ctx_op_param_list(const EVP_PKEY_CTX* ctx, int settable);
const VARL_PROVIDER* evp_pkey_ctx_op_provider(const EVP_PKEY_CTX* ctx);

/* Translation between legacy controls and parameter arrays. */
int evp_pkey_ctx_ctrl_to_param(EVP_PKEY_CTX* ctx, int keytype, int optype, int cmd, int p1, void* p2);
int evp_pkey_ctx_ctrl_str_to_param(EVP_PKEY_CTX* ctx, const char* name, const char* value);
int evp_pkey_ctx_set_params_to_ctrl(EVP_PKEY_CTX* ctx, const VARL_PARAM* params);
/* The array is not const, unlike in the set direction, because the results are written back into
   it. */
int evp_pkey_ctx_get_params_to_ctrl(EVP_PKEY_CTX* ctx, VARL_PARAM* params);

/* The legacy method registry. */
const EVP_PKEY_METH_OPS* evp_pkey_meth_find_added(int type);
void evp_app_pkey_methods_cleanup(void);

/* The built-in legacy methods, one per key type, made by the key-type code. */
const EVP_PKEY_METH_OPS* rsa_pmeth_record(void);
const EVP_PKEY_METH_OPS* dh_pkey_method_of(void);
const EVP_PKEY_METH_OPS* dsa_pkey_method_of(void);
const EVP_PKEY_METH_OPS* varl_ec_pkey_method(void);
const EVP_PKEY_METH_OPS* rsa_pss_pmeth_record(void);
const EVP_PKEY_METH_OPS* dhx_pkey_method_of(void);
const EVP_PKEY_METH_OPS* varl_x25519_pkey_method(void);
const EVP_PKEY_METH_OPS* varl_x448_pkey_method(void);
const EVP_PKEY_METH_OPS* varl_ed25519_pkey_method(void);
const EVP_PKEY_METH_OPS* varl_ed448_pkey_method(void);

#ifdef __cplusplus
}
#endif

#endif
