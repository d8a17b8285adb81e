// Objects created from lines read from a BIO.
#include <gtest/gtest.h>

#include <cstring>

#include "varnel/bio.h"
#include "varnel/objects.h"

namespace {

// Runs the reader over text, without its terminating zero, and returns how many objects it
// created.
int create_from(const char* text) {
    BIO* b = BIO_new_mem_buf(text, static_cast<int>(std::strlen(text)));
    EXPECT_NE(b, nullptr);
    int n = OBJ_create_from_bio(b);
    BIO_release(b);
    return n;
}

// Added objects outlive a single test, so each one ends with a purge. Otherwise its OIDs and names
// would still be taken when the next test runs.
class ObjBio : public testing::Test {
protected:
    void TearDown() override { OBJ_added_purge(); }
};

TEST_F(ObjBio, LinesGiveObjects) {
    // The long name is the rest of the line, spaces included. A tab separates fields too, and an
    // OID alone is enough.
    EXPECT_EQ(create_from("1.3.6.1.4.1.99998.1 tz-a Tamzel object A\n"
                          "1.3.6.1.4.1.99998.2\ttz-b\n"
                          "1.3.6.1.4.1.99998.3\n"),
              3);
    int a = OBJ_short_name_to_nid("tz-a");
    ASSERT_NE(a, 0);
    EXPECT_STREQ(OBJ_nid2ln(a), "Tamzel object A");
    int b = OBJ_short_name_to_nid("tz-b");
    ASSERT_NE(b, 0);
    EXPECT_EQ(OBJ_nid2ln(b), nullptr);
    EXPECT_NE(OBJ_text_to_nid("1.3.6.1.4.1.99998.3"), 0);
}

TEST_F(ObjBio, ReadingStops) {
    // A blank or '#' at the start of a line, or a failing creation, ends the reading.
    EXPECT_EQ(create_from("1.3.6.1.4.1.99998.10 tz-c\n# comment\n1.3.6.1.4.1.99998.11 tz-d\n"), 1);
    EXPECT_EQ(create_from(" 1.3.6.1.4.1.99998.12 tz-e\n"), 0);
    // Relies on the first call having added tz-c. The reader stops at the failing line, so tz-f
    // isn't reached.
    EXPECT_EQ(create_from("1.3.6.1.4.1.99998.13 tz-c\n1.3.6.1.4.1.99998.14 tz-f\n"), 0);  // tz-c exists
    EXPECT_EQ(create_from("tz-g 1.2\n"), 0);  // no OID first
    EXPECT_EQ(OBJ_short_name_to_nid("tz-d"), 0);
}

TEST_F(ObjBio, LastLineWithoutLineEndLosesItsLastCharacter) {
    EXPECT_EQ(create_from("1.3.6.1.4.1.99998.20 tz-h long named"), 1);
    int nid = OBJ_short_name_to_nid("tz-h");
    ASSERT_NE(nid, 0);
    EXPECT_STREQ(OBJ_nid2ln(nid), "long name");
}

}  // namespace
