// The RSA key record: creation and release, setters and readers, extra
// primes and the security-strength estimate.
#include "internal/rsa_impl.h"
#include "varnel/rsa_asn1.h"

#include "internal/call.h"
#include "internal/ex_data.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "varnel/engine.h"

using namespace tamzel::rsa;
using PrimeStack = tamzel::Stack<RSA_PRIME_INFO>;
using BnStack = tamzel::Stack<BIGNUM>;

namespace {

// Stores a new public value, freeing the old one.
void replace_public(BIGNUM** slot, BIGNUM* v) {
    // The key owns its numbers, so v must be a different object from the one in the slot, which is
    // gone by the time v is stored.
    BN_destroy(*slot);
    *slot = v;
}

// Stores a new secret, wiping the old one; the value turns constant time.
void replace_secret(BIGNUM** slot, BIGNUM* v) {
    // The old value is destroyed whatever v is, so the setters test v for null before they come
    // here.
    BN_wipe_and_destroy(*slot);
    BN_add_flags(v, BN_FLAG_CONSTANT_TIME);
    *slot = v;
}

// Frees the infos together with their r, d and t, as fits a list that the key owns.
void release_prime_list(VARNEL_PTR_STACK* st) { PrimeStack::release_all<varl_rsa_prime_info_release>(st); }
// Frees the infos but leaves r, d and t alone, for a list whose numbers still belong to the
// caller.
void discard_prime_list(VARNEL_PTR_STACK* st) { PrimeStack::release_all<varl_rsa_prime_info_discard>(st); }

// On success the info points at the caller's three numbers, and varl_rsa_prime_info_release would
// free them with it. On null the caller still owns them.
RSA_PRIME_INFO* prime_info_from(BIGNUM* r, BIGNUM* d, BIGNUM* t) {
    RSA_PRIME_INFO* info = varl_rsa_multip_info_new();
    if (info == nullptr) return nullptr;
    // A new info comes with empty numbers of its own, which would leak if they were just
    // overwritten. pp is kept for varl_rsa_extra_prime_products to fill.
    BN_wipe_and_destroy(info->r);
    BN_wipe_and_destroy(info->d);
    BN_wipe_and_destroy(info->t);
    info->r = r;
    info->d = d;
    info->t = t;
    for (BIGNUM* b : {r, d, t}) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    return info;
}

// Puts a new extra-prime list in place with its products; on failure the
// old list comes back and the new one is discarded (its numbers belong to
// the caller).
bool install_prime_list(RSA* rsa, VARNEL_PTR_STACK* list) {
    // The new list must be in the key first, because the products are computed from
    // rsa->prime_infos. p and q have to be set by then, or the call fails and the old list
    // returns.
    VARNEL_PTR_STACK* old = rsa->prime_infos;
    rsa->prime_infos = list;
    if (!varl_rsa_extra_prime_products(rsa)) {
        rsa->prime_infos = old;
        discard_prime_list(list);
        return false;
    }
    // Clears what was built for the old numbers of the key. The contexts of the old extra primes
    // go with their infos in the next step.
    drop_caches(rsa);
    release_prime_list(old);
    return true;
}

}  // namespace

namespace tamzel::rsa {

// Uses the Montgomery context kept in the slot under the key's lock. slot and mod must belong
// together: a context left from another modulus would give wrong results, which is why drop_caches
// empties the slots.
BN_MONT_CTX* mont_of(RSA* rsa, BN_MONT_CTX** slot, const BIGNUM* mod, BN_CTX* ctx) {
    CtView view(mod);
    return BN_MONT_CTX_setup_shared(slot, rsa->lock, view.get(), ctx);
}

// Has to run when n, e or a prime changes. It takes no lock, so no other thread may be computing
// with the key meanwhile.
void drop_caches(RSA* rsa) {
    BN_BLINDING_destroy(rsa->blinding);
    BN_BLINDING_destroy(rsa->mt_blinding);
    rsa->blinding = rsa->mt_blinding = nullptr;
    rsa->blinding_mont = rsa->mt_blinding_mont = nullptr;
    BN_MONT_CTX_destroy(rsa->mont_n);
    BN_MONT_CTX_destroy(rsa->mont_p);
    BN_MONT_CTX_destroy(rsa->mont_q);
    // The pointers are cleared because RSA_release destroys the same fields again.
    rsa->mont_n = rsa->mont_p = rsa->mont_q = nullptr;
    // Reaches the extra primes through prime_infos, so a caller that replaces the list directly
    // must call this while the old one is still in place.
    for (int i = 0; i < extra_prime_count(rsa); ++i) {
        RSA_PRIME_INFO* pinfo = prime_info(rsa, i);
        BN_MONT_CTX_destroy(pinfo->m);
        pinfo->m = nullptr;
    }
}

}  // namespace tamzel::rsa

