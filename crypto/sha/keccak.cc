// Keccak-f[1600] on bit-interleaved lanes (FIPS 202 section 3), block
// absorption and squeezing. Every 64-bit rotation is two 32-bit rotations.
#include <bit>
#include <cstring>

#include "internal/keccak.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/wiped.h"

namespace {

using Lanes = uint32_t[25][2];
// Absorbs and squeezes whole blocks through the 24-round permutation. keccak_absorb_blocks splits
// each 64-bit input word with gather_even and XORs the halves into the state, and keccak_squeeze
// rebuilds words with join. The state stays in split form between calls, so other code that
// touches it must convert too. Padding is not done here.
constexpr int kOdd = KECCAK_ODD;
constexpr int kEven = KECCAK_EVEN;

// Packs bits 0, 2, 4 and so on into the low half, closing the gaps step by step. For example 0x15
// has bits 0, 2 and 4 set and becomes 0x13, then 0x07. Shift the input right by one to gather the
// odd bits instead.
constexpr uint32_t gather_even(uint64_t x) {
    x &= 0x5555555555555555ull;
    x = (x | x >> 1) & 0x3333333333333333ull;
    x = (x | x >> 2) & 0x0f0f0f0f0f0f0f0full;
    x = (x | x >> 4) & 0x00ff00ff00ff00ffull;
    x = (x | x >> 8) & 0x0000ffff0000ffffull;
    x = (x | x >> 16) & 0x00000000ffffffffull;
    return uint32_t(x);
}

// The inverse of gather_even: 0x07 opens up to 0x15 again.
constexpr uint64_t spread_even(uint32_t w) {
    uint64_t x = w;
    x = (x | x << 16) & 0x0000ffff0000ffffull;
    x = (x | x << 8) & 0x00ff00ff00ff00ffull;
    x = (x | x << 4) & 0x0f0f0f0f0f0f0f0full;
    x = (x | x << 2) & 0x3333333333333333ull;
    x = (x | x << 1) & 0x5555555555555555ull;
    return x;
}

constexpr uint64_t join(uint32_t odd, uint32_t even) { return spread_even(even) | spread_even(odd) << 1; }

// FIPS 202 algorithm 5: the iota bits come from an LFSR.
constexpr bool rc_bit(unsigned t) {
    unsigned r = 1;
    for (unsigned i = 0; i < t % 255; ++i) {
        r <<= 1;
        // Keeps the register to 8 bits: the constant clears bit 8 and folds it back into the lower
        // bits.
        if (r & 0x100) r ^= 0x171;
    }
    return r & 1;
}

struct RoundConstants {
    uint32_t v[24][2];
};

constexpr RoundConstants make_round_constants() {
    RoundConstants rc{};
    for (unsigned ir = 0; ir < 24; ++ir) {
        uint64_t c = 0;
        // The seven bits of a round land at positions 0, 1, 3, 7, 15, 31 and 63.
        for (unsigned j = 0; j <= 6; ++j)
            if (rc_bit(j + 7 * ir)) c |= uint64_t(1) << ((1u << j) - 1);
        rc.v[ir][kOdd] = gather_even(c >> 1);
        rc.v[ir][kEven] = gather_even(c);
    }
    return rc;
}

constexpr RoundConstants kRc = make_round_constants();
static_assert(kRc.v[0][kOdd] == 0 && kRc.v[0][kEven] == 1);
// Round 1 has the constant 0x8082, with bits 1, 7 and 15 set. Those are bits 0, 3 and 7 of the odd
// half, hence 0x89.
static_assert(kRc.v[1][kOdd] == 0x89 && kRc.v[1][kEven] == 0);
static_assert(join(kRc.v[23][kOdd], kRc.v[23][kEven]) == 0x8000000080008008ull);

// Rho offsets in lane order 5y + x.
constexpr uint8_t kRho[25] = {0,  1,  62, 28, 27, 36, 44, 6,  55, 20, 3,  10, 43,
                              25, 39, 41, 45, 15, 21, 8,  18, 2,  61, 56, 14};

struct Lane {
    uint32_t odd, even;
};

// An even count 2m turns both halves by m. An odd count 2m + 1 also swaps them, and the old odd
// half turns one step further: with n = 1, lane bit 1 is odd bit 0 and becomes even bit 1, which
// is lane bit 2.
inline Lane rotl(Lane l, unsigned n) {
    unsigned m = n >> 1;
    if (n & 1) return {std::rotl(l.even, int(m)), std::rotl(l.odd, int(m + 1))};
    return {std::rotl(l.odd, int(m)), std::rotl(l.even, int(m))};
}

// The rounds alternate between the two buffers, and their even number leaves the result in a.
inline void permute(Lanes a, Lanes tmp) {
    for (unsigned r = 0; r < 24; r += 2) {
        keccak_f1600_round(tmp, a, r);
        keccak_f1600_round(a, tmp, r + 1);
    }
}

}  // namespace

