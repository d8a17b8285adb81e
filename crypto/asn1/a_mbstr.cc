// Character strings: UTF-8 characters, conversion of text in one of four
// input forms to the most restrictive permitted string type, and the small
// converters built on it.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/slots.h"

namespace {

// Text is converted here in three passes over the same input: count the characters, drop from the
// caller's mask each type that some character rules out, then write the text in the width of the
// type chosen. ASN1_mbstring_ncopy runs these passes through each_char, which hides the input
// width behind one 32-bit character value, while the UTF-8 decoder and encoder do the
// variable-length work. The smaller entry points either call it with fixed arguments or look at
// string bytes directly. Failures are reported as negative returns or 0, and in the conversion an
// error is raised as well for most of them.
constexpr char kFunc[] = "ASN1_mbstring_ncopy";

// The range test comes first, so that the class lookup sees ASCII only. ASCII characters such as
// '@' and '*' are in neither set and are refused.
bool is_printable_char(uint32_t c) {
    if (c > 0x7f)
        return false;
    if (varl_char_class_test(static_cast<int>(c), VARL_CTYPE_ALNUM))
        return true;
    // strchr also matches the terminator of its string, so without the test for 0 a NUL character
    // would count as printable.
    return std::strchr(" '()+,-./:=?", static_cast<int>(c)) != nullptr && c != 0;
}

// Calls fn for every character of the text in the given width (0: UTF-8);
// false as soon as fn refuses or the text does not decode.
template <class Fn>
bool each_char(const unsigned char* p, long len, int width, Fn fn) {
    // Widths 2 and 4 read whole units without looking at what is left, so the caller must have
    // checked that len is a multiple of the width. The UTF-8 branch passes len on and is stopped
    // by the decoder at a truncated character. As len is above 0 here, the decoder never returns
    // 0, and each round moves forward.
    while (len > 0) {
        uint32_t c;
        switch (width) {
        case 1:
            c = *p++;
            len--;
            break;
        case 2:
            c = static_cast<uint32_t>(p[0]) << 8 | p[1];
            p += 2;
            len -= 2;
            break;
        case 4:
            c = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                static_cast<uint32_t>(p[2]) << 8 | p[3];
            p += 4;
            len -= 4;
            break;
        default: {
            unsigned long v;
            int n = UTF8_decode_char(p, len, &v);
            if (n < 0)
                return false;
            c = static_cast<uint32_t>(v);
            p += n;
            len -= n;
            break;
        }
        }
        if (!fn(c))
            return false;
    }
    return true;
}

// One candidate output type: its bit in the caller's mask, the tag stored in the string, and the
// form in which its characters are written.
struct Choice {
    unsigned long bit;
    int tag;
    int form;
};
// The order is the policy, since the first entry whose bit is still in the mask wins. UTF8String
// is absent because it is the result when nothing here matches.
constexpr Choice kPreference[] = {
    {B_ASN1_NUMERICSTRING, V_ASN1_NUMERICSTRING, ASN1_CHARS_BYTE},
    {B_ASN1_PRINTABLESTRING, V_ASN1_PRINTABLESTRING, ASN1_CHARS_BYTE},
    {B_ASN1_IA5STRING, V_ASN1_IA5STRING, ASN1_CHARS_BYTE},
    {B_ASN1_T61STRING, V_ASN1_T61STRING, ASN1_CHARS_BYTE},
    {B_ASN1_BMPSTRING, V_ASN1_BMPSTRING, ASN1_CHARS_BMP},
    {B_ASN1_UNIVERSALSTRING, V_ASN1_UNIVERSALSTRING, ASN1_CHARS_UNIVERSAL},
};

// The type bits that cannot hold c, among the seven the conversion handles.
unsigned long bits_refusing(uint32_t c) {
    // The tests are independent and their bits add up. For 0xe9 the numeric, printable and IA5
    // bits are set, which leaves T61String and the wider types. No test sets the UniversalString
    // bit, so that type takes any 32-bit value.
    unsigned long refuse = 0;
    if (!(c == ' ' || (c >= '0' && c <= '9')))
        refuse |= B_ASN1_NUMERICSTRING;
    if (!is_printable_char(c))
        refuse |= B_ASN1_PRINTABLESTRING;
    if (c > 0x7f)
        refuse |= B_ASN1_IA5STRING;
    if (c > 0xff)
        refuse |= B_ASN1_T61STRING;
    if (c > 0xffff)
        refuse |= B_ASN1_BMPSTRING;
    // Surrogates are refused for UTF-8 only; a BMPString may still carry them as plain 16-bit
    // units.
    if (c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff))
        refuse |= B_ASN1_UTF8STRING;
    return refuse;
}

}  // namespace

