// Settings, control commands and configuration commands over real
// certificate sets: the own certificate and key, the current slot's chain,
// stores, slot selection, signature NIDs, and certificate and key files
// named by configuration commands.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "internal/ssl_settings_impl.h"
#include "tests/ssl_cert/ssl_cert_support.h"
#include "varnel/objects.h"

namespace {

using ssl_cert_test::lib_path;
using ssl_cert_test::newest_reason;
using ssl_cert_test::tmp_lib_path;
using ssl_cert_test::Tls;

TEST(OwnCertificate, GettersAndKeyChecks) {
    Tls t;
    EXPECT_EQ(SSL_CTX_get_own_certificate(t.ctx), nullptr);
    // The check reports the first thing missing: with no certificate it names that, and once one
    // is assigned it names the key.
    EXPECT_EQ(SSL_CTX_check_private_key(t.ctx), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_CERTIFICATE_ASSIGNED));
    EXPECT_EQ(SSL_CTX_check_private_key(nullptr), 0);
    EXPECT_EQ(SSL_check_private_key(nullptr), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(ERR_R_PASSED_NULL_PARAMETER));

    tls_fixtures::Cert x = tls_fixtures::cert("rsa_leaf.pem");
    ASSERT_EQ(SSL_CTX_use_certificate(t.ctx, x.get()), 1);
    // The getter returns the very object that was assigned, not a copy, so pointers can be
    // compared here and below.
    EXPECT_EQ(SSL_CTX_get_own_certificate(t.ctx), x.get());
    EXPECT_EQ(SSL_CTX_check_private_key(t.ctx), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_PRIVATE_KEY_ASSIGNED));
    tls_fixtures::Key k = tls_fixtures::key("rsa_leaf_key.pem");
    ASSERT_EQ(SSL_CTX_use_PrivateKey(t.ctx, k.get()), 1);
    EXPECT_EQ(SSL_CTX_get_own_private_key(t.ctx), k.get());
    EXPECT_EQ(SSL_CTX_check_private_key(t.ctx), 1);

    // A connection made now carries the pair; dropping clears its slots only.
    SSL* s = SSL_new(t.ctx);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SSL_check_private_key(s), 1);
    EXPECT_EQ(SSL_get_own_certificate(s), x.get());
    SSL_drop_own_certificates(s);
    EXPECT_EQ(SSL_get_own_certificate(s), nullptr);
    EXPECT_EQ(SSL_get_own_private_key(s), nullptr);
    EXPECT_EQ(SSL_CTX_get_own_certificate(t.ctx), x.get());
    SSL_release(s);
}

TEST(OwnCertificate, ChainAndSlotCommands) {
    Tls t;
    ASSERT_TRUE(t.load_ctx("rsa_leaf"));
    tls_fixtures::Cert inter = tls_fixtures::cert("rsa_int.pem"), root = tls_fixtures::cert("rsa_root.pem");
    // 89 with a new reference, then 115 and 82 (no extra certificates: the
    // current slot's chain).
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_CHAIN_CERT, 1, inter.get()), 1);
    VARNEL_PTR_STACK* chain = nullptr;
    // The returned stack still belongs to the certificate set, so the test does not release it.
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_GET_CHAIN_CERTS, 0, &chain), 1);
    ASSERT_EQ(VARNEL_sk_count(chain), 1);
    EXPECT_EQ(VARNEL_sk_value(chain, 0), inter.get());
    VARNEL_PTR_STACK* extra = nullptr;
    // With 0 the command falls back to the current slot's chain when there are no extra
    // certificates; with 1 it reports only the extra list, hence null further down.
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_GET_EXTRA_CHAIN_CERTS, 0, &extra), 1);
    EXPECT_EQ(extra, chain);
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_GET_EXTRA_CHAIN_CERTS, 1, &extra), 1);
    EXPECT_EQ(extra, nullptr);
    // 88 with a copy replaces the chain.
    VARNEL_PTR_STACK* two = VARNEL_sk_create_empty();
    // The stack holds plain pointers to certificates owned by the fixtures. It can be released
    // right after the command because the set works on a copy.
    VARNEL_sk_append(two, inter.get());
    VARNEL_sk_append(two, root.get());
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_CHAIN, 1, two), 1);
    VARNEL_sk_release(two);
    // The chain is fetched again because the replacement may have freed the stack that the earlier
    // pointer refers to.
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_GET_CHAIN_CERTS, 0, &chain), 1);
    EXPECT_EQ(VARNEL_sk_count(chain), 2);

    // 116 and 117 move the current slot among loaded ones.
    ASSERT_TRUE(t.load_ctx("p256_leaf"));
    // Two slots are loaded, so FIRST followed by one NEXT reaches the second, and a further NEXT
    // finds none and returns 0 instead of wrapping round.
    EXPECT_EQ(SSL_CTX_control(t.ctx, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_FIRST, nullptr), 1);
    const size_t first = t.current(t.ctx->cert);
    EXPECT_EQ(SSL_CTX_control(t.ctx, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_NEXT, nullptr), 1);
    EXPECT_NE(t.current(t.ctx->cert), first);
    EXPECT_EQ(SSL_CTX_control(t.ctx, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_NEXT, nullptr), 0);
    EXPECT_EQ(SSL_CTX_control(t.ctx, CTRL_SELECT_CURRENT_CERT, 0, SSL_CTX_get_own_certificate(t.ctx)), 1);
    // The root is in the chain of one slot but is no slot's own certificate, so it cannot be
    // selected.
    EXPECT_EQ(SSL_CTX_control(t.ctx, CTRL_SELECT_CURRENT_CERT, 0, root.get()), 0);
}

