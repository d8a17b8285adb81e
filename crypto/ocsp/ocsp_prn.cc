// Texts of the OCSP status codes and the printers of certificate ids,
// requests and responses.
#include "internal/err.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"
#include "varnel/pem.h"

namespace {

// The one-line name form of a responder id.
constexpr unsigned long kOneLine = 0x82031FUL;

// One row of the tables below, which pair a numeric code with its printed name.
struct CodeText {
    long code;
    const char* text;
};

// The table's size is taken from its type, so a new row needs no other change. A code without a
// row gives "(UNKNOWN)", never null, and the printers can pass the result straight to a %s format.
template <size_t N>
const char* text_of(const CodeText (&table)[N], long code) {
    for (const CodeText& row : table)
        if (row.code == code) return row.text;
    return "(UNKNOWN)";
}

constexpr CodeText kResponseStatus[] = {
    {OCSP_RESPONSE_STATUS_SUCCESSFUL, "successful"},
    {OCSP_RESPONSE_STATUS_MALFORMEDREQUEST, "malformedrequest"},
    {OCSP_RESPONSE_STATUS_INTERNALERROR, "internalerror"},
    {OCSP_RESPONSE_STATUS_TRYLATER, "trylater"},
    {OCSP_RESPONSE_STATUS_SIGREQUIRED, "sigrequired"},
    {OCSP_RESPONSE_STATUS_UNAUTHORIZED, "unauthorized"},
};
constexpr CodeText kCertStatus[] = {
    {V_OCSP_CERTSTATUS_GOOD, "good"},
    {V_OCSP_CERTSTATUS_REVOKED, "revoked"},
    {V_OCSP_CERTSTATUS_UNKNOWN, "unknown"},
};
// Looked up only for a reason that is present in the response; print_single leaves the line out
// otherwise.
constexpr CodeText kReason[] = {
    {OCSP_REVOKED_STATUS_UNSPECIFIED, "unspecified"},
    {OCSP_REVOKED_STATUS_KEYCOMPROMISE, "keyCompromise"},
    {OCSP_REVOKED_STATUS_CACOMPROMISE, "cACompromise"},
    {OCSP_REVOKED_STATUS_AFFILIATIONCHANGED, "affiliationChanged"},
    {OCSP_REVOKED_STATUS_SUPERSEDED, "superseded"},
    {OCSP_REVOKED_STATUS_CESSATIONOFOPERATION, "cessationOfOperation"},
    {OCSP_REVOKED_STATUS_CERTIFICATEHOLD, "certificateHold"},
    {OCSP_REVOKED_STATUS_REMOVEFROMCRL, "removeFromCRL"},
};

// The version of an optional [0] INTEGER: absent is version 1 (0).
long version_of(const ASN1_INTEGER* v) { return v != nullptr ? ASN1_INTEGER_value(v) : 0; }

// Turns the BIO's count into a yes or no, so that the printers can chain writes with && and stop
// at the first failure.
bool put(BIO* bp, const char* text) { return BIO_puts(bp, text) > 0; }

bool put_time(BIO* bp, const char* label, const ASN1_GENERALIZEDTIME* t) {
    // A time that does not parse prints as such; only a failed write stops.
    return put(bp, label) && varl_asn1_time_print_flags(bp, t, 0) != 0;
}

// Every certificate printed, then written as PEM.
bool print_certs(BIO* bp, const VARNEL_PTR_STACK* certs) {
    for (int i = 0; i < VARNEL_sk_count(certs); i++) {
        auto* x = static_cast<X509*>(VARNEL_sk_value(certs, i));
        // Either form failing ends the printing, so certificates after that one are not written.
        if (X509_print_text(bp, x) <= 0 || PEM_write_bio_cert(bp, x) <= 0) return false;
    }
    return true;
}

// The field labels start with a newline because each value leaves its line open. A new field has
// to follow the same pattern, or it will run into the one before it.
bool print_single(BIO* bp, const OCSP_SINGLERESP* single, unsigned long flags) {
    if (!OCSP_certid_print(bp, single->certId, 4)) return false;
    const OCSP_CERTSTATUS* cst = single->certStatus;
    if (BIO_format(bp, "    Cert Status: %s", OCSP_cert_status_text(cst->type)) <= 0) return false;
    // Only the revoked form carries these details, so the type must be checked before
    // value.revoked is read.
    if (cst->type == V_OCSP_CERTSTATUS_REVOKED) {
        const OCSP_REVOKEDINFO* rev = cst->value.revoked;
        if (!put_time(bp, "\n    Revocation Time: ", rev->revocationTime)) return false;
        if (rev->revocationReason != nullptr) {
            const long reason = ASN1_ENUMERATED_value(rev->revocationReason);
            // The number is printed beside the text, so a reason without a name can still be
            // identified.
            if (BIO_format(bp, "\n    Revocation Reason: %s (0x%lx)", OCSP_reason_text(reason), reason) <= 0)
                return false;
        }
    }
    if (!put_time(bp, "\n    This Update: ", single->thisUpdate)) return false;
    // nextUpdate is optional, and its line is simply left out when absent.
    if (single->nextUpdate != nullptr && !put_time(bp, "\n    Next Update: ", single->nextUpdate)) return false;
    return put(bp, "\n") &&
           X509V3_print_extensions(bp, "Response Single Extensions", single->singleExtensions, flags, 8) &&
           put(bp, "\n");
}

bool print_basic(BIO* bp, const OCSP_BASICRESP* br, unsigned long flags) {
    const OCSP_RESPDATA* rd = &br->tbsResponseData;
    const long v = version_of(rd->version);
    // The encoded version counts from zero. An absent field gives v = 0 and prints "Version: 1
    // (0x0)".
    if (BIO_format(bp, "\n    Version: %lu (0x%lx)\n", static_cast<unsigned long>(v + 1), v) <= 0 ||
        !put(bp, "    Responder Id: "))
        return false;
    const OCSP_RESPID* rid = &rd->responderId;
    // The type selects the valid member of the union. With any other type the label stands without
    // a value and the printing goes on.
    if (rid->type == V_OCSP_RESPID_NAME) {
        // Only a negative result is a failure here, because an empty name may print no characters
        // at all.
        if (X509_NAME_print_flags(bp, rid->value.byName, 0, kOneLine) < 0) return false;
    } else if (rid->type == V_OCSP_RESPID_KEY) {
        if (ASN1_STRING_print_hex(bp, rid->value.byKey, V_ASN1_OCTET_STRING) <= 0) return false;
    }
    if (!put_time(bp, "\n    Produced At: ", rd->producedAt) || !put(bp, "\n    Responses:\n")) return false;
    for (int i = 0; i < VARNEL_sk_count(rd->responses); i++) {
        const auto* single = static_cast<const OCSP_SINGLERESP*>(VARNEL_sk_value(rd->responses, i));
        // An empty slot is skipped without failing the whole printout.
        if (single != nullptr && !print_single(bp, single, flags)) return false;
    }
    // The extensions, the signature and the certificates follow in this order, and each is printed
    // only if the one before it succeeded.
    return X509V3_print_extensions(bp, "Response Extensions", rd->responseExtensions, flags, 4) &&
           X509_print_signature(bp, &br->signatureAlgorithm, br->signature) > 0 && print_certs(bp, br->certs);
}

}  // namespace

