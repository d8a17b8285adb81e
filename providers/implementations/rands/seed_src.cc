// SEED-SRC: the generator that draws straight from the system's entropy.
// It has no parent, no state to seed and no lock of its own.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rand_pool.h"
#include "providers/implementations/rands/drbg_local.h"
#include "varnel/provider.h"

namespace {

// Serves random bytes from the system through a short-lived entropy pool, behind a provider
// dispatch table. A context carries little more than a state: instantiate sets it to ready,
// uninstantiate takes it back, and generate, reseed and get_seed fail in any other state. Both
// paths that yield bytes go through gather, which builds a new pool for the request, so no random
// material stays in the context between calls. A buffer handed out by seed_get_seed belongs to the
// caller until it comes back through seed_clear_seed.
struct SeedSrc {
    void* provctx;
    int state;
};

// Returns 0 so that callers can report and fail in one return statement; func names the entry
// point to blame in the error record.
int not_ready(const SeedSrc* s, const char* func) {
    VARL_RAISE_AS(func, ERR_LIB_PROV, s->state == VARL_DRBG_ERROR ? PROV_R_IN_ERROR_STATE : PROV_R_NOT_INSTANTIATED);
    return 0;
}

// A parent is refused because the bytes come from the system and not from another generator in a
// chain.
void* seed_src_new(void* provctx, void* parent, const VARL_DISPATCH_ENTRY*) {
    if (parent) {
        VARL_RAISE_AS("seed_src_new", ERR_LIB_PROV, PROV_R_SEED_SOURCES_MUST_NOT_HAVE_A_PARENT);
        return nullptr;
    }
    auto* s = static_cast<SeedSrc*>(VARL_zalloc(sizeof(SeedSrc)));
    if (!s) {
        VARL_RAISE_AS("seed_src_new", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The state needs no assignment here, as the allocation is zero-filled; the context still has
    // to be instantiated before use.
    s->provctx = provctx;
    return s;
}

void seed_src_free(void* vs) { VARL_free(vs); }

// Touches no entropy, so a system that cannot deliver shows up at the first generate or get_seed
// call and not here.
int seed_src_instantiate(void* vs, unsigned int, int, const unsigned char*, size_t, const VARL_PARAM*) {
    static_cast<SeedSrc*>(vs)->state = VARL_DRBG_READY;
    return 1;
}

int seed_src_uninstantiate(void* vs) {
    static_cast<SeedSrc*>(vs)->state = VARL_DRBG_UNINITIALISED;
    return 1;
}

// Gathers a pool of `strength` bits and min_len..max_len bytes; the pool,
// or NULL when the system gave too little.
VARL_ENTROPY_POOL* gather(unsigned int strength, size_t min_len, size_t max_len) {
    VARL_ENTROPY_POOL* pool = varl_rand_pool_new(static_cast<int>(strength), 1, min_len, max_len);
    if (!pool) {
        VARL_RAISE_AS("seed_src_generate", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The pool is released on this path too, so a caller that gets NULL has nothing to clean up.
    if (varl_pool_gather_entropy(pool) == 0) {
        varl_rand_pool_release(pool);
        return nullptr;
    }
    return pool;
}

int seed_src_generate(void* vs, unsigned char* out, size_t outlen, unsigned int strength, int, const unsigned char*,
                      size_t) {
    auto* s = static_cast<SeedSrc*>(vs);
    if (s->state != VARL_DRBG_READY) return not_ready(s, "seed_src_generate");
    // Minimum and maximum are both outlen, which ties the pool to the exact size of out; a request
    // for 32 bytes asks for 32 and allows no more.
    VARL_ENTROPY_POOL* pool = gather(strength, outlen, outlen);
    if (!pool) return 0;
    std::memcpy(out, varl_rand_pool_data(pool), varl_rand_pool_filled(pool));
    varl_rand_pool_release(pool);
    return 1;
}

// With nothing stored to refresh, a reseed comes down to the state check.
int seed_src_reseed(void* vs, int, const unsigned char*, size_t, const unsigned char*, size_t) {
    auto* s = static_cast<SeedSrc*>(vs);
    return s->state == VARL_DRBG_READY ? 1 : not_ready(s, "seed_src_reseed");
}

int seed_src_enable_locking(void*) { return 1; }
int seed_src_lock(void*) { return 1; }
void seed_src_unlock(void*) {}

const VARL_PARAM kGettable[] = {
    {"state", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {"strength", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"max_request", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VARL_PARAM* seed_src_gettable(void*, void*) { return kGettable; }

// A parameter the caller did not ask for is skipped; a failed write is what makes this return 0.
// Strength and request limit are constants, as the context stores neither.
int seed_src_get_ctx_params(void* vs, VARL_PARAM params[]) {
    auto* s = static_cast<SeedSrc*>(vs);
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "state")) && !VARL_PARAM_write_int(p, s->state)) return 0;
    if ((p = VARL_PARAM_find(params, "strength")) && !VARL_PARAM_write_int(p, 1024)) return 0;
    if ((p = VARL_PARAM_find(params, "max_request")) && !VARL_PARAM_write_size(p, 128)) return 0;
    return 1;
}

int seed_src_verify_zeroization(void*) { return 1; }

// The seed carries the entropy the child asks for: with material credited
// below 8 bits a byte the pool may grow past the minimum, up to the
// child's maximum.
size_t seed_get_seed(void* vs, unsigned char** pout, int entropy, size_t min_len, size_t max_len, int,
                     const unsigned char*, size_t) {
    auto* s = static_cast<SeedSrc*>(vs);
    // Bits are rounded up to whole bytes: 256 gives (256 + 7) / 8 = 32 and 257 gives 33. A
    // negative entropy counts as no demand, leaving min_len to decide.
    size_t bytes = entropy >= 0 ? (static_cast<size_t>(entropy) + 7) / 8 : 0;
    if (bytes < min_len) bytes = min_len;
    // Checked after min_len is applied, so a min_len above max_len fails here as well. For
    // example, 384 bits need 48 bytes and cannot fit a max_len of 32.
    if (bytes > max_len) {
        VARL_RAISE_AS("seed_get_seed", ERR_LIB_PROV, PROV_R_ENTROPY_SOURCE_STRENGTH_TOO_WEAK);
        return 0;
    }
    if (s->state != VARL_DRBG_READY) return not_ready(s, "seed_src_generate");
    VARL_ENTROPY_POOL* pool = gather(entropy > 0 ? static_cast<unsigned int>(entropy) : 0, bytes, max_len);
    if (!pool) return 0;
    // The filled length can lie above the requested bytes, so the allocation, the copy and the
    // return value all use it.
    size_t len = varl_rand_pool_filled(pool);
    auto* buf = static_cast<unsigned char*>(CRYPTO_secmem_alloc(len, __FILE__, __LINE__));
    if (!buf) {
        VARL_RAISE_AS("seed_get_seed", ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        varl_rand_pool_release(pool);
        return 0;
    }
    // The copy has to come before the release, since the data still belongs to the pool.
    std::memcpy(buf, varl_rand_pool_data(pool), len);
    varl_rand_pool_release(pool);
    *pout = buf;
    return len;
}

// Takes the pointer and length that seed_get_seed gave out; the length tells the release how much
// to wipe.
void seed_clear_seed(void*, unsigned char* buffer, size_t len) {
    CRYPTO_secmem_release_wiped(buffer, len, __FILE__, __LINE__);
}

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_seed_src_functions[] = {
    {VARL_FUNC_RAND_NEWCTX, VARL_PROV_FN(&seed_src_new)},
    {VARL_FUNC_RAND_FREECTX, VARL_PROV_FN(&seed_src_free)},
    {VARL_FUNC_RAND_INSTANTIATE, VARL_PROV_FN(&seed_src_instantiate)},
    {VARL_FUNC_RAND_UNINSTANTIATE, VARL_PROV_FN(&seed_src_uninstantiate)},
    {VARL_FUNC_RAND_GENERATE, VARL_PROV_FN(&seed_src_generate)},
    {VARL_FUNC_RAND_RESEED, VARL_PROV_FN(&seed_src_reseed)},
    {VARL_FUNC_RAND_ENABLE_LOCKING, VARL_PROV_FN(&seed_src_enable_locking)},
    {VARL_FUNC_RAND_LOCK, VARL_PROV_FN(&seed_src_lock)},
    {VARL_FUNC_RAND_UNLOCK, VARL_PROV_FN(&seed_src_unlock)},
    {VARL_FUNC_RAND_GETTABLE_CTX_PARAMS, VARL_PROV_FN(&seed_src_gettable)},
    {VARL_FUNC_RAND_GET_CTX_PARAMS, VARL_PROV_FN(&seed_src_get_ctx_params)},
    {VARL_FUNC_RAND_VERIFY_ZEROIZATION, VARL_PROV_FN(&seed_src_verify_zeroization)},
    {VARL_FUNC_RAND_GET_SEED, VARL_PROV_FN(&seed_get_seed)},
    {VARL_FUNC_RAND_CLEAR_SEED, VARL_PROV_FN(&seed_clear_seed)},
    {0, nullptr},
};

}  // extern "C"
