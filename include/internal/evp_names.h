// The registry's fill and clean-up steps, and the run-time additions the
// clean-up drops.
#ifndef TAMZEL_INTERNAL_EVP_NAMES_H
#define TAMZEL_INTERNAL_EVP_NAMES_H

#include "varnel/evp.h"

extern "C" {

// The fixed sequences of built-in records and aliases; results ignored.
void varl_register_all_ciphers(void);
void varl_register_all_digests(void);
// Empties the registry and the name table (library clean-up).
void evp_registry_cleanup(void);

void EVP_PBE_clear_added(void);
void evp_pkey_meth_clear_added(void);

}  // extern "C"

#endif
