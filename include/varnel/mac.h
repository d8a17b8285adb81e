/* MAC and KDF methods fetched from providers, and their contexts. */
#ifndef VARNEL_MAC_H
#define VARNEL_MAC_H

#include <stddef.h>

#include "varnel/core_dispatch.h"
#include "varnel/crypto.h"
#include "varnel/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Gives MAC and KDF algorithms the same two-layer shape: a method object obtained by name and
   property string from a library context, and a context made from that method to hold one
   computation. Methods are reference counted, contexts are duplicated and disposed of on their
   own. A MAC runs as start, feed and finish, whereas a KDF derives its output in one call from
   parameters. Both sides exchange settings through VARL_PARAM arrays. */
typedef struct evp_mac_st EVP_MAC;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;
typedef struct evp_kdf_st EVP_KDF;
typedef struct evp_kdf_ctx_st EVP_KDF_CTX;

/* MAC methods. */
EVP_MAC* EVP_MAC_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties);
int EVP_MAC_add_ref(EVP_MAC* mac);
void EVP_MAC_release(EVP_MAC* mac);
const char* EVP_MAC_name_of(const EVP_MAC* mac);
const char* EVP_MAC_description_of(const EVP_MAC* mac);
const VARL_PROVIDER* EVP_MAC_provider_of(const EVP_MAC* mac);
int EVP_MAC_matches_name(const EVP_MAC* mac, const char* name);
/* The callback returns nothing, so it cannot end the walk through a result; whatever it finds has
   to be kept behind data. */
int EVP_MAC_each_name(const EVP_MAC* mac, void (*fn)(const char* name, void* data), void* data);
void EVP_MAC_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_MAC* mac, void* arg), void* arg);
int EVP_MAC_read_params(EVP_MAC* mac, VARL_PARAM* params);
const VARL_PARAM* EVP_MAC_param_list(const EVP_MAC* mac);
/* This list and the next are asked of the method, so a caller can learn what a context accepts or
   reports before creating one. */
const VARL_PARAM* EVP_MAC_ctx_param_list(const EVP_MAC* mac);
const VARL_PARAM* EVP_MAC_ctx_settable_list(const EVP_MAC* mac);

/* MAC contexts. */
EVP_MAC_CTX* EVP_MAC_CTX_new(EVP_MAC* mac);
void EVP_MAC_CTX_dispose(EVP_MAC_CTX* ctx);
EVP_MAC_CTX* EVP_MAC_CTX_dup(const EVP_MAC_CTX* src);
EVP_MAC* EVP_MAC_CTX_method_of(EVP_MAC_CTX* ctx);
size_t EVP_MAC_CTX_output_size(EVP_MAC_CTX* ctx);
size_t EVP_MAC_CTX_block_size_of(EVP_MAC_CTX* ctx);
int EVP_MAC_start(EVP_MAC_CTX* ctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params);
int EVP_MAC_feed(EVP_MAC_CTX* ctx, const unsigned char* data, size_t len);
/* outsize is the room in out, and outl receives the length written. The XOF variant below has no
   length output, so there outsize itself states how much is wanted. */
int EVP_MAC_finish(EVP_MAC_CTX* ctx, unsigned char* out, size_t* outl, size_t outsize);
int EVP_MAC_finish_xof(EVP_MAC_CTX* ctx, unsigned char* out, size_t outsize);
/* The array is writable here because answers are stored in it; the apply call takes it const, as
   input alone. */
int EVP_MAC_CTX_read_params(EVP_MAC_CTX* ctx, VARL_PARAM* params);
int EVP_MAC_CTX_apply_params(EVP_MAC_CTX* ctx, const VARL_PARAM* params);
const VARL_PARAM* EVP_MAC_CTX_param_list(EVP_MAC_CTX* ctx);
const VARL_PARAM* EVP_MAC_CTX_settable_list(EVP_MAC_CTX* ctx);
/* Needs no method or context from the caller: the algorithm is given by name, and the key, data
   and output buffer all go into this one call. */
unsigned char* EVP_Q_mac(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, const char* subalg,
                         const VARL_PARAM* params, const void* key, size_t keylen, const unsigned char* data,
                         size_t datalen, unsigned char* out, size_t outsize, size_t* outlen);

/* KDF methods. */
EVP_KDF* EVP_KDF_obtain(VARL_LIBRARY_CONTEXT* libctx, const char* algorithm, const char* properties);
int EVP_KDF_add_ref(EVP_KDF* kdf);
void EVP_KDF_release(EVP_KDF* kdf);
const char* EVP_KDF_name_of(const EVP_KDF* kdf);
const char* EVP_KDF_description_of(const EVP_KDF* kdf);
const VARL_PROVIDER* EVP_KDF_provider_of(const EVP_KDF* kdf);
int EVP_KDF_matches_name(const EVP_KDF* kdf, const char* name);
int EVP_KDF_each_name(const EVP_KDF* kdf, void (*fn)(const char* name, void* data), void* data);
void EVP_KDF_each_provided(VARL_LIBRARY_CONTEXT* libctx, void (*fn)(EVP_KDF* kdf, void* arg), void* arg);
int EVP_KDF_read_params(EVP_KDF* kdf, VARL_PARAM* params);
const VARL_PARAM* EVP_KDF_param_list(const EVP_KDF* kdf);
const VARL_PARAM* EVP_KDF_ctx_param_list(const EVP_KDF* kdf);
const VARL_PARAM* EVP_KDF_ctx_settable_list(const EVP_KDF* kdf);

/* KDF contexts. */
EVP_KDF_CTX* EVP_KDF_CTX_new(EVP_KDF* kdf);
void EVP_KDF_CTX_dispose(EVP_KDF_CTX* ctx);
EVP_KDF_CTX* EVP_KDF_CTX_dup(const EVP_KDF_CTX* src);
/* Returns a const method, unlike the MAC counterpart, so the result cannot go straight to
   EVP_KDF_add_ref or EVP_KDF_release, which take a non-const pointer. */
const EVP_KDF* EVP_KDF_CTX_method_of(EVP_KDF_CTX* ctx);
void EVP_KDF_CTX_restart(EVP_KDF_CTX* ctx);
size_t EVP_KDF_CTX_output_size(EVP_KDF_CTX* ctx);
/* Here key is the output buffer and keylen the amount to derive, the reverse of EVP_MAC_start,
   where key is input. Secrets and other inputs have no arguments of their own and travel in
   params. */
int EVP_KDF_derive_key(EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen, const VARL_PARAM* params);
int EVP_KDF_CTX_read_params(EVP_KDF_CTX* ctx, VARL_PARAM* params);
int EVP_KDF_CTX_apply_params(EVP_KDF_CTX* ctx, const VARL_PARAM* params);
const VARL_PARAM* EVP_KDF_CTX_param_list(EVP_KDF_CTX* ctx);
const VARL_PARAM* EVP_KDF_CTX_settable_list(EVP_KDF_CTX* ctx);

#ifdef __cplusplus
}
#endif

#endif
