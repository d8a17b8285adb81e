// Reason texts of the property library.
#include "internal/err.h"
#include "internal/property.h"

namespace {

#define PROP_TEXT(r, t) {ERR_PACK_CODE(ERR_LIB_PROP, r), t}
const ERR_TEXT_PAIR kPropReasons[] = {
    PROP_TEXT(PROP_R_NAME_TOO_LONG, "name too long"),
    PROP_TEXT(PROP_R_NOT_AN_ASCII_CHARACTER, "not an ascii character"),
    PROP_TEXT(PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "not an hexadecimal digit"),
    PROP_TEXT(PROP_R_NOT_AN_IDENTIFIER, "not an identifier"),
    PROP_TEXT(PROP_R_NOT_AN_OCTAL_DIGIT, "not an octal digit"),
    PROP_TEXT(PROP_R_NOT_A_DECIMAL_DIGIT, "not a decimal digit"),
    PROP_TEXT(PROP_R_NO_MATCHING_STRING_DELIMITER, "no matching string delimiter"),
    PROP_TEXT(PROP_R_NO_VALUE, "no value"),
    PROP_TEXT(PROP_R_PARSE_FAILED, "parse failed"),
    PROP_TEXT(PROP_R_STRING_TOO_LONG, "string too long"),
    PROP_TEXT(PROP_R_TRAILING_CHARACTERS, "trailing characters"),
    {0, nullptr},
};
#undef PROP_TEXT

}  // namespace

extern "C" int varl_property_error_texts_load(void) { return varl_error_table_load(kPropReasons); }
