// Hello randoms and their downgrade sentinels, the premaster secret into
// the key schedule (PSK premaster of RFC 4279, the TLS 1.3 handshake
// secret from RFC 8448), and the failures of the key operations.
#include "internal/runtime.h"
#include "ssl_keysched/keysched_util.h"

namespace {

using keysched_test::Bytes;
using keysched_test::cat;
using keysched_test::Conn;
using keysched_test::text;

TEST(HelloRandom, SentinelsAndTime) {
    Conn k(tls12_method(), true, nullptr);
    unsigned char r[32];
    ASSERT_GT(ssl_make_hello_random(k.s, 1, r, sizeof(r), 1), 0);
    EXPECT_EQ(Bytes(r + 24, r + 32), (Bytes{0x44, 0x4f, 0x57, 0x4e, 0x47, 0x52, 0x44, 0x01}));
    ASSERT_GT(ssl_make_hello_random(k.s, 1, r, sizeof(r), 2), 0);
    EXPECT_EQ(Bytes(r + 24, r + 32), (Bytes{0x44, 0x4f, 0x57, 0x4e, 0x47, 0x52, 0x44, 0x00}));

    // Mode bit 0x40: a server's random starts with the time.
    k.s->mode |= 0x40;
    const uint32_t before = static_cast<uint32_t>(tamzel::rt::time(nullptr));
    ASSERT_GT(ssl_make_hello_random(k.s, 1, r, sizeof(r), 0), 0);
    const uint32_t after = static_cast<uint32_t>(tamzel::rt::time(nullptr));
    const uint32_t t = static_cast<uint32_t>(r[0]) << 24 | static_cast<uint32_t>(r[1]) << 16 |
                       static_cast<uint32_t>(r[2]) << 8 | r[3];
    EXPECT_GE(t, before);
    EXPECT_LE(t, after);
    // The client's bit is another one.
    unsigned char a[32], b[32];
    ASSERT_GT(ssl_make_hello_random(k.s, 0, a, sizeof(a), 0), 0);
    ASSERT_GT(ssl_make_hello_random(k.s, 0, b, sizeof(b), 0), 0);
    EXPECT_NE(Bytes(a, a + 32), Bytes(b, b + 32));

    EXPECT_EQ(ssl_make_hello_random(k.s, 1, r, 3, 0), 0);
    EXPECT_EQ(ssl_make_hello_random(k.s, 1, r, 8, 1), 0);
    EXPECT_GT(ssl_make_hello_random(k.s, 1, r, 9, 1), 0);
    EXPECT_EQ(r[8], 0x01);
}

struct Tls12Psk : Conn {
    explicit Tls12Psk(const char* suite, bool server = false) : Conn(tls12_method(), server, suite) {
        s->version = TLS1_2_VERSION;
        std::memcpy(s->s3.client_random, cr.data(), 32);
        std::memcpy(s->s3.server_random, sr.data(), 32);
    }
    void set_psk(const Bytes& psk) {
        s->s3.psk = static_cast<unsigned char*>(CRYPTO_mem_alloc(psk.size(), __FILE__, __LINE__));
        std::memcpy(s->s3.psk, psk.data(), psk.size());
        s->s3.psklen = psk.size();
    }
    Bytes master() const { return Bytes(session.master_key.data(), session.master_key.data() + session.master_key_length); }
    Bytes expect(const Bytes& premaster) const {
        return keysched_test::p_hash("SHA256", premaster, cat({text("master secret"), cr, sr}), 48);
    }
    const Bytes cr = Bytes(32, 0x11), sr = Bytes(32, 0x22);
};

// RFC 4279 2: a plain PSK premaster is 00 10, 16 zero bytes, 00 10, the
// PSK; the PSK is dropped once used.
TEST(PremasterSecret, PlainPsk) {
    Tls12Psk k("TLS_PSK_WITH_AES_128_GCM_SHA256");
    const Bytes psk(16, 0xab);
    k.set_psk(psk);
    ASSERT_EQ(ssl_compute_master_secret(k.s, nullptr, 0, 0), 1) << k.reason();
    const Bytes premaster = cat({Bytes{0, 16}, Bytes(16, 0), Bytes{0, 16}, psk});
    ASSERT_EQ(premaster.size(), 36u);
    EXPECT_EQ(k.master(), k.expect(premaster));
    EXPECT_EQ(k.s->s3.psk, nullptr);
    EXPECT_EQ(k.s->s3.psklen, 0u);
}

// RFC 5489 2: with (EC)DHE the other secret is the shared secret.
TEST(PremasterSecret, EcdhePskAndPlain) {
    const Bytes shared = keysched_test::text("an ecdhe shared secret of 32 b!!");
    {
        Tls12Psk k("TLS_ECDHE_PSK_WITH_AES_128_CBC_SHA256");
        const Bytes psk = text("psk");
        k.set_psk(psk);
        Bytes pms(shared);
        ASSERT_EQ(ssl_compute_master_secret(k.s, pms.data(), pms.size(), 0), 1);
        EXPECT_EQ(k.master(), k.expect(cat({Bytes{0, 32}, shared, Bytes{0, 3}, psk})));
        // Not freed, but wiped.
        EXPECT_EQ(pms, Bytes(32, 0));
    }
    {
        // A client's premaster buffer is the connection's and goes with it.
        Tls12Psk k("TLS_RSA_WITH_AES_128_GCM_SHA256");
        auto* pms = static_cast<unsigned char*>(CRYPTO_mem_alloc(shared.size(), __FILE__, __LINE__));
        std::memcpy(pms, shared.data(), shared.size());
        k.s->s3.pms = pms;
        k.s->s3.pmslen = shared.size();
        ASSERT_EQ(ssl_compute_master_secret(k.s, pms, shared.size(), 1), 1);
        EXPECT_EQ(k.master(), k.expect(shared));
        EXPECT_EQ(k.s->s3.pms, nullptr);
        EXPECT_EQ(k.s->s3.pmslen, 0u);
    }
}

// Under TLS 1.3 the shared secret becomes the handshake secret, after an
// early secret without PSK unless the session was resumed.
TEST(PremasterSecret, Tls13HandshakeSecret) {
    using keysched_test::traced;
    for (int section : {3, 4}) {
        SCOPED_TRACE(section);
        Conn k(tls13_method(), false, "TLS_AES_128_GCM_SHA256");
        k.s->version = TLS1_3_VERSION;
        if (section == 4) {
            const Bytes early = traced(4, "{client}  extract secret \"early\":", "secret");
            std::memcpy(k.s->tls13_secrets[TLS13_EARLY_SECRET], early.data(), early.size());
            k.s->hit = 1;
        }
        Bytes shared = traced(section, "{server}  extract secret \"handshake\":", "IKM");
        ASSERT_EQ(ssl_secret_from_premaster(k.s, shared.data(), shared.size()), 1);
        EXPECT_EQ(k.secret(TLS13_HANDSHAKE_SECRET), traced(section, "{server}  extract secret \"handshake\":", "secret"));
    }
}

// Below TLS 1.3 it is the master secret.
TEST(PremasterSecret, Tls12MasterSecret) {
    Tls12Psk k("TLS_RSA_WITH_AES_128_GCM_SHA256", true);
    Bytes pms(48, 0x33);
    ASSERT_EQ(ssl_secret_from_premaster(k.s, pms.data(), pms.size()), 1);
    EXPECT_EQ(k.master(), k.expect(Bytes(48, 0x33)));
    EXPECT_EQ(pms, Bytes(48, 0));
}

TEST(KeyOperations, MissingKeysAreInternalErrors) {
    Conn k(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(ssl_derive(k.s, nullptr, nullptr, 1), 0);
    EXPECT_EQ(k.reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(k.s->statem.flow, FLOW_ERROR);
    unsigned char* ct = nullptr;
    size_t ctlen = 0;
    EXPECT_EQ(ssl_encapsulate(k.s, nullptr, &ct, &ctlen, 1), 0);
    EXPECT_EQ(ct, nullptr);
    EXPECT_EQ(ssl_decapsulate(k.s, nullptr, nullptr, 0, 1), 0);
    EXPECT_EQ(ssl_generate_key_like(k.s, nullptr), nullptr);

    // A group the context does not list.
    Conn g(tls13_method(), true, "TLS_AES_128_GCM_SHA256");
    EXPECT_EQ(ssl_generate_pkey_group(g.s, 0x7777), nullptr);
    EXPECT_EQ(g.reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
    EXPECT_EQ(ssl_generate_param_group(g.s, 0x7777), nullptr);
}

// The TLS 1.2 key block of RFC 5246 6.3 cut for each direction: MAC
// secret, key and IV of the client first, then the server's.
TEST(KeyBlock, Slices) {
    struct Row {
        size_t i, j, k;
        int which;
        size_t mac, key, iv;
    };
    const Row rows[] = {
        // AES-128-CBC with HMAC-SHA1: 104 bytes.
        {20, 16, 16, SSL3_CHANGE_CIPHER_CLIENT_WRITE, 0, 40, 72},
        {20, 16, 16, SSL3_CHANGE_CIPHER_SERVER_READ, 0, 40, 72},
        {20, 16, 16, SSL3_CHANGE_CIPHER_SERVER_WRITE, 20, 56, 88},
        {20, 16, 16, SSL3_CHANGE_CIPHER_CLIENT_READ, 20, 56, 88},
        // AES-128-GCM: 40 bytes, the client's fixed IV at 32-35.
        {0, 16, 4, SSL3_CHANGE_CIPHER_CLIENT_WRITE, 0, 0, 32},
        {0, 16, 4, SSL3_CHANGE_CIPHER_SERVER_WRITE, 0, 16, 36},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.i << "/" << r.j << "/" << r.k << " " << r.which);
        Conn k(tls12_method(), false, nullptr);
        Bytes block(2 * (r.i + r.j + r.k));
        for (size_t n = 0; n < block.size(); n++) block[n] = static_cast<uint8_t>(n);
        k.s->s3.key_block = block.data();
        k.s->s3.key_block_length = block.size();
        unsigned char mac[64];
        size_t macsize = 99;
        const unsigned char *key = nullptr, *iv = nullptr;
        ASSERT_EQ(ssl_key_block_slice(k.s, r.which, r.i, r.j, r.k, mac, &macsize, &key, &iv), 1);
        EXPECT_EQ(macsize, r.i);
        if (r.i != 0) {
            EXPECT_EQ(mac[0], r.mac);
        }
        EXPECT_EQ(static_cast<size_t>(key - block.data()), r.key);
        EXPECT_EQ(static_cast<size_t>(iv - block.data()), r.iv);
        // One byte short of what the suite needs.
        k.s->s3.key_block_length = block.size() - 1;
        EXPECT_EQ(ssl_key_block_slice(k.s, r.which, r.i, r.j, r.k, mac, &macsize, &key, &iv), 0);
        EXPECT_EQ(k.reason(), static_cast<uint32_t>(ERR_R_INTERNAL_ERROR));
        k.s->s3.key_block = nullptr;
        k.s->s3.key_block_length = 0;
    }
}

}  // namespace
