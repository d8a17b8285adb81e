// BIT STRING with its unused-bit count (X.690 8.6), and OCTET STRING.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {
// Converts bit strings between their record and content octets, which are one count byte followed
// by the data, and reads or edits single bits in the record. Bit 0 is the top bit of the first
// byte. The number of unused bits in the last byte sits in the low three flag bits and counts when
// ASN1_STRING_FLAG_BITS_LEFT is set: the decoder stores it, the encoder uses it or else derives it
// from trailing zeros, and setting a bit clears it. The octet string functions pass straight
// through to the general ASN1_STRING calls.
constexpr int kBitsLeftMask = 0x07;
constexpr int kCountFlags = kBitsLeftMask | ASN1_STRING_FLAG_BITS_LEFT;
}  // namespace

extern "C" {

// Returns the content length including the count byte; with pp null it only measures. Otherwise
// *pp must have room for that many bytes and is moved past them.
int asn1_bit_string_to_content(const ASN1_BIT_STRING* a, unsigned char** pp) {
    if (a == nullptr)
        return 0;
    int len = a->length;
    int bits = 0;
    if (len > 0) {
        if (a->flags & ASN1_STRING_FLAG_BITS_LEFT) {
            bits = a->flags & kBitsLeftMask;
        } else {
            // With no stored count, trailing zero bytes are dropped and the count is the number of
            // zero bits below the lowest set bit. Data A0 00 shrinks to A0, five shifts reach a
            // set bit, and the content becomes 05 A0 with a return of 2. All-zero data ends as the
            // single byte 00.
            while (len > 0 && a->data[len - 1] == 0)
                len--;
            if (len > 0) {
                unsigned char j = a->data[len - 1];
                bits = 0;
                while (!(j & 1)) {
                    j >>= 1;
                    bits++;
                }
            }
        }
    }
    int ret = len + 1;
    if (pp == nullptr)
        return ret;
    unsigned char* p = *pp;
    *p++ = static_cast<unsigned char>(bits);
    if (len > 0) {
        std::memcpy(p, a->data, static_cast<size_t>(len));
        p += len;
        // Unused bits are written as zero even if the record holds ones there: with bits = 3 the
        // mask is F8.
        p[-1] &= static_cast<unsigned char>(0xff << bits);
    }
    *pp = p;
    return ret;
}

// Decodes len content octets into *a, or into a new record when there is none. *pp and *a change
// only on success.
ASN1_BIT_STRING* varl_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING** a, const unsigned char** pp, long len) {
    static const char* const kFunc = "varl_c2i_ASN1_BIT_STRING";
    if (len < 1) {
        ASN1_RAISE_AS(kFunc, ASN1_R_STRING_TOO_SHORT);
        return nullptr;
    }
    if (len > INT32_MAX) {
        ASN1_RAISE_AS(kFunc, ASN1_R_TOO_LONG);
        return nullptr;
    }
    const unsigned char* p = *pp;
    int bits = *p;
    if (bits > 7) {
        ASN1_RAISE_AS(kFunc, ASN1_R_INVALID_BIT_STRING_BITS_LEFT);
        return nullptr;
    }
    if ((a == nullptr || *a == nullptr) && len > 1 &&
        varl_asn1_string_room_fits(static_cast<size_t>(len - 1))) {
        // A new short value's bytes in the record's own block.
        ASN1_BIT_STRING* ret = varl_asn1_string_new_room(V_ASN1_BIT_STRING, 0, static_cast<size_t>(len - 1));
        if (ret == nullptr) {
            ASN1_RAISE_AS("ASN1_STRING_type_new", ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        std::memcpy(ret->data, p + 1, static_cast<size_t>(len - 1));
        // The data is one byte shorter than the content, so its last byte is at len - 2.
        ret->data[len - 2] &= static_cast<unsigned char>(0xff << bits);
        ret->flags = (ret->flags & ~kCountFlags & ~0x0f) | ASN1_STRING_FLAG_BITS_LEFT | bits;
        if (a != nullptr)
            *a = ret;
        *pp = p + len;
        return ret;
    }
    ASN1_BIT_STRING* ret = (a != nullptr && *a != nullptr) ? *a : ASN1_STRING_type_new(V_ASN1_BIT_STRING);
    if (ret == nullptr)
        return nullptr;
    unsigned char* s = nullptr;
    if (len > 1) {
        s = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len - 1)));
        if (s == nullptr) {
            ASN1_RAISE_AS(kFunc, ERR_R_MALLOC_FAILURE);
            // Only a record made here is destroyed; one passed in by the caller stays theirs.
            if (a == nullptr || *a != ret)
                ASN1_STRING_destroy(ret);
            return nullptr;
        }
        std::memcpy(s, p + 1, static_cast<size_t>(len - 1));
        s[len - 2] &= static_cast<unsigned char>(0xff << bits);
    }
    ret->flags = (ret->flags & ~kCountFlags & ~0x0f) | ASN1_STRING_FLAG_BITS_LEFT | bits;
    // The old bytes go only once the new block is filled, so a failed allocation leaves a reused
    // record's value as it was.
    varl_asn1_string_drop_bytes(ret);
    ret->data = s;
    ret->length = static_cast<int32_t>(len - 1);
    ret->type = V_ASN1_BIT_STRING;
    if (a != nullptr)
        *a = ret;
    *pp = p + len;
    return ret;
}

