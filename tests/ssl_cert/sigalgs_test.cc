// Signature algorithms: text and pair lists, the context's rows, what is
// sent, the shared list, the check of the peer's algorithm and the choice
// of our own (RFC 8446 4.2.3, RFC 5246 7.4.1.4.1).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/ssl_cert/ssl_cert_support.h"

namespace {

using namespace ssl_cert_test;

std::vector<uint16_t> conf_of(const SSL_CERT_SET* c) {
    return std::vector<uint16_t>(c->conf_sigalgs, c->conf_sigalgs + c->conf_sigalgslen);
}

TEST(SslSigalgs, TextLists) {
    const struct {
        const char* text;
        std::vector<uint16_t> want;  // empty: refused
    } cases[] = {
        {"RSA+SHA256", {0x0401}},
        {"SHA256+RSA", {0x0401}},
        {"RSA-PSS+SHA256", {0x0804}},  // the rsae row comes first
        {"PSS+SHA384", {0x0805}},
        {"ECDSA+SHA256", {0x0403}},
        {"DSA+SHA1", {0x0202}},
        {"ECDSA+sha512", {0x0603}},  // a digest by its long name
        {"ed25519", {0x0807}},
        {" ed25519 : ecdsa_secp384r1_sha384 ", {0x0807, 0x0503}},
        {"rsa_pss_pss_sha256:rsa_pkcs1_sha1", {0x0809, 0x0201}},
        {"ED25519", {}},
        {"rsa_pss_rsae_sha256:RSA-PSS+SHA256", {}},  // the same code twice
        {"RSA+", {}},
        {"+SHA256", {}},
        {"RSA+DSA", {}},
        {"SHA256+SHA384", {}},
        {"RSA+SHA256:", {}},
        {"", {}},
        {"ECDSA+MD5", {}},
    };
    for (const auto& c : cases) {
        SSL_CERT_SET* set = ssl_cert_new();
        const int ok = tls1_set_sigalgs_text(set, c.text, 0);
        EXPECT_EQ(ok, c.want.empty() ? 0 : 1) << c.text;
        if (ok) {
            EXPECT_EQ(conf_of(set), c.want) << c.text;
        }
        // Validation alone.
        EXPECT_EQ(tls1_set_sigalgs_text(nullptr, c.text, 0), ok) << c.text;
        ssl_cert_release(set);
    }
}

TEST(SslSigalgs, TextListLimits) {
    // 28 rows have names or pairs; 56 distinct items cannot be made from
    // them, so repeat-free lists top out below the limit. An item of 40
    // characters fails outright.
    EXPECT_EQ(tls1_set_sigalgs_text(nullptr, std::string(39, 'x').c_str(), 0), 0);
    EXPECT_EQ(tls1_set_sigalgs_text(nullptr, (std::string(40, 'x')).c_str(), 0), 0);
    EXPECT_EQ(tls1_set_sigalgs_text(nullptr, "ecdsa_secp256r1_sha256", 0), 1);
    // 40 characters with blanks trimmed to a valid name: fine.
    std::string padded = "   ecdsa_secp256r1_sha256              ";
    ASSERT_GE(padded.size(), 39u);
    EXPECT_EQ(tls1_set_sigalgs_text(nullptr, padded.c_str(), 0), 1);
    // 57 items: the limit is reached before the list ends.
    std::string many;
    for (int i = 0; i < 57; i++) many += (i ? ":" : "") + std::string("ed25519");
    EXPECT_EQ(tls1_set_sigalgs_text(nullptr, many.c_str(), 0), 0);
}

TEST(SslSigalgs, PairLists) {
    SSL_CERT_SET* set = ssl_cert_new();
    const int three[] = {64, 116, 672};
    EXPECT_EQ(tls1_set_sigalgs(set, three, 3, 0), 0);
    const int sha1_dsa[] = {64, 116};
    ASSERT_EQ(tls1_set_sigalgs(set, sha1_dsa, 2, 0), 1);
    EXPECT_EQ(conf_of(set), std::vector<uint16_t>{0x0202});
    const int client[] = {672, 408, 0, 1087};
    ASSERT_EQ(tls1_set_sigalgs(set, client, 4, 1), 1);
    ASSERT_EQ(set->client_sigalgslen, 2u);
    EXPECT_EQ(set->client_sigalgs[0], 0x0403);
    EXPECT_EQ(set->client_sigalgs[1], 0x0807);
    const int unknown[] = {672, 1088};
    EXPECT_EQ(tls1_set_sigalgs(set, unknown, 2, 0), 0);
    EXPECT_EQ(conf_of(set), std::vector<uint16_t>{0x0202});
    ssl_cert_release(set);
}

// Every 16-bit code finds its own row and nothing else: the enabled codes
// their row, every other code none.
TEST(SslSigalgs, EveryCodeFindsOnlyItsRow) {
    Tls t;
    const std::vector<uint16_t> enabled = {0x0403, 0x0503, 0x0603, 0x0807, 0x0808, 0x0303, 0x0203,
                                           0x0804, 0x0805, 0x0806, 0x0809, 0x080A, 0x080B, 0x0401,
                                           0x0501, 0x0601, 0x0301, 0x0201, 0x0402, 0x0502, 0x0602,
                                           0x0302, 0x0202};
    size_t found = 0;
    for (uint32_t code = 0; code <= 0xFFFF; code++) {
        const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(t.ctx, static_cast<uint16_t>(code));
        const bool listed = std::find(enabled.begin(), enabled.end(), code) != enabled.end();
        if (listed) {
            ASSERT_NE(row, nullptr) << std::hex << code;
            EXPECT_EQ(row->sigalg, code) << std::hex << code;
            found++;
        } else {
            EXPECT_EQ(row, nullptr) << std::hex << code;
        }
    }
    EXPECT_EQ(found, enabled.size());
}

TEST(SslSigalgs, ContextRows) {
    Tls t;
    for (uint16_t code : {0x0403, 0x0503, 0x0603, 0x0807, 0x0808, 0x0804, 0x0809, 0x0401, 0x0201, 0x0402, 0x0203})
        EXPECT_NE(tls1_lookup_sigalg(t.ctx, code), nullptr) << std::hex << code;
    // No GOST key types here: their rows are disabled.
    for (uint16_t code : {0x0840, 0x0841, 0xEEEE, 0xEFEF, 0xEDED})
        EXPECT_EQ(tls1_lookup_sigalg(t.ctx, code), nullptr) << std::hex << code;
    EXPECT_EQ(tls1_lookup_sigalg(t.ctx, 0x1234), nullptr);
    const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(t.ctx, 0x0403);
    const EVP_MD* md = nullptr;
    ASSERT_EQ(tls1_sigalg_digest(t.ctx, row, &md), 1);
    ASSERT_NE(md, nullptr);
    EXPECT_EQ(EVP_MD_get_size(md), 32);
    row = tls1_lookup_sigalg(t.ctx, 0x0807);
    md = EVP_builtin_sha256();
    ASSERT_EQ(tls1_sigalg_digest(t.ctx, row, &md), 1);
    EXPECT_EQ(md, nullptr);
    EXPECT_EQ(tls1_sigalg_digest(t.ctx, nullptr, &md), 0);
    EXPECT_EQ(row->curve, 0);
    EXPECT_EQ(tls1_lookup_sigalg(t.ctx, 0x0503)->curve, 715);
}

std::string written(SSL* s, const std::vector<uint16_t>& list, int* ok) {
    return written_by([&](WPACKET* pkt) { return tls12_copy_sigalgs(s, pkt, list.data(), list.size()); }, ok);
}

TEST(SslSigalgs, WhatIsSent) {
    int ok = 0;
    {
        // SHA-1 gives 64 bits: sent at security level 0 only.
        Tls t(tls12_method());
        EXPECT_EQ(written(t.s, {0x0401, 0x0840, 0x0201, 0x1234}, &ok), std::string("\x04\x01", 2));
        ssl_cert_own(&t.s->cert)->sec_level = 0;
        EXPECT_EQ(written(t.s, {0x0401, 0x0840, 0x0201, 0x1234}, &ok), std::string("\x04\x01\x02\x01", 4));
        EXPECT_EQ(ok, 1);
    }
    {
        // TLS 1.3 signs with neither PKCS#1 v1.5 nor SHA-1: written, refused.
        Tls t(tls13_method());
        ssl_cert_own(&t.s->cert)->sec_level = 0;
        EXPECT_EQ(written(t.s, {0x0401, 0x0201}, &ok), std::string("\x04\x01\x02\x01", 4));
        EXPECT_EQ(ok, 0);
        EXPECT_EQ(newest_reason(), static_cast<uint32_t>(SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM));
        // DSA is never offered for TLS 1.3.
        EXPECT_EQ(written(t.s, {0x0402, 0x0804}, &ok), std::string("\x08\x04", 2));
        EXPECT_EQ(ok, 1);
    }
    {
        // The list that applies: Suite B, the client list, the configured one.
        Tls t(tls12_method());
        SSL_become_client(t.s);
        const uint16_t* list = nullptr;
        EXPECT_EQ(tls12_sigalg_list_for(t.s, 1, &list), 28u);
        EXPECT_EQ(list[0], 0x0403);
        ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "ed25519", 0), 1);
        ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "ed448", 1), 1);
        ASSERT_EQ(tls12_sigalg_list_for(t.s, 1, &list), 1u);
        EXPECT_EQ(list[0], 0x0807);
        ASSERT_EQ(tls12_sigalg_list_for(t.s, 0, &list), 1u);  // a client receiving: its client list
        EXPECT_EQ(list[0], 0x0808);
        ssl_cert_own(&t.s->cert)->cert_flags |= SSL_CERT_FLAG_SUITEB_192_LOS;
        ASSERT_EQ(tls12_sigalg_list_for(t.s, 1, &list), 1u);
        EXPECT_EQ(list[0], 0x0503);
        ssl_cert_own(&t.s->cert)->cert_flags |= SSL_CERT_FLAG_SUITEB_128_LOS;
        EXPECT_EQ(tls12_sigalg_list_for(t.s, 1, &list), 2u);
    }
}

