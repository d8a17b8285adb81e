/* Random generators: the methods and contexts fetched from providers, and
 * the random library every caller draws from. */
#ifndef VARNEL_RAND_H
#define VARNEL_RAND_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/crypto.h"
#include "varnel/params.h"
#include "varnel/provider.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Draws random bytes at two levels: directly from generator instances, or through the RAND_
   functions that serve a whole library context. At the lower level a method is obtained, an
   instance is made from it, perhaps with a parent to seed from, and the instance is activated
   before it produces output. The upper level adds a replaceable table of functions, access to the
   shared generators and a seed file that carries randomness from one run to the next. */
typedef struct evp_rand_st EVP_RAND;
typedef struct evp_rand_ctx_st EVP_RAND_CTX;
struct engine_st;

/* Methods. */
EVP_RAND* EVP_RAND_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties);
int EVP_RAND_add_ref(EVP_RAND* rand);
void EVP_RAND_release(EVP_RAND* rand);
const char* EVP_RAND_name_of(const EVP_RAND* rand);
const char* EVP_RAND_description_of(const EVP_RAND* rand);
const VARL_PROVIDER* EVP_RAND_provider_of(const EVP_RAND* rand);
int EVP_RAND_matches_name(const EVP_RAND* rand, const char* name);
int EVP_RAND_each_name(const EVP_RAND* rand, void (*fn)(const char* name, void* data), void* data);
void EVP_RAND_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_RAND* rand, void* arg), void* arg);
int EVP_RAND_read_params(EVP_RAND* rand, VARL_PARAM* params);
const VARL_PARAM* EVP_RAND_param_list(const EVP_RAND* rand);
const VARL_PARAM* EVP_RAND_ctx_param_list(const EVP_RAND* rand);
const VARL_PARAM* EVP_RAND_ctx_settable_list(const EVP_RAND* rand);

/* Instances. */
EVP_RAND_CTX* EVP_RAND_CTX_new(EVP_RAND* rand, EVP_RAND_CTX* parent);
void EVP_RAND_CTX_dispose(EVP_RAND_CTX* ctx);
EVP_RAND* EVP_RAND_CTX_method_of(EVP_RAND_CTX* ctx);
/* Seeds the instance and fixes its security strength in bits. pstr is a personalisation string
   that sets this instance apart from others; it adds to the entropy input and does not replace it. */
int EVP_RAND_activate(EVP_RAND_CTX* ctx, unsigned int strength, int prediction_resistance,
                      const unsigned char* pstr, size_t pstr_len, const VARL_PARAM* params);
int EVP_RAND_deactivate(EVP_RAND_CTX* ctx);
/* The strength asked for must not exceed what the instance supports: a 128-bit generator cannot
   serve a 256-bit request. Prediction resistance asks for fresh entropy before the output, which
   makes the call slower. */
int EVP_RAND_produce(EVP_RAND_CTX* ctx, unsigned char* out, size_t outlen, unsigned int strength,
                     int prediction_resistance, const unsigned char* addin, size_t addin_len);
int EVP_RAND_refresh(EVP_RAND_CTX* ctx, int prediction_resistance, const unsigned char* ent, size_t ent_len,
                     const unsigned char* addin, size_t addin_len);
int EVP_RAND_make_nonce(EVP_RAND_CTX* ctx, unsigned char* out, size_t outlen);
/* Needed on a parent whose children run in different threads, since they all draw their seed from
   it; RAND_R_PARENT_LOCKING_NOT_ENABLED names the failure. */
int EVP_RAND_enable_locking(EVP_RAND_CTX* ctx);
int EVP_RAND_CTX_check_zeroization(EVP_RAND_CTX* ctx);
unsigned int EVP_RAND_CTX_strength_of(EVP_RAND_CTX* ctx);
/* Compare the result with EVP_RAND_STATE_READY instead of testing it for nonzero: the error state
   is 2 and would also count as true. */
int EVP_RAND_CTX_state_of(EVP_RAND_CTX* ctx);
int EVP_RAND_CTX_read_params(EVP_RAND_CTX* ctx, VARL_PARAM* params);
int EVP_RAND_CTX_apply_params(EVP_RAND_CTX* ctx, const VARL_PARAM* params);
const VARL_PARAM* EVP_RAND_CTX_param_list(EVP_RAND_CTX* ctx);
const VARL_PARAM* EVP_RAND_CTX_settable_list(EVP_RAND_CTX* ctx);

#define EVP_RAND_STATE_UNINITIALISED 0
#define EVP_RAND_STATE_READY 1
#define EVP_RAND_STATE_ERROR 2

/* The replaceable random method. */
typedef struct rand_functions_st {
    /* No function in this table receives a context or user pointer, so a replacement has to keep
       its state in static or thread-local storage. */
    int (*seed)(const void* buf, int num);
    /* May be left NULL, in which case drawing gives -1. num is an int, so a size_t request above
       INT_MAX does not fit in one call. */
    int (*bytes)(unsigned char* buf, int num);
    void (*cleanup)(void);
    /* entropy is the caller's estimate of the real randomness in buf, which can be far below num:
       a long but predictable text adds almost none. */
    int (*add)(const void* buf, int num, double entropy);
    int (*pseudorand)(unsigned char* buf, int num);
    int (*status)(void);
} RAND_FUNCTIONS;

/* Drawing: 1 on success, 0 on failure, -1 when a replacement method has no
 * bytes function. */
