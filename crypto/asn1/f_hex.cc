// Hexadecimal text of INTEGERs and strings: upper-case digit pairs with a
// backslash-newline after every 35 bytes, and the line reader for it.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/ctype.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "varnel/bio.h"

namespace {

// Writes the content bytes of INTEGERs, ENUMERATEDs and strings to a BIO as hex, and reads such
// text back. The printers deal with null, sign and empty values themselves and leave the digits to
// write_pairs. The readers share read_hex, where the Reader mode sets how lines are trimmed and
// which failures are recorded. The caller lends the line buffer, which is edited in place, and the
// target gets its new bytes only after the last line has parsed.
constexpr char kDigits[] = "0123456789ABCDEF";
constexpr int kBytesPerLine = 35;

// The digit pairs of the bytes; the characters written, or -1.
int write_pairs(BIO* bp, const unsigned char* data, int len) {
    int n = 0;
    for (int i = 0; i < len; i++) {
        // The break comes before the bytes at index 35, 70 and so on, so never first or last: 36
        // bytes give 72 digits and 2 break characters, 74 in all.
        if (i != 0 && i % kBytesPerLine == 0) {
            if (BIO_write_bytes(bp, "\\\n", 2) != 2)
                return -1;
            n += 2;
        }
        const char pair[2] = {kDigits[data[i] >> 4], kDigits[data[i] & 0x0f]};
        if (BIO_write_bytes(bp, pair, 2) != 2)
            return -1;
        n += 2;
    }
    return n;
}


enum class Reader { kInteger, kString };

// Reads digit lines (continued by a final backslash) into s's bytes.
int read_hex(BIO* bp, ASN1_STRING* s, char* buf, int size, Reader mode) {
    const bool integer = mode == Reader::kInteger;
    const char* func = integer ? "a2i_ASN1_INTEGER" : "a2i_ASN1_STRING";
    unsigned char* bytes = nullptr;
    size_t count = 0;
    bool first = true;
    // Frees what was gathered and leaves the bytes of s alone. Reason 0 adds no error record,
    // either because one was just made or because the string reader ends quietly.
    auto fail = [&](int reason) {
        if (reason != 0)
            ASN1_RAISE_AS(func, reason);
        VARL_free(bytes);
        return 0;
    };
    for (;;) {
        int n = BIO_gets(bp, buf, size);
        if (n < 1) {
            // No input at all is an empty string, but an INTEGER needs at least one line; running
            // out after a continuation fails for both.
            if (!integer && first) {
                ASN1_STRING_adopt(s, nullptr, 0);
                return 1;
            }
            return fail(ASN1_R_SHORT_LINE);
        }
        if (buf[n - 1] == '\n')
            buf[--n] = '\0';
        if (n == 0)
            return fail(integer ? ASN1_R_SHORT_LINE : 0);
        if (buf[n - 1] == '\r')
            buf[--n] = '\0';
        if (n == 0)
            return fail(integer ? ASN1_R_SHORT_LINE : 0);
        const bool again = buf[n - 1] == '\\';
        // An INTEGER line is cut at its first non-hex character, a string line at its last one.
        // From 12G4 and a final backslash the INTEGER keeps 12, while the string keeps 12G4 and is
        // refused at the G below.
        if (integer) {
            for (int j = 0; j < n; j++)
                if (!tamzel::ascii::is_xdigit(buf[j])) {
                    n = j;
                    break;
                }
        } else {
            for (int j = n - 1; j > 0; j--)
                if (!tamzel::ascii::is_xdigit(buf[j])) {
                    n = j;
                    break;
                }
        }
        buf[n] = '\0';
        if (n < 2)
            return fail(ASN1_R_SHORT_LINE);
        const char* p = buf;
        // A leading 00 on the first line is dropped: 0080 gives the single byte 0x80, and 00 alone
        // gives no bytes, which ASN1_INTEGER_print_hex writes as 00 again.
        if (integer && first && p[0] == '0' && p[1] == '0') {
            p += 2;
            n -= 2;
        }
        first = false;
        // Digits pair up within a line, so 123 fails even if the next line would supply the
        // missing digit.
        if (n % 2 != 0) {
            ASN1_RAISE_AS(func, ASN1_R_ODD_NUMBER_OF_CHARS);
            return fail(0);
        }
        const size_t add = static_cast<size_t>(n) / 2;
        if (add > 0) {
            // A separate pointer keeps the old block reachable, so fail can free it if growing
            // does not succeed.
            auto* grown = static_cast<unsigned char*>(VARL_realloc(bytes, count + add));
            if (grown == nullptr) {
                ASN1_RAISE_AS(func, ERR_R_MALLOC_FAILURE);
                return fail(0);
            }
            bytes = grown;
        }
        for (size_t k = 0; k < add; k++) {
            const int hi = tamzel::ascii::hex_value(p[2 * k]), lo = tamzel::ascii::hex_value(p[2 * k + 1]);
            if (hi < 0 || lo < 0) {
                ASN1_RAISE_AS(func, ASN1_R_NON_HEX_CHARACTERS);
                return fail(integer ? ASN1_R_SHORT_LINE : 0);
            }
            bytes[count + k] = static_cast<unsigned char>(hi << 4 | lo);
        }
        count += add;
        if (!again)
            break;
    }
    // s takes over the array, so it is not freed here.
    ASN1_STRING_adopt(s, bytes, static_cast<int>(count));
    return 1;
}

}  // namespace

