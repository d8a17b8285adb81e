// The ASN.1 codec's internals, shared by its files and by the codecs built
// on it in other folders.
#ifndef TAMZEL_INTERNAL_ASN1_CODEC_H
#define TAMZEL_INTERNAL_ASN1_CODEC_H

#include "internal/err.h"
#include "varnel/asn1t.h"

// Records an ASN.1 error under a function name the callers read back.
#define ASN1_RAISE_AS(func, reason) VARL_RAISE_AS((func), ERR_LIB_ASN1, (reason))

// The header most recently read at the decoder's position.
struct asn1_header_cache_st {
    int32_t valid;
    int32_t ret;
    long plen;
    int32_t ptag;
    int32_t pclass;
    int32_t hdrlen;
    // The decoder's state, handed on to external types through the cache so
    // that their nested decodes keep counting depth and see the context.
    int32_t depth;
    struct varl_library_context_st* libctx;
    const char* propq;
};

extern "C" {
// Strings with their bytes in the record's own block: a new one holding
// `len` bytes (uninitialised, the terminator written after them) with the
// given type and flags; NULL (nothing raised) when it cannot be made.
ASN1_STRING* varl_asn1_string_new_room(int type, int flags, size_t len);
// Whether `len` bytes may go in a room: they are short. (A reader taking a
// string's bytes over copies them when they lie in the room.)
int varl_asn1_string_room_fits(size_t len);
// Whether the string is as the codec makes it before decoding into it: a
// record of its own (not embedded) with no bytes. The decoder replaces such
// a record by one with room for the bytes it reads.
int varl_asn1_string_is_blank(const ASN1_STRING* s);
// Whether the string's bytes lie in its own record's block.
int varl_asn1_string_bytes_in_room(const ASN1_STRING* s);
// Drops the string's bytes (freed unless they lie in its room); data NULL.
void varl_asn1_string_drop_bytes(ASN1_STRING* s);
// The string's bytes moved to a block of n bytes, as a reallocation would
// (the first min(old, n) bytes kept; the old block wiped first when `wipe`):
// the new data pointer, or NULL with the string unchanged.
unsigned char* varl_asn1_string_resize_bytes(ASN1_STRING* s, size_t old, size_t n, int wipe);

// Content octets of the primitive types, used by the template codec.
ASN1_INTEGER* varl_c2i_ASN1_INTEGER(ASN1_INTEGER** a, const unsigned char** pp, long len);
int asn1_integer_to_content(const ASN1_INTEGER* a, unsigned char** pp);
size_t c2i_ibuf(unsigned char* b, int* pneg, const unsigned char* p, size_t plen);
int varl_c2i_uint64_int(uint64_t* ret, int* neg, const unsigned char** pp, long len);
int asn1_uint64_to_content(unsigned char* p, uint64_t r, int neg);
int asn1_string_get_int64(int64_t* pr, const ASN1_STRING* a, int itype);
ASN1_STRING* bn_to_asn1_string(const struct bignum_st* bn, ASN1_STRING* ai, int atype);
struct bignum_st* asn1_string_to_bn(const ASN1_INTEGER* ai, struct bignum_st* bn, int itype);
ASN1_OBJECT* varl_c2i_ASN1_OBJECT(ASN1_OBJECT** a, const unsigned char** pp, long len);
int asn1_bit_string_to_content(const ASN1_BIT_STRING* a, unsigned char** pp);

// An encoder route for a key: output type and structure.
struct varl_key_route {
    const char* output_type;
    const char* output_struct;
};
// A provider-held key through the encoder chain along the routes (ended by
// a row with no output type): the length, or -1.
int i2d_provided(const struct evp_pkey_st* a, int selection, const varl_key_route* routes, unsigned char** pp);

// One level of the element dump: 0 error, 1 done, 2 an end-of-contents
// element ended the level. `offset` is the position of *pp in the input.
int asn1_dump_level(struct bio_st* bp, const unsigned char** pp, long length, long offset, int depth, int indent,
                    int dump);
ASN1_BIT_STRING* varl_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING** a, const unsigned char** pp, long len);

// The encoding by an old-style encode function in a new buffer of `extra`
// more bytes: its length, 0 or below (the buffer NULL) when there is none.
int asn1_encode_with(ASN1_encode_fn* i2d, const void* x, size_t extra, unsigned char** der, const char* func);

