// What the decoder and encoder sides share: the head of a fetched method,
// the step lists of the contexts, and the records themselves.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "internal/call.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/property.h"
#include "internal/provider.h"
#include "varnel/decoder.h"
#include "varnel/encoder.h"

namespace tamzel::codec {

// The fields every fetched decoder and encoder starts with.
struct MethodHead {
    VARL_PROVIDER* prov;
    int name_id;
    char* type_name;
    const VARL_ALGORITHM_ROW* row;
    PROPERTY_SET* props;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
};

// Sets up the head from an algorithm row; `lib` and `fn` name the reports.
// The provider reference is taken last, by `head_take_provider`.
bool head_init(MethodHead* h, int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov, int lib,
               const char* fn);
bool head_take_provider(MethodHead* h, VARL_PROVIDER* prov);
void head_free(MethodHead* h);
void head_add_ref(MethodHead* h);
// Drops one reference; true when it was the last one.
bool head_drop_ref(MethodHead* h);
int head_matches_name(const MethodHead* h, const char* name);
int head_each_name(const MethodHead* h, void (*fn)(const char*, void*), void* data);
void* head_provctx(const MethodHead* h);
// The text of a property of the method's definition, NULL when absent.
const char* head_property(const MethodHead* h, const char* name);

// A growable list of owned pointers; plain data so contexts can zero it.
template <class T>
struct PtrList {
    T** items;
    int n;
    int cap;

    bool push(T* p) {
        if (n == cap) {
            const int ncap = cap == 0 ? 8 : cap * 2;
            auto* grown = static_cast<T**>(VARL_realloc(items, sizeof(T*) * static_cast<size_t>(ncap)));
            if (grown == nullptr) return false;
            items = grown;
            cap = ncap;
        }
        items[n++] = p;
        return true;
    }
    void release() {
        VARL_free(items);
        items = nullptr;
        n = cap = 0;
    }
};

// The names of a key manager, collected by `collect_name` (borrowed from
// the name map).
struct NameList {
    PtrList<const char> list;
    bool failed;
};
void collect_name(const char* name, void* names);

// Replaces an owned copy of a caller's string; false when the copy failed.
bool set_copy(char** field, const char* value);

// Case-insensitive ASCII equality.
bool same_name(const char* a, const char* b);

// Takes over the contents of a memory BIO (which keeps none); frees it.
bool take_mem_bio(BIO* mem, unsigned char** data, size_t* len);

}  // namespace tamzel::codec

struct varl_decoder_st;
struct name_map_st;

namespace tamzel::codec {

// The name number of a decoder's "input" property, 0 when it has none or
// no decoder is named so.
int decoder_input_id(const name_map_st* map, const varl_decoder_st* d);
// Appends to a chain of decoders (with a reference each) the decoders of
// the library context that feed it, stage by stage: each stage the
// decoders named after an input of the one before, those that unwrap into
// their own kind first, a row at most once a stage.
void extend_chain(VARL_LIBRARY_CONTEXT* libctx, PtrList<varl_decoder_st>* chain);
// Forgets the key context plans of a library context (providers changed).
void decoder_plans_flush(VARL_LIBRARY_CONTEXT* libctx);

}  // namespace tamzel::codec

struct varl_decoder_st {
    tamzel::codec::MethodHead head;
    void* (*newctx)(void* provctx);
    void (*freectx)(void* ctx);
    int (*get_params)(VARL_PARAM params[]);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    int (*set_ctx_params)(void* ctx, const VARL_PARAM params[]);
    const VARL_PARAM* (*settable_ctx_params)(void* provctx);
    int (*does_selection)(void* provctx, int selection);
    int (*decode)(void* ctx, VARL_SHARED_BIO* in, int selection, VARL_OBJECT_CALLBACK* cb, void* cbarg,
                  VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_cbarg);
    int (*export_object)(void* ctx, const void* reference, size_t reference_sz, VARL_EXPORT_CALLBACK* cb,
                         void* cbarg);
};

struct varl_decoder_step_st {
    VARL_DECODER* decoder;
    void* decoderctx;
    const char* input_type;
    const char* input_structure;
    uint32_t flags;
    // The name number of input_type in the decoder's library context once
    // known (numbers never change once given), else 0; when 0, `absent_at`
    // is the context's step count + 1 at a lookup that found no number
    // (only a decoder added since could answer to the name).
    int input_id;
    uint32_t absent_at;
};

