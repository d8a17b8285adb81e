// Private values below q and the public- and private-value checks.
#include "internal/ffc.h"

extern "C" {

// x uniform in [1, min(2^N, q)) (SP 800-56A rev 3, 5.6.1.1.4).
int varl_ffc_make_private_key(BN_CTX* ctx, const ffc_params* params, int N, int s, BIGNUM* priv) {
    if (s == 0) return 0;
    // A zero N falls back to the record's keylength, then to 2 * s; the N used must lie between 2
    // * s and the bit length of q.
    if (N == 0) N = params->keylength != 0 ? params->keylength : 2 * s;
    if (params->q == nullptr || N < 2 * s || N > BN_bit_length(params->q)) return 0;
    tamzel::ffc::Owned two_n(BN_new());
    if (two_n.get() == nullptr || !BN_assign_word(two_n.get(), 1) || !BN_lshift(two_n.get(), two_n.get(), N))
        return 0;
    const BIGNUM* m = BN_compare(two_n.get(), params->q) > 0 ? params->q : two_n.get();
    do {
        // The draw covers 0 to 2^N - 1 and the increment moves it to 1 to 2^N, so zero cannot come
        // out. With q = 11 and N = 4 the bound m is 11, and draws of 10 or more are retried.
        if (!BN_secret_rand_ex(priv, N, -1, 0, static_cast<unsigned>(s), ctx) || !BN_increment_by_word(priv, 1))
            return 0;
    } while (BN_compare(priv, m) >= 0);  // public: rejection of a draw reveals nothing of the kept one
    return 1;
}

// Accepts 2 to p - 2, which shuts out 0, 1 and p - 1. A return of 0 with *ret still 0 means a
// failure or a missing p, not a verdict on the key.
int varl_ffc_check_public_key_range(const ffc_params* params, const BIGNUM* pub_key, int* ret) {
    *ret = 0;
    tamzel::ffc::Pool pool(nullptr);
    if (pool.get() == nullptr || params->p == nullptr) return 0;
    tamzel::ffc::Frame f(pool.get());
    BIGNUM* t = f.get();
    if (t == nullptr || !BN_assign_word(t, 1)) return 0;
    if (BN_compare(pub_key, t) <= 0) {
        *ret |= FFC_ERROR_PUBKEY_TOO_SMALL;
        return 0;
    }
    if (BN_assign(t, params->p) == nullptr || !BN_decrement_by_word(t, 1)) return 0;
    if (BN_compare(pub_key, t) >= 0) {
        *ret |= FFC_ERROR_PUBKEY_TOO_LARGE;
        return 0;
    }
    return 1;
}

int varl_ffc_check_public_key(const ffc_params* params, const BIGNUM* pub_key, int* ret) {
    if (!varl_ffc_check_public_key_range(params, pub_key, ret)) return 0;
    // Without q the subgroup cannot be tested, so the range check alone decides.
    if (params->q == nullptr) return 1;
    tamzel::ffc::Pool pool(nullptr);
    if (pool.get() == nullptr) return 0;
    bool in_subgroup;
    if (params->nid > FFC_ID_DH_2048_256) {
        // A named safe-prime group: q = (p - 1) / 2 with p prime, so y^q is
        // the Legendre symbol (y/p) (Euler's criterion).
        const int j = varl_ffc_jacobi(pub_key, params->p, pool.get());
        // -2 is an operand or allocation failure, so no flag is set. For p = 23 and q = 11, y = 2
        // gives 1 and y = 5 gives -1, which is refused.
        if (j == -2) return 0;
        in_subgroup = j == 1;
    } else {
        tamzel::ffc::Frame f(pool.get());
        BIGNUM* t = f.get();
        if (t == nullptr || !BN_mod_exponentiate(t, pub_key, params->q, params->p, pool.get())) return 0;
        in_subgroup = BN_equals_one(t);
    }
    if (!in_subgroup) {
        *ret |= FFC_ERROR_PUBKEY_INVALID;
        return 0;
    }
    return 1;
}

// Accepts 1 to upper - 1.
int varl_ffc_check_private_key(const BIGNUM* upper, const BIGNUM* priv, int* ret) {
    *ret = 0;
    if (BN_compare(priv, BN_const_one()) < 0) {
        *ret |= FFC_ERROR_PRIVKEY_TOO_SMALL;
        return 0;
    }
    if (BN_compare(priv, upper) >= 0) {
        *ret |= FFC_ERROR_PRIVKEY_TOO_LARGE;
        return 0;
    }
    return 1;
}

}  // extern "C"
