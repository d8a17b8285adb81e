// ClientHello parsing (regular and SSLv2-compatible forms), refused
// renegotiation, and the post-processing that picks version, suite, key
// share and signalling values, up to the HelloRetryRequest it leads to.
#include <gtest/gtest.h>

#include "ssl_server/server_fixture.h"
#include "support/rfc8448_trace.h"

namespace {

using tamzel_test::Bytes;

// The error queue outlives a test, so it is emptied afterwards; otherwise a reason left by one
// test could be read by the next.
struct ClientHello : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Wire form of one extension: two bytes of type, two of length, both high byte first, then the
// data. ext(0x0017, "") gives 00 17 00 00.
std::string ext(unsigned type, const std::string& data) {
    return bytes({static_cast<int>(type >> 8), static_cast<int>(type & 0xFF), static_cast<int>(data.size() >> 8),
                  static_cast<int>(data.size() & 0xFF)}) +
           data;
}

// A ClientHello body: legacy version, a fixed random, session id, suites,
// the null compression and an extension block (none when `exts` is null).
std::string hello_body(int version, const std::string& suites, const std::string* exts, const std::string& sid = {}) {
    // Tests patch the result by offset, so the layout matters: version at 0, random at 2, session
    // id length at 34, session id from 35. With an empty session id the suite length is at 35 and
    // the first suite at 37.
    std::string b = bytes({version >> 8, version & 0xFF}) + std::string(32, '\x5A');
    b += static_cast<char>(sid.size());
    b += sid;
    b += bytes({static_cast<int>(suites.size() >> 8), static_cast<int>(suites.size() & 0xFF)}) + suites;
    b += bytes({1, 0});
    // A null pointer leaves out even the two length bytes, whereas a pointer to an empty string
    // would add 00 00, an extension block that is present but empty.
    if (exts != nullptr)
        b += bytes({static_cast<int>(exts->size() >> 8), static_cast<int>(exts->size() & 0xFF)}) + *exts;
    return b;
}

// The body of RFC 8448's ClientHello (after its 4-byte header) found
// after `marker`.
std::string rfc_hello(const std::string& marker) {
    const Bytes m = tamzel_test::rfc8448_value(0, marker, 0, "ClientHello");
    return str(Bytes(m.begin() + 4, m.end()));
}

TEST_F(ClientHello, ParsesTheRfc8448Hello) {
    Server srv(TLS_any_version_method());
    const Bytes full = tamzel_test::rfc8448_value(0, "Simple 1-RTT Handshake", 0, "ClientHello");
    const std::string body = str(Bytes(full.begin() + 4, full.end()));
    // Parsing just fills s->clienthello and asks for post-processing; no version or suite is
    // chosen yet, so the checks below look at the raw hello.
    ASSERT_EQ(run_processor(srv.s, tls_process_client_hello, body), PROCESS_NEEDS_POST_PROCESS);
    const TLS_HELLO_INFO* h = srv.s->clienthello;
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->isv2, 0);
    EXPECT_EQ(h->legacy_version, 0x0303u);
    // In the full message the random starts at 6, after the 4-byte handshake header and the 2-byte
    // version.
    EXPECT_EQ(std::memcmp(h->random, full.data() + 6, 32), 0);
    EXPECT_EQ(h->session_id_len, 0u);
    // Six bytes are three suites of two bytes.
    EXPECT_EQ(rpacket_remaining(&h->ciphersuites), 6u);
    EXPECT_EQ(h->compressions_len, 1u);
    // The array is indexed by the position in the server's extension table, not by the type on the
    // wire: key_share has wire type 0x0033 but is found at 19.
    const auto* exts = static_cast<const TLS_RAW_EXTENSION*>(h->pre_proc_exts);
    EXPECT_TRUE(exts[1].present);                               // server_name
    EXPECT_TRUE(exts[TLSEXT_IDX_supported_versions].present);   // supported_versions
    EXPECT_TRUE(exts[19].present);                              // key_share
    EXPECT_FALSE(exts[TLSEXT_IDX_psk].present);
}

