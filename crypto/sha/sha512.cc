// SHA-384, SHA-512, SHA-512/224 and SHA-512/256 (FIPS 180-4 sections 6.4
// to 6.7).
#include <cstring>

#include "internal/cells.h"
#include "internal/md_family.h"
#include "internal/mem.h"
#include "internal/sha_impl.h"
#include "internal/lane_masks_x86.h"
#include "internal/slots.h"
#include "internal/wiped.h"
#include "varnel/sha.h"

namespace {

// Sized for the 48-byte digest; SHA384_oneshot passes it on only when the caller gives no output
// pointer.
TAMZEL_CELL(unsigned char[48], sha384_buf, {});
TAMZEL_CELL(unsigned char[64], sha512_buf, {});

// FIPS 180-4 sections 5.3.4, 5.3.5, 5.3.6.1 and 5.3.6.2.
constexpr uint64_t kIv384[8] = {0xcbbb9d5dc1059ed8ull, 0x629a292a367cd507ull, 0x9159015a3070dd17ull,
                                0x152fecd8f70e5939ull, 0x67332667ffc00b31ull, 0x8eb44a8768581511ull,
                                0xdb0c2e0d64f98fa7ull, 0x47b5481dbefa4fa4ull};
constexpr uint64_t kIv512[8] = {0x6a09e667f3bcc908ull, 0xbb67ae8584caa73bull, 0x3c6ef372fe94f82bull,
                                0xa54ff53a5f1d36f1ull, 0x510e527fade682d1ull, 0x9b05688c2b3e6c1full,
                                0x1f83d9abfb41bd6bull, 0x5be0cd19137e2179ull};
// The truncated variants start from values of their own, so their digests are not prefixes of a
// SHA-512 digest of the same message.
constexpr uint64_t kIv512_224[8] = {0x8c3d37c819544da2ull, 0x73e1996689dcd4d6ull, 0x1dfab7ae32ff9c82ull,
                                    0x679dd514582f9fcfull, 0x0f6d2b697bd44da8ull, 0x77e36f7304c48942ull,
                                    0x3f9d85a86a1d36c8ull, 0x1112e6ad91d692a1ull};
constexpr uint64_t kIv512_256[8] = {0x22312194fc2bf72cull, 0x9f555fa3c84c64c2ull, 0x2393b86b6f53b151ull,
                                    0x963877195940eabdull, 0x96283ee2a88effe3ull, 0xbe5e1e2553863992ull,
                                    0x2b0199fc2c85b8aaull, 0x0eb72ddc81c52ca2ull};

// Leaves the block buffer as it was.
int begin(SHA512_STATE* s, const uint64_t (&iv)[8], uint32_t out_size) {
    // iv is a reference to an array, so sizeof gives the full 64 bytes; with a pointer parameter
    // it would give the size of the pointer.
    std::memcpy(s->h, iv, sizeof iv);
    s->Nl = 0;
    s->Nh = 0;
    // With num at 0, bytes still lying in the buffer do not count as message.
    s->num = 0;
    // The finish is shared by all four variants and learns the digest length only from this field.
    s->out_size = out_size;
    return 1;
}

}  // namespace

