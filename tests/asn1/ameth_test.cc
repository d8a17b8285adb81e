// The key-type ASN.1 method registry: built-in tables, aliases, names,
// run-time additions and the field setters.
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "internal/err.h"
#include "internal/pkey_asn1.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/err.h"
#include "varnel/pkey_asn1.h"

namespace {

using asn1_test::newest_reason;

// Compared with newest_reason(), which holds only the reason part of the newest error code, so the
// library part is not checked.
constexpr int kReasonAlreadyRegistered = 179;

// Tables added at run time outlive a single test, so TearDown releases them all. The tests depend
// on that: they expect 16 tables at the start and use absolute indexes such as 16 and 17.
class Registry : public testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override {
        EVP_PKEY_asn1_release_all();
        ERR_empty_queue();
    }
};

// Outputs that are not wanted are passed as null. A failed read is reported but does not stop the
// test, and the 0 returned then also fails the caller's comparison.
int id_of(const EVP_PKEY_ASN1_OPS* t) {
    int id = 0;
    EXPECT_EQ(EVP_PKEY_asn1_read_info(&id, nullptr, nullptr, nullptr, nullptr, t), 1);
    return id;
}

// A null name becomes an empty string, so callers can compare the result without ever building a
// std::string from null.
std::string name_of(const EVP_PKEY_ASN1_OPS* t) {
    const char* name = nullptr;
    EVP_PKEY_asn1_read_info(nullptr, nullptr, nullptr, nullptr, &name, t);
    return name != nullptr ? name : "";
}

TEST_F(Registry, BuiltInTablesAndTheirAliases) {
    EXPECT_EQ(EVP_PKEY_asn1_count(), 16);
    EXPECT_EQ(EVP_PKEY_asn1_at(16), nullptr);
    // Both ends of the range: 16 is one past the last built-in index, and a negative index must
    // also give null.
    EXPECT_EQ(EVP_PKEY_asn1_at(-1), nullptr);
    int last = 0;
    for (int i = 0; i < 16; i++) {
        int id = id_of(EVP_PKEY_asn1_at(i));
        // The comparison is strict and starts from 0, so it also proves that the ids are positive
        // and that none appears twice.
        EXPECT_GT(id, last);  // sorted by id
        last = id;
    }
    // found is the id of the table reached once aliases are followed, such as 19 leading to 6; 0
    // means the lookup must return null.
    struct Case {
        int id;
        int found;
    } cases[] = {{6, 6}, {19, 6}, {66, 116}, {67, 116}, {70, 116}, {113, 116}, {116, 116},
                 {1172, 408}, {912, 912}, {1088, 1088}, {28, 28}, {5, 0}, {2000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_lookup(nullptr, c.id);
        if (c.found == 0) {
            EXPECT_EQ(t, nullptr);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(id_of(t), c.found);
        // A non-null junk value, never dereferenced here, so the null seen afterwards must have
        // been written by the lookup.
        ENGINE* e = reinterpret_cast<ENGINE*>(1);
        EXPECT_EQ(EVP_PKEY_asn1_lookup(&e, c.id), t);
        EXPECT_EQ(e, nullptr);  // no engine offers one
    }
    int id, base, flags;
    const char *info, *name;
    ASSERT_EQ(EVP_PKEY_asn1_read_info(&id, &base, &flags, &info, &name, EVP_PKEY_asn1_lookup(nullptr, 6)), 1);
    EXPECT_EQ(flags, ASN1_PKEY_SIGPARAM_NULL);
    EXPECT_STREQ(name, "RSA");
    EXPECT_STREQ(info, "Varnel RSA method");
    EXPECT_EQ(EVP_PKEY_asn1_read_info(&id, &base, &flags, &info, &name, nullptr), 0);
}

TEST_F(Registry, LookupByName) {
    for (const char* text : {"rsa-pss", "RSA-PSS", "Rsa-Pss"})
        EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, text, -1), EVP_PKEY_asn1_lookup(nullptr, 912)) << text;
    // The length cuts the text to "RS", which must not match as a prefix of "RSA". The next line
    // cuts "RSA-PSS" to "RSA" and must find id 6, not 912. A length of -1 takes the whole string.
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, "RSA", 2), nullptr);
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, "RSA-PSS", 3), EVP_PKEY_asn1_lookup(nullptr, 6));
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, "x9.42 dh", -1), EVP_PKEY_asn1_lookup(nullptr, 920));
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, "nothing", -1), nullptr);
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, "RSA", 0), nullptr);
    // Every named built-in row, by its name in lower and in upper case.
    for (int i = 0; i < EVP_PKEY_asn1_count(); i++) {
        const EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_at(i);
        const char* name = nullptr;
        int flags = 0;
        ASSERT_EQ(EVP_PKEY_asn1_read_info(nullptr, nullptr, &flags, nullptr, &name, t), 1);
        // Aliases are skipped before the strings are built, because constructing a std::string
        // from a null name is undefined.
        if ((flags & ASN1_PKEY_ALIAS) != 0) continue;
        std::string lower(name), upper(name);
        // The cast to unsigned char is required: tolower and toupper are undefined for negative
        // values other than EOF, and char may be signed.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, lower.c_str(), -1), t) << name;
        EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, upper.c_str(), -1), t) << name;
    }
    ENGINE* e = reinterpret_cast<ENGINE*>(1);
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(&e, "ED448", -1), EVP_PKEY_asn1_lookup(nullptr, 1088));
    EXPECT_EQ(e, nullptr);
}

