// INTEGER and ENUMERATED: sign and magnitude in the record, minimal two's
// complement in the content octets (X.690 8.3).
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/bn.h"

namespace {

// Holds integers as a big-endian magnitude with the sign in the V_ASN1_NEG bit of the type, and
// converts them to and from two's complement content, 64-bit integers and BIGNUMs. kBase masks
// that sign bit off, leaving INTEGER or ENUMERATED for type checks. Decoding runs c2i_ibuf twice,
// once to validate and measure and once to write the magnitude; encoding goes through
// magnitude_to_content, which can also just measure. The public INTEGER and ENUMERATED functions
// mostly share one helper and differ in the type they pass.
constexpr int kBase = ~V_ASN1_NEG;

// Minimal big-endian bytes of r (at least one); returns the count.
int u64_to_be(unsigned char* b, uint64_t r) {
    // Bytes come out lowest first and are then reversed: 0x1234 is gathered as 34 12 and stored as
    // 12 34. The do loop gives zero its one byte.
    unsigned char tmp[8];
    int n = 0;
    do {
        tmp[n++] = static_cast<unsigned char>(r);
        r >>= 8;
    } while (r != 0);
    for (int i = 0; i < n; i++)
        b[i] = tmp[n - 1 - i];
    return n;
}

// Writes m (n bytes) as content: the pad byte, then the bytes or their
// two's complement. Returns the content length; with out NULL only counts.
size_t magnitude_to_content(unsigned char* out, const unsigned char* m, size_t n, bool neg) {
    unsigned char pad = 0;
    size_t len = n;
    if (!neg) {
        // A positive value whose top bit is set would read as negative, so 128 becomes 00 80.
        if (m[0] & 0x80)
            pad = 1;
    } else if (m[0] > 0x80) {
        // One byte more is needed once a negative magnitude passes 80 followed by zeros. 128 fits
        // as 80, while 129 needs FF 7F; 80 00 stays two bytes, but 80 01 becomes FF 7F FF.
        pad = 1;
    } else if (m[0] == 0x80) {
        for (size_t i = 1; i < n; i++)
            if (m[i] != 0) {
                pad = 1;
                break;
            }
    }
    len += pad;
    if (out == nullptr)
        return len;
    if (pad)
        out[0] = neg ? 0xff : 0x00;
    unsigned carry = neg ? 1 : 0;
    unsigned char mask = neg ? 0xff : 0x00;
    // Runs from the last byte up so the carry of the added 1 can travel: magnitude 01 00 inverts
    // to FE FF and ends as FF 00, which is -256. For positive values mask and carry are zero and
    // this is a plain copy.
    for (size_t i = n; i-- > 0;) {
        unsigned v = static_cast<unsigned>(m[i] ^ mask) + carry;
        out[pad + i] = static_cast<unsigned char>(v);
        carry = v >> 8;
    }
    return len;
}

// Length 0 with a non-null pointer gives 0. On failure *r is left unwritten, and a null pointer
// fails without raising an error.
bool be_to_u64(uint64_t* r, const unsigned char* b, size_t len) {
    if (len > 8) {
        ASN1_RAISE_AS("asn1_get_uint64", ASN1_R_TOO_LARGE);
        return false;
    }
    if (b == nullptr)
        return false;
    uint64_t v = 0;
    for (size_t i = 0; i < len; i++)
        v = (v << 8) | b[i];
    *r = v;
    return true;
}

bool get_int64(int64_t* pr, const unsigned char* b, size_t blen, bool neg) {
    uint64_t r;
    if (!be_to_u64(&r, b, blen))
        return false;
    constexpr uint64_t kMax = 0x7fffffffffffffffULL;
    if (neg) {
        // A magnitude of exactly 2^63 is valid only when negative, and it has its own case because
        // it does not fit an int64_t before negation.
        if (r <= kMax) {
            *pr = -static_cast<int64_t>(r);
        } else if (r == kMax + 1) {
            *pr = INT64_MIN;
        } else {
            ASN1_RAISE_AS("asn1_get_int64", ASN1_R_TOO_SMALL);
            return false;
        }
    } else {
        if (r > kMax) {
            ASN1_RAISE_AS("asn1_get_int64", ASN1_R_TOO_LARGE);
            return false;
        }
        *pr = static_cast<int64_t>(r);
    }
    return true;
}

int assign_int64(ASN1_STRING* a, int64_t r, int base) {
    unsigned char tbuf[8];
    a->type = base;
    uint64_t mag;
    if (r < 0) {
        // Negating as unsigned also works for INT64_MIN, whose signed negation would overflow; its
        // magnitude comes out as 2^63.
        mag = 0 - static_cast<uint64_t>(r);
        a->type |= V_ASN1_NEG;
    } else {
        mag = static_cast<uint64_t>(r);
    }
    int n = u64_to_be(tbuf, mag);
    return ASN1_STRING_set(a, tbuf, n);
}

}  // namespace

