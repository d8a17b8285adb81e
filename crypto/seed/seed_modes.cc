// SEED over the generic modes: each runner adds the block function.
#include "internal/block_thunk.h"
#include "internal/slots.h"
#include "varnel/modes.h"
#include "varnel/seed.h"

namespace {

// Runs SEED in CBC, CFB128 and OFB128 by handing its block functions to shared mode code. CBC
// needs both cipher directions, while the feedback modes use kEncrypt even to decrypt, since they
// XOR the data with output of the forward cipher.
constexpr BLOCK128_FN kEncrypt = tamzel::block_fn<&SEED_encrypt_block>;

}  // namespace

void SEED_cbc_run(const unsigned char* in, unsigned char* out, size_t len, const SEED_SCHED* sched,
                  unsigned char iv[16], int32_t enc) {
    tamzel::cbc_run<&SEED_encrypt_block, &SEED_decrypt_block>(in, out, len, sched, iv, enc);
}

void SEED_cfb128_run(const unsigned char* in, unsigned char* out, size_t len, const SEED_SCHED* sched,
                     unsigned char iv[16], int* num, int32_t enc) {
    // CFB still needs enc, because the ciphertext fed back is the output when encrypting but the
    // input when decrypting.
    CRYPTO_cfb128_feedback_crypt(in, out, len, sched, iv, num, enc, kEncrypt);
}

void SEED_ofb128_run(const unsigned char* in, unsigned char* out, size_t len, const SEED_SCHED* sched,
                     unsigned char iv[16], int* num) {
    CRYPTO_ofb128_keystream_crypt(in, out, len, sched, iv, num, kEncrypt);
}

TAMZEL_SLOT(SEED_cbc_run, SEED_cbc_run);
TAMZEL_SLOT(SEED_cfb128_run, SEED_cfb128_run);
TAMZEL_SLOT(SEED_ofb128_run, SEED_ofb128_run);
