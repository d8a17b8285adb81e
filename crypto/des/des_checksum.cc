// DES checksums and the folding of a text string into DES keys.
#include <cstring>

#include "crypto/des/des_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::des;

// Runs CBC encryption but keeps only the last block, padding a short final one with zeros. Zero
// length runs no cipher, so the result is the IV itself. out may be null when only the return
// value is wanted.
uint32_t DES_cbc_checksum(const unsigned char* in, unsigned char out[8], size_t length, const DES_SCHED* ks,
                          const unsigned char iv[8]) {
    uint32_t chain[2];
    load_block(iv, chain);
    for (; length > 0; length = length > 8 ? length - 8 : 0, in += 8) {
        unsigned char b[8] = {};
        std::memcpy(b, in, length < 8 ? length : 8);
        uint32_t w[2];
        load_block(b, w);
        chain[0] ^= w[0];
        chain[1] ^= w[1];
        DES_process_block(chain, ks, 1);
    }
    if (out) store_block(chain, out);
    // Turns the little-endian word into the last four checksum bytes read in big-endian order: 01
    // 02 03 04 returns 0x01020304.
    return __builtin_bswap32(chain[1]);
}

// Each pass rereads the whole input, starting from the state the previous pass left. out_count is
// clamped to 1 to 4 and counts pairs of words, so a non-null out needs room for 2 words when it is
// 0 and 8 when it is 9. The return value is the first word of the last pair.
uint32_t DES_quad_checksum(const unsigned char* in, uint32_t* out, size_t length, int out_count,
                           const unsigned char seed[8]) {
    constexpr uint32_t kMod = 0x7fffffff;
    uint32_t z0 = load_le32(seed), z1 = load_le32(seed + 4);
    int passes = out_count < 1 ? 1 : out_count > 4 ? 4 : out_count;
    for (int p = 0; p < passes; ++p) {
        for (size_t i = 0; i < length; i += 2) {
            uint32_t t = in[i];
            if (i + 1 < length) t |= uint32_t{in[i + 1]} << 8;
            uint32_t u = t + z0;
            // The products and the sum wrap modulo 2^32 before the remainder is taken; widening
            // them to 64 bits would change the checksum.
            uint32_t n0 = (z1 * z1 + u * u) % kMod;
            uint32_t n1 = (u * (z1 + 83653421u)) % kMod;
            z0 = n0;
            z1 = n1;
        }
        if (out) {
            *out++ = z0;
            *out++ = z1;
        }
    }
    return z0;
}

namespace {

// Bit 0 trades places with bit 7, bit 1 with bit 6 and so on: 0x61 becomes 0x86.
inline unsigned char reverse_bits(unsigned char b) {
    unsigned r = 0;
    for (int i = 0; i < 8; ++i) r |= ((b >> i) & 1u) << (7 - i);
    return static_cast<unsigned char>(r);
}

// Folds byte i of the string into key[i mod 8], or bit-reversed into
// key[7 - i mod 8] when `backward`.
inline void fold(unsigned char key[8], size_t i, unsigned char c, bool backward) {
    if (backward)
        key[7 - i % 8] ^= reverse_bits(c);
    else
        key[i % 8] ^= static_cast<unsigned char>(c << 1);
}

// key = CBC checksum of the string under key, with key as the IV.
void checksum_into_key(const unsigned char* s, size_t n, unsigned char key[8]) {
    tamzel::Wiped<DES_SCHED> ks;
    DES_prepare_key_unchecked(key, &ks);
    // key is both IV and output; this works because the IV is copied into the chain before the
    // output is written.
    DES_cbc_checksum(s, key, n, &ks, key);
}

}  // namespace

void DES_password_to_key(const char* str, unsigned char key[8]) {
    const auto* s = reinterpret_cast<const unsigned char*>(str);
    size_t n = std::strlen(str);
    std::memset(key, 0, 8);
    // Groups of 8 characters alternate in direction: 0 to 7 go forward, 8 to 15 backward, 16 to 23
    // forward again.
    for (size_t i = 0; i < n; ++i) fold(key, i, s[i], i % 16 >= 8);
    DES_force_odd_parity(key);
    checksum_into_key(s, n, key);
    // The checksum can produce bytes of either parity, so parity has to be set again.
    DES_force_odd_parity(key);
}

void DES_password_to_2keys(const char* str, unsigned char key1[8], unsigned char key2[8]) {
    const auto* s = reinterpret_cast<const unsigned char*>(str);
    size_t n = std::strlen(str);
    std::memset(key1, 0, 8);
    std::memset(key2, 0, 8);
    // Groups of 8 alternate between the keys and the direction flips every 16: characters 0 to 7
    // go forward into key1, 8 to 15 forward into key2, 16 to 23 backward into key1.
    for (size_t i = 0; i < n; ++i) fold(i % 16 < 8 ? key1 : key2, i, s[i], i % 32 >= 16);
    // Up to 8 characters never reach key2, so it takes key1's value and both keys come out equal.
    if (n <= 8) std::memcpy(key2, key1, 8);
    DES_force_odd_parity(key1);
    DES_force_odd_parity(key2);
    checksum_into_key(s, n, key1);
    checksum_into_key(s, n, key2);
    DES_force_odd_parity(key1);
    DES_force_odd_parity(key2);
}

TAMZEL_SLOT(DES_cbc_checksum, DES_cbc_checksum);
TAMZEL_SLOT(DES_quad_checksum, DES_quad_checksum);
TAMZEL_SLOT(DES_password_to_key, DES_password_to_key);
TAMZEL_SLOT(DES_password_to_2keys, DES_password_to_2keys);
