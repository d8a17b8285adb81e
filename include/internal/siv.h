/* SIV (RFC 5297): S2V over CMAC and CTR encryption, both through the
 * cipher front end. Strings of associated data come first, one call each,
 * then one seal or open of the message. */
#ifndef TAMZEL_INTERNAL_SIV_H
#define TAMZEL_INTERNAL_SIV_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/evp.h"
#include "varnel/mac.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct siv128_state_st {
    unsigned char d[16];     /* running S2V value */
    unsigned char tag[16];   /* the synthetic IV: made by seal, expected by open */
    EVP_CIPHER_CTX* cipher_ctx;  /* owned: CTR under the second key half */
    EVP_MAC* mac;                /* one reference: the fetched "CMAC" */
    EVP_MAC_CTX* mac_ctx_init;   /* owned: CMAC under the first half; each step runs on a copy */
    int32_t final_ret;       /* -1 until a seal, or an open whose tag matched */
    int32_t crypto_ok;       /* uses left: 1, 0, or negative for unlimited */
} SIV128_STATE;

SIV128_STATE* varl_siv128_new(const unsigned char* key, int klen, const EVP_CIPHER* cbc, const EVP_CIPHER* ctr,
                              VARL_LIBRARY_CONTEXT* libctx, const char* propq);
/* key holds 2 * klen bytes: the CMAC half, then the CTR half. */
int varl_siv128_setup(SIV128_STATE* s, const unsigned char* key, int klen, const EVP_CIPHER* cbc,
                      const EVP_CIPHER* ctr, VARL_LIBRARY_CONTEXT* libctx, const char* propq);
int varl_siv128_duplicate_into(SIV128_STATE* dst, const SIV128_STATE* src);
int varl_siv128_absorb_aad(SIV128_STATE* s, const unsigned char* aad, size_t len);  // CT: only lengths leak
/* 1 on success (an empty message included), 0 on failure. open wipes out
 * when the tag does not match. */
int varl_siv128_seal(SIV128_STATE* s, const unsigned char* in, unsigned char* out, size_t len);  // CT: only lengths leak
int varl_siv128_open(SIV128_STATE* s, const unsigned char* in, unsigned char* out, size_t len);  // CT: only lengths and the verdict leak
int varl_siv128_put_tag(SIV128_STATE* s, const unsigned char* tag, size_t len);
int varl_siv128_get_tag(const SIV128_STATE* s, unsigned char* tag, size_t len);
int varl_siv128_final_status(const SIV128_STATE* s);
int varl_siv128_set_reuse_mode(SIV128_STATE* s, int flag);
int varl_siv128_wipe(SIV128_STATE* s);

#ifdef __cplusplus
}
#endif

#endif
