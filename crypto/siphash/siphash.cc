// SipHash (Aumasson and Bernstein), with the 128-bit output variant.
#include <bit>
#include <cstring>

#include "internal/wiped.h"
#include "internal/word_io.h"
#include "internal/mem.h"
#include "varnel/siphash.h"

namespace {

using tamzel::word::load_le64;
using tamzel::word::store_le64;

// Turns a 16-byte key and a byte stream into an 8- or 16-byte tag. SipHash_setup mixes the key
// into four 64-bit words held in SIPHASH_STATE, SipHash_absorb feeds them whole 8-byte words and
// parks up to seven spare bytes in leavings, and SipHash_emit finishes on a wiped copy, leaving
// the state as it was. The output size is folded into V1, so it has to be settled before the first
// byte is absorbed.
constexpr uint64_t kInit[4] = {0x736f6d6570736575ull, 0x646f72616e646f6dull, 0x6c7967656e657261ull,
                               0x7465646279746573ull};

struct Words {
    uint64_t v0, v1, v2, v3;

    void rounds(int n) {
        for (int i = 0; i < n; ++i) {
            v0 += v1;
            v1 = std::rotl(v1, 13);
            v1 ^= v0;
            v0 = std::rotl(v0, 32);
            v2 += v3;
            v3 = std::rotl(v3, 16);
            v3 ^= v2;
            v0 += v3;
            v3 = std::rotl(v3, 21);
            v3 ^= v0;
            v2 += v1;
            v1 = std::rotl(v1, 17);
            v1 ^= v2;
            v2 = std::rotl(v2, 32);
        }
    }
    void compress(uint64_t m, int n) {
        v3 ^= m;
        rounds(n);
        v0 ^= m;
    }
    uint64_t sum() const { return v0 ^ v1 ^ v2 ^ v3; }
};

Words load(const SIPHASH_STATE* s) { return {s->V0, s->V1, s->V2, s->V3}; }

void store(SIPHASH_STATE* s, const Words& w) {
    s->V0 = w.v0;
    s->V1 = w.v1;
    s->V2 = w.v2;
    s->V3 = w.v3;
}

int size_or_default(int32_t size) { return size == 0 ? 16 : size; }

}  // namespace

extern "C" {

int SipHash_output_size(const SIPHASH_STATE* st) { return st->hash_size; }

// V1 carries the size tweak, and XOR with 0xee is its own inverse, so going from 16 to 8 removes
// it and going back restores it. Asking for the current size leaves V1 alone. Sizes other than 0
// (meaning 16), 8 and 16 return 0 with the state unchanged.
int SipHash_resize_output(SIPHASH_STATE* st, size_t size) {
    if (size == 0) size = 16;
    if (size != 8 && size != 16) return 0;
    st->hash_size = size_or_default(st->hash_size);
    if (static_cast<size_t>(st->hash_size) != size) {
        st->hash_size = static_cast<int32_t>(size);
        st->V1 ^= 0xee;  // the 128-bit variant's key tweak, on or off
    }
    return 1;
}

int SipHash_setup(SIPHASH_STATE* st, const unsigned char key[16], int crounds, int drounds) {
    const uint64_t k0 = load_le64(key), k1 = load_le64(key + 8);
    // hash_size is read before it is written, so the state must arrive zeroed or with a size
    // already chosen.
    st->hash_size = size_or_default(st->hash_size);
    st->crounds = crounds ? crounds : 2;
    st->drounds = drounds ? drounds : 4;
    st->V0 = k0 ^ kInit[0];
    st->V1 = k1 ^ kInit[1];
    st->V2 = k0 ^ kInit[2];
    st->V3 = k1 ^ kInit[3];
    if (st->hash_size == 16) st->V1 ^= 0xee;
    st->total_inlen = 0;
    st->len = 0;
    return 1;
}

void SipHash_absorb(SIPHASH_STATE* st, const unsigned char* data, size_t len) {
    st->total_inlen += len;
    // Too little to complete a word: with 3 bytes parked and 4 arriving, 4 < 5, so they only join
    // leavings.
    if (st->len && len < 8 - st->len) {
        if (len) std::memcpy(st->leavings + st->len, data, len);
        st->len += static_cast<uint32_t>(len);
        return;
    }
    tamzel::Wiped<Words> w(load(st));
    if (st->len) {
        size_t need = 8 - st->len;
        std::memcpy(st->leavings + st->len, data, need);
        w->compress(load_le64(st->leavings), st->crounds);
        data += need;
        len -= need;
    }
    for (; len >= 8; len -= 8, data += 8) w->compress(load_le64(data), st->crounds);
    if (len) std::memcpy(st->leavings, data, len);
    st->len = static_cast<uint32_t>(len);
    store(st, w);
}

int SipHash_emit(const SIPHASH_STATE* st, unsigned char* out, size_t outlen) {
    if (st->crounds == 0 || outlen == 0 || outlen != static_cast<size_t>(st->hash_size)) return 0;
    // The final word holds the total length mod 256 in its top byte and the leftover bytes below
    // it, little-endian; at most seven are left, so the two never overlap.
    tamzel::Wiped<uint64_t> b((st->total_inlen & 0xff) << 56);
    for (uint32_t i = 0; i < st->len; ++i) b.get() |= static_cast<uint64_t>(st->leavings[i]) << (8 * i);
    tamzel::Wiped<Words> w(load(st));
    w->compress(b, st->crounds);
    w->v2 ^= st->hash_size == 16 ? 0xee : 0xff;
    w->rounds(st->drounds);
    store_le64(out, w->sum());
    if (st->hash_size == 16) {
        w->v1 ^= 0xdd;
        w->rounds(st->drounds);
        store_le64(out + 8, w->sum());
    }
    return 1;
}

}  // extern "C"
