// MAC contexts: creation, copies, the size readers, finishing and the
// one-shot MAC.
#include <cstring>

#include "internal/evp_mac_kdf.h"
#include "internal/slots.h"
#include "varnel/evp.h"

namespace {

using tamzel::call;

// Gives EVP_Q_mac a non-null key pointer when the key is empty and there is no data pointer to
// borrow. The key length is 0 there.
constexpr unsigned char kNoBytes[1] = {0};

// A size value read under `key` from the context getter, else (only when
// there is none) from the method getter.
size_t size_param(EVP_MAC_CTX* ctx, const char* key) {
    if (!ctx || !ctx->algctx) return 0;
    size_t size = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_size(key, &size), VARL_PARAM_make_terminator()};
    const evp_mac_fns& f = ctx->meth->fns;
    // When a context getter exists its answer is final: a failure gives 0 and the method getter is
    // not tried.
    if (f.get_ctx_params) return call(f.get_ctx_params, ctx->algctx, params) ? size : 0;
    if (f.get_params) return call(f.get_params, params) ? size : 0;
    return 0;
}

// The error for a buffer below the MAC's size.
bool refused_as_small(size_t outsize, size_t macsize) {
    // An exact fit is enough: with a macsize of 32, an outsize of 32 passes and 31 raises the
    // error.
    if (outsize >= macsize) return false;
    VARL_RAISE(ERR_LIB_EVP, EVP_R_BUFFER_TOO_SMALL);
    return true;
}

// The method's final into a buffer that holds the MAC.
inline int run_final(const evp_mac_fns& f, void* algctx, unsigned char* out, size_t* outl, size_t outsize) {
    // The local length gives final a place to write even when the caller passed no outl. It starts
    // at 0 and is copied out whatever final returns, so the caller must check the result before
    // trusting *outl.
    size_t len = 0;
    const int r = call(f.final, algctx, out, &len, outsize);
    if (outl) *outl = len;
    return r;
}

// The general finish behind EVP_MAC_finish, EVP_MAC_finish_xof and EVP_Q_mac. Its checks run
// before the xof setting and before final, so a refused call leaves the MAC state unfinished.
[[gnu::noinline]] int mac_final(EVP_MAC_CTX* ctx, int xof, unsigned char* out, size_t* outl, size_t outsize) {
    if (!ctx || !ctx->meth) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM);
        return 0;
    }
    const evp_mac_fns& f = ctx->meth->fns;
    if (!f.final) {
        VARL_RAISE(ERR_LIB_EVP, EVP_R_FINAL_ERROR);
        return 0;
    }
    const size_t macsize = EVP_MAC_CTX_output_size(ctx);
    // A null out is a size query: it reports the size and returns before final, so the same
    // context can still be finished afterwards. EVP_Q_mac relies on this to size its buffer.
    if (!out) {
        if (!outl) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER);
            return 0;
        }
        *outl = macsize;
        return 1;
    }
    if (refused_as_small(outsize, macsize)) return 0;
    // Must precede final, which produces the output. The size was read above, before this setting,
    // so an xof caller's buffer is held to the size the context reported without it.
    if (xof && f.set_ctx_params) {
        int on = 1;
        VARL_PARAM params[] = {VARL_PARAM_make_int("xof", &on), VARL_PARAM_make_terminator()};
        if (call(f.set_ctx_params, ctx->algctx, static_cast<const VARL_PARAM*>(params)) <= 0) {
            VARL_RAISE(ERR_LIB_EVP, EVP_R_SETTING_XOF_FAILED);
            return 0;
        }
    }
    return run_final(f, ctx->algctx, out, outl, outsize);
}

}  // namespace