extern "C" {

// Turns two's complement content into a magnitude and returns its length, or 0 on error, which no
// valid content yields. With b null it checks and measures only; otherwise b needs room for the
// returned length. *pneg gets a nonzero value for negatives, not necessarily 1.
size_t c2i_ibuf(unsigned char* b, int* pneg, const unsigned char* p, size_t plen) {
    if (plen == 0) {
        ASN1_RAISE_AS("c2i_ibuf", ASN1_R_ILLEGAL_ZERO_CONTENT);
        return 0;
    }
    int neg = p[0] & 0x80;
    if (pneg != nullptr)
        *pneg = neg;
    if (plen == 1) {
        if (b != nullptr)
            b[0] = neg ? static_cast<unsigned char>((0x100 - p[0]) & 0xff) : p[0];
        return 1;
    }
    size_t pad = 0;
    if (p[0] == 0) {
        pad = 1;
    } else if (p[0] == 0xff) {
        // 0xff followed by zero bytes only is -2^(8(L-1)): keep all bytes.
        unsigned any = 0;
        // For FF 00 the first byte must stay: inverting and adding 1 over both bytes gives 01 00,
        // or 256, while 00 alone would give 0 and lose the carry.
        for (size_t i = 1; i < plen; i++)
            any |= p[i];
        pad = any != 0 ? 1 : 0;
    }
    // A leading 00 or FF is allowed only if the next byte's top bit would otherwise give the wrong
    // sign. 00 80 is 128, but 00 7F and FF 80 are refused as longer than needed.
    if (pad && (neg != 0) == ((p[1] & 0x80) != 0)) {
        ASN1_RAISE_AS("c2i_ibuf", ASN1_R_ILLEGAL_PADDING);
        return 0;
    }
    size_t len = plen - pad;
    if (b == nullptr)
        return len;
    const unsigned char* src = p + pad;
    unsigned carry = neg ? 1 : 0;
    unsigned char mask = neg ? 0xff : 0x00;
    for (size_t i = len; i-- > 0;) {
        unsigned v = static_cast<unsigned>(src[i] ^ mask) + carry;
        b[i] = static_cast<unsigned char>(v);
        carry = v >> 8;
    }
    return len;
}

ASN1_INTEGER* varl_c2i_ASN1_INTEGER(ASN1_INTEGER** a, const unsigned char** pp, long len) {
    int neg;
    // The first pass rejects bad content before any record is made or changed. A negative len is
    // treated as zero and so refused.
    size_t r = c2i_ibuf(nullptr, nullptr, *pp, static_cast<size_t>(len < 0 ? 0 : len));
    if (r == 0)
        return nullptr;
    ASN1_INTEGER* ret;
    if ((a == nullptr || *a == nullptr) && varl_asn1_string_room_fits(r)) {
        // A new short value's bytes in the record's own block.
        ret = varl_asn1_string_new_room(V_ASN1_INTEGER, 0, r);
        if (ret == nullptr) {
            ASN1_RAISE_AS("ASN1_STRING_type_new", ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
    } else if ((ret = (a != nullptr && *a != nullptr) ? *a : ASN1_STRING_type_new(V_ASN1_INTEGER)) == nullptr) {
        return nullptr;
    } else if (!ASN1_STRING_set(ret, nullptr, static_cast<int>(r))) {
        if (a == nullptr || *a != ret)
            ASN1_STRING_destroy(ret);
        return nullptr;
    }
    c2i_ibuf(ret->data, &neg, *pp, static_cast<size_t>(len));
    // A reused record may carry the sign of its former value, so the bit is cleared as well as
    // set.
    if (neg)
        ret->type |= V_ASN1_NEG;
    else
        ret->type &= kBase;
    *pp += len;
    if (a != nullptr)
        *a = ret;
    return ret;
}

// An empty or null value is written as zero, one 00 byte. With pp or *pp null only the length is
// returned; otherwise *pp moves past the content.
int asn1_integer_to_content(const ASN1_INTEGER* a, unsigned char** pp) {
    static const unsigned char kZero = 0;
    const unsigned char* m = &kZero;
    size_t n = 1;
    bool neg = false;
    if (a->data != nullptr && a->length > 0) {
        m = a->data;
        n = static_cast<size_t>(a->length);
        neg = (a->type & V_ASN1_NEG) != 0;
    }
    if (pp == nullptr || *pp == nullptr)
        return static_cast<int>(magnitude_to_content(nullptr, m, n, neg));
    size_t len = magnitude_to_content(*pp, m, n, neg);
    *pp += len;
    return static_cast<int>(len);
}

int varl_c2i_uint64_int(uint64_t* ret, int* neg, const unsigned char** pp, long len) {
    unsigned char buf[8];
    // The limit applies to the magnitude, not the content, so nine octets pass when the first is a
    // 00 or FF pad.
    size_t blen = c2i_ibuf(nullptr, nullptr, *pp, static_cast<size_t>(len < 0 ? 0 : len));
    if (blen == 0)
        return 0;
    if (blen > sizeof buf) {
        ASN1_RAISE_AS("varl_c2i_uint64_int", ASN1_R_TOO_LARGE);
        return 0;
    }
    c2i_ibuf(buf, neg, *pp, static_cast<size_t>(len));
    return be_to_u64(ret, buf, blen) ? 1 : 0;
}

// r is the magnitude and neg its sign: 128 gives 00 80, or 80 when neg is set. A null p only
// counts.
int asn1_uint64_to_content(unsigned char* p, uint64_t r, int neg) {
    unsigned char buf[8];
    int n = u64_to_be(buf, r);
    return static_cast<int>(magnitude_to_content(p, buf, static_cast<size_t>(n), neg != 0));
}

int asn1_string_get_int64(int64_t* pr, const ASN1_STRING* a, int itype) {
    if (a == nullptr) {
        ASN1_RAISE_AS("asn1_string_get_int64", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Masking with kBase lets negative values match itype; the sign is passed on separately below.
    if ((a->type & kBase) != itype) {
        ASN1_RAISE_AS("asn1_string_get_int64", ASN1_R_WRONG_INTEGER_TYPE);
        return 0;
    }
    if (a->length > 8) {
        ASN1_RAISE_AS("asn1_get_uint64", ASN1_R_TOO_LARGE);
        return 0;
    }
    if (a->data == nullptr)
        return 0;
    return get_int64(pr, a->data, static_cast<size_t>(a->length), (a->type & V_ASN1_NEG) != 0) ? 1 : 0;
}

// Fills ai, or a new record when ai is null. After a failure a new record is destroyed, while the
// caller's is kept but may already have its type changed.
ASN1_STRING* bn_to_asn1_string(const BIGNUM* bn, ASN1_STRING* ai, int atype) {
    ASN1_STRING* ret;
    if (ai == nullptr) {
        ret = ASN1_STRING_type_new(atype);
        if (ret == nullptr) {
            ASN1_RAISE_AS("bn_to_asn1_string", ERR_R_NESTED_ASN1_ERROR);
            return nullptr;
        }
    } else {
        ret = ai;
        ret->type = atype;
    }
    // Zero is never marked negative, so it has one form only.
    if (BN_sign_negative(bn) && !BN_equals_zero(bn))
        ret->type |= V_ASN1_NEG_INTEGER;
    int j = BN_bit_length(bn);
    // Rounds bits up to whole bytes: 9 bits take 2. Zero has no bits, so it is given one byte,
    // written by hand below.
    int len = (j + 7) / 8;
    if (len == 0)
        len = 1;
    if (!ASN1_STRING_set(ret, nullptr, len)) {
        ASN1_RAISE_AS("bn_to_asn1_string", ERR_R_MALLOC_FAILURE);
        if (ret != ai)
            ASN1_STRING_destroy(ret);
        return nullptr;
    }
    if (BN_equals_zero(bn))
        ret->data[0] = 0;
    else
        len = BN_to_bytes_be(bn, ret->data);
    ret->length = len;
    return ret;
}

BIGNUM* asn1_string_to_bn(const ASN1_INTEGER* ai, BIGNUM* bn, int itype) {
    if ((ai->type & kBase) != itype) {
        ASN1_RAISE_AS("asn1_string_to_bn", ASN1_R_WRONG_INTEGER_TYPE);
        return nullptr;
    }
    BIGNUM* ret = BN_from_bytes_be(ai->data, ai->length, bn);
    if (ret == nullptr) {
        ASN1_RAISE_AS("asn1_string_to_bn", ERR_R_BN_LIB);
        return nullptr;
    }
    // The bytes carry only the magnitude, so the sign is applied afterwards.
    if (ai->type & V_ASN1_NEG)
        BN_set_sign(ret, 1);
    return ret;
}

ASN1_INTEGER* ASN1_INTEGER_clone(const ASN1_INTEGER* x) { return ASN1_STRING_clone(x); }

int ASN1_INTEGER_compare(const ASN1_INTEGER* x, const ASN1_INTEGER* y) {
    // With different signs the negative one is smaller. With equal signs the magnitudes are
    // compared, and the result is flipped for negatives, since -5 has the larger magnitude but is
    // less than -3.
    int neg = x->type & V_ASN1_NEG;
    if (neg != (y->type & V_ASN1_NEG))
        return neg ? -1 : 1;
    int ret = ASN1_STRING_compare(x, y);
    return neg ? -ret : ret;
}

// Reads the content as an unsigned number whatever its top bit: content FF gives 255, not -1, and
// 00 FF gives 255 too. The result is never marked negative.
ASN1_INTEGER* d2i_ASN1_UINTEGER(ASN1_INTEGER** a, const unsigned char** pp, long length) {
    ASN1_INTEGER* ret = (a != nullptr && *a != nullptr) ? *a : ASN1_STRING_type_new(V_ASN1_INTEGER);
    if (ret == nullptr)
        return nullptr;
    const unsigned char* p = *pp;
    long len;
    int tag, xclass;
    int reason = 0;
    unsigned char* s = nullptr;
    int inf = ASN1_get_object(&p, &len, &tag, &xclass, length);
    if (inf & ASN1_HEADER_ERROR)
        reason = ASN1_R_BAD_OBJECT_HEADER;
    else if (tag != V_ASN1_INTEGER)
        reason = ASN1_R_EXPECTING_AN_INTEGER;
    else if (len < 0)
        reason = ASN1_R_ILLEGAL_NEGATIVE_VALUE;
    if (reason == 0) {
        // The extra byte keeps the request above zero when the content is empty.
        s = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(len) + 1));
        if (s == nullptr)
            reason = ERR_R_MALLOC_FAILURE;
    }
    if (reason != 0) {
        ASN1_RAISE_AS("d2i_ASN1_UINTEGER", reason);
        if (a == nullptr || *a != ret)
            ASN1_STRING_destroy(ret);
        return nullptr;
    }
    // Nothing can fail from here on, so a reused record is altered only after the header checks
    // and the allocation have passed.
    ret->type = V_ASN1_INTEGER;
    // Drops at most one leading zero, and never the only byte, so 00 stays as zero.
    if (len > 1 && p[0] == 0) {
        p++;
        len--;
    }
    if (len > 0)
        std::memcpy(s, p, static_cast<size_t>(len));
    p += len;
    varl_asn1_string_drop_bytes(ret);
    ret->data = s;
    ret->length = static_cast<int32_t>(len);
    if (a != nullptr)
        *a = ret;
    *pp = p;
    return ret;
}

int ASN1_INTEGER_assign_long(ASN1_INTEGER* a, long v) { return assign_int64(a, static_cast<int64_t>(v), V_ASN1_INTEGER); }
int ASN1_ENUMERATED_assign_long(ASN1_ENUMERATED* a, long v) {
    return assign_int64(a, static_cast<int64_t>(v), V_ASN1_ENUMERATED);
}
int ASN1_INTEGER_assign_int64(ASN1_INTEGER* a, int64_t r) { return assign_int64(a, r, V_ASN1_INTEGER); }
int ASN1_ENUMERATED_assign_int64(ASN1_ENUMERATED* a, int64_t r) { return assign_int64(a, r, V_ASN1_ENUMERATED); }

int ASN1_INTEGER_assign_uint64(ASN1_INTEGER* a, uint64_t r) {
    unsigned char tbuf[8];
    int n = u64_to_be(tbuf, r);
    a->type = V_ASN1_INTEGER;
    return ASN1_STRING_set(a, tbuf, n);
}

int ASN1_INTEGER_read_int64(int64_t* pr, const ASN1_INTEGER* a) { return asn1_string_get_int64(pr, a, V_ASN1_INTEGER); }
int ASN1_ENUMERATED_read_int64(int64_t* pr, const ASN1_ENUMERATED* a) {
    return asn1_string_get_int64(pr, a, V_ASN1_ENUMERATED);
}

int ASN1_INTEGER_read_uint64(uint64_t* pr, const ASN1_INTEGER* a) {
    if (a == nullptr) {
        ASN1_RAISE_AS("asn1_string_get_uint64", ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if ((a->type & kBase) != V_ASN1_INTEGER) {
        ASN1_RAISE_AS("asn1_string_get_uint64", ASN1_R_WRONG_INTEGER_TYPE);
        return 0;
    }
    // The stored bytes are a bare magnitude, so without this test -5 would be read as 5.
    if (a->type & V_ASN1_NEG) {
        ASN1_RAISE_AS("asn1_string_get_uint64", ASN1_R_ILLEGAL_NEGATIVE_VALUE);
        return 0;
    }
    if (a->length > 8) {
        ASN1_RAISE_AS("asn1_get_uint64", ASN1_R_TOO_LARGE);
        return 0;
    }
    if (a->data == nullptr)
        return 0;
    return be_to_u64(pr, a->data, static_cast<size_t>(a->length)) ? 1 : 0;
}

// A long is 32 bits here; values outside that range read as -1.
long ASN1_INTEGER_value(const ASN1_INTEGER* a) {
    if (a == nullptr)
        return 0;
    int64_t r;
    // A return of -1 may be the value itself or a failure; ASN1_INTEGER_read_int64 tells the two
    // apart.
    if (!asn1_string_get_int64(&r, a, V_ASN1_INTEGER) || r > INT32_MAX || r < INT32_MIN)
        return -1;
    return static_cast<long>(r);
}

long ASN1_ENUMERATED_value(const ASN1_ENUMERATED* a) {
    if (a == nullptr)
        return 0;
    // A wrong type or more than four magnitude bytes gives -1 here without raising an error. Four
    // bytes can still be out of range: 80 00 00 00 is accepted as negative, but as positive it
    // exceeds INT32_MAX and the test below returns -1.
    if ((a->type & kBase) != V_ASN1_ENUMERATED || a->length > 4)
        return -1;
    int64_t r;
    if (!asn1_string_get_int64(&r, a, V_ASN1_ENUMERATED) || r > INT32_MAX || r < INT32_MIN)
        return -1;
    return static_cast<long>(r);
}

ASN1_INTEGER* ASN1_INTEGER_from_bignum(const BIGNUM* bn, ASN1_INTEGER* ai) {
    return bn_to_asn1_string(bn, ai, V_ASN1_INTEGER);
}
BIGNUM* ASN1_INTEGER_to_bignum(const ASN1_INTEGER* ai, BIGNUM* bn) { return asn1_string_to_bn(ai, bn, V_ASN1_INTEGER); }
ASN1_ENUMERATED* ASN1_ENUMERATED_from_bignum(const BIGNUM* bn, ASN1_ENUMERATED* ai) {
    return bn_to_asn1_string(bn, ai, V_ASN1_ENUMERATED);
}
BIGNUM* ASN1_ENUMERATED_to_bignum(const ASN1_ENUMERATED* ai, BIGNUM* bn) {
    return asn1_string_to_bn(ai, bn, V_ASN1_ENUMERATED);
}

}  // extern "C"

TAMZEL_SLOT(d2i_ASN1_UINTEGER, d2i_ASN1_UINTEGER);
TAMZEL_SLOT(ASN1_INTEGER_clone, ASN1_INTEGER_clone);
TAMZEL_SLOT(ASN1_INTEGER_compare, ASN1_INTEGER_compare);
TAMZEL_SLOT(ASN1_INTEGER_assign_long, ASN1_INTEGER_assign_long);
TAMZEL_SLOT(ASN1_INTEGER_value, ASN1_INTEGER_value);
TAMZEL_SLOT(ASN1_INTEGER_from_bignum, ASN1_INTEGER_from_bignum);
TAMZEL_SLOT(ASN1_INTEGER_to_bignum, ASN1_INTEGER_to_bignum);
TAMZEL_SLOT(ASN1_ENUMERATED_assign_long, ASN1_ENUMERATED_assign_long);
TAMZEL_SLOT(ASN1_ENUMERATED_value, ASN1_ENUMERATED_value);
TAMZEL_SLOT(ASN1_ENUMERATED_from_bignum, ASN1_ENUMERATED_from_bignum);
TAMZEL_SLOT(ASN1_ENUMERATED_to_bignum, ASN1_ENUMERATED_to_bignum);
TAMZEL_SLOT(ASN1_ENUMERATED_read_int64, ASN1_ENUMERATED_read_int64);
TAMZEL_SLOT(ASN1_ENUMERATED_assign_int64, ASN1_ENUMERATED_assign_int64);
TAMZEL_SLOT(ASN1_INTEGER_read_int64, ASN1_INTEGER_read_int64);
TAMZEL_SLOT(ASN1_INTEGER_read_uint64, ASN1_INTEGER_read_uint64);
TAMZEL_SLOT(ASN1_INTEGER_assign_int64, ASN1_INTEGER_assign_int64);
TAMZEL_SLOT(ASN1_INTEGER_assign_uint64, ASN1_INTEGER_assign_uint64);
