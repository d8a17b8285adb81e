// Helpers shared by the SHA and MD digests on top of the 64-byte block
// buffer: 64-bit word loads and stores, the finish with either count byte
// order, MD4/MD5 begin and finish, and the stack-state one-shot.
#ifndef TAMZEL_INTERNAL_MD_FAMILY_H
#define TAMZEL_INTERNAL_MD_FAMILY_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/md_buffer.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "internal/word_io.h"

namespace tamzel::md {

using word::load_be32;
using word::load_be64;
using word::load_le32;
using word::load_le64;
using word::store_be32;
using word::store_be64;
using word::store_le32;

// Pads, writes the bit count (high word first when big-endian, low word
// first otherwise), runs the last block and wipes the buffer.
template <class State, void (*Blocks)(State*, const void*, size_t), bool BigEndian>
void finish64(State* s) {
    pad<State, Blocks>(s);
    if constexpr (BigEndian) {
        store_be32(s->data + 56, s->Nh);
        store_be32(s->data + 60, s->Nl);
    } else {
        store_le32(s->data + 56, s->Nl);
        store_le32(s->data + 60, s->Nh);
    }
    close<State, Blocks>(s);
}

// A state on the stack, begun, fed and finished into out, then wiped.
template <class State, int (*Begin)(State*), int (*Absorb)(State*, const void*, size_t),
          int (*Finish)(unsigned char*, State*)>
unsigned char* oneshot(const void* data, size_t len, unsigned char* out) {
    tamzel::Wiped<State> s;
    if (!Begin(&s)) return nullptr;
    Absorb(&s, data, len);
    int ok = Finish(out, &s);
    return ok ? out : nullptr;
}

// The SSL 3.0 handshake hash step on one digest (RFC 6101 section 5.6.8):
// H(secret + pad2 + H(messages + secret + pad1)) with pads of PadLen bytes,
// leaving the state open on the outer hash. False when a step failed.
template <class State, int (*Begin)(State*), int (*Absorb)(State*, const void*, size_t),
          int (*Finish)(unsigned char*, State*), size_t PadLen, size_t OutLen>
bool ssl3_hash(State* s, const void* secret, size_t len) {
    unsigned char pad[PadLen];
    tamzel::SecretBuffer<OutLen> inner;
    std::memset(pad, 0x36, sizeof pad);
    bool ok = Absorb(s, secret, len) && Absorb(s, pad, sizeof pad) && Finish(inner, s);
    std::memset(pad, 0x5c, sizeof pad);
    ok = ok && Begin(s) && Absorb(s, secret, len) && Absorb(s, pad, sizeof pad) && Absorb(s, inner, sizeof inner);
    return ok;
}

// Begin of MD4 and MD5 (RFC 1320 and 1321 section 3.3).
template <class State>
int begin_abcd(State* s) {
    std::memset(s, 0, sizeof *s);
    s->A = 0x67452301u;
    s->B = 0xefcdab89u;
    s->C = 0x98badcfeu;
    s->D = 0x10325476u;
    return 1;
}

// Finish of MD4 and MD5: little-endian count, A first in the output.
template <class State, void (*Blocks)(State*, const void*, size_t)>
int finish_abcd(unsigned char* out, State* s) {
    finish64<State, Blocks, false>(s);
    store_le32(out, s->A);
    store_le32(out + 4, s->B);
    store_le32(out + 8, s->C);
    store_le32(out + 12, s->D);
    return 1;
}

}  // namespace tamzel::md

#endif
