// ClientHello: what each configuration writes, and its failures.
#include "internal/mem.h"
#include "ssl_client/client_fixture.h"

namespace {

using namespace tamzel_test;

TEST(ClientHello, Tls12Structure) {
    Client c(tls12_method());
    int ok = 0;
    const Hello h = parse_hello(c.hello(&ok));
    ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.version, 0x0303);
    // Casting to char keeps all 32 bytes, zeros included. The expected value is the random stored
    // in the connection, which the later key derivation uses, so the wire and the state must
    // agree.
    EXPECT_EQ(h.random, std::string(reinterpret_cast<const char*>(c.s->s3.client_random), 32));
    EXPECT_NE(h.random, std::string(32, '\0'));
    EXPECT_EQ(h.session_id, "");  // a new session has no id to offer
    EXPECT_EQ(h.compression, std::string(1, '\0'));
    // The renegotiation signalling suite closes the list (RFC 5746 3.4).
    ASSERT_GE(h.suites.size(), 4u);
    // A suite takes two bytes, so the last two bytes are the last suite. The size check above
    // keeps size() - 2 from wrapping.
    EXPECT_EQ(h.suites.substr(h.suites.size() - 2), u16(0x00FF));
    EXPECT_TRUE(has_suite(h.suites, 0xC02F));
    // 0x5600 is the fallback signalling suite. It must stay out unless the fallback mode bit is
    // set, as OptionsLeaveOutTheirExtensions does.
    EXPECT_FALSE(has_suite(h.suites, 0x5600));
    // First handshake: no renegotiation_info; nothing of TLS 1.3.
    for (unsigned absent : {0xFF01u, 0x002Bu, 0x0033u, 0x002Du, 0x0029u, 0x0000u})
        EXPECT_EQ(h.exts.count(absent), 0u) << std::hex << absent;
    EXPECT_EQ(h.exts.at(0x0017), "");  // extended_master_secret
    EXPECT_EQ(h.exts.at(0x0016), "");  // encrypt_then_mac
    EXPECT_EQ(h.exts.at(0x0023), "");  // session_ticket, no ticket yet
    // ec_point_formats: one length byte, then uncompressed (0) and the two compressed forms (1,
    // 2), so the body is 03 00 01 02.
    EXPECT_EQ(h.exts.at(0x000B), vec1(bytes({0, 1, 2})));
    const std::string& groups = h.exts.at(0x000A);
    ASSERT_GE(groups.size(), 4u);
    // The first two bytes are the big-endian length of the rest. The casts matter because plain
    // char may be signed, and a byte of 0x80 or more would otherwise turn negative before the
    // shift.
    EXPECT_EQ(static_cast<size_t>(static_cast<unsigned char>(groups[0]) << 8 | static_cast<unsigned char>(groups[1])),
              groups.size() - 2);
    const std::string& sigalgs = h.exts.at(0x000D);
    // After the two-byte list length comes the preferred scheme, 0x0403 (ECDSA on P-256 with
    // SHA-256).
    EXPECT_EQ(sigalgs.substr(0, 4), u16(static_cast<unsigned>(sigalgs.size() - 2)) + u16(0x0403));
}

TEST(ClientHello, ServerNameCarriesTheHostName) {
    Client c(tls12_method());
    c.s->ext.hostname = VARL_strdup("localhost");
    const Hello h = parse_hello(c.hello());
    ASSERT_TRUE(h.ok);
    // RFC 6066 3: list length, type host_name (0), name length, name.
    EXPECT_EQ(h.exts.at(0x0000), vec2(bytes({0}) + vec2("localhost")));
}

