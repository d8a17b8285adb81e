// A TLS 1.2 AEAD suite's records after the client's ChangeCipherSpec: the
// MAC context holds no digest, so records carry no MAC, and the peer with
// the same keys reads them back.
#include "ssl_client/client_fixture.h"

namespace {

using namespace tamzel_test;

// A connection with the given role, suite and a fixed master secret and
// randoms, its keys installed for the direction `which`.
void keyed(Client& c, bool server, unsigned suite, int which) {
    if (server) c.s->server = 1;
    ASSERT_EQ(ssl_get_new_session(c.s, 0), 1);
    c.s->version = TLS1_2_VERSION;
    c.s->s3.new_cipher = ssl3_cipher_by_id(0x03000000 | suite);
    c.s->session->cipher = c.s->s3.new_cipher;
    c.s->session->master_key_length = 48;
    std::memset(c.s->session->master_key, 0x4D, 48);
    std::memset(c.s->s3.client_random, 'c', 32);
    std::memset(c.s->s3.server_random, 's', 32);
    ASSERT_EQ(tls1_setup_key_block(c.s), 1) << ERR_reason_text(ERR_peek_newest_code());
    ASSERT_EQ(tls1_change_cipher_state(c.s, which), 1) << ERR_reason_text(ERR_peek_newest_code());
    c.s->statem.in_init = 0;  // the handshake is over
}

TEST(AeadRecords, Tls12GcmAndChaChaRoundTrip) {
    for (unsigned suite : {0xC02Fu, 0xCCA8u}) {
        Client client(tls12_method());
        keyed(client, false, suite, SSL3_CHANGE_CIPHER_CLIENT_WRITE);
        size_t written = 0;
        ASSERT_EQ(ssl3_write_bytes(client.s, SSL3_RT_APPLICATION_DATA, "hello", 5, &written), 1)
            << std::hex << suite << " " << ERR_reason_text(ERR_peek_newest_code());
        const std::string wire = client.drain();
        // Header, explicit nonce for GCM (none for ChaCha20), payload, tag.
        EXPECT_EQ(wire.size(), 5u + (suite == 0xC02F ? 8u : 0u) + 5u + 16u) << std::hex << suite;

        Client server(tls12_method());
        keyed(server, true, suite, SSL3_CHANGE_CIPHER_SERVER_READ);
        server.feed(wire);
        unsigned char buf[16];
        size_t got = 0;
        ASSERT_EQ(ssl3_read_bytes(server.s, SSL3_RT_APPLICATION_DATA, nullptr, buf, sizeof buf, 0, &got), 1)
            << std::hex << suite << " " << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buf), got), "hello");
    }
}

}  // namespace
