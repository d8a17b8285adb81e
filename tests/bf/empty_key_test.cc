// Callers always give a key; without one, the Blowfish set-up reads nothing
// and behaves as for a single zero byte.
#include <gtest/gtest.h>

#include <cstring>

#include "varnel/blowfish.h"

namespace {

TEST(EmptyKeys, BlowfishSetupReadsNoKeyBytes) {
    const unsigned char zero = 0;
    BF_SCHED c, d;
    BF_prepare_key(&c, 0, nullptr);
    BF_prepare_key(&d, 1, &zero);
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
}

}  // namespace
