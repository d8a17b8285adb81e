/* What the ASN.1 codec asks of digest method records. */
#ifndef TAMZEL_INTERNAL_DIGEST_RECORDS_H
#define TAMZEL_INTERNAL_DIGEST_RECORDS_H

#include "internal/legacy_names.h"
#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

unsigned long EVP_MD_flags_of(const EVP_MD* md);
int EVP_MD_matches_name(const EVP_MD* md, const char* name);
const EVP_MD* EVP_find_digest_by_name(const char* name);
const EVP_MD* EVP_builtin_sha1(void);


#ifdef __cplusplus
}
#endif

#endif
