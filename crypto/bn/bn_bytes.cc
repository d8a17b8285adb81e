// Magnitudes to and from byte strings, big- and little-endian. The padded
// output is the path for secrets: fixed read pattern, masks, no early exit.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/constant_time.h"
#include "internal/slots.h"

namespace ct = tamzel::ct;
using tamzel::bn::Limb;

namespace {

// Reads len bytes, most significant first as given by byte(k).
template <class Byte>
BIGNUM* from_bytes(int len, BIGNUM* ret, Byte byte) {
    if (len < 0) return nullptr;
    BIGNUM* made = nullptr;
    if (!ret) {
        ret = made = BN_new();
        if (!ret) return nullptr;
    }
    int k = 0;
    while (k < len && byte(k) == 0) ++k;
    const int n = len - k;
    if (n == 0) {
        ret->used = 0;
        return ret;
    }
    const int words = (n - 1) / 4 + 1;
    if (!bn_ensure_words(ret, words)) {
        BN_destroy(made);
        return nullptr;
    }
    ret->used = words;
    ret->negative = 0;
    int i = words - 1, m = (n - 1) % 4;
    Limb l = 0;
    for (; k < len; ++k) {
        l = (l << 8) | byte(k);
        if (m-- == 0) {
            ret->limbs[i--] = l;
            l = 0;
            m = 3;
        }
    }
    bn_trim_top(ret);
    return ret;
}

}  // namespace

extern "C" {

int bn_to_bytes_padded_ct(const BIGNUM* a, unsigned char* to, int tolen, int little) {
    if (tolen == -1) {
        tolen = (BN_bit_length(a) + 7) / 8;
    } else if (tolen < 4 * a->used) {  // public: a value of used limbs always fits in 4 x used bytes
        // Only a shorter output asks whether the value fits; a fixed-top value
        // may carry zero limbs on top, so judge its real length.
        BIGNUM t = *a;
        bn_trim_top(&t);
        if (tolen < (BN_bit_length(&t) + 7) / 8) return -1;
    }
    if (!a->limbs || a->allocated == 0) {
        if (tolen > 0) std::memset(to, 0, static_cast<size_t>(tolen));
        return tolen;
    }
    const Limb last = static_cast<Limb>(a->allocated) * 4 - 1;
    const Limb atop = static_cast<Limb>(a->used) * 4;
    for (int jj = 0; jj < tolen; ++jj) {
        const Limb j = static_cast<Limb>(jj);
        const Limb i = ct::select(ct::lt(j, last), j, last);  // stay inside the array
        Limb v = (a->limbs[i / 4] >> (8 * (i % 4))) & 0xFF;
        v &= ct::lt(j, atop);
        to[little ? jj : tolen - 1 - jj] = static_cast<unsigned char>(v);
    }
    return tolen;
}

int BN_to_bytes_be(const BIGNUM* a, unsigned char* to) { return bn_to_bytes_padded_ct(a, to, -1, 0); }

int BN_to_bytes_be_padded(const BIGNUM* a, unsigned char* to, int tolen) {
    return tolen < 0 ? -1 : bn_to_bytes_padded_ct(a, to, tolen, 0);
}

int BN_to_bytes_le_padded(const BIGNUM* a, unsigned char* to, int tolen) {
    return tolen < 0 ? -1 : bn_to_bytes_padded_ct(a, to, tolen, 1);
}

// The system is big-endian: native order is big-endian order.
int BN_to_bytes_native_padded(const BIGNUM* a, unsigned char* to, int tolen) {
    return BN_to_bytes_be_padded(a, to, tolen);
}

BIGNUM* BN_from_bytes_be(const unsigned char* s, int len, BIGNUM* ret) {
    return from_bytes(len, ret, [s](int k) { return static_cast<Limb>(s[k]); });
}

BIGNUM* BN_from_bytes_le(const unsigned char* s, int len, BIGNUM* ret) {
    return from_bytes(len, ret, [s, len](int k) { return static_cast<Limb>(s[len - 1 - k]); });
}

BIGNUM* BN_from_bytes_native(const unsigned char* s, int len, BIGNUM* ret) { return BN_from_bytes_be(s, len, ret); }

}  // extern "C"

TAMZEL_SLOT(BN_to_bytes_be, BN_to_bytes_be);
TAMZEL_SLOT(BN_to_bytes_be_padded, BN_to_bytes_be_padded);
TAMZEL_SLOT(BN_to_bytes_le_padded, BN_to_bytes_le_padded);
TAMZEL_SLOT(BN_to_bytes_native_padded, BN_to_bytes_native_padded);
TAMZEL_SLOT(BN_from_bytes_be, BN_from_bytes_be);
TAMZEL_SLOT(BN_from_bytes_le, BN_from_bytes_le);
TAMZEL_SLOT(BN_from_bytes_native, BN_from_bytes_native);
