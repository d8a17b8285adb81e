// EC groups to and from parameter records: named and explicit exports,
// explicit parameters of a built-in curve coming back named, the record
// type rules and the failures of the group import.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "internal/ec_backend.h"
#include "internal/mem.h"
#include "tests/ec_key/ec_key_util.h"
#include "varnel/param_build.h"

using namespace ec_key_test;

namespace {

// Turns EC groups into parameter records and back, checking which records appear, which group
// returns and which error a bad record leaves. export_group does the outward half for most tests
// and keeps its results in an Exported; EC_GROUP_new_from_params does the inward half. The
// explicit tests start from raw_p256 or from OtherCurve, and the failure tests merge one changed
// record over a good export. Errors are read from the newest queue entry, so the queue is emptied
// before a call whose reason matters.
struct ParamsFree {
    void operator()(VARL_PARAM* p) const { VARL_PARAM_destroy(p); }
};
using Params = std::unique_ptr<VARL_PARAM, ParamsFree>;

// Owns both results of an export. gen receives a separately allocated buffer with the generator's
// encoding, and it is kept until the Exported goes, well past the building of the records. It
// stays null when no generator was written.
struct Exported {
    Params params;
    unsigned char* gen = nullptr;
    ~Exported() { VARL_free(gen); }
};

// Returns void because the ASSERT macros need it; the result goes out through the pointer.
void export_group(const EC_GROUP* g, Exported* out) {
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    Ctx ctx(BN_CTX_create());
    // The frame spans both the export and the conversion, so numbers drawn from ctx for the export
    // still exist when the builder turns them into records.
    BN_CTX_start(ctx.get());
    ASSERT_TRUE(varl_ec_group_todata(g, bld, nullptr, nullptr, nullptr, ctx.get(), &out->gen));
    out->params.reset(VARL_PARAM_BLD_to_param(bld));
    BN_CTX_close_frame(ctx.get());
    VARL_PARAM_BLD_destroy(bld);
    ASSERT_TRUE(out->params);
}

// Tests compare the whole set, so an unexpected extra record fails as surely as a missing one.
// Order and repeats are not seen.
std::set<std::string> keys_of(const VARL_PARAM* p) {
    std::set<std::string> keys;
    for (; p->key != nullptr; ++p) keys.insert(p->key);
    return keys;
}

uint32_t reason_now() { return reason_of(ERR_peek_newest_code()); }

// P-256 from its raw parameters: no curve NID, explicit encoding.
Group raw_p256(BN_CTX* ctx) {
    Group g = curve_group(EC_ARITH_prime_mont(), "P-256", ctx);
    // The explicit encoding makes the export write out the curve's numbers, as this group has no
    // name to give.
    EC_GROUP_assign_encoding_kind(g.get(), EC_ENCODING_EXPLICIT);
    return g;
}

TEST(EcGroupParams, NamedGroupExportsItsName) {
    Group g(EC_GROUP_new_by_curve_nid(415));
    Exported e;
    export_group(g.get(), &e);
    EXPECT_EQ(keys_of(e.params.get()),
              (std::set<std::string>{"point-format", "encoding", "decoded-from-explicit", "group"}));
    // name points into the record's own data, so it is valid only as long as e is.
    const char* name = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_utf8_view(VARL_PARAM_find(e.params.get(), "group"), &name));
    EXPECT_STREQ(name, "prime256v1");
    ASSERT_TRUE(VARL_PARAM_read_utf8_view(VARL_PARAM_find(e.params.get(), "encoding"), &name));
    EXPECT_STREQ(name, "named_curve");
    Group back(EC_GROUP_new_from_params(e.params.get(), nullptr, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(EC_GROUP_query_curve_nid(back.get()), 415);
    EXPECT_EQ(back->from_explicit, 0);
}

// Explicit parameters equal to P-256 come back as the named curve, kept
// explicit in their encoding and marked as decoded from explicit ones.
TEST(EcGroupParams, ExplicitP256ComesBackNamed) {
    Ctx ctx(BN_CTX_create());
    Group raw = raw_p256(ctx.get());
    ASSERT_EQ(EC_GROUP_query_curve_nid(raw.get()), 0);
    Exported e;
    export_group(raw.get(), &e);
    EXPECT_EQ(keys_of(e.params.get()),
              (std::set<std::string>{"point-format", "encoding", "decoded-from-explicit", "field-type", "p", "a", "b",
                                     "order", "generator", "cofactor"}));
    Group back(EC_GROUP_new_from_params(e.params.get(), nullptr, nullptr));
    ASSERT_TRUE(back);
    EXPECT_EQ(EC_GROUP_query_curve_nid(back.get()), 415);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(back.get()), EC_ENCODING_EXPLICIT);
    EXPECT_EQ(back->from_explicit, 1);
    // The records carried no seed, so the named group that comes back must have none either.
    EXPECT_EQ(EC_GROUP_query_seed_length(back.get()), 0u);
    // EC_GROUP_compare answers 0 for equal groups, so the built-in curve has to agree with the raw
    // one it was recognised from.
    EXPECT_EQ(EC_GROUP_compare(back.get(), raw.get(), ctx.get()), 0);
}

// An unnamed curve: P-256 with 2G as its generator.
struct OtherCurve {
    // 2G works as a generator because the order of P-256 is prime: every point but the one at
    // infinity has that same order, so n and the cofactor 1 still hold. Field and coefficients are
    // those of P-256, yet the generator keeps the set from matching the named curve.
    Group g;
    explicit OtherCurve(BN_CTX* ctx) : g(raw_p256(ctx)) {
        Point two(EC_POINT_new(g.get()));
        EXPECT_TRUE(EC_POINT_dbl(g.get(), two.get(), EC_GROUP_peek_generator(g.get()), ctx));
        // Setting the generator also sets the group's order, so a copy is passed rather than the
        // number held inside the group being changed.
        Bn n(BN_duplicate(EC_GROUP_peek_order(g.get())));
        EXPECT_TRUE(EC_GROUP_set_generator(g.get(), two.get(), n.get(), BN_const_one()));
    }
};

TEST(EcGroupParams, UnnamedExplicitStaysExplicit) {
    Ctx ctx(BN_CTX_create());
    OtherCurve other(ctx.get());
    Exported e;
    export_group(other.g.get(), &e);
    Group back(EC_GROUP_new_from_params(e.params.get(), nullptr, nullptr));
    ASSERT_TRUE(back);
    // 0 means no named curve: a match needs the generator to agree too, not just p, a and b.
    EXPECT_EQ(EC_GROUP_query_curve_nid(back.get()), 0);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(back.get()), EC_ENCODING_EXPLICIT);
    EXPECT_EQ(back->from_explicit, 1);
    EXPECT_EQ(EC_GROUP_compare(back.get(), other.g.get(), ctx.get()), 0);

