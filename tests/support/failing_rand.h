// A replacement random method that gives no bytes (its bytes function
// answers -1), installed for one scope: every caller must treat that as
// failure. The built-in method comes back at the end of the scope.
#ifndef TAMZEL_TESTS_FAILING_RAND_H
#define TAMZEL_TESTS_FAILING_RAND_H

#include "varnel/err.h"
#include "varnel/rand.h"

namespace tamzel_test {

class FailingRandom {
public:
    explicit FailingRandom(int result = -1) {
        result_() = result;
        RAND_install_method(&kMethod);
    }
    ~FailingRandom() {
        RAND_install_method(nullptr);
        ERR_empty_queue();
    }
    FailingRandom(const FailingRandom&) = delete;
    FailingRandom& operator=(const FailingRandom&) = delete;

private:
    static int& result_() {
        static int r = -1;
        return r;
    }
    static int bytes(unsigned char*, int) { return result_(); }
    static constexpr RAND_FUNCTIONS kMethod = {nullptr, &FailingRandom::bytes, nullptr, nullptr, nullptr, nullptr};
};

}  // namespace tamzel_test

#endif
