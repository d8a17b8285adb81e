// CertificateVerify (RFC 8446 4.4.3, RFC 5246 7.4.8): what one side signs
// over the transcript the other side verifies, for each key type of the
// shared chains; damaged, mislabelled and truncated messages fail with
// their alerts. And the certificate list a slot writes, through a store.
#include <gtest/gtest.h>

#include <string>

#include "tests/ssl_cert/ssl_cert_support.h"

namespace {

using namespace ssl_cert_test;

const std::string kTranscript = "ClientHello..ServerHello..EncryptedExtensions..Certificate..";

// One end of the handshake with the transcript so far.
struct End {
    End(const SSL_PROTOCOL_TABLE* m, bool server, const char* suite) : t(m) {
        if (server) SSL_become_server(t.s);
        else SSL_become_client(t.s);
        t.s->version = m == tls13_method() ? TLS1_3_VERSION : TLS1_2_VERSION;
        t.s->s3.new_cipher = ssl3_cipher_by_standard_name(suite);
        EXPECT_NE(t.s->s3.new_cipher, nullptr) << suite;
        EXPECT_EQ(ssl3_init_finished_mac(t.s), 1);
        EXPECT_EQ(ssl3_finish_mac(t.s, reinterpret_cast<const unsigned char*>(kTranscript.data()), kTranscript.size()),
                  1);
        if (t.s->version == TLS1_3_VERSION) {
            EXPECT_EQ(ssl3_digest_cached_records(t.s, 1), 1);
        }
        t.s->session = &session;
    }
    ~End() { t.s->session = nullptr; }
    SSL_SESSION session{};
    Tls t;
};

const SSL_PROTOCOL_TABLE* method_of(int version) { return version == TLS1_3_VERSION ? tls13_method() : tls12_method(); }
const char* suite_of(int version) {
    return version == TLS1_3_VERSION ? "TLS_AES_128_GCM_SHA256" : "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256";
}

// The CertificateVerify body the server of `name` writes with `code`.
std::string sign(int version, const char* name, uint16_t code) {
    End srv(method_of(version), true, suite_of(version));
    EXPECT_TRUE(srv.t.load_conn(name));
    srv.t.s->statem.step = TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY;
    srv.t.s->s3.sigalg = tls1_lookup_sigalg(srv.t.ctx, code);
    EXPECT_NE(srv.t.s->s3.sigalg, nullptr);
    size_t slot = 0;
    Key k = key(std::string(name) + "_key.pem");
    ssl_cert_slot_by_key(k.get(), &slot);
    srv.t.s->s3.cert_slot = static_cast<int>(slot);
    int rc = 0;
    std::string out = written_by([&](WPACKET* pkt) { return tls_construct_cert_verify(srv.t.s, pkt); }, &rc);
    EXPECT_EQ(rc, CONSTRUCT_DONE) << name;
    return out;
}

// What a client holding the server certificate `name` makes of `body`;
// the first TLS reason in *reason on failure.
int verify(int version, const char* name, const std::string& body, uint32_t* reason = nullptr,
           int step = TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY) {
    End cli(method_of(version), false, suite_of(version));
    Cert peer = cert(std::string(name) + ".pem");
    cli.session.peer = peer.get();
    cli.t.s->statem.step = step;
    if (version == TLS1_3_VERSION) {
        size_t len = 0;
        EXPECT_EQ(ssl_handshake_hash(cli.t.s, cli.t.s->cert_verify_hash, sizeof cli.t.s->cert_verify_hash, &len), 1);
        cli.t.s->cert_verify_hash_len = len;
    }
    RPACKET pkt;
    rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(body.data()), body.size());
    ERR_empty_queue();
    const int r = tls_process_cert_verify(cli.t.s, &pkt);
    if (reason != nullptr) {
        *reason = 0;
        while (uint32_t c = ERR_take_oldest_code())
            if (ERR_LIBRARY_ID(c) == ERR_LIB_SSL && *reason == 0) *reason = static_cast<uint32_t>(ERR_REASON_ID(c));
    }
    EXPECT_EQ(cli.t.s->s3.handshake_buffer, nullptr);  // released on every path
    cli.session.peer = nullptr;
    return r;
}

