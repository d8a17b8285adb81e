// Stand-ins for the run-time lists the registry's clean-up empties: nothing
// adds password-based encryption rows or key methods yet.
#include "crypto/evp/evp_names.h"

extern "C" {

void EVP_PBE_clear_added(void) {}
void evp_pkey_meth_clear_added(void) {}

}  // extern "C"
