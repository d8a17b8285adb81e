// Scalar multiplication on P-192 to P-521 and secp256k1 with each of the
// three prime methods, against the affine oracle (tests/ec/gen_ec_vectors.py)
// and the CAVP key pairs: the ladder, the wNAF path with and without the
// generator table, and the rules that choose between them.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/bn/bn_test_rand.h"
#include "tests/ec/ec_test_util.h"

using namespace ec_test;

namespace {

// One test parameter. Both pointers borrow elements of kMethods and kCurves, so a Combo copies
// cheaply and relies on those tables outliving the tests.
struct Combo {
    const Method* method;
    const CurveName* curve;
};

std::vector<Combo> combos() {
    std::vector<Combo> out;
    // Pairs each method with each curve, but leaves out EC_ARITH_prime_nist where the curve's
    // nist_prime is false. Such a curve gets one test instance fewer.
    for (const Method& m : kMethods)
        for (const CurveName& c : kCurves)
            if (c.nist_prime || m.get != EC_ARITH_prime_nist) out.push_back({&m, &c});
    return out;
}

// gtest accepts only letters, digits and underscores in a parameter name, so the dash of a curve
// label has to go: the label "P-256" ends the name as "_P_256".
std::string combo_name(const testing::TestParamInfo<Combo>& info) {
    std::string s = std::string(info.param.method->name) + "_" + info.param.curve->label;
    for (char& ch : s)
        if (ch == '-') ch = '_';
    return s;
}

// The vectors are read on the first call and kept for the whole run, so each later test gets the
// same vector by reference without parsing the file again.
const std::vector<tamzel_test::VectorCase>& oracle() {
    static const auto v = tamzel_test::load_vectors("ec/oracle.txt");
    return v;
}

// gtest builds a new fixture for each test instance, so a generator table built in one test cannot
// reach the next. Members are destroyed in reverse order: the points go first, then the group they
// were made for, then the context.
class EcMul : public ::testing::TestWithParam<Combo> {
protected:
    // A fatal failure here keeps gtest from running the test body, so the tests use g() without
    // checking it again.
    void SetUp() override {
        group_ = curve_group(GetParam().method->get(), GetParam().curve->label, ctx_.get());
        ASSERT_TRUE(group_);
    }
    // Joins the kind of case and the curve label into the section name of the vector file, for
    // instance "mul P-256".
    std::string section(const char* kind) const { return std::string(kind) + " " + GetParam().curve->label; }
    const EC_GROUP* g() const { return group_.get(); }
    // The point belongs to points_ and lives until the fixture is destroyed. The raw pointer stays
    // valid when the vector grows, because growth moves the owning handles and not the points
    // themselves.
    EC_POINT* fresh() {
        points_.emplace_back(EC_POINT_new(g()));
        return points_.back().get();
    }

