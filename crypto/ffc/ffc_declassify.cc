// Declassification of values that become public, for the checker of the
// secret-independence tests.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/constant_time.h"
#include "internal/ffc.h"

namespace {

using Hook = void (*)(const void* p, size_t n);
TAMZEL_CELL(Hook, declassify_hook, nullptr);

}  // namespace

extern "C" {

void varl_ffc_test_only_install_declassify(void (*hook)(const void* p, size_t n)) { *declassify_hook = hook; }

void varl_ffc_declassify_bytes(const void* p, size_t n) {
    if (*declassify_hook != nullptr) tamzel::call(*declassify_hook, p, n);
}

// The record too: a count set by a constant-time trim follows the value.
void varl_ffc_declassify(const BIGNUM* a) {
    if (a == nullptr) return;
    varl_ffc_declassify_bytes(a, sizeof(*a));
    if (a->limbs != nullptr)
        varl_ffc_declassify_bytes(a->limbs, static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
}

int varl_ffc_declassified_zero(const BIGNUM* a) {
    BN_ULONG d = 0;
    for (int i = 0; i < a->used; ++i) d |= a->limbs[i];
    BN_ULONG zero = tamzel::ct::is_zero(d);
    varl_ffc_declassify_bytes(&zero, sizeof(zero));
    return zero != 0;
}

}  // extern "C"
