// VAES forms of the AES-NI set: CBC decryption, the 32-bit counter
// function and XTS over four blocks per 512-bit register, sixteen blocks per
// step.
#include "internal/x86cap.h"

#if TAMZEL_X86
// GCC 12's 512-bit broadcasts start from an undefined register.
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif
#include <immintrin.h>

#include "crypto/aes/aes_local.h"
#include "crypto/aes/aes_x86_local.h"
#include "internal/aes_x86.h"
#include "internal/block_thunk.h"

#define TAMZEL_VAES __attribute__((target("vaes,vpclmulqdq,avx512f,avx512bw,avx512vl,avx512dq,avx2,aes,pclmul,sse4.1,ssse3")))

namespace tamzel::aes::x86 {
namespace {

TAMZEL_VAES inline __m512i load4(const unsigned char* p) { return _mm512_loadu_si512(p); }
TAMZEL_VAES inline void store4(unsigned char* p, __m512i v) { _mm512_storeu_si512(p, v); }

struct WideKeys {
    __m512i k[15]{};
    int rounds;
    TAMZEL_VAES explicit WideKeys(const RoundKeys& n) : rounds(n.rounds) {  // CT: nothing leaks
        for (int r = 0; r <= rounds; ++r) k[r] = _mm512_broadcast_i32x4(n.k[r]);
    }
    TAMZEL_VAES ~WideKeys() { tamzel::wipe_vectors(k); }
    WideKeys(const WideKeys&) = delete;
    WideKeys& operator=(const WideKeys&) = delete;
};

TAMZEL_VAES inline void encrypt4x4(__m512i (&b)[4], const WideKeys& k) {  // CT: nothing leaks
    for (auto& x : b) x = _mm512_xor_si512(x, k.k[0]);
    for (int r = 1; r < k.rounds; ++r)  // public: the round count
        for (auto& x : b) x = _mm512_aesenc_epi128(x, k.k[r]);
    for (auto& x : b) x = _mm512_aesenclast_epi128(x, k.k[k.rounds]);
}

TAMZEL_VAES inline void decrypt4x4(__m512i (&b)[4], const WideKeys& k) {  // CT: nothing leaks
    for (auto& x : b) x = _mm512_xor_si512(x, k.k[0]);
    for (int r = 1; r < k.rounds; ++r)  // public: the round count
        for (auto& x : b) x = _mm512_aesdec_epi128(x, k.k[r]);
    for (auto& x : b) x = _mm512_aesdeclast_epi128(x, k.k[k.rounds]);
}

// Each 128-bit lane times x^K (K at most 56): the K bits shifted out of
// the top come back through a carry-less product with x^7 + x^2 + x + 1.
template <int K>
TAMZEL_VAES inline __m512i xts_times(__m512i t) {  // CT: no branch on the tweak
    const __m512i poly = _mm512_set1_epi64(0x87);
    const __m512i out = _mm512_srli_epi64(t, 64 - K);
    const __m512i up = _mm512_xor_si512(_mm512_slli_epi64(t, K), _mm512_bslli_epi128(out, 8));
    return _mm512_xor_si512(up, _mm512_clmulepi64_epi128(_mm512_bsrli_epi128(out, 8), poly, 0x00));
}

// Whole XTS blocks sixteen at a time, the rest by the AES-NI loop.
template <bool Enc>
TAMZEL_VAES void xts_run_wide(const unsigned char* in, unsigned char* out, size_t blocks, const RoundKeys& k,
                              __m128i& t) {  // CT: nothing leaks
    if (blocks >= 16) {
        const WideKeys wk(k);
        const __m128i t1 = xts_double(t), t2 = xts_double(t1), t3 = xts_double(t2);
        __m512i tw = _mm512_inserti64x2(_mm512_castsi128_si512(t), t1, 1);
        tw = _mm512_inserti64x2(_mm512_inserti64x2(tw, t2, 2), t3, 3);
        for (; blocks >= 16; blocks -= 16, in += 256, out += 256) {
            // The four registers' tweaks from the step's first, so only one
            // product by x^16 links one step to the next.
            __m512i tws[4], b[4];
            tws[0] = tw;
            tws[1] = xts_times<4>(tw);
            tws[2] = xts_times<8>(tw);
            tws[3] = xts_times<12>(tw);
            tw = xts_times<16>(tw);
            for (int i = 0; i < 4; ++i) b[i] = _mm512_xor_si512(load4(in + 64 * i), tws[i]);
            Enc ? encrypt4x4(b, wk) : decrypt4x4(b, wk);
            for (int i = 0; i < 4; ++i) store4(out + 64 * i, _mm512_xor_si512(b[i], tws[i]));
        }
        t = _mm512_castsi512_si128(tw);
    }
    xts_run<Enc>(in, out, blocks, k, t);
}

}  // namespace
}  // namespace tamzel::aes::x86

