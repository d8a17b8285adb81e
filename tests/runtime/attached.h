// Runs code in a new task attached to the test opener with the given tags.
#ifndef TAMZEL_TESTS_RUNTIME_ATTACHED_H
#define TAMZEL_TESTS_RUNTIME_ATTACHED_H

#include <thread>
#include <utility>

#include "amiga/exec.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"

namespace tamzel_test {

template <class F>
void run_attached(const amiga::TagItem* tags, F&& f) {
    std::thread t([&] {
        InOpener in;
        ASSERT_EQ(call_slot<uint32_t>(main_interface(), TAMZEL_SLOT_TASK_ATTACH, tags), 0u);
        f();
        const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
        call_slot<uint32_t>(main_interface(), TAMZEL_SLOT_TASK_DETACH, none);
    });
    t.join();
}

// Runs code in a new task that never attached.
template <class F>
void run_unattached(F&& f) {
    std::thread t([&] {
        InOpener in;
        f();
    });
    t.join();
}

// Another opener of the library, with the calling task attached to it.
class OtherOpener {
public:
    OtherOpener() {
        base_ = amiga::exec_interface()->OpenLibrary(TAMZEL_LIBRARY_NAME, TAMZEL_LIBRARY_VERSION);
        if (!base_) return;
        main_ = amiga::extended(base_)->IMain;
        const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
        call_slot<uint32_t>(main_, TAMZEL_SLOT_TASK_ATTACH, none);
    }
    ~OtherOpener() {
        if (!base_) return;
        const amiga::TagItem none[] = {{amiga::TAG_DONE, 0}};
        call_slot<uint32_t>(main_, TAMZEL_SLOT_TASK_DETACH, none);
        amiga::exec_interface()->CloseLibrary(base_);
    }
    OtherOpener(const OtherOpener&) = delete;
    OtherOpener& operator=(const OtherOpener&) = delete;
    bool ok() const { return base_ != nullptr; }
    void* data() const { return main_->Data.EnvironmentVector; }

private:
    amiga::Library* base_ = nullptr;
    amiga::Interface* main_ = nullptr;
};

// Clears injected failures when a test ends.
struct NoFailures {
    ~NoFailures();
};

}  // namespace tamzel_test

#endif