extern "C" {

int SHA384_begin(SHA512_STATE* s) { return begin(s, kIv384, 48); }
int SHA512_begin(SHA512_STATE* s) { return begin(s, kIv512, 64); }
int varl_sha512_224_begin(SHA512_STATE* s) { return begin(s, kIv512_224, 28); }
int varl_sha512_256_begin(SHA512_STATE* s) { return begin(s, kIv512_256, 32); }

int SHA512_absorb(SHA512_STATE* s, const void* data, size_t len) {
    return tamzel::sha::absorb128<sha512_blocks>(s, data, len);
}
// The variants differ only in initial values and output size, so absorbing is the same for both.
int SHA384_absorb(SHA512_STATE* s, const void* data, size_t len) { return SHA512_absorb(s, data, len); }

// Writes by the output size; the buffer is not wiped.
int SHA512_finish(unsigned char* out, SHA512_STATE* s) {
#if TAMZEL_X86
    // One block has room for the message tail, the 0x80 mark and a 16-byte bit count: 128 - 16 - 1
    // = 111. With num = 111 the mark takes byte 111 and the count bytes 112 to 127; one more
    // message byte would push the count into a second block.
    if (s->num <= 111) {
        // The block on the stack, aligned so that no load of it crosses a
        // cache line (see lane_masks_x86.h); the buffer then ends as the
        // general steps leave it.
        alignas(64) unsigned char block[128];
        // _mm_set_epi64x takes the high half first, so the swapped Nh comes first in memory and Nl
        // last, giving a big-endian 128-bit count.
        tamzel::x86::pad_lanes<8>(s->data, s->num,
                                   _mm_set_epi64x(static_cast<long long>(__builtin_bswap64(s->Nl)),
                                                  static_cast<long long>(__builtin_bswap64(s->Nh))),
                                   block);
        sha512_blocks(s, block, 1);
        // Must come before the wipe of block, which would otherwise leave nothing to copy.
        std::memcpy(s->data, block, sizeof block);
        tamzel::wipe_in_pieces(block, sizeof block);
    } else {
        tamzel::sha::finish128<sha512_blocks>(s);
    }
#else
    tamzel::sha::finish128<sha512_blocks>(s);
#endif
    // Checked only after the padding has been run, so a null out returns 0 with the state already
    // changed.
    if (!out) return 0;
    switch (s->out_size) {
    case 28:
        // 28 bytes are not a whole number of 64-bit words: three words fill bytes 0 to 23, and the
        // upper half of h[3], which comes first in big-endian order, fills bytes 24 to 27.
        for (int i = 0; i < 3; ++i) tamzel::md::store_be64(out + 8 * i, s->h[i]);
        tamzel::md::store_be32(out + 24, uint32_t(s->h[3] >> 32));
        return 1;
    case 32:
    case 48:
    case 64:
        // Writes 4, 6 or 8 words for sizes 32, 48 and 64.
        for (uint32_t i = 0; i < s->out_size / 8; ++i) tamzel::md::store_be64(out + 8 * i, s->h[i]);
        return 1;
    default:
        // A size that none of the begin functions sets writes no output, though the last block has
        // been processed.
        return 0;
    }
}
int SHA384_finish(unsigned char* out, SHA512_STATE* s) { return SHA512_finish(out, s); }

// Bypasses the buffer and does no length counting here; block must supply 128 readable bytes.
void SHA512_compress(SHA512_STATE* s, const unsigned char* block) { sha512_blocks(s, block, 1); }

unsigned char* SHA384_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::sha::quick("SHA384", data, len, out ? out : *sha384_buf);
}
// With a null out the digest goes to sha512_buf, so the result must then be read through the
// returned pointer.
unsigned char* SHA512_oneshot(const unsigned char* data, size_t len, unsigned char* out) {
    return tamzel::sha::quick("SHA512", data, len, out ? out : *sha512_buf);
}

}  // extern "C"

TAMZEL_SLOT(SHA384_begin, SHA384_begin);
TAMZEL_SLOT(SHA384_absorb, SHA384_absorb);
TAMZEL_SLOT(SHA384_finish, SHA384_finish);
TAMZEL_SLOT(SHA384_oneshot, SHA384_oneshot);
TAMZEL_SLOT(SHA512_begin, SHA512_begin);
TAMZEL_SLOT(SHA512_absorb, SHA512_absorb);
TAMZEL_SLOT(SHA512_finish, SHA512_finish);
TAMZEL_SLOT(SHA512_compress, SHA512_compress);
TAMZEL_SLOT(SHA512_oneshot, SHA512_oneshot);
