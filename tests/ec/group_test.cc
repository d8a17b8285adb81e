// Groups: creation, curve set-up, the discriminant, the generator with its
// order and cofactor, copies and comparison, and the set-up rules of the
// Montgomery and NIST methods.
#include <gtest/gtest.h>

#include "tests/ec/ec_test_util.h"
#include "varnel/err.h"

using namespace ec_test;

namespace {

// The tests read the newest error, so the queue is emptied before each one; an entry left by an
// earlier test could otherwise pass for the expected reason.
class EcGroup : public ::testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    Ctx ctx_{BN_CTX_create()};
};

TEST_F(EcGroup, ReasonTexts) {
    EXPECT_EQ(varl_ec_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_INVALID_ENCODING)), "invalid encoding");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_NOT_A_NIST_PRIME)), "not a NIST prime");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_INVALID_SEED)), "invalid seed");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_EC, EC_R_PASSED_NULL_PARAMETER)), "passed null parameter");
}

TEST_F(EcGroup, MethodsAndCreation) {
    EXPECT_EQ(EC_GROUP_create(nullptr), nullptr);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_SLOT_FULL));
    for (const Method& m : kMethods) {
        EXPECT_EQ(EC_ARITH_METHOD_query_field_kind(m.get()), EC_FIELD_PRIME);
        // All three method tables ask for the default octet encoding and bring no scalar
        // multiplication of their own.
        EXPECT_EQ(m.get()->method_flags, EC_ARITH_DEFAULT_OCTETS);
        EXPECT_EQ(m.get()->scalar_mul, nullptr);
        Group g(varl_ec_group_new_ex(nullptr, "provider=default", m.get()));
        ASSERT_TRUE(g);
        EXPECT_STREQ(g->property_query, "provider=default");
        EXPECT_EQ(EC_GROUP_peek_method(g.get()), m.get());
        EXPECT_EQ(EC_GROUP_query_point_form(g.get()), EC_POINT_FORM_UNCOMPRESSED);
        EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_EXPLICIT);
        EXPECT_EQ(EC_GROUP_query_basis_kind(g.get()), 0);
        // Trinomial and pentanomial bases belong to binary fields. A prime group reports basis
        // kind 0, and asking for its trinomial is refused with an error instead of an invented
        // exponent.
        EXPECT_EQ(EC_GROUP_get_trinomial_basis(g.get(), nullptr), 0);
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
        // The order is unset until a generator is given, and its bit count then reads as 0.
        EXPECT_EQ(EC_GROUP_query_order_bits(g.get()), 0);
        // release() gives up the handle first; with get() the deleter would free the same group a
        // second time at the end of the round.
        EC_GROUP_release_wiped(g.release());
    }
    EXPECT_EQ(EC_GROUP_get_pentanomial_basis(nullptr, nullptr, nullptr, nullptr), 0);
    // The three methods share the simple method's point routines.
    EXPECT_EQ(EC_ARITH_prime_mont()->add_points, EC_ARITH_prime_simple()->add_points);
    // The NIST method keeps field elements as plain residues, so it can share the simple inverse
    // and needs no encode step. Montgomery elements carry a factor R, which is why that method has
    // an inverse of its own.
    EXPECT_EQ(EC_ARITH_prime_nist()->fe_inv, EC_ARITH_prime_simple()->fe_inv);
    EXPECT_NE(EC_ARITH_prime_mont()->fe_inv, EC_ARITH_prime_simple()->fe_inv);
    EXPECT_EQ(EC_ARITH_prime_nist()->fe_encode, nullptr);
}

