// The vector-permute AES set with SSSE3: SubBytes as sixteen PSHUFB lookups
// into the rows of the S-box, each kept by a mask of the high nibble, so no
// memory is indexed by data; ShiftRows and the column rotations of
// MixColumns are byte permutes. The schedules are the round-key byte strings
// (the decryption one the equivalent inverse one) and, as in the AltiVec
// set, preparation tests nothing and always gives 0.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include <immintrin.h>

#include "crypto/aes/aes_local.h"
#include "crypto/aes/aes_x86_local.h"
#include "internal/aes_x86.h"
#include "internal/block_thunk.h"
#include "internal/mem.h"

#define TAMZEL_SSSE3 __attribute__((target("ssse3")))

namespace tamzel::aes::x86 {
namespace {

// Row h of a table: the sixteen entries h*16 .. h*16 + 15.
struct alignas(16) Rows {
    uint8_t r[16][16];
};
constexpr Rows rows_of(const std::array<uint8_t, 256>& t) {
    Rows out{};
    for (int i = 0; i < 256; ++i) out.r[i >> 4][i & 15] = t[i];
    return out;
}
constexpr Rows kSboxRows = rows_of(kSbox);
constexpr Rows kInvSboxRows = rows_of(kInvSbox);

TAMZEL_SSSE3 inline __m128i sub_bytes(__m128i x, const Rows& t) {  // CT: nothing leaks
    const __m128i low = _mm_set1_epi8(0x0f);
    const __m128i lo = _mm_and_si128(x, low), hi = _mm_and_si128(_mm_srli_epi16(x, 4), low);
    __m128i r = _mm_setzero_si128();
    for (int h = 0; h < 16; ++h) {
        const __m128i keep = _mm_cmpeq_epi8(hi, _mm_set1_epi8(static_cast<char>(h)));
        const __m128i row = _mm_load_si128(reinterpret_cast<const __m128i*>(t.r[h]));
        r = _mm_or_si128(r, _mm_and_si128(keep, _mm_shuffle_epi8(row, lo)));
    }
    return r;
}

TAMZEL_SSSE3 inline __m128i perm(__m128i x, char a0, char a1, char a2, char a3, char a4, char a5, char a6, char a7,
                                 char a8, char a9, char a10, char a11, char a12, char a13, char a14, char a15) {
    return _mm_shuffle_epi8(x, _mm_setr_epi8(a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15));
}
TAMZEL_SSSE3 inline __m128i shift_rows(__m128i x) { return perm(x, 0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11); }
TAMZEL_SSSE3 inline __m128i inv_shift_rows(__m128i x) {
    return perm(x, 0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3);
}
// Each column's bytes moved up by one or two rows.
TAMZEL_SSSE3 inline __m128i rot1(__m128i x) { return perm(x, 1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12); }
TAMZEL_SSSE3 inline __m128i rot2(__m128i x) { return perm(x, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13); }

TAMZEL_SSSE3 inline __m128i xtime(__m128i x) {  // CT: no branch on x
    const __m128i top = _mm_cmpgt_epi8(_mm_setzero_si128(), x);
    return _mm_xor_si128(_mm_add_epi8(x, x), _mm_and_si128(top, _mm_set1_epi8(0x1b)));
}

TAMZEL_SSSE3 inline __m128i mix_columns(__m128i a) {  // CT: nothing leaks
    const __m128i r1 = rot1(a), r2 = rot2(a), r3 = rot1(r2);
    return _mm_xor_si128(_mm_xor_si128(xtime(_mm_xor_si128(a, r1)), r1), _mm_xor_si128(r2, r3));
}

// InvMixColumns as a pre-multiplication followed by MixColumns.
TAMZEL_SSSE3 inline __m128i inv_mix_columns(__m128i a) {  // CT: nothing leaks
    const __m128i u = xtime(xtime(_mm_xor_si128(a, rot2(a))));
    return mix_columns(_mm_xor_si128(a, u));
}

TAMZEL_SSSE3 __m128i encrypt(__m128i s, const AES_SCHED* k) {  // CT: nothing leaks
    const auto* rk = reinterpret_cast<const unsigned char*>(k->round_keys);
    s = _mm_xor_si128(s, loadu(rk));
    for (int r = 1; r <= k->rounds; ++r) {
        s = shift_rows(sub_bytes(s, kSboxRows));
        if (r != k->rounds) s = mix_columns(s);  // public: the round number
        s = _mm_xor_si128(s, loadu(rk + 16 * r));
    }
    return s;
}

// The equivalent inverse cipher over the decryption schedule.
TAMZEL_SSSE3 __m128i decrypt(__m128i s, const AES_SCHED* k) {  // CT: nothing leaks
    const auto* rk = reinterpret_cast<const unsigned char*>(k->round_keys);
    s = _mm_xor_si128(s, loadu(rk));
    for (int r = 1; r <= k->rounds; ++r) {
        s = inv_shift_rows(sub_bytes(s, kInvSboxRows));
        if (r != k->rounds) s = inv_mix_columns(s);  // public: the round number
        s = _mm_xor_si128(s, loadu(rk + 16 * r));
    }
    return s;
}

// Callers pass only 128, 192 or 256 bits; anything else leaves the schedule
// as it is.
void expand(const unsigned char* key, int bits, AES_SCHED* schedule, bool dec) {
    if (!key || !schedule || (bits != 128 && bits != 192 && bits != 256)) return;
    uint32_t w[60];
    const int rounds = expand_key<ct_sub_word>(key, bits, w);
    if (dec) {
        reverse_round_keys(w, rounds);
        for (int i = 4; i < 4 * rounds; ++i) w[i] = inv_mix_column(w[i]);
    }
    auto* bytes = reinterpret_cast<unsigned char*>(schedule->round_keys);
    for (int i = 0; i < 4 * (rounds + 1); ++i) store_be32(bytes + 4 * i, w[i]);
    schedule->rounds = bits / 32 + 6;
    VARNEL_wipe(w, sizeof w);
}

}  // namespace
}  // namespace tamzel::aes::x86

