// Helpers of the elliptic-curve tests: owning handles, groups made from the
// curve table of tests/vectors/curves with any of the three prime methods,
// and points as hexadecimal text.
#ifndef TAMZEL_TESTS_EC_UTIL_H
#define TAMZEL_TESTS_EC_UTIL_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "internal/ec.h"
#include "internal/err.h"
#include "tests/bn/bn_test_util.h"

namespace ec_test {

using bn_test::Bn;
using bn_test::Ctx;
using bn_test::from_hex;
using bn_test::make;

struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_release(g); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_release(p); }
};
using Group = std::unique_ptr<EC_GROUP, GroupFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

struct Method {
    const char* name;
    const EC_ARITH_METHOD* (*get)();
};
inline const Method kMethods[] = {
    {"simple", EC_ARITH_prime_simple}, {"mont", EC_ARITH_prime_mont}, {"nist", EC_ARITH_prime_nist}};

// The curves the tests use: their labels and their rows in the table.
struct CurveName {
    const char* label;
    const char* row;
    bool nist_prime;
};
inline const CurveName kCurves[] = {
    {"P-192", "prime192v1", true}, {"P-224", "secp224r1", true},  {"P-256", "prime256v1", true},
    {"P-384", "secp384r1", true},  {"P-521", "secp521r1", true}, {"secp256k1", "secp256k1", false}};

inline const tamzel_test::VectorCase& curve_row(const std::string& label) {
    static const std::vector<tamzel_test::VectorCase> rows = tamzel_test::load_vectors("curves/named-curves.txt");
    std::string row = label;
    for (const CurveName& c : kCurves)
        if (label == c.label) row = c.row;
    for (const auto& r : rows)
        if (r.section == row) return r;
    ADD_FAILURE() << "no curve " << label;
    return rows.front();
}

// A group from raw parameters (p, a, b, G, n, h).
inline Group raw_group(const EC_ARITH_METHOD* meth, const std::string& p, const std::string& a,
                       const std::string& b, const std::string& gx, const std::string& gy, const std::string& n,
                       const std::string& h, BN_CTX* ctx) {
    Group g(EC_GROUP_create(meth));
    if (!g) return g;
    if (!EC_GROUP_set_curve(g.get(), from_hex(p).get(), from_hex(a).get(), from_hex(b).get(), ctx)) return nullptr;
    Point G(EC_POINT_new(g.get()));
    if (!G || !EC_POINT_set_affine_coordinates(g.get(), G.get(), from_hex(gx).get(), from_hex(gy).get(), ctx) ||
        !EC_GROUP_set_generator(g.get(), G.get(), from_hex(n).get(), from_hex(h).get()))
        return nullptr;
    return g;
}

inline Group curve_group(const EC_ARITH_METHOD* meth, const std::string& label, BN_CTX* ctx) {
    const auto& r = curve_row(label);
    return raw_group(meth, r.str("P"), r.str("A"), r.str("B"), r.str("Gx"), r.str("Gy"), r.str("Order"),
                     r.str("Cofactor"), ctx);
}

inline Point point_xy(const EC_GROUP* g, const std::string& x, const std::string& y, BN_CTX* ctx) {
    Point p(EC_POINT_new(g));
    EXPECT_TRUE(EC_POINT_set_affine_coordinates(g, p.get(), from_hex(x).get(), from_hex(y).get(), ctx));
    return p;
}

// "X,Y" in upper-case hexadecimal, or "INF".
inline std::string xy(const EC_GROUP* g, const EC_POINT* p, BN_CTX* ctx) {
    if (EC_POINT_is_at_infinity(g, p)) return "INF";
    Bn x = make(), y = make();
    if (!EC_POINT_get_affine_coordinates(g, p, x.get(), y.get(), ctx)) return "?";
    return bn_test::text(x.get()) + "," + bn_test::text(y.get());
}

// The expected point of a vector case: fields <name>x, <name>y or <name> = INF.
inline std::string want_xy(const tamzel_test::VectorCase& c, const std::string& name) {
    if (c.has(name)) return "INF";
    Bn x = from_hex(c.str(name + "x")), y = from_hex(c.str(name + "y"));
    return bn_test::text(x.get()) + "," + bn_test::text(y.get());
}

inline uint32_t last_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
inline int last_lib() { return ERR_LIBRARY_ID(ERR_peek_newest_code()); }

}  // namespace ec_test

#endif
