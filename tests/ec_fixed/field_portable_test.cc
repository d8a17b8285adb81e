// The portable form's field operations (64-bit limbs with 128-bit
// products where the compiler has them, else 32-bit limbs).
#include <cstdint>

#define TAMZEL_EC_FN
#if defined(__SIZEOF_INT128__)
#define TAMZEL_EC_LIMB uint64_t
#else
#define TAMZEL_EC_LIMB uint32_t
#endif
#include "tests/ec_fixed/field_cases.h"

TEST(FixedField, PortableAgreesWithBigNumbers) { ec_fixed_test::fields::check_all(); }
