// Buffering filters wipe what passed through them before their buffers go
// back. A fresh opener has made no allocation yet, so its allocation hooks can
// still be replaced to look at every block as it is freed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "support/hooked_opener.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/err.h"

namespace {

const char kSecret[] = "Proxy-Authorization: Basic dXNlcjpwYXNzd29yZA==";

std::map<void*, size_t>* g_sizes = nullptr;
int g_leaked = 0;
size_t g_fail_above = 0;  // when not 0, larger requests fail

bool holds_secret(void* p) {
    auto it = g_sizes->find(p);
    if (it == g_sizes->end()) return false;
    std::string block(static_cast<const char*>(p), it->second);
    return block.find("dXNlcjpwYXNzd29yZA") != std::string::npos;
}

void* watch_alloc(size_t n, const char*, int) {
    if (g_fail_above && n > g_fail_above) return nullptr;
    void* p = std::malloc(n);
    if (p) (*g_sizes)[p] = n;
    return p;
}
// A plain resize may leave the old bytes behind where they were.
void* watch_realloc(void* p, size_t n, const char*, int) {
    if (g_fail_above && n > g_fail_above) return nullptr;
    if (holds_secret(p)) g_leaked++;
    g_sizes->erase(p);
    void* q = std::realloc(p, n);
    if (q) (*g_sizes)[q] = n;
    return q;
}
void watch_free(void* p, const char*, int) {
    if (holds_secret(p)) g_leaked++;
    g_sizes->erase(p);
    std::free(p);
}

// Runs body inside a fresh opener whose allocations are watched.
template <typename Body>
void watched(Body body) {
    std::map<void*, size_t> sizes;
    g_sizes = &sizes;
    g_leaked = 0;
    g_fail_above = 0;
    tamzel_test::in_hooked_opener(&watch_alloc, &watch_realloc, &watch_free, body);
    g_fail_above = 0;
    g_sizes = nullptr;
}

TEST(BioWipe, BufferFiltersWipeOnRelease) {
    watched([] {
        for (const BIO_meth* kind : {BIO_filter_buffer(), BIO_filter_linebuffer()}) {
            SCOPED_TRACE(kind == BIO_filter_buffer() ? "buffer" : "line buffer");
            g_leaked = 0;
            // Written but not yet passed on, then a resize, then the release.
            BIO* f = BIO_create(kind);
            BIO* sink = BIO_create(BIO_sink_null());
            ASSERT_NE(f, nullptr);
            ASSERT_NE(sink, nullptr);
            BIO_chain_append(f, sink);
            EXPECT_EQ(BIO_write_bytes(f, kSecret, static_cast<int>(std::strlen(kSecret))), static_cast<int>(std::strlen(kSecret)));
            EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_SET_BUFF_SIZE, 20000, nullptr), 1);
            BIO_release_chain(f);
            // Read data preloaded into the input buffer, then grown past it.
            if (kind == BIO_filter_buffer()) {
                BIO* g = BIO_create(kind);
                ASSERT_NE(g, nullptr);
                EXPECT_EQ(BIO_ctrl(g, BIO_CTRL_SET_BUFF_READ_DATA, static_cast<long>(std::strlen(kSecret)),
                                   const_cast<char*>(kSecret)),
                          1);
                std::string big(9000, 'x');
                big.replace(100, std::strlen(kSecret), kSecret);
                EXPECT_EQ(BIO_ctrl(g, BIO_CTRL_SET_BUFF_READ_DATA, static_cast<long>(big.size()), big.data()), 1);
                EXPECT_EQ(BIO_ctrl(g, BIO_CTRL_SET_BUFF_SIZE, 20000, nullptr), 1);
                BIO_release(g);
                // A preload larger than the input size, read out, then refilled
                // from downstream over its first part only.
                BIO* h = BIO_create(kind);
                BIO* src = BIO_new_mem_buf("more", 4);
                ASSERT_NE(h, nullptr);
                ASSERT_NE(src, nullptr);
                BIO_chain_append(h, src);
                std::string tail(9000, 'y');
                tail.replace(6000, std::strlen(kSecret), kSecret);
                EXPECT_EQ(BIO_ctrl(h, BIO_CTRL_SET_BUFF_READ_DATA, static_cast<long>(tail.size()), tail.data()), 1);
                std::string got(tail.size(), '\0');
                EXPECT_EQ(BIO_read_bytes(h, got.data(), static_cast<int>(got.size())), 9000);
                EXPECT_EQ(BIO_read_bytes(h, got.data(), 1), 1);
                BIO_release_chain(h);
            }
            EXPECT_EQ(g_leaked, 0);
        }
    });
}

