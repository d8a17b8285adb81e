// Constant-time inversion modulo an odd M of Bits bits by divsteps
// (Bernstein and Yang, "Fast constant-time gcd computation and modular
// inversion", 2019): with f = M, g = x, d = 0, e = 1 and delta = 1, each
// step halves g, swapping f and g when delta > 0 and g is odd; f = d x and
// g = e x (mod M) hold throughout, and after (49 Bits + 57) / 17 steps
// (their Theorem 11.2) g = 0 and f = +-1, so x^-1 = +-d. Steps run in
// batches of 62 on the low words of f and g; each batch's matrix (rows of
// absolute sum at most 2^62) then moves the whole f, g and d, e, the
// latter divided by 2^62 modulo M. Values are signed in limbs of 62 bits,
// the top limb carrying the sign. Needs 128-bit products; included by
// ecp_fixed_field.h where the compiler has them.
#ifndef TAMZEL_INTERNAL_ECP_FIXED_DIVSTEPS_H
#define TAMZEL_INTERNAL_ECP_FIXED_DIVSTEPS_H

#include <cstdint>
#include <initializer_list>

#include "internal/constant_time.h"
#include "varnel/crypto.h"

namespace tamzel::ec::fixed {
namespace {

template <int Bits>
struct Divsteps {
    static constexpr int kStep = 62;
    static constexpr int64_t kMask = (int64_t{1} << kStep) - 1;
    // Room for values in (-2M, 2M).
    static constexpr int kL = (Bits + 1 + kStep) / kStep;
    static constexpr int kSteps = (49 * Bits + 57) / 17;
    static constexpr int kBatches = (kSteps + kStep - 1) / kStep;
    static_assert(Bits >= 46 && kL * kStep >= Bits + 2);

    using Signed = int64_t[kL];
    struct Matrix {
        uint64_t u, v, q, r;
    };

    // Up to 20 steps on the low N bits of f and g, each row of the matrix
    // packed into one word: F = f~ + 2^N u + 2^(2N+2) v and G = g~ + 2^N q
    // + 2^(2N+2) r, with f~ and g~ the low bits as signed values in
    // [-2^(N-1), 2^(N-1)) and the matrix started at 2^N times the identity.
    // A step adds +-F to G (exact in the whole word) and halves G, which
    // halves g~, q and r together: q and r stay multiples of 2 until the
    // last halving, and g~ keeps as many good low bits as steps remain.
    // Rows keep |q| + |r| <= 2^N, and |r +- v| < 2^(N+1) since the matrix
    // is never singular, so no sum leaves the word for N <= 20. The step
    // is written on H = F >> 1 (F is odd): with c2 (g odd) and c1 (delta
    // > 0), (G + (c1 ? -F : F)) / 2 = (G >> 1) + (H ^ c1) + 1, and the swap
    // gives H the old G >> 1; that shortens the chain from one G to the
    // next to four simple operations.
    template <int N, bool HalfDelta>
    TAMZEL_EC_FN static uint64_t packed_steps(uint64_t z, uint64_t f, uint64_t g, Matrix& t) {  // CT: nothing leaks
        static_assert(N > 0 && N <= 20);
        constexpr int C = N, B = 2 * N + 2;
        const auto low = [](uint64_t x) {
            return static_cast<uint64_t>(static_cast<int64_t>(x << (64 - N)) >> (64 - N));
        };
        const auto sar = [](uint64_t x, int n) { return static_cast<uint64_t>(static_cast<int64_t>(x) >> n); };
        uint64_t G = low(g) + (uint64_t{1} << (B + N));
        uint64_t H = sar(low(f) + (uint64_t{1} << (C + N)), 1);
        for (int i = 0; i < N; ++i) {
            const uint64_t c1 = ct::barrier(static_cast<uint64_t>(static_cast<int64_t>(z) >> 63));
            const uint64_t c2 = ct::barrier(0 - (G & 1));
            const uint64_t gh = sar(G, 1);
            const uint64_t s = c1 & c2;
            const uint64_t h = (H ^ c1) & c2;
            H ^= (H ^ gh) & s;
            z = (z ^ s) - 1;
            if constexpr (!HalfDelta) z -= s;
            G = ct::barrier(gh - c2) + h;
        }
        const uint64_t F = 2 * H + 1;
        // The fields: u and q past the signed low bits, v and r past both.
        constexpr uint64_t kHalf = uint64_t{1} << (C - 1), kTop = uint64_t{1} << (B - 1);
        t = {sar((F + kHalf) << (64 - B), 64 - B + C), sar(F + kTop, B), sar((G + kHalf) << (64 - B), 64 - B + C),
             sar(G + kTop, B)};
        return z;
    }

