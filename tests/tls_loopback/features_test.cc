// Our client against our server: client certificates required and
// optional, HelloRetryRequest, ALPN, custom extensions both ways, an
// unsolicited extension in the ServerHello, and a ClientHello callback that
// asks to be called again.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "internal/statem_impl.h"
#include "tls_loopback/loopback.h"
#include "varnel/dh.h"
#include "varnel/x509.h"

namespace {

using loopback::Pair;

// Alert descriptions as they travel in a TLS alert record. The tests compare them both with what
// one end sent and with what the other end recorded in s3.fatal_alert, so an alert that was lost
// on the way shows too.
constexpr int kAlertHandshakeFailure = 40;
constexpr int kAlertUnsupportedExtension = 110;
constexpr int kAlertNoApplicationProtocol = 120;
constexpr int kAlertCertificateRequired = 116;

class Loopback : public loopback::PairTest {
protected:
    // Handshake, a message each way and close_notify.
    static void complete(Pair& p) {
        // A failed ASSERT in this helper returns from the helper, not from the test that called
        // it, so the caller's later checks still run and may fail as a consequence. The first
        // failure reported is the one to read.
        ASSERT_EQ(p.handshake(), 1) << "client " << p.client_kind << " server " << p.server_kind << ": "
                                    << loopback::take_errors();
        // Zero is X509_V_OK: the client accepted the server's chain and host.
        EXPECT_EQ(SSL_get_verify_outcome(p.client()), 0);
        EXPECT_TRUE(p.carry(p.client(), p.server(), "ping\n")) << loopback::take_errors();
        EXPECT_TRUE(p.carry(p.server(), p.client(), "pong\n")) << loopback::take_errors();
        EXPECT_TRUE(p.shutdown()) << loopback::take_errors();
    }
    // The server trusts the chain of the client certificate.
    void trust_client_chain() {
        // Both the root and the intermediate go into the server's store, so building the client's
        // chain does not depend on the client sending the intermediate.
        ASSERT_TRUE(tamzel_test::trust_file(sctx_, "p256_root.pem"));
        ASSERT_TRUE(tamzel_test::trust_file(sctx_, "p256_int.pem"));
    }
    // Works on the connection, not on the context: pairs with and without a client certificate can
    // then share cctx_. The certificate goes in before the key that has to match it.
    static void use_client_certificate(SSL* s) {
        ASSERT_EQ(SSL_use_certificate_file(s, lib_fixture("p256_client.pem").c_str(), SSL_FILETYPE_PEM), 1);
        ASSERT_EQ(SSL_use_PrivateKey_file(s, lib_fixture("p256_client_key.pem").c_str(), SSL_FILETYPE_PEM), 1);
    }
};

// For tests whose behaviour must be the same in both versions although the messages that carry it
// differ.
const int kVersions[] = {TLS1_3_VERSION, TLS1_2_VERSION};

// Gives "" for a null certificate, so a test can compare a peer that sent none with "" and needs
// no branch. With a null buffer X509_NAME_oneline allocates the string, which has to be freed here
// once it is copied.
std::string subject_of(X509* x) {
    if (x == nullptr) return "";
    char* name = X509_NAME_oneline(X509_get0_subject(x), nullptr, 0);
    std::string out = name != nullptr ? name : "";
    VARL_free(name);
    return out;
}

// ---- server verification ----

// The checks the table's handshakes pass are real: another expected host,
// or a client that trusts no root of the server's chain, fails.
TEST_F(Loopback, ServerVerificationFailures) {
    struct Case {
        const char* host;
        bool trusted;
        int alert;
    };
    // Each case breaks one condition and keeps the other: a trusted chain with the wrong host
    // gives bad_certificate (42), the right host with no trusted root gives unknown_ca (48).
    const Case cases[] = {{"example.com", true, 42}, {"localhost", false, 48}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.host);
        // Made here rather than taken from the fixture because the trust store is what varies
        // between the cases.
        SSL_CTX* cctx = SSL_CTX_create(TLS_any_version_client_method());
        ASSERT_NE(cctx, nullptr);
        // Without SSL_VERIFY_PEER a client goes on after a failed check, and neither case would
        // fail.
        SSL_CTX_set_verify_mode_and_callback(cctx, SSL_VERIFY_PEER, nullptr);
        if (k.trusted) {
            ASSERT_TRUE(tamzel_test::trust_file(cctx, "p256_root.pem"));
        }
        {
            Pair p(cctx, sctx_, k.host);
            EXPECT_EQ(p.handshake(), 0);
            EXPECT_EQ(p.failure_reason, static_cast<uint32_t>(SSL_R_CERTIFICATE_VERIFY_FAILED));
            // The client is the end that refuses, so it sends the alert; the next line checks that
            // the server received the same one.
            EXPECT_EQ(loopback::sent_alert(p.client()), k.alert);
            EXPECT_EQ(p.server()->s3.fatal_alert, k.alert);
        }
        SSL_CTX_release(cctx);
        // The failure leaves entries in the error queue, which would otherwise still be there when
        // the next case runs.
        ERR_empty_queue();
    }
}

// ---- client certificates ----

