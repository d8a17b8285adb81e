// SHA-224 and SHA-256 (FIPS 180-4 sections 6.2 and 6.3).
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/sha.h"
#include "internal/sha_impl.h"
#include "internal/lane_masks_x86.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "internal/sha_x86.h"
#include "internal/x86cap.h"
#include "varnel/sha.h"

namespace {

TAMZEL_CELL(unsigned char[28], sha224_buf, {});
TAMZEL_CELL(unsigned char[32], sha256_buf, {});

// FIPS 180-4 sections 5.3.2 and 5.3.3.
constexpr uint32_t kIv224[8] = {0xc1059ed8u, 0x367cd507u, 0x3070dd17u, 0xf70e5939u,
                                0xffc00b31u, 0x68581511u, 0x64f98fa7u, 0xbefa4fa4u};
constexpr uint32_t kIv256[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                                0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// Field by field: each 16-byte lane of the buffer is then one store, which
// the last block's loads of it take whole instead of waiting until two
// stores across it reach the cache (the record has no padding).
int begin(SHA256_STATE* s, const uint32_t (&iv)[8], uint32_t out_size) {
    std::memcpy(s->h, iv, sizeof iv);
    s->Nl = 0;
    s->Nh = 0;
    std::memset(s->data, 0, sizeof s->data);
    s->num = 0;
    s->out_size = out_size;
    return 1;
}

#if TAMZEL_X86
inline uint32_t be_word(uint32_t v) { return __builtin_bswap32(v); }

// The last block (num at most 55) into block, aligned so that no load of
// it crosses a cache line (the state's buffer is only 8-byte aligned).
void pad_block(const SHA256_STATE* s, unsigned char* block) {  // CT: only num leaks
    tamzel::x86::pad_lanes<4>(
        s->data, s->num, _mm_set_epi32(static_cast<int>(be_word(s->Nl)), static_cast<int>(be_word(s->Nh)), 0, 0),
        block);
}

// Eight state words big-endian into 32 bytes.
inline void put_words(unsigned char* out, const uint32_t* h) {
    for (int i = 0; i < 2; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i),
                         _mm_set_epi32(static_cast<int>(be_word(h[4 * i + 3])), static_cast<int>(be_word(h[4 * i + 2])),
                                       static_cast<int>(be_word(h[4 * i + 1])), static_cast<int>(be_word(h[4 * i]))));
}
#endif

#if TAMZEL_X86
using Blocks = void (*)(SHA256_STATE*, const void*, size_t);

// The block function the capability word picks, asked once for the blocks
// of one finish.
inline Blocks chosen_blocks() {
    const uint32_t cap = varl_ppccap();
    if ((cap & VARL_SHA256_AVX_BITS) == VARL_SHA256_AVX_BITS) return sha256_blocks_shani_avx;
    return (cap & VARNEL_X86_SHA) ? sha256_blocks_shani : sha256_blocks;
}

// The last block (num at most 55) laid out in block and run; the buffer is
// wiped after it, block is left to the caller.
inline void last_block(SHA256_STATE* s, unsigned char* block, Blocks run) {
    pad_block(s, block);
    run(s, block, 1);
    s->num = 0;
    tamzel::wipe_now(s->data, sizeof s->data);
}
#endif

// The last block and the buffer wiped after it.
void finish_blocks(SHA256_STATE* s) {
#if TAMZEL_X86
    if (s->num <= 55) {
        alignas(64) unsigned char block[64];
        last_block(s, block, chosen_blocks());
        tamzel::wipe_now(block, sizeof block);
        return;
    }
#endif
    tamzel::md::finish64<SHA256_STATE, sha256_blocks, true>(s);
}

}  // namespace

extern "C" {

int SHA224_begin(SHA256_STATE* s) { return begin(s, kIv224, 28); }
int SHA256_begin(SHA256_STATE* s) { return begin(s, kIv256, 32); }

int SHA256_absorb(SHA256_STATE* s, const void* data, size_t len) {
    return tamzel::md::absorb<SHA256_STATE, sha256_blocks>(s, data, len);
}
int SHA224_absorb(SHA256_STATE* s, const void* data, size_t len) { return SHA256_absorb(s, data, len); }

}  // extern "C"

namespace {

// The finish through the padding steps; out of line, so that the finish of
// one block in registers sets up no frame for the block on the stack.
[[gnu::noinline]] int finish_general(unsigned char* out, SHA256_STATE* s) {
    finish_blocks(s);
    if (s->out_size > 32) return 0;
    for (uint32_t i = 0; i < s->out_size / 4; ++i) tamzel::md::store_be32(out + 4 * i, s->h[i]);
    return 1;
}

}  // namespace

