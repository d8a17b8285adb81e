// k P on any prime curve of at most 521 bits by the x-only Montgomery
// ladder over fixed-width Montgomery residues (ecp_ladder_field.h): the
// same field operations for every scalar of a group, a masked swap per
// bit of the padded scalar, both registers blinded by random factors, y
// recovered at the end with one fixed-step inversion and the exceptional
// results (O and -P) chosen by masks. The field's limb count comes from p
// (rounded up to a supported count), the loop length from n h.
#include <cstring>
#include <utility>

#include "crypto/ec/ecp_ladder_field.h"
#include "internal/constant_time.h"
#include "internal/ec2_impl.h"
#include "internal/ec_key_impl.h"
#include "internal/ec_ladder.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "varnel/rand.h"

using namespace tamzel::ec;

namespace {

constexpr int kBnBits = 8 * static_cast<int>(sizeof(BN_ULONG));

#if defined(__SIZEOF_INT128__)
constexpr int kHostLimbBits = 64;
#else
constexpr int kHostLimbBits = 32;
#endif

// A public value (or a secret one of public limb count) as N limbs.
template <class Limb, int N>
void load(Limb* r, const BN_ULONG* l, int used) {  // CT: used
    constexpr int kBits = 8 * static_cast<int>(sizeof(Limb));
    for (int i = 0; i < N; ++i) r[i] = 0;
    for (int i = 0; i < used && i * kBnBits < N * kBits; ++i)
        r[i * kBnBits / kBits] |= static_cast<Limb>(static_cast<Limb>(l[i]) << (i * kBnBits % kBits));
}
template <class Limb, int N>
void load(Limb* r, const BIGNUM* a) {
    load<Limb, N>(r, bn_limb_array(a), bn_used_words(a));
}

// The low len bytes of a, big-endian.
template <class Limb, int N>
void store(uint8_t* out, size_t len, const Limb* a) {  // CT: len
    constexpr size_t kBytes = sizeof(Limb);
    for (size_t j = 0; j < len; ++j)
        out[len - 1 - j] = j / kBytes < static_cast<size_t>(N) ? static_cast<uint8_t>(a[j / kBytes] >> (8 * (j % kBytes))) : 0;
}

// The public inputs of one product and its padded secret scalar.
struct Job {
    const BIGNUM* p;
    const BIGNUM* a;
    const BIGNUM* b;
    const BIGNUM* x;
    const BIGNUM* y;
    const BN_ULONG* k;  // bits + 1 bits, bit `bits` set
    int bits;
    size_t len;  // bytes of p
    VARL_LIBRARY_CONTEXT* libctx;
};

template <class Limb, int N>
struct Ladder {
    using F = tamzel::ec::gfp::Field<Limb, N>;
    F f;
    Limb a[N], b4[N], xp[N];  // Montgomery residues; b4 = 4 b
    Limb xr[N], zr[N], xs[N], zs[N];
    Limb t0[N], t1[N], t2[N], t3[N], t4[N], t5[N], t6[N];
    bool a_zero;

    // A random non-zero residue from the private generator (no rejection:
    // a bias in a blinding factor does no harm).
    bool blind(Limb* r, VARL_LIBRARY_CONTEXT* libctx) {  // CT: nothing leaks
        Limb v[N];
        if (RAND_priv_bytes_ex(libctx, reinterpret_cast<unsigned char*>(v), sizeof v, 0) != 1) return false;
        f.to_mont(r, v);
        F::cmov(F::is_zero(r), r, f.one);
        VARNEL_wipe(v, sizeof v);
        return true;
    }

