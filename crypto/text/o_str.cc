// Bounded copies, case-insensitive comparison, hexadecimal conversion.
#include <cstdint>
#include <cstring>

#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"
#include "internal/strings.h"

namespace {

// Provides C string helpers that respect a buffer size, comparisons that ignore ASCII case, and
// conversion between bytes and hexadecimal text. Writing hexadecimal goes through hex_text_length
// for the room and then fill_hex, which checks nothing itself; both readers share hex_to_bytes.
// The variants ending in _into fill a buffer of the caller's, while the others allocate the
// result, which the caller frees. The slot entries at the end bind these functions to their slot
// names.
constexpr char kHexDigits[] = "0123456789ABCDEF";

// The text length of count bytes with its terminator (an empty text still
// has one); false when that length cannot be held in a size.
bool hex_text_length(size_t count, char sep, size_t* need) {
    // Keeps the sum below from wrapping. Three bytes need 9 characters with a separator, as in
    // AB:CD:EF and its terminator, and 7 without one.
    if (count > (sep ? SIZE_MAX / 3 : (SIZE_MAX - 1) / 2)) return false;
    *need = sep ? (count ? 3 * count : 1) : 2 * count + 1;
    return true;
}

// Fills buf (room checked by the caller) with count bytes in hexadecimal.
void fill_hex(char* buf, const unsigned char* bytes, size_t count, char sep) {
    char* q = buf;
    for (size_t i = 0; i < count; ++i) {
        *q++ = kHexDigits[bytes[i] >> 4];
        *q++ = kHexDigits[bytes[i] & 15];
        if (sep) *q++ = sep;
    }
    // With no bytes there is no separator to take back, and stepping back would leave the buffer.
    if (sep && count) --q;  // the last separator becomes the terminator
    *q = '\0';
}

// The shared walk of both hexadecimal readers; buf NULL only counts.
int hex_to_bytes(unsigned char* buf, size_t size, size_t* length, const char* text, char sep, const char* func) {
    size_t n = 0;
    for (const char* p = text; *p;) {
        char c = *p++;
        // Separators are skipped only between pairs, and in any number: AB::CD reads as two bytes,
        // while A:BC fails because the colon stands where a digit is due.
        if (sep && c == sep) continue;
        if (!*p) {
            VARL_RAISE_AS(func, ERR_LIB_CRYPTO, CRYPTO_R_ODD_NUMBER_OF_DIGITS);
            return 0;
        }
        char c2 = *p++;
        int hi = VARNEL_hex_digit_value(static_cast<unsigned char>(c));
        int lo = VARNEL_hex_digit_value(static_cast<unsigned char>(c2));
        if (hi < 0 || lo < 0) {
            VARL_RAISE_AS(func, ERR_LIB_CRYPTO, CRYPTO_R_ILLEGAL_HEX_DIGIT);
            return 0;
        }
        if (buf) {
            // Checked byte by byte, so bytes stored before a failure stay in buf, while *length is
            // set only on success.
            if (n >= size) {
                VARL_RAISE_AS(func, ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
                return 0;
            }
            buf[n] = static_cast<unsigned char>(hi << 4 | lo);
        }
        ++n;
    }
    if (length) *length = n;
    return 1;
}

}  // namespace

extern "C" {

// Reads at most n characters and returns n when no terminator is among them.
size_t VARNEL_length_bounded(const char* text, size_t n) {
    size_t i = 0;
    while (i < n && text[i]) ++i;
    return i;
}

// Returns the full length of src, so a result of size or more means the text was cut. Copying
// hello into 4 bytes stores hel and returns 5; a size of 0 writes nothing.
size_t VARNEL_copy_bounded(char* dst, const char* src, size_t size) {
    size_t len = std::strlen(src);
    if (size) {
        size_t k = len < size - 1 ? len : size - 1;
        std::memcpy(dst, src, k);
        dst[k] = '\0';
    }
    return len;
}

size_t VARNEL_append_bounded(char* dst, const char* src, size_t size) {
    // If dst has no terminator within size, used equals size and the copy gets no room, so nothing
    // is written. Appending cdef to ab in 5 bytes gives abcd and returns 6.
    size_t used = VARNEL_length_bounded(dst, size);
    return used + VARNEL_copy_bounded(dst + used, src, size - used);
}

int VARNEL_compare_nocase(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int x = tamzel::ascii::to_lower(static_cast<unsigned char>(*a));
        int y = tamzel::ascii::to_lower(static_cast<unsigned char>(*b));
        if (x != y) return x - y;
        // Both strings end here, since x and y are equal at this point.
        if (x == 0) return 0;
    }
}

int VARNEL_compare_nocase_n(const char* a, const char* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        int x = tamzel::ascii::to_lower(static_cast<unsigned char>(a[i]));
        int y = tamzel::ascii::to_lower(static_cast<unsigned char>(b[i]));
        if (x != y) return x - y;
        if (x == 0) return 0;
    }
    return 0;
}

int VARNEL_hex_digit_value(int c) { return tamzel::ascii::hex_value(c); }

