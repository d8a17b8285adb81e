// The random library: every library context's generator chain (seed source,
// locked primary, per-task public and private generators), the replaceable
// random method, the "random" configuration module and the clean-up.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/conf.h"
#include "internal/context.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/init.h"
#include "internal/init_impl.h"
#include "internal/mem.h"
#include "internal/rand_pool.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/conf.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/rand.h"

namespace {

// Produces random bytes through a chain built on demand: a seed source feeds one primary generator
// per library context, and the primary feeds a public and a private generator for each task. The
// byte-drawing calls first look for a test source, then for a replacement method, and otherwise
// use the task's generator. Names of algorithms and seed source live in the context's globals and
// are read when a generator is created, so setters must run before the primary exists. The method
// layer has state and locks of its own, set up once and torn down by varl_rand_cleanup.
constexpr unsigned kPrimaryRequests = 256, kPrimaryInterval = 3600;
// Task generators may serve many more requests than the primary before a reseed, but have the
// shorter time interval. rand_new_drbg passes both limits on as parameters.
constexpr unsigned kTaskRequests = 65536, kTaskInterval = 420;

// One record per library context. The lock guards the creation of seed and primary; the two slots
// hold each task's own generators. A null string means that the default is used, and the record
// owns the strings that are set.
struct RandGlobals {
    CRYPTO_SHARED_LOCK* lock;
    EVP_RAND_CTX* seed;
    EVP_RAND_CTX* primary;
    CRYPTO_THREAD_SLOT public_slot;
    CRYPTO_THREAD_SLOT private_slot;
    char* rng_name;
    char* rng_cipher;
    char* rng_digest;
    char* rng_propq;
    char* seed_name;
    char* seed_propq;
};

void* rand_globals_new(VARL_LIBRARY_CONTEXT*) {
    auto* g = static_cast<RandGlobals*>(VARL_zalloc(sizeof(RandGlobals)));
    if (!g) return nullptr;
    if (!VARNEL_init_crypto(0x40000, nullptr) || !(g->lock = CRYPTO_lock_create())) {
        VARL_free(g);
        return nullptr;
    }
    // From here on each failure undoes the steps that succeeded before it, so a caller gets a
    // complete record or null.
    if (!CRYPTO_thread_slot_create(&g->private_slot, nullptr)) {
        CRYPTO_lock_destroy(g->lock);
        VARL_free(g);
        return nullptr;
    }
    if (!CRYPTO_thread_slot_create(&g->public_slot, nullptr)) {
        CRYPTO_thread_slot_destroy(&g->private_slot);
        CRYPTO_lock_destroy(g->lock);
        VARL_free(g);
        return nullptr;
    }
    return g;
}

void rand_globals_free(void* p) {
    auto* g = static_cast<RandGlobals*>(p);
    if (!g) return;
    CRYPTO_lock_destroy(g->lock);
    CRYPTO_thread_slot_destroy(&g->private_slot);
    CRYPTO_thread_slot_destroy(&g->public_slot);
    // The primary was created with the seed as its parent, so it must go first.
    EVP_RAND_CTX_dispose(g->primary);
    EVP_RAND_CTX_dispose(g->seed);
    for (char* s : {g->rng_name, g->rng_cipher, g->rng_digest, g->rng_propq, g->seed_name, g->seed_propq}) VARL_free(s);
    VARL_free(g);
}

const VARL_LIB_CTX_SLOT_METHOD kGlobalsSlot = {2, rand_globals_new, rand_globals_free};

RandGlobals* globals(VARL_LIBRARY_CONTEXT* ctx) {
    return static_cast<RandGlobals*>(varl_lib_ctx_slot(ctx, VARL_LIB_CTX_DRBG_SLOT, &kGlobalsSlot));
}

EVP_RAND_CTX* rand_new_seed(VARL_LIBRARY_CONTEXT* ctx, RandGlobals* g) {
    // Without a configured name the source "SEED-SRC" is fetched.
    EVP_RAND* rand = EVP_RAND_obtain(ctx, g->seed_name ? g->seed_name : "SEED-SRC", g->seed_propq);
    if (!rand) {
        VARL_RAISE_AS("rand_new_seed", ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG);
        return nullptr;
    }
    EVP_RAND_CTX* seed = EVP_RAND_CTX_new(rand, nullptr);
    // The fetched reference is given back whether or not the context was created, so later failure
    // paths have only the context to dispose of.
    EVP_RAND_release(rand);
    if (!seed) {
        VARL_RAISE_AS("rand_new_seed", ERR_LIB_RAND, RAND_R_UNABLE_TO_CREATE_DRBG);
        return nullptr;
    }
    if (!EVP_RAND_activate(seed, 0, 0, nullptr, 0, nullptr)) {
        VARL_RAISE_AS("rand_new_seed", ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
        EVP_RAND_CTX_dispose(seed);
        return nullptr;
    }
    return seed;
}

// Builds a primary or a task generator, depending on the parent and limits passed in. The parent
// may be null, which happens when no seed source could be created.
EVP_RAND_CTX* rand_new_drbg(VARL_LIBRARY_CONTEXT* ctx, EVP_RAND_CTX* parent, unsigned requests, time_t interval) {
    RandGlobals* g = globals(ctx);
    if (!g) return nullptr;
    EVP_RAND* rand = EVP_RAND_obtain(ctx, g->rng_name ? g->rng_name : "CTR-DRBG", g->rng_propq);
    if (!rand) {
        VARL_RAISE_AS("rand_new_drbg", ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG);
        return nullptr;
    }
    EVP_RAND_CTX* drbg = EVP_RAND_CTX_new(rand, parent);
    EVP_RAND_release(rand);
    if (!drbg) {
        VARL_RAISE_AS("rand_new_drbg", ERR_LIB_RAND, RAND_R_UNABLE_TO_CREATE_DRBG);
        return nullptr;
    }
    // Seven entries are exactly enough: cipher, digest, properties, mac, two reseed limits and the
    // terminator. Another parameter needs a larger array.
    VARL_PARAM params[7];
    VARL_PARAM* p = params;
    *p++ = VARL_PARAM_make_utf8_string("cipher", g->rng_cipher ? g->rng_cipher : const_cast<char*>("AES-256-CTR"), 0);
    // Digest and properties are sent only when configured, whereas the cipher always has a value.
    if (g->rng_digest) *p++ = VARL_PARAM_make_utf8_string("digest", g->rng_digest, 0);
    if (g->rng_propq) *p++ = VARL_PARAM_make_utf8_string("properties", g->rng_propq, 0);
    *p++ = VARL_PARAM_make_utf8_string("mac", const_cast<char*>("HMAC"), 0);
    *p++ = VARL_PARAM_make_uint("reseed_requests", &requests);
    *p++ = VARL_PARAM_make_time("reseed_time_interval", &interval);
    *p = VARL_PARAM_make_terminator();
    // The two limits are passed by address of this function's own arguments, so the parameters
    // must be consumed before it returns.
    if (!EVP_RAND_activate(drbg, 0, 0, nullptr, 0, params)) {
        VARL_RAISE_AS("rand_new_drbg", ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
        EVP_RAND_CTX_dispose(drbg);
        return nullptr;
    }
    return drbg;
}

// Runs as the task's stop handler, registered by task_generator with the context as argument. It
// covers both slots, which is why one registration per task and context is enough.
void rand_task_generators_free(void* arg) {
    RandGlobals* g = globals(static_cast<VARL_LIBRARY_CONTEXT*>(arg));
    if (!g) return;
    for (CRYPTO_THREAD_SLOT* slot : {&g->public_slot, &g->private_slot}) {
        auto* gen = static_cast<EVP_RAND_CTX*>(CRYPTO_thread_slot_get(slot));
        // The slot is emptied before the generator goes, so it never holds a pointer to a disposed
        // one.
        CRYPTO_thread_slot_set(slot, nullptr);
        EVP_RAND_CTX_dispose(gen);
    }
}

// Returns the calling task's own generator, creating it at first use. The slot is private to the
// task, so the lookup takes no lock.
EVP_RAND_CTX* task_generator(VARL_LIBRARY_CONTEXT* ctx, bool priv) {
    RandGlobals* g = globals(ctx);
    if (!g) return nullptr;
    CRYPTO_THREAD_SLOT* own = priv ? &g->private_slot : &g->public_slot;
    CRYPTO_THREAD_SLOT* other = priv ? &g->public_slot : &g->private_slot;
    if (auto* gen = static_cast<EVP_RAND_CTX*>(CRYPTO_thread_slot_get(own))) return gen;
    EVP_RAND_CTX* primary = RAND_get0_primary(ctx);
    if (!primary) return nullptr;
    // A null context is resolved to the real one here, so that the stop handler later reaches the
    // same globals.
    VARL_LIBRARY_CONTEXT* concrete = varl_lib_ctx_effective(ctx);
    // An occupied other slot shows that the handler is already registered. Registering before the
    // generator is created means that a failed registration leaves nothing to clean up.
    if (!CRYPTO_thread_slot_get(other) && !varl_thread_stop_handler_add(nullptr, concrete, rand_task_generators_free))
        return nullptr;
    EVP_RAND_CTX* gen = rand_new_drbg(concrete, primary, kTaskRequests, kTaskInterval);
    // If creation failed this stores null, so the next call tries again.
    CRYPTO_thread_slot_set(own, gen);
    return gen;
}

// ---- the method layer, per opener ----

struct MethodState {
    CRYPTO_ONCE_FLAG once;
    int init_result;
    int inited;
    const RAND_FUNCTIONS* current;
    CRYPTO_SHARED_LOCK* method_lock;
    CRYPTO_SHARED_LOCK* engine_lock;
    struct engine_st* engine;
};
TAMZEL_CELL(MethodState, mstate, {});

// Test-only deterministic source behind the two byte draws.
TAMZEL_CELL(int (*)(int, unsigned char*, size_t, unsigned int), test_source, nullptr);

// Run through the once flag. init_result is what init_ok reports, while inited tells
// varl_rand_cleanup that there is something to tear down.
void rand_library_init() {
    MethodState* m = &*mstate;
    m->init_result = 0;
    if (!(m->engine_lock = CRYPTO_lock_create())) return;
    if (!(m->method_lock = CRYPTO_lock_create()) || !varl_entropy_source_init()) {
        CRYPTO_lock_destroy(m->method_lock);
        CRYPTO_lock_destroy(m->engine_lock);
        // Both pointers are cleared so that no freed lock stays reachable in the state.
        m->method_lock = m->engine_lock = nullptr;
        return;
    }
    m->inited = 1;
    m->init_result = 1;
}

// The function runs once, but its outcome is read on each call, so a failed set-up keeps answering
// false.
bool init_ok() {
    CRYPTO_once(&mstate->once, rand_library_init);
    return mstate->init_result == 1;
}

bool is_builtin(const RAND_FUNCTIONS* m) { return m == RAND_builtin_method(); }

int reseed_primary(const void* buf, int num) {
    EVP_RAND_CTX* primary = RAND_get0_primary(nullptr);
    // Empty and negative lengths are refused before the cast to size_t, where -1 would become a
    // huge length.
    if (!primary || num <= 0) return 0;
    return EVP_RAND_refresh(primary, 0, nullptr, 0, static_cast<const unsigned char*>(buf),
                            static_cast<size_t>(num));
}

int rand_builtin_bytes(unsigned char* buf, int num) {
    EVP_RAND_CTX* gen = RAND_public_generator(nullptr);
    if (!gen) return 0;
    return EVP_RAND_produce(gen, buf, static_cast<size_t>(num), 0, 0, nullptr, 0);
}
int rand_builtin_seed(const void* buf, int num) { return reseed_primary(buf, num); }
// The entropy estimate is ignored, so adding and seeding do the same thing for the built-in
// method.
int rand_builtin_add(const void* buf, int num, double) { return reseed_primary(buf, num); }
int rand_builtin_status() {
    EVP_RAND_CTX* primary = RAND_get0_primary(nullptr);
    return primary && EVP_RAND_CTX_state_of(primary) == EVP_RAND_STATE_READY;
}

// The same byte function serves ordinary and pseudo-random requests. The null entry is the
// clean-up hook, which varl_rand_cleanup skips when absent.
const RAND_FUNCTIONS kBuiltin = {rand_builtin_seed, rand_builtin_bytes, nullptr,
                                 rand_builtin_add,  rand_builtin_bytes, rand_builtin_status};

// Sets the current method under the method lock, giving back any engine.
int set_method_locked(const RAND_FUNCTIONS* meth, struct engine_st* engine) {
    MethodState* m = &*mstate;
    if (!CRYPTO_lock_exclusive(m->method_lock)) return 0;
    ENGINE_finish(m->engine);
    m->engine = engine;
    m->current = meth;
    CRYPTO_lock_release(m->method_lock);
    return 1;
}

int draw(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength, bool priv,
         const char* func) {
    // An installed test source overrides everything else and is told by 1 or 0 whether private
    // bytes were asked for.
    if (auto source = *test_source) return tamzel::call(source, priv ? 1 : 0, buf, num, strength);
    const RAND_FUNCTIONS* meth = RAND_current_method();
    if (meth && !is_builtin(meth)) {
        // A replacement method has a single byte function, so the context, the strength and the
        // public or private choice do not reach it.
        if (meth->bytes) return tamzel::call(meth->bytes, buf, static_cast<int>(num));
        VARL_RAISE_AS(func, ERR_LIB_RAND, RAND_R_FUNCTION_NOT_IMPLEMENTED);
        return -1;
    }
    // Also reached when no method could be resolved at all, so the generators do not depend on the
    // method layer.
    EVP_RAND_CTX* gen = priv ? RAND_private_generator(ctx) : RAND_public_generator(ctx);
    if (!gen) return 0;
    return EVP_RAND_produce(gen, buf, num, strength, 0, nullptr, 0);
}

// ---- configuration ----

bool same_name(const char* a, const char* b) {
    for (; *a && *b; a++, b++)
        if (varl_fold_lower(static_cast<unsigned char>(*a)) != varl_fold_lower(static_cast<unsigned char>(*b)))
            return false;
    // The loop stops at the first end of string, so this test rejects prefixes: "seed" against
    // "seed_properties" compares the end with '_' and fails.
    return *a == *b;
}

// The copy is made before the old value is freed, so running out of memory keeps the old setting.
// A null value clears the field and brings back the default.
bool random_set_string(char** field, const char* value) {
    char* copy = nullptr;
    if (value && !(copy = VARL_strdup(value))) {
        VARL_RAISE_AS("random_set_string", ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return false;
    }
    VARL_free(*field);
    *field = copy;
    return true;
}

// Applies each entry of the configured section to the matching field of the globals. Key names
// match without regard to case, and a repeated key leaves the last value in force.
int random_conf_init(CONF_MODULE_INSTANCE* md, const CONF* cnf) {
    RandGlobals* g = globals(cnf ? cnf->libctx : nullptr);
    VARNEL_PTR_STACK* section = NCONF_get_section(cnf, CONF_module_instance_value(md));
    if (!section) {
        VARL_RAISE_AS("random_conf_init", ERR_LIB_CRYPTO, CRYPTO_R_RANDOM_SECTION_ERROR);
        return 0;
    }
    if (!g) return 0;
    int result = 1;
    for (int i = 0; i < tamzel::Stack<CONF_ENTRY>::count(section); ++i) {
        auto* v = tamzel::Stack<CONF_ENTRY>::value(section, i);
        const struct {
            const char* key;
            char** field;
        } keys[] = {{"random", &g->rng_name},  {"cipher", &g->rng_cipher}, {"digest", &g->rng_digest},
                    {"properties", &g->rng_propq}, {"seed", &g->seed_name}, {"seed_properties", &g->seed_propq}};
        bool known = false;
        for (const auto& k : keys) {
            if (!same_name(v->name, k.key)) continue;
            // A failed copy ends the whole run; entries handled before it stay applied.
            if (!random_set_string(k.field, v->value)) return 0;
            known = true;
            break;
        }
        if (!known) {
            VARL_RAISE_DATA_AS("random_conf_init", ERR_LIB_CRYPTO, CRYPTO_R_UNKNOWN_NAME_IN_RANDOM_SECTION,
                               "name=%s, value=%s", v->name, v->value);
            // An unknown name makes the final result 0, but the loop goes on, so later valid
            // entries still take effect and each unknown name gets its own error.
            result = 0;
        }
    }
    return result;
}

void random_conf_finish(CONF_MODULE_INSTANCE*) {}

bool primary_exists(RandGlobals* g) {
    // If the lock cannot be taken the answer is yes, which makes the setters refuse a change
    // instead of risking one under a live primary.
    if (!CRYPTO_lock_shared(g->lock)) return true;
    bool exists = g->primary != nullptr;
    CRYPTO_lock_release(g->lock);
    return exists;
}

}  // namespace

extern "C" {

// Returns the context's primary, which the globals own, so the caller must not dispose of it. The
// usual path needs just the shared lock.
EVP_RAND_CTX* RAND_get0_primary(VARL_LIBRARY_CONTEXT* ctx) {
    RandGlobals* g = globals(ctx);
    if (!g || !CRYPTO_lock_shared(g->lock)) return nullptr;
    EVP_RAND_CTX* primary = g->primary;
    CRYPTO_lock_release(g->lock);
    if (primary) return primary;
    if (!CRYPTO_lock_exclusive(g->lock)) return nullptr;
    // Another task may have created the primary between the two locks, so it is looked up again
    // before building one.
    if ((primary = g->primary)) {
        CRYPTO_lock_release(g->lock);
        return primary;
    }
    if (!g->seed) {
        // A missing seed source is tolerated: the errors raised while trying are dropped back to
        // the mark, and the primary is then created with a null parent.
        ERR_place_mark();
        g->seed = rand_new_seed(ctx, g);
        ERR_unwind_to_mark();
    }
    primary = rand_new_drbg(ctx, g->seed, kPrimaryRequests, kPrimaryInterval);
    // Generators of many tasks use the primary as their parent, so its own locking must be on
    // before it is published. If that fails it is disposed of and null is stored, so a later call
    // starts afresh.
    if (primary && !EVP_RAND_enable_locking(primary)) {
        VARL_RAISE_AS("RAND_get0_primary", ERR_LIB_EVP, EVP_R_UNABLE_TO_ENABLE_LOCKING);
        EVP_RAND_CTX_dispose(primary);
        primary = nullptr;
    }
    g->primary = primary;
    CRYPTO_lock_release(g->lock);
    return primary;
}

EVP_RAND_CTX* RAND_public_generator(VARL_LIBRARY_CONTEXT* ctx) { return task_generator(ctx, false); }
EVP_RAND_CTX* RAND_private_generator(VARL_LIBRARY_CONTEXT* ctx) { return task_generator(ctx, true); }

int RAND_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength) {
    return draw(ctx, buf, num, strength, false, "RAND_bytes_ex");
}

int RAND_priv_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength) {
    return draw(ctx, buf, num, strength, true, "RAND_priv_bytes_ex");
}

int RAND_bytes_default(unsigned char* buf, int num) {
    // Negative lengths are stopped here, before the cast would turn them into very large sizes.
    return num < 0 ? 0 : RAND_bytes_ex(nullptr, buf, static_cast<size_t>(num), 0);
}

int RAND_priv_bytes_default(unsigned char* buf, int num) {
    return num < 0 ? 0 : RAND_priv_bytes_ex(nullptr, buf, static_cast<size_t>(num), 0);
}

int RAND_pseudo_bytes(unsigned char* buf, int num) {
    const RAND_FUNCTIONS* meth = RAND_current_method();
    // There is no fallback to the generators: a method without this function gives -1 and an
    // error.
    if (meth && meth->pseudorand) return tamzel::call(meth->pseudorand, buf, num);
    VARL_RAISE(ERR_LIB_RAND, RAND_R_FUNCTION_NOT_IMPLEMENTED);
    return -1;
}

void RAND_seed_data(const void* buf, int num) {
    const RAND_FUNCTIONS* meth = RAND_current_method();
    if (meth && meth->seed) {
        tamzel::call(meth->seed, buf, num);
        return;
    }
    // Reached when no method is available or it has no seed function; the bytes then go to the
    // default context's primary.
    reseed_primary(buf, num);
}

void RAND_mix(const void* buf, int num, double entropy) {
    const RAND_FUNCTIONS* meth = RAND_current_method();
    if (meth && meth->add) {
        tamzel::call(meth->add, buf, num, entropy);
        return;
    }
    reseed_primary(buf, num);
}

int RAND_ready(void) {
    const RAND_FUNCTIONS* meth = RAND_current_method();
    // A replacement method without a status function counts as not ready. For the built-in one,
    // asking for the status can itself create the primary.
    if (meth && !is_builtin(meth)) return meth->status ? tamzel::call(meth->status) : 0;
    return rand_builtin_status();
}

int RAND_collect_entropy(void) {
    const RAND_FUNCTIONS* meth = RAND_current_method();
    if (!meth) return 0;
    // The built-in method needs no help here, because its generators draw from their own seed
    // chain.
    if (is_builtin(meth)) return 1;
    // Asks for 256 bits of entropy in at least 32 bytes, which is one byte for every 8 bits. The
    // estimate is later divided by 8.0, so 256 bits are passed to the method as 32.0 bytes.
    VARL_ENTROPY_POOL* pool = varl_rand_pool_new(256, 1, 32, VARL_RAND_POOL_MAX_LENGTH);
    if (!pool) return 0;
    int ok = 0;
    if (varl_pool_gather_entropy(pool) && meth->add)
        ok = tamzel::call(meth->add, static_cast<const void*>(varl_rand_pool_data(pool)),
                          static_cast<int>(varl_rand_pool_filled(pool)),
                          static_cast<double>(varl_rand_pool_entropy_bits(pool)) / 8.0) != 0;
    varl_rand_pool_release(pool);
    return ok;
}

const RAND_FUNCTIONS* RAND_builtin_method(void) { return &kBuiltin; }

// Finds the method in force, choosing a default at the first call. It returns null if the set-up
// or a lock fails, and callers have to allow for that.
const RAND_FUNCTIONS* RAND_current_method(void) {
    if (!init_ok()) return nullptr;
    MethodState* m = &*mstate;
    // Once resolved, readers share the lock.
    if (!CRYPTO_lock_shared(m->method_lock)) return nullptr;
    const RAND_FUNCTIONS* resolved = m->current;
    CRYPTO_lock_release(m->method_lock);
    if (resolved) return resolved;
    if (!CRYPTO_lock_exclusive(m->method_lock)) return nullptr;
    // Checked again under the exclusive lock, since another task may have resolved or installed a
    // method in the meantime.
    if (!m->current) {
        // The default random engine's method, else the built-in record.
        ENGINE* e = ENGINE_find_rand_engine();
        const RAND_FUNCTIONS* meth = e ? ENGINE_rand_method_of(e) : nullptr;
        if (meth) {
            // The engine is kept along with its method, so that set_method_locked can give it back
            // when the method is replaced.
            m->engine = e;
            m->current = meth;
        } else {
            ENGINE_finish(e);
            m->current = &kBuiltin;
        }
    }
    const RAND_FUNCTIONS* meth = m->current;
    CRYPTO_lock_release(m->method_lock);
    return meth;
}

// Passing null clears the choice, and the next RAND_current_method resolves the default again. Any
// engine held so far is given back.
int RAND_install_method(const RAND_FUNCTIONS* meth) {
    if (!init_ok()) return 0;
    return set_method_locked(meth, nullptr);
}

int RAND_install_engine(struct engine_st* engine) {
    if (!init_ok()) return 0;
    const RAND_FUNCTIONS* meth = nullptr;
    if (engine) {
        // The engine must be initialised before its method is taken, and each failure after this
        // point has to give it back with ENGINE_finish.
        if (!ENGINE_init(engine)) return 0;
        if (!(meth = ENGINE_rand_method_of(engine))) {
            ENGINE_finish(engine);
            return 0;
        }
    }
    MethodState* m = &*mstate;
    // The engine lock is taken before the method lock; keep that order wherever both are needed.
    if (!CRYPTO_lock_exclusive(m->engine_lock)) {
        ENGINE_finish(engine);
        return 0;
    }
    if (!set_method_locked(meth, engine)) ENGINE_finish(engine);
    CRYPTO_lock_release(m->engine_lock);
    return 1;
}

void RAND_keep_devices(int keep) {
    if (init_ok()) varl_entropy_source_keep_open(keep);
}

int RAND_set_DRBG_type(VARL_LIBRARY_CONTEXT* ctx, const char* drbg, const char* propq, const char* cipher,
                       const char* digest) {
    RandGlobals* g = globals(ctx);
    if (!g) return 0;
    // Generators read these names when they are created, so a change after the primary exists is
    // refused.
    if (primary_exists(g)) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_ALREADY_INSTANTIATED);
        return 0;
    }
    // The fields are set from left to right and the first failure stops the chain, leaving those
    // already set with their new values.
    return random_set_string(&g->rng_name, drbg) && random_set_string(&g->rng_propq, propq) &&
           random_set_string(&g->rng_cipher, cipher) && random_set_string(&g->rng_digest, digest);
}

