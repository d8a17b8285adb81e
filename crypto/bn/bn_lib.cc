// The BIGNUM record: construction, release, growth, copy, exchange, aliasing.
#include <cstring>

#include "internal/bn_impl.h"
#include "internal/constant_time.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

const BN_ULONG kOneLimb = 1;
const BIGNUM kOne = {const_cast<BN_ULONG*>(&kOneLimb), 1, 1, 0, BN_FLAG_STATIC_LIMBS};

// A record made by BN_new carries room for a short number's limbs in its own
// block: the first growth to at most kInlineLimbs limbs uses it, so a number
// of a P-256 field element or smaller costs one block instead of two. Longer
// arrays are blocks of their own as before; the room is then left unused.
// Only the record that owns the room ever points into it for good (aliases
// borrow it as they borrow any array), so BN_exchange copies inline limbs
// instead of handing the pointer over.
constexpr int kInlineLimbs = 8;
struct HeapNumber {
    BIGNUM record;
    alignas(16) BN_ULONG room[kInlineLimbs];
};

BN_ULONG* room_of(BIGNUM* a) { return reinterpret_cast<HeapNumber*>(a)->room; }

bool holds_room(const BIGNUM* a) {
    return (a->flags & BN_FLAG_HEAP_RECORD) && a->limbs == room_of(const_cast<BIGNUM*>(a));
}

// Releases a limb array the record owns; secure limbs are always wiped. Limbs
// in the record's own room are wiped the same way and stay where they are.
void release_limbs(BIGNUM* a, bool wipe) {
    if (!a->limbs || (a->flags & BN_FLAG_STATIC_LIMBS)) return;
    size_t bytes = static_cast<size_t>(a->allocated) * sizeof(BN_ULONG);
    if (holds_room(a)) {
        if (wipe || (a->flags & BN_FLAG_SECURE)) VARNEL_wipe(a->limbs, bytes);
        return;
    }
    if (wipe || (a->flags & BN_FLAG_SECURE))
        VARL_clear_free(a->limbs, bytes);
    else
        VARL_free(a->limbs);
}

