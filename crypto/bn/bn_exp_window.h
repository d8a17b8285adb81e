// Private to the exponentiation methods: window sizes and the sliding-window
// scan shared by the simple, reciprocal and Montgomery methods.
#ifndef TAMZEL_CRYPTO_BN_EXP_WINDOW_H
#define TAMZEL_CRYPTO_BN_EXP_WINDOW_H

#include <optional>

#include "internal/bn_impl.h"

namespace tamzel::bn {

constexpr int kMaxWindowTable = 32;

// Sliding window for an exponent of bits bits.
constexpr int window_bits(int bits) {
    return bits > 671 ? 6 : bits >= 240 ? 5 : bits >= 80 ? 4 : bits >= 24 ? 3 : 1;
}

// Fixed window of the constant-time method from 32 x the exponent's limbs.
constexpr int ct_window_bits(int ctbits) {
    return ctbits > 937 ? 6 : ctbits >= 307 ? 5 : ctbits >= 90 ? 4 : ctbits >= 23 ? 3 : 1;
}

// val[0] holds the reduced base; fills val[i] = val[0]^(2i+1) for the window
// of p (new temporaries of ctx; d is scratch) and runs the scan into r, which
// holds the method's one. mul(r, x, y) is the method's product (x == y
// squares). Returns 1/0.
template <class Mul>
int sliding_window(BIGNUM* r, const BIGNUM* p, BIGNUM** val, BIGNUM* d, BN_CTX* ctx, Mul mul) {
    const int bits = BN_bit_length(p);
    const int w = window_bits(bits);
    if (w > 1) {
        if (!mul(d, val[0], val[0])) return 0;
        for (int i = 1; i < (1 << (w - 1)); ++i) {
            val[i] = BN_CTX_get(ctx);
            if (!val[i] || !mul(val[i], val[i - 1], d)) return 0;
        }
    }
    bool start = true;
    int wstart = bits - 1;
    for (;;) {
        if (!BN_test_bit(p, wstart)) {
            if (!start && !mul(r, r, r)) return 0;
            if (wstart == 0) break;
            --wstart;
            continue;
        }
        int wvalue = 1, wend = 0;
        for (int i = 1; i < w && wstart - i >= 0; ++i) {
            if (BN_test_bit(p, wstart - i)) {
                wvalue = (wvalue << (i - wend)) | 1;
                wend = i;
            }
        }
        if (!start) {
            for (int i = 0; i <= wend; ++i)
                if (!mul(r, r, r)) return 0;
        }
        if (!mul(r, r, val[wvalue >> 1])) return 0;
        wstart -= wend + 1;
        start = false;
        if (wstart < 0) break;
    }
    return 1;
}

// The result of a zero exponent: 0 modulo 1 or -1, else 1.
inline int exp_zero_result(BIGNUM* r, const BIGNUM* m) {
    if (BN_abs_equals_word(m, 1)) {
        BN_make_zero(r);
        return 1;
    }
    return BN_assign_word(r, 1);
}

inline bool any_constant_time(const BIGNUM* a, const BIGNUM* b, const BIGNUM* c) {
    return ((a->flags | b->flags | c->flags) & BN_FLAG_CONSTANT_TIME) != 0;
}

// A Montgomery context given by the caller, or one made for m for the call.
class MontFor {
public:
    MontFor(BN_MONT_CTX* given, const BIGNUM* m, BN_CTX* ctx) : mont_(given) {
        if (mont_) return;
        owned_ = BN_MONT_CTX_new();
        if (owned_ && BN_MONT_CTX_setup(owned_, m, ctx)) mont_ = owned_;
    }
    ~MontFor() { BN_MONT_CTX_destroy(owned_); }
    MontFor(const MontFor&) = delete;
    MontFor& operator=(const MontFor&) = delete;
    BN_MONT_CTX* get() const { return mont_; }

private:
    BN_MONT_CTX* mont_;
    BN_MONT_CTX* owned_ = nullptr;
};

// The frame of a Montgomery exponentiation: the temporaries d and r, then
// m's Montgomery context (made only when both were had). mont() is NULL
// when any of them failed.
class MontExpFrame {
public:
    MontExpFrame(BN_MONT_CTX* given, const BIGNUM* m, BN_CTX* ctx)
        : frame_(ctx), d_(BN_CTX_get(ctx)), r_(BN_CTX_get(ctx)) {
        if (r_) mont_.emplace(given, m, ctx);
    }
    BN_MONT_CTX* mont() const { return mont_ ? mont_->get() : nullptr; }
    BIGNUM* d() const { return d_; }
    BIGNUM* r() const { return r_; }

private:
    Frame frame_;
    BIGNUM* d_;
    BIGNUM* r_;
    std::optional<MontFor> mont_;
};

// Montgomery R mod m: written directly when m's top limb has bit 31 set.
int bn_mont_one(BIGNUM* r, const BIGNUM* m, BN_MONT_CTX* mont, BN_CTX* ctx);

// 32 bits of p from position pos up (fewer at the top); callers keep a window of them.
inline Limb bits_at(const BIGNUM* p, int pos) {  // CT: the position is public
    const int word = pos / 32, shift = pos % 32;
    if (word >= p->used) return 0;
    Limb v = p->limbs[word] >> shift;
    if (shift != 0 && word + 1 < p->used) v |= p->limbs[word + 1] << (32 - shift);
    return v;
}

}  // namespace tamzel::bn

#endif
