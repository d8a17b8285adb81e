// The attributes and limb type of the portable fixed-width form: 64-bit
// limbs with 128-bit products where the compiler has them, 32-bit limbs
// otherwise (the PowerPC target). Included before ecp_fixed_field.h.
#ifndef TAMZEL_INTERNAL_ECP_FIXED_MACROS_PORTABLE_H
#define TAMZEL_INTERNAL_ECP_FIXED_MACROS_PORTABLE_H

#include <cstdint>

#define TAMZEL_EC_FN
#if defined(__SIZEOF_INT128__)
#define TAMZEL_EC_LIMB uint64_t
#else
#define TAMZEL_EC_LIMB uint32_t
#endif

#endif
