// Poly1305 on the floating-point unit. Every value is an integer held
// exactly in a double: h as four limbs of 32 bits (the top one from 2^96
// up), r as 16-bit halves, products summed by 16-bit column, so no sum
// passes 2^52 times its lowest bit. Carries split a column with
// (x + 1.5 * 2^(52+k)) - 1.5 * 2^(52+k), a multiple of 2^k whatever the
// rounding mode; the routines still run with rounding toward zero and give
// the caller its floating-point environment back.
#include <bit>
#include <cfenv>

#include "crypto/poly1305/poly1305_local.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "internal/mem.h"

using namespace tamzel::poly1305;
using tamzel::word::load_le32;

namespace {

constexpr double pow2(int e) {
    double v = 1;
    for (; e > 0; --e) v *= 2;
    for (; e < 0; ++e) v /= 2;
    return v;
}

constexpr double kLimb[4] = {1, pow2(32), pow2(64), pow2(96)};
constexpr double kUnlimb[4] = {1, pow2(-32), pow2(-64), pow2(-96)};
constexpr double kBias[6] = {pow2(52), pow2(84), pow2(116), pow2(148), pow2(182), 5 * pow2(-130)};
constexpr double kTwo16 = pow2(16), kTwo128 = pow2(128), kToInt = 1.5 * pow2(52);

// The double 2^(52+32k) + w * 2^(32k), made from its bits.
inline double biased(uint32_t w, int k) {
    return std::bit_cast<double>(static_cast<uint64_t>(1023 + 52 + 32 * k) << 52 | w);
}

// The multiple of 2^k nearest x (in the current rounding); |x| < 2^(51+k).
inline double high_part(double x, double split) { return (x + split) - split; }

// Rounding toward zero for the length of a routine; the caller's mode and
// exception flags come back at the end.
class FpuScope {
public:
    FpuScope() : mode_(std::fegetround()) {
        std::fegetexceptflag(&flags_, FE_ALL_EXCEPT);
        std::fesetround(FE_TOWARDZERO);
    }
    ~FpuScope() {
        std::fesetexceptflag(&flags_, FE_ALL_EXCEPT);
        std::fesetround(mode_);
    }
    FpuScope(const FpuScope&) = delete;
    FpuScope& operator=(const FpuScope&) = delete;

private:
    int mode_;
    std::fexcept_t flags_;
};

// An exact integer double (|v| < 2^51) as int64, without a branch.
inline int64_t to_int(double v) {
    uint64_t bits = std::bit_cast<uint64_t>(v + kToInt);
    return static_cast<int64_t>(bits & ((uint64_t{1} << 52) - 1)) - (int64_t{1} << 51);
}

}  // namespace

extern "C" int poly1305_fpu_init(void* opaque, const unsigned char* key) {
    FpuScope fpu;
    FpuArea& a = area<FpuArea>(opaque);
    for (int i = 0; i < 6; ++i) a.bias[i] = kBias[i];
    for (int i = 0; i < 4; ++i) a.h[i] = kBias[i];
    if (key) {
        for (int i = 0; i < 4; ++i) {
            uint32_t w = load_le32(key + 4 * i) & kClamp[i];
            a.r[2 * i] = static_cast<double>(w & 0xffff) * kLimb[i];
            a.r[2 * i + 1] = static_cast<double>(w >> 16) * kTwo16 * kLimb[i];
            if (i) {
                a.s[2 * i - 2] = a.r[2 * i] * kBias[5];
                a.s[2 * i - 1] = a.r[2 * i + 1] * kBias[5];
            }
        }
    }
    return 0;
}

