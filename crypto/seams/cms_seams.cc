// Enveloped and authenticated-enveloped data are not in the library yet:
// their content processing reports an unsupported type, and binding a
// decoded object has no recipients to reach.
#include "internal/cms.h"
#include "internal/err.h"

extern "C" {

struct bio_st* varl_cms_enveloped_data_bio(CMS_ContentInfo*) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_UNSUPPORTED_TYPE);
    return nullptr;
}

struct bio_st* varl_cms_AuthEnvelopedData_init_bio(CMS_ContentInfo*) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_UNSUPPORTED_TYPE);
    return nullptr;
}

int varl_cms_EnvelopedData_final(CMS_ContentInfo*, struct bio_st*) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_UNSUPPORTED_TYPE);
    return 0;
}

int varl_cms_AuthEnvelopedData_final(CMS_ContentInfo*, struct bio_st*) {
    VARL_RAISE(ERR_LIB_CMS, CMS_R_UNSUPPORTED_TYPE);
    return 0;
}

void varl_cms_recipients_bind(CMS_ContentInfo*) {}

}  // extern "C"
