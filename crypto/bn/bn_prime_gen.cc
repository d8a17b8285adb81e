// Random primes: plain, safe (p and (p - 1) / 2 prime) or in a residue
// class, moved past small factors by a sieve of residues.
#include "bn_prime_local.h"
#include "bn_prime_table.h"
#include "internal/bn_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

using namespace tamzel::bn;

namespace {

using Mods = uint16_t[kSmallPrimeCount];

// Fills mods with ret modulo the small primes; false on error.
bool fill_mods(const BIGNUM* ret, uint16_t* mods, int count) {
    // Index 0 is left out; both generators draw with the bottom bit set and test oddness
    // elsewhere.
    for (int i = 1; i < count; ++i) {
        BN_ULONG r = BN_remainder_by_word(ret, kSmallPrimes[i]);
        if (r == static_cast<BN_ULONG>(-1)) return false;
        mods[i] = static_cast<uint16_t>(r);
    }
    return true;
}

// Smallest delta (in steps of step) for which ret + delta has no small
// factor (safe: neither ret + delta nor its half); false when it would pass
// maxdelta.
bool sieve_delta(const BIGNUM* ret, const uint16_t* mods, int count, int bits, bool safe, BN_ULONG step,
                 BN_ULONG maxdelta, BN_ULONG* out) {
    BN_ULONG delta = 0;
    // Only used for candidates of at most 31 bits, where the low word is the whole number.
    BN_ULONG value = BN_read_word(ret);
again:
    for (int i = 1; i < count; ++i) {
        BN_ULONG p = kSmallPrimes[i];
        // No prime up to the square root divides the candidate, so it is prime. Without this stop
        // a small prime would be rejected as a multiple of itself: 13 is accepted at p = 5, since
        // 25 > 13, before p = 13 is reached.
        if (bits <= 31 && delta <= 0x7FFFFFFF && p * p > value + delta) break;
        BN_ULONG m = static_cast<BN_ULONG>((static_cast<uint64_t>(mods[i]) + delta) % p);
        // A residue of 1 means p divides the candidate minus 1, and so its half, as p is odd. For
        // 31 the residue modulo 3 is 1, and the half, 15, is divisible by 3.
        if (m == 0 || (safe && m == 1)) {
            // Comparing the room left, and not delta + step, avoids a wrap. After a step the scan
            // restarts, because the new delta changes the residues already checked.
            if (maxdelta - delta < step) return false;
            delta += step;
            goto again;
        }
    }
    *out = delta;
    return true;
}

bool sieve_candidate(BIGNUM* ret, int bits, bool safe, uint16_t* mods, BN_CTX* ctx) {
    const int count = trial_division_count(bits);
    // Leaves room for the largest residue, so residue plus delta stays within 32 bits.
    const BN_ULONG maxdelta = 0xFFFFFFFFu - kSmallPrimes[count - 1];
    for (;;) {
        if (!BN_secret_rand_ex(ret, bits, 1, 1, 0, ctx)) return false;
        // Bits 0 and 1 set make the candidate 3 modulo 4, so its half is odd. The step of 4 below
        // keeps that property, as the step of 2 keeps plain candidates odd.
        if (safe && !BN_enable_bit(ret, 1)) return false;
        if (!fill_mods(ret, mods, count)) return false;
        BN_ULONG delta = 0;
        if (!sieve_delta(ret, mods, count, bits, safe, safe ? 4 : 2, maxdelta, &delta)) continue;
        if (!BN_increment_by_word(ret, delta)) return false;
        // Adding delta can carry past the top bit; such a candidate is dropped and a new one
        // drawn.
        if (BN_bit_length(ret) == bits) return true;
    }
}

bool residue_candidate(BIGNUM* ret, int bits, bool safe, const BIGNUM* add, const BIGNUM* rem, uint16_t* mods,
                       BN_CTX* ctx) {
    const int count = trial_division_count(bits);
    const BN_ULONG step = BN_read_word(add);
    BN_ULONG maxdelta = 0xFFFFFFFFu - kSmallPrimes[count - 1];
    // Also keeps delta + step within a word. With a step of 0xFFFFFFFF the limit is 0, so a
    // candidate that fails the sieve is replaced by a new draw at once.
    if (0xFFFFFFFFu - step < maxdelta) maxdelta = 0xFFFFFFFFu - step;
    for (;;) {
        if (!BN_public_rand_ex(ret, bits, 0, 1, 0, ctx)) return false;
        {
            // Rounds ret down to a multiple of add, after which the residue is added. With add =
            // 12 and rem = 11, 101 becomes 96 and then 107. The frame closes before the next draw,
            // so repeated attempts do not pile up temporaries.
            Frame f(ctx);
            BIGNUM* t = BN_CTX_get(ctx);
            if (t == nullptr || !BN_div(nullptr, t, ret, add, ctx) || !BN_difference(ret, ret, t)) return false;
        }
        if (rem != nullptr ? !BN_sum(ret, ret, rem) : !BN_increment_by_word(ret, safe ? 3 : 1)) return false;
        // Rounding down can cost the top bit or leave a tiny number; adding add once restores size
        // without changing the residue.
        if (BN_bit_length(ret) < bits || BN_read_word(ret) < (safe ? 5u : 3u)) {
            if (!BN_sum(ret, ret, add)) return false;
        }
        if (!fill_mods(ret, mods, count)) return false;
        BN_ULONG delta = 0;
        if (!sieve_delta(ret, mods, count, bits, safe, step, maxdelta, &delta)) continue;
        return BN_increment_by_word(ret, delta) != 0;
    }
}

}  // namespace

