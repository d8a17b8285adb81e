// Points of y^2 = x^3 - 3x + b in projective coordinates (X:Y:Z) with
// the complete formulas of Renes, Costello and Batina, "Complete addition
// formulas for prime order elliptic curves" (2016), Algorithms 4 (addition)
// and 5 (mixed addition) for a = -3: every input, the point at infinity
// (0:1:0) and equal or opposite operands included, takes the same sequence
// of field operations; doublings by a shorter formula with infinity masked. On them, the three multiplications:
//   k P: signed 5-bit windows over a table of 0..16 P, every entry read;
//   k G: signed w-bit digits summed over the constant comb tables (digit i
//        from table i / s, s digit residues, w doublings between them);
//   a G + b P (public): width-10 (P-256) or width-7 NAF of a over constant
//        odd multiples of G and width-5 NAF of b over odd multiples of P,
//        one doubling chain.
// Included by each form's file after ecp_fixed_field.h.
#ifndef TAMZEL_INTERNAL_ECP_FIXED_POINT_H
#define TAMZEL_INTERNAL_ECP_FIXED_POINT_H

#include "internal/ecp_fixed_field.h"
#include "internal/wiped.h"

namespace tamzel::ec::fixed {
namespace {

template <Curve C>
struct Group {
    using F = Field<C>;
    using Fe = typename F::Fe;
    struct Proj {
        Fe x, y, z;
    };
    struct Aff {
        Fe x, y;
    };

    TAMZEL_EC_FN static void set_infinity(Proj& r) {
        r.x = Fe{};
        r.y = F::kOne;
        r.z = Fe{};
    }

    // The steps both additions share (19-43 of Algorithm 4, 12-36 of
    // Algorithm 5): t0 = X1 X2, t1 = Y1 Y2, t2 = Z1 Z2 (Z1 for an affine q),
    // t3, t4 and y3 the cross terms.
    TAMZEL_EC_FN static void finish_add(Proj& r, Fe t0, Fe t1, Fe t2, const Fe& t3, const Fe& t4,
                                        Fe y3) {  // CT: nothing leaks
        Fe x3, z3;
        F::mul(z3, F::kB, t2);
        F::sub(x3, y3, z3);
        F::add(z3, x3, x3);
        F::add(x3, x3, z3);
        F::sub(z3, t1, x3);
        F::add(x3, t1, x3);
        F::mul(y3, F::kB, y3);
        F::add(t1, t2, t2);
        F::add(t2, t1, t2);
        F::sub(y3, y3, t2);
        F::sub(y3, y3, t0);
        F::add(t1, y3, y3);
        F::add(y3, t1, y3);
        F::add(t1, t0, t0);
        F::add(t0, t1, t0);
        F::sub(t0, t0, t2);
        F::mul(t1, t4, y3);
        F::mul(t2, t0, y3);
        F::mul(y3, x3, z3);
        F::add(y3, y3, t2);
        F::mul(x3, t3, x3);
        F::sub(x3, x3, t1);
        F::mul(z3, t4, z3);
        F::mul(t1, t3, t0);
        F::add(z3, z3, t1);
        r.x = x3;
        r.y = y3;
        r.z = z3;
    }

    // Algorithm 4: r = p + q.
    TAMZEL_EC_NOINLINE static void add(Proj& r, const Proj& p, const Proj& q) {  // CT: nothing leaks
        Fe t0, t1, t2, t3, t4, x3, y3;
        F::mul(t0, p.x, q.x);
        F::mul(t1, p.y, q.y);
        F::mul(t2, p.z, q.z);
        F::add(t3, p.x, p.y);
        F::add(t4, q.x, q.y);
        F::mul(t3, t3, t4);
        F::add(t4, t0, t1);
        F::sub(t3, t3, t4);
        F::add(t4, p.y, p.z);
        F::add(x3, q.y, q.z);
        F::mul(t4, t4, x3);
        F::add(x3, t1, t2);
        F::sub(t4, t4, x3);
        F::add(x3, p.x, p.z);
        F::add(y3, q.x, q.z);
        F::mul(x3, x3, y3);
        F::add(y3, t0, t2);
        F::sub(y3, x3, y3);
        finish_add(r, t0, t1, t2, t3, t4, y3);
    }

    // Algorithm 5: r = p + q for an affine q (never infinity).
    TAMZEL_EC_NOINLINE static void add_affine(Proj& r, const Proj& p, const Aff& q) {  // CT: nothing leaks
        Fe t0, t1, t3, t4, y3;
        F::mul(t0, p.x, q.x);
        F::mul(t1, p.y, q.y);
        F::add(t3, q.x, q.y);
        F::add(t4, p.x, p.y);
        F::mul(t3, t3, t4);
        F::add(t4, t0, t1);
        F::sub(t3, t3, t4);
        F::mul(t4, q.y, p.z);
        F::add(t4, t4, p.y);
        F::mul(y3, q.x, p.z);
        F::add(y3, y3, p.x);
        finish_add(r, t0, t1, p.z, t3, t4, y3);
    }

