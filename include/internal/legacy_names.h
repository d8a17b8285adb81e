/* What the name map asks of the legacy method records: the NID behind a
 * digest or cipher of the algorithm-name table and the key types of the
 * key-type ASN.1 method registry. */
#ifndef TAMZEL_INTERNAL_LEGACY_NAMES_H
#define TAMZEL_INTERNAL_LEGACY_NAMES_H

#include "varnel/evp.h"
#include "varnel/pkey_asn1.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_cipher_st EVP_CIPHER;

int EVP_MD_nid_of(const EVP_MD* md);
int EVP_CIPHER_base_nid_of(const EVP_CIPHER* cipher);

#ifdef __cplusplus
}
#endif

#endif
