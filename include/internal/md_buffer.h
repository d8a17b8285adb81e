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

template <class State, void (*Blocks)(State*, const void*, size_t)>
int absorb(State* s, const void* data, size_t len) {
    if (len == 0) return 1;
    auto in = static_cast<const uint8_t*>(data);
    uint32_t lo = s->Nl + (static_cast<uint32_t>(len) << 3);
    if (lo < s->Nl) s->Nh++;
    s->Nh += static_cast<uint32_t>(static_cast<uint64_t>(len) >> 29);
    s->Nl = lo;

    size_t n = s->num;
    if (n != 0) {
        if (n + len < kBlock) {
            memcpy(s->data + n, in, len);
            s->num = static_cast<uint32_t>(n + len);
            return 1;
        }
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
    if (len != 0) memcpy(s->data, in, len);
    s->num = static_cast<uint32_t>(len);
    return 1;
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
