// The generic parameter calls every front-end query and setting goes
// through: 0 without a method, -1 for a method without provider.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/evp_impl.h"
#include "varnel/evp.h"

namespace {

// Runs one provider parameter function picked from the method table of a digest or cipher and
// turns its absence into a fixed result. The entry points differ only in the function pointer and
// the error they hand to generic, which makes the checks and the call, so callers get the same
// result codes for digests and ciphers.
void geterr() { VARL_RAISE(ERR_LIB_EVP, EVP_R_CANNOT_GET_PARAMETERS); }
void seterr() { VARL_RAISE(ERR_LIB_EVP, EVP_R_CANNOT_SET_PARAMETERS); }

template <class Method, class Fn, class... A>
int generic(const Method* m, Fn fn, void (*missing)(), A... args) {
    if (!m) return 0;
    if (!m->prov) return -1;
    // Of the three early exits only this one raises an error; the two above return silently.
    if (!fn) {
        missing();
        return 0;
    }
    return tamzel::call(fn, args...);
}

}  // namespace

extern "C" {

int evp_md_query_generic(const EVP_MD* md, VARL_PARAM* params) {
    // The argument is evaluated before generic can test md, so a null md has to be caught here
    // too.
    return generic(md, md ? md->fns.get_params : nullptr, geterr, params);
}
int evp_md_ctx_query_generic(const EVP_MD* md, void* algctx, VARL_PARAM* params) {
    return generic(md, md ? md->fns.get_ctx_params : nullptr, geterr, algctx, params);
}
int evp_md_ctx_apply_generic(const EVP_MD* md, void* algctx, const VARL_PARAM* params) {
    return generic(md, md ? md->fns.set_ctx_params : nullptr, seterr, algctx, params);
}
int evp_cipher_query_generic(const EVP_CIPHER* c, VARL_PARAM* params) {
    return generic(c, c ? c->fns.get_params : nullptr, geterr, params);
}
int evp_cipher_ctx_query_generic(const EVP_CIPHER* c, void* algctx, VARL_PARAM* params) {
    return generic(c, c ? c->fns.get_ctx_params : nullptr, geterr, algctx, params);
}
int evp_cipher_ctx_apply_generic(const EVP_CIPHER* c, void* algctx, const VARL_PARAM* params) {
    return generic(c, c ? c->fns.set_ctx_params : nullptr, seterr, algctx, params);
}

}  // extern "C"
