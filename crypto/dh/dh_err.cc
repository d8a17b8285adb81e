// Reason texts of the DH library.
#include "internal/err.h"
#include "varnel/dh.h"

namespace {

// Gives the DH library's reason codes their readable texts and passes them to the error system in
// one table. A row's key packs ERR_LIB_DH together with the reason, the same pair that the raising
// code names, so an error raised elsewhere in the library can be matched to its text. The table is
// constant data that lives as long as the program, and a reason without a row has no text here.
#define DH_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_DH, r), text}

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kDhReasons[] = {
    DH_ROW(DH_R_NO_PRIVATE_VALUE, "no private value"),
    DH_ROW(DH_R_BAD_GENERATOR, "bad generator"),
    DH_ROW(DH_R_INVALID_PUBKEY, "invalid public key"),
    DH_ROW(DH_R_MODULUS_TOO_LARGE, "modulus too large"),
    DH_ROW(DH_R_DECODE_ERROR, "decode error"),
    DH_ROW(DH_R_PARAMETER_ENCODING_ERROR, "parameter encoding error"),
    DH_ROW(DH_R_BN_ERROR, "bn error"),
    DH_ROW(DH_R_NO_PARAMETERS_SET, "no parameters set"),
    DH_ROW(DH_R_KEYS_NOT_SET, "keys not set"),
    DH_ROW(DH_R_BN_DECODE_ERROR, "bn decode error"),
    DH_ROW(DH_R_INVALID_PARAMETER_NAME, "invalid parameter name"),
    DH_ROW(DH_R_PEER_KEY_ERROR, "peer key error"),
    DH_ROW(DH_R_KDF_PARAMETER_ERROR, "kdf parameter error"),
    DH_ROW(DH_R_SHARED_INFO_ERROR, "shared info error"),
    DH_ROW(DH_R_INVALID_PARAMETER_NID, "invalid parameter nid"),
    DH_ROW(DH_R_CHECK_INVALID_J_VALUE, "check invalid j value"),
    DH_ROW(DH_R_CHECK_INVALID_Q_VALUE, "check invalid q value"),
    DH_ROW(DH_R_CHECK_P_NOT_PRIME, "check p not prime"),
    DH_ROW(DH_R_CHECK_P_NOT_SAFE_PRIME, "check p not safe prime"),
    DH_ROW(DH_R_CHECK_Q_NOT_PRIME, "check q not prime"),
    DH_ROW(DH_R_NOT_SUITABLE_GENERATOR, "not suitable generator"),
    DH_ROW(DH_R_UNABLE_TO_CHECK_GENERATOR, "unable to check generator"),
    DH_ROW(DH_R_CHECK_PUBKEY_INVALID, "check pubkey invalid"),
    DH_ROW(DH_R_CHECK_PUBKEY_TOO_LARGE, "check pubkey too large"),
    DH_ROW(DH_R_CHECK_PUBKEY_TOO_SMALL, "check pubkey too small"),
    DH_ROW(DH_R_MISSING_PUBKEY, "missing pubkey"),
    DH_ROW(DH_R_MODULUS_TOO_SMALL, "modulus too small"),
    DH_ROW(DH_R_BAD_FFC_PARAMETERS, "bad ffc parameters"),
    DH_ROW(DH_R_INVALID_SECRET, "invalid secret"),
    {0, nullptr},
};

}  // namespace

// Returns the loader's result unchanged. The {0, nullptr} row closes the table, so a new reason
// has to go above it.
extern "C" int varl_dh_error_texts_load(void) { return varl_error_table_load(kDhReasons); }
