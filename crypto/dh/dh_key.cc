// DH key pairs, the shared secret, the public value as bytes, parameter
// arrays and duplication.
#include <cstring>
#include <utility>

#include "dh_local.h"
#include "internal/bn.h"
#include "internal/call.h"
#include "internal/constant_time.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_set.h"
#include "internal/slots.h"

using tamzel::ffc::Frame;
using tamzel::ffc::Owned;
using tamzel::ffc::Pool;

namespace tamzel::dh {

bool modulus_size_ok(const DH* dh, bool* too_large) {
    const int bits = BN_bit_length(dh->params.p);
    *too_large = bits > DH_MAX_MODULUS_BITS;
    if (*too_large) {
        VARL_RAISE_AS("DH", ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE);
        return false;
    }
    if (bits < DH_MIN_MODULUS_BITS) {
        VARL_RAISE_AS("DH", ERR_LIB_DH, DH_R_MODULUS_TOO_SMALL);
        return false;
    }
    return true;
}

}  // namespace tamzel::dh

namespace {

BN_MONT_CTX* mont_of(const DH* dh, BN_CTX* ctx) {
    auto* d = const_cast<DH*>(dh);
    return BN_MONT_CTX_setup_shared(&d->method_mont_p, d->lock, dh->params.p, ctx);
}

// A trimmed result below p back to p's n limbs, its limbs above the used
// count cleared under a mask: the count is never branched on. CT: n.
bool widen_trimmed(BIGNUM* a, int n) {
    if (a->allocated < n) return false;  // public: the allocation
    const auto used = static_cast<BN_ULONG>(a->used);
    for (int i = 0; i < n; ++i)
        a->limbs[i] &= tamzel::ct::lt(static_cast<BN_ULONG>(i), used);
    a->used = n;
    return true;
}

// All ones when a (of n limbs) equals b (b NULL: zero), without a branch
// on the limbs. CT: n.
BN_ULONG limbs_equal(const BIGNUM* a, const BIGNUM* b, int n) {
    BN_ULONG d = 0;
    for (int i = 0; i < n; ++i) {
        const BN_ULONG x = a->limbs[i];
        const BN_ULONG y = b != nullptr && i < b->used ? b->limbs[i] : 0;
        d |= x ^ y;
    }
    return tamzel::ct::is_zero(d);
}

// The peer check runs when the peer is attached and again at derivation:
// the last value found in the subgroup (with its p) is kept on the object,
// so the second run is a comparison.
bool passed_before(const DH* dh, const BIGNUM* peer) {
    if (!CRYPTO_lock_shared(dh->lock)) return false;
    const bool known = dh->passed_peer != nullptr && BN_compare(dh->passed_peer, peer) == 0 &&
                       BN_compare(dh->passed_p, dh->params.p) == 0;
    CRYPTO_lock_release(dh->lock);
    return known;
}

void remember_passed(const DH* dh, const BIGNUM* peer) {
    auto* d = const_cast<DH*>(dh);
    BIGNUM* y = BN_duplicate(peer);
    BIGNUM* p = BN_duplicate(dh->params.p);
    if (y != nullptr && p != nullptr && CRYPTO_lock_exclusive(d->lock)) {
        std::swap(y, d->passed_peer);
        std::swap(p, d->passed_p);
        CRYPTO_lock_release(d->lock);
    }
    BN_destroy(y);
    BN_destroy(p);
}

// Whether x < 2^bits, without a branch on x; only the verdict is revealed.
// CT: x's limb count and bits.
bool fits_bits(const BIGNUM* x, int bits) {
    BN_ULONG above = 0;
    for (int i = 0; i < x->used; ++i) {
        const int lo = 32 * i;  // public: positions
        const BN_ULONG mask = lo >= bits ? ~BN_ULONG{0} : lo + 32 <= bits ? 0 : ~BN_ULONG{0} << (bits - lo);
        above |= x->limbs[i] & mask;
    }
    const BN_ULONG fits = tamzel::ct::is_zero(above);
    varl_ffc_declassify_bytes(&fits, sizeof(fits));
    return fits != 0;  // public: declassified
}

}  // namespace

