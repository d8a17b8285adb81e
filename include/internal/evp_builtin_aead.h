// The GCM and CCM record logic the AES and ARIA families share: nonces,
// tags, streaming and the TLS record forms over one block cipher's
// schedule. Method data names its fields alike (ks, gcm or ccm, iv, ...);
// GCM data may add a counter stream (ctr) and a count of TLS records
// sealed under one key (tls_enc_records).
#ifndef TAMZEL_INTERNAL_EVP_BUILTIN_AEAD_H
#define TAMZEL_INTERNAL_EVP_BUILTIN_AEAD_H

#include <cstddef>
#include <cstring>

#include "internal/evp_builtin_cipher.h"
#include "internal/bn_rand_source.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/wiped.h"
#include "internal/word_io.h"
#include "varnel/crypto.h"
#include "varnel/modes.h"

namespace tamzel::evp::builtin::aead {

// Method data of a GCM record over the schedule Sched.
template <class Sched>
struct GcmData {
    Sched ks;
    int key_set;
    int iv_set;
    GCM128_STATE gcm;
    unsigned char* iv;  // the context's working IV, or a heap buffer above 16 bytes
    int ivlen;
    int taglen;
    int iv_gen;
    int tls_aad_len;
};

// Method data of a CCM record over the schedule Sched.
template <class Sched>
struct CcmData {
    Sched ks;
    int key_set;
    int iv_set;
    int tag_set;
    int len_set;
    int L;
    int M;
    int tls_aad_len;
    CCM128_STATE ccm;
};

constexpr int kTlsAadLength = 13, kTlsExplicitIv = 8, kGcmTag = 16;

// The record length of saved TLS additional data, bytes 11 and 12.
inline unsigned tls_length(const unsigned char* aad) { return unsigned{aad[11]} << 8 | aad[12]; }
inline void set_tls_length(unsigned char* aad, unsigned len) {
    aad[11] = static_cast<unsigned char>(len >> 8);
    aad[12] = static_cast<unsigned char>(len);
}

// Control 22: saves the TLS additional data with the record length less the
// explicit IV and, when decrypting, the tag. The tag length, or 0 for a
// refused record, which leaves nothing armed.
inline int tls_aad_control(EVP_CIPHER_CTX* ctx, int* saved, int arg, const void* ptr, int tag) {
    *saved = -1;
    if (arg != kTlsAadLength || !ptr) return 0;
    std::memcpy(ctx->buf, ptr, kTlsAadLength);
    *saved = kTlsAadLength;
    unsigned len = tls_length(ctx->buf);
    bool ok = len >= kTlsExplicitIv;
    if (ok) len -= kTlsExplicitIv;
    if (ok && !ctx->encrypt) {
        ok = len >= static_cast<unsigned>(tag);
        if (ok) len -= static_cast<unsigned>(tag);
    }
    if (!ok) {
        *saved = -1;
        return 0;
    }
    set_tls_length(ctx->buf, len);
    return tag;
}

// Control 8: the destination context of a copy, and its method data.
template <class Data>
Data* copy_target(void* ptr, EVP_CIPHER_CTX** out) {
    *out = static_cast<EVP_CIPHER_CTX*>(ptr);
    return *out ? data_of<Data>(*out) : nullptr;
}

// A copied key pointer that pointed at our schedule points at the copy's:
// false when it pointed anywhere else.
inline bool repoint(const void*& theirs, const void* ours, const void* own, const void* copy_own) {
    if (!ours) return true;
    if (ours != own) return false;
    theirs = copy_own;
    return true;
}

// ---- GCM ----

// After a new key: the nonce given, else one set before the key.
template <class Data>
void gcm_key_set(Data* d, const unsigned char* iv) {
    if (!iv && d->iv_set && d->iv) iv = d->iv;
    if (iv) {
        CRYPTO_gcm128_set_nonce(&d->gcm, iv, static_cast<size_t>(d->ivlen));
        d->iv_set = 1;
    }
    d->key_set = 1;
}

// A nonce without a key: used now, or kept for the key.
template <class Data>
void gcm_iv_set(Data* d, const unsigned char* iv) {
    if (d->key_set)
        CRYPTO_gcm128_set_nonce(&d->gcm, iv, static_cast<size_t>(d->ivlen));
    else
        std::memcpy(d->iv, iv, static_cast<size_t>(d->ivlen));
    d->iv_set = 1;
    d->iv_gen = 0;
}

// SP 800-38D allows tags of 4, 8 and 12 to 16 bytes.
inline bool gcm_tag_length_allowed(int n) { return n == 4 || n == 8 || (n >= 12 && n <= 16); }

inline void increment_be64(unsigned char* p) { tamzel::word::store_be64(p, tamzel::word::load_be64(p) + 1); }

// The controls both families answer alike (all but 22); fn names the
// caller in raised errors.
template <class Data>
int gcm_control(EVP_CIPHER_CTX* ctx, Data* d, int type, int arg, void* ptr, const char* fn) {
    switch (type) {
        case kCtrlInitialise:
            d->key_set = d->iv_set = 0;
            d->ivlen = ctx->cipher->iv_len;
            d->iv = ctx->iv;
            d->taglen = -1;
            d->iv_gen = 0;
            d->tls_aad_len = -1;
            if constexpr (requires { d->tls_enc_records; }) d->tls_enc_records = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = d->ivlen;
            return 1;
        case kCtrlSetIvLength:
            if (arg <= 0) return 0;
            if (arg > 16 && arg > d->ivlen) {
                // The old buffer stays until the new one exists.
                auto* iv = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(arg)));
                if (!iv) {
                    VARL_RAISE_AS(fn, ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
                    return 0;
                }
                if (d->iv != ctx->iv) VARL_free(d->iv);
                d->iv = iv;
            }
            d->ivlen = arg;
            return 1;
        case kCtrlGetTag:
            if (arg <= 0 || arg > 16 || !ctx->encrypt || d->taglen < 0 || !ptr) return 0;
            std::memcpy(ptr, ctx->buf, static_cast<size_t>(arg));
            return 1;
        case kCtrlSetTag:
            if (!gcm_tag_length_allowed(arg) || ctx->encrypt || !ptr) return 0;
            std::memcpy(ctx->buf, ptr, static_cast<size_t>(arg));
            d->taglen = arg;
            return 1;
        case kCtrlSetFixedIv:
            if (!ptr) return 0;
            if (arg == -1) {
                std::memcpy(d->iv, ptr, static_cast<size_t>(d->ivlen));
                d->iv_gen = 1;
                return 1;
            }
            if (arg < 4 || d->ivlen - arg < 8) return 0;
            std::memcpy(d->iv, ptr, static_cast<size_t>(arg));
            if (ctx->encrypt && RAND_bytes_ex(nullptr, d->iv + arg, static_cast<size_t>(d->ivlen - arg), 0) <= 0)
                return 0;
            d->iv_gen = 1;
            return 1;
        case kCtrlGenerateIv:
            if (!d->iv_gen || !d->key_set || !ptr) return 0;
            CRYPTO_gcm128_set_nonce(&d->gcm, d->iv, static_cast<size_t>(d->ivlen));
            if (arg <= 0 || arg > d->ivlen) arg = d->ivlen;
            std::memcpy(ptr, d->iv + d->ivlen - arg, static_cast<size_t>(arg));
            increment_be64(d->iv + d->ivlen - 8);
            d->iv_set = 1;
            return 1;
        case kCtrlSetInvocationIv:
            if (!d->iv_gen || !d->key_set || ctx->encrypt || arg <= 0 || arg > d->ivlen || !ptr) return 0;
            std::memcpy(d->iv + d->ivlen - arg, ptr, static_cast<size_t>(arg));
            CRYPTO_gcm128_set_nonce(&d->gcm, d->iv, static_cast<size_t>(d->ivlen));
            d->iv_set = 1;
            return 1;
        case kCtrlCopy: {
            EVP_CIPHER_CTX* out;
            auto* dd = copy_target<Data>(ptr, &out);
            if (!dd || !repoint(dd->gcm.key, d->gcm.key, &d->ks, &dd->ks)) return 0;
            if (d->iv == ctx->iv) {
                dd->iv = out->iv;
                return 1;
            }
            dd->iv = static_cast<unsigned char*>(VARL_malloc(static_cast<size_t>(d->ivlen)));
            if (!dd->iv) {
                dd->iv = out->iv;
                VARL_RAISE_AS(fn, ERR_LIB_EVP, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            std::memcpy(dd->iv, d->iv, static_cast<size_t>(d->ivlen));
            return 1;
        }
        default: return -1;
    }
}

// Payload through the counter stream when the data has one.
template <class Data>
int gcm_crypt_in(Data* d, const unsigned char* in, unsigned char* out, size_t len, int enc) {
    if constexpr (requires { d->ctr; }) {
        if (d->ctr)
            return enc ? CRYPTO_gcm128_seal_ctr32(&d->gcm, in, out, len, d->ctr)
                       : CRYPTO_gcm128_open_ctr32(&d->gcm, in, out, len, d->ctr);
    }
    return enc ? CRYPTO_gcm128_seal(&d->gcm, in, out, len) : CRYPTO_gcm128_open(&d->gcm, in, out, len);
}

// A TLS record in place: explicit IV, payload, tag. The record is disarmed
// whatever the outcome.
template <class Data>
int gcm_tls(EVP_CIPHER_CTX* ctx, Data* d, unsigned char* out, const unsigned char* in, size_t len) {
    int rv = -1;
    const int enc = ctx->encrypt;
    if (out != in || len < kTlsExplicitIv + kGcmTag) goto done;
    if (EVP_CIPHER_CTX_ctrl(ctx, enc ? kCtrlGenerateIv : kCtrlSetInvocationIv, kTlsExplicitIv, out) <= 0) goto done;
    if (CRYPTO_gcm128_absorb_aad(&d->gcm, ctx->buf, static_cast<size_t>(d->tls_aad_len))) goto done;
    in += kTlsExplicitIv;
    out += kTlsExplicitIv;
    len -= kTlsExplicitIv + kGcmTag;
    if (gcm_crypt_in(d, in, out, len, enc)) goto done;
    if (enc) {
        CRYPTO_gcm128_read_tag(&d->gcm, out + len, kGcmTag);
        rv = static_cast<int>(len + kTlsExplicitIv + kGcmTag);
    } else {
        CRYPTO_gcm128_read_tag(&d->gcm, ctx->buf, kGcmTag);
        if (CRYPTO_compare_fixed_time(ctx->buf, in + len, kGcmTag)) {
            VARNEL_wipe(out, len);
            goto done;
        }
        rv = static_cast<int>(len);
    }
done:
    d->iv_set = 0;
    d->tls_aad_len = -1;
    return rv;
}

// Additional data (out NULL), payload, or the final (in NULL). Tls takes
// armed TLS records; a final ends the message, a failed one too.
template <class Data, auto Tls>
int gcm_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<Data>(ctx);
    if (!d || !d->key_set) return -1;
    if (d->tls_aad_len >= 0) return Tls(ctx, d, out, in, len);
    if (!d->iv_set) return -1;
    if (in) {
        if (len > 0x7FFFFFFF) return -1;
        if (!out ? CRYPTO_gcm128_absorb_aad(&d->gcm, in, len) : gcm_crypt_in(d, in, out, len, ctx->encrypt))
            return -1;
        return static_cast<int>(len);
    }
    if (ctx->encrypt) {
        CRYPTO_gcm128_read_tag(&d->gcm, ctx->buf, kGcmTag);
        d->taglen = kGcmTag;
        d->iv_set = 0;
        return 0;
    }
    const bool ok = d->taglen >= 0 && CRYPTO_gcm128_complete(&d->gcm, ctx->buf, static_cast<size_t>(d->taglen)) == 0;
    d->iv_set = 0;
    return ok ? 0 : -1;
}

template <class Data>
int gcm_release(EVP_CIPHER_CTX* ctx) {
    auto* d = data_of<Data>(ctx);
    if (!d) return 1;
    VARNEL_wipe(&d->gcm, sizeof(d->gcm));
    if (d->iv && d->iv != ctx->iv) VARL_free(d->iv);
    d->iv = ctx->iv;
    return 1;
}

// ---- CCM ----

template <class Data>
void ccm_iv_set(EVP_CIPHER_CTX* ctx, Data* d, const unsigned char* iv) {
    if (!iv) return;
    std::memcpy(ctx->iv, iv, static_cast<size_t>(15 - d->L));
    d->iv_set = 1;
}

// The controls both families answer alike (all but 22).
template <class Data>
int ccm_control(EVP_CIPHER_CTX* ctx, Data* d, int type, int arg, void* ptr) {
    switch (type) {
        case kCtrlInitialise:
            d->tls_aad_len = -1;
            d->L = 8;
            d->M = 12;
            d->key_set = d->iv_set = d->tag_set = d->len_set = 0;
            return 1;
        case kCtrlGetIvLength:
            if (!ptr) return 0;
            *static_cast<int*>(ptr) = 15 - d->L;
            return 1;
        case kCtrlSetFixedIv:
            if (arg != 4 || !ptr) return 0;
            std::memcpy(ctx->iv, ptr, 4);
            return 1;
        case kCtrlSetIvLength:
            arg = 15 - arg;
            [[fallthrough]];
        case kCtrlSetCcmL:
            if (arg < 2 || arg > 8) return 0;
            d->L = arg;
            return 1;
        case kCtrlSetTag:
            if ((arg & 1) || arg < 4 || arg > 16) return 0;
            if (ctx->encrypt && ptr) return 0;
            if (ptr) {
                std::memcpy(ctx->buf, ptr, static_cast<size_t>(arg));
                d->tag_set = 1;
            }
            d->M = arg;
            return 1;
        case kCtrlGetTag:
            if (!ctx->encrypt || !d->tag_set || !ptr || arg < 0) return 0;
            if (!CRYPTO_ccm128_read_tag(&d->ccm, static_cast<unsigned char*>(ptr), static_cast<size_t>(arg))) return 0;
            d->tag_set = d->iv_set = d->len_set = 0;
            return 1;
        case kCtrlCopy: {
            EVP_CIPHER_CTX* out;
            auto* dd = copy_target<Data>(ptr, &out);
            return dd && repoint(dd->ccm.key, d->ccm.key, &d->ks, &dd->ks);
        }
        default: return -1;
    }
}

// The nonce and message length of one message. The tag and length-field
// sizes in force now are the ones used, even when set after the key.
template <class Data>
int ccm_start(EVP_CIPHER_CTX* ctx, Data* d, size_t len) {
    CRYPTO_ccm128_setup(&d->ccm, static_cast<unsigned>(d->M), static_cast<unsigned>(d->L), d->ccm.key, d->ccm.block);
    return CRYPTO_ccm128_set_nonce(&d->ccm, ctx->iv, static_cast<size_t>(15 - d->L), len);
}

// Decrypts and checks the tag against expected; the output is wiped on a
// mismatch.
template <class Data>
bool ccm_open_checked(Data* d, const unsigned char* in, unsigned char* out, size_t len,
                      const unsigned char* expected) {
    bool ok = false;
    if (!CRYPTO_ccm128_open(&d->ccm, in, out, len)) {
        tamzel::SecretBuffer<16> tag;
        ok = CRYPTO_ccm128_read_tag(&d->ccm, tag, static_cast<size_t>(d->M)) &&
             !CRYPTO_compare_fixed_time(&tag, expected, static_cast<size_t>(d->M));
    }
    if (!ok) VARNEL_wipe(out, len);
    return ok;
}

template <class Data>
int ccm_tls(EVP_CIPHER_CTX* ctx, Data* d, unsigned char* out, const unsigned char* in, size_t len) {
    const size_t m = static_cast<size_t>(d->M);
    if (out != in || len < kTlsExplicitIv + m) return -1;
    if (ctx->encrypt) std::memcpy(out, ctx->buf, kTlsExplicitIv);
    std::memcpy(ctx->iv + 4, in, kTlsExplicitIv);
    len -= kTlsExplicitIv + m;
    if (ccm_start(ctx, d, len)) return -1;
    CRYPTO_ccm128_absorb_aad(&d->ccm, ctx->buf, static_cast<size_t>(d->tls_aad_len));
    in += kTlsExplicitIv;
    out += kTlsExplicitIv;
    if (ctx->encrypt) {
        if (CRYPTO_ccm128_seal(&d->ccm, in, out, len) || !CRYPTO_ccm128_read_tag(&d->ccm, out + len, m)) return -1;
        return static_cast<int>(len + kTlsExplicitIv + m);
    }
    return ccm_open_checked(d, in, out, len, in + len) ? static_cast<int>(len) : -1;
}

// The message length (in and out NULL), additional data (out NULL), the
// payload in one call, or the final (in NULL).
template <class Data>
int ccm_crypt(EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in, size_t len) {
    auto* d = data_of<Data>(ctx);
    if (!d || !d->key_set || len > 0x7FFFFFFF) return -1;
    if (d->tls_aad_len >= 0) return ccm_tls(ctx, d, out, in, len);
    if (!in && out) return 0;
    if (!d->iv_set) return -1;
    if (!out) {
        if (!in) {
            if (ccm_start(ctx, d, len)) return -1;
            d->len_set = 1;
            return static_cast<int>(len);
        }
        if (!d->len_set && len) return -1;
        CRYPTO_ccm128_absorb_aad(&d->ccm, in, len);
        return static_cast<int>(len);
    }
    if (!ctx->encrypt && !d->tag_set) return -1;
    if (!d->len_set) {
        if (ccm_start(ctx, d, len)) return -1;
        d->len_set = 1;
    }
    if (ctx->encrypt) {
        if (CRYPTO_ccm128_seal(&d->ccm, in, out, len)) return -1;
        d->tag_set = 1;
        return static_cast<int>(len);
    }
    const bool ok = ccm_open_checked(d, in, out, len, ctx->buf);
    d->iv_set = d->tag_set = d->len_set = 0;
    return ok ? static_cast<int>(len) : -1;
}

}  // namespace tamzel::evp::builtin::aead

#endif