int ASN1_BIT_STRING_assign(ASN1_BIT_STRING* a, const unsigned char* d, int length) {
    return ASN1_STRING_set(a, d, length);
}

int ASN1_BIT_STRING_set_bit(ASN1_BIT_STRING* a, int n, int value) {
    if (a == nullptr || n < 0)
        return 0;
    int w = n / 8;
    // Bit 10 lands in byte 1 with mask 1 << 5, which is 20 hex.
    auto v = static_cast<unsigned char>(1 << (7 - (n & 7)));
    a->flags &= ~0x0f;
    if (a->data == nullptr || a->length < w + 1) {
        // A bit past the end already reads as 0, so clearing it needs no growth.
        if (!value)
            return 1;
        size_t old = a->data != nullptr ? static_cast<size_t>(a->length) : 0;
        unsigned char* c = varl_asn1_string_resize_bytes(a, old, static_cast<size_t>(w) + 1, 1);
        if (c == nullptr) {
            ASN1_RAISE_AS("ASN1_BIT_STRING_set_bit", ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // The bytes between the old end and the new one must read as zero bits before the chosen
        // bit is set.
        std::memset(c + old, 0, static_cast<size_t>(w) + 1 - old);
        a->data = c;
        a->length = w + 1;
    }
    a->data[w] = static_cast<unsigned char>((a->data[w] & ~v) | (value ? v : 0));
    // Trailing zero bytes are trimmed after each change, so clearing the last set bit leaves
    // length 0.
    while (a->length > 0 && a->data[a->length - 1] == 0)
        a->length--;
    return 1;
}

int ASN1_BIT_STRING_test_bit(const ASN1_BIT_STRING* a, int n) {
    if (a == nullptr || n < 0 || a->data == nullptr)
        return 0;
    int w = n / 8;
    if (a->length < w + 1)
        return 0;
    return (a->data[w] >> (7 - (n & 7))) & 1;
}

// Returns 1 if no bit is set outside the mask. Mask bytes past flags_len count as zero, so data 80
// 01 against the one-byte mask 80 gives 0. An empty or null string passes.
int ASN1_BIT_STRING_within_mask(const ASN1_BIT_STRING* a, const unsigned char* flags, int flags_len) {
    if (a == nullptr || a->data == nullptr || a->length <= 0)
        return 1;
    for (int i = 0; i < a->length; i++) {
        unsigned char allowed = i < flags_len ? flags[i] : 0;
        if (a->data[i] & ~allowed)
            return 0;
    }
    return 1;
}

ASN1_OCTET_STRING* ASN1_OCTET_STRING_clone(const ASN1_OCTET_STRING* a) { return ASN1_STRING_clone(a); }

int ASN1_OCTET_STRING_compare(const ASN1_OCTET_STRING* a, const ASN1_OCTET_STRING* b) {
    return ASN1_STRING_compare(a, b);
}

int ASN1_OCTET_STRING_assign(ASN1_OCTET_STRING* str, const unsigned char* data, int len) {
    return ASN1_STRING_set(str, data, len);
}

}  // extern "C"

TAMZEL_SLOT(ASN1_BIT_STRING_assign, ASN1_BIT_STRING_assign);
TAMZEL_SLOT(ASN1_BIT_STRING_set_bit, ASN1_BIT_STRING_set_bit);
TAMZEL_SLOT(ASN1_BIT_STRING_test_bit, ASN1_BIT_STRING_test_bit);
TAMZEL_SLOT(ASN1_OCTET_STRING_clone, ASN1_OCTET_STRING_clone);
TAMZEL_SLOT(ASN1_OCTET_STRING_compare, ASN1_OCTET_STRING_compare);
TAMZEL_SLOT(ASN1_OCTET_STRING_assign, ASN1_OCTET_STRING_assign);
TAMZEL_SLOT(ASN1_BIT_STRING_within_mask, ASN1_BIT_STRING_within_mask);