// The read-back filter grows its buffer as it keeps what was read; the bytes
// left behind by a growth are wiped too.
TEST(BioWipe, ReadbufferWipesWhenItGrows) {
    watched([] {
        std::string data(10000, 'z');
        data.replace(100, std::strlen(kSecret), kSecret);
        BIO* f = BIO_create(BIO_filter_readbuffer());
        BIO* src = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(src, nullptr);
        BIO_chain_append(f, src);
        std::string got;
        char buf[1000];
        int n;
        while ((n = BIO_read_bytes(f, buf, sizeof buf)) > 0) got.append(buf, static_cast<size_t>(n));
        EXPECT_EQ(got, data);
        BIO_release_chain(f);
        EXPECT_EQ(g_leaked, 0);
    });
}

// When the read-back buffer cannot grow, the bytes already handed over are
// still reported, not lost.
TEST(BioWipe, ReadbufferReportsWhatItTookWhenGrowthFails) {
    watched([] {
        std::string data(10000, 'q');
        BIO* f = BIO_create(BIO_filter_readbuffer());
        BIO* src = BIO_new_mem_buf(data.data(), static_cast<int>(data.size()));
        ASSERT_NE(f, nullptr);
        ASSERT_NE(src, nullptr);
        BIO_chain_append(f, src);
        std::string buf(6000, '\0');
        EXPECT_EQ(BIO_read_bytes(f, buf.data(), 4096), 4096);
        g_fail_above = 4096;
        EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_RESET, 0, nullptr), 1);
        EXPECT_EQ(BIO_read_bytes(f, buf.data(), 5000), 4096);
        EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_TELL, 0, nullptr), 4096);
        EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_RESET, 0, nullptr), 1);
        EXPECT_EQ(BIO_gets(f, buf.data(), 6000), 4096);
        EXPECT_EQ(std::strlen(buf.c_str()), 4096u);
        g_fail_above = 0;
        EXPECT_EQ(BIO_read_bytes(f, buf.data(), 10), 10);  // grows once allocations work again
        BIO_release_chain(f);
    });
}

// A size change that cannot be had is recorded under the filter's command
// and leaves what is buffered as it was.
TEST(BioWipe, FailedResizeKeepsTheBuffer) {
    watched([] {
        const struct {
            const BIO_meth* kind;
            const char* function;
        } cases[] = {{BIO_filter_buffer(), "buffer_ctrl"}, {BIO_filter_linebuffer(), "linebuffer_ctrl"}};
        for (const auto& c : cases) {
            BIO* f = BIO_create(c.kind);
            BIO* sink = BIO_create(BIO_sink_memory());
            ASSERT_NE(f, nullptr);
            ASSERT_NE(sink, nullptr);
            BIO_chain_append(f, sink);
            EXPECT_EQ(BIO_write_bytes(f, "held", 4), 4);
            g_fail_above = 12000;
            ERR_empty_queue();
            EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_SET_BUFF_SIZE, 20000, nullptr), 0) << c.function;
            const char* function = nullptr;
            uint32_t code = ERR_peek_newest_function(&function);
            EXPECT_EQ(ERR_REASON_ID(code), ERR_REASON_ID(0xc0100)) << c.function;  // malloc failure
            EXPECT_STREQ(function, c.function);
            g_fail_above = 0;
            ERR_empty_queue();
            EXPECT_EQ(BIO_wpending_count(f), 4) << c.function;
            EXPECT_EQ(BIO_ctrl(f, BIO_CTRL_FLUSH, 0, nullptr), 1) << c.function;
            EXPECT_EQ(BIO_pending_count(sink), 4) << c.function;
            BIO_release_chain(f);
        }
    });
}


// A pair's rings carry plaintext: whether it was read or not, and whether
// the ring goes with the BIO or with a change of its size, it is wiped first.
TEST(BioWipe, PairRingsWipeOnRelease) {
    const int n = static_cast<int>(std::strlen(kSecret));
    struct Case {
        const char* name;
        bool read_back;
        bool resize;
    } cases[] = {{"unread", false, false}, {"read", true, false}, {"resized after unpairing", true, true}};
    watched([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            g_leaked = 0;
            BIO *a = nullptr, *b = nullptr;
            ASSERT_EQ(BIO_new_pair(&a, 0, &b, 0), 1);
            ASSERT_EQ(BIO_write_bytes(a, kSecret, n), n);
            if (c.read_back) {
                char got[sizeof kSecret] = {};
                ASSERT_EQ(BIO_read_bytes(b, got, n), n);
            }
            if (c.resize) {
                ASSERT_EQ(BIO_ctrl(a, BIO_CTRL_DESTROY_PAIR, 0, nullptr), 1);
                ASSERT_EQ(BIO_ctrl(a, BIO_CTRL_SET_WRITE_BUF_SIZE, 4096, nullptr), 1);
                EXPECT_EQ(g_leaked, 0);
            }
            BIO_release(a);
            BIO_release(b);
            EXPECT_EQ(g_leaked, 0);
        }
    });
}

}  // namespace