void set_peer(SSL* s, const std::vector<uint16_t>& codes) {
    std::string wire;
    for (uint16_t c : codes) {
        wire += static_cast<char>(c >> 8);
        wire += static_cast<char>(c);
    }
    RPACKET pkt;
    rpacket_init(&pkt, reinterpret_cast<const unsigned char*>(wire.data()), wire.size());
    ASSERT_EQ(tls1_save_sigalgs(s, &pkt, 0), 1);
}

std::vector<uint16_t> shared_of(const SSL* s) {
    std::vector<uint16_t> out;
    auto** rows = static_cast<const TLS_SIGALG_ROW**>(s->shared_sigalgs);
    for (size_t i = 0; i < s->shared_sigalgslen; i++) out.push_back(rows[i]->sigalg);
    return out;
}

TEST(SslSigalgs, ReceivedLists) {
    Tls t(tls12_method());
    RPACKET pkt;
    const unsigned char odd[] = {0x04, 0x03, 0x05};
    rpacket_init(&pkt, odd, sizeof odd);
    EXPECT_EQ(tls1_save_sigalgs(t.s, &pkt, 0), 0);
    rpacket_init(&pkt, odd, 0);
    EXPECT_EQ(tls1_save_sigalgs(t.s, &pkt, 0), 0);
    rpacket_init(&pkt, odd, 2);
    ASSERT_EQ(tls1_save_sigalgs(t.s, &pkt, 1), 1);
    ASSERT_EQ(t.s->s3.peer_cert_sigalgslen, 1u);
    EXPECT_EQ(t.s->s3.peer_cert_sigalgs[0], 0x0403);
    EXPECT_EQ(t.s->s3.peer_sigalgs, nullptr);
    // Versions without signature algorithms ignore the list.
    Tls old(tls11_method());
    rpacket_init(&pkt, odd, sizeof odd);
    EXPECT_EQ(tls1_save_sigalgs(old.s, &pkt, 0), 1);
    EXPECT_EQ(old.s->s3.peer_sigalgs, nullptr);
}

