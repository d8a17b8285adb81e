// The built-in ChaCha20, ChaCha20-Poly1305 and RC4-HMAC-MD5 records on the
// legacy path: RFC 8439 vectors, streaming in pieces, the TLS record forms
// and their refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "internal/evp_impl.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/chacha.h"
#include "varnel/evp.h"
#include "varnel/md5.h"
#include "varnel/rc4.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// A context on its own copy of a record (the legacy path).
struct Ctx {
    // The context is set up on this private copy rather than on the shared record, so both belong
    // to the struct. A Ctx therefore has to outlive any use of its context or method state.
    EVP_CIPHER* copy = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    Ctx(const EVP_CIPHER* rec, bool enc, const Bytes& key, const Bytes& iv, int key_len = -1) {
        copy = EVP_CIPHER_app_dup(rec);
        ctx = EVP_CIPHER_CTX_alloc();
        // Selecting the cipher and giving the key are two calls, so the key length can still be
        // changed between them, before any key is taken in.
        EXPECT_EQ(EVP_CipherInitEngine(ctx, copy, nullptr, nullptr, nullptr, enc ? 1 : 0), 1);
        if (key_len >= 0) ctx->key_len = key_len;
        // An empty key or IV is passed as null and counts as not given yet. The short-nonce and
        // TLS helpers rely on this: they construct with an empty IV and supply the nonce
        // afterwards through controls.
        EXPECT_EQ(EVP_CipherInitEngine(ctx, nullptr, nullptr, key.empty() ? nullptr : key.data(),
                                       iv.empty() ? nullptr : iv.data(), enc ? 1 : 0),
                  1);
    }
    // The context goes first because it was set up on the copy and must not be left pointing at a
    // freed record.
    ~Ctx() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_app_free(copy);
    }
    // Calls the record's own function without the front end, so tests see its raw result. That
    // differs by record: ChaCha20 and RC4-HMAC-MD5 answer 1 for success, while the Poly1305 record
    // answers the byte count, 0 from a good final and -1 for a failure.
    int cipher(unsigned char* out, const unsigned char* in, size_t len) {
        return EVP_CIPHER_app_get_do_cipher(copy)(ctx, out, in, len);
    }
    int ctrl(int type, int arg, void* ptr) { return EVP_CIPHER_app_get_ctrl(copy)(ctx, type, arg, ptr); }
};

// Builds the 16-byte IV of the ChaCha20 record: the block counter as four little-endian bytes,
// then the 12-byte nonce. Counter 1 gives 01 00 00 00 in front of the nonce.
Bytes chacha_iv(uint32_t counter, const Bytes& nonce) {
    Bytes iv{uint8_t(counter), uint8_t(counter >> 8), uint8_t(counter >> 16), uint8_t(counter >> 24)};
    iv.insert(iv.end(), nonce.begin(), nonce.end());
    return iv;
}

// RFC 8439 appendix A.2, whole and split at every point.
TEST(StreamRecords, ChaCha20Rfc8439) {
    for (const auto& v : tamzel_test::load_vectors("rfc7539/ChaCha20/rfc7539.txt")) {
        SCOPED_TRACE(v.line);
        const Bytes iv = chacha_iv(uint32_t(v.num("INITIAL_BLOCK_COUNTER")), v.bytes("NONCE"));
        const Bytes pt = v.bytes("PLAINTEXT");
        const std::string want = to_hex(v.bytes("CIPHERTEXT"));
        // The split moves by one byte up to 80, then to 97, 114 and so on. That covers each
        // position in the first 64-byte block and just past its end at a bearable cost for long
        // vectors. Each round needs a new context, because a used one stands further on in its
        // keystream.
        for (size_t split = 0; split <= pt.size(); split += (split < 80 ? 1 : 17)) {
            Ctx c(EVP_builtin_chacha20(), true, v.bytes("KEY"), iv);
            Bytes out(pt.size());
            // With a split of 0 this is an empty call, which must still succeed and leave the
            // keystream where it was.
            ASSERT_EQ(c.cipher(out.data(), pt.data(), split), 1);
            ASSERT_EQ(c.cipher(out.data() + split, pt.data() + split, pt.size() - split), 1);
            EXPECT_EQ(to_hex(out), want) << split;
        }
    }
}

