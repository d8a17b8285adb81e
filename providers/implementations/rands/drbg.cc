// The DRBG core: the checks that frame instantiate, reseed and generate, the
// reseed policy, entropy and nonce acquisition from a parent or the core,
// locking from child to parent, and the seed functions offered to children.
#include <cstring>

#include "internal/call.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rand_pool.h"
#include "internal/runtime.h"
#include "internal/threads.h"
#include "internal/word_io.h"
#include "providers/implementations/rands/drbg_local.h"
#include "varnel/provider.h"

namespace {

// Moves a DRBG instance between uninitialised, ready and error around hooks that do the
// generator's own work. Instantiate and reseed set the error state before they fetch seed and set
// ready only on success, so a failure in between leaves the instance marked; the next reseed or
// generate then tries recover. Seed comes from the parent, through functions looked up at
// creation, or without a parent from varl_prov_get_entropy. Generate also decides when a reseed is
// due. These paths lock the parent but not the instance itself, so whoever shares an instance must
// hold its lock.
constexpr char kDefaultPers[] = "Varnel NIST SP 800-90A DRBG";

// The low 32 bits of an address, big-endian: the salt a generator adds to
// what it asks of its parent or the core.
void address_bytes(const void* p, unsigned char out[4]) {
    tamzel::word::store_be32(out, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p)));
}

// Shared by the generators of one library context, hence the lock. The counter keeps nonce salts
// apart when two generators have the same low address bits or one is instantiated again.
struct VARL_DRBG_NONCE_DATA {
    CRYPTO_SHARED_LOCK* lock;
    int counter;
};

void* varl_drbg_nonce_data_new(VARL_LIBRARY_CONTEXT*) {
    auto* d = static_cast<VARL_DRBG_NONCE_DATA*>(VARL_zalloc(sizeof(VARL_DRBG_NONCE_DATA)));
    if (!d) return nullptr;
    d->lock = CRYPTO_lock_create();
    // Without a lock the whole struct is given back, so a non-null result has its lock.
    if (!d->lock) {
        VARL_free(d);
        return nullptr;
    }
    return d;
}

void varl_drbg_nonce_data_free(void* p) {
    auto* d = static_cast<VARL_DRBG_NONCE_DATA*>(p);
    if (!d) return;
    CRYPTO_lock_destroy(d->lock);
    VARL_free(d);
}

const VARL_LIB_CTX_SLOT_METHOD kNonceSlot = {0, varl_drbg_nonce_data_new, varl_drbg_nonce_data_free};

// The table must end with an entry whose id is 0. A null result means that the parent lacks the
// function, and the callers below test for that.
template <class F>
F find_fn(const VARL_DISPATCH_ENTRY* d, unsigned id) {
    for (; d->function_id; d++)
        if (d->function_id == id) return reinterpret_cast<F>(d->function);
    return nullptr;
}

// Returns 1 without locking when there is no parent or it offers no lock function, so 0 means that
// a lock call failed.
int varl_drbg_lock_parent(VARL_DRBG_INSTANCE* drbg) {
    if (!drbg->parent || !drbg->parent_lock) return 1;
    if (!tamzel::call(drbg->parent_lock, drbg->parent)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_PARENT_LOCKING_NOT_ENABLED);
        return 0;
    }
    return 1;
}

void unlock_parent(VARL_DRBG_INSTANCE* drbg) {
    if (drbg->parent && drbg->parent_unlock) tamzel::call(drbg->parent_unlock, drbg->parent);
}

// Takes and drops the parent's lock itself, so the caller must not hold it.
int get_parent_strength(VARL_DRBG_INSTANCE* drbg, unsigned int* str) {
    if (!drbg->parent_get_ctx_params) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PARENT_STRENGTH);
        return 0;
    }
    // str is handed over by address, so the parent's getter writes the strength straight into the
    // caller's variable.
    VARL_PARAM params[] = {VARL_PARAM_make_uint("strength", str), VARL_PARAM_make_terminator()};
    if (!varl_drbg_lock_parent(drbg)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOCK_PARENT);
        return 0;
    }
    int ok = tamzel::call(drbg->parent_get_ctx_params, drbg->parent, params);
    unlock_parent(drbg);
    if (!ok) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PARENT_STRENGTH);
        return 0;
    }
    return 1;
}

