// The TLS 1.0-1.2 key schedule against a PRF built here from HMAC over the
// library's digests (RFC 2246 5, RFC 5246 5): master secrets with and
// without the extended master secret (RFC 7627), key blocks and their
// split, record keys that interoperate, Finished, the exporter (RFC 5705)
// and the transcript rules.
#include "internal/statem_impl.h"
#include "ssl_keysched/keysched_util.h"

namespace {

using keysched_test::Bytes;
using keysched_test::cat;
using keysched_test::Conn;
using keysched_test::p_hash;
using keysched_test::text;

// The TLS 1.0/1.1 PRF: the secret split in two halves, P_MD5 XOR P_SHA-1.
Bytes prf10(const Bytes& secret, const Bytes& seed, size_t n) {
    const size_t half = (secret.size() + 1) / 2;
    const Bytes s1(secret.begin(), secret.begin() + half), s2(secret.end() - half, secret.end());
    Bytes a = p_hash("MD5", s1, seed, n);
    const Bytes b = p_hash("SHA1", s2, seed, n);
    for (size_t i = 0; i < n; i++) a[i] ^= b[i];
    return a;
}

struct Version {
    const char* name;
    const SSL_PROTOCOL_TABLE* (*method)();
    int version;
    const char* suite;
    const char* prf;  // NULL: the TLS 1.0 PRF
};
const Version kVersions[] = {
    {"TLS 1.0", tls10_method, TLS1_VERSION, "TLS_RSA_WITH_AES_128_CBC_SHA", nullptr},
    {"TLS 1.1", tls11_method, TLS1_1_VERSION, "TLS_RSA_WITH_AES_128_CBC_SHA", nullptr},
    {"TLS 1.2", tls12_method, TLS1_2_VERSION, "TLS_RSA_WITH_AES_128_GCM_SHA256", "SHA256"},
    {"TLS 1.2 SHA-384", tls12_method, TLS1_2_VERSION, "TLS_RSA_WITH_AES_256_GCM_SHA384", "SHA384"},
};

Bytes prf(const Version& v, const Bytes& secret, const Bytes& seed, size_t n) {
    return v.prf != nullptr ? p_hash(v.prf, secret, seed, n) : prf10(secret, seed, n);
}

Bytes pattern(size_t n, uint8_t start) {
    Bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(start + 7 * i);
    return b;
}

// A connection of one version with randoms and a master secret.
struct Tls12 : Conn {
    Tls12(const Version& v, bool server, const char* suite = nullptr)
        : Conn(v.method(), server, suite != nullptr ? suite : v.suite) {
        s->version = v.version;
        std::memcpy(s->s3.client_random, cr.data(), 32);
        std::memcpy(s->s3.server_random, sr.data(), 32);
        std::memcpy(session.master_key, master.data(), 48);
        session.master_key_length = 48;
    }
    const Bytes cr = pattern(32, 1), sr = pattern(32, 101), master = pattern(48, 55);
};

TEST(Tls12Schedule, PrfEveryVersion) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        Tls12 k(v, false);
        const Bytes secret = pattern(47, 3);  // odd: the TLS 1.0 halves overlap
        unsigned char out[100];
        ASSERT_EQ(tls1_PRF(k.s, "label", 5, "AB", 2, nullptr, 0, "C", 1, nullptr, 0, secret.data(), secret.size(), out,
                           sizeof(out), 1),
                  1);
        EXPECT_EQ(Bytes(out, out + sizeof(out)), prf(v, secret, text("labelABC"), sizeof(out)));
    }
}

TEST(Tls12Schedule, MasterSecret) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        Tls12 k(v, false);
        const Bytes pms = pattern(48, 9);
        unsigned char out[48];
        size_t len = 0;
        ASSERT_EQ(tls1_master_secret_derive(k.s, out, const_cast<uint8_t*>(pms.data()), pms.size(), &len), 1);
        EXPECT_EQ(len, 48u);
        EXPECT_EQ(Bytes(out, out + 48), prf(v, pms, cat({text("master secret"), k.cr, k.sr}), 48));
    }
}

