// The binary named curves: every row against the curve file and the group
// check, products and sums against a textbook affine oracle (through the
// fixed-width ladder, the big-number ladder and the windowed path), and
// the method's edge cases.
#include <gtest/gtest.h>

#include "internal/ec2_impl.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/ec_gf2m/gf2m_util.h"

using namespace gf2m_test;
namespace gf2 = tamzel::ec::gf2;

namespace {

// The first call, with a null buffer and size 0, only returns the row count that sizes the vector;
// the second call fills it. A row whose group cannot be built is dropped without a message, so
// callers have to check the size of the result.
std::vector<EC_CURVE_LISTING> binary_rows() {
    std::vector<EC_CURVE_LISTING> rows(EC_list_builtin_curves(nullptr, 0)), out;
    EC_list_builtin_curves(rows.data(), rows.size());
    for (const auto& r : rows) {
        Group g(EC_GROUP_new_by_curve_nid(r.nid));
        if (g && EC_GROUP_query_field_kind(g.get()) == EC_FIELD_CHARACTERISTIC_TWO) out.push_back(r);
    }
    return out;
}

// The row's parameters as the curve file gives them.
const tamzel_test::VectorCase* file_row(int nid) {
    // The file is parsed once, on the first call. The pointers handed out point into this static
    // vector, so they stay valid after the function returns.
    static const auto rows = tamzel_test::load_vectors("curves/named-curves.txt");
    // An unknown nid gives a null name. The loop tests for that before comparing, because
    // comparing a std::string with a null pointer is undefined.
    const char* sn = OBJ_nid2sn(nid);
    for (const auto& r : rows)
        if (sn != nullptr && r.section == sn) return &r;
    return nullptr;
}

// The row count is pinned before the loop, so a curve that no longer builds shows up as a wrong
// total and not just as one pass fewer.
TEST(BinaryCurves, EveryRowMatchesItsParametersAndPassesTheGroupCheck) {
    Ctx ctx(BN_CTX_create());
    const auto rows = binary_rows();
    EXPECT_EQ(rows.size(), 42u);
    for (const auto& r : rows) {
        SCOPED_TRACE(OBJ_nid2sn(r.nid));
        Group g(EC_GROUP_new_by_curve_nid(r.nid));
        ASSERT_TRUE(g);
        EXPECT_EQ(EC_GROUP_peek_method(g.get()), EC_ARITH_binary_simple());
        EXPECT_EQ(EC_GROUP_check(g.get(), ctx.get()), 1);
        const auto* f = file_row(r.nid);
        ASSERT_NE(f, nullptr);
        Bn p = make(), a = make(), b = make(), x = make(), y = make(), h = make();
        ASSERT_TRUE(EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get()));
        // The file's hex is parsed and printed again through the same text function as the group's
        // value, so leading zeros or letter case in the file cannot cause a mismatch.
        EXPECT_EQ(bn_test::text(p.get()), bn_test::text(from_hex(f->str("P")).get()));
        EXPECT_EQ(bn_test::text(a.get()), bn_test::text(from_hex(f->str("A")).get()));
        EXPECT_EQ(bn_test::text(b.get()), bn_test::text(from_hex(f->str("B")).get()));
        EXPECT_EQ(EC_GROUP_get_degree(g.get()), std::stoi(f->str("M")));
        EXPECT_EQ(xy(g.get(), EC_GROUP_peek_generator(g.get()), ctx.get()),
                  bn_test::text(from_hex(f->str("Gx")).get()) + "," + bn_test::text(from_hex(f->str("Gy")).get()));
        EXPECT_EQ(bn_test::text(EC_GROUP_peek_order(g.get())), bn_test::text(from_hex(f->str("Order")).get()));
        ASSERT_TRUE(EC_GROUP_fetch_cofactor(g.get(), h.get(), ctx.get()));
        EXPECT_EQ(bn_test::text(h.get()), bn_test::text(from_hex(f->str("Cofactor")).get()));
        // The basis and its middle exponents, k1 < k2 < k3 for a pentanomial.
        std::string basis;
        unsigned k = 0, k1 = 0, k2 = 0, k3 = 0;
        // Exactly one of the two getters may succeed for a given group; the other has to return 0.
        // Both branches check this, then build the exponent list in the form the file's Poly entry
        // uses, highest first. For x^233 + x^74 + 1 that is "233,74,0".
        if (EC_GROUP_query_basis_kind(g.get()) == EC_BASIS_TRINOMIAL) {
            EXPECT_EQ(EC_GROUP_get_trinomial_basis(g.get(), &k), 1);
            EXPECT_EQ(EC_GROUP_get_pentanomial_basis(g.get(), &k1, &k2, &k3), 0);
            basis = f->str("M") + "," + std::to_string(k) + ",0";
        } else {
            EXPECT_EQ(EC_GROUP_query_basis_kind(g.get()), EC_BASIS_PENTANOMIAL);
            EXPECT_EQ(EC_GROUP_get_pentanomial_basis(g.get(), &k1, &k2, &k3), 1);
            EXPECT_EQ(EC_GROUP_get_trinomial_basis(g.get(), &k), 0);
            // The getter hands the middle exponents out in ascending order while the file lists
            // them descending, hence k3, k2, k1. With k1 = 3, k2 = 6, k3 = 7 and M = 163 the
            // string is "163,7,6,3,0".
            basis = f->str("M") + "," + std::to_string(k3) + "," + std::to_string(k2) + "," + std::to_string(k1) + ",0";
        }
        EXPECT_EQ(basis, f->str("Poly"));
    }
}

