// The "SM2" signature: SM2 over SM3 digests (GB/T 32918.2), the message
// prefixed with the signer's Z value in digest signing.
#include <cstring>

#include "internal/ec.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/sm2.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_tables.h"
#include "internal/prov_signature.h"
#include "varnel/provider.h"

using namespace tamzel::sig;

namespace {

// SM2-with-SM3, 1.2.156.10197.1.501, no parameters.
constexpr size_t kNameMax = 50;

// Per-operation state behind the dispatch table. newctx zeroes it and an init call takes the key.
// Then either sign or verify works on a ready digest, or digest init, update and final hash the
// message through mdctx and pass the result to those same two functions. The context owns its
// strings and identifier and holds its own reference on key and md; freectx gives them all back.
struct SM2_SIG_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    char* propq;
    EC_KEY* key;
    // 1 from digest init until z_step runs: Z is not hashed yet, so the identifier that goes into
    // it may still be replaced.
    unsigned int z_pending : 1;
    char mdname[kNameMax];
    AlgorithmId aid;
    // Null until the first sm2sig_set_mdname call, then kept for the life of the context, which is
    // what pins the digest.
    EVP_MD* md;
    EVP_MD_CTX* mdctx;
    size_t mdsize;
    // Null with id_len 0 when no "distid" was given, or when an empty one was.
    uint8_t* id;
    size_t id_len;
};

void* sm2sig_newctx(void* provctx, const char* propq) {
    // The zeroing matters: later code tells by null whether key, md, mdctx and id have been set.
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(VARL_zalloc(sizeof(SM2_SIG_CONTEXT)));
    if (ctx == nullptr) return nullptr;
    ctx->libctx = libctx_of(provctx);
    if (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr) {
        VARL_free(ctx);
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->mdsize = 32;
    std::strcpy(ctx->mdname, "SM3");
    return ctx;
}

// Also run by dupctx on a half-built copy, whose pointers not yet filled in are null.
void sm2sig_freectx(void* vctx) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    EVP_MD_CTX_dispose(ctx->mdctx);
    EVP_MD_release(ctx->md);
    EC_KEY_release(ctx->key);
    VARL_free(ctx->propq);
    VARL_free(ctx->id);
    VARL_free(ctx);
}

// Only the digest first fetched (SM3) can be named.
int sm2sig_set_mdname(SM2_SIG_CONTEXT* ctx, const char* name) {
    // Fetched once, under the stored "SM3", before the caller's name is looked at. A null name
    // therefore still leaves md loaded, which digest init needs for the nid and the hash.
    if (ctx->md == nullptr && (ctx->md = EVP_MD_obtain(ctx->libctx, ctx->mdname, ctx->propq)) == nullptr) return 0;
    if (name == nullptr) return 1;
    // The >= leaves room for the terminator in mdname: 49 characters fit, 50 are refused before
    // the strcpy.
    if (std::strlen(name) >= kNameMax || !EVP_MD_matches_name(ctx->md, name)) {
        VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "digest=%s", name);
        return 0;
    }
    std::strcpy(ctx->mdname, name);
    return 1;
}

// Takes the known parameters in a fixed order and stops at the first one refused; those already
// taken stay in effect. Null params is a successful no-op, so the inits can pass theirs on
// unchecked.
int sm2sig_set_ctx_params(void* vctx, const VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    if (params == nullptr) return 1;
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "distid")) {
        // Only between digest-sign/verify init and the first data.
        if (!ctx->z_pending) return 0;
        const void* bytes = nullptr;
        size_t n = 0;
        if (!VARL_PARAM_read_octet_view(p, &bytes, &n)) return 0;
        uint8_t* copy = nullptr;
        // The copy is made before the old identifier is freed, so a failed allocation leaves the
        // old one in place. An empty value skips the copy and clears the identifier.
        if (n != 0 && (copy = static_cast<uint8_t*>(VARL_memdup(bytes, n))) == nullptr) return 0;
        VARL_free(ctx->id);
        ctx->id = copy;
        ctx->id_len = n;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest-size")) {
        size_t size = 0;
        // The size can be confirmed but not changed: with mdsize 32, a value of 32 passes and 20
        // fails.
        if (!VARL_PARAM_read_size(p, &size) || size != ctx->mdsize) return 0;
    }
    if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest")) {
        char* name = nullptr;
        if (!VARL_PARAM_read_utf8_string(p, &name, 0)) return 0;
        // The result is held so that the name, allocated by the read above, is freed on both
        // outcomes.
        const int ok = sm2sig_set_mdname(ctx, name);
        VARL_free(name);
        if (!ok) return 0;
    }
    return 1;
}

