// Version negotiation: the enabled range, the client's check of the
// server's choice with the downgrade sentinels, the server's choice, and
// the set-up and finish of a handshake.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ssl_statem/statem_fixture.h"

namespace {

struct Version : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

TEST_F(Version, EnabledRangeIsTheFirstContiguousRangeBelowTheNewestOption) {
    struct Case {
        const char* name;
        uint64_t options;
        int min_bound, max_bound;
        int lo, hi, real_max;
        int reason;
    };
    const Case cases[] = {
        {"all", 0, 0, 0, 0x0301, 0x0304, 0x0304, 0},
        {"no 1.3", SSL_OP_NO_TLSv1_3, 0, 0, 0x0301, 0x0303, 0x0304, 0},
        // A hole: the range below it wins, the newest version is the real maximum.
        {"no 1.2", SSL_OP_NO_TLSv1_2, 0, 0, 0x0301, 0x0302, 0x0304, 0},
        {"no 1.0", SSL_OP_NO_TLSv1, 0, 0, 0x0302, 0x0304, 0x0304, 0},
        {"minimum 1.2", 0, 0x0303, 0, 0x0303, 0x0304, 0x0304, 0},
        {"maximum 1.1", 0, 0, 0x0302, 0x0301, 0x0302, 0x0304, 0},
        {"none", SSL_OP_NO_TLSv1 | SSL_OP_NO_TLSv1_1 | SSL_OP_NO_TLSv1_2 | SSL_OP_NO_TLSv1_3, 0, 0, 0, 0, 0,
         SSL_R_NO_PROTOCOLS_AVAILABLE},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(TLS_any_version_method());
        c.s->options |= k.options;
        c.s->min_proto_version = k.min_bound;
        c.s->max_proto_version = k.max_bound;
        int lo = -1, hi = -1, real_max = 0;
        EXPECT_EQ(ssl_version_range(c.s, &lo, &hi, &real_max), k.reason);
        if (k.reason != 0) continue;
        EXPECT_EQ(lo, k.lo);
        EXPECT_EQ(hi, k.hi);
        EXPECT_EQ(real_max, k.real_max);
    }
}

TEST_F(Version, FixedTablesAndDtls) {
    Conn c(tls12_method());
    c.s->version = TLS1_2_VERSION;
    int lo = 0, hi = 0, real_max = 0;
    EXPECT_EQ(ssl_version_range(c.s, &lo, &hi, nullptr), 0);
    EXPECT_EQ(lo, TLS1_2_VERSION);
    EXPECT_EQ(hi, TLS1_2_VERSION);
    EXPECT_NE(ssl_version_range(c.s, &lo, &hi, &real_max), 0);  // no real maximum for a fixed table

    Conn d(DTLS_any_version_method());
    EXPECT_EQ(ssl_version_range(d.s, &lo, &hi, nullptr), 0);
    EXPECT_EQ(hi, DTLS1_2_VERSION);
    d.s->options |= SSL_OP_NO_DTLSv1_2;
    EXPECT_EQ(ssl_version_range(d.s, &lo, &hi, nullptr), 0);
    EXPECT_EQ(hi, DTLS1_VERSION);
    EXPECT_GT(ssl_version_cmp(d.s, DTLS1_2_VERSION, DTLS1_VERSION), 0);
    EXPECT_LT(ssl_version_cmp(d.s, DTLS1_BAD_VER, DTLS1_VERSION), 0);
}

TEST_F(Version, HelloVersionCapsTheLegacyField) {
    Conn c(TLS_any_version_method());
    c.s->server = 0;
    ASSERT_EQ(ssl_set_hello_version(c.s), 0);
    EXPECT_EQ(c.s->version, TLS1_3_VERSION);
    EXPECT_EQ(c.s->client_version, TLS1_2_VERSION);
    c.s->options |= SSL_OP_NO_TLSv1_3;
    ASSERT_EQ(ssl_set_hello_version(c.s), 0);
    EXPECT_EQ(c.s->version, TLS1_2_VERSION);
    EXPECT_EQ(c.s->client_version, TLS1_2_VERSION);
}

std::string random_ending(const unsigned char* tail) {
    std::string r(24, 'r');
    r.append(reinterpret_cast<const char*>(tail), 8);
    return r;
}

TEST_F(Version, ClientChecksTheServersChoice) {
    const unsigned char none[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        const SSL_PROTOCOL_TABLE* (*method)(void);
        uint64_t options;
        int hrr;
        int version;
        const unsigned char* tail;
        int alert;  // 0: accepted
        int reason;
    };
    const Case cases[] = {
        {"TLS 1.2", TLS_any_version_method, 0, 0, 0x0303, none, 0, 0},
        {"TLS 1.3", TLS_any_version_method, 0, 0, 0x0304, none, 0, 0},
        {"1.2 with the 1.2 sentinel", TLS_any_version_method, 0, 0, 0x0303, kTls12Downgrade, 47,
         SSL_R_INAPPROPRIATE_FALLBACK},
        // RFC 8446 4.1.3: a TLS 1.3 client refuses both.
        {"1.2 with the 1.1 sentinel", TLS_any_version_method, 0, 0, 0x0303, kTls11Downgrade, 47,
         SSL_R_INAPPROPRIATE_FALLBACK},
        {"1.1 with the 1.2 sentinel", TLS_any_version_method, 0, 0, 0x0302, kTls12Downgrade, 47,
         SSL_R_INAPPROPRIATE_FALLBACK},
        {"1.1 with the 1.1 sentinel", TLS_any_version_method, 0, 0, 0x0302, kTls11Downgrade, 47,
         SSL_R_INAPPROPRIATE_FALLBACK},
        {"1.2 sentinel, client without 1.3", TLS_any_version_method, SSL_OP_NO_TLSv1_3, 0, 0x0303, kTls12Downgrade,
         0, 0},
        {"1.1 sentinel, client up to 1.2", TLS_any_version_method, SSL_OP_NO_TLSv1_3, 0, 0x0302, kTls11Downgrade, 47,
         SSL_R_INAPPROPRIATE_FALLBACK},
        {"1.2 sentinel on 1.1, client up to 1.2", TLS_any_version_method, SSL_OP_NO_TLSv1_3, 0, 0x0302,
         kTls12Downgrade, 0, 0},
        {"SSLv3", TLS_any_version_method, 0, 0, 0x0300, none, 70, SSL_R_UNSUPPORTED_PROTOCOL},
        {"newer than known", TLS_any_version_method, 0, 0, 0x0305, none, 70, SSL_R_UNSUPPORTED_PROTOCOL},
        {"disabled", TLS_any_version_method, SSL_OP_NO_TLSv1_1, 0, 0x0302, none, 70, SSL_R_UNSUPPORTED_PROTOCOL},
        {"1.2 after a retry request", TLS_any_version_method, 0, HRR_PENDING, 0x0303, none, 70,
         SSL_R_WRONG_SSL_VERSION},
        {"other version on a fixed table", tls12_client_method, 0, 0, 0x0302, none, 70, SSL_R_WRONG_SSL_VERSION},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(k.method());
        c.s->server = 0;
        c.s->options |= k.options;
        c.s->hello_retry_request = k.hrr;
        const std::string rnd = random_ending(k.tail);
        std::memcpy(c.s->s3.server_random, rnd.data(), 32);
        const int before = c.s->version;
        TLS_RAW_EXTENSION exts[TLSEXT_IDX_NUM_BUILTINS] = {};
        const int r = ssl_choose_client_version(c.s, k.version, exts);
        if (k.alert == 0) {
            EXPECT_EQ(r, 1);
            EXPECT_EQ(c.s->version, k.version);
            if (k.method == TLS_any_version_method) {
                EXPECT_EQ(c.s->method->version, k.version);
            }
            EXPECT_EQ(ERR_peek_oldest_code(), 0u);
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(c.s->version, before);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason));
            const std::string w = c.drain();
            ASSERT_GE(w.size(), 2u);
            EXPECT_EQ(static_cast<unsigned char>(w.back()), k.alert);
        }
        ERR_empty_queue();
    }
}

