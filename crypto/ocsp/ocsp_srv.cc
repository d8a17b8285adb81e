// The responder side of OCSP (RFC 6960 4.2): reading the entries of a
// received request, building the basic response, naming the responder and
// signing.
#include <cstring>

#include "internal/err.h"
#include "internal/runtime.h"
#include "internal/x509.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"
#include "varnel/signature.h"

extern "C" {

int OCSP_request_entry_count(const OCSP_REQUEST* req) { return VARNEL_sk_count(req->tbsRequest.requestList); }

// The returned entry still belongs to the request's list, so the caller must not release it.
OCSP_ONEREQ* OCSP_request_entry_at(const OCSP_REQUEST* req, int idx) {
    return static_cast<OCSP_ONEREQ*>(VARNEL_sk_value(req->tbsRequest.requestList, idx));
}

OCSP_CERTID* OCSP_onereq_certid_of(const OCSP_ONEREQ* one) { return one->reqCert; }

// The outputs point into id itself rather than at copies, so they are valid only while id lives
// and must not be released by the caller. Each output may be null when that part is not wanted;
// the only failure is a null id.
int OCSP_certid_parts_of(ASN1_OCTET_STRING** pname_hash, ASN1_OBJECT** pmd, ASN1_OCTET_STRING** pkey_hash,
                         ASN1_INTEGER** pserial, OCSP_CERTID* id) {
    if (id == nullptr) return 0;
    if (pname_hash != nullptr) *pname_hash = &id->issuerNameHash;
    if (pmd != nullptr) *pmd = id->hashAlgorithm.algorithm;
    if (pkey_hash != nullptr) *pkey_hash = &id->issuerKeyHash;
    if (pserial != nullptr) *pserial = &id->serialNumber;
    return 1;
}

// Reports only that a signature is present. Whether it verifies is decided by OCSP_request_verify.
int OCSP_request_has_signature(const OCSP_REQUEST* req) { return req->optionalSignature != nullptr ? 1 : 0; }

}  // extern "C"

// Building, identifying and signing basic responses.

namespace {

namespace rt = tamzel::rt;

// The 20-byte SHA-1 of the certificate's public-key bits, the hash a
// responder id by key carries (RFC 6960 4.2.1).
bool key_hash(const X509* cert, VARL_LIBRARY_CONTEXT* libctx, const char* propq, unsigned char out[20]) {
    EVP_MD* sha1 = EVP_MD_obtain(libctx, "SHA1", propq);
    if (sha1 == nullptr) return false;
    const ASN1_BIT_STRING* bits = X509_get0_key_bits(cert);
    unsigned int len = 0;
    // The hash covers the contents of the bit string alone, without its tag, length or unused-bits
    // octet. The result is kept in ok instead of being returned at once, so that the fetched
    // digest is released on failure too.
    const bool ok = bits != nullptr &&
                    EVP_DigestOneShot(bits->data, static_cast<size_t>(bits->length), out, &len, sha1, nullptr) &&
                    len == 20;
    EVP_MD_release(sha1);
    return ok;
}

// A GeneralizedTime copy of t, or the current time.
ASN1_GENERALIZEDTIME* generalized_or_now(const ASN1_TIME* t) {
    if (t != nullptr) return ASN1_TIME_to_generalized(t, nullptr);
    return ASN1_GENERALIZEDTIME_from_epoch(nullptr, rt::time64());
}

// The list is created on the first use and takes its own reference on cert. The reference is taken
// only after the append succeeds, so a failed append leaves the count as it was and the caller's
// own reference is never consumed.
bool add_cert(VARNEL_PTR_STACK** list, X509* cert) {
    if (*list == nullptr && (*list = VARNEL_sk_create(nullptr)) == nullptr) return false;
    if (VARNEL_sk_append(*list, cert) <= 0) return false;
    X509_add_ref(cert);
    return true;
}

}  // namespace

