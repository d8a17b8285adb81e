// The big-number code's internals (crypto/bn, and the EC code over it): the
// pool records, raising helpers, small limb helpers.
#ifndef TAMZEL_INTERNAL_BN_IMPL_H
#define TAMZEL_INTERNAL_BN_IMPL_H

#include <cstdint>

#include "internal/bn.h"
#include "internal/err.h"

constexpr int kPoolBlockSize = 16;

struct bn_pool_block {
    BIGNUM vals[kPoolBlockSize];
    bn_pool_block* prev;
    bn_pool_block* next;
};

struct bignum_ctx {
    bn_pool_block* pool_head;
    bn_pool_block* pool_current;
    bn_pool_block* pool_tail;
    uint32_t pool_used;
    uint32_t pool_size;
    uint32_t* frame_starts;
    uint32_t frame_depth;
    uint32_t frame_capacity;
    uint32_t in_use;
    int32_t error_depth;
    int32_t too_many;
    int32_t flags;
    VARL_LIBRARY_CONTEXT* libctx;
};

namespace tamzel::bn {

using Limb = BN_ULONG;
using DLimb = uint64_t;
constexpr int kLimbBits = 32;

inline Limb lo(DLimb v) { return static_cast<Limb>(v); }
inline Limb hi(DLimb v) { return static_cast<Limb>(v >> 32); }

// r[0, 2 full) += the middle Karatsuba term, with t = the two differences
// and t + full = their product: lo*lo + hi*hi -/+ that product.
void karatsuba_combine(Limb* r, Limb* t, int n, int full, bool neg);

// Opens a frame of the pool for one scope and closes it on every exit.
class Frame {
public:
    explicit Frame(BN_CTX* ctx) : ctx_(ctx) { BN_CTX_start(ctx); }
    ~Frame() { BN_CTX_close_frame(ctx_); }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

private:
    BN_CTX* ctx_;
};

// A frame of count temporaries for values derived from secrets: each is
// wiped before the frame closes, on every exit. ok() is false when the pool
// could not supply them.
template <int count>
class WipedFrame {
public:
    explicit WipedFrame(BN_CTX* ctx) : ctx_(ctx) {
        BN_CTX_start(ctx);
        for (BIGNUM*& t : t_) t = BN_CTX_get(ctx);
    }
    ~WipedFrame() {
        for (BIGNUM* t : t_)
            if (t != nullptr) BN_wipe(t);
        BN_CTX_close_frame(ctx_);
    }
    WipedFrame(const WipedFrame&) = delete;
    WipedFrame& operator=(const WipedFrame&) = delete;
    bool ok() const { return t_[count - 1] != nullptr; }
    BIGNUM* operator[](int i) const { return t_[i]; }

private:
    BN_CTX* ctx_;
    BIGNUM* t_[count];
};

// Writes the magnitude as upper-case hexadecimal without leading zero
// nibbles ("0" for zero), with "-" first when negative; put(char) returns
// false to stop. The printing of numbers to a BIO goes through this.
template <class Put>
int write_hex_digits(const BIGNUM* a, Put put) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (a->negative && !put('-')) return 0;
    if (a->used == 0) return put('0') ? 1 : 0;
    bool started = false;
    for (int i = a->used - 1; i >= 0; --i) {
        for (int s = kLimbBits - 4; s >= 0; s -= 4) {
            unsigned v = (a->limbs[i] >> s) & 0xF;
            if (!started && v == 0) continue;
            started = true;
            if (!put(kDigits[v])) return 0;
        }
    }
    return 1;
}

}  // namespace tamzel::bn

#endif
