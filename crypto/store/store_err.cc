// Reason texts of the store library.
#include "internal/err.h"

namespace {

#define STORE_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_STORE, r), text}

// "ambiguous content type" first: its text tells whether the table is
// registered.
const ERR_TEXT_PAIR kStoreReasons[] = {
    STORE_ROW(107, "ambiguous content type"),
    STORE_ROW(100, "not a certificate"),
    STORE_ROW(101, "not a crl"),
    STORE_ROW(102, "not a private key"),
    STORE_ROW(103, "not a name"),
    STORE_ROW(104, "not parameters"),
    STORE_ROW(105, "unregistered scheme"),
    STORE_ROW(106, "invalid scheme"),
    STORE_ROW(108, "path must be absolute"),
    STORE_ROW(109, "ui process interrupted or cancelled"),
    STORE_ROW(110, "unsupported content type"),
    STORE_ROW(111, "uri authority unsupported"),
    STORE_ROW(112, "is not a"),
    STORE_ROW(113, "error verifying pkcs12 mac"),
    STORE_ROW(114, "passphrase callback error"),
    STORE_ROW(115, "bad password read"),
    STORE_ROW(116, "loader incomplete"),
    STORE_ROW(117, "loading started"),
    STORE_ROW(118, "unsupported operation"),
    STORE_ROW(119, "search only supported for directories"),
    STORE_ROW(120, "unsupported search type"),
    STORE_ROW(121, "fingerprint size does not match digest"),
    STORE_ROW(122, "not a public key"),
    STORE_ROW(123, "no loaders found"),
    {0, nullptr},
};

}  // namespace

extern "C" int varl_store_error_texts_load(void) { return varl_error_table_load(kStoreReasons); }
