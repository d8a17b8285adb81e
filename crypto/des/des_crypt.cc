// The traditional crypt(3) password hash over the DES core.
#include "crypto/des/des_local.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

namespace {

constexpr char kAlphabet[] = "./0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

// Salt value of each 7-bit character: the alphabet maps to 0 to 63.
constexpr std::array<uint8_t, 128> make_salt_table() {
    std::array<uint8_t, 128> t{};
    for (int c = 0; c < 128; ++c) {
        int v = c <= 0x2D ? c + 210 : c <= 0x39 ? c - 46 : c <= 0x5A ? c - 53 : c - 59;
        t[c] = static_cast<uint8_t>(v);
    }
    return t;
}
constexpr std::array<uint8_t, 128> kSaltValue = make_salt_table();

/* Salt bit j (from the least significant) exchanges expansion bit j of the
 * S-box group with the one 24 places later; in the core's arrangement that
 * group sits in bits 5..0, first bit highest. Values above 63 keep only
 * their low six bits. */
inline uint32_t salt_mask(uint8_t v) {
    uint32_t m = 0;
    for (int j = 0; j < 6; ++j) m |= uint32_t{(v >> j) & 1u} << (5 - j);
    return m;
}

struct CryptBuffer {
    char text[14];
};
TAMZEL_CELL(CryptBuffer, crypt_buffer, {});

}  // namespace

char* DES_crypt_into(const char* password, const char* salt, char* result) {
    for (int i = 0; i < 2; ++i) {
        unsigned char c = static_cast<unsigned char>(salt[i]);
        result[i] = static_cast<char>(c);
        if (c == 0 || c >= 0x80) return nullptr;
    }
    tamzel::SecretBuffer<8> key{};
    for (int i = 0; i < 8 && password[i] != 0; ++i)
        key[i] = static_cast<unsigned char>(static_cast<unsigned char>(password[i]) << 1);
    tamzel::Wiped<DES_SCHED> ks;
    DES_prepare_key_unchecked(key, &ks);
    uint32_t w[2];
    DES_crypt_core(w, &ks, salt_mask(kSaltValue[static_cast<unsigned char>(salt[0])]),
                   salt_mask(kSaltValue[static_cast<unsigned char>(salt[1])]));

    unsigned char b[9] = {};
    tamzel::des::store_block(w, b);
    for (int g = 0; g < 11; ++g) {
        unsigned v = 0;
        for (int k = 0; k < 6; ++k) {
            int bit = 6 * g + k;
            v = v << 1 | ((b[bit / 8] >> (7 - bit % 8)) & 1u);
        }
        result[2 + g] = kAlphabet[v];
    }
    result[13] = 0;
    return result;
}

char* DES_crypt_static(const char* password, const char* salt) {
    return DES_crypt_into(password, salt, crypt_buffer->text);
}

TAMZEL_SLOT(DES_crypt_into, DES_crypt_into);
TAMZEL_SLOT(DES_crypt_static, DES_crypt_static);
