// Reason texts of the big-number library.
#include "internal/err.h"
#include "varnel/bn.h"

namespace {

// Builds a table that pairs each packed library and reason code with its text, and hands it to the
// error module. The macro packs ERR_LIB_BN into the code, so a row names just its reason. No count
// is passed along with the table, so the closing row of zero and null has to stay last.
#define BN_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_BN, r), text}

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kBnReasons[] = {
    BN_ROW(BN_R_ARG2_LT_ARG3, "arg2 lt arg3"),
    BN_ROW(BN_R_BAD_RECIPROCAL, "bad reciprocal"),
    BN_ROW(BN_R_CALLED_WITH_EVEN_MODULUS, "called with even modulus"),
    BN_ROW(BN_R_DIV_BY_ZERO, "div by zero"),
    BN_ROW(BN_R_ENCODING_ERROR, "encoding error"),
    BN_ROW(BN_R_EXPAND_ON_STATIC_BIGNUM_DATA, "expand on static bignum data"),
    BN_ROW(BN_R_INVALID_LENGTH, "invalid length"),
    BN_ROW(BN_R_NOT_INITIALIZED, "not initialized"),
    BN_ROW(BN_R_NO_INVERSE, "no inverse"),
    BN_ROW(BN_R_TOO_MANY_TEMPORARY_VARIABLES, "too many temporary variables"),
    BN_ROW(BN_R_INPUT_NOT_REDUCED, "input not reduced"),
    BN_ROW(BN_R_NOT_A_SQUARE, "not a square"),
    BN_ROW(BN_R_P_IS_NOT_PRIME, "p is not prime"),
    BN_ROW(BN_R_TOO_MANY_ITERATIONS, "too many iterations"),
    BN_ROW(BN_R_BIGNUM_TOO_LONG, "bignum too long"),
    BN_ROW(BN_R_INVALID_RANGE, "invalid range"),
    BN_ROW(BN_R_NO_SOLUTION, "no solution"),
    BN_ROW(BN_R_PRIVATE_KEY_TOO_LARGE, "private key too large"),
    BN_ROW(BN_R_BITS_TOO_SMALL, "bits too small"),
    BN_ROW(BN_R_INVALID_SHIFT, "invalid shift"),
    BN_ROW(BN_R_NO_SUITABLE_DIGEST, "no suitable digest"),
    BN_ROW(BN_R_NO_PRIME_CANDIDATE, "no prime candidate"),
    {0, nullptr},
};

}  // namespace

// Returns the loader's result unchanged. The table has static storage, so its address stays valid
// for the whole run of the program.
extern "C" int varl_bn_error_texts_load(void) { return varl_error_table_load(kBnReasons); }
