// RSA key generation: multi-prime keys, two-prime keys by SP 800-56B
// section 6.3.1 with FIPS 186-4 B.3.6 primes and a pairwise test, and ANSI
// X9.31 keys. Every generator fills a fresh key and moves its values into
// the caller's key only on success, so a failure leaves that key as it was.
#include <utility>

#include "internal/rsa_impl.h"

#include "internal/call.h"
#include "internal/slots.h"
#include "varnel/rand.h"

using namespace tamzel::rsa;

namespace {

// Length of the size table in multiprime_into. varl_rsa_max_primes_for_bits returns at most 5 and
// rsa_multiprime_keygen checks the count against it before the table is filled, so the two limits
// have to move together.
constexpr int kMaxPrimes = 5;
constexpr int kMinBits = 512;
constexpr int kSp800MinBits = 2048;
// A longer exponent may go to the SP 800-56B generator: 65537 has 17 bits and qualifies, 3 has 2
// bits and does not.
constexpr int kSmallExponentBits = 16;
// The fourth product of the wrong size at one position discards the primes found so far and starts
// over, since an early prime at the low end of its range leaves few fitting partners. Keys of more
// than four primes shift the size instead.
constexpr int kRetriesPerPrime = 4;

// Owns one reference to a key for the length of a scope. After adopt it holds the caller's old
// numbers, so its destructor is also what wipes them.
struct KeyHolder {
    explicit KeyHolder(RSA* r) : key(r) {}
    ~KeyHolder() { RSA_release(key); }
    KeyHolder(const KeyHolder&) = delete;
    KeyHolder& operator=(const KeyHolder&) = delete;
    RSA* key;
};

BIGNUM* new_secret() {
    BIGNUM* b = BN_new_in_secure_heap();
    if (b != nullptr) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    return b;
}

// A number already in the slot is kept, so a retry writes into the one from the round before.
bool ensure_secret(BIGNUM** slot) { return *slot != nullptr || (*slot = new_secret()) != nullptr; }
bool ensure_public(BIGNUM** slot) { return *slot != nullptr || (*slot = BN_new()) != nullptr; }

// The generated values of from go to to; to's old ones leave with from.
void adopt(RSA* to, RSA* from) {
    // The caches go first, while both keys still have their own numbers: drop_caches walks
    // prime_infos to reach the contexts of the extra primes, and a Montgomery context left in to
    // would belong to the old modulus.
    drop_caches(to);
    drop_caches(from);
    std::swap(to->n, from->n);
    std::swap(to->e, from->e);
    std::swap(to->d, from->d);
    std::swap(to->p, from->p);
    std::swap(to->q, from->q);
    std::swap(to->dmp1, from->dmp1);
    std::swap(to->dmq1, from->dmq1);
    std::swap(to->iqmp, from->iqmp);
    std::swap(to->prime_infos, from->prime_infos);
    // version has to agree with prime_infos, so it moves too. The method, engine, flags and PSS
    // data of to stay as they were.
    to->version = from->version;
    ++to->dirty_cnt;
}

// A callback that returns 0 stops multiprime_into, which passes the 0 on without raising an error.
// Stage 2 marks a refused candidate, stage 3 an accepted prime.
int report(BN_GENCB* cb, int stage, int n) { return cb == nullptr || BN_GENCB_invoke(cb, stage, n); }

int bn_failure() {
    VARL_RAISE(ERR_LIB_RSA, ERR_R_BN_LIB);
    return 0;
}

// The multi-prime generator into the fresh key t.
int multiprime_into(RSA* t, int bits, int primes, const BIGNUM* e, BN_GENCB* cb, BN_CTX* ctx) {
    int sizes[kMaxPrimes];
    // The remainder is spread over the first primes: 2048 bits in three primes gives 683, 683 and
    // 682.
    for (int i = 0; i < primes; ++i) sizes[i] = bits / primes + (i < bits % primes ? 1 : 0);
    if (!ensure_public(&t->n) || !ensure_public(&t->e) || !ensure_secret(&t->d) || !ensure_secret(&t->p) ||
        !ensure_secret(&t->q) || !ensure_secret(&t->dmp1) || !ensure_secret(&t->dmq1) || !ensure_secret(&t->iqmp))
        return bn_failure();
    if (primes > 2) {
        t->version = kVersionMulti;
        // The infos are made before the search because prime_at hands out their r as the place to
        // generate into.
        if ((t->prime_infos = VARNEL_sk_new_reserve(nullptr, primes - 2)) == nullptr) return bn_failure();
        for (int i = 2; i < primes; ++i) {
            RSA_PRIME_INFO* info = varl_rsa_multip_info_new();
            if (info == nullptr || !VARNEL_sk_append(t->prime_infos, info)) {
                // This info did not reach the list and is released here; those already in it go
                // when the holder of t releases the key.
                varl_rsa_prime_info_release(info);
                return bn_failure();
            }
        }
    }
    if (BN_assign(t->e, e) == nullptr) return bn_failure();
    BnFrame f(ctx);
    BIGNUM* r0 = f.secret();
    BIGNUM* r1 = f.secret();
    BIGNUM* r2 = f.secret();
    if (r2 == nullptr) return bn_failure();
    // The lambda reads t when it is called, so it still finds the right numbers after p and q are
    // swapped.
    const auto prime_at = [t](int i) { return i == 0 ? t->p : i == 1 ? t->q : prime_info(t, i - 2)->r; };

    // Stands above the label so that the reported count runs on through a restart, while the
    // accepted bit length starts again from 0.
    int counter = 0;
restart:
    int bitse = 0;
    for (int i = 0; i < primes; ++i) {
        BIGNUM* prime = prime_at(i);
        int adj = 0, retries = 0;
        for (;;) {
            if (!BN_generate_prime_ex2(prime, sizes[i] + adj, 0, nullptr, nullptr, cb, ctx)) return bn_failure();
            bool repeated = false;
            // Equal primes would leave one without an inverse modulo the other, which the CRT
            // values need. The draw is repeated without a report and without using up a retry.
            for (int j = 0; j < i; ++j) repeated = repeated || BN_compare(prime, prime_at(j)) == 0;
            if (repeated) continue;
            // prime - 1 must be coprime to e for d to exist.
            if (!BN_difference(r2, prime, BN_const_one()) || !BN_greatest_common_divisor(r1, r2, t->e, ctx))
                return bn_failure();
            // With e = 3 the candidate 7 is refused, as 6 and 3 share the factor 3, while 5
            // passes. Such a refusal does not count towards kRetriesPerPrime.
            if (!BN_equals_one(r1)) {
                if (!report(cb, 2, counter++)) return 0;
                continue;
            }
            if (i == 0) {
                bitse = sizes[0];
                if (!report(cb, 3, 0)) return 0;
                break;
            }
            // t->n is first written when the second prime is accepted, so that prime is multiplied
            // with p and later ones with n. The product stays in r1 until it passes the size test,
            // which keeps n valid for the next candidate.
            if (!BN_multiply(r1, i == 1 ? t->p : t->n, prime, ctx)) return bn_failure();
            // The top four bits of the product must be 1001 to 1111 for the
            // modulus to reach its full length.
            const int top = bitse + sizes[i] - 4;
            // For 2048 bits in two primes top is 1024 + 1024 - 4 = 2044. A 2048-bit product then
            // gives v from 8 to 15 and a 2047-bit one 4 to 7; the bare 8 is refused as well.
            if (!BN_rshift(r2, r1, top)) return bn_failure();
            const BN_ULONG v = BN_read_word(r2);
            if (v >= 9 && v <= 15 && BN_bit_length(r1) == bitse + sizes[i]) {
                bitse += sizes[i];
                // n is still the product of the earlier primes here and must be copied before the
                // next statement overwrites it.
                if (i >= 2 && BN_assign(prime_info(t, i - 2)->pp, t->n) == nullptr) return bn_failure();
                if (BN_assign(t->n, r1) == nullptr) return bn_failure();
                if (!report(cb, 3, i)) return 0;
                break;
            }
            if (!report(cb, 2, counter++)) return 0;
            if (primes > 4) {
                // A product that is too small asks for a candidate one bit longer, one that is too
                // large for a bit less. The shift ends with this position.
                adj += v < 9 ? 1 : -1;
            } else if (++retries >= kRetriesPerPrime) {
                goto restart;
            }
        }
    }
    // iqmp is the inverse of q modulo p and dmp1 and dmq1 belong to their own prime, so the swap
    // has to come before they are derived.
    if (BN_compare(t->p, t->q) < 0) std::swap(t->p, t->q);
    // A swap changes the product of the primes before each extra one only
    // in order, not in value.

    // d = e^-1 mod (p - 1)(q - 1) prod(r_i - 1)
    if (!BN_difference(r0, t->p, BN_const_one()) || !BN_difference(r1, t->q, BN_const_one()) ||
        !BN_multiply(r0, r0, r1, ctx))
        return bn_failure();
    for (int i = 2; i < primes; ++i) {
        if (!BN_difference(r1, prime_at(i), BN_const_one()) || !BN_multiply(r0, r0, r1, ctx)) return bn_failure();
    }
    // With e = 3 and the primes 11 and 5 the modulus here is 10 * 4 = 40 and d = 27, since 81 = 2
    // * 40 + 1. Then dmp1 = 7, dmq1 = 3 and iqmp = 9, as 5 * 9 = 45 = 4 * 11 + 1.
    if (BN_mod_inverse(t->d, t->e, r0, ctx) == nullptr) return bn_failure();
    BN_add_flags(t->d, BN_FLAG_CONSTANT_TIME);
    if (!BN_difference(r1, t->p, BN_const_one()) || !BN_mod_nonneg(t->dmp1, t->d, r1, ctx) ||
        !BN_difference(r1, t->q, BN_const_one()) || !BN_mod_nonneg(t->dmq1, t->d, r1, ctx) ||
        BN_mod_inverse(t->iqmp, t->q, t->p, ctx) == nullptr)
        return bn_failure();
    // The product of the primes before each extra one, from the final p, q.
    if (!BN_multiply(r2, t->p, t->q, ctx)) return bn_failure();
    // r2 holds the product of the primes before this one and takes in r last, so the first extra
    // prime gets p * q and the next one p * q * r. pp must be set before its inverse t is
    // computed.
    for (int i = 2; i < primes; ++i) {
        RSA_PRIME_INFO* info = prime_info(t, i - 2);
        if (BN_assign(info->pp, r2) == nullptr || !BN_difference(r1, info->r, BN_const_one()) ||
            !BN_mod_nonneg(info->d, t->d, r1, ctx) || BN_mod_inverse(info->t, info->pp, info->r, ctx) == nullptr ||
            !BN_multiply(r2, r2, info->r, ctx))
            return bn_failure();
    }
    for (BIGNUM* b : {t->dmp1, t->dmq1, t->iqmp}) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    return 1;
}

}  // namespace

