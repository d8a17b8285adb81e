// ChaCha20, one block at a time.
#include "crypto/chacha/chacha_local.h"
#include "internal/chacha.h"

using namespace tamzel::chacha;

// The caller's counter array is only read, never advanced: a 130-byte call with counter[0] = 5
// uses blocks 5, 6 and 7, and the caller must work out where a later call starts.
extern "C" void chacha20_integer_core(unsigned char* out, const unsigned char* inp, size_t len,
                                      const uint32_t key[8], const uint32_t counter[4]) {
    Work<1> w;
    uint32_t c = counter[0];
    for (; len >= kBlock; len -= kBlock, inp += kBlock, out += kBlock, ++c) {
        blocks(w, key, counter, c);
        xor_block(out, inp, w.ks[0]);
    }
    if (len) {  // public: the length
        // The loop has already stepped c past the last whole block, so the tail gets a block of
        // its own.
        blocks(w, key, counter, c);
        xor_partial(out, inp, len, w.ks[0]);
    }
    w.wipe();
}

extern "C" void chacha20_integer_keystream_xor(unsigned char* out, const unsigned char* inp,
                                               size_t len, const uint32_t key[8],
                                               const uint32_t counter[4]) {
    if (len == 0) return;
    chacha20_integer_core(out, inp, len, key, counter);
}
