// What the PEM code uses of containers and keys that are not built yet: the
// PKCS#12 schemes of the PBE table derive nothing, and PKCS#8 encryption
// and decryption fail, CRLs do not decode; the decoder and encoder chains' pass phrases,
// ciphers and BIO ends are those of empty chains.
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

// The chains hold no decoders or encoders here, so these are never reached
// with a chain that could act; they answer as an empty chain would.
int VARL_DECODER_CTX_set_pem_password_cb(VARL_DECODER_CTX*, int (*)(char*, int, int, void*), void*) { return 1; }
int VARL_DECODER_from_bio(VARL_DECODER_CTX*, struct bio_st*) {
    VARL_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return 0;
}
int VARL_ENCODER_CTX_get_num_encoders(VARL_ENCODER_CTX*) { return 0; }
int VARL_ENCODER_CTX_set_cipher(VARL_ENCODER_CTX*, const char*, const char*) { return 0; }
int VARL_ENCODER_CTX_set_passphrase(VARL_ENCODER_CTX*, const unsigned char*, size_t) { return 0; }
int VARL_ENCODER_CTX_set_pem_password_cb(VARL_ENCODER_CTX*, int (*)(char*, int, int, void*), void*) { return 0; }
int VARL_ENCODER_to_bio(VARL_ENCODER_CTX*, struct bio_st*) { return 0; }

}  // extern "C"
