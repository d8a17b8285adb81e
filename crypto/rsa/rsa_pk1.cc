// PKCS#1 v1.5 block types 1 (signatures) and 2 (encryption), RFC 8017
// section 9.2 and 7.2, and the TLS premaster-secret form of the type 2 check
// (RFC 5246 section 7.4.7.1).
#include <cstring>

#include "internal/rsa_impl.h"

#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/rand.h"

namespace ct = tamzel::ct;

namespace {

// PKCS#1 v1.5 asks for at least eight padding bytes after the two header bytes, so a valid 00
// separator sits at index 10 or later.
constexpr int kMinPadding = 8;
constexpr int kOverhead = 11;  // 00 02, eight padding bytes, 00
// A TLS premaster secret is two version bytes followed by 46 random bytes.
constexpr size_t kPremaster = 48;

}  // namespace

namespace tamzel::rsa {

// em (num bytes) = from right-aligned with leading zeros; the addresses
// read do not depend on flen. CT: only num leaks.
void copy_right_aligned(unsigned char* em, int num, const unsigned char* from, int flen) {
    // left counts the input bytes still to copy, and src walks back from one past the end. Once
    // left is 0 the mask is 0, so src stops at from[0] and zeros are stored. With num 4 and flen
    // 2, em[3] gets from[1], em[2] gets from[0], and em[1] and em[0] get 0. That last read needs
    // flen to be at least 1.
    unsigned int left = static_cast<unsigned int>(flen);
    const unsigned char* src = from + flen;
    for (int i = num - 1; i >= 0; --i) {
        const unsigned int mask = ~ct::is_zero(left);
        left -= 1 & mask;
        src -= 1 & mask;
        em[i] = static_cast<unsigned char>(*src & mask);
    }
}

// Moves the message at em[from + shift] to em[from], by log2(span) masked
// passes over the block. CT: only from, span and end leak.
void shift_message_down(unsigned char* em, unsigned int from, unsigned int end, unsigned int span,
                        unsigned int shift) {
    // Each pass handles one bit of shift: for shift 5 the passes with step 1 and 4 move the bytes
    // and the pass with step 2 rewrites them unchanged. A step stays below span, which the caller
    // sets to end - from, so end - step cannot wrap.
    for (unsigned int step = 1; step < span; step <<= 1) {
        const unsigned char mask = static_cast<unsigned char>(~ct::is_zero(step & shift));
        // Going upwards reads em[i + step] before a later turn overwrites it. The loads and stores
        // are the same whether or not the pass moves anything.
        for (unsigned int i = from; i < end - step; ++i) em[i] = ct::select<unsigned char>(mask, em[i + step], em[i]);
    }
}

}  // namespace tamzel::rsa

extern "C" {

int RSA_padding_add_PKCS1_type_1(unsigned char* to, int tlen, const unsigned char* from, int flen) {
    // This bound is what guarantees pad below is at least 8.
    if (flen > tlen - kOverhead) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    to[0] = 0x00;
    to[1] = 0x01;
    // The block is 00 01, pad bytes of FF, 00, then the data. With tlen 256 and flen 51, pad is
    // 202, and 2 + 202 + 1 + 51 fills the 256 bytes.
    const int pad = tlen - 3 - flen;
    std::memset(to + 2, 0xFF, static_cast<size_t>(pad));
    to[2 + pad] = 0x00;
    std::memcpy(to + 3 + pad, from, static_cast<size_t>(flen));
    return 1;
}

// Public data only: not constant time.
int RSA_padding_check_PKCS1_type_1(unsigned char* to, int tlen, const unsigned char* from, int flen, int num) {
    if (num < kOverhead) return -1;
    const unsigned char* p = from;
    // The block may come with its leading 00 (flen equals num) or with it already stripped (flen
    // is num - 1). After this step both forms start at the block type byte.
    if (flen == num) {
        if (*p != 0x00) {
            VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_PADDING);
            return -1;
        }
        ++p;
        --flen;
    }
    // The length is tested first, so p is read and advanced only when exactly one byte, the
    // leading 00, is absent from the count.
    if (num != flen + 1 || *p++ != 0x01) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_BLOCK_TYPE_IS_NOT_01);
        return -1;
    }
    // What follows the type byte: padding, separator and message.
    const int rest = flen - 1;
    int ff = 0;
    for (; ff < rest && p[ff] == 0xFF; ++ff) {
    }
    // The FF run reached the end of the block, so p[ff] would lie past the input.
    if (ff == rest) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_NULL_BEFORE_BLOCK_MISSING);
        return -1;
    }
    if (p[ff] != 0x00) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_FIXED_HEADER_DECRYPT);
        return -1;
    }
    if (ff < kMinPadding) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_BAD_PAD_BYTE_COUNT);
        return -1;
    }
    // With num 256 and 202 FF bytes, rest is 254 and mlen is 51. An empty message gives 0, which
    // is a success; failures return -1.
    const int mlen = rest - ff - 1;
    if (mlen > tlen) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return -1;
    }
    std::memcpy(to, p + ff + 1, static_cast<size_t>(mlen));
    return mlen;
}

