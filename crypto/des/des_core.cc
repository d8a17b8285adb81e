// DES key schedule and block functions.
#include "crypto/des/des_local.h"
#include "internal/slots.h"

namespace tamzel::des {
namespace {

inline constexpr uint8_t kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                     10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                     63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                     14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
inline constexpr uint8_t kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                     23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                     41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                     44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
inline constexpr uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

// Output bit j (from the top) is input bit p[j] of a width-bit value.
template <class Table>
inline uint64_t permute(uint64_t x, const Table& p, unsigned width) {  // CT: fixed pattern
    constexpr size_t N = sizeof(p) / sizeof(p[0]);
    uint64_t r = 0;
    for (size_t j = 0; j < N; ++j) r |= ((x >> (width - p[j])) & 1) << (N - 1 - j);
    return r;
}

/* IP and FP are bit-matrix transposes: with the bytes of a block as the
 * rows of an 8x8 matrix (first byte on top, top bit first), IP reverses
 * the row order, transposes and takes the rows in the order of kIpRows;
 * FP undoes the three steps. */
constexpr uint64_t transpose8x8(uint64_t x) {  // CT: fixed pattern
    uint64_t t;
    t = (x ^ (x >> 7)) & 0x00AA00AA00AA00AAull;
    x ^= t ^ (t << 7);
    t = (x ^ (x >> 14)) & 0x0000CCCC0000CCCCull;
    x ^= t ^ (t << 14);
    t = (x ^ (x >> 28)) & 0x00000000F0F0F0F0ull;
    x ^= t ^ (t << 28);
    return x;
}

inline constexpr int kIpRows[8] = {1, 3, 5, 7, 0, 2, 4, 6};
inline constexpr int kFpRows[8] = {4, 0, 5, 1, 6, 2, 7, 3};

// Row i of the result is row from[i] of x (row 0 the top byte).
constexpr uint64_t pick_rows(uint64_t x, const int (&from)[8]) {
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r |= ((x >> (56 - 8 * from[i])) & 0xff) << (56 - 8 * i);
    return r;
}

// The fast forms agree with the table on every single bit, hence on all
// blocks (both are bit permutations). Bits count from 1 at the top of the
// big-endian block; the fast form reads the bytes in reverse order.
constexpr bool fast_forms_match_table() {
    for (int j = 0; j < 64; ++j) {
        const int from = kIP[j] - 1;
        const uint64_t in = uint64_t{1} << (63 - from), out = uint64_t{1} << (63 - j);
        if (pick_rows(transpose8x8(__builtin_bswap64(in)), kIpRows) != out) return false;
        if (__builtin_bswap64(transpose8x8(pick_rows(out, kFpRows))) != in) return false;
    }
    return true;
}
static_assert(fast_forms_match_table());

}  // namespace

void initial_perm(uint32_t w[2]) {
    // The little-endian words of the bytes, read as one value, are the
    // rows in reverse order already.
    uint64_t b = pick_rows(transpose8x8(uint64_t{w[1]} << 32 | w[0]), kIpRows);
    w[0] = static_cast<uint32_t>(b >> 32);
    w[1] = static_cast<uint32_t>(b);
}

void final_perm(uint32_t w[2]) {
    uint64_t y = transpose8x8(pick_rows(uint64_t{w[0]} << 32 | w[1], kFpRows));
    w[0] = static_cast<uint32_t>(y);
    w[1] = static_cast<uint32_t>(y >> 32);
}

}  // namespace tamzel::des

using namespace tamzel::des;

