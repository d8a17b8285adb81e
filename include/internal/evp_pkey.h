/* The key object, key managers and the export cache: the record every
 * subsystem reads, and the internal operations on it. */
#ifndef TAMZEL_INTERNAL_EVP_PKEY_H
#define TAMZEL_INTERNAL_EVP_PKEY_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/core_dispatch.h"
#include "varnel/evp.h"
#include "varnel/crypto.h"
#include "varnel/params.h"
#include "varnel/pkey_asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_keymgmt_st EVP_KEY_MANAGER;
struct varnel_ptr_stack_st;

/* Selection bits handed to key managers, encoders and decoders. */
#define EVP_KEY_PARTS_PRIVATE 0x01
#define EVP_KEY_PARTS_PUBLIC 0x02
#define EVP_KEY_PARTS_DOMAIN 0x04
#define EVP_KEY_PARTS_OTHER 0x80
#define EVP_KEY_PARTS_KEYPAIR 0x03
#define EVP_KEY_PARTS_ALL_PARAMS 0x84
#define EVP_KEY_PARTS_PUBLIC_KEY 0x86
#define EVP_KEY_PARTS_ALL 0x87

#define EVP_PKEY_FLAG_FOREIGN 0x80000000u

/* One word per field on the target (pointers and int32_t), the extra-data
 * record two. Field order is read by other subsystems: keep it. */
struct evp_pkey_st {
    int32_t type;      /* 0 empty, a NID, or -1: provider key without legacy name */
    int32_t save_type; /* id of the last typing by id */
    const EVP_PKEY_ASN1_OPS* ameth;
    ENGINE* engine;      /* of the ASN.1 method, one functional reference */
    ENGINE* pmeth_engine; /* chosen for operations, one functional reference */
    void* pkey;          /* legacy key, freed through ameth */
    void* legacy_cache_pkey; /* downgraded copy of a provider key */
    int32_t references;
    CRYPTO_SHARED_LOCK* lock; /* references, export cache, dirty_cnt_copy, downgraded copy */
    struct varnel_ptr_stack_st* attributes;
    int32_t save_parameters;
    uint32_t flags; /* EVP_PKEY_FLAG_FOREIGN */
    CRYPTO_EX_RECORD ex_data;
    EVP_KEY_MANAGER* keymgmt; /* non-NULL: a provider key */
    void* keydata;
    int32_t dirty_cnt;
    struct varnel_ptr_stack_st* operation_cache; /* KEY_EXPORT_CACHE_ENTRY */
    int32_t dirty_cnt_copy;
    int32_t cache_bits, cache_security_bits, cache_size;
};

typedef struct {
    EVP_KEY_MANAGER* keymgmt;
    void* keydata;
} KEY_EXPORT_CACHE_ENTRY;

typedef struct {
    EVP_KEY_MANAGER* keymgmt;
    void* keydata;
    int selection;
} KEY_IMPORT_STATE;

/* Key-management function ids (operation 10). */
enum {
    EVP_KM_NEW = 1, EVP_KM_GEN_INIT = 2, EVP_KM_GEN_SET_TEMPLATE = 3, EVP_KM_GEN_SET_PARAMS = 4,
    EVP_KM_GEN_SETTABLE_PARAMS = 5, EVP_KM_GEN = 6, EVP_KM_GEN_CLEANUP = 7, EVP_KM_LOAD = 8, EVP_KM_FREE = 10,
    EVP_KM_GET_PARAMS = 11, EVP_KM_GETTABLE_PARAMS = 12, EVP_KM_SET_PARAMS = 13, EVP_KM_SETTABLE_PARAMS = 14,
    EVP_KM_QUERY_OPERATION_NAME = 20, EVP_KM_HAS = 21, EVP_KM_VALIDATE = 22, EVP_KM_MATCH = 23,
    EVP_KM_IMPORT = 40, EVP_KM_IMPORT_TYPES = 41, EVP_KM_EXPORT = 42, EVP_KM_EXPORT_TYPES = 43, EVP_KM_DUP = 44
};

typedef int (*varl_param_callback_fn)(const VARL_PARAM* params, void* arg);