extern "C" {

// The record starts zeroed, so RSA_release can take apart a key that was built halfway. Its method
// comes from the given engine, else from the default RSA engine, else from the default method.
RSA* rsa_new_intern(ENGINE* engine, VARL_LIBRARY_CONTEXT* libctx) {
    auto* rsa = static_cast<RSA*>(VARL_zalloc(sizeof(RSA)));
    if (rsa == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    rsa->references = 1;
    if ((rsa->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        // RSA_release needs the lock to count down, so without one the bare record is freed
        // directly.
        VARL_free(rsa);
        return nullptr;
    }
    rsa->libctx = libctx;
    rsa->meth = RSA_default_method_get();
    // Set before the engine is looked at, and set again from the engine's method if there is one.
    rsa->flags = rsa->meth->flags & ~RSA_METHOD_ONLY_FLAG;
    if (engine != nullptr) {
        if (!ENGINE_init(engine)) {
            VARL_RAISE(ERR_LIB_RSA, ERR_R_ENGINE_LIB);
            // rsa->engine is still null here, so the release does not finish an engine that was
            // not started.
            RSA_release(rsa);
            return nullptr;
        }
        rsa->engine = engine;
    } else {
        // The key holds this engine reference from now on and gives it back through ENGINE_finish.
        rsa->engine = ENGINE_find_rsa_engine();
    }
    if (rsa->engine != nullptr) {
        rsa->meth = ENGINE_rsa_method_of(rsa->engine);
        // RSA_release tests meth for null because of this path.
        if (rsa->meth == nullptr) {
            VARL_RAISE(ERR_LIB_RSA, ERR_R_ENGINE_LIB);
            RSA_release(rsa);
            return nullptr;
        }
        rsa->flags = rsa->meth->flags & ~RSA_METHOD_ONLY_FLAG;
    }
    // Comes before the method's init, which can therefore already use the key's extra data.
    if (!varl_crypto_new_ex_data_ex(libctx, CRYPTO_EX_INDEX_RSA, rsa, &rsa->ex_data)) {
        RSA_release(rsa);
        return nullptr;
    }
    // A failed init still leads to the method's finish through RSA_release, so finish must cope
    // with a key that was set up in part.
    if (rsa->meth->init != nullptr && !tamzel::call(rsa->meth->init, rsa)) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_INIT_FAIL);
        RSA_release(rsa);
        return nullptr;
    }
    return rsa;
}

RSA* RSA_create(void) { return rsa_new_intern(nullptr, nullptr); }
RSA* RSA_new_for_engine(ENGINE* engine) { return rsa_new_intern(engine, nullptr); }
RSA* varl_rsa_new_in_context(VARL_LIBRARY_CONTEXT* libctx) { return rsa_new_intern(nullptr, libctx); }

// Drops one reference and takes the key apart when the last one goes.
void RSA_release(RSA* rsa) {
    if (rsa == nullptr) return;
    int left = 0;
    CRYPTO_locked_add(&rsa->references, -1, &left, rsa->lock);
    if (left > 0) return;
    // finish runs while the numbers, the lock and the engine are still there. If it destroys a
    // Montgomery context it must clear the pointer, since the contexts are destroyed again below.
    if (rsa->meth != nullptr && rsa->meth->finish != nullptr) tamzel::call(rsa->meth->finish, rsa);
    // Follows finish because the method may come from this engine.
    ENGINE_finish(rsa->engine);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_RSA, rsa, &rsa->ex_data);
    CRYPTO_lock_destroy(rsa->lock);
    BN_destroy(rsa->n);
    BN_destroy(rsa->e);
    for (BIGNUM* s : {rsa->d, rsa->p, rsa->q, rsa->dmp1, rsa->dmq1, rsa->iqmp}) BN_wipe_and_destroy(s);
    release_prime_list(rsa->prime_infos);
    RSA_PSS_PARAMS_destroy(rsa->pss_params);
    BN_BLINDING_destroy(rsa->blinding);
    BN_BLINDING_destroy(rsa->mt_blinding);
    // A method without the built-in finish leaves its contexts here.
    BN_MONT_CTX_destroy(rsa->mont_n);
    BN_MONT_CTX_destroy(rsa->mont_p);
    BN_MONT_CTX_destroy(rsa->mont_q);
    // Wipes the record before it is freed.
    VARL_clear_free(rsa, sizeof(RSA));
}