    // r = 2 p by the projective doubling for a = -3 of Cohen, Miyaji and
    // Ono (1998), 7M + 3S against Algorithm 6's 10M + 3S: w = 3 (X - Z)
    // (X + Z), s = Y Z, B = X Y s, h = w^2 - 8B, X3 = 2 h s,
    // Y3 = w (4B - h) - 8 Y^2 s^2, Z3 = 8 s^3. Its only exceptional inputs
    // are infinity, fixed up under a mask, and points of order two, which
    // these prime-order curves do not have.
    TAMZEL_EC_NOINLINE static void dbl(Proj& r, const Proj& p) {  // CT: nothing leaks
        Fe t0, t1, w, sz, ys, b4, h, x3, y3, z3;
        F::sub(t0, p.x, p.z);
        F::add(t1, p.x, p.z);
        F::mul(w, t0, t1);
        F::add(t0, w, w);
        F::add(w, t0, w);
        F::mul(sz, p.y, p.z);
        F::mul(ys, p.y, sz);
        F::mul(b4, p.x, ys);
        for (int i = 0; i < 2; ++i) F::add(b4, b4, b4);
        F::sqr(h, w);
        F::add(t0, b4, b4);
        F::sub(h, h, t0);
        F::mul(x3, h, sz);
        F::add(x3, x3, x3);
        F::sub(t0, b4, h);
        F::mul(y3, w, t0);
        auto times8 = [](Fe& v) {
            for (int i = 0; i < 3; ++i) F::add(v, v, v);
        };
        F::sqr(t1, ys);
        times8(t1);
        F::sub(y3, y3, t1);
        F::sqr(t0, sz);
        F::mul(z3, t0, sz);
        times8(z3);
        // 2 infinity = (0 : 1 : 0); the formula would give (0 : 0 : 0).
        const Limb inf = F::is_zero(p.z);
        const Fe zero{};
        F::cmov(x3, zero, inf);
        F::cmov(y3, F::kOne, inf);
        F::cmov(z3, zero, inf);
        r.x = x3;
        r.y = y3;
        r.z = z3;
    }

    // Jacobian coordinates (X / Z^2, Y / Z^3) for runs of doublings.
    struct Jac {
        Fe x, y, z;
    };

    // r = 2 p for a = -3, 4M + 4S: Bernstein and Lange's dbl-2001-b
    // (g = Y^2, b = X g, a = 3 (X^2 - Z^4), X3 = a^2 - 8b,
    // Y3 = a (4b - X3) - 8 g^2, Z3 = 2 Y Z) scaled by 1/2, the same point:
    // with m = a / 2, X3 = m^2 - 2b, Y3 = m (b - X3) - g^2, Z3 = Y Z, which
    // trades a squaring and six additions for a product and a halving.
    // Z = 0 stays 0 and Y stays nonzero (Y3 = -Y^4 there), so infinity
    // stays infinity.
    TAMZEL_EC_NOINLINE static void dbl_jac(Jac& r, const Jac& p) {  // CT: nothing leaks
        r = p;
        dbl_jac_n(r, 1);
    }
    // r = 2^n r, the coordinates kept in place between the doublings.
    // A doubling's products in the lanes of AVX-512 IFMA registers (radix
    // 2^52, three steps of up to three products) were slower here than
    // these MULX products side by side: bench/ec_lanes_bench.cc measures both.
    // V: the field's operations (F, or the lazily reduced ones of public
    // values).
    template <class V = F>
    TAMZEL_EC_NOINLINE static void dbl_jac_n(Jac& r, int n) {  // CT: nothing leaks
        // Z^4 is carried from one doubling to the next as Z3^4 = g^2 Z^4, off
        // the chain from one Y to the next, which is then three products
        // long (g, b, m (b - X3)) instead of five through Z3 and Z3^2; X^2
        // and m^2 - 2b are worked out beside it.
        Fe z4, g, b, b2, t, m;
        V::sqr(z4, r.z);
        V::sqr(z4, z4);
        for (int i = 0; i < n; ++i) {
            V::sqr(g, r.y);
            V::sqr_sub(t, r.x, z4);
            V::mul(b, r.x, g);
            V::mul(r.z, r.y, r.z);
            V::add_half(m, t);
            V::add(b2, b, b);
            V::sqr_sub(r.x, m, b2);
            V::sqr(g, g);
            V::sub(t, b, r.x);
            if (i + 1 < n) V::mul(z4, z4, g);
            V::mul_sub(r.y, m, t, g);
        }
    }

    // (X : Y : Z) to (X Z : Y Z^2 : Z) and back as (X Z : Y : Z^3); infinity
    // (0 : Y : 0) goes to (0 : 1 : 0), which the doubling keeps.
    TAMZEL_EC_FN static void to_jac(Jac& r, const Proj& p) {  // CT: nothing leaks
        Fe zz;
        F::sqr(zz, p.z);
        F::mul(r.x, p.x, p.z);
        F::mul(r.y, p.y, zz);
        r.z = p.z;
        F::cmov(r.y, F::kOne, F::is_zero(p.z));
    }
    TAMZEL_EC_FN static void from_jac(Proj& r, const Jac& p) {  // CT: nothing leaks
        Fe zz;
        F::sqr(zz, p.z);
        F::mul(r.x, p.x, p.z);
        F::mul(r.z, zz, p.z);
        r.y = p.y;
    }

