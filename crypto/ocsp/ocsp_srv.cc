// The responder side of OCSP (RFC 6960 4.2): reading the entries of a
// received request.
#include "varnel/ocsp.h"

extern "C" {

int OCSP_request_entry_count(const OCSP_REQUEST* req) { return VARNEL_sk_count(req->tbsRequest.requestList); }

OCSP_ONEREQ* OCSP_request_entry_at(const OCSP_REQUEST* req, int idx) {
    return static_cast<OCSP_ONEREQ*>(VARNEL_sk_value(req->tbsRequest.requestList, idx));
}

OCSP_CERTID* OCSP_onereq_certid_of(const OCSP_ONEREQ* one) { return one->reqCert; }

int OCSP_certid_parts_of(ASN1_OCTET_STRING** pname_hash, ASN1_OBJECT** pmd, ASN1_OCTET_STRING** pkey_hash,
                         ASN1_INTEGER** pserial, OCSP_CERTID* id) {
    if (id == nullptr) return 0;
    if (pname_hash != nullptr) *pname_hash = &id->issuerNameHash;
    if (pmd != nullptr) *pmd = id->hashAlgorithm.algorithm;
    if (pkey_hash != nullptr) *pkey_hash = &id->issuerKeyHash;
    if (pserial != nullptr) *pserial = &id->serialNumber;
    return 1;
}

int OCSP_request_has_signature(const OCSP_REQUEST* req) { return req->optionalSignature != nullptr ? 1 : 0; }

}  // extern "C"
