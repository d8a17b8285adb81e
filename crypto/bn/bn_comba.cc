// Comba column products of 4 and 8 limbs: each output column is summed in a
// three-word accumulator before it is stored.
#include "internal/bn_impl.h"

using tamzel::bn::DLimb;
using tamzel::bn::Limb;

namespace {

// Multiplies and squares fixed-size limb arrays column by column, where column k collects the
// products whose indices add up to k. The accumulator takes 64-bit products, and shift() hands out
// the finished low word while the carries move down into the next column. Results take 2N limbs,
// and r must not overlap the inputs, because low output limbs are stored while later columns still
// read the low input limbs.
struct Accumulator {
    Limb c0 = 0, c1 = 0, c2 = 0;

    void add(DLimb p) {
        DLimb s = static_cast<DLimb>(c0) + static_cast<Limb>(p);
        c0 = static_cast<Limb>(s);
        s = static_cast<DLimb>(c1) + static_cast<Limb>(p >> 32) + (s >> 32);
        c1 = static_cast<Limb>(s);
        // Eight products below 2^64 sum to less than 2^67, so the third word has ample room for
        // the carries.
        c2 += static_cast<Limb>(s >> 32);
    }
    Limb shift() {
        Limb out = c0;
        c0 = c1;
        c1 = c2;
        c2 = 0;
        return out;
    }
};

template <int N>
void comba_mul(Limb* r, const Limb* a, const Limb* b) {
    Accumulator acc;
    for (int k = 0; k < 2 * N - 1; ++k) {
        // The bounds keep both indices below N: for N = 4 and k = 5, i runs from 2 to 3, giving
        // a[2]*b[3] and a[3]*b[2].
        int lo = k < N ? 0 : k - N + 1, hi = k < N ? k : N - 1;
        for (int i = lo; i <= hi; ++i) acc.add(static_cast<DLimb>(a[i]) * b[k - i]);
        r[k] = acc.shift();
    }
    r[2 * N - 1] = acc.shift();
}

template <int N>
void comba_sqr(Limb* r, const Limb* a) {
    Accumulator acc;
    for (int k = 0; k < 2 * N - 1; ++k) {
        int lo = k < N ? 0 : k - N + 1;
        for (int i = lo; i < k - i; ++i) {
            DLimb p = static_cast<DLimb>(a[i]) * a[k - i];
            // Added twice because a[i]*a[k-i] occurs in both orders; doubling p first could
            // overflow 64 bits.
            acc.add(p);
            acc.add(p);
        }
        if (k % 2 == 0) acc.add(static_cast<DLimb>(a[k / 2]) * a[k / 2]);
        r[k] = acc.shift();
    }
    r[2 * N - 1] = acc.shift();
}

}  // namespace

extern "C" {

void bn_comba_mul4(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b) { comba_mul<4>(r, a, b); }
void bn_comba_mul8(BN_ULONG* r, const BN_ULONG* a, const BN_ULONG* b) { comba_mul<8>(r, a, b); }
void bn_comba_sqr4(BN_ULONG* r, const BN_ULONG* a) { comba_sqr<4>(r, a); }
void bn_comba_sqr8(BN_ULONG* r, const BN_ULONG* a) { comba_sqr<8>(r, a); }

}  // extern "C"
