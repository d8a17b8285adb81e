// TLS records through the one-call path: AES-GCM laid out as RFC 5288
// gives it, AES-CCM and AES-CCM-8 as RFC 6655, ChaCha20-Poly1305 as
// RFC 7905. Each record equals the message the streaming path makes from
// the same nonce and AAD; sequence numbers advance, a replayed or reordered
// record is refused by its tag and leaves no plaintext, and every record
// needs its own AAD.
#include <string>

#include "aead_util.h"
#include "internal/block_thunk.h"
#include "varnel/aes.h"
#include "varnel/modes.h"

namespace {

using namespace aead_test;

constexpr size_t kExplicit = 8;

Bytes seq_be(uint64_t seq) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(seq >> (56 - 8 * i));
    return b;
}

// The 13-byte AAD as authenticated: the plaintext length in its last bytes.
Bytes record_aad(uint64_t seq, size_t plen) { return tls_aad(seq, plen); }

// ---- AES-GCM, RFC 5288: salt (4) || explicit nonce (8); record = nonce || ct || tag.

struct GcmSide {
    Ctx c;
    GcmSide(const std::string& name, bool enc, const Bytes& key, const Bytes& salt) : c(name) {
        EXPECT_TRUE(c.init(enc, &key, nullptr));
        EXPECT_EQ(c.set_octets("tlsivfixed", salt), 1);
    }
    // Seals payload p as record seq; the buffer leaves room for nonce and tag.
    std::optional<Bytes> seal(uint64_t seq, const Bytes& p) {
        if (c.set_octets("tlsaad", tls_aad(seq, kExplicit + p.size())) != 1) return std::nullopt;
        if (c.get_size("tlsaadpad") != size_t{16}) return std::nullopt;
        Bytes rec(kExplicit + p.size() + 16);
        std::copy(p.begin(), p.end(), rec.begin() + kExplicit);
        if (c.oneshot(rec.data(), rec.size()) != static_cast<int>(rec.size())) return std::nullopt;
        return rec;
    }
    // Opens record rec as seq: the payload, or nothing (then *left is what
    // the payload area holds).
    std::optional<Bytes> open(uint64_t seq, Bytes rec, Bytes* left = nullptr) {
        if (c.set_octets("tlsaad", tls_aad(seq, rec.size())) != 1) return std::nullopt;
        const int r = c.oneshot(rec.data(), rec.size());
        if (rec.size() >= kExplicit + 16 && left)
            left->assign(rec.begin() + kExplicit, rec.end() - 16);
        if (r < 0) return std::nullopt;
        return Bytes(rec.begin() + kExplicit, rec.end() - 16);
    }
};

TEST(TlsGcm, Rfc5288RecordsSealAndOpen) {
    for (const char* name : {"AES-128-GCM", "AES-256-GCM"}) {
        SCOPED_TRACE(name);
        CountingRandom rnd;
        const size_t kl = std::string(name) == "AES-128-GCM" ? 16 : 32;
        const Bytes key = message(kl, 1), salt = hex("0a0b0c0d");
        GcmSide enc(name, true, key, salt), dec(name, false, key, salt);
        std::vector<Bytes> records, payloads;
        for (uint64_t seq = 0; seq < 4; ++seq) {
            const Bytes p = message(seq == 3 ? 1000 : 17 * seq, static_cast<unsigned>(seq));
            auto rec = enc.seal(seq, p);
            ASSERT_TRUE(rec) << seq;
            // The explicit nonce: the random invocation field, one up per record.
            Bytes nonce(rec->begin(), rec->begin() + kExplicit);
            Bytes want = hex("a0a1a2a3a4a5a6a7");
            want[7] = static_cast<uint8_t>(want[7] + seq);
            EXPECT_EQ(to_hex(nonce), to_hex(want));
            auto s = aead_test::seal(name, key, concat(salt, nonce), record_aad(seq, p.size()), p, 16);
            ASSERT_TRUE(s);
            EXPECT_EQ(to_hex(*rec), to_hex(concat(nonce, concat(s->out, s->tag)))) << seq;
            records.push_back(*rec);
            payloads.push_back(p);
        }
        for (uint64_t seq = 0; seq < 4; ++seq) EXPECT_EQ(dec.open(seq, records[seq]), payloads[seq]) << seq;
        // Replayed and reordered records fail their tag and leave no plaintext.
        Bytes left;
        EXPECT_FALSE(dec.open(4, records[3], &left));
        EXPECT_EQ(left, Bytes(left.size(), 0));
        EXPECT_FALSE(dec.open(4, records[2], &left));
        EXPECT_EQ(left, Bytes(left.size(), 0));
        EXPECT_EQ(dec.open(4, *enc.seal(4, payloads[1])), payloads[1]);
        // A changed explicit nonce or a cut-off tag is refused as well.
        Bytes r = records[1];
        r[0] ^= 1;
        EXPECT_FALSE(dec.open(1, r));
        Bytes cut(records[1].begin(), records[1].end() - 1);
        EXPECT_FALSE(dec.open(1, cut));
    }
}

