// Curve25519 internals: the field (curve25519_field.h), the Edwards25519
// point forms and group operations, and the scalars modulo the group order
// L = 2^252 + 27742317777372353535851937790883648493 (RFC 8032). Nothing
// here allocates, raises errors or keeps state.
#ifndef TAMZEL_INTERNAL_CURVE25519_IMPL_H
#define TAMZEL_INTERNAL_CURVE25519_IMPL_H

#include <cstdint>

#include "internal/curve25519_field.h"
#include "internal/x86cap.h"

namespace tamzel::c25519 {

// z^(p-2); 0 maps to 0. CT: nothing of z leaks.
void gf25519_invert(gf25519_elem& out, const gf25519_elem& z);
#if TAMZEL_C25519_LIMB51
// The same on a canonical value in four little-endian 64-bit words.
// CT: nothing of x leaks.
void gf25519_invert_canonical(uint64_t out[4], const uint64_t x[4]);
#endif
#if TAMZEL_X86
// The canonical u of X25519(k, peer) for a clamped k, on a processor with
// AVX-512 IFMA (x25519_ifma.cc). CT: nothing of k leaks.
void x25519_ladder_ifma(uint8_t out[32], const uint8_t k[32], const uint8_t peer[32]);
// The three elements of entry `index` (0..8) of a row of the base table in
// the x86-64 field form (eight stored entries of 12 words, each element's
// four in turn; entry 0 is the neutral addend), the two sums exchanged when
// bit 0 of swap is set, on a processor with AVX2 (ed25519_pick_x86.cc).
// CT: nothing of index or swap leaks.
void ed25519_row_select_avx2(uint64_t yplusx[4], uint64_t yminusx[4], uint64_t xy2d[4], const uint64_t* row,
                             uint32_t index, uint32_t swap);
#endif
// z^((p-5)/8) = z^(2^252 - 3). CT: nothing of z leaks.
void gf25519_pow_p58(gf25519_elem& out, const gf25519_elem& z);
// Bit 0 of the canonical encoding. CT: nothing of f leaks.
uint32_t gf25519_is_negative(const gf25519_elem& f);
// 1 unless f is 0 mod p. CT: nothing of f leaks.
uint32_t gf25519_is_nonzero(const gf25519_elem& f);

// Point forms of -x^2 + y^2 = 1 + d x^2 y^2, over a field form E (the
// host's gf25519_elem; the x86-64 form inside ed25519_group.cc).
template <class E>
struct ed25519_proj_t {  // x = X/Z, y = Y/Z
    E X, Y, Z;
};
template <class E>
struct ed25519_ext_t {  // as proj, and x y = T/Z
    E X, Y, Z, T;
};
template <class E>
struct ed25519_completed_t {  // x = X/Z, y = Y/T
    E X, Y, Z, T;
};
template <class E>
struct ed25519_addend_t {  // affine: (y+x, y-x, 2d x y)
    E yplusx, yminusx, xy2d;
};
template <class E>
struct ed25519_addend_z_t {  // (Y+X, Y-X, Z, 2d T)
    E YplusX, YminusX, Z, T2d;
};
using ed25519_point_proj = ed25519_proj_t<gf25519_elem>;
using ed25519_point_ext = ed25519_ext_t<gf25519_elem>;
using ed25519_point_completed = ed25519_completed_t<gf25519_elem>;
using ed25519_point_addend = ed25519_addend_t<gf25519_elem>;
using ed25519_point_addend_z = ed25519_addend_z_t<gf25519_elem>;

void ed25519_point_double(ed25519_point_completed& r, const ed25519_point_proj& p);
void ed25519_point_add_z(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend_z& q);
void ed25519_point_sub_z(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend_z& q);
void ed25519_point_add_affine(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend& q);
void ed25519_point_sub_affine(ed25519_point_completed& r, const ed25519_point_ext& p, const ed25519_point_addend& q);
void ed25519_completed_to_proj(ed25519_point_proj& r, const ed25519_point_completed& p);
void ed25519_completed_to_ext(ed25519_point_ext& r, const ed25519_point_completed& p);
void ed25519_ext_to_proj(ed25519_point_proj& r, const ed25519_point_ext& p);
void ed25519_ext_to_addend_z(ed25519_point_addend_z& r, const ed25519_point_ext& p);
void ed25519_point_set_neutral(ed25519_point_ext& p);

// y with the sign of x in bit 255. CT: nothing of the point leaks.
void ed25519_point_encode(uint8_t out[32], const ed25519_point_proj& p);
void ed25519_point_encode(uint8_t out[32], const ed25519_point_ext& p);
// RFC 8032 5.1.3, except that y >= p is taken as its residue and x = 0 is
// accepted with either sign bit. Points of small order are accepted.
// Returns false when y has no point.
bool ed25519_point_decode(ed25519_point_ext& p, const uint8_t s[32]);

// Entry (row, |digit|) of the base table, negated for a negative digit;
// (1, 1, 0) for digit 0. digit in [-8, 8]. CT: nothing of digit leaks.
void ed25519_base_table_pick(ed25519_point_addend& out, int row, int8_t digit);
// a B, a little-endian with byte 31 at most 127. CT: nothing of a leaks.
void ed25519_base_multiply(ed25519_point_ext& out, const uint8_t a[32]);
#if TAMZEL_X86
// The same on a processor with AVX-512 IFMA (ed25519_base_ifma.cc), which
// ed25519_base_multiply picks there. CT: nothing of a leaks.
void ed25519_base_multiply_ifma(ed25519_point_ext& out, const uint8_t a[32]);
#endif
// a A + b B. Variable time: public inputs only.
void ed25519_dual_multiply(ed25519_point_proj& out, const uint8_t a[32], const ed25519_point_ext& A,
                           const uint8_t b[32]);

// Signed radix-16 digits of a (byte 31 at most 127): e[0..62] in [-8, 7],
// e[63] in [0, 8]. CT: nothing of a leaks.
void scalar25519_radix16_recode(int8_t e[64], const uint8_t a[32]);
// Sliding-window digits: 0 or odd in [-15, 15]. Variable time.
void scalar25519_window_recode(int8_t r[256], const uint8_t a[32]);

// s[0..31] = s mod L for a 64-byte little-endian s. CT: nothing of s leaks.
void scalar25519_reduce_wide(uint8_t s[64]);
// out = (a b + c) mod L. CT: nothing of a, b, c leaks.
void scalar25519_mul_add(uint8_t out[32], const uint8_t a[32], const uint8_t b[32], const uint8_t c[32]);

}  // namespace tamzel::c25519

#endif
