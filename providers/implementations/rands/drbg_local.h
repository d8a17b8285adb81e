// The DRBG core shared by the three mechanisms: the instance record, its
// hooks and the operations behind the mechanisms' dispatch tables.
#ifndef TAMZEL_PROVIDERS_RANDS_DRBG_LOCAL_H
#define TAMZEL_PROVIDERS_RANDS_DRBG_LOCAL_H

#include <stddef.h>
#include <stdint.h>

#include "internal/direct_entries.h"
#include "internal/prov.h"
#include "internal/prov_tables.h"
#include "internal/rand_ids.h"
#include "varnel/crypto.h"
#include "varnel/params.h"

extern "C" {

// Defines the instance record that the core and the mechanisms share, and the glue that turns a
// mechanism's functions into provider dispatch entries. A mechanism supplies a set-up function,
// four hooks, a data-freeing function and a parameter setter to DrbgMechanism, whose static
// functions fill the first part of its table; the common entries lead to the core. The core keeps
// its bookkeeping in the record, while the mechanism keeps its secrets behind the data pointer.
// Parameters must be applied before instantiation, and mechanism data freed before the record.
typedef struct varl_drbg_instance_st VARL_DRBG_INSTANCE;

// Builds the mechanism's state from entropy, nonce and personalisation; returns 0 on failure. The
// mechanism's sizes must already have been derived from its parameters.
typedef int (*VARL_DRBG_INSTANTIATE_HOOK)(VARL_DRBG_INSTANCE*, const unsigned char* ent, size_t ent_len,
                                          const unsigned char* nonce, size_t nonce_len, const unsigned char* pers,
                                          size_t pers_len);
// Must wipe the mechanism's secrets and then call varl_prov_drbg_mark_uninstantiated, because the
// dispatch entry calls this hook directly and adds nothing of its own.
typedef int (*VARL_DRBG_UNINSTANTIATE_HOOK)(VARL_DRBG_INSTANCE*);
// Mixes new entropy into the present state instead of starting over, so the old state still
// contributes.
typedef int (*VARL_DRBG_RESEED_HOOK)(VARL_DRBG_INSTANCE*, const unsigned char* ent, size_t ent_len,
                                     const unsigned char* adin, size_t adin_len);
// Fills out_len bytes and moves the state on. The hash and HMAC hooks do not compare out_len with
// max_request, so that limit has to be applied before the call.
typedef int (*VARL_DRBG_GENERATE_HOOK)(VARL_DRBG_INSTANCE*, unsigned char* out, size_t out_len,
                                       const unsigned char* adin, size_t adin_len);
// Allocates the mechanism data, stores it in data together with data_free, and sets max_request;
// returns 0 if the allocation fails.
typedef int (*VARL_DRBG_SETUP)(VARL_DRBG_INSTANCE*);

/* Parent functions, as the parent's dispatch table gives them. */
typedef int (*VARL_RAND_LOCK_FN)(void*);
typedef void (*VARL_RAND_UNLOCK_FN)(void*);
typedef int (*VARL_RAND_GET_CTX_PARAMS_FN)(void*, VARL_PARAM*);
// VARL_DRBG_COMMON_ENTRIES publishes no function of this type, so a parent whose table comes only
// from the macros below offers no nonce.
typedef size_t (*VARL_RAND_NONCE_FN)(void*, unsigned char*, unsigned int, size_t, size_t);
// The same signature as varl_drbg_get_seed, which the common entries publish, so one DRBG can act
// as the parent of another.
typedef size_t (*VARL_RAND_GET_SEED_FN)(void*, unsigned char**, int, size_t, size_t, int, const unsigned char*,
                                        size_t);
// Matches varl_drbg_release_seed; takes the buffer obtained from the seed function, with its
// length.
typedef void (*VARL_RAND_CLEAR_SEED_FN)(void*, unsigned char*, size_t);

struct varl_drbg_instance_st {
    CRYPTO_SHARED_LOCK* lock;
    VARL_PROV_CONTEXT* provctx;
    // The four hooks come from DrbgMechanism::newctx by way of varl_rand_drbg_new.
    VARL_DRBG_INSTANTIATE_HOOK instantiate;
    VARL_DRBG_UNINSTANTIATE_HOOK uninstantiate;
    VARL_DRBG_RESEED_HOOK reseed;
    VARL_DRBG_GENERATE_HOOK generate;
    // Passed as the first argument to the parent functions below.
    void* parent;
    VARL_RAND_LOCK_FN parent_enable_locking;
    VARL_RAND_LOCK_FN parent_lock;
    VARL_RAND_UNLOCK_FN parent_unlock;
    VARL_RAND_GET_CTX_PARAMS_FN parent_get_ctx_params;
    /* The parent's typed read of its reseed counter, when its table has one. */
    unsigned int (*parent_reseed_counter_read)(void* parent);
    VARL_RAND_NONCE_FN parent_nonce;
    VARL_RAND_GET_SEED_FN parent_get_seed;
    VARL_RAND_CLEAR_SEED_FN parent_clear_seed;
    int32_t fork_id;
    // In bits. The hash and HMAC mechanisms derive it from the digest size, as a multiple of 64 no
    // greater than 256.
    uint32_t strength;
    // In bytes; the hash and HMAC set-ups allow 1 << 16, which is 65536.
    uint32_t max_request;
    // The minimum is strength / 8, so strength 192 needs at least 24 bytes.
    uint32_t min_entropylen, max_entropylen;
    // The minimum is strength / 16, half the entropy minimum: 12 bytes at strength 192.
    uint32_t min_noncelen, max_noncelen;
    uint32_t max_perslen, max_adinlen;
    // The hash mechanism also adds this to V as a four-byte number at the end of each generate, so
    // changing how it is counted changes the output stream.
    uint32_t generate_counter;
    uint32_t reseed_interval;
    int32_t reseed_time;
    int32_t reseed_time_interval;
    uint32_t reseed_counter;
    uint32_t reseed_next_counter;
    uint32_t parent_reseed_counter;
    // In bytes: 55 or 111 for the hash mechanism, the digest size for HMAC. The hash code uses it
    // as a loop bound over 111-byte buffers, so it must not go above that.
    uint32_t seedlen;
    int32_t state;
    // Owned by the mechanism, which alone knows its type and casts it in state_of. The hash and
    // HMAC free functions set it back to null.
    void* data;
    /* Frees the mechanism data when creation fails after set-up. */
    void (*data_free)(VARL_DRBG_INSTANCE*);
};

// Zero, so a record filled with zeros reads as not yet instantiated.
#define VARL_DRBG_UNINITIALISED 0
#define VARL_DRBG_READY 1
#define VARL_DRBG_ERROR 2

VARL_DRBG_INSTANCE* varl_rand_drbg_new(void* provctx, void* parent, const VARL_DISPATCH_ENTRY* parent_dispatch,
                                       VARL_DRBG_SETUP setup, VARL_DRBG_INSTANTIATE_HOOK instantiate,
                                       VARL_DRBG_UNINSTANTIATE_HOOK uninstantiate, VARL_DRBG_RESEED_HOOK reseed,
                                       VARL_DRBG_GENERATE_HOOK generate);
// Releases the record itself; freectx has already freed the mechanism data by the time it calls
// this.
void varl_rand_drbg_free(VARL_DRBG_INSTANCE* drbg);
int varl_prov_drbg_instantiate(VARL_DRBG_INSTANCE* drbg, unsigned int strength, int prediction_resistance,
                               const unsigned char* pers, size_t perslen);
// Called by the uninstantiate hooks after their wipe, and its result becomes theirs.
int varl_prov_drbg_mark_uninstantiated(VARL_DRBG_INSTANCE* drbg);
int varl_prov_drbg_reseed(VARL_DRBG_INSTANCE* drbg, int prediction_resistance, const unsigned char* ent,
                          size_t ent_len, const unsigned char* adin, size_t adinlen);
int varl_prov_drbg_generate(VARL_DRBG_INSTANCE* drbg, unsigned char* out, size_t outlen, unsigned int strength,
                            int prediction_resistance, const unsigned char* adin, size_t adinlen);
int varl_drbg_enable_locking(void* vdrbg);
int varl_drbg_lock_instance(void* vdrbg);
void varl_drbg_unlock_instance(void* vdrbg);
// The buffer is handed out through pout and goes back through varl_drbg_release_seed.
size_t varl_drbg_get_seed(void* vdrbg, unsigned char** pout, int entropy, size_t min_len, size_t max_len,
                          int prediction_resistance, const unsigned char* adin, size_t adin_len);
void varl_drbg_release_seed(void* vdrbg, unsigned char* buffer, size_t len);
// Mechanisms answer their own parameters, such as the digest name, and then finish with this call
// for the shared ones.
int varl_drbg_get_ctx_params_common(VARL_DRBG_INSTANCE* drbg, VARL_PARAM params[]);
/* The reseed counter "reseed_counter" reports. */
unsigned int varl_drbg_reseed_counter_of(void* vdrbg);
// Called last by the mechanisms' setters, after the digest has been loaded and the sizes derived,
// so a rejected digest leaves the shared settings untouched.
int varl_drbg_set_ctx_params_common(VARL_DRBG_INSTANCE* drbg, const VARL_PARAM params[]);

/* Generate and reseed as the dispatch tables call them. */
int varl_drbg_generate_entry(void* vdrbg, unsigned char* out, size_t outlen, unsigned int strength, int pr,
                             const unsigned char* adin, size_t adinlen);
int varl_drbg_reseed_entry(void* vdrbg, int pr, const unsigned char* ent, size_t entlen, const unsigned char* adin,
                           size_t adinlen);

/* The seconds clock the reseed rule reads. */
int32_t varl_drbg_now(void);

}  // extern "C"