TEST_F(Loopback, ClientCertificateRequiredAndOptional) {
    trust_client_chain();
    struct Case {
        int version;
        int mode;
        bool present;
        int alert;  // 0: the handshake completes
    };
    // SSL_VERIFY_FAIL_IF_NO_PEER_CERT matters where no certificate comes. certificate_required
    // (116) exists in TLS 1.3 alone, so TLS 1.2 refuses with handshake_failure (40) for the same
    // reason code.
    const Case cases[] = {
        {TLS1_3_VERSION, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, true, 0},
        {TLS1_2_VERSION, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, true, 0},
        {TLS1_3_VERSION, SSL_VERIFY_PEER, true, 0},
        {TLS1_3_VERSION, SSL_VERIFY_PEER, false, 0},
        {TLS1_2_VERSION, SSL_VERIFY_PEER, false, 0},
        {TLS1_3_VERSION, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, false, kAlertCertificateRequired},
        {TLS1_2_VERSION, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, false, kAlertHandshakeFailure},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << std::hex << k.version << " mode " << k.mode
                                          << (k.present ? " with" : " without") << " a certificate");
        // Set before the pair, whose connections are made from this context.
        SSL_CTX_set_verify_mode_and_callback(sctx_, k.mode, nullptr);
        Pair p(cctx_, sctx_);
        only_version(p.client(), k.version);
        if (k.present) use_client_certificate(p.client());
        if (k.alert == 0) {
            complete(p);
            // Where no certificate was presented the peer certificate is null, which subject_of
            // turns into "".
            EXPECT_EQ(subject_of(SSL_get0_peer_cert(p.server())),
                      k.present ? "/O=Tamzel Test/CN=client.localhost" : "");
            // Holds without a certificate as well: under plain SSL_VERIFY_PEER its absence is not
            // a verification error.
            EXPECT_EQ(SSL_get_verify_outcome(p.server()), 0);
            continue;
        }
        EXPECT_EQ(p.handshake(), 0);
        EXPECT_EQ(p.failure_reason, static_cast<uint32_t>(SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE));
        EXPECT_EQ(loopback::sent_alert(p.server()), k.alert);
        // A TLS 1.3 client has finished before the server's verdict: the
        // alert ends its first read.
        char buf[8];
        size_t n = 0;
        // In TLS 1.2 the server refuses before sending its Finished, so that client is still in
        // its handshake, has met the alert there and needs no read.
        if (SSL_is_handshake_complete(p.client())) {
            EXPECT_NE(SSL_read_sized(p.client(), buf, sizeof buf, &n), 1);
        }
        EXPECT_EQ(p.client()->s3.fatal_alert, k.alert);
        ERR_empty_queue();
    }
}

// ---- what stays after the handshake ----

struct HandshakeState {
    // One flag for each piece of state, true while the connection still holds it.
    bool kdf, finish_mac, transcript_copy, transcript, pha_transcript;
};

// Reads the connection's internal pointers directly. The values are matched to the fields of
// HandshakeState by position, so the order here and the order of the declaration must change
// together.
HandshakeState handshake_state(const SSL* s) {
    return {s->tls13_expand_kctx != nullptr, s->tls13_finish_mac != nullptr, s->s3.transcript_copy != nullptr,
            s->s3.handshake_dgst != nullptr, s->pha_dgst != nullptr};
}