    Ctx ctx_{BN_CTX_create()};
    Group group_;
    std::vector<Point> points_;
};

// k G by the ladder (EC_POINT_mul with g_scalar) and by wNAF (k G + 0 G).
TEST_P(EcMul, GeneratorProducts) {
    bn_test::SeededRandom rnd(1);
    Bn zero = make();
    bn_test::each_case(oracle(), "ec/oracle.txt", section("mul"), [&](const tamzel_test::VectorCase& c) {
        Bn k = from_hex(c.str("k"));
        EC_POINT* r = fresh();
        ASSERT_TRUE(EC_POINT_mul(g(), r, k.get(), nullptr, nullptr, ctx_.get()));
        EXPECT_EQ(xy(g(), r, ctx_.get()), want_xy(c, "R")) << "ladder";
        // The extra term 0 G leaves the value as it is but makes this a two-term product, which is
        // what moves it off the ladder. This call also passes no BN_CTX, while the ladder call
        // above passes one.
        ASSERT_TRUE(EC_POINT_mul(g(), r, k.get(), EC_GROUP_peek_generator(g()), zero.get(), nullptr));
        EXPECT_EQ(xy(g(), r, ctx_.get()), want_xy(c, "R")) << "wNAF";
    });
}

// k Q by the ladder (one point term) and by wNAF (k Q + 0 Q).
TEST_P(EcMul, PointProducts) {
    bn_test::SeededRandom rnd(2);
    Bn zero = make();
    bn_test::each_case(oracle(), "ec/oracle.txt", section("point"), [&](const tamzel_test::VectorCase& c) {
        Point q = point_xy(g(), c.str("Qx"), c.str("Qy"), ctx_.get());
        Bn k = from_hex(c.str("k"));
        EC_POINT* r = fresh();
        ASSERT_TRUE(EC_POINT_mul(g(), r, nullptr, q.get(), k.get(), ctx_.get()));
        EXPECT_EQ(xy(g(), r, ctx_.get()), want_xy(c, "R")) << "ladder";
        // EC_POINT_mul takes just one point besides the generator, so two point terms without a
        // generator term need EC_POINTs_mul. The second point adds nothing, since its scalar is
        // zero.
        const EC_POINT* pts[2] = {q.get(), q.get()};
        const BIGNUM* ks[2] = {k.get(), zero.get()};
        ASSERT_TRUE(EC_POINTs_mul(g(), r, nullptr, 2, pts, ks, ctx_.get()));
        EXPECT_EQ(xy(g(), r, ctx_.get()), want_xy(c, "R")) << "wNAF";
    });
}

// a G + b Q, then again with the generator table built.
TEST_P(EcMul, DoubleProducts) {
    bn_test::SeededRandom rnd(3);
    // The pass without a table has to come first, because nothing in this test removes the table
    // once it is built. The loop variable doubles as the expected answer of
    // EC_GROUP_has_prepared_multiples, 0 and then 1.
    for (int with_table = 0; with_table < 2; ++with_table) {
        if (with_table) {
            ASSERT_TRUE(EC_GROUP_prepare_multiples(group_.get(), ctx_.get()));
        }
        EXPECT_EQ(EC_GROUP_has_prepared_multiples(g()), with_table);
        bn_test::each_case(oracle(), "ec/oracle.txt", section("double"), [&](const tamzel_test::VectorCase& c) {
            Point q = point_xy(g(), c.str("Qx"), c.str("Qy"), ctx_.get());
            Bn a = from_hex(c.str("a")), b = from_hex(c.str("b"));
            EC_POINT* r = fresh();
            ASSERT_TRUE(EC_POINT_mul(g(), r, a.get(), q.get(), b.get(), ctx_.get()));
            EXPECT_EQ(xy(g(), r, ctx_.get()), want_xy(c, "R")) << "table " << with_table;
        });
    }
}

// The generator products once more through the table (the generator's
// digits split over the blocks).
TEST_P(EcMul, GeneratorTable) {
    bn_test::SeededRandom rnd(4);
    ASSERT_TRUE(EC_GROUP_prepare_multiples(group_.get(), nullptr));
    const EC_PRE_COMP* pre = group_->precomp;
    ASSERT_NE(pre, nullptr);
    const int bits = BN_bit_length(EC_GROUP_peek_order(g()));
    // One block covers 8 bits of the order, rounded up: 256 bits give 263 / 8 = 32 blocks, and 521
    // bits give 528 / 8 = 66.
    EXPECT_EQ(pre->num_blocks, static_cast<size_t>(bits + 7) / 8);
    // Window 4 stores 2^(4-1) = 8 points for each block, so a 256-bit order gives 32 * 8 = 256
    // points.
    EXPECT_EQ(pre->num, pre->num_blocks * 8);  // window 4 below 800 bits
    // The array holds one entry more than num, a null that marks its end; with 256 points it sits
    // at index 256.
    EXPECT_EQ(pre->points[pre->num], nullptr);
    Bn zero = make();
    bn_test::each_case(oracle(), "ec/oracle.txt", section("mul"), [&](const tamzel_test::VectorCase& c) {
        Bn k = from_hex(c.str("k"));
        EC_POINT* r = fresh();
        // The group's order object takes the wNAF path too.
        const BIGNUM* order = EC_GROUP_peek_order(g());
        ASSERT_TRUE(EC_POINT_mul(g(), r, k.get(), EC_GROUP_peek_generator(g()), zero.get(), ctx_.get()));
        EXPECT_EQ(xy(g(), r, ctx_.get()), want_xy(c, "R"));
        // The order times the generator is infinity, so this needs no oracle value. The pointer
        // has to be the one the group hands out, as an equal number in another object would go to
        // the ladder.
        ASSERT_TRUE(EC_POINT_mul(g(), r, order, nullptr, nullptr, ctx_.get()));
        EXPECT_TRUE(EC_POINT_is_at_infinity(g(), r));
    });
}

// The suite prefix and combo_name make up the full test name, so a filter such as
// Curves/EcMul.*_P_256 picks one curve under its methods.
INSTANTIATE_TEST_SUITE_P(Curves, EcMul, ::testing::ValuesIn(combos()), combo_name);

// FIPS 186-3 key pairs: Q = d G on P-192 to P-521.
TEST(EcMulVectors, CavpKeyPairs) {
    Ctx ctx(BN_CTX_create());
    std::ifstream in(tamzel_test::vectors_dir() + "/nist-ecdsa/KeyPair.rsp");
    ASSERT_TRUE(in);
    std::string line, curve, d, qx;
    Group g;
    // Counts the pairs actually checked. Without it, a file whose lines match none of the branches
    // below would pass with nothing tested.
    int seen = 0;
    // Returns the text after the first '=' without the spaces around it. It also drops a trailing
    // '\r', which getline leaves on lines ending in CR LF: "d = 1F\r" gives "1F". If only spaces
    // follow the '=', the result is empty.
    auto value = [](const std::string& l) {
        std::string v = l.substr(l.find('=') + 1);
        v.erase(0, v.find_first_not_of(' '));
        while (!v.empty() && (v.back() == '\r' || v.back() == ' ')) v.pop_back();
        return v;
    };
    // The loop carries state from line to line: a section header selects the group, d and Qx are
    // remembered, and Qy completes the record and runs the check. Each record must therefore list
    // d, Qx and Qy in that order, below its header.
    while (std::getline(in, line)) {
        if (line.rfind("[P-", 0) == 0) {
            // For "[P-256]" the bracket is found at index 6, so 5 characters from index 1 give
            // "P-256".
            curve = line.substr(1, line.find(']') - 1);
            g = curve_group(EC_ARITH_prime_mont(), curve, ctx.get());
            ASSERT_TRUE(g) << curve;
        } else if (line.rfind("d = ", 0) == 0) {
            d = value(line);
        } else if (line.rfind("Qx = ", 0) == 0) {
            qx = value(line);
        } else if (line.rfind("Qy = ", 0) == 0) {
            Point r(EC_POINT_new(g.get()));
            ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), from_hex(d).get(), nullptr, nullptr, ctx.get()));
            // Both coordinates go through a BIGNUM and back to text, so leading zeros or
            // lower-case digits in the file do not cause a mismatch with the text from xy().
            Bn x = from_hex(qx), y = from_hex(value(line));
            EXPECT_EQ(xy(g.get(), r.get(), ctx.get()), bn_test::text(x.get()) + "," + bn_test::text(y.get()))
                << curve << " d=" << d;
            ++seen;
        }
    }
    EXPECT_EQ(seen, 50);
}

