// Reason texts of the OCSP library.
#include "internal/err.h"
#include "varnel/ocsp.h"

namespace {

// Pairs each OCSP reason code, packed with its library number, with a fixed text, and hands the
// table to the error system on request. Loading first asks whether one of the reasons already has
// a text, so repeated calls do not register the table again. The error raisers elsewhere in the
// library use only the codes.
#define OCSP_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_OCSP, r), text}

// A new reason goes above the final zero row, which must stay last: the table is passed on without
// a count.
const ERR_TEXT_PAIR kOcspReasons[] = {
    OCSP_ROW(OCSP_R_CERTIFICATE_VERIFY_ERROR, "certificate verify error"),
    OCSP_ROW(OCSP_R_DIGEST_ERR, "digest err"),
    OCSP_ROW(OCSP_R_MISSING_OCSPSIGNING_USAGE, "missing ocspsigning usage"),
    OCSP_ROW(OCSP_R_NOT_BASIC_RESPONSE, "not basic response"),
    OCSP_ROW(OCSP_R_NO_CERTIFICATES_IN_CHAIN, "no certificates in chain"),
    OCSP_ROW(OCSP_R_DIGEST_NAME_ERR, "digest name err"),
    OCSP_ROW(OCSP_R_DIGEST_SIZE_ERR, "digest size err"),
    OCSP_ROW(OCSP_R_NO_RESPONSE_DATA, "no response data"),
    OCSP_ROW(OCSP_R_NO_REVOKED_TIME, "no revoked time"),
    OCSP_ROW(OCSP_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE, "private key does not match certificate"),
    OCSP_ROW(OCSP_R_RESPONSE_CONTAINS_NO_REVOCATION_DATA, "response contains no revocation data"),
    OCSP_ROW(OCSP_R_ROOT_CA_NOT_TRUSTED, "root ca not trusted"),
    OCSP_ROW(OCSP_R_SIGNATURE_FAILURE, "signature failure"),
    OCSP_ROW(OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND, "signer certificate not found"),
    OCSP_ROW(OCSP_R_UNKNOWN_MESSAGE_DIGEST, "unknown message digest"),
    OCSP_ROW(OCSP_R_UNKNOWN_NID, "unknown nid"),
    OCSP_ROW(OCSP_R_ERROR_IN_NEXTUPDATE_FIELD, "error in nextupdate field"),
    OCSP_ROW(OCSP_R_ERROR_IN_THISUPDATE_FIELD, "error in thisupdate field"),
    OCSP_ROW(OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE, "nextupdate before thisupdate"),
    OCSP_ROW(OCSP_R_STATUS_EXPIRED, "status expired"),
    OCSP_ROW(OCSP_R_STATUS_NOT_YET_VALID, "status not yet valid"),
    OCSP_ROW(OCSP_R_STATUS_TOO_OLD, "status too old"),
    OCSP_ROW(OCSP_R_REQUEST_NOT_SIGNED, "request not signed"),
    OCSP_ROW(OCSP_R_UNSUPPORTED_REQUESTORNAME_TYPE, "unsupported requestorname type"),
    OCSP_ROW(OCSP_R_NO_SIGNER_KEY, "no signer key"),
    {0, nullptr},
};

}  // namespace

// Registers the table unless its first reason already has its text.
extern "C" int ocsp_reason_texts_load(void) {
    // This probe stands for the whole table, so its reason has to keep a row there. Were that row
    // removed, the probe could not tell from this table that it was loaded.
    if (ERR_reason_text(ERR_PACK_CODE(ERR_LIB_OCSP, OCSP_R_CERTIFICATE_VERIFY_ERROR))) return 1;
    return varl_error_table_load(kOcspReasons);
}
