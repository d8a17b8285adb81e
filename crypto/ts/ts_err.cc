// Reason texts of the TS library.
#include "internal/err.h"
#include "varnel/ts.h"

namespace {

// Pairs TS reason codes with their texts and hands the table to the error module through one C
// function. The macro packs ERR_LIB_TS and the reason into one number, so a reason value that
// another library also uses still gets a key of its own. A new reason needs its own row above the
// closing {0, nullptr}; the row order carries no other meaning beyond the first entry.
#define TS_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_TS, r), text}

// "bad pkcs7 type" first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kTsReasons[] = {
    TS_ROW(TS_R_BAD_PKCS7_TYPE, "bad pkcs7 type"),
    TS_ROW(TS_R_CERTIFICATE_VERIFY_ERROR, "certificate verify error"),
    TS_ROW(TS_R_ESS_SIGNING_CERTIFICATE_ERROR, "ess signing certificate error"),
    TS_ROW(TS_R_INVALID_NULL_POINTER, "invalid null pointer"),
    TS_ROW(TS_R_MESSAGE_IMPRINT_MISMATCH, "message imprint mismatch"),
    TS_ROW(TS_R_NONCE_MISMATCH, "nonce mismatch"),
    TS_ROW(TS_R_NONCE_NOT_RETURNED, "nonce not returned"),
    TS_ROW(TS_R_NO_CONTENT, "no content"),
    TS_ROW(TS_R_NO_TIME_STAMP_TOKEN, "no time stamp token"),
    TS_ROW(TS_R_POLICY_MISMATCH, "policy mismatch"),
    TS_ROW(TS_R_SIGNATURE_FAILURE, "signature failure"),
    TS_ROW(TS_R_THERE_MUST_BE_ONE_SIGNER, "there must be one signer"),
    TS_ROW(TS_R_TSA_NAME_MISMATCH, "tsa name mismatch"),
    TS_ROW(TS_R_TSA_UNTRUSTED, "tsa untrusted"),
    TS_ROW(TS_R_UNSUPPORTED_VERSION, "unsupported version"),
    TS_ROW(TS_R_WRONG_CONTENT_TYPE, "wrong content type"),
    TS_ROW(TS_R_COULD_NOT_SET_TIME, "could not set time"),
    TS_ROW(TS_R_ESS_ADD_SIGNING_CERT_ERROR, "ess add signing cert error"),
    TS_ROW(TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE, "invalid signer certificate purpose"),
    TS_ROW(TS_R_PKCS7_ADD_SIGNATURE_ERROR, "pkcs7 add signature error"),
    TS_ROW(TS_R_PKCS7_ADD_SIGNED_ATTR_ERROR, "pkcs7 add signed attr error"),
    TS_ROW(TS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE, "private key does not match certificate"),
    TS_ROW(TS_R_RESPONSE_SETUP_ERROR, "response setup error"),
    TS_ROW(TS_R_TIME_SYSCALL_ERROR, "time syscall error"),
    TS_ROW(TS_R_TST_INFO_SETUP_ERROR, "tst info setup error"),
    TS_ROW(TS_R_TS_DATASIGN, "ts datasign"),
    TS_ROW(TS_R_UNACCEPTABLE_POLICY, "unacceptable policy"),
    TS_ROW(TS_R_UNSUPPORTED_MD_ALGORITHM, "unsupported md algorithm"),
    TS_ROW(TS_R_COULD_NOT_SET_ENGINE, "could not set engine"),
    TS_ROW(TS_R_PKCS7_TO_TS_TST_INFO_FAILED, "pkcs7 to ts tst info failed"),
    TS_ROW(TS_R_TOKEN_NOT_PRESENT, "token not present"),
    TS_ROW(TS_R_TOKEN_PRESENT, "token present"),
    TS_ROW(TS_R_BAD_TYPE, "bad type"),
    TS_ROW(TS_R_DETACHED_CONTENT, "detached content"),
    TS_ROW(TS_R_VAR_BAD_VALUE, "var bad value"),
    TS_ROW(TS_R_CANNOT_FIND_CONFIG_VARIABLE, "cannot find config variable"),
    TS_ROW(TS_R_CANNOT_LOAD_CERTIFICATE, "cannot load certificate"),
    TS_ROW(TS_R_CANNOT_LOAD_PRIVATE_KEY, "cannot load private key"),
    TS_ROW(TS_R_ESS_ADD_SIGNING_CERT_V2_ERROR, "ess add signing cert v2 error"),
    {0, nullptr},
};

}  // namespace

// The loader receives the table's address and no row count, so the {0, nullptr} row has to remain
// last for the end to be found. The table is constant and has static storage, so the pointer
// handed over stays valid while the program runs. The loader's result goes back to the caller
// unchanged.
extern "C" int ts_reason_texts_load(void) { return varl_error_table_load(kTsReasons); }
