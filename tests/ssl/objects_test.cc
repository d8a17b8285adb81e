// Contexts and connections: defaults, references, roles, reset, duplication,
// moving between contexts and methods, session id contexts and the session
// cache keys.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/err.h"
#include "internal/ssl_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/rand.h"

namespace {

// Pins down how contexts and connections behave by calling the library and then reading the fields
// of SSL_CTX and SSL directly, so a renamed or repurposed field breaks these tests as well as a
// changed result. A typical test makes a context from a protocol table, makes a connection from
// that context, changes one or the other and compares fields, pointers and reference counts. The
// error queue outlives a single test, which is why it is emptied before a check of the newest code
// and again after an expected failure. The random source is shared in the same way: a test that
// swaps it has to put the default back before it can return.
uint32_t newest_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

// Owns one reference to a context. The constructor does not check for failure, so tests assert on
// `ctx` themselves, and the destructor then passes a null pointer to the release, which has to
// accept it. Do not copy a Ctx: the implicit copy would hold the same pointer and release the same
// reference twice.
struct Ctx {
    explicit Ctx(const SSL_PROTOCOL_TABLE* m) : ctx(SSL_CTX_create(m)) {}
    ~Ctx() { SSL_CTX_release(ctx); }
    SSL_CTX* ctx;
};

// Same ownership as Ctx, for a connection. Declared after its Ctx, it is destroyed first, though
// the connection holds context references of its own and does not depend on that order.
struct Conn {
    explicit Conn(SSL_CTX* c) : s(SSL_new(c)) {}
    ~Conn() { SSL_release(s); }
    SSL* s;
};

TEST(SslContext, Defaults) {
    Ctx c(TLS_any_version_method());
    ASSERT_NE(c.ctx, nullptr);
    SSL_CTX* ctx = c.ctx;
    EXPECT_EQ(ctx->references, 1);
    EXPECT_EQ(ctx->method, TLS_any_version_method());
    EXPECT_EQ(ctx->mode, SSL_MODE_AUTO_RETRY);
    EXPECT_EQ(ctx->session_cache_size, 20480u);
    EXPECT_EQ(ctx->session_cache_mode, static_cast<uint32_t>(SSL_SESS_CACHE_SERVER));
    EXPECT_EQ(ctx->session_timeout, 7200);
    EXPECT_EQ(ctx->min_proto_version, 0);
    EXPECT_EQ(ctx->max_proto_version, 0);
    EXPECT_EQ(ctx->max_cert_list, 102400u);
    EXPECT_EQ(ctx->verify_mode, 0u);
    // Comparing with the full mask demands both bits; a plain test for non-zero would pass with
    // one of them set.
    EXPECT_EQ(SSL_CTX_get_options(ctx) & (SSL_OP_NO_COMPRESSION | SSL_OP_ENABLE_MIDDLEBOX_COMPAT),
              SSL_OP_NO_COMPRESSION | SSL_OP_ENABLE_MIDDLEBOX_COMPAT);
    EXPECT_EQ(SSL_CTX_get_options(ctx) & SSL_OP_NO_TICKET, 0u);
    EXPECT_EQ(ctx->ext.status_type, -1);
    EXPECT_EQ(ctx->max_early_data, 0u);
    EXPECT_EQ(ctx->recv_max_early_data, 16384u);
    EXPECT_EQ(ctx->num_tickets, 2u);
    EXPECT_EQ(ctx->split_send_fragment, 16384u);
    EXPECT_EQ(ctx->max_send_fragment, 16384u);
    EXPECT_NE(ctx->param, nullptr);
    // MD5 and SHA-1 for the legacy transcript, fetched from the providers.
    ASSERT_NE(ctx->md5, nullptr);
    ASSERT_NE(ctx->sha1, nullptr);
    EXPECT_EQ(EVP_MD_get_size(ctx->md5), 16);
    EXPECT_EQ(EVP_MD_get_size(ctx->sha1), 20);
    EXPECT_NE(EVP_MD_provider_of(ctx->sha1), nullptr);
    EXPECT_NE(ctx->cert_store, nullptr);
    EXPECT_NE(ctx->sessions, nullptr);
    // The getter hands out the context's own table, not a copy.
    EXPECT_EQ(SSL_CTX_get_session_table(ctx), ctx->sessions);
    // TLS 1.3 suites in the default order: AES-256-GCM, ChaCha20, AES-128-GCM.
    ASSERT_EQ(VARNEL_sk_count(ctx->tls13_ciphersuites), 3);
    // The count was asserted first because the loop reads indexes 0 to 2 without a further check.
    const char* want[] = {"TLS_AES_256_GCM_SHA384", "TLS_CHACHA20_POLY1305_SHA256", "TLS_AES_128_GCM_SHA256"};
    for (int i = 0; i < 3; i++)
        EXPECT_STREQ(static_cast<const SSL_CIPHER*>(VARNEL_sk_value(ctx->tls13_ciphersuites, i))->name, want[i]);
    // The default list leaves out the null-encryption suites.
    VARNEL_PTR_STACK* list = SSL_CTX_get_cipher_stack(ctx);
    // More than three, so the list has to reach past the three TLS 1.3 suites and the loop below
    // also looks at older ones.
    ASSERT_GT(VARNEL_sk_count(list), 3);
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* s = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(list, i));
        EXPECT_EQ(s->enc_mask & SSL_ENC_eNULL, 0u) << s->name;
    }
    // The list sorted by id is a second view of the same suites, so the two counts have to agree.
    EXPECT_EQ(VARNEL_sk_count(ctx->cipher_list_by_id), VARNEL_sk_count(list));
    // The ticket key name was drawn.
    unsigned char zero[16] = {};
    EXPECT_NE(std::memcmp(ctx->ext.tick_key_name, zero, sizeof(zero)), 0);
}