extern "C" {

void keccak_f1600_round(uint32_t dst[25][2], const uint32_t src[25][2], unsigned round) {
    Lane c[5];
    for (int x = 0; x < 5; ++x) {
        c[x].odd = src[x][kOdd] ^ src[x + 5][kOdd] ^ src[x + 10][kOdd] ^ src[x + 15][kOdd] ^ src[x + 20][kOdd];
        c[x].even =
            src[x][kEven] ^ src[x + 5][kEven] ^ src[x + 10][kEven] ^ src[x + 15][kEven] ^ src[x + 20][kEven];
    }
    Lane d[5];
    for (int x = 0; x < 5; ++x) {
        Lane r = rotl(c[(x + 1) % 5], 1);
        d[x] = {c[(x + 4) % 5].odd ^ r.odd, c[(x + 4) % 5].even ^ r.even};
    }
    // theta and rho, then pi: lane (x, y) moves to (y, 2x + 3y).
    Lane b[25];
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 5; ++x) {
            int i = 5 * y + x;
            Lane l = {src[i][kOdd] ^ d[x].odd, src[i][kEven] ^ d[x].even};
            // Lane 1 (x = 1, y = 0), for example, goes to index 10, rotated by 1.
            b[5 * ((2 * x + 3 * y) % 5) + y] = rotl(l, kRho[i]);
        }
    }
    // chi
    for (int y = 0; y < 25; y += 5) {
        for (int x = 0; x < 5; ++x) {
            const Lane& p = b[y + x];
            const Lane& q = b[y + (x + 1) % 5];
            const Lane& s = b[y + (x + 2) % 5];
            dst[y + x][kOdd] = p.odd ^ (~q.odd & s.odd);
            dst[y + x][kEven] = p.even ^ (~q.even & s.even);
        }
    }
    dst[0][kOdd] ^= kRc.v[round][kOdd];
    dst[0][kEven] ^= kRc.v[round][kEven];
}

size_t keccak_absorb_blocks(uint32_t lanes[25][2], const unsigned char* data, size_t len, size_t rate) {
    if (len < rate) return len;
    tamzel::Wiped<uint32_t[25][2]> tmp;
    // The rate must be a nonzero multiple of 8 and at most 200 bytes; 136 means 17 lanes.
    const size_t words = rate / 8;
    while (len >= rate) {
        for (size_t i = 0; i < words; ++i) {
            uint64_t v = tamzel::md::load_le64(data + 8 * i);
            lanes[i][kOdd] ^= gather_even(v >> 1);
            lanes[i][kEven] ^= gather_even(v);
        }
        permute(lanes, tmp);
        data += rate;
        len -= rate;
    }
    // The bytes left over were not read: 300 bytes at rate 136 leave 28 for the caller to keep.
    return len;
}

void keccak_squeeze(uint32_t lanes[25][2], unsigned char* out, size_t len, size_t rate) {
    if (len == 0) return;
    tamzel::Wiped<uint32_t[25][2]> tmp;
    const size_t words = rate / 8;
    for (;;) {
        for (size_t i = 0; i < words && len; ++i) {
            uint64_t v = join(lanes[i][kOdd], lanes[i][kEven]);
            size_t n = len < 8 ? len : 8;
            for (size_t k = 0; k < n; ++k) out[k] = uint8_t(v >> (8 * k));
            out += n;
            len -= n;
        }
        // Stops without a permutation, so a further call would start again at lane 0 of the same
        // block.
        if (!len) break;
        permute(lanes, tmp);
    }
}

}  // extern "C"
