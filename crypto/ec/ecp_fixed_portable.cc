// The portable fixed-width form.
#include "internal/ecp_fixed_macros_portable.h"
#define TAMZEL_EC_FORM portable
#include "crypto/ec/ecp_fixed_form.h"