TEST_F(ClientHello, MalformedBodies) {
    const std::string suites = bytes({0x00, 0x2F});
    const std::string exts = ext(0x0017, "");
    std::string short_exts = hello_body(0x0303, suites, &exts);
    // Raises the low byte of the extension block's length. The block is 4 bytes long, so the byte
    // just before it changes from 4 to 5 and the hello promises one byte more than it has.
    short_exts[short_exts.size() - exts.size() - 1] = static_cast<char>(exts.size() + 1);
    std::string long_sid = hello_body(0x0303, suites, nullptr);
    // Offset 34 is the session id length, after 2 bytes of version and 32 of random. The limit is
    // 32. The case below appends 33 bytes, so the promised 33 are really there and the refusal is
    // about the size, not about running out of data.
    long_sid[34] = 33;
    struct Case {
        const char* what;
        std::string body;
        int alert;
        uint32_t reason;
    };
    // Alert 50 is decode_error. A body too short for the version gets a reason of its own, while
    // the later length errors share SSL_R_LENGTH_MISMATCH.
    const Case cases[] = {
        {"no version", bytes({0x03}), 50, SSL_R_LENGTH_TOO_SHORT},
        {"extension block one byte short", short_exts, 50, SSL_R_LENGTH_MISMATCH},
        {"bytes after the extensions", hello_body(0x0303, suites, &exts) + "x", 50, SSL_R_LENGTH_MISMATCH},
        {"33-byte session id", long_sid + std::string(33, 'i'), 50, SSL_R_LENGTH_MISMATCH},
        {"truncated random", bytes({3, 3}) + std::string(20, 'r'), 50, SSL_R_LENGTH_MISMATCH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv(TLS_any_version_method());
        EXPECT_EQ(run_processor(srv.s, tls_process_client_hello, c.body), PROCESS_FAILED);
        EXPECT_EQ(newest_reason(), c.reason);
        EXPECT_EQ(srv.last_alert(), c.alert);
        // A refused hello must not stay on the connection, where a later step could take it for a
        // parsed one.
        EXPECT_EQ(srv.s->clienthello, nullptr);
    }
    // Nothing after the compression list: no extensions at all.
    Server srv(TLS_any_version_method());
    ASSERT_EQ(run_processor(srv.s, tls_process_client_hello, hello_body(0x0303, suites, nullptr)),
              PROCESS_NEEDS_POST_PROCESS);
    EXPECT_EQ(rpacket_remaining(&srv.s->clienthello->extensions), 0u);
}

TEST_F(ClientHello, SslV2Format) {
    Server srv(TLS_any_version_method());
    // The record version 2 is what makes the processor read the body as an SSLv2-compatible hello
    // instead of a regular one.
    srv.s->rlayer.rrec[0].rec_version = 2;
    std::string challenge;
    for (int i = 0; i < 16; i++) challenge += static_cast<char>(0xC0 + i);
    // Message type 1, version 3.1, then three lengths: 6 bytes of suites, 0 of session id, 16 of
    // challenge. The suites are three bytes each in this format, here 00 00 2F and 01 00 80.
    const std::string body = bytes({1, 3, 1, 0, 6, 0, 0, 0, 16, 0x00, 0x00, 0x2F, 0x01, 0x00, 0x80}) + challenge;
    ASSERT_EQ(run_processor(srv.s, tls_process_client_hello, body), PROCESS_NEEDS_POST_PROCESS);
    const TLS_HELLO_INFO* h = srv.s->clienthello;
    EXPECT_EQ(h->isv2, 1);
    EXPECT_EQ(h->legacy_version, 0x0301u);
    // A challenge shorter than the random is right-aligned: 16 zero bytes first, then the 16
    // challenge bytes.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->random), 32), std::string(16, '\0') + challenge);
    // The suites keep their three-byte form here, so 6 bytes mean two suites, not three; whoever
    // reads them has to look at isv2.
    EXPECT_EQ(rpacket_remaining(&h->ciphersuites), 6u);
    // The SSLv2 form has no compression list, so the parser supplies one that holds just the null
    // method.
    ASSERT_EQ(h->compressions_len, 1u);
    EXPECT_EQ(h->compressions[0], 0);

    // Challenge and suites must fill the record exactly.
    Server bad(TLS_any_version_method());
    bad.s->rlayer.rrec[0].rec_version = 2;
    EXPECT_EQ(run_processor(bad.s, tls_process_client_hello, body + "x"), PROCESS_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_RECORD_LENGTH_MISMATCH));
    // Not in a renegotiation.
    Server reneg(TLS_any_version_method());
    reneg.s->rlayer.rrec[0].rec_version = 2;
    // Finished lengths other than zero mark a connection that has completed a handshake, which
    // turns the next hello into a renegotiation. Alert 10 is unexpected_message.
    reneg.s->s3.finish_md_len = reneg.s->s3.peer_finish_md_len = 12;
    reneg.s->renegotiate = 1;
    EXPECT_EQ(run_processor(reneg.s, tls_process_client_hello, body), PROCESS_FAILED);
    EXPECT_EQ(reneg.last_alert(), 10);
}