// RFC 7627: the session hash over the messages up to ClientKeyExchange
// replaces the randoms, so any change to them changes the secret.
TEST(Tls12Schedule, ExtendedMasterSecret) {
    const Version& v = kVersions[2];
    const Bytes pms = pattern(48, 9);
    const Bytes hello = text("client hello, server hello, certificate, key exchange");
    auto derive = [&](const Bytes& transcript) {
        Tls12 k(v, true);
        k.session.flags |= SSL_SESS_FLAG_EXTMS;
        k.feed(transcript);
        unsigned char out[48];
        size_t len = 0;
        EXPECT_EQ(tls1_master_secret_derive(k.s, out, const_cast<uint8_t*>(pms.data()), pms.size(), &len), 1);
        // The raw messages stay for later steps.
        EXPECT_NE(k.s->s3.handshake_buffer, nullptr);
        return Bytes(out, out + 48);
    };
    const Bytes ms = derive(hello);
    EXPECT_EQ(ms, p_hash("SHA256", pms, cat({text("extended master secret"), keysched_test::digest("SHA256", hello)}),
                         48));
    Bytes changed(hello);
    changed[3] ^= 1;
    EXPECT_NE(derive(changed), ms);
}

struct Split {
    const char* suite;
    size_t mac, key, iv;
};
const Split kSplits[] = {
    {"TLS_RSA_WITH_AES_128_CBC_SHA", 20, 16, 16},
    {"TLS_RSA_WITH_AES_256_CBC_SHA256", 32, 32, 16},
    {"TLS_RSA_WITH_AES_128_GCM_SHA256", 0, 16, 4},
    {"TLS_ECDHE_RSA_WITH_CHACHA20_POLY1305_SHA256", 0, 32, 12},
    {"TLS_RSA_WITH_AES_128_CCM", 0, 16, 4},
    {"TLS_RSA_WITH_AES_128_CCM_8", 0, 16, 4},
};

TEST(Tls12Schedule, KeyBlockLengthAndContents) {
    for (const Split& sp : kSplits) {
        SCOPED_TRACE(sp.suite);
        Tls12 k(kVersions[2], false, sp.suite);
        ASSERT_EQ(tls1_setup_key_block(k.s), 1) << k.reason();
        const size_t n = 2 * (sp.mac + sp.key + sp.iv);
        ASSERT_EQ(k.s->s3.key_block_length, n);
        EXPECT_EQ(Bytes(k.s->s3.key_block, k.s->s3.key_block + n),
                  p_hash("SHA256", k.master, cat({text("key expansion"), k.sr, k.cr}), n));
        EXPECT_EQ(k.s->s3.new_mac_secret_size, sp.mac);
        // A second set-up keeps the block.
        unsigned char* block = k.s->s3.key_block;
        EXPECT_EQ(tls1_setup_key_block(k.s), 1);
        EXPECT_EQ(k.s->s3.key_block, block);
        ssl3_discard_key_block(k.s);
        EXPECT_EQ(k.s->s3.key_block_length, 0u);
    }
}

// Seals one TLS 1.2 record as the record writer lays it out: room for the
// explicit nonce (GCM), then the payload; returns the wire body.
Bytes seal12(SSL* s, const Bytes& payload) {
    const unsigned long mode = EVP_CIPHER_mode_of(EVP_CIPHER_CTX_cipher_of(s->enc_write_ctx));
    const size_t eiv = mode == TLS_CIPH_GCM_MODE || mode == TLS_CIPH_CCM_MODE ? 8 : 0;
    Bytes buf(eiv + payload.size() + 32);
    std::memcpy(buf.data() + eiv, payload.data(), payload.size());
    TLS_RECORD r{};
    r.type = SSL3_RT_APPLICATION_DATA;
    r.length = eiv + payload.size();
    r.data = r.input = buf.data();
    EXPECT_EQ(tls1_enc(s, &r, 1, 1, nullptr, 0), 1);
    buf.resize(r.length);
    return buf;
}

Bytes open12(SSL* s, Bytes wire) {
    TLS_RECORD r{};
    r.type = SSL3_RT_APPLICATION_DATA;
    r.length = wire.size();
    r.data = r.input = wire.data();
    if (tls1_enc(s, &r, 1, 0, nullptr, 0) != 1) return {};
    return Bytes(r.data, r.data + r.length);
}