// Reads how often the parent has been seeded, under the parent's lock. Generate compares the
// result with the count stored at the last reseed, and a difference makes this instance reseed.
unsigned int get_parent_reseed_count(VARL_DRBG_INSTANCE* drbg) {
    unsigned int count = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_uint("reseed_counter", &count), VARL_PARAM_make_terminator()};
    if (!varl_drbg_lock_parent(drbg)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOCK_PARENT);
        unsigned int r = drbg->reseed_counter - 2;
        return r == 0 ? 0xFFFFFFFFu : r;
    }
    // The typed read needs no parameter list and goes first. If neither way works the count is 0,
    // a value that a counter kept by next_counter from a start of 1 does not reach.
    if (drbg->parent_reseed_counter_read)
        count = tamzel::call(drbg->parent_reseed_counter_read, drbg->parent);
    else if (!drbg->parent_get_ctx_params || !tamzel::call(drbg->parent_get_ctx_params, drbg->parent, params))
        count = 0;
    unlock_parent(drbg);
    return count;
}

// Returns the number of bytes placed in *pout, or 0 on failure. The buffer has to go back through
// varl_drbg_release_entropy with the same length.
size_t get_entropy(VARL_DRBG_INSTANCE* drbg, unsigned char** pout, int entropy, size_t min_len, size_t max_len,
                   int prediction_resistance) {
    if (!drbg->parent) return varl_prov_get_entropy(drbg->provctx, pout, entropy, min_len, max_len);
    if (!drbg->parent_get_seed) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_PARENT_CANNOT_SUPPLY_ENTROPY_SEED);
        return 0;
    }
    unsigned int parent_strength = 0;
    // Comes before the lock below because get_parent_strength locks the parent on its own.
    if (!get_parent_strength(drbg, &parent_strength)) return 0;
    // A child cannot be stronger than its source: strength 256 under a parent of 128 is refused.
    if (drbg->strength > parent_strength) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK);
        return 0;
    }
    if (!varl_drbg_lock_parent(drbg)) return 0;
    unsigned char salt[4];
    address_bytes(drbg, salt);
    size_t got = tamzel::call(drbg->parent_get_seed, drbg->parent, pout, static_cast<int>(drbg->strength), min_len,
                              max_len, prediction_resistance, static_cast<const unsigned char*>(salt), size_t{4});
    unlock_parent(drbg);
    return got;
}

// Makes the same choice as get_entropy, so that a buffer returns to the side that handed it out.
void varl_drbg_release_entropy(VARL_DRBG_INSTANCE* drbg, unsigned char* out, size_t outlen) {
    if (!drbg->parent) {
        varl_prov_clear_entropy(drbg->provctx, out, outlen);
    } else if (drbg->parent_clear_seed) {
        if (!varl_drbg_lock_parent(drbg)) return;
        tamzel::call(drbg->parent_clear_seed, drbg->parent, out, outlen);
        unlock_parent(drbg);
    }
}

// Counts up and goes from 0xFFFFFFFF to 1, leaving out 0; a counter that is 0 stays 0.
uint32_t next_counter(uint32_t c) {
    if (c != 0 && ++c == 0) c = 1;
    return c;
}

// Brings an instance in the error state or uninstantiated back to ready, as
// reseed and generate do before their own work; 0 when it stays unusable.
int recover(VARL_DRBG_INSTANCE* drbg) {
    // Uninstantiating comes first because varl_prov_drbg_instantiate accepts only the
    // uninitialised state.
    if (drbg->state == VARL_DRBG_ERROR) tamzel::call(drbg->uninstantiate, drbg);
    if (drbg->state == VARL_DRBG_UNINITIALISED) varl_prov_drbg_instantiate(drbg, drbg->strength, 0, nullptr, 0);
    // The result of the instantiate call is read from the state it left, which tells the two
    // errors apart.
    if (drbg->state == VARL_DRBG_ERROR) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_IN_ERROR_STATE);
        return 0;
    }
    if (drbg->state == VARL_DRBG_UNINITIALISED) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_NOT_INSTANTIATED);
        return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

int32_t varl_drbg_now(void) { return tamzel::rt::time(nullptr); }

