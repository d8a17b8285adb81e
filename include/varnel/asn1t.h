/* ASN.1 type descriptors: one read-only item record per type, a field table
 * per SEQUENCE, CHOICE or one-field wrapper, selector tables for fields whose
 * type depends on another field, and the hooks records with their events. */
#ifndef VARNEL_ASN1T_H
#define VARNEL_ASN1T_H

#include <stdint.h>

#include "varnel/asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Item kinds. */
#define ASN1_KIND_PRIMITIVE 0
#define ASN1_KIND_SEQUENCE 1
#define ASN1_KIND_CHOICE 2
#define ASN1_KIND_EXTERN 4
#define ASN1_KIND_MULTISTRING 5
#define ASN1_KIND_NDEF_SEQUENCE 6

#define ASN1_TAG_OTHER V_ASN1_OTHER
#define ASN1_TAG_ANY V_ASN1_ANY

/* Field flags. */
#define ASN1_FIELD_OPTIONAL 0x1
#define ASN1_FIELD_SET_OF 0x2
#define ASN1_FIELD_SEQUENCE_OF 0x4
/* Both list bits together: 0x2 | 0x4 = 0x6. Mask with ASN1_FIELD_SK_MASK and compare the result,
   since testing bit 0x2 or 0x4 alone also matches this value. */
#define ASN1_FIELD_SET_ORDER 0x6
#define ASN1_FIELD_SK_MASK 0x6
#define ASN1_FIELD_IMPLICIT 0x8
#define ASN1_FIELD_EXPLICIT 0x10
/* Covers both tagging bits. Flags of 0x90 split into 0x90 & 0x18 = 0x10 (explicit) and 0x90 & 0xc0
   = 0x80 (context class). */
#define ASN1_FIELD_TAG_MASK 0x18
#define ASN1_FIELD_CLASS_MASK 0xc0
/* Zero, so no bit test can find it; compare flags & ASN1_FIELD_CLASS_MASK with each class value.
   Likewise 0xc0 sets the bits of both 0x40 and 0x80. */
#define ASN1_FIELD_UNIVERSAL 0x00
#define ASN1_FIELD_APPLICATION 0x40
#define ASN1_FIELD_CONTEXT 0x80
#define ASN1_FIELD_PRIVATE 0xc0
#define ASN1_FIELD_SELECT_BY_OBJECT 0x100
#define ASN1_FIELD_SELECT_BY_INTEGER 0x200
#define ASN1_FIELD_SELECT_MASK 0x300
#define ASN1_FIELD_STREAMED 0x800
#define ASN1_FIELD_EMBEDDED 0x1000

/* BOOLEAN defaults, kept in the value size of a BOOLEAN item. */
#define ASN1_BOOLEAN_NO_DEFAULT (-1)
#define ASN1_BOOLEAN_DEFAULT_TRUE 1
#define ASN1_BOOLEAN_DEFAULT_FALSE 0

/* OCTET STRING value size marking the streamable variant. */
#define ASN1_OCTET_STRING_STREAMABLE 2048

/* Sequence hook flags. */
#define ASN1_HOOK_REFCOUNT 0x1
#define ASN1_HOOK_KEEP_ENCODING 0x2
#define ASN1_HOOK_IGNORE_LENGTH 0x4
#define ASN1_HOOK_CONST_CALLBACK 0x8

/* Events passed to a sequence hook's callback. */
#define ASN1_EVENT_NEW_BEFORE 0
/* From 0 to 15 the events come in pairs, even before and odd after, so 5 closes what 4 opened. The
   two GET events at 16 and 17 stand outside that pattern. */
#define ASN1_EVENT_NEW_AFTER 1
#define ASN1_EVENT_FREE_BEFORE 2
#define ASN1_EVENT_FREE_AFTER 3
#define ASN1_EVENT_DECODE_BEFORE 4
#define ASN1_EVENT_DECODE_AFTER 5
#define ASN1_EVENT_ENCODE_BEFORE 6
#define ASN1_EVENT_ENCODE_AFTER 7
#define ASN1_EVENT_PRINT_BEFORE 8
#define ASN1_EVENT_PRINT_AFTER 9
#define ASN1_EVENT_STREAM_BEFORE 10
#define ASN1_EVENT_STREAM_AFTER 11
#define ASN1_EVENT_DETACHED_BEFORE 12
#define ASN1_EVENT_DETACHED_AFTER 13
#define ASN1_EVENT_DUP_BEFORE 14
#define ASN1_EVENT_DUP_AFTER 15
#define ASN1_EVENT_GET_LIBCTX 16
#define ASN1_EVENT_GET_PROPQ 17

/* A value of any item, reached through the address of its slot. */
typedef struct ASN1_VALUE_st ASN1_VALUE;

typedef struct ASN1_ITEM_st ASN1_ITEM_DEF;
typedef struct asn1_selector_def_st ASN1_SELECTOR_DEF;
/* Tables hold functions that return descriptors, not descriptor pointers. A function's address is
   a constant initializer, so read-only tables can refer to one another, even in a cycle. */
typedef const ASN1_ITEM_DEF* (*ASN1_ITEM_ACCESSOR)(void);
typedef const ASN1_SELECTOR_DEF* (*ASN1_SELECTOR_ACCESSOR)(void);

typedef struct asn1_field_def_st {
    uint32_t flags;
    int32_t tag;
    int32_t offset;
    const char* name;
    /* The field's item; with ASN1_FIELD_SELECT_MASK its selector table. */
    union {
        ASN1_ITEM_ACCESSOR item;
        /* Check the select bits in flags before reading the union: the two members return
           different record types, and calling through the wrong one is undefined. */
        ASN1_SELECTOR_ACCESSOR selector;
    } type;
} ASN1_FIELD_DEF;

