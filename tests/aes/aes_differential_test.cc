// Each set's multi-block functions against the portable vector-crypto set
// over random lengths, buffer alignments and split points.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "aes/aes_sets.h"

using namespace tamzel_test;

namespace {

// Runs each set picked by capability word and one fixed reference set on the same random keys,
// inputs and chaining values, and compares the bytes they produce. runs() draws the lengths and
// split points, Buffers lays the data out at the wanted offsets, and each test expands the same
// key once per set, because a schedule is passed only to functions of the set that made it. The
// set under test takes a message in two calls that hand on the IV, counter or tweak, and also in
// one call; both must match the reference. A set without the function in question skips that test.
constexpr size_t kMax = 4096;

// len and split count bytes, with split <= len. The alignments are offsets of 0 to 15 bytes, and
// bits is the AES key size.
struct Case {
    size_t len, split;
    int in_align, out_align, bits;
};

// The seed fixes the sequence, so each set sees the same cases and a failure can be repeated.
// Eleven fixed lengths follow the n random cases, 161 in all for n = 150.
std::vector<Case> runs(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::vector<Case> out;
    for (int i = 0; i < n; ++i) {
        Case r;
        r.len = rng() % (kMax + 1);
        r.split = r.len ? rng() % (r.len + 1) : 0;
        r.in_align = static_cast<int>(rng() % 16);
        r.out_align = static_cast<int>(rng() % 16);
        r.bits = 128 + 64 * static_cast<int>(rng() % 3);
        out.push_back(r);
    }
    // Lengths around the eight- and sixteen-block steps.
    for (size_t len : {0, 15, 16, 17, 127, 128, 129, 255, 256, 272, 4096})
        out.push_back({len, len / 2, 3, 5, 128});
    return out;
}

struct Buffers {
    // An offset of at most 15 plus kMax bytes fits in the 32 spare bytes. in and out point into
    // this object's own vectors, so a copy would still point at the source's storage.
    std::vector<uint8_t> in_store = std::vector<uint8_t>(kMax + 32), out_store = std::vector<uint8_t>(kMax + 32),
                         ref = std::vector<uint8_t>(kMax);
    uint8_t *in, *out;
    Buffers(const Case& r, std::mt19937& rng) {
        in = in_store.data() + r.in_align;
        out = out_store.data() + r.out_align;
        for (size_t i = 0; i < r.len; ++i) in[i] = static_cast<uint8_t>(rng());
    }
};

class Differential : public testing::TestWithParam<uint32_t> {
protected:
    const tamzel::aes::Impl& impl = set_for(GetParam());
    const tamzel::aes::Impl& ref = tamzel::aes::kPower8Impl;
};

TEST_P(Differential, CbcBothDirectionsInTwoCalls) {
    if (!impl.cbc) GTEST_SKIP() << "no CBC function in this set";
    std::mt19937 rng(1);
    for (const Case& r : runs(11, 150)) {
        Buffers b(r, rng);
        uint8_t key[32];
        for (auto& x : key) x = static_cast<uint8_t>(rng());
        SetKey k(impl, Bytes(key, key + r.bits / 8));
        AES_SCHED re, rd;
        ASSERT_EQ(ref.prepare_encrypt(key, r.bits, &re), 0);
        ASSERT_EQ(ref.prepare_decrypt(key, r.bits, &rd), 0);
        // Both round down to whole blocks, and split <= len keeps the rounded split within whole:
        // 100 and 50 become 96 and 48, which leaves 48 bytes for the second call.
        const size_t whole = r.len & ~size_t{15}, split = r.split & ~size_t{15};
        for (int enc : {1, 0}) {
            uint8_t iv[16], riv[16];
            for (auto& x : iv) x = static_cast<uint8_t>(rng());
            std::memcpy(riv, iv, 16);
            ref.cbc(b.in, b.ref.data(), whole, enc ? &re : &rd, riv, enc);
            impl.cbc(b.in, b.out, split, enc ? &k.enc : &k.dec, iv, enc);
            // Continues from the iv the first call left behind, so the two calls have to chain
            // like the reference's single one.
            impl.cbc(b.in + split, b.out + split, whole - split, enc ? &k.enc : &k.dec, iv, enc);
            ASSERT_EQ(std::memcmp(b.out, b.ref.data(), whole), 0) << r.len << " split " << split << " enc " << enc;
            ASSERT_EQ(std::memcmp(iv, riv, 16), 0) << r.len;
            // In place gives the same.
            std::memcpy(riv, iv, 16);
            // This round starts from the IV reached above, not the first one, so b.ref is computed
            // again below. b.in keeps the input for the reference.
            std::memcpy(b.out, b.in, whole);
            impl.cbc(b.out, b.out, whole, enc ? &k.enc : &k.dec, iv, enc);
            ref.cbc(b.in, b.ref.data(), whole, enc ? &re : &rd, riv, enc);
            ASSERT_EQ(std::memcmp(b.out, b.ref.data(), whole), 0) << r.len << " in place";
        }
    }
}

TEST_P(Differential, Ctr32InTwoCallsAndAcrossTheWrap) {
    if (!impl.ctr32) GTEST_SKIP() << "no counter function in this set";
    std::mt19937 rng(2);
    for (const Case& r : runs(12, 150)) {
        Buffers b(r, rng);
        uint8_t key[32], ctr[16];
        for (auto& x : key) x = static_cast<uint8_t>(rng());
        for (auto& x : ctr) x = static_cast<uint8_t>(rng());
        // Half the runs start a few blocks before the counter word wraps.
        if (rng() & 1) std::memset(ctr + 12, 0xff, 3), ctr[15] = static_cast<uint8_t>(0xff - rng() % 40);
        AES_SCHED ke, re;
        ASSERT_EQ(impl.prepare_encrypt(key, r.bits, &ke), 0);
        ASSERT_EQ(ref.prepare_encrypt(key, r.bits, &re), 0);
        // A tail shorter than a block is dropped: 272 bytes split at 136 give 17 blocks, 8 of them
        // in the first call.
        const size_t blocks = r.len / 16, first = r.split / 16;
        ref.ctr32(b.in, b.ref.data(), blocks, &re, ctr);
        impl.ctr32(b.in, b.out, first, &ke, ctr);
        uint8_t next[16];
        std::memcpy(next, ctr, 16);
        // The second call's counter is worked out here, as the later calls rely on ctr staying
        // unchanged. Only the last four bytes count, big-endian and modulo 2^32: ffffffd8 plus 50
        // blocks gives 0000000a, with no carry into byte 11.
        uint32_t c = (uint32_t{ctr[12]} << 24 | uint32_t{ctr[13]} << 16 | uint32_t{ctr[14]} << 8 | ctr[15]) +
                     static_cast<uint32_t>(first);
        for (int i = 0; i < 4; ++i) next[15 - i] = static_cast<uint8_t>(c >> (8 * i));
        impl.ctr32(b.in + 16 * first, b.out + 16 * first, blocks - first, &ke, next);
        ASSERT_EQ(std::memcmp(b.out, b.ref.data(), 16 * blocks), 0) << r.len << " split " << first;
        std::memcpy(b.out, b.in, 16 * blocks);
        impl.ctr32(b.out, b.out, blocks, &ke, ctr);
        ASSERT_EQ(std::memcmp(b.out, b.ref.data(), 16 * blocks), 0) << r.len << " in place";
    }
}

TEST_P(Differential, XtsUnitsAndPieces) {
    if (!impl.xts_encrypt) GTEST_SKIP() << "no XTS functions in this set";
    std::mt19937 rng(3);
    for (const Case& r : runs(13, 150)) {
        // XTS is defined for AES-128 and AES-256 only.
        if (r.bits == 192) continue;
        Buffers b(r, rng);
        uint8_t key[32], key2[32], iv[16];
        for (auto& x : key) x = static_cast<uint8_t>(rng());
        for (auto& x : key2) x = static_cast<uint8_t>(rng());
        for (auto& x : iv) x = static_cast<uint8_t>(rng());
        SetKey k(impl, Bytes(key, key + r.bits / 8));
        AES_SCHED kt, re, rd, rt;
        // The tweak is encrypted in both directions, so key2 needs no decryption schedule.
        ASSERT_EQ(impl.prepare_encrypt(key2, r.bits, &kt), 0);
        ASSERT_EQ(ref.prepare_encrypt(key, r.bits, &re), 0);
        ASSERT_EQ(ref.prepare_decrypt(key, r.bits, &rd), 0);
        ASSERT_EQ(ref.prepare_encrypt(key2, r.bits, &rt), 0);
        for (bool enc : {true, false}) {
            auto f = enc ? impl.xts_encrypt : impl.xts_decrypt;
            auto rf = enc ? ref.xts_encrypt : ref.xts_decrypt;
            const void* data = enc ? static_cast<const void*>(&k.enc) : &k.dec;
            const void* rdata = enc ? static_cast<const void*>(&re) : &rd;
            uint8_t v[16], rv[16];
            std::memcpy(v, iv, 16);
            std::memcpy(rv, iv, 16);
            // A unit too short for XTS is refused, so the return codes must agree before any
            // output is compared.
            const int want = rf(b.in, b.ref.data(), r.len, rdata, &rt, rv);
            ASSERT_EQ(f(b.in, b.out, r.len, data, &kt, v), want) << r.len;
            if (want) continue;
            ASSERT_EQ(std::memcmp(b.out, b.ref.data(), r.len), 0) << r.len << " enc " << enc;
            // Without a tweak key the unit goes in two pieces of whole blocks.
            const size_t whole = r.len & ~size_t{15}, split = r.split & ~size_t{15};
            // Each piece needs at least one block: 40 bytes split at 20 give two pieces of 16,
            // while a split at 10 is passed over.
            if (split < 16 || whole - split < 16) continue;
            uint8_t t[16];
            // With a null tweak key the functions take an already encrypted tweak, and the first
            // piece leaves t ready for the second.
            impl.encrypt(iv, t, &kt);
            // Clears the one-call result, which could otherwise hide a piece that was never
            // written.
            std::memset(b.out, 0, r.len);
            ASSERT_EQ(f(b.in, b.out, split, data, nullptr, t), 0);
            ASSERT_EQ(f(b.in + split, b.out + split, whole - split, data, nullptr, t), 0);
            // Ciphertext stealing changes the end of a unit that is not whole blocks, so the
            // earlier reference output cannot serve for the shortened length.
            ASSERT_EQ(rf(b.in, b.ref.data(), whole, rdata, &rt, rv), 0);
            ASSERT_EQ(std::memcmp(b.out, b.ref.data(), whole), 0) << r.len << " pieces, enc " << enc;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Sets, Differential, testing::ValuesIn(kSetWords), set_name);

}  // namespace
