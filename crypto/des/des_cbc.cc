// DES CBC family: CBC (with and without IV write-back), triple-DES CBC,
// PCBC and the whitened DESX-style CBC. A final partial block is zero
// padded and written whole when encrypting; when decrypting a whole block
// is read and only the remaining bytes are written.
#include <cstring>

#include "crypto/des/des_local.h"
#include "internal/slots.h"

namespace {

using namespace tamzel::des;

// Loads n (1 to 8) bytes, the rest zero.
inline void load_partial(const unsigned char* in, size_t n, uint32_t w[2]) {
    unsigned char b[8] = {};
    std::memcpy(b, in, n);
    load_block(b, w);
}
inline void store_partial(const uint32_t w[2], unsigned char* out, size_t n) {
    unsigned char b[8];
    store_block(w, b);
    std::memcpy(out, b, n);
}

/* Chained CBC: C_i = E(P_i ^ C_(i-1) ^ in_white) ^ out_white. Plain CBC has
 * both whitening words zero. Returns the last ciphertext block in iv. */
template <class Cipher>
void cbc(const Cipher& c, const unsigned char* in, unsigned char* out, size_t len, uint32_t iv[2],
         const uint32_t inw[2], const uint32_t outw[2], bool enc) {
    uint32_t w[2];
    if (enc) {
        for (; len > 0; len = len > 8 ? len - 8 : 0, in += 8, out += 8) {
            load_partial(in, len < 8 ? len : 8, w);
            w[0] ^= iv[0] ^ inw[0];
            w[1] ^= iv[1] ^ inw[1];
            c.encrypt(w);
            w[0] ^= outw[0];
            w[1] ^= outw[1];
            store_block(w, out);
            iv[0] = w[0];
            iv[1] = w[1];
        }
    } else {
        for (; len > 0; len = len > 8 ? len - 8 : 0, in += 8, out += 8) {
            uint32_t ct[2];
            load_block(in, ct);
            w[0] = ct[0] ^ outw[0];
            w[1] = ct[1] ^ outw[1];
            c.decrypt(w);
            w[0] ^= iv[0] ^ inw[0];
            w[1] ^= iv[1] ^ inw[1];
            store_partial(w, out, len < 8 ? len : 8);
            iv[0] = ct[0];
            iv[1] = ct[1];
        }
    }
}

constexpr uint32_t kZero[2] = {0, 0};

}  // namespace

void DES_cbc_run_fixed_iv(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                          unsigned char iv[8], int enc) {
    uint32_t v[2];
    load_block(iv, v);
    cbc(Single{ks}, in, out, length, v, kZero, kZero, enc != 0);
}

void DES_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                 unsigned char iv[8], int enc) {
    uint32_t v[2];
    load_block(iv, v);
    cbc(Single{ks}, in, out, length, v, kZero, kZero, enc != 0);
    store_block(v, iv);
}

void DES_ede3_cbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks1,
                      const DES_SCHED* ks2, const DES_SCHED* ks3, unsigned char iv[8], int enc) {
    uint32_t v[2];
    load_block(iv, v);
    cbc(Ede3{ks1, ks2, ks3}, in, out, length, v, kZero, kZero, enc != 0);
    store_block(v, iv);
}

void DES_xcbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                  unsigned char iv[8], const unsigned char in_white[8], const unsigned char out_white[8],
                  int enc) {
    uint32_t v[2], inw[2], outw[2];
    load_block(iv, v);
    load_block(in_white, inw);
    load_block(out_white, outw);
    cbc(Single{ks}, in, out, length, v, inw, outw, enc != 0);
    store_block(v, iv);
}

// PCBC: C_i = E(P_i ^ P_(i-1) ^ C_(i-1)), with P_0 ^ C_0 = iv.
void DES_pcbc_run(const unsigned char* in, unsigned char* out, size_t length, const DES_SCHED* ks,
                  unsigned char iv[8], int enc) {
    uint32_t v[2], w[2];
    load_block(iv, v);
    for (; length > 0; length = length > 8 ? length - 8 : 0, in += 8, out += 8) {
        size_t n = length < 8 ? length : 8;
        if (enc) {
            uint32_t p[2];
            load_partial(in, n, p);
            w[0] = p[0] ^ v[0];
            w[1] = p[1] ^ v[1];
            DES_process_block(w, ks, 1);
            store_block(w, out);
            v[0] = p[0] ^ w[0];
            v[1] = p[1] ^ w[1];
        } else {
            uint32_t ct[2];
            load_block(in, ct);
            w[0] = ct[0];
            w[1] = ct[1];
            DES_process_block(w, ks, 0);
            w[0] ^= v[0];
            w[1] ^= v[1];
            store_partial(w, out, n);
            v[0] = w[0] ^ ct[0];
            v[1] = w[1] ^ ct[1];
        }
    }
}

TAMZEL_SLOT(DES_cbc_run_fixed_iv, DES_cbc_run_fixed_iv);
TAMZEL_SLOT(DES_cbc_run, DES_cbc_run);
TAMZEL_SLOT(DES_xcbc_run, DES_xcbc_run);
TAMZEL_SLOT(DES_ede3_cbc_run, DES_ede3_cbc_run);
TAMZEL_SLOT(DES_pcbc_run, DES_pcbc_run);
