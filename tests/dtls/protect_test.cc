// DTLS 1.2 AEAD records: the additional data carries the epoch and the
// 48-bit sequence number from the record header (RFC 6347 4.1.2.1), the
// record layer advances the sequence itself, and a record that does not
// open is dropped without an error left behind.
#include <gtest/gtest.h>

#include "dtls/dtls_fixture.h"
#include "varnel/evp.h"

namespace dtls_test {
namespace {

using Bytes = std::string;

// The length of fixed selects the nonce scheme: 4 bytes are the GCM salt that an 8-byte explicit
// nonce completes, 12 bytes are the whole ChaCha20-Poly1305 IV that the sequence is XORed into.
struct Keys {
    const char* name;
    Bytes key, fixed;
};

// Puts a ready cipher context into the connection's read or write slot. It returns void because
// the ASSERT macros need that, and a failed one leaves only this helper, not the calling test.
void install(SSL* s, bool sending, const Keys& k) {
    EVP_CIPHER* cipher = EVP_CIPHER_obtain(nullptr, k.name, nullptr);
    ASSERT_NE(cipher, nullptr);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_CipherInitEngine(c, cipher, nullptr, nullptr, nullptr, sending ? 1 : 0), 1);
    EVP_CIPHER_release(cipher);
    // The cipher and the direction were set by the first call. A null cipher and -1 keep both, and
    // this call adds just the key.
    ASSERT_EQ(EVP_CipherInitEngine(c, nullptr, nullptr, reinterpret_cast<const unsigned char*>(k.key.data()), nullptr,
                                   -1),
              1);
    // Hands over the fixed nonce part once the key is in place. The cast is needed because the
    // control takes a non-const pointer.
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(c, 18, static_cast<int>(k.fixed.size()),
                                  reinterpret_cast<unsigned char*>(const_cast<char*>(k.fixed.data()))),
              1);
    EVP_CIPHER_CTX** slot = sending ? &s->enc_write_ctx : &s->enc_read_ctx;
    // The old context is disposed of before its slot is overwritten, or it would leak. From here
    // on the connection holds the new one and the test must not free it.
    EVP_CIPHER_CTX_dispose(*slot);
    *slot = c;
}

// The record as RFC 6347 and RFC 5288 / RFC 7905 describe it, sealed with
// the plain AEAD interface.
Bytes expected_record(const Keys& k, const Bytes& explicit_nonce, int epoch, uint64_t seq, int type,
                      const Bytes& pt) {
    Bytes nonce = k.fixed;
    // The epoch takes the top two bytes and the sequence the other six: epoch 1 and 0x010203040506
    // give 00 01 01 02 03 04 05 06.
    const Bytes seq64 = be(static_cast<uint64_t>(epoch), 2) + be(seq, 6);
    if (explicit_nonce.empty()) {
        // Without an explicit nonce the eight bytes are XORed into bytes 4 to 11 of the IV; the
        // first four stay as they are. This relies on fixed being 12 bytes long.
        for (int i = 0; i < 8; i++) nonce[4 + static_cast<size_t>(i)] ^= seq64[static_cast<size_t>(i)];
    } else {
        // Salt and explicit part together make the 12-byte nonce.
        nonce += explicit_nonce;
    }
    // The additional data is 8+1+2+2 = 13 bytes. Its length field is that of the plaintext, 300 in
    // the test, and not the longer one in the record header.
    const Bytes aad = seq64 + static_cast<char>(type) + be(DTLS1_2_VERSION, 2) + be(pt.size(), 2);
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, k.name, nullptr);
    EVP_CIPHER_CTX* cc = EVP_CIPHER_CTX_alloc();
    Bytes ct(pt.size() + 16, '\0'), tag(16, '\0');
    int len = 0, fin = 0;
    auto u = [](Bytes& b) { return reinterpret_cast<unsigned char*>(b.data()); };
    auto cu = [](const Bytes& b) { return reinterpret_cast<const unsigned char*>(b.data()); };
    EXPECT_EQ(EVP_EncryptInitEngine(cc, c, nullptr, cu(k.key), cu(nonce)), 1);
    // A null output marks this input as additional data, which has to go in before the plaintext.
    // The next call overwrites len, so the final size counts ciphertext only.
    EXPECT_EQ(EVP_EncryptUpdate(cc, nullptr, &len, cu(aad), static_cast<int>(aad.size())), 1);
    EXPECT_EQ(EVP_EncryptUpdate(cc, u(ct), &len, cu(pt), static_cast<int>(pt.size())), 1);
    EXPECT_EQ(EVP_EncryptFinal_ex(cc, u(ct) + len, &fin), 1);
    // The tag can be read only after the final call has completed it.
    EXPECT_EQ(EVP_CIPHER_CTX_ctrl(cc, 16, 16, u(tag)), 1);
    EVP_CIPHER_CTX_dispose(cc);
    EVP_CIPHER_release(c);
    ct.resize(static_cast<size_t>(len + fin));
    // With 300 bytes of plaintext the record body is 8+300+16 = 324 bytes for GCM and 316 for
    // ChaCha20-Poly1305, which sends no nonce.
    return dtls_record(type, seq, explicit_nonce + ct + tag, epoch);
}

