// The DH object: creation, references, methods, accessors.
#include <cstring>

#include "dh_local.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/ex_data.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/engine.h"

namespace {

// Creates, shares and frees DH objects and gives access to their numbers, flags and method tables.
// The constructors meet in dh_new_intern, which picks the default table or an engine's and runs
// its init; key operations then go through dh->meth, and DH_release runs finish with the last
// reference. The attach functions take ownership of the numbers given to them, while the peek
// functions lend pointers. This built-in init turns on DH_FLAG_CACHE_MONT_P, which makes the key
// code keep a Montgomery context for p in method_mont_p.
int dh_builtin_init(DH* dh) {
    dh->flags |= DH_FLAG_CACHE_MONT_P;
    // The parameters were set up at creation: a method switched in later
    // keeps them.
    dh->dirty_cnt++;
    return 1;
}

// Also runs from DH_switch_method, after which the object lives on, so the pointer has to be
// cleared to keep a later finish from freeing it twice. Parameters and keys are left alone.
int dh_builtin_finish(DH* dh) {
    BN_MONT_CTX_destroy(dh->method_mont_p);
    dh->method_mont_p = nullptr;
    return 1;
}

// The key code passes an exponent view flagged BN_FLAG_CONSTANT_TIME, and a null mont when
// DH_FLAG_CACHE_MONT_P is off.
int dh_builtin_mod_exp(const DH*, BIGNUM* r, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                    BN_MONT_CTX* mont) {
    return BN_mod_exp_mont(r, a, p, m, ctx, mont);
}

int builtin_generate_key(DH* dh);

// The two closing nulls are app_data and generate_params; the latter sends dh_builtin_genparams to
// its own search. The name is a string literal, so this table must not reach DH_meth_release or
// DH_meth_set1_name, which free the name.
const DH_meth kBuiltin = {
    const_cast<char*>("Varnel DH Method"),
    builtin_generate_key,
    varl_dh_compute_key,
    dh_builtin_mod_exp,
    dh_builtin_init,
    dh_builtin_finish,
    DH_FLAG_FIPS_METHOD,
    nullptr,
    nullptr,
};

// Read when an object is created, so a change leaves existing objects with the table they have.
TAMZEL_CELL(const DH_meth*, default_method, &kBuiltin);

int builtin_generate_key(DH* dh) { return varl_dh_generate_key(dh); }

}  // namespace

extern "C" {

const DH_meth* DH_builtin_method(void) { return &kBuiltin; }

// Stores the pointer alone, so the table must outlive its use as default and the objects created
// with it. It must not be null, because dh_new_intern reads its flags.
void DH_use_default_method(const DH_meth* meth) { *default_method = meth; }

const DH_meth* DH_query_default_method(void) { return *default_method; }

const DH_meth* DH_current_default_meth(void) { return *default_method; }

// The old table's finish runs before its engine is let go, as its code may belong to that engine.
// Parameters and keys stay. The new table must not be null, and its flags are not copied into
// dh->flags as they are at creation.
int DH_switch_method(DH* dh, const DH_meth* meth) {
    if (dh->meth != nullptr && dh->meth->finish != nullptr) tamzel::call(dh->meth->finish, dh);
    ENGINE_finish(dh->engine);
    dh->engine = nullptr;
    dh->meth = meth;
    if (meth->init != nullptr) tamzel::call(meth->init, dh);
    return 1;
}

// The memory starts zeroed, so DH_release can take apart an object at whatever stage a later step
// fails. Until the lock exists a failure has to use plain VARL_free, because DH_release counts
// down under that lock.
DH* dh_new_intern(ENGINE* engine, VARL_LIBRARY_CONTEXT* libctx) {
    auto* dh = static_cast<DH*>(VARL_zalloc(sizeof(DH)));
    if (dh == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    dh->references = 1;
    dh->lock = CRYPTO_lock_create();
    if (dh->lock == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        VARL_free(dh);
        return nullptr;
    }
    dh->libctx = libctx;
    varl_ffc_params_setup_defaults(&dh->params);
    // A provisional choice: an engine found below replaces both the table and the flags.
    dh->meth = DH_query_default_method();
    dh->flags = dh->meth->flags;
    // ENGINE_init takes the reference that ENGINE_finish later gives back. Without a given engine,
    // the default DH engine is used if there is one.
    if (engine != nullptr) {
        if (!ENGINE_init(engine)) {
            VARL_RAISE(ERR_LIB_DH, ERR_R_ENGINE_LIB);
            DH_release(dh);
            return nullptr;
        }
        dh->engine = engine;
    } else {
        dh->engine = ENGINE_find_dh_engine();
    }
    if (dh->engine != nullptr) {
        dh->meth = ENGINE_dh_method_of(dh->engine);
        // DH_release tests meth for null, which makes it usable on this path.
        if (dh->meth == nullptr) {
            VARL_RAISE(ERR_LIB_DH, ERR_R_ENGINE_LIB);
            DH_release(dh);
            return nullptr;
        }
        dh->flags = dh->meth->flags;
    }
    if (!varl_crypto_new_ex_data_ex(libctx, CRYPTO_EX_INDEX_DH, dh, &dh->ex_data)) {
        DH_release(dh);
        return nullptr;
    }
    // Runs last, so init sees a complete object. When it fails, DH_release still calls finish, as
    // it does after the engine and ex_data failures above; a table's finish must therefore cope
    // with an object whose init failed or never ran.
    if (dh->meth->init != nullptr && !tamzel::call(dh->meth->init, dh)) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_INIT_FAIL);
        DH_release(dh);
        return nullptr;
    }
    return dh;
}