// Each side's write keys are the other side's read keys, taken from the
// right places of the block (client write MAC, key and IV first).
TEST(Tls12Schedule, AeadKeysInteroperate) {
    for (const Split& sp : {kSplits[2], kSplits[3], kSplits[4], kSplits[5]}) {
        SCOPED_TRACE(sp.suite);
        Tls12 client(kVersions[2], false, sp.suite), server(kVersions[2], true, sp.suite);
        for (Tls12* k : {&client, &server}) {
            ASSERT_EQ(tls1_setup_key_block(k->s), 1) << k->reason();
            ASSERT_EQ(tls1_change_cipher_state(k->s, k == &client ? SSL3_CHANGE_CIPHER_CLIENT_WRITE
                                                                   : SSL3_CHANGE_CIPHER_SERVER_WRITE),
                      1)
                << k->reason();
            EXPECT_EQ(k->s->statem.enc_write_state, ENC_WRITE_VALID);
            ASSERT_EQ(tls1_change_cipher_state(k->s, k == &client ? SSL3_CHANGE_CIPHER_CLIENT_READ
                                                                   : SSL3_CHANGE_CIPHER_SERVER_READ),
                      1);
        }
        const Bytes msg = text("application data");
        EXPECT_EQ(open12(server.s, seal12(client.s, msg)), msg);
        EXPECT_EQ(open12(client.s, seal12(server.s, msg)), msg);

        // A reader keyed by hand from the documented offsets opens the
        // client's records: key at 0, fixed IV after both keys.
        Tls12 manual(kVersions[2], true, sp.suite);
        ASSERT_EQ(tls1_setup_key_block(manual.s), 1);
        const unsigned char* kb = manual.s->s3.key_block;
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
        const EVP_CIPHER* cipher = manual.s->s3.new_sym_enc;
        if (EVP_CIPHER_mode_of(cipher) == TLS_CIPH_CCM_MODE) {
            // RFC 6655: 12-byte nonce, 16- or 8-byte tag.
            ASSERT_EQ(EVP_CipherInitEngine(c, cipher, nullptr, nullptr, nullptr, 0), 1);
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 9, 12, nullptr), 1);
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 17, std::strstr(sp.suite, "CCM_8") != nullptr ? 8 : 16, nullptr), 1);
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 18, 4, const_cast<unsigned char*>(kb + 2 * sp.key)), 1);
            ASSERT_EQ(EVP_CipherInitEngine(c, nullptr, nullptr, kb, nullptr, -1), 1);
        } else if (sp.iv == 4) {
            ASSERT_EQ(EVP_CipherInitEngine(c, cipher, nullptr, kb, nullptr, 0), 1);
            ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 18, 4, const_cast<unsigned char*>(kb + 2 * sp.key)), 1);
        } else {
            ASSERT_EQ(EVP_CipherInitEngine(c, cipher, nullptr, kb, kb + 2 * sp.key, 0), 1);
        }
        manual.s->enc_read_ctx = c;
        std::memset(client.s->rlayer.write_sequence, 0, 8);
        EXPECT_EQ(open12(manual.s, seal12(client.s, msg)), msg);
    }
}

// A MAC-and-cipher suite copies the MAC secret of its direction; a change
// that fails leaves the write side unusable.
TEST(Tls12Schedule, MacSecretSplitAndFailedChange) {
    Tls12 k(kVersions[2], true, "TLS_RSA_WITH_AES_128_CBC_SHA");
    ASSERT_EQ(tls1_setup_key_block(k.s), 1);
    const int ok = tls1_change_cipher_state(k.s, SSL3_CHANGE_CIPHER_SERVER_WRITE);
    EXPECT_EQ(Bytes(ssl_tls12_view(k.s)->write_mac_secret, ssl_tls12_view(k.s)->write_mac_secret + 20),
              Bytes(k.s->s3.key_block + 20, k.s->s3.key_block + 40));
    EXPECT_EQ(k.s->s3.write_mac_secret_size, 20u);
    EXPECT_EQ(k.s->statem.enc_write_state, ok ? ENC_WRITE_VALID : ENC_WRITE_INVALID);

    Tls12 bare(kVersions[2], true);
    EXPECT_EQ(tls1_change_cipher_state(bare.s, SSL3_CHANGE_CIPHER_SERVER_WRITE), 0);
    EXPECT_EQ(bare.s->statem.flow, FLOW_ERROR);
}

