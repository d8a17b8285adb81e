// Custom extensions: registration rules, writing them into a ClientHello
// and an answer, reading them back (solicited and unsolicited), the legacy
// interface's wrappers, and copying registrations into connections.
#include <gtest/gtest.h>

#include <string>

#include "internal/mem.h"
#include "internal/ssl_settings_impl.h"
#include "ssl_statem/statem_fixture.h"

namespace {

constexpr unsigned int kType = 0x7100;  // not in the built-in table
// A context value serves both as a registration mask and as the one message being written or
// parsed, so these constants are passed to the register calls and to write_exts and parse_ext
// alike.
constexpr unsigned int kClientHello = SSL_EXT_CLIENT_HELLO, kServerHello = SSL_EXT_TLS1_2_SERVER_HELLO;
constexpr unsigned int kBothHellos = SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_2_SERVER_HELLO;

// What one registration's callbacks do and saw.
struct Script {
    // Positive sends data, 0 leaves the extension out and still succeeds, negative fails the write
    // with add_alert.
    int add_result = 1;
    std::string data = "payload";
    int add_alert = 0;
    // Positive accepts the extension; 0 and negative values both refuse it with parse_alert.
    int parse_result = 1;
    int parse_alert = 0;
    int adds = 0, frees = 0, parses = 0;
    // Kept only to compare addresses with data.data().
    const unsigned char* freed = nullptr;
    std::string parsed;
    unsigned int parsed_context = 0;
};

// Lends out the script's own string, so data must stay unchanged until the write is over. The
// outputs are filled in before the result is known, so a skipping or failing add still leaves a
// pointer and length that the caller has to disregard.
int add_cb(SSL*, unsigned int, unsigned int, const unsigned char** out, size_t* outlen, X509*, size_t, int* al,
           void* arg) {
    auto* sc = static_cast<Script*>(arg);
    sc->adds++;
    *out = reinterpret_cast<const unsigned char*>(sc->data.data());
    *outlen = sc->data.size();
    *al = sc->add_alert;
    return sc->add_result;
}
// Nothing is released, because the string belongs to the Script. The count and address show
// whether the library paired this call with the right add.
void free_cb(SSL*, unsigned int, unsigned int, const unsigned char* out, void* arg) {
    auto* sc = static_cast<Script*>(arg);
    sc->frees++;
    sc->freed = out;
}
int parse_cb(SSL*, unsigned int, unsigned int context, const unsigned char* in, size_t inlen, X509*, size_t,
             int* al, void* arg) {
    auto* sc = static_cast<Script*>(arg);
    sc->parses++;
    // The input is copied with its length, since it belongs to the caller and may be empty or hold
    // zero bytes.
    sc->parsed.assign(reinterpret_cast<const char*>(in), inlen);
    sc->parsed_context = context;
    *al = sc->parse_alert;
    return sc->parse_result;
}

// The legacy signature has no context, certificate or chain index. Zeros can stand in for them
// because add_cb reads only its outputs and arg, which must point to a Script.
int legacy_add(SSL*, unsigned int, const unsigned char** out, size_t* outlen, int* al, void* arg) {
    return add_cb(nullptr, 0, 0, out, outlen, nullptr, 0, al, arg);
}
void legacy_free(SSL*, unsigned int, const unsigned char* out, void* arg) { free_cb(nullptr, 0, 0, out, arg); }
// Context is passed as 0, so parsed_context says nothing about the message after a legacy parse.
int legacy_parse(SSL*, unsigned int, const unsigned char* in, size_t inlen, int* al, void* arg) {
    return parse_cb(nullptr, 0, 0, in, inlen, nullptr, 0, al, arg);
}

// Builds the wire form of one extension: two bytes of type, two of length, high byte first, then
// the body. ext(0x7100, "payload") gives 71 00 00 07 and seven letters, 11 bytes in all. Types and
// body lengths must fit in 16 bits, as the casts drop anything higher.
std::string ext(unsigned int type, const std::string& body) {
    std::string e;
    e += static_cast<char>(type >> 8);
    e += static_cast<char>(type);
    e += static_cast<char>(body.size() >> 8);
    e += static_cast<char>(body.size());
    return e + body;
}

// The connection takes the context's registrations as a new one would.
void take_registrations(Conn& c) {
    // Conn already holds its SSL when a test registers on the context, so the connection's list
    // has to be replaced by hand. Call this after the last registration; later ones stay in the
    // context only. A failed ASSERT here leaves just this helper, not the calling test.
    SSL_CERT_SET* own = ssl_cert_own(&c.s->cert);
    ASSERT_NE(own, nullptr);
    custom_exts_release(&own->custext);
    ASSERT_EQ(custom_exts_duplicate(&own->custext, &c.ctx->cert->custext), 1);
}

// What custom_ext_add writes for one message; ok receives its result.
std::string write_exts(SSL* s, unsigned int context, int* ok) {
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    EXPECT_TRUE(WPACKET_init_grow(&pkt, buf));
    *ok = custom_ext_add(s, context, &pkt, nullptr, 0, TLS1_2_VERSION);
    size_t n = 0;
    // The count comes from the packet, because a growing buffer may be larger than what was
    // written into it. It has to be read, and the bytes copied, before the packet and buffer go
    // away.
    WPACKET_bytes_written(&pkt, &n);
    // The length is passed explicitly because extension headers contain zero bytes: type 0x7100
    // would end a C string after its first byte.
    std::string out(buf->data, n);
    WPACKET_release(&pkt);
    BUF_MEM_destroy(buf);
    return out;
}

// Takes the body without its four header bytes, as type and length are separate arguments here.
int parse_ext(SSL* s, unsigned int context, unsigned int type, const std::string& body) {
    return custom_ext_parse(s, context, type, reinterpret_cast<const unsigned char*>(body.data()), body.size(),
                            nullptr, 0);
}

struct CustomExt : ::testing::Test {
    // The error queue outlives a single test. Entries left behind would break checks such as the
    // empty queue expected after a refused registration.
    void TearDown() override { ERR_empty_queue(); }
};

TEST_F(CustomExt, RegistrationRules) {
    // These callbacks are never run by this test; registration is judged by which pointers are
    // null.
    auto noop_add = [](SSL*, unsigned int, unsigned int, const unsigned char**, size_t*, X509*, size_t, int*,
                       void*) { return 0; };
    auto noop_free = [](SSL*, unsigned int, unsigned int, const unsigned char*, void*) {};
    struct Case {
        const char* name;
        unsigned int type;
        unsigned int context;
        bool with_add, with_free, ct_on;
        int expect;
    };
    // One rule per row. The three type 18 rows differ only in context and in whether transparency
    // is on, which shows that both together cause the refusal.
    const Case cases[] = {
        {"renegotiation_info is built in", 0xFF01, kClientHello, true, false, false, 0},
        {"signature_algorithms is built in", 13, kClientHello, true, false, false, 0},
        {"cryptopro is free", 0xFDE8, kClientHello, true, false, false, 1},
        {"signature_algorithms_cert is free", 50, kClientHello, true, false, false, 1},
        {"above 16 bits", 0x10000, kClientHello, true, false, false, 0},
        {"free without add", kType, kClientHello, false, true, false, 0},
        {"parse only", kType, kClientHello, false, false, false, 1},
        {"SCT without transparency", 18, kClientHello, true, false, false, 1},
        {"SCT with transparency in ClientHello", 18, kClientHello, true, false, true, 0},
        {"SCT with transparency, answers only", 18, kServerHello, true, false, true, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh context for each row keeps an earlier registration from turning a later one into
        // a duplicate.
        Conn c;
        // Only a non-null value is needed to switch transparency on. parse_cb is just a convenient
        // address and is not called through this pointer, as no handshake runs.
        if (k.ct_on) c.ctx->ct_validation_callback = reinterpret_cast<void*>(&parse_cb);
        // The unary plus turns the lambda into a plain function pointer; without it the
        // conditional with nullptr has no common type and does not compile.
        EXPECT_EQ(SSL_CTX_register_custom_ext(c.ctx, k.type, k.context, k.with_add ? +noop_add : nullptr,
                                              k.with_free ? +noop_free : nullptr, nullptr, nullptr, nullptr),
                  k.expect);
        // In a fresh context the result, 0 or 1, is also the number of records, so a refusal must
        // leave nothing behind.
        EXPECT_EQ(c.ctx->cert->custext.meths_count, static_cast<size_t>(k.expect));
        // Refusals record no error.
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
}

TEST_F(CustomExt, DuplicatesByRole) {
    Conn c;
    Script sc;
    ASSERT_EQ(SSL_CTX_register_client_ext_legacy(c.ctx, kType, legacy_add, nullptr, &sc, nullptr, nullptr), 1);
    // The other role may register the same type, the same role may not.
    EXPECT_EQ(SSL_CTX_register_server_ext_legacy(c.ctx, kType, legacy_add, nullptr, &sc, nullptr, nullptr), 1);
    EXPECT_EQ(SSL_CTX_register_client_ext_legacy(c.ctx, kType, legacy_add, nullptr, &sc, nullptr, nullptr), 0);
    // A registration for both roles collides with either of the two single-role records already
    // there.
    EXPECT_EQ(SSL_CTX_register_custom_ext(c.ctx, kType, kClientHello, add_cb, nullptr, &sc, nullptr, nullptr), 0);
    EXPECT_EQ(SSL_CTX_has_client_ext_handler(c.ctx, kType), 1);
    EXPECT_EQ(SSL_CTX_has_client_ext_handler(c.ctx, kType + 1), 0);
    // A both-roles registration excludes every later one of its type.
    ASSERT_EQ(SSL_CTX_register_custom_ext(c.ctx, 0x7000, kClientHello, add_cb, nullptr, &sc, nullptr, nullptr), 1);
    EXPECT_EQ(SSL_CTX_register_server_ext_legacy(c.ctx, 0x7000, legacy_add, nullptr, &sc, nullptr, nullptr), 0);
    // The handler query also counts a both-roles record as a client one.
    EXPECT_EQ(SSL_CTX_has_client_ext_handler(c.ctx, 0x7000), 1);
    // The three are the client and server records of kType and the both-roles record of 0x7000;
    // the refused calls added none.
    EXPECT_EQ(c.ctx->cert->custext.meths_count, 3u);
    EXPECT_EQ(SSL_extension_is_builtin(0xFF01), 1);
    EXPECT_EQ(SSL_extension_is_builtin(0x3374), 1);
    EXPECT_EQ(SSL_extension_is_builtin(50), 0);
}

TEST_F(CustomExt, ClientHelloWriting) {
    struct Case {
        const char* name;
        bool with_add;
        int add_result;
        std::string expect;
        int ok;
    };
    const Case cases[] = {
        {"data", true, 1, ext(kType, "payload"), 1},
        {"add says skip", true, 0, "", 1},
        {"no add callback: empty extension", false, 1, ext(kType, ""), 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        Script sc;
        sc.add_result = k.add_result;
        // The free callback is dropped together with add, since a free without an add is refused
        // at registration.
        ASSERT_EQ(SSL_CTX_register_custom_ext(c.ctx, kType, kBothHellos, k.with_add ? add_cb : nullptr,
                                              k.with_add ? free_cb : nullptr, &sc, parse_cb, &sc),
                  1);
        take_registrations(c);
        int ok = 0;
        EXPECT_EQ(write_exts(c.s, kClientHello, &ok), k.expect);
        EXPECT_EQ(ok, k.ok);
        const uint32_t flags = c.s->cert->custext.meths[0].ext_flags;
        // An extension with an empty body counts as sent: its four header bytes are written. Only
        // the skip row yields no bytes, and there the flag must stay clear.
        EXPECT_EQ((flags & EXTFLAG_SENT_BIT) != 0, !k.expect.empty());
        // What add produced goes back to free, also when it was not sent.
        if (k.with_add && k.add_result > 0) {
            EXPECT_EQ(sc.frees, 1);
            EXPECT_EQ(sc.freed, reinterpret_cast<const unsigned char*>(sc.data.data()));
        }
        // The context's own records are never marked.
        EXPECT_EQ(c.ctx->cert->custext.meths[0].ext_flags, 0u);
    }
}

TEST_F(CustomExt, AddFailureEndsTheHandshakeWithItsAlert) {
    Conn c;
    Script sc;
    sc.add_result = -1;
    sc.add_alert = 47;
    ASSERT_EQ(SSL_CTX_register_custom_ext(c.ctx, kType, kClientHello, add_cb, free_cb, &sc, nullptr, nullptr), 1);
    take_registrations(c);
    // Starts at 1 so that the 0 checked below can only come from the call.
    int ok = 1;
    write_exts(c.s, kClientHello, &ok);
    EXPECT_EQ(ok, 0);
    // A failed add has handed nothing over, so free must not run.
    EXPECT_EQ(sc.frees, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CALLBACK_FAILED));
    EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, 47));
}

TEST_F(CustomExt, SecondWriteOfOneClientHelloIsAnInternalError) {
    Conn c;
    Script sc;
    ASSERT_EQ(SSL_CTX_register_custom_ext(c.ctx, kType, kClientHello, add_cb, free_cb, &sc, nullptr, nullptr), 1);
    take_registrations(c);
    int ok = 0;
    write_exts(c.s, kClientHello, &ok);
    ASSERT_EQ(ok, 1);
    write_exts(c.s, kClientHello, &ok);
    EXPECT_EQ(ok, 0);
    // The second write fails only after add and free have run again, so callbacks must expect more
    // than one round even when the message is given up.
    EXPECT_EQ(sc.frees, 2);
    EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, 80));
    // A new ClientHello starts from clear flags.
    custom_ext_reset_flags(&ssl_cert_own(&c.s->cert)->custext);
    EXPECT_EQ(c.s->cert->custext.meths[0].ext_flags, 0u);
}

