// Counter mode: with a block function and a full 128-bit counter, and with
// a multi-block function that counts in the last 32 bits only, carried into
// the upper 96 bits here so that both give the same stream.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/slots.h"

using namespace tamzel::modes;

namespace {

// Uses up the keystream left in ecount; returns the new position.
int drain(const unsigned char*& in, unsigned char*& out, size_t& len, const unsigned char* ecount, int n) {
    while (n && len) {
        *out++ = *in++ ^ ecount[n];
        --len;
        n = (n + 1) & 15;
    }
    return n;
}

}  // namespace

extern "C" {

void CRYPTO_ctr128_keystream_crypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                   unsigned char counter[16], unsigned char ecount[16], int* num,
                                   BLOCK128_FN block) {
    int n = drain(in, out, len, ecount, *num & 15);
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        run(block, counter, ecount, key);
        increment_be(counter, 16);
        xor_bytes(out, in, ecount, 16);
    }
    if (len) {
        run(block, counter, ecount, key);
        increment_be(counter, 16);
        xor_bytes(out, in, ecount, len);
        n = static_cast<int>(len);
    }
    *num = n;
}

void CRYPTO_ctr128_crypt_ctr32(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                               unsigned char counter[16], unsigned char ecount[16], int* num,
                               CTR128_STREAM_FN stream) {
    int n = drain(in, out, len, ecount, *num & 15);
    uint32_t ctr = load_be32(counter + 12);
    while (len >= 16) {
        size_t blocks = len / 16;
        // Split where the 32-bit counter wraps: the stream cannot carry.
        const uint64_t room = (uint64_t{1} << 32) - ctr;
        if (blocks >= room) blocks = static_cast<size_t>(room);
        tamzel::call(stream, in, out, blocks, key, static_cast<const unsigned char*>(counter));
        ctr += static_cast<uint32_t>(blocks);
        store_be32(counter + 12, ctr);
        if (ctr == 0) increment_be(counter, 12);
        in += 16 * blocks;
        out += 16 * blocks;
        len -= 16 * blocks;
    }
    if (len) {
        std::memset(ecount, 0, 16);
        tamzel::call(stream, static_cast<const unsigned char*>(ecount), ecount, size_t{1}, key,
                     static_cast<const unsigned char*>(counter));
        ++ctr;
        store_be32(counter + 12, ctr);
        if (ctr == 0) increment_be(counter, 12);
        xor_bytes(out, in, ecount, len);
        n = static_cast<int>(len);
    }
    *num = n;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_ctr128_keystream_crypt, CRYPTO_ctr128_keystream_crypt);
TAMZEL_SLOT(CRYPTO_ctr128_crypt_ctr32, CRYPTO_ctr128_crypt_ctr32);
