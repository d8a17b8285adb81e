/* What other components use of the PKCS#7 code beyond its public header:
 * the content type of a message, the digest filters of its chains and the
 * decryption of a recipient's content key. */
#ifndef TAMZEL_INTERNAL_PKCS7_H
#define TAMZEL_INTERNAL_PKCS7_H

#include <stddef.h>

#include "varnel/pkcs7.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The NID of the content type, 0 for NULL or an untyped message. */
int varl_pkcs7_type_nid(const PKCS7* p7);

/* Appends a digest filter for the digest named by alg, fetched through
 * the binding, to *chain (which it becomes when empty). 1 or 0. */
int pkcs7_bio_add_digest(struct bio_st** chain, const X509_ALGOR* alg, const PKCS7_LIB_BINDING* ctx);

/* Decrypts the recipient's content key with pkey into a new buffer that
 * replaces *key (the previous one is wiped); with required > 0 a key of
 * another length counts as a failed decryption. 1 decrypted, 0 not, -1
 * the key cannot decrypt at all. */
int pkcs7_decrypt_rinfo(unsigned char** key, size_t* keylen, PKCS7_RECIP_INFO* ri, EVP_PKEY* pkey,
                        size_t required); /* CT: whether the key decrypted leaks, as the return value */

#ifdef __cplusplus
}
#endif

#endif
