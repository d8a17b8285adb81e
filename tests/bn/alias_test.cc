// Every operation that writes a result gives the same answer when the result
// record is also one of its inputs, or when two inputs are the same record,
// over signed operands of the limb counts where the algorithms change.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bn_test_util.h"

using namespace bn_test;

namespace {

using Fn = std::function<int(BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c)>;

// What the operands must look like for an operation.
enum Shape {
    kAny,      // x, y any signs and sizes; m non-zero, any sign
    kReduced,  // 0 <= x, y < m, m odd and positive
    kExp,      // x any, y non-negative exponent, m odd and positive
};

// One row of the table. fn gets all four operands whatever the operation uses, and returns
// non-zero on success.
struct Op {
    const char* name;
    Shape shape;
    // This works as an upper bound on the operand index, not as an exact count. A row that reads m
    // needs 3 even if it ignores x or y, and reads() must then name that row.
    int inputs;  // how many of x, y, m are read
    Fn fn;
};

// Builds a number from the given count of random 32-bit limbs. Trimming may leave fewer limbs when
// the top ones come out as zero, and a count of 0 gives zero. The number of draws depends on the
// arguments and on earlier draws, so a change here shifts every later operand.
Bn random_bn(std::mt19937& gen, int limbs, bool allow_negative) {
    std::vector<BN_ULONG> w(static_cast<size_t>(limbs));
    for (auto& v : w) v = static_cast<BN_ULONG>(gen());
    // About one number in three is forced to have its highest bit set, so operands that fill their
    // top limb completely turn up often. The check on limbs comes first because an empty vector
    // has no top word.
    if (limbs && gen() % 3 == 0) w[static_cast<size_t>(limbs) - 1] |= 0x80000000u;
    Bn r = from_words(w);
    bn_trim_top(r.get());
    if (allow_negative && gen() % 2) BN_set_sign(r.get(), 1);
    return r;
}

// The duplicate is a separate record owned by the returned Bn, so an operation may overwrite it
// while the source keeps its value.
Bn copy(const BIGNUM* a) { return Bn(BN_duplicate(a)); }

// y divided by m through a reciprocal context made for the call.
int recp_div(BIGNUM* q, BIGNUM* rem, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
    BN_RECP_CTX* recp = BN_RECP_CTX_new();
    // The division is skipped when the setup fails. There is no early return, so the context is
    // released on both paths.
    int ok = BN_RECP_CTX_setup(recp, m, c) && BN_div_recp(q, rem, y, recp, c);
    BN_RECP_CTX_destroy(recp);
    return ok;
}

// Each lambda fits one operation's own signature to Fn and leaves the operands it ignores unnamed.
// The name is more than a label: reads() and the test compare it as a string, so renaming a row
// can change which inputs are aliased. The plain shifts use 37, which is one whole 32-bit limb
// plus 5 bits.
const Op kOps[] = {
    {"sum", kAny, 2, [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM*, BN_CTX*) { return BN_sum(r, x, y); }},
    {"difference", kAny, 2,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM*, BN_CTX*) { return BN_difference(r, x, y); }},
    {"multiply", kAny, 2,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM*, BN_CTX* c) { return BN_multiply(r, x, y, c); }},
    {"square", kAny, 1,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM*, const BIGNUM*, BN_CTX* c) { return BN_square(r, x, c); }},
    {"quotient", kAny, 3,
     [](BIGNUM* r, const BIGNUM*, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) { return BN_div(r, nullptr, y, m, c); }},
    {"remainder", kAny, 3,
     [](BIGNUM* r, const BIGNUM*, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) { return BN_div(nullptr, r, y, m, c); }},
    {"recp_quotient", kAny, 3,
     [](BIGNUM* r, const BIGNUM*, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) { return recp_div(r, nullptr, y, m, c); }},
    {"recp_remainder", kAny, 3,
     [](BIGNUM* r, const BIGNUM*, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) { return recp_div(nullptr, r, y, m, c); }},
    {"lshift", kAny, 1,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM*, const BIGNUM*, BN_CTX*) { return BN_lshift(r, x, 37); }},
    {"rshift", kAny, 1,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM*, const BIGNUM*, BN_CTX*) { return BN_rshift(r, x, 37); }},
    {"mod_nonneg", kAny, 3,
     [](BIGNUM* r, const BIGNUM*, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) { return BN_mod_nonneg(r, y, m, c); }},
    {"mod_sum", kAny, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) { return BN_mod_sum(r, x, y, m, c); }},
    {"mod_difference", kAny, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_difference(r, x, y, m, c);
     }},
    {"mod_product", kAny, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_product(r, x, y, m, c);
     }},
    {"mod_square", kAny, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM*, const BIGNUM* m, BN_CTX* c) { return BN_mod_square(r, x, m, c); }},
    {"mod_double", kAny, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM*, const BIGNUM* m, BN_CTX* c) { return BN_mod_double(r, x, m, c); }},
    {"mod_shift_left", kAny, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM*, const BIGNUM* m, BN_CTX* c) {
         // A shift by 70 is two whole limbs plus 6 bits.
         return BN_mod_shift_left(r, x, 70, m, c);
     }},
    {"mod_add_reduced", kReduced, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX*) {
         return BN_mod_add_reduced(r, x, y, m);
     }},
    {"mod_sub_reduced", kReduced, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX*) {
         return BN_mod_sub_reduced(r, x, y, m);
     }},
    {"mod_add_fixed_top", kReduced, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX*) {
         int ok = bn_mod_add_fixed_top(r, x, y, m);
         // A fixed-top result may carry zero limbs at the top. Trimming brings r to normal form
         // before the test turns it into text.
         bn_trim_top(r);
         return ok;
     }},
    {"mod_subtract_fixed_top", kReduced, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX*) {
         int ok = bn_mod_subtract_fixed_top(r, x, y, m);
         bn_trim_top(r);
         return ok;
     }},
    {"mont_multiply", kReduced, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         // The context is built from m inside the call, before the multiplication writes r. That
         // is why this reduced row can also be run with r as m. The operands are not converted to
         // Montgomery form, so the value is x * y / R mod m, which serves for comparing runs with
         // each other.
         BN_MONT_CTX* mc = BN_MONT_CTX_new();
         int ok = BN_MONT_CTX_setup(mc, m, c) && BN_mont_multiply(r, x, y, mc, c);
         BN_MONT_CTX_destroy(mc);
         return ok;
     }},
    {"mod_exponentiate", kExp, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_exponentiate(r, x, y, m, c);
     }},
    {"mod_exp_simple", kExp, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_exp_simple(r, x, y, m, c);
     }},
    {"mod_exp_recp", kExp, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_exp_recp(r, x, y, m, c);
     }},
    {"mod_exp_mont", kExp, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_exp_mont(r, x, y, m, c, nullptr);
     }},
    {"mod_exp_mont_consttime", kExp, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         return BN_mod_exp_mont_consttime(r, x, y, m, c, nullptr);
     }},
    {"mod_exp2_mont", kExp, 3,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         // Computes x^y * y^x mod m. Both x and y are used once as base and once as exponent, so
         // one aliased record fills two argument places.
         return BN_mod_exp2_mont(r, x, y, y, x, m, c, nullptr);
     }},
    {"gcd", kAny, 2,
     [](BIGNUM* r, const BIGNUM* x, const BIGNUM* y, const BIGNUM*, BN_CTX* c) {
         return BN_greatest_common_divisor(r, x, y, c);
     }},
    {"mod_inverse", kAny, 3,
     [](BIGNUM* r, const BIGNUM*, const BIGNUM* y, const BIGNUM* m, BN_CTX* c) {
         // The function returns a pointer, and null means failure, for example when y and m share
         // a factor. That is an ordinary outcome for random operands, and the aliased calls must
         // then fail too.
         return BN_mod_inverse(r, y, m, c) != nullptr;
     }},
};

