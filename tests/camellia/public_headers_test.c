/* The public Camellia header compiles as C and links from C. */
#include "varnel/camellia.h"

int misc_c_camellia_block(const unsigned char key[16], unsigned char block[16]) {
    CAMELLIA_SCHED s;
    if (Camellia_prepare_key(key, 128, &s) != 0) return 0;
    Camellia_encrypt_block(block, block, &s);
    return 1;
}
