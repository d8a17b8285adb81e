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
#endif

#endif
