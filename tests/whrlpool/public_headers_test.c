/* The public Whirlpool header compiles as C and links from C. */
#include "varnel/whrlpool.h"

int misc_c_whirlpool_abc(unsigned char out[64]) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    WHIRLPOOL_absorb_bits(&s, "abc", 24);
    return WHIRLPOOL_finish(out, &s);
}
