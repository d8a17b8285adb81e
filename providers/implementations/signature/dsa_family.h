// DSA and ECDSA signatures share one implementation: sign and verify a
// digest as a DER (r, s) pair, digest-then-sign in steps through a digest
// context of their own, and the AlgorithmIdentifier of the scheme. A
// Traits record gives the key type and the primitives.
#ifndef TAMZEL_PROVIDERS_DSA_FAMILY_H
#define TAMZEL_PROVIDERS_DSA_FAMILY_H

#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_signature.h"
#include "varnel/provider.h"

namespace tamzel::sig {

// Implements a whole signature scheme once and leaves key handling, primitives and parameter lists
// to a Traits record. An init call stores a counted key reference and applies parameters; after
// that, sign and verify work on a finished digest, while the digest variants feed data through
// mdctx and pass the result to the same sign and verify. The context owns its key, digest and
// digest context, and dupctx gives each copy references of its own. From digest init until a
// successful final step, flag_allow_md is clear and the digest cannot be switched. The macro at
// the end turns one instantiation into dispatch entries.
constexpr int kOpSign = 16;
constexpr int kOpVerify = 32;
constexpr size_t kMdNameSize = 50;
constexpr size_t kPropSize = 256;

template <class Traits>
struct DsaFamily {
    using Key = typename Traits::Key;

    // One signing or verifying context. The propq string is its own copy; key and md are counted
    // references, and freectx gives back all of them together with mdctx.
    struct Ctx {
        VARL_LIBRARY_CONTEXT* libctx;
        char* propq;
        Key* key;
        unsigned int flag_allow_md : 1;  // clear while a digest operation runs
        // Holds at most 49 characters plus the terminator, and is empty until a digest has been
        // set.
        char mdname[kMdNameSize];
        AlgorithmId aid;
        size_t mdsize;  // ECDSA: the expected digest size, 0 for any
        int operation;
        EVP_MD* md;
        EVP_MD_CTX* mdctx;
    };

    static void* newctx(void* provctx, const char* propq) {
        if (!varl_prov_available()) return nullptr;
        auto* ctx = static_cast<Ctx*>(VARL_zalloc(sizeof(Ctx)));
        if (ctx == nullptr) return nullptr;
        // The zero-filled allocation would otherwise mean that a digest operation is running, and
        // the first digest could not be installed.
        ctx->flag_allow_md = 1;
        ctx->libctx = libctx_of(provctx);
        if (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr) {
            VARL_free(ctx);
            VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
            return nullptr;
        }
        return ctx;
    }

    static void freectx(void* vctx) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (ctx == nullptr) return;
        VARL_free(ctx->propq);
        EVP_MD_CTX_dispose(ctx->mdctx);
        EVP_MD_release(ctx->md);
        Traits::release(ctx->key);
        VARL_free(ctx);
    }

    // Fetches the named digest and either installs it or, during a digest operation, merely checks
    // that it is the one in use. A null name means no change and succeeds.
    static int setup_md(Ctx* ctx, const char* name, const char* props) {
        if (name == nullptr) return 1;
        // Properties given with the call win; the query string from newctx is the fallback.
        if (props == nullptr) props = ctx->propq;
        const bool too_long = std::strlen(name) >= kMdNameSize;
        if (Traits::kEcdsa && too_long) {
            VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", name);
            return 0;
        }
        // Fetched even when the digest is locked, because the comparison below runs on the fetched
        // object and not on the two strings.
        EVP_MD* md = EVP_MD_obtain(ctx->libctx, name, props);
        if (md == nullptr) {
            if (too_long) VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s exceeds name buffer length", name);
            VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched", name);
            return 0;
        }
        if (!ctx->flag_allow_md) {
            // A digest operation runs: only the digest it uses may be named.
            const bool same = ctx->mdname[0] == '\0' || EVP_MD_matches_name(md, ctx->mdname);
            if (!same) VARL_RAISE_DATA(ERR_LIB_PROV, PROV_R_DIGEST_NOT_ALLOWED, "digest %s != %s", name, ctx->mdname);
            // The running operation keeps its own ctx->md, so the newly fetched reference is
            // dropped whether or not the names match.
            EVP_MD_release(md);
            return same ? 1 : 0;
        }
        // The old digest context was set up for the old digest; clearing the pointer makes
        // digest_init allocate a new one.
        EVP_MD_CTX_dispose(ctx->mdctx);
        ctx->mdctx = nullptr;
        EVP_MD_release(ctx->md);
        // Digests outside the approved list (NID 0) have no identifier but
        // are usable.
        const int nid = varl_digest_approved_nid_for(ctx->libctx, md, 1);
        // The identifier depends on both key and digest, which is why it is rebuilt at each digest
        // change and why signverify_init stores the key before it applies parameters.
        ctx->aid.write_der([&](WPACKET* pkt) { return Traits::write_algid(pkt, ctx->key, nid); });
        ctx->md = md;
        std::strncpy(ctx->mdname, name, kMdNameSize - 1);
        // strncpy writes no terminator when the source fills the whole count, so the last byte is
        // set by hand.
        ctx->mdname[kMdNameSize - 1] = '\0';
        if (Traits::kEcdsa) ctx->mdsize = static_cast<size_t>(EVP_MD_get_size(md));
        return 1;
    }