extern "C" {

// The peer value must lie in (1, p - 1) and, with q known, in the subgroup
// of order q (SP 800-56A rev 3, 5.6.2.3.1). For a named safe-prime group
// q = (p - 1) / 2, and y^q = 1 exactly when y is a square modulo p.
int varl_dh_check_peer_value(const DH* dh, const BIGNUM* peer) {
    int res = 0;
    if (!varl_ffc_check_public_key_range(&dh->params, peer, &res)) {
        VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH,
                      (res & FFC_ERROR_PUBKEY_TOO_SMALL) ? DH_R_CHECK_PUBKEY_TOO_SMALL
                      : res != 0                         ? DH_R_CHECK_PUBKEY_TOO_LARGE
                                                         : DH_R_INVALID_PUBKEY);
        return 0;
    }
    if (dh->params.q == nullptr) return 1;
    bool in_subgroup;
    if (varl_dh_has_safe_prime_group(dh)) {
        in_subgroup = passed_before(dh, peer);
        if (!in_subgroup) {
            Pool pool(nullptr);
            if (pool.get() == nullptr) return 0;
            in_subgroup = varl_ffc_jacobi(peer, dh->params.p, pool.get()) == 1;
            if (in_subgroup) remember_passed(dh, peer);
        }
    } else {
        in_subgroup = varl_ffc_check_public_key(&dh->params, peer, &res) == 1;
    }
    if (!in_subgroup) VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH, DH_R_CHECK_PUBKEY_INVALID);
    return in_subgroup ? 1 : 0;
}

int varl_dh_make_public_value(BN_CTX* ctx, const DH* dh, const BIGNUM* priv_key, BIGNUM* pub_key) {
    BIGNUM x;
    bn_record_init(&x);
    BN_alias_with_flags(&x, priv_key, BN_FLAG_CONSTANT_TIME);
    BN_MONT_CTX* mont = nullptr;
    if ((dh->flags & DH_FLAG_CACHE_MONT_P) && (mont = mont_of(dh, ctx)) == nullptr) return 0;
    int ok = tamzel::call(dh->meth->bn_mod_exp, dh, pub_key, dh->params.g, &x, dh->params.p, ctx, mont);
    std::memset(&x, 0, sizeof(x));
    return ok != 0;
}

int varl_dh_generate_key(DH* dh) {
    bool too_large = false;
    if (dh->params.p == nullptr || !tamzel::dh::modulus_size_ok(dh, &too_large)) return 0;
    Pool pool(dh->libctx);
    if (pool.get() == nullptr) return 0;
    BN_CTX* ctx = pool.get();
    Owned new_priv;
    Owned new_pub;
    BIGNUM* priv = dh->priv_key;
    bool ok = true;
    if (priv == nullptr) {
        new_priv.reset(BN_new_in_secure_heap());
        priv = new_priv.get();
        if (priv == nullptr)
            ok = false;
        else
            BN_add_flags(priv, BN_FLAG_CONSTANT_TIME);
        const int pbits = BN_bit_length(dh->params.p);
        const int qbits = dh->params.q != nullptr ? BN_bit_length(dh->params.q) : 0;
        if (!ok) {
        } else if (dh->params.nid != 0) {
            // A named group: below q, of the group's strength.
            ok = dh->params.q != nullptr && dh->length <= qbits &&
                 varl_ffc_make_private_key(ctx, &dh->params, dh->length, varl_ffc_modulus_strength(pbits), priv);
        } else if (dh->params.q == nullptr) {
            // PKCS#3: l bits with the top bit set.
            const int l = dh->length != 0 ? dh->length : pbits - 1;
            ok = (dh->length == 0 || dh->length < pbits) &&
                 BN_secret_rand_ex(priv, l, 0, 0, 0, ctx) != 0;
            // With g = 2 and p = 3 mod 8 only even exponents are useful.
            if (ok && BN_equals_word(dh->params.g, 2) && !BN_test_bit(dh->params.p, 2))
                ok = BN_disable_bit(priv, 0) != 0;
        } else {
            ok = varl_ffc_params_simple_validate(dh->libctx, &dh->params, FFC_PARAM_TYPE_DH, nullptr) &&
                 varl_ffc_make_private_key(ctx, &dh->params, qbits, 80, priv);
        }
    }
    BIGNUM* pub = dh->pub_key;
    if (ok && pub == nullptr) {
        new_pub.reset(BN_new());
        pub = new_pub.get();
        ok = pub != nullptr;
    }
    if (ok) ok = varl_dh_make_public_value(ctx, dh, priv, pub) != 0;
    if (!ok) {
        VARL_RAISE_AS("DH_make_key", ERR_LIB_DH, ERR_R_BN_LIB);
        return 0;
    }
    dh->pub_key = pub;
    dh->priv_key = priv;
    new_pub.release();
    new_priv.release();
    dh->dirty_cnt++;
    return 1;
}

