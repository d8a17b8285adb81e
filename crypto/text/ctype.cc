// ASCII character classes from one constant table.
#include "internal/ctype.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace {

namespace ascii = tamzel::ascii;

// Sorts the ASCII characters into classes once, while compiling, and answers later questions by a
// table lookup. class_of builds the bit mask of one character, make_table runs it over 0 to 127,
// and varl_char_class_test ands the entry with the caller's mask. The digit, case and folding
// functions bypass the table.
constexpr uint16_t class_of(int c) {
    uint16_t m = 0;
    bool lower = ascii::is_lower(c), upper = ascii::is_upper(c), digit = ascii::is_digit(c);
    bool graph = ascii::is_graph(c);
    if (lower) m |= VARL_CTYPE_LOWER;
    if (upper) m |= VARL_CTYPE_UPPER;
    if (digit) m |= VARL_CTYPE_DIGIT;
    if (ascii::is_space(c)) m |= VARL_CTYPE_SPACE;
    if (ascii::is_xdigit(c)) m |= VARL_CTYPE_XDIGIT;
    if (ascii::is_blank(c)) m |= VARL_CTYPE_BLANK;
    if ((c >= 0 && c <= 31) || c == 127) m |= VARL_CTYPE_CNTRL;
    if (graph) m |= VARL_CTYPE_GRAPH;
    if (graph || c == ' ') m |= VARL_CTYPE_PRINT;
    if (graph && !lower && !upper && !digit) m |= VARL_CTYPE_PUNCT;
    if (lower || upper || digit || c == '+' || c == '/' || c == '=') m |= VARL_CTYPE_BASE64;
    bool asn1_extra = false;
    // The loop also visits the literal's terminating zero; testing e keeps character 0 out of the
    // ASN1PRINT class.
    for (char e : " '()+,-./:=?")
        if (e && c == e) asn1_extra = true;
    if (lower || upper || digit || asn1_extra) m |= VARL_CTYPE_ASN1PRINT;
    return m;
}

constexpr std::array<uint16_t, 128> make_table() {
    std::array<uint16_t, 128> t{};
    for (int c = 0; c < 128; ++c) t[static_cast<std::size_t>(c)] = class_of(c);
    return t;
}

constexpr std::array<uint16_t, 128> kClasses = make_table();
// Fails the build if the underscore ever gains a class such as BASE64 or ASN1PRINT.
static_assert(kClasses['_'] == (VARL_CTYPE_GRAPH | VARL_CTYPE_PRINT | VARL_CTYPE_PUNCT));

}  // namespace

extern "C" {

int varl_char_class_test(int c, int mask) {
    // Keeps negative values and bytes above 127 from indexing outside the table.
    if (c < 0 || c > 127) return 0;
    // The result is the matching bits, so test it for nonzero, not for 1.
    return kClasses[static_cast<std::size_t>(c)] & mask;
}

int varl_is_decimal_digit(int c) { return ascii::is_digit(c); }
int varl_is_ascii_digit(int c) { return ascii::is_digit(c); }
int varl_is_upper(int c) { return ascii::is_upper(c); }
int varl_is_lower(int c) { return ascii::is_lower(c); }
int varl_fold_lower(int c) { return ascii::to_lower(c); }
int varl_fold_upper(int c) { return ascii::to_upper(c); }

}  // extern "C"