TEST(DtlsProtect, AeadRecordsCarryEpochAndSequenceInTheirAdditionalData) {
    const Keys keys[] = {
        {"AES-128-GCM", pattern(16, 0x40), pattern(4, 0x90)},
        {"AES-256-GCM", pattern(32, 0x41), pattern(4, 0x91)},
        {"ChaCha20-Poly1305", pattern(32, 0x42), pattern(12, 0x92)},
    };
    for (const Keys& k : keys) {
        SCOPED_TRACE(k.name);
        Wire to_r, to_w;
        Peer w(dtls12_method(), &to_w, &to_r), r(dtls12_method(), &to_r, &to_w);
        // The sessions live on the stack and are declared after the peers, so they are destroyed
        // first. That is why the loop ends by detaching them from both connections.
        SSL_SESSION ws{}, rs{};
        w.established();
        r.established();
        w.s->session = &ws;
        r.s->session = &rs;
        // Epoch 1 on both sides, the writer 0x010203040506 records in.
        dtls1_advance_epoch(w.s, SSL3_CC_WRITE);
        dtls1_advance_epoch(r.s, SSL3_CC_READ);
        const uint64_t seq = 0x010203040506;
        // Fills bytes 2 to 7 and leaves the first two alone: i = 0 shifts by 40 and stores 01, i =
        // 5 stores 06. It must follow the epoch change, which starts the sequence at 0 again.
        for (int i = 0; i < 6; i++) w.s->rlayer.write_sequence[2 + i] = static_cast<unsigned char>(seq >> (40 - 8 * i));
        install(w.s, true, k);
        install(r.s, false, k);
        const bool gcm = k.fixed.size() == 4;

        const Bytes pt = pattern(300, 7);
        size_t written = 0;
        ASSERT_EQ(dtls1_write_bytes(w.s, SSL3_RT_APPLICATION_DATA, pt.data(), pt.size(), &written), 1);
        ASSERT_EQ(to_r.q.size(), 1u);
        const Bytes wire = to_r.q.front();
        // The sender chooses the explicit nonce, so it is taken from the 8 bytes behind the
        // 13-byte header rather than predicted.
        const Bytes eiv = gcm ? wire.substr(13, 8) : Bytes();
        EXPECT_EQ(wire, expected_record(k, eiv, 1, seq, SSL3_RT_APPLICATION_DATA, pt));
        // The last byte went from 6 to 7: one write used up exactly one number.
        EXPECT_EQ(w.s->rlayer.write_sequence[7], 7);

        // A damaged copy is dropped quietly; the good one opens.
        Bytes bad = wire;
        bad[bad.size() - 1] = static_cast<char>(bad[bad.size() - 1] ^ 1);
        // The damaged copy goes in front and has the same sequence number as the good one. If a
        // record that fails to open were marked in the replay window, the good one would be
        // dropped as a repeat.
        to_r.q.push_front(bad);
        unsigned char buf[400];
        size_t n = 0;
        ASSERT_EQ(dtls1_read_bytes(r.s, SSL3_RT_APPLICATION_DATA, nullptr, buf, sizeof buf, 0, &n), 1);
        EXPECT_EQ(Bytes(reinterpret_cast<char*>(buf), n), pt);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
        EXPECT_NE(r.s->statem.flow, FLOW_ERROR);
        // The same record again is a replay.
        to_r.q.push_back(wire);
        EXPECT_LE(dtls1_read_bytes(r.s, SSL3_RT_APPLICATION_DATA, nullptr, buf, sizeof buf, 0, &n), 0);
        w.s->session = nullptr;
        r.s->session = nullptr;
    }
}

}  // namespace
}  // namespace dtls_test