// Builds an instance in the uninitialised state; no seed is drawn until instantiate, or until
// recover calls it. A null parent means a root generator. pd may be null, and then all the parent
// functions stay null.
VARL_DRBG_INSTANCE* varl_rand_drbg_new(void* provctx, void* parent, const VARL_DISPATCH_ENTRY* pd,
                                       VARL_DRBG_SETUP setup, VARL_DRBG_INSTANTIATE_HOOK instantiate,
                                       VARL_DRBG_UNINSTANTIATE_HOOK uninstantiate, VARL_DRBG_RESEED_HOOK reseed,
                                       VARL_DRBG_GENERATE_HOOK generate) {
    if (!varl_prov_available()) return nullptr;
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(VARL_zalloc(sizeof(VARL_DRBG_INSTANCE)));
    if (!drbg) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    drbg->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    drbg->instantiate = instantiate;
    drbg->uninstantiate = uninstantiate;
    drbg->reseed = reseed;
    drbg->generate = generate;
    drbg->fork_id = varl_fork_id_none();
    drbg->parent = parent;
    if (pd) {
        drbg->parent_enable_locking = find_fn<VARL_RAND_LOCK_FN>(pd, VARL_FUNC_RAND_ENABLE_LOCKING);
        drbg->parent_lock = find_fn<VARL_RAND_LOCK_FN>(pd, VARL_FUNC_RAND_LOCK);
        drbg->parent_unlock = find_fn<VARL_RAND_UNLOCK_FN>(pd, VARL_FUNC_RAND_UNLOCK);
        drbg->parent_get_ctx_params = find_fn<VARL_RAND_GET_CTX_PARAMS_FN>(pd, VARL_FUNC_RAND_GET_CTX_PARAMS);
        // The typed read stands for the parameter one only beside it.
        if (drbg->parent_get_ctx_params)
            drbg->parent_reseed_counter_read =
                find_fn<unsigned int (*)(void*)>(pd, static_cast<unsigned>(tamzel::direct::kRandReseedCounter));
        drbg->parent_nonce = find_fn<VARL_RAND_NONCE_FN>(pd, VARL_FUNC_RAND_NONCE);
        drbg->parent_get_seed = find_fn<VARL_RAND_GET_SEED_FN>(pd, VARL_FUNC_RAND_GET_SEED);
        drbg->parent_clear_seed = find_fn<VARL_RAND_CLEAR_SEED_FN>(pd, VARL_FUNC_RAND_CLEAR_SEED);
    }
    // These defaults and the counters are set before setup runs, so that the hook can replace them
    // with the limits of its mechanism.
    drbg->max_entropylen = drbg->max_noncelen = drbg->max_perslen = drbg->max_adinlen = 0x7FFFFFFF;
    drbg->generate_counter = 1;
    drbg->reseed_counter = 1;
    drbg->reseed_interval = 256;
    drbg->reseed_time_interval = 3600;
    // The hook must run before the parent check, which compares the strength that the hook sets.
    if (!tamzel::call(setup, drbg)) goto err;
    if (parent) {
        unsigned int p_str = 0;
        if (!get_parent_strength(drbg, &p_str)) goto err;
        if (drbg->strength > p_str) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK);
            goto err;
        }
    }
    return drbg;
err:
    // varl_rand_drbg_free releases just the lock and the struct, so what the hook allocated has to
    // go first.
    if (drbg->data_free) tamzel::call(drbg->data_free, drbg);
    varl_rand_drbg_free(drbg);
    return nullptr;
}

void varl_rand_drbg_free(VARL_DRBG_INSTANCE* drbg) {
    if (!drbg) return;
    CRYPTO_lock_destroy(drbg->lock);
    VARL_free(drbg);
}

// Changes the state alone, which is what allows varl_prov_drbg_instantiate to run again.
int varl_prov_drbg_mark_uninstantiated(VARL_DRBG_INSTANCE* drbg) {
    drbg->state = VARL_DRBG_UNINITIALISED;
    return 1;
}

