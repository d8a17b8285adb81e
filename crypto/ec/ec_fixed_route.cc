// Products on P-256, P-384 and P-521 groups of the Montgomery and NIST
// methods go to the fixed-width forms first: the group must carry the whole
// standard curve (p, a, b, G, n and cofactor 1), scalars are reduced into
// [0, n) here, and a form that answers false leaves the product to the
// generic code.
#include <cstring>

#include "crypto/ec/ec_local.h"
#include "internal/constant_time.h"
#include "internal/ec_fixed.h"
#include "internal/wiped.h"

using namespace tamzel::ec;
namespace fixed = tamzel::ec::fixed;

namespace {

struct StandardCurve {
    fixed::Curve curve;
    const BIGNUM* (*prime)();
    const char* b;
    const char* gx;
    const char* gy;
    const char* n;
};

// FIPS 186-4 D.1.2.3 to D.1.2.5.
constexpr StandardCurve kCurves[] = {
    {fixed::Curve::P256, BN_nist_prime_256, "5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B",
     "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
     "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5",
     "FFFFFFFF00000000FFFFFFFFFFFFFFFFBCE6FAADA7179E84F3B9CAC2FC632551"},
    {fixed::Curve::P384, BN_nist_prime_384,
     "B3312FA7E23EE7E4988E056BE3F82D19181D9C6EFE8141120314088F5013875AC656398D8A2ED19D2A85C8EDD3EC2AEF",
     "AA87CA22BE8B05378EB1C71EF320AD746E1D3B628BA79B9859F741E082542A385502F25DBF55296C3A545E3872760AB7",
     "3617DE4A96262C6F5D9E98BF9292DC29F8F41DBD289A147CE9DA3113B5F0B8C00A60B1CE1D7E819D7A431D7C90EA0E5F",
     "FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFC7634D81F4372DDF581A0DB248B0A77AECEC196ACCC52973"},
    {fixed::Curve::P521, BN_nist_prime_521,
     "0051953EB9618E1C9A1F929A21A0B68540EEA2DA725B99B315F3B8B489918EF109E156193951EC7E937B1652C0BD3BB1BF073573DF88"
     "3D2C34F1EF451FD46B503F00",
     "00C6858E06B70404E9CD9E3ECB662395B4429C648139053FB521F828AF606B4D3DBAA14B5E77EFE75928FE1DC127A2FFA8DE3348B3C1"
     "856A429BF97E7E31C2E5BD66",
     "011839296A789A3BC0045C8A5FB42C7D1BD998F54449579B446817AFBD17273E662C97EE72995EF42640C550B9013FAD0761353C7086"
     "A272C24088BE94769FD16650",
     "01FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA51868783BF2F966B7FCC0148F709A5D03BB5C9B889"
     "9C47AEBB6FB71E91386409"},
};

bool equals_hex(const BIGNUM* a, const char* hex, BIGNUM* tmp) {
    return BN_hex2bn(&tmp, hex) != 0 && BN_compare(a, tmp) == 0;
}

bool matches(const EC_GROUP* group, const StandardCurve& sc, BN_CTX* ctx) {
    const BIGNUM* p = group->field_modulus;
    if (BN_compare(p, sc.prime()) != 0 || !BN_equals_one(group->group_cofactor)) return false;
    Frame frame(ctx);
    BIGNUM* a = BN_CTX_get(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    if (t == nullptr || !EC_GROUP_get_curve(group, nullptr, a, b, ctx) || !BN_increment_by_word(a, 3) ||
        BN_compare(a, p) != 0)
        return false;
    if (!equals_hex(b, sc.b, t) || !equals_hex(group->group_order, sc.n, t)) return false;
    if (EC_POINT_is_at_infinity(group, group->base_point) ||
        !EC_POINT_get_affine_coordinates(group, group->base_point, x, y, ctx))
        return false;
    return equals_hex(x, sc.gx, t) && equals_hex(y, sc.gy, t);
}

fixed::Curve curve_of(const EC_GROUP* group) { return kCurves[group->fixed_form - 1].curve; }

}  // namespace

namespace tamzel::ec {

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
    tamzel::Wiped<Limb[kMaxLimbs]> x{};
    tamzel::Wiped<Limb[kMaxLimbs]> t{};
    Limb m[kMaxLimbs] = {};
    for (int i = 0; i < bn_used_words(src); ++i) x.get()[i] = bn_limb_array(src)[i];
    const int nbits = BN_bit_length(n);
    for (int s = 32 * w - nbits; s >= 0; --s) {
        // m = n << s over w limbs
        std::memset(m, 0, sizeof m);
        const int ls = s / 32, bs = s % 32;
        for (int i = 0; i < nw; ++i) {
            const Limb v = bn_limb_array(n)[i];
            if (i + ls < w) m[i + ls] |= v << bs;
            if (bs != 0 && i + ls + 1 < w) m[i + ls + 1] |= v >> (32 - bs);
        }
        uint64_t borrow = 0;
        for (int i = 0; i < w; ++i) {
            const uint64_t d = uint64_t{x.get()[i]} - m[i] - borrow;
            t.get()[i] = static_cast<Limb>(d);
            borrow = (d >> 32) & 1;
        }
        const Limb keep = tamzel::ct::is_zero<Limb>(static_cast<Limb>(borrow));
        for (int i = 0; i < w; ++i) x.get()[i] = tamzel::ct::select(keep, t.get()[i], x.get()[i]);
    }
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

// 1 done, 0 the point is not fit for the fixed form, -1 failure.
int to_affine_bytes(const EC_GROUP* group, const EC_POINT* point, fixed::Affine* a, size_t len, BN_CTX* ctx) {
    const int on = EC_POINT_is_on_curve(group, point, ctx);
    if (on < 0) return -1;
    if (on == 0) return 0;
    Frame frame(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    if (y == nullptr || !EC_POINT_get_affine_coordinates(group, point, x, y, ctx)) return -1;
    a->infinity = false;
    const int l = static_cast<int>(len);
    return BN_to_bytes_be_padded(x, a->x, l) == l && BN_to_bytes_be_padded(y, a->y, l) == l ? 1 : -1;
}

int from_affine_bytes(const EC_GROUP* group, EC_POINT* r, const fixed::Affine& a, size_t len, BN_CTX* ctx) {
    if (a.infinity) return EC_POINT_set_to_infinity(group, r) ? 1 : -1;
    Frame frame(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    const int l = static_cast<int>(len);
    if (y == nullptr || BN_from_bytes_be(a.x, l, x) == nullptr || BN_from_bytes_be(a.y, l, y) == nullptr) return -1;
    return varl_ec_GFp_simple_set_Jprojective_coordinates_GFp(group, r, x, y, BN_const_one(), ctx) ? 1 : -1;
}

}  // namespace

namespace tamzel::ec {

int fixed_form_of(const EC_GROUP* group, BN_CTX* ctx) {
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

int fixed_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* g_scalar, const EC_POINT* point,
              const BIGNUM* p_scalar, BN_CTX* ctx) {
    const fixed::Curve c = curve_of(group);
    if (!fixed::available(c)) return 0;
    const size_t len = fixed::field_bytes(c);
    const BIGNUM* n = group->group_order;
    fixed::Affine out{};
    bool done = false;
    if (point == nullptr) {
        tamzel::SecretBuffer<fixed::kMaxFieldBytes> k;
        if (!reduce_scalar_ct(g_scalar, n, k, len, ctx)) return -1;
        done = fixed::mul_base(c, std::span<const uint8_t>(&k.get()[0], len), &out);
    } else {
        if (EC_POINT_is_at_infinity(group, point)) {
            if (g_scalar == nullptr) return EC_POINT_set_to_infinity(group, r) ? 1 : -1;
            return 0;
        }
        fixed::Affine p{};
        const int fit = to_affine_bytes(group, point, &p, len, ctx);
        if (fit <= 0) return fit;
        if (g_scalar == nullptr) {
            tamzel::SecretBuffer<fixed::kMaxFieldBytes> k;
            if (!reduce_scalar_ct(p_scalar, n, k, len, ctx)) return -1;
            done = fixed::mul_point(c, std::span<const uint8_t>(&k.get()[0], len), p, &out);
        } else {
            uint8_t a[fixed::kMaxFieldBytes];
            uint8_t b[fixed::kMaxFieldBytes];
            if (!reduce_scalar(g_scalar, n, a, len, ctx) || !reduce_scalar(p_scalar, n, b, len, ctx)) return -1;
            done = fixed::mul_double(c, std::span<const uint8_t>(a, len), std::span<const uint8_t>(b, len), p, &out);
        }
    }
    if (!done) return 0;
    return from_affine_bytes(group, r, out, len, ctx);
}

}  // namespace tamzel::ec
