// Identifier and length octets (X.690 8.1.2, 8.1.3) and the string record.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/crypto.h"
#include "varnel/stack.h"

namespace {

// Reads and writes identifier and length octets, and manages string records and the memory of
// their bytes. A writer sizes its buffer with ASN1_total_length before calling ASN1_write_header,
// which has no bounds check; ASN1_get_object reads such headers back under a limit. A string's
// bytes lie in a block of their own or in the record's room, and the functions that free or regrow
// them ask varl_asn1_string_bytes_in_room first, because a pointer into the room must not reach
// the allocator.
constexpr long kMaxLength = 0x7fffffff;

// A string made with its bytes known keeps them in its own block, right
// after the record and one byte further: no block an allocator hands out
// starts at that odd address, so the data pointer alone tells whether the
// bytes lie in the record's room (a flag could be overwritten by a caller).
constexpr size_t kRoomAt = sizeof(ASN1_STRING) + 1;
// Longer strings keep their bytes in a block of their own. A reader that
// takes a decoded string's bytes over copies bytes that lie in the room.
constexpr size_t kMaxRoom = 256;

unsigned char* room_of(const ASN1_STRING* s) {
    return reinterpret_cast<unsigned char*>(const_cast<ASN1_STRING*>(s)) + kRoomAt;
}

// Reads identifier and length; false for a header that does not fit or is
// malformed. `left` is what remains after the header.
bool parse_header(const unsigned char*& p, long& left, long& len, int& tag, int& xclass, int& constructed,
                  bool& indefinite) {
    if (left-- < 1)
        return false;
    constructed = *p & V_ASN1_CONSTRUCTED;
    xclass = *p & V_ASN1_PRIVATE;
    long t = *p++ & V_ASN1_PRIMITIVE_TAG;
    if (t == V_ASN1_PRIMITIVE_TAG) {
        if (left == 0)
            return false;
        t = 0;
        // High tag numbers come in groups of seven bits, with the top bit set while more follow:
        // 1F 81 49 is 1 * 128 + 73 = 201.
        while (*p & 0x80) {
            t = (t << 7) | (*p++ & 0x7f);
            // With t at most 0xffffff before the next shift, the final tag stays within 0x7fffffff
            // and fits an int.
            if (--left == 0 || t > 0xffffff)
                return false;
        }
        t = (t << 7) | (*p++ & 0x7f);
        if (--left == 0)
            return false;
    } else if (left == 0) {
        return false;
    }
    tag = static_cast<int>(t);

    left--;
    indefinite = false;
    len = 0;
    unsigned char first = *p++;
    if (first == 0x80) {
        indefinite = true;
    } else if (first < 0x80) {
        len = first;
    } else {
        long n = first & 0x7f;
        // Checked before the loops read anything. One octet beyond the length octets is asked for,
        // so a long form that ends the input fails here.
        if (left < n + 1)
            return false;
        // Leading zeros go first, so the limit of 4 applies to the rest: 85 00 00 00 01 00 is
        // length 256.
        while (n > 0 && *p == 0) {
            p++;
            n--;
            left--;
        }
        if (n > 4)
            return false;
        unsigned long v = 0;
        while (n-- > 0) {
            v = (v << 8) | *p++;
            left--;
        }
        if (v > static_cast<unsigned long>(kMaxLength))
            return false;
        len = static_cast<long>(v);
    }
    // A primitive value has no inner elements to mark its end, so 24 80 passes and 04 80 fails.
    return !indefinite || constructed;
}

}  // namespace

extern "C" {

// Returns the constructed bit, joined by ASN1_HEADER_INDEFINITE where it applies, and moves *pp to
// the contents. Callers test ASN1_HEADER_ERROR first: a malformed header leaves the outputs unset,
// while a length past the end fills them and still fails.
int ASN1_get_object(const unsigned char** pp, long* plength, int* ptag, int* pclass, long max) {
    if (max <= 0) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_TOO_SMALL);
        return ASN1_HEADER_ERROR;
    }
    const unsigned char* p = *pp;
    long left = max;
    long len;
    int tag, xclass, constructed;
    bool indefinite;
    if (!parse_header(p, left, len, tag, xclass, constructed, indefinite)) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_HEADER_TOO_LONG);
        return ASN1_HEADER_ERROR;
    }
    *ptag = tag;
    *pclass = xclass;
    *plength = len;
    int ret = constructed | (indefinite ? ASN1_HEADER_INDEFINITE : 0);
    if (len > left) {
        // The cursor stays at the header so a caller cannot skip into the gap.
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_TOO_LONG);
        return ret | ASN1_HEADER_ERROR;
    }
    *pp = p;
    return ret;
}

