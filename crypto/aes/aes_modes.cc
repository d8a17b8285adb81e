// The exported AES operations: the table set bound to the generic modes.
#include "crypto/aes/aes_local.h"
#include "internal/block_thunk.h"
#include "internal/slots.h"

namespace {
// Exposes the table set's AES as C functions, one block at a time or through a mode. ECB calls the
// block functions directly; the other modes hand the caller's buffers, schedule and IV to generic
// routines along with the block function to use. Nothing is kept here between calls, so chaining
// state sits in the caller's iv and num.
constexpr BLOCK128_FN kEnc = tamzel::block_fn<&AES_encrypt_block>;
constexpr BLOCK128_FN kDec = tamzel::block_fn<&AES_decrypt_block>;
}  // namespace

extern "C" {

const char* AES_options_text(void) { return "aes(partial)"; }

void AES_ecb_crypt(const unsigned char in[16], unsigned char out[16], const AES_SCHED* schedule, int direction) {
    // Any direction other than AES_ENCRYPT decrypts, and the schedule must have been prepared for
    // the direction chosen.
    if (direction == AES_ENCRYPT)
        AES_encrypt_block(in, out, schedule);
    else
        AES_decrypt_block(in, out, schedule);
}

void AES_cbc_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                   unsigned char iv[16], int enc) {
    tamzel::cbc_run<&AES_encrypt_block, &AES_decrypt_block>(in, out, len, schedule, iv, enc);
}

void AES_cfb128_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                      unsigned char iv[16], int* num, int enc) {
    // CFB runs the forward cipher both ways, so decryption needs an encryption schedule too.
    CRYPTO_cfb128_feedback_crypt(in, out, len, schedule, iv, num, enc, kEnc);
}

void AES_cfb1_crypt(const unsigned char* in, unsigned char* out, size_t bits, const AES_SCHED* schedule,
                    unsigned char iv[16], int* num, int enc) {
    // The length counts bits here, so 16 stands for two bytes.
    CRYPTO_cfb128_bitwise_crypt(in, out, bits, schedule, iv, num, enc, kEnc);
}

void AES_cfb8_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                    unsigned char iv[16], int* num, int enc) {
    CRYPTO_cfb128_bytewise_crypt(in, out, len, schedule, iv, num, enc, kEnc);
}

void AES_ofb128_crypt(const unsigned char* in, unsigned char* out, size_t len, const AES_SCHED* schedule,
                      unsigned char iv[16], int* num) {
    // No enc argument: the keystream is independent of the data, so the same call encrypts and
    // decrypts.
    CRYPTO_ofb128_keystream_crypt(in, out, len, schedule, iv, num, kEnc);
}

size_t AES_keywrap_seal(const AES_SCHED* schedule, const unsigned char* iv, unsigned char* out,
                        const unsigned char* in, size_t len) {
    return CRYPTO_keywrap128_seal(schedule, iv, out, in, len, kEnc);
}

size_t AES_keywrap_open(const AES_SCHED* schedule, const unsigned char* iv, unsigned char* out,
                        const unsigned char* in, size_t len) {
    // Unwrapping inverts the block cipher, hence kDec and a decryption schedule.
    return CRYPTO_keywrap128_open(schedule, iv, out, in, len, kDec);
}

}  // extern "C"

TAMZEL_SLOT(AES_options_text, AES_options_text);
TAMZEL_SLOT(AES_ecb_crypt, AES_ecb_crypt);
TAMZEL_SLOT(AES_cbc_crypt, AES_cbc_crypt);
TAMZEL_SLOT(AES_cfb128_crypt, AES_cfb128_crypt);
TAMZEL_SLOT(AES_cfb1_crypt, AES_cfb1_crypt);
TAMZEL_SLOT(AES_cfb8_crypt, AES_cfb8_crypt);
TAMZEL_SLOT(AES_ofb128_crypt, AES_ofb128_crypt);
TAMZEL_SLOT(AES_keywrap_seal, AES_keywrap_seal);
TAMZEL_SLOT(AES_keywrap_open, AES_keywrap_open);
