/* The public Camellia and SEED headers compile as C and link from C. */
#include "varnel/camellia.h"
#include "varnel/seed.h"

int block_c_camellia_block(const unsigned char key[16], unsigned char block[16]) {
    CAMELLIA_SCHED s;
    if (Camellia_prepare_key(key, 128, &s) != 0) return 0;
    Camellia_encrypt_block(block, block, &s);
    return 1;
}

void block_c_seed_block(const unsigned char key[16], unsigned char block[16]) {
    SEED_SCHED s;
    SEED_prepare_key(key, &s);
    SEED_ecb_block(block, block, &s, 1);
}
