// Library initialisation in fixed steps, each at most once per opener, and
// the clean-up in fixed order at the opener's close.
#include "internal/init_impl.h"
#include "internal/bio.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "internal/slots.h"
#include "internal/pkey_asn1.h"
#include "varnel/asn1.h"

namespace tamzel::init {
namespace {

// A step's run-once flag and result; a suppressing bit shares its step's.
struct Step {
    CRYPTO_ONCE_FLAG once;
    // Stays 0 until the routine stores its outcome, so a routine that returns early counts as
    // failed.
    int result;
};

enum StepId { kSBase, kSExit, kSKeep, kSStrings, kSCiphers, kSDigests, kSConfig, kSAsync,
              kSEngBuiltin, kSEng200, kSEngDynamic, kSEng4000, kStepCount };

struct ExitHandler {
    void (*handler)(void);
    ExitHandler* next;
};

struct State {
    CRYPTO_SHARED_LOCK* options_lock;
    CRYPTO_SHARED_LOCK* settings_lock;
    // Option bits whose steps have all succeeded, read and updated under options_lock.
    uint64_t done;
    // Carries the caller's settings to config_step, since a run-once routine takes no argument. It
    // is set only while settings_lock is held.
    const VARNEL_INIT_SETTINGS* settings;
    CRYPTO_THREAD_SLOT in_config;
    int base_inited;
    int stopped;
    int async_inited;
    int config_inited;
    Step steps[kStepCount];
    ExitHandler* exit_handlers;
};

TAMZEL_CELL(State, st, {});
TAMZEL_CELL(Journal, log, {});

// Calls with engine bits note outside the run-once steps, from any task.
void note(Event e) {
    int i = __atomic_load_n(&log->count, __ATOMIC_RELAXED);
    while (i < kJournalSize) {
        // The exchange claims index i for this task alone. On failure it reloads i with the
        // current count and the loop tries again; once the journal is full, events are dropped.
        if (__atomic_compare_exchange_n(&log->count, &i, i + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
            __atomic_store_n(&log->events[i], static_cast<unsigned char>(e), __ATOMIC_RELAXED);
            return;
        }
    }
}

void free_locks() {
    CRYPTO_lock_destroy(st->options_lock);
    CRYPTO_lock_destroy(st->settings_lock);
    st->options_lock = st->settings_lock = nullptr;
}

// The success result is stored last. After any early return it stays 0, and as the step is not run
// again, every later VARNEL_init_crypto fails as well.
void base_step() {
    note(kBase);
    st->options_lock = CRYPTO_lock_create();
    // The second lock is tried only if the first exists, so testing settings_lock covers both.
    st->settings_lock = st->options_lock ? CRYPTO_lock_create() : nullptr;
    if (!st->settings_lock) {
        free_locks();
        return;
    }
    processor_probe();
    if (!stop_slot_create() || !CRYPTO_thread_slot_create(&st->in_config, nullptr)) {
        // The step never runs again: nothing it made may outlive it.
        varl_thread_stop_registry_cleanup();
        free_locks();
        return;
    }
    st->base_inited = 1;
    st->steps[kSBase].result = 1;
}

void succeed(StepId id, Event e) {
    note(e);
    st->steps[id].result = 1;
}

void exit_step() { succeed(kSExit, kExit); }
void keep_step() { succeed(kSKeep, kKeepLoaded); }
// Marks the step as done without loading anything, which also uses up the run-once flag it shares
// with strings_step.
void no_strings() { st->steps[kSStrings].result = 1; }
void strings_step() {
    note(kStrings);
    st->steps[kSStrings].result = varl_all_error_texts_load();
}
void no_ciphers() { st->steps[kSCiphers].result = 1; }
void ciphers_step() {
    varl_register_all_ciphers();
    succeed(kSCiphers, kCiphers);
}
void no_digests() { st->steps[kSDigests].result = 1; }
void digests_step() {
    varl_register_all_digests();
    succeed(kSDigests, kDigests);
}
void no_config() {
    note(kConfig);
    config_none();
    st->config_inited = 1;
    st->steps[kSConfig].result = 1;
}
void config_step() {
    note(kConfig);
    int r = config_load(st->settings);
    st->config_inited = 1;
    st->steps[kSConfig].result = r;
}
void async_step() {
    note(kAsync);
    int r = async_init();
    // Set only on success, so that VARNEL_shutdown calls async_cleanup only after a working
    // async_init.
    if (r) st->async_inited = 1;
    st->steps[kSAsync].result = r;
}
void engine_builtin_step() {
    varl_engine_builtin_add();
    succeed(kSEngBuiltin, kEngineBuiltin);
}
void engine_200_step() {
    varl_init_step_0x200(0);
    succeed(kSEng200, kEngine200);
}
void engine_dynamic_step() {
    varl_engine_dynamic_add();
    succeed(kSEngDynamic, kEngineDynamic);
}
void engine_4000_step() {
    VARNEL_init_engine_option_step();
    succeed(kSEng4000, kEngine4000);
}

// The stored result is checked on each call, so a later request for a step that failed earlier
// fails too, without running the routine again.
bool run(StepId id, void (*routine)(void)) {
    return CRYPTO_once(&st->steps[id].once, routine) && st->steps[id].result > 0;
}

// The requested steps in their fixed order; {bit, step, routine, alternative bit, alternative}.
struct Plan {
    uint64_t bit;
    StepId id;
    void (*routine)(void);
};

// Each suppressing row stands before its loading row, so it wins when both bits are set:
// no_strings runs first, then strings_step finds the shared flag used and the row still succeeds.
// The same holds across calls, where whichever routine ran first decides.
const Plan kPlan[] = {
    {VARNEL_INIT_NO_LOAD_CRYPTO_STRINGS, kSStrings, &no_strings},
    {VARNEL_INIT_LOAD_CRYPTO_STRINGS, kSStrings, &strings_step},
    {VARNEL_INIT_NO_ADD_ALL_CIPHERS, kSCiphers, &no_ciphers},
    {VARNEL_INIT_ADD_ALL_CIPHERS, kSCiphers, &ciphers_step},
    {VARNEL_INIT_NO_ADD_ALL_DIGESTS, kSDigests, &no_digests},
    {VARNEL_INIT_ADD_ALL_DIGESTS, kSDigests, &digests_step},
};

// Kept apart from kPlan because these rows run last, after the configuration and async steps.
const Plan kEnginePlan[] = {
    {VARNEL_INIT_ENGINE_VARNEL, kSEngBuiltin, &engine_builtin_step},
    {0x200, kSEng200, &engine_200_step},
    {VARNEL_INIT_ENGINE_DYNAMIC, kSEngDynamic, &engine_dynamic_step},
    {0x4000, kSEng4000, &engine_4000_step},
};

bool load_config(const VARNEL_INIT_SETTINGS* settings) {
    // Without this test, a configuration request made from inside config_load on the same task
    // would re-enter the run-once step it is already in.
    if (CRYPTO_thread_slot_get(&st->in_config)) return true;  // a load in progress on this task
    if (!CRYPTO_thread_slot_set(&st->in_config, reinterpret_cast<void*>(~uintptr_t{0}))) return false;
    if (!settings) return run(kSConfig, &config_step);
    // st->settings is one shared field, so the lock keeps another task from replacing it before
    // config_step has read it.
    if (!st->settings_lock || !CRYPTO_lock_exclusive(st->settings_lock)) return false;
    st->settings = settings;
    bool ok = run(kSConfig, &config_step);
    // The settings belong to the caller, so the pointer is not kept after the step.
    st->settings = nullptr;
    CRYPTO_lock_release(st->settings_lock);
    return ok;
}

bool run_steps(uint64_t options, const VARNEL_INIT_SETTINGS* settings) {
    if (!run(kSExit, &exit_step)) return false;
    if (!run(kSKeep, &keep_step)) return false;
    for (const Plan& p : kPlan)
        if ((options & p.bit) && !run(p.id, p.routine)) return false;
    if (options & VARNEL_INIT_ATFORK && !varl_fork_handlers_unsupported()) return false;
    // Tried before the loading bit, so a first call with both bits ends up with no configuration
    // loaded.
    if ((options & VARNEL_INIT_NO_LOAD_CONFIG) && !run(kSConfig, &no_config)) return false;
    if ((options & VARNEL_INIT_LOAD_CONFIG) && !load_config(settings)) return false;
    if ((options & VARNEL_INIT_ASYNC) && !run(kSAsync, &async_step)) return false;
    for (const Plan& p : kEnginePlan)
        if ((options & p.bit) && !run(p.id, p.routine)) return false;
    return true;
}

}  // namespace

const Journal& journal() { return *log; }
// Only the count goes back to 0; old event bytes stay until they are overwritten.
void journal_reset() { log->count = 0; }

}  // namespace tamzel::init

using namespace tamzel::init;

extern "C" {

int VARNEL_init_crypto(uint64_t options, const VARNEL_INIT_SETTINGS* settings) {
    // Shutdown is final: every later call returns 0, and only a base-only call does so without
    // raising an error.
    if (st->stopped) {
        if (!(options & VARNEL_INIT_BASE_ONLY)) VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_INIT_FAIL);
        return 0;
    }
    // The base step must come first, as it creates the locks used below.
    if (!run(kSBase, &base_step)) return 0;
    if (options & VARNEL_INIT_BASE_ONLY) return 1;
    uint64_t done = 0;
    if (!CRYPTO_locked_load(&st->done, &done, st->options_lock)) return 0;
    // The quick way out, taken when every requested bit is already recorded. With options 0 it is
    // always taken, so not even the exit and keep steps run.
    if ((done & options) == options) return 1;
    // A failure records no bits. A later call goes through the steps again, but those already run
    // only report their stored result.
    if (!run_steps(options, settings)) return 0;
    if (options & VARNEL_INIT_ENGINE_ALL_BUILTIN) {
        note(kEnginesComplete);
        varl_engines_register_complete();
    }
    uint64_t now = 0;
    // Bits are recorded only after all the work is done, so another task taking the quick way out
    // never relies on an unfinished step.
    return CRYPTO_locked_or(&st->done, options, &now, st->options_lock);
}

}  // extern "C"

