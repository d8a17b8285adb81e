// What a connection can use: the server's key-exchange and authentication
// masks, a client's disabled masks and suite usability, the server's
// suite choice, CertificateRequest certificate types, and the validity
// words of the certificate slots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ssl_cert/ssl_cert_support.h"

namespace {

using namespace ssl_cert_test;

VARNEL_PTR_STACK* list_of(std::initializer_list<const char*> names) {
    VARNEL_PTR_STACK* sk = VARNEL_sk_create(nullptr);
    for (const char* n : names) VARNEL_sk_append(sk, suite(n));
    return sk;
}

TEST(SslMasks, ServerMasksFromTheSlots) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    t.s->version = TLS1_2_VERSION;
    ASSERT_TRUE(t.load_conn("rsa_leaf"));
    t.s->s3.valid_flags[0] = CERT_PKEY_VALID | CERT_PKEY_SIGN;
    ssl_compute_kx_masks(t.s);
    EXPECT_EQ(t.s->s3.mask_k, 0x0CDu);
    EXPECT_EQ(t.s->s3.mask_a, 0x15u);
    // Temporary DH by automatic choice adds DHE and DHE-PSK.
    ssl_cert_own(&t.s->cert)->dh_tmp_auto = 1;
    ssl_compute_kx_masks(t.s);
    EXPECT_EQ(t.s->s3.mask_k, 0x0CDu | SSL_kDHE | SSL_kDHEPSK);
    // An EC slot gives ECDSA only when it may sign.
    ASSERT_TRUE(t.load_conn("p256_leaf"));
    t.s->s3.valid_flags[3] = CERT_PKEY_VALID;
    ssl_compute_kx_masks(t.s);
    EXPECT_EQ(t.s->s3.mask_a & SSL_aECDSA, 0u);
    t.s->s3.valid_flags[3] |= CERT_PKEY_SIGN;
    ssl_compute_kx_masks(t.s);
    EXPECT_NE(t.s->s3.mask_a & SSL_aECDSA, 0u);
}

TEST(SslMasks, EdDsaOnlyFromTls12) {
    for (int version : {TLS1_1_VERSION, TLS1_2_VERSION}) {
        Tls t(tls12_method());
        SSL_become_server(t.s);
        t.s->version = version;
        ASSERT_TRUE(t.load_conn("ed25519_leaf"));
        t.s->s3.valid_flags[7] = CERT_PKEY_VALID | CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN;
        ssl_compute_kx_masks(t.s);
        EXPECT_EQ((t.s->s3.mask_a & SSL_aECDSA) != 0, version == TLS1_2_VERSION) << version;
    }
}

TEST(SslMasks, NoCertificateSetLeavesTheMasks) {
    Tls t(tls12_method());
    const ssl_cert_holder c = t.s->cert;
    t.s->cert.set = nullptr;
    t.s->s3.mask_k = 0x1234;
    t.s->s3.mask_a = 0x56;
    ssl_compute_kx_masks(t.s);
    EXPECT_EQ(t.s->s3.mask_k, 0x1234u);
    EXPECT_EQ(t.s->s3.mask_a, 0x56u);
    t.s->cert = c;
}

TEST(SslMasks, EcdsaSuiteNeedsASigningCertificate) {
    Tls t(tls12_method());
    Cert ec = cert("p256_leaf.pem");  // digitalSignature
    t.s->s3.new_cipher = suite("TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(ssl_check_srvr_ecc_cert_and_alg(ec.get(), t.s), 1);
    Cert root = cert("p256_root.pem");  // keyCertSign and cRLSign only
    EXPECT_EQ(ssl_check_srvr_ecc_cert_and_alg(root.get(), t.s), 0);
    EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_ECC_CERT_NOT_FOR_SIGNING));
    t.s->s3.new_cipher = suite("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(ssl_check_srvr_ecc_cert_and_alg(root.get(), t.s), 1);
}

