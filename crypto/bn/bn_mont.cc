// Montgomery contexts, their setup (shared under a lock too), the
// reduction and the products in and out of Montgomery form.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/bn_x86.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "internal/x86cap.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;

namespace {

// An even modulus has no -N^-1 mod 2^64: the inverse of 2^64 modulo its
// two lowest limbs fails and raises the reason.
int even_n0(BN_MONT_CTX* mont, const BIGNUM* mod, BIGNUM* ri, BN_CTX* ctx) {
    // The words are copied to the stack, so tmod is a view of the two lowest limbs and mod itself
    // is untouched.
    Limb low[2] = {mod->limbs[0], mod->used > 1 ? mod->limbs[1] : 0u};
    // The limb count must not include a zero top limb: low words {6, 0} give 1, {6, 1} give 2.
    BIGNUM tmod = {low, low[1] ? 2 : (low[0] ? 1 : 0), 2, 0, BN_FLAG_STATIC_LIMBS};
    BIGNUM* r = &mont->r_squared;  // scratch: 2^64
    BN_make_zero(r);
    if (BN_enable_bit(r, 64)) BN_mod_inverse(ri, r, &tmod, ctx);
    // The result is 0 whatever the inverse did, so the setup of an even modulus always fails.
    return 0;
}

}  // namespace

