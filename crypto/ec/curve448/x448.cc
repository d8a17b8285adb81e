// X448 (RFC 7748 section 5): the Montgomery ladder on curve448, and the
// public value through the Edwards base multiplication.
#include <cstring>

#include "crypto/ec/curve448/curve448_local.h"
#include "internal/curve448.h"
#include "varnel/crypto.h"

using namespace tamzel::c448;

namespace {

constexpr uint32_t kA24 = 39081;  // (A - 2) / 4, RFC 7748

struct LadderState {
    gf448 x1, x2, z2, x3, z3, t1, t2;
};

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

        gf448_add_nr(s.t1, s.x2, s.z2);  // A
        gf448_sub(s.t2, s.x2, s.z2);     // B
        gf448_sub(s.z2, s.x3, s.z3);     // D
        gf448_mul(s.x2, s.t1, s.z2);     // DA
        gf448_add_nr(s.z2, s.z3, s.x3);  // C
        gf448_mul(s.z3, s.t2, s.z2);     // CB
        gf448_sub(s.z2, s.x2, s.z3);     // DA - CB
        gf448_square(s.x3, s.z2);
        gf448_mul(s.z2, s.x1, s.x3);     // z3, kept in z2 for now
        gf448_add_nr(s.x3, s.x2, s.z3);  // DA + CB
        gf448_square(s.z3, s.x3);        // x3, kept in z3 for now
        gf448_square(s.x3, s.t1);        // AA
        gf448_square(s.t1, s.t2);        // BB
        gf448_mul(s.x2, s.x3, s.t1);     // x2 = AA BB
        gf448_sub(s.t2, s.x3, s.t1);     // E = AA - BB
        gf448_mul_small(s.t1, s.t2, kA24);
        gf448_add_nr(s.t1, s.t1, s.x3);  // AA + a24 E
        gf448_mul(s.x3, s.t2, s.t1);     // z2
        // Rotate (z2, z3, x3) into place: x3 <- z3, z3 <- z2, z2 <- x3.
        s.t1 = s.z3;
        s.z3 = s.z2;
        s.z2 = s.x3;
        s.x3 = s.t1;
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
