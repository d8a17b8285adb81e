// Poly1305 on 32-bit words: h in base 2^32, 32x32->64 products
// (RFC 8439 section 2.5.1).
#include "crypto/poly1305/poly1305_local.h"
#include "internal/constant_time.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "internal/mem.h"

namespace tamzel::poly1305 {

// Computes Poly1305 with 32-bit words and supplies the base changes and final reduction that other
// forms use too. Init clamps r and clears h, the block routine does h = (h + block) * r for each
// block with only a partial reduction, and emit leaves the full reduction to finish. The base26
// flag tells emit which base h is in; the block routine does not look at it and needs base 2^32.
// Here limbs are added, not ORed, so bits above 26 carry into the next word.
void to_base32(const uint32_t in[5], uint32_t out[5]) {
    uint64_t t = in[0] + (static_cast<uint64_t>(in[1]) << 26);
    out[0] = static_cast<uint32_t>(t);
    t = (t >> 32) + (static_cast<uint64_t>(in[2]) << 20);
    out[1] = static_cast<uint32_t>(t);
    t = (t >> 32) + (static_cast<uint64_t>(in[3]) << 14);
    out[2] = static_cast<uint32_t>(t);
    t = (t >> 32) + (static_cast<uint64_t>(in[4]) << 8);
    out[3] = static_cast<uint32_t>(t);
    out[4] = static_cast<uint32_t>(t >> 32);
}

// The top limb is left unmasked so that no high bits are lost: in[4] = 1 stands for 2^128 and
// becomes bit 24 of out[4], as 128 - 4 * 26 = 24. The arrays must differ, since in[0] is read
// again after out[0] is written.
void to_base26(const uint32_t in[5], uint32_t out[5]) {
    constexpr uint32_t m = 0x3ffffff;
    out[0] = in[0] & m;
    out[1] = (in[0] >> 26 | in[1] << 6) & m;
    out[2] = (in[1] >> 20 | in[2] << 12) & m;
    out[3] = (in[2] >> 14 | in[3] << 18) & m;
    out[4] = in[3] >> 8 | in[4] << 24;
}

// Overwrites h, so callers pass a copy of the state's value.
void finish(uint32_t h[5], const uint32_t nonce[4], unsigned char tag[16]) {
    // Fold the bits from 2^130 up: h < 2^130 + small < 2p afterwards.
    uint64_t c = static_cast<uint64_t>(h[4] >> 2) * 5;
    h[4] &= 3;
    for (int i = 0; i < 4; ++i) {
        c += h[i];
        h[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    // The carry is at most 1 here, so h[4] ends at 4 or less.
    h[4] += static_cast<uint32_t>(c);
    // g = h + 5 - 2^130 is the result when it is not negative.
    uint32_t g[4];
    c = 5;
    for (int i = 0; i < 4; ++i) {
        c += h[i];
        g[i] = static_cast<uint32_t>(c);
        c >>= 32;
    }
    // For h = 2^130 - 5 the sum is exactly 2^130, so top = 4 and g = 0 is used; one less gives top
    // = 3 and h stays.
    uint32_t top = h[4] + static_cast<uint32_t>(c);
    uint32_t use_g = ct::msb_mask(static_cast<uint32_t>(0u - (top >> 2)));  // 0 or 1 before the mask
    // The tag is a sum mod 2^128, so h[4] and the last carry are dropped.
    c = 0;
    for (int i = 0; i < 4; ++i) {
        c += static_cast<uint64_t>(ct::select(use_g, g[i], h[i])) + nonce[i];
        word::store_le32(tag + 4 * i, static_cast<uint32_t>(c));
        c >>= 32;
    }
}

}  // namespace tamzel::poly1305

using namespace tamzel::poly1305;
using tamzel::word::load_le32;

extern "C" int poly1305_integer_init(void* opaque, const unsigned char* key) {
    IntegerArea& a = area<IntegerArea>(opaque);
    for (auto& v : a.h) v = 0;
    a.base26 = 0;
    a.pow_ready = 0;
    // Without a key the old r stays and only the running state is reset.
    if (key)
        for (int i = 0; i < 4; ++i) a.r[i] = load_le32(key + 4 * i) & kClamp[i];
    return 0;
}

extern "C" void poly1305_integer_blocks(void* opaque, const unsigned char* inp, size_t len, uint32_t padbit) {
    IntegerArea& a = area<IntegerArea>(opaque);
    const uint32_t r0 = a.r[0], r1 = a.r[1], r2 = a.r[2], r3 = a.r[3];
    // r_i * 2^128 = r_i * 5/4 mod p, exact because clamping clears r_i's low 2 bits.
    const uint32_t s1 = r1 + (r1 >> 2), s2 = r2 + (r2 >> 2), s3 = r3 + (r3 >> 2);
    uint32_t h0 = a.h[0], h1 = a.h[1], h2 = a.h[2], h3 = a.h[3], h4 = a.h[4];
    using u64 = uint64_t;
    for (; len >= 16; len -= 16, inp += 16) {
        u64 d0 = u64{h0} + load_le32(inp);
        u64 d1 = u64{h1} + (d0 >> 32) + load_le32(inp + 4);
        u64 d2 = u64{h2} + (d1 >> 32) + load_le32(inp + 8);
        u64 d3 = u64{h3} + (d2 >> 32) + load_le32(inp + 12);
        h0 = static_cast<uint32_t>(d0);
        h1 = static_cast<uint32_t>(d1);
        h2 = static_cast<uint32_t>(d2);
        h3 = static_cast<uint32_t>(d3);
        // h4 is at most 4 from the round before, so with carry and padding bit it stays at 6 or
        // less.
        h4 += static_cast<uint32_t>(d3 >> 32) + padbit;

        // Clamped r words are below 2^28 and the s words below 1.25 * 2^28, so each sum fits in 64
        // bits.
        d0 = u64{h0} * r0 + u64{h1} * s3 + u64{h2} * s2 + u64{h3} * s1;
        d1 = u64{h0} * r1 + u64{h1} * r0 + u64{h2} * s3 + u64{h3} * s2 + u64{h4} * s1;
        d2 = u64{h0} * r2 + u64{h1} * r1 + u64{h2} * r0 + u64{h3} * s3 + u64{h4} * s2;
        d3 = u64{h0} * r3 + u64{h1} * r2 + u64{h2} * r1 + u64{h3} * r0 + u64{h4} * s3;
        // Must follow d1 to d3, which still need the old h4.
        h4 *= r0;

        h0 = static_cast<uint32_t>(d0);
        d1 += d0 >> 32;
        h1 = static_cast<uint32_t>(d1);
        d2 += d1 >> 32;
        h2 = static_cast<uint32_t>(d2);
        d3 += d2 >> 32;
        h3 = static_cast<uint32_t>(d3);
        h4 += static_cast<uint32_t>(d3 >> 32);

        // Fold the bits from 2^130 up back in as times 5.
        u64 c = (h4 >> 2) + (h4 & ~3u);
        // For h4 = 13, c is 3 + 12 = 15, five times the 3 cut off, and 1 remains.
        h4 &= 3;
        c += h0;
        h0 = static_cast<uint32_t>(c);
        c = (c >> 32) + h1;
        h1 = static_cast<uint32_t>(c);
        c = (c >> 32) + h2;
        h2 = static_cast<uint32_t>(c);
        c = (c >> 32) + h3;
        h3 = static_cast<uint32_t>(c);
        h4 += static_cast<uint32_t>(c >> 32);
    }
    a.h[0] = h0;
    a.h[1] = h1;
    a.h[2] = h2;
    a.h[3] = h3;
    a.h[4] = h4;
}

extern "C" void poly1305_integer_emit(void* opaque, unsigned char tag[16], const uint32_t nonce[4]) {
    IntegerArea& a = area<IntegerArea>(opaque);
    tamzel::Wiped<uint32_t[5]> h;
    if (a.base26) {  // public: which representation the vector blocks left
        to_base32(a.h, h);
    } else {
        for (int i = 0; i < 5; ++i) h[i] = a.h[i];
    }
    finish(h, nonce, tag);
}
