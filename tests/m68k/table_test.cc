// The shape of the 68k vector tables and of the jump tables made from them.
#include <map>
#include <set>

#include "m68k/m68k_support.h"
#include "src/frame/tamzel_base.h"
#include "support/opener.h"

using namespace m68k_test;

namespace {

size_t table_length(const void* const* t) {
    size_t n = 0;
    while (reinterpret_cast<uintptr_t>(t[n]) != amiga::kVector68kEnd) ++n;
    return n;
}

// The word a trap record at a 68k address holds, after checking its form.
ULONG trap_word(ULONG at) {
    EXPECT_EQ(emu::read32(at), 0x4EF80000u) << std::hex << at;
    EXPECT_EQ(emu::read16(at + 4), 4u);
    return emu::read32(at + 6);
}

// The native entry each slot's record names.
std::map<unsigned, tamzel::m68k::Native> records() {
    std::map<unsigned, tamzel::m68k::Native> m;
    for (auto* e = tamzel::tamzel_slot68k_records_begin(); e != tamzel::tamzel_slot68k_records_end(); ++e)
        m[static_cast<unsigned>(e->slot)] = e->fn;
    return m;
}

TEST(M68kTables, LengthsAndEmptyOverflowEntries) {
    EXPECT_EQ(table_length(tamzel::m68k_library_table), 5461u);
    EXPECT_EQ(table_length(tamzel::m68k_overflow_table), 954u);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(tamzel::m68k_overflow_table[k], nullptr);
    EXPECT_NE(tamzel::m68k_overflow_table[4], nullptr);
}

// Walks the opener's jump tables: entry k at LVO -6(k+1) jumps to a trap
// record whose native entry is the one of the slot the model puts there.
TEST(M68kTables, JumpTablesFollowTheSlotOrder) {
    const auto rec = records();
    const ULONG zero = emu::entry_word(&tamzel::m68k::zero_entry);
    amiga::Library* opener = tamzel_test::opener_base();
    const ULONG base = emu::address_of(opener);
    const ULONG over = emu::address_of(reinterpret_cast<tamzel::LibraryBase*>(opener)->overflow);
    EXPECT_EQ(opener->lib_NegSize, 32768);  // 5461 entries of 6 bytes, aligned

    unsigned retired = 0, entries = 0;
    std::set<ULONG> distinct;
    unsigned k = 4;  // the entry in the current table
    for (unsigned s = 4; s < slot::kCount; ++s) {
        if (s == 5468) {
            EXPECT_EQ(k, 5461u);
            k = 4;
        }
        if (left_out(s)) continue;
        ++entries;
        const ULONG at = (s < 5468 ? base : over) - 6 * (k++ + 1);
        ASSERT_EQ(emu::read16(at), 0x4EF9) << "slot " << s;
        const ULONG w = trap_word(emu::read32(at + 2));
        if (tamzel::slot::retired(s)) {
            ++retired;
            EXPECT_EQ(w, zero) << "slot " << s;
        } else if (auto it = rec.find(s); it != rec.end()) {
            EXPECT_EQ(w, emu::entry_word(it->second)) << "slot " << s;
            distinct.insert(w);
        } else if (s > 7) {
            EXPECT_EQ(w, zero) << "unassigned slot " << s;
        } else {
            EXPECT_NE(w, zero) << "slot " << s;
        }
    }
    EXPECT_EQ(k, 954u);
    EXPECT_EQ(entries, 5457u + 950u);
    EXPECT_EQ(retired, 617u + 0u);
    EXPECT_GT(distinct.size(), 2000u);  // the records' entries are their own

    // The library's own four: Open, Close, and two that return 0.
    EXPECT_NE(trap_word(emu::read32(base - 6 + 2)), zero);
    EXPECT_NE(trap_word(emu::read32(base - 12 + 2)), zero);
    EXPECT_EQ(trap_word(emu::read32(base - 18 + 2)), zero);
    EXPECT_EQ(trap_word(emu::read32(base - 24 + 2)), zero);
    // The overflow library has none: its first four entries are empty.
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(emu::read16(over - 6 * k), 0x4AFC) << k;
}

// Every implemented slot gets a register list from its function's type.
// Where long and size_t are 64-bit, more functions need more than the
// eight data registers (EVP_PBE_scrypt_default's slot too). The split
// scrypt entry and the full scrypt call take four 64-bit values, and the
// full HTTP transfer has fourteen pointers: they have no list on any host
// (68k callers use the split forms). The variable-argument forms have no
// 68k entry at all.
TEST(M68kTables, EveryRecordHasARegisterList) {
    const auto rec = records();
    const std::set<unsigned> too_wide_here = {slot::ASN1_STRING_TABLE_add, slot::EVP_Q_mac,
                                              slot::EVP_PBE_scrypt_default, slot::VARL_HTTP_get};
    const std::set<unsigned> too_wide = {slot::EVP_PBE_scrypt_ex_split, slot::EVP_PBE_scrypt_ex,
                                         slot::VARL_HTTP_do_transfer};
    for (uint16_t s : tamzel::slot::kImplemented) {
        if (tamzel::tamzel_68k_left_out(s)) {
            EXPECT_EQ(rec.count(s), 0u) << "slot " << s;
            continue;
        }
        if (too_wide.count(s) || (sizeof(long) > 4 && too_wide_here.count(s))) {
            EXPECT_EQ(rec.at(s), &tamzel::m68k::zero_entry) << "slot " << s;
            continue;
        }
        auto it = rec.find(s);
        ASSERT_NE(it, rec.end()) << "slot " << s;
        EXPECT_NE(it->second, &tamzel::m68k::zero_entry) << "slot " << s;
    }
}

}  // namespace
