// Random numbers of a bit length, below a bound, and DSA nonces, drawn from
// a deterministic source installed through the test-only hook.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bn_test_util.h"
#include "internal/bn_rand_source.h"
#include "varnel/sha.h"
#include "support/failing_rand.h"

using namespace bn_test;

namespace {

// The source: a fixed byte, or a counter-driven pattern; records each call.
struct Call {
    int priv;
    size_t num;
    unsigned strength;
};
std::vector<Call> calls;
std::vector<unsigned char> drawn;
int fixed_byte = -1;
uint32_t state = 1;

int source(int priv, unsigned char* buf, size_t num, unsigned strength) {
    calls.push_back({priv, num, strength});
    for (size_t i = 0; i < num; ++i) {
        state = state * 1103515245u + 12345u;
        buf[i] = fixed_byte >= 0 ? static_cast<unsigned char>(fixed_byte) : static_cast<unsigned char>(state >> 16);
        drawn.push_back(buf[i]);
    }
    return 1;
}

class BnRand : public ::testing::Test {
protected:
    Ctx ctx{BN_CTX_create()};
    void SetUp() override {
        calls.clear();
        drawn.clear();
        fixed_byte = -1;
        state = 1;
        bn_test_only_install_rand_source(source);
    }
    void TearDown() override { bn_test_only_install_rand_source(nullptr); }
};

// Without the test source the draws come from the generator chain; a
// replacement method that answers -1 makes every one of them fail.
TEST(BnRandChain, DrawsFromTheChainAndFailsWithAFailingMethod) {
    Bn r = make(), range = from_hex("0100"), key = from_hex("01");
    Ctx ctx{BN_CTX_create()};
    const unsigned char msg[1] = {0};
    EXPECT_EQ(BN_public_rand(r.get(), 64, -1, 0), 1);
    EXPECT_EQ(BN_secret_rand(r.get(), 64, -1, 0), 1);
    EXPECT_EQ(BN_secret_rand_below(r.get(), range.get()), 1);
    EXPECT_EQ(BN_generate_dsa_nonce(r.get(), range.get(), key.get(), msg, 1, ctx.get()), 1);
    tamzel_test::FailingRandom failing;
    EXPECT_EQ(BN_public_rand(r.get(), 64, -1, 0), 0);
    EXPECT_EQ(BN_secret_rand(r.get(), 64, -1, 0), 0);
    EXPECT_EQ(BN_secret_rand_below(r.get(), range.get()), 0);
    EXPECT_EQ(BN_generate_dsa_nonce(r.get(), range.get(), key.get(), msg, 1, ctx.get()), 0);
}

TEST_F(BnRand, BitLengthEdges) {
    Bn r = from_hex("77");
    EXPECT_EQ(BN_public_rand(r.get(), 0, -1, 0), 1);
    EXPECT_EQ(text(r.get()), "0");
    EXPECT_EQ(BN_public_rand(r.get(), 0, 0, 0), 0);
    EXPECT_EQ(BN_public_rand(r.get(), 0, -1, 1), 0);
    EXPECT_EQ(BN_public_rand(r.get(), -1, -1, 0), 0);
    EXPECT_EQ(BN_public_rand(r.get(), 1, 1, 0), 0);
    ASSERT_EQ(BN_public_rand(r.get(), 1, 0, 0), 1);
    EXPECT_EQ(text(r.get()), "01");
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(BN_public_rand(r.get(), 9, 1, 0), 1);
        BN_ULONG v = BN_read_word(r.get());
        EXPECT_GE(v, 384u);
        EXPECT_LE(v, 511u);
        ASSERT_EQ(BN_secret_rand(r.get(), 8, 1, 1), 1);
        v = BN_read_word(r.get());
        EXPECT_GE(v, 193u);
        EXPECT_LE(v, 255u);
        EXPECT_EQ(v & 1, 1u);
    }
    // Masks: every bit above the length is cleared, the top bits set.
    fixed_byte = 0xFF;
    ASSERT_EQ(BN_public_rand(r.get(), 9, -1, 0), 1);
    EXPECT_EQ(text(r.get()), "01FF");
    fixed_byte = 0;
    ASSERT_EQ(BN_public_rand(r.get(), 9, 0, 0), 1);
    EXPECT_EQ(text(r.get()), "0100");
    ASSERT_EQ(BN_public_rand(r.get(), 12, 1, 1), 1);
    EXPECT_EQ(text(r.get()), "0C01");
}

