// Runs a step when the scope ends, however it ends: a test that makes a
// socket, a context or a peer before its first assertion releases them on
// a failed assertion's early return as well.
#ifndef TAMZEL_TESTS_ON_EXIT_H
#define TAMZEL_TESTS_ON_EXIT_H

#include <utility>

namespace tamzel_test {

template <typename F>
class OnExit {
public:
    explicit OnExit(F step) : step_(std::move(step)) {}
    ~OnExit() { step_(); }
    OnExit(const OnExit&) = delete;
    OnExit& operator=(const OnExit&) = delete;

private:
    F step_;
};

}  // namespace tamzel_test

#endif
