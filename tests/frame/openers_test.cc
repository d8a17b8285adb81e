#include <atomic>
#include <thread>

#include "frame/frame_support.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/x86cap.h"
#include "varnel/crypto.h"

using namespace frame_test;
using amiga::Library;

namespace {

// A global of the test program: it lives in the data image like the
// library's own, so every opener has its own copy.
TAMZEL_CELL(uint32_t, counter, 7);

// Which copy *counter means depends on the data installed in the calling task, so the same
// function counts separately for each opener. Called directly, it would change the image.
uint32_t bump(uint32_t by) { return *counter += by; }
uint32_t read_counter() { return *counter; }

// Calls through the same entry a slot of "main" uses.
uint32_t bump_through(amiga::Interface* main, uint32_t by) { return tamzel::Entry<&bump>::call(main, by); }
uint32_t read_through(amiga::Interface* main) { return tamzel::Entry<&read_counter>::call(main); }

TEST_F(FrameTest, TwoOpenersHaveIdsOneAndTwoAndTheirOwnGlobals) {
    Library* a = keep(open());
    Library* b = keep(open());
    ASSERT_TRUE(a && b);
    EXPECT_NE(a, b);
    EXPECT_EQ(as_base(a)->opener_id, 1u);
    EXPECT_EQ(as_base(b)->opener_id, 2u);
    EXPECT_NE(as_base(a)->data_copy, as_base(b)->data_copy);
    EXPECT_EQ(as_base(a)->parent, as_base(b)->parent);

    // Both copies start from the image's 7: a goes to 12 while b still reads 7, then b goes to 8
    // while a keeps 12.
    EXPECT_EQ(bump_through(main_of(a), 5), 12u);
    EXPECT_EQ(read_through(main_of(b)), 7u);
    EXPECT_EQ(bump_through(main_of(b), 1), 8u);
    EXPECT_EQ(read_through(main_of(a)), 12u);
    // Outside any entry the image itself is seen, unchanged.
    EXPECT_EQ(read_counter(), 7u);
}

TEST_F(FrameTest, OpenerIdsAreNeverReusedWithinALoad) {
    Library* a = open();
    ASSERT_TRUE(a);
    // The open count falls to 0 here, but nobody asked for an expunge, so the resident base stays
    // loaded and its id counter goes on to 2.
    exec()->CloseLibrary(a);
    Library* b = keep(open());
    ASSERT_TRUE(b);
    EXPECT_EQ(as_base(b)->opener_id, 2u);
}

TEST_F(FrameTest, IdentificationOfBases) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    EXPECT_STREQ(a->lib_Node.ln_Name, "tamzel_v306.library");
    EXPECT_STREQ(a->lib_IdString, "tamzel_v306.library 5.4 (11.10.2022) os4 version\r\n");
    EXPECT_EQ(a->lib_Version, 5);
    EXPECT_EQ(a->lib_Revision, 4);
    EXPECT_EQ(a->lib_OpenCnt, 1);
    tamzel::LibraryBase* res = as_base(a)->parent;
    // The resident base is its own parent, so following parent from either kind of base ends at
    // the resident one.
    EXPECT_EQ(res->parent, res);
    EXPECT_EQ(res->lib.lib_OpenCnt, 1);
}

TEST_F(FrameTest, ExpungeWhileOpenIsDelayedToTheLastClose) {
    Library* a = open();
    ASSERT_TRUE(a);
    tamzel::LibraryBase* res = as_base(a)->parent;
    // With one opener left, expunge returns null and only leaves its mark in the flags. The last
    // close then carries it out, so res must not be read after that close.
    EXPECT_EQ(manager_expunge(&res->lib), nullptr);
    EXPECT_TRUE(res->lib.lib_Flags & amiga::LIBF_DELEXP);
    EXPECT_NE(exec()->CloseLibrary(a), nullptr);  // the segment list: the library is gone
    EXPECT_EQ(amiga::standin::open_libraries(TAMZEL_LIBRARY_NAME), 0);
    // A new load counts openers from 1 again.
    Library* b = keep(open());
    ASSERT_TRUE(b);
    EXPECT_EQ(as_base(b)->opener_id, 1u);
}

