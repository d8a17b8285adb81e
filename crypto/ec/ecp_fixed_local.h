// The fixed-width forms behind the entry points of internal/ec_fixed.h:
// the portable one (64-bit limbs where the compiler has 128-bit products,
// else 32-bit limbs) and, on x86-64, the one with MULX and ADCX/ADOX.
// Scalars are big-endian of field_bytes(c) bytes; coordinates are checked
// to be below p (a false answer otherwise).
#ifndef TAMZEL_CRYPTO_EC_ECP_FIXED_LOCAL_H
#define TAMZEL_CRYPTO_EC_ECP_FIXED_LOCAL_H

#include <cstdint>

#include "internal/ec_fixed.h"
#include "internal/x86cap.h"

namespace tamzel::ec::fixed {

#define TAMZEL_EC_FORM_DECLARATIONS                                                            \
    bool mul_base(Curve c, const uint8_t* k, Affine* out);                  /* CT: only infinity */ \
    bool mul_point(Curve c, const uint8_t* k, const Affine& p, Affine* out); /* CT: only infinity */ \
    bool mul_double(Curve c, const uint8_t* a, const uint8_t* b, const Affine& p, Affine* out); \
    int mul_double_x_is(Curve c, const uint8_t* a, const uint8_t* b, const Affine& p, const uint8_t* const* cand, \
                        int count);                                                             \
    int ecdsa_verify(Curve c, const uint8_t* r, const uint8_t* s, const uint8_t* m, const Affine& q); \
    bool order_inverse(Curve c, const uint8_t* k, uint8_t* out); /* CT: nothing leaks */          \
    bool order_reduce_wide(Curve c, const uint8_t* in, uint8_t* out); /* CT: nothing leaks */     \
    bool ecdsa_s(Curve c, const uint8_t* kinv, const uint8_t* r, const uint8_t* d, const uint8_t* m, uint8_t* out);

namespace portable {
TAMZEL_EC_FORM_DECLARATIONS
}
#if TAMZEL_X86
namespace x86_adx {
TAMZEL_EC_FORM_DECLARATIONS
}
#endif
#undef TAMZEL_EC_FORM_DECLARATIONS

}  // namespace tamzel::ec::fixed

#endif