TEST_F(ClientHello, ClientRenegotiationIsRefusedWithAWarning) {
    const std::string body = hello_body(0x0303, bytes({0x00, 0x2F}), nullptr);
    struct Case {
        uint64_t options;
        int binding;
        bool refused;
    };
    // Acceptance takes three things together: clients are allowed to renegotiate, renegotiation is
    // not switched off as a whole, and the peer supports connection binding or the unsafe legacy
    // option stands in for it. In the second refused case SSL_OP_NO_RENEGOTIATION overrides the
    // permission; in the third the binding is absent.
    const Case cases[] = {
        {0, 1, true},
        {SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 1, false},
        {SSL_OP_ALLOW_CLIENT_RENEGOTIATION | SSL_OP_NO_RENEGOTIATION, 1, true},
        {SSL_OP_ALLOW_CLIENT_RENEGOTIATION, 0, true},
        {SSL_OP_ALLOW_CLIENT_RENEGOTIATION | SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION, 0, false},
    };
    for (const Case& c : cases) {
        Server srv(tls12_method());
        // Makes the server look as if a first handshake were complete. With both lengths at zero
        // the hello would count as an initial one and the options would not matter.
        srv.s->s3.finish_md_len = srv.s->s3.peer_finish_md_len = 12;
        srv.s->options = c.options;
        srv.s->s3.send_connection_binding = c.binding;
        const int r = run_processor(srv.s, tls_process_client_hello, body);
        if (c.refused) {
            EXPECT_EQ(r, PROCESS_DONE_READING);
            // A single alert record of level 1 (warning) and description 100 (no_renegotiation).
            // The refusal consumes the hello but leaves the connection usable, which is why the
            // flow must not be in the error state.
            EXPECT_EQ(srv.drain(), record(21, TLS1_2_VERSION, bytes({1, 100})));
            EXPECT_EQ(srv.s->clienthello, nullptr);
            EXPECT_NE(srv.s->statem.flow, FLOW_ERROR);
        } else {
            EXPECT_EQ(r, PROCESS_NEEDS_POST_PROCESS);
            EXPECT_EQ(srv.s->renegotiate, 1);
            // An accepted renegotiation also asks for a new session, so the old one is not simply
            // carried on.
            EXPECT_EQ(srv.s->new_session, 1);
        }
    }
}

// Runs the whole post-processing on a parsed hello.
int post_process(Server& srv, const std::string& body) {
    // Parsing has to come first because post-processing works on s->clienthello. The -1 tells a
    // hello that was not parsed from one that post-processing refused.
    if (run_processor(srv.s, tls_process_client_hello, body) != PROCESS_NEEDS_POST_PROCESS) return -1;
    return tls_post_process_client_hello(srv.s, WORK_PENDING_1);
}

// An ECDHE suite needs a group the client lists.
const std::string kGroupsX25519 = ext(0x000A, bytes({0, 2, 0, 0x1D}));

