// Groups by name are copies of one group per library context: every copy is
// its caller's own (its setters reach no other group), each carries the
// context it was asked for, and tasks asking for the first group of a fresh
// context at once all get working groups.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "internal/ec.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/ec/ec_test_util.h"
#include "varnel/crypto.h"

namespace {

using namespace ec_test;

constexpr int kP256 = 415;
constexpr int kP384 = 715;

// Everything a caller can read of a group: curve, generator, order,
// cofactor, seed, name, encoding and point form.
std::string view(const EC_GROUP* g) {
    Ctx ctx(BN_CTX_create());
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    if (!EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), ctx.get())) return "no curve";
    std::string seed;
    const unsigned char* s = EC_GROUP_peek_seed(g);
    for (size_t i = 0; s != nullptr && i < EC_GROUP_query_seed_length(g); i++) seed += std::to_string(s[i]) + ",";
    return bn_test::text(p.get()) + "/" + bn_test::text(a.get()) + "/" + bn_test::text(b.get()) + "/" +
           xy(g, EC_GROUP_peek_generator(g), ctx.get()) + "/" + bn_test::text(EC_GROUP_peek_order(g)) + "/" +
           bn_test::text(EC_GROUP_peek_cofactor(g)) + "/" + seed + "/" +
           std::to_string(EC_GROUP_query_curve_nid(g)) + "/" + std::to_string(EC_GROUP_query_encoding_kind(g)) +
           "/" + std::to_string(EC_GROUP_query_point_form(g)) + "/" +
           std::to_string(EC_GROUP_has_prepared_multiples(g));
}

// k G and k (k G) on the group, as x:y text.
std::string work(const EC_GROUP* g, const BIGNUM* k, BN_CTX* ctx) {
    Point p(EC_POINT_new(g)), q(EC_POINT_new(g));
    if (!p || !q || !EC_POINT_mul(g, p.get(), k, nullptr, nullptr, ctx) ||
        !EC_POINT_mul(g, q.get(), nullptr, p.get(), k, ctx))
        return "failed";
    return xy(g, p.get(), ctx) + ";" + xy(g, q.get(), ctx);
}

TEST(CurvePrototype, ChangesToOneGroupReachNoOther) {
    Ctx ctx(BN_CTX_create());
    Group first(EC_GROUP_new_by_curve_nid(kP256));
    Group second(EC_GROUP_new_by_curve_nid(kP256));
    ASSERT_TRUE(first && second);
    ASSERT_NE(first.get(), second.get());
    const std::string fresh = view(second.get());
    EXPECT_EQ(view(first.get()), fresh);

    // Every setter on the first group: name, encoding, form, seed, a new
    // generator (2G), the generator table, and a new curve.
    EC_GROUP* g = first.get();
    const unsigned char seed[] = {1, 2, 3, 4, 5};
    EC_GROUP_assign_encoding_kind(g, EC_ENCODING_EXPLICIT);
    EC_GROUP_assign_point_form(g, EC_POINT_FORM_COMPRESSED);
    ASSERT_EQ(EC_GROUP_set_seed(g, seed, sizeof seed), sizeof seed);
    Point two_g(EC_POINT_new(g));
    ASSERT_TRUE(EC_POINT_dbl(g, two_g.get(), EC_GROUP_peek_generator(g), ctx.get()));
    Bn order(BN_duplicate(EC_GROUP_peek_order(g)));
    Bn cofactor(BN_duplicate(EC_GROUP_peek_cofactor(g)));
    ASSERT_TRUE(EC_GROUP_set_generator(g, two_g.get(), order.get(), cofactor.get()));
    ASSERT_TRUE(EC_GROUP_prepare_multiples(g, ctx.get()));
    EXPECT_NE(view(g), fresh);

    // Neither the other group nor a group asked for afterwards sees it.
    EXPECT_EQ(view(second.get()), fresh);
    Group later(EC_GROUP_new_by_curve_nid(kP256));
    ASSERT_TRUE(later);
    EXPECT_EQ(view(later.get()), fresh);
    EXPECT_EQ(EC_GROUP_compare(later.get(), second.get(), ctx.get()), 0);

    // A new curve on the first group: the others keep theirs.
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    Group p384(EC_GROUP_new_by_curve_nid(kP384));
    ASSERT_TRUE(p384 && EC_GROUP_get_curve(p384.get(), p.get(), a.get(), b.get(), ctx.get()));
    ASSERT_TRUE(EC_GROUP_set_curve(g, p.get(), a.get(), b.get(), ctx.get()));
    Group again(EC_GROUP_new_by_curve_nid(kP256));
    ASSERT_TRUE(again);
    EXPECT_EQ(view(again.get()), fresh);
    EXPECT_EQ(view(second.get()), fresh);
}

