// The digest and cipher method records and their contexts.
#ifndef TAMZEL_INTERNAL_EVP_IMPL_H
#define TAMZEL_INTERNAL_EVP_IMPL_H

#include <stddef.h>
#include <stdint.h>

#include "internal/core.h"
#include "internal/direct_entries.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

struct engine_st;
struct evp_pkey_ctx_st;
struct asn1_type_st;

struct evp_md_ctx_st {
    const EVP_MD* requested;   // what the caller last passed to an init
    const EVP_MD* digest;      // whose functions run now
    struct engine_st* engine;  // functional reference, or NULL
    uint32_t flags;
    void* md_data;                   // legacy path: the method's state, owned
    struct evp_pkey_ctx_st* pctx;    // owned unless flag 0x400
    int (*update)(EVP_MD_CTX* ctx, const void* data, size_t count);
    void* algctx;                    // provider path: the provider's context
    EVP_MD* fetched;                 // holds a reference, or NULL
    // When fetched was fetched for a built-in record: that record, the
    // default library context then in force and the method stores'
    // generation before the fetch; the next init with the record reuses it
    // while both stay the same.
    const EVP_MD* fetched_for;
    VARL_LIBRARY_CONTEXT* fetched_lib;
    uint32_t fetched_gen;
};

// Provider digest functions, ids 1 to 13.
struct evp_md_provider_fns {
    void* (*newctx)(void* provctx);
    int (*init)(void* ctx, const VARL_PARAM* params);
    int (*update)(void* ctx, const unsigned char* data, size_t len);
    int (*final)(void* ctx, unsigned char* out, size_t* outl, size_t outsz);
    int (*digest)(void* provctx, const unsigned char* in, size_t inl, unsigned char* out, size_t* outl,
                  size_t outsz);
    void (*freectx)(void* ctx);
    void* (*dupctx)(void* ctx);
    int (*get_params)(VARL_PARAM* params);
    int (*set_ctx_params)(void* ctx, const VARL_PARAM* params);
    int (*get_ctx_params)(void* ctx, VARL_PARAM* params);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    const VARL_PARAM* (*settable_ctx_params)(void* ctx, void* provctx);
    const VARL_PARAM* (*gettable_ctx_params)(void* ctx, void* provctx);
    // Built-in providers: state copy between contexts of this method; its
    // presence also means init restarts a context in place.
    void (*copy_into)(void* to, const void* from);
    // Built-in providers: the outer step of an HMAC (direct_entries.h).
    int (*hmac_tail)(void* work, const void* outer, unsigned char* out);
};

struct evp_md_st {
    int type;           // NID
    int pkey_type;      // signature NID
    int md_size;
    unsigned long flags;
    int origin;         // EVP_ORIG_*
    int (*init)(EVP_MD_CTX* ctx);
    int (*update)(EVP_MD_CTX* ctx, const void* data, size_t count);
    int (*final)(EVP_MD_CTX* ctx, unsigned char* md);
    int (*copy)(EVP_MD_CTX* to, const EVP_MD_CTX* from);
    int (*cleanup)(EVP_MD_CTX* ctx);
    int block_size;
    int ctx_size;       // method-data size
    int (*md_ctrl)(EVP_MD_CTX* ctx, int cmd, int p1, void* p2);
    int name_id;
    char* type_name;
    const char* description;
    VARL_PROVIDER* prov;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    evp_md_provider_fns fns;
};

// Provider cipher functions, ids 1 to 14.
struct evp_cipher_provider_fns {
    void* (*newctx)(void* provctx);
    int (*einit)(void* ctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                 const VARL_PARAM* params);
    int (*dinit)(void* ctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                 const VARL_PARAM* params);
    int (*update)(void* ctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in, size_t inl);
    int (*final)(void* ctx, unsigned char* out, size_t* outl, size_t outsize);
    int (*cipher)(void* ctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in, size_t inl);
    void (*freectx)(void* ctx);
    void* (*dupctx)(void* ctx);
    int (*get_params)(VARL_PARAM* params);
    int (*get_ctx_params)(void* ctx, VARL_PARAM* params);
    int (*set_ctx_params)(void* ctx, const VARL_PARAM* params);
    const VARL_PARAM* (*gettable_params)(void* provctx);
    const VARL_PARAM* (*gettable_ctx_params)(void* ctx, void* provctx);
    const VARL_PARAM* (*settable_ctx_params)(void* ctx, void* provctx);
    // Built-in providers: the typed entries of the per-message steps.
    const tamzel::direct::CipherEntries* direct;
};