// NIST CAVP KAS ECC (KASValidityTest_ECCStaticUnified_NOKC_ZZOnly_init.fax),
// [EC] P-256, COUNT = 2: Z is the x of dsIUT QsCAVS; every method.
TEST(EcMulVectors, CavpSharedSecret) {
    Ctx ctx(BN_CTX_create());
    for (const Method& m : kMethods) {
        Group g = curve_group(m.get(), "P-256", ctx.get());
        Point q = point_xy(g.get(), "5A3955C54A49645ED818F3774EA10971A1DB88C370D8966C5A6E88234ED5D820",
                           "03B13F0DAD73F64532F42B8B2FA6D1450D9AB24896E95C24674298F2DA07CCDA", ctx.get());
        Bn d = from_hex("8087AB163864BFA81001C72F736B6D94E7612559AC4C847D06BA2171840684D6"), x = make();
        Point r(EC_POINT_new(g.get()));
        ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), nullptr, q.get(), d.get(), ctx.get()));
        // Only x is wanted, as the shared secret is the x coordinate alone; y is passed as null.
        ASSERT_TRUE(EC_POINT_get_affine_coordinates(g.get(), r.get(), x.get(), nullptr, ctx.get()));
        EXPECT_EQ(bn_test::text(x.get()), "0CB890A0DCC277C3DDE0F91B4322A32E6365D7EC85316185D3286B4977849410") << m.name;
    }
}