TEST(SslMasks, ClientDisabledSuites) {
    Tls t(TLS_any_version_method());
    SSL_become_client(t.s);
    ASSERT_EQ(ssl_set_client_disabled(t.s), 1);
    EXPECT_EQ(t.s->s3.max_ver, TLS1_3_VERSION);
    // No PSK callback and no SRP: those suites are out.
    EXPECT_EQ(ssl_suite_disabled(t.s, suite("TLS_PSK_WITH_AES_128_GCM_SHA256"), SSL_SECOP_CIPHER_SUPPORTED, 0), 1);
    EXPECT_EQ(ssl_suite_disabled(t.s, suite("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256"), SSL_SECOP_CIPHER_SUPPORTED, 0),
              0);
    EXPECT_EQ(ssl_suite_disabled(t.s, suite("TLS_AES_128_GCM_SHA256"), SSL_SECOP_CIPHER_SUPPORTED, 0), 0);
    // Versions: an ECDHE suite from TLS 1.0 works over SSLv3 only with the
    // extension flag.
    t.s->s3.min_ver = SSL3_VERSION;
    t.s->s3.max_ver = SSL3_VERSION;
    const SSL_CIPHER* ecdhe_cbc = suite("TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA");
    ssl_cert_own(&t.s->cert)->sec_level = 0;
    EXPECT_EQ(ssl_suite_disabled(t.s, ecdhe_cbc, SSL_SECOP_CIPHER_SUPPORTED, 0), 1);
    EXPECT_EQ(ssl_suite_disabled(t.s, ecdhe_cbc, SSL_SECOP_CIPHER_SUPPORTED, 1), 0);
    t.s->s3.max_ver = 0;
    EXPECT_EQ(ssl_suite_disabled(t.s, ecdhe_cbc, SSL_SECOP_CIPHER_SUPPORTED, 1), 1);
    // The security level refuses weak suites.
    t.s->s3.min_ver = TLS1_VERSION;
    t.s->s3.max_ver = TLS1_2_VERSION;
    ssl_cert_own(&t.s->cert)->sec_level = 3;
    EXPECT_EQ(ssl_suite_disabled(t.s, suite("TLS_RSA_WITH_AES_128_GCM_SHA256"), SSL_SECOP_CIPHER_SUPPORTED, 0), 1);
}

TEST(SslMasks, SignatureMask) {
    Tls t(tls12_method());
    SSL_become_client(t.s);
    uint32_t mask = 0;
    ssl_set_sig_mask(&mask, t.s, SSL_SECOP_SIGALG_MASK);
    EXPECT_EQ(mask, 0u);  // the default list serves RSA, DSS and ECDSA
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "rsa_pss_rsae_sha256:ed25519", 0), 1);
    mask = 0;
    ssl_set_sig_mask(&mask, t.s, SSL_SECOP_SIGALG_MASK);
    EXPECT_EQ(mask, SSL_aDSS);
    ASSERT_EQ(tls1_set_raw_sigalgs(ssl_cert_own(&t.s->cert), nullptr, 0, 0), 1);  // a configured empty list
    mask = 0;
    ssl_set_sig_mask(&mask, t.s, SSL_SECOP_SIGALG_MASK);
    EXPECT_EQ(mask, SSL_aRSA | SSL_aDSS | SSL_aECDSA);
}

struct Server {
    explicit Server(const SSL_PROTOCOL_TABLE* m, int version) : t(m) {
        SSL_become_server(t.s);
        t.s->version = version;
        // The client's supported groups: X25519 and P-256.
        const uint16_t groups[] = {0x001d, 0x0017};
        t.s->ext.peer_supportedgroups = static_cast<uint16_t*>(VARL_memdup(groups, sizeof groups));
        t.s->ext.peer_supportedgroups_len = 2;
    }
    const char* choose(std::initializer_list<const char*> client, std::initializer_list<const char*> server) {
        VARNEL_PTR_STACK* c = list_of(client);
        VARNEL_PTR_STACK* s = list_of(server);
        const SSL_CIPHER* got = ssl3_choose_suite(t.s, c, s);
        VARNEL_sk_release(c);
        VARNEL_sk_release(s);
        return got != nullptr ? got->standard_name : "(none)";
    }
    Tls t;
};

