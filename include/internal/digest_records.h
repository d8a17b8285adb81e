/* What the ASN.1 codec asks of digest method records. Until the algorithm
 * front end exists no record exists: the seams answer 0 or NULL, and tests
 * describe their own records through the test hooks. */
#ifndef TAMZEL_INTERNAL_DIGEST_RECORDS_H
#define TAMZEL_INTERNAL_DIGEST_RECORDS_H

#include "internal/legacy_names.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Flag of a digest whose algorithm identifier carries no parameter. */
#define EVP_MD_FLAG_DIGALGID_ABSENT 0x0008

unsigned long EVP_MD_flags_of(const EVP_MD* md);
int EVP_MD_matches_name(const EVP_MD* md, const char* name);
const EVP_MD* EVP_find_digest_by_name(const char* name);
const EVP_MD* EVP_builtin_sha1(void);

typedef struct {
    unsigned long (*flags_of)(const EVP_MD* md);
    int (*matches_name)(const EVP_MD* md, const char* name);
    const EVP_MD* (*find_by_name)(const char* name);
    const EVP_MD* (*builtin_sha1)(void);
} VARL_DIGEST_RECORD_TEST_HOOKS;
/* NULL restores the seams' answers. */
void varl_digest_records_test_only_install(const VARL_DIGEST_RECORD_TEST_HOOKS* hooks);

#ifdef __cplusplus
}
#endif

#endif
