// Secret independence of the constant-time big-number paths. Lengths (limb
// counts) are public: a case marks only the limbs of its secrets, and the
// flag that asks for the constant-time path. Expected values come from
// Python's integers.
#include <gtest/gtest.h>

#include <string>

#include "internal/bn.h"
#include "internal/x86cap.h"
#include "support/hex.h"
#include "tests/aes/aes_sets.h"
#include "tests/bn/bn_test_util.h"
#include "tests/ct/ct_marks.h"

using bn_test::Bn;
using bn_test::Ctx;
using ct_check::Case;
using ct_check::reveal;
using ct_check::secret;

namespace {

// The limbs of a, and its flag for the constant-time paths.
void secret_limbs(BIGNUM* a) {
    BN_add_flags(a, BN_FLAG_CONSTANT_TIME);
    secret(a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG));
}
// A result's record and limbs, before it is read.
std::string revealed_text(BIGNUM* a) {
    reveal(a, sizeof *a);
    reveal(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
    return bn_test::text(a);
}

// 2^255 - 19 and a base below it.
constexpr const char* kModulus = "7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFED";
constexpr const char* kBase = "421A937A76F3432FFD73D97E447606B683ECF6F6E4A7AE2715ACEC0FF9232C28";

// Secret base and exponent under a public modulus: a full-size exponent
// (the widest window) and a one-limb one; moduli of 8, 5 and 3 limbs reach
// the four-way, generic and reduction forms of the Montgomery product.
void exp_consttime(uint32_t cap) {
    tamzel_test::CapWord w(cap);
    struct Row {
        const char* modulus;
        const char* base;
        const char* exponent;
        const char* power;
    };
    const Row rows[] = {
        {kModulus, kBase, "5C1F0E3D2B4A69788796A5B4C3D2E1F00F1E2D3C4B5A69788796A5B4C3D2E1F1",
         "526200F534A90A0052C0E364AB53CD04902AB221F5CD13A0FD3F712837DE82A5"},
        {kModulus, kBase, "01234567", "0E81028B729814BA120756723C45C580FABA44E57C81FF3DA12E03716FB7B054"},
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "0421132F014D843468DCD51749E1857EA5E0639E",
         "5C1F0E3D2B4A69788796A5B4C3D2E1F00F1E2D3C4B5A6978", "1785E21AC92A8602558394EBCAA8F3EA3EE16B4B"},
        {"01FFFFFFFFFFFFFFFFFFFFFF", "3C1DCB3BE0F2CE39C80179", "5C1F0E3D2B4A69788796A5B4C3D2E1F00F1E2D3C4B5A6978",
         "41E693E61027EC47FBDD34"},
    };
    Ctx ctx(BN_CTX_new_ex(nullptr));
    for (const Row& r : rows) {
        Bn m = bn_test::from_hex(r.modulus), a = bn_test::from_hex(r.base), p = bn_test::from_hex(r.exponent);
        Bn out = bn_test::make();
        secret_limbs(a.get());
        secret_limbs(p.get());
        ASSERT_EQ(BN_mod_exp_mont_consttime(out.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr), 1);
        EXPECT_EQ(revealed_text(out.get()), r.power) << r.modulus;
    }
}

// Inverses modulo a secret number; only whether one exists is revealed.
struct InverseRow {
    const char* a;
    bool secret_a;
    const char* inverse;  // empty: none
};
using InverseFn = int (*)(BIGNUM*, const BIGNUM*, const BIGNUM*, BN_CTX*, BN_ULONG*);

template <size_t N>
void inverses(InverseFn fn, const char* modulus, const InverseRow (&rows)[N]) {
    Ctx ctx(BN_CTX_new_ex(nullptr));
    for (const InverseRow& r : rows) {
        Bn n = bn_test::from_hex(modulus), a = bn_test::from_hex(r.a), out = bn_test::make();
        if (r.secret_a) secret_limbs(a.get());
        secret_limbs(n.get());
        BN_ULONG found = 1;
        ASSERT_EQ(fn(out.get(), a.get(), n.get(), ctx.get(), &found), 1);
        EXPECT_EQ(ct_check::revealed(found), *r.inverse ? ~BN_ULONG{0} : 0) << r.a;
        const std::string got = revealed_text(out.get());
        if (*r.inverse) {
            EXPECT_EQ(got, r.inverse);
        }
    }
}

// Odd modulus, both secret (as the CRT coefficient's are): a below n, a of
// n's size above n, and a without an inverse.
void inverse_odd(uint32_t) {
    const InverseRow rows[] = {
        {kBase, true, "79CBE56498A83E78A54AEC3DB9DFC94A61FCE12B3692E12DF69834C26F5AAD0B"},
        {"7FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF2", true,
         "1999999999999999999999999999999999999999999999999999999999999996"},
        {kModulus, true, ""},
    };
    inverses(bn_mod_inverse_odd_ct, kModulus, rows);
}