    // 62 steps on the low words of f and g (odd f): the matrix with
    // 2^62 (f', g') = (u f + v g, q f + r g), zeta = -delta carried along.
    // With N < 62 steps the matrix starts at 2^(62 - N) times the identity,
    // so that its rows are those of 62 steps all the same. HalfDelta: the
    // steps of delta started at 1/2 (zeta = -(delta + 1/2), so that a swap
    // takes zeta to -zeta - 2 and any other step to zeta - 1). The steps
    // run in packed runs of at most 20; after each run its matrix moves
    // the low words (good in 64 less the steps taken so far, enough for
    // the rest) and joins the product of the runs before it.
    template <int N = kStep, bool HalfDelta = false>
    TAMZEL_EC_FN static int64_t batch(int64_t zeta, uint64_t f, uint64_t g, Matrix& t) {  // CT: nothing leaks
        static_assert(N > 0 && N <= kStep);
        uint64_t z = static_cast<uint64_t>(zeta);
        Matrix m{1, 0, 0, 1};
        run<N, HalfDelta>(z, f, g, m);
        constexpr int kScale = kStep - N;
        t = {m.u << kScale, m.v << kScale, m.q << kScale, m.r << kScale};
        return static_cast<int64_t>(z);
    }

    // Left steps from f and g onto m (m = run m, in 64-bit words: the
    // products are exact modulo 2^64 and the entries fit).
    template <int Left, bool HalfDelta>
    TAMZEL_EC_FN static void run(uint64_t& z, uint64_t f, uint64_t g, Matrix& m) {  // CT: nothing leaks
        constexpr int kRun = Left < 20 ? Left : 20;
        Matrix r;
        z = packed_steps<kRun, HalfDelta>(z, f, g, r);
        m = {r.u * m.u + r.v * m.q, r.u * m.v + r.v * m.r, r.q * m.u + r.r * m.q, r.q * m.v + r.r * m.r};
        if constexpr (Left > kRun) {
            const auto sar = [](uint64_t x) { return static_cast<uint64_t>(static_cast<int64_t>(x) >> kRun); };
            run<Left - kRun, HalfDelta>(z, sar(r.u * f + r.v * g), sar(r.q * f + r.r * g), m);
        }
    }

    // The same 62 steps for public f and g, with branches: a run of zero
    // bits of g is taken at once (each halves g and adds one to delta),
    // and an odd g is replaced by g + f, or, when delta > 0, f and g by g
    // and g - f with delta negated (the step's halving then starts the
    // next run). 2^steps (f', g') = (u f + v g, q f + r g) as in batch.
    static int64_t batch_public(int64_t zeta, uint64_t f, uint64_t g, Matrix& t) {
        uint64_t u = 1, v = 0, q = 0, r = 1;
        int left = kStep;
        for (;;) {
            // The bit at left stops the count (only left steps remain).
            const int zeros = __builtin_ctzll(g | (uint64_t{1} << left));
            g >>= zeros;
            u <<= zeros;
            v <<= zeros;
            zeta -= zeros;
            left -= zeros;
            if (left == 0) break;
            if (zeta < 0) {
                zeta = -zeta;
                const uint64_t f0 = f, u0 = u, v0 = v;
                f = g;
                u = q;
                v = r;
                g -= f0;
                q -= u0;
                r -= v0;
            } else {
                g += f;
                q += u;
                r += v;
            }
        }
        t = {u, v, q, r};
        return zeta;
    }

