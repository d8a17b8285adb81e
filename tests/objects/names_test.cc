// The name-alias table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "varnel/objects.h"

namespace {

// The free function gets no argument of the caller's, so it reaches the running test's list
// through this pointer.
std::vector<std::string>* freed;

void record_free(const char* name, int, const char*) { freed->push_back(name); }

class ObjNames : public testing::Test {
protected:
    void SetUp() override { freed = &freed_; }
    void TearDown() override {
        // Purges while freed is still set, because dropping entries can call record_free.
        OBJ_NAME_purge(-1);
        freed = nullptr;
    }
    std::vector<std::string> freed_;
};

TEST_F(ObjNames, InsertLookupReplaceDelete) {
    ASSERT_EQ(OBJ_NAME_init(), 1);
    EXPECT_EQ(OBJ_NAME_insert("SHA256", OBJ_NAME_TYPE_MD_METH, "digest"), 1);
    EXPECT_STREQ(OBJ_NAME_lookup("sha256", OBJ_NAME_TYPE_MD_METH), "digest");  // case-insensitive
    EXPECT_EQ(OBJ_NAME_lookup("SHA256", OBJ_NAME_TYPE_CIPHER_METH), nullptr);  // other type
    EXPECT_EQ(OBJ_NAME_lookup(nullptr, OBJ_NAME_TYPE_MD_METH), nullptr);
    EXPECT_EQ(OBJ_NAME_insert("SHA256", OBJ_NAME_TYPE_MD_METH, "other"), 1);
    EXPECT_STREQ(OBJ_NAME_lookup("SHA256", OBJ_NAME_TYPE_MD_METH), "other");
    EXPECT_EQ(OBJ_NAME_delete("sha256", OBJ_NAME_TYPE_MD_METH), 1);
    EXPECT_EQ(OBJ_NAME_delete("sha256", OBJ_NAME_TYPE_MD_METH), 0);
    EXPECT_EQ(OBJ_NAME_lookup("SHA256", OBJ_NAME_TYPE_MD_METH), nullptr);
}

TEST_F(ObjNames, AliasChainsStopAfterTenSteps) {
    const int t = OBJ_NAME_TYPE_CIPHER_METH;
    static const char* const names[] = {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11"};
    // Builds n11 -> n10 -> ... -> n0, where only n0 holds real data. Looking up n followed by a
    // number takes that many steps.
    OBJ_NAME_insert("n0", t, "data");
    for (int i = 1; i <= 11; i++)
        OBJ_NAME_insert(names[i], t | OBJ_NAME_ALIAS, names[i - 1]);
    EXPECT_STREQ(OBJ_NAME_lookup("n1", t), "data");
    EXPECT_STREQ(OBJ_NAME_lookup("n10", t), "data");  // ten steps
    EXPECT_EQ(OBJ_NAME_lookup("n11", t), nullptr);    // eleven
    // Asked as an alias, the entry's own data: the next name.
    EXPECT_STREQ(OBJ_NAME_lookup("n11", t | OBJ_NAME_ALIAS), "n10");
}

TEST_F(ObjNames, NewTypesWithTheirFunctions) {
    // Expects the first free type number, which holds because each test's TearDown purges the
    // whole table and resets the numbering.
    int t = OBJ_NAME_new_index(nullptr, nullptr, record_free);
    EXPECT_EQ(t, OBJ_NAME_TYPE_NUM);
    // Hashing the first character agrees with the exact compare: equal names get equal hashes.
    // "Abc" hashes to 65 and "abc" to 97.
    int cased = OBJ_NAME_new_index(
        [](const char* s) -> unsigned long { return s[0]; }, [](const char* a, const char* b) { return std::string(a).compare(b); },
        nullptr);
    EXPECT_EQ(cased, t + 1);
    OBJ_NAME_insert("Abc", cased, "x");
    EXPECT_EQ(OBJ_NAME_lookup("abc", cased), nullptr);  // its compare is exact
    EXPECT_STREQ(OBJ_NAME_lookup("Abc", cased), "x");

    OBJ_NAME_insert("one", t, "1");
    OBJ_NAME_insert("one", t, "2");  // the replaced entry goes to the free function
    OBJ_NAME_insert("two", t, "3");
    EXPECT_EQ(freed_, std::vector<std::string>{"one"});
    OBJ_NAME_purge(t);
    // The replaced "one", the current "one" and "two".
    EXPECT_EQ(freed_.size(), 3u);
    EXPECT_EQ(OBJ_NAME_lookup("two", t), nullptr);
    EXPECT_STREQ(OBJ_NAME_lookup("Abc", cased), "x");  // other types stay
}

TEST_F(ObjNames, WalksByTypeAndSorted) {
    // Inserted out of order, with one capital: 'C' is 67 and 'a' is 97, so "Charlie" sorts first.
    for (const char* n : {"delta", "alpha", "Charlie", "bravo"})
        OBJ_NAME_insert(n, OBJ_NAME_TYPE_KDF_METH, n);
    OBJ_NAME_insert("zulu", OBJ_NAME_TYPE_MAC_METH, "z");
    std::vector<std::string> seen;
    // Captures nothing, so that it converts to a plain function pointer. The list to fill comes in
    // through arg.
    auto collect = [](const OBJ_NAME* n, void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(n->name); };
    OBJ_NAME_each_sorted(OBJ_NAME_TYPE_KDF_METH, collect, &seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"Charlie", "alpha", "bravo", "delta"}));  // byte order
    seen.clear();
    OBJ_NAME_each(OBJ_NAME_TYPE_MAC_METH, collect, &seen);
    EXPECT_EQ(seen, std::vector<std::string>{"zulu"});
}

TEST_F(ObjNames, DestroyedTableStartsAfresh) {
    OBJ_NAME_insert("x", OBJ_NAME_TYPE_MD_METH, "1");
    // -1 stands for all types and also drops the added ones, so the next new type gets the first
    // number again.
    OBJ_NAME_purge(-1);
    EXPECT_EQ(OBJ_NAME_lookup("x", OBJ_NAME_TYPE_MD_METH), nullptr);
    EXPECT_EQ(OBJ_NAME_insert("x", OBJ_NAME_TYPE_MD_METH, "2"), 1);
    EXPECT_STREQ(OBJ_NAME_lookup("x", OBJ_NAME_TYPE_MD_METH), "2");
    EXPECT_EQ(OBJ_NAME_new_index(nullptr, nullptr, nullptr), OBJ_NAME_TYPE_NUM);
}

}  // namespace