// Tests of single rules on P-256 with the Montgomery method. Each test has a group of its own, so
// it may build tables on it freely.
class EcMulRules : public ::testing::Test {
protected:
    void SetUp() override { g_ = curve_group(EC_ARITH_prime_mont(), "P-256", ctx_.get()); }
    Ctx ctx_{BN_CTX_create()};
    Group g_;
};

TEST_F(EcMulRules, NoScalarsGiveInfinity) {
    Point r(EC_POINT_new(g_.get()));
    // r starts as the generator, so finding infinity afterwards shows that the call wrote it. It
    // is loaded again below, because the first call leaves it at infinity.
    ASSERT_TRUE(EC_POINT_copy(r.get(), EC_GROUP_peek_generator(g_.get())));
    EXPECT_EQ(EC_POINT_mul(g_.get(), r.get(), nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
    ASSERT_TRUE(EC_POINT_copy(r.get(), EC_GROUP_peek_generator(g_.get())));
    EXPECT_EQ(EC_POINTs_mul(g_.get(), r.get(), nullptr, 0, nullptr, nullptr, nullptr), 1);
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
}

// The order as the group's own object takes wNAF, an equal copy the
// ladder; both give infinity.
TEST_F(EcMulRules, OrderObjectAndCopy) {
    Point r(EC_POINT_new(g_.get()));
    // Equal in value but at another address, and the address is what the choice of path depends
    // on.
    Bn copy(BN_duplicate(EC_GROUP_peek_order(g_.get())));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), EC_GROUP_peek_order(g_.get()), nullptr, nullptr, nullptr));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), copy.get(), nullptr, nullptr, nullptr));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
}

// Without a known cofactor the ladder refuses, and the group layer never
// chooses it.
TEST_F(EcMulRules, UnknownCofactorTakesWnaf) {
    const auto& row = curve_row("P-256");
    Group g = raw_group(EC_ARITH_prime_mont(), row.str("P"), row.str("A"), row.str("B"), row.str("Gx"),
                        row.str("Gy"), row.str("Order"), "0", ctx_.get());
    ASSERT_TRUE(g);
    // Cleared directly in the group, so that the cofactor is zero whatever the set-up made of the
    // "0" it was given.
    BN_make_zero(g->group_cofactor);
    Point r(EC_POINT_new(g.get())), want(EC_POINT_new(g_.get()));
    Bn k = from_hex("0123456789ABCDEF0123456789ABCDEF");
    ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), k.get(), nullptr, nullptr, ctx_.get()));
    // The same curve with its cofactor known serves as the reference: the two paths must reach the
    // same affine point.
    ASSERT_TRUE(EC_POINT_mul(g_.get(), want.get(), k.get(), nullptr, nullptr, ctx_.get()));
    EXPECT_EQ(xy(g.get(), r.get(), ctx_.get()), xy(g_.get(), want.get(), ctx_.get()));
    ERR_empty_queue();
    // Calls the ladder directly, past the layer that would have chosen wNAF. The queue was emptied
    // just before, so the reason and function name read below come from this call.
    EXPECT_EQ(varl_ec_scalar_mul_ladder(g.get(), r.get(), k.get(), nullptr, ctx_.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNKNOWN_COFACTOR));
    const char* func = nullptr;
    ERR_peek_newest_function(&func);
    EXPECT_STREQ(func, "varl_ec_scalar_mul_ladder");
}

// Copying onto a group that holds a table of its own releases that table.
TEST_F(EcMulRules, CopyReleasesTheOldTable) {
    Group other = curve_group(EC_ARITH_prime_mont(), "P-256", ctx_.get());
    ASSERT_TRUE(EC_GROUP_prepare_multiples(g_.get(), nullptr));
    ASSERT_TRUE(EC_GROUP_prepare_multiples(other.get(), nullptr));
    // A borrowed pointer, taken to watch the count. It stays readable to the end of the test
    // because other holds its reference throughout.
    EC_PRE_COMP* old = other->precomp;
    ASSERT_TRUE(EC_GROUP_prepare_multiples(g_.get(), nullptr));  // a fresh table replaces the first
    Group copy(EC_GROUP_duplicate(other.get()));
    // One reference for other and one for its duplicate. The copy below gives up the duplicate's
    // reference, taking old from 2 to 1, and shares the table of g_, which rises to 2.
    EXPECT_EQ(old->references, 2);
    ASSERT_TRUE(EC_GROUP_copy(copy.get(), g_.get()));
    EXPECT_EQ(old->references, 1);
    EXPECT_EQ(copy->precomp, g_->precomp);
    EXPECT_EQ(g_->precomp->references, 2);
}

