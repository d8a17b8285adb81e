// One X25519 key pair, one P-256 key pair and one fetched exchange method
// shared by several tasks: each derives on contexts of its own while the
// others do, through the keys' references and the method's count.
#include <gtest/gtest.h>

#include <vector>

#include "kex/kex_util.h"
#include "support/opener.h"
#include "tamzel/tamzel.h"

namespace {

using namespace kex_test;

Pkey generate(const char* type, const char* group) {
    Ctx g(EVP_PKEY_CTX_create_for_name(nullptr, type, nullptr));
    EVP_PKEY* k = nullptr;
    EXPECT_EQ(EVP_PKEY_keygen_start(g.get()), 1);
    if (group != nullptr) {
        EXPECT_EQ(EVP_PKEY_CTX_set_group_name(g.get(), group), 1);
    }
    EXPECT_EQ(EVP_PKEY_generate(g.get(), &k), 1);
    return Pkey(k);
}

TEST(KexThreads, SharedKeysAndMethod) {
    Pkey xa = generate("X25519", nullptr), xb = generate("X25519", nullptr);
    Pkey ea = generate("EC", "prime256v1"), eb = generate("EC", "prime256v1");
    ASSERT_TRUE(xa && xb && ea && eb);
    const Bytes x_want = derive(xa.get(), xb.get()).secret, e_want = derive(ea.get(), eb.get()).secret;
    ASSERT_EQ(x_want.size(), 32u);
    ASSERT_EQ(e_want.size(), 32u);
    EVP_EXCHANGE_METHOD* m = EVP_EXCHANGE_METHOD_obtain(nullptr, "X25519", nullptr);
    ASSERT_NE(m, nullptr);
    constexpr int kTasks = 4;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_attached_tasks(kTasks, [&](int t) {
        for (int i = 0; i < 6; ++i) {
            EVP_EXCHANGE_METHOD* own = EVP_EXCHANGE_METHOD_obtain(nullptr, "X25519", nullptr);
            if (own != m) bad[t]++;
            EVP_EXCHANGE_METHOD_release(own);
            if (derive(xb.get(), xa.get()).secret != x_want) bad[t]++;
            if (derive(eb.get(), ea.get()).secret != e_want) bad[t]++;
        }
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << t;
    EVP_EXCHANGE_METHOD_release(m);
}

}  // namespace
