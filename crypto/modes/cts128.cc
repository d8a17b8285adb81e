// CBC ciphertext stealing. The swap form (CS3) always exchanges the last
// two blocks; the NIST form (CS1) keeps natural order and is plain CBC for
// whole blocks. Each has a block-function and a CBC-function form; all leave
// the final ciphertext block in iv.
#include <cstring>

#include "crypto/modes/modes_local.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/wiped.h"

using namespace tamzel::modes;

namespace {

// The final block from the zero-padded tail, chained on iv, built in iv.
void final_block(const unsigned char* tail, size_t r, const void* key, unsigned char iv[16], BLOCK128_FN block) {
    // iv holds the previous ciphertext block, so XORing r bytes and leaving the rest is the
    // chaining of a zero-padded tail.
    for (size_t i = 0; i < r; ++i) iv[i] ^= tail[i];
    run(block, iv, iv, key);
}

void final_block_cbc(const unsigned char* tail, size_t r, unsigned char* out, const void* key,
                     unsigned char iv[16], CBC128_STREAM_FN cbc) {
    tamzel::SecretBuffer<16> t{};
    std::memcpy(t, tail, r);
    tamzel::call(cbc, static_cast<const unsigned char*>(t), out, size_t{16}, key, iv, 1);
}

// Recovers the two last plaintext blocks from the stolen-from block's first
// r bytes (part) and the final block (fin); out receives 16 + r bytes.
void steal_back(const unsigned char* part, const unsigned char* fin, size_t r, unsigned char* out, const void* key,
                unsigned char iv[16], BLOCK128_FN block) {
    unsigned char f[16];
    tamzel::SecretBuffer<16> c;
    tamzel::SecretBuffer<16> d;
    // fin and part are both copied before out is written, since out may overlap them when
    // decrypting in place.
    std::memcpy(f, fin, 16);
    run(block, f, d, key);
    std::memcpy(c, d, 16);
    // The tail was padded with zeros before its XOR, so the bytes of d from r on are the missing
    // end of the stolen-from block. With r = 4, c takes 4 bytes of part and 12 of d.
    std::memcpy(c, part, r);
    for (size_t i = 0; i < r; ++i) out[16 + i] = d[i] ^ c[i];
    run(block, c, d, key);
    xor_bytes(out, d, iv, 16);
    std::memcpy(iv, f, 16);
}

void steal_back_cbc(const unsigned char* part, const unsigned char* fin, size_t r, unsigned char* out,
                    const void* key, unsigned char iv[16], CBC128_STREAM_FN cbc) {
    // The upper half doubles as the zero IV of the first call, which leaves
    // the final block there.
    tamzel::SecretBuffer<32> w{};
    tamzel::call(cbc, fin, static_cast<unsigned char*>(w), size_t{16}, key, w + 16, 0);
    // This completes the stolen-from block in front of the final block, so one CBC call decrypts
    // both. Of the last 16 bytes only r are text; the rest is the zero padding.
    std::memcpy(w, part, r);
    tamzel::call(cbc, static_cast<const unsigned char*>(w), static_cast<unsigned char*>(w), size_t{32}, key, iv, 0);
    std::memcpy(out, w, 16 + r);
}

// The result is 1 to 16, not 0: 33 gives 1 and 32 gives 16, so a message of whole blocks also has
// a last block to swap.
inline size_t swap_residue(size_t len) { return len % 16 ? len % 16 : 16; }

}  // namespace

extern "C" {

size_t CRYPTO_cts128_swap_encrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block) {
    // A single block has no neighbour to steal from; 0 is returned with out and iv untouched.
    if (len <= 16) return 0;
    const size_t r = swap_residue(len), head = len - r;
    CRYPTO_cbc128_chain_encrypt(in, out, head, key, iv, block);
    // The tail goes into iv before anything is written at out + head, which in place is the tail
    // itself.
    final_block(in + head, r, key, iv, block);
    // The previous block's first r bytes must move before the final block takes its place. For 20
    // bytes they go to offsets 16 to 19, and the final block to 0 to 15.
    std::memcpy(out + head, out + head - 16, r);
    std::memcpy(out + head - 16, iv, 16);
    return len;
}

size_t CRYPTO_cts128_swap_encrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc) {
    if (len <= 16) return 0;
    const size_t r = swap_residue(len), head = len - r;
    tamzel::call(cbc, in, out, head, key, iv, 1);
    unsigned char tail[16];
    // In place, the next copy overwrites the tail before it is encrypted, hence this one.
    std::memcpy(tail, in + head, r);
    std::memcpy(out + head, out + head - 16, r);
    final_block_cbc(tail, r, out + head - 16, key, iv, cbc);
    return len;
}

