// Arithmetic modulo m: the general forms (any inputs, results in [0, |m|)),
// the quick forms for reduced inputs, and the constant-time fixed-top
// addition and subtraction.
#include "internal/bn_impl.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;

namespace {

// All ones when i < n; both non-negative.
inline Limb below(int i, int n) { return ct::lt<Limb>(static_cast<Limb>(i), static_cast<Limb>(n)); }

// Limb i of x zero-extended, read without leaving x's array; *xi is the
// read index, which advances only while i + 1 < allocated.
inline Limb masked_limb(const BIGNUM* x, const Limb* xp, int i, int* xi) {  // CT: limb counts
    Limb v = xp[*xi] & below(i, x->used);
    *xi += static_cast<int>(below(i + 1, x->allocated) & 1);
    return v;
}

// The general forms write r before they are done with m: when r is m they
// work with a copy of m taken from the caller's frame. NULL on failure.
const BIGNUM* keep_modulus(const BIGNUM* r, const BIGNUM* m, BN_CTX* ctx) {
    // Without aliasing no copy is made. Callers open their Frame before this call, so the copy
    // lasts as long as their own work.
    if (r != m) return m;
    BIGNUM* t = BN_CTX_get(ctx);
    return t && BN_assign(t, m) ? t : nullptr;
}

}  // namespace