    TAMZEL_EC_FN static void cond_negate(Fe& y, Limb mask) {  // CT: nothing leaks
        Fe n;
        F::neg(n, y);
        F::cmov(y, n, mask);
    }

    // Signed digits of k (big-endian, kBytes) in base 2^w: k = sum d_i 2^(w i)
    // with d_i in [-(2^(w-1) - 1), 2^(w-1)], as magnitudes and sign masks.
    // Count digits cover 8 kBytes + 1 bits, so the last needs no carry out.
    template <int W, int Count>
    TAMZEL_EC_NOINLINE static void recode(const uint8_t* k, Limb* mag, Limb* sign) {  // CT: nothing leaks
        static_assert(W * Count >= 8 * static_cast<int>(F::kBytes) + 1);
        constexpr int kBits = 8 * static_cast<int>(F::kBytes);
        Limb carry = 0;
        for (int i = 0; i < Count; ++i) {
            // Bits w i .. w i + w - 1 of k from the two bytes they start in;
            // positions are public.
            const int bit = W * i;
            auto byte = [k](int b) {
                return b < kBits / 8 ? Limb{k[F::kBytes - 1 - static_cast<size_t>(b)]} : Limb{0};
            };
            const Limb two = static_cast<Limb>(byte(bit / 8) | (byte(bit / 8 + 1) << 8));
            const Limb raw = static_cast<Limb>(two >> (bit % 8));
            const Limb t = static_cast<Limb>((raw & ((Limb{1} << W) - 1)) + carry);
            carry = static_cast<Limb>((t + (Limb{1} << (W - 1)) - 1) >> W);
            const Limb d = static_cast<Limb>(t - (carry << W));  // as a signed value
            const Limb s = ct::msb_mask(d);
            sign[i] = s;
            mag[i] = static_cast<Limb>((d ^ s) - s);
        }
    }

    // r = table[index] for index below n, reading every entry.
    template <class P>
    TAMZEL_EC_NOINLINE static void scan(P& r, const P* table, int n, Limb index) {  // CT: nothing leaks
#if defined(TAMZEL_EC_MULX)
        // Two 64-bit words at a time in SSE2 registers, the mask of each
        // entry from a compare of its number with the index (below 2^31) in
        // every 32-bit lane.
        if constexpr (sizeof(P) % 16 == 0) {
            constexpr int kV = static_cast<int>(sizeof(P) / 16);
            const __m128i d = _mm_set1_epi32(static_cast<int>(index));
            __m128i at = _mm_setzero_si128();
            const __m128i step = _mm_set1_epi32(1);
            __m128i acc[kV];
            for (int v = 0; v < kV; ++v) acc[v] = _mm_setzero_si128();
            for (int i = 0; i < n; ++i) {
                const __m128i mask = _mm_cmpeq_epi32(at, d);
                at = _mm_add_epi32(at, step);
                const auto* e = reinterpret_cast<const __m128i*>(&table[i]);
                for (int v = 0; v < kV; ++v) acc[v] = _mm_or_si128(acc[v], _mm_and_si128(mask, _mm_loadu_si128(e + v)));
            }
            for (int v = 0; v < kV; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(&r) + v, acc[v]);
            return;
        }
#endif
        P out{};
        for (int i = 0; i < n; ++i) {
            const Limb m = ct::eq(static_cast<Limb>(i), index);
            for (int j = 0; j < F::N; ++j) {
                out.x.v[j] |= table[i].x.v[j] & m;
                out.y.v[j] |= table[i].y.v[j] & m;
                out.z.v[j] |= table[i].z.v[j] & m;
            }
        }
        r = out;
    }

    static constexpr int kPointDigits = (8 * static_cast<int>(F::kBytes) + 1 + 4) / 5;