struct evp_keymgmt_st {
    int32_t name_id;
    char* type_name;
    const char* description;
    VARL_PROVIDER* prov;
    int32_t refcnt;
    CRYPTO_SHARED_LOCK* lock;
    void* (*new_fn)(void* provctx);
    void (*free)(void* keydata);
    int (*get_params)(void* keydata, VARL_PARAM* params);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    int (*set_params)(void* keydata, const VARL_PARAM* params);
    const VARL_PARAM* (*settable_params)(void* provctx);
    void* (*gen_init)(void* provctx, int selection, const VARL_PARAM* params);
    int (*gen_set_template)(void* genctx, void* templ);
    int (*gen_set_params)(void* genctx, const VARL_PARAM* params);
    const VARL_PARAM* (*gen_settable_params)(void* genctx, void* provctx);
    void* (*gen)(void* genctx, varl_param_callback_fn cb, void* cbarg);
    void (*gen_cleanup)(void* genctx);
    void* (*load)(const void* reference, size_t reference_sz);
    const char* (*query_operation_name)(int operation_id);
    int (*has)(const void* keydata, int selection);
    int (*validate)(const void* keydata, int selection, int checktype);
    int (*match)(const void* keydata1, const void* keydata2, int selection);
    int (*import)(void* keydata, int selection, const VARL_PARAM* params);
    const VARL_PARAM* (*import_types)(int selection);
    int (*export_fn)(void* keydata, int selection, varl_param_callback_fn cb, void* cbarg);
    const VARL_PARAM* (*export_types)(int selection);
    void* (*dup)(const void* keydata, int selection);
    /* The name map of the provider's library context, found when the record
     * is made (NULL without a provider): name tests and walks go to it
     * without looking up the context's slot each time. */
    struct name_map_st* names;
};

/* Key managers: the exported operations are in varnel/evp.h. */
EVP_KEY_MANAGER* evp_keymgmt_lookup_by_number(VARL_LIBRARY_CONTEXT* libctx, int name_id, const char* properties);
EVP_KEY_MANAGER* evp_keymgmt_lookup_from_provider(VARL_PROVIDER* prov, const char* name, const char* properties);
int evp_keymgmt_name_number(const EVP_KEY_MANAGER* keymgmt);

/* One wrapper per function id; the value for an absent function is fixed. */
void* evp_keymgmt_op_new(const EVP_KEY_MANAGER* km);
void* evp_keymgmt_op_gen_init(const EVP_KEY_MANAGER* km, int selection, const VARL_PARAM* params);
int evp_keymgmt_op_gen_set_template(const EVP_KEY_MANAGER* km, void* genctx, void* templ);
int evp_keymgmt_op_gen_set_params(const EVP_KEY_MANAGER* km, void* genctx, const VARL_PARAM* params);
void* evp_keymgmt_op_gen(const EVP_KEY_MANAGER* km, void* genctx, varl_param_callback_fn cb, void* cbarg);
void evp_keymgmt_op_gen_cleanup(const EVP_KEY_MANAGER* km, void* genctx);
int evp_keymgmt_can_load(const EVP_KEY_MANAGER* km);
void* evp_keymgmt_op_load(const EVP_KEY_MANAGER* km, const void* reference, size_t reference_sz);
void evp_keymgmt_op_free(const EVP_KEY_MANAGER* km, void* keydata);
int evp_keymgmt_op_get_params(const EVP_KEY_MANAGER* km, void* keydata, VARL_PARAM* params);
int evp_keymgmt_op_set_params(const EVP_KEY_MANAGER* km, void* keydata, const VARL_PARAM* params);
const char* evp_keymgmt_op_operation_name(const EVP_KEY_MANAGER* km, int operation_id);
int evp_keymgmt_op_has(const EVP_KEY_MANAGER* km, const void* keydata, int selection);
int evp_keymgmt_op_validate(const EVP_KEY_MANAGER* km, const void* keydata, int selection, int checktype);
int evp_keymgmt_op_match(const EVP_KEY_MANAGER* km, const void* keydata1, const void* keydata2, int selection);
int evp_keymgmt_op_import(const EVP_KEY_MANAGER* km, void* keydata, int selection, const VARL_PARAM* params);
const VARL_PARAM* evp_keymgmt_op_import_types(const EVP_KEY_MANAGER* km, int selection);
int evp_keymgmt_op_export(const EVP_KEY_MANAGER* km, void* keydata, int selection, varl_param_callback_fn cb,
                          void* cbarg);
