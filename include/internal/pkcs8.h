/* EncryptedPrivateKeyInfo with a scheme the caller chose (the algorithm
 * identifier of PBES1 or PBES2 parameters; taken over, also on failure). */
#ifndef TAMZEL_INTERNAL_PKCS8_H
#define TAMZEL_INTERNAL_PKCS8_H

#include "varnel/asn1.h"
#include "varnel/pkcs5.h"

#ifdef __cplusplus
extern "C" {
#endif

X509_SIG* varl_pkcs8_seal(const char* pass, int passlen, const PKCS8_PRIV_KEY_INFO* p8, X509_ALGOR* pbe,
                          VARL_LIBRARY_CONTEXT* libctx, const char* propq);

#ifdef __cplusplus
}
#endif

#endif
