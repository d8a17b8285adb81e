// The PSK binder of a resumption ClientHello against RFC 8448 section 4.
#include "ssl_client/client_fixture.h"
#include "support/rfc8448_trace.h"

namespace {

using namespace tamzel_test;

// Takes the PSK, the ClientHello prefix and the expected results from the published trace and runs
// tls_psk_do_binder on them in both directions. The first call computes a binder and leaves the
// early secret in the connection; the later calls check that binder, first intact and then
// altered.
std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

TEST(PskBinder, Rfc8448ResumptionBinder) {
    const std::string psk = str(rfc8448_value(0, "generate resumption secret \"tls13 resumption\"", 0, "expanded"));
    const std::string early = str(rfc8448_value(0, "extract secret \"early\"", 1, "secret"));
    const std::string prefix = str(rfc8448_value(0, "calculate PSK binder", 0, "ClientHello prefix"));
    const std::string binder = str(rfc8448_value(0, "calculate PSK binder", 0, "finished"));
    // The sizes are checked before use: the PSK is copied into the session's master_key as it
    // stands, and the binder covers exactly these prefix bytes.
    ASSERT_EQ(psk.size(), 32u);
    ASSERT_EQ(prefix.size(), 477u);
    Client c(tls13_method());
    SSL_SESSION* sess = SSL_SESSION_new();
    std::memcpy(sess->master_key, psk.data(), psk.size());
    sess->master_key_length = psk.size();
    const EVP_MD* sha256 = EVP_find_digest_by_name("SHA256");
    const auto* msg = reinterpret_cast<const unsigned char*>(prefix.data());
    unsigned char out[32];
    ASSERT_EQ(tls_psk_do_binder(c.s, sha256, msg, prefix.size(), nullptr, out, sess, 1, 0), 1)
        << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 32), binder);
    // A resumption PSK's early secret is the connection's.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(c.s->tls13_secrets[TLS13_EARLY_SECRET]), 32), early);
    // Verifying: the same binder passes, one changed bit fails with
    // decrypt_error (51).
    EXPECT_EQ(tls_psk_do_binder(c.s, sha256, msg, prefix.size(), out, nullptr, sess, 0, 0), 1);
    // Flipping the lowest bit of the last byte keeps the length right, so only the comparison can
    // fail.
    out[31] ^= 1;
    EXPECT_EQ(tls_psk_do_binder(c.s, sha256, msg, prefix.size(), out, nullptr, sess, 0, 0), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_BINDER_DOES_NOT_VERIFY));
    // Dropping the 5-byte record header leaves the alert itself: level 2 (fatal), then the
    // description.
    EXPECT_EQ(c.drain().substr(5), bytes({2, 51}));
    SSL_SESSION_release(sess);
}

}  // namespace