extern "C" {

int BN_mod_nonneg(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    if (!(m = keep_modulus(r, m, ctx))) return 0;
    if (!BN_div(nullptr, r, a, m, ctx)) return 0;
    if (!r->negative) return 1;
    // A negative remainder is lifted by |m|, which means subtracting m when m itself is negative.
    // For a remainder of -2, both m = 5 and m = -5 give 3.
    return m->negative ? BN_difference(r, r, m) : BN_sum(r, r, m);
}

int BN_mod_sum(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    if (!(m = keep_modulus(r, m, ctx))) return 0;
    return BN_sum(r, a, b) && BN_mod_nonneg(r, r, m, ctx);
}

int BN_mod_difference(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    if (!(m = keep_modulus(r, m, ctx))) return 0;
    return BN_difference(r, a, b) && BN_mod_nonneg(r, r, m, ctx);
}

// The product is built in t, so r may be a or b. No copy of m is needed here, since r is first
// written inside BN_mod_nonneg, which handles r == m itself.
int BN_mod_product(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    if (!t) return 0;
    if (!(a == b ? BN_square(t, a, ctx) : BN_multiply(t, a, b, ctx))) return 0;
    return BN_mod_nonneg(r, t, m, ctx);
}

int BN_mod_square(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    if (!(m = keep_modulus(r, m, ctx))) return 0;
    // A square is never negative, so the plain remainder needs no sign correction.
    return BN_square(r, a, ctx) && BN_div(nullptr, r, r, m, ctx);
}

int BN_mod_double(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    if (!(m = keep_modulus(r, m, ctx))) return 0;
    return BN_shift_left_one(r, a) && BN_mod_nonneg(r, r, m, ctx);
}

int BN_mod_shift_left(BIGNUM* r, const BIGNUM* a, int n, const BIGNUM* m, BN_CTX* ctx) {
    Frame frame(ctx);
    if (!(m = keep_modulus(r, m, ctx))) return 0;
    // The quick shift requires a reduced value, so the input is brought into [0, |m|) first.
    if (!BN_mod_nonneg(r, a, m, ctx)) return 0;
    BIGNUM* copy = nullptr;
    const BIGNUM* mod = m;
    // The quick shift compares and subtracts with sign, so it needs a positive modulus. The
    // caller's m is const, hence a duplicate with its sign cleared.
    if (m->negative) {
        copy = BN_duplicate(m);
        if (!copy) return 0;
        copy->negative = 0;
        mod = copy;
    }
    int ok = BN_mod_lshift_quick(r, r, n, mod);
    // Reached on success and failure alike; BN_destroy ignores the null pointer left when m was
    // positive.
    BN_destroy(copy);
    return ok;
}

// The fixed-top sum keeps as many limbs as m, possibly with zeros on top. Trimming restores the
// normal form that tests such as BN_equals_zero rely on.
int BN_mod_add_reduced(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {
    if (!bn_mod_add_fixed_top(r, a, b, m)) return 0;
    bn_trim_top(r);
    return 1;
}

// With a and b in [0, m) the difference lies above -m, so a single addition of m is enough.
int BN_mod_sub_reduced(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {
    if (!BN_difference(r, a, b)) return 0;
    return r->negative ? BN_sum(r, r, m) : 1;
}

// For a in [0, m) the double is below 2m, so at most one subtraction is needed. r must not be m,
// which is read after r is written.
int BN_mod_double_reduced(BIGNUM* r, const BIGNUM* a, const BIGNUM* m) {
    if (!BN_shift_left_one(r, a)) return 0;
    return BN_compare(r, m) >= 0 ? BN_difference(r, r, m) : 1;
}

// Needs a in [0, m) and a positive m that is not r. It shifts as far as the length of m allows,
// then subtracts m at most once. With m = 13, a = 3, n = 3: shift by 2 to 12, double to 24,
// subtract 13, leaving 11.
int BN_mod_lshift_quick(BIGNUM* r, const BIGNUM* a, int n, const BIGNUM* m) {
    if (r != a && !BN_assign(r, a)) return 0;
    while (n > 0) {
        int k = BN_bit_length(m) - BN_bit_length(r);
        if (k < 0) {
            VARL_RAISE(ERR_LIB_BN, BN_R_INPUT_NOT_REDUCED);
            return 0;
        }
        if (k > n) k = n;
        // After a shift by k the value is no longer than m in bits, hence below 2m. At equal
        // lengths no such shift is left, but doubling a value below m also stays below 2m.
        if (k > 0) {
            if (!BN_lshift(r, r, k)) return 0;
            n -= k;
        } else {
            if (!BN_shift_left_one(r, r)) return 0;
            --n;
        }
        if (BN_compare(r, m) >= 0 && !BN_difference(r, r, m)) return 0;
    }
    return 1;
}

// Needs a and b below m. The sum goes to scratch first, so r may be a or b. The result always has
// the limb count of m, and leading zeros are kept so that the length does not reveal the value.
int bn_mod_add_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {  // CT: limb counts
    const int mtop = m->used;
    if (!bn_ensure_words(r, mtop)) return 0;
    Limb storage[32] = {};
    Limb* tp = storage;
    if (mtop > 32) {  // public: the limb count
        tp = static_cast<Limb*>(VARL_zalloc(static_cast<size_t>(mtop) * sizeof(Limb)));
        if (!tp) {
            VARL_RAISE_AS("bn_mod_add_fixed_top", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    // A number without an array reads from the scratch instead; its used count is 0, so the mask
    // discards whatever is read.
    const Limb* ap = a->limbs ? a->limbs : tp;
    const Limb* bp = b->limbs ? b->limbs : tp;
    int ai = 0, bi = 0;
    Limb carry = 0;
    for (int i = 0; i < mtop; ++i) {
        Limb ta = masked_limb(a, ap, i, &ai);
        Limb tb = masked_limb(b, bp, i, &bi);
        DLimb s = static_cast<DLimb>(ta) + tb + carry;
        tp[i] = lo(s);
        carry = hi(s);
    }
    Limb borrow = bn_limbs_sub(r->limbs, tp, m->limbs, mtop);
    // Carry 0 with borrow 1 gives all ones and keeps the sum; 0 with 0 and 1 with 1 give zero and
    // keep the difference. Carry 1 with borrow 0 cannot occur for reduced inputs, because the sum
    // is below 2m.
    Limb mask = carry - borrow;  // all ones exactly when the sum is below m
    for (int i = 0; i < mtop; ++i) {
        r->limbs[i] = ct::select(mask, tp[i], r->limbs[i]);
        // Clears the scratch as it goes, so no part of the sum stays on the stack or in the freed
        // block.
        tp[i] = 0;
    }
    r->used = mtop;
    r->negative = 0;
    if (tp != storage) VARL_free(tp);
    return 1;
}

int bn_mod_subtract_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, const BIGNUM* m) {  // CT: limb counts
    const int mtop = m->used;
    if (!bn_ensure_words(r, mtop)) return 0;
    const Limb* ap = a->limbs ? a->limbs : r->limbs;
    const Limb* bp = b->limbs ? b->limbs : r->limbs;
    int ai = 0, bi = 0;
    Limb borrow = 0;
    for (int i = 0; i < mtop; ++i) {
        Limb ta = masked_limb(a, ap, i, &ai);
        Limb tb = masked_limb(b, bp, i, &bi);
        r->limbs[i] = ta - tb - borrow;
        // Equal limbs pass the old borrow on; otherwise the comparison alone decides, since a
        // difference of at least 1 absorbs an incoming borrow.
        borrow = ct::select(ct::eq(ta, tb), borrow, ct::lt(ta, tb) & 1);
    }
    // Add m back once or twice while the value is negative.
    for (int pass = 0; pass < 2; ++pass) {
        Limb mask = 0u - borrow;
        Limb carry = 0;
        for (int i = 0; i < mtop; ++i) {
            DLimb s = static_cast<DLimb>(r->limbs[i]) + (m->limbs[i] & mask) + carry;
            r->limbs[i] = lo(s);
            carry = hi(s);
        }
        borrow -= carry;
    }
    // The limb count is that of m, even with zeros on top; a caller that needs the normal form has
    // to trim.
    r->used = mtop;
    r->negative = 0;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_nonneg, BN_mod_nonneg);
TAMZEL_SLOT(BN_mod_sum, BN_mod_sum);
TAMZEL_SLOT(BN_mod_add_reduced, BN_mod_add_reduced);
TAMZEL_SLOT(BN_mod_difference, BN_mod_difference);
TAMZEL_SLOT(BN_mod_sub_reduced, BN_mod_sub_reduced);
TAMZEL_SLOT(BN_mod_product, BN_mod_product);
TAMZEL_SLOT(BN_mod_square, BN_mod_square);
TAMZEL_SLOT(BN_mod_double, BN_mod_double);
TAMZEL_SLOT(BN_mod_double_reduced, BN_mod_double_reduced);
TAMZEL_SLOT(BN_mod_shift_left, BN_mod_shift_left);
TAMZEL_SLOT(BN_mod_lshift_quick, BN_mod_lshift_quick);
