#include <gtest/gtest.h>

#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

TEST(ObjErrors, ReasonTextsAndTheRecordedFailure) {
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

}  // namespace
