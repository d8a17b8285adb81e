// Stand-in for a run-time list the registry's clean-up empties: nothing
// adds key methods yet.
#include "crypto/evp/evp_names.h"

extern "C" {

void evp_pkey_meth_clear_added(void) {}

}  // extern "C"