namespace {

// Out of line, so that the answer once the step has run keeps no registers.
[[gnu::noinline]] int load_config_request() { return VARNEL_init_crypto(VARNEL_INIT_LOAD_CONFIG, nullptr); }

}  // namespace

extern "C" {

int varl_init_load_config(void) {
    State& s = *st;
    const Step& c = s.steps[kSConfig];
    // The acquiring load of the flag comes before the read of result, so a result seen after it is
    // the one the step stored. In all other cases the full request decides.
    if (!__atomic_load_n(&s.stopped, __ATOMIC_RELAXED) && __atomic_load_n(&c.once, __ATOMIC_ACQUIRE) && c.result > 0)
        return 1;
    return load_config_request();
}

int VARNEL_atexit(void (*handler)(void)) {
    auto* h = static_cast<ExitHandler*>(VARL_malloc(sizeof(ExitHandler)));
    if (!h) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    h->handler = handler;
    // New handlers go to the front, so shutdown runs them in reverse order of registration.
    h->next = st->exit_handlers;
    st->exit_handlers = h;
    return 1;
}

void VARNEL_shutdown(void) {
    if (!st->base_inited || st->stopped) return;
    // Set before any handler runs, so neither a handler nor a second shutdown can start the
    // library or the clean-up again.
    st->stopped = 1;
    note(kStopTask);
    // The calling task's stop handlers run while the other modules are still up.
    VARNEL_thread_finish();
    note(kExitHandlers);
    while (ExitHandler* h = st->exit_handlers) {
        // The handler is unlinked before it is called. As the loop rereads the head, a handler
        // registered from within another one is run next.
        st->exit_handlers = h->next;
        tamzel::call(h->handler);
        VARL_free(h);
    }
    note(kLocks);
    free_locks();
    CRYPTO_thread_slot_destroy(&st->in_config);
    note(kComp);
    varl_comp_cleanup();
    if (st->async_inited) {
        note(kAsyncDown);
        async_cleanup();
    }
    note(kRand);
    varl_rand_cleanup();
    note(kConfigDown);
    config_modules_release();
    ASN1_STRING_TABLE_release_all();
    EVP_PKEY_asn1_release_all();
    note(kEngineDown);
    varl_engine_cleanup();
    note(kStoreDown);
    varl_store_shutdown();
    note(kContextDown);
    // Comes before the stop registry goes, because run_for does nothing once the registry is null.
    default_context_cleanup();
    note(kStopRegistry);
    // Handlers still listed for other tasks are freed here without being run.
    varl_thread_stop_registry_cleanup();
    note(kBioDown);
    bio_module_cleanup();
    note(kNamesDown);
    evp_registry_cleanup();
    note(kObjectsDown);
    objects_cleanup();
    note(kTextsDown);
    err_texts_teardown();
    note(kSecmemDown);
    CRYPTO_secmem_teardown();
    note(kTraceDown);
    varl_cmp_log_close();
    trace_cleanup();
    // stopped stays 1 and the run-once flags stay used, so the library cannot be initialised
    // again.
    st->base_inited = 0;
}

int varl_fork_handlers_unsupported(void) { return 0; }

}  // extern "C"

TAMZEL_SLOT(VARNEL_init_crypto, VARNEL_init_crypto);
TAMZEL_SLOT(VARNEL_atexit, VARNEL_atexit);
TAMZEL_SLOT(VARNEL_shutdown, VARNEL_shutdown);
