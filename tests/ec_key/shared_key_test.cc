// One EC key shared by several tasks: each takes a reference, signs and
// verifies with it and derives the same shared secret, then lets its
// reference go; the key ends with its first holder's one. Keys of several
// tasks on one named curve share its group.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/ec_key/ec_key_util.h"

using namespace ec_key_test;

namespace {

TEST(EcSharedKey, SignAndDeriveInSeveralTasks) {
    Ctx ctx(BN_CTX_create());
    Key k = key_on("P-256", ctx.get()), peer = key_on("P-256", ctx.get());
    ASSERT_TRUE(EC_KEY_generate_key(k.get()) && EC_KEY_generate_key(peer.get()));
    Bytes want(32);
    ASSERT_EQ(ECDH_compute_key(want.data(), 32, EC_KEY_peek_public_point(peer.get()), k.get(), nullptr), 32);
    constexpr int kTasks = 4;
    int verified[kTasks] = {};
    Bytes got[kTasks];
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        EC_KEY* mine = k.get();
        EC_KEY_retain(mine);
        const unsigned char dg[32] = {static_cast<unsigned char>(t)};
        ECDSA_SIG* sig = ECDSA_sign_to_record(dg, 32, mine);
        verified[t] = sig != nullptr ? ECDSA_do_verify(dg, 32, sig, mine) : -2;
        ECDSA_SIG_release(sig);
        got[t].resize(32);
        ECDH_compute_key(got[t].data(), 32, EC_KEY_peek_public_point(peer.get()), mine, nullptr);
        EC_KEY_release(mine);
    });
    for (int t = 0; t < kTasks; ++t) {
        EXPECT_EQ(verified[t], 1) << t;
        EXPECT_EQ(got[t], want) << t;
    }
    EXPECT_EQ(k->reference_count, 1);
}

// Each task makes keys on P-256 (sharing the context's group with the
// other tasks' keys), signs and verifies with them, changes the point form
// of every other one (which takes a group of its own) and releases them;
// the first task's key, made before, still works afterwards.
TEST(EcSharedKey, TasksMakeAndDropKeysOnOneSharedGroup) {
    Key first(EC_KEY_create_by_curve_name(415));
    ASSERT_TRUE(first && EC_KEY_generate_key(first.get()));
    constexpr int kTasks = 4;
    constexpr int kRounds = 8;
    int good[kTasks] = {};
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        for (int i = 0; i < kRounds; ++i) {
            Key k(EC_KEY_create_by_curve_name(415));
            if (!k || !EC_KEY_generate_key(k.get())) continue;
            Key copy(EC_KEY_duplicate(k.get()));
            if (!copy) continue;
            if (i % 2 == 1) EC_KEY_put_point_form(copy.get(), EC_POINT_FORM_COMPRESSED);
            const unsigned char dg[32] = {static_cast<unsigned char>(t), static_cast<unsigned char>(i)};
            Sig sig(ECDSA_sign_to_record(dg, 32, k.get()));
            if (sig && ECDSA_do_verify(dg, 32, sig.get(), copy.get()) == 1 &&
                (EC_KEY_peek_group(copy.get()) == EC_KEY_peek_group(k.get())) == (i % 2 == 0))
                ++good[t];
        }
    });
    for (int t = 0; t < kTasks; ++t) EXPECT_EQ(good[t], kRounds) << t;
    const unsigned char dg[32] = {0xee};
    Sig sig(ECDSA_sign_to_record(dg, 32, first.get()));
    ASSERT_TRUE(sig);
    EXPECT_EQ(ECDSA_do_verify(dg, 32, sig.get(), first.get()), 1);
}

}  // namespace
