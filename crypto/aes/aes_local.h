// Shared pieces of the AES sets: the S-boxes, word arithmetic on four
// bytes at once, big-endian loads, and adapters to the modes' shapes.
#ifndef TAMZEL_CRYPTO_AES_LOCAL_H
#define TAMZEL_CRYPTO_AES_LOCAL_H

#include <array>
#include <cstddef>
#include <cstdint>

#include "internal/aes.h"
#include "internal/word_io.h"

namespace tamzel::aes {

namespace detail {
constexpr uint8_t rotl8(uint8_t x, int k) { return static_cast<uint8_t>((x << k) | (x >> (8 - k))); }
// Inverses in GF(2^8) through powers of the generator 3.
constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 255> exp{};
    std::array<uint8_t, 256> log{};
    uint8_t p = 1;
    for (int i = 0; i < 255; ++i) {
        exp[i] = p;
        log[p] = static_cast<uint8_t>(i);
        p = static_cast<uint8_t>(p ^ (p << 1) ^ ((p & 0x80) ? 0x1b : 0));
    }
    std::array<uint8_t, 256> s{};
    for (int x = 0; x < 256; ++x) {
        uint8_t inv = x ? exp[(255 - log[x]) % 255] : 0;
        s[x] = static_cast<uint8_t>(inv ^ rotl8(inv, 1) ^ rotl8(inv, 2) ^ rotl8(inv, 3) ^ rotl8(inv, 4) ^ 0x63);
    }
    return s;
}
constexpr std::array<uint8_t, 256> make_inv_sbox(const std::array<uint8_t, 256>& s) {
    std::array<uint8_t, 256> r{};
    for (int x = 0; x < 256; ++x) r[s[x]] = static_cast<uint8_t>(x);
    return r;
}
}  // namespace detail

// The FIPS 197 S-box and its inverse.
inline constexpr std::array<uint8_t, 256> kSbox = detail::make_sbox();
inline constexpr std::array<uint8_t, 256> kInvSbox = detail::make_inv_sbox(kSbox);
static_assert(kSbox[0x00] == 0x63 && kSbox[0x53] == 0xed && kSbox[0xff] == 0x16);
static_assert(kInvSbox[0x63] == 0x00 && kInvSbox[0x16] == 0xff);

// Rcon[i] in the most significant byte.
inline constexpr uint32_t kRcon[10] = {0x01000000, 0x02000000, 0x04000000, 0x08000000, 0x10000000,
                                       0x20000000, 0x40000000, 0x80000000, 0x1b000000, 0x36000000};

using word::load_be32;
using word::store_be32;
inline uint32_t rotl32(uint32_t x, int k) { return (x << k) | (x >> (32 - k)); }

// Doubling in GF(2^8) of each byte of a word, without branches.
inline uint32_t xtime4(uint32_t x) {
    uint32_t m = x & 0x80808080u;
    return ((x & 0x7f7f7f7fu) << 1) ^ ((m - (m >> 7)) & 0x1b1b1b1bu);
}
// MixColumns of one column held most significant byte first.
inline uint32_t mix_column(uint32_t s) {
    uint32_t s2 = xtime4(s);
    return s2 ^ rotl32(s ^ s2, 8) ^ rotl32(s, 16) ^ rotl32(s, 24);
}
inline uint32_t inv_mix_column(uint32_t w) {
    uint32_t w2 = xtime4(w), w4 = xtime4(w2), w8 = xtime4(w4);
    uint32_t w9 = w ^ w8, w11 = w9 ^ w2, w13 = w9 ^ w4, w14 = w2 ^ w4 ^ w8;
    return w14 ^ rotl32(w13, 16) ^ rotl32(w9, 24) ^ rotl32(w11, 8);
}

inline uint32_t sub_word(uint32_t w) {  // CT: indexes the S-box by key bytes (table set only)
    return (uint32_t{kSbox[w >> 24]} << 24) | (uint32_t{kSbox[(w >> 16) & 0xff]} << 16) |
           (uint32_t{kSbox[(w >> 8) & 0xff]} << 8) | kSbox[w & 0xff];
}

// The FIPS 197 key expansion into words 0 .. 4*(rounds+1)-1, later words
// left as they are; bits must be 128, 192 or 256. SubWord is a parameter so
// that the constant-time sets expand keys without the table.
template <uint32_t (*SubWord)(uint32_t)>
int expand_key(const unsigned char* key, int bits, uint32_t* w) {  // CT: as SubWord
    const int nk = bits / 32, rounds = nk + 6, total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) w[i] = load_be32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        uint32_t t = w[i - 1];
        if (i % nk == 0)
            t = SubWord(rotl32(t, 8)) ^ kRcon[i / nk - 1];
        else if (nk == 8 && i % 8 == 4)
            t = SubWord(t);
        w[i] = w[i - nk] ^ t;
    }
    return rounds;
}

// The schedule preparers' argument check: 0, -1 without a key or schedule,
// -2 for a size other than 128, 192 or 256 bits.
inline int check(const unsigned char* key, int bits, const AES_SCHED* schedule) {
    if (!key || !schedule) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    return 0;
}

// The encryption schedule of a checked key: 0, or check's result.
template <uint32_t (*SubWord)(uint32_t)>
int prepare_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {  // CT: as SubWord
    if (int rc = check(key, bits, schedule)) return rc;
    schedule->rounds = expand_key<SubWord>(key, bits, schedule->round_keys);
    return 0;
}

