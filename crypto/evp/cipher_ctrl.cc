// The settings side of cipher contexts: the control call (legacy ciphers get
// the control numbers, provider ciphers the parameters a fixed table makes
// of them), key length, padding, random keys, and the parameter calls of
// cipher methods and contexts.
#include "internal/evp_builtin_cipher.h"
#include "internal/bn_rand_source.h"
#include "internal/evp_impl.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/provider.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

using namespace tamzel::evp::builtin;

constexpr int kCtrlTlsMultiAad = 25, kCtrlTlsMultiEncrypt = 26, kCtrlTlsMultiMaxBuffer = 28, kCtrlSpeed = 39;
// These bits live in different words: kCtrlKeyLength is tested in the cipher's flags,
// kCtxNoPadding is set and cleared in the context's flags.
constexpr unsigned long kCtrlKeyLength = 0x80, kCtxNoPadding = 0x100;

void raise_ctrl(int reason) { VARL_RAISE_AS("EVP_CIPHER_CTX_ctrl", ERR_LIB_EVP, reason); }

// Unlike EVP_CIPHER_CTX_apply_params, this leaves ctx->iv_len alone, so a control that changes the
// IV length has to reset that field itself.
int apply(EVP_CIPHER_CTX* ctx, const VARL_PARAM* p) {
    return evp_cipher_ctx_apply_generic(ctx->cipher, ctx->algctx, p);
}
int query(EVP_CIPHER_CTX* ctx, VARL_PARAM* p) { return evp_cipher_ctx_query_generic(ctx->cipher, ctx->algctx, p); }

// The parameter is copied into a terminated array, but its data pointer still refers to the
// caller's storage, which must outlive the call.
int set_one(EVP_CIPHER_CTX* ctx, VARL_PARAM p) {
    VARL_PARAM params[] = {p, VARL_PARAM_make_terminator()};
    return apply(ctx, params);
}
int get_one(EVP_CIPHER_CTX* ctx, VARL_PARAM p) {
    VARL_PARAM params[] = {p, VARL_PARAM_make_terminator()};
    return query(ctx, params);
}

// The address taken here is that of the by-value argument, which stays valid until set_one has
// returned.
int set_size(EVP_CIPHER_CTX* ctx, const char* key, size_t v) { return set_one(ctx, VARL_PARAM_make_size(key, &v)); }
int set_uint(EVP_CIPHER_CTX* ctx, const char* key, unsigned v) { return set_one(ctx, VARL_PARAM_make_uint(key, &v)); }
// A negative n would turn into a huge size_t, so callers check the sign first.
int set_octets(EVP_CIPHER_CTX* ctx, const char* key, void* p, int n) {
    return set_one(ctx, VARL_PARAM_make_octet_string(key, p, static_cast<size_t>(n)));
}
int get_octets(EVP_CIPHER_CTX* ctx, const char* key, void* p, int n) {
    return get_one(ctx, VARL_PARAM_make_octet_string(key, p, static_cast<size_t>(n)));
}

// A length read back: the value when the read succeeds, else 0.
int read_size(EVP_CIPHER_CTX* ctx, const char* key) {
    size_t v = 0;
    // The result is an int, so a larger value counts as a failed read: 0x80000000 would otherwise
    // come out negative.
    if (get_one(ctx, VARL_PARAM_make_size(key, &v)) <= 0 || v > 0x7FFFFFFF) return 0;
    return static_cast<int>(v);
}

