// g^k mod p for DSA nonces from a table of fixed powers of g: for every
// 4-bit digit position i the sixteen values g^(j 16^i) in Montgomery form,
// so an exponent of n bits costs n / 4 products and as many table reads,
// each of which touches all sixteen entries.
#include <cstdint>
#include <cstring>

#include "dsa_local.h"
#include "internal/bn.h"
#include "internal/mem.h"

struct dsa_comb_st {
    int top;     // limbs of p
    int digits;  // 4-bit positions covered
    size_t bytes;
    unsigned char* block;
    BN_ULONG* table;  // digits x 16 x top limbs, 64-byte aligned
};

namespace {

constexpr int kWindow = 4;
constexpr int kPowers = 1 << kWindow;

BN_ULONG* position(const DSA_COMB* c, int i) {
    return c->table + static_cast<size_t>(i) * static_cast<size_t>(c->top) * kPowers;
}

// Limb l of x to word l * 16 + k of the position's table, the layout the
// constant-time gather reads.
void scatter(BN_ULONG* t, const BIGNUM* x, int top, int k) {
    for (int l = 0; l < top; ++l) t[static_cast<size_t>(l) * kPowers + static_cast<size_t>(k)] = l < x->used ? x->limbs[l] : 0;
}

DSA_COMB* build(const BIGNUM* g, int digits, BN_MONT_CTX* mont, BN_CTX* ctx) {
    const int top = mont->modulus.used;
    auto* c = static_cast<DSA_COMB*>(VARL_zalloc(sizeof(DSA_COMB)));
    if (c == nullptr) return nullptr;
    c->top = top;
    c->digits = digits;
    c->bytes = static_cast<size_t>(digits) * kPowers * static_cast<size_t>(top) * sizeof(BN_ULONG);
    c->block = static_cast<unsigned char*>(VARL_malloc(c->bytes + 64));
    if (c->block == nullptr) {
        VARL_free(c);
        return nullptr;
    }
    c->table = reinterpret_cast<BN_ULONG*>((reinterpret_cast<uintptr_t>(c->block) + 63) & ~uintptr_t{63});
    tamzel::ffc::Frame f(ctx);
    BIGNUM* base = f.get();  // g^(16^i) R
    BIGNUM* x = f.get();
    BIGNUM* one = f.get();
    bool ok = one != nullptr && bn_to_mont_form_fixed_top(base, g, mont, ctx) && BN_assign_word(one, 1) &&
              bn_to_mont_form_fixed_top(one, one, mont, ctx);
    for (int i = 0; ok && i < digits; ++i) {
        BN_ULONG* t = position(c, i);
        scatter(t, one, top, 0);
        scatter(t, base, top, 1);
        ok = BN_assign(x, base) != nullptr;
        for (int k = 2; ok && k < kPowers; ++k) {
            ok = bn_mont_multiply_fixed_top(x, x, base, mont, ctx) != 0;
            if (ok) scatter(t, x, top, k);
        }
        for (int s = 0; ok && s < kWindow; ++s) ok = bn_mont_multiply_fixed_top(base, base, base, mont, ctx) != 0;
    }
    if (!ok) {
        tamzel::dsa::comb_release(c);
        return nullptr;
    }
    return c;
}

}  // namespace

namespace tamzel::dsa {

void comb_release(DSA_COMB* c) {
    if (c == nullptr) return;
    VARL_free(c->block);
    VARL_free(c);
}

// Made once for the object's p and g, like the Montgomery context: the
// first task to finish publishes its table.
const DSA_COMB* comb_of(const DSA* dsa, int bits, BN_MONT_CTX* mont, BN_CTX* ctx) {
    auto* d = const_cast<DSA*>(dsa);
    const int digits = (bits + kWindow - 1) / kWindow;
    if (!CRYPTO_lock_shared(d->lock)) return nullptr;
    DSA_COMB* stored = d->g_comb;
    CRYPTO_lock_release(d->lock);
    if (stored != nullptr) return stored->digits >= digits ? stored : nullptr;
    DSA_COMB* c = build(dsa->params.g, digits, mont, ctx);
    if (c == nullptr || (c = publish(d, &d->g_comb, c, comb_release)) == nullptr) return nullptr;
    return c->digits >= digits ? c : nullptr;
}

// r = g^k mod p for k of at most 4 * digits bits in fixed-width limbs.
// CT: the limb counts.
bool comb_exp(BIGNUM* r, const DSA_COMB* c, const BIGNUM* k, BN_MONT_CTX* mont, BN_CTX* ctx) {
    tamzel::ffc::Frame f(ctx);
    BIGNUM* acc = f.get();
    BIGNUM* b = f.get();
    if (b == nullptr) return false;
    auto digit = [&](int i) {
        const int bit = i * kWindow;  // public: positions
        const int limb = bit / 32;
        return limb < k->used ? static_cast<int>((k->limbs[limb] >> (bit % 32)) & (kPowers - 1)) : 0;
    };
    if (!bn_ct_gather_power(acc, c->top, position(c, 0), digit(0), kWindow)) return false;
    for (int i = 1; i < c->digits; ++i)
        if (!bn_ct_gather_power(b, c->top, position(c, i), digit(i), kWindow) ||
            !bn_mont_multiply_fixed_top(acc, acc, b, mont, ctx))
            return false;
    return BN_from_mont_form(r, acc, mont, ctx) != 0;
}

}  // namespace tamzel::dsa
