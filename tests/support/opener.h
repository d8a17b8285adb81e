// Tests run with an opened library: its data installed for the test thread.
#ifndef TAMZEL_TESTS_OPENER_H
#define TAMZEL_TESTS_OPENER_H

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "amiga/exec.h"
#include "internal/slot_table.h"
#include "tamzel/tamzel.h"
#include "varnel/crypto.h"

// Tests call the slots of interface "main" by name: slot::VARNEL_shutdown.
namespace slot = tamzel::slot;

namespace tamzel_test {

// The opener every test program opens before its tests run.
amiga::Library* opener_base();
amiga::Interface* main_interface();

// Runs the calling thread with the test opener's data (for new threads).
class InOpener {
public:
    InOpener();
    ~InOpener();
    InOpener(const InOpener&) = delete;
    InOpener& operator=(const InOpener&) = delete;

private:
    void* saved_;
};

// Runs body(t) for t = 0 .. tasks - 1, each on a thread of its own with the
// test opener's data, and waits for them all. Each task ends as an
// application's task must, releasing its per-task state: a later thread may
// be given the same task record, and must not find the old task's queue.
template <class F>
void in_tasks(int tasks, F body) {
    std::vector<std::thread> threads;
    for (int t = 0; t < tasks; t++)
        threads.emplace_back([&body, t] {
            InOpener in;
            body(t);
            VARNEL_thread_finish();
        });
    for (auto& th : threads)
        th.join();
}

// A call through a slot of an interface "main".
template <class R, class... A>
R call_slot(amiga::Interface* iface, unsigned slot, A... a) {
    auto fn = reinterpret_cast<R (*)(amiga::Interface*, A...)>(iface->Vectors[slot]);
    return fn(iface, a...);
}

// The calling thread (one that runs with the test opener's data) attached
// to the library as a task for the scope: what the library keeps per task,
// its random generators among them, goes at the detach.
class AttachedTask {
public:
    AttachedTask() : ok_(call_slot<uint32_t>(main_interface(), TAMZEL_SLOT_TASK_ATTACH, kNone) == 0) {}
    ~AttachedTask() { call_slot<uint32_t>(main_interface(), TAMZEL_SLOT_TASK_DETACH, kNone); }
    AttachedTask(const AttachedTask&) = delete;
    AttachedTask& operator=(const AttachedTask&) = delete;
    bool attached() const { return ok_; }

private:
    static constexpr amiga::TagItem kNone[] = {{amiga::TAG_DONE, 0}};
    bool ok_;
};

// in_tasks with every task attached for the length of body(t); a task
// whose attach fails fails the test and runs nothing.
template <class F>
void in_attached_tasks(int tasks, F body) {
    in_tasks(tasks, [&body](int t) {
        AttachedTask task;
        if (!task.attached()) {
            ADD_FAILURE() << "task " << t << " did not attach";
            return;
        }
        body(t);
    });
}

}  // namespace tamzel_test

#endif
