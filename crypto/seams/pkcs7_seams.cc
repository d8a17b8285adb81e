// Content processing of PKCS#7 messages, not in the library yet: no content
// BIO can be set up, so streaming a message ends at its first step.
#include "internal/err.h"
#include "varnel/bio.h"
#include "varnel/pkcs7.h"

extern "C" {

BIO* PKCS7_dataInit(PKCS7*, BIO*) {
    VARL_RAISE(ERR_LIB_PKCS7, ERR_R_PKCS7_LIB);
    return nullptr;
}

int PKCS7_dataFinal(PKCS7*, BIO*) {
    VARL_RAISE(ERR_LIB_PKCS7, ERR_R_PKCS7_LIB);
    return 0;
}

}  // extern "C"