    // s = r + s (their difference is P), r = 2 r.
    void round() {  // CT: nothing leaks
        f.mul(t6, xr, xs);
        f.mul(t0, zr, zs);
        f.mul(t4, xr, zs);
        f.mul(t3, zr, xs);
        if (a_zero) {  // public: the curve's a
            for (int i = 0; i < N; ++i) t5[i] = t6[i];
        } else {
            f.mul(t5, a, t0);
            f.add(t5, t6, t5);
        }
        f.add(t6, t3, t4);
        f.mul(t5, t6, t5);
        f.sqr(t0, t0);
        f.mul(t0, b4, t0);
        f.add(t5, t5, t5);
        f.sub(t3, t4, t3);
        f.sqr(zs, t3);
        f.mul(t4, zs, xp);
        f.add(t0, t0, t5);
        f.sub(xs, t0, t4);
        f.sqr(t4, xr);
        f.sqr(t5, zr);
        if (a_zero) {  // public: the curve's a
            for (int i = 0; i < N; ++i) t6[i] = 0;
        } else {
            f.mul(t6, t5, a);
        }
        f.add(t1, xr, zr);
        f.sqr(t1, t1);
        f.sub(t1, t1, t4);
        f.sub(t1, t1, t5);
        f.sub(t3, t4, t6);
        f.sqr(t3, t3);
        f.mul(t0, t5, t1);
        f.mul(t0, b4, t0);
        f.sub(xr, t3, t0);
        f.add(t3, t4, t6);
        f.sqr(t4, t5);
        f.mul(t4, t4, b4);
        f.mul(t1, t1, t3);
        f.add(t1, t1, t1);
        f.add(zr, t4, t1);
    }

    // The affine r from r = (X_r : Z_r), s = r + P = (X_s : Z_s) and P:
    // y_r = (2 b + (a + x x_r)(x + x_r) - x_s (x - x_r)^2) / (2 y). Z_r = 0
    // gives O, Z_s = 0 gives -P, both by masks.
    void finish(const Job& job, fixed::Affine* out) {  // CT: nothing leaks but through out
        Limb b[N], yp[N], xplain[N], yneg[N];
        load<Limb, N>(b, job.b);
        f.to_mont(b, b);
        load<Limb, N>(yp, job.y);
        f.to_mont(yp, yp);
        const Limb r_inf = F::is_zero(zr);
        const Limb s_inf = F::is_zero(zs) & ~r_inf;
        f.add(t4, yp, yp);
        f.mul(t6, xr, t4);
        f.mul(t6, zs, t6);
        f.mul(t5, zr, t6);
        f.add(t1, b, b);
        f.mul(t1, zs, t1);
        f.sqr(t3, zr);
        f.mul(t2, t3, t1);
        f.mul(t6, zr, a);
        f.mul(t1, xp, xr);
        f.add(t1, t1, t6);
        f.mul(t1, zs, t1);
        f.mul(t0, xp, zr);
        f.add(t6, xr, t0);
        f.mul(t6, t6, t1);
        f.add(t6, t6, t2);
        f.sub(t0, t0, xr);
        f.sqr(t0, t0);
        f.mul(t0, t0, xs);
        f.sub(t0, t6, t0);
        f.mul(t1, zs, t4);
        f.mul(t1, t3, t1);
        f.inv(t1, t1);
        f.mul(t5, t5, t1);
        f.mul(t0, t0, t1);
        f.from_mont(t5, t5);
        f.from_mont(t0, t0);
        load<Limb, N>(xplain, job.x);
        load<Limb, N>(yneg, job.y);
        f.neg(yneg, yneg);
        F::cmov(s_inf, t5, xplain);
        F::cmov(s_inf, t0, yneg);
        store<Limb, N>(out->x, job.len, t5);
        store<Limb, N>(out->y, job.len, t0);
        out->infinity = static_cast<bool>(r_inf & 1);
    }

