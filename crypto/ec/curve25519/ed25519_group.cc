// Edwards25519 group arithmetic (RFC 8032 section 5.1): the point forms'
// doubling and additions, encoding and decoding, the constant-time
// fixed-base multiplication and the variable-time double multiplication,
// the two multiplications in the x86-64 field form on a processor with
// MULX/ADX (with AVX2 as well, the base table's rows read by vector).
#include <array>
#include <type_traits>

#include "internal/curve25519.h"
#include "internal/curve25519_field64.h"
#include "internal/curve25519_impl.h"
#include "internal/ed25519_tables.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "internal/x86cap.h"
#include "varnel/crypto.h"

namespace tamzel::c25519 {

namespace {

#if TAMZEL_X86
// The constants and tables in the x86-64 form, packed from their 51-bit
// limbs at compile time.
constexpr bool carried(const gf25519_elem& e) {
    // A bit at position 51 or above means the limb still holds a carry that belongs to the next
    // one.
    for (uint64_t l : e.v)
        if (l >> 51) return false;
    return true;
}
// Joins five 51-bit limbs into four 64-bit words. Limb 1 starts at bit 51, so its low 13 bits end
// word 0 and its other 38 begin word 1, where limb 2 follows at bit 38. The parts are joined by
// OR, so each limb must be below 2^51.
constexpr x64::fe pack(const gf25519_elem& e) {
    return x64::fe{{e.v[0] | (e.v[1] << 51), (e.v[1] >> 13) | (e.v[2] << 38), (e.v[2] >> 26) | (e.v[3] << 25),
                    (e.v[3] >> 39) | (e.v[4] << 12)}};
}
template <std::size_t N>
constexpr bool all_carried(const ed25519_point_addend (&t)[N]) {
    for (const auto& a : t)
        if (!carried(a.yplusx) || !carried(a.yminusx) || !carried(a.xy2d)) return false;
    return true;
}
template <std::size_t N>
constexpr std::array<ed25519_addend_t<x64::fe>, N> pack_table(const ed25519_point_addend (&t)[N]) {
    std::array<ed25519_addend_t<x64::fe>, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = {pack(t[i].yplusx), pack(t[i].yminusx), pack(t[i].xy2d)};
    return out;
}
// An uncarried limb would be ORed over its neighbour's bits and corrupt a constant silently; this
// turns that into a build error.
static_assert(carried(kD2) && all_carried(kBaseTable) && all_carried(kOddBaseTable));
constexpr x64::fe kD2x64 = pack(kD2);
constexpr auto kBaseTablex64 = pack_table(kBaseTable);
constexpr auto kOddBaseTablex64 = pack_table(kOddBaseTable);

// Between the forms through the canonical encoding. CT: nothing leaks.
void to64(x64::fe& h, const gf25519_elem& f) {
    SecretBuffer<32> s;
    gf25519_to_bytes(s, f);
    x64::fe_load(h, s);
}
void to51(gf25519_elem& h, const x64::fe& f) {
    SecretBuffer<32> s;
    x64::fe_store(s, f);
    gf25519_from_bytes(h, s);
}
#endif

}  // namespace

// The group operations over a field form E: the host's gf25519_elem, and on
// x86-64 the four-limb form, which the multiplications below pick at run
// time on a processor with MULX/ADX (the field names resolve by E's
// namespace).
namespace group {

// Left undefined, so that a field form without its own constants fails to compile.
template <class E>
struct Consts;
template <>
struct Consts<gf25519_elem> {
    static const gf25519_elem& d2() { return kD2; }
    static const ed25519_point_addend* base() { return kBaseTable; }
    // Entry j is (2j + 1) B, which is why dual_multiply indexes it with half of an odd digit.
    static const ed25519_point_addend* odd() { return kOddBaseTable; }
};
#if TAMZEL_X86
template <>
struct Consts<x64::fe> {
    static const x64::fe& d2() { return kD2x64; }
    static const ed25519_addend_t<x64::fe>* base() { return kBaseTablex64.data(); }
    static const ed25519_addend_t<x64::fe>* odd() { return kOddBaseTablex64.data(); }
};
#endif

// A completed point stands for x = X/Z, y = Y/T, which postpones the multiplications that bring it
// to a single denominator. The input's T is not needed, so the projective form is enough. The
// order of the last four steps matters: X reads the finished Y, and T the finished Z.
template <class E>
void point_double(ed25519_completed_t<E>& r, const ed25519_proj_t<E>& p) {
    E xx, yy, zz2, s;
    gf25519_square(xx, p.X);
    gf25519_square(yy, p.Y);
    gf25519_square_double(zz2, p.Z);
    gf25519_add(s, p.X, p.Y);
    gf25519_square(s, s);
    gf25519_add(r.Y, yy, xx);
    gf25519_sub(r.Z, yy, xx);
    // (X + Y)^2 - (X^2 + Y^2) = 2 X Y, a squaring in place of a multiplication.
    gf25519_sub(r.X, s, r.Y);
    gf25519_sub(r.T, zz2, r.Z);
}

// P + Q or P - Q for a projective addend (with_z: D = Z1 Z_Q) or an affine
// one (D = Z1): the sign decides which sum meets which factor and the sign
// of C.
template <bool negate, bool with_z, class E>
void add_addend(ed25519_completed_t<E>& r, const ed25519_ext_t<E>& p, const E& qplus, const E& qminus,
                const E& qt2d, const E* qz) {
    // Negating Q swaps its y+x with its y-x and flips the sign of its 2dxy. Subtraction therefore
    // only crosses the factors here and swaps the signs of c below, with no negated copy of Q. The
    // formulas need no special case for P = Q or for a neutral operand.
    E a, b, c, d2, t;
    gf25519_add(t, p.Y, p.X);
    gf25519_mul(a, t, negate ? qminus : qplus);
    gf25519_sub(t, p.Y, p.X);
    gf25519_mul(b, t, negate ? qplus : qminus);
    gf25519_mul(c, qt2d, p.T);
    if constexpr (with_z) {
        gf25519_mul(d2, p.Z, *qz);
        gf25519_add(d2, d2, d2);
    } else {
        gf25519_add(d2, p.Z, p.Z);
    }
    gf25519_sub(r.X, a, b);
    gf25519_add(r.Y, a, b);
    if constexpr (negate) {
        gf25519_sub(r.Z, d2, c);
        gf25519_add(r.T, d2, c);
    } else {
        gf25519_add(r.Z, d2, c);
        gf25519_sub(r.T, d2, c);
    }
}

template <bool negate, class E>
void add_z(ed25519_completed_t<E>& r, const ed25519_ext_t<E>& p, const ed25519_addend_z_t<E>& q) {
    add_addend<negate, true>(r, p, q.YplusX, q.YminusX, q.T2d, &q.Z);
}

template <bool negate, class E>
void add_affine(ed25519_completed_t<E>& r, const ed25519_ext_t<E>& p, const ed25519_addend_t<E>& q) {
    // The null pointer is never read: with with_z false, the branch that dereferences qz is
    // discarded at compile time.
    add_addend<negate, false>(r, p, q.yplusx, q.yminusx, q.xy2d, static_cast<const E*>(nullptr));
}

// One multiplication cheaper than completed_to_ext because it drops T. Use it when a doubling or
// an encoding follows, since an addition needs T.
template <class E>
void completed_to_proj(ed25519_proj_t<E>& r, const ed25519_completed_t<E>& p) {
    gf25519_mul(r.X, p.X, p.T);
    gf25519_mul(r.Y, p.Y, p.Z);
    gf25519_mul(r.Z, p.Z, p.T);
}

template <class E>
void completed_to_ext(ed25519_ext_t<E>& r, const ed25519_completed_t<E>& p) {
    E x, y, z, t;
    gf25519_mul(x, p.X, p.T);
    gf25519_mul(y, p.Y, p.Z);
    gf25519_mul(z, p.Z, p.T);
    // This keeps the extended form's rule X Y = Z T: (X T)(Y Z) = (Z T)(X Y) in terms of the
    // completed coordinates.
    gf25519_mul(t, p.X, p.Y);
    r.X = x;
    r.Y = y;
    r.Z = z;
    r.T = t;
}

template <class E>
void ext_to_proj(ed25519_proj_t<E>& r, const ed25519_ext_t<E>& p) {
    r.X = p.X;
    r.Y = p.Y;
    r.Z = p.Z;
}

// Works out once what every addition of this point needs, including the product by 2d, so a table
// entry that is used repeatedly pays for it a single time.
template <class E>
void ext_to_addend_z(ed25519_addend_z_t<E>& r, const ed25519_ext_t<E>& p) {
    gf25519_add(r.YplusX, p.Y, p.X);
    gf25519_sub(r.YminusX, p.Y, p.X);
    r.Z = p.Z;
    gf25519_mul(r.T2d, p.T, Consts<E>::d2());
}

template <class E>
void set_neutral(ed25519_ext_t<E>& p) {
    gf25519_zero(p.X);
    gf25519_one(p.Y);
    gf25519_one(p.Z);
    gf25519_zero(p.T);
}

// Entry (row, |digit|) of the base table, negated for a negative digit;
// `vector`: the x86-64 form's entries selected with AVX2.
template <class E>
void base_table_pick(ed25519_addend_t<E>& out, int row, int8_t digit, bool vector = false) {
    using L = std::remove_reference_t<decltype(out.xy2d.v[0])>;
    using U = std::make_unsigned_t<L>;
    constexpr int kLimbs = sizeof out.xy2d.v / sizeof out.xy2d.v[0];
    const uint32_t d = static_cast<uint32_t>(static_cast<int32_t>(digit));
    const uint32_t neg = ct::msb_mask(d);
    // Takes twice d away when d is negative, giving -d without a branch: for digit -3, d is
    // 0xfffffffd and the result is 3; for digit 5 the mask is zero and d stays 5.
    const uint32_t abs = (d - ((neg & d) << 1)) & 0xff;
    // A row holds 1 to 8 times 256^row B. The row number is public; the digit is not, so it must
    // not take part in any address.
    const ed25519_addend_t<E>* entries = &Consts<E>::base()[8 * row];
    (void)vector;
#if TAMZEL_X86
    if constexpr (std::is_same_v<E, x64::fe>) {
        // The vector routine steps 12 words per entry and expects the three elements at words 0, 4
        // and 8, so padding in the struct would make it read the wrong data.
        static_assert(sizeof(ed25519_addend_t<E>) == 12 * sizeof(uint64_t));
        if (vector) {
            ed25519_row_select_avx2(out.yplusx.v, out.yminusx.v, out.xy2d.v, reinterpret_cast<const uint64_t*>(entries),
                                    abs, neg);
            // The two sums come back already exchanged for a negative digit, which leaves only the
            // sign of 2dxy to settle.
            E nxy;
            gf25519_neg(nxy, out.xy2d);
            gf25519_cmov(out.xy2d, nxy, neg);
            return;
        }
    }
#endif
    {
        // masks[k] is all ones exactly when |digit| = k; entry 0 is the neutral addend.
        U masks[9];
        // When abs equals k the XOR is 0, subtracting 1 wraps to 0xffffffff, and the shifted-down
        // top bit gives 1, hence a mask of all ones. Otherwise the XOR is 1 to 15, the top bit
        // stays clear and the mask is 0.
        for (uint32_t k = 0; k <= 8; ++k)
            masks[k] = ct::barrier(static_cast<U>(U{0} - static_cast<U>((ct::barrier(abs ^ k) - 1) >> 31)));
        auto pick = [&](E ed25519_addend_t<E>::*member, U neutral0) {
            E& o = out.*member;
            for (int i = 0; i < kLimbs; ++i) {
                U acc = i == 0 ? (masks[0] & neutral0) : 0;
                // All eight entries are read for any digit and at most one survives its mask. For
                // digit 0 none does, leaving neutral0 in limb 0: 1 for the two sums and 0 for
                // 2dxy.
                for (int k = 1; k <= 8; ++k) acc |= masks[k] & static_cast<U>((entries[k - 1].*member).v[i]);
                o.v[i] = static_cast<L>(acc);
            }
        };
        pick(&ed25519_addend_t<E>::yplusx, 1);
        pick(&ed25519_addend_t<E>::yminusx, 1);
        pick(&ed25519_addend_t<E>::xy2d, 0);
    }
    // The negated entry is built whatever the sign and then taken or ignored by conditional moves,
    // so timing does not show which digits are negative.
    ed25519_addend_t<E> minus;
    minus.yplusx = out.yminusx;
    minus.yminusx = out.yplusx;
    gf25519_neg(minus.xy2d, out.xy2d);
    gf25519_cmov(out.yplusx, minus.yplusx, neg);
    gf25519_cmov(out.yminusx, minus.yminusx, neg);
    gf25519_cmov(out.xy2d, minus.xy2d, neg);
}

// Computes a B as 16 times the sum over the odd digits plus the sum over the even ones. Digits 2j
// and 2j + 1 then share row j, so a table of powers of 256 serves both halves, at the price of
// four doublings between them.
template <class E>
void base_multiply(ed25519_ext_t<E>& h, const uint8_t a[32], bool vector = false) {
    Wiped<int8_t[64]> digits;
    int8_t* e = digits;
    scalar25519_radix16_recode(e, a);
    Wiped<ed25519_addend_t<E>> t;
    Wiped<ed25519_completed_t<E>> r;
    ed25519_proj_t<E> s;
    set_neutral(h);
    for (int i = 1; i < 64; i += 2) {
        base_table_pick(t.get(), i / 2, e[i], vector);
        add_affine<false>(r.get(), h, t.get());
        completed_to_ext(h, r.get());
    }
    // This doubling and the three in the loop multiply by 16. The steps between go through the
    // projective form, as doubling ignores T; the last returns to the extended form because the
    // additions that follow read T.
    ext_to_proj(s, h);
    point_double(r.get(), s);
    for (int i = 0; i < 3; ++i) {
        completed_to_proj(s, r.get());
        point_double(r.get(), s);
    }
    completed_to_ext(h, r.get());
    for (int i = 0; i < 64; i += 2) {
        base_table_pick(t.get(), i / 2, e[i], vector);
        add_affine<false>(r.get(), h, t.get());
        completed_to_ext(h, r.get());
    }
    // Unlike the other temporaries, s is a plain local, so it has to be wiped by hand.
    VARNEL_wipe(&s, sizeof s);
}

// Computes a A + b B with a single chain of doublings for both scalars. It branches on the digits
// and indexes tables by them, so its time depends on a and b: pass public values only, as
// signature verification does.
template <class E>
void dual_multiply(ed25519_proj_t<E>& out, const uint8_t a[32], const ed25519_ext_t<E>& A, const uint8_t b[32]) {
    int8_t aw[256], bw[256];
    scalar25519_window_recode(aw, a);
    scalar25519_window_recode(bw, b);

    ed25519_addend_z_t<E> ai[8];
    ed25519_completed_t<E> t;
    ed25519_ext_t<E> a2, u;
    ext_to_addend_z(ai[0], A);
    ed25519_proj_t<E> pa;
    ext_to_proj(pa, A);
    point_double(t, pa);
    completed_to_ext(a2, t);
    // ai[k] becomes (2k + 1) A by adding 2A to the entry before, up to 15 A, the largest digit the
    // window recoding produces.
    for (int k = 1; k < 8; ++k) {
        add_z<false>(t, a2, ai[k - 1]);
        completed_to_ext(u, t);
        ext_to_addend_z(ai[k], u);
    }

    gf25519_zero(out.X);
    gf25519_one(out.Y);
    gf25519_one(out.Z);
    // Leading positions where both digits are zero would only double the neutral point. If both
    // scalars are zero, i ends at -1, the main loop does not run and out stays neutral.
    int i = 255;
    while (i >= 0 && !aw[i] && !bw[i]) --i;
    for (; i >= 0; --i) {
        point_double(t, out);
        // Digits are odd or zero, so halving gives the index: 7 picks ai[3] = 7 A to add, and -5
        // picks ai[2] = 5 A to subtract. The extended form is made only when an addition follows,
        // since a zero digit needs no T.
        if (aw[i] > 0) {
            completed_to_ext(u, t);
            add_z<false>(t, u, ai[aw[i] / 2]);
        } else if (aw[i] < 0) {
            completed_to_ext(u, t);
            add_z<true>(t, u, ai[-aw[i] / 2]);
        }
        if (bw[i] > 0) {
            completed_to_ext(u, t);
            add_affine<false>(t, u, Consts<E>::odd()[bw[i] / 2]);
        } else if (bw[i] < 0) {
            completed_to_ext(u, t);
            add_affine<true>(t, u, Consts<E>::odd()[-bw[i] / 2]);
        }
        completed_to_proj(out, t);
    }
}

}  // namespace group

// The wrappers from here on fix the templates to the host's 51-bit field form.
void ed25519_point_double(ed25519_point_completed& r, const ed25519_point_proj& p) { group::point_double(r, p); }

void ed25519_point_add_z(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend_z& q) {
    group::add_z<false>(r, p, q);
}

void ed25519_point_sub_z(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend_z& q) {
    group::add_z<true>(r, p, q);
}

void ed25519_point_add_affine(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend& q) {
    group::add_affine<false>(r, p, q);
}

void ed25519_point_sub_affine(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend& q) {
    group::add_affine<true>(r, p, q);
}

void ed25519_completed_to_proj(ed25519_point_proj& r, const ed25519_point_completed& p) {
    group::completed_to_proj(r, p);
}

void ed25519_completed_to_ext(ed25519_point_ext& r, const ed25519_point_completed& p) { group::completed_to_ext(r, p); }

void ed25519_ext_to_proj(ed25519_point_proj& r, const ed25519_point_ext& p) { group::ext_to_proj(r, p); }

void ed25519_ext_to_addend_z(ed25519_point_addend_z& r, const ed25519_point_ext& p) { group::ext_to_addend_z(r, p); }

void ed25519_point_set_neutral(ed25519_point_ext& p) { group::set_neutral(p); }

// One inversion of Z recovers the affine x and y. The canonical y takes 255 bits, so the top bit
// of the last byte is free to carry the sign of x.
void ed25519_point_encode(uint8_t out[32], const ed25519_point_proj& p) {
    gf25519_elem r, x, y;
    gf25519_invert(r, p.Z);
    gf25519_mul(x, p.X, r);
    gf25519_mul(y, p.Y, r);
    gf25519_to_bytes(out, y);
    out[31] = static_cast<uint8_t>(out[31] ^ (gf25519_is_negative(x) << 7));
}

void ed25519_point_encode(uint8_t out[32], const ed25519_point_ext& p) {
    ed25519_point_proj q;
    ed25519_ext_to_proj(q, p);
    ed25519_point_encode(out, q);
}

// Recovers x from x^2 = u/v, with u = y^2 - 1 and v = d y^2 + 1, and takes its sign from the top
// bit of s. On a false return p has been partly overwritten and must not be used.
bool ed25519_point_decode(ed25519_point_ext& p, const uint8_t s[32]) {
    gf25519_elem u, v, w, vxx, check;
    gf25519_from_bytes(p.Y, s);
    gf25519_one(p.Z);
    gf25519_square(u, p.Y);
    // Has to come before u is reduced by 1, because v is built from the plain y^2.
    gf25519_mul(v, u, kD);
    gf25519_sub(u, u, p.Z);  // y^2 - 1
    gf25519_add(v, v, p.Z);  // d y^2 + 1

    gf25519_square(w, v);
    gf25519_mul(w, w, v);  // v^3
    gf25519_square(p.X, w);
    gf25519_mul(p.X, p.X, v);
    gf25519_mul(p.X, p.X, u);  // u v^7
    gf25519_pow_p58(p.X, p.X);
    gf25519_mul(p.X, p.X, w);
    gf25519_mul(p.X, p.X, u);  // u v^3 (u v^7)^((p-5)/8)

    // The candidate satisfies v x^2 = u, or v x^2 = -u, or neither. The second case is mended by a
    // factor sqrt(-1), whose square flips the sign; in the third u/v has no square root.
    gf25519_square(vxx, p.X);
    gf25519_mul(vxx, vxx, v);
    gf25519_sub(check, vxx, u);
    const uint32_t not_root = gf25519_is_nonzero(check);
    gf25519_add(check, vxx, u);
    const uint32_t not_neg_root = gf25519_is_nonzero(check);
    if (not_root & not_neg_root) return false;  // public: y has no point
    gf25519_elem xi;
    gf25519_mul(xi, p.X, kSqrtM1);
    gf25519_cmov(p.X, xi, 0u - not_root);

    gf25519_elem nx;
    gf25519_neg(nx, p.X);
    const uint32_t flip = gf25519_is_negative(p.X) ^ (s[31] >> 7);
    gf25519_cmov(p.X, nx, 0u - flip);
    gf25519_mul(p.T, p.X, p.Y);
    return true;
}

void ed25519_base_table_pick(ed25519_point_addend& out, int row, int8_t digit) {
    group::base_table_pick(out, row, digit);
}

// Rewrites a as 64 signed digits with a = sum e[i] 16^i. Bytes 0x7b, 0x00 start as 11, 7, 0: 11
// becomes -5 with a carry, 7 + 1 = 8 becomes -8 with a carry, and the next digit is 1, so -5 - 128
// + 256 = 123.
void scalar25519_radix16_recode(int8_t e[64], const uint8_t a[32]) {
    for (int i = 0; i < 32; ++i) {
        e[2 * i] = static_cast<int8_t>(a[i] & 15);
        e[2 * i + 1] = static_cast<int8_t>(a[i] >> 4);
    }
    int8_t carry = 0;
    for (int i = 0; i < 63; ++i) {
        e[i] = static_cast<int8_t>(e[i] + carry);
        carry = static_cast<int8_t>((e[i] + 8) >> 4);
        e[i] = static_cast<int8_t>(e[i] - carry * 16);
    }
    // The last digit has nowhere to pass a carry, so a must be below 2^255: its top nibble is then
    // at most 7 and this digit at most 8, the largest the table holds.
    e[63] = static_cast<int8_t>(e[63] + carry);
}

void ed25519_base_multiply(ed25519_point_ext& h, const uint8_t a[32]) {
#if TAMZEL_X86
    // The fastest form the processor supports is tried first, and the portable one below remains
    // for those with neither feature.
    if (varl_ppccap() & VARNEL_X86_IFMA) {
        ed25519_base_multiply_ifma(h, a);
        return;
    }
    if (varl_ppccap() & VARNEL_X86_ADX) {
        Wiped<ed25519_ext_t<x64::fe>> w;
        group::base_multiply(w.get(), a, (varl_ppccap() & VARNEL_X86_AVX2) != 0);
        to51(h.X, w->X);
        to51(h.Y, w->Y);
        to51(h.Z, w->Z);
        to51(h.T, w->T);
        return;
    }
#endif
    group::base_multiply(h, a);
}

// Rewrites a as sum r[i] 2^i with digits that are zero or odd and within -15 to 15. A digit starts
// as a set bit and absorbs only even amounts from the six positions above it, so it stays odd.
// Fewer nonzero digits mean fewer additions in dual_multiply.
void scalar25519_window_recode(int8_t r[256], const uint8_t a[32]) {
    for (int i = 0; i < 256; ++i) r[i] = static_cast<int8_t>((a[i >> 3] >> (i & 7)) & 1);
    for (int i = 0; i < 256; ++i) {
        if (!r[i]) continue;
        for (int b = 1; b <= 6 && i + b < 256; ++b) {
            if (!r[i + b]) continue;
            const int up = r[i + b] << b;
            if (r[i] + up <= 15) {
                r[i] = static_cast<int8_t>(r[i] + up);
                r[i + b] = 0;
            } else if (r[i] - up >= -15) {
                r[i] = static_cast<int8_t>(r[i] - up);
                // Subtracting the bit where it should have been added is made good by adding 1 at
                // its own position, rippling through set bits. For 31, r[0] reaches 15, bit 4
                // turns it into -1, and the carry clears r[4] and sets r[5]: 32 - 1. Verification
                // passes scalars below L, whose clear top bits stop the ripple before the end.
                for (int k = i + b; k < 256; ++k) {
                    if (!r[k]) {
                        r[k] = 1;
                        break;
                    }
                    r[k] = 0;
                }
            } else {
                // Neither direction fits the range, so the bit is left to start a digit of its
                // own.
                break;
            }
        }
    }
}

void ed25519_dual_multiply(ed25519_point_proj& out, const uint8_t a[32], const ed25519_point_ext& A,
                           const uint8_t b[32]) {
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_ADX) {
        ed25519_ext_t<x64::fe> a64;
        ed25519_proj_t<x64::fe> r;
        to64(a64.X, A.X);
        to64(a64.Y, A.Y);
        to64(a64.Z, A.Z);
        to64(a64.T, A.T);
        // The result has no T to convert back, because the projective form is all the encoding
        // needs.
        group::dual_multiply(r, a, a64, b);
        to51(out.X, r.X);
        to51(out.Y, r.Y);
        to51(out.Z, r.Z);
        return;
    }
#endif
    group::dual_multiply(out, a, A, b);
}

}  // namespace tamzel::c25519