    // (a, b) = (u a + v b, q a + r b) / 2^62, exact for f and g.
    TAMZEL_EC_FN static void apply_fg(Signed& a, Signed& b, const Matrix& t) {  // CT: nothing leaks
        using W = __int128;
        const auto u = static_cast<int64_t>(t.u), v = static_cast<int64_t>(t.v);
        const auto q = static_cast<int64_t>(t.q), r = static_cast<int64_t>(t.r);
        W ca = W{u} * a[0] + W{v} * b[0];
        W cb = W{q} * a[0] + W{r} * b[0];
        ca >>= kStep;
        cb >>= kStep;
        for (int i = 1; i < kL; ++i) {
            ca += W{u} * a[i] + W{v} * b[i];
            cb += W{q} * a[i] + W{r} * b[i];
            a[i - 1] = static_cast<int64_t>(ca) & kMask;
            b[i - 1] = static_cast<int64_t>(cb) & kMask;
            ca >>= kStep;
            cb >>= kStep;
        }
        a[kL - 1] = static_cast<int64_t>(ca);
        b[kL - 1] = static_cast<int64_t>(cb);
    }

    // a += m when mask (all ones or zero), carries rippled.
    TAMZEL_EC_FN static void add_masked(Signed& a, const Signed& m, int64_t mask) {  // CT: nothing leaks
        int64_t c = 0;
        for (int i = 0; i < kL - 1; ++i) {
            c += a[i] + (m[i] & mask);
            a[i] = c & kMask;
            c >>= kStep;
        }
        a[kL - 1] += c + (m[kL - 1] & mask);
    }

    // s = a - b, carries rippled.
    TAMZEL_EC_FN static void difference(Signed& s, const Signed& a, const Signed& b) {  // CT: nothing leaks
        int64_t c = 0;
        for (int i = 0; i < kL - 1; ++i) {
            c += a[i] - b[i];
            s[i] = c & kMask;
            c >>= kStep;
        }
        s[kL - 1] = a[kL - 1] - b[kL - 1] + c;
    }

    // a in (-M, 2M) into [0, M).
    TAMZEL_EC_FN static void normalize(Signed& a, const Signed& m) {  // CT: nothing leaks
        add_masked(a, m, a[kL - 1] >> 63);
        Signed s;
        difference(s, a, m);
        const int64_t keep = s[kL - 1] >> 63;  // a - M < 0: a stays
        for (int i = 0; i < kL; ++i) a[i] = (a[i] & keep) | (s[i] & ~keep);
    }

    // (d, e) = (u d + v e, q d + r e) / 2^62 mod M, both into [0, M);
    // minv = M^-1 mod 2^64. Unreduced, both are left as they come: of
    // magnitude below B + M for inputs below B (the caller keeps that
    // within the limbs).
    template <bool Reduced = true>
    TAMZEL_EC_FN static void apply_de(Signed& d, Signed& e, const Matrix& t, const Signed& m,
                                      uint64_t minv) {  // CT: nothing leaks
        using W = __int128;
        const auto u = static_cast<int64_t>(t.u), v = static_cast<int64_t>(t.v);
        const auto q = static_cast<int64_t>(t.q), r = static_cast<int64_t>(t.r);
        // Multiples of M that clear the low 62 bits.
        const uint64_t d0 = static_cast<uint64_t>(d[0]), e0 = static_cast<uint64_t>(e[0]);
        const auto md = static_cast<int64_t>((0 - (t.u * d0 + t.v * e0) * minv) & static_cast<uint64_t>(kMask));
        const auto me = static_cast<int64_t>((0 - (t.q * d0 + t.r * e0) * minv) & static_cast<uint64_t>(kMask));
        W cd = W{u} * d[0] + W{v} * e[0] + W{md} * m[0];
        W ce = W{q} * d[0] + W{r} * e[0] + W{me} * m[0];
        cd >>= kStep;
        ce >>= kStep;
        for (int i = 1; i < kL; ++i) {
            cd += W{u} * d[i] + W{v} * e[i] + W{md} * m[i];
            ce += W{q} * d[i] + W{r} * e[i] + W{me} * m[i];
            d[i - 1] = static_cast<int64_t>(cd) & kMask;
            e[i - 1] = static_cast<int64_t>(ce) & kMask;
            cd >>= kStep;
            ce >>= kStep;
        }
        d[kL - 1] = static_cast<int64_t>(cd);
        e[kL - 1] = static_cast<int64_t>(ce);
        if constexpr (Reduced) {
            normalize(d, m);
            normalize(e, m);
        }
    }

