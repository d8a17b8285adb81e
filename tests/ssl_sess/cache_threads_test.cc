// One session cache shared between tasks: each adds, looks up, re-times and
// drops its own sessions while another flushes and a size limit evicts;
// the cache's counts, list and references stay consistent.
#include <gtest/gtest.h>

#include <vector>

#include "internal/packet.h"
#include "varnel/evp.h"

#include "internal/ssl_sess_impl.h"
#include "support/opener.h"

namespace {

TEST(SessionCacheThreads, SharedCache) {
    SSL_CTX* ctx = SSL_CTX_create(tls12_method());
    ASSERT_NE(ctx, nullptr);
    ctx->session_cache_size = 64;
    constexpr int kTasks = 4;
    constexpr int kRounds = 200;
    std::vector<int> bad(kTasks, 0);
    std::vector<std::vector<SSL_SESSION*>> made(kTasks);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        SSL* s = SSL_new(ctx);
        if (s == nullptr) {
            bad[t]++;
            return;
        }
        s->version = TLS1_2_VERSION;
        for (int i = 0; i < kRounds; i++) {
            SSL_SESSION* ss = SSL_SESSION_new();
            const unsigned char id[4] = {static_cast<unsigned char>(t), static_cast<unsigned char>(i),
                                         static_cast<unsigned char>(i >> 8), 0x5E};
            ss->ssl_version = TLS1_2_VERSION;
            SSL_SESSION_set1_id(ss, id, sizeof(id));
            SSL_SESSION_set_created(ss, 1000 + static_cast<long>(i));
            if (SSL_CTX_cache_session(ctx, ss) != 1) bad[t]++;
            SSL_SESSION* found = ssl_lookup_cached_session(s, id, sizeof(id));
            // It may have been evicted or flushed by another task already.
            if (found != nullptr && found != ss) bad[t]++;
            SSL_SESSION_release(found);
            SSL_SESSION_set_lifetime(ss, 100 + i % 7);  // re-sorted under the owner's lock
            if (i % 3 == 0) SSL_CTX_drop_session(ctx, ss);
            if (t == 0 && i % 50 == 0) SSL_CTX_flush_expired_sessions(ctx, 1100);
            made[t].push_back(ss);
        }
        SSL_release(s);
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << t;
    // The list holds exactly the table's sessions, in expiry order.
    unsigned long listed = 0;
    for (SSL_SESSION* p = ctx->session_cache_head; p != nullptr; p = p->next) {
        listed++;
        EXPECT_EQ(p->owner, ctx);
        EXPECT_EQ(p->references, 2);
        if (p == ctx->session_cache_tail) break;
        EXPECT_FALSE(ssl_session_expires_before(p, p->next));
    }
    EXPECT_EQ(listed, SSL_CTX_session_count(ctx));
    EXPECT_LT(listed, 64u);
    SSL_CTX_flush_expired_sessions(ctx, 0);
    for (auto& v : made)
        for (SSL_SESSION* ss : v) {
            EXPECT_EQ(ss->references, 1);
            SSL_SESSION_release(ss);
        }
    SSL_CTX_release(ctx);
}

// Tickets sealed and opened by tasks sharing one context: the first ticket
// fetches the context's ticket algorithms and keys its cipher and MAC
// contexts once for all, which every ticket then copies.
TEST(SessionCacheThreads, TicketsFromASharedContext) {
    SSL_CTX* ctx = SSL_CTX_create(tls12_method());
    ASSERT_NE(ctx, nullptr);
    ASSERT_EQ(ssl_load_suite_algorithms(ctx), 1);
    // The library's providers start in the test's own task.
    EVP_CIPHER_release(EVP_CIPHER_obtain(nullptr, "AES-256-CBC", nullptr));
    constexpr int kTasks = 4;
    std::vector<int> bad(kTasks, 0);
    tamzel_test::in_tasks(kTasks, [&](int t) {
        SSL* s = SSL_new(ctx);
        s->server = 1;
        s->version = TLS1_2_VERSION;
        s->session = SSL_SESSION_new();
        s->session->ssl_version = TLS1_2_VERSION;
        s->session->cipher = ssl3_cipher_by_id(0x0300C02F);
        s->session->master_key_length = 48;
        s->session->master_key[0] = static_cast<unsigned char>(t);
        for (int i = 0; i < 20; i++) {
            BUF_MEM* buf = BUF_MEM_new();
            WPACKET pkt;
            size_t n = 0;
            if (!WPACKET_init_grow(&pkt, buf) || tls_seal_ticket(s, &pkt) != 1 || !WPACKET_bytes_written(&pkt, &n) ||
                !WPACKET_complete(&pkt))
                bad[t]++;
            SSL_SESSION* back = nullptr;
            if (tls_open_ticket(s, reinterpret_cast<unsigned char*>(buf->data), n, nullptr, 0, &back) !=
                    TICKET_SUCCESS ||
                back == nullptr || back->master_key[0] != t)
                bad[t]++;
            SSL_SESSION_release(back);
            BUF_MEM_destroy(buf);
        }
        SSL_release(s);
        VARNEL_thread_finish();  // the task's random generators
    });
    for (int t = 0; t < kTasks; t++) EXPECT_EQ(bad[t], 0) << t;
    SSL_CTX_release(ctx);
}

}  // namespace