// Three calls of 10, 60 and 70 bytes give one stream.
TEST(StreamRecords, ChaCha20PiecesAndCounterCarry) {
    const Bytes key(32, 7), nonce = hex("000000090000004a00000000"), msg(140, 0);
    Bytes whole(140), pieces(140);
    {
        Ctx c(EVP_builtin_chacha20(), true, key, chacha_iv(1, nonce));
        ASSERT_EQ(c.cipher(whole.data(), msg.data(), 140), 1);
    }
    {
        Ctx c(EVP_builtin_chacha20(), true, key, chacha_iv(1, nonce));
        // The pieces are cut so that leftover keystream matters. The first call leaves 54 bytes of
        // block one; the second takes those and 6 bytes of block two; the third takes the
        // remaining 58 and 12 bytes of block three, 140 in all.
        ASSERT_EQ(c.cipher(pieces.data(), msg.data(), 10), 1);
        ASSERT_EQ(c.cipher(pieces.data() + 10, msg.data() + 10, 60), 1);
        ASSERT_EQ(c.cipher(pieces.data() + 70, msg.data() + 70, 70), 1);
    }
    EXPECT_EQ(to_hex(pieces), to_hex(whole));
    // A block counter of all ones carries into the first nonce word.
    uint32_t k[8] = {}, first[4] = {0xFFFFFFFFu, 0x09000000u, 0x4a000000u, 0}, second[4] = {0, 0x09000001u, 0x4a000000u, 0};
    // The key is 32 bytes of 7, so its words are the same in either byte order. The nonce is not:
    // its bytes 00 00 00 09 read as the little-endian word 0x09000000, and the carry makes that
    // 0x09000001.
    for (int i = 0; i < 8; i++) k[i] = 0x07070707u;
    Bytes want(128, 0);
    // The buffer starts as zeros, so XORing in place leaves the bare keystream. Each block is made
    // by its own call with the counter words written out by hand, so the expected bytes don't
    // depend on the core carrying correctly.
    chacha20_keystream_xor(want.data(), want.data(), 64, k, first);
    chacha20_keystream_xor(want.data() + 64, want.data() + 64, 64, k, second);
    // The carry happens at byte 64. Split 0 crosses it in one call, 30 reaches it after finishing
    // a buffered block, 64 puts it exactly between two calls, and 100 crosses it first and then
    // stops inside block two.
    for (size_t split : {size_t(0), size_t(30), size_t(64), size_t(100)}) {
        Ctx c(EVP_builtin_chacha20(), true, key, chacha_iv(0xFFFFFFFFu, nonce));
        Bytes out(128);
        ASSERT_EQ(c.cipher(out.data(), msg.data(), split), 1);
        ASSERT_EQ(c.cipher(out.data() + split, msg.data() + split, 128 - split), 1);
        EXPECT_EQ(to_hex(out), to_hex(want)) << split;
    }
}

// The text is 114 bytes, one full 64-byte block and 50 more, so a run over it ends in a partial
// block for both the cipher and the MAC.
const char kSunscreen[] =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, "
    "sunscreen would be it.";
const char kSunscreenCt[] =
    "d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
    "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
    "3ff4def08e4b7a9de576d26586cec64b6116";
const Bytes kAeadKey = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
const Bytes kAeadNonce = hex("070000004041424344454647");
// Twelve bytes, not a multiple of 16, so the MAC has to pad the AAD before the ciphertext starts.
const Bytes kAeadAad = hex("50515253c0c1c2c3c4c5c6c7");

// A whole message through the message interface: AAD, text in pieces of
// `piece`, final; returns the output and fills the tag.
std::string aead_message(bool enc, const Bytes& in, size_t piece, unsigned char tag[16], const Bytes& nonce = kAeadNonce,
                         const Bytes& aad = kAeadAad, int* final_result = nullptr) {
    // A shorter nonce is announced before it is given.
    Ctx c(EVP_builtin_chacha20_poly1305(), enc, kAeadKey, nonce.size() == 12 ? nonce : Bytes{});
    if (nonce.size() != 12) {
        EXPECT_EQ(c.ctrl(9, int(nonce.size()), nullptr), 1);
        // The null key keeps the one given in the constructor; this call adds just the nonce,
        // whose length the control has set.
        EXPECT_EQ(EVP_CipherInitEngine(c.ctx, nullptr, nullptr, nullptr, nonce.data(), enc ? 1 : 0), 1);
    }
    // When decrypting, the tag is an input. It has to be set before the final, which compares
    // against it and fails if none was given.
    if (!enc) {
        EXPECT_EQ(c.ctrl(17, 16, tag), 1);
    }
    // A null output marks the input as AAD: it is authenticated and counted in the result, but
    // nothing is written.
    EXPECT_EQ(c.cipher(nullptr, aad.data(), aad.size()), int(aad.size()));
    Bytes out(in.size());
    for (size_t at = 0; at < in.size(); at += piece) {
        const size_t n = std::min(piece, in.size() - at);
        EXPECT_EQ(c.cipher(out.data() + at, in.data() + at, n), int(n));
    }
    // Null input and output together mean the final. It completes the tag when encrypting and
    // checks it when decrypting, giving 0 or -1. The text of the earlier calls is returned in
    // either case, so a caller expecting a refusal must look at final_result.
    const int f = c.cipher(nullptr, nullptr, 0);
    if (final_result) *final_result = f;
    if (enc) {
        EXPECT_EQ(f, 0);
        // The tag can be read once the final has completed it, so this stays after that call.
        EXPECT_EQ(c.ctrl(16, 16, tag), 1);
    }
    return to_hex(out);
}

