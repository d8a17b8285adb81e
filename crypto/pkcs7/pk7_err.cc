// Reason texts of the PKCS7 library.
#include "internal/err.h"
#include "varnel/pkcs7.h"

namespace {

// Pairs each PKCS#7 reason with its text and hands the pairs to the error library. The macro packs
// library number and reason into one code, so PKCS7_R_NO_SIGNERS becomes the key of "no signers"
// and can't be taken for an equal reason number of another library. The table sits in an unnamed
// namespace, so other files reach it through the load function at the end. Code that raises a
// reason with PKCS7_FAIL gives just the constant; the words come from here once the table is
// loaded.
#define PKCS7_ROW(r, text) {ERR_PACK_CODE(ERR_LIB_PKCS7, r), text}

// Reason 101 first: its text tells whether the table is registered.
const ERR_TEXT_PAIR kPkcs7Reasons[] = {
    PKCS7_ROW(PKCS7_R_DIGEST_FAILURE, "digest failure"),
    PKCS7_ROW(PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE, "operation not supported on this type"),
    PKCS7_ROW(PKCS7_R_SIGNATURE_FAILURE, "signature failure"),
    PKCS7_ROW(PKCS7_R_UNABLE_TO_FIND_CERTIFICATE, "unable to find certificate"),
    PKCS7_ROW(PKCS7_R_UNABLE_TO_FIND_MEM_BIO, "unable to find mem bio"),
    PKCS7_ROW(PKCS7_R_UNABLE_TO_FIND_MESSAGE_DIGEST, "unable to find message digest"),
    PKCS7_ROW(PKCS7_R_UNKNOWN_DIGEST_TYPE, "unknown digest type"),
    PKCS7_ROW(PKCS7_R_UNKNOWN_OPERATION, "unknown operation"),
    PKCS7_ROW(PKCS7_R_UNSUPPORTED_CIPHER_TYPE, "unsupported cipher type"),
    PKCS7_ROW(PKCS7_R_UNSUPPORTED_CONTENT_TYPE, "unsupported content type"),
    PKCS7_ROW(PKCS7_R_WRONG_CONTENT_TYPE, "wrong content type"),
    PKCS7_ROW(PKCS7_R_WRONG_PKCS7_TYPE, "wrong pkcs7 type"),
    PKCS7_ROW(PKCS7_R_NO_RECIPIENT_MATCHES_CERTIFICATE, "no recipient matches certificate"),
    PKCS7_ROW(PKCS7_R_CIPHER_NOT_INITIALIZED, "cipher not initialized"),
    PKCS7_ROW(PKCS7_R_CERTIFICATE_VERIFY_ERROR, "certificate verify error"),
    PKCS7_ROW(PKCS7_R_CONTENT_AND_DATA_PRESENT, "content and data present"),
    PKCS7_ROW(PKCS7_R_DECRYPT_ERROR, "decrypt error"),
    PKCS7_ROW(PKCS7_R_ERROR_ADDING_RECIPIENT, "error adding recipient"),
    PKCS7_ROW(PKCS7_R_ERROR_SETTING_CIPHER, "error setting cipher"),
    PKCS7_ROW(PKCS7_R_NO_CONTENT, "no content"),
    PKCS7_ROW(PKCS7_R_NO_SIGNATURES_ON_DATA, "no signatures on data"),
    PKCS7_ROW(PKCS7_R_PKCS7_ADD_SIGNATURE_ERROR, "pkcs7 add signature error"),
    PKCS7_ROW(PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE, "private key does not match certificate"),
    PKCS7_ROW(PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND, "signer certificate not found"),
    PKCS7_ROW(PKCS7_R_SMIME_TEXT_ERROR, "smime text error"),
    PKCS7_ROW(PKCS7_R_NO_SIGNERS, "no signers"),
    PKCS7_ROW(PKCS7_R_INVALID_NULL_POINTER, "invalid null pointer"),
    PKCS7_ROW(PKCS7_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER, "cipher has no object identifier"),
    PKCS7_ROW(PKCS7_R_PKCS7_DATASIGN, "pkcs7 datasign"),
    PKCS7_ROW(PKCS7_R_SIGNING_CTRL_FAILURE, "signing ctrl failure"),
    PKCS7_ROW(PKCS7_R_SIGNING_NOT_SUPPORTED_FOR_THIS_KEY_TYPE, "signing not supported for this key type"),
    PKCS7_ROW(PKCS7_R_ENCRYPTION_CTRL_FAILURE, "encryption ctrl failure"),
    PKCS7_ROW(PKCS7_R_ENCRYPTION_NOT_SUPPORTED_FOR_THIS_KEY_TYPE, "encryption not supported for this key type"),
    PKCS7_ROW(PKCS7_R_NO_DEFAULT_DIGEST, "no default digest"),
    PKCS7_ROW(PKCS7_R_CTRL_ERROR, "ctrl error"),
    PKCS7_ROW(PKCS7_R_PKCS7_ADD_SIGNER_ERROR, "pkcs7 add signer error"),
    PKCS7_ROW(PKCS7_R_NO_MATCHING_DIGEST_TYPE_FOUND, "no matching digest type found"),
    PKCS7_ROW(PKCS7_R_INVALID_SIGNED_DATA_TYPE, "invalid signed data type"),
    {0, nullptr},
};

}  // namespace

// Returns the loader's result unchanged. The call passes no row count, so the {0, nullptr} row has
// to stay last and new reasons go above it. Rows and texts have static storage duration, so
// pointers to them stay valid until the program ends. Generic reasons such as
// ERR_R_MALLOC_FAILURE, which PKCS7_FAIL raises too, have no row here; a new PKCS7_R_ constant
// needs one to get a text.
extern "C" int pkcs7_reason_texts_load(void) { return varl_error_table_load(kPkcs7Reasons); }