TEST(SslChooseSuite, ClientOrServerPreference) {
    Server srv(tls12_method(), TLS1_2_VERSION);
    ASSERT_TRUE(srv.t.load_conn("rsa_leaf"));
    const auto gcm = "TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256";
    const auto chacha = "TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256";
    const auto ecdsa = "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256";
    EXPECT_STREQ(srv.choose({chacha, gcm}, {gcm, chacha}), chacha);
    // An ECDSA suite needs an ECDSA certificate; PSK suites a callback.
    EXPECT_STREQ(srv.choose({ecdsa, "TLS_PSK_WITH_AES_128_GCM_SHA256", gcm},
                            {ecdsa, "TLS_PSK_WITH_AES_128_GCM_SHA256", gcm}),
                 gcm);
    EXPECT_STREQ(srv.choose({ecdsa}, {ecdsa}), "(none)");
    EXPECT_STREQ(srv.choose({"TLS_AES_128_GCM_SHA256", gcm}, {"TLS_AES_128_GCM_SHA256", gcm}), gcm);  // version
    srv.t.s->options |= 0x400000;
    EXPECT_STREQ(srv.choose({chacha, gcm}, {gcm, chacha}), gcm);
    // ChaCha20 priority: the client's first wish decides.
    srv.t.s->options |= 0x200000;
    EXPECT_STREQ(srv.choose({chacha, gcm}, {gcm, chacha}), chacha);
    EXPECT_STREQ(srv.choose({gcm, chacha}, {gcm, chacha}), gcm);
    EXPECT_STREQ(srv.choose({chacha, gcm}, {gcm}), gcm);
    // Suite B: the server's order whatever the options.
    srv.t.s->options &= ~static_cast<uint64_t>(0x600000);
    ssl_cert_own(&srv.t.s->cert)->cert_flags |= SSL_CERT_FLAG_SUITEB_128_LOS;
    ASSERT_TRUE(srv.t.load_conn("p256_leaf"));
    const auto b128 = "TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256";
    const auto b256 = "TLS_ECDHE_ECDSA_WITH_AES_256_GCM_SHA384";
    const char* got = srv.choose({b128, b256}, {b256, b128});
    EXPECT_TRUE(std::string(got) == b256 || std::string(got) == "(none)") << got;
    EXPECT_STRNE(got, b128);
}

int psk_server_cb(SSL*, const char*, unsigned char*, unsigned int) { return 0; }

TEST(SslChooseSuite, Tls13PskWithoutCertificatesPrefersSha256) {
    Server srv(tls13_method(), TLS1_3_VERSION);
    const auto a256 = "TLS_AES_256_GCM_SHA384";
    const auto a128 = "TLS_AES_128_GCM_SHA256";
    EXPECT_STREQ(srv.choose({a256, a128}, {a128, a256}), a256);
    srv.t.s->psk_server_callback = reinterpret_cast<void*>(&psk_server_cb);
    EXPECT_STREQ(srv.choose({a256, a128}, {a128, a256}), a128);
    EXPECT_STREQ(srv.choose({a256}, {a256}), a256);  // the fallback
    // With a certificate the client's order holds again.
    ASSERT_TRUE(srv.t.load_conn("p256_leaf"));
    EXPECT_STREQ(srv.choose({a256, a128}, {a128, a256}), a256);
}

std::string cert_types(SSL* s) {
    int rc = 0;
    std::string out = written_by([s](WPACKET* pkt) { return ssl3_write_cert_types(s, pkt); }, &rc);
    EXPECT_EQ(rc, 1);
    return out;
}

TEST(SslChooseSuite, CertificateTypesOfARequest) {
    Server srv(tls12_method(), TLS1_2_VERSION);
    srv.t.s->s3.new_cipher = suite("TLS_ECDHE_RSA_WITH_AES_128_GCM_SHA256");
    EXPECT_EQ(cert_types(srv.t.s), std::string("\x01\x02\x40", 3));
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&srv.t.s->cert), "rsa_pkcs1_sha256:DSA+SHA256", 0), 1);
    EXPECT_EQ(cert_types(srv.t.s), std::string("\x01\x02", 2));
    // Configured types are written as they are.
    const unsigned char mine[] = {64, 1};
    ssl_cert_own(&srv.t.s->cert)->ctype = static_cast<unsigned char*>(VARL_memdup(mine, 2));
    ssl_cert_own(&srv.t.s->cert)->ctype_len = 2;
    EXPECT_EQ(cert_types(srv.t.s), std::string("\x40\x01", 2));
}

// ---- validity words of the slots ----

