/*
 * Exercises library contexts: the global default, the defaults that tasks set for themselves,
 * slots made on first use, run-once results and the order of tear-down. The calls work on the
 * opener data installed on the running task, so the fixture opens a fresh opener, installs its
 * data and does the same on the threads it starts. Callbacks report through globals; pointers to a
 * test's locals are cleared before the test ends, because openers may still free things later.
 * Other tests fail one allocation after another and compare counts of live objects or values.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "amiga/standin.h"
#include "core/fresh_opener.h"
#include "internal/cells.h"
#include "internal/context.h"
#include "internal/init.h"
#include "varnel/err.h"
#include "support/exact_pool.h"

namespace {

class ContextTest : public testing::Test {
protected:
    ContextTest() : scope_(opener_.main()->Data.EnvironmentVector) {}
    template <class F>
    void on_other_task(F fn) {
        // A new thread starts without the opener's data, so it installs a scope of its own first.
        // The join before returning keeps the references that fn holds to the caller's locals
        // valid.
        std::thread([&] {
            tamzel::DataScope in(opener_.main()->Data.EnvironmentVector);
            fn();
        }).join();
    }
    // fn on each of n tasks at once, in this opener.
    template <class F>
    void on_tasks(int n, F fn) {
        std::vector<std::thread> tasks;
        for (int t = 0; t < n; t++)
            tasks.emplace_back([&] {
                tamzel::DataScope in(opener_.main()->Data.EnvironmentVector);
                fn();
            });
        for (auto& t : tasks) t.join();
    }
    // Declared before scope_, which needs its data: it is built first and closed last, after the
    // scope has ended.
    tamzel_test::FreshOpener opener_;
    tamzel::DataScope scope_;
};

TEST_F(ContextTest, DestroyingNullOrTheCurrentDefaultDoesNothing) {
    VARL_LIBRARY_CONTEXT* global = VARL_LIBRARY_CONTEXT_global_default();
    ASSERT_NE(global, nullptr);
    VARL_LIBRARY_CONTEXT_destroy(nullptr);
    VARL_LIBRARY_CONTEXT_destroy(global);
    // Taking the lock is used as a probe that the context still works after the destroy call.
    EXPECT_EQ(varl_lib_ctx_lock_shared(global), 1);
    varl_lib_ctx_unlock(global);
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(c, nullptr);
    VARL_LIBRARY_CONTEXT_swap_default(c);
    VARL_LIBRARY_CONTEXT_destroy(c);  // the task's default: kept
    EXPECT_EQ(varl_lib_ctx_effective(nullptr), c);
    // With the task on its own default the global one is still never freed.
    VARL_LIBRARY_CONTEXT_destroy(global);
    EXPECT_EQ(varl_lib_ctx_lock_shared(global), 1);
    varl_lib_ctx_unlock(global);
    // With the global default back in place c is no longer the current default, so the destroy
    // that follows really frees it.
    VARL_LIBRARY_CONTEXT_swap_default(global);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

TEST_F(ContextTest, TaskDefaultsAreTheTasksOwn) {
    VARL_LIBRARY_CONTEXT* global = VARL_LIBRARY_CONTEXT_global_default();
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_swap_default(c), global);
    EXPECT_EQ(varl_lib_ctx_effective(nullptr), c);
    EXPECT_EQ(varl_lib_ctx_is_default(c), 1);
    EXPECT_EQ(varl_lib_ctx_is_default(global), 0);
    VARL_LIBRARY_CONTEXT* seen = nullptr;
    // The other task has set no default, so NULL resolves to the global one there while c is in
    // force here.
    on_other_task([&] { seen = varl_lib_ctx_effective(nullptr); });
    EXPECT_EQ(seen, global);
    // NULL only reports; the global default clears the task's own.
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_swap_default(nullptr), c);
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_swap_default(global), c);
    EXPECT_EQ(varl_lib_ctx_effective(nullptr), global);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

TEST_F(ContextTest, Labels) {
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    EXPECT_STREQ(varl_lib_ctx_label(c), "Non-default library context");
    EXPECT_STREQ(varl_lib_ctx_label(nullptr), "Global default library context");
    VARL_LIBRARY_CONTEXT_swap_default(c);
    // The label follows the current default and is not fixed at creation: the same c was
    // "Non-default" before the swap. NULL gets the label of the context it resolves to.
    EXPECT_STREQ(varl_lib_ctx_label(c), "Thread-local default library context");
    EXPECT_STREQ(varl_lib_ctx_label(nullptr), "Thread-local default library context");
    EXPECT_EQ(varl_lib_ctx_is_global_default(nullptr), 0);
    VARL_LIBRARY_CONTEXT_swap_default(VARL_LIBRARY_CONTEXT_global_default());
    EXPECT_EQ(varl_lib_ctx_is_global_default(nullptr), 1);
    EXPECT_EQ(varl_lib_ctx_is_child(c), 0);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

// Slot owners that note what they make and free.
std::vector<std::string>* g_log = nullptr;
int g_made = 0;

// The slot value is the number N dressed as a pointer; it is never dereferenced, needs no memory
// and tells which constructor ran.
template <int N>
void* make(VARL_LIBRARY_CONTEXT*) {
    ++g_made;
    return reinterpret_cast<void*>(static_cast<uintptr_t>(N));
}
// Logs N when a value is freed, with "?" added if the value is not the one make<N> returned, so a
// value handed to the wrong method shows in the log.
template <int N>
void destroy(void* p) {
    if (!g_log) return;  // the opener's close frees the global default's slots
    g_log->push_back(std::to_string(N) + (p == reinterpret_cast<void*>(static_cast<uintptr_t>(N)) ? "" : "?"));
}

void* make_with_other(VARL_LIBRARY_CONTEXT* ctx);
// The first field is the priority, and a higher one is freed earlier. The template number is not
// the priority but the mark of the value. kPrio2b frees with destroy<5> because make_with_other
// ends in make<5>.
const VARL_LIB_CTX_SLOT_METHOD kPrio2a = {2, &make<10>, &destroy<10>};
const VARL_LIB_CTX_SLOT_METHOD kPrio1 = {1, &make<1>, &destroy<1>};
const VARL_LIB_CTX_SLOT_METHOD kPrio0 = {0, &make<4>, &destroy<4>};
const VARL_LIB_CTX_SLOT_METHOD kPrioM1 = {-1, &make<18>, &destroy<18>};
const VARL_LIB_CTX_SLOT_METHOD kPrio2b = {2, &make_with_other, &destroy<5>};

void* make_with_other(VARL_LIBRARY_CONTEXT* ctx) {
    // A constructor may use another slot of the same context.
    varl_lib_ctx_slot(ctx, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0);
    return make<5>(ctx);
}

TEST_F(ContextTest, SlotsAreMadeOnceAndFreedByPriority) {
    std::vector<std::string> log;
    g_log = &log;
    g_made = 0;
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(c, nullptr);
    // Made in an order unlike the priorities.
    EXPECT_EQ(varl_lib_ctx_slot(c, VARL_LIB_CTX_CHILD_PROVIDER_SLOT, &kPrioM1), reinterpret_cast<void*>(18));
    EXPECT_EQ(varl_lib_ctx_slot(c, VARL_LIB_CTX_PROVIDER_STORE_SLOT, &kPrio1), reinterpret_cast<void*>(1));
    EXPECT_EQ(varl_lib_ctx_slot(c, VARL_LIB_CTX_DRBG_SLOT, &kPrio2b), reinterpret_cast<void*>(5));
    EXPECT_EQ(varl_lib_ctx_slot(c, VARL_LIB_CTX_EVP_METHOD_STORE_SLOT, &kPrio2a), reinterpret_cast<void*>(10));
    // Four calls made five values, because the constructor of the DRBG slot also made 4 in the
    // NAMEMAP slot. The two readings that follow find existing values and leave the count at 5.
    EXPECT_EQ(g_made, 5);
    EXPECT_EQ(varl_lib_ctx_slot(c, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0), reinterpret_cast<void*>(4));
    EXPECT_EQ(varl_lib_ctx_slot(c, VARL_LIB_CTX_DRBG_SLOT, &kPrio2b), reinterpret_cast<void*>(5));
    EXPECT_EQ(g_made, 5);
    VARL_LIBRARY_CONTEXT_destroy(c);
    ASSERT_EQ(log.size(), 5u);
    // Priority 2 (in making order), then 1, then 0, then -1.
    EXPECT_EQ(log, (std::vector<std::string>{"5", "10", "1", "4", "18"}));
    // log ends with this test body, while destroy can still be called when the opener closes.
    g_log = nullptr;
}

std::atomic<int> g_slow_made{0};
void* make_slowly(VARL_LIBRARY_CONTEXT*) {
    ++g_slow_made;
    // Holds the constructor open for 20 ms so that the other tasks arrive while the slot is being
    // made.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return reinterpret_cast<void*>(static_cast<uintptr_t>(77));
}
void drop_slow(void*) {}
const VARL_LIB_CTX_SLOT_METHOD kSlow = {0, &make_slowly, &drop_slow};

// Tasks asking for a slot while another makes it wait for the value: each
// gets the one value, made once.
TEST_F(ContextTest, TasksAskingWhileASlotIsMadeGetTheOneValue) {
    g_slow_made = 0;
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(c, nullptr);
    std::atomic<int> wrong{0};
    on_tasks(4, [&] {
        for (int i = 0; i < 50; i++)
            if (varl_lib_ctx_slot(c, VARL_LIB_CTX_DRBG_NONCE_SLOT, &kSlow) != reinterpret_cast<void*>(77)) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(g_slow_made.load(), 1);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

// Two slots read together give what two readings give, whichever of them
// exists already: missing ones are made, the first named first, and a slot
// out of range gives NULL for itself only.
TEST_F(ContextTest, TwoSlotsReadTogetherAsTwoReadings) {
    std::vector<std::string> log;
    g_log = &log;
    g_made = 0;
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(c, nullptr);
    void* a = nullptr;
    void* b = nullptr;
    auto v = [](int n) { return reinterpret_cast<void*>(static_cast<uintptr_t>(n)); };
    // Neither exists: both made, in order.
    varl_lib_ctx_slot_pair(c, VARL_LIB_CTX_EVP_METHOD_STORE_SLOT, &kPrio2a, &a, VARL_LIB_CTX_PROVIDER_STORE_SLOT,
                           &kPrio1, &b);
    EXPECT_EQ(a, v(10));
    EXPECT_EQ(b, v(1));
    EXPECT_EQ(g_made, 2);
    // Both exist: nothing made.
    a = b = nullptr;
    // The same slots in the opposite order, so a must now hold 1 and b 10: the results follow the
    // argument positions.
    varl_lib_ctx_slot_pair(c, VARL_LIB_CTX_PROVIDER_STORE_SLOT, &kPrio1, &a, VARL_LIB_CTX_EVP_METHOD_STORE_SLOT,
                           &kPrio2a, &b);
    EXPECT_EQ(a, v(1));
    EXPECT_EQ(b, v(10));
    EXPECT_EQ(g_made, 2);
    // Only the first exists; the second is made.
    varl_lib_ctx_slot_pair(c, VARL_LIB_CTX_EVP_METHOD_STORE_SLOT, &kPrio2a, &a, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0,
                           &b);
    EXPECT_EQ(a, v(10));
    EXPECT_EQ(b, v(4));
    EXPECT_EQ(g_made, 3);
    // Only the second exists; the first is made.
    varl_lib_ctx_slot_pair(c, VARL_LIB_CTX_CHILD_PROVIDER_SLOT, &kPrioM1, &a, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0,
                           &b);
    EXPECT_EQ(a, v(18));
    EXPECT_EQ(b, v(4));
    EXPECT_EQ(g_made, 4);
    // A slot out of range.
    varl_lib_ctx_slot_pair(c, VARL_LIB_CTX_MAX_INDEXES, &kPrio0, &a, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0, &b);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, v(4));
    varl_lib_ctx_slot_pair(c, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0, &a, -1, &kPrio0, &b);
    EXPECT_EQ(a, v(4));
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(g_made, 4);
    VARL_LIBRARY_CONTEXT_destroy(c);
    EXPECT_EQ(log, (std::vector<std::string>{"10", "1", "4", "18"}));
    g_log = nullptr;
}

// All three contexts use kPrio0 and so return the same 4; only g_made and the log show that each
// has a value of its own. The global default's value is freed at the opener's close, after g_log
// has been cleared, so the log stays at 2.
TEST_F(ContextTest, ContextsKeepTheirOwnSlots) {
    g_made = 0;
    VARL_LIBRARY_CONTEXT* a = VARL_LIBRARY_CONTEXT_create();
    VARL_LIBRARY_CONTEXT* b = VARL_LIBRARY_CONTEXT_create();
    std::vector<std::string> log;
    g_log = &log;
    varl_lib_ctx_slot(a, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0);
    varl_lib_ctx_slot(b, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0);
    varl_lib_ctx_slot(nullptr, VARL_LIB_CTX_NAMEMAP_SLOT, &kPrio0);
    EXPECT_EQ(g_made, 3);
    VARL_LIBRARY_CONTEXT_destroy(a);
    EXPECT_EQ(log.size(), 1u);
    VARL_LIBRARY_CONTEXT_destroy(b);
    EXPECT_EQ(log.size(), 2u);
    g_log = nullptr;
}

int g_runs = 0;
// Each run gives another number, 41, 42 and then 43, so a repeated run shows as a changed result.
int run_once_fn(VARL_LIBRARY_CONTEXT*) { return ++g_runs + 40; }

TEST_F(ContextTest, RunOnceSlotsKeepTheirResult) {
    g_runs = 0;
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    EXPECT_EQ(varl_lib_ctx_run_once(c, 0, &run_once_fn), 41);
    EXPECT_EQ(varl_lib_ctx_run_once(c, 0, &run_once_fn), 41);
    EXPECT_EQ(varl_lib_ctx_run_once(c, 2, &run_once_fn), 42);
    EXPECT_EQ(varl_lib_ctx_run_once(nullptr, 0, &run_once_fn), 43);
    // Index 3 is out of range: the result is 0 and the function is not called, so g_runs remains
    // 3.
    EXPECT_EQ(varl_lib_ctx_run_once(c, 3, &run_once_fn), 0);
    EXPECT_EQ(g_runs, 3);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

std::atomic<int> g_slow_runs{0};
int run_slowly(VARL_LIBRARY_CONTEXT*) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The first run returns 61; a second would return 62 and be counted in wrong by the tasks that
    // got it.
    return ++g_slow_runs + 60;
}

// Tasks arriving while a run-once slot runs wait for it and all get its
// result; it runs once.
TEST_F(ContextTest, RunOnceFromManyTasksRunsOnce) {
    g_slow_runs = 0;
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(c, nullptr);
    std::atomic<int> wrong{0};
    on_tasks(4, [&] {
        for (int i = 0; i < 50; i++)
            if (varl_lib_ctx_run_once(c, 1, &run_slowly) != 61) ++wrong;
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(g_slow_runs.load(), 1);
    VARL_LIBRARY_CONTEXT_destroy(c);
}

// Points to a vector local to the test. The three functions below use it unchecked, so it must be
// set before a context that has them registered is torn down.
std::vector<int>* g_free_order = nullptr;
void on_free_a(VARL_LIBRARY_CONTEXT*) { g_free_order->push_back(1); }
void on_free_b(VARL_LIBRARY_CONTEXT*) { g_free_order->push_back(2); }
void stop_handler(void*) { g_free_order->push_back(3); }

TEST_F(ContextTest, TearDownRunsStopHandlersThenOnFreeNewestFirst) {
    std::vector<int> order;
    g_free_order = &order;
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
    VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
    ASSERT_EQ(varl_lib_ctx_on_free(c, &on_free_a), 1);
    ASSERT_EQ(varl_lib_ctx_on_free(c, &on_free_b), 1);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, c, &stop_handler), 1);
    VARL_LIBRARY_CONTEXT_destroy(c);
    EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
    g_free_order = nullptr;
}

// The calls go through an opener by slot and not through the linked functions, so a and b can be
// used side by side without installing the data of either.
TEST(ContextOpeners, EachOpenerHasItsOwnGlobalDefault) {
    tamzel_test::FreshOpener a, b;
    ASSERT_TRUE(a.main() && b.main());
    auto* ga = a.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_global_default);
    auto* gb = b.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_global_default);
    ASSERT_TRUE(ga && gb);
    EXPECT_NE(ga, gb);
    EXPECT_EQ(a.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_global_default), ga);
    auto* c = a.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_create);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_swap_default, c), ga);
    EXPECT_EQ(b.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_swap_default,
                                            static_cast<VARL_LIBRARY_CONTEXT*>(nullptr)),
              gb);
    // Destroying the current default does nothing, so the old one is put back first; otherwise c
    // would stay.
    a.call<VARL_LIBRARY_CONTEXT*>(slot::VARL_LIBRARY_CONTEXT_swap_default, ga);
    a.call<void>(slot::VARL_LIBRARY_CONTEXT_destroy, c);
}

// Whichever allocation fails while a context is made, nothing made for it
// stays behind: not the slots the property names fill, not their locks.
TEST_F(ContextTest, AContextThatCannotBeMadeLeavesNothing) {
    tamzel_test::ExactPool exact;
    // One full round comes first, so that whatever is made once and kept does not look like a
    // leftover in the counts below.
    VARL_LIBRARY_CONTEXT_destroy(VARL_LIBRARY_CONTEXT_create());
    ERR_empty_queue();
    int failed = 0;
    for (unsigned skip = 0; skip < 500; ++skip) {
        long blocks = amiga::standin::live_pooled_blocks(), sems = amiga::standin::live_sys_objects();
        // Lets skip allocations through and fails the next one. As skip grows, the failure moves
        // through the allocations of the creation until it lies beyond the last and the context is
        // made.
        amiga::standin::fail("AllocPooled", skip, 1);
        VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
        amiga::standin::clear_failures();
        if (c) {
            VARL_LIBRARY_CONTEXT_destroy(c);
            break;
        }
        failed++;
        ERR_empty_queue();
        EXPECT_EQ(amiga::standin::live_pooled_blocks(), blocks) << skip;
        EXPECT_EQ(amiga::standin::live_sys_objects(), sems) << skip;
    }
    // Guards against a loop in which the failures hardly hit: a success at an early skip would
    // otherwise pass without having checked much.
    EXPECT_GT(failed, 10);
}

// An opener whose global default could not be made gives every lock back at
// its close, the thread-default slot's too.
TEST(ContextOpeners, AGlobalDefaultThatCannotBeMadeLeavesNoLocks) {
    int failed = 0;
    for (unsigned skip = 0; skip < 500; ++skip) {
        long sems = amiga::standin::live_sys_objects();
        bool made;
        {
            tamzel_test::FreshOpener o;
            ASSERT_NE(o.main(), nullptr);
            tamzel::DataScope in(o.main()->Data.EnvironmentVector);
            // Initialised before the failure is set, so that the failing allocations are those of
            // the global default and not of the initialisation.
            ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
            tamzel_test::ExactPool exact;
            amiga::standin::fail("AllocPooled", skip, 1);
            made = VARL_LIBRARY_CONTEXT_global_default() != nullptr;
            amiga::standin::clear_failures();
        }
        EXPECT_EQ(amiga::standin::live_sys_objects(), sems) << skip;
        // Comes after the comparison, so that the round in which the default is made is checked as
        // well.
        if (made) break;
        failed++;
    }
    EXPECT_GT(failed, 10);
}

}  // namespace

namespace {

int g_values_made = 0;
int g_values_freed = 0;
// Returns the address of a global counter, which is not NULL and needs no allocation, so the
// injected failure hits the allocations around this call and not the call itself.
void* counted_make(VARL_LIBRARY_CONTEXT*) {
    g_values_made++;
    return &g_values_made;
}
void counted_free(void*) { g_values_freed++; }
const VARL_LIB_CTX_SLOT_METHOD kCounted = {0, &counted_make, &counted_free};

// A slot value whose store fails is freed at once; every value made is
// freed exactly once, whichever allocation fails.
TEST_F(ContextTest, SlotValueIsFreedWhenItCannotBeStored) {
    tamzel_test::ExactPool exact;
    int failed = 0;
    for (unsigned skip = 0; skip < 60; ++skip) {
        g_values_made = g_values_freed = 0;
        VARL_LIBRARY_CONTEXT* c = VARL_LIBRARY_CONTEXT_create();
        ASSERT_NE(c, nullptr);
        amiga::standin::fail("AllocPooled", skip, 1);
        void* v = varl_lib_ctx_slot(c, VARL_LIB_CTX_STORE_LOADER_STORE_SLOT, &kCounted);
        amiga::standin::clear_failures();
        if (!v) failed++;
        VARL_LIBRARY_CONTEXT_destroy(c);
        // Holds for each outcome: no value made gives 0 and 0, a value that could not be stored is
        // freed by the slot call, and a stored one by the destroy above, 1 and 1.
        EXPECT_EQ(g_values_freed, g_values_made) << skip;
        ERR_empty_queue();
    }
    EXPECT_GT(failed, 0);
}

}  // namespace
