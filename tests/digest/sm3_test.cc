// The SM3 record: the final block's padding against compress, the count
// and the wiped buffer, the digest record's entries.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/evp_impl.h"
#include "internal/sm3.h"
#include "support/opener.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::Bytes;
using digest_test::digest;
using digest_test::pattern;
using tamzel_test::to_hex;

const digest_test::Algo& sm3() { return digest_test::algo("SM3"); }

// 55 bytes leave room for the count in the last block, 56 do not.
TEST(Sm3, FinalBlockBoundary) {
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        Bytes msg = pattern(n);
        SM3_STATE s;
        varl_sm3_begin(&s);
        varl_sm3_absorb(&s, msg.data(), n);
        EXPECT_EQ(s.num, n % 64);
        // Pad by hand: the digest of n bytes is the chaining value after the
        // padded blocks, run through compress.
        Bytes padded = msg;
        padded.push_back(0x80);
        while (padded.size() % 64 != 56) padded.push_back(0);
        uint64_t bits = uint64_t(n) * 8;
        for (int i = 7; i >= 0; --i) padded.push_back(static_cast<uint8_t>(bits >> (8 * i)));
        EXPECT_EQ(padded.size(), n <= 55 ? 64u : n <= 119 ? 128u : 192u);
        SM3_STATE t;
        varl_sm3_begin(&t);
        for (size_t at = 0; at < padded.size(); at += 64) varl_sm3_compress(&t, padded.data() + at);
        Bytes want(32);
        for (int i = 0; i < 8; ++i)
            for (int j = 0; j < 4; ++j) want[4 * i + j] = static_cast<uint8_t>(t.h[i] >> (24 - 8 * j));
        EXPECT_EQ(digest(sm3(), msg), want) << n;
        for (std::vector<size_t> split : {std::vector<size_t>{1}, {5, 59}, {64}, {65}, {13}})
            EXPECT_EQ(digest(sm3(), msg, split), want) << n;
    }
}

TEST(Sm3, FinishWipesBufferAndCountCarries) {
    SM3_STATE s;
    varl_sm3_begin(&s);
    s.Nl = 0xFFFFFFF0u;
    varl_sm3_absorb(&s, "abc", 3);
    EXPECT_EQ(s.Nl, 8u);
    EXPECT_EQ(s.Nh, 1u);
    unsigned char out[32];
    EXPECT_EQ(varl_sm3_finish(out, &s), 1);
    EXPECT_EQ(s.num, 0u);
    for (unsigned char b : s.data) EXPECT_EQ(b, 0);
}

}  // namespace

// The digest record's entries work on the context's method data.
TEST(Sm3, RecordEntriesUseTheContextsMethodData) {
    SM3_STATE state;
    evp_md_ctx_st ctx{};
    ctx.md_data = &state;
    ASSERT_EQ(EVP_MD_CTX_method_data_of(&ctx), &state);
    EXPECT_EQ(EVP_MD_CTX_method_data_of(nullptr), nullptr);
    auto via_slot = tamzel_test::call_slot<void*>(tamzel_test::main_interface(), slot::EVP_MD_CTX_method_data_of,
                                                  static_cast<const EVP_MD_CTX*>(&ctx));
    EXPECT_EQ(via_slot, &state);

    memset(&state, 0xA5, sizeof state);
    EXPECT_EQ(sm3_record_begin(&ctx), 1);
    EXPECT_EQ(sm3_record_absorb(&ctx, "a", 1), 1);
    EXPECT_EQ(sm3_record_absorb(&ctx, "bc", 2), 1);
    EXPECT_EQ(sm3_record_absorb(&ctx, nullptr, 0), 1);
    unsigned char md[SM3_DIGEST_LENGTH];
    EXPECT_EQ(sm3_record_finish(&ctx, md), 1);
    EXPECT_EQ(to_hex(Bytes(md, md + sizeof md)),
              "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0");
    EXPECT_EQ(state.num, 0u);
}
