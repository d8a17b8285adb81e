// Poly1305: every form chosen through the capability word runs the same
// vectors, splits and edge cases.
#include <gtest/gtest.h>

#include <cfenv>
#include <cstring>
#include <string>
#include <vector>

#include "internal/mem.h"
#include "internal/poly1305.h"
#include "internal/poly1305_x86.h"
#include "support/x86_forms.h"
#include "support/hex.h"
#include "support/vectors.h"

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace {

using Form = tamzel_test::CapForm;

class Poly1305Form : public ::testing::TestWithParam<Form> {
protected:
    void setup(POLY1305_STATE* st, const Bytes& key) {
        ASSERT_EQ(key.size(), 32u);
        EXPECT_EQ(poly1305_setup_for(st, key.data(), GetParam().cap), 1);
    }
    // Absorbs msg in pieces of the given sizes (cycled when asked), then the rest.
    std::string tag(const Bytes& key, const Bytes& msg, const std::vector<size_t>& pieces = {}, bool cycle = false) {
        POLY1305_STATE st;
        setup(&st, key);
        size_t at = 0;
        for (size_t i = 0; at < msg.size() && (cycle ? !pieces.empty() : i < pieces.size()); ++i) {
            size_t n = std::min(pieces[i % pieces.size()], msg.size() - at);
            Poly1305_absorb(&st, msg.data() + at, n);
            at += n;
        }
        Poly1305_absorb(&st, msg.data() + at, msg.size() - at);
        unsigned char out[16];
        Poly1305_emit_tag(&st, out);
        return to_hex(out, 16);
    }
};

Bytes pattern(size_t n, uint8_t seed) {
    Bytes b(n);
    uint32_t x = 0x7f4a7c15u * (seed + 1u);
    for (auto& v : b) {
        x = x * 1664525u + 1013904223u;
        v = static_cast<uint8_t>(x >> 24);
    }
    return b;
}

// RFC 7539 appendix A.3 and section 2.5.2's neighbours in the original
// file: the final-reduction cases (h >= p, h + s past 2^128, limbs all
// ones) among them.
TEST_P(Poly1305Form, FileVectors) {
    auto cases = tamzel_test::load_vectors("rfc7539/poly1305/rfc7539.txt");
    ASSERT_EQ(cases.size(), 11u);
    for (const auto& c : cases)
        EXPECT_EQ(tag(c.bytes("KEY"), c.bytes("MSG")), to_hex(c.bytes("TAG"))) << "line " << c.line;
}

// RFC 8439 2.5.2.
TEST_P(Poly1305Form, CryptographicForumVector) {
    const char* msg = "Cryptographic Forum Research Group";
    Bytes m(msg, msg + std::strlen(msg));
    EXPECT_EQ(tag(hex("85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b"), m),
              "a8061dc1305136c6c22b8baf0c0127a9");
}

// Any split of the input gives the same tag: one cut at every offset of a
// message long enough for the four-block steps, then mixed piece sizes
// that move between the short and long block calls.
TEST_P(Poly1305Form, SplitsGiveTheSameTag) {
    auto cases = tamzel_test::load_vectors("rfc7539/poly1305/rfc7539.txt");
    ASSERT_GE(cases.size(), 2u);
    const Bytes key = cases[1].bytes("KEY");
    const Bytes msg = cases[1].bytes("MSG");
    const std::string want = to_hex(cases[1].bytes("TAG"));
    for (size_t cut = 0; cut <= msg.size(); ++cut) ASSERT_EQ(tag(key, msg, {cut}), want) << "cut at " << cut;
    const std::vector<std::vector<size_t>> plans = {
        {1}, {15, 1}, {16}, {17}, {127, 1}, {128, 16}, {16, 200}, {3, 130, 31, 64}, {0, 144}, {64, 64, 1},
    };
    for (const auto& plan : plans) EXPECT_EQ(tag(key, msg, plan, true), want) << "plan starting " << plan[0];
}

std::string integer_tag(const Bytes& key, const Bytes& msg) {
    POLY1305_STATE st;
    poly1305_setup_for(&st, key.data(), 0);
    Poly1305_absorb(&st, msg.data(), msg.size());
    unsigned char out[16];
    Poly1305_emit_tag(&st, out);
    return to_hex(out, 16);
}

// All forms agree with the integer form: every length around the
// four- and eight-block steps, keys whose clamped r limbs are all ones, all-ones
// blocks that keep h near its largest, and many filler keys and lengths.
TEST_P(Poly1305Form, AgreesWithTheIntegerForm) {
    const Bytes keys[] = {Bytes(32, 0xff), pattern(32, 5),
                          hex("ffffff0ffcffff0ffcffff0ffcffff0f00000000000000000000000000000000")};
    const Bytes msg = pattern(2100, 6);
    for (const auto& key : keys) {
        for (size_t len : {0u, 1u, 15u, 16u, 17u, 63u, 64u, 127u, 128u, 129u, 143u, 144u, 191u, 192u, 255u, 256u, 257u,
                           383u, 384u, 400u, 2100u}) {
            Bytes m(msg.begin(), msg.begin() + len);
            EXPECT_EQ(tag(key, m), integer_tag(key, m)) << "length " << len;
        }
        for (size_t len : {16u, 128u, 1024u}) {
            Bytes ones(len, 0xff);
            EXPECT_EQ(tag(key, ones), integer_tag(key, ones)) << "ones, length " << len;
        }
    }
    for (uint8_t seed = 0; seed < 200; ++seed) {
        Bytes key = pattern(32, seed), m = pattern(7 * seed + 3, static_cast<uint8_t>(seed + 1));
        if (seed % 4 == 0)  // largest r with random s
            for (int i = 0; i < 16; ++i) key[i] = 0xff;
        if (seed % 8 == 1) m.assign(m.size(), 0xff);
        ASSERT_EQ(tag(key, m), integer_tag(key, m)) << "seed " << int{seed};
    }
}

// Random lengths up to 4096, start offsets and split points against the
// integer form.
TEST_P(Poly1305Form, RandomLengthsOffsetsAndSplits) {
    uint32_t x = 12345;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    for (int run = 0; run < 300; ++run) {
        const size_t len = next() % 4097, offset = next() % 32;
        const Bytes key = pattern(32, static_cast<uint8_t>(run));
        const Bytes buf = pattern(len + offset, static_cast<uint8_t>(run + 7));
        const Bytes msg(buf.begin() + static_cast<long>(offset), buf.end());
        const std::vector<size_t> pieces = {next() % (len + 1), next() % 300, next() % 2000};
        POLY1305_STATE st;
        setup(&st, key);
        size_t at = 0;
        for (size_t piece : pieces) {
            const size_t n = std::min(piece, len - at);
            Poly1305_absorb(&st, buf.data() + offset + at, n);
            at += n;
        }
        Poly1305_absorb(&st, buf.data() + offset + at, len - at);
        unsigned char out[16];
        Poly1305_emit_tag(&st, out);
        ASSERT_EQ(to_hex(out, 16), integer_tag(key, msg)) << "length " << len << " offset " << offset;
    }
}

// An empty message leaves h at 0, so the tag is s.
TEST_P(Poly1305Form, EmptyMessageGivesS) {
    Bytes key = pattern(32, 9);
    EXPECT_EQ(tag(key, {}), to_hex(key.data() + 16, 16));
}

// A whole block leaves nothing pending; 17 bytes leave one, padded at emit.
TEST_P(Poly1305Form, PendingBytes) {
    Bytes key = pattern(32, 10), msg = pattern(17, 11);
    POLY1305_STATE st;
    setup(&st, key);
    Poly1305_absorb(&st, msg.data(), 16);
    EXPECT_EQ(st.num, 0u);
    Poly1305_absorb(&st, msg.data() + 16, 1);
    EXPECT_EQ(st.num, 1u);
    EXPECT_EQ(st.data[0], msg[16]);
}

TEST_P(Poly1305Form, StateIsWipedAfterEmit) {
    POLY1305_STATE st;
    Bytes key = pattern(32, 12), msg = pattern(40, 13);
    setup(&st, key);
    Poly1305_absorb(&st, msg.data(), msg.size());
    unsigned char out[16];
    Poly1305_emit_tag(&st, out);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&st);
    for (size_t i = 0; i < sizeof st; ++i) ASSERT_EQ(p[i], 0) << "byte " << i;
}