    int run(const Job& job, fixed::Affine* out) {
        Limb m[N];
        load<Limb, N>(m, job.p);
        f.setup(m);
        load<Limb, N>(a, job.a);
        f.to_mont(a, a);
        a_zero = BN_equals_zero(job.a) != 0;
        load<Limb, N>(b4, job.b);
        f.to_mont(b4, b4);
        f.add(b4, b4, b4);
        f.add(b4, b4, b4);
        load<Limb, N>(xp, job.x);
        f.to_mont(xp, xp);
        // r = 2 P as (X_r : Z_r) = ((x^2 - a)^2 - 8 b x : 4 (x^3 + a x + b)),
        // s = P, each times its own random factor.
        f.sqr(t0, xp);
        f.sub(xr, t0, a);
        f.sqr(xr, xr);
        f.mul(t1, xp, b4);
        f.add(t1, t1, t1);
        f.sub(xr, xr, t1);
        f.add(t2, t0, a);
        f.mul(zr, xp, t2);
        f.add(zr, zr, zr);
        f.add(zr, zr, zr);
        f.add(zr, zr, b4);  // 4 x^3 + 4 a x + 4 b
        if (!blind(t3, job.libctx) || !blind(zs, job.libctx)) return -1;
        f.mul(xr, xr, t3);
        f.mul(zr, zr, t3);
        f.mul(xs, xp, zs);
        Limb prev = 1;
        for (int i = job.bits - 1; i >= 0; --i) {
            const Limb bit = static_cast<Limb>(job.k[i / kBnBits] >> (i % kBnBits)) & 1;
            const Limb swap = F::mask_of(bit ^ prev);
            F::cswap(swap, xr, xs);
            F::cswap(swap, zr, zs);
            round();
            prev = bit;
        }
        const Limb swap = F::mask_of(prev);
        F::cswap(swap, xr, xs);
        F::cswap(swap, zr, zs);
        finish(job, out);
        return 1;
    }
};

// The supported limb counts: every count for 64-bit limbs, the even ones
// (and 1) for 32-bit limbs; a value takes the first count that holds it.
template <class Limb>
struct Counts;
template <>
struct Counts<uint32_t> {
    using List = std::integer_sequence<int, 1, 2, 4, 6, 8, 10, 12, 14, 16, 18>;
};
#if defined(__SIZEOF_INT128__)
template <>
struct Counts<uint64_t> {
    using List = std::integer_sequence<int, 1, 2, 3, 4, 5, 6, 7, 8, 9>;
};
#endif

// Calls fn.template operator()<N>() for the first listed N of at least
// `limbs` limbs; 0 when none holds them.
template <class Limb, class Fn, int... Ns>
int with_count(int limbs, Fn&& fn, std::integer_sequence<int, Ns...>) {
    int result = 0;
    (void)((limbs <= Ns ? (result = fn.template operator()<Ns>(), true) : false) || ...);
    return result;
}

template <class Limb>
int ladder_run(const Job& job, fixed::Affine* out) {
    constexpr int kBits = 8 * static_cast<int>(sizeof(Limb));
    const int limbs = (BN_bit_length(job.p) + kBits - 1) / kBits;
    return with_count<Limb>(
        limbs,
        [&]<int N>() {
            tamzel::Wiped<Ladder<Limb, N>> l{};
            return l.get().run(job, out);
        },
        typename Counts<Limb>::List{});
}

template <class Limb>
int order_inverse_run(const BIGNUM* n, BIGNUM* r, const BIGNUM* k) {
    constexpr int kBits = 8 * static_cast<int>(sizeof(Limb));
    const int limbs = (BN_bit_length(n) + kBits - 1) / kBits;
    const int nw = bn_used_words(n);
    return with_count<Limb>(
        limbs,
        [&]<int N>() {
            using F = tamzel::ec::gfp::Field<Limb, N>;
            tamzel::Wiped<F> f{};
            Limb m[N];
            load<Limb, N>(m, n);
            f.get().setup(m);
            tamzel::Wiped<Limb[N]> x{}, y{};
            load<Limb, N>(x.get(), bn_limb_array(k), bn_used_words(k));
            f.get().inv_plain(y.get(), x.get());
            if (bn_ensure_words(r, nw) == nullptr) return 0;
            BN_ULONG* out = bn_limb_array(r);
            for (int i = 0; i < nw; ++i)
                out[i] = static_cast<BN_ULONG>(y.get()[i * kBnBits / kBits] >> (i * kBnBits % kBits));
            r->used = nw;
            r->negative = 0;
            return 1;
        },
        typename Counts<Limb>::List{});
}

bool prime_method(const EC_GROUP* group) {
    const EC_ARITH_METHOD* m = group->method;
    return m == EC_ARITH_prime_simple() || m == EC_ARITH_prime_mont() || m == EC_ARITH_prime_nist();
}

}  // namespace

