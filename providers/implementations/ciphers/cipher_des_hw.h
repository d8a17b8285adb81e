// The DES family of provider ciphers: single DES, DESX and triple DES
// contexts, their hw tables and the shared init and parameter functions.
#ifndef TAMZEL_PROVIDERS_CIPHER_DES_HW_H
#define TAMZEL_PROVIDERS_CIPHER_DES_HW_H

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_ciphercommon.h"
#include "varnel/des.h"

// Single DES: one schedule.
struct VARL_DES_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    DES_SCHED ks;
    void (*tstream)(void);  // no accelerated CBC routine here: always NULL
};

// Triple DES: keys 1, 2, 3. DESX: the DES schedule, then the input and
// output whitening keys at the start of the second and third slots.
struct VARL_TDES_CTX {
    VARL_CIPHER_GENERIC_CTX base;
    DES_SCHED ks[3];
    void (*tstream)(void);
};

extern "C" {

// Random-number entries of the random front end.
int RAND_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);
int RAND_priv_bytes_ex(VARL_LIBRARY_CONTEXT* ctx, unsigned char* buf, size_t num, unsigned int strength);

void* varl_tdes_create_ctx(void* provctx, unsigned int mode, size_t kbits, size_t blkbits, size_t ivbits,
                           uint64_t flags, const VARL_CIPHER_HW_TABLE* hw);
int varl_tdes_get_ctx_params(void* vctx, VARL_PARAM* params);
void varl_tdes_freectx(void* vctx);
void* varl_tdes_dupctx(void* vctx);
int varl_tdes_encrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                           size_t ivlen, const VARL_PARAM* params);
int varl_tdes_decrypt_init(void* vctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                           size_t ivlen, const VARL_PARAM* params);

extern const VARL_CIPHER_HW_TABLE varl_tdes_ede3_cbc_hw;

}  // extern "C"

namespace tamzel::prov {

// The DES-family init: as the generic one, with the differences of this
// family (IV through the generic check in every mode, num and buffer reset
// before anything else). single is true for single DES.
int des_family_init(VARL_CIPHER_GENERIC_CTX* ctx, const unsigned char* key, size_t keylen, const unsigned char* iv,
                    size_t ivlen, const VARL_PARAM* params, int enc, bool single, const char* fn);

// "randkey": keylen random bytes with DES odd parity in each 8-byte key.
int des_random_key(VARL_CIPHER_GENERIC_CTX* ctx, VARL_PARAM* params, const char* fn);

const VARL_PARAM* des_readable_ctx_list(void* ctx, void* provctx);

// Runs f on successive pieces of at most chunk bytes.
template <class F>
void in_chunks(const unsigned char* in, unsigned char* out, size_t len, size_t chunk, F f) {
    while (len >= chunk) {
        f(in, out, chunk);
        in += chunk;
        out += chunk;
        len -= chunk;
    }
    if (len) f(in, out, len);
}
inline constexpr size_t kDesChunk = size_t{1} << 30;

// The modes as the family reports them.
struct DesMode {
    unsigned int mode;
    size_t blkbits, ivbits;
    bool block;  // block update and final, else stream
};
inline constexpr DesMode kDesEcb{VARL_CIPHER_MODE_ECB, 64, 0, true};
inline constexpr DesMode kDesCbc{VARL_CIPHER_MODE_CBC, 64, 64, true};
inline constexpr DesMode kDesOfb{VARL_CIPHER_MODE_OFB, 8, 64, false};
inline constexpr DesMode kDesCfb{VARL_CIPHER_MODE_CFB, 8, 64, false};

// The whole family context, the schedule pointer re-pointed at the copy's own.
template <class Ctx>
void des_family_copy(VARL_CIPHER_GENERIC_CTX* dst, const VARL_CIPHER_GENERIC_CTX* src) {
    auto* d = reinterpret_cast<Ctx*>(dst);
    *d = *reinterpret_cast<const Ctx*>(src);
    d->base.ks = &d->ks;
}

// Free and duplicate of a family context (Ctx: VARL_DES_CTX or VARL_TDES_CTX);
// a copy owns no TLS MAC buffer of the source's.
template <class Ctx>
void des_family_free(void* vctx) {
    if (!vctx) return;
    varl_cipher_generic_drop_tls_mac(static_cast<VARL_CIPHER_GENERIC_CTX*>(vctx));
    VARL_clear_free(vctx, sizeof(Ctx));
}

template <class Ctx>
void* des_family_dup(void* vctx, const char* fn) {
    if (!varl_prov_available()) return nullptr;
    auto* src = static_cast<const VARL_CIPHER_GENERIC_CTX*>(vctx);
    auto* dst = static_cast<VARL_CIPHER_GENERIC_CTX*>(VARL_malloc(sizeof(Ctx)));
    if (!dst) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    tamzel::call(src->hw->copyctx, dst, src);
    dst->tlsmac = nullptr;
    dst->alloced = 0;
    return dst;
}

}  // namespace tamzel::prov

#endif