    // 64-bit words (Words of them, value below 2^Bits) to and from limbs.
    template <int Words>
    static constexpr void to_limbs(Signed& a, const uint64_t* w) {
        for (int i = 0; i < kL; ++i) {
            const int bit = kStep * i;
            uint64_t x = bit / 64 < Words ? w[bit / 64] >> (bit % 64) : 0;
            if (bit % 64 != 0 && bit / 64 + 1 < Words) x |= w[bit / 64 + 1] << (64 - bit % 64);
            a[i] = static_cast<int64_t>(x) & kMask;
        }
    }
    template <int Words>
    static void from_limbs(uint64_t* w, const Signed& a) {
        for (int i = 0; i < Words; ++i) {
            const int bit = 64 * i;
            uint64_t x = 0;
            for (int j = bit / kStep; j < kL && kStep * j < bit + 64; ++j) {
                const int at = kStep * j - bit;
                const auto l = static_cast<uint64_t>(a[j]);
                x |= at >= 0 ? l << at : l >> -at;
            }
            w[i] = x;
        }
    }

    // out = x^-1 mod M (0 for 0), x below M, both in Words 64-bit words.
    // Public (x may be seen): the steps of batch_public, stopping at the
    // first batch that leaves g = 0 (about 530 steps for 256 bits against
    // the bound of 741), when f = +-1 as after all of them.
    template <int Words, bool Public = false>
    TAMZEL_EC_FN static void invert(uint64_t* out, const uint64_t* x, const uint64_t* mw) {  // CT: nothing leaks unless Public
        Signed m, f, g, d{}, e{};
        to_limbs<Words>(m, mw);
        to_limbs<Words>(f, mw);
        to_limbs<Words>(g, x);
        e[0] = 1;
        // M^-1 mod 2^64 by Newton steps (each doubles the good bits).
        uint64_t minv = 1;
        for (int i = 0; i < 6; ++i) minv *= 2 - mw[0] * minv;
        int64_t zeta = -1;
        for (int b = 0; b < kBatches; ++b) {
            if constexpr (Public) {
                int64_t any = 0;
                for (int i = 0; i < kL; ++i) any |= g[i];
                if (any == 0) break;  // public: x
            }
            Matrix t;
            const uint64_t f0 = static_cast<uint64_t>(f[0]) | static_cast<uint64_t>(f[1]) << kStep;
            const uint64_t g0 = static_cast<uint64_t>(g[0]) | static_cast<uint64_t>(g[1]) << kStep;
            if constexpr (Public)
                zeta = batch_public(zeta, f0, g0, t);
            else
                zeta = batch(zeta, f0, g0, t);
            apply_de(d, e, t, m, minv);
            apply_fg(f, g, t);
        }
        // f = -1: x^-1 = M - d (d is not 0 then).
        const int64_t neg = f[kL - 1] >> 63;
        Signed s;
        difference(s, m, d);
        for (int i = 0; i < kL; ++i) d[i] = (s[i] & neg) | (d[i] & ~neg);
        from_limbs<Words>(out, d);
        for (Signed* v : {&f, &g, &d, &e, &s}) VARNEL_wipe(v, sizeof *v);
    }
};

}  // namespace
}  // namespace tamzel::ec::fixed

#endif