TEST_F(EcGroup, CurveSetUp) {
    Group g(EC_GROUP_create(EC_ARITH_prime_simple()));
    Bn a = make(), b = make();
    // 3 is odd but too small, 0x0100 = 256 is even, and 0 is no modulus at all. The queue is
    // emptied in each round so that the reason read belongs to this p.
    for (const char* p : {"03", "0100", "00"}) {
        ERR_empty_queue();
        EXPECT_EQ(EC_GROUP_set_curve(g.get(), from_hex(p).get(), a.get(), b.get(), nullptr), 0) << p;
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_FIELD)) << p;
    }
    // p stored positive; a = -3 reduced first is p - 3; b reduced too.
    const auto& row = curve_row("P-256");
    Bn p = from_hex(row.str("P")), np = from_hex("-" + row.str("P")), m3 = from_hex("-03");
    Bn bb = from_hex(row.str("B")), b2 = make();
    // b + p is congruent to b but not below p, so reading back the table's b proves that set-up
    // reduced it.
    ASSERT_TRUE(BN_sum(b2.get(), bb.get(), p.get()));
    // Three inputs are out of normal form at once: p is negative, a is -3 and b is too large. The
    // flag must be set from the reduced a, because p - 3 is how the curve table writes the same
    // coefficient.
    ASSERT_TRUE(EC_GROUP_set_curve(g.get(), np.get(), m3.get(), b2.get(), ctx_.get()));
    EXPECT_TRUE(g->a_equals_minus_three);
    Bn gp = make(), ga = make(), gb = make();
    ASSERT_TRUE(EC_GROUP_get_curve(g.get(), gp.get(), ga.get(), gb.get(), nullptr));
    EXPECT_EQ(bn_test::text(gp.get()), bn_test::text(p.get()));
    EXPECT_EQ(bn_test::text(ga.get()), bn_test::text(from_hex(row.str("A")).get()));
    EXPECT_EQ(bn_test::text(gb.get()), bn_test::text(bb.get()));
    EXPECT_EQ(EC_GROUP_get_degree(g.get()), 256);
    // The output pointers are optional: here b alone is requested and the others are null.
    EXPECT_EQ(EC_GROUP_get_prime_curve(g.get(), nullptr, nullptr, gb.get(), nullptr), 1);
}

// The check is whether 4 a^3 + 27 b^2 is non-zero modulo p. Modulo 7 the three good rows give 27 =
// 6 for (0, 1), 4 for (1, 0) and 31 = 3 for (1, 1).
TEST_F(EcGroup, Discriminant) {
    struct Row {
        const char *p, *a, *b;
        int want;
    };
    const Row rows[] = {
        {"07", "04", "05", 0},  // 4 64 + 27 25 = 931 = 7 133
        {"07", "00", "00", 0},
        {"07", "00", "01", 1},
        {"07", "01", "00", 1},
        {"07", "01", "01", 1},
    };
    for (const Method& m : kMethods) {
        // The NIST method would already refuse p = 7 in EC_GROUP_set_curve, before there is a
        // discriminant to check.
        if (m.get == EC_ARITH_prime_nist) continue;
        for (const Row& r : rows) {
            Group g(EC_GROUP_create(m.get()));
            // Set-up succeeds for the singular curves too. A caller that takes parameters from
            // outside therefore has to ask for the discriminant separately.
            ASSERT_TRUE(EC_GROUP_set_curve(g.get(), from_hex(r.p).get(), from_hex(r.a).get(), from_hex(r.b).get(),
                                           nullptr));
            EXPECT_EQ(EC_GROUP_check_discriminant(g.get(), nullptr), r.want) << m.name << " a=" << r.a << " b=" << r.b;
        }
    }
}

