// The built-in curve table: listing, groups by NID, every prime row checked
// by computation (n prime, Hasse bound, G of order n, b from the seed), and
// the failures of unknown NIDs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/ec_curve.h"
#include "tests/ec/ec_test_util.h"
#include "varnel/objects.h"
#include "varnel/sha.h"

namespace {

using namespace ec_test;

std::vector<EC_CURVE_LISTING> all_rows() {
    std::vector<EC_CURVE_LISTING> rows(EC_list_builtin_curves(nullptr, 0));
    EC_list_builtin_curves(rows.data(), rows.size());
    return rows;
}

// The reasons on the queue, oldest first, with the data of the newest.
struct Queue {
    std::vector<uint32_t> reasons;
    std::string data;
    static Queue take() {
        Queue q;
        const char* d = nullptr;
        int flags = 0;
        while (uint32_t code = ERR_take_oldest_line_data(nullptr, nullptr, &d, &flags)) {
            q.reasons.push_back(ERR_LIBRARY_ID(code) == ERR_LIB_EC ? ERR_REASON_ID(code) : 0);
            q.data = d != nullptr && (flags & ERR_TXT_STRING) ? d : "";
        }
        return q;
    }
    bool has(uint32_t reason) const {
        for (uint32_t r : reasons)
            if (r == reason) return true;
        return false;
    }
};

TEST(CurveTable, ListingCopiesAtMostNRowsAndReturnsTheCount) {
    EC_CURVE_LISTING five[6] = {};
    five[5].nid = -7;
    EXPECT_EQ(EC_list_builtin_curves(five, 5), 82u);
    const int first[] = {704, 705, 706, 707, 708};  // secp112r1 .. secp160k1
    for (int i = 0; i < 5; ++i) EXPECT_EQ(five[i].nid, first[i]);
    EXPECT_EQ(five[5].nid, -7);
    EXPECT_STREQ(five[0].comment, "SECG/WTLS curve over a 112 bit prime field");

    std::vector<EC_CURVE_LISTING> big(200, EC_CURVE_LISTING{-7, nullptr});
    EXPECT_EQ(EC_list_builtin_curves(big.data(), big.size()), 82u);
    EXPECT_EQ(big[81].nid, 1172);  // SM2 ends the table
    EXPECT_EQ(big[82].nid, -7);
    EXPECT_EQ(EC_list_builtin_curves(nullptr, 10), 82u);
    EXPECT_EQ(EC_list_builtin_curves(big.data(), 0), 82u);

    // Every row names a distinct curve object.
    for (size_t i = 0; i < 82; ++i) {
        EXPECT_NE(OBJ_nid2sn(big[i].nid), nullptr) << big[i].nid;
        EXPECT_NE(big[i].comment, nullptr);
        for (size_t j = 0; j < i; ++j) EXPECT_NE(big[i].nid, big[j].nid);
    }
    EXPECT_STREQ(big[65].comment,
                 "\n\tIPSec/IKE/Oakley curve #3 over a 155 bit binary field.\n\tNot suitable for ECDSA.\n\t"
                 "Questionable extension field!");
}

TEST(CurveTable, UnknownNidsFailWithTheirShortName) {
    const struct {
        int nid;
        const char* data;
    } cases[] = {{0, "name=UNDEF"}, {-1, "name="}, {6, "name=rsaEncryption"}, {100000, "name="}};
    for (const auto& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(EC_GROUP_new_by_curve_nid(c.nid), nullptr) << c.nid;
        Queue q = Queue::take();
        ASSERT_FALSE(q.reasons.empty());
        EXPECT_EQ(q.reasons.back(), static_cast<uint32_t>(EC_R_UNKNOWN_GROUP));
        EXPECT_EQ(q.data, c.data) << c.nid;
    }
}

// Every row makes its group; the binary rows are checked in tests/ec_gf2m.
TEST(CurveTable, EveryRowMakesAGroupOfItsField) {
    int prime = 0, binary = 0;
    for (const EC_CURVE_LISTING& r : all_rows()) {
        Group g(EC_GROUP_new_by_curve_nid(r.nid));
        ASSERT_TRUE(g) << r.nid;
        const int kind = EC_GROUP_query_field_kind(g.get());
        prime += kind == EC_FIELD_PRIME;
        binary += kind == EC_FIELD_CHARACTERISTIC_TWO;
    }
    EXPECT_EQ(prime, 40);
    EXPECT_EQ(binary, 42);
}

TEST(CurveTable, NamedGroupsCarryTheirNidAndSeed) {
    Ctx ctx(BN_CTX_create());
    Group g(EC_GROUP_new_by_curve_nid(415));
    ASSERT_TRUE(g);
    EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), 415);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_NAMED_CURVE);
    EXPECT_EQ(EC_GROUP_peek_method(g.get()), EC_ARITH_prime_mont());
    EXPECT_EQ(EC_GROUP_query_seed_length(g.get()), 20u);
    EXPECT_GT(g->fixed_form, 0);  // the whole P-256 curve: the fixed-width route serves it
    Bn h = make();
    ASSERT_TRUE(EC_GROUP_fetch_cofactor(g.get(), h.get(), ctx.get()));
    EXPECT_TRUE(BN_equals_one(h.get()));

    // Rows without a seed have none; secp112r2 has cofactor 4.
    Group k1(EC_GROUP_new_by_curve_nid(714));
    ASSERT_TRUE(k1);
    EXPECT_EQ(EC_GROUP_peek_seed(k1.get()), nullptr);
    Group r2(EC_GROUP_new_by_curve_nid(705));
    ASSERT_TRUE(r2);
    ASSERT_TRUE(EC_GROUP_fetch_cofactor(r2.get(), h.get(), ctx.get()));
    EXPECT_TRUE(BN_equals_word(h.get(), 4));

    // The WTLS rows that share a prime row's data carry the same curve.
    const int shared[][2] = {{739, 704}, {740, 710}};
    for (const auto& s : shared) {
        Group w(EC_GROUP_new_by_curve_nid(s[0]));
        Group o(EC_GROUP_new_by_curve_nid(s[1]));
        ASSERT_TRUE(w && o);
        EXPECT_EQ(EC_GROUP_query_curve_nid(w.get()), s[0]);
        EC_GROUP_assign_curve_nid(w.get(), 0);
        EC_GROUP_assign_curve_nid(o.get(), 0);
        EXPECT_EQ(EC_GROUP_compare(w.get(), o.get(), ctx.get()), 0) << s[0];
        EXPECT_EQ(EC_GROUP_query_seed_length(w.get()), 20u);
    }
}

