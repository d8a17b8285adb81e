// Entropy pools: a growable buffer of seed material with the entropy it is
// credited with. Every buffer is wiped before it is freed.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rand_pool.h"

// Collects seed bytes together with a running total of the entropy credited to them, so that a
// caller can tell when both the requested entropy and the minimum length are reached. A pool
// either owns a buffer that grows on demand up to max_len, or is attached to bytes its caller
// keeps. Data enters by copy through varl_rand_pool_add, or in place between
// varl_rand_pool_add_begin and varl_rand_pool_add_end. The room checks are plain unsigned
// subtractions, so len must stay at or below both alloc_len and max_len.
struct varl_entropy_pool_st {
    unsigned char* buffer;
    size_t len;
    // Set when the buffer belongs to the caller: such a pool is not grown, and release leaves its
    // buffer alone.
    int attached;
    int secure;
    size_t min_len;
    size_t max_len;
    // Capacity of the buffer, which is also the size handed to the wiping free, so it must change
    // together with buffer.
    size_t alloc_len;
    size_t entropy;
    size_t entropy_requested;
};

namespace {

constexpr size_t kMinAlloc = 48;
constexpr size_t kMinAllocSecure = 16;

unsigned char* pool_alloc(size_t n, bool secure) {
    return static_cast<unsigned char*>(secure ? CRYPTO_secmem_alloc_zeroed(n, __FILE__, __LINE__)
                                              : CRYPTO_mem_alloc_zeroed(n, __FILE__, __LINE__));
}

void pool_free(unsigned char* p, size_t n, bool secure) {
    if (secure)
        CRYPTO_secmem_release_wiped(p, n, __FILE__, __LINE__);
    else
        CRYPTO_mem_release_wiped(p, n, __FILE__, __LINE__);
}

// Ensures needed free bytes after len, moving the data to a larger buffer if necessary. Growth
// frees the old buffer, so pointers obtained from the pool earlier become stale. On failure the
// pool is unchanged.
int rand_pool_grow(VARL_ENTROPY_POOL* pool, size_t needed) {
    if (pool->alloc_len - pool->len >= needed) return 1;
    if (pool->attached || pool->max_len - pool->len < needed) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    size_t size = pool->alloc_len;
    // Doubles until the request fits, or settles on max_len, which the check above has shown to be
    // enough. With alloc_len 48, len 40, needed 100 and max_len 1000, size goes 96, then 192,
    // leaving 152 bytes free.
    do {
        size = size < pool->max_len / 2 ? size * 2 : pool->max_len;
    } while (size - pool->len < needed);
    unsigned char* grown = pool_alloc(size, pool->secure);
    if (!grown) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (pool->len) std::memcpy(grown, pool->buffer, pool->len);
    pool_free(pool->buffer, pool->alloc_len, pool->secure);
    pool->buffer = grown;
    pool->alloc_len = size;
    return 1;
}

}  // namespace

extern "C" {

VARL_ENTROPY_POOL* varl_rand_pool_new(int entropy_requested, int secure, size_t min_len, size_t max_len) {
    auto* pool = static_cast<VARL_ENTROPY_POOL*>(VARL_zalloc(sizeof(VARL_ENTROPY_POOL)));
    if (!pool) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    size_t first = secure ? kMinAllocSecure : kMinAlloc;
    pool->min_len = min_len;
    pool->max_len = max_len < VARL_RAND_POOL_MAX_LENGTH ? max_len : VARL_RAND_POOL_MAX_LENGTH;
    pool->alloc_len = min_len > first ? min_len : first;
    if (pool->alloc_len > pool->max_len) pool->alloc_len = pool->max_len;
    pool->secure = secure ? 1 : 0;
    // A zero max_len gives a zero alloc_len, yet one byte is still allocated so that buffer is not
    // null; release repeats the same adjustment.
    pool->buffer = pool_alloc(pool->alloc_len ? pool->alloc_len : 1, pool->secure);
    if (!pool->buffer) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_MALLOC_FAILURE);
        VARL_free(pool);
        return nullptr;
    }
    pool->entropy_requested = entropy_requested > 0 ? static_cast<size_t>(entropy_requested) : 0;
    return pool;
}

// Wraps existing bytes without copying them, so they must outlive the pool. With max_len equal to
// len there is no room left, and any add of one or more bytes is refused before it could write
// through the cast.
VARL_ENTROPY_POOL* varl_rand_pool_attach(const unsigned char* buffer, size_t len, size_t entropy) {
    auto* pool = static_cast<VARL_ENTROPY_POOL*>(VARL_zalloc(sizeof(VARL_ENTROPY_POOL)));
    if (!pool) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    pool->buffer = const_cast<unsigned char*>(buffer);
    pool->len = pool->min_len = pool->max_len = pool->alloc_len = len;
    pool->attached = 1;
    pool->entropy = entropy;
    return pool;
}

