// GHASH, the GF(2^128) hash of GCM, in two forms: the 4-bit table with the
// nibble-reduction table, and the carry-less-multiply form with H..H^4.
#include "crypto/modes/modes_local.h"
#include "internal/modes.h"

using namespace tamzel::modes;

namespace {

using U128 = GCM128_U128;

// Reduction of the four bits shifted out at the low end, for the top of Z.
constexpr uint32_t kRem4[16] = {0x0000, 0x1C20, 0x3840, 0x2460, 0x7080, 0x6CA0, 0x48C0, 0x54E0,
                                0xE100, 0xFD20, 0xD940, 0xC560, 0x9180, 0x8DA0, 0xA9C0, 0xB5E0};

inline U128 load(const unsigned char* p) { return {load_be64(p), load_be64(p + 8)}; }
inline void store(unsigned char* p, U128 v) {
    store_be64(p, v.hi);
    store_be64(p + 8, v.lo);
}

// Multiplication by x in GCM's reflected bit order.
inline U128 shift_right(U128 v) {  // CT: no branch on v
    const uint64_t t = 0xE100000000000000ull & (0 - (v.lo & 1));
    return {(v.hi >> 1) ^ t, (v.hi << 63) | (v.lo >> 1)};
}

// Nibbles from byte 15 down to byte 0, low before high (Shoup's method).
void table_mul(unsigned char acc[16], const U128* table) {  // CT: table lookups by accumulator nibbles
    U128 z = table[acc[15] & 0xf];
    auto step = [&](unsigned v) {
        const unsigned r = z.lo & 0xf;
        z.lo = (z.hi << 60) | (z.lo >> 4);
        z.hi = (z.hi >> 4) ^ (uint64_t{kRem4[r]} << 48) ^ table[v].hi;
        z.lo ^= table[v].lo;
    };
    step(acc[15] >> 4);
    for (int i = 14; i >= 0; --i) {
        step(acc[i] & 0xf);
        step(acc[i] >> 4);
    }
    store(acc, z);
}

// x * y in GF(2^128) bit by bit, with masks in place of branches.
U128 clmul(U128 x, U128 y) {  // CT: nothing leaks
    U128 z = {0, 0}, v = y;
    for (int i = 0; i < 128; ++i) {
        const uint64_t bit = i < 64 ? x.hi >> (63 - i) : x.lo >> (127 - i);
        const uint64_t m = 0 - (bit & 1);
        z.hi ^= v.hi & m;
        z.lo ^= v.lo & m;
        v = shift_right(v);
    }
    return z;
}

// Table layout of the carry-less form: the reduction constant, then H^1..H^4.
constexpr int kPowers = 1;

}  // namespace

extern "C" {

void gcm128_table_init(GCM128_U128 table[16], const GCM128_U128* h) {
    table[0] = {0, 0};
    table[8] = *h;
    table[4] = shift_right(table[8]);
    table[2] = shift_right(table[4]);
    table[1] = shift_right(table[2]);
    auto x = [](U128 a, U128 b) { return U128{a.hi ^ b.hi, a.lo ^ b.lo}; };
    table[3] = x(table[1], table[2]);
    table[5] = x(table[4], table[1]);
    table[6] = x(table[4], table[2]);
    table[7] = x(table[4], table[3]);
    for (int k = 1; k < 8; ++k) table[8 + k] = x(table[8], table[k]);
}

void gcm128_table_multiply(unsigned char accumulator[16], const GCM128_U128 table[16]) {
    table_mul(accumulator, table);
}

void gcm128_table_hash(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* in,
                       size_t len) {
    for (; len >= 16; len -= 16, in += 16) {
        xor_bytes(accumulator, accumulator, in, 16);
        table_mul(accumulator, table);
    }
}

void gcm128_power8_init(GCM128_U128 table[16], const GCM128_U128* h) {
    table[0] = {0xE100000000000000ull, 0};
    table[kPowers] = *h;
    for (int i = 1; i < 4; ++i) table[kPowers + i] = clmul(table[kPowers + i - 1], *h);
}

void gcm128_power8_multiply(unsigned char accumulator[16], const GCM128_U128 table[16]) {
    store(accumulator, clmul(load(accumulator), table[kPowers]));
}

void gcm128_power8_hash(unsigned char accumulator[16], const GCM128_U128 table[16], const unsigned char* in,
                        size_t len) {
    U128 acc = load(accumulator);
    // Four blocks per step: (acc ^ b0)H^4 ^ b1 H^3 ^ b2 H^2 ^ b3 H.
    for (; len >= 64; len -= 64, in += 64) {
        U128 z = {0, 0};
        for (int j = 0; j < 4; ++j) {
            U128 b = load(in + 16 * j);
            if (j == 0) b = {b.hi ^ acc.hi, b.lo ^ acc.lo};
            const U128 p = clmul(b, table[kPowers + 3 - j]);
            z = {z.hi ^ p.hi, z.lo ^ p.lo};
        }
        acc = z;
    }
    for (; len >= 16; len -= 16, in += 16) {
        const U128 b = load(in);
        acc = clmul({acc.hi ^ b.hi, acc.lo ^ b.lo}, table[kPowers]);
    }
    store(accumulator, acc);
}

}  // extern "C"