// When a handshake ends, the TLS 1.3 key schedule's contexts go, and so
// does the transcript unless post-handshake authentication may still add
// to it (a TLS 1.2 transcript stays for a HelloRequest). Tickets, a key
// update and post-handshake authentication still work afterwards, and
// leave nothing of the kind behind either.
TEST_F(Loopback, HandshakeOnlyStateGoesWhenTheHandshakeEnds) {
    trust_client_chain();
    struct Case {
        int version;
        bool pha;
        bool transcript;  // kept at both ends
    };
    const Case cases[] = {{TLS1_3_VERSION, false, false}, {TLS1_3_VERSION, true, true}, {TLS1_2_VERSION, false, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "version " << std::hex << k.version << (k.pha ? " with" : " without")
                                          << " post-handshake authentication");
        Pair p(cctx_, sctx_);
        only_version(p.client(), k.version);
        // The client announces post-handshake authentication in its ClientHello, so it has to be
        // enabled before the handshake. The certificate is first used when the server asks for it
        // later on.
        if (k.pha) {
            SSL_enable_post_handshake_auth(p.client(), 1);
            use_client_certificate(p.client());
        }
        ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
        // The client reads the server's tickets with the first record.
        ASSERT_TRUE(p.carry(p.server(), p.client(), "tickets and data\n")) << loopback::take_errors();
        ASSERT_TRUE(p.carry(p.client(), p.server(), "reply\n")) << loopback::take_errors();
        const bool tls13 = k.version == TLS1_3_VERSION;
        // The same expectations are repeated after each later operation, so state that a key
        // update or an authentication creates and fails to drop shows at the step that left it.
        auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            for (SSL* s : {p.client(), p.server()}) {
                const HandshakeState h = handshake_state(s);
                EXPECT_FALSE(h.kdf);
                EXPECT_FALSE(h.finish_mac);
                EXPECT_FALSE(h.transcript_copy);
                EXPECT_EQ(h.transcript, k.transcript);
                // The separate transcript for post-handshake authentication exists in TLS 1.3
                // alone, and there just when the client enabled the feature; h.transcript is true
                // for TLS 1.2 too.
                EXPECT_EQ(h.pha_transcript, tls13 && k.pha);
            }
        };
        check("after the handshake");
        if (tls13) {
            // KEY_UPDATE_REQUESTED asks the server to change its sending keys as well. A message
            // each way is therefore needed: the first runs under the client's new keys, the second
            // brings the server's own update.
            ASSERT_EQ(SSL_key_update(p.client(), KEY_UPDATE_REQUESTED), 1);
            ASSERT_TRUE(p.carry(p.client(), p.server(), "after the update\n")) << loopback::take_errors();
            ASSERT_TRUE(p.carry(p.server(), p.client(), "answered\n")) << loopback::take_errors();
            check("after a key update");
        }
        if (k.pha) {
            // Verification is turned on after the handshake and for this connection alone, so the
            // certificate checked below can be put down to the later request.
            SSL_set_verify_mode_and_callback(p.server(), SSL_VERIFY_PEER | SSL_VERIFY_POST_HANDSHAKE, nullptr);
            ASSERT_EQ(SSL_verify_client_post_handshake(p.server()), 1) << loopback::take_errors();
            // The request reaches the client with this message and the client's certificate comes
            // back with the next one. Until both have been carried the server has no peer
            // certificate to check.
            ASSERT_TRUE(p.carry(p.server(), p.client(), "asks\n")) << loopback::take_errors();
            ASSERT_TRUE(p.carry(p.client(), p.server(), "answers\n")) << loopback::take_errors();
            EXPECT_EQ(subject_of(SSL_get0_peer_cert(p.server())), "/O=Tamzel Test/CN=client.localhost");
            EXPECT_EQ(SSL_get_verify_outcome(p.server()), 0);
            check("after post-handshake authentication");
        }
        EXPECT_TRUE(p.shutdown()) << loopback::take_errors();
    }
}

// ---- the handshake message buffer ----

// What the message callback saw of one connection's handshake messages.
struct BufferWatch {
    int inside = 0;  // messages in the connection's message buffer
    int beyond = 0;  // of those, ending past the buffer's length
};

// Message callback for both ends. It measures where a message lies relative to init_buf and adds
// to the BufferWatch passed as arg; messages held elsewhere are left out of both counts.
void watch_buffer(int, int, int type, const void* buf, size_t len, SSL* s, void* arg) {
    auto* w = static_cast<BufferWatch*>(arg);
    // 22 is the handshake content type; other types, such as alerts and record headers, are of no
    // interest here. Without a buffer there is nothing to measure against.
    if (type != 22 || s->init_buf == nullptr || s->init_buf->data == nullptr) return;
    const auto* start = reinterpret_cast<const unsigned char*>(s->init_buf->data);
    const auto* at = static_cast<const unsigned char*>(buf);
    // The range test uses max, the allocated size, and not length: a message that starts past
    // length but inside the allocation is just what has to be caught, and testing against length
    // would skip it.
    if (at < start || at >= start + s->init_buf->max) return;
    w->inside++;
    // An end equal to length is fine. A 90-byte message at offset 0 passes with length 90 and
    // counts as beyond with length 80, since its last 10 bytes would escape the wipe.
    if (static_cast<size_t>(at - start) + len > s->init_buf->length) w->beyond++;
}

