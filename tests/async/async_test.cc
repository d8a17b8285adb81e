/*
 * Drives asynchronous jobs both from the code that starts them and from inside the job functions,
 * checking return codes, job pointers, results and the error queue. Most tests follow one path: a
 * start call with a null job pointer begins a job, ASYNC_PAUSE leaves the pointer set, and passing
 * it again resumes the job until ASYNC_FINISH sets it back to null. Jobs report through pointers
 * inside their argument block, so the logs and structs they write belong to the test and must
 * outlive the job. Fixture tests share the thread's job pool and error queue, so a test has to
 * finish the jobs it paused before its pool can be replaced. Allocation tests arm a failure with a
 * skip count, which lets that many matching calls succeed first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "amiga/standin.h"
#include "support/hex.h"
#include "support/opener.h"
#include "core/fresh_opener.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "varnel/async.h"
#include "varnel/crypto.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "support/exact_pool.h"

namespace {

// A failed ASSERT leaves the test body at once, so TearDown also disarms injected failures that
// the test did not get to clear. It does so before the thread clean-up, and empties the error
// queue last so that nothing recorded on the way reaches the next test.
class Async : public testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override {
        amiga::standin::clear_failures();
        ASYNC_thread_cleanup();
        ERR_empty_queue();
    }
};

// Peeking leaves the entry in the queue, so the library and the reason can both be read from the
// same error.
uint32_t newest_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }
int newest_library() { return ERR_LIBRARY_ID(ERR_peek_newest_code()); }

// A job that notes each step in the caller's log and pauses between steps.
struct Steps {
    // Only the pointer is copied with the struct, so the job's entries land in the caller's
    // vector.
    std::vector<int>* log;
    int pauses;
    int result;
};

// Logs 0 to pauses - 1, one number before each pause, then 100 just before the end. With pauses =
// 3 it takes four starts and leaves 0, 1, 2, 100. The negative results tell apart a missing
// running job (-1) and a failed pause (-2).
int stepping_job(void* arg) {
    auto* s = static_cast<Steps*>(arg);
    for (int i = 0; i < s->pauses; ++i) {
        s->log->push_back(i);
        if (ASYNC_running_job() == nullptr) return -1;
        if (ASYNC_pause_job() != 1) return -2;
    }
    s->log->push_back(100);
    return s->result;
}

int empty_job(void*) { return 7; }

// Starts (job NULL) or resumes a stepping job.
int step(ASYNC_JOB** job, Steps* s, int* ret) {
    // Resuming takes the same function and arguments as starting; only the value of *job decides
    // which of the two happens.
    return ASYNC_start_job(job, nullptr, ret, &stepping_job, s, sizeof *s);
}

TEST_F(Async, CanSwitch) { EXPECT_EQ(ASYNC_can_switch(), 1); }

// Three pauses mean three starts that return ASYNC_PAUSE and a fourth that returns ASYNC_FINISH.
TEST_F(Async, JobPausesThreeTimesThenFinishes) {
    std::vector<int> log;
    Steps s{&log, 3, 42};
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASYNC_JOB* first = nullptr;
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(step(&job, &s, &ret), ASYNC_PAUSE) << round;
        ASSERT_NE(job, nullptr);
        if (round == 0) first = job;
        EXPECT_EQ(job, first);  // the same job resumes
        // Each start runs the job just up to its next pause: one entry after round 0, two after
        // round 1, three after round 2.
        EXPECT_EQ(log.size(), static_cast<size_t>(round + 1));
        EXPECT_EQ(ASYNC_running_job(), nullptr);  // outside the job between rounds
        // The job runs on its own copy of the arguments.
        s.result = -99;
    }
    EXPECT_EQ(step(&job, &s, &ret), ASYNC_FINISH);
    EXPECT_EQ(job, nullptr);
    // s.result has been -99 since the first round, so 42 can only come from the copy taken when
    // the job began.
    EXPECT_EQ(ret, 42);
    EXPECT_EQ(log, (std::vector<int>{0, 1, 2, 100}));
}

int null_args_job(void* arg) { return arg == nullptr ? 1 : 0; }

TEST_F(Async, JobWithoutArgumentsAndWithoutResultPointer) {
    ASYNC_JOB* job = nullptr;
    // With a null result pointer the 7 returned by the job is simply dropped.
    EXPECT_EQ(ASYNC_start_job(&job, nullptr, nullptr, &empty_job, nullptr, 0), ASYNC_FINISH);
    EXPECT_EQ(job, nullptr);
    // No bytes to copy: the function gets no argument block.
    int unused = 5, ret = 0;
    EXPECT_EQ(ASYNC_start_job(&job, nullptr, &ret, &null_args_job, &unused, 0), ASYNC_FINISH);
    // null_args_job gives 1 only for a null argument, so the size of 0 decided, although the
    // pointer passed was not null.
    EXPECT_EQ(ret, 1);
}

// Makes its calls through the interface slots instead of the linked functions. The result is 3
// only if both pauses succeed and a job is still reported as running after the second resume.
int slot_pausing_job(void*) {
    amiga::Interface* m = tamzel_test::main_interface();
    for (int i = 0; i < 2; ++i)
        if (tamzel_test::call_slot<int>(m, slot::ASYNC_pause_job) != 1) return -1;
    return tamzel_test::call_slot<ASYNC_JOB*>(m, slot::ASYNC_running_job) ? 3 : -1;
}

TEST_F(Async, ThroughTheInterface) {
    amiga::Interface* m = tamzel_test::main_interface();
    // Taken before the first start, as the value that must be back after each pause and after the
    // finish.
    void* data = amiga::data_base_register();
    ASYNC_JOB* job = nullptr;
    int ret = 0, r, pauses = 0;
    // The casts matter because the template deduces its argument types: a bare nullptr or 0 would
    // be passed as std::nullptr_t or int, not as the pointer or size the slot takes.
    auto start = [&] {
        return tamzel_test::call_slot<int>(m, slot::ASYNC_start_job, &job, static_cast<ASYNC_WAIT_CTX*>(nullptr), &ret,
                                           &slot_pausing_job, static_cast<void*>(nullptr), size_t{0});
    };
    // The first start and the first resume end in a pause; the second resume finishes and ends the
    // loop, so pauses is 2.
    while ((r = start()) == ASYNC_PAUSE) {
        ++pauses;
        EXPECT_EQ(amiga::data_base_register(), data);  // the entries gave the caller's data back
    }
    EXPECT_EQ(r, ASYNC_FINISH);
    EXPECT_EQ(pauses, 2);
    EXPECT_EQ(ret, 3);
    EXPECT_EQ(amiga::data_base_register(), data);
}

TEST_F(Async, OutsideAJobPauseAndHoldsDoNothing) {
    EXPECT_EQ(ASYNC_running_job(), nullptr);
    // With no job to suspend, a pause succeeds at once and records no error, which the empty queue
    // at the end confirms.
    EXPECT_EQ(ASYNC_pause_job(), 1);
    ASYNC_hold_pause();
    ASYNC_release_pause();
    // One release more than there were holds; the surplus must not upset the hold count of a job
    // started later.
    ASYNC_release_pause();
    // Nothing was held: a job still pauses.
    std::vector<int> log;
    Steps s{&log, 1, 5};
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    EXPECT_EQ(step(&job, &s, &ret), ASYNC_PAUSE);
    EXPECT_EQ(step(&job, &s, &ret), ASYNC_FINISH);
    EXPECT_EQ(ret, 5);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
}

// Filled in by the outer job, so that the test can check the inner start after control has come
// back to it.
struct Nested {
    int inner_result;
    uint32_t inner_reason;
    ASYNC_JOB* inner_job;
};

// The argument block is a copy of a Nested pointer, hence the double indirection: what the job
// writes reaches the test's own struct and not a copy of it.
int nesting_job(void* arg) {
    auto* n = *static_cast<Nested**>(arg);
    ASYNC_JOB* inner = nullptr;
    int ret = 0;
    n->inner_result = ASYNC_start_job(&inner, nullptr, &ret, &empty_job, nullptr, 0);
    // Read directly after the refused start, while that error is still the newest in the queue.
    n->inner_reason = newest_reason();
    n->inner_job = inner;
    // The refusal left this job intact: it still pauses and ends.
    if (ASYNC_pause_job() != 1) return -1;
    return 9;
}

TEST_F(Async, JobStartedInsideAJobIsRefused) {
    // inner_job begins as a non-null dummy that is compared but not dereferenced, so finding null
    // later proves that the job stored its own value.
    Nested n{-1, 0, reinterpret_cast<ASYNC_JOB*>(&n)};
    Nested* p = &n;
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &nesting_job, &p, sizeof p), ASYNC_PAUSE);
    EXPECT_EQ(n.inner_result, ASYNC_ERR);
    EXPECT_EQ(n.inner_reason, static_cast<uint32_t>(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED));
    EXPECT_EQ(n.inner_job, nullptr);
    EXPECT_EQ(ASYNC_start_job(&job, nullptr, &ret, &nesting_job, &p, sizeof p), ASYNC_FINISH);
    EXPECT_EQ(ret, 9);
}

// The initial count may not exceed the maximum. A maximum of 0 means no limit for later growth,
// yet {0, 5} is still refused because 5 is above 0, while {0, 0} passes. SIZE_MAX is accepted
// since only the two initial jobs are asked for.
TEST_F(Async, PoolSizes) {
    struct Case {
        size_t max, init;
        int ok;
    };
    const Case cases[] = {{2, 5, 0}, {0, 5, 0}, {0, 0, 1}, {5, 3, 1}, {3, 3, 1}, {SIZE_MAX, 2, 1}};
    for (const Case& c : cases) {
        ERR_empty_queue();
        EXPECT_EQ(ASYNC_init_thread(c.max, c.init), c.ok) << c.max << "," << c.init;
        if (!c.ok) {
            EXPECT_EQ(newest_library(), ERR_LIB_ASYNC);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ASYNC_R_INVALID_POOL_SIZE));
        }
        // Lets each case begin without a pool left by the one before.
        ASYNC_thread_cleanup();
    }
}

// Starts a job that pauses once and returns the paused job.
ASYNC_JOB* start_paused(Steps* s) {
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    // Any other outcome, such as a full pool, becomes null, so s->pauses must be at least 1. The
    // local ret may go out of scope here because the result is delivered to the pointer given with
    // the call that finishes the job.
    return step(&job, s, &ret) == ASYNC_PAUSE ? job : nullptr;
}

TEST_F(Async, PoolReachesItsLimitAndReusesFreedJobs) {
    // One job is made up front and the limit is two: a and b use up the pool, so the third start
    // gets ASYNC_NO_JOBS until a has finished.
    ASSERT_EQ(ASYNC_init_thread(2, 1), 1);
    std::vector<int> log;
    Steps s{&log, 1, 3};
    ASYNC_JOB* a = start_paused(&s);
    ASYNC_JOB* b = start_paused(&s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(a, b);
    ASYNC_JOB* none = nullptr;
    int ret = 0;
    EXPECT_EQ(step(&none, &s, &ret), ASYNC_NO_JOBS);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);  // a full pool is no error
    EXPECT_EQ(step(&a, &s, &ret), ASYNC_FINISH);
    EXPECT_EQ(ret, 3);
    // The finished job is the one handed out next.
    ASYNC_JOB* again = start_paused(&s);
    EXPECT_NE(again, nullptr);
    // b is still paused at this point, so its job must not be handed out a second time.
    EXPECT_NE(again, b);
    ASYNC_JOB* done = again;
    EXPECT_EQ(step(&again, &s, &ret), ASYNC_FINISH);
    EXPECT_EQ(step(&b, &s, &ret), ASYNC_FINISH);
    (void)done;
}

TEST_F(Async, UnlimitedPoolGrows) {
    // No limit and nothing made in advance, so six jobs paused together force the pool to make
    // each one on demand.
    ASSERT_EQ(ASYNC_init_thread(0, 0), 1);
    std::vector<int> log;
    Steps s{&log, 1, 1};
    std::vector<ASYNC_JOB*> jobs;
    for (int i = 0; i < 6; ++i) {
        jobs.push_back(start_paused(&s));
        ASSERT_NE(jobs.back(), nullptr);
    }
    int ret = 0;
    // Iterating by reference lets each finishing call set the vector's own pointer to null.
    for (ASYNC_JOB*& j : jobs) EXPECT_EQ(step(&j, &s, &ret), ASYNC_FINISH);
}

TEST_F(Async, PoolIsReplacedOnlyWithNoJobOut) {
    ASSERT_EQ(ASYNC_init_thread(1, 0), 1);
    std::vector<int> log;
    Steps s{&log, 1, 1};
    ASYNC_JOB* job = start_paused(&s);
    ASSERT_NE(job, nullptr);
    // The paused job belongs to the current pool, so replacing that pool is refused until the job
    // has finished.
    EXPECT_EQ(ASYNC_init_thread(4, 0), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ASYNC_R_FAILED_TO_SET_POOL));
    int ret = 0;
    EXPECT_EQ(step(&job, &s, &ret), ASYNC_FINISH);
    // The old limit of 1 held until now; the new pool takes two at once.
    EXPECT_EQ(ASYNC_init_thread(2, 0), 1);
    ASYNC_JOB* a = start_paused(&s);
    ASYNC_JOB* b = start_paused(&s);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(step(&a, &s, &ret), ASYNC_FINISH);
    EXPECT_EQ(step(&b, &s, &ret), ASYNC_FINISH);
}

TEST_F(Async, FinishedJobCannotBeResumed) {
    ASSERT_EQ(ASYNC_init_thread(1, 0), 1);
    std::vector<int> log;
    Steps s{&log, 1, 1};
    ASYNC_JOB* job = start_paused(&s);
    ASSERT_NE(job, nullptr);
    // Finishing sets job to null, so the old address has to be saved beforehand to try the resume.
    ASYNC_JOB* stale = job;
    int ret = 0;
    ASSERT_EQ(step(&job, &s, &ret), ASYNC_FINISH);
    // The idle job stays in the pool untouched by the refused resume.
    EXPECT_EQ(step(&stale, &s, &ret), ASYNC_ERR);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    ASYNC_JOB* next = start_paused(&s);
    // The pool holds one job at most, so a non-null pointer shows that the refused resume neither
    // used up nor lost the idle one.
    EXPECT_NE(next, nullptr);
    EXPECT_EQ(step(&next, &s, &ret), ASYNC_FINISH);
}

// Holds nest like a counter. Two holds bring it to 2, so the first pause returns at once; after
// one release it is 1 and the second pause does too; after the other release it is 0 and the third
// pause really suspends the job.
int holding_job(void* arg) {
    int* pauses = *static_cast<int**>(arg);
    ASYNC_hold_pause();
    ASYNC_hold_pause();
    if (ASYNC_pause_job() != 1) return -1;  // held: returns at once
    ASYNC_release_pause();
    if (ASYNC_pause_job() != 1) return -1;
    ASYNC_release_pause();
    ++*pauses;
    if (ASYNC_pause_job() != 1) return -1;  // released: pauses
    ++*pauses;
    ASYNC_hold_pause();  // left held at the end
    return 1;
}

TEST_F(Async, HeldPausesReturnAtOnce) {
    int pauses = 0;
    int* p = &pauses;
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &holding_job, &p, sizeof p), ASYNC_PAUSE);
    // Shows where the job stopped: a count of 0 would mean that one of the two held pauses had
    // suspended it.
    EXPECT_EQ(pauses, 1);
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &holding_job, &p, sizeof p), ASYNC_FINISH);
    EXPECT_EQ(pauses, 2);
    // A hold ends with its job: the next job pauses.
    std::vector<int> log;
    Steps s{&log, 1, 1};
    ASYNC_JOB* next = start_paused(&s);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(step(&next, &s, &ret), ASYNC_FINISH);
}

int cleaning_job(void*) {
    ASYNC_thread_cleanup();  // ignored: the job runs on the task's state
    if (ASYNC_running_job() == nullptr || ASYNC_pause_job() != 1) return -1;
    return 2;
}

TEST_F(Async, CleanupInsideAJobKeepsTheState) {
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &cleaning_job, nullptr, 0), ASYNC_PAUSE);
    // The resume works only if the job and the pool it came from outlived the clean-up call made
    // inside the job.
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &cleaning_job, nullptr, 0), ASYNC_FINISH);
    EXPECT_EQ(ret, 2);
}

// The async step makes two thread slots; when either cannot be made nothing
// of the step stays, and async stays off for that opener.
TEST(AsyncInit, FailedStepLeavesNothingAndRefusesJobs) {
    // The skip count picks the slot that fails: 0 the first, 1 the second, 2 neither, because both
    // allocations are let through before the failure would strike.
    for (unsigned skip : {0u, 1u, 2u}) {
        // A failed async step stays failed for its opener, so every pass needs a new one.
        tamzel_test::FreshOpener fresh;
        ASSERT_NE(fresh.main(), nullptr);
        tamzel::DataScope in(fresh.main()->Data.EnvironmentVector);
        // The base step runs first so that the objects it makes are already in the count below and
        // cannot be hit by the injected failure.
        ASSERT_EQ(VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr), 1);
        long objects = amiga::standin::live_sys_objects();
        amiga::standin::fail("AllocSysObject:8", skip, 1);
        int inited = VARNEL_init_crypto(VARNEL_INIT_ASYNC, nullptr);
        // With skip 2 the failure has not struck yet and would hit a later allocation if it stayed
        // armed.
        amiga::standin::clear_failures();
        ASYNC_JOB* job = nullptr;
        if (skip == 2) {  // both slots made
            EXPECT_EQ(inited, 1);
            EXPECT_EQ(ASYNC_start_job(&job, nullptr, nullptr, &empty_job, nullptr, 0), ASYNC_FINISH);
            ASYNC_thread_cleanup();
            continue;
        }
        EXPECT_EQ(inited, 0) << skip;
        // With skip 1 the first slot had already been made, so an equal count shows that it was
        // released again.
        EXPECT_EQ(amiga::standin::live_sys_objects(), objects) << skip;
        EXPECT_EQ(ASYNC_start_job(&job, nullptr, nullptr, &empty_job, nullptr, 0), ASYNC_ERR);
        EXPECT_EQ(ASYNC_init_thread(0, 0), 0);
        EXPECT_EQ(ASYNC_running_job(), nullptr);
        EXPECT_EQ(ASYNC_pause_job(), 1);
    }
}

TEST_F(Async, AllocationFailures) {
    tamzel_test::ExactPool exact;
    // Each point: the job record, its stack, the copy of the arguments.
    struct Case {
        unsigned skip;
        int result;
    };
    // Without a record or a stack there is no job to give, hence ASYNC_NO_JOBS. When the argument
    // copy fails a job was already at hand, so the start itself fails with ASYNC_ERR.
    const Case cases[] = {{0, ASYNC_NO_JOBS}, {1, ASYNC_NO_JOBS}, {2, ASYNC_ERR}};
    // This first job gets one-time set-up allocations out of the way, so that the skip counts
    // below meet only those of the job.
    ASYNC_JOB* warm = nullptr;
    ASSERT_EQ(ASYNC_start_job(&warm, nullptr, nullptr, &empty_job, nullptr, 0), ASYNC_FINISH);
    for (const Case& c : cases) {
        // An empty pool: the job is made now.
        ASSERT_EQ(ASYNC_init_thread(0, 0), 1);
        ERR_empty_queue();
        // A real argument with a non-zero size is needed, since a size of 0 copies nothing and the
        // third allocation would not take place.
        int arg = 1;
        ASYNC_JOB* job = nullptr;
        amiga::standin::fail("AllocPooled", c.skip, 1);
        EXPECT_EQ(ASYNC_start_job(&job, nullptr, nullptr, &empty_job, &arg, sizeof arg), c.result) << c.skip;
        amiga::standin::clear_failures();
        EXPECT_EQ(job, nullptr);
        EXPECT_EQ(newest_library(), ERR_LIB_ASYNC) << c.skip;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_R_MALLOC_FAILURE)) << c.skip;
        // Whatever failed, the pool still hands out a working job.
        int ret = 0;
        EXPECT_EQ(ASYNC_start_job(&job, nullptr, &ret, &empty_job, &arg, sizeof arg), ASYNC_FINISH);
        EXPECT_EQ(ret, 7);
    }
}

TEST_F(Async, PreCreationStopsAtTheFirstFailure) {
    tamzel_test::ExactPool exact;
    ASYNC_JOB* warm = nullptr;
    ASSERT_EQ(ASYNC_start_job(&warm, nullptr, nullptr, &empty_job, nullptr, 0), ASYNC_FINISH);
    ERR_empty_queue();
    // A failure while the jobs are made up front.
    amiga::standin::fail("AllocPooled", 4, 1);
    // Running out of memory while making the initial jobs does not fail the call: the pool stays
    // usable and the error is only left in the queue.
    EXPECT_EQ(ASYNC_init_thread(3, 3), 1);
    amiga::standin::clear_failures();
    const char* func = nullptr;
    ERR_peek_newest_function(&func);
    EXPECT_STREQ(func, "async_job_new");
    // The pool works and keeps its limit of three.
    std::vector<int> log;
    Steps s{&log, 1, 1};
    // Braced initialisers are evaluated from left to right, so index 3 is the fourth start, the
    // one that exceeds the limit. Jobs missing after the failure are made on demand.
    ASYNC_JOB* jobs[4] = {start_paused(&s), start_paused(&s), start_paused(&s), start_paused(&s)};
    EXPECT_NE(jobs[2], nullptr);
    EXPECT_EQ(jobs[3], nullptr);
    int ret = 0;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(step(&jobs[i], &s, &ret), ASYNC_FINISH);
}

TEST_F(Async, ReplacedPoolFreesItsJobs) {
    tamzel_test::ExactPool exact;
    ASSERT_EQ(ASYNC_init_thread(4, 0), 1);
    ASYNC_JOB* warm = nullptr;
    ASSERT_EQ(ASYNC_start_job(&warm, nullptr, nullptr, &empty_job, nullptr, 0), ASYNC_FINISH);
    // Replaces the pool that holds the warm-up job, so that the baseline is taken with an empty
    // pool of the same limits as at the end.
    ASSERT_EQ(ASYNC_init_thread(4, 0), 1);
    long before = amiga::standin::live_pooled_blocks();
    ASSERT_EQ(ASYNC_init_thread(4, 2), 1);
    std::vector<int> log;
    Steps s{&log, 1, 1};
    std::vector<ASYNC_JOB*> jobs;
    // Two of the four starts use the jobs made up front, the other two make new ones.
    for (int i = 0; i < 4; ++i) jobs.push_back(start_paused(&s));
    int ret = 0;
    for (ASYNC_JOB*& j : jobs) ASSERT_EQ(step(&j, &s, &ret), ASYNC_FINISH);
    // Finished jobs stay allocated in the pool for reuse; the replacement that follows is what
    // frees them.
    EXPECT_GT(amiga::standin::live_pooled_blocks(), before);
    ASSERT_EQ(ASYNC_init_thread(4, 0), 1);
    EXPECT_EQ(amiga::standin::live_pooled_blocks(), before);
}

// ---- the default library context follows the job ----

struct LibCtxSwap {
    VARL_LIBRARY_CONTEXT* mine;
    // The default that the job finds after its resume, which should be the one it installed before
    // pausing.
    VARL_LIBRARY_CONTEXT* seen_after_resume;
};

// Installs its own default, pauses, then reads the default back through the return value of a
// second swap. The starter looks at the default in between, so both sides of the switch are
// covered.
int libctx_job(void* arg) {
    auto* l = *static_cast<LibCtxSwap**>(arg);
    VARL_LIBRARY_CONTEXT_swap_default(l->mine);
    if (ASYNC_pause_job() != 1) return -1;
    l->seen_after_resume = VARL_LIBRARY_CONTEXT_swap_default(nullptr);
    return 1;
}

TEST_F(Async, DefaultLibraryContextIsTheJobsWhileItRuns) {
    VARL_LIBRARY_CONTEXT* caller = VARL_LIBRARY_CONTEXT_swap_default(nullptr);
    VARL_LIBRARY_CONTEXT* mine = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(mine, nullptr);
    LibCtxSwap l{mine, nullptr};
    LibCtxSwap* p = &l;
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &libctx_job, &p, sizeof p), ASYNC_PAUSE);
    // The job paused with its own context installed, yet the starter must find the default it had
    // before the start.
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_swap_default(nullptr), caller);
    ASSERT_EQ(ASYNC_start_job(&job, nullptr, &ret, &libctx_job, &p, sizeof p), ASYNC_FINISH);
    EXPECT_EQ(l.seen_after_resume, mine);
    EXPECT_EQ(VARL_LIBRARY_CONTEXT_swap_default(nullptr), caller);
    // Destroyed only after the job has finished and the caller's default is back in place, so the
    // context is no longer the current one.
    VARL_LIBRARY_CONTEXT_destroy(mine);
}

// ---- library code inside a job ----

struct Hashing {
    const unsigned char* data;
    size_t len;
    unsigned char* out;
};

// Keeps the digest context in a local variable across pauses, so a correct hash also shows that
// the job's stack survives each switch.
int hashing_job(void* arg) {
    auto* h = static_cast<Hashing*>(arg);
    EVP_MD_CTX* md = EVP_MD_CTX_alloc();
    if (!md || EVP_DigestInitEngine(md, EVP_builtin_sha256(), nullptr) != 1) return 0;
    for (size_t off = 0; off < h->len; off += 10) {
        // The last piece may be shorter: for 56 bytes the offsets are 0 to 50, giving five pieces
        // of 10 and one of 6.
        size_t n = h->len - off < 10 ? h->len - off : 10;
        if (EVP_DigestUpdate(md, h->data + off, n) != 1) return 0;
        if (ASYNC_pause_job() != 1) return 0;
    }
    unsigned int outlen = 0;
    int ok = EVP_DigestFinal_ex(md, h->out, &outlen);
    EVP_MD_CTX_dispose(md);
    return ok == 1 && outlen == 32;
}

TEST_F(Async, DigestInPiecesAcrossPauses) {
    // FIPS 180-2, SHA-256 of the 448-bit message.
    const char* msg = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const auto want = tamzel_test::hex("248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    unsigned char out[32] = {};
    Hashing h{reinterpret_cast<const unsigned char*>(msg), std::strlen(msg), out};
    ASYNC_JOB* job = nullptr;
    int ret = 0, r, pauses = 0;
    while ((r = ASYNC_start_job(&job, nullptr, &ret, &hashing_job, &h, sizeof h)) == ASYNC_PAUSE) ++pauses;
    ASSERT_EQ(r, ASYNC_FINISH);
    // One pause follows each of the six pieces; the seventh start computes the final digest and
    // finishes.
    EXPECT_EQ(pauses, 6);
    EXPECT_EQ(ret, 1);
    EXPECT_EQ(tamzel_test::to_hex(out, 32), tamzel_test::to_hex(want));
}

}  // namespace
