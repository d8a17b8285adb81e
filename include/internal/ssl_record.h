/* Padding and MAC removal of decrypted CBC records, in constant time. */
#ifndef TAMZEL_INTERNAL_SSL_RECORD_H
#define TAMZEL_INTERNAL_SSL_RECORD_H

#include <stddef.h>

#include "varnel/crypto.h"

#ifdef __cplusplus
extern "C" {
#endif

/* TLS 1.0-1.2 and DTLS: 0 only for a record publicly too short or a MAC
 * size above 64; bad padding leaves a random MAC in the owned copy. */
int tls_record_strip_padding_and_mac(size_t* reclen, size_t origreclen, unsigned char* recdata,
                                     unsigned char** mac, int* alloced, size_t block_size, size_t mac_size,
                                     int aead, VARL_LIBRARY_CONTEXT* libctx);  // CT: padding and MAC position
/* SSL 3.0: the padding bytes are not compared. */
int ssl3_record_strip_padding_and_mac(size_t* reclen, size_t origreclen, unsigned char* recdata,
                                      unsigned char** mac, int* alloced, size_t block_size, size_t mac_size,
                                      VARL_LIBRARY_CONTEXT* libctx);  // CT: padding and MAC position
/* good is all ones when the padding was good. */
int tls_record_copy_mac(size_t* reclen, size_t origreclen, unsigned char* recdata, unsigned char** mac,
                        int* alloced, size_t block_size, size_t mac_size, size_t good,
                        VARL_LIBRARY_CONTEXT* libctx);  // CT: MAC position and good

#ifdef __cplusplus
}
#endif

#endif
