// CAST-128: the published examples for 128-, 80- and 40-bit keys, the
// one-million-iteration maintenance test, and the key-length rules.
#include <gtest/gtest.h>

#include <cstring>

#include "support/hex.h"
#include "support/opener.h"
#include "support/vectors.h"
#include "varnel/cast.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

// The key's full size is passed on as it is, so the tests below can hand over 0 to 20 bytes and
// see how the set-up itself cuts or fills them.
CAST_SCHED schedule(const Bytes& key) {
    CAST_SCHED ks;
    CAST_prepare_key(&ks, static_cast<int>(key.size()), key.data());
    return ks;
}

TEST(Cast, PublishedExamples) {
    auto cases = tamzel_test::load_vectors("CAST5/cast5-ecb.txt");
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& v : cases) {
        SCOPED_TRACE(v.line);
        Bytes key = v.bytes("key"), pt = v.bytes("plaintext"), ct(8), back(8);
        CAST_SCHED ks = schedule(key);
        // Ten bytes is the longest key that sets the flag: the 80- and 40-bit examples expect 1,
        // the 128-bit one 0.
        EXPECT_EQ(ks.short_key, key.size() <= 10 ? 1 : 0);
        CAST_ecb_block(pt.data(), ct.data(), &ks, 1);
        EXPECT_EQ(to_hex(ct), to_hex(v.bytes("ciphertext")));
        CAST_ecb_block(ct.data(), back.data(), &ks, 0);
        EXPECT_EQ(back, pt);
    }
}

// a and b start as the same 128-bit key; each iteration encrypts both halves
// of a under b, then both halves of b under the new a.
TEST(Cast, MillionIterationMaintenanceTest) {
    Bytes a = hex("0123456712345678234567893456789A"), b = a;
    CAST_SCHED ks;
    // Each result feeds the steps after it as text or key, so one wrong block shows in the final
    // values. The calls work in place, so the cipher must also accept the same pointer for input
    // and output.
    for (int i = 0; i < 1000000; ++i) {
        CAST_prepare_key(&ks, 16, b.data());
        CAST_ecb_block(a.data(), a.data(), &ks, 1);
        CAST_ecb_block(a.data() + 8, a.data() + 8, &ks, 1);
        CAST_prepare_key(&ks, 16, a.data());
        CAST_ecb_block(b.data(), b.data(), &ks, 1);
        CAST_ecb_block(b.data() + 8, b.data() + 8, &ks, 1);
    }
    EXPECT_EQ(to_hex(a), "eea9d0a249fd3ba6b3436fb89d6dca92");
    EXPECT_EQ(to_hex(b), "b2c95eb00c31ad7180ac05b8e83d696e");
}

TEST(Cast, RoundCountFollowsKeyLength) {
    Bytes key = hex("0123456712345678234567893456789A0BADCAFE");
    struct Case {
        size_t length;
        int short_key;
    } cases[] = {{0, 1}, {5, 1}, {10, 1}, {11, 0}, {16, 0}, {20, 0}};
    for (const auto& c : cases) {
        // Length 0 hands over an empty vector, whose data() may be null, so the set-up must not
        // read the key then.
        CAST_SCHED ks = schedule(Bytes(key.begin(), key.begin() + static_cast<long>(c.length)));
        EXPECT_EQ(ks.short_key, c.short_key) << c.length;
    }
    // Beyond 16 bytes the key is cut; below, it is zero filled.
    CAST_SCHED full = schedule(Bytes(key.begin(), key.begin() + 16)), longer = schedule(key);
    EXPECT_EQ(std::memcmp(&full, &longer, sizeof full), 0);
    CAST_SCHED five = schedule(Bytes(key.begin(), key.begin() + 5));
    Bytes padded(key.begin(), key.begin() + 5);
    padded.resize(10, 0);
    CAST_SCHED ten = schedule(padded);
    EXPECT_EQ(std::memcmp(five.data, ten.data, sizeof five.data), 0);
    CAST_SCHED none, zeros = schedule(Bytes(16, 0));
    CAST_prepare_key(&none, -3, key.data());
    // A negative length counts as an empty key: the subkeys equal those of sixteen zero bytes. The
    // flag differs, 1 here against 0 for a 16-byte key, so only the data fields are compared.
    EXPECT_EQ(std::memcmp(none.data, zeros.data, sizeof none.data), 0);
    EXPECT_EQ(none.short_key, 1);
}

TEST(Cast, ShortKeySkipsTheLastFourRounds) {
    // The same 16 subkey pairs with short_key cleared run all 16 rounds.
    CAST_SCHED ks = schedule(hex("01234567123456782345"));
    // The ten-byte key sets short_key, so the first call stops after 12 rounds. Clearing the flag
    // changes the round count but not the subkeys, and decryption must see the same flag value as
    // encryption to get the two words back.
    uint32_t w12[2] = {0x01234567, 0x89ABCDEF}, w16[2] = {0x01234567, 0x89ABCDEF};
    CAST_encrypt_words(w12, &ks);
    EXPECT_EQ(w12[0], 0xEB6A711Au);
    EXPECT_EQ(w12[1], 0x2C02271Bu);
    ks.short_key = 0;
    CAST_encrypt_words(w16, &ks);
    EXPECT_NE(w16[0], w12[0]);
    CAST_decrypt_words(w16, &ks);
    EXPECT_EQ(w16[0], 0x01234567u);
    EXPECT_EQ(w16[1], 0x89ABCDEFu);
}

TEST(Cast, EcbFlagAnyNonZeroEncrypts) {
    CAST_SCHED ks = schedule(hex("0123456712345678234567893456789A"));
    Bytes in = hex("0123456789ABCDEF"), out(8);
    // A cipher that compared the flag with 1 would decrypt here and miss the expected block.
    CAST_ecb_block(in.data(), out.data(), &ks, 5);
    EXPECT_EQ(to_hex(out), "238b4fe5847e44b2");
}

TEST(Cast, SlotsReachTheCipher) {
    auto* iface = tamzel_test::main_interface();
    Bytes key = hex("0123456712"), in = hex("0123456789ABCDEF"), out(8);
    CAST_SCHED ks;
    // The casts make the pointer arguments const, which key.data() and &ks are not by themselves.
    // Five key bytes also take the call through the short-key rounds.
    tamzel_test::call_slot<void>(iface, slot::CAST_prepare_key, &ks, 5, static_cast<const unsigned char*>(key.data()));
    tamzel_test::call_slot<void>(iface, slot::CAST_ecb_block, in.data(), out.data(),
                                 static_cast<const CAST_SCHED*>(&ks), 1);
    EXPECT_EQ(to_hex(out), "7ac816d16e9b302e");
}

}  // namespace
