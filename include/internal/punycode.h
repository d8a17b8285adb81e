/* Punycode (RFC 3492) for host names with "xn--" labels. */
#ifndef TAMZEL_INTERNAL_PUNYCODE_H
#define TAMZEL_INTERNAL_PUNYCODE_H

#include <cstddef>
#include <cstdint>

/* Decodes one label's Punycode part; *count holds the capacity of out on
 * entry and the number of code points on return. */
int varl_punycode_label_decode(const char* text, size_t len, uint32_t* out, unsigned int* count);

/* The host in UTF-8: 1 when it fit, 0 when the buffer is missing or too
 * small (the output is then unusable), -1 when a label does not decode. */
int varl_punycode_host_to_utf8(const char* host, char* out, size_t outlen);

/* 0 when the host in UTF-8 equals text, 1 when not, -1 when it cannot be converted. */
int varl_punycode_host_compare(const char* host, const char* text);

#endif