// Every handshake message read or written in a connection's message buffer
// lies below the buffer's length, which is as far as the buffer is wiped
// when the handshake ends: full handshakes of both versions (with
// certificates), a HelloRetryRequest, and a resumption by ticket with the
// ticket read after the handshake.
TEST_F(Loopback, HandshakeMessagesLieBelowTheBufferLength) {
    struct Case {
        const char* name;
        int version;
        const char* server_groups;
        bool resume;
    };
    // The retry case relies on the client's first share being for another group than P-384. The
    // resumed case takes two rounds, one to obtain a ticket and one to use it.
    const Case cases[] = {{"tls13", TLS1_3_VERSION, nullptr, false},
                          {"tls13 retry", TLS1_3_VERSION, "P-384", false},
                          {"tls13 resumed", TLS1_3_VERSION, nullptr, true},
                          {"tls12", TLS1_2_VERSION, nullptr, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A server of its own for other groups.
        std::unique_ptr<SSL_CTX, void (*)(SSL_CTX*)> own(
            c.server_groups != nullptr ? loopback::server_context("p256") : nullptr, SSL_CTX_release);
        if (c.server_groups != nullptr) {
            ASSERT_NE(own, nullptr);
            ASSERT_EQ(SSL_CTX_control(own.get(), CTRL_SET_GROUPS_LIST, 0, const_cast<char*>(c.server_groups)), 1);
        }
        // The shared sctx_ keeps its own groups this way. The owner is declared outside the loop
        // over rounds, so a server made for this case outlives the pairs that use it.
        SSL_CTX* server = own != nullptr ? own.get() : sctx_;
        SSL_SESSION* sess = nullptr;
        // Round 0 is a full handshake. Round 1 happens in the resuming case alone and offers the
        // session saved at the end of round 0.
        for (int round = 0; round < (c.resume ? 2 : 1); round++) {
            Pair p(cctx_, server);
            only_version(p.client(), c.version);
            if (sess != nullptr) {
                ASSERT_EQ(SSL_use_session(p.client(), sess), 1);
            }
            // Separate counters for each end, new in each round, so a message out of place can be
            // traced to the client or the server and to the full or the resumed handshake.
            BufferWatch wc, ws;
            SSL_set_message_callback(p.client(), watch_buffer);
            p.client()->msg_callback_arg = &wc;
            SSL_set_message_callback(p.server(), watch_buffer);
            p.server()->msg_callback_arg = &ws;
            complete(p);
            // Confirms that round 1 really resumed; a silent fallback to a full handshake would
            // leave the resumption path unmeasured.
            EXPECT_EQ(SSL_resumed_session(p.client()), round == 1 ? 1 : 0);
            // Guards the zero checks below: if the callback did not run, or no message lay in the
            // buffer, beyond would be zero without proving anything.
            EXPECT_GT(wc.inside, 3);
            EXPECT_GT(ws.inside, 3);
            EXPECT_EQ(wc.beyond, 0);
            EXPECT_EQ(ws.beyond, 0);
            // Drops the reference from the round before, now that the connection has used it; in
            // round 0 it is still null.
            SSL_SESSION_release(sess);
            // Taken after complete(), because a TLS 1.3 ticket arrives after the handshake, with
            // the first data read from the server. get1 gives a reference of its own, so the
            // session survives the pair at the end of this round.
            sess = c.resume ? SSL_get1_current_session(p.client()) : nullptr;
        }
        // Releases the reference taken in the last round, or null where nothing was resumed.
        SSL_SESSION_release(sess);
    }
}

// ---- HelloRetryRequest ----

// The client's first share is X25519; a server that takes P-384 only asks
// for another.
TEST_F(Loopback, HelloRetryRequestForTheServersGroup) {
    ASSERT_EQ(SSL_CTX_control(sctx_, CTRL_SET_GROUPS_LIST, 0, const_cast<char*>("P-384")), 1);
    Pair p(cctx_, sctx_);
    complete(p);
    EXPECT_EQ(SSL_get_protocol_version(p.client()), TLS1_3_VERSION);
    // Both ends must have recorded the retry; matching groups alone would not show that a second
    // ClientHello was needed.
    EXPECT_NE(p.client()->hello_retry_request, HRR_NONE);
    EXPECT_NE(p.server()->hello_retry_request, HRR_NONE);
    // 0x0018 is the TLS number of P-384.
    EXPECT_EQ(p.client()->s3.group_id, 0x0018);
    EXPECT_EQ(p.server()->s3.group_id, 0x0018);
}

TEST_F(Loopback, NoHelloRetryRequestWhenTheFirstShareFits) {
    Pair p(cctx_, sctx_);
    complete(p);
    EXPECT_EQ(p.server()->hello_retry_request, HRR_NONE);
    // 0x001D is the TLS number of X25519, the group of the client's first share.
    EXPECT_EQ(p.server()->s3.group_id, 0x001D);
}

// ---- ALPN ----

struct AlpnChoice {
    int answer;  // what the server's callback returns when nothing fits
};

// ALPN callback of the server. On a match the output points into the client's own list, so nothing
// is allocated; otherwise the outputs stay untouched and the configured answer decides between
// going on and refusing.
int choose_h2(SSL*, const unsigned char** out, unsigned char* outlen, const unsigned char* in, unsigned int inlen,
              void* arg) {
    // The list is a run of names, each after a length byte, and the step skips both. In
    // "\x08http/1.1\x02h2" i goes from 0 to 9, where the length is 2 and i + 3 equals the 12 bytes
    // of the list, so the comparison stays inside it.
    for (unsigned int i = 0; i < inlen; i += 1u + in[i]) {
        if (in[i] == 2 && i + 3 <= inlen && std::memcmp(in + i + 1, "h2", 2) == 0) {
            *out = in + i + 1;
            *outlen = 2;
            return SSL_TLSEXT_ERR_OK;
        }
    }
    return static_cast<AlpnChoice*>(arg)->answer;
}

// Gives "" when no protocol was negotiated, which is how the table writes that outcome.
std::string alpn_of(const SSL* s) {
    const unsigned char* data = nullptr;
    unsigned int len = 0;
    SSL_get0_alpn_result(s, &data, &len);
    return data != nullptr ? std::string(reinterpret_cast<const char*>(data), len) : std::string();
}

// The server's callback picks h2; without overlap it goes on without ALPN
// or refuses with no_application_protocol.
TEST_F(Loopback, AlpnNegotiatedOrNot) {
    struct Case {
        std::string offer;
        int answer;          // the callback's result when nothing fits
        const char* chosen;  // nullptr: refused with alert 120
    };
    // The explicit sizes count the length bytes: 1 + 8 + 1 + 2 = 12 and 1 + 8 + 1 + 6 = 16.
    const Case cases[] = {
        {std::string("\x08http/1.1\x02h2", 12), SSL_TLSEXT_ERR_NOACK, "h2"},
        {std::string("\x08http/1.1\x06spdy/3", 16), SSL_TLSEXT_ERR_NOACK, ""},
        {std::string("\x08http/1.1\x06spdy/3", 16), SSL_TLSEXT_ERR_ALERT_FATAL, nullptr},
    };
    for (int version : kVersions) {
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << std::hex << version << " answer " << k.answer << " offer "
                                              << k.offer.size());
            // Declared before the pair, because the callback reads it through a pointer during the
            // handshake.
            AlpnChoice choice{k.answer};
            SSL_CTX_set_alpn_choose_callback(sctx_, choose_h2, &choice);
            Pair p(cctx_, sctx_);
            only_version(p.client(), version);
            // Zero is success for this setter.
            ASSERT_EQ(SSL_set_alpn_protos(p.client(), reinterpret_cast<const unsigned char*>(k.offer.data()),
                                          static_cast<unsigned int>(k.offer.size())),
                      0);
            if (k.chosen == nullptr) {
                EXPECT_EQ(p.handshake(), 0);
                EXPECT_EQ(loopback::sent_alert(p.server()), kAlertNoApplicationProtocol);
                EXPECT_EQ(p.client()->s3.fatal_alert, kAlertNoApplicationProtocol);
                ERR_empty_queue();
                continue;
            }
            complete(p);
            // Both ends are asked, since the server's choice has to reach the client to be of use.
            EXPECT_EQ(alpn_of(p.client()), k.chosen);
            EXPECT_EQ(alpn_of(p.server()), k.chosen);
        }
    }
}