// RFC 8439 2.8.2 in pieces of every size 1..64 and whole.
TEST(StreamRecords, ChaCha20Poly1305Rfc8439) {
    const Bytes pt(kSunscreen, kSunscreen + std::strlen(kSunscreen));
    std::vector<size_t> pieces;
    for (size_t piece = 1; piece <= 64; piece++) pieces.push_back(piece);
    pieces.push_back(pt.size());
    for (size_t piece : pieces) {
        unsigned char tag[16];
        EXPECT_EQ(aead_message(true, pt, piece, tag), kSunscreenCt) << piece;
        EXPECT_EQ(to_hex(tag, 16), "1ae10b594f09e26a7e902ecbd0600691") << piece;
        // The start value -2 is neither a success nor a failure, so a result that was not written
        // would show up.
        int f = -2;
        // The tag filled by the encryption above is the expected tag here, so the two calls must
        // stay in this order.
        EXPECT_EQ(aead_message(false, hex(kSunscreenCt), piece, tag, kAeadNonce, kAeadAad, &f), to_hex(pt));
        EXPECT_EQ(f, 0);
    }
    // A changed tag, AAD or ciphertext bit fails the final.
    unsigned char tag[16];
    aead_message(true, pt, pt.size(), tag);
    // Steps of 9 move to another byte and another bit position each time: 27 is bit 3 of byte 3,
    // and the last, 126, is bit 6 of byte 15.
    for (int bit = 0; bit < 128; bit += 9) {
        unsigned char bad[16];
        std::memcpy(bad, tag, 16);
        bad[bit / 8] ^= uint8_t(1 << (bit % 8));
        // Starting from the success value means the check below passes only if the final really
        // reported a failure.
        int f = 0;
        aead_message(false, hex(kSunscreenCt), 16, bad, kAeadNonce, kAeadAad, &f);
        EXPECT_EQ(f, -1) << bit;
    }
    Bytes aad = kAeadAad;
    aad[3] ^= 0x80;
    int f = 0;
    aead_message(false, hex(kSunscreenCt), 16, tag, kAeadNonce, aad, &f);
    EXPECT_EQ(f, -1);
    Bytes ct = hex(kSunscreenCt);
    ct[100] ^= 1;
    aead_message(false, ct, 16, tag, kAeadNonce, kAeadAad, &f);
    EXPECT_EQ(f, -1);
}

// Checks the argument ranges of the controls through their raw results. A known control with a bad
// argument answers 0, an unknown one -1, and the two must stay distinct.
TEST(StreamRecords, ChaCha20Poly1305Controls) {
    Ctx c(EVP_builtin_chacha20_poly1305(), false, kAeadKey, kAeadNonce);
    int len = 0;
    EXPECT_EQ(c.ctrl(37, 0, &len), 1);
    EXPECT_EQ(len, 12);
    EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(c.ctx), 12);
    // Nonce lengths 13 and 0 fall on either side of the accepted range. The same goes for tag
    // lengths 0 and 17 below.
    EXPECT_EQ(c.ctrl(9, 13, nullptr), 0);
    EXPECT_EQ(c.ctrl(9, 0, nullptr), 0);
    unsigned char buf[16] = {};
    EXPECT_EQ(c.ctrl(18, 11, buf), 0);
    EXPECT_EQ(c.ctrl(17, 0, buf), 0);
    EXPECT_EQ(c.ctrl(17, 17, buf), 0);
    EXPECT_EQ(c.ctrl(16, 16, buf), 0);  // no tag to read while decrypting
    EXPECT_EQ(c.ctrl(23, 16, buf), 1);
    EXPECT_EQ(c.ctrl(22, 12, buf), 0);
    EXPECT_EQ(c.ctrl(99, 0, nullptr), -1);
    // A decrypting final without an expected tag never authenticates.
    EXPECT_EQ(c.cipher(nullptr, nullptr, 0), -1);
    // A copy has its own state.
    EVP_CIPHER_CTX* dup = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_CIPHER_CTX_copy(dup, c.ctx), 1);
    // Both contexts are disposed of, dup here and c at the end of the scope, and each goes on with
    // its own message, so the method state has to be duplicated and not shared.
    EXPECT_NE(EVP_CIPHER_CTX_method_data_of(dup), EVP_CIPHER_CTX_method_data_of(c.ctx));
    EVP_CIPHER_CTX_dispose(dup);
}

// Nonces shorter than 12 bytes sit at the end of the counter block.
TEST(StreamRecords, ChaCha20Poly1305ShortNonce) {
    const Bytes pt(kSunscreen, kSunscreen + 20);
    unsigned char tag8[16], tag12[16];
    const Bytes nonce8 = hex("4041424344454647"), nonce12 = hex("000000004041424344454647");
    // The 8-byte nonce must act like the same bytes behind four zero bytes. Each call fills its
    // own tag buffer, so the order in which the two arguments are evaluated doesn't matter.
    EXPECT_EQ(aead_message(true, pt, 7, tag8, nonce8), aead_message(true, pt, 7, tag12, nonce12));
    EXPECT_EQ(to_hex(tag8, 16), to_hex(tag12, 16));
}

