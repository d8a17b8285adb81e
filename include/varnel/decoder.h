/* Decoders: provider methods that read one encoding and hand on the inner
 * encoding or a finished object, and the contexts that chain them. */
#ifndef VARNEL_DECODER_H
#define VARNEL_DECODER_H

#include <stddef.h>

#include "varnel/bio.h"
#include "varnel/core_dispatch.h"
#include "varnel/evp.h"
#include "varnel/params.h"
#include "varnel/ui.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A VARL_DECODER is a method, a VARL_DECODER_STEP is one such method paired with its own decoder
   context, and a VARL_DECODER_CTX holds the decoders to chain together with the settings of a run. */
typedef struct varl_decoder_st VARL_DECODER;
typedef struct varl_decoder_step_st VARL_DECODER_STEP;
typedef struct varl_decoder_ctx_st VARL_DECODER_CTX;
typedef struct varl_shared_bio_st VARL_SHARED_BIO;

/* Decoder dispatch ids (operation 21). */
#define VARL_FUNC_DECODER_NEWCTX 1
/* The ids label entries of a provider's dispatch table and are not positions in it, which is why
   gaps (6 to 10, 11 to 20) do no harm. Providers are built against these numbers, so changing one
   breaks them. */
#define VARL_FUNC_DECODER_FREECTX 2
#define VARL_FUNC_DECODER_GET_PARAMS 3
#define VARL_FUNC_DECODER_GETTABLE_PARAMS 4
#define VARL_FUNC_DECODER_SET_CTX_PARAMS 5
#define VARL_FUNC_DECODER_SETTABLE_CTX_PARAMS 6
#define VARL_FUNC_DECODER_DOES_SELECTION 10
#define VARL_FUNC_DECODER_DECODE 11
#define VARL_FUNC_DECODER_EXPORT_OBJECT 20

/* Reasons of the decoder library (60). */
#define DECODER_R_DECODER_NOT_FOUND 102

/* Object kinds a decoder reports in "type". */
#define VARL_OBJECT_UNKNOWN 0
#define VARL_OBJECT_NAME 1
#define VARL_OBJECT_PKEY 2
#define VARL_OBJECT_CERT 3
#define VARL_OBJECT_CRL 4

typedef int VARL_OBJECT_CALLBACK(const VARL_PARAM* params, void* arg);
/* size is the room in buf, and the length written goes to len, apart from the return value. */
typedef int VARL_PASSPHRASE_CALLBACK(char* buf, size_t size, size_t* len, const VARL_PARAM* params, void* arg);
/* With no length pointer, the return value is the one place where this callback can give the
   passphrase length. It therefore cannot be exchanged with the callback type above. */
typedef int VARL_PEM_PASSWORD_CALLBACK(char* buf, int size, int rwflag, void* arg);
/* Has the same signature as VARL_OBJECT_CALLBACK, so the compiler will not notice if one is passed
   for the other. */
typedef int VARL_EXPORT_CALLBACK(const VARL_PARAM* params, void* arg);
typedef int VARL_DECODER_CONSTRUCT(VARL_DECODER_STEP* step, const VARL_PARAM* params, void* construct_data);
/* Receives nothing but construct_data, so whatever it has to free must be reachable from there. */
typedef void VARL_DECODER_CLEANUP(void* construct_data);

/* Methods. */
VARL_DECODER* VARL_DECODER_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* properties);
int VARL_DECODER_add_ref(VARL_DECODER* decoder);
/* Gives up one reference, the counterpart of VARL_DECODER_add_ref. */
void VARL_DECODER_release(VARL_DECODER* decoder);
const VARL_PROVIDER* VARL_DECODER_get0_provider(const VARL_DECODER* decoder);
const char* VARL_DECODER_get0_properties(const VARL_DECODER* decoder);
const char* VARL_DECODER_name_of(const VARL_DECODER* decoder);
const char* VARL_DECODER_description_of(const VARL_DECODER* decoder);
/* A decoder can have several names, as VARL_DECODER_each_name shows, so use this rather than
   comparing against the single string of VARL_DECODER_name_of. */
int VARL_DECODER_matches_name(const VARL_DECODER* decoder, const char* name);
/* fn returns void and so has no way to stop the walk early. */
void VARL_DECODER_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(VARL_DECODER* decoder, void* arg),
                                void* arg);
int VARL_DECODER_each_name(const VARL_DECODER* decoder, void (*fn)(const char* name, void* data), void* data);
int VARL_DECODER_read_params(VARL_DECODER* decoder, VARL_PARAM params[]);
const VARL_PARAM* VARL_DECODER_param_descriptors(const VARL_DECODER* decoder);
const VARL_PARAM* VARL_DECODER_ctx_param_descriptors(const VARL_DECODER* decoder);