    // Null params succeed with no effect, which lets the init functions pass theirs straight
    // through.
    static int set_ctx_params(void* vctx, const VARL_PARAM* params) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (ctx == nullptr) return 0;
        if (params == nullptr) return 1;
        if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest")) {
            char name[kMdNameSize] = {};
            char props[kPropSize] = {};
            char* pname = name;
            char* pprops = props;
            if (!VARL_PARAM_read_utf8_string(p, &pname, sizeof name)) return 0;
            const VARL_PARAM* pp = VARL_PARAM_find_const(params, "properties");
            if (pp != nullptr && !VARL_PARAM_read_utf8_string(pp, &pprops, sizeof props)) return 0;
            // Without a "properties" parameter a null goes down, not the empty buffer, so that
            // setup_md falls back to the stored query.
            if (!setup_md(ctx, name, pp != nullptr ? props : nullptr)) return 0;
        }
        if (Traits::kEcdsa) {
            if (const VARL_PARAM* p = VARL_PARAM_find_const(params, "digest-size")) {
                size_t size = 0;
                if (!VARL_PARAM_read_size(p, &size)) return 0;
                // During a digest operation the size may be repeated but not changed. Outside one,
                // it is read after "digest" and so overrides the size taken from there: a 32-byte
                // digest together with "digest-size" 20 leaves 20.
                if (!ctx->flag_allow_md && size != ctx->mdsize) return 0;
                ctx->mdsize = size;
            }
        }
        return 1;
    }

    // Shared start of all init calls. A null key keeps the one from an earlier init, which allows
    // a restart with new parameters, and fails if there is none.
    static int signverify_init(Ctx* ctx, Key* key, const VARL_PARAM* params, int operation) {
        if (!varl_prov_available() || ctx == nullptr) return 0;
        if (key != nullptr) {
            if (!Traits::key_ok(ctx->libctx, key, operation == kOpSign)) {
                VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH);
                return 0;
            }
            // The new reference is taken before the old one is dropped; if both are the same key,
            // the other order could free it in between.
            if (!Traits::retain(key)) return 0;
            Traits::release(ctx->key);
            ctx->key = key;
        } else if (ctx->key == nullptr) {
            VARL_RAISE(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
            return 0;
        }
        ctx->operation = operation;
        return set_ctx_params(ctx, params);
    }

    static int sign_init(void* vctx, void* key, const VARL_PARAM* params) {
        return signverify_init(static_cast<Ctx*>(vctx), static_cast<Key*>(key), params, kOpSign);
    }
    static int verify_init(void* vctx, void* key, const VARL_PARAM* params) {
        return signverify_init(static_cast<Ctx*>(vctx), static_cast<Key*>(key), params, kOpVerify);
    }

    // Guards the fixed digest length when one is known. ECDSA goes by mdsize, where 0 accepts any
    // length; DSA goes by the installed digest and accepts any length while there is none.
    static bool length_ok(const Ctx* ctx, size_t tbslen) {
        if (Traits::kEcdsa) return ctx->mdsize == 0 || tbslen == ctx->mdsize;
        return ctx->md == nullptr || tbslen == static_cast<size_t>(EVP_MD_get_size(ctx->md));
    }

    static int sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* tbs,
                    size_t tbslen) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (!varl_prov_available() || ctx == nullptr || ctx->key == nullptr) return 0;
        const int max = Traits::max_size(ctx->key);
        // A null sig is a size query: it reports the largest possible signature and needs no valid
        // digest length.
        if (sig == nullptr) {
            *siglen = static_cast<size_t>(max > 0 ? max : 0);
            return 1;
        }
        // The buffer must hold the maximum, not the expected length, because the size of a DER
        // pair varies with the values of r and s.
        if (max <= 0 || sigsize < static_cast<size_t>(max) || !length_ok(ctx, tbslen)) return 0;
        unsigned int len = 0;
        if (Traits::sign(tbs, static_cast<int>(tbslen), sig, &len, ctx->key) < 1) return 0;
        *siglen = len;
        return 1;
    }

    static int verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* tbs, size_t tbslen) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (!varl_prov_available() || ctx == nullptr || ctx->key == nullptr || !length_ok(ctx, tbslen)) return 0;
        return Traits::verify(tbs, static_cast<int>(tbslen), sig, static_cast<int>(siglen), ctx->key);
    }

    static int digest_init(void* vctx, const char* mdname, void* key, const VARL_PARAM* params, int operation) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (!signverify_init(ctx, static_cast<Key*>(key), params, operation)) return 0;
        // Runs after the parameters, so a digest named by the mdname argument replaces one given
        // in params.
        if (!setup_md(ctx, mdname, nullptr)) return 0;
        // From here on setup_md compares instead of installing, so this must follow the call
        // above.
        ctx->flag_allow_md = 0;
        if (ctx->mdctx == nullptr && (ctx->mdctx = EVP_MD_CTX_alloc()) == nullptr) return 0;
        // No digest at all is possible when mdname is null and neither params nor an earlier call
        // set one. The digest context is dropped on failure, so a later update or final call finds
        // null and fails.
        if (ctx->md == nullptr || !EVP_DigestInitParams(ctx->mdctx, ctx->md, params)) {
            EVP_MD_CTX_dispose(ctx->mdctx);
            ctx->mdctx = nullptr;
            return 0;
        }
        return 1;
    }
    static int digest_sign_init(void* vctx, const char* mdname, void* key, const VARL_PARAM* params) {
        return digest_init(vctx, mdname, key, params, kOpSign);
    }
    static int digest_verify_init(void* vctx, const char* mdname, void* key, const VARL_PARAM* params) {
        return digest_init(vctx, mdname, key, params, kOpVerify);
    }

    static int digest_update(void* vctx, const unsigned char* data, size_t len) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (ctx == nullptr || ctx->mdctx == nullptr) return 0;
        return EVP_DigestUpdate(ctx->mdctx, data, len);
    }

    // With a null sig the digest is left open, so a caller can ask for the size first and then
    // finish with the same data.
    static int digest_sign_final(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (!varl_prov_available() || ctx == nullptr || ctx->mdctx == nullptr) return 0;
        unsigned char digest[64];
        unsigned int dlen = 0;
        if (sig != nullptr) {
            // The size is compared before finishing, as the final call would write past the
            // 64-byte array for a longer digest.
            if (EVP_MD_get_size(ctx->md) > static_cast<int>(sizeof digest) ||
                !EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen))
                return 0;
            // The operation is over once the digest is final, so another digest may be chosen even
            // if the signing below fails.
            ctx->flag_allow_md = 1;
        }
        return sign(ctx, sig, siglen, sigsize, digest, dlen);
    }

    static int digest_verify_final(void* vctx, const unsigned char* sig, size_t siglen) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (!varl_prov_available() || ctx == nullptr || ctx->mdctx == nullptr) return 0;
        unsigned char digest[64];
        unsigned int dlen = 0;
        if (EVP_MD_get_size(ctx->md) > static_cast<int>(sizeof digest) ||
            !EVP_DigestFinal_ex(ctx->mdctx, digest, &dlen))
            return 0;
        ctx->flag_allow_md = 1;
        return verify(ctx, sig, siglen, digest, dlen);
    }

    static void* dupctx(void* vctx) {
        const auto* src = static_cast<const Ctx*>(vctx);
        if (!varl_prov_available() || src == nullptr) return nullptr;
        auto* dst = static_cast<Ctx*>(VARL_malloc(sizeof(Ctx)));
        if (dst == nullptr) return nullptr;
        *dst = *src;  // the identifier buffer is the copy's own
        // The struct copy also duplicated pointers the copy has no reference to. Clearing them
        // first lets freectx(dst) clean up after a partial failure without releasing anything of
        // the source's.
        dst->propq = nullptr;
        dst->key = nullptr;
        dst->md = nullptr;
        dst->mdctx = nullptr;
        bool ok = src->propq == nullptr || (dst->propq = VARL_strdup(src->propq)) != nullptr;
        // The pointer is stored once the reference is held, so freectx never drops a count that
        // was not taken.
        if (ok && src->key != nullptr && (ok = Traits::retain(src->key) == 1)) dst->key = src->key;
        if (ok && src->md != nullptr && (ok = EVP_MD_add_ref(src->md) == 1)) dst->md = src->md;
        // Copying the running digest state lets both contexts go on separately from the same data
        // prefix.
        if (ok && src->mdctx != nullptr)
            ok = (dst->mdctx = EVP_MD_CTX_alloc()) != nullptr && EVP_MD_CTX_copy_ex(dst->mdctx, src->mdctx);
        if (!ok) {
            freectx(dst);
            return nullptr;
        }
        return dst;
    }

    static int get_ctx_params(void* vctx, VARL_PARAM* params) {
        auto* ctx = static_cast<Ctx*>(vctx);
        if (ctx == nullptr || !ctx->aid.write(params)) return 0;
        VARL_PARAM* p;
        if (Traits::kEcdsa && (p = VARL_PARAM_find(params, "digest-size")) != nullptr &&
            !VARL_PARAM_write_size(p, ctx->mdsize))
            return 0;
        if ((p = VARL_PARAM_find(params, "digest")) != nullptr) {
            // ECDSA reports the fetched digest's own name, while DSA returns the name as the
            // caller wrote it.
            const char* name = Traits::kEcdsa && ctx->md != nullptr ? EVP_MD_name_of(ctx->md) : ctx->mdname;
            if (!VARL_PARAM_write_utf8_string(p, name)) return 0;
        }
        return 1;
    }

    static const VARL_PARAM* gettable_ctx_params(void*, void*) { return Traits::kGettable; }
    // Advertises a shorter list while a digest operation runs; a null context gets the full one.
    static const VARL_PARAM* settable_ctx_params(void* vctx, void*) {
        const auto* ctx = static_cast<const Ctx*>(vctx);
        return ctx == nullptr || ctx->flag_allow_md ? Traits::kSettable : Traits::kSettableDuringDigest;
    }
};

}  // namespace tamzel::sig

