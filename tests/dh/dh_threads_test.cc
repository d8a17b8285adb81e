// One DH object and one DSA object used by several tasks at once: the
// Montgomery context for p is made once under the object's lock, and the
// references are counted under it.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "ffc/ffc_test_util.h"
#include "internal/dh.h"
#include "internal/dsa.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"

namespace {

TEST(DhThreads, SharedObjectAgreesAcrossTasks) {
    DH* a = DH_create_by_group_id(FFC_ID_FFDHE2048);
    DH* b = DH_create_by_group_id(FFC_ID_FFDHE2048);
    ASSERT_TRUE(DH_make_key(a) && DH_make_key(b));
    std::vector<unsigned char> want(256);
    ASSERT_EQ(DH_derive_secret_padded(want.data(), DH_peek_pub(b), a), 256);
    // A fresh object: its Montgomery context is made by whichever task is first.
    DH* shared = varl_dh_duplicate(a, 0x7);
    ASSERT_NE(shared, nullptr);
    constexpr int kTasks = 4;
    std::vector<unsigned char> got[kTasks];
    tamzel_test::in_attached_tasks(kTasks, [&](int i) {
        DH_retain(shared);
        got[i].resize(256);
        // Two peers in turn: tasks race to replace the object's last
        // peer value that passed.
        std::vector<unsigned char> other(256);
        for (int n = 0; n < 3; ++n) {
            DH_derive_secret_padded(got[i].data(), DH_peek_pub(b), shared);
            DH_derive_secret_padded(other.data(), DH_peek_pub(a), shared);
        }
        DH_release(shared);
    });
    for (const auto& g : got) EXPECT_EQ(g, want);
    DH_release(shared);
    DH_release(a);
    DH_release(b);
}

TEST(DhThreads, SharedDsaKeySignsAndVerifiesAcrossTasks) {
    DSA* params = DSA_create();
    const unsigned char seed[20] = {0xcd, 0x87, 0x39, 0x71, 0x0c, 0xe4, 0x10, 0x62, 0x19, 0x63,
                                    0xe5, 0x2c, 0x26, 0x38, 0xae, 0x37, 0x0e, 0xa8, 0x2c, 0x9b};
    ASSERT_TRUE(DSA_make_parameters(params, 1024, seed, 20, nullptr, nullptr, nullptr));
    ASSERT_TRUE(DSA_make_key(params));
    DSA* shared = varl_dsa_duplicate(params, 0x7);
    constexpr int kTasks = 4;
    int verified[kTasks] = {};
    tamzel_test::in_attached_tasks(kTasks, [&](int i) {
        const unsigned char digest[20] = {static_cast<unsigned char>(i)};
        DSA_SIG* sig = DSA_sign_digest(digest, 20, shared);
        // Repeated: the second verification on the object makes the shared
        // verification table, which tasks may race to publish.
        verified[i] = sig != nullptr ? 1 : -2;
        for (int round = 0; round < 3 && verified[i] == 1; ++round)
            verified[i] = DSA_verify_digest(digest, 20, sig, shared);
        DSA_SIG_release(sig);
    });
    for (int v : verified) EXPECT_EQ(v, 1);
    DSA_release(shared);
    DSA_release(params);
}

}  // namespace