TEST_F(EcMulRules, LadderOfInfinityIsInfinity) {
    Point inf(EC_POINT_new(g_.get())), r(EC_POINT_new(g_.get()));
    ASSERT_TRUE(EC_POINT_set_to_infinity(g_.get(), inf.get()));
    Bn k = from_hex("05");
    // Called directly, so that the ladder itself has to cope with the point at infinity whatever
    // path the group layer would choose.
    ASSERT_TRUE(varl_ec_scalar_mul_ladder(g_.get(), r.get(), k.get(), inf.get(), ctx_.get()));
    EXPECT_TRUE(EC_POINT_is_at_infinity(g_.get(), r.get()));
}

// A table built before the generator changed is ignored; copies share it.
TEST_F(EcMulRules, TableFollowsTheGenerator) {
    ASSERT_TRUE(EC_GROUP_prepare_multiples(g_.get(), nullptr));
    Group copy(EC_GROUP_duplicate(g_.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->precomp, g_->precomp);
    EXPECT_EQ(g_->precomp->references, 2);
    EXPECT_EQ(EC_GROUP_has_prepared_multiples(copy.get()), 1);

    Point g2(EC_POINT_new(g_.get()));
    ASSERT_TRUE(EC_POINT_dbl(g_.get(), g2.get(), EC_GROUP_peek_generator(g_.get()), nullptr));
    // 2G generates the same group, since the order of P-256 is prime, so order and cofactor carry
    // over. The table that copy shares with g_ still holds multiples of G and no longer fits
    // copy's generator.
    ASSERT_TRUE(EC_GROUP_set_generator(copy.get(), g2.get(), EC_GROUP_peek_order(g_.get()), BN_const_one()));
    Bn k = from_hex("3D5A0B7C19E2F4682A1B3C4D5E6F708192A3B4C5D6E7F8091A2B3C4D5E6F7081");
    Bn k2 = make(), zero = make();
    // The expected value rests on k (2G) = (2k) G: with k = 5 both sides are 10 G. Shifting left
    // by one bit gives 2k.
    ASSERT_TRUE(BN_lshift(k2.get(), k.get(), 1));
    Point r(EC_POINT_new(g_.get())), want(EC_POINT_new(g_.get()));
    // The zero term forces the wNAF path, the one that reads tables. Had the old table been used,
    // the result would be k G and the comparison would fail.
    ASSERT_TRUE(EC_POINT_mul(copy.get(), r.get(), k.get(), g2.get(), zero.get(), ctx_.get()));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), want.get(), k2.get(), nullptr, nullptr, ctx_.get()));
    EXPECT_EQ(xy(g_.get(), r.get(), ctx_.get()), xy(g_.get(), want.get(), ctx_.get()));
    // Releasing the copy must not free the table, which g_ still holds with the one reference
    // left.
    copy.reset();
    EXPECT_EQ(g_->precomp->references, 1);
}

// A short generator scalar against a long point scalar uses the first
// block of the table whole.
TEST_F(EcMulRules, ShortGeneratorDigitsUnsplit) {
    ASSERT_TRUE(EC_GROUP_prepare_multiples(g_.get(), nullptr));
    const EC_POINT* G = EC_GROUP_peek_generator(g_.get());
    Point q(EC_POINT_new(g_.get())), r(EC_POINT_new(g_.get())), a(EC_POINT_new(g_.get())),
        b(EC_POINT_new(g_.get()));
    // 3 bits against 252, so the generator's digits run out long before those of the point scalar.
    Bn five = from_hex("05"), big = from_hex("A1B2C3D4E5F60718293A4B5C6D7E8F90A1B2C3D4E5F60718293A4B5C6D7E8F9");
    ASSERT_TRUE(EC_POINT_dbl(g_.get(), q.get(), G, nullptr));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), r.get(), five.get(), q.get(), big.get(), ctx_.get()));
    // The reference value comes from two single products, which take the ladder and so do not
    // touch the table, and are then added.
    ASSERT_TRUE(EC_POINT_mul(g_.get(), a.get(), five.get(), nullptr, nullptr, ctx_.get()));
    ASSERT_TRUE(EC_POINT_mul(g_.get(), b.get(), nullptr, q.get(), big.get(), ctx_.get()));
    ASSERT_TRUE(EC_POINT_add(g_.get(), a.get(), a.get(), b.get(), ctx_.get()));
    // The two results were reached by different steps and may differ in their projective
    // coordinates, so they are compared as points and not field by field.
    EXPECT_EQ(EC_POINT_cmp(g_.get(), r.get(), a.get(), ctx_.get()), 0);
}