int servername_cb(SSL*, int*, void*) { return 0; }

TEST_F(Version, ServerChoosesAVersion) {
    struct Case {
        const char* name;
        bool tls13_capable;
        int hrr;
        int legacy;
        const char* versions;  // supported_versions body, or NULL
        size_t versions_len;
        int reason;
        int chosen;
        int downgrade;
    };
    const Case cases[] = {
        {"1.3 listed", true, 0, 0x0303, "\x04\x03\x04\x03\x03", 5, 0, 0x0304, 0},
        {"unknown and 1.2 listed", true, 0, 0x0303, "\x04\x7f\x1c\x03\x03", 5, 0, 0x0303, 1},
        {"1.3 not usable without authentication", false, 0, 0x0303, "\x04\x03\x04\x03\x03", 5, 0, 0x0303, 0},
        {"odd list", true, 0, 0x0303, "\x03\x03\x04\x03", 4, SSL_R_LENGTH_MISMATCH, 0, 0},
        {"list length wrong", true, 0, 0x0303, "\x05\x03\x04\x03\x03", 5, SSL_R_LENGTH_MISMATCH, 0, 0},
        {"legacy SSLv3", true, 0, 0x0300, "\x02\x03\x04", 3, SSL_R_BAD_LEGACY_VERSION, 0, 0},
        {"only unknown versions", true, 0, 0x0303, "\x02\x7f\x1c", 3, SSL_R_UNSUPPORTED_PROTOCOL, 0, 0},
        {"1.2 after a retry request", true, HRR_PENDING, 0x0303, "\x02\x03\x03", 3,
         SSL_R_UNSUPPORTED_PROTOCOL, 0, 0},
        {"legacy 1.2", true, 0, 0x0303, nullptr, 0, 0, 0x0303, 1},
        {"legacy 1.3 counts as 1.2", true, 0, 0x0304, nullptr, 0, 0, 0x0303, 1},
        {"legacy 1.1", true, 0, 0x0302, nullptr, 0, 0, 0x0302, 2},
        {"legacy SSLv3 alone", true, 0, 0x0300, nullptr, 0, SSL_R_VERSION_TOO_LOW, 0, 0},
        {"no list after a retry request", true, HRR_PENDING, 0x0303, nullptr, 0, SSL_R_UNSUPPORTED_PROTOCOL, 0,
         0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c(TLS_any_version_method());
        c.s->server = 1;
        if (k.tls13_capable) c.ctx->ext.servername_cb = reinterpret_cast<void*>(servername_cb);
        c.s->hello_retry_request = k.hrr;
        TLS_RAW_EXTENSION exts[TLSEXT_IDX_NUM_BUILTINS] = {};
        if (k.versions != nullptr) {
            exts[TLSEXT_IDX_supported_versions].present = 1;
            rpacket_init(&exts[TLSEXT_IDX_supported_versions].data, reinterpret_cast<const unsigned char*>(k.versions),
                         k.versions_len);
        }
        int dgrd = -1;
        EXPECT_EQ(ssl_pick_server_version(c.s, k.legacy, exts, &dgrd), k.reason);
        EXPECT_EQ(c.s->client_version, k.legacy);
        if (k.reason != 0) continue;
        EXPECT_EQ(c.s->version, k.chosen);
        EXPECT_EQ(c.s->method->version, k.chosen);
        EXPECT_EQ(c.s->method->accept, varl_statem_run_server);
        EXPECT_EQ(dgrd, k.downgrade);
    }
}

TEST_F(Version, UsableVersionsAndTheHighestOne) {
    Conn c(TLS_any_version_method());
    c.s->server = 1;
    const SSL_PROTOCOL_TABLE* m = nullptr;
    EXPECT_EQ(ssl_version_usable(c.s, TLS1_3_VERSION, &m), 0);  // nothing to authenticate with
    EXPECT_EQ(ssl_version_usable(c.s, TLS1_2_VERSION, &m), 1);
    EXPECT_EQ(m, tls12_server_method());
    EXPECT_EQ(ssl_version_usable(c.s, SSL3_VERSION, &m), 0);
    c.s->options |= SSL_OP_NO_TLSv1_2;
    EXPECT_EQ(ssl_version_usable(c.s, TLS1_2_VERSION, nullptr), 0);
    c.s->version = TLS1_3_VERSION;
    EXPECT_EQ(ssl_at_highest_version(c.s), 1);
    c.s->version = TLS1_1_VERSION;
    EXPECT_EQ(ssl_at_highest_version(c.s), 0);
    c.s->options |= SSL_OP_NO_TLSv1_3;
    EXPECT_EQ(ssl_at_highest_version(c.s), 1);  // 1.2 and 1.3 are off

    Conn d(DTLS_any_version_method());
    d.s->server = 1;
    EXPECT_EQ(ssl_version_usable(d.s, DTLS1_BAD_VER, nullptr), 0);  // no server table
    EXPECT_EQ(ssl_version_usable(d.s, DTLS1_VERSION, &m), 1);
    EXPECT_EQ(m, dtls10_server_method());
    d.s->server = 0;
    EXPECT_EQ(ssl_version_usable(d.s, DTLS1_BAD_VER, &m), 1);
    EXPECT_EQ(m, dtls_legacy_client_method());
}

TEST_F(Version, SetUpRaisesTheMinimumWithoutMd5Sha1) {
    Conn c(TLS_any_version_method());
    c.s->server = 0;
    // A context whose providers lack MD5-SHA1.
    ssl_digest_drop(c.ctx->ssl_digest_methods[SSL_MD_MD5_SHA1_IDX]);
    c.ctx->ssl_digest_methods[SSL_MD_MD5_SHA1_IDX] = nullptr;
    const int started = c.ctx->stats[SSL_STAT_CONNECT];
    c.s->ext.extflags[3] = EXTFLAG_SENT;
    ASSERT_EQ(tls_setup_handshake(c.s), 1);
    EXPECT_EQ(c.s->min_proto_version, TLS1_2_VERSION);
    EXPECT_EQ(c.s->ext.extflags[3], 0);
    EXPECT_EQ(c.ctx->stats[SSL_STAT_CONNECT], started + 1);
    EXPECT_NE(c.s->s3.handshake_buffer, nullptr);  // a new transcript
}

TEST_F(Version, SetUpRefusesAnOldMaximumWithoutMd5Sha1) {
    Conn c(tls11_method());
    c.s->server = 0;
    c.s->version = TLS1_1_VERSION;
    ssl_digest_drop(c.ctx->ssl_digest_methods[SSL_MD_MD5_SHA1_IDX]);
    c.ctx->ssl_digest_methods[SSL_MD_MD5_SHA1_IDX] = nullptr;
    EXPECT_EQ(tls_setup_handshake(c.s), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_SUITABLE_DIGEST_ALGORITHM));
    const char* data = nullptr;
    int flags = 0;
    ERR_peek_newest_with_data(&data, &flags);
    ASSERT_NE(data, nullptr);
    EXPECT_NE(std::strstr(data, "needs the MD5-SHA1 digest"), nullptr);
    EXPECT_EQ(static_cast<unsigned char>(c.drain().back()), 40);
}

