// What the provider implementations share around their key data: the
// library context of a provider context, the reference-taking load of the
// key managers, and handing a parameter builder's contents to an export
// callback.
#ifndef TAMZEL_INTERNAL_PROV_HELPERS_H
#define TAMZEL_INTERNAL_PROV_HELPERS_H

#include <cstddef>

#include "internal/call.h"
#include "internal/evp_pkey.h"
#include "internal/prov.h"
#include "varnel/param_build.h"
#include "varnel/params.h"

namespace tamzel::prov {

// The library context of a provider context (NULL for none).
inline VARL_LIBRARY_CONTEXT* libctx_of(const void* provctx) {
    return varl_prov_ctx_library_context(static_cast<const VARL_PROV_CONTEXT*>(provctx));
}

// A key manager's load: the reference is the address of a key pointer of
// the manager's type. The key is handed over (the pointer cleared) when the
// reference has a pointer's size and `accept` takes the key; otherwise NULL
// and the key stays where it was.
template <class Key, class Accept>
void* take_referenced_key(const void* reference, size_t reference_sz, Accept accept) {
    if (!varl_prov_available() || reference == nullptr || reference_sz != sizeof(Key*)) return nullptr;
    Key** slot = static_cast<Key**>(const_cast<void*>(reference));
    Key* key = *slot;
    if (key == nullptr || !accept(static_cast<const Key*>(key))) return nullptr;
    *slot = nullptr;
    return key;
}
template <class Key>
void* take_referenced_key(const void* reference, size_t reference_sz) {
    return take_referenced_key<Key>(reference, reference_sz, [](const Key*) { return true; });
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

}  // namespace tamzel::prov

#endif