// Gathers a nonce and entropy and passes them with the personalisation string to the mechanism's
// hook. Returns 1 only if the instance ends up ready. A refusal in the checks at the top leaves
// the state unchanged.
int varl_prov_drbg_instantiate(VARL_DRBG_INSTANCE* drbg, unsigned int strength, int prediction_resistance,
                               const unsigned char* pers, size_t perslen) {
    unsigned char* nonce = nullptr;
    unsigned char* entropy = nullptr;
    size_t noncelen = 0, entropylen = 0;
    size_t min_entropy, min_entropylen, max_entropylen;
    if (strength > drbg->strength) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH);
        return 0;
    }
    if (!pers) {
        pers = reinterpret_cast<const unsigned char*>(kDefaultPers);
        // sizeof counts the terminating zero, so the default string goes in as 28 bytes.
        perslen = sizeof(kDefaultPers);
    }
    if (perslen > drbg->max_perslen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_PERSONALISATION_STRING_TOO_LONG);
        return 0;
    }
    if (drbg->state != VARL_DRBG_UNINITIALISED) {
        VARL_RAISE(ERR_LIB_PROV, drbg->state == VARL_DRBG_ERROR ? PROV_R_IN_ERROR_STATE : PROV_R_ALREADY_INSTANTIATED);
        return 0;
    }
    // Set before any work, so each jump to end reports failure through the state without setting
    // it again.
    drbg->state = VARL_DRBG_ERROR;
    min_entropy = drbg->strength;
    min_entropylen = drbg->min_entropylen;
    max_entropylen = drbg->max_entropylen;
    // A minimum of 0 means that the mechanism wants no nonce, and the hook then gets a null
    // pointer and length 0.
    if (drbg->min_noncelen > 0) {
        if (drbg->parent_nonce) {
            // The first call, with a null buffer, asks for the length; the second fills the buffer
            // and must return the same length.
            noncelen = tamzel::call(drbg->parent_nonce, drbg->parent, static_cast<unsigned char*>(nullptr),
                                    drbg->strength, size_t{drbg->min_noncelen}, size_t{drbg->max_noncelen});
            if (noncelen == 0) {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
            nonce = static_cast<unsigned char*>(VARL_malloc(noncelen));
            if (!nonce) {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
            if (tamzel::call(drbg->parent_nonce, drbg->parent, nonce, drbg->strength, size_t{drbg->min_noncelen},
                             size_t{drbg->max_noncelen}) != noncelen) {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
        } else if (drbg->parent) {
            // A parent without a nonce function supplies the nonce as extra entropy in one
            // request: with minimums of 32 and 16, at least 48 bytes are asked for.
            min_entropylen += drbg->min_noncelen;
            max_entropylen += drbg->max_noncelen;
        } else {
            auto* nd = static_cast<VARL_DRBG_NONCE_DATA*>(varl_lib_ctx_slot(varl_prov_ctx_library_context(drbg->provctx),
                                                                  VARL_LIB_CTX_DRBG_NONCE_SLOT, &kNonceSlot));
            if (nd) {
                int count = 0;
                // The count is taken under the shared lock and fills the last four salt bytes,
                // after the four from the address.
                CRYPTO_locked_add(&nd->counter, 1, &count, nd->lock);
                unsigned char salt[8];
                address_bytes(drbg, salt);
                tamzel::word::store_be32(salt + 4, static_cast<uint32_t>(count));
                noncelen = varl_prov_get_nonce(drbg->provctx, &nonce, drbg->min_noncelen, drbg->max_noncelen, salt,
                                               sizeof(salt));
            }
            // Also catches a missing slot, since noncelen is then still 0 and the minimum here is
            // above 0.
            if (noncelen < drbg->min_noncelen || noncelen > drbg->max_noncelen) {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE);
                goto end;
            }
        }
    }
    // Worked out now but stored in reseed_counter only after success, so children do not see a new
    // count for a seeding that failed.
    drbg->reseed_next_counter = next_counter(drbg->reseed_counter);
    entropylen = get_entropy(drbg, &entropy, static_cast<int>(min_entropy), min_entropylen, max_entropylen,
                             prediction_resistance);
    if (entropylen < min_entropylen || entropylen > max_entropylen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY);
        goto end;
    }
    if (!tamzel::call(drbg->instantiate, drbg, static_cast<const unsigned char*>(entropy), entropylen,
                      static_cast<const unsigned char*>(nonce), noncelen, pers, perslen)) {
        varl_drbg_release_entropy(drbg, entropy, entropylen);
        // Cleared after each release, so that the cleanup at end does not release the buffer a
        // second time.
        entropy = nullptr;
        VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_INSTANTIATING_DRBG);
        goto end;
    }
    varl_drbg_release_entropy(drbg, entropy, entropylen);
    entropy = nullptr;
    drbg->state = VARL_DRBG_READY;
    drbg->generate_counter = 1;
    drbg->reseed_time = varl_drbg_now();
    drbg->reseed_counter = drbg->reseed_next_counter;
