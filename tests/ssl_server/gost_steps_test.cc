// The GOST key-exchange steps of both sides. No GOST key type or digest is
// built, so what runs here is the 2018 cipher choice and the refusals that
// come before any GOST algorithm is needed: a missing certificate, a suite
// without a GOST cipher, keying material that cannot be made, a server
// without a GOST key. Every refusal leaves no pre-master secret.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "internal/statem_client.h"
#include "ssl_server/server_fixture.h"
#include "support/tls_peer.h"
#include "varnel/pem.h"

namespace {

constexpr uint32_t kKuznyechik = 0x0300C100, kMagma = 0x0300C101, kGost2001 = 0x03000081, kAesGcm = 0x0300C02F;
constexpr int kHandshakeFailure = 40, kInternalError = 80;

X509* read_cert(const std::string& name) {
    std::ifstream f(tamzel_test::path_of(name), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    BIO* b = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = b != nullptr ? PEM_read_bio_cert(b, nullptr, nullptr, nullptr) : nullptr;
    BIO_release(b);
    return x;
}

// The reason of the fatal alert: the last one recorded.
uint32_t alert_reason() { return static_cast<uint32_t>(ERR_REASON_ID(ERR_peek_newest_code())); }

TEST(GostSteps, CipherOfThe2018KeyExchange) {
    Conn c;
    const struct {
        uint32_t suite;
        int nid;
    } cases[] = {{kKuznyechik, 1013}, {kMagma, 1188}, {kGost2001, 0}, {kAesGcm, 0}};
    for (const auto& k : cases) {
        c.s->s3.new_cipher = ssl3_cipher_by_id(k.suite);
        ASSERT_NE(c.s->s3.new_cipher, nullptr) << std::hex << k.suite;
        EXPECT_EQ(gost18_cke_cipher_choice(c.s), k.nid) << std::hex << k.suite;
    }
    c.s->s3.new_cipher = nullptr;
    EXPECT_EQ(gost18_cke_cipher_choice(c.s), 0);
}

// The client's refusals, each with its alert and reason.
TEST(GostSteps, ClientKeyExchangeRefusals) {
    X509* rsa_leaf = read_cert("rsa_leaf.pem");
    ASSERT_NE(rsa_leaf, nullptr);
    struct Case {
        const char* what;
        uint32_t suite;
        bool gost18;
        X509* peer;
        int alert;
        uint32_t reason;
    };
    const Case cases[] = {
        {"2012 without a server certificate", kGost2001, false, nullptr, kHandshakeFailure,
         SSL_R_PEER_HAVENT_SENT_GOST_CERTIFICATE_REQUIRED_FOR_SELECTED_CIPHERSUITE},
        {"2012 without the GOST R 34.11-94 digest", kGost2001, false, rsa_leaf, kInternalError,
         uint32_t{ERR_R_INTERNAL_ERROR}},
        {"2018 with a suite of no GOST cipher", kAesGcm, true, rsa_leaf, kInternalError,
         uint32_t{ERR_R_INTERNAL_ERROR}},
        {"2018 without the Streebog digest", kMagma, true, rsa_leaf, kInternalError,
         uint32_t{ERR_R_INTERNAL_ERROR}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Server cli(tls12_method());
        cli.s->server = 0;
        SSL_SESSION sess{};
        sess.peer = k.peer;
        cli.s->session = &sess;
        cli.s->s3.new_cipher = ssl3_cipher_by_id(k.suite);
        int r = 0;
        EXPECT_EQ(run_constructor(cli.s, k.gost18 ? tls_construct_cke_gost18 : tls_construct_cke_gost, &r), "");
        EXPECT_EQ(r, 0);
        EXPECT_EQ(cli.last_alert(), k.alert);
        EXPECT_EQ(alert_reason(), k.reason);
        EXPECT_EQ(cli.s->s3.pms, nullptr);
        cli.s->session = nullptr;
        ERR_empty_queue();
    }
    X509_release(rsa_leaf);
}

// The server's refusals: the 2018 steps need the cipher and the keying
// material before the key, the 2001/2012 step needs a GOST key.
TEST(GostSteps, ServerKeyExchangeRefusals) {
    struct Case {
        const char* what;
        uint32_t suite;
        bool gost18;
        uint32_t reason;
    };
    const Case cases[] = {
        {"2012 without a GOST key", kGost2001, false, uint32_t{ERR_R_MALLOC_FAILURE}},
        {"2018 with a suite of no GOST cipher", kAesGcm, true, uint32_t{ERR_R_INTERNAL_ERROR}},
        {"2018 without the Streebog digest", kKuznyechik, true, uint32_t{ERR_R_INTERNAL_ERROR}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Server srv(tls12_method());
        SSL_SESSION sess{};
        srv.s->session = &sess;
        srv.s->s3.new_cipher = ssl3_cipher_by_id(k.suite);
        EXPECT_EQ(run_processor(srv.s, k.gost18 ? tls_process_cke_gost18 : tls_process_cke_gost,
                                bytes({0x30, 0x03, 0x30, 0x01, 0x00})),
                  0);
        EXPECT_EQ(srv.last_alert(), kInternalError);
        EXPECT_EQ(alert_reason(), k.reason);
        srv.s->session = nullptr;
        ERR_empty_queue();
    }
}

}  // namespace
