// ChaCha20, four blocks a pass with one state word of all four per vector.
#include "crypto/chacha/chacha_local.h"
#include "internal/chacha.h"

using namespace tamzel::chacha;

extern "C" void chacha20_power8_keystream_xor(unsigned char* out, const unsigned char* inp,
                                              size_t len, const uint32_t key[8],
                                              const uint32_t counter[4]) {
    Work<4> w;
    for (uint32_t c = counter[0]; len; c += 4) {  // public: the length
        blocks(w, key, counter, c);
        for (size_t b = 0; b < 4 && len; ++b) {
            if (len < kBlock) {
                xor_partial(out, inp, len, w.ks[b]);
                len = 0;
                break;
            }
            xor_block(out, inp, w.ks[b]);
            len -= kBlock;
            inp += kBlock;
            out += kBlock;
        }
    }
    w.wipe();
}
