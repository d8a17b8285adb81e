// Declassification of values that become public on the EC key paths, for
// the checker of the secret-independence tests; and the fixed-width curve
// of a group.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/ec_key_impl.h"

namespace {

using Hook = void (*)(const void* p, size_t n);
TAMZEL_CELL(Hook, ec_declassify_hook, nullptr);

}  // namespace

namespace tamzel::ec {

void test_only_install_declassify(void (*hook)(const void* p, size_t n)) { *ec_declassify_hook = hook; }

void declassify(const void* p, size_t n) {
    if (*ec_declassify_hook != nullptr) tamzel::call(*ec_declassify_hook, p, n);
}

// The record too: a count set by a trim follows the value.
void declassify(const BIGNUM* a) {
    if (a == nullptr) return;
    declassify(a, sizeof(*a));
    if (bn_limb_array(a) != nullptr)
        declassify(bn_limb_array(a), static_cast<size_t>(a->allocated) * sizeof(BN_ULONG));
}

std::optional<fixed::Curve> fixed_curve(const EC_GROUP* group) {
    // fixed_form counts P-256, P-384, P-521 from 1, in the order of the enum.
    static_assert(static_cast<int>(fixed::Curve::P256) == 0 && static_cast<int>(fixed::Curve::P521) == 2);
    if (group == nullptr || group->fixed_form < 1 || group->fixed_form > 3) return std::nullopt;
    const auto c = static_cast<fixed::Curve>(group->fixed_form - 1);
    if (!fixed::available(c)) return std::nullopt;
    return c;
}

}  // namespace tamzel::ec
