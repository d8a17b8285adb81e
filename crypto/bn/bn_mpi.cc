// The MPI form: a 4-byte big-endian length, then the minimal magnitude with
// the sign in the top bit of its first byte (a 0x00 byte is added when that
// bit is taken by the value).
#include "internal/bn_impl.h"
#include "internal/slots.h"

extern "C" {

int BN_to_mpi(const BIGNUM* a, unsigned char* d) {
    const int bits = BN_bit_length(a);
    const int num = (bits + 7) / 8;
    const int ext = (bits > 0 && bits % 8 == 0) ? 1 : 0;
    const int l = num + ext;
    if (!d) return 4 + l;
    d[0] = static_cast<unsigned char>(l >> 24);
    d[1] = static_cast<unsigned char>(l >> 16);
    d[2] = static_cast<unsigned char>(l >> 8);
    d[3] = static_cast<unsigned char>(l);
    if (ext) d[4] = 0;
    BN_to_bytes_be(a, d + 4 + ext);
    if (a->negative) d[4] |= 0x80;
    return 4 + l;
}

BIGNUM* BN_mpi2bn(const unsigned char* d, int n, BIGNUM* ain) {
    if (n < 4 || (d[0] & 0x80)) {
        VARL_RAISE(ERR_LIB_BN, BN_R_INVALID_LENGTH);
        return nullptr;
    }
    const uint32_t l = (uint32_t{d[0]} << 24) | (uint32_t{d[1]} << 16) | (uint32_t{d[2]} << 8) | d[3];
    if (static_cast<int64_t>(l) + 4 != n) {
        VARL_RAISE(ERR_LIB_BN, BN_R_ENCODING_ERROR);
        return nullptr;
    }
    BIGNUM* made = nullptr;
    BIGNUM* a = ain;
    if (!a) {
        a = made = BN_new();
        if (!a) return nullptr;
    }
    if (l == 0) {
        BN_make_zero(a);
        return a;
    }
    const int neg = (d[4] & 0x80) ? 1 : 0;
    if (!BN_from_bytes_be(d + 4, static_cast<int>(l), a)) {
        BN_destroy(made);
        return nullptr;
    }
    a->negative = neg;
    // The sign bit was read as the top bit of the magnitude.
    if (neg) BN_disable_bit(a, BN_bit_length(a) - 1);
    return a;
}

}  // extern "C"

TAMZEL_SLOT(BN_to_mpi, BN_to_mpi);
TAMZEL_SLOT(BN_mpi2bn, BN_mpi2bn);