void DES_prepare_key_unchecked(const unsigned char key[8], DES_SCHED* ks) {  // CT: no branch on the key
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i) k = k << 8 | key[i];
    uint64_t cd = permute(k, kPC1, 64);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0fffffff, d = static_cast<uint32_t>(cd) & 0x0fffffff;
    for (int r = 0; r < 16; ++r) {
        unsigned s = kShifts[r];
        c = ((c << s) | (c >> (28 - s))) & 0x0fffffff;
        d = ((d << s) | (d >> (28 - s))) & 0x0fffffff;
        uint64_t sub = permute(uint64_t{c} << 28 | d, kPC2, 56);
        uint32_t ch[8];
        for (int i = 0; i < 8; ++i) ch[i] = static_cast<uint32_t>(sub >> (42 - 6 * i)) & 63;
        ks->round[r][0] = ch[0] | ch[6] << 8 | ch[4] << 16 | ch[2] << 24;
        ks->round[r][1] = ch[1] | ch[7] << 8 | ch[5] << 16 | ch[3] << 24;
    }
}

void DES_process_block(uint32_t data[2], const DES_SCHED* ks, int enc) {
    initial_perm(data);
    rounds(data, ks, enc != 0);
    final_perm(data);
}

void DES_process_block_raw(uint32_t data[2], const DES_SCHED* ks, int enc) { rounds(data, ks, enc != 0); }

void DES_ede3_forward(uint32_t data[2], const DES_SCHED* ks1, const DES_SCHED* ks2, const DES_SCHED* ks3) {
    initial_perm(data);
    rounds(data, ks1, true);
    rounds(data, ks2, false);
    rounds(data, ks3, true);
    final_perm(data);
}

void DES_ede3_backward(uint32_t data[2], const DES_SCHED* ks1, const DES_SCHED* ks2, const DES_SCHED* ks3) {
    initial_perm(data);
    rounds(data, ks3, false);
    rounds(data, ks2, true);
    rounds(data, ks1, false);
    final_perm(data);
}

void DES_ecb_block(const unsigned char in[8], unsigned char out[8], const DES_SCHED* ks, int enc) {
    uint32_t w[2];
    load_block(in, w);
    DES_process_block(w, ks, enc);
    store_block(w, out);
}

void DES_ede3_ecb_block(const unsigned char in[8], unsigned char out[8], const DES_SCHED* ks1,
                        const DES_SCHED* ks2, const DES_SCHED* ks3, int enc) {
    uint32_t w[2];
    load_block(in, w);
    if (enc)
        DES_ede3_forward(w, ks1, ks2, ks3);
    else
        DES_ede3_backward(w, ks1, ks2, ks3);
    store_block(w, out);
}

void DES_crypt_core(uint32_t result[2], const DES_SCHED* ks, uint32_t salt_mask0, uint32_t salt_mask1) {
    // Each set mask bit exchanges an expansion bit with the one 16 places up.
    uint32_t l = 0, r = 0;
    for (int n = 0; n < 25; ++n) {
        for (int i = 0; i < 16; ++i) {
            uint32_t x5 = rotl(r, 5), x9 = rotl(r, 9);
            uint32_t t5 = (x5 ^ (x5 >> 16)) & salt_mask0, t9 = (x9 ^ (x9 >> 16)) & salt_mask1;
            x5 ^= t5 ^ (t5 << 16);
            x9 ^= t9 ^ (t9 << 16);
            uint32_t nr = l ^ feistel(x5, x9, ks->round[i]);
            l = r;
            r = nr;
        }
        uint32_t t = l;
        l = r;
        r = t;
    }
    result[0] = l;
    result[1] = r;
    final_perm(result);
}

TAMZEL_SLOT(DES_ecb_block, DES_ecb_block);
TAMZEL_SLOT(DES_ede3_ecb_block, DES_ede3_ecb_block);
TAMZEL_SLOT(DES_process_block, DES_process_block);
TAMZEL_SLOT(DES_process_block_raw, DES_process_block_raw);
TAMZEL_SLOT(DES_ede3_forward, DES_ede3_forward);
TAMZEL_SLOT(DES_ede3_backward, DES_ede3_backward);
TAMZEL_SLOT(DES_prepare_key_unchecked, DES_prepare_key_unchecked);
