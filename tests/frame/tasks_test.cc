/*
 * Tests how a task attaches to an opener, what it finds afterwards, and how it detaches. Attach
 * takes a tag list and adds a record for the calling task to a table in the resident base, which
 * all openers share. Socket interface and errno are then looked up with the opener's data
 * installed, which picks the record made through that opener. A thread stands for a task, so tests
 * that need several tasks start threads. Objects named in tags belong to the test and must live
 * until the detach.
 */
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cstdlib>
#include <thread>

#include "frame/frame_support.h"
#include "support/exact_pool.h"

using namespace frame_test;
using amiga::Interface;
using amiga::Library;
using amiga::SocketIFace;
using amiga::TagItem;

namespace {

uint32_t attach(Interface* m, const TagItem* tags) { return call_slot<uint32_t>(m, TAMZEL_SLOT_TASK_ATTACH, tags); }
// The cast matters: call_slot builds the signature from the argument types, and a bare nullptr
// would not be passed as a tag pointer.
uint32_t detach(Interface* m) {
    return call_slot<uint32_t>(m, TAMZEL_SLOT_TASK_DETACH, static_cast<const TagItem*>(nullptr));
}

// Runs f with the opener's data installed, as an entry of that opener would.
template <class F>
auto in_opener(Library* lib, F f) {
    // Stays in place until f has returned, so lookups that depend on the opener belong inside f.
    tamzel::DataScope scope(main_of(lib)->Data.EnvironmentVector);
    return f();
}

// The caller owns the result. Its errno_ptr starts out null, so a later value shows that a
// registration took place.
SocketIFace* make_socket_iface() {
    auto* s = new SocketIFace{};
    s->Data.Version = 1;
    return s;
}

TEST_F(FrameTest, AttachWithSocketBaseObtainsAndDropsTheInterface) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    Library* sock = amiga::standin::socket_library();
    // Attach is expected to obtain this same interface object, so its RefCount shows what attach
    // and detach do. The reference taken here is the test's own and is dropped at the end.
    Interface* shared = exec()->GetInterface(sock, "main", 1, nullptr);
    amiga::ULONG before = shared->Data.RefCount;
    const TagItem tags[] = {{TAMZEL_TAG_SOCKET_BASE, reinterpret_cast<uintptr_t>(sock)}, {amiga::TAG_DONE, 0}};
    EXPECT_EQ(attach(main_of(a), tags), 0u);
    EXPECT_EQ(shared->Data.RefCount, before + 1);
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), shared);
    EXPECT_EQ(detach(main_of(a)), 0u);
    EXPECT_EQ(shared->Data.RefCount, before);
    exec()->DropInterface(shared);
}

TEST_F(FrameTest, SocketTagPrecedence) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    std::unique_ptr<SocketIFace> given(make_socket_iface()), in_var(make_socket_iface()), later(make_socket_iface());
    SocketIFace* var = in_var.get();
    Library* sock = amiga::standin::socket_library();
    struct Case {
        bool base, iface, ptr;
        SocketIFace* expect;
    };
    // The pointer tag wins over the interface tag, and that one over the library base. With base
    // and interface both given the result is therefore given, and with no tag at all it is null.
    const Case cases[] = {
        {true, true, true, in_var.get()},
        {false, true, true, in_var.get()},
        {true, true, false, given.get()},
        {false, true, false, given.get()},
        {false, false, false, nullptr},
    };
    for (const Case& c : cases) {
        // The previous round may have left var pointing at later.
        var = in_var.get();
        std::vector<TagItem> tags;
        if (c.base) tags.push_back({TAMZEL_TAG_SOCKET_BASE, reinterpret_cast<uintptr_t>(sock)});
        if (c.iface) tags.push_back({TAMZEL_TAG_SOCKET_IFACE, reinterpret_cast<uintptr_t>(given.get())});
        if (c.ptr) tags.push_back({TAMZEL_TAG_SOCKET_IFACE_PTR, reinterpret_cast<uintptr_t>(&var)});
        tags.push_back({amiga::TAG_DONE, 0});
        ASSERT_EQ(attach(main_of(a), tags.data()), 0u);
        EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), c.expect);
        if (c.ptr) {
            var = later.get();  // read again at every socket call
            EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), later.get());
        }
        // Detaching in every round keeps the next lookup from finding this round's record.
        EXPECT_EQ(detach(main_of(a)), 0u);
    }
}