// The tag does not depend on the caller's rounding mode, and the caller
// gets its mode and its clear exception flags back.
TEST_P(Poly1305Form, CallerFloatingPointStateKept) {
    auto cases = tamzel_test::load_vectors("rfc7539/poly1305/rfc7539.txt");
    ASSERT_GE(cases.size(), 4u);
    for (int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        std::feclearexcept(FE_ALL_EXCEPT);
        std::string got = tag(cases[3].bytes("KEY"), cases[3].bytes("MSG"));
        int after = std::fegetround();
        int flags = std::fetestexcept(FE_ALL_EXCEPT);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(after, mode);
        EXPECT_EQ(flags, 0);
        EXPECT_EQ(got, to_hex(cases[3].bytes("TAG"))) << "mode " << mode;
    }
}

INSTANTIATE_TEST_SUITE_P(Forms, Poly1305Form,
                         ::testing::ValuesIn(tamzel_test::runnable_forms<Form>({
                             {"integer", 0, 0},
                             {"fpu", VARNEL_PPC_FPU, 0},
                             {"power8", VARNEL_PPC_CRYPTO207, 0},
                             {"limb64", VARNEL_PPC_FPU | VARNEL_X86_ADX, VARNEL_X86_ADX},
                             {"avx2", VARNEL_X86_ADX | VARNEL_X86_AVX2, VARNEL_X86_ADX | VARNEL_X86_AVX2},
                             {"ifma", VARNEL_X86_ADX | VARNEL_X86_IFMA, VARNEL_X86_ADX | VARNEL_X86_IFMA},
                         })),
                         [](const auto& info) { return std::string(info.param.name); });