// Our client's ClientHello to our server, the server's answer back.
TEST_F(CustomExt, RoundTripClientToServer) {
    Conn client, server;
    Script csc, ssc;
    csc.data = "from client";
    ssc.data = "from server";
    ASSERT_EQ(SSL_CTX_register_custom_ext(client.ctx, kType, kBothHellos, add_cb, free_cb, &csc, parse_cb, &csc), 1);
    ASSERT_EQ(SSL_CTX_register_custom_ext(server.ctx, kType, kBothHellos, add_cb, free_cb, &ssc, parse_cb, &ssc), 1);
    // The server also knows a type the client never sends.
    Script unused;
    ASSERT_EQ(SSL_CTX_register_custom_ext(server.ctx, 0x7001, kBothHellos, add_cb, nullptr, &unused, nullptr,
                                          nullptr),
              1);
    take_registrations(client);
    take_registrations(server);
    // The roles are set by hand because no handshake runs. They decide which side of the exchange
    // each connection's records are matched for.
    client.s->server = 0;
    server.s->server = 1;

    int ok = 0;
    const std::string hello = write_exts(client.s, kClientHello, &ok);
    ASSERT_EQ(ok, 1);
    ASSERT_EQ(hello, ext(kType, "from client"));
    // This parse has to come before the server writes: it marks the record as received, and the
    // answer depends on that mark.
    ASSERT_EQ(parse_ext(server.s, kClientHello, kType, "from client"), 1);
    EXPECT_EQ(ssc.parsed, "from client");
    EXPECT_EQ(ssc.parsed_context, kClientHello);

    // The answer carries only what was received.
    const std::string answer = write_exts(server.s, kServerHello, &ok);
    ASSERT_EQ(ok, 1);
    EXPECT_EQ(answer, ext(kType, "from server"));
    // A type that was not received is passed over before its callback is asked, rather than being
    // dropped afterwards.
    EXPECT_EQ(unused.adds, 0);
    // Accepted because the client's own write marked the type as sent; without that write the same
    // call ends in an alert, as the next test shows.
    ASSERT_EQ(parse_ext(client.s, kServerHello, kType, "from server"), 1);
    EXPECT_EQ(csc.parsed, "from server");
}

