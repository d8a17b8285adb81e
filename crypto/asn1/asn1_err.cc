// Reason texts of the ASN.1 library.
#include "internal/err.h"
#include "varnel/asn1.h"

// Pairs ASN.1 reason codes with the texts shown for them, in one constant table. The macro packs
// the library number and the reason into a single code, so a row is keyed by that packed value and
// not by the bare reason. A row with code 0 and a null text closes the table; a reader that is
// given no count needs it to stop, so new rows go above it. Each text is the constant's name after
// ASN1_R_, in lower case with spaces, which makes a message easy to trace back to its constant.
#define ASN1_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_ASN1, r), text}

extern "C" {

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR varl_asn1_reason_table[] = {
    ASN1_ROW(ASN1_R_AUX_ERROR, "aux error"),
    ASN1_ROW(ASN1_R_BAD_OBJECT_HEADER, "bad object header"),
    ASN1_ROW(ASN1_R_BOOLEAN_IS_WRONG_LENGTH, "boolean is wrong length"),
    ASN1_ROW(ASN1_R_BUFFER_TOO_SMALL, "buffer too small"),
    ASN1_ROW(ASN1_R_EXPECTING_AN_INTEGER, "expecting an integer"),
    ASN1_ROW(ASN1_R_EXPECTING_AN_OBJECT, "expecting an object"),
    ASN1_ROW(ASN1_R_EXPLICIT_LENGTH_MISMATCH, "explicit length mismatch"),
    ASN1_ROW(ASN1_R_EXPLICIT_TAG_NOT_CONSTRUCTED, "explicit tag not constructed"),
    ASN1_ROW(ASN1_R_FIELD_MISSING, "field missing"),
    ASN1_ROW(ASN1_R_FIRST_NUM_TOO_LARGE, "first num too large"),
    ASN1_ROW(ASN1_R_HEADER_TOO_LONG, "header too long"),
    ASN1_ROW(ASN1_R_ILLEGAL_NULL, "illegal null"),
    ASN1_ROW(ASN1_R_ILLEGAL_OPTIONAL_ANY, "illegal optional any"),
    ASN1_ROW(ASN1_R_ILLEGAL_TAGGED_ANY, "illegal tagged any"),
    ASN1_ROW(ASN1_R_INTEGER_TOO_LARGE_FOR_LONG, "integer too large for long"),
    ASN1_ROW(ASN1_R_INVALID_BIT_STRING_BITS_LEFT, "invalid bit string bits left"),
    ASN1_ROW(ASN1_R_INVALID_DIGIT, "invalid digit"),
    ASN1_ROW(ASN1_R_INVALID_SEPARATOR, "invalid separator"),
    ASN1_ROW(ASN1_R_MISSING_EOC, "missing eoc"),
    ASN1_ROW(ASN1_R_MISSING_SECOND_NUMBER, "missing second number"),
    ASN1_ROW(ASN1_R_MSTRING_NOT_UNIVERSAL, "mstring not universal"),
    ASN1_ROW(ASN1_R_MSTRING_WRONG_TAG, "mstring wrong tag"),
    ASN1_ROW(ASN1_R_NO_MATCHING_CHOICE_TYPE, "no matching choice type"),
    ASN1_ROW(ASN1_R_NULL_IS_WRONG_LENGTH, "null is wrong length"),
    ASN1_ROW(ASN1_R_SECOND_NUMBER_TOO_LARGE, "second number too large"),
    ASN1_ROW(ASN1_R_SEQUENCE_LENGTH_MISMATCH, "sequence length mismatch"),
    ASN1_ROW(ASN1_R_SEQUENCE_NOT_CONSTRUCTED, "sequence not constructed"),
    ASN1_ROW(ASN1_R_STRING_TOO_LONG, "string too long"),
    ASN1_ROW(ASN1_R_STRING_TOO_SHORT, "string too short"),
    ASN1_ROW(ASN1_R_TOO_LONG, "too long"),
    ASN1_ROW(ASN1_R_TYPE_NOT_CONSTRUCTED, "type not constructed"),
    ASN1_ROW(ASN1_R_UNEXPECTED_EOC, "unexpected eoc"),
    ASN1_ROW(ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE, "unsupported any defined by type"),
    ASN1_ROW(ASN1_R_WRONG_TAG, "wrong tag"),
    ASN1_ROW(ASN1_R_ILLEGAL_OPTIONS_ON_ITEM_TEMPLATE, "illegal options on item template"),
    ASN1_ROW(ASN1_R_ADDING_OBJECT, "adding object"),
    ASN1_ROW(ASN1_R_ERROR_LOADING_SECTION, "error loading section"),
    ASN1_ROW(ASN1_R_LENGTH_TOO_LONG, "length too long"),
    ASN1_ROW(ASN1_R_ERROR_GETTING_TIME, "error getting time"),
    ASN1_ROW(ASN1_R_TYPE_NOT_PRIMITIVE, "type not primitive"),
    ASN1_ROW(ASN1_R_NESTED_ASN1_STRING, "nested asn1 string"),
    ASN1_ROW(ASN1_R_NESTED_TOO_DEEP, "nested too deep"),
    ASN1_ROW(ASN1_R_BMPSTRING_IS_WRONG_LENGTH, "bmpstring is wrong length"),
    ASN1_ROW(ASN1_R_UNIVERSALSTRING_IS_WRONG_LENGTH, "universalstring is wrong length"),
    ASN1_ROW(ASN1_R_INVALID_OBJECT_ENCODING, "invalid object encoding"),
    ASN1_ROW(ASN1_R_ILLEGAL_PADDING, "illegal padding"),
    ASN1_ROW(ASN1_R_ILLEGAL_ZERO_CONTENT, "illegal zero content"),
    ASN1_ROW(ASN1_R_TOO_LARGE, "too large"),
    ASN1_ROW(ASN1_R_TOO_SMALL, "too small"),
    ASN1_ROW(ASN1_R_WRONG_INTEGER_TYPE, "wrong integer type"),
    ASN1_ROW(ASN1_R_ILLEGAL_NEGATIVE_VALUE, "illegal negative value"),
    ASN1_ROW(ASN1_R_UNKNOWN_DIGEST, "unknown digest"),
    ASN1_ROW(ASN1_R_BAD_TEMPLATE, "bad template"),
    {0, nullptr},
};

}  // extern "C"
