// One store shared by tasks: certificates and CRLs found through a hashed
// directory (its marks under the lookup's lock, the cache under the store
// lock) while other tasks add certificates.
#include <thread>
#include <vector>

#include "support/opener.h"
#include "tests/x509_store/store_fixtures.h"

namespace {

using namespace store_test;

using StoreThreads = Scratch;

// The roots are on disk before the tasks start, so the files hold still while the tasks contend
// for the directory's marks and the store's cache.
TEST_F(StoreThreads, LookupsAndAddsFromSeveralTasks) {
    Cert base = cert("TrustAnchorRootCertificate");
    std::vector<Cert> roots;
    for (int i = 0; i < 24; i++) {
        roots.push_back(self_issued(base.get(), "Shared root " + std::to_string(i)));
        ASSERT_NE(roots.back(), nullptr);
        // The index in the name is 0 for every root, so the 24 subjects need distinct hashes: two
        // equal ones would name the same file.
        write("d/" + hash_name(X509_subject_dir_hash(roots.back().get()), "", 0), pem(roots.back().get()));
    }
    Crl crl0 = crl("TrustAnchorRootCRL");
    const unsigned long h = X509_NAME_dir_hash(X509_CRL_get0_issuer(crl0.get()), nullptr, nullptr, nullptr);
    write("d/" + hash_name(h, "r", 0), pem(pkits_crl("TrustAnchorRootCRL"), "X509 CRL"));
    Store s(X509_STORE_new());
    ASSERT_EQ(X509_STORE_use_dir(s.get(), "XS:d"), 1);

    constexpr int kTasks = 4;
    // One int per task, so no two tasks write the same element; the counts are judged after the
    // tasks have run.
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        Ctx ctx(s.get());
        for (int round = 0; round < 3; round++) {
            for (size_t k = 0; k < roots.size(); k++) {
                // Each task starts 5 roots further on, at 0, 5, 10 and 15. Task 3 at k = 10 takes
                // (10 + 15) % 24, root 1.
                const Cert& r = roots[(k + static_cast<size_t>(t) * 5) % roots.size()];
                if (t == kTasks - 1 && round == 0) {
                    // This task adds what the others look for.
                    if (X509_STORE_add_cert(s.get(), r.get()) != 1)
                        bad[t]++;
                    continue;
                }
                X509* issuer = nullptr;
                // The comparison runs when the lookup returned 1, so the null issuer of a failed
                // lookup is not compared.
                if (X509_STORE_CTX_find_issuer(&issuer, &ctx.ctx, r.get()) != 1 ||
                    X509_compare(issuer, r.get()) != 0)
                    bad[t]++;
                X509_release(issuer);
            }
            VARNEL_PTR_STACK* crls = X509_STORE_CTX_find_crls(&ctx.ctx, X509_CRL_get0_issuer(crl0.get()));
            if (VARNEL_sk_count(crls) != 1)
                bad[t]++;
            VARNEL_sk_release_all(crls, [](void* p) { X509_CRL_release(static_cast<X509_CRL*>(p)); });
        }
    });
    for (int t = 0; t < kTasks; t++)
        EXPECT_EQ(bad[t], 0) << t;
    // The base certificate was neither written nor added, so 24 counts the shared roots alone.
    VARNEL_PTR_STACK* all = X509_STORE_get1_all_certs(s.get());
    EXPECT_EQ(VARNEL_sk_count(all), 24);  // each once, however it came in
    VARNEL_sk_release_all(all, [](void* p) { X509_release(static_cast<X509*>(p)); });
}

}  // namespace
