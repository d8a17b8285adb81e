// "TLS1-PRF", "HKDF" and "SCRYPT" as key exchanges: derivation runs the KDF
// of that name over the parameters given to the exchange.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_mac_legacy_kmgmt.h"
#include "internal/prov_tables.h"
#include "providers/implementations/exchange/exch_local.h"
#include "varnel/mac.h"
#include "varnel/provider.h"

using namespace tamzel::exch;

namespace {

// Lets a KDF be driven through the key-exchange interface, with no peer and no shared secret of
// its own. kdf_newctx fetches the KDF by name and creates its context; parameters given at init or
// later go straight to that context, and kdf_derive runs it. The key passed to kdf_init is only
// held by reference and is not read during derivation. One set of functions serves the three KDFs,
// with the name supplied as a template argument where a fetch is needed.
struct KDF_EXCH_CONTEXT {
    void* provctx;
    EVP_KDF_CTX* kdfctx;
    KDF_PSEUDO_KEY* kdfdata;
};

template <const char* Name>
void* kdf_newctx(void* provctx) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<KDF_EXCH_CONTEXT*>(VARL_zalloc(sizeof(KDF_EXCH_CONTEXT)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = provctx;
    EVP_KDF* kdf = EVP_KDF_obtain(libctx_of(provctx), Name, nullptr);
    if (kdf != nullptr) ctx->kdfctx = EVP_KDF_CTX_new(kdf);
    EVP_KDF_release(kdf);
    // A failed fetch and a failed context creation both end here, because the zeroed record leaves
    // kdfctx null in either case.
    if (ctx->kdfctx == nullptr) {
        VARL_free(ctx);
        return nullptr;
    }
    return ctx;
}

int kdf_init(void* vctx, void* vkey, const VARL_PARAM* params) {
    auto* ctx = static_cast<KDF_EXCH_CONTEXT*>(vctx);
    auto* key = static_cast<KDF_PSEUDO_KEY*>(vkey);
    // Retaining the new key before freeing the old one keeps it alive when init is repeated with
    // the same key.
    if (!varl_prov_available() || ctx == nullptr || key == nullptr || !varl_kdf_pseudo_key_up_ref(key)) return 0;
    varl_kdf_pseudo_key_free(ctx->kdfdata);
    ctx->kdfdata = key;
    return EVP_KDF_CTX_apply_params(ctx->kdfctx, params);
}

int kdf_derive(void* vctx, unsigned char* out, size_t* outlen, size_t outsize) {
    auto* ctx = static_cast<KDF_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    // A KDF with a fixed length decides how much is written: size 32 with outsize 64 writes 32
    // bytes, and outsize 16 fails. With a variable length the caller's outsize is used whole, so
    // outsize 42 yields 42 bytes. A size query passes the variable-length marker on unchanged.
    const size_t size = EVP_KDF_CTX_output_size(ctx->kdfctx);
    if (out == nullptr) {
        *outlen = size;
        return 1;
    }
    size_t n = outsize;
    // The KDFs report a variable length as the all-ones 32-bit word.
    if (size != 0xFFFFFFFFu && size != SIZE_MAX) {
        if (outsize < size) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        n = size;
    }
    if (EVP_KDF_derive_key(ctx->kdfctx, out, n, nullptr) <= 0) return 0;
    *outlen = n;
    return 1;
}

void kdf_freectx(void* vctx) {
    auto* ctx = static_cast<KDF_EXCH_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    EVP_KDF_CTX_dispose(ctx->kdfctx);
    varl_kdf_pseudo_key_free(ctx->kdfdata);
    VARL_free(ctx);
}

void* kdf_dupctx(void* vctx) {
    const auto* src = static_cast<const KDF_EXCH_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<KDF_EXCH_CONTEXT*>(VARL_zalloc(sizeof(KDF_EXCH_CONTEXT)));
    if (dst == nullptr) return nullptr;
    dst->provctx = src->provctx;
    // The KDF state is duplicated but the key is shared. dst->kdfdata stays null until its
    // reference is taken, so the failure path has only the KDF context and the record to free.
    if ((dst->kdfctx = EVP_KDF_CTX_dup(src->kdfctx)) == nullptr ||
        (src->kdfdata != nullptr && !varl_kdf_pseudo_key_up_ref(src->kdfdata))) {
        EVP_KDF_CTX_dispose(dst->kdfctx);
        VARL_free(dst);
        return nullptr;
    }
    dst->kdfdata = src->kdfdata;
    return dst;
}

int kdf_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<KDF_EXCH_CONTEXT*>(vctx);
    return ctx != nullptr ? EVP_KDF_CTX_apply_params(ctx->kdfctx, params) : 0;
}

// No exchange context is at hand here, so the KDF is fetched again by name just to ask for its
// parameter list.
template <const char* Name>
const VARL_PARAM* kdf_settable_ctx_params(void*, void* provctx) {
    EVP_KDF* kdf = EVP_KDF_obtain(libctx_of(provctx), Name, nullptr);
    const VARL_PARAM* list = kdf != nullptr ? EVP_KDF_ctx_settable_list(kdf) : nullptr;
    EVP_KDF_release(kdf);
    return list;
}

// Named arrays are needed because a string literal cannot be a template argument.
constexpr char kTls1Prf[] = "TLS1-PRF";
constexpr char kHkdf[] = "HKDF";
constexpr char kScrypt[] = "SCRYPT";

}  // namespace

// There is no set-peer entry, as these derivations take all their input from parameters.
#define KDF_EXCH_ENTRIES(name)                                                                              \
    VARL_EXCH_ENTRY(kNewCtx, &kdf_newctx<name>), VARL_EXCH_ENTRY(kInit, &kdf_init),                          \
        VARL_EXCH_ENTRY(kDerive, &kdf_derive), VARL_EXCH_ENTRY(kFreeCtx, &kdf_freectx),                      \
        VARL_EXCH_ENTRY(kDupCtx, &kdf_dupctx), VARL_EXCH_ENTRY(kSetCtxParams, &kdf_set_ctx_params),          \
        VARL_EXCH_ENTRY(kSettableCtxParams, &kdf_settable_ctx_params<name>), {0, nullptr}

extern "C" {
const VARL_DISPATCH_ENTRY varl_tls1_prf_keyexch_functions[] = {KDF_EXCH_ENTRIES(kTls1Prf)};
const VARL_DISPATCH_ENTRY varl_hkdf_keyexch_functions[] = {KDF_EXCH_ENTRIES(kHkdf)};
const VARL_DISPATCH_ENTRY varl_scrypt_keyexch_functions[] = {KDF_EXCH_ENTRIES(kScrypt)};
}

#undef KDF_EXCH_ENTRIES
