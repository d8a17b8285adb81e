// Secret independence of the TLS key schedules: premaster, shared and
// master secrets are secret through the PRF, the key block and its split,
// the cipher keying, Finished and the TLS 1.3 extract and expand chain;
// suites, lengths and randoms are public. The outputs are revealed and
// compared with a run without marks.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/ssl_record_layer.h"
#include "support/tls_objects.h"
#include "tests/secret_independence/ct_marks.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ct_check::reveal;
using ct_check::secret;

struct Conn : tamzel_test::TlsObjects {
    Conn(const SSL_PROTOCOL_TABLE* method, int version, const char* suite) : TlsObjects(method) {
        EXPECT_EQ(ssl_load_suite_algorithms(ctx), 1);
        s->version = version;
        s->session = &session;
        s->s3.new_cipher = ssl3_cipher_by_standard_name(suite);
        session.cipher = s->s3.new_cipher;
        std::memset(s->s3.client_random, 0x11, 32);
        std::memset(s->s3.server_random, 0x22, 32);
        EXPECT_EQ(ssl3_init_finished_mac(s), 1);
        const unsigned char hello[] = {1, 0, 0, 1, 0, 2, 0, 0, 1, 0};
        EXPECT_EQ(ssl3_finish_mac(s, hello, sizeof(hello)), 1);
    }
    ~Conn() {
        s->session = nullptr;
        s->s3.new_cipher = nullptr;
    }
    SSL_SESSION session{};
};

// TLS 1.2: premaster -> master (PRF), key block, GCM keys, Finished.
Bytes run_tls12(bool mark) {
    Conn k(tls12_method(), TLS1_2_VERSION, "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    unsigned char pms[48];
    std::memset(pms, 0x5c, sizeof(pms));
    if (mark) secret(pms, sizeof(pms));
    Bytes out;
    EXPECT_EQ(ssl_secret_from_premaster(k.s, pms, sizeof(pms)), 1);
    EXPECT_EQ(tls1_setup_key_block(k.s), 1);
    EXPECT_EQ(tls1_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_WRITE), 1);
    EXPECT_EQ(tls1_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_READ), 1);
    unsigned char fin[12];
    EXPECT_EQ(tls1_finished_mac(k.s, "client finished", 15, fin), 12u);
    reveal(k.session.master_key, 48);
    reveal(k.s->s3.key_block, k.s->s3.key_block_length);
    reveal(fin, sizeof(fin));
    out.insert(out.end(), k.session.master_key.data(), k.session.master_key.data() + 48);
    out.insert(out.end(), k.s->s3.key_block, k.s->s3.key_block + k.s->s3.key_block_length);
    out.insert(out.end(), fin, fin + sizeof(fin));
    return out;
}

// TLS 1.3: shared secret -> handshake secret, traffic keys of both stages,
// master secret, Finished.
Bytes run_tls13(bool mark) {
    Conn k(tls13_method(), TLS1_3_VERSION, "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(tls13_key_block_setup(k.s), 1);
    unsigned char shared[32];
    std::memset(shared, 0x3a, sizeof(shared));
    if (mark) secret(shared, sizeof(shared));
    EXPECT_EQ(ssl_secret_from_premaster(k.s, shared, sizeof(shared)), 1);
    EXPECT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE | SSL3_CC_HANDSHAKE), 1);
    unsigned char fin[128];
    const SSL_VERSION_OPS* ops = k.s->method->ops;
    EXPECT_EQ(tls13_final_finish_mac(k.s, ops->server_finished_label, ops->server_finished_label_len, fin), 32u);
    size_t len = 0;
    EXPECT_EQ(tls13_master_secret_derive(k.s, k.s->tls13_secrets[TLS13_MASTER_SECRET],
                                         k.s->tls13_secrets[TLS13_HANDSHAKE_SECRET], 32, &len),
              1);
    EXPECT_EQ(tls13_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 1);
    EXPECT_EQ(tls13_update_key(k.s, 1), 1);
    reveal(k.s->tls13_secrets, sizeof(k.s->tls13_secrets));
    reveal(fin, 32);
    reveal(k.s->write_iv, sizeof(k.s->write_iv));
    Bytes out(&k.s->tls13_secrets[0][0], &k.s->tls13_secrets[0][0] + sizeof(k.s->tls13_secrets));
    out.insert(out.end(), fin, fin + 32);
    out.insert(out.end(), k.s->write_iv, k.s->write_iv + 12);
    return out;
}

// SSLv3: the MD5/SHA-1 master secret and key block.
Bytes run_ssl3(bool mark) {
    Conn k(tls10_method(), SSL3_VERSION, "TLS_RSA_WITH_AES_128_CBC_SHA");
    unsigned char pms[48];
    std::memset(pms, 0x77, sizeof(pms));
    if (mark) secret(pms, sizeof(pms));
    size_t len = 0;
    EXPECT_EQ(ssl3_generate_master_secret(k.s, k.session.master_key, pms, sizeof(pms), &len), 1);
    k.session.master_key_length = len;
    EXPECT_EQ(ssl3_setup_key_block(k.s), 1);
    reveal(k.session.master_key, 48);
    reveal(k.s->s3.key_block, k.s->s3.key_block_length);
    Bytes out(k.session.master_key.data(), k.session.master_key.data() + 48);
    out.insert(out.end(), k.s->s3.key_block, k.s->s3.key_block + k.s->s3.key_block_length);
    return out;
}

TEST(TlsKeyScheduleSecrets, Tls12) { EXPECT_EQ(run_tls12(true), run_tls12(false)); }
TEST(TlsKeyScheduleSecrets, Tls13) {
    // The KDF declassifies only whether a key comes back (the schedule's order).
    ct_check::DeclassifyVerdicts d;
    EXPECT_EQ(run_tls13(true), run_tls13(false));
}
TEST(TlsKeyScheduleSecrets, Ssl3) { EXPECT_EQ(run_ssl3(true), run_ssl3(false)); }

}  // namespace