TEST_F(FrameTest, OpenBetweenExpungeAndCloseKeepsTheLibrary) {
    Library* a = open();
    ASSERT_TRUE(a);
    tamzel::LibraryBase* res = as_base(a)->parent;
    EXPECT_EQ(manager_expunge(&res->lib), nullptr);
    // A new open cancels the pending expunge. Both closes therefore return null, and res may still
    // be read at open count 0.
    Library* b = open();
    ASSERT_TRUE(b);
    EXPECT_FALSE(res->lib.lib_Flags & amiga::LIBF_DELEXP);
    EXPECT_EQ(exec()->CloseLibrary(a), nullptr);
    EXPECT_EQ(exec()->CloseLibrary(b), nullptr);
    EXPECT_EQ(res->lib.lib_OpenCnt, 0);
    Library* c = keep(open());
    ASSERT_TRUE(c);
    // Ids 1 and 2 went to a and b; a fresh load would have given 1.
    EXPECT_EQ(as_base(c)->opener_id, 3u);  // same load
}

TEST_F(FrameTest, ExpungeThroughAnOpenerOnlySetsTheFlag) {
    Library* a = open();
    ASSERT_TRUE(a);
    tamzel::LibraryBase* res = as_base(a)->parent;
    // The request made on the opener's base is recorded on the resident one, and a's own open
    // count is untouched. As a is the only opener, its close then removes the library.
    EXPECT_EQ(manager_expunge(a), nullptr);
    EXPECT_TRUE(res->lib.lib_Flags & amiga::LIBF_DELEXP);
    EXPECT_EQ(a->lib_OpenCnt, 1);
    EXPECT_NE(exec()->CloseLibrary(a), nullptr);
}

TEST_F(FrameTest, ExpungeWithNoOpenerRemovesAtOnce) {
    Library* a = open();
    ASSERT_TRUE(a);
    tamzel::LibraryBase* res = as_base(a)->parent;
    exec()->CloseLibrary(a);
    EXPECT_NE(exec()->RemLibrary(&res->lib), nullptr);
    EXPECT_EQ(amiga::standin::open_libraries(TAMZEL_LIBRARY_NAME), 0);
}

// Open and Close from many tasks at once: the resident open count changes
// only under its semaphore, so it ends where it started.
TEST_F(FrameTest, ConcurrentOpenAndCloseKeepTheOpenCount) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    // Stays valid throughout because a is held open; without it, the count could reach 0 between
    // two of the threads' opens.
    tamzel::LibraryBase* res = as_base(a)->parent;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 50; ++i) {
                Library* l = open();
                if (!l) {
                    failures++;
                    continue;
                }
                exec()->CloseLibrary(l);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(res->lib.lib_OpenCnt, 1);
    // One open for a and 4 * 50 = 200 from the threads. Unlike the open count, this number does
    // not go down on close.
    EXPECT_EQ(res->opener_counter, 201u);
}

// Two tasks calling through two openers at the same time see only their
// own opener's globals.
TEST_F(FrameTest, ConcurrentCallsThroughTwoOpenersStayApart) {
    Library* a = keep(open());
    Library* b = keep(open());
    ASSERT_TRUE(a && b);
    std::atomic<bool> mixed{false};
    // Each thread knows what its next result must be, here 7 + step after the first call. A single
    // step that lands in the other opener's copy makes a later result differ.
    auto run = [&](amiga::Interface* m, uint32_t step) {
        uint32_t expect = 7;
        for (int i = 0; i < 20000; ++i) {
            expect += step;
            if (bump_through(m, step) != expect) mixed = true;
        }
    };
    std::thread ta(run, main_of(a), 1u), tb(run, main_of(b), 3u);
    ta.join();
    tb.join();
    EXPECT_FALSE(mixed);
    EXPECT_EQ(read_through(main_of(a)), 7u + 20000u);
    EXPECT_EQ(read_through(main_of(b)), 7u + 60000u);
}

