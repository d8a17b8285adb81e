// Camellia key setup and one-block entries.
#include "crypto/camellia/camellia_local.h"
#include "internal/slots.h"
#include "varnel/camellia.h"

// Expands a Camellia key into a schedule and runs single 16-byte blocks through it. Key setup
// stores the subkeys together with their grand-round count, and both directions read the two back,
// so setup must have returned 0 before a block call. One schedule serves encryption and
// decryption.
int Camellia_prepare_key(const unsigned char* key, uint32_t bits, CAMELLIA_SCHED* sched) {
    if (key == nullptr || sched == nullptr) return -1;
    if (bits != 128 && bits != 192 && bits != 256) return -2;
    sched->grand_rounds = camellia_expand_key(bits, key, sched->subkeys);
    return 0;
}

void Camellia_encrypt_block(const unsigned char* in, unsigned char* out, const CAMELLIA_SCHED* sched) {
    camellia_encrypt_rounds(sched->grand_rounds, in, sched->subkeys, out);
}

void Camellia_decrypt_block(const unsigned char* in, unsigned char* out, const CAMELLIA_SCHED* sched) {
    camellia_decrypt_rounds(sched->grand_rounds, in, sched->subkeys, out);
}

void Camellia_ecb_block(const unsigned char* in, unsigned char* out, const CAMELLIA_SCHED* sched, int32_t enc) {
    // Exactly 1 encrypts; 0, -1 and 2 all decrypt.
    if (enc == 1)
        Camellia_encrypt_block(in, out, sched);
    else
        Camellia_decrypt_block(in, out, sched);
}

TAMZEL_SLOT(Camellia_prepare_key, Camellia_prepare_key);
TAMZEL_SLOT(Camellia_encrypt_block, Camellia_encrypt_block);
TAMZEL_SLOT(Camellia_decrypt_block, Camellia_decrypt_block);
TAMZEL_SLOT(Camellia_ecb_block, Camellia_ecb_block);
