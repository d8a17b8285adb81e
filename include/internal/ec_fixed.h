// Fixed-width arithmetic for the NIST curves P-256, P-384 and P-521 and the
// SM2 curve (GB/T 32918.5): field
// elements in a fixed number of limbs, complete addition formulas and
// table scans that read every entry, so a secret scalar changes neither
// branches nor addresses. The group layer hands its multiplications for
// these curves here and falls back to its generic code when a call
// answers false.
#ifndef TAMZEL_INTERNAL_EC_FIXED_H
#define TAMZEL_INTERNAL_EC_FIXED_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace tamzel::ec::fixed {

enum class Curve { P256, P384, P521, SM2 };

// Largest field element in bytes: P-521's 66 here; the affine bytes of
// the generic ladders use the same record, up to a 576-bit binary field.
inline constexpr std::size_t kMaxFieldBytes = 72;

// Bytes of a field element and of a scalar: 32, 48, 66, 32.
constexpr std::size_t field_bytes(Curve c) {
  return c == Curve::P384 ? 48 : c == Curve::P521 ? 66 : 32;
}

// An affine point, coordinates big-endian in field_bytes(curve) bytes.
struct Affine {
  uint8_t x[kMaxFieldBytes];
  uint8_t y[kMaxFieldBytes];
  bool infinity;
};

// Whether this build and processor have the fixed form for the curve.
bool available(Curve c);

// Scalars are big-endian, field_bytes(c) long; below the order as a rule,
// though any value of that length gives its product (0 and n give
// infinity). A call answers false for a scalar of another length, a null
// out, or a point coordinate not below p.

// out = k*G.
// CT: nothing of k leaks; only whether the result is infinity does.
bool mul_base(Curve c, std::span<const uint8_t> k, Affine* out);

// out = k*P; false also for P off the curve.
// CT: nothing of k leaks; P is public.
bool mul_point(Curve c, std::span<const uint8_t> k, const Affine& p, Affine* out);

// out = a*G + b*P, every input public (signature verification); false
// also for P off the curve.
bool mul_double(Curve c, std::span<const uint8_t> a, std::span<const uint8_t> b,
                const Affine& p, Affine* out);

// Whether a*G + b*P (every input public) has x equal to x1 or x2 (x2 may be
// empty), each big-endian of field_bytes(c) bytes: 1 yes, 0 no, -1 the sum
// is infinity or an input is unfit. Needs no inversion (signature checks).
int mul_double_x_is(Curve c, std::span<const uint8_t> a, std::span<const uint8_t> b, const Affine& p,
                    std::span<const uint8_t> x1, std::span<const uint8_t> x2);

// The ECDSA check with every input public, r and s in [1, n) and m below
// n (the truncated digest), all field_bytes(c) long: whether
// x(u1 G + u2 Q) mod n = r for w = s^-1, u1 = m w, u2 = r w, at fixed
// width. 1 yes, 0 no, -1 the sum is infinity, -2 Q is infinity, off the
// curve or has a coordinate not below p, or a length is wrong.
int ecdsa_verify(Curve c, std::span<const uint8_t> r, std::span<const uint8_t> s, std::span<const uint8_t> m,
                 const Affine& q);
// Scalars modulo the order n, every value big-endian, field_bytes(c) long
// and below n unless said otherwise.

// out = k^-1 mod n (0 for 0).
// CT: nothing of k leaks.
bool order_inverse(Curve c, std::span<const uint8_t> k, uint8_t* out);

// out = x mod n for x of 2 field_bytes(c) bytes (a hash output wider than n).
// CT: nothing of x leaks.
bool order_reduce_wide(Curve c, std::span<const uint8_t> x, uint8_t* out);

// out = kinv (m + r d) mod n: the s of an ECDSA signature.
// CT: nothing of kinv, d or m leaks.
bool ecdsa_s(Curve c, std::span<const uint8_t> kinv, std::span<const uint8_t> r, std::span<const uint8_t> d,
             std::span<const uint8_t> m, uint8_t* out);

}  // namespace tamzel::ec::fixed

#endif