end:
    // Reached with entropy still set when its length was out of range.
    if (entropy) varl_drbg_release_entropy(drbg, entropy, entropylen);
    if (nonce) varl_prov_clear_nonce(drbg->provctx, nonce, noncelen);
    return drbg->state == VARL_DRBG_READY;
}

// Mixes in the caller's entropy, if given, and then always fresh entropy from the instance's own
// source, so caller input adds to that source and does not replace it.
int varl_prov_drbg_reseed(VARL_DRBG_INSTANCE* drbg, int prediction_resistance, const unsigned char* ent,
                          size_t ent_len, const unsigned char* adin, size_t adinlen) {
    unsigned char* entropy = nullptr;
    size_t entropylen = 0;
    if (!varl_prov_available()) return 0;
    // An instance in error or not yet instantiated is brought back first, and the reseed then goes
    // on as usual.
    if (drbg->state != VARL_DRBG_READY && !recover(drbg)) return 0;
    if (ent) {
        if (ent_len < drbg->min_entropylen) {
            VARL_RAISE(ERR_LIB_RAND, RAND_R_ENTROPY_OUT_OF_RANGE);
            // Caller entropy of a bad length puts the instance in error, so the next use has to
            // recover it.
            drbg->state = VARL_DRBG_ERROR;
            return 0;
        }
        if (ent_len > drbg->max_entropylen) {
            VARL_RAISE(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG);
            drbg->state = VARL_DRBG_ERROR;
            return 0;
        }
    }
    if (!adin) adinlen = 0;
    // Checked before the state is touched, so additional input that is too long leaves a ready
    // instance ready.
    if (adinlen > drbg->max_adinlen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG);
        return 0;
    }
    drbg->state = VARL_DRBG_ERROR;
    drbg->reseed_next_counter = next_counter(drbg->reseed_counter);
    if (ent) {
        // On failure the state is still the error state set above; nothing has been fetched yet,
        // so there is nothing to release.
        if (!tamzel::call(drbg->reseed, drbg, ent, ent_len, adin, adinlen)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_RESEED);
            return 0;
        }
        // The additional input went in with the caller's entropy and must not be mixed in twice.
        adin = nullptr;
        adinlen = 0;
    }
    entropylen = get_entropy(drbg, &entropy, static_cast<int>(drbg->strength), drbg->min_entropylen,
                             drbg->max_entropylen, prediction_resistance);
    if (entropylen < drbg->min_entropylen || entropylen > drbg->max_entropylen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY);
        goto end;
    }
    if (!tamzel::call(drbg->reseed, drbg, static_cast<const unsigned char*>(entropy), entropylen, adin, adinlen))
        goto end;
    drbg->state = VARL_DRBG_READY;
    // Restarts the request count that generate holds against reseed_interval.
    drbg->generate_counter = 1;
    drbg->reseed_time = varl_drbg_now();
    drbg->reseed_counter = drbg->reseed_next_counter;
    // Read after the seed was drawn, because drawing it may have made the parent reseed; an
    // earlier reading would look out of date at the next generate.
    if (drbg->parent) drbg->parent_reseed_counter = get_parent_reseed_count(drbg);
end:
    if (entropy) varl_drbg_release_entropy(drbg, entropy, entropylen);
    return drbg->state == VARL_DRBG_READY;
}

