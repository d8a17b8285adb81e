/*
 * The name map gives algorithm names numbers, and these tests pin its rules: names in a list share
 * one number, case is ignored, and a name never moves to another number. Most tests work on a bare
 * map with two helpers that walk the names of a number, one collecting a set and the other keeping
 * the order. Lists with conflicts or empty parts must fail without registering anything. The last
 * tests walk a map while another task adds to it and check that a context keeps ownership of its
 * map.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "internal/err.h"
#include "internal/namemap.h"
#include "support/opener.h"

namespace {

// Each test gets a new map and an empty error queue, so numbers and errors seen in a test come
// from its own calls.
class NamemapTest : public testing::Test {
protected:
    void SetUp() override {
        map_ = varl_namemap_create();
        ASSERT_NE(map_, nullptr);
        ERR_empty_queue();
    }
    void TearDown() override {
        varl_namemap_release(map_);
        ERR_empty_queue();
    }
    NAME_MAP* map_ = nullptr;
};

void add_name(const char* name, void* arg) { static_cast<std::set<std::string>*>(arg)->insert(name); }

// Use this where order is irrelevant. A set also hides repeated names, so tests that care about
// duplicates use the ordered helper.
std::set<std::string> names_of(NAME_MAP* m, int n) {
    std::set<std::string> s;
    varl_namemap_each_name(m, n, &add_name, &s);
    return s;
}

// A:B gets number n. In C:a the second name is already known, so the whole list takes n although 0
// was passed, and only C is new. The spelling first registered stays, which is why the walk shows
// A and not a.
TEST_F(NamemapTest, NamesShareANumberCaseInsensitively) {
    EXPECT_EQ(varl_namemap_is_empty(map_), 1);
    int n = varl_namemap_add_names(map_, 0, "A:B", ':');
    ASSERT_GT(n, 0);
    EXPECT_EQ(varl_namemap_is_empty(map_), 0);
    EXPECT_EQ(varl_namemap_lookup(map_, "b"), n);
    EXPECT_EQ(varl_namemap_lookup(map_, "a"), n);
    EXPECT_EQ(varl_namemap_add_names(map_, 0, "C:a", ':'), n);
    EXPECT_EQ(varl_namemap_lookup(map_, "c"), n);
    EXPECT_EQ(names_of(map_, n), (std::set<std::string>{"A", "B", "C"}));
    int other = varl_namemap_add_names(map_, 0, "SHA2-256:SHA-256:SHA256", ':');
    EXPECT_NE(other, n);
    // Only the first six characters count, so sha256xyz is looked up as sha256; the text need not
    // end there.
    EXPECT_EQ(varl_namemap_lookup_n(map_, "sha256xyz", 6), other);
    EXPECT_EQ(varl_namemap_lookup(map_, "sha2"), 0);
    // A name keeps its number whatever number is asked for.
    EXPECT_EQ(varl_namemap_register_name(map_, other, "a"), n);
    // An empty or null name cannot be registered, and 0, which is never a valid number, reports
    // that.
    EXPECT_EQ(varl_namemap_register_name(map_, 0, ""), 0);
    EXPECT_EQ(varl_namemap_register_name(map_, 0, nullptr), 0);
    EXPECT_EQ(varl_namemap_lookup(map_, nullptr), 0);
}

// A already has number n, so asking for m is refused. The whole list is checked before anything is
// stored; otherwise D would be left registered by a failed call. In B:X no number is asked for,
// but the two names bring different ones.
TEST_F(NamemapTest, ConflictsAreRefused) {
    int n = varl_namemap_add_names(map_, 0, "A:B", ':');
    int m = varl_namemap_add_names(map_, 0, "X", ':');
    ASSERT_NE(n, m);
    EXPECT_EQ(varl_namemap_add_names(map_, m, "A:D", ':'), 0);
    const char* data = nullptr;
    int flags = 0;
    uint32_t code = ERR_peek_newest_with_data(&data, &flags);
    EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_CRYPTO);
    EXPECT_EQ(ERR_REASON_ID(code), CRYPTO_R_CONFLICTING_NAMES);
    EXPECT_EQ(std::string(data), "\"A\" has an existing different identity " + std::to_string(n) + " (from \"A:D\")");
    EXPECT_EQ(varl_namemap_lookup(map_, "D"), 0);  // nothing registered
    // Two known names of different numbers in one list.
    EXPECT_EQ(varl_namemap_add_names(map_, 0, "B:X", ':'), 0);
}

// An empty part at the start or in the middle spoils the whole list, and even a valid name before
// it is not registered. A single separator at the end is accepted. An empty list adds nothing and
// returns the number passed in, here 42.
TEST_F(NamemapTest, ListShapes) {
    EXPECT_EQ(varl_namemap_add_names(map_, 0, "A::B", ':'), 0);
    uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_REASON_ID(code), CRYPTO_R_BAD_ALGORITHM_NAME);
    EXPECT_EQ(varl_namemap_lookup(map_, "A"), 0);
    EXPECT_EQ(varl_namemap_add_names(map_, 0, ":A", ':'), 0);
    int a = varl_namemap_add_names(map_, 0, "A:", ':');
    ASSERT_GT(a, 0);
    EXPECT_EQ(names_of(map_, a), (std::set<std::string>{"A"}));
    EXPECT_EQ(varl_namemap_add_names(map_, 42, "", ':'), 42);
    EXPECT_EQ(varl_namemap_add_names(nullptr, 0, "A", ':'), 0);
    code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_REASON_ID(code), ERR_R_PASSED_NULL_PARAMETER);
}

// With the terminator as separator the whole text is one name; the scan
// must not step past it.
TEST_F(NamemapTest, NulSeparatorEndsAtTheText) {
    // The buffer has exactly four bytes, three letters and the terminator, so a scan that steps
    // over the terminator leaves the allocation, where a memory checker can notice it.
    auto text = std::make_unique<char[]>(4);
    std::memcpy(text.get(), "ABC", 4);
    int n = varl_namemap_add_names(map_, 0, text.get(), '\0');
    ASSERT_GT(n, 0);
    EXPECT_EQ(varl_namemap_lookup(map_, "abc"), n);
    EXPECT_EQ(names_of(map_, n), (std::set<std::string>{"ABC"}));
}

// Indexes run from 0 to one less than the number of names, and the next one gives null. Which name
// sits at which index is left open, so the names are collected in a set.
TEST_F(NamemapTest, NameAt) {
    int n = varl_namemap_add_names(map_, 0, "P:Q:R", ':');
    std::set<std::string> seen;
    for (size_t i = 0; i < 3; i++) {
        const char* s = varl_namemap_name_at(map_, n, i);
        ASSERT_NE(s, nullptr);
        seen.insert(s);
    }
    EXPECT_EQ(seen, (std::set<std::string>{"P", "Q", "R"}));
    EXPECT_EQ(varl_namemap_name_at(map_, n, 3), nullptr);
}

void push_name(const char* name, void* arg) { static_cast<std::vector<std::string>*>(arg)->push_back(name); }

// Keeps the order and any repeats of a walk, so two walks can be compared exactly and a name
// handed over twice shows up in the size.
std::vector<std::string> ordered_names_of(NAME_MAP* m, int n) {
    std::vector<std::string> v;
    varl_namemap_each_name(m, n, &push_name, &v);
    return v;
}

// A second walk of a number answers from what the first one found, in the
// same order; every added name, to this number or another, is seen by the
// next walk.
TEST_F(NamemapTest, RepeatedWalksKeepTheirOrderAndSeeNewNames) {
    const int a = varl_namemap_add_names(map_, 0, "one:two:three:four:five", ':');
    const int b = varl_namemap_add_names(map_, 0, "six:seven", ':');
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    const std::vector<std::string> first = ordered_names_of(map_, a);
    EXPECT_EQ(first.size(), 5u);
    EXPECT_EQ(ordered_names_of(map_, a), first);
    // Access by index has to agree with the order of the walk.
    EXPECT_EQ(varl_namemap_name_at(map_, a, 2), first[2]);
    EXPECT_EQ(ordered_names_of(map_, b).size(), 2u);

    // The name six-and-a-half goes to a although six belongs to b: only whole names are compared,
    // so a common beginning is no conflict.
    ASSERT_EQ(varl_namemap_add_names(map_, a, "six-and-a-half:eight", ':'), a);
    const std::vector<std::string> grown = ordered_names_of(map_, a);
    EXPECT_EQ(std::set<std::string>(grown.begin(), grown.end()),
              (std::set<std::string>{"one", "two", "three", "four", "five", "six-and-a-half", "eight"}));
    // A name added under another number must leave the names of a and their order unchanged.
    ASSERT_GT(varl_namemap_add_names(map_, 0, "nine", ':'), 0);
    EXPECT_EQ(ordered_names_of(map_, a), grown);
    // No name has this number, so the walk makes no calls.
    EXPECT_TRUE(ordered_names_of(map_, 1000).empty());
}

// A walk hands over every name of a number, few or many, and a whole-name
// lookup finds each without regard to ASCII case, but not a prefix.
TEST_F(NamemapTest, WalksAndLookupsOfFewAndManyNames) {
    // The sizes 15, 16 and 17 lie on both sides of a power of two, where a switch of storage would
    // show. All sizes share one map, so each name includes its count, as in n16-3, to keep the
    // lists apart.
    for (int count : {1, 15, 16, 17, 40}) {
        std::string list;
        std::set<std::string> want;
        for (int i = 0; i < count; i++) {
            const std::string n = "n" + std::to_string(count) + "-" + std::to_string(i);
            list += (i ? ":" : "") + n;
            want.insert(n);
        }
        const int number = varl_namemap_add_names(map_, 0, list.c_str(), ':');
        ASSERT_GT(number, 0);
        EXPECT_EQ(names_of(map_, number), want) << count;
        EXPECT_EQ(ordered_names_of(map_, number).size(), static_cast<size_t>(count));
        for (const std::string& n : want) {
            std::string upper = n;
            // The cast to unsigned char is needed because toupper is undefined for negative values
            // other than EOF.
            for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            EXPECT_EQ(varl_namemap_lookup(map_, upper.c_str()), number) << upper;
        }
        // n16 is the beginning of all names in its list but was never registered itself, so it
        // must not be found.
        EXPECT_EQ(varl_namemap_lookup(map_, ("n" + std::to_string(count)).c_str()), 0);
    }
    EXPECT_EQ(varl_namemap_lookup(map_, nullptr), 0);
}

// Walks from several tasks while another task adds names: each walk sees
// the number's first names, and whatever it keeps stays consistent.
TEST(NamemapThreads, WalksWhileAnotherTaskAdds) {
    NAME_MAP* map = varl_namemap_create();
    ASSERT_NE(map, nullptr);
    const int a = varl_namemap_add_names(map, 0, "alpha:beta:gamma", ':');
    ASSERT_GT(a, 0);
    std::atomic<int> bad{0};
    std::atomic<bool> done{false};
    // Task 0 adds names and the other three walk. Failures are only counted inside the tasks and
    // checked once they have finished.
    tamzel_test::in_tasks(4, [&](int t) {
        if (t == 0) {
            for (int i = 0; i < 300; i++) {
                const std::string name = "extra" + std::to_string(i);
                // Odd rounds add to a and even rounds ask for a new number: 150 of the 300 names
                // join a, which with the first three makes the 153 expected at the end.
                if (varl_namemap_add_names(map, i % 2 ? a : 0, name.c_str(), ':') <= 0) ++bad;
            }
            done = true;
            return;
        }
        // The check comes after the walk, so each walker makes at least one pass even if the
        // adding task is already done. A size that differs between list and set means a name was
        // handed over twice.
        do {
            const std::vector<std::string> v = ordered_names_of(map, a);
            const std::set<std::string> seen(v.begin(), v.end());
            if (v.size() < 3 || seen.size() != v.size() || !seen.count("alpha") || !seen.count("gamma")) ++bad;
        } while (!done.load());
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(ordered_names_of(map, a).size(), 3u + 150u);
    varl_namemap_release(map);
}

// Releasing a map that a context owns has no effect, as the lookup afterwards shows; it goes away
// with the context. A bare map from varl_namemap_create, in contrast, has to be released by its
// user.
TEST(NamemapOfContext, OwnedByItsContext) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    NAME_MAP* m = varl_namemap_of_ctx(ctx);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(varl_namemap_of_ctx(ctx), m);
    int n = varl_namemap_add_names(m, 0, "ctx-only", ':');
    varl_namemap_release(m);  // not freed: the context owns it
    EXPECT_EQ(varl_namemap_lookup(m, "CTX-ONLY"), n);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

}  // namespace
