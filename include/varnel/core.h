/* BIO diagnostics offered with the core bridge: hex dumps and hex strings. */
#ifndef VARNEL_CORE_H
#define VARNEL_CORE_H

#include <stddef.h>

#include "varnel/bio.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int (*BIO_dump_writer)(const void* line, size_t len, void* arg);

int BIO_hexdump_indented_cb(BIO_dump_writer cb, void* arg, const void* data, int len, int indent);
int BIO_hexdump_cb(BIO_dump_writer cb, void* arg, const void* data, int len);
int BIO_hexdump_indented(BIO* b, const void* data, int len, int indent);
int BIO_hexdump_plain(BIO* b, const void* data, int len);
int BIO_write_hex_bytes(BIO* b, int indent, int width, const unsigned char* data, int len);

#ifdef __cplusplus
}
#endif

#endif
