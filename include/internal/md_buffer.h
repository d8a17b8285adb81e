/* Buffering of 64-byte-block digests (RIPEMD-160, SM3): the bit count, the
 * partial block and the hand-off of whole blocks to the block function.
 * A state has words Nl, Nh (bit count), a 64-byte `data` and `num`. */
#ifndef TAMZEL_INTERNAL_MD_BUFFER_H
#define TAMZEL_INTERNAL_MD_BUFFER_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/mem.h"
#include "internal/word_io.h"

namespace tamzel::md {

constexpr size_t kBlock = 64;

// Copies n < 64 bytes in at most four fixed-size moves, overlapping where n
// falls between the sizes: a copy of a variable length is a call whose
// start-up costs as much as a short message's whole absorb. Only n picks
// the moves.
template <size_t N>
inline void move_fixed(uint8_t* d, const uint8_t* s) {
    uint8_t t[N];
    memcpy(t, s, N);
    memcpy(d, t, N);
}
inline void copy_short(uint8_t* d, const uint8_t* s, size_t n) {
    if (n >= 16) {
        move_fixed<16>(d, s);
        if (n > 32) {
            move_fixed<16>(d + 16, s + 16);
            move_fixed<16>(d + n - 32, s + n - 32);
        }
        move_fixed<16>(d + n - 16, s + n - 16);
    } else if (n >= 8) {
        move_fixed<8>(d, s);
        move_fixed<8>(d + n - 8, s + n - 8);
    } else if (n >= 4) {
        move_fixed<4>(d, s);
        move_fixed<4>(d + n - 4, s + n - 4);
    } else if (n) {
        d[0] = s[0];
        d[n / 2] = s[n / 2];
        d[n - 1] = s[n - 1];
    }
}

// The input from a buffer of n bytes on, when it completes a block.
template <class State, void (*Blocks)(State*, const void*, size_t)>
[[gnu::noinline]] int absorb_blocks(State* s, const uint8_t* in, size_t len, size_t n) {
    if (n != 0) {
        memcpy(s->data + n, in, kBlock - n);
        Blocks(s, s->data, 1);
        in += kBlock - n;
        len -= kBlock - n;
        s->num = 0;
        memset(s->data, 0, kBlock);
    }
    if (size_t whole = len / kBlock) {
        Blocks(s, in, whole);
        in += whole * kBlock;
        len -= whole * kBlock;
    }
    copy_short(s->data, in, len);
    s->num = static_cast<uint32_t>(len);
    return 1;
}

template <class State, void (*Blocks)(State*, const void*, size_t)>
int absorb(State* s, const void* data, size_t len) {
    if (len == 0) return 1;
    auto in = static_cast<const uint8_t*>(data);
    uint32_t lo = s->Nl + (static_cast<uint32_t>(len) << 3);
    if (lo < s->Nl) s->Nh++;
    s->Nh += static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
    s->Nl = lo;

    const size_t n = s->num;
    if (len < kBlock - n) {
        copy_short(s->data + n, in, len);
        s->num = static_cast<uint32_t>(n + len);
        return 1;
    }
    return absorb_blocks<State, Blocks>(s, in, len, n);
}

/* Appends the 0x80 mark and zeros up to byte 56, compressing a full block on
 * the way; the caller writes the count into bytes 56..63. */
template <class State, void (*Blocks)(State*, const void*, size_t)>
void pad(State* s) {
    size_t n = s->num;
    s->data[n++] = 0x80;
    if (n > kBlock - 8) {
        memset(s->data + n, 0, kBlock - n);
        Blocks(s, s->data, 1);
        n = 0;
    }
    memset(s->data + n, 0, kBlock - 8 - n);
}

/* Compresses the final block and clears the buffer. */
template <class State, void (*Blocks)(State*, const void*, size_t)>
void close(State* s) {
    Blocks(s, s->data, 1);
    s->num = 0;
    VARNEL_wipe(s->data, kBlock);
}

}  // namespace tamzel::md

#endif