#ifdef __cplusplus
namespace tamzel::prov {

// The dispatch entries each mechanism builds from its own pieces: creation,
// freeing (the mechanism data first), instantiate after its parameters, and
// uninstantiate.
template <VARL_DRBG_SETUP Setup, VARL_DRBG_INSTANTIATE_HOOK Instantiate, VARL_DRBG_UNINSTANTIATE_HOOK Uninstantiate,
          VARL_DRBG_RESEED_HOOK Reseed, VARL_DRBG_GENERATE_HOOK Generate, void (*DataFree)(VARL_DRBG_INSTANCE*),
          int (*SetParams)(void*, const VARL_PARAM*)>
struct DrbgMechanism {
    static void* newctx(void* provctx, void* parent, const VARL_DISPATCH_ENTRY* pd) {
        // The mechanism is fixed at compile time by the template arguments, so the caller passes
        // only provider context, parent and the parent's table.
        return varl_rand_drbg_new(provctx, parent, pd, Setup, Instantiate, Uninstantiate, Reseed, Generate);
    }
    static void freectx(void* vdrbg) {
        auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
        if (!drbg) return;
        // DataFree reaches the mechanism data through drbg, so it must run while the record still
        // exists.
        DataFree(drbg);
        varl_rand_drbg_free(drbg);
    }
    static int instantiate(void* vdrbg, unsigned int strength, int pr, const unsigned char* pers, size_t perslen,
                           const VARL_PARAM params[]) {
        auto* drbg = static_cast<VARL_DRBG_INSTANCE*>(vdrbg);
        // Parameters go first because the setter derives strength, seedlen and the minimum
        // lengths. A 32-byte digest named here gives strength 256, and 32 bytes of entropy become
        // the minimum before the core starts seeding. If the setter fails, the core is not called.
        if (!varl_prov_available() || !SetParams(drbg, params)) return 0;
        return varl_prov_drbg_instantiate(drbg, strength, pr, pers, perslen);
    }
    static int uninstantiate(void* vdrbg) { return Uninstantiate(static_cast<VARL_DRBG_INSTANCE*>(vdrbg)); }
};

}  // namespace tamzel::prov
#endif

