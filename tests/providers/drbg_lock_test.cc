// Generators shared between tasks: locks are taken from the child towards
// the root while children reseed from a shared primary.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "rand_gen.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::Gen;

TEST(DrbgLocking, TwoTasksReseedFromOneLockedPrimary) {
    Gen src(varl_seed_src_functions);
    ASSERT_EQ(src.instantiate(), 1);
    Gen primary(varl_drbg_ctr_functions, &src);
    ASSERT_EQ(primary.set_utf8("cipher", "AES-256-CTR"), 1);
    ASSERT_EQ(primary.enable_locking(), 1);
    Bytes outs[2];
    tamzel_test::in_attached_tasks(2, [&](int i) {
        Gen child(varl_drbg_hash_functions, &primary);
        ASSERT_EQ(child.set_utf8("digest", "SHA2-256"), 1);
        ASSERT_EQ(child.set_uint("reseed_requests", 1), 1);  // every request reseeds from the primary
        ASSERT_EQ(child.enable_locking(), 1);
        for (int k = 0; k < 200; k++) {
            ASSERT_EQ(child.lock(), 1);
            Bytes b = child.generate(32);
            child.unlock();
            ASSERT_EQ(b.size(), 32u);
            if (k == 199) outs[i] = b;
        }
    });
    EXPECT_NE(outs[0], outs[1]);
    EXPECT_EQ(primary.state(), 1);
}

TEST(DrbgLocking, TwoTasksShareOneGenerator) {
    Gen seed(varl_test_rng_functions);
    tamzel_test::feed(seed, 256, Bytes(64, 0x5A), Bytes(16, 0x11));
    Gen parent(varl_drbg_ctr_functions, &seed);
    ASSERT_EQ(parent.set_utf8("cipher", "AES-256-CTR"), 1);
    Gen shared(varl_drbg_ctr_functions, &parent);
    ASSERT_EQ(shared.set_utf8("cipher", "AES-128-CTR"), 1);
    ASSERT_EQ(shared.set_uint("reseed_requests", 3), 1);
    ASSERT_EQ(shared.enable_locking(), 1);  // enables the parent's lock first
    std::vector<Bytes> got[2];
    tamzel_test::in_attached_tasks(2, [&](int i) {
        for (int k = 0; k < 300; k++) {
            ASSERT_EQ(shared.lock(), 1);
            got[i].push_back(shared.generate(16));
            shared.unlock();
        }
    });
    // No two requests were served the same bytes.
    for (const Bytes& a : got[0])
        for (const Bytes& b : got[1]) ASSERT_NE(a, b);
}

}  // namespace
