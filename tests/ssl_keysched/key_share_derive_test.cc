// Key shares end to end: each side generates its group key, sends the
// encoded public key, takes the other's into a key of the group and derives
// the same premaster secret (RFC 8446 4.2.8 and 7.4).
#include "ssl_keysched/keysched_util.h"
#include "varnel/pkey_ops.h"

namespace {

using keysched_test::Bytes;
using keysched_test::Conn;

struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_release(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

struct Side : Conn {
    explicit Side(bool server) : Conn(tls13_method(), server, "TLS_AES_128_GCM_SHA256") {
        s->version = TLS1_3_VERSION;
    }
    Bytes share(uint16_t group) {
        key.reset(ssl_generate_pkey_group(s, group));
        EXPECT_NE(key, nullptr) << group;
        if (key == nullptr) return {};
        unsigned char* enc = nullptr;
        const size_t n = EVP_PKEY_get_encoded_pubkey(key.get(), &enc);
        Bytes out(enc, enc + n);
        CRYPTO_mem_release(enc, __FILE__, __LINE__);
        return out;
    }
    // The peer's share into a key of the group, then the secret kept as
    // the premaster secret.
    Bytes agree(uint16_t group, const Bytes& peer_share) {
        Pkey peer(ssl_generate_param_group(s, group));
        EXPECT_NE(peer, nullptr) << group;
        if (peer == nullptr) return {};
        EXPECT_EQ(tls13_set_peer_share(peer.get(), peer_share.data(), peer_share.size()), 1) << group;
        EXPECT_EQ(ssl_derive(s, key.get(), peer.get(), 0), 1) << group;
        return Bytes(s->s3.pms, s->s3.pms + s->s3.pmslen);
    }
    Pkey key;
};

TEST(KeyShare, DerivesTheSameSecret) {
    struct Group {
        uint16_t id;
        size_t share_len, secret_len;
    };
    // x25519, secp256r1 (uncompressed point), ffdhe2048 (padded to p).
    for (const Group g : {Group{0x001d, 32, 32}, Group{0x0017, 65, 32}, Group{0x0100, 256, 256}}) {
        Side client(false), server(true);
        const Bytes cs = client.share(g.id), ss = server.share(g.id);
        ASSERT_EQ(cs.size(), g.share_len) << g.id;
        ASSERT_EQ(ss.size(), g.share_len) << g.id;
        if (g.id == 0x0017) {
            EXPECT_EQ(cs[0], 0x04);
        }
        const Bytes a = client.agree(g.id, ss), b = server.agree(g.id, cs);
        ASSERT_EQ(a.size(), g.secret_len) << g.id;
        EXPECT_EQ(a, b) << g.id;
        EXPECT_NE(a, Bytes(a.size(), 0)) << g.id;
    }
}

// A share the group cannot hold is refused before any derivation.
TEST(KeyShare, RefusesBadShares) {
    Side client(false);
    Pkey x(ssl_generate_param_group(client.s, 0x001d));
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(tls13_set_peer_share(x.get(), Bytes(31, 1).data(), 31), 0);
    Pkey ec(ssl_generate_param_group(client.s, 0x0017));
    ASSERT_NE(ec, nullptr);
    Bytes compressed(33, 0x11);
    compressed[0] = 0x02;
    EXPECT_EQ(tls13_set_peer_share(ec.get(), compressed.data(), compressed.size()), 0);
    Bytes off_curve(65, 0x01);
    off_curve[0] = 0x04;
    EXPECT_EQ(tls13_set_peer_share(ec.get(), off_curve.data(), off_curve.size()), 0);
    // A small-order X25519 share fails the derivation.
    client.share(0x001d);
    Pkey zero(ssl_generate_param_group(client.s, 0x001d));
    ASSERT_EQ(tls13_set_peer_share(zero.get(), Bytes(32, 0).data(), 32), 1);
    EXPECT_EQ(ssl_derive(client.s, client.key.get(), zero.get(), 0), 0);
    EXPECT_EQ(client.s->statem.flow, FLOW_ERROR);
}

}  // namespace

namespace {

// The record MAC key of a MAC-and-cipher suite is now made from its raw
// bytes: the cipher-state change succeeds.
TEST(KeyShare, MacAndCipherSuiteChangesState) {
    keysched_test::Conn k(tls12_method(), true, "TLS_RSA_WITH_AES_128_CBC_SHA");
    k.s->version = TLS1_2_VERSION;
    std::memset(k.s->s3.client_random, 1, 32);
    std::memset(k.s->s3.server_random, 2, 32);
    std::memset(k.session.master_key, 3, 48);
    k.session.master_key_length = 48;
    ASSERT_EQ(tls1_setup_key_block(k.s), 1);
    EXPECT_EQ(tls1_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 1);
    EXPECT_EQ(k.s->statem.enc_write_state, ENC_WRITE_VALID);
}

}  // namespace