// One TLS record: sequence number XORed into the fixed nonce, the 13-byte
// header as AAD, tag appended.
struct Tls {
    Bytes fixed = hex("a0a1a2a3a4a5a6a7a8a9aaab");
    Bytes seq = hex("0000000000000007");
    // Sequence number, type, version and a big-endian length, 13 bytes in all. A length of 300
    // ends the header in 01 2c.
    Bytes header(size_t len) const {
        Bytes h = seq;
        for (uint8_t b : {uint8_t(0x17), uint8_t(0x03), uint8_t(0x03), uint8_t(len >> 8), uint8_t(len)}) h.push_back(b);
        return h;
    }
    // The 8-byte sequence number is XORed into bytes 4 to 11 and the first four stay as they are.
    // With sequence number 7 the last byte goes from ab to ac.
    Bytes nonce() const {
        Bytes n = fixed;
        for (int i = 0; i < 8; i++) n[4 + i] ^= seq[i];
        return n;
    }
};

// Runs one record on a new context: fixed nonce, announcement of the header, then a single call
// for payload and tag together. A refused announcement returns -100 plus the control's result, so
// it can't be mistaken for the -1 of a record that fails in the cipher call.
int tls_call(bool enc, const Tls& t, Bytes header, unsigned char* out, const unsigned char* in, size_t len) {
    Ctx c(EVP_builtin_chacha20_poly1305(), enc, kAeadKey, {});
    EXPECT_EQ(c.ctrl(18, 12, const_cast<unsigned char*>(t.fixed.data())), 1);
    const int r = c.ctrl(22, 13, header.data());
    if (r != 16) return -100 + r;
    return c.cipher(out, in, len);
}

TEST(StreamRecords, ChaCha20Poly1305TlsRecords) {
    const Tls t;
    // The lengths cover an empty payload, both sides of the 64-byte block boundary and a payload
    // of several blocks.
    for (size_t plen : {size_t(0), size_t(1), size_t(63), size_t(64), size_t(65), size_t(300)}) {
        SCOPED_TRACE(plen);
        Bytes payload(plen);
        for (size_t i = 0; i < plen; i++) payload[i] = uint8_t(i * 5 + 1);
        // The RFC construction through the message interface.
        unsigned char tag[16];
        const std::string ct = aead_message(true, payload, 16, tag, t.nonce(), t.header(plen));
        Bytes rec(plen + 16);
        // The data pointer of an empty vector may be null, which memcpy doesn't allow even for
        // zero bytes.
        if (plen) std::memcpy(rec.data(), payload.data(), plen);
        // The buffer already includes the 16 bytes for the tag, and the length passed covers them.
        // The header, in contrast, carries the payload length alone when encrypting.
        ASSERT_EQ(tls_call(true, t, t.header(plen), rec.data(), rec.data(), rec.size()), int(rec.size()));
        EXPECT_EQ(to_hex(rec.data(), plen), ct);
        EXPECT_EQ(to_hex(rec.data() + plen, 16), to_hex(tag, 16));
        // Opened in place; the header carries the record length with its tag.
        Bytes open = rec;
        // The tag was made over a header with the payload length, so opening can only succeed if
        // the 16 is taken off the announced length before authenticating. For a payload of 300,
        // 316 is announced and 300 is authenticated.
        ASSERT_EQ(tls_call(false, t, t.header(plen + 16), open.data(), open.data(), open.size()), int(open.size()));
        EXPECT_EQ(to_hex(open.data(), plen), to_hex(payload));
        // Another sequence number (a replayed or reordered record) fails, and
        // the output is wiped.
        Tls other = t;
        // The sequence number enters both the nonce and the AAD, so this one bit changes both.
        other.seq[7] ^= 1;
        // The 0x55 filling makes the wipe visible; an output that was left alone would not read as
        // zeros.
        Bytes out(rec.size(), 0x55);
        EXPECT_EQ(tls_call(false, other, other.header(plen + 16), out.data(), rec.data(), rec.size()), -1);
        EXPECT_EQ(to_hex(out.data(), plen), std::string(2 * plen, '0'));
        // A flipped tag bit fails.
        Bytes bad = rec;
        bad[plen + 3] ^= 0x10;
        EXPECT_EQ(tls_call(false, t, t.header(plen + 16), out.data(), bad.data(), bad.size()), -1);
        // A length other than the announced payload plus 16 is refused.
        EXPECT_EQ(tls_call(true, t, t.header(plen), rec.data(), payload.data(), plen + 15), -1);
    }
    // Decrypting, the record must hold at least a tag.
    Bytes out(32);
    // Fifteen bytes can't hold a 16-byte tag. The announcement answers 0, so the helper returns
    // -100 and the cipher function is not called.
    EXPECT_EQ(tls_call(false, t, t.header(15), out.data(), out.data(), 15), -100);
    // A refused announcement disarms an earlier one: the next call is an
    // ordinary message, not a record.
    Ctx c(EVP_builtin_chacha20_poly1305(), false, kAeadKey, kAeadNonce);
    Bytes good = t.header(40), refused = t.header(15);
    ASSERT_EQ(c.ctrl(22, 13, good.data()), 16);
    EXPECT_EQ(c.ctrl(22, 13, refused.data()), 0);
    // A result of 20 is the byte count of the message interface. Were the record of 40 still
    // armed, a call with 20 bytes would have the wrong length and give -1.
    EXPECT_EQ(c.cipher(out.data(), out.data(), 20), 20);
}

