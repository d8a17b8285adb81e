// Groups of a named curve made in the global default context point at the
// context's prototype for the field (modulus, coefficients, Montgomery
// context), generator, order, cofactor, order Montgomery context and seed;
// a group takes copies of its own before one of them changes, so a change
// through one group never shows through another, and copies, releases and
// keys behave as with copies made at once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/alloc_watch.h"
#include "tests/ec/ec_test_util.h"
#include "varnel/crypto.h"
#include "internal/mem.h"
#include "varnel/err.h"

using namespace ec_test;

namespace {

constexpr int kP256 = 415;
constexpr int kK256 = 714;  // secp256k1: another curve of the same method

// Everything the lent field and constants make observable, as bytes.
struct Constants {
    std::string p, a, b, generator, order, cofactor, seed;
    bool operator==(const Constants&) const = default;
};

std::string hex(const BIGNUM* b) {
    char* t = BN_bn2hex(b);
    std::string s = t != nullptr ? t : "?";
    VARL_free(t);
    return s;
}

Constants constants(const EC_GROUP* g) {
    Constants c;
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    if (EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), nullptr) == 1) {
        c.p = hex(p.get());
        c.a = hex(a.get());
        c.b = hex(b.get());
    }
    unsigned char buf[200];
    const size_t n = EC_POINT_point2oct(g, EC_GROUP_peek_generator(g), EC_POINT_FORM_UNCOMPRESSED, buf,
                                        sizeof buf, nullptr);
    c.generator.assign(reinterpret_cast<char*>(buf), n);
    c.order = hex(EC_GROUP_peek_order(g));
    c.cofactor = hex(EC_GROUP_peek_cofactor(g));
    if (EC_GROUP_peek_seed(g) != nullptr)
        c.seed.assign(reinterpret_cast<const char*>(EC_GROUP_peek_seed(g)), EC_GROUP_query_seed_length(g));
    return c;
}

std::string params_der(const EC_GROUP* g) {
    unsigned char* der = nullptr;
    const int n = i2d_ECPKParameters(g, &der);
    std::string s = n > 0 ? std::string(reinterpret_cast<char*>(der), static_cast<size_t>(n)) : "";
    VARL_free(der);
    return s;
}

// 2G of the group, for a generator that differs from the curve's.
Point doubled_generator(const EC_GROUP* g) {
    Point p(EC_POINT_new(g));
    if (p && !EC_POINT_dbl(g, p.get(), EC_GROUP_peek_generator(g), nullptr)) p.reset();
    return p;
}

struct Change {
    const char* name;
    bool (*apply)(EC_GROUP* g);
};

const Change kChanges[] = {
    {"generator",
     [](EC_GROUP* g) {
         Point two = doubled_generator(g);
         return two && EC_GROUP_set_generator(g, two.get(), EC_GROUP_peek_order(g), EC_GROUP_peek_cofactor(g)) == 1;
     }},
    {"seed",
     [](EC_GROUP* g) {
         const unsigned char seed[20] = {1, 2, 3};
         return EC_GROUP_set_seed(g, seed, sizeof seed) == sizeof seed;
     }},
    {"no seed", [](EC_GROUP* g) { return EC_GROUP_set_seed(g, nullptr, 0) == 1; }},
    {"curve",
     [](EC_GROUP* g) {
         // The same field and a, another b (the generator left as it was).
         Bn p(BN_new()), a(BN_new()), b(BN_new());
         return p && a && b && EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), nullptr) == 1 &&
                BN_increment_by_word(b.get(), 1) &&
                EC_GROUP_set_curve(g, p.get(), a.get(), b.get(), nullptr) == 1;
     }},
    {"copy of another curve",
     [](EC_GROUP* g) {
         // (Points of two named curves do not mix: the source names none.)
         Group other(EC_GROUP_new_by_curve_nid(kK256));
         if (!other) return false;
         EC_GROUP_assign_curve_nid(other.get(), 0);
         return EC_GROUP_copy(g, other.get()) == 1;
     }},
    {"copy of a changed group",
     [](EC_GROUP* g) {
         Group other(EC_GROUP_duplicate(g));
         Point two = other ? doubled_generator(other.get()) : Point();
         return two &&
                EC_GROUP_set_generator(other.get(), two.get(), EC_GROUP_peek_order(g), EC_GROUP_peek_cofactor(g)) ==
                    1 &&
                EC_GROUP_copy(g, other.get()) == 1;
     }},
};

class LentConstants : public ::testing::TestWithParam<Change> {};

TEST_P(LentConstants, AChangeShowsThroughTheChangedGroupAlone) {
    Group a(EC_GROUP_new_by_curve_nid(kP256));
    Group b(EC_GROUP_new_by_curve_nid(kP256));
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    Group dup(EC_GROUP_duplicate(a.get()));
    ASSERT_TRUE(dup);
    const Constants before = constants(a.get());
    const std::string der = params_der(a.get());
    EXPECT_EQ(a->lender, b->lender);  // both point at the prototype
    EXPECT_EQ(dup->lender, a->lender);
    EXPECT_EQ(a->field_modulus, b->field_modulus);
    EXPECT_EQ(a->field_mont_ctx, b->field_mont_ctx);
    ASSERT_TRUE(GetParam().apply(a.get())) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(a->lender, nullptr);
    EXPECT_NE(constants(a.get()), before);
    for (const EC_GROUP* g : {b.get(), dup.get()}) {
        EXPECT_NE(g->field_modulus, a->field_modulus);
        EXPECT_NE(g->field_mont_ctx, a->field_mont_ctx);
        EXPECT_EQ(constants(g), before);
        EXPECT_EQ(params_der(g), der);
        EXPECT_EQ(EC_GROUP_check(g, nullptr), 1);
    }
    Group later(EC_GROUP_new_by_curve_nid(kP256));
    ASSERT_TRUE(later);
    EXPECT_EQ(constants(later.get()), before);
    EXPECT_EQ(EC_GROUP_check(later.get(), nullptr), 1);
}

