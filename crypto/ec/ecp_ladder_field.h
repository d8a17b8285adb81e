// Arithmetic modulo a run-time odd m (a curve's p or its order n) in N
// limbs of one fixed width, as Montgomery residues a R mod m with
// R = 2^(N w): products by operand scanning with the reduction folded in,
// a masked final subtraction, sums and differences corrected under a
// mask, and inversion by divsteps (64-bit limbs) or Fermat by fixed 4-bit
// windows of the public m - 2 (32-bit limbs). Every value is below m;
// m, N and the limb width are public and steer the loops, nothing else.
#ifndef TAMZEL_CRYPTO_EC_ECP_LADDER_FIELD_H
#define TAMZEL_CRYPTO_EC_ECP_LADDER_FIELD_H

#include <cstddef>
#include <cstdint>

#include "internal/constant_time.h"
#include "varnel/crypto.h"

#if defined(__SIZEOF_INT128__)
#ifndef TAMZEL_EC_FN
#define TAMZEL_EC_FN
#endif
#include "internal/ecp_fixed_divsteps.h"
#endif

namespace tamzel::ec::gfp {

template <class Limb>
struct Wide;
template <>
struct Wide<uint32_t> {
    using T = uint64_t;
};
#if defined(__SIZEOF_INT128__)
template <>
struct Wide<uint64_t> {
    using T = unsigned __int128;
};
#endif

template <class Limb, int N>
struct Field {
    static constexpr int kBits = 8 * static_cast<int>(sizeof(Limb));
    using W = typename Wide<Limb>::T;

    Limb m[N] = {};
    Limb one[N] = {};  // R mod m
    Limb r2[N] = {};   // R^2 mod m
    Limb m0 = 0;       // -m^-1 mod 2^w

    static Limb mask_of(Limb bit) { return ct::barrier(static_cast<Limb>(0 - (bit & 1))); }

    // m from its limbs (odd, above 1, below R).
    void setup(const Limb* mod) {
        for (int i = 0; i < N; ++i) m[i] = mod[i];
        Limb inv = 1;  // m^-1 mod 2^w by Newton steps
        for (int i = 0; i < 6; ++i) inv *= static_cast<Limb>(2 - m[0] * inv);
        m0 = static_cast<Limb>(0 - inv);
        // R mod m and R^2 mod m by doublings from 1 (m is public).
        Limb t[N] = {1};
        for (int i = 0; i < N * kBits; ++i) add(t, t, t);
        for (int i = 0; i < N; ++i) one[i] = t[i];
        for (int i = 0; i < N * kBits; ++i) add(t, t, t);
        for (int i = 0; i < N; ++i) r2[i] = t[i];
    }

    // r = t - m when hi is set or t >= m, else t; t below 2m, hi its carry.
    void reduce_once(Limb* r, const Limb* t, Limb hi) const {  // CT: nothing leaks
        Limb d[N];
        Limb borrow = 0;
        for (int i = 0; i < N; ++i) {
            const W x = static_cast<W>(t[i]) - m[i] - borrow;
            d[i] = static_cast<Limb>(x);
            borrow = static_cast<Limb>(x >> kBits) & 1;
        }
        const Limb take = mask_of(hi | (borrow ^ 1));
        for (int i = 0; i < N; ++i) r[i] = (d[i] & take) | (t[i] & ~take);
    }

    // r = a b R^-1 mod m; a below R, b below m.
    void mul(Limb* r, const Limb* a, const Limb* b) const {  // CT: nothing leaks
        Limb t[N + 2] = {};
        for (int i = 0; i < N; ++i) {
            W c = 0;
            for (int j = 0; j < N; ++j) {
                c += static_cast<W>(t[j]) + static_cast<W>(a[j]) * b[i];
                t[j] = static_cast<Limb>(c);
                c >>= kBits;
            }
            W s = static_cast<W>(t[N]) + c;
            t[N] = static_cast<Limb>(s);
            t[N + 1] = static_cast<Limb>(s >> kBits);
            const Limb q = static_cast<Limb>(t[0] * m0);
            c = (static_cast<W>(t[0]) + static_cast<W>(q) * m[0]) >> kBits;
            for (int j = 1; j < N; ++j) {
                c += static_cast<W>(t[j]) + static_cast<W>(q) * m[j];
                t[j - 1] = static_cast<Limb>(c);
                c >>= kBits;
            }
            s = static_cast<W>(t[N]) + c;
            t[N - 1] = static_cast<Limb>(s);
            t[N] = static_cast<Limb>(t[N + 1] + static_cast<Limb>(s >> kBits));
        }
        reduce_once(r, t, t[N]);
    }
    void sqr(Limb* r, const Limb* a) const { mul(r, a, a); }

