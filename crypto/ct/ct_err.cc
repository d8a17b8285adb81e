// Reason texts of the certificate-transparency library.
#include "internal/err.h"
#include "varnel/ct.h"

namespace {

// Gives the certificate-transparency reason codes their texts. CT_ROW packs the library number
// with the reason, so equal reason numbers in other libraries do not clash, and the row of 0 and
// null ends the table. Once the table is loaded, further calls of ct_reason_texts_load return 1
// without loading it again.
#define CT_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_CT, r), text}

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kCtReasons[] = {
    CT_ROW(CT_R_INVALID_LOG_ID_LENGTH, "invalid log id length"),
    CT_ROW(CT_R_UNRECOGNIZED_SIGNATURE_NID, "unrecognized signature nid"),
    CT_ROW(CT_R_UNSUPPORTED_ENTRY_TYPE, "unsupported entry type"),
    CT_ROW(CT_R_UNSUPPORTED_VERSION, "unsupported version"),
    CT_ROW(CT_R_SCT_INVALID, "sct invalid"),
    CT_ROW(CT_R_SCT_LIST_INVALID, "sct list invalid"),
    CT_ROW(CT_R_SCT_NOT_SET, "sct not set"),
    CT_ROW(CT_R_SCT_INVALID_SIGNATURE, "sct invalid signature"),
    CT_ROW(CT_R_BASE64_DECODE_ERROR, "base64 decode error"),
    CT_ROW(CT_R_LOG_CONF_INVALID, "log conf invalid"),
    CT_ROW(CT_R_LOG_CONF_INVALID_KEY, "log conf invalid key"),
    CT_ROW(CT_R_LOG_CONF_MISSING_DESCRIPTION, "log conf missing description"),
    CT_ROW(CT_R_LOG_CONF_MISSING_KEY, "log conf missing key"),
    CT_ROW(CT_R_LOG_KEY_INVALID, "log key invalid"),
    CT_ROW(CT_R_SCT_LOG_ID_MISMATCH, "sct log id mismatch"),
    CT_ROW(CT_R_SCT_UNSUPPORTED_VERSION, "sct unsupported version"),
    CT_ROW(CT_R_SCT_FUTURE_TIMESTAMP, "sct future timestamp"),
    {0, nullptr},
};

}  // namespace

// Registers the table unless "base64 decode error" already has its text.
extern "C" int ct_reason_texts_load(void) {
    // One row stands for the whole table, so it must stay in kCtReasons: without it this lookup
    // would find nothing and each call would load the table anew.
    if (ERR_reason_text(ERR_PACK_CODE(ERR_LIB_CT, CT_R_BASE64_DECODE_ERROR))) return 1;
    return varl_error_table_load(kCtReasons);
}