TEST(Tls12Schedule, EmptyFragments) {
    struct Row {
        const Version* v;
        const char* suite;
        uint64_t options;
        int want;
    };
    const Row rows[] = {
        {&kVersions[0], "TLS_RSA_WITH_AES_128_CBC_SHA", 0, 1},
        {&kVersions[0], "TLS_RSA_WITH_AES_128_CBC_SHA", SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS, 0},
        {&kVersions[0], "TLS_RSA_WITH_NULL_SHA", 0, 0},
        {&kVersions[1], "TLS_RSA_WITH_AES_128_CBC_SHA", 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.v->name << " " << r.suite);
        Tls12 k(*r.v, false, r.suite);
        k.s->options = r.options;
        ASSERT_EQ(tls1_setup_key_block(k.s), 1) << k.reason();
        EXPECT_EQ(k.s->s3.need_empty_fragments, r.want);
    }
}

TEST(Tls12Schedule, FinishedMac) {
    for (const Version& v : kVersions) {
        SCOPED_TRACE(v.name);
        Tls12 k(v, true);
        const Bytes transcript = text("every handshake message so far");
        k.feed(transcript);
        unsigned char out[64];
        ASSERT_EQ(tls1_finished_mac(k.s, "server finished", 15, out), 12u);
        const Bytes hash = v.prf != nullptr ? keysched_test::digest(v.prf, transcript)
                                            : cat({keysched_test::digest("MD5", transcript),
                                                   keysched_test::digest("SHA1", transcript)});
        EXPECT_EQ(Bytes(out, out + 12), prf(v, k.master, cat({text("server finished"), hash}), 12));
        // The raw buffer is gone once the digest runs.
        EXPECT_EQ(k.s->s3.handshake_buffer, nullptr);
    }
}

TEST(Tls12Schedule, Exporter) {
    const Version& v = kVersions[2];
    Tls12 k(v, false);
    const Bytes ctx = text("ctx");
    unsigned char out[40];
    ASSERT_EQ(tls1_export_keying_material(k.s, out, sizeof(out), "EXPORTER-x", 10, ctx.data(), ctx.size(), 1), 1);
    EXPECT_EQ(Bytes(out, out + 40),
              p_hash("SHA256", k.master, cat({text("EXPORTER-x"), k.cr, k.sr, Bytes{0, 3}, ctx}), 40));
    // The other side of the connection exports the same bytes.
    Tls12 server(v, true);
    unsigned char peer[40];
    ASSERT_EQ(tls1_export_keying_material(server.s, peer, sizeof(peer), "EXPORTER-x", 10, ctx.data(), ctx.size(), 1),
              1);
    EXPECT_EQ(Bytes(peer, peer + 40), Bytes(out, out + 40));
    ASSERT_EQ(tls1_export_keying_material(k.s, out, sizeof(out), "EXPORTER-x", 10, nullptr, 0, 0), 1);
    EXPECT_EQ(Bytes(out, out + 40), p_hash("SHA256", k.master, cat({text("EXPORTER-x"), k.cr, k.sr}), 40));
    // An empty context with the flag still adds its two length bytes.
    ASSERT_EQ(tls1_export_keying_material(k.s, out, sizeof(out), "EXPORTER-x", 10, nullptr, 0, 1), 1);
    EXPECT_EQ(Bytes(out, out + 40),
              p_hash("SHA256", k.master, cat({text("EXPORTER-x"), k.cr, k.sr, Bytes{0, 0}}), 40));

    for (const char* bad : {"client finished", "server finishedX", "master secret", "extended master secret",
                            "key expansion"}) {
        SCOPED_TRACE(bad);
        ERR_empty_queue();
        EXPECT_EQ(tls1_export_keying_material(k.s, out, 16, bad, std::strlen(bad), nullptr, 0, 0), 0);
        EXPECT_EQ(k.reason(), static_cast<uint32_t>(SSL_R_TLS_ILLEGAL_EXPORTER_LABEL));
    }
    EXPECT_EQ(tls1_export_keying_material(k.s, out, 16, "key expansio", 12, nullptr, 0, 0), 1);
    EXPECT_NE(k.s->statem.flow, FLOW_ERROR);
}