TEST_F(CustomExt, UnsolicitedAnswerGetsAlert110) {
    Conn c;
    Script sc;
    ASSERT_EQ(SSL_CTX_register_custom_ext(c.ctx, kType, kBothHellos, add_cb, nullptr, &sc, parse_cb, &sc), 1);
    take_registrations(c);
    c.s->server = 0;
    // Nothing was sent: a ServerHello carrying the type is refused.
    EXPECT_EQ(parse_ext(c.s, kServerHello, kType, "x"), 0);
    // The refusal comes before the callback, so application code never sees an unsolicited body.
    EXPECT_EQ(sc.parses, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_EXTENSION));
    EXPECT_EQ(c.drain(), fatal_alert(TLS1_2_VERSION, 110));
}

// Through the extension framework: a received block is collected, custom
// types land after the built-in slots, and parsing the set reaches them.
struct Collected {
    int ok = 0;
    TLS_RAW_EXTENSION* raw = nullptr;
    size_t n = 0;
    // The struct owns the collected array, so it is released even when an ASSERT leaves the test
    // early. Pass it by pointer; a copy would release the same array twice.
    ~Collected() { CRYPTO_mem_release(raw, __FILE__, __LINE__); }
};

// Collecting and parsing share one call so that block, usually a temporary of the caller, stays
// alive through both. Parsing is skipped when collecting fails, and parsed is then 0 as well, so
// check ok first to tell the two apart.
void collect_and_parse(SSL* s, const std::string& block, unsigned int context, Collected* out, int* parsed) {
    TLS_READ_CURSOR cur;
    rpacket_init(&cur, reinterpret_cast<const unsigned char*>(block.data()), block.size());
    out->ok = tls_collect_extensions(s, &cur, context, &out->raw, &out->n, 0);
    *parsed = out->ok ? tls_parse_extension_set(s, context, out->raw, nullptr, 0, 0) : 0;
}