TEST_F(ClientHello, FallbackSignalRefusedBelowTheHighestVersion) {
    // The signature list holds 04 01, RSA PKCS#1 with SHA-256, which suits the RSA chain loaded
    // below.
    const std::string exts = ext(0x000D, bytes({0, 2, 4, 1})) + kGroupsX25519;
    for (bool scsv : {true, false}) {
        SCOPED_TRACE(scsv);
        Server srv(TLS_any_version_method());
        // The server has to support more than the client's TLS 1.2; otherwise 1.2 would be its
        // highest version and the fallback signal would be harmless.
        make_tls13_capable(srv.ctx);
        ASSERT_TRUE(load_server_chain(srv.s, "rsa"));
        ASSERT_EQ(tls_setup_handshake(srv.s), 1);
        // 0x5600 is TLS_FALLBACK_SCSV, by which a client says that it has retried with a lower
        // version. It travels in the suite list but is no real suite.
        const std::string suites = scsv ? bytes({0xC0, 0x2F, 0x56, 0x00}) : bytes({0xC0, 0x2F});
        const int r = post_process(srv, hello_body(0x0303, suites, &exts));
        if (scsv) {
            EXPECT_EQ(r, WORK_FAILED);
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_INAPPROPRIATE_FALLBACK));
            // Alert 86 is inappropriate_fallback. The same hello without the signal goes through
            // in the other branch, so the signal alone makes the difference.
            EXPECT_EQ(srv.last_alert(), 86);
        } else {
            EXPECT_EQ(r, WORK_STOP) << newest_reason();
            EXPECT_EQ(srv.s->version, TLS1_2_VERSION);
            ASSERT_NE(srv.s->s3.new_cipher, nullptr);
            EXPECT_EQ(srv.s->s3.new_cipher->id, 0x0300C02Fu);
            // The server random ends in the TLS 1.2 downgrade sentinel.
            EXPECT_EQ(std::memcmp(srv.s->s3.server_random + 24, kTls12Downgrade, 8), 0);
        }
        // Both outcomes release the parsed hello.
        EXPECT_EQ(srv.s->clienthello, nullptr);
    }
}

TEST_F(ClientHello, RenegotiationSignalSetsTheBindingFlag) {
    const std::string exts = ext(0x000D, bytes({0, 2, 4, 1})) + kGroupsX25519;
    Server srv(tls12_method());
    ASSERT_TRUE(load_server_chain(srv.s, "rsa"));
    ASSERT_EQ(tls_setup_handshake(srv.s), 1);
    // 0x00FF is the renegotiation signal sent as a suite. The hello carries no renegotiation_info
    // extension, so the flag checked next can come from nothing else.
    ASSERT_EQ(post_process(srv, hello_body(0x0303, bytes({0xC0, 0x2F, 0x00, 0xFF}), &exts)), WORK_STOP);
    EXPECT_EQ(srv.s->s3.send_connection_binding, 1);
    // Two values were on the wire but one is listed, since the signal is not kept as a cipher. The
    // -1 stands for a list that was never built, so a null pointer fails the check instead of
    // being passed on.
    EXPECT_EQ(srv.s->peer_ciphers != nullptr ? VARNEL_sk_count(srv.s->peer_ciphers) : -1, 1);
}

TEST_F(ClientHello, NoSharedSuiteOrCompression) {
    const std::string exts = ext(0x000D, bytes({0, 2, 4, 1}));
    Server srv(tls12_method());
    ASSERT_EQ(tls_setup_handshake(srv.s), 1);
    // 0x1301 is a TLS 1.3 suite, which a TLS 1.2 server cannot use, so nothing is shared. Alert 40
    // is handshake_failure.
    EXPECT_EQ(post_process(srv, hello_body(0x0303, bytes({0x13, 0x01}), &exts)), WORK_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_SHARED_CIPHER));
    EXPECT_EQ(srv.last_alert(), 40);

    Server nocomp(tls12_method());
    ASSERT_EQ(tls_setup_handshake(nocomp.s), 1);
    std::string body = hello_body(0x0303, bytes({0xC0, 0x2F}), &exts);
    // Offset 40: 34 bytes of version and random, 1 of session id length, 2 of suite length, 2 of
    // suite and 1 of compression count come first. The list then lacks the null method, which a
    // hello must offer.
    body[32 + 2 + 1 + 2 + 2 + 1] = 1;  // the only compression method is 1
    EXPECT_EQ(post_process(nocomp, body), WORK_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_COMPRESSION_SPECIFIED));
}

