// What the provider KDFs share: the dispatch ids, owned byte fields and the
// rules by which parameters fill them, the "size" answer and the one
// gettable list, and the dispatch table every KDF offers.
#ifndef TAMZEL_PROVIDERS_KDF_FIELDS_H
#define TAMZEL_PROVIDERS_KDF_FIELDS_H

#include <cstdint>
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/params.h"

#define PROV_R_INVALID_KEY_LENGTH 105
#define PROV_R_WRONG_FINAL_BLOCK_LENGTH 107
#define PROV_R_NO_KEY_SET 114
#define PROV_R_INVALID_DATA 115
#define PROV_R_FAILED_TO_GENERATE_KEY 121
#define PROV_R_INVALID_MODE 125
#define PROV_R_MISSING_KEY 128
#define PROV_R_MISSING_MESSAGE_DIGEST 129
#define PROV_R_MISSING_PASS 130
#define PROV_R_MISSING_SALT 131
#define PROV_R_MISSING_SECRET 132
#define PROV_R_MISSING_SESSION_ID 133
#define PROV_R_MISSING_TYPE 134
#define PROV_R_MISSING_XCGHASH 135
#define PROV_R_NOT_SUPPORTED 136
#define PROV_R_UNSUPPORTED_MAC_TYPE 137
#define PROV_R_VALUE_ERROR 138
#define PROV_R_WRONG_OUTPUT_BUFFER_SIZE 139
#define PROV_R_BAD_ENCODING 141
#define PROV_R_BAD_LENGTH 142
#define PROV_R_MISSING_CEK_ALG 144
#define PROV_R_UNSUPPORTED_CEK_ALG 145
#define PROV_R_MISSING_MAC 150
#define PROV_R_INVALID_MAC 151
#define PROV_R_INVALID_SEED_LENGTH 154
#define PROV_R_MISSING_CIPHER 155
#define PROV_R_MISSING_CONSTANT 156
#define PROV_R_INVALID_CONSTANT_LENGTH 157
#define PROV_R_INVALID_PUBINFO 198
#define PROV_R_INVALID_UKM_LENGTH 200

namespace tamzel::prov {

enum : unsigned {
    kKdfNewCtx = 1,
    kKdfFreeCtx = 3,
    kKdfReset = 4,
    kKdfDerive = 5,
    kKdfGettableCtxParams = 7,
    kKdfSettableCtxParams = 8,
    kKdfGetCtxParams = 10,
    kKdfSetCtxParams = 11,
};

// The working buffer of one digest, MAC or cipher-block output.
inline constexpr size_t kKdfBlockMax = 64;

// An owned byte input; data NULL means not set. An empty value holds a
// one-byte buffer so that it still counts as set.
struct KdfBytes {
    unsigned char* data;
    uint32_t len;

    bool set() const { return data != nullptr; }
    // Every held value is wiped before its memory goes back.
    void clear() {
        if (data) VARL_clear_free(data, len ? len : 1);
        data = nullptr;
        len = 0;
    }
    int copy_from(const void* src, size_t n, const char* fn) {
        clear();
        if (n > UINT32_MAX) return 0;
        auto* p = static_cast<unsigned char*>(VARL_zalloc(n ? n : 1));
        if (!p) {
            VARL_RAISE_AS(fn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        if (n) std::memcpy(p, src, n);
        data = p;
        len = static_cast<uint32_t>(n);
        return 1;
    }
    // Replace rule: an octet string with bytes behind it, else failure.
    int replace(const VARL_PARAM* p, const char* fn) {
        if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) return 0;
        return copy_from(p->data, p->data_size, fn);
    }
    // Non-empty rule: an empty or NULL record keeps the old value.
    int replace_nonempty(const VARL_PARAM* p, const char* fn) {
        if (!p->data || p->data_size == 0) return 1;
        return replace(p, fn);
    }
    // Password rule: an empty record sets an empty value; a sized record
    // without bytes leaves the field unset.
    int take_password(const VARL_PARAM* p, const char* fn) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
        clear();
        if (p->data_size != 0 && !p->data) return 1;
        return copy_from(p->data, p->data_size, fn);
    }
};

inline const VARL_PARAM* kdf_find(const VARL_PARAM* params, const char* key) {
    return params ? VARL_PARAM_find_const(params, key) : nullptr;
}

// A text parameter: only UTF-8 strings with text behind them.
inline int kdf_utf8(const VARL_PARAM* p, const char** out) {
    if (p->data_type != VARL_PARAM_UTF8_STRING || !p->data) return 0;
    *out = static_cast<const char*>(p->data);
    return 1;
}

// A 32-bit signed flag: nonzero turns it on.
inline int kdf_flag(const VARL_PARAM* params, const char* key, int32_t* flag) {
    const VARL_PARAM* p = kdf_find(params, key);
    if (!p) return 1;
    int32_t v = 0;
    if (!VARL_PARAM_read_int32(p, &v)) return 0;
    *flag = v != 0;
    return 1;
}

// get context parameters: only "size"; -2 when the array does not ask.
inline int kdf_report_size(VARL_PARAM* params, size_t size) {
    VARL_PARAM* p = params ? VARL_PARAM_find(params, "size") : nullptr;
    if (!p) return -2;
    return VARL_PARAM_write_size(p, size);
}

// The size of a KDF bound to its digest: the digest's output size, 0 with
// a record under fn when no digest is set.
inline int kdf_report_digest_size(VARL_PARAM* params, const PROV_DIGEST_HOLDER* holder, const char* fn) {
    if (!params || !VARL_PARAM_find(params, "size")) return -2;
    const EVP_MD* md = varl_prov_digest_holder_digest(holder);
    size_t size = 0;
    if (!md) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, PROV_R_MISSING_MESSAGE_DIGEST);
    } else {
        const int hs = EVP_MD_get_size(md);
        size = hs > 0 ? static_cast<size_t>(hs) : 0;
    }
    return kdf_report_size(params, size);
}

