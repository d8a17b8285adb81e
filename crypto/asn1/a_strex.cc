// Strings and distinguished names as text: escapes in the style of RFC 2253
// (and the filter escapes of RFC 2254), quoting, UTF-8 conversion, type
// display, hex dumps, and the name layouts.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/mem.h"
#include "internal/print.h"
#include "internal/slots.h"
#include "internal/x509_print.h"
#include "varnel/bio.h"
#include "varnel/objects.h"

namespace {

using Out = int (*)(void* arg, const void* buf, int len);

// Escape classes of the ASCII characters.
constexpr unsigned kRfc2253 = 0x01;
// The class bits have the same values as the caller's escape flags, so `flags & char_class(c)`
// leaves just the reasons for escaping that apply to this character.
constexpr unsigned kControl = 0x02;
// Marks characters that may stand bare inside double quotes. With this flag on, they ask for
// quotes around the string instead of a backslash.
constexpr unsigned kQuotable = 0x08;
// This bit and kLast depend on the position in the string, so they are not part of kEscapeFlags;
// do_buf adds them for the characters at the edges.
constexpr unsigned kFirst = 0x20;
constexpr unsigned kLast = 0x40;
constexpr unsigned kRfc2254 = 0x400;
// Classes 0x01, 0x02, 0x08 and 0x400, plus 0x04, which asks for bytes from 0x80 up to be escaped.
// Masking with this keeps unrelated print flags from being taken for kFirst or kLast.
constexpr unsigned long kEscapeFlags = 0x40F;

// Covers ASCII only; asn1_escape_char treats values from 0x80 up on its own. Examples: ',' gives
// 0x09, '#' gives 0x28, a space 0x68 and a backslash 0x401.
constexpr unsigned char_class(unsigned c) {
    unsigned k = 0;
    if (c < 0x20 || c == 0x7f)
        k |= kControl;
    switch (c) {
    case '"':
    case '\\':
        k |= kRfc2253;
        break;
    case '+':
    case ',':
    case ';':
    case '<':
    case '>':
        k |= kRfc2253 | kQuotable;
        break;
    case ' ':
        k |= kQuotable | kFirst | kLast;
        break;
    case '#':
        k |= kQuotable | kFirst;
        break;
    default:
        break;
    }
    if (c == 0 || c == '(' || c == ')' || c == '*' || c == '\\')
        k |= kRfc2254;
    return k;
}

// The width of each universal string type: 0 UTF-8, 1, 2 or 4 bytes per
// character, -1 for none.
constexpr signed char kWidth[31] = {
    -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0,  -1, -1, -1,
    -1, -1, 1,  1,  1,  -1, 1,  1,  1,  -1, 1,  -1, 4,  -1, 2,
};

// One UTF-8 sequence: bytes used, or a negative code (X.690 leaves the
// encoding to ISO 10646; overlong forms and surrogates are refused).
int utf8_decode(const unsigned char* p, long n, unsigned long* out) {
    if (n <= 0)
        return 0;
    unsigned c = p[0];
    if (c < 0x80) {
        *out = c;
        return 1;
    }
    int need;
    unsigned long v;
    // The smallest value that needs this many bytes; a result below it is an overlong form. C0 80
    // decodes to 0, which is under 0x80, and is refused.
    unsigned long least;
    if ((c & 0xe0) == 0xc0) {
        need = 2, v = c & 0x1f, least = 0x80;
    } else if ((c & 0xf0) == 0xe0) {
        need = 3, v = c & 0x0f, least = 0x800;
    } else if ((c & 0xf8) == 0xf0) {
        need = 4, v = c & 0x07, least = 0x10000;
    } else {
        return -2;
    }
    // A sequence cut short by the end of the input is refused before the missing bytes are read.
    if (n < need)
        return -1;
    for (int i = 1; i < need; i++) {
        // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes (3 << 6) | 0x29 =
        // 0xE9.
        if ((p[i] & 0xc0) != 0x80)
            return -3;
        v = (v << 6) | (p[i] & 0x3f);
    }
    if (v < least)
        return -4;
    if (v >= 0xd800 && v <= 0xdfff)
        return -2;
    *out = v;
    return need;
}

// UTF-8 bytes of a code point into 6 bytes; 0 for one UTF-8 cannot carry.
int utf8_encode(unsigned char* o, unsigned long v) {
    if (v < 0x80) {
        o[0] = static_cast<unsigned char>(v);
        return 1;
    }
    if (v < 0x800) {
        o[0] = static_cast<unsigned char>(0xc0 | (v >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (v & 0x3f));
        return 2;
    }
    if (v < 0x10000) {
        // Surrogates are halves of UTF-16 pairs, not characters, and have no UTF-8 form.
        if (v >= 0xd800 && v <= 0xdfff)
            return 0;
        // The top four bits go into the first byte and six into each of the others: 0x20AC becomes
        // E2 82 AC.
        o[0] = static_cast<unsigned char>(0xe0 | (v >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3f));
        o[2] = static_cast<unsigned char>(0x80 | (v & 0x3f));
        return 3;
    }
    if (v <= 0x10ffff) {
        o[0] = static_cast<unsigned char>(0xf0 | (v >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((v >> 12) & 0x3f));
        o[2] = static_cast<unsigned char>(0x80 | ((v >> 6) & 0x3f));
        o[3] = static_cast<unsigned char>(0x80 | (v & 0x3f));
        return 4;
    }
    return 0;
}

// With a NULL argument nothing is written: the first pass measures.
int emit(Out out, void* arg, const void* buf, int len) {
    // An empty write also counts as done, without a call to `out`.
    if (arg == nullptr || len == 0)
        return 1;
    return tamzel::call(out, arg, buf, len);
}

// Writes one character in the form `flags` asks for and returns the number of bytes that takes, or
// -1 if the write fails. The count is the same when `arg` is null, which is what lets do_buf
// measure. `quotes`, when given, is set but never cleared, so it collects the answer over a whole
// string.
int asn1_escape_char(unsigned long c, unsigned long flags, bool* quotes, Out out, void* arg) {
    char buf[16];
    // Values above 0xff do not fit a byte and are escaped whatever the flags say: 0x20AC becomes
    // \U20AC, 6 characters, and 0x1F600 becomes \W0001F600, 10 characters.
    if (c > 0xffff) {
        BIO_format_into(buf, sizeof buf, "\\W%08lX", c);
        return emit(out, arg, buf, 10) ? 10 : -1;
    }
    if (c > 0xff) {
        BIO_format_into(buf, sizeof buf, "\\U%04lX", c);
        return emit(out, arg, buf, 6) ? 6 : -1;
    }
    const unsigned long k = c >= 0x80 ? flags & 0x4 : flags & char_class(static_cast<unsigned>(c));
    const char ch = static_cast<char>(c);
    // Tested before the hex form, so a character that falls under both gets the shorter one: with
    // the RFC 2253 and RFC 2254 flags together, a backslash is doubled and not written as \5C.
    if (k & (kRfc2253 | kFirst | kLast)) {
        // Only the need for quotes is noted; asn1_print_string_flags puts them around the whole
        // string. The double quote itself is not in this class, so it keeps its backslash.
        if (k & kQuotable) {
            if (quotes != nullptr)
                *quotes = true;
            return emit(out, arg, &ch, 1) ? 1 : -1;
        }
        buf[0] = '\\';
        buf[1] = ch;
        return emit(out, arg, buf, 2) ? 2 : -1;
    }
    if (k & (kControl | 0x04 | kRfc2254)) {
        BIO_format_into(buf, sizeof buf, "\\%02X", static_cast<unsigned>(c));
        return emit(out, arg, buf, 3) ? 3 : -1;
    }
    // Once any escape is in use, a bare backslash would read as the start of one, so it is doubled
    // even when its own classes were not asked for.
    if (ch == '\\' && (flags & kEscapeFlags)) {
        return emit(out, arg, "\\\\", 2) ? 2 : -1;
    }
    return emit(out, arg, &ch, 1) ? 1 : -1;
}

// `width` is 0 (UTF-8), 1, 2 or 4, plus 8 to write each character as
// escaped UTF-8 bytes.
int do_buf(const unsigned char* p, long len, int width, unsigned long flags, bool* quotes, Out out, void* arg) {
    const int w = width & 7;
    // Wide strings have to hold whole characters, otherwise the loop below would read past `end`
    // on the last one.
    if (w == 2 && (len & 1)) {
        ASN1_RAISE_AS("do_buf", ASN1_R_INVALID_BMPSTRING_LENGTH);
        return -1;
    }
    if (w == 4 && (len & 3)) {
        ASN1_RAISE_AS("do_buf", ASN1_R_INVALID_UNIVERSALSTRING_LENGTH);
        return -1;
    }
    if (w != 0 && w != 1 && w != 2 && w != 4)
        return -1;
    const unsigned char* const end = p + len;
    const unsigned char* const first = p;
    int total = 0;
    while (p < end) {
        unsigned long c = 0;
        const unsigned char* const at = p;
        if (w == 0) {
            int n = utf8_decode(p, static_cast<long>(end - p), &c);
            if (n <= 0)
                return -1;
            p += n;
        } else {
            // Wide characters are big-endian: the bytes 20 AC at width 2 give 0x20AC.
            for (int i = 0; i < w; i++)
                c = (c << 8) | *p++;
        }
        unsigned long pos = 0;
        if (flags & ASN1_PRINT_ESC_RFC2253) {
            if (at == first)
                pos |= kFirst;
            if (p == end)
                pos |= kLast;
            // A one-character string counts as last only. A lone space is still escaped that way,
            // as its class includes kLast.
            if (at == first && p == end)
                pos = kLast;
        }
        // Each UTF-8 byte is escaped separately: 0xE9 becomes \C3\A9 with the 0x04 flag, and two
        // plain bytes without it. The position bits have no effect on longer sequences, whose
        // bytes are all 0x80 or above.
        if (width & 8) {
            unsigned char u[6];
            int n = utf8_encode(u, c);
            for (int i = 0; i < n; i++) {
                int r = asn1_escape_char(u[i], flags | pos, quotes, out, arg);
                if (r < 0)
                    return -1;
                total += r;
            }
        } else {
            int r = asn1_escape_char(c, flags | pos, quotes, out, arg);
            if (r < 0)
                return -1;
            total += r;
        }
    }
    return total;
}

// '#' and the hex of the bytes, or of the DER of the value.
int do_dump(unsigned long flags, Out out, void* arg, const ASN1_STRING* str) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (!emit(out, arg, "#", 1))
        return -1;
    const unsigned char* bytes = str->data;
    int n = str->length;
    unsigned char* der = nullptr;
    // The DER form includes tag and length: an OCTET STRING holding the byte AB is dumped as
    // #0401AB, and as #AB without this flag.
    if (flags & ASN1_PRINT_DUMP_DER) {
        ASN1_TYPE t{};
        // A negative INTEGER or ENUMERATED keeps its tag in the low bits.
        t.type = str->type & ~V_ASN1_NEG;
        t.value.asn1_string = const_cast<ASN1_STRING*>(str);
        n = ASN1_TYPE_to_der(&t, nullptr);
        if (n <= 0)
            return -1;
        der = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(n)));
        if (der == nullptr) {
            ASN1_RAISE_AS("do_dump", ERR_R_MALLOC_FAILURE);
            return -1;
        }
        // The encoder moves the pointer it is given, so a copy is passed and `der` keeps the start
        // for reading and freeing.
        unsigned char* q = der;
        ASN1_TYPE_to_der(&t, &q);
        bytes = der;
    }
    bool ok = true;
    if (arg != nullptr) {
        // Room for the hex of 32 bytes. Each byte adds two digits, so the buffer fills exactly and
        // is flushed before it can overflow.
        char buf[64];
        int k = 0;
        for (int i = 0; i < n && ok; i++) {
            buf[k++] = kDigits[bytes[i] >> 4];
            buf[k++] = kDigits[bytes[i] & 0xf];
            if (k == static_cast<int>(sizeof buf) || i == n - 1) {
                ok = emit(out, arg, buf, k) > 0;
                k = 0;
            }
        }
    }
    VARL_free(der);
    // One for '#' and two per byte, whether or not anything was written: 3 bytes count as 7.
    return ok ? 1 + 2 * n : -1;
}

