// Reason texts of the PEM library.
#include "internal/err.h"
#include "varnel/pem.h"

namespace {

// Packs the library number with the reason, so that a row is keyed the same way as a packed PEM
// error code. The numbers are written out by hand and must agree with the PEM_R_ constants raised
// elsewhere; a mismatch would show the wrong text for an error.
#define PEM_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_PEM, r), text}

// Reason 100 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kPemReasons[] = {
    PEM_ROW(100, "bad base64 decode"),
    PEM_ROW(101, "bad decrypt"),
    PEM_ROW(102, "bad end line"),
    PEM_ROW(103, "bad iv chars"),
    PEM_ROW(104, "bad password read"),
    PEM_ROW(105, "not dek info"),
    PEM_ROW(106, "not encrypted"),
    PEM_ROW(107, "not proc type"),
    PEM_ROW(108, "no start line"),
    PEM_ROW(109, "problems getting password"),
    PEM_ROW(110, "unsupported public key type"),
    PEM_ROW(111, "read key"),
    PEM_ROW(112, "short header"),
    PEM_ROW(113, "unsupported cipher"),
    PEM_ROW(114, "unsupported encryption"),
    PEM_ROW(115, "error converting private key"),
    PEM_ROW(116, "bad magic number"),
    PEM_ROW(117, "bad version number"),
    PEM_ROW(118, "bio write failure"),
    PEM_ROW(119, "expecting private key blob"),
    PEM_ROW(120, "expecting public key blob"),
    PEM_ROW(121, "inconsistent header"),
    PEM_ROW(122, "keyblob header parse error"),
    PEM_ROW(123, "keyblob too short"),
    PEM_ROW(124, "pvk data too short"),
    PEM_ROW(125, "pvk too short"),
    PEM_ROW(126, "unsupported key components"),
    PEM_ROW(127, "cipher is null"),
    PEM_ROW(128, "header too long"),
    PEM_ROW(129, "missing dek iv"),
    PEM_ROW(130, "unexpected dek iv"),
    PEM_ROW(131, "expecting dss key blob"),
    PEM_ROW(132, "expecting rsa key blob"),
    {0, nullptr},
};

}  // namespace

// Hands over the static table, which lives as long as the program. The row with code 0 and a null
// text closes it, so new reasons belong above that row.
extern "C" int pem_reason_texts_load(void) { return varl_error_table_load(kPemReasons); }