int varl_dh_compute_key(unsigned char* key, const BIGNUM* pub_key, DH* dh) {
    bool too_large = false;
    if (dh->params.p == nullptr) {
        VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return -1;
    }
    if (!tamzel::dh::modulus_size_ok(dh, &too_large)) return too_large ? -1 : 0;
    Pool pool(dh->libctx);
    if (pool.get() == nullptr) return -1;
    BN_CTX* ctx = pool.get();
    Frame f(ctx);
    BIGNUM* z = f.get();
    BIGNUM* pm1 = f.get();
    if (pm1 == nullptr) return -1;
    if (dh->priv_key == nullptr) {
        VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH, DH_R_NO_PRIVATE_VALUE);
        return -1;
    }
    if (!varl_dh_check_peer_value(dh, pub_key)) return -1;
    BN_MONT_CTX* mont = nullptr;
    if ((dh->flags & DH_FLAG_CACHE_MONT_P) && (mont = mont_of(dh, ctx)) == nullptr) return -1;
    // The private value marked constant time through a view: the key may be
    // shared between tasks, so it is not written here.
    BIGNUM x;
    bn_record_init(&x);
    BN_alias_with_flags(&x, dh->priv_key, BN_FLAG_CONSTANT_TIME);
    int ret = -1;
    // A private value below 2^length (the group's or the key's generation
    // length, public) needs only that many bits of the exponentiation.
    const int length = dh->length > 0 ? dh->length : dh->params.keylength;
    const bool short_x = !varl_dh_uses_foreign_method(dh) && length > 0 && fits_bits(dh->priv_key, length);
    if (!(short_x ? bn_mod_exp_mont_consttime_bits(z, pub_key, &x, length, dh->params.p, ctx, mont)
                  : tamzel::call(dh->meth->bn_mod_exp, const_cast<const DH*>(dh), z, pub_key,
                                 const_cast<const BIGNUM*>(&x), dh->params.p, ctx, mont))) {
        VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH, ERR_R_BN_LIB);
    } else if (BN_assign(pm1, dh->params.p) == nullptr || !BN_decrement_by_word(pm1, 1) ||
               !widen_trimmed(z, pm1->used)) {
        VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH, ERR_R_BN_LIB);
    } else {
        // z = 0, 1 or p - 1 means a peer value of small order.
        const int size = DH_query_size(dh);
        const BN_ULONG bad = limbs_equal(z, BN_const_one(), pm1->used) | limbs_equal(z, pm1, pm1->used) |
                             limbs_equal(z, nullptr, pm1->used);
        varl_ffc_declassify_bytes(&bad, sizeof(bad));
        if (bad != 0)  // public: only a peer outside the group fails here
            VARL_RAISE_AS("DH_compute_key", ERR_LIB_DH, DH_R_INVALID_SECRET);
        else
            ret = BN_to_bytes_be_padded(z, key, size);
    }
    BN_wipe(z);
    return ret;
}

// Leading zero bytes go without a branch or index on the secret: the
// bytes move left by each power of two of the zero count under a mask.
int DH_derive_secret(unsigned char* out, const BIGNUM* peer, DH* dh) {
    const int n = tamzel::call(dh->meth->compute_key, out, peer, dh);
    if (n <= 0) return n;
    const size_t len = static_cast<size_t>(n);
    size_t zeros = 0;
    size_t still = ~size_t{0};
    for (size_t i = 0; i < len; ++i) {
        still &= tamzel::ct::is_zero<size_t>(out[i]);
        zeros += still & 1;
    }
    for (size_t shift = 1; shift < len; shift <<= 1) {
        const auto m = static_cast<uint8_t>(~tamzel::ct::is_zero<size_t>(zeros & shift));
        for (size_t i = 0; i < len; ++i) {
            const uint8_t src = i + shift < len ? out[i + shift] : 0;  // public: positions only
            out[i] = tamzel::ct::select<uint8_t>(m, src, out[i]);
        }
    }
    return static_cast<int>(len - zeros);
}

int DH_derive_secret_padded(unsigned char* out, const BIGNUM* peer, DH* dh) {
    const int n = tamzel::call(dh->meth->compute_key, out, peer, dh);
    const int size = DH_query_size(dh);
    if (n <= 0 || n >= size) return n;
    const int pad = size - n;
    std::memmove(out + pad, out, static_cast<size_t>(n));
    std::memset(out, 0, static_cast<size_t>(pad));
    return size;
}