extern "C" {

// Encrypts 2 with the public exponent and expects the private one to give 2 back. For n = 55, e =
// 3, d = 7: 2^3 = 8 and 8^7 mod 55 = 2. The CRT values are not exercised.
int varl_rsa_sp800_56b_pairwise_test(RSA* rsa, BN_CTX* ctx) {
    BnFrame f(ctx);
    BIGNUM* k = BN_CTX_get(ctx);
    BIGNUM* c = f.secret();
    if (c == nullptr || !BN_assign_word(k, 2) || !BN_mod_exponentiate(c, k, rsa->e, rsa->n, ctx) ||
        !BN_mod_exp_mont_consttime(c, c, rsa->d, rsa->n, ctx, nullptr) || BN_compare(c, k) != 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_PAIRWISE_TEST_FAILURE);
        return 0;
    }
    return 1;
}

// Fills p and q and nothing else; varl_rsa_derive_private_from_pq has to follow. Returns 1 or 0,
// and a repeated call draws both primes anew.
int varl_rsa_fips186_4_gen_prob_primes(RSA* rsa, void* /*unused*/, int nbits, const BIGNUM* e, BN_CTX* ctx,
                                       BN_GENCB* cb) {
    if (nbits < kSp800MinBits) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL);
        return 0;
    }
    if (!varl_rsa_public_exponent_ok(e)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
        return 0;
    }
    if (!ensure_secret(&rsa->p) || !ensure_secret(&rsa->q)) return 0;
    BnFrame f(ctx);
    BIGNUM* xp = f.secret();
    BIGNUM* xq = f.secret();
    BIGNUM* diff = f.secret();
    if (diff == nullptr ||
        !varl_bn_rsa_fips186_4_make_prime_pair(rsa->p, xp, nullptr, nullptr, nullptr, nullptr, nullptr, nbits, e,
                                               ctx, cb))
        return 0;
    // p stays and q is drawn again until both distances are wide enough: first between the random
    // starting values, then between the primes. A negative answer is an error, 0 means too close.
    for (;;) {
        if (!varl_bn_rsa_fips186_4_make_prime_pair(rsa->q, xq, nullptr, nullptr, nullptr, nullptr, nullptr, nbits,
                                                   e, ctx, cb))
            return 0;
        const int a = varl_rsa_prime_distance_ok(diff, xp, xq, nbits);
        if (a < 0) return 0;
        if (a == 0) continue;
        const int b = varl_rsa_prime_distance_ok(diff, rsa->p, rsa->q, nbits);
        if (b < 0) return 0;
        if (b == 1) break;
    }
    ++rsa->dirty_cnt;
    return 1;
}