TEST_F(Registry, RunTimeAdditionsShadowTheBuiltIns) {
    EVP_PKEY_ASN1_OPS* mine = EVP_PKEY_asn1_new(6, 0, "TZ-RSA", "mine");
    ASSERT_NE(mine, nullptr);
    // After a successful add the registry owns the table, so this test never destroys it; TearDown
    // releases it.
    ASSERT_EQ(EVP_PKEY_asn1_add0(mine), 1);
    EXPECT_EQ(EVP_PKEY_asn1_count(), 17);
    // Indexes run through the 16 built-in tables first, so the first addition sits at 16 even
    // though its id, 6, is among the lowest.
    EXPECT_EQ(EVP_PKEY_asn1_at(16), mine);
    EXPECT_EQ(EVP_PKEY_asn1_lookup(nullptr, 6), mine);
    EXPECT_EQ(EVP_PKEY_asn1_lookup(nullptr, 19), mine);  // the built-in alias leads to it
    EXPECT_EQ(EVP_PKEY_asn1_lookup_by_name(nullptr, "tz-rsa", -1), mine);
    int flags = 0;
    EVP_PKEY_asn1_read_info(nullptr, nullptr, &flags, nullptr, nullptr, mine);
    // The table was created with flags 0, so this bit was added by the library and not by the
    // caller.
    EXPECT_EQ(flags, ASN1_PKEY_DYNAMIC);

    // Same id twice.
    EVP_PKEY_ASN1_OPS* again = EVP_PKEY_asn1_new(6, 0, "TZ-RSA2", nullptr);
    EXPECT_EQ(EVP_PKEY_asn1_add0(again), 0);
    EXPECT_EQ(newest_reason(), kReasonAlreadyRegistered);
    // A refused table still belongs to the caller, which must destroy it.
    EVP_PKEY_asn1_destroy(again);

    // Kept sorted whatever the order of addition.
    ASSERT_EQ(EVP_PKEY_asn1_add0(EVP_PKEY_asn1_new(3000, 0, "TZ-B", nullptr)), 1);
    ASSERT_EQ(EVP_PKEY_asn1_add0(EVP_PKEY_asn1_new(2999, 0, "TZ-A", nullptr)), 1);
    // 3000 was added before 2999 but comes after it. Index 16 is still held by the table with id
    // 6, so the sorted additions go on at 17 and 18.
    EXPECT_EQ(id_of(EVP_PKEY_asn1_at(17)), 2999);
    EXPECT_EQ(id_of(EVP_PKEY_asn1_at(18)), 3000);
    // The target comes first and the new alias id second: 3001 now leads to 3000, which is why the
    // lookup below returns the table named TZ-B.
    ASSERT_EQ(EVP_PKEY_asn1_add_alias_of(3000, 3001), 1);
    EXPECT_EQ(name_of(EVP_PKEY_asn1_lookup(nullptr, 3001)), "TZ-B");
}

TEST_F(Registry, NamesAndAliasesMustAgree) {
    // A table must have either a name or the alias flag, not both and not neither. This one has
    // both, the nameless one below has neither, and the count of 16 at the end shows that neither
    // attempt left anything behind.
    EVP_PKEY_ASN1_OPS* named_alias = EVP_PKEY_asn1_new(3100, ASN1_PKEY_ALIAS, "TZ-X", nullptr);
    EXPECT_EQ(EVP_PKEY_asn1_add0(named_alias), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT)));
    EVP_PKEY_asn1_destroy(named_alias);
    EVP_PKEY_ASN1_OPS* nameless = EVP_PKEY_asn1_new(3100, 0, nullptr, nullptr);
    EXPECT_EQ(EVP_PKEY_asn1_add0(nameless), 0);
    EVP_PKEY_asn1_destroy(nameless);
    EXPECT_EQ(EVP_PKEY_asn1_count(), 16);
}