    // Asking for a named encoding of parameters that name nothing fails.
    VARL_PARAM extra[] = {VARL_PARAM_make_utf8_string("encoding", const_cast<char*>("named_curve"), 0),
                          VARL_PARAM_make_terminator()};
    // In a merge, a record of the second array replaces one with the same key in the first, so
    // "encoding" changes and all else stays.
    Params merged(VARL_PARAM_merge(e.params.get(), extra));
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_new_from_params(merged.get(), nullptr, nullptr), nullptr);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_ENCODING));
}

// An array asks for exactly the records it holds, from both sets.
TEST(EcGroupParams, ArrayExportFillsWhatItHolds) {
    Group g(EC_GROUP_new_by_curve_nid(415));
    unsigned char order[32];
    char name[32] = {0};
    // "order" belongs to the explicit records and "group" to the named ones, yet one call on a
    // named group fills both.
    VARL_PARAM arr[] = {VARL_PARAM_make_bignum("order", order, sizeof order),
                        VARL_PARAM_make_utf8_string("group", name, sizeof name), VARL_PARAM_make_terminator()};
    Ctx ctx(BN_CTX_create());
    unsigned char* gen = nullptr;
    ASSERT_TRUE(varl_ec_group_todata(g.get(), nullptr, arr, nullptr, nullptr, ctx.get(), &gen));
    // The array has no "generator" record, so no encoding is allocated and nothing needs freeing.
    EXPECT_EQ(gen, nullptr);
    EXPECT_STREQ(name, "prime256v1");
    // Starting from null makes the read allocate a number, which the test destroys below.
    BIGNUM* n = nullptr;
    ASSERT_TRUE(VARL_PARAM_read_bignum(&arr[0], &n));
    EXPECT_EQ(BN_compare(n, EC_GROUP_peek_order(g.get())), 0);
    BN_destroy(n);
}