// form is 0 for primitive, 1 for constructed and 2 for constructed with indefinite length; form 2
// ignores length and needs ASN1_write_end_of_contents after the contents. *pp ends just behind the
// header.
void ASN1_write_header(unsigned char** pp, int form, int length, int tag, int xclass) {
    unsigned char* p = *pp;
    unsigned char id = static_cast<unsigned char>((xclass & V_ASN1_PRIVATE) | (form ? V_ASN1_CONSTRUCTED : 0));
    if (tag < 31) {
        *p++ = static_cast<unsigned char>(id | tag);
    } else {
        *p++ = static_cast<unsigned char>(id | V_ASN1_PRIMITIVE_TAG);
        int n = 0;
        // Tag 201 needs two groups and becomes 81 49, highest group first.
        for (int t = tag; t > 0; t >>= 7)
            n++;
        for (int i = n - 1; i >= 0; i--)
            *p++ = static_cast<unsigned char>(((tag >> (7 * i)) & 0x7f) | (i ? 0x80 : 0));
    }
    if (form == 2) {
        *p++ = 0x80;
    } else if (length <= 127) {
        *p++ = static_cast<unsigned char>(length);
    } else {
        // Length 300 is 0x12C, so n is 2 and the octets are 82 01 2C.
        int n = 0;
        for (int l = length; l > 0; l >>= 8)
            n++;
        *p++ = static_cast<unsigned char>(0x80 | n);
        for (int i = n - 1; i >= 0; i--)
            *p++ = static_cast<unsigned char>(length >> (8 * i));
    }
    *pp = p;
}

int ASN1_write_end_of_contents(unsigned char** pp) {
    unsigned char* p = *pp;
    *p++ = 0;
    *p++ = 0;
    *pp = p;
    return 2;
}

// Size of header and contents together, or -1 if length is negative or the sum too large for an
// int. Tag 4 with length 300 gives 1 + 1 + 2 + 300 = 304.
int ASN1_total_length(int form, int length, int tag) {
    if (length < 0)
        return -1;
    int ret = 1;
    if (tag >= 31) {
        for (int t = tag; t > 0; t >>= 7)
            ret++;
    }
    if (form == 2) {
        // The 0x80 octet and the two closing zeros.
        ret += 3;
    } else {
        ret++;
        if (length > 127) {
            for (int l = length; l > 0; l >>= 8)
                ret++;
        }
    }
    // Written as a subtraction because ret + length could overflow.
    if (ret >= 0x7fffffff - length)
        return -1;
    return ret + length;
}

// Returns 1 when the contents are over, because the limit is used up or two zero octets were
// skipped; 0 leaves the cursor at the next element.
int ASN1_skip_end_of_contents_const(const unsigned char** pp, long length) {
    const unsigned char* p = *pp;
    if (length <= 0)
        return 1;
    if (length >= 2 && p[0] == 0 && p[1] == 0) {
        *pp = p + 2;
        return 1;
    }
    return 0;
}

int ASN1_skip_end_of_contents(unsigned char** pp, long length) {
    return ASN1_skip_end_of_contents_const(const_cast<const unsigned char**>(pp), length);
}

// Copies the data and puts a null behind it. Null data sets the length and leaves the bytes to the
// caller; with a negative length it fails, as there is nothing to measure.
int ASN1_STRING_set(ASN1_STRING* str, const void* data, int len_in) {
    size_t len;
    if (len_in < 0) {
        if (data == nullptr)
            return 0;
        len = std::strlen(static_cast<const char*>(data));
    } else {
        len = static_cast<size_t>(len_in);
    }
    if (len > 0x7ffffffe) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_TOO_LARGE);
        return 0;
    }
    // length is the one known measure of the buffer. An equal length also regrows, since adopted
    // bytes may lack an octet for the terminator; a shorter text leaves space for it.
    if (str->data == nullptr || static_cast<int32_t>(len) >= str->length) {
        unsigned char* grown;
        if (varl_asn1_string_bytes_in_room(str)) {
            // The old bytes matter only when no new ones are given: then they
            // move as a reallocation would move them (the room holds the
            // length and the terminator).
            const size_t had = static_cast<size_t>(str->length) + 1;
            const size_t keep = data != nullptr ? 0 : (had < len + 1 ? had : len + 1);
            grown = varl_asn1_string_resize_bytes(str, keep, len + 1, 0);
        } else {
            grown = static_cast<unsigned char*>(VARL_realloc(str->data, len + 1));
        }
        if (grown == nullptr) {
            VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        str->data = grown;
    }
    str->length = static_cast<int32_t>(len);
    if (data != nullptr) {
        std::memcpy(str->data, data, len);
        str->data[len] = 0;
    }
    return 1;
}