TEST_F(Registry, AliasChainsNeverLoop) {
    ERR_empty_queue();
    // An alias of itself.
    EXPECT_EQ(EVP_PKEY_asn1_add_alias_of(3200, 3200), 0);
    EXPECT_EQ(newest_reason(), static_cast<int>(ERR_REASON_ID(ERR_R_PASSED_INVALID_ARGUMENT)));
    // A cycle through two run-time aliases.
    ASSERT_EQ(EVP_PKEY_asn1_add_alias_of(3201, 3200), 1);
    // 3200 already leads to 3201, which was accepted although 3201 is not registered. Letting 3201
    // lead back to 3200 would close the loop.
    EXPECT_EQ(EVP_PKEY_asn1_add_alias_of(3200, 3201), 0);
    // A cycle through a built-in alias: 19 leads to 6, so 6 may not lead to 19.
    EXPECT_EQ(EVP_PKEY_asn1_add_alias_of(19, 6), 0);
    EXPECT_EQ(EVP_PKEY_asn1_lookup(nullptr, 19), EVP_PKEY_asn1_lookup(nullptr, 6));
    EXPECT_EQ(id_of(EVP_PKEY_asn1_lookup(nullptr, 6)), 6);
    // An alias of nothing finds nothing.
    EXPECT_EQ(EVP_PKEY_asn1_lookup(nullptr, 3200), nullptr);
    // A cycle made by hand, behind the registry's checks, still ends.
    EVP_PKEY_ASN1_OPS* a = EVP_PKEY_asn1_new(3300, ASN1_PKEY_ALIAS, nullptr, nullptr);
    EVP_PKEY_ASN1_OPS* b = EVP_PKEY_asn1_new(3301, ASN1_PKEY_ALIAS, nullptr, nullptr);
    a->pkey_base_id = 3301;
    // 3302 is not registered, so the chain 3300, 3301, 3302 ends and both additions pass the
    // checks.
    b->pkey_base_id = 3302;
    ASSERT_EQ(EVP_PKEY_asn1_add0(b), 1);
    ASSERT_EQ(EVP_PKEY_asn1_add0(a), 1);
    // The registry holds the caller's pointer, not a copy, so this write changes the registered
    // table and closes the loop 3300, 3301, 3300. Both lookups must give up and return null.
    b->pkey_base_id = 3300;
    EXPECT_EQ(EVP_PKEY_asn1_lookup(nullptr, 3300), nullptr);
    EXPECT_EQ(EVP_PKEY_asn1_lookup(nullptr, 3301), nullptr);
}

// These callbacks are compared by address; no test here calls them.
int fake_size(const EVP_PKEY*) { return 1; }
int fake_bits(const EVP_PKEY*) { return 2; }
int fake_check(const EVP_PKEY*) { return 3; }
void fake_free(EVP_PKEY*) {}

TEST_F(Registry, SettersAndCopy) {
    EVP_PKEY_ASN1_OPS* t = EVP_PKEY_asn1_new(3400, 0, "TZ-S", "setters");
    ASSERT_NE(t, nullptr);
    EVP_PKEY_asn1_assign_public(t, nullptr, nullptr, nullptr, nullptr, &fake_size, &fake_bits);
    EVP_PKEY_asn1_assign_check(t, &fake_check);
    EVP_PKEY_asn1_assign_free(t, &fake_free);
    EXPECT_EQ(t->pkey_size, &fake_size);
    EXPECT_EQ(t->pkey_bits, &fake_bits);
    EXPECT_EQ(t->pkey_check, &fake_check);
    EXPECT_EQ(t->pkey_free, &fake_free);
    EVP_PKEY_ASN1_OPS* u = EVP_PKEY_asn1_new(3401, 0, "TZ-U", nullptr);
    ASSERT_NE(u, nullptr);
    // The destination comes first. The callbacks are copied, while the id, name and info of u stay
    // as they were: its info is still null although t has "setters".
    EVP_PKEY_asn1_copy_ops(u, t);
    EXPECT_EQ(u->pkey_size, &fake_size);
    EXPECT_EQ(u->pkey_check, &fake_check);
    EXPECT_EQ(id_of(u), 3401);
    EXPECT_EQ(name_of(u), "TZ-U");
    EXPECT_EQ(u->info, nullptr);
    // Neither table was added to the registry, so the test still owns both.
    EVP_PKEY_asn1_destroy(t);
    EVP_PKEY_asn1_destroy(u);
    // Built-in tables are not freed.
    EVP_PKEY_asn1_destroy(const_cast<EVP_PKEY_ASN1_OPS*>(EVP_PKEY_asn1_at(0)));
    EXPECT_EQ(name_of(EVP_PKEY_asn1_at(0)), "RSA");
    EVP_PKEY_asn1_destroy(nullptr);
}

}  // namespace
