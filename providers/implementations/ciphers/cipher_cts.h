// CBC with ciphertext stealing over a family's CBC context.
#ifndef TAMZEL_PROVIDERS_CIPHER_CTS_H
#define TAMZEL_PROVIDERS_CIPHER_CTS_H

#include "internal/prov_ciphercommon.h"

extern "C" {
// Gives nullptr for an id of 3 or more.
const char* varl_cipher_cts_variant_name(unsigned int id);
int varl_cipher_cts_variant_id(const char* name);
// Fails if either the key and IV setup or the parameters are refused.
int varl_cipher_cbc_cts_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params);
int varl_cipher_cbc_cts_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                                     size_t ivlen, const VARL_PARAM* params);
// Call it once with the complete message; a null out only reports the size, which equals inl.
int varl_cipher_cbc_cts_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize,
                               const unsigned char* in, size_t inl);
// Writes no data and always succeeds, because the update already produced the full output.
int varl_cipher_cbc_cts_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize);
int varl_cipher_cbc_cts_get_ctx_params(void* vctx, VARL_PARAM* params);
// An unknown cts_mode fails before the mode or the generic parameters change.
int varl_cipher_cbc_cts_set_ctx_params(void* vctx, const VARL_PARAM* params);
const VARL_PARAM* varl_cipher_cbc_cts_readable_ctx_list(void* ctx, void* provctx);
const VARL_PARAM* varl_cipher_cbc_cts_writable_ctx_list(void* ctx, void* provctx);
}

#endif
