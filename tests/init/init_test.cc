/*
 * Checks the initialisation, shutdown and thread-stop handling that each opener keeps for itself.
 * Steps leave their codes in a journal, and the tests compare its contents with the expected
 * order. The fixture opens a fresh opener and installs its data through a DataScope, so plain
 * library calls and journal() reach that opener's state; a new thread installs the data again for
 * itself. Initialisation must precede handler registration, and a shutdown after it is final for
 * that opener. The last two tests do without the fixture, to inject allocation failures and to
 * call through the exported slots.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "amiga/standin.h"
#include "core/fresh_opener.h"
#include "internal/init_impl.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "support/exact_pool.h"

using namespace tamzel::init;

namespace {

// Each test runs in a fresh opener of its own, with its data installed.
class InitTest : public testing::Test {
protected:
    InitTest() : scope_(opener_.main()->Data.EnvironmentVector) {}
    // Returns a copy, so a later journal_reset() cannot change a list already taken. journal()
    // follows the data installed at the time of the call.
    std::vector<int> events() const {
        const Journal& j = journal();
        return std::vector<int>(j.events, j.events + j.count);
    }
    // Declaration order matters: scope_ reads the opener's data when it is built, so opener_ must
    // exist first, and scope_ is then destroyed before it.
    tamzel_test::FreshOpener opener_;
    tamzel::DataScope scope_;
};

TEST_F(InitTest, StepsRunInTheirOrderOncePerOpener) {
    // Nine option bits give thirteen events: kBase, kExit, kKeepLoaded and the closing
    // kEnginesComplete come on top of the requested steps. The order is that of the steps, not of
    // the bits in the expression.
    ASSERT_EQ(VARNEL_init_crypto(0x4000 | 0x400 | 0x200 | 0x800 | 0x100 | 0x40 | 0x8 | 0x4 | 0x2, nullptr), 1);
    const std::vector<int> want = {kBase, kExit, kKeepLoaded, kStrings, kCiphers, kDigests, kConfig, kAsync,
                                   kEngineBuiltin, kEngine200, kEngineDynamic, kEngine4000, kEnginesComplete};
    EXPECT_EQ(events(), want);
    // Done options return at once; a new bit runs only its own step.
    EXPECT_EQ(VARNEL_init_crypto(0x2 | 0x4, nullptr), 1);
    EXPECT_EQ(events(), want);
    // This clears the record only, not the knowledge of which steps are done; otherwise the next
    // call would log them again.
    journal_reset();
    EXPECT_EQ(VARNEL_init_crypto(0x4 | 0x1, nullptr), 1);
    EXPECT_TRUE(events().empty());  // 0x1 shares the text step, already run
}

TEST_F(InitTest, EveryOpenerRunsItsOwnSteps) {
    ASSERT_EQ(VARNEL_init_crypto(0x4, nullptr), 1);
    tamzel_test::FreshOpener other;
    {
        // Until this scope ends, library calls work on the second opener; afterwards the fixture's
        // data is current again, as the final check needs.
        tamzel::DataScope in(other.main()->Data.EnvironmentVector);
        EXPECT_EQ(journal().count, 0);
        ASSERT_EQ(VARNEL_init_crypto(0x4, nullptr), 1);
        EXPECT_EQ(std::vector<int>(journal().events, journal().events + journal().count),
                  (std::vector<int>{kBase, kExit, kKeepLoaded, kCiphers}));
    }
    EXPECT_EQ(events(), (std::vector<int>{kBase, kExit, kKeepLoaded, kCiphers}));
}

TEST_F(InitTest, SuppressingFirstDecidesForTheOpener) {
    // The suppressing and the loading option share one run-once step. Whichever comes first uses
    // it up, so the second call succeeds but loads no texts and logs no kStrings.
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_NO_LOAD_CRYPTO_STRINGS, nullptr), 1);
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_LOAD_CRYPTO_STRINGS, nullptr), 1);
    EXPECT_EQ(ERR_library_text(0x07800000u), nullptr);
    const std::vector<int> want = {kBase, kExit, kKeepLoaded};
    EXPECT_EQ(events(), want);
}

TEST_F(InitTest, ErrorTextStepLoadsTheTexts) {
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_LOAD_CRYPTO_STRINGS, nullptr), 1);
    EXPECT_STREQ(ERR_library_text(0x07800000u), "common varnelcore routines");
    EXPECT_STREQ(ERR_reason_text(0x07800075u), "bad algorithm name");
}

TEST_F(InitTest, ForkHandlersAreRefused) {
    EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_ATFORK, nullptr), 0);
    EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_ATFORK | 0x2, nullptr), 0);
}

TEST_F(InitTest, BaseOnlyRunsTheBaseStep) {
    // The base-only option wins over the bits beside it: 0x2 is ignored and not even the exit step
    // runs.
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY | 0x2, nullptr), 1);
    const std::vector<int> want = {kBase};
    EXPECT_EQ(events(), want);
}

// Exit handlers take no argument, so they reach the test's local vector through this pointer. It
// must be set before a shutdown that runs them and cleared before the vector goes.
std::vector<int>* g_exit_order = nullptr;
void exit_a() { g_exit_order->push_back(1); }
void exit_b() { g_exit_order->push_back(2); }

TEST_F(InitTest, ShutdownRunsItsStepsInOrderAndOnlyOnce) {
    std::vector<int> exits;
    g_exit_order = &exits;
    ASSERT_EQ(VARNEL_init_crypto(0x100 | 0x2, nullptr), 1);
    ASSERT_EQ(VARNEL_atexit(&exit_a), 1);
    ASSERT_EQ(VARNEL_atexit(&exit_b), 1);
    journal_reset();
    // Handlers run early, right after kStopTask and before the other parts go down. They run
    // newest first, so registering exit_a and then exit_b gives 2, 1.
    VARNEL_shutdown();
    const std::vector<int> want = {kStopTask, kExitHandlers, kLocks, kComp, kAsyncDown, kRand, kConfigDown,
                                   kEngineDown, kStoreDown, kContextDown, kStopRegistry, kBioDown, kNamesDown,
                                   kObjectsDown, kTextsDown, kSecmemDown, kTraceDown};
    EXPECT_EQ(events(), want);
    EXPECT_EQ(exits, (std::vector<int>{2, 1}));
    journal_reset();
    VARNEL_shutdown();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(exits.size(), 2u);
    g_exit_order = nullptr;
}

TEST_F(InitTest, AStoppedOpenerRefusesInitialisation) {
    ASSERT_EQ(VARNEL_init_crypto(0x2, nullptr), 1);
    VARNEL_shutdown();
    EXPECT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 0);
    EXPECT_EQ(VARNEL_init_crypto(0x2, nullptr), 0);
    // The queue itself needs the base step, so nothing can be recorded.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
}

TEST_F(InitTest, ShutdownWithoutInitialisationDoesNothing) {
    // With nothing initialised, shutdown does not mark the opener as stopped, so the
    // initialisation after it still succeeds.
    VARNEL_shutdown();
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(VARNEL_init_crypto(0x2, nullptr), 1);
}

// Thread-stop handlers.
struct Calls {
    std::vector<int> order;
};
Calls* g_calls = nullptr;
int g_c, g_d;
// Records 1 only when it receives &g_c, so a wrongly passed argument shows up as 3.
void stop_c(void* arg) { g_calls->order.push_back(arg == &g_c ? 1 : 3); }
void stop_d(void*) { g_calls->order.push_back(2); }
void stop_none(void*) { g_calls->order.push_back(9); }

TEST_F(InitTest, HandlersRunNewestFirstAtThreadFinish) {
    Calls calls;
    g_calls = &calls;
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, &g_c, &stop_c), 1);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, &g_d, &stop_d), 1);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, nullptr, &stop_none), 1);
    VARNEL_thread_finish();
    EXPECT_EQ(calls.order, (std::vector<int>{9, 2, 1}));
    // Handlers are dropped once run, so a second finish adds nothing to the three entries.
    VARNEL_thread_finish();
    EXPECT_EQ(calls.order.size(), 3u);
    g_calls = nullptr;
}

TEST_F(InitTest, HandlersForOneContextOnly) {
    Calls calls;
    g_calls = &calls;
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
    // These pointers lead to plain ints, not to library contexts, so the test depends on the calls
    // using them as identities only.
    auto* c = reinterpret_cast<VARL_LIBRARY_CONTEXT*>(&g_c);
    auto* d = reinterpret_cast<VARL_LIBRARY_CONTEXT*>(&g_d);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, c, &stop_c), 1);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, d, &stop_d), 1);
    VARNEL_thread_finish_for_context(c);
    EXPECT_EQ(calls.order, (std::vector<int>{1}));
    // The handler for c has already gone with the call before, so this entry point finds nothing
    // to run; the one for d waits for the full finish.
    varl_thread_stop_for_context(c);
    EXPECT_EQ(calls.order, (std::vector<int>{1}));
    VARNEL_thread_finish();
    EXPECT_EQ(calls.order, (std::vector<int>{1, 2}));
    g_calls = nullptr;
}

TEST_F(InitTest, AnOwnersHandlersGoWithoutRunning) {
    Calls calls;
    g_calls = &calls;
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
    int owner;
    ASSERT_EQ(varl_thread_stop_handler_add(&owner, nullptr, &stop_none), 1);
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, &g_d, &stop_d), 1);
    std::thread([&] {
        tamzel::DataScope in(opener_.main()->Data.EnvironmentVector);
        varl_thread_stop_handler_add(&owner, nullptr, &stop_none);
        // Called on the worker, this removes the owner's handlers of both threads, including the
        // one the main thread added. Neither finish may therefore record a 9.
        varl_thread_stop_deregister_owner(&owner);
        VARNEL_thread_finish();
    }).join();
    VARNEL_thread_finish();
    EXPECT_EQ(calls.order, (std::vector<int>{2}));
    g_calls = nullptr;
}

TEST_F(InitTest, OtherTasksHandlersAreFreedNotRunAtShutdown) {
    Calls calls;
    g_calls = &calls;
    ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
    std::thread([&] {
        tamzel::DataScope in(opener_.main()->Data.EnvironmentVector);
        // The worker ends without a thread finish, so its handler is still registered when the
        // main thread shuts down. Had it run there, a 2 would appear in the order.
        varl_thread_stop_handler_add(nullptr, &g_d, &stop_d);
    }).join();
    ASSERT_EQ(varl_thread_stop_handler_add(nullptr, &g_c, &stop_c), 1);
    VARNEL_shutdown();
    EXPECT_EQ(calls.order, (std::vector<int>{1}));  // only the closing task's
    EXPECT_EQ(varl_thread_stop_handler_add(nullptr, &g_c, &stop_c), 0);
    g_calls = nullptr;
}

TEST_F(InitTest, DetachRunsTheTasksHandlers) {
    Calls calls;
    g_calls = &calls;
    std::thread([&] {
        const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
        tamzel_test::call_slot<uint32_t>(opener_.main(), TAMZEL_SLOT_TASK_ATTACH, none);
        {
            tamzel::DataScope in(opener_.main()->Data.EnvironmentVector);
            ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
            ASSERT_EQ(varl_thread_stop_handler_add(nullptr, &g_d, &stop_d), 1);
        }
        // The DataScope has already closed, so the detach slot must find the data through the
        // opener it is called on. It has to run on the thread that registered the handler.
        tamzel_test::call_slot<uint32_t>(opener_.main(), TAMZEL_SLOT_TASK_DETACH, none);
    }).join();
    EXPECT_EQ(calls.order, (std::vector<int>{2}));
    g_calls = nullptr;
}

// A base step that fails runs never again: an opener whose base step failed
// gives every lock back at its close.
TEST(InitFailures, AFailedBaseStepLeavesNoLocks) {
    tamzel_test::ExactPool exact;
    for (const char* point : {"AllocPooled", "AllocSysObject:8"}) {
        int failed = 0;
        // Each pass lets one more allocation succeed before the failure: skip 0 hits the first,
        // skip 1 the second. Once the failure lies beyond the last allocation, initialisation
        // succeeds and the loop ends; 50 is just an upper bound.
        for (unsigned skip = 0; skip < 50; ++skip) {
            long sems = amiga::standin::live_sys_objects();
            int r;
            {
                tamzel_test::FreshOpener o;
                ASSERT_NE(o.main(), nullptr);
                tamzel::DataScope in(o.main()->Data.EnvironmentVector);
                // The failure is armed after the opener is open and cleared before it closes, so
                // only the base step can meet it.
                amiga::standin::fail(point, skip, 1);
                r = VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr);
                amiga::standin::clear_failures();
            }
            EXPECT_EQ(amiga::standin::live_sys_objects(), sems) << point << " " << skip;
            if (r) break;
            failed++;
        }
        // At least two passes must have failed; a point name that matches nothing would otherwise
        // let the test pass without exercising a failure.
        EXPECT_GT(failed, 1) << point;
    }
}

TEST(InitExported, SlotsReachTheOpenersState) {
    tamzel_test::FreshOpener a, b;
    ASSERT_TRUE(a.main() && b.main());
    // No DataScope is installed here, so the slot itself must select its opener's state. The
    // arguments are typed explicitly because a bare nullptr would not carry the settings pointer
    // type.
    EXPECT_EQ(a.call<int>(slot::VARNEL_init_crypto, uint64_t{0x2}, static_cast<const VARNEL_INIT_SETTINGS*>(nullptr)),
              1);
    a.call<void>(slot::VARNEL_shutdown);
    EXPECT_EQ(a.call<int>(slot::VARNEL_init_crypto, uint64_t{0x2}, static_cast<const VARNEL_INIT_SETTINGS*>(nullptr)),
              0);
    // The other opener is untouched by the first one's shutdown.
    EXPECT_EQ(b.call<int>(slot::VARNEL_init_crypto, uint64_t{0x2}, static_cast<const VARNEL_INIT_SETTINGS*>(nullptr)),
              1);
}

}  // namespace
