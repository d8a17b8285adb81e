// The CCM cipher framework shared by the AES and ARIA CCM ciphers: the
// context, the per-algorithm primitives and the generic operations.
#ifndef TAMZEL_PROVIDERS_CIPHERCOMMON_CCM_H
#define TAMZEL_PROVIDERS_CIPHERCOMMON_CCM_H

#include <stddef.h>

#include "ciphercommon_aead.h"
#include "internal/aria.h"
#include "internal/mem.h"
#include "varnel/aes.h"
#include "varnel/modes.h"

// Lays out the state that the CCM ciphers share and generates each cipher's context functions and
// dispatch table. A concrete context puts CCM_CIPHER_STATE first and its key schedule after it, so
// the generic functions can work on the same pointer. CcmAlg allocates that context and ties it to
// a key size and a primitives table, and the macro at the end lists its functions beside the
// generic ones. At run time the generic code checks order and lengths, then goes through hw for
// the algorithm's work.
typedef struct ccm_cipher_state_st CCM_CIPHER_STATE;

// Each entry returns nonzero on success. Within a message the order is set_nonce, absorb_aad if
// there is AAD, then seal or open; load_key must have run before.
typedef struct ccm_primitives_st {
    int (*load_key)(CCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen);
    int (*set_nonce)(CCM_CIPHER_STATE* st, const unsigned char* nonce, size_t nlen, size_t mlen);
    int (*absorb_aad)(CCM_CIPHER_STATE* st, const unsigned char* aad, size_t len);
    // tag may be NULL, with taglen 0, when the tag is to be read later.
    int (*seal)(CCM_CIPHER_STATE* st, const unsigned char* in, unsigned char* out, size_t len, unsigned char* tag,
                size_t taglen);
    // Must return 0 when the tag does not match expected, as callers have no other check.
    int (*open)(CCM_CIPHER_STATE* st, const unsigned char* in, unsigned char* out, size_t len,
                const unsigned char* expected, size_t taglen);
    int (*read_tag)(CCM_CIPHER_STATE* st, unsigned char* tag, size_t taglen);
} CCM_PRIMITIVES;

struct ccm_cipher_state_st {
    unsigned int enc : 1;
    unsigned int key_set : 1;
    unsigned int iv_set : 1;
    unsigned int tag_set : 1;
    unsigned int len_set : 1;
    unsigned int tls_armed : 1;  // a fresh TLS AAD waits for its record
    // Size in bytes of CCM's length field, 2 to 8; the nonce takes the other 15 - l bytes.
    size_t l;
    // Tag length in bytes, even and from 4 to 16.
    size_t m;
    size_t keylen;
    // kUnsetLen until a 13-byte TLS AAD is stored; any other value sends cipher calls down the
    // record path.
    size_t tls_aad_len;
    size_t tls_aad_pad_sz;
    // Holds the nonce, at most 13 bytes. For TLS, bytes 0 to 3 are the fixed part and 4 to 11 the
    // explicit one.
    unsigned char iv[16];
    // Serves two purposes: the expected tag when decrypting a plain message, or the TLS AAD with
    // its length field already reduced to the plaintext length.
    unsigned char buf[16];
    CCM128_STATE ccm;
    // Optional bulk routine; when NULL, seal and open use the plain one.
    CCM128_STREAM_FN str;
    // Borrowed, not owned: freectx releases the context alone.
    const CCM_PRIMITIVES* hw;
};

// base must stay the first member, because the generic functions cast the context pointer straight
// to CCM_CIPHER_STATE.
struct VARL_AES_CCM_CTX {
    CCM_CIPHER_STATE base;
    AES_SCHED ks;
};
struct VARL_ARIA_CCM_CTX {
    CCM_CIPHER_STATE base;
    ARIA_SCHED ks;
};

extern "C" {

void varl_ccm_initctx(CCM_CIPHER_STATE* st, size_t keybits, const CCM_PRIMITIVES* hw);
int varl_ccm_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params);
int varl_ccm_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params);
int varl_ccm_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                           size_t inl);
int varl_ccm_stream_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize);
int varl_ccm_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                    size_t inl);
int varl_ccm_get_ctx_params(void* vctx, VARL_PARAM* params);
int varl_ccm_set_ctx_params(void* vctx, const VARL_PARAM* params);