// Explicit parameters find their row; rows sharing a curve give the first
// in table order (sect163k1 before wtls3, sect113r1 before wtls4).
TEST(BinaryCurves, ExplicitParametersFindTheFirstRowOfTheirCurve) {
    Ctx ctx(BN_CTX_create());
    const struct {
        const char* sn;
        const char* want;
    } cases[] = {{"sect163k1", "sect163k1"}, {"wap-wsg-idm-ecid-wtls3", "sect163k1"},
                 {"wap-wsg-idm-ecid-wtls4", "sect113r1"}, {"wap-wsg-idm-ecid-wtls10", "sect233k1"},
                 {"sect571r1", "sect571r1"}, {"c2tnb431r1", "c2tnb431r1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sn);
        Group g = named(c.sn);
        ASSERT_TRUE(g);
        Group e(EC_GROUP_duplicate(g.get()));
        // Clearing the nid on a copy leaves the lookup only the parameters to go by. The group
        // built as wtls3 therefore comes back as sect163k1, the earlier row with the same curve.
        EC_GROUP_assign_curve_nid(e.get(), 0);
        EXPECT_EQ(EC_GROUP_check_named_curve(e.get(), 0, ctx.get()), OBJ_short_name_to_nid(c.want));
    }
    // B-233 is a NIST curve; c2tnb431r1 is not.
    EXPECT_EQ(EC_GROUP_check_named_curve(named("B-233").get(), 1, ctx.get()), nid_of("B-233"));
    // The third argument limits the lookup to NIST curves, so a curve that is in the table but not
    // on that list gives 0.
    EXPECT_EQ(EC_GROUP_check_named_curve(named("c2tnb431r1").get(), 1, ctx.get()), 0);
}

std::string want_point(const tamzel_test::VectorCase& c, const std::string& name) { return want_xy(c, name); }

// Takes what follows the first space: "mul sect233k1" gives "sect233k1". Without a space, find
// returns npos, npos + 1 wraps to 0 and the whole string comes back.
std::string curve_of(const std::string& section) { return section.substr(section.find(' ') + 1); }

// k G through EC_POINT_mul (the fixed-width ladder), through the same
// product on G as an ordinary point, and on the smaller fields through the
// big-number ladder and as a G + (k - a) G by the windowed path.
TEST(BinaryCurves, ProductsMatchTheOracle) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ec-gf2m/oracle.txt")) {
        // The oracle file also holds the rows of the other tests; rfind from position 0 is a plain
        // prefix test.
        if (c.section.rfind("mul ", 0) != 0) continue;
        Group g = named(curve_of(c.section));
        ASSERT_TRUE(g);
        const EC_POINT* G = EC_GROUP_peek_generator(g.get());
        Bn k = from_hex(c.str("k"));
        const std::string want = want_point(c, "R");
        SCOPED_TRACE(c.section + " k = " + c.str("k"));
        EXPECT_EQ(product(g.get(), k.get(), ctx.get()), want);
        Point r(EC_POINT_new(g.get()));
        // With a null generator scalar and G passed as the point, the product goes through the
        // code for arbitrary points instead of the generator's.
        ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), nullptr, G, k.get(), ctx.get()));
        EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), want);
        // Counted before the field size is looked at, so wide curves add to the total even though
        // they skip the slow paths below.
        ++seen;
        // The big-number paths are slow: fields up to 233 bits.
        if (EC_GROUP_get_degree(g.get()) > 233) continue;
        ASSERT_TRUE(varl_ec_scalar_mul_ladder(g.get(), r.get(), k.get(), nullptr, ctx.get()));
        EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), want);
        Bn a = make(), rest = make();
        ASSERT_TRUE(BN_assign_word(a.get(), 12345));
        // Splits k into 12345 and k - 12345, so that both terms on G add up to k G again. A k
        // below 12345 makes the second scalar negative and the sum still holds: for k = 1 it is
        // 12345 - 12344.
        ASSERT_TRUE(BN_difference(rest.get(), k.get(), a.get()));
        const EC_POINT* pts[2] = {G, G};
        const BIGNUM* ks[2] = {a.get(), rest.get()};
        ASSERT_TRUE(EC_POINTs_mul(g.get(), r.get(), nullptr, 2, pts, ks, ctx.get()));
        EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), want);
    }
    // Without a lower bound, an empty file or renamed sections would let the loop pass with
    // nothing checked.
    EXPECT_GT(seen, 100);
}

