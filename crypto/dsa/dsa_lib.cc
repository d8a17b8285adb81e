// The DSA object: creation, references, methods, accessors.
#include "dsa_local.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/ex_data.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/engine.h"

namespace {

int dsa_builtin_init(DSA* dsa) {
    dsa->flags |= DSA_FLAG_CACHE_MONT_P;
    // The parameters were set up at creation: a method switched in later
    // keeps them.
    dsa->dirty_cnt++;
    return 1;
}

// Runs before forget_p when the object is released, and forget_p destroys the same field, so the
// null left here prevents a second free.
int dsa_builtin_finish(DSA* dsa) {
    BN_MONT_CTX_destroy(dsa->method_mont_p);
    dsa->method_mont_p = nullptr;
    return 1;
}

DSA_SIG* dsa_builtin_sign(const unsigned char* dgst, int dlen, DSA* dsa) { return varl_dsa_do_sign_int(dgst, dlen, dsa); }

int dsa_builtin_sign_setup(DSA* dsa, BN_CTX* ctx, BIGNUM** kinvp, BIGNUM** rp);
int builtin_verify(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa);

// Entries are positional and must follow the field order of DSA_meth. paramgen and keygen are
// null, which makes DSA_make_parameters and DSA_make_key run their own code. The name is a
// literal, so this table must not reach DSA_meth_release or DSA_meth_set1_name, which free the
// name.
const DSA_meth kBuiltin = {
    const_cast<char*>("Varnel DSA method"),
    dsa_builtin_sign,
    dsa_builtin_sign_setup,
    builtin_verify,
    nullptr,
    nullptr,
    dsa_builtin_init,
    dsa_builtin_finish,
    DSA_FLAG_FIPS_METHOD,
    nullptr,
    nullptr,
    nullptr,
};

// Read when an object is created; a later change affects new objects only.
TAMZEL_CELL(const DSA_meth*, default_method, &kBuiltin);

int dsa_builtin_sign_setup(DSA* dsa, BN_CTX* ctx, BIGNUM** kinvp, BIGNUM** rp) {
    return varl_dsa_sign_setup(dsa, ctx, kinvp, rp, nullptr, 0);
}

int builtin_verify(const unsigned char* dgst, int dgst_len, const DSA_SIG* sig, DSA* dsa) {
    return varl_dsa_do_verify(dgst, dgst_len, sig, dsa);
}

}  // namespace

namespace tamzel::dsa {

const DSA_meth* builtin() { return &kBuiltin; }

// Drops values computed from p and g, for use when these are replaced. The two fields cleared here
// go back to null, so the next use builds them afresh. No lock is taken around the frees, so no
// other task may be using the object meanwhile.
void forget_p(DSA* dsa) {
    BN_MONT_CTX_destroy(dsa->method_mont_p);
    dsa->method_mont_p = nullptr;
    comb_release(dsa->g_comb);
    dsa->g_comb = nullptr;
    forget_vtab(dsa);
}

BN_MONT_CTX* mont_of(const DSA* dsa, BN_CTX* ctx) {
    // Filling the cache alters an object that is const to the caller, hence the cast; the object's
    // lock is passed along for the shared setup. The context belongs to the object and is gone
    // after forget_p, so callers must not free it or keep it.
    auto* d = const_cast<DSA*>(dsa);
    return BN_MONT_CTX_setup_shared(&d->method_mont_p, d->lock, dsa->params.p, ctx);
}

}  // namespace tamzel::dsa