// The caller must already hold a reference. A count of 1 after the increment means nobody did, and
// that is reported as 0.
int RSA_retain(RSA* rsa) {
    int count = 0;
    if (CRYPTO_locked_add(&rsa->references, 1, &count, rsa->lock) <= 0) return 0;
    return count > 1 ? 1 : 0;
}

int RSA_query_bits(const RSA* rsa) { return BN_bit_length(rsa->n); }
int RSA_query_modulus_bytes(const RSA* rsa) { return modulus_bytes(rsa); }

// The estimate comes from the length of n alone. A multi-prime key gets 0 if it has no extra
// primes or more than its size allows: at 2048 bits one extra prime passes, two do not.
int RSA_query_security_bits(const RSA* rsa) {
    const int bits = BN_bit_length(rsa->n);
    if (rsa->version == kVersionMulti) {
        const int count = RSA_count_extra_primes(rsa);
        if (count == 0 || count + 2 > varl_rsa_max_primes_for_bits(bits)) return 0;
    }
    return varl_ifc_ffc_security_bits(bits);
}

const RSA_meth* RSA_query_method(const RSA* rsa) { return rsa->meth; }

// The old method cleans up its own state before its engine reference is given back, and init runs
// with the new method already in place. This function does not touch rsa->flags and does not look
// at the result of init.
int RSA_assign_method(RSA* rsa, const RSA_meth* meth) {
    const RSA_meth* old = rsa->meth;
    if (old->finish != nullptr) tamzel::call(old->finish, rsa);
    // The blinding records refer to contexts the old method kept.
    drop_caches(rsa);
    ENGINE_finish(rsa->engine);
    rsa->engine = nullptr;
    rsa->meth = meth;
    if (meth->init != nullptr) tamzel::call(meth->init, rsa);
    return 1;
}

int RSA_query_method_flags(const RSA* rsa) { return rsa != nullptr && rsa->meth != nullptr ? rsa->meth->flags : 0; }

// Takes ownership of the numbers that are not null when it returns 1; on 0 nothing has changed and
// the caller keeps them. A null n or e is allowed if the key already has one, a null d at any
// time.
int RSA_assign_key_triple(RSA* rsa, BIGNUM* n, BIGNUM* e, BIGNUM* d) {
    if ((rsa->n == nullptr && n == nullptr) || (rsa->e == nullptr && e == nullptr)) return 0;
    drop_caches(rsa);
    if (n != nullptr) replace_public(&rsa->n, n);
    if (e != nullptr) replace_public(&rsa->e, e);
    if (d != nullptr) replace_secret(&rsa->d, d);
    ++rsa->dirty_cnt;
    return 1;
}

// Same ownership rule as RSA_assign_key_triple, with the test made before anything is replaced.
// The CRT values and the products of the extra primes are not recomputed, so new ones must be set
// to match.
int RSA_assign_factors(RSA* rsa, BIGNUM* p, BIGNUM* q) {
    if ((rsa->p == nullptr && p == nullptr) || (rsa->q == nullptr && q == nullptr)) return 0;
    drop_caches(rsa);
    if (p != nullptr) replace_secret(&rsa->p, p);
    if (q != nullptr) replace_secret(&rsa->q, q);
    ++rsa->dirty_cnt;
    return 1;
}