// Primitives 2 to 6, shared by every member.
int varl_ccm_set_nonce(CCM_CIPHER_STATE* st, const unsigned char* nonce, size_t nlen, size_t mlen);
int varl_ccm_absorb_aad(CCM_CIPHER_STATE* st, const unsigned char* aad, size_t len);
int varl_ccm_seal(CCM_CIPHER_STATE* st, const unsigned char* in, unsigned char* out, size_t len, unsigned char* tag,
                  size_t taglen);
int varl_ccm_open(CCM_CIPHER_STATE* st, const unsigned char* in, unsigned char* out, size_t len,
                  const unsigned char* expected, size_t taglen);
int varl_ccm_read_tag(CCM_CIPHER_STATE* st, unsigned char* tag, size_t taglen);

const CCM_PRIMITIVES* varl_aes_ccm_primitives(void);
const CCM_PRIMITIVES* varl_aria_ccm_primitives(void);

}  // extern "C"

namespace tamzel::prov {

// KBits feeds both the context's key length check and the reported parameters, so the two agree.
template <class Ctx, size_t KBits, const CCM_PRIMITIVES* (*Prims)()>
struct CcmAlg {
    static void* newctx(void*) {
        if (!varl_prov_available()) return nullptr;
        // Zeroed memory matters, as varl_ccm_initctx leaves some fields untouched. A failed
        // allocation returns NULL.
        auto* ctx = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
        if (ctx) varl_ccm_initctx(&ctx->base, KBits, Prims());
        return ctx;
    }
    // Clears the whole context before release, key schedule and buffered tag included.
    static void freectx(void* vctx) { VARL_clear_free(vctx, sizeof(Ctx)); }
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, 7, VARL_CIPHER_FLAG_AEAD | VARL_CIPHER_FLAG_CUSTOM_IV, KBits, 8,
                                              96);
    }
};

}  // namespace tamzel::prov

// Dispatch entries store one generic function pointer type; a caller must cast back to the real
// signature before calling.
#define VARL_CCM_FN(f) reinterpret_cast<void (*)(void)>(f)
// An id of foo defines varl_foo_functions, ended by the zero entry. Alg must be an alias, since
// the commas in a written-out CcmAlg<...> would split the macro's arguments. A const array at
// namespace scope has internal linkage in C++ unless an extern declaration comes first.
#define VARL_DEFINE_CCM_CIPHER(id, Alg)                                                             \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                                           \
        {tamzel::prov::kCipherNewCtx, VARL_CCM_FN(&Alg::newctx)},                                   \
        {tamzel::prov::kCipherFreeCtx, VARL_CCM_FN(&Alg::freectx)},                                 \
        {tamzel::prov::kCipherEncryptInit, VARL_CCM_FN(&varl_ccm_encrypt_init)},                    \
        {tamzel::prov::kCipherDecryptInit, VARL_CCM_FN(&varl_ccm_decrypt_init)},                    \
        {tamzel::prov::kCipherUpdate, VARL_CCM_FN(&varl_ccm_stream_update)},                        \
        {tamzel::prov::kCipherFinal, VARL_CCM_FN(&varl_ccm_stream_final)},                          \
        {tamzel::prov::kCipherOneShot, VARL_CCM_FN(&varl_ccm_cipher)},                              \
        {tamzel::prov::kCipherGetParams, VARL_CCM_FN(&Alg::get_params)},                            \
        {tamzel::prov::kCipherGetCtxParams, VARL_CCM_FN(&varl_ccm_get_ctx_params)},                 \
        {tamzel::prov::kCipherSetCtxParams, VARL_CCM_FN(&varl_ccm_set_ctx_params)},                 \
        {tamzel::prov::kCipherGettableParams, VARL_CCM_FN(&varl_cipher_generic_param_list)},        \
        {tamzel::prov::kCipherGettableCtxParams, VARL_CCM_FN(&varl_cipher_aead_readable_ctx_list)}, \
        {tamzel::prov::kCipherSettableCtxParams, VARL_CCM_FN(&varl_cipher_aead_writable_ctx_list)}, \
        {0, nullptr},                                                                               \
    };

#endif