// a G + b Q, the verification form: two ladders and a sum.
TEST(BinaryCurves, DoubleProductIsTheSumOfBothLadders) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"sect233k1", "sect571r1"}) {
        Group g = named(curve);
        Bn a = make(), b = make(), sum = make();
        ASSERT_TRUE(BN_secret_rand_below_ex(a.get(), EC_GROUP_peek_order(g.get()), 0, ctx.get()));
        ASSERT_TRUE(BN_secret_rand_below_ex(b.get(), EC_GROUP_peek_order(g.get()), 0, ctx.get()));
        Point q(EC_POINT_new(g.get())), r(EC_POINT_new(g.get()));
        ASSERT_TRUE(EC_POINT_mul(g.get(), q.get(), b.get(), nullptr, nullptr, ctx.get()));  // Q = b G
        ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), a.get(), q.get(), a.get(), ctx.get()));  // a G + a Q
        // With Q = b G, a G + a Q is (a + a b) G. For a = 2 and b = 3 that is 2 G + 6 G = 8 G, and
        // the sum is 6 + 2 = 8. The sum is not reduced modulo the order, so the product on the
        // other side also has to cope with a scalar about twice as long as the order.
        ASSERT_TRUE(BN_multiply(sum.get(), a.get(), b.get(), ctx.get()) && BN_sum(sum.get(), sum.get(), a.get()));
        EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), product(g.get(), sum.get(), ctx.get())) << curve;
    }
}

TEST(BinaryCurves, SumsAndDoublesMatchTheOracle) {
    Ctx ctx(BN_CTX_create());
    int seen = 0;
    for (const auto& c : tamzel_test::load_vectors("ec-gf2m/oracle.txt")) {
        if (c.section.rfind("add ", 0) != 0) continue;
        Group g = named(curve_of(c.section));
        ASSERT_TRUE(g);
        SCOPED_TRACE(c.section + " line " + std::to_string(c.line));
        Point p(EC_POINT_new(g.get())), q(EC_POINT_new(g.get())), r(EC_POINT_new(g.get()));
        ASSERT_TRUE(EC_POINT_set_affine_coordinates(g.get(), p.get(), from_hex(c.str("Px")).get(),
                                                    from_hex(c.str("Py")).get(), ctx.get()));
        // A row with a Q entry means Q is infinity, so P + Q has to give P back; other rows carry
        // Qx and Qy.
        if (c.has("Q")) {
            ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), q.get()));
        } else {
            ASSERT_TRUE(EC_POINT_set_affine_coordinates(g.get(), q.get(), from_hex(c.str("Qx")).get(),
                                                        from_hex(c.str("Qy")).get(), ctx.get()));
        }
        ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), p.get(), q.get(), ctx.get()));
        EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), want_point(c, "R"));
        // Comparing gives 0 for equal points. In such a row the addition above already had to act
        // as a doubling, and the doubling function must now reach the same R.
        if (EC_POINT_cmp(g.get(), p.get(), q.get(), ctx.get()) == 0) {
            ASSERT_TRUE(EC_POINT_dbl(g.get(), r.get(), p.get(), ctx.get()));
            EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), want_point(c, "R"));
        }
        ++seen;
    }
    EXPECT_GT(seen, 40);
}

