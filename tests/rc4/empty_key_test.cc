// Callers always give a key; without one, the set-ups read nothing and
// behave as for a single zero byte.
#include <gtest/gtest.h>

#include <cstring>

#include "varnel/blowfish.h"
#include "varnel/rc2.h"
#include "varnel/rc4.h"

namespace {

TEST(EmptyKeys, SetupsReadNoKeyBytes) {
    const unsigned char zero = 0;
    RC4_STATE a, b;
    RC4_prepare_key(&a, 0, nullptr);
    RC4_prepare_key(&b, 1, &zero);
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    BF_SCHED c, d;
    BF_prepare_key(&c, 0, nullptr);
    BF_prepare_key(&d, 1, &zero);
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
    RC2_SCHED e, f;
    RC2_prepare_key(&e, 0, nullptr, 64);
    RC2_prepare_key(&f, 1, &zero, 64);
    EXPECT_EQ(std::memcmp(&e, &f, sizeof e), 0);
}

}  // namespace
