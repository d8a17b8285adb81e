// NIST CAVP SHAVS and SHA3VS response files: ShortMsg, LongMsg, Monte and
// VariableOut, run through every digest they cover.
#include <gtest/gtest.h>

#include <string>

#include "support/vectors.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::algo;
using digest_test::Bytes;
using digest_test::digest;

// Pairs a digest table name with a response file. The name has to match a table row exactly,
// because algo() compares whole strings.
struct MsgFile {
    const char* algo;
    const char* path;
};

class CavpMsg : public ::testing::TestWithParam<MsgFile> {};

TEST_P(CavpMsg, KnownAnswers) {
    const auto& a = algo(GetParam().algo);
    // algo() answers an unknown name with an entry whose function pointers are null, so a mistyped
    // name has to stop here, before digest() calls through them.
    ASSERT_NE(a.name, nullptr);
    auto cases = tamzel_test::load_vectors(GetParam().path);
    // Without this check a file that yields no records would pass, since the loop below would
    // compare nothing.
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        Bytes msg = c.bytes("Msg");
        // Len counts bits: 24 keeps 3 bytes, and 0 drops the single byte that "00" decodes to.
        msg.resize(size_t(c.num("Len")) / 8);  // Len 0 is written as "00"
        // The key of the expected digest depends on the file: MD is used where the record has it,
        // Output otherwise.
        const char* key = c.has("MD") ? "MD" : "Output";
        EXPECT_EQ(tamzel_test::to_hex(digest(a, msg)), c.str(key)) << GetParam().path << " Len " << c.str("Len");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Shavs, CavpMsg,
    ::testing::Values(MsgFile{"SHA1", "nist-shavs/SHA1ShortMsg.rsp"}, MsgFile{"SHA1", "nist-shavs/SHA1LongMsg.rsp"},
                      MsgFile{"SHA224", "nist-shavs/SHA224ShortMsg.rsp"},
                      MsgFile{"SHA224", "nist-shavs/SHA224LongMsg.rsp"},
                      MsgFile{"SHA256", "nist-shavs/SHA256ShortMsg.rsp"},
                      MsgFile{"SHA256", "nist-shavs/SHA256LongMsg.rsp"},
                      MsgFile{"SHA384", "nist-shavs/SHA384ShortMsg.rsp"},
                      MsgFile{"SHA384", "nist-shavs/SHA384LongMsg.rsp"},
                      MsgFile{"SHA512", "nist-shavs/SHA512ShortMsg.rsp"},
                      MsgFile{"SHA512", "nist-shavs/SHA512LongMsg.rsp"},
                      MsgFile{"SHA512_224", "nist-shavs/SHA512_224ShortMsg.rsp"},
                      MsgFile{"SHA512_224", "nist-shavs/SHA512_224LongMsg.rsp"},
                      MsgFile{"SHA512_256", "nist-shavs/SHA512_256ShortMsg.rsp"},
                      MsgFile{"SHA512_256", "nist-shavs/SHA512_256LongMsg.rsp"}));

// The SHAKE rows run at the fixed sizes of the digest table, 16 bytes for SHAKE128 and 32 for
// SHAKE256, so the Output values in these files must have those lengths. Other lengths are covered
// by ShakeVariableOut, which sets the size itself.
INSTANTIATE_TEST_SUITE_P(
    Sha3vs, CavpMsg,
    ::testing::Values(MsgFile{"SHA3_224", "nist-sha3vs/SHA3_224ShortMsg.rsp"},
                      MsgFile{"SHA3_224", "nist-sha3vs/SHA3_224LongMsg.rsp"},
                      MsgFile{"SHA3_256", "nist-sha3vs/SHA3_256ShortMsg.rsp"},
                      MsgFile{"SHA3_256", "nist-sha3vs/SHA3_256LongMsg.rsp"},
                      MsgFile{"SHA3_384", "nist-sha3vs/SHA3_384ShortMsg.rsp"},
                      MsgFile{"SHA3_384", "nist-sha3vs/SHA3_384LongMsg.rsp"},
                      MsgFile{"SHA3_512", "nist-sha3vs/SHA3_512ShortMsg.rsp"},
                      MsgFile{"SHA3_512", "nist-sha3vs/SHA3_512LongMsg.rsp"},
                      MsgFile{"SHAKE128", "nist-sha3vs/SHAKE128ShortMsg.rsp"},
                      MsgFile{"SHAKE128", "nist-sha3vs/SHAKE128LongMsg.rsp"},
                      MsgFile{"SHAKE256", "nist-sha3vs/SHAKE256ShortMsg.rsp"},
                      MsgFile{"SHAKE256", "nist-sha3vs/SHAKE256LongMsg.rsp"}));

// SHAVS section 6.4: each checkpoint hashes MD[i-3] || MD[i-2] || MD[i-1]
// 1000 times starting from three copies of the seed.
class ShaMonte : public ::testing::TestWithParam<MsgFile> {};