TEST_F(EcGroup, GeneratorOrderAndCofactor) {
    const auto& row = curve_row("P-256");
    Group g(EC_GROUP_create(EC_ARITH_prime_mont()));
    ASSERT_TRUE(EC_GROUP_set_curve(g.get(), from_hex(row.str("P")).get(), from_hex(row.str("A")).get(),
                                   from_hex(row.str("B")).get(), nullptr));
    Point G = point_xy(g.get(), row.str("Gx"), row.str("Gy"), nullptr);
    Bn n = from_hex(row.str("Order"));
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), nullptr, n.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));
    Bn big = make(), zero = make(), neg = from_hex("-01");
    ASSERT_TRUE(BN_enable_bit(big.get(), 257));  // 258 bits: one more than allowed
    // A null, zero, negative or overlong order is refused with one and the same reason. The point
    // is valid throughout, so the order is what the call objects to.
    for (const BIGNUM* bad : {static_cast<const BIGNUM*>(nullptr), static_cast<const BIGNUM*>(zero.get()),
                              static_cast<const BIGNUM*>(neg.get()), static_cast<const BIGNUM*>(big.get())}) {
        ERR_empty_queue();
        EXPECT_EQ(EC_GROUP_set_generator(g.get(), G.get(), bad, nullptr), 0);
        EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INVALID_GROUP_ORDER));
    }
    // A negative cofactor is an error, while a null one, used further down, asks for a guess.
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), G.get(), n.get(), neg.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_UNKNOWN_COFACTOR));
    // bits(p) + 1 bits is accepted.
    Bn edge = make();
    // By Hasse's bound a curve has at most p + 1 + 2 sqrt(p) points, so an order may be one bit
    // longer than p. This value, 2^256 + 1, has 257 bits. It is not the order of G, yet the call
    // returns 1: the order is not checked against the point, and supplying the right one is up to
    // the caller.
    ASSERT_TRUE(BN_enable_bit(edge.get(), 256));
    ASSERT_TRUE(BN_increment_by_word(edge.get(), 1));
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), G.get(), edge.get(), BN_const_one()), 1);
    // The cofactor is guessed: 1 for an order close to p.
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), G.get(), n.get(), nullptr));
    Bn h = make(), o = make();
    EXPECT_EQ(EC_GROUP_fetch_cofactor(g.get(), h.get(), nullptr), 1);
    EXPECT_TRUE(BN_equals_one(h.get()));
    EXPECT_EQ(EC_GROUP_fetch_order(g.get(), o.get(), nullptr), 1);
    EXPECT_EQ(BN_compare(o.get(), n.get()), 0);
    EXPECT_EQ(EC_GROUP_query_order_bits(g.get()), 256);
    ASSERT_NE(EC_GROUP_peek_order_mont(g.get()), nullptr);
    // A short order leaves the cofactor unknown, and the call succeeds; an
    // even order has no Montgomery context.
    Bn small = from_hex("010000");
    // 0x010000 = 65536 is far below sqrt(p), so many multiples of it fall within Hasse's range and
    // no single cofactor follows. Fetching it then returns 0. Montgomery reduction needs an odd
    // modulus, hence no context for this order.
    EXPECT_EQ(EC_GROUP_set_generator(g.get(), G.get(), small.get(), nullptr), 1);
    EXPECT_EQ(EC_GROUP_fetch_cofactor(g.get(), h.get(), nullptr), 0);
    EXPECT_EQ(EC_GROUP_peek_order_mont(g.get()), nullptr);
    // A larger cofactor: the guess recovers h for an order near p / 4.
    Bn n4 = make();
    // p ends in the bits 11, so p = 4 n4 + 3 and (p + 1) / n4 is 4 plus a tiny fraction, which
    // rounds to 4.
    ASSERT_TRUE(BN_rshift(n4.get(), from_hex(row.str("P")).get(), 2));
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), G.get(), n4.get(), nullptr));
    ASSERT_TRUE(EC_GROUP_fetch_cofactor(g.get(), h.get(), nullptr));
    EXPECT_TRUE(BN_equals_word(h.get(), 4));
}

// A generator taken from a group of another curve becomes this group's:
// naming the group afterwards keeps its own generator usable.
TEST_F(EcGroup, GeneratorTakesTheGroupsCurve) {
    constexpr int kPrime256v1 = 415, kSecp384r1 = 715;
    Group named(EC_GROUP_new_by_curve_nid(kPrime256v1));
    ASSERT_TRUE(named);
    const auto& row = curve_row("P-256");
    Group g(EC_GROUP_create(EC_ARITH_prime_mont()));
    ASSERT_TRUE(EC_GROUP_set_curve(g.get(), from_hex(row.str("P")).get(), from_hex(row.str("A")).get(),
                                   from_hex(row.str("B")).get(), nullptr));
    // The point belongs to a group that already has a curve NID, while g has none yet, so the call
    // accepts it.
    ASSERT_TRUE(EC_GROUP_set_generator(g.get(), EC_GROUP_peek_generator(named.get()),
                                       from_hex(row.str("Order")).get(), BN_const_one()));
    // The NID is a label here: p, a, b and the generator remain those of P-256. A generator still
    // tied to the source's NID 415 would now disagree with 715, and the calls below would not
    // accept it in g.
    EC_GROUP_assign_curve_nid(g.get(), kSecp384r1);  // any name other than the source's
    EXPECT_EQ(EC_POINT_is_on_curve(g.get(), EC_GROUP_peek_generator(g.get()), nullptr), 1);
    Point r(EC_POINT_new(g.get()));
    // 1 G uses the group's stored generator, so the product shows that it still works in
    // arithmetic and still has the source's coordinates.
    ASSERT_TRUE(EC_POINT_mul(g.get(), r.get(), BN_const_one(), nullptr, nullptr, nullptr));
    EXPECT_EQ(xy(g.get(), r.get(), nullptr), xy(named.get(), EC_GROUP_peek_generator(named.get()), nullptr));
}

