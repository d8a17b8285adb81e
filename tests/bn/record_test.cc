// The record: growth rules, flags, copies, comparison, bits and bit lengths.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "amiga/standin.h"
#include "bn_test_util.h"
#include "support/exact_pool.h"

using namespace bn_test;

namespace {

// A new record owns no limb array until a value needs one. Duplication carries the secure flag
// over to the copy, unlike BN_assign, which leaves the target's flags alone.
TEST(BnRecord, NewRecordsCarryTheirFlags) {
    Bn a = make(), s(BN_new_in_secure_heap());
    EXPECT_EQ(a->flags, BN_FLAG_HEAP_RECORD);
    EXPECT_EQ(s->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE);
    EXPECT_EQ(a->limbs, nullptr);
    // The OR of the three fields is zero only when each one of them is zero.
    EXPECT_EQ(a->used | a->allocated | a->negative, 0);
    Bn d(BN_duplicate(s.get()));
    EXPECT_EQ(d->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE);
    EXPECT_EQ(BN_duplicate(nullptr), nullptr);
}

TEST(BnRecord, GrowthKeepsValueAndRefusesStaticAndHugeArrays) {
    Bn a = from_hex("0102030405060708090A");
    // The ten bytes fill three 32-bit limbs, so growing to 40 leaves limbs 3 to 39, which must
    // read as zero rather than as whatever the new memory held.
    ASSERT_NE(bn_ensure_words(a.get(), 40), nullptr);
    EXPECT_EQ(a->allocated, 40);
    EXPECT_EQ(text(a.get()), "0102030405060708090A");
    for (int i = a->used; i < 40; ++i) EXPECT_EQ(a->limbs[i], 0u) << i;
    BN_ULONG* before = a->limbs;
    ASSERT_NE(bn_ensure_words(a.get(), 10), nullptr);  // arrays never shrink
    EXPECT_EQ(a->limbs, before);

    // One limb over the limit must fail without touching the record, so the capacity is still 40
    // afterwards.
    EXPECT_EQ(bn_ensure_words(a.get(), BN_MAX_LIMBS + 1), nullptr);
    EXPECT_EQ(a->allocated, 40);

    BIGNUM alias;
    bn_record_init(&alias);
    BN_alias_with_flags(&alias, a.get(), BN_FLAG_CONSTANT_TIME);
    EXPECT_EQ(alias.flags, BN_FLAG_STATIC_LIMBS | BN_FLAG_CONSTANT_TIME);
    // 41 is one more than the shared array holds, so the request can't be met from existing room.
    // Replacing an array the alias doesn't own is refused, and its pointer stays the same.
    EXPECT_EQ(bn_ensure_words(&alias, 41), nullptr);
    EXPECT_EQ(alias.limbs, a->limbs);
    BN_destroy(&alias);  // never releases the shared array
    EXPECT_EQ(text(a.get()), "0102030405060708090A");
}

TEST(BnRecord, ConstantOne) {
    const BIGNUM* one = BN_const_one();
    EXPECT_TRUE(BN_equals_one(one));
    EXPECT_EQ(one->flags, BN_FLAG_STATIC_LIMBS);
    EXPECT_EQ(BN_const_one(), one);
}

TEST(BnRecord, AllocationFailureLeavesTheNumberUnchanged) {
    tamzel_test::ExactPool exact;
    Bn a = from_hex("1234");
    // The failure is armed only once a holds its value and is cleared before the value is read
    // back, so the growth call alone runs under it.
    amiga::standin::fail("AllocPooled", 0, 1);
    EXPECT_EQ(bn_ensure_words(a.get(), 100), nullptr);
    amiga::standin::clear_failures();
    EXPECT_EQ(text(a.get()), "1234");
    amiga::standin::fail("AllocPooled", 0, 1);
    EXPECT_EQ(BN_new(), nullptr);
    amiga::standin::clear_failures();
}

TEST(BnRecord, AssignCopiesValueAndSignNotFlags) {
    // The target starts in the secure heap so that a copy which also took the source's flags would
    // show: b must end with both of its own flags.
    Bn a = from_hex("-ABCDEF0123456789"), b(BN_new_in_secure_heap());
    ASSERT_EQ(BN_assign(b.get(), a.get()), b.get());
    EXPECT_EQ(text(b.get()), "-ABCDEF0123456789");
    EXPECT_EQ(b->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE);
    EXPECT_EQ(BN_assign(a.get(), a.get()), a.get());
    // A secret is copied over its whole allocation.
    ASSERT_NE(bn_ensure_words(a.get(), 9), nullptr);
    a->limbs[8] = 0x55;  // beyond used: not part of the value
    BN_add_flags(a.get(), BN_FLAG_CONSTANT_TIME);
    Bn c = make();
    ASSERT_NE(BN_assign(c.get(), a.get()), nullptr);
    // The value takes only two limbs, yet the copy needs room for nine, because a constant-time
    // source is copied by its allocated count and not by its used count. The flag that causes this
    // isn't copied itself.
    EXPECT_GE(c->allocated, 9);
    EXPECT_EQ(c->limbs[8], 0x55u);
    EXPECT_EQ(text(c.get()), "-ABCDEF0123456789");
    EXPECT_EQ(BN_flag_bits(c.get(), BN_FLAG_CONSTANT_TIME), 0);
}

TEST(BnRecord, ExchangeMovesDataFlagsButKeepsHeapBit) {
    Bn heap = from_hex("-05");
    BN_add_flags(heap.get(), BN_FLAG_CONSTANT_TIME);
    BIGNUM embedded;
    bn_record_init(&embedded);
    BN_add_flags(&embedded, BN_FLAG_SECURE);
    ASSERT_EQ(BN_assign_word(&embedded, 7), 1);
    // The heap bit tells how the record itself is stored, so it stays put while the other flags
    // travel with the limbs. If it moved, the stack record would later be released as a heap
    // block.
    BN_exchange(heap.get(), &embedded);
    EXPECT_EQ(heap->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE);
    EXPECT_EQ(embedded.flags, BN_FLAG_CONSTANT_TIME);
    EXPECT_EQ(text(heap.get()), "07");
    EXPECT_EQ(text(&embedded), "-05");
    // No Bn owns the embedded record, so the limbs it received in the exchange have to be released
    // by hand.
    BN_wipe_and_destroy(&embedded);
}

TEST(BnRecord, WipeClearsEveryAllocatedLimb) {
    Bn a = from_hex("-FFFFFFFFFFFFFFFF");
    ASSERT_NE(bn_ensure_words(a.get(), 6), nullptr);
    // Limb 5 lies above the two limbs in use, so a wipe that cleared only the value would leave
    // the 9 behind.
    a->limbs[5] = 9;
    BN_wipe(a.get());
    EXPECT_EQ(a->used, 0);
    EXPECT_EQ(a->negative, 0);
    for (int i = 0; i < a->allocated; ++i) EXPECT_EQ(a->limbs[i], 0u);
    BN_wipe(nullptr);
    BN_destroy(nullptr);
    BN_wipe_and_destroy(nullptr);
}

TEST(BnRecord, WordsAndPredicates) {
    Bn a = make();
    ASSERT_EQ(BN_assign_word(a.get(), 0), 1);
    EXPECT_EQ(a->used, 0);
    EXPECT_TRUE(BN_equals_zero(a.get()));
    EXPECT_TRUE(BN_equals_word(a.get(), 0));
    EXPECT_EQ(BN_read_word(a.get()), 0u);
    BN_set_sign(a.get(), 1);  // zero stays non-negative
    EXPECT_EQ(a->negative, 0);
    Bn two = from_hex("0100000000");
    // 2^32 needs two limbs and doesn't fit a word, so the read returns the all-ones word. A caller
    // can't tell this from a number that really is 0xFFFFFFFF.
    EXPECT_EQ(BN_read_word(two.get()), 0xFFFFFFFFu);
    Bn m = from_hex("-07");
    // BN_equals_word takes the sign into account, BN_abs_equals_word ignores it, and BN_read_word
    // below returns the magnitude alone.
    EXPECT_FALSE(BN_equals_word(m.get(), 7));
    EXPECT_TRUE(BN_abs_equals_word(m.get(), 7));
    EXPECT_TRUE(BN_parity_odd(m.get()));
    EXPECT_TRUE(BN_sign_negative(m.get()));
    EXPECT_EQ(BN_read_word(m.get()), 7u);
    Bn mone = from_hex("-01");
    EXPECT_FALSE(BN_equals_one(mone.get()));
    BN_make_zero(mone.get());
    EXPECT_EQ(text(mone.get()), "0");
}

TEST(BnRecord, Compare) {
    Bn a = from_hex("010000000000000000"), b = from_hex("05"), c = from_hex("-05"), d = from_hex("-06");
    // A null number sorts after a real one, and two nulls are equal.
    EXPECT_EQ(BN_compare(nullptr, a.get()), 1);
    EXPECT_EQ(BN_compare(a.get(), nullptr), -1);
    EXPECT_EQ(BN_compare(nullptr, nullptr), 0);
    // Here a has three limbs and b has one, and the result is 2. Callers may therefore test the
    // sign of a magnitude comparison but not compare it with 1.
    EXPECT_EQ(BN_compare_magnitude(a.get(), b.get()), 2);
    EXPECT_EQ(BN_compare_magnitude(c.get(), b.get()), 0);
    struct {
        const BIGNUM *x, *y;
        int want;
    } const rows[] = {
        {a.get(), b.get(), 1}, {b.get(), a.get(), -1}, {b.get(), c.get(), 1}, {c.get(), b.get(), -1},
        {c.get(), d.get(), 1}, {d.get(), c.get(), -1}, {c.get(), c.get(), 0},
    };
    for (const auto& r : rows) EXPECT_EQ(BN_compare(r.x, r.y), r.want);
    // Limbs run from least to most significant, so over two limbs x is 2 * 2^32 + 1 and y is 3 *
    // 2^32 + 1, and the second limb decides.
    const BN_ULONG x[3] = {1, 2, 0}, y[3] = {1, 3, 0}, z[3] = {0, 2, 5};
    EXPECT_EQ(bn_compare_limbs(x, y, 2), -1);
    EXPECT_EQ(bn_compare_limbs(y, x, 2), 1);
    EXPECT_EQ(bn_compare_limbs(x, y, 0), 0);
    // b longer by one limb: a non-zero extra limb decides.
    EXPECT_EQ(bn_compare_limbs_uneven(y, z, 2, -1), -1);
    EXPECT_EQ(bn_compare_limbs_uneven(y, x, 2, -1), 1);  // zero extra limb: common part
    // A positive last argument makes the first array the longer one. The 5 in z's extra limb wins
    // even though its two common limbs are below those of y.
    EXPECT_EQ(bn_compare_limbs_uneven(z, y, 2, 1), 1);
}

TEST(BnRecord, Bits) {
    Bn a = make();
    ASSERT_EQ(BN_enable_bit(a.get(), 100), 1);
    // Bit 100 is bit 4 of limb 3, since 100 = 3 * 32 + 4, which gives the limb value 16 and four
    // used limbs. The three limbs below it must be cleared as the number grows.
    EXPECT_EQ(a->used, 4);
    EXPECT_EQ(a->limbs[0] | a->limbs[1] | a->limbs[2], 0u);
    EXPECT_EQ(a->limbs[3], 16u);
    EXPECT_EQ(BN_test_bit(a.get(), 100), 1);
    EXPECT_EQ(BN_test_bit(a.get(), 99), 0);
    EXPECT_EQ(BN_test_bit(a.get(), 500), 0);
    EXPECT_EQ(BN_test_bit(a.get(), -1), 0);
    EXPECT_EQ(BN_enable_bit(a.get(), -1), 0);
    // Bit 200 would be in limb 6, past the four in use. Clearing it reports failure instead of
    // growing the number.
    EXPECT_EQ(BN_disable_bit(a.get(), 200), 0);
    ASSERT_EQ(BN_disable_bit(a.get(), 100), 1);
    // Clearing the only set bit must also trim the leading zero limbs, which brings the number
    // back to the zero form with no used limbs.
    EXPECT_EQ(a->used, 0);

    Bn two = from_hex("FFFFFFFF12345678");
    // A two-limb number has nothing above bit 63 to cut, so the call answers 0 and leaves the
    // value unchanged.
    EXPECT_EQ(BN_truncate_bits(two.get(), 64), 0);
    EXPECT_EQ(text(two.get()), "FFFFFFFF12345678");
    Bn three = from_hex("-01000000000000000012345678");
    // The sign survives truncation. The first cut keeps the lowest limb and the second its low 12
    // bits, 0x678.
    ASSERT_EQ(BN_truncate_bits(three.get(), 32), 1);
    EXPECT_EQ(text(three.get()), "-12345678");
    ASSERT_EQ(BN_truncate_bits(three.get(), 12), 1);
    EXPECT_EQ(text(three.get()), "-0678");
    EXPECT_EQ(BN_truncate_bits(three.get(), -1), 0);
}

TEST(BnRecord, BitLengthMatchesInBothForms) {
    const BN_ULONG words[] = {0, 1, 2, 3, 0xFF, 0x100, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0x00010000};
    const int want[] = {0, 1, 2, 2, 8, 9, 31, 32, 32, 17};
    for (size_t i = 0; i < sizeof words / sizeof words[0]; ++i)
        EXPECT_EQ(BN_word_bit_length(words[i]), want[i]) << words[i];
    const char* values[] = {"0", "01", "80000000", "0100000000", "-0123456789ABCDEF0123"};
    const int bits[] = {0, 1, 32, 33, 73};
    for (size_t i = 0; i < 5; ++i) {
        Bn a = from_hex(values[i]);
        // The growth adds zero limbs above the value, which neither the plain nor the
        // constant-time form may count.
        ASSERT_NE(bn_ensure_words(a.get(), 8), nullptr);
        EXPECT_EQ(BN_bit_length(a.get()), bits[i]) << values[i];
        BN_add_flags(a.get(), BN_FLAG_CONSTANT_TIME);
        EXPECT_EQ(BN_bit_length(a.get()), bits[i]) << values[i];
    }
    // used 0 over an array that still holds old data.
    Bn old = from_hex("FFFFFFFFFFFF");
    old->used = 0;
    BN_add_flags(old.get(), BN_FLAG_CONSTANT_TIME);
    EXPECT_EQ(BN_bit_length(old.get()), 0);
}

TEST(BnRecord, ConditionalSwap) {
    Bn a = from_hex("-0102030405"), b = from_hex("0A");
    ASSERT_NE(bn_ensure_words(a.get(), 4), nullptr);
    ASSERT_NE(bn_ensure_words(b.get(), 4), nullptr);
    BN_add_flags(a.get(), BN_FLAG_CONSTANT_TIME | BN_FLAG_SECURE);
    BN_ULONG* la = a->limbs;
    // The swap covers four limbs on both sides, though the values use two and one, which is why
    // both arrays were grown first.
    BN_cond_swap_ct(0, a.get(), b.get(), 4);
    EXPECT_EQ(text(a.get()), "-0102030405");
    // Any non-zero condition means swap. 0x100 has a zero low byte, so a condition narrowed to
    // eight bits would be taken as false.
    BN_cond_swap_ct(0x100, a.get(), b.get(), 4);
    EXPECT_EQ(text(a.get()), "0A");
    EXPECT_EQ(text(b.get()), "-0102030405");
    EXPECT_EQ(a->limbs, la);  // arrays stay, contents move
    // The secure flag stays with the array, while the constant-time flag follows the value into b.
    // BN_exchange differs: it moves both.
    EXPECT_EQ(a->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE);
    EXPECT_EQ(b->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_CONSTANT_TIME);
    BN_cond_swap_ct(1, a.get(), a.get(), 4);
    EXPECT_EQ(text(a.get()), "0A");
}

TEST(BnRecord, StrengthAndTuning) {
    struct {
        int l, n, want;
    } const rows[] = {{2048, 224, 112}, {3072, 256, 128}, {3072, 100, 0}, {1023, -1, 0},
                      {15360, -1, 256}, {7680, 512, 192}, {1024, 160, 80}};
    // The result is the lower of the strength for length l and half of n, where -1 sets no second
    // limit. For 7680 and 512 the length limits it to 192, not 256. For 3072 and 100, half of n is
    // 50, and the answer is 0.
    for (const auto& r : rows) EXPECT_EQ(BN_strength_bits(r.l, r.n), r.want) << r.l << "," << r.n;
    BN_set_tuning_params(1, 2, 3, 4);
    // This call relies on the one before: 40 is capped at 31, -1 keeps the earlier 2, and 5 and 0
    // are stored as given.
    BN_set_tuning_params(40, -1, 5, 0);
    EXPECT_EQ(BN_get_tuning_param(0), 31);
    EXPECT_EQ(BN_get_tuning_param(1), 2);
    EXPECT_EQ(BN_get_tuning_param(2), 5);
    EXPECT_EQ(BN_get_tuning_param(3), 0);
    EXPECT_EQ(BN_get_tuning_param(4), 0);
    EXPECT_EQ(BN_get_tuning_param(-1), 0);
}

TEST(BnRecord, ProgressCallbackRecord) {
    BN_GENCB* cb = BN_GENCB_new();
    ASSERT_NE(cb, nullptr);
    int arg = 0;
    BN_GENCB_configure(cb, [](int, int, BN_GENCB*) { return 1; }, &arg);
    EXPECT_EQ(cb->version, 2u);
    EXPECT_EQ(BN_GENCB_user_arg(cb), &arg);
    // Configuring the same record again replaces the version and the user argument, so the earlier
    // pointer to arg must be gone.
    BN_GENCB_configure_legacy(cb, [](int, int, void*) {}, nullptr);
    EXPECT_EQ(cb->version, 1u);
    EXPECT_EQ(BN_GENCB_user_arg(cb), nullptr);
    BN_GENCB_destroy(cb);
    BN_GENCB_destroy(nullptr);
}

}  // namespace