// Expands to the complete initialiser including the terminating entry, so nothing may follow it in
// the table. Both update entries share digest_update, as hashing does not depend on the direction.
#define VARL_DSA_FAMILY_ENTRIES(F)                                                                         \
    VARL_SIG_ENTRY(kNewCtx, &F::newctx), VARL_SIG_ENTRY(kSignInit, &F::sign_init),                         \
        VARL_SIG_ENTRY(kSign, &F::sign), VARL_SIG_ENTRY(kVerifyInit, &F::verify_init),                     \
        VARL_SIG_ENTRY(kVerify, &F::verify), VARL_SIG_ENTRY(kDigestSignInit, &F::digest_sign_init),       \
        VARL_SIG_ENTRY(kDigestSignUpdate, &F::digest_update),                                             \
        VARL_SIG_ENTRY(kDigestSignFinal, &F::digest_sign_final),                                          \
        VARL_SIG_ENTRY(kDigestVerifyInit, &F::digest_verify_init),                                        \
        VARL_SIG_ENTRY(kDigestVerifyUpdate, &F::digest_update),                                           \
        VARL_SIG_ENTRY(kDigestVerifyFinal, &F::digest_verify_final), VARL_SIG_ENTRY(kFreeCtx, &F::freectx), \
        VARL_SIG_ENTRY(kDupCtx, &F::dupctx), VARL_SIG_ENTRY(kGetCtxParams, &F::get_ctx_params),           \
        VARL_SIG_ENTRY(kGettableCtxParams, &F::gettable_ctx_params),                                      \
        VARL_SIG_ENTRY(kSetCtxParams, &F::set_ctx_params),                                                \
        VARL_SIG_ENTRY(kSettableCtxParams, &F::settable_ctx_params),                                      \
        VARL_SIG_ENTRY(kGetCtxMdParams, &get_md_params<F::Ctx>),                                          \
        VARL_SIG_ENTRY(kGettableCtxMdParams, &gettable_md_params<F::Ctx>),                                \
        VARL_SIG_ENTRY(kSetCtxMdParams, &set_md_params<F::Ctx>),                                          \
        VARL_SIG_ENTRY(kSettableCtxMdParams, &settable_md_params<F::Ctx>), {0, nullptr}

#endif
