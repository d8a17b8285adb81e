// The "ED25519" and "ED448" signatures: pure EdDSA (RFC 8032 5.1, 5.2, no
// prehash, empty context) over the whole message in one call.
#include "internal/curve25519.h"
#include "internal/curve448.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/prov_der_algid.h"
#include "internal/prov_tables.h"
#include "internal/prov_signature.h"
#include "varnel/provider.h"

using namespace tamzel::sig;

namespace {

// RFC 8410 3: the identifiers carry no parameters.

struct EDDSA_SIG_CONTEXT {
    VARL_LIBRARY_CONTEXT* libctx;
    // A counted reference, null until the first successful init; freectx and a key change give it
    // back.
    ECX_KEY* key;
    // Rebuilt whenever a key is installed, as for these schemes it depends on the key type alone.
    AlgorithmId aid;
};

void* eddsa_newctx(void* provctx, const char*) {
    if (!varl_prov_available()) return nullptr;
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(VARL_zalloc(sizeof(EDDSA_SIG_CONTEXT)));
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->libctx = libctx_of(provctx);
    return ctx;
}

// Serves signing and verifying for both curves, so it accepts either key type; whether the key
// fits the algorithm is checked when signing or verifying.
int eddsa_digest_signverify_init(void* vctx, const char* mdname, void* vkey, const VARL_PARAM*) {
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    // Pure EdDSA takes the message itself, so naming a digest is an error; null and the empty
    // string both count as none.
    if (mdname != nullptr && mdname[0] != '\0') {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_INVALID_DIGEST);
        return 0;
    }
    auto* key = static_cast<ECX_KEY*>(vkey);
    if (key == nullptr) {
        // Keeps the key of an earlier init along with its identifier, which still fits.
        if (ctx->key != nullptr) return 1;
        VARL_RAISE(ERR_LIB_PROV, PROV_R_NO_KEY_SET);
        return 0;
    }
    // Held before the context changes, so each failure up to this point and in the type check
    // leaves the old key in place.
    if (!varl_ecx_key_retain(key)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (key->type != ECX_KEY_TYPE_ED25519 && key->type != ECX_KEY_TYPE_ED448) {
        // Gives back the reference just taken, since the context will not keep this key.
        varl_ecx_key_release(key);
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const bool ed25519 = key->type == ECX_KEY_TYPE_ED25519;
    ctx->aid.write_der(
        [ed25519](WPACKET* pkt) { return ed25519 ? varl_DER_w_ed25519_algid(pkt, -1) : varl_DER_w_ed448_algid(pkt, -1); });
    // The old key is dropped last; as the new reference is already held, passing the same key
    // again does not free it.
    varl_ecx_key_release(ctx->key);
    ctx->key = key;
    return 1;
}

// A buffer of the signature's size and a private key to sign with.
template <size_t SigLen>
bool usable_for_signing(const EDDSA_SIG_CONTEXT* ctx, size_t sigsize) {
    if (sigsize < SigLen) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return false;
    }
    // A key holding just its public half can verify but not sign, so it is turned down here,
    // before the primitive would read privkey.
    return ctx->key != nullptr && ctx->key->privkey != nullptr;
}

int ed25519_digest_sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* msg,
                        size_t msglen) {
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    // A size query needs no key, because an Ed25519 signature has a fixed length of 64 bytes.
    if (sig == nullptr) {
        *siglen = 64;
        return 1;
    }
    if (!usable_for_signing<64>(ctx, sigsize)) return 0;
    // The type test comes first and short-circuits, so an Ed448 key never reaches the Ed25519
    // primitive; both cases raise the same error.
    if (ctx->key->type != ECX_KEY_TYPE_ED25519 ||
        !varl_ed25519_signature_create(sig, msg, msglen, ctx->key->pubkey, ctx->key->privkey, ctx->libctx,
                                       nullptr)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SIGN);
        return 0;
    }
    *siglen = 64;
    return 1;
}

// Follows the same steps as the Ed25519 version with a signature of 114 bytes, so a 64-byte buffer
// is refused here.
int ed448_digest_sign(void* vctx, unsigned char* sig, size_t* siglen, size_t sigsize, const unsigned char* msg,
                      size_t msglen) {
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || ctx == nullptr) return 0;
    if (sig == nullptr) {
        *siglen = 114;
        return 1;
    }
    if (!usable_for_signing<114>(ctx, sigsize)) return 0;
    if (ctx->key->type != ECX_KEY_TYPE_ED448 ||
        !varl_ed448_signature_create(ctx->libctx, sig, msg, msglen, ctx->key->pubkey, ctx->key->privkey, nullptr, 0,
                                     ctx->key->propq)) {
        VARL_RAISE(ERR_LIB_PROV, PROV_R_FAILED_TO_SIGN);
        return 0;
    }
    *siglen = 114;
    return 1;
}

