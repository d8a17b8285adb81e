// Published values: FIPS 180-4 (through its example documents), FIPS 202,
// ISO/IEC 10118-3, and the test files of RFC 1319, RFC 1320, RFC 1321, the
// RIPEMD-160 designers and GB/T 32905. Each runs whole, a byte at a time and
// in pieces that straddle the blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/vectors.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::algo;
using digest_test::Bytes;
using digest_test::digest;
using tamzel_test::to_hex;

const std::vector<std::vector<size_t>> kPieces = {{}, {1}, {3, 29}, {7, 64, 3}, {63, 2}};

TEST(KnownAnswer, PublishedExamples) {
    for (const auto& e : digest_test::published_examples())
        for (const auto& pieces : kPieces)
            EXPECT_EQ(to_hex(digest(algo(e.algo), digest_test::text(e.msg), pieces)), e.md)
                << e.algo << " " << e.msg << " in " << pieces.size() << " sizes";
}

// One million 'a': 15625 blocks for the 64-byte family, absorbed in pieces
// that do not divide the block size.
TEST(KnownAnswer, MillionA) {
    struct Million {
        const char* algo;
        const char* md;
    };
    const Million kMillion[] = {
        {"SHA1", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"SHA224", "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
        {"SHA256", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"SHA384", "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {"SHA512",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e"
         "4eadb217ad8cc09b"},
        {"RIPEMD160", "52783243c1697bdbe16d37f97f68f08325dc1528"},
        {"WHIRLPOOL",
         "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490eddc47af32bb2b66c34ff9ad8c6008ad677f7712"
         "6953b226e4ed8b01"},
    };
    Bytes a(1000000, 'a');
    for (const auto& e : kMillion) EXPECT_EQ(to_hex(digest(algo(e.algo), a, 1000)), e.md) << e.algo;
}

// Files of "Len", "Msg" and "MD" records: RFC 1319, 1320 and 1321 appendix
// A.5, the RIPEMD-160 designers' list, GB/T 32905-2016 appendix A with
// further published SM3 values.
TEST(KnownAnswer, VectorFiles) {
    struct File {
        const char* algo;
        const char* path;
        size_t records;
    };
    const File kFiles[] = {
        {"MD2", "rfc1319/rfc-1319.txt", 7},         {"MD4", "rfc1320/rfc-1320.txt", 7},
        {"MD5", "rfc1321/rfc-1321.txt", 7},         {"RIPEMD160", "ripemd160/ripevectors.txt", 8},
        {"SM3", "SM3/oscca.txt", 6},
    };
    for (const File& f : kFiles) {
        auto cases = tamzel_test::load_vectors(f.path);
        ASSERT_EQ(cases.size(), f.records) << f.path;
        for (const auto& c : cases) {
            Bytes msg = c.bytes("Msg");
            msg.resize(size_t(c.num("Len")) / 8);
            for (const auto& pieces : kPieces)
                EXPECT_EQ(to_hex(digest(algo(f.algo), msg, pieces)), c.str("MD"))
                    << f.path << ":" << c.line << " in " << pieces.size() << " sizes";
        }
    }
}

}  // namespace
