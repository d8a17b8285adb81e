// What the PEM code uses of containers that are not built yet: the PKCS#12
// schemes of the PBE table derive nothing.
#include "internal/err.h"
#include "internal/pem_keys.h"
#include "varnel/evp.h"
#include "varnel/pkcs5.h"

extern "C" {

int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX*, const char*, int, ASN1_TYPE*, const EVP_CIPHER*, const EVP_MD*, int,
                           VARL_LIBRARY_CONTEXT*, const char*) {
    return 0;
}
int PKCS12_PBE_keyivgen_default(EVP_CIPHER_CTX*, const char*, int, ASN1_TYPE*, const EVP_CIPHER*, const EVP_MD*,
                                int) {
    return 0;
}

}  // extern "C"
