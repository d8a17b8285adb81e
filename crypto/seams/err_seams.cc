// Reason-table loaders of libraries whose tables are not in the library yet.
// Each stands in with the loader's contract (always 1) and registers nothing;
// the library that owns the table replaces its loader here.
#include "internal/err.h"

extern "C" {

int varl_pkcs12_error_texts_load(void) { return 1; }

}  // extern "C"
