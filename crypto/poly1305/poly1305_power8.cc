// Poly1305 blocks of the vector form: four blocks a step in base 2^26 with
// the powers r^4..r^1 kept in the state, h = (h + m1) r^4 + m2 r^3 + m3 r^2
// + m4 r. Calls shorter than 128 bytes go to the integer routine.
#include "crypto/poly1305/poly1305_local.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "internal/mem.h"

using namespace tamzel::poly1305;
using tamzel::word::load_le32;

namespace {

// Multiplies four blocks at a time by stored powers of r, so that carries are needed once per 64
// bytes. A long call brings h into base 2^26, builds the powers if they are not there yet, and
// leaves h in that base for the next call or for emit. A short call turns h back to base 2^32
// first and uses the integer routine. The base26 and pow_ready flags carry this between calls and
// must change together with the data they describe.
constexpr uint32_t kMask26 = 0x3ffffff;
constexpr size_t kVectorMin = 128;
using u64 = uint64_t;

// Sums h * p into d, p one power: five limbs then 5 * limbs 1..4.
inline void mul_add(u64 d[5], const uint32_t h[5], const uint32_t p[9]) {
    const uint32_t *r = p, *s = p + 4;  // s[i] = 5 * r[i], i = 1..4
    // A product whose limb numbers add up to 5 or more lies at 2^130 or above and comes back times
    // 5: h[1] * r[4] goes to column 0 as h[1] * s[4].
    d[0] += u64{h[0]} * r[0] + u64{h[1]} * s[4] + u64{h[2]} * s[3] + u64{h[3]} * s[2] + u64{h[4]} * s[1];
    d[1] += u64{h[0]} * r[1] + u64{h[1]} * r[0] + u64{h[2]} * s[4] + u64{h[3]} * s[3] + u64{h[4]} * s[2];
    d[2] += u64{h[0]} * r[2] + u64{h[1]} * r[1] + u64{h[2]} * r[0] + u64{h[3]} * s[4] + u64{h[4]} * s[3];
    d[3] += u64{h[0]} * r[3] + u64{h[1]} * r[2] + u64{h[2]} * r[1] + u64{h[3]} * r[0] + u64{h[4]} * s[4];
    d[4] += u64{h[0]} * r[4] + u64{h[1]} * r[3] + u64{h[2]} * r[2] + u64{h[3]} * r[1] + u64{h[4]} * r[0];
}

// Carries d into 26-bit limbs, folding 2^130 back as 5.
inline void carry(u64 d[5], uint32_t h[5]) {
    for (int i = 0; i < 4; ++i) {
        d[i + 1] += d[i] >> 26;
        h[i] = static_cast<uint32_t>(d[i]) & kMask26;
    }
    h[4] = static_cast<uint32_t>(d[4]) & kMask26;
    u64 c = (d[4] >> 26) * 5 + h[0];
    h[0] = static_cast<uint32_t>(c) & kMask26;
    // This can push h[1] slightly past 26 bits; the 64-bit sums and to_base32 have room for that.
    h[1] += static_cast<uint32_t>(c >> 26);
}

inline void load_block(const unsigned char* p, uint32_t padbit, uint32_t m[5]) {
    // As the fifth word, padbit stands for 2^128.
    const uint32_t w[5] = {load_le32(p), load_le32(p + 4), load_le32(p + 8), load_le32(p + 12), padbit};
    to_base26(w, m);
}

inline void set_power(uint32_t p[9], const uint32_t limbs[5]) {
    for (int i = 0; i < 5; ++i) p[i] = limbs[i];
    for (int i = 1; i < 5; ++i) p[4 + i] = 5 * limbs[i];
}

void make_powers(IntegerArea& a) {
    const uint32_t r32[5] = {a.r[0], a.r[1], a.r[2], a.r[3], 0};
    tamzel::Wiped<uint32_t[5]> x;
    to_base26(r32, x);
    set_power(a.pow[0], x);
    for (int k = 1; k < 4; ++k) {
        u64 d[5] = {};
        // x runs through r, r^2 and r^3 here, and each product with r fills the next row, up to
        // r^4 in pow[3].
        mul_add(d, x, a.pow[0]);
        carry(d, x);
        set_power(a.pow[k], x);
    }
    a.pow_ready = 1;
}

}  // namespace

extern "C" void poly1305_power8_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    IntegerArea& a = area<IntegerArea>(opaque);
    if (len < kVectorMin) {  // public: the length
        if (a.base26) {
            uint32_t h[5];
            // The integer routine reads h as base 2^32 without checking, so the change has to come
            // first.
            to_base32(a.h, h);
            for (int i = 0; i < 5; ++i) a.h[i] = h[i];
            a.base26 = 0;
        }
        poly1305_integer_blocks(opaque, inp, len, padbit);
        return;
    }
    if (!a.base26) {
        // The powers depend only on r, so they outlast any switch of base within a message.
        if (!a.pow_ready) make_powers(a);
        // A separate array is needed because to_base26 cannot work in place.
        uint32_t h[5];
        to_base26(a.h, h);
        for (int i = 0; i < 5; ++i) a.h[i] = h[i];
        a.base26 = 1;
    }
    uint32_t h[5];
    tamzel::Wiped<uint32_t[5]> m;
    for (int i = 0; i < 5; ++i) h[i] = a.h[i];
    for (; len >= 64; len -= 64, inp += 64) {
        u64 d[5] = {};
        load_block(inp, padbit, m);
        // h joins only the first block, which still has four multiplications by r ahead of it.
        for (int i = 0; i < 5; ++i) m[i] += h[i];
        mul_add(d, m, a.pow[3]);
        for (int b = 1; b < 4; ++b) {
            load_block(inp + 16 * b, padbit, m);
            // Later blocks need fewer: b = 1 takes pow[2], which is r^3, and b = 3 takes r itself.
            mul_add(d, m, a.pow[3 - b]);
        }
        carry(d, h);
    }
    // Takes the up to three blocks left: 176 bytes make two steps of 64 and three of 16.
    for (; len >= 16; len -= 16, inp += 16) {
        u64 d[5] = {};
        load_block(inp, padbit, m);
        for (int i = 0; i < 5; ++i) m[i] += h[i];
        mul_add(d, m, a.pow[0]);
        carry(d, h);
    }
    for (int i = 0; i < 5; ++i) a.h[i] = h[i];
}