// Prints the optional type name, then a hex dump or escaped text, and returns the number of bytes
// or -1. Text takes two passes through do_buf. The first writes nothing: it checks the string,
// counts, and finds out whether quotes are needed, which has to be known before the first
// character goes out. With a null `arg` the work ends there.
int asn1_print_string_flags(Out out, void* arg, unsigned long flags, const ASN1_STRING* str) {
    if (str == nullptr)
        return -1;
    int count = 0;
    const int type = str->type;
    if (flags & ASN1_PRINT_SHOW_TYPE) {
        const char* name = ASN1_tag_name(type);
        int n = static_cast<int>(std::strlen(name));
        if (!emit(out, arg, name, n) || !emit(out, arg, ":", 1))
            return -1;
        count += n + 1;
    }
    int width = 1;
    bool dump = false;
    if (flags & ASN1_PRINT_DUMP_ALL) {
        dump = true;
    } else if (!(flags & ASN1_PRINT_IGNORE_TYPE)) {
        // A type without a character width is read as single bytes, unless the caller asked for
        // unknown types to be dumped.
        int w = type >= 1 && type <= 30 ? kWidth[type] : -1;
        if (w >= 0)
            width = w;
        else if (flags & ASN1_PRINT_DUMP_UNKNOWN)
            dump = true;
    }
    if (dump) {
        int n = do_dump(flags, out, arg, str);
        return n < 0 ? -1 : count + n;
    }
    // UTF-8 text needs no conversion and passes through byte by byte at width 1. Other widths gain
    // the 8 that makes do_buf encode each character, so a BMPString goes from 2 to 10.
    if (flags & ASN1_PRINT_UTF8_CONVERT)
        width = width == 0 ? 1 : width + 8;
    const unsigned long esc = flags & kEscapeFlags;
    bool quotes = false;
    int n = do_buf(str->data, str->length, width, esc, &quotes, out, nullptr);
    if (n < 0)
        return -1;
    count += n + (quotes ? 2 : 0);
    if (arg == nullptr)
        return count;
    if (quotes && !emit(out, arg, "\"", 1))
        return -1;
    // The same string, width and escapes as in the first pass, so the output agrees with `count`.
    if (do_buf(str->data, str->length, width, esc, nullptr, out, arg) < 0)
        return -1;
    if (quotes && !emit(out, arg, "\"", 1))
        return -1;
    return count;
}