extern "C" {

const DSA_meth* DSA_builtin_method(void) { return &kBuiltin; }
void DSA_use_default_method(const DSA_meth* meth) { *default_method = meth; }
const DSA_meth* DSA_query_default_method(void) { return *default_method; }
const DSA_meth* DSA_current_default_meth(void) { return *default_method; }

// meth must not be null. The old finish hook runs while the old method and engine are still in
// place; only then is the engine let go, as the method may be the engine's. Parameters and keys
// stay.
int DSA_switch_method(DSA* dsa, const DSA_meth* meth) {
    if (dsa->meth != nullptr && dsa->meth->finish != nullptr) tamzel::call(dsa->meth->finish, dsa);
    ENGINE_finish(dsa->engine);
    dsa->engine = nullptr;
    dsa->meth = meth;
    if (meth->init != nullptr) tamzel::call(meth->init, dsa);
    return 1;
}

DSA* dsa_new_intern(ENGINE* engine, VARL_LIBRARY_CONTEXT* libctx) {
    // Zeroed memory lets DSA_release clean up a half-built object, since pointers not set yet are
    // null.
    auto* dsa = static_cast<DSA*>(VARL_zalloc(sizeof(DSA)));
    if (dsa == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    dsa->references = 1;
    dsa->lock = CRYPTO_lock_create();
    if (dsa->lock == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        // Freed directly, since DSA_release needs the lock for its count.
        VARL_free(dsa);
        return nullptr;
    }
    dsa->libctx = libctx;
    varl_ffc_params_setup_defaults(&dsa->params);
    dsa->meth = DSA_query_default_method();
    // The FIPS flag describes the method and is not passed on to the object. With the builtin
    // method the flags thus start at 0, and its init hook then adds DSA_FLAG_CACHE_MONT_P.
    dsa->flags = dsa->meth->flags & ~DSA_FLAG_FIPS_METHOD;
    if (engine != nullptr) {
        if (!ENGINE_init(engine)) {
            VARL_RAISE(ERR_LIB_DSA, ERR_R_ENGINE_LIB);
            DSA_release(dsa);
            return nullptr;
        }
        // Stored only after ENGINE_init succeeded, so the release in the failure branch does not
        // finish an engine that was not started.
        dsa->engine = engine;
    } else {
        dsa->engine = ENGINE_find_dsa_engine();
    }
    if (dsa->engine != nullptr) {
        dsa->meth = ENGINE_dsa_method_of(dsa->engine);
        // meth is null on this path, which is why DSA_release tests it before looking for a finish
        // hook.
        if (dsa->meth == nullptr) {
            VARL_RAISE(ERR_LIB_DSA, ERR_R_ENGINE_LIB);
            DSA_release(dsa);
            return nullptr;
        }
        dsa->flags = dsa->meth->flags & ~DSA_FLAG_FIPS_METHOD;
    }
    if (!varl_crypto_new_ex_data_ex(libctx, CRYPTO_EX_INDEX_DSA, dsa, &dsa->ex_data)) {
        DSA_release(dsa);
        return nullptr;
    }
    // Comes last so that the hook sees an object with method, flags, engine and ex_data in place.
    // When the hook fails, the release still runs the method's finish hook, which must cope with
    // that.
    if (dsa->meth->init != nullptr && !tamzel::call(dsa->meth->init, dsa)) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_INIT_FAIL);
        DSA_release(dsa);
        return nullptr;
    }
    return dsa;
}

DSA* DSA_create(void) { return dsa_new_intern(nullptr, nullptr); }
DSA* DSA_create_with_engine(ENGINE* engine) { return dsa_new_intern(engine, nullptr); }
DSA* varl_dsa_create_in_context(VARL_LIBRARY_CONTEXT* libctx) { return dsa_new_intern(nullptr, libctx); }

void DSA_release(DSA* dsa) {
    if (dsa == nullptr) return;
    int n = 0;
    CRYPTO_locked_add(&dsa->references, -1, &n, dsa->lock);
    if (n > 0) return;
    // The finish hook goes first, while engine, keys and parameters are still there, and the
    // engine goes after it because the method may be the engine's. The lock outlives the ex_data
    // release, which is handed the object.
    if (dsa->meth != nullptr && dsa->meth->finish != nullptr) tamzel::call(dsa->meth->finish, dsa);
    ENGINE_finish(dsa->engine);
    tamzel::dsa::forget_p(dsa);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_DSA, dsa, &dsa->ex_data);
    CRYPTO_lock_destroy(dsa->lock);
    varl_ffc_params_clear(&dsa->params);
    BN_wipe_and_destroy(dsa->pub_key);
    BN_wipe_and_destroy(dsa->priv_key);
    VARL_free(dsa);
}

// The caller must already hold a reference, so success means a count of 2 or more: from 1 it goes
// to 2 and 1 is returned.
int DSA_retain(DSA* dsa) {
    int n = 0;
    if (!CRYPTO_locked_add(&dsa->references, 1, &n, dsa->lock)) return 0;
    return n > 1 ? 1 : 0;
}