// Serves the three TLS multi-block controls. Each one first sets parameters and then reads back a
// length that the provider derives from them, so the set must come before the read.
int provider_multiblock(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    if (type == kCtrlTlsMultiMaxBuffer) {
        if (arg < 0) return 0;
        const int ret = set_size(ctx, "tls1multi_maxsndfrag", static_cast<size_t>(arg));
        return ret <= 0 ? 0 : read_size(ctx, "tls1multi_maxbufsz");
    }
    // For these two controls arg is the size of the structure at ptr. The cast of sizeof to int
    // keeps the comparison signed: compared as size_t, an arg of -1 would become the largest value
    // and pass.
    if (arg < static_cast<int>(sizeof(EVP_TLS_MULTIBLOCK_PARAM)) || !ptr) return 0;
    auto* p = static_cast<EVP_TLS_MULTIBLOCK_PARAM*>(ptr);
    // The provider works on this local copy; the caller's field changes only after the AAD query
    // has succeeded.
    unsigned interleave = p->interleave;
    int ret;
    if (type == kCtrlTlsMultiAad) {
        VARL_PARAM set[] = {VARL_PARAM_make_octet_string("tls1multi_aad", const_cast<unsigned char*>(p->inp), p->len),
                            VARL_PARAM_make_uint("tls1multi_interleave", &interleave), VARL_PARAM_make_terminator()};
        // A failed set returns the provider's own code, which may be negative, while a failed
        // query below always gives 0.
        if ((ret = apply(ctx, set)) <= 0) return ret;
        size_t packlen = 0;
        VARL_PARAM get[] = {VARL_PARAM_make_size("tls1multi_aadpacklen", &packlen),
                            VARL_PARAM_make_uint("tls1multi_interleave", &interleave), VARL_PARAM_make_terminator()};
        if (query(ctx, get) <= 0 || packlen > 0x7FFFFFFF) return 0;
        p->interleave = interleave;
        return static_cast<int>(packlen);
    }
    // The encrypt step passes the interleave in but does not store it back, and its result is the
    // output length read from the provider.
    VARL_PARAM set[] = {VARL_PARAM_make_octet_string("tls1multi_enc", p->out, p->len),
                        VARL_PARAM_make_octet_string("tls1multi_encin", const_cast<unsigned char*>(p->inp), p->len),
                        VARL_PARAM_make_uint("tls1multi_interleave", &interleave), VARL_PARAM_make_terminator()};
    if ((ret = apply(ctx, set)) <= 0) return ret;
    return read_size(ctx, "tls1multi_enclen");
}