TEST(CurvePrototype, EachGroupCarriesTheContextItWasAskedFor) {
    VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(lib, nullptr);
    Group in_lib(EC_GROUP_new_by_curve_name_ex(lib, nullptr, kP256));
    Group plain(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, kP256));
    Group in_lib_again(EC_GROUP_new_by_curve_name_ex(lib, nullptr, kP256));
    ASSERT_TRUE(in_lib && plain && in_lib_again);
    EXPECT_EQ(in_lib->library_context, lib);
    EXPECT_EQ(in_lib_again->library_context, lib);
    EXPECT_EQ(plain->library_context, nullptr);
    EXPECT_EQ(view(in_lib.get()), view(plain.get()));
    // Groups outlive the context's own copies.
    VARL_LIBRARY_CONTEXT_destroy(lib);
    in_lib_again->library_context = nullptr;
    Ctx ctx(BN_CTX_create());
    Bn k = from_hex("C0FFEE0123456789");
    EXPECT_EQ(work(in_lib_again.get(), k.get(), ctx.get()), work(plain.get(), k.get(), ctx.get()));
}

TEST(CurvePrototype, FirstGroupsOfAContextInSeveralTasks) {
    Ctx ctx(BN_CTX_create());
    Bn k = from_hex("7B2C4E91D0A35F680123456789ABCDEF");
    Group ref(EC_GROUP_new_by_curve_nid(kP384));
    ASSERT_TRUE(ref);
    const std::string expected = work(ref.get(), k.get(), ctx.get());
    const std::string expected_view = view(ref.get());
    VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(lib, nullptr);
    constexpr int kTasks = 4;
    std::string got[kTasks], views[kTasks];
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        BN_CTX* c = BN_CTX_create();
        for (int round = 0; round < 3; round++) {
            EC_GROUP* g = EC_GROUP_new_by_curve_name_ex(lib, nullptr, kP384);
            if (g == nullptr) {
                got[t] = "no group";
                break;
            }
            views[t] = view(g);
            got[t] = work(g, k.get(), c);
            // Each task changes its own copy.
            EC_GROUP_assign_point_form(g, EC_POINT_FORM_HYBRID);
            EC_GROUP_release(g);
        }
        BN_CTX_destroy(c);
    });
    VARL_LIBRARY_CONTEXT_destroy(lib);
    for (int t = 0; t < kTasks; ++t) {
        EXPECT_EQ(got[t], expected) << t;
        EXPECT_EQ(views[t], expected_view) << t;
    }
}

// Groups of the global default context point at its prototype's field,
// generator, order and order Montgomery context: tasks reading them at once
// through their own groups, some changing their group's generator (which
// gives that group copies of its own, the field's made from the
// prototype's while the others read it), all get what a group of its own
// gives.
TEST(CurvePrototype, LentConstantsInSeveralTasks) {
    Ctx ctx(BN_CTX_create());
    Bn k = from_hex("5D1C0A4E91D0A35F6801234567ABCDEF");
    VARL_LIBRARY_CONTEXT* lib = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(lib, nullptr);
    Group own(EC_GROUP_new_by_curve_name_ex(lib, nullptr, kP256));
    ASSERT_TRUE(own);
    ASSERT_EQ(own->lender, nullptr);
    const std::string expected = work(own.get(), k.get(), ctx.get());
    const std::string expected_view = view(own.get());
    constexpr int kTasks = 4;
    std::string got[kTasks], views[kTasks];
    int lent[kTasks] = {}, verified[kTasks] = {};
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        BN_CTX* c = BN_CTX_create();
        const unsigned char digest[32] = {static_cast<unsigned char>(t), 7};
        for (int round = 0; round < 4; round++) {
            EC_KEY* key = EC_KEY_create_by_curve_name(kP256);
            if (key == nullptr || !EC_KEY_generate_key(key)) {
                EC_KEY_release(key);
                break;
            }
            const EC_GROUP* g = EC_KEY_peek_group(key);
            lent[t] += g->lender != nullptr;
            views[t] = view(g);
            got[t] = work(g, k.get(), c);
            ECDSA_SIG* sig = ECDSA_do_sign_ex(digest, sizeof digest, nullptr, nullptr, key);
            verified[t] += sig != nullptr && ECDSA_do_verify(digest, sizeof digest, sig, key) == 1;
            ECDSA_SIG_release(sig);
            EC_KEY_release(key);
            if (t % 2 == 1) {
                // This task's own group takes a generator of its own.
                EC_GROUP* mine = EC_GROUP_new_by_curve_nid(kP256);
                Point two(mine != nullptr ? EC_POINT_new(mine) : nullptr);
                if (two && EC_POINT_dbl(mine, two.get(), EC_GROUP_peek_generator(mine), c))
                    EC_GROUP_set_generator(mine, two.get(), EC_GROUP_peek_order(mine), EC_GROUP_peek_cofactor(mine));
                two.reset();
                EC_GROUP_release(mine);
            }
        }
        BN_CTX_destroy(c);
    });
    own.reset();
    VARL_LIBRARY_CONTEXT_destroy(lib);
    for (int t = 0; t < kTasks; ++t) {
        EXPECT_EQ(got[t], expected) << t;
        EXPECT_EQ(views[t], expected_view) << t;
        EXPECT_EQ(lent[t], 4) << t;
        EXPECT_EQ(verified[t], 4) << t;
    }
}

}  // namespace
