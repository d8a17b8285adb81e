// Probable-prime tests: trial division by the small-prime table, then
// Miller-Rabin (FIPS 186-4, C.3.1 and C.3.2), with progress callbacks.
#include "bn_prime_local.h"
#include "bn_prime_table.h"
#include "internal/bn_impl.h"
#include "internal/call.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

// Decides whether a number is probably prime, and keeps residues for searches that step through
// candidates. The public tests settle on a round count and go to bn_prime_test_core, which handles
// tiny and even numbers, divides by small primes if asked, and leaves the rest to
// bn_miller_rabin_check. Core results are 1 for probably prime, 0 for composite and -1 for an
// error or a callback that stopped the test. A StepSieve needs a successful start first, then one
// advance for each step its candidate takes.
const BIGNUM kSmallFactors = {const_cast<Limb*>(kSmallFactorProduct), 33, 33, 0, BN_FLAG_STATIC_LIMBS};

// Wipes the Miller-Rabin temporaries and frees the Montgomery context on
// every exit.
struct MrScope {
    BN_CTX* ctx;
    // Null until acquired, so an early exit wipes just the temporaries that were obtained.
    BIGNUM* t[7] = {};
    BN_MONT_CTX* mont = nullptr;
    explicit MrScope(BN_CTX* c) : ctx(c) { BN_CTX_start(ctx); }
    ~MrScope() {
        // The wipe must come before the frame closes, because closing hands the temporaries back
        // to the context.
        for (BIGNUM* x : t)
            if (x != nullptr) BN_wipe(x);
        BN_MONT_CTX_destroy(mont);
        BN_CTX_close_frame(ctx);
    }
    MrScope(const MrScope&) = delete;
    MrScope& operator=(const MrScope&) = delete;
};

}  // namespace

namespace tamzel::bn {

// Callers loop from index 1, so a result of 128 means 127 divisions.
int trial_division_count(int bits) {
    if (bits <= 512) return 64;
    if (bits <= 1024) return 128;
    if (bits <= 2048) return 384;
    if (bits <= 4096) return 1024;
    return kSmallPrimeCount;
}

int min_mr_rounds(int bits) { return bits <= 2048 ? 64 : 128; }

StepSieve::~StepSieve() {
    if (res_ != nullptr) VARL_clear_free(res_, 2 * static_cast<size_t>(count_) * sizeof(uint32_t));
}

bool StepSieve::start(const BIGNUM* y, const BIGNUM* step, const BIGNUM* e, int max_bits) {  // CT: the sizes
    const int count = trial_division_count(max_bits);
    // A restart with the same prime count reuses the buffer and only refills it.
    if (res_ == nullptr || count_ != count) {
        if (res_ != nullptr) VARL_clear_free(res_, 2 * static_cast<size_t>(count_) * sizeof(uint32_t));
        // Cleared before the allocation, so that a failure leaves an empty sieve and no stale
        // size.
        count_ = 0;
        res_ = static_cast<uint32_t*>(VARL_malloc(2 * static_cast<size_t>(count) * sizeof(uint32_t)));
        if (res_ == nullptr) {
            VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return false;
        }
        count_ = count;
    }
    uint32_t* st = res_ + count_;
    res_[0] = st[0] = 0;
    for (int i = 1; i < count_; ++i) {
        const BN_ULONG r = BN_remainder_by_word(y, kSmallPrimes[i]), s = BN_remainder_by_word(step, kSmallPrimes[i]);
        if (r == static_cast<BN_ULONG>(-1) || s == static_cast<BN_ULONG>(-1)) return false;
        res_[i] = r;
        st[i] = s;
    }
    // Zero selects the full computation in gcd_y1_e; it stays zero for a missing, negative or
    // multi-limb e and for e of 0 or 1.
    e_word_ = 0;
    if (e != nullptr && e->used == 1 && !e->negative && e->limbs[0] > 1) {  // public: the exponent
        e_word_ = e->limbs[0];
        e_res_ = BN_remainder_by_word(y, e_word_);
        e_step_ = BN_remainder_by_word(step, e_word_);
    }
    return true;
}

void StepSieve::advance() {  // CT: the count of primes
    const uint32_t* st = res_ + count_;
    for (int i = 1; i < count_; ++i) {
        // Both residues are below p, so their sum is below 2p and one subtraction is enough. The
        // mask does it without a branch: for p = 7, 5 + 4 = 9 gives an all-ones mask and 9 - 7 =
        // 2.
        const uint32_t p = kSmallPrimes[i], r = res_[i] + st[i];
        res_[i] = r - (p & (0u - static_cast<uint32_t>(r >= p)));
    }
    if (e_word_ != 0) {
        // The sum is taken in 64 bits because two residues of a 32-bit e can exceed 32 bits
        // together.
        const uint64_t r = uint64_t{e_res_} + e_step_;
        e_res_ = static_cast<uint32_t>(r - (e_word_ & (0 - static_cast<uint64_t>(r >= e_word_))));
    }
}

bool StepSieve::small_factor(const BIGNUM* y) const {  // CT: leaks the verdict, as trial division does
    const int bits = BN_bit_length(y);
    if (bits <= 16) return false;  // public: y could be a table prime; the full test decides
    int count = trial_division_count(bits);
    // start prepared residues for max_bits only; a longer y is checked against those and no more.
    if (count > count_) count = count_;
    bool found = false;
    // The loop has no early exit, so its time does not show which prime divided y.
    for (int i = 1; i < count; ++i) found |= res_[i] == 0;
    return found;
}

bool StepSieve::gcd_y1_e(BIGNUM* t, const BIGNUM* y, const BIGNUM* e, BN_CTX* ctx) const {  // CT: limb counts
    if (e_word_ == 0) return BN_assign(t, y) && BN_decrement_by_word(t, 1) && BN_greatest_common_divisor(t, t, e, ctx);
    // gcd(y - 1, e) = gcd((y - 1) mod e, e).
    const uint32_t r = e_res_ - 1 + (e_word_ & (0u - static_cast<uint32_t>(e_res_ == 0)));
    return BN_assign_word(t, r) && BN_greatest_common_divisor(t, t, e, ctx);
}

}  // namespace tamzel::bn