TEST(EcGroupParams, CurveNames) {
    struct Case {
        const char* name;
        int nid;
    };
    // Curve names such as "prime256v1" match in any letter case, but the NIST form must be exact:
    // "P-256" is found, while "p-256" and "P256" are not. A nid of 0 marks a name that must be
    // refused.
    for (const Case& c : {Case{"P-256", 415}, Case{"prime256v1", 415}, Case{"PRIME256V1", 415},
                          Case{"secp384r1", 715}, Case{"brainpoolP256r1", 927}, Case{"p-256", 0}, Case{"P256", 0}}) {
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>(c.name), 0),
                          VARL_PARAM_make_terminator()};
        ERR_empty_queue();
        Group g(EC_GROUP_new_from_params(p, nullptr, nullptr));
        if (c.nid == 0) {
            EXPECT_FALSE(g) << c.name;
            EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_CURVE)) << c.name;
        } else {
            ASSERT_TRUE(g) << c.name;
            EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), c.nid) << c.name;
        }
    }
}

// "group" takes a UTF-8 string or pointer; "field-type" only a string.
TEST(EcGroupParams, RecordTypes) {
    char* ptr = const_cast<char*>("secp384r1");
    // This kind of record holds the address of a pointer, so ptr itself must live as long as the
    // record is used.
    VARL_PARAM by_ptr[] = {VARL_PARAM_make_utf8_ref("group", &ptr, 0), VARL_PARAM_make_terminator()};
    Group g(EC_GROUP_new_from_params(by_ptr, nullptr, nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), 715);

    int number = 415;
    VARL_PARAM by_int[] = {VARL_PARAM_make_int("group", &number), VARL_PARAM_make_terminator()};
    ERR_empty_queue();
    EXPECT_EQ(EC_GROUP_new_from_params(by_int, nullptr, nullptr), nullptr);
    // A "group" record of the wrong type fails without queuing an error, so the emptied queue
    // still reads 0.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);

    char* field = const_cast<char*>("prime-field");
    // With no "group" record the import takes the explicit path, where "field-type" is read and a
    // pointer record is refused.
    VARL_PARAM field_ptr[] = {VARL_PARAM_make_utf8_ref("field-type", &field, 0), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EC_GROUP_new_from_params(field_ptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_FIELD));
}