TEST(SslContext, AQueryNoProviderAnswersLeavesNoCiphers) {
    // The suites' ciphers and digests are loaded under the query when the
    // context is made: none is found, so no suite is left.
    ERR_empty_queue();
    EXPECT_EQ(SSL_CTX_new_ex(nullptr, "provider=nosuch", TLS_any_version_method()), nullptr);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_LIBRARY_HAS_NO_CIPHERS));
    // Without this the failure provoked above would still be queued when the code is compared with
    // 0 below.
    ERR_empty_queue();
    // With the default provider every suite digest is there.
    SSL_CTX* ctx = SSL_CTX_new_ex(nullptr, nullptr, TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    EXPECT_NE(ctx->ssl_digest_methods[4], nullptr);  // SHA-256
    EXPECT_NE(ctx->md5, nullptr);
    EXPECT_NE(ctx->sha1, nullptr);
    // A successful creation leaves nothing in the queue, so callers may take a queued error as a
    // sign of a real failure.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    SSL_CTX_release(ctx);
}

// Follows one count through its life: 1 when created, 2 after the retain, 1 after the release, 3
// with a connection, 2 once the test lets go, and then the connection drops the rest.
TEST(SslContext, NullMethodAndReferences) {
    ERR_empty_queue();
    EXPECT_EQ(SSL_CTX_create(nullptr), nullptr);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NULL_SSL_METHOD_PASSED));
    ERR_empty_queue();
    // Both releases must accept null; the destructors of Ctx and Conn rely on it when creation
    // failed.
    SSL_CTX_release(nullptr);
    SSL_release(nullptr);
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    ASSERT_NE(ctx, nullptr);
    // The result is a success flag, not the new count, which would be 2 here.
    EXPECT_EQ(SSL_CTX_retain(ctx), 1);
    EXPECT_EQ(ctx->references, 2);
    SSL_CTX_release(ctx);
    EXPECT_EQ(ctx->references, 1);
    SSL* s = SSL_new(ctx);
    ASSERT_NE(s, nullptr);
    // A connection holds its context twice: context and session context.
    EXPECT_EQ(ctx->references, 3);
    EXPECT_EQ(s->session_ctx, ctx);
    EXPECT_EQ(SSL_get_context(s), ctx);
    SSL_CTX_release(ctx);  // the connection keeps it alive
    // Read through the connection, since the test has just given up its own claim on `ctx`: 3 - 1
    // = 2.
    EXPECT_EQ(s->ctx->references, 2);
    SSL_release(s);
}

