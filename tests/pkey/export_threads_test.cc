// Several tasks export one key to another provider's key manager at once:
// the export runs unlocked and the publication under the exclusive lock, so
// every task gets the same key data and one cache entry remains.
#include "tests/pkey/pkey_support.h"

#include <thread>
#include <vector>

#include "support/opener.h"
#include "tamzel/tamzel.h"

using namespace pkey_test;

namespace {

// Runs fn(t) on kTasks tasks of the opener at once and waits for them.
constexpr int kTasks = 4;
template <class F>
void on_tasks(F fn) {
    tamzel_test::in_attached_tasks(kTasks, [&fn](int t) { fn(static_cast<size_t>(t)); });
}

class ExportRace : public TwoProviders {};

TEST_F(ExportRace, RacingExportersLeaveOneEntry) {
    Km km = manager("RSA", "default");
    Km twin = manager("RSA", "twin");
    ASSERT_TRUE(km && twin);
    for (int round = 0; round < 3; ++round) {
        Key k = provider_key(km.get(), rsa_params(kRsa10, 10, true).get());
        ASSERT_NE(k, nullptr);
        std::vector<void*> got(kTasks, nullptr);
        on_tasks([&](size_t t) { got[t] = evp_keymgmt_util_export_to_other(k.get(), twin.get()); });
        ASSERT_NE(got[0], nullptr);
        for (void* g : got) EXPECT_EQ(g, got[0]);
        EXPECT_EQ(cache_entries(k.get()), 1);
        // Racing downgrades publish one legacy copy.
        std::vector<RSA*> legacy(kTasks, nullptr);
        on_tasks([&](size_t t) { legacy[t] = EVP_PKEY_borrow_RSA(k.get()); });
        ASSERT_NE(legacy[0], nullptr);
        for (RSA* r : legacy) EXPECT_EQ(r, legacy[0]);
    }
}

}  // namespace
