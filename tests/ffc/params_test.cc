// The parameter record: the named groups against their RFCs, look-ups,
// parameter arrays, copying, printing, private values and key checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bn/bn_test_rand.h"
#include "ffc/ffc_test_util.h"
#include "support/vectors.h"
#include "internal/param_set.h"
#include "varnel/bio.h"
#include "varnel/param_build.h"

using namespace ffc_test;

namespace {

// Checks the table of named groups against the RFC formulas and texts, then the parameter record
// built on it, and last the key and Jacobi helpers. The row helpers look a group up and read its
// numbers by adopting it into a short-lived record; the pointers they return belong to the table
// and must be neither freed nor changed. The record tests pass the same structure through import,
// export, copy and print. The key tests start from ffdhe2048, whose p, q and private length are
// confirmed by the group tests.
const FFC_GROUP_ENTRY* row(const char* name) { return varl_ffc_named_group_by_name(name); }

// Reads p by way of a temporary record. The pointer stays valid after t is gone because adopting a
// group shares the table's number instead of copying it.
const BIGNUM* row_p(const FFC_GROUP_ENTRY* r) {
    Params t;
    varl_ffc_params_adopt_named_group(t.get(), r);
    const BIGNUM* p = t->p;
    t->p = t->q = t->g = nullptr;  // the table's numbers: nothing to free
    return p;
}

const BIGNUM* row_g(const FFC_GROUP_ENTRY* r) {
    Params t;
    varl_ffc_params_adopt_named_group(t.get(), r);
    // g has to be read before the pointers are cleared in the next step.
    const BIGNUM* g = t->g;
    t->p = t->q = t->g = nullptr;
    return g;
}

// RFC 7919 appendix A: p = 2^b - 2^(b-64) + (floor(2^(b-130) e) + X) 2^64 - 1,
// e summed as 1/k! in fixed point with 64 guard bits.
Bn ffdhe_prime(int b, BN_ULONG X) {
    // The integer part needs b - 130 bits of scaling and the guard adds 64: for b = 2048 that is
    // 1918 + 64 = 1982.
    const int frac = b - 130 + 64;
    Bn term(BN_new()), sum(BN_new()), p(BN_new()), t(BN_new());
    BN_assign_word(term.get(), 1);
    // This is the first term, 1/0!, as the fixed-point value 2^frac.
    BN_lshift(term.get(), term.get(), frac);
    // Round k adds 1/(k-1)! and then divides to get 1/k!, so the sum grows as 1, 2, 2.5 and so on.
    // The loop ends once the term has been rounded down to zero. Rounding loses under two units a
    // term, far less than the 64 guard bits can hold.
    for (BN_ULONG k = 1; !BN_equals_zero(term.get()); ++k) {
        BN_sum(sum.get(), sum.get(), term.get());
        BN_divide_by_word(term.get(), k);
    }
    // Dropping the guard bits gives the floor. X must be added before the shift back up, since the
    // formula multiplies the sum of both by 2^64.
    BN_rshift(sum.get(), sum.get(), 64);
    BN_increment_by_word(sum.get(), X);
    BN_lshift(p.get(), sum.get(), 64);
    BN_assign_word(t.get(), 1);
    BN_lshift(t.get(), t.get(), b);
    // 2^b is added before 2^(b-64) is taken away, which keeps the value positive throughout. The
    // part built from e is only about 0.68 * 2^(b-64), so the subtraction leaves the top 64 bits
    // of p all ones.
    BN_sum(p.get(), p.get(), t.get());
    BN_assign_word(t.get(), 1);
    BN_lshift(t.get(), t.get(), b - 64);
    BN_difference(p.get(), p.get(), t.get());
    // Up to here p is a multiple of 2^64, so taking 1 away sets its low 64 bits. That makes p = 7
    // mod 8, which the public key test relies on.
    BN_decrement_by_word(p.get(), 1);
    return p;
}

// Checks that q is (p - 1) / 2 and that the generator is 2; for a toy p of 23, q would be 11. It
// works on a duplicate because p belongs to the table.
void expect_safe_prime_row(const FFC_GROUP_ENTRY* r) {
    const BIGNUM* q = varl_ffc_named_group_peek_q(r);
    Bn pm1(BN_duplicate(row_p(r)));
    BN_decrement_by_word(pm1.get(), 1);
    BN_rshift(pm1.get(), pm1.get(), 1);
    EXPECT_EQ(BN_compare(q, pm1.get()), 0) << varl_ffc_named_group_peek_name(r);
    EXPECT_TRUE(BN_equals_word(row_g(r), 2));
}

}  // namespace

