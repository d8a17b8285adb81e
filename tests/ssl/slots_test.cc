// The TLS slot functions of the method tables: shutdown, renegotiation
// requests, handshake framing and the reset of the TLS part.
#include <gtest/gtest.h>

#include "internal/packet.h"
#include "internal/ssl_impl.h"
#include "support/tls_objects.h"
#include "varnel/buffer.h"
#include "varnel/err.h"

namespace {

using TlsSlots = tamzel_test::TlsObjectsTest;

TEST_F(TlsSlots, QuietOrUnstartedShutdownSendsNothing) {
    s->quiet_shutdown = 1;
    s->statem.step = 12;
    EXPECT_EQ(ssl3_do_shutdown(s), 1);
    EXPECT_EQ(s->shutdown, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
    EXPECT_EQ(s->s3.alert_dispatch, 0);
    s->quiet_shutdown = 0;
    s->shutdown = 0;
    s->statem.step = TLS_STEP_BEFORE;
    EXPECT_EQ(ssl3_do_shutdown(s), 1);
    EXPECT_EQ(s->shutdown, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
}

TEST_F(TlsSlots, ShutdownWhoseAlertStaysQueuedRetries) {
    s->statem.step = 1;  // handshake done
    EXPECT_EQ(ssl3_do_shutdown(s), -1);
    EXPECT_EQ(s->shutdown, SSL_SENT_SHUTDOWN);
    EXPECT_EQ(s->s3.alert_dispatch, 1);
    // The next call tries to dispatch the queued alert again.
    EXPECT_EQ(ssl3_do_shutdown(s), -1);
    EXPECT_EQ(s->shutdown, SSL_SENT_SHUTDOWN);
    // Both directions closed and nothing pending: done.
    s->s3.alert_dispatch = 0;
    s->shutdown = SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN;
    EXPECT_EQ(ssl3_do_shutdown(s), 1);
}

TEST_F(TlsSlots, RenegotiationRequests) {
    // Without a handshake function the request is not recorded.
    EXPECT_EQ(ssl3_request_renegotiation(s), 1);
    EXPECT_EQ(s->s3.renegotiate, 0);
    SSL_become_client(s);
    EXPECT_EQ(ssl3_request_renegotiation(s), 1);
    EXPECT_EQ(s->s3.renegotiate, 1);
    // In init (a fresh client is) the request waits unless allowed.
    EXPECT_EQ(ssl3_start_pending_renegotiation(s, 0), 0);
    EXPECT_EQ(s->s3.renegotiate, 1);
    s->statem.in_init = 0;
    s->statem.step = TLS_STEP_OK;  // a finished handshake
    s->statem.flow = 4;
    // A write starts the pending renegotiation and counts it once.
    size_t written = 0;
    (void)ssl3_write_data(s, "x", 1, &written);
    EXPECT_EQ(s->s3.renegotiate, 0);
    EXPECT_EQ(s->s3.num_renegotiations, 1);
    EXPECT_EQ(s->s3.total_renegotiations, 1);
    EXPECT_EQ(s->statem.in_init, 1);
    EXPECT_EQ(ssl3_start_pending_renegotiation(s, 1), 0);
}

TEST_F(TlsSlots, ResetOfTheAnyVersionTableLeavesTls13) {
    s->version = 0x0301;
    s->s3.ciphers_raw = static_cast<unsigned char*>(CRYPTO_mem_alloc(4, __FILE__, __LINE__));
    s->s3.ciphers_rawlen = 4;
    EXPECT_EQ(tls1_conn_reset(s), 1);
    EXPECT_EQ(s->version, 0x0304);
    EXPECT_EQ(s->s3.ciphers_raw, nullptr);
    EXPECT_EQ(ssl3_conn_reset(s), 1);
    EXPECT_EQ(s->version, 0x0300);
}

TEST(TlsFraming, HandshakeHeader) {
    BUF_MEM* buf = BUF_MEM_new();
    ASSERT_NE(buf, nullptr);
    WPACKET pkt;
    ASSERT_EQ(WPACKET_init_grow(&pkt, buf), 1);
    // ChangeCipherSpec (pseudo type 257) has no handshake header.
    ASSERT_EQ(ssl3_open_handshake_message(nullptr, &pkt, 257), 1);
    size_t n = 0;
    ASSERT_EQ(WPACKET_bytes_written(&pkt, &n), 1);
    EXPECT_EQ(n, 0u);
    ASSERT_EQ(ssl3_open_handshake_message(nullptr, &pkt, 1), 1);  // ClientHello
    ASSERT_EQ(WPACKET_put_bytes_u16(&pkt, 0x0303), 1);
    ASSERT_EQ(WPACKET_end_sub(&pkt), 1);
    ASSERT_EQ(WPACKET_bytes_written(&pkt, &n), 1);
    ASSERT_EQ(WPACKET_complete(&pkt), 1);
    ASSERT_EQ(n, 6u);
    const unsigned char want[6] = {0x01, 0x00, 0x00, 0x02, 0x03, 0x03};
    for (size_t i = 0; i < 6; i++) EXPECT_EQ(static_cast<unsigned char>(buf->data[i]), want[i]) << i;
    BUF_MEM_destroy(buf);
}

}  // namespace