// Even modulus (a private exponent from e and the Carmichael value); the
// number secret too in the later rows.
void inverse_even(uint32_t) {
    const InverseRow rows[] = {
        {"010001", false, "2B85147AEB85147AEB85147AEB85147AEB85147AEB85147AEB85147AEB85147F"},
        {"C000000000000000000000000000000000000000000000000000000000000023", true,
         "9E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E1E2D"},
        {"0100000000", true, ""},
    };
    inverses(bn_mod_inverse_even_ct, "C000000000000000000000000000000000000000000000000000000000000012", rows);
}

// Two secrets with common factors of 2 and of odd primes.
void gcd(uint32_t) {
    Ctx ctx(BN_CTX_new_ex(nullptr));
    Bn a = bn_test::from_hex("3AA6FFFEDABD0000000000000000"), b = bn_test::from_hex("048844882956A956C00000000000000000");
    Bn out = bn_test::make();
    secret_limbs(a.get());
    secret_limbs(b.get());
    ASSERT_EQ(BN_greatest_common_divisor(out.get(), a.get(), b.get(), ctx.get()), 1);
    EXPECT_EQ(revealed_text(out.get()), "0110FFFFFAAB0000000000000000");
}

// Word and number bit lengths; a number's top limb may be any value, its
// limb count is public.
void bit_lengths(uint32_t) {
    struct Row {
        BN_ULONG word;
        int bits;
    };
    const Row rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 2}, {0x10000, 17}, {0x80000000u, 32}, {0xffffffffu, 32}};
    for (const Row& r : rows) {
        BN_ULONG w = r.word;
        secret(&w, sizeof w);
        EXPECT_EQ(ct_check::revealed(BN_word_bit_length(w)), r.bits) << r.word;

        Bn a = bn_test::from_words({0x12345678, r.word});
        a->used = 2;  // a fixed-top form: the top limb may be zero
        secret_limbs(a.get());
        EXPECT_EQ(ct_check::revealed(BN_bit_length(a.get())), 32 + r.bits) << r.word;
    }
}

// The swap under a secret condition, of limbs, sign and length.
void cond_swap(uint32_t) {
    for (BN_ULONG cond : {BN_ULONG{0}, BN_ULONG{1}, BN_ULONG{0x80000000u}}) {
        Bn a = bn_test::from_hex("0102030405060708090A0B0C0D0E0F10"), b = bn_test::from_hex("-F1F2F3F4F5F6F7F8");
        ASSERT_TRUE(bn_ensure_words(b.get(), 4));
        b->limbs[2] = b->limbs[3] = 0;
        secret_limbs(a.get());
        secret_limbs(b.get());
        BN_ULONG c = cond;
        secret(&c, sizeof c);
        BN_cond_swap_ct(c, a.get(), b.get(), 4);
        const std::string ta = revealed_text(a.get()), tb = revealed_text(b.get());
        EXPECT_EQ(ta, cond ? "-F1F2F3F4F5F6F7F8" : "0102030405060708090A0B0C0D0E0F10") << cond;
        EXPECT_EQ(tb, cond ? "0102030405060708090A0B0C0D0E0F10" : "-F1F2F3F4F5F6F7F8") << cond;
    }
}

// Padded output in both byte orders: exactly the limbs' bytes, and wider.
void to_bytes(uint32_t) {
    for (int tolen : {16, 20}) {
        Bn a = bn_test::from_hex("00F2030405060708090A0B0C0D0E0F10");
        secret_limbs(a.get());
        unsigned char be[20], le[20];
        EXPECT_EQ(BN_to_bytes_be_padded(a.get(), be, tolen), tolen);
        EXPECT_EQ(BN_to_bytes_le_padded(a.get(), le, tolen), tolen);
        reveal(be, sizeof be);
        reveal(le, sizeof le);
        const std::string pad(2 * (tolen - 16), '0');
        EXPECT_EQ(tamzel_test::to_hex(be, static_cast<size_t>(tolen)), pad + "00f2030405060708090a0b0c0d0e0f10");
        EXPECT_EQ(tamzel_test::to_hex(le, static_cast<size_t>(tolen)), "100f0e0d0c0b0a09080706050403f200" + pad);
    }
}

const Case kCases[] = {
    {"bn_exp_consttime", exp_consttime, VARNEL_PPC_FPU},
    {"bn_exp_consttime_mulx", exp_consttime, VARNEL_PPC_FPU | VARNEL_X86_ADX},
    {"bn_exp_consttime_avx2_gather", exp_consttime, VARNEL_PPC_FPU | VARNEL_X86_AVX2},
    {"bn_inverse_odd", inverse_odd, 0},
    {"bn_inverse_even", inverse_even, 0},
    {"bn_gcd", gcd, 0},
    {"bn_bit_lengths", bit_lengths, 0},
    {"bn_cond_swap", cond_swap, 0},
    {"bn_to_bytes_padded", to_bytes, 0},
};

class BnSecrets : public ::testing::TestWithParam<Case> {};

TEST_P(BnSecrets, NoBranchOrIndexOnSecrets) {
    if (GetParam().cap & VARNEL_X86_ALL & ~varl_x86cap_probe()) GTEST_SKIP() << "not on this processor";
    GetParam().run(GetParam().cap);
}

INSTANTIATE_TEST_SUITE_P(BigNumbers, BnSecrets, ::testing::ValuesIn(kCases), ct_check::case_name);

}  // namespace