TEST_F(FrameTest, ErrnoLocationIsRegisteredWithTheSocketLibrary) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    std::unique_ptr<SocketIFace> s(make_socket_iface());
    int32_t my_errno = 0;
    const TagItem tags[] = {{TAMZEL_TAG_SOCKET_IFACE, reinterpret_cast<uintptr_t>(s.get())},
                            {TAMZEL_TAG_ERRNO_PTR, reinterpret_cast<uintptr_t>(&my_errno)},
                            {amiga::TAG_DONE, 0}};
    ASSERT_EQ(attach(main_of(a), tags), 0u);
    // Attach hands the caller's own variable to the socket library, so my_errno has to stay alive
    // until the detach.
    EXPECT_EQ(s->errno_ptr, &my_errno);
    EXPECT_EQ(s->break_mask, 0x1000u);
    in_opener(a, [] {
        tamzel::tamzel_set_errno(35);
        return 0;
    });
    // The variable is used in both directions: setting errno writes 35 into it, and a 4 stored
    // directly is what the next read returns.
    EXPECT_EQ(my_errno, 35);
    my_errno = 4;
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_get_errno(); }), 4);
    detach(main_of(a));
}

TEST_F(FrameTest, WithoutASocketInterfaceTheTaskIsNeverRegistered) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    std::unique_ptr<SocketIFace> s(make_socket_iface());
    // Null at the time of the attach, so there is no interface to register the task with. Filling
    // it in later makes the interface usable, but the registration is not made up for, and
    // errno_ptr stays null.
    SocketIFace* var = nullptr;
    const TagItem tags[] = {{TAMZEL_TAG_SOCKET_IFACE_PTR, reinterpret_cast<uintptr_t>(&var)}, {amiga::TAG_DONE, 0}};
    ASSERT_EQ(attach(main_of(a), tags), 0u);
    var = s.get();
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), s.get());
    EXPECT_EQ(s->errno_ptr, nullptr);
    detach(main_of(a));
}

TEST_F(FrameTest, OutTagsAreFilledAndZeroValuesSkipped) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    Interface* main = nullptr;
    Library* base = nullptr;
    Library* overflow = nullptr;
    const TagItem tags[] = {{TAMZEL_TAG_GET_MAIN_IFACE, reinterpret_cast<uintptr_t>(&main)},
                            {TAMZEL_TAG_GET_OPENER_BASE, reinterpret_cast<uintptr_t>(&base)},
                            {TAMZEL_TAG_GET_OVERFLOW_BASE, reinterpret_cast<uintptr_t>(&overflow)},
                            {TAMZEL_TAG_ERRNO_PTR, 0},
                            {amiga::TAG_DONE, 0}};
    ASSERT_EQ(attach(main_of(a), tags), 0u);
    EXPECT_EQ(main, main_of(a));
    // The base handed out is the opener's, not the resident one.
    EXPECT_EQ(base, a);
    EXPECT_EQ(overflow, as_base(a)->overflow);
    // The overflow library carries the same main interface, so calls made through it reach this
    // opener's data.
    EXPECT_EQ(amiga::extended(overflow)->IMain, main_of(a));
    tamzel::TaskRecord* rec = in_opener(a, [] { return tamzel::tamzel_task_record(); });
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->errno_ptr, &rec->errno_cell);  // the zero-valued errno tag was skipped
    detach(main_of(a));
}

TEST_F(FrameTest, VariableArgumentFormsReadTheirTags) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    Interface* main = nullptr;
    // These slots read the tags straight from the argument list. Nothing converts variable
    // arguments to the type the callee reads, so each tag and value is given its exact type, and
    // TAG_DONE must end the list.
    auto attach_tags =
        reinterpret_cast<uint32_t (*)(Interface*, ...)>(main_of(a)->Vectors[TAMZEL_SLOT_TASK_ATTACH_TAGS]);
    auto detach_tags =
        reinterpret_cast<uint32_t (*)(Interface*, ...)>(main_of(a)->Vectors[TAMZEL_SLOT_TASK_DETACH_TAGS]);
    EXPECT_EQ(attach_tags(main_of(a), amiga::Tag{TAMZEL_TAG_GET_MAIN_IFACE}, reinterpret_cast<uintptr_t>(&main),
                          amiga::Tag{amiga::TAG_DONE}),
              0u);
    EXPECT_EQ(main, main_of(a));
    EXPECT_NE(in_opener(a, [] { return tamzel::tamzel_task_record(); }), nullptr);
    EXPECT_EQ(detach_tags(main_of(a), amiga::Tag{amiga::TAG_DONE}), 0u);
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_task_record(); }), nullptr);
}