// Returns 1 when the key is complete, 0 when d came out too short and new primes are needed, and
// -1 on an error. p and q must be set beforehand.
int varl_rsa_derive_private_from_pq(RSA* rsa, int nbits, const BIGNUM* e, BN_CTX* ctx) {
    BnFrame f(ctx);
    BIGNUM* p1 = f.secret();
    BIGNUM* q1 = f.secret();
    BIGNUM* lcm = f.secret();
    BIGNUM* g = f.secret();
    BIGNUM* p1q1 = f.secret();
    // p and q are left for the next round to overwrite. The cleared slots become null so that the
    // ensure functions make new numbers. As rsa->e is destroyed too, the caller's e must be a
    // separate object.
    const auto clear = [rsa] {
        for (BIGNUM** b : {&rsa->e, &rsa->d, &rsa->n, &rsa->dmp1, &rsa->dmq1, &rsa->iqmp}) {
            BN_wipe_and_destroy(*b);
            *b = nullptr;
        }
    };
    // d is the inverse modulo the least common multiple of p - 1 and q - 1: for 11 and 5 with e =
    // 3 that is 20 and d = 7, smaller than the 27 that the full product 40 gives.
    if (p1q1 == nullptr || !varl_rsa_lcm_p1_q1(ctx, rsa->p, rsa->q, lcm, g, p1, q1, p1q1) ||
        !ensure_public(&rsa->e) || BN_assign(rsa->e, e) == nullptr || !ensure_secret(&rsa->d) ||
        BN_mod_inverse(rsa->d, e, lcm, ctx) == nullptr) {
        clear();
        return -1;
    }
    // d of no more than half the modulus size: new primes (SP 800-56B
    // 6.2.1 (2.b)).
    if (BN_bit_length(rsa->d) <= nbits / 2) {
        // For a 2048-bit key a d of 1024 bits or fewer ends here.
        clear();
        return 0;
    }
    // p1 and q1 were filled with p - 1 and q - 1 by the call for the least common multiple above.
    if (!ensure_public(&rsa->n) || !BN_multiply(rsa->n, rsa->p, rsa->q, ctx) || !ensure_secret(&rsa->dmp1) ||
        !BN_mod_nonneg(rsa->dmp1, rsa->d, p1, ctx) || !ensure_secret(&rsa->dmq1) ||
        !BN_mod_nonneg(rsa->dmq1, rsa->d, q1, ctx) || !ensure_secret(&rsa->iqmp) ||
        BN_mod_inverse(rsa->iqmp, rsa->q, rsa->p, ctx) == nullptr) {
        clear();
        return -1;
    }
    for (BIGNUM* b : {rsa->d, rsa->dmp1, rsa->dmq1, rsa->iqmp}) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    ++rsa->dirty_cnt;
    return 1;
}

