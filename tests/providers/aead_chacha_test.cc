// ChaCha20 and ChaCha20-Poly1305 through the front end: RFC 8439 sections
// 2.4.2 and 2.8.2 and Appendix A, in one call and in pieces of every size
// 1..64; the counter carry, the parameters, the tag rules and the
// tampering table.
#include <cstring>
#include <string>

#include "aead_util.h"
#include "internal/err.h"
#include "support/vectors.h"
#include "varnel/chacha.h"
#include "varnel/err.h"

namespace {

using namespace aead_test;
using tamzel_test::load_vectors;

// Packs a provider reason with its library number, because ERR_peek_newest_code returns the packed
// value; the same reason raised under another library would not match.
uint32_t prov_reason(int r) { return ERR_PACK_CODE(ERR_LIB_PROV, r); }

// The 16-byte IV: the initial block counter (little-endian), then the nonce.
Bytes chacha_iv(uint32_t counter, const Bytes& nonce) {
    // Lowest byte first: counter 1 becomes 01 00 00 00, and 0xFFFFFFFF becomes four ff bytes. The
    // casts are required, since narrowing inside braces does not compile.
    Bytes iv = {static_cast<uint8_t>(counter), static_cast<uint8_t>(counter >> 8), static_cast<uint8_t>(counter >> 16),
                static_cast<uint8_t>(counter >> 24)};
    return concat(iv, nonce);
}

// Encrypts on a context of its own, so no state passes between calls. A chunk of 0 means one
// update with the whole input; any other value is the piece size. A failing init, update or final
// gives nullopt.
std::optional<Bytes> chacha(const Bytes& key, const Bytes& iv, const Bytes& in, size_t chunk = 0) {
    Ctx c("ChaCha20");
    if (!c.init(true, &key, &iv)) return std::nullopt;
    // A stream cipher adds neither padding nor tag, so the output is exactly as long as the input.
    Bytes out(in.size());
    if (!c.update(in, &out, chunk) || !c.final()) return std::nullopt;
    return out;
}

// Takes the bytes up to the terminating NUL and leaves the NUL out, so a text with an embedded
// zero byte would be cut there.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

// 114 bytes: one full 64-byte ChaCha20 block and 50 bytes of a second. The plain cipher's first
// case and the AEAD sample both encrypt it.
const char* kSunscreen =
    "Ladies and Gentlemen of the class of '99: If I could offer you only one tip for the future, sunscreen would "
    "be it.";

TEST(Chacha20Vectors, Rfc8439Section242AndAppendixA2) {
    struct Case {
        Bytes key, iv, pt, ct;
    };
    std::vector<Case> cases;
    // This case starts at block counter 1, so the IV begins 01 00 00 00 and the 12 nonce bytes
    // follow.
    cases.push_back({hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"),
                     chacha_iv(1, hex("000000000000004a00000000")), text(kSunscreen),
                     hex("6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0b"
                         "f91b65c5524733ab8f593dabcd62b3571639d624e65152ab8f530c359f0861d8"
                         "07ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
                         "5af90bbf74a35be6b40b8eedf2785e42874d")});
    // The file keeps counter and nonce as separate fields; chacha_iv joins them into the single IV
    // that the cipher takes.
    for (const auto& v : load_vectors("rfc7539/ChaCha20/rfc7539.txt"))
        cases.push_back({v.bytes("KEY"), chacha_iv(static_cast<uint32_t>(v.num("INITIAL_BLOCK_COUNTER")),
                                                   v.bytes("NONCE")),
                         v.bytes("PLAINTEXT"), v.bytes("CIPHERTEXT")});
    // One case above and three from the file. Without this count a missing or shortened file would
    // let the test pass on fewer vectors.
    ASSERT_EQ(cases.size(), 4u);
    for (const Case& c : cases) {
        // Sizes that do not divide 64 make pieces straddle a block, so key stream left over from
        // one update has to serve the next. At 64 each full piece is exactly one block.
        for (size_t chunk = 0; chunk <= 64; ++chunk) {
            auto ct = chacha(c.key, c.iv, c.pt, chunk);
            ASSERT_TRUE(ct) << chunk;
            EXPECT_EQ(to_hex(*ct), to_hex(c.ct)) << "piece " << chunk;
        }
        // Decryption applies the same key stream, but the context is set up for the other
        // direction, so that path gets its own check.
        Ctx d("ChaCha20");
        ASSERT_TRUE(d.init(false, &c.key, &c.iv));
        Bytes pt(c.ct.size());
        ASSERT_TRUE(d.update(c.ct, &pt, 0) && d.final());
        EXPECT_EQ(pt, c.pt);
    }
}

TEST(Chacha20, UnevenPiecesAndTheCounterCarry) {
    const Bytes key = message(32, 1), nonce = message(12, 2), pt = message(100, 3);
    const Bytes iv = chacha_iv(7, nonce);
    Ctx c("ChaCha20");
    ASSERT_TRUE(c.init(true, &key, &iv));
    Bytes out(100);
    // The cuts fall at 1 and 64: the first piece leaves 63 bytes of a block unused, the second
    // takes exactly those, and the third starts a new block and stops after 36 bytes.
    int n1 = 0, n2 = 0, n3 = 0;
    ASSERT_TRUE(EVP_CipherProcess(c.ctx, out.data(), &n1, pt.data(), 1));
    ASSERT_TRUE(EVP_CipherProcess(c.ctx, out.data() + 1, &n2, pt.data() + 1, 63));
    ASSERT_TRUE(EVP_CipherProcess(c.ctx, out.data() + 64, &n3, pt.data() + 64, 36));
    // Each call reports only its own output. A sum of 100 before any final shows that nothing is
    // held back.
    EXPECT_EQ(n1 + n2 + n3, 100);
    EXPECT_EQ(out, *chacha(key, iv, pt));

    // Counter 2^32 - 1: the next block uses counter 0 and the first nonce word plus one.
    uint32_t k[8], ctr[4];
    // Loads the key as little-endian words: bytes 01 02 03 04 give 0x04030201. The top byte is
    // widened first, because as a plain int a value of 0x80 or more shifted by 24 would reach the
    // sign bit.
    for (int i = 0; i < 8; ++i) k[i] = key[4 * i] | key[4 * i + 1] << 8 | key[4 * i + 2] << 16 | uint32_t{key[4 * i + 3]} << 24;
    for (int i = 0; i < 3; ++i)
        ctr[1 + i] = nonce[4 * i] | nonce[4 * i + 1] << 8 | nonce[4 * i + 2] << 16 | uint32_t{nonce[4 * i + 3]} << 24;
    // Encrypting zeros yields the key stream itself, so the comparison shows directly which
    // counter each block used.
    const Bytes zeros(128, 0);
    Bytes want(128);
    // The expected stream is built from two one-block calls with the counter words set by hand, so
    // the reference does not depend on how the core carries past 2^32 - 1.
    ctr[0] = 0xFFFFFFFF;
    chacha20_keystream_xor(want.data(), zeros.data(), 64, k, ctr);
    ctr[0] = 0;
    ctr[1] += 1;
    chacha20_keystream_xor(want.data() + 64, zeros.data(), 64, k, ctr);
    // The wrap lies at byte 64. One call crosses it inside a single update, one-byte pieces meet
    // it between two updates, and with 50 the second piece (bytes 50 to 99) spans it.
    for (size_t chunk : {size_t{0}, size_t{1}, size_t{50}}) {
        EXPECT_EQ(to_hex(*chacha(key, chacha_iv(0xFFFFFFFF, nonce), zeros, chunk)), to_hex(want)) << chunk;
    }
}

TEST(Chacha20, FixedLengthsAndNoDuplicate) {
    Ctx c("ChaCha20");
    // Neither key nor IV is needed to read or set the lengths.
    ASSERT_TRUE(c.init(true, nullptr, nullptr));
    EXPECT_EQ(c.get_size("keylen"), size_t{32});
    EXPECT_EQ(c.get_size("ivlen"), size_t{16});
    // Emptied first, so that the code read below can only come from the refused call.
    ERR_empty_queue();
    EXPECT_NE(c.set_size("keylen", 16), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(105));
    // Setting the length the cipher already has is accepted; only a different one is an error.
    EXPECT_EQ(c.set_size("keylen", 32), 1);
    // 12 is the length of the nonce alone. The IV of this cipher also carries the four counter
    // bytes, so only 16 fits.
    EXPECT_NE(c.set_size("ivlen", 12), 1);
    EXPECT_EQ(EVP_CIPHER_iv_length_of(c.cipher), 16);
    EXPECT_EQ(EVP_CIPHER_key_length_of(c.cipher), 32);
    const Bytes key = message(32), iv = message(16);
    ASSERT_TRUE(c.init(true, &key, &iv));
    // The source context is fully keyed by now, so the refusal is not due to missing state. The
    // target is allocated here and must be disposed of whether or not the copy succeeds.
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_alloc();
    EXPECT_NE(EVP_CIPHER_CTX_copy(copy, c.ctx), 1);
    EVP_CIPHER_CTX_dispose(copy);
}

struct Aead {
    Bytes key, nonce, aad, pt, ct, tag;
};

// Returns a new value on each call, so a test may alter its copy freely. The nonce is the bare 12
// bytes: unlike the plain cipher's IV it has no counter in front.
Aead sunscreen() {
    return {hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f"), hex("070000004041424344454647"),
            hex("50515253c0c1c2c3c4c5c6c7"), text(kSunscreen),
            hex("d31a8d34648e60db7b86afbc53ef7ec2a4aded51296e08fea9e2b5a736ee62d63dbea45e8ca9671282fafb69da92728b"
                "1a71de0a9e060b2905d6a5b67ecd3b3692ddbd7f2d778b8c9803aee328091b58fab324e4fad675945585808b4831d7bc"
                "3ff4def08e4b7a9de576d26586cec64b6116"),
            hex("1ae10b594f09e26a7e902ecbd0600691")};
}

TEST(ChachaPolyVectors, Rfc8439Section282InOneCallAndInPieces) {
    const Aead v = sunscreen();
    for (size_t chunk = 0; chunk <= 64; ++chunk) {
        auto s = seal("ChaCha20-Poly1305", v.key, v.nonce, v.aad, v.pt, 16, chunk);
        ASSERT_TRUE(s) << chunk;
        EXPECT_EQ(to_hex(s->out), to_hex(v.ct)) << "piece " << chunk;
        EXPECT_EQ(to_hex(s->tag), to_hex(v.tag)) << "piece " << chunk;
        // open yields an optional, so a refused tag fails this comparison just as wrong plaintext
        // would.
        EXPECT_EQ(open("ChaCha20-Poly1305", v.key, v.nonce, v.aad, v.ct, v.tag, chunk), v.pt) << chunk;
    }
}

// One context for several messages: an AAD-only message, a message cut
// short of its first block, then the RFC message under a new nonce; each
// nonce's key stream comes from that nonce alone.
TEST(ChachaPolyVectors, ReusedContextStartsEachMessageAfresh) {
    const Aead v = sunscreen();
    Ctx c("ChaCha20-Poly1305");
    // Differs from the RFC nonce in its last byte only, 48 instead of 47.
    const Bytes other = hex("070000004041424344454648");
    ASSERT_TRUE(c.init(true, &v.key, &other));
    // A null output marks the input as AAD. The message ends here without any text.
    ASSERT_TRUE(c.update(v.aad, nullptr, 0) && c.final());
    const Bytes short_pt(10, 0x41);
    Bytes short_ct(10);
    // A null key keeps the one from the first init, while the nonce, though equal to the last,
    // opens a new message.
    ASSERT_TRUE(c.init(true, nullptr, &other));
    // Pieces of 3, 3, 3 and 1 bytes stop well inside the first 64-byte block, so most of its key
    // stream is left over. The next message must not pick up that rest.
    ASSERT_TRUE(c.update(short_pt, &short_ct, 3) && c.final());
    const auto fresh = seal("ChaCha20-Poly1305", v.key, other, {}, short_pt, 16);
    ASSERT_TRUE(fresh);
    EXPECT_EQ(to_hex(short_ct), to_hex(fresh->out));
    // The same context first encrypts and then decrypts, still under the key given at the start.
    for (bool enc : {true, false}) {
        ASSERT_TRUE(c.init(enc, nullptr, &v.nonce));
        // A decryption needs the expected tag before its final, which does the check; an
        // encryption produces the tag instead.
        if (!enc) {
            ASSERT_EQ(c.set_octets("tag", v.tag), 1);
        }
        Bytes out(v.pt.size());
        ASSERT_TRUE(c.update(v.aad, nullptr, 0) && c.update(enc ? v.pt : v.ct, &out, 0) && c.final()) << enc;
        EXPECT_EQ(to_hex(out), to_hex(enc ? v.ct : v.pt));
        if (enc) {
            EXPECT_EQ(to_hex(*c.get_octets("tag", 16)), to_hex(v.tag));
        }
    }
}

// Appendix A.5: a decryption of a published message.
TEST(ChachaPolyVectors, Rfc8439AppendixA5Decryption) {
    const Bytes key = hex("1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0");
    const Bytes nonce = hex("000000000102030405060708"), aad = hex("f33388860000000000004e91");
    const Bytes ct = hex(
        "64a0861575861af460f062c79be643bd5e805cfd345cf389f108670ac76c8cb24c6cfc18755d43eea09ee94e382d26b0bdb7b73c"
        "321b0100d4f03b7f355894cf332f830e710b97ce98c8a84abd0b948114ad176e008d33bd60f982b1ff37c8559797a06ef4f0ef61"
        "c186324e2b3506383606907b6a7c02b0f9f6157b53c867e4b9166c767b804d46a59b5216cde7a4e99040c5a40433225ee282a1b0"
        "a06c523eaf4534d7f83fa1155b0047718cbc546a0d072b04b3564eea1b422273f548271a0bb2316053fa76991955ebd63159434e"
        "cebb4e466dae5a1073a6727627097a1049e617d91d361094fa68f0ff77987130305beaba2eda04df997b714d6c6f2c29a6ad5cb4"
        "022b02709b");
    const Bytes tag = hex("eead9d67890cbb22392336fea1851f38");
    // The escapes are the UTF-8 bytes of the curly quotes, three bytes each, and text counts them
    // as bytes.
    const Bytes want = text(
        "Internet-Drafts are draft documents valid for a maximum of six months and may be updated, replaced, or "
        "obsoleted by other documents at any time. It is inappropriate to use Internet-Drafts as reference "
        "material or to cite them other than as /\xe2\x80\x9cwork in progress./\xe2\x80\x9d");
    for (size_t chunk = 0; chunk <= 64; ++chunk) {
        EXPECT_EQ(open("ChaCha20-Poly1305", key, nonce, aad, ct, tag, chunk), want) << chunk;
    }
}

TEST(ChachaPolyTamper, EveryFlippedBitIsRefused) {
    const Aead v = sunscreen();
    // Takes its bytes by value, so the sample stays intact for the next round. Bits count from the
    // low end of each byte: bit 10 is byte 1, mask 0x04.
    auto flip = [](Bytes b, size_t bit) {
        b[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        return b;
    };
    // The tag is 16 bytes, hence 128 bits. The bit number doubles as the piece size here, so 0 is
    // one call and sizes beyond the message length occur too.
    for (size_t bit = 0; bit < 128; ++bit)
        EXPECT_FALSE(open("ChaCha20-Poly1305", v.key, v.nonce, v.aad, v.ct, flip(v.tag, bit))) << "tag " << bit;
    // 114 bytes of ciphertext make 912 separate attempts, each with a single bit changed.
    for (size_t bit = 0; bit < v.ct.size() * 8; ++bit)
        EXPECT_FALSE(open("ChaCha20-Poly1305", v.key, v.nonce, v.aad, flip(v.ct, bit), v.tag)) << "ct " << bit;
    for (size_t bit = 0; bit < v.aad.size() * 8; ++bit)
        EXPECT_FALSE(open("ChaCha20-Poly1305", v.key, v.nonce, flip(v.aad, bit), v.ct, v.tag)) << "aad " << bit;
    for (size_t bit = 0; bit < v.nonce.size() * 8; ++bit)
        EXPECT_FALSE(open("ChaCha20-Poly1305", v.key, flip(v.nonce, bit), v.aad, v.ct, v.tag)) << "nonce " << bit;
}

TEST(ChachaPolyTags, ShortTagsNoTagAndTheSpentNonce) {
    const Aead v = sunscreen();
    // Eight bytes of tag check those eight bytes.
    EXPECT_EQ(open("ChaCha20-Poly1305", v.key, v.nonce, v.aad, v.ct, Bytes(v.tag.begin(), v.tag.begin() + 8)), v.pt);
    Bytes bad8(v.tag.begin(), v.tag.begin() + 8);
    // Changes the last of the eight bytes, which shows that the comparison runs to the end of the
    // shortened tag.
    bad8[7] ^= 1;
    EXPECT_FALSE(open("ChaCha20-Poly1305", v.key, v.nonce, v.aad, v.ct, bad8));
    {
        Ctx d("ChaCha20-Poly1305");
        ASSERT_TRUE(d.init(false, &v.key, &v.nonce));
        ERR_empty_queue();
        // An empty tag is an error when it is set, so it cannot count as a tag of length zero that
        // matches anything.
        EXPECT_NE(d.set_octets("tag", {}), 1);
        EXPECT_EQ(ERR_peek_newest_code(), prov_reason(118));
        Bytes pt(v.ct.size());
        // The updates succeed and write plaintext before anything is verified. Only the final says
        // whether that text may be used.
        ASSERT_TRUE(d.update(v.aad, nullptr, 0) && d.update(v.ct, &pt, 0));
        EXPECT_FALSE(d.final());
        // The right tag comes too late: the nonce has served its message.
        ASSERT_EQ(d.set_octets("tag", v.tag), 1);
        EXPECT_FALSE(d.final());
        ERR_empty_queue();
        // A decrypting context does not hand out a tag, even after a correct one was set on it.
        EXPECT_FALSE(d.get_octets("tag", 16));
        EXPECT_EQ(ERR_peek_newest_code(), prov_reason(119));
    }
    Ctx e("ChaCha20-Poly1305");
    ASSERT_TRUE(e.init(true, &v.key, &v.nonce));
    Bytes ct(v.pt.size());
    ASSERT_TRUE(e.update(v.aad, nullptr, 0) && e.update(v.pt, &ct, 0) && e.final());
    // The first final ended the message, so a second one and any further text are refused until a
    // nonce is supplied again.
    EXPECT_FALSE(e.final());
    EXPECT_FALSE(e.update(v.pt, &ct, 0));
    // A key alone does not make the spent nonce usable again.
    ASSERT_TRUE(e.init(true, &v.key, nullptr));
    EXPECT_FALSE(e.update(v.pt, &ct, 0));
    ERR_empty_queue();
    // The mirror of the rule above: an encrypting context makes its tag and does not accept one.
    EXPECT_NE(e.set_octets("tag", v.tag), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(120));
    // Lengths just outside 1 to 16 are refused, and the failed reads leave the finished tag
    // readable below.
    for (size_t n : {0, 17}) EXPECT_FALSE(e.get_octets("tag", n)) << n;
    EXPECT_EQ(to_hex(*e.get_octets("tag", 16)), to_hex(v.tag));
    // A new nonce, a new message.
    ASSERT_TRUE(e.init(true, nullptr, &v.nonce));
    ASSERT_TRUE(e.update(v.aad, nullptr, 0) && e.update(v.pt, &ct, 0) && e.final());
    EXPECT_EQ(ct, v.ct);
}

TEST(ChachaPolyParams, LengthsAndRefusedTlsAad) {
    Ctx c("ChaCha20-Poly1305");
    ASSERT_TRUE(c.init(false, nullptr, nullptr));
    EXPECT_EQ(c.get_size("ivlen"), size_t{12});
    EXPECT_EQ(c.get_size("keylen"), size_t{32});
    // No tag has been set on this decrypting context yet, so its length reads 0.
    EXPECT_EQ(c.get_size("taglen"), size_t{0});
    ERR_empty_queue();
    // One byte above the 12-byte nonce is refused, whereas 8 is accepted further down.
    EXPECT_NE(c.set_size("ivlen", 13), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(109));
    EXPECT_NE(c.set_size("keylen", 16), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(105));
    // The IV at init is 12 bytes whatever "ivlen" says.
    ASSERT_EQ(c.set_size("ivlen", 8), 1);
    const Bytes key = message(32), iv = message(12);
    EXPECT_FALSE(c.init(false, &key, &iv));
    ASSERT_EQ(c.set_size("ivlen", 12), 1);
    ASSERT_TRUE(c.init(false, &key, &iv));
    // A TLS AAD has 13 bytes, so 12 is one short. The next call has the right size but announces a
    // 15-byte record, which cannot hold the 16-byte tag.
    EXPECT_NE(c.set_octets("tlsaad", message(12)), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(115));
    EXPECT_NE(c.set_octets("tlsaad", tls_aad(0, 15)), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(115));
    // The fixed IV for TLS must be the whole 12-byte nonce, as the sequence number is XORed into
    // it rather than appended.
    EXPECT_NE(c.set_octets("tlsivfixed", message(8)), 1);
    EXPECT_EQ(ERR_peek_newest_code(), prov_reason(109));
    EXPECT_EQ(EVP_CIPHER_iv_length_of(c.cipher), 12);
    EXPECT_EQ(EVP_CIPHER_key_length_of(c.cipher), 32);
}

}  // namespace
