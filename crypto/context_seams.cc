// Stand-in until the property names of the property queries exist: a new
// context has nothing to register.
#include "crypto/context_local.h"

namespace tamzel::context {

int register_standard_properties(VARL_LIBRARY_CONTEXT*) { return 1; }

}  // namespace tamzel::context
