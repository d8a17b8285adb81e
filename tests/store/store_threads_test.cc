// The file loader shared by tasks: each opens and reads the same files
// through the URI store, the first fetches racing to put the loader into
// the library context's loader store; and the registry of loaders walked
// by some tasks while others add and remove theirs.
#include <string>
#include <vector>

#include "internal/store_impl.h"
#include "support/opener.h"
#include "tests/x509_store/store_fixtures.h"

namespace {

using namespace store_test;

using StoreThreads = Scratch;

int count_certs(const char* uri) {
    VARL_STORE_HANDLE* s = VARL_STORE_open_ex(uri, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (s == nullptr) return -1;
    int n = 0;
    while (VARL_STORE_INFO* info = VARL_STORE_load_next(s)) {
        n += VARL_STORE_INFO_view_CERT(info) != nullptr ? 1 : 0;
        VARL_STORE_INFO_release(info);
    }
    VARL_STORE_dispose(s);
    return n;
}

TEST_F(StoreThreads, TasksReadFilesThroughOneLoader) {
    write("two.pem", pem(cert("GoodCACert").get()) + pem(cert("TrustAnchorRootCertificate").get()));
    write("d/one.pem", pem(cert("GoodCACert").get()));
    ASSERT_EQ(varl_store_loader_cache_clear(nullptr), 1);
    constexpr int kTasks = 4;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (int round = 0; round < 8; round++) {
            if (count_certs("XS:two.pem") != 2) bad[t]++;
            if (count_certs("XS:d") != 0) bad[t]++;  // a directory gives names only
        }
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << "task " << t;
}

TEST_F(StoreThreads, TheRegistryIsWalkedWhileOthersChangeIt) {
    auto fill = [](const std::string&, std::vector<VARL_STORE_INFO*>*) { return true; };
    TestLoader kept("kept", fill);
    ASSERT_TRUE(kept.ok());
    constexpr int kTasks = 4;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        const std::string scheme = "task" + std::to_string(t);
        for (int round = 0; round < 50; round++) {
            if (t % 2 == 0) {
                // Every walk sees the loader no one removes.
                int seen = 0;
                auto count = [](const VARL_STORE_LOADER* l, void* arg) {
                    if (std::string(VARL_STORE_LOADER_view_scheme(l)) == "kept") ++*static_cast<int*>(arg);
                };
                if (VARL_STORE_walk_loaders(count, &seen) != 1 || seen != 1) bad[t]++;
            } else {
                // A loader of the task's own that opens nothing.
                VARL_STORE_LOADER* mine = VARL_STORE_LOADER_new(nullptr, scheme.c_str());
                auto none = [](const VARL_STORE_LOADER*, const char*, const UI_METH*, void*) {
                    return static_cast<VARL_STORE_LOADER_CTX*>(nullptr);
                };
                auto zero = [](VARL_STORE_LOADER_CTX*) { return 0; };
                if (mine == nullptr) {
                    bad[t]++;
                    continue;
                }
                VARL_STORE_LOADER_put_open(mine, none);
                VARL_STORE_LOADER_put_load(mine, [](VARL_STORE_LOADER_CTX*, const UI_METH*, void*) {
                    return static_cast<VARL_STORE_INFO*>(nullptr);
                });
                VARL_STORE_LOADER_put_eof(mine, zero);
                VARL_STORE_LOADER_put_error(mine, zero);
                VARL_STORE_LOADER_put_close(mine, zero);
                if (VARL_STORE_add_loader(mine) != 1 || VARL_STORE_remove_loader(scheme.c_str()) != mine) bad[t]++;
                VARL_STORE_LOADER_release(mine);
            }
        }
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << "task " << t;
}

}  // namespace