struct ASN1_ITEM_st {
    uint8_t kind;
    int32_t tag;
    const ASN1_FIELD_DEF* fields;
    /* Bounds the walk over fields; the count must change whenever the table does. */
    int32_t field_count;
    /* Untyped because the record behind it differs by item; choose the cast from kind. The layouts
       are not interchangeable: flags follows user_data in the sequence and primitive hooks, but
       the extern hooks have create there. */
    const void* hooks;
    /* Not a byte size for every item: a BOOLEAN keeps its default here (-1, 0 or 1) and a
       streamable OCTET STRING the marker 2048. */
    int32_t value_size;
    const char* name;
};

typedef struct asn1_selector_row_st {
    int32_t value;
    ASN1_FIELD_DEF field;
} ASN1_SELECTOR_ROW;

struct asn1_selector_def_st {
    uint32_t flags;
    int32_t selector_offset;
    /* Receives the address of the selector value, so it can rewrite the number as well as return a
       result. */
    int (*callback)(long* value);
    const ASN1_SELECTOR_ROW* rows;
    int32_t row_count;
    const ASN1_FIELD_DEF* default_field;
    const ASN1_FIELD_DEF* absent_field;
};

typedef struct asn1_pctx_st ASN1_PCTX;
typedef struct asn1_header_cache_st ASN1_HEADER_CACHE;
struct varl_library_context_st;

typedef int (*ASN1_EVENT_CB)(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, void* arg);
/* Only the value is const; the slot pointing to it stays writable. C does not convert ASN1_VALUE**
   to this pointer type implicitly, so callers need a cast. */
typedef int (*ASN1_EVENT_CONST_CB)(int event, const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, void* arg);

/* One record serves every value of the type, so it holds no per-value state, just offsets to where
   a value keeps its count, lock and saved encoding. */
typedef struct asn1_seq_hooks_st {
    void* user_data;
    uint32_t flags;
    int32_t refcount_offset;
    int32_t lock_offset;
    ASN1_EVENT_CB callback;
    int32_t enc_offset;
    ASN1_EVENT_CONST_CB const_callback;
} ASN1_SEQ_HOOKS;

typedef struct asn1_prim_hooks_st {
    void* user_data;
    uint32_t flags;
    int (*create)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
    void (*release)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
    void (*clear)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
    int (*content_decode)(ASN1_VALUE** pval, const unsigned char* cont, int len, int utype, char* free_cont,
                          const ASN1_ITEM_DEF* it);
    int (*content_encode)(const ASN1_VALUE** pval, unsigned char* cont, int* putype, const ASN1_ITEM_DEF* it);
    int (*print)(struct bio_st* out, const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int indent,
                 const ASN1_PCTX* pctx);
} ASN1_PRIM_HOOKS;

typedef struct asn1_extern_hooks_st {
    void* user_data;
    int (*create)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
    void (*release)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
    void (*clear)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
    int (*decode)(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                  int aclass, char opt, ASN1_HEADER_CACHE* cache);
    int (*encode)(const ASN1_VALUE** pval, unsigned char** out, const ASN1_ITEM_DEF* it, int tag, int aclass);
    int (*print)(struct bio_st* out, const ASN1_VALUE** pval, int indent, const char* fname,
                 const ASN1_PCTX* pctx);
    /* Members left out at the end of an initializer become null, so a table that stops at print
       has neither extended hook; test both before calling. */
    int (*create_ex)(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, struct varl_library_context_st* libctx,
                     const char* propq);
    int (*decode_ex)(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                     int aclass, char opt, ASN1_HEADER_CACHE* cache, struct varl_library_context_st* libctx,
                     const char* propq);
} ASN1_EXTERN_HOOKS;

/* Per-value state, located through enc_offset in the sequence hooks. Code that changes a decoded
   value must set modified, or the old bytes could be written again. */
typedef struct asn1_saved_encoding_st {
    unsigned char* enc;
    int32_t len;
    int32_t modified;
} ASN1_SAVED_ENCODING;

/* Bundles the print parameters into one object, because an event callback has a single void* arg
   to receive them. */
typedef struct asn1_print_arg_st {
    struct bio_st* out;
    int32_t indent;
    const ASN1_PCTX* pctx;
} ASN1_PRINT_ARG;

/* Run-time support of the codec. */
int varl_asn1_choice_get(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
int varl_asn1_choice_get_const(const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
int varl_asn1_choice_set(ASN1_VALUE** pval, int value, const ASN1_ITEM_DEF* it);
/* The result is itself a slot address, so it can serve as pval for the field's own item. */
ASN1_VALUE** varl_asn1_field_address(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt);
const ASN1_VALUE** varl_asn1_field_address_const(const ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt);
int varl_asn1_do_lock(ASN1_VALUE** pval, int op, const ASN1_ITEM_DEF* it);
int varl_asn1_enc_save(ASN1_VALUE** pval, const unsigned char* in, int inlen, const ASN1_ITEM_DEF* it);
int varl_asn1_saved_encoding_reuse(int* len, unsigned char** out, const ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
void varl_asn1_saved_encoding_init(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
void varl_asn1_saved_encoding_drop(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
/* Takes the value itself, not its slot address. Continue with the returned descriptor instead of
   tt, whose union holds a selector accessor when select bits are set, and handle a null result
   first. */
const ASN1_FIELD_DEF* varl_asn1_do_adb(const ASN1_VALUE* val, const ASN1_FIELD_DEF* tt, int nullerr);

#ifdef __cplusplus
}
#endif

#endif
