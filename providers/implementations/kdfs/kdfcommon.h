// What every provider KDF shares: the dispatch ids and table shape, the
// byte-value fields and the rules by which parameters fill them, and the
// "size" answer.
#ifndef TAMZEL_PROVIDERS_KDFCOMMON_H
#define TAMZEL_PROVIDERS_KDFCOMMON_H

#include <cstdint>
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/params.h"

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

constexpr size_t kUnboundedSize = 0xFFFFFFFFu;

// An owned byte value: NULL when not set; secret ones are wiped on release.
// A new value that fits the buffer in use goes into it (the rest of the old
// value wiped) instead of a new one; `cap` is the buffer's size when larger
// than len, else 0.
struct KdfBytes {
    unsigned char* data;
    uint32_t len;
    uint32_t cap;

    uint32_t size() const { return cap > len ? cap : len; }
    void release(bool secret) {
        if (data) {
            if (secret)
                VARL_clear_free(data, size() ? size() : 1);
            else
                VARL_free(data);
        }
        data = nullptr;
        len = 0;
        cap = 0;
    }
    bool set() const { return data != nullptr; }
    // A copy of n bytes (a one-byte buffer for none); false on allocation failure.
    bool assign(const void* bytes, size_t n, bool secret) {
        if (data && n > 0 && n <= size()) {
            const uint32_t had = size();
            std::memmove(data, bytes, n);
            if (secret && n < had) VARNEL_wipe(data + n, had - n);
            cap = had;
            len = static_cast<uint32_t>(n);
            return true;
        }
        release(secret);
        if (n > 0xFFFFFFFFu) return false;
        data = static_cast<unsigned char*>(VARL_malloc(n ? n : 1));
        if (!data) return false;
        if (n) std::memcpy(data, bytes, n);
        len = static_cast<uint32_t>(n);
        return true;
    }
};

// Replace rule: an octet string with data; 1 absent, 0 refused.
inline int take_replace(const VARL_PARAM* params, const char* key, KdfBytes& field, bool secret) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return 1;
    if (p->data_type != VARL_PARAM_OCTET_STRING || !p->data) return 0;
    return field.assign(p->data, p->data_size, secret);
}

// Non-empty rule: as replace, but an empty record keeps the old value.
inline int take_nonempty(const VARL_PARAM* params, const char* key, KdfBytes& field, bool secret) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return 1;
    if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    if (!p->data || p->data_size == 0) return 1;
    return field.assign(p->data, p->data_size, secret);
}

