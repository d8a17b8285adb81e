// Reason texts of the ESS library.
#include "internal/err.h"
#include "varnel/ess.h"

namespace {

// Packs library and reason into the key the text hash uses. The ESS library name sits at
// 0x1b000000, so reason 107 becomes 0x1b00006b.
#define ESS_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_ESS, r), text}

// Reason 107 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kEssReasons[] = {
    ESS_ROW(ESS_R_EMPTY_ESS_CERT_ID_LIST, "empty ess cert id list"),
    ESS_ROW(ESS_R_ESS_CERT_DIGEST_ERROR, "ess cert digest error"),
    ESS_ROW(ESS_R_ESS_CERT_ID_NOT_FOUND, "ess cert id not found"),
    ESS_ROW(ESS_R_ESS_CERT_ID_WRONG_ORDER, "ess cert id wrong order"),
    ESS_ROW(ESS_R_ESS_DIGEST_ALG_UNKNOWN, "ess digest alg unknown"),
    ESS_ROW(ESS_R_ESS_SIGNING_CERTIFICATE_ERROR, "ess signing certificate error"),
    ESS_ROW(ESS_R_ESS_SIGNING_CERT_ADD_ERROR, "ess signing cert add error"),
    ESS_ROW(ESS_R_ESS_SIGNING_CERT_V2_ADD_ERROR, "ess signing cert v2 add error"),
    ESS_ROW(ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE, "missing signing certificate attribute"),
    {0, nullptr},
};

}  // namespace

// Repeated calls find the first row's text and leave the table alone; the result is 1 either way.
extern "C" int ess_reason_texts_load(void) { return varl_error_table_load(kEssReasons); }