TEST(TlsGcm, EveryRecordNeedsItsOwnAad) {
    CountingRandom rnd;
    const Bytes key = message(16, 1), salt = hex("01020304");
    GcmSide enc("AES-128-GCM", true, key, salt);
    auto rec = enc.seal(0, message(30));
    ASSERT_TRUE(rec);
    // Without a fresh AAD the spent IV serves nothing.
    Bytes again = *rec;
    EXPECT_LT(enc.c.oneshot(again.data(), again.size()), 0);
    // A refused AAD arms nothing: the record after it fails too.
    EXPECT_NE(enc.c.set_octets("tlsaad", tls_aad(1, 7)), 1);
    EXPECT_LT(enc.c.oneshot(again.data(), again.size()), 0);
    GcmSide dec("AES-128-GCM", false, key, salt);
    EXPECT_NE(dec.c.set_octets("tlsaad", tls_aad(0, 23)), 1);
    EXPECT_NE(dec.c.set_octets("tlsaad", message(12)), 1);
    EXPECT_EQ(dec.open(0, *rec), message(30));
    Bytes twice = *rec;
    EXPECT_LT(dec.c.oneshot(twice.data(), twice.size()), 0);
}

TEST(TlsGcm, FixedFieldInvocationFieldAndRecordShape) {
    CountingRandom rnd;
    const Bytes key = message(16, 1);
    Ctx e("AES-128-GCM");
    ASSERT_TRUE(e.init(true, &key, nullptr));
    EXPECT_NE(e.set_octets("tlsivfixed", message(5)), 1);   // 7 bytes would remain
    EXPECT_NE(e.set_octets("tlsivfixed", message(3)), 1);
    EXPECT_NE(e.set_octets("tlsivfixed", message(13)), 1);  // longer than the IV
    ASSERT_EQ(e.set_octets("tlsivfixed", hex("00112233")), 1);
    // The streaming path does not take the TLS IV: the first record would
    // use it again.
    Bytes ct(10);
    EXPECT_FALSE(e.update(message(10), &ct, 0));
    // The next explicit nonces, one apart.
    auto n1 = e.get_octets("tlsivgen", 8), n2 = e.get_octets("tlsivgen", 8);
    ASSERT_TRUE(n1 && n2);
    EXPECT_EQ(to_hex(*n1), "a0a1a2a3a4a5a6a7");
    EXPECT_EQ(to_hex(*n2), "a0a1a2a3a4a5a6a8");
    // Only in place, and at least nonce and tag.
    ASSERT_EQ(e.set_octets("tlsaad", tls_aad(0, 8)), 1);
    Bytes small(23);
    EXPECT_LT(e.oneshot(small.data(), small.size()), 0);
    ASSERT_EQ(e.set_octets("tlsaad", tls_aad(0, 8 + 4)), 1);
    Bytes in(28), out(28);
    EXPECT_LT(EVP_CipherRaw(e.ctx, out.data(), in.data(), 28), 0);

    // The receiving side takes the invocation field it is given, no longer
    // than the IV.
    Ctx d("AES-128-GCM");
    ASSERT_TRUE(d.init(false, &key, nullptr));
    ASSERT_EQ(d.set_octets("tlsivfixed", hex("00112233")), 1);
    EXPECT_NE(d.set_octets("tlsivinv", message(13)), 1);
    ASSERT_EQ(d.set_octets("tlsivinv", hex("a0a1a2a3a4a5a6a7")), 1);
    EXPECT_EQ(to_hex(*d.get_octets("iv", 12)), "00112233a0a1a2a3a4a5a6a7");
    // The encrypting side refuses it.
    EXPECT_NE(e.set_octets("tlsivinv", hex("a0a1a2a3a4a5a6a7")), 1);
}