extern "C" {

// Writes out_size / 4 words; sizes above 32 are refused after padding.
int SHA256_finish(unsigned char* out, SHA256_STATE* s) {
#if TAMZEL_X86
    // A last block of one: laid out in registers, run and written out.
    if (s->num <= 55 && (s->out_size == 32 || s->out_size == 28)) {
        const uint32_t cap = varl_ppccap();
        if ((cap & VARL_SHA256_AVX_BITS) == VARL_SHA256_AVX_BITS) {
            sha256_finish_shani_avx(s, out);
            return 1;
        }
        if (cap & VARNEL_X86_SHA) {
            sha256_finish_shani(s, out);
            return 1;
        }
    }
#endif
    return finish_general(out, s);
}
int SHA224_finish(unsigned char* out, SHA256_STATE* s) { return SHA256_finish(out, s); }

void SHA256_compress(SHA256_STATE* s, const unsigned char* block) { sha256_blocks(s, block, 1); }

}  // extern "C"

namespace {

// The outer step without the SHA extensions, or with a last block of two.
[[gnu::noinline]] int hmac_tail_general(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out) {
    const uint32_t size = outer->out_size;
#if TAMZEL_X86
    if (size == 32 && work->num <= 55) {
        // One block on the stack for both: the inner digest goes from the
        // state over the inner last block in two stores, the mark and the
        // count in two more; the block function is asked for once.
        alignas(64) unsigned char block[64];
        const Blocks run = chosen_blocks();
        last_block(work, block, run);
        put_words(block, work->h);
        const uint32_t lo = outer->Nl + 256, hi = outer->Nh + (lo < outer->Nl);
        _mm_store_si128(reinterpret_cast<__m128i*>(block + 32), _mm_setr_epi32(0x80, 0, 0, 0));
        _mm_store_si128(reinterpret_cast<__m128i*>(block + 48),
                        _mm_set_epi32(static_cast<int>(be_word(lo)), static_cast<int>(be_word(hi)), 0, 0));
        std::memcpy(work->h, outer->h, sizeof work->h);
        run(work, block, 1);
        work->Nl = lo;
        work->Nh = hi;
        put_words(out, work->h);
        tamzel::wipe_now(block, 32);
        return 1;
    }
#endif
    tamzel::SecretBuffer<64> block;
    if (!SHA256_finish(block, work)) return 0;
    std::memset(&block.get()[size], 0, 64 - size);
    block.get()[size] = 0x80;
    const uint32_t lo = outer->Nl + size * 8;
    const uint32_t hi = outer->Nh + (lo < outer->Nl);
    tamzel::md::store_be32(&block.get()[56], hi);
    tamzel::md::store_be32(&block.get()[60], lo);
    std::memcpy(work->h, outer->h, sizeof work->h);
    sha256_blocks(work, block, 1);
    work->Nl = lo;
    work->Nh = hi;
    for (uint32_t i = 0; i < size / 4; ++i) tamzel::md::store_be32(out + 4 * i, work->h[i]);
    return 1;
}

}  // namespace

extern "C" {

// The outer hash takes one block: the inner digest, the mark, zeros and the
// bit count, laid out in registers or on the stack instead of fed through
// the buffer.
int varl_sha256_hmac_tail(SHA256_STATE* work, const SHA256_STATE* outer, unsigned char* out) {
    const uint32_t size = outer->out_size;
    if (outer->num != 0 || work->out_size != size || (size != 28 && size != 32)) return -1;
#if TAMZEL_X86
    if (size == 32 && work->num <= 55) {
        const uint32_t cap = varl_ppccap();
        if ((cap & VARL_SHA256_AVX_BITS) == VARL_SHA256_AVX_BITS) {
            sha256_hmac_tail_shani_avx(work, outer, out);
            return 1;
        }
        if (cap & VARNEL_X86_SHA) {
            sha256_hmac_tail_shani(work, outer, out);
            return 1;
        }
    }
#endif
    return hmac_tail_general(work, outer, out);
}

unsigned char* SHA224_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::sha::quick("SHA224", data, len, out ? out : *sha224_buf);
}
unsigned char* SHA256_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::sha::quick("SHA256", data, len, out ? out : *sha256_buf);
}

}  // extern "C"

TAMZEL_SLOT(SHA224_begin, SHA224_begin);
TAMZEL_SLOT(SHA224_absorb, SHA224_absorb);
TAMZEL_SLOT(SHA224_finish, SHA224_finish);
TAMZEL_SLOT(SHA224_oneshot, SHA224_oneshot);
TAMZEL_SLOT(SHA256_begin, SHA256_begin);
TAMZEL_SLOT(SHA256_absorb, SHA256_absorb);
TAMZEL_SLOT(SHA256_finish, SHA256_finish);
TAMZEL_SLOT(SHA256_compress, SHA256_compress);
TAMZEL_SLOT(SHA256_oneshot, SHA256_oneshot);