// HMAC-MD5 (RFC 2104) over the MD5 core, checked against RFC 2202.
Bytes hmac_md5(Bytes key, const Bytes& msg) {
    // A key of exactly 64 bytes is used as it stands, while 65 bytes shrink to a 16-byte digest.
    // The resize below then pads shorter keys with zeros to the block size.
    if (key.size() > 64) {
        Bytes d(16);
        MD5_oneshot(key.data(), key.size(), d.data());
        key = d;
    }
    key.resize(64);
    Bytes inner = key, outer = key;
    for (auto& b : inner) b ^= 0x36;
    for (auto& b : outer) b ^= 0x5c;
    inner.insert(inner.end(), msg.begin(), msg.end());
    Bytes d(16);
    MD5_oneshot(inner.data(), inner.size(), d.data());
    outer.insert(outer.end(), d.begin(), d.end());
    MD5_oneshot(outer.data(), outer.size(), d.data());
    return d;
}

// Checks the helper itself before the RC4 tests use it as their reference. The 16-byte key takes
// the padding path and the 80-byte key the hashing path.
TEST(StreamRecords, HmacMd5HelperMatchesRfc2202) {
    const std::string hi = "Hi There";
    EXPECT_EQ(to_hex(hmac_md5(Bytes(16, 0x0b), Bytes(hi.begin(), hi.end()))), "9294727a3638bb1c13f48ef8158bfc9d");
    const std::string big = "Test Using Larger Than Block-Size Key - Hash Key First";
    EXPECT_EQ(to_hex(hmac_md5(Bytes(80, 0xaa), Bytes(big.begin(), big.end()))), "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd");
}

struct Rc4Tls {
    Bytes rc4_key = hex("0102030405060708090a0b0c0d0e0f10");
    Bytes mac_key;
    Bytes header(size_t len) const {
        return Bytes{0, 0, 0, 0, 0, 0, 0, 3, 0x17, 0x03, 0x01, uint8_t(len >> 8), uint8_t(len)};
    }
};

TEST(StreamRecords, Rc4HmacMd5Records) {
    // The MAC key lengths are a short one, exactly one MD5 block and one byte more, where the key
    // starts to be hashed.
    for (size_t mac_len : {size_t(16), size_t(64), size_t(65)}) {
        SCOPED_TRACE(mac_len);
        Rc4Tls t;
        t.mac_key.resize(mac_len);
        for (size_t i = 0; i < mac_len; i++) t.mac_key[i] = uint8_t(0x30 + i);
        const Bytes payload = hex("000102030405060708090a0b0c0d0e0f1011121314");
        const size_t plen = payload.size();
        Ctx enc(EVP_builtin_rc4_hmac_md5(), true, t.rc4_key, {});
        // The MAC key goes in before the header is announced, since the header is the first thing
        // the MAC covers.
        ASSERT_EQ(enc.ctrl(23, int(mac_len), t.mac_key.data()), 1);
        Bytes h = t.header(plen);
        ASSERT_EQ(enc.ctrl(22, 13, h.data()), 16);
        Bytes rec(plen + 16);
        if (plen) std::memcpy(rec.data(), payload.data(), plen);
        ASSERT_EQ(enc.cipher(rec.data(), rec.data(), rec.size()), 1);
        // RC4 over payload and HMAC-MD5(header | payload).
        Bytes mac_input = h;
        // The MAC is taken over the plaintext and then encrypted along with it, so the expected
        // record is one RC4 run over 21 payload bytes and 16 MAC bytes. The key state is set up
        // afresh to match a context that has processed nothing yet.
        mac_input.insert(mac_input.end(), payload.begin(), payload.end());
        Bytes want = payload;
        const Bytes mac = hmac_md5(t.mac_key, mac_input);
        want.insert(want.end(), mac.begin(), mac.end());
        RC4_STATE ks;
        RC4_prepare_key(&ks, 16, t.rc4_key.data());
        RC4_stream_xor(&ks, uint32_t(want.size()), want.data(), want.data());
        EXPECT_EQ(to_hex(rec), to_hex(want));

        Ctx dec(EVP_builtin_rc4_hmac_md5(), false, t.rc4_key, {});
        ASSERT_EQ(dec.ctrl(23, int(mac_len), t.mac_key.data()), 1);
        // Decrypting, the header announces 37 bytes, payload and tag; the control stores 21 in it,
        // the length the sender's MAC was made over.
        Bytes dh = t.header(plen + 16);
        ASSERT_EQ(dec.ctrl(22, 13, dh.data()), 16);
        EXPECT_EQ(dh[12], plen);  // the length without the tag is written back
        Bytes out(rec.size());
        ASSERT_EQ(dec.cipher(out.data(), rec.data(), rec.size()), 1);
        EXPECT_EQ(to_hex(out.data(), plen), to_hex(payload));
    }
}

