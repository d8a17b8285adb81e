// The peer's CA certificates whose keys only chain verification decoded
// give them back when it ends: the connection keeps the chain for its life,
// and a key asked for later is decoded again, equal to the one the
// certificate carries. A key someone else may hold a borrowed pointer to
// (a verification callback saw the certificates) stays.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>

#include "internal/x509.h"
#include "tls_loopback/loopback.h"
#include "varnel/x509_vfy.h"

namespace {

X509* fixture_cert(const char* name) {
    std::ifstream f(tamzel_test::fixture_path(name), std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    X509* x = PEM_read_bio_cert(bio, nullptr, nullptr, nullptr);
    BIO_release(bio);
    return x;
}

bool pending(const X509* x) { return varl_x509_pubkey_pending(X509_get0_pubkey_info(x)) != 0; }

// The keys a verification callback read, by depth.
std::map<int, EVP_PKEY*> seen;
int note_keys(int ok, X509_STORE_CTX* ctx) {
    seen[X509_STORE_CTX_error_depth(ctx)] = X509_get0_key(X509_STORE_CTX_current_certificate(ctx));
    return ok;
}

class PeerChainKeys : public ::testing::Test {
protected:
    void SetUp() override {
        cctx_ = loopback::client_context();
        sctx_ = loopback::server_context("p256");
        ASSERT_NE(cctx_, nullptr);
        ASSERT_NE(sctx_, nullptr);
        inter_ = fixture_cert("p256_int.pem");
        ASSERT_NE(inter_, nullptr);
    }
    void TearDown() override {
        X509_release(inter_);
        SSL_CTX_release(cctx_);
        SSL_CTX_release(sctx_);
    }
    SSL_CTX* cctx_ = nullptr;
    SSL_CTX* sctx_ = nullptr;
    X509* inter_ = nullptr;
};

TEST_F(PeerChainKeys, VerificationGivesBackTheKeysOnlyItDecoded) {
    loopback::Pair p(cctx_, sctx_);
    ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
    ASSERT_EQ(SSL_get_verify_outcome(p.client()), 0);
    VARNEL_PTR_STACK* chain = SSL_get0_peer_chain(p.client());
    ASSERT_EQ(VARNEL_sk_count(chain), 2);
    auto* leaf = static_cast<X509*>(VARNEL_sk_value(chain, 0));
    auto* inter = static_cast<X509*>(VARNEL_sk_value(chain, 1));
    EXPECT_FALSE(pending(leaf));  // the handshake checked the server's signature with it
    EXPECT_TRUE(pending(inter));
    // Asked for, the key comes back from the certificate, and stays.
    EVP_PKEY* key = X509_get0_key(inter);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(key, X509_get0_key(inter_)), 1);
    EXPECT_FALSE(pending(inter));
    EXPECT_EQ(X509_get0_key(inter), key);
    // The verified chain holds the same certificates.
    VARNEL_PTR_STACK* verified = SSL_get0_verified_peer_chain(p.client());
    ASSERT_GE(VARNEL_sk_count(verified), 2);
    EXPECT_EQ(VARNEL_sk_value(verified, 1), inter);
    // The record layer still works both ways.
    EXPECT_TRUE(p.carry(p.client(), p.server(), "ping"));
    EXPECT_TRUE(p.carry(p.server(), p.client(), "pong"));
}

TEST_F(PeerChainKeys, KeysAVerificationCallbackSawStay) {
    seen.clear();
    loopback::Pair p(cctx_, sctx_);
    SSL_set_verify_mode_and_callback(p.client(), SSL_VERIFY_PEER, note_keys);
    ASSERT_EQ(p.handshake(), 1) << loopback::take_errors();
    VARNEL_PTR_STACK* chain = SSL_get0_peer_chain(p.client());
    ASSERT_EQ(VARNEL_sk_count(chain), 2);
    auto* inter = static_cast<X509*>(VARNEL_sk_value(chain, 1));
    ASSERT_NE(seen[1], nullptr);
    EXPECT_FALSE(pending(inter));
    EXPECT_EQ(X509_get0_key(inter), seen[1]);  // the borrowed pointer is still the certificate's key
    EXPECT_EQ(EVP_PKEY_compare_keys(seen[1], X509_get0_key(inter_)), 1);
}

}  // namespace
