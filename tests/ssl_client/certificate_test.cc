// The server's Certificate over the committed test chains: decoding, chain
// verification with the expected host and the alert each failure maps to,
// and the check of the certificate against the suite.
#include <fstream>
#include <sstream>

#include "ssl_client/client_fixture.h"
#include "support/vectors.h"
#include "varnel/pem.h"
#include "varnel/x509_vfy.h"

namespace {

using namespace tamzel_test;

// Builds Certificate messages from PEM files and runs them through the client's two steps,
// processing and then post-processing, which verifies the chain against one trusted root and a
// host name. Peer holds the prepared connection, and the tests read the outcome from the return
// value, the error queue, the alert bytes written and the session. The last test skips the message
// and calls the suite check directly on a certificate placed in the session.
std::string fixture(const std::string& name) {
    std::ifstream f(vectors_dir() + "/../fixtures/tls/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << name;
    return ss.str();
}

// The certificates of a PEM file in order.
std::vector<X509*> certs(const std::string& name) {
    const std::string pem = fixture(name);
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    std::vector<X509*> out;
    while (X509* x = PEM_read_bio_cert(b, nullptr, nullptr, nullptr)) out.push_back(x);
    // The loop ends on a failed read, which leaves an error in the queue; clearing it keeps it out
    // of later newest_reason() checks.
    ERR_empty_queue();
    BIO_release(b);
    return out;
}

std::string der_of(X509* x) {
    // The first call only measures; the second writes through p, a separate pointer because the
    // encoder moves it past the bytes written.
    const int n = X509_to_der(x, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    auto* p = reinterpret_cast<unsigned char*>(out.data());
    X509_to_der(x, &p);
    return out;
}

// A TLS 1.2 Certificate message body of the files' certificates in order.
std::string certificate_body(std::initializer_list<std::string> files) {
    std::string list;
    for (const std::string& f : files) {
        for (X509* x : certs(f)) {
            // Each certificate carries its own 3-byte length, and the whole list gets another.
            // Certificates of 500 and 600 bytes give a 1106-byte list, prefixed 00 04 52.
            list += u24(der_of(x).size()) + der_of(x);
            X509_release(x);
        }
    }
    return u24(list.size()) + list;
}

// A TLS 1.2 client that trusts only the certificates in the root file, demands peer verification
// and expects the host "localhost". The default suite, 0xC02F, suits RSA certificates; tests with
// other keys pass 0xC02B.
struct Peer : Client {
    explicit Peer(const std::string& root, unsigned suite = 0xC02F) : Client(tls12_method()) {
        EXPECT_EQ(ssl_get_new_session(s, 0), 1);
        s->version = TLS1_2_VERSION;
        s->s3.new_cipher = ssl3_cipher_by_id(0x03000000 | suite);
        for (X509* x : certs(root)) {
            // The store has to keep its own reference, since this one is released straight after.
            EXPECT_EQ(X509_STORE_add_cert(ctx->cert_store, x), 1);
            X509_release(x);
        }
        s->verify_mode = 1 /* peer verification */;
        EXPECT_EQ(X509_VERIFY_PARAM_set1_host_name(s->param, "localhost", 9), 1);
        // Setup must leave no output or errors behind, so that alert() and newest_reason() report
        // only what the test causes.
        drain();
        ERR_empty_queue();
    }
    // Certificate processing and its post-processing, as the driver runs them.
    int receive(const std::string& chain) {
        const int r = process(SSL3_MT_CERTIFICATE, certificate_body({chain}), tls_process_server_certificate);
        // Any other result from the first step counts as WORK_FAILED, so callers compare against
        // one set of values and post-processing never follows a failed parse.
        if (r != PROCESS_NEEDS_POST_PROCESS) return WORK_FAILED;
        return tls_post_process_server_certificate(s, WORK_PENDING_1);
    }
    int alert() const {
        const std::string out = drain();
        // A plaintext alert record is 5 header bytes, a level and a description, so 7 bytes is the
        // minimum and the last byte is the description. With less output the result is -1.
        return out.size() >= 7 ? static_cast<unsigned char>(out.back()) : -1;
    }
};

TEST(ServerCertificate, TrustedChainForTheHostIsTheSessionPeer) {
    for (const char* alg : {"rsa", "p256", "ed25519"}) {
        const std::string a = alg;
        // Ed25519 certificates are used with the ECDSA suites, so only RSA needs the other one.
        Peer c(a + "_root.pem", a == "rsa" ? 0xC02F : 0xC02B);
        ASSERT_EQ(c.receive(a + "_chain.pem"), WORK_CONTINUE) << alg << " " << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(c.s->verify_result, 0) << alg;
        ASSERT_NE(c.s->session->peer, nullptr);
        EXPECT_EQ(VARNEL_sk_count(c.s->session->peer_chain), 2);
        // The chain includes the leaf at index 0, and the peer is that same object, not an equal
        // copy.
        EXPECT_EQ(c.s->session->peer, VARNEL_sk_value(c.s->session->peer_chain, 0));
        EXPECT_EQ(c.s->session->verify_result, 0);
    }
}

TEST(ServerCertificate, VerificationFailuresAndTheirAlerts) {
    struct Case {
        const char* what;
        std::initializer_list<std::string> chain;
        const char* host;
        int alert;
    };
    // The alerts are unknown_ca (48), certificate_expired (45) and bad_certificate (42). A missing
    // intermediate looks the same as an unknown root, because in both cases no path reaches the
    // trusted one.
    const Case cases[] = {
        {"unknown root", {"unknown_leaf.pem"}, "localhost", 48},
        {"expired leaf", {"p256_expired.pem", "p256_int.pem"}, "localhost", 45},
        {"wrong host", {"p256_chain.pem"}, "example.com", 42},
        {"missing intermediate", {"p256_leaf.pem"}, "localhost", 48},
    };
    for (const Case& k : cases) {
        Peer c("p256_root.pem", 0xC02B);
        // Replaces the "localhost" set by the constructor.
        ASSERT_EQ(X509_VERIFY_PARAM_set1_host_name(c.s->param, k.host, std::strlen(k.host)), 1);
        // The steps are called separately to show that the message itself parses and that the
        // failure comes from verification.
        ASSERT_EQ(c.process(SSL3_MT_CERTIFICATE, certificate_body(k.chain), tls_process_server_certificate),
                  PROCESS_NEEDS_POST_PROCESS);
        EXPECT_EQ(tls_post_process_server_certificate(c.s, WORK_PENDING_1), WORK_FAILED) << k.what;
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_CERTIFICATE_VERIFY_FAILED)) << k.what;
        EXPECT_EQ(c.alert(), k.alert) << k.what;
        EXPECT_NE(c.s->verify_result, 0) << k.what;
    }
}

TEST(ServerCertificate, WithoutPeerVerificationAFailureIsOnlyRecorded) {
    Peer c("p256_root.pem", 0xC02B);
    // With verification off, the chain that gives alert 48 above lets the handshake go on, and the
    // error stays readable in both the connection and the session.
    c.s->verify_mode = 0;
    EXPECT_EQ(c.receive("unknown_leaf.pem"), WORK_CONTINUE);
    EXPECT_NE(c.s->verify_result, 0);
    EXPECT_EQ(c.s->session->verify_result, c.s->verify_result);
    EXPECT_FALSE(varl_statem_failed(c.s));
}

TEST(ServerCertificate, KeyMustFitTheSuite) {
    // An ECDSA suite with an RSA certificate below TLS 1.3.
    Peer c("rsa_root.pem", 0xC02B);
    // The RSA root is trusted and the host is right, so the key type is what fails here, with
    // illegal_parameter (47).
    EXPECT_EQ(c.receive("rsa_chain.pem"), WORK_FAILED);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_WRONG_CERTIFICATE_TYPE));
    EXPECT_EQ(c.alert(), 47);
}