// A key longer than a block is replaced by its digest.
TEST(StreamRecords, Rc4HmacMd5LongMacKeyIsHashed) {
    Bytes long_key(65);
    for (size_t i = 0; i < long_key.size(); i++) long_key[i] = uint8_t(i);
    Bytes digest(16);
    MD5_oneshot(long_key.data(), long_key.size(), digest.data());
    const Bytes key(16, 0x11), payload(5, 0x22);
    std::string tags[2];
    // The first round uses the 65-byte key, the second its MD5 digest. Everything else is the
    // same, so equal records mean equal MACs.
    for (int i = 0; i < 2; i++) {
        Ctx c(EVP_builtin_rc4_hmac_md5(), true, key, {});
        const Bytes& mk = i ? digest : long_key;
        ASSERT_EQ(c.ctrl(23, int(mk.size()), const_cast<unsigned char*>(mk.data())), 1);
        Bytes h = Rc4Tls().header(5);
        ASSERT_EQ(c.ctrl(22, 13, h.data()), 16);
        Bytes rec(21);
        std::memcpy(rec.data(), payload.data(), 5);
        ASSERT_EQ(c.cipher(rec.data(), rec.data(), 21), 1);
        tags[i] = to_hex(rec);
    }
    EXPECT_EQ(tags[0], tags[1]);
}

// A record whose tag fails is refused and leaves no plaintext behind.
TEST(StreamRecords, Rc4HmacMd5RefusalsWipe) {
    Rc4Tls t;
    t.mac_key = Bytes(16, 0x44);
    const Bytes payload(40, 0x61);
    Bytes rec(56);
    {
        Ctx c(EVP_builtin_rc4_hmac_md5(), true, t.rc4_key, {});
        ASSERT_EQ(c.ctrl(23, 16, t.mac_key.data()), 1);
        Bytes h = t.header(40);
        ASSERT_EQ(c.ctrl(22, 13, h.data()), 16);
        std::memcpy(rec.data(), payload.data(), 40);
        ASSERT_EQ(c.cipher(rec.data(), rec.data(), 56), 1);
    }
    // Byte 50 lies in the tag, which fills bytes 40 to 55, so the payload itself would decrypt
    // correctly and only the MAC check can refuse the record.
    rec[50] ^= 1;
    Ctx c(EVP_builtin_rc4_hmac_md5(), false, t.rc4_key, {});
    ASSERT_EQ(c.ctrl(23, 16, t.mac_key.data()), 1);
    Bytes h = t.header(56);
    ASSERT_EQ(c.ctrl(22, 13, h.data()), 16);
    Bytes out(56, 0x55);
    EXPECT_EQ(c.cipher(out.data(), rec.data(), 56), 0);
    // All 56 bytes must be zero, the place of the tag included, hence 112 hex digits.
    EXPECT_EQ(to_hex(out), std::string(112, '0'));
    // A decrypting record shorter than a tag, a wrong AAD length, a length
    // other than the announced one.
    Bytes short_h = t.header(15);
    // This record reports a refused announcement as -1, where the ChaCha20-Poly1305 record gives
    // 0.
    EXPECT_EQ(c.ctrl(22, 13, short_h.data()), -1);
    EXPECT_EQ(c.ctrl(22, 12, short_h.data()), -1);
    Bytes h2 = t.header(56);
    ASSERT_EQ(c.ctrl(22, 13, h2.data()), 16);
    EXPECT_EQ(c.cipher(out.data(), rec.data(), 55), 0);
    // After a refused announcement a call is plain RC4 again.
    ASSERT_EQ(c.ctrl(22, 13, h2.data()), 16);
    EXPECT_EQ(c.ctrl(22, 13, short_h.data()), -1);
    // An armed record would refuse 55 bytes, since that isn't the announced length. Success shows
    // that the failed announcement cleared the earlier one.
    EXPECT_EQ(c.cipher(out.data(), rec.data(), 55), 1);
    EXPECT_EQ(c.ctrl(99, 0, nullptr), -1);
}

}  // namespace

