// XTS (IEEE 1619) over two block functions, with ciphertext stealing for a
// partial last block.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

namespace {

// T * alpha, T a little-endian 128-bit number.
inline void xts_double(unsigned char t[16]) {  // CT: no branch on the tweak
    const unsigned char carry = static_cast<unsigned char>(t[15] >> 7);
    for (int i = 15; i > 0; --i) t[i] = static_cast<unsigned char>((t[i] << 1) | (t[i - 1] >> 7));
    t[0] = static_cast<unsigned char>((t[0] << 1) ^ (0x87 & (0u - carry)));
}

inline void xts_block(const XTS128_STATE* s, const unsigned char* in, unsigned char* out, const unsigned char* t) {
    unsigned char x[16];
    xor_bytes(x, in, t, 16);
    run(s->data_block, x, x, s->data_key);
    xor_bytes(out, x, t, 16);
}

}  // namespace

extern "C" {

int CRYPTO_xts128_tweak_crypt(const XTS128_STATE* s, const unsigned char iv[16], const unsigned char* in,
                              unsigned char* out, size_t len, int enc) {
    if (len < 16) return -1;
    tamzel::SecretBuffer<16> t;
    run(s->tweak_block, iv, t, s->tweak_key);
    const size_t r = len % 16;
    size_t blocks = len / 16;
    if (r && !enc) --blocks;  // the last whole block waits for the stealing step
    for (size_t k = 0; k < blocks; ++k, in += 16, out += 16) {
        xts_block(s, in, out, t);
        if (k + 1 < blocks || r) xts_double(t);
    }
    if (r) {
        tamzel::SecretBuffer<16> q;
        if (enc) {
            // The last whole ciphertext block gives up its first r bytes.
            unsigned char* last = out - 16;
            for (size_t i = 0; i < r; ++i) {
                const unsigned char p = in[i];
                out[i] = last[i];
                last[i] = p;
            }
            xts_block(s, last, last, t);
        } else {
            unsigned char t2[16];
            std::memcpy(t2, t, 16);
            xts_double(t2);
            xts_block(s, in, q, t2);
            for (size_t i = 0; i < r; ++i) {
                const unsigned char c = in[16 + i];
                out[16 + i] = q[i];
                q[i] = c;
            }
            xts_block(s, q, out, t);
        }
    }
    return 0;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_xts128_tweak_crypt, CRYPTO_xts128_tweak_crypt);
