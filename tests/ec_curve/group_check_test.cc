// EC_GROUP_check's failures, and explicit parameters matched against the
// built-in table (seed, cofactor and curve NID rules, first row wins).
#include <gtest/gtest.h>

#include "internal/ec_curve.h"
#include "tests/ec/ec_test_util.h"

namespace {

using namespace ec_test;

// An explicit copy of a built-in curve, optionally with another seed,
// cofactor or order.
struct Explicit {
    // A non-null seed here wins over keep_seed, and seed_len counts only together with it.
    const unsigned char* seed = nullptr;
    size_t seed_len = 0;
    // With no other seed given, true copies the row's own seed and false leaves the group without
    // one.
    bool keep_seed = true;
    // Any value from 0 up replaces the row's cofactor, so 0 is a setting of its own (the unknown
    // cofactor in the cases below) and not a request to keep the row's.
    int cofactor = -1;  // -1: the row's
    bool order_plus_one = false;
};

// Builds the group from numbers read out of the named one and assigns no curve NID, so a later
// match has to come from the parameters. The result is null when a group, the point or the
// generator cannot be made, and callers assert on it. The checks inside are EXPECT because ASSERT
// needs a function returning void.
Group explicit_copy(int nid, const Explicit& e, BN_CTX* ctx) {
    Group named(EC_GROUP_new_by_curve_nid(nid));
    if (!named) return nullptr;
    Bn p = make(), a = make(), b = make(), n = make(), h = make();
    EXPECT_TRUE(EC_GROUP_get_curve(named.get(), p.get(), a.get(), b.get(), ctx));
    Group g(EC_GROUP_new_prime_curve(p.get(), a.get(), b.get(), ctx));
    if (!g) return nullptr;
    // The order is copied first because the increment must not touch the number that belongs to
    // the named group.
    EXPECT_TRUE(BN_assign(n.get(), EC_GROUP_peek_order(named.get())));
    if (e.order_plus_one) BN_increment_by_word(n.get(), 1);
    EXPECT_TRUE(EC_GROUP_fetch_cofactor(named.get(), h.get(), ctx));
    if (e.cofactor >= 0) BN_assign_word(h.get(), static_cast<BN_ULONG>(e.cofactor));
    Bn x = make(), y = make();
    // A point belongs to the group it was made for, so the generator crosses over as plain affine
    // x and y.
    EXPECT_TRUE(EC_POINT_get_affine_coordinates(named.get(), EC_GROUP_peek_generator(named.get()), x.get(), y.get(),
                                                ctx));
    Point G(EC_POINT_new(g.get()));
    // A wrong order or cofactor is accepted at this step. The tests rely on that: the group gets
    // built, and the fault shows only in the later check or match.
    if (!G || !EC_POINT_set_affine_coordinates(g.get(), G.get(), x.get(), y.get(), ctx) ||
        !EC_GROUP_set_generator(g.get(), G.get(), n.get(), h.get())) return nullptr;
    if (e.seed != nullptr)
        EC_GROUP_set_seed(g.get(), e.seed, e.seed_len);
    else if (e.keep_seed)
        EC_GROUP_set_seed(g.get(), EC_GROUP_peek_seed(named.get()), EC_GROUP_query_seed_length(named.get()));
    return g;
}

TEST(NamedCurveMatch, ExplicitParametersFindTheirRow) {
    Ctx ctx(BN_CTX_create());
    const unsigned char other_seed[20] = {1, 2, 3};
    // Fields not named in an initializer keep their defaults, so {} means a faithful copy with the
    // row's seed, cofactor and order. A want of 0 means that no row matches.
    const struct {
        const char* what;
        int nid;
        Explicit e;
        int want;
    } cases[] = {
        {"prime256v1 with its seed", 415, {}, 415},
        {"prime256v1 without a seed", 415, {.keep_seed = false}, 415},
        {"prime256v1 with another seed", 415, {.seed = other_seed, .seed_len = 20}, 0},
        {"prime256v1 with a shorter seed", 415, {.seed = other_seed, .seed_len = 19}, 0},
        {"prime256v1 with unknown cofactor", 415, {.cofactor = 0}, 415},
        {"prime256v1 with cofactor 2", 415, {.cofactor = 2}, 0},
        {"prime256v1 with order + 1", 415, {.order_plus_one = true}, 0},
        // Rows sharing one curve: the first in table order wins.
        {"secp112r1 (also wtls6)", 739, {}, 704},
        {"secp160r2 (also wtls7)", 740, {}, 710},
        {"secp112r2, cofactor 4", 705, {}, 705},
        {"brainpoolP512t1", 934, {}, 934},
        {"SM2", 1172, {}, 1172},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Group g = explicit_copy(c.nid, c.e, ctx.get());
        ASSERT_TRUE(g);
        // Shows that the match below starts from an explicit group and not from one that still
        // encodes as a name.
        EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_EXPLICIT);
        EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 0, ctx.get()), c.want);
        // The answer must be the same when the caller lends no BN_CTX.
        EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 0, nullptr), c.want);
    }
}

