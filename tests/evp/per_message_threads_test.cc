// Built-in record digests on several tasks while another task changes what
// the method stores answer: every task keeps getting right digests, and the
// method each context reuses is never one the store has given up. And the
// reference count of one method moved by many tasks at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/core.h"
#include "internal/evp_impl.h"
#include "support/hex.h"
#include "support/opener.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/hmac.h"

namespace {

// FIPS 180-4 example: SHA-256("abc").
const char kAbcSha256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(PerMessageThreads, BuiltinRecordWhileTheStoreChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0}, done{0};
    auto worker = [&] {
        tamzel_test::InOpener in;
        EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
        unsigned char out[32];
        unsigned int len = 0;
        while (!stop.load() || done.load() < 200) {
            if (EVP_DigestInitEngine(ctx, EVP_builtin_sha256(), nullptr) != 1 || EVP_DigestUpdate(ctx, "abc", 3) != 1 ||
                EVP_DigestFinal_ex(ctx, out, &len) != 1 || tamzel_test::to_hex(out, len) != kAbcSha256)
                wrong++;
            done++;
        }
        EVP_MD_CTX_dispose(ctx);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 3; i++) threads.emplace_back(worker);
    {
        tamzel_test::InOpener in;
        for (int i = 0; i < 100; i++) {
            ASSERT_EQ(EVP_install_default_properties(nullptr, i % 2 ? "provider=default" : ""), 1);
            ASSERT_EQ(evp_fetch_cache_clear(nullptr), 1);
        }
        ASSERT_EQ(EVP_install_default_properties(nullptr, ""), 1);
    }
    stop = true;
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
    ERR_empty_queue();
}

}  // namespace

namespace {

// One fetched method shared by tasks that take and drop references to it,
// directly and through digest and HMAC contexts, all at once: the count
// ends where it began, and every digest is right.
TEST(PerMessageThreads, MethodCountsFromManyTasks) {
    tamzel_test::InOpener in;
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    ASSERT_NE(md, nullptr);
    const int before = md->refcnt;
    std::atomic<int> wrong{0};
    tamzel_test::in_tasks(4, [&](int) {
        EVP_MD_CTX* a = EVP_MD_CTX_alloc();
        EVP_MD_CTX* b = EVP_MD_CTX_alloc();
        HMAC_STATE* h = HMAC_STATE_alloc();
        unsigned char out[32];
        unsigned int len = 0;
        for (int i = 0; i < 300; i++) {
            if (EVP_MD_add_ref(md) != 1) wrong++;
            EVP_MD* again = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
            if (again != md) wrong++;
            EVP_MD_release(again);
            if (EVP_DigestInitEngine(a, md, nullptr) != 1 || EVP_DigestUpdate(a, "abc", 3) != 1 ||
                EVP_MD_CTX_copy_ex(b, a) != 1 || EVP_DigestFinal_ex(b, out, &len) != 1 ||
                tamzel_test::to_hex(out, len) != kAbcSha256)
                wrong++;
            if (HMAC_begin_fresh(h, "key", 3, md) != 1 || HMAC_finish(h, out, &len) != 1 || HMAC_STATE_clear(h) != 1)
                wrong++;
            EVP_MD_release(md);
        }
        HMAC_STATE_dispose(h);
        EVP_MD_CTX_dispose(b);
        EVP_MD_CTX_dispose(a);
    });
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(md->refcnt, before);
    EVP_MD_release(md);
}

}  // namespace