// The order-2 point (0, sqrt b): doubling it, and products by odd and even
// scalars, on the fixed-width and the big-number ladders.
TEST(BinaryCurves, ThePointWithXZero) {
    Ctx ctx(BN_CTX_create());
    for (const char* curve : {"sect163r2", "sect233k1", "sect571r1"}) {
        SCOPED_TRACE(curve);
        Group g = named(curve);
        Point t(EC_POINT_new(g.get())), r(EC_POINT_new(g.get()));
        Bn zero = make();
        // With x = 0 the curve equation y^2 + xy = x^3 + ax^2 + b shrinks to y^2 = b. Squaring is
        // one-to-one in a binary field, so there is just one such point.
        ASSERT_TRUE(EC_POINT_set_compressed_coordinates(g.get(), t.get(), zero.get(), 1, ctx.get()));
        // The negative of (x, y) is (x, x + y). For x = 0 that is the point itself, so its double
        // is infinity.
        ASSERT_TRUE(EC_POINT_dbl(g.get(), r.get(), t.get(), ctx.get()));
        EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), r.get()));
        // Pairs of this point cancel, so only the parity of k counts: 7 T = 3 (2 T) + T = T, while
        // 10 T = 5 (2 T) is infinity.
        for (BN_ULONG k : {BN_ULONG{1}, BN_ULONG{2}, BN_ULONG{7}, BN_ULONG{10}}) {
            Bn kb = make();
            ASSERT_TRUE(BN_assign_word(kb.get(), k));
            ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), nullptr, t.get(), kb.get(), ctx.get()));
            EXPECT_EQ(EC_POINT_is_at_infinity(g.get(), r.get()), k % 2 == 0) << k;
            if (k % 2) {
                EXPECT_EQ(EC_POINT_cmp(g.get(), r.get(), t.get(), ctx.get()), 0);
            }
        }
    }
}

TEST(BinaryCurves, InfinityCompareNegateAndPreparedMultiples) {
    Ctx ctx(BN_CTX_create());
    Group g = named("sect283r1");
    const EC_POINT* G = EC_GROUP_peek_generator(g.get());
    Point inf1(EC_POINT_new(g.get())), inf2(EC_POINT_new(g.get())), r(EC_POINT_new(g.get()));
    ASSERT_TRUE(EC_POINT_set_to_infinity(g.get(), inf1.get()) && EC_POINT_set_to_infinity(g.get(), inf2.get()));
    EXPECT_EQ(EC_POINT_cmp(g.get(), inf1.get(), inf2.get(), ctx.get()), 0);
    // The result 1 means different, not greater. Both argument orders are tried because infinity
    // has no affine coordinates to compare and must be recognised on either side.
    EXPECT_EQ(EC_POINT_cmp(g.get(), inf1.get(), G, ctx.get()), 1);
    EXPECT_EQ(EC_POINT_cmp(g.get(), G, inf1.get(), ctx.get()), 1);
    // Emptied first, so that the reason read below comes from this call and not from an earlier
    // failure.
    ERR_empty_queue();
    Bn x = make(), y = make();
    EXPECT_FALSE(EC_POINT_get_affine_coordinates(g.get(), inf1.get(), x.get(), y.get(), ctx.get()));
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_AT_INFINITY));
    // -G = (n - 1) G = (x, x + y); G + -G is infinity.
    ASSERT_TRUE(EC_POINT_copy(r.get(), G) && EC_POINT_invert(g.get(), r.get(), ctx.get()));
    Bn nm1 = make();
    ASSERT_TRUE(BN_assign(nm1.get(), EC_GROUP_peek_order(g.get())) && BN_decrement_by_word(nm1.get(), 1));
    EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), product(g.get(), nm1.get(), ctx.get()));
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), G, x.get(), y.get(), ctx.get()));
    Bn ny = make();
    // Addition in the field is an exclusive or without carries, so the sum of two reduced
    // coordinates is reduced already.
    ASSERT_TRUE(BN_GF2m_sum(ny.get(), x.get(), y.get()));
    EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), bn_test::text(x.get()) + "," + bn_test::text(ny.get()));
    // r is both an operand and the result, so this also covers addition in place.
    ASSERT_TRUE(EC_POINT_add(g.get(), r.get(), r.get(), G, ctx.get()));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g.get(), r.get()));
    // Nothing is prepared for these groups.
    EXPECT_EQ(EC_GROUP_prepare_multiples(g.get(), ctx.get()), 1);
    // Preparing reports success although it stores nothing, so the two results have to be checked
    // separately.
    EXPECT_EQ(EC_GROUP_has_prepared_multiples(g.get()), 0);
    // A copied group computes the same products.
    Group copy(EC_GROUP_duplicate(g.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(EC_GROUP_compare(copy.get(), g.get(), ctx.get()), 0);
    EXPECT_EQ(product(copy.get(), nm1.get(), ctx.get()), product(g.get(), nm1.get(), ctx.get()));
}

// A point off the curve is refused; coordinates are stored reduced.
TEST(BinaryCurves, CoordinatesAreCheckedAndReduced) {
    Ctx ctx(BN_CTX_create());
    Group g = named("sect163k1");
    const EC_POINT* G = EC_GROUP_peek_generator(g.get());
    Bn x = make(), y = make(), f = make();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), G, x.get(), y.get(), ctx.get()));
    Point p(EC_POINT_new(g.get()));
    ERR_empty_queue();
    Bn y1 = make();
    // For a given x only y and x + y lie on the curve. The changed value is neither, so the point
    // must be refused.
    ASSERT_TRUE(BN_assign(y1.get(), y.get()) && BN_increment_by_word(y1.get(), 1));
    EXPECT_FALSE(EC_POINT_set_affine_coordinates(g.get(), p.get(), x.get(), y1.get(), ctx.get()));
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_IS_NOT_ON_CURVE));
    ERR_empty_queue();
    EXPECT_FALSE(EC_POINT_set_affine_coordinates(g.get(), p.get(), nullptr, y.get(), ctx.get()));
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));
    // x + f is the same field element as x.
    ASSERT_TRUE(EC_GROUP_get_curve(g.get(), f.get(), nullptr, nullptr, ctx.get()));
    Bn xf = make();
    // f has bit 163 set and x does not, so the sum is one bit too long for a field element.
    // Setting it must succeed and still compare equal to G, which shows that the coordinate was
    // reduced.
    ASSERT_TRUE(BN_GF2m_sum(xf.get(), x.get(), f.get()));
    ASSERT_TRUE(EC_POINT_set_affine_coordinates(g.get(), p.get(), xf.get(), y.get(), ctx.get()));
    EXPECT_EQ(EC_POINT_cmp(g.get(), p.get(), G, ctx.get()), 0);
}