// The caches stay, since the contexts are built for n and the primes, none of which changes here.
int RSA_assign_crt_params(RSA* rsa, BIGNUM* dmp1, BIGNUM* dmq1, BIGNUM* iqmp) {
    if ((rsa->dmp1 == nullptr && dmp1 == nullptr) || (rsa->dmq1 == nullptr && dmq1 == nullptr) ||
        (rsa->iqmp == nullptr && iqmp == nullptr))
        return 0;
    if (dmp1 != nullptr) replace_secret(&rsa->dmp1, dmp1);
    if (dmq1 != nullptr) replace_secret(&rsa->dmq1, dmq1);
    if (iqmp != nullptr) replace_secret(&rsa->iqmp, iqmp);
    ++rsa->dirty_cnt;
    return 1;
}

// The pointers still belong to the key: they must not be freed and are invalid once the value is
// replaced or the key goes. A null argument skips that value.
void RSA_peek_key_triple(const RSA* rsa, const BIGNUM** n, const BIGNUM** e, const BIGNUM** d) {
    if (n != nullptr) *n = rsa->n;
    if (e != nullptr) *e = rsa->e;
    if (d != nullptr) *d = rsa->d;
}

void RSA_peek_factors(const RSA* rsa, const BIGNUM** p, const BIGNUM** q) {
    if (p != nullptr) *p = rsa->p;
    if (q != nullptr) *q = rsa->q;
}

void RSA_peek_crt_params(const RSA* rsa, const BIGNUM** dmp1, const BIGNUM** dmq1, const BIGNUM** iqmp) {
    if (dmp1 != nullptr) *dmp1 = rsa->dmp1;
    if (dmq1 != nullptr) *dmq1 = rsa->dmq1;
    if (iqmp != nullptr) *iqmp = rsa->iqmp;
}

const BIGNUM* RSA_peek_n(const RSA* rsa) { return rsa->n; }
const BIGNUM* RSA_peek_e(const RSA* rsa) { return rsa->e; }
const BIGNUM* RSA_peek_d(const RSA* rsa) { return rsa->d; }
const BIGNUM* RSA_peek_p(const RSA* rsa) { return rsa->p; }
const BIGNUM* RSA_peek_q(const RSA* rsa) { return rsa->q; }
const BIGNUM* RSA_peek_dmp1(const RSA* rsa) { return rsa->dmp1; }
const BIGNUM* RSA_peek_dmq1(const RSA* rsa) { return rsa->dmq1; }
const BIGNUM* RSA_peek_iqmp(const RSA* rsa) { return rsa->iqmp; }

// p and q must be set first, as the products start from them. On success the key owns the numbers;
// on failure the caller keeps them, and the key keeps its former list. The arrays themselves stay
// with the caller.
int RSA_assign_extra_primes(RSA* rsa, BIGNUM* primes[], BIGNUM* exps[], BIGNUM* coeffs[], int count) {
    if (primes == nullptr || exps == nullptr || coeffs == nullptr || count <= 0) return 0;
    VARNEL_PTR_STACK* list = VARNEL_sk_new_reserve(nullptr, count);
    if (list == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        RSA_PRIME_INFO* info = nullptr;
        if (primes[i] == nullptr || exps[i] == nullptr || coeffs[i] == nullptr ||
            (info = prime_info_from(primes[i], exps[i], coeffs[i])) == nullptr || !PrimeStack::append(list, info)) {
            // info is null when a number was missing or the allocation failed, which the discard
            // accepts. Discarding rather than releasing leaves the numbers of earlier rounds
            // intact for the caller.
            varl_rsa_prime_info_discard(info);
            discard_prime_list(list);
            return 0;
        }
    }
    if (!install_prime_list(rsa, list)) return 0;
    // The CRT code checks the count of extra primes against this version, so it changes once the
    // list is in place.
    rsa->version = kVersionMulti;
    ++rsa->dirty_cnt;
    return 1;
}

int RSA_count_extra_primes(const RSA* rsa) { return extra_prime_count(rsa); }

// The array needs room for RSA_count_extra_primes entries. With none the result is 0 and the array
// is not touched.
int RSA_peek_extra_primes(const RSA* rsa, const BIGNUM* primes[]) {
    const int count = extra_prime_count(rsa);
    for (int i = 0; i < count; ++i) primes[i] = prime_info(rsa, i)->r;
    return count > 0 ? 1 : 0;
}

