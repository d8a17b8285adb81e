/* Encoders: provider methods that write an object, or another encoder's
 * output, in one encoding and structure, and the contexts that chain them. */
#ifndef VARNEL_ENCODER_H
#define VARNEL_ENCODER_H

#include <stddef.h>

#include "varnel/bio.h"
#include "varnel/core_dispatch.h"
#include "varnel/decoder.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The three types are opaque: callers hold pointers and go through the functions below. An encoder
   is the method, a step is its place in a chain, and a context owns the settings of a run. */
typedef struct varl_encoder_st VARL_ENCODER;
typedef struct varl_encoder_step_st VARL_ENCODER_STEP;
typedef struct varl_encoder_ctx_st VARL_ENCODER_CTX;

/* Reasons of the encoder library (59). */
#define ENCODER_R_ENCODER_NOT_FOUND 101

/* Encoder dispatch ids (operation 20). */
#define VARL_FUNC_ENCODER_NEWCTX 1
/* The ids are the contract between a provider's dispatch table and the library, so a value must
   keep its meaning. The numbering has gaps, from 6 to 10 and from 11 to 20; a new id has to avoid
   the values in use. */
#define VARL_FUNC_ENCODER_FREECTX 2
#define VARL_FUNC_ENCODER_GET_PARAMS 3
#define VARL_FUNC_ENCODER_GETTABLE_PARAMS 4
#define VARL_FUNC_ENCODER_SET_CTX_PARAMS 5
#define VARL_FUNC_ENCODER_SETTABLE_CTX_PARAMS 6
#define VARL_FUNC_ENCODER_DOES_SELECTION 10
#define VARL_FUNC_ENCODER_ENCODE 11
#define VARL_FUNC_ENCODER_IMPORT_OBJECT 20
#define VARL_FUNC_ENCODER_FREE_OBJECT 21

/* This names a function type, not a pointer type, which is why the setter below takes
   VARL_ENCODER_CONSTRUCT*. The callback yields the object to encode for the given step as a const
   pointer, so the encoder must not modify it. */
typedef const void* VARL_ENCODER_CONSTRUCT(VARL_ENCODER_STEP* step, void* construct_data);
/* Receives the same kind of construct_data as the constructor but no step, so whatever it has to
   release must be reachable from that one pointer. */
typedef void VARL_ENCODER_CLEANUP(void* construct_data);

/* Methods. */
VARL_ENCODER* VARL_ENCODER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* properties);
/* Returns a status, unlike the release below. Test it before storing a second pointer to the
   encoder, and match each success with one VARL_ENCODER_release. */
int VARL_ENCODER_add_ref(VARL_ENCODER* encoder);
void VARL_ENCODER_release(VARL_ENCODER* encoder);
const VARL_PROVIDER* VARL_ENCODER_get0_provider(const VARL_ENCODER* encoder);
const char* VARL_ENCODER_get0_properties(const VARL_ENCODER* encoder);
const char* VARL_ENCODER_name_of(const VARL_ENCODER* encoder);
const char* VARL_ENCODER_description_of(const VARL_ENCODER* encoder);
int VARL_ENCODER_matches_name(const VARL_ENCODER* encoder, const char* name);
void VARL_ENCODER_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(VARL_ENCODER* encoder, void* arg),
                                void* arg);
int VARL_ENCODER_each_name(const VARL_ENCODER* encoder, void (*fn)(const char* name, void* data), void* data);
int VARL_ENCODER_read_params(VARL_ENCODER* encoder, VARL_PARAM params[]);
const VARL_PARAM* VARL_ENCODER_param_descriptors(const VARL_ENCODER* encoder);
const VARL_PARAM* VARL_ENCODER_ctx_param_descriptors(const VARL_ENCODER* encoder);

/* Steps. */
VARL_ENCODER* VARL_ENCODER_STEP_encoder_of(VARL_ENCODER_STEP* step);
void* VARL_ENCODER_STEP_encoder_ctx_of(VARL_ENCODER_STEP* step);
const char* VARL_ENCODER_STEP_output_type_of(VARL_ENCODER_STEP* step);
const char* VARL_ENCODER_STEP_output_structure_of(VARL_ENCODER_STEP* step);

/* Contexts. */
VARL_ENCODER_CTX* VARL_ENCODER_CTX_new(void);
void VARL_ENCODER_CTX_destroy(VARL_ENCODER_CTX* ctx);
int VARL_ENCODER_CTX_set_params(VARL_ENCODER_CTX* ctx, const VARL_PARAM params[]);
int VARL_ENCODER_CTX_set_selection(VARL_ENCODER_CTX* ctx, int selection);
int VARL_ENCODER_CTX_set_output_type(VARL_ENCODER_CTX* ctx, const char* output_type);
int VARL_ENCODER_CTX_set_output_structure(VARL_ENCODER_CTX* ctx, const char* output_structure);
int VARL_ENCODER_CTX_set_construct(VARL_ENCODER_CTX* ctx, VARL_ENCODER_CONSTRUCT* construct);
/* The constructor, its data and the cleanup are set by separate calls but work as a set: the data
   must have the type that both callbacks expect. Replacing one alone can hand a callback the wrong
   structure. */
int VARL_ENCODER_CTX_set_construct_data(VARL_ENCODER_CTX* ctx, void* construct_data);
int VARL_ENCODER_CTX_set_cleanup(VARL_ENCODER_CTX* ctx, VARL_ENCODER_CLEANUP* cleanup);
int VARL_ENCODER_CTX_count_encoders(VARL_ENCODER_CTX* ctx);
int VARL_ENCODER_CTX_add_encoder(VARL_ENCODER_CTX* ctx, VARL_ENCODER* encoder);
int VARL_ENCODER_CTX_extend_chain(VARL_ENCODER_CTX* ctx);
int VARL_ENCODER_CTX_choose_cipher(VARL_ENCODER_CTX* ctx, const char* cipher_name, const char* propquery);
/* Takes an explicit length, so the passphrase may contain zero bytes and needs no terminator. The
   three setters after it obtain the passphrase through a callback or a user interface instead. */
int VARL_ENCODER_CTX_set_passphrase_bytes(VARL_ENCODER_CTX* ctx, const unsigned char* kstr, size_t klen);
int VARL_ENCODER_CTX_set_pem_callback(VARL_ENCODER_CTX* ctx, VARL_PEM_PASSWORD_CALLBACK* cb, void* cbarg);
int VARL_ENCODER_CTX_set_ui_method(VARL_ENCODER_CTX* ctx, const UI_METH* ui_method, void* ui_data);
int VARL_ENCODER_CTX_set_passphrase_callback(VARL_ENCODER_CTX* ctx, VARL_PASSPHRASE_CALLBACK* cb, void* cbarg);

/* Running a context. */
int VARL_ENCODER_to_bio(VARL_ENCODER_CTX* ctx, BIO* out);
/* Both results go through pointers, the buffer as well as its length, because the encoded size
   depends on the chain and is not known to the caller beforehand. */
int VARL_ENCODER_to_data(VARL_ENCODER_CTX* ctx, unsigned char** pdata, size_t* pdata_len);

/* A context that encodes a key object: the output type and structure
 * strings are copied. */
VARL_ENCODER_CTX* VARL_ENCODER_CTX_new_for_pkey(const EVP_PKEY* pkey, int selection, const char* output_type,
                                                const char* output_struct, const char* propquery);

#ifdef __cplusplus
}
#endif

#endif
