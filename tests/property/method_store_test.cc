/*
 * Checks a store that keeps implementations by numeric identity, provider and property definition,
 * picks the best one for a query, and caches results by query text. The fixture creates a library
 * context and a store for each test, and its helpers hand back any reference a successful call
 * took, so a method's count shows just what the store holds. Teardown destroys the store before
 * checking that the counts are back at 0, and the context goes last. The thread tests at the end
 * build their own stores, to walk one while it grows and to fill several that share a context.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/property.h"
#include "support/opener.h"

namespace {

// Stands for an implementation and counts its references. The count is a plain int, so a Method
// may be touched by one thread at a time.
struct Method {
    int refs = 0;
    const char* name = "";
};

int up_ref(void* m) {
    static_cast<Method*>(m)->refs++;
    return 1;
}
void drop(void* m) { static_cast<Method*>(m)->refs--; }
// Refuses the reference, to make an insert fail at that step.
int no_ref(void*) { return 0; }

class MethodStoreTest : public testing::Test {
protected:
    void SetUp() override {
        ctx_ = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(ctx_, nullptr);
        store_ = varl_method_store_create(ctx_);
        ASSERT_NE(store_, nullptr);
    }
    // The store must go first, since destroying it is what releases the remaining references; the
    // methods are fixture members and outlive it.
    void TearDown() override {
        varl_method_store_destroy(store_);
        for (auto& m : methods_) EXPECT_EQ(m.refs, 0) << m.name;  // every reference given back
        VARL_LIBRARY_CONTEXT_destroy(ctx_);
    }
    int insert(const VARL_PROVIDER* p, int nid, const char* props, Method* m) {
        return varl_method_store_insert(store_, p, nid, props, m, &up_ref, &drop);
    }
    // The method chosen, or nullptr; the reference taken is given back.
    Method* select(int nid, const char* q, const VARL_PROVIDER** p = nullptr) {
        void* m = nullptr;
        if (!varl_method_store_select(store_, nid, q, p, &m)) return nullptr;
        drop(m);
        // The pointer stays usable after the drop because the fixture owns the method and drop
        // only lowers a number.
        return static_cast<Method*>(m);
    }
    // Asks the cache alone and does not fall back to selection, so nullptr means there is no entry
    // for this provider, identity and text.
    Method* lookup(VARL_PROVIDER* p, int nid, const char* q) {
        void* m = nullptr;
        if (!varl_method_store_cache_lookup(store_, p, nid, q, &m)) return nullptr;
        drop(m);
        return static_cast<Method*>(m);
    }
    VARL_LIBRARY_CONTEXT* ctx_ = nullptr;
    METHOD_STORE* store_ = nullptr;
    Method methods_[4];
    // Only the addresses matter: they give two distinct provider pointers with no real provider
    // behind them.
    int prov_a_ = 0, prov_b_ = 0;
    VARL_PROVIDER* pa_ = reinterpret_cast<VARL_PROVIDER*>(&prov_a_);
    VARL_PROVIDER* pb_ = reinterpret_cast<VARL_PROVIDER*>(&prov_b_);
};

TEST_F(MethodStoreTest, InsertRefusals) {
    Method* m = &methods_[0];
    EXPECT_EQ(insert(pa_, 1, "provider=default", m), 1);
    EXPECT_EQ(m->refs, 1);
    EXPECT_EQ(insert(pa_, 1, "provider=default", m), 0);  // same provider, same text
    EXPECT_EQ(insert(pb_, 1, "provider=default", m), 1);
    EXPECT_EQ(insert(pa_, 0, "provider=default", m), 0);
    EXPECT_EQ(insert(nullptr, 1, "provider=default", m), 0);
    EXPECT_EQ(insert(pa_, 1, "nosuch=1", m), 0);  // does not parse
    // The reference is refused, so the insert must fail without calling drop; a stray drop would
    // show in the count below.
    EXPECT_EQ(varl_method_store_insert(store_, pa_, 2, "", m, &no_ref, &drop), 0);
    // Two inserts succeeded and five were refused, and a refused one must not keep a reference.
    EXPECT_EQ(m->refs, 2);
    // The method is stored twice under identity 1, for pa_ and for pb_, and one remove takes out
    // one of them, so the count goes from 2 to 1. The last reference is released in teardown.
    EXPECT_EQ(varl_method_store_remove(store_, 1, m), 1);
    EXPECT_EQ(varl_method_store_remove(store_, 1, &methods_[1]), 0);
    EXPECT_EQ(m->refs, 1);
}

TEST_F(MethodStoreTest, Select) {
    Method *first = &methods_[0], *second = &methods_[1], *both = &methods_[2];
    first->name = "first";
    second->name = "second";
    both->name = "both";
    ASSERT_EQ(insert(pa_, 7, "provider=default", first), 1);
    ASSERT_EQ(insert(pb_, 7, "provider=default,output=der", second), 1);
    ASSERT_EQ(insert(pb_, 7, "provider=legacy,fips=yes", both), 1);
    // A plain clause must hold or the implementation is out; one with a question mark only adds to
    // the score. So "?provider=legacy,?fips=yes" gives both two points and the others none, while
    // "fips=yes,provider=default" has no single implementation meeting both clauses. No query, an
    // empty one, or an optional clause nobody meets leaves a tie, which the earliest insert wins.
    const std::pair<const char*, Method*> rows[] = {
        {nullptr, first},
        {"", first},
        {"provider=legacy", both},
        {"provider=default", first},
        {"output=der", second},
        {"provider=nosuch", nullptr},
        {"?provider=nosuch", first},
        {"?provider=legacy,?fips=yes", both},
        {"?output=der", second},
        {"?provider=default", first},  // equal scores: the earlier one
        {"fips=yes,provider=default", nullptr},
    };
    for (auto [q, want] : rows) EXPECT_EQ(select(7, q), want) << (q ? q : "(none)");
    EXPECT_EQ(select(8, nullptr), nullptr);
    // The provider argument works both ways: set, it limits the choice to that provider, so second
    // wins although first was inserted earlier; null, it admits any provider and receives the one
    // chosen.
    const VARL_PROVIDER* p = pb_;
    EXPECT_EQ(select(7, nullptr, &p), second);
    EXPECT_EQ(p, pb_);
    p = nullptr;
    EXPECT_EQ(select(7, "provider=legacy", &p), both);
    EXPECT_EQ(p, pb_);
}

TEST_F(MethodStoreTest, OnlyDefaultDefinitions) {
    ASSERT_EQ(insert(pa_, 3, "provider=default", &methods_[0]), 1);
    ASSERT_EQ(insert(pa_, 3, "provider=default,fips=no", &methods_[1]), 1);
    EXPECT_EQ(select(3, "provider=legacy"), nullptr);
    // The optional clause matches neither, so both stay in with equal scores and the earlier one
    // is taken.
    EXPECT_EQ(select(3, "?provider=legacy"), &methods_[0]);
}

TEST_F(MethodStoreTest, GlobalQueryIsMergedUnderTheCallers) {
    ASSERT_EQ(insert(pa_, 4, "provider=default", &methods_[0]), 1);
    ASSERT_EQ(insert(pa_, 4, "provider=legacy", &methods_[1]), 1);
    GLOBAL_PROPERTIES* g = varl_ctx_global_properties(ctx_, 0);
    ASSERT_NE(g, nullptr);
    g->list = varl_parse_query(ctx_, "provider=legacy", 1);
    // Without a caller's query the global clause decides, so the later insert wins over the
    // earlier one.
    EXPECT_EQ(select(4, nullptr), &methods_[1]);
    EXPECT_EQ(select(4, "provider=default"), &methods_[0]);  // the caller's clause wins
    // This query says nothing about the provider, so the global clause still applies, and the
    // unmet optional clause excludes nobody.
    EXPECT_EQ(select(4, "?fips=yes"), &methods_[1]);
}

TEST_F(MethodStoreTest, CacheKeys) {
    Method* m = &methods_[0];
    ASSERT_EQ(insert(pa_, 5, "provider=default", m), 1);
    // Identity 6 has no implementation, so there is nowhere to hang a cache entry and the put
    // fails.
    EXPECT_EQ(varl_method_store_cache_put(store_, pa_, 6, "fips=yes", m, &up_ref, &drop), 0);  // no algorithm
    ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 5, "fips=yes", m, &up_ref, &drop), 1);
    EXPECT_EQ(lookup(nullptr, 5, "fips=yes"), m);  // any provider
    EXPECT_EQ(lookup(pa_, 5, "fips=yes"), m);
    EXPECT_EQ(lookup(pb_, 5, "fips=yes"), nullptr);
    // The cache compares the query as text, so spaces that would not change its meaning still make
    // another key.
    EXPECT_EQ(lookup(pa_, 5, "fips = yes"), nullptr);
    EXPECT_EQ(varl_method_store_cache_entries(store_), 1u);
    // Replacing keeps the count; removing an absent one changes nothing.
    ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 5, "fips=yes", &methods_[1], &up_ref, &drop), 1);
    EXPECT_EQ(lookup(pa_, 5, "fips=yes"), &methods_[1]);
    EXPECT_EQ(varl_method_store_cache_entries(store_), 1u);
    // A null method means removal. The provider is part of the key, so removing for pb_ leaves the
    // entry of pa_ in place and still returns 1.
    EXPECT_EQ(varl_method_store_cache_put(store_, pb_, 5, "fips=yes", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(varl_method_store_cache_entries(store_), 1u);
    EXPECT_EQ(varl_method_store_cache_put(store_, pa_, 5, "fips=yes", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(varl_method_store_cache_entries(store_), 0u);
    EXPECT_EQ(lookup(pa_, 5, "fips=yes"), nullptr);
}

TEST_F(MethodStoreTest, CacheEmptiedByInsertDropAndClear) {
    Method* m = &methods_[0];
    ASSERT_EQ(insert(pa_, 5, "provider=default", m), 1);
    ASSERT_EQ(insert(pa_, 9, "provider=default", m), 1);
    ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 5, "q", m, &up_ref, &drop), 1);
    ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 9, "q", m, &up_ref, &drop), 1);
    ASSERT_EQ(insert(pb_, 5, "provider=default", m), 1);  // empties only 5's cache
    EXPECT_EQ(lookup(pa_, 5, "q"), nullptr);
    EXPECT_EQ(lookup(pa_, 9, "q"), m);
    EXPECT_EQ(varl_method_store_cache_entries(store_), 1u);
    ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 5, "q", m, &up_ref, &drop), 1);
    // Dropping a provider also empties the cache of the identity it served, even though the entry
    // here belonged to pa_.
    ASSERT_EQ(varl_method_store_drop_provider(store_, pb_), 1);
    EXPECT_EQ(lookup(pa_, 5, "q"), nullptr);
    EXPECT_EQ(select(5, nullptr), m);
    // With pb_ gone its implementation can no longer be chosen, while the one from pa_ was still
    // found above.
    const VARL_PROVIDER* p = pb_;
    EXPECT_EQ(select(5, nullptr, &p), nullptr);
    ASSERT_EQ(varl_method_store_clear_cache(store_), 1);
    EXPECT_EQ(varl_method_store_cache_entries(store_), 0u);
    EXPECT_EQ(lookup(pa_, 9, "q"), nullptr);
}

TEST_F(MethodStoreTest, FlushAtTheLimit) {
    Method* m = &methods_[0];
    ASSERT_EQ(insert(pa_, 5, "provider=default", m), 1);
    std::vector<std::string> keys;
    for (int i = 0; i < METHOD_STORE_FLUSH_AT; i++) {
        char key[16];
        snprintf(key, sizeof key, "q%d", i);
        keys.push_back(key);
        ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 5, keys.back().c_str(), m, &up_ref, &drop), 1);
        // The flag must turn on with the last put of the loop, at i = 499, and not before.
        EXPECT_EQ(varl_method_store_flush_needed(store_), i == METHOD_STORE_FLUSH_AT - 1) << i;
    }
    EXPECT_EQ(varl_method_store_cache_entries(store_), 500u);
    // This put finds the store at its limit, so it first thins the cache and then adds its own
    // entry, which therefore survives and is the extra one in the count below.
    ASSERT_EQ(varl_method_store_cache_put(store_, pa_, 5, "last", m, &up_ref, &drop), 1);
    EXPECT_EQ(varl_method_store_flush_needed(store_), 0);
    uint32_t kept = 0;
    // Survivors are counted by looking each key up, so the test does not rely on which entries
    // were thrown out.
    for (auto& k : keys) kept += lookup(nullptr, 5, k.c_str()) != nullptr;
    EXPECT_EQ(varl_method_store_cache_entries(store_), kept + 1);
    EXPECT_EQ(lookup(nullptr, 5, "last"), m);
    EXPECT_GT(kept, 150u);  // about half survive
    EXPECT_LT(kept, 350u);
    // Each thrown-out entry must have given back its reference. With 250 kept the count would be
    // 252: those, one for "last" and one for the implementation.
    EXPECT_EQ(m->refs, static_cast<int>(kept) + 2);  // the implementation, the cache entries
}

void count_each(int id, void* method, void* arg) {
    static_cast<std::vector<std::pair<int, void*>>*>(arg)->push_back({id, method});
}

TEST_F(MethodStoreTest, EachInIdentityThenInsertionOrder) {
    ASSERT_EQ(insert(pa_, 30, "", &methods_[0]), 1);
    ASSERT_EQ(insert(pa_, 2, "", &methods_[1]), 1);
    ASSERT_EQ(insert(pb_, 2, "", &methods_[2]), 1);
    std::vector<std::pair<int, void*>> seen;
    varl_method_store_each(store_, &count_each, &seen);
    // Identity 30 was inserted first but comes last, as identities are walked in ascending order;
    // the two under 2 keep their insertion order.
    std::vector<std::pair<int, void*>> want = {{2, &methods_[1]}, {2, &methods_[2]}, {30, &methods_[0]}};
    EXPECT_EQ(seen, want);
}

// A walk over a store while another task adds to it: the walk sees the
// methods as they were at its start, each alive while its callback runs.
struct SharedMethod {
    // Atomic because the inserting task and the walking task change the counts at the same time.
    std::atomic<int> refs{0};
};
int shared_up(void* m) {
    static_cast<SharedMethod*>(m)->refs++;
    return 1;
}
void shared_drop(void* m) { static_cast<SharedMethod*>(m)->refs--; }
// During a callback the method should have at least two references, the store's and one held by
// the walk. Fewer means the walk relies on the store's alone, which a concurrent removal could
// take away.
void check_alive(int, void* m, void* arg) {
    if (static_cast<SharedMethod*>(m)->refs.load() < 2) ++*static_cast<std::atomic<int>*>(arg);
}

TEST(MethodStoreThreads, EachWhileAnotherTaskInserts) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(ctx, nullptr);
    METHOD_STORE* store = varl_method_store_create(ctx);
    ASSERT_NE(store, nullptr);
    constexpr int kMethods = 400;
    std::vector<SharedMethod> methods(kMethods);
    int prov = 0;
    auto* p = reinterpret_cast<VARL_PROVIDER*>(&prov);
    std::atomic<int> dead{0}, walks{0};
    std::atomic<bool> done{false}, walking{false};
    tamzel_test::in_tasks(2, [&](int t) {
        if (t == 0) {
            // Waits until the other task is about to walk, so that inserts and walks overlap.
            while (!walking.load()) {
            }
            for (int i = 0; i < kMethods; i++)
                EXPECT_EQ(varl_method_store_insert(store, p, 1 + i * 7, "", &methods[i], &shared_up, &shared_drop), 1);
            done = true;
        } else {
            walking = true;
            // The body runs before done is tested, so there is at least one walk even if all
            // inserts finish first.
            do {
                varl_method_store_each(store, &check_alive, &dead);
                ++walks;
            } while (!done.load());
        }
    });
    EXPECT_EQ(dead.load(), 0);
    EXPECT_GT(walks.load(), 0);
    varl_method_store_destroy(store);
    for (const SharedMethod& m : methods) EXPECT_EQ(m.refs.load(), 0);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

// Stores of one context share its definition cache: when several threads
// insert the same new definition texts at once, each implementation must
// keep a set that stays alive.
TEST(MethodStoreThreads, ConcurrentInsertsOfOneNewText) {
    VARL_LIBRARY_CONTEXT* ctx = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(ctx, nullptr);
    constexpr int kThreads = 6, kTexts = 150;
    std::vector<std::string> texts, queries;
    for (int i = 0; i < kTexts; i++) {
        // Each text uses a property name new to this context, such as "t.k3=3,provider=x", so the
        // threads meet on definitions not yet in the shared cache. The matching query is "t.k3=3".
        texts.push_back("t.k" + std::to_string(i) + "=" + std::to_string(i) + ",provider=x");
        queries.push_back("t.k" + std::to_string(i) + "=" + std::to_string(i));
    }
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    int prov = 0;
    auto* p = reinterpret_cast<VARL_PROVIDER*>(&prov);
    auto worker = [&]() {
        tamzel_test::InOpener in;
        METHOD_STORE* store = varl_method_store_create(ctx);
        // Each worker has its own methods, so plain counts are enough. The vector is sized once
        // because the store keeps pointers to its elements.
        std::vector<Method> ms(kTexts);
        ready++;
        // Holds every worker until all six have a store, so they insert the same texts at nearly
        // the same moment.
        while (ready.load() < kThreads) {
        }
        for (int i = 0; i < kTexts; i++)
            if (!varl_method_store_insert(store, p, i + 1, texts[i].c_str(), &ms[i], &up_ref, &drop)) failures++;
        for (int i = 0; i < kTexts; i++) {
            void* m = nullptr;
            // The store belongs to this worker, so the answer must be its own ms[i]; a definition
            // set lost to another thread would show here as no match or a wrong one.
            if (!varl_method_store_select(store, i + 1, queries[i].c_str(), nullptr, &m) || m != &ms[i])
                failures++;
            else
                drop(m);
        }
        // Must come before ms goes out of scope, since releasing the implementations writes to its
        // counts.
        varl_method_store_destroy(store);
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; t++) threads.emplace_back(worker);
    // All workers must be done before the context they share is destroyed.
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);
    VARL_LIBRARY_CONTEXT_destroy(ctx);
}

}  // namespace
