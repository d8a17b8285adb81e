// Poly1305 on 64-bit limbs: h = h0 + h1 2^64 + h2 2^128 with 64x64->128
// products (MULX), r in two limbs, and r1 2^128 = r1 5/4 mod p since
// clamping clears r1's low two bits.
#include "internal/x86cap.h"

#if TAMZEL_X86
#include "crypto/poly1305/poly1305_local.h"
#include "internal/mem.h"
#include "internal/poly1305_x86.h"
#include "internal/word_io.h"

#define TAMZEL_MULX __attribute__((target("bmi2,adx")))

namespace tamzel::poly1305 {

struct Limb64Area {
    uint64_t h[3];
    uint64_t r[2];
};
static_assert(sizeof(Limb64Area) <= POLY1305_OPAQUE_SIZE);

}  // namespace tamzel::poly1305

using namespace tamzel::poly1305;
using u128 = unsigned __int128;

namespace {

inline uint64_t load_le64(const unsigned char* p) {
    return uint64_t{tamzel::word::load_le32(p)} | (uint64_t{tamzel::word::load_le32(p + 4)} << 32);
}

}  // namespace

extern "C" {

int poly1305_limb64_init(void* opaque, const unsigned char* key) {
    Limb64Area& a = area<Limb64Area>(opaque);
    a.h[0] = a.h[1] = a.h[2] = 0;
    if (key) {
        a.r[0] = load_le64(key) & 0x0ffffffc0fffffffull;
        a.r[1] = load_le64(key + 8) & 0x0ffffffc0ffffffcull;
    }
    return 0;
}

TAMZEL_MULX void poly1305_limb64_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    Limb64Area& a = area<Limb64Area>(opaque);
    const uint64_t r0 = a.r[0], r1 = a.r[1], s1 = r1 + (r1 >> 2);
    uint64_t h0 = a.h[0], h1 = a.h[1], h2 = a.h[2];
    for (; len >= 16; len -= 16, inp += 16) {
        u128 t = u128{h0} + load_le64(inp);
        h0 = static_cast<uint64_t>(t);
        t = u128{h1} + load_le64(inp + 8) + static_cast<uint64_t>(t >> 64);
        h1 = static_cast<uint64_t>(t);
        h2 += static_cast<uint64_t>(t >> 64) + padbit;
        // h < 2^131 and r < 2^124, so h2 stays below 8 and d2 is small.
        const u128 d0 = u128{h0} * r0 + u128{h1} * s1;
        u128 d1 = u128{h0} * r1 + u128{h1} * r0 + u128{h2} * s1;
        uint64_t d2 = h2 * r0;
        h0 = static_cast<uint64_t>(d0);
        d1 += static_cast<uint64_t>(d0 >> 64);
        h1 = static_cast<uint64_t>(d1);
        d2 += static_cast<uint64_t>(d1 >> 64);
        // Fold the bits from 2^130 up back in as times 5.
        h2 = d2 & 3;
        t = u128{h0} + ((d2 >> 2) + (d2 & ~uint64_t{3}));
        h0 = static_cast<uint64_t>(t);
        t = u128{h1} + static_cast<uint64_t>(t >> 64);
        h1 = static_cast<uint64_t>(t);
        h2 += static_cast<uint64_t>(t >> 64);
    }
    a.h[0] = h0;
    a.h[1] = h1;
    a.h[2] = h2;
}

void poly1305_limb64_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]) {
    const Limb64Area& a = area<Limb64Area>(opaque);
    uint32_t h[5] = {static_cast<uint32_t>(a.h[0]), static_cast<uint32_t>(a.h[0] >> 32), static_cast<uint32_t>(a.h[1]),
                     static_cast<uint32_t>(a.h[1] >> 32), static_cast<uint32_t>(a.h[2])};
    finish(h, nonce, tag);
    VARNEL_wipe(h, sizeof h);
}

}  // extern "C"

#endif
