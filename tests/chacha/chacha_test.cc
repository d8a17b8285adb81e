// ChaCha20: every form chosen through the capability word runs the same
// vectors and edge cases.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "internal/chacha.h"
#include "internal/chacha_x86.h"
#include "internal/mem.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "support/x86_forms.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

using Form = tamzel_test::CapForm;

// Loads n little-endian words, so bytes 01 02 03 04 become 0x04030201. The top byte is cast before
// its shift because a plain uint8_t is promoted to int, where a value of 0x80 or more shifted by
// 24 would not fit. A size mismatch fails the test but returns only from this helper, leaving w
// unfilled.
void words(const Bytes& b, uint32_t* w, size_t n) {
    ASSERT_EQ(b.size(), 4 * n);
    for (size_t i = 0; i < n; ++i)
        w[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
}

// Holds the inputs in the layout the forms take: counter[0] is the block counter and counter[1] to
// counter[3] are the three nonce words. Tests copy the struct and change counter[0] to start
// elsewhere in the same stream.
struct Params {
    uint32_t key[8];
    uint32_t counter[4];
    Params(const Bytes& k, uint32_t c, const Bytes& nonce) {
        words(k, key, 8);
        counter[0] = c;
        words(nonce, counter + 1, 3);
    }
};

// Deterministic filler so that outputs of different lengths differ.
Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    // Adding 1 keeps seed 0 from giving a zero start. Each output byte is the top byte of the
    // state, since the low bits of such a generator repeat after short periods.
    uint32_t x = 0x9e3779b9u * (seed + 1u);
    for (auto& v : b) {
        x = x * 1103515245u + 12345u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// The four counter bytes all differ, so a form that loads the counter in the wrong byte order
// cannot give the right stream by chance.
const Params kSample(pattern(32, 7), 0x01020304, pattern(12, 8));

// Every TEST_P below runs once per form. The form comes from the parameter's capability value
// through chacha20_choose, so the tests do not have to change any global capability word.
class ChaChaForm : public ::testing::TestWithParam<Form> {
protected:
    // A default argument cannot refer to in, so SIZE_MAX stands for its whole length. The output
    // is always as long as in; with a smaller len the bytes past it stay 0, and len must not
    // exceed in.size().
    Bytes run(const Params& p, const Bytes& in, size_t len = SIZE_MAX) {
        if (len == SIZE_MAX) len = in.size();
        Bytes out(in.size(), 0);
        form()(out.data(), in.data(), len, p.key, p.counter);
        return out;
    }
    chacha20_form_fn form() const { return chacha20_choose(GetParam().cap); }
};

// RFC 7539 appendix A.2 (the file keeps its original form).
TEST_P(ChaChaForm, EncryptionVectors) {
    auto cases = tamzel_test::load_vectors("rfc7539/ChaCha20/rfc7539.txt");
    ASSERT_EQ(cases.size(), 3u);
    for (const auto& c : cases) {
        Params p(c.bytes("KEY"), static_cast<uint32_t>(c.num("INITIAL_BLOCK_COUNTER")), c.bytes("NONCE"));
        EXPECT_EQ(to_hex(run(p, c.bytes("PLAINTEXT"))), to_hex(c.bytes("CIPHERTEXT"))) << "line " << c.line;
    }
}

// The output has the length of the plaintext, or 64 bytes when that is empty. The 2.4.2 entry is
// 114 bytes long, so it also covers a full block followed by a partial one of 50 bytes.
struct Kat {
    const char* source;
    const char* key;
    uint32_t counter;
    const char* nonce;
    const char* plaintext;  // hex; empty means 64 zero bytes (the key stream)
    const char* output;
};

const Kat kKats[] = {
    {"RFC 8439 2.3.2", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1,
     "000000090000004a00000000", "",
     "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
     "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
    {"RFC 8439 2.4.2", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1,
     "000000000000004a00000000",
     "4c616469657320616e642047656e746c656d656e206f662074686520636c6173"
     "73206f66202739393a204966204920636f756c64206f6666657220796f75206f"
     "6e6c79206f6e652074697020666f7220746865206675747572652c2073756e73"
     "637265656e20776f756c642062652069742e",
     "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
     "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
     "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
     "5af90bbf74a35be6b40b8eedf2785e42874d"},
    {"RFC 8439 A.1 #2", "0000000000000000000000000000000000000000000000000000000000000000", 1,
     "000000000000000000000000", "",
     "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
     "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
    {"RFC 8439 A.1 #3", "0000000000000000000000000000000000000000000000000000000000000001", 1,
     "000000000000000000000000", "",
     "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
     "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
    {"RFC 8439 A.1 #4", "00ff000000000000000000000000000000000000000000000000000000000000", 2,
     "000000000000000000000000", "",
     "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
     "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096"},
    {"RFC 8439 A.1 #5", "0000000000000000000000000000000000000000000000000000000000000000", 0,
     "000000000000000000000002", "",
     "c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c7"
     "8a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d"},
};

TEST_P(ChaChaForm, PublishedVectors) {
    for (const auto& k : kKats) {
        Params p(hex(k.key), k.counter, hex(k.nonce));
        Bytes in = *k.plaintext ? hex(k.plaintext) : Bytes(64, 0);
        EXPECT_EQ(to_hex(run(p, in)), to_hex(hex(k.output))) << k.source;
    }
}

// Every length from 0 to past the four-block pass gives a prefix of the
// longest output, with misaligned buffers, and matches the integer form.
TEST_P(ChaChaForm, EveryLengthIsAPrefix) {
    // 1094 bytes are 17 whole blocks and 6 bytes, which takes the lengths through several
    // four-block passes and on into a single block and a partial one.
    const size_t kMax = 4 * 256 + 70;
    Bytes in = pattern(kMax + 8, 1);
    Bytes ref(kMax);
    chacha20_integer_keystream_xor(ref.data(), in.data() + 1, kMax, kSample.key, kSample.counter);
    for (size_t len = 0; len <= kMax; ++len) {
        // The filler marks bytes that must stay untouched: 3 before the output and at least 5
        // after it. Input starts at offset 1 and output at offset 3, so the two also differ in
        // alignment from each other.
        Bytes out(kMax + 8, 0xA5);
        form()(out.data() + 3, in.data() + 1, len, kSample.key, kSample.counter);
        ASSERT_EQ(0, std::memcmp(out.data() + 3, ref.data(), len)) << "length " << len;
        for (size_t i = 0; i < out.size(); ++i) {
            bool outside = i < 3 || i >= 3 + len;
            ASSERT_TRUE(!outside || out[i] == 0xA5) << "length " << len << " wrote byte " << i;
        }
    }
}

// A call resumed at any block boundary with the counter advanced continues
// the same stream.
TEST_P(ChaChaForm, ResumesAtBlockBoundaries) {
    const size_t kLen = 1000;
    Bytes in = pattern(kLen, 2);
    Bytes whole = run(kSample, in);
    // The splits run from 0 to 15 blocks. The first makes the leading call empty; the last leaves
    // 1000 - 960 = 40 bytes for the second call.
    for (size_t blocks = 0; blocks * 64 <= kLen; ++blocks) {
        Bytes out(kLen);
        Params p = kSample;
        form()(out.data(), in.data(), blocks * 64, p.key, p.counter);
        // The forms leave the caller's counter alone, so whoever resumes a stream must add the
        // blocks already used.
        p.counter[0] += static_cast<uint32_t>(blocks);
        form()(out.data() + blocks * 64, in.data() + blocks * 64, kLen - blocks * 64, p.key, p.counter);
        ASSERT_EQ(to_hex(out), to_hex(whole)) << "split after " << blocks << " blocks";
    }
}

TEST_P(ChaChaForm, InPlaceEqualsSeparateBuffers) {
    for (size_t len : {1u, 63u, 64u, 255u, 256u, 257u, 700u}) {
        Bytes in = pattern(len, 3);
        // The expected output has to be computed first, because the next call overwrites the
        // input. The lengths sit on and around the 64-byte block and the 256-byte four-block pass.
        Bytes expect = run(kSample, in);
        form()(in.data(), in.data(), len, kSample.key, kSample.counter);
        EXPECT_EQ(to_hex(in), to_hex(expect)) << "length " << len;
    }
}

// The block counter wraps to 0 with the nonce words unchanged, in every
// lane of a multi-block pass (two, four and eight blocks), and the caller's
// counter is only read.
TEST_P(ChaChaForm, CounterWrapsWithoutCarry) {
    // The starts put the wrap at different lanes: 0xFFFFFFFF wraps at the second block, 0xFFFFFFFE
    // at the third, 0xFFFFFFFD at the fourth and 0xFFFFFFFC at the fifth, which only the
    // eight-block run reaches.
    for (uint32_t first : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFCu, 0xFFFFFFFDu})
    for (uint32_t blocks : {2u, 4u, 8u}) {
        Params p = kSample;
        p.counter[0] = first;
        const Params before = p;
        const size_t kLen = blocks * 64;
        Bytes zeros(kLen, 0);
        Bytes out = run(p, zeros);
        EXPECT_EQ(0, std::memcmp(p.counter, before.counter, sizeof p.counter));
        EXPECT_EQ(0, std::memcmp(p.key, before.key, sizeof p.key));
        for (uint32_t b = 0; b < blocks; ++b) {
            Params one = kSample;
            // Unsigned addition gives the wrap, for example 0xFFFFFFFE + 3 = 1. Each block is made
            // by its own integer call with the nonce words untouched, so a carry into counter[1]
            // in the tested form would show as a mismatch.
            one.counter[0] = first + b;  // wraps
            Bytes block(64);
            chacha20_integer_keystream_xor(block.data(), zeros.data(), 64, one.key, one.counter);
            EXPECT_EQ(to_hex(out.data() + 64 * b, 64), to_hex(block)) << std::hex << first << " block " << b;
        }
    }
}

// RFC 8439 2.4: a 65-byte call uses two counter values, the second for one byte.
TEST_P(ChaChaForm, SixtyFiveBytesUseTwoCounters) {
    Bytes zeros(128, 0);
    Bytes two = run(kSample, zeros);
    Bytes out(65);
    form()(out.data(), zeros.data(), 65, kSample.key, kSample.counter);
    // Byte 64 is the first of the second block, so it matches only if the counter moved on for
    // that single byte.
    EXPECT_EQ(to_hex(out), to_hex(two.data(), 65));
}

// The name becomes the suffix of the test name, where gtest accepts only letters, digits and
// underscores, so a new form needs a unique name without spaces or hyphens.
INSTANTIATE_TEST_SUITE_P(Forms, ChaChaForm,
                         ::testing::ValuesIn(tamzel_test::runnable_forms<Form>({
                             {"integer", 0, 0},
                             {"altivec", VARNEL_PPC_ALTIVEC, 0},
                             {"power8", VARNEL_PPC_CRYPTO207, 0},
                             {"avx2", VARNEL_X86_AVX2, VARNEL_X86_AVX2},
                             {"avx512", VARNEL_X86_AVX2 | VARNEL_X86_AVX512, VARNEL_X86_AVX512},
                         })),
                         [](const auto& info) { return std::string(info.param.name); });

// 0x4 is tested before 0x2; the floating-point and family bits choose nothing.
TEST(ChaChaChoice, CapabilityWordPicksTheForm) {
    const struct {
        uint32_t cap;
        chacha20_form_fn form;
    } table[] = {
        {0, chacha20_integer_keystream_xor},
        {VARNEL_PPC_FPU, chacha20_integer_keystream_xor},
        {VARNEL_PPC_FPU | VARNEL_PPC_FAMILY57, chacha20_integer_keystream_xor},
        {VARNEL_PPC_ALTIVEC, chacha20_altivec_keystream_xor},
        {VARNEL_PPC_ALTIVEC | VARNEL_PPC_FPU, chacha20_altivec_keystream_xor},
        {VARNEL_PPC_CRYPTO207, chacha20_power8_keystream_xor},
        {VARNEL_PPC_CRYPTO207 | VARNEL_PPC_ALTIVEC | VARNEL_PPC_FPU, chacha20_power8_keystream_xor},
    };
    for (const auto& row : table) EXPECT_EQ(chacha20_choose(row.cap), row.form) << std::hex << row.cap;
#if TAMZEL_X86
    // The x86 bits win over the others: AVX2 is chosen although the CRYPTO207 bit is set, and
    // AVX512 is chosen over AVX2 when both are present.
    EXPECT_EQ(chacha20_choose(VARNEL_PPC_CRYPTO207 | VARNEL_X86_AVX2), chacha20_avx2_keystream_xor);
    EXPECT_EQ(chacha20_choose(VARNEL_X86_AVX2 | VARNEL_X86_AVX512), chacha20_avx512_keystream_xor);
#endif
}

// Every form against the integer one over random lengths, alignments and a
// split point (the second call starts at the next block counter).
TEST_P(ChaChaForm, AgreesWithTheIntegerForm) {
    std::mt19937 rng(9);
    // The 16 spare bytes leave room for the random start offsets of 0 to 15 at the full length of
    // 4096.
    std::vector<uint8_t> in_store(4096 + 16), out_store(4096 + 16), ref(4096);
    for (int run = 0; run < 300; ++run) {
        // The split is a random position rounded down to a whole block: with len 1000 and a draw
        // of 700, 700 / 64 is 10 and split is 640. Taking the remainder by len + 1 allows split to
        // equal len and avoids a division by zero when len is 0.
        const size_t len = rng() % 4097, split = 64 * ((rng() % (len + 1)) / 64);
        uint8_t* in = in_store.data() + rng() % 16;
        uint8_t* out = out_store.data() + rng() % 16;
        for (size_t i = 0; i < len; ++i) in[i] = static_cast<uint8_t>(rng());
        Params p = kSample;
        // Odd runs start at most 69 below the top of the counter range, so many of them wrap
        // within their up to 64 blocks; even runs start anywhere.
        p.counter[0] = (run & 1) ? 0xffffffffu - rng() % 70 : rng();
        chacha20_integer_keystream_xor(ref.data(), in, len, p.key, p.counter);
        form()(out, in, split, p.key, p.counter);
        Params q = p;
        q.counter[0] += static_cast<uint32_t>(split / 64);
        form()(out + split, in + split, len - split, q.key, q.counter);
        ASSERT_EQ(std::memcmp(out, ref.data(), len), 0) << "length " << len << " split " << split;
    }
}

// The entry runs the form of the opener's capability word.
TEST(ChaChaEntry, MatchesTheIntegerForm) {
    for (size_t len : {0u, 1u, 64u, 300u, 1000u}) {
        Bytes in = pattern(len + 1, 4);
        // Both buffers have one byte more than is asked for, and the comparison covers it, so a
        // write past len by the entry alone shows up. It also keeps the vectors non-empty for
        // length 0.
        Bytes a(len + 1, 0x5A), b(len + 1, 0x5A);
        chacha20_keystream_xor(a.data(), in.data(), len, kSample.key, kSample.counter);
        chacha20_integer_keystream_xor(b.data(), in.data(), len, kSample.key, kSample.counter);
        EXPECT_EQ(to_hex(a), to_hex(b)) << "length " << len;
    }
}

}  // namespace