TEST(OwnCertificate, ServerChoiceSignaturesAndStores) {
    Tls t;
    ASSERT_TRUE(t.load_ctx("rsa_leaf"));
    ASSERT_TRUE(t.load_ctx("p256_leaf"));
    SSL* s = SSL_new(t.ctx);
    ASSERT_NE(s, nullptr);
    s->server = 1;
    // The slot the server chose for the handshake becomes current.
    s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    ASSERT_NE(s->s3.new_cipher, nullptr);
    ASSERT_EQ(SSL_control(s, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_FIRST, nullptr), 1);
    // key points into the pkeys array, so the difference is the slot's index: pkeys + 3 would give
    // 3.
    const size_t chosen = static_cast<size_t>(s->cert->key - s->cert->pkeys);
    // Moves away from the chosen slot first; otherwise the SERVER command could appear to work
    // without moving anything.
    ASSERT_EQ(SSL_control(s, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_NEXT, nullptr), 1);
    ASSERT_NE(static_cast<size_t>(s->cert->key - s->cert->pkeys), chosen);
    s->s3.cert_slot = static_cast<int>(chosen);
    EXPECT_EQ(SSL_control(s, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_SERVER, nullptr), 1);
    EXPECT_EQ(static_cast<size_t>(s->cert->key - s->cert->pkeys), chosen);
    // Here -1 stands for no slot chosen, and the command fails rather than keeping the current
    // slot.
    s->s3.cert_slot = -1;
    EXPECT_EQ(SSL_control(s, CTRL_SET_CURRENT_CERT, SSL_CERT_SET_SERVER, nullptr), 0);

    // Signature NIDs: the hash of the chosen rows.
    int nid = 0;
    // The two rows use different hashes, SHA-256 for our side and SHA-384 for the peer's, so
    // getters that were swapped would be caught.
    s->s3.sigalg = tls1_lookup_sigalg(t.ctx, 0x0804);   // rsa_pss_rsae_sha256
    s->s3.peer_sigalg = tls1_lookup_sigalg(t.ctx, 0x0503);  // ecdsa_secp384r1_sha384
    ASSERT_NE(s->s3.sigalg, nullptr);
    ASSERT_NE(s->s3.peer_sigalg, nullptr);
    EXPECT_EQ(SSL_control(s, CTRL_GET_SIGNATURE_NID, 0, &nid), 1);
    EXPECT_EQ(nid, OBJ_short_name_to_nid("SHA256"));
    EXPECT_EQ(SSL_control(s, CTRL_GET_PEER_SIGNATURE_NID, 0, &nid), 1);
    EXPECT_EQ(nid, OBJ_short_name_to_nid("SHA384"));

    // Stores: 106 and 107 install, 137 and 138 read back.
    X509_STORE* vs = X509_STORE_new();
    X509_STORE* cs = X509_STORE_new();
    // With 0 no extra reference is taken: the stores pass to the connection's set, and the test
    // must not release them.
    EXPECT_EQ(SSL_control(s, CTRL_SET_VERIFY_CERT_STORE, 0, vs), 1);
    EXPECT_EQ(SSL_control(s, CTRL_SET_CHAIN_CERT_STORE, 0, cs), 1);
    X509_STORE* got = nullptr;
    EXPECT_EQ(SSL_control(s, CTRL_GET_VERIFY_CERT_STORE, 0, &got), 1);
    // Two separate stores are installed so that this comparison tells the verify store from the
    // chain store.
    EXPECT_EQ(got, vs);
    EXPECT_EQ(SSL_control(s, CTRL_GET_CHAIN_CERT_STORE, 0, &got), 1);
    EXPECT_EQ(got, cs);
    SSL_release(s);
}

