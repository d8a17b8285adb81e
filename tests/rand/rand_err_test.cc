// The reason texts of the random library: the public loader registers its
// table only while the first row (reason 102) has no text.
#include <gtest/gtest.h>

#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/rand.h"

namespace {

TEST(RandErrors, PublicLoaderLooksAtTheFirstRow) {
    const uint32_t first = ERR_PACK_CODE(ERR_LIB_RAND, RAND_R_ADDITIONAL_INPUT_TOO_LONG);
    const uint32_t later = ERR_PACK_CODE(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG);
    // The table keeps pointers to the rows it is given: these outlive the test.
    static const ERR_TEXT_PAIR rows[] = {{first, "additional input too long"}, {later, "unable to fetch drbg"},
                                         {0, nullptr}};
    static const ERR_TEXT_PAIR other[] = {{first, "registered elsewhere"}, {0, nullptr}};
    ASSERT_EQ(ERR_unregister_texts(ERR_LIB_RAND, rows), 1);
    ASSERT_EQ(ERR_reason_text(later), nullptr);
    EXPECT_EQ(ERR_load_RAND_texts(), 1);
    EXPECT_STREQ(ERR_reason_text(first), "additional input too long");
    EXPECT_STREQ(ERR_reason_text(later), "unable to fetch drbg");

    ASSERT_EQ(ERR_unregister_texts(ERR_LIB_RAND, rows + 1), 1);
    ASSERT_EQ(ERR_register_texts(other), 1);
    EXPECT_EQ(ERR_load_RAND_texts(), 1);
    EXPECT_STREQ(ERR_reason_text(first), "registered elsewhere");
    EXPECT_EQ(ERR_reason_text(later), nullptr);
    ASSERT_EQ(ERR_register_texts(rows), 1);
}

}  // namespace
