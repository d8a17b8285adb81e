#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "amiga/standin.h"
#include "internal/threads.h"
#include "support/opener.h"
#include "support/exact_pool.h"

namespace {

using tamzel_test::InOpener;

// Runs fn on n new threads, each inside the test opener.
template <class F>
void on_threads(int n, F fn) {
    std::vector<std::thread> ts;
    // Each thread copies i, since the loop goes on changing it; fn can be held by reference
    // because the joins below keep it alive until every thread is done.
    for (int i = 0; i < n; ++i)
        ts.emplace_back([&fn, i] {
            InOpener in;
            fn(i);
        });
    for (auto& t : ts) t.join();
}

TEST(Lock, ExclusiveOwnerMayObtainAgain) {
    CRYPTO_SHARED_LOCK* l = CRYPTO_lock_create();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(CRYPTO_lock_exclusive(l), 1);
    EXPECT_EQ(CRYPTO_lock_exclusive(l), 1);
    // The exclusive owner may also take the lock shared. Each of the three obtains needs its own
    // release before another task can enter.
    EXPECT_EQ(CRYPTO_lock_shared(l), 1);
    EXPECT_EQ(CRYPTO_lock_release(l), 1);
    EXPECT_EQ(CRYPTO_lock_release(l), 1);
    EXPECT_EQ(CRYPTO_lock_release(l), 1);
    // Fully released: another thread gets it.
    std::atomic<bool> got{false};
    // A hold left over would make this thread wait for ever, so it would show as a hang in the
    // join and not as a failed check.
    on_threads(1, [&](int) {
        CRYPTO_lock_exclusive(l);
        got = true;
        CRYPTO_lock_release(l);
    });
    EXPECT_TRUE(got);
    CRYPTO_lock_destroy(l);
    CRYPTO_lock_destroy(nullptr);
}

// Many locks at once (the stand-in's waits are shared by address): a
// writer is alone under its lock, readers share it, no update is lost.
TEST(Lock, ManyLocksKeepWritersAloneAndReadersTogether) {
    constexpr int kLocks = 200, kThreads = 4, kRounds = 20000;
    std::vector<CRYPTO_SHARED_LOCK*> locks;
    for (int i = 0; i < kLocks; ++i) {
        locks.push_back(CRYPTO_lock_create());
        ASSERT_NE(locks.back(), nullptr);
    }
    std::vector<std::atomic<int>> writers(kLocks), readers(kLocks);
    std::vector<int> counts(kLocks, 0);
    std::atomic<int> bad{0};
    on_threads(kThreads, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            const int k = (i * 7 + t * 13) % kLocks;
            // One round in four writes: 5000 per thread, 20000 in all, which the sum of counts
            // must match.
            if (i % 4 == 0) {
                CRYPTO_lock_exclusive(locks[k]);
                // fetch_add returns the value before, so anything but 0 means another writer is
                // inside. The marks are taken down before the release, or the next holder could
                // see them.
                if (writers[k].fetch_add(1) != 0 || readers[k].load() != 0) ++bad;
                ++counts[k];
                writers[k].fetch_sub(1);
            } else {
                CRYPTO_lock_shared(locks[k]);
                readers[k].fetch_add(1);
                if (writers[k].load() != 0) ++bad;
                readers[k].fetch_sub(1);
            }
            CRYPTO_lock_release(locks[k]);
        }
    });
    EXPECT_EQ(bad.load(), 0);
    int total = 0;
    for (int c : counts) total += c;
    EXPECT_EQ(total, kThreads * kRounds / 4);
    for (CRYPTO_SHARED_LOCK* l : locks) CRYPTO_lock_destroy(l);
}