// The control table of provider ciphers. Negative lengths of octet-string
// parameters are refused before the provider is asked.
int provider_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    const tamzel::direct::CipherEntries* direct = ctx->cipher->fns.direct;
    // The direct entries take a size_t, so a negative arg skips them and is refused by the switch
    // below.
    if (direct && ctx->algctx && arg >= 0) {
        if (type == kCtrlGetTag && direct->get_tag)
            return tamzel::call(direct->get_tag, ctx->algctx, static_cast<unsigned char*>(ptr),
                                static_cast<size_t>(arg));
        if (type == kCtrlSetTag && direct->set_tag)
            return tamzel::call(direct->set_tag, ctx->algctx, static_cast<const unsigned char*>(ptr),
                                static_cast<size_t>(arg));
    }
    switch (type) {
        // Nothing is sent to the provider for this control; it simply succeeds.
        case kCtrlInitialise: return 1;
        case kCtrlSetKeyLength: return arg < 0 ? 0 : set_size(ctx, "keylen", static_cast<size_t>(arg));
        // The bit count goes out through ptr as an int, and the return value is only the status of
        // the read. A null ptr is allowed and drops the value.
        case kCtrlGetRc2KeyBits: {
            size_t v = 0;
            const int ret = get_one(ctx, VARL_PARAM_make_size("keybits", &v));
            if (ret > 0 && ptr) *static_cast<int*>(ptr) = static_cast<int>(v);
            return ret;
        }
        case kCtrlSetRc2KeyBits: return arg < 0 ? 0 : set_size(ctx, "keybits", static_cast<size_t>(arg));
        case kCtrlGetRc5Rounds: {
            if (arg < 0) return 0;
            unsigned v = 0;
            const int ret = get_one(ctx, VARL_PARAM_make_uint("rounds", &v));
            if (ret > 0 && ptr) *static_cast<int*>(ptr) = static_cast<int>(v);
            return ret;
        }
        case kCtrlSetRc5Rounds: return arg < 0 ? 0 : set_uint(ctx, "rounds", static_cast<unsigned>(arg));
        case kCtrlRandomKey: return arg < 0 ? 0 : get_octets(ctx, "randkey", ptr, arg);
        case kCtrlSetIvLength:
            if (arg < 0) return 0;
            // Forgotten before the provider is asked, so even a refused length leaves no cached
            // value behind.
            ctx->iv_len = -1;
            return set_size(ctx, "ivlen", static_cast<size_t>(arg));
        case kCtrlGetTag: return arg < 0 ? 0 : get_octets(ctx, "tag", ptr, arg);
        case kCtrlSetTag: return arg < 0 ? 0 : set_octets(ctx, "tag", ptr, arg);
        case kCtrlSetFixedIv: return arg < 0 ? 0 : set_octets(ctx, "tlsivfixed", ptr, arg);
        // A negative arg is not refused here but passed on as a length of 0.
        case kCtrlGenerateIv: return get_octets(ctx, "tlsivgen", ptr, arg < 0 ? 0 : arg);
        case kCtrlSetCcmL:
            // In CCM the length field of L bytes and the nonce share 15 bytes, so the control is
            // translated to an IV length of 15 - L. L = 3 gives a 12-byte nonce, and the limits 2
            // and 8 give 13 and 7.
            if (arg < 2 || arg > 8) return 0;
            ctx->iv_len = -1;
            return set_size(ctx, "ivlen", static_cast<size_t>(15 - arg));
        case kCtrlTlsAad: {
            if (arg < 0) return 0;
            // On success the caller gets the padding size, not 1. It is read after the AAD has
            // been handed over.
            const int ret = set_octets(ctx, "tlsaad", ptr, arg);
            if (ret <= 0) return ret;
            size_t pad = 0;
            if (get_one(ctx, VARL_PARAM_make_size("tlsaadpad", &pad)) <= 0 || pad > 0x7FFFFFFF) return 0;
            return static_cast<int>(pad);
        }
        // A negative length gives -1 here, not 0, and EVP_CIPHER_CTX_ctrl turns that into a "not
        // implemented" error and a result of 0.
        case kCtrlSetMacKey: return arg < 0 ? -1 : set_octets(ctx, "mackey", ptr, arg);
        case kCtrlSetInvocationIv: return arg < 0 ? 0 : set_octets(ctx, "tlsivinv", ptr, arg);
        case kCtrlTlsMultiAad:
        case kCtrlTlsMultiEncrypt:
        case kCtrlTlsMultiMaxBuffer: return provider_multiblock(ctx, type, arg, ptr);
        case kCtrlSpeed: return arg < 0 ? 0 : set_uint(ctx, "speed", static_cast<unsigned>(arg));
        // The error is raised here and 0 returned, since a -1 would make EVP_CIPHER_CTX_ctrl raise
        // the same error again.
        default: raise_ctrl(EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED); return 0;
    }
}

// Null for a cipher without a provider, so the parameter listings below can be asked for either
// kind.
void* provctx_of(const EVP_CIPHER* c) { return c && c->prov ? varl_provider_context(c->prov) : nullptr; }

}  // namespace

