// The "HMAC", "SIPHASH", "POLY1305" and "CMAC" signatures: digest signing
// with a MAC key computes the MAC of the data. There is no verification.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_mac_legacy_kmgmt.h"
#include "internal/prov_signature.h"
#include "internal/prov_tables.h"
#include "varnel/engine.h"
#include "varnel/evp.h"
#include "varnel/mac.h"
#include "varnel/provider.h"

using namespace tamzel::sig;

namespace {

// Drives an EVP_MAC through the digest-sign calls of a signature: init puts the key's bytes,
// cipher, engine and properties into macctx, update feeds it data and final writes the MAC as the
// signature. The context owns one reference to the key, its own copy of propq and macctx, while
// libctx is only borrowed. Init has to come before update and final, because it is what starts
// macctx with a key. The algorithm matters only where a context is created or its settable
// parameters are listed, so the four tables share the other functions.
struct MAC_SIG_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    mac_key* key;
    EVP_MAC_CTX* macctx;
};

// Also cleans up half-built contexts from mac_newctx and mac_dupctx: they come from VARL_zalloc,
// so a member not yet set is null.
void mac_freectx(void* vctx) {
    auto* ctx = static_cast<MAC_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    VARL_free(ctx->propq);
    EVP_MAC_CTX_dispose(ctx->macctx);
    varl_mac_key_free(ctx->key);
    VARL_free(ctx);
}

template <const char* Name>
void* mac_newctx(void* provctx, const char* propq) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<MAC_SIG_CONTEXT*>(VARL_zalloc(sizeof(MAC_SIG_CONTEXT)));
    if (ctx == nullptr) return nullptr;
    ctx->libctx = libctx_of(provctx);
    // Nothing but the struct itself is held here, so VARL_free is enough; the later failure goes
    // through mac_freectx because propq may be set by then.
    if (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        VARL_free(ctx);
        return nullptr;
    }
    EVP_MAC* mac = EVP_MAC_obtain(ctx->libctx, Name, propq);
    ctx->macctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
    EVP_MAC_release(mac);
    // Null covers both failures: no MAC found for Name and propq, or no context made from it.
    if (ctx->macctx == nullptr) {
        mac_freectx(ctx);
        return nullptr;
    }
    return ctx;
}

int mac_digest_sign_init(void* vctx, const char* mdname, void* vkey, const VARL_PARAM* params) {
    auto* ctx = static_cast<MAC_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    auto* key = static_cast<mac_key*>(vkey);
    // A null key is an error only on the first init; on a restart the key already held is used
    // again.
    if (key == nullptr && ctx->key == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    if (key != nullptr) {
        // The new reference is taken before the old one is dropped. With the other order, passing
        // the key already held could free it in between.
        if (!varl_mac_key_up_ref(key)) return 0;
        varl_mac_key_free(ctx->key);
        ctx->key = key;
    }
    key = ctx->key;
    // Cipher and engine are optional parts of the key and are handed on by name, as null when
    // absent. They must be applied before EVP_MAC_start puts in the key bytes.
    const EVP_CIPHER* cipher = varl_prov_cipher_holder_cipher(&key->cipher);
    ENGINE* engine = varl_prov_cipher_holder_engine(&key->cipher);
    if (!varl_prov_macctx_apply(ctx->macctx, nullptr, cipher != nullptr ? EVP_CIPHER_name_of(cipher) : nullptr,
                                mdname, engine != nullptr ? ENGINE_id_of(engine) : nullptr, key->properties, nullptr,
                                0))
        return 0;
    return EVP_MAC_start(ctx->macctx, key->priv_key, key->priv_key_len, params) ? 1 : 0;
}

int mac_digest_sign_update(void* vctx, const unsigned char* data, size_t len) {
    auto* ctx = static_cast<MAC_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->macctx == nullptr) return 0;
    return EVP_MAC_feed(ctx->macctx, data, len);
}

