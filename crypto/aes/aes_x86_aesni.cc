// The AES-NI set: key expansion with AESENCLAST as SubWord, block
// functions, CBC (decryption eight blocks at a time), the 32-bit counter
// function eight blocks at a time, and XTS.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include <cstring>

#include "crypto/aes/aes_local.h"
#include "crypto/aes/aes_x86_local.h"
#include "internal/aes_x86.h"
#include "internal/block_thunk.h"
#include "internal/mem.h"

namespace tamzel::aes::x86 {
namespace {

TAMZEL_AESNI uint32_t sub_word(uint32_t w) {  // CT: nothing leaks
    const __m128i x = _mm_aesenclast_si128(_mm_set1_epi32(static_cast<int>(w)), _mm_setzero_si128());
    return static_cast<uint32_t>(_mm_cvtsi128_si32(x));
}

int check_bits(const unsigned char* key, int bits, const AES_SCHED* schedule) {
    if (!key || !schedule) return -1;
    if (bits < 128 || bits > 256 || bits % 64) return -2;
    return 0;
}

}  // namespace
}  // namespace tamzel::aes::x86

namespace tamzel::aes {

const Impl kAesniImpl = {
    "aesni",
    AES_aesni_prepare_encrypt_schedule,
    AES_aesni_prepare_decrypt_schedule,
    tamzel::block_fn<&AES_aesni_encrypt_block>,
    tamzel::block_fn<&AES_aesni_decrypt_block>,
    as_cbc<AES_aesni_cbc_crypt>,
    as_ctr<AES_aesni_ctr32_blocks>,
    as_xts<AES_aesni_xts_encrypt>,
    as_xts<AES_aesni_xts_decrypt>,
};

}  // namespace tamzel::aes

using namespace tamzel::aes::x86;

extern "C" {

int AES_aesni_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    if (int rc = check_bits(key, bits, schedule)) return rc;
    uint32_t w[60];
    const int rounds = tamzel::aes::expand_key<sub_word>(key, bits, w);
    auto* bytes = reinterpret_cast<unsigned char*>(schedule->round_keys);
    for (int i = 0; i < 4 * (rounds + 1); ++i) tamzel::aes::store_be32(bytes + 4 * i, w[i]);
    schedule->rounds = rounds;
    VARNEL_wipe(w, sizeof w);
    return 0;
}

TAMZEL_AESNI int AES_aesni_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    if (int rc = AES_aesni_prepare_encrypt_schedule(key, bits, schedule)) return rc;
    const int rounds = schedule->rounds;
    auto* bytes = reinterpret_cast<unsigned char*>(schedule->round_keys);
    __m128i k[15] = {};  // the encryption keys, read before the schedule is rewritten in place
    for (int r = 0; r <= rounds; ++r) k[r] = loadu(bytes + 16 * r);
    storeu(bytes, k[rounds]);
    for (int r = 1; r < rounds; ++r) storeu(bytes + 16 * r, _mm_aesimc_si128(k[rounds - r]));
    storeu(bytes + 16 * rounds, k[0]);
    tamzel::wipe_vectors(k);
    return 0;
}

TAMZEL_AESNI void AES_aesni_encrypt_block(const unsigned char in[16], unsigned char out[16],
                                          const AES_SCHED* schedule) {
    const RoundKeys k(schedule);
    __m128i b[1] = {loadu(in)};
    encrypt_n<1>(b, k);
    storeu(out, b[0]);
}

TAMZEL_AESNI void AES_aesni_decrypt_block(const unsigned char in[16], unsigned char out[16],
                                          const AES_SCHED* schedule) {
    const RoundKeys k(schedule);
    __m128i b[1] = {loadu(in)};
    decrypt_n<1>(b, k);
    storeu(out, b[0]);
}

TAMZEL_AESNI void AES_aesni_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len,
                                      const AES_SCHED* schedule, unsigned char iv[16], int enc) {
    if (len < 16) return;
    const RoundKeys k(schedule);
    __m128i v = loadu(iv);
    if (enc) {
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            __m128i b[1] = {_mm_xor_si128(loadu(in), v)};
            encrypt_n<1>(b, k);
            v = b[0];
            storeu(out, v);
        }
    } else {
        v = cbc_decrypt_8(in, out, len, k, v);
    }
    storeu(iv, v);
}

TAMZEL_AESNI void AES_aesni_ctr32_blocks(const unsigned char* in, unsigned char* out, size_t blocks,
                                         const AES_SCHED* schedule, const unsigned char counter[16]) {
    if (!blocks) return;
    const RoundKeys k(schedule);
    ctr32_8(in, out, blocks, k, counter);
}

int AES_aesni_xts_encrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                          const AES_SCHED* tweak, unsigned char iv[16]) {
    return xts_unit<true, xts_run<true>>(in, out, len, data, tweak, iv);
}

int AES_aesni_xts_decrypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* data,
                          const AES_SCHED* tweak, unsigned char iv[16]) {
    return xts_unit<false, xts_run<false>>(in, out, len, data, tweak, iv);
}

}  // extern "C"

#endif
