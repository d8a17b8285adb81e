// KDF contexts: creation, copies, reset, the size reader and derivation.
#include "internal/evp_mac_kdf.h"
#include "internal/slots.h"

using tamzel::call;

extern "C" {

EVP_KDF_CTX* EVP_KDF_CTX_new(EVP_KDF* kdf) { return tamzel::evp::context_new<EVP_KDF_CTX>(kdf); }
void EVP_KDF_CTX_dispose(EVP_KDF_CTX* ctx) { tamzel::evp::context_dispose(ctx); }
EVP_KDF_CTX* EVP_KDF_CTX_dup(const EVP_KDF_CTX* src) { return tamzel::evp::context_dup(src); }
// Hands out the context's own method pointer and adds no reference, so the caller must not release
// it on the strength of this call.
const EVP_KDF* EVP_KDF_CTX_method_of(EVP_KDF_CTX* ctx) { return ctx->meth; }

// A null context or a method with no reset entry makes this a silent no-op, and the void return
// cannot tell the caller so.
void EVP_KDF_CTX_restart(EVP_KDF_CTX* ctx) {
    if (ctx && ctx->meth->fns.reset) call(ctx->meth->fns.reset, ctx->algctx);
}

// Unlike the MAC readers, a failing context getter falls through to the
// method getter.
size_t EVP_KDF_CTX_output_size(EVP_KDF_CTX* ctx) {
    if (!ctx) return 0;
    size_t size = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
    const evp_kdf_fns& f = ctx->meth->fns;
    // Only a failed call moves on to the method getter. A context getter that succeeds without
    // writing the value ends the search here with size still 0.
    if (f.get_ctx_params && call(f.get_ctx_params, ctx->algctx, params)) return size;
    if (f.get_params && call(f.get_params, params)) return size;
    return 0;
}

// The derive entry is called without a test for null because from_algorithm in kdf_meth.cc counts
// it as required. A null context gives 0, the failure result.
int EVP_KDF_derive_key(EVP_KDF_CTX* ctx, unsigned char* key, size_t keylen, const VARL_PARAM* params) {
    return ctx ? call(ctx->meth->fns.derive, ctx->algctx, key, keylen, params) : 0;
}

const tamzel::direct::Tls13KdfEntries* evp_kdf_ctx_tls13_entries(EVP_KDF_CTX* ctx, void** algctx) {
    // On this return *algctx stays unwritten, so the caller must look at the result before using
    // it.
    if (!ctx || !ctx->meth->fns.tls13_entries) return nullptr;
    *algctx = ctx->algctx;
    return call(ctx->meth->fns.tls13_entries);
}

int EVP_KDF_CTX_read_params(EVP_KDF_CTX* ctx, VARL_PARAM* params) {
    const evp_kdf_fns& f = ctx->meth->fns;
    // With no getter the result is 1 and params is left just as the caller filled it, so success
    // does not prove that a value was read.
    return f.get_ctx_params ? call(f.get_ctx_params, ctx->algctx, params) : 1;
}

int EVP_KDF_CTX_apply_params(EVP_KDF_CTX* ctx, const VARL_PARAM* params) {
    const evp_kdf_fns& f = ctx->meth->fns;
    return f.set_ctx_params ? call(f.set_ctx_params, ctx->algctx, params) : 1;
}

const VARL_PARAM* EVP_KDF_CTX_param_list(EVP_KDF_CTX* ctx) {
    // Passes the live algctx, where EVP_KDF_ctx_param_list has no context and passes nullptr.
    return tamzel::evp::method_list(ctx->meth, ctx->meth->fns.gettable_ctx_params, ctx->algctx);
}

const VARL_PARAM* EVP_KDF_CTX_settable_list(EVP_KDF_CTX* ctx) {
    return tamzel::evp::method_list(ctx->meth, ctx->meth->fns.settable_ctx_params, ctx->algctx);
}

}  // extern "C"

TAMZEL_SLOT(EVP_KDF_CTX_new, EVP_KDF_CTX_new);
TAMZEL_SLOT(EVP_KDF_CTX_dispose, EVP_KDF_CTX_dispose);
TAMZEL_SLOT(EVP_KDF_CTX_dup, EVP_KDF_CTX_dup);
TAMZEL_SLOT(EVP_KDF_CTX_method_of, EVP_KDF_CTX_method_of);
TAMZEL_SLOT(EVP_KDF_CTX_restart, EVP_KDF_CTX_restart);
TAMZEL_SLOT(EVP_KDF_CTX_output_size, EVP_KDF_CTX_output_size);
TAMZEL_SLOT(EVP_KDF_derive_key, EVP_KDF_derive_key);
TAMZEL_SLOT(EVP_KDF_CTX_read_params, EVP_KDF_CTX_read_params);
TAMZEL_SLOT(EVP_KDF_CTX_apply_params, EVP_KDF_CTX_apply_params);
TAMZEL_SLOT(EVP_KDF_CTX_param_list, EVP_KDF_CTX_param_list);
TAMZEL_SLOT(EVP_KDF_CTX_settable_list, EVP_KDF_CTX_settable_list);