extern "C" {

// Returns the number of bytes used, 0 for empty input, or a negative code: -1 truncated, -2 bad
// lead byte or surrogate, -3 bad continuation byte, -4 longer than the value needs. *val is
// written only on success. Example: e2 82 ac gives 0x2000 | 0x80 | 0x2c = 0x20ac and returns 3.
int UTF8_decode_char(const unsigned char* str, long len, unsigned long* val) {
    if (len <= 0)
        return 0;
    const unsigned char* p = str;
    unsigned long value;
    if ((*p & 0x80) == 0) {
        *val = *p;
        return 1;
    }
    auto cont = [](unsigned char b) { return (b & 0xc0) == 0x80; };
    if ((*p & 0xe0) == 0xc0) {
        if (len < 2)
            return -1;
        if (!cont(p[1]))
            return -3;
        value = ((p[0] & 0x1ful) << 6) | (p[1] & 0x3f);
        // Each length has a smallest value it may encode, so that a character has one encoding
        // only. c0 80 would give 0, which fits in one byte, and is refused with -4.
        if (value < 0x80)
            return -4;
        *val = value;
        return 2;
    }
    if ((*p & 0xf0) == 0xe0) {
        if (len < 3)
            return -1;
        if (!cont(p[1]) || !cont(p[2]))
            return -3;
        value = ((p[0] & 0xful) << 12) | ((p[1] & 0x3ful) << 6) | (p[2] & 0x3f);
        if (value < 0x800)
            return -4;
        if (value >= 0xd800 && value <= 0xdfff)
            return -2;
        *val = value;
        return 3;
    }
    if ((*p & 0xf8) == 0xf0) {
        if (len < 4)
            return -1;
        if (!cont(p[1]) || !cont(p[2]) || !cont(p[3]))
            return -3;
        // Three bits from the lead byte and 18 from the rest reach 0x1fffff, and this function
        // sets no limit at 0x10ffff. Callers that need the Unicode limit must test for it.
        value = ((p[0] & 0x7ul) << 18) | ((p[1] & 0x3ful) << 12) | ((p[2] & 0x3ful) << 6) | (p[3] & 0x3f);
        if (value < 0x10000)
            return -4;
        *val = value;
        return 4;
    }
    return -2;
}

// With a null str nothing is written and the return value is the size needed; len is then set to 4
// so that no length test fails. Otherwise -1 means too little room and -2 a value UTF-8 cannot
// hold. Example: 0x20ac becomes e2 82 ac.
int UTF8_encode_char(unsigned char* str, int len, unsigned long value) {
    if (str == nullptr)
        len = 4;
    else if (len <= 0)
        return -1;
    if (value < 0x80) {
        if (str != nullptr)
            *str = static_cast<unsigned char>(value);
        return 1;
    }
    if (value < 0x800) {
        if (len < 2)
            return -1;
        if (str != nullptr) {
            str[0] = static_cast<unsigned char>(0xc0 | (value >> 6));
            str[1] = static_cast<unsigned char>(0x80 | (value & 0x3f));
        }
        return 2;
    }
    if (value < 0x10000) {
        if (value >= 0xd800 && value <= 0xdfff)
            return -2;
        if (len < 3)
            return -1;
        if (str != nullptr) {
            str[0] = static_cast<unsigned char>(0xe0 | (value >> 12));
            str[1] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3f));
            str[2] = static_cast<unsigned char>(0x80 | (value & 0x3f));
        }
        return 3;
    }
    if (value <= 0x10ffff) {
        if (len < 4)
            return -1;
        if (str != nullptr) {
            str[0] = static_cast<unsigned char>(0xf0 | (value >> 18));
            str[1] = static_cast<unsigned char>(0x80 | ((value >> 12) & 0x3f));
            str[2] = static_cast<unsigned char>(0x80 | ((value >> 6) & 0x3f));
            str[3] = static_cast<unsigned char>(0x80 | (value & 0x3f));
        }
        return 4;
    }
    return -2;
}