// Swaps round key j with round key rounds-j (whole 4-word groups).
inline void reverse_round_keys(uint32_t* w, int rounds) {
    for (int i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
        for (int k = 0; k < 4; ++k) {
            uint32_t t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
}

// An encryption schedule turned into the equivalent inverse cipher's:
// reversed, then InvMixColumns on round keys 1 .. rounds-1.
inline void equivalent_inverse_keys(uint32_t* w, int rounds) {
    reverse_round_keys(w, rounds);
    for (int i = 4; i < 4 * rounds; ++i) w[i] = inv_mix_column(w[i]);
}

// The constant-time forms used by the POWER8 and AltiVec sets (aes_ct.cc):
// SubBytes computed as inversion in GF(2^8) and the affine map, eight bytes
// at a time, with no table and no branch on data.
uint32_t ct_sub_word(uint32_t w);                   // CT: nothing leaks
void ct_sub_bytes(unsigned char s[16]);             // CT: nothing leaks
void ct_inv_sub_bytes(unsigned char s[16]);         // CT: nothing leaks
void shift_rows(unsigned char s[16]);
void inv_shift_rows(unsigned char s[16]);
void mix_columns(unsigned char s[16]);              // CT: nothing leaks
void inv_mix_columns(unsigned char s[16]);          // CT: nothing leaks

// Encryption rounds of the constant-time sets; AddKey reads the set's
// round-key form.
template <void (*AddKey)(unsigned char*, const uint32_t*)>
void ct_encrypt(const unsigned char* in, unsigned char* out, const AES_SCHED* k) {  // CT: nothing leaks
    unsigned char s[16];
    for (int i = 0; i < 16; ++i) s[i] = in[i];
    AddKey(s, k->round_keys);
    for (int r = 1; r <= k->rounds; ++r) {
        ct_sub_bytes(s);
        shift_rows(s);
        if (r != k->rounds) mix_columns(s);  // public: the round number
        AddKey(s, k->round_keys + 4 * r);
    }
    for (int i = 0; i < 16; ++i) out[i] = s[i];
}

// The inverse cipher over a reversed schedule; Equivalent: the equivalent
// inverse cipher, whose middle round keys went through InvMixColumns.
template <void (*AddKey)(unsigned char*, const uint32_t*), bool Equivalent>
void ct_decrypt(const unsigned char* in, unsigned char* out, const AES_SCHED* k) {  // CT: nothing leaks
    unsigned char s[16];
    for (int i = 0; i < 16; ++i) s[i] = in[i];
    AddKey(s, k->round_keys);
    for (int r = 1; r <= k->rounds; ++r) {
        inv_shift_rows(s);
        ct_inv_sub_bytes(s);
        if (Equivalent && r != k->rounds) inv_mix_columns(s);  // public: the round number
        AddKey(s, k->round_keys + 4 * r);
        if (!Equivalent && r != k->rounds) inv_mix_columns(s);
    }
    for (int i = 0; i < 16; ++i) out[i] = s[i];
}

// CBC over the whole blocks of len with one set's block functions; iv ends
// as the last ciphertext block. In and out may be the same buffer.
template <void (*Enc)(const unsigned char*, unsigned char*, const AES_SCHED*),
          void (*Dec)(const unsigned char*, unsigned char*, const AES_SCHED*)>
void cbc_blocks(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* k, unsigned char* iv,
                int enc) {
    unsigned char t[16], c[16];
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        if (enc) {
            for (int i = 0; i < 16; ++i) t[i] = in[i] ^ iv[i];
            Enc(t, out, k);
            for (int i = 0; i < 16; ++i) iv[i] = out[i];
        } else {
            for (int i = 0; i < 16; ++i) c[i] = in[i];
            Dec(c, t, k);
            for (int i = 0; i < 16; ++i) {
                out[i] = t[i] ^ iv[i];
                iv[i] = c[i];
            }
        }
    }
}

// Adapters from the typed AES functions to the shapes the modes take.
template <void (*F)(const unsigned char*, unsigned char*, size_t, const AES_SCHED*, unsigned char*, int)>
void as_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key, unsigned char iv[16],
            int enc) {
    F(in, out, len, static_cast<const AES_SCHED*>(key), iv, enc);
}
template <void (*F)(const unsigned char*, unsigned char*, size_t, const AES_SCHED*, const unsigned char*)>
void as_ctr(const unsigned char* in, unsigned char* out, size_t blocks, const void* key,
            const unsigned char counter[16]) {
    F(in, out, blocks, static_cast<const AES_SCHED*>(key), counter);
}
template <void (*F)(const unsigned char*, unsigned char*, size_t, const AES_SCHED*)>
void as_ecb(const unsigned char* in, unsigned char* out, size_t blocks, const void* key) {
    F(in, out, blocks, static_cast<const AES_SCHED*>(key));
}
template <int (*F)(const unsigned char*, unsigned char*, size_t, const AES_SCHED*, const AES_SCHED*,
                   unsigned char*)>
int as_xts(const unsigned char* in, unsigned char* out, size_t len, const void* data, const void* tweak,
           unsigned char iv[16]) {
    return F(in, out, len, static_cast<const AES_SCHED*>(data), static_cast<const AES_SCHED*>(tweak), iv);
}

}  // namespace tamzel::aes

#endif