int varl_rsa_padding_add_PKCS1_type_2_ex(VARL_LIBRARY_CONTEXT* libctx, unsigned char* to, int tlen,
                                         const unsigned char* from, int flen) {
    // As in type 1, this leaves at least eight bytes for the padding.
    if (flen > tlen - kOverhead) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    // A negative flen passes the test above, and the cast to size_t in memcpy would turn it into a
    // huge length.
    if (flen < 0) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_INVALID_LENGTH);
        return 0;
    }
    to[0] = 0x00;
    to[1] = 0x02;
    unsigned char* p = to + 2;
    const int pad = tlen - 3 - flen;
    if (RAND_bytes_ex(libctx, p, static_cast<size_t>(pad), 0) != 1) return 0;
    for (int i = 0; i < pad; ++i) {
        // The check function takes the first 00 after the header as the separator, so a zero in
        // the random padding would cut it short. Each zero byte is drawn again until it is not
        // zero.
        while (p[i] == 0x00)
            if (RAND_bytes_ex(libctx, p + i, 1, 0) != 1) return 0;
    }
    p[pad] = 0x00;
    std::memcpy(p + pad + 1, from, static_cast<size_t>(flen));
    return 1;
}

int RSA_pad_PKCS1_type_2(unsigned char* to, int tlen, const unsigned char* from, int flen) {
    return varl_rsa_padding_add_PKCS1_type_2_ex(nullptr, to, tlen, from, flen);
}

// CT: only tlen, flen and num leak.
int RSA_padding_check_PKCS1_type_2(unsigned char* to, int tlen, const unsigned char* from, int flen, int num) {
    if (tlen <= 0 || flen <= 0) return -1;
    // flen may be smaller than num, because an integer conversion can drop leading zeros;
    // copy_right_aligned puts them back.
    if (flen > num || num < kOverhead) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
        return -1;
    }
    auto* em = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(num)));
    if (em == nullptr) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    tamzel::rsa::copy_right_aligned(em, num, from, flen);
    const unsigned int unum = static_cast<unsigned int>(num);
    // good is a mask, all ones or zero. Each later test is ANDed into it instead of returning
    // early, so no branch depends on the decrypted bytes.
    unsigned int good = ct::is_zero<unsigned int>(em[0]) & ct::eq<unsigned int>(em[1], 2);
    unsigned int found = 0, zero_index = 0;
    for (unsigned int i = 2; i < unum; ++i) {
        const unsigned int is0 = ct::is_zero<unsigned int>(em[i]);
        // found is still zero only up to the first 00, so zero_index keeps that first position
        // while the loop runs on to the end of the block.
        zero_index = ct::select(~found & is0, i, zero_index);
        found |= is0;
    }
    // At least eight padding bytes; a missing 00 leaves zero_index at 0.
    good &= ct::ge(zero_index, 2u + kMinPadding);
    // With num 256 and the separator at 204, mlen is 51. When the separator is missing or too
    // early the value is meaningless, but good is already 0 and masks every use of it that
    // matters.
    const unsigned int mlen = unum - zero_index - 1;
    unsigned int room = static_cast<unsigned int>(tlen);
    good &= ct::ge(room, mlen);
    // The longest possible message, which would start at index 11; 245 bytes for a 256-byte block.
    const unsigned int span = unum - kOverhead;
    // The copy loop is bounded by the smaller of tlen and span, both public, so it never reads
    // past em and its length does not show mlen.
    room = ct::select(ct::lt(span, room), span, room);
    // A 51-byte message in a 256-byte block starts at 205, and the shift of 245 - 51 = 194 brings
    // it down to 11. An mlen above span makes the subtraction wrap, which happens only when good
    // is 0.
    tamzel::rsa::shift_message_down(em, kOverhead, unum, span, span - mlen);
    for (unsigned int i = 0; i < room; ++i) {
        const unsigned char mask = static_cast<unsigned char>(good & ct::lt(i, mlen));
        // On failure, and past the end of the message, the old byte of to is written back, so the
        // stores are the same for each outcome.
        to[i] = ct::select<unsigned char>(mask, em[kOverhead + i], to[i]);
    }
    VARL_clear_free(em, static_cast<size_t>(num));
    // The error is queued on success as well, and good is then passed as a value to mark it for
    // clearing, which avoids a branch here.
    VARL_RAISE(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
    ERR_flag_newest_for_clear(static_cast<int>(good & 1));
    // Failure is ~0u, which becomes -1. A caller that branches on the result reveals what the
    // masks above keep hidden.
    return static_cast<int>(ct::select(good, mlen, ~0u));
}

