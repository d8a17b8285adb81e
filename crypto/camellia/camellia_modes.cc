// Camellia over the generic modes: each runner adds the block function.
#include "internal/block_thunk.h"
#include "internal/slots.h"
#include "varnel/camellia.h"
#include "varnel/modes.h"

namespace {

// Binds the Camellia block functions to the shared mode code, which does the chaining while the
// caller holds the schedule, IV and position. CFB, CTR and OFB XOR the data with encrypted blocks,
// so this one encrypting function serves both of their directions. CBC alone also needs the
// decrypting one.
constexpr BLOCK128_FN kEncrypt = tamzel::block_fn<&Camellia_encrypt_block>;

}  // namespace

void Camellia_cbc_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                      unsigned char* iv, int32_t enc) {
    // Both block functions are handed over because CBC decryption runs the inverse cipher; enc
    // picks the direction.
    tamzel::cbc_run<&Camellia_encrypt_block, &Camellia_decrypt_block>(in, out, len, sched, iv, enc);
}

void Camellia_cfb128_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                         unsigned char* iv, int* num, int32_t enc) {
    CRYPTO_cfb128_feedback_crypt(in, out, len, sched, iv, num, enc, kEncrypt);
}

// The length counts bits here, not bytes: 16 whole bytes are passed as 128.
void Camellia_cfb1_run(const unsigned char* in, unsigned char* out, size_t bits, const CAMELLIA_SCHED* sched,
                       unsigned char* iv, int* num, int32_t enc) {
    CRYPTO_cfb128_bitwise_crypt(in, out, bits, sched, iv, num, enc, kEncrypt);
}

void Camellia_cfb8_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                       unsigned char* iv, int* num, int32_t enc) {
    CRYPTO_cfb128_bytewise_crypt(in, out, len, sched, iv, num, enc, kEncrypt);
}

// There is no enc argument, since XORing with the same keystream again restores the data.
// Decrypting must therefore start from the same counter value.
void Camellia_ctr128_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                         unsigned char* counter, unsigned char* ecount, int* num) {
    CRYPTO_ctr128_keystream_crypt(in, out, len, sched, counter, ecount, num, kEncrypt);
}

// Also its own inverse, given the same key and starting IV.
void Camellia_ofb128_run(const unsigned char* in, unsigned char* out, size_t len, const CAMELLIA_SCHED* sched,
                         unsigned char* iv, int* num) {
    CRYPTO_ofb128_keystream_crypt(in, out, len, sched, iv, num, kEncrypt);
}

TAMZEL_SLOT(Camellia_cbc_run, Camellia_cbc_run);
TAMZEL_SLOT(Camellia_cfb128_run, Camellia_cfb128_run);
TAMZEL_SLOT(Camellia_cfb1_run, Camellia_cfb1_run);
TAMZEL_SLOT(Camellia_cfb8_run, Camellia_cfb8_run);
TAMZEL_SLOT(Camellia_ctr128_run, Camellia_ctr128_run);
TAMZEL_SLOT(Camellia_ofb128_run, Camellia_ofb128_run);
