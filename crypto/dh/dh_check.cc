// DH parameter, public-value, private-value and key-pair checks.
#include "dh_local.h"
#include "internal/err.h"
#include "internal/slots.h"

using tamzel::ffc::Frame;
using tamzel::ffc::Pool;

namespace {

// Tests DH groups and keys, keeping apart whether a test could run and what it found. DH_run_check
// and DH_run_params_check return 1 once their tests have run, even for a bad group; the findings
// are bits in *codes, so callers must look at both. The variants ending in _ex do this for them:
// they raise one error per bit through a BitReason table and return 1 only if no bit is set. The
// private-key and key-pair checks stand apart and work on the numbers directly.
struct BitReason {
    int bit;
    int reason;
};

// Raises one reason per set bit, in table order; 1 when none is set.
template <size_t n>
int raise_bits(int codes, const BitReason (&table)[n], const char* func) {
    for (const auto& row : table)
        if (codes & row.bit) VARL_RAISE_AS(func, ERR_LIB_DH, row.reason);
    // A bit without a row raises nothing but still makes the result 0.
    return codes == 0;
}

}  // namespace

extern "C" {

int DH_run_params_check(const DH* dh, int* codes) {
    *codes = 0;
    Pool pool(nullptr);
    if (pool.get() == nullptr || dh->params.p == nullptr || dh->params.g == nullptr) return 0;
    Frame f(pool.get());
    BIGNUM* pm1 = f.get();
    // Only oddness is tested at this level; the full check sets the same bit after a real
    // primality test.
    if (!BN_parity_odd(dh->params.p)) *codes |= DH_CHECK_P_NOT_PRIME;
    if (BN_sign_negative(dh->params.g) || BN_equals_zero(dh->params.g) || BN_equals_one(dh->params.g))
        *codes |= DH_NOT_SUITABLE_GENERATOR;
    if (pm1 == nullptr || BN_assign(pm1, dh->params.p) == nullptr || !BN_decrement_by_word(pm1, 1)) return 0;
    // With the test above this leaves 1 < g < p - 1. For p = 23, g = 21 passes and g = 22 is
    // flagged: it equals -1 mod p and generates just two values.
    if (BN_compare(dh->params.g, pm1) >= 0) *codes |= DH_NOT_SUITABLE_GENERATOR;
    const int bits = BN_bit_length(dh->params.p);
    if (bits < DH_MIN_MODULUS_BITS) *codes |= DH_MODULUS_TOO_SMALL;
    if (bits > DH_MAX_MODULUS_BITS) *codes |= DH_MODULUS_TOO_LARGE;
    return 1;
}

int DH_run_check(const DH* dh, int* codes) {
    *codes = 0;
    // A group with a nid is accepted as it stands, with none of the costly tests below.
    if (dh->params.nid != 0) return 1;
    if (!DH_run_params_check(dh, codes)) return 0;
    Pool pool(nullptr);
    if (pool.get() == nullptr) return 0;
    BN_CTX* ctx = pool.get();
    Frame f(ctx);
    BIGNUM* t1 = f.get();
    BIGNUM* t2 = f.get();
    // Once a frame fails to supply a number, later requests fail as well, so testing the last one
    // covers t1.
    if (t2 == nullptr) return 0;
    const BIGNUM* p = dh->params.p;
    const BIGNUM* q = dh->params.q;
    const BIGNUM* g = dh->params.g;
    if (q != nullptr) {
        if (BN_compare(g, BN_const_one()) <= 0 || BN_compare(g, p) >= 0) {
            *codes |= DH_NOT_SUITABLE_GENERATOR;
        } else {
            // g must lie in the subgroup of order q, so g^q mod p has to be 1. For p = 23 and q =
            // 11, g = 2 passes as 2048 = 89 * 23 + 1, while g = 5 gives 22 and is flagged.
            if (!BN_mod_exponentiate(t1, g, q, p, ctx)) return 0;
            if (!BN_equals_one(t1)) *codes |= DH_NOT_SUITABLE_GENERATOR;
        }
        int r = BN_probable_prime_test(q, ctx, nullptr);
        // A negative result means that the test itself failed, which is an error and not a
        // finding.
        if (r < 0) return 0;
        if (r == 0) *codes |= DH_CHECK_Q_NOT_PRIME;
        // q must divide p - 1, so p / q leaves remainder 1, and the quotient is then the cofactor
        // j. For 23 / 11 that is t1 = 2 and t2 = 1.
        if (!BN_div(t1, t2, p, q, ctx)) return 0;
        if (!BN_equals_one(t2)) *codes |= DH_CHECK_INVALID_Q_VALUE;
        if (dh->params.j != nullptr && BN_compare(dh->params.j, t1) != 0) *codes |= DH_CHECK_INVALID_J_VALUE;
    }
    int r = BN_probable_prime_test(p, ctx, nullptr);
    if (r < 0) return 0;
    if (r == 0) {
        *codes |= DH_CHECK_P_NOT_PRIME;
    } else if (q == nullptr) {
        // Without q the group is expected to use a safe prime. p is an odd prime here, so the
        // shift gives (p - 1) / 2, as 23 gives 11, which must be prime too.
        if (!BN_rshift(t1, p, 1)) return 0;
        r = BN_probable_prime_test(t1, ctx, nullptr);
        if (r < 0) return 0;
        if (r == 0) *codes |= DH_CHECK_P_NOT_SAFE_PRIME;
    }
    return 1;
}

int DH_check_params_ex(const DH* dh) {
    static constexpr BitReason kOrder[] = {
        {DH_CHECK_P_NOT_PRIME, DH_R_CHECK_P_NOT_PRIME},
        {DH_NOT_SUITABLE_GENERATOR, DH_R_NOT_SUITABLE_GENERATOR},
        {DH_MODULUS_TOO_SMALL, DH_R_MODULUS_TOO_SMALL},
        {DH_MODULUS_TOO_LARGE, DH_R_MODULUS_TOO_LARGE},
    };
    int codes = 0;
    if (!DH_run_params_check(dh, &codes)) return 0;
    return raise_bits(codes, kOrder, "DH_check_params_ex");
}

int DH_check_ex(const DH* dh) {
    static constexpr BitReason kOrder[] = {
        {DH_NOT_SUITABLE_GENERATOR, DH_R_NOT_SUITABLE_GENERATOR},
        {DH_CHECK_Q_NOT_PRIME, DH_R_CHECK_Q_NOT_PRIME},
        {DH_CHECK_INVALID_Q_VALUE, DH_R_CHECK_INVALID_Q_VALUE},
        {DH_CHECK_INVALID_J_VALUE, DH_R_CHECK_INVALID_J_VALUE},
        {DH_UNABLE_TO_CHECK_GENERATOR, DH_R_UNABLE_TO_CHECK_GENERATOR},
        {DH_CHECK_P_NOT_PRIME, DH_R_CHECK_P_NOT_PRIME},
        {DH_CHECK_P_NOT_SAFE_PRIME, DH_R_CHECK_P_NOT_SAFE_PRIME},
        {DH_MODULUS_TOO_SMALL, DH_R_MODULUS_TOO_SMALL},
        {DH_MODULUS_TOO_LARGE, DH_R_MODULUS_TOO_LARGE},
    };
    int codes = 0;
    if (!DH_run_check(dh, &codes)) return 0;
    return raise_bits(codes, kOrder, "DH_check_ex");
}

int DH_run_public_key_check(const DH* dh, const BIGNUM* pub_key, int* codes) {
    return varl_ffc_check_public_key(&dh->params, pub_key, codes);
}

int DH_check_pub_key_ex(const DH* dh, const BIGNUM* pub_key) {
    static constexpr BitReason kOrder[] = {
        {DH_CHECK_PUBKEY_TOO_SMALL, DH_R_CHECK_PUBKEY_TOO_SMALL},
        {DH_CHECK_PUBKEY_TOO_LARGE, DH_R_CHECK_PUBKEY_TOO_LARGE},
        {DH_CHECK_PUBKEY_INVALID, DH_R_CHECK_PUBKEY_INVALID},
    };
    int codes = 0;
    int ok = DH_run_public_key_check(dh, pub_key, &codes);
    raise_bits(codes, kOrder, "DH_check_pub_key_ex");
    // ok is tested as well, because a check that could not run may leave codes at 0.
    return ok == 1 && codes == 0;
}

int varl_dh_check_public_key_range(const DH* dh, const BIGNUM* pub_key, int* ret) {
    return varl_ffc_check_public_key_range(&dh->params, pub_key, ret);
}

int varl_dh_check_private_key(const DH* dh, const BIGNUM* priv_key, int* ret) {
    *ret = 0;
    if (dh->params.q != nullptr) {
        const BIGNUM* upper = dh->params.q;
        tamzel::ffc::Owned two_len;
        // For a named group with a set length, the bound is the smaller of q and 2^length: with
        // length 225 and a 2047-bit q it is 2^225.
        if (dh->params.nid != 0 && dh->length != 0) {
            two_len.reset(BN_new());
            if (two_len.get() == nullptr || !BN_assign_word(two_len.get(), 1) ||
                !BN_lshift(two_len.get(), two_len.get(), dh->length))
                return 0;
            if (BN_compare(two_len.get(), upper) < 0) upper = two_len.get();
        }
        return varl_ffc_check_private_key(upper, priv_key, ret);
    }
    if (dh->params.p == nullptr) return 0;
    const int bits = BN_bit_length(priv_key);
    // Without q a set length is exact, not a maximum: length 160 accepts 160-bit numbers and
    // refuses 159-bit ones. This path reports only by its return value and leaves *ret at 0.
    if (dh->length != 0) return bits == dh->length;
    // At least 2 bits rules out 0 and 1; for a 2048-bit p the most is 2047 bits.
    return bits > 1 && bits <= BN_bit_length(dh->params.p) - 1;
}

int varl_dh_check_key_pair(const DH* dh) {
    if (dh->params.p == nullptr || dh->params.g == nullptr || dh->priv_key == nullptr || dh->pub_key == nullptr)
        return 0;
    Pool pool(dh->libctx);
    if (pool.get() == nullptr) return 0;
    Frame f(pool.get());
    BIGNUM* y = f.get();
    // Derive the public value again from the private one and compare it with the stored value.
    return y != nullptr && varl_dh_make_public_value(pool.get(), dh, dh->priv_key, y) &&
           BN_compare(y, dh->pub_key) == 0;
}

}  // extern "C"

TAMZEL_SLOT(DH_run_check, DH_run_check);
TAMZEL_SLOT(DH_run_params_check, DH_run_params_check);
TAMZEL_SLOT(DH_run_public_key_check, DH_run_public_key_check);
TAMZEL_SLOT(DH_check_ex, DH_check_ex);
TAMZEL_SLOT(DH_check_params_ex, DH_check_params_ex);
TAMZEL_SLOT(DH_check_pub_key_ex, DH_check_pub_key_ex);