    void add(Limb* r, const Limb* a, const Limb* b) const {  // CT: nothing leaks
        Limb s[N];
        Limb carry = 0;
        for (int i = 0; i < N; ++i) {
            const W x = static_cast<W>(a[i]) + b[i] + carry;
            s[i] = static_cast<Limb>(x);
            carry = static_cast<Limb>(x >> kBits);
        }
        reduce_once(r, s, carry);
    }
    void sub(Limb* r, const Limb* a, const Limb* b) const {  // CT: nothing leaks
        Limb borrow = 0;
        for (int i = 0; i < N; ++i) {
            const W x = static_cast<W>(a[i]) - b[i] - borrow;
            r[i] = static_cast<Limb>(x);
            borrow = static_cast<Limb>(x >> kBits) & 1;
        }
        const Limb back = mask_of(borrow);
        Limb carry = 0;
        for (int i = 0; i < N; ++i) {
            const W x = static_cast<W>(r[i]) + (m[i] & back) + carry;
            r[i] = static_cast<Limb>(x);
            carry = static_cast<Limb>(x >> kBits);
        }
    }
    void neg(Limb* r, const Limb* a) const {
        const Limb zero[N] = {};
        sub(r, zero, a);
    }

    void to_mont(Limb* r, const Limb* a) const { mul(r, a, r2); }  // a below R
    void from_mont(Limb* r, const Limb* a) const {
        const Limb unit[N] = {1};
        mul(r, a, unit);
    }

    // All ones when a is 0.
    static Limb is_zero(const Limb* a) {  // CT: nothing leaks
        Limb any = 0;
        for (int i = 0; i < N; ++i) any |= a[i];
        return ct::is_zero<Limb>(any);
    }
    static void cswap(Limb mask, Limb* a, Limb* b) {  // CT: nothing leaks
        for (int i = 0; i < N; ++i) {
            const Limb t = (a[i] ^ b[i]) & mask;
            a[i] ^= t;
            b[i] ^= t;
        }
    }
    // r = mask ? a : r.
    static void cmov(Limb mask, Limb* r, const Limb* a) {  // CT: nothing leaks
        for (int i = 0; i < N; ++i) r[i] ^= (r[i] ^ a[i]) & mask;
    }

    // r = a^-1 for a Montgomery residue a (0 for 0); m prime.
    void inv(Limb* r, const Limb* a) const {  // CT: nothing leaks
        Limb plain[N];
        from_mont(plain, a);
        inv_plain(r, plain);
        to_mont(r, r);
        VARNEL_wipe(plain, sizeof plain);
    }

    // r = a^-1 mod m for a plain a below m (0 for 0); m prime.
    void inv_plain(Limb* r, const Limb* a) const {  // CT: nothing leaks
#if defined(__SIZEOF_INT128__)
        if constexpr (sizeof(Limb) == 8) {
            fixed::Divsteps<64 * N>::template invert<N>(r, a, m);
            return;
        }
#endif
        // a^(m - 2) by 4-bit windows from the top; the exponent is public.
        Limb e[N];
        Limb borrow = 2;
        for (int i = 0; i < N; ++i) {
            e[i] = static_cast<Limb>(m[i] - borrow);
            borrow = m[i] < borrow ? 1 : 0;  // public: m
        }
        Limb pw[16][N];
        for (int i = 0; i < N; ++i) pw[0][i] = one[i];
        to_mont(pw[1], a);
        for (int j = 2; j < 16; ++j) mul(pw[j], pw[j - 1], pw[1]);
        Limb acc[N];
        for (int i = 0; i < N; ++i) acc[i] = one[i];
        for (int nib = N * kBits / 4 - 1; nib >= 0; --nib) {
            for (int s = 0; s < 4; ++s) sqr(acc, acc);
            const int digit = static_cast<int>((e[nib * 4 / kBits] >> (nib * 4 % kBits)) & 0xF);
            mul(acc, acc, pw[digit]);  // public: the digit is the exponent's
        }
        from_mont(r, acc);
        VARNEL_wipe(pw, sizeof pw);
        VARNEL_wipe(acc, sizeof acc);
    }
};

}  // namespace tamzel::ec::gfp

#endif
