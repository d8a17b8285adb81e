// Small services: fixed answers, the environment lookup and the fatal report.
#include "internal/print.h"
#include "internal/runtime.h"
#include "internal/services.h"
#include "internal/slots.h"

namespace {

constexpr int32_t kErrorRequester = 2;

// Exec has no call here that parks a task for good, so the task ends.
[[noreturn]] void stop_calling_task() {
    for (;;) __builtin_trap();
}

}  // namespace

extern "C" {

int VARNEL_service_query(void) { return 0; }
int VARNEL_noop_success(void) { return 1; }
int VARNEL_setuid_check(void) { return 0; }
void* VARNEL_file_open_unsupported(const char*, const char*) { return nullptr; }
uint32_t VARNEL_cycle_counter(void) { return 0; }

const char* varl_env_lookup(const char* name) { return VARNEL_setuid_check() ? nullptr : tamzel::rt::getenv(name); }

void VARNEL_fatal_halt(const char* message, const char* file, int line) {
    char text[512];
    BIO_format_into(text, sizeof text, "%s:%d: Varnel internal error: %s\n", file, line, message);
    tamzel_show_requester(kErrorRequester, nullptr, text, "Suspend");
    stop_calling_task();
}

}  // extern "C"

TAMZEL_SLOT(VARNEL_service_query, VARNEL_service_query);
TAMZEL_SLOT(VARNEL_noop_success, VARNEL_noop_success);
TAMZEL_SLOT(VARNEL_setuid_check, VARNEL_setuid_check);