// A task that finds the lock taken sleeps until the last holder leaves:
// a writer waits for every reader (not just the first to leave), readers
// and writers wait for a writer, and each is woken by the release.
TEST(Lock, WaitersWakeWhenTheLastHolderLeaves) {
    CRYPTO_SHARED_LOCK* l = CRYPTO_lock_create();
    ASSERT_NE(l, nullptr);
    const auto pause = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
    // stage paces the threads: 1 says the reader holds the lock, 2 lets it leave, 3 lets the
    // writer leave.
    std::atomic<int> stage{0}, writer_in{0}, got_shared{0}, got_exclusive{0};
    std::thread reader([&] {
        InOpener in;
        CRYPTO_lock_shared(l);
        stage = 1;
        while (stage.load() != 2) std::this_thread::yield();
        CRYPTO_lock_release(l);
    });
    while (stage.load() != 1) std::this_thread::yield();
    CRYPTO_lock_shared(l);  // two readers now
    std::thread writer([&] {
        InOpener in;
        CRYPTO_lock_exclusive(l);
        writer_in = 1;
        while (stage.load() != 3) std::this_thread::yield();
        CRYPTO_lock_release(l);
    });
    // The writer gets 30 ms to enter wrongly. If it starts late, writer_in just stays 0, so a slow
    // machine cannot fail the check.
    pause();
    EXPECT_EQ(writer_in.load(), 0);
    // This gives up the main thread's own shared hold; the reader thread still has the other.
    CRYPTO_lock_release(l);  // one reader left
    pause();
    EXPECT_EQ(writer_in.load(), 0);
    stage = 2;  // the last reader leaves
    reader.join();
    while (writer_in.load() == 0) std::this_thread::yield();
    // Held exclusively: a reader and another writer both wait.
    std::thread late_reader([&] {
        InOpener in;
        CRYPTO_lock_shared(l);
        got_shared = 1;
        CRYPTO_lock_release(l);
    });
    std::thread late_writer([&] {
        InOpener in;
        CRYPTO_lock_exclusive(l);
        got_exclusive = 1;
        CRYPTO_lock_release(l);
    });
    pause();
    EXPECT_EQ(got_shared.load() + got_exclusive.load(), 0);
    stage = 3;
    writer.join();
    late_reader.join();
    late_writer.join();
    EXPECT_EQ(got_shared.load(), 1);
    EXPECT_EQ(got_exclusive.load(), 1);
    // Free again: this task takes it either way at once.
    EXPECT_EQ(CRYPTO_lock_exclusive(l), 1);
    EXPECT_EQ(CRYPTO_lock_release(l), 1);
    CRYPTO_lock_destroy(l);
}

TEST(Lock, CreationFailureGivesNull) {
    long before = amiga::standin::live_sys_objects();
    amiga::standin::fail("AllocSysObject:8", 0, 1);
    EXPECT_EQ(CRYPTO_lock_create(), nullptr);
    CRYPTO_THREAD_SLOT slot = nullptr;
    // Armed again, as the failure set above was for one call and is used up. The slot must stay
    // null, which is how later calls tell that it was not created.
    amiga::standin::fail("AllocSysObject:8", 0, 1);
    EXPECT_EQ(CRYPTO_thread_slot_create(&slot, nullptr), 0);
    EXPECT_EQ(slot, nullptr);
    amiga::standin::clear_failures();
    EXPECT_EQ(amiga::standin::live_sys_objects(), before);
}

TEST(Counters, NeedALock) {
    int w = 5, r = 0;
    // Without a lock the three calls refuse with 0 and leave the value alone, where an unguarded
    // update could be lost.
    EXPECT_EQ(CRYPTO_locked_add(&w, 3, &r, nullptr), 0);
    EXPECT_EQ(w, 5);
    uint64_t q = 1, out = 0;
    EXPECT_EQ(CRYPTO_locked_or(&q, 6, &out, nullptr), 0);
    EXPECT_EQ(CRYPTO_locked_load(&q, &out, nullptr), 0);
    EXPECT_EQ(q, 1u);
}

TEST(Counters, AddOrLoad) {
    CRYPTO_SHARED_LOCK* l = CRYPTO_lock_create();
    int w = 5, r = 0;
    EXPECT_EQ(CRYPTO_locked_add(&w, -7, &r, l), 1);
    EXPECT_EQ(r, -2);
    EXPECT_EQ(w, -2);
    uint64_t q = 0x100000001ull, out = 0;
    // The result is the value after the change. The mask has bits in both 32-bit halves, so an
    // update of only one would show: 0x100000001 with 0x8000000000000002 gives 0x8000000100000003.
    EXPECT_EQ(CRYPTO_locked_or(&q, 0x8000000000000002ull, &out, l), 1);
    EXPECT_EQ(out, 0x8000000100000003ull);
    out = 0;
    EXPECT_EQ(CRYPTO_locked_load(&q, &out, l), 1);
    EXPECT_EQ(out, 0x8000000100000003ull);
    CRYPTO_lock_destroy(l);
}

