// The portable form's field operations.
#include "internal/ecp_fixed_macros_portable.h"
#include "tests/ec_fixed/field_cases.h"

TEST(FixedField, PortableAgreesWithBigNumbers) { ec_fixed_test::fields::check_all(); }

// Compares limbs rather than residues, and runs only the P-256 and P-384 rows.
TEST(FixedField, PortableEdgeTable) { ec_fixed_test::fields::check_edges(); }