DH* DH_create(void) { return dh_new_intern(nullptr, nullptr); }

DH* DH_create_with_engine(ENGINE* engine) { return dh_new_intern(engine, nullptr); }

DH* varl_dh_create_in_context(VARL_LIBRARY_CONTEXT* libctx) { return dh_new_intern(nullptr, libctx); }

void DH_release(DH* dh) {
    if (dh == nullptr) return;
    int n = 0;
    // The count changes under the lock, so only the caller that brings it to zero goes on to free
    // the object.
    CRYPTO_locked_add(&dh->references, -1, &n, dh->lock);
    if (n > 0) return;
    // Finish comes before ENGINE_finish for the same reason as in DH_switch_method, and while the
    // object's fields are still intact.
    if (dh->meth != nullptr && dh->meth->finish != nullptr) tamzel::call(dh->meth->finish, dh);
    ENGINE_finish(dh->engine);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_DH, dh, &dh->ex_data);
    CRYPTO_lock_destroy(dh->lock);
    varl_ffc_params_clear(&dh->params);
    BN_wipe_and_destroy(dh->pub_key);
    BN_wipe_and_destroy(dh->priv_key);
    // The remembered peer value and its p are public, so they are freed without wiping.
    BN_destroy(dh->passed_peer);
    BN_destroy(dh->passed_p);
    VARL_free(dh);
}

int DH_retain(DH* dh) {
    int n = 0;
    if (!CRYPTO_locked_add(&dh->references, 1, &n, dh->lock)) return 0;
    // The caller already holds a reference, so a proper count is at least 2 after the addition.
    return n > 1 ? 1 : 0;
}

void varl_dh_bind_context(DH* dh, VARL_LIBRARY_CONTEXT* libctx) { dh->libctx = libctx; }

const DH_meth* DH_peek_method(const DH* dh) { return dh->meth; }

// Changing p through this pointer skips the cache drop and the group lookup that DH_attach_pqg
// performs; the caller has to see to both.
ffc_params* varl_dh_peek_ffc_params(DH* dh) { return &dh->params; }

int varl_dh_peek_group_id(const DH* dh) { return dh->params.nid; }

// Accepts null, unlike varl_dh_peek_group_id.
int DH_query_group_id(const DH* dh) { return dh == nullptr ? 0 : dh->params.nid; }

int DH_query_bits(const DH* dh) { return dh->params.p == nullptr ? -1 : BN_bit_length(dh->params.p); }