// ---- AES-CCM and AES-CCM-8, RFC 6655: salt (4) || explicit nonce (8), the
// explicit nonce being the sequence number; record = nonce || ct || tag.

Bytes ccm_reference(const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& p, unsigned m) {
    AES_SCHED ks;
    EXPECT_EQ(AES_prepare_encrypt_schedule(key.data(), static_cast<int>(key.size() * 8), &ks), 0);
    CCM128_STATE st;
    CRYPTO_ccm128_setup(&st, m, 15 - static_cast<unsigned>(nonce.size()), &ks, tamzel::block_fn<&AES_encrypt_block>);
    EXPECT_EQ(CRYPTO_ccm128_set_nonce(&st, nonce.data(), nonce.size(), p.size()), 0);
    CRYPTO_ccm128_absorb_aad(&st, aad.data(), aad.size());
    Bytes out(p.size() + m);
    EXPECT_EQ(CRYPTO_ccm128_seal(&st, p.data(), out.data(), p.size()), 0);
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&st, out.data() + p.size(), m), m);
    return out;
}

struct CcmSide {
    Ctx c;
    size_t m;
    CcmSide(bool enc, const Bytes& key, const Bytes& salt, size_t tag) : c("AES-" + std::to_string(key.size() * 8) + "-CCM"), m(tag) {
        EXPECT_TRUE(c.init(enc, nullptr, nullptr));
        EXPECT_EQ(c.set_size("ivlen", 12), 1);
        EXPECT_EQ(c.set_tag_length(m), 1);
        EXPECT_TRUE(c.init(enc, &key, nullptr));
        EXPECT_EQ(c.set_octets("tlsivfixed", salt), 1);
    }
    std::optional<Bytes> seal(uint64_t seq, const Bytes& p) {
        if (c.set_octets("tlsaad", tls_aad(seq, kExplicit + p.size())) != 1) return std::nullopt;
        if (c.get_size("tlsaadpad") != m) return std::nullopt;
        Bytes rec(kExplicit + p.size() + m);
        std::copy(p.begin(), p.end(), rec.begin() + kExplicit);
        if (c.oneshot(rec.data(), rec.size()) <= 0) return std::nullopt;
        return rec;
    }
    std::optional<Bytes> open(uint64_t seq, Bytes rec, Bytes* left = nullptr) {
        if (c.set_octets("tlsaad", tls_aad(seq, rec.size())) != 1) return std::nullopt;
        int outl = 0;
        const int r = EVP_CipherProcess(c.ctx, rec.data(), &outl, rec.data(), static_cast<int>(rec.size()));
        if (rec.size() >= kExplicit + m && left) left->assign(rec.begin() + kExplicit, rec.end() - static_cast<long>(m));
        if (r != 1) return std::nullopt;
        // The payload length is what a decryption reports.
        EXPECT_EQ(static_cast<size_t>(outl), rec.size() - kExplicit - m);
        return Bytes(rec.begin() + kExplicit, rec.end() - static_cast<long>(m));
    }
};

TEST(TlsCcm, Rfc6655RecordsWithSixteenAndEightByteTags) {
    const std::pair<size_t, size_t> shapes[] = {{16, 16}, {8, 16}, {16, 32}, {8, 32}};
    for (const auto& [m, kl] : shapes) {
        SCOPED_TRACE(std::to_string(m) + " " + std::to_string(kl));
        const Bytes key = message(kl, 2), salt = hex("c0c1c2c3");
        CcmSide enc(true, key, salt, m), dec(false, key, salt, m);
        std::vector<Bytes> records, payloads;
        for (uint64_t seq = 0; seq < 4; ++seq) {
            const uint64_t s = 0x0102030405060700ull + seq;
            const Bytes p = message(seq == 3 ? 1500 : 16 * seq + 3, static_cast<unsigned>(seq));
            auto rec = enc.seal(s, p);
            ASSERT_TRUE(rec);
            const Bytes nonce(rec->begin(), rec->begin() + kExplicit);
            EXPECT_EQ(to_hex(nonce), to_hex(seq_be(s)));
            const Bytes want = ccm_reference(key, concat(salt, nonce), record_aad(s, p.size()), p,
                                             static_cast<unsigned>(m));
            EXPECT_EQ(to_hex(*rec), to_hex(concat(nonce, want))) << seq;
            records.push_back(*rec);
            payloads.push_back(p);
        }
        for (uint64_t seq = 0; seq < 4; ++seq)
            EXPECT_EQ(dec.open(0x0102030405060700ull + seq, records[seq]), payloads[seq]) << seq;
        Bytes left;
        EXPECT_FALSE(dec.open(0x0102030405060704ull, records[0], &left));
        EXPECT_EQ(left, Bytes(left.size(), 0));
        EXPECT_FALSE(dec.open(0x0102030405060701ull, records[2], &left));
        EXPECT_EQ(left, Bytes(left.size(), 0));
        Bytes cut(records[1].begin(), records[1].end() - 1);
        EXPECT_FALSE(dec.open(0x0102030405060701ull, cut));
    }
}