int mac_digest_sign_final(void* vctx, unsigned char* mac, size_t* maclen, size_t macsize) {
    auto* ctx = static_cast<MAC_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr || ctx->macctx == nullptr) return 0;
    return EVP_MAC_finish(ctx->macctx, mac, maclen, macsize);
}

void* mac_dupctx(void* vctx) {
    const auto* src = static_cast<const MAC_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<MAC_SIG_CONTEXT*>(VARL_zalloc(sizeof(MAC_SIG_CONTEXT)));
    if (dst == nullptr) return nullptr;
    dst->libctx = src->libctx;
    bool ok = src->propq == nullptr || (dst->propq = VARL_strdup(src->propq)) != nullptr;
    // The key is stored only once its reference is taken, so mac_freectx never drops one the copy
    // does not own; the next line turns a missing key into a failure.
    if (ok && src->key != nullptr && varl_mac_key_up_ref(src->key)) dst->key = src->key;
    ok = ok && (src->key == nullptr || dst->key != nullptr);
    // The duplicate carries the running MAC state, so both contexts can be fed and finished
    // separately.
    ok = ok && (src->macctx == nullptr || (dst->macctx = EVP_MAC_CTX_dup(src->macctx)) != nullptr);
    if (!ok) {
        mac_freectx(dst);
        return nullptr;
    }
    return dst;
}

int mac_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<MAC_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->macctx == nullptr) return 0;
    return EVP_MAC_CTX_apply_params(ctx->macctx, params);
}

// The list depends on the algorithm alone, so the signature context is ignored and a MAC is
// fetched just to ask it.
template <const char* Name>
const VARL_PARAM* mac_settable_ctx_params(void*, void* provctx) {
    EVP_MAC* mac = EVP_MAC_obtain(libctx_of(provctx), Name, nullptr);
    if (mac == nullptr) return nullptr;
    const VARL_PARAM* list = EVP_MAC_ctx_settable_list(mac);
    EVP_MAC_release(mac);
    return list;
}

// Named arrays, because a string literal cannot be a template argument.
constexpr char kHmac[] = "HMAC";
constexpr char kSiphash[] = "SIPHASH";
constexpr char kPoly1305[] = "POLY1305";
constexpr char kCmac[] = "CMAC";

}  // namespace

// The {0, nullptr} entry ends each table. The name argument reaches only mac_newctx and
// mac_settable_ctx_params.
#define MAC_SIG_ENTRIES(name)                                                                               \
    VARL_SIG_ENTRY(kNewCtx, &mac_newctx<name>), VARL_SIG_ENTRY(kDigestSignInit, &mac_digest_sign_init),                       \
        VARL_SIG_ENTRY(kDigestSignUpdate, &mac_digest_sign_update), VARL_SIG_ENTRY(kDigestSignFinal, &mac_digest_sign_final), \
        VARL_SIG_ENTRY(kFreeCtx, &mac_freectx), VARL_SIG_ENTRY(kDupCtx, &mac_dupctx), VARL_SIG_ENTRY(kSetCtxParams, &mac_set_ctx_params), \
        VARL_SIG_ENTRY(kSettableCtxParams, &mac_settable_ctx_params<name>), {0, nullptr}

extern "C" {
const VARL_DISPATCH_ENTRY varl_mac_legacy_hmac_signature_functions[] = {MAC_SIG_ENTRIES(kHmac)};
const VARL_DISPATCH_ENTRY varl_mac_legacy_siphash_signature_functions[] = {MAC_SIG_ENTRIES(kSiphash)};
const VARL_DISPATCH_ENTRY varl_mac_legacy_poly1305_signature_functions[] = {MAC_SIG_ENTRIES(kPoly1305)};
const VARL_DISPATCH_ENTRY varl_mac_legacy_cmac_signature_functions[] = {MAC_SIG_ENTRIES(kCmac)};
}

#undef MAC_SIG_ENTRIES
