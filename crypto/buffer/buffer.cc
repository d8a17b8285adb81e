// Growable buffers: about a third more than asked, new bytes always zero.
#include "varnel/buffer.h"

#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// Keeps the allocated size (len + 3) / 3 * 4 below 2^31.
constexpr size_t kLimit = 0x5FFFFFFC;

// Returns the new length, so a request for zero gives 0 just as a failure does. The failure paths
// leave the fields of b as they were.
size_t grow(BUF_MEM* b, size_t len, bool clean, const char* func) {
    if (b->length >= len) {
        // The clean form wipes the tail it cuts off; the plain form leaves those bytes in place.
        if (clean && b->data) std::memset(b->data + len, 0, b->length - len);
        b->length = len;
        return len;
    }
    if (b->max >= len) {
        // An earlier plain shrink may have left old content past length, so the bytes are zeroed
        // even though the storage is reused.
        if (b->data) std::memset(b->data + b->length, 0, len - b->length);
        b->length = len;
        return len;
    }
    // Checked before the rounding below, so len + 3 cannot wrap either.
    if (len > kLimit) {
        VARL_RAISE_AS(func, ERR_LIB_BUF, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // For len 100 this is 103 / 3 = 34, times 4 = 136 bytes.
    size_t n = (len + 3) / 3 * 4;
    char* p;
    if ((b->flags & BUF_MEM_FLAG_SECURE) || clean) {
        // A copy, so the old storage can be wiped before it is released: all
        // of it, as bytes past a shortened length still hold old content.
        p = static_cast<char*>(VARL_malloc(n));
        if (p && b->data) {
            std::memcpy(p, b->data, b->length);
            VARL_clear_free(b->data, b->max);
        }
    } else {
        p = static_cast<char*>(VARL_realloc(b->data, n));
    }
    if (!p) {
        VARL_RAISE_AS(func, ERR_LIB_BUF, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    b->data = p;
    b->max = n;
    // Bytes from len up to max stay unset here; a later grow zeroes them when it takes them in.
    std::memset(b->data + b->length, 0, len - b->length);
    b->length = len;
    return len;
}

}  // namespace

extern "C" {

BUF_MEM* BUF_MEM_new_flagged(unsigned long flags) {
    auto* b = static_cast<BUF_MEM*>(VARL_zalloc(sizeof(BUF_MEM)));
    if (!b) {
        VARL_RAISE(ERR_LIB_BUF, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    b->flags = flags;
    return b;
}

BUF_MEM* BUF_MEM_new(void) { return BUF_MEM_new_flagged(0); }

void BUF_MEM_destroy(BUF_MEM* a) {
    if (!a) return;
    if (a->data) VARL_clear_free(a->data, a->max);
    VARL_free(a);
}

// Passing __func__ makes an error carry the public entry's name, not the helper's.
size_t BUF_MEM_grow(BUF_MEM* b, size_t len) { return grow(b, len, false, __func__); }
size_t BUF_MEM_grow_clean(BUF_MEM* b, size_t len) { return grow(b, len, true, __func__); }

// With a null in, out is reversed in place. Otherwise the two ranges must not overlap, since
// writing the end of out could destroy input not yet read.
void BUF_copy_reversed(unsigned char* out, const unsigned char* in, size_t size) {
    if (in) {
        for (size_t i = 0; i < size; ++i) out[size - 1 - i] = in[i];
        return;
    }
    // j is one past the mirror of i, so size 0 makes no pass and an odd middle byte stays put.
    for (size_t i = 0, j = size; i + 1 < j; ++i, --j) {
        unsigned char t = out[i];
        out[i] = out[j - 1];
        out[j - 1] = t;
    }
}

}  // extern "C"

TAMZEL_SLOT(BUF_MEM_new, BUF_MEM_new);
TAMZEL_SLOT(BUF_MEM_new_flagged, BUF_MEM_new_flagged);
TAMZEL_SLOT(BUF_MEM_destroy, BUF_MEM_destroy);
TAMZEL_SLOT(BUF_MEM_grow, BUF_MEM_grow);
TAMZEL_SLOT(BUF_MEM_grow_clean, BUF_MEM_grow_clean);
TAMZEL_SLOT(BUF_copy_reversed, BUF_copy_reversed);