extern "C" {

// Makes a context held in the caller's own storage ready for use. With flags at 0,
// BN_MONT_CTX_destroy releases the three numbers but not the struct.
void BN_MONT_CTX_prepare(BN_MONT_CTX* mont) {
    mont->r_bits = 0;
    bn_record_init(&mont->r_squared);
    bn_record_init(&mont->modulus);
    bn_record_init(&mont->modulus_inverse);
    mont->n0_words[0] = mont->n0_words[1] = 0;
    mont->flags = 0;
}

BN_MONT_CTX* BN_MONT_CTX_new(void) {
    auto* mont = static_cast<BN_MONT_CTX*>(VARL_malloc(sizeof(BN_MONT_CTX)));
    if (!mont) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    BN_MONT_CTX_prepare(mont);
    // Bit 0 marks the struct itself as heap memory for BN_MONT_CTX_destroy to free. It is set
    // after the prepare call, which clears flags.
    mont->flags = 1;
    return mont;
}

void BN_MONT_CTX_destroy(BN_MONT_CTX* mont) {
    if (!mont) return;
    BN_wipe_and_destroy(&mont->r_squared);
    BN_wipe_and_destroy(&mont->modulus);
    BN_wipe_and_destroy(&mont->modulus_inverse);
    if (mont->flags & 1) VARL_free(mont);
}

// The flags are left out on purpose of the copy: they tell how the struct at to was allocated, not
// what it holds. On failure to may already hold some of the new numbers beside its old r_bits and
// n0_words.
BN_MONT_CTX* BN_MONT_CTX_duplicate_into(BN_MONT_CTX* to, const BN_MONT_CTX* from) {
    if (to == from) return to;
    if (!BN_assign(&to->r_squared, &from->r_squared) || !BN_assign(&to->modulus, &from->modulus) ||
        !BN_assign(&to->modulus_inverse, &from->modulus_inverse))
        return nullptr;
    to->r_bits = from->r_bits;
    to->n0_words[0] = from->n0_words[0];
    to->n0_words[1] = from->n0_words[1];
    return to;
}

int BN_MONT_CTX_setup(BN_MONT_CTX* mont, const BIGNUM* mod, BN_CTX* ctx) {
    if (mod->used == 0) return 0;
    Frame frame(ctx);
    BIGNUM* ri = BN_CTX_get(ctx);
    if (!ri) return 0;
    // The constant-time mark is set on the copy by hand, so that the division by mont->modulus
    // below sees it too.
    const int ct_flag = mod->flags & BN_FLAG_CONSTANT_TIME;
    if (!BN_assign(&mont->modulus, mod)) return 0;
    mont->modulus.flags |= ct_flag;
    mont->modulus.negative = 0;

    if (!(mod->limbs[0] & 1)) return even_n0(mont, mod, ri, ctx);  // public: a Montgomery modulus is odd

    // -N^-1 mod 2^64 by Newton's iteration x = x (2 - N x), each step
    // doubling the correct low bits from N x = 1 mod 8 for x = N.
    const uint64_t n = uint64_t{mod->limbs[0]} | (mod->used > 1 ? uint64_t{mod->limbs[1]} << 32 : 0);
    // An odd n has n * n = 1 mod 8, so x starts with 3 correct bits; five rounds give 6, 12, 24,
    // 48 and 96, which covers all 64.
    uint64_t x = n;
    for (int i = 0; i < 5; ++i) x *= 2 - n * x;
    x = 0 - x;
    // The low half alone is -N^-1 mod 2^32, which is what the loops on 32-bit limbs use; the x86
    // routines are handed both words.
    mont->n0_words[0] = static_cast<Limb>(x);
    mont->n0_words[1] = static_cast<Limb>(x >> 32);

    // R is a whole number of limbs: a 521-bit modulus gives (552 / 32) * 32 = 544 bits, so R =
    // 2^544.
    mont->r_bits = ((BN_bit_length(mod) + 31) / 32) * 32;
    BIGNUM* r = &mont->r_squared;
    BN_make_zero(r);
    // Sets the single bit 2 * r_bits, which is R^2; the division then leaves R^2 mod N in place.
    if (!BN_enable_bit(r, 2 * mont->r_bits)) return 0;
    if (!BN_div(nullptr, r, r, &mont->modulus, ctx)) return 0;
    const int nl = mont->modulus.used;
    // R^2 mod N may come out shorter than N. It is padded with zero limbs to the width of N, since
    // bn_mont_multiply_fixed_top takes its word routines only when both factors have exactly that
    // many limbs.
    if (!bn_ensure_words(r, nl)) return 0;
    for (int i = r->used; i < nl; ++i) r->limbs[i] = 0;
    r->used = nl;
    return 1;
}

BN_MONT_CTX* BN_MONT_CTX_setup_shared(BN_MONT_CTX** pmont, CRYPTO_SHARED_LOCK* lock, const BIGNUM* mod,
                                      BN_CTX* ctx) {
    // Once a context is stored, calls need only the shared lock and mod is no longer looked at, so
    // one pmont must serve one modulus. The pointer must start out null.
    if (!CRYPTO_lock_shared(lock)) return nullptr;
    BN_MONT_CTX* stored = *pmont;
    CRYPTO_lock_release(lock);
    if (stored) return stored;

    // The costly setup runs with no lock held. Several threads may do it at once; the check under
    // the exclusive lock lets one result through, and the others are destroyed.
    BN_MONT_CTX* mont = BN_MONT_CTX_new();
    if (!mont) return nullptr;
    if (!BN_MONT_CTX_setup(mont, mod, ctx)) {
        BN_MONT_CTX_destroy(mont);
        return nullptr;
    }
    if (!CRYPTO_lock_exclusive(lock)) {
        BN_MONT_CTX_destroy(mont);
        return nullptr;
    }
    if (*pmont) {  // another task published one meanwhile: the first one wins
        BN_MONT_CTX_destroy(mont);
        mont = *pmont;
    } else {
        *pmont = mont;
    }
    CRYPTO_lock_release(lock);
    return mont;
}

// Puts t * R^-1 mod N in ret and uses t up as working space. For a result below N, t must be below
// N * R, which a product of two reduced factors is.
int bn_mont_reduce(BIGNUM* ret, BIGNUM* t, const BN_MONT_CTX* mont) {  // CT: limb counts
    const BIGNUM* n = &mont->modulus;
    const int nl = n->used;
    if (nl == 0) {
        ret->used = 0;
        return 1;
    }
#if TAMZEL_X86
    const int used = t->used;
    if ((varl_ppccap() & VARNEL_X86_ADX) && used <= 2 * nl && bn_ensure_words(ret, nl) &&
        bn_mont_reduce_words_x86(ret->limbs, t->limbs, used, n->limbs, mont->n0_words, nl)) {
        // The sign is worked out before ret is written, because ret may be t.
        const int negative = t->negative ^ n->negative;
        // The input is spent, as below; ret may be t.
        for (int i = ret == t ? nl : 0; i < used; ++i) t->limbs[i] = 0;
        ret->used = nl;
        ret->negative = negative;
        return 1;
    }
#endif
    // The loop below works on exactly 2 * nl limbs. Those from t->used up may hold old data and
    // are masked to zero, with the same number of steps for every length: used = 3 and nl = 4
    // clears limbs 3 to 7.
    if (!bn_ensure_words(t, 2 * nl)) return 0;
    t->negative ^= n->negative;
    Limb* tp = t->limbs;
    for (int i = 0; i < 2 * nl; ++i)
        tp[i] &= ct::lt<Limb>(static_cast<Limb>(i), static_cast<Limb>(t->used));
    t->used = 2 * nl;

    const Limb nprime = mont->n0_words[0];
    Limb carry = 0;
    for (int i = 0; i < nl; ++i) {
        Limb* w = tp + i;
        // The factor w[0] * nprime makes the lowest limb vanish. With 4-bit limbs, N = 7 and
        // nprime = 9, w[0] = 5 gives 45 mod 16 = 13, and 5 + 13 * 7 = 96 ends in a zero digit.
        Limb v = bn_limbs_mul_add(w, n->limbs, nl, w[0] * nprime);
        v = v + carry + w[nl];
        // Carry out of the sum without a branch: 1 if v fell below w[nl], 0 if it rose. If they
        // are equal, the amount added was 0 or 2^32, and the old carry tells which.
        carry = (carry | (~ct::eq(v, w[nl]) & 1)) & (ct::ge(w[nl], v) & 1);
        w[nl] = v;
    }
    if (!bn_ensure_words(ret, nl)) return 0;
    ret->used = nl;
    ret->negative = t->negative;
    Limb* hi = t->limbs + nl;
    // The value is below 2N, so one subtraction is enough. The mask is all ones only for carry 0
    // and borrow 1, when the value was already below N and hi is kept; carry 1 with borrow 1 gives
    // 0 and takes the difference.
    Limb mask = carry - bn_limbs_sub(ret->limbs, hi, n->limbs, nl);
    for (int i = 0; i < nl; ++i) {
        ret->limbs[i] = ct::select(mask, hi[i], ret->limbs[i]);
        hi[i] = 0;
    }
    return 1;
}

int bn_mont_multiply_fixed_top(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_MONT_CTX* mont,
                               BN_CTX* ctx) {  // CT: limb counts
    const int num = mont->modulus.used;
    if (num >= 2 && a->used == num && b->used == num) {  // public: limb counts
        if (!bn_ensure_words(r, num)) return 0;
        // A return of 0 means the word routines declined, for example below 4 limbs; the general
        // product and reduction then do the work.
        if (bn_mont_words_dispatch(r->limbs, a->limbs, b->limbs, mont->modulus.limbs, mont->n0_words, num)) {
            r->negative = a->negative ^ b->negative;
            r->used = num;
            return 1;
        }
    }
    // bn_mont_reduce handles at most 2 * num limbs, so a longer product is refused.
    if (a->used + b->used > 2 * num) return 0;
    Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    if (!t) return 0;
    if (!(a == b ? bn_square_fixed_top(t, a, ctx) : bn_multiply_fixed_top(t, a, b, ctx))) return 0;
    return bn_mont_reduce(r, t, mont);
}

int BN_mont_multiply(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_MONT_CTX* mont, BN_CTX* ctx) {
    int ok = bn_mont_multiply_fixed_top(r, a, b, mont, ctx);
    bn_trim_top(r);
    return ok;
}

// Multiplying by R^2 and reducing once leaves a * R mod N. With N = 7, R = 16 and a = 3: R^2 mod 7
// = 4, and 3 * 4 / 16 mod 7 = 6, which is 48 mod 7.
int bn_to_mont_form_fixed_top(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx) {  // CT: limb counts
    return bn_mont_multiply_fixed_top(r, a, &mont->r_squared, mont, ctx);
}

int BN_to_mont_form(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx) {
    return BN_mont_multiply(r, a, &mont->r_squared, mont, ctx);
}

// A reduction without a product divides by R and so leaves the Montgomery form. It runs on a copy,
// as bn_mont_reduce clears its input and a must survive.
int bn_from_mont_form_fixed_top(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx) {  // CT: limb counts
    Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    if (!t || !BN_assign(t, a)) return 0;
    return bn_mont_reduce(r, t, mont);
}

int BN_from_mont_form(BIGNUM* r, const BIGNUM* a, BN_MONT_CTX* mont, BN_CTX* ctx) {
    int ok = bn_from_mont_form_fixed_top(r, a, mont, ctx);
    bn_trim_top_ct(r);  // the constant-time exponentiation ends here
    return ok;
}

}  // extern "C"

TAMZEL_SLOT(BN_MONT_CTX_new, BN_MONT_CTX_new);
TAMZEL_SLOT(BN_MONT_CTX_destroy, BN_MONT_CTX_destroy);
TAMZEL_SLOT(BN_MONT_CTX_setup, BN_MONT_CTX_setup);
TAMZEL_SLOT(BN_MONT_CTX_duplicate_into, BN_MONT_CTX_duplicate_into);
TAMZEL_SLOT(BN_MONT_CTX_setup_shared, BN_MONT_CTX_setup_shared);
TAMZEL_SLOT(BN_mont_multiply, BN_mont_multiply);
TAMZEL_SLOT(BN_to_mont_form, BN_to_mont_form);
TAMZEL_SLOT(BN_from_mont_form, BN_from_mont_form);
