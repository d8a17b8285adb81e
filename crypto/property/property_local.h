// Shared inside the property module.
#ifndef TAMZEL_PROPERTY_LOCAL_H
#define TAMZEL_PROPERTY_LOCAL_H

#include "internal/property.h"

namespace tamzel::property {

// The context's string tables, or nullptr.
PROPERTY_STRINGS* strings_of(VARL_LIBRARY_CONTEXT* ctx);
// A new set with room for n clauses (at least one), count set to n.
PROPERTY_SET* set_alloc(uint32_t n);
// Caches `set` under `text` unless the text is cached already, and returns
// the cached set; a set that came second is released. On failure (nullptr)
// `set` still belongs to the caller.
PROPERTY_SET* defn_cache_intern(VARL_LIBRARY_CONTEXT* ctx, const char* text, PROPERTY_SET* set);

}  // namespace tamzel::property

#endif
