// The server's extension parsers (what a client may send, and the alert
// for what it may not) and constructors (the exact bytes answered).
#include <gtest/gtest.h>

#include "ssl_server/server_fixture.h"

namespace {

// Empties the error queue after a test, so newest_reason() in the next one cannot see an old
// entry.
struct ServerExtensions : ::testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// Puts a two-byte length, high byte first, before s. Nested calls build the lists inside
// extensions: len2(len1("h2")) gives 00 03 02 68 32.
std::string len2(const std::string& s) {
    return bytes({static_cast<int>(s.size() >> 8), static_cast<int>(s.size() & 0xFF)}) + s;
}
// The one-byte form, for contents of up to 255 bytes.
std::string len1(const std::string& s) { return bytes({static_cast<int>(s.size())}) + s; }
// One entry of type 0 (host name) inside a list. The name "a" becomes 00 04 00 00 01 61: list
// length 4, type 0, name length 1, then the letter.
std::string host_name_list(const std::string& name) { return len2(bytes({0}) + len2(name)); }

// One parser call over data: accepted, or refused with an alert and reason.
struct ParseCase {
    const char* what;
    ExtParser fn;
    std::string data;
    int alert;  // -1: accepted
    uint32_t reason;
};

TEST_F(ServerExtensions, ParserTable) {
    const std::string alpn_ok = len2(len1("h2") + len1("http/1.1"));
    // Most refusals use alert 50 (decode_error) for broken framing. Well-formed data with a bad
    // value gets 47 (illegal_parameter), a host name that is too long or holds a zero byte gets
    // 112 (unrecognized_name), and a failed renegotiation check gets 40. The accepted OCSP id, A2
    // 03 04 01 AA, is a small DER value: tag A2 with 3 bytes, which are a one-byte octet string.
    const ParseCase cases[] = {
        {"empty renegotiation_info in a first handshake", tls_parse_ctos_renegotiate, bytes({0}), -1, 0},
        {"non-empty renegotiation_info in a first handshake", tls_parse_ctos_renegotiate, bytes({1, 0}), 40,
         SSL_R_RENEGOTIATION_MISMATCH},
        {"truncated renegotiation_info", tls_parse_ctos_renegotiate, bytes({2, 0}), 50,
         SSL_R_RENEGOTIATION_ENCODING_ERR},
        {"255-byte host name", tls_parse_ctos_server_name, host_name_list(std::string(255, 'a')), -1, 0},
        {"256-byte host name", tls_parse_ctos_server_name, host_name_list(std::string(256, 'a')), 112,
         SSL_R_BAD_EXTENSION},
        {"host name with a zero byte", tls_parse_ctos_server_name, host_name_list(std::string("a\0b", 3)), 112,
         SSL_R_BAD_EXTENSION},
        {"name type other than host name", tls_parse_ctos_server_name, len2(bytes({1}) + len2("x")), 50,
         SSL_R_BAD_EXTENSION},
        {"empty server name list", tls_parse_ctos_server_name, len2(""), 50, SSL_R_BAD_EXTENSION},
        {"max_fragment_length 4", tls_parse_ctos_maxfragmentlen, bytes({4}), -1, 0},
        {"max_fragment_length 5", tls_parse_ctos_maxfragmentlen, bytes({5}), 47,
         SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH},
        {"max_fragment_length 0", tls_parse_ctos_maxfragmentlen, bytes({0}), 47,
         SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH},
        {"max_fragment_length of two bytes", tls_parse_ctos_maxfragmentlen, bytes({1, 1}), 50, SSL_R_BAD_EXTENSION},
        {"point formats", tls_parse_ctos_ec_pt_formats, len1(bytes({0})), -1, 0},
        {"empty point formats", tls_parse_ctos_ec_pt_formats, len1(""), 50, SSL_R_BAD_EXTENSION},
        {"odd supported groups", tls_parse_ctos_supported_groups, len2(bytes({0, 0x17, 0})), 50,
         SSL_R_BAD_EXTENSION},
        {"empty supported groups", tls_parse_ctos_supported_groups, len2(""), 50, SSL_R_BAD_EXTENSION},
        {"ALPN list", tls_parse_ctos_alpn, alpn_ok, -1, 0},
        {"ALPN with an empty name", tls_parse_ctos_alpn, len2(len1("h2") + len1("")), 50, SSL_R_BAD_EXTENSION},
        {"ALPN name past the list", tls_parse_ctos_alpn, len2(bytes({5}) + "h2"), 50, SSL_R_BAD_EXTENSION},
        {"ALPN of one byte", tls_parse_ctos_alpn, len2(bytes({0})), 50, SSL_R_BAD_EXTENSION},
        {"extended master secret", tls_parse_ctos_ems, "", -1, 0},
        {"extended master secret with data", tls_parse_ctos_ems, bytes({0}), 50, SSL_R_BAD_EXTENSION},
        {"post_handshake_auth with data", tls_parse_ctos_post_handshake_auth, bytes({0}), 50,
         SSL_R_POST_HANDSHAKE_AUTH_ENCODING_ERR},
        {"empty psk modes", tls_parse_ctos_psk_kex_modes, len1(""), 50, SSL_R_BAD_EXTENSION},
        {"signature algorithms", tls_parse_ctos_sig_algs, len2(bytes({4, 3, 8, 4})), -1, 0},
        {"empty signature algorithms", tls_parse_ctos_sig_algs, len2(""), 50, SSL_R_BAD_EXTENSION},
        {"signature algorithms longer than the data", tls_parse_ctos_sig_algs_cert, bytes({0, 4, 4, 3}), 50,
         SSL_R_BAD_EXTENSION},
        {"early_data with data", tls_parse_ctos_early_data, bytes({0}), 50, SSL_R_BAD_EXTENSION},
        {"status request of another type", tls_parse_ctos_status_request, bytes({2, 9, 9}), -1, 0},
        {"OCSP status request", tls_parse_ctos_status_request,
         bytes({1}) + len2(len2(bytes({0xA2, 3, 4, 1, 0xAA}))) + len2(""), -1, 0},
        {"OCSP status request with an id that is not DER", tls_parse_ctos_status_request,
         bytes({1}) + len2(len2("id")) + len2(""), 50, SSL_R_BAD_EXTENSION},
        {"OCSP status request with an empty id", tls_parse_ctos_status_request, bytes({1}) + len2(len2("")) + len2(""),
         50, SSL_R_BAD_EXTENSION},
        {"psk identities cut short", tls_parse_ctos_psk, len2(len2("ticket") + bytes({0, 0})), 50,
         SSL_R_BAD_EXTENSION},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv;
        // Some parsers store into the session, so one is attached here. Being on the stack, it is
        // detached again before the server goes away.
        SSL_SESSION sess{};
        srv.s->session = &sess;
        // The pre_shared_key case depends on a PSK mode that an earlier extension would have set.
        // 2 is the value that the modes parser stores for PSK with a key exchange.
        srv.s->ext.psk_kex_mode = 2;
        const int ok = run_parser(srv.s, c.fn, c.data);
        EXPECT_EQ(ok, c.alert < 0 ? 1 : 0);
        if (c.alert >= 0) {
            EXPECT_EQ(newest_reason(), c.reason);
            EXPECT_EQ(srv.last_alert(), c.alert);
        }
        // The host name cases may leave a copy in the session. Nobody else frees this stack
        // object's members, and freeing null is harmless.
        VARL_free(sess.hostname);
        srv.s->session = nullptr;
        // Keeps the reason of one case from being read as the result of the next.
        ERR_empty_queue();
    }
}

TEST_F(ServerExtensions, ParsersKeepWhatTheClientSent) {
    Server srv;
    SSL_SESSION sess{};
    srv.s->session = &sess;
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_server_name, host_name_list("example.com")), 1);
    EXPECT_STREQ(srv.s->ext.hostname, "example.com");
    EXPECT_EQ(srv.s->servername_done, 1);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_maxfragmentlen, bytes({2})), 1);
    EXPECT_EQ(sess.ext.max_fragment_len_mode, 2);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_alpn, len2(len1("h2") + len1("x"))), 1);
    // The proposal is kept in wire form with a length byte before each name, but without the outer
    // two-byte list length.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(srv.s->s3.alpn_proposed), srv.s->s3.alpn_proposed_len),
              len1("h2") + len1("x"));
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_supported_groups, len2(bytes({0, 0x1D, 0, 0x17}))), 1);
    ASSERT_EQ(srv.s->ext.peer_supportedgroups_len, 2u);
    // Group ids are stored as numbers in the client's order, not as pairs of bytes.
    EXPECT_EQ(srv.s->ext.peer_supportedgroups[0], 0x1D);
    EXPECT_EQ(srv.s->ext.peer_supportedgroups[1], 0x17);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_ems, ""), 1);
    // Bit 0x200 records that the client asked for extended master secret; the constructor test
    // below sets the same bit to get an answer.
    EXPECT_NE(srv.s->s3.flags & 0x200, 0u);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_post_handshake_auth, ""), 1);
    EXPECT_EQ(srv.s->post_handshake_auth, PHA_EXT_RECEIVED);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_sig_algs, len2(bytes({8, 4, 4, 3}))), 1);
    ASSERT_EQ(srv.s->s3.peer_sigalgslen, 2u);
    EXPECT_EQ(srv.s->s3.peer_sigalgs[0], 0x0804);

    // Plain PSK mode only with AllowNoDHEKEX; unknown modes are ignored.
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_psk_kex_modes, len1(bytes({0, 1, 7}))), 1);
    EXPECT_EQ(srv.s->ext.psk_kex_mode, 2);
    // Cleared so that the 1 expected below can come from nothing but the next parser call.
    srv.s->ext.psk_kex_mode = 0;
    srv.s->options |= SSL_OP_ALLOW_NO_DHE_KEX;
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_psk_kex_modes, len1(bytes({0}))), 1);
    EXPECT_EQ(srv.s->ext.psk_kex_mode, 1);

    // Encrypt-then-MAC unless refused by option.
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_encrypt_then_mac, ""), 1);
    EXPECT_EQ(srv.s->ext.use_etm, 1);
    srv.s->ext.use_etm = 0;
    srv.s->options |= SSL_OP_NO_ENCRYPT_THEN_MAC;
    // Refusal by option is silent: the parser succeeds and just leaves the flag unset, so the
    // handshake goes on without the feature.
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_encrypt_then_mac, ""), 1);
    EXPECT_EQ(srv.s->ext.use_etm, 0);

    // A resumed session only compares the host name and keeps its mode.
    srv.s->hit = 1;
    srv.s->version = TLS1_2_VERSION;
    srv.s->method = tls12_method();
    sess.hostname = VARL_strdup("example.com");
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_server_name, host_name_list("other.example")), 1);
    // Another host name on resumption is no error, but the name is not acknowledged.
    EXPECT_EQ(srv.s->servername_done, 0);
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_server_name, host_name_list("example.com")), 1);
    EXPECT_EQ(srv.s->servername_done, 1);
    // The session has mode 2 from the call further up. A resumption may not change it, so the
    // otherwise valid mode 3 is refused with illegal_parameter.
    EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_maxfragmentlen, bytes({3})), 0);
    EXPECT_EQ(srv.last_alert(), 47);
    VARL_free(sess.hostname);
    srv.s->session = nullptr;
}