int varl_rsa_padding_check_PKCS1_type_2_TLS(VARL_LIBRARY_CONTEXT* libctx, unsigned char* to, size_t tlen,
                                            const unsigned char* from, size_t flen, int client_version,
                                            int alt_version) {
    // Needs the 11 bytes of overhead plus the 48-byte secret. These lengths are public, so an
    // early return is fine.
    if (tlen < kPremaster || flen < kOverhead + kPremaster) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_PKCS_DECODING_ERROR);
        return -1;
    }
    unsigned char fallback[kPremaster];
    // Drawn before the block is examined, so neither the work done nor a generator failure depends
    // on whether the padding is good.
    if (RAND_priv_bytes_ex(libctx, fallback, sizeof fallback, 0) != 1) {
        VARL_RAISE(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    unsigned int good = ct::is_zero<unsigned int>(from[0]) & ct::eq<unsigned int>(from[1], 2);
    // The secret has a fixed length, so the separator has a fixed place. With flen 256 the padding
    // at 2 to 206 must be nonzero, byte 207 must be 00, and the secret fills 208 to 255.
    for (size_t i = 2; i < flen - kPremaster - 1; ++i) good &= ~ct::is_zero<unsigned int>(from[i]);
    good &= ct::is_zero<unsigned int>(from[flen - kPremaster - 1]);
    const unsigned int v0 = from[flen - kPremaster], v1 = from[flen - kPremaster + 1];
    const unsigned int cv = static_cast<unsigned int>(client_version);
    // The high byte of the version comes first: 0x0303 needs both bytes to be 3.
    unsigned int version_good = ct::eq(v0, (cv >> 8) & 0xFF) & ct::eq(v1, cv & 0xFF);
    if (alt_version > 0) {  // public: whether the caller allows a second version
        const unsigned int av = static_cast<unsigned int>(alt_version);
        version_good |= ct::eq(v0, (av >> 8) & 0xFF) & ct::eq(v1, av & 0xFF);
    }
    good &= version_good;
    // A bad block gives random key material; nothing tells the two apart.
    for (size_t j = 0; j < kPremaster; ++j)
        to[j] = ct::select<unsigned char>(static_cast<unsigned char>(good), from[flen - kPremaster + j], fallback[j]);
    VARNEL_wipe(fallback, sizeof fallback);
    return static_cast<int>(kPremaster);
}

// Nothing is added, so the input must fill the block exactly; the two tests only give separate
// reasons for too long and too short.
int RSA_padding_add_none(unsigned char* to, int tlen, const unsigned char* from, int flen) {
    if (flen > tlen) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE_FOR_KEY_SIZE);
        return 0;
    }
    if (flen < tlen) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_SMALL_FOR_KEY_SIZE);
        return 0;
    }
    std::memcpy(to, from, static_cast<size_t>(flen));
    return 1;
}

// The last argument is ignored. The data is right-aligned behind zeros and the full tlen is
// returned, so three bytes in a five-byte buffer become 00 00 and the data, with result 5.
int RSA_padding_check_none(unsigned char* to, int tlen, const unsigned char* from, int flen, int) {
    if (flen > tlen) {
        VARL_RAISE(ERR_LIB_RSA, RSA_R_DATA_TOO_LARGE);
        return -1;
    }
    std::memset(to, 0, static_cast<size_t>(tlen - flen));
    std::memcpy(to + tlen - flen, from, static_cast<size_t>(flen));
    return tlen;
}

}  // extern "C"

TAMZEL_SLOT(RSA_padding_add_PKCS1_type_1, RSA_padding_add_PKCS1_type_1);
TAMZEL_SLOT(RSA_padding_check_PKCS1_type_1, RSA_padding_check_PKCS1_type_1);
TAMZEL_SLOT(RSA_pad_PKCS1_type_2, RSA_pad_PKCS1_type_2);
TAMZEL_SLOT(RSA_padding_check_PKCS1_type_2, RSA_padding_check_PKCS1_type_2);
TAMZEL_SLOT(RSA_padding_add_none, RSA_padding_add_none);
TAMZEL_SLOT(RSA_padding_check_none, RSA_padding_check_none);
