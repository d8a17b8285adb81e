// Stand-ins for the key methods and method records the engines hand out:
// no EC key exists yet, so the software engine offers no EC key method, and
// no method record is ever allocated.
#include "crypto/engine/eng_local.h"

extern "C" {

const EC_KEY_ops* EC_KEY_builtin_ops(void) { return nullptr; }
void EVP_PKEY_meth_release(EVP_PKEY_METH_OPS*) {}
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_OPS*) {}

}  // extern "C"