// The draw numbered fail_at (from 1) fails, or every draw from there on
// when `sticky`; the others give fixed bytes.
struct FlakyRandom {
    // The state is static because `bytes` is reached through a plain function pointer with no
    // argument to carry an object.
    static int& calls() {
        static int n = 0;
        return n;
    }
    static int& fail_at() {
        static int n = 0;
        return n;
    }
    static bool& sticky() {
        static bool b = false;
        return b;
    }
    // Counts before it compares, so the first draw is number 1. With fail_at 2, draw 1 fills the
    // buffer, draw 2 returns 0 and leaves the buffer untouched, and draw 3 fills again; when
    // sticky, draw 3 and those after it fail too.
    static int bytes(unsigned char* buf, int num) {
        const int n = ++calls();
        if (n == fail_at() || (sticky() && n >= fail_at())) return 0;
        std::memset(buf, 0x5A, static_cast<size_t>(num));
        return 1;
    }
    // Restarts the numbering, so `at` counts from this call. The method stays in force until
    // RAND_install_method(nullptr) puts the default back.
    static void install(int at, bool always) {
        calls() = 0;
        fail_at() = at;
        sticky() = always;
        RAND_install_method(&kMethod);
    }
    // `bytes` fills two slots of the table, and both go through the one counter, so a draw made by
    // either route moves the numbering on.
    static constexpr RAND_FUNCTIONS kMethod = {nullptr, &bytes, nullptr, nullptr, &bytes, nullptr};
};

TEST(SslContext, FailedTicketDrawsTurnTicketsOff) {
    // Draws 1 to 3 are the ticket key name, HMAC key and cipher key.
    for (int at = 1; at <= 3; at++) {
        SCOPED_TRACE(at);
        // Not sticky: a single draw fails and later ones succeed, so the cookie key can still be
        // made and the context survives.
        FlakyRandom::install(at, false);
        SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
        // Put back before the first assertion: a failed ASSERT leaves the test at once and would
        // leave the failing source in place for the tests that follow.
        RAND_install_method(nullptr);
        ASSERT_NE(ctx, nullptr);
        // Whichever of the three draws fails, the context is still made, but with tickets switched
        // off.
        EXPECT_NE(SSL_CTX_get_options(ctx) & SSL_OP_NO_TICKET, 0u);
        SSL_CTX_release(ctx);
        ERR_empty_queue();
    }
}

TEST(SslContext, FailedCookieKeyDrawFailsTheContext) {
    // Ticket name and keys draw first (or stop at the first failure); the
    // cookie key is the last draw.
    FlakyRandom::install(1, true);
    ERR_empty_queue();
    SSL_CTX* ctx = SSL_CTX_create(TLS_any_version_method());
    // Again ahead of the checks, so no early exit can keep the failing source installed.
    RAND_install_method(nullptr);
    EXPECT_EQ(ctx, nullptr);
    // Compares library and reason together, because the reason ERR_R_MALLOC_FAILURE is not
    // particular to the SSL library.
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE));
    // Null when the test passes; if a context does come back, this keeps it from leaking.
    SSL_CTX_release(ctx);
    ERR_empty_queue();
}