int RAND_set_seed_source_type(VARL_LIBRARY_CONTEXT* ctx, const char* seed, const char* propq) {
    RandGlobals* g = globals(ctx);
    if (!g) return 0;
    if (primary_exists(g)) {
        VARL_RAISE(ERR_LIB_RAND, RAND_R_ALREADY_INSTANTIATED);
        return 0;
    }
    // A null name or query goes back to the default, as rand_new_seed tests for null when it
    // fetches the source.
    return random_set_string(&g->seed_name, seed) && random_set_string(&g->seed_propq, propq);
}

// Clean-up at library close. The run-once control is reset with the locks,
// so a later call initialises again instead of using freed locks.
void varl_rand_cleanup(void) {
    MethodState* m = &*mstate;
    if (!m->inited) return;
    // Reads the current method directly, because RAND_current_method would resolve a default just
    // to tear it down.
    const RAND_FUNCTIONS* meth = m->current;
    if (meth && meth->cleanup) tamzel::call(meth->cleanup);
    // This needs the method lock and gives back the engine, so it must come before the locks are
    // destroyed, and after the method's own clean-up has run.
    set_method_locked(nullptr, nullptr);
    varl_entropy_source_cleanup();
    CRYPTO_lock_destroy(m->engine_lock);
    CRYPTO_lock_destroy(m->method_lock);
    *m = MethodState{};
}