int ed25519_digest_verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* msg,
                          size_t msglen) {
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(vctx);
    // The primitive receives no signature length, so a wrong one has to be rejected here before it
    // reads 64 bytes.
    if (!varl_prov_available() || ctx == nullptr || ctx->key == nullptr || siglen != 64) return 0;
    if (ctx->key->type != ECX_KEY_TYPE_ED25519) return 0;
    // Narrows the result to 1 or 0, so any value other than 1 counts as a failed verification.
    return varl_ed25519_signature_verify(msg, msglen, sig, ctx->key->pubkey, ctx->libctx, ctx->key->propq) == 1 ? 1
                                                                                                                : 0;
}

int ed448_digest_verify(void* vctx, const unsigned char* sig, size_t siglen, const unsigned char* msg,
                        size_t msglen) {
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(vctx);
    // As for Ed25519, the exact length is settled first, since the call below is given just the
    // pointer.
    if (!varl_prov_available() || ctx == nullptr || ctx->key == nullptr || siglen != 114) return 0;
    if (ctx->key->type != ECX_KEY_TYPE_ED448) return 0;
    return varl_ed448_signature_verify(ctx->libctx, msg, msglen, sig, ctx->key->pubkey, nullptr, 0,
                                       ctx->key->propq) == 1
               ? 1
               : 0;
}

void eddsa_freectx(void* vctx) {
    auto* ctx = static_cast<EDDSA_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr) return;
    varl_ecx_key_release(ctx->key);
    VARL_free(ctx);
}

void* eddsa_dupctx(void* vctx) {
    const auto* src = static_cast<const EDDSA_SIG_CONTEXT*>(vctx);
    if (!varl_prov_available() || src == nullptr) return nullptr;
    auto* dst = static_cast<EDDSA_SIG_CONTEXT*>(VARL_malloc(sizeof(EDDSA_SIG_CONTEXT)));
    if (dst == nullptr) return nullptr;
    *dst = *src;  // the copy's identifier is its own buffer
    // The struct copy brought over the key pointer without a reference of its own. If taking one
    // fails, the copy alone is freed, because the key still belongs to the source.
    if (dst->key != nullptr && !varl_ecx_key_retain(dst->key)) {
        VARL_RAISE(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR);
        VARL_free(dst);
        return nullptr;
    }
    return dst;
}

int eddsa_get_ctx_params(void* vctx, VARL_PARAM* params) {
    const auto* ctx = static_cast<const EDDSA_SIG_CONTEXT*>(vctx);
    if (ctx == nullptr) return 0;
    // The identifier is the one parameter reported here; it is filled in by the init call.
    return ctx->aid.write(params) ? 1 : 0;
}

constexpr VARL_PARAM kGettable[] = {{"algorithm-id", VARL_PARAM_OCTET_STRING, nullptr, 0, 0},
                                    {nullptr, 0, nullptr, 0, 0}};
const VARL_PARAM* eddsa_gettable_ctx_params(void*, void*) { return kGettable; }

}  // namespace

// Pastes alg into the sign and verify names, so ed25519 selects ed25519_digest_sign and
// ed25519_digest_verify; the other entries are shared. No update or final entries exist, as the
// message arrives whole.
#define EDDSA_ENTRIES(alg)                                                                               \
    VARL_SIG_ENTRY(kNewCtx, &eddsa_newctx), VARL_SIG_ENTRY(kDigestSignInit, &eddsa_digest_signverify_init),                \
        VARL_SIG_ENTRY(kDigestSign, &alg##_digest_sign), VARL_SIG_ENTRY(kDigestVerifyInit, &eddsa_digest_signverify_init), \
        VARL_SIG_ENTRY(kDigestVerify, &alg##_digest_verify), VARL_SIG_ENTRY(kFreeCtx, &eddsa_freectx),                     \
        VARL_SIG_ENTRY(kDupCtx, &eddsa_dupctx), VARL_SIG_ENTRY(kGetCtxParams, &eddsa_get_ctx_params),                      \
        VARL_SIG_ENTRY(kGettableCtxParams, &eddsa_gettable_ctx_params), {0, nullptr}

extern "C" {
// The two tables differ in their sign and verify entries alone, and those enforce the key type.
const VARL_DISPATCH_ENTRY varl_ed25519_signature_functions[] = {EDDSA_ENTRIES(ed25519)};
const VARL_DISPATCH_ENTRY varl_ed448_signature_functions[] = {EDDSA_ENTRIES(ed448)};
}

#undef EDDSA_ENTRIES
