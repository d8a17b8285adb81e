// Blinding pairs A = r^e and Ai = r^-1 modulo a modulus for private-key
// operations, squared on each use and drawn afresh every 32nd update. The
// values are secret: every copy is wiped before it is freed.
#include "internal/bn_impl.h"
#include "internal/constant_time.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/crypto.h"

using namespace tamzel::bn;

// Keeps a pair of factors that hides a number before a private-key operation and uncovers the
// result afterwards. BN_BLINDING_create_param draws the pair, convert multiplies by A, and invert
// multiplies by Ai. Each convert after the first moves the pair on through BN_BLINDING_update, so
// an invert must use the Ai that belonged to its convert, either a copy taken through r or the
// stored one before the next convert. None of the arithmetic functions takes the lock; callers who
// share a pair must hold it themselves around anything that changes the pair.
struct bn_blinding_st {
    BIGNUM* A;   // CT: secret
    BIGNUM* Ai;  // CT: secret
    BIGNUM* e;
    BIGNUM* mod;
    CRYPTO_THREAD_ID owner;
    // -1 marks a pair not yet used; otherwise it counts updates from 0 up to kRefreshPeriod, where
    // it returns to 0.
    int32_t counter;
    unsigned long flags;
    // Borrowed: BN_BLINDING_destroy does not release it, so it must outlive this object.
    BN_MONT_CTX* mont;
    BN_blinding_exp_fn exp;
    CRYPTO_SHARED_LOCK* lock;
};

namespace {

constexpr int kRefreshPeriod = 32;

}  // namespace