// ---- custom extensions ----

constexpr unsigned int kCustomType = 0xFF42;
// One registration serves both versions: the offer goes in the ClientHello, the answer in the
// ServerHello of TLS 1.2 or in the EncryptedExtensions of TLS 1.3.
constexpr unsigned int kCustomContexts =
    SSL_EXT_CLIENT_HELLO | SSL_EXT_TLS1_2_SERVER_HELLO | SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS;

// What one end's callbacks sent and saw.
struct CustomEnd {
    explicit CustomEnd(std::string data = "") : send(std::move(data)) {}
    std::string send;  // "" with `silent`: the add callback sends nothing
    bool silent = false;
    std::vector<std::pair<unsigned int, std::string>> seen;  // context, data
    // Counts calls of the add callback, including those that send nothing.
    int added = 0;
};

// Returning 1 sends the extension and 0 leaves it out. The data handed over belongs to the
// CustomEnd, which has to outlive the handshake; that is also why the registrations pass no free
// callback.
int custom_add(SSL*, unsigned int, unsigned int, const unsigned char** out, size_t* outlen, X509*, size_t, int*,
               void* arg) {
    auto* end = static_cast<CustomEnd*>(arg);
    end->added++;
    if (end->silent) return 0;
    *out = reinterpret_cast<const unsigned char*>(end->send.data());
    *outlen = end->send.size();
    return 1;
}

// Accepts whatever arrives and records it with its context, so a test can tell which message
// brought it and whether it came more than once.
int custom_parse(SSL*, unsigned int, unsigned int context, const unsigned char* in, size_t inlen, X509*, size_t,
                 int*, void* arg) {
    static_cast<CustomEnd*>(arg)->seen.emplace_back(context, std::string(reinterpret_cast<const char*>(in), inlen));
    return 1;
}

TEST_F(Loopback, CustomExtensionRoundTrip) {
    for (int version : kVersions) {
        SCOPED_TRACE(version);
        // New contexts for each version, so the type is registered once on each and the fixture's
        // contexts stay without it.
        SSL_CTX* cctx = loopback::client_context();
        SSL_CTX* sctx = loopback::server_context("ed25519");
        ASSERT_NE(cctx, nullptr);
        ASSERT_NE(sctx, nullptr);
        CustomEnd client("from the client"), server("from the server");
        ASSERT_EQ(SSL_CTX_register_custom_ext(cctx, kCustomType, kCustomContexts, custom_add, nullptr, &client,
                                              custom_parse, &client),
                  1);
        ASSERT_EQ(SSL_CTX_register_custom_ext(sctx, kCustomType, kCustomContexts, custom_add, nullptr, &server,
                                              custom_parse, &server),
                  1);
        {
            Pair p(cctx, sctx);
            only_version(p.client(), version);
            complete(p);
        }
        const unsigned int answer =
            version == TLS1_3_VERSION ? SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS : SSL_EXT_TLS1_2_SERVER_HELLO;
        // Exactly one entry: a second would mean that the extension was parsed twice or arrived in
        // another message as well.
        ASSERT_EQ(server.seen.size(), 1u);
        EXPECT_EQ(server.seen[0].first, static_cast<unsigned int>(SSL_EXT_CLIENT_HELLO));
        EXPECT_EQ(server.seen[0].second, "from the client");
        ASSERT_EQ(client.seen.size(), 1u);
        EXPECT_EQ(client.seen[0].first, answer);
        EXPECT_EQ(client.seen[0].second, "from the server");
        SSL_CTX_release(cctx);
        SSL_CTX_release(sctx);
    }
}

