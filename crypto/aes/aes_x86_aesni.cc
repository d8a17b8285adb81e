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

// One step of the 128-bit expansion: the previous round key's words
// folded left to right, then the assisted word (SubWord(RotWord) ^ rcon in
// its top lane) added to all four.
TAMZEL_AESNI inline __m128i fold(__m128i key, __m128i assisted) {  // CT: nothing leaks
    key = _mm_xor_si128(key, _mm_slli_si128(key, 4));
    key = _mm_xor_si128(key, _mm_slli_si128(key, 8));
    return _mm_xor_si128(key, assisted);
}

template <int Rcon>
TAMZEL_AESNI inline __m128i next128(__m128i k) {  // CT: nothing leaks
    return fold(k, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(k, Rcon), 0xff));
}

// AES-128 and AES-256 schedules in registers, as FIPS 197 lays them out
// byte for byte; 192-bit keys take the word-at-a-time expansion.
TAMZEL_AESNI void expand128(const unsigned char* key, unsigned char* out) {  // CT: nothing leaks
    __m128i k = loadu(key);
    storeu(out, k);
    k = next128<0x01>(k), storeu(out + 16, k);
    k = next128<0x02>(k), storeu(out + 32, k);
    k = next128<0x04>(k), storeu(out + 48, k);
    k = next128<0x08>(k), storeu(out + 64, k);
    k = next128<0x10>(k), storeu(out + 80, k);
    k = next128<0x20>(k), storeu(out + 96, k);
    k = next128<0x40>(k), storeu(out + 112, k);
    k = next128<0x80>(k), storeu(out + 128, k);
    k = next128<0x1b>(k), storeu(out + 144, k);
    k = next128<0x36>(k), storeu(out + 160, k);
}

// Two round keys of a 256-bit key: the even one from the odd one's
// RotWord/SubWord with rcon, the odd one from the new even one's SubWord.
template <int Rcon>
TAMZEL_AESNI inline void next256(__m128i& a, __m128i& b) {  // CT: nothing leaks
    a = fold(a, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, Rcon), 0xff));
    b = fold(b, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));
}

TAMZEL_AESNI void expand256(const unsigned char* key, unsigned char* out) {  // CT: nothing leaks
    __m128i a = loadu(key), b = loadu(key + 16);
    storeu(out, a);
    storeu(out + 16, b);
    next256<0x01>(a, b), storeu(out + 32, a), storeu(out + 48, b);
    next256<0x02>(a, b), storeu(out + 64, a), storeu(out + 80, b);
    next256<0x04>(a, b), storeu(out + 96, a), storeu(out + 112, b);
    next256<0x08>(a, b), storeu(out + 128, a), storeu(out + 144, b);
    next256<0x10>(a, b), storeu(out + 160, a), storeu(out + 176, b);
    next256<0x20>(a, b), storeu(out + 192, a), storeu(out + 208, b);
    a = fold(a, _mm_shuffle_epi32(_mm_aeskeygenassist_si128(b, 0x40), 0xff));
    storeu(out + 224, a);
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
    as_ecb<AES_aesni_ecb_encrypt_blocks>,
};

}  // namespace tamzel::aes

using namespace tamzel::aes::x86;

extern "C" {

TAMZEL_AESNI int AES_aesni_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    if (int rc = check_bits(key, bits, schedule)) return rc;
    auto* out = reinterpret_cast<unsigned char*>(schedule->round_keys);
    if (bits == 128 || bits == 256) {
        bits == 128 ? expand128(key, out) : expand256(key, out);
        schedule->rounds = bits / 32 + 6;
        return 0;
    }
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

// Eight blocks at a time, then four, then one: each group is read before
// it is written, so in may equal out.
TAMZEL_AESNI void AES_aesni_ecb_encrypt_blocks(const unsigned char* in, unsigned char* out, size_t blocks,
                                               const AES_SCHED* schedule) {  // CT: nothing leaks
    const RoundKeys k(schedule);
    for (; blocks >= 8; blocks -= 8, in += 128, out += 128) {
        __m128i b[8];
        for (int i = 0; i < 8; ++i) b[i] = loadu(in + 16 * i);
        encrypt_n<8>(b, k);
        for (int i = 0; i < 8; ++i) storeu(out + 16 * i, b[i]);
    }
    if (blocks >= 4) {
        __m128i b[4];
        for (int i = 0; i < 4; ++i) b[i] = loadu(in + 16 * i);
        encrypt_n<4>(b, k);
        for (int i = 0; i < 4; ++i) storeu(out + 16 * i, b[i]);
        blocks -= 4, in += 64, out += 64;
    }
    for (; blocks > 0; --blocks, in += 16, out += 16) {
        __m128i b[1] = {loadu(in)};
        encrypt_n<1>(b, k);
        storeu(out, b[0]);
    }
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
