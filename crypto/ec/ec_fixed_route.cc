// Products on P-256, P-384, P-521 and SM2 groups of the Montgomery and NIST
// methods go to the fixed-width forms first: the group must carry the whole
// standard curve (p, a, b, G, n and cofactor 1), scalars are reduced into
// [0, n) here, and a form that answers false leaves the product to the
// generic code.
#include <cstring>

#include "internal/constant_time.h"
#include "internal/ec_fixed.h"
#include "internal/ec_impl.h"
#include "internal/ec_nist_curves.h"
#include "internal/ecp_fixed_sm2.h"
#include "internal/wiped.h"

using namespace tamzel::ec;
namespace fixed = tamzel::ec::fixed;

namespace {

// Recognizes a standard curve and then routes its products and signature checks to fixed-width
// code. fixed_form_of compares a group with kCurves and gives a number, which the other functions
// expect in group->fixed_form. fixed_mul runs fixed_mul_affine and turns the bytes back into a
// point, while fixed_verify calls the verifying form directly. The products and the check share
// one convention: 1 for done, 0 for leaving the work to the generic code, -1 for an error. A lone
// scalar is reduced in constant time, a pair of scalars by the ordinary division.
struct StandardCurve {
    fixed::Curve curve;
    const BIGNUM* (*prime)();  // null: prime_hex
    const tamzel::ec::NistCurveHex* hex;
    const char* prime_hex;
};

// The position matters: a group's fixed_form is its row's index plus one, so P-256 is 1 and SM2 is
// 4.
constexpr StandardCurve kCurves[] = {
    {fixed::Curve::P256, BN_nist_prime_256, &tamzel::ec::kP256Hex, nullptr},
    {fixed::Curve::P384, BN_nist_prime_384, &tamzel::ec::kP384Hex, nullptr},
    {fixed::Curve::P521, BN_nist_prime_521, &tamzel::ec::kP521Hex, nullptr},
    {fixed::Curve::SM2, nullptr, &tamzel::ec::kSM2Hex, tamzel::ec::kSM2PrimeHex},
};

// tmp must be a live number, since BN_hex2bn would allocate a new one for null and the local
// pointer would lose it. Its value is overwritten, so it can't also be a.
bool equals_hex(const BIGNUM* a, const char* hex, BIGNUM* tmp) {
    return BN_hex2bn(&tmp, hex) != 0 && BN_compare(a, tmp) == 0;
}

bool matches(const EC_GROUP* group, const StandardCurve& sc, BN_CTX* ctx) {
    const BIGNUM* p = group->field_modulus;
    if (sc.prime != nullptr && BN_compare(p, sc.prime()) != 0) return false;
    if (!BN_equals_one(group->group_cofactor)) return false;
    Frame frame(ctx);
    BIGNUM* a = BN_CTX_get(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    // Testing only the last number relies on BN_CTX_get continuing to fail once it has failed. A
    // curve without a prime function has its modulus compared here, because that needs t.
    if (t == nullptr || (sc.prime == nullptr && !equals_hex(p, sc.prime_hex, t))) return false;
    // These curves have a = -3 mod p, which is stored as p - 3, so a + 3 must equal p.
    if (!EC_GROUP_get_curve(group, nullptr, a, b, ctx) || !BN_increment_by_word(a, 3) ||
        BN_compare(a, p) != 0)
        return false;
    if (!equals_hex(b, sc.hex->b, t) || !equals_hex(group->group_order, sc.hex->n, t)) return false;
    if (EC_POINT_is_at_infinity(group, group->base_point) ||
        !EC_POINT_get_affine_coordinates(group, group->base_point, x, y, ctx))
        return false;
    return equals_hex(x, sc.hex->gx, t) && equals_hex(y, sc.hex->gy, t);
}

// Valid only for a group whose fixed_form is not 0; with 0 the index would be -1.
fixed::Curve curve_of(const EC_GROUP* group) { return kCurves[group->fixed_form - 1].curve; }

}  // namespace

namespace tamzel::ec {

// Subtracts n shifted left by s for falling s, keeping each difference only when it isn't
// negative. The sequence of steps depends on limb counts, the length of n and the sign, not on the
// scalar's bits. n must be nonzero, have at most kMaxLimbs limbs and fit in len bytes.
bool reduce_scalar_ct(const BIGNUM* k, const BIGNUM* n, uint8_t* out, size_t len, BN_CTX* ctx) {  // CT: limb counts, sign
    constexpr int kMaxLimbs = 40;
    using Limb = BN_ULONG;
    const int nw = bn_used_words(n);
    const int kw = bn_used_words(k);
    const BIGNUM* src = k;
    Frame frame(ctx);
    if (kw > kMaxLimbs) {
        // public: the limb count alone decides; such scalars are no keys
        BIGNUM* t = BN_CTX_get(ctx);
        if (t == nullptr || !BN_mod_nonneg(t, k, n, ctx)) return false;
        src = t;
    }
    const int w = bn_used_words(src) > nw ? bn_used_words(src) : nw;
    // x and t hold values derived from the scalar and are wiped; m holds only shifts of n and is a
    // plain array.
    tamzel::Wiped<Limb[kMaxLimbs]> x{};
    tamzel::Wiped<Limb[kMaxLimbs]> t{};
    Limb m[kMaxLimbs] = {};
    for (int i = 0; i < bn_used_words(src); ++i) x.get()[i] = bn_limb_array(src)[i];
    const int nbits = BN_bit_length(n);
    // The first shift lines n's top bit up with the top of w limbs, so x is below 2m at the start,
    // and one subtraction brings it below m; halving m restores that for the next round. With a
    // 521-bit n and 17 limbs, s runs from 23 to 0.
    for (int s = 32 * w - nbits; s >= 0; --s) {
        // m = n << s over w limbs
        std::memset(m, 0, sizeof m);
        // For s = 37, ls is 1 and bs is 5: limb i lands in limb i + 1, and its top five bits in
        // limb i + 2. A bs of 0 skips the second part, since shifting 32 bits by 32 is undefined.
        const int ls = s / 32, bs = s % 32;
        for (int i = 0; i < nw; ++i) {
            const Limb v = bn_limb_array(n)[i];
            if (i + ls < w) m[i + ls] |= v << bs;
            if (bs != 0 && i + ls + 1 < w) m[i + ls + 1] |= v >> (32 - bs);
        }
        uint64_t borrow = 0;
        for (int i = 0; i < w; ++i) {
            // A negative difference wraps around in 64 bits, which sets bit 32; that bit is the
            // borrow for the next limb.
            const uint64_t d = uint64_t{x.get()[i]} - m[i] - borrow;
            t.get()[i] = static_cast<Limb>(d);
            borrow = (d >> 32) & 1;
        }
        // No final borrow means x was at least m, and the mask then selects the difference. Both
        // outcomes do the same work.
        const Limb keep = tamzel::ct::is_zero<Limb>(static_cast<Limb>(borrow));
        for (int i = 0; i < w; ++i) x.get()[i] = tamzel::ct::select(keep, t.get()[i], x.get()[i]);
    }
    // x holds the reduced magnitude here: for n = 7 and k = -3 it is 3, and the result is 4. Zero
    // must stay 0, because n - 0 would be n, outside the range.
    if (BN_sign_negative(src)) {
        // n - x, or 0 for x = 0
        Limb any = 0;
        for (int i = 0; i < w; ++i) any |= x.get()[i];
        const Limb nonzero = ~tamzel::ct::is_zero<Limb>(any);
        uint64_t borrow = 0;
        for (int i = 0; i < w; ++i) {
            const Limb ni = i < nw ? bn_limb_array(n)[i] : 0;
            const uint64_t d = uint64_t{ni} - x.get()[i] - borrow;
            t.get()[i] = static_cast<Limb>(d);
            borrow = (d >> 32) & 1;
        }
        for (int i = 0; i < w; ++i) x.get()[i] = tamzel::ct::select(nonzero, t.get()[i], Limb{0});
    }
    // Limbs run from the least significant up and the output is big-endian, so byte j counts from
    // the end of out; j = 5 is the second-lowest byte of limb 1.
    for (size_t j = 0; j < len; ++j) {
        const size_t limb = j / 4;
        out[len - 1 - j] = limb < static_cast<size_t>(w) ? static_cast<uint8_t>(x.get()[limb] >> (8 * (j % 4))) : 0;
    }
    return true;
}

}  // namespace tamzel::ec

namespace {

// A public scalar mod n as len big-endian bytes.
bool reduce_scalar(const BIGNUM* k, const BIGNUM* n, uint8_t* out, size_t len, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    return t != nullptr && BN_mod_nonneg(t, k, n, ctx) &&
           BN_to_bytes_be_padded(t, out, static_cast<int>(len)) == static_cast<int>(len);
}

// The point as affine bytes (the form checks that it is on the curve).
bool to_affine_bytes(const EC_GROUP* group, const EC_POINT* point, fixed::Affine* a, size_t len, BN_CTX* ctx) {
    Frame frame(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, ctx)) return false;
    a->infinity = false;
    const int l = static_cast<int>(len);
    return BN_to_bytes_be_padded(x, a->x, l) == l && BN_to_bytes_be_padded(y, a->y, l) == l;
}

}  // namespace

