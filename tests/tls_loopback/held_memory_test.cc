// Many established connections held at once, then released: everything the
// handshakes made (chain verification state, key shares, transcript, record
// buffers, sessions nobody keeps) goes with them, so the contexts hold as
// much after ten connections as after a hundred. Measured at the allocation
// hubs of a watched opener, block by block.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/alloc_watch.h"
#include "tls_loopback/loopback.h"

namespace {

using tamzel_test::AllocWatch;

struct Case {
    const char* name;
    const char* alg;     // the server's chain
    int version;         // the only version both ends speak
    const char* groups;  // both ends' groups
    bool tickets;        // the server issues one ticket per connection
};

const Case kCases[] = {
    {"tls13_p256", "p256", TLS1_3_VERSION, "X25519", false},
    {"tls13_p256_ticket", "p256", TLS1_3_VERSION, "P-256", true},
    {"tls12_rsa", "rsa", TLS1_2_VERSION, "X25519", false},
};

// The blocks still live, by the source file that asked for them (the
// message of a failed check).
std::string live_by_file(const AllocWatch& w, const std::map<void*, const char*>& before) {
    std::map<std::string, size_t> bytes;
    for (const auto& [p, file] : w.made_in)
        if (before.count(p) == 0) bytes[file != nullptr ? file : "?"] += w.live.at(p);
    std::string out;
    for (const auto& [file, n] : bytes) out += "\n  " + file + ": " + std::to_string(n) + " B";
    return out;
}

class HeldMemory : public ::testing::TestWithParam<Case> {};

TEST_P(HeldMemory, ReleasedConnectionsLeaveNothingBehind) {
    const Case& c = GetParam();
    AllocWatch w;
    in_watched_opener(w, [&] {
        SSL_CTX* cctx = loopback::client_context();
        SSL_CTX* sctx = loopback::server_context(c.alg);
        ASSERT_NE(cctx, nullptr);
        ASSERT_NE(sctx, nullptr);
        for (SSL_CTX* ctx : {cctx, sctx}) {
            ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_MIN_VERSION, c.version, nullptr), 1);
            ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_MAX_VERSION, c.version, nullptr), 1);
            ASSERT_EQ(SSL_CTX_control(ctx, CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(c.groups)), 1);
        }
        if (c.tickets) {
            SSL_CTX_set_ticket_count(sctx, 1);
        } else {
            SSL_CTX_add_option_bits(sctx, SSL_OP_NO_TICKET);
            SSL_CTX_set_ticket_count(sctx, 0);
        }
        SSL_CTX_control(sctx, CTRL_SET_CACHE_MODE, 0, nullptr);
        // n pairs handshaken, verified and carrying a record each way, all
        // alive at once, then all released.
        auto held = [&](int n) {
            std::vector<std::unique_ptr<loopback::Pair>> pairs;
            for (int i = 0; i < n; i++) {
                pairs.push_back(std::make_unique<loopback::Pair>(cctx, sctx));
                loopback::Pair& p = *pairs.back();
                ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
                ASSERT_EQ(SSL_get_verify_outcome(p.client()), 0);
                ASSERT_TRUE(p.carry(p.client(), p.server(), "ping"));
                ASSERT_TRUE(p.carry(p.server(), p.client(), "pong"));
            }
        };
        // The first pairs make the opener's lasting tables.
        held(4);
        ERR_empty_queue();
        const size_t base_bytes = w.live_bytes, base_blocks = w.live.size();
        const std::map<void*, const char*> before = w.made_in;
        for (int n : {10, 100}) {
            SCOPED_TRACE(n);
            held(n);
            ERR_empty_queue();
            EXPECT_EQ(w.live_bytes, base_bytes) << live_by_file(w, before);
            EXPECT_EQ(w.live.size(), base_blocks);
        }
        SSL_CTX_release(cctx);
        SSL_CTX_release(sctx);
    });
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldMemory, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

}  // namespace
