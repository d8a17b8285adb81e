// The group orders n of P-256, P-384, P-521 and SM2 in the word layout of the
// field tables (L 64-bit words, least significant first), with R mod n and
// R^2 mod n for R = 2^(64 L), all worked out at compile time from the
// hexadecimal values (FIPS 186-4 D.1.2, GB/T 32918.5).
#ifndef TAMZEL_INTERNAL_ECP_FIXED_ORDER_H
#define TAMZEL_INTERNAL_ECP_FIXED_ORDER_H

#include <cstdint>

#include "internal/ec_nist_curves.h"
#include "internal/ecp_fixed_sm2.h"

namespace tamzel::ec::fixed::tables {

template <int W>
struct OrderWords {
    uint64_t n[W];
    uint64_t one[W];  // R mod n
    uint64_t rr[W];   // R^2 mod n
    uint64_t wide[W];  // 2^(8 B) R mod n, B the curve's scalar bytes
};

consteval int hex_digit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c - 'a' + 10;
}

template <int W>
consteval OrderWords<W> order_words(const char* hex, int scalar_bytes) {
    OrderWords<W> o{};
    int len = 0;
    while (hex[len] != 0) ++len;
    for (int i = 0; i < len; ++i) {
        const int bit = 4 * (len - 1 - i);
        o.n[bit / 64] |= static_cast<uint64_t>(hex_digit(hex[i])) << (bit % 64);
    }
    // x = 2^j mod n for j = 1 .. 128 W by doubling (8 B is at most 64 W), each doubled value
    // brought below n by subtraction.
    uint64_t x[W + 1] = {1};
    auto at_least_n = [&o](const uint64_t* v) {
        if (v[W] != 0) return true;
        for (int i = W - 1; i >= 0; --i)
            if (v[i] != o.n[i]) return v[i] > o.n[i];
        return true;
    };
    for (int j = 1; j <= 128 * W; ++j) {
        uint64_t carry = 0;
        for (int i = 0; i <= W; ++i) {
            const uint64_t t = (x[i] << 1) | carry;
            carry = x[i] >> 63;
            x[i] = t;
        }
        while (at_least_n(x)) {
            uint64_t borrow = 0;
            for (int i = 0; i < W; ++i) {
                const uint64_t d = x[i] - o.n[i] - borrow;
                borrow = (x[i] < o.n[i] || (x[i] == o.n[i] && borrow)) ? 1 : 0;
                x[i] = d;
            }
            x[W] -= borrow;
        }
        for (int i = 0; i < W; ++i) {
            if (j == 64 * W) o.one[i] = x[i];
            if (j == 64 * W + 8 * scalar_bytes) o.wide[i] = x[i];
        }
    }
    for (int i = 0; i < W; ++i) o.rr[i] = x[i];
    return o;
}

inline constexpr OrderWords<4> kP256Order = order_words<4>(tamzel::ec::kP256Hex.n, 32);
inline constexpr OrderWords<6> kP384Order = order_words<6>(tamzel::ec::kP384Hex.n, 48);
inline constexpr OrderWords<9> kP521Order = order_words<9>(tamzel::ec::kP521Hex.n, 66);
inline constexpr OrderWords<4> kSM2Order = order_words<4>(tamzel::ec::kSM2Hex.n, 32);

}  // namespace tamzel::ec::fixed::tables

#endif