int varl_rsa_generate_sp800_56b(RSA* rsa, int nbits, const BIGNUM* efixed, BN_GENCB* cb) {
    // The private generator must be able to serve the draws.
    unsigned char probe = 0;
    if (RAND_priv_bytes_ex(rsa->libctx, &probe, 1, 0) != 1) return 0;
    KeyHolder t(varl_rsa_new_in_context(rsa->libctx));
    SecureCtx c(rsa->libctx);
    BIGNUM* e65537 = nullptr;
    if (t.key == nullptr || c.ctx == nullptr) return 0;
    const BIGNUM* e = efixed;
    if (e == nullptr) {
        if ((e65537 = BN_new()) == nullptr || !BN_assign_word(e65537, 65537)) {
            BN_destroy(e65537);
            return 0;
        }
        e = e65537;
    }
    int ok = 0;
    for (;;) {
        if (!varl_rsa_fips186_4_gen_prob_primes(t.key, nullptr, nbits, e, c.ctx, cb)) break;
        // A result of 0 goes round the loop with new primes. A failed pairwise test ends the
        // generation instead of trying again.
        const int r = varl_rsa_derive_private_from_pq(t.key, nbits, e, c.ctx);
        if (r < 0) break;
        if (r == 1) {
            ok = varl_rsa_sp800_56b_pairwise_test(t.key, c.ctx);
            break;
        }
    }
    BN_destroy(e65537);
    if (ok) adopt(rsa, t.key);
    return ok;
}

