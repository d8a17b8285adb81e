/*
 * Checks the wait context, which carries descriptors from a job to the code that waits for it.
 * Entries are set, found and dropped by the address of a key, and can be read as a full list or as
 * the changes made since the job last resumed. The early tests use a context without a job; the
 * last one passes it to a job that changes its entries between pauses. Clean-up callbacks record
 * what they are given, which shows which entries are cleaned and when.
 */
#include <gtest/gtest.h>

#include <vector>

#include "amiga/standin.h"
#include "internal/err.h"
#include "varnel/async.h"
#include "varnel/err.h"
#include "support/exact_pool.h"

namespace {

// Only the addresses serve as keys; the values are not used.
const int kKeyA = 1, kKeyB = 2;

struct Cleaned {
    std::vector<int> fds;
    std::vector<void*> customs;
};

// The custom pointer is the Cleaned record itself, so the callback needs no global state.
void note_cleanup(ASYNC_WAIT_CTX*, const void*, int fd, void* custom) {
    auto* c = static_cast<Cleaned*>(custom);
    c->fds.push_back(fd);
    c->customs.push_back(custom);
}

// Asks twice: a null buffer yields only the count, which sizes the vector for the second call.
// Starting n at 99 proves that the count is written even when it is 0.
std::vector<int> listed(ASYNC_WAIT_CTX* w) {
    size_t n = 99;
    EXPECT_EQ(ASYNC_WAIT_CTX_list_fds(w, nullptr, &n), 1);
    std::vector<int> fds(n);
    EXPECT_EQ(ASYNC_WAIT_CTX_list_fds(w, fds.data(), &n), 1);
    return fds;
}

struct Changes {
    std::vector<int> added, deleted;
};

Changes changed(ASYNC_WAIT_CTX* w) {
    size_t na = 99, nd = 99;
    EXPECT_EQ(ASYNC_WAIT_CTX_list_changed_fds(w, nullptr, &na, nullptr, &nd), 1);
    Changes c{std::vector<int>(na), std::vector<int>(nd)};
    EXPECT_EQ(ASYNC_WAIT_CTX_list_changed_fds(w, c.added.data(), &na, c.deleted.data(), &nd), 1);
    return c;
}

TEST(WaitCtx, ListsNewestFirstAndDropsUnseenEntriesAtOnce) {
    ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(listed(w), std::vector<int>{});
    ASSERT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyA, 3, nullptr, nullptr), 1);
    ASSERT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyB, 4, nullptr, nullptr), 1);
    EXPECT_EQ(listed(w), (std::vector<int>{4, 3}));
    EXPECT_EQ(changed(w).added, (std::vector<int>{4, 3}));
    // The entry was added in the same period and no job has resumed since, so it vanishes
    // entirely: it leaves the added list and does not appear as deleted.
    EXPECT_EQ(ASYNC_WAIT_CTX_drop_fd(w, &kKeyA), 1);
    EXPECT_EQ(listed(w), std::vector<int>{4});
    Changes c = changed(w);
    EXPECT_EQ(c.added, std::vector<int>{4});
    EXPECT_EQ(c.deleted, std::vector<int>{});
    EXPECT_EQ(ASYNC_WAIT_CTX_drop_fd(w, &kKeyA), 0);
    ASYNC_WAIT_CTX_destroy(w);
}

TEST(WaitCtx, FindGivesDescriptorAndCustomData) {
    ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
    int custom = 0;
    ASSERT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyA, 11, &custom, nullptr), 1);
    int fd = -1;
    void* got = nullptr;
    EXPECT_EQ(ASYNC_WAIT_CTX_find_fd(w, &kKeyA, &fd, &got), 1);
    EXPECT_EQ(fd, 11);
    EXPECT_EQ(got, &custom);
    // Reset to show that a failed lookup leaves the output alone.
    fd = -1;
    EXPECT_EQ(ASYNC_WAIT_CTX_find_fd(w, &kKeyB, &fd, &got), 0);
    EXPECT_EQ(fd, -1);
    ASYNC_WAIT_CTX_destroy(w);
}

TEST(WaitCtx, DestroyCleansEachLiveEntryOnce) {
    Cleaned c;
    ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
    ASSERT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyA, 5, &c, &note_cleanup), 1);
    ASSERT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyB, 6, &c, &note_cleanup), 1);
    // Any address will do as a key, here that of c. Without a callback, destroying this entry
    // records nothing.
    ASSERT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &c, 7, &c, nullptr), 1);
    ASSERT_EQ(ASYNC_WAIT_CTX_drop_fd(w, &kKeyB), 1);
    ASYNC_WAIT_CTX_destroy(w);
    // Of the three entries, 6 was dropped beforehand and 7 has no callback, so only 5 is recorded.
    EXPECT_EQ(c.fds, std::vector<int>{5});
    ASYNC_WAIT_CTX_destroy(nullptr);
}