int varl_dh_buf2key(DH* dh, const unsigned char* buf, size_t len) {
    Owned y(BN_from_bytes_be(buf, static_cast<int>(len), nullptr));
    if (y.get() == nullptr) {
        VARL_RAISE(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    if (dh->params.p == nullptr || BN_bit_length(dh->params.p) == 0) {
        VARL_RAISE(ERR_LIB_DH, DH_R_NO_PARAMETERS_SET);
        return 0;
    }
    int res = 0;
    if (!varl_dh_check_public_key_range(dh, y.get(), &res)) {
        VARL_RAISE(ERR_LIB_DH, DH_R_INVALID_PUBKEY);
        return 0;
    }
    return DH_attach_key_pair(dh, y.release(), nullptr);
}

size_t varl_dh_key2buf(const DH* dh, unsigned char** pbuf, size_t size, int alloc) {
    if (dh->params.p == nullptr || dh->pub_key == nullptr || DH_query_size(dh) == 0 ||
        BN_bit_length(dh->pub_key) == 0) {
        VARL_RAISE(ERR_LIB_DH, DH_R_INVALID_PUBKEY);
        return 0;
    }
    const size_t p_size = static_cast<size_t>(DH_query_size(dh));
    if (pbuf == nullptr) return p_size;
    unsigned char* buf = nullptr;
    if (alloc) {
        buf = static_cast<unsigned char*>(VARL_malloc(p_size));
        if (buf == nullptr) {
            VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    } else {
        buf = *pbuf;
        if (buf == nullptr) return p_size;
        if (size < p_size) {
            VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
            return 0;
        }
    }
    if (BN_to_bytes_be_padded(dh->pub_key, buf, static_cast<int>(p_size)) != static_cast<int>(p_size)) {
        if (alloc) VARL_free(buf);
        VARL_RAISE(ERR_LIB_DH, DH_R_BN_ERROR);
        return 0;
    }
    *pbuf = buf;
    return p_size;
}

int varl_dh_params_import(DH* dh, const VARL_PARAM* params) {
    if (dh == nullptr) return 0;
    const BIGNUM* old_p = dh->params.p;
    if (!varl_ffc_params_import(&dh->params, params)) return 0;
    if (dh->params.p != old_p) {
        BN_MONT_CTX_destroy(dh->method_mont_p);
        dh->method_mont_p = nullptr;
    }
    varl_dh_recognise_named_group(dh);
    const VARL_PARAM* e = VARL_PARAM_find_const(params, "priv_len");
    if (e != nullptr) {
        long v = 0;
        if (!VARL_PARAM_read_long(e, &v)) return 0;
        dh->length = static_cast<int32_t>(v);
    }
    dh->dirty_cnt++;
    return 1;
}

int varl_dh_key_import(DH* dh, const VARL_PARAM* params, int include_private) {
    Owned priv;
    Owned pub;
    const VARL_PARAM* e = nullptr;
    BIGNUM* v = nullptr;
    if (include_private && (e = VARL_PARAM_find_const(params, "priv")) != nullptr) {
        if (!VARL_PARAM_read_bignum(e, &v)) return 0;
        BN_add_flags(v, BN_FLAG_CONSTANT_TIME);
        priv.reset(v);
        v = nullptr;
    }
    if ((e = VARL_PARAM_find_const(params, "pub")) != nullptr) {
        if (!VARL_PARAM_read_bignum(e, &v)) return 0;
        pub.reset(v);
    }
    return DH_attach_key_pair(dh, pub.release(), priv.release());
}

int varl_dh_params_export(const DH* dh, VARL_PARAM_BLD* bld, VARL_PARAM* params) {
    if (!varl_ffc_params_export(&dh->params, bld, params)) return 0;
    return dh->length <= 0 || varl_param_put_long(bld, params, "priv_len", dh->length);
}

int varl_dh_key_export(const DH* dh, VARL_PARAM_BLD* bld, VARL_PARAM* params, int include_private) {
    if (include_private && dh->priv_key != nullptr && !varl_param_put_bignum(bld, params, "priv", dh->priv_key))
        return 0;
    return dh->pub_key == nullptr || varl_param_put_bignum(bld, params, "pub", dh->pub_key);
}

DH* varl_dh_duplicate(const DH* dh, int selection) {
    if (varl_dh_uses_foreign_method(dh)) return nullptr;
    DH* d = varl_dh_create_in_context(dh->libctx);
    if (d == nullptr) return nullptr;
    d->length = dh->length;
    bool ok = true;
    if ((selection & 0x4) && !varl_ffc_params_duplicate_into(&d->params, &dh->params)) ok = false;
    d->flags = dh->flags;
    if (ok && (selection & 0x2)) {
        if (!(selection & 0x4)) ok = false;
        else if (dh->pub_key != nullptr && (d->pub_key = BN_duplicate(dh->pub_key)) == nullptr) ok = false;
    }
    if (ok && (selection & 0x1)) {
        if (!(selection & 0x4)) ok = false;
        else if (dh->priv_key != nullptr && (d->priv_key = BN_duplicate(dh->priv_key)) == nullptr) ok = false;
    }
    if (ok && !CRYPTO_dup_ex_data(CRYPTO_EX_INDEX_DH, &d->ex_data, &dh->ex_data)) ok = false;
    if (!ok) {
        DH_release(d);
        return nullptr;
    }
    return d;
}

}  // extern "C"

TAMZEL_SLOT(DH_derive_secret, DH_derive_secret);
TAMZEL_SLOT(DH_derive_secret_padded, DH_derive_secret_padded);