void varl_dsa_bind_context(DSA* dsa, VARL_LIBRARY_CONTEXT* libctx) { dsa->libctx = libctx; }
ffc_params* varl_dsa_peek_ffc_params(DSA* dsa) { return &dsa->params; }
const DSA_meth* DSA_peek_method(const DSA* dsa) { return dsa->meth; }
ENGINE* DSA_peek_engine(DSA* dsa) { return dsa->engine; }
// Compares addresses, so even an exact DSA_meth_dup copy of the builtin method counts as foreign,
// as does an object with an engine. varl_dsa_duplicate refuses such objects.
int varl_dsa_uses_foreign_method(const DSA* dsa) { return dsa->engine != nullptr || dsa->meth != &kBuiltin; }

int DSA_query_bits(const DSA* dsa) { return dsa->params.p == nullptr ? -1 : BN_bit_length(dsa->params.p); }

int DSA_query_security_bits(const DSA* dsa) {
    if (dsa->params.p == nullptr || dsa->params.q == nullptr) return -1;
    return BN_strength_bits(BN_bit_length(dsa->params.p), BN_bit_length(dsa->params.q));
}

int DSA_store_ex_data(DSA* dsa, int index, void* value) { return CRYPTO_set_ex_data(&dsa->ex_data, index, value); }
void* DSA_fetch_ex_data(const DSA* dsa, int index) { return CRYPTO_fetch_ex_data(&dsa->ex_data, index); }

void DSA_peek_pqg(const DSA* dsa, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g) {
    varl_ffc_params_peek_pqg(&dsa->params, p, q, g);
}

int DSA_attach_pqg(DSA* dsa, BIGNUM* p, BIGNUM* q, BIGNUM* g) {
    // A null argument keeps the present value, so it is allowed only where one is set. All three
    // are tested before anything changes, so a refusal leaves the object as it was.
    if ((p == nullptr && dsa->params.p == nullptr) || (q == nullptr && dsa->params.q == nullptr) ||
        (g == nullptr && dsa->params.g == nullptr))
        return 0;
    if ((p != nullptr && p != dsa->params.p) || (g != nullptr && g != dsa->params.g)) tamzel::dsa::forget_p(dsa);
    varl_ffc_params_take_pqg(&dsa->params, p, q, g);
    dsa->dirty_cnt++;
    return 1;
}

void DSA_peek_key_pair(const DSA* dsa, const BIGNUM** pub, const BIGNUM** priv) {
    if (pub != nullptr) *pub = dsa->pub_key;
    if (priv != nullptr) *priv = dsa->priv_key;
}

int DSA_attach_key_pair(DSA* dsa, BIGNUM* pub, BIGNUM* priv) {
    // The pointer test matters: freeing the object's own number and storing it again would leave a
    // dangling pointer. Null keeps the present key, and the object owns what it takes.
    if (pub != nullptr && pub != dsa->pub_key) {
        BN_destroy(dsa->pub_key);
        dsa->pub_key = pub;
        tamzel::dsa::forget_vtab(dsa);
    }
    if (priv != nullptr && priv != dsa->priv_key) {
        // Wiped, not just freed, because the old value is secret.
        BN_wipe_and_destroy(dsa->priv_key);
        dsa->priv_key = priv;
    }
    dsa->dirty_cnt++;
    return 1;
}

const BIGNUM* DSA_peek_p(const DSA* dsa) { return dsa->params.p; }
const BIGNUM* DSA_peek_q(const DSA* dsa) { return dsa->params.q; }
const BIGNUM* DSA_peek_g(const DSA* dsa) { return dsa->params.g; }
const BIGNUM* DSA_peek_pub(const DSA* dsa) { return dsa->pub_key; }
const BIGNUM* DSA_peek_priv(const DSA* dsa) { return dsa->priv_key; }

void DSA_drop_flags(DSA* dsa, int flags) { dsa->flags &= ~flags; }
// Returns the matching bits, not 0 or 1: with flags 0x5, asking about 0x6 gives 0x4. Nonzero means
// that at least one of the asked flags is set.
int DSA_has_flags(const DSA* dsa, int flags) { return dsa->flags & flags; }
void DSA_raise_flags(DSA* dsa, int flags) { dsa->flags |= flags; }

