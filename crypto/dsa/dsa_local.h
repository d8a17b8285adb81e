// Private to crypto/dsa: the DSA object, its method table and signatures.
#ifndef TAMZEL_CRYPTO_DSA_LOCAL_H
#define TAMZEL_CRYPTO_DSA_LOCAL_H

#include "internal/dsa.h"

struct dsa_sig_st {
    BIGNUM* r;
    BIGNUM* s;
};

struct dsa_meth_st {
    char* name;
    DSA_sign_fn sign;
    DSA_sign_setup_fn sign_setup;
    DSA_verify_fn verify;
    DSA_mod_exp_fn mod_exp;
    DSA_bn_mod_exp_fn bn_mod_exp;
    DSA_init_fn init;
    DSA_finish_fn finish;
    int flags;
    void* app_data;
    DSA_paramgen_fn paramgen;
    DSA_keygen_fn keygen;
};

typedef struct dsa_comb_st DSA_COMB;
typedef struct dsa_vtab_st DSA_VTAB;

struct dsa_st {
    int32_t version;
    ffc_params params;
    BIGNUM* pub_key;
    BIGNUM* priv_key;
    int flags;
    BN_MONT_CTX* method_mont_p;  // made once under lock, then read-only
    DSA_COMB* g_comb;            // powers of g for signing; made once under lock
    DSA_VTAB* verify_table;      // powers of g and y for verifying; made once under lock
    int verified;                // under lock: a verification ran
    int references;              // under lock
    CRYPTO_EX_RECORD ex_data;
    const DSA_meth* meth;
    struct engine_st* engine;
    CRYPTO_SHARED_LOCK* lock;
    VARL_LIBRARY_CONTEXT* libctx;
    int dirty_cnt;
};

namespace tamzel::dsa {

BN_MONT_CTX* mont_of(const DSA* dsa, BN_CTX* ctx);
const DSA_meth* builtin();
// Drops what was made for the old p and g.
void forget_p(DSA* dsa);

// Publishes made in *slot under the object's lock unless another task was
// first, whose value then wins; NULL (made released) when the lock fails.
template <class T>
T* publish(DSA* d, T** slot, T* made, void (*release)(T*)) {
    if (!CRYPTO_lock_exclusive(d->lock)) {
        release(made);
        return nullptr;
    }
    if (*slot != nullptr) {
        release(made);
        made = *slot;
    } else {
        *slot = made;
    }
    CRYPTO_lock_release(d->lock);
    return made;
}

const DSA_COMB* comb_of(const DSA* dsa, int bits, BN_MONT_CTX* mont, BN_CTX* ctx);
bool comb_exp(BIGNUM* r, const DSA_COMB* c, const BIGNUM* k, BN_MONT_CTX* mont, BN_CTX* ctx);  // CT: sizes
void comb_release(DSA_COMB* c);

// The verification table of the object's g and y: NULL on the first
// verification (unless at_once), when the bases are not in (0, p), or when
// the table was made for other values.
const DSA_VTAB* vtab_of(DSA* dsa, BN_MONT_CTX* mont, BN_CTX* ctx, bool at_once);
bool vtab_exp(BIGNUM* r, const DSA_VTAB* t, const BIGNUM* u1, const BIGNUM* u2, BN_MONT_CTX* mont, BN_CTX* ctx);
void vtab_release(DSA_VTAB* t);
// Drops the table: g, p or y changed.
void forget_vtab(DSA* dsa);

}  // namespace tamzel::dsa

#endif