// Password rule: an empty record counts as set; a sized record without
// data leaves the field unset.
inline int take_password(const VARL_PARAM* params, const char* key, KdfBytes& field, bool secret, const char* fn) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return 1;
    if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
    field.release(secret);
    if (p->data_size != 0 && !p->data) return 1;
    if (!field.assign(p->data, p->data_size, secret)) {
        VARL_RAISE_AS(fn, ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Concatenation rule: every record under `key` from `from` on, appended
// into a fixed buffer; a record that does not fit fails.
inline int take_concat(const VARL_PARAM* from, const char* key, unsigned char* buf, size_t cap, uint32_t& used) {
    for (const VARL_PARAM* p = VARL_PARAM_find_const(from, key); p; p = VARL_PARAM_find_const(p + 1, key)) {
        if (p->data_type != VARL_PARAM_OCTET_STRING) return 0;
        if (!p->data || p->data_size == 0) continue;
        if (p->data_size > cap - used) return 0;
        std::memcpy(buf + used, p->data, p->data_size);
        used += static_cast<uint32_t>(p->data_size);
    }
    return 1;
}

inline void raise(const char* fn, int reason) { VARL_RAISE_AS(fn, ERR_LIB_PROV, reason); }

// The life of a context record whose first field is the provider context:
// Release frees what the record owns (secrets wiped), Defaults sets the
// KDF's defaults; reset is release, zero, defaults, with the provider
// context kept.
template <class Ctx, void (*Release)(Ctx*), void (*Defaults)(Ctx*)>
struct KdfRecord {
    static void* make(void* provctx) {
        if (!varl_prov_available()) return nullptr;
        auto* c = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
        if (!c) {
            raise(Ctx::kNewName, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        c->provctx = static_cast<VARL_PROV_CONTEXT*>(provctx);
        Defaults(c);
        return c;
    }
    static void reset(void* vctx) {
        auto* c = static_cast<Ctx*>(vctx);
        VARL_PROV_CONTEXT* provctx = c->provctx;
        Release(c);
        std::memset(static_cast<void*>(c), 0, sizeof(Ctx));
        c->provctx = provctx;
        Defaults(c);
    }
    static void dispose(void* vctx) {
        if (!vctx) return;
        Release(static_cast<Ctx*>(vctx));
        VARL_clear_free(vctx, sizeof(Ctx));
    }
};

template <class Ctx>
void no_defaults(Ctx*) {}

// The get answer of every KDF: only "size"; -2 without it.
inline int write_size(VARL_PARAM* params, size_t size) {
    VARL_PARAM* p = VARL_PARAM_find(params, "size");
    return p ? VARL_PARAM_write_size(p, size) : -2;
}

inline constexpr VARL_PARAM kKdfGettable[] = {
    {"size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, static_cast<size_t>(-1)},
    {nullptr, 0, nullptr, 0, 0},
};
inline const VARL_PARAM* kdf_gettable(void*, void*) { return kKdfGettable; }

// The digest's output size, 0 without a usable digest.
inline size_t digest_size(const PROV_DIGEST_HOLDER* h) {
    const EVP_MD* md = varl_prov_digest_holder_digest(h);
    const int n = md ? EVP_MD_get_size(md) : 0;
    return n > 0 ? static_cast<size_t>(n) : 0;
}

// The working buffer of one digest, MAC or cipher-block output.
inline constexpr size_t kKdfBlockMax = 64;

// A text parameter: only a UTF-8 string with text behind it.
inline int utf8_value(const VARL_PARAM* p, const char** out) {
    if (p->data_type != VARL_PARAM_UTF8_STRING || !p->data) return 0;
    *out = static_cast<const char*>(p->data);
    return 1;
}

// A 32-bit signed flag under key: nonzero turns it on; absent leaves it.
inline int take_flag(const VARL_PARAM* params, const char* key, int32_t* flag) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    if (!p) return 1;
    int32_t v = 0;
    if (!VARL_PARAM_read_int32(p, &v)) return 0;
    *flag = v != 0;
    return 1;
}

// The size answer of a KDF bound to its digest; without a digest a record
// under fn and 0.
inline int write_digest_size(VARL_PARAM* params, const PROV_DIGEST_HOLDER* h, const char* fn) {
    if (!VARL_PARAM_find(params, "size")) return -2;
    if (!varl_prov_digest_holder_digest(h)) raise(fn, PROV_R_MISSING_MESSAGE_DIGEST);
    return write_size(params, digest_size(h));
}

// len bytes of digest blocks for i = 1, 2, ...: each block a copy of one
// initialised context fed by feed(ctx, i); a short last block goes
// through a wiped working buffer.
template <class Feed>
int digest_blocks(const EVP_MD* md, struct engine_st* engine, unsigned char* out, size_t len, Feed feed) {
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

}  // namespace tamzel::prov

#define VARL_KDF_FN(f) reinterpret_cast<void (*)(void)>(f)
// Descriptor records of the settable lists.
#define VARL_KDF_PARAM(key, type, size) {key, type, nullptr, size, static_cast<size_t>(-1)}
#define VARL_KDF_OCTETS(key) VARL_KDF_PARAM(key, VARL_PARAM_OCTET_STRING, 0)
#define VARL_KDF_UTF8(key) VARL_KDF_PARAM(key, VARL_PARAM_UTF8_STRING, 0)
#define VARL_KDF_INT(key) VARL_KDF_PARAM(key, VARL_PARAM_INTEGER, 4)
#define VARL_KDF_END {nullptr, 0, nullptr, 0, 0}
// The eight rows every KDF table holds, in their order.
// The eight entries of a KDF's table, without its end.
#define VARL_KDF_STEPS(newfn, freefn, resetfn, derivefn, settablefn, setfn, getfn)                      \
    {tamzel::prov::kKdfNewCtx, VARL_KDF_FN(newfn)}, {tamzel::prov::kKdfFreeCtx, VARL_KDF_FN(freefn)},   \
        {tamzel::prov::kKdfReset, VARL_KDF_FN(resetfn)}, {tamzel::prov::kKdfDerive, VARL_KDF_FN(derivefn)}, \
        {tamzel::prov::kKdfSettableCtxParams, VARL_KDF_FN(settablefn)},                                  \
        {tamzel::prov::kKdfSetCtxParams, VARL_KDF_FN(setfn)},                                            \
        {tamzel::prov::kKdfGettableCtxParams, VARL_KDF_FN(&tamzel::prov::kdf_gettable)},                 \
        {tamzel::prov::kKdfGetCtxParams, VARL_KDF_FN(getfn)}
#define VARL_KDF_ENTRIES(newfn, freefn, resetfn, derivefn, settablefn, setfn, getfn) \
    VARL_KDF_STEPS(newfn, freefn, resetfn, derivefn, settablefn, setfn, getfn), {0, nullptr}

#endif