TEST_F(ServerExtensions, RenegotiationInfoProvesTheLastFinished) {
    Server srv(tls12_method());
    // 12 is the length of a TLS 1.2 Finished value. A saved length above zero means that a
    // handshake was completed, so the client has to send this value back instead of an empty one.
    srv.s->s3.previous_client_finished_len = 12;
    std::memset(ssl_tls12_state(srv.s)->previous_client_finished, 0xAB, 12);
    EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_renegotiate, len1(std::string(12, '\xAB'))), 1);
    EXPECT_EQ(srv.s->s3.send_connection_binding, 1);
    // The length is right and just the last byte differs, so the refusal comes from comparing the
    // contents. Alert 40 is handshake_failure.
    EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_renegotiate, len1(std::string(11, '\xAB') + "\xAC")), 0);
    EXPECT_EQ(srv.last_alert(), 40);
}

TEST_F(ServerExtensions, KeyShareIsTakenInTheClientsOrder) {
    // A share is the group id followed by a key with a two-byte length. The keys have the right
    // sizes, 65 and 32 bytes, but are filler: the cases below are decided before a key would have
    // to be decoded.
    const std::string p256 = bytes({0, 0x17}) + len2(std::string(65, '\x04'));
    const std::string x25519 = bytes({0, 0x1D}) + len2(std::string(32, '\x09'));
    struct Case {
        const char* what;
        uint16_t hrr_group;  // asked for by a HelloRetryRequest, 0 none
        std::string shares;
        int alert;
        uint32_t reason;
    };
    // Group 0x18 is in neither list set up below. The truncated case declares 9 bytes although the
    // x25519 entry takes 2 + 2 + 32 = 36, so data is left over. After a HelloRetryRequest exactly
    // one share is valid, and it must be for the group asked for.
    const Case cases[] = {
        {"a share for an unsupported group", 0, len2(bytes({0, 0x18}) + len2("k")), 47, SSL_R_BAD_KEY_SHARE},
        {"an empty key", 0, len2(bytes({0, 0x17, 0, 0})), 50, SSL_R_BAD_KEY_SHARE},
        {"a truncated list", 0, bytes({0, 9}) + x25519, 50, SSL_R_LENGTH_MISMATCH},
        {"no share after HRR", 0x17, len2(""), 47, SSL_R_BAD_KEY_SHARE},
        {"another group after HRR", 0x17, len2(x25519), 47, SSL_R_BAD_KEY_SHARE},
        {"two shares after HRR", 0x17, len2(p256 + x25519), 47, SSL_R_BAD_KEY_SHARE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Server srv;
        give_server_groups(srv.ctx, {0x1D, 0x17});
        srv.set_peer_groups({0x17, 0x1D});
        // A group that is already set before key_share is parsed stands for the one requested by
        // the HelloRetryRequest; 0 means a first hello.
        srv.s->s3.group_id = c.hrr_group;
        EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_key_share, c.shares), 0);
        EXPECT_EQ(newest_reason(), c.reason);
        EXPECT_EQ(srv.last_alert(), c.alert);
    }
    // Without supported_groups a share cannot be judged.
    Server none;
    EXPECT_EQ(run_parser(none.s, tls_parse_ctos_key_share, len2(x25519)), 0);
    // Alert 109 is missing_extension: the fault lies in the absence of supported_groups, not in
    // the share, which is well formed.
    EXPECT_EQ(none.last_alert(), 109);
    // An empty list before any HelloRetryRequest: accepted, no share.
    Server empty;
    empty.set_peer_groups({0x17});
    // An empty list is how a client asks the server to name a group, so it is valid in a first
    // hello but not after a retry.
    EXPECT_EQ(run_parser(empty.s, tls_parse_ctos_key_share, len2("")), 1);
    EXPECT_EQ(empty.s->s3.peer_tmp, nullptr);
    // A group the server does not list is skipped.
    Server skip;
    give_server_groups(skip.ctx, {0x17});
    skip.set_peer_groups({0x1D, 0x17});
    EXPECT_EQ(run_parser(skip.s, tls_parse_ctos_key_share, len2(x25519)), 1);
    // The client may send shares the server does not use. Success with group 0 means that none was
    // chosen, which leaves room for a HelloRetryRequest.
    EXPECT_EQ(skip.s->s3.group_id, 0);
}