using namespace tamzel::c25519;

// Multiplies on the Edwards curve to use the fixed-base table, then maps the point to its
// Montgomery u. The scalar is clamped in a copy, leaving the caller's key as it was.
extern "C" void varl_x25519_derive_public(uint8_t out[32], const uint8_t priv[32]) {
    tamzel::SecretBuffer<32> k;
    for (int i = 0; i < 32; ++i) k.get()[i] = priv[i];
    k.get()[0] &= 0xf8;
    k.get()[31] = static_cast<uint8_t>((k.get()[31] & 0x7f) | 0x40);
    tamzel::Wiped<ed25519_point_ext> a;
    ed25519_base_multiply(a, k);
    // Edwards to Montgomery (RFC 7748 section 4.1): u = (1 + y) / (1 - y).
    tamzel::Wiped<gf25519_elem> num, den;
    // With y = Y/Z, both halves of the fraction are scaled by Z, giving (Z + Y)/(Z - Y) and
    // needing one inversion instead of two. The divisor is zero only at the neutral point, which a
    // clamped scalar cannot reach: it is a nonzero multiple of 8 below 2^255, while 8 L is above
    // that.
    gf25519_add(num, a->Z, a->Y);
    gf25519_sub(den, a->Z, a->Y);
    gf25519_invert(den, den);
    gf25519_mul(num, num, den);
    gf25519_to_bytes(out, num);
}
