// Reason texts of the elliptic-curve library.
#include "internal/err.h"
#include "internal/ec_ameth.h"
#include "varnel/ec.h"

namespace {

// Pairs each listed EC reason code with a short text and hands the table to the shared error code.
// EC_ROW packs the library number together with the reason, so that equal reason numbers of two
// libraries give different keys, and forms the brace pair that initializes one ERR_TEXT_PAIR. The
// row of zero and null closes the table, so new rows belong before it. The texts are string
// literals and the table is constant, so both last as long as the program. Of the two functions at
// the end, one reports how loading went and the other doesn't.
#define EC_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_EC, r), text}

// The first row's text tells whether the table is registered.
const ERR_TEXT_PAIR kEcReasons[] = {
    EC_ROW(EC_R_ASN1_ERROR, "asn1 error"),
    EC_ROW(EC_R_BAD_SIGNATURE, "bad signature"),
    EC_ROW(EC_R_BIGNUM_OUT_OF_RANGE, "bignum out of range"),
    EC_ROW(EC_R_BUFFER_TOO_SMALL, "buffer too small"),
    EC_ROW(EC_R_CANNOT_INVERT, "cannot invert"),
    EC_ROW(EC_R_COORDINATES_OUT_OF_RANGE, "coordinates out of range"),
    EC_ROW(EC_R_CURVE_DOES_NOT_SUPPORT_ECDH, "curve does not support ecdh"),
    EC_ROW(EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA, "curve does not support ecdsa"),
    EC_ROW(EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING, "curve does not support signing"),
    EC_ROW(EC_R_DECODE_ERROR, "decode error"),
    EC_ROW(EC_R_DISCRIMINANT_IS_ZERO, "discriminant is zero"),
    EC_ROW(EC_R_EC_GROUP_NEW_BY_NAME_FAILURE, "ec group new by name failure"),
    EC_ROW(EC_R_EXPLICIT_PARAMS_NOT_SUPPORTED, "explicit params not supported"),
    EC_ROW(EC_R_FAILED_MAKING_PUBLIC_KEY, "failed making public key"),
    EC_ROW(EC_R_FIELD_TOO_LARGE, "field too large"),
    EC_ROW(EC_R_GF2M_NOT_SUPPORTED, "gf2m not supported"),
    EC_ROW(EC_R_GROUP2PKPARAMETERS_FAILURE, "group2pkparameters failure"),
    EC_ROW(EC_R_I2D_ECPKPARAMETERS_FAILURE, "i2d ecpkparameters failure"),
    EC_ROW(EC_R_INCOMPATIBLE_OBJECTS, "incompatible objects"),
    EC_ROW(EC_R_INVALID_A, "invalid a"),
    EC_ROW(EC_R_INVALID_ARGUMENT, "invalid argument"),
    EC_ROW(EC_R_INVALID_B, "invalid b"),
    EC_ROW(EC_R_INVALID_COFACTOR, "invalid cofactor"),
    EC_ROW(EC_R_INVALID_COMPRESSED_POINT, "invalid compressed point"),
    EC_ROW(EC_R_INVALID_COMPRESSION_BIT, "invalid compression bit"),
    EC_ROW(EC_R_INVALID_CURVE, "invalid curve"),
    EC_ROW(EC_R_INVALID_DIGEST, "invalid digest"),
    EC_ROW(EC_R_INVALID_DIGEST_TYPE, "invalid digest type"),
    EC_ROW(EC_R_INVALID_ENCODING, "invalid encoding"),
    EC_ROW(EC_R_INVALID_FIELD, "invalid field"),
    EC_ROW(EC_R_INVALID_FORM, "invalid form"),
    EC_ROW(EC_R_INVALID_GENERATOR, "invalid generator"),
    EC_ROW(EC_R_INVALID_GROUP_ORDER, "invalid group order"),
    EC_ROW(EC_R_INVALID_KEY, "invalid key"),
    EC_ROW(EC_R_INVALID_LENGTH, "invalid length"),
    EC_ROW(EC_R_INVALID_NAMED_GROUP_CONVERSION, "invalid named group conversion"),
    EC_ROW(EC_R_INVALID_OUTPUT_LENGTH, "invalid output length"),
    EC_ROW(EC_R_INVALID_P, "invalid p"),
    EC_ROW(EC_R_INVALID_PEER_KEY, "invalid peer key"),
    EC_ROW(EC_R_INVALID_PENTANOMIAL_BASIS, "invalid pentanomial basis"),
    EC_ROW(EC_R_INVALID_PRIVATE_KEY, "invalid private key"),
    EC_ROW(EC_R_INVALID_SEED, "invalid seed"),
    EC_ROW(EC_R_INVALID_TRINOMIAL_BASIS, "invalid trinomial basis"),
    EC_ROW(EC_R_KDF_PARAMETER_ERROR, "kdf parameter error"),
    EC_ROW(EC_R_KEYS_NOT_SET, "keys not set"),
    EC_ROW(EC_R_LADDER_POST_FAILURE, "ladder post failure"),
    EC_ROW(EC_R_LADDER_PRE_FAILURE, "ladder pre failure"),
    EC_ROW(EC_R_LADDER_STEP_FAILURE, "ladder step failure"),
    EC_ROW(EC_R_MISSING_OID, "missing OID"),
    EC_ROW(EC_R_MISSING_PARAMETERS, "missing parameters"),
    EC_ROW(EC_R_MISSING_PRIVATE_KEY, "missing private key"),
    EC_ROW(EC_R_NEED_NEW_SETUP_VALUES, "need new setup values"),
    EC_ROW(EC_R_NOT_A_NIST_PRIME, "not a NIST prime"),
    EC_ROW(EC_R_NOT_IMPLEMENTED, "not implemented"),
    EC_ROW(EC_R_NOT_INITIALIZED, "not initialized"),
    EC_ROW(EC_R_NO_PARAMETERS_SET, "no parameters set"),
    EC_ROW(EC_R_NO_PRIVATE_VALUE, "no private value"),
    EC_ROW(EC_R_OPERATION_NOT_SUPPORTED, "operation not supported"),
    EC_ROW(EC_R_PASSED_NULL_PARAMETER, "passed null parameter"),
    EC_ROW(EC_R_PEER_KEY_ERROR, "peer key error"),
    EC_ROW(EC_R_POINT_ARITHMETIC_FAILURE, "point arithmetic failure"),
    EC_ROW(EC_R_POINT_AT_INFINITY, "point at infinity"),
    EC_ROW(EC_R_POINT_COORDINATES_BLIND_FAILURE, "point coordinates blind failure"),
    EC_ROW(EC_R_POINT_IS_NOT_ON_CURVE, "point is not on curve"),
    EC_ROW(EC_R_RANDOM_NUMBER_GENERATION_FAILED, "random number generation failed"),
    EC_ROW(EC_R_SHARED_INFO_ERROR, "shared info error"),
    EC_ROW(EC_R_SLOT_FULL, "slot full"),
    EC_ROW(EC_R_UNDEFINED_GENERATOR, "undefined generator"),
    EC_ROW(EC_R_UNDEFINED_ORDER, "undefined order"),
    EC_ROW(EC_R_UNKNOWN_COFACTOR, "unknown cofactor"),
    EC_ROW(EC_R_UNKNOWN_GROUP, "unknown group"),
    EC_ROW(EC_R_UNKNOWN_ORDER, "unknown order"),
    EC_ROW(EC_R_UNSUPPORTED_FIELD, "unsupported field"),
    EC_ROW(EC_R_WRONG_CURVE_PARAMETERS, "wrong curve parameters"),
    EC_ROW(EC_R_WRONG_ORDER, "wrong order"),
    {0, nullptr},
};

}  // namespace

// Passes on the loader's own result, which makes this the call for code that has to know whether
// the texts were registered. It keeps no flag of its own: a second call goes to the loader again
// with the same table. The table has internal linkage, so other sources reach it only through the
// two functions here. Its rows are handed over as they stand, keys already packed with the library
// number.
extern "C" int varl_ec_error_texts_load(void) { return varl_error_table_load(kEcReasons); }

// Answers 1 whatever the loader returned, so the result says nothing about whether the texts were
// registered. A missing text doesn't stop the caller this way; the reason codes are raised by
// number and don't depend on this table.
extern "C" int varl_err_register_EC_texts(void) {
    varl_ec_error_texts_load();
    return 1;
}