TEST(SslSigalgs, SharedListOrder) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "ed25519:ecdsa_secp256r1_sha256:rsa_pkcs1_sha256", 0), 1);
    set_peer(t.s, {0x0401, 0x0804, 0x0403, 0x0807, 0x1234});
    ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
    EXPECT_EQ(shared_of(t.s), (std::vector<uint16_t>{0x0401, 0x0403, 0x0807}));  // the peer's order
    t.s->options |= 0x400000;  // server preference
    ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
    EXPECT_EQ(shared_of(t.s), (std::vector<uint16_t>{0x0807, 0x0403, 0x0401}));
    // Slot validity follows the shared list.
    ASSERT_EQ(tls1_process_sigalgs(t.s), 1);
    EXPECT_EQ(t.s->s3.valid_flags[0], CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN);
    EXPECT_EQ(t.s->s3.valid_flags[3], CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN);
    EXPECT_EQ(t.s->s3.valid_flags[7], CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN);
    EXPECT_EQ(t.s->s3.valid_flags[2], 0u);
    // Nothing in common: the server gives up with handshake_failure.
    set_peer(t.s, {0x0808});
    EXPECT_EQ(tls1_set_server_sigalgs(t.s), 0);
    EXPECT_TRUE(queued(SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS));
}

TEST(SslSigalgs, ServerWithoutAPeerList) {
    // No list from the client: an RSA slot is marked when its default
    // (rsa_pkcs1_sha1) is in our own list.
    for (const char* own : {"rsa_pkcs1_sha1:ed25519", "rsa_pkcs1_sha256"}) {
        Tls t(tls12_method());
        SSL_become_server(t.s);
        ssl_cert_own(&t.s->cert)->sec_level = 0;  // SHA-1 is below level 1
        ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), own, 0), 1);
        ASSERT_EQ(tls1_set_server_sigalgs(t.s), 1);
        EXPECT_EQ(t.s->s3.valid_flags[0], std::string(own).find("sha1") != std::string::npos ? CERT_PKEY_SIGN : 0u)
            << own;
        EXPECT_EQ(t.s->s3.valid_flags[7], 0u);  // Ed25519 has no default
    }
}