// A NID set on the group narrows the search to that row, whose parameters must still agree. The
// curve here is shared by 704 and 739: with 739 set the later row is found, with 714 set nothing
// is, though 704 would fit.
TEST(NamedCurveMatch, CurveNidSelectsAmongSharedRowsAndMustAgree) {
    Ctx ctx(BN_CTX_create());
    Group g = explicit_copy(704, {}, ctx.get());
    ASSERT_TRUE(g);
    EC_GROUP_assign_curve_nid(g.get(), 739);
    EXPECT_EQ(varl_ec_curve_nid_for_params(g.get(), ctx.get()), 739);
    EC_GROUP_assign_curve_nid(g.get(), 714);  // secp256k1: other parameters
    EXPECT_EQ(varl_ec_curve_nid_for_params(g.get(), ctx.get()), 0);
    // With the NID cleared, table order decides again and 704 comes before 739.
    EC_GROUP_assign_curve_nid(g.get(), 0);
    EXPECT_EQ(varl_ec_curve_nid_for_params(g.get(), ctx.get()), 704);
}

// The second argument of 1 turns a match into 0 when the curve has no NIST name. For example 714
// (secp256k1) is found with 0 there, but not with 1.
TEST(NamedCurveMatch, NistOnlyKeepsCurvesWithANistName) {
    const struct {
        int nid;
        int want;
    } cases[] = {{415, 415}, {716, 716}, {409, 409}, {927, 0}, {714, 0}, {739, 0}};
    for (const auto& c : cases) {
        Group g(EC_GROUP_new_by_curve_nid(c.nid));
        ASSERT_TRUE(g);
        EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 1, nullptr), c.want) << c.nid;
    }
    // A null group also gives 0, the same as no match, so only the queued reason tells the two
    // apart. The queue is emptied first so that the reason comes from this call.
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_check_named_curve(nullptr, 0, nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));
}

TEST(NamedCurveMatch, CurveNames) {
    EXPECT_STREQ(EC_curve_nid_to_nist(415), "P-256");
    EXPECT_STREQ(EC_curve_nid_to_nist(721), "K-163");
    EXPECT_STREQ(EC_curve_nid_to_nist(723), "B-163");
    EXPECT_EQ(EC_curve_nid_to_nist(714), nullptr);
    EXPECT_EQ(EC_curve_nist_to_nid("P-521"), 716);
    EXPECT_EQ(EC_curve_nist_to_nid("p-521"), 0);  // exact
    EXPECT_EQ(EC_curve_nist_to_nid(nullptr), 0);
    // This lookup takes both kinds of name: NIST names exactly (p-256 fails), the others in any
    // case (PRIME256V1 and sm2 are found). A mere prefix such as prime256v finds nothing.
    const struct {
        const char* name;
        int nid;
    } names[] = {{"P-384", 715},       {"B-571", 734}, {"PRIME256V1", 415}, {"secp256K1", 714},
                 {"wap-wsg-idm-ecid-wtls7", 740}, {"sm2", 1172}, {"p-256", 0},        {"prime256v", 0},
                 {"", 0}};
    for (const auto& n : names) EXPECT_EQ(varl_ec_curve_nid_of_name(n.name), n.nid) << n.name;
    EXPECT_EQ(varl_ec_curve_nid_of_name(nullptr), 0);
}

