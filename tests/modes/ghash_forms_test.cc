// The GHASH forms against the 4-bit table form over random lengths, buffer
// alignments and split points, and the set-up's choice by capability word.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "internal/ghash_x86.h"
#include "internal/mem.h"
#include "internal/modes.h"
#include "support/x86_forms.h"

using namespace tamzel_test;

namespace {

struct Form {
    const char* name;
    uint32_t word;
    void (*init)(GCM128_U128*, const GCM128_U128*);
    GHASH_MULTIPLY_FN multiply;
    GHASH_BLOCKS_FN hash;
};

std::vector<Form> forms() {
    std::vector<Form> all = {{"clmul", 0, gcm128_power8_init, gcm128_power8_multiply, gcm128_power8_hash}};
#if TAMZEL_X86
    all.push_back({"pclmul", VARNEL_X86_PCLMUL, gcm128_x86_init, gcm128_pclmul_multiply, gcm128_pclmul_hash});
    all.push_back({"vpclmul", VARNEL_X86_PCLMUL | VARNEL_X86_VAES, gcm128_x86_init, gcm128_pclmul_multiply,
                   gcm128_vpclmul_hash});
#endif
    std::vector<Form> out;
    for (const Form& f : all)
        if (processor_has(f.word)) out.push_back(f);
    return out;
}

class GhashForm : public testing::TestWithParam<Form> {};

TEST_P(GhashForm, AgreesWithTheTableForm) {
    const Form& f = GetParam();
    std::mt19937 rng(7);
    std::vector<uint8_t> store(4096 + 16);
    for (int run = 0; run < 300; ++run) {
        GCM128_U128 h{(uint64_t{rng()} << 32) | rng(), (uint64_t{rng()} << 32) | rng()};
        if (run == 0) h = {0, 1};
        if (run == 1) h = {~uint64_t{0}, ~uint64_t{0}};
        GCM128_U128 ref_t[16], t[16];
        gcm128_table_init(ref_t, &h);
        f.init(t, &h);
        const size_t len = (rng() % 4097) & ~size_t{15}, split = len ? (rng() % (len + 1)) & ~size_t{15} : 0;
        uint8_t* in = store.data() + rng() % 16;
        for (size_t i = 0; i < len; ++i) in[i] = static_cast<uint8_t>(rng());
        uint8_t want[16], got[16];
        for (auto& x : want) x = static_cast<uint8_t>(rng());
        std::memcpy(got, want, 16);
        gcm128_table_hash(want, ref_t, in, len);
        f.hash(got, t, in, split);
        f.hash(got, t, in + split, len - split);
        ASSERT_EQ(std::memcmp(want, got, 16), 0) << f.name << " len " << len << " split " << split;
        gcm128_table_multiply(want, ref_t);
        f.multiply(got, t);
        ASSERT_EQ(std::memcmp(want, got, 16), 0) << f.name << " multiply";
    }
}

// The hash ignores a trailing partial block and leaves a zero-length call alone.
TEST_P(GhashForm, WholeBlocksOnly) {
    const Form& f = GetParam();
    GCM128_U128 h{0x66e94bd4ef8a2c3bull, 0x884cfa59ca342b2eull}, t[16];
    f.init(t, &h);
    uint8_t in[300] = {5}, a[16] = {1}, b[16] = {1};
    f.hash(a, t, in, 299);
    f.hash(b, t, in, 288);
    EXPECT_EQ(std::memcmp(a, b, 16), 0);
    uint8_t c[16] = {9}, d[16] = {9};
    f.hash(c, t, in, 15);
    EXPECT_EQ(std::memcmp(c, d, 16), 0);
}

INSTANTIATE_TEST_SUITE_P(Forms, GhashForm, testing::ValuesIn(forms()),
                         [](const testing::TestParamInfo<Form>& i) { return std::string(i.param.name); });

#if TAMZEL_X86
// Two runs hashed together equal the runs hashed one after the other, up
// to and past the eight blocks of one reduction, partial tails ignored, in
// the 128-bit form and, where the processor has it, the 512-bit one.
TEST(GhashPclmul, TwoRunsAsOne) {
    if (!processor_has(VARNEL_X86_PCLMUL)) GTEST_SKIP() << "no PCLMULQDQ";
    std::mt19937 rng(11);
    uint8_t a[64 + 7], b[192 + 7];
    for (auto& x : a) x = static_cast<uint8_t>(rng());
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    GCM128_U128 h{0x66e94bd4ef8a2c3bull, 0x884cfa59ca342b2eull}, t[16];
    gcm128_x86_init(t, &h);
    for (size_t alen : {0u, 16u, 48u, 64u, 23u})
        for (size_t blen : {0u, 16u, 64u, 80u, 112u, 128u, 192u, 37u}) {
            uint8_t want[16] = {3, 1, 4, 1, 5}, got[16] = {3, 1, 4, 1, 5};
            gcm128_pclmul_hash(want, t, a, alen);
            gcm128_pclmul_hash(want, t, b, blen);
            gcm128_pclmul_hash2(got, t, a, alen, b, blen);
            ASSERT_EQ(std::memcmp(want, got, 16), 0) << alen << " + " << blen;
            if (!processor_has(VARNEL_X86_PCLMUL | VARNEL_X86_VAES)) continue;
            uint8_t wide[16] = {3, 1, 4, 1, 5};
            gcm128_vpclmul_hash2(wide, t, a, alen, b, blen);
            ASSERT_EQ(std::memcmp(want, wide, 16), 0) << "512-bit, " << alen << " + " << blen;
        }
}

// Each of the sixteen table entries multiplies by its own power of H: an
// entry moved into the first power's place multiplies as many times by H
// as its power, for several keys (among them 1, the highest bit alone and
// all ones, where a slip in the tree of products shows at once).
TEST(GhashPclmul, EveryTableEntryIsItsPowerOfH) {
    if (!processor_has(VARNEL_X86_PCLMUL)) GTEST_SKIP() << "no PCLMULQDQ";
    const GCM128_U128 keys[] = {{0x66e94bd4ef8a2c3bull, 0x884cfa59ca342b2eull},
                                {0, 1},
                                {0x8000000000000000ull, 0},
                                {~0ull, ~0ull},
                                {0xb83b533708bf535dull, 0x0aa6e52980d53b78ull}};
    for (const GCM128_U128& h : keys) {
        GCM128_U128 t[16];
        gcm128_x86_init(t, &h);
        for (int i = 1; i <= 16; ++i) {
            GCM128_U128 one[16] = {};
            one[15] = t[16 - i];
            uint8_t want[16], got[16];
            for (int k = 0; k < 16; ++k) want[k] = got[k] = static_cast<uint8_t>(0x5c ^ (k * 29) ^ i);
            for (int k = 0; k < i; ++k) gcm128_pclmul_multiply(want, t);
            gcm128_pclmul_multiply(got, one);
            ASSERT_EQ(std::memcmp(want, got, 16), 0) << "H^" << i << " of key " << std::hex << h.hi << ":" << h.lo;
        }
    }
}

TEST(GhashSetup, X86BitsPickTheCarryLessForms) {
    unsigned char k[16] = {};
    GCM128_STATE s;
    const BLOCK128_FN enc = [](const unsigned char* in, unsigned char* out, const void*) {
        std::memcpy(out, in, 16);
    };
    gcm128_setup_for(&s, k, enc, VARNEL_PPC_CRYPTO207 | VARNEL_X86_PCLMUL);
    EXPECT_EQ(s.ghash, gcm128_pclmul_hash);
    EXPECT_EQ(s.gmult, gcm128_pclmul_multiply);
    gcm128_setup_for(&s, k, enc, VARNEL_X86_PCLMUL | VARNEL_X86_VAES);
    EXPECT_EQ(s.ghash, gcm128_vpclmul_hash);
    gcm128_setup_for(&s, k, enc, VARNEL_X86_VAES);
    EXPECT_EQ(s.ghash, gcm128_table_hash);
}
#endif

}  // namespace