TEST(CurveTable, GroupsTakeTheCallersLibraryContextButNoPropertyQuery) {
    VARL_LIBRARY_CONTEXT* libctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(libctx, nullptr);
    Group g(EC_GROUP_new_by_curve_name_ex(libctx, "provider=default", 716));
    ASSERT_TRUE(g);
    EXPECT_EQ(g->library_context, libctx);
    EXPECT_EQ(g->property_query, nullptr);
    EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
    g.reset();
    VARL_LIBRARY_CONTEXT_destroy(libctx);
}

// b from the seed by the X9.62 / SEC 1 SHA-1 method, checked as
// r * b^2 = a^3 (mod p): W0 is the low v - 1 bits of SHA-1(S), W_i the
// SHA-1 of S + i (mod 2^g), r the number W0 || W1 || ... || Ws.
bool seed_gives_b(const EC_GROUP* g, BN_CTX* ctx) {
    const unsigned char* seed = EC_GROUP_peek_seed(g);
    const size_t slen = EC_GROUP_query_seed_length(g);
    Bn p = make(), a = make(), b = make();
    if (!EC_GROUP_get_curve(g, p.get(), a.get(), b.get(), ctx)) return false;
    const int t = BN_bit_length(p.get());
    const int s = (t - 1) / 160;
    const int v = t - 160 * s;
    Bn r = make(), w = make();
    unsigned char h[SHA1_DIGEST_LENGTH];
    SHA1_oneshot(seed, slen, h);
    BN_from_bytes_be(h, sizeof h, r.get());
    BN_truncate_bits(r.get(), v - 1);  // W0: the low v - 1 bits
    std::vector<unsigned char> z(seed, seed + slen);
    for (int i = 1; i <= s; ++i) {
        for (size_t j = z.size(); j-- > 0;)  // z = S + i mod 2^g
            if (++z[j] != 0) break;
        SHA1_oneshot(z.data(), z.size(), h);
        BN_from_bytes_be(h, sizeof h, w.get());
        BN_lshift(r.get(), r.get(), 160);
        BN_sum(r.get(), r.get(), w.get());
    }
    Bn lhs = make(), rhs = make();
    BN_mod_square(lhs.get(), b.get(), p.get(), ctx);
    BN_mod_product(lhs.get(), lhs.get(), r.get(), p.get(), ctx);
    BN_mod_square(rhs.get(), a.get(), p.get(), ctx);
    BN_mod_product(rhs.get(), rhs.get(), a.get(), p.get(), ctx);
    return BN_compare(lhs.get(), rhs.get()) == 0;
}

