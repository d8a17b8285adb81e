// Reason texts of the random library.
#include "internal/err.h"
#include "varnel/err.h"

namespace {

#define RAND_TEXT(r, t) {ERR_PACK_CODE(ERR_LIB_RAND, r), t}
const ERR_TEXT_PAIR kRandReasons[] = {
    RAND_TEXT(102, "additional input too long"),
    RAND_TEXT(103, "already instantiated"),
    RAND_TEXT(105, "argument out of range"),
    RAND_TEXT(121, "Cannot open file"),
    RAND_TEXT(129, "drbg already initialized"),
    RAND_TEXT(104, "drbg not initialised"),
    RAND_TEXT(106, "entropy input too long"),
    RAND_TEXT(124, "entropy out of range"),
    RAND_TEXT(127, "error entropy pool was ignored"),
    RAND_TEXT(107, "error initialising drbg"),
    RAND_TEXT(108, "error instantiating drbg"),
    RAND_TEXT(109, "error retrieving additional input"),
    RAND_TEXT(110, "error retrieving entropy"),
    RAND_TEXT(111, "error retrieving nonce"),
    RAND_TEXT(126, "failed to create lock"),
    RAND_TEXT(101, "Function not implemented"),
    RAND_TEXT(123, "Error writing file"),
    RAND_TEXT(112, "generate error"),
    RAND_TEXT(139, "insufficient drbg strength"),
    RAND_TEXT(113, "internal error"),
    RAND_TEXT(114, "in error state"),
    RAND_TEXT(122, "Not a regular file"),
    RAND_TEXT(115, "not instantiated"),
    RAND_TEXT(128, "no drbg implementation selected"),
    RAND_TEXT(130, "parent locking not enabled"),
    RAND_TEXT(131, "parent strength too weak"),
    RAND_TEXT(116, "personalisation string too long"),
    RAND_TEXT(133, "prediction resistance not supported"),
    RAND_TEXT(100, "PRNG not seeded"),
    RAND_TEXT(125, "random pool overflow"),
    RAND_TEXT(134, "random pool underflow"),
    RAND_TEXT(117, "request too large for drbg"),
    RAND_TEXT(118, "reseed error"),
    RAND_TEXT(119, "selftest failure"),
    RAND_TEXT(135, "too little nonce requested"),
    RAND_TEXT(136, "too much nonce requested"),
    RAND_TEXT(143, "unable to create drbg"),
    RAND_TEXT(144, "unable to fetch drbg"),
    RAND_TEXT(141, "unable to get parent reseed prop counter"),
    RAND_TEXT(138, "unable to get parent strength"),
    RAND_TEXT(140, "unable to lock parent"),
    RAND_TEXT(132, "unsupported drbg flags"),
    RAND_TEXT(120, "unsupported drbg type"),
    {0, nullptr},
};
#undef RAND_TEXT

}  // namespace

extern "C" {

// Registered once: the first row stands for the table.
int varl_rand_error_texts_load(void) {
    if (!ERR_reason_text(ERR_PACK_CODE(ERR_LIB_RAND, 102))) ERR_register_texts(kRandReasons);
    return 1;
}

}  // extern "C"
