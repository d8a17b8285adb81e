// Reason texts of the DSA library.
#include "internal/err.h"
#include "varnel/dsa.h"

namespace {

// A reason number has meaning only together with its library, so each row stores the packed pair
// as its key.
#define DSA_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_DSA, r), text}

// Reason 101 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kDsaReasons[] = {
    DSA_ROW(DSA_R_MISSING_PARAMETERS, "missing parameters"),
    DSA_ROW(DSA_R_BAD_Q_VALUE, "bad q value"),
    DSA_ROW(DSA_R_MODULUS_TOO_LARGE, "modulus too large"),
    DSA_ROW(DSA_R_DECODE_ERROR, "decode error"),
    DSA_ROW(DSA_R_PARAMETER_ENCODING_ERROR, "parameter encoding error"),
    DSA_ROW(DSA_R_INVALID_DIGEST_TYPE, "invalid digest type"),
    DSA_ROW(DSA_R_NO_PARAMETERS_SET, "no parameters set"),
    DSA_ROW(DSA_R_BN_DECODE_ERROR, "bn decode error"),
    DSA_ROW(DSA_R_BN_ERROR, "bn error"),
    DSA_ROW(DSA_R_SEED_LEN_SMALL, "seed_len is less than the length of q"),
    DSA_ROW(DSA_R_MISSING_PRIVATE_KEY, "missing private key"),
    DSA_ROW(DSA_R_INVALID_PARAMETERS, "invalid parameters"),
    DSA_ROW(DSA_R_Q_NOT_PRIME, "q not prime"),
    DSA_ROW(DSA_R_BAD_FFC_PARAMETERS, "bad ffc parameters"),
    DSA_ROW(DSA_R_P_NOT_PRIME, "p not prime"),
    {0, nullptr},
};

}  // namespace

// Hands over the table without a count: the {0, nullptr} row marks the end, so new reasons go
// above it. The table has static storage, so pointers to its texts stay valid after this call.
extern "C" int varl_dsa_error_texts_load(void) { return varl_error_table_load(kDsaReasons); }
