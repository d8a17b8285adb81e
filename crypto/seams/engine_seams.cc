// Stand-ins for the key methods and method records the engines hand out:
// no key type of the library exists yet, so the software engine offers
// none of their methods, and no method record is ever allocated.
#include "crypto/engine/eng_local.h"

extern "C" {

const RSA_meth* RSA_current_default_meth(void) { return nullptr; }
const DSA_meth* DSA_current_default_meth(void) { return nullptr; }
const DH_meth* DH_current_default_meth(void) { return nullptr; }
void EVP_PKEY_meth_release(EVP_PKEY_METH_OPS*) {}
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_OPS*) {}

}  // extern "C"