// A name wins over explicit records, and the group-level records still
// apply: a named curve can come back with the explicit encoding.
TEST(EcGroupParams, NameWithGroupRecords) {
    int dfe = 1;
    // "nonsense" would fail on the explicit path, so success shows that the field type isn't
    // looked at once a name is given. "EXPLICIT" also shows that encoding names ignore letter
    // case.
    VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>("P-384"), 0),
                      VARL_PARAM_make_utf8_string("field-type", const_cast<char*>("nonsense"), 0),
                      VARL_PARAM_make_utf8_string("encoding", const_cast<char*>("EXPLICIT"), 0),
                      VARL_PARAM_make_utf8_string("point-format", const_cast<char*>("compressed"), 0),
                      VARL_PARAM_make_int("decoded-from-explicit", &dfe), VARL_PARAM_make_terminator()};
    Group g(EC_GROUP_new_from_params(p, nullptr, nullptr));
    ASSERT_TRUE(g);
    EXPECT_EQ(EC_GROUP_query_curve_nid(g.get()), 715);
    EXPECT_EQ(EC_GROUP_query_encoding_kind(g.get()), EC_ENCODING_EXPLICIT);
    EXPECT_EQ(EC_GROUP_query_point_form(g.get()), EC_POINT_FORM_COMPRESSED);
    EXPECT_EQ(g->from_explicit, 1);

    // The seed is a group-level record, so it is checked even when the name has settled the curve.
    // It must be an octet string, and this text string is refused.
    VARL_PARAM bad_seed[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>("P-384"), 0),
                             VARL_PARAM_make_utf8_string("seed", const_cast<char*>("abc"), 0),
                             VARL_PARAM_make_terminator()};
    EXPECT_EQ(EC_GROUP_new_from_params(bad_seed, nullptr, nullptr), nullptr);
    EXPECT_EQ(reason_now(), static_cast<uint32_t>(EC_R_INVALID_SEED));
}

// Failures of the explicit path, each made from a good P-256 set with one
// record replaced.
TEST(EcGroupParams, ExplicitFailures) {
    Ctx ctx(BN_CTX_create());
    Group raw = raw_p256(ctx.get());
    Exported e;
    export_group(raw.get(), &e);

    unsigned char big_p[83];  // 662 bits
    std::memset(big_p, 0xff, sizeof big_p);
    // 83 bytes are 664 bits; on a little-endian machine byte 82 is the highest, and 0x3f clears
    // its top two bits, leaving 662.
    big_p[82] = 0x3f;
    unsigned char zero = 0;
    // 34 bytes of 0xff make a 272-bit order. The order of a curve over a 256-bit field can have at
    // most 257 bits, so this one is impossible.
    unsigned char big_order[34];
    std::memset(big_order, 0xff, sizeof big_order);
    unsigned char empty_gen[1];
    struct Case {
        VARL_PARAM replacement;
        int reason;
    };
    // Some entries have the wrong record type, such as "a" as an int or "cofactor" as text; others
    // have the right type and a bad value, such as a zero "p". The "seed" entry is added rather
    // than replaced, since the raw export has none.
    const Case cases[] = {
        {VARL_PARAM_make_utf8_string("field-type", const_cast<char*>("binary"), 0), EC_R_UNSUPPORTED_FIELD},
        {VARL_PARAM_make_int("a", nullptr), EC_R_INVALID_A},
        {VARL_PARAM_make_octet_string("b", empty_gen, 1), EC_R_INVALID_B},
        {VARL_PARAM_make_bignum("p", &zero, 1), EC_R_INVALID_P},
        {VARL_PARAM_make_bignum("p", big_p, sizeof big_p), EC_R_FIELD_TOO_LARGE},
        {VARL_PARAM_make_octet_string("generator", empty_gen, 0), EC_R_INVALID_GENERATOR},
        {VARL_PARAM_make_utf8_string("generator", const_cast<char*>("04"), 0), EC_R_INVALID_GENERATOR},
        {VARL_PARAM_make_bignum("order", &zero, 1), EC_R_INVALID_GROUP_ORDER},
        {VARL_PARAM_make_bignum("order", big_order, sizeof big_order), EC_R_INVALID_GROUP_ORDER},
        {VARL_PARAM_make_utf8_string("cofactor", const_cast<char*>("1"), 0), EC_R_INVALID_COFACTOR},
        {VARL_PARAM_make_utf8_string("seed", const_cast<char*>("1"), 0), EC_R_INVALID_SEED},
    };
    for (const Case& c : cases) {
        // The merge reads up to a terminator, so even a single record needs one after it.
        VARL_PARAM first[] = {c.replacement, VARL_PARAM_make_terminator()};
        Params merged(VARL_PARAM_merge(e.params.get(), first));
        ASSERT_TRUE(merged);
        ERR_empty_queue();
        EXPECT_EQ(EC_GROUP_new_from_params(merged.get(), nullptr, nullptr), nullptr) << c.replacement.key;
        EXPECT_EQ(reason_now(), static_cast<uint32_t>(c.reason)) << c.replacement.key;
    }
}

