// OCSP certificate ids (RFC 6960 4.1.1): the hash algorithm, the hashes of
// the issuer's name and key, and the serial number.
#include "internal/err.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"

namespace {

// An id made empty has no algorithm object yet.
int object_compare(const ASN1_OBJECT* a, const ASN1_OBJECT* b) {
    // A null sorts first: null against an object gives 0 - 1 = -1, the reverse gives 1, and two
    // nulls are equal.
    if (a == nullptr || b == nullptr) return (a != nullptr) - (b != nullptr);
    return OBJ_compare(a, b);
}

}  // namespace

extern "C" {

OCSP_CERTID* OCSP_cert_id_new(const EVP_MD* dgst, const X509_NAME* issuer_name, const ASN1_BIT_STRING* issuer_key,
                              const ASN1_INTEGER* serial) {
    OCSP_CERTID* cid = OCSP_CERTID_create();
    if (cid == nullptr) return nullptr;
    // The buffer serves both hashes in turn, so the name hash has to be stored before the key hash
    // overwrites it.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const int nid = EVP_MD_nid_of(dgst);
    ASN1_OBJECT* obj = nid != NID_undef ? OBJ_nid2obj(nid) : nullptr;
    if (obj == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_UNKNOWN_NID);
        goto fail;
    }
    // The parameter is always an explicit NULL.
    if (!X509_ALGOR_assign(&cid->hashAlgorithm, obj, V_ASN1_NULL, nullptr)) goto fail;
    if (!X509_NAME_fingerprint(issuer_name, dgst, md, &len)) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_DIGEST_ERR);
        goto fail;
    }
    if (!ASN1_OCTET_STRING_assign(&cid->issuerNameHash, md, static_cast<int>(len))) goto fail;
    // Only the contents of the key's bit string are hashed, without tag, length or the count of
    // unused bits. The key is required.
    if (issuer_key == nullptr ||
        !EVP_DigestOneShot(issuer_key->data, static_cast<size_t>(issuer_key->length), md, &len, dgst, nullptr))
        goto fail;
    if (!ASN1_OCTET_STRING_assign(&cid->issuerKeyHash, md, static_cast<int>(len))) goto fail;
    // Without a serial the id keeps the one it was created with and is useful only for comparing
    // issuers.
    if (serial != nullptr && !ASN1_STRING_copy_into(&cid->serialNumber, serial)) goto fail;
    return cid;
fail:
    OCSP_CERTID_release(cid);
    return nullptr;
}

OCSP_CERTID* OCSP_certid_for_cert(const EVP_MD* dgst, const X509* subject, const X509* issuer) {
    // SHA-1 is the default, so both sides of a comparison must have used the same digest.
    if (dgst == nullptr) dgst = EVP_builtin_sha1();
    const X509_NAME* name;
    const ASN1_INTEGER* serial;
    // The issuer's name is taken from the subject certificate if there is one, otherwise from the
    // issuer itself. The key comes from issuer in both cases.
    if (subject != nullptr) {
        name = X509_get0_issuer(subject);
        serial = X509_get0_serial(subject);
    } else {
        name = X509_get0_subject(issuer);
        serial = nullptr;
    }
    return OCSP_cert_id_new(dgst, name, X509_get0_key_bits(issuer), serial);
}

OCSP_CERTID* OCSP_certid_copy(const OCSP_CERTID* id) { return OCSP_CERTID_dup(id); }

int OCSP_certid_issuer_compare(const OCSP_CERTID* a, const OCSP_CERTID* b) {
    // The algorithm comes first because hashes made with different algorithms say nothing about
    // each other. Its parameters are not compared.
    int r = object_compare(a->hashAlgorithm.algorithm, b->hashAlgorithm.algorithm);
    if (r != 0) return r;
    r = ASN1_STRING_compare(&a->issuerNameHash, &b->issuerNameHash);
    if (r != 0) return r;
    return ASN1_STRING_compare(&a->issuerKeyHash, &b->issuerKeyHash);
}

// Zero means the same issuer and the same serial; OCSP_basic_find_response relies on this to match
// entries.
int OCSP_certid_compare(const OCSP_CERTID* a, const OCSP_CERTID* b) {
    const int r = OCSP_certid_issuer_compare(a, b);
    if (r != 0) return r;
    return ASN1_INTEGER_compare(&a->serialNumber, &b->serialNumber);
}

}  // extern "C"
