// Small fixed answers of the core runtime.
#include "internal/services.h"
#include "internal/slots.h"

extern "C" {

// Each function here gives one constant answer and keeps no state; three of them are also entered
// under numbered slots with TAMZEL_SLOT.
int VARNEL_service_query(void) { return 0; }
int VARNEL_noop_success(void) { return 1; }
int VARNEL_setuid_check(void) { return 0; }
void* VARNEL_file_open_unsupported(const char*, const char*) { return nullptr; }
uint32_t VARNEL_cycle_counter(void) { return 0; }

}  // extern "C"

TAMZEL_SLOT(3442, VARNEL_service_query);
TAMZEL_SLOT(4589, VARNEL_noop_success);
TAMZEL_SLOT(533, VARNEL_setuid_check);