TEST_F(CustomExt, FrameworkCollectsAndParsesCustomTypes) {
    Conn server;
    Script sc;
    ASSERT_EQ(SSL_CTX_register_custom_ext(server.ctx, kType, kBothHellos, add_cb, nullptr, &sc, parse_cb, &sc), 1);
    take_registrations(server);
    server.s->server = 1;
    Collected r;
    int parsed = 0;
    // The unknown type comes first to show that it is passed over without ending the collection or
    // taking a slot.
    collect_and_parse(server.s, ext(0x7777, "unknown") + ext(kType, "custom"), kClientHello, &r, &parsed);
    ASSERT_EQ(r.ok, 1);
    // The array has one slot per built-in type plus one per registration, so the only custom type
    // sits at index TLSEXT_IDX_NUM_BUILTINS.
    ASSERT_EQ(r.n, TLSEXT_IDX_NUM_BUILTINS + 1);
    EXPECT_TRUE(r.raw[TLSEXT_IDX_NUM_BUILTINS].present);
    EXPECT_EQ(parsed, 1);
    EXPECT_EQ(sc.parsed, "custom");
    EXPECT_NE(server.s->cert->custext.meths[0].ext_flags & EXTFLAG_RECEIVED_BIT, 0u);
}

TEST_F(CustomExt, FrameworkRefusesAnUnsolicitedCustomAnswer) {
    Conn client;
    Script sc;
    ASSERT_EQ(SSL_CTX_register_custom_ext(client.ctx, kType, kBothHellos, add_cb, nullptr, &sc, parse_cb, &sc), 1);
    take_registrations(client);
    client.s->server = 0;
    Collected r;
    int parsed = 1;
    collect_and_parse(client.s, ext(kType, "not asked for"), kServerHello, &r, &parsed);
    // Collecting accepts the block; it is the parsing step that notices the type was never sent.
    ASSERT_EQ(r.ok, 1);
    EXPECT_EQ(parsed, 0);
    EXPECT_EQ(sc.parses, 0);
    EXPECT_EQ(client.drain(), fatal_alert(TLS1_2_VERSION, 110));
}