extern "C" {

EVP_MAC_CTX* EVP_MAC_CTX_new(EVP_MAC* mac) { return tamzel::evp::context_new<EVP_MAC_CTX>(mac); }
void EVP_MAC_CTX_dispose(EVP_MAC_CTX* ctx) { tamzel::evp::context_dispose(ctx); }
EVP_MAC_CTX* EVP_MAC_CTX_dup(const EVP_MAC_CTX* src) { return tamzel::evp::context_dup(src); }
// Returns the context's own pointer with no reference added; a caller that keeps it beyond the
// context must take one with EVP_MAC_add_ref.
EVP_MAC* EVP_MAC_CTX_method_of(EVP_MAC_CTX* ctx) { return ctx->meth; }

size_t EVP_MAC_CTX_output_size(EVP_MAC_CTX* ctx) {
    // The typed entry wins over the parameter getters. EVP_MAC_finish uses the same entry under
    // the same algctx condition, so both finish paths check against the same size.
    if (ctx && ctx->algctx && ctx->meth->fns.output_size) return call(ctx->meth->fns.output_size, ctx->algctx);
    return size_param(ctx, "size");
}
size_t EVP_MAC_CTX_block_size_of(EVP_MAC_CTX* ctx) { return size_param(ctx, "block-size"); }

// The init entry, like update below, is called without a null test because from_algorithm in
// mac_meth.cc counts both as required.
int EVP_MAC_start(EVP_MAC_CTX* ctx, const unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    return call(ctx->meth->fns.init, ctx->algctx, key, keylen, params);
}

int EVP_MAC_feed(EVP_MAC_CTX* ctx, const unsigned char* data, size_t len) {
    return call(ctx->meth->fns.update, ctx->algctx, data, len);
}

// A buffer given to a context whose method reads its size through the
// typed entry: the steps of the general finish without the ones that cannot
// apply.
int EVP_MAC_finish(EVP_MAC_CTX* ctx, unsigned char* out, size_t* outl, size_t outsize) {
    if (ctx && ctx->meth && out && ctx->algctx) {
        const evp_mac_fns& f = ctx->meth->fns;
        if (f.final && f.output_size)
            return refused_as_small(outsize, call(f.output_size, ctx->algctx))
                       ? 0
                       : run_final(f, ctx->algctx, out, outl, outsize);
    }
    // Size queries, null contexts and methods without the typed size entry end up here, where the
    // errors are raised.
    return mac_final(ctx, 0, out, outl, outsize);
}

int EVP_MAC_finish_xof(EVP_MAC_CTX* ctx, unsigned char* out, size_t outsize) {
    // Passing no outl means a null out cannot be a size query here; mac_final raises the null
    // parameter error instead.
    return mac_final(ctx, 1, out, nullptr, outsize);
}

int EVP_MAC_CTX_read_params(EVP_MAC_CTX* ctx, VARL_PARAM* params) {
    const evp_mac_fns& f = ctx->meth->fns;
    return f.get_ctx_params ? call(f.get_ctx_params, ctx->algctx, params) : 1;
}

int EVP_MAC_CTX_apply_params(EVP_MAC_CTX* ctx, const VARL_PARAM* params) {
    const evp_mac_fns& f = ctx->meth->fns;
    return f.set_ctx_params ? call(f.set_ctx_params, ctx->algctx, params) : 1;
}

const VARL_PARAM* EVP_MAC_CTX_param_list(EVP_MAC_CTX* ctx) {
    return tamzel::evp::method_list(ctx->meth, ctx->meth->fns.gettable_ctx_params, ctx->algctx);
}

const VARL_PARAM* EVP_MAC_CTX_settable_list(EVP_MAC_CTX* ctx) {
    return tamzel::evp::method_list(ctx->meth, ctx->meth->fns.settable_ctx_params, ctx->algctx);
}

unsigned char* EVP_Q_mac(VARL_LIBRARY_CONTEXT* libctx, const char* name, const char* propq, const char* subalg,
                         const VARL_PARAM* params, const void* key, size_t keylen, const unsigned char* data,
                         size_t datalen, unsigned char* out, size_t outsize, size_t* outlen) {
    // Cleared first so that every failure path leaves the caller with length 0.
    if (outlen) *outlen = 0;
    EVP_MAC* mac = EVP_MAC_obtain(libctx, name, propq);
    if (!mac) return nullptr;
    // Two terminators make a valid empty list, so sub can be applied below even when there is no
    // subalg.
    VARL_PARAM sub[2] = {VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    if (subalg) {
        const VARL_PARAM* settable = EVP_MAC_ctx_settable_list(mac);
        // The method's settable list decides which name subalg goes under. Digest is looked up
        // first, so a method that lists both gets it as the digest.
        const char* as = VARL_PARAM_find_const(settable, "digest")   ? "digest"
                         : VARL_PARAM_find_const(settable, "cipher") ? "cipher"
                                                                      : nullptr;
        if (!as) {
            VARL_RAISE(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT);
            // This return skips the cleanup at the end, so the fetched method has to be released
            // here.
            EVP_MAC_release(mac);
            return nullptr;
        }
        sub[0] = VARL_PARAM_make_utf8_string(as, const_cast<char*>(subalg), 0);
    }
    // An empty key is still a key: the MAC starts keyed with zero bytes.
    if (!key && keylen == 0) key = data ? data : kNoBytes;
    unsigned char* res = nullptr;
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    // The chain stops at the first failure with res still null. The sub-algorithm goes in before
    // the caller's params, and both before the key, so init runs on a configured context.
    if (ctx && EVP_MAC_CTX_apply_params(ctx, sub) && (!params || EVP_MAC_CTX_apply_params(ctx, params)) &&
        EVP_MAC_start(ctx, static_cast<const unsigned char*>(key), keylen, params) &&
        EVP_MAC_feed(ctx, data, datalen)) {
        size_t len = 0;
        if (out) {
            if (mac_final(ctx, 0, out, &len, outsize)) res = out;
        } else if (mac_final(ctx, 0, nullptr, &len, 0)) {
            // The query above set len, and this buffer is made to fit it. One byte is asked for
            // when len is 0, since a zero-size allocation may return null and look like a failure.
            // On success the buffer goes to the caller, who must free it.
            auto* buf = static_cast<unsigned char*>(VARL_malloc(len ? len : 1));
            if (buf && mac_final(ctx, 0, buf, &len, len))
                res = buf;
            else
                VARL_free(buf);
        }
        if (res && outlen) *outlen = len;
    }
    // Success and failure both pass through here once the context has been tried, so the context
    // and the reference from EVP_MAC_obtain are given up once.
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
    return res;
}

}  // extern "C"

TAMZEL_SLOT(EVP_MAC_CTX_new, EVP_MAC_CTX_new);
TAMZEL_SLOT(EVP_MAC_CTX_dispose, EVP_MAC_CTX_dispose);
TAMZEL_SLOT(EVP_MAC_CTX_dup, EVP_MAC_CTX_dup);
TAMZEL_SLOT(EVP_MAC_CTX_method_of, EVP_MAC_CTX_method_of);
TAMZEL_SLOT(EVP_MAC_CTX_output_size, EVP_MAC_CTX_output_size);
TAMZEL_SLOT(EVP_MAC_CTX_block_size_of, EVP_MAC_CTX_block_size_of);
TAMZEL_SLOT(EVP_MAC_start, EVP_MAC_start);
TAMZEL_SLOT(EVP_MAC_feed, EVP_MAC_feed);
TAMZEL_SLOT(EVP_MAC_finish, EVP_MAC_finish);
TAMZEL_SLOT(EVP_MAC_finish_xof, EVP_MAC_finish_xof);
TAMZEL_SLOT(EVP_MAC_CTX_read_params, EVP_MAC_CTX_read_params);
TAMZEL_SLOT(EVP_MAC_CTX_apply_params, EVP_MAC_CTX_apply_params);
TAMZEL_SLOT(EVP_MAC_CTX_param_list, EVP_MAC_CTX_param_list);
TAMZEL_SLOT(EVP_MAC_CTX_settable_list, EVP_MAC_CTX_settable_list);
TAMZEL_SLOT(EVP_Q_mac, EVP_Q_mac);