TEST(SslConnection, RoleAndVersionFollowTheMethod) {
    // Each row gives a method getter, then the role, concrete version and transport expected of a
    // fresh connection. A method without a fixed role starts as a server. A flexible method starts
    // at a concrete version: TLS_any_version_method gives 0x0304 (TLS 1.3) and
    // DTLS_any_version_method gives 0xFEFD (DTLS 1.2). DTLS numbers run downwards, so 0xFEFF is
    // the older DTLS 1.0.
    struct {
        const SSL_PROTOCOL_TABLE* (*method)(void);
        int server;
        int version;
        int datagram;
    } cases[] = {
        {TLS_any_version_method, 1, 0x0304, 0},   {TLS_any_version_server_method, 1, 0x0304, 0},
        {TLS_any_version_client_method, 0, 0x0304, 0}, {tls12_client_method, 0, 0x0303, 0},
        {tls10_server_method, 1, 0x0301, 0},      {DTLS_any_version_method, 1, 0xFEFD, 1},
        {dtls10_client_method, 0, 0xFEFF, 1},     {dtls_legacy_client_method, 0, 0x0100, 1},
    };
    for (const auto& c : cases) {
        Ctx ctx(c.method());
        ASSERT_NE(ctx.ctx, nullptr);
        Conn conn(ctx.ctx);
        ASSERT_NE(conn.s, nullptr);
        SCOPED_TRACE(ssl_version_text(c.method()->version));
        EXPECT_EQ(SSL_is_server_side(conn.s), c.server);
        EXPECT_EQ(SSL_get_protocol_version(conn.s), c.version);
        EXPECT_EQ(conn.s->client_version, c.method()->version);  // the method's, set by the reset
        EXPECT_EQ(SSL_uses_datagrams(conn.s), c.datagram);
        EXPECT_EQ(SSL_get_default_session_lifetime(conn.s), 7200);
        EXPECT_EQ(SSL_get_protocol_table(conn.s), c.method());
        // Even a client-only or server-only method leaves the handshake entry unset; `server`
        // alone does not make the connection ready to shake hands.
        EXPECT_EQ(conn.s->handshake_func, nullptr);
        EXPECT_EQ(conn.s->key_update, -1);
        EXPECT_EQ(conn.s->rwstate, RW_NOTHING);
        EXPECT_STREQ(SSL_get_version_text(conn.s), ssl_version_text(c.version));
    }
}

TEST(SslConnection, EveryTableMakesClearsCopiesAndFrees) {
    const SSL_PROTOCOL_TABLE* (*getters[])(void) = {
        TLS_any_version_method, tls13_method, tls12_method, tls11_method, tls10_method,
        TLS_any_version_server_method, tls13_server_method, tls12_server_method, tls11_server_method,
        tls10_server_method, TLS_any_version_client_method, tls13_client_method, tls12_client_method,
        tls11_client_method, tls10_client_method, dtls10_method, dtls12_method, DTLS_any_version_method,
        dtls10_server_method, dtls12_server_method, DTLS_any_version_server_method, dtls10_client_method,
        dtls_legacy_client_method, dtls12_client_method, DTLS_any_version_client_method,
    };
    for (auto getter : getters) {
        const SSL_PROTOCOL_TABLE* m = getter();
        SCOPED_TRACE(m->version);
        Ctx ctx(m);
        ASSERT_NE(ctx.ctx, nullptr);
        Conn conn(ctx.ctx);
        ASSERT_NE(conn.s, nullptr);
        // Kept from before the clear, so the clear and the copy are both measured against the
        // version the connection started with.
        const int version = conn.s->version;
        EXPECT_EQ(SSL_clear(conn.s), 1);
        EXPECT_EQ(conn.s->version, version);
        SSL* copy = SSL_duplicate(conn.s);
        ASSERT_NE(copy, nullptr);
        EXPECT_NE(copy, conn.s);
        EXPECT_EQ(copy->method, m);
        EXPECT_EQ(copy->version, version);
        SSL_release(copy);
        // One for the Ctx and two for the connection: the released copy has given back whatever
        // references it took.
        EXPECT_EQ(ctx.ctx->references, 3);
    }
}

