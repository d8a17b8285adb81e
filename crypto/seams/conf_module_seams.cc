// Modules of parts of the library that do not exist yet: nothing is
// registered, so their names in a file are unknown modules.
#include "internal/conf.h"

extern "C" {

int alg_conf_register(void) { return 1; }
int random_conf_register(void) { return 1; }

}  // extern "C"