uint32_t g_reason = 0;

// The peer's key of `file` checked against `code` under `method`; a
// refusal's reason in g_reason.
int check_peer(const SSL_PROTOCOL_TABLE* method, const char* file, uint16_t code, uint32_t flags = 0) {
    Tls t(method);
    ssl_cert_own(&t.s->cert)->cert_flags |= flags;
    g_reason = 0;
    Cert x = cert(file);
    EVP_PKEY* pkey = X509_get0_key(x.get());
    const int r = tls12_check_peer_sigalg(t.s, code, pkey);
    if (r == 1) {
        EXPECT_NE(t.s->s3.peer_sigalg, nullptr);
        int nid = 0;
        EXPECT_EQ(SSL_peer_signature_type_nid(t.s, &nid), 1);
    } else {
        EXPECT_TRUE(varl_statem_failed(t.s)) << file;
        while (uint32_t c = ERR_take_oldest_code())
            if (ERR_LIBRARY_ID(c) == ERR_LIB_SSL && g_reason == 0) g_reason = static_cast<uint32_t>(ERR_REASON_ID(c));
    }
    return r;
}

TEST(SslSigalgs, PeerAlgorithmChecks) {
    // TLS 1.3: RSA keys sign with PSS only.
    EXPECT_EQ(check_peer(tls13_method(), "rsa_leaf.pem", 0x0804), 1);
    EXPECT_EQ(check_peer(tls13_method(), "rsa_leaf.pem", 0x0401), 0);
    EXPECT_EQ(g_reason, static_cast<uint32_t>(SSL_R_WRONG_SIGNATURE_TYPE));
    EXPECT_EQ(check_peer(tls13_method(), "p256_leaf.pem", 0x0403), 1);
    // The curve of the row must be the key's under TLS 1.3.
    EXPECT_EQ(check_peer(tls13_method(), "p256_leaf.pem", 0x0503), 0);
    EXPECT_EQ(g_reason, static_cast<uint32_t>(SSL_R_WRONG_CURVE));
    EXPECT_EQ(check_peer(tls13_method(), "p256_leaf.pem", 0x0203), 0);
    EXPECT_EQ(check_peer(tls13_method(), "ed25519_leaf.pem", 0x0807), 1);
    EXPECT_EQ(check_peer(tls13_method(), "ed25519_leaf.pem", 0x0808), 0);
    // Key type and row must agree.
    EXPECT_EQ(check_peer(tls12_method(), "p256_leaf.pem", 0x0401), 0);
    EXPECT_EQ(check_peer(tls12_method(), "rsa_leaf.pem", 0x0401), 1);
    EXPECT_EQ(check_peer(tls12_method(), "rsa_leaf.pem", 0x0809), 0);  // a PSS-only key's row
    EXPECT_EQ(check_peer(tls12_method(), "rsa_leaf.pem", 0x1234), 0);
}

TEST(SslSigalgs, Sha1PeerSignatureNotOffered) {
    // A TLS 1.2 peer signed with SHA-1 although our list lacks it: taken
    // unless strict checking is on.
    auto run = [](uint32_t flags) {
        Tls t(tls12_method());
        ssl_cert_own(&t.s->cert)->sec_level = 0;
        ssl_cert_own(&t.s->cert)->cert_flags |= flags;
        EXPECT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "rsa_pkcs1_sha256", 0), 1);
        Cert x = cert("rsa_leaf.pem");
        return tls12_check_peer_sigalg(t.s, 0x0201, X509_get0_key(x.get()));
    };
    EXPECT_EQ(run(0), 1);
    EXPECT_EQ(run(SSL_CERT_FLAG_TLS_STRICT), 0);
    Tls t(tls12_method());
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "rsa_pkcs1_sha256", 0), 1);
    Cert x = cert("rsa_leaf.pem");
    EXPECT_EQ(tls12_check_peer_sigalg(t.s, 0x0501, X509_get0_key(x.get())), 0);  // SHA-384: not offered
}