// The field polynomial must have three or five terms; six or seven terms
// are refused without reading past the exponent list.
TEST(BinaryCurves, FieldPolynomialsOfThreeOrFiveTerms) {
    Ctx ctx(BN_CTX_create());
    Bn one = make();
    ASSERT_TRUE(BN_assign_word(one.get(), 1));
    const struct {
        std::vector<int> exps;
        bool ok;
    } cases[] = {
        {{233, 74, 0}, true},         {{163, 7, 6, 3, 0}, true},      {{163, 0}, false},
        {{163, 7, 6, 0}, false},      {{163, 9, 7, 6, 3, 0}, false},  {{163, 11, 9, 7, 6, 3, 0}, false},
        {{163, 1, 0}, true},  // m - k below 64: served by the big-number ladder
    };
    for (const auto& c : cases) {
        Bn f = make();
        // Each exponent sets one bit of the polynomial: 163, 7, 6, 3, 0 gives 2^163 + 0xc9.
        for (int e : c.exps) ASSERT_TRUE(BN_enable_bit(f.get(), e));
        ERR_empty_queue();
        Group g(EC_GROUP_new_binary_curve(f.get(), one.get(), one.get(), ctx.get()));
        EXPECT_EQ(static_cast<bool>(g), c.ok) << c.exps.size() << " terms";
        if (!c.ok) {
            EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNSUPPORTED_FIELD));
        }
    }
    // A zero b is singular.
    Bn f = make(), zero = make();
    for (int e : {233, 74, 0}) ASSERT_TRUE(BN_enable_bit(f.get(), e));
    Group g(EC_GROUP_new_binary_curve(f.get(), one.get(), zero.get(), ctx.get()));
    // The group is created even with b = 0; it is the separate discriminant check that turns the
    // curve down.
    ASSERT_TRUE(g);
    EXPECT_EQ(EC_GROUP_check_discriminant(g.get(), ctx.get()), 0);
}

