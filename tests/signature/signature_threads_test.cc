// One key and one fetched signature method shared by several tasks: each
// signs and verifies on contexts of its own while the others do, through
// the key's export cache and the method's reference count.
#include <gtest/gtest.h>

#include <vector>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/signature/sig_support.h"

namespace {

using namespace sig_test;

TEST(SignatureThreads, SharedKeyAndMethod) {
    Key key = legacy_key(rsa_test::load_pkcs1("pkcs1-v2.1/pss-vect.txt").at(0).key);
    ASSERT_TRUE(key);
    EVP_SIGN_METHOD* m = EVP_SIGN_METHOD_obtain(nullptr, "RSA", nullptr);
    ASSERT_NE(m, nullptr);
    Bytes msg(100, 0x61);
    const Bytes want = digest_sign(key.get(), "SHA2-256", msg);
    ASSERT_EQ(want.size(), 128u);
    constexpr int kTasks = 4;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        // A task of the opener, so that its generators go when it leaves.
        for (int i = 0; i < 6; ++i) {
            EVP_SIGN_METHOD* own = EVP_SIGN_METHOD_obtain(nullptr, "RSA", nullptr);
            if (own != m) bad[t]++;
            EVP_SIGN_METHOD_release(own);
            if (digest_sign(key.get(), "SHA2-256", msg) != want) bad[t]++;
            if (digest_verify(key.get(), "SHA2-256", msg, want) != 1) bad[t]++;
        }
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << t;
    EVP_SIGN_METHOD_release(m);
}

}  // namespace
