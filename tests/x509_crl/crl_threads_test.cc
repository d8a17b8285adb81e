// A shared CRL whose entries are out of order: the first lookups of several
// tasks race to sort them, once, under the CRL's lock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "support/opener.h"
#include "tests/x509_crl/crl_fixtures.h"

namespace {

using namespace crl_test;

TEST(CrlThreads, FirstLookupsSortOnce) {
    Crl base = pkits("GoodCACRL");
    ASSERT_NE(base, nullptr);
    // Serials appended in descending order, after the file's 14 and 15.
    Crl crl = edited(base.get(), [](X509_CRL* c) {
        for (long s = 60; s > 20; s--)
            X509_CRL_add0_revoked(c, entry(s));
    });
    ASSERT_NE(crl, nullptr);
    ASSERT_FALSE(VARNEL_sk_in_order(X509_CRL_get0_revoked_list(crl.get())));
    constexpr int kTasks = 4;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        for (long s = 10; s <= 64; s++) {
            ASN1_INTEGER* i = integer(s);
            X509_REVOKED* r = nullptr;
            const int want = (s == 14 || s == 15 || (s > 20 && s <= 60)) ? 1 : 0;
            if (X509_CRL_find_serial(crl.get(), &r, i) != want ||
                (want == 1 && ASN1_INTEGER_compare(X509_REVOKED_get0_serial(r), i) != 0))
                bad[t]++;
            ASN1_INTEGER_destroy(i);
        }
    });
    for (int t = 0; t < kTasks; t++)
        EXPECT_EQ(bad[t], 0) << t;
}

}  // namespace