    // The Jacobian addition p + q (Bernstein and Lange's add-2007-bl without
    // its squaring tricks; q affine when QAffine, Z2 = 1): first
    // U1 = X1 Z2^2, S1 = Y1 Z2^3, H = U2 - U1 and R = S2 - S1 for
    // U2 = X2 Z1^2, S2 = Y2 Z1^3; then X3 = R^2 - H^3 - 2 U1 H^2,
    // Y3 = R (U1 H^2 - X3) - S1 H^3, Z3 = Z1 Z2 H. p = +-q (H = 0) and
    // infinity are the callers'. 12M + 4S, 8M + 3S for an affine q.
    struct JacTerms {
        Fe u1, s1, h, rr;
    };
    template <bool QAffine, class V = F>
    TAMZEL_EC_FN static void jac_terms(JacTerms& t, const Jac& p, const Fe& qx, const Fe& qy, const Fe& qz) {  // CT: nothing leaks
        Fe z1z1, s2;
        V::sqr(z1z1, p.z);
        V::mul(s2, qy, p.z);
        if constexpr (QAffine) {
            t.u1 = p.x;
            t.s1 = p.y;
        } else {
            Fe z2z2;
            V::sqr(z2z2, qz);
            V::mul(t.u1, p.x, z2z2);
            V::mul(t.s1, p.y, qz);
            V::mul(t.s1, t.s1, z2z2);
        }
        V::mul_sub(t.h, qx, z1z1, t.u1);
        V::mul_sub(t.rr, s2, z1z1, t.s1);
    }
    template <bool QAffine, class V = F>
    TAMZEL_EC_FN static void jac_finish(Jac& r, JacTerms& t, const Fe& pz, const Fe& qz) {  // CT: nothing leaks
        Fe hh, hhh, v, w;
        V::sqr(hh, t.h);
        V::mul(hhh, hh, t.h);
        V::mul(v, t.u1, hh);
        V::add(w, v, v);
        V::add(w, w, hhh);
        V::sqr_sub(r.x, t.rr, w);
        V::mul(t.s1, t.s1, hhh);
        V::sub(r.y, v, r.x);
        V::mul_sub(r.y, r.y, t.rr, t.s1);
        if constexpr (QAffine) {
            V::mul(r.z, pz, t.h);
        } else {
            V::mul(r.z, pz, qz);
            V::mul(r.z, r.z, t.h);
        }
    }

    // r = p + q, no branch: p or q at infinity gives the other under a mask;
    // p = +-q is ruled out by the caller.
    TAMZEL_EC_NOINLINE static void add_jac(Jac& r, const Jac& p, const Jac& q) {  // CT: nothing leaks
        JacTerms t;
        Jac s;
        jac_terms<false>(t, p, q.x, q.y, q.z);
        jac_finish<false>(s, t, p.z, q.z);
        const Limb p_inf = F::is_zero(p.z), q_inf = F::is_zero(q.z);
        F::cmov(s.x, q.x, p_inf);
        F::cmov(s.y, q.y, p_inf);
        F::cmov(s.z, q.z, p_inf);
        F::cmov(s.x, p.x, q_inf);
        F::cmov(s.y, p.y, q_inf);
        F::cmov(s.z, p.z, q_inf);
        r = s;
    }

    // r = k p, p projective (possibly infinity): signed 5-bit digits from the
    // top, five Jacobian doublings and one addition of a table entry each.
    // Before digit i the accumulator is 32 M P with |32 M| < 2^(8 kBytes -
    // 5 i) + 17; where that is at most 2^(bits(n) - 2) + 17 < n / 2 - 16, it is
    // +-d_i P only when M = 0 and d_i = 0, which the masks for infinity take.
    // The lowest digits, where k (up to 2^(8 kBytes)) may wrap past n, take
    // the complete formula: the last one, and on P-521 (66 bytes for 521
    // bits) the last two.
    static constexpr int kOrderBits = Field<C, true>::kPBits;
    static constexpr int kCompleteDigits = [] {
        int t = 1;
        while (8 * static_cast<int>(F::kBytes) - 5 * t > kOrderBits - 2) ++t;
        return t;
    }();
    // The table 0..16 p is Jacobian: doublings, and mixed additions of p to
    // (i - 1) p, which is never +-p for i in 3..16 (the order is prime and
    // large). The entry for a complete step is converted when read.
    TAMZEL_EC_FN static void mul_point(Proj& r, const uint8_t* k, const Aff& p) {  // CT: nothing leaks
        Wiped<Jac[17]> jt;
        Jac* t0 = jt.get();
        t0[0] = {Fe{}, F::kOne, Fe{}};
        t0[1] = {p.x, p.y, F::kOne};
        for (int i = 2; i <= 16; ++i) {
            if (i % 2 == 0)
                dbl_jac(t0[i], t0[i / 2]);
            else
                add_jac_affine(t0[i], t0[i - 1], p);
        }
        Wiped<Limb[kPointDigits]> mag;
        Wiped<Limb[kPointDigits]> sign;
        recode<5, kPointDigits>(k, mag, sign);
        Wiped<Jac> acc, t;
        scan(acc.get(), t0, 17, mag.get()[kPointDigits - 1]);
        cond_negate(acc->y, sign.get()[kPointDigits - 1]);
        for (int i = kPointDigits - 2; i >= kCompleteDigits; --i) {
            dbl_jac_n(acc, 5);
            scan(t.get(), t0, 17, mag.get()[i]);
            cond_negate(t->y, sign.get()[i]);
            add_jac(acc, acc, t);
        }
        Wiped<Proj> h, last;
        for (int i = kCompleteDigits - 1; i >= 0; --i) {
            dbl_jac_n(acc, 5);
            from_jac(h, acc);
            scan(t.get(), t0, 17, mag.get()[i]);
            cond_negate(t->y, sign.get()[i]);
            from_jac(last, t);
            add(h, h, last);
            if (i > 0) to_jac(acc, h);
        }
        r = h;
    }

