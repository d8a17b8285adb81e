/*
 * Checks the vector table of the main interface and the records that say which slots are filled.
 * The FrameTest cases open the library and call slots by number, to see what retired and fixed
 * slots return and how the manager's first two slots count references. The other cases need no
 * open library: they compare the records with the fixed, retired and implemented slots.
 */
#include <iterator>
#include <set>

#include "frame/frame_support.h"
#include "src/frame/tamzel_glue.h"

using namespace frame_test;
using amiga::Interface;

namespace {

TEST_F(FrameTest, RetiredSlotsReturnZero) {
    amiga::Library* a = keep(open());
    ASSERT_TRUE(a);
    unsigned retired = 0;
    for (unsigned s = 0; s < TAMZEL_MAIN_SLOTS; ++s) {
        // Only retired slots may be called blindly; a live one would run a real function without
        // its arguments.
        if (!tamzel::tamzel_slot_retired(s)) continue;
        ++retired;
        EXPECT_EQ(call_slot<uint32_t>(main_of(a), s), 0u) << "slot " << s;
    }
    EXPECT_EQ(retired, 618u);
    // Each pair lies on both sides of a boundary, so a shift by one at 9 or at 5467 shows.
    EXPECT_TRUE(tamzel::tamzel_slot_retired(9) && tamzel::tamzel_slot_retired(5467));
    EXPECT_FALSE(tamzel::tamzel_slot_retired(8) || tamzel::tamzel_slot_retired(5468));
}

TEST_F(FrameTest, FixedSlots) {
    amiga::Library* a = keep(open());
    ASSERT_TRUE(a);
    Interface* m = main_of(a);
    amiga::ULONG refs = m->Data.RefCount;
    // On the main interface these two return 0 and leave RefCount alone, unlike the manager's
    // slots 0 and 1, which change the count and return it.
    EXPECT_EQ(call_slot<uint32_t>(m, TAMZEL_SLOT_OBTAIN), 0u);
    EXPECT_EQ(call_slot<uint32_t>(m, TAMZEL_SLOT_RELEASE), 0u);
    EXPECT_EQ(m->Data.RefCount, refs);
    EXPECT_EQ(call_slot<Interface*>(m, TAMZEL_SLOT_RESERVED), m);
    EXPECT_EQ(m->Data.NumVectors, static_cast<amiga::ULONG>(TAMZEL_MAIN_SLOTS));
}

TEST_F(FrameTest, ManagerObtainAndReleaseCount) {
    amiga::Library* a = keep(open());
    ASSERT_TRUE(a);
    Interface* mgr = manager_of(a);
    amiga::ULONG refs = mgr->Data.RefCount;
    EXPECT_EQ(call_slot<amiga::ULONG>(mgr, 0), refs + 1);
    EXPECT_EQ(call_slot<amiga::ULONG>(mgr, 1), refs);
}

TEST(Slots, RecordsNameDistinctSlotsThatAreNeitherFixedNorRetired) {
    std::set<uintptr_t> seen;
    for (auto* e = tamzel::tamzel_slot_records_begin(); e != tamzel::tamzel_slot_records_end(); ++e) {
        EXPECT_LT(e->slot, TAMZEL_MAIN_SLOTS);
        // insert() reports false in second when the slot was already there, which would mean two
        // records for one slot.
        EXPECT_TRUE(seen.insert(e->slot).second) << "slot " << e->slot << " given twice";
        EXPECT_FALSE(tamzel::tamzel_slot_retired(static_cast<unsigned>(e->slot))) << "slot " << e->slot;
        EXPECT_FALSE(tamzel::tamzel_slot_fixed(static_cast<unsigned>(e->slot))) << "slot " << e->slot;
    }
}

// Every implemented row of the slot table has its record and no record sits
// on a slot the table does not list.
TEST(Slots, RecordsFillExactlyTheImplementedRows) {
    std::set<uintptr_t> records;
    for (auto* e = tamzel::tamzel_slot_records_begin(); e != tamzel::tamzel_slot_records_end(); ++e)
        records.insert(e->slot);
    std::set<uintptr_t> rows(std::begin(tamzel::slot::kImplemented), std::end(tamzel::slot::kImplemented));
    // One loop for each direction, so a mismatch is reported with its slot number and the side it
    // is missing from.
    for (uintptr_t s : rows) EXPECT_TRUE(records.count(s)) << "slot " << s << " has a row but no record";
    for (uintptr_t s : records) EXPECT_TRUE(rows.count(s)) << "slot " << s << " has a record but no row";
}

}  // namespace
