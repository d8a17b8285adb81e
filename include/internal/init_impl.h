// Internal calls between the initialisation files and the services they
// start and stop (a few of those not built yet stand in, crypto/seams/).
#ifndef TAMZEL_INTERNAL_INIT_IMPL_H
#define TAMZEL_INTERNAL_INIT_IMPL_H

#include "internal/init.h"
#include "varnel/crypto.h"

namespace tamzel::init {

// What ran, in order, for the tests of the order: step and clean-up ids.
enum Event : unsigned char {
    kBase = 1, kExit, kKeepLoaded, kStrings, kCiphers, kDigests, kConfig, kAsync,
    kEngineBuiltin, kEngine200, kEngineDynamic, kEngine4000, kEnginesComplete,
    kStopTask = 32, kExitHandlers, kLocks, kComp, kAsyncDown, kRand, kConfigDown, kEngineDown,
    kStoreDown, kContextDown, kStopRegistry, kBioDown, kNamesDown, kObjectsDown, kTextsDown,
    kSecmemDown, kTraceDown,
};
constexpr int kJournalSize = 64;
struct Journal {
    int count;
    unsigned char events[kJournalSize];
};
const Journal& journal();
void journal_reset();

// The thread-stop slot, made by the base step.
bool stop_slot_create();

// Default library context clean-up (step 11 of the shut-down).
void default_context_cleanup();

// Services of other parts of the library that the steps call.
void processor_probe();
int config_load(const VARNEL_INIT_SETTINGS* settings);
int config_none();
void config_modules_release();
int async_init();
void async_cleanup();
void objects_cleanup();
void trace_cleanup();

}  // namespace tamzel::init

extern "C" {
/* Neighbouring services the steps and the clean-up call. */
void varl_register_all_ciphers(void);
void varl_register_all_digests(void);
int varl_engine_builtin_add(void);
int varl_engine_dynamic_add(void);
int varl_init_step_0x200(int value);
int varl_engines_register_complete(void);
void varl_rand_cleanup(void);
void varl_engine_cleanup(void);
void evp_registry_cleanup(void);
void varl_store_shutdown(void);
void varl_comp_cleanup(void);
int varl_cmp_log_close(void);
}

#endif
