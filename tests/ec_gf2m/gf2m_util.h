// Helpers of the characteristic-two tests: groups of the named binary
// curves by their table names or CAVP labels.
#ifndef TAMZEL_TESTS_EC_GF2M_UTIL_H
#define TAMZEL_TESTS_EC_GF2M_UTIL_H

#include <string>

#include "tests/ec/ec_test_util.h"
#include "varnel/objects.h"

namespace gf2m_test {

using namespace ec_test;

// "K-233", "B-571" or a short name such as "sect283k1".
inline int nid_of(const std::string& name) {
    if (int nid = EC_curve_nist_to_nid(name.c_str())) return nid;
    return OBJ_short_name_to_nid(name.c_str());
}

inline Group named(const std::string& name) {
    Group g(EC_GROUP_new_by_curve_nid(nid_of(name)));
    EXPECT_TRUE(g) << name;
    return g;
}

// k G as "X,Y" or "INF".
inline std::string product(const EC_GROUP* g, const BIGNUM* k, BN_CTX* ctx) {
    Point r(EC_POINT_new(g));
    if (!EC_POINT_mul(g, r.get(), k, nullptr, nullptr, ctx)) return "failed";
    return xy(g, r.get(), ctx);
}

}  // namespace gf2m_test

#endif