int random_conf_register(void) { return CONF_module_register("random", random_conf_init, random_conf_finish); }

// Passing null removes the source, and draw goes back to the normal route.
void bn_test_only_install_rand_source(int (*source)(int, unsigned char*, size_t, unsigned int)) {
    *test_source = source;
}

}  // extern "C"

TAMZEL_SLOT(RAND_bytes_ex, RAND_bytes_ex);
TAMZEL_SLOT(RAND_priv_bytes_ex, RAND_priv_bytes_ex);
TAMZEL_SLOT(RAND_bytes_default, RAND_bytes_default);
TAMZEL_SLOT(RAND_priv_bytes_default, RAND_priv_bytes_default);
TAMZEL_SLOT(RAND_pseudo_bytes, RAND_pseudo_bytes);
TAMZEL_SLOT(RAND_seed_data, RAND_seed_data);
TAMZEL_SLOT(RAND_mix, RAND_mix);
TAMZEL_SLOT(RAND_ready, RAND_ready);
TAMZEL_SLOT(RAND_collect_entropy, RAND_collect_entropy);
TAMZEL_SLOT(RAND_current_method, RAND_current_method);
TAMZEL_SLOT(RAND_install_method, RAND_install_method);
TAMZEL_SLOT(RAND_install_engine, RAND_install_engine);
TAMZEL_SLOT(RAND_builtin_method, RAND_builtin_method);
TAMZEL_SLOT(RAND_keep_devices, RAND_keep_devices);
TAMZEL_SLOT(RAND_get0_primary, RAND_get0_primary);
TAMZEL_SLOT(RAND_public_generator, RAND_public_generator);
TAMZEL_SLOT(RAND_private_generator, RAND_private_generator);
TAMZEL_SLOT(RAND_set_DRBG_type, RAND_set_DRBG_type);
TAMZEL_SLOT(RAND_set_seed_source_type, RAND_set_seed_source_type);