TEST(TlsCcm, EveryRecordNeedsItsOwnAad) {
    const Bytes key = message(16, 2), salt = hex("c0c1c2c3");
    CcmSide enc(true, key, salt, 16);
    auto rec = enc.seal(9, message(40));
    ASSERT_TRUE(rec);
    // A second record on the same AAD would reuse the nonce: refused.
    Bytes again(rec->size());
    EXPECT_LT(enc.c.oneshot(again.data(), again.size()), 0);
    EXPECT_NE(enc.c.set_octets("tlsaad", tls_aad(10, 7)), 1);
    EXPECT_LT(enc.c.oneshot(again.data(), again.size()), 0);
    CcmSide dec(false, key, salt, 16);
    EXPECT_NE(dec.c.set_octets("tlsaad", tls_aad(9, 8 + 15)), 1);
    EXPECT_EQ(dec.open(9, *rec), message(40));
    Bytes twice = *rec;
    EXPECT_LT(dec.c.oneshot(twice.data(), twice.size()), 0);
    // Shorter than nonce and tag.
    ASSERT_EQ(dec.c.set_octets("tlsaad", tls_aad(10, 8 + 16)), 1);
    Bytes tiny(23);
    EXPECT_LT(dec.c.oneshot(tiny.data(), tiny.size()), 0);
}

// ---- ChaCha20-Poly1305, RFC 7905: the nonce is the fixed IV with the
// sequence number XORed into its last 8 bytes; record = ct || tag.

Bytes chacha_nonce(const Bytes& iv, uint64_t seq) {
    Bytes n = iv;
    for (int i = 0; i < 8; ++i) n[4 + i] ^= static_cast<uint8_t>(seq >> (56 - 8 * i));
    return n;
}

struct ChachaSide {
    Ctx c{"ChaCha20-Poly1305"};
    ChachaSide(bool enc, const Bytes& key, const Bytes& iv) {
        EXPECT_TRUE(c.init(enc, &key, nullptr));
        EXPECT_EQ(c.set_octets("tlsivfixed", iv), 1);
    }
    std::optional<Bytes> seal(uint64_t seq, const Bytes& p) {
        if (c.set_octets("tlsaad", tls_aad(seq, p.size())) != 1) return std::nullopt;
        if (c.get_size("tlsaadpad") != size_t{16}) return std::nullopt;
        Bytes rec = p;
        rec.resize(p.size() + 16);
        if (c.oneshot(rec.data(), rec.size()) != static_cast<int>(rec.size())) return std::nullopt;
        return rec;
    }
    std::optional<Bytes> open(uint64_t seq, Bytes rec, Bytes* left = nullptr) {
        if (c.set_octets("tlsaad", tls_aad(seq, rec.size())) != 1) return std::nullopt;
        const int r = c.oneshot(rec.data(), rec.size());
        if (rec.size() >= 16 && left) left->assign(rec.begin(), rec.end() - 16);
        if (r < 0) return std::nullopt;
        return Bytes(rec.begin(), rec.end() - 16);
    }
};

