// k P on a characteristic-two curve by the Montgomery ladder in x-only
// Lopez-Dahab coordinates (X/Z) over fixed-width field words: the same
// field operations for every bit of k mod n h, a masked swap per bit, and
// the affine y recovered at the end with one fixed-chain inversion.
#include <cstring>

#include "internal/constant_time.h"
#include "internal/ec2_impl.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/rand.h"

using namespace tamzel::ec;
using namespace tamzel::ec::gf2;

namespace {

constexpr int kMaxScalarBytes = 80;  // n h of a 576-bit field and more

// a as words; false when a has more than m bits.
bool to_fe(const Field& f, uint64_t* r, const BIGNUM* a) {
    if (BN_bit_length(a) > f.m) return false;
    for (int i = 0; i < kMaxWords; ++i) r[i] = 0;
    const int used = bn_used_words(a);
    const BN_ULONG* l = bn_limb_array(a);
    for (int i = 0; i < used; ++i) r[i / 2] |= uint64_t{l[i]} << (32 * (i % 2));
    return true;
}

bool to_bn(const Field& f, BIGNUM* r, const uint64_t* a) {
    if (bn_ensure_words(r, 2 * f.words) == nullptr) return false;
    BN_ULONG* l = bn_limb_array(r);
    for (int i = 0; i < f.words; ++i) {
        l[2 * i] = static_cast<BN_ULONG>(a[i]);
        l[2 * i + 1] = static_cast<BN_ULONG>(a[i] >> 32);
    }
    r->used = 2 * f.words;
    r->negative = 0;
    bn_trim_top(r);
    return true;
}

// The ladder's working state: R0 = (X1 : Z1) = j P, R1 = (X2 : Z2) = (j + 1) P.
struct Ladder {
    Fe x1, z1, x2, z2, t1, t2, t3;
};

// R1 = R0 + R1 (their difference is P, with affine x), R0 = 2 R0.
void ladder_step(const Field& f, Ladder& s, const uint64_t* x, const uint64_t* b, bool b_is_one) {
    fe_mul(f, s.t1, s.x1, s.z2);  // X1 Z2
    fe_mul(f, s.t2, s.x2, s.z1);  // X2 Z1
    fe_add(f, s.z2, s.t1, s.t2);
    fe_sqr(f, s.z2, s.z2);          // Z2' = (X1 Z2 + X2 Z1)^2
    fe_mul(f, s.t1, s.t1, s.t2);    // X1 Z2 X2 Z1
    fe_mul(f, s.x2, x, s.z2);
    fe_add(f, s.x2, s.x2, s.t1);    // X2' = x Z2' + X1 Z2 X2 Z1
    fe_sqr(f, s.t1, s.x1);          // X1^2
    fe_sqr(f, s.t2, s.z1);          // Z1^2
    fe_mul(f, s.z1, s.t1, s.t2);    // Z1' = X1^2 Z1^2
    fe_sqr(f, s.t1, s.t1);          // X1^4
    fe_sqr(f, s.t2, s.t2);          // Z1^4
    if (!b_is_one) fe_mul(f, s.t2, s.t2, b);  // public: the curve's b
    fe_add(f, s.x1, s.t1, s.t2);    // X1' = X1^4 + b Z1^4
}

// The affine k P from R0 = k P, R1 = (k + 1) P and P = (x, y), x != 0:
// y_k = (x + x_k) ((X1 + x Z1)(X2 + x Z2) + (x^2 + y) Z1 Z2) / (x Z1 Z2) + y.
// R0 = O gives infinity and R1 = O gives -P = (x, x + y), both by masks.
void recover(const Field& f, Ladder& s, const uint64_t* x, const uint64_t* y, Gf2Affine* out) {
    Fe t0, t4;
    const uint64_t r0_inf = fe_is_zero(f, s.z1);
    const uint64_t r1_inf = fe_is_zero(f, s.z2) & ~r0_inf;
    fe_mul(f, t0, s.z1, s.z2);    // Z1 Z2
    fe_mul(f, s.t1, x, s.z1);
    fe_add(f, s.t1, s.t1, s.x1);  // X1 + x Z1
    fe_mul(f, s.t2, x, s.z2);     // x Z2
    fe_mul(f, s.t3, s.x1, s.t2);  // X1 x Z2
    fe_add(f, s.t2, s.t2, s.x2);  // X2 + x Z2
    fe_mul(f, s.t1, s.t1, s.t2);
    fe_sqr(f, s.t2, x);
    fe_add(f, s.t2, s.t2, y);
    fe_mul(f, s.t2, s.t2, t0);
    fe_add(f, s.t1, s.t1, s.t2);
    fe_mul(f, t4, x, t0);
    fe_inv(f, t4, t4);             // 1 / (x Z1 Z2)
    fe_mul(f, s.t1, s.t1, t4);
    fe_mul(f, out->x, s.t3, t4);   // X1 / Z1
    fe_add(f, s.t2, x, out->x);
    fe_mul(f, s.t2, s.t2, s.t1);
    fe_add(f, out->y, y, s.t2);
    fe_add(f, s.t2, x, y);
    fe_cmov(f, r1_inf, out->x, x);
    fe_cmov(f, r1_inf, out->y, s.t2);
    out->infinity = r0_inf;
    VARNEL_wipe(t0, sizeof t0);
    VARNEL_wipe(t4, sizeof t4);
}

// A random non-zero field element from the private generator: m random
// bits, 0 turned into 1 by a mask (a blinding factor needs no exact
// uniformity, and nothing branches on the draw).
bool random_fe(const Field& f, uint64_t* r, VARL_LIBRARY_CONTEXT* libctx) {  // CT: nothing leaks
    tamzel::SecretBuffer<8 * kMaxWords> buf;
    const size_t len = (static_cast<size_t>(f.m) + 7) / 8;
    if (RAND_priv_bytes_ex(libctx, buf, len, 0) != 1) return false;
    for (int i = 0; i < kMaxWords; ++i) r[i] = 0;
    for (size_t j = 0; j < len; ++j) r[j / 8] |= uint64_t{buf.get()[j]} << (8 * (j % 8));
    if (f.m % 64 != 0) r[f.words - 1] &= (uint64_t{1} << (f.m % 64)) - 1;
    r[0] |= fe_is_zero(f, r) & 1;
    return true;
}

}  // namespace