BIGNUM* new_record(int32_t flags) {
    auto* a = static_cast<BIGNUM*>(VARL_malloc(sizeof(HeapNumber)));
    if (!a) {
        VARL_RAISE_AS("BN_new", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    bn_record_init(a);
    a->flags = flags;
    return a;
}

// Where the limbs of x go when x and y are exchanged and x's limbs lie in
// x's own room: y's room when y has one (it is free, as y's limbs are
// elsewhere), else a new array. NULL when that array cannot be allocated.
BN_ULONG* landing_for(const BIGNUM* x, BIGNUM* y) {
    if (y->flags & BN_FLAG_HEAP_RECORD) return room_of(y);
    auto* limbs = static_cast<BN_ULONG*>(VARL_zalloc(static_cast<size_t>(x->allocated) * sizeof(BN_ULONG)));
    if (!limbs) VARL_RAISE_AS("BN_exchange", ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
    return limbs;
}

}  // namespace

extern "C" {

void bn_record_init(BIGNUM* a) { *a = BIGNUM{nullptr, 0, 0, 0, 0}; }

BIGNUM* BN_new(void) { return new_record(BN_FLAG_HEAP_RECORD); }

BIGNUM* BN_new_in_secure_heap(void) { return new_record(BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE); }

void BN_destroy(BIGNUM* a) {
    if (!a) return;
    release_limbs(a, false);
    if (a->flags & BN_FLAG_HEAP_RECORD) VARL_free(a);
}

void BN_wipe_and_destroy(BIGNUM* a) {
    if (!a) return;
    release_limbs(a, true);
    if (a->flags & BN_FLAG_HEAP_RECORD) VARL_clear_free(a, sizeof(HeapNumber));
}

void BN_wipe(BIGNUM* a) {
    if (!a) return;
    if (a->limbs) VARNEL_wipe(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
    a->used = 0;
    a->negative = 0;
}

BN_ULONG* bn_expand_internal(const BIGNUM* a, int words) {
    if (words > BN_MAX_LIMBS) {
        VARL_RAISE(ERR_LIB_BN, BN_R_BIGNUM_TOO_LONG);
        return nullptr;
    }
    if (a->flags & BN_FLAG_STATIC_LIMBS) {
        VARL_RAISE(ERR_LIB_BN, BN_R_EXPAND_ON_STATIC_BIGNUM_DATA);
        return nullptr;
    }
    // The secure hub is the plain one on this system; flag 8 only adds wiping.
    auto* limbs = static_cast<BN_ULONG*>(VARL_zalloc(static_cast<size_t>(words) * sizeof(BN_ULONG)));
    if (!limbs) {
        VARL_RAISE(ERR_LIB_BN, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    if (a->used > 0) std::memcpy(limbs, a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG));
    return limbs;
}

BIGNUM* bn_ensure_words(BIGNUM* a, int words) {
    if (words <= a->allocated) return a;
    // A short array goes to the record's own room: the used limbs stay (or
    // move there from an array the record got by an exchange, which is then
    // released wiped), the rest up to the new size is zeroed, as a fresh
    // array would be.
    if (words <= kInlineLimbs && (a->flags & BN_FLAG_HEAP_RECORD) && !(a->flags & BN_FLAG_STATIC_LIMBS)) {
        BN_ULONG* room = room_of(a);
        if (a->limbs != room) {
            if (a->used > 0) std::memcpy(room, a->limbs, static_cast<size_t>(a->used) * sizeof(BN_ULONG));
            release_limbs(a, true);
            a->limbs = room;
        }
        std::memset(room + a->used, 0, static_cast<size_t>(words - a->used) * sizeof(BN_ULONG));
        a->allocated = words;
        return a;
    }
    BN_ULONG* limbs = bn_expand_internal(a, words);
    if (!limbs) return nullptr;
    release_limbs(a, true);
    a->limbs = limbs;
    a->allocated = words;
    return a;
}

BIGNUM* bn_trim_top(BIGNUM* a) {
    while (a->used > 0 && a->limbs[a->used - 1] == 0) --a->used;
    if (a->used == 0) a->negative = 0;
    return a;
}

BIGNUM* bn_trim_top_ct(BIGNUM* a) {  // CT: only the limb count before trimming
    namespace ct = tamzel::ct;
    using tamzel::bn::Limb;
    Limb used = 0, seen = 0;  // seen: all ones from the highest non-zero limb down
    for (int i = a->used - 1; i >= 0; --i) {
        seen |= ~ct::is_zero<Limb>(a->limbs[i]);
        used += seen & 1;
    }
    a->used = static_cast<int>(used);
    a->negative = static_cast<int32_t>(static_cast<Limb>(a->negative) & ~ct::is_zero<Limb>(used));
    return a;
}

BIGNUM* BN_assign(BIGNUM* a, const BIGNUM* b) {
    if (a == b) return a;
    // A secret is copied over its whole allocation so the length hides the value.
    int n = (b->flags & BN_FLAG_CONSTANT_TIME) ? b->allocated : b->used;
    if (!bn_ensure_words(a, n)) return nullptr;
    if (b->used > 0) std::memcpy(a->limbs, b->limbs, static_cast<size_t>(n) * sizeof(BN_ULONG));
    a->used = b->used;
    a->negative = b->negative;
    return a;
}

BIGNUM* BN_duplicate(const BIGNUM* a) {
    if (!a) return nullptr;
    BIGNUM* r = new_record((a->flags & BN_FLAG_SECURE) ? BN_FLAG_HEAP_RECORD | BN_FLAG_SECURE
                                                       : BN_FLAG_HEAP_RECORD);
    if (!r) return nullptr;
    if (!BN_assign(r, a)) {
        BN_destroy(r);
        return nullptr;
    }
    return r;
}

void BN_exchange(BIGNUM* a, BIGNUM* b) {
    if (a == b) return;
    const bool a_room = holds_room(a), b_room = holds_room(b);
    BIGNUM t = *a;
    if (a_room && b_room) {
        // Both in their own rooms: the rooms trade contents.
        for (int i = 0; i < kInlineLimbs; ++i) {
            const BN_ULONG w = a->limbs[i];
            a->limbs[i] = b->limbs[i];
            b->limbs[i] = w;
        }
        t.limbs = b->limbs;
        b->limbs = a->limbs;
    } else if (a_room || b_room) {
        // One side's limbs lie in its room: the other side takes a copy in
        // storage of its own, the room is wiped, and the pointer of the
        // other side moves over as usual.
        BIGNUM* x = a_room ? a : b;
        BIGNUM* y = a_room ? b : a;
        BN_ULONG* landing = landing_for(x, y);
        if (!landing) return;
        std::memcpy(landing, x->limbs, static_cast<size_t>(x->allocated) * sizeof(BN_ULONG));
        VARNEL_wipe(x->limbs, static_cast<size_t>(x->allocated) * sizeof(BN_ULONG));
        if (a_room)
            t.limbs = landing;
        else
            b->limbs = landing;
    }
    a->limbs = b->limbs;
    a->used = b->used;
    a->allocated = b->allocated;
    a->negative = b->negative;
    a->flags = (t.flags & BN_FLAG_HEAP_RECORD) | (b->flags & ~BN_FLAG_HEAP_RECORD & 0xE);
    b->limbs = t.limbs;
    b->used = t.used;
    b->allocated = t.allocated;
    b->negative = t.negative;
    b->flags = (b->flags & BN_FLAG_HEAP_RECORD) | (t.flags & 0xE);
}

void BN_alias_with_flags(BIGNUM* dest, const BIGNUM* b, int flags) {
    dest->limbs = b->limbs;
    dest->used = b->used;
    dest->allocated = b->allocated;
    dest->negative = b->negative;
    dest->flags = (dest->flags & BN_FLAG_HEAP_RECORD) | (b->flags & ~BN_FLAG_HEAP_RECORD) | BN_FLAG_STATIC_LIMBS |
                  flags;
}

const BIGNUM* BN_const_one(void) { return &kOne; }

void BN_make_zero(BIGNUM* a) {
    a->used = 0;
    a->negative = 0;
}

int BN_assign_word(BIGNUM* a, BN_ULONG w) {
    if (!bn_ensure_words(a, 1)) return 0;
    a->negative = 0;
    a->limbs[0] = w;
    a->used = w ? 1 : 0;
    return 1;
}

BN_ULONG BN_read_word(const BIGNUM* a) {
    if (a->used > 1) return 0xFFFFFFFFu;
    return a->used == 1 ? a->limbs[0] : 0;
}

void BN_set_sign(BIGNUM* a, int n) { a->negative = (n && a->used > 0) ? 1 : 0; }

int BN_sign_negative(const BIGNUM* a) { return a->negative ? 1 : 0; }

int BN_equals_zero(const BIGNUM* a) { return a->used == 0; }

int BN_abs_equals_word(const BIGNUM* a, BN_ULONG w) {
    return (a->used == 1 && a->limbs[0] == w) || (w == 0 && a->used == 0);
}

int BN_equals_one(const BIGNUM* a) { return BN_abs_equals_word(a, 1) && !a->negative; }

int BN_equals_word(const BIGNUM* a, BN_ULONG w) { return BN_abs_equals_word(a, w) && (w == 0 || !a->negative); }

int BN_parity_odd(const BIGNUM* a) { return a->used > 0 && (a->limbs[0] & 1); }

int BN_flag_bits(const BIGNUM* a, int mask) { return a->flags & mask; }

void BN_add_flags(BIGNUM* a, int bits) { a->flags |= bits; }

}  // extern "C"

TAMZEL_SLOT(BN_new, BN_new);
TAMZEL_SLOT(BN_new_in_secure_heap, BN_new_in_secure_heap);
TAMZEL_SLOT(BN_destroy, BN_destroy);
TAMZEL_SLOT(BN_wipe_and_destroy, BN_wipe_and_destroy);
TAMZEL_SLOT(BN_wipe, BN_wipe);
TAMZEL_SLOT(BN_duplicate, BN_duplicate);
TAMZEL_SLOT(BN_assign, BN_assign);
TAMZEL_SLOT(BN_exchange, BN_exchange);
TAMZEL_SLOT(BN_alias_with_flags, BN_alias_with_flags);
TAMZEL_SLOT(BN_const_one, BN_const_one);
TAMZEL_SLOT(BN_make_zero, BN_make_zero);
TAMZEL_SLOT(BN_assign_word, BN_assign_word);
TAMZEL_SLOT(BN_read_word, BN_read_word);
TAMZEL_SLOT(BN_set_sign, BN_set_sign);
TAMZEL_SLOT(BN_sign_negative, BN_sign_negative);
TAMZEL_SLOT(BN_equals_zero, BN_equals_zero);
TAMZEL_SLOT(BN_equals_one, BN_equals_one);
TAMZEL_SLOT(BN_equals_word, BN_equals_word);
TAMZEL_SLOT(BN_abs_equals_word, BN_abs_equals_word);
TAMZEL_SLOT(BN_parity_odd, BN_parity_odd);
TAMZEL_SLOT(BN_flag_bits, BN_flag_bits);
TAMZEL_SLOT(BN_add_flags, BN_add_flags);