TEST(SslChainCheck, SlotsWithoutAKeyAreInvalid) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    t.s->version = TLS1_2_VERSION;
    Cert rsa = cert("rsa_leaf.pem");
    ASSERT_EQ(SSL_use_certificate(t.s, rsa.get()), 1);
    t.s->s3.valid_flags[0] = CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN | CERT_PKEY_EE_PARAM;
    EXPECT_EQ(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(t.s->s3.valid_flags[0], CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN);
    // With the key: valid, and the signing bits kept.
    Key k = key("rsa_leaf_key.pem");
    ASSERT_EQ(SSL_use_PrivateKey(t.s, k.get()), 1);
    const uint32_t rv = static_cast<uint32_t>(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 0));
    EXPECT_NE(rv & CERT_PKEY_VALID, 0u);
    EXPECT_EQ(rv & (CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN), CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN);
    EXPECT_EQ(t.s->s3.valid_flags[0], rv);
    EXPECT_EQ(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, -2), static_cast<int>(rv));
}

TEST(SslChainCheck, BelowTls12EverySlotSigns) {
    // Below TLS 1.2 a usable slot signs whatever the signature algorithms
    // said; an empty slot stays empty.
    Tls t(tls11_method());
    SSL_become_server(t.s);
    t.s->version = TLS1_1_VERSION;
    ASSERT_TRUE(t.load_conn("rsa_leaf"));
    tls1_refresh_slot_validity(t.s);
    EXPECT_NE(t.s->s3.valid_flags[0] & CERT_PKEY_VALID, 0u);
    EXPECT_EQ(t.s->s3.valid_flags[0] & (CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN),
              CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN);
    EXPECT_EQ(t.s->s3.valid_flags[3], 0u);
    // At TLS 1.2 the signing bits come only from the signature algorithms.
    Tls u(tls12_method());
    SSL_become_server(u.s);
    u.s->version = TLS1_2_VERSION;
    ASSERT_TRUE(u.load_conn("rsa_leaf"));
    tls1_refresh_slot_validity(u.s);
    // Not strict: signatures are not looked at.
    EXPECT_EQ(u.s->s3.valid_flags[0], CERT_PKEY_VALID | CERT_PKEY_EE_PARAM | CERT_PKEY_ISSUER_NAME | CERT_PKEY_CERT_TYPE)
        << std::hex << u.s->s3.valid_flags[0];
}

TEST(SslChainCheck, StrictClientAndRequestedTypes) {
    Tls t(tls12_method());
    SSL_become_client(t.s);
    t.s->version = TLS1_2_VERSION;
    ssl_cert_own(&t.s->cert)->cert_flags |= SSL_CERT_FLAG_TLS_STRICT;
    ASSERT_EQ(SSL_use_certificate_chain_file(t.s, lib_path("p256_chain.pem").c_str()), 1);
    Key k = key("p256_leaf_key.pem");
    ASSERT_EQ(SSL_use_PrivateKey(t.s, k.get()), 1);
    // The server's list names the ECDSA signatures of the chain.
    const unsigned char sigs[] = {0x04, 0x03};
    RPACKET pkt;
    rpacket_init(&pkt, sigs, 2);
    ASSERT_EQ(tls1_save_sigalgs(t.s, &pkt, 0), 1);
    ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
    const unsigned char rsa_only[] = {1};
    t.s->s3.ctype = static_cast<unsigned char*>(VARL_memdup(rsa_only, 1));
    t.s->s3.ctype_len = 1;
    EXPECT_EQ(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 3), 0);
    t.s->s3.ctype[0] = 64;
    const uint32_t rv = static_cast<uint32_t>(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 3));
    EXPECT_NE(rv & CERT_PKEY_VALID, 0u);
    EXPECT_NE(rv & CERT_PKEY_CERT_TYPE, 0u);
    EXPECT_NE(rv & CERT_PKEY_EE_SIGNATURE, 0u);
    EXPECT_NE(rv & CERT_PKEY_ISSUER_NAME, 0u);
    // CA names the chain does not come from.
    VARNEL_PTR_STACK* names = VARNEL_sk_create(nullptr);
    VARNEL_sk_append(names, X509_NAME_clone(X509_get0_subject(cert("rsa_root.pem").get())));
    t.s->s3.peer_ca_names = names;
    EXPECT_EQ(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 3), 0);
    // ... and ones it does (the intermediate's issuer).
    VARNEL_sk_append(names, X509_NAME_clone(X509_get0_subject(cert("p256_root.pem").get())));
    EXPECT_NE(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 3), 0);
}

