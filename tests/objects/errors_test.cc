/*
 * Checks that a failed object lookup records the right error code and that the two text loaders
 * fill in the messages for such codes. The registered texts are shared by the whole program, so a
 * test that removes or replaces one registers the usual texts again before it ends. A failed
 * ASSERT would skip that last step and leave the changed texts to later tests.
 */
#include <gtest/gtest.h>

#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

TEST(ObjErrors, ReasonTextsAndTheRecordedFailure) {
    // Leaves the queue empty, so that the oldest code taken below is the one this lookup records.
    ERR_empty_queue();
    EXPECT_EQ(OBJ_nid2sn(118), nullptr);  // an unassigned NID
    uint32_t code = ERR_take_oldest_code();
    EXPECT_EQ(code, 0x04000000u | OBJ_R_UNKNOWN_NID);
    EXPECT_EQ(varl_obj_error_texts_load(), 1);
    ASSERT_NE(ERR_reason_text(code), nullptr);
    EXPECT_STREQ(ERR_reason_text(code), "unknown nid");
    EXPECT_STREQ(ERR_reason_text(0x04000000u | OBJ_R_OID_EXISTS), "oid exists");
    EXPECT_STREQ(ERR_reason_text(0x04000000u | OBJ_R_UNKNOWN_OBJECT_NAME), "unknown object name");
    EXPECT_STREQ(ERR_library_text(code), "object identifier routines");
}

TEST(ObjErrors, TextsLoadWhileOidExistsHasNone) {
    constexpr uint32_t kLib = 0x04000000u;
    const ERR_TEXT_PAIR all[] = {{kLib | OBJ_R_UNKNOWN_NID, "unknown nid"},
                                 {kLib | OBJ_R_OID_EXISTS, "oid exists"},
                                 {kLib | OBJ_R_UNKNOWN_OBJECT_NAME, "unknown object name"},
                                 {0, nullptr}};
    const ERR_TEXT_PAIR other[] = {{kLib | OBJ_R_UNKNOWN_NID, "registered elsewhere"}, {0, nullptr}};
    ASSERT_EQ(ERR_register_texts(other), 1);
    // Starting at the second row removes two texts and leaves the one for the unknown NID. The
    // loader must therefore not take that remaining text as a sign that the table is loaded.
    ASSERT_EQ(ERR_unregister_texts(ERR_LIB_OBJ, all + 1), 1);
    ASSERT_EQ(ERR_reason_text(kLib | OBJ_R_OID_EXISTS), nullptr);
    EXPECT_EQ(varl_obj_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(kLib | OBJ_R_OID_EXISTS), "oid exists");
    EXPECT_STREQ(ERR_reason_text(kLib | OBJ_R_UNKNOWN_OBJECT_NAME), "unknown object name");
    ASSERT_EQ(ERR_register_texts(all), 1);
}

// The public loader registers the table only while its first row ("oid
// exists") has no text: a text registered elsewhere for that code stays.
TEST(ObjErrors, PublicLoaderLooksAtTheFirstRow) {
    constexpr uint32_t kFirst = 0x04000000u | OBJ_R_OID_EXISTS;
    const ERR_TEXT_PAIR first[] = {{kFirst, "oid exists"}, {0, nullptr}};
    const ERR_TEXT_PAIR other[] = {{kFirst, "registered elsewhere"}, {0, nullptr}};
    ASSERT_EQ(ERR_unregister_texts(ERR_LIB_OBJ, first), 1);
    ASSERT_EQ(ERR_reason_text(kFirst), nullptr);
    EXPECT_EQ(ERR_load_OBJ_texts(), 1);
    EXPECT_STREQ(ERR_reason_text(kFirst), "oid exists");
    // Replaces the text only after the first load, so the second load meets a code that already
    // has one and must leave it alone.
    ASSERT_EQ(ERR_register_texts(other), 1);
    EXPECT_EQ(ERR_load_OBJ_texts(), 1);
    EXPECT_STREQ(ERR_reason_text(kFirst), "registered elsewhere");
    ASSERT_EQ(ERR_register_texts(first), 1);
}

}  // namespace
