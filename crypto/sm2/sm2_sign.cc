// SM2 signatures (GB/T 32918.2): the Z value binding the signer's
// identifier and key, signing and verification of e = H(Z || M) with DER
// (r, s) pairs, and the range check of a private key.
#include <cstring>
#include <initializer_list>

#include "internal/constant_time.h"
#include "internal/ec_key_impl.h"
#include "internal/mem.h"
#include "internal/sm2_impl.h"
#include "varnel/rand.h"

using namespace tamzel::sm2;

namespace tamzel::sm2 {

namespace {

// All-ones when the first n limbs of a and b are equal.
BN_ULONG equal_mask(const BIGNUM* a, const BIGNUM* b, int n) {  // CT: n
    // Both numbers must have at least n limbs allocated, as the limbs are read directly; the top
    // ones may be zero.
    BN_ULONG diff = 0;
    for (int i = 0; i < n; ++i) diff |= bn_limb_array(a)[i] ^ bn_limb_array(b)[i];
    return tamzel::ct::is_zero<BN_ULONG>(diff);
}

}  // namespace

// Prepares the parts of signing that depend only on the key: dw is d widened to the order's limb
// count, and inv is the inverse of 1 + d mod n. Returns 1 when both are ready, 0 on an internal
// failure and -1 when the key cannot sign.
int sign_inverse(const EC_GROUP* group, BIGNUM* inv, BIGNUM* dw, const BIGNUM* d, BN_CTX* ctx) {
    const BIGNUM* n = EC_GROUP_peek_order(group);
    const int nw = bn_used_words(n);
    // public: the limb count and sign of a key are not secret
    if (bn_used_words(d) > nw || BN_sign_negative(d)) return -1;
    tamzel::ec::Frame frame(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    if (t == nullptr) return 0;
    // Both flags are set before any secret is copied in, so later operations on these numbers see
    // them.
    BN_add_flags(dw, BN_FLAG_CONSTANT_TIME);
    BN_add_flags(t, BN_FLAG_CONSTANT_TIME);
    // Widening gives each key the same number of limbs, so a small d does not show in the running
    // time.
    const bool widened = BN_assign(dw, d) != nullptr && tamzel::ec::widen(dw, nw);
    int ok = widened && bn_mod_add_fixed_top(t, dw, BN_const_one(), n) ? 1 : 0;
    if (ok) {
        // d = n - 1 leaves 1 + d without an inverse: such a key never signs.
        BN_ULONG any = 0;
        for (int i = 0; i < nw; ++i) any |= bn_limb_array(t)[i];
        // Only the yes-or-no answer is declassified, not t. In a toy group with n = 11, d = 10
        // gives t = 0 and is refused.
        BN_ULONG zero = tamzel::ct::is_zero<BN_ULONG>(any);
        tamzel::ec::declassify(&zero, sizeof zero);
        if (zero != 0) ok = -1;  // public: the key is refused
    }
    if (ok == 1 && !tamzel::ec::order_inverse_ct(group, inv, t, ctx)) ok = 0;
    BN_wipe(t);
    return ok;
}

bool draw_nonce(const EC_GROUP* group, BIGNUM* k, BN_CTX* ctx) {
    return tamzel::ec::draw_scalar_below(k, EC_GROUP_peek_order(group), ctx);
}

// Turns one nonce into (r, s). Returns 1 when both are usable, 0 when the caller must draw another
// k, and -1 on failure. With n = 11, d = 2, e = 3, x1 = 5 and k = 4: r = 8, u = 3, inv = 4 (4 * 3
// = 12, which is 1 mod 11) and s = 4 * (4 + 3 * 2) = 40, which is 7 mod 11.
int sign_finish(const EC_GROUP* group, BIGNUM* r, BIGNUM* s, const BIGNUM* e, const BIGNUM* x1, const BIGNUM* k,
                const BIGNUM* dw, const BIGNUM* inv, BN_CTX* ctx) {
    const BIGNUM* n = EC_GROUP_peek_order(group);
    const int nw = bn_used_words(n);
    tamzel::ec::Frame frame(ctx);
    BIGNUM* u = BN_CTX_get(ctx);
    if (u == nullptr || !BN_mod_sum(r, e, x1, n, ctx)) return -1;
    if (BN_equals_zero(r)) return 0;  // public: r is part of the signature
    // u = n - r, so that s = inv (k + u d); r + k = n is u = k.
    if (!BN_difference(u, n, r) || !tamzel::ec::widen(u, nw)) return -1;
    // u is widened first so that both sides have nw limbs to compare. k stays secret: only the
    // equality is declassified, and when it holds the nonce is dropped.
    BN_ULONG wraps = equal_mask(u, k, nw);
    tamzel::ec::declassify(&wraps, sizeof wraps);
    if (wraps != 0) return 0;  // public: this k is thrown away
    if (!tamzel::ec::ecdsa_s(group, s, u, dw, k, inv, ctx)) return -1;
    // s is part of the signature from here on, so trimming its leading zero limbs and testing it
    // for zero may depend on its value.
    tamzel::ec::declassify(s);
    bn_trim_top(s);
    return BN_equals_zero(s) ? 0 : 1;
}

}  // namespace tamzel::sm2

namespace {

// A big-number context with one frame open.
struct Pool {
    // The frame opened in the constructor stays open for the Pool's life. Numbers from get belong
    // to the context, so they must not be freed one by one or used after the Pool is gone.
    BN_CTX* ctx;
    explicit Pool(VARL_LIBRARY_CONTEXT* libctx) : ctx(BN_CTX_new_ex(libctx)) {
        if (ctx != nullptr) BN_CTX_start(ctx);
    }
    ~Pool() {
        if (ctx != nullptr) BN_CTX_close_frame(ctx);
        BN_CTX_destroy(ctx);
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    BIGNUM* get() { return BN_CTX_get(ctx); }
};

// e = H(Z || M) as a number.
BIGNUM* sm2_compute_msg_hash(const EVP_MD* digest, const EC_KEY* key, const uint8_t* id, size_t id_len,
                             const uint8_t* msg, size_t msg_len) {
    // The digest is fetched again by name under the key's library context and properties, and this
    // fetched one serves both Z and the message. It is released on the single way out below.
    EVP_MD* md = EVP_MD_obtain(varl_ec_key_peek_libctx(key), EVP_MD_name_of(digest), varl_ec_key_peek_propq(key));
    if (md == nullptr) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    BIGNUM* e = nullptr;
    const int size = EVP_MD_get_size(md);
    Md ctx;
    uint8_t z[64];
    uint8_t h[64];
    // z and h are fixed 64-byte arrays, so a longer digest has to be refused before anything is
    // written to them.
    if (size < 0 || size > static_cast<int>(sizeof z)) {
        SM2_RAISE(SM2_R_INVALID_DIGEST);
    } else if (ctx.ctx == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
    } else if (varl_sm2_compute_z_digest(z, md, id, id_len, key)) {
        if (!EVP_DigestInitEngine(ctx.ctx, md, nullptr) || !EVP_DigestUpdate(ctx.ctx, z, static_cast<size_t>(size)) ||
            !EVP_DigestUpdate(ctx.ctx, msg, msg_len) || !EVP_DigestFinal_ex(ctx.ctx, h, nullptr))
            SM2_RAISE(ERR_R_EVP_LIB);
        else if ((e = BN_from_bytes_be(h, size, nullptr)) == nullptr)
            SM2_RAISE(ERR_R_MALLOC_FAILURE);
    }
    EVP_MD_release(md);
    return e;
}

// Signs the number e, which need not be below the order, since sign_finish reduces e + x1. The
// caller owns the returned signature; nullptr means failure with an error raised.
ECDSA_SIG* sm2_sig_gen(const EC_KEY* key, const BIGNUM* e) {
    const EC_GROUP* group = EC_KEY_peek_group(key);
    const BIGNUM* order = group != nullptr ? EC_GROUP_peek_order(group) : nullptr;
    const BIGNUM* d = EC_KEY_peek_private_scalar(key);
    if (order == nullptr || d == nullptr) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    Point kg(group);
    Pool pool(varl_ec_key_peek_libctx(key));
    BIGNUM* k = pool.ctx != nullptr ? pool.get() : nullptr;
    BIGNUM* x1 = pool.ctx != nullptr ? pool.get() : nullptr;
    BIGNUM* dw = pool.ctx != nullptr ? pool.get() : nullptr;
    BIGNUM* inv = pool.ctx != nullptr ? pool.get() : nullptr;
    BIGNUM* r = BN_new();
    BIGNUM* s = BN_new();
    // r and s are freed here by hand because they live outside the pool: on success they pass to
    // the signature instead.
    auto fail = [&](int reason) -> ECDSA_SIG* {
        SM2_RAISE(reason);
        BN_wipe_and_destroy(r);
        BN_wipe_and_destroy(s);
        return nullptr;
    };
    // Testing inv alone covers k, x1 and dw as well, relying on BN_CTX_get to keep failing once it
    // has failed.
    if (kg.p == nullptr || inv == nullptr || r == nullptr || s == nullptr) return fail(ERR_R_MALLOC_FAILURE);
    const size_t len = field_length(group);
    uint8_t xy[2 * tamzel::ec::fixed::kMaxFieldBytes];
    // Declared after pool, so it runs first on the way out and wipes k, dw and inv while the
    // context still owns them. It covers the error returns below too.
    struct Wipe {
        BIGNUM* a[3];
        ~Wipe() {
            for (BIGNUM* b : a) BN_wipe(b);
        }
    } wipe{{k, dw, inv}};
    // Done once outside the loop: a new nonce changes neither dw nor inv.
    if (const int usable = sign_inverse(group, inv, dw, d, pool.ctx); usable <= 0)
        return fail(usable < 0 ? SM2_R_INVALID_PRIVATE_KEY : ERR_R_BN_LIB);
    for (;;) {
        if (!draw_nonce(group, k, pool.ctx)) return fail(ERR_R_INTERNAL_ERROR);
        // x1 is public once r = e + x1 is; y1 is not told.
        const int fixed = fixed_product(group, k, nullptr, xy, len, pool.ctx);
        if (fixed > 0) {
            // Only the x half is declassified. The y half of xy stays secret and goes with the
            // wipe below, which runs before any further error test.
            tamzel::ec::declassify(xy, len);
            if (BN_from_bytes_be(xy, static_cast<int>(len), x1) == nullptr) return fail(ERR_R_BN_LIB);
        }
        VARNEL_wipe(xy, sizeof xy);
        if (fixed < 0 || (fixed == 0 && (!EC_POINT_mul(group, kg.p, k, nullptr, nullptr, pool.ctx) ||
                                         !EC_POINT_get_affine_coordinates(group, kg.p, x1, nullptr, pool.ctx))))
            return fail(ERR_R_EC_LIB);
        // The generic path leaves x1 marked secret as well, so it is declassified here for both
        // before sign_finish branches on r.
        tamzel::ec::declassify(x1);
        const int done = sign_finish(group, r, s, e, x1, k, dw, inv, pool.ctx);
        if (done < 0) return fail(ERR_R_BN_LIB);
        // A result of 0 falls through to a fresh nonce; k is never used again after a rejected
        // attempt.
        if (done > 0) break;
    }
    ECDSA_SIG* sig = ECDSA_SIG_new();
    if (sig == nullptr || !ECDSA_SIG_adopt_pair(sig, r, s)) {
        ECDSA_SIG_release(sig);
        return fail(ERR_R_MALLOC_FAILURE);
    }
    return sig;
}

// Returns 1 only for a match; a mismatch and every failure give 0, and the failures also raise an
// error. With the toy values n = 11, d = 2, r = 8, s = 7: t = 15 mod 11 = 4, and s + t * d = 15 is
// 4 mod 11, the signer's k, so s G + t P has the same x1 and e + x1 = 3 + 5 gives r back.
int sm2_sig_verify(const EC_KEY* key, const ECDSA_SIG* sig, const BIGNUM* e) {
    const EC_GROUP* group = EC_KEY_peek_group(key);
    const BIGNUM* order = group != nullptr ? EC_GROUP_peek_order(group) : nullptr;
    const EC_POINT* pub = EC_KEY_peek_public_point(key);
    if (order == nullptr || pub == nullptr) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    Pool pool(varl_ec_key_peek_libctx(key));
    Point pt(group);
    BIGNUM* t = pool.ctx != nullptr ? pool.get() : nullptr;
    BIGNUM* x1 = pool.ctx != nullptr ? pool.get() : nullptr;
    if (pt.p == nullptr || x1 == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const BIGNUM* r = ECDSA_SIG_peek_r(sig);
    const BIGNUM* s = ECDSA_SIG_peek_s(sig);
    // Requires 1 <= v < n. Without the upper bound, r + n or s + n would stand for the same
    // residue and one signature would have several forms.
    auto in_range = [&](const BIGNUM* v) {
        return v != nullptr && !BN_sign_negative(v) && !BN_equals_zero(v) && BN_compare(v, order) < 0;
    };
    if (!in_range(r) || !in_range(s)) {
        SM2_RAISE(SM2_R_BAD_SIGNATURE);
        return 0;
    }
    if (!BN_mod_sum(t, r, s, order, pool.ctx)) {
        SM2_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    // With t = 0 the public key would drop out of s G + t P, and the result would no longer depend
    // on the signer.
    if (BN_equals_zero(t)) {
        SM2_RAISE(SM2_R_BAD_SIGNATURE);
        return 0;
    }
    if (!EC_POINT_mul(group, pt.p, s, pub, t, pool.ctx) ||
        !EC_POINT_get_affine_coordinates(group, pt.p, x1, nullptr, pool.ctx)) {
        SM2_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    // t is reused here: the multiplier is no longer needed once the point is computed.
    if (!BN_mod_sum(t, e, x1, order, pool.ctx)) {
        SM2_RAISE(ERR_R_BN_LIB);
        return 0;
    }
    return BN_compare(t, r) == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

// out must have room for one full digest. A null key is let through at first and is refused at the
// group check, before the curve is read.
int varl_sm2_compute_z_digest(uint8_t* out, const EVP_MD* digest, const uint8_t* id, size_t id_len,
                              const EC_KEY* key) {
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    const EC_POINT* pub = key != nullptr ? EC_KEY_peek_public_point(key) : nullptr;
    if (id_len > SM2_MAX_ID_LENGTH) {
        SM2_RAISE(SM2_R_ID_TOO_LARGE);
        return 0;
    }
    Md md;
    Pool pool(key != nullptr ? varl_ec_key_peek_libctx(key) : nullptr);
    BIGNUM* v[7] = {};
    if (md.ctx == nullptr || pool.ctx == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (BIGNUM*& b : v)
        if ((b = pool.get()) == nullptr) {
            SM2_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
    // ENTL: the identifier's length in bits, two bytes big-endian.
    const uint8_t entl[2] = {static_cast<uint8_t>((id_len * 8) >> 8), static_cast<uint8_t>(id_len * 8)};
    if (!EVP_DigestInitEngine(md.ctx, digest, nullptr) || !EVP_DigestUpdate(md.ctx, entl, 2) ||
        (id_len != 0 && !EVP_DigestUpdate(md.ctx, id, id_len))) {
        SM2_RAISE(ERR_R_EVP_LIB);
        return 0;
    }
    // v: p, a, b, xG, yG, xA, yA
    if (group == nullptr || pub == nullptr || !EC_GROUP_get_curve(group, v[0], v[1], v[2], pool.ctx)) {
        SM2_RAISE(ERR_R_EC_LIB);
        return 0;
    }
    const size_t field_len = static_cast<size_t>(BN_bit_length(v[0]) + 7) / 8;
    // Asks for at least one byte, so that a null result can only mean a failed allocation.
    uint8_t* buf = static_cast<uint8_t*>(VARL_zalloc(field_len == 0 ? 1 : field_len));
    if (buf == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    bool ok = EC_POINT_get_affine_coordinates(group, EC_GROUP_peek_generator(group), v[3], v[4], pool.ctx) &&
              EC_POINT_get_affine_coordinates(group, pub, v[5], v[6], pool.ctx);
    // Starts at 1 because p in v[0] serves only to find the width and is not hashed. Each of the
    // other six is padded to that width: a 256-bit field adds 6 * 32 = 192 bytes. The first
    // failure stops the loop, and buf is still freed below.
    for (int i = 1; ok && i < 7; ++i)
        ok = pad_bytes(v[i], buf, field_len) && EVP_DigestUpdate(md.ctx, buf, field_len);
    ok = ok && EVP_DigestFinal_ex(md.ctx, out, nullptr);
    VARL_free(buf);
    if (!ok) SM2_RAISE(ERR_R_INTERNAL_ERROR);
    return ok ? 1 : 0;
}

// dgst is taken as e directly: neither Z nor the message is hashed here, so the caller must have
// done so. There is no room parameter, so sig has to be large enough for the longest DER pair on
// this curve. Returns 1 or -1.
int varl_sm2_internal_sign(const unsigned char* dgst, int dgst_len, unsigned char* sig, unsigned int* sig_len,
                           EC_KEY* key) {
    if (dgst == nullptr || dgst_len < 0 || sig == nullptr || sig_len == nullptr || key == nullptr) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    BIGNUM* e = BN_from_bytes_be(dgst, dgst_len, nullptr);
    if (e == nullptr) {
        SM2_RAISE(ERR_R_BN_LIB);
        return -1;
    }
    ECDSA_SIG* s = sm2_sig_gen(key, e);
    BN_destroy(e);
    // The encoder moves the pointer it is given past what it wrote, so it gets a copy.
    unsigned char* p = sig;
    const int len = s != nullptr ? ECDSA_SIG_to_der(s, &p) : -1;
    ECDSA_SIG_release(s);
    if (len < 0) {
        SM2_RAISE(ERR_R_INTERNAL_ERROR);
        return -1;
    }
    *sig_len = static_cast<unsigned int>(len);
    return 1;
}

// Returns 1 for a valid signature, 0 for one that does not verify and -1 for bad arguments or
// encoding, so callers must compare with 1 rather than test for nonzero. As in signing, dgst is
// already e.
int varl_sm2_internal_verify(const unsigned char* dgst, int dgst_len, const unsigned char* sig, int sig_len,
                             EC_KEY* key) {
    if (dgst == nullptr || dgst_len < 0 || sig == nullptr || sig_len < 0 || key == nullptr) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    ECDSA_SIG* s = ECDSA_SIG_new();
    if (s == nullptr) {
        SM2_RAISE(ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // The DER must be exactly what re-encoding the pair gives.
    const unsigned char* p = sig;
    unsigned char* again = nullptr;
    int again_len = -1;
    if (ECDSA_SIG_from_der(&s, &p, sig_len) != nullptr && p == sig + sig_len)
        again_len = ECDSA_SIG_to_der(s, &again);
    // When parsing fails or bytes are left over, again_len stays -1 and cannot equal sig_len, so
    // memcmp never sees the null buffer.
    const bool same = again_len == sig_len && std::memcmp(again, sig, static_cast<size_t>(sig_len)) == 0;
    VARL_free(again);
    if (!same) {
        SM2_RAISE(SM2_R_INVALID_ENCODING);
        ECDSA_SIG_release(s);
        return -1;
    }
    BIGNUM* e = BN_from_bytes_be(dgst, dgst_len, nullptr);
    if (e == nullptr) {
        SM2_RAISE(ERR_R_BN_LIB);
        ECDSA_SIG_release(s);
        return -1;
    }
    const int r = sm2_sig_verify(key, s, e);
    BN_destroy(e);
    ECDSA_SIG_release(s);
    return r;
}

// Signs the message itself: e comes from the identifier, the public key and msg, so the key needs
// its public point as well as the private scalar. The caller releases the result.
ECDSA_SIG* varl_sm2_message_sign(const EC_KEY* key, const EVP_MD* digest, const uint8_t* id, size_t id_len,
                                 const uint8_t* msg, size_t msg_len) {
    BIGNUM* e = sm2_compute_msg_hash(digest, key, id, id_len, msg, msg_len);
    if (e == nullptr) return nullptr;
    ECDSA_SIG* sig = sm2_sig_gen(key, e);
    BN_destroy(e);
    return sig;
}

// id must be the same bytes used for signing, since it enters e through Z. A failure to compute
// the hash returns 0, like a bad signature.
int varl_sm2_message_verify(const EC_KEY* key, const EVP_MD* digest, const ECDSA_SIG* sig, const uint8_t* id,
                            size_t id_len, const uint8_t* msg, size_t msg_len) {
    BIGNUM* e = sm2_compute_msg_hash(digest, key, id, id_len, msg, msg_len);
    if (e == nullptr) return 0;
    const int r = sm2_sig_verify(key, sig, e);
    BN_destroy(e);
    return r;
}

// Accepts 1 <= d <= n - 2, one value fewer than the usual range, because sign_inverse refuses d =
// n - 1.
int varl_sm2_key_private_check(const EC_KEY* key) {
    const EC_GROUP* group = key != nullptr ? EC_KEY_peek_group(key) : nullptr;
    const BIGNUM* d = key != nullptr ? EC_KEY_peek_private_scalar(key) : nullptr;
    const BIGNUM* order = group != nullptr ? EC_GROUP_peek_order(group) : nullptr;
    if (d == nullptr || order == nullptr) {
        SM2_RAISE(ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Works on a copy, since the order belongs to the group. With n = 11, max is 10 and the strict
    // comparison lets 1 to 9 through.
    BIGNUM* max = BN_duplicate(order);
    const bool ok = max != nullptr && BN_decrement_by_word(max, 1) && !BN_sign_negative(d) && !BN_equals_zero(d) &&
                    BN_compare(d, max) < 0;
    BN_destroy(max);
    if (!ok) SM2_RAISE(SM2_R_INVALID_PRIVATE_KEY);
    return ok ? 1 : 0;
}

}  // extern "C"
