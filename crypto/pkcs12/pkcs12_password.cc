// Passwords as BMPStrings (RFC 7292 appendix B.1: two bytes a character,
// high byte first, then two zero bytes) from 8-bit and UTF-8 text, with
// surrogate pairs above U+FFFF, and back.
#include <climits>

#include "crypto/pkcs12/pkcs12_local.h"
#include "internal/mem.h"
#include "varnel/asn1.h"

namespace {

constexpr unsigned long kLastCodePoint = 0x10FFFF;

bool is_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDFFF; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

void put_unit(unsigned char* p, unsigned long u) {
    p[0] = static_cast<unsigned char>(u >> 8);
    p[1] = static_cast<unsigned char>(u);
}

unsigned unit_at(const unsigned char* p) { return static_cast<unsigned>(p[0]) << 8 | p[1]; }

// The character starting at uni[i] (i even): its code point and the bytes
// it takes (2 or 4); 0 for an unpaired surrogate or a truncated pair.
int read_char(const unsigned char* uni, int unilen, int i, unsigned long* cp) {
    const unsigned hi = unit_at(uni + i);
    if (!is_surrogate(hi)) {
        *cp = hi;
        return 2;
    }
    if (i + 4 > unilen)
        return 0;
    const unsigned lo = unit_at(uni + i + 2);
    if (!is_low_surrogate(lo))
        return 0;
    *cp = ((static_cast<unsigned long>(hi - 0xD800) << 10) | (lo - 0xDC00)) + 0x10000;
    return 4;
}

unsigned char* hand_out(unsigned char* buf, int len, unsigned char** uni, int* unilen) {
    if (unilen != nullptr)
        *unilen = len;
    if (uni != nullptr)
        *uni = buf;
    return buf;
}

}  // namespace

extern "C" {

unsigned char* VARNEL_asc2uni(const char* asc, int asclen, unsigned char** uni, int* unilen) {
    if (asclen == -1)
        asclen = static_cast<int>(__builtin_strlen(asc));
    if (asclen < 0 || asclen > (INT_MAX - 2) / 2)
        return nullptr;
    const int ulen = asclen * 2 + 2;
    auto* out = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(ulen)));
    if (out == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < asclen; i++)
        put_unit(out + 2 * i, static_cast<unsigned char>(asc[i]));
    put_unit(out + ulen - 2, 0);
    return hand_out(out, ulen, uni, unilen);
}

char* VARNEL_uni2asc(const unsigned char* uni, int unilen) {
    if (unilen < 0 || (unilen & 1))
        return nullptr;
    // A last zero byte makes the last pair the terminating NUL.
    const int asclen = unilen / 2 + (unilen == 0 || uni[unilen - 1] != 0 ? 1 : 0);
    auto* out = static_cast<char*>(VARL_malloc(static_cast<size_t>(asclen)));
    if (out == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    for (int i = 0; i < unilen; i += 2)
        out[i / 2] = static_cast<char>(uni[i + 1]);
    out[asclen - 1] = '\0';
    return out;
}

unsigned char* VARNEL_utf82uni(const char* asc, int asclen, unsigned char** uni, int* unilen) {
    if (asclen == -1)
        asclen = static_cast<int>(__builtin_strlen(asc));
    if (asclen < 0)
        return nullptr;
    const auto* in = reinterpret_cast<const unsigned char*>(asc);
    // Measure first: 4 bytes for a character beyond the BMP, else 2.
    size_t ulen = 0;
    for (int i = 0; i < asclen;) {
        unsigned long cp = 0;
        const int used = UTF8_decode_char(in + i, asclen - i, &cp);
        if (used <= 0)
            return VARNEL_asc2uni(asc, asclen, uni, unilen);
        if (cp > kLastCodePoint)
            return nullptr;
        ulen += cp > 0xFFFF ? 4 : 2;
        i += used;
    }
    ulen += 2;
    if (ulen > static_cast<size_t>(INT_MAX))
        return nullptr;
    auto* out = static_cast<unsigned char*>(VARL_malloc(ulen));
    if (out == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    unsigned char* p = out;
    for (int i = 0; i < asclen;) {
        unsigned long cp = 0;
        i += UTF8_decode_char(in + i, asclen - i, &cp);
        if (cp > 0xFFFF) {
            put_unit(p, 0xD800 + ((cp - 0x10000) >> 10));
            put_unit(p + 2, 0xDC00 + (cp & 0x3FF));
            p += 4;
        } else {
            put_unit(p, cp);
            p += 2;
        }
    }
    put_unit(p, 0);
    return hand_out(out, static_cast<int>(ulen), uni, unilen);
}

char* VARNEL_uni2utf8(const unsigned char* uni, int unilen) {
    if (unilen < 0 || (unilen & 1))
        return nullptr;
    // Measure first; anything that is not UTF-16 is read as 8-bit text.
    size_t len = 0;
    for (int i = 0; i < unilen;) {
        unsigned long cp = 0;
        const int used = read_char(uni, unilen, i, &cp);
        const int n = used > 0 ? UTF8_encode_char(nullptr, 0, cp) : -1;
        if (n <= 0)
            return VARNEL_uni2asc(uni, unilen);
        len += static_cast<size_t>(n);
        i += used;
    }
    // A last zero unit is its own terminating NUL.
    const bool ends_in_zero = unilen >= 2 && unit_at(uni + unilen - 2) == 0;
    const size_t size = len + (ends_in_zero ? 0 : 1);
    auto* out = static_cast<unsigned char*>(VARL_malloc(size));
    if (out == nullptr) {
        PKCS12_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    unsigned char* p = out;
    for (int i = 0; i < unilen;) {
        unsigned long cp = 0;
        i += read_char(uni, unilen, i, &cp);
        p += UTF8_encode_char(p, static_cast<int>(out + size - p), cp);
    }
    if (!ends_in_zero)
        *p = 0;
    return reinterpret_cast<char*>(out);
}

}  // extern "C"