int VARNEL_bytes_to_hex_into(char* buf, size_t size, size_t* length, const unsigned char* bytes, size_t count,
                             char sep) {
    size_t need = 0;
    if (!hex_text_length(count, sep, &need)) {
        VARL_RAISE_AS("buf2hexstr_sep", ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    // Set before the buffer is looked at, so a caller can pass a null buf to learn the size, and
    // also gets it when the buffer proves too small.
    if (length) *length = need;
    if (!buf) return 1;
    if (size < need) {
        VARL_RAISE_AS("buf2hexstr_sep", ERR_LIB_CRYPTO, CRYPTO_R_TOO_SMALL_BUFFER);
        return 0;
    }
    fill_hex(buf, bytes, count, sep);
    return 1;
}

char* varl_buf2hexstr_sep(const unsigned char* bytes, long count, char sep) {
    // A negative count is treated like 0 and gives an allocated empty text, so null always means
    // failure.
    if (count <= 0) {
        auto* empty = static_cast<char*>(VARL_zalloc(1));
        if (!empty) VARL_RAISE_AS("varl_buf2hexstr_sep", ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return empty;
    }
    size_t need = 0;
    char* p = nullptr;
    if (hex_text_length(static_cast<size_t>(count), sep, &need)) p = static_cast<char*>(VARL_malloc(need));
    if (!p) {
        VARL_RAISE_AS("varl_buf2hexstr_sep", ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    fill_hex(p, bytes, static_cast<size_t>(count), sep);
    return p;
}

char* VARNEL_bytes_to_hex(const unsigned char* bytes, long count) { return varl_buf2hexstr_sep(bytes, count, ':'); }

int VARNEL_hex_to_bytes_into(unsigned char* buf, size_t size, size_t* length, const char* text, char sep) {
    return hex_to_bytes(buf, size, length, text, sep, "hexstr2buf_sep");
}

unsigned char* varl_hexstr2buf_sep(const char* text, long* length, char sep) {
    size_t len = std::strlen(text);
    if (len < 2) {
        VARL_RAISE_AS("varl_hexstr2buf_sep", ERR_LIB_CRYPTO, CRYPTO_R_HEX_STRING_TOO_SHORT);
        return nullptr;
    }
    // Each byte takes two characters, so half the length is enough; separators only leave room
    // unused. AB:CD has 5 characters, giving room for exactly 2 bytes.
    size_t room = len / 2;
    auto* buf = static_cast<unsigned char*>(VARL_malloc(room));
    if (!buf) {
        VARL_RAISE_AS("varl_hexstr2buf_sep", ERR_LIB_CRYPTO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Cleared before parsing, so a caller sees 0 after malformed text; the two earlier failures
    // leave *length alone.
    if (length) *length = 0;
    size_t n = 0;
    if (!hex_to_bytes(buf, room, &n, text, sep, "varl_hexstr2buf_sep")) {
        VARL_free(buf);
        return nullptr;
    }
    if (length) *length = static_cast<long>(n);
    return buf;
}

unsigned char* VARNEL_hex_to_bytes(const char* text, long* length) { return varl_hexstr2buf_sep(text, length, ':'); }

// The port runtime keeps no texts for error numbers.
int VARNEL_system_error_text(int, char*, size_t) { return 0; }

// Ignores its arguments and fails, leaving the reason in the error number.
const char* VARNEL_dir_open_unsupported(void**, const char*) {
    tamzel::tamzel_set_errno(22);
    return nullptr;
}

int VARNEL_dir_end_unsupported(void**) {
    tamzel::tamzel_set_errno(22);
    return 0;
}

void VARNEL_noop(void) {}

}  // extern "C"

TAMZEL_SLOT(VARNEL_length_bounded, VARNEL_length_bounded);
// The names ending in _2 are further slots for the same function, so a change to it reaches both.
TAMZEL_SLOT(VARNEL_length_bounded_2, VARNEL_length_bounded);
TAMZEL_SLOT(VARNEL_copy_bounded, VARNEL_copy_bounded);
TAMZEL_SLOT(VARNEL_copy_bounded_2, VARNEL_copy_bounded);
TAMZEL_SLOT(VARNEL_append_bounded, VARNEL_append_bounded);
TAMZEL_SLOT(VARNEL_append_bounded_2, VARNEL_append_bounded);
TAMZEL_SLOT(VARNEL_compare_nocase, VARNEL_compare_nocase);
TAMZEL_SLOT(VARNEL_compare_nocase_n, VARNEL_compare_nocase_n);
TAMZEL_SLOT(VARNEL_hex_digit_value, VARNEL_hex_digit_value);
TAMZEL_SLOT(VARNEL_bytes_to_hex, VARNEL_bytes_to_hex);
TAMZEL_SLOT(VARNEL_bytes_to_hex_into, VARNEL_bytes_to_hex_into);
TAMZEL_SLOT(VARNEL_hex_to_bytes, VARNEL_hex_to_bytes);
TAMZEL_SLOT(VARNEL_hex_to_bytes_into, VARNEL_hex_to_bytes_into);
TAMZEL_SLOT(VARNEL_dir_open_unsupported, VARNEL_dir_open_unsupported);
TAMZEL_SLOT(VARNEL_dir_end_unsupported, VARNEL_dir_end_unsupported);
TAMZEL_SLOT(VARNEL_noop, VARNEL_noop);
