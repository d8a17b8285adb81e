/*
 * Exercises the per-class registries that hand out ex-data indexes and run callbacks when a record
 * is created, copied or released. A test registers its indexes first, then sets up a record for
 * that class, stores values and releases the record under the same class number. The callbacks
 * can't report to the test directly, so they append short strings to the vector g_calls points to,
 * and the order of those strings is what gets compared. Stored values are small integers cast to
 * pointers, which makes a changed or copied value easy to recognise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/fresh_opener.h"
#include "internal/cells.h"
#include "internal/ex_data.h"
#include "varnel/err.h"
#include "varnel/stack.h"

namespace {

// Each test registers into the fresh registry of an opener of its own.
class ExDataTest : public testing::Test {
protected:
    // scope_ is built from opener_, so opener_ must stay declared before it. Destruction runs the
    // other way, ending the scope while the opener still exists.
    ExDataTest() : scope_(opener_.main()->Data.EnvironmentVector) {}
    tamzel_test::FreshOpener opener_;
    tamzel::DataScope scope_;
};

// While this is null, note() records nothing. It points to a local vector, so a test sets it back
// to null before returning.
std::vector<std::string>* g_calls = nullptr;

// Joins callback, index and registered argument: the new callback of index 1 with argument 11
// leaves "new1:11".
void note(const char* what, int index, long argl) {
    if (g_calls) g_calls->push_back(std::string(what) + std::to_string(index) + ":" + std::to_string(argl));
}
void on_new(void*, void*, CRYPTO_EX_RECORD*, int index, long argl, void*) { note("new", index, argl); }
void on_free(void*, void*, CRYPTO_EX_RECORD*, int index, long argl, void*) { note("free", index, argl); }
// Writing through value changes what the copy receives, so 5 in the source arrives as 105. An
// index registered with argument 99 makes the callback fail, after it has been noted.
int on_dup(CRYPTO_EX_RECORD*, const CRYPTO_EX_RECORD*, void** value, int index, long argl, void*) {
    note("dup", index, argl);
    // Values are small numbers here; the copy gets the value plus 100.
    *value = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(*value) + 100);
    return argl != 99;
}

// The results are compared or cast back to numbers, never dereferenced.
void* v(uintptr_t n) { return reinterpret_cast<void*>(n); }

TEST_F(ExDataTest, IndexesStartAtOnePerClass) {
    EXPECT_EQ(CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_BIO, 0, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_BIO, 0, nullptr, nullptr, nullptr, nullptr), 2);
    // Another class counts by itself: it starts at 1 although the BIO class has already reached 2.
    EXPECT_EQ(CRYPTO_alloc_ex_index(CRYPTO_EX_INDEX_RSA, 0, nullptr, nullptr, nullptr, nullptr), 1);
}

TEST_F(ExDataTest, ClassesOutsideTheTableAreRefused) {
    ERR_empty_queue();
    EXPECT_EQ(CRYPTO_alloc_ex_index(18, 0, nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(CRYPTO_alloc_ex_index(-1, 0, nullptr, nullptr, nullptr, nullptr), -1);
    const char* func;
    // The oldest entry comes from the first refused call, the one with class 18.
    EXPECT_EQ(ERR_peek_oldest_function(&func), 0x07880106u);  // common library, passed invalid argument
    EXPECT_STREQ(func, "get_and_lock");
    CRYPTO_EX_RECORD r;
    // A bad class is -1 when asking for an index but 0 when setting up a record.
    EXPECT_EQ(CRYPTO_init_ex_data(18, nullptr, &r), 0);
    ERR_empty_queue();
}

TEST_F(ExDataTest, ValuesGrowToTheIndexSet) {
    CRYPTO_EX_RECORD r;
    ASSERT_EQ(CRYPTO_init_ex_data(CRYPTO_EX_INDEX_APP, nullptr, &r), 1);
    EXPECT_EQ(CRYPTO_fetch_ex_data(&r, 0), nullptr);
    // Index 5 was never registered, yet storing works: the list is filled with nulls from 0 to 4,
    // giving six entries.
    ASSERT_EQ(CRYPTO_set_ex_data(&r, 5, v(7)), 1);
    EXPECT_EQ(VARNEL_sk_count(r.values), 6);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(CRYPTO_fetch_ex_data(&r, i), nullptr);
    EXPECT_EQ(CRYPTO_fetch_ex_data(&r, 5), v(7));
    // Reading past the end gives null, the same as an empty entry, whereas storing at a negative
    // index fails.
    EXPECT_EQ(CRYPTO_fetch_ex_data(&r, 6), nullptr);
    EXPECT_EQ(CRYPTO_set_ex_data(&r, -1, v(1)), 0);
    ERR_empty_queue();
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_APP, nullptr, &r);
    EXPECT_EQ(r.values, nullptr);
}

TEST_F(ExDataTest, NewCallbacksInIndexOrderFreeCallbacksByPriority) {
    std::vector<std::string> calls;
    g_calls = &calls;
    // Indexes 1, 2, 3 with priorities -1, 2, 0; index 4 has no callbacks.
    ASSERT_EQ(varl_crypto_get_ex_new_index_ex(nullptr, 13, 11, nullptr, &on_new, nullptr, &on_free, -1), 1);
    ASSERT_EQ(varl_crypto_get_ex_new_index_ex(nullptr, 13, 22, nullptr, &on_new, nullptr, &on_free, 2), 2);
    ASSERT_EQ(varl_crypto_get_ex_new_index_ex(nullptr, 13, 33, nullptr, &on_new, nullptr, &on_free, 0), 3);
    ASSERT_EQ(varl_crypto_get_ex_new_index_ex(nullptr, 13, 44, nullptr, nullptr, nullptr, nullptr, 5), 4);
    CRYPTO_EX_RECORD r;
    ASSERT_EQ(CRYPTO_init_ex_data(13, nullptr, &r), 1);
    EXPECT_EQ(calls, (std::vector<std::string>{"new1:11", "new2:22", "new3:33"}));
    calls.clear();
    CRYPTO_release_ex_data(13, nullptr, &r);
    EXPECT_EQ(calls, (std::vector<std::string>{"free2:22", "free3:33", "free1:11"}));
    g_calls = nullptr;
}

TEST_F(ExDataTest, FreedIndexesCallNothingAndPassValuesThrough) {
    std::vector<std::string> calls;
    g_calls = &calls;
    int i = CRYPTO_alloc_ex_index(15, 1, nullptr, &on_new, &on_dup, &on_free);
    ASSERT_EQ(CRYPTO_free_ex_index(15, i), 1);
    // Index 9 was never handed out, so there is nothing to free.
    EXPECT_EQ(CRYPTO_free_ex_index(15, 9), 0);
    // b doesn't go through CRYPTO_init_ex_data and must start zeroed, as the copy is the first
    // call to use it.
    CRYPTO_EX_RECORD a, b{};
    ASSERT_EQ(CRYPTO_init_ex_data(15, nullptr, &a), 1);
    CRYPTO_set_ex_data(&a, i, v(3));
    ASSERT_EQ(CRYPTO_dup_ex_data(15, &b, &a), 1);
    // The value is 3 and not 103, so the duplicate callback didn't run, but the value was still
    // copied.
    EXPECT_EQ(CRYPTO_fetch_ex_data(&b, i), v(3));
    CRYPTO_release_ex_data(15, nullptr, &a);
    CRYPTO_release_ex_data(15, nullptr, &b);
    EXPECT_TRUE(calls.empty());
    g_calls = nullptr;
}

TEST_F(ExDataTest, DuplicationCopiesOnlyTheSourcesValues) {
    std::vector<std::string> calls;
    g_calls = &calls;
    // The argument equals the expected index, so the call strings show the same number twice.
    for (int k = 1; k <= 4; ++k) ASSERT_EQ(CRYPTO_alloc_ex_index(13, k, nullptr, nullptr, &on_dup, nullptr), k);
    CRYPTO_EX_RECORD a, b{};
    ASSERT_EQ(CRYPTO_init_ex_data(13, nullptr, &a), 1);
    CRYPTO_set_ex_data(&a, 2, v(5));  // values 0..2: three of them
    ASSERT_EQ(CRYPTO_init_ex_data(13, nullptr, &b), 1);
    ASSERT_EQ(CRYPTO_dup_ex_data(13, &b, &a), 1);
    // The source has entries 0 to 2, so the callbacks of indexes 3 and 4 aren't called even though
    // they are registered.
    EXPECT_EQ(calls, (std::vector<std::string>{"dup1:1", "dup2:2"}));
    EXPECT_EQ(VARNEL_sk_count(b.values), 3);
    // Nothing was stored at index 1, but its callback still runs on the null value, and 0 + 100
    // gives 100.
    EXPECT_EQ(CRYPTO_fetch_ex_data(&b, 1), v(100));
    EXPECT_EQ(CRYPTO_fetch_ex_data(&b, 2), v(105));
    EXPECT_EQ(CRYPTO_fetch_ex_data(&a, 2), v(5));
    CRYPTO_release_ex_data(13, nullptr, &a);
    CRYPTO_release_ex_data(13, nullptr, &b);
    // A source without values copies nothing.
    CRYPTO_EX_RECORD empty, c;
    ASSERT_EQ(CRYPTO_init_ex_data(13, nullptr, &empty), 1);
    calls.clear();
    EXPECT_EQ(CRYPTO_dup_ex_data(13, &c, &empty), 1);
    EXPECT_TRUE(calls.empty());
    g_calls = nullptr;
}

TEST_F(ExDataTest, AFailingDuplicateCallbackEndsTheCopy) {
    std::vector<std::string> calls;
    g_calls = &calls;
    // Argument 99 makes index 1 fail, so index 2 must not be reached although the source has a
    // value for it.
    CRYPTO_alloc_ex_index(13, 99, nullptr, nullptr, &on_dup, nullptr);
    CRYPTO_alloc_ex_index(13, 2, nullptr, nullptr, &on_dup, nullptr);
    CRYPTO_EX_RECORD a, b{};
    CRYPTO_init_ex_data(13, nullptr, &a);
    CRYPTO_set_ex_data(&a, 2, v(1));
    EXPECT_EQ(CRYPTO_dup_ex_data(13, &b, &a), 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"dup1:99"}));
    CRYPTO_release_ex_data(13, nullptr, &a);
    // The target is released even though the copy failed.
    CRYPTO_release_ex_data(13, nullptr, &b);
    g_calls = nullptr;
}

// Stores the registered argument as the value, so a test can tell whether this callback ran.
void set_on_new(void*, void*, CRYPTO_EX_RECORD* r, int index, long argl, void*) {
    CRYPTO_set_ex_data(r, index, v(static_cast<uintptr_t>(argl)));
}

TEST_F(ExDataTest, EnsureCallsTheNewCallbackOnlyForAnEmptyValue) {
    int i = CRYPTO_alloc_ex_index(13, 77, nullptr, &set_on_new, nullptr, nullptr);
    int bare = CRYPTO_alloc_ex_index(13, 0, nullptr, nullptr, nullptr, nullptr);
    CRYPTO_EX_RECORD r{};
    EXPECT_EQ(CRYPTO_ensure_ex_data(13, nullptr, &r, i), 1);
    EXPECT_EQ(CRYPTO_fetch_ex_data(&r, i), v(77));
    // If the callback ran again it would put 77 back, so a remaining 5 proves it was skipped.
    CRYPTO_set_ex_data(&r, i, v(5));
    EXPECT_EQ(CRYPTO_ensure_ex_data(13, nullptr, &r, i), 1);
    EXPECT_EQ(CRYPTO_fetch_ex_data(&r, i), v(5));
    // Without a new callback nothing can fill the empty entry, and the call reports failure.
    EXPECT_EQ(CRYPTO_ensure_ex_data(13, nullptr, &r, bare), 0);
    CRYPTO_release_ex_data(13, nullptr, &r);
}

TEST_F(ExDataTest, ContextsHaveTheirOwnRegistries) {
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(varl_crypto_get_ex_new_index_ex(c, 12, 0, nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(varl_crypto_get_ex_new_index_ex(c, 12, 0, nullptr, nullptr, nullptr, nullptr, 0), 2);
    // The default context still starts at 1 after two indexes of the same class were taken in c.
    EXPECT_EQ(CRYPTO_alloc_ex_index(12, 0, nullptr, nullptr, nullptr, nullptr), 1);
    CRYPTO_EX_RECORD r;
    ASSERT_EQ(varl_crypto_new_ex_data_ex(c, 12, nullptr, &r), 1);
    EXPECT_EQ(r.ctx, c);
    // Release takes no context argument; the record carries it in ctx. It therefore has to come
    // before the context is destroyed.
    CRYPTO_release_ex_data(12, nullptr, &r);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

TEST_F(ExDataTest, ExportedSlots) {
    auto* m = opener_.main();
    // The call names just the result type, so each argument must bring the exact type itself: 0L
    // for the long, and casts for the null pointers and callbacks.
    EXPECT_EQ(
        tamzel_test::call_slot<int>(m, slot::CRYPTO_alloc_ex_index, 12, 0L, static_cast<void*>(nullptr),
                                    static_cast<CRYPTO_EX_new_fn>(nullptr), static_cast<CRYPTO_EX_dup_fn>(nullptr),
                                    static_cast<CRYPTO_EX_free_fn>(nullptr)),
        1);
    CRYPTO_EX_RECORD r;
    EXPECT_EQ(tamzel_test::call_slot<int>(m, slot::CRYPTO_init_ex_data, 12, static_cast<void*>(nullptr), &r), 1);
    EXPECT_EQ(tamzel_test::call_slot<int>(m, slot::CRYPTO_set_ex_data, &r, 1, v(9)), 1);
    EXPECT_EQ(tamzel_test::call_slot<void*>(m, slot::CRYPTO_fetch_ex_data, static_cast<const CRYPTO_EX_RECORD*>(&r), 1),
              v(9));
    tamzel_test::call_slot<void>(m, slot::CRYPTO_release_ex_data, 12, static_cast<void*>(nullptr), &r);
}

}  // namespace