// A short write counts as a failure.
int asn1_bio_chars_out(void* arg, const void* buf, int len) {
    return BIO_write_bytes(static_cast<BIO*>(arg), buf, len) == len;
}

bool put(BIO* bp, const char* s, int n) { return n <= 0 || BIO_write_bytes(bp, s, n) == n; }

// Padding an empty string to width `n` gives exactly `n` spaces.
bool spaces(BIO* bp, int n) { return n <= 0 || BIO_format(bp, "%*s", n, "") == n; }

}  // namespace

extern "C" {

// The BIO is handed on as `arg`, so a null `bp` writes nothing and just returns the length.
int ASN1_STRING_print_flags(BIO* bp, const ASN1_STRING* str, unsigned long flags) {
    return asn1_print_string_flags(&asn1_bio_chars_out, bp, flags, str);
}

// Returns the number of bytes written, indent included, or -1 for a failed write or an unknown
// separator style. With flags of 0 the work and the return value are those of X509_NAME_print.
int X509_NAME_print_flags(BIO* bp, const X509_NAME* name, int indent, unsigned long flags) {
    if (flags == 0)
        return X509_NAME_print(bp, name, indent);
    if (indent < 0)
        indent = 0;
    if (!spaces(bp, indent))
        return -1;
    int count = indent;
    const char* sep_entry;
    const char* sep_multi;
    // Only this layout repeats the indent after each entry separator; the others indent once, at
    // the start.
    bool multiline = false;
    switch (flags & NAME_PRINT_SEP_MASK) {
    case NAME_PRINT_SEP_COMMA_PLUS:
        sep_entry = ",", sep_multi = "+";
        break;
    case NAME_PRINT_SEP_COMMA_SPACE:
        sep_entry = ", ", sep_multi = " + ";
        break;
    case NAME_PRINT_SEP_SEMICOLON_SPACE:
        sep_entry = "; ", sep_multi = " + ";
        break;
    case NAME_PRINT_SEP_MULTILINE:
        sep_entry = "\n", sep_multi = " + ", multiline = true;
        break;
    default:
        return -1;
    }
    const int entry_len = static_cast<int>(std::strlen(sep_entry));
    const int multi_len = static_cast<int>(std::strlen(sep_multi));
    const unsigned long fn = flags & NAME_PRINT_FN_MASK;
    const char* eq = (flags & NAME_PRINT_SPACE_EQ) ? " = " : "=";
    const int eq_len = static_cast<int>(std::strlen(eq));
    // Column widths for aligned field names: with NAME_PRINT_FN_ALIGN, the short name CN is
    // followed by 8 spaces.
    const int width = fn == NAME_PRINT_FN_SHORT ? 10 : fn == NAME_PRINT_FN_LONG ? 25 : 0;

    const int entries = X509_NAME_entry_count_of(name);
    int prev_set = -1;
    for (int i = 0; i < entries; i++) {
        const X509_NAME_ENTRY* ent = X509_NAME_entry_at(name, (flags & NAME_PRINT_REVERSE) ? entries - 1 - i : i);
        const int set = X509_NAME_ENTRY_set_of(ent);
        if (i > 0) {
            // Neighbours with the same set number form one multi-valued part of the name and take
            // the inner separator. In the comma-plus style, CN and UID in one set print as
            // CN=a+UID=b.
            if (set == prev_set) {
                if (!put(bp, sep_multi, multi_len))
                    return -1;
                count += multi_len;
            } else {
                if (!put(bp, sep_entry, entry_len) || (multiline && !spaces(bp, indent)))
                    return -1;
                count += entry_len + (multiline ? indent : 0);
            }
        }
        prev_set = set;
        const ASN1_OBJECT* obj = X509_NAME_ENTRY_object_of(ent);
        const int nid = OBJ_object_to_nid(obj);
        if (fn != NAME_PRINT_FN_NONE) {
            char oid[80];
            const char* field;
            int w = width;
            // An object without a known NID has no name to look up, so its dotted number is used
            // whatever style was asked for.
            if (fn == NAME_PRINT_FN_OID || nid == NID_undef) {
                OBJ_object_to_text(oid, sizeof oid, obj, 1);
                field = oid;
                if (fn == NAME_PRINT_FN_OID)
                    w = 0;
            } else {
                field = fn == NAME_PRINT_FN_LONG ? OBJ_nid2ln(nid) : OBJ_nid2sn(nid);
            }
            const int flen = static_cast<int>(std::strlen(field));
            if (!put(bp, field, flen))
                return -1;
            count += flen;
            if (flen < w && (flags & NAME_PRINT_FN_ALIGN)) {
                if (!spaces(bp, w - flen))
                    return -1;
                count += w - flen;
            }
            if (!put(bp, eq, eq_len))
                return -1;
            count += eq_len;
        }
        // A fresh copy for each entry, so dumping one unknown field in hex does not carry over to
        // the next.
        unsigned long vflags = flags;
        if (nid == NID_undef && (flags & NAME_PRINT_DUMP_UNKNOWN_FIELDS))
            vflags |= ASN1_PRINT_DUMP_ALL;
        int n = asn1_print_string_flags(&asn1_bio_chars_out, bp, vflags, X509_NAME_ENTRY_data_of(ent));
        if (n < 0)
            return -1;
        count += n;
    }
    return count;
}

// Plain display without escapes: bytes outside printable ASCII, except CR and LF, turn into dots,
// so the original cannot be recovered from the output. A null string gives 0; an empty one writes
// nothing and gives 1.
int ASN1_STRING_print_bio(BIO* bp, const ASN1_STRING* v) {
    if (v == nullptr)
        return 0;
    char buf[80];
    int n = 0;
    for (int i = 0; i < v->length; i++) {
        unsigned char c = v->data[i];
        buf[n++] = (c >= 0x20 && c <= 0x7e) || c == '\n' || c == '\r' ? static_cast<char>(c) : '.';
        // A full buffer goes out at once, and the remainder, if there is one, after the loop.
        if (n == static_cast<int>(sizeof buf)) {
            if (BIO_write_bytes(bp, buf, n) <= 0)
                return 0;
            n = 0;
        }
    }
    if (n > 0 && BIO_write_bytes(bp, buf, n) <= 0)
        return 0;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(ASN1_STRING_print_bio, ASN1_STRING_print_bio);
TAMZEL_SLOT(ASN1_STRING_print_flags, ASN1_STRING_print_flags);
TAMZEL_SLOT(X509_NAME_print_flags, X509_NAME_print_flags);