namespace tamzel::ec {

int binary_mul_affine(const EC_GROUP* group, Gf2Affine* out, const BIGNUM* k, const EC_POINT* point,
                      BN_CTX* ctx) {
    Field f;
    if (!field_setup(&f, group->poly_exponents, varl_ppccap())) return 0;
    if ((point = product_point(group, point)) == nullptr) return -1;
    std::memset(out, 0, sizeof *out);
    if (EC_POINT_is_at_infinity(group, point)) {
        out->infinity = ~uint64_t{0};
        return 1;
    }
    Frame frame(ctx);
    BIGNUM* px = BN_CTX_get(ctx);
    BIGNUM* py = BN_CTX_get(ctx);
    BIGNUM* card = BN_CTX_get(ctx);
    if (card == nullptr || !EC_POINT_get_affine_coordinates(group, point, px, py, ctx) ||
        !BN_multiply(card, group->group_order, group->group_cofactor, ctx))
        return -1;
    Fe x, y, b;
    if (!to_fe(f, x, px) || !to_fe(f, y, py) || !to_fe(f, b, group->coeff_b)) return -1;
    const int bits = BN_bit_length(card);
    const size_t len = (static_cast<size_t>(bits) + 7) / 8;
    if (len > kMaxScalarBytes) return 0;
    tamzel::SecretBuffer<kMaxScalarBytes> kb;
    if (!reduce_scalar_ct(k, card, kb, len, ctx)) return -1;
    auto bit = [&](int i) { return static_cast<uint64_t>(kb.get()[len - 1 - static_cast<size_t>(i / 8)] >> (i % 8)) & 1; };

    if (fe_is_zero(f, x) != 0) {
        // public: P = (0, sqrt b) has order 2, so k P is P or O by k's parity
        fe_copy(f, out->y, y);
        out->infinity = ~(0 - bit(0));
        return 1;
    }
    Fe one = {1};
    const bool b_is_one = std::memcmp(b, one, sizeof b) == 0;
    tamzel::Wiped<Ladder> s{};
    Ladder& st = s.get();
    st.x1[0] = 1;  // R0 = O
    if (!random_fe(f, st.z2, group->library_context)) return -1;
    fe_mul(f, st.x2, x, st.z2);  // R1 = P = (x l : l)
    uint64_t prev = 0;
    for (int i = bits - 1; i >= 0; --i) {
        const uint64_t kbit = bit(i);
        const uint64_t swap = 0 - (kbit ^ prev);
        fe_cswap(f, swap, st.x1, st.x2);
        fe_cswap(f, swap, st.z1, st.z2);
        prev = kbit;
        ladder_step(f, st, x, b, b_is_one);
    }
    fe_cswap(f, 0 - prev, st.x1, st.x2);
    fe_cswap(f, 0 - prev, st.z1, st.z2);
    recover(f, st, x, y, out);
    return 1;
}

int binary_mul(const EC_GROUP* group, EC_POINT* r, const BIGNUM* k, const EC_POINT* point, BN_CTX* ctx) {
    tamzel::Wiped<Gf2Affine> out{};
    const int done = binary_mul_affine(group, &out.get(), k, point, ctx);
    if (done <= 0) return done;
    // The result is public from here on.
    if (out.get().infinity != 0) return EC_POINT_set_to_infinity(group, r) ? 1 : -1;
    Field f;
    field_setup(&f, group->poly_exponents, 0);
    Frame frame(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    if (y == nullptr || !to_bn(f, x, out.get().x) || !to_bn(f, y, out.get().y)) return -1;
    return EC_POINT_set_affine_coordinates(group, r, x, y, ctx) ? 1 : -1;
}

}  // namespace tamzel::ec
