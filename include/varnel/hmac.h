/* HMAC over any digest, keyed once and restarted per message. */
#ifndef VARNEL_HMAC_H
#define VARNEL_HMAC_H

#include <stddef.h>

#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Computes a keyed digest through an opaque state that callers reach only by pointer, fed piece by
   piece; a one-shot entry instead takes key and data in a single call and needs no state from the
   caller. */
typedef struct hmac_state_st HMAC_STATE;

#define HMAC_MAX_MD_CBLOCK 144

HMAC_STATE* HMAC_STATE_alloc(void);
void HMAC_STATE_dispose(HMAC_STATE* state);
int HMAC_STATE_clear(HMAC_STATE* state);
/* Key length is an int while message lengths are size_t, so a length held as size_t must be known
   to fit before it is passed. */
int HMAC_begin(HMAC_STATE* state, const void* key, int keylen, const EVP_MD* md, struct engine_st* engine);
int HMAC_begin_fresh(HMAC_STATE* state, const void* key, int keylen, const EVP_MD* md);
int HMAC_feed(HMAC_STATE* state, const unsigned char* data, size_t len);
int HMAC_finish(HMAC_STATE* state, unsigned char* out, unsigned int* outlen);
size_t HMAC_output_size(const HMAC_STATE* state);
int HMAC_STATE_copy(HMAC_STATE* dst, HMAC_STATE* src);
void HMAC_STATE_set_flags(HMAC_STATE* state, unsigned long flags);
const EVP_MD* HMAC_STATE_digest_of(const HMAC_STATE* state);
unsigned char* HMAC_oneshot(const EVP_MD* md, const void* key, int keylen, const unsigned char* data, size_t len,
                            unsigned char* out, unsigned int* outlen);

#ifdef __cplusplus
}
#endif

#endif