    static constexpr int kCombBits = F::K.comb_bits;
    static constexpr int kCombEntries = 1 << (kCombBits - 1);
    static constexpr int kBaseDigits = (8 * static_cast<int>(F::kBytes) + kCombBits) / kCombBits;
    static constexpr int kSpacing = F::K.comb_spacing;
    static constexpr int kCombTables = F::K.comb_tables;
    static_assert(kSpacing * kCombTables >= kBaseDigits);

    // r = entry |d| - 1 of comb table j (zero for d = 0), reading them all
    // under a mask, two 64-bit words at a time in SSE2 registers on x86-64.
    TAMZEL_EC_NOINLINE static void comb_select(Aff& r, int j, Limb mag) {  // CT: nothing leaks
        constexpr int kW = F::K.words;
        const uint64_t* e = F::K.base + static_cast<size_t>(j) * kCombEntries * 2 * kW;
#if defined(TAMZEL_EC_MULX)
        static_assert(sizeof(Aff) == 16 * kW);
        // Masks as in scan: entry m + 1 against |d| (below 2^31) in every lane.
        const __m128i d = _mm_set1_epi32(static_cast<int>(mag));
        __m128i at = _mm_set1_epi32(1);
        const __m128i step = at;
        __m128i acc[kW];
        for (int v = 0; v < kW; ++v) acc[v] = _mm_setzero_si128();
        for (int m = 0; m < kCombEntries; ++m, e += 2 * kW) {
            const __m128i mask = _mm_cmpeq_epi32(at, d);
            at = _mm_add_epi32(at, step);
            for (int v = 0; v < kW; ++v)
                acc[v] = _mm_or_si128(acc[v], _mm_and_si128(mask, _mm_loadu_si128(reinterpret_cast<const __m128i*>(e) + v)));
        }
        // x then y, the layout of the table's entries.
        for (int v = 0; v < kW; ++v) _mm_storeu_si128(reinterpret_cast<__m128i*>(&r) + v, acc[v]);
#else
        r = Aff{};
        for (int m = 0; m < kCombEntries; ++m, e += 2 * kW) {
            const Limb mask = ct::eq(static_cast<Limb>(m + 1), mag);
            for (int i = 0; i < F::N; ++i) {
                r.x.v[i] |= limb_of(e, i) & mask;
                r.y.v[i] |= limb_of(e + kW, i) & mask;
            }
        }
#endif
    }

    // r = p + q for an affine q, no branch: p at infinity (Z1 = 0) gives q
    // under a mask; p = +-q is ruled out by the caller.
    TAMZEL_EC_NOINLINE static void add_jac_affine(Jac& r, const Jac& p, const Aff& q) {  // CT: nothing leaks
        JacTerms t;
        Jac s;
        jac_terms<true>(t, p, q.x, q.y, F::kOne);
        jac_finish<true>(s, t, p.z, F::kOne);
        const Limb inf = F::is_zero(p.z);
        F::cmov(s.x, q.x, inf);
        F::cmov(s.y, q.y, inf);
        F::cmov(s.z, F::kOne, inf);
        r = s;
    }

    // acc += digit i of the comb (d G 2^(w i) from table i / s), nothing for
    // a zero digit: by the complete mixed addition.
    TAMZEL_EC_FN static void comb_add(Proj& acc, int j, Limb mag, Limb sign) {  // CT: nothing leaks
        Wiped<Proj> sum;
        Wiped<Aff> pt;
        // Every entry of the table, the one with m + 1 = |d| kept.
        comb_select(pt, j, mag);
        cond_negate(pt->y, sign);
        add_affine(sum, acc, pt);
        // A zero digit adds nothing (the formula cannot take infinity).
        const Limb keep = ct::is_zero(mag);
        F::cmov(acc.x, sum->x, static_cast<Limb>(~keep));
        F::cmov(acc.y, sum->y, static_cast<Limb>(~keep));
        F::cmov(acc.z, sum->z, static_cast<Limb>(~keep));
    }