// Serves as sign init and verify init, and as the first step of digest init. A null vkey means
// keep the key from an earlier init, and is an error only if there is none.
int sm2sig_signature_init(void* vctx, void* vkey, const VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    auto* key = static_cast<EC_KEY*>(vkey);
    if (key != nullptr) {
        // Retain comes before release: if the caller passes the key already held, releasing first
        // could drop its last reference.
        if (!EC_KEY_retain(key)) return 0;
        EC_KEY_release(ctx->key);
        ctx->key = key;
    } else if (ctx->key == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    return sm2sig_set_ctx_params(ctx, params);
}

// The length rule shared by signing and verification.
bool digest_length_ok(const SM2_SIG_CONTEXT* ctx, size_t len) { return ctx->mdsize == 0 || len == ctx->mdsize; }

// Signs a ready digest, not a message. With sig null it only reports the largest signature size
// and does not look at tbs, so digest_sign_final can use it for a size query before any hashing is
// finished.
int sm2sig_sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs,
                size_t tbslen) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->key == nullptr) return 0;
    const int max = ECDSA_max_signature_size(ctx->key);
    if (max <= 0) return 0;
    if (sig == nullptr) {
        *siglen = static_cast<size_t>(max);
        return 1;
    }
    // The buffer must hold the largest signature, not just the one produced: if max were 72, a
    // 71-byte buffer would be refused. *siglen then receives the real length, which may be
    // smaller.
    if (sigsize < static_cast<size_t>(max) || !digest_length_ok(ctx, tbslen)) return 0;
    unsigned int len = 0;
    if (varl_sm2_internal_sign(tbs, static_cast<int>(tbslen), sig, &len, ctx->key) <= 0) return 0;
    *siglen = len;
    return 1;
}

// Takes the digest, under the same length rule as signing, and hands back the library's verify
// result unchanged.
int sm2sig_verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->key == nullptr || !digest_length_ok(ctx, tbslen)) return 0;
    return varl_sm2_internal_verify(tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen), ctx->key);
}

// The order counts: signature_init rejects a null ctx before it is used and settles the key, then
// set_mdname makes sure md is loaded for the nid and the hash start below.
int sm2sig_digest_signverify_init(void* vctx, const char* mdname, void* vkey, const VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (!sm2sig_signature_init(vctx, vkey, params) || !sm2sig_set_mdname(ctx, mdname)) return 0;
    // Allocated on the first digest init and reused by later ones on the same context.
    if (ctx->mdctx == nullptr && (ctx->mdctx = EVP_MD_CTX_alloc()) == nullptr) return 0;
    const int nid = EVP_MD_nid_of(ctx->md);
    // Encoded here, where key and digest are both known, and later returned as "algorithm-id".
    // Init goes on without testing whether the encoding worked.
    ctx->aid.write_der([&](WPACKET* pkt) { return varl_DER_w_sm2_sig_algid(pkt, -1, ctx->key, nid); });
    if (!EVP_DigestInitParams(ctx->mdctx, ctx->md, params)) return 0;
    // Arms z_step for the new message, so each re-init hashes Z afresh.
    ctx->z_pending = 1;
    return 1;
}

// Feeds Z, once, before the first data.
bool z_step(SM2_SIG_CONTEXT* ctx) {
    // Update and both finals all come through here, so a message with no data still gets its Z.
    if (!ctx->z_pending) return true;
    ctx->z_pending = 0;
    const int size = EVP_MD_get_size(ctx->md);
    if (size <= 0) return false;
    auto* z = static_cast<uint8_t*>(VARL_malloc(static_cast<size_t>(size)));
    if (z == nullptr) return false;
    // Z is as long as the digest, 32 bytes for SM3, and goes in as ordinary hash input: the final
    // digest covers Z followed by the message.
    const bool ok = varl_sm2_compute_z_digest(z, ctx->md, ctx->id, ctx->id_len, ctx->key) &&
                    EVP_DigestUpdate(ctx->mdctx, z, static_cast<size_t>(size));
    VARL_free(z);
    return ok;
}

int sm2sig_digest_signverify_update(void* vctx, const unsigned char* data, size_t len) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->mdctx == nullptr) return 0;
    return z_step(ctx) && EVP_DigestUpdate(ctx->mdctx, data, len) ? 1 : 0;
}

int sm2sig_digest_sign_final(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr || ctx->mdctx == nullptr) return 0;
    unsigned char digest[64];
    unsigned int dlen = 0;
    // A size query skips both steps, because finishing the hash would leave nothing for the second
    // call, the one with a buffer. dlen then stays 0, which sign never checks when sig is null.
    if (sig != nullptr && (!z_step(ctx) || !EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen))) return 0;
    return sm2sig_sign(ctx, sig, siglen, sigsize, digest, dlen);
}

int sm2sig_digest_verify_final(void* vctx, const unsigned char* sig, size_t siglen) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    // Refuses a digest that would not fit the 64-byte buffer below before anything is written to
    // it.
    if (ctx == nullptr || ctx->mdctx == nullptr || EVP_MD_get_size(ctx->md) > 64) return 0;
    unsigned char digest[64];
    unsigned int dlen = 0;
    if (!z_step(ctx) || !EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen)) return 0;
    return sm2sig_verify(ctx, sig, siglen, digest, dlen);
}

