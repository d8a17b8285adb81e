// ANSI X9.31 signature blocks: 6A or 6B BB..BB BA, the message, CC.
#include <cstring>

#include "internal/rsa_impl.h"

#include "internal/slots.h"

extern "C" {

int RSA_padding_add_X931(unsigned char* to, int tlen, const unsigned char* from, int flen) {
    const int j = tlen - flen - 2;
    if (j < 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return -1;
    }
    unsigned char* p = to;
    if (j == 0) {
        *p++ = 0x6A;
    } else {
        *p++ = 0x6B;
        std::memset(p, 0xBB, static_cast<size_t>(j - 1));
        p += j - 1;
        *p++ = 0xBA;
    }
    std::memcpy(p, from, static_cast<size_t>(flen));
    p[flen] = 0xCC;
    return 1;
}

// After 6B the padding is zero or more BB ended by BA: the encoder writes
// 6B BA when the block has one byte to spare.
int RSA_padding_check_X931(unsigned char* to, int tlen, const unsigned char* from, int flen, int num) {
    if (num != flen || flen < 2 || (from[0] != 0x6A && from[0] != 0x6B)) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_HEADER);
        return -1;
    }
    const unsigned char* p = from + 1;
    int mlen = flen - 2;
    if (from[0] == 0x6B) {
        const int limit = flen - 2;  // the padding ends before the trailer
        int i = 0;
        while (i < limit && p[i] == 0xBB) ++i;
        if (i == limit || p[i] != 0xBA) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_PADDING);
            return -1;
        }
        p += i + 1;
        mlen -= i + 1;
    }
    if (p[mlen] != 0xCC) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_TRAILER);
        return -1;
    }
    if (mlen > tlen) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return -1;
    }
    std::memcpy(to, p, static_cast<size_t>(mlen));
    return mlen;
}

int RSA_X931_hash_code(int nid) {
    switch (nid) {
    case 64: return 0x33;   // SHA-1
    case 672: return 0x34;  // SHA-256
    case 674: return 0x35;  // SHA-512
    case 673: return 0x36;  // SHA-384
    default: return -1;
    }
}

}  // extern "C"

TAMZEL_SLOT(RSA_padding_add_X931, RSA_padding_add_X931);
TAMZEL_SLOT(RSA_padding_check_X931, RSA_padding_check_X931);
TAMZEL_SLOT(RSA_X931_hash_code, RSA_X931_hash_code);
