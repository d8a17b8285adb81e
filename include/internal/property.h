/* Property definitions and queries: parsed sets, interned names and values,
 * matching with scores, the definition cache and the global query. */
#ifndef TAMZEL_INTERNAL_PROPERTY_H
#define TAMZEL_INTERNAL_PROPERTY_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/crypto.h"
#include "varnel/lhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PROPERTY_TYPE_STRING 0
#define PROPERTY_TYPE_NUMBER 1
#define PROPERTY_TYPE_UNDEFINED 2

#define PROPERTY_OPER_EQ 0
#define PROPERTY_OPER_NE 1
#define PROPERTY_OVERRIDE 2

#define PROPERTY_FLAG_OPTIONAL 0x80000000u

/* Seeded numbers. */
#define PROPERTY_NAME_PROVIDER 1
#define PROPERTY_NAME_VERSION 2
#define PROPERTY_NAME_FIPS 3
#define PROPERTY_NAME_OUTPUT 4
#define PROPERTY_NAME_INPUT 5
#define PROPERTY_NAME_STRUCTURE 6
#define PROPERTY_VALUE_YES 1
#define PROPERTY_VALUE_NO 2

/* Reasons of the property library. */
#define PROP_R_NAME_TOO_LONG 100
#define PROP_R_NOT_AN_ASCII_CHARACTER 101
#define PROP_R_NOT_AN_HEXADECIMAL_DIGIT 102
#define PROP_R_NOT_AN_IDENTIFIER 103
#define PROP_R_NOT_AN_OCTAL_DIGIT 104
#define PROP_R_NOT_A_DECIMAL_DIGIT 105
#define PROP_R_NO_MATCHING_STRING_DELIMITER 106
#define PROP_R_NO_VALUE 107
#define PROP_R_PARSE_FAILED 108
#define PROP_R_STRING_TOO_LONG 109
#define PROP_R_TRAILING_CHARACTERS 110

typedef struct property_item_st {
    int32_t name_idx;
    uint32_t type;
    uint32_t oper;
    uint32_t flags;
    /* A number, or the value number in str[0] with str[1] zero. */
    union {
        int64_t number;
        uint32_t str[2];
    } v;
} PROPERTY_ITEM;

typedef struct property_set_st {
    uint32_t count;
    uint32_t flags;
    PROPERTY_ITEM items[1];
} PROPERTY_SET;

typedef struct property_strings_st {
    CRYPTO_SHARED_LOCK* lock;
    LHASH_TABLE* names;
    LHASH_TABLE* values;
    uint32_t last_name;
    uint32_t last_value;
} PROPERTY_STRINGS;

typedef struct global_properties_st {
    PROPERTY_SET* list;
    uint32_t flags;
} GLOBAL_PROPERTIES;

PROPERTY_SET* varl_parse_property(VARL_LIBRARY_CONTEXT* ctx, const char* text);
PROPERTY_SET* varl_parse_query(VARL_LIBRARY_CONTEXT* ctx, const char* text, int create_values);
void varl_property_set_release(PROPERTY_SET* set);
PROPERTY_SET* varl_property_merge_sets(const PROPERTY_SET* first, const PROPERTY_SET* second);
int varl_property_score(const PROPERTY_SET* query, const PROPERTY_SET* defn);
int varl_property_set_has_optional(const PROPERTY_SET* set);
const PROPERTY_ITEM* varl_property_find_item(const PROPERTY_SET* set, VARL_LIBRARY_CONTEXT* ctx, const char* name);
uint32_t varl_property_item_type(const PROPERTY_ITEM* item);
const char* varl_property_item_text(VARL_LIBRARY_CONTEXT* ctx, const PROPERTY_ITEM* item);
int64_t varl_property_item_number(const PROPERTY_ITEM* item);
int varl_property_is_yes(VARL_LIBRARY_CONTEXT* ctx, const char* name, const PROPERTY_SET* set);
size_t varl_property_set_to_text(VARL_LIBRARY_CONTEXT* ctx, const PROPERTY_SET* set, char* buf, size_t size);

