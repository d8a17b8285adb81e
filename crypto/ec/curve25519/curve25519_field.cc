// The field operations that run out of line, in both the host's limbs and
// the x86-64 form: inversion (by divsteps where the compiler has 128-bit
// products, else the power p - 2), the power (p-5)/8 (in the x86-64 form on
// a processor with MULX/ADX, which squares in fewer cycles), their
// temporaries wiped (they may be powers of a secret), and the tests on the
// canonical encoding.
#include "internal/curve25519_field64.h"
#include "internal/curve25519_impl.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "internal/x86cap.h"
#include "varnel/crypto.h"

#if TAMZEL_C25519_LIMB51
#ifndef TAMZEL_EC_FN
#define TAMZEL_EC_FN
#endif
#include "internal/ecp_fixed_divsteps.h"
#endif

namespace tamzel::c25519 {

namespace {

// The exponentiation chains over a field form E (the host's limbs, or the
// x86-64 form: the field names resolve by E's namespace).
template <class E>
void square_times(E& out, const E& f, int n) {
    gf25519_square(out, f);
    for (int i = 1; i < n; ++i) gf25519_square(out, out);
}

// t0 = z^11 and t1 = z^(2^250 - 1), the common start of both chains.
template <class E>
void pow_2_250_1(E& t0, E& t1, const E& z) {
    Wiped<E> w2, w3;
    E &t2 = w2, &t3 = w3;
    gf25519_square(t0, z);          // z^2
    square_times(t1, t0, 2);        // z^8
    gf25519_mul(t1, z, t1);         // z^9
    gf25519_mul(t0, t0, t1);        // z^11
    gf25519_square(t2, t0);         // z^22
    gf25519_mul(t1, t1, t2);        // z^(2^5 - 1)
    square_times(t2, t1, 5);
    gf25519_mul(t1, t2, t1);        // z^(2^10 - 1)
    square_times(t2, t1, 10);
    gf25519_mul(t2, t2, t1);        // z^(2^20 - 1)
    square_times(t3, t2, 20);
    gf25519_mul(t2, t3, t2);        // z^(2^40 - 1)
    square_times(t2, t2, 10);
    gf25519_mul(t1, t2, t1);        // z^(2^50 - 1)
    square_times(t2, t1, 50);
    gf25519_mul(t2, t2, t1);        // z^(2^100 - 1)
    square_times(t3, t2, 100);
    gf25519_mul(t2, t3, t2);        // z^(2^200 - 1)
    square_times(t2, t2, 50);
    gf25519_mul(t1, t2, t1);        // z^(2^250 - 1)
}

template <class E>
void pow_p58(E& out, const E& z) {
    Wiped<E> w0, w1;
    E &t0 = w0, &t1 = w1;
    pow_2_250_1(t0, t1, z);
    square_times(t1, t1, 2);        // z^(2^252 - 4)
    gf25519_mul(out, t1, z);        // z^(2^252 - 3)
}

}  // namespace

#if TAMZEL_C25519_LIMB51
namespace {

// Divsteps started at delta = 1/2 instead of 1 (Bernstein and Yang's
// half-delta variant, Steps::batch<N, true>): the same step, but for this
// start g = 0 after at most 590 steps for any modulus below 2^256 (the
// bound computed for the variant), where the general bound for delta = 1
// asks 738 for 255 bits. That is ten batches of 59 steps instead of twelve
// of 62, each batch's matrix scaled to those of 62 steps.
using Steps = tamzel::ec::fixed::Divsteps<255>;
constexpr int kHalfStep = 59;
constexpr int kHalfBatches = 10;
static_assert(kHalfStep * kHalfBatches >= 590 && kHalfStep + 3 == Steps::kStep && Steps::kL == 5);

}  // namespace

void gf25519_invert_canonical(uint64_t out[4], const uint64_t x[4]) {
    static constexpr uint64_t kP[4] = {0xffffffffffffffedull, ~0ull, ~0ull, 0x7fffffffffffffffull};
    Steps::Signed m, f, g, d{}, e{};
    Steps::to_limbs<4>(m, kP);
    Steps::to_limbs<4>(f, kP);
    Steps::to_limbs<4>(g, x);
    e[0] = 1;
    // p^-1 mod 2^64 by Newton steps (each doubles the good bits).
    uint64_t minv = 1;
    for (int i = 0; i < 6; ++i) minv *= 2 - kP[0] * minv;
    int64_t zeta = -1;
    for (int b = 0; b < kHalfBatches; ++b) {
        Steps::Matrix t;
        const uint64_t f0 = static_cast<uint64_t>(f[0]) | static_cast<uint64_t>(f[1]) << Steps::kStep;
        const uint64_t g0 = static_cast<uint64_t>(g[0]) | static_cast<uint64_t>(g[1]) << Steps::kStep;
        zeta = Steps::batch<kHalfStep, true>(zeta, f0, g0, t);
        // d and e reduced only at the end: each batch leaves them below
        // p more in magnitude, below 11 p after the ten.
        Steps::apply_de<false>(d, e, t, m, minv);
        Steps::apply_fg(f, g, t);
    }
    // d in (-11 p, 11 p): its bits from 255 up (limb 4 from bit 7) re-enter
    // times 19, leaving (-2^9, 2^255 + 2^9), which normalize takes to [0, p).
    const int64_t top = d[4] >> 7;
    d[4] &= 0x7f;
    int64_t c = d[0] + 19 * top;
    for (int i = 0; i < 4; ++i) {
        d[i] = c & Steps::kMask;
        c = (c >> Steps::kStep) + d[i + 1];
    }
    d[4] = c;
    Steps::normalize(d, m);
    // f = -1: x^-1 = p - d (d is not 0 then).
    const int64_t neg = f[Steps::kL - 1] >> 63;
    Steps::Signed s;
    Steps::difference(s, m, d);
    for (int i = 0; i < Steps::kL; ++i) d[i] = (s[i] & neg) | (d[i] & ~neg);
    Steps::from_limbs<4>(out, d);
    for (Steps::Signed* v : {&f, &g, &d, &e, &s}) VARNEL_wipe(v, sizeof *v);
}

// By divsteps on the canonical value: about half the cost of the power.
void gf25519_invert(gf25519_elem& out, const gf25519_elem& z) {
    SecretBuffer<32> s;
    Wiped<uint64_t[4]> w, r;
    gf25519_to_bytes(s, z);
    for (int i = 0; i < 4; ++i) w.get()[i] = word::load_le64(s + 8 * i);
    gf25519_invert_canonical(r, w);
    for (int i = 0; i < 4; ++i) word::store_le64(s + 8 * i, r.get()[i]);
    gf25519_from_bytes(out, s);
}
#else
void gf25519_invert(gf25519_elem& out, const gf25519_elem& z) {
    Wiped<gf25519_elem> w0, w1;
    gf25519_elem &t0 = w0, &t1 = w1;
    pow_2_250_1(t0, t1, z);
    square_times(t1, t1, 5);        // z^(2^255 - 2^5)
    gf25519_mul(out, t1, t0);       // z^(2^255 - 21)
}
#endif

#if TAMZEL_X86
namespace x64 {

void fe_invert(fe& out, const fe& z) {
    SecretBuffer<32> s;
    Wiped<fe> w;
    fe_store(s, z);
    fe_load(w, s);
    gf25519_invert_canonical(out.v, w->v);
}

void fe_pow_p58(fe& out, const fe& z) { c25519::pow_p58(out, z); }

}  // namespace x64
#endif

// In the x86-64 form on a processor with MULX/ADX.
void gf25519_pow_p58(gf25519_elem& out, const gf25519_elem& z) {
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_ADX) {
        SecretBuffer<32> s;
        Wiped<x64::fe> w;
        gf25519_to_bytes(s, z);
        x64::fe_load(w, s);
        x64::fe_pow_p58(w, w);
        x64::fe_store(s, w);
        gf25519_from_bytes(out, s);
        return;
    }
#endif
    pow_p58(out, z);
}

uint32_t gf25519_is_negative(const gf25519_elem& f) {
    uint8_t s[32];
    gf25519_to_bytes(s, f);
    return s[0] & 1u;
}

uint32_t gf25519_is_nonzero(const gf25519_elem& f) {
    static constexpr uint8_t kZero[32] = {};
    uint8_t s[32];
    gf25519_to_bytes(s, f);
    return static_cast<uint32_t>(CRYPTO_compare_fixed_time(s, kZero, sizeof s)) & 1u;
}

}  // namespace tamzel::c25519