TEST(WaitCtx, CallbackAndStatus) {
    ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
    ASYNC_callback_fn cb = nullptr;
    void* arg = nullptr;
    EXPECT_EQ(ASYNC_WAIT_CTX_query_callback(w, &cb, &arg), 0);
    // The unary plus turns the lambda into a plain function pointer, which can be compared with
    // the one read back.
    auto fn = +[](void*) { return 1; };
    int a = 0;
    EXPECT_EQ(ASYNC_WAIT_CTX_install_callback(nullptr, fn, &a), 0);
    EXPECT_EQ(ASYNC_WAIT_CTX_install_callback(w, fn, &a), 1);
    EXPECT_EQ(ASYNC_WAIT_CTX_query_callback(w, &cb, &arg), 1);
    EXPECT_EQ(cb, fn);
    EXPECT_EQ(arg, &a);
    EXPECT_EQ(ASYNC_WAIT_CTX_read_status(w), 0);
    EXPECT_EQ(ASYNC_WAIT_CTX_store_status(w, 3), 1);
    EXPECT_EQ(ASYNC_WAIT_CTX_read_status(w), 3);
    ASYNC_WAIT_CTX_destroy(w);
}

TEST(WaitCtx, AddFailureRecordsMallocFailure) {
    tamzel_test::ExactPool exact;
    // Created before the failure is armed, so that it strikes the allocation made for the new
    // entry.
    ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
    ERR_empty_queue();
    amiga::standin::fail("AllocPooled", 0, 1);
    EXPECT_EQ(ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyA, 1, nullptr, nullptr), 0);
    amiga::standin::clear_failures();
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), ERR_R_MALLOC_FAILURE);
    EXPECT_EQ(listed(w), std::vector<int>{});
    size_t na = 9, nd = 9;
    ASYNC_WAIT_CTX_list_changed_fds(w, nullptr, &na, nullptr, &nd);
    // The count moved from 9 to 0: a failed add is not reported as a change.
    EXPECT_EQ(na, 0u);
    ASYNC_WAIT_CTX_destroy(w);
    ERR_empty_queue();
}

// A job publishes a descriptor, replaces it after a resume and ends with a
// third one still set; the starter follows the changes at each pause.
struct Publisher {
    Cleaned* cleaned;
};

// Shows 20 at the first pause, 21 in its place at the second, and ends with 22 set. It reaches the
// context through the running job and not through its arguments.
int publishing_job(void* arg) {
    auto* p = static_cast<Publisher*>(arg);
    ASYNC_WAIT_CTX* w = ASYNC_job_wait_ctx(ASYNC_running_job());
    if (!w || !ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyA, 20, p->cleaned, &note_cleanup)) return 0;
    ASYNC_pause_job();
    // Seen by the starter now: dropping only marks it.
    if (!ASYNC_WAIT_CTX_drop_fd(w, &kKeyA)) return 0;
    if (!ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyB, 21, p->cleaned, &note_cleanup)) return 0;
    ASYNC_pause_job();
    if (!ASYNC_WAIT_CTX_drop_fd(w, &kKeyB)) return 0;
    if (!ASYNC_WAIT_CTX_set_wait_fd(w, &kKeyA, 22, p->cleaned, &note_cleanup)) return 0;
    return 1;
}

TEST(WaitCtx, JobDescriptorsFollowPausesAndAreCleanedUp) {
    Cleaned cleaned;
    Publisher p{&cleaned};
    ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
    ASYNC_JOB* job = nullptr;
    int ret = 0;
    ASSERT_EQ(ASYNC_start_job(&job, w, &ret, &publishing_job, &p, sizeof p), ASYNC_PAUSE);
    EXPECT_EQ(ASYNC_job_wait_ctx(job), w);
    EXPECT_EQ(listed(w), std::vector<int>{20});
    EXPECT_EQ(changed(w).added, std::vector<int>{20});

    ASSERT_EQ(ASYNC_start_job(&job, w, &ret, &publishing_job, &p, sizeof p), ASYNC_PAUSE);
    EXPECT_EQ(listed(w), std::vector<int>{21});
    Changes c = changed(w);
    // Resuming the job settled the earlier changes, so 20 is no longer listed as added and appears
    // only as deleted.
    EXPECT_EQ(c.added, std::vector<int>{21});
    EXPECT_EQ(c.deleted, std::vector<int>{20});

    ASSERT_EQ(ASYNC_start_job(&job, w, &ret, &publishing_job, &p, sizeof p), ASYNC_FINISH);
    EXPECT_EQ(ret, 1);
    // The job dropped 21 (which it owns) and left 22 for the clean-up.
    EXPECT_EQ(listed(w), std::vector<int>{22});
    // Dropping 20 and 21 did not call their callbacks; whoever drops an entry is left to deal with
    // its descriptor.
    EXPECT_TRUE(cleaned.fds.empty());
    ASYNC_WAIT_CTX_destroy(w);
    EXPECT_EQ(cleaned.fds, std::vector<int>{22});
    ASYNC_thread_cleanup();
}

}  // namespace
