// The GCM cipher framework shared by the AES and ARIA GCM ciphers: the
// context, the per-algorithm primitives and the generic operations.
#ifndef TAMZEL_PROVIDERS_CIPHERCOMMON_GCM_H
#define TAMZEL_PROVIDERS_CIPHERCOMMON_GCM_H

#include <stddef.h>
#include <stdint.h>

#include "ciphercommon_aead.h"
#include "internal/aria.h"
#include "internal/direct_entries.h"
#include "internal/mem.h"
#include "varnel/aes.h"
#include "varnel/modes.h"

// Holds the state and dispatch plumbing that lets several block ciphers share one GCM
// implementation. GcmAlg allocates a family context, whose embedded GCM_CIPHER_STATE the shared
// functions work on, and the macro lists both in a dispatch table. An init loads the key through
// the primitive table but only buffers the IV; the first step loads it. Steps then take AAD (no
// output pointer), message data and last the final (no input), after which a new IV is needed. An
// armed TLS AAD diverts the next step to the whole-record path instead.
typedef struct gcm_cipher_state_st GCM_CIPHER_STATE;

typedef struct gcm_primitives_st {
    // Runs only once keylen has matched the state's keylen. The generic init leaves key_set alone,
    // so a successful load has to set it, or later steps are refused.
    int (*load_key)(GCM_CIPHER_STATE* st, const unsigned char* key, size_t keylen);
    int (*load_iv)(GCM_CIPHER_STATE* st, const unsigned char* iv, size_t ivlen);
    int (*absorb_aad)(GCM_CIPHER_STATE* st, const unsigned char* aad, size_t len);
    // Direction comes from st->enc. A replacement must clear tag_made as the shared one does, or
    // finish would use a made_tag from an earlier piece.
    int (*process)(GCM_CIPHER_STATE* st, const unsigned char* in, size_t len, unsigned char* out);
    // Encrypting writes 16 tag bytes and sets taglen; decrypting compares taglen bytes of tag and
    // returns 0 on a mismatch.
    int (*finish)(GCM_CIPHER_STATE* st, unsigned char* tag);
    // Decrypted bytes reach out before the tag is checked, so the caller must discard them on
    // failure, as the TLS path does by wiping.
    int (*oneshot)(GCM_CIPHER_STATE* st, unsigned char* aad, size_t aad_len, const unsigned char* in, size_t len,
                   unsigned char* out, unsigned char* tag, size_t taglen);
} GCM_PRIMITIVES;

// IV states.
enum : unsigned int { kGcmIvNone = 0, kGcmIvBuffered = 1, kGcmIvCopied = 2, kGcmIvFinished = 3 };

struct gcm_cipher_state_st {
    // The lengths are 32-bit: bytes, or all ones for "not set".
    uint32_t mode;
    uint32_t keylen;
    uint32_t ivlen;
    // Stays unset until an encryption's final makes a tag or a decryption is given one; a
    // decrypting final is refused while unset.
    uint32_t taglen;
    uint32_t tls_aad_pad_sz;
    // Any value but unset sends the next step down the TLS path, which unsets it again on success
    // and failure alike, so each record needs its own AAD.
    uint32_t tls_aad_len;
    // Counts records encrypted since the last key load; a wrap to zero refuses the record, as the
    // key has run out of numbers.
    uint64_t tls_enc_records;
    unsigned int iv_state;
    unsigned int enc : 1;
    unsigned int key_set : 1;
    // Set by a TLS fixed field and cleared by a given IV. While set, a buffered IV is refused by
    // the plain step until nonce production has loaded it.
    unsigned int iv_gen : 1;
    // Set while made_tag holds the tag the message has if it ends now: the
    // last piece's path made it, and nothing changed the state since.
    unsigned char tag_made;
    // Only the first ivlen bytes count. With a 12-byte TLS IV, bytes 0 to 3 are the fixed field
    // and 4 to 11 the invocation counter.
    unsigned char iv[128];
    // Shared by the tag and the TLS AAD: arming a record overwrites a stored tag.
    unsigned char buf[16];
    unsigned char made_tag[16];
    VARL_LIBRARY_CONTEXT* libctx;
    const GCM_PRIMITIVES* hw;
    GCM128_STATE gcm;
    // When null, the shared process falls back to the block-by-block seal and open calls and makes
    // no early tag.
    CTR128_STREAM_FN ctr;
    // Points at the schedule inside the same family context, so it must be set again if the state
    // moves to other storage.
    const void* ks;
};

// base must stay the first member: the shared functions cast the context pointer straight to
// GCM_CIPHER_STATE.
struct VARL_AES_GCM_CTX {
    GCM_CIPHER_STATE base;
    AES_SCHED ks;
};
struct VARL_ARIA_GCM_CTX {
    GCM_CIPHER_STATE base;
    ARIA_SCHED ks;
};

extern "C" {

// Sets only some fields, so the storage must be zeroed first. A null provctx leaves libctx as it
// is.
void varl_gcm_initctx(void* provctx, GCM_CIPHER_STATE* st, size_t keybits, const GCM_PRIMITIVES* hw);
int varl_gcm_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params);
int varl_gcm_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv, size_t ivlen,
                          const VARL_PARAM* params);
int varl_gcm_stream_update(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                           size_t inl);
int varl_gcm_stream_final(void* vctx, unsigned char* out, size_t* outl, size_t outsize);
int varl_gcm_cipher(void* vctx, unsigned char* out, size_t* outl, size_t outsize, const unsigned char* in,
                    size_t inl);
// Not a pure read: asking for "tlsivgen" loads the current IV and advances the invocation field.
int varl_gcm_get_ctx_params(void* vctx, VARL_PARAM* params);
// Parameters apply in a fixed order whatever their order in the array: "ivlen" comes before
// "tlsivfixed", whose length is checked against it. Those applied before a failure stay applied.
int varl_gcm_set_ctx_params(void* vctx, const VARL_PARAM* params);