TEST_F(FrameTest, DetachFreesTheRecordAndASecondDetachDoesNothing) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    const TagItem none[] = {{amiga::TAG_DONE, 0}};
    ASSERT_EQ(attach(main_of(a), none), 0u);
    // The table belongs to the resident base, so the count covers the tasks of all openers.
    EXPECT_EQ(as_base(a)->parent->tasks->count, 1u);
    EXPECT_EQ(detach(main_of(a)), 0u);
    EXPECT_EQ(as_base(a)->parent->tasks->count, 0u);
    // With no record left the result is still 0, so a caller cannot tell a repeated detach from a
    // real one.
    EXPECT_EQ(detach(main_of(a)), 0u);
}

TEST_F(FrameTest, SecondAttachAddsASecondEntryFoundAfterTheFirstIsDetached) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    const TagItem none[] = {{amiga::TAG_DONE, 0}};
    ASSERT_EQ(attach(main_of(a), none), 0u);
    tamzel::TaskRecord* first = in_opener(a, [] { return tamzel::tamzel_task_record(); });
    // A second attach by the same task through the same opener does not replace the first record,
    // so each attach needs its own detach.
    ASSERT_EQ(attach(main_of(a), none), 0u);
    EXPECT_EQ(as_base(a)->parent->tasks->count, 2u);
    tamzel::TaskRecord* found = in_opener(a, [] { return tamzel::tamzel_task_record(); });
    ASSERT_NE(found, nullptr);
    detach(main_of(a));
    tamzel::TaskRecord* other = in_opener(a, [] { return tamzel::tamzel_task_record(); });
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other, found);
    // Which of the two is found first is left open. If it was not first, then first must be the
    // one that remains. After the detach found is only compared as an address, because its record
    // has been freed.
    EXPECT_TRUE(found == first || other == first);
    detach(main_of(a));
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_task_record(); }), nullptr);
}

// A task attached through two openers uses, through each, that opener's
// record; detaching through one leaves the other.
TEST_F(FrameTest, ATaskAttachedThroughTwoOpenersKeepsTwoRecords) {
    Library* a = keep(open());
    Library* b = keep(open());
    ASSERT_TRUE(a && b);
    std::unique_ptr<SocketIFace> sa(make_socket_iface()), sb(make_socket_iface());
    const TagItem ta[] = {{TAMZEL_TAG_SOCKET_IFACE, reinterpret_cast<uintptr_t>(sa.get())}, {amiga::TAG_DONE, 0}};
    const TagItem tb[] = {{TAMZEL_TAG_SOCKET_IFACE, reinterpret_cast<uintptr_t>(sb.get())}, {amiga::TAG_DONE, 0}};
    // Both records belong to the same task, so only the opener id tells them apart.
    ASSERT_EQ(attach(main_of(a), ta), 0u);
    ASSERT_EQ(attach(main_of(b), tb), 0u);
    // Going back and forth twice would show an answer kept from the other opener.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), sa.get());
        EXPECT_EQ(in_opener(b, [] { return tamzel::tamzel_socket_interface(); }), sb.get());
    }
    // Must take b's record and not a's, although both are filed for this task.
    detach(main_of(b));
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), sa.get());
    // Through b the task now falls back to its only record.
    EXPECT_EQ(in_opener(b, [] { return tamzel::tamzel_task_record(); })->opener_id, as_base(a)->opener_id);
    detach(main_of(a));
}

TEST_F(FrameTest, CloseFreesRecordsOfTasksThatNeverDetached) {
    Library* a = open();
    Library* b = keep(open());
    ASSERT_TRUE(a && b);
    const TagItem none[] = {{amiga::TAG_DONE, 0}};
    // The thread ends without detaching, and its record stays in the table after the join.
    std::thread t([&] { EXPECT_EQ(attach(main_of(a), none), 0u); });
    t.join();
    ASSERT_EQ(attach(main_of(b), none), 0u);
    tamzel::LibraryBase* res = as_base(a)->parent;
    EXPECT_EQ(res->tasks->count, 2u);
    // Close frees the records made through a, whichever task they belong to. As b is still open,
    // res stays valid for the checks that follow.
    exec()->CloseLibrary(a);
    EXPECT_EQ(res->tasks->count, 1u);  // b's record stays
    detach(main_of(b));
    EXPECT_EQ(res->tasks->count, 0u);
}

