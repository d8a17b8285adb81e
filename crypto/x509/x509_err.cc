// Reason texts of the X.509 library.
#include "internal/err.h"
#include "varnel/x509.h"

namespace {

// Maps the reason codes of the X.509 library to readable texts and hands them to the error system.
// The macro packs the library number and a reason into one code, so these rows stay apart from
// equal reason numbers of other libraries. A new reason needs its own row before the closing zero
// row, which marks the end of the table. The rows are private to this file, and the loading
// function at the end is the only way to them.
#define X509_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_X509, r), text}

// Reason 110 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kX509Reasons[] = {
    X509_ROW(X509_R_AKID_MISMATCH, "akid mismatch"),
    X509_ROW(X509_R_BAD_X509_FILETYPE, "bad x509 filetype"),
    X509_ROW(X509_R_CERT_ALREADY_IN_HASH_TABLE, "cert already in hash table"),
    X509_ROW(X509_R_LOADING_CERT_DIR, "loading cert dir"),
    X509_ROW(X509_R_LOADING_DEFAULTS, "loading defaults"),
    X509_ROW(X509_R_NO_CERT_SET_FOR_US_TO_VERIFY, "no cert set for us to verify"),
    X509_ROW(X509_R_SHOULD_RETRY, "should retry"),
    X509_ROW(X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN, "unable to find parameters in chain"),
    X509_ROW(X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY, "unable to get certs public key"),
    X509_ROW(X509_R_UNKNOWN_NID, "unknown nid"),
    X509_ROW(X509_R_UNSUPPORTED_ALGORITHM, "unsupported algorithm"),
    X509_ROW(X509_R_WRONG_LOOKUP_TYPE, "wrong lookup type"),
    X509_ROW(X509_R_INVALID_DIRECTORY, "invalid directory"),
    X509_ROW(X509_R_CANT_CHECK_DH_KEY, "cant check dh key"),
    X509_ROW(X509_R_KEY_TYPE_MISMATCH, "key type mismatch"),
    X509_ROW(X509_R_KEY_VALUES_MISMATCH, "key values mismatch"),
    X509_ROW(X509_R_UNKNOWN_KEY_TYPE, "unknown key type"),
    X509_ROW(X509_R_BASE64_DECODE_ERROR, "base64 decode error"),
    X509_ROW(X509_R_INVALID_FIELD_NAME, "invalid field name"),
    X509_ROW(X509_R_UNKNOWN_TRUST_ID, "unknown trust id"),
    X509_ROW(X509_R_UNKNOWN_PURPOSE_ID, "unknown purpose id"),
    X509_ROW(X509_R_WRONG_TYPE, "wrong type"),
    X509_ROW(X509_R_INVALID_TRUST, "invalid trust"),
    X509_ROW(X509_R_METHOD_NOT_SUPPORTED, "method not supported"),
    X509_ROW(X509_R_PUBLIC_KEY_DECODE_ERROR, "public key decode error"),
    X509_ROW(X509_R_PUBLIC_KEY_ENCODE_ERROR, "public key encode error"),
    X509_ROW(X509_R_CRL_ALREADY_DELTA, "crl already delta"),
    X509_ROW(X509_R_IDP_MISMATCH, "idp mismatch"),
    X509_ROW(X509_R_ISSUER_MISMATCH, "issuer mismatch"),
    X509_ROW(X509_R_NO_CRL_NUMBER, "no crl number"),
    X509_ROW(X509_R_CRL_VERIFY_FAILURE, "crl verify failure"),
    X509_ROW(X509_R_NEWER_CRL_NOT_NEWER, "newer crl not newer"),
    X509_ROW(X509_R_BAD_SELECTOR, "bad selector"),
    X509_ROW(X509_R_NAME_TOO_LONG, "name too long"),
    X509_ROW(X509_R_NO_CERTIFICATE_FOUND, "no certificate found"),
    X509_ROW(X509_R_NO_CERTIFICATE_OR_CRL_FOUND, "no certificate or crl found"),
    X509_ROW(X509_R_NO_CRL_FOUND, "no crl found"),
    X509_ROW(X509_R_INVALID_ATTRIBUTES, "invalid attributes"),
    X509_ROW(X509_R_CERTIFICATE_VERIFICATION_FAILED, "certificate verification failed"),
    X509_ROW(X509_R_ERROR_GETTING_MD_BY_NID, "error getting md by nid"),
    X509_ROW(X509_R_ERROR_USING_SIGINF_SET, "error using siginf set"),
    X509_ROW(X509_R_INVALID_DISTPOINT, "invalid distpoint"),
    X509_ROW(X509_R_UNKNOWN_SIGID_ALGS, "unknown sigid algs"),
    {0, nullptr},
};

}  // namespace

// Passes the table itself, without a row count, so the zero row has to stay last. The table and
// its texts have static storage, so pointers into them remain good after this call returns. The
// result of the registration goes back to the caller unchanged.
extern "C" int varl_x509_error_texts_load(void) { return varl_error_table_load(kX509Reasons); }