// Several terms with scalars of different lengths (and windows), with and
// without the table: the sum of the single products.
TEST_F(EcMulRules, ManyTerms) {
    // The lengths run from 4 bits upwards, and the third scalar is negative, so signs are covered
    // together with the different windows.
    const char* hexes[] = {"0B", "0123456789ABCDEF01", "-7F3E2D1C0B0A09080706050403020100FFEEDDCCBBAA99887766554433221100",
                           "1000000000000000000000000000000000000000000000000000000000000000000000"};
    std::vector<Point> qs;
    std::vector<Bn> ks;
    Point want(EC_POINT_new(g_.get())), t(EC_POINT_new(g_.get()));
    Bn a = from_hex("5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A");
    ASSERT_TRUE(EC_POINT_mul(g_.get(), want.get(), a.get(), nullptr, nullptr, ctx_.get()));
    for (size_t i = 0; i < 4; ++i) {
        qs.emplace_back(EC_POINT_new(g_.get()));
        // Each point adds 13 G or 3 G to the one before, which gives four different points: 13 G,
        // 16 G, 29 G and 32 G.
        Bn m = from_hex(i % 2 ? "03" : "0D");
        ASSERT_TRUE(EC_POINT_mul(g_.get(), qs.back().get(), m.get(), nullptr, nullptr, ctx_.get()));
        if (i) {
            ASSERT_TRUE(EC_POINT_add(g_.get(), qs.back().get(), qs.back().get(), qs[i - 1].get(), ctx_.get()));
        }
        ks.push_back(from_hex(hexes[i]));
        ASSERT_TRUE(EC_POINT_mul(g_.get(), t.get(), nullptr, qs.back().get(), ks.back().get(), ctx_.get()));
        // want started as a G and gathers one product per round, ending as a G plus the sum of
        // ks[i] qs[i].
        ASSERT_TRUE(EC_POINT_add(g_.get(), want.get(), want.get(), t.get(), ctx_.get()));
    }
    const EC_POINT* pts[4] = {qs[0].get(), qs[1].get(), qs[2].get(), qs[3].get()};
    const BIGNUM* scs[4] = {ks[0].get(), ks[1].get(), ks[2].get(), ks[3].get()};
    for (int table = 0; table < 2; ++table) {
        if (table) {
            ASSERT_TRUE(EC_GROUP_prepare_multiples(g_.get(), nullptr));
        }
        Point r(EC_POINT_new(g_.get()));
        ASSERT_TRUE(EC_POINTs_mul(g_.get(), r.get(), a.get(), 4, pts, scs, ctx_.get()));
        EXPECT_EQ(EC_POINT_cmp(g_.get(), r.get(), want.get(), ctx_.get()), 0) << "table " << table;
        // The same terms without a generator scalar, with a G added afterwards. This must meet the
        // same sum, so it also checks the call when a table exists but no generator term uses it.
        ASSERT_TRUE(EC_POINTs_mul(g_.get(), r.get(), nullptr, 4, pts, scs, ctx_.get()));
        ASSERT_TRUE(EC_POINT_mul(g_.get(), t.get(), a.get(), nullptr, nullptr, ctx_.get()));
        ASSERT_TRUE(EC_POINT_add(g_.get(), r.get(), r.get(), t.get(), ctx_.get()));
        EXPECT_EQ(EC_POINT_cmp(g_.get(), r.get(), want.get(), ctx_.get()), 0) << "table " << table;
    }
}

TEST_F(EcMulRules, PrecomputationNeedsGeneratorAndOrder) {
    // Has a method but no generator, so there is nothing to build multiples of. The call must fail
    // with that reason and leave no table behind.
    Group bare(EC_GROUP_create(EC_ARITH_prime_mont()));
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_prepare_multiples(bare.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNDEFINED_GENERATOR));
    EXPECT_EQ(EC_GROUP_has_prepared_multiples(bare.get()), 0);
}

}  // namespace