// 0x4 before 0x8; AltiVec and the family bit choose nothing here.
TEST(Poly1305Choice, CapabilityWordPicksTheRoutines) {
    const struct {
        uint32_t cap;
        poly1305_blocks_fn blocks;
        poly1305_emit_fn emit;
    } table[] = {
        {0, poly1305_integer_blocks, poly1305_integer_emit},
        {VARNEL_PPC_ALTIVEC, poly1305_integer_blocks, poly1305_integer_emit},
        {VARNEL_PPC_FPU, poly1305_fpu_blocks, poly1305_fpu_emit},
        {VARNEL_PPC_FPU | VARNEL_PPC_FAMILY57 | VARNEL_PPC_ALTIVEC, poly1305_fpu_blocks, poly1305_fpu_emit},
        {VARNEL_PPC_CRYPTO207, poly1305_power8_blocks, poly1305_integer_emit},
        {VARNEL_PPC_CRYPTO207 | VARNEL_PPC_FPU, poly1305_power8_blocks, poly1305_integer_emit},
#if TAMZEL_X86
        {VARNEL_PPC_CRYPTO207 | VARNEL_X86_ADX, poly1305_limb64_blocks, poly1305_limb64_emit},
        {VARNEL_X86_ADX | VARNEL_X86_AVX2, poly1305_avx2_blocks, poly1305_limb64_emit},
        {VARNEL_X86_ADX | VARNEL_X86_AVX2 | VARNEL_X86_IFMA, poly1305_ifma_blocks, poly1305_limb64_emit},
        {VARNEL_X86_AVX2 | VARNEL_X86_IFMA, poly1305_integer_blocks, poly1305_integer_emit},
        {VARNEL_X86_AVX2, poly1305_integer_blocks, poly1305_integer_emit},
#endif
    };
    Bytes key = pattern(32, 14);
    for (const auto& row : table) {
        POLY1305_STATE st;
        EXPECT_EQ(poly1305_setup_for(&st, key.data(), row.cap), 1);
        EXPECT_EQ(st.blocks, row.blocks) << std::hex << row.cap;
        EXPECT_EQ(st.emit, row.emit) << std::hex << row.cap;
        EXPECT_EQ(st.num, 0u);
        for (int i = 0; i < 4; ++i) {
            const uint8_t* k = key.data() + 16 + 4 * i;
            EXPECT_EQ(st.nonce[i], k[0] | k[1] << 8 | k[2] << 16 | uint32_t{k[3]} << 24);
        }
    }
}

// The entry uses the opener's capability word and sizes the state.
TEST(Poly1305Entry, SetupAbsorbEmit) {
    EXPECT_EQ(Poly1305_state_size(), sizeof(POLY1305_STATE));
    Bytes key = pattern(32, 15), msg = pattern(300, 16);
    POLY1305_STATE a, b;
    EXPECT_EQ(Poly1305_setup(&a, key.data()), 1);
    poly1305_setup_for(&b, key.data(), 0);
    Poly1305_absorb(&a, msg.data(), msg.size());
    Poly1305_absorb(&b, msg.data(), msg.size());
    unsigned char ta[16], tb[16];
    Poly1305_emit_tag(&a, ta);
    Poly1305_emit_tag(&b, tb);
    EXPECT_EQ(to_hex(ta, 16), to_hex(tb, 16));
}

}  // namespace