INSTANTIATE_TEST_SUITE_P(Changes, LentConstants, ::testing::ValuesIn(kChanges),
                         [](const ::testing::TestParamInfo<Change>& i) {
                             std::string n = i.param.name;
                             for (char& c : n)
                                 if (c == ' ') c = '_';
                             return n;
                         });

// A lent group matches a group holding its own copies in every reading,
// encodes byte for byte the same, and its keys sign and verify; copies
// outlive the group they came from, and a wiped release leaves the
// prototype whole.
TEST(LentConstantsUse, LikeAGroupOfItsOwn) {
    VARL_LIBRARY_CONTEXT* own_ctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(own_ctx, nullptr);
    Group lent(EC_GROUP_new_by_curve_nid(kP256));
    Group own(EC_GROUP_new_by_curve_name_ex(own_ctx, nullptr, kP256));
    ASSERT_TRUE(lent);
    ASSERT_TRUE(own);
    ASSERT_NE(lent->lender, nullptr);
    EXPECT_EQ(own->lender, nullptr);  // another context's prototype lends nothing
    EXPECT_EQ(constants(lent.get()), constants(own.get()));
    EXPECT_EQ(params_der(lent.get()), params_der(own.get()));
    EXPECT_EQ(EC_GROUP_compare(lent.get(), own.get(), nullptr), 0);
    Group copy(EC_GROUP_duplicate(lent.get()));
    ASSERT_TRUE(copy);
    lent.reset();
    EC_GROUP_release_wiped(EC_GROUP_duplicate(copy.get()));
    EXPECT_EQ(constants(copy.get()), constants(own.get()));
    EXPECT_EQ(EC_GROUP_check(copy.get(), nullptr), 1);

    EC_KEY* key = EC_KEY_create_by_curve_name(kP256);
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(EC_KEY_generate_key(key), 1);
    EXPECT_NE(EC_KEY_peek_group(key)->lender, nullptr);
    const unsigned char digest[32] = {0x5a, 1, 2, 3};
    ECDSA_SIG* sig = ECDSA_do_sign_ex(digest, sizeof digest, nullptr, nullptr, key);
    ASSERT_NE(sig, nullptr);
    EXPECT_EQ(ECDSA_do_verify(digest, sizeof digest, sig, key), 1);
    ECDSA_SIG_release(sig);
    EC_KEY_release(key);
    own.reset();
    VARL_LIBRARY_CONTEXT_destroy(own_ctx);
}

// A change that cannot take its copies for want of memory leaves the
// group lent and reading as before, with no block behind, under each
// failing allocation in turn; the prototype stays whole whatever fails.
TEST(LentConstantsUse, AFailedChangeLeavesTheGroupLent) {
    using tamzel_test::AllocWatch;
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        AllocWatch count;
        int needed = 0;
        tamzel_test::in_watched_opener(count, [&] {
            Group warm(EC_GROUP_new_by_curve_nid(kP256));
            Group other(EC_GROUP_new_by_curve_nid(kK256));
            ASSERT_TRUE(warm);
            ASSERT_TRUE(change.apply(warm.get()));
            Group g(EC_GROUP_new_by_curve_nid(kP256));
            ASSERT_TRUE(g);
            const int before = count.calls;
            ASSERT_TRUE(change.apply(g.get()));
            needed = count.calls - before;
        });
        ASSERT_GT(needed, 0);
        for (int i = 1; i <= needed; i++) {
            SCOPED_TRACE(i);
            AllocWatch w;
            tamzel_test::in_watched_opener(w, [&] {
                Group warm(EC_GROUP_new_by_curve_nid(kP256));
                Group other(EC_GROUP_new_by_curve_nid(kK256));
                ASSERT_TRUE(warm);
                ASSERT_TRUE(change.apply(warm.get()));
                // The queue and the opener's tables keep the blocks they
                // take on first use: the same failure runs once unwatched.
                {
                    Group first(EC_GROUP_new_by_curve_nid(kP256));
                    ASSERT_TRUE(first);
                    w.fail_at = w.calls + i;
                    change.apply(first.get());
                    w.fail_at = 0;
                }
                ERR_empty_queue();
                Group g(EC_GROUP_new_by_curve_nid(kP256));
                ASSERT_TRUE(g);
                const Constants read = constants(g.get());
                const size_t live = tamzel_test::live_outside_error_queue(w);
                w.fail_at = w.calls + i;
                const bool changed = change.apply(g.get());
                w.fail_at = 0;
                ERR_empty_queue();
                if (changed) return;  // the failed block was not on the change's path
                // A failure after the group took its copies leaves it
                // holding them (a group of its own fails so too); before,
                // it is lent as it was.
                if (g->lender != nullptr) {
                    EXPECT_EQ(tamzel_test::live_outside_error_queue(w), live);
                    EXPECT_EQ(constants(g.get()), read);
                    EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
                }
                Group later(EC_GROUP_new_by_curve_nid(kP256));
                ASSERT_TRUE(later);
                EXPECT_EQ(constants(later.get()), read);
            });
        }
    }
}

}  // namespace
