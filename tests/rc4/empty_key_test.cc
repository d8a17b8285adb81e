// Callers always give a key; without one, the RC4 set-up reads nothing
// and behaves as for a single zero byte.
#include <gtest/gtest.h>

#include <cstring>

#include "varnel/rc4.h"

namespace {

TEST(EmptyKeys, Rc4SetupReadsNoKeyBytes) {
    const unsigned char zero = 0;
    RC4_STATE a, b;
    RC4_prepare_key(&a, 0, nullptr);
    RC4_prepare_key(&b, 1, &zero);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

}  // namespace
