// One key used by several tasks at once: the task that made the first
// blinding record uses it alone, every other task shares the second record
// under its lock and unblinds with its own copy of the inverse; every
// result must be right.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/opener.h"
#include "tamzel/tamzel.h"
#include "tests/rsa/rsa_test_util.h"

using namespace rsa_test;

namespace {

const amiga::TagItem kNoTags[] = {{amiga::TAG_DONE, 0}};

TEST(RsaThreads, SharedBlindingStaysCorrect) {
    const auto keys = tamzel_test::load_vectors("rsa-keys/multiprime.rsp");
    ASSERT_FALSE(keys.empty());
    for (const char* name : {"two-prime-equal-1024"}) {
        const tamzel_test::VectorCase* c = nullptr;
        for (const auto& k : keys)
            if (k.section == name) c = &k;
        ASSERT_NE(c, nullptr);
        Rsa rsa = make_key(*c);
        const int k = RSA_query_modulus_bytes(rsa.get());
        Bytes msg = c->bytes("msg");
        msg.insert(msg.begin(), static_cast<size_t>(k) - msg.size(), 0);
        Bytes sig = c->bytes("sig");
        sig.insert(sig.begin(), static_cast<size_t>(k) - sig.size(), 0);
        // This task makes the owned record.
        Bytes out(static_cast<size_t>(k));
        ASSERT_EQ(RSA_encrypt_with_private(k, msg.data(), out.data(), rsa.get(), RSA_NO_PADDING), k);
        ASSERT_EQ(out, sig);
        constexpr int kTasks = 3, kRounds = 12;  // the shared record passes its refresh at the 32nd use
        std::vector<int> good(kTasks, 0);
        std::vector<std::thread> tasks;
        for (int t = 0; t < kTasks; ++t) {
            tasks.emplace_back([&, t] {
                tamzel_test::InOpener in;
                using tamzel_test::call_slot;
                EXPECT_EQ(call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_ATTACH, kNoTags), 0u);
                Bytes o(static_cast<size_t>(k));
                for (int i = 0; i < kRounds; ++i)
                    if (RSA_encrypt_with_private(k, msg.data(), o.data(), rsa.get(), RSA_NO_PADDING) == k && o == sig)
                        ++good[static_cast<size_t>(t)];
                call_slot<uint32_t>(tamzel_test::main_interface(), TAMZEL_SLOT_TASK_DETACH, kNoTags);
            });
        }
        for (int i = 0; i < kRounds; ++i) {
            ASSERT_EQ(RSA_encrypt_with_private(k, msg.data(), out.data(), rsa.get(), RSA_NO_PADDING), k);
            EXPECT_EQ(out, sig);
        }
        for (auto& t : tasks) t.join();
        for (int t = 0; t < kTasks; ++t) EXPECT_EQ(good[static_cast<size_t>(t)], kRounds) << name << " task " << t;
    }
}

}  // namespace