// (p + 1 - h n)^2 <= 4 p.
bool within_hasse(const EC_GROUP* g, BN_CTX* ctx) {
    Bn p = make(), hn = make(), h = make(), d = make(), four_p = make();
    if (!EC_GROUP_get_curve(g, p.get(), nullptr, nullptr, ctx) || !EC_GROUP_fetch_cofactor(g, h.get(), ctx))
        return false;
    BN_multiply(hn.get(), h.get(), EC_GROUP_peek_order(g), ctx);
    BN_assign(d.get(), p.get());
    BN_increment_by_word(d.get(), 1);
    BN_difference(d.get(), d.get(), hn.get());
    BN_square(d.get(), d.get(), ctx);
    BN_lshift(four_p.get(), p.get(), 2);
    return BN_compare(d.get(), four_p.get()) <= 0;
}

void check_prime_row(int nid, BN_CTX* ctx) {
    SCOPED_TRACE(OBJ_nid2sn(nid));
    Group g(EC_GROUP_new_by_curve_nid(nid));
    ASSERT_TRUE(g);
    EXPECT_EQ(EC_GROUP_check(g.get(), ctx), 1);
    EXPECT_EQ(EC_GROUP_check(g.get(), nullptr), 1);
    EXPECT_EQ(BN_probable_prime_test(EC_GROUP_peek_order(g.get()), ctx, nullptr), 1);
    EXPECT_EQ(BN_probable_prime_test(EC_GROUP_peek_field(g.get()), ctx, nullptr), 1);
    EXPECT_TRUE(within_hasse(g.get(), ctx));
    if (EC_GROUP_peek_seed(g.get()) != nullptr) {
        EXPECT_TRUE(seed_gives_b(g.get(), ctx));
    }
    // The group's own parameters find the row again.
    EXPECT_EQ(EC_GROUP_check_named_curve(g.get(), 0, ctx), nid);
}

TEST(CurveTable, EveryPrimeRowPassesTheGroupCheck) {
    Ctx ctx(BN_CTX_create());
    int seeded = 0;
    for (const EC_CURVE_LISTING& r : all_rows()) {
        Group g(EC_GROUP_new_by_curve_nid(r.nid));
        ERR_empty_queue();
        if (!g || EC_GROUP_query_field_kind(g.get()) != EC_FIELD_PRIME) continue;
        seeded += EC_GROUP_peek_seed(g.get()) != nullptr;
        check_prime_row(r.nid, ctx.get());
    }
    // nine secp rows, seven prime* rows, wtls6 and wtls7
    EXPECT_EQ(seeded, 18);
}

}  // namespace
