// Secret independence of the constant-time symmetric paths and helpers: each
// case marks its secret inputs, runs one form (picked through the capability
// word), reveals the outputs and checks them against published vectors.
// tools/test-all.sh runs this program under memcheck, which then reports any
// branch or address that depended on a secret.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "internal/chacha.h"
#include "internal/constant_time.h"
#include "internal/modes.h"
#include "internal/poly1305.h"
#include "internal/sha.h"
#include "internal/x86cap.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "tests/aes/aes_sets.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/crypto.h"
#include "varnel/sha.h"

using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;
using tamzel_test::Bytes;
using tamzel_test::CapWord;
using tamzel_test::hex;
using tamzel_test::to_hex;

namespace ct_check {

namespace {
volatile uint8_t g_sink;
__attribute__((noinline)) void planted_hit() { g_sink = 1; }
}  // namespace

void plant(const uint8_t* secret_byte) {
    const char* how = std::getenv("TAMZEL_CT_PLANT");
    if (!how) return;
    const std::string h = how;
    if (h == "branch") {
        if (*secret_byte & 1) planted_hit();
    } else if (h == "index") {
        static const volatile uint8_t table[256] = {};
        g_sink = table[*secret_byte];
    }
}

}  // namespace ct_check

namespace {

constexpr uint32_t kAltivec = VARNEL_PPC_FPU | VARNEL_PPC_ALTIVEC;
constexpr uint32_t kPower8 = kAltivec | VARNEL_PPC_CRYPTO207;

// FIPS 197 appendix C: one block under each key size.
struct AesKat {
    const char* key;
    const char* cipher;
};
constexpr AesKat kAesKats[] = {
    {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
    {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
    {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
};
constexpr const char* kAesPlain = "00112233445566778899aabbccddeeff";

// Key schedules, one block each way, and the set's multi-block functions
// (round trips: their known answers are in the AES tests).
void aes_set(uint32_t cap) {
    CapWord w(cap);
    const tamzel::aes::Impl& impl = tamzel::aes::select_current();
    ASSERT_NE(&impl, &tamzel::aes::kTableImpl);
    for (const AesKat& k : kAesKats) {
        Bytes key = hex(k.key), pt = hex(kAesPlain);
        const int bits = static_cast<int>(key.size() * 8);
        secret(key);
        secret(pt);
        AES_SCHED enc{}, dec{};
        ASSERT_EQ(impl.prepare_encrypt(key.data(), bits, &enc), 0);
        ASSERT_EQ(impl.prepare_decrypt(key.data(), bits, &dec), 0);
        unsigned char ct[16], back[16];
        impl.encrypt(pt.data(), ct, &enc);
        impl.decrypt(ct, back, &dec);
        reveal(ct, 16);
        reveal(back, 16);
        EXPECT_EQ(to_hex(ct, 16), k.cipher) << bits;
        if (impl.ecb_encrypt) {
            // Five copies of the block: a group of four and a single one.
            Bytes many;
            for (int i = 0; i < 5; ++i) many.insert(many.end(), pt.begin(), pt.end());
            secret(many);
            Bytes out(many.size());
            impl.ecb_encrypt(many.data(), out.data(), 5, &enc);
            reveal(out.data(), out.size());
            for (int i = 0; i < 5; ++i) EXPECT_EQ(to_hex(out.data() + 16 * i, 16), k.cipher) << bits << " " << i;
        }
        EXPECT_EQ(to_hex(back, 16), kAesPlain) << bits;

        Bytes data(64);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        const Bytes plain = data;
        secret(data);
        unsigned char iv[16] = {}, out[64], again[64];
        impl.cbc(data.data(), out, 64, &enc, iv, 1);
        std::memset(iv, 0, 16);
        impl.cbc(out, again, 64, &dec, iv, 0);
        reveal(again, 64);
        EXPECT_EQ(to_hex(again, 64), to_hex(plain)) << "cbc " << bits;
        if (impl.ctr32) {
            unsigned char counter[16] = {0xf0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xfe};
            impl.ctr32(data.data(), out, 4, &enc, counter);
            impl.ctr32(out, again, 4, &enc, counter);
            reveal(again, 64);
            EXPECT_EQ(to_hex(again, 64), to_hex(plain)) << "ctr " << bits;
        }
        if (impl.xts_encrypt) {
            unsigned char tweak[16] = {1, 2, 3};
            secret(tweak, 16);
            EXPECT_EQ(impl.xts_encrypt(data.data(), out, 40, &enc, &enc, tweak), 0);  // 40: stealing
            unsigned char tweak2[16] = {1, 2, 3};
            secret(tweak2, 16);
            EXPECT_EQ(impl.xts_decrypt(out, again, 40, &dec, &enc, tweak2), 0);
            reveal(again, 40);
            EXPECT_EQ(to_hex(again, 40), to_hex(plain.data(), 40)) << "xts " << bits;
        }
    }
}

// The first case of a CAVP file whose sizes match.
tamzel_test::VectorCase gcm_case(size_t iv, size_t min_pt) {
    for (const auto& c : tamzel_test::load_vectors("nist-gcm/gcmEncryptExtIV128.rsp"))
        if (c.bytes("IV").size() == iv && c.bytes("PT").size() >= min_pt && !c.bytes("AAD").empty() &&
            c.bytes("Tag").size() == 16)
            return c;
    ADD_FAILURE() << "no case with a " << iv << "-byte IV";
    return {};
}

// GCM over the AES set of the word with the carry-less GHASH: seal, then
// open with the right and with a wrong tag. The key and plaintext are
// secret; only the tag check's verdict is revealed.
void gcm(uint32_t aes_cap) {
    const uint32_t cap = aes_cap | VARNEL_PPC_CRYPTO207;
    CapWord w(cap);
    const tamzel::aes::Impl& impl = tamzel::aes::select(aes_cap);
    // 51 bytes of plaintext, 90 of AAD (four-block steps), IVs of 12, 1 and
    // 128 bytes.
    for (size_t iv_len : {size_t{12}, size_t{1}, size_t{128}}) {
        const auto c = gcm_case(iv_len, 51);
        if (c.fields.empty()) continue;
        Bytes key = c.bytes("Key"), iv = c.bytes("IV"), aad = c.bytes("AAD"), pt = c.bytes("PT");
        const Bytes tag = c.bytes("Tag");
        secret(key);
        secret(pt);
        AES_SCHED sched{};
        ASSERT_EQ(impl.prepare_encrypt(key.data(), 128, &sched), 0);
        GCM128_STATE s;
        // The block path, and where the set has one the counter function,
        // whose short first call runs J0 with the message's counter blocks.
        auto start = [&] {
            gcm128_setup_for(&s, &sched, impl.encrypt, cap);
            CRYPTO_gcm128_set_nonce(&s, iv.data(), iv.size());
            return CRYPTO_gcm128_absorb_aad(&s, aad.data(), aad.size());
        };
        for (CTR128_STREAM_FN stream : {CTR128_STREAM_FN{nullptr}, impl.ctr32}) {
            ASSERT_EQ(start(), 0);
            Bytes ct(pt.size());
            ASSERT_EQ(stream ? CRYPTO_gcm128_seal_ctr32(&s, pt.data(), ct.data(), pt.size(), stream)
                             : CRYPTO_gcm128_seal(&s, pt.data(), ct.data(), pt.size()),
                      0);
            unsigned char got[16];
            CRYPTO_gcm128_read_tag(&s, got, 16);
            reveal(ct);
            reveal(got, 16);
            EXPECT_EQ(to_hex(ct), c.str("CT")) << "line " << c.line;
            EXPECT_EQ(to_hex(got, 16), to_hex(tag)) << "line " << c.line;

            for (int flip = 0; flip < 2; ++flip) {
                Bytes t = tag;
                t[15] = static_cast<uint8_t>(t[15] ^ flip);
                ASSERT_EQ(start(), 0);
                Bytes back(ct.size());
                ASSERT_EQ(stream ? CRYPTO_gcm128_open_ctr32(&s, ct.data(), back.data(), ct.size(), stream)
                                 : CRYPTO_gcm128_open(&s, ct.data(), back.data(), ct.size()),
                          0);
                const int verdict = ct_check::revealed(CRYPTO_gcm128_complete(&s, t.data(), 16));
                EXPECT_EQ(verdict != 0, flip == 1) << "line " << c.line;
                reveal(back);
                EXPECT_EQ(to_hex(back), c.str("PT")) << "line " << c.line;
            }
            if (!impl.ctr32) break;
        }
    }
}

void le_words(const Bytes& b, uint32_t* w, size_t n) {
    for (size_t i = 0; i < n; ++i)
        w[i] = b[4 * i] | b[4 * i + 1] << 8 | b[4 * i + 2] << 16 | static_cast<uint32_t>(b[4 * i + 3]) << 24;
}

// RFC 7539 appendix A.2 with the key and plaintext secret.
void chacha20(uint32_t cap) {
    CapWord w(cap);
    for (const auto& c : tamzel_test::load_vectors("rfc7539/ChaCha20/rfc7539.txt")) {
        uint32_t key[8], counter[4];
        le_words(c.bytes("KEY"), key, 8);
        counter[0] = static_cast<uint32_t>(c.num("INITIAL_BLOCK_COUNTER"));
        le_words(c.bytes("NONCE"), counter + 1, 3);
        Bytes in = c.bytes("PLAINTEXT"), out(in.size());
        secret(key, sizeof key);
        secret(in);
        chacha20_keystream_xor(out.data(), in.data(), in.size(), key, counter);
        reveal(out);
        EXPECT_EQ(to_hex(out), to_hex(c.bytes("CIPHERTEXT"))) << "line " << c.line;
    }
    // Lengths that reach the short forms (two and four blocks side by side)
    // and a pass with a short last part, against the integer form.
    for (size_t len : {40u, 200u, 700u}) {
        uint32_t key[8], counter[4] = {0xfffffffe, 1, 2, 3};
        for (uint32_t i = 0; i < 8; ++i) key[i] = 0x01020304u * (i + 1);
        Bytes in(len), out(len), want(len);
        for (size_t i = 0; i < len; ++i) in[i] = static_cast<unsigned char>(i * 7);
        chacha20_integer_keystream_xor(want.data(), in.data(), len, key, counter);
        secret(key, sizeof key);
        secret(in);
        chacha20_keystream_xor(out.data(), in.data(), len, key, counter);
        reveal(out);
        EXPECT_EQ(to_hex(out), to_hex(want)) << "length " << len;
    }
}

// The RFC 7539 tags (the final-reduction edge cases among them) through
// setup, absorb in two pieces (a partial block first) and emit.
void poly1305(uint32_t cap) {
    CapWord w(cap);
    for (const auto& c : tamzel_test::load_vectors("rfc7539/poly1305/rfc7539.txt")) {
        Bytes key = c.bytes("KEY"), msg = c.bytes("MSG");
        secret(key);
        secret(msg);
        POLY1305_STATE st;
        ASSERT_EQ(Poly1305_setup(&st, key.data()), 1);
        const size_t first = msg.size() < 5 ? msg.size() : 5;
        Poly1305_absorb(&st, msg.data(), first);
        Poly1305_absorb(&st, msg.data() + first, msg.size() - first);
        unsigned char tag[16];
        Poly1305_emit_tag(&st, tag);
        reveal(tag, 16);
        EXPECT_EQ(to_hex(tag, 16), to_hex(c.bytes("TAG"))) << "line " << c.line;
    }
}

// SHAVS short messages of two blocks and more, the message secret.
void sha(uint32_t cap) {
    CapWord w(cap);
    struct Family {
        const char* file;
        unsigned char* (*oneshot)(const unsigned char*, size_t, unsigned char*);
        long bits;  // a message length that spans two blocks with padding
    };
    const Family families[] = {
        {"nist-shavs/SHA1ShortMsg.rsp", SHA1_oneshot, 512},
        {"nist-shavs/SHA224ShortMsg.rsp", SHA224_oneshot, 512},
        {"nist-shavs/SHA256ShortMsg.rsp", SHA256_oneshot, 512},
        {"nist-shavs/SHA384ShortMsg.rsp", SHA384_oneshot, 1024},
        {"nist-shavs/SHA512ShortMsg.rsp", SHA512_oneshot, 1024},
    };
    for (const Family& f : families) {
        bool found = false;
        for (const auto& c : tamzel_test::load_vectors(f.file)) {
            if (c.num("Len") != f.bits) continue;
            found = true;
            Bytes msg = c.bytes("Msg");
            const Bytes md = c.bytes("MD");
            secret(msg);
            unsigned char out[64];
            f.oneshot(msg.data(), msg.size(), out);
            reveal(out, md.size());
            EXPECT_EQ(to_hex(out, md.size()), to_hex(md)) << f.file;
        }
        EXPECT_TRUE(found) << f.file;
    }
}

// The fixed-time compare: equal, differing in the first and in the last
// byte, and length 0; the planted switch sits here.
void compare(uint32_t) {
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    };
    const Row rows[] = {
        {"00112233445566778899", "00112233445566778899", true},
        {"80112233445566778899", "00112233445566778899", false},
        {"00112233445566778899", "00112233445566778801", false},
        {"", "", true},
    };
    for (const Row& r : rows) {
        Bytes a = hex(r.a), b = hex(r.b);
        secret(a);
        secret(b);
        if (!a.empty()) ct_check::plant(a.data());
        const int d = ct_check::revealed(CRYPTO_compare_fixed_time(a.data(), b.data(), a.size()));
        EXPECT_EQ(d == 0, r.equal) << r.a;
        EXPECT_TRUE(d == 0 || d == 1) << r.a;
    }
}

// Every helper of internal/constant_time.h on pairs around the edges
// (0, 1, the top bit, all ones) against plain arithmetic.
template <class T>
void helpers_of() {
    namespace ct = tamzel::ct;
    constexpr T top = static_cast<T>(T{1} << (sizeof(T) * 8 - 1));
    const T values[] = {0, 1, 2, static_cast<T>(top - 1), top, static_cast<T>(top + 1), static_cast<T>(~T{0})};
    const T ones = static_cast<T>(~T{0});
    for (T x : values) {
        for (T y : values) {
            T a = x, b = y;
            secret(&a, sizeof a);
            secret(&b, sizeof b);
            T m[8] = {ct::msb_mask(a), ct::is_zero(a), ct::eq(a, b), ct::lt(a, b), ct::ge(a, b),
                      ct::select(ct::eq(a, b), a, b), ct::barrier(a), 0};
            reveal(m, sizeof m);
            EXPECT_EQ(m[0], (x & top) ? ones : T{0});
            EXPECT_EQ(m[1], x == 0 ? ones : T{0});
            EXPECT_EQ(m[2], x == y ? ones : T{0});
            EXPECT_EQ(m[3], x < y ? ones : T{0});
            EXPECT_EQ(m[4], x >= y ? ones : T{0});
            EXPECT_EQ(m[5], x == y ? x : y);
            EXPECT_EQ(m[6], x);
        }
    }
}

void helpers(uint32_t) {
    namespace ct = tamzel::ct;
    helpers_of<uint8_t>();
    helpers_of<uint32_t>();
    helpers_of<uint64_t>();
    helpers_of<size_t>();

    // Byte runs and the full-table lookup, with secret contents and index.
    uint8_t a[5] = {1, 2, 3, 4, 5}, b[5] = {1, 2, 3, 4, 5}, c[5] = {1, 2, 3, 4, 6};
    secret(a, 5);
    secret(b, 5);
    secret(c, 5);
    uint32_t same = ct::bytes_eq(a, b, 5), differ = ct::bytes_eq(a, c, 5);
    reveal(&same, sizeof same);
    reveal(&differ, sizeof differ);
    EXPECT_EQ(same, ~0u);
    EXPECT_EQ(differ, 0u);
    for (uint8_t pick : {uint8_t{0}, uint8_t{0xff}}) {
        uint8_t dst[5] = {9, 9, 9, 9, 9}, mask = pick;
        secret(&mask, 1);
        ct::cond_copy(mask, dst, c, 5);
        reveal(dst, 5);
        EXPECT_EQ(dst[4], pick ? 6 : 9);
    }
    const uint32_t table[7] = {10, 11, 12, 13, 14, 15, 16};
    for (size_t i = 0; i < 8; ++i) {
        size_t index = i;
        secret(&index, sizeof index);
        const uint32_t v = ct_check::revealed(ct::lookup(table, 7, index));
        EXPECT_EQ(v, i < 7 ? table[i] : 0u) << i;
    }
}

const Case kCases[] = {
    {"aes_altivec", aes_set, kAltivec},
    {"aes_power8", aes_set, kPower8},
    {"gcm_altivec_aes", gcm, kAltivec},
    {"gcm_power8", gcm, kPower8},
    {"chacha20_integer", chacha20, VARNEL_PPC_FPU},
    {"chacha20_altivec", chacha20, kAltivec},
    {"chacha20_power8", chacha20, kPower8},
    {"poly1305_integer", poly1305, 0},
    {"poly1305_fpu", poly1305, VARNEL_PPC_FPU},
    {"poly1305_power8", poly1305, kPower8},
    {"sha_integer", sha, VARNEL_PPC_FPU},
    {"sha_power8", sha, kPower8},
    {"compare_fixed_time", compare, 0},
    {"constant_time_helpers", helpers, 0},
    // x86-64 forms; memcheck runs all but the AVX-512 ones (VAES, the 16-way
    // ChaCha20, the IFMA Poly1305), whose instruction sequences were reviewed
    // instead.
    {"aes_ssse3", aes_set, VARNEL_PPC_FPU | VARNEL_X86_SSSE3},
    {"aes_aesni", aes_set, VARNEL_PPC_FPU | VARNEL_X86_AESNI},
    {"gcm_aesni_pclmul", gcm, VARNEL_PPC_FPU | VARNEL_X86_AESNI | VARNEL_X86_PCLMUL},
    {"chacha20_avx2", chacha20, VARNEL_PPC_FPU | VARNEL_X86_AVX2},
    {"poly1305_limb64", poly1305, VARNEL_X86_ADX},
    {"poly1305_avx2", poly1305, VARNEL_X86_ADX | VARNEL_X86_AVX2},
    {"poly1305_ifma", poly1305, VARNEL_X86_ADX | VARNEL_X86_IFMA},
    {"sha_shani", sha, VARNEL_PPC_FPU | VARNEL_X86_SHA},
    {"sha_shani_avx2", sha, VARNEL_PPC_FPU | VARNEL_X86_SHA | VARNEL_X86_AVX2},
    {"sha_shani_avx512", sha, VARNEL_PPC_FPU | VARNEL_X86_SHA | VARNEL_X86_AVX2 | VARNEL_X86_AVX512},
};

class Secrets : public ::testing::TestWithParam<Case> {};

TEST_P(Secrets, NoBranchOrIndexOnSecrets) {
    if (!ct_check::runnable(GetParam().cap)) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(Symmetric, Secrets, ::testing::ValuesIn(kCases), ct_check::case_name);

// The memcheck stage sets TAMZEL_CT_UNDER_MEMCHECK: the marks must then be
// compiled in and the program must really run under memcheck.
TEST(SecretMarks, ActiveWhenTheStageAsks) {
    if (!std::getenv("TAMZEL_CT_UNDER_MEMCHECK")) GTEST_SKIP() << "plain run";
#if TAMZEL_CT_MARKS
    EXPECT_TRUE(RUNNING_ON_VALGRIND);
#else
    ADD_FAILURE() << "built without valgrind/memcheck.h";
#endif
}

}  // namespace