// len bytes of digest blocks H(input of block i) for i = 1, 2, ...: each
// block a copy of one initialised context; a short last block goes through
// a wiped working buffer. feed(ctx, i) adds block i's input.
template <class Feed>
int kdf_digest_blocks(const EVP_MD* md, struct engine_st* engine, unsigned char* out, size_t len, Feed feed) {
    const int hs = EVP_MD_get_size(md);
    if (hs <= 0 || static_cast<size_t>(hs) > kKdfBlockMax) return 0;
    const auto h = static_cast<size_t>(hs);
    unsigned char block[kKdfBlockMax];
    EVP_MD_CTX* base = EVP_MD_CTX_alloc();
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    int ok = base && ctx && EVP_DigestInitEngine(base, md, engine);
    for (uint32_t i = 1; ok && len > 0; i++) {
        ok = EVP_MD_CTX_copy_ex(ctx, base) && feed(ctx, i);
        if (!ok) break;
        if (len < h) {
            ok = EVP_DigestFinal_ex(ctx, block, nullptr);
            if (ok) std::memcpy(out, block, len);
            len = 0;
        } else {
            ok = EVP_DigestFinal_ex(ctx, out, nullptr);
            out += h;
            len -= h;
        }
    }
    VARNEL_wipe(block, sizeof block);
    EVP_MD_CTX_dispose(ctx);
    EVP_MD_CTX_dispose(base);
    return ok;
}

// A zero-filled context holding its provider context ("malloc failure"
// under fn), and the free that runs the KDF's reset first.
template <class Ctx>
Ctx* kdf_alloc(void* provctx, const char* fn) {
    if (!varl_prov_available()) return nullptr;
    auto* c = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
    if (!c) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
    return c;
}
template <class Ctx, void (*Reset)(void*)>
void kdf_free(void* vctx) {
    if (!vctx) return;
    Reset(vctx);
    VARL_clear_free(vctx, sizeof(Ctx));
}

inline constexpr VARL_PARAM kKdfGettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
inline const VARL_PARAM* kdf_gettable(void*, void*) { return kKdfGettable; }

}  // namespace tamzel::prov

#define VARL_KDF_FN(f) reinterpret_cast<void (*)(void)>(f)
#define VARL_KDF_PARAM(key, type, size) {key, type, nullptr, size, static_cast<size_t>(-1)}
#define VARL_KDF_OCTETS(key) VARL_KDF_PARAM(key, VARL_PARAM_OCTET_STRING, 0)
#define VARL_KDF_UTF8(key) VARL_KDF_PARAM(key, VARL_PARAM_UTF8_STRING, 0)
#define VARL_KDF_INT(key) VARL_KDF_PARAM(key, VARL_PARAM_INTEGER, 4)
#define VARL_KDF_END {nullptr, 0, nullptr, 0, 0}

// The eight entries of every KDF, in their fixed order, from the functions
// prefix_new, _reset, _settable, _set_ctx_params and _get_ctx_params.
#define VARL_KDF_DISPATCH(table, Ctx, prefix, derivef)                                            \
    extern "C" const VARL_DISPATCH_ENTRY table[] = {                                              \
        {tamzel::prov::kKdfNewCtx, VARL_KDF_FN(&prefix##_new)},                                   \
        {tamzel::prov::kKdfFreeCtx, VARL_KDF_FN((&tamzel::prov::kdf_free<Ctx, prefix##_reset>))}, \
        {tamzel::prov::kKdfReset, VARL_KDF_FN(&prefix##_reset)},                                  \
        {tamzel::prov::kKdfDerive, VARL_KDF_FN(&derivef)},                                        \
        {tamzel::prov::kKdfSettableCtxParams, VARL_KDF_FN(&prefix##_settable)},                   \
        {tamzel::prov::kKdfSetCtxParams, VARL_KDF_FN(&prefix##_set_ctx_params)},                  \
        {tamzel::prov::kKdfGettableCtxParams, VARL_KDF_FN(&tamzel::prov::kdf_gettable)},          \
        {tamzel::prov::kKdfGetCtxParams, VARL_KDF_FN(&prefix##_get_ctx_params)},                  \
        {0, nullptr},                                                                             \
    }

#endif