// Primitives 2, 3, 5 and 6 of every member, 4 of the members without a
// counter function.
int varl_gcm_load_iv(GCM_CIPHER_STATE* st, const unsigned char* iv, size_t ivlen);
int varl_gcm_absorb_aad(GCM_CIPHER_STATE* st, const unsigned char* aad, size_t len);
int varl_gcm_process(GCM_CIPHER_STATE* st, const unsigned char* in, size_t len, unsigned char* out);
int varl_gcm_finish(GCM_CIPHER_STATE* st, unsigned char* tag);
int varl_gcm_oneshot(GCM_CIPHER_STATE* st, unsigned char* aad, size_t aad_len, const unsigned char* in, size_t len,
                     unsigned char* out, unsigned char* tag, size_t taglen);

// The typed forms of "ivlen" and of reading and writing "tag".
size_t varl_gcm_iv_length(void* vctx);
int varl_gcm_get_tag(void* vctx, unsigned char* out, size_t len);
int varl_gcm_set_tag(void* vctx, const unsigned char* in, size_t len);

const GCM_PRIMITIVES* varl_aes_gcm_primitives(void);
const GCM_PRIMITIVES* varl_aria_gcm_primitives(void);

}  // extern "C"

namespace tamzel::prov {

// The tag lengths GCM allows: 4 and 8 bytes, and 12 to 16.
inline bool gcm_tag_length_allowed(size_t n) { return n == 4 || n == 8 || (n >= 12 && n <= 16); }

}  // namespace tamzel::prov


namespace tamzel::prov {

// The dispatch functions of one GCM member: Ctx the family context, KBits
// its key size, Prims its primitive table.
template <class Ctx, size_t KBits, const GCM_PRIMITIVES* (*Prims)()>
struct GcmAlg {
    static void* newctx(void* provctx) {
        if (!varl_prov_available()) return nullptr;
        auto* ctx = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
        if (ctx) {
            varl_gcm_initctx(provctx, &ctx->base, KBits, Prims());
            ctx->base.ks = &ctx->ks;
        }
        return ctx;
    }
    static void freectx(void* vctx) { VARL_clear_free(vctx, sizeof(Ctx)); }
    // A new context's state, in the old one's storage.
    static void reset(void* vctx) {
        auto* ctx = static_cast<Ctx*>(vctx);
        // Saved before the wipe, since varl_gcm_initctx gets no provider context here to fetch it
        // from.
        VARL_LIBRARY_CONTEXT* libctx = ctx->base.libctx;
        VARNEL_wipe(ctx, sizeof(Ctx));
        varl_gcm_initctx(nullptr, &ctx->base, KBits, Prims());
        ctx->base.libctx = libctx;
        ctx->base.ks = &ctx->ks;
    }
    static const tamzel::direct::CipherEntries* entries() { return &kEntries; }
    static size_t key_length(void* vctx) { return static_cast<Ctx*>(vctx)->base.keylen; }
    static constexpr tamzel::direct::CipherEntries kEntries = {&reset, &varl_gcm_iv_length, &varl_gcm_get_tag,
                                                               &varl_gcm_set_tag, &key_length};
    static int get_params(VARL_PARAM* params) {
        return varl_cipher_generic_get_params(params, 6, VARL_CIPHER_FLAG_AEAD | VARL_CIPHER_FLAG_CUSTOM_IV, KBits, 8,
                                              96);
    }
};

}  // namespace tamzel::prov

#define VARL_GCM_FN(f) reinterpret_cast<void (*)(void)>(f)
// Alg must be an alias: the commas in a GcmAlg argument list would split the macro's arguments.
#define VARL_DEFINE_GCM_CIPHER(id, Alg)                                                        \
    const VARL_DISPATCH_ENTRY varl_##id##_functions[] = {                                      \
        {tamzel::prov::kCipherNewCtx, VARL_GCM_FN(&Alg::newctx)},                              \
        {tamzel::prov::kCipherFreeCtx, VARL_GCM_FN(&Alg::freectx)},                            \
        {tamzel::prov::kCipherEncryptInit, VARL_GCM_FN(&varl_gcm_encrypt_init)},               \
        {tamzel::prov::kCipherDecryptInit, VARL_GCM_FN(&varl_gcm_decrypt_init)},               \
        {tamzel::prov::kCipherUpdate, VARL_GCM_FN(&varl_gcm_stream_update)},                   \
        {tamzel::prov::kCipherFinal, VARL_GCM_FN(&varl_gcm_stream_final)},                     \
        {tamzel::prov::kCipherOneShot, VARL_GCM_FN(&varl_gcm_cipher)},                         \
        {tamzel::prov::kCipherGetParams, VARL_GCM_FN(&Alg::get_params)},                       \
        {tamzel::prov::kCipherGetCtxParams, VARL_GCM_FN(&varl_gcm_get_ctx_params)},            \
        {tamzel::prov::kCipherSetCtxParams, VARL_GCM_FN(&varl_gcm_set_ctx_params)},            \
        {tamzel::prov::kCipherGettableParams, VARL_GCM_FN(&varl_cipher_generic_param_list)},   \
        {tamzel::prov::kCipherGettableCtxParams, VARL_GCM_FN(&varl_cipher_aead_readable_ctx_list)}, \
        {tamzel::prov::kCipherSettableCtxParams, VARL_GCM_FN(&varl_cipher_aead_writable_ctx_list)}, \
        {tamzel::direct::kCipherEntries, VARL_GCM_FN(&Alg::entries)},                         \
        {0, nullptr},                                                                          \
    };

#endif