// Each group is broken in its own way, and the reason shows which check stopped it. The queue is
// emptied before each call so that an earlier reason cannot pass for the new one.
TEST(GroupCheck, RejectsBrokenGroups) {
    Ctx ctx(BN_CTX_create());
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_check(nullptr, nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));

    // order + 1: G is on the curve but (n + 1) G = G.
    Group plus = explicit_copy(415, {.order_plus_one = true}, ctx.get());
    ASSERT_TRUE(plus);
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_check(plus.get(), ctx.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_GROUP_ORDER));

    // A generator moved off the curve: (x, y + 1) set in Jacobian form with z = 1.
    Group off = explicit_copy(706, {}, ctx.get());
    ASSERT_TRUE(off);
    Bn x = make(), y = make();
    ASSERT_TRUE(EC_POINT_get_affine_coordinates(off.get(), EC_GROUP_peek_generator(off.get()), x.get(), y.get(),
                                                ctx.get()));
    // The new y fits the same x only if (y + 1)^2 = y^2, that is 2y + 1 = 0 mod p, which does not
    // hold for this generator.
    BN_increment_by_word(y.get(), 1);
    Point bad(EC_POINT_new(off.get()));
    // With z = 1 the Jacobian x and y equal the affine ones. This setter must accept a point off
    // the curve, or the check below would have nothing to find.
    ASSERT_TRUE(EC_POINT_set_Jprojective_coordinates_GFp(off.get(), bad.get(), x.get(), y.get(), BN_const_one(),
                                                         ctx.get()));
    ASSERT_TRUE(EC_GROUP_set_generator(off.get(), bad.get(), EC_GROUP_peek_order(off.get()), nullptr));
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_check(off.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_POINT_IS_NOT_ON_CURVE));

    // A curve without a generator, and a singular one (y^2 = x^3 over p).
    Bn p = from_hex("fffffffdffffffffffffffffffffffff"), zero = make(), three = make();
    BN_assign_word(three.get(), 3);
    // With a = b = 3 the discriminant term 4a^3 + 27b^2 is 108 + 243 = 351, not zero mod p, so the
    // missing generator is the fault that gets reported.
    Group bare(EC_GROUP_new_prime_curve(p.get(), three.get(), three.get(), ctx.get()));
    ASSERT_TRUE(bare);
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_check(bare.get(), ctx.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNDEFINED_GENERATOR));
    EXPECT_EQ(EC_GROUP_check_named_curve(bare.get(), 0, ctx.get()), -1);  // nothing to compare
    // Here 4a^3 + 27b^2 is 0. This group has no generator either, so the reason expected below
    // also fixes the order of the checks: discriminant before generator.
    Group singular(EC_GROUP_new_prime_curve(p.get(), zero.get(), zero.get(), ctx.get()));
    ASSERT_TRUE(singular);
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_check(singular.get(), ctx.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_DISCRIMINANT_IS_ZERO));

    // The checks leave a sound group as it was.
    Group good(EC_GROUP_new_by_curve_nid(713));
    ASSERT_TRUE(good);
    // The duplicate is taken before the checks run, so the comparison at the end (0 means equal)
    // would show a change they made.
    Group before(EC_GROUP_duplicate(good.get()));
    EXPECT_EQ(EC_GROUP_check(good.get(), nullptr), 1);
    EXPECT_EQ(EC_GROUP_check_named_curve(good.get(), 1, nullptr), 713);
    EXPECT_EQ(EC_GROUP_compare(good.get(), before.get(), ctx.get()), 0);
}

}  // namespace