struct Case {
    int version;
    const char* name;
    uint16_t code;
};

TEST(SslCertVerify, SignedBySomeKeyVerifiedByThePeer) {
    const Case cases[] = {
        {TLS1_3_VERSION, "rsa_leaf", 0x0804},     {TLS1_3_VERSION, "rsa_leaf", 0x0806},
        {TLS1_3_VERSION, "p256_leaf", 0x0403},    {TLS1_3_VERSION, "ed25519_leaf", 0x0807},
        {TLS1_2_VERSION, "rsa_leaf", 0x0401},     {TLS1_2_VERSION, "rsa_leaf", 0x0804},
        {TLS1_2_VERSION, "p256_leaf", 0x0403},    {TLS1_2_VERSION, "p256_leaf", 0x0503},
        {TLS1_2_VERSION, "ed25519_leaf", 0x0807},
    };
    for (const Case& c : cases) {
        const std::string body = sign(c.version, c.name, c.code);
        ASSERT_GE(body.size(), 4u) << c.name;
        EXPECT_EQ(static_cast<uint8_t>(body[0]) << 8 | static_cast<uint8_t>(body[1]), c.code);
        EXPECT_EQ(static_cast<size_t>(static_cast<uint8_t>(body[2]) << 8 | static_cast<uint8_t>(body[3])),
                  body.size() - 4);
        uint32_t reason = 0;
        EXPECT_EQ(verify(c.version, c.name, body, &reason), PROCESS_CONTINUE_READING)
            << c.name << " " << std::hex << c.code << " reason " << std::dec << reason;
        // One flipped bit of the signature: decrypt_error, bad signature.
        std::string bad = body;
        bad[bad.size() - 1] ^= 0x01;
        EXPECT_EQ(verify(c.version, c.name, bad, &reason), PROCESS_FAILED) << c.name;
        EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_BAD_SIGNATURE)) << c.name << " " << std::hex << c.code;
    }
}

TEST(SslCertVerify, Tls13ContextsDiffer) {
    // The server's signature does not verify as a client's (RFC 8446 4.4.3).
    const std::string body = sign(TLS1_3_VERSION, "p256_leaf", 0x0403);
    uint32_t reason = 0;
    EXPECT_EQ(verify(TLS1_3_VERSION, "p256_leaf", body, &reason, TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY),
              PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_BAD_SIGNATURE));
}

TEST(SslCertVerify, MalformedMessages) {
    const std::string body = sign(TLS1_3_VERSION, "rsa_leaf", 0x0804);
    uint32_t reason = 0;
    // PKCS#1 v1.5 is not a TLS 1.3 signature.
    std::string relabelled = body;
    relabelled[0] = 0x04;
    relabelled[1] = 0x01;
    EXPECT_EQ(verify(TLS1_3_VERSION, "rsa_leaf", relabelled, &reason), PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_WRONG_SIGNATURE_TYPE));
    // The algorithm of another key type.
    relabelled[0] = 0x04;
    relabelled[1] = 0x03;
    EXPECT_EQ(verify(TLS1_3_VERSION, "rsa_leaf", relabelled, &reason), PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_WRONG_SIGNATURE_TYPE));
    EXPECT_EQ(verify(TLS1_3_VERSION, "rsa_leaf", body.substr(0, 1), &reason), PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_BAD_PACKET));
    EXPECT_EQ(verify(TLS1_3_VERSION, "rsa_leaf", body.substr(0, body.size() - 1), &reason), PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
    EXPECT_EQ(verify(TLS1_3_VERSION, "rsa_leaf", body + "x", &reason), PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_LENGTH_MISMATCH));
    // Signed by another key of the same type.
    const std::string other = sign(TLS1_3_VERSION, "rsa_int", 0x0804);
    EXPECT_EQ(verify(TLS1_3_VERSION, "rsa_leaf", other, &reason), PROCESS_FAILED);
    EXPECT_EQ(reason, static_cast<uint32_t>(SSL_R_BAD_SIGNATURE));
}