// A server that does not know the extension leaves it unanswered.
TEST_F(Loopback, CustomExtensionUnknownToTheServer) {
    CustomEnd client("from the client");
    ASSERT_EQ(SSL_CTX_register_custom_ext(cctx_, kCustomType, kCustomContexts, custom_add, nullptr, &client,
                                          custom_parse, &client),
              1);
    Pair p(cctx_, sctx_);
    complete(p);
    // Shows that the client did send the extension, so the empty list below means the server
    // stayed silent and not that nobody asked.
    EXPECT_EQ(client.added, 1);
    EXPECT_TRUE(client.seen.empty());
}

// Appends extension (type, data) to the first ServerHello in bytes (records
// of TLS 1.2, the hello with an extension block), fixing every length.
void add_to_server_hello(std::string& bytes, unsigned int type, const std::string& data) {
    size_t rec = 0;
    // Walks the records by their 5-byte headers (type, two bytes of version, two of length) until
    // one of type 22, handshake, starts with message type 2, ServerHello.
    while (rec + 5 <= bytes.size()) {
        const size_t rlen = static_cast<unsigned char>(bytes[rec + 3]) << 8 | static_cast<unsigned char>(bytes[rec + 4]);
        if (bytes[rec] == 22 && bytes[rec + 5] == 2) break;
        rec += 5 + rlen;
    }
    ASSERT_LT(rec + 9, bytes.size()) << "no ServerHello";
    // Reads n bytes at the offset as a big-endian number; put below is its inverse and writes the
    // lowest byte last.
    auto get = [&](size_t at, int n) {
        size_t v = 0;
        for (int i = 0; i < n; i++) v = v << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
        return v;
    };
    auto put = [&](size_t at, int n, size_t v) {
        for (int i = n - 1; i >= 0; i--, v >>= 8) bytes[at + static_cast<size_t>(i)] = static_cast<char>(v & 0xFF);
    };
    // With the record at 0, hs is 5, body is 9 and the session id length is at 9 + 2 + 32 = 43,
    // past version and random. A 32-byte session id moves at to 76, and suite and compression move
    // it to 79, where the length of the extension block stands.
    const size_t hs = rec + 5;
    const size_t body = hs + 4;
    const size_t blen = get(hs + 1, 3);
    size_t at = body + 2 + 32;
    at += 1 + get(at, 1);  // session id
    at += 2 + 1;           // suite, compression
    // A hello without extensions ends right after the compression byte, so there would be no block
    // length to raise.
    ASSERT_LT(at + 2, body + blen) << "a ServerHello without extensions";
    // Four bytes of header, type then length, both big-endian. Type 0xFF42 with "unasked" becomes
    // FF 42 00 07 and the 7 bytes, 11 in all.
    std::string ext(4, '\0');
    ext[0] = static_cast<char>(type >> 8);
    ext[1] = static_cast<char>(type);
    ext[2] = static_cast<char>(data.size() >> 8);
    ext[3] = static_cast<char>(data.size());
    ext += data;
    // Three nested lengths cover the new bytes, those of the block, the message and the record,
    // and each grows by the same amount. The insertion point is the end of the hello, behind all
    // three fields, so their offsets stay valid; later messages in the record just move along.
    put(at, 2, get(at, 2) + ext.size());
    bytes.insert(body + blen, ext);
    put(hs + 1, 3, blen + ext.size());
    put(rec + 3, 2, get(rec + 3, 2) + ext.size());
}

// RFC 5246 7.4.1.4, RFC 8446 4.2: an extension the client did not offer.
TEST_F(Loopback, UnsolicitedExtensionGetsUnsupportedExtension) {
    struct Case {
        const char* what;
        unsigned int type;
        std::string data;
        uint32_t reason;
    };
    // The reasons differ because the client has the first type registered as a custom extension,
    // while ALPN is built in. The ALPN data is a two-byte list length, then a length byte and
    // "h2"; it starts with a zero byte, so its size has to be given.
    const Case cases[] = {
        {"a custom extension not sent", kCustomType, "unasked", SSL_R_BAD_EXTENSION},
        {"ALPN not offered", 16, std::string("\x00\x03\x02h2", 5), SSL_R_UNSOLICITED_EXTENSION},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SSL_CTX* cctx = loopback::client_context();
        ASSERT_NE(cctx, nullptr);
        CustomEnd client;
        // The client knows the type but does not offer it, which is what makes the server's answer
        // unsolicited.
        client.silent = true;
        ASSERT_EQ(SSL_CTX_register_custom_ext(cctx, kCustomType, kCustomContexts, custom_add, nullptr, &client,
                                              custom_parse, &client),
                  1);
        {
            Pair p(cctx, sctx_);
            // In TLS 1.2 these answers sit in the clear in the ServerHello. TLS 1.3 moves them to
            // EncryptedExtensions, which the tap could not rewrite.
            only_version(p.client(), TLS1_2_VERSION);
            bool rewritten = false;
            p.server_tap = [&](std::string& bytes) {
                // The tap may run for several batches of server bytes, and just the first holds
                // the ServerHello; a second run would fail to find one. The flag also proves below
                // that the change was made.
                if (rewritten) return;
                rewritten = true;
                add_to_server_hello(bytes, k.type, k.data);
            };
            EXPECT_EQ(p.handshake(), 0);
            EXPECT_TRUE(rewritten);
            EXPECT_EQ(p.failure_reason, k.reason);
            EXPECT_EQ(loopback::sent_alert(p.client()), kAlertUnsupportedExtension);
            EXPECT_EQ(p.server()->s3.fatal_alert, kAlertUnsupportedExtension);
            // The client has to refuse the extension before handing it to the parse callback.
            EXPECT_TRUE(client.seen.empty());
        }
        SSL_CTX_release(cctx);
        ERR_empty_queue();
    }
}

