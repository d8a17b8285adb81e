// Callers always give a key; without one, the RC2 set-up reads nothing
// and behaves as for a single zero byte.
#include <gtest/gtest.h>

#include <cstring>

#include "varnel/rc2.h"

namespace {

TEST(EmptyKeys, Rc2SetupReadsNoKeyBytes) {
    const unsigned char zero = 0;
    RC2_SCHED e, f;
    RC2_prepare_key(&e, 0, nullptr, 64);
    RC2_prepare_key(&f, 1, &zero, 64);
    EXPECT_EQ(std::memcmp(&e, &f, sizeof e), 0);
}

}  // namespace