TEST(ClientHello, RenegotiationProvesThePreviousFinished) {
    Client c(tls12_method());
    // The state a finished TLS 1.2 handshake would leave is set by hand: both versions, the
    // client's 12-byte Finished value with its length, and the renegotiate flag.
    c.s->version = TLS1_2_VERSION;
    c.s->client_version = TLS1_2_VERSION;
    const std::string fin = "0123456789ab";
    std::memcpy(ssl_tls12_state(c.s)->previous_client_finished, fin.data(), fin.size());
    c.s->s3.previous_client_finished_len = fin.size();
    c.s->s3.finish_md_len = c.s->s3.peer_finish_md_len = 12;
    c.s->renegotiate = 1;
    const Hello h = parse_hello(c.hello());
    ASSERT_TRUE(h.ok);
    // A client sends just its own previous Finished value: a length byte of 12, then the 12 bytes.
    EXPECT_EQ(h.exts.at(0xFF01), vec1(fin));
    EXPECT_EQ(h.order.front(), 0xFF01u);
    // The extension itself now carries the signal, so the signalling suite must not be sent as
    // well (RFC 5746 3.5).
    EXPECT_FALSE(has_suite(h.suites, 0x00FF));
}

TEST(ClientHello, OptionsLeaveOutTheirExtensions) {
    struct Case {
        uint64_t options;
        unsigned absent;
    };
    // Pairs an option bit with the extension that must vanish when it is set. A new connection per
    // pair keeps the bits from adding up.
    const Case cases[] = {{0x1, 0x0017}, {0x80000, 0x0016}, {SSL_OP_NO_TICKET, 0x0023}};
    for (const Case& k : cases) {
        Client c(tls12_method());
        c.s->options |= k.options;
        const Hello h = parse_hello(c.hello());
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(h.exts.count(k.absent), 0u) << std::hex << k.absent;
    }
    Client c(tls12_method());
    c.s->mode |= 0x80;
    const Hello h = parse_hello(c.hello());
    ASSERT_TRUE(h.ok);
    // The fallback signalling suite follows the renegotiation one (RFC 7507).
    EXPECT_EQ(h.suites.substr(h.suites.size() - 4), u16(0x00FF) + u16(0x5600));
}

TEST(ClientHello, PaddingGrowsMidSizedHellosTo512) {
    // The length counted is the whole message, header included (RFC 7685).
    Client probe(tls12_method());
    ASSERT_EQ(SSL_set_cipher_list(probe.s, "AES128-SHA"), 1);
    probe.s->ext.hostname = VARL_strdup("a");
    // The probe has a one-letter host name and no padding option, so base is the unpadded length.
    // Each further letter adds exactly one byte, since the length fields around the name have a
    // fixed width.
    const size_t base = probe.hello().size() + SSL3_HM_HEADER_LENGTH;
    struct Case {
        size_t before;  // message length before padding
        size_t after;
    };
    // Messages of 256 to 511 bytes are padded. The extension costs 4 bytes of type and length plus
    // at least one zero byte: 300 gets 4 + 208 and reaches 512, 507 gets 4 + 1, but 508 also needs
    // 4 + 1 and ends at 513. 255 and 512 lie just outside the range.
    const Case cases[] = {{255, 255}, {256, 512}, {300, 512}, {507, 512}, {508, 513}, {511, 516}, {512, 512}};
    for (const Case& k : cases) {
        // A target below base would make the unsigned subtraction in the host name length wrap.
        ASSERT_GE(k.before, base);
        Client c(tls12_method());
        ASSERT_EQ(SSL_set_cipher_list(c.s, "AES128-SHA"), 1);
        c.s->ext.hostname = VARL_strdup(std::string(1 + k.before - base, 'a').c_str());
        // This bit turns padding on.
        c.s->options |= 0x10;
        const std::string body = c.hello();
        const Hello h = parse_hello(body);
        ASSERT_TRUE(h.ok);
        EXPECT_EQ(body.size() + SSL3_HM_HEADER_LENGTH, k.after) << k.before;
        EXPECT_EQ(h.exts.count(0x0015), k.before != k.after ? 1u : 0u) << k.before;
        if (h.exts.count(0x0015)) {
            EXPECT_EQ(h.exts.at(0x0015), std::string(h.exts.at(0x0015).size(), '\0'));
        }
    }
}

