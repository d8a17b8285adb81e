// The table set: portable key schedules and a block core that looks up only
// the 256-byte S-box and inverse S-box and computes (Inv)MixColumns on whole
// words. The lookups are indexed by state bytes, so this set is open to
// cache-timing observation wherever the two tables do not stay in cache.
#include <cstring>

#include "crypto/aes/aes_local.h"
#include "internal/block_thunk.h"
#include "internal/slots.h"

namespace tamzel::aes {
namespace {

// One byte of each of four words: SubBytes with ShiftRows (shift = 1) or
// InvShiftRows (shift = 3) folded in.
template <int Shift>
inline uint32_t sub_shift(const uint8_t* box, const uint32_t* s, int j) {  // CT: table lookups by state
    return (uint32_t{box[s[j] >> 24]} << 24) | (uint32_t{box[(s[(j + Shift) & 3] >> 16) & 0xff]} << 16) |
           (uint32_t{box[(s[(j + 2 * Shift) & 3] >> 8) & 0xff]} << 8) | box[s[(j + 3 * Shift) & 3] & 0xff];
}

void table_encrypt(const unsigned char* in, unsigned char* out, const AES_SCHED* k) {
    const uint32_t* rk = k->round_keys;
    uint32_t s[4], t[4];
    for (int j = 0; j < 4; ++j) s[j] = load_be32(in + 4 * j) ^ rk[j];
    for (int r = 1; r <= k->rounds; ++r) {
        rk += 4;
        for (int j = 0; j < 4; ++j) t[j] = sub_shift<1>(kSbox.data(), s, j);
        for (int j = 0; j < 4; ++j) s[j] = (r == k->rounds ? t[j] : mix_column(t[j])) ^ rk[j];
    }
    for (int j = 0; j < 4; ++j) store_be32(out + 4 * j, s[j]);
}

void table_decrypt(const unsigned char* in, unsigned char* out, const AES_SCHED* k) {
    const uint32_t* rk = k->round_keys;
    uint32_t s[4], t[4];
    for (int j = 0; j < 4; ++j) s[j] = load_be32(in + 4 * j) ^ rk[j];
    for (int r = 1; r <= k->rounds; ++r) {
        rk += 4;
        for (int j = 0; j < 4; ++j) t[j] = sub_shift<3>(kInvSbox.data(), s, j);
        for (int j = 0; j < 4; ++j) s[j] = (r == k->rounds ? t[j] : inv_mix_column(t[j])) ^ rk[j];
    }
    for (int j = 0; j < 4; ++j) store_be32(out + 4 * j, s[j]);
}

}  // namespace

const Impl kTableImpl = {
    "table",
    AES_prepare_encrypt_schedule,
    AES_prepare_decrypt_schedule,
    tamzel::block_fn<&AES_encrypt_block>,
    tamzel::block_fn<&AES_decrypt_block>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace tamzel::aes

extern "C" {

int AES_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    return tamzel::aes::prepare_schedule<tamzel::aes::sub_word>(key, bits, schedule);
}

int AES_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    if (int rc = AES_prepare_encrypt_schedule(key, bits, schedule)) return rc;
    tamzel::aes::equivalent_inverse_keys(schedule->round_keys, schedule->rounds);
    return 0;
}

void AES_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule) {
    tamzel::aes::table_encrypt(in, out, schedule);
}

void AES_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule) {
    tamzel::aes::table_decrypt(in, out, schedule);
}

}  // extern "C"

TAMZEL_SLOT(AES_prepare_encrypt_schedule, AES_prepare_encrypt_schedule);
TAMZEL_SLOT(AES_prepare_decrypt_schedule, AES_prepare_decrypt_schedule);
TAMZEL_SLOT(AES_encrypt_block, AES_encrypt_block);
TAMZEL_SLOT(AES_decrypt_block, AES_decrypt_block);