// RFC 8448's HelloRetryRequest exchange: a client sharing only x25519,
// a server that only takes P-256.
TEST_F(ClientHello, NoUsableShareLeadsToAHelloRetryRequest) {
    Server srv(TLS_any_version_method());
    make_tls13_capable(srv.ctx);
    ASSERT_TRUE(load_server_chain(srv.s, "p256"));
    // P-256 alone, so the client's x25519 share cannot be used even though the client also lists
    // P-256 as a group.
    give_server_groups(srv.ctx, {0x0017});
    ASSERT_EQ(SSL_set_tls13_suites(srv.s, "TLS_AES_128_GCM_SHA256"), 1);
    ASSERT_EQ(tls_setup_handshake(srv.s), 1);
    const Bytes whole = tamzel_test::rfc8448_value(0, "HelloRetryRequest", 0, "ClientHello");
    // The transcript needs the whole message with its header, while the processor is handed just
    // the body. It must be added before post-processing, because the hash of this first hello goes
    // into the restarted transcript.
    ASSERT_EQ(ssl3_finish_mac(srv.s, whole.data(), whole.size()), 1);
    const std::string body = rfc_hello("HelloRetryRequest");
    srv.s->statem.step = TLS_STEP_SERVER_READ_CLIENT_HELLO;
    const int pr = post_process(srv, body);
    ASSERT_EQ(pr, WORK_STOP) << newest_reason();
    EXPECT_EQ(srv.s->version, TLS1_3_VERSION);
    EXPECT_EQ(srv.s->hello_retry_request, HRR_PENDING);
    EXPECT_EQ(srv.s->s3.group_id, 0x0017);
    // No share was taken: the group is the one to ask for, and there is no peer key yet.
    EXPECT_EQ(srv.s->s3.peer_tmp, nullptr);
    ASSERT_NE(srv.s->s3.new_cipher, nullptr);
    EXPECT_EQ(srv.s->s3.new_cipher->id, 0x03001301u);
    EXPECT_STREQ(srv.s->ext.hostname, "server");

    // The HelloRetryRequest matches RFC 8448's up to its extensions (the
    // RFC's server also sends a cookie).
    int r = 0;
    const std::string hrr = run_constructor(srv.s, tls_construct_server_hello, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
    const Bytes want = tamzel_test::rfc8448_value(0, "HelloRetryRequest", 0, "ServerHello");
    ASSERT_GT(hrr.size(), 38u);
    // 38 bytes cover version 2, random 32, an empty session id's length byte 1, suite 2 and
    // compression 1. The next two bytes are the length of the extensions, which differs because of
    // the cookie, so the extensions are compared from offset 40.
    EXPECT_EQ(hrr.substr(0, 38), str(Bytes(want.begin() + 4, want.begin() + 4 + 38)));
    const std::string exts = hrr.substr(40);
    // In a HelloRetryRequest key_share carries the bare group id, without a key.
    EXPECT_EQ(exts, ext(0x002B, bytes({3, 4})) + ext(0x0033, bytes({0, 0x17})));
    // The retry is not yet a handshake with a session; neither a new nor a resumed one may have
    // been set up.
    EXPECT_EQ(srv.s->session, nullptr);
    EXPECT_EQ(srv.s->hit, 0);
    // The transcript restarts with a message_hash of the first hello.
    const std::string transcript = srv.transcript();
    // Type 254, a three-byte length and a 32-byte SHA-256 hash make 36 bytes. The constructor has
    // not added the HelloRetryRequest itself.
    EXPECT_EQ(transcript.size(), 36u);
    EXPECT_EQ(transcript.substr(0, 4), bytes({254, 0, 0, 32}));

    // A second ClientHello must keep the suite.
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x03001302);
    srv.s->statem.step = TLS_STEP_SERVER_READ_CLIENT_HELLO;
    EXPECT_EQ(post_process(srv, rfc_hello("HelloRetryRequest")), WORK_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_CIPHER));
}

