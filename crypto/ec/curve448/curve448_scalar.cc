// Integers modulo the Ed448 group order
// q = 2^446 - 13818066809895115352007386748515426880336692474882178609894547503885
// (RFC 8032 section 5.2) on 32-bit words, with Montgomery multiplication
// (R = 2^448).
#include "internal/curve448_impl.h"

#include "varnel/crypto.h"

namespace tamzel::c448 {

// Scalars are fourteen 32-bit words, lowest first, and arithmetic results come below q by a masked
// add-back, with no branch on their value. The Montgomery product of a and b is a b / R mod q, so
// a plain product takes a second pass with R^2 to cancel the division. The same pair of passes
// reduces the raw 448-bit chunks that wide inputs are cut into.
const uint8_t kScalarOrderBytes[57] = {
    0xf3, 0x44, 0x58, 0xab, 0x92, 0xc2, 0x78, 0x23, 0x55, 0x8f, 0xc5, 0x8d, 0x72, 0xc2, 0x6c, 0x21, 0x90, 0x36, 0xd6,
    0xae, 0x49, 0xdb, 0x4e, 0xc4, 0xe9, 0x23, 0xca, 0x7c, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,
    0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x3f, 0x00};

namespace {

// R^2 mod q.
constexpr scalar448 kR2 = {{0x049b9b60, 0xe3539257, 0xc1b195d9, 0x7af32c4b, 0x88ea1859, 0x0d66de23, 0x5ee4d838,
                            0xae17cf72, 0xa3c47c44, 0x1a9cc14b, 0xe4d070af, 0x2052bcb7, 0xf823b729, 0x3402a939}};
// -q^-1 mod 2^32.
constexpr uint32_t kMontFactor = 0xae918bc5;

constexpr const uint32_t* q = kScalarOrder.w;

// out = a - q, added back when (borrow + extra) says a + extra 2^448 < q.
void sub_q_extra(scalar448& out, const uint32_t a[14], uint32_t extra) {
    int64_t s = 0;
    for (int i = 0; i < 14; ++i) {
        s += static_cast<int64_t>(a[i]) - q[i];
        out.w[i] = static_cast<uint32_t>(s);
        s >>= 32;
    }
    // The input must be below 2q, since q is subtracted once. A final s of -1 with extra 0 means a
    // < q, so q is added back; with extra 1 the two cancel to 0, because the word above pays the
    // borrow.
    const uint32_t back = static_cast<uint32_t>(s) + extra;  // 0 or all ones
    uint64_t c = 0;
    for (int i = 0; i < 14; ++i) {
        c += static_cast<uint64_t>(out.w[i]) + (q[i] & back);
        out.w[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
}

void load_words(scalar448& out, const uint8_t* in, size_t n) {
    for (uint32_t& w : out.w) w = 0;
    for (size_t i = 0; i < n; ++i) out.w[i / 4] |= static_cast<uint32_t>(in[i]) << (8 * (i % 4));
}

// The first pass gives t / R, the second (t / R) R^2 / R = t, now below q. Any t below 2^448 will
// do: the other factor is below q, which keeps each product under 2q.
void reduce_chunk(scalar448& t) {
    scalar448_montgomery_mul(t, t, kScalarOne);
    scalar448_montgomery_mul(t, t, kR2);
}

}  // namespace

void scalar448_add(scalar448& out, const scalar448& a, const scalar448& b) {
    uint32_t s[14];
    uint64_t c = 0;
    for (int i = 0; i < 14; ++i) {
        c += static_cast<uint64_t>(a.w[i]) + b.w[i];
        s[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    sub_q_extra(out, s, static_cast<uint32_t>(c));
}

void scalar448_sub(scalar448& out, const scalar448& a, const scalar448& b) {
    int64_t s = 0;
    for (int i = 0; i < 14; ++i) {
        s += static_cast<int64_t>(a.w[i]) - b.w[i];
        out.w[i] = static_cast<uint32_t>(s);
        s >>= 32;
    }
    const uint32_t back = static_cast<uint32_t>(s);
    uint64_t c = 0;
    for (int i = 0; i < 14; ++i) {
        c += static_cast<uint64_t>(out.w[i]) + (q[i] & back);
        out.w[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
}

void scalar448_montgomery_mul(scalar448& out, const scalar448& a, const scalar448& b) {
    uint32_t acc[14] = {};
    uint32_t hi = 0;
    for (int i = 0; i < 14; ++i) {
        const uint64_t ai = a.w[i];
        uint64_t c = 0;
        for (int j = 0; j < 14; ++j) {
            c += acc[j] + ai * b.w[j];
            acc[j] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        const uint64_t top = c;
        // m makes the lowest word of acc + m q zero, so the loop below stores each word one place
        // down, and fourteen rounds divide by R.
        const uint64_t m = static_cast<uint32_t>(acc[0] * kMontFactor);
        c = (acc[0] + m * q[0]) >> 32;
        for (int j = 1; j < 14; ++j) {
            c += acc[j] + m * q[j];
            acc[j - 1] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += top + hi;
        acc[13] = static_cast<uint32_t>(c);
        hi = static_cast<uint32_t>(c >> 32);
    }
    sub_q_extra(out, acc, hi);
    VARNEL_wipe(acc, sizeof acc);
}

void scalar448_mul(scalar448& out, const scalar448& a, const scalar448& b) {
    scalar448_montgomery_mul(out, a, b);
    scalar448_montgomery_mul(out, out, kR2);
}

void scalar448_halve(scalar448& out, const scalar448& a) {
    // q is odd, so adding it to an odd a makes the shift exact. With 13 in place of q, a = 5 gives
    // (5 + 13) / 2 = 9, and 2 * 9 = 18 = 5 mod 13.
    const uint32_t mask = 0u - (a.w[0] & 1);
    uint32_t s[14];
    uint64_t c = 0;
    for (int i = 0; i < 14; ++i) {
        c += static_cast<uint64_t>(a.w[i]) + (q[i] & mask);
        s[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    for (int i = 0; i < 13; ++i) out.w[i] = (s[i] >> 1) | (s[i + 1] << 31);
    out.w[13] = (s[13] >> 1) | (static_cast<uint32_t>(c) << 31);
}

void scalar448_from_bytes_wide(scalar448& out, const uint8_t* in, size_t n) {
    if (n == 0) {
        out = kScalarZero;
        return;
    }
    // Start of the top chunk, which holds 1 to 56 bytes: n = 114 gives k = 112 and a 2-byte chunk.
    // A chunk shorter than 56 bytes is below 2^440, hence already below q.
    size_t k = (n - 1) / 56 * 56;
    scalar448 t, u;
    load_words(t, in + k, n - k);
    if (n - k == 56) reduce_chunk(t);
    while (k > 0) {
        k -= 56;
        // Multiplies t by R = 2^448, the weight of one chunk.
        scalar448_montgomery_mul(t, t, kR2);
        load_words(u, in + k, 56);
        reduce_chunk(u);
        scalar448_add(t, t, u);
    }
    out = t;
    scalar448_wipe(t);
    scalar448_wipe(u);
}

uint32_t scalar448_from_bytes(scalar448& out, const uint8_t in[56]) {
    scalar448 t;
    load_words(t, in, 56);
    int64_t s = 0;
    // Keeps only the borrow of t - q: -1 when t < q, returned as all ones. out receives t mod q
    // either way, so the mask alone tells whether the input was in range.
    for (int i = 0; i < 14; ++i) s = (s + t.w[i] - q[i]) >> 32;
    scalar448_mul(out, t, kScalarOne);
    scalar448_wipe(t);
    return static_cast<uint32_t>(s);
}

void scalar448_to_bytes(uint8_t out[56], const scalar448& a) {
    for (int i = 0; i < 56; ++i) out[i] = static_cast<uint8_t>(a.w[i / 4] >> (8 * (i % 4)));
}

void scalar448_wipe(scalar448& a) { VARNEL_wipe(&a, sizeof a); }

}  // namespace tamzel::c448