// Rounds up to whole bytes: 2040 bits give 255 and 2041 give 256. Buffers for the padded secret
// and the encoded public value need this size.
int DH_query_size(const DH* dh) { return dh->params.p == nullptr ? -1 : (BN_bit_length(dh->params.p) + 7) / 8; }

int DH_query_security_bits(const DH* dh) {
    // The size of q counts first, then the private length, and -1 stands for neither being known.
    // With a 2048-bit p, no q and length 225, the estimate is made from 2048 and 225.
    int N = dh->params.q != nullptr ? BN_bit_length(dh->params.q) : dh->length != 0 ? dh->length : -1;
    if (dh->params.p == nullptr) return -1;
    return BN_strength_bits(BN_bit_length(dh->params.p), N);
}

int DH_store_ex_data(DH* dh, int index, void* value) { return CRYPTO_set_ex_data(&dh->ex_data, index, value); }

void* DH_fetch_ex_data(const DH* dh, int index) { return CRYPTO_fetch_ex_data(&dh->ex_data, index); }

// With the built-in table this ends in varl_dh_generate_key, which keeps a private value that is
// already set.
int DH_make_key(DH* dh) { return tamzel::call(dh->meth->generate_key, dh); }

// p and g may be null only if the object already has them; q may be null in either case. On 0
// nothing was taken and the caller still owns the numbers, on 1 they belong to the object.
int DH_attach_pqg(DH* dh, BIGNUM* p, BIGNUM* q, BIGNUM* g) {
    if ((p == nullptr && dh->params.p == nullptr) || (g == nullptr && dh->params.g == nullptr)) return 0;
    // The cached context depends on p alone, so a new q or g, or the same p again, leaves it
    // valid.
    if (p != nullptr && p != dh->params.p) {
        BN_MONT_CTX_destroy(dh->method_mont_p);
        dh->method_mont_p = nullptr;
    }
    varl_ffc_params_take_pqg(&dh->params, p, q, g);
    // May set the group id and fill in a missing q.
    varl_dh_recognise_named_group(dh);
    dh->dirty_cnt++;
    return 1;
}

void DH_peek_pqg(const DH* dh, const BIGNUM** p, const BIGNUM** q, const BIGNUM** g) {
    varl_ffc_params_peek_pqg(&dh->params, p, q, g);
}

// Null leaves the present value in place, so one half can be replaced alone. Passing the pointer
// already held is skipped, as it would otherwise be freed and then kept. The values are not
// checked here; varl_dh_buf2key tests the range before it calls.
int DH_attach_key_pair(DH* dh, BIGNUM* pub, BIGNUM* priv) {
    if (pub != nullptr && pub != dh->pub_key) {
        BN_wipe_and_destroy(dh->pub_key);
        dh->pub_key = pub;
    }
    if (priv != nullptr && priv != dh->priv_key) {
        BN_wipe_and_destroy(dh->priv_key);
        dh->priv_key = priv;
    }
    dh->dirty_cnt++;
    return 1;
}

// The pointers are lent and stay valid until the value is replaced or the object freed.
void DH_peek_key_pair(const DH* dh, const BIGNUM** pub, const BIGNUM** priv) {
    if (pub != nullptr) *pub = dh->pub_key;
    if (priv != nullptr) *priv = dh->priv_key;
}

const BIGNUM* DH_peek_p(const DH* dh) { return dh->params.p; }
const BIGNUM* DH_peek_q(const DH* dh) { return dh->params.q; }
const BIGNUM* DH_peek_g(const DH* dh) { return dh->params.g; }
const BIGNUM* DH_peek_priv(const DH* dh) { return dh->priv_key; }
const BIGNUM* DH_peek_pub(const DH* dh) { return dh->pub_key; }

// 0 means unset: without q, key generation then uses one bit less than p. A positive length also
// lets varl_dh_compute_key shorten the exponentiation when the private value fits in it.
int DH_store_private_bits(DH* dh, long bits) {
    dh->length = static_cast<int32_t>(bits);
    dh->dirty_cnt++;
    return 1;
}

long DH_query_private_bits(const DH* dh) { return dh->length; }