TEST_F(ClientHello, HelloCallbackCanSuspendAndFail) {
    struct Arg {
        int calls = 0;
        int answer = -1;
    } arg;
    // A lambda without captures can be turned into a plain function pointer, which the unary plus
    // does. Its state therefore travels through the callback argument. The alert is written on
    // both calls but counts when the answer is a failure.
    auto cb = +[](SSL*, int* al, void* p) {
        auto* a = static_cast<Arg*>(p);
        a->calls++;
        *al = 47;
        return a->answer;
    };
    const std::string exts = ext(0x000D, bytes({0, 2, 4, 1}));
    Server srv(tls12_method());
    srv.ctx->client_hello_cb = reinterpret_cast<void*>(cb);
    srv.ctx->client_hello_cb_arg = &arg;
    ASSERT_EQ(tls_setup_handshake(srv.s), 1);
    ASSERT_EQ(run_processor(srv.s, tls_process_client_hello, hello_body(0x0303, bytes({0xC0, 0x2F}), &exts)),
              PROCESS_NEEDS_POST_PROCESS);
    // A negative answer suspends the handshake. The same work state comes back, so calling again
    // with it resumes at the callback, and rwstate tells the application what it is waiting for.
    EXPECT_EQ(tls_post_process_client_hello(srv.s, WORK_PENDING_1), WORK_PENDING_1);
    EXPECT_EQ(srv.s->rwstate, RW_HELLO_CB);
    EXPECT_NE(srv.s->clienthello, nullptr);  // kept for the next call
    arg.answer = 0;
    EXPECT_EQ(tls_post_process_client_hello(srv.s, WORK_PENDING_1), WORK_FAILED);
    // Resuming asks the callback again instead of remembering the first answer, so a callback has
    // to cope with repeated calls.
    EXPECT_EQ(arg.calls, 2);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CALLBACK_FAILED));
    EXPECT_EQ(srv.last_alert(), 47);
    EXPECT_EQ(srv.s->clienthello, nullptr);
}

TEST_F(ClientHello, AlpnSelection) {
    struct Case {
        int answer;
        int alert;  // -1: accepted
        bool selected;
    };
    // Answer 0 accepts the choice, 3 declines without an error and 2 is fatal, with alert 120
    // (no_application_protocol). The callback sets its output in all three cases, so the test also
    // shows that the output is ignored unless the answer is 0.
    const Case cases[] = {{0, -1, true}, {3, -1, false}, {2, 120, false}};
    for (const Case& c : cases) {
        Server srv(tls12_method());
        SSL_SESSION sess{};
        srv.s->session = &sess;
        // Two entries with a length byte before the name: 1 + 2 for h2 and 1 + 8 for http/1.1, 12
        // bytes in total.
        srv.s->s3.alpn_proposed = static_cast<unsigned char*>(VARL_memdup("\x02h2\x08http/1.1", 12));
        srv.s->s3.alpn_proposed_len = 12;
        // Static because a lambda that becomes a function pointer cannot capture a local variable.
        static int answer;
        answer = c.answer;
        // The chosen name points into the client's list: 4 skips the length byte and name of h2
        // and the length byte of http/1.1. The length is returned apart, so the result has no
        // prefix.
        auto cb = +[](SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int,
                      void*) {
            *out = in + 4;  // "http/1.1"
            *outlen = 8;
            return answer;
        };
        srv.ctx->ext.alpn_select_cb = reinterpret_cast<void*>(cb);
        srv.s->s3.npn_seen = 1;
        const int ok = tls_handle_alpn(srv.s);
        EXPECT_EQ(ok, c.alert < 0 ? 1 : 0);
        if (c.alert >= 0) {
            EXPECT_EQ(srv.last_alert(), c.alert);
        }
        EXPECT_EQ(srv.s->s3.alpn_selected != nullptr, c.selected);
        if (c.selected) {
            EXPECT_EQ(std::string(reinterpret_cast<char*>(srv.s->s3.alpn_selected), srv.s->s3.alpn_selected_len),
                      "http/1.1");
            EXPECT_EQ(srv.s->s3.npn_seen, 0);  // ALPN wins over NPN
            // The choice is also copied into the session, so a later resumption can compare
            // against it.
            ASSERT_NE(sess.ext.alpn_selected, nullptr);
            EXPECT_EQ(sess.ext.alpn_selected_len, 8u);
        }
        VARL_free(sess.ext.alpn_selected);
        // The session lives on the stack, so it is detached before the server is destroyed.
        srv.s->session = nullptr;
    }
}

}  // namespace

