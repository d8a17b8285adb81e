// The divsteps batches of the constant-time inversions (packed runs of at
// most 20 steps, joined) against the steps taken one at a time, with
// branches, on the low words: the same matrix and zeta for batches of 1 to
// 62 steps, delta started at 1 and at 1/2, over inputs that push the
// packed rows to their bounds (g = 0 halves one row every step, f = 1 with
// g = -1 and alternating bits swap at every chance) and seeded random ones.
#include <gtest/gtest.h>

#if defined(__SIZEOF_INT128__)
#include <cstdint>
#include <random>
#include <vector>

#include "internal/ecp_fixed_macros_portable.h"
#include "internal/ecp_fixed_divsteps.h"

namespace {

using Steps = tamzel::ec::fixed::Divsteps<255>;

struct Input {
    int64_t zeta;
    uint64_t f, g;  // f odd
};

// N steps by their definition, the matrix scaled to 62 steps.
Steps::Matrix by_steps(int n, bool half, Input in, int64_t& zeta) {
    uint64_t f = in.f, g = in.g;
    uint64_t u = uint64_t{1} << (62 - n), v = 0, q = 0, r = u;
    int64_t z = in.zeta;
    for (int i = 0; i < n; ++i) {
        if (z < 0 && (g & 1)) {  // delta > 0 and g odd: swap, g - f
            const uint64_t f0 = f, u0 = u, v0 = v;
            f = g;
            u = q;
            v = r;
            g -= f0;
            q -= u0;
            r -= v0;
            z = half ? -z - 2 : -z - 1;
        } else {
            if (g & 1) {
                g += f;
                q += u;
                r += v;
            }
            z -= 1;
        }
        g >>= 1;
        u <<= 1;
        v <<= 1;
    }
    zeta = z;
    return {u, v, q, r};
}

template <int N, bool Half>
void agree(const std::vector<Input>& inputs) {
    for (const Input& in : inputs) {
        int64_t want_zeta = 0;
        const Steps::Matrix want = by_steps(N, Half, in, want_zeta);
        Steps::Matrix got{};
        const int64_t zeta = Steps::batch<N, Half>(in.zeta, in.f, in.g, got);
        ASSERT_EQ(zeta, want_zeta) << N << " steps, half " << Half << ", f " << std::hex << in.f << " g " << in.g
                                   << std::dec << " zeta " << in.zeta;
        ASSERT_EQ(got.u, want.u) << N << " f " << std::hex << in.f << " g " << in.g;
        ASSERT_EQ(got.v, want.v) << N << " f " << std::hex << in.f << " g " << in.g;
        ASSERT_EQ(got.q, want.q) << N << " f " << std::hex << in.f << " g " << in.g;
        ASSERT_EQ(got.r, want.r) << N << " f " << std::hex << in.f << " g " << in.g;
    }
}

std::vector<Input> inputs() {
    std::vector<Input> in;
    const uint64_t fs[] = {1, 3, ~uint64_t{0}, 0x5555555555555555, 0xaaaaaaaaaaaaaaab, 0x8000000000000001,
                           0xffffffffffffffed};
    const uint64_t gs[] = {0, 1, ~uint64_t{0}, 0x5555555555555555, 0xaaaaaaaaaaaaaaaa, 0x8000000000000000,
                           0xffffffffffffffed, 0x7fffffffffffffff};
    const int64_t zetas[] = {-1, 0, 1, -2, -63, 62, -1000000, 1000000};
    for (uint64_t f : fs)
        for (uint64_t g : gs)
            for (int64_t z : zetas) in.push_back({z, f, g});
    for (uint64_t f : fs) in.push_back({-1, f, 0 - f});  // g = -f
    std::mt19937_64 rng(25519);
    for (int i = 0; i < 4000; ++i) {
        const uint64_t f = rng() | 1, g = rng() >> (rng() % 64);
        in.push_back({static_cast<int64_t>(rng() % 129) - 64, f, g});
    }
    return in;
}

TEST(Divsteps, BatchesAgreeWithSingleSteps) {
    const std::vector<Input> in = inputs();
    agree<1, false>(in);
    agree<1, true>(in);
    agree<19, true>(in);
    agree<20, false>(in);
    agree<20, true>(in);
    agree<21, false>(in);
    agree<40, true>(in);
    agree<41, false>(in);
    agree<59, true>(in);
    agree<59, false>(in);
    agree<62, false>(in);
    agree<62, true>(in);
}

}  // namespace
#endif
