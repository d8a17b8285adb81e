// The "ssl" filter BIO: commands, retry flags, renegotiation limits and the
// client chains.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/ssl_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

// A protocol table whose transfers are scripted: a read hands out up to
// `chunk` bytes, or wants to write when `want_write` is set.
size_t g_chunk = 0;
// The table's functions have fixed signatures, so the script reaches them through globals. SetUp
// resets both, or one test's script would leak into the next.
bool g_want_write = false;

int scripted_read(SSL* s, void* buf, size_t len, size_t* readbytes) {
    if (g_want_write) {
        // The state says why the read stopped, and -1 alone would not; the filter needs both to
        // choose its retry flags.
        s->rwstate = RW_WRITING;
        *readbytes = 0;
        return -1;
    }
    const size_t n = len < g_chunk ? len : g_chunk;
    std::memset(buf, 'x', n);
    *readbytes = n;
    return 1;
}

// Every write counts as complete and the bytes are dropped, so no transport is needed.
int scripted_write(SSL*, const void*, size_t len, size_t* written) {
    *written = len;
    return 1;
}

struct ScriptedTable {
    // The whole table is copied first, so entries other than read and write keep their real
    // functions. The shared table itself is not changed.
    ScriptedTable() : table(*TLS_any_version_method()) {
        table.read = scripted_read;
        table.write = scripted_write;
    }
    SSL_PROTOCOL_TABLE table;
};

struct SslBio : testing::Test {
    void SetUp() override {
        ctx = SSL_CTX_create(TLS_any_version_method());
        ASSERT_NE(ctx, nullptr);
        g_chunk = 0;
        g_want_write = false;
    }
    void TearDown() override {
        SSL_CTX_release(ctx);
        ERR_empty_queue();
    }
    SSL_CTX* ctx = nullptr;
};

TEST_F(SslBio, CommandsWithoutAConnectionAnswerZero) {
    BIO* b = BIO_create(BIO_filter_ssl());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(BIO_get_type_code(b), 0x207);
    EXPECT_STREQ(BIO_get_kind_name(b), "ssl");
    const int cmds[] = {BIO_CTRL_RESET, BIO_CTRL_PENDING, BIO_CTRL_FLUSH, BIO_CTRL_DO_STATE_MACHINE,
                        BIO_C_GET_SSL_NUM_RENEGOTIATES, BIO_C_SET_SSL_RENEGOTIATE_BYTES, 1000};
    for (int cmd : cmds) EXPECT_EQ(BIO_ctrl(b, cmd, 4096, nullptr), 0) << cmd;
    char buf[4];
    EXPECT_LE(BIO_read_bytes(b, buf, sizeof buf), 0);
    SSL* s = SSL_new(ctx);
    ASSERT_NE(s, nullptr);
    // The 1 is the close flag: from here on the BIO owns the connection, and the test must not
    // release s itself.
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_SSL, 1, s), 1);
    SSL* got = nullptr;
    EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_SSL, 0, &got), 1);
    EXPECT_EQ(got, s);
    EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_SSL, 0, nullptr), 0);
    BIO_release(b);  // releases the connection: the close flag was set
}

TEST_F(SslBio, RenegotiationLimits) {
    BIO* b = BIO_new_ssl_filter(ctx, 1);
    ASSERT_NE(b, nullptr);
    // Below 512 bytes the limit is ignored; the old one comes back.
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_SSL_RENEGOTIATE_BYTES, 511, nullptr), 0);
    // Each call returns the limit that was in force before it. 511 is ignored and 512 is stored,
    // both returning 0; 100 is ignored too and returns the stored 512.
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_SSL_RENEGOTIATE_BYTES, 512, nullptr), 0);
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_SSL_RENEGOTIATE_BYTES, 100, nullptr), 512);
    // Intervals under a minute become a minute.
    struct Case {
        long in, stored;
    };
    const Case cases[] = {{30, 60}, {60, 60}, {0, 60}, {3600, 3600}};
    long prev = 0;
    for (const Case& c : cases) {
        // The return value is the interval stored by the previous call, so each row checks the one
        // before it. Setting 30 returns 0 and stores 60, which the next call returns. The call
        // after the loop checks the last row, 3600.
        EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_SSL_RENEGOTIATE_TIMEOUT, c.in, nullptr), prev) << c.in;
        prev = c.stored;
    }
    EXPECT_EQ(BIO_ctrl(b, BIO_C_SET_SSL_RENEGOTIATE_TIMEOUT, 60, nullptr), 3600);
    BIO_release(b);
}

