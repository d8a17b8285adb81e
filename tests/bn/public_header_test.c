/* The public big-number header compiles as C and its functions link from C. */
#include "varnel/bn.h"

/* (2^64 - 1) squared, divided by 2^32 + 1, as big-endian bytes; their count,
 * or -1 on failure. */
int bn_c_square_and_divide(unsigned char out[16]) {
    static const unsigned char ones[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    BN_CTX* ctx = BN_CTX_create();
    BIGNUM* a = BN_from_bytes_be(ones, 8, NULL);
    BIGNUM* d = BN_new();
    BIGNUM* q = BN_new();
    int n = -1;
    if (ctx && a && d && q && BN_square(a, a, ctx) && BN_assign_word(d, 1) && BN_lshift(d, d, 32) &&
        BN_increment_by_word(d, 1) && BN_div(q, NULL, a, d, ctx) && BN_bit_length(q) <= 128)
        n = BN_to_bytes_be(q, out);
    BN_destroy(q);
    BN_destroy(d);
    BN_destroy(a);
    BN_CTX_destroy(ctx);
    return n;
}
