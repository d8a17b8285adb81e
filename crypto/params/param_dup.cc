// Duplicating and merging parameter arrays, and big-number records.
#include <algorithm>
#include <bit>
#include <cstring>

#include "internal/err.h"
#include "internal/param_set.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"
#include "varnel/param_build.h"

namespace {

constexpr size_t kBlock = 8;
// Most records taken from each input of a merge; it also sizes the two arrays of pointers on the
// stack.
constexpr int kMergeLimit = 128;

// Rounds up to a multiple of 8: 9 becomes 16, and 0 stays 0.
size_t padded(size_t n) { return (n + kBlock - 1) / kBlock * kBlock; }

bool is_pointer_type(unsigned t) { return t == VARL_PARAM_UTF8_PTR || t == VARL_PARAM_OCTET_PTR; }

// Space a value takes in a duplicate. A pointer type needs only the pointer, whatever its
// data_size; a UTF-8 string needs a NUL that data_size leaves out, so 8 characters take padded(9)
// = 16.
size_t data_bytes(const VARL_PARAM& p) {
    if (is_pointer_type(p.data_type)) return padded(sizeof(void*));
    return padded(p.data_size + (p.data_type == VARL_PARAM_UTF8_STRING ? 1 : 0));
}

// Gathers pointers to the records, not copies. A null array counts as empty, and records beyond
// the limit are ignored.
size_t collect(const VARL_PARAM* p, const VARL_PARAM** out) {
    size_t n = 0;
    for (; p && p->key && n < kMergeLimit; ++p) out[n++] = p;
    return n;
}

// One zero-filled block of a duplicate; a failure names the block it was for.
unsigned char* varl_param_buf_alloc(size_t n, bool secret) {
    auto* p = static_cast<unsigned char*>(VARL_zalloc(n));
    if (!p) VARL_RAISE(ERR_LIB_CRYPTO, secret ? CRYPTO_R_SECURE_MALLOC_FAILURE : ERR_R_MALLOC_FAILURE);
    return p;
}

// Must order keys by the same comparison as the merge loop, which depends on both lists being
// sorted that way.
bool key_less(const VARL_PARAM* a, const VARL_PARAM* b) { return VARNEL_compare_nocase(a->key, b->key) < 0; }

}  // namespace