TEST_F(BnRand, GeneratorAndStrengthReachTheSource) {
    Bn r = make();
    ASSERT_EQ(BN_public_rand_ex(r.get(), 100, -1, 0, 112, ctx.get()), 1);
    ASSERT_EQ(BN_secret_rand_ex(r.get(), 100, -1, 0, 256, ctx.get()), 1);
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].priv, 0);
    EXPECT_EQ(calls[0].num, 13u);
    EXPECT_EQ(calls[0].strength, 112u);
    EXPECT_EQ(calls[1].priv, 1);
    EXPECT_EQ(calls[1].strength, 256u);
}

// Test patterns: private bytes, then one public byte per byte decides
// between a repeat (>= 128), 0x00 (< 42), 0xFF (< 84) or no change.
TEST_F(BnRand, TestPatterns) {
    Bn r = make();
    ASSERT_EQ(BN_test_pattern_rand(r.get(), 32, -1, 0), 1);
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[0].priv, 1);
    unsigned char want[4];
    std::memcpy(want, drawn.data(), 4);
    for (int i = 0; i < 4; ++i) {
        unsigned char v = drawn[4 + i];
        if (v >= 128 && i > 0)
            want[i] = want[i - 1];
        else if (v < 42)
            want[i] = 0;
        else if (v < 84)
            want[i] = 0xFF;
    }
    unsigned char got[4];
    ASSERT_EQ(BN_to_bytes_be_padded(r.get(), got, 4), 4);
    EXPECT_EQ(std::memcmp(got, want, 4), 0);
}

TEST_F(BnRand, RangeEdges) {
    Bn r = make(), one = from_hex("01"), zero = make(), neg = from_hex("-05");
    ASSERT_EQ(BN_public_rand_below(r.get(), one.get()), 1);
    EXPECT_EQ(text(r.get()), "0");
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(BN_public_rand_below(r.get(), zero.get()), 0);
    EXPECT_EQ(BN_public_rand_below(r.get(), neg.get()), 0);
    EXPECT_EQ(BN_public_rand_below(nullptr, one.get()), 0);
    // Results below the bound, both draw shapes (100_2 and others), many bounds.
    for (const char* range : {"02", "04", "05", "07", "08", "0100", "0101", "C0", "FFFFFFFFFFFFFFFFFF"}) {
        Bn bound = from_hex(range);
        for (int i = 0; i < 40; ++i) {
            ASSERT_EQ(BN_secret_rand_below(r.get(), bound.get()), 1);
            EXPECT_FALSE(r->negative);
            EXPECT_LT(BN_compare(r.get(), bound.get()), 0) << range;
        }
    }
    // Range 4: draws of 4 bits, reduced by 4 up to twice.
    calls.clear();
    fixed_byte = 0x0B;  // 11 - 4 - 4 = 3
    Bn four = from_hex("04");
    ASSERT_EQ(BN_public_rand_below(r.get(), four.get()), 1);
    EXPECT_EQ(text(r.get()), "03");
    EXPECT_EQ(calls.size(), 1u);
}

// Every draw of a range keeps the strength the caller asked for.
TEST_F(BnRand, RangeKeepsTheStrength) {
    Bn r = make();
    for (const char* range : {"04", "05", "0123456789ABCDEF", "8000000000000001"}) {
        calls.clear();
        Bn bound = from_hex(range);
        ASSERT_EQ(BN_secret_rand_below_ex(r.get(), bound.get(), 192, ctx.get()), 1);
        ASSERT_FALSE(calls.empty());
        for (const Call& c : calls) {
            EXPECT_EQ(c.strength, 192u) << range;
            EXPECT_EQ(c.priv, 1);
        }
    }
}

TEST_F(BnRand, RangeGivesUpAfterAHundredDraws) {
    fixed_byte = 0xFF;  // 3 bits of ones: 7 is never below 5
    Bn r = make(), five = from_hex("05");
    EXPECT_EQ(BN_public_rand_below(r.get(), five.get()), 0);
    EXPECT_EQ(calls.size(), 100u);
}