TEST(SslConnection, CopiesTheContextSettings) {
    Ctx ctx(TLS_any_version_method());
    ASSERT_NE(ctx.ctx, nullptr);
    const unsigned char sid[5] = {1, 2, 3, 4, 5};
    // The settings go on the context before the connection is made, since they are taken over at
    // creation.
    ASSERT_EQ(SSL_CTX_set_session_id_context(ctx.ctx, sid, sizeof(sid)), 1);
    ASSERT_EQ(SSL_CTX_control(ctx.ctx, CTRL_SET_MIN_VERSION, 0x0303, nullptr), 1);
    ctx.ctx->max_pipelines = 4;
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    EXPECT_EQ(conn.s->options, ctx.ctx->options);
    EXPECT_EQ(conn.s->min_proto_version, 0x0303);
    EXPECT_EQ(SSL_control(conn.s, CTRL_GET_MIN_VERSION, 0, nullptr), 0x0303);
    EXPECT_EQ(conn.s->sid_ctx_length, sizeof(sid));
    EXPECT_EQ(std::memcmp(conn.s->sid_ctx, sid, sizeof(sid)), 0);
    EXPECT_EQ(conn.s->rlayer.read_ahead, 1);  // forced by pipelines
    EXPECT_EQ(conn.s->num_tickets, 2u);
    // The TLS 1.3 list is the connection's own copy of the context's.
    EXPECT_NE(conn.s->tls13_ciphersuites, ctx.ctx->tls13_ciphersuites);
    EXPECT_EQ(VARNEL_sk_count(conn.s->tls13_ciphersuites), 3);
    // The connection has no cipher list of its own yet, so the getter falls back to the context's
    // and returns that very pointer.
    EXPECT_EQ(SSL_get_cipher_stack(conn.s), ctx.ctx->cipher_list);
    EXPECT_STREQ(SSL_get_cipher_name_at(conn.s, 0), "TLS_AES_256_GCM_SHA384");
    // An index past the end gives null, so a caller can walk the names until null.
    EXPECT_EQ(SSL_get_cipher_name_at(conn.s, 100000), nullptr);
    // A connection's bounds are judged by its context's table.
    EXPECT_EQ(SSL_control(conn.s, CTRL_SET_MAX_VERSION, 0x0304, nullptr), 1);
    EXPECT_EQ(conn.s->max_proto_version, 0x0304);
    // 0xFEFD is a DTLS version, which a TLS table refuses as a bound.
    EXPECT_EQ(SSL_control(conn.s, CTRL_SET_MAX_VERSION, 0xFEFD, nullptr), 0);
}

TEST(SslConnection, SessionIdContextLimits) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    // 33 bytes, one more than the limit of 32, so that even the refused length describes memory
    // that exists.
    unsigned char id[33] = {};
    ERR_empty_queue();
    EXPECT_EQ(SSL_set_session_id_context(conn.s, id, 33), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG));
    EXPECT_EQ(SSL_CTX_set_session_id_context(ctx.ctx, id, 33), 0);
    EXPECT_EQ(SSL_set_session_id_context(conn.s, id, 32), 1);
    EXPECT_EQ(conn.s->sid_ctx_length, 32u);
    // A context whose id context is somehow too long makes no connection.
    ctx.ctx->sid_ctx_length = 33;
    // The length was written straight into the field because the setter refuses 33, as shown
    // above.
    ERR_empty_queue();
    EXPECT_EQ(SSL_new(ctx.ctx), nullptr);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE));
    ctx.ctx->sid_ctx_length = 0;
    ERR_empty_queue();
}

TEST(SslConnection, NullContext) {
    ERR_empty_queue();
    EXPECT_EQ(SSL_new(nullptr), nullptr);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NULL_SSL_CTX));
    ERR_empty_queue();
}

TEST(SslConnection, ClearRefusesAPendingRenegotiation) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    // Both fields are made non-zero first, so their reset can be seen even though the clear fails.
    conn.s->shutdown = SSL_SENT_SHUTDOWN;
    conn.s->hit = 1;
    conn.s->renegotiate = 1;
    ERR_empty_queue();
    // A failed clear is not a no-op: by the time the pending renegotiation stops it, some fields
    // are already reset.
    EXPECT_EQ(SSL_clear(conn.s), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR));
    // Reset up to that point.
    EXPECT_EQ(conn.s->shutdown, 0);
    EXPECT_EQ(conn.s->hit, 0);
    // With the renegotiation gone, the same connection can be cleared. The step and version are
    // dirtied first to show that both go back, the version from 0x0303 to 0x0304.
    conn.s->renegotiate = 0;
    conn.s->statem.step = 12;
    conn.s->version = 0x0303;
    EXPECT_EQ(SSL_clear(conn.s), 1);
    EXPECT_TRUE(SSL_is_unstarted(conn.s));
    EXPECT_EQ(conn.s->version, 0x0304);
    ERR_empty_queue();
}