TEST(ClientHello, NoSuiteForTheHighestVersionFails) {
    Client c(tls12_method());
    ASSERT_EQ(SSL_set_cipher_list(c.s, "AES128-SHA"), 1);
    // The same connection can write a hello before its list is replaced, so the later failure
    // comes from the list alone.
    ASSERT_EQ(c.hello().empty(), false);
    // Only TLS 1.3 suites left while TLS 1.2 is the highest version.
    VARNEL_sk_release(c.s->cipher_list);
    c.s->cipher_list = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(c.s->cipher_list, const_cast<SSL_CIPHER*>(ssl3_cipher_by_standard_name("TLS_AES_128_GCM_SHA256")));
    ERR_empty_queue();
    // Starts at the opposite of the expected value, so a builder that never reports a result
    // cannot pass for a failing one.
    int ok = 1;
    c.hello(&ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_CIPHERS_AVAILABLE));
    EXPECT_TRUE(varl_statem_failed(c.s));
}

// ---- TLS 1.3 ----

// Whether any 8 bytes in a row of a appear in b.
bool shares_a_run(const std::string& a, const std::string& b) {
    // Adding to i instead of subtracting from size() keeps strings shorter than 8 bytes from
    // wrapping; they have no run and give false. A 28-byte string has 21 starting points.
    for (size_t i = 0; i + 8 <= a.size(); i++)
        if (b.find(a.substr(i, 8)) != std::string::npos) return true;
    return false;
}

// The random and the middlebox session id come from one draw of the
// generator: each has bytes of its own, in both random forms (with and
// without the time in front), and the next hello has new ones.
TEST(ClientHello, Tls13RandomAndSessionIdAreApart) {
    for (const uint32_t mode : {0u, 0x20u}) {
        SCOPED_TRACE(mode);
        // Random tails and session ids of the earlier hellos in this mode. It is empty in the
        // first round, so the loop over it first compares in the second.
        std::vector<std::string> seen;
        for (int i = 0; i < 2; i++) {
            Client c;
            c.s->mode |= mode;
            int ok = 0;
            const Hello h = parse_hello(c.hello(&ok));
            ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
            ASSERT_TRUE(h.ok);
            ASSERT_EQ(h.random.size(), 32u);
            ASSERT_EQ(h.session_id.size(), 32u);
            EXPECT_EQ(h.random, std::string(reinterpret_cast<const char*>(c.s->s3.client_random), 32));
            // The first four bytes may be the time, which two hellos can share, so the comparison
            // covers the 28 bytes after them.
            EXPECT_FALSE(shares_a_run(h.random.substr(4), h.session_id));
            // A run of 8 zero bytes would mean that part of the id was never filled.
            EXPECT_FALSE(shares_a_run(h.session_id, std::string(32, '\0')));
            for (const std::string& old : seen) {
                EXPECT_FALSE(shares_a_run(h.random.substr(4), old));
                EXPECT_FALSE(shares_a_run(h.session_id, old));
            }
            seen.push_back(h.random.substr(4));
            seen.push_back(h.session_id);
        }
    }
}

TEST(ClientHello, Tls13Structure) {
    Client c;
    int ok = 0;
    const Hello h = parse_hello(c.hello(&ok));
    ASSERT_EQ(ok, 1) << ERR_reason_text(ERR_peek_newest_code());
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.version, 0x0303);  // the legacy version (RFC 8446 4.1.2)
    // Middlebox compatibility: a fresh 32-byte session id, kept for the echo.
    EXPECT_EQ(h.session_id.size(), 32u);
    EXPECT_EQ(h.session_id, std::string(reinterpret_cast<const char*>(c.s->tmp_session_id), 32));
    EXPECT_TRUE(has_suite(h.suites, 0x1301));
    const std::string& versions = h.exts.at(0x002B);
    ASSERT_GE(versions.size(), 3u);
    // One length byte, then two bytes per version with TLS 1.3 first. A list of TLS 1.3 and 1.2
    // would be 04 03 04 03 03.
    EXPECT_EQ(versions.substr(0, 3), bytes({static_cast<int>(versions.size() - 1), 0x03, 0x04}));
    EXPECT_EQ(h.exts.at(0x002D), vec1(bytes({1})));  // psk_dhe_ke
    // One share, of the first configured group.
    const std::string& share = h.exts.at(0x0033);
    ASSERT_GE(share.size(), 6u);
    EXPECT_EQ(share.substr(2, 2), u16(c.s->s3.group_id));
    // List length, group and key length take 2 bytes each. A total of 6 plus the key length leaves
    // no room for a second share; a 32-byte key gives 38.
    EXPECT_EQ(share.size(), 2 + 2 + 2 + static_cast<size_t>(static_cast<unsigned char>(share[4]) << 8 |
                                                              static_cast<unsigned char>(share[5])));
    // The private half must stay in the connection to derive the secret once the server's share
    // arrives.
    EXPECT_NE(c.s->s3.tmp_pkey, nullptr);
    EXPECT_EQ(h.exts.count(0x0029), 0u);  // nothing to resume
}

