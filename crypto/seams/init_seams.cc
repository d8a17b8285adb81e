// Stand-ins for the services the initialisation steps and the clean-up call
// whose own code is not in the library yet. Each keeps the contract of the
// real one and does the least it asks; the code that owns the service
// replaces its stand-in here.
#include "internal/init_impl.h"

extern "C" {

void varl_store_cleanup(void) {}

}  // extern "C"
