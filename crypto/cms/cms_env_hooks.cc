// What the RSA key type writes into a key-transport recipient's algorithm
// before the content key is encrypted (PKCS#1 v1.5 or OAEP with its
// digests and label), and what it sets on the decryption context from the
// algorithm it reads.
#include <cstring>

#include "cms_local.h"
#include "internal/mem.h"
#include "varnel/rsa.h"
#include "varnel/rsa_asn1.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace tamzel::cms;

constexpr int kPadPkcs1 = 1;
constexpr int kPadOaep = 4;
constexpr int kNidRsaesOaep = 919;
constexpr int kNidMgf1 = 911;
constexpr int kNidPSpecified = 935;

struct OaepParams {
    RSA_OAEP_PARAMS* p = RSA_OAEP_PARAMS_create();
    ~OaepParams() { RSA_OAEP_PARAMS_destroy(p); }
};

int rsa_write_algorithm(CMS_RecipientInfo* ri) {
    X509_ALGOR* alg = nullptr;
    if (!CMS_RecipientInfo_ktri_get0_algs(ri, nullptr, nullptr, &alg))
        return 0;
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    int pad = kPadPkcs1;
    if (pctx != nullptr && EVP_PKEY_CTX_query_rsa_padding(pctx, &pad) <= 0)
        return 0;
    if (pad == kPadPkcs1)
        return X509_ALGOR_assign(alg, OBJ_nid2obj(kNidRsaEncryption), V_ASN1_NULL, nullptr) ? 1 : 0;
    if (pad != kPadOaep)
        return 0;
    const EVP_MD* md = nullptr;
    const EVP_MD* mgf1md = nullptr;
    unsigned char* label = nullptr;
    if (EVP_PKEY_CTX_query_rsa_oaep_md(pctx, &md) <= 0 || EVP_PKEY_CTX_query_rsa_mgf1_md(pctx, &mgf1md) <= 0)
        return 0;
    const int labellen = EVP_PKEY_CTX_get0_rsa_oaep_label(pctx, &label);
    if (labellen < 0)
        return 0;
    OaepParams oaep;
    if (oaep.p == nullptr || !X509_ALGOR_new_for_md(&oaep.p->hashFunc, md) ||
        !X509_ALGOR_mgf1_for_md(&oaep.p->maskGenFunc, mgf1md))
        return 0;
    if (labellen > 0) {
        ASN1_OCTET_STRING* los = ASN1_OCTET_STRING_create();
        if (los == nullptr || !ASN1_STRING_set(los, label, labellen) ||
            (oaep.p->pSourceFunc = X509_ALGOR_create()) == nullptr ||
            !X509_ALGOR_assign(oaep.p->pSourceFunc, OBJ_nid2obj(kNidPSpecified), V_ASN1_OCTET_STRING, los)) {
            ASN1_OCTET_STRING_destroy(los);
            return 0;
        }
    }
    ASN1_STRING* packed = ASN1_item_pack(oaep.p, RSA_OAEP_PARAMS_item(), nullptr);
    if (packed == nullptr)
        return 0;
    if (!X509_ALGOR_assign(alg, OBJ_nid2obj(kNidRsaesOaep), V_ASN1_SEQUENCE, packed)) {
        ASN1_STRING_destroy(packed);
        return 0;
    }
    return 1;
}

int rsa_read_algorithm(CMS_RecipientInfo* ri) {
    EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
    if (pctx == nullptr)
        return 0;
    X509_ALGOR* alg = nullptr;
    if (!CMS_RecipientInfo_ktri_get0_algs(ri, nullptr, nullptr, &alg))
        return -1;
    const int nid = OBJ_object_to_nid(alg->algorithm);
    if (nid == kNidRsaEncryption)
        return 1;
    if (nid != kNidRsaesOaep) {
        CMS_FAIL(CMS_R_UNSUPPORTED_ENCRYPTION_TYPE);
        return -1;
    }
    auto* oaep = static_cast<RSA_OAEP_PARAMS*>(ASN1_TYPE_decode_sequence(RSA_OAEP_PARAMS_item(), alg->parameter));
    if (oaep == nullptr) {
        CMS_FAIL(CMS_R_INVALID_OAEP_PARAMETERS);
        return -1;
    }
    int ret = -1;
    X509_ALGOR* inner = nullptr;
    const EVP_MD* mgf1md = nullptr;
    const EVP_MD* md = nullptr;
    unsigned char* label = nullptr;
    int labellen = 0;
    if (oaep->maskGenFunc != nullptr) {
        if (OBJ_object_to_nid(oaep->maskGenFunc->algorithm) != kNidMgf1 ||
            (inner = X509_ALGOR_mgf1_decode(oaep->maskGenFunc)) == nullptr) {
            CMS_FAIL(CMS_R_INVALID_OAEP_PARAMETERS);
            goto done;
        }
    }
    if ((mgf1md = varl_x509_algor_get_md(inner)) == nullptr || (md = varl_x509_algor_get_md(oaep->hashFunc)) == nullptr)
        goto done;
    if (oaep->pSourceFunc != nullptr) {
        X509_ALGOR* src = oaep->pSourceFunc;
        if (OBJ_object_to_nid(src->algorithm) != kNidPSpecified) {
            CMS_FAIL(CMS_R_UNSUPPORTED_LABEL_SOURCE);
            goto done;
        }
        if (src->parameter == nullptr || src->parameter->type != V_ASN1_OCTET_STRING) {
            CMS_FAIL(CMS_R_INVALID_LABEL);
            goto done;
        }
        const ASN1_OCTET_STRING* los = src->parameter->value.octet_string;
        labellen = los->length;
        if (labellen > 0) {
            if ((label = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(labellen)))) == nullptr)
                goto done;
            std::memcpy(label, los->data, static_cast<size_t>(labellen));
        }
    }
    if (EVP_PKEY_CTX_choose_rsa_padding(pctx, kPadOaep) <= 0 || EVP_PKEY_CTX_choose_rsa_oaep_md(pctx, md) <= 0 ||
        EVP_PKEY_CTX_choose_rsa_mgf1_md(pctx, mgf1md) <= 0)
        goto done;
    if (label != nullptr) {
        if (EVP_PKEY_CTX_set0_rsa_oaep_label(pctx, label, labellen) <= 0)
            goto done;
        label = nullptr;
    }
    ret = 1;
done:
    VARL_free(label);
    X509_ALGOR_destroy(inner);
    RSA_OAEP_PARAMS_destroy(oaep);
    return ret;
}

}  // namespace

extern "C" {

int varl_cms_rsa_envelope(CMS_RecipientInfo* ri, int decrypt) {
    if (decrypt == 0)
        return rsa_write_algorithm(ri);
    if (decrypt == 1)
        return rsa_read_algorithm(ri);
    CMS_FAIL(CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    return 0;
}

}  // extern "C"
