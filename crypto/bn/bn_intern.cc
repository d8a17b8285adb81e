// The modified signed-window form of a scalar and direct access to the limb
// array of a record for the elliptic-curve code.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/err.h"
#include "internal/mem.h"

using namespace tamzel::bn;

extern "C" {

// Writes the scalar as the sum of r[j] 2^j, lowest digit first, each digit 0 or odd and below 2^w
// in size. The caller owns the array. On failure the result is nullptr and *ret_len is not set.
signed char* bn_compute_wNAF(const BIGNUM* scalar, int w, size_t* ret_len) {
    if (BN_equals_zero(scalar)) {
        auto* r = static_cast<signed char*>(VARL_malloc(1));
        if (r == nullptr) {
            VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        r[0] = 0;
        *ret_len = 1;
        return r;
    }
    // Up to w = 7 the digits stay within -127 to 127 and fit a signed char.
    if (w <= 0 || w > 7) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
        return nullptr;
    }
    const int bit = 1 << w, next = bit << 1, mask = next - 1;
    const int sign = scalar->negative ? -1 : 1;
    const size_t len = static_cast<size_t>(BN_bit_length(scalar));
    // The digits can outnumber the bits by one: 15 with w = 2 becomes -1, 0, 0, 0, 1.
    auto* r = static_cast<signed char*>(VARL_malloc(len + 1));
    if (r == nullptr) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    int window = static_cast<int>(scalar->limbs[0] & static_cast<Limb>(mask));
    size_t j = 0;
    // Goes on while the window holds a value or scalar bits have yet to enter it.
    while (window != 0 || j + static_cast<size_t>(w) + 1 < len) {
        int digit = 0;
        if (window & 1) {
            if (window & bit) {
                // A window with its top bit set takes a negative digit and carries upwards. At the
                // end of the scalar that is avoided: 7 with w = 2 gives 3, 0, 1 instead of -1, 0,
                // 0, 1.
                digit = window - next;
                // No more scalar bits enter the window: the positive digit
                // ends the string one place earlier.
                if (j + static_cast<size_t>(w) + 1 >= len) digit = window & (mask >> 1);
            } else {
                digit = window;
            }
            int rest = window - digit;
            // Taking the digit away must clear the low w bits, so that zeros follow.
            if (digit <= -bit || digit >= bit || !(digit & 1) || (rest != 0 && rest != bit && rest != next)) {
                VARL_RAISE(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
                VARL_free(r);
                return nullptr;
            }
            window = rest;
        }
        if (j > len) {  // a broken invariant would write past the array
            VARL_RAISE(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
            VARL_free(r);
            return nullptr;
        }
        r[j++] = static_cast<signed char>(sign * digit);
        window >>= 1;
        // j has moved on, so bit j + w enters at the top of the window.
        window += bit * BN_test_bit(scalar, static_cast<int>(j) + w);
        if (window > next) {
            VARL_RAISE(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
            VARL_free(r);
            return nullptr;
        }
    }
    if (j > len + 1) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_INTERNAL_ERROR);
        VARL_free(r);
        return nullptr;
    }
    *ret_len = j;
    return r;
}

int bn_used_words(const BIGNUM* a) { return a->used; }

int bn_allocated_words(const BIGNUM* a) { return a->allocated; }

// The record keeps ownership, and the pointer is writable even though a is const.
BN_ULONG* bn_limb_array(const BIGNUM* a) { return a->limbs; }

// Lets fixed-width code read up to the allocated size without meeting stale limbs.
BIGNUM* bn_zero_above_top(BIGNUM* a) {
    for (int i = a->used; i < a->allocated; ++i) a->limbs[i] = 0;
    return a;
}

// Fills exactly size limbs, padded with zeros; a value that is too long is refused before out is
// touched.
int bn_copy_limbs_out(BN_ULONG* out, const BIGNUM* a, int size) {
    if (a->used > size) return 0;
    std::memset(out, 0, sizeof(Limb) * static_cast<size_t>(size));
    if (a->limbs != nullptr && a->used > 0) std::memcpy(out, a->limbs, sizeof(Limb) * static_cast<size_t>(a->used));
    return 1;
}

// a uses the caller's words without copying, so they must outlive that use. The old limb pointer
// is overwritten without being freed, so a must not own an array.
void bn_borrow_limbs(BIGNUM* a, BN_ULONG* words, int size) {
    a->limbs = words;
    a->used = size;
    a->allocated = size;
    a->negative = 0;
    a->flags |= BN_FLAG_STATIC_LIMBS;
    bn_trim_top(a);
}

// Copies the words, unlike bn_borrow_limbs, and leaves the sign of a as it was.
int bn_set_words(BIGNUM* a, const BN_ULONG* words, int count) {
    if (bn_ensure_words(a, count) == nullptr) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (count > 0) std::memcpy(a->limbs, words, sizeof(Limb) * static_cast<size_t>(count));
    a->used = count;
    bn_trim_top(a);
    return 1;
}

}  // extern "C"