struct varl_decoder_ctx_st {
    char* input_type;
    char* input_structure;
    int selection;
    tamzel::codec::PtrList<VARL_DECODER_STEP> steps;
    VARL_DECODER_CONSTRUCT* construct;
    VARL_DECODER_CLEANUP* cleanup;
    void* construct_data;
    VARL_PASSPHRASE_SOURCE pwdata;
};

struct varl_encoder_st {
    tamzel::codec::MethodHead head;
    void* (*newctx)(void* provctx);
    void (*freectx)(void* ctx);
    int (*get_params)(VARL_PARAM params[]);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    int (*set_ctx_params)(void* ctx, const VARL_PARAM params[]);
    const VARL_PARAM* (*settable_ctx_params)(void* provctx);
    int (*does_selection)(void* provctx, int selection);
    int (*encode)(void* ctx, VARL_SHARED_BIO* out, const void* obj, const VARL_PARAM obj_abstract[], int selection,
                  VARL_PASSPHRASE_CALLBACK* pw_cb, void* pw_cbarg);
    void* (*import_object)(void* ctx, int selection, const VARL_PARAM params[]);
    void (*free_object)(void* obj);
};

struct varl_encoder_step_st {
    VARL_ENCODER* encoder;
    void* encoderctx;
    const char* output_type;
    const char* output_structure;
};

struct varl_encoder_ctx_st {
    int selection;
    char* output_type;
    char* output_structure;
    tamzel::codec::PtrList<VARL_ENCODER_STEP> steps;
    VARL_ENCODER_CONSTRUCT* construct;
    VARL_ENCODER_CLEANUP* cleanup;
    void* construct_data;
    VARL_PASSPHRASE_SOURCE pwdata;
};

extern "C" {
// The core side of the BIOs handed to providers (crypto/bio/bss_core.cc).
VARL_SHARED_BIO* varl_core_bio_wrap(BIO* b);
int varl_core_bio_release(VARL_SHARED_BIO* h);
int varl_core_bio_read_counted(VARL_SHARED_BIO* h, void* data, size_t len, size_t* got);
int varl_core_bio_write_counted(VARL_SHARED_BIO* h, const void* data, size_t len, size_t* written);
long varl_core_bio_ctrl(VARL_SHARED_BIO* h, int cmd, long num, void* ptr);

// A decoder made from an algorithm row; prov may be NULL for a row in no
// provider's table (the file store's own decoders).
VARL_DECODER* varl_decoder_from_algorithm(int name_id, const VARL_ALGORITHM_ROW* row, VARL_PROVIDER* prov);
VARL_DECODER* varl_decoder_obtain_by_number(VARL_LIBRARY_CONTEXT* libctx, int id, const char* properties);
const PROPERTY_SET* varl_decoder_parsed_properties(const VARL_DECODER* decoder);
int varl_decoder_get_number(const VARL_DECODER* decoder);
int varl_decoder_store_flush_cache(VARL_LIBRARY_CONTEXT* libctx);
int varl_decoder_store_drop_provider(const VARL_PROVIDER* prov);
VARL_DECODER_STEP* varl_decoder_instance_new(VARL_DECODER* decoder, void* decoderctx);
// The same with the decoder's "input" and "structure" properties already
// read (input not NULL).
VARL_DECODER_STEP* varl_decoder_instance_new_typed(VARL_DECODER* decoder, void* decoderctx, const char* input_type,
                                                   const char* input_structure);
void varl_decoder_instance_free(VARL_DECODER_STEP* step);
int varl_decoder_ctx_add_decoder_inst(VARL_DECODER_CTX* ctx, VARL_DECODER_STEP* step);
int varl_decoder_ctx_setup_for_pkey(VARL_DECODER_CTX* ctx, EVP_PKEY** pkey, const char* keytype,
                                    VARL_LIBRARY_CONTEXT* libctx, const char* propquery);

VARL_ENCODER* varl_encoder_obtain_by_number(VARL_LIBRARY_CONTEXT* libctx, int id, const char* properties);
const PROPERTY_SET* varl_encoder_parsed_properties(const VARL_ENCODER* encoder);
int varl_encoder_get_number(const VARL_ENCODER* encoder);
int varl_encoder_store_flush_cache(VARL_LIBRARY_CONTEXT* libctx);
int varl_encoder_store_drop_provider(const VARL_PROVIDER* prov);
int varl_encoder_ctx_setup_for_pkey(VARL_ENCODER_CTX* ctx, const EVP_PKEY* pkey, int selection,
                                    const char* propquery);
}
