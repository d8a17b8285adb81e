// Montgomery contexts: setup constants, refusals, the word routines against
// the portable path at every size class, and the shared setup under a lock.
#include <gtest/gtest.h>

#include <thread>

#include "bn_test_util.h"
#include "internal/mem.h"
#include "internal/x86cap.h"
#include "support/opener.h"
#include "varnel/crypto.h"

using namespace bn_test;

namespace {

// Checks Montgomery arithmetic on 32-bit limbs, least significant first, with R = 2^(32 * limbs of
// N). The fixture gives each test its own scratch BN_CTX, and Mont frees a context when it goes
// out of scope. Setup is checked against constants worked out by hand. Multiplication is checked
// by taking two routes to a * b / R mod N: a full product followed by bn_mont_reduce is the
// reference, and the word routines and bn_mont_multiply_fixed_top must match it. The last test has
// two threads compete to fill one slot.
struct MontFree {
    void operator()(BN_MONT_CTX* m) const { BN_MONT_CTX_destroy(m); }
};
using Mont = std::unique_ptr<BN_MONT_CTX, MontFree>;

class BnMont : public ::testing::Test {
protected:
    Ctx ctx{BN_CTX_create()};

    // The checks here use EXPECT because ASSERT needs a void function, so a failed setup is
    // reported and the context is still returned. n is released on return, so callers rely on the
    // context holding its own modulus.
    Mont setup(const std::string& hex) {
        Mont m(BN_MONT_CTX_new());
        Bn n = from_hex(hex);
        EXPECT_EQ(BN_MONT_CTX_setup(m.get(), n.get(), ctx.get()), 1) << hex;
        return m;
    }
};

TEST_F(BnMont, SetupConstants) {
    Mont m3 = setup("03");
    EXPECT_EQ(m3->r_bits, 32);
    EXPECT_EQ(text_untrimmed(&m3->r_squared), "01");  // 2^64 mod 3
    EXPECT_EQ(m3->r_squared.used, 1);
    // The two words hold -N^-1 mod 2^64, low half first: 3 * 0x5555555555555555 is 2^64 - 1, which
    // is -1.
    EXPECT_EQ(m3->n0_words[0], 0x55555555u);
    EXPECT_EQ(m3->n0_words[1], 0x55555555u);

    Mont low_one = setup("0500000000000000000000000001");  // low 64 bits are 1
    EXPECT_EQ(low_one->n0_words[0], 0xFFFFFFFFu);
    EXPECT_EQ(low_one->n0_words[1], 0xFFFFFFFFu);

    Mont m33 = setup("0100000001");  // 33 bits
    EXPECT_EQ(m33->r_bits, 64);
    // 2^32 is -1 mod N, so R^2 = 2^128 is just 1. It still reports two limbs because the constant
    // is kept at the modulus's width.
    EXPECT_EQ(m33->r_squared.used, 2);

    // -N^-1 mod 2^32 times N is -1 mod 2^32, for a negative modulus too.
    Mont neg = setup("-FFFFFFFFFFFFFFC5");
    EXPECT_EQ(neg->modulus.negative, 0);
    EXPECT_EQ(static_cast<BN_ULONG>(neg->n0_words[0] * 0xFFFFFFC5u), 0xFFFFFFFFu);
}

TEST_F(BnMont, SetupRefusals) {
    Mont m(BN_MONT_CTX_new());
    // An even N has no inverse mod 2^32, so the n0 words could not exist for it.
    Bn zero = make(), even = from_hex("0100000000000000000000000006");
    EXPECT_EQ(BN_MONT_CTX_setup(m.get(), zero.get(), ctx.get()), 0);
    EXPECT_EQ(BN_MONT_CTX_setup(m.get(), even.get(), ctx.get()), 0);
}

TEST_F(BnMont, RoundTripAndDuplicate) {
    Mont m = setup("C90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DD");
    // This context lives on the stack, so destroying it at the end must release its contents and
    // not the struct itself.
    BN_MONT_CTX copy;
    BN_MONT_CTX_prepare(&copy);
    ASSERT_EQ(BN_MONT_CTX_duplicate_into(&copy, m.get()), &copy);
    EXPECT_EQ(copy.flags, 0);
    // The last value is N - 1, the largest reduced input.
    for (const char* x : {"0", "01", "0123456789ABCDEF", "C90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A08798E3404DC"}) {
        Bn v = from_hex(x), t = make(), back = make();
        // Converting in with the copy and out with the original only gives v back if both hold the
        // same constants.
        ASSERT_EQ(BN_to_mont_form(t.get(), v.get(), &copy, ctx.get()), 1);
        ASSERT_EQ(BN_from_mont_form(back.get(), t.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text(back.get()), text(v.get()));
    }
    BN_MONT_CTX_destroy(&copy);
}

TEST_F(BnMont, OperandsLongerThanTwiceTheModulusAreRefused) {
    Mont m = setup("FFFFFFFB");
    // The modulus has one limb, so the limit is two; a alone fills three.
    Bn a = from_hex("0102030405060708090A0B0C"), b = from_hex("01"), r = make();
    EXPECT_EQ(bn_mont_multiply_fixed_top(r.get(), a.get(), b.get(), m.get(), ctx.get()), 0);
}

// Every routine the dispatcher may pick gives the portable path's result:
// 2-3 limbs (portable only), 4, 8, 12, 16, 32 (four-limb routine; squares of
// 8, 16 and 32 take the squaring path), 5 and 31 (generic), 33-35 (generic
// declines; the MULX/ADX routine takes 34).
TEST_F(BnMont, WordRoutinesMatchPortablePath) {
    uint32_t seed = 12345;
    // The comma makes this return the mixed value after the state has advanced. The shift folds
    // higher bits into the low ones, which repeat quickly in a generator mod 2^32. The fixed seed
    // keeps runs repeatable.
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u, seed ^ (seed >> 7); };
    for (int num : {1, 2, 3, 4, 5, 8, 12, 16, 31, 32, 33, 34, 35}) {
        SCOPED_TRACE("limbs " + std::to_string(num));
        std::vector<BN_ULONG> n(num), a(num), b(num);
        for (int i = 0; i < num; ++i) n[i] = next(), a[i] = next(), b[i] = next();
        // N must be odd for setup, and the top bit gives it exactly num limbs.
        n[0] |= 1;
        n[num - 1] |= 0x80000000u;
        a[num - 1] &= 0x7FFFFFFF;  // below N
        b[num - 1] &= 0x7FFFFFFF;
        Bn N = from_words(n), A = from_words(a), B = from_words(b);
        Mont m(BN_MONT_CTX_new());
        ASSERT_EQ(BN_MONT_CTX_setup(m.get(), N.get(), ctx.get()), 1);

        // Portable path: product then reduction.
        auto portable = [&](const BIGNUM* x, const BIGNUM* y) {
            Bn t = make(), r = make();
            EXPECT_EQ(BN_multiply(t.get(), x, y, ctx.get()), 1);
            EXPECT_EQ(bn_mont_reduce(r.get(), t.get(), m.get()), 1);
            return text_untrimmed(r.get());
        };
        std::vector<BN_ULONG> out(num);
        const int took = bn_mont_words_dispatch(out.data(), a.data(), b.data(), n.data(), m->n0_words, num);
        // The MULX/ADX routine also takes the other even counts.
        const bool x86 = (varl_ppccap() & VARNEL_X86_ADX) && num >= 4 && num % 2 == 0;
        // 1 to 3 limbs are always declined; 31 passes as below 32, 32 as a multiple of four, 34
        // only with ADX, and 33 and 35 never.
        EXPECT_EQ(took, num >= 4 && (num % 4 == 0 || num < 32 || x86) ? 1 : 0);
        if (took) {
            Bn got = from_words(out);
            EXPECT_EQ(text_untrimmed(got.get()), portable(A.get(), B.get()));
        }
        if (num % 4 != 0) {
            // Called directly, the generic routine also accepts the 1 to 3 limbs that the
            // dispatcher turns down.
            EXPECT_EQ(bn_mont_words_generic(out.data(), a.data(), b.data(), n.data(), m->n0_words, num), num < 32);
        } else {
            ASSERT_EQ(bn_mont_words_4x(out.data(), a.data(), b.data(), n.data(), m->n0_words, num), 1);
            Bn got = from_words(out);
            EXPECT_EQ(text_untrimmed(got.get()), portable(A.get(), B.get()));
            // Passing the same pointer twice is what makes this a square.
            ASSERT_EQ(bn_mont_words_4x(out.data(), a.data(), a.data(), n.data(), m->n0_words, num), 1);
            got = from_words(out);
            EXPECT_EQ(text_untrimmed(got.get()), portable(A.get(), A.get()));
        }
        // Through the product entry, operands of exactly num limbs, r = a.
        Bn r = from_words(a);
        ASSERT_EQ(bn_mont_multiply_fixed_top(r.get(), r.get(), B.get(), m.get(), ctx.get()), 1);
        // The fixed-top result keeps all num limbs, even if the high ones are zero.
        EXPECT_EQ(r->used, num);
        EXPECT_EQ(text_untrimmed(r.get()), portable(A.get(), B.get()));
    }
}

// The final subtraction: a product that lands just at or above N.
TEST_F(BnMont, FinalSubtractionBoundary) {
    for (int num : {4, 5, 8}) {
        std::vector<BN_ULONG> n(num, 0xFFFFFFFFu), a(num, 0xFFFFFFFFu);
        // Here R = N + 1, so n0 is 1. With a = R - 3, a^2 = R^2 - 6R + 9 and the reduction factor
        // is 9, so (a^2 + 9N) / R = R + 3. That is N + 4 and carries out of the top limb, so the
        // subtraction must count the carry to reach 4.
        a[0] = 0xFFFFFFFDu;  // N - 2, N = 2^(32 num) - 1
        Bn N = from_words(n), A = from_words(a);
        Mont m(BN_MONT_CTX_new());
        ASSERT_EQ(BN_MONT_CTX_setup(m.get(), N.get(), ctx.get()), 1);
        Bn t = make(), want = make(), r = make();
        ASSERT_EQ(BN_multiply(t.get(), A.get(), A.get(), ctx.get()), 1);
        ASSERT_EQ(bn_mont_reduce(want.get(), t.get(), m.get()), 1);
        ASSERT_EQ(bn_mont_multiply_fixed_top(r.get(), A.get(), A.get(), m.get(), ctx.get()), 1);
        EXPECT_EQ(text_untrimmed(r.get()), text_untrimmed(want.get())) << num;
    }
}

TEST_F(BnMont, SharedSetupPublishesOneContext) {
    CRYPTO_SHARED_LOCK* lock = CRYPTO_lock_create();
    ASSERT_NE(lock, nullptr);
    Bn n = from_hex("E7A3C2B1D5F6091827364554637281FF");
    BN_MONT_CTX* slot = nullptr;
    BN_MONT_CTX* got[2] = {nullptr, nullptr};
    // Each thread makes its own BN_CTX; only the slot, the lock and n are shared. The two write
    // different elements of got, which are read only after both joins.
    std::thread t1([&] {
        tamzel_test::InOpener in;
        BN_CTX* c = BN_CTX_create();
        got[0] = BN_MONT_CTX_setup_shared(&slot, lock, n.get(), c);
        BN_CTX_destroy(c);
    });
    std::thread t2([&] {
        tamzel_test::InOpener in;
        BN_CTX* c = BN_CTX_create();
        got[1] = BN_MONT_CTX_setup_shared(&slot, lock, n.get(), c);
        BN_CTX_destroy(c);
    });
    t1.join();
    t2.join();
    EXPECT_NE(got[0], nullptr);
    // Whichever thread stores its context first, the other must return that same pointer and not
    // one of its own.
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(slot, got[0]);
    // A stored context is returned as it is.
    EXPECT_EQ(BN_MONT_CTX_setup_shared(&slot, lock, n.get(), ctx.get()), slot);
    // An even modulus stores nothing.
    BN_MONT_CTX* empty = nullptr;
    Bn even = from_hex("0100");
    EXPECT_EQ(BN_MONT_CTX_setup_shared(&empty, lock, even.get(), ctx.get()), nullptr);
    EXPECT_EQ(empty, nullptr);
    // The slot and both got entries point to one context, so it is destroyed once.
    BN_MONT_CTX_destroy(slot);
    CRYPTO_lock_destroy(lock);
}

}  // namespace
