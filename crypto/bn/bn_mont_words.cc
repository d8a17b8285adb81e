// Montgomery word routines over arrays of exactly num limbs:
// rp = ap * bp * R^-1 mod np with R = 2^(32 num), and the rule that picks one.
// Each keeps its temporary on the stack up to 128 limbs and selects the
// final result by mask.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/bn_x86.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/x86cap.h"

using namespace tamzel::bn;
namespace ct = tamzel::ct;

namespace {

constexpr int kStackLimbs = 2 * 128 + 2;

// Scratch of n limbs: on the stack when it fits, otherwise allocated.
class Scratch {
public:
    explicit Scratch(int n) : n_(n), p_(stack_) {
        if (n > kStackLimbs) p_ = static_cast<Limb*>(VARL_malloc(static_cast<size_t>(n) * sizeof(Limb)));
        if (p_) std::memset(p_, 0, static_cast<size_t>(n) * sizeof(Limb));
    }
    ~Scratch() {
        if (p_ && p_ != stack_) VARL_clear_free(p_, static_cast<size_t>(n_) * sizeof(Limb));
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    Limb* get() { return p_; }

private:
    int n_;
    Limb* p_;
    Limb stack_[kStackLimbs];
};

// rp = tp - np when tp + overflow * R >= np, else tp; tp is cleared.
void final_select(Limb* rp, Limb* tp, const Limb* np, int num, Limb overflow) {  // CT: num
    Limb mask = overflow - bn_limbs_sub(rp, tp, np, num);
    for (int j = 0; j < num; ++j) {
        rp[j] = ct::select(mask, tp[j], rp[j]);
        tp[j] = 0;
    }
}

// One pass of the interleaved product for the word bi: tp = (tp + ap * bi +
// np * m) / 2^32 with m chosen so the low word vanishes. step is 1 or 4 (the
// inner loop in blocks of four words).
template <int Step>
Limb pass(Limb* tp, const Limb* ap, Limb bi, const Limb* np, Limb nprime, int num, Limb overflow) {  // CT: num
    DLimb t = static_cast<DLimb>(ap[0]) * bi + tp[0];
    Limb m = lo(t) * nprime;
    DLimb u = static_cast<DLimb>(np[0]) * m + lo(t);
    Limb ca = hi(t), cn = hi(u);
    auto column = [&](int j) {
        t = static_cast<DLimb>(ap[j]) * bi + ca + tp[j];
        ca = hi(t);
        u = static_cast<DLimb>(np[j]) * m + cn + lo(t);
        cn = hi(u);
        tp[j - 1] = lo(u);
    };
    int j = 1;
    if constexpr (Step == 4) {
        for (; j + 3 < num; j += 4) {
            column(j);
            column(j + 1);
            column(j + 2);
            column(j + 3);
        }
    }
    for (; j < num; ++j) column(j);
    t = static_cast<DLimb>(ca) + cn + overflow;
    tp[num - 1] = lo(t);
    return hi(t);
}

}  // namespace

extern "C" {

int bn_mont_words_generic(Limb* rp, const Limb* ap, const Limb* bp, const Limb* np, const Limb* n0,
                          int num) {  // CT: num
    if (num >= 32) return 0;
    Limb tp[33] = {};
    Limb overflow = 0;
    for (int i = 0; i < num; ++i) overflow = pass<1>(tp, ap, bp[i], np, n0[0], num, overflow);
    final_select(rp, tp, np, num, overflow);
    return 1;
}

int bn_mont_sqr_words_8x(Limb* rp, const Limb* ap, const Limb* np, const Limb* n0, int num) {  // CT: num
    Scratch scratch(2 * num);
    Limb* t = scratch.get();
    if (!t) return 0;
    // Cross products a[i] a[j], i < j; row i ends in the still-empty word i + num.
    for (int i = 0; i + 1 < num; ++i) t[i + num] = bn_limbs_mul_add(t + 2 * i + 1, ap + i + 1, num - i - 1, ap[i]);
    // Double them and add the squares.
    Limb top = 0;
    for (int k = 0; k < 2 * num; ++k) {
        Limb v = t[k];
        t[k] = (v << 1) | top;
        top = v >> 31;
    }
    Limb carry = 0;
    for (int i = 0; i < num; ++i) {
        DLimb s = static_cast<DLimb>(ap[i]) * ap[i];
        DLimb x = static_cast<DLimb>(t[2 * i]) + lo(s) + carry;
        t[2 * i] = lo(x);
        DLimb y = static_cast<DLimb>(t[2 * i + 1]) + hi(s) + hi(x);
        t[2 * i + 1] = lo(y);
        carry = hi(y);
    }
    // Reduce the 2 num-word square one word at a time.
    const Limb nprime = n0[0];
    Limb over = 0;
    for (int k = 0; k < num; ++k) {
        Limb* w = t + k;
        Limb v = bn_limbs_mul_add(w, np, num, w[0] * nprime);
        v = v + over + w[num];
        over = (over | (~ct::eq(v, w[num]) & 1)) & (ct::ge(w[num], v) & 1);
        w[num] = v;
    }
    final_select(rp, t + num, np, num, over);
    std::memset(t, 0, static_cast<size_t>(num) * sizeof(Limb));
    return 1;
}

int bn_mont_words_4x(Limb* rp, const Limb* ap, const Limb* bp, const Limb* np, const Limb* n0,
                     int num) {  // CT: num and whether ap == bp
    if (num % 8 == 0 && ap == bp) return bn_mont_sqr_words_8x(rp, ap, np, n0, num);
    Scratch scratch(num);
    Limb* tp = scratch.get();
    if (!tp) return 0;
    Limb overflow = 0;
    for (int i = 0; i < num; i += 4) {
        overflow = pass<4>(tp, ap, bp[i], np, n0[0], num, overflow);
        overflow = pass<4>(tp, ap, bp[i + 1], np, n0[0], num, overflow);
        overflow = pass<4>(tp, ap, bp[i + 2], np, n0[0], num, overflow);
        overflow = pass<4>(tp, ap, bp[i + 3], np, n0[0], num, overflow);
    }
    if (num == 4) {
        // tp - np, then np added back under the mask.
        Limb borrow = bn_limbs_sub(rp, tp, np, 4);
        Limb mask = overflow - borrow;
        Limb back[4];
        for (int j = 0; j < 4; ++j) back[j] = np[j] & mask;
        bn_limbs_add(rp, rp, back, 4);
        std::memset(tp, 0, 4 * sizeof(Limb));
        return 1;
    }
    final_select(rp, tp, np, num, overflow);
    return 1;
}

int bn_mont_words_dispatch(Limb* rp, const Limb* ap, const Limb* bp, const Limb* np, const Limb* n0,
                           int num) {  // CT: num and whether ap == bp
    if (num < 4) return 0;
#if TAMZEL_X86
    if ((varl_ppccap() & VARNEL_X86_ADX) && bn_mont_words_x86(rp, ap, bp, np, n0, num)) return 1;
#endif
    if (num % 4 == 0) return bn_mont_words_4x(rp, ap, bp, np, n0, num);
    return bn_mont_words_generic(rp, ap, bp, np, n0, num);
}

}  // extern "C"
