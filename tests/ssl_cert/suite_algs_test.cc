// What a context's loaded suite algorithms answer: the disabled masks of
// the default provider, each suite's record cipher and MAC for a session,
// its record overhead, and which certificate slots it can serve.
#include <gtest/gtest.h>

#include "tests/ssl_cert/ssl_cert_support.h"

namespace {

using namespace ssl_cert_test;

TEST(SslSuiteAlgorithms, DefaultProviderMasks) {
    Tls t;
    // No GOST: its key types, MACs and key exchanges are off; DH, ECDH,
    // DSA and ECDSA are all served.
    EXPECT_EQ(t.ctx->disabled_auth_mask, 0xA0u);
    EXPECT_EQ(t.ctx->disabled_mkey_mask, 0x210u);
    EXPECT_EQ(t.ctx->disabled_mac_mask, 0x4u | 0x8u | 0x80u | 0x100u | 0x200u | 0x400u | 0x800u);
    for (size_t slot : {0u, 1u, 2u, 3u, 7u, 8u}) EXPECT_EQ(ssl_cert_slot_disabled(t.ctx, slot), 0) << slot;
    for (size_t slot : {4u, 5u, 6u, 9u}) EXPECT_EQ(ssl_cert_slot_disabled(t.ctx, slot), 1) << slot;
}

struct Overhead {
    const char* suite;
    size_t mac, padding, block, external;
};

TEST(SslSuiteAlgorithms, RecordOverhead) {
    const Overhead cases[] = {
        {"TLS_RSA_WITH_AES_128_CBC_SHA", 20, 1, 16, 16},
        {"TLS_RSA_WITH_AES_256_CBC_SHA256", 32, 1, 16, 16},
        {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0, 0, 0, 24},
        {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0, 0, 0, 16},
        {"TLS_RSA_WITH_AES_128_CCM_8", 0, 0, 0, 16},
        {"TLS_RSA_WITH_NULL_SHA256", 32, 0, 0, 0},
    };
    for (const Overhead& o : cases) {
        const SSL_CIPHER* c = suite(o.suite);
        if (c == nullptr) continue;
        size_t mac = 9, pad = 9, blk = 9, ext = 9;
        ASSERT_EQ(ssl_suite_record_overhead(c, &mac, &pad, &blk, &ext), 1) << o.suite;
        EXPECT_EQ(mac, o.mac) << o.suite;
        EXPECT_EQ(pad, o.padding) << o.suite;
        EXPECT_EQ(blk, o.block) << o.suite;
        EXPECT_EQ(ext, o.external) << o.suite;
    }
}

TEST(SslSuiteAlgorithms, SessionCipherAndMac) {
    Tls t;
    SSL_SESSION sess{};
    sess.ssl_version = TLS1_2_VERSION;
    const EVP_CIPHER* enc = nullptr;
    const EVP_MD* md = nullptr;
    int type = 0;
    size_t size = 0;
    void* comp = reinterpret_cast<void*>(1);
    // CBC with HMAC-SHA1.
    sess.cipher = suite("TLS_RSA_WITH_AES_128_CBC_SHA");
    ASSERT_EQ(ssl_session_algorithms(t.ctx, &sess, &enc, &md, &type, &size, &comp, 0), 1);
    ASSERT_NE(enc, nullptr);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_CIPHER_block_size_of(enc), 16);
    EXPECT_EQ(EVP_MD_get_size(md), 20);
    EXPECT_EQ(type, 855);  // HMAC
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(comp, nullptr);
    ssl_cipher_drop(enc);
    ssl_digest_drop(md);
    // AEAD: no MAC digest.
    sess.cipher = suite("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    ASSERT_EQ(ssl_session_algorithms(t.ctx, &sess, &enc, &md, &type, &size, nullptr, 0), 1);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(md, nullptr);
    EXPECT_EQ(type, 0);
    ssl_cipher_drop(enc);
    // Only one of cipher and digest asked for: refused; neither: fine.
    EXPECT_EQ(ssl_session_algorithms(t.ctx, &sess, &enc, nullptr, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ssl_session_algorithms(t.ctx, &sess, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 1);
    sess.cipher = nullptr;
    EXPECT_EQ(ssl_session_algorithms(t.ctx, &sess, &enc, &md, nullptr, nullptr, nullptr, 0), 0);
    // The TLS 1.3 suite's cipher.
    ASSERT_EQ(ssl_suite_cipher(t.ctx, suite("TLS_AES_256_GCM_SHA384"), &enc), 1);
    ASSERT_NE(enc, nullptr);
    EXPECT_EQ(EVP_CIPHER_iv_length_of(enc), 12);
    ssl_cipher_drop(enc);
}

}  // namespace
