// Storage that a buffer gives back holds none of its old bytes, also those
// past a shortened length. A fresh opener has made no allocation yet, so its
// allocation hooks can still be replaced to look at every block as it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "support/hooked_opener.h"
#include "varnel/buffer.h"
#include "varnel/crypto.h"

namespace {

const char kSecret[] = "0123456789abcdef-secret-key";

std::map<void*, size_t>* g_sizes = nullptr;
int g_leaked = 0;

void* watch_alloc(size_t n, const char*, int) {
    void* p = std::malloc(n);
    if (p) (*g_sizes)[p] = n;
    return p;
}
void* watch_realloc(void* p, size_t n, const char*, int) {
    g_sizes->erase(p);
    void* q = std::realloc(p, n);
    if (q) (*g_sizes)[q] = n;
    return q;
}
void watch_free(void* p, const char*, int) {
    auto it = g_sizes->find(p);
    if (it != g_sizes->end()) {
        std::string block(static_cast<const char*>(p), it->second);
        if (block.find("secret-key") != std::string::npos) g_leaked++;
        g_sizes->erase(it);
    }
    std::free(p);
}

TEST(BufMemWipe, OldStorageIsWipedWholeWhenItMoves) {
    std::map<void*, size_t> sizes;
    g_sizes = &sizes;
    tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, [] {
        struct Case {
            const char* name;
            unsigned long flags;
            size_t (*regrow)(BUF_MEM*, size_t);
        };
        const Case cases[] = {
            {"secure, grow", BUF_MEM_FLAG_SECURE, BUF_MEM_grow},
            {"secure, grow_clean", BUF_MEM_FLAG_SECURE, BUF_MEM_grow_clean},
            {"plain, grow_clean", 0, BUF_MEM_grow_clean},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_leaked = 0;
            BUF_MEM* b = BUF_MEM_new_flagged(c.flags);
            ASSERT_NE(b, nullptr);
            ASSERT_EQ(BUF_MEM_grow(b, sizeof kSecret), sizeof kSecret);
            std::memcpy(b->data, kSecret, sizeof kSecret);
            // Shortened without clearing: the secret stays in the storage past the length.
            ASSERT_EQ(BUF_MEM_grow(b, 4), 4u);
            ASSERT_EQ(c.regrow(b, 4096), 4096u);
            EXPECT_EQ(std::memcmp(b->data, kSecret, 4), 0);
            EXPECT_EQ(g_leaked, 0);
            BUF_MEM_destroy(b);
            EXPECT_EQ(g_leaked, 0);
        }
    });
    g_sizes = nullptr;
}

}  // namespace