// Picks the generator: the method's own one if it has any, then SP 800-56B for two primes with
// enough bits and a long enough exponent, else multiprime_into.
int rsa_multiprime_keygen(RSA* rsa, int bits, int primes, BIGNUM* e, BN_GENCB* cb) {
    if (rsa->meth->multi_prime_keygen != nullptr)
        return tamzel::call(rsa->meth->multi_prime_keygen, rsa, bits, primes, e, cb);
    // This hook has no argument for the number of primes, so a request for more than two fails
    // rather than giving a different kind of key.
    if (rsa->meth->keygen != nullptr) return primes == 2 ? tamzel::call(rsa->meth->keygen, rsa, bits, e, cb) : 0;
    if (primes == 2 && bits >= kSp800MinBits && (e == nullptr || BN_bit_length(e) > kSmallExponentBits))
        return varl_rsa_generate_sp800_56b(rsa, bits, e, cb);
    if (bits < kMinBits) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL);
        return 0;
    }
    if (e != nullptr && !varl_rsa_public_exponent_ok(e)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE);
        return 0;
    }
    // At 2048 bits up to three primes are accepted, at 1023 bits two.
    if (primes < 2 || primes > varl_rsa_max_primes_for_bits(bits)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_KEY_PRIME_NUM_INVALID);
        return 0;
    }
    KeyHolder t(varl_rsa_new_in_context(rsa->libctx));
    SecureCtx c(rsa->libctx);
    if (t.key == nullptr || c.ctx == nullptr) return bn_failure();
    // Without an exponent the key gets 65537.
    BIGNUM* e65537 = nullptr;
    if (e == nullptr && ((e65537 = BN_new()) == nullptr || !BN_assign_word(e65537, 65537))) {
        BN_destroy(e65537);
        return bn_failure();
    }
    const int ok = multiprime_into(t.key, bits, primes, e != nullptr ? e : e65537, cb, c.ctx);
    BN_destroy(e65537);
    if (ok) adopt(rsa, t.key);
    return ok;
}

// Asks for the two-prime hook first, whereas rsa_multiprime_keygen prefers the multi-prime one; a
// method with both is entered differently through the two functions.
int RSA_generate_keypair(RSA* rsa, int bits, BIGNUM* e, BN_GENCB* cb) {
    if (rsa->meth->keygen != nullptr) return tamzel::call(rsa->meth->keygen, rsa, bits, e, cb);
    return rsa_multiprime_keygen(rsa, bits, 2, e, cb);
}

// Builds the exponent bit by bit, so 65537 sets bits 0 and 16. The caller receives the one
// reference to the key and releases it with RSA_release; on failure the result is null.
RSA* RSA_generate_key_with_callback(int bits, uint32_t e_value, void (*callback)(int, int, void*), void* arg) {
    RSA* rsa = RSA_create();
    BIGNUM* e = BN_new();
    BN_GENCB* cb = BN_GENCB_new();
    bool ok = rsa != nullptr && e != nullptr && cb != nullptr;
    // e holds every bit set in the word.
    for (int i = 0; ok && i < 32; ++i)
        if ((e_value >> i) & 1) ok = BN_enable_bit(e, i) != 0;
    if (ok) {
        BN_GENCB_configure_legacy(cb, callback, arg);
        ok = RSA_generate_keypair(rsa, bits, e, cb) == 1;
    }
    BN_GENCB_destroy(cb);
    BN_destroy(e);
    if (!ok) {
        RSA_release(rsa);
        return nullptr;
    }
    return rsa;
}

