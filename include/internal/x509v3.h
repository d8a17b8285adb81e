/* What the rest of the library uses of the extension code. */
#ifndef TAMZEL_INTERNAL_X509V3_H
#define TAMZEL_INTERNAL_X509V3_H

#include "varnel/x509v3.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The decoded value of the certificate's only extension with this NID:
 * NULL when absent, undecodable or present more than once (*crit -2 for
 * duplicates, -1 when absent, else the critical flag). */
void* varl_x509_decoded_ext(const X509* x, int nid, const struct ASN1_ITEM_st* it, int* crit);

#ifdef __cplusplus
}
#endif

#endif
