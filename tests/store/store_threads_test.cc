// The file loader shared by tasks: each opens and reads the same files
// through the URI store, the first fetches racing to put the loader into
// the library context's loader store.
#include <vector>

#include "internal/store_impl.h"
#include "support/opener.h"
#include "tests/x509_store/store_fixtures.h"

namespace {

using namespace store_test;

using StoreThreads = Scratch;

int count_certs(const char* uri) {
    VARL_STORE_CTX* s = VARL_STORE_open_ex(uri, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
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

}  // namespace
