/* Entropy pools: where seed material is collected, with the entropy it is
 * credited with, before a generator takes it. */
#ifndef TAMZEL_INTERNAL_RAND_POOL_H
#define TAMZEL_INTERNAL_RAND_POOL_H

#include <stddef.h>

#include "varnel/rand.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct varl_entropy_pool_st VARL_ENTROPY_POOL;

#define VARL_RAND_POOL_MAX_LENGTH 12288

VARL_ENTROPY_POOL* varl_rand_pool_new(int entropy_requested, int secure, size_t min_len, size_t max_len);
VARL_ENTROPY_POOL* varl_rand_pool_attach(const unsigned char* buffer, size_t len, size_t entropy);
void varl_rand_pool_release(VARL_ENTROPY_POOL* pool);
const unsigned char* varl_rand_pool_data(const VARL_ENTROPY_POOL* pool);
size_t varl_rand_pool_filled(const VARL_ENTROPY_POOL* pool);
size_t varl_rand_pool_entropy_bits(const VARL_ENTROPY_POOL* pool);
/* The caller owns the buffer afterwards (its allocated length is
 * varl_rand_pool_allocated before the call). */
unsigned char* varl_rand_pool_take_buffer(VARL_ENTROPY_POOL* pool);
void varl_rand_pool_return_buffer(VARL_ENTROPY_POOL* pool, unsigned char* buffer);
size_t varl_rand_pool_allocated(const VARL_ENTROPY_POOL* pool);
/* The credited bits once both the entropy requested and the minimum length
 * are reached, else 0. */
size_t varl_rand_pool_entropy_ready(const VARL_ENTROPY_POOL* pool);
size_t varl_rand_pool_entropy_missing(const VARL_ENTROPY_POOL* pool);
size_t varl_rand_pool_room(const VARL_ENTROPY_POOL* pool);
/* Bytes to add next at `entropy_factor` / 8 bytes per bit of entropy, raised
 * to reach the minimum length; the buffer is grown for them. 0 on failure. */
size_t varl_rand_pool_bytes_needed(VARL_ENTROPY_POOL* pool, unsigned int entropy_factor);
int varl_rand_pool_add(VARL_ENTROPY_POOL* pool, const unsigned char* bytes, size_t count, size_t entropy);
unsigned char* varl_rand_pool_add_begin(VARL_ENTROPY_POOL* pool, size_t count);
int varl_rand_pool_add_end(VARL_ENTROPY_POOL* pool, size_t count, size_t entropy);

#ifdef __cplusplus
}
#endif

/* System entropy from the calling task's timer.device. */
#ifdef __cplusplus
extern "C" {
#endif
/* Fills the pool from the entropy unit, then from timer jitter; the pool's
 * ready entropy in bits (0 when its request is not met). */
size_t varl_pool_gather_entropy(VARL_ENTROPY_POOL* pool);
/* Adds 16 bytes of per-call material (task, thread, time), credited 0. */
int varl_pool_add_nonce_material(VARL_ENTROPY_POOL* pool);
int varl_entropy_source_init(void);
void varl_entropy_source_cleanup(void);
void varl_entropy_source_keep_open(int keep);
#ifdef __cplusplus
}
#endif

#endif