// Can be called in steps: one call may supply Xp and another Xq, and the answer is 2 until both
// primes are there. A prime already in the key is kept and its X values are ignored.
int RSA_X931_derive_key(RSA* rsa, BIGNUM* p1, BIGNUM* p2, BIGNUM* q1, BIGNUM* q2, const BIGNUM* Xp1,
                        const BIGNUM* Xp2, const BIGNUM* Xp, const BIGNUM* Xq1, const BIGNUM* Xq2, const BIGNUM* Xq,
                        const BIGNUM* e, BN_GENCB* cb) {
    SecureCtx c(rsa->libctx);
    if (c.ctx == nullptr) return 0;
    BN_CTX* ctx = c.ctx;
    if (rsa->e == nullptr) {
        if (e == nullptr || (rsa->e = BN_duplicate(e)) == nullptr) return 0;
    }
    // The key's exponent wins over the argument, so both primes and d are made for the same e even
    // across several calls.
    e = rsa->e;
    if (Xp != nullptr && rsa->p == nullptr) {
        if (!ensure_secret(&rsa->p) || !BN_x931_prime_from_aux(rsa->p, p1, p2, Xp, Xp1, Xp2, e, ctx, cb)) return 0;
    }
    if (Xq != nullptr && rsa->q == nullptr) {
        if (!ensure_secret(&rsa->q) || !BN_x931_prime_from_aux(rsa->q, q1, q2, Xq, Xq1, Xq2, e, ctx, cb)) return 0;
    }
    if (rsa->p == nullptr || rsa->q == nullptr) return 2;
    // Declared after the context, so the frame closes before the context is destroyed.
    BnFrame f(ctx);
    BIGNUM* r0 = f.secret();
    BIGNUM* r1 = f.secret();
    BIGNUM* r2 = f.secret();
    BIGNUM* lcm = f.secret();
    BIGNUM* g = f.secret();
    // The call for the least common multiple leaves p - 1 in r1 and q - 1 in r2, which the
    // reductions of d further down rely on.
    if (g == nullptr || !ensure_public(&rsa->n) || !BN_multiply(rsa->n, rsa->p, rsa->q, ctx) ||
        !varl_rsa_lcm_p1_q1(ctx, rsa->p, rsa->q, lcm, g, r1, r2, r0) || !ensure_secret(&rsa->d) ||
        BN_mod_inverse(rsa->d, e, lcm, ctx) == nullptr || !ensure_secret(&rsa->dmp1) ||
        !BN_mod_nonneg(rsa->dmp1, rsa->d, r1, ctx) || !ensure_secret(&rsa->dmq1) ||
        !BN_mod_nonneg(rsa->dmq1, rsa->d, r2, ctx) || !ensure_secret(&rsa->iqmp) ||
        BN_mod_inverse(rsa->iqmp, rsa->q, rsa->p, ctx) == nullptr)
        return 0;
    for (BIGNUM* b : {rsa->d, rsa->dmp1, rsa->dmq1, rsa->iqmp}) BN_add_flags(b, BN_FLAG_CONSTANT_TIME);
    drop_caches(rsa);
    ++rsa->dirty_cnt;
    return 1;
}

int RSA_X931_generate_key(RSA* rsa, int bits, const BIGNUM* e, BN_GENCB* cb) {
    KeyHolder t(varl_rsa_new_in_context(rsa->libctx));
    SecureCtx c(rsa->libctx);
    if (t.key == nullptr || c.ctx == nullptr || e == nullptr) return 0;
    BnFrame f(c.ctx);
    BIGNUM* xp = f.secret();
    BIGNUM* xq = f.secret();
    // Both primes are in the fresh key before RSA_X931_derive_key runs, so it needs none of the
    // auxiliary values and just computes n, d and the CRT numbers. Anything but 1 counts as
    // failure.
    if (xq == nullptr || !BN_x931_random_xpq(xp, xq, bits, c.ctx) || !ensure_secret(&t.key->p) ||
        !ensure_secret(&t.key->q) ||
        !BN_x931_make_prime(t.key->p, nullptr, nullptr, nullptr, nullptr, xp, e, c.ctx, cb) ||
        !BN_x931_make_prime(t.key->q, nullptr, nullptr, nullptr, nullptr, xq, e, c.ctx, cb) ||
        RSA_X931_derive_key(t.key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                            nullptr, e, cb) != 1)
        return 0;
    adopt(rsa, t.key);
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(rsa_multiprime_keygen, rsa_multiprime_keygen);
TAMZEL_SLOT(RSA_generate_keypair, RSA_generate_keypair);
TAMZEL_SLOT(RSA_generate_key_with_callback, RSA_generate_key_with_callback);
TAMZEL_SLOT(RSA_X931_derive_key, RSA_X931_derive_key);
TAMZEL_SLOT(RSA_X931_generate_key, RSA_X931_generate_key);
