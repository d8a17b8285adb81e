/* The public digest headers compile as C and their functions link from C. */
#include "varnel/md2.h"
#include "varnel/md4.h"
#include "varnel/md5.h"
#include "varnel/ripemd.h"
#include "varnel/sha.h"
#include "varnel/whrlpool.h"

/* Hashes the three bytes "abc" through four digest APIs, each function leaving the digest in the
   caller's out and returning nonzero when the calls whose results it tests succeed. */
int digest_c_sha256_abc(unsigned char out[32]) {
    SHA256_STATE s;
    return SHA256_begin(&s) && SHA256_absorb(&s, "abc", 3) && SHA256_finish(out, &s);
}

int digest_c_md5_abc(unsigned char out[16]) { return MD5_oneshot((const unsigned char*)"abc", 3, out) == out; }

int digest_c_ripemd160_abc(unsigned char out[20]) {
    RIPEMD160_STATE s;
    return RIPEMD160_begin(&s) && RIPEMD160_absorb(&s, "abc", 3) && RIPEMD160_finish(out, &s);
}

int digest_c_whirlpool_abc(unsigned char out[64]) {
    WHIRLPOOL_STATE s;
    WHIRLPOOL_begin(&s);
    /* The length here is in bits, so 24 covers the three bytes. */
    WHIRLPOOL_absorb_bits(&s, "abc", 24);
    return WHIRLPOOL_finish(out, &s);
}