// A cofactor of 0 is guessed again, as if absent.
TEST(EcGroupParams, ZeroCofactorIsGuessed) {
    Ctx ctx(BN_CTX_create());
    // A curve without a name is needed here: explicit P-256 could come back as the built-in curve,
    // whose cofactor of 1 would hide whether any guess was made.
    OtherCurve other(ctx.get());
    Exported e;
    export_group(other.g.get(), &e);
    unsigned char zero = 0;
    VARL_PARAM h[] = {VARL_PARAM_make_bignum("cofactor", &zero, 1), VARL_PARAM_make_terminator()};
    Params merged(VARL_PARAM_merge(e.params.get(), h));
    Group back(EC_GROUP_new_from_params(merged.get(), nullptr, nullptr));
    ASSERT_TRUE(back);
    // The order is about as large as the field, so only one multiple of it fits the possible
    // number of points, and the guess is 1.
    EXPECT_TRUE(BN_equals_one(EC_GROUP_peek_cofactor(back.get())));
}

TEST(EcGroupParams, NameTables) {
    // A null name gives the default, the named-curve encoding 1. A name that isn't in the table
    // gives -1, as "named-curve" does with its hyphen in place of the underscore.
    EXPECT_EQ(varl_ec_encoding_name_to_id(nullptr), 1);
    EXPECT_EQ(varl_ec_encoding_name_to_id("Explicit"), 0);
    EXPECT_EQ(varl_ec_encoding_name_to_id("named-curve"), -1);
    // The default point format is 4, uncompressed. Compressed is 2 and hybrid 6, so 3 has no name.
    EXPECT_EQ(varl_ec_point_format_name_to_id(nullptr), 4);
    EXPECT_EQ(varl_ec_point_format_name_to_id("HYBRID"), 6);
    EXPECT_EQ(varl_ec_point_format_name_to_id("raw"), -1);
    EXPECT_STREQ(varl_ec_point_format_id_to_name(2), "compressed");
    EXPECT_EQ(varl_ec_point_format_id_to_name(3), nullptr);
    EXPECT_STREQ(varl_ec_check_group_type_id_to_name(0x4000), "named-nist");
    // The lookup needs the whole value to match: 0x6000 contains the bit 0x4000 but is no entry
    // itself.
    EXPECT_EQ(varl_ec_check_group_type_id_to_name(0x6000), nullptr);
    // -5 is neither an id nor the -1 of an unknown name, so the check for 4 below proves that id
    // was written.
    int id = -5;
    int number = 1;
    VARL_PARAM as_int = VARL_PARAM_make_int("encoding", &number);
    EXPECT_EQ(varl_ec_encoding_param_to_id(&as_int, &id), 0);
    // A string record without data is an error, but a pointer record whose pointer is null counts
    // as a null name and gives the default, 4.
    VARL_PARAM no_data = VARL_PARAM_make_utf8_string("encoding", nullptr, 0);
    EXPECT_EQ(varl_ec_encoding_param_to_id(&no_data, &id), 0);
    char* null_name = nullptr;
    VARL_PARAM null_ptr = VARL_PARAM_make_utf8_ref("point-format", &null_name, 0);
    EXPECT_EQ(varl_ec_point_format_param_to_id(&null_ptr, &id), 1);
    EXPECT_EQ(id, 4);
    EXPECT_STREQ(EC_curve_name_of_nid(415), "prime256v1");
    EXPECT_STREQ(EC_curve_name_of_nid(1172), "SM2");
    // Numbers that belong to no built-in curve, 0 and 6 here, give null rather than an empty name.
    EXPECT_EQ(EC_curve_name_of_nid(0), nullptr);
    EXPECT_EQ(EC_curve_name_of_nid(6), nullptr);
}

}  // namespace