void DH_drop_flags(DH* dh, int flags) { dh->flags &= ~flags; }
// Returns the matching bits, not 0 or 1: flags 6 asked for 4 give 4.
int DH_has_flags(const DH* dh, int flags) { return dh->flags & flags; }
void DH_raise_flags(DH* dh, int flags) { dh->flags |= flags; }

ENGINE* DH_peek_engine(DH* dh) { return dh->engine; }

// Tables are compared by address, so even an unchanged DH_meth_dup of the built-in one counts as
// foreign. Such objects are refused by varl_dh_duplicate and don't get the shortened
// exponentiation.
int varl_dh_uses_foreign_method(const DH* dh) { return dh->engine != nullptr || dh->meth != &kBuiltin; }

// Method tables.

DH_meth* DH_meth_new(const char* name, int flags) {
    // All function pointers start null. Callers test init, finish and generate_params for that,
    // but not generate_key, compute_key or bn_mod_exp, so these three must be assigned before use.
    auto* m = static_cast<DH_meth*>(VARL_zalloc(sizeof(DH_meth)));
    if (m != nullptr) {
        m->flags = flags;
        m->name = VARL_strdup(name);
        if (m->name != nullptr) return m;
        VARL_free(m);
    }
    VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

DH_meth* DH_meth_dup(const DH_meth* meth) {
    auto* m = static_cast<DH_meth*>(VARL_malloc(sizeof(DH_meth)));
    if (m != nullptr) {
        *m = *meth;
        // The copied struct still points to the source's name; a string of its own is needed
        // because DH_meth_release frees it. app_data stays shared.
        m->name = VARL_strdup(meth->name);
        if (m->name != nullptr) return m;
        VARL_free(m);
    }
    VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
    return nullptr;
}

// No object may still use the table, since DH_release reads dh->meth to find finish.
void DH_meth_release(DH_meth* meth) {
    if (meth == nullptr) return;
    VARL_free(meth->name);
    VARL_free(meth);
}

const char* DH_meth_peek_name(const DH_meth* meth) { return meth->name; }

int DH_meth_set1_name(DH_meth* meth, const char* name) {
    // Copied before the old name is freed, so a failure keeps the old one and the argument may be
    // the table's own name.
    char* copy = VARL_strdup(name);
    if (copy == nullptr) {
        VARL_RAISE(ERR_LIB_DH, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    VARL_free(meth->name);
    meth->name = copy;
    return 1;
}

int DH_meth_query_flags(const DH_meth* meth) { return meth->flags; }
int DH_meth_assign_flags(DH_meth* meth, int flags) {
    meth->flags = flags;
    return 1;
}
void* DH_meth_peek_app_data(const DH_meth* meth) { return meth->app_data; }
int DH_meth_assign_app_data(DH_meth* meth, void* app_data) {
    meth->app_data = app_data;
    return 1;
}

// Defines a getter and a setter for one function pointer. Objects refer to the table itself, so an
// assignment affects those already using it.
#define DH_METH_SLOT(query, assign, type, field) \
    type query(const DH_meth* meth) { return meth->field; } \
    int assign(DH_meth* meth, type fn) { \
        meth->field = fn; \
        return 1; \
    }

DH_METH_SLOT(DH_meth_query_generate_key, DH_meth_assign_generate_key, DH_generate_key_fn, generate_key)
DH_METH_SLOT(DH_meth_query_compute_key, DH_meth_assign_compute_key, DH_compute_key_fn, compute_key)
DH_METH_SLOT(DH_meth_query_bn_mod_exp, DH_meth_assign_bn_mod_exp, DH_bn_mod_exp_fn, bn_mod_exp)
DH_METH_SLOT(DH_meth_query_init, DH_meth_assign_init, DH_init_fn, init)
DH_METH_SLOT(DH_meth_query_finish, DH_meth_assign_finish, DH_finish_fn, finish)
DH_METH_SLOT(DH_meth_query_generate_params, DH_meth_assign_generate_params, DH_generate_params_fn,
             generate_params)

}  // extern "C"

TAMZEL_SLOT(DH_builtin_method, DH_builtin_method);
TAMZEL_SLOT(DH_use_default_method, DH_use_default_method);
TAMZEL_SLOT(DH_query_default_method, DH_query_default_method);
TAMZEL_SLOT(DH_switch_method, DH_switch_method);
TAMZEL_SLOT(DH_create_with_engine, DH_create_with_engine);
TAMZEL_SLOT(DH_create, DH_create);
TAMZEL_SLOT(DH_release, DH_release);
TAMZEL_SLOT(DH_retain, DH_retain);
TAMZEL_SLOT(DH_query_size, DH_query_size);
TAMZEL_SLOT(DH_store_ex_data, DH_store_ex_data);
TAMZEL_SLOT(DH_fetch_ex_data, DH_fetch_ex_data);
TAMZEL_SLOT(DH_make_key, DH_make_key);
TAMZEL_SLOT(DH_query_bits, DH_query_bits);
TAMZEL_SLOT(DH_query_security_bits, DH_query_security_bits);
TAMZEL_SLOT(DH_attach_pqg, DH_attach_pqg);
TAMZEL_SLOT(DH_drop_flags, DH_drop_flags);
TAMZEL_SLOT(DH_peek_key_pair, DH_peek_key_pair);
TAMZEL_SLOT(DH_peek_engine, DH_peek_engine);
TAMZEL_SLOT(DH_attach_key_pair, DH_attach_key_pair);
TAMZEL_SLOT(DH_store_private_bits, DH_store_private_bits);
TAMZEL_SLOT(DH_has_flags, DH_has_flags);
TAMZEL_SLOT(DH_query_private_bits, DH_query_private_bits);
TAMZEL_SLOT(DH_peek_pqg, DH_peek_pqg);
TAMZEL_SLOT(DH_raise_flags, DH_raise_flags);
TAMZEL_SLOT(DH_query_group_id, DH_query_group_id);
TAMZEL_SLOT(DH_peek_p, DH_peek_p);
TAMZEL_SLOT(DH_peek_q, DH_peek_q);
TAMZEL_SLOT(DH_peek_g, DH_peek_g);
TAMZEL_SLOT(DH_peek_priv, DH_peek_priv);
TAMZEL_SLOT(DH_peek_pub, DH_peek_pub);
TAMZEL_SLOT(DH_meth_new, DH_meth_new);
TAMZEL_SLOT(DH_meth_dup, DH_meth_dup);
TAMZEL_SLOT(DH_meth_release, DH_meth_release);
TAMZEL_SLOT(DH_meth_peek_name, DH_meth_peek_name);
TAMZEL_SLOT(DH_meth_set1_name, DH_meth_set1_name);
TAMZEL_SLOT(DH_meth_query_flags, DH_meth_query_flags);
TAMZEL_SLOT(DH_meth_assign_flags, DH_meth_assign_flags);
TAMZEL_SLOT(DH_meth_peek_app_data, DH_meth_peek_app_data);
TAMZEL_SLOT(DH_meth_assign_app_data, DH_meth_assign_app_data);
TAMZEL_SLOT(DH_meth_query_generate_key, DH_meth_query_generate_key);
TAMZEL_SLOT(DH_meth_assign_generate_key, DH_meth_assign_generate_key);
TAMZEL_SLOT(DH_meth_query_compute_key, DH_meth_query_compute_key);
TAMZEL_SLOT(DH_meth_assign_compute_key, DH_meth_assign_compute_key);
TAMZEL_SLOT(DH_meth_query_bn_mod_exp, DH_meth_query_bn_mod_exp);
TAMZEL_SLOT(DH_meth_assign_bn_mod_exp, DH_meth_assign_bn_mod_exp);
TAMZEL_SLOT(DH_meth_query_init, DH_meth_query_init);
TAMZEL_SLOT(DH_meth_assign_init, DH_meth_assign_init);
TAMZEL_SLOT(DH_meth_query_finish, DH_meth_query_finish);
TAMZEL_SLOT(DH_meth_assign_finish, DH_meth_assign_finish);
TAMZEL_SLOT(DH_meth_query_generate_params, DH_meth_query_generate_params);
TAMZEL_SLOT(DH_meth_assign_generate_params, DH_meth_assign_generate_params);
