// The AltiVec set's contract in portable constant-time code. Its schedules
// hold each round-key word with the key-schedule bytes in memory order from
// the least significant end, the form its byte-vector rounds consume; the
// decryption schedule is the equivalent inverse one in that form. Neither is
// interchangeable with another set's schedules.
#include "crypto/aes/aes_local.h"
#include "internal/block_thunk.h"

namespace tamzel::aes {
namespace {

inline uint32_t to_lanes(uint32_t w) { return __builtin_bswap32(w); }

inline void add_key(unsigned char s[16], const uint32_t* rk) {
    for (int j = 0; j < 4; ++j)
        for (int b = 0; b < 4; ++b) s[4 * j + b] ^= static_cast<unsigned char>(rk[j] >> (8 * b));
}

// Callers pass only 128, 192 or 256 bits; anything else leaves the schedule
// as it is rather than run past it.
bool expand(const unsigned char* key, int bits, AES_SCHED* schedule, bool decrypt) {
    if (!key || !schedule || (bits != 128 && bits != 192 && bits != 256)) return false;
    uint32_t* w = schedule->round_keys;
    const int rounds = expand_key<ct_sub_word>(key, bits, w);
    if (decrypt) equivalent_inverse_keys(w, rounds);
    for (int i = 0; i < 4 * (rounds + 1); ++i) w[i] = to_lanes(w[i]);
    schedule->rounds = bits / 32 + 6;
    return true;
}

}  // namespace

const Impl kAltivecImpl = {
    "altivec",
    AES_altivec_prepare_encrypt_schedule,
    AES_altivec_prepare_decrypt_schedule,
    tamzel::block_fn<&AES_altivec_encrypt_block>,
    tamzel::block_fn<&AES_altivec_decrypt_block>,
    as_cbc<AES_altivec_cbc_crypt>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace tamzel::aes

extern "C" {

int AES_altivec_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    tamzel::aes::expand(key, bits, schedule, false);
    return 0;
}

int AES_altivec_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    tamzel::aes::expand(key, bits, schedule, true);
    return 0;
}

void AES_altivec_encrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule) {
    tamzel::aes::ct_encrypt<tamzel::aes::add_key>(in, out, schedule);
}

void AES_altivec_decrypt_block(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule) {
    tamzel::aes::ct_decrypt<tamzel::aes::add_key, true>(in, out, schedule);
}

void AES_altivec_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                           unsigned char iv[16], int enc) {
    tamzel::aes::cbc_blocks<AES_altivec_encrypt_block, AES_altivec_decrypt_block>(in, out, len, schedule, iv,
                                                                                 enc);
}

}  // extern "C"