TEST_F(ServerExtensions, EarlyDataRefusedAfterHelloRetryRequest) {
    Server srv;
    EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_early_data, ""), 1);
    // Early data belongs to the first flight. Once a retry is under way the extension is no longer
    // allowed, so the same empty data that was accepted above is now an illegal_parameter.
    srv.s->hello_retry_request = HRR_PENDING;
    EXPECT_EQ(run_parser(srv.s, tls_parse_ctos_early_data, ""), 0);
    EXPECT_EQ(srv.last_alert(), 47);
}

TEST_F(ServerExtensions, ConstructorBytes) {
    Server srv;
    int r = 0;
    // Expected bytes start with two bytes of type and two of length. An empty string means that
    // the constructor wrote nothing, and r tells whether that was a choice or a failure.
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_supported_versions, EXTCTX_TLS1_3_SERVER_HELLO, &r),
              bytes({0, 0x2B, 0, 2, 3, 4}));
    EXPECT_EQ(r, EXTCONS_SENT);

    // renegotiation_info: nothing unless the client signalled; then both
    // saved Finished values.
    Server r12(tls12_method());
    EXPECT_EQ(run_ext(r12.s, tls_construct_stoc_renegotiate, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
    EXPECT_EQ(r, EXTCONS_NOT_SENT);
    // The client has signalled, but no Finished value is saved yet, so the answer is the empty
    // form: one data byte, a zero length.
    r12.s->s3.send_connection_binding = 1;
    EXPECT_EQ(run_ext(r12.s, tls_construct_stoc_renegotiate, EXTCTX_TLS1_2_SERVER_HELLO, &r),
              bytes({0xFF, 0x01, 0, 1, 0}));
    r12.s->s3.previous_client_finished_len = 2;
    ssl_tls12_state(r12.s)->previous_client_finished[0] = 'c';
    ssl_tls12_state(r12.s)->previous_client_finished[1] = 'c';
    r12.s->s3.previous_server_finished_len = 1;
    ssl_tls12_state(r12.s)->previous_server_finished[0] = 's';
    // The client's value comes first, then the server's: a length byte of 3, "cc" and "s", so 4
    // bytes of data in total.
    EXPECT_EQ(run_ext(r12.s, tls_construct_stoc_renegotiate, EXTCTX_TLS1_2_SERVER_HELLO, &r),
              bytes({0xFF, 0x01, 0, 4, 3}) + "ccs");

    // ALPN: the selected protocol only.
    srv.s->s3.alpn_selected = static_cast<unsigned char*>(VARL_memdup("h2", 2));
    srv.s->s3.alpn_selected_len = 2;
    // Three nested lengths for a two-byte name: 5 for the extension, 3 for the list and 2 for the
    // name itself.
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_alpn, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r),
              bytes({0, 0x10, 0, 5, 0, 3, 2}) + "h2");

    // server_name acknowledged with empty data.
    srv.s->servername_done = 1;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_server_name, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r),
              bytes({0, 0, 0, 0}));

    // extended_master_secret answers the client's.
    EXPECT_EQ(run_ext(r12.s, tls_construct_stoc_ems, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
    r12.s->s3.flags |= 0x200;
    EXPECT_EQ(run_ext(r12.s, tls_construct_stoc_ems, EXTCTX_TLS1_2_SERVER_HELLO, &r), bytes({0, 0x17, 0, 0}));

    // max_fragment_length echoes the session's mode.
    SSL_SESSION sess{};
    sess.ext.max_fragment_len_mode = 3;
    r12.s->session = &sess;
    EXPECT_EQ(run_ext(r12.s, tls_construct_stoc_maxfragmentlen, EXTCTX_TLS1_2_SERVER_HELLO, &r),
              bytes({0, 1, 0, 1, 3}));
    // Detached because the session is on the stack and the server outlives this use of it.
    r12.s->session = nullptr;

    // pre_shared_key: the selected identity of a resumption.
    srv.s->hit = 1;
    // The index counts from zero, so 1 names the second identity the client offered. It is sent as
    // two bytes, and just when the handshake is a resumption.
    srv.s->ext.tick_identity = 1;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_psk, EXTCTX_TLS1_3_SERVER_HELLO, &r), bytes({0, 0x29, 0, 2, 0, 1}));
    srv.s->hit = 0;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_psk, EXTCTX_TLS1_3_SERVER_HELLO, &r), "");

    // early_data: in a ticket the limit, in EncryptedExtensions only when
    // accepted.
    srv.s->max_early_data = 0x4000;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_early_data, EXTCTX_TLS1_3_NEW_SESSION_TICKET, &r),
              bytes({0, 0x2A, 0, 4, 0, 0, 0x40, 0}));
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_early_data, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r), "");
    srv.s->ext.early_data = EARLY_DATA_ACCEPTED;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_early_data, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r),
              bytes({0, 0x2A, 0, 0}));

    // HelloRetryRequest key_share: the group asked for.
    Server hrr;
    hrr.s->hello_retry_request = HRR_PENDING;
    // With a retry pending the answer is the bare group, 2 bytes and no key. The same constructor
    // needs a peer share for a ServerHello, as the next case shows.
    hrr.s->s3.group_id = 0x17;
    EXPECT_EQ(run_ext(hrr.s, tls_construct_stoc_key_share, EXTCTX_TLS1_3_HELLO_RETRY_REQUEST, &r),
              bytes({0, 0x33, 0, 2, 0, 0x17}));
    // A full handshake without a peer share cannot answer.
    Server noshare;
    EXPECT_EQ(run_ext(noshare.s, tls_construct_stoc_key_share, EXTCTX_TLS1_3_SERVER_HELLO, &r), "");
    // Failing differs from not sending: it raises internal_error (80), since a server without a
    // share should have asked for one before it got this far.
    EXPECT_EQ(r, EXTCONS_FAILED);
    EXPECT_EQ(noshare.last_alert(), 80);
}