TEST(FfcGroups, FfdheFromRfc7919Formula) {
    // X is the RFC's offset that makes p a safe prime; id and keylength are what the table must
    // report for the row. Computing p from the formula keeps the test independent of the table's
    // own digits.
    const struct {
        const char* name;
        int bits;
        BN_ULONG X;
        int id;
        int keylength;
    } kRows[] = {
        {"ffdhe2048", 2048, 560316, 1126, 225},   {"ffdhe3072", 3072, 2625351, 1127, 275},
        {"ffdhe4096", 4096, 5736041, 1128, 325},  {"ffdhe6144", 6144, 15705020, 1129, 375},
        {"ffdhe8192", 8192, 10965728, 1130, 400},
    };
    for (const auto& c : kRows) {
        const FFC_GROUP_ENTRY* r = row(c.name);
        ASSERT_NE(r, nullptr) << c.name;
        Bn p = ffdhe_prime(c.bits, c.X);
        EXPECT_EQ(BN_compare(row_p(r), p.get()), 0) << c.name;
        EXPECT_EQ(varl_ffc_named_group_peek_id(r), c.id);
        EXPECT_EQ(varl_ffc_named_group_peek_private_bits(r), c.keylength);
        expect_safe_prime_row(r);
    }
}

TEST(FfcGroups, ModpEqualRfc3526) {
    const char* kNames[] = {"modp_1536", "modp_2048", "modp_3072", "modp_4096", "modp_6144", "modp_8192"};
    auto cases = tamzel_test::load_vectors("rfc3526/rfc3526.txt");
    // Names and file cases are paired by position, so this count must hold before the loop indexes
    // kNames.
    ASSERT_EQ(cases.size(), 6u);
    for (size_t i = 0; i < cases.size(); ++i) {
        const FFC_GROUP_ENTRY* r = row(kNames[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(equal(row_p(r), cases[i].str("P"))) << kNames[i];
        // The ids run upwards from 1212 in the order of the names: modp_2048, at position 1, has
        // 1213.
        EXPECT_EQ(varl_ffc_named_group_peek_id(r), 1212 + static_cast<int>(i));
        expect_safe_prime_row(r);
    }
}

TEST(FfcGroups, Rfc5114EqualsItsText) {
    const char* kNames[] = {"dh_1024_160", "dh_2048_224", "dh_2048_256"};
    std::vector<tamzel_test::VectorCase> cases;
    // Entries without P are dropped, so that three cases remain to match the three names in order.
    for (auto& c : tamzel_test::load_vectors("rfc5114/RFC5114.txt"))
        if (c.has("P")) cases.push_back(c);
    ASSERT_EQ(cases.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        const FFC_GROUP_ENTRY* r = row(kNames[i]);
        ASSERT_NE(r, nullptr);
        EXPECT_TRUE(equal(row_p(r), cases[i].str("P")));
        EXPECT_TRUE(equal(varl_ffc_named_group_peek_q(r), cases[i].str("Q")));
        EXPECT_TRUE(equal(row_g(r), cases[i].str("G")));
        EXPECT_EQ(varl_ffc_named_group_peek_id(r), static_cast<int>(i) + 1);
        // 0 means that the row suggests no private key length, unlike the safe-prime groups.
        EXPECT_EQ(varl_ffc_named_group_peek_private_bits(r), 0);
    }
}

TEST(FfcGroups, LookUps) {
    // Look-up by name ignores case but needs the whole name: the shortened and the lengthened
    // forms below find nothing.
    EXPECT_EQ(row("FFDHE3072"), varl_ffc_named_group_by_id(1127));
    EXPECT_EQ(row("ffdhe"), nullptr);
    EXPECT_EQ(row("ffdhe20480"), nullptr);
    // The RFC 5114 groups have the ids 1 to 3, so 4 is the first one past them.
    EXPECT_EQ(varl_ffc_named_group_by_id(4), nullptr);
    EXPECT_EQ(varl_ffc_named_group_peek_name(nullptr), nullptr);
    // By value: q optional, a wrong q finds nothing, size alone never.
    const FFC_GROUP_ENTRY* m = row("modp_2048");
    Bn p(BN_duplicate(row_p(m)));
    Bn two = word_bn(2), five = word_bn(5);
    // Results are compared as pointers, so the look-up must return the table's own row even though
    // p is a duplicate.
    EXPECT_EQ(varl_ffc_named_group_by_numbers(p.get(), nullptr, two.get()), m);
    EXPECT_EQ(varl_ffc_named_group_by_numbers(p.get(), varl_ffc_named_group_peek_q(m), two.get()), m);
    EXPECT_EQ(varl_ffc_named_group_by_numbers(p.get(), two.get(), two.get()), nullptr);
    EXPECT_EQ(varl_ffc_named_group_by_numbers(p.get(), nullptr, five.get()), nullptr);
    BN_increment_by_word(p.get(), 2);
    EXPECT_EQ(varl_ffc_named_group_by_numbers(p.get(), nullptr, two.get()), nullptr);
}

TEST(FfcGroups, ModulusStrength) {
    // The pairs are modulus bits and expected strength in bits. The 112 for 2048 is the strength
    // used in the private key test, where it asks for at least 224 key bits.
    const int kCases[][2] = {{1024, 80}, {2048, 112}, {3072, 128}, {4096, 152}, {6144, 176}, {8192, 200},
                             {15360, 256}, {512, 56}, {0, 0}};
    for (const auto& c : kCases) EXPECT_EQ(varl_ffc_modulus_strength(c[0]), c[1]) << c[0];
}

TEST(FfcParams, ImportGroupByNameAndExport) {
    Params a;
    // The upper-case name shows that import, like look-up, ignores case.
    char name[] = "MODP_2048";
    VARL_PARAM in[] = {VARL_PARAM_make_utf8_string("group", name, 0), VARL_PARAM_make_terminator()};
    ASSERT_TRUE(varl_ffc_params_import(a.get(), in));
    const FFC_GROUP_ENTRY* m = row("modp_2048");
    EXPECT_EQ(BN_compare(a->p, row_p(m)), 0);
    EXPECT_EQ(BN_compare(a->q, varl_ffc_named_group_peek_q(m)), 0);
    EXPECT_EQ(a->keylength, 225);
    // Importing by name fills in the numbers and the key length but leaves the id at 0, which is
    // why the first export below omits the group.
    EXPECT_EQ(a->nid, 0);
    // No "group" in the export until a caller sets the id.
    char buf[32] = "untouched";
    // Both output values start with something recognisable: the text must survive, while 7 must be
    // overwritten by -1, the mark of an unset index.
    int gindex = 7;
    VARL_PARAM out[] = {VARL_PARAM_make_utf8_string("group", buf, sizeof(buf)), VARL_PARAM_make_int("gindex", &gindex),
                        VARL_PARAM_make_terminator()};
    ASSERT_TRUE(varl_ffc_params_export(a.get(), nullptr, out));
    EXPECT_STREQ(buf, "untouched");
    EXPECT_EQ(gindex, -1);
    a->nid = 1213;
    ASSERT_TRUE(varl_ffc_params_export(a.get(), nullptr, out));
    EXPECT_STREQ(buf, "modp_2048");
    // An id of 0 only leaves the name out, but one that matches no group makes the whole export
    // fail.
    a->nid = 4242;
    EXPECT_FALSE(varl_ffc_params_export(a.get(), nullptr, out));
}

TEST(FfcParams, ImportRefusals) {
    char bad[] = "modp_2049";
    unsigned char seed_text[] = "0123";
    // One entry has a name that isn't in the table, the other two a known key with the wrong type
    // of value. Import must refuse them instead of passing over them.
    struct {
        const char* what;
        VARL_PARAM p;
    } kCases[] = {
        {"unknown group", VARL_PARAM_make_utf8_string("group", bad, 0)},
        {"seed as text", VARL_PARAM_make_utf8_string("seed", reinterpret_cast<char*>(seed_text), 0)},
        {"group as octets", VARL_PARAM_make_octet_string("group", seed_text, 4)},
    };
    for (auto& c : kCases) {
        Params a;
        // The entry is alone in its array and the record is new, so the refusal can only be due to
        // that entry.
        VARL_PARAM in[] = {c.p, VARL_PARAM_make_terminator()};
        EXPECT_FALSE(varl_ffc_params_import(a.get(), in)) << c.what;
    }
}

TEST(FfcParams, ImportKeepsPClearsJAndCopiesDigestNames) {
    Params a;
    a->p = raw("17");
    // The input below mentions neither p nor j, yet they are treated differently: p is kept and j
    // is dropped.
    a->j = raw("05");
    char md[] = "SHA2-256";
    char props[] = "provider=default";
    int legacy = 1;
    VARL_PARAM in[] = {VARL_PARAM_make_utf8_string("digest", md, 0),
                       VARL_PARAM_make_utf8_string("properties", props, 0),
                       VARL_PARAM_make_int("validate-legacy", &legacy), VARL_PARAM_make_terminator()};
    ASSERT_TRUE(varl_ffc_params_import(a.get(), in));
    EXPECT_TRUE(equal(a->p, "17"));
    EXPECT_EQ(a->j, nullptr);
    EXPECT_EQ(a->flags, 0x7u);
    // The record holds its own copies: the caller's arrays may go.
    std::memset(md, 'x', sizeof(md) - 1);
    // The - 1 spares the terminator. If the record still pointed at these arrays, the comparisons
    // below would read a run of x and fail.
    std::memset(props, 'x', sizeof(props) - 1);
    EXPECT_STREQ(a->mdname, "SHA2-256");
    EXPECT_STREQ(a->mdprops, "provider=default");
}

TEST(FfcParams, ExportThroughBuilderRoundTrips) {
    Params a;
    // In decimal the numbers are 199, 11 and 4. They form no valid group, since 4^11 is 180 modulo
    // 199 and not 1, so the round trip also shows that import does no arithmetic checks.
    a->p = raw("C7");
    a->q = raw("0B");
    a->g = raw("04");
    const unsigned char seed[3] = {1, 2, 3};
    ASSERT_TRUE(varl_ffc_params_store_generation_data(a.get(), seed, 3, 17));
    a->gindex = 9;
    a->h = 2;
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    // With a builder the values are collected there and no output array is needed; the array is
    // made from the builder afterwards and read into the second record.
    ASSERT_TRUE(varl_ffc_params_export(a.get(), bld, nullptr));
    VARL_PARAM* arr = VARL_PARAM_BLD_to_param(bld);
    Params b;
    ASSERT_TRUE(varl_ffc_params_import(b.get(), arr));
    EXPECT_TRUE(varl_ffc_params_same_group(a.get(), b.get(), 0));
    EXPECT_EQ(b->pcounter, 17);
    EXPECT_EQ(b->gindex, 9);
    EXPECT_EQ(b->h, 2);
    ASSERT_EQ(b->seedlen, 3u);
    EXPECT_EQ(std::memcmp(b->seed, seed, 3), 0);
    VARL_PARAM_destroy(arr);
    VARL_PARAM_BLD_destroy(bld);
}

TEST(FfcParams, SameGroupRules) {
    Params a, b;
    EXPECT_TRUE(varl_ffc_params_same_group(a.get(), b.get(), 0));  // all absent
    a->p = raw("17");
    a->g = raw("05");
    b->p = raw("17");
    b->g = raw("05");
    a->q = raw("0B");
    // Only a has a q. With 0 as the last argument that is a difference; with 1, q is left out of
    // the comparison.
    EXPECT_FALSE(varl_ffc_params_same_group(a.get(), b.get(), 0));
    EXPECT_TRUE(varl_ffc_params_same_group(a.get(), b.get(), 1));
}

TEST(FfcParams, CopySharesTableNumbers) {
    Params a;
    ASSERT_TRUE(varl_ffc_params_adopt_named_group(a.get(), row("ffdhe2048")));
    a->nid = 1126;
    {
        Params b;
        // The target starts with a number of its own, so the copy has to replace an occupied field
        // and not just fill an empty one.
        b->p = raw("0101");
        ASSERT_TRUE(varl_ffc_params_duplicate_into(b.get(), a.get()));
        // This compares addresses: the copy must point to the table's number, not to an equal
        // duplicate.
        EXPECT_EQ(b->p, a->p);
        EXPECT_EQ(b->q, a->q);
        EXPECT_EQ(b->nid, 1126);
        EXPECT_EQ(b->keylength, 225);
    }  // releasing the copy frees none of the table's numbers
    EXPECT_EQ(BN_compare(a->p, row_p(row("ffdhe2048"))), 0);
}

TEST(FfcParams, PrintsSeedAndCounter) {
    Params a;
    a->p = raw("17");
    a->g = raw("05");
    unsigned char seed[20];
    // Twenty bytes don't fit on one printed line of fifteen: 00 to 0e fill the first, and 0f to 13
    // go on the second.
    for (int i = 0; i < 20; ++i) seed[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(varl_ffc_params_store_seed(a.get(), seed, 20));
    auto printed = [&](int indent) {
        BIO* mem = BIO_new_ex(nullptr, BIO_sink_memory());
        // EXPECT is used because ASSERT would return without a value from a lambda that has to
        // return a string.
        EXPECT_TRUE(varl_ffc_params_print_bio(mem, a.get(), indent));
        char buf[512] = {};
        int n = BIO_read_bytes(mem, buf, sizeof buf - 1);
        BIO_release(mem);
        return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
    };
    // The seed bytes are indented by 4 more than the heading, so an indent of 2 gives 6 spaces. No
    // counter line appears while the counter is unset.
    EXPECT_EQ(printed(2),
              "  prime P: 23 (0x17)\n"
              "  generator G: 5 (0x5)\n"
              "  seed:\n"
              "      00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n"
              "      0f:10:11:12:13\n");
    a->pcounter = 5;
    EXPECT_NE(printed(0).find("\ncounter: 5\n"), std::string::npos);
}

TEST(FfcKeys, PrivateValueBounds) {
    bn_test::SeededRandom rnd(55);
    Params a;
    ASSERT_TRUE(varl_ffc_params_adopt_named_group(a.get(), row("ffdhe2048")));
    BN_CTX* ctx = BN_CTX_create();
    Bn x(BN_new());
    // N = 0 takes the group's 225 bits; strength 112 needs N >= 224.
    for (int i = 0; i < 8; ++i) {
        // The two numbers are the wanted length N and the strength s. The bit length is checked
        // only from above, because a random value may have leading zero bits.
        ASSERT_TRUE(varl_ffc_make_private_key(ctx, a.get(), 0, 112, x.get()));
        EXPECT_LE(BN_bit_length(x.get()), 225);
        EXPECT_FALSE(BN_equals_zero(x.get()));
    }
    // Without a group length: 2s bits.
    a->keylength = 0;
    ASSERT_TRUE(varl_ffc_make_private_key(ctx, a.get(), 0, 80, x.get()));
    EXPECT_LE(BN_bit_length(x.get()), 160);
    // The marker value must survive the three refused calls below, which shows that a failure
    // leaves the output number alone.
    BN_assign_word(x.get(), 77);
    EXPECT_FALSE(varl_ffc_make_private_key(ctx, a.get(), 200, 112, x.get()));   // N < 2s
    EXPECT_FALSE(varl_ffc_make_private_key(ctx, a.get(), 2048, 112, x.get()));  // N > bits(q)
    EXPECT_FALSE(varl_ffc_make_private_key(ctx, a.get(), 256, 0, x.get()));
    EXPECT_TRUE(BN_equals_word(x.get(), 77));
    BN_CTX_destroy(ctx);
}

TEST(FfcKeys, PublicAndPrivateChecks) {
    Params a;
    ASSERT_TRUE(varl_ffc_params_adopt_named_group(a.get(), row("ffdhe2048")));
    Bn pm1(BN_duplicate(a->p));
    BN_decrement_by_word(pm1.get(), 1);
    // 2 is a square modulo this p (p = 7 mod 8); -4 = (p - 1) * 4 is not.
    Bn nonres(BN_duplicate(a->p));
    BN_decrement_by_word(nonres.get(), 4);
    Bn zero = word_bn(0), one = word_bn(1), two = word_bn(2);
    // range_ok is the expected answer of the range check and full_ok that of the check with
    // subgroup membership; bits is the result of the latter. Valid values run from 2 to p - 2. The
    // non-residue lies in range but outside the subgroup of order q, so only the full check
    // refuses it.
    const struct {
        const char* what;
        const BIGNUM* y;
        int range_ok;
        int full_ok;
        int bits;
    } kCases[] = {
        {"0", zero.get(), 0, 0, FFC_ERROR_PUBKEY_TOO_SMALL},   {"1", one.get(), 0, 0, FFC_ERROR_PUBKEY_TOO_SMALL},
        {"p - 1", pm1.get(), 0, 0, FFC_ERROR_PUBKEY_TOO_LARGE}, {"p", a->p, 0, 0, FFC_ERROR_PUBKEY_TOO_LARGE},
        {"2", two.get(), 1, 1, 0},                              {"non-residue", nonres.get(), 1, 0, FFC_ERROR_PUBKEY_INVALID},
    };
    for (const auto& c : kCases) {
        // Starting from -1 makes sure that even a success writes its 0.
        int res = -1;
        EXPECT_EQ(varl_ffc_check_public_key_range(a.get(), c.y, &res), c.range_ok) << c.what;
        EXPECT_EQ(varl_ffc_check_public_key(a.get(), c.y, &res), c.full_ok) << c.what;
        EXPECT_EQ(res, c.bits) << c.what;
    }
    int res = -1;
    // The upper bound is exclusive: with 10 as the bound, 10 is too large and 9 is accepted.
    Bn upper = word_bn(10), ten = word_bn(10), nine = word_bn(9);
    EXPECT_FALSE(varl_ffc_check_private_key(upper.get(), zero.get(), &res));
    EXPECT_EQ(res, FFC_ERROR_PRIVKEY_TOO_SMALL);
    EXPECT_FALSE(varl_ffc_check_private_key(upper.get(), ten.get(), &res));
    EXPECT_EQ(res, FFC_ERROR_PRIVKEY_TOO_LARGE);
    EXPECT_TRUE(varl_ffc_check_private_key(upper.get(), nine.get(), &res));
    EXPECT_EQ(res, 0);
}

// The binary Jacobi symbol agrees with the general Kronecker symbol.
TEST(FfcKeys, JacobiAgreesWithKronecker) {
    bn_test::SeededRandom rnd(9);
    BN_CTX* ctx = BN_CTX_create();
    const BIGNUM* p = row_p(row("ffdhe2048"));
    Bn small = word_bn(1000003), odd = hex_bn("F1E2D3C4B5A6978877665544332211FF");  // a prime; a composite
    int counts[3] = {};
    // The casts give the list a single element type, since p is already const and get() returns a
    // pointer to a non-const number.
    for (const BIGNUM* n : {p, static_cast<const BIGNUM*>(small.get()), static_cast<const BIGNUM*>(odd.get())}) {
        Bn a(BN_new());
        for (int i = 0; i < 40; ++i) {
            BN_public_rand_below(a.get(), n);
            // The first two rounds replace the random draw by 0 and 2, so that these operands are
            // tested with every modulus.
            if (i == 0) BN_make_zero(a.get());
            if (i == 1) BN_assign_word(a.get(), 2);
            const int j = varl_ffc_jacobi(a.get(), n, ctx);
            EXPECT_EQ(j, BN_kronecker_symbol(a.get(), n, ctx)) << i;
            // The symbol is -1, 0 or 1, and adding 1 turns it into an index from 0 to 2.
            ++counts[j + 1];
        }
    }
    // Out of 120 operands both signs must turn up often, so two functions that agreed on a
    // constant answer would not pass.
    EXPECT_GT(counts[0], 10);
    EXPECT_GT(counts[2], 10);
    Bn even = word_bn(10), three = word_bn(3);
    // -2 reports operands that are refused, here an even modulus. The next call shows that a must
    // be below n: p over p is refused and not answered with 0.
    EXPECT_EQ(varl_ffc_jacobi(three.get(), even.get(), ctx), -2);
    EXPECT_EQ(varl_ffc_jacobi(p, p, ctx), -2);
    BN_CTX_destroy(ctx);
}

// Edge operands against the table computed with Python integers
// (tests/ffc/gen_jacobi_vectors.py): zero, one, n - 1, powers of two,
// all-ones words, values that agree with n in their low words, common
// factors; the RFC 7919 primes, Mersenne numbers, composites; every form.
TEST(FfcKeys, JacobiVectors) {
    BN_CTX* ctx = BN_CTX_create();
    const auto cases = tamzel_test::load_vectors("bn/jacobi.txt");
    ASSERT_FALSE(cases.empty());
    for (const auto& c : cases) {
        Bn a = hex_bn(c.str("A")), n = hex_bn(c.str("N"));
        EXPECT_EQ(varl_ffc_jacobi(a.get(), n.get(), ctx), c.num("J")) << "line " << c.line;
        // The general call is compared first; then the three forms are called by name, so a form
        // is tested even if the general call would not choose it for this operand.
        for (int form : {VARL_FFC_JACOBI_BATCH64, VARL_FFC_JACOBI_BATCH32, VARL_FFC_JACOBI_BINARY})
            EXPECT_EQ(varl_ffc_jacobi_form(a.get(), n.get(), form), c.num("J")) << "line " << c.line << " form " << form;
    }
    BN_CTX_destroy(ctx);
}