namespace {

// ARIA-GCM and ARIA-CCM: the records against the default provider's
// ciphers of the same names (whose own tests hold them to the published
// vectors), through the same front-end calls.
struct AeadOut {
    std::string text, tag;
    // Stays -2 if a step before the final failed, which keeps that case apart from a final that
    // refused.
    int final_result = -2;
};

// Runs one whole message through the front end, so a provider cipher and a record copy can be
// driven by identical calls. The first failing step clears ok and skips the later ones, but the
// context is still disposed of. The text is filled in only after a successful final.
AeadOut aead_run(const EVP_CIPHER* c, bool ccm, bool enc, const Bytes& key, const Bytes& iv, const Bytes& aad,
                 const Bytes& in, const std::string& tag_hex = "") {
    AeadOut r;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    const int m = ccm ? 12 : 16;
    Bytes tag = hex(tag_hex);
    bool ok = EVP_CipherInitEngine(ctx, c, nullptr, nullptr, nullptr, enc ? 1 : 0) == 1;
    // CCM works the tag length into its first MAC block, so the expected tag is set before the key
    // and nonce. GCM would need it no earlier than the final.
    if (ok && !enc) ok = EVP_CIPHER_CTX_ctrl(ctx, 17, int(tag.size()), tag.data()) == 1;
    ok = ok && EVP_CipherInitEngine(ctx, nullptr, nullptr, key.data(), iv.data(), enc ? 1 : 0) == 1;
    int n = 0;
    // CCM also has to know the total message length before it can authenticate anything. Null
    // input and output with a length announce it, and this must come before the AAD.
    if (ok && ccm) ok = EVP_CipherProcess(ctx, nullptr, &n, nullptr, int(in.size())) == 1;
    if (ok && !aad.empty()) ok = EVP_CipherProcess(ctx, nullptr, &n, aad.data(), int(aad.size())) == 1;
    Bytes out(in.size() + 16);
    int total = 0;
    if (ok && !in.empty()) {
        ok = EVP_CipherProcess(ctx, out.data(), &n, in.data(), int(in.size())) == 1;
        total = n;
    }
    if (ok) {
        r.final_result = EVP_CipherFinish(ctx, out.data() + total, &n);
        if (r.final_result == 1) total += n;
    }
    if (ok && r.final_result == 1) r.text = to_hex(out.data(), size_t(total));
    unsigned char t[16];
    if (ok && enc && EVP_CIPHER_CTX_ctrl(ctx, 16, m, t) == 1) r.tag = to_hex(t, size_t(m));
    EVP_CIPHER_CTX_dispose(ctx);
    return r;
}

TEST(StreamRecords, AriaGcmAndCcmMatchTheProvider) {
    struct Row {
        const EVP_CIPHER* (*rec)(void);
        const char* name;
        bool ccm;
    };
    const Row rows[] = {
        {EVP_builtin_aria_128_gcm, "ARIA-128-GCM", false}, {EVP_builtin_aria_192_gcm, "ARIA-192-GCM", false},
        {EVP_builtin_aria_256_gcm, "ARIA-256-GCM", false}, {EVP_builtin_aria_128_ccm, "ARIA-128-CCM", true},
        {EVP_builtin_aria_192_ccm, "ARIA-192-CCM", true},  {EVP_builtin_aria_256_ccm, "ARIA-256-CCM", true},
    };
    // The AAD of 20 bytes and the message of 45 both end in a partial 16-byte block, so padding is
    // exercised for each.
    Bytes key(32), iv(12), aad(20), msg(45);
    for (size_t i = 0; i < key.size(); i++) key[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < iv.size(); i++) iv[i] = uint8_t(0xC0 + i);
    for (size_t i = 0; i < aad.size(); i++) aad[i] = uint8_t(i);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(0x30 + i);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EVP_CIPHER* prov = EVP_CIPHER_obtain(nullptr, row.name, nullptr);
        ASSERT_NE(prov, nullptr);
        EVP_CIPHER* copy = EVP_CIPHER_app_dup(row.rec());
        // The 32-byte key is cut to what the record asks for, so the three key sizes use prefixes
        // of the same bytes.
        const Bytes k(key.begin(), key.begin() + EVP_CIPHER_key_length_of(row.rec()));
        const AeadOut want = aead_run(prov, row.ccm, true, k, iv, aad, msg);
        ASSERT_EQ(want.final_result, 1);
        ASSERT_FALSE(want.tag.empty());
        const AeadOut got = aead_run(copy, row.ccm, true, k, iv, aad, msg);
        EXPECT_EQ(got.text, want.text);
        EXPECT_EQ(got.tag, want.tag);
        // Opened with the right tag, and refused with a changed one.
        const AeadOut back = aead_run(copy, row.ccm, false, k, iv, aad, hex(want.text), want.tag);
        EXPECT_EQ(back.text, to_hex(msg));
        std::string bad = want.tag;
        // Replaces the first hex digit by one that is sure to differ: 0 becomes 1 and anything
        // else becomes 0.
        bad[0] = bad[0] == '0' ? '1' : '0';
        const AeadOut refused = aead_run(copy, row.ccm, false, k, iv, aad, hex(want.text), bad);
        // Allows the refusal to come from the text call or from the final; what must not happen is
        // a successful final along with the right text.
        EXPECT_NE(refused.final_result == 1 && refused.text == to_hex(msg), true);
        EVP_CIPHER_app_free(copy);
        EVP_CIPHER_release(prov);
    }
}

}  // namespace