TEST_F(ServerExtensions, EncryptThenMacOnlyForBlockCiphersWithMacs) {
    struct Case {
        uint32_t suite;
        bool sent;
    };
    // 0xC02F uses AES-GCM and 0xCCA8 ChaCha20-Poly1305, which authenticate the data themselves.
    // 0xC027 and 0x002F use CBC with a separate MAC, where the order of encrypting and MACing
    // matters.
    const Case cases[] = {{0x0300C02F, false}, {0x0300C027, true}, {0x0300CCA8, false}, {0x0300002F, true}};
    for (const Case& c : cases) {
        Server srv(tls12_method());
        srv.s->ext.use_etm = 1;
        srv.s->s3.new_cipher = ssl3_cipher_by_id(c.suite);
        ASSERT_NE(srv.s->s3.new_cipher, nullptr);
        int r = 0;
        const std::string out = run_ext(srv.s, tls_construct_stoc_etm, EXTCTX_TLS1_2_SERVER_HELLO, &r);
        EXPECT_EQ(out, c.sent ? bytes({0, 0x16, 0, 0}) : "") << std::hex << c.suite;
        // For the AEAD suites the flag is cleared as well as the extension left out. Otherwise the
        // connection would still believe that encrypt-then-MAC had been agreed while the client
        // was told nothing.
        EXPECT_EQ(srv.s->ext.use_etm, c.sent ? 1 : 0);
    }
}