    // r = k G. With one digit per table (spacing 1) the digits below the top
    // one take the cheaper Jacobian mixed addition: before digit i the
    // accumulator is L G with |L| < 2^(w i) <= |d_i| 2^(w i) and
    // |L| + |d_i| 2^(w i) < n, so it is never +-d_i 2^(w i) G; only the top
    // digit (k may come near 2^(8 kBytes)) can meet it, and takes the
    // complete formula.
    TAMZEL_EC_FN static void mul_base(Proj& r, const uint8_t* k) {  // CT: nothing leaks
        Wiped<Limb[kBaseDigits]> mag;
        Wiped<Limb[kBaseDigits]> sign;
        recode<kCombBits, kBaseDigits>(k, mag, sign);
        Wiped<Proj> acc;
        set_infinity(acc);
        if constexpr (kSpacing == 1) {
            // |L| + |d_i| 2^(w i) < 2^(w (i + 1)) <= 2^(8 kBytes - 1) < n below the top digit
            // (n of 8 kBytes bits).
            static_assert(kCombBits * (kBaseDigits - 1) <= 8 * static_cast<int>(F::kBytes) - 1);
            static_assert(Field<C, true>::kPBits == 8 * static_cast<int>(F::kBytes));
            Wiped<Jac> j, sum;
            Wiped<Aff> pt;
            j->x = F::kOne;
            j->y = F::kOne;
            j->z = Fe{};
            for (int i = 0; i + 1 < kBaseDigits; ++i) {
                comb_select(pt, i, mag.get()[i]);
                cond_negate(pt->y, sign.get()[i]);
                add_jac_affine(sum, j, pt);
                const Limb keep = ct::is_zero(mag.get()[i]);
                F::cmov(j->x, sum->x, static_cast<Limb>(~keep));
                F::cmov(j->y, sum->y, static_cast<Limb>(~keep));
                F::cmov(j->z, sum->z, static_cast<Limb>(~keep));
            }
            from_jac(acc, j);
            comb_add(acc, kBaseDigits - 1, mag.get()[kBaseDigits - 1], sign.get()[kBaseDigits - 1]);
        } else {
            for (int res = kSpacing - 1; res >= 0; --res) {
                if (res != kSpacing - 1)
                    for (int s = 0; s < kCombBits; ++s) dbl(acc, acc);
                for (int j = 0; j < kCombTables; ++j) {
                    const int i = kSpacing * j + res;
                    if (i >= kBaseDigits) continue;  // public: digit positions
                    comb_add(acc, j, mag.get()[i], sign.get()[i]);
                }
            }
        }
        r = acc;
    }

    // The nonzero digits of the width-W NAF of k (public), from the lowest:
    // odd digits in [-(2^(W-1) - 1), 2^(W-1) - 1], at[i] the bit of digit
    // dig[i]; each window takes W bits, so at most 8 kBytes / W + 1 of
    // them, and the carry out of the top. Returns their count.
    // A run of bits equal to the carry is skipped a word at a time (the
    // lowest bit that differs, by a count of trailing zeros); the window of
    // W bits there, plus the carry, is odd, and taken as negative (with a
    // carry) when at least 2^(W-1).
    static constexpr int kNafBits = 8 * static_cast<int>(F::kBytes);
    template <int W>
    static constexpr int kNafDigits = kNafBits / W + 2;
    template <int W>
    TAMZEL_EC_FN static int naf(const uint8_t* k, int16_t* at, int16_t* dig) {
        constexpr int kWords = (kNafBits + 63) / 64;
        uint64_t v[kWords + 1] = {};
        for (int i = 0; i < kNafBits / 8; ++i)
            v[i / 8] |= static_cast<uint64_t>(k[F::kBytes - 1 - static_cast<size_t>(i)]) << (8 * (i % 8));
        auto bits = [&v](int from, int count) {
            const int w = from / 64, s = from % 64;
            uint64_t x = v[w] >> s;
            if (s != 0) x |= v[w + 1] << (64 - s);
            return static_cast<int>(x & ((uint64_t{1} << count) - 1));
        };
        int carry = 0, n = 0;
        for (int bit = 0; bit < kNafBits;) {
            // Bits above the value read as 0, so a carry finds its stop
            // at kNafBits at the latest.
            const int w = bit / 64;
            const uint64_t flip = carry != 0 ? ~uint64_t{0} : 0;
            const uint64_t rest = (v[w] ^ flip) >> (bit % 64);
            if (rest == 0) {
                bit = 64 * (w + 1);
                continue;
            }
            bit += __builtin_ctzll(rest);
            if (bit >= kNafBits) break;
            const int now = W < kNafBits - bit ? W : kNafBits - bit;
            int d = bits(bit, now) + carry;
            carry = (d >> (W - 1)) & 1;
            d -= carry << W;
            at[n] = static_cast<int16_t>(bit);
            dig[n++] = static_cast<int16_t>(d);
            bit += now;
        }
        if (carry != 0) {
            at[n] = static_cast<int16_t>(kNafBits);
            dig[n++] = 1;
        }
        return n;
    }

    // r = p + q with every input public: branches on infinity and on equal
    // or opposite operands. qzz and qzzz, when given, are qz^2 and qz^3 (a
    // table entry's, worked out once).
    template <bool QAffine, class V = F>
    TAMZEL_EC_NOINLINE static void add_jac_public(Jac& r, const Jac& p, const Fe& qx, const Fe& qy, const Fe& qz,
                                                  const Fe* qzz = nullptr, const Fe* qzzz = nullptr) {
        if (V::is_zero(p.z) != 0) {  // public: the points
            r = {qx, qy, qz};
            return;
        }
        if (!QAffine && V::is_zero(qz) != 0) {  // public: the points
            r = p;
            return;
        }
        JacTerms t;
        if (!QAffine && qzz != nullptr) {
            Fe z1z1, s2;
            V::sqr(z1z1, p.z);
            V::mul(s2, qy, p.z);
            V::mul(t.u1, p.x, *qzz);
            V::mul(t.s1, p.y, *qzzz);
            V::mul_sub(t.h, qx, z1z1, t.u1);
            V::mul_sub(t.rr, s2, z1z1, t.s1);
        } else {
            jac_terms<QAffine, V>(t, p, qx, qy, qz);
        }
        if (V::is_zero(t.h) != 0) {  // public: the points
            if (V::is_zero(t.rr) != 0) {
                r = p;
                dbl_jac_n<V>(r, 1);
            } else {
                r.x = F::kOne;
                r.y = F::kOne;
                r.z = Fe{};
            }
            return;
        }
        const Fe pz = p.z;
        jac_finish<QAffine, V>(r, t, pz, qz);
    }

