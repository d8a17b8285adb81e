/* The public RIPEMD-160 and Whirlpool headers compile as C and link from C. */
#include "varnel/ripemd.h"
#include "varnel/whrlpool.h"

int misc_c_ripemd160_abc(unsigned char out[20]) {
    RIPEMD160_STATE s;
    return RIPEMD160_begin(&s) && RIPEMD160_absorb(&s, "abc", 3) && RIPEMD160_finish(out, &s);
}

int misc_c_whirlpool_abc(unsigned char out[64]) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb_bits(&s, "abc", 24);
    return WHIRLPOOL_finish(out, &s);
}