namespace {

// One TLS record through an ARIA AEAD record: explicit IV, payload, tag in
// place; the nonce is the fixed part and the explicit IV.
int aria_tls(const EVP_CIPHER* (*rec)(void), bool ccm, bool enc, const Bytes& key, const Bytes& fixed, Bytes header,
             Bytes& buf) {
    Ctx c(rec(), enc, key, {});
    // The two modes take the fixed part differently. CCM is given just its 4 bytes; GCM is given a
    // whole 12-byte IV with -1 as the length, here the 4 fixed bytes followed by 8 zeros.
    if (ccm) {
        EXPECT_EQ(c.ctrl(18, 4, const_cast<unsigned char*>(fixed.data())), 1);
    } else {
        Bytes whole = fixed;
        whole.resize(12);
        EXPECT_EQ(c.ctrl(18, -1, whole.data()), 1);
    }
    const int t = c.ctrl(22, 13, header.data());
    // A refused announcement gets its own value, apart from the -1 of a record that fails
    // authentication.
    if (t <= 0) return -100;
    return c.cipher(buf.data(), buf.data(), buf.size());
}

TEST(StreamRecords, AriaAeadTlsRecords) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f"), fixed = hex("a1a2a3a4");
    const Bytes seq = hex("0000000000000005"), payload = hex("6162636465666768696a6b6c6d6e6f70717273");
    const size_t plen = payload.size();
    for (bool ccm : {false, true}) {
        SCOPED_TRACE(ccm ? "CCM" : "GCM");
        const auto rec = ccm ? EVP_builtin_aria_128_ccm : EVP_builtin_aria_128_gcm;
        const size_t tag = ccm ? 12 : 16;
        auto header = [&](size_t len) {
            Bytes h = seq;
            for (uint8_t b : {uint8_t(0x17), uint8_t(0x03), uint8_t(0x03), uint8_t(len >> 8), uint8_t(len)}) h.push_back(b);
            return h;
        };
        // The explicit IV is the sequence number (CCM) or the IV's last 8 bytes (GCM, all zero here).
        const Bytes explicit_iv = ccm ? seq : Bytes(8, 0);
        // The buffer holds 8 bytes of explicit IV, 19 of payload and the tag, 43 bytes for GCM and
        // 39 for CCM. The payload is placed behind the IV, which the cipher call writes itself.
        Bytes buf(8 + plen + tag);
        std::memcpy(buf.data() + 8, payload.data(), plen);
        // Sealing announces 27 bytes, IV and payload without the tag, and returns the length of
        // the whole record. Opening below announces the tag as well and returns the payload length
        // alone.
        ASSERT_EQ(aria_tls(rec, ccm, true, key, fixed, header(8 + plen), buf), int(buf.size()));
        EXPECT_EQ(to_hex(buf.data(), 8), to_hex(explicit_iv));
        // The same message through the message interface.
        Bytes nonce = fixed;
        nonce.insert(nonce.end(), explicit_iv.begin(), explicit_iv.end());
        EVP_CIPHER* copy = EVP_CIPHER_app_dup(rec());
        // The header used as AAD carries the bare payload length, 19. Matching tags show that the
        // record takes the explicit IV off the announced length before authenticating.
        const AeadOut want = aead_run(copy, ccm, true, key, nonce, header(plen), payload);
        EVP_CIPHER_app_free(copy);
        EXPECT_EQ(to_hex(buf.data() + 8, plen), want.text);
        EXPECT_EQ(to_hex(buf.data() + 8 + plen, tag), want.tag);
        // Opened in place; a changed byte fails and wipes the payload.
        Bytes open = buf;
        ASSERT_EQ(aria_tls(rec, ccm, false, key, fixed, header(8 + plen + tag), open), int(plen));
        EXPECT_EQ(to_hex(open.data() + 8, plen), to_hex(payload));
        Bytes bad = buf;
        // The changed byte is in the tag, so the payload decrypts to the right text first and has
        // to be wiped when the check fails.
        bad[8 + plen + 2] ^= 4;
        EXPECT_EQ(aria_tls(rec, ccm, false, key, fixed, header(8 + plen + tag), bad), -1);
        EXPECT_EQ(to_hex(bad.data() + 8, plen), std::string(2 * plen, '0'));
        // A record too short for its tag is refused at the announcement.
        Bytes tiny(8 + tag);
        // The announced length is one byte less than an explicit IV and a tag need, even with no
        // payload, so the cipher call is not reached.
        EXPECT_EQ(aria_tls(rec, ccm, false, key, fixed, header(8 + tag - 1), tiny), -100);
    }
}

}  // namespace
