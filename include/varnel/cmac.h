/* CMAC (the cipher-based MAC of NIST SP 800-38B; AES-CMAC of RFC 4493) over
 * a CBC cipher context of the cipher front end. */
#ifndef VARNEL_CMAC_H
#define VARNEL_CMAC_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct cmac_ctx_st {
    EVP_CIPHER_CTX* cctx;        /* owned; its IV carries the chaining value */
    unsigned char k1[32];
    unsigned char k2[32];
    unsigned char tbl[32];       /* the running MAC value */
    unsigned char last_block[32];
    int32_t nlast_block;         /* bytes pending in last_block; -1 while not keyed */
} CMAC_CTX;

CMAC_CTX* CMAC_CTX_new(void);
/* Back to the unkeyed state; the record and its cipher context stay. */
void CMAC_CTX_clear(CMAC_CTX* ctx);
void CMAC_CTX_destroy(CMAC_CTX* ctx);
EVP_CIPHER_CTX* CMAC_CTX_cipher_context(CMAC_CTX* ctx);
int CMAC_CTX_duplicate_into(CMAC_CTX* out, const CMAC_CTX* in);
/* No key and no cipher restarts a keyed state on the same key; a cipher
 * alone selects it; a key derives the subkeys. The cipher must be CBC. */
int CMAC_setup(CMAC_CTX* ctx, const void* key, size_t keylen, const EVP_CIPHER* cipher, struct engine_st* impl);
int CMAC_absorb(CMAC_CTX* ctx, const void* data, size_t len);
/* With out NULL only the block size is stored in *poutlen. The state may go
 * on after CMAC_continue. */
int CMAC_finish(CMAC_CTX* ctx, unsigned char* out, size_t* poutlen);
int CMAC_continue(CMAC_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