TEST_F(FrameTest, AFifthTaskGrowsTheTable) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    tamzel::LibraryBase* res = as_base(a)->parent;
    tamzel::TaskTable* table = res->tasks;
    const TagItem none[] = {{amiga::TAG_DONE, 0}};
    std::vector<std::thread> threads;
    // {count, capacity} as each task saw the table after attaching, read
    // under the table's lock while the other tasks may still be attaching.
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    std::mutex m;
    std::condition_variable cv;
    int attached = 0;
    bool done = false;
    // All five tasks have to be attached at the same moment, so each one waits for done before it
    // detaches.
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&] {
            attach(main_of(a), none);
            // Count and capacity are copied under one lock, so they belong to the same state of
            // the table. It is released before m is taken, so the two locks are never held
            // together.
            exec()->ObtainSemaphoreShared(&res->task_sem);
            std::pair<uint32_t, uint32_t> now{table->count, table->capacity};
            exec()->ReleaseSemaphore(&res->task_sem);
            std::unique_lock<std::mutex> l(m);
            attached++;
            seen.push_back(now);
            cv.notify_all();
            cv.wait(l, [&] { return done; });
            // wait() returns holding m; giving it up here lets the other tasks wake and detach at
            // the same time.
            l.unlock();
            detach(main_of(a));
        });
    {
        std::unique_lock<std::mutex> l(m);
        // From the fifth report until done is set, no task changes the table, so it can be read
        // here without its semaphore.
        cv.wait(l, [&] { return attached == 5; });
        EXPECT_EQ(table->count, 5u);
        EXPECT_EQ(table->capacity, 15u);
        uint32_t most = 0;
        for (auto [count, capacity] : seen) {
            // Up to four entries fit in 7 and the fifth brings 15. Several tasks may attach before
            // one of them looks, so the same count can appear more than once.
            EXPECT_EQ(capacity, count == 5 ? 15u : 7u) << count << " tasks attached";
            most = std::max(most, count);
        }
        // Whoever attached last looked after all five were in, so at least one reading must be 5.
        EXPECT_EQ(most, 5u);
        done = true;
        cv.notify_all();
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(table->count, 0u);
    // The table shrinks once fewer than 4 entries are left and then stays at 7.
    EXPECT_EQ(table->capacity, 7u);
}

TEST_F(FrameTest, AttachFailsWhenTheRecordCannotBeAllocated) {
    tamzel_test::ExactPool exact;
    Library* a = keep(open());
    ASSERT_TRUE(a);
    const TagItem none[] = {{amiga::TAG_DONE, 0}};
    // Set after the open, so that the failure hits the attach alone. No entry may remain in the
    // table for a record that was never made.
    amiga::standin::fail("AllocPooled");
    EXPECT_EQ(attach(main_of(a), none), 1u);
    amiga::standin::clear_failures();
    EXPECT_EQ(as_base(a)->parent->tasks->count, 0u);
}

TEST_F(FrameTest, AttachFailsWhenTheSocketInterfaceCannotBeObtained) {
    Library* a = keep(open());
    ASSERT_TRUE(a);
    const TagItem tags[] = {{TAMZEL_TAG_SOCKET_BASE, reinterpret_cast<uintptr_t>(amiga::standin::socket_library())},
                            {amiga::TAG_DONE, 0}};
    amiga::standin::fail("GetInterface:bsdsocket.library");
    // Returns 1 like the failed allocation above, but here the record is already in the table, so
    // the caller still has to detach.
    EXPECT_EQ(attach(main_of(a), tags), 1u);
    amiga::standin::clear_failures();
    // The record stays, without an interface, until detach.
    EXPECT_EQ(in_opener(a, [] { return tamzel::tamzel_socket_interface(); }), nullptr);
    EXPECT_EQ(as_base(a)->parent->tasks->count, 1u);
    detach(main_of(a));
}

}  // namespace