TEST(Counters, NoLostUpdatesAcrossThreads) {
    CRYPTO_SHARED_LOCK* l = CRYPTO_lock_create();
    int w = 0;
    // w is a plain int, so the lock alone keeps the 4 * 5000 additions from overwriting one
    // another.
    on_threads(4, [&](int) {
        int r;
        for (int i = 0; i < 5000; ++i) CRYPTO_locked_add(&w, 1, &r, l);
    });
    EXPECT_EQ(w, 20000);
    CRYPTO_lock_destroy(l);
}

// The routines take no argument, so flags and run counts live at namespace scope. A flag stays
// done once its routine has run, hence one for each routine.
CRYPTO_ONCE_FLAG g_outer = CRYPTO_ONCE_INIT, g_inner = CRYPTO_ONCE_INIT, g_racy = CRYPTO_ONCE_INIT;
int g_outer_runs = 0, g_inner_runs = 0;
std::atomic<int> g_racy_runs{0};
void inner_routine() { ++g_inner_runs; }
void outer_routine() {
    ++g_outer_runs;
    CRYPTO_once(&g_inner, &inner_routine);  // nests on the one run-once lock
}
void racy_routine() {
    ++g_racy_runs;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

TEST(Once, RoutineMayRunAnotherOnce) {
    // The inner routine runs during the outer one, so the run-once lock must let its owner in
    // again. The direct inner call afterwards finds the flag set and runs nothing.
    EXPECT_EQ(CRYPTO_once(&g_outer, &outer_routine), 1);
    EXPECT_EQ(CRYPTO_once(&g_outer, &outer_routine), 1);
    EXPECT_EQ(CRYPTO_once(&g_inner, &inner_routine), 1);
    EXPECT_EQ(g_outer_runs, 1);
    EXPECT_EQ(g_inner_runs, 1);
    EXPECT_EQ(g_outer, 1u);
    EXPECT_EQ(g_inner, 1u);
}

TEST(Once, RunsOnceUnderContentionAndLaterCallersWait) {
    std::atomic<int> saw_unfinished{0};
    on_threads(6, [&](int) {
        CRYPTO_once(&g_racy, &racy_routine);
        if (g_racy_runs.load() != 1) ++saw_unfinished;
    });
    EXPECT_EQ(g_racy_runs.load(), 1);
    EXPECT_EQ(saw_unfinished.load(), 0);
}

TEST(ThreadSlot, NotCreated) {
    CRYPTO_THREAD_SLOT slot = nullptr;
    // A slot that was not created is refused: get gives null, set and destroy give 0.
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), nullptr);
    int v = 1;
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, &v), 0);
    EXPECT_EQ(CRYPTO_thread_slot_destroy(&slot), 0);
}

TEST(ThreadSlot, SetReplaceRemove) {
    CRYPTO_THREAD_SLOT slot = nullptr;
    ASSERT_EQ(CRYPTO_thread_slot_create(&slot, nullptr), 1);
    ASSERT_NE(slot, nullptr);
    int a = 1, b = 2;
    // Storing null removes the calling task's value and gives 1 only if there was one.
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, nullptr), 0);  // nothing to remove
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), nullptr);
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, &a), 1);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), &a);
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, &b), 1);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), &b);
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, nullptr), 1);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), nullptr);
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, nullptr), 0);
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, &a), 1);  // the table is made again
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), &a);
    EXPECT_EQ(CRYPTO_thread_slot_destroy(&slot), 1);
    EXPECT_EQ(slot, nullptr);
}