TEST_F(CustomExt, ParseOutcomes) {
    struct Case {
        const char* name;
        unsigned int type;
        int parse_result;
        int parse_alert;
        int ok;
        int alert;  // 0: none written
    };
    // In the last row the callback would refuse with alert 42 if it were reached, so the expected
    // success proves that it was not.
    const Case cases[] = {
        {"accepted", kType, 1, 0, 1, 0},
        {"refused with its alert", kType, 0, 42, 0, 42},
        {"negative is a refusal", kType, -5, 47, 0, 47},
        {"unregistered type is ignored", 0x7777, 0, 42, 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Conn c;
        Script sc;
        sc.parse_result = k.parse_result;
        sc.parse_alert = k.parse_alert;
        ASSERT_EQ(SSL_CTX_register_custom_ext(c.ctx, kType, kBothHellos, nullptr, nullptr, nullptr, parse_cb, &sc),
                  1);
        take_registrations(c);
        // As a server reading a ClientHello there is no earlier message to match, so the outcome
        // rests on the callback alone.
        c.s->server = 1;
        EXPECT_EQ(parse_ext(c.s, kClientHello, k.type, "data"), k.ok);
        EXPECT_EQ(c.drain(), k.alert != 0 ? fatal_alert(TLS1_2_VERSION, k.alert) : "");
        ERR_empty_queue();
    }
}

TEST_F(CustomExt, LegacyCallbacksThroughTheWrappers) {
    Conn client, server;
    Script csc, ssc;
    csc.data = "legacy";
    ASSERT_EQ(SSL_CTX_register_client_ext_legacy(client.ctx, kType, legacy_add, legacy_free, &csc, legacy_parse,
                                                 &csc),
              1);
    // A legacy server registration without callbacks answers empty.
    ASSERT_EQ(SSL_CTX_register_server_ext_legacy(server.ctx, kType, nullptr, nullptr, nullptr, legacy_parse, &ssc),
              1);
    // The legacy calls take no context argument; the record gets this fixed mask instead.
    EXPECT_EQ(client.ctx->cert->custext.meths[0].context, SSL_EXT_LEGACY_CONTEXT);
    take_registrations(client);
    take_registrations(server);
    client.s->server = 0;
    server.s->server = 1;
    int ok = 0;
    ASSERT_EQ(write_exts(client.s, kClientHello, &ok), ext(kType, "legacy"));
    EXPECT_EQ(csc.frees, 1);
    ASSERT_EQ(parse_ext(server.s, kClientHello, kType, "legacy"), 1);
    EXPECT_EQ(ssc.parsed, "legacy");
    // A null legacy add behaves like a null add of the newer interface: the type goes out with
    // length 0, four bytes in all.
    ASSERT_EQ(write_exts(server.s, kServerHello, &ok), ext(kType, ""));
    ASSERT_EQ(parse_ext(client.s, kServerHello, kType, ""), 1);
    // An empty body still reaches the parse callback.
    EXPECT_EQ(csc.parses, 1);
    // The copies own their wrappers: the context's list can go first.
    custom_exts_release(&ssl_cert_own(&client.ctx->cert)->custext);
    // The record is still marked as sent, so this is a repeated write and ok is left unchecked.
    // The length, 4 + 6 = 10 bytes, shows that the copied wrapper could still call legacy_add.
    ASSERT_EQ(write_exts(client.s, kClientHello, &ok).size(), ext(kType, "legacy").size());
}

TEST_F(CustomExt, CopyStateMovesFlagsByRoleAndType) {
    Conn a, b;
    Script sc;
    // Both sides get the same two records: a client-only one at index 0 and a both-roles one at
    // index 1.
    for (Conn* c : {&a, &b}) {
        ASSERT_EQ(SSL_CTX_register_client_ext_legacy(c->ctx, kType, legacy_add, nullptr, &sc, nullptr, nullptr), 1);
        ASSERT_EQ(SSL_CTX_register_custom_ext(c->ctx, 0x7002, kClientHello, add_cb, nullptr, &sc, nullptr, nullptr),
                  1);
        take_registrations(*c);
    }
    // The flags are set directly, and differently for each record, so that a mix-up between the
    // two would show.
    a.s->cert->custext.meths[0].ext_flags = EXTFLAG_SENT_BIT;
    a.s->cert->custext.meths[1].ext_flags = EXTFLAG_RECEIVED_BIT | EXTFLAG_SENT_BIT;
    // The destination comes first, the source second.
    ASSERT_EQ(custom_exts_copy_state(ssl_cert_own(&b.s->cert), a.s->cert), 1);
    EXPECT_EQ(b.s->cert->custext.meths[0].ext_flags, EXTFLAG_SENT_BIT);
    EXPECT_EQ(b.s->cert->custext.meths[1].ext_flags, EXTFLAG_RECEIVED_BIT | EXTFLAG_SENT_BIT);
}

}  // namespace
