// RC2 (RFC 2268): key expansion with effective key bits, MIX/MASH rounds
// and the 64-bit modes with little-endian words.
#include <cstring>

#include "internal/block64.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/rc2.h"

namespace {

// RFC 2268 section 2: PITABLE.
constexpr uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// Both rotations need s from 1 to 15; the operands are widened to int, and the cast drops the bits
// pushed above 16.
inline uint16_t rol16(uint16_t v, unsigned s) { return static_cast<uint16_t>((v << s) | (v >> (16 - s))); }
inline uint16_t ror16(uint16_t v, unsigned s) { return static_cast<uint16_t>((v >> s) | (v << (16 - s))); }

// Left rotation for each of the four words in a mixing round; decryption rotates right by the same
// amounts.
constexpr unsigned kRot[4] = {1, 2, 3, 5};

}  // namespace

// Builds the 64 key words in three steps: stretch the key to 128 bytes, cut its strength to the
// effective bits, then pack the bytes in pairs. Longer keys are cut to 128 bytes, and bits outside
// 1 to 1024 is taken as 1024.
void RC2_prepare_key(RC2_SCHED* ks, int length, const unsigned char* key, int bits) {  // CT: table-driven by design
    tamzel::SecretBuffer<128> L;
    size_t t = length < 1 ? 0 : length > 128 ? 128 : static_cast<size_t>(length);
    if (bits < 1 || bits > 1024) bits = 1024;
    if (t > 0) std::memcpy(L, key, t);
    // The stretch below reads L[i - 1] and L[i - t], so it needs at least one byte to start from.
    if (t == 0) {  // no key bytes: one zero byte stands in
        L[0] = 0;
        t = 1;
    }
    // Each new byte depends on its predecessor and on the byte t places back; for an 8-byte key,
    // L[8] comes from L[7] + L[0].
    for (size_t i = t; i < 128; ++i) L[i] = kPiTable[(L[i - 1] + L[i - t]) & 0xff];
    // t8 is the effective length in bytes and tm keeps the valid bits of its top byte. For 63
    // bits, t8 is 8 and tm is 0x7f; for 64 bits, t8 is also 8 but tm is 0xff.
    const size_t t8 = (static_cast<size_t>(bits) + 7) / 8;
    const unsigned tm = 255u >> ((8 - bits % 8) % 8);
    L[128 - t8] = kPiTable[L[128 - t8] & tm];
    // Runs downward so that every lower byte is recomputed from the last t8 bytes alone, which
    // limits the key's strength. With 1024 bits t8 is 128 and the loop does not run.
    for (size_t i = 128 - t8; i-- > 0;) L[i] = kPiTable[L[i + 1] ^ L[i + t8]];
    for (int j = 63; j >= 0; --j) ks->K[j] = uint32_t{L[2 * j]} | uint32_t{L[2 * j + 1]} << 8;
}

void RC2_encrypt_words(uint32_t data[2], const RC2_SCHED* ks) {  // CT: MASH indexes the key by data
    uint16_t r[4] = {static_cast<uint16_t>(data[0]), static_cast<uint16_t>(data[0] >> 16),
                     static_cast<uint16_t>(data[1]), static_cast<uint16_t>(data[1] >> 16)};
    int j = 0;
    for (int round = 0; round < 16; ++round) {
        for (int i = 0; i < 4; ++i) {
            uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
            // The previous word a picks bit by bit between b and c. Words are updated in place, so
            // later ones in the round see the new values; j uses each of the 64 key words once
            // over 16 rounds.
            uint16_t v = static_cast<uint16_t>(r[i] + ks->K[j++] + (a & b) + (~a & c));
            r[i] = rol16(v, kRot[i]);
        }
        // Mashes after the fifth and eleventh rounds, adding a key word chosen by the low six bits
        // of the previous word.
        if (round == 4 || round == 10)
            for (int i = 0; i < 4; ++i) r[i] = static_cast<uint16_t>(r[i] + ks->K[r[(i + 3) & 3] & 63]);
    }
    data[0] = uint32_t{r[0]} | uint32_t{r[1]} << 16;
    data[1] = uint32_t{r[2]} | uint32_t{r[3]} << 16;
}

// Undoes RC2_encrypt_words by running rounds, words and key index backwards.
void RC2_decrypt_words(uint32_t data[2], const RC2_SCHED* ks) {  // CT: R-MASH indexes the key by data
    uint16_t r[4] = {static_cast<uint16_t>(data[0]), static_cast<uint16_t>(data[0] >> 16),
                     static_cast<uint16_t>(data[1]), static_cast<uint16_t>(data[1] >> 16)};
    int j = 63;
    for (int round = 15; round >= 0; --round) {
        // The last word goes first because it was mixed last: its three neighbours still hold the
        // values used when it was encrypted.
        for (int i = 3; i >= 0; --i) {
            uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
            r[i] = static_cast<uint16_t>(ror16(r[i], kRot[i]) - ks->K[j--] - (a & b) - (~a & c));
        }
        // Rounds count down here, so the mash that followed round 10 is undone once round 11 is,
        // and the one after round 4 once round 5 is.
        if (round == 5 || round == 11)
            for (int i = 3; i >= 0; --i) r[i] = static_cast<uint16_t>(r[i] - ks->K[r[(i + 3) & 3] & 63]);
    }
    data[0] = uint32_t{r[0]} | uint32_t{r[1]} << 16;
    data[1] = uint32_t{r[2]} | uint32_t{r[3]} << 16;
}

// RC2_ecb_block, RC2_cbc_run, RC2_cfb64_run and RC2_ofb64_run.
TAMZEL_BLOCK64_MODES(RC2, RC2_SCHED, little);

TAMZEL_SLOT(RC2_prepare_key, RC2_prepare_key);
TAMZEL_SLOT(RC2_ecb_block, RC2_ecb_block);
TAMZEL_SLOT(RC2_encrypt_words, RC2_encrypt_words);
TAMZEL_SLOT(RC2_decrypt_words, RC2_decrypt_words);
TAMZEL_SLOT(RC2_cbc_run, RC2_cbc_run);
TAMZEL_SLOT(RC2_cfb64_run, RC2_cfb64_run);
TAMZEL_SLOT(RC2_ofb64_run, RC2_ofb64_run);
