// A shared Ed448 key: tasks take and drop references and sign with it side
// by side; the last release frees it.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "internal/curve448.h"
#include "internal/ecx.h"
#include "support/hex.h"
#include "support/opener.h"

namespace {

// Signs a one-byte message once for reference, then has four tasks each sign it three times with
// the same key, holding a reference of their own around each signature. Ed448 signing is
// deterministic, so each signature must equal the first one byte for byte. The main task keeps its
// reference until the tasks are joined, and the count must then be back at 1.
TEST(EcxThreads, SharedKeyReferencesAndSigning) {
    const auto priv = tamzel_test::hex(
        "c4eab05d357007c632f3dbb48489924d552b08fe0c353a0d4a1f00acda2c463afbea67c5e8d2877c5e3bc397a659949ef8021e954e0a12274e");
    ECX_KEY* key = varl_ecx_key_op(nullptr, priv.data(), static_cast<int>(priv.size()), VARL_NID_ED448,
                                   ECX_KEY_OP_PRIVATE, nullptr, nullptr);
    ASSERT_NE(key, nullptr);
    const uint8_t msg[1] = {0x03};
    // An Ed448 signature is two halves of 57 bytes.
    uint8_t want[114];
    ASSERT_EQ(varl_ed448_signature_create(nullptr, want, msg, 1, key->pubkey, key->privkey, nullptr, 0, nullptr), 1);
    std::vector<std::thread> tasks;
    int ok[4] = {};
    for (int t = 0; t < 4; ++t) {
        tasks.emplace_back([&, t] {
            tamzel_test::InOpener in;
            for (int i = 0; i < 3; ++i) {
                if (varl_ecx_key_retain(key) != 1) return;
                uint8_t sig[114];
                const bool same =
                    varl_ed448_signature_create(nullptr, sig, msg, 1, key->pubkey, key->privkey, nullptr, 0, nullptr) ==
                        1 &&
                    std::memcmp(sig, want, sizeof sig) == 0;
                varl_ecx_key_release(key);
                if (!same) return;
            }
            // Reached only after all three rounds; each task writes its own slot, so no lock is
            // needed.
            ok[t] = 1;
        });
    }
    for (auto& t : tasks) t.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(ok[t], 1) << t;
    EXPECT_EQ(key->references, 1);
    varl_ecx_key_release(key);
}

}  // namespace
