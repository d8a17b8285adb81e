// What the RFC 3779 address and AS identifier walks share: error reporting
// through the verify callback and the two entry points around each walk.
#ifndef TAMZEL_CRYPTO_X509V3_V3_RFC3779_H
#define TAMZEL_CRYPTO_X509V3_V3_RFC3779_H

#include "internal/call.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "varnel/x509_vfy.h"

namespace tamzel::x509v3 {

// With a context, reports through its callback; the walk goes on only when
// the callback says so. Without one, the first error ends the walk.
struct ResourceWalk {
    X509_STORE_CTX* ctx;
    int ret = 1;
    bool report(int code, int depth, X509* cert) {
        if (ctx == nullptr) {
            ret = 0;
            return false;
        }
        ctx->error = code;
        ctx->error_depth = depth;
        ctx->current_cert = cert;
        ret = tamzel::call(ctx->verify_cb, 0, ctx);
        return ret != 0;
    }
};

inline X509* chain_cert_at(const VARNEL_PTR_STACK* chain, int i) {
    return static_cast<X509*>(VARNEL_sk_value(chain, i));
}

// The context's chain through the walk (the extension from the leaf).
template <class Ext>
int check_chain_with(X509_STORE_CTX* ctx, int (*walk)(X509_STORE_CTX*, VARNEL_PTR_STACK*, Ext*)) {
    if (ctx == nullptr)
        return 0;
    if (VARNEL_sk_count(ctx->chain) <= 0 || ctx->verify_cb == nullptr) {
        ctx->error = X509_V_ERR_UNSPECIFIED;
        return 0;
    }
    return walk(ctx, ctx->chain, nullptr);
}

// An extension checked against a chain without a context.
template <class Ext>
int check_resource_set_with(VARNEL_PTR_STACK* chain, Ext* ext, int allow_inheritance, bool has_inherit,
                            int (*walk)(X509_STORE_CTX*, VARNEL_PTR_STACK*, Ext*)) {
    if (ext == nullptr)
        return 1;
    if (VARNEL_sk_count(chain) <= 0)
        return 0;
    if (!allow_inheritance && has_inherit)
        return 0;
    return walk(nullptr, chain, ext);
}

}  // namespace tamzel::x509v3

#endif