extern "C" {

BN_BLINDING* BN_BLINDING_new(const BIGNUM* A, const BIGNUM* Ai, BIGNUM* mod) {
    auto* b = static_cast<BN_BLINDING*>(VARL_zalloc(sizeof(BN_BLINDING)));
    if (b == nullptr) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if ((b->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        VARL_free(b);
        return nullptr;
    }
    b->owner = CRYPTO_current_thread();
    b->counter = -1;
    if ((A != nullptr && (b->A = BN_duplicate(A)) == nullptr) ||
        (Ai != nullptr && (b->Ai = BN_duplicate(Ai)) == nullptr) || (b->mod = BN_duplicate(mod)) == nullptr) {
        // The zeroed allocation leaves members not yet filled as null, so one destroy call handles
        // a partly built object.
        BN_BLINDING_destroy(b);
        return nullptr;
    }
    // The constant-time mark is set on the private copy explicitly, so that work with b->mod keeps
    // to the caller's choice.
    if (BN_flag_bits(mod, BN_FLAG_CONSTANT_TIME)) BN_add_flags(b->mod, BN_FLAG_CONSTANT_TIME);
    return b;
}

void BN_BLINDING_destroy(BN_BLINDING* b) {
    if (b == nullptr) return;
    BN_wipe_and_destroy(b->A);
    BN_wipe_and_destroy(b->Ai);
    BN_destroy(b->e);
    BN_destroy(b->mod);
    CRYPTO_lock_destroy(b->lock);
    VARL_clear_free(b, sizeof(BN_BLINDING));
}

int BN_BLINDING_update(BN_BLINDING* b, BN_CTX* ctx) {
    if (b->A == nullptr || b->Ai == nullptr) {
        VARL_RAISE(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    if (b->counter == -1) b->counter = 0;
    int ok = 1;
    // A new pair can be drawn only if the exponent was stored. Without it, or with
    // BN_BLINDING_NO_RECREATE, the 32nd update squares like the others unless
    // BN_BLINDING_NO_UPDATE is set. That last flag does not stop a redraw.
    if (++b->counter == kRefreshPeriod && b->e != nullptr && !(b->flags & BN_BLINDING_NO_RECREATE)) {
        ok = BN_BLINDING_create_param(b, nullptr, nullptr, ctx, nullptr, nullptr) != nullptr;
    } else if (!(b->flags & BN_BLINDING_NO_UPDATE)) {
        if (b->mont != nullptr) {
            // Squaring both halves keeps them matched, since (r^e)^2 = (r^2)^e and (r^-1)^2 =
            // (r^2)^-1. A Montgomery product of two values in Montgomery form stays in that form.
            ok = bn_mont_multiply_fixed_top(b->Ai, b->Ai, b->Ai, b->mont, ctx) &&
                 bn_mont_multiply_fixed_top(b->A, b->A, b->A, b->mont, ctx);
        } else {
            ok = BN_mod_product(b->Ai, b->Ai, b->Ai, b->mod, ctx) && BN_mod_product(b->A, b->A, b->A, b->mod, ctx);
        }
    }
    if (b->counter == kRefreshPeriod) b->counter = 0;
    return ok;
}

int BN_BLINDING_convert_ex(BIGNUM* n, BIGNUM* r, BN_BLINDING* b, BN_CTX* ctx) {
    if (b->A == nullptr || b->Ai == nullptr) {
        VARL_RAISE(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    if (b->counter == -1) {
        b->counter = 0;  // fresh values are used as they are
    } else if (!BN_BLINDING_update(b, ctx)) {
        return 0;
    }
    // The copy is taken after the update, so r matches the A used just below even if the pair
    // moves on before the invert.
    if (r != nullptr && BN_assign(r, b->Ai) == nullptr) return 0;
    // A carries one Montgomery factor and n none; the product removes one factor, so n comes out
    // in ordinary form without a separate conversion.
    if (b->mont != nullptr) return BN_mont_multiply(n, n, b->A, b->mont, ctx);
    return BN_mod_product(n, n, b->A, b->mod, ctx);
}

int BN_BLINDING_invert_ex(BIGNUM* n, const BIGNUM* r, BN_BLINDING* b, BN_CTX* ctx) {
    // A null r selects the stored Ai, which is right only while no later convert has changed the
    // pair.
    if (r == nullptr && (r = b->Ai) == nullptr) {
        VARL_RAISE(ERR_LIB_BN, BN_R_NOT_INITIALIZED);
        return 0;
    }
    if (b->mont != nullptr) {
        // Zero-extend n to r's limb count without branching on n's length.
        if (n->allocated >= r->used) {
            const int used = n->used;
            for (int i = 0; i < r->used; ++i) {
                Limb keep = tamzel::ct::lt<Limb>(static_cast<Limb>(i), static_cast<Limb>(used));
                // Limbs at or above used may hold leftovers; they are cleared before a larger used
                // makes them count.
                n->limbs[i] &= keep;
            }
            if (r->used > n->used) n->used = r->used;
        }
        return BN_mont_multiply(n, n, r, b->mont, ctx);
    }
    return BN_mod_product(n, n, r, b->mod, ctx);
}

int BN_BLINDING_apply(BIGNUM* n, BN_BLINDING* b, BN_CTX* ctx) { return BN_BLINDING_convert_ex(n, nullptr, b, ctx); }

int BN_BLINDING_remove(BIGNUM* n, BN_BLINDING* b, BN_CTX* ctx) { return BN_BLINDING_invert_ex(n, nullptr, b, ctx); }

BN_BLINDING* BN_BLINDING_create_param(BN_BLINDING* b, const BIGNUM* e, BIGNUM* m, BN_CTX* ctx,
                                      BN_blinding_exp_fn exp, BN_MONT_CTX* mont) {
    BN_BLINDING* made = nullptr;
    // m is read only when a new object is built; an existing one keeps its own modulus. made stays
    // null for an existing b, so fail() never frees the caller's object.
    if (b == nullptr && (b = made = BN_BLINDING_new(nullptr, nullptr, m)) == nullptr) return nullptr;
    auto fail = [&]() -> BN_BLINDING* {
        BN_BLINDING_destroy(made);
        return nullptr;
    };
    if ((b->A == nullptr && (b->A = BN_new()) == nullptr) || (b->Ai == nullptr && (b->Ai = BN_new()) == nullptr))
        return fail();
    if (e != nullptr) {
        // The copy is made before the old exponent is released, so a failed allocation leaves b->e
        // intact.
        BIGNUM* copy = BN_duplicate(e);
        if (copy == nullptr) return fail();
        BN_destroy(b->e);
        b->e = copy;
    }
    if (b->e == nullptr) return fail();
    if (exp != nullptr) b->exp = exp;
    if (mont != nullptr) b->mont = mont;
    for (int attempt = 0;; ++attempt) {
        if (attempt == 33) {
            VARL_RAISE(ERR_LIB_BN, BN_R_TOO_MANY_ITERATIONS);
            return fail();
        }
        if (!BN_secret_rand_below_ex(b->A, b->mod, 0, ctx)) return fail();
        // no_inverse tells a draw that shares a factor with the modulus, which is worth another
        // try, from a real failure, which ends the call. At most 33 draws are made.
        int no_inverse = 0;
        if (bn_mod_inverse_core(b->Ai, b->A, b->mod, ctx, &no_inverse) != nullptr) break;
        if (!no_inverse) return fail();
    }
    // A still holds r here and Ai already holds its inverse. The inverse has to come first,
    // because this step overwrites r with r^e.
    int ok = b->exp != nullptr && b->mont != nullptr
                 ? tamzel::call(b->exp, b->A, static_cast<const BIGNUM*>(b->A), static_cast<const BIGNUM*>(b->e),
                                static_cast<const BIGNUM*>(b->mod), ctx, b->mont)
                 : BN_mod_exponentiate(b->A, b->A, b->e, b->mod, ctx);
    if (!ok) return fail();
    // Both halves enter Montgomery form last, as the inversion and exponentiation above work on
    // ordinary values; convert, invert and update then expect that form whenever mont is set.
    if (b->mont != nullptr &&
        (!bn_to_mont_form_fixed_top(b->Ai, b->Ai, b->mont, ctx) || !bn_to_mont_form_fixed_top(b->A, b->A, b->mont, ctx)))
        return fail();
    return b;
}

unsigned long BN_BLINDING_flags(const BN_BLINDING* b) { return b->flags; }

void BN_BLINDING_store_flags(BN_BLINDING* b, unsigned long flags) { b->flags = flags; }

int BN_BLINDING_owned_by_caller(const BN_BLINDING* b) { return CRYPTO_same_thread(b->owner, CRYPTO_current_thread()); }

void BN_BLINDING_claim_thread(BN_BLINDING* b) { b->owner = CRYPTO_current_thread(); }

int BN_BLINDING_take_lock(BN_BLINDING* b) {
    CRYPTO_lock_exclusive(b->lock);
    return 1;
}

int BN_BLINDING_drop_lock(BN_BLINDING* b) {
    CRYPTO_lock_release(b->lock);
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(BN_BLINDING_new, BN_BLINDING_new);
TAMZEL_SLOT(BN_BLINDING_destroy, BN_BLINDING_destroy);
TAMZEL_SLOT(BN_BLINDING_update, BN_BLINDING_update);
TAMZEL_SLOT(BN_BLINDING_apply, BN_BLINDING_apply);
TAMZEL_SLOT(BN_BLINDING_remove, BN_BLINDING_remove);
TAMZEL_SLOT(BN_BLINDING_convert_ex, BN_BLINDING_convert_ex);
TAMZEL_SLOT(BN_BLINDING_invert_ex, BN_BLINDING_invert_ex);
TAMZEL_SLOT(BN_BLINDING_create_param, BN_BLINDING_create_param);
TAMZEL_SLOT(BN_BLINDING_flags, BN_BLINDING_flags);
TAMZEL_SLOT(BN_BLINDING_store_flags, BN_BLINDING_store_flags);
TAMZEL_SLOT(BN_BLINDING_owned_by_caller, BN_BLINDING_owned_by_caller);
TAMZEL_SLOT(BN_BLINDING_claim_thread, BN_BLINDING_claim_thread);
TAMZEL_SLOT(BN_BLINDING_take_lock, BN_BLINDING_take_lock);
TAMZEL_SLOT(BN_BLINDING_drop_lock, BN_BLINDING_drop_lock);
