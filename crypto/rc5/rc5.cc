// RC5-32 (RFC 2040) with 8, 12 or 16 rounds and the 64-bit modes with
// little-endian words.
#include <cstring>

#include "internal/block64.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/rc5.h"

namespace {

// Expands a key of up to 255 bytes into a table of 32-bit words, then encrypts or decrypts pairs
// of words with it. The round count stored by RC5_32_prepare_key selects one of three fixed-count
// versions of the round loop, so a schedule must be prepared before use.
constexpr uint32_t kP32 = 0xB7E15163, kQ32 = 0x9E3779B9;

// Only the low five bits of n count. Masking the opposite shift as well keeps n = 0 from shifting
// by 32, which is undefined.
inline uint32_t rotl(uint32_t v, uint32_t n) { return (v << (n & 31)) | (v >> ((32 - n) & 31)); }
inline uint32_t rotr(uint32_t v, uint32_t n) { return (v >> (n & 31)) | (v << ((32 - n) & 31)); }

inline int round_count(const RC5_32_SCHED* ks) { return ks->rounds == 16 ? 16 : ks->rounds == 12 ? 12 : 8; }

// Round k uses s[2k] and s[2k + 1] after the first two words are added, so R rounds read 2R + 2
// words. The second line relies on the a just computed.
template <int R>
inline void encrypt_rounds(uint32_t d[2], const uint32_t* s) {  // CT: rotations by data, as RC5 is
    uint32_t a = d[0] + s[0], b = d[1] + s[1];
#pragma GCC unroll 16
    for (int k = 1; k <= R; ++k) {
        a = rotl(a ^ b, b) + s[2 * k];
        b = rotl(b ^ a, a) + s[2 * k + 1];
    }
    d[0] = a;
    d[1] = b;
}

// Mirrors encrypt_rounds: b is undone before a, because b was changed last and its rotation used
// the final a.
template <int R>
inline void decrypt_rounds(uint32_t d[2], const uint32_t* s) {  // CT: as above
    uint32_t a = d[0], b = d[1];
#pragma GCC unroll 16
    for (int k = R; k >= 1; --k) {
        b = rotr(b - s[2 * k + 1], a) ^ a;
        a = rotr(a - s[2 * k], b) ^ b;
    }
    d[0] = a - s[0];
    d[1] = b - s[1];
}

}  // namespace

int RC5_32_prepare_key(RC5_32_SCHED* ks, int length, const unsigned char* key, int rounds) {
    if (length > 255) return 0;
    size_t len = length < 0 ? 0 : static_cast<size_t>(length);
    // Any count other than 8 or 12 becomes 16 instead of failing.
    if (rounds != 8 && rounds != 12) rounds = 16;
    ks->rounds = rounds;
    const size_t t = 2 * static_cast<size_t>(rounds) + 2;
    tamzel::Wiped<uint32_t[64]> L{};
    // An empty key counts as one zero word. The longest key, 255 bytes, gives 258 / 4 = 64 words,
    // just filling L.
    const size_t w = len == 0 ? 1 : (len + 3) / 4;
    for (size_t i = 0; i < len; ++i) L[i / 4] |= uint32_t{key[i]} << (8 * (i % 4));
    uint32_t* S = ks->S;
    S[0] = kP32;
    for (size_t i = 1; i < t; ++i) S[i] = S[i - 1] + kQ32;
    uint32_t a = 0, b = 0;
    size_t i = 0, j = 0;
    // Passes three times over the longer array while the shorter one wraps round. With 16 rounds
    // and a 16-byte key, t is 34 and w is 4, giving 102 steps.
    for (size_t n = 3 * (t > w ? t : w); n > 0; --n) {
        a = S[i] = rotl(S[i] + a + b, 3);
        b = L[j] = rotl(L[j] + a + b, a + b);
        i = (i + 1) % t;
        j = (j + 1) % w;
    }
    return 1;
}

void RC5_32_encrypt_words(uint32_t data[2], const RC5_32_SCHED* ks) {
    switch (round_count(ks)) {
        case 16: encrypt_rounds<16>(data, ks->S); break;
        case 12: encrypt_rounds<12>(data, ks->S); break;
        default: encrypt_rounds<8>(data, ks->S); break;
    }
}

void RC5_32_decrypt_words(uint32_t data[2], const RC5_32_SCHED* ks) {
    switch (round_count(ks)) {
        case 16: decrypt_rounds<16>(data, ks->S); break;
        case 12: decrypt_rounds<12>(data, ks->S); break;
        default: decrypt_rounds<8>(data, ks->S); break;
    }
}

// RC5_32_ecb_block, RC5_32_cbc_run, RC5_32_cfb64_run and RC5_32_ofb64_run.
TAMZEL_BLOCK64_MODES(RC5_32, RC5_32_SCHED, little);

TAMZEL_SLOT(RC5_32_prepare_key, RC5_32_prepare_key);
TAMZEL_SLOT(RC5_32_ecb_block, RC5_32_ecb_block);
TAMZEL_SLOT(RC5_32_encrypt_words, RC5_32_encrypt_words);
TAMZEL_SLOT(RC5_32_decrypt_words, RC5_32_decrypt_words);
TAMZEL_SLOT(RC5_32_cbc_run, RC5_32_cbc_run);
TAMZEL_SLOT(RC5_32_cfb64_run, RC5_32_cfb64_run);
TAMZEL_SLOT(RC5_32_ofb64_run, RC5_32_ofb64_run);