namespace {

// A server-name callback that turns tickets off (as a switch to another
// context may): no ticket is promised, and the new session gets an id.
TEST_F(ClientHello, ServerNameCallbackTurningTicketsOff) {
    const std::string name = "localhost";
    // The list length covers the type byte, two length bytes and the name: 9 + 3 = 12 for
    // localhost.
    const std::string sni = bytes({0, static_cast<int>(name.size() + 3), 0, 0, static_cast<int>(name.size())}) + name;
    // The empty 0x0023 extension says that the client supports tickets but has none to offer.
    // Without it no ticket would be expected in either run.
    const std::string exts = ext(0x000D, bytes({0, 2, 4, 1})) + kGroupsX25519 + ext(0x0000, sni) + ext(0x0023, "");
    for (bool turn_off : {false, true}) {
        SCOPED_TRACE(turn_off);
        Server srv(tls12_method());
        ASSERT_TRUE(load_server_chain(srv.s, "rsa"));
        // The unary plus gives both branches the same function pointer type. The first callback
        // changes the option during post-processing, after the hello was parsed, so the decision
        // about tickets must take account of the options as they stand after the callback.
        srv.ctx->ext.servername_cb = reinterpret_cast<void*>(
            turn_off ? +[](SSL* s, int*, void*) {
                s->options |= SSL_OP_NO_TICKET;
                return 0;
            }
                     : +[](SSL*, int*, void*) { return 0; });
        ASSERT_EQ(tls_setup_handshake(srv.s), 1);
        ASSERT_EQ(post_process(srv, hello_body(0x0303, bytes({0xC0, 0x2F}), &exts)), WORK_STOP) << newest_reason();
        EXPECT_EQ(srv.s->ext.ticket_expected, turn_off ? 0 : 1);
        ASSERT_NE(srv.s->session, nullptr);
        // With a ticket the client holds the state and the session needs no id. Without one a
        // 32-byte id is the handle by which the session can be found again.
        EXPECT_EQ(srv.s->session->session_id_length, turn_off ? 32u : 0u);
    }
}

}  // namespace

