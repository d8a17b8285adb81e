// Built-in record digests on several tasks while another task changes what
// the method stores answer: every task keeps getting right digests, and the
// method each context reuses is never one the store has given up.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/core.h"
#include "support/hex.h"
#include "support/opener.h"
#include "varnel/err.h"
#include "varnel/evp.h"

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
