// Published example values: FIPS 180-4 (through its example documents),
// FIPS 202, and the test suites of RFC 1319, RFC 1320 and RFC 1321.
#include <gtest/gtest.h>

#include <string>

#include "support/vectors.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::algo;
using digest_test::Bytes;
using digest_test::digest;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

const std::string kTwoBlock = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
const std::string kTwoBlock512 =
    "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu";

struct Example {
    const char* algo;
    std::string msg;
    const char* md;
};

// FIPS 180-4 example values: one block, two blocks.
const Example kFips180[] = {
    {"SHA1", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {"SHA1", kTwoBlock, "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
    {"SHA224", "abc", "23097d223405d8228642a477bda255b32aadbce4bda0b3f7e36c9da7"},
    {"SHA224", kTwoBlock, "75388b16512776cc5dba5da1fd890150b0c6455cb4f58b1952522525"},
    {"SHA256", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"SHA256", kTwoBlock, "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"SHA384", "abc",
     "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
    {"SHA384", kTwoBlock512,
     "09330c33f71147e83d192fc782cd1b4753111b173b3b05d22fa08086e3b0f712fcc7c71a557e2db966c3e9fa91746039"},
    {"SHA512", "abc",
     "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2"
     "a9ac94fa54ca49f"},
    {"SHA512", kTwoBlock512,
     "8e959b75dae313da8cf4f72814fc143f8f7779c6eb9f7fa17299aeadb6889018501d289e4900f7e4331b99dec4b5433ac7d329eeb6dd265"
     "45e96e55b874be909"},
    {"SHA512_224", "abc", "4634270f707b6a54daae7530460842e20e37ed265ceee9a43e8924aa"},
    {"SHA512_256", "abc", "53048e2681941ef99b2e29b76b4c7dabe4c2d0c634fc6d46e0e2f13107e7af23"},
    // FIPS 202 examples: the empty message and "abc".
    {"SHA3_256", "", "a7ffc6f8bf1ed76651c14756a061d662f580ff4de43b49fa82d80a4b80f8434a"},
    {"SHA3_256", "abc", "3a985da74fe225b2045c172d6bd390bd855f086e3e9d525b46bfe24511431532"},
    {"SHAKE128", "", "7f9c2ba4e88f827d616045507605853e"},
};

TEST(KnownAnswer, Fips180And202Examples) {
    for (const auto& e : kFips180)
        EXPECT_EQ(tamzel_test::to_hex(digest(algo(e.algo), text(e.msg))), e.md) << e.algo << " " << e.msg;
}

// One million 'a': 15625 blocks for the 64-byte family, absorbed in pieces
// that do not divide the block size.
TEST(KnownAnswer, MillionA) {
    const Example kMillion[] = {
        {"SHA1", "", "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"SHA224", "", "20794655980c91d8bbb4c1ea97618a4bf03f42581948b2ee4ee7ad67"},
        {"SHA256", "", "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        {"SHA384", "",
         "9d0e1809716474cb086e834e310a4a1ced149e9c00f248527972cec5704c2a5b07b8b3dc38ecc4ebae97ddd87f3d8985"},
        {"SHA512", "",
         "e718483d0ce769644e2e42c7bc15b4638e1f98b13b2044285632a803afa973ebde0ff244877ea60a4cb0432ce577c31beb009c5c2c49aa2e"
         "4eadb217ad8cc09b"},
    };
    Bytes a(1000000, 'a');
    for (const auto& e : kMillion) EXPECT_EQ(tamzel_test::to_hex(digest(algo(e.algo), a, 1000)), e.md) << e.algo;
}

// RFC 1319, 1320 and 1321 appendix A.5 test suites.
TEST(KnownAnswer, RfcTestSuites) {
    for (auto [name, path] : {std::pair{"MD2", "rfc1319/rfc-1319.txt"}, std::pair{"MD4", "rfc1320/rfc-1320.txt"},
                              std::pair{"MD5", "rfc1321/rfc-1321.txt"}}) {
        auto cases = tamzel_test::load_vectors(path);
        ASSERT_EQ(cases.size(), 7u) << path;
        for (const auto& c : cases) {
            Bytes msg = c.bytes("Msg");
            msg.resize(size_t(c.num("Len")) / 8);
            EXPECT_EQ(tamzel_test::to_hex(digest(algo(name), msg)), c.str("MD")) << name << " Len " << c.str("Len");
        }
    }
}

}  // namespace