// A first value that cannot be stored leaves no table behind: the slot
// holds a table only while some task has a value.
TEST(ThreadSlot, FailedFirstSetLeavesNoTable) {
    tamzel_test::ExactPool exact;
    CRYPTO_THREAD_SLOT slot = nullptr;
    ASSERT_EQ(CRYPTO_thread_slot_create(&slot, nullptr), 1);
    int a = 1;
    // Taken after the slot is created, so the count covers just what the failed set allocates.
    long before = amiga::standin::live_pooled_blocks();
    amiga::standin::fail("AllocPooled", 2, 1);  // table and buckets made, the entry not
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, &a), 0);
    amiga::standin::clear_failures();
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), nullptr);
    EXPECT_EQ(CRYPTO_thread_slot_set(&slot, &a), 1);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), &a);
    EXPECT_EQ(CRYPTO_thread_slot_destroy(&slot), 1);
}

TEST(ThreadSlot, EachTaskSeesItsOwnValue) {
    CRYPTO_THREAD_SLOT slot = nullptr;
    ASSERT_EQ(CRYPTO_thread_slot_create(&slot, nullptr), 1);
    int mine = 0;
    CRYPTO_thread_slot_set(&slot, &mine);
    std::atomic<int> wrong{0};
    int values[8];
    on_threads(8, [&](int i) {
        // The main thread has a value in the same slot, but a new task must start with none.
        if (CRYPTO_thread_slot_get(&slot) != nullptr) ++wrong;
        for (int round = 0; round < 50; ++round) {
            if (!CRYPTO_thread_slot_set(&slot, &values[i])) ++wrong;
            std::this_thread::yield();
            if (CRYPTO_thread_slot_get(&slot) != &values[i]) ++wrong;
            // After an odd round the next set enters a value anew; after an even one it replaces
            // the old.
            if (round % 2) CRYPTO_thread_slot_set(&slot, nullptr);
        }
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), &mine);
    EXPECT_EQ(CRYPTO_thread_slot_destroy(&slot), 1);  // frees the entries left by the others
}

// Many tasks setting, replacing and removing values in one slot at once
// (the table grows and shrinks under them): each reads only its own value.
TEST(ThreadSlot, ManyTasksEachReadTheirOwnValue) {
    CRYPTO_THREAD_SLOT slot = nullptr;
    ASSERT_EQ(CRYPTO_thread_slot_create(&slot, nullptr), 1);
    constexpr int kTasks = 48;
    std::atomic<int> wrong{0};
    int values[kTasks][2];
    on_threads(kTasks, [&](int i) {
        for (int round = 0; round < 200; ++round) {
            // Two addresses take turns, so a value left from the round before is not mistaken for
            // the new one.
            int* mine = &values[i][round % 2];
            if (!CRYPTO_thread_slot_set(&slot, mine)) ++wrong;
            for (int k = 0; k < 3; ++k)
                if (CRYPTO_thread_slot_get(&slot) != mine) ++wrong;
            if (round % 5 == 4) {
                CRYPTO_thread_slot_set(&slot, nullptr);
                if (CRYPTO_thread_slot_get(&slot) != nullptr) ++wrong;
            }
        }
        CRYPTO_thread_slot_set(&slot, nullptr);
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(CRYPTO_thread_slot_get(&slot), nullptr);
    EXPECT_EQ(CRYPTO_thread_slot_destroy(&slot), 1);
}

TEST(ThreadId, IsTheCallingTask) {
    CRYPTO_THREAD_ID me = CRYPTO_current_thread();
    EXPECT_EQ(CRYPTO_same_thread(me, CRYPTO_current_thread()), 1);
    CRYPTO_THREAD_ID other = 0;
    // other is a plain variable: the join inside on_threads comes before it is read.
    on_threads(1, [&](int) { other = CRYPTO_current_thread(); });
    EXPECT_EQ(CRYPTO_same_thread(me, other), 0);
    // The identity is the address of the task the system reports for the caller, cast to the id
    // type.
    EXPECT_EQ(me, reinterpret_cast<CRYPTO_THREAD_ID>(amiga::exec_interface()->FindTask(nullptr)));
    EXPECT_EQ(varl_fork_id_none(), 0);
}

}  // namespace