TEST_P(ShaMonte, Checkpoints) {
    const auto& a = algo(GetParam().algo);
    auto cases = tamzel_test::load_vectors(GetParam().path);
    // Record 0 supplies the seed and the checkpoints start at record 1, so fewer than two records
    // would leave nothing to compare.
    ASSERT_GE(cases.size(), 2u);
    ASSERT_TRUE(cases[0].has("Seed"));
    Bytes seed = cases[0].bytes("Seed");
    for (size_t j = 1; j < cases.size(); ++j) {
        Bytes md[3] = {seed, seed, seed};
        for (int i = 0; i < 1000; ++i) {
            // The message is joined before the window moves, while md[0] is still the oldest
            // digest. For SHA1 it is 3 x 20 = 60 bytes, for SHA512 3 x 64 = 192.
            Bytes m = md[0];
            m.insert(m.end(), md[1].begin(), md[1].end());
            m.insert(m.end(), md[2].begin(), md[2].end());
            // Drops the oldest digest and appends the newest. The order matters: md[1] must be
            // saved into md[0] before md[2] overwrites it.
            md[0] = md[1];
            md[1] = md[2];
            md[2] = digest(a, m);
        }
        // The last digest seeds the next checkpoint, so one wrong result also makes the
        // checkpoints after it fail. The first failing COUNT is the one to look at.
        seed = md[2];
        EXPECT_EQ(tamzel_test::to_hex(seed), cases[j].str("MD")) << GetParam().path << " COUNT " << cases[j].str("COUNT");
    }
}

INSTANTIATE_TEST_SUITE_P(Shavs, ShaMonte,
                         ::testing::Values(MsgFile{"SHA1", "nist-shavs/SHA1Monte.rsp"},
                                           MsgFile{"SHA224", "nist-shavs/SHA224Monte.rsp"},
                                           MsgFile{"SHA256", "nist-shavs/SHA256Monte.rsp"},
                                           MsgFile{"SHA384", "nist-shavs/SHA384Monte.rsp"},
                                           MsgFile{"SHA512", "nist-shavs/SHA512Monte.rsp"},
                                           MsgFile{"SHA512_224", "nist-shavs/SHA512_224Monte.rsp"},
                                           MsgFile{"SHA512_256", "nist-shavs/SHA512_256Monte.rsp"}));

// SHA3VS: each checkpoint hashes the previous digest 1000 times.
TEST(Sha3Monte, Checkpoints) {
    const auto& a = algo("SHA3_256");
    auto cases = tamzel_test::load_vectors("nist-sha3vs/SHA3_256Monte.rsp");
    ASSERT_GE(cases.size(), 2u);
    // Unlike the SHA loop above there is no window of three: md alone carries the chain, through
    // the 1000 rounds and on into the next checkpoint.
    Bytes md = cases[0].bytes("Seed");
    for (size_t j = 1; j < cases.size(); ++j) {
        // digest() builds its result in a separate vector, so md can be both the input and the
        // target.
        for (int i = 0; i < 1000; ++i) md = digest(a, md);
        EXPECT_EQ(tamzel_test::to_hex(md), cases[j].str("MD")) << "COUNT " << cases[j].str("COUNT");
    }
}

// Output lengths from 2 to 250 bytes: SHAKE256 outputs above 136 bytes
// need a second squeezed block.
TEST(ShakeVariableOut, KnownAnswers) {
    for (auto [path, bits] : {std::pair{"nist-sha3vs/SHAKE128VariableOut.rsp", 128},
                              std::pair{"nist-sha3vs/SHAKE256VariableOut.rsp", 256}}) {
        auto cases = tamzel_test::load_vectors(path);
        ASSERT_FALSE(cases.empty());
        for (const auto& c : cases) {
            Bytes msg = c.bytes("Msg"), want = c.bytes("Output");
            // Outputlen is in bits. Checking it against the decoded Output catches a truncated or
            // misread record before its length is used as the output size.
            ASSERT_EQ(size_t(c.num("Outputlen")), want.size() * 8);
            KECCAK_SPONGE_CTX s;
            ASSERT_EQ(varl_keccak_setup(&s, 0x1f, size_t(bits)), 1);
            // This has to follow the setup call, which stores a default size of its own: 16 bytes
            // for 128 and 32 for 256.
            s.out_size = uint32_t(want.size());
            // One byte more than requested, filled with 0xee as a guard. For a 250-byte output the
            // buffer holds 251, and the last must still be 0xee after finish.
            Bytes out(want.size() + 1, 0xee);
            EXPECT_EQ(varl_keccak_absorb(&s, msg.data(), msg.size()), 1);
            EXPECT_EQ(varl_keccak_finish(out.data(), &s), 1);
            EXPECT_EQ(out.back(), 0xee) << "wrote past the output size";
            // The guard byte goes before the comparison, as vectors of different lengths are never
            // equal.
            out.pop_back();
            EXPECT_EQ(out, want) << path << " COUNT " << c.str("COUNT");
        }
    }
}

}  // namespace
