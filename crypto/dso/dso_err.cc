// Reason texts of the shared-object library.
#include "internal/dso.h"
#include "internal/err.h"

namespace {

// Ties each DSO reason code to its fixed English text and hands the whole array to the error
// library in one call. The macro packs the library number into the code, so a row names just its
// reason and cannot be filed under another library.
#define DSO_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_DSO, r), text}

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kDsoReasons[] = {
    DSO_ROW(DSO_R_CTRL_FAILED, "control command failed"),
    DSO_ROW(DSO_R_FILENAME_TOO_BIG, "filename too big"),
    DSO_ROW(DSO_R_CLEANUP_FAILED, "cleanup method function failed"),
    DSO_ROW(DSO_R_LOAD_FAILED, "could not load the shared library"),
    DSO_ROW(DSO_R_NULL_HANDLE, "a null shared library handle was used"),
    DSO_ROW(DSO_R_STACK_ERROR, "the meth_data stack is corrupt"),
    DSO_ROW(DSO_R_SYM_FAILURE, "could not bind to the requested symbol name"),
    DSO_ROW(DSO_R_UNLOAD_FAILED, "could not unload the shared library"),
    DSO_ROW(DSO_R_UNSUPPORTED, "functionality not supported"),
    DSO_ROW(DSO_R_NAME_TRANSLATION_FAILED, "name translation failed"),
    DSO_ROW(DSO_R_ALREADY_LOADED, "dso already loaded"),
    DSO_ROW(DSO_R_NO_FILENAME, "no filename"),
    DSO_ROW(DSO_R_SET_FILENAME_FAILED, "set filename failed"),
    DSO_ROW(DSO_R_EMPTY_FILE_STRUCTURE, "empty file structure"),
    DSO_ROW(DSO_R_FAILURE, "failure"),
    DSO_ROW(DSO_R_INCORRECT_FILE_SYNTAX, "incorrect file syntax"),
    {0, nullptr},
};

}  // namespace

// No count is passed along; the row {0, nullptr} closes the array, so new reasons go above it. The
// loader's result is returned unchanged.
extern "C" int dso_reason_texts_load(void) { return varl_error_table_load(kDsoReasons); }