TEST_F(Version, ServerSetUpNeedsASuiteForItsMaximum) {
    Conn c(TLS_any_version_method());
    c.s->server = 1;
    c.s->cipher_list = VARNEL_sk_create(nullptr);  // nothing enabled
    EXPECT_EQ(tls_setup_handshake(c.s), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_CIPHERS_AVAILABLE));
    VARNEL_sk_release(c.s->cipher_list);
    c.s->cipher_list = nullptr;

    Conn d(TLS_any_version_method());
    d.s->server = 1;
    const int started = d.ctx->stats[SSL_STAT_ACCEPT];
    EXPECT_EQ(tls_setup_handshake(d.s), 1);
    EXPECT_EQ(d.ctx->stats[SSL_STAT_ACCEPT], started + 1);
}

void count_events(const SSL* s, int where, int) {
    if (where == SSL_CB_HANDSHAKE_DONE) static_cast<int*>(s->msg_callback_arg)[0]++;
}

TEST_F(Version, FinishEndsTheHandshake) {
    Conn c;
    c.s->server = 1;
    c.s->init_buf = BUF_MEM_new();
    ASSERT_EQ(ssl_init_wbio_buffer(c.s), 1);
    int done = 0;
    c.s->msg_callback_arg = &done;
    c.s->info_callback = reinterpret_cast<void*>(count_events);
    c.s->statem.cleanuphand = 1;
    c.s->renegotiate = 1;
    const int good = c.ctx->stats[SSL_STAT_ACCEPT_GOOD];
    EXPECT_EQ(tls_finish_handshake(c.s, WORK_PENDING_1, 1, 1), WORK_STOP);
    EXPECT_EQ(c.s->init_buf, nullptr);
    EXPECT_EQ(c.s->bbio, nullptr);
    EXPECT_EQ(c.s->wbio, c.near);
    EXPECT_EQ(c.s->renegotiate, 0);
    EXPECT_EQ(c.s->statem.cleanuphand, 0);
    EXPECT_EQ(c.s->handshake_func, varl_statem_run_server);
    EXPECT_EQ(c.ctx->stats[SSL_STAT_ACCEPT_GOOD], good + 1);
    EXPECT_FALSE(SSL_is_handshaking(c.s));
    EXPECT_EQ(done, 1);
    // Without the stop flag the machine goes on in init.
    EXPECT_EQ(tls_finish_handshake(c.s, WORK_PENDING_1, 0, 0), WORK_CONTINUE);
    EXPECT_TRUE(SSL_is_handshaking(c.s));
    EXPECT_EQ(c.ctx->stats[SSL_STAT_ACCEPT_GOOD], good + 1);
}

}  // namespace
