// Reason texts of the PKCS12 library.
#include "internal/err.h"
#include "varnel/pkcs12.h"

namespace {

// Gives the reason codes of the PKCS12 library their readable texts. Each row packs the library
// number and a reason into one code and pairs it with a constant string. The finished table is
// handed in one call to the error module by pkcs12_reason_texts_load, the only function visible
// outside.
#define PKCS12_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_PKCS12, r), text}

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kPkcs12Reasons[] = {
    PKCS12_ROW(PKCS12_R_CANT_PACK_STRUCTURE, "cant pack structure"),
    PKCS12_ROW(PKCS12_R_DECODE_ERROR, "decode error"),
    PKCS12_ROW(PKCS12_R_ENCODE_ERROR, "encode error"),
    PKCS12_ROW(PKCS12_R_ENCRYPT_ERROR, "encrypt error"),
    PKCS12_ROW(PKCS12_R_INVALID_NULL_ARGUMENT, "invalid null argument"),
    PKCS12_ROW(PKCS12_R_INVALID_NULL_PKCS12_POINTER, "invalid null pkcs12 pointer"),
    PKCS12_ROW(PKCS12_R_IV_GEN_ERROR, "iv gen error"),
    PKCS12_ROW(PKCS12_R_KEY_GEN_ERROR, "key gen error"),
    PKCS12_ROW(PKCS12_R_MAC_ABSENT, "mac absent"),
    PKCS12_ROW(PKCS12_R_MAC_GENERATION_ERROR, "mac generation error"),
    PKCS12_ROW(PKCS12_R_MAC_SETUP_ERROR, "mac setup error"),
    PKCS12_ROW(PKCS12_R_MAC_STRING_SET_ERROR, "mac string set error"),
    PKCS12_ROW(PKCS12_R_INVALID_TYPE, "invalid type"),
    PKCS12_ROW(PKCS12_R_MAC_VERIFY_FAILURE, "mac verify failure"),
    PKCS12_ROW(PKCS12_R_PARSE_ERROR, "parse error"),
    PKCS12_ROW(PKCS12_R_PKCS12_CIPHERFINAL_ERROR, "pkcs12 cipherfinal error"),
    PKCS12_ROW(PKCS12_R_UNKNOWN_DIGEST_ALGORITHM, "unknown digest algorithm"),
    PKCS12_ROW(PKCS12_R_UNSUPPORTED_PKCS12_MODE, "unsupported pkcs12 mode"),
    PKCS12_ROW(PKCS12_R_ERROR_SETTING_ENCRYPTED_DATA_TYPE, "error setting encrypted data type"),
    PKCS12_ROW(PKCS12_R_CONTENT_TYPE_NOT_DATA, "content type not data"),
    PKCS12_ROW(PKCS12_R_ITERATION_COUNT_OUT_OF_RANGE, "iteration count out of range"),
    {0, nullptr},
};

}  // namespace

// Passes the table without a row count, so the {0, nullptr} row has to stay last and new reasons
// go above it. The table has static storage, so its address stays valid while the program runs.
// The loader's result is returned unchanged.
extern "C" int pkcs12_reason_texts_load(void) { return varl_error_table_load(kPkcs12Reasons); }