namespace tamzel::ec {

int prime_mul_affine(const EC_GROUP* group, fixed::Affine* out, const BIGNUM* k, const EC_POINT* point,
                     BN_CTX* ctx, int limb_bits) {
    if (limb_bits == 0) limb_bits = kHostLimbBits;
    if (limb_bits != 32 && limb_bits != kHostLimbBits) return 0;
    if (!prime_method(group)) return 0;
    const BIGNUM* p = group->field_modulus;
    const BIGNUM* n = group->group_order;
    const BIGNUM* h = group->group_cofactor;
    if (p == nullptr || BN_bit_length(p) > kLadderMaxPrimeBits || BN_bit_length(p) < 3 || !BN_parity_odd(p) ||
        n == nullptr || BN_equals_zero(n) || h == nullptr || BN_equals_zero(h))
        return 0;
    if ((point = product_point(group, point)) == nullptr) return -1;
    std::memset(out, 0, sizeof *out);
    if (EC_POINT_is_at_infinity(group, point)) {
        out->infinity = true;
        return 1;
    }
    Pool pool(ctx, group->library_context);
    if (!pool.ok()) return -1;
    ctx = pool.get();
    Frame frame(ctx);
    BIGNUM* a = BN_CTX_get(ctx);
    BIGNUM* b = BN_CTX_get(ctx);
    BIGNUM* x = BN_CTX_get(ctx);
    BIGNUM* y = BN_CTX_get(ctx);
    BIGNUM* card = BN_CTX_get(ctx);
    tamzel::bn::WipedFrame<2> t(ctx);
    BIGNUM* kk = t[0];
    BIGNUM* lambda = t[1];
    if (card == nullptr || !t.ok()) return -1;
    BN_add_flags(kk, BN_FLAG_CONSTANT_TIME);
    BN_add_flags(lambda, BN_FLAG_CONSTANT_TIME);
    if (!EC_GROUP_get_curve(group, nullptr, a, b, ctx) || !EC_POINT_get_affine_coordinates(group, point, x, y, ctx) ||
        !BN_multiply(card, n, h, ctx) || !ladder_scalar(kk, lambda, k, card, ctx))
        return -1;
    const int bits = BN_bit_length(card);
    const size_t len = (static_cast<size_t>(BN_bit_length(p)) + 7) / 8;
    if (BN_equals_zero(y)) {
        // public: P = (x, 0) has order 2, so k P is P or O by k's parity
        // (n h is even then, and the padding keeps the parity)
        if (BN_to_bytes_be_padded(x, out->x, static_cast<int>(len)) != static_cast<int>(len)) return -1;
        out->infinity = static_cast<bool>(~bn_limb_array(kk)[0] & 1);
        return 1;
    }
    const Job job{p, a, b, x, y, bn_limb_array(kk), bits, len, group->library_context};
#if defined(__SIZEOF_INT128__)
    if (limb_bits == 64) return ladder_run<uint64_t>(job, out);
#endif
    return ladder_run<uint32_t>(job, out);
}

bool prime_order_inverse(const EC_GROUP* group, BIGNUM* r, const BIGNUM* k, int limb_bits) {
    if (limb_bits == 0) limb_bits = kHostLimbBits;
    if (limb_bits != 32 && limb_bits != kHostLimbBits) return false;
    const BIGNUM* n = group->group_order;
    if (n == nullptr || BN_bit_length(n) < 3 || !BN_parity_odd(n) || bn_used_words(k) > bn_used_words(n)) return false;
#if defined(__SIZEOF_INT128__)
    if (limb_bits == 64) return order_inverse_run<uint64_t>(n, r, k) > 0;
#endif
    return order_inverse_run<uint32_t>(n, r, k) > 0;
}

int secret_mul_affine(const EC_GROUP* group, fixed::Affine* out, const BIGNUM* k, const EC_POINT* point,
                      BN_CTX* ctx) {
    if (group->fixed_form != 0) {
        const int f = point == nullptr ? fixed_mul_affine(group, out, k, nullptr, nullptr, ctx)
                                       : fixed_mul_affine(group, out, nullptr, point, k, ctx);
        if (f != 0) return f;
    }
    if (group->method->field_kind != EC_FIELD_PRIME) {
        // Characteristic two: the binary ladder's words as bytes.
        const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(group)) + 7) / 8;
        if (len > fixed::kMaxFieldBytes) return 0;
        tamzel::Wiped<Gf2Affine> w{};
        const int done = binary_mul_affine(group, &w.get(), k, point, ctx);
        if (done <= 0) return done;
        for (size_t j = 0; j < len; ++j) {
            out->x[len - 1 - j] = static_cast<uint8_t>(w.get().x[j / 8] >> (8 * (j % 8)));
            out->y[len - 1 - j] = static_cast<uint8_t>(w.get().y[j / 8] >> (8 * (j % 8)));
        }
        out->infinity = static_cast<bool>(w.get().infinity & 1);
        return 1;
    }
    return prime_mul_affine(group, out, k, point, ctx);
}

}  // namespace tamzel::ec
