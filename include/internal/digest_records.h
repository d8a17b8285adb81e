/* What the ASN.1 codec asks of digest method records. The built-in SHA-1
 * record does not exist yet: its seam answers NULL unless a test installs
 * one. */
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

typedef struct {
    const EVP_MD* (*builtin_sha1)(void);
} VARL_DIGEST_RECORD_TEST_HOOKS;
/* NULL restores the seams' answers. */
void varl_digest_records_test_only_install(const VARL_DIGEST_RECORD_TEST_HOOKS* hooks);

#ifdef __cplusplus
}
#endif

#endif
