// TEST-RAND: hands out the bytes set with "test_entropy", front to back, and
// the nonce set with "test_nonce", so that a child DRBG's output can be
// reproduced in tests.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "providers/implementations/rands/drbg_local.h"
#include "varnel/provider.h"

namespace {

// Replays caller-supplied bytes as if they were random output, behind the same kind of dispatch
// table as a real generator. Parameters load the entropy, nonce and strength, either directly or
// as part of instantiate; generate then copies from the entropy buffer and moves entropy_pos
// forward, while the nonce and seed calls read without moving it. The context owns both buffers
// and the optional lock. The invariant to keep is entropy_pos <= entropy_len, because generate
// subtracts the two as unsigned values. Requests above the configured strength are refused.
struct TestRng {
    void* provctx;
    int state;
    unsigned int strength;
    size_t max_request;
    unsigned char* entropy;
    unsigned char* nonce;
    size_t entropy_len;
    size_t entropy_pos;
    size_t nonce_len;
    CRYPTO_SHARED_LOCK* lock;
};

void* test_rng_new(void* provctx, void*, const VARL_DISPATCH_ENTRY*) {
    auto* t = static_cast<TestRng*>(VARL_zalloc(sizeof(TestRng)));
    if (!t) return nullptr;
    t->provctx = provctx;
    // Strength stays 0 from the zero-filled allocation, so instantiating with any higher strength
    // fails until the "strength" parameter has been set.
    t->max_request = 0x7FFFFFFF;
    return t;
}

void test_rng_free(void* vt) {
    auto* t = static_cast<TestRng*>(vt);
    if (!t) return;
    // The stored lengths go along with the buffers, so each length must match its buffer whenever
    // the pair is changed.
    VARL_clear_free(t->entropy, t->entropy_len);
    VARL_clear_free(t->nonce, t->nonce_len);
    CRYPTO_lock_destroy(t->lock);
    VARL_free(t);
}

// Replaces *dst with a copy of the octet string; 0 when it cannot be read.
int take_octets(const VARL_PARAM* p, unsigned char** dst, size_t* dst_len) {
    void* copy = nullptr;
    size_t len = 0;
    // Starting from a null pointer and a limit of 0 leaves the allocation to the reader; the
    // result then belongs to the context.
    if (!VARL_PARAM_read_octets(p, &copy, 0, &len)) return 0;
    // The old buffer goes after the new one has been read, so a failed read leaves the previous
    // pointer and length intact.
    VARL_clear_free(*dst, *dst_len);
    *dst = static_cast<unsigned char*>(copy);
    *dst_len = len;
    return 1;
}

// Parameters are applied one after another with no rollback: if a later one fails, the earlier
// ones stay in force.
int test_rng_set_ctx_params(void* vt, const VARL_PARAM params[]) {
    auto* t = static_cast<TestRng*>(vt);
    if (!params) return 1;
    const VARL_PARAM* p;
    if ((p = VARL_PARAM_find_const(params, "strength")) && !VARL_PARAM_read_uint(p, &t->strength)) return 0;
    if ((p = VARL_PARAM_find_const(params, "test_entropy"))) {
        if (!take_octets(p, &t->entropy, &t->entropy_len)) return 0;
        // A shorter replacement would otherwise leave the position past the end, and the unsigned
        // subtraction in generate would wrap to a huge count.
        t->entropy_pos = 0;
    }
    if ((p = VARL_PARAM_find_const(params, "test_nonce")) && !take_octets(p, &t->nonce, &t->nonce_len)) return 0;
    if ((p = VARL_PARAM_find_const(params, "max_request")) && !VARL_PARAM_read_size(p, &t->max_request)) return 0;
    return 1;
}

int test_rng_instantiate(void* vt, unsigned int strength, int, const unsigned char*, size_t,
                         const VARL_PARAM params[]) {
    auto* t = static_cast<TestRng*>(vt);
    // Parameters come first so that a strength passed in this very call counts: with "strength"
    // 256 in params, a request for 128 passes even on a new context.
    if (!test_rng_set_ctx_params(t, params) || strength > t->strength) return 0;
    t->entropy_pos = 0;
    t->state = VARL_DRBG_READY;
    return 1;
}

// Rewinds but keeps the loaded bytes, so the next instantiate replays the same sequence.
int test_rng_uninstantiate(void* vt) {
    auto* t = static_cast<TestRng*>(vt);
    t->entropy_pos = 0;
    t->state = VARL_DRBG_UNINITIALISED;
    return 1;
}

int test_rng_generate(void* vt, unsigned char* out, size_t outlen, unsigned int strength, int, const unsigned char*,
                      size_t) {
    auto* t = static_cast<TestRng*>(vt);
    // With 48 bytes loaded and position 32, a request for 16 succeeds and moves to 48; one more
    // byte then fails, as 48 - 48 is less than 1. A refused request changes neither out nor the
    // position.
    if (strength > t->strength || t->entropy_len - t->entropy_pos < outlen) return 0;
    // An empty request skips the copy, because entropy may still be null and memcpy must not be
    // given a null pointer.
    if (outlen) std::memcpy(out, t->entropy + t->entropy_pos, outlen);
    t->entropy_pos += outlen;
    return 1;
}

// Leaves the position alone, so output continues where it was and the replay stays predictable.
int test_rng_reseed(void*, int, const unsigned char*, size_t, const unsigned char*, size_t) { return 1; }

// A null out just asks for the length; otherwise out must have room for nonce_len bytes. Nothing
// is consumed, so repeated calls give the same nonce.
size_t test_rng_nonce(void* vt, unsigned char* out, unsigned int strength, size_t, size_t) {
    auto* t = static_cast<TestRng*>(vt);
    if (!t->nonce || strength > t->strength) return 0;
    if (out) std::memcpy(out, t->nonce, t->nonce_len);
    return t->nonce_len;
}

int test_rng_enable_locking(void* vt) {
    auto* t = static_cast<TestRng*>(vt);
    // A second call keeps the existing lock, since replacing it could pull it from under a thread
    // that holds it.
    if (!t || t->lock) return 1;
    t->lock = CRYPTO_lock_create();
    if (!t->lock) {
        VARL_RAISE_AS("test_rng_enable_locking", ERR_LIB_PROV, PROV_R_FAILED_TO_CREATE_LOCK);
        return 0;
    }
    return 1;
}

int test_rng_lock(void* vt) {
    auto* t = static_cast<TestRng*>(vt);
    // Until locking has been enabled there is nothing to take, and that counts as success; unlock
    // mirrors this by doing nothing.
    return !t->lock || CRYPTO_lock_exclusive(t->lock);
}

void test_rng_unlock(void* vt) {
    auto* t = static_cast<TestRng*>(vt);
    if (t->lock) CRYPTO_lock_release(t->lock);
}

const VARL_PARAM kGettable[] = {
    {"state", VARL_PARAM_INTEGER, nullptr, 4, 0},
    {"strength", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"max_request", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};
// These names have to agree with the ones test_rng_set_ctx_params looks up; the entry with the
// null name ends the list.
const VARL_PARAM kSettable[] = {
    {"test_entropy", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"test_nonce", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"strength", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {"max_request", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const VARL_PARAM* test_rng_gettable(void*, void*) { return kGettable; }
const VARL_PARAM* test_rng_settable(void*, void*) { return kSettable; }

int test_rng_get_ctx_params(void* vt, VARL_PARAM params[]) {
    auto* t = static_cast<TestRng*>(vt);
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "state")) && !VARL_PARAM_write_int(p, t->state)) return 0;
    if ((p = VARL_PARAM_find(params, "strength")) && !VARL_PARAM_write_int(p, static_cast<int>(t->strength)))
        return 0;
    if ((p = VARL_PARAM_find(params, "max_request")) && !VARL_PARAM_write_size(p, t->max_request)) return 0;
    return 1;
}

int test_rng_verify_zeroization(void*) { return 1; }

// Lends the context's own buffer instead of a copy: the pointer dies when "test_entropy" is set
// again or the context is freed. It starts at the front whatever entropy_pos says; with 48 bytes
// loaded and max_len 32, the length returned is 32.
size_t test_rng_get_seed(void* vt, unsigned char** pout, int, size_t, size_t max_len, int, const unsigned char*,
                         size_t) {
    auto* t = static_cast<TestRng*>(vt);
    *pout = t->entropy;
    return t->entropy_len > max_len ? max_len : t->entropy_len;
}

}  // namespace

extern "C" {

const VARL_DISPATCH_ENTRY varl_test_rng_functions[] = {
    {VARL_FUNC_RAND_NEWCTX, VARL_PROV_FN(&test_rng_new)},
    {VARL_FUNC_RAND_FREECTX, VARL_PROV_FN(&test_rng_free)},
    {VARL_FUNC_RAND_INSTANTIATE, VARL_PROV_FN(&test_rng_instantiate)},
    {VARL_FUNC_RAND_UNINSTANTIATE, VARL_PROV_FN(&test_rng_uninstantiate)},
    {VARL_FUNC_RAND_GENERATE, VARL_PROV_FN(&test_rng_generate)},
    {VARL_FUNC_RAND_RESEED, VARL_PROV_FN(&test_rng_reseed)},
    {VARL_FUNC_RAND_NONCE, VARL_PROV_FN(&test_rng_nonce)},
    {VARL_FUNC_RAND_ENABLE_LOCKING, VARL_PROV_FN(&test_rng_enable_locking)},
    {VARL_FUNC_RAND_LOCK, VARL_PROV_FN(&test_rng_lock)},
    {VARL_FUNC_RAND_UNLOCK, VARL_PROV_FN(&test_rng_unlock)},
    {VARL_FUNC_RAND_GETTABLE_CTX_PARAMS, VARL_PROV_FN(&test_rng_gettable)},
    {VARL_FUNC_RAND_SETTABLE_CTX_PARAMS, VARL_PROV_FN(&test_rng_settable)},
    {VARL_FUNC_RAND_GET_CTX_PARAMS, VARL_PROV_FN(&test_rng_get_ctx_params)},
    {VARL_FUNC_RAND_SET_CTX_PARAMS, VARL_PROV_FN(&test_rng_set_ctx_params)},
    {VARL_FUNC_RAND_VERIFY_ZEROIZATION, VARL_PROV_FN(&test_rng_verify_zeroization)},
    {VARL_FUNC_RAND_GET_SEED, VARL_PROV_FN(&test_rng_get_seed)},
    {0, nullptr},
};

}  // extern "C"
