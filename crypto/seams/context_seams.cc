// The property names every new context starts with.
#include "crypto/context/context_local.h"
#include "internal/property.h"

namespace tamzel::context {

int register_standard_properties(VARL_LIBRARY_CONTEXT* ctx) { return varl_property_strings_seed(ctx); }

}  // namespace tamzel::context
