// SEED-SRC over the stand-in timer.device, and TEST-RAND.
#include <gtest/gtest.h>

#include "amiga/standin.h"
#include "rand_gen.h"
#include "runtime/attached.h"

namespace {

using amiga::standin::entropy_reads;
using amiga::standin::set_entropy_actual;
using tamzel_test::Bytes;
using tamzel_test::Gen;
using tamzel_test::kLibProv;
using tamzel_test::raised;

const amiga::TagItem kNoTags[] = {{amiga::TAG_DONE, 0}};

// What one get-seed call of a fresh, instantiated SEED-SRC gave in a new
// attached task: the length and the entropy reads it made.
struct Gathered {
    size_t len = 0;
    long reads = 0;
    Bytes seed;
};

// A failed ASSERT_EQ leaves only the lambda, so the caller then gets the defaults: length 0, no
// reads and an empty seed.
Gathered gather_in_new_task(int entropy, size_t min_len, size_t max_len) {
    Gathered g;
    tamzel_test::run_attached(kNoTags, [&] {
        Gen src(varl_seed_src_functions);
        ASSERT_EQ(src.instantiate(), 1);
        // The counter runs on across calls, so the reads are taken as a difference. Sampling after
        // instantiate keeps reads made there out of it.
        long before = entropy_reads();
        unsigned char* buf = nullptr;
        g.len = src.get_seed(&buf, entropy, min_len, max_len);
        g.reads = entropy_reads() - before;
        if (g.len) {
            // The bytes are copied first because clear_seed takes the buffer back. With length 0
            // there is nothing to copy or return.
            g.seed.assign(buf, buf + g.len);
            src.clear_seed(buf, g.len);
        }
    });
    return g;
}

class SeedSrc : public ::testing::Test {
protected:
    void TearDown() override {
        set_entropy_actual(-1);
        amiga::standin::clear_failures();
        ERR_empty_queue();
    }
};

TEST_F(SeedSrc, RefusesAParentAndReportsItsLimits) {
    Gen t(varl_test_rng_functions);
    Gen bad(varl_seed_src_functions, &t);
    EXPECT_EQ(bad.ctx(), nullptr);
    EXPECT_TRUE(raised(kLibProv, 229));
    // This source is not instantiated: its limits can still be read, while generate and reseed
    // both fail with reason 193.
    Gen src(varl_seed_src_functions);
    EXPECT_EQ(src.get_uint("strength"), 1024u);
    EXPECT_EQ(src.get_size("max_request"), 128u);
    unsigned char out[16];
    EXPECT_EQ(src.generate(out, 16), 0);
    EXPECT_TRUE(raised(kLibProv, 193));
    EXPECT_EQ(src.reseed(0, {}, {}), 0);
    EXPECT_TRUE(raised(kLibProv, 193));
    EXPECT_EQ(src.state(), 0);
}

TEST_F(SeedSrc, GathersFromTheEntropyUnit) {
    // 256 bits with a minimum of 48 bytes: a full block, then 16 bytes.
    Gathered g = gather_in_new_task(256, 48, 1000);
    EXPECT_EQ(g.len, 48u);
    EXPECT_EQ(g.reads, 2);
    EXPECT_NE(g.seed, Bytes(48, 0));
}

TEST_F(SeedSrc, FallsBackToTimerJitterWhenTheUnitIsMissingOrFails) {
    for (const char* point : {"OpenDevice:timer.device:5", "DoIO:entropy"}) {
        SCOPED_TRACE(point);
        amiga::standin::fail(point);
        // Jitter is credited 2 bits a byte: 256 bits take 128 bytes.
        long waits = amiga::standin::last_timer_wait().count;
        Gathered g = gather_in_new_task(256, 48, 1000);
        EXPECT_EQ(g.len, 128u);
        // The wait count also runs on, so its growth is compared, with 4 * 28 = 112 as a lower
        // bound that leaves room for more waits.
        EXPECT_GE(amiga::standin::last_timer_wait().count - waits, 4 * 28);
        EXPECT_EQ(amiga::standin::last_timer_wait().micros, 1u);
        // Held to 48 bytes, jitter cannot carry 256 bits: no seed.
        EXPECT_EQ(gather_in_new_task(256, 48, 48).len, 0u);
        // Cleared inside the loop so that the second round meets only its own failure point.
        amiga::standin::clear_failures();
    }
}

TEST_F(SeedSrc, ShortZeroAndOverlongReads) {
    set_entropy_actual(8);
    Gathered short_reads = gather_in_new_task(256, 48, 1000);
    EXPECT_EQ(short_reads.len, 48u);
    // At 8 bytes a read, 48 bytes take 48 / 8 = 6 reads.
    EXPECT_EQ(short_reads.reads, 6);
    // A read that delivers nothing ends the unit's phase; jitter fills in.
    set_entropy_actual(0);
    Gathered zero = gather_in_new_task(256, 48, 1000);
    EXPECT_EQ(zero.reads, 1);
    EXPECT_EQ(zero.len, 128u);
    // A device claiming more than the block it was given counts as the block.
    set_entropy_actual(100);
    Gathered overlong = gather_in_new_task(256, 48, 1000);
    EXPECT_EQ(overlong.len, 48u);
    // Had the claim of 100 been believed, the first read would have covered all 48 bytes and the
    // count would be 1.
    EXPECT_EQ(overlong.reads, 2);
}

TEST_F(SeedSrc, TooSmallAMaximumIsRefusedBeforeGathering) {
    Gen src(varl_seed_src_functions);
    ASSERT_EQ(src.instantiate(), 1);
    unsigned char* buf = nullptr;
    long before = entropy_reads();
    // 256 bits need at least 32 bytes, so a maximum of 31 is one byte short.
    EXPECT_EQ(src.get_seed(&buf, 256, 16, 31), 0u);
    EXPECT_TRUE(raised(kLibProv, 186));
    EXPECT_EQ(entropy_reads(), before);
}

TEST_F(SeedSrc, AnUnattachedTaskGathersNothing) {
    // Both results start at 1, so a 0 afterwards shows that the lambda got as far as setting them.
    size_t len = 1;
    unsigned char out[16];
    int generated = 1;
    tamzel_test::run_unattached([&] {
        Gen src(varl_seed_src_functions);
        ASSERT_EQ(src.instantiate(), 1);
        unsigned char* buf = nullptr;
        len = src.get_seed(&buf, 128, 16, 100);
        generated = src.generate(out, sizeof(out));
    });
    EXPECT_EQ(len, 0u);
    EXPECT_EQ(generated, 0);
}

TEST_F(SeedSrc, SeedsADrbgChain) {
    tamzel_test::run_attached(kNoTags, [] {
        Gen src(varl_seed_src_functions);
        ASSERT_EQ(src.instantiate(), 1);
        // Each generator is declared after its parent, so destruction in reverse order removes the
        // child first.
        Gen primary(varl_drbg_ctr_functions, &src);
        ASSERT_EQ(primary.set_utf8("cipher", "AES-256-CTR"), 1);
        ASSERT_EQ(primary.instantiate(256, 1), 1);
        Gen child(varl_drbg_hash_functions, &primary);
        ASSERT_EQ(child.set_utf8("digest", "SHA2-256"), 1);
        ASSERT_EQ(child.instantiate(), 1);
        Bytes a = child.generate(64), b = child.generate(64);
        EXPECT_EQ(a.size(), 64u);
        EXPECT_NE(a, b);
        unsigned char out[128];
        // 128 bytes is exactly the max_request that the source reports.
        EXPECT_EQ(src.generate(out, sizeof(out), 256), 1);
    });
}

// ---- TEST-RAND ----

Bytes counting(size_t n) {
    Bytes b(n);
    // Each byte equals its index, so a slice shows where it was taken from. Values would repeat
    // after 255.
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(i);
    return b;
}

TEST(TestRand, HandsOutItsEntropyFrontToBack) {
    Gen t(varl_test_rng_functions);
    tamzel_test::feed(t, 256, counting(48), {});
    ASSERT_EQ(t.instantiate(256), 1);
    Bytes first, all = counting(48);
    for (int i = 0; i < 3; i++) {
        Bytes got = t.generate(16);
        ASSERT_EQ(got, Bytes(all.begin() + 16 * i, all.begin() + 16 * (i + 1)));
        if (i == 0) first = got;
    }
    unsigned char out[16];
    EXPECT_EQ(t.generate(out, 16), 0);
    // Instantiating again rewinds to the front of the same entropy without a new feed.
    ASSERT_EQ(t.uninstantiate(), 1);
    ASSERT_EQ(t.instantiate(), 1);
    EXPECT_EQ(t.generate(16), first);
    // 32 bytes are left here, so it is the strength of 257, above 256, that is refused.
    EXPECT_EQ(t.generate(out, 16, 257), 0);
}

TEST(TestRand, StrengthNonceAndSeed) {
    Gen t(varl_test_rng_functions);
    unsigned char out[4];
    ASSERT_EQ(t.set_octets("test_entropy", counting(8)), 1);
    EXPECT_EQ(t.generate(out, 4, 1), 0);  // strength still 0
    EXPECT_EQ(t.generate(out, 4, 0), 1);
    auto nonce = tamzel_test::rand_fn<size_t (*)(void*, unsigned char*, unsigned, size_t, size_t)>(
        t.dispatch(), VARL_FUNC_RAND_NONCE);
    EXPECT_EQ(nonce(t.ctx(), nullptr, 0, 0, 0), 0u);
    ASSERT_EQ(t.set_octets("test_nonce", counting(11)), 1);
    // The stored nonce's full length of 11 comes back although the last two arguments are 1 and 2.
    EXPECT_EQ(nonce(t.ctx(), nullptr, 0, 1, 2), 11u);
    unsigned char* seed = nullptr;
    EXPECT_EQ(t.get_seed(&seed, 128, 0, 5), 5u);
    // The seed starts at the front of the entropy, although generate has already handed out 4
    // bytes.
    EXPECT_EQ(seed[4], 4);
    EXPECT_EQ(tamzel_test::rand_fn<void (*)(void)>(t.dispatch(), VARL_FUNC_RAND_CLEAR_SEED), nullptr);
}

TEST(TestRand, MakesAChildReproducible) {
    Bytes outputs[2];
    for (Bytes& out : outputs) {
        Gen t(varl_test_rng_functions);
        tamzel_test::feed(t, 256, counting(64), counting(16));
        Gen d(varl_drbg_ctr_functions, &t);
        ASSERT_EQ(d.set_utf8("cipher", "AES-256-CTR"), 1);
        ASSERT_EQ(d.instantiate(), 1);
        out = d.generate(100);
    }
    EXPECT_EQ(outputs[0], outputs[1]);
    // Two empty results would also compare equal, so the size is checked as well.
    EXPECT_EQ(outputs[0].size(), 100u);
}

}  // namespace