TEST(SslConnection, ClearTakesBackTheContextMethod) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    // Switching changes the connection alone; the context keeps its table, and that is what the
    // clear goes back to.
    ASSERT_EQ(SSL_switch_method(conn.s, tls12_method()), 1);
    EXPECT_EQ(conn.s->method, tls12_method());
    EXPECT_EQ(conn.s->version, 0x0303);
    EXPECT_EQ(SSL_clear(conn.s), 1);
    EXPECT_EQ(conn.s->method, TLS_any_version_method());
    EXPECT_EQ(conn.s->version, 0x0304);
}

TEST(SslConnection, SwitchMethodKeepsTheRole) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    SSL_become_client(conn.s);
    EXPECT_EQ(conn.s->server, 0);
    EXPECT_EQ(conn.s->handshake_func, TLS_any_version_method()->connect);
    // The entry pointer belongs to a table, so a switch has to translate it: connect becomes the
    // new table's connect, and accept its accept. A stale pointer would run the old method's
    // handshake.
    ASSERT_EQ(SSL_switch_method(conn.s, tls13_method()), 1);
    EXPECT_EQ(conn.s->handshake_func, tls13_method()->connect);
    SSL_become_server(conn.s);
    EXPECT_EQ(conn.s->server, 1);
    EXPECT_EQ(conn.s->handshake_func, tls13_method()->accept);
    ASSERT_EQ(SSL_switch_method(conn.s, tls12_method()), 1);
    EXPECT_EQ(conn.s->handshake_func, tls12_method()->accept);
    // Switching to the table already in use succeeds as well.
    EXPECT_EQ(SSL_switch_method(conn.s, tls12_method()), 1);
}

TEST(SslConnection, HandshakeEntriesChooseTheRole) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    ERR_empty_queue();
    // With neither role chosen there is no entry to call, so the handshake is refused with -1
    // before it starts.
    EXPECT_EQ(SSL_do_handshake(conn.s), -1);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CONNECTION_TYPE_NOT_SET));
    // The result is ignored: no BIO is attached, so the handshake cannot finish, and the role set
    // on the way in is what matters here.
    SSL_client_handshake(conn.s);
    EXPECT_EQ(conn.s->handshake_func, TLS_any_version_method()->connect);
    EXPECT_EQ(conn.s->server, 0);
    ERR_empty_queue();
}

TEST(SslConnection, DuplicateOfAStartedHandshakeIsShared) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    conn.s->statem.step = 12;  // the handshake has begun
    // Once started, a handshake is not copied; the caller gets the same object with one more
    // reference.
    SSL* same = SSL_duplicate(conn.s);
    EXPECT_EQ(same, conn.s);
    EXPECT_EQ(conn.s->references, 2);
    // Gives back the extra reference; Conn drops the other one.
    SSL_release(same);
}

TEST(SslConnection, DuplicateOfAFreshConnectionCopiesIt) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    // Choosing a role sets the handshake entry but does not count as starting, so the duplicate
    // below is still a real copy.
    SSL_become_server(conn.s);
    const unsigned char sid[3] = {7, 8, 9};
    ASSERT_EQ(SSL_set_session_id_context(conn.s, sid, 3), 1);
    // This option and the bound on the next line are set on the connection, not on its context, so
    // a copy rebuilt from the context alone would be caught.
    conn.s->options |= SSL_OP_NO_TLSv1;
    conn.s->max_proto_version = 0x0303;
    SSL* copy = SSL_duplicate(conn.s);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, conn.s);
    EXPECT_EQ(copy->server, 1);
    EXPECT_EQ(copy->handshake_func, conn.s->handshake_func);
    EXPECT_EQ(copy->sid_ctx_length, 3u);
    EXPECT_EQ(std::memcmp(copy->sid_ctx, sid, 3), 0);
    EXPECT_EQ(copy->options, conn.s->options);
    EXPECT_EQ(copy->max_proto_version, 0x0303);
    // The copy has its own certificate set, in contrast to SSL_copy_session_and_id, which shares
    // one.
    EXPECT_NE(copy->cert, conn.s->cert);
    SSL_release(copy);
}

