// Entropy and nonces for providers (the core's seeding functions), from the
// calling task's system entropy.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rand_core.h"
#include "internal/rand_pool.h"

namespace {

// Collects entropy or nonce material in a temporary pool and hands the pool's buffer to the
// provider. hand_out reads the length, detaches the buffer and then releases the pool, so the
// buffer outlives it and belongs to the caller. A return of 0 means failure.
size_t hand_out(VARL_ENTROPY_POOL* pool, unsigned char** out) {
    size_t len = varl_rand_pool_filled(pool);
    *out = varl_rand_pool_take_buffer(pool);
    varl_rand_pool_release(pool);
    return len;
}

}  // namespace

extern "C" {

size_t varl_rand_get_entropy(const VARL_CORE_HANDLE*, unsigned char** out, int entropy, size_t min_len,
                             size_t max_len) {
    *out = nullptr;
    VARL_ENTROPY_POOL* pool = varl_rand_pool_new(entropy, 1, min_len, max_len);
    if (!pool) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // No usable entropy means no buffer: the pool is released here and the output stays null.
    if (varl_pool_gather_entropy(pool) == 0) {
        varl_rand_pool_release(pool);
        return 0;
    }
    return hand_out(pool, out);
}

size_t varl_rand_get_nonce(const VARL_CORE_HANDLE*, unsigned char** out, size_t min_len, size_t max_len,
                           const void* salt, size_t salt_len) {
    *out = nullptr;
    VARL_ENTROPY_POOL* pool = varl_rand_pool_new(0, 0, min_len, max_len);
    if (!pool) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The optional salt is added after the nonce material, and a failure of either step gives up
    // the whole pool.
    if (!varl_pool_add_nonce_material(pool) ||
        (salt && !varl_rand_pool_add(pool, static_cast<const unsigned char*>(salt), salt_len, 0))) {
        varl_rand_pool_release(pool);
        return 0;
    }
    return hand_out(pool, out);
}

}  // extern "C"