extern "C" {

// Copies the values, but keys and the targets of pointer types stay shared with the source and
// must outlive the duplicate.
VARL_PARAM* VARL_PARAM_duplicate(const VARL_PARAM* src) {
    if (!src) return nullptr;
    // Values held in the source's secret block go to a secret block of the copy.
    const VARL_PARAM* end = src;
    while (end->key) ++end;
    const auto* sec_lo = end->data_type == VARL_PARAM_SECURE_BLOCK ? static_cast<const unsigned char*>(end->data)
                                                                   : nullptr;
    const unsigned char* sec_hi = sec_lo ? sec_lo + end->data_size : nullptr;
    // Decides by address: a value is secret when it lies inside the block named by the source's
    // terminator.
    auto is_secret = [&](const VARL_PARAM& p) {
        const auto* d = static_cast<const unsigned char*>(p.data);
        return sec_lo && d >= sec_lo && d < sec_hi;
    };
    size_t count = 0, data = 0, secret = 0;
    // Sizes both blocks first. The copy loop must classify and measure records in the same way, or
    // its cursors would leave the blocks.
    for (const VARL_PARAM* p = src; p->key; ++p, ++count) (is_secret(*p) ? secret : data) += data_bytes(*p);
    size_t rsize = padded((count + 1) * sizeof(VARL_PARAM));
    unsigned char* sblock = nullptr;
    if (secret && !(sblock = varl_param_buf_alloc(secret, true))) return nullptr;
    unsigned char* mem = varl_param_buf_alloc(rsize + data, false);
    if (!mem) {
        // Nothing has been copied into it yet, so there is nothing to wipe.
        VARL_free(sblock);
        return nullptr;
    }
    auto* dst = reinterpret_cast<VARL_PARAM*>(mem);
    unsigned char* cursor = mem + rsize;
    unsigned char* scursor = sblock;
    for (size_t i = 0; i < count; ++i) {
        const VARL_PARAM& s = src[i];
        unsigned char*& at = is_secret(s) ? scursor : cursor;
        // A record without data still gets zeroed space of its reported size.
        dst[i] = VARL_PARAM{s.key, s.data_type, at, s.data_size, s.return_size};
        if (s.data) {
            if (is_pointer_type(s.data_type))
                std::memcpy(at, s.data, sizeof(void*));
            else if (s.data_size)
                std::memcpy(at, s.data, s.data_size);
        }
        at += data_bytes(s);
    }
    // Same terminator as the builder's, so VARL_PARAM_destroy can wipe and free the copy.
    dst[count] = VARL_PARAM{nullptr, VARL_PARAM_SECURE_BLOCK, sblock, secret, 0};
    return dst;
}

// Copies records only; their values still belong to the inputs, which must outlive the result.
// Keys b, d merged with B, c give B, c, d, with B taken from the second array.
VARL_PARAM* VARL_PARAM_merge(const VARL_PARAM* p1, const VARL_PARAM* p2) {
    if (!p1 && !p2) return nullptr;
    const VARL_PARAM* a[kMergeLimit];
    const VARL_PARAM* b[kMergeLimit];
    size_t na = collect(p1, a), nb = collect(p2, b);
    if (na + nb == 0) return nullptr;
    std::sort(a, a + na, key_less);
    std::sort(b, b + nb, key_less);
    // Sized as if no keys matched. Entries left over stay zero, and the first of them ends the
    // array.
    auto* out = static_cast<VARL_PARAM*>(VARL_zalloc((na + nb + 1) * sizeof(VARL_PARAM)));
    if (!out) {
        VARL_RAISE(ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    size_t i = 0, j = 0, k = 0;
    while (i < na && j < nb) {
        int c = VARNEL_compare_nocase(a[i]->key, b[j]->key);
        if (c < 0) {
            out[k++] = *a[i++];
        } else {
            // On equal keys the second array's record wins.
            if (c == 0) ++i;
            out[k++] = *b[j++];
        }
    }
    while (i < na) out[k++] = *a[i++];
    while (j < nb) out[k++] = *b[j++];
    return out;
}

int VARL_PARAM_read_bignum(const VARL_PARAM* p, BIGNUM** val) {
    if (!p || !val || p->data_type != VARL_PARAM_UNSIGNED_INTEGER || !p->data) return 0;
    // The caller's current *val is handed over as the target; the pointer is replaced only on
    // success.
    BIGNUM* b = tamzel::params::bn_from_native(static_cast<const unsigned char*>(p->data), p->data_size, *val);
    if (!b) return 0;
    *val = b;
    return 1;
}

int VARL_PARAM_write_bignum(VARL_PARAM* p, const BIGNUM* val) {
    if (!p) return 0;
    p->return_size = 0;
    if (!val || p->data_type != VARL_PARAM_UNSIGNED_INTEGER || BN_sign_negative(val)) return 0;
    size_t bytes = (static_cast<size_t>(BN_bit_length(val)) + 7) / 8;
    // Set before the buffer checks, so a call with null data, or with a buffer that is too small,
    // still reports the bytes needed.
    p->return_size = bytes;
    if (!p->data) return 1;
    if (bytes > p->data_size) return 0;
    // The whole buffer is filled, so a 2-byte number in an 8-byte buffer reports 8.
    p->return_size = p->data_size;
    return tamzel::params::bn_to_native(val, static_cast<unsigned char*>(p->data), p->data_size);
}

}  // extern "C"

TAMZEL_SLOT(VARL_PARAM_duplicate, VARL_PARAM_duplicate);
TAMZEL_SLOT(VARL_PARAM_merge, VARL_PARAM_merge);
TAMZEL_SLOT(VARL_PARAM_read_bignum, VARL_PARAM_read_bignum);
TAMZEL_SLOT(VARL_PARAM_write_bignum, VARL_PARAM_write_bignum);
