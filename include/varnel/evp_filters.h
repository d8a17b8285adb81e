/* BIO filters of the algorithm front end: base64, cipher, digest and the
 * reliable (digest-checked block) filter. */
#ifndef VARNEL_EVP_FILTERS_H
#define VARNEL_EVP_FILTERS_H

#include "varnel/bio.h"
#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

/* BIO flag of the base64 filter: text without line breaks. */
#define BIO_FLAGS_BASE64_NO_NL 0x100
#define BIO_TYPE_RELIABLE 0x20A

/* Filter commands. */
#define BIO_CTRL_SET_MD 111
#define BIO_CTRL_GET_MD 112
#define BIO_CTRL_GET_CIPHER_STATUS 113
#define BIO_CTRL_GET_MD_CTX 120
#define BIO_CTRL_GET_CIPHER_CTX 129
#define BIO_CTRL_SET_MD_CTX 148

const BIO_meth* BIO_filter_base64(void);
const BIO_meth* BIO_filter_cipher(void);
const BIO_meth* BIO_filter_digest(void);
const BIO_meth* BIO_filter_reliable(void);
int BIO_install_cipher(BIO* b, const EVP_CIPHER* cipher, const unsigned char* key, const unsigned char* iv, int enc);

#ifdef __cplusplus
}
#endif

#endif