TEST(SslSigalgs, ChoosingOurOwn) {
    {
        // TLS 1.3 server holding RSA and Ed25519: the peer's first usable
        // shared row wins.
        Tls t(tls13_method());
        SSL_become_server(t.s);
        ASSERT_TRUE(t.load_conn("rsa_leaf"));
        ASSERT_TRUE(t.load_conn("ed25519_leaf"));
        set_peer(t.s, {0x0401, 0x0804, 0x0807});
        ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
        ASSERT_EQ(tls_choose_sigalg(t.s, 1), 1);
        ASSERT_NE(t.s->s3.sigalg, nullptr);
        EXPECT_EQ(t.s->s3.sigalg->sigalg, 0x0804);
        EXPECT_EQ(t.s->s3.cert_slot, 0);
        int nid = 0;
        EXPECT_EQ(SSL_own_signature_type_nid(t.s, &nid), 1);
        EXPECT_EQ(nid, 912);
        // Only PKCS#1 v1.5 from the peer: no TLS 1.3 signature.
        set_peer(t.s, {0x0401, 0x0201});
        ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
        EXPECT_EQ(tls_choose_sigalg(t.s, 0), 1);  // silent without the fatal flag
        EXPECT_EQ(t.s->s3.sigalg, nullptr);
        EXPECT_EQ(tls_choose_sigalg(t.s, 1), 0);
        EXPECT_TRUE(queued(SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM));
    }
    {
        // The curve of the key decides among the ECDSA rows.
        Tls t(tls13_method());
        SSL_become_server(t.s);
        ASSERT_TRUE(t.load_conn("p256_leaf"));
        set_peer(t.s, {0x0503, 0x0403});
        ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
        EXPECT_EQ(tls13_find_sig_alg(t.s, nullptr, nullptr)->sigalg, 0x0403);
        // signature_algorithms_cert naming only RSA: the ECDSA-signed
        // certificate does not qualify.
        RPACKET pkt;
        const unsigned char rsa_only[] = {0x04, 0x01};
        rpacket_init(&pkt, rsa_only, 2);
        ASSERT_EQ(tls1_save_sigalgs(t.s, &pkt, 1), 1);
        EXPECT_EQ(tls13_find_sig_alg(t.s, nullptr, nullptr), nullptr);
        // The server has no other chain: it sends this one and lets the
        // client decide (RFC 8446 4.4.2.2).
        ASSERT_EQ(tls_choose_sigalg(t.s, 1), 1);
        ASSERT_NE(t.s->s3.sigalg, nullptr);
        EXPECT_EQ(t.s->s3.sigalg->sigalg, 0x0403);
        EXPECT_EQ(t.s->s3.cert_slot, 3);
    }
    {
        // The same below TLS 1.3, for an ECDHE-ECDSA suite.
        Tls t(tls12_method());
        SSL_become_server(t.s);
        ASSERT_TRUE(t.load_conn("p256_leaf"));
        t.s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
        ASSERT_NE(t.s->s3.new_cipher, nullptr);
        set_peer(t.s, {0x0403});
        ASSERT_EQ(tls1_set_server_sigalgs(t.s), 1);
        t.s->s3.valid_flags[3] |= CERT_PKEY_VALID;
        RPACKET pkt;
        const unsigned char rsa_only[] = {0x04, 0x01};
        rpacket_init(&pkt, rsa_only, 2);
        ASSERT_EQ(tls1_save_sigalgs(t.s, &pkt, 1), 1);
        ASSERT_EQ(tls_choose_sigalg(t.s, 1), 1);
        ASSERT_NE(t.s->s3.sigalg, nullptr);
        EXPECT_EQ(t.s->s3.sigalg->sigalg, 0x0403);
    }
    {
        // TLS 1.2 server, ECDHE-ECDSA suite: the ECDSA slot.
        Tls t(tls12_method());
        SSL_become_server(t.s);
        ASSERT_TRUE(t.load_conn("rsa_leaf"));
        ASSERT_TRUE(t.load_conn("p256_leaf"));
        t.s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256");
        ASSERT_NE(t.s->s3.new_cipher, nullptr);
        set_peer(t.s, {0x0401, 0x0403});
        ASSERT_EQ(tls1_set_server_sigalgs(t.s), 1);
        // Only slots whose chains were found valid are candidates.
        EXPECT_EQ(tls_choose_sigalg(t.s, 0), 1);
        EXPECT_EQ(t.s->s3.sigalg, nullptr);
        t.s->s3.valid_flags[3] |= CERT_PKEY_VALID;
        ASSERT_EQ(tls_choose_sigalg(t.s, 1), 1);
        EXPECT_EQ(t.s->s3.sigalg->sigalg, 0x0403);
        EXPECT_EQ(t.s->cert->key, &t.s->cert->pkeys[3]);
        // Without a peer list the slot's default (ECDSA with SHA-1, so
        // security level 0), which must be offered.
        ssl_cert_own(&t.s->cert)->sec_level = 0;
        VARL_free(t.s->s3.peer_sigalgs);
        t.s->s3.peer_sigalgs = nullptr;
        t.s->s3.peer_sigalgslen = 0;
        ASSERT_EQ(tls_choose_sigalg(t.s, 1), 1);
        EXPECT_EQ(t.s->s3.sigalg->sigalg, 0x0203);
    }
    {
        // Below TLS 1.2 RSA signs MD5+SHA-1 (67 bits: level 0 only).
        Tls t(tls11_method());
        SSL_become_server(t.s);
        ssl_cert_own(&t.s->cert)->sec_level = 0;
        ASSERT_TRUE(t.load_conn("rsa_leaf"));
        t.s->s3.new_cipher = ssl3_cipher_by_standard_name("TLS_ECDHE_RSA_WITH_AES_128_CBC_SHA");
        ASSERT_NE(t.s->s3.new_cipher, nullptr);
        ASSERT_EQ(tls_choose_sigalg(t.s, 1), 1);
        EXPECT_EQ(t.s->s3.sigalg->hash, 114);
        EXPECT_EQ(t.s->s3.sigalg->sigalg, 0);
    }
}

