// The portable fixed-width form: 64-bit limbs with 128-bit products where
// the compiler has them, 32-bit limbs otherwise (the PowerPC target).
#include <cstdint>

#define TAMZEL_EC_FN
#if defined(__SIZEOF_INT128__)
#define TAMZEL_EC_LIMB uint64_t
#else
#define TAMZEL_EC_LIMB uint32_t
#endif
#define TAMZEL_EC_FORM portable
#include "crypto/ec/ecp_fixed_form.h"