namespace {

// A TLS 1.2 ClientHello without signature_algorithms: a suite whose server
// never signs (RSA key transport) goes ahead; one that signs takes the
// RFC 5246 7.4.1.4.1 default (SHA-1 with the key's algorithm) where the
// security level allows it.
TEST_F(ClientHello, NoSignatureAlgorithmsBelowTls13) {
    struct Case {
        const char* what;
        int suite;
        int sec_level;
        int result;
        uint32_t suite_id;
        uint16_t sigalg;  // the chosen one when it signs
    };
    // The id checked is the wire value with 0x0300 in front. 0x0201 is RSA PKCS#1 with SHA-1. The
    // last two cases differ in security level alone, so the refusal comes from the level and not
    // from the suite.
    const Case cases[] = {
        {"RSA key transport", 0x009C, 1, WORK_STOP, 0x0300009C, 0},
        {"ECDHE-RSA, level 0", 0xC02F, 0, WORK_STOP, 0x0300C02F, 0x0201},
        {"ECDHE-RSA, level 1 refuses SHA-1", 0xC02F, 1, WORK_FAILED, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv(tls12_method());
        ASSERT_TRUE(load_server_chain(srv.s, "rsa"));
        SSL_set_sec_level(srv.s, c.sec_level);
        ASSERT_EQ(tls_setup_handshake(srv.s), 1);
        // The hello carries groups but no signature_algorithms, so ECDHE is not ruled out for want
        // of a group.
        const int r = post_process(srv, hello_body(0x0303, bytes({c.suite >> 8, c.suite & 0xFF}), &kGroupsX25519));
        EXPECT_EQ(r, c.result) << newest_reason();
        if (c.result != WORK_STOP) continue;
        ASSERT_NE(srv.s->s3.new_cipher, nullptr);
        EXPECT_EQ(srv.s->s3.new_cipher->id, c.suite_id);
        // Zero marks the key transport suite, for which no signature algorithm is compared.
        if (c.sigalg != 0) {
            ASSERT_NE(srv.s->s3.sigalg, nullptr);
            EXPECT_EQ(srv.s->s3.sigalg->sigalg, c.sigalg);
        }
    }
}

// Without supported_groups a TLS 1.2 client may still get ECDHE: the server
// then picks P-256 (RFC 8422 4).
TEST_F(ClientHello, EcdheWithoutSupportedGroupsTakesP256) {
    const std::string exts = ext(0x000D, bytes({0, 2, 4, 1}));
    Server srv(tls12_method());
    ASSERT_TRUE(load_server_chain(srv.s, "rsa"));
    ASSERT_EQ(tls_setup_handshake(srv.s), 1);
    // Plain RSA is offered as well. A server that took the absent group list for having no common
    // group would fall back to 0x009C, and the suite check below would notice.
    ASSERT_EQ(post_process(srv, hello_body(0x0303, bytes({0xC0, 0x2F, 0x00, 0x9C}), &exts)), WORK_STOP)
        << newest_reason();
    ASSERT_NE(srv.s->s3.new_cipher, nullptr);
    EXPECT_EQ(srv.s->s3.new_cipher->id, 0x0300C02Fu);
    int r = 0;
    const std::string ske = run_constructor(srv.s, tls_construct_server_key_exchange, &r);
    ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
    EXPECT_EQ(ske.substr(0, 4), bytes({3, 0, 0x17, 65}));  // named_curve secp256r1, an uncompressed point
    EXPECT_EQ(srv.s->s3.group_id, 0x0017);
}

// The automatic DH parameters for a client that names finite-field
// groups: the first of them the security level takes (RFC 7919), which
// is then the negotiated group; without such groups, the key's strength.
TEST_F(ClientHello, AutomaticDhParametersFollowTheClientsGroups) {
    struct Case {
        std::vector<int> groups;  // 2-byte ids of supported_groups
        size_t p_bytes;
        uint16_t group;
    };
    // The middle case puts x25519 first: it is no finite-field group, so the search passes over it
    // and takes ffdhe2048. In the last case no named group is negotiated, hence group 0, and the
    // size follows the certificate key.
    const Case cases[] = {
        {{0x01, 0x01, 0x00, 0x1D}, 384, 0x0101},  // ffdhe3072, x25519
        {{0x00, 0x1D, 0x01, 0x00}, 256, 0x0100},  // x25519, ffdhe2048
        {{0x00, 0x1D}, 256, 0},                   // none: by the RSA-2048 key
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.p_bytes);
        std::string list;
        // The ids are already split into high and low byte, so they are appended as they are and
        // the list length is twice the number of groups.
        for (int b : c.groups) list += static_cast<char>(b);
        const std::string exts =
            ext(0x000D, bytes({0, 2, 4, 1})) +
            ext(0x000A, bytes({static_cast<int>(list.size() >> 8), static_cast<int>(list.size() & 0xFF)}) + list);
        Server srv(tls12_method());
        ASSERT_TRUE(load_server_chain(srv.s, "rsa"));
        // Without automatic parameters the server would have none for the DHE suite 0x009E, the
        // one suite this hello offers.
        ASSERT_EQ(SSL_control(srv.s, CTRL_SET_DH_AUTO, 1, nullptr), 1);
        ASSERT_EQ(tls_setup_handshake(srv.s), 1);
        ASSERT_EQ(post_process(srv, hello_body(0x0303, bytes({0x00, 0x9E}), &exts)), WORK_STOP) << newest_reason();
        int r = 0;
        const std::string ske = run_constructor(srv.s, tls_construct_server_key_exchange, &r);
        ASSERT_EQ(r, CONSTRUCT_DONE) << newest_reason();
        ASSERT_GE(ske.size(), 2u);
        // The message starts with the two-byte length of the prime: 01 80 is 384 bytes for a
        // 3072-bit group, 01 00 is 256 for a 2048-bit one. The casts to unsigned keep 0x80 from
        // being sign-extended.
        EXPECT_EQ((static_cast<size_t>(static_cast<unsigned char>(ske[0])) << 8) | static_cast<unsigned char>(ske[1]),
                  c.p_bytes);
        EXPECT_EQ(srv.s->s3.group_id, c.group);
        if (c.group == 0x0100) {
            // RFC 7919 A.1: ffdhe2048 begins FFFFFFFF FFFFFFFF ADF85458.
            EXPECT_EQ(ske.substr(2, 12), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xAD, 0xF8, 0x54, 0x58}));
        }
    }
}

}  // namespace
