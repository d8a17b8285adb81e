/* What the MSBLOB and PVK key decoders and encoders share with the blob
 * readers and writers of crypto/pem/pvkfmt.cc. */
#ifndef TAMZEL_INTERNAL_PVK_H
#define TAMZEL_INTERNAL_PVK_H

#include <stddef.h>
#include <stdint.h>

#include "internal/pkey_der.h"
#include "varnel/pem.h"

/* Body length of a blob by its header (64 bits, so nothing wraps). */
uint64_t msblob_body_length(uint32_t bitlen, int isdss, int ispub);
/* The 16-byte header: 1 and the cursor past it; 0, or -1 for a bad magic.
 * isdss and ispub: -1 either, else what is expected; on success what was found. */
int varl_do_blob_header(const unsigned char** in, size_t length, uint32_t* pmagic, uint32_t* pbitlen, int* pisdss,
                        int* pispub);
RSA* varl_b2i_RSA_after_header(const unsigned char** in, uint32_t bitlen, int ispub);
DSA* varl_b2i_DSA_after_header(const unsigned char** in, uint32_t bitlen, int ispub); /* CT: x in g^x only */
int varl_do_PVK_header(const unsigned char** in, size_t length, int skip_magic, uint32_t* psaltlen,
                       uint32_t* pkeylen);
/* A key object holding an RSA (6) or DSA (116) key, which it takes over. */
EVP_PKEY* evp_pkey_new0_key(void* key, int type);
/* The blob of a key: its length, -1 on failure; NULL out measures, *out
 * NULL gets a new buffer, else the blob is written and *out advanced. */
int do_i2b(unsigned char** out, const EVP_PKEY* pk, int ispub);

#ifdef __cplusplus
extern "C" {
#endif
EVP_PKEY* MSBLOB_read_mem_any(const unsigned char* in, long length, int* ispub);
EVP_PKEY* varl_b2i_bio(struct bio_st* bio, int ispub);
/* A PVK file that must hold a private RSA or DSA key, read without a
 * library context or property query: the key itself. */
RSA* PVK_read_rsa_bio(struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u);
DSA* PVK_read_dsa_bio(struct bio_st* bio, PEM_PASSPHRASE_CB* cb, void* u);
#ifdef __cplusplus
}
#endif

#endif