int ASN1_STRING_copy_into(ASN1_STRING* dst, const ASN1_STRING* src) {
    if (src == nullptr)
        return 0;
    dst->type = src->type;
    if (!ASN1_STRING_set(dst, src->data, src->length))
        return 0;
    // EMBED tells how the record itself is held, so dst keeps its own and takes the other flags
    // from src.
    dst->flags = (dst->flags & ASN1_STRING_FLAG_EMBED) | (src->flags & ~ASN1_STRING_FLAG_EMBED);
    return 1;
}

// Takes data over without a copy, so it must come from the VARL allocator. The old bytes are
// dropped first, so data may not be str's own buffer.
void ASN1_STRING_adopt(ASN1_STRING* str, void* data, int len) {
    varl_asn1_string_drop_bytes(str);
    str->data = static_cast<unsigned char*>(data);
    str->length = len;
}

ASN1_STRING* ASN1_STRING_type_new(int type) {
    auto* s = static_cast<ASN1_STRING*>(VARL_zalloc(sizeof(ASN1_STRING)));
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    s->type = type;
    return s;
}

ASN1_STRING* ASN1_STRING_create(void) { return ASN1_STRING_type_new(V_ASN1_OCTET_STRING); }

ASN1_STRING* ASN1_STRING_clone(const ASN1_STRING* str) {
    if (str == nullptr)
        return nullptr;
    if (str->length >= 0 && varl_asn1_string_room_fits(static_cast<size_t>(str->length))) {
        // The copy's bytes in its own block, as a copy through
        // ASN1_STRING_set would hold them.
        ASN1_STRING* s = varl_asn1_string_new_room(str->type, 0, static_cast<size_t>(str->length));
        if (s == nullptr) {
            VARL_RAISE_AS("ASN1_STRING_type_new", ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        if (str->data != nullptr)
            std::memcpy(s->data, str->data, static_cast<size_t>(str->length));
        // The copy is a heap record; with EMBED carried over, ASN1_STRING_destroy would not free
        // it.
        s->flags = str->flags & ~ASN1_STRING_FLAG_EMBED;
        return s;
    }
    ASN1_STRING* s = ASN1_STRING_create();
    if (s == nullptr)
        return nullptr;
    if (!ASN1_STRING_copy_into(s, str)) {
        ASN1_STRING_destroy(s);
        return nullptr;
    }
    return s;
}

// Orders by length, then bytes, then type, so "b" comes before "aa".
int ASN1_STRING_compare(const ASN1_STRING* a, const ASN1_STRING* b) {
    int i = a->length - b->length;
    if (i == 0) {
        if (a->length != 0)
            i = std::memcmp(a->data, b->data, static_cast<size_t>(a->length));
        if (i == 0)
            return a->type - b->type;
    }
    return i;
}

// Bytes under the NDEF flag are not freed here, and a nonzero embedded keeps the record, which is
// part of its holder.
void ASN1_STRING_release_embedded(ASN1_STRING* a, int embedded) {
    if (a == nullptr)
        return;
    if (!(a->flags & ASN1_STRING_FLAG_NDEF))
        varl_asn1_string_drop_bytes(a);
    if (embedded == 0)
        VARL_free(a);
}

void ASN1_STRING_destroy(ASN1_STRING* a) {
    if (a == nullptr)
        return;
    ASN1_STRING_release_embedded(a, a->flags & ASN1_STRING_FLAG_EMBED);
}

void ASN1_STRING_destroy_cleansed(ASN1_STRING* a) {
    if (a == nullptr)
        return;
    // Wiping has to come before the destroy, which frees the bytes.
    if (a->data != nullptr && !(a->flags & ASN1_STRING_FLAG_NDEF))
        VARNEL_wipe(a->data, static_cast<size_t>(a->length));
    ASN1_STRING_destroy(a);
}

// The block is not zeroed, so the fields are set one by one and the caller fills the len bytes.
// Checking len against the room limit and raising an error are left to the caller, as in
// ASN1_STRING_clone.
ASN1_STRING* varl_asn1_string_new_room(int type, int flags, size_t len) {
    auto* s = static_cast<ASN1_STRING*>(VARL_malloc(kRoomAt + len + 1));
    if (s == nullptr)
        return nullptr;
    s->type = type;
    s->flags = flags;
    s->length = static_cast<int32_t>(len);
    s->data = room_of(s);
    s->data[len] = 0;
    return s;
}

int varl_asn1_string_room_fits(size_t len) { return len <= kMaxRoom; }

int varl_asn1_string_is_blank(const ASN1_STRING* s) {
    return s != nullptr && !(s->flags & ASN1_STRING_FLAG_EMBED) && s->data == nullptr && s->length == 0;
}

// What follows an embedded record in memory belongs to its holder, so a matching address would
// prove nothing.
int varl_asn1_string_bytes_in_room(const ASN1_STRING* s) {
    return !(s->flags & ASN1_STRING_FLAG_EMBED) && s->data == room_of(s);
}

// Room bytes go when the record's block is freed. length is left as it was; ASN1_STRING_adopt sets
// it right after.
void varl_asn1_string_drop_bytes(ASN1_STRING* s) {
    if (!varl_asn1_string_bytes_in_room(s))
        VARL_free(s->data);
    s->data = nullptr;
}

// Makes the buffer n bytes and leaves length alone; on failure s is unchanged. Room bytes start
// inside the record's block and cannot be reallocated, so they are copied out and the room lies
// idle. Growing a 5-byte room string to 10 through ASN1_STRING_set with null data passes old 6 and
// n 11, and 6 bytes are copied.
unsigned char* varl_asn1_string_resize_bytes(ASN1_STRING* s, size_t old, size_t n, int wipe) {
    if (!varl_asn1_string_bytes_in_room(s)) {
        auto* grown = static_cast<unsigned char*>(wipe ? VARL_clear_realloc(s->data, old, n) : VARL_realloc(s->data, n));
        if (grown != nullptr)
            s->data = grown;
        return grown;
    }
    auto* moved = static_cast<unsigned char*>(VARL_malloc(n));
    if (moved == nullptr)
        return nullptr;
    std::memcpy(moved, s->data, old < n ? old : n);
    if (wipe)
        VARNEL_wipe(s->data, old);
    s->data = moved;
    return moved;
}

int ASN1_STRING_get_length(const ASN1_STRING* x) { return x->length; }
int ASN1_STRING_get_type(const ASN1_STRING* x) { return x->type; }
const unsigned char* ASN1_STRING_data_ptr(const ASN1_STRING* x) { return x->data; }
unsigned char* ASN1_STRING_data_mutable(ASN1_STRING* x) { return x->data; }
// Changes the number alone. ASN1_STRING_set judges the buffer by it, so it must not exceed the
// bytes held.
void ASN1_STRING_set_length(ASN1_STRING* x, int len) { x->length = len; }

// Joins the strings into a new null-terminated text that the caller frees. A total above max_len
// returns null, as a failed allocation does; separators count, the terminator does not, and
// max_len 0 sets no limit. "ab" and "c" with ", " total 5.
char* varl_asn1_utf8_stack_to_text(const struct varnel_ptr_stack_st* list, const char* sep, size_t max_len) {
    const size_t sep_len = sep != nullptr ? std::strlen(sep) : 0;
    const int n = VARNEL_sk_count(list);
    size_t total = 0;
    for (int i = 0; i < n; i++) {
        const auto* s = static_cast<const ASN1_STRING*>(VARNEL_sk_value(list, i));
        total += static_cast<size_t>(s->length) + (i > 0 ? sep_len : 0);
        if (max_len != 0 && total > max_len)
            return nullptr;
    }
    auto* text = static_cast<char*>(VARL_malloc(total + 1));
    if (text == nullptr)
        return nullptr;
    char* p = text;
    for (int i = 0; i < n; i++) {
        const auto* s = static_cast<const ASN1_STRING*>(VARNEL_sk_value(list, i));
        if (i > 0 && sep_len != 0) {
            std::memcpy(p, sep, sep_len);
            p += sep_len;
        }
        if (s->length > 0)
            std::memcpy(p, s->data, static_cast<size_t>(s->length));
        p += s->length;
    }
    *p = '\0';
    return text;
}

}  // extern "C"