extern "C" {

// Wraps a status and, if given, a basic response. With bs null only responseStatus is set, the
// form for error answers such as tryLater (3). With bs present its encoding is stored, so bs stays
// the caller's and must be complete and signed before this call: later changes to it do not reach
// the result.
OCSP_RESPONSE* OCSP_response_build(int status, OCSP_BASICRESP* bs) {
    OCSP_RESPONSE* rsp = OCSP_RESPONSE_create();
    if (rsp == nullptr) return nullptr;
    if (rsp->responseStatus == nullptr && (rsp->responseStatus = ASN1_ENUMERATED_create()) == nullptr) goto fail;
    if (!ASN1_ENUMERATED_assign_long(rsp->responseStatus, status)) goto fail;
    if (bs == nullptr) return rsp;
    if ((rsp->responseBytes = OCSP_RESPBYTES_create()) == nullptr) goto fail;
    // Releases whatever type object the new structure came with before the pointer is overwritten.
    ASN1_OBJECT_destroy(rsp->responseBytes->responseType);
    rsp->responseBytes->responseType = OBJ_nid2obj(NID_id_pkix_OCSP_basic);
    if (ASN1_item_pack(bs, OCSP_BASICRESP_item(), &rsp->responseBytes->response) == nullptr) goto fail;
    return rsp;
fail:
    OCSP_RESPONSE_release(rsp);
    return nullptr;
}

// Appends one certificate's status to bs and returns the new entry, which the list in bs owns. The
// id and the times are copied or converted, so the caller keeps its own. A null thisupd means the
// current time, while a null nextupd leaves nextUpdate unset. On failure the partly filled entry
// is released and null is returned.
OCSP_SINGLERESP* OCSP_basic_add1_status(OCSP_BASICRESP* bs, const OCSP_CERTID* id, int status, int reason,
                                        const ASN1_TIME* revtime, const ASN1_TIME* thisupd,
                                        const ASN1_TIME* nextupd) {
    VARNEL_PTR_STACK*& list = bs->tbsResponseData.responses;
    if (list == nullptr && (list = VARNEL_sk_create(nullptr)) == nullptr) return nullptr;
    OCSP_SINGLERESP* single = OCSP_SINGLERESP_create();
    if (single == nullptr) return nullptr;
    OCSP_CERTSTATUS* cs = single->certStatus;
    // Here and for certId below, the old value is destroyed and the field immediately overwritten
    // with the new result. If that result is null, the release at fail finds null and not a
    // dangling pointer.
    ASN1_GENERALIZEDTIME_destroy(single->thisUpdate);
    if ((single->thisUpdate = generalized_or_now(thisupd)) == nullptr) goto fail;
    if (nextupd != nullptr && (single->nextUpdate = ASN1_TIME_to_generalized(nextupd, nullptr)) == nullptr) goto fail;
    OCSP_CERTID_release(single->certId);
    if ((single->certId = OCSP_CERTID_dup(id)) == nullptr) goto fail;
    switch (status) {
        case V_OCSP_CERTSTATUS_REVOKED: {
            if (revtime == nullptr) {
                VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NO_REVOKED_TIME);
                goto fail;
            }
            OCSP_REVOKEDINFO* rev = OCSP_REVOKEDINFO_create();
            if (rev == nullptr) goto fail;
            // The revocation info is attached to the entry before it is filled in, so from here on
            // any failure frees it along with the entry.
            cs->type = status;
            cs->value.revoked = rev;
            ASN1_GENERALIZEDTIME_destroy(rev->revocationTime);
            if ((rev->revocationTime = ASN1_TIME_to_generalized(revtime, nullptr)) == nullptr) goto fail;
            // OCSP_REVOKED_STATUS_NOSTATUS means no reason was given, and the optional field is
            // then left out. Any other value is written as passed, without a range check.
            if (reason != OCSP_REVOKED_STATUS_NOSTATUS &&
                ((rev->revocationReason = ASN1_ENUMERATED_create()) == nullptr ||
                 !ASN1_ENUMERATED_assign_long(rev->revocationReason, reason)))
                goto fail;
            break;
        }
        case V_OCSP_CERTSTATUS_GOOD:
        case V_OCSP_CERTSTATUS_UNKNOWN:
            // Good and unknown both carry just a NULL, so they share this branch and the one
            // member. The revtime and reason arguments are ignored for them.
            if ((cs->value.good = ASN1_NULL_create()) == nullptr) goto fail;
            cs->type = status;
            break;
        default:
            goto fail;
    }
    // The append comes last, so the list never holds an unfinished entry. Until it succeeds the
    // entry belongs to this function.
    if (VARNEL_sk_append(list, single) <= 0) goto fail;
    return single;
fail:
    OCSP_SINGLERESP_release(single);
    return nullptr;
}

int OCSP_basic_add_cert(OCSP_BASICRESP* bs, X509* cert) { return add_cert(&bs->certs, cert) ? 1 : 0; }

// Names the responder by a copy of the certificate's subject. The copy is made before the old id
// is released, so a failure leaves rid unchanged.
int OCSP_RESPID_use_name(OCSP_RESPID* rid, X509* cert) {
    X509_NAME* name = X509_NAME_clone(X509_get0_subject(cert));
    if (name == nullptr) return 0;
    // The current type selects how the old value is freed, so this must run before type and value
    // are replaced.
    if (rid->type == V_OCSP_RESPID_KEY) ASN1_OCTET_STRING_destroy(rid->value.byKey);
    else X509_NAME_release(rid->value.byName);
    rid->type = V_OCSP_RESPID_NAME;
    rid->value.byName = name;
    return 1;
}

// Names the responder by the SHA-1 of the certificate's key. As in OCSP_RESPID_use_name, the new
// value is complete before the old one is released, so an error leaves rid untouched.
int OCSP_RESPID_use_key_ex(OCSP_RESPID* rid, X509* cert, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    unsigned char md[20];
    if (!key_hash(cert, libctx, propq, md)) return 0;
    ASN1_OCTET_STRING* hash = ASN1_OCTET_STRING_create();
    if (hash == nullptr || !ASN1_OCTET_STRING_assign(hash, md, sizeof md)) {
        ASN1_OCTET_STRING_destroy(hash);
        return 0;
    }
    if (rid->type == V_OCSP_RESPID_KEY) ASN1_OCTET_STRING_destroy(rid->value.byKey);
    else X509_NAME_release(rid->value.byName);
    rid->type = V_OCSP_RESPID_KEY;
    rid->value.byKey = hash;
    return 1;
}

