// Secret independence of the session secrets: a PSK through the binder
// (early secret, binder key, finished key, HMAC over the transcript hash),
// and the ticket keys and master key through sealing a ticket (the DER of
// the session, AES-256-CBC, HMAC-SHA-256). Lengths, the transcript and the
// key name are public; outputs are revealed and checked.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "internal/packet.h"
#include "internal/ssl_sess_impl.h"
#include "support/tls_objects.h"
#include "tests/secret_independence/ct_marks.h"
#include "varnel/evp.h"
#include "varnel/ssl_settings.h"

namespace {

using Bytes = std::vector<unsigned char>;
using ct_check::reveal;
using ct_check::secret;

struct Conn : tamzel_test::TlsObjects {
    explicit Conn(const SSL_PROTOCOL_TABLE* m) : TlsObjects(m) {
        EXPECT_EQ(ssl_load_suite_algorithms(ctx), 1);
        s->server = 1;
        s->version = m->version;
        sess = SSL_SESSION_new();
        sess->ssl_version = s->version;
        sess->cipher = ssl3_cipher_by_id(s->version == TLS1_3_VERSION ? 0x03001301 : 0x0300C02F);
    }
    ~Conn() { SSL_SESSION_release(sess); }
    SSL_SESSION* sess;
};

Bytes run_binder(bool mark, int external) {
    Conn k(tls13_method());
    std::memset(k.sess->master_key, 0x4e, 32);
    k.sess->master_key_length = 32;
    if (mark) secret(k.sess->master_key, 32);
    EVP_MD* md = EVP_MD_obtain(nullptr, "SHA2-256", nullptr);
    const Bytes hello(200, 0x01);
    unsigned char binder[64];
    k.s->server = 0;
    EXPECT_EQ(tls_psk_do_binder(k.s, md, hello.data(), hello.size(), nullptr, binder, k.sess, 1, external), 1);
    EVP_MD_release(md);
    unsigned char* early = external ? k.sess->early_secret : k.s->tls13_secrets[TLS13_EARLY_SECRET];
    reveal(binder, 32);
    reveal(early, 32);
    Bytes out(binder, binder + 32);
    out.insert(out.end(), early, early + 32);
    return out;
}

// The master key a ticket sealed under marked keys opens to.
Bytes run_ticket(bool mark) {
    Conn k(tls12_method());
    std::memset(k.sess->master_key, 0x6b, 48);
    k.sess->master_key_length = 48;
    k.s->session = k.sess;
    if (mark) {
        secret(k.ctx->ext.secure, 64);
        secret(k.sess->master_key, 48);
    }
    BUF_MEM* buf = BUF_MEM_new();
    WPACKET pkt;
    EXPECT_EQ(WPACKET_init_grow(&pkt, buf), 1);
    EXPECT_EQ(tls_seal_ticket(k.s, &pkt), 1);
    size_t n = 0;
    WPACKET_bytes_written(&pkt, &n);
    EXPECT_EQ(WPACKET_complete(&pkt), 1);
    Bytes ticket(buf->data, buf->data + n);
    BUF_MEM_destroy(buf);
    reveal(ticket.data(), ticket.size());
    reveal(k.ctx->ext.secure, 64);
    reveal(k.sess->master_key, 48);
    // The context keyed its ticket cipher and MAC from the marked keys:
    // setting the same keys again has them keyed afresh from the revealed
    // bytes, so only sealing runs under secret keys.
    unsigned char keys[80];
    EXPECT_EQ(SSL_CTX_control(k.ctx, CTRL_GET_TLSEXT_TICKET_KEYS, sizeof keys, keys), 1);
    EXPECT_EQ(SSL_CTX_control(k.ctx, CTRL_SET_TLSEXT_TICKET_KEYS, sizeof keys, keys), 1);
    k.s->session = nullptr;
    SSL_SESSION* back = nullptr;
    EXPECT_EQ(tls_open_ticket(k.s, ticket.data(), ticket.size(), nullptr, 0, &back), TICKET_SUCCESS);
    Bytes out;
    if (back != nullptr) out.assign(back->master_key, back->master_key + back->master_key_length);
    SSL_SESSION_release(back);
    return out;
}

// The KDF declassifies whether a key of the binder steps comes back.
TEST(SessionSecrets, ResumptionBinder) {
    ct_check::DeclassifyVerdicts d;
    EXPECT_EQ(run_binder(true, 0), run_binder(false, 0));
}
TEST(SessionSecrets, ExternalBinder) {
    ct_check::DeclassifyVerdicts d;
    EXPECT_EQ(run_binder(true, 1), run_binder(false, 1));
}
TEST(SessionSecrets, TicketSeal) { EXPECT_EQ(run_ticket(true), Bytes(48, 0x6b)); }

}  // namespace