TEST_F(EcGroup, SeedAndAccessors) {
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx_.get());
    // Clearing the seed returns 1, whereas storing one returns its length, 20 below. A caller has
    // to read the result together with the length it passed.
    EXPECT_EQ(EC_GROUP_set_seed(g.get(), nullptr, 0), 1u);
    EXPECT_EQ(EC_GROUP_peek_seed(g.get()), nullptr);
    tamzel_test::Bytes seed = curve_row("P-256").bytes("Seed");
    EXPECT_EQ(EC_GROUP_set_seed(g.get(), seed.data(), seed.size()), 20u);
    EXPECT_EQ(EC_GROUP_query_seed_length(g.get()), 20u);
    EXPECT_EQ(tamzel_test::Bytes(EC_GROUP_peek_seed(g.get()), EC_GROUP_peek_seed(g.get()) + 20), seed);
    // Assigning a non-zero NID also switches the encoding to the named form, and assigning 0
    // switches it back to explicit parameters.
    EC_GROUP_assign_curve_nid(g.get(), 415);
    EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), 415);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_NAMED_CURVE);
    EC_GROUP_assign_curve_nid(g.get(), 0);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_EXPLICIT);
    EC_GROUP_assign_point_form(g.get(), EC_POINT_FORM_COMPRESSED);
    EXPECT_EQ(EC_GROUP_query_point_form(g.get()), EC_POINT_FORM_COMPRESSED);
    EXPECT_EQ(BN_compare(EC_GROUP_peek_field(g.get()), BN_nist_prime_256()), 0);
    EXPECT_TRUE(BN_equals_one(EC_GROUP_peek_cofactor(g.get())));
}

