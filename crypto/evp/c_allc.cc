// The built-in cipher records in the registry, with their explicit aliases,
// in registration order.
#include "crypto/evp/evp_names.h"
#include "varnel/objects.h"

extern "C" void varl_register_all_ciphers(void) {}