int OCSP_RESPID_use_key(OCSP_RESPID* rid, X509* cert) {
    // The null test must come first because the next line reads the library context and property
    // query from cert.
    if (cert == nullptr) return 0;
    return OCSP_RESPID_use_key_ex(rid, cert, cert->libctx, cert->propq);
}

// Returns 1 on a match and 0 otherwise. A digest that cannot be fetched or run also gives 0, so
// callers cannot tell that error from a mismatch.
int OCSP_RESPID_matches_ex(const OCSP_RESPID* rid, X509* cert, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (rid->type == V_OCSP_RESPID_KEY) {
        unsigned char md[20];
        const ASN1_OCTET_STRING* want = rid->value.byKey;
        if (!key_hash(cert, libctx, propq, md)) return 0;
        // The length is tested before the comparison, so memcmp never reads past a shorter stored
        // hash.
        return want != nullptr && want->length == 20 && std::memcmp(want->data, md, 20) == 0 ? 1 : 0;
    }
    if (rid->type == V_OCSP_RESPID_NAME)
        return rid->value.byName != nullptr && X509_NAME_compare(rid->value.byName, X509_get0_subject(cert)) == 0
                   ? 1
                   : 0;
    return 0;
}

int OCSP_RESPID_matches(const OCSP_RESPID* rid, X509* cert) {
    if (cert == nullptr) return 0;
    return OCSP_RESPID_matches_ex(rid, cert, cert->libctx, cert->propq);
}

// Completes bs and signs it with the key already set up in ctx. The responder id and producedAt
// lie inside the signed data, so they are filled in before the signature is made; changing them
// afterwards would invalidate it.
int OCSP_basic_sign_ctx(OCSP_BASICRESP* bs, X509* signer, EVP_MD_CTX* ctx, const VARNEL_PTR_STACK* certs,
                        unsigned long flags) {
    EVP_PKEY_CTX* pctx = ctx != nullptr ? EVP_MD_CTX_pkey_ctx_of(ctx) : nullptr;
    EVP_PKEY* key = pctx != nullptr ? EVP_PKEY_CTX_key_of(pctx) : nullptr;
    if (key == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NO_SIGNER_KEY);
        return 0;
    }
    if (!X509_check_private_key(signer, key)) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
        return 0;
    }
    // The signer goes in ahead of the extra certificates. They lie outside tbsResponseData, so the
    // signature does not cover them.
    if (!(flags & OCSP_FLAG_NOCERTS)) {
        if (!OCSP_basic_add_cert(bs, signer)) return 0;
        for (int i = 0; i < VARNEL_sk_count(certs); i++)
            if (!OCSP_basic_add_cert(bs, static_cast<X509*>(VARNEL_sk_value(certs, i)))) return 0;
    }
    OCSP_RESPID* rid = &bs->tbsResponseData.responderId;
    if (flags & OCSP_FLAG_RESPID_KEY) {
        if (!OCSP_RESPID_use_key_ex(rid, signer, signer->libctx, signer->propq)) return 0;
    } else if (!OCSP_RESPID_use_name(rid, signer)) {
        return 0;
    }
    if (!(flags & OCSP_FLAG_NOTIME)) {
        // Passing the existing producedAt lets its object be reused. The result goes through a
        // local so that a null return does not overwrite the field.
        ASN1_GENERALIZEDTIME* now = ASN1_GENERALIZEDTIME_from_epoch(bs->tbsResponseData.producedAt, rt::time64());
        if (now == nullptr) return 0;
        bs->tbsResponseData.producedAt = now;
    }
    // The null stands for a second algorithm field, which the response data does not have. A
    // positive result of any size is reduced to 1.
    return ASN1_item_sign_ctx(OCSP_RESPDATA_item(), &bs->signatureAlgorithm, nullptr, bs->signature,
                              &bs->tbsResponseData, ctx) > 0
               ? 1
               : 0;
}

int OCSP_basic_sign_key(OCSP_BASICRESP* bs, X509* signer, EVP_PKEY* key, const EVP_MD* dgst,
                        const VARNEL_PTR_STACK* certs, unsigned long flags) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) return 0;
    // A null dgst gives a null name, which leaves the choice of digest to the signing setup.
    const char* name = dgst != nullptr ? EVP_MD_name_of(dgst) : nullptr;
    int r = 0;
    // If the setup fails, bs has not been touched. The check that key belongs to signer is left to
    // OCSP_basic_sign_ctx.
    if (EVP_DigestSignStart_ex(ctx, nullptr, name, signer->libctx, signer->propq, key, nullptr) > 0)
        r = OCSP_basic_sign_ctx(bs, signer, ctx, certs, flags);
    EVP_MD_CTX_dispose(ctx);
    return r;
}

}  // extern "C"