namespace {

// Values of a given limb count: limb i holds i + 1 in its low byte and the
// count in its high byte, so a misplaced or lost limb shows.
std::string limbs_text(int count) {
    if (count == 0) return "0";
    std::string s;
    char buf[16];
    // Hex text starts with the most significant limb, hence the downward loop. A count of 2 gives
    // 0200000202000001. The non-zero high byte keeps each limb at eight digits, so the text
    // matches what the number prints.
    for (int i = count - 1; i >= 0; --i) {
        std::snprintf(buf, sizeof buf, "%02X0000%02X", count & 0xff, (i + 1) & 0xff);
        s += buf;
    }
    return s;
}

// A number takes its first few limbs in its own block and moves to a block
// of its own past them: every size around that edge keeps its value as it
// grows one limb at a time, is reassigned shorter and longer, is copied
// (plain and secret), duplicated and wiped.
TEST(BnRecord, ShortAndLongArraysKeepTheirValueAcrossTheEdge) {
    for (int n = 0; n <= 20; ++n) {
        SCOPED_TRACE(n);
        Bn a = from_hex(limbs_text(n));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(text(a.get()), limbs_text(n));
        // Starting one past the current capacity makes each request a real growth, and the
        // capacity must then be exactly what was asked for.
        for (int w = a->allocated + 1; w <= 20; ++w) {
            ASSERT_NE(bn_ensure_words(a.get(), w), nullptr);
            ASSERT_EQ(a->allocated, w);
            EXPECT_EQ(text(a.get()), limbs_text(n));
            for (int i = a->used; i < w; ++i) ASSERT_EQ(a->limbs[i], 0u) << w << " " << i;
        }
        // Shorter and longer values into the grown number; the array stays.
        BN_ULONG* array = a->limbs;
        // The array now has room for at least 20 limbs, the largest size here, so no assignment
        // has a reason to replace it.
        for (int m : {0, 1, 7, 8, 9, 16, 20}) {
            Bn b = from_hex(limbs_text(m));
            ASSERT_EQ(BN_assign(a.get(), b.get()), a.get());
            EXPECT_EQ(text(a.get()), limbs_text(m));
            EXPECT_EQ(a->limbs, array);
        }
        Bn src = from_hex(limbs_text(n));
        Bn d(BN_duplicate(src.get()));
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(text(d.get()), limbs_text(n));
        // A secret copies its whole allocation, old limbs above the value too.
        ASSERT_NE(bn_ensure_words(src.get(), n + 2), nullptr);
        src->limbs[n + 1] = 0xA5A5A5A5u;
        BN_add_flags(src.get(), BN_FLAG_CONSTANT_TIME);
        Bn c = make();
        ASSERT_EQ(BN_assign(c.get(), src.get()), c.get());
        if (n > 0) {
            EXPECT_EQ(c->limbs[n + 1], 0xA5A5A5A5u);
        }
        EXPECT_EQ(text(c.get()), limbs_text(n));
        BN_wipe(c.get());
        for (int i = 0; i < c->allocated; ++i) EXPECT_EQ(c->limbs[i], 0u);
        // release() gives up ownership first; otherwise the smart pointer would destroy the record
        // a second time.
        BN_wipe_and_destroy(c.release());
    }
}

// Exchange with limbs in a record's own block: between two heap records,
// a heap record and an embedded one (either way round), and a heap record
// and an alias of static limbs. Values, signs and moving flags follow the
// data; every record still releases cleanly (the sanitizer lanes see a
// double or stray release).
TEST(BnRecord, ExchangeWithLimbsInTheRecordsOwnBlock) {
    const int sizes[] = {1, 8, 9, 30};
    for (int n : sizes)
        for (int m : sizes) {
            SCOPED_TRACE(std::to_string(n) + "/" + std::to_string(m));
            Bn a = from_hex("-" + limbs_text(n)), b = from_hex(limbs_text(m));
            BN_add_flags(a.get(), BN_FLAG_SECURE);
            BN_exchange(a.get(), b.get());
            EXPECT_EQ(text(a.get()), limbs_text(m));
            EXPECT_EQ(text(b.get()), "-" + limbs_text(n));
            EXPECT_EQ(a->flags, BN_FLAG_HEAP_RECORD);
            EXPECT_EQ(b->flags, BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE);
            // Both still grow and keep their values.
            ASSERT_NE(bn_ensure_words(a.get(), 40), nullptr);
            // With n = 30 this asks for less than b already has, so the call must leave the value
            // alone. For the smaller sizes it forces growth after the exchange.
            ASSERT_NE(bn_ensure_words(b.get(), 12), nullptr);
            EXPECT_EQ(text(a.get()), limbs_text(m));
            EXPECT_EQ(text(b.get()), "-" + limbs_text(n));

            BIGNUM e;
            bn_record_init(&e);
            Bn h = from_hex(limbs_text(n));
            ASSERT_EQ(BN_assign(&e, Bn(from_hex("-" + limbs_text(m))).get()), &e);
            BN_exchange(&e, h.get());
            EXPECT_EQ(text(&e), limbs_text(n));
            EXPECT_EQ(text(h.get()), "-" + limbs_text(m));
            // The second exchange passes the records in the other order and undoes the first, so
            // both directions are covered.
            BN_exchange(h.get(), &e);
            EXPECT_EQ(text(&e), "-" + limbs_text(m));
            EXPECT_EQ(text(h.get()), limbs_text(n));
            h.reset();  // the embedded record's limbs live on their own
            EXPECT_EQ(text(&e), "-" + limbs_text(m));
            BN_destroy(&e);
        }
    // Static limbs move to the heap record by pointer; the short value goes
    // to storage the alias's old owner never sees.
    static const BN_ULONG words[3] = {1, 2, 3};
    BIGNUM alias;
    bn_record_init(&alias);
    Bn holder = make();
    bn_borrow_limbs(holder.get(), const_cast<BN_ULONG*>(words), 3);
    BN_alias_with_flags(&alias, holder.get(), 0);
    Bn s = from_hex("0102");
    BN_exchange(s.get(), &alias);
    // The pointer itself must have moved, not a copy of the limbs, and the static flag has to come
    // with it so that s never releases the array.
    EXPECT_EQ(s->limbs, words);
    EXPECT_EQ(BN_flag_bits(s.get(), BN_FLAG_STATIC_LIMBS), BN_FLAG_STATIC_LIMBS);
    EXPECT_EQ(text(&alias), "0102");
    EXPECT_EQ(BN_flag_bits(&alias, BN_FLAG_STATIC_LIMBS), 0);
    // The alias now has storage of its own and no static flag, so it needs an explicit destroy.
    // The static limbs must still read correctly through s afterwards.
    BN_destroy(&alias);
    EXPECT_EQ(text(s.get()), "030000000200000001");
}

}  // namespace