// A copy made by encoding and decoding; NULL for NULL or on failure.
void* varl_asn1_item_copy(const ASN1_ITEM_DEF* it, const void* value);

// Construction and release of one item or field.
int asn1_item_embed_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed, struct varl_library_context_st* libctx,
                        const char* propq);
int asn1_template_new(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt, struct varl_library_context_st* libctx,
                      const char* propq);
int asn1_primitive_new(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed);
void asn1_item_clear(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it);
int varl_asn1_item_create_in_place_ex(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it,
                                      struct varl_library_context_st* libctx, const char* propq);
// A record made to be decoded into at once: fields of external types are
// left empty for their decoders to make from what they read.
int varl_asn1_item_create_to_decode(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, struct varl_library_context_st* libctx,
                                    const char* propq);
void asn1_item_embed_release(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed);
void asn1_field_release(ASN1_VALUE** pval, const ASN1_FIELD_DEF* tt);
void asn1_primitive_release(ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, int embed);
int ASN1_item_decode_tagged(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                            int aclass, char opt, ASN1_HEADER_CACHE* cache);
int asn1_item_ex_d2i_intern(ASN1_VALUE** pval, const unsigned char** in, long len, const ASN1_ITEM_DEF* it, int tag,
                            int aclass, char opt, ASN1_HEADER_CACHE* cache, struct varl_library_context_st* libctx,
                            const char* propq);
}

namespace tamzel::asn1 {

// The item behind a field.
inline const ASN1_ITEM_DEF* item_of(const ASN1_FIELD_DEF* tt);

// An event of a SEQUENCE or CHOICE, or 1 when the item has no callback.
int raise_event(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF* it, void* arg);

}  // namespace tamzel::asn1

#include "internal/call.h"

namespace tamzel::asn1 {

// The typed entries of a declared type call the generic codec.
template <class T>
T* decode_as(T** v, const unsigned char** in, long len, const ASN1_ITEM_DEF* it) {
    return reinterpret_cast<T*>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE**>(v), in, len, it));
}

template <class T>
int encode_as(const T* v, unsigned char** out, const ASN1_ITEM_DEF* it) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(v), out, it);
}

}  // namespace tamzel::asn1

// The five entries of a type created and released by the generic codec.
#define TAMZEL_ASN1_ITEM(name, type, item)                                                                    \
    extern "C" const ASN1_ITEM_DEF* name##_item(void) { return &item; }                                      \
    extern "C" type* name##_create(void) { return reinterpret_cast<type*>(ASN1_item_create(&item)); }        \
    extern "C" void name##_destroy(type* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &item); }  \
    extern "C" type* name##_from_der(type** a, const unsigned char** in, long len) {                         \
        return ::tamzel::asn1::decode_as(a, in, len, &item);                                                 \
    }                                                                                                        \
    extern "C" int name##_to_der(const type* a, unsigned char** out) {                                       \
        return ::tamzel::asn1::encode_as(a, out, &item);                                                     \
    }

// The typed entries item, decode, encode, create and release of a type.
#define TAMZEL_ASN1_TYPED_ITEM(name, item)                                                                    \
    extern "C" const ASN1_ITEM_DEF* name##_item(void) { return &item; }                                      \
    extern "C" name* name##_decode(name** a, const unsigned char** in, long len) {                           \
        return ::tamzel::asn1::decode_as(a, in, len, &item);                                                 \
    }                                                                                                        \
    extern "C" int name##_encode(const name* a, unsigned char** out) {                                       \
        return ::tamzel::asn1::encode_as(a, out, &item);                                                     \
    }                                                                                                        \
    extern "C" name* name##_create(void) { return reinterpret_cast<name*>(ASN1_item_create(&item)); }        \
    extern "C" void name##_release(name* a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(a), &item); }

inline const ASN1_ITEM_DEF* tamzel::asn1::item_of(const ASN1_FIELD_DEF* tt) { return tamzel::call(tt->type.item); }

/* The configuration modules: fn(value, name) over the entries of the section
 * the instance names; the first failure records `reason` under `func`. */
struct conf_instance_st;
extern "C" int asn1_conf_each_entry(struct conf_instance_st* md, const struct conf_st* cnf,
                                    bool (*fn)(const char* value, const char* name), const char* func, int reason);

#endif
