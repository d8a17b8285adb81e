// The "providers" module waits for the provider store: until it exists the
// module is registered with no init, so a "providers" entry starts nothing.
#include "internal/conf.h"

extern "C" int varl_provider_add_conf_module(void) { return CONF_module_register("providers", nullptr, nullptr); }