DSA_meth* DSA_meth_new(const char* name, int flags) {
    auto* m = static_cast<DSA_meth*>(VARL_zalloc(sizeof(DSA_meth)));
    if (m != nullptr) {
        m->flags = flags;
        m->name = VARL_strdup(name);
        if (m->name != nullptr) return m;
        VARL_free(m);
    }
    VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

DSA_meth* DSA_meth_dup(const DSA_meth* meth) {
    auto* m = static_cast<DSA_meth*>(VARL_malloc(sizeof(DSA_meth)));
    if (m != nullptr) {
        *m = *meth;
        // After the struct copy both methods share one name pointer; a separate copy keeps either
        // release from freeing the other's name. app_data stays shared.
        m->name = VARL_strdup(meth->name);
        if (m->name != nullptr) return m;
        VARL_free(m);
    }
    VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// Methods have no reference count and a DSA holds just the pointer, so neither an object nor the
// default method may still refer to this one.
void DSA_meth_release(DSA_meth* meth) {
    if (meth == nullptr) return;
    VARL_free(meth->name);
    VARL_free(meth);
}

const char* DSA_meth_peek_name(const DSA_meth* meth) { return meth->name; }

int DSA_meth_set1_name(DSA_meth* meth, const char* name) {
    // Copied before the old name is freed, so a failure keeps the old name, and passing the
    // method's own name works.
    char* copy = VARL_strdup(name);
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_DSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    VARL_free(meth->name);
    meth->name = copy;
    return 1;
}

// Defines the getter and setter of one field. The setter stores the value unchecked, null
// included, and its result is 1 in every case.
#define DSA_METH_SLOT(query, assign, type, field) \
    type query(const DSA_meth* meth) { return meth->field; } \
    int assign(DSA_meth* meth, type v) { \
        meth->field = v; \
        return 1; \
    }

DSA_METH_SLOT(DSA_meth_query_flags, DSA_meth_assign_flags, int, flags)
DSA_METH_SLOT(DSA_meth_query_sign, DSA_meth_assign_sign, DSA_sign_fn, sign)
DSA_METH_SLOT(DSA_meth_query_sign_setup, DSA_meth_assign_sign_setup, DSA_sign_setup_fn, sign_setup)
DSA_METH_SLOT(DSA_meth_query_verify, DSA_meth_assign_verify, DSA_verify_fn, verify)
DSA_METH_SLOT(DSA_meth_query_mod_exp, DSA_meth_assign_mod_exp, DSA_mod_exp_fn, mod_exp)
DSA_METH_SLOT(DSA_meth_query_bn_mod_exp, DSA_meth_assign_bn_mod_exp, DSA_bn_mod_exp_fn, bn_mod_exp)
DSA_METH_SLOT(DSA_meth_query_init, DSA_meth_assign_init, DSA_init_fn, init)
DSA_METH_SLOT(DSA_meth_query_finish, DSA_meth_assign_finish, DSA_finish_fn, finish)
DSA_METH_SLOT(DSA_meth_query_paramgen, DSA_meth_assign_paramgen, DSA_paramgen_fn, paramgen)
DSA_METH_SLOT(DSA_meth_query_keygen, DSA_meth_assign_keygen, DSA_keygen_fn, keygen)

void* DSA_meth_peek_app_data(const DSA_meth* meth) { return meth->app_data; }
int DSA_meth_assign_app_data(DSA_meth* meth, void* app_data) {
    // The pointer is borrowed: DSA_meth_release does not free it.
    meth->app_data = app_data;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(DSA_builtin_method, DSA_builtin_method);
TAMZEL_SLOT(DSA_use_default_method, DSA_use_default_method);
TAMZEL_SLOT(DSA_query_default_method, DSA_query_default_method);
TAMZEL_SLOT(DSA_switch_method, DSA_switch_method);
TAMZEL_SLOT(DSA_create, DSA_create);
TAMZEL_SLOT(DSA_create_with_engine, DSA_create_with_engine);
TAMZEL_SLOT(DSA_release, DSA_release);
TAMZEL_SLOT(DSA_retain, DSA_retain);
TAMZEL_SLOT(DSA_store_ex_data, DSA_store_ex_data);
TAMZEL_SLOT(DSA_fetch_ex_data, DSA_fetch_ex_data);
TAMZEL_SLOT(DSA_query_security_bits, DSA_query_security_bits);
TAMZEL_SLOT(DSA_raise_flags, DSA_raise_flags);
TAMZEL_SLOT(DSA_drop_flags, DSA_drop_flags);
TAMZEL_SLOT(DSA_has_flags, DSA_has_flags);
TAMZEL_SLOT(DSA_peek_pqg, DSA_peek_pqg);
TAMZEL_SLOT(DSA_peek_key_pair, DSA_peek_key_pair);
TAMZEL_SLOT(DSA_attach_pqg, DSA_attach_pqg);
TAMZEL_SLOT(DSA_attach_key_pair, DSA_attach_key_pair);
TAMZEL_SLOT(DSA_peek_method, DSA_peek_method);
TAMZEL_SLOT(DSA_peek_engine, DSA_peek_engine);
TAMZEL_SLOT(DSA_query_bits, DSA_query_bits);
TAMZEL_SLOT(DSA_peek_priv, DSA_peek_priv);
TAMZEL_SLOT(DSA_peek_pub, DSA_peek_pub);
TAMZEL_SLOT(DSA_peek_q, DSA_peek_q);
TAMZEL_SLOT(DSA_peek_p, DSA_peek_p);
TAMZEL_SLOT(DSA_peek_g, DSA_peek_g);
TAMZEL_SLOT(DSA_meth_new, DSA_meth_new);
TAMZEL_SLOT(DSA_meth_dup, DSA_meth_dup);
TAMZEL_SLOT(DSA_meth_release, DSA_meth_release);
TAMZEL_SLOT(DSA_meth_peek_name, DSA_meth_peek_name);
TAMZEL_SLOT(DSA_meth_set1_name, DSA_meth_set1_name);
TAMZEL_SLOT(DSA_meth_query_flags, DSA_meth_query_flags);
TAMZEL_SLOT(DSA_meth_assign_flags, DSA_meth_assign_flags);
TAMZEL_SLOT(DSA_meth_peek_app_data, DSA_meth_peek_app_data);
TAMZEL_SLOT(DSA_meth_assign_app_data, DSA_meth_assign_app_data);
TAMZEL_SLOT(DSA_meth_query_sign, DSA_meth_query_sign);
TAMZEL_SLOT(DSA_meth_assign_sign, DSA_meth_assign_sign);
TAMZEL_SLOT(DSA_meth_query_sign_setup, DSA_meth_query_sign_setup);
TAMZEL_SLOT(DSA_meth_assign_sign_setup, DSA_meth_assign_sign_setup);
TAMZEL_SLOT(DSA_meth_query_verify, DSA_meth_query_verify);
TAMZEL_SLOT(DSA_meth_assign_verify, DSA_meth_assign_verify);
TAMZEL_SLOT(DSA_meth_query_mod_exp, DSA_meth_query_mod_exp);
TAMZEL_SLOT(DSA_meth_assign_mod_exp, DSA_meth_assign_mod_exp);
TAMZEL_SLOT(DSA_meth_query_bn_mod_exp, DSA_meth_query_bn_mod_exp);
TAMZEL_SLOT(DSA_meth_assign_bn_mod_exp, DSA_meth_assign_bn_mod_exp);
TAMZEL_SLOT(DSA_meth_query_init, DSA_meth_query_init);
TAMZEL_SLOT(DSA_meth_assign_init, DSA_meth_assign_init);
TAMZEL_SLOT(DSA_meth_query_finish, DSA_meth_query_finish);
TAMZEL_SLOT(DSA_meth_assign_finish, DSA_meth_assign_finish);
TAMZEL_SLOT(DSA_meth_query_paramgen, DSA_meth_query_paramgen);
TAMZEL_SLOT(DSA_meth_assign_paramgen, DSA_meth_assign_paramgen);
TAMZEL_SLOT(DSA_meth_query_keygen, DSA_meth_query_keygen);
TAMZEL_SLOT(DSA_meth_assign_keygen, DSA_meth_assign_keygen);