TEST(SslCertVerify, NothingToSignWith) {
    End srv(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    WPACKET_init_grow(&pkt, buf);
    EXPECT_EQ(tls_construct_cert_verify(srv.t.s, &pkt), CONSTRUCT_FAILED);  // no algorithm chosen
    EXPECT_TRUE(queued(ERR_REASON_ID(ERR_R_INTERNAL_ERROR)));
    srv.t.s->s3.sigalg = tls1_lookup_sigalg(srv.t.ctx, 0x0403);
    srv.t.s->s3.cert_slot = 3;
    EXPECT_EQ(tls_construct_cert_verify(srv.t.s, &pkt), CONSTRUCT_FAILED);  // no key in the slot
    WPACKET_release(&pkt);
    BUF_MEM_destroy(buf);
}

// ---- certificate lists ----

std::string u24(size_t n) {
    return std::string{static_cast<char>(n >> 16), static_cast<char>(n >> 8), static_cast<char>(n)};
}

std::string cert_list(SSL* s, SSL_CERT_SLOT* slot) {
    int rc = 0;
    std::string out = written_by([&](WPACKET* pkt) { return ssl3_output_cert_chain(s, pkt, slot); }, &rc);
    EXPECT_EQ(rc, 1);
    return out;
}

std::string entries(std::initializer_list<const char*> files) {
    std::string e;
    for (const char* f : files) {
        const std::string d = der(f);
        e += u24(d.size()) + d;
    }
    return u24(e.size()) + e;
}

TEST(SslCertList, SlotChainOrStore) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    t.s->version = TLS1_2_VERSION;
    EXPECT_EQ(cert_list(t.s, nullptr), std::string(3, '\0'));
    ASSERT_TRUE(t.load_conn("rsa_leaf"));
    SSL_CERT_SLOT* slot = &ssl_cert_own(&t.s->cert)->pkeys[0];
    // Nothing in the store: only the certificate.
    EXPECT_EQ(cert_list(t.s, slot), entries({"rsa_leaf.pem"}));
    // The store builds the chain up to the root.
    Cert inter = cert("rsa_int.pem");
    Cert root = cert("rsa_root.pem");
    X509_STORE_add_cert(t.ctx->cert_store, inter.get());
    X509_STORE_add_cert(t.ctx->cert_store, root.get());
    EXPECT_EQ(cert_list(t.s, slot), entries({"rsa_leaf.pem", "rsa_int.pem", "rsa_root.pem"}));
    // Automatic chains off (mode 0x8): the certificate alone.
    t.s->mode |= 0x8;
    EXPECT_EQ(cert_list(t.s, slot), entries({"rsa_leaf.pem"}));
    t.s->mode &= ~0x8u;
    // The slot's own chain wins over the store.
    ASSERT_EQ(ssl_cert_add1_chain_cert(t.s, nullptr, inter.get()), 1);
    EXPECT_EQ(cert_list(t.s, slot), entries({"rsa_leaf.pem", "rsa_int.pem"}));
    // A chain the security level refuses is fatal.
    ssl_cert_own(&t.s->cert)->sec_level = 3;
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    WPACKET_init_grow(&pkt, buf);
    EXPECT_EQ(ssl3_output_cert_chain(t.s, &pkt, slot), 0);
    EXPECT_TRUE(queued(SSL_R_EE_KEY_TOO_SMALL));
    WPACKET_release(&pkt);
    BUF_MEM_destroy(buf);
}

}  // namespace
