// Reason texts of the CRMF library.
#include "internal/err.h"
#include "varnel/crmf.h"

namespace {

// Maps the reason codes of the CRMF library to their texts. The macro packs library and reason
// into one code, so an error that crmf_lib.cc raises with ERR_LIB_CRMF and CRMF_R_NULL_ARGUMENT
// matches the row "null argument". The loader at the end hands the whole table to the error module
// and returns that module's result.
#define CRMF_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_CRMF, r), text}

// The row with code 0 and no text ends the list, so new rows go before it. The first row has a
// second role, as the one the loader's check for an already registered table looks at.
const ERR_TEXT_PAIR kCrmfReasons[] = {
    CRMF_ROW(CRMF_R_BAD_PBM_ITERATIONCOUNT, "bad pbm iterationcount"),
    CRMF_ROW(CRMF_R_MALFORMED_IV, "malformed iv"),
    CRMF_ROW(CRMF_R_CRMFERROR, "crmferror"),
    CRMF_ROW(CRMF_R_ERROR, "error"),
    CRMF_ROW(CRMF_R_ERROR_DECODING_CERTIFICATE, "error decoding certificate"),
    CRMF_ROW(CRMF_R_ERROR_DECRYPTING_CERTIFICATE, "error decrypting certificate"),
    CRMF_ROW(CRMF_R_ERROR_DECRYPTING_SYMMETRIC_KEY, "error decrypting symmetric key"),
    CRMF_ROW(CRMF_R_FAILURE_OBTAINING_RANDOM, "failure obtaining random"),
    CRMF_ROW(CRMF_R_ITERATIONCOUNT_BELOW_100, "iterationcount below 100"),
    CRMF_ROW(CRMF_R_NULL_ARGUMENT, "null argument"),
    CRMF_ROW(CRMF_R_SETTING_MAC_ALGOR_FAILURE, "setting mac algor failure"),
    CRMF_ROW(CRMF_R_SETTING_OWF_ALGOR_FAILURE, "setting owf algor failure"),
    CRMF_ROW(CRMF_R_UNSUPPORTED_ALGORITHM, "unsupported algorithm"),
    CRMF_ROW(CRMF_R_POPOSKINPUT_NOT_SUPPORTED, "poposkinput not supported"),
    CRMF_ROW(CRMF_R_UNSUPPORTED_CIPHER, "unsupported cipher"),
    CRMF_ROW(CRMF_R_UNSUPPORTED_METHOD_FOR_CREATING_POPO, "unsupported method for creating popo"),
    CRMF_ROW(CRMF_R_UNSUPPORTED_POPO_METHOD, "unsupported popo method"),
    CRMF_ROW(CRMF_R_POPO_INCONSISTENT_PUBLIC_KEY, "popo inconsistent public key"),
    CRMF_ROW(CRMF_R_POPO_MISSING_PUBLIC_KEY, "popo missing public key"),
    CRMF_ROW(CRMF_R_POPO_MISSING_SUBJECT, "popo missing subject"),
    CRMF_ROW(CRMF_R_POPO_RAVERIFIED_NOT_ACCEPTED, "popo raverified not accepted"),
    CRMF_ROW(CRMF_R_POPO_MISSING, "popo missing"),
    {0, nullptr},
};

}  // namespace

// Registers the table unless its first reason already has its text.
extern "C" int crmf_reason_texts_load(void) { return varl_error_table_load(kCrmfReasons); }
