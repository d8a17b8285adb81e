// Digested data: the body for a digest, its filter, and the digest stored
// after the content has passed or checked against the stored one.
#include <cstring>

#include "cms_local.h"
#include "varnel/bio.h"

using namespace tamzel::cms;

extern "C" {

// Builds a digested-data object, supplies the filter that hashes content on its way through, and
// at the end reads the digest out of that filter's context. The algorithm written at creation
// selects the filter and later finds it again in the chain, so all content must have passed before
// the final step stores or compares the digest.
CMS_ContentInfo* varl_cms_digested_data_create(const EVP_MD* md, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    CMS_ContentInfo* cms = CMS_ContentInfo_new_ex(libctx, propq);
    if (cms == nullptr)
        return nullptr;
    auto* dd = reinterpret_cast<CMS_DigestedData*>(ASN1_item_create(CMS_DigestedData_item()));
    if (dd == nullptr) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    // From here the body belongs to cms, so the failure path below releases cms alone.
    set_body(cms, kNidDigestedData, dd);
    dd->version = 0;
    dd->encapContentInfo->eContentType = OBJ_nid2obj(kNidData);
    if (!X509_ALGOR_assign_md(dd->digestAlgorithm, md)) {
        CMS_ContentInfo_release(cms);
        return nullptr;
    }
    return cms;
}

BIO* varl_cms_digested_data_bio(CMS_ContentInfo* cms) {
    return varl_cms_DigestAlgorithm_init_bio(cms->d.digestedData->digestAlgorithm, varl_cms_ctx_of(cms));
}

int varl_cms_DigestedData_do_final(CMS_ContentInfo* cms, BIO* chain, int verify) {
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    if (mctx == nullptr) {
        CMS_FAIL(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    CMS_DigestedData* dd = cms->d.digestedData;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    int r = 0;
    if (varl_cms_DigestAlgorithm_find_ctx(mctx, chain, dd->digestAlgorithm) &&
        EVP_DigestFinal_ex(mctx, md, &mdlen) > 0) {
        // Lengths are compared before bytes, so memcmp stays inside the stored digest: 20 stored
        // bytes against a 32-byte result are refused unread.
        if (!verify) {
            r = ASN1_STRING_set(dd->digest, md, static_cast<int>(mdlen)) ? 1 : 0;
        } else if (mdlen != static_cast<unsigned int>(dd->digest->length)) {
            CMS_FAIL(CMS_R_MESSAGEDIGEST_WRONG_LENGTH);
        } else if (std::memcmp(md, dd->digest->data, mdlen) != 0) {
            CMS_FAIL(CMS_R_VERIFICATION_FAILURE);
        } else {
            r = 1;
        }
    }
    EVP_MD_CTX_dispose(mctx);
    return r;
}

}  // extern "C"