namespace tamzel::aes {

const Impl kVaesImpl = {
    "vaes",
    AES_aesni_prepare_encrypt_schedule,
    AES_aesni_prepare_decrypt_schedule,
    tamzel::block_fn<&AES_aesni_encrypt_block>,
    tamzel::block_fn<&AES_aesni_decrypt_block>,
    as_cbc<AES_vaes_cbc_crypt>,
    as_ctr<AES_vaes_ctr32_blocks>,
    as_xts<AES_vaes_xts_encrypt>,
    as_xts<AES_vaes_xts_decrypt>,
    as_ecb<AES_aesni_ecb_encrypt_blocks>,
};

}  // namespace tamzel::aes

using namespace tamzel::aes::x86;

extern "C" {

TAMZEL_VAES void AES_vaes_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len,
                                    const AES_SCHED* schedule, unsigned char iv[16], int enc) {
    if (enc) {
        AES_aesni_cbc_crypt(in, out, len, schedule, iv, enc);
        return;
    }
    if (len < 16) return;
    const RoundKeys k(schedule);
    __m128i v = loadu(iv);
    if (len >= 256) {
        const WideKeys wk(k);
        // prev holds the block before each lane's block in its top lane.
        __m512i prev = _mm512_broadcast_i32x4(v);
        for (; len >= 256; len -= 256, in += 256, out += 256) {
            __m512i c[4], b[4];
            for (int i = 0; i < 4; ++i) b[i] = c[i] = load4(in + 64 * i);
            decrypt4x4(b, wk);
            for (int i = 0; i < 4; ++i) {
                const __m512i before = _mm512_alignr_epi64(c[i], i ? c[i - 1] : prev, 6);
                store4(out + 64 * i, _mm512_xor_si512(b[i], before));
            }
            prev = c[3];
        }
        v = _mm512_extracti32x4_epi32(prev, 3);
    }
    v = cbc_decrypt_8(in, out, len, k, v);
    storeu(iv, v);
}

TAMZEL_VAES void AES_vaes_ctr32_blocks(const unsigned char* in, unsigned char* out, size_t blocks,
                                       const AES_SCHED* schedule, const unsigned char counter[16]) {
    if (!blocks) return;
    const RoundKeys k(schedule);
    if (blocks < 16) {
        ctr32_8(in, out, blocks, k, counter);
        return;
    }
    const __m512i swap = _mm512_broadcast_i32x4(ctr_swap());
    const __m128i c0 = _mm_shuffle_epi8(loadu(counter), ctr_swap());
    // Lanes count up from the counter; each step adds 16.
    __m512i c = _mm512_add_epi32(_mm512_broadcast_i32x4(c0),
                                 _mm512_set_epi32(3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0));
    const __m512i four = _mm512_set_epi32(4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0, 4, 0, 0, 0);
    const WideKeys wk(k);
    size_t done = 0;
    for (; blocks - done >= 16; done += 16, in += 256, out += 256) {
        __m512i b[4];
        for (auto& x : b) {
            x = _mm512_shuffle_epi8(c, swap);
            c = _mm512_add_epi32(c, four);
        }
        encrypt4x4(b, wk);
        for (int i = 0; i < 4; ++i) store4(out + 64 * i, _mm512_xor_si512(b[i], load4(in + 64 * i)));
    }
    if (blocks == done) return;
    alignas(16) unsigned char next[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(next),
                    _mm_shuffle_epi8(_mm_add_epi32(c0, _mm_set_epi32(static_cast<int>(done), 0, 0, 0)), ctr_swap()));
    ctr32_8(in, out, blocks - done, k, next);
}

TAMZEL_VAES int AES_vaes_xts_encrypt(const unsigned char* in, unsigned char* out, size_t len,
                                     const AES_SCHED* data, const AES_SCHED* tweak, unsigned char iv[16]) {
    return xts_unit<true, xts_run_wide<true>>(in, out, len, data, tweak, iv);
}

TAMZEL_VAES int AES_vaes_xts_decrypt(const unsigned char* in, unsigned char* out, size_t len,
                                     const AES_SCHED* data, const AES_SCHED* tweak, unsigned char iv[16]) {
    return xts_unit<false, xts_run_wide<false>>(in, out, len, data, tweak, iv);
}

}  // extern "C"

#endif