TEST_F(EcGroup, CopyAndCompare) {
    for (const Method& m : kMethods) {
        Group a = curve_group(m.get(), "P-384", ctx_.get());
        tamzel_test::Bytes seed(20, 0x5A);
        EC_GROUP_set_seed(a.get(), seed.data(), seed.size());
        // The duplicate must carry the derived state as well as the curve: the Montgomery context
        // of the order, the reduction function and the fixed form. Without these it could compare
        // equal and still compute by another route.
        Group b(EC_GROUP_duplicate(a.get()));
        ASSERT_TRUE(b);
        EXPECT_EQ(EC_GROUP_compare(a.get(), b.get(), nullptr), 0) << m.name;
        EXPECT_EQ(EC_GROUP_query_seed_length(b.get()), 20u);
        EXPECT_EQ(EC_GROUP_peek_order_mont(b.get()) != nullptr, true);
        EXPECT_EQ(b->reduce_fn, a->reduce_fn);
        EXPECT_EQ(b->fixed_form, a->fixed_form);
        // Different non-zero curve NIDs differ at once.
        EC_GROUP_assign_curve_nid(a.get(), 715);
        EC_GROUP_assign_curve_nid(b.get(), 716);
        EXPECT_EQ(EC_GROUP_compare(a.get(), b.get(), nullptr), 1);
        // A NID of 0 means that the group has no name, so the comparison falls through to the
        // parameters, which are equal.
        EC_GROUP_assign_curve_nid(b.get(), 0);
        EXPECT_EQ(EC_GROUP_compare(a.get(), b.get(), nullptr), 0);
        // An unknown cofactor on one side still compares equal.
        BN_make_zero(b->group_cofactor);
        EXPECT_EQ(EC_GROUP_compare(a.get(), b.get(), ctx_.get()), 0);
        // Another b, another generator, another order: different.
        Group c = curve_group(m.get(), "P-384", ctx_.get());
        // 2G generates the same subgroup with the same order and cofactor, so only the generator
        // separates c from a. Neither c nor d has a NID, so the difference must come from the
        // parameters.
        Point g2(EC_POINT_new(c.get()));
        ASSERT_TRUE(EC_POINT_dbl(c.get(), g2.get(), EC_GROUP_peek_generator(c.get()), nullptr));
        Bn n = make();
        ASSERT_TRUE(EC_GROUP_fetch_order(c.get(), n.get(), nullptr));
        ASSERT_TRUE(EC_GROUP_set_generator(c.get(), g2.get(), n.get(), BN_const_one()));
        EXPECT_EQ(EC_GROUP_compare(a.get(), c.get(), nullptr), 1);
        Group d = curve_group(m.get(), "P-384", ctx_.get());
        // n - 2 stays odd and in range, and set-up takes it as given. With a's own generator in d,
        // the order is the one difference left.
        ASSERT_TRUE(BN_decrement_by_word(n.get(), 2));
        ASSERT_TRUE(EC_GROUP_set_generator(d.get(), EC_GROUP_peek_generator(a.get()), n.get(), BN_const_one()));
        EXPECT_EQ(EC_GROUP_compare(a.get(), d.get(), nullptr), 1);
    }
    Group s = curve_group(EC_ARITH_prime_simple(), "P-256", ctx_.get());
    Group t = curve_group(EC_ARITH_prime_mont(), "P-256", ctx_.get());
    // Both groups are P-256, but they store field elements differently: plain residues in one,
    // Montgomery form in the other. Copying the fields across would misread them, so differing
    // methods are refused.
    EXPECT_EQ(EC_GROUP_copy(s.get(), t.get()), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_INCOMPATIBLE_OBJECTS));
    // Copying a group onto itself must succeed; an implementation that freed the target's data
    // first would lose the source.
    EXPECT_EQ(EC_GROUP_copy(s.get(), s.get()), 1);
    EXPECT_EQ(EC_GROUP_duplicate(nullptr), nullptr);
}

// The prime picks the reduction function when the curve is set. A wrong match would reduce by
// another prime's formula, so the pointer itself is compared for each of the five primes.
TEST_F(EcGroup, NistMethodPrimes) {
    struct Row {
        const char* label;
        BN_nist_reducer reduce;
    };
    const Row rows[] = {{"P-192", BN_nist_reduce_192}, {"P-224", BN_nist_reduce_224},
                        {"P-256", BN_nist_reduce_256}, {"P-384", BN_nist_reduce_384},
                        {"P-521", BN_nist_reduce_521}};
    for (const Row& r : rows) {
        Group g = curve_group(EC_ARITH_prime_nist(), r.label, ctx_.get());
        ASSERT_TRUE(g) << r.label;
        EXPECT_EQ(g->reduce_fn, r.reduce) << r.label;
    }
    // -p matches like p.
    const auto& row = curve_row("P-256");
    Group g(EC_GROUP_create(EC_ARITH_prime_nist()));
    EXPECT_EQ(EC_GROUP_set_curve(g.get(), from_hex("-" + row.str("P")).get(), from_hex(row.str("A")).get(),
                                 from_hex(row.str("B")).get(), nullptr),
              1);
    // secp256k1's prime is none of them.
    const auto& k1 = curve_row("secp256k1");
    ERR_empty_queue();
    // g already holds P-256 from the call above. That earlier success must not help: the new prime
    // is looked up afresh and refused.
    EXPECT_EQ(EC_GROUP_set_curve(g.get(), from_hex(k1.str("P")).get(), from_hex(k1.str("A")).get(),
                                 from_hex(k1.str("B")).get(), nullptr),
              0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_NOT_A_NIST_PRIME));
    // The two null-argument reasons differ.
    Bn r = make();
    // Both calls get a null operand. The product reports the reason shared by all libraries and
    // the square the EC library's own, so code that tests for one of them will not recognise the
    // other.
    EXPECT_EQ(varl_ec_GFp_nist_field_mul(g.get(), r.get(), nullptr, r.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));
    EXPECT_EQ(last_lib(), ERR_LIB_EC);
    EXPECT_EQ(varl_ec_GFp_nist_field_sqr(g.get(), r.get(), nullptr, nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_PASSED_NULL_PARAMETER));
}

