// Pieces the ECX, MAC and KDF key managers share.
#ifndef TAMZEL_PROVIDERS_KMGMT_LOCAL_H
#define TAMZEL_PROVIDERS_KMGMT_LOCAL_H

#include "internal/call.h"
#include "internal/evp_pkey.h"
#include "internal/prov.h"
#include "varnel/param_build.h"

namespace tamzel::kmgmt {

inline VARL_LIBRARY_CONTEXT* libctx_of(void* provctx) {
    return provctx != nullptr ? varl_prov_ctx_library_context(static_cast<VARL_PROV_CONTEXT*>(provctx)) : nullptr;
}

// Hands what the builder holds to an export callback (when ok) and frees
// the builder; the callback's answer, or 0.
inline int export_built(VARL_PARAM_BLD* bld, bool ok, varl_param_callback_fn cb, void* cbarg) {
    VARL_PARAM* params = ok ? VARL_PARAM_BLD_to_param(bld) : nullptr;
    int r = 0;
    if (params != nullptr) r = tamzel::call(cb, static_cast<const VARL_PARAM*>(params), cbarg);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    return r;
}

}  // namespace tamzel::kmgmt

#endif