TEST(ClientHello, SecondHelloRepeatsRandomAndSessionId) {
    Client c;
    const Hello first = parse_hello(c.hello());
    ASSERT_TRUE(first.ok);
    // Puts the connection where a HelloRetryRequest would leave it: another group (0x0017, P-256),
    // a cookie, and no key. The old key is released and its pointer cleared, so the next hello
    // makes a key for the new group.
    c.s->hello_retry_request = HRR_PENDING;
    EVP_PKEY_release(c.s->s3.tmp_pkey);
    c.s->s3.tmp_pkey = nullptr;
    c.s->s3.group_id = 0x0017;
    c.s->ext.tls13_cookie = static_cast<unsigned char*>(VARL_memdup("ck", 2));
    c.s->ext.tls13_cookie_len = 2;
    const Hello second = parse_hello(c.hello());
    ASSERT_TRUE(second.ok);
    // The server hashes both hellos into the transcript, and RFC 8446 4.1.2 lets the second differ
    // in a few listed places only; the random and the session id are not among them.
    EXPECT_EQ(second.random, first.random);
    EXPECT_EQ(second.session_id, first.session_id);
    EXPECT_EQ(second.exts.at(0x0033).substr(2, 2), u16(0x0017));
    EXPECT_EQ(second.exts.at(0x002C), vec2("ck"));
    EXPECT_EQ(c.s->ext.tls13_cookie, nullptr);  // sent once
}

TEST(ClientHello, EllipticCurveExtensionsFollowTheOffer) {
    // TLS 1.2 only, no elliptic-curve suite: neither extension.
    Client c(tls12_method());
    VARNEL_sk_release(c.s->cipher_list);
    c.s->cipher_list = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(c.s->cipher_list, const_cast<SSL_CIPHER*>(ssl3_cipher_by_standard_name("TLS_RSA_WITH_AES_128_CBC_SHA")));
    const Hello h = parse_hello(c.hello());
    ASSERT_TRUE(h.ok);
    EXPECT_EQ(h.exts.count(0x000A), 0u);
    EXPECT_EQ(h.exts.count(0x000B), 0u);
    // With TLS 1.3 enabled the groups always go.
    Client d;
    // The same kind of suite as above, but the default method also offers TLS 1.3, whose key share
    // needs a group whatever the suites are.
    ASSERT_EQ(SSL_set_cipher_list(d.s, "AES128-SHA"), 1);
    const Hello k = parse_hello(d.hello());
    ASSERT_TRUE(k.ok);
    EXPECT_EQ(k.exts.count(0x000A), 1u);
}

TEST(ClientHello, NoUsableGroupFails) {
    Client c;
    c.s->ext.supportedgroups = static_cast<uint16_t*>(VARL_malloc(sizeof(uint16_t)));
    c.s->ext.supportedgroups[0] = 0x0999;  // no such group
    // The length counts entries, not bytes.
    c.s->ext.supportedgroups_len = 1;
    int ok = 1;
    c.hello(&ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_SUITABLE_GROUPS));
}

}  // namespace
