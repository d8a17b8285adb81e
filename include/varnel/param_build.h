/* Building parameter arrays from queued values, duplicating and merging
 * arrays, and parameters from text. */
#ifndef VARNEL_PARAM_BUILD_H
#define VARNEL_PARAM_BUILD_H

#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares an opaque builder and helpers that work on finished parameter arrays. A caller creates
   a builder, adds values one at a time under a key, then has VARL_PARAM_BLD_to_param turn them
   into one VARL_PARAM array. The builder and the array are separate objects with separate destroy
   functions, so releasing one is no substitute for releasing the other. */
typedef struct varl_param_bld_st VARL_PARAM_BLD;

VARL_PARAM_BLD* VARL_PARAM_BLD_create(void);
void VARL_PARAM_BLD_destroy(VARL_PARAM_BLD* bld);
VARL_PARAM* VARL_PARAM_BLD_to_param(VARL_PARAM_BLD* bld);

int VARL_PARAM_BLD_queue_int(VARL_PARAM_BLD* bld, const char* key, int val);
int VARL_PARAM_BLD_queue_uint(VARL_PARAM_BLD* bld, const char* key, unsigned int val);
int VARL_PARAM_BLD_queue_long(VARL_PARAM_BLD* bld, const char* key, long val);
int VARL_PARAM_BLD_queue_ulong(VARL_PARAM_BLD* bld, const char* key, unsigned long val);
int VARL_PARAM_BLD_queue_int32(VARL_PARAM_BLD* bld, const char* key, int32_t val);
int VARL_PARAM_BLD_queue_uint32(VARL_PARAM_BLD* bld, const char* key, uint32_t val);
int VARL_PARAM_BLD_queue_int64(VARL_PARAM_BLD* bld, const char* key, int64_t val);
int VARL_PARAM_BLD_queue_uint64(VARL_PARAM_BLD* bld, const char* key, uint64_t val);
int VARL_PARAM_BLD_queue_size(VARL_PARAM_BLD* bld, const char* key, size_t val);
int VARL_PARAM_BLD_queue_time(VARL_PARAM_BLD* bld, const char* key, time_t val);
int VARL_PARAM_BLD_queue_double(VARL_PARAM_BLD* bld, const char* key, double val);
int VARL_PARAM_BLD_push_bignum(VARL_PARAM_BLD* bld, const char* key, const struct bignum_st* bn);
/* The extra sz lets the caller fix the width of the number, where VARL_PARAM_BLD_push_bignum is
   given the number alone. */
int VARL_PARAM_BLD_push_BN_pad(VARL_PARAM_BLD* bld, const char* key, const struct bignum_st* bn, size_t sz);
int VARL_PARAM_BLD_push_utf8_string(VARL_PARAM_BLD* bld, const char* key, const char* buf, size_t bsize);
int VARL_PARAM_BLD_push_utf8_ptr(VARL_PARAM_BLD* bld, const char* key, char* buf, size_t bsize);
int VARL_PARAM_BLD_push_octet_string(VARL_PARAM_BLD* bld, const char* key, const void* buf, size_t bsize);
int VARL_PARAM_BLD_push_octet_ptr(VARL_PARAM_BLD* bld, const char* key, void* buf, size_t bsize);

VARL_PARAM* VARL_PARAM_duplicate(const VARL_PARAM* p);
/* Both inputs are const, so the combined array comes back as the result and neither source is
   edited. */
VARL_PARAM* VARL_PARAM_merge(const VARL_PARAM* p1, const VARL_PARAM* p2);
void VARL_PARAM_destroy(VARL_PARAM* p);

/* Whether the key was found is reported through found, apart from the int result, so check both. */
int VARL_PARAM_allocate_from_text(VARL_PARAM* to, const VARL_PARAM* paramdefs, const char* key, const char* value,
                                  size_t value_n, int* found);

#ifdef __cplusplus
}
#endif

#endif