int RSA_peek_extra_crt_params(const RSA* rsa, const BIGNUM* exps[], const BIGNUM* coeffs[]) {
    const int count = extra_prime_count(rsa);
    if (count == 0) return 0;
    for (int i = 0; i < count; ++i) {
        if (exps != nullptr) exps[i] = prime_info(rsa, i)->d;
        if (coeffs != nullptr) coeffs[i] = prime_info(rsa, i)->t;
    }
    return 1;
}

const RSA_PSS_PARAMS* RSA_peek_pss_params(const RSA* rsa) { return rsa->pss_params; }

void RSA_clear_flag_bits(RSA* rsa, int bits) { rsa->flags &= ~bits; }
// Gives the matching bits themselves, not 0 or 1, so a test for several flags must compare with
// the mask.
int RSA_query_flag_bits(const RSA* rsa, int bits) { return rsa->flags & bits; }
void RSA_raise_flag_bits(RSA* rsa, int bits) { rsa->flags |= bits; }
int RSA_query_version(const RSA* rsa) { return rsa->version; }
ENGINE* RSA_peek_engine(const RSA* rsa) { return rsa->engine; }

int RSA_assign_ex_data(RSA* rsa, int index, void* value) { return CRYPTO_set_ex_data(&rsa->ex_data, index, value); }
void* RSA_query_ex_data(const RSA* rsa, int index) { return CRYPTO_fetch_ex_data(&rsa->ex_data, index); }

VARL_LIBRARY_CONTEXT* varl_rsa_query_libctx(const RSA* rsa) { return rsa->libctx; }
void varl_rsa_assign_libctx(RSA* rsa, VARL_LIBRARY_CONTEXT* libctx) { rsa->libctx = libctx; }
int varl_rsa_change_count(const RSA* rsa) { return rsa->dirty_cnt; }
// Points into the key record and is valid as long as the key.
RSA_PSS_SETTINGS* varl_rsa_peek_pss_settings(RSA* rsa) { return &rsa->pss_settings; }

// Takes ownership of params, which must not be the object already stored, as that one is destroyed
// first.
int varl_rsa_assign_pss_params(RSA* rsa, RSA_PSS_PARAMS* params) {
    RSA_PSS_PARAMS_destroy(rsa->pss_params);
    rsa->pss_params = params;
    return 1;
}