/* Steps. */
VARL_DECODER* VARL_DECODER_STEP_decoder_of(VARL_DECODER_STEP* step);
void* VARL_DECODER_STEP_decoder_ctx_of(VARL_DECODER_STEP* step);
const char* VARL_DECODER_STEP_input_type_of(VARL_DECODER_STEP* step);
/* was_set separates a structure that was set from one that was not, which the string alone may not
   tell. */
const char* VARL_DECODER_STEP_input_structure_of(VARL_DECODER_STEP* step, int* was_set);

/* Contexts. */
VARL_DECODER_CTX* VARL_DECODER_CTX_new(void);
void VARL_DECODER_CTX_destroy(VARL_DECODER_CTX* ctx);
int VARL_DECODER_CTX_set_params(VARL_DECODER_CTX* ctx, const VARL_PARAM params[]);
int VARL_DECODER_CTX_set_input_type(VARL_DECODER_CTX* ctx, const char* input_type);
int VARL_DECODER_CTX_set_input_structure(VARL_DECODER_CTX* ctx, const char* input_structure);
int VARL_DECODER_CTX_set_selection(VARL_DECODER_CTX* ctx, int selection);
int VARL_DECODER_CTX_set_construct(VARL_DECODER_CTX* ctx, VARL_DECODER_CONSTRUCT* construct);
/* One pointer serves both the construct and the cleanup function, so the two must agree on its
   type. */
int VARL_DECODER_CTX_set_construct_data(VARL_DECODER_CTX* ctx, void* construct_data);
int VARL_DECODER_CTX_set_cleanup(VARL_DECODER_CTX* ctx, VARL_DECODER_CLEANUP* cleanup);
VARL_DECODER_CONSTRUCT* VARL_DECODER_CTX_construct_of(VARL_DECODER_CTX* ctx);
void* VARL_DECODER_CTX_construct_data_of(VARL_DECODER_CTX* ctx);
VARL_DECODER_CLEANUP* VARL_DECODER_CTX_cleanup_of(VARL_DECODER_CTX* ctx);
/* A count of 0 after setting up means that the context has nothing to run on the input. */
int VARL_DECODER_CTX_count_decoders(VARL_DECODER_CTX* ctx);
int VARL_DECODER_CTX_add_decoder(VARL_DECODER_CTX* ctx, VARL_DECODER* decoder);
/* Takes a library context and a property query instead of a decoder, so it looks for methods
   itself, where VARL_DECODER_CTX_add_decoder takes the one it is given. */
int VARL_DECODER_CTX_add_extra(VARL_DECODER_CTX* ctx, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* The explicit length allows a passphrase that contains zero bytes. This and the next three
   functions are alternative sources for the passphrase. */
int VARL_DECODER_CTX_set_passphrase_bytes(VARL_DECODER_CTX* ctx, const unsigned char* kstr, size_t klen);
int VARL_DECODER_CTX_set_pem_callback(VARL_DECODER_CTX* ctx, VARL_PEM_PASSWORD_CALLBACK* cb, void* cbarg);
int VARL_DECODER_CTX_set_ui_method(VARL_DECODER_CTX* ctx, const UI_METH* ui_method, void* ui_data);
int VARL_DECODER_CTX_set_passphrase_callback(VARL_DECODER_CTX* ctx, VARL_PASSPHRASE_CALLBACK* cb, void* cbarg);

/* Running a context. */
int VARL_DECODER_from_bio(VARL_DECODER_CTX* ctx, BIO* in);
/* Both arguments are pointers to the caller's variables, so the position and the remaining length
   can be moved past what was read. Pass a copy of the buffer address if it is needed later to free
   the buffer. */
int VARL_DECODER_from_data(VARL_DECODER_CTX* ctx, const unsigned char** pdata, size_t* pdata_len);
int VARL_DECODER_export(VARL_DECODER_STEP* step, const void* reference, size_t reference_sz,
                        VARL_EXPORT_CALLBACK* export_cb, void* export_cbarg);

/* A context that decodes into a key object: the input type and structure
 * strings are copied. */
VARL_DECODER_CTX* VARL_DECODER_CTX_new_for_pkey(EVP_PKEY** pkey, const char* input_type, const char* input_struct,
                                                const char* keytype, int selection, VARL_LIBRARY_CONTEXT* libctx,
                                                const char* propquery);

#ifdef __cplusplus
}
#endif

#endif