// Fills out with outlen bytes, reseeding first when one of the tests below asks for it. Requests
// with too much strength, output or additional input are refused without changing the state.
int varl_prov_drbg_generate(VARL_DRBG_INSTANCE* drbg, unsigned char* out, size_t outlen, unsigned int strength,
                            int prediction_resistance, const unsigned char* adin, size_t adinlen) {
    if (!varl_prov_available()) return 0;
    if (drbg->state != VARL_DRBG_READY && !recover(drbg)) return 0;
    if (strength > drbg->strength) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH);
        return 0;
    }
    if (outlen > drbg->max_request) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_REQUEST_TOO_LARGE_FOR_DRBG);
        return 0;
    }
    if (!adin) adinlen = 0;
    if (adinlen > drbg->max_adinlen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG);
        return 0;
    }
    bool reseed_required = false;
    int32_t fork_id = varl_fork_id_none();
    if (fork_id != drbg->fork_id) {
        drbg->fork_id = fork_id;
        reseed_required = true;
    }
    // The counter is 1 after seeding and grows by one per request, so with an interval of 256 the
    // 256th request reseeds first. An interval of 0 turns the test off.
    if (drbg->reseed_interval > 0 && drbg->generate_counter >= drbg->reseed_interval) reseed_required = true;
    if (drbg->reseed_time_interval > 0) {
        int64_t now = varl_drbg_now();
        int64_t last = drbg->reseed_time;
        // A clock that has gone back counts as expired. With an interval of 3600 and a last
        // seeding at 1000, 4599 is still in time and 4600 is not. The 64-bit types keep the
        // subtraction from overflowing.
        if (now < last || now - last >= static_cast<int64_t>(static_cast<uint32_t>(drbg->reseed_time_interval)))
            reseed_required = true;
    }
    // A parent that was seeded again since this instance's last reseed passes that on, down a
    // chain one generator at a time.
    if (drbg->parent && get_parent_reseed_count(drbg) != drbg->parent_reseed_counter) reseed_required = true;
    // Prediction resistance means fresh entropy for this very request, so the counters do not
    // matter; the flag also goes on to the parent.
    if (prediction_resistance) reseed_required = true;
    if (reseed_required) {
        if (!varl_prov_drbg_reseed(drbg, prediction_resistance, nullptr, 0, adin, adinlen)) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_RESEED_ERROR);
            return 0;
        }
        // The reseed has already mixed in the additional input, so the hook gets none.
        adin = nullptr;
        adinlen = 0;
    }
    if (!tamzel::call(drbg->generate, drbg, out, outlen, adin, adinlen)) {
        // Puts the next call on the recover path, which uninstantiates and seeds anew.
        drbg->state = VARL_DRBG_ERROR;
        VARL_RAISE(ERR_LIB_PROV, PROV_R_GENERATE_ERROR);
        return 0;
    }
    // Failed requests return earlier, so only successful ones count towards the interval.
    drbg->generate_counter++;
    return 1;
}

int varl_drbg_generate_entry(void* vdrbg, unsigned char* out, size_t outlen, unsigned int strength, int pr,
                             const unsigned char* adin, size_t adinlen) {
    return varl_prov_drbg_generate(static_cast<VARL_DRBG_INSTANCE*>(vdrbg), out, outlen, strength, pr, adin,
                                   adinlen);
}

int varl_drbg_reseed_entry(void* vdrbg, int pr, const unsigned char* ent, size_t entlen, const unsigned char* adin,
                           size_t adinlen) {
    return varl_prov_drbg_reseed(static_cast<VARL_DRBG_INSTANCE*>(vdrbg), pr, ent, entlen, adin, adinlen);
}

// Creates the instance's lock. A null instance or one that already has a lock returns 1, so
// repeated calls do no harm.
int varl_drbg_enable_locking(void* vdrbg) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    if (!drbg || drbg->lock) return 1;
    // The parent's locking comes first: if it fails, this instance stays without a lock and a
    // later call can try again.
    if (drbg->parent_enable_locking && !tamzel::call(drbg->parent_enable_locking, drbg->parent)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_PARENT_LOCKING_NOT_ENABLED);
        return 0;
    }
    drbg->lock = CRYPTO_lock_create();
    if (!drbg->lock) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_CREATE_LOCK);
        return 0;
    }
    return 1;
}

// Without a lock there is nothing to take and the answer is 1; locking does something only after
// varl_drbg_enable_locking.
int varl_drbg_lock_instance(void* vdrbg) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    if (!drbg || !drbg->lock) return 1;
    return CRYPTO_lock_exclusive(drbg->lock);
}

void varl_drbg_unlock_instance(void* vdrbg) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    if (drbg && drbg->lock) CRYPTO_lock_release(drbg->lock);
}

