// The private-key exponentiation by the Chinese remainder theorem: the
// equal-size path on fixed-top numbers with paired constant-time
// exponentiations, the classic Garner path for other keys and for 3 to 5
// primes, and the check of the result against the public operation.
#include "internal/rsa_impl.h"

#include "internal/call.h"

namespace tamzel::rsa {

namespace {

// Pool temporaries wiped before the frame closes.
template <int count>
class Secrets {
public:
    explicit Secrets(BN_CTX* ctx) : ctx_(ctx) {
        BN_CTX_start(ctx);
        for (BIGNUM*& t : t_) {
            t = BN_CTX_get(ctx);
            if (t != nullptr) BN_add_flags(t, BN_FLAG_CONSTANT_TIME);
        }
    }
    ~Secrets() {
        for (BIGNUM* t : t_)
            if (t != nullptr) BN_wipe(t);
        BN_CTX_close_frame(ctx_);
    }
    Secrets(const Secrets&) = delete;
    Secrets& operator=(const Secrets&) = delete;
    bool ok() const { return t_[count - 1] != nullptr; }
    BIGNUM* operator[](int i) const { return t_[i]; }

private:
    BN_CTX* ctx_;
    BIGNUM* t_[count];
};

// r = a mod m, a >= 0, without a branch on the values. CT: limb counts.
bool ct_mod(BIGNUM* r, const BIGNUM* a, const BIGNUM* m, BN_CTX* ctx) {
    if (!bn_divide_fixed_top(nullptr, r, a, m, ctx)) return false;
    bn_trim_top_ct(r);
    return true;
}

// r = a * b by rows of multiply-adds (Karatsuba's sign tests branch on
// the values), keeping the limb count of the operands; r is neither.
// CT: limb counts.
bool ct_product(BIGNUM* r, const BIGNUM* a, const BIGNUM* b) {
    const int n = a->used + b->used;
    if (bn_ensure_words(r, n > 0 ? n : 1) == nullptr) return false;
    bn_mul_schoolbook(r->limbs, a->limbs, a->used, b->limbs, b->used);
    r->used = n;
    r->negative = 0;
    return true;
}

// The same, trimmed by mask.
bool ct_mul(BIGNUM* r, const BIGNUM* a, const BIGNUM* b, BN_CTX*) {
    if (!ct_product(r, a, b)) return false;
    bn_trim_top_ct(r);
    return true;
}

BN_MONT_CTX* prime_mont(RSA* rsa, BN_MONT_CTX** slot, const BIGNUM* prime, BN_CTX* ctx) {
    CtView view(prime);
    return BN_MONT_CTX_setup_shared(slot, rsa->lock, view.get(), ctx);
}

// Two primes of one bit length: every intermediate keeps its limb count.
bool equal_size(BIGNUM* r0, const BIGNUM* in, RSA* rsa, BN_MONT_CTX* mp, BN_MONT_CTX* mq, BN_CTX* ctx) {
    Secrets<2> t(ctx);
    if (!t.ok()) return false;
    BIGNUM* m1 = t[0];
    BIGNUM* r1 = t[1];
    // I mod q and I mod p: out of Montgomery form and back in.
    if (!bn_from_mont_form_fixed_top(m1, in, mq, ctx) || !bn_to_mont_form_fixed_top(m1, m1, mq, ctx) ||
        !bn_from_mont_form_fixed_top(r1, in, mp, ctx) || !bn_to_mont_form_fixed_top(r1, r1, mp, ctx))
        return false;
    CtView p(rsa->p), q(rsa->q), dmp1(rsa->dmp1), dmq1(rsa->dmq1);
    if (!BN_mod_exp_mont_consttime_pair(m1, m1, dmq1.get(), q.get(), mq, r1, r1, dmp1.get(), p.get(), mp, ctx))
        return false;
    // (r1 - m1) iqmp mod p; m1 < q < 2p, which the subtraction takes.
    return bn_mod_subtract_fixed_top(r1, r1, m1, p.get()) && bn_to_mont_form_fixed_top(r1, r1, mp, ctx) &&
           bn_mont_multiply_fixed_top(r1, r1, rsa->iqmp, mp, ctx) && ct_product(r0, r1, q.get()) &&
           bn_mod_add_fixed_top(r0, r0, m1, rsa->n);
}

// Garner's recombination for any primes. CT: limb counts.
bool classic(BIGNUM* r0, const BIGNUM* in, RSA* rsa, BN_MONT_CTX* mp, BN_MONT_CTX* mq, BN_CTX* ctx) {
    const int extra = extra_prime_count(rsa);
    Secrets<4> t(ctx);
    if (!t.ok()) return false;
    BIGNUM* m1 = t[0];
    BIGNUM* r1 = t[1];
    BIGNUM* r2 = t[2];
    BIGNUM* u = t[3];
    BIGNUM* mi[3] = {};
    for (int i = 0; i < extra; ++i) {
        if ((mi[i] = BN_CTX_get(ctx)) == nullptr) return false;
        BN_add_flags(mi[i], BN_FLAG_CONSTANT_TIME);
    }
    struct WipeExtra {
        BIGNUM** m;
        int n;
        ~WipeExtra() {
            for (int i = 0; i < n; ++i) BN_wipe(m[i]);
        }
    } wipe_extra{mi, extra};
    CtView j(in), p(rsa->p), q(rsa->q), dmp1(rsa->dmp1), dmq1(rsa->dmq1);
    const RSA_bn_exp_fn exp = rsa->meth->bn_exp;
    auto power = [&](BIGNUM* out, const BIGNUM* base, const BIGNUM* d, const BIGNUM* m, BN_MONT_CTX* mont) {
        CtView dv(d);
        return tamzel::call(exp, out, base, dv.get(), m, ctx, mont) != 0;
    };
    if (!ct_mod(r1, j.get(), q.get(), ctx) || !power(m1, r1, dmq1.get(), q.get(), mq) ||
        !ct_mod(r1, j.get(), p.get(), ctx) || !power(r0, r1, dmp1.get(), p.get(), mp))
        return false;
    for (int i = 0; i < extra; ++i) {
        RSA_PRIME_INFO* info = prime_info(rsa, i);
        CtView r(info->r);
        BN_MONT_CTX* mont = nullptr;
        if ((rsa->flags & RSA_KEEP_MONT_PQ) && (mont = prime_mont(rsa, &info->m, info->r, ctx)) == nullptr)
            return false;
        if (!ct_mod(r1, j.get(), r.get(), ctx) || !power(mi[i], r1, info->d, r.get(), mont)) return false;
    }
    // h = (r0 - m1) iqmp mod p, with the subtraction's masked add of p.
    if (!ct_mod(u, m1, p.get(), ctx) || !bn_mod_subtract_fixed_top(r0, r0, u, p.get()) ||
        !ct_mul(r1, r0, rsa->iqmp, ctx) || !ct_mod(r0, r1, p.get(), ctx) || !ct_mul(r1, r0, q.get(), ctx) ||
        !BN_magnitude_sum(r0, r1, m1))
        return false;
    for (int i = 0; i < extra; ++i) {
        const RSA_PRIME_INFO* info = prime_info(rsa, i);
        CtView r(info->r);
        // r0 += ((m_i - r0) t_i mod r_i) * (product of the primes before r_i)
        if (!ct_mod(u, r0, r.get(), ctx) || !bn_mod_subtract_fixed_top(r1, mi[i], u, r.get()) ||
            !ct_mul(r2, r1, info->t, ctx) || !ct_mod(r1, r2, r.get(), ctx) || !ct_mul(r2, r1, info->pp, ctx) ||
            !BN_magnitude_sum(r0, r0, r2))
            return false;
    }
    return true;
}

// r0^e = I mod n, else r0 = I^d mod n. 0 when that cannot be done.
bool check_result(BIGNUM* r0, const BIGNUM* in, RSA* rsa, BN_CTX* ctx) {
    if (rsa->e == nullptr || rsa->n == nullptr) return true;
    Secrets<1> t(ctx);
    if (!t.ok()) return false;
    BIGNUM* vrfy = t[0];
    BN_MONT_CTX* mont = nullptr;
    if ((rsa->flags & RSA_KEEP_MONT_N) &&
        (mont = BN_MONT_CTX_setup_shared(&rsa->mont_n, rsa->lock, rsa->n, ctx)) == nullptr)
        return false;
    if (!tamzel::call(rsa->meth->bn_exp, vrfy, static_cast<const BIGNUM*>(r0), static_cast<const BIGNUM*>(rsa->e),
                      static_cast<const BIGNUM*>(rsa->n), ctx, mont) ||
        !BN_difference(vrfy, vrfy, in))
        return false;
    // public: whether the result is right (a fault, not a secret)
    if (BN_equals_zero(vrfy)) return true;
    if (!BN_mod_nonneg(vrfy, vrfy, rsa->n, ctx)) return false;
    if (BN_equals_zero(vrfy)) return true;
    // A fault in a CRT half (or inconsistent CRT values): start again with d.
    if (rsa->d == nullptr) {
        VARL_RAISE_AS("rsa_varl_crt_exponentiation", ERR_LIB_RSA, RSA_R_MISSING_PRIVATE_KEY);
        return false;
    }
    CtView d(rsa->d);
    return tamzel::call(rsa->meth->bn_exp, r0, in, d.get(), static_cast<const BIGNUM*>(rsa->n), ctx, mont) != 0;
}

}  // namespace

int builtin_crt_exp(BIGNUM* r0, const BIGNUM* in, RSA* rsa, BN_CTX* ctx) {
    const int extra = extra_prime_count(rsa);
    if (rsa->version == kVersionMulti && (extra < 1 || extra > 3)) return 0;
    if (rsa->p == nullptr || rsa->q == nullptr || rsa->dmp1 == nullptr || rsa->dmq1 == nullptr ||
        rsa->iqmp == nullptr)
        return 0;
    BN_MONT_CTX* mp = nullptr;
    BN_MONT_CTX* mq = nullptr;
    bool equal = false;
    if (rsa->flags & RSA_KEEP_MONT_PQ) {
        if ((mp = prime_mont(rsa, &rsa->mont_p, rsa->p, ctx)) == nullptr ||
            (mq = prime_mont(rsa, &rsa->mont_q, rsa->q, ctx)) == nullptr)
            return 0;
        equal = rsa->meth->bn_exp == BN_mod_exp_mont && extra == 0 &&
                BN_bit_length(rsa->p) == BN_bit_length(rsa->q);
    }
    BN_add_flags(r0, BN_FLAG_CONSTANT_TIME);
    if (!(equal ? equal_size(r0, in, rsa, mp, mq, ctx) : classic(r0, in, rsa, mp, mq, ctx))) return 0;
    // r0 keeps n's limb count (the equal-size path) for the unblinding.
    return check_result(r0, in, rsa, ctx) ? 1 : 0;
}

}  // namespace tamzel::rsa
