/* BIO diagnostics: hex dumps, hex strings and tracing. */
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

/* Tracing callbacks: one line per operation to the BIO that is the
 * callback argument. */
long BIO_trace_callback_ex(BIO* bio, int cmd, const char* argp, size_t len, int argi, long argl, int ret,
                           size_t* processed);
long BIO_trace_callback(BIO* bio, int cmd, const char* argp, int argi, long argl, long ret);

#ifdef __cplusplus
}
#endif

#endif