extern "C" {

int BN_generate_prime_ex2(BIGNUM* ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem, BN_GENCB* cb,
                          BN_CTX* ctx) {
    const int rounds = min_mr_rounds(bits);
    // Plain candidates have their top two bits set. A safe prime of 4 bits would then have to be
    // 15, and of 5 bits 27 or 31, and none of these qualifies, so the search would not end. At 3
    // bits, 7 works with its half 3.
    if (bits < 2 || (add == nullptr && safe && bits < 6 && bits != 3)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_BITS_TOO_SMALL);
        return 0;
    }
    auto* mods = static_cast<uint16_t*>(VARL_zalloc(sizeof(Mods)));
    if (mods == nullptr) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    BN_CTX_start(ctx);
    BIGNUM* t = BN_CTX_get(ctx);
    for (int k = 0; t != nullptr;) {
        bool made = add == nullptr ? sieve_candidate(ret, bits, safe, mods, ctx)
                                   : residue_candidate(ret, bits, safe, add, rem, mods, ctx);
        if (!made || !BN_GENCB_invoke(cb, 0, k++)) break;
        if (!safe) {
            // Trial division is off because the sieve has already ruled out the small factors.
            int r = bn_prime_test_core(ret, rounds, ctx, 0, cb);
            if (r < 0) break;
            if (r == 0) continue;
            ok = 1;
            break;
        }
        // ret is odd, so the shift gives (ret - 1) / 2.
        if (!BN_rshift(t, ret, 1)) break;
        int r = 1;
        // Rounds alternate between the number and its half, so a composite half is found early and
        // not after all the rounds on ret. The core is called directly because the public tests
        // would raise a count of 1 to the minimum.
        for (int i = 0; i < rounds && r == 1; ++i) {
            r = bn_prime_test_core(ret, 1, ctx, 0, cb);
            if (r == 1) r = bn_prime_test_core(t, 1, ctx, 0, cb);
        }
        if (r < 0) break;
        if (r == 0) continue;
        // k was already advanced for this candidate, so k - 1 is its index.
        if (!BN_GENCB_invoke(cb, 2, k - 1)) break;
        ok = 1;
        break;
    }
    BN_CTX_close_frame(ctx);
    VARL_clear_free(mods, sizeof(Mods));
    return ok;
}

int BN_generate_prime_own_ctx(BIGNUM* ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem, BN_GENCB* cb) {
    BN_CTX* ctx = BN_CTX_create();
    if (ctx == nullptr) return 0;
    int ok = BN_generate_prime_ex2(ret, bits, safe, add, rem, cb, ctx);
    BN_CTX_destroy(ctx);
    return ok;
}

BIGNUM* BN_generate_prime_legacy(BIGNUM* ret, int bits, int safe, const BIGNUM* add, const BIGNUM* rem,
                                 void (*callback)(int, int, void*), void* arg) {
    BN_GENCB cb;
    BN_GENCB_configure_legacy(&cb, callback, arg);
    BIGNUM* made = nullptr;
    // made is set only for a number allocated here, so a failure frees that one and leaves the
    // caller's own ret alone.
    if (ret == nullptr && (ret = made = BN_new()) == nullptr) return nullptr;
    if (BN_generate_prime_own_ctx(ret, bits, safe, add, rem, &cb)) return ret;
    BN_destroy(made);
    return nullptr;
}

}  // extern "C"

TAMZEL_SLOT(BN_generate_prime_ex2, BN_generate_prime_ex2);
TAMZEL_SLOT(BN_generate_prime_own_ctx, BN_generate_prime_own_ctx);
TAMZEL_SLOT(BN_generate_prime_legacy, BN_generate_prime_legacy);