// Copies a context in any state, including the middle of a message: z_pending and the running hash
// come along, so both can continue separately.
void* sm2sig_dupctx(void* vctx) {
    const auto* src = static_cast<const SM2_SIG_CONTEXT*>(vctx);
    if (src == nullptr) return nullptr;
    auto* dst = static_cast<SM2_SIG_CONTEXT*>(VARL_malloc(sizeof(SM2_SIG_CONTEXT)));
    if (dst == nullptr) return nullptr;
    *dst = *src;  // the identifier buffer is the copy's own
    // Every owned pointer is nulled before the first step that can fail; otherwise freectx on the
    // copy would release what still belongs to src.
    dst->propq = nullptr;
    dst->key = nullptr;
    dst->md = nullptr;
    dst->mdctx = nullptr;
    dst->id = nullptr;
    bool ok = src->propq == nullptr || (dst->propq = VARL_strdup(src->propq)) != nullptr;
    // The pointer is stored only once its reference is taken, so the cleanup below never drops a
    // reference the copy does not hold.
    if (ok && src->key != nullptr && (ok = EC_KEY_retain(src->key) == 1)) dst->key = src->key;
    if (ok && src->md != nullptr && (ok = EVP_MD_add_ref(src->md) == 1)) dst->md = src->md;
    if (ok && src->mdctx != nullptr)
        ok = (dst->mdctx = EVP_MD_CTX_alloc()) != nullptr && EVP_MD_CTX_copy_ex(dst->mdctx, src->mdctx);
    if (ok && src->id != nullptr) ok = (dst->id = static_cast<uint8_t*>(VARL_memdup(src->id, src->id_len))) != nullptr;
    if (!ok) {
        sm2sig_freectx(dst);
        return nullptr;
    }
    return dst;
}

int sm2sig_get_ctx_params(void* vctx, VARL_PARAM* params) {
    auto* ctx = static_cast<SM2_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    if (!ctx->aid.write(params)) return 0;
    VARL_PARAM* p = VARL_PARAM_find(params, "digest-size");
    if (p != nullptr && !VARL_PARAM_write_size(p, ctx->mdsize)) return 0;
    p = VARL_PARAM_find(params, "digest");
    // Before the digest is fetched, the stored name answers instead.
    if (p != nullptr && !VARL_PARAM_write_utf8_string(p, ctx->md != nullptr ? EVP_MD_name_of(ctx->md) : ctx->mdname))
        return 0;
    return 1;
}

constexpr VARL_PARAM kGettable[] = {{"algorithm-id", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {"digest-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
                                    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
// "distid" can be set but not read back: kGettable has no entry for it.
constexpr VARL_PARAM kSettable[] = {{"digest-size", VARL_PARAM_UNSIGNED_INTEGER, nullptr, 4, 0},
                                    {"digest", VARL_PARAM_UTF8_STRING, nullptr, 0, 0},
                                    {"distid", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
const VARL_PARAM* sm2sig_gettable_ctx_params(void*, void*) { return kGettable; }
const VARL_PARAM* sm2sig_settable_ctx_params(void*, void*) { return kSettable; }

}  // namespace

// Signing and verifying share their init and update functions, since they differ only in the final
// step.
extern "C" const VARL_DISPATCH_ENTRY varl_sm2_signature_functions[] = {
    VARL_SIG_ENTRY(kNewCtx, &sm2sig_newctx),
    VARL_SIG_ENTRY(kSignInit, &sm2sig_signature_init),
    VARL_SIG_ENTRY(kSign, &sm2sig_sign),
    VARL_SIG_ENTRY(kVerifyInit, &sm2sig_signature_init),
    VARL_SIG_ENTRY(kVerify, &sm2sig_verify),
    VARL_SIG_ENTRY(kDigestSignInit, &sm2sig_digest_signverify_init),
    VARL_SIG_ENTRY(kDigestSignUpdate, &sm2sig_digest_signverify_update),
    VARL_SIG_ENTRY(kDigestSignFinal, &sm2sig_digest_sign_final),
    VARL_SIG_ENTRY(kDigestVerifyInit, &sm2sig_digest_signverify_init),
    VARL_SIG_ENTRY(kDigestVerifyUpdate, &sm2sig_digest_signverify_update),
    VARL_SIG_ENTRY(kDigestVerifyFinal, &sm2sig_digest_verify_final),
    VARL_SIG_ENTRY(kFreeCtx, &sm2sig_freectx),
    VARL_SIG_ENTRY(kDupCtx, &sm2sig_dupctx),
    VARL_SIG_ENTRY(kGetCtxParams, &sm2sig_get_ctx_params),
    VARL_SIG_ENTRY(kGettableCtxParams, &sm2sig_gettable_ctx_params),
    VARL_SIG_ENTRY(kSetCtxParams, &sm2sig_set_ctx_params),
    VARL_SIG_ENTRY(kSettableCtxParams, &sm2sig_settable_ctx_params),
    VARL_SIG_ENTRY(kGetCtxMdParams, &get_md_params<SM2_SIG_CONTEXT>),
    VARL_SIG_ENTRY(kGettableCtxMdParams, &gettable_md_params<SM2_SIG_CONTEXT>),
    VARL_SIG_ENTRY(kSetCtxMdParams, &set_md_params<SM2_SIG_CONTEXT>),
    VARL_SIG_ENTRY(kSettableCtxMdParams, &settable_md_params<SM2_SIG_CONTEXT>),
    {0, nullptr},
};