void varl_rand_pool_release(VARL_ENTROPY_POOL* pool) {
    if (!pool) return;
    if (!pool->attached && pool->buffer) pool_free(pool->buffer, pool->alloc_len ? pool->alloc_len : 1, pool->secure);
    VARL_free(pool);
}

const unsigned char* varl_rand_pool_data(const VARL_ENTROPY_POOL* pool) { return pool->buffer; }
size_t varl_rand_pool_filled(const VARL_ENTROPY_POOL* pool) { return pool->len; }
size_t varl_rand_pool_entropy_bits(const VARL_ENTROPY_POOL* pool) { return pool->entropy; }
size_t varl_rand_pool_allocated(const VARL_ENTROPY_POOL* pool) { return pool->alloc_len; }

// Hands the buffer to the caller and forgets it, so release no longer frees it. len is kept
// because varl_rand_pool_return_buffer uses it to know how much to wipe.
unsigned char* varl_rand_pool_take_buffer(VARL_ENTROPY_POOL* pool) {
    unsigned char* b = pool->buffer;
    pool->buffer = nullptr;
    pool->entropy = 0;
    return b;
}

void varl_rand_pool_return_buffer(VARL_ENTROPY_POOL* pool, unsigned char* buffer) {
    pool->buffer = buffer;
    VARNEL_wipe(pool->buffer, pool->len);
    pool->len = 0;
}

// Returns the credited entropy only when both the entropy and length goals are met; 0 means not
// ready.
size_t varl_rand_pool_entropy_ready(const VARL_ENTROPY_POOL* pool) {
    if (pool->entropy < pool->entropy_requested || pool->len < pool->min_len) return 0;
    return pool->entropy;
}

size_t varl_rand_pool_entropy_missing(const VARL_ENTROPY_POOL* pool) {
    return pool->entropy < pool->entropy_requested ? pool->entropy_requested - pool->entropy : 0;
}

size_t varl_rand_pool_room(const VARL_ENTROPY_POOL* pool) { return pool->max_len - pool->len; }

size_t varl_rand_pool_bytes_needed(VARL_ENTROPY_POOL* pool, unsigned int entropy_factor) {
    if (entropy_factor == 0) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE);
        return 0;
    }
    uint32_t missing = static_cast<uint32_t>(varl_rand_pool_entropy_missing(pool));
    // entropy_factor is the number of raw bits gathered per bit of entropy, and adding 7 rounds up
    // to whole bytes. With 256 bits missing and a factor of 2, (512 + 7) / 8 gives 64 bytes.
    size_t needed = static_cast<uint32_t>(missing * entropy_factor + 7) / 8;
    if (needed > pool->max_len - pool->len) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW);
        return 0;
    }
    // Even when little or no entropy is missing, enough bytes are requested to reach min_len.
    if (pool->len < pool->min_len && needed < pool->min_len - pool->len) needed = pool->min_len - pool->len;
    if (!rand_pool_grow(pool, needed)) {
        // Leaves the pool with no room, so later non-empty adds fail too instead of continuing
        // with a partly filled pool.
        pool->max_len = pool->len = 0;
        return 0;
    }
    return needed;
}

int varl_rand_pool_add(VARL_ENTROPY_POOL* pool, const unsigned char* bytes, size_t count, size_t entropy) {
    if (count > pool->max_len - pool->len) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG);
        return 0;
    }
    if (!pool->buffer) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (count == 0) return 1;
    // The source is the pool's own free space, meaning the bytes were written in place and belong
    // to varl_rand_pool_add_end. When the buffer is full this address is one past its end and may
    // be an unrelated object, hence the second test.
    if (bytes == pool->buffer + pool->len && pool->len < pool->alloc_len) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!rand_pool_grow(pool, count)) return 0;
    std::memcpy(pool->buffer + pool->len, bytes, count);
    pool->len += count;
    pool->entropy += entropy;
    return 1;
}

// Returns where the caller may write up to count bytes. Nothing is counted until
// varl_rand_pool_add_end, and no other add should come between, since it could move the buffer or
// use the same space.
unsigned char* varl_rand_pool_add_begin(VARL_ENTROPY_POOL* pool, size_t count) {
    if (count == 0) return nullptr;
    if (count > pool->max_len - pool->len) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW);
        return nullptr;
    }
    if (!pool->buffer) {
        VARL_RAISE(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    if (!rand_pool_grow(pool, count)) return nullptr;
    return pool->buffer + pool->len;
}

int varl_rand_pool_add_end(VARL_ENTROPY_POOL* pool, size_t count, size_t entropy) {
    // Checked against alloc_len, not max_len, because the bytes must already lie inside the
    // present buffer.
    if (count > pool->alloc_len - pool->len) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW);
        return 0;
    }
    // Ending with zero bytes succeeds but credits no entropy, whatever the caller passed.
    if (count > 0) {
        pool->len += count;
        pool->entropy += entropy;
    }
    return 1;
}

}  // extern "C"
