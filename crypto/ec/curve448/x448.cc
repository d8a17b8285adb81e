// X448 (RFC 7748 section 5): the Montgomery ladder on curve448, and the
// public value through the Edwards base multiplication.
#include <cstring>

#include "internal/curve448.h"
#include "internal/curve448_impl.h"
#include "varnel/crypto.h"

using namespace tamzel::c448;

namespace {

constexpr uint32_t kA24 = 39081;  // (A - 2) / 4, RFC 7748

struct LadderState {
    gf448 x1, x2, z2, x3, z3, t1, t2, t3, t4;
};

// a - b for an operand of a product, square or small product only. With
// 56-bit limbs, a + 2p - b needs no carry pass: the ladder subtracts only
// products and squares, whose limbs are below 2^56 + 2^12 (their inputs
// below 2^58: the column carries into limbs 1 and 5 stay under 2^12),
// under 2p's limbs; the result's limbs stay below 2^58, well inside what
// gf448_mul and gf448_square take (column sums up to 32 times the square of
// the largest limb must stay below 2^128: limbs below 2^61) and what
// gf448_mul_small takes. The 28-bit form has no such headroom.
inline void ladder_sub(gf448& out, const gf448& a, const gf448& b) {
#if TAMZEL_C448_LIMB56
    gf448 p2;
    for (int i = 0; i < kLimbs; ++i) p2.l[i] = 2 * (i == kLimbs / 2 ? kLimbMask - 1 : kLimbMask);
    for (int i = 0; i < kLimbs; ++i) out.l[i] = a.l[i] + p2.l[i] - b.l[i];
#else
    gf448_sub(out, a, b);
#endif
}

// The scalar is conditioned in the bit reads only: bits 0-1 clear, bit 447
// set. A u at or above p is used as its residue. The mask is 0 when the
// result is zero.
uint32_t x448_ladder(uint8_t out[56], const uint8_t u[56], const uint8_t scalar[56]) {
    LadderState s;
    gf448_from_bytes(s.x1, u);
    s.x2 = kOne;
    s.z2 = kZero;
    s.x3 = s.x1;
    s.z3 = kOne;
    uint32_t swap = 0;
    for (int t = 447; t >= 0; --t) {
        uint32_t byte = scalar[t / 8];
        if (t / 8 == 0) byte &= 0xfc;
        if (t == 447) byte = 0xff;
        const uint32_t k = 0u - ((byte >> (t % 8)) & 1);
        swap ^= k;
        gf448_cond_swap(s.x2, s.x3, swap);
        gf448_cond_swap(s.z2, s.z3, swap);
        swap = k;

        // RFC 7748 section 5; every value enters a product or square, whose
        // outputs are weakly reduced.
        gf448_add_nr(s.t1, s.x2, s.z2);  // A
        ladder_sub(s.t2, s.x2, s.z2);    // B
        ladder_sub(s.t3, s.x3, s.z3);    // D
        gf448_add_nr(s.t4, s.x3, s.z3);  // C
        gf448_mul(s.x3, s.t3, s.t1);     // DA
        gf448_mul(s.z3, s.t4, s.t2);     // CB
        gf448_add_nr(s.t3, s.x3, s.z3);
        ladder_sub(s.t4, s.x3, s.z3);
        gf448_square(s.x3, s.t3);        // x3 = (DA + CB)^2
        gf448_square(s.t3, s.t4);
        gf448_mul(s.z3, s.x1, s.t3);     // z3 = x1 (DA - CB)^2
        gf448_square(s.t3, s.t1);        // AA
        gf448_square(s.t4, s.t2);        // BB
        gf448_mul(s.x2, s.t3, s.t4);     // x2 = AA BB
        ladder_sub(s.t1, s.t3, s.t4);    // E = AA - BB
        gf448_mul_small(s.t2, s.t1, kA24);
        gf448_add_nr(s.t2, s.t2, s.t3);  // AA + a24 E
        gf448_mul(s.z2, s.t1, s.t2);     // z2 = E (AA + a24 E)
    }
    gf448_cond_swap(s.x2, s.x3, swap);
    gf448_cond_swap(s.z2, s.z3, swap);

    gf448_invert(s.z2, s.z2);
    gf448_mul(s.t1, s.x2, s.z2);
    gf448_to_bytes(out, s.t1);
    const uint32_t ok = ~gf448_equal(s.t1, kZero);
    VARNEL_wipe(&s, sizeof s);
    return ok;
}

}  // namespace

extern "C" {

int varl_x448_compute(uint8_t out[56], const uint8_t priv[56], const uint8_t peer[56]) {
    return x448_ladder(out, peer, priv) == 0xffffffffu ? 1 : 0;
}

void varl_x448_derive_public(uint8_t out[56], const uint8_t priv[56]) {
    uint8_t k[56];
    std::memcpy(k, priv, sizeof k);
    k[0] &= 0xfc;
    k[55] = static_cast<uint8_t>((k[55] & 0x7f) | 0x80);
    scalar448 s;
    scalar448_from_bytes_wide(s, k, sizeof k);
    scalar448_halve(s, s);
    ed448_point p;
    ed448_base_multiply(p, s);
    ed448_point_encode_x448(out, p);
    ed448_point_wipe(p);
    scalar448_wipe(s);
    VARNEL_wipe(k, sizeof k);
}

}  // extern "C"
