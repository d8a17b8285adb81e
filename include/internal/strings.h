/* String helpers shared inside the library. */
#ifndef TAMZEL_INTERNAL_STRINGS_H
#define TAMZEL_INTERNAL_STRINGS_H

#include <stddef.h>

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* New text of the bytes in upper-case hexadecimal, separated by `sep`
 * (none when sep is NUL). */
char* varl_buf2hexstr_sep(const unsigned char* bytes, long count, char sep);
/* New bytes from hexadecimal text; `sep` characters are skipped. */
unsigned char* varl_hexstr2buf_sep(const char* text, long* length, char sep);
/* Copies the runtime's text for an error number; 0 when there is none or
 * size < 2. */
int VARNEL_system_error_text(int number, char* buf, size_t size);

#ifdef __cplusplus
}
#endif

#endif