// Returns the tag of the chosen type, or -1. With a null out it only makes the choice; with a null
// *out it creates a string for the caller; otherwise it refills the string given. The size limits
// count characters, not bytes, and a limit of 0 or less is not applied.
int ASN1_mbstring_ncopy(ASN1_STRING** out, const unsigned char* in, int len, int inform, unsigned long mask,
                        long minsize, long maxsize) {
    if (len == -1)
        len = in != nullptr ? static_cast<int>(std::strlen(reinterpret_cast<const char*>(in))) : 0;
    if (len < 0)
        return -1;
    if (mask == 0)
        mask = ASN1_DEFAULT_STRING_MASK;

    long nchar = 0;
    int width;
    switch (inform) {
    case ASN1_CHARS_BMP:
        // An odd byte count would make each_char read one byte past the input.
        if (len & 1) {
            ASN1_RAISE_AS(kFunc, ASN1_R_INVALID_BMPSTRING_LENGTH);
            return -1;
        }
        nchar = len / 2;
        width = 2;
        break;
    case ASN1_CHARS_UNIVERSAL:
        if (len & 3) {
            ASN1_RAISE_AS(kFunc, ASN1_R_INVALID_UNIVERSALSTRING_LENGTH);
            return -1;
        }
        nchar = len / 4;
        width = 4;
        break;
    case ASN1_CHARS_UTF8: {
        width = 0;
        bool ok = each_char(in, len, 0, [&](uint32_t c) {
            // The decoder lets four-byte sequences above the Unicode limit through, so they are
            // stopped here.
            if (c > 0x10ffff)
                return false;
            nchar++;
            return true;
        });
        if (!ok) {
            ASN1_RAISE_AS(kFunc, ASN1_R_INVALID_UTF8STRING);
            return -1;
        }
        break;
    }
    case ASN1_CHARS_BYTE:
        nchar = len;
        width = 1;
        break;
    default:
        ASN1_RAISE_AS(kFunc, ASN1_R_UNKNOWN_FORMAT);
        return -1;
    }

    if (minsize > 0 && nchar < minsize) {
        varl_err_raise_data(ERR_LIB_ASN1, ASN1_R_STRING_TOO_SHORT, __FILE__, __LINE__, kFunc, "minsize=%ld", minsize);
        return -1;
    }
    if (maxsize > 0 && nchar > maxsize) {
        varl_err_raise_data(ERR_LIB_ASN1, ASN1_R_STRING_TOO_LONG, __FILE__, __LINE__, kFunc, "maxsize=%ld", maxsize);
        return -1;
    }

    // The mask only ever shrinks, and the walk stops once it is empty. With PrintableString and
    // BMPString allowed, 'A' keeps both and 0x20ac removes PrintableString, so the text becomes a
    // BMPString.
    bool ok = each_char(in, len, width, [&](uint32_t c) {
        mask &= ~bits_refusing(c);
        return mask != 0;
    });
    if (!ok || mask == 0) {
        ASN1_RAISE_AS(kFunc, ASN1_R_ILLEGAL_CHARACTERS);
        return -1;
    }

    // The first type left in order of preference; UTF8String otherwise.
    int str_type = V_ASN1_UTF8STRING, outform = ASN1_CHARS_UTF8;
    for (const Choice& c : kPreference)
        if (mask & c.bit) {
            str_type = c.tag;
            outform = c.form;
            break;
        }
    if (out == nullptr)
        return str_type;

    bool created = false;
    ASN1_STRING* dest;
    // From here on a string supplied by the caller loses its old contents, even if a later step
    // fails. When the NDEF flag is set its bytes are not dropped, only the pointer is cleared.
    if (*out != nullptr) {
        dest = *out;
        if (!(dest->flags & ASN1_STRING_FLAG_NDEF))
            varl_asn1_string_drop_bytes(dest);
        dest->flags &= ~ASN1_STRING_FLAG_NDEF;
        dest->data = nullptr;
        dest->length = 0;
        dest->type = str_type;
    } else {
        dest = ASN1_STRING_type_new(str_type);
        if (dest == nullptr) {
            ASN1_RAISE_AS(kFunc, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        *out = dest;
        created = true;
    }

    // Only a string made by this call is destroyed on failure; one passed in stays with the
    // caller.
    auto fail_alloc = [&]() {
        if (created) {
            ASN1_STRING_destroy(dest);
            *out = nullptr;
        }
        ASN1_RAISE_AS(kFunc, ERR_R_MALLOC_FAILURE);
        return -1;
    };

    // With equal forms the bytes need no rewriting, and the passes above have already checked
    // them.
    if (inform == outform) {
        if (!ASN1_STRING_set(dest, in, len))
            return fail_alloc();
        return str_type;
    }

    size_t outlen = 0;
    switch (outform) {
    case ASN1_CHARS_BYTE:
        outlen = static_cast<size_t>(nchar);
        break;
    case ASN1_CHARS_BMP:
        outlen = static_cast<size_t>(nchar) * 2;
        break;
    case ASN1_CHARS_UNIVERSAL:
        outlen = static_cast<size_t>(nchar) * 4;
        break;
    default:
        // A character the encoder refuses adds nothing to the size. The writing pass stops at that
        // same character, so the buffer is not overrun.
        each_char(in, len, width, [&](uint32_t c) {
            int n = UTF8_encode_char(nullptr, 0, c);
            outlen += n > 0 ? static_cast<size_t>(n) : 0;
            return true;
        });
        break;
    }
    // The limit leaves room for the terminator and keeps the length within 32 signed bits.
    if (outlen > 0x7ffffffe)
        return fail_alloc();
    auto* p = static_cast<unsigned char*>(VARL_malloc(outlen + 1));
    if (p == nullptr)
        return fail_alloc();
    // dest->data keeps the start of the buffer, because p moves on as characters are written. The
    // terminator is not part of the length.
    dest->length = static_cast<int32_t>(outlen);
    dest->data = p;
    p[outlen] = '\0';
    bool written = each_char(in, len, width, [&](uint32_t c) {
        switch (outform) {
        case ASN1_CHARS_BYTE:
            *p++ = static_cast<unsigned char>(c);
            return true;
        case ASN1_CHARS_BMP:
            *p++ = static_cast<unsigned char>(c >> 8);
            *p++ = static_cast<unsigned char>(c);
            return true;
        case ASN1_CHARS_UNIVERSAL:
            *p++ = static_cast<unsigned char>(c >> 24);
            *p++ = static_cast<unsigned char>(c >> 16);
            *p++ = static_cast<unsigned char>(c >> 8);
            *p++ = static_cast<unsigned char>(c);
            return true;
        default: {
            // The fixed room of 4 is no real bound; the buffer fits because the sizing pass used
            // the same encoder.
            int n = UTF8_encode_char(p, 4, c);
            if (n < 0)
                return false;
            p += n;
            return true;
        }
        }
    });
    if (!written) {
        // A character UTF-8 cannot carry: leave an empty string behind.
        varl_asn1_string_drop_bytes(dest);
        dest->length = 0;
        if (created) {
            ASN1_STRING_destroy(dest);
            *out = nullptr;
        }
        ASN1_RAISE_AS(kFunc, ASN1_R_ILLEGAL_CHARACTERS);
        return -1;
    }
    return str_type;
}

int ASN1_mbstring_convert(ASN1_STRING** out, const unsigned char* in, int len, int inform, unsigned long mask) {
    return ASN1_mbstring_ncopy(out, in, len, inform, mask, 0, 0);
}

// The first byte with its high bit set settles the answer as T61String. Otherwise one character
// outside the printable set is enough for IA5String. A negative len means the text ends at a NUL.
int ASN1_printable_kind(const unsigned char* s, int len) {
    if (s == nullptr)
        return V_ASN1_PRINTABLESTRING;
    if (len < 0)
        len = static_cast<int>(std::strlen(reinterpret_cast<const char*>(s)));
    bool ia5 = false;
    for (int i = 0; i < len; i++) {
        if (s[i] & 0x80)
            return V_ASN1_T61STRING;
        if (!is_printable_char(s[i]))
            ia5 = true;
    }
    return ia5 ? V_ASN1_IA5STRING : V_ASN1_PRINTABLESTRING;
}

int ASN1_UNIVERSALSTRING_narrow(ASN1_STRING* s) {
    if (s == nullptr || s->type != V_ASN1_UNIVERSALSTRING || (s->length & 3) != 0)
        return 0;
    // All characters are checked before any byte is changed, so a refusal leaves the string as it
    // was.
    const unsigned char* p = s->data;
    for (int i = 0; i < s->length; i += 4)
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 0)
            return 0;
    // Narrowing in place works because the write position i / 4 never passes the read position i +
    // 3. Example: 00 00 00 41 00 00 00 42 becomes 41 42, with length 2.
    unsigned char* q = s->data;
    for (int i = 0; i < s->length; i += 4)
        *q++ = p[i + 3];
    if (s->data != nullptr)
        *q = '\0';
    s->length /= 4;
    s->type = ASN1_printable_kind(s->data, s->length);
    return 1;
}

// Returns the byte length of the UTF-8 text, or a negative value. On success the buffer passes to
// the caller, who must free it.
int ASN1_STRING_convert_utf8(unsigned char** out, const ASN1_STRING* in) {
    if (in == nullptr)
        return -1;
    int width = varl_asn1_char_width(in->type);
    if (width < 0)
        return -1;
    // Since stmp is not null, the conversion fills this stack record instead of creating a string,
    // and only its data buffer outlives the call.
    ASN1_STRING tmp{};
    ASN1_STRING* stmp = &tmp;
    // The input form is built from the width, so the ASN1_CHARS_ constants must stay equal to
    // ASN1_CHARS_FORM combined with 0, 1, 2 or 4.
    int ret = ASN1_mbstring_convert(&stmp, in->data, in->length, ASN1_CHARS_FORM | width, B_ASN1_UTF8STRING);
    if (ret < 0) {
        VARL_free(tmp.data);
        return ret;
    }
    *out = tmp.data;
    return tmp.length;
}

// Gives bytes per character, with 0 for the variable width of UTF-8 and -1 for a tag that is not
// handled as text. 0 is therefore a valid answer, and callers must test for a negative one.
int varl_asn1_char_width(int tag) {
    switch (tag) {
    case V_ASN1_UTF8STRING:
        return 0;
    case V_ASN1_NUMERICSTRING:
    case V_ASN1_PRINTABLESTRING:
    case V_ASN1_T61STRING:
    case V_ASN1_IA5STRING:
    case V_ASN1_UTCTIME:
    case V_ASN1_GENERALIZEDTIME:
    case V_ASN1_VISIBLESTRING:
        return 1;
    case V_ASN1_UNIVERSALSTRING:
        return 4;
    case V_ASN1_BMPSTRING:
        return 2;
    default:
        return -1;
    }
}

}  // extern "C"

TAMZEL_SLOT(UTF8_decode_char, UTF8_decode_char);
TAMZEL_SLOT(UTF8_encode_char, UTF8_encode_char);
TAMZEL_SLOT(ASN1_printable_kind, ASN1_printable_kind);
TAMZEL_SLOT(ASN1_STRING_convert_utf8, ASN1_STRING_convert_utf8);
TAMZEL_SLOT(ASN1_UNIVERSALSTRING_narrow, ASN1_UNIVERSALSTRING_narrow);
TAMZEL_SLOT(ASN1_mbstring_convert, ASN1_mbstring_convert);
TAMZEL_SLOT(ASN1_mbstring_ncopy, ASN1_mbstring_ncopy);
