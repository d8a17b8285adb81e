// Absorbing patterns that must not change a digest: every piece size, any
// alignment, empty absorbs, copies of an open state. Run over every digest.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/digest/digest_table.h"

namespace {

using digest_test::Algo;
using digest_test::all_algos;
using digest_test::Bytes;
using digest_test::digest;
using digest_test::pattern;
using digest_test::StateBuf;

class EveryDigest : public ::testing::TestWithParam<Algo> {};

// 601 bytes cover several blocks of every block size (16 to 168).
TEST_P(EveryDigest, PiecesOfEverySizeMatchOneCall) {
    const Algo& a = GetParam();
    Bytes msg = pattern(601);
    Bytes whole = digest(a, msg);
    ASSERT_EQ(whole.size(), a.out);
    for (size_t piece = 1; piece <= 200; ++piece) ASSERT_EQ(digest(a, msg, piece), whole) << "piece " << piece;
}

// Lengths on both sides of the final block's limit and of the block sizes,
// absorbed in runs of piece sizes that split each boundary differently.
TEST_P(EveryDigest, CycledPiecesAroundTheBlocksMatchOneCall) {
    const Algo& a = GetParam();
    const std::vector<std::vector<size_t>> splits = {{1}, {5, 59}, {63, 1}, {64}, {65}, {13}, {31, 33}, {63, 130}};
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 111u, 112u, 119u, 120u, 128u, 200u, 300u}) {
        Bytes msg = pattern(n);
        Bytes whole = digest(a, msg);
        ASSERT_EQ(whole.size(), a.out);
        for (const auto& split : splits) EXPECT_EQ(digest(a, msg, split), whole) << n << " bytes, " << split[0];
    }
}

TEST_P(EveryDigest, MisalignedInputMatchesAligned) {
    const Algo& a = GetParam();
    Bytes msg = pattern(777);
    Bytes want = digest(a, msg);
    alignas(16) uint8_t buf[800];
    for (size_t off = 1; off < 16; ++off) {
        std::memcpy(buf + off, msg.data(), msg.size());
        EXPECT_EQ(digest(a, buf + off, msg.size()), want) << "offset " << off;
    }
}

TEST_P(EveryDigest, EmptyAbsorbChangesNothing) {
    const Algo& a = GetParam();
    Bytes msg = pattern(37);
    StateBuf st, before;
    std::memset(&st, 0, sizeof st);
    ASSERT_EQ(a.begin(&st), 1);
    ASSERT_EQ(a.absorb(&st, msg.data(), msg.size()), 1);
    before = st;
    EXPECT_EQ(a.absorb(&st, msg.data(), 0), 1);
    EXPECT_EQ(a.absorb(&st, nullptr, 0), 1);
    EXPECT_EQ(std::memcmp(&st, &before, sizeof st), 0);
}

// A record copied byte for byte carries on independently of the original.
TEST_P(EveryDigest, CopiedStateContinuesIndependently) {
    const Algo& a = GetParam();
    Bytes msg = pattern(300);
    StateBuf st, copy;
    ASSERT_EQ(a.begin(&st), 1);
    ASSERT_EQ(a.absorb(&st, msg.data(), 150), 1);
    std::memcpy(&copy, &st, sizeof st);
    Bytes out1(a.out), out2(a.out);
    ASSERT_EQ(a.absorb(&copy, msg.data() + 150, 150), 1);
    ASSERT_EQ(a.finish(out2.data(), &copy), 1);
    ASSERT_EQ(a.absorb(&st, "x", 1), 1);
    ASSERT_EQ(a.finish(out1.data(), &st), 1);
    EXPECT_EQ(out2, digest(a, msg));
    Bytes prefix(msg.begin(), msg.begin() + 150);
    prefix.push_back('x');
    EXPECT_EQ(out1, digest(a, prefix));
}

// Begin again after finish starts a fresh computation.
TEST_P(EveryDigest, BeginAfterFinishRestarts) {
    const Algo& a = GetParam();
    Bytes msg = pattern(90);
    StateBuf st;
    Bytes out(a.out);
    ASSERT_EQ(a.begin(&st), 1);
    ASSERT_EQ(a.absorb(&st, msg.data(), 61), 1);
    ASSERT_EQ(a.finish(out.data(), &st), 1);
    ASSERT_EQ(a.begin(&st), 1);
    ASSERT_EQ(a.absorb(&st, msg.data(), msg.size()), 1);
    ASSERT_EQ(a.finish(out.data(), &st), 1);
    EXPECT_EQ(out, digest(a, msg));
}

INSTANTIATE_TEST_SUITE_P(All, EveryDigest, ::testing::ValuesIn(all_algos()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