// Takes m primes, m exponents and m - 1 coefficients, in the order p, q, then the extra primes.
// The numbers go to the key on success, the stacks stay with the caller.
int varl_rsa_set0_all_params(RSA* rsa, VARNEL_PTR_STACK* primes, VARNEL_PTR_STACK* exps, VARNEL_PTR_STACK* coeffs) {
    if (primes == nullptr || exps == nullptr || coeffs == nullptr) return 0;
    const int m = BnStack::count(primes);
    // Three primes need three exponents and two coefficients, because the first coefficient joins
    // p and q.
    if (m <= 1 || BnStack::count(exps) != m || BnStack::count(coeffs) != m - 1) return 0;
    BIGNUM* p = BnStack::value(primes, 0);
    BIGNUM* q = BnStack::value(primes, 1);
    if ((p == nullptr && rsa->p == nullptr) || (q == nullptr && rsa->q == nullptr)) return 0;
    // The factors come first, since the products of the extra primes are computed from the p and q
    // in the key.
    if (!RSA_assign_factors(rsa, p, q) ||
        !RSA_assign_crt_params(rsa, BnStack::value(exps, 0), BnStack::value(exps, 1), BnStack::value(coeffs, 0)))
        return 0;
    VARNEL_PTR_STACK* list = nullptr;
    if (m > 2) {
        if ((list = VARNEL_sk_new_reserve(nullptr, m - 2)) == nullptr) {
            VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        for (int i = 2; i < m; ++i) {
            BIGNUM* r = BnStack::value(primes, i);
            BIGNUM* d = BnStack::value(exps, i);
            // Coefficients lag one place behind: the third prime, at index 2, has its own at index
            // 1, after iqmp at index 0.
            BIGNUM* t = BnStack::value(coeffs, i - 1);
            RSA_PRIME_INFO* info = nullptr;
            if (r == nullptr || d == nullptr || t == nullptr || (info = prime_info_from(r, d, t)) == nullptr ||
                !PrimeStack::append(list, info)) {
                varl_rsa_prime_info_discard(info);
                discard_prime_list(list);
                return 0;
            }
        }
        if (!install_prime_list(rsa, list)) return 0;
    } else {
        // Two primes turn a former multi-prime key into a plain one. The caches go before the
        // list, as drop_caches walks it.
        drop_caches(rsa);
        release_prime_list(rsa->prime_infos);
        rsa->prime_infos = nullptr;
    }
    rsa->version = m > 2 ? kVersionMulti : 0;
    ++rsa->dirty_cnt;
    return 1;
}

// Appends the key's numbers in the order that varl_rsa_set0_all_params reads them. They still
// belong to the key, so the stacks must be freed without their elements.
int varl_rsa_collect_params(const RSA* rsa, VARNEL_PTR_STACK* primes, VARNEL_PTR_STACK* exps,
                            VARNEL_PTR_STACK* coeffs) {
    if (rsa == nullptr) return 0;
    // A key without primes is no error: the stacks stay as they came, and the caller has to look
    // at their counts.
    if (rsa->p == nullptr) return 1;
    BnStack::append(primes, rsa->p);
    BnStack::append(primes, rsa->q);
    BnStack::append(exps, rsa->dmp1);
    BnStack::append(exps, rsa->dmq1);
    BnStack::append(coeffs, rsa->iqmp);
    for (int i = 0; i < extra_prime_count(rsa); ++i) {
        const RSA_PRIME_INFO* info = prime_info(rsa, i);
        BnStack::append(primes, info->r);
        BnStack::append(exps, info->d);
        BnStack::append(coeffs, info->t);
    }
    return 1;
}

// r, d, t and pp are made empty; the Montgomery context stays null until it is needed.
RSA_PRIME_INFO* varl_rsa_multip_info_new(void) {
    auto* info = static_cast<RSA_PRIME_INFO*>(VARL_zalloc(sizeof(RSA_PRIME_INFO)));
    if (info == nullptr || (info->r = BN_new_in_secure_heap()) == nullptr ||
        (info->d = BN_new_in_secure_heap()) == nullptr || (info->t = BN_new_in_secure_heap()) == nullptr ||
        (info->pp = BN_new_in_secure_heap()) == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        // The zeroed record lets the release run after any of the allocations has failed, with the
        // later pointers still null.
        varl_rsa_prime_info_release(info);
        return nullptr;
    }
    return info;
}

// For infos that own their numbers. The rest of the work is shared with
// varl_rsa_prime_info_discard.
void varl_rsa_prime_info_release(RSA_PRIME_INFO* info) {
    if (info == nullptr) return;
    BN_wipe_and_destroy(info->r);
    BN_wipe_and_destroy(info->d);
    BN_wipe_and_destroy(info->t);
    varl_rsa_prime_info_discard(info);
}

// Frees what belongs to the info itself: pp, the context and the record. r, d and t must have
// another owner, or they leak.
void varl_rsa_prime_info_discard(RSA_PRIME_INFO* info) {
    if (info == nullptr) return;
    BN_wipe_and_destroy(info->pp);
    BN_MONT_CTX_destroy(info->m);
    VARL_clear_free(info, sizeof(RSA_PRIME_INFO));
}

// Gives each extra prime the product of the primes before it, which Garner's recombination
// multiplies by. With p = 11, q = 7 and the extra primes 5 and 3 the products are 77 and 77 * 5 =
// 385.
int varl_rsa_extra_prime_products(RSA* rsa) {
    const int count = extra_prime_count(rsa);
    if (count == 0 || rsa->p == nullptr || rsa->q == nullptr) return 0;
    BN_CTX* ctx = BN_CTX_new_ex_secure_pool(rsa->libctx);
    if (ctx == nullptr) return 0;
    int ok = 1;
    const BIGNUM* prev_pp = nullptr;
    const BIGNUM* prev_r = nullptr;
    for (int i = 0; i < count && ok; ++i) {
        RSA_PRIME_INFO* info = prime_info(rsa, i);
        // Infos made by varl_rsa_multip_info_new already have a pp, which is then overwritten.
        if (info->pp == nullptr && (info->pp = BN_new_in_secure_heap()) == nullptr) {
            ok = 0;
            break;
        }
        BN_add_flags(info->pp, BN_FLAG_CONSTANT_TIME);
        // Later products build on the one before, so the list order matters: reordering the infos
        // makes both pp and the coefficients t wrong.
        ok = i == 0 ? BN_multiply(info->pp, rsa->p, rsa->q, ctx) : BN_multiply(info->pp, prev_pp, prev_r, ctx);
        prev_pp = info->pp;
        prev_r = info->r;
    }
    BN_CTX_destroy(ctx);
    return ok;
}

// Keeps single primes from getting too short: 2048 bits allow three and 4096 bits four. Key
// generation refuses larger counts and RSA_query_security_bits rates them 0. A result above 5
// would overrun the size table of the generator.
int varl_rsa_max_primes_for_bits(int bits) {
    if (bits < 1024) return 2;
    if (bits < 4096) return 3;
    if (bits < 8192) return 4;
    return 5;
}

}  // extern "C"

