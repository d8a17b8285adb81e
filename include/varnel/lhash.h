/* The linear hash table: untyped items found through a hash and a compare
 * function; grows and shrinks one bucket at a time. */
#ifndef VARNEL_LHASH_H
#define VARNEL_LHASH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t (*LHASH_HASH_FN)(const void* item);
/* 0 when the two items are equal. */
typedef int (*LHASH_COMP_FN)(const void* a, const void* b);
typedef void (*LHASH_DOALL_FN)(void* item);
typedef void (*LHASH_DOALL_ARG_FN)(void* item, void* arg);

typedef struct lhash_node_st {
    void* item;
    struct lhash_node_st* next;
    uint32_t hash; /* the item's full hash */
} LHASH_NODE;

typedef struct lhash_st {
    LHASH_NODE** buckets;
    LHASH_COMP_FN compare;
    LHASH_HASH_FN hash;
    uint32_t active;      /* buckets in use */
    uint32_t allocated;   /* length of the bucket array */
    uint32_t split;       /* next bucket to split */
    uint32_t split_limit; /* buckets at the start of the current doubling */
    uint32_t up_load;     /* 1/256 items per bucket */
    uint32_t down_load;
    uint32_t count;
    int errors; /* allocation failures of the last operation */
    uint32_t walking; /* walks in progress: removals then leave the buckets alone */
} LHASH_TABLE;

struct bio_st;

LHASH_TABLE* lhash_create(LHASH_HASH_FN hash, LHASH_COMP_FN compare);
void lhash_destroy(LHASH_TABLE* t);
void lhash_flush(LHASH_TABLE* t);
void* lhash_store(LHASH_TABLE* t, void* item);
void* lhash_remove(LHASH_TABLE* t, const void* item);
void* lhash_fetch(LHASH_TABLE* t, const void* item);
void lhash_walk(LHASH_TABLE* t, LHASH_DOALL_FN fn);
void lhash_walk_arg(LHASH_TABLE* t, LHASH_DOALL_ARG_FN fn, void* arg);
uint32_t lhash_string_hash(const char* text);
uint32_t lhash_string_hash_nocase(const char* text);
unsigned long lhash_count(const LHASH_TABLE* t);
unsigned long lhash_contract_load(const LHASH_TABLE* t);
void lhash_set_contract_load(LHASH_TABLE* t, unsigned long load);
int lhash_failures(const LHASH_TABLE* t);
/* Statistics lines written to a BIO. */
void lhash_print_stats(const LHASH_TABLE* t, struct bio_st* out);
void lhash_print_node_stats(const LHASH_TABLE* t, struct bio_st* out);
void lhash_print_usage_stats(const LHASH_TABLE* t, struct bio_st* out);

#ifdef __cplusplus
}
#endif

#endif