    // The width of a's NAF in a G + b p: that of the constant odd multiples.
    static constexpr int kOddGBits = C == Curve::P256   ? tables::kP256OddGBits
                                     : C == Curve::P384 ? tables::kP384OddGBits
                                     : C == Curve::P521 ? tables::kP521OddGBits
                                                        : tables::kSM2OddGBits;

    // r = a G + b p with every input public: width-kOddGBits NAF of a over the
    // constant odd multiples of G (affine), width-5 NAF of b over p, 3p,
    // .., 15p, sharing the doublings, all in Jacobian coordinates.
    TAMZEL_EC_FN static void mul_double(Proj& r, const uint8_t* a, const uint8_t* b, const Proj& p) {
        Jac acc;
        mul_double_jac(acc, a, b, p);
        from_jac(r, acc);
    }
    // p, 3p, .., (2 Count - 1) p for an affine p (Z = 1) or infinity
    // (public): 2p and p on one Z by the doubling for Z = 1 (2M + 4S), then
    // each sum (2i + 1) p = (2i - 1) p + 2p by Meloni's co-Z addition
    // ("New point addition formulae for ECC applications", 2007; 5M + 2S
    // against 11M + 3S), which leaves 2p on the sum's Z for the next one.
    // With P = 2p = (X1, Y1, Z) and Q = (X2, Y2, Z): C = (X1 - X2)^2,
    // W1 = X1 C, W2 = X2 C, A = Y1 (W1 - W2), X3 = (Y1 - Y2)^2 - W1 - W2,
    // Y3 = (Y1 - Y2)(W1 - X3) - A, Z3 = Z (X1 - X2), and P is (W1, A, Z3).
    // X1 = X2 would need (2i - 1 -+ 2) p = 0, which no i < Count gives on
    // these curves of large prime order.
    template <int Count, class V = F>
    TAMZEL_EC_FN static void odd_multiples(Jac* odd, const Proj& p) {
        if (V::is_zero(p.z) != 0) {  // public: the point
            for (int i = 0; i < Count; ++i) odd[i] = {Fe{}, F::kOne, Fe{}};
            return;
        }
        odd[0] = {p.x, p.y, F::kOne};
        // 2p of the doubling in dbl_jac with Z = 1 (g = y^2, b = x g,
        // m = 3 (x^2 - 1) / 2): X = m^2 - 2b, Y = m (b - X) - g^2, Z = y,
        // and p on that Z is (x y^2, y^4, y) = (b, g^2, y).
        Fe g, b, t, m, b2, g2;
        Jac d;
        V::sqr(g, p.y);
        V::sqr_sub(t, p.x, F::kOne);
        V::mul(b, p.x, g);
        V::add_half(m, t);
        V::add(b2, b, b);
        V::sqr_sub(d.x, m, b2);
        V::sqr(g2, g);
        V::sub(t, b, d.x);
        V::mul_sub(d.y, m, t, g2);
        d.z = p.y;
        Jac q{b, g2, p.y};
        for (int i = 1; i < Count; ++i) {
            Fe h, c, w1, w2, dy, a;
            V::sub(h, d.x, q.x);
            V::sqr(c, h);
            V::mul(w1, d.x, c);
            V::mul(w2, q.x, c);
            V::sub(dy, d.y, q.y);
            V::sub(t, w1, w2);
            V::mul(a, d.y, t);
            Jac& s = odd[i];
            V::sqr_sub(s.x, dy, w1);
            V::sub(s.x, s.x, w2);
            V::sub(t, w1, s.x);
            V::mul_sub(s.y, dy, t, a);
            V::mul(s.z, d.z, h);
            d = {w1, a, s.z};
            q = s;
        }
    }