namespace tamzel::aes {

const Impl kSsse3Impl = {
    "ssse3",
    AES_ssse3_prepare_encrypt_schedule,
    AES_ssse3_prepare_decrypt_schedule,
    tamzel::block_fn<&AES_ssse3_encrypt_block>,
    tamzel::block_fn<&AES_ssse3_decrypt_block>,
    as_cbc<AES_ssse3_cbc_crypt>,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace tamzel::aes

using namespace tamzel::aes::x86;

extern "C" {

int AES_ssse3_prepare_encrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    expand(key, bits, schedule, false);
    return 0;
}

int AES_ssse3_prepare_decrypt_schedule(const unsigned char* key, int bits, AES_SCHED* schedule) {
    expand(key, bits, schedule, true);
    return 0;
}

TAMZEL_SSSE3 void AES_ssse3_encrypt_block(const unsigned char in[16], unsigned char out[16],
                                          const AES_SCHED* schedule) {
    storeu(out, encrypt(loadu(in), schedule));
}

TAMZEL_SSSE3 void AES_ssse3_decrypt_block(const unsigned char in[16], unsigned char out[16],
                                          const AES_SCHED* schedule) {
    storeu(out, decrypt(loadu(in), schedule));
}

TAMZEL_SSSE3 void AES_ssse3_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len,
                                      const AES_SCHED* schedule, unsigned char iv[16], int enc) {
    if (len < 16) return;
    __m128i v = loadu(iv);
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        const __m128i c = loadu(in);
        if (enc) {
            v = encrypt(_mm_xor_si128(c, v), schedule);
            storeu(out, v);
        } else {
            storeu(out, _mm_xor_si128(decrypt(c, schedule), v));
            v = c;
        }
    }
    storeu(iv, v);
}

}  // extern "C"

#endif