TEST(SslSigalgs, CurvesInTheList) {
    Tls t(tls12_method());
    EXPECT_EQ(tls_check_sigalg_curve(t.s, 415), 1);
    EXPECT_EQ(tls_check_sigalg_curve(t.s, 716), 1);
    ASSERT_EQ(tls1_set_sigalgs_text(ssl_cert_own(&t.s->cert), "ecdsa_secp384r1_sha384:ed25519", 0), 1);
    EXPECT_EQ(tls_check_sigalg_curve(t.s, 415), 0);
    EXPECT_EQ(tls_check_sigalg_curve(t.s, 715), 1);
}

TEST(SslSigalgs, PeerAndSharedQueries) {
    Tls t(tls12_method());
    SSL_become_server(t.s);
    set_peer(t.s, {0x0403, 0x0807});
    int sign = 0, hash = 0, signhash = 0;
    unsigned char rsig = 0, rhash = 0;
    EXPECT_EQ(SSL_get_peer_sigalg_at(t.s, -1, nullptr, nullptr, nullptr, nullptr, nullptr), 2);
    EXPECT_EQ(SSL_get_peer_sigalg_at(t.s, 0, &sign, &hash, &signhash, &rsig, &rhash), 2);
    EXPECT_EQ(sign, 408);
    EXPECT_EQ(hash, 672);
    EXPECT_EQ(signhash, 794);
    EXPECT_EQ(rhash, 0x04);
    EXPECT_EQ(rsig, 0x03);
    EXPECT_EQ(SSL_get_peer_sigalg_at(t.s, 2, &sign, &hash, &signhash, &rsig, &rhash), 0);
    EXPECT_EQ(SSL_get_shared_sigalg_at(t.s, 0, &sign, &hash, &signhash, &rsig, &rhash), 0);
    ASSERT_EQ(tls1_set_shared_sigalgs(t.s), 1);
    EXPECT_EQ(SSL_get_shared_sigalg_at(t.s, 1, &sign, &hash, &signhash, &rsig, &rhash), 2);
    EXPECT_EQ(sign, 1087);
    EXPECT_EQ(hash, 0);
    EXPECT_EQ(SSL_get_shared_sigalg_at(t.s, -1, &sign, &hash, &signhash, &rsig, &rhash), 0);
}

}  // namespace