// ---- ClientHello callback ----

struct HelloWatch {
    int calls = 0;
    bool saw_suite = false;
    bool saw_server_name = false;
};

// The first call asks for a retry without looking at anything; the second inspects the hello,
// which shows that its contents are still available after the pause.
int hello_retry_once(SSL* s, int*, void* arg) {
    auto* w = static_cast<HelloWatch*>(arg);
    if (++w->calls == 1) return SSL_HELLO_CB_RETRY;
    const unsigned char* suites = nullptr;
    // The size is in bytes and each suite takes two, hence the step of two. 0x13 0x01 is
    // TLS_AES_128_GCM_SHA256.
    const size_t n = SSL_hello_cipher_bytes(s, &suites);
    for (size_t i = 0; i + 1 < n; i += 2)
        if (suites[i] == 0x13 && suites[i + 1] == 0x01) w->saw_suite = true;
    const unsigned char* name = nullptr;
    size_t len = 0;
    // Extension type 0 is server_name.
    w->saw_server_name = SSL_hello_find_extension(s, 0, &name, &len) == 1 && len > 0;
    return SSL_HELLO_CB_SUCCESS;
}

TEST_F(Loopback, ClientHelloCallbackRetriesOnce) {
    HelloWatch watch;
    SSL_CTX_set_hello_inspect_callback(sctx_, hello_retry_once, &watch);
    Pair p(cctx_, sctx_);
    // The client writes its ClientHello and stops to wait for an answer, hence -1. The server is
    // then driven by hand, because a full handshake() would run past the pause that is to be
    // observed.
    ASSERT_EQ(SSL_do_handshake(p.client()), -1);
    p.relay();
    const int r = SSL_do_handshake(p.server());
    EXPECT_EQ(r, -1);
    // The pause is reported as a condition to wait on, not as a failure, so the same connection
    // can go on.
    EXPECT_EQ(SSL_get_error_kind(p.server(), r), TLS_ERR_WANT_HELLO_CB);
    EXPECT_EQ(watch.calls, 1);
    // Goes on with the paused handshake. The client sends no new hello, so the second call of the
    // callback works on the one already received.
    complete(p);
    EXPECT_EQ(watch.calls, 2);
    EXPECT_TRUE(watch.saw_suite);
    EXPECT_TRUE(watch.saw_server_name);
}

// ---- CBC records ----

// A CBC record changed in flight, in its last byte (padding, or the MAC with
// encrypt-then-MAC) or in its first ciphertext block, is refused with
// bad_record_mac whatever the version and MAC order.
TEST_F(Loopback, AlteredCbcRecordGetsBadRecordMac) {
    constexpr int kAlertBadRecordMac = 20;
    SSL_CTX_set_sec_level(cctx_, 0);  // TLS 1.0 signs with SHA-1
    SSL_CTX_set_sec_level(sctx_, 0);
    for (int version : {TLS1_VERSION, TLS1_2_VERSION}) {
        for (bool etm : {true, false}) {
            for (bool last : {true, false}) {
                SCOPED_TRACE(::testing::Message() << std::hex << version << (etm ? " encrypt-then-MAC" : "")
                                                  << (last ? " last byte" : " first block"));
                Pair p(cctx_, sctx_);
                only_version(p.client(), version);
                // An AES-CBC suite with a SHA-1 MAC that both TLS 1.0 and TLS 1.2 can use.
                ASSERT_EQ(SSL_set_cipher_list(p.client(), "ECDHE-ECDSA-AES128-SHA"), 1);
                if (!etm) SSL_add_option_bits(p.client(), SSL_OP_NO_ENCRYPT_THEN_MAC);
                ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
                // Shows that the keys work before anything is altered. The tap is set after this,
                // so the handshake and this record pass unchanged.
                ASSERT_TRUE(p.carry(p.server(), p.client(), "intact\n"));
                p.server_tap = [&](std::string& bytes) {
                    // A 5-byte header and at least two AES blocks: with the MAC inside, 8 bytes of
                    // text, 20 of MAC and 4 of padding make 32.
                    ASSERT_GE(bytes.size(), 5u + 32u);
                    ASSERT_EQ(bytes[0], 23);
                    // TLS 1.2 puts a 16-byte explicit IV in front of the ciphertext, so its first
                    // block starts at 5 + 16 = 21; TLS 1.0 has no IV in the record and starts at
                    // 5. Flipping one bit is enough to spoil the record.
                    bytes[last ? bytes.size() - 1 : 5 + (version == TLS1_VERSION ? 0 : 16)] ^= 0x01;
                };
                size_t put = 0;
                ASSERT_EQ(SSL_write_sized(p.server(), "altered\n", 8, &put), 1);
                // Write, relay and read are separate steps here because the read has to fail,
                // where carry is used for messages that should arrive.
                p.relay();
                char buf[64];
                size_t n = 0;
                EXPECT_NE(SSL_read_sized(p.client(), buf, sizeof buf, &n), 1);
                // The oldest entry is the original cause; later ones may have been added on top of
                // it.
                EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()),
                          static_cast<uint32_t>(SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC))
                    << loopback::take_errors();
                EXPECT_EQ(loopback::sent_alert(p.client()), kAlertBadRecordMac);
                ERR_empty_queue();
            }
        }
    }
}

