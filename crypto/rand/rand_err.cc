// Reason texts of the random library.
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/rand.h"

namespace {

// Supplies the readable texts for the random library's reason codes and registers them with the
// error layer on demand. Each row pairs a packed library and reason code with its text, and the
// loader checks one known code to see whether the table is already in place.
#define RAND_TEXT(r, t) {ERR_PACK_CODE(ERR_LIB_RAND, r), t}
// The row with code 0 and a null text ends the table, so new rows belong before it. Each text
// should be paired with its own reason constant, as the lookup goes by the packed code and not by
// position.
const ERR_TEXT_PAIR kRandReasons[] = {
    RAND_TEXT(RAND_R_ADDITIONAL_INPUT_TOO_LONG, "additional input too long"),
    RAND_TEXT(RAND_R_ALREADY_INSTANTIATED, "already instantiated"),
    RAND_TEXT(RAND_R_ARGUMENT_OUT_OF_RANGE, "argument out of range"),
    RAND_TEXT(RAND_R_CANNOT_OPEN_FILE, "Cannot open file"),
    RAND_TEXT(RAND_R_DRBG_ALREADY_INITIALIZED, "drbg already initialized"),
    RAND_TEXT(RAND_R_DRBG_NOT_INITIALISED, "drbg not initialised"),
    RAND_TEXT(RAND_R_ENTROPY_INPUT_TOO_LONG, "entropy input too long"),
    RAND_TEXT(RAND_R_ENTROPY_OUT_OF_RANGE, "entropy out of range"),
    RAND_TEXT(RAND_R_ERROR_ENTROPY_POOL_WAS_IGNORED, "error entropy pool was ignored"),
    RAND_TEXT(RAND_R_ERROR_INITIALISING_DRBG, "error initialising drbg"),
    RAND_TEXT(RAND_R_ERROR_INSTANTIATING_DRBG, "error instantiating drbg"),
    RAND_TEXT(RAND_R_ERROR_RETRIEVING_ADDITIONAL_INPUT, "error retrieving additional input"),
    RAND_TEXT(RAND_R_ERROR_RETRIEVING_ENTROPY, "error retrieving entropy"),
    RAND_TEXT(RAND_R_ERROR_RETRIEVING_NONCE, "error retrieving nonce"),
    RAND_TEXT(RAND_R_FAILED_TO_CREATE_LOCK, "failed to create lock"),
    RAND_TEXT(RAND_R_FUNCTION_NOT_IMPLEMENTED, "Function not implemented"),
    RAND_TEXT(RAND_R_ERROR_WRITING_FILE, "Error writing file"),
    RAND_TEXT(RAND_R_GENERATE_ERROR, "generate error"),
    RAND_TEXT(RAND_R_INSUFFICIENT_DRBG_STRENGTH, "insufficient drbg strength"),
    RAND_TEXT(RAND_R_INTERNAL_ERROR, "internal error"),
    RAND_TEXT(RAND_R_IN_ERROR_STATE, "in error state"),
    RAND_TEXT(RAND_R_NOT_A_REGULAR_FILE, "Not a regular file"),
    RAND_TEXT(RAND_R_NOT_INSTANTIATED, "not instantiated"),
    RAND_TEXT(RAND_R_NO_DRBG_IMPLEMENTATION_SELECTED, "no drbg implementation selected"),
    RAND_TEXT(RAND_R_PARENT_LOCKING_NOT_ENABLED, "parent locking not enabled"),
    RAND_TEXT(RAND_R_PARENT_STRENGTH_TOO_WEAK, "parent strength too weak"),
    RAND_TEXT(RAND_R_PERSONALISATION_STRING_TOO_LONG, "personalisation string too long"),
    RAND_TEXT(RAND_R_PREDICTION_RESISTANCE_NOT_SUPPORTED, "prediction resistance not supported"),
    RAND_TEXT(RAND_R_PRNG_NOT_SEEDED, "PRNG not seeded"),
    RAND_TEXT(RAND_R_RANDOM_POOL_OVERFLOW, "random pool overflow"),
    RAND_TEXT(RAND_R_RANDOM_POOL_UNDERFLOW, "random pool underflow"),
    RAND_TEXT(RAND_R_REQUEST_TOO_LARGE_FOR_DRBG, "request too large for drbg"),
    RAND_TEXT(RAND_R_RESEED_ERROR, "reseed error"),
    RAND_TEXT(RAND_R_SELFTEST_FAILURE, "selftest failure"),
    RAND_TEXT(RAND_R_TOO_LITTLE_NONCE_REQUESTED, "too little nonce requested"),
    RAND_TEXT(RAND_R_TOO_MUCH_NONCE_REQUESTED, "too much nonce requested"),
    RAND_TEXT(RAND_R_UNABLE_TO_CREATE_DRBG, "unable to create drbg"),
    RAND_TEXT(RAND_R_UNABLE_TO_FETCH_DRBG, "unable to fetch drbg"),
    RAND_TEXT(RAND_R_UNABLE_TO_GET_PARENT_RESEED_PROP_COUNTER, "unable to get parent reseed prop counter"),
    RAND_TEXT(RAND_R_UNABLE_TO_GET_PARENT_STRENGTH, "unable to get parent strength"),
    RAND_TEXT(RAND_R_UNABLE_TO_LOCK_PARENT, "unable to lock parent"),
    RAND_TEXT(RAND_R_UNSUPPORTED_DRBG_FLAGS, "unsupported drbg flags"),
    RAND_TEXT(RAND_R_UNSUPPORTED_DRBG_TYPE, "unsupported drbg type"),
    {0, nullptr},
};
#undef RAND_TEXT

}  // namespace

extern "C" {

// Registered once: the first row stands for the table.
int varl_rand_error_texts_load(void) {
    // The code tested here must remain a row of the table. If that row were dropped, the lookup
    // would go on finding no text and every call would register the table again.
    if (!ERR_reason_text(ERR_PACK_CODE(ERR_LIB_RAND, RAND_R_ADDITIONAL_INPUT_TOO_LONG)))
        ERR_register_texts(kRandReasons);
    // The result is 1 both when the texts were just registered and when they were there already;
    // the outcome of the registration itself is not passed on.
    return 1;
}

// Shares the loader above, so calling both entry points, in either order, still goes through the
// same check.
int ERR_load_RAND_texts(void) { return varl_rand_error_texts_load(); }

}  // extern "C"
