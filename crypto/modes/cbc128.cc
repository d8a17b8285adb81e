// CBC over a block function, with a zero-padded trailing partial block.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

extern "C" {

// Encrypts and decrypts in CBC mode with any 16-byte block function, and leaves the last
// ciphertext block in iv so that a following call continues the chain. Both directions treat a
// partial last block as a whole one on the ciphertext side: encrypting 20 bytes writes 32, and
// decrypting with len 20 reads 32 but writes 20. Buffers must be sized for that, and a partial
// block belongs in the final call.
void CRYPTO_cbc128_chain_encrypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                 unsigned char iv[16], BLOCK128_FN block) {
    if (!len) return;
    const unsigned char* chain = iv;
    for (; len >= 16; len -= 16, in += 16, out += 16) {
        xor_bytes(out, in, chain, 16);
        run(block, out, out, key);
        // The chain points at the ciphertext just written, which saves a copy per block.
        chain = out;
    }
    if (len) {
        // The plaintext tail is padded with zeros; a whole block is written.
        for (size_t i = 0; i < 16; ++i) out[i] = i < len ? in[i] ^ chain[i] : chain[i];
        run(block, out, out, key);
        chain = out;
    }
    if (chain != iv) std::memcpy(iv, chain, 16);
}

void CRYPTO_cbc128_chain_decrypt(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                 unsigned char iv[16], BLOCK128_FN block) {
    if (!len) return;
    tamzel::SecretBuffer<16> scratch;
    // In place, writing the plaintext destroys the ciphertext that the next block needs, so each
    // byte is saved into iv first. With separate buffers a pointer into the input is enough.
    if (in == out) {
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            run(block, in, scratch, key);
            for (int i = 0; i < 16; ++i) {
                unsigned char t = in[i];
                out[i] = scratch[i] ^ iv[i];
                iv[i] = t;
            }
        }
    } else if (len >= 16) {
        const unsigned char* prev = iv;
        for (; len >= 16; len -= 16, in += 16, out += 16) {
            run(block, in, out, key);
            xor_bytes(out, out, prev, 16);
            prev = in;
        }
        std::memcpy(iv, prev, 16);
    }
    if (len) {
        // Reads a whole input block, writes only len bytes; iv ends as that block.
        run(block, in, scratch, key);
        for (size_t i = 0; i < 16; ++i) {
            // Read before out[i] is written, since both may be the same byte.
            unsigned char t = in[i];
            if (i < len) out[i] = scratch[i] ^ iv[i];
            iv[i] = t;
        }
    }
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_cbc128_chain_encrypt, CRYPTO_cbc128_chain_encrypt);
TAMZEL_SLOT(CRYPTO_cbc128_chain_decrypt, CRYPTO_cbc128_chain_decrypt);
