// The SSLv3 constructions (RFC 6101 6.1, 6.2.2, 5.6.9) against the same
// formulas written here over the library's MD5 and SHA-1.
#include "ssl_keysched/keysched_util.h"

namespace {

using keysched_test::Bytes;
using keysched_test::cat;
using keysched_test::Conn;
using keysched_test::digest;
using keysched_test::text;

// A client connection made from the TLS 1.0 method table and then switched to SSL 3.0 by its
// version field, with randoms and a 48-byte master secret already in place for the ssl3 functions
// the tests call directly.
struct Ssl3 : Conn {
    explicit Ssl3(const char* suite = "TLS_RSA_WITH_AES_128_CBC_SHA") : Conn(tls10_method(), false, suite) {
        s->version = SSL3_VERSION;
        std::memcpy(s->s3.client_random, cr.data(), 32);
        std::memcpy(s->s3.server_random, sr.data(), 32);
        std::memcpy(session.master_key, master.data(), 48);
        session.master_key_length = 48;
    }
    // Each value repeats its own byte, so a swapped order of randoms or master secret changes the
    // expected hashes. The initialisers run before the constructor body, which copies from them.
    const Bytes cr = Bytes(32, 0xc1), sr = Bytes(32, 0x5e), master = Bytes(48, 0x4d);
};

TEST(Ssl3Schedule, MasterSecret) {
    Ssl3 k;
    const Bytes pms(48, 0x03);
    unsigned char out[48];
    size_t len = 0;
    ASSERT_EQ(ssl3_generate_master_secret(k.s, out, const_cast<uint8_t*>(pms.data()), pms.size(), &len), 1);
    EXPECT_EQ(len, 48u);
    Bytes want;
    // Each salt adds one 16-byte MD5 digest, so three rounds give the 48 bytes. The client random
    // comes first here; the key block takes the server random first.
    for (const char* salt : {"A", "BB", "CCC"})
        want = cat({want, digest("MD5", cat({pms, digest("SHA1", cat({text(salt), pms, k.cr, k.sr}))}))});
    EXPECT_EQ(Bytes(out, out + 48), want);
}

// 2 x (20 + 16 + 16) = 104 bytes: seven MD5 blocks with pads "A" to
// "GGGGGGG".
TEST(Ssl3Schedule, KeyBlockAndSplit) {
    Ssl3 k;
    ASSERT_EQ(ssl3_setup_key_block(k.s), 1) << k.reason();
    ASSERT_EQ(k.s->s3.key_block_length, 104u);
    Bytes want;
    for (int i = 1; i <= 7; i++) {
        // For i = 3 the pad is three bytes of 'C'.
        const Bytes pad(static_cast<size_t>(i), static_cast<uint8_t>('A' + i - 1));
        want = cat({want, digest("MD5", cat({k.master, digest("SHA1", cat({pad, k.master, k.sr, k.cr}))}))});
    }
    // Seven digests make 112 bytes; the last 8 are dropped.
    want.resize(104);
    const Bytes block(k.s->s3.key_block, k.s->s3.key_block + 104);
    EXPECT_EQ(block, want);
    EXPECT_EQ(k.s->s3.need_empty_fragments, 1);

    ASSERT_EQ(ssl3_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_WRITE), 1) << k.reason();
    const unsigned char* write_mac = ssl_tls12_view(k.s)->write_mac_secret;
    EXPECT_EQ(Bytes(write_mac, write_mac + 20), Bytes(block.begin(), block.begin() + 20));
    EXPECT_EQ(k.s->statem.enc_write_state, ENC_WRITE_VALID);
    // A client reads with the server's MAC secret, which follows the client's 20 bytes in the
    // block.
    ASSERT_EQ(ssl3_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_CLIENT_READ), 1);
    EXPECT_EQ(Bytes(ssl_tls12_view(k.s)->read_mac_secret, ssl_tls12_view(k.s)->read_mac_secret + 20),
              Bytes(block.begin() + 20, block.begin() + 40));
    EXPECT_NE(k.s->read_hash, nullptr);
}

TEST(Ssl3Schedule, FinishedHash) {
    Ssl3 k;
    const Bytes transcript = text("handshake messages");
    k.feed(transcript);
    unsigned char out[64];
    ASSERT_EQ(ssl3_final_finish_mac(k.s, "CLNT", 4, out), 36u) << k.reason();
    // The pad length depends on the digest: 48 bytes for MD5, 40 for SHA-1. The two results, 16
    // and 20 bytes, make the 36 returned.
    auto half = [&](const char* md, size_t padlen) {
        const Bytes inner = digest(md, cat({transcript, text("CLNT"), k.master, Bytes(padlen, 0x36)}));
        return digest(md, cat({k.master, Bytes(padlen, 0x5c), inner}));
    };
    EXPECT_EQ(Bytes(out, out + 36), cat({half("MD5", 48), half("SHA1", 40)}));
    // A null sender of length 0 is accepted, and the earlier call has left the transcript usable
    // for a second one.
    EXPECT_EQ(ssl3_final_finish_mac(k.s, nullptr, 0, out), 36u);

    // Only the MD5+SHA-1 transcript has this construction.
    Conn t(tls12_method(), false, "TLS_RSA_WITH_AES_128_GCM_SHA256");
    t.feed(transcript);
    EXPECT_EQ(ssl3_final_finish_mac(t.s, "CLNT", 4, out), 0u);
    EXPECT_EQ(t.reason(), static_cast<uint32_t>(SSL_R_NO_REQUIRED_DIGEST));
}

}  // namespace
