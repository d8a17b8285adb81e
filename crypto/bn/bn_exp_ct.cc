// Constant-time exponentiation: fixed windows from the exponent's limb count
// over an interleaved table of powers read by masked gathers.
#include <cstring>

#include "bn_exp_window.h"
#include "internal/bn_x86.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/x86cap.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;

namespace {

constexpr size_t kStackPowerBytes = 3072;

// Writes limb i of x (i < min(used, top)) to word i * 2^w + k of the table.
void scatter(Limb* table, const BIGNUM* x, int top, int k, int w) {  // CT: the power index k is public
    const int n = x->used < top ? x->used : top;
    for (int i = 0; i < n; ++i) table[static_cast<size_t>(i) << w | static_cast<size_t>(k)] = x->limbs[i];
}

}  // namespace

extern "C" {

int bn_ct_gather_power(BIGNUM* b, int top, const Limb* table, int idx, int w) {  // CT: top and w
    if (!bn_ensure_words(b, top)) return 0;
    const int n = 1 << w;
    const Limb index = static_cast<Limb>(idx);
#if TAMZEL_X86
    if ((varl_ppccap() & VARNEL_X86_AVX2) && bn_ct_gather_x86(b->limbs, top, table, idx, w)) {
        b->used = top;
        return 1;
    }
#endif
    if (w <= 3) {
        for (int i = 0; i < top; ++i) {
            const Limb* t = table + static_cast<size_t>(i) * n;
            Limb acc = 0;
            for (int j = 0; j < n; ++j) acc |= t[j] & ct::eq<Limb>(static_cast<Limb>(j), index);
            b->limbs[i] = acc;
        }
    } else {
        const int s = n >> 2;
        const Limb group = index >> (w - 2), idx2 = index & static_cast<Limb>(s - 1);
        const Limb y0 = ct::eq<Limb>(group, 0), y1 = ct::eq<Limb>(group, 1);
        const Limb y2 = ct::eq<Limb>(group, 2), y3 = ct::eq<Limb>(group, 3);
        for (int i = 0; i < top; ++i) {
            const Limb* t = table + static_cast<size_t>(i) * n;
            Limb acc = 0;
            for (int j = 0; j < s; ++j) {
                Limb v = (t[j] & y0) | (t[j + s] & y1) | (t[j + 2 * s] & y2) | (t[j + 3 * s] & y3);
                acc |= v & ct::eq<Limb>(static_cast<Limb>(j), idx2);
            }
            b->limbs[i] = acc;
        }
    }
    b->used = top;
    return 1;
}

int BN_mod_exp_mont_consttime(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, const BIGNUM* m, BN_CTX* ctx,
                              BN_MONT_CTX* mont) {  // CT: the limb counts of p and m
    return bn_mod_exp_mont_consttime_bits(rr, a, p, 32 * p->used, m, ctx, mont);
}

int bn_mod_exp_mont_consttime_bits(BIGNUM* rr, const BIGNUM* a, const BIGNUM* p, int bits, const BIGNUM* m,
                                   BN_CTX* ctx, BN_MONT_CTX* mont) {  // CT: bits, the limb count of m
    if (!BN_parity_odd(m)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_CALLED_WITH_EVEN_MODULUS);
        return 0;
    }
    const int top = m->used;
    int ctbits = bits < 32 * p->used ? bits : 32 * p->used;
    if (ctbits <= 0) return exp_zero_result(rr, m);
    Frame frame(ctx);
    MontFor mf(mont, m, ctx);
    BN_MONT_CTX* mc = mf.get();
    if (!mc) return 0;
    // A base of m's limb count needs no reduction, even when it is m or more:
    // the Montgomery conversion takes any value below 2^(32 top). Deciding
    // by the limb count keeps the base's value out of the branch.
    if (a->negative || a->used > top) {  // public: size and sign of the base
        BIGNUM* reduced = BN_CTX_get(ctx);
        if (!reduced || !BN_mod_nonneg(reduced, a, m, ctx)) return 0;
        a = reduced;
    }
#if TAMZEL_X86
    if (varl_ppccap() & VARNEL_X86_IFMA) {
        const int done = bn_mod_exp_ifma(rr, a, p, m, mc, ctx);
        if (done >= 0) return done;
    }
#endif
    const int w = ct_window_bits(ctbits);
    const int powers = 1 << w;
    const size_t words = static_cast<size_t>(top) * powers + static_cast<size_t>(2 * top > powers ? 2 * top : powers);
    const size_t bytes = words * sizeof(Limb);
    alignas(64) unsigned char stack_buf[kStackPowerBytes];
    unsigned char* block = stack_buf;
    Limb* table = reinterpret_cast<Limb*>(stack_buf);
    if (bytes >= kStackPowerBytes) {
        block = static_cast<unsigned char*>(VARL_malloc(bytes + 64));
        if (!block) {
            VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        uintptr_t at = (reinterpret_cast<uintptr_t>(block) + 63) & ~uintptr_t{63};
        table = reinterpret_cast<Limb*>(at);
    }
    std::memset(table, 0, bytes);
    Limb* after = table + static_cast<size_t>(top) * powers;
    BIGNUM tmp = {after, 0, top, 0, BN_FLAG_STATIC_LIMBS};
    BIGNUM am = {after + top, 0, top, 0, BN_FLAG_STATIC_LIMBS};

    int ok = 0;
    do {
        if (!bn_mont_one(&tmp, m, mc, ctx) || !bn_to_mont_form_fixed_top(&am, a, mc, ctx)) break;
        scatter(table, &tmp, top, 0, w);
        scatter(table, &am, top, 1, w);
        if (w > 1) {
            if (!bn_mont_multiply_fixed_top(&tmp, &am, &am, mc, ctx)) break;
            scatter(table, &tmp, top, 2, w);
            int k = 3;
            for (; k < powers; ++k) {
                if (!bn_mont_multiply_fixed_top(&tmp, &am, &tmp, mc, ctx)) break;
                scatter(table, &tmp, top, k, w);
            }
            if (k < powers) break;
        }
        // Fixed windows from the top; the first takes the leftover bits.
        const int w0 = (ctbits - 1) % w + 1;
        ctbits -= w0;
        if (!bn_ct_gather_power(&tmp, top, table, static_cast<int>(bits_at(p, ctbits) & ((1u << w0) - 1)), w))
            break;
        bool failed = false;
        while (ctbits > 0 && !failed) {
            for (int i = 0; i < w && !failed; ++i) failed = !bn_mont_multiply_fixed_top(&tmp, &tmp, &tmp, mc, ctx);
            if (failed) break;
            ctbits -= w;
            failed = !bn_ct_gather_power(&am, top, table, static_cast<int>(bits_at(p, ctbits) & (powers - 1)), w) ||
                     !bn_mont_multiply_fixed_top(&tmp, &tmp, &am, mc, ctx);
        }
        if (failed) break;
        ok = BN_from_mont_form(rr, &tmp, mc, ctx);
    } while (false);

    VARNEL_wipe(table, bytes);
    if (block != stack_buf) VARL_free(block);
    return ok;
}

int BN_mod_exp_mont_consttime_pair(BIGNUM* rr1, const BIGNUM* a1, const BIGNUM* p1, const BIGNUM* m1,
                                   BN_MONT_CTX* mont1, BIGNUM* rr2, const BIGNUM* a2, const BIGNUM* p2,
                                   const BIGNUM* m2, BN_MONT_CTX* mont2, BN_CTX* ctx) {  // CT: the limb counts
#if TAMZEL_X86
    // Both at once when the sizes match: the IFMA products of one wait on
    // their scalar chain, which the other's fill.
    if ((varl_ppccap() & VARNEL_X86_IFMA) && mont1 && mont2 && BN_parity_odd(m1) && BN_parity_odd(m2) &&
        !a1->negative && !a2->negative) {  // public: sizes, signs and whether the contexts were given
        const int done = bn_mod_exp_ifma_pair(rr1, a1, p1, m1, mont1, rr2, a2, p2, m2, mont2, ctx);
        if (done >= 0) return done;
    }
#endif
    int ok1 = BN_mod_exp_mont_consttime(rr1, a1, p1, m1, ctx, mont1);
    int ok2 = BN_mod_exp_mont_consttime(rr2, a2, p2, m2, ctx, mont2);
    return ok1 && ok2;
}

}  // extern "C"

TAMZEL_SLOT(BN_mod_exp_mont_consttime, BN_mod_exp_mont_consttime);
TAMZEL_SLOT(BN_mod_exp_mont_consttime_pair, BN_mod_exp_mont_consttime_pair);
