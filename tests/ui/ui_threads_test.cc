// The PEM-callback method registers its extra-data index once per opener:
// tasks that make such methods at the same moment all get a working one.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "varnel/ui.h"

namespace {

// Answers with the caller's user data, so each task can recognise its own string. Returns the
// length without a terminator, or -1 when the buffer is too small.
int answer(char* buf, int size, int, void* u) {
    int n = static_cast<int>(std::strlen(static_cast<const char*>(u)));
    if (n > size) return -1;
    std::memcpy(buf, u, static_cast<size_t>(n));
    return n;
}

// Each task makes, uses and releases its own method and session in every round; what they share is
// the registration behind the method. A round counts when the task's own string comes back. The
// counters need no lock because each task writes just its own element.
TEST(UiThreads, PemCallbackMethodsMadeAtOnce) {
    constexpr int kTasks = 4, kRounds = 8;
    std::vector<int> good(kTasks, 0);
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        const std::string mine = "task " + std::to_string(t);
        for (int i = 0; i < kRounds; ++i) {
            UI_METH* m = UI_UTIL_pem_callback_method(answer, 0);
            UI* ui = m ? UI_new_method(m) : nullptr;
            char buf[32] = {};
            if (ui) {
                UI_attach_user_data(ui, const_cast<char*>(mine.c_str()));
                UI_queue_input_string(ui, "p", 0, buf, 0, 31);
                if (UI_process(ui) == 0 && mine == buf) ++good[static_cast<size_t>(t)];
            }
            UI_release(ui);
            UI_release_method(m);
        }
    });
    for (int t = 0; t < kTasks; ++t) EXPECT_EQ(good[static_cast<size_t>(t)], kRounds) << t;
}

}  // namespace
