// The POWER8 set's contract in portable constant-time code: the FIPS 197
// schedule image, a reversed decryption schedule run through the plain
// inverse cipher, and the set's CBC, 32-bit-counter and XTS functions.
#include <cstring>

#include "crypto/aes/aes_local.h"
#include "internal/block_thunk.h"

namespace tamzel::aes {
namespace {

// XOR of a round key held as most-significant-first words.
inline void add_key(unsigned char s[16], const uint32_t* rk) {
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 4; ++b) s[4 * j + b] ^= static_cast<unsigned char>(rk[j] >> (24 - 8 * b));
}

// The next XTS tweak: multiplication by x in GF(2^128), least significant
// byte first (IEEE 1619).
inline void xts_double(unsigned char t[16]) {  // CT: no branch on the tweak
    unsigned char carry = static_cast<unsigned char>(t[15] >> 7);
    for (int i = 15; i > 0; --i) t[i] = static_cast<unsigned char>((t[i] << 1) | (t[i - 1] >> 7));
    t[0] = static_cast<unsigned char>((t[0] << 1) ^ (0x87 & (0u - carry)));
}

inline void xts_block(const unsigned char* in, unsigned char* out, const AES_SCHED* k, const unsigned char* t,
                      bool enc) {
    unsigned char x[16];
    for (int i = 0; i < 16; ++i) x[i] = in[i] ^ t[i];
    enc ? AES_power8_encrypt_block(x, x, k) : AES_power8_decrypt_block(x, x, k);
    for (int i = 0; i < 16; ++i) out[i] = x[i] ^ t[i];
}

// One XTS data unit. A partial last block steals from the block before it;
// decryption takes that block under the following tweak first.
int xts(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data, const AES_SCHED* tweak,
        unsigned char iv[16], bool enc) {
    if (len < 16) return -1;
    unsigned char t[16];
    if (tweak) {
        AES_power8_encrypt_block(iv, t, tweak);
    } else {
        std::memcpy(t, iv, 16);
        len &= ~size_t{15};
    }
    const size_t r = len % 16;
    size_t whole = len / 16 - (r ? 1 : 0);
    for (; whole; --whole, in += 16, out += 16) {
        xts_block(in, out, data, t, enc);
        xts_double(t);
    }
    if (r) {
        unsigned char first[16], last[16], t2[16];
        std::memcpy(t2, t, 16);
        xts_double(t2);
        const unsigned char* t_first = enc ? t : t2;  // tweak of the full block
        const unsigned char* t_last = enc ? t2 : t;   // tweak of the stolen block
        xts_block(in, first, data, t_first, enc);
        std::memcpy(last, first, 16);
        std::memcpy(last, in + 16, r);
        std::memcpy(out + 16, first, r);
        xts_block(last, out, data, t_last, enc);
    }
    if (!tweak) std::memcpy(iv, t, 16);
    return 0;
}

}  // namespace

const Impl kPower8Impl = {
    "power8",
    AES_power8_prepare_encrypt_schedule,
    AES_power8_prepare_decrypt_schedule,
    tamzel::block_fn<&AES_power8_encrypt_block>,
    tamzel::block_fn<&AES_power8_decrypt_block>,
    as_cbc<AES_power8_cbc_crypt>,
    as_ctr<AES_power8_ctr32_blocks>,
    as_xts<AES_power8_xts_encrypt>,
    as_xts<AES_power8_xts_decrypt>,
    nullptr,
};

}  // namespace tamzel::aes

extern "C" {

int AES_power8_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    return tamzel::aes::prepare_schedule<tamzel::aes::ct_sub_word>(key, bits, schedule);
}

int AES_power8_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    if (int rc = AES_power8_prepare_encrypt_schedule(key, bits, schedule)) return rc;
    tamzel::aes::reverse_round_keys(schedule->round_keys, schedule->rounds);
    return 0;
}

void AES_power8_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule) {
    tamzel::aes::ct_encrypt<tamzel::aes::add_key>(in, out, schedule);
}

void AES_power8_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule) {
    tamzel::aes::ct_decrypt<tamzel::aes::add_key, false>(in, out, schedule);
}

void AES_power8_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                          unsigned char iv[16], int enc) {
    tamzel::aes::cbc_blocks<AES_power8_encrypt_block, AES_power8_decrypt_block>(in, out, len, schedule, iv, enc);
}

void AES_power8_ctr32_blocks(const unsigned char* in, unsigned char* out, size_t blocks,
                             const AES_SCHED* schedule, const unsigned char counter[16]) {
    using namespace tamzel::aes;
    unsigned char c[16], ks[16];
    std::memcpy(c, counter, 16);
    const uint32_t base = load_be32(counter + 12);
    for (size_t i = 0; i < blocks; ++i, in += 16, out += 16) {
        store_be32(c + 12, base + static_cast<uint32_t>(i));
        AES_power8_encrypt_block(c, ks, schedule);
        for (int b = 0; b < 16; ++b) out[b] = in[b] ^ ks[b];
    }
}

int AES_power8_xts_encrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                           const AES_SCHED* tweak, unsigned char iv[16]) {
    return tamzel::aes::xts(in, out, len, data, tweak, iv, true);
}

int AES_power8_xts_decrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                           const AES_SCHED* tweak, unsigned char iv[16]) {
    return tamzel::aes::xts(in, out, len, data, tweak, iv, false);
}

}  // extern "C"