TEST(ServerCertificate, SuiteChecksAtTheEndOfTheFlight) {
    struct Case {
        const char* alg;
        unsigned suite;
        int reason;  // 0: passes
        int alert;
    };
    const Case cases[] = {
        {"rsa", 0xC02F, 0, 0},
        {"rsa", 0x009C, 0, 0},  // RSA key transport with the RSA key
        {"p256", 0xC02B, 0, 0},
        {"ed25519", 0xC02B, 0, 0},
        {"p256", 0x009C, SSL_R_MISSING_SIGNING_CERT, 40},
        {"rsa", 0xC02B, SSL_R_MISSING_SIGNING_CERT, 40},
        {"rsa", 0x009E, ERR_R_INTERNAL_ERROR, 80},  // DHE without the server's key share
    };
    for (const Case& k : cases) {
        const std::string a = k.alg;
        Peer c(a + "_root.pem", 0xC02F);
        // The reference from certs() passes to the session and is not released here; at(0) throws
        // if the file held no certificate.
        c.s->session->peer = certs(a + "_leaf.pem").at(0);
        // Replaces the constructor's suite. For example, 0x009C needs an RSA key, so the p256 leaf
        // fails with handshake_failure (40), while the rsa leaf passes.
        c.s->s3.new_cipher = ssl3_cipher_by_id(0x03000000 | k.suite);
        const int r = ssl3_check_cert_and_algorithm(c.s);
        EXPECT_EQ(r, k.reason == 0 ? 1 : 0) << a << " " << std::hex << k.suite;
        if (k.reason != 0) {
            EXPECT_EQ(newest_reason(), static_cast<uint32_t>(k.reason)) << a;
            EXPECT_EQ(c.alert(), k.alert) << a;
        }
    }
}

}  // namespace
