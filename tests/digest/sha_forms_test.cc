// Every SHA-256 and SHA-512 block-function form (the integer forms, the
// vector forms and the capability-selected entry) through the same CAVP
// tables, and through inputs that are misaligned and cross a 4096-byte
// boundary.
#include <gtest/gtest.h>

#include <cstring>

#include "crypto/sha/sha_local.h"
#include "internal/md_family.h"
#include "internal/services.h"
#include "support/vectors.h"
#include "tests/digest/digest_table.h"

namespace {

using digest_test::Bytes;

struct Form {
    const char* name;
    void (*blocks256)(SHA256_STATE*, const void*, size_t);
    void (*blocks512)(SHA512_STATE*, const void*, size_t);
    Bytes (*digest)(const char* family, const Bytes& msg);
};

template <void (*B256)(SHA256_STATE*, const void*, size_t), void (*B512)(SHA512_STATE*, const void*, size_t)>
Bytes digest_with(const char* family, const Bytes& msg) {
    const std::string f = family;
    Bytes out;
    if (f == "SHA224" || f == "SHA256") {
        SHA256_STATE s;
        f == "SHA224" ? SHA224_begin(&s) : SHA256_begin(&s);
        tamzel::md::absorb<SHA256_STATE, B256>(&s, msg.data(), msg.size());
        tamzel::md::finish64<SHA256_STATE, B256, true>(&s);
        for (uint32_t i = 0; i < s.out_size / 4; ++i)
            for (int k = 3; k >= 0; --k) out.push_back(uint8_t(s.h[i] >> (8 * k)));
        return out;
    }
    SHA512_STATE s;
    if (f == "SHA384") SHA384_begin(&s);
    if (f == "SHA512") SHA512_begin(&s);
    if (f == "SHA512_224") varl_sha512_224_begin(&s);
    if (f == "SHA512_256") varl_sha512_256_begin(&s);
    tamzel::sha::absorb128<B512>(&s, msg.data(), msg.size());
    tamzel::sha::finish128<B512>(&s);
    for (uint32_t i = 0; i < 8; ++i)
        for (int k = 7; k >= 0; --k) out.push_back(uint8_t(s.h[i] >> (8 * k)));
    out.resize(s.out_size);
    return out;
}

// The selected entry with the vector-crypto bit set in the capability word.
Bytes digest_crypto207(const char* family, const Bytes& msg) {
    const uint32_t saved = varl_ppccap();
    varl_ppccap_set(saved | VARNEL_PPC_CRYPTO207);
    Bytes out = digest_with<sha256_blocks, sha512_blocks>(family, msg);
    varl_ppccap_set(saved);
    return out;
}

const Form kForms[] = {
    {"integer", sha256_blocks_ppc, sha512_blocks_ppc, digest_with<sha256_blocks_ppc, sha512_blocks_ppc>},
    {"vector", sha256_blocks_power8, sha512_blocks_power8, digest_with<sha256_blocks_power8, sha512_blocks_power8>},
    {"selected", sha256_blocks, sha512_blocks, digest_with<sha256_blocks, sha512_blocks>},
    {"selected_crypto207", sha256_blocks, sha512_blocks, digest_crypto207},
};

class ShaForm : public ::testing::TestWithParam<Form> {};

TEST_P(ShaForm, CavpShortAndLongMessages) {
    for (const char* family : {"SHA224", "SHA256", "SHA384", "SHA512", "SHA512_224", "SHA512_256"}) {
        for (const char* kind : {"ShortMsg", "LongMsg"}) {
            std::string path = std::string("nist-shavs/") + family + kind + ".rsp";
            auto cases = tamzel_test::load_vectors(path);
            ASSERT_FALSE(cases.empty()) << path;
            for (const auto& c : cases) {
                Bytes msg = c.bytes("Msg");
                msg.resize(size_t(c.num("Len")) / 8);
                EXPECT_EQ(tamzel_test::to_hex(GetParam().digest(family, msg)), c.str("MD"))
                    << path << " Len " << c.str("Len");
            }
        }
    }
}

// Blocks at every misalignment, starting a little before a 4096-byte
// boundary so that one block straddles it; the result must match the same
// blocks run from an aligned copy.
TEST_P(ShaForm, MisalignedAcrossPageBoundary) {
    alignas(4096) static uint8_t page[3 * 4096];
    for (size_t i = 0; i < sizeof page; ++i) page[i] = uint8_t(i * 13 + 5);
    constexpr size_t kBlocks = 6;
    for (size_t lead : {1u, 2u, 3u, 5u, 64u + 1, 128u + 3, 200u}) {
        const uint8_t* in = page + 4096 + 4096 - 3 * 128 + lead;  // crosses 8192
        alignas(8) uint8_t copy[kBlocks * 128];
        std::memcpy(copy, in, sizeof copy);

        SHA256_STATE a, b;
        SHA256_begin(&a);
        b = a;
        GetParam().blocks256(&a, in, kBlocks);
        sha256_blocks_power8(&b, copy, kBlocks);
        EXPECT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << "lead " << lead;

        SHA512_STATE c, d;
        SHA512_begin(&c);
        d = c;
        GetParam().blocks512(&c, in, kBlocks);
        sha512_blocks_ppc(&d, copy, kBlocks);
        EXPECT_EQ(std::memcmp(c.h, d.h, sizeof c.h), 0) << "lead " << lead;
    }
}

INSTANTIATE_TEST_SUITE_P(All, ShaForm, ::testing::ValuesIn(kForms),
                         [](const auto& info) { return std::string(info.param.name); });

// SHA-1 has one form; the same boundary walk applies.
TEST(Sha1Form, MisalignedAcrossPageBoundary) {
    alignas(4096) static uint8_t page[2 * 4096];
    for (size_t i = 0; i < sizeof page; ++i) page[i] = uint8_t(i * 11 + 3);
    for (size_t lead : {1u, 2u, 3u, 63u}) {
        const uint8_t* in = page + 4096 - 2 * 64 - 64 + lead;
        alignas(8) uint8_t copy[5 * 64];
        std::memcpy(copy, in, sizeof copy);
        SHA1_STATE a, b;
        SHA1_begin(&a);
        b = a;
        sha1_blocks_ppc(&a, in, 5);
        sha1_blocks_ppc(&b, copy, 5);
        EXPECT_EQ(std::memcmp(a.h, b.h, sizeof a.h), 0) << "lead " << lead;
    }
}

}  // namespace