namespace tamzel::ec {

// Answers 1 or -1 but never 0, which the callers of fixed_mul would take as a request for the
// generic code.
int affine_to_point(const EC_GROUP* group, EC_POINT* r, const fixed::Affine& a, size_t len, BN_CTX* ctx) {
    if (a.infinity) return EC_POINT_set_to_infinity(group, r) ? 1 : -1;
    Frame frame(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    const int l = static_cast<int>(len);
    if (y == nullptr || BN_from_bytes_be(a.x, l, x) == nullptr || BN_from_bytes_be(a.y, l, y) == nullptr) return -1;
    if (group->method->field_kind != EC_FIELD_PRIME) return EC_POINT_set_affine_coordinates(group, r, x, y, ctx) ? 1 : -1;
    // With Z = 1 the affine x and y serve as Jacobian coordinates unchanged.
    return varl_ec_GFp_simple_set_Jprojective_coordinates_GFp(group, r, x, y, BN_const_one(), ctx) ? 1 : -1;
}

}  // namespace tamzel::ec

namespace tamzel::ec {

int fixed_form_of(const EC_GROUP* group, BN_CTX* ctx) {
    // The method is compared by identity, so a group with any other method table gets 0 even on
    // the same curve.
    if (group->method != EC_ARITH_prime_mont() && group->method != EC_ARITH_prime_nist()) return 0;
    if (group->base_point == nullptr || group->group_order == nullptr) return 0;
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return 0;
    ERR_place_mark();
    int form = 0;
    for (size_t i = 0; i < sizeof kCurves / sizeof kCurves[0] && form == 0; ++i)
        if (matches(group, kCurves[i], pool.get())) form = static_cast<int>(i) + 1;
    // What the look fails on is no error of the caller's.
    ERR_unwind_to_mark();
    return form;
}

// With a null point this computes g_scalar * G and needs g_scalar; otherwise p_scalar is needed,
// and g_scalar may be null.
int fixed_mul_affine(const EC_GROUP* group, fixed::Affine* out, const BIGNUM* g_scalar, const EC_POINT* point,
                     const BIGNUM* p_scalar, BN_CTX* ctx) {
    const fixed::Curve c = curve_of(group);
    if (!fixed::available(c)) return 0;
    const size_t len = fixed::field_bytes(c);
    const BIGNUM* n = group->group_order;
    bool done = false;
    if (point == nullptr) {
        tamzel::SecretBuffer<fixed::kMaxFieldBytes> k;
        if (!reduce_scalar_ct(g_scalar, n, k, len, ctx)) return -1;
        done = fixed::mul_base(c, std::span<const uint8_t>(&k.get()[0], len), out);
    } else {
        if (EC_POINT_is_at_infinity(group, point)) {
            // With a G part the sum is g_scalar * G, which is left to the generic code; without
            // one the product is infinity.
            if (g_scalar != nullptr) return 0;
            out->infinity = true;
            return 1;
        }
        fixed::Affine p{};
        if (!to_affine_bytes(group, point, &p, len, ctx)) return -1;
        if (g_scalar == nullptr) {
            tamzel::SecretBuffer<fixed::kMaxFieldBytes> k;
            if (!reduce_scalar_ct(p_scalar, n, k, len, ctx)) return -1;
            done = fixed::mul_point(c, std::span<const uint8_t>(&k.get()[0], len), p, out);
        } else {
            // Both scalars are treated as public in this case, hence the plain reduction and the
            // unwiped buffers.
            uint8_t a[fixed::kMaxFieldBytes];
            uint8_t b[fixed::kMaxFieldBytes];
            if (!reduce_scalar(g_scalar, n, a, len, ctx) || !reduce_scalar(p_scalar, n, b, len, ctx)) return -1;
            done = fixed::mul_double(c, std::span<const uint8_t>(a, len), std::span<const uint8_t>(b, len), p, out);
        }
    }
    return done ? 1 : 0;
}

// match and infinity are written only when the answer is 1. r and s must fit in the field's byte
// length, or the answer is -1.
int fixed_verify(const EC_GROUP* group, const BIGNUM* r, const BIGNUM* s, const BIGNUM* m, const EC_POINT* q,
                 bool* match, bool* infinity, BN_CTX* ctx) {
    const fixed::Curve c = curve_of(group);
    if (!fixed::available(c) || EC_POINT_is_at_infinity(group, q)) return 0;
    const size_t len = fixed::field_bytes(c);
    const int l = static_cast<int>(len);
    const BIGNUM* n = group->group_order;
    Frame frame(ctx);
    BIGNUM* mr = BN_CTX_get(ctx);
    fixed::Affine p{};
    if (mr == nullptr || !to_affine_bytes(group, q, &p, len, ctx)) return -1;
    // m below 2^bits(n) < 2n: below n after one subtraction.
    if (BN_compare(m, n) >= 0 ? !BN_usub(mr, m, n) : BN_assign(mr, m) == nullptr) return -1;
    uint8_t rb[fixed::kMaxFieldBytes], sb[fixed::kMaxFieldBytes], mb[fixed::kMaxFieldBytes];
    if (BN_to_bytes_be_padded(r, rb, l) != l || BN_to_bytes_be_padded(s, sb, l) != l ||
        BN_to_bytes_be_padded(mr, mb, l) != l)
        return -1;
    // Above 0 is a match, 0 a mismatch, and -1 means the computed point was infinity.
    const int got = fixed::ecdsa_verify(c, std::span<const uint8_t>(rb, len), std::span<const uint8_t>(sb, len),
                                        std::span<const uint8_t>(mb, len), p);
    // Q off the curve: the generic code answers for it.
    if (got < -1) return 0;
    *infinity = got < 0;
    *match = got > 0;
    return 1;
}

int fixed_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* g_scalar, const EC_POINT* point,
              const BIGNUM* p_scalar, BN_CTX* ctx) {
    fixed::Affine out{};
    const int done = fixed_mul_affine(group, &out, g_scalar, point, p_scalar, ctx);
    // Both 0 and -1 go back unchanged, with r not yet touched, so the generic code can still
    // compute into it.
    if (done <= 0) return done;
    return affine_to_point(group, r, out, fixed::field_bytes(curve_of(group)), ctx);
}

}  // namespace tamzel::ec