// x^127 + x^126 + 1 has its middle term too close to the top for the
// fixed-width form: products there take the big-number ladder and still
// match the oracle. Wider fields than the form's nine words are refused
// by it too.
TEST(BinaryCurves, PolynomialsTheFixedFormRefusesTakeTheBigNumberLadder) {
    Ctx ctx(BN_CTX_create());
    const auto rows = tamzel_test::load_vectors("ec-gf2m/oracle.txt");
    // Kept across the loop: the row with a Count entry builds the group and the rows after it use
    // it. A product row that came first would fail the assertion on g.
    Group g;
    int seen = 0;
    for (const auto& c : rows) {
        if (c.section != "explicit x127") continue;
        if (c.has("Count")) {
            g.reset(EC_GROUP_new_binary_curve(from_hex(c.str("P")).get(), from_hex(c.str("A")).get(),
                                              from_hex(c.str("B")).get(), ctx.get()));
            ASSERT_TRUE(g);
            Point G = point_xy(g.get(), c.str("Gx"), c.str("Gy"), ctx.get());
            Bn one = make();
            ASSERT_TRUE(BN_assign_word(one.get(), 1));
            // The number of points on the curve serves as the order, with cofactor 1, and the
            // group check that follows has to accept that pair.
            ASSERT_TRUE(EC_GROUP_set_generator(g.get(), G.get(), from_hex(c.str("Count")).get(), one.get()));
            EXPECT_EQ(EC_GROUP_check(g.get(), ctx.get()), 1);
            gf2::Field f;
            EXPECT_FALSE(gf2::field_setup(&f, g->poly_exponents, 0));
            continue;
        }
        ASSERT_TRUE(g);
        EXPECT_EQ(product(g.get(), from_hex(c.str("k")).get(), ctx.get()), want_xy(c, "R")) << c.str("k");
        ++seen;
    }
    // An exact count, since this section is small and fixed; a lost or added product row shows
    // here.
    EXPECT_EQ(seen, 6);
    gf2::Field f;
    Group k1 = named("sect571r1");
    EXPECT_TRUE(gf2::field_setup(&f, k1->poly_exponents, 0));
    // Nine 64-bit words hold 576 bits, so 571 fits and 577 is the first degree that does not. The
    // middle term 10 is far from the top, which leaves the width as the reason for refusal. The -1
    // ends the exponent list.
    const int32_t too_wide[6] = {577, 10, 0, -1, 0, 0};
    EXPECT_FALSE(gf2::field_setup(&f, too_wide, 0));
}

}  // namespace

namespace {

// The parameter printer on explicit binary groups names the field, the
// basis and the polynomial.
TEST(BinaryCurves, ExplicitParametersPrintTheirBasis) {
    const struct {
        const char* sn;
        // The polynomial prints as hex bytes, 15 to a line, highest first. In the first case the
        // leading 08 of 20 bytes is bit 19 * 8 + 3 = 155, and the 40 with seven bytes after it is
        // bit 7 * 8 + 6 = 62, so the field is x^155 + x^62 + 1.
        const char* head;
    } cases[] = {
        {"Oakley-EC2N-3",
         "Field Type: characteristic-two-field\nBasis Type: tpBasis\nPolynomial:\n"
         "    08:00:00:00:00:00:00:00:00:00:00:00:40:00:00:\n    00:00:00:00:01\nA:    0\nB:    471951 (0x7338f)\n"},
        {"sect163k1",
         "Field Type: characteristic-two-field\nBasis Type: ppBasis\nPolynomial:\n"
         "    08:00:00:00:00:00:00:00:00:00:00:00:00:00:00:\n    00:00:00:00:00:c9\nA:    1 (0x1)\nB:    1 (0x1)\n"},
    };
    for (const auto& c : cases) {
        Group g = named(c.sn);
        ASSERT_TRUE(g);
        // These groups come from named curves; the explicit encoding makes the printer write out
        // the parameters instead of the curve's name.
        EC_GROUP_assign_encoding_kind(g.get(), EC_ENCODING_EXPLICIT);
        asn1_test::MemBio mem;
        EXPECT_EQ(ECPKParameters_print(mem.b, g.get(), 0), 1) << c.sn;
        const std::string text = mem.text();
        // Only the beginning is compared, so whatever is printed after B is not pinned. A text
        // shorter than the expected head gives a shorter substring and fails the comparison.
        EXPECT_EQ(text.substr(0, std::string(c.head).size()), c.head) << text;
    }
}

}  // namespace
