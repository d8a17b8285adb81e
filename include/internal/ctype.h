/* ASCII character classes, independent of any locale. */
#ifndef TAMZEL_INTERNAL_CTYPE_H
#define TAMZEL_INTERNAL_CTYPE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VARL_CTYPE_LOWER 0x1
#define VARL_CTYPE_UPPER 0x2
#define VARL_CTYPE_DIGIT 0x4
#define VARL_CTYPE_SPACE 0x8
#define VARL_CTYPE_XDIGIT 0x10
#define VARL_CTYPE_BLANK 0x20
#define VARL_CTYPE_CNTRL 0x40
#define VARL_CTYPE_GRAPH 0x80
#define VARL_CTYPE_PRINT 0x100
#define VARL_CTYPE_PUNCT 0x200
#define VARL_CTYPE_BASE64 0x400
#define VARL_CTYPE_ASN1PRINT 0x800
#define VARL_CTYPE_ALPHA (VARL_CTYPE_LOWER | VARL_CTYPE_UPPER)
#define VARL_CTYPE_ALNUM (VARL_CTYPE_ALPHA | VARL_CTYPE_DIGIT)

/* Non-zero when c is 0..127 and its class shares a bit with mask. */
int varl_char_class_test(int c, int mask);
int varl_is_decimal_digit(int c);
int varl_is_ascii_digit(int c);
int varl_is_upper(int c);
int varl_is_lower(int c);
int varl_fold_lower(int c);
int varl_fold_upper(int c);

#ifdef __cplusplus
}

/* The same classes for library code, inline. A char above 127 (negative
 * when char is signed) belongs to no class. */
namespace tamzel::ascii {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }
constexpr bool is_upper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_alpha(int c) { return is_upper(c) || is_lower(c); }
constexpr bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
constexpr bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
constexpr bool is_blank(int c) { return c == ' ' || c == '\t'; }
constexpr bool is_print(int c) { return c >= ' ' && c <= '~'; }
constexpr bool is_graph(int c) { return c >= '!' && c <= '~'; }
// The value of a hexadecimal digit, -1 for any other character.
constexpr int hex_value(int c) {
    return is_digit(c) ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}
constexpr bool is_xdigit(int c) { return hex_value(c) >= 0; }
constexpr int to_lower(int c) { return is_upper(c) ? c ^ 0x20 : c; }
constexpr int to_upper(int c) { return is_lower(c) ? c ^ 0x20 : c; }

}  // namespace tamzel::ascii
#endif

#endif