uint32_t varl_property_name_index(VARL_LIBRARY_CONTEXT* ctx, const char* name, int create);
uint32_t varl_property_value_index(VARL_LIBRARY_CONTEXT* ctx, const char* value, int create);
const char* varl_property_name_text(VARL_LIBRARY_CONTEXT* ctx, uint32_t number);
const char* varl_property_value_text(VARL_LIBRARY_CONTEXT* ctx, uint32_t number);
uint32_t varl_property_string(CRYPTO_SHARED_LOCK* lock, LHASH_TABLE* table, uint32_t* counter, const char* text);
const char* varl_property_str(VARL_LIBRARY_CONTEXT* ctx, int names, uint32_t number);
int varl_property_strings_seed(VARL_LIBRARY_CONTEXT* ctx);

void* varl_property_strings_new(VARL_LIBRARY_CONTEXT* ctx);
void varl_property_strings_free(void* data);
void* varl_defn_cache_new(VARL_LIBRARY_CONTEXT* ctx);
void varl_defn_cache_free(void* data);
void* varl_global_properties_new(VARL_LIBRARY_CONTEXT* ctx);
void varl_global_properties_free(void* data);

PROPERTY_SET* varl_defn_cache_get(VARL_LIBRARY_CONTEXT* ctx, const char* text);
int varl_defn_cache_put(VARL_LIBRARY_CONTEXT* ctx, const char* text, PROPERTY_SET* set);

GLOBAL_PROPERTIES* varl_ctx_global_properties(VARL_LIBRARY_CONTEXT* ctx, int load_config);
int varl_global_properties_mirroring_stopped(VARL_LIBRARY_CONTEXT* ctx);
void varl_global_properties_stop_mirroring(VARL_LIBRARY_CONTEXT* ctx);

/* The method store: implementations by algorithm identity, with a query
 * cache per identity. Methods are held through their reference callbacks. */
typedef struct method_store_st METHOD_STORE;
typedef struct varl_provider_st VARL_PROVIDER;
typedef int (*varl_method_up_ref_fn)(void* method);
typedef void (*varl_method_free_fn)(void* method);

#define METHOD_STORE_FLUSH_AT 500

METHOD_STORE* varl_method_store_create(VARL_LIBRARY_CONTEXT* ctx);
void varl_method_store_destroy(METHOD_STORE* store);
int varl_method_store_lock(METHOD_STORE* store);
int varl_method_store_unlock(METHOD_STORE* store);
int varl_method_store_insert(METHOD_STORE* store, const VARL_PROVIDER* prov, int nid, const char* properties,
                             void* method, varl_method_up_ref_fn up_ref, varl_method_free_fn free_fn);
int varl_method_store_remove(METHOD_STORE* store, int nid, const void* method);
int varl_method_store_drop_provider(METHOD_STORE* store, const VARL_PROVIDER* prov);
void varl_method_store_each(METHOD_STORE* store, void (*fn)(int id, void* method, void* arg), void* arg);
int varl_method_store_select(METHOD_STORE* store, int nid, const char* prop_query, const VARL_PROVIDER** prov,
                             void** method);
int varl_method_store_clear_cache(METHOD_STORE* store);
/* Puts list in place of the context's default query (plp, the context's
 * record) while no select of the store reads it, then releases the old one. */
void varl_method_store_replace_default_query(METHOD_STORE* store, GLOBAL_PROPERTIES* plp, PROPERTY_SET* list);
int varl_method_store_cache_lookup(METHOD_STORE* store, VARL_PROVIDER* prov, int nid, const char* prop_query,
                                   void** method);
int varl_method_store_cache_put(METHOD_STORE* store, VARL_PROVIDER* prov, int nid, const char* prop_query,
                                void* method, varl_method_up_ref_fn up_ref, varl_method_free_fn free_fn);
/* A count that moves on whenever any store of the opener changes what a
 * fetch could answer (methods added or removed, a provider dropped, the
 * default query replaced, a cache cleared, a store destroyed): a method
 * fetched while it stays the same is still the store's answer. */
uint32_t varl_method_store_generation(void);
/* Entries in all query caches and the flush-needed flag, for tests. */
uint32_t varl_method_store_cache_entries(const METHOD_STORE* store);
int varl_method_store_flush_needed(const METHOD_STORE* store);

#ifdef __cplusplus
}
#endif

#endif