// Accepts file-style command names for both roles, with certificate commands allowed. The caller
// releases the result; ctx must stay alive while commands are run through it.
SSL_CONF_CTX* conf_for(SSL_CTX* ctx, unsigned int extra) {
    SSL_CONF_CTX* cctx = SSL_CONF_CTX_create();
    SSL_CONF_CTX_add_flags(cctx, SSL_CONF_FLAG_FILE | SSL_CONF_FLAG_SERVER | SSL_CONF_FLAG_CLIENT |
                                     SSL_CONF_FLAG_CERTIFICATE | extra);
    SSL_CONF_CTX_bind_ctx(cctx, ctx);
    return cctx;
}

TEST(OwnCertificate, ConfigurationLoadsCertificatesAndKeys) {
    Tls t;
    SSL_CONF_CTX* cctx = conf_for(t.ctx, 0);
    // A result of 2 means that both the command and its value were used.
    EXPECT_EQ(SSL_CONF_cmd(cctx, "Certificate", lib_path("rsa_chain.pem").c_str()), 2);
    EXPECT_NE(SSL_CTX_get_own_certificate(t.ctx), nullptr);
    EXPECT_EQ(SSL_CONF_cmd(cctx, "PrivateKey", lib_path("rsa_leaf_key.pem").c_str()), 2);
    EXPECT_EQ(SSL_CTX_check_private_key(t.ctx), 1);
    // A missing key file is reported by the command itself, not put off until completion.
    EXPECT_EQ(SSL_CONF_cmd(cctx, "PrivateKey", lib_path("no_such_key.pem").c_str()), 0);
    EXPECT_EQ(SSL_CONF_cmd(cctx, "ChainCAFile", lib_path("rsa_root.pem").c_str()), 2);
    EXPECT_EQ(SSL_CONF_cmd(cctx, "VerifyCAFile", lib_path("rsa_root.pem").c_str()), 2);
    X509_STORE* store = nullptr;
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_GET_CHAIN_CERT_STORE, 0, &store), 1);
    EXPECT_NE(store, nullptr);
    ASSERT_EQ(SSL_CTX_control(t.ctx, CTRL_GET_VERIFY_CERT_STORE, 0, &store), 1);
    EXPECT_NE(store, nullptr);
    EXPECT_EQ(SSL_CONF_CTX_complete(cctx), 1);
    SSL_CONF_CTX_release(cctx);
}

TEST(OwnCertificate, CompletionReadsKeysFromTheCertificateFiles) {
    // One file holding the certificate and its key.
    {
        // The inner block closes the stream, so the file is completely written before the command
        // below opens it.
        std::ofstream out(::testing::TempDir() + "leaf_and_key.pem", std::ios::binary);
        out << tls_fixtures::text("p256_leaf.pem") << tls_fixtures::text("p256_leaf_key.pem");
    }
    Tls t;
    // This flag makes completion look for a missing private key in the file the certificate came
    // from.
    SSL_CONF_CTX* cctx = conf_for(t.ctx, SSL_CONF_FLAG_REQUIRE_PRIVATE);
    ASSERT_EQ(SSL_CONF_cmd(cctx, "Certificate", tmp_lib_path("leaf_and_key.pem").c_str()), 2);
    // The Certificate command alone does not load the key, although it is in the same file; that
    // happens at completion.
    EXPECT_EQ(SSL_CTX_get_own_private_key(t.ctx), nullptr);
    EXPECT_EQ(SSL_CONF_CTX_complete(cctx), 1);
    EXPECT_EQ(SSL_CTX_check_private_key(t.ctx), 1);
    SSL_CONF_CTX_release(cctx);

    // A chain file without a key fails completion.
    Tls u;
    // A second context is used because the first already has a key, which would leave nothing to
    // look for.
    cctx = conf_for(u.ctx, SSL_CONF_FLAG_REQUIRE_PRIVATE);
    ASSERT_EQ(SSL_CONF_cmd(cctx, "Certificate", lib_path("rsa_chain.pem").c_str()), 2);
    EXPECT_EQ(SSL_CONF_CTX_complete(cctx), 0);
    SSL_CONF_CTX_release(cctx);
}

}  // namespace