TEST_F(SslBio, ByteLimitStartsOneRenegotiation) {
    ScriptedTable t;
    BIO* b = BIO_new_ssl_filter(ctx, 1);
    ASSERT_NE(b, nullptr);
    SSL* s = nullptr;
    ASSERT_EQ(BIO_ctrl(b, BIO_C_GET_SSL, 0, &s), 1);
    s->method = &t.table;
    s->handshake_func = t.table.connect;
    ASSERT_EQ(BIO_ctrl(b, BIO_C_SET_SSL_RENEGOTIATE_BYTES, 1000, nullptr), 0);
    char buf[600];
    g_chunk = 600;
    EXPECT_EQ(BIO_read_bytes(b, buf, 600), 600);
    EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_SSL_NUM_RENEGOTIATES, 0, nullptr), 0);
    // The first 600 bytes are under the limit of 1000. These 500 bring the total to 1100, which
    // passes it and starts one renegotiation.
    g_chunk = 500;
    EXPECT_EQ(BIO_read_bytes(b, buf, 500), 500);
    EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_SSL_NUM_RENEGOTIATES, 0, nullptr), 1);
    // The count started again: 600 more bytes stay under the limit.
    g_chunk = 600;
    EXPECT_EQ(BIO_read_bytes(b, buf, 600), 600);
    EXPECT_EQ(BIO_ctrl(b, BIO_C_GET_SSL_NUM_RENEGOTIATES, 0, nullptr), 1);
    EXPECT_EQ(BIO_write_bytes(b, "hello", 5), 5);
    EXPECT_EQ(BIO_puts(b, "abc"), 3);
    // The real table goes back before the release, so the connection is not torn down through the
    // scripted copy.
    s->method = TLS_any_version_method();
    BIO_release(b);
}

TEST_F(SslBio, AConnectionThatWantsToWriteSetsRetryWrite) {
    ScriptedTable t;
    BIO* b = BIO_new_ssl_filter(ctx, 1);
    ASSERT_NE(b, nullptr);
    SSL* s = nullptr;
    ASSERT_EQ(BIO_ctrl(b, BIO_C_GET_SSL, 0, &s), 1);
    BIO* wbio = BIO_create(BIO_sink_memory());
    ASSERT_NE(wbio, nullptr);
    // The scripted read never touches the transport, so the flags that a blocked write would leave
    // on it are set by hand.
    BIO_add_flags(wbio, BIO_FLAGS_WRITE | BIO_FLAGS_SHOULD_RETRY);
    // The connection takes over one reference, although the BIO serves as both its reading and
    // writing side. The extra one keeps wbio valid for the test's own release at the end.
    BIO_retain(wbio);
    SSL_attach_bios(s, wbio, wbio);
    s->method = &t.table;
    s->handshake_func = t.table.connect;
    g_want_write = true;
    char buf[8];
    EXPECT_LT(BIO_read_bytes(b, buf, sizeof buf), 0);
    EXPECT_TRUE(BIO_check_flags(b, BIO_FLAGS_WRITE));
    EXPECT_TRUE(BIO_check_flags(b, BIO_FLAGS_SHOULD_RETRY));
    // The blocked operation was a read, but what the caller must wait for is room to write, so the
    // read flag has to stay clear.
    EXPECT_FALSE(BIO_check_flags(b, BIO_FLAGS_READ));
    s->method = TLS_any_version_method();
    BIO_release(b);
    BIO_release(wbio);
}

TEST_F(SslBio, ClientChainsAndSessionCopy) {
    BIO* chain = BIO_new_buffered_ssl_connect(ctx);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(BIO_get_type_code(chain), BIO_TYPE_BUFFER);
    // The chain runs buffer, ssl, connect. Commands for the connection go to the ssl link, so it
    // is looked up from the head first.
    BIO* ssl = BIO_find_type(chain, BIO_TYPE_SSL);
    ASSERT_NE(ssl, nullptr);
    SSL* s = nullptr;
    ASSERT_EQ(BIO_ctrl(ssl, BIO_C_GET_SSL, 0, &s), 1);
    EXPECT_EQ(s->server, 0);
    ASSERT_NE(BIO_following(ssl), nullptr);
    EXPECT_EQ(BIO_get_type_code(BIO_following(ssl)), BIO_TYPE_CONNECT);

    BIO* other = BIO_new_ssl_connect_chain(ctx);
    ASSERT_NE(other, nullptr);
    // Both arguments may be the head of a chain, because the ssl link is searched for inside. A
    // chain without one, like the memory BIO below, gives 0.
    EXPECT_EQ(BIO_ssl_copy_session(other, chain), 1);
    BIO* mem = BIO_create(BIO_sink_memory());
    EXPECT_EQ(BIO_ssl_copy_session(mem, chain), 0);
    BIO_release(mem);
    // Closing the chain frees nothing, so the release is still needed.
    BIO_ssl_close_chain(chain);
    BIO_release_chain(chain);
    BIO_release_chain(other);
}

}  // namespace