TEST(SslConnection, SetContextMovesTheIdContext) {
    Ctx a(TLS_any_version_method()), b(TLS_any_version_method());
    // The lengths differ, 2 and 4, so the length alone tells whose id context the connection
    // carries.
    const unsigned char sa[2] = {1, 1}, sb[4] = {2, 2, 2, 2};
    ASSERT_EQ(SSL_CTX_set_session_id_context(a.ctx, sa, 2), 1);
    ASSERT_EQ(SSL_CTX_set_session_id_context(b.ctx, sb, 4), 1);
    Conn conn(a.ctx);
    ASSERT_NE(conn.s, nullptr);
    // Setting the context already in use returns it as usual and, as the counts below show, leaves
    // no stray reference.
    EXPECT_EQ(SSL_set_context(conn.s, a.ctx), a.ctx);
    EXPECT_EQ(SSL_set_context(conn.s, b.ctx), b.ctx);
    EXPECT_EQ(conn.s->sid_ctx_length, 4u);
    EXPECT_EQ(std::memcmp(conn.s->sid_ctx, sb, 4), 0);
    // One for the Ctx and one as the connection's current context; the session context did not
    // move.
    EXPECT_EQ(b.ctx->references, 2);
    EXPECT_EQ(a.ctx->references, 2);  // still the session context
    // NULL goes back to the session context.
    EXPECT_EQ(SSL_set_context(conn.s, nullptr), a.ctx);
    // The connection has let go of `b`, leaving the Ctx's own reference.
    EXPECT_EQ(b.ctx->references, 1);
    EXPECT_EQ(conn.s->sid_ctx_length, 2u);
}

TEST(SslConnection, CopySessionAndIdSharesTheCertificateSet) {
    Ctx ctx(TLS_any_version_method());
    Conn from(ctx.ctx), to(ctx.ctx);
    ASSERT_NE(from.s, nullptr);
    ASSERT_NE(to.s, nullptr);
    // `from` is given a method and an id context unlike those of `to`, so the checks below can
    // tell that both were carried over.
    ASSERT_EQ(SSL_switch_method(from.s, tls12_method()), 1);
    const unsigned char sid[6] = {9, 9, 9, 9, 9, 9};
    ASSERT_EQ(SSL_set_session_id_context(from.s, sid, 6), 1);
    ASSERT_EQ(SSL_copy_session_and_id(to.s, from.s), 1);
    EXPECT_EQ(to.s->cert, from.s->cert);
    // One reference for each connection; neither may free the set while the other still uses it.
    EXPECT_EQ(from.s->cert->references, 2);
    // Shared on purpose: a change through one shows through the other, not
    // on the context the set first came from.
    SSL_set_sec_level(from.s, 4);
    EXPECT_EQ(SSL_get_sec_level(to.s), 4);
    EXPECT_EQ(SSL_CTX_get_sec_level(ctx.ctx), 1);
    EXPECT_EQ(to.s->method, tls12_method());
    EXPECT_EQ(to.s->sid_ctx_length, 6u);
}

TEST(SslConnection, ReleaseTakesTheBufferOutAndFreesBothChains) {
    Ctx ctx(TLS_any_version_method());
    // Held by a bare pointer rather than Conn, because the release is itself the step under test.
    SSL* s = SSL_new(ctx.ctx);
    ASSERT_NE(s, nullptr);
    BIO* wbio = BIO_create(BIO_sink_memory());
    BIO* bbio = BIO_create(BIO_filter_buffer());
    s->rbio = BIO_create(BIO_sink_memory());
    ASSERT_NE(wbio, nullptr);
    ASSERT_NE(bbio, nullptr);
    ASSERT_NE(s->rbio, nullptr);
    // The handshake buffer sits in front of the write BIO.
    s->bbio = bbio;
    // Appending returns the head of the chain, so the connection now writes to the buffer, which
    // passes data on to `wbio`.
    s->wbio = BIO_chain_append(bbio, wbio);
    ASSERT_EQ(s->wbio, bbio);
    // Takes the buffer off the front: `wbio` is the head again and stays usable, so it can be
    // chained behind a new buffer below.
    EXPECT_EQ(ssl_remove_handshake_buffer_bio(s), 1);
    EXPECT_EQ(s->wbio, wbio);
    EXPECT_EQ(s->bbio, nullptr);
    // Again in front for the release, which frees all three.
    s->bbio = BIO_create(BIO_filter_buffer());
    ASSERT_NE(s->bbio, nullptr);
    s->wbio = BIO_chain_append(s->bbio, wbio);
    // No expectation follows; a leak or double free here would show under a memory checker rather
    // than as a failed comparison.
    SSL_release(s);
}

