// Reason texts of the user-interface library.
#include "internal/err.h"
#include "varnel/ui.h"

namespace {

// Pairs the reason codes of the user-interface library, each packed with the library number, with
// their message texts and hands the table to the error system.
#define UI_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_UI, r), text}

// The first row's text tells whether the table is registered.
const ERR_TEXT_PAIR kUiReasons[] = {
    UI_ROW(UI_R_COMMON_OK_AND_CANCEL_CHARACTERS, "common ok and cancel characters"),
    UI_ROW(UI_R_RESULT_TOO_LARGE, "result too large"),
    UI_ROW(UI_R_RESULT_TOO_SMALL, "result too small"),
    UI_ROW(UI_R_INDEX_TOO_LARGE, "index too large"),
    UI_ROW(UI_R_INDEX_TOO_SMALL, "index too small"),
    UI_ROW(UI_R_NO_RESULT_BUFFER, "no result buffer"),
    UI_ROW(UI_R_UNKNOWN_CONTROL_COMMAND, "unknown control command"),
    UI_ROW(UI_R_PROCESSING_ERROR, "processing error"),
    UI_ROW(UI_R_UNKNOWN_TTYGET_ERRNO_VALUE, "unknown ttyget errno value"),
    UI_ROW(UI_R_SYSASSIGN_ERROR, "sys$assign error"),
    UI_ROW(UI_R_SYSDASSGN_ERROR, "sys$dassgn error"),
    UI_ROW(UI_R_SYSQIOW_ERROR, "sys$qiow error"),
    UI_ROW(UI_R_USER_DATA_DUPLICATION_UNSUPPORTED, "user data duplication unsupported"),
    {0, nullptr},
};

}  // namespace

// The loader is given the table without a count, so the closing row of zero and null must stay
// last and new reasons go above it. The loader's result is returned unchanged.
extern "C" int ui_reason_texts_load(void) { return varl_error_table_load(kUiReasons); }
