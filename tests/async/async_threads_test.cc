/*
 * Runs jobs on several attached tasks to check that each task has its own pool and that a paused
 * job stays with the task that started it. A helper attaches new threads, runs a function on each
 * and joins them all. The jobs add multiples of their id to sums owned by their starter, so a job
 * resumed with another's state shows up as a wrong total. Block counts taken before and after show
 * whether detaching a task releases its pool.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "amiga/standin.h"
#include "internal/err.h"
#include "tamzel/tamzel.h"
#include "support/opener.h"
#include "varnel/async.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "support/exact_pool.h"

namespace {

using tamzel_test::InOpener;

// Runs fn on n new attached tasks at once; each detaches at its end.
template <class F>
void on_tasks(int n, F fn) {
    std::vector<std::thread> ts;
    for (int i = 0; i < n; ++i)
        ts.emplace_back([&fn, i] {
            const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
            tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_ATTACH, none);
            {
                // The inner block ends this scope before the task detaches, since the opener's
                // state must not be in use any more by then.
                InOpener in;
                fn(i);
            }
            tamzel_test::call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_DETACH, none);
        });
    // Joining here keeps fn, which the threads hold by reference, alive until the last of them is
    // done.
    for (auto& t : ts) t.join();
}

int empty_job(void*) { return 0; }

struct Counting {
    int id;
    int steps;
    long* sum;  // the starter's, written only by the job
    // A plain counter shared by the jobs of one round; they take turns on a single task, so it
    // needs no lock.
    int* wrong_job;
};

// Adds id * i in step i and pauses after each, checking that it wakes up as the same job. An id of
// 2 with 5 steps gives 2 + 4 + 6 + 8 + 10 = 30.
int counting_job(void* arg) {
    auto* c = static_cast<Counting*>(arg);
    ASYNC_JOB* self = ASYNC_running_job();
    for (int i = 1; i <= c->steps; ++i) {
        *c->sum += static_cast<long>(c->id) * i;
        if (ASYNC_pause_job() != 1 || ASYNC_running_job() != self) ++*c->wrong_job;
    }
    return c->id;
}

TEST(AsyncThreads, TwoTasksRunJobsAtOnce) {
    tamzel_test::ExactPool exact;
    constexpr int kTasks = 2, kJobs = 3, kSteps = 5, kRounds = 20;
    // What the opener makes once (initialisation, the default library
    // context) is made before counting.
    on_tasks(1, [](int) {
        ASYNC_JOB* job = nullptr;
        ASYNC_start_job(&job, nullptr, nullptr, &empty_job, nullptr, 0);
    });
    long before = amiga::standin::live_pooled_blocks();
    // Each task writes only its own element, and the test reads them after the join.
    std::vector<int> failures(kTasks, 0);
    on_tasks(kTasks, [&](int t) {
        if (ASYNC_init_thread(kJobs, kJobs) != 1) {
            ++failures[t];
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            ASYNC_JOB* jobs[kJobs] = {};
            long sums[kJobs] = {};
            int wrong = 0, finished = 0;
            Counting args[kJobs];
            // Ids are 1 to 3 on task 0 and 11 to 13 on task 1, so no two jobs running at the same
            // time expect the same sum.
            for (int j = 0; j < kJobs; ++j) args[j] = {t * 10 + j + 1, kSteps, &sums[j], &wrong};
            bool started[kJobs] = {};
            // Round robin over the jobs until every one has finished.
            while (finished < kJobs) {
                for (int j = 0; j < kJobs; ++j) {
                    // A null pointer means either not yet started or already finished; without the
                    // flag a finished job would be started again.
                    if (started[j] && !jobs[j]) continue;
                    int ret = 0;
                    int r = ASYNC_start_job(&jobs[j], nullptr, &ret, &counting_job, &args[j], sizeof args[j]);
                    started[j] = true;
                    if (r == ASYNC_FINISH) {
                        ++finished;
                        if (ret != args[j].id) ++failures[t];
                    } else if (r != ASYNC_PAUSE) {
                        ++failures[t];
                        return;
                    }
                }
            }
            for (int j = 0; j < kJobs; ++j)
                if (sums[j] != static_cast<long>(args[j].id) * kSteps * (kSteps + 1) / 2) ++failures[t];
            failures[t] += wrong;
        }
    });
    EXPECT_EQ(failures, std::vector<int>(kTasks, 0));
    // Each task's pool went with its detach.
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before);
}

TEST(AsyncThreads, PausedJobResumesOnlyOnItsTask) {
    long sum = 0;
    int wrong = 0;
    Counting c{4, 1, &sum, &wrong};
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &counting_job, &c, sizeof c), ASYNC_PAUSE);
    int elsewhere = -1;
    uint32_t reason = 0;
    on_tasks(1, [&](int) {
        // A copy, so the other task's attempt cannot change the pointer needed for the real
        // resume.
        ASYNC_JOB* theirs = job;
        int r = 0;
        elsewhere = ASYNC_start_job(&theirs, nullptr, &r, &counting_job, &c, sizeof c);
        // Read on the task where the resume was refused, before it detaches.
        reason = static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code()));
    });
    EXPECT_EQ(elsewhere, ASYNC_ERR);
    EXPECT_EQ(reason, static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(ASYNC_start_job(&job, nullptr, &ret, &counting_job, &c, sizeof c), ASYNC_FINISH);
    EXPECT_EQ(ret, 4);
    // One step of 4 * 1: the refused attempt did not run any of the job's code.
    EXPECT_EQ(sum, 4);
    EXPECT_EQ(wrong, 0);
    // No fixture cleans up here, so the main task gives up its pool itself.
    ASYNC_thread_cleanup();
}

}  // namespace
