/* The public SEED header compiles as C and links from C. */
#include "varnel/seed.h"

void misc_c_seed_block(const unsigned char key[16], unsigned char block[16]) {
    SEED_SCHED s;
    SEED_prepare_key(key, &s);
    SEED_ecb_block(block, block, &s, 1);
}