// The nonce is SHA-512(counter, 96-byte key, message, 64 private random
// bytes) per 64-byte block, reduced by the range.
std::vector<unsigned char> block(uint32_t counter, const unsigned char* key96, const std::vector<unsigned char>& msg,
                                 const unsigned char* random64) {
    std::vector<unsigned char> in = {static_cast<unsigned char>(counter >> 24), static_cast<unsigned char>(counter >> 16),
                                     static_cast<unsigned char>(counter >> 8), static_cast<unsigned char>(counter)};
    in.insert(in.end(), key96, key96 + 96);
    in.insert(in.end(), msg.begin(), msg.end());
    in.insert(in.end(), random64, random64 + 64);
    std::vector<unsigned char> out(64);
    SHA512_oneshot(in.data(), in.size(), out.data());
    return out;
}

TEST_F(BnRand, DsaNonce) {
    Bn key = from_hex("C0FFEE0123456789ABCDEF0011223344556677");
    unsigned char key96[96];
    ASSERT_EQ(BN_to_bytes_be_padded(key.get(), key96, 96), 96);
    const std::vector<unsigned char> msg = {'a', 'b', 'c'};
    for (int range_bits : {256, 521, -256}) {  // negative: the nonce goes into the range's record
        SCOPED_TRACE(range_bits);
        const bool into_range = range_bits < 0;
        range_bits = into_range ? -range_bits : range_bits;
        calls.clear();
        drawn.clear();
        Bn range = make(), out = make();
        BN_enable_bit(range.get(), range_bits - 1);
        BN_increment_by_word(range.get(), 0x1234567);
        if (into_range) BN_assign(out.get(), range.get());
        BIGNUM* bound = into_range ? out.get() : range.get();
        ASSERT_EQ(BN_generate_dsa_nonce(out.get(), bound, key.get(), msg.data(), msg.size(), ctx.get()), 1);
        const size_t num = static_cast<size_t>((range_bits + 7) / 8 + 8);  // 40 or 74 bytes
        ASSERT_EQ(calls.size(), (num + 63) / 64);
        std::vector<unsigned char> k;
        for (size_t b = 0; b < calls.size(); ++b) {
            EXPECT_EQ(calls[b].priv, 1);
            EXPECT_EQ(calls[b].num, 64u);
            auto d = block(static_cast<uint32_t>(64 * b), key96, msg, drawn.data() + 64 * b);
            k.insert(k.end(), d.begin(), d.begin() + static_cast<long>(std::min<size_t>(64, num - k.size())));
        }
        Bn want = make(), kn(BN_from_bytes_be(k.data(), static_cast<int>(k.size()), nullptr));
        ASSERT_EQ(BN_div(nullptr, want.get(), kn.get(), range.get(), ctx.get()), 1);
        EXPECT_EQ(text(out.get()), text(want.get()));
    }
    // A key of more than 96 bytes is refused.
    Bn big = make(), range = from_hex("FFFFFFFFFFFF"), out = make();
    BN_enable_bit(big.get(), 96 * 8);
    EXPECT_EQ(BN_generate_dsa_nonce(out.get(), range.get(), big.get(), msg.data(), msg.size(), ctx.get()), 0);
}

// Every i from 2 to 21 is a square modulo this prime (p = 9 mod 16), so the
// non-residue for the square root comes from the private generator.
TEST_F(BnRand, SquareRootDrawsItsNonResidue) {
    Bn p = from_hex("010000000D89"), a = from_hex("20EA264F95"), sq = make();
    BIGNUM* root = BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get());
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(BN_mod_product(sq.get(), root, root, p.get(), ctx.get()), 1);
    EXPECT_EQ(text(sq.get()), "20EA264F95");
    BN_destroy(root);
    ASSERT_FALSE(calls.empty());
    for (const Call& c : calls) {
        EXPECT_EQ(c.priv, 1);
        EXPECT_EQ(c.strength, 0u);
        EXPECT_EQ(c.num, 6u);  // 41 bits
    }
    bn_test_only_install_rand_source(nullptr);
    tamzel_test::FailingRandom failing;
    EXPECT_EQ(BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get()), nullptr);
}

}  // namespace
