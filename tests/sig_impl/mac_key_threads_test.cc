// One MAC key shared by the signature contexts of several tasks: each
// takes and drops references and signs with it; the count ends where it
// started and every task's MAC is the same.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/prov_mac_legacy_kmgmt.h"
#include "internal/prov_tables.h"
#include "support/opener.h"
#include "tests/sig_impl/sig_call.h"

using namespace sig_test;

namespace {

TEST(MacKeyThreads, SharedKeySignsOnEveryTask) {
    constexpr int kTasks = 4;
    ProvCtx prov;
    auto* key =
        static_cast<mac_key*>(fn<void* (*)(void*)>(varl_mac_legacy_keymgmt_functions, EVP_KM_NEW)(prov.ctx));
    const Bytes k = tamzel_test::hex("4a656665");
    VARL_PARAM params[] = {octets("priv", k), end()};
    ASSERT_EQ(fn<int (*)(void*, int, const VARL_PARAM*)>(varl_mac_legacy_keymgmt_functions, EVP_KM_IMPORT)(
                  key, EVP_KEY_PARTS_PRIVATE, params),
              1);
    std::vector<std::string> tags(kTasks);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int round = 0; round < 8; ++round) {
            SigCtx s(varl_mac_legacy_hmac_signature_functions);
            if (s.digest_sign_init("SHA256", key) != 1) return;
            s.update(Bytes{'w', 'h', 'a', 't'});
            Bytes out;
            if (s.sign_final(&out, 64) == 1) tags[t] = tamzel_test::to_hex(out);
        }
    });
    for (int t = 0; t < kTasks; ++t) EXPECT_EQ(tags[t], tags[0]);
    EXPECT_EQ(tags[0].size(), 64u);
    EXPECT_EQ(key->refcnt, 1);
    varl_mac_key_free(key);
}

}  // namespace
