// The attributes and limb type of the x86-64 fixed-width form: 64-bit
// limbs, MULX and the ADCX/ADOX carry chains (VARNEL_X86_ADX). Included
// before ecp_fixed_field.h, on x86-64 only.
#ifndef TAMZEL_INTERNAL_ECP_FIXED_MACROS_X86_H
#define TAMZEL_INTERNAL_ECP_FIXED_MACROS_X86_H

#include <cstdint>

#define TAMZEL_EC_FN __attribute__((target("bmi2,adx")))
#define TAMZEL_EC_LIMB uint64_t
#define TAMZEL_EC_MULX 1

#endif