TEST(TlsChachaPoly, Rfc7905RecordsOnBothKeystreamPaths) {
    const Bytes key = message(32, 3), iv = message(12, 4);
    ChachaSide enc(true, key, iv), dec(false, key, iv);
    const size_t sizes[] = {0, 1, 15, 63, 64, 65, 200, 16384};
    std::vector<Bytes> records, payloads;
    uint64_t seq = 0x00000000fffffffeull;
    for (size_t n : sizes) {
        const Bytes p = message(n, static_cast<unsigned>(n));
        auto rec = enc.seal(seq, p);
        ASSERT_TRUE(rec) << n;
        auto s = aead_test::seal("ChaCha20-Poly1305", key, chacha_nonce(iv, seq), record_aad(seq, n), p, 16);
        ASSERT_TRUE(s);
        EXPECT_EQ(to_hex(*rec), to_hex(concat(s->out, s->tag))) << n;
        EXPECT_EQ(dec.open(seq, *rec), p) << n;
        records.push_back(*rec);
        payloads.push_back(p);
        ++seq;
    }
    Bytes left;
    EXPECT_FALSE(dec.open(seq, records.back(), &left));
    EXPECT_EQ(left, Bytes(left.size(), 0));
    EXPECT_FALSE(dec.open(seq, records[3], &left));
    EXPECT_EQ(left, Bytes(left.size(), 0));
    EXPECT_FALSE(dec.open(seq, records[6], &left));
    EXPECT_EQ(left, Bytes(left.size(), 0));
    Bytes cut(records[2].begin(), records[2].end() - 1);
    EXPECT_FALSE(dec.open(0x0000000100000000ull, cut));
}

TEST(TlsChachaPoly, EveryRecordNeedsItsOwnAad) {
    const Bytes key = message(32, 3), iv = message(12, 4);
    ChachaSide enc(true, key, iv);
    // Under the fixed IV a message is a record: the streaming path, whose
    // nonce record 0 would use again, is refused.
    Bytes ct(10);
    EXPECT_FALSE(enc.c.update(message(10), &ct, 0));
    auto rec = enc.seal(5, message(10));
    ASSERT_TRUE(rec);
    // Without a fresh AAD no record is sealed, nor a message on the spent nonce.
    Bytes again(26);
    EXPECT_LT(enc.c.oneshot(again.data(), again.size()), 0);
    EXPECT_NE(enc.c.set_octets("tlsaad", message(12)), 1);
    EXPECT_LT(enc.c.oneshot(again.data(), again.size()), 0);
    ChachaSide dec(false, key, iv);
    EXPECT_NE(dec.c.set_octets("tlsaad", tls_aad(5, 15)), 1);
    EXPECT_LT(dec.c.oneshot(rec->data(), rec->size()), 0);
    EXPECT_EQ(dec.open(5, *rec), message(10));
    // A record of the wrong length for its AAD.
    ASSERT_EQ(dec.c.set_octets("tlsaad", tls_aad(6, 40)), 1);
    Bytes wrong(39);
    EXPECT_LT(dec.c.oneshot(wrong.data(), wrong.size()), 0);
}

// TLS 1.3: the caller builds each record's nonce and gives it as the IV.
TEST(Tls13Nonces, OneContextManyRecords) {
    for (const char* name : {"AES-256-GCM", "ChaCha20-Poly1305"}) {
        SCOPED_TRACE(name);
        const Bytes key = message(32, 5), static_iv = message(12, 6);
        Ctx e(name), d(name);
        ASSERT_TRUE(e.init(true, &key, nullptr));
        ASSERT_TRUE(d.init(false, &key, nullptr));
        for (uint64_t seq = 0; seq < 3; ++seq) {
            const Bytes nonce = chacha_nonce(static_iv, seq), header = hex("1703030020"), p = message(16, 7);
            ASSERT_TRUE(e.init(true, nullptr, &nonce));
            Bytes ct(p.size());
            ASSERT_TRUE(e.update(header, nullptr, 0) && e.update(p, &ct, 0) && e.final());
            auto tag = e.get_octets("tag", 16);
            ASSERT_TRUE(tag);
            auto s = aead_test::seal(name, key, nonce, header, p, 16);
            ASSERT_TRUE(s);
            EXPECT_EQ(to_hex(concat(ct, *tag)), to_hex(concat(s->out, s->tag)));
            ASSERT_TRUE(d.init(false, nullptr, &nonce));
            ASSERT_EQ(d.set_octets("tag", *tag), 1);
            Bytes back(ct.size());
            ASSERT_TRUE(d.update(header, nullptr, 0) && d.update(ct, &back, 0) && d.final());
            EXPECT_EQ(back, p);
        }
    }
}

}  // namespace