int RAND_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);
int RAND_priv_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);
/* Test for a result of exactly 1. A plain truth test would take the -1 of a method without a bytes
   function for success and use an unfilled buffer. */
int RAND_bytes_default(unsigned char* buf, int num);
int RAND_priv_bytes_default(unsigned char* buf, int num);
int RAND_pseudo_bytes(unsigned char* buf, int num);
void RAND_seed_data(const void* buf, int num);
void RAND_mix(const void* buf, int num, double entropy);
int RAND_ready(void);
int RAND_collect_entropy(void);
const RAND_FUNCTIONS* RAND_current_method(void);
/* To replace the method for a while, keep the pointer from RAND_current_method and install it
   again afterwards. */
int RAND_install_method(const RAND_FUNCTIONS* meth);
int RAND_install_engine(struct engine_st* engine);
const RAND_FUNCTIONS* RAND_builtin_method(void);
void RAND_keep_devices(int keep);
EVP_RAND_CTX* RAND_get0_primary(VARL_LIBRARY_CONTEXT* ctx);
EVP_RAND_CTX* RAND_public_generator(VARL_LIBRARY_CONTEXT* ctx);
EVP_RAND_CTX* RAND_private_generator(VARL_LIBRARY_CONTEXT* ctx);
/* Choose the type before the generators are first used; RAND_R_DRBG_ALREADY_INITIALIZED is the
   reason kept for a choice made too late. */
int RAND_set_DRBG_type(VARL_LIBRARY_CONTEXT* ctx, const char* drbg, const char* propq, const char* cipher,
                       const char* digest);
int RAND_set_seed_source_type(VARL_LIBRARY_CONTEXT* ctx, const char* seed, const char* propq);

/* The seed file. */
int RAND_load_file(const char* file, int32_t max_bytes);
int RAND_write_file(const char* file);
const char* RAND_file_name(char* buf, size_t num);

/* Registers the reason texts of the random-generation library (36) unless
 * they are already known; 1. */
int ERR_load_RAND_texts(void);

/* Reasons of the random-generation error library (36). */
#define RAND_R_PRNG_NOT_SEEDED 100
#define RAND_R_FUNCTION_NOT_IMPLEMENTED 101
#define RAND_R_ADDITIONAL_INPUT_TOO_LONG 102
#define RAND_R_ALREADY_INSTANTIATED 103
#define RAND_R_DRBG_NOT_INITIALISED 104
#define RAND_R_ARGUMENT_OUT_OF_RANGE 105
#define RAND_R_ENTROPY_INPUT_TOO_LONG 106
#define RAND_R_ERROR_INITIALISING_DRBG 107
#define RAND_R_ERROR_INSTANTIATING_DRBG 108
#define RAND_R_ERROR_RETRIEVING_ADDITIONAL_INPUT 109
#define RAND_R_ERROR_RETRIEVING_ENTROPY 110
#define RAND_R_ERROR_RETRIEVING_NONCE 111
#define RAND_R_GENERATE_ERROR 112
#define RAND_R_INTERNAL_ERROR 113
#define RAND_R_IN_ERROR_STATE 114
#define RAND_R_NOT_INSTANTIATED 115
#define RAND_R_PERSONALISATION_STRING_TOO_LONG 116
#define RAND_R_REQUEST_TOO_LARGE_FOR_DRBG 117
#define RAND_R_RESEED_ERROR 118
#define RAND_R_SELFTEST_FAILURE 119
#define RAND_R_UNSUPPORTED_DRBG_TYPE 120
#define RAND_R_CANNOT_OPEN_FILE 121
#define RAND_R_NOT_A_REGULAR_FILE 122
#define RAND_R_ERROR_WRITING_FILE 123
#define RAND_R_ENTROPY_OUT_OF_RANGE 124
#define RAND_R_RANDOM_POOL_OVERFLOW 125
#define RAND_R_FAILED_TO_CREATE_LOCK 126
#define RAND_R_ERROR_ENTROPY_POOL_WAS_IGNORED 127
#define RAND_R_NO_DRBG_IMPLEMENTATION_SELECTED 128
#define RAND_R_DRBG_ALREADY_INITIALIZED 129
#define RAND_R_PARENT_LOCKING_NOT_ENABLED 130
#define RAND_R_PARENT_STRENGTH_TOO_WEAK 131
#define RAND_R_UNSUPPORTED_DRBG_FLAGS 132
#define RAND_R_PREDICTION_RESISTANCE_NOT_SUPPORTED 133
#define RAND_R_RANDOM_POOL_UNDERFLOW 134
#define RAND_R_TOO_LITTLE_NONCE_REQUESTED 135
#define RAND_R_TOO_MUCH_NONCE_REQUESTED 136
/* The numbers are not contiguous: 137 and 142 have no name here, so code that walks the range must
   expect gaps. */
#define RAND_R_UNABLE_TO_GET_PARENT_STRENGTH 138
#define RAND_R_INSUFFICIENT_DRBG_STRENGTH 139
#define RAND_R_UNABLE_TO_LOCK_PARENT 140
#define RAND_R_UNABLE_TO_GET_PARENT_RESEED_PROP_COUNTER 141
#define RAND_R_UNABLE_TO_CREATE_DRBG 143
#define RAND_R_UNABLE_TO_FETCH_DRBG 144

#ifdef __cplusplus
}
#endif

#endif