const VARL_PARAM* evp_keymgmt_op_export_types(const EVP_KEY_MANAGER* km, int selection);
void* evp_keymgmt_op_dup(const EVP_KEY_MANAGER* km, const void* keydata, int selection);

/* The export cache and moves between key forms. */
void* evp_pkey_export_to_key_manager(EVP_PKEY* pk, VARL_LIBRARY_CONTEXT* libctx, EVP_KEY_MANAGER** keymgmt,
                                     const char* propquery);
void* evp_keymgmt_util_export_to_other(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt);
KEY_EXPORT_CACHE_ENTRY* evp_keymgmt_util_find_cached(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt);
int evp_keymgmt_util_cache_add(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt, void* keydata);
int evp_keymgmt_util_clear_cache(EVP_PKEY* pk, int locking);
void evp_keymgmt_util_free_cache_entry(KEY_EXPORT_CACHE_ENTRY* entry);
int evp_keymgmt_util_export_parts(const EVP_PKEY* pk, int selection, varl_param_callback_fn cb, void* cbarg);
int evp_keymgmt_util_try_import(const VARL_PARAM* params, void* arg);
void evp_keymgmt_util_refresh_sizes(EVP_PKEY* pk);
int evp_keymgmt_util_holds(const EVP_PKEY* pk, int selection);
int evp_keymgmt_util_assign_pkey(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt, void* keydata);
EVP_PKEY* evp_keymgmt_util_wrap_keydata(EVP_KEY_MANAGER* keymgmt, void* keydata);
void* evp_keymgmt_util_import_into(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt, int selection, const VARL_PARAM* params);
void* evp_keymgmt_util_generate_into(EVP_PKEY* pk, EVP_KEY_MANAGER* keymgmt, void* genctx, varl_param_callback_fn cb,
                                     void* cbarg);
int evp_keymgmt_util_copy(EVP_PKEY* to, EVP_PKEY* from, int selection);
int evp_keymgmt_util_match(EVP_PKEY* pk1, EVP_PKEY* pk2, int selection);
int evp_pkey_copy_downgraded(EVP_PKEY** dest, const EVP_PKEY* src);
void* evp_pkey_obtain_legacy(EVP_PKEY* pk);

/* The key object: the exported operations are in varnel/evp.h. */
typedef struct ecx_key_st ECX_KEY;
RSA* evp_pkey_get0_RSA_int(const EVP_PKEY* pkey);
DH* evp_pkey_get0_DH_int(const EVP_PKEY* pkey);
EC_KEY* evp_pkey_get0_EC_KEY_int(const EVP_PKEY* pkey);
ECX_KEY* evp_pkey_acquire_X25519(const EVP_PKEY* pkey);
ECX_KEY* evp_pkey_acquire_X448(const EVP_PKEY* pkey);
ECX_KEY* evp_pkey_acquire_ED25519(const EVP_PKEY* pkey);
ECX_KEY* evp_pkey_acquire_ED448(const EVP_PKEY* pkey);

const char* evp_pkey_type_id_to_name(int type);
int evp_pkey_name_to_type_id(const char* name);
int pkey_set_type(EVP_PKEY* pkey, ENGINE* e, int type, const char* str, int len, EVP_KEY_MANAGER* keymgmt);
void evp_pkey_drop_legacy(EVP_PKEY* pkey);
/* Empties the export cache, the legacy part, key data and key manager;
 * type 0 (the object stays, with its extra data and attributes). */
void evp_pkey_empty(EVP_PKEY* pkey);
int evp_pkey_compare_any(const EVP_PKEY* a, const EVP_PKEY* b, int selection);

/* EVP_PKEY_Q_vkeygen over the array form of an argument list. */
EVP_PKEY* varl_pkey_q_keygen_words(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const char* type,
                                   const void* words);

#ifdef __cplusplus
}
#endif

#endif
