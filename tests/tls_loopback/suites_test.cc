// Every suite of "DEFAULT" that both ends enable, at each version it works
// in: our client against our server, the client offering that suite and
// version alone. Each row: handshake with the server verified and the host
// expected, one message each way, close_notify both ways, and the version
// and suite both ends agreed on.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tls_loopback/loopback.h"

namespace {

// One handshake case. The test's instance name is built from the suite, version and chain
// together, so no two rows may share all three; a suite may repeat with another version or another
// chain.
struct Row {
    // Looked up with ssl3_cipher_by_standard_name, so it must be spelled exactly as the suite
    // table spells it.
    const char* suite;  // standard name
    int version;
    // Has to suit the suite's authentication: "rsa" for RSA, DHE_RSA and RSA_PSK suites, "p256" or
    // "ed25519" for ECDSA ones. The remaining PSK rows still load a chain, but the server never
    // sends it.
    const char* alg;  // the server's chain
    // Installs the two PSK callbacks. It also decides, together with the suite's name, whether the
    // client should end up with a server certificate.
    bool psk;         // a pre-shared key on both ends
};

// The SRP suites are left out: the server side takes its verifiers through
// no setting a test can reach.
const Row kRows[] = {
    {"TLS_AES_256_GCM_SHA384", TLS1_3_VERSION, "p256", false},
    {"TLS_CHACHA20_POLY1305_SHA256", TLS1_3_VERSION, "p256", false},
    {"TLS_AES_128_GCM_SHA256", TLS1_3_VERSION, "p256", false},
    {"TLS_AES_128_GCM_SHA256", TLS1_3_VERSION, "rsa", false},
    {"TLS_AES_128_GCM_SHA256", TLS1_3_VERSION, "ed25519", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", TLS1_VERSION, "p256", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "p256", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", TLS1_VERSION, "rsa", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "rsa", false},
    {"TLS_ECDHE_RSA_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA", TLS1_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", TLS1_VERSION, "p256", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "p256", false},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "p256", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", TLS1_VERSION, "rsa", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "rsa", false},
    {"TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", TLS1_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "rsa", false},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "rsa", false},
    {"TLS_RSA_PSK_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_PSK_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "rsa", false},
    {"TLS_PSK_WITH_AES_256_GCM_SHA384", TLS1_2_VERSION, "p256", true},
    {"TLS_PSK_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_PSK_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_PSK_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_WITH_AES_256_CBC_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_RSA_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "rsa", false},
    {"TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA384", TLS1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA384", TLS1_1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA", TLS1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_PSK_WITH_AES_256_CBC_SHA384", TLS1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_256_CBC_SHA384", TLS1_1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_AES_256_CBC_SHA384", TLS1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_256_CBC_SHA384", TLS1_1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_PSK_WITH_AES_256_CBC_SHA", TLS1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_AES_256_CBC_SHA", TLS1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", TLS1_VERSION, "rsa", false},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "rsa", false},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "rsa", false},
    {"TLS_PSK_WITH_AES_256_CBC_SHA384", TLS1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_256_CBC_SHA384", TLS1_1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_256_CBC_SHA384", TLS1_2_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_256_CBC_SHA", TLS1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_256_CBC_SHA", TLS1_1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_256_CBC_SHA", TLS1_2_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256", TLS1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256", TLS1_1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA", TLS1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "p256", true},
    {"TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA256", TLS1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA256", TLS1_1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA256", TLS1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA256", TLS1_1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA", TLS1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "rsa", true},
    {"TLS_RSA_PSK_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "rsa", true},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA", TLS1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "p256", true},
    {"TLS_DHE_PSK_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "p256", true},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", TLS1_VERSION, "rsa", false},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "rsa", false},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "rsa", false},
    {"TLS_PSK_WITH_AES_128_CBC_SHA256", TLS1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_128_CBC_SHA256", TLS1_1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_128_CBC_SHA256", TLS1_2_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_128_CBC_SHA", TLS1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_128_CBC_SHA", TLS1_1_VERSION, "p256", true},
    {"TLS_PSK_WITH_AES_128_CBC_SHA", TLS1_2_VERSION, "p256", true},
    {"TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256", TLS1_2_VERSION, "ed25519", false},
    {"TLS_ECDHE_ECDSA_WITH_CHACHA20_POLY1305_SHA256", TLS1_2_VERSION, "ed25519", false},
};

// gtest finds this through the namespace of Row and prints the row in failure messages; without it
// the struct would be shown as raw bytes. The version comes out in hex, so TLS 1.2 reads as 303.
void PrintTo(const Row& r, std::ostream* os) { *os << r.suite << " " << std::hex << r.version << " " << r.alg; }

// Both callbacks copy this one array, so the two ends derive the same secrets. If the ends held
// different keys, the handshake would fail when the Finished messages are checked.
constexpr unsigned char kPsk[16] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                                    0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

// Gives the client its identity and key. The return value is the key's length in bytes, and 0
// means there is no key to offer.
unsigned int client_psk(SSL*, const char*, char* identity, unsigned int max_identity, unsigned char* psk,
                        unsigned int max_psk) {
    // Both sizes are checked before anything is written, so a buffer that is too small leaves both
    // outputs untouched.
    if (max_identity < 7 || max_psk < sizeof kPsk) return 0;
    // Seven bytes are the six letters and the terminating zero, which the identity needs because
    // it is handled as a C string.
    std::memcpy(identity, "client", 7);
    std::memcpy(psk, kPsk, sizeof kPsk);
    return sizeof kPsk;
}

// The server's half: it hands out the key for the identity client_psk sends and for no other. A
// missing identity, a different one or a small buffer gives 0, that is, no key.
unsigned int server_psk(SSL*, const char* identity, unsigned char* psk, unsigned int max_psk) {
    if (identity == nullptr || std::strcmp(identity, "client") != 0 || max_psk < sizeof kPsk) return 0;
    std::memcpy(psk, kPsk, sizeof kPsk);
    return sizeof kPsk;
}

// Encryption bits of the ciphers that have no CBC padding. A suite below TLS 1.3 with none of
// these bits counts as a block cipher suite in the test, so a row with another AEAD needs its bit
// added here, or the test will expect encrypt-then-MAC from it.
constexpr uint32_t kStreamOrAead = SSL_ENC_AESGCM128 | SSL_ENC_AESGCM256 | SSL_ENC_CHACHA20 | SSL_ENC_RC4 | SSL_ENC_eNULL;

// gtest wants parameter names that are unique and made of letters, digits and underscores, which
// the standard names already are. The chain is part of the name because TLS_AES_128_GCM_SHA256
// runs at TLS 1.3 with three of them; one becomes TLS_AES_128_GCM_SHA256_tls13_rsa.
std::string row_name(const ::testing::TestParamInfo<Row>& info) {
    std::string n = info.param.suite;
    // Whatever is not one of the three versions named here is labelled "_tls10", so a row with a
    // new version needs a branch of its own.
    n += info.param.version == TLS1_3_VERSION   ? "_tls13"
         : info.param.version == TLS1_2_VERSION ? "_tls12"
         : info.param.version == TLS1_1_VERSION ? "_tls11"
                                                 : "_tls10";
    return n + "_" + info.param.alg;
}

class Suites : public ::testing::TestWithParam<Row> {
protected:
    // Runs even when a fatal assertion has left the test body early, so errors of one row don't
    // show up in the messages of the next.
    void TearDown() override { ERR_empty_queue(); }
};

// Only the client connection is narrowed to the row's version and suite. The server keeps its own
// settings, so the row also shows that the server accepts the suite when it is the one offered.
TEST_P(Suites, HandshakeDataAndShutdown) {
    const Row& row = GetParam();
    // Needed beyond the existence check: its enc_mask decides below which record protections are
    // tried.
    const SSL_CIPHER* suite = ssl3_cipher_by_standard_name(row.suite);
    ASSERT_NE(suite, nullptr);
    SSL_CTX* cctx = loopback::client_context();
    SSL_CTX* sctx = loopback::server_context(row.alg);
    ASSERT_NE(cctx, nullptr);
    ASSERT_NE(sctx, nullptr);
    // Version numbers grow with the version, so this picks TLS 1.0 and 1.1. The level is set on
    // the contexts before a pair is made from them, and on both, as each end applies its own.
    if (row.version < TLS1_2_VERSION) {
        // Their signatures (SHA-1, MD5+SHA-1) are below security level 1.
        SSL_CTX_set_sec_level(cctx, 0);
        SSL_CTX_set_sec_level(sctx, 0);
    }
    if (row.psk) {
        SSL_CTX_set_psk_client_callback(cctx, client_psk);
        SSL_CTX_set_psk_server_callback(sctx, server_psk);
    }
    // Block cipher suites run with encrypt-then-MAC (RFC 7366, offered by
    // default), and at TLS 1.2 also with MAC-then-encrypt (the altered
    // record test has it at TLS 1.0; the emulator lane is slow).
    const bool block = row.version != TLS1_3_VERSION && (suite->enc_mask & kStreamOrAead) == 0;
    const bool both = block && row.version == TLS1_2_VERSION;
    // A CBC suite at TLS 1.2 makes two passes, true then false. The others make one pass with etm
    // equal to block: true for a CBC suite at TLS 1.0 or 1.1, false for an AEAD suite.
    for (const bool etm : both ? std::vector<bool>{true, false} : std::vector<bool>{block}) {
        SCOPED_TRACE(etm ? "encrypt-then-MAC" : "");
        // A new pair for each pass, destroyed at the end of it. No session is handed over, so the
        // second pass is a full handshake too.
        loopback::Pair p(cctx, sctx);
        SSL* c = p.client();
        SSL* s = p.server();
        // Turning the extension off at the client is enough, since a server may only answer an
        // extension it was offered. AEAD suites need no option: encrypt-then-MAC applies to block
        // ciphers only.
        if (block && !etm) SSL_add_option_bits(c, SSL_OP_NO_ENCRYPT_THEN_MAC);
        // Equal lower and upper bounds leave one version to offer, so the handshake can't settle
        // on another.
        ASSERT_EQ(SSL_control(c, CTRL_SET_MIN_VERSION, row.version, nullptr), 1);
        ASSERT_EQ(SSL_control(c, CTRL_SET_MAX_VERSION, row.version, nullptr), 1);
        // TLS 1.3 suites have a setting of their own that takes the standard name. Older suites go
        // through the cipher list, which takes the library's name, hence the translation. TLS 1.3
        // suites the connection may still hold are no use to it there, because the upper version
        // bound excludes them.
        if (row.version == TLS1_3_VERSION) {
            ASSERT_EQ(SSL_set_tls13_suites(c, row.suite), 1);
        } else {
            const char* name = SSL_CIPHER_name_for_standard_name(row.suite);
            ASSERT_NE(name, nullptr) << row.suite;
            ASSERT_EQ(SSL_set_cipher_list(c, name), 1) << name;
        }
        // Fatal, because the checks that follow read state that only a finished handshake has.
        ASSERT_EQ(p.handshake(), 1) << "client " << p.client_kind << " server " << p.server_kind << ": "
                                    << loopback::take_errors();
        EXPECT_EQ(SSL_get_protocol_version(c), row.version);
        EXPECT_EQ(SSL_get_protocol_version(s), row.version);
        // Each end keeps its own record of what was agreed, so both are compared with the row.
        for (SSL* end : {c, s}) {
            const SSL_CIPHER* cipher = SSL_get_session_cipher(end);
            ASSERT_NE(cipher, nullptr);
            EXPECT_STREQ(SSL_CIPHER_standard_name_of(cipher), row.suite);
            // The negotiated flag has to match in both directions: set on an encrypt-then-MAC
            // pass, clear for AEAD suites and on the pass where the client withheld the extension.
            EXPECT_EQ(end->ext.use_etm != 0, etm);
        }
        // Rows without a certificate expect 0 here as well, so this alone doesn't show that a
        // chain was verified; the certificate check below completes it.
        EXPECT_EQ(SSL_get_verify_outcome(c), 0);
        // The 11 characters compared are all of "TLS_RSA_PSK". That exchange encrypts to the
        // server's RSA key, so it sends a certificate despite the PSK, while TLS_PSK, TLS_DHE_PSK
        // and TLS_ECDHE_PSK suites send none.
        const bool certificate = !row.psk || std::strncmp(row.suite, "TLS_RSA_PSK", 11) == 0;
        EXPECT_EQ(SSL_get0_peer_cert(c) != nullptr, certificate);
        // Each direction has its own keys, so both are exercised. The messages are 16 and 25
        // bytes: under encrypt-then-MAC with AES-CBC, a record of either pads to 32, the first
        // with a whole block of padding and the second with 7 bytes.
        EXPECT_TRUE(p.carry(c, s, "from the client\n")) << loopback::take_errors();
        EXPECT_TRUE(p.carry(s, c, "and back from the server\n")) << loopback::take_errors();
        // Comes last, since an end may send no more data after its close_notify.
        EXPECT_TRUE(p.shutdown()) << loopback::take_errors();
    }
    // The contexts serve every pass of the loop, so they are released only after the last pair is
    // gone.
    SSL_CTX_release(cctx);
    SSL_CTX_release(sctx);
}

// Each row becomes a separate test, such as
// Default/Suites.HandshakeDataAndShutdown/TLS_AES_256_GCM_SHA384_tls13_p256, which can be filtered
// and fails alone.
INSTANTIATE_TEST_SUITE_P(Default, Suites, ::testing::ValuesIn(kRows), row_name);

// The table holds every suite of the client's default list but SRP's.
TEST(SuiteTable, CoversTheDefaultList) {
    // A set, because a suite has a row for each version and chain it is tried with, and here only
    // its name matters.
    std::set<std::string> listed;
    for (const Row& r : kRows) listed.insert(r.suite);
    // client_context sets no cipher list, so the stack read below is the library's default one.
    SSL_CTX* ctx = loopback::client_context();
    ASSERT_NE(ctx, nullptr);
    VARNEL_PTR_STACK* sk = SSL_CTX_get_cipher_stack(ctx);
    // An empty list would let the loop pass without comparing anything.
    ASSERT_GT(VARNEL_sk_count(sk), 0);
    for (int i = 0; i < VARNEL_sk_count(sk); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(sk, i));
        // Skips the suites that kRows leaves out on purpose.
        if (c->kx_mask & SSL_kSRP) continue;
        // The count in a set is 0 or 1, so this asks for at least one row. A suite that joins the
        // default list without a row fails here by name; a row whose suite has left the list goes
        // unnoticed by this test.
        EXPECT_EQ(listed.count(c->standard_name), 1u) << c->standard_name;
    }
    SSL_CTX_release(ctx);
}

}  // namespace
