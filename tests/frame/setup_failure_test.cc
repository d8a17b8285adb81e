// Every step of init and Open that can fail leaves nothing behind.
#include "frame/frame_support.h"

using namespace frame_test;

namespace {

struct FailCase {
    const char* name;
    const char* point;
    unsigned skip;  // successful calls before the failure
};

// Calls in order: CreateLibrary makes the resident base, then the opener
// base, then the overflow library; AllocVecTags makes the task table record,
// then its slots; AllocSysObject 10 is the pool and 8 the run-once lock.
const FailCase kCases[] = {
    {"dos_library", "OpenLibrary:dos.library", 0},
    {"dos_interface", "GetInterface:dos.library", 0},
    {"elf_library", "OpenLibrary:elf.library", 0},
    {"elf_interface", "GetInterface:elf.library", 0},
    {"seglist_handle", "GetSegListInfo", 0},
    {"reopen_elf", "OpenElfTags", 0},
    {"data_section", "GetSection:.data", 0},
    {"task_table_record", "AllocVecTags", 0},
    {"task_table_slots", "AllocVecTags", 1},
    {"resident_base", "CreateLibrary", 0},
    {"opener_base", "CreateLibrary", 1},
    {"overflow_library", "CreateLibrary", 2},
    {"data_copy", "CopyDataSegment", 0},
    {"memory_pool", "AllocSysObject:10", 0},
    {"run_once_lock", "AllocSysObject:8", 0},
    {"intuition_library", "OpenLibrary:intuition.library", 0},
    {"utility_library", "OpenLibrary:utility.library", 0},
    {"intuition_interface", "GetInterface:intuition.library", 0},
    {"utility_interface", "GetInterface:utility.library", 0},
};

class SetupFailureTest : public FrameTest, public testing::WithParamInterface<FailCase> {};

TEST_P(SetupFailureTest, OpenReturnsNullAndLeavesNothing) {
    amiga::standin::fail(GetParam().point, GetParam().skip);
    EXPECT_EQ(open(), nullptr);
    amiga::standin::clear_failures();
    // A failed Open leaves the resident open count as it was.
    amiga::Library* a = open();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(as_base(a)->parent->lib.lib_OpenCnt, 1);
    exec()->CloseLibrary(a);
    // TearDown unloads and compares everything held with the start.
}

INSTANTIATE_TEST_SUITE_P(Steps, SetupFailureTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, FailedOpenOfALoadedLibraryKeepsItsOpeners) {
    amiga::Library* a = keep(open());
    ASSERT_TRUE(a);
    amiga::standin::fail("AllocSysObject:10");
    EXPECT_EQ(open(), nullptr);
    amiga::standin::clear_failures();
    EXPECT_EQ(as_base(a)->parent->lib.lib_OpenCnt, 1);
    amiga::Library* b = keep(open());
    ASSERT_TRUE(b);
    // The failed Open had taken an id already; ids are never reused.
    EXPECT_GT(as_base(b)->opener_id, 1u);
}

}  // namespace