// Supplies seed to a child by generating output from this instance. It takes no lock itself;
// get_entropy, on the child's side, holds the parent's lock around the call. The buffer belongs to
// the caller until it comes back through varl_drbg_release_seed.
size_t varl_drbg_get_seed(void* vdrbg, unsigned char** pout, int entropy, size_t min_len, size_t max_len,
                          int prediction_resistance, const unsigned char*, size_t) {
    auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
    // Turns bits into whole bytes, rounded up, and fits them to the limits, the maximum having the
    // last word: 256 bits give 32 bytes, or 48 when min_len is 48.
    size_t bytes = entropy >= 0 ? (static_cast<size_t>(entropy) + 7) / 8 : 0;
    if (bytes < min_len) bytes = min_len;
    if (bytes > max_len) bytes = max_len;
    // At least one byte is allocated, so that a request for none is not taken for a failed
    // allocation.
    auto* buf = static_cast<unsigned char*>(CRYPTO_secmem_alloc(bytes ? bytes : 1, __FILE__, __LINE__));
    if (!buf) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char salt[4];
    address_bytes(drbg, salt);
    // May in turn reseed this instance from its own parent, so one request can climb the whole
    // chain, locking each parent on the way.
    if (!varl_prov_drbg_generate(drbg, buf, bytes, drbg->strength, prediction_resistance, salt, sizeof(salt))) {
        // *pout is not yet set here, so a child whose request fails has nothing to release.
        CRYPTO_secmem_release_wiped(buf, bytes ? bytes : 1, __FILE__, __LINE__);
        VARL_RAISE(ERR_LIB_PROV, PROV_R_GENERATE_ERROR);
        return 0;
    }
    *pout = buf;
    return bytes;
}

// Must stay the counterpart of the allocation in varl_drbg_get_seed, since both use the secure
// heap.
void varl_drbg_release_seed(void*, unsigned char* buffer, size_t len) {
    CRYPTO_secmem_release_wiped(buffer, len, __FILE__, __LINE__);
}

// Gives the same value as the "reseed_counter" parameter without a parameter list. The pointer
// must not be null.
unsigned int varl_drbg_reseed_counter_of(void* vdrbg) {
    return static_cast<VARL_DRBG_INSTANCE*>(vdrbg)->reseed_counter;
}

// Fills in whichever of the known parameters the caller asks for. The first failed write ends the
// call with 0, and values written before it stay written.
int varl_drbg_get_ctx_params_common(VARL_DRBG_INSTANCE* drbg, VARL_PARAM params[]) {
    VARL_PARAM* p;
    if ((p = VARL_PARAM_find(params, "state")) && !VARL_PARAM_write_int(p, drbg->state)) return 0;
    if ((p = VARL_PARAM_find(params, "strength")) && !VARL_PARAM_write_int(p, static_cast<int>(drbg->strength)))
        return 0;
    // The stored limits are 32-bit but are reported as sizes, so the table holds them as uint32_t
    // and the write widens them.
    const struct {
        const char* key;
        uint32_t value;
    } sizes[] = {{"max_request", drbg->max_request},   {"min_entropylen", drbg->min_entropylen},
                 {"max_entropylen", drbg->max_entropylen}, {"min_noncelen", drbg->min_noncelen},
                 {"max_noncelen", drbg->max_noncelen}, {"max_perslen", drbg->max_perslen},
                 {"max_adinlen", drbg->max_adinlen}};
    for (const auto& s : sizes)
        if ((p = VARL_PARAM_find(params, s.key)) && !VARL_PARAM_write_size(p, s.value)) return 0;
    if ((p = VARL_PARAM_find(params, "reseed_requests")) && !VARL_PARAM_write_uint(p, drbg->reseed_interval))
        return 0;
    if ((p = VARL_PARAM_find(params, "reseed_time")) && !VARL_PARAM_write_long(p, drbg->reseed_time)) return 0;
    if ((p = VARL_PARAM_find(params, "reseed_time_interval")) &&
        !VARL_PARAM_write_long(p, drbg->reseed_time_interval))
        return 0;
    if ((p = VARL_PARAM_find(params, "reseed_counter")) && !VARL_PARAM_write_uint(p, drbg->reseed_counter))
        return 0;
    return 1;
}

// Changes the two reseed limits, which the next generate applies; 0 turns the matching test off. A
// null list is accepted and changes nothing.
int varl_drbg_set_ctx_params_common(VARL_DRBG_INSTANCE* drbg, const VARL_PARAM params[]) {
    if (!params) return 1;
    const VARL_PARAM* p;
    if ((p = VARL_PARAM_find_const(params, "reseed_requests")) && !VARL_PARAM_read_uint(p, &drbg->reseed_interval))
        return 0;
    // Read after "reseed_requests" has been stored, so a failure here keeps the new request limit.
    if ((p = VARL_PARAM_find_const(params, "reseed_time_interval"))) {
        time_t t = 0;
        if (!VARL_PARAM_read_time(p, &t)) return 0;
        drbg->reseed_time_interval = static_cast<int32_t>(t);
    }
    return 1;
}

}  // extern "C"
