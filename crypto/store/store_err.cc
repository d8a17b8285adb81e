// Reason texts of the store library.
#include "internal/err.h"
#include "internal/store.h"

namespace {

// The library number is packed together with the reason, so a row's key is a whole error code and
// does not clash with the same reason number in another library. The text must be a string that
// lasts, since the row holds only a pointer.
#define STORE_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_STORE, r), text}

// "ambiguous content type" first: its text tells whether the table is
// registered.
const ERR_TEXT_PAIR kStoreReasons[] = {
    STORE_ROW(STORE_R_AMBIGUOUS_CONTENT_TYPE, "ambiguous content type"),
    STORE_ROW(STORE_R_NOT_A_CERTIFICATE, "not a certificate"),
    STORE_ROW(STORE_R_NOT_A_CRL, "not a crl"),
    STORE_ROW(STORE_R_NOT_A_PRIVATE_KEY, "not a private key"),
    STORE_ROW(STORE_R_NOT_A_NAME, "not a name"),
    STORE_ROW(STORE_R_NOT_PARAMETERS, "not parameters"),
    STORE_ROW(STORE_R_UNREGISTERED_SCHEME, "unregistered scheme"),
    STORE_ROW(STORE_R_INVALID_SCHEME, "invalid scheme"),
    STORE_ROW(STORE_R_PATH_MUST_BE_ABSOLUTE, "path must be absolute"),
    STORE_ROW(STORE_R_UI_PROCESS_INTERRUPTED_OR_CANCELLED, "ui process interrupted or cancelled"),
    STORE_ROW(STORE_R_UNSUPPORTED_CONTENT_TYPE, "unsupported content type"),
    STORE_ROW(STORE_R_URI_AUTHORITY_UNSUPPORTED, "uri authority unsupported"),
    STORE_ROW(STORE_R_IS_NOT_A, "is not a"),
    STORE_ROW(STORE_R_ERROR_VERIFYING_PKCS12_MAC, "error verifying pkcs12 mac"),
    STORE_ROW(STORE_R_PASSPHRASE_CALLBACK_ERROR, "passphrase callback error"),
    STORE_ROW(STORE_R_BAD_PASSWORD_READ, "bad password read"),
    STORE_ROW(STORE_R_LOADER_INCOMPLETE, "loader incomplete"),
    STORE_ROW(STORE_R_LOADING_STARTED, "loading started"),
    STORE_ROW(STORE_R_UNSUPPORTED_OPERATION, "unsupported operation"),
    STORE_ROW(STORE_R_SEARCH_ONLY_SUPPORTED_FOR_DIRECTORIES, "search only supported for directories"),
    STORE_ROW(STORE_R_UNSUPPORTED_SEARCH_TYPE, "unsupported search type"),
    STORE_ROW(STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST, "fingerprint size does not match digest"),
    STORE_ROW(STORE_R_NOT_A_PUBLIC_KEY, "not a public key"),
    STORE_ROW(STORE_R_NO_LOADERS_FOUND, "no loaders found"),
    {0, nullptr},
};

}  // namespace

// The table is passed without a length, so its end can only be told from the closing row of zero
// and null. New rows go before that one and after the first, which has to keep its place. The
// loader's result is passed on unchanged, so the caller sees whether the loading worked.
extern "C" int store_reason_texts_load(void) { return varl_error_table_load(kStoreReasons); }