TEST(SslSessionCache, IdHashAndCompare) {
    SSL_SESSION a{}, b{};
    a.session_id_length = 3;
    a.session_id[0] = 0x11;
    a.session_id[1] = 0x22;
    a.session_id[2] = 0x33;
    a.session_id[3] = 0x99;  // beyond the id: not read
    // The first four id bytes are read lowest first, and bytes beyond the length count as zero:
    // 0x11 + (0x22 << 8) + (0x33 << 16) = 0x00332211. Reading the stray fourth byte would give
    // 0x99332211.
    EXPECT_EQ(ssl_session_id_hash(&a), 0x00332211u);
    b.session_id_length = 8;
    for (int i = 0; i < 8; i++) b.session_id[i] = static_cast<unsigned char>(0xA0 + i);
    // Of the eight bytes, the first four, A0 A1 A2 A3, make up the hash; the rest are left to the
    // comparison.
    EXPECT_EQ(ssl_session_id_hash(&b), 0xA3A2A1A0u);
    // `c` is made equal to `a` again before each change, so each check has a single difference to
    // find: version, length, then one id byte.
    SSL_SESSION c = a;
    EXPECT_EQ(ssl_session_id_compare(&a, &c), 0);
    c.ssl_version = 0x0303;
    EXPECT_NE(ssl_session_id_compare(&a, &c), 0);
    c = a;
    // The two bytes still in use match those of `a`, so the length has to be compared too.
    c.session_id_length = 2;
    EXPECT_NE(ssl_session_id_compare(&a, &c), 0);
    c = a;
    c.session_id[2] = 0x34;
    EXPECT_NE(ssl_session_id_compare(&a, &c), 0);
}

TEST(SslSessionCache, IsCachedLooksInTheSessionContext) {
    Ctx ctx(TLS_any_version_method());
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    SSL_SESSION stored{};
    // The version is part of the key, so the record must carry the connection's version or the
    // lookup would miss it.
    stored.ssl_version = conn.s->version;
    stored.session_id_length = 4;
    std::memcpy(stored.session_id, "\x01\x02\x03\x04", 4);
    // Null means that no earlier entry was replaced.
    ASSERT_EQ(lhash_store(ctx.ctx->sessions, &stored), nullptr);
    EXPECT_EQ(SSL_session_id_is_cached(conn.s, stored.session_id, 4), 1);
    // A matching prefix is not a match: the first three bytes agree, but the length differs.
    EXPECT_EQ(SSL_session_id_is_cached(conn.s, stored.session_id, 3), 0);
    // Begins with the stored id but is one byte over the 32-byte limit, and is answered as not
    // cached.
    unsigned char longer[33] = {1, 2, 3, 4};
    EXPECT_EQ(SSL_session_id_is_cached(conn.s, longer, 33), 0);
    // The table holds a pointer to this local record, so it has to come out before `stored` goes
    // out of scope and the context is released.
    lhash_remove(ctx.ctx->sessions, &stored);
}

TEST(SslContext, SetSslVersionReplacesTheTable) {
    Ctx ctx(TLS_any_version_method());
    ASSERT_NE(ctx.ctx, nullptr);
    // Done before the connection is made, so that the connection starts from the new table, at
    // 0x0303 instead of 0x0304.
    EXPECT_EQ(SSL_CTX_set_ssl_version(ctx.ctx, tls12_server_method()), 1);
    EXPECT_EQ(SSL_CTX_get_protocol_table(ctx.ctx), tls12_server_method());
    // The context must still offer suites after the change of table.
    EXPECT_GT(VARNEL_sk_count(SSL_CTX_get_cipher_stack(ctx.ctx)), 0);
    Conn conn(ctx.ctx);
    ASSERT_NE(conn.s, nullptr);
    EXPECT_EQ(conn.s->version, 0x0303);
}

}  // namespace