// Tells whether op reads operand k, where 0 is x, 1 is y and 2 is m. For mod_square, with inputs
// 3, it gives true, false, true. For gcd, with inputs 2, only k = 2 is false.
bool reads(const Op& op, int k) {
    // The divisions, mod_nonneg and mod_inverse read only y and m.
    std::string n = op.name;
    if (k == 0 && (n == "quotient" || n == "remainder" || n == "recp_quotient" || n == "recp_remainder" || n == "mod_nonneg" || n == "mod_inverse")) return false;
    if (k == 1 && (n == "square" || n == "lshift" || n == "rshift" || n == "mod_square" || n == "mod_double" ||
                   n == "mod_shift_left"))
        return false;
    return k < op.inputs;
}

// Each round computes a reference with a separate result record, then repeats the call with the
// result placed on each input the operation reads, and finally with x, y and the result as one
// record.
TEST(BnAlias, ResultMayBeAnyInput) {
    // The fixed seed makes runs repeatable. All rows share this generator, so adding or moving a
    // row changes the operands of the rows after it.
    std::mt19937 gen(2027);
    Ctx ctx(BN_CTX_create());
    // The sizes sit on and around 8, 16 and 32 limbs, next to the very short ones.
    const int sizes[] = {1, 2, 7, 8, 9, 16, 17, 33};
    for (const Op& op : kOps) {
        for (int round = 0; round < 24; ++round) {
            int mn = sizes[gen() % std::size(sizes)];
            Bn m = random_bn(gen, mn, op.shape == kAny);
            // Random limbs can all be zero, and a zero modulus has no valid result. This must also
            // come before the limb access below, which needs at least one limb in use.
            if (BN_equals_zero(m.get())) BN_assign_word(m.get(), 7);
            if (op.shape != kAny) {
                m->negative = 0;
                // Setting the lowest bit makes m odd, as Montgomery arithmetic requires. If that
                // leaves 1, every residue would be 0 and the comparison would prove little, so 11
                // takes its place.
                m->limbs[0] |= 1;
                if (BN_equals_one(m.get())) BN_assign_word(m.get(), 11);
            }
            Bn x, y;
            if (op.shape == kReduced) {
                x = random_bn(gen, mn, false);
                y = random_bn(gen, mn, false);
                // The reduced forms expect 0 <= x, y < m and do not reduce for themselves. m is
                // already positive here.
                ASSERT_TRUE(BN_mod_nonneg(x.get(), x.get(), m.get(), ctx.get()));
                ASSERT_TRUE(BN_mod_nonneg(y.get(), y.get(), m.get(), ctx.get()));
            } else {
                x = random_bn(gen, sizes[gen() % std::size(sizes)], true);
                // Exponents have at most 3 limbs, or 96 bits, and are never negative. Other shapes
                // draw y from the full size list.
                y = random_bn(gen, op.shape == kExp ? 1 + gen() % 3 : sizes[gen() % std::size(sizes)],
                              op.shape == kAny);
            }

            // Reference: a fresh result record holding an unrelated old value.
            Bn want = random_bn(gen, 5, true);
            int want_ok = op.fn(want.get(), x.get(), y.get(), m.get(), ctx.get());
            // Failure becomes a text value of its own, so an aliased call must also fail where the
            // reference failed, and a leftover value in want is not compared.
            const std::string expect = want_ok ? text(want.get()) : "fail";

            // These originals are only read. Each pass writes to a fresh copy, so expect stays
            // valid for every k.
            const BIGNUM* in[3] = {x.get(), y.get(), m.get()};
            for (int k = 0; k < 3; ++k) {
                if (!reads(op, k)) continue;
                // The quick and fixed-top forms have no pool for a copy of m.
                if (k == 2 && op.shape == kReduced && std::string(op.name) != "mont_multiply") continue;
                Bn r = copy(in[k]);
                const BIGNUM* args[3] = {in[0], in[1], in[2]};
                // The copy replaces operand k and is also the result. With k = 1 the call is fn(r,
                // x, r, m).
                args[k] = r.get();
                int ok = op.fn(r.get(), args[0], args[1], args[2], ctx.get());
                EXPECT_EQ(ok ? text(r.get()) : "fail", expect)
                    << op.name << " result is input " << k << " (" << text(x.get()) << ", " << text(y.get()) << ", "
                    << text(m.get()) << ")";
            }
            // x and y the same record.
            if (reads(op, 0) && reads(op, 1) && op.shape != kExp) {
                // The reference gets two separate records of equal value, x and x2, while the
                // second call uses one record for the result and both operands. Exponentiations
                // are left out because x may be negative or up to 33 limbs long, which does not
                // fit the exponent.
                Bn same = copy(x.get()), ref = make();
                Bn x2 = copy(x.get());
                int ref_ok = op.fn(ref.get(), x.get(), x2.get(), m.get(), ctx.get());
                int ok = op.fn(same.get(), same.get(), same.get(), m.get(), ctx.get());
                EXPECT_EQ(ok ? text(same.get()) : "fail", ref_ok ? text(ref.get()) : "fail")
                    << op.name << " on one record (" << text(x.get()) << ", " << text(m.get()) << ")";
            }
        }
    }
}

}  // namespace