// Messages are buffered until the suite's digest is known, then digested;
// the digest covers what came before and after.
TEST(Tls12Schedule, Transcript) {
    Tls12 k(kVersions[2], false);
    const Bytes a = text("first message"), b = text("second");
    k.feed(a);
    EXPECT_EQ(k.s->s3.handshake_dgst, nullptr);
    ASSERT_EQ(ssl3_digest_cached_records(k.s, 1), 1);
    EXPECT_NE(k.s->s3.handshake_buffer, nullptr);
    k.feed(b);
    unsigned char hash[64];
    size_t len = 0;
    ASSERT_EQ(ssl_handshake_hash(k.s, hash, sizeof(hash), &len), 1);
    EXPECT_EQ(Bytes(hash, hash + len), keysched_test::digest("SHA256", cat({a, b})));
    ASSERT_EQ(ssl3_digest_cached_records(k.s, 0), 1);
    EXPECT_EQ(k.s->s3.handshake_buffer, nullptr);

    // Nothing buffered: no digest can start.
    Tls12 empty(kVersions[2], false);
    EXPECT_EQ(ssl3_digest_cached_records(empty.s, 0), 0);
    EXPECT_EQ(empty.reason(), static_cast<uint32_t>(SSL_R_BAD_HANDSHAKE_LENGTH));
    // No suite: no digest to use.
    Tls12 nosuite(kVersions[2], false);
    nosuite.s->s3.new_cipher = nullptr;
    nosuite.feed(a);
    EXPECT_EQ(ssl3_digest_cached_records(nosuite.s, 0), 0);
    EXPECT_EQ(nosuite.reason(), static_cast<uint32_t>(SSL_R_NO_SUITABLE_DIGEST_ALGORITHM));
}

// A transcript hash taken again with nothing new in the transcript is the
// one taken before; after a message enters, the transcript starts again or
// a saved transcript is put back, it is the hash of the transcript as it
// then stands.
TEST(Tls12Schedule, TranscriptHashFollowsEveryChange) {
    Tls12 k(kVersions[2], false);
    const Bytes a = text("client hello"), b = text("server hello"), c = text("after a restart");
    auto hash_now = [&k]() {
        unsigned char h[64];
        size_t len = 0;
        EXPECT_EQ(ssl_handshake_hash(k.s, h, sizeof(h), &len), 1);
        return Bytes(h, h + len);
    };
    k.feed(a);
    ASSERT_EQ(ssl3_digest_cached_records(k.s, 1), 1);
    EXPECT_EQ(hash_now(), keysched_test::digest("SHA256", a));
    EXPECT_EQ(hash_now(), keysched_test::digest("SHA256", a));

    // A transcript saved here, as post-handshake authentication keeps one.
    k.s->pha_dgst = EVP_MD_CTX_alloc();
    ASSERT_NE(k.s->pha_dgst, nullptr);
    ASSERT_EQ(EVP_MD_CTX_copy_ex(k.s->pha_dgst, k.s->s3.handshake_dgst), 1);

    k.feed(b);
    EXPECT_EQ(hash_now(), keysched_test::digest("SHA256", cat({a, b})));
    EXPECT_EQ(hash_now(), keysched_test::digest("SHA256", cat({a, b})));
    ASSERT_EQ(tls13_restore_handshake_digest_for_pha(k.s), 1);
    EXPECT_EQ(hash_now(), keysched_test::digest("SHA256", a));

    ASSERT_EQ(ssl3_init_finished_mac(k.s), 1);
    k.feed(c);
    ASSERT_EQ(ssl3_digest_cached_records(k.s, 0), 1);
    EXPECT_EQ(hash_now(), keysched_test::digest("SHA256", c));
}

}  // namespace