TEST_F(EcGroup, MontgomeryFields) {
    Group bare(EC_GROUP_create(EC_ARITH_prime_mont()));
    Group copy(EC_GROUP_create(EC_ARITH_prime_mont()));
    // A group without a curve has no Montgomery data, and copying it must succeed and leave both
    // fields null instead of treating them as a failure.
    EXPECT_EQ(EC_GROUP_copy(copy.get(), bare.get()), 1);
    EXPECT_EQ(copy->field_mont_ctx, nullptr);
    EXPECT_EQ(copy->field_mont_one, nullptr);
    Bn one = make();
    // One in Montgomery form is R mod p, which does not exist until a curve sets p, hence the "not
    // initialized" error.
    EXPECT_EQ(varl_ec_GFp_mont_field_set_to_one(copy.get(), one.get(), nullptr), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(EC_R_NOT_INITIALIZED));

    Group g = curve_group(EC_ARITH_prime_mont(), "P-521", ctx_.get());
    // The target already went through the empty copy above, so this also covers filling a group in
    // place.
    ASSERT_TRUE(EC_GROUP_copy(copy.get(), g.get()));
    ASSERT_NE(copy->field_mont_ctx, nullptr);
    Bn enc = make(), dec = make();
    ASSERT_TRUE(varl_ec_GFp_mont_field_set_to_one(copy.get(), one.get(), nullptr));
    ASSERT_TRUE(varl_ec_GFp_mont_field_encode(copy.get(), enc.get(), BN_const_one(), ctx_.get()));
    // The stored one and the encoding of 1 are both R mod p, so they must be the same number.
    EXPECT_EQ(BN_compare(one.get(), enc.get()), 0);
    for (const char* x : {"00", "01", "ABCDEF0123456789"}) {
        // Encoding gives x R mod p and decoding takes the factor R off again. 0 and 1 are the low
        // edges, and p - 1 below is the largest element.
        ASSERT_TRUE(varl_ec_GFp_mont_field_encode(copy.get(), enc.get(), from_hex(x).get(), ctx_.get()));
        ASSERT_TRUE(varl_ec_GFp_mont_field_decode(copy.get(), dec.get(), enc.get(), ctx_.get()));
        EXPECT_EQ(BN_compare(dec.get(), from_hex(x).get()), 0) << x;
    }
    Bn pm1 = make();
    ASSERT_TRUE(BN_difference(pm1.get(), EC_GROUP_peek_field(g.get()), BN_const_one()));
    ASSERT_TRUE(varl_ec_GFp_mont_field_encode(copy.get(), enc.get(), pm1.get(), ctx_.get()));
    ASSERT_TRUE(varl_ec_GFp_mont_field_decode(copy.get(), dec.get(), enc.get(), ctx_.get()));
    EXPECT_EQ(BN_compare(dec.get(), pm1.get()), 0);
    // The curve compares equal to the simple method's copy of it.
    Group s = curve_group(EC_ARITH_prime_simple(), "P-521", ctx_.get());
    // The Montgomery group holds a in encoded form and the simple one as a plain residue.
    // EC_GROUP_get_curve has to decode it, so both return the same p - 3.
    Bn a1 = make(), a2 = make();
    ASSERT_TRUE(EC_GROUP_get_curve(g.get(), nullptr, a1.get(), nullptr, nullptr));
    ASSERT_TRUE(EC_GROUP_get_curve(s.get(), nullptr, a2.get(), nullptr, nullptr));
    EXPECT_EQ(BN_compare(a1.get(), a2.get()), 0);
    EC_GROUP_release_wiped(copy.release());
}

}  // namespace