size_t CRYPTO_cts128_swap_decrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block) {
    if (len <= 16) return 0;
    // The final block stands first, at head, and the r-byte piece 16 bytes after it: 36 bytes give
    // r = 4 and head = 16. For 17 to 32 bytes head is 0.
    const size_t r = swap_residue(len), head = len - 16 - r;
    CRYPTO_cbc128_chain_decrypt(in, out, head, key, iv, block);
    steal_back(in + head + 16, in + head, r, out + head, key, iv, block);
    return len;
}

size_t CRYPTO_cts128_swap_decrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc) {
    if (len <= 16) return 0;
    const size_t r = swap_residue(len), head = len - 16 - r;
    if (head) tamzel::call(cbc, in, out, head, key, iv, 0);
    steal_back_cbc(in + head + 16, in + head, r, out + head, key, iv, cbc);
    return len;
}

size_t CRYPTO_cts128_nist_encrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block) {
    // Unlike the swap form, this one takes a single whole block, as plain CBC.
    if (len < 16) return 0;
    const size_t r = len % 16, head = len - r;
    CRYPTO_cbc128_chain_encrypt(in, out, head, key, iv, block);
    if (!r) return len;
    final_block(in + head, r, key, iv, block);
    // Overwrites the last 16 - r bytes of the previous block, whose first r stay in place: for 20
    // bytes the final block lies at offsets 4 to 19.
    std::memcpy(out + head - 16 + r, iv, 16);
    return len;
}

size_t CRYPTO_cts128_nist_encrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc) {
    if (len < 16) return 0;
    const size_t r = len % 16, head = len - r;
    unsigned char tail[16];
    std::memcpy(tail, in + head, r);
    tamzel::call(cbc, in, out, head, key, iv, 1);
    if (!r) return len;
    final_block_cbc(tail, r, out + head - 16 + r, key, iv, cbc);
    return len;
}

size_t CRYPTO_cts128_nist_decrypt_block(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                        unsigned char iv[16], BLOCK128_FN block) {
    if (len < 16) return 0;
    const size_t r = len % 16;
    if (!r) {
        CRYPTO_cbc128_chain_decrypt(in, out, len, key, iv, block);
        return len;
    }
    const size_t head = len - 16 - r;
    CRYPTO_cbc128_chain_decrypt(in, out, head, key, iv, block);
    // The r-byte piece comes first here, then the final block: for 20 bytes, at offsets 0 and 4.
    steal_back(in + head, in + head + r, r, out + head, key, iv, block);
    return len;
}

size_t CRYPTO_cts128_nist_decrypt_cbc(const unsigned char* in, unsigned char* out, size_t len, const void* key,
                                      unsigned char iv[16], CBC128_STREAM_FN cbc) {
    if (len < 16) return 0;
    const size_t r = len % 16;
    if (!r) {
        tamzel::call(cbc, in, out, len, key, iv, 0);
        return len;
    }
    const size_t head = len - 16 - r;
    // With head 0, iv still holds the caller's value, and the first plaintext block is chained on
    // that.
    if (head) tamzel::call(cbc, in, out, head, key, iv, 0);
    steal_back_cbc(in + head, in + head + r, r, out + head, key, iv, cbc);
    return len;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_cts128_swap_encrypt_block, CRYPTO_cts128_swap_encrypt_block);
TAMZEL_SLOT(CRYPTO_cts128_swap_decrypt_block, CRYPTO_cts128_swap_decrypt_block);
TAMZEL_SLOT(CRYPTO_cts128_swap_encrypt_cbc, CRYPTO_cts128_swap_encrypt_cbc);
TAMZEL_SLOT(CRYPTO_cts128_swap_decrypt_cbc, CRYPTO_cts128_swap_decrypt_cbc);
TAMZEL_SLOT(CRYPTO_cts128_nist_encrypt_block, CRYPTO_cts128_nist_encrypt_block);
TAMZEL_SLOT(CRYPTO_cts128_nist_decrypt_block, CRYPTO_cts128_nist_decrypt_block);
TAMZEL_SLOT(CRYPTO_cts128_nist_encrypt_cbc, CRYPTO_cts128_nist_encrypt_cbc);
TAMZEL_SLOT(CRYPTO_cts128_nist_decrypt_cbc, CRYPTO_cts128_nist_decrypt_cbc);
