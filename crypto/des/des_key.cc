// DES key checks: odd parity, weak and semi-weak keys; the options text.
#include <cstring>

#include "crypto/des/des_local.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// The low bit of each byte is the parity bit: it is discarded and chosen anew so that the count of
// ones is odd. 0x06 has two ones and maps to 0x07; 0x03 keeps one and maps to 0x02.
constexpr std::array<uint8_t, 256> make_odd_parity() {
    std::array<uint8_t, 256> t{};
    for (int i = 0; i < 256; ++i) {
        int ones = __builtin_popcount(static_cast<unsigned>(i & 0xfe));
        t[i] = static_cast<uint8_t>((i & 0xfe) | (ones % 2 == 0 ? 1 : 0));
    }
    return t;
}
constexpr std::array<uint8_t, 256> kOddParity = make_odd_parity();

// The four weak keys, then the six semi-weak pairs (NIST SP 800-67 3.3.2).
constexpr uint8_t kWeakKeys[16][8] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E}, {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1},
    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

struct OptionsText {
    int filled;
    char text[12];
};
TAMZEL_CELL(OptionsText, des_options, {0, {}});

}  // namespace

// Each byte is XOR-folded down to bit 0, which ends as 1 for an odd number of ones: 0x02 passes,
// 0x03 does not. One even byte clears ok for good.
int DES_key_parity_ok(const unsigned char key[8]) {  // CT: no early exit
    unsigned ok = 1;
    for (int i = 0; i < 8; ++i) {
        unsigned b = key[i];
        b ^= b >> 4;
        b ^= b >> 2;
        b ^= b >> 1;
        ok &= b & 1;
    }
    return static_cast<int>(ok);
}

// Compares whole bytes, parity bits included, so a weak key with wrong parity bits is not found;
// set the parity first if those bits should not matter. The loop runs through the entire table
// even after a match.
int DES_key_is_weak(const unsigned char key[8]) {  // CT: only the answer leaks
    int hit = 0;
    for (const auto& weak : kWeakKeys) hit |= CRYPTO_compare_fixed_time(key, weak, 8) == 0;
    return hit;
}

void DES_force_odd_parity(unsigned char key[8]) {  // CT: table-driven by design
    for (int i = 0; i < 8; ++i) key[i] = kOddParity[key[i]];
}

// On failure ks is left untouched, so it must not be used unless the result is 0.
int DES_prepare_key_checked(const unsigned char key[8], DES_SCHED* ks) {
    if (!DES_key_parity_ok(key)) return -1;  // public: the caller is told either way
    if (DES_key_is_weak(key)) return -2;     // public: as above
    DES_prepare_key_unchecked(key, ks);
    return 0;
}

// Unlike DES_prepare_key_checked, fills ks even when it returns -1 or -2, leaving the caller to
// decide whether to use it. The two test in opposite order yet agree on the code, because the
// table's keys all have odd parity and no key can fail both tests.
int DES_prepare_key(const unsigned char key[8], DES_SCHED* ks) {
    int r = DES_key_is_weak(key) ? -2 : DES_key_parity_ok(key) ? 0 : -1;
    DES_prepare_key_unchecked(key, ks);
    return r;
}

int DES_schedule_key(const unsigned char key[8], DES_SCHED* ks) { return DES_prepare_key(key, ks); }

// The text is copied in on the first call and later calls return the same buffer, so the caller
// must not free it. The literal takes 10 bytes with its terminator, within the 12 of text.
const char* DES_options_text(void) {
    if (!des_options->filled) {
        std::memcpy(des_options->text, "des(long)", sizeof "des(long)");
        des_options->filled = 1;
    }
    return des_options->text;
}

TAMZEL_SLOT(DES_options_text, DES_options_text);
TAMZEL_SLOT(DES_force_odd_parity, DES_force_odd_parity);
TAMZEL_SLOT(DES_key_parity_ok, DES_key_parity_ok);
TAMZEL_SLOT(DES_key_is_weak, DES_key_is_weak);
TAMZEL_SLOT(DES_prepare_key, DES_prepare_key);
TAMZEL_SLOT(DES_schedule_key, DES_schedule_key);
TAMZEL_SLOT(DES_prepare_key_checked, DES_prepare_key_checked);
