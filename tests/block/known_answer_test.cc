// Published known answers of the block ciphers, one row per source: every
// block of every vector in both directions, out of place and in place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/block/block_table.h"

namespace {

using namespace block_test;

struct Source {
    const char* name;  // cipher and source
    const Cipher* cipher;
    std::vector<Kat> (*load)();
    size_t count;  // the vectors the source holds
};

std::vector<Kat> with_plaintext(const char* pt, std::initializer_list<std::pair<const char*, const char*>> keys_cts) {
    std::vector<Kat> out;
    for (auto [key, ct] : keys_cts) out.push_back({hex(key), hex(pt), hex(ct), 0});
    return out;
}

const Source kSources[] = {
    // RFC 3713, appendix A.
    {"Camellia_Rfc3713", &kCamellia,
     [] {
         return with_plaintext(
             "0123456789abcdeffedcba9876543210",
             {{"0123456789abcdeffedcba9876543210", "67673138549669730857065648eabe43"},
              {"0123456789abcdeffedcba98765432100011223344556677", "b4993401b3e996f84ee5cee7d79b09b9"},
              {"0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff", "9acc237dff16d76c20ef7c919e3a7509"}});
     },
     3},
    // The designers' published vectors (subset: two keys per key size).
    {"Camellia_Designers128", &kCamellia, [] { return load_kpc("Camellia/camellia-128-ecb.txt"); }, 256},
    {"Camellia_Designers192", &kCamellia, [] { return load_kpc("Camellia/camellia-192-ecb.txt"); }, 256},
    {"Camellia_Designers256", &kCamellia, [] { return load_kpc("Camellia/camellia-256-ecb.txt"); }, 256},
    // RFC 4269, appendix B.
    {"Seed_Rfc4269", &kSeed, [] { return load_records("SEED/rfc-4269.txt"); }, 4},
    // RFC 5794, appendix A.
    {"Aria_Rfc5794", &kAria,
     [] {
         return with_plaintext(
             "00112233445566778899aabbccddeeff",
             {{"000102030405060708090a0b0c0d0e0f", "d718fbd6ab644c739da95f3be6451778"},
              {"000102030405060708090a0b0c0d0e0f1011121314151617", "26449c1805dbe7aa25a468ce263a9e79"},
              {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "f92bd7c79fb72e2f2b8f80c1972d24fc"}});
     },
     3},
    // The SM4 draft's ECB examples (A.1 from GB/T 32907-2016, A.2.1 over two
    // blocks), block by block.
    {"Sm4_DraftEcb", &kSm4, [] { return load_records("SM4/draft-ribose-cfrg-sm4-10-ecb.txt"); }, 4},
};

void PrintTo(const Source& s, std::ostream* os) { *os << s.name; }

class PublishedVectors : public testing::TestWithParam<Source> {};

TEST_P(PublishedVectors, EveryBlockBothWaysAndInPlace) {
    const Source& src = GetParam();
    const std::vector<Kat> kats = src.load();
    ASSERT_EQ(kats.size(), src.count);
    for (const Kat& k : kats) {
        SCOPED_TRACE(testing::Message() << to_hex(k.key) << " (line " << k.line << ")");
        const Keyed keyed(*src.cipher, k.key);
        ASSERT_TRUE(keyed.ok);
        ASSERT_EQ(k.pt.size(), k.ct.size());
        ASSERT_EQ(k.pt.size() % 16, 0u);
        ASSERT_FALSE(k.pt.empty());
        for (size_t at = 0; at < k.pt.size(); at += 16) check_block(keyed, k.pt.data() + at, k.ct.data() + at);
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, PublishedVectors, testing::ValuesIn(kSources),
                         [](const testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });

}  // namespace