extern "C" {

int ASN1_INTEGER_print_hex(BIO* bp, const ASN1_INTEGER* a) {
    if (a == nullptr)
        return 0;
    int n = 0;
    if (a->type & V_ASN1_NEG) {
        if (BIO_write_bytes(bp, "-", 1) != 1)
            return -1;
        n = 1;
    }
    if (a->length == 0) {
        if (BIO_write_bytes(bp, "00", 2) != 2)
            return -1;
        return n + 2;
    }
    int m = write_pairs(bp, a->data, a->length);
    return m < 0 ? -1 : n + m;
}

// An empty string is written as a single 0, returning 1, unlike the two digits of an empty
// INTEGER; null writes nothing and returns 0.
int ASN1_STRING_print_hex(BIO* bp, const ASN1_STRING* a, int) {
    if (a == nullptr)
        return 0;
    if (a->length == 0)
        return BIO_write_bytes(bp, "0", 1) == 1 ? 1 : -1;
    return write_pairs(bp, a->data, a->length);
}

int a2i_ASN1_INTEGER(BIO* bp, ASN1_INTEGER* bs, char* buf, int size) {
    // Set before reading, so a negative flag from earlier use is gone even when reading fails.
    bs->type = V_ASN1_INTEGER;
    return read_hex(bp, bs, buf, size, Reader::kInteger);
}

int a2i_ASN1_STRING(BIO* bp, ASN1_STRING* bs, char* buf, int size) {
    return read_hex(bp, bs, buf, size, Reader::kString);
}

int ASN1_ENUMERATED_print_hex(BIO* bp, const ASN1_ENUMERATED* a) { return ASN1_INTEGER_print_hex(bp, a); }

int a2i_ASN1_ENUMERATED(BIO* bp, ASN1_ENUMERATED* bs, char* buf, int size) {
    int rv = a2i_ASN1_INTEGER(bp, bs, buf, size);
    if (rv == 1)
        bs->type = V_ASN1_INTEGER | (bs->type & V_ASN1_NEG);
    return rv;
}

}  // extern "C"

TAMZEL_SLOT(ASN1_INTEGER_print_hex, ASN1_INTEGER_print_hex);
TAMZEL_SLOT(a2i_ASN1_INTEGER, a2i_ASN1_INTEGER);
TAMZEL_SLOT(ASN1_ENUMERATED_print_hex, ASN1_ENUMERATED_print_hex);
TAMZEL_SLOT(a2i_ASN1_ENUMERATED, a2i_ASN1_ENUMERATED);
TAMZEL_SLOT(a2i_ASN1_STRING, a2i_ASN1_STRING);
TAMZEL_SLOT(ASN1_STRING_print_hex, ASN1_STRING_print_hex);
