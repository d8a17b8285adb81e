// IGE and bi-directional IGE over the table set. IGE chains on both the
// previous ciphertext block (y) and the previous plaintext block (x).
#include <cstring>

#include "crypto/aes/aes_local.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

namespace {

struct Chain {
    unsigned char y[16], x[16];
    explicit Chain(const unsigned char* iv) {
        std::memcpy(y, iv, 16);
        std::memcpy(x, iv + 16, 16);
    }
    ~Chain() { VARNEL_wipe(this, sizeof(*this)); }
};

// Encrypting: c = E(p ^ y) ^ x; y = c, x = p. Decrypting: p = D(c ^ x) ^ y;
// y = c, x = p. Blocks go through local copies, so in == out works.
void ige_block(const unsigned char* in, unsigned char* out, const AES_SCHED* k, Chain& c, bool enc) {
    tamzel::SecretBuffer<16> src;
    tamzel::SecretBuffer<16> t;
    std::memcpy(src, in, 16);
    for (int i = 0; i < 16; ++i) t[i] = src[i] ^ (enc ? c.y[i] : c.x[i]);
    enc ? AES_encrypt_block(t, t, k) : AES_decrypt_block(t, t, k);
    for (int i = 0; i < 16; ++i) t[i] ^= enc ? c.x[i] : c.y[i];
    std::memcpy(out, t, 16);
    std::memcpy(c.y, enc ? t : src, 16);
    std::memcpy(c.x, enc ? src : t, 16);
}

// The requirements both IGE forms share; a violation processes nothing.
bool usable(const unsigned char* in, const unsigned char* out, size_t len, const AES_SCHED* k,
            const unsigned char* iv, int direction) {
    if (!in || !out || !k || !iv) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER);
        return false;
    }
    if ((direction != AES_ENCRYPT && direction != AES_DECRYPT) || len % AES_BLOCK_SIZE) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT);
        return false;
    }
    return true;
}

}  // namespace

extern "C" {

void AES_ige_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                   unsigned char chaining[32], int direction) {
    if (!len || !usable(in, out, len, schedule, chaining, direction)) return;
    Chain c(chaining);
    for (size_t i = 0; i < len; i += 16) ige_block(in + i, out + i, schedule, c, direction == AES_ENCRYPT);
    std::memcpy(chaining, c.y, 16);
    std::memcpy(chaining + 16, c.x, 16);
}

// Two passes: encrypting, forwards from in to out and then backwards over
// out; decrypting, backwards from in to out and then forwards over out.
void AES_bi_ige_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                      const AES_SCHED*, const unsigned char iv[64], int direction) {
    if (!usable(in, out, len, schedule, iv, direction)) return;
    const bool enc = direction == AES_ENCRYPT;
    const size_t n = len / 16;
    {
        Chain c(enc ? iv : iv + 32);
        for (size_t k = 0; k < n; ++k) {
            const size_t b = enc ? k : n - 1 - k;
            ige_block(in + 16 * b, out + 16 * b, schedule, c, enc);
        }
    }
    Chain c(enc ? iv + 32 : iv);
    for (size_t k = 0; k < n; ++k) {
        const size_t b = enc ? n - 1 - k : k;
        ige_block(out + 16 * b, out + 16 * b, schedule, c, enc);
    }
}

}  // extern "C"

TAMZEL_SLOT(AES_ige_crypt, AES_ige_crypt);
TAMZEL_SLOT(AES_bi_ige_crypt, AES_bi_ige_crypt);
