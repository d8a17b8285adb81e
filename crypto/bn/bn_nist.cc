// Reduction modulo the primes of the NIST curves P-192, P-224, P-256, P-384
// and P-521 by folding the high words (FIPS 186-4, D.2), with one
// table correction and one masked final subtraction instead of a division.
#include <cstdint>
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/slots.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;

namespace {

// Row k - 1 holds the low limbs of k x p.
constexpr Limb kP192Rows[3][6] = {
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};
// p^2, low limb first like all tables here. The squares are the exclusive upper bound for folding;
// from there on the input goes to the general division.
constexpr Limb kP192Square[12] = {
    0x00000001, 0x00000000, 0x00000002, 0x00000000, 0x00000001, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF,
    0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};
// Two rows are enough: the sum of kFold224 lies above -2 * 2^224 and below 3 * 2^224, so the carry
// stays within -2 to 2.
constexpr Limb kP224Rows[2][7] = {
    {0x00000001, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0x00000002, 0x00000000, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};
constexpr Limb kP224Square[14] = {
    0x00000001, 0x00000000, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000002,
    0x00000000, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};
// The positive terms of kFold256 can carry up to 5 and the negative ones down to -4, so five
// multiples cover every case. A change to the folding terms must keep the carry within the rows.
constexpr Limb kP256Rows[5][8] = {
    {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000, 0x00000001, 0xFFFFFFFF},
    {0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000001, 0x00000000, 0x00000000, 0x00000002, 0xFFFFFFFE},
    {0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000002, 0x00000000, 0x00000000, 0x00000003, 0xFFFFFFFD},
    {0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000003, 0x00000000, 0x00000000, 0x00000004, 0xFFFFFFFC},
    {0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000004, 0x00000000, 0x00000000, 0x00000005, 0xFFFFFFFB},
};
constexpr Limb kP256Square[16] = {
    0x00000001, 0x00000000, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE, 0x00000001,
    0xFFFFFFFE, 0x00000001, 0xFFFFFFFE, 0x00000001, 0x00000001, 0xFFFFFFFE, 0x00000002, 0xFFFFFFFE,
};
constexpr Limb kP384Rows[5][12] = {
    {0xFFFFFFFF, 0x00000000, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFE, 0x00000001, 0x00000000, 0xFFFFFFFE, 0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFD, 0x00000002, 0x00000000, 0xFFFFFFFD, 0xFFFFFFFC, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFC, 0x00000003, 0x00000000, 0xFFFFFFFC, 0xFFFFFFFB, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
    {0xFFFFFFFB, 0x00000004, 0x00000000, 0xFFFFFFFB, 0xFFFFFFFA, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF},
};
constexpr Limb kP384Square[24] = {
    0x00000001, 0xFFFFFFFE, 0x00000000, 0x00000002, 0x00000000, 0xFFFFFFFE, 0x00000000, 0x00000002,
    0x00000001, 0x00000000, 0x00000000, 0x00000000, 0xFFFFFFFE, 0x00000001, 0x00000000, 0xFFFFFFFE,
    0xFFFFFFFD, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
};
// 521 bits are 16 full limbs and 9 bits more, hence the top limb 0x1FF.
constexpr Limb kP521Rows[1][17] = {{
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x000001FF,
}};
// p^2 = 2^1042 - 2^522 + 1 fits in 33 limbs, one less than twice the width of p.
constexpr Limb kP521Square[33] = {
    0x00000001, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000, 0x00000000,
    0xFFFFFC00, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF,
    0x0003FFFF,
};

// Row 0 is 1 x p, so the table also serves as the limbs of the prime. The cast only suits the
// field's type: the limbs are constant, must not be written, and are marked as static.
#define NIST_BN(rows, n) {const_cast<Limb*>(rows[0]), n, n, 0, BN_FLAG_STATIC_LIMBS}
const BIGNUM kP192 = NIST_BN(kP192Rows, 6);
const BIGNUM kP224 = NIST_BN(kP224Rows, 7);
const BIGNUM kP256 = NIST_BN(kP256Rows, 8);
const BIGNUM kP384 = NIST_BN(kP384Rows, 12);
const BIGNUM kP521 = NIST_BN(kP521Rows, 17);
const BIGNUM kP192Sq = {const_cast<Limb*>(kP192Square), 12, 12, 0, BN_FLAG_STATIC_LIMBS};
const BIGNUM kP224Sq = {const_cast<Limb*>(kP224Square), 14, 14, 0, BN_FLAG_STATIC_LIMBS};
const BIGNUM kP256Sq = {const_cast<Limb*>(kP256Square), 16, 16, 0, BN_FLAG_STATIC_LIMBS};
const BIGNUM kP384Sq = {const_cast<Limb*>(kP384Square), 24, 24, 0, BN_FLAG_STATIC_LIMBS};
const BIGNUM kP521Sq = {const_cast<Limb*>(kP521Square), 33, 33, 0, BN_FLAG_STATIC_LIMBS};
#undef NIST_BN

// One term of a folding sum: coefficient and, per result word, the index
// of the input word (-1: zero). Indices are 32-bit words, low first.
struct Term {
    // Weight of the whole term: 1, 2 or -1.
    int8_t coef;
    // Sized for the 12 words of P-384. Shorter primes leave the tail at 0, which would mean input
    // word 0 and not "none"; fold stops at n and so does not read it.
    int8_t idx[12];
};

constexpr int8_t Z = -1;

// Follows from 2^192 = 2^64 + 1 mod p: words 6 and 7 return at positions 0 and 2, 8 and 9 at 2 and
// 4, and 10 and 11, which overflow once more, at 0, 2 and 4. The sum is below 4 * 2^192, so the
// carry is at most 3, the number of rows.
constexpr Term kFold192[] = {
    {1, {0, 1, 2, 3, 4, 5}},
    {1, {6, 7, 6, 7, Z, Z}},
    {1, {Z, Z, 8, 9, 8, 9}},
    {1, {10, 11, 10, 11, 10, 11}},
};
// Follows from 2^224 = 2^96 - 1 mod p: word 7 is added at position 3 and subtracted at position 0.
constexpr Term kFold224[] = {
    {1, {0, 1, 2, 3, 4, 5, 6}},      {1, {Z, Z, Z, 7, 8, 9, 10}},     {1, {Z, Z, Z, 11, 12, 13, Z}},
    {-1, {7, 8, 9, 10, 11, 12, 13}}, {-1, {11, 12, 13, Z, Z, Z, Z}},
};
// Follows from 2^256 = 2^224 - 2^192 - 2^96 + 1 mod p: word 8 is added at positions 0 and 7 and
// subtracted at 3 and 6.
constexpr Term kFold256[] = {
    {1, {0, 1, 2, 3, 4, 5, 6, 7}},          {2, {Z, Z, Z, 11, 12, 13, 14, 15}},
    {2, {Z, Z, Z, 12, 13, 14, 15, Z}},      {1, {8, 9, 10, Z, Z, Z, 14, 15}},
    {1, {9, 10, 11, 13, 14, 15, 13, 8}},    {-1, {11, 12, 13, Z, Z, Z, 8, 10}},
    {-1, {12, 13, 14, 15, Z, Z, 9, 11}},    {-1, {13, 14, 15, 8, 9, 10, Z, 12}},
    {-1, {14, 15, Z, 9, 10, 11, Z, 13}},
};
// Follows from 2^384 = 2^128 + 2^96 - 2^32 + 1 mod p: word 12 is added at positions 0, 3 and 4 and
// subtracted at 1.
constexpr Term kFold384[] = {
    {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    {2, {Z, Z, Z, Z, 21, 22, 23, Z, Z, Z, Z, Z}},
    {1, {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}},
    {1, {21, 22, 23, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    {1, {Z, 23, Z, 20, 12, 13, 14, 15, 16, 17, 18, 19}},
    {1, {Z, Z, Z, Z, 20, 21, 22, 23, Z, Z, Z, Z}},
    {1, {20, Z, Z, 21, 22, 23, Z, Z, Z, Z, Z, Z}},
    {-1, {23, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22}},
    {-1, {Z, 20, 21, 22, 23, Z, Z, Z, Z, Z, Z, Z}},
    {-1, {Z, Z, Z, 23, 23, Z, Z, Z, Z, Z, Z, Z}},
};

using LimbOp = BN_ULONG (*)(BN_ULONG*, const BN_ULONG*, const BN_ULONG*, int);

// Steps shared by every reducer. Returns 1 when the result is already in r
// (*done set), 0 on failure; otherwise r holds N limbs and c the 2N input
// words, zero-filled.
int enter(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* square, BN_CTX* ctx, Limb* c, bool* done) {
    const int n = p->used;
    *done = true;
    // The folding and its carry tables hold only for 0 <= a < p^2; anything else is divided.
    if (a->negative || BN_compare_magnitude(a, square) >= 0) return BN_mod_nonneg(r, a, p, ctx);
    int cmp = BN_compare_magnitude(p, a);
    if (cmp == 0) {
        BN_make_zero(r);
        return 1;
    }
    // An input below p is its own remainder.
    if (cmp > 0) return r == a ? 1 : BN_assign(r, a) != nullptr;
    *done = false;
    // The words are copied because r may be a: fold writes r while it still needs the high input
    // words.
    std::memset(c, 0, sizeof(Limb) * 2 * static_cast<size_t>(n));
    std::memcpy(c, a->limbs, sizeof(Limb) * static_cast<size_t>(a->used));
    // When r is a no growth is needed, since a is above p here and so has at least n limbs.
    if (r != a && bn_ensure_words(r, n) == nullptr) return 0;
    return 1;
}

// Sums the folding terms into r[0, n) and returns the signed carry.
int64_t fold(Limb* r, const Limb* c, const Term* terms, int count, int n) {  // CT: nothing
    // Signed, as the negative terms can push a column below zero. The weights of a table add up to
    // at most 11 in magnitude, so a column stays far inside 64 bits.
    int64_t acc = 0;
    for (int i = 0; i < n; ++i) {
        for (int t = 0; t < count; ++t) {
            int idx = terms[t].idx[i];
            if (idx >= 0) acc += terms[t].coef * static_cast<int64_t>(c[idx]);  // public: fixed term shape
        }
        // Keeps the low 32 bits and passes the rest on with its sign: a column sum of -1 stores
        // 0xFFFFFFFF and carries -1 into the next word.
        r[i] = lo(static_cast<DLimb>(acc));
        acc >>= 32;
    }
    // The folded value is r + carry * 2^(32 n).
    return acc;
}

// Corrects the carry k with the multiples table and subtracts p once more
// when needed; every choice is made with masks.
template <int N>
void correct(Limb* r, int64_t k, const Limb (*rows)[N], int nrows) {  // CT: nothing
    // The value to correct is r + k * 2^(32 N), and k * p is taken off it. For a negative k that
    // means adding |k| * p, so magnitude and sign are split here.
    Limb kabs = static_cast<Limb>(k < 0 ? -k : k);
    Limb neg = ct::msb_mask(static_cast<Limb>(static_cast<uint64_t>(k) >> 32));
    // All rows are read and the matching one is kept by mask, so memory accesses do not depend on
    // k. For k = 0 the row stays zero.
    Limb row[N] = {};
    for (int j = 0; j < nrows; ++j) {
        Limb m = ct::eq(kabs, static_cast<Limb>(j + 1));
        for (int i = 0; i < N; ++i) row[i] |= rows[j][i] & m;
    }
    Limb s[N], a2[N];
    // Sum and difference are both computed and the sign mask picks one. In small numbers with p =
    // 13 and 2^(32 N) = 16: k = 2 and r = 5 stand for 37, the row is 26 mod 16 = 10, and 5 - 10
    // wraps to 11 = 37 - 26.
    Limb borrow = bn_limbs_sub(s, r, row, N);
    Limb carry = bn_limbs_add(a2, r, row, N);
    Limb zero = ct::is_zero(kabs);
    for (int i = 0; i < N; ++i) r[i] = ct::select(neg, a2[i], s[i]);
    // f is 1 when the corrected value lies in [0, 2^(32 N)), so that r shows it exactly. For k > 0
    // this takes a borrow, for k < 0 a carry, and for k = 0 it holds as it is. With f = 0 the
    // value is still too large, or still negative.
    Limb f = ct::select(neg, carry, ct::select(zero, Limb{1}, borrow));
    // Only a value that is still negative needs p added; in every other case p is subtracted on
    // trial. With p = 13 and 16 as above, k = -1 and r = 1 stand for -15: adding 13 gives 14
    // without a carry, so f = 0, and adding 13 again gives 27 mod 16 = 11.
    Limb use_add = neg & ~(Limb{0} - f);
    // The routine is chosen by masking the two addresses, so no branch depends on the value. Both
    // must keep the signature of LimbOp.
    auto pick = static_cast<uintptr_t>(ct::select<uintptr_t>(static_cast<uintptr_t>(0) - (use_add & 1),
                                                             reinterpret_cast<uintptr_t>(&bn_limbs_add),
                                                             reinterpret_cast<uintptr_t>(&bn_limbs_sub)));
    Limb t[N];
    Limb g = tamzel::call(reinterpret_cast<LimbOp>(pick), t, static_cast<const Limb*>(r), rows[0], N);
    // r stays only if it was exact (f = 1) and the trial subtraction borrowed, meaning r < p. With
    // f = 0 the second step was needed and t is taken.
    Limb keep = Limb{0} - (f & g & 1);
    for (int i = 0; i < N; ++i) r[i] = ct::select(keep, r[i], t[i]);
}

// Common path for the four primes with a term table: enter settles the simple inputs, fold brings
// 2N words down to N and a small carry, and correct removes that carry and leaves a value below p.
template <int N>
int reduce(BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* square, const Term* terms, int count,
           const Limb (*rows)[N], int nrows, BN_CTX* ctx) {
    Limb c[2 * N];
    bool done = false;
    if (!enter(r, a, p, square, ctx, c, &done) || done) return done ? 1 : 0;
    int64_t k = fold(r->limbs, c, terms, count, N);
    correct<N>(r->limbs, k, rows, nrows);
    r->used = N;
    r->negative = 0;
    // The masked steps fill all N limbs, so a small remainder has zero limbs on top.
    bn_trim_top(r);
    return 1;
}

}  // namespace

extern "C" {

// The primes are shared constants with static limbs; callers must neither change nor destroy them.
const BIGNUM* BN_nist_prime_192(void) { return &kP192; }
const BIGNUM* BN_nist_prime_224(void) { return &kP224; }
const BIGNUM* BN_nist_prime_256(void) { return &kP256; }
const BIGNUM* BN_nist_prime_384(void) { return &kP384; }
const BIGNUM* BN_nist_prime_521(void) { return &kP521; }

// The modulus argument is unnamed and ignored, as each reducer is tied to its own prime. It is
// there so that all of them fit the one type BN_nist_reducer_for returns.
int BN_nist_reduce_192(BIGNUM* r, const BIGNUM* a, const BIGNUM*, BN_CTX* ctx) {
    return reduce<6>(r, a, &kP192, &kP192Sq, kFold192, 4, kP192Rows, 3, ctx);
}

int BN_nist_reduce_224(BIGNUM* r, const BIGNUM* a, const BIGNUM*, BN_CTX* ctx) {
    return reduce<7>(r, a, &kP224, &kP224Sq, kFold224, 5, kP224Rows, 2, ctx);
}

int BN_nist_reduce_256(BIGNUM* r, const BIGNUM* a, const BIGNUM*, BN_CTX* ctx) {
    return reduce<8>(r, a, &kP256, &kP256Sq, kFold256, 9, kP256Rows, 5, ctx);
}

int BN_nist_reduce_384(BIGNUM* r, const BIGNUM* a, const BIGNUM*, BN_CTX* ctx) {
    return reduce<12>(r, a, &kP384, &kP384Sq, kFold384, 10, kP384Rows, 5, ctx);
}

// p = 2^521 - 1: a = (a >> 521) + (a mod 2^521), then one masked subtraction.
int BN_nist_reduce_521(BIGNUM* r, const BIGNUM* a, const BIGNUM*, BN_CTX* ctx) {
    constexpr int N = 17;
    Limb c[2 * N];
    bool done = false;
    if (!enter(r, a, &kP521, &kP521Sq, ctx, c, &done) || done) return done ? 1 : 0;
    Limb high[N];
    // Bit 521 is bit 9 of word 16, so each high word joins the upper 23 bits of one input word
    // with the lower 9 of the next. The last round reads c[33], the final word of c.
    for (int i = 0; i < N; ++i) high[i] = (c[16 + i] >> 9) | (c[17 + i] << 23);
    Limb* rp = r->limbs;
    std::memcpy(rp, c, sizeof(Limb) * N);
    // Leaves bits 512 to 520, the part of word 16 below 2^521.
    rp[16] &= 0x1FF;
    // With a < p^2 the high part is at most p - 1 and the low part at most p, so the sum is below
    // 2p. It fits in 17 limbs without a carry, and one subtraction finishes it. The same with p =
    // 7: 38 splits into 4 and 6, the sum is 10, and 10 - 7 = 3.
    bn_limbs_add(rp, rp, high, N);
    Limb t[N];
    Limb g = bn_limbs_sub(t, rp, kP521Rows[0], N);
    // A borrow means the sum was already below p, and it is kept.
    Limb keep = Limb{0} - (g & 1);
    for (int i = 0; i < N; ++i) rp[i] = ct::select(keep, rp[i], t[i]);
    r->used = N;
    r->negative = 0;
    bn_trim_top(r);
    return 1;
}

// Compares magnitudes, so the sign of p plays no part. Null means that none of the five primes
// matched and the caller has to reduce in another way.
BN_nist_reducer BN_nist_reducer_for(const BIGNUM* p) {
    if (BN_compare_magnitude(p, &kP192) == 0) return BN_nist_reduce_192;
    if (BN_compare_magnitude(p, &kP224) == 0) return BN_nist_reduce_224;
    if (BN_compare_magnitude(p, &kP256) == 0) return BN_nist_reduce_256;
    if (BN_compare_magnitude(p, &kP384) == 0) return BN_nist_reduce_384;
    if (BN_compare_magnitude(p, &kP521) == 0) return BN_nist_reduce_521;
    return nullptr;
}

}  // extern "C"

TAMZEL_SLOT(BN_nist_prime_192, BN_nist_prime_192);
TAMZEL_SLOT(BN_nist_prime_224, BN_nist_prime_224);
TAMZEL_SLOT(BN_nist_prime_256, BN_nist_prime_256);
TAMZEL_SLOT(BN_nist_prime_384, BN_nist_prime_384);
TAMZEL_SLOT(BN_nist_prime_521, BN_nist_prime_521);
TAMZEL_SLOT(BN_nist_reduce_192, BN_nist_reduce_192);
TAMZEL_SLOT(BN_nist_reduce_224, BN_nist_reduce_224);
TAMZEL_SLOT(BN_nist_reduce_256, BN_nist_reduce_256);
TAMZEL_SLOT(BN_nist_reduce_384, BN_nist_reduce_384);
TAMZEL_SLOT(BN_nist_reduce_521, BN_nist_reduce_521);
TAMZEL_SLOT(BN_nist_reducer_for, BN_nist_reducer_for);