    // Every value of the chain is public, so it runs on the field's
    // operations for public values (lazily reduced on P-256 with MULX),
    // made canonical at the end.
    template <class V = typename F::Public>
    TAMZEL_EC_FN static void mul_double_jac(Jac& r, const uint8_t* a, const uint8_t* b, const Proj& p) {
        Jac odd[8];
        odd_multiples<8, V>(odd, p);
        // Z^2 and Z^3 of each entry, for the additions that take them
        // (about 43).
        Fe zz[8], zzz[8];
        for (int i = 0; i < 8; ++i) {
            V::sqr(zz[i], odd[i].z);
            V::mul(zzz[i], zz[i], odd[i].z);
        }
        constexpr int kA = kNafDigits<kOddGBits>, kB = kNafDigits<5>;
        int16_t at_a[kA], da[kA], at_b[kB], db[kB];
        int ia = naf<kOddGBits>(a, at_a, da) - 1;
        int ib = naf<5>(b, at_b, db) - 1;
        // The constant entries of a's digits are fetched ahead of the
        // doublings that come before them.
        for (int i = 0; i <= ia; ++i) {
            const int e = (da[i] < 0 ? -da[i] : da[i]) / 2;
            const uint64_t* entry = F::K.odd_g + static_cast<size_t>(e) * 2 * F::K.words;
            __builtin_prefetch(entry);
            __builtin_prefetch(reinterpret_cast<const uint8_t*>(entry + 2 * F::K.words) - 1);
        }
        Jac acc{Fe{}, F::kOne, Fe{}};
        Aff g;
        Fe y;
        // From the top digit down: the doublings between two digit
        // positions in one run, then the digits there.
        int last = -1;
        while (ia >= 0 || ib >= 0) {
            const int pa = ia >= 0 ? at_a[ia] : -1, pb = ib >= 0 ? at_b[ib] : -1;
            const int pos = pa > pb ? pa : pb;
            if (last >= 0 && V::is_zero(acc.z) == 0) dbl_jac_n<V>(acc, last - pos);  // public: the points
            last = pos;
            if (pa == pos) {  // public: the digits of a
                const int d = da[ia--];
                odd_g(g, (d < 0 ? -d : d) / 2);
                if (d < 0) F::neg(g.y, g.y);  // a canonical entry
                add_jac_public<true, V>(acc, acc, g.x, g.y, F::kOne);
            }
            if (pb == pos) {  // public: the digits of b
                const int d = db[ib--];
                const int e = (d < 0 ? -d : d) / 2;
                y = odd[e].y;
                if (d < 0) V::neg(y, y);
                add_jac_public<false, V>(acc, acc, odd[e].x, y, odd[e].z, &zz[e], &zzz[e]);
            }
        }
        if (last > 0 && V::is_zero(acc.z) == 0) dbl_jac_n<V>(acc, last);  // public: the points
        V::canonical(r.x, acc.x);
        V::canonical(r.y, acc.y);
        V::canonical(r.z, acc.z);
    }

    // Whether a G + b p (public) is finite with x one of the candidates (big-endian,
    // below p): x = X / Z^2 tested as X = c Z^2, no inversion. 1 a match, 0 none,
    // -1 the sum at infinity.
    TAMZEL_EC_FN static int mul_double_x_is(const uint8_t* a, const uint8_t* b, const Proj& p, const uint8_t* const* cand,
                                            int count) {
        Jac acc;
        mul_double_jac(acc, a, b, p);
        if (F::is_zero(acc.z) != 0) return -1;  // public: the sum
        Fe zz, c, t;
        F::sqr(zz, acc.z);
        for (int i = 0; i < count; ++i) {
            if (F::from_bytes(c, cand[i]) == 0) continue;  // public: not below p
            F::mul(t, c, zz);
            Limb d = 0;
            for (int j = 0; j < F::N; ++j) d |= t.v[j] ^ acc.x.v[j];
            if (d == 0) return 1;  // public: the verdict
        }
        return 0;
    }

    // (2 i + 1) G from the constant table.
    TAMZEL_EC_FN static void odd_g(Aff& r, int i) {
        constexpr int kW = F::K.words;
        const uint64_t* e = F::K.odd_g + static_cast<size_t>(i) * 2 * kW;
        for (int j = 0; j < F::N; ++j) {
            r.x.v[j] = limb_of(e, j);
            r.y.v[j] = limb_of(e + kW, j);
        }
    }

    // Affine output: infinity when Z is 0 (then x = y = 0, as 0^-1 is 0).
    TAMZEL_EC_FN static void to_affine(Affine* out, const Proj& p) {  // CT: only whether p is infinity
        Wiped<Fe> zinv, x, y;
        F::inv(zinv, p.z);
        F::mul(x, p.x, zinv);
        F::mul(y, p.y, zinv);
        F::to_bytes(out->x, x);
        F::to_bytes(out->y, y);
        out->infinity = (F::is_zero(p.z) & 1) != 0;
    }

    // Whether an affine p (Z = 1, public) satisfies y^2 = x^3 - 3x + b.
    TAMZEL_EC_FN static bool on_curve(const Proj& p) {
        Fe l, r, t;
        F::sqr(l, p.y);
        F::sqr(r, p.x);
        F::mul(r, r, p.x);
        F::add(t, p.x, p.x);
        F::add(t, t, p.x);
        F::sub(r, r, t);
        F::add(r, r, F::kB);
        Limb d = 0;
        for (int i = 0; i < F::N; ++i) d |= l.v[i] ^ r.v[i];
        return d == 0;
    }

    // p from an affine point; false when a coordinate is not below p.
    TAMZEL_EC_FN static bool from_affine(Proj& r, const Affine& in) {
        if (in.infinity) {  // public: the input point
            set_infinity(r);
            return true;
        }
        const Limb ok = F::from_bytes(r.x, in.x) & F::from_bytes(r.y, in.y);
        r.z = F::kOne;
        return ok != 0;  // public: the input point
    }
};

}  // namespace
}  // namespace tamzel::ec::fixed

#endif