extern "C" {

int EVP_CIPHER_CTX_ctrl(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    if (!ctx || !ctx->cipher) {
        raise_ctrl(EVP_R_NO_CIPHER_SET);
        return 0;
    }
    int ret;
    const tamzel::direct::CipherEntries* direct = ctx->cipher->fns.direct;
    if (direct && ctx->cipher->prov && ctx->algctx && arg >= 0 && type == kCtrlGetTag && direct->get_tag) {
        // The tag of each sealed message, without the control table.
        ret = tamzel::call(direct->get_tag, ctx->algctx, static_cast<unsigned char*>(ptr), static_cast<size_t>(arg));
    } else if (ctx->cipher->prov) {
        ret = provider_ctrl(ctx, type, arg, ptr);
    } else {
        if (!ctx->cipher->ctrl) {
            raise_ctrl(EVP_R_CTRL_NOT_IMPLEMENTED);
            return 0;
        }
        // The IV length may change: the cached one is forgotten.
        if (type == kCtrlSetIvLength || type == kCtrlSetCcmL) ctx->iv_len = -1;
        ret = tamzel::call(ctx->cipher->ctrl, ctx, type, arg, ptr);
    }
    // Only -1 means an unknown control. Other values pass through unchanged, among them lengths
    // and other negative codes, so callers should test for a result above 0.
    if (ret == -1) {
        raise_ctrl(EVP_R_CTRL_OPERATION_NOT_IMPLEMENTED);
        return 0;
    }
    return ret;
}

// A provider cipher is asked through its "keylen" parameter, a legacy cipher with its own
// key-length control through that control, and a legacy cipher of variable length just has the new
// length recorded in the context.
int EVP_CIPHER_CTX_set_key_length(EVP_CIPHER_CTX* ctx, int keylen) {
    constexpr const char* fn = "EVP_CIPHER_CTX_set_key_length";
    if (!ctx || !ctx->cipher) {
        VARL_RAISE_AS(fn, ERR_LIB_EVP, EVP_R_NO_CIPHER_SET);
        return 0;
    }
    const EVP_CIPHER* c = ctx->cipher;
    if (c->prov) {
        // The length already in force is accepted even by a provider cipher that has no settable
        // "keylen".
        if (EVP_CIPHER_CTX_key_length_of(ctx) == keylen) return 1;
        if (keylen < 0 || !VARL_PARAM_find_const(EVP_CIPHER_CTX_writable_params(ctx), "keylen")) {
            VARL_RAISE_AS(fn, ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (set_size(ctx, "keylen", static_cast<size_t>(keylen)) <= 0) return 0;
        // Recorded only after the provider has accepted it, so a refusal leaves the context's
        // value as it was.
        ctx->key_len = keylen;
        return 1;
    }
    // This comes before the equality test, so such a cipher sees the control even when the length
    // does not change.
    if (c->flags & kCtrlKeyLength) return EVP_CIPHER_CTX_ctrl(ctx, kCtrlSetKeyLength, keylen, nullptr);
    if (EVP_CIPHER_CTX_key_length_of(ctx) == keylen) return 1;
    if (keylen > 0 && (c->flags & kVariableLength)) {
        ctx->key_len = keylen;
        return 1;
    }
    VARL_RAISE_AS(fn, ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH);
    return 0;
}

int EVP_CIPHER_CTX_choose_padding(EVP_CIPHER_CTX* ctx, int pad) {
    if (!ctx) return 0;
    // The flag is updated before the cipher is looked at: without a cipher the call returns 0, yet
    // the choice stays in the context. A legacy cipher needs no more than the flag.
    if (pad)
        ctx->flags &= ~kCtxNoPadding;
    else
        ctx->flags |= kCtxNoPadding;
    if (!ctx->cipher) return 0;
    if (!ctx->cipher->prov) return 1;
    return set_uint(ctx, "padding", static_cast<unsigned>(pad)) != 0 ? 1 : 0;
}

// A record with its own random-key control gets the key length as the
// length of the key buffer.
int EVP_CIPHER_CTX_random_key(EVP_CIPHER_CTX* ctx, unsigned char* key) {
    if (!ctx || !ctx->cipher) return 0;
    const int kl = EVP_CIPHER_CTX_key_length_of(ctx);
    // The control still runs when the length is negative, with 0 in its place; the general path
    // below refuses any length that is not positive.
    if (ctx->cipher->flags & kRandKey) return EVP_CIPHER_CTX_ctrl(ctx, kCtrlRandomKey, kl < 0 ? 0 : kl, key);
    if (kl <= 0) return 0;
    // The random bytes come from the library context of the cipher's provider; a legacy cipher
    // passes null.
    VARL_LIBRARY_CONTEXT* libctx = ctx->cipher->prov ? varl_provider_lib_ctx(ctx->cipher->prov) : nullptr;
    return RAND_priv_bytes_ex(libctx, key, static_cast<size_t>(kl), 0) == 1 ? 1 : 0;
}

int EVP_CIPHER_CTX_apply_params(EVP_CIPHER_CTX* ctx, const VARL_PARAM* params) {
    // The parameters may include a new IV length, so the cached one is dropped on every call, even
    // one that then fails. ctx must not be null.
    ctx->iv_len = -1;
    if (!ctx->cipher || !ctx->cipher->fns.set_ctx_params) return 0;
    return tamzel::call(ctx->cipher->fns.set_ctx_params, ctx->algctx, params);
}

// Reading changes no cached field. ctx must not be null, though a context without a cipher gives
// 0.
int EVP_CIPHER_CTX_read_params(EVP_CIPHER_CTX* ctx, VARL_PARAM* params) {
    if (!ctx->cipher || !ctx->cipher->fns.get_ctx_params) return 0;
    return tamzel::call(ctx->cipher->fns.get_ctx_params, ctx->algctx, params);
}

// Asks about the cipher itself, so no algorithm context is passed.
int EVP_CIPHER_query_params(EVP_CIPHER* cipher, VARL_PARAM* params) {
    if (!cipher || !cipher->fns.get_params) return 0;
    return tamzel::call(cipher->fns.get_params, params);
}

const VARL_PARAM* EVP_CIPHER_readable_params(const EVP_CIPHER* cipher) {
    if (!cipher || !cipher->fns.gettable_params) return nullptr;
    return tamzel::call(cipher->fns.gettable_params, provctx_of(cipher));
}

const VARL_PARAM* EVP_CIPHER_readable_ctx_params(const EVP_CIPHER* cipher) {
    if (!cipher || !cipher->fns.gettable_ctx_params) return nullptr;
    // No context exists at this level, so the provider gets null in its place and can only answer
    // for the cipher in general.
    return tamzel::call(cipher->fns.gettable_ctx_params, static_cast<void*>(nullptr), provctx_of(cipher));
}

const VARL_PARAM* EVP_CIPHER_writable_ctx_params(const EVP_CIPHER* cipher) {
    if (!cipher || !cipher->fns.settable_ctx_params) return nullptr;
    return tamzel::call(cipher->fns.settable_ctx_params, static_cast<void*>(nullptr), provctx_of(cipher));
}

const VARL_PARAM* EVP_CIPHER_CTX_readable_params(EVP_CIPHER_CTX* ctx) {
    const EVP_CIPHER* c = ctx ? ctx->cipher : nullptr;
    if (!c || !c->fns.gettable_ctx_params) return nullptr;
    // The live algorithm context is passed along, so the answer can depend on its state, unlike
    // that of EVP_CIPHER_readable_ctx_params.
    return tamzel::call(c->fns.gettable_ctx_params, ctx->algctx, provctx_of(c));
}

// EVP_CIPHER_CTX_set_key_length searches this list for "keylen" before it tries to change the
// length. A null context or cipher gives null.
const VARL_PARAM* EVP_CIPHER_CTX_writable_params(EVP_CIPHER_CTX* ctx) {
    const EVP_CIPHER* c = ctx ? ctx->cipher : nullptr;
    if (!c || !c->fns.settable_ctx_params) return nullptr;
    return tamzel::call(c->fns.settable_ctx_params, ctx->algctx, provctx_of(c));
}

}  // extern "C"

TAMZEL_SLOT(EVP_CIPHER_CTX_set_key_length, EVP_CIPHER_CTX_set_key_length);
TAMZEL_SLOT(EVP_CIPHER_CTX_choose_padding, EVP_CIPHER_CTX_choose_padding);
TAMZEL_SLOT(EVP_CIPHER_CTX_ctrl, EVP_CIPHER_CTX_ctrl);
TAMZEL_SLOT(EVP_CIPHER_CTX_random_key, EVP_CIPHER_CTX_random_key);
TAMZEL_SLOT(EVP_CIPHER_query_params, EVP_CIPHER_query_params);
TAMZEL_SLOT(EVP_CIPHER_CTX_apply_params, EVP_CIPHER_CTX_apply_params);
TAMZEL_SLOT(EVP_CIPHER_CTX_read_params, EVP_CIPHER_CTX_read_params);
TAMZEL_SLOT(EVP_CIPHER_readable_params, EVP_CIPHER_readable_params);
TAMZEL_SLOT(EVP_CIPHER_writable_ctx_params, EVP_CIPHER_writable_ctx_params);
TAMZEL_SLOT(EVP_CIPHER_readable_ctx_params, EVP_CIPHER_readable_ctx_params);
TAMZEL_SLOT(EVP_CIPHER_CTX_writable_params, EVP_CIPHER_CTX_writable_params);
TAMZEL_SLOT(EVP_CIPHER_CTX_readable_params, EVP_CIPHER_CTX_readable_params);
