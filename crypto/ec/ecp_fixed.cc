// Entry points of the fixed-width NIST curve forms. No form is built yet:
// every call answers false and the group layer uses its generic code.
#include "internal/ec_fixed.h"

namespace tamzel::ec::fixed {

bool available(Curve) { return false; }

bool mul_base(Curve, std::span<const uint8_t>, Affine*) { return false; }

bool mul_point(Curve, std::span<const uint8_t>, const Affine&, Affine*) { return false; }

bool mul_double(Curve, std::span<const uint8_t>, std::span<const uint8_t>, const Affine&,
                Affine*) {
  return false;
}

}  // namespace tamzel::ec::fixed
