/* The MAC of a CBC-decrypted TLS or SSLv3 record whose work and memory
 * accesses depend only on the payload size, never on the data size. */
#ifndef TAMZEL_INTERNAL_SSL_RECORD_MAC_H
#define TAMZEL_INTERNAL_SSL_RECORD_MAC_H

#include <stddef.h>

#include "varnel/evp.h"
#include "varnel/md5.h"
#include "varnel/sha.h"

#ifdef __cplusplus
extern "C" {
#endif

/* header: the 13-byte TLS MAC header, or in SSLv3 mode the secret, the
 * first pad and the 11 header bytes. data holds payload_size bytes, of
 * which data_size are MACed. A secret longer than the digest's block is
 * hashed first, as HMAC does. */
int varl_tls_cbc_record_mac(const EVP_MD* md, unsigned char* out, size_t* outl, const unsigned char* header,
                            const unsigned char* data, size_t data_size, size_t payload_size,
                            const unsigned char* secret, size_t secret_len, int ssl3);  // CT: data_size

/* The chaining words of a core state, unpadded. */
void varl_cbc_md5_final_raw(const MD5_STATE* s, unsigned char* out);
void varl_cbc_sha1_final_raw(const SHA1_STATE* s, unsigned char* out);
void varl_cbc_sha256_final_raw(const SHA256_STATE* s, unsigned char* out);
void varl_cbc_sha512_final_raw(const SHA512_STATE* s, unsigned char* out);

/* Block-function calls of the record MAC so far in this opener (tests). */
unsigned long varl_tls_cbc_record_mac_blocks(void);

#ifdef __cplusplus
}
#endif

#endif
