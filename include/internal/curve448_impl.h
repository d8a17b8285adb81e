// Curve448 internals: the field GF(p), p = 2^448 - 2^224 - 1 (RFC 7748),
// the scalars modulo the Ed448 group order q (RFC 8032), and the group of
// the internal curve -x^2 + y^2 = 1 + d x^2 y^2, d = -39082, which is
// 4-isogenous to edwards448. Nothing here allocates, raises errors or keeps
// state; results come first and may share storage with any input. Nothing
// branches or indexes on secret values unless it says "variable time".
//
// Field elements are eight 56-bit limbs in 64-bit words where the compiler
// has 128-bit products, else sixteen 28-bit limbs in 32-bit words (the
// PowerPC lane); either way the middle limb weighs phi = 2^224 and
// phi^2 = phi + 1 mod p. The top bits of a word are headroom: a sum of two
// weakly reduced values goes into a multiplication without a carry pass.
#ifndef TAMZEL_INTERNAL_CURVE448_IMPL_H
#define TAMZEL_INTERNAL_CURVE448_IMPL_H

#include <cstddef>
#include <cstdint>

namespace tamzel::c448 {

#if defined(__SIZEOF_INT128__)
#define TAMZEL_C448_LIMB56 1
using gf448_limb = uint64_t;
using gf448_wide = unsigned __int128;
inline constexpr int kLimbs = 8;
inline constexpr int kLimbBits = 56;
#else
#define TAMZEL_C448_LIMB56 0
using gf448_limb = uint32_t;
using gf448_wide = uint64_t;
inline constexpr int kLimbs = 16;
inline constexpr int kLimbBits = 28;
#endif
inline constexpr gf448_limb kLimbMask = (gf448_limb{1} << kLimbBits) - 1;

struct gf448 {
    gf448_limb l[kLimbs];
};

inline constexpr gf448 kZero = {{0}};
inline constexpr gf448 kOne = {{1}};

// out = a + b without a carry pass.
inline void gf448_add_nr(gf448& out, const gf448& a, const gf448& b) {
    for (int i = 0; i < kLimbs; ++i) out.l[i] = a.l[i] + b.l[i];
}
// One carry pass; the carry out of the top limb re-enters at limbs 0 and
// kLimbs/2 (2^448 = phi + 1).
inline void gf448_reduce_weak(gf448& a) {
    const gf448_limb t = a.l[kLimbs - 1] >> kLimbBits;
    a.l[kLimbs / 2] += t;
    for (int i = kLimbs - 1; i > 0; --i) a.l[i] = (a.l[i] & kLimbMask) + (a.l[i - 1] >> kLimbBits);
    a.l[0] = (a.l[0] & kLimbMask) + t;
}
void gf448_reduce_full(gf448& a);
// out = a + b, weakly reduced.
inline void gf448_add(gf448& out, const gf448& a, const gf448& b) {
    gf448_add_nr(out, a, b);
    gf448_reduce_weak(out);
}
// out = a - b + k p, weakly reduced; b's limbs must not exceed k times the
// limb mask.
inline void gf448_sub_bias(gf448& out, const gf448& a, const gf448& b, uint32_t k) {
    for (int i = 0; i < kLimbs; ++i)
        out.l[i] = a.l[i] - b.l[i] + k * (i == kLimbs / 2 ? kLimbMask - 1 : kLimbMask);
    gf448_reduce_weak(out);
}
inline void gf448_sub(gf448& out, const gf448& a, const gf448& b) { gf448_sub_bias(out, a, b, 2); }
void gf448_mul(gf448& out, const gf448& a, const gf448& b);
void gf448_square(gf448& out, const gf448& a);
// out = w a, w below 2^28.
void gf448_mul_small(gf448& out, const gf448& a, uint32_t w);
// a = x^((p-3)/4); the mask is all ones when x a^2 = 1 (x a non-zero square).
uint32_t gf448_inv_sqrt(gf448& a, const gf448& x);
// x^(p-2); 0 maps to 0.
void gf448_invert(gf448& out, const gf448& x);
// The mask is all ones when the little-endian value is below p; the limbs
// are those read in either case.
uint32_t gf448_from_bytes(gf448& out, const uint8_t in[56]);
void gf448_to_bytes(uint8_t out[56], const gf448& a);
uint32_t gf448_equal(const gf448& a, const gf448& b);
// Bit 0 of the canonical value, as a mask.
uint32_t gf448_low_bit(const gf448& a);
// The canonical value is above (p-1)/2, as a mask.
uint32_t gf448_high_bit(const gf448& a);
void gf448_cond_swap(gf448& a, gf448& b, uint32_t mask);
// a = mask ? -a : a.
void gf448_cond_neg(gf448& a, uint32_t mask);
// out = mask ? a : b.
void gf448_select(gf448& out, const gf448& a, const gf448& b, uint32_t mask);

// Integers modulo q as 14 little-endian 32-bit words, always in [0, q).
struct scalar448 {
    uint32_t w[14];
};

inline constexpr scalar448 kScalarZero = {{0}};
inline constexpr scalar448 kScalarOne = {{1}};
inline constexpr scalar448 kScalarOrder = {{0xab5844f3, 0x2378c292, 0x8dc58f55, 0x216cc272, 0xaed63690, 0xc44edb49,
                                            0x7cca23e9, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff,
                                            0xffffffff, 0x3fffffff}};
// q as 57 little-endian bytes (the top one 0), for the signature range check.
extern const uint8_t kScalarOrderBytes[57];

void scalar448_add(scalar448& out, const scalar448& a, const scalar448& b);
void scalar448_sub(scalar448& out, const scalar448& a, const scalar448& b);
void scalar448_mul(scalar448& out, const scalar448& a, const scalar448& b);
void scalar448_halve(scalar448& out, const scalar448& a);
// a b 2^-448 mod q.
void scalar448_montgomery_mul(scalar448& out, const scalar448& a, const scalar448& b);
// The little-endian value of in[0..n) mod q.
void scalar448_from_bytes_wide(scalar448& out, const uint8_t* in, size_t n);
// The mask is all ones when the 56-byte value was below q.
uint32_t scalar448_from_bytes(scalar448& out, const uint8_t in[56]);
void scalar448_to_bytes(uint8_t out[56], const scalar448& a);
void scalar448_wipe(scalar448& a);

// Extended coordinates: x = X/Z, y = Y/Z, x y = T/Z.
struct ed448_point {
    gf448 X, Y, Z, T;
};
// Affine addend: a = (y-x)/2, b = (y+x)/2, c = d x y.
struct ed448_point_addend {
    gf448 a, b, c;
};
// Projective addend: (a/z, b/z, c/z) is the affine addend.
struct ed448_point_addend_z {
    gf448 a, b, c, z;
};

void ed448_point_set_neutral(ed448_point& p);
// no_t skips T, for a point that is doubled next.
void ed448_point_double(ed448_point& p, bool no_t);
void ed448_point_add_addend(ed448_point& p, const ed448_point_addend& q, bool no_t);
void ed448_point_sub_addend(ed448_point& p, const ed448_point_addend& q, bool no_t);
void ed448_point_add_addend_z(ed448_point& p, const ed448_point_addend_z& q, bool no_t);
void ed448_point_sub_addend_z(ed448_point& p, const ed448_point_addend_z& q, bool no_t);
void ed448_point_from_addend(ed448_point& p, const ed448_point_addend& q);
void ed448_point_to_addend_z(ed448_point_addend_z& q, const ed448_point& p);
void ed448_point_from_addend_z(ed448_point& p, const ed448_point_addend_z& q);
uint32_t ed448_point_equal(const ed448_point& p, const ed448_point& q);
// On the internal curve with Z != 0, as a mask.
uint32_t ed448_point_is_valid(const ed448_point& p);
// Decodes an edwards448 encoding (RFC 8032 5.2.3) through the isogeny; the
// mask is 0 for y >= p, bits 0-6 of byte 56 set, or no point (y = +-1
// included). The point is 4 times the decoded one's image.
uint32_t ed448_point_decode(ed448_point& p, const uint8_t in[57]);
// The edwards448 encoding of the isogeny image of p (k B' gives 4k B).
void ed448_point_encode(uint8_t out[57], const ed448_point& p);
// u = (Y/X)^2: for k B', the u-coordinate of 2k times the X448 base point.
void ed448_point_encode_x448(uint8_t out[56], const ed448_point& p);
void ed448_point_wipe(ed448_point& p);

// s B'. CT: nothing of s leaks.
void ed448_base_multiply(ed448_point& out, const scalar448& s);
// s1 B' + s2 P. Variable time: public inputs only.
void ed448_dual_multiply(ed448_point& out, const scalar448& s1, const scalar448& s2, const ed448_point& P);

struct wnaf_record {
    int32_t pos, digit;
};
// Odd signed digits below 2^(w+1) in magnitude, highest position first, and
// the end record (-1, 0) after them; returns their count. The list must
// hold 446/(w+1) + 3 records. Variable time.
int scalar448_wnaf_recode(wnaf_record* out, const scalar448& s, int w);

}  // namespace tamzel::c448

#endif
