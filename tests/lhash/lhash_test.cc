/*
 * Exercises the hash table of varnel/lhash.h: string hashes, store, fetch and remove, growth and
 * contraction by single buckets, walks, and the typed wrapper tamzel::LHash. The Table fixture
 * supplies a fresh table whose hash is the item's key, and tests read the table's active, split
 * and allocated fields directly to follow its size. Loads count 1/256 of an item per bucket, so 16
 * items in 8 buckets make 512. The table hands back the very pointers it was given, so items must
 * stay in place while stored, which is why the vectors get their full size before the first store.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "varnel/lhash.h"

namespace {

// Items are integers boxed at stable addresses; the hash is the value itself
// so that tests can steer items into buckets.
struct Item {
    uint32_t key;
    // Ignored by the hash and the comparison, so two items with equal keys and different tags
    // count as the same item.
    int tag;
};
uint32_t item_hash(const void* p) { return static_cast<const Item*>(p)->key; }
// Reports equality alone, 0 or 1, with no ordering between different keys.
int item_cmp(const void* a, const void* b) {
    return static_cast<const Item*>(a)->key == static_cast<const Item*>(b)->key ? 0 : 1;
}

class Table : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, but TearDown still runs and then passes a null
    // table to lhash_destroy, which NullTable covers.
    void SetUp() override {
        t = lhash_create(&item_hash, &item_cmp);
        ASSERT_NE(t, nullptr);
    }
    void TearDown() override { lhash_destroy(t); }
    LHASH_TABLE* t = nullptr;
};

TEST(StringHash, KnownValues) {
    struct Case {
        const char* text;
        uint32_t want;
    };
    const Case cases[] = {{nullptr, 0}, {"", 0}, {"a", 0x0001e6c0}, {"abc", 0xf547ad32}};
    for (const Case& c : cases) EXPECT_EQ(lhash_string_hash(c.text), c.want) << (c.text ? c.text : "NULL");
    // The nocase hash of mixed-case text equals the plain hash of its lower-case form, so it is
    // checked against the value for "abc" above.
    EXPECT_EQ(lhash_string_hash_nocase("ABC"), 0xf547ad32u);
    EXPECT_EQ(lhash_string_hash_nocase("aBc"), lhash_string_hash("abc"));
    EXPECT_NE(lhash_string_hash("ABC"), lhash_string_hash("abc"));
}

TEST(StringTable, DefaultsHashAndCompareStrings) {
    LHASH_TABLE* s = lhash_create(nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    // Separate arrays give the two equal strings different addresses, so the pointer checks below
    // can tell which of them the table holds.
    char a[] = "alpha", b[] = "beta", a2[] = "alpha";
    EXPECT_EQ(lhash_store(s, a), nullptr);
    EXPECT_EQ(lhash_store(s, b), nullptr);
    EXPECT_EQ(lhash_fetch(s, "alpha"), a);
    EXPECT_EQ(lhash_store(s, a2), a);  // equal item replaced, old one returned
    EXPECT_EQ(lhash_count(s), 2u);
    EXPECT_EQ(lhash_fetch(s, "alpha"), a2);
    EXPECT_EQ(lhash_remove(s, "beta"), b);
    EXPECT_EQ(lhash_remove(s, "beta"), nullptr);
    EXPECT_EQ(lhash_fetch(s, "gamma"), nullptr);
    lhash_flush(s);
    EXPECT_EQ(lhash_count(s), 0u);
    EXPECT_EQ(lhash_fetch(s, "alpha"), nullptr);
    lhash_destroy(s);
}

TEST(NullTable, IsAccepted) {
    Item i{1, 0};
    EXPECT_EQ(lhash_count(nullptr), 0u);
    lhash_destroy(nullptr);
    lhash_flush(nullptr);
    EXPECT_EQ(lhash_store(nullptr, &i), nullptr);
    EXPECT_EQ(lhash_fetch(nullptr, &i), nullptr);
    EXPECT_EQ(lhash_remove(nullptr, &i), nullptr);
}

TEST_F(Table, GrowsAtTheSeventeenthItem) {
    EXPECT_EQ(t->active, 8u);
    EXPECT_EQ(t->allocated, 16u);
    std::vector<Item> items(17);
    for (uint32_t i = 0; i < 16; ++i) {
        items[i] = {i, 0};
        lhash_store(t, &items[i]);
    }
    EXPECT_EQ(t->active, 8u);  // load 15*256/8 = 480 before the 16th
    items[16] = {16, 0};
    lhash_store(t, &items[16]);
    EXPECT_EQ(t->active, 9u);
    EXPECT_EQ(t->split, 1u);
    // The expansion split a bucket, so look every item up again to catch one that was left where
    // its hash no longer leads.
    for (auto& it : items) EXPECT_EQ(lhash_fetch(t, &it), &it);
}

TEST_F(Table, EighthExpansionDoublesTheArray) {
    // Expansions happen at counts 16, 18, 20, ...: 8 of them by 31 stores.
    std::vector<Item> items(40);
    uint32_t expansions = 0, active = t->active;
    for (uint32_t i = 0; expansions < 8; ++i) {
        // Ends the test if the expansions come too late, before the loop can run past the vector.
        ASSERT_LT(i, items.size());
        items[i] = {i * 7919u, 0};
        lhash_store(t, &items[i]);
        if (t->active != active) {
            ++expansions;
            active = t->active;
        }
    }
    // Starting from 8 buckets, eight expansions have split each original bucket once. The round is
    // over: split returns to 0, split_limit moves from 8 to 16, and the array doubles from 16 to
    // 32.
    EXPECT_EQ(t->active, 16u);
    EXPECT_EQ(t->split_limit, 16u);
    EXPECT_EQ(t->allocated, 32u);
    EXPECT_EQ(t->split, 0u);
}

TEST_F(Table, ShrinksButNeverBelowSixteenBuckets) {
    std::vector<Item> items(400);
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i] = {i, 0};
        lhash_store(t, &items[i]);
    }
    uint32_t peak = t->active;
    EXPECT_GT(peak, 150u);
    for (uint32_t i = 0; i < items.size(); ++i) {
        ASSERT_EQ(lhash_remove(t, &items[i]), &items[i]);
        // A new table starts with 8 active buckets, but one that has grown stops shrinking at 16,
        // so even the emptied table does not return to its starting size.
        ASSERT_GE(t->active, 16u);
        // Samples every 37th remaining item after each removal, to catch items lost in a merge
        // without a full scan of the table each time.
        for (uint32_t j = i + 1; j < items.size(); j += 37) ASSERT_EQ(lhash_fetch(t, &items[j]), &items[j]);
    }
    EXPECT_EQ(t->active, 16u);
    EXPECT_EQ(lhash_count(t), 0u);
}

TEST_F(Table, ContractionMergesTheLastBucketBack) {
    // Contraction happens when the load falls to the down-load (1 per bucket).
    std::vector<Item> items(64);
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i] = {i, 0};
        lhash_store(t, &items[i]);
    }
    uint32_t before = t->active;
    uint32_t removed = 0;
    while (t->active == before) {
        ASSERT_LT(removed, items.size());
        lhash_remove(t, &items[removed++]);
    }
    EXPECT_EQ(t->active, before - 1);
    // The load is taken over active + 1, the bucket count before the contraction. For example, 32
    // items left in 32 buckets give 32 * 256 / 32 = 256, which just reaches the default down-load.
    EXPECT_LE(uint64_t{t->count} * 256 / (t->active + 1), t->down_load);
    for (uint32_t i = removed; i < items.size(); ++i) EXPECT_EQ(lhash_fetch(t, &items[i]), &items[i]);
}

TEST_F(Table, SetContractLoad) {
    EXPECT_EQ(lhash_contract_load(t), 256u);
    lhash_set_contract_load(t, 0);
    std::vector<Item> items(100);
    for (uint32_t i = 0; i < items.size(); ++i) {
        items[i] = {i, 0};
        lhash_store(t, &items[i]);
    }
    uint32_t peak = t->active;
    // Stops before the last item. One item in 50 buckets still has a load of 256 / 50 = 5, above
    // 0, while an empty table would have a load of 0 and meet the limit.
    for (uint32_t i = 0; i + 1 < items.size(); ++i) lhash_remove(t, &items[i]);
    EXPECT_EQ(t->active, peak);  // down-load 0 with one item left: no contraction
}

TEST_F(Table, RandomAgainstModel) {
    std::mt19937 rng(7);
    std::vector<Item> pool(3000);
    // 3000 items share 1500 possible keys, so many stores replace a different item with an equal
    // key. The fixed seed makes the sequence repeatable.
    for (uint32_t i = 0; i < pool.size(); ++i) pool[i] = {static_cast<uint32_t>(rng()) % 1500u, static_cast<int>(i)};
    std::map<uint32_t, Item*> model;
    for (int step = 0; step < 20000; ++step) {
        Item* it = &pool[rng() % pool.size()];
        if (rng() % 3) {
            // The expected pointer must be read from the model before the model is updated, since
            // the update overwrites the same entry.
            auto old = model.find(it->key);
            void* got = lhash_store(t, it);
            EXPECT_EQ(got, old == model.end() ? nullptr : old->second);
            model[it->key] = it;
        } else {
            auto old = model.find(it->key);
            void* got = lhash_remove(t, it);
            EXPECT_EQ(got, old == model.end() ? nullptr : old->second);
            if (old != model.end()) model.erase(old);
        }
        ASSERT_EQ(lhash_count(t), model.size());
    }
    for (auto& [k, v] : model) {
        // A separate object with the same key shows that the look-up goes by key and returns the
        // stored item, not the probe.
        Item probe{k, -1};
        ASSERT_EQ(lhash_fetch(t, &probe), v);
    }
    EXPECT_EQ(lhash_failures(t), 0);
}

struct WalkState {
    LHASH_TABLE* t;
    // A multiset keeps repeated visits: its size counts the calls, and copying it into a set shows
    // whether any key came twice.
    std::multiset<uint32_t> seen;
};
void remove_each(void* item, void* arg) {
    auto* st = static_cast<WalkState*>(arg);
    // The key is recorded before the removal, and the walk is still in progress when lhash_remove
    // changes the table.
    st->seen.insert(static_cast<Item*>(item)->key);
    lhash_remove(st->t, item);
}
void remove_two_of_three(void* item, void* arg) {
    auto* st = static_cast<WalkState*>(arg);
    uint32_t k = static_cast<Item*>(item)->key;
    st->seen.insert(k);
    if (k % 3) lhash_remove(st->t, item);
}
int g_walked = 0;
void count_item(void*) { ++g_walked; }

TEST_F(Table, WalkMayRemoveTheItemItIsGiven) {
    std::vector<Item> items(300);
    for (uint32_t i = 0; i < items.size(); ++i) {
        // The multiplier is odd, so the products stay distinct modulo 2^32 while the keys spread
        // over the whole 32-bit range.
        items[i] = {i * 2654435761u, 0};
        lhash_store(t, &items[i]);
    }
    g_walked = 0;
    lhash_walk(t, &count_item);
    EXPECT_EQ(g_walked, 300);
    WalkState st{t, {}};
    lhash_walk_arg(t, &remove_each, &st);
    EXPECT_EQ(st.seen.size(), 300u);
    EXPECT_EQ(std::set<uint32_t>(st.seen.begin(), st.seen.end()).size(), 300u);  // each once
    EXPECT_EQ(lhash_count(t), 0u);
}

// Removing only some items may shrink the table; the walk still meets every
// item exactly once, and the table contracts when the walk is done.
TEST_F(Table, WalkThatRemovesSomeItemsVisitsEachOnce) {
    for (uint32_t n : {40u, 300u, 1000u}) {
        LHASH_TABLE* w = lhash_create(&item_hash, &item_cmp);
        std::vector<Item> items(n);
        for (uint32_t i = 0; i < n; ++i) {
            items[i] = {i * 2654435761u, 0};
            lhash_store(w, &items[i]);
        }
        uint32_t peak = w->active;
        WalkState st{w, {}};
        lhash_walk_arg(w, &remove_two_of_three, &st);
        EXPECT_EQ(st.seen.size(), n) << n;
        EXPECT_EQ(std::set<uint32_t>(st.seen.begin(), st.seen.end()).size(), n) << n;
        EXPECT_EQ(w->walking, 0u);
        // A table at 16 buckets is already at its floor and could not get smaller.
        if (peak > 16) {
            EXPECT_LT(w->active, peak) << n;
        }
        // Contracted as far as the rules allow.
        EXPECT_TRUE(w->active == 16 || uint64_t{w->count} * 256 / w->active > w->down_load) << n;
        for (auto& it : items)
            if (it.key % 3 == 0) {
                EXPECT_EQ(lhash_fetch(w, &it), &it);
            }
        lhash_destroy(w);
    }
}

}  // namespace

#include "internal/lhash.h"

namespace {

// A record for the typed wrapper, whose callbacks take Named pointers instead of void pointers and
// are passed as template arguments.
struct Named {
    const char* name;
    int value;
};
uint32_t named_hash(const Named* n) { return lhash_string_hash(n->name); }
int named_cmp(const Named* a, const Named* b) { return std::strcmp(a->name, b->name); }
int g_sum = 0;
void add_value(Named* n) { g_sum += n->value; }

TEST(TypedTable, WrapsTheRecord) {
    using H = tamzel::LHash<Named>;
    // key matches b by name alone; its value differs, so fetch and remove must return &b and not
    // the key.
    Named a{"a", 1}, b{"b", 2}, key{"b", 0};
    LHASH_TABLE* t = H::create<named_hash, named_cmp>();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(H::store(t, &a), nullptr);
    EXPECT_EQ(H::store(t, &b), nullptr);
    EXPECT_EQ(H::fetch(t, &key), &b);
    g_sum = 0;
    H::walk<add_value>(t);
    EXPECT_EQ(g_sum, 3);
    EXPECT_EQ(H::remove(t, &key), &b);
    lhash_destroy(t);
}

}  // namespace
