/* The public RIPEMD-160 header compiles as C and links from C. */
#include "varnel/ripemd.h"

int misc_c_ripemd160_abc(unsigned char out[20]) {
    RIPEMD160_STATE s;
    return RIPEMD160_begin(&s) && RIPEMD160_absorb(&s, "abc", 3) && RIPEMD160_finish(out, &s);
}