struct evp_cipher_st {
    int nid;
    int block_size;
    int key_len;
    int iv_len;
    unsigned long flags;
    int origin;
    int (*init)(EVP_CIPHER_CTX* ctx, const unsigned char* key, const unsigned char* iv, int enc);
    int (*do_cipher)(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t inl);
    int (*cleanup)(EVP_CIPHER_CTX* ctx);
    int ctx_size;
    int (*set_asn1_parameters)(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
    int (*get_asn1_parameters)(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type);
    int (*ctrl)(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr);
    void* app_data;
    int name_id;
    char* type_name;
    const char* description;
    VARL_PROVIDER* prov;
    int refcnt;
    CRYPTO_SHARED_LOCK* lock;
    evp_cipher_provider_fns fns;
};

struct evp_cipher_ctx_st {
    const EVP_CIPHER* cipher;
    struct engine_st* engine;
    int encrypt;
    int buf_len;
    unsigned char oiv[16];
    unsigned char iv[16];
    unsigned char buf[32];
    int num;
    void* app_data;
    int key_len;
    int iv_len;
    unsigned long flags;
    void* cipher_data;
    int final_used;
    int block_mask;
    unsigned char final[32];
    void* algctx;
    EVP_CIPHER* fetched_cipher;
};

// Method origins.
enum { EVP_ORIG_DYNAMIC = 0, EVP_ORIG_GLOBAL = 1, EVP_ORIG_METH = 2 };

extern "C" {

EVP_MD* evp_md_alloc(void);
void evp_md_free_record(EVP_MD* md);
EVP_CIPHER* evp_cipher_alloc(void);
void evp_cipher_free_record(EVP_CIPHER* cipher);

int evp_md_query_generic(const EVP_MD* md, VARL_PARAM* params);
// HMAC's outer step on plain provider contexts of one method; -1 when
// they do not allow it.
int evp_md_ctx_hmac_tail(EVP_MD_CTX* work, const EVP_MD_CTX* outer, unsigned char* out, unsigned int* outlen);
// HMAC's per-message steps on the algorithm contexts themselves: filled in
// when work, inner and outer are plain provider contexts of one method that
// has a copy, an update and an HMAC tail; their records then stay as a copy
// from inner or outer leaves them.
typedef struct EVP_HMAC_DIRECT {
    void* work;
    const void* inner;
    const void* outer;
    void (*copy_into)(void* to, const void* from);
    int (*update)(void* ctx, const unsigned char* data, size_t len);
    int (*tail)(void* work, const void* outer, unsigned char* out);
    unsigned int size;
} EVP_HMAC_DIRECT;
// 1 with d filled in; 0 with d cleared when the contexts do not allow it.
int evp_md_ctx_hmac_direct(const EVP_MD_CTX* work, const EVP_MD_CTX* inner, const EVP_MD_CTX* outer,
                           EVP_HMAC_DIRECT* d);
// A new key on contexts that allow the direct steps, md being their method:
// inner and outer restarted and fed ipad and opad (block bytes each), work
// set to a copy of inner. 1 or 0 as the general steps would give; -1 with
// nothing changed when they must run instead.
int evp_md_ctx_hmac_rekey(EVP_MD_CTX* work, EVP_MD_CTX* inner, EVP_MD_CTX* outer, const EVP_MD* md,
                          const unsigned char* ipad, const unsigned char* opad, size_t block);
int evp_md_ctx_query_generic(const EVP_MD* md, void* algctx, VARL_PARAM* params);
int evp_md_ctx_apply_generic(const EVP_MD* md, void* algctx, const VARL_PARAM* params);
// 1 when the first len bytes at out and in overlap without being the same.
int varl_buffers_partially_overlap(const void* out, const void* in, int len);

// One update of ctx whose output buffer holds room bytes (the caller sized
// it from the cipher's size query): for the key wraps whose output exceeds
// the input plus one block. 1 on success, 0 on failure.
int varl_evp_cipher_update_room(EVP_CIPHER_CTX* ctx, unsigned char* out, size_t* outl, size_t room,
                                const unsigned char* in, size_t inl);

int evp_cipher_query_generic(const EVP_CIPHER* cipher, VARL_PARAM* params);
int evp_cipher_ctx_query_generic(const EVP_CIPHER* cipher, void* algctx, VARL_PARAM* params);
int evp_cipher_ctx_apply_generic(const EVP_CIPHER* cipher, void* algctx, const VARL_PARAM* params);

// Cipher parameters to and from the parameters of an algorithm identifier
// (crypto/evp/cipher_asn1_params.cc): positive on success, 0 or -1 on
// failure; the record carries a GCM cipher's nonce and tag length.
int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec);
int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec);
int evp_cipher_read_aead_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec);
int evp_cipher_write_aead_asn1_params(EVP_CIPHER_CTX* ctx, struct asn1_type_st* type, EVP_AEAD_ASN1_PARAMS* rec);

// Digest-sign and digest-verify links of an attached key context: the
// operation number of a provider signature context (128 sign, 256 verify,
// 16..64 other signature operations), 0 otherwise.
int evp_pkey_ctx_signature_operation(const struct evp_pkey_ctx_st* pctx);

}  // extern "C"

#endif
