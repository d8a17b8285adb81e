// ECDH (SEC 1 3.3.1, with the cofactor variant) and the X9.63 key
// derivation over its shared secret.
#include <cstring>

#include "internal/ec_key_impl.h"
#include "internal/ec_ladder.h"
#include "internal/mem.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/params.h"

using namespace tamzel::ec;

extern "C" {

// Computes the ECDH shared secret and, as a separate step, derives key bytes from a secret with
// the X9.63 KDF. The first entry hands over to the curve method's ecdh_derive slot;
// varl_ecdh_simple_compute_key has the same signature and does the arithmetic itself. It
// multiplies the peer point by the private scalar, tries fixed-width or ladder code first, and
// falls back to EC_POINT_mul when that does not serve the curve. On success the caller owns the
// buffer in *out; on failure *out is not written.
int varl_ecdh_compute_key(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key) {
    if (key->key_group == nullptr || key->key_group->method->ecdh_derive == nullptr) {
        EC_RAISE(EC_R_CURVE_DOES_NOT_SUPPORT_ECDH);
        return 0;
    }
    return tamzel::call(key->key_group->method->ecdh_derive, out, outlen, peer, key);
}

int varl_ecdh_simple_compute_key(unsigned char** out, size_t* outlen, const EC_POINT* peer, const EC_KEY* key) {
    const EC_GROUP* g = key->key_group;
    // The pool is asked for secure memory because x will hold secret values: first perhaps the
    // scalar, later the shared coordinate.
    Pool pool(nullptr, key->library_context, Pool::kSecure);
    if (!pool.ok()) return 0;
    Frame frame(pool.get());
    BIGNUM* x = BN_CTX_get(pool.get());
    if (x == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const BIGNUM* d = key->private_scalar;
    if (d == nullptr) {
        EC_RAISE(EC_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    const BIGNUM* scalar = d;
    if (key->key_flags & EC_KEY_COFACTOR_ECDH) {
        // x is about to hold h * d, which is as secret as d, so it is flagged before the product
        // is written.
        BN_add_flags(x, BN_FLAG_CONSTANT_TIME);
        if (g->group_cofactor == nullptr || BN_equals_zero(g->group_cofactor) ||
            !BN_multiply(x, g->group_cofactor, d, pool.get())) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        scalar = x;
    }
    if (!secret_mul_allowed(g)) return 0;
    EC_POINT* p = EC_POINT_new(g);
    if (p == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    // Length of the field, not of the value, so a small x keeps its leading zeros: degree 521
    // gives 66 bytes.
    const size_t len = (static_cast<size_t>(EC_GROUP_get_degree(g)) + 7) / 8;
    unsigned char* buf = nullptr;
    // The shared x goes out as the fixed-width bytes the product gives,
    // never through a big number. The fixed-width forms check the peer
    // themselves; the ladders' caller does.
    fixed::Affine a{};
    const bool fixed = fixed_curve(g).has_value();
    if (!fixed && EC_POINT_is_on_curve(g, peer, pool.get()) != 1) {
        EC_RAISE(EC_R_POINT_IS_NOT_ON_CURVE);
        BN_wipe(x);
        EC_POINT_release_wiped(p);
        return 0;
    }
    // Nonzero means the request was handled, with a negative value for failure; 0 sends control on
    // to the generic path below.
    const int served = fixed ? fixed_mul_affine(g, &a, nullptr, peer, scalar, pool.get())
                             : secret_mul_affine(g, &a, scalar, peer, pool.get());
    if (served != 0) {
        // The flag depends on the secret scalar, but the return value reveals it anyway, so it is
        // declassified before the branch.
        declassify(&a.infinity, sizeof a.infinity);
        if (served < 0 || a.infinity) {
            EC_RAISE(EC_R_POINT_ARITHMETIC_FAILURE);
        } else if ((buf = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) {
            EC_RAISE(ERR_R_MALLOC_FAILURE);
        } else {
            std::memcpy(buf, a.x, len);
            *out = buf;
            *outlen = len;
            ok = 1;
        }
        // a still holds the shared x after the copy to buf, so it is wiped on success and failure.
        VARNEL_wipe(&a, sizeof a);
        BN_wipe(x);
        EC_POINT_release_wiped(p);
        return ok;
    }
    // The fixed-width forms check the peer themselves; a point off the curve
    // would have k P computed on another curve, whose small subgroups give
    // away bits of the key.
    if (EC_POINT_is_on_curve(g, peer, pool.get()) != 1) {
        EC_RAISE(EC_R_POINT_IS_NOT_ON_CURVE);
    } else if (!EC_POINT_mul(g, p, nullptr, peer, scalar, pool.get()) ||
               !EC_POINT_get_affine_coordinates(g, p, x, nullptr, pool.get())) {
        EC_RAISE(EC_R_POINT_ARITHMETIC_FAILURE);
    } else if ((buf = static_cast<unsigned char*>(VARL_malloc(len))) == nullptr) {
        EC_RAISE(ERR_R_MALLOC_FAILURE);
    } else if (bn_to_bytes_padded_ct(x, buf, static_cast<int>(len), 0) != static_cast<int>(len)) {
        // x lies below p, so it always fits.
        EC_RAISE(ERR_R_INTERNAL_ERROR);
    } else {
        *out = buf;
        *outlen = len;
        // The caller owns the buffer now; clearing the local pointer keeps the cleanup below from
        // freeing it.
        buf = nullptr;
        ok = 1;
    }
    // Non-null here means the conversion failed, and the buffer may hold part of the secret.
    if (buf != nullptr) VARL_clear_free(buf, len);
    BN_wipe(x);
    EC_POINT_release_wiped(p);
    return ok;
}

int varl_ecdh_derive_x963_kdf(unsigned char* out, size_t outlen, const unsigned char* z, size_t zlen,
                              const unsigned char* sinfo, size_t sinfolen, const EVP_MD* md,
                              VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    EVP_KDF* kdf = EVP_KDF_obtain(libctx, "X963KDF", propq);
    EVP_KDF_CTX* ctx = kdf != nullptr ? EVP_KDF_CTX_new(kdf) : nullptr;
    int ok = 0;
    if (ctx != nullptr) {
        // Gives the parameter a non-null pointer when there is no shared info. sinfolen must then
        // be 0, which the UKM control ensures by zeroing the length for a null pointer.
        static const unsigned char kEmpty[1] = {0};
        // A length of 0 for the digest name means that it is measured as a C string. The
        // terminator must stay last, as it ends the list.
        VARL_PARAM params[4] = {
            VARL_PARAM_make_utf8_string("digest", const_cast<char*>(EVP_MD_name_of(md)), 0),
            VARL_PARAM_make_octet_string("key", const_cast<unsigned char*>(z), zlen),
            VARL_PARAM_make_octet_string("info", const_cast<unsigned char*>(sinfo != nullptr ? sinfo : kEmpty),
                                         sinfolen),
            VARL_PARAM_make_terminator()};
        // Reduces the result to 1 or 0, so a negative error does not read as true in the caller's
        // && chain.
        ok = EVP_KDF_derive_key(ctx, out, outlen, params) > 0;
    }
    EVP_KDF_CTX_dispose(ctx);
    EVP_KDF_release(kdf);
    return ok;
}

// For callers with neither a library context nor a property query; both go on as null.
int varl_ecdh_x963_kdf_no_ctx(unsigned char* out, size_t outlen, const unsigned char* z, size_t zlen,
                              const unsigned char* sinfo, size_t sinfolen, const EVP_MD* md) {
    return varl_ecdh_derive_x963_kdf(out, outlen, z, zlen, sinfo, sinfolen, md, nullptr, nullptr);
}

}  // extern "C"
