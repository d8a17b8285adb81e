// Helpers of the error tests: a clean queue per test, a second opener whose
// data is installed for a scope, and a thread that runs in the test opener.
#ifndef TAMZEL_TESTS_ERR_SUPPORT_H
#define TAMZEL_TESTS_ERR_SUPPORT_H

#include <gtest/gtest.h>

#include <thread>

#include "core/fresh_opener.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "support/opener.h"
#include "varnel/err.h"

namespace err_test {

class ErrTest : public testing::Test {
protected:
    void SetUp() override { ERR_empty_queue(); }
    void TearDown() override { ERR_empty_queue(); }
};

// The reason of a code read once (the macro reads its argument twice).
inline int reason_of(uint32_t code) { return ERR_REASON_ID(code); }

// Records one error the way toolkit code does, with a format or none.
inline void record(int lib, int reason, const char* format = nullptr, const char* arg = nullptr) {
    ERR_open_entry();
    ERR_note_origin("crypto/x/x.cc", 7, "x_function");
    if (format)
        ERR_fill_entry(lib, reason, format, arg);
    else
        ERR_fill_entry(lib, reason, nullptr);
}

// Runs fn on a new task with the test opener's data installed.
template <class F>
void on_other_task(F fn) {
    std::thread t([&] {
        tamzel_test::InOpener in;
        fn();
    });
    t.join();
}

}  // namespace err_test

#endif