// The two sources are set to different values, -60 and 120, so the offset found tells which one
// was used, and 0 means neither.
struct OffsetCase {
    const char* name;
    const char* fail_point;  // nullptr: nothing fails
    amiga::LONG expected;
};

class TimeZoneTest : public FrameTest, public testing::WithParamInterface<OffsetCase> {};

TEST_P(TimeZoneTest, OffsetComesFromTimezoneThenLocale) {
    // The open reads these settings, so they and the failure come before it.
    amiga::standin::set_timezone_offset(-60);
    amiga::standin::set_locale_offset(120);
    if (GetParam().fail_point) amiga::standin::fail(GetParam().fail_point);
    Library* a = keep(open());
    ASSERT_TRUE(a);
    int32_t offset;
    {
        // tamzel::opener is per-opener data too, so it can only be followed while this opener's
        // data is installed. The value is copied out before the scope ends.
        tamzel::DataScope scope(main_of(a)->Data.EnvironmentVector);
        offset = tamzel::opener->tz_offset;
    }
    EXPECT_EQ(offset, GetParam().expected);
    amiga::standin::clear_failures();
    amiga::standin::set_timezone_offset(0);
    amiga::standin::set_locale_offset(0);
}

// A missing time zone library or interface leads to the locale's 120, while a failed OpenLocale
// leaves -60 in use. Without locale.library the result is 0, although the time zone source still
// holds -60.
INSTANTIATE_TEST_SUITE_P(Sources, TimeZoneTest,
                         testing::Values(OffsetCase{"timezone", nullptr, -60},
                                         OffsetCase{"no_timezone", "OpenLibrary:timezone.library", 120},
                                         OffsetCase{"no_timezone_iface", "GetInterface:timezone.library", 120},
                                         OffsetCase{"no_locale_object", "OpenLocale", -60},
                                         OffsetCase{"no_locale", "OpenLibrary:locale.library", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameTest, NoLocaleObjectAndNoTimezoneGivesZero) {
    amiga::standin::set_locale_offset(120);
    amiga::standin::fail("OpenLibrary:timezone.library");
    amiga::standin::fail("OpenLocale");
    Library* a = keep(open());
    ASSERT_TRUE(a);
    tamzel::DataScope scope(main_of(a)->Data.EnvironmentVector);
    // Neither source gives a value here, so the 120 set above must not show up.
    EXPECT_EQ(tamzel::opener->tz_offset, 0);
    amiga::standin::set_locale_offset(0);
}

}  // namespace

namespace {

// Run through an entry, so that the initialisation and the read both see the data of the opener
// under test.
uint32_t capability_word() {
    VARNEL_init_crypto(0, nullptr);
    return varl_ppccap();
}

// The base initialisation sets the capability word from what exec reports.
TEST_F(FrameTest, CapabilityWordFollowsTheProcessor) {
    struct Cpu {
        amiga::ULONG family, vector_unit;
        uint32_t word;
    };
    // In these rows 0x2 goes with a vector unit of 1 and 0x1 with families 5 and 7. So {6, 1}
    // expects 0x8 | 0x2 = 0xA, and family 8 expects no bit at all.
    const Cpu cpus[] = {{7, 1, 0x8 | 0x1 | 0x2}, {5, 0, 0x8 | 0x1}, {8, 0, 0}, {6, 1, 0x8 | 0x2}, {0, 0, 0x8}};
    for (const Cpu& c : cpus) {
        // Takes effect for the open that follows, which is why every row needs an opener of its
        // own.
        amiga::standin::set_cpu(c.family, c.vector_unit);
        amiga::Library* a = open();
        ASSERT_TRUE(a);
        const uint32_t word = tamzel::Entry<&capability_word>::call(main_of(a));
        // The x86 bits depend on the machine running the test, so they are masked out here and
        // compared with a direct probe below.
        EXPECT_EQ(word & ~VARNEL_X86_ALL, c.word) << c.family << "/" << c.vector_unit;
        EXPECT_EQ(word & VARNEL_X86_ALL, varl_x86cap_probe());
        exec()->CloseLibrary(a);
    }
    amiga::standin::set_cpu(0, 0);
}

}  // namespace