extern "C" {

// Returns 0 to make the caller stop. A null record or a version 1 callback cannot stop anything, a
// version 2 callback decides by its return value, and an unknown version stops the work.
int BN_GENCB_invoke(BN_GENCB* cb, int stage, int counter) {
    if (cb == nullptr) return 1;
    switch (cb->version) {
        case 1:
            if (cb->callback.legacy != nullptr) tamzel::call(cb->callback.legacy, stage, counter, cb->arg);
            return 1;
        case 2:
            // A record without a function cannot report; carry on.
            if (cb->callback.current == nullptr) return 1;
            return tamzel::call(cb->callback.current, stage, counter, cb);
        default:
            return 0;
    }
}

const BIGNUM* bn_small_primes_product(void) { return &kSmallFactors; }

// Returns 0 on failure, for even w and for w of 3 or less; otherwise the verdict is in status.
// There, 3 means probably prime and 0 composite in the plain test. The enhanced test reports 1
// when a gcd exposed a factor, and 2 for a composite that is not a power of a prime.
int bn_miller_rabin_check(const BIGNUM* w, int rounds, BN_CTX* ctx, BN_GENCB* cb, int enhanced, int* status) {
    if (!BN_parity_odd(w)) return 0;
    MrScope s(ctx);
    for (auto& x : s.t)
        if ((x = BN_CTX_get(ctx)) == nullptr) return 0;
    BIGNUM *g = s.t[0], *w1 = s.t[1], *w3 = s.t[2], *x = s.t[3], *m = s.t[4], *z = s.t[5], *b = s.t[6];
    if (!BN_assign(w1, w) || !BN_decrement_by_word(w1, 1) || !BN_assign(w3, w) || !BN_decrement_by_word(w3, 3))
        return 0;
    if (BN_equals_zero(w3) || w3->negative) return 0;
    // Writes w - 1 as 2^a * m with m odd. Bit 0 is clear because w is odd, and w - 1 is not zero,
    // so the search ends. For w = 13, 12 is 1100 in binary, giving a = 2 and m = 3.
    int a = 1;
    while (!BN_test_bit(w1, a)) ++a;
    if (!BN_rshift(m, w1, a)) return 0;
    if ((s.mont = BN_MONT_CTX_new()) == nullptr || !BN_MONT_CTX_setup(s.mont, w, ctx)) return 0;
    if (rounds == 0) rounds = min_mr_rounds(BN_bit_length(w));
    for (int i = 0; i < rounds; ++i) {
        // A draw below w - 3, plus 2, puts the base in [2, w - 2] and leaves out the trivial bases
        // 1 and w - 1.
        if (!BN_secret_rand_below_ex(b, w3, 0, ctx) || !BN_increment_by_word(b, 2)) return 0;
        if (enhanced) {
            if (!BN_greatest_common_divisor(g, b, w, ctx)) return 0;
            if (!BN_equals_one(g)) {
                *status = 1;
                return 1;
            }
        }
        if (!BN_mod_exp_mont(z, b, m, w, ctx, s.mont)) return 0;
        // For w = 13 and b = 2, z is 8 here; one squaring below gives 64 mod 13 = 12, which is w -
        // 1, and the round passes.
        bool passed = BN_equals_one(z) || BN_compare(z, w1) == 0;
        bool composite = false;
        for (int j = 1; !passed && j < a; ++j) {
            // x keeps the value before the squaring. If z becomes 1, x is a square root of 1 other
            // than 1 and w - 1, which a prime does not have. For w = 21 and b = 8, z starts at 8
            // and squares to 1, and gcd(8 - 1, 21) = 7 is a factor.
            if (!BN_assign(x, z) || !BN_mod_square(z, x, w, ctx)) return 0;
            if (BN_compare(z, w1) == 0) passed = true;
            else if (BN_equals_one(z)) composite = true;
            if (composite) break;
        }
        if (!passed && !composite) {
            // This last squaring yields b^(w - 1). If it is 1, x remains the unexpected root; if
            // not, w fails Fermat's test and x takes the power itself for the gcd below.
            if (!BN_assign(x, z) || !BN_mod_square(z, x, w, ctx)) return 0;
            if (!BN_equals_one(z) && !BN_assign(x, z)) return 0;
            composite = true;
        }
        if (composite) {
            if (enhanced) {
                if (!BN_decrement_by_word(x, 1) || !BN_greatest_common_divisor(g, x, w, ctx)) return 0;
                *status = BN_equals_one(g) ? 2 : 1;
            } else {
                *status = 0;
            }
            return 1;
        }
        // Reported after a passed round, with the round index; a stop returns 0 and leaves status
        // unset.
        if (!BN_GENCB_invoke(cb, 1, i)) return 0;
    }
    *status = 3;
    return 1;
}

int bn_prime_test_core(const BIGNUM* w, int rounds, BN_CTX* ctx, int trial, BN_GENCB* cb) {
    if (BN_compare(w, BN_const_one()) <= 0) return 0;
    if (!BN_parity_odd(w)) return BN_equals_word(w, 2);
    if (BN_equals_word(w, 3)) return 1;
    if (trial) {
        int count = trial_division_count(BN_bit_length(w));
        for (int i = 1; i < count; ++i) {
            BN_ULONG r = BN_remainder_by_word(w, kSmallPrimes[i]);
            if (r == static_cast<BN_ULONG>(-1)) return -1;
            // A multiple of a table prime is prime only when it is that prime.
            if (r == 0) return BN_equals_word(w, kSmallPrimes[i]);
        }
        if (!BN_GENCB_invoke(cb, 1, -1)) return -1;
    }
    BN_CTX* own = nullptr;
    if (ctx == nullptr && (ctx = own = BN_CTX_create()) == nullptr) return -1;
    int status = 0;
    int ok = bn_miller_rabin_check(w, rounds, ctx, cb, 0, &status);
    BN_CTX_destroy(own);
    if (!ok) return -1;
    return status == 3 ? 1 : 0;
}

int bn_probable_prime_clamped(const BIGNUM* w, int rounds, BN_CTX* ctx, int trial, BN_GENCB* cb) {
    // The caller can raise the number of rounds but not lower it: 5 rounds for a 1024-bit number
    // become 64.
    int least = min_mr_rounds(BN_bit_length(w));
    return bn_prime_test_core(w, rounds < least ? least : rounds, ctx, trial, cb);
}

int BN_prime_test_no_trial(const BIGNUM* w, int rounds, BN_CTX* ctx, BN_GENCB* cb) {
    return bn_probable_prime_clamped(w, rounds, ctx, 0, cb);
}

int BN_prime_test_optional_trial(const BIGNUM* w, int rounds, BN_CTX* ctx, int trial, BN_GENCB* cb) {
    return bn_probable_prime_clamped(w, rounds, ctx, trial, cb);
}

int BN_probable_prime_test(const BIGNUM* w, BN_CTX* ctx, BN_GENCB* cb) {
    return bn_prime_test_core(w, min_mr_rounds(BN_bit_length(w)), ctx, 1, cb);
}

int BN_prime_test_legacy(const BIGNUM* w, int rounds, void (*callback)(int, int, void*), BN_CTX* ctx, void* arg) {
    // The record lives on the stack for the length of the call; a null callback is allowed, as
    // BN_GENCB_invoke skips it.
    BN_GENCB cb;
    BN_GENCB_configure_legacy(&cb, callback, arg);
    return BN_prime_test_no_trial(w, rounds, ctx, &cb);
}

int BN_prime_test_legacy_trial(const BIGNUM* w, int rounds, void (*callback)(int, int, void*), BN_CTX* ctx,
                               void* arg, int trial) {
    BN_GENCB cb;
    BN_GENCB_configure_legacy(&cb, callback, arg);
    return BN_prime_test_optional_trial(w, rounds, ctx, trial, &cb);
}

}  // extern "C"

TAMZEL_SLOT(BN_GENCB_invoke, BN_GENCB_invoke);
TAMZEL_SLOT(BN_prime_test_no_trial, BN_prime_test_no_trial);
TAMZEL_SLOT(BN_prime_test_optional_trial, BN_prime_test_optional_trial);
TAMZEL_SLOT(BN_probable_prime_test, BN_probable_prime_test);
TAMZEL_SLOT(BN_prime_test_legacy, BN_prime_test_legacy);
TAMZEL_SLOT(BN_prime_test_legacy_trial, BN_prime_test_legacy_trial);