TEST(SslChainCheck, StrictWithoutPeerListNeedsASha1Row) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    t.s->version = TLS1_2_VERSION;
    ssl_cert_own(&t.s->cert)->cert_flags |= SSL_CERT_FLAG_TLS_STRICT;
    ASSERT_TRUE(t.load_conn("rsa_leaf"));
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "rsa_pkcs1_sha256", 0), 1);
    EXPECT_EQ(tls1_check_cert_chain(t.s, nullptr, nullptr, nullptr, 0), 0);
    // Explicit mode reports the flags it found instead.
    Cert x = cert("rsa_leaf.pem");
    Key k = key("rsa_leaf_key.pem");
    const uint32_t rv = static_cast<uint32_t>(SSL_check_cert_chain(t.s, x.get(), k.get(), nullptr));
    EXPECT_EQ(rv & CERT_PKEY_VALID, 0u);
    EXPECT_NE(rv & CERT_PKEY_EE_PARAM, 0u);
    EXPECT_EQ(SSL_check_cert_chain(t.s, nullptr, k.get(), nullptr), 0);
}

TEST(SslChainCheck, ExplicitModeWithoutStrictNeedsLittle) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    t.s->version = TLS1_2_VERSION;
    Cert x = cert("p256_leaf.pem");
    Key k = key("p256_leaf_key.pem");
    VARNEL_PTR_STACK* chain = VARNEL_sk_create(nullptr);
    Cert inter = cert("p256_int.pem");
    VARNEL_sk_append(chain, inter.get());
    // Without a peer list the end entity must carry the default
    // ecdsa-with-SHA1 signature: required, so not valid.
    uint32_t rv = static_cast<uint32_t>(SSL_check_cert_chain(t.s, x.get(), k.get(), chain));
    EXPECT_EQ(rv & CERT_PKEY_VALID, 0u);
    EXPECT_EQ(rv & CERT_PKEY_EE_SIGNATURE, 0u);
    // A peer naming ecdsa_secp256r1_sha256: the signatures pass.
    const unsigned char sigs[] = {0x04, 0x03};
    RPACKET pkt;
    rpacket_init(&pkt, sigs, 2);
    ASSERT_EQ(tls1_save_sigalgs(t.s, &pkt, 0), 1);
    ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
    rv = static_cast<uint32_t>(SSL_check_cert_chain(t.s, x.get(), k.get(), chain));
    EXPECT_NE(rv & CERT_PKEY_VALID, 0u);
    EXPECT_NE(rv & CERT_PKEY_EE_SIGNATURE, 0u);
    EXPECT_NE(rv & CERT_PKEY_CA_SIGNATURE, 0u);
    EXPECT_NE(rv & CERT_PKEY_EE_PARAM, 0u);
    EXPECT_NE(rv & CERT_PKEY_CA_PARAM, 0u);
    VARNEL_sk_release(chain);
    // EC point formats the peer did not list make the parameters fail.
    const unsigned char only_compressed[] = {1};
    t.s->ext.peer_ecpointformats = static_cast<unsigned char*>(VARL_memdup(only_compressed, 1));
    t.s->ext.peer_ecpointformats_len = 1;
    EXPECT_EQ(tls1_check_cert_params(t.s, x.get(), 1), 0);
    Cert rsa = cert("rsa_leaf.pem");
    EXPECT_EQ(tls1_check_cert_params(t.s, rsa.get(), 1), 1);  // not an EC key
}

TEST(SslChainCheck, IssuerInCaList) {
    VARNEL_PTR_STACK* names = VARNEL_sk_create(nullptr);
    Cert leaf = cert("rsa_leaf.pem");
    EXPECT_EQ(ssl_issuer_in_ca_list(names, leaf.get()), 0);
    VARNEL_sk_append(names, X509_NAME_clone(X509_get0_subject(cert("rsa_int.pem").get())));
    EXPECT_EQ(ssl_issuer_in_ca_list(names, leaf.get()), 1);
    EXPECT_EQ(ssl_issuer_in_ca_list(names, cert("rsa_int.pem").get()), 0);
    VARNEL_sk_release_all(names, [](void* n) { X509_NAME_release(static_cast<X509_NAME*>(n)); });
}

}  // namespace
