/* What the name map asks of the legacy method records: the NID behind a
 * digest or cipher of the algorithm-name table and the key types of the
 * key-type ASN.1 method registry. */
#ifndef TAMZEL_INTERNAL_LEGACY_NAMES_H
#define TAMZEL_INTERNAL_LEGACY_NAMES_H

#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_cipher_st EVP_CIPHER;
typedef struct evp_pkey_asn1_method_st EVP_PKEY_ASN1_METHOD;

/* Flag of a key type that is an alias of its base id. */
#define ASN1_PKEY_ALIAS 0x1

int EVP_MD_nid_of(const EVP_MD* md);
int EVP_CIPHER_base_nid_of(const EVP_CIPHER* cipher);

int EVP_PKEY_asn1_method_count(void);
const EVP_PKEY_ASN1_METHOD* EVP_PKEY_asn1_method_at(int index);
int EVP_PKEY_asn1_read_info(int* id, int* base_id, int* flags, const char** description, const char** pem_name,
                            const EVP_PKEY_ASN1_METHOD* method);


/* A key type of the registry as tests describe it. */
typedef struct {
    int id;
    int base_id;
    int flags;
    const char* pem_name;
} VARL_KEY_TYPE_TEST_ROW;
/* Makes the registry the given rows (NULL or 0 rows: empty again). */
void varl_key_types_test_only_install(const VARL_KEY_TYPE_TEST_ROW* rows, int count);

#ifdef __cplusplus
}
#endif

#endif
