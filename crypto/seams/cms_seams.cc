// Key-agreement recipients are not in the library yet: adding one for a DH
// or EC certificate, or working one, fails with "not supported for this key
// type".
#include "internal/cms.h"
#include "internal/err.h"

extern "C" {

int varl_cms_RecipientInfo_kari_setup(CMS_RecipientInfo*, X509*, EVP_PKEY*, X509*, EVP_PKEY*, unsigned int,
                                      const CMS_LIB_BINDING*) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

int varl_cms_RecipientInfo_kari_encrypt(CMS_ContentInfo*, CMS_RecipientInfo*) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

int varl_cms_dh_envelope(CMS_RecipientInfo*, int) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

int varl_cms_ecdh_envelope(CMS_RecipientInfo*, int) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

}  // extern "C"
