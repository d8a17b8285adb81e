// What the single- and triple-DES records share: the random key of control
// 6 and the one-bit CFB loop over an n-bit CFB core.
#ifndef TAMZEL_CRYPTO_EVP_E_DES_LOCAL_H
#define TAMZEL_CRYPTO_EVP_E_DES_LOCAL_H

#include "e_glue.h"
#include "varnel/des.h"

extern "C" {
int RAND_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);
int RAND_priv_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);
}

namespace tamzel::rec {

// `len` private random bytes with odd parity in each whole DES key.
inline int des_random_key(unsigned char* key, int len) {
    if (len < 0 || RAND_priv_bytes_ex(nullptr, key, size_t(len), 0) <= 0) return 0;
    for (int at = 0; at + 8 <= len; at += 8) DES_force_odd_parity(key + at);
    return 1;
}

// CFB with one bit of feedback, a bit at a time (most significant first):
// the bit goes through `step` in the top bit of a one-byte buffer and the
// top bit of the result replaces it in the output.
template <class Step>
void cfb1_bits(const unsigned char* in, unsigned char* out, size_t bits, Step step) {
    for (size_t n = 0; n < bits; n++) {
        const unsigned shift = unsigned(n % 8);
        unsigned char c[1] = {static_cast<unsigned char>((in[n / 8] << shift) & 0x80)}, d[1];
        step(c, d);
        out[n / 8] = static_cast<unsigned char>((out[n / 8] & ~(0x80u >> shift)) | ((d[0] & 0x80u) >> shift));
    }
}

}  // namespace tamzel::rec

#endif
