// DES key checks: parity, weak and semi-weak keys (NIST SP 800-67 3.3.2),
// the checked and unchecked set-ups, and the options text.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "support/opener.h"
#include "varnel/des.h"

using tamzel_test::Bytes;
using tamzel_test::hex;

namespace {

// NIST SP 800-67 3.3.2: four weak keys and six semi-weak pairs.
const char* const kWeak[] = {
    "0101010101010101", "FEFEFEFEFEFEFEFE", "E0E0E0E0F1F1F1F1", "1F1F1F1F0E0E0E0E",
    "011F011F010E010E", "1F011F010E010E01", "01E001E001F101F1", "E001E001F101F101",
    "01FE01FE01FE01FE", "FE01FE01FE01FE01", "1FE01FE00EF10EF1", "E01FE01FF10EF10E",
    "1FFE1FFE0EFE0EFE", "FE1FFE1FFE0EFE0E", "E0FEE0FEF1FEF1FE", "FEE0FEE0FEF1FEF1",
};

TEST(DesKeys, EveryPublishedWeakKeyIsWeak) {
    for (const char* k : kWeak) {
        SCOPED_TRACE(k);
        Bytes key = hex(k);
        EXPECT_EQ(DES_key_is_weak(key.data()), 1);
        // The published values carry odd parity, so a checked set-up gets past its parity test and
        // refuses them for weakness.
        EXPECT_EQ(DES_key_parity_ok(key.data()), 1);
    }
}

// The weak-key test compares whole bytes, parity bits included. A key with the same 56 key bits
// but other parity passes it, so a caller has to check or force parity first.
TEST(DesKeys, KeysDifferingOnlyInParityAreNotWeak) {
    Bytes key = hex("01FE01FE01FE01FE");
    key[3] ^= 1;  // FF: same key bits, wrong parity
    EXPECT_EQ(DES_key_is_weak(key.data()), 0);
    Bytes zero(8, 0);  // 0101... without its parity bits
    EXPECT_EQ(DES_key_is_weak(zero.data()), 0);
    Bytes ordinary = hex("0123456789abcdef");
    EXPECT_EQ(DES_key_is_weak(ordinary.data()), 0);
}

TEST(DesKeys, ParityIsCheckedInEveryByte) {
    Bytes good = hex("0123456789abcdef");
    EXPECT_EQ(DES_key_parity_ok(good.data()), 1);
    for (int i = 0; i < 8; ++i) {
        Bytes bad = good;
        // Flipping one bit turns that byte's parity even and leaves the other seven odd, so a
        // check that skipped byte i would still return 1 here.
        bad[i] ^= 1;
        EXPECT_EQ(DES_key_parity_ok(bad.data()), 0) << i;
    }
}

TEST(DesKeys, ForcedParityKeepsKeyBitsAndFixesLowBit) {
    // Covers all byte values. For example, 0x00 becomes 0x01, and 0x03, with two bits set, becomes
    // 0x02.
    for (int v = 0; v < 256; ++v) {
        unsigned char key[8];
        std::memset(key, v, 8);
        DES_force_odd_parity(key);
        EXPECT_EQ(key[0] & 0xfe, v & 0xfe);
        EXPECT_EQ(__builtin_popcount(key[0]) % 2, 1) << v;
    }
}

TEST(DesKeys, CheckedSetupLeavesScheduleUntouchedOnRefusal) {
    DES_SCHED want, ks;
    Bytes weak = hex("0101010101010101");
    Bytes bad_parity = hex("0023456789abcdef");  // first byte even

    // The fill pattern makes a partial write visible: after a refusal the whole structure must
    // still hold 0xAA.
    std::memset(&ks, 0xAA, sizeof ks);
    EXPECT_EQ(DES_prepare_key_checked(weak.data(), &ks), -2);
    std::memset(&want, 0xAA, sizeof want);
    EXPECT_EQ(std::memcmp(&ks, &want, sizeof ks), 0);
    EXPECT_EQ(DES_prepare_key_checked(bad_parity.data(), &ks), -1);
    EXPECT_EQ(std::memcmp(&ks, &want, sizeof ks), 0);

    // Parity is tested before weakness.
    Bytes both = hex("0001010101010101");
    // The first byte has even parity, and the key would be the weak 0101... key once that were
    // corrected. The result -1 shows which test comes first.
    EXPECT_EQ(DES_prepare_key_checked(both.data(), &ks), -1);

    Bytes good = hex("0123456789abcdef");
    EXPECT_EQ(DES_prepare_key_checked(good.data(), &ks), 0);
    // want changes role here, from the fill pattern to the reference schedule for the accepted
    // key.
    DES_prepare_key_unchecked(good.data(), &want);
    EXPECT_EQ(std::memcmp(&ks, &want, sizeof ks), 0);
}

// Unlike the checked set-up, these two report -2 or -1 and still fill in the schedule. A caller
// that must reject such keys has to look at the result.
TEST(DesKeys, PrepareKeyAlwaysBuildsTheSchedule) {
    struct {
        const char* key;
        int result;
    } const cases[] = {{"0101010101010101", -2}, {"0023456789abcdef", -1}, {"0123456789abcdef", 0}};
    for (auto setup : {DES_prepare_key, DES_schedule_key}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.key);
            Bytes key = hex(c.key);
            DES_SCHED ks, want;
            // Starting from the pattern means a set-up that returned early would fail the
            // comparison below.
            std::memset(&ks, 0xAA, sizeof ks);
            EXPECT_EQ(setup(key.data(), &ks), c.result);
            DES_prepare_key_unchecked(key.data(), &want);
            EXPECT_EQ(std::memcmp(&ks, &want, sizeof ks), 0);
        }
    }
}

TEST(DesKeys, ParityBitsDoNotChangeTheSchedule) {
    Bytes a = hex("0123456789abcdef"), b = a;
    // The lowest bit of a key byte is its parity bit, which DES leaves out of the key schedule, so
    // flipping all eight must give identical schedules.
    for (auto& x : b) x ^= 1;
    DES_SCHED ka, kb;
    DES_prepare_key_unchecked(a.data(), &ka);
    DES_prepare_key_unchecked(b.data(), &kb);
    EXPECT_EQ(std::memcmp(&ka, &kb, sizeof ka), 0);
}

TEST(DesOptions, TextIsStableThroughTheInterface) {
    EXPECT_STREQ(DES_options_text(), "des(long)");
    auto* iface = tamzel_test::main_interface();
    const char* t = tamzel_test::call_slot<const char*>(iface, slot::DES_options_text);
    EXPECT_STREQ(t, "des(long)");
    // Calls the slot a second time and compares contents, not addresses, so the text must survive
    // repeated calls.
    EXPECT_STREQ(tamzel_test::call_slot<const char*>(iface, slot::DES_options_text), "des(long)");
}

}  // namespace
