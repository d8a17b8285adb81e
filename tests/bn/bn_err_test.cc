// The reason texts of the big-number library: every reason has its text
// once the table is loaded, and errors raised by the arithmetic read back
// with theirs.
#include <gtest/gtest.h>

#include "bn_test_util.h"
#include "internal/err.h"

using namespace bn_test;

namespace {

// Joins a bare reason number with the id of the big-number library, because the text lookup takes
// a whole packed code and reasons are numbered within their library.
uint32_t bn_code(int reason) { return ERR_PACK_CODE(ERR_LIB_BN, reason); }

TEST(BnErrorTexts, EveryReasonHasItsText) {
    EXPECT_EQ(varl_bn_error_texts_load(), 1);
    EXPECT_EQ(varl_bn_error_texts_load(), 1);  // a second load changes nothing
    // Rows go in ascending order of their numeric value, not by name, since the loop below
    // compares each one with a running counter.
    struct {
        int reason;
        const char* text;
    } const rows[] = {
        {BN_R_ARG2_LT_ARG3, "arg2 lt arg3"},
        {BN_R_BAD_RECIPROCAL, "bad reciprocal"},
        {BN_R_CALLED_WITH_EVEN_MODULUS, "called with even modulus"},
        {BN_R_DIV_BY_ZERO, "div by zero"},
        {BN_R_ENCODING_ERROR, "encoding error"},
        {BN_R_EXPAND_ON_STATIC_BIGNUM_DATA, "expand on static bignum data"},
        {BN_R_INVALID_LENGTH, "invalid length"},
        {BN_R_NOT_INITIALIZED, "not initialized"},
        {BN_R_NO_INVERSE, "no inverse"},
        {BN_R_TOO_MANY_TEMPORARY_VARIABLES, "too many temporary variables"},
        {BN_R_INPUT_NOT_REDUCED, "input not reduced"},
        {BN_R_NOT_A_SQUARE, "not a square"},
        {BN_R_P_IS_NOT_PRIME, "p is not prime"},
        {BN_R_TOO_MANY_ITERATIONS, "too many iterations"},
        {BN_R_BIGNUM_TOO_LONG, "bignum too long"},
        {BN_R_INVALID_RANGE, "invalid range"},
        {BN_R_NO_SOLUTION, "no solution"},
        {BN_R_PRIVATE_KEY_TOO_LARGE, "private key too large"},
        {BN_R_BITS_TOO_SMALL, "bits too small"},
        {BN_R_INVALID_SHIFT, "invalid shift"},
        {BN_R_NO_SUITABLE_DIGEST, "no suitable digest"},
        {BN_R_NO_PRIME_CANDIDATE, "no prime candidate"},
    };
    // The counter starts at the lowest reason, so the 22 rows end at 121. A reason left out of the
    // table shows up as a mismatch on the row after it.
    int expected_reason = 100;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.reason);
        EXPECT_EQ(row.reason, expected_reason++);  // the reasons run 100 to 121 without a gap
        EXPECT_STREQ(ERR_reason_text(bn_code(row.reason)), row.text);
    }
    // 122 is the first number past the table and must have no text. Adding a reason there means
    // adding its row and moving this check up by one.
    EXPECT_EQ(ERR_reason_text(bn_code(122)), nullptr);
}

// Failures of the arithmetic record codes that read back with their texts.
TEST(BnErrorTexts, RaisedErrorsReadBackWithTheirTexts) {
    // Loaded here as well, so this test does not depend on the other one having run first.
    varl_bn_error_texts_load();
    Ctx ctx(BN_CTX_create());
    // zero is never assigned: a new number already has the value 0.
    Bn a = make(), zero = make(), r = make(), two = make(), four = make();
    ASSERT_TRUE(BN_assign_word(a.get(), 7) && BN_assign_word(two.get(), 2) && BN_assign_word(four.get(), 4));
    struct {
        const char* what;
        // The lambdas capture nothing, so they convert to plain function pointers. All share one
        // signature, with unused operands unnamed, and return true when the arithmetic failed as
        // expected.
        bool (*fail)(BIGNUM* r, const BIGNUM* a, const BIGNUM* zero, const BIGNUM* two, const BIGNUM* four,
                     BN_CTX* ctx);
        const char* text;
    } const rows[] = {
        {"division by zero",
         [](BIGNUM* r, const BIGNUM* a, const BIGNUM* zero, const BIGNUM*, const BIGNUM*, BN_CTX* ctx) {
             return BN_div(r, nullptr, a, zero, ctx) == 0;
         },
         "div by zero"},
        {"inverse of 2 mod 4",
         [](BIGNUM* r, const BIGNUM*, const BIGNUM*, const BIGNUM* two, const BIGNUM* four, BN_CTX* ctx) {
             // 2 and 4 share the factor 2: multiples of 2 are 0 or 2 modulo 4, never 1.
             return BN_mod_inverse(r, two, four, ctx) == nullptr;
         },
         "no inverse"},
        {"one-bit prime",
         [](BIGNUM* r, const BIGNUM*, const BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX* ctx) {
             // One bit can hold at most 1, and the smallest prime is 2, so the request cannot be
             // met.
             return BN_generate_prime_ex2(r, 1, 0, nullptr, nullptr, nullptr, ctx) == 0;
         },
         "bits too small"},
        {"Montgomery exponentiation with an even modulus",
         [](BIGNUM* r, const BIGNUM* a, const BIGNUM*, const BIGNUM* two, const BIGNUM* four, BN_CTX* ctx) {
             // Montgomery reduction needs a modulus that is invertible modulo a power of two,
             // which 4 is not.
             return BN_mod_exp_mont(r, a, two, four, ctx, nullptr) == 0;
         },
         "called with even modulus"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // Empties the queue so that the oldest code read below comes from this row.
        ERR_empty_queue();
        ASSERT_TRUE(row.fail(r.get(), a.get(), zero.get(), two.get(), four.get(), ctx.get()));
        // Takes the oldest code because that is the first one recorded by the failing call, even
        // if further codes follow it.
        uint32_t code = ERR_peek_oldest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_BN);
        EXPECT_STREQ(ERR_reason_text(code), row.text);
    }
    // Leaves no code behind for tests that run later in the same process.
    ERR_empty_queue();
}

}  // namespace
