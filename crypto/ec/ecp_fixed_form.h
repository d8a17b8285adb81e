// The multiplications and order operations of one form, for each curve, in the namespace
// TAMZEL_EC_FORM. Included last by each form's file.
#ifndef TAMZEL_CRYPTO_EC_ECP_FIXED_FORM_H
#define TAMZEL_CRYPTO_EC_ECP_FIXED_FORM_H

#include "crypto/ec/ecp_fixed_local.h"
#include "internal/ecp_fixed_point.h"

namespace tamzel::ec::fixed::TAMZEL_EC_FORM {
namespace {

// Implements the curve operations once as templates over the curve, and is compiled into a
// separate namespace for each form that includes it. The exported functions at the end turn the
// run-time curve into a template argument, and the templates then work through Group<C> for points
// and Field<C, true> for arithmetic modulo the group order. Values derived from secret scalars are
// held in Wiped, while public inputs may steer branches. Verification reduces a signature to two
// scalars and ends in the same x comparison that twofold_x uses.
template <Curve C>
TAMZEL_EC_FN bool base(const uint8_t* k, Affine* out) {  // CT: only whether the result is infinity
    using G = Group<C>;
    Wiped<typename G::Proj> r;
    G::mul_base(r, k);
    G::to_affine(out, r);
    return true;
}

template <Curve C>
TAMZEL_EC_FN bool point(const uint8_t* k, const Affine& p, Affine* out) {  // CT: only whether the result is infinity
    using G = Group<C>;
    typename G::Proj q;
    // Infinity has no coordinates to test against the equation, so it skips the curve check. Any
    // other point must pass it before the secret k touches it.
    if (!G::from_affine(q, p) || (!p.infinity && !G::on_curve(q))) return false;  // public: the input point
    Wiped<typename G::Proj> r;
    // mul_point is given only x and y, which cannot express infinity, so that input gets its own
    // branch: k times infinity is infinity for every k.
    if (p.infinity)  // public: the input point
        G::set_infinity(r);
    else
        G::mul_point(r, k, {q.x, q.y});
    G::to_affine(out, r);
    return true;
}

template <Curve C>
TAMZEL_EC_FN bool twofold(const uint8_t* a, const uint8_t* b, const Affine& p, Affine* out) {
    using G = Group<C>;
    // Neither point is held in Wiped and the function carries no CT mark, unlike point above, so a
    // and b are to be public scalars.
    typename G::Proj q, r;
    if (!G::from_affine(q, p) || (!p.infinity && !G::on_curve(q))) return false;  // public: the input point
    G::mul_double(r, a, b, q);
    G::to_affine(out, r);
    return true;
}

template <Curve C>
TAMZEL_EC_FN int twofold_x(const uint8_t* a, const uint8_t* b, const Affine& p, const uint8_t* const* cand, int count) {
    using G = Group<C>;
    typename G::Proj q;
    if (!G::from_affine(q, p)) return -1;  // public: the input point
    // The answer comes back as the comparison's own result, with no affine point written out.
    return G::mul_double_x_is(a, b, q, cand, count);
}

template <Curve C>
TAMZEL_EC_FN int verify(const uint8_t* r, const uint8_t* s, const uint8_t* m, const Affine& q) {
    using G = Group<C>;
    using S = Field<C, true>;
    constexpr size_t kLen = S::kBytes;
    typename G::Proj pq;
    if (q.infinity || !G::from_affine(pq, q) || !G::on_curve(pq)) return -2;  // public: the key
    typename S::Fe w, t;
    (void)S::from_bytes(w, s);
    // One inversion serves both products below: u1 = m / s and u2 = r / s, modulo the order.
    S::inv_public(w, w);  // public: s is the signature's
    uint8_t u1[kLen], u2[kLen];
    (void)S::from_bytes(t, m);
    S::mul(t, t, w);
    S::to_bytes(u1, t);
    (void)S::from_bytes(t, r);
    S::mul(t, t, w);
    S::to_bytes(u2, t);
    // x mod n = r for x below p < 2n: x = r, or x = r + n when that is
    // below p (mul_double_x_is skips a candidate that is not).
    uint8_t rn[kLen];
    unsigned carry = 0;
    // Adds n to r byte by byte from the low end. S::kP is the order here, stored as limbs, so byte
    // i is cut from bit 8 i: with 64-bit limbs, byte 9 is bit 72, which is limb 1 shifted by 8.
    // Bytes 0xF0 and 0x20 sum to 0x110, so 0x10 is stored and 1 carried.
    for (size_t i = 0; i < kLen; ++i) {
        const size_t bit = 8 * i;
        const unsigned ni = static_cast<uint8_t>(S::kP.v[bit / kLimbBits] >> (bit % kLimbBits));
        const unsigned sum = r[kLen - 1 - i] + ni + carry;
        rn[kLen - 1 - i] = static_cast<uint8_t>(sum);
        carry = sum >> 8;
    }
    const uint8_t* cand[2] = {r, rn};
    // A final carry means r + n does not fit in kLen bytes and so exceeds p; the truncated rn must
    // then be left out, as it would stand for a different x.
    return G::mul_double_x_is(u1, u2, pq, cand, carry == 0 ? 2 : 1);
}

template <Curve C>
TAMZEL_EC_FN bool inverse_mod_n(const uint8_t* k, uint8_t* out) {  // CT: nothing leaks
    using S = Field<C, true>;
    Wiped<typename S::Fe> x;
    (void)S::from_bytes(x, k);  // k below n (the caller's rule)
    // Uses inv rather than the inv_public of verify, because k is secret here.
    S::inv(x, x);
    S::to_bytes(out, x);
    return true;
}

template <Curve C>
TAMZEL_EC_FN bool signature_s(const uint8_t* kinv, const uint8_t* r, const uint8_t* d, const uint8_t* m,
                              uint8_t* out) {  // CT: nothing leaks
    using S = Field<C, true>;
    Wiped<typename S::Fe> a, b, t;
    (void)S::from_bytes(a, r);
    (void)S::from_bytes(b, d);
    // Computes s = kinv (r d + m) modulo n. With n = 13, r = 5, d = 3, m = 4 and kinv = 7: 15
    // becomes 2, adding 4 gives 6, and 42 becomes 3.
    S::mul(t, a, b);
    (void)S::from_bytes(a, m);
    // a and b can be loaded again because the product r d is already in t; the private d is
    // overwritten in b when kinv is loaded.
    S::add(t, t, a);
    (void)S::from_bytes(b, kinv);
    S::mul(t, t, b);
    S::to_bytes(out, t);
    return true;
}

// in holds 2 kBytes: hi and lo of hi 2^(8 kBytes) + lo, both below R.
template <Curve C>
TAMZEL_EC_FN bool reduce_wide(const uint8_t* in, uint8_t* out) {  // CT: nothing leaks
    using S = Field<C, true>;
    Wiped<typename S::Fe> hi, lo;
    (void)S::from_bytes(hi, in);  // hi R
    (void)S::from_bytes(lo, in + S::kBytes);
    // Folds the high half down by multiplying it with 2^(8 kBytes) modulo n. In a one-byte model
    // with n = 13, the input 0x02 0x05 is 517; 256 is 9 modulo 13, so 2 * 9 + 5 = 23, which is 10,
    // the same as 517 modulo 13.
    S::mul(hi, hi, S::kB);  // hi 2^(8 kBytes) R
    S::add(hi, hi, lo);
    S::to_bytes(out, hi);
    return true;
}

}  // namespace

TAMZEL_EC_FN bool order_reduce_wide(Curve c, const uint8_t* in, uint8_t* out) {
    switch (c) {
        case Curve::P256: return reduce_wide<Curve::P256>(in, out);
        case Curve::P384: return reduce_wide<Curve::P384>(in, out);
        case Curve::P521: return reduce_wide<Curve::P521>(in, out);
        case Curve::SM2: return reduce_wide<Curve::SM2>(in, out);
    }
    // Reached only when c holds none of the listed values; out is then left unwritten.
    return false;
}

TAMZEL_EC_FN int ecdsa_verify(Curve c, const uint8_t* r, const uint8_t* s, const uint8_t* m, const Affine& q) {
    switch (c) {
        case Curve::P256: return verify<Curve::P256>(r, s, m, q);
        case Curve::P384: return verify<Curve::P384>(r, s, m, q);
        case Curve::P521: return verify<Curve::P521>(r, s, m, q);
        case Curve::SM2: return verify<Curve::SM2>(r, s, m, q);
    }
    // An unlisted curve gives the same -2 as a key that verify rejects.
    return -2;
}

TAMZEL_EC_FN bool order_inverse(Curve c, const uint8_t* k, uint8_t* out) {
    switch (c) {
        case Curve::P256: return inverse_mod_n<Curve::P256>(k, out);
        case Curve::P384: return inverse_mod_n<Curve::P384>(k, out);
        case Curve::P521: return inverse_mod_n<Curve::P521>(k, out);
        case Curve::SM2: return inverse_mod_n<Curve::SM2>(k, out);
    }
    return false;
}

TAMZEL_EC_FN bool ecdsa_s(Curve c, const uint8_t* kinv, const uint8_t* r, const uint8_t* d, const uint8_t* m,
                          uint8_t* out) {
    switch (c) {
        case Curve::P256: return signature_s<Curve::P256>(kinv, r, d, m, out);
        case Curve::P384: return signature_s<Curve::P384>(kinv, r, d, m, out);
        case Curve::P521: return signature_s<Curve::P521>(kinv, r, d, m, out);
        case Curve::SM2: return signature_s<Curve::SM2>(kinv, r, d, m, out);
    }
    return false;
}

TAMZEL_EC_FN bool mul_base(Curve c, const uint8_t* k, Affine* out) {
    switch (c) {
        case Curve::P256: return base<Curve::P256>(k, out);
        case Curve::P384: return base<Curve::P384>(k, out);
        case Curve::P521: return base<Curve::P521>(k, out);
        case Curve::SM2: return base<Curve::SM2>(k, out);
    }
    return false;
}

TAMZEL_EC_FN bool mul_point(Curve c, const uint8_t* k, const Affine& p, Affine* out) {
    switch (c) {
        case Curve::P256: return point<Curve::P256>(k, p, out);
        case Curve::P384: return point<Curve::P384>(k, p, out);
        case Curve::P521: return point<Curve::P521>(k, p, out);
        case Curve::SM2: return point<Curve::SM2>(k, p, out);
    }
    return false;
}

TAMZEL_EC_FN int mul_double_x_is(Curve c, const uint8_t* a, const uint8_t* b, const Affine& p, const uint8_t* const* cand,
                                 int count) {
    switch (c) {
        case Curve::P256: return twofold_x<Curve::P256>(a, b, p, cand, count);
        case Curve::P384: return twofold_x<Curve::P384>(a, b, p, cand, count);
        case Curve::P521: return twofold_x<Curve::P521>(a, b, p, cand, count);
        case Curve::SM2: return twofold_x<Curve::SM2>(a, b, p, cand, count);
    }
    // Matches the -1 that twofold_x gives for a point it cannot load.
    return -1;
}

TAMZEL_EC_FN bool mul_double(Curve c, const uint8_t* a, const uint8_t* b, const Affine& p, Affine* out) {
    switch (c) {
        case Curve::P256: return twofold<Curve::P256>(a, b, p, out);
        case Curve::P384: return twofold<Curve::P384>(a, b, p, out);
        case Curve::P521: return twofold<Curve::P521>(a, b, p, out);
        case Curve::SM2: return twofold<Curve::SM2>(a, b, p, out);
    }
    return false;
}

}  // namespace tamzel::ec::fixed::TAMZEL_EC_FORM

#endif