TEST_F(ServerExtensions, PointFormatsForEcSuitesWhenTheClientSentSome) {
    Server srv(tls12_method());
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    int r = 0;
    // An ECDHE suite alone is not enough; the client has to have sent its own list of formats,
    // which the next call supplies.
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_ec_pt_formats, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
    ASSERT_EQ(run_parser(srv.s, tls_parse_ctos_ec_pt_formats, len1(bytes({0, 1}))), 1);
    // Our formats: uncompressed and both compressed forms.
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_ec_pt_formats, EXTCTX_TLS1_2_SERVER_HELLO, &r),
              bytes({0, 0x0B, 0, 4, 3, 0, 1, 2}));
    // The client's list is still stored, so the silence now is due to the suite alone.
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300009C);  // RSA key exchange
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_ec_pt_formats, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
}

TEST_F(ServerExtensions, SupportedGroupsOnlyWhenTheClientMissedOurFavourite) {
    Server srv;
    give_server_groups(srv.ctx, {0x1D, 0x17});
    int r = 0;
    // 0x1D is first in the server's list. As the client's group is already that one, there is
    // nothing better to tell it.
    srv.s->s3.group_id = 0x1D;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_supported_groups, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r), "");
    EXPECT_EQ(r, EXTCONS_NOT_SENT);
    // The second choice was used, so the server sends its whole list in its own order. 6 bytes of
    // data are a two-byte list length of 4 and two groups.
    srv.s->s3.group_id = 0x17;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_supported_groups, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &r),
              bytes({0, 0x0A, 0, 6, 0, 4, 0, 0x1D, 0, 0x17}));
}

