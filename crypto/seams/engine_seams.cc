// Stand-in for the key-type method records the engines hand out: none is
// allocated yet.
#include "crypto/engine/eng_local.h"

extern "C" {

void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_OPS*) {}

}  // extern "C"
