// One row of the oracle table: an operation, its inputs and the expected
// affine result as upper-case hex (empty coordinates: infinity).
#ifndef TAMZEL_TESTS_EC_FIXED_ORACLE_ROW_H
#define TAMZEL_TESTS_EC_FIXED_ORACLE_ROW_H

#include "internal/ec_fixed.h"

namespace ec_fixed_test {

using tamzel::ec::fixed::Curve;

enum class Op { kBase, kPoint, kDouble };

struct OracleRow {
    Curve curve;
    Op op;
    const char* k;  // k, or a of a G + b P
    const char* px;
    const char* py;
    const char* b;
    const char* rx;
    const char* ry;
};

}  // namespace ec_fixed_test

#endif