TEST_F(ServerExtensions, CryptoProCompatibilityBlock) {
    Server srv(tls12_method());
    srv.s->s3.new_cipher = ssl3_cipher_by_id(0x0300C02F);
    int r = 0;
    srv.s->options |= SSL_OP_CRYPTOPRO_TLSEXT_BUG;
    // The option is set, but the suite is an ordinary ECDHE one, so nothing is sent; both
    // conditions have to hold.
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_cryptopro_bug, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
    SSL_CIPHER gost{};
    // A cipher with just its id filled in is enough to select the block. The wire value 0x0081 is
    // a GOST suite.
    gost.id = 0x03000081;
    srv.s->s3.new_cipher = &gost;
    const std::string out = run_ext(srv.s, tls_construct_stoc_cryptopro_bug, EXTCTX_TLS1_2_SERVER_HELLO, &r);
    // The header's 4 bytes and 0x20 = 32 bytes of data. Just the header is compared.
    ASSERT_EQ(out.size(), 36u);
    EXPECT_EQ(out.substr(0, 4), bytes({0xFD, 0xE8, 0, 0x20}));
    srv.s->options &= ~SSL_OP_CRYPTOPRO_TLSEXT_BUG;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_cryptopro_bug, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
}

TEST_F(ServerExtensions, TicketOnlyWhenExpectedAndAllowed) {
    Server srv(tls12_method());
    int r = 0;
    srv.s->ext.ticket_expected = 1;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_session_ticket, EXTCTX_TLS1_2_SERVER_HELLO, &r),
              bytes({0, 0x23, 0, 0}));
    srv.s->options |= SSL_OP_NO_TICKET;
    EXPECT_EQ(run_ext(srv.s, tls_construct_stoc_session_ticket, EXTCTX_TLS1_2_SERVER_HELLO, &r), "");
    // The constructor also withdraws the expectation, so that the server does not go on to issue a
    // ticket which its hello never announced.
    EXPECT_EQ(srv.s->ext.ticket_expected, 0);
}

}  // namespace

