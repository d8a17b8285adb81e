// What the PEM code uses of containers and keys that are not built yet: the
// PKCS#12 schemes of the PBE table derive nothing, and PKCS#8 encryption
// and decryption fail, CRLs do not decode.
#include "internal/err.h"
#include "internal/pem_seam.h"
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

PKCS8_PRIV_KEY_INFO* PKCS8_decrypt_ex(const X509_SIG*, const char*, int, VARL_LIBRARY_CONTEXT*, const char*) {
    VARL_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return nullptr;
}

X509_SIG* PKCS8_encrypt_ex(int, const EVP_CIPHER*, const char*, int, unsigned char*, int, int,
                           PKCS8_PRIV_KEY_INFO*, VARL_LIBRARY_CONTEXT*, const char*) {
    VARL_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return nullptr;
}

}  // extern "C"
