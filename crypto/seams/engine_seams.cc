// Stand-ins for the method records the engines hand out: no key-operation
// or key-type method record is ever allocated yet.
#include "crypto/engine/eng_local.h"

extern "C" {

void EVP_PKEY_meth_release(EVP_PKEY_METH_OPS*) {}
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_OPS*) {}

}  // extern "C"