extern "C" void poly1305_fpu_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    FpuScope fpu;
    FpuArea& a = area<FpuArea>(opaque);
    const double b0 = a.bias[0], b1 = a.bias[1], b2 = a.bias[2], b3 = a.bias[3];
    const double five_over = a.bias[5];
    // Splits at 2^32, 2^64, 2^96 and 2^130.
    const double k32 = 1.5 * b1, k64 = 1.5 * b2, k96 = 1.5 * b3, k130 = 1.5 * a.bias[4];
    // The padding bit at 2^128 rides in the top limb's bias.
    const double b3pad = b3 - static_cast<double>(padbit) * kTwo128;
    const double R0 = a.r[0], R1 = a.r[1], R2 = a.r[2], R3 = a.r[3], R4 = a.r[4], R5 = a.r[5], R6 = a.r[6],
                 R7 = a.r[7];
    const double S0 = a.s[0], S1 = a.s[1], S2 = a.s[2], S3 = a.s[3], S4 = a.s[4], S5 = a.s[5];
    double h0 = a.h[0] - b0, h1 = a.h[1] - b1, h2 = a.h[2] - b2, h3 = a.h[3] - b3;
    for (; len >= 16; len -= 16, inp += 16) {
        h0 += biased(load_le32(inp), 0) - b0;
        h1 += biased(load_le32(inp + 4), 1) - b1;
        h2 += biased(load_le32(inp + 8), 2) - b2;
        h3 += biased(load_le32(inp + 12), 3) - b3pad;

        // Column m holds the products at 2^(16m); those past 2^130 come in
        // through s as times 5/2^130.
        double c0 = h0 * R0 + h1 * S4 + h2 * S2 + h3 * S0;
        double c1 = h0 * R1 + h1 * S5 + h2 * S3 + h3 * S1;
        double c2 = h0 * R2 + h1 * R0 + h2 * S4 + h3 * S2;
        double c3 = h0 * R3 + h1 * R1 + h2 * S5 + h3 * S3;
        double c4 = h0 * R4 + h1 * R2 + h2 * R0 + h3 * S4;
        double c5 = h0 * R5 + h1 * R3 + h2 * R1 + h3 * S5;
        double c6 = h0 * R6 + h1 * R4 + h2 * R2 + h3 * R0;
        double c7 = h0 * R7 + h1 * R5 + h2 * R3 + h3 * R1;

        double hi = high_part(c1, k32);
        double t = c0 + (c1 - hi);
        double hj = high_part(t, k32);
        h0 = t - hj;
        double carry = hi + hj;

        hi = high_part(c3, k64);
        t = c2 + (c3 - hi) + carry;
        hj = high_part(t, k64);
        h1 = t - hj;
        carry = hi + hj;

        hi = high_part(c5, k96);
        t = c4 + (c5 - hi) + carry;
        hj = high_part(t, k96);
        h2 = t - hj;
        carry = hi + hj;

        hi = high_part(c7, k130);
        t = c6 + (c7 - hi) + carry;
        hj = high_part(t, k130);
        h3 = t - hj;
        h0 += (hi + hj) * five_over;

        hi = high_part(h0, k32);
        h0 -= hi;
        h1 += hi;
    }
    a.h[0] = h0 + b0;
    a.h[1] = h1 + b1;
    a.h[2] = h2 + b2;
    a.h[3] = h3 + b3;
}

extern "C" void poly1305_fpu_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]) {
    FpuArea& a = area<FpuArea>(opaque);
    // The limbs as signed integers, plus 8p = 2^133 - 40 so the sum is positive.
    tamzel::Wiped<int64_t[4]> v;
    for (int i = 0; i < 4; ++i) v[i] = to_int((a.h[i] - a.bias[i]) * kUnlimb[i]);
    v[0] -= 40;
    v[3] += int64_t{1} << 37;
    tamzel::Wiped<uint32_t[5]> h;
    int64_t t = 0;
    for (int i = 0; i < 4; ++i) {
        t += v[i];
        h[i] = static_cast<uint32_t>(t);
        t >>= 32;
    }
    h[4] = static_cast<uint32_t>(t);
    finish(h, nonce, tag);
}
