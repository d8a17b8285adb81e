// A costly fixture made once, on first use, and shared by every case of the
// program. It is released when the last case has run, while the library is
// still open: objects of the library kept past its closing would show as
// leaks of what they hold (locks, provider references).
#pragma once

#include <gtest/gtest.h>

namespace tamzel_test {

template <class T>
T& shared_fixture() {
    struct Holder : testing::Environment {
        T* value = nullptr;
        void TearDown() override {
            delete value;
            value = nullptr;
        }
    };
    static Holder* holder = [] {
        auto* h = new Holder;
        testing::AddGlobalTestEnvironment(h);  // googletest owns it
        return h;
    }();
    if (holder->value == nullptr) holder->value = new T;
    return *holder->value;
}

}  // namespace tamzel_test
