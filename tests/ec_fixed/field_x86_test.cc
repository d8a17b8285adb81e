// The MULX/ADX form's field operations (x86-64 only).
#include "internal/x86cap.h"

#if TAMZEL_X86
#include "internal/ecp_fixed_macros_x86.h"
#include "support/x86_forms.h"
#include "tests/ec_fixed/field_cases.h"

TEST(FixedField, AdxAgreesWithBigNumbers) {
    // The included macros fix the form at compile time, so without this skip the processor could
    // meet instructions it lacks.
    if (!tamzel_test::processor_has(VARNEL_X86_ADX)) GTEST_SKIP() << "no MULX/ADX";
    ec_fixed_test::fields::check_all();
}

TEST(FixedField, AdxEdgeTable) {
    if (!tamzel_test::processor_has(VARNEL_X86_ADX)) GTEST_SKIP() << "no MULX/ADX";
    // A result congruent to the row's but with different limbs fails here.
    ec_fixed_test::fields::check_edges();
}
#endif