TAMZEL_SLOT(RSA_create, RSA_create);
TAMZEL_SLOT(RSA_new_for_engine, RSA_new_for_engine);
TAMZEL_SLOT(RSA_release, RSA_release);
TAMZEL_SLOT(RSA_retain, RSA_retain);
TAMZEL_SLOT(RSA_query_bits, RSA_query_bits);
TAMZEL_SLOT(RSA_query_modulus_bytes, RSA_query_modulus_bytes);
TAMZEL_SLOT(RSA_query_security_bits, RSA_query_security_bits);
TAMZEL_SLOT(RSA_query_method, RSA_query_method);
TAMZEL_SLOT(RSA_assign_method, RSA_assign_method);
TAMZEL_SLOT(RSA_query_method_flags, RSA_query_method_flags);
TAMZEL_SLOT(RSA_assign_key_triple, RSA_assign_key_triple);
TAMZEL_SLOT(RSA_assign_factors, RSA_assign_factors);
TAMZEL_SLOT(RSA_assign_crt_params, RSA_assign_crt_params);
TAMZEL_SLOT(RSA_peek_key_triple, RSA_peek_key_triple);
TAMZEL_SLOT(RSA_peek_factors, RSA_peek_factors);
TAMZEL_SLOT(RSA_peek_crt_params, RSA_peek_crt_params);
TAMZEL_SLOT(RSA_peek_n, RSA_peek_n);
TAMZEL_SLOT(RSA_peek_e, RSA_peek_e);
TAMZEL_SLOT(RSA_peek_d, RSA_peek_d);
TAMZEL_SLOT(RSA_peek_p, RSA_peek_p);
TAMZEL_SLOT(RSA_peek_q, RSA_peek_q);
TAMZEL_SLOT(RSA_peek_dmp1, RSA_peek_dmp1);
TAMZEL_SLOT(RSA_peek_dmq1, RSA_peek_dmq1);
TAMZEL_SLOT(RSA_peek_iqmp, RSA_peek_iqmp);
TAMZEL_SLOT(RSA_assign_extra_primes, RSA_assign_extra_primes);
TAMZEL_SLOT(RSA_count_extra_primes, RSA_count_extra_primes);
TAMZEL_SLOT(RSA_peek_extra_primes, RSA_peek_extra_primes);
TAMZEL_SLOT(RSA_peek_extra_crt_params, RSA_peek_extra_crt_params);
TAMZEL_SLOT(RSA_peek_pss_params, RSA_peek_pss_params);
TAMZEL_SLOT(RSA_clear_flag_bits, RSA_clear_flag_bits);
TAMZEL_SLOT(RSA_query_flag_bits, RSA_query_flag_bits);
TAMZEL_SLOT(RSA_raise_flag_bits, RSA_raise_flag_bits);
TAMZEL_SLOT(RSA_query_version, RSA_query_version);
TAMZEL_SLOT(RSA_peek_engine, RSA_peek_engine);
TAMZEL_SLOT(RSA_assign_ex_data, RSA_assign_ex_data);
TAMZEL_SLOT(RSA_query_ex_data, RSA_query_ex_data);