// ---- temporary DH parameters from a callback ----

// A server with no DH key and no automatic choice offers the DHE suites
// only when a DH callback is set; the callback is asked with (connection,
// 0, 1024) and keeps its parameters. A connection's own callback takes the
// place of the context's; one that gives nothing fails the handshake with
// internal_error.
struct DhSource {
    // Static because the callback's signature has no argument for user data. The state is shared
    // by all blocks of the test, so a block that checks calls sets it back to 0 first.
    static inline DH* params = nullptr;
    static inline int calls = 0;
    static inline SSL* asked_by = nullptr;
    static inline int asked_export = -1, asked_length = -1;
    static DH* supply(SSL* s, int is_export, int keylength) {
        ++calls;
        asked_by = s;
        asked_export = is_export;
        asked_length = keylength;
        return params;
    }
    // Counts into the same counter as supply, so a test can tell a callback that was asked and
    // gave nothing from one that was not asked.
    static DH* none(SSL*, int, int) {
        ++calls;
        return nullptr;
    }
};

TEST(LoopbackTempDh, CallbackSuppliesTheServersParameters) {
    constexpr int kAlertInternalError = 80;
    SSL_CTX* cctx = loopback::client_context();
    SSL_CTX* sctx = SSL_CTX_create(TLS_any_version_server_method());
    ASSERT_NE(cctx, nullptr);
    ASSERT_NE(sctx, nullptr);
    // The suite under test authenticates with RSA, so the server needs an RSA chain.
    ASSERT_TRUE(load_server_chain(sctx, "rsa"));
    DhSource::params = DH_create_by_group_id(1126);  // ffdhe2048
    ASSERT_NE(DhSource::params, nullptr);
    // TLS 1.3 suites are not governed by this cipher list and need no DH callback, so without the
    // version cap the handshake could succeed without using DHE.
    auto dhe_only = [](Pair& p) {
        ASSERT_EQ(SSL_control(p.client(), CTRL_SET_MAX_VERSION, TLS1_2_VERSION, nullptr), 1);
        ASSERT_EQ(SSL_set_cipher_list(p.client(), "DHE-RSA-AES128-GCM-SHA256"), 1);
    };
    {
        // Has to run before the context gets its callback: it is the baseline showing that the
        // suite is not offered without one.
        SCOPED_TRACE("no callback: no DHE suite to share");
        Pair p(cctx, sctx);
        dhe_only(p);
        EXPECT_EQ(p.handshake(), 0);
        EXPECT_EQ(p.failure_reason, static_cast<uint32_t>(SSL_R_NO_SHARED_CIPHER)) << loopback::take_errors();
        ERR_empty_queue();
    }
    SSL_CTX_set_temp_dh_callback(sctx, &DhSource::supply);
    {
        SCOPED_TRACE("the context's callback");
        DhSource::calls = 0;
        Pair p(cctx, sctx);
        dhe_only(p);
        ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
        EXPECT_STREQ(SSL_CIPHER_name_of(SSL_get_session_cipher(p.client())), "DHE-RSA-AES128-GCM-SHA256");
        EXPECT_EQ(DhSource::calls, 1);
        // The callback receives the server's own connection, which is what lets it choose
        // parameters for each one.
        EXPECT_EQ(DhSource::asked_by, p.server());
        EXPECT_EQ(DhSource::asked_export, 0);
        EXPECT_EQ(DhSource::asked_length, 1024);
        EXPECT_TRUE(p.carry(p.client(), p.server(), "over DHE\n")) << loopback::take_errors();
    }
    {
        SCOPED_TRACE("the connection's callback gives nothing");
        DhSource::calls = 0;
        Pair p(cctx, sctx);
        dhe_only(p);
        // Set after the pair exists and on the server's connection alone; the context still has
        // supply.
        SSL_set_temp_dh_callback(p.server(), &DhSource::none);
        EXPECT_EQ(p.handshake(), 0);
        // Both callbacks add to this counter, so 1 means that the context's callback was not tried
        // as well once this one gave nothing.
        EXPECT_EQ(DhSource::calls, 1);
        EXPECT_EQ(loopback::sent_alert(p.server()), kAlertInternalError);
        ERR_empty_queue();
    }
    DH_release(DhSource::params);  // the handshakes took references of their own
    // The static outlives the test, so it must not keep a pointer to released parameters.
    DhSource::params = nullptr;
    SSL_CTX_release(cctx);
    SSL_CTX_release(sctx);
}

}  // namespace
