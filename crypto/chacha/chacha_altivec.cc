// ChaCha20, four blocks a pass: one on the scalar lane and three on vector
// lanes, for calls of at least 256 bytes; the rest goes to the integer core.
#include "crypto/chacha/chacha_local.h"
#include "internal/chacha.h"

using namespace tamzel::chacha;

namespace {
constexpr size_t kPass = 4 * kBlock;
}

extern "C" void chacha20_altivec_keystream_xor(unsigned char* out, const unsigned char* inp,
                                               size_t len, const uint32_t key[8],
                                               const uint32_t counter[4]) {
    if (len < kPass) {  // public: the length
        chacha20_integer_keystream_xor(out, inp, len, key, counter);
        return;
    }
    Work<1> scalar;
    Work<3> lanes;
    uint32_t c = counter[0];
    for (; len >= kPass; len -= kPass, inp += kPass, out += kPass, c += 4) {
        blocks(scalar, key, counter, c);
        blocks(lanes, key, counter, c + 1);
        xor_block(out, inp, scalar.ks[0]);
        for (size_t b = 0; b < 3; ++b) xor_block(out + (b + 1) * kBlock, inp + (b + 1) * kBlock, lanes.ks[b]);
    }
    scalar.wipe();
    lanes.wipe();
    if (len) {
        const uint32_t reached[4] = {c, counter[1], counter[2], counter[3]};
        chacha20_integer_core(out, inp, len, key, reached);
    }
}