// Has no terminator, so other entries can follow; the table must add its own closing {0, nullptr}.
// M is a type with the static functions of DrbgMechanism.
#define VARL_DRBG_MECHANISM_ENTRIES(M)                                                                               \
    {VARL_FUNC_RAND_NEWCTX, VARL_PROV_FN(&M::newctx)}, {VARL_FUNC_RAND_FREECTX, VARL_PROV_FN(&M::freectx)},        \
        {VARL_FUNC_RAND_INSTANTIATE, VARL_PROV_FN(&M::instantiate)},                                               \
        {VARL_FUNC_RAND_UNINSTANTIATE, VARL_PROV_FN(&M::uninstantiate)}

/* The common context-parameter descriptors every mechanism's lists end with. */
#define VARL_DRBG_GETTABLE_COMMON                                                                                    \
    {"state", VARL_PARAM_INTEGER, nullptr, 4, 0}, {"strength", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},       \
        {"max_request", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                               \
        {"min_entropylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                            \
        {"max_entropylen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                            \
        {"min_noncelen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                              \
        {"max_noncelen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                              \
        {"max_perslen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                               \
        {"max_adinlen", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                               \
        {"reseed_counter", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                            \
        {"reseed_time", VARL_PARAM_INTEGER, nullptr, 4, 0},                                                        \
        {"reseed_requests", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                           \
        {"reseed_time_interval", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 8, 0}, {                                    \
        nullptr, 0, nullptr, 0, 0                                                                                    \
    }
// Ends with the null-name entry that closes a parameter list, so a mechanism's own descriptors
// must come before it.
#define VARL_DRBG_SETTABLE_COMMON                                                                                    \
    {"reseed_requests", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},                                               \
        {"reseed_time_interval", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 8, 0}, {                                    \
        nullptr, 0, nullptr, 0, 0                                                                                    \
    }

/* The dispatch entries every mechanism shares. */
#define VARL_DRBG_COMMON_ENTRIES                                                                                     \
    {VARL_FUNC_RAND_GENERATE, VARL_PROV_FN(&varl_drbg_generate_entry)},                                            \
        {VARL_FUNC_RAND_RESEED, VARL_PROV_FN(&varl_drbg_reseed_entry)},                                            \
        {VARL_FUNC_RAND_ENABLE_LOCKING, VARL_PROV_FN(&varl_drbg_enable_locking)},                                  \
        {VARL_FUNC_RAND_LOCK, VARL_PROV_FN(&varl_drbg_lock_instance)},                                             \
        {VARL_FUNC_RAND_UNLOCK, VARL_PROV_FN(&varl_drbg_unlock_instance)},                                         \
        {VARL_FUNC_RAND_GET_SEED, VARL_PROV_FN(&varl_drbg_get_seed)},                                              \
        {VARL_FUNC_RAND_CLEAR_SEED, VARL_PROV_FN(&varl_drbg_release_seed)},                                        \
        {tamzel::direct::kRandReseedCounter, VARL_PROV_FN(&varl_drbg_reseed_counter_of)}

#endif