extern "C" {

// This and the next two functions return fixed strings, which the caller must not free.
const char* OCSP_response_status_text(long code) { return text_of(kResponseStatus, code); }
const char* OCSP_cert_status_text(long code) { return text_of(kCertStatus, code); }
const char* OCSP_reason_text(long code) { return text_of(kReason, code); }

int OCSP_certid_print(BIO* bp, const OCSP_CERTID* a, int indent) {
    // The width argument pads an empty string, which makes the indent. With indent 4 the heading
    // starts after 4 spaces and, after the next line, the fields after 6; OCSP_request_print
    // passes 8 and gets 8 and 10.
    BIO_format(bp, "%*sCertificate ID:\n", indent, "");
    indent += 2;
    BIO_format(bp, "%*sHash Algorithm: ", indent, "");
    i2a_ASN1_OBJECT(bp, a->hashAlgorithm.algorithm);
    BIO_format(bp, "\n%*sIssuer Name Hash: ", indent, "");
    ASN1_STRING_print_hex(bp, &a->issuerNameHash, V_ASN1_OCTET_STRING);
    BIO_format(bp, "\n%*sIssuer Key Hash: ", indent, "");
    ASN1_STRING_print_hex(bp, &a->issuerKeyHash, V_ASN1_OCTET_STRING);
    BIO_format(bp, "\n%*sSerial Number: ", indent, "");
    ASN1_INTEGER_print_hex(bp, &a->serialNumber);
    BIO_puts(bp, "\n");
    return 1;
}

// Prints in the order of the request's structure and returns 0 at the first failure it detects,
// with the text written so far left in the BIO.
int OCSP_request_print(BIO* bp, const OCSP_REQUEST* o, unsigned long flags) {
    const OCSP_REQINFO* inf = &o->tbsRequest;
    const long v = version_of(inf->version);
    if (!put(bp, "OCSP Request Data:\n") ||
        BIO_format(bp, "    Version: %lu (0x%lx)", static_cast<unsigned long>(v + 1), v) <= 0)
        return 0;
    // The requestor name is optional, and its whole line is omitted without one.
    if (inf->requestorName != nullptr &&
        (!put(bp, "\n    Requestor Name: ") || GENERAL_NAME_print_bio(bp, inf->requestorName) <= 0))
        return 0;
    if (!put(bp, "\n    Requestor List:\n")) return 0;
    for (int i = 0; i < VARNEL_sk_count(inf->requestList); i++) {
        const auto* one = static_cast<const OCSP_ONEREQ*>(VARNEL_sk_value(inf->requestList, i));
        if (!OCSP_certid_print(bp, one->reqCert, 8) ||
            !X509V3_print_extensions(bp, "Request Single Extensions", one->singleRequestExtensions, flags, 8))
            return 0;
    }
    if (!X509V3_print_extensions(bp, "Request Extensions", inf->requestExtensions, flags, 4)) return 0;
    const OCSP_SIGNATURE* sig = o->optionalSignature;
    // An unsigned request has no signature holder, and its printout ends with the extensions.
    if (sig != nullptr &&
        (X509_print_signature(bp, &sig->signatureAlgorithm, sig->signature) <= 0 || !print_certs(bp, sig->certs)))
        return 0;
    return 1;
}

int OCSP_response_print(BIO* bp, const OCSP_RESPONSE* o, unsigned long flags) {
    const long status = ASN1_ENUMERATED_value(o->responseStatus);
    if (!put(bp, "OCSP Response Data:\n") ||
        BIO_format(bp, "    OCSP Response Status: %s (0x%lx)\n", OCSP_response_status_text(status), status) <= 0)
        return 0;
    const OCSP_RESPBYTES* rb = o->responseBytes;
    // A response may carry only a status, as an error such as "trylater" does. The printout is
    // then complete, so this is a success.
    if (rb == nullptr) return 1;
    if (!put(bp, "    Response Type: ") || i2a_ASN1_OBJECT(bp, rb->responseType) <= 0) return 0;
    // Another response type is named but not decoded, and this counts as success as long as the
    // text can be written.
    if (OBJ_object_to_nid(rb->responseType) != NID_id_pkix_OCSP_basic)
        return put(bp, " (unknown response type)\n") ? 1 : 0;
    OCSP_BASICRESP* br = OCSP_response_get1_basic(o);
    // The type was checked above, so null here means that the contents could not be decoded.
    if (br == nullptr) return 0;
    // The result is kept until the decoded copy has been released, so a failed write does not leak
    // it.
    const bool ok = print_basic(bp, br, flags);
    OCSP_BASICRESP_release(br);
    return ok ? 1 : 0;
}

}  // extern "C"