namespace {

// Returns 1 for success and reports the length through len, which the constructor needs to place
// the MAC after the application's part.
int make_app_cookie(SSL*, unsigned char* out, size_t* len) {
    std::memcpy(out, "app", 3);
    *len = 3;
    return 1;
}
// The length is compared first, so memcmp never reads past a shorter cookie.
int check_app_cookie(SSL*, const unsigned char* c, size_t len) { return len == 3 && std::memcmp(c, "app", 3) == 0; }

// A stateless server's cookie comes back in the second ClientHello: it is
// accepted as if the HelloRetryRequest had been kept, and any change to it
// is refused.
TEST_F(ServerExtensions, StatelessCookieRoundTrip) {
    Server a;
    a.ctx->gen_stateless_cookie_cb = reinterpret_cast<void*>(make_app_cookie);
    a.ctx->verify_stateless_cookie_cb = reinterpret_cast<void*>(check_app_cookie);
    // The cookie is written for a stateless server. What the second hello needs has to travel
    // inside it: version, group, suite and the hash of the first hello.
    a.s->s3.flags |= TLS1_FLAGS_STATELESS;
    a.s->s3.group_id = 0x17;
    a.s->s3.new_cipher = ssl3_cipher_by_id(0x03001301);
    ASSERT_EQ(ssl3_init_finished_mac(a.s), 1);
    // Any bytes will do as the first hello, because just their hash goes into the cookie.
    ASSERT_EQ(ssl3_finish_mac(a.s, reinterpret_cast<const unsigned char*>("first hello"), 11), 1);
    int r = 0;
    const std::string ext = run_ext(a.s, tls_construct_stoc_cookie, EXTCTX_TLS1_3_HELLO_RETRY_REQUEST, &r);
    ASSERT_EQ(r, EXTCONS_SENT) << newest_reason();
    // Type and lengths, 17 fixed bytes, a SHA-256 hash, "app" and the MAC.
    ASSERT_EQ(ext.size(), 4u + 2 + 17 + 2 + 32 + 1 + 3 + 32);
    EXPECT_EQ(ext.substr(0, 2), bytes({0, 0x2C}));
    // The parser is given the extension's data without the 4-byte header, so positions in data lie
    // 2 above those in cookie.
    const std::string data = ext.substr(4);  // 2-byte cookie length, cookie
    const std::string cookie = data.substr(2);
    // Format number 0001, version 0304, group 0017 and suite 1301, two bytes each.
    EXPECT_EQ(cookie.substr(0, 8), bytes({0, 1, 3, 4, 0, 0x17, 0x13, 0x01}));
    EXPECT_EQ(cookie[8], 1);  // no share was accepted: one is asked for

    // Builds a server that has never seen the first hello. It shares just the MAC key and the
    // application's check with the first one, so whatever else it learns must come from the
    // cookie.
    auto second = [&]() {
        auto* b = new Server;
        b->ctx->verify_stateless_cookie_cb = reinterpret_cast<void*>(check_app_cookie);
        // A server with another key could not verify the MAC and would refuse even an unchanged
        // cookie.
        std::memcpy(b->ctx->ext.cookie_hmac_key, a.ctx->ext.cookie_hmac_key, 32);
        b->s->s3.flags |= TLS1_FLAGS_STATELESS;
        // Group and suite are set as if the second hello had already been evaluated; the parser
        // compares them with the cookie's values.
        b->s->s3.group_id = 0x17;
        b->s->s3.new_cipher = ssl3_cipher_by_id(0x03001301);
        EXPECT_EQ(ssl3_init_finished_mac(b->s), 1);
        b->s->init_buf = BUF_MEM_new();
        BUF_MEM_grow(b->s->init_buf, 4);
        // Accepting the cookie rebuilds the transcript, and the current hello has to be put back
        // after it. That needs a message in the buffer: here a ClientHello header of type 1 with
        // an empty body, hence message_size 0.
        std::memcpy(b->s->init_buf->data, "\x01\x00\x00\x00", 4);
        b->s->s3.message_size = 0;
        return b;
    };
    Server* ok = second();
    EXPECT_EQ(run_parser(ok->s, tls_parse_ctos_cookie, data), 1);
    EXPECT_EQ(ok->s->ext.cookieok, 1);
    // The retry is treated as sent, so the usual rules for a second hello apply from here on.
    EXPECT_EQ(ok->s->hello_retry_request, HRR_PENDING);
    // The transcript restarts with the first hello's hash and the rebuilt
    // HelloRetryRequest.
    EXPECT_EQ(ok->transcript().substr(0, 4), bytes({254, 0, 0, 32}));
    delete ok;

    std::string bad = data;
    // Byte 10 of data is byte 8 of the cookie, the key share flag, which changes from 1 to 0. The
    // value would still be plausible, so it is the MAC that gives the change away.
    bad[10] ^= 1;
    Server* tampered = second();
    EXPECT_EQ(run_parser(tampered->s, tls_parse_ctos_cookie, bad), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_COOKIE_MISMATCH));
    EXPECT_EQ(tampered->last_alert(), 47);
    delete tampered;

    Server* other = second();
    // The cookie is genuine this time, but it names group 0x17 while the second hello led to 0x1D.
    // Hence the reason is SSL_R_BAD_CIPHER and not a cookie mismatch.
    other->s->s3.group_id = 0x1D;
    EXPECT_EQ(run_parser(other->s, tls_parse_ctos_cookie, data), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BAD_CIPHER));
    delete other;
}

}  // namespace
