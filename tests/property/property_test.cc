/*
 * Parses property definitions and queries into PROPERTY_SET objects, then scores, merges, caches
 * and writes them back as text, checking the result of each step. The fixture gives every test a
 * fresh library context, which holds the numbering of names and string values, so a string met
 * earlier in a test can change how a later query parses. A test releases the sets it makes, except
 * those it hands to the definition cache or the global properties, which go with the context.
 * Parse failures are judged by the records left in the error queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/property.h"

namespace {

class PropertyTest : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        // Emptied after the context exists, so that no record from creating it can be mistaken for
        // one left by the parser.
        ERR_empty_queue();
    }
    void TearDown() override {
        ERR_empty_queue();
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
    }
    PROPERTY_SET* defn(const char* t) { return varl_parse_property(ctx_, t); }
    // With create at 0, a string value the context does not know yet is not added and the item
    // becomes PROPERTY_TYPE_UNDEFINED. Tests that want the query back as text pass 1.
    PROPERTY_SET* query(const char* t, int create = 0) { return varl_parse_query(ctx_, t, create); }
    // The writer returns the full size including the terminator, so an empty set gives 1 and the
    // string "". Only a result of 0 turns into "<fail>", which keeps a failure apart from empty
    // text.
    std::string text(const PROPERTY_SET* s) {
        char buf[256];
        size_t n = varl_property_set_to_text(ctx_, s, buf, sizeof buf);
        return n ? std::string(buf) : std::string("<fail>");
    }
    // The query is parsed before the definition, so a value that only d introduces is still
    // unknown while q is read. A parse failure gives -99, which no row expects, so it cannot pass
    // for the -1 of a failed mandatory clause.
    int score(const char* q, const char* d) {
        PROPERTY_SET* qs = query(q);
        PROPERTY_SET* ds = defn(d);
        EXPECT_NE(qs, nullptr) << q;
        EXPECT_NE(ds, nullptr) << d;
        int r = qs && ds ? varl_property_score(qs, ds) : -99;
        varl_property_set_release(qs);
        varl_property_set_release(ds);
        return r;
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
};

// A failing value leaves its own record first and the clause's "no value" after it. The newest
// record therefore tells what the clause reported, and the oldest tells the cause.
uint32_t newest_reason() {
    uint32_t code = ERR_peek_newest_code();
    return ERR_REASON_ID(code);
}

TEST_F(PropertyTest, SeededNamesAndValues) {
    // The order of this array is part of the check: the name at position i must have number i + 1,
    // so "provider" is 1 and "structure" is 6. Number 0 is kept for "not found".
    const char* names[] = {"provider", "version", "fips", "output", "input", "structure"};
    for (uint32_t i = 0; i < 6; i++) {
        EXPECT_EQ(varl_property_name_index(ctx_, names[i], 0), i + 1);
        EXPECT_STREQ(varl_property_name_text(ctx_, i + 1), names[i]);
    }
    // Values are numbered apart from names: "yes" is value 1 although "provider" is already name
    // 1.
    EXPECT_EQ(varl_property_value_index(ctx_, "yes", 0), 1u);
    EXPECT_EQ(varl_property_value_index(ctx_, "no", 0), 2u);
    EXPECT_EQ(varl_property_name_index(ctx_, "nosuch", 0), 0u);
    EXPECT_EQ(varl_property_name_text(ctx_, 7), nullptr);
    // A later value gets the next number; asking again gives the same one.
    EXPECT_EQ(varl_property_value_index(ctx_, "default", 1), 3u);
    EXPECT_EQ(varl_property_value_index(ctx_, "default", 1), 3u);
    EXPECT_EQ(varl_property_value_index(ctx_, "Default", 0), 0u);  // case-sensitive
}

TEST_F(PropertyTest, DefinitionClauses) {
    PROPERTY_SET* s = defn("provider=default");
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->count, 1u);
    EXPECT_EQ(s->items[0].name_idx, 1);
    EXPECT_EQ(s->items[0].type, PROPERTY_TYPE_STRING);
    EXPECT_STREQ(varl_property_item_text(ctx_, &s->items[0]), "default");
    varl_property_set_release(s);

    // Blank text is a valid set without clauses, for definitions and queries alike. Callers can
    // thus tell "nothing asked" from a failed parse, which gives null.
    for (const char* empty : {"", "   \t "}) {
        PROPERTY_SET* e = defn(empty);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->count, 0u);
        varl_property_set_release(e);
        e = query(empty);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->count, 0u);
        varl_property_set_release(e);
    }
    EXPECT_EQ(defn(nullptr), nullptr);
}

// Each row: definition text, the text it turns back into.
struct RoundTrip {
    const char* in;
    const char* out;
};

TEST_F(PropertyTest, DefinitionsTurnBackIntoText) {
    // Unquoted words are folded to lower case, quoted ones keep theirs, and a bare name means yes.
    // Numbers come back in decimal: 0x1F is 16 + 15 = 31 and 017 is 8 + 7 = 15. The lowest 64-bit
    // number must survive although its digits without the sign are one more than the largest
    // positive value. Several clauses come back by falling name number, here output (4), fips (3),
    // provider (1), whatever their order in the input.
    const RoundTrip rows[] = {
        {"fips", "fips=yes"},
        {"FIPS=Yes", "fips=yes"},
        {"fips='Yes'", "fips=Yes"},
        {"x.a=0x1F", "x.a=31"},
        {"x.a=0x1f", "x.a=31"},
        {"x.a=017", "x.a=15"},
        {"x.a=0", "x.a=0"},
        {"x.a=-5", "x.a=-5"},
        {"x.a=+12", "x.a=12"},
        {"x.a=-9223372036854775808", "x.a=-9223372036854775808"},
        {"x.a=\"it's, here\"", "x.a=it's, here"},
        {"provider=default, fips=yes ,output=der", "output=der,fips=yes,provider=default"},
        {"My.Foo.Bar_2=1", "my.foo.bar_2=1"},
    };
    for (const auto& r : rows) {
        PROPERTY_SET* s = defn(r.in);
        ASSERT_NE(s, nullptr) << r.in;
        EXPECT_EQ(text(s), r.out) << r.in;
        varl_property_set_release(s);
    }
}

TEST_F(PropertyTest, QuotedCaseIsKept) {
    PROPERTY_SET* a = defn("fips=yes");
    PROPERTY_SET* b = defn("FIPS=Yes");
    PROPERTY_SET* c = defn("fips='Yes'");
    ASSERT_TRUE(a && b && c);
    // The whole item is compared, padding included, so the two spellings must give items that are
    // alike in every byte.
    EXPECT_EQ(memcmp(&a->items[0], &b->items[0], sizeof(PROPERTY_ITEM)), 0);
    // Quoting keeps the capital, so 'Yes' is a different string value from yes. That is why fips
    // counts as set in a but not in c below.
    EXPECT_NE(a->items[0].v.str[0], c->items[0].v.str[0]);
    EXPECT_EQ(varl_property_is_yes(ctx_, "fips", a), 1);
    EXPECT_EQ(varl_property_is_yes(ctx_, "fips", c), 0);
    for (auto* s : {a, b, c}) varl_property_set_release(s);
}

// Each row: a definition that fails, the reason and text of its first
// record (a value that fails adds "no value" after its own record).
struct Failure {
    const char* in;
    int reason;
    const char* data;
};

TEST_F(PropertyTest, DefinitionErrors) {
    // The text after the arrow is the input left where the parser gave up. In 019 the leading 0
    // has been taken as the octal mark, which leaves "19"; in 0x1g the prefix is gone, which
    // leaves "1g". Where the value records nothing itself, as for 08 or 0x, the first record is
    // the clause's and points at the start of the clause.
    const Failure rows[] = {
        {"foo=1", PROP_R_PARSE_FAILED, "Unknown name HERE-->foo=1"},
        {"x.a=08", PROP_R_NO_VALUE, "HERE-->x.a=08"},
        {"x.a=019", PROP_R_NOT_AN_OCTAL_DIGIT, "HERE-->19"},
        {"x.a=0x", PROP_R_NO_VALUE, "HERE-->x.a=0x"},
        {"x.a=12z", PROP_R_NOT_A_DECIMAL_DIGIT, "HERE-->12z"},
        {"x.a=0x1g", PROP_R_NOT_AN_HEXADECIMAL_DIGIT, "HERE-->1g"},
        {"x.a='open", PROP_R_NO_MATCHING_STRING_DELIMITER, "HERE-->'open"},
        {"x.a=", PROP_R_NO_VALUE, "HERE-->x.a="},
        {"1x=2", PROP_R_NOT_AN_IDENTIFIER, "HERE-->1x=2"},
        {"x.=2", PROP_R_NOT_AN_IDENTIFIER, "HERE-->=2"},
        {"fips=yes no", PROP_R_TRAILING_CHARACTERS, "HERE-->no"},
        {"fips=yes,fips=no", PROP_R_PARSE_FAILED, "Duplicated name `fips'"},
        {"x.a=ab\x01", PROP_R_NOT_AN_ASCII_CHARACTER, "HERE-->\x01"},
    };
    for (const auto& r : rows) {
        // The oldest record is the one examined, so anything left from the row before would be
        // read as this row's failure.
        ERR_empty_queue();
        EXPECT_EQ(defn(r.in), nullptr) << r.in;
        const char* data = nullptr;
        int flags = 0;
        uint32_t code = ERR_peek_oldest_with_data(&data, &flags);
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_PROP) << r.in;
        EXPECT_EQ(ERR_REASON_ID(code), r.reason) << r.in;
        EXPECT_STREQ(data, r.data) << r.in;
    }
    // 08 itself records nothing: the only record is the clause's.
    ERR_empty_queue();
    EXPECT_EQ(defn("x.a=08"), nullptr);
    // Taking a record removes it, so the 0 from the second take proves that there was just one.
    uint32_t only = ERR_take_oldest_code();
    EXPECT_EQ(ERR_REASON_ID(only), PROP_R_NO_VALUE);
    EXPECT_EQ(ERR_take_oldest_code(), 0u);
}

TEST_F(PropertyTest, ReasonTextsAreLoaded) {
    // The texts have to be loaded before the lookups, which go by library and reason packed into
    // one code.
    varl_property_error_texts_load();
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PROP, PROP_R_NAME_TOO_LONG)), "name too long");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PROP, PROP_R_TRAILING_CHARACTERS)), "trailing characters");
}

TEST_F(PropertyTest, LengthLimits) {
    // A string value may have 999 characters; one more is refused. The quotes do not count, since
    // the 999 are accepted with both quotes around them.
    std::string q999(999, 'q'), q1000(1000, 'q');
    PROPERTY_SET* s = defn(("x.a='" + q999 + "'").c_str());
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(varl_property_item_text(ctx_, &s->items[0]), q999.c_str());
    varl_property_set_release(s);
    EXPECT_EQ(defn(("x.a='" + q1000 + "'").c_str()), nullptr);
    // Adding 0u makes the constant unsigned like the function's result, so the comparison does not
    // mix signed and unsigned.
    EXPECT_EQ(newest_reason(), 0u + PROP_R_NO_VALUE);
    ERR_empty_queue();
    EXPECT_EQ(defn(("x.a=" + q1000).c_str()), nullptr);
    // The word's own record is the oldest.
    uint32_t oldest = ERR_peek_oldest_code();
    EXPECT_EQ(ERR_REASON_ID(oldest), PROP_R_STRING_TOO_LONG);
    ERR_empty_queue();
    // The prefix "x." counts towards the length: 2 + 97 = 99 is accepted and 2 + 98 = 100 is too
    // long. No value is needed, as a bare name is a whole clause.
    std::string n99 = "x." + std::string(97, 'n'), n100 = "x." + std::string(98, 'n');
    s = defn(n99.c_str());
    ASSERT_NE(s, nullptr);
    varl_property_set_release(s);
    EXPECT_EQ(defn(n100.c_str()), nullptr);
    EXPECT_EQ(newest_reason(), 0u + PROP_R_NAME_TOO_LONG);
}

TEST_F(PropertyTest, PlainNamesComeOnlyFromRegisteredOnes) {
    // A definition cannot bring in a name without a dot, but a dotted name is registered while it
    // is parsed and gets a number after the six seeded ones.
    EXPECT_EQ(defn("foo=1"), nullptr);
    PROPERTY_SET* s = defn("my.foo=1");
    ASSERT_NE(s, nullptr);
    EXPECT_GT(varl_property_name_index(ctx_, "my.foo", 0), 6u);
    EXPECT_EQ(varl_property_item_number(varl_property_find_item(s, ctx_, "my.foo")), 1);
    // Both lookups give null for different reasons: fips is registered but not in this set, while
    // foo is not registered at all.
    EXPECT_EQ(varl_property_find_item(s, ctx_, "fips"), nullptr);
    EXPECT_EQ(varl_property_find_item(s, ctx_, "foo"), nullptr);
    varl_property_set_release(s);
}

// Query, definition, score (-1: a mandatory clause fails).
struct ScoreRow {
    const char* q;
    const char* d;
    int score;
};

TEST_F(PropertyTest, Scores) {
    // Released at once, because only the interned strings matter: they stay in the context. The
    // queries below then find "default" and "der" known whichever row runs first.
    PROPERTY_SET* prime = defn("provider=default,output=der");  // interns "default", "der"
    varl_property_set_release(prime);
    // Each mandatory or optional clause that holds adds 1, an optional one that fails adds 0, and
    // a mandatory one that fails makes the result -1. So "?provider=default,?output=der" against
    // output=pem gives 1 + 0 = 1. A name absent from the definition is treated as "no", which lets
    // fips=no and fips!=yes match; x.n!=5 still fails when x.n is absent. The number 5 and the
    // string '5' are never equal, and a clause with a minus neither scores nor fails.
    const ScoreRow rows[] = {
        {"fips=no", "provider=default", 1},
        {"fips=yes", "provider=default", -1},
        {"?fips=yes", "provider=default", 0},
        {"provider=default,fips=yes", "provider=default,fips=yes", 2},
        {"provider=nosuch", "provider=default", -1},
        {"provider=nosuch", "fips=yes", -1},
        {"provider!=nosuch", "provider=default", 1},
        {"provider!=nosuch", "fips=yes", 1},
        {"provider!=default", "provider=default", -1},
        {"fips!=no", "provider=default", -1},
        {"fips!=yes", "provider=default", 1},
        {"-fips", "fips=no", 0},
        {"?provider=default,?output=der", "provider=default,output=pem", 1},
        {"fips", "fips=yes", 1},
        {"x.n=5", "x.n=5", 1},
        {"x.n=5", "x.n='5'", -1},
        {"x.n!=5", "x.n='5'", 1},
        {"x.n=5", "provider=default", -1},
        {"x.n!=5", "provider=default", -1},
        {"", "provider=default", 0},
    };
    for (const auto& r : rows) EXPECT_EQ(score(r.q, r.d), r.score) << r.q << " vs " << r.d;
}

TEST_F(PropertyTest, QueriesTurnBackIntoText) {
    // The question mark and the minus survive the trip, spaces do not, and a bare name gains
    // "=yes". As with definitions, the clause with the highest name number comes first.
    const RoundTrip rows[] = {
        {"provider=legacy,?fips=yes", "?fips=yes,provider=legacy"},
        {"-input", "-input"},
        {"? fips != yes , -output", "-output,?fips!=yes"},
        {"fips", "fips=yes"},
    };
    for (const auto& r : rows) {
        // Creation is asked for because a value such as "legacy" is not in the fresh context; left
        // undefined, it would make the text fail.
        PROPERTY_SET* s = query(r.in, 1);
        ASSERT_NE(s, nullptr) << r.in;
        EXPECT_EQ(text(s), r.out) << r.in;
        varl_property_set_release(s);
    }
}

TEST_F(PropertyTest, QueryValuesNotCreated) {
    PROPERTY_SET* s = query("provider=nosuch");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->items[0].type, PROPERTY_TYPE_UNDEFINED);
    // Parsing the query has not added the string, so the context's numbering is unchanged by it.
    EXPECT_EQ(varl_property_value_index(ctx_, "nosuch", 0), 0u);
    EXPECT_EQ(text(s), "<fail>");  // an undefined value has no text
    varl_property_set_release(s);
    // A failed number is not a value: the rest is trailing characters.
    EXPECT_EQ(query("x.a=0x"), nullptr);
    EXPECT_EQ(newest_reason(), 0u + PROP_R_TRAILING_CHARACTERS);
    // Two unknown plain names are duplicates.
    EXPECT_EQ(query("aa=1,bb=1"), nullptr);
    s = query("aa=1");
    ASSERT_NE(s, nullptr);
    // An unknown plain name is an error in a definition but not in a query. It is stored under 0,
    // the number for "not found".
    EXPECT_EQ(s->items[0].name_idx, 0);
    EXPECT_EQ(text(s), "");  // name 0 is skipped
    varl_property_set_release(s);
}

TEST_F(PropertyTest, OptionalFlagOfTheSet) {
    PROPERTY_SET* a = query("provider=x,?fips=yes", 1);
    PROPERTY_SET* b = query("provider=x", 1);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(varl_property_set_has_optional(a), 1);
    EXPECT_EQ(varl_property_set_has_optional(b), 0);
    EXPECT_EQ(varl_property_is_yes(ctx_, "fips", a), 0);  // optional
    varl_property_set_release(a);
    varl_property_set_release(b);
}

TEST_F(PropertyTest, Merge) {
    // Where both sets hold a name, the first argument wins: a.x is 1 in m and 2 in m2, where the
    // order is swapped. The names a.x, fips, provider and output make four items, since a.x is
    // counted once.
    PROPERTY_SET* a = defn("a.x=1,fips=yes");
    PROPERTY_SET* b = query("a.x=2,?provider=default,output=der", 1);
    ASSERT_TRUE(a && b);
    PROPERTY_SET* m = varl_property_merge_sets(a, b);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->count, 4u);
    EXPECT_EQ(text(m), "a.x=1,output=der,fips=yes,?provider=default");
    EXPECT_EQ(varl_property_set_has_optional(m), 1);
    // Items are kept in strictly rising name number, which also rules out duplicates. The text
    // runs the other way, so a.x, registered last, is written first.
    for (uint32_t i = 1; i < m->count; i++) EXPECT_LT(m->items[i - 1].name_idx, m->items[i].name_idx);
    PROPERTY_SET* m2 = varl_property_merge_sets(b, a);
    EXPECT_EQ(text(m2), "a.x=2,output=der,fips=yes,?provider=default");
    for (auto* s : {a, b, m, m2}) varl_property_set_release(s);
}

// Both fips=yes and fips!=no count as yes, but only as mandatory clauses. The number 1 is not the
// string yes, so fips=1 gives 0, as does a set without the name.
TEST_F(PropertyTest, IsYes) {
    // Set text, is_yes of fips.
    const std::pair<const char*, int> rows[] = {
        {"fips=yes", 1}, {"fips=no", 0}, {"fips!=yes", 0}, {"fips!=no", 1}, {"?fips=yes", 0},
        {"-fips", 0},    {"fips=1", 0},  {"provider=x", 0},
    };
    for (const auto& [t, want] : rows) {
        PROPERTY_SET* s = query(t, 1);
        ASSERT_NE(s, nullptr) << t;
        EXPECT_EQ(varl_property_is_yes(ctx_, "fips", s), want) << t;
        varl_property_set_release(s);
    }
    EXPECT_EQ(varl_property_is_yes(ctx_, "fips", nullptr), 0);
}

TEST_F(PropertyTest, TextSizes) {
    PROPERTY_SET* s = query("provider=legacy,?fips=yes", 1);
    ASSERT_NE(s, nullptr);
    // This text has 25 characters, so each call with this set must return 26 whatever the buffer
    // size. A caller can therefore ask with a null buffer and size 0, allocate, and call again.
    const std::string full = "?fips=yes,provider=legacy";
    char buf[64];
    // The filling makes a write past the given size visible: the byte right after the allowed ones
    // must still be Z.
    memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(varl_property_set_to_text(ctx_, s, buf, 1), full.size() + 1);
    EXPECT_EQ(buf[0], '\0');
    EXPECT_EQ(buf[1], 'Z');
    memset(buf, 'Z', sizeof buf);
    // A size of 6 leaves room for five characters and the terminator, so the text is cut to
    // "?fips".
    EXPECT_EQ(varl_property_set_to_text(ctx_, s, buf, 6), full.size() + 1);
    EXPECT_STREQ(buf, "?fips");
    EXPECT_EQ(buf[6], 'Z');
    EXPECT_EQ(varl_property_set_to_text(ctx_, s, nullptr, 0), full.size() + 1);
    EXPECT_EQ(varl_property_set_to_text(ctx_, s, buf, full.size() + 1), full.size() + 1);
    EXPECT_EQ(buf, full);
    // A null set is written like an empty one: just the terminator, hence size 1.
    EXPECT_EQ(varl_property_set_to_text(ctx_, nullptr, buf, sizeof buf), 1u);
    EXPECT_STREQ(buf, "");
    varl_property_set_release(s);
}

TEST_F(PropertyTest, DefinitionCache) {
    EXPECT_EQ(varl_defn_cache_get(ctx_, "fips=yes"), nullptr);
    PROPERTY_SET* s = defn("fips=yes");
    // From here the cache owns the set, so the test must not release it. The lookup hands back the
    // very same pointer, not a copy.
    ASSERT_EQ(varl_defn_cache_put(ctx_, "fips=yes", s), 1);
    EXPECT_EQ(varl_defn_cache_get(ctx_, "fips=yes"), s);
    EXPECT_EQ(varl_defn_cache_get(ctx_, "fips=no"), nullptr);
    PROPERTY_SET* t = defn("fips=yes");
    ASSERT_EQ(varl_defn_cache_put(ctx_, "fips=yes", t), 1);  // replaces, frees s
    EXPECT_EQ(varl_defn_cache_get(ctx_, "fips=yes"), t);
    // A null set takes the entry out, and that still counts as success.
    EXPECT_EQ(varl_defn_cache_put(ctx_, "fips=yes", nullptr), 1);
    EXPECT_EQ(varl_defn_cache_get(ctx_, "fips=yes"), nullptr);
    EXPECT_EQ(varl_defn_cache_put(ctx_, nullptr, nullptr), 1);
    // Left in the cache: freed with the context.
    ASSERT_EQ(varl_defn_cache_put(ctx_, "output=der", defn("output=der")), 1);
}

TEST_F(PropertyTest, GlobalProperties) {
    GLOBAL_PROPERTIES* g = varl_ctx_global_properties(ctx_, 0);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->list, nullptr);
    EXPECT_EQ(varl_ctx_global_properties(ctx_, 0), g);
    EXPECT_EQ(varl_global_properties_mirroring_stopped(ctx_), 0);
    varl_global_properties_stop_mirroring(ctx_);
    EXPECT_EQ(varl_global_properties_mirroring_stopped(ctx_), 1);
    // The list now belongs to the context, so there is no release here.
    g->list = query("fips=yes");
}

}  // namespace
