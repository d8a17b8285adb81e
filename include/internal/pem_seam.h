/* What the PEM readers and writers use of PKCS#8 encryption, which is not
 * built yet (crypto/seams/pem_seams.cc). */
#ifndef TAMZEL_INTERNAL_PEM_SEAM_H
#define TAMZEL_INTERNAL_PEM_SEAM_H

#include "varnel/asn1.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Decrypts an encrypted PKCS#8 key with a pass phrase; NULL on failure. */
PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_ex(const X509_SIG* p8, const char* pass, int passlen,
                                      VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* Encrypts with the PBE NID, or (NID -1) PBES2 with the cipher; salt NULL
 * and iteration 0 take the defaults. */
X509_SIG* PKCS8_encrypt_ex(int pbe_nid, const EVP_CIPHER* cipher, const char* pass, int passlen,
                           unsigned char* salt, int saltlen, int iter, PKCS8_PRIV_KEY_INFO* p8,
                           VARL_LIBRARY_CONTEXT* libctx, const char* propq);

#ifdef __cplusplus
}
#endif

#endif
