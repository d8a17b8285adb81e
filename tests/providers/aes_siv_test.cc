// AES-SIV through the cipher front end: RFC 5297 appendix A, the empty
// message, wrong tags, one use per key without "speed", and the parameters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cipher_fixture.h"
#include "internal/call.h"

using namespace tamzel_test;

namespace {

using SivCipher = ProviderCiphers;

// Owns one fetched cipher and one keyed context for a single direction. Opening goes set_tag, aad
// for each string, data, finish. Sealing goes aad, data, finish, with tag read once the message
// has been processed.
struct Siv {
    // The init takes the key as a bare pointer, so the caller must pass as many bytes as the named
    // cipher wants: 32 for AES-128-SIV. The IV is null because SIV derives its own from the input.
    // A failed fetch leaves ok false.
    Siv(VARL_LIBRARY_CONTEXT* libctx, const char* name, const Bytes& key, bool enc) {
        c = EVP_CIPHER_obtain(libctx, name, nullptr);
        ctx = EVP_CIPHER_CTX_alloc();
        ok = c && EVP_CipherInitFresh(ctx, c, key.data(), nullptr, enc ? 1 : 0);
    }
    ~Siv() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
    // A null output pointer is what marks the input as associated data. Each call hands over one
    // separate string, so the number and order of calls matter.
    bool aad(const Bytes& a) {
        int n = 0;
        return EVP_CipherProcess(ctx, nullptr, &n, a.data(), static_cast<int>(a.size()));
    }
    std::string data(const Bytes& in, Bytes* out_bytes = nullptr) {
        // The 0xAA fill makes an untouched buffer recognisable: zeros found afterwards must have
        // been written by the cipher.
        Bytes out(in.size() + 16, 0xAA);
        int n = 0;
        const bool ok_ = EVP_CipherProcess(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
        // Copied even when the call failed, so a test can look at what a refused message left
        // behind. The 16 spare bytes are cut off.
        if (out_bytes) *out_bytes = Bytes(out.begin(), out.begin() + static_cast<long>(in.size()));
        return ok_ ? to_hex(out.data(), static_cast<size_t>(n)) : "failed";
    }
    bool finish() {
        unsigned char b[16];
        int n = 0;
        // The update delivers the whole message, so the final call must succeed and add no bytes.
        return EVP_CipherFinish(ctx, b, &n) && n == 0;
    }
    std::string tag() {
        unsigned char t[16];
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", t, 16), VARL_PARAM_make_terminator()};
        return ProviderCiphers::get(ctx, p) ? to_hex(t, 16) : "failed";
    }
    bool set_tag(const Bytes& t) {
        // The parameter wants a writable pointer, hence the copy, which lives until the set call
        // returns. The size goes through unchecked so that a tag of wrong length can be tried.
        Bytes copy = t;
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("tag", copy.data(), copy.size()), VARL_PARAM_make_terminator()};
        return ProviderCiphers::set(ctx, p);
    }
    EVP_CIPHER* c = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool ok = false;
};

struct Example {
    const char* key;
    // One entry per associated string, fed in this order. In the second example the last entry is
    // the nonce, which SIV treats as one more string.
    std::vector<const char*> ad;
    const char* pt;
    // The synthetic IV, which serves as the tag. It is kept apart from ct because the front end
    // delivers the two separately.
    const char* v;
    const char* ct;
};
// The plaintexts are 14 and 47 bytes long, one below a block and one above, which the tag
// computation handles differently: a last string shorter than 16 bytes is padded first.
const Example kRfc5297[] = {
    {"fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff",
     {"101112131415161718191a1b1c1d1e1f2021222324252627"}, "112233445566778899aabbccddee",
     "85632d07c6e8f37f950acd320a2ecc93", "40c02b9690c4dc04daef7f6afe5c"},
    {"7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f",
     {"00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100", "102030405060708090a0",
      "09f911029d74e35bd84156c5635688c0"},
     "7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349562d414553",
     "7bdb6e3b432667eb06f4d14bff2fbd0f",
     "cb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3f748ba8af829ea64ad544a272e9c485b62a3fd5c0d"},
};

TEST_F(SivCipher, Rfc5297Examples) {
    for (const Example& x : kRfc5297) {
        Siv e(libctx_, "AES-128-SIV", hex(x.key), true);
        ASSERT_TRUE(e.ok);
        // All associated strings go in before the data, because the tag computed over them is also
        // the starting counter of the encryption.
        for (const char* a : x.ad) ASSERT_TRUE(e.aad(hex(a)));
        EXPECT_EQ(e.data(hex(x.pt)), x.ct);
        EXPECT_EQ(e.tag(), x.v);
        EXPECT_TRUE(e.finish());

        Siv d(libctx_, "AES-128-SIV", hex(x.key), false);
        // The expected tag must be known before the ciphertext arrives, since data itself compares
        // it and fails on a mismatch.
        ASSERT_TRUE(d.set_tag(hex(x.v)));
        for (const char* a : x.ad) ASSERT_TRUE(d.aad(hex(a)));
        EXPECT_EQ(d.data(hex(x.ct)), x.pt);
        EXPECT_TRUE(d.finish());
    }
}

TEST_F(SivCipher, LengthsOfEveryKeySize) {
    for (auto [name, len] : {std::pair{"AES-128-SIV", 32}, std::pair{"AES-192-SIV", 48}, std::pair{"AES-256-SIV", 64}}) {
        EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, name, nullptr);
        ASSERT_NE(c, nullptr) << name;
        // SIV takes two AES keys in one, so the length is double the one in the name: 2 * 16 = 32
        // for AES-128-SIV.
        EXPECT_EQ(EVP_CIPHER_key_length_of(c), len);
        EXPECT_EQ(EVP_CIPHER_iv_length_of(c), 0);
        EVP_CIPHER_release(c);
        Siv e(libctx_, name, Bytes(static_cast<size_t>(len), 9), true), d(libctx_, name, Bytes(static_cast<size_t>(len), 9), false);
        ASSERT_TRUE(e.ok && d.ok);
        const Bytes msg(33, 0x5c);
        Bytes ct;
        // The hex result is dropped and the raw bytes kept for opening. 33 bytes make two whole
        // blocks and one odd byte.
        e.data(msg, &ct);
        ASSERT_TRUE(d.set_tag(hex(e.tag())));
        EXPECT_EQ(d.data(ct), to_hex(msg)) << name;
    }
}

// An empty message seals with its tag and opens against it.
TEST_F(SivCipher, EmptyMessageHasATag) {
    const Bytes key = hex(kRfc5297[0].key), ad = hex(kRfc5297[0].ad[0]);
    Siv e(libctx_, "AES-128-SIV", key, true);
    ASSERT_TRUE(e.aad(ad));
    // No data call is made, so it is finish that computes the tag over the associated string and
    // the empty message.
    ASSERT_TRUE(e.finish());
    const std::string tag = e.tag();
    ASSERT_NE(tag, "failed");
    // 32 zero digits would be a 16-byte tag still in a cleared state.
    EXPECT_NE(tag, std::string(32, '0'));
    Siv d(libctx_, "AES-128-SIV", key, false);
    ASSERT_TRUE(d.set_tag(hex(tag)));
    ASSERT_TRUE(d.aad(ad));
    EXPECT_TRUE(d.finish());
    Siv bad(libctx_, "AES-128-SIV", key, false);
    Bytes wrong = hex(tag);
    wrong[0] ^= 1;
    ASSERT_TRUE(bad.set_tag(wrong));
    ASSERT_TRUE(bad.aad(ad));
    // Without a data call the mismatch can first show here, so finish has to do the comparison
    // itself.
    EXPECT_FALSE(bad.finish());
}

TEST_F(SivCipher, WrongTagLeavesZerosAndFinalFails) {
    const Example& x = kRfc5297[0];
    Siv d(libctx_, "AES-128-SIV", hex(x.key), false);
    Bytes t = hex(x.v);
    t[15] ^= 0x80;
    ASSERT_TRUE(d.set_tag(t));
    ASSERT_TRUE(d.aad(hex(x.ad[0])));
    Bytes out;
    EXPECT_EQ(d.data(hex(x.ct), &out), "failed");
    // The buffer held 0xAA before the call, so all 14 zeros prove that the unauthenticated
    // plaintext was wiped.
    EXPECT_EQ(out, Bytes(out.size(), 0));
    // The failure sticks: a caller that ignored the result of data still learns of it here.
    EXPECT_FALSE(d.finish());
    EXPECT_FALSE(d.set_tag(Bytes(15, 0)));
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 103);
}

TEST_F(SivCipher, StringsInOrderAndEmptyStrings) {
    const Bytes key(32, 3), a = hex("0102"), b = hex("0304"), msg(10, 1);
    // A fresh context for each list, because one key setting serves one message. The data call is
    // needed to produce the tag, and its ciphertext is not looked at.
    auto tag_of = [&](const std::vector<Bytes>& ads) {
        Siv e(libctx_, "AES-128-SIV", key, true);
        for (const Bytes& s : ads) EXPECT_TRUE(e.aad(s));
        e.data(msg);
        return e.tag();
    };
    EXPECT_NE(tag_of({a, b}), tag_of({b, a}));
    EXPECT_EQ(tag_of({a, {}, b}), tag_of({a, b}));  // an empty update absorbs nothing
}

TEST_F(SivCipher, OneMessagePerKeyUnlessSpeed) {
    const Bytes key(32, 3), msg(10, 1);
    Siv e(libctx_, "AES-128-SIV", key, true);
    EXPECT_NE(e.data(msg), "failed");
    EXPECT_EQ(e.data(msg), "failed");
    unsigned int speed = 1;
    VARL_PARAM p[] = {VARL_PARAM_make_uint("speed", &speed), VARL_PARAM_make_terminator()};
    // Set on the live context without a new init, so it lifts the refusal met just before.
    ASSERT_TRUE(ProviderCiphers::set(e.ctx, p));
    EXPECT_NE(e.data(msg), "failed");
    // The second success matters: a single one could also come from a counter that had merely been
    // reset.
    EXPECT_NE(e.data(msg), "failed");
}

// While encrypting a "tag" record is passed over, and the rest of the array
// is still read: a wrong "keylen" beside it fails the call.
TEST_F(SivCipher, TagWhileEncryptingDoesNotHideTheRest) {
    Siv e(libctx_, "AES-128-SIV", Bytes(32, 3), true);
    unsigned char t[16] = {};
    size_t keylen = 31, good = 32;
    // The tag stands first, so a reader that stopped at it would miss the bad keylen of 31 and
    // report success.
    VARL_PARAM bad[] = {VARL_PARAM_make_octet_string("tag", t, 16), VARL_PARAM_make_size("keylen", &keylen),
                        VARL_PARAM_make_terminator()};
    EXPECT_FALSE(ProviderCiphers::set(e.ctx, bad));
    VARL_PARAM fine[] = {VARL_PARAM_make_octet_string("tag", t, 16), VARL_PARAM_make_size("keylen", &good),
                         VARL_PARAM_make_terminator()};
    EXPECT_TRUE(ProviderCiphers::set(e.ctx, fine));
    Siv d(libctx_, "AES-128-SIV", Bytes(32, 3), false);
    EXPECT_EQ(d.tag(), "failed");  // only while encrypting
}

TEST_F(SivCipher, CopyGoesOnAlike) {
    const Bytes key(32, 3), a = hex("0102"), b = hex("0304"), msg(20, 1);
    Siv e(libctx_, "AES-128-SIV", key, true), ref(libctx_, "AES-128-SIV", key, true);
    ASSERT_TRUE(e.aad(a));
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_alloc();
    ASSERT_TRUE(EVP_CIPHER_CTX_copy(copy, e.ctx));
    // Disposed of before the copy goes on. A copy that shared state with its source would now work
    // on released memory.
    EVP_CIPHER_CTX_dispose(e.ctx);
    // Handing the copy to e lets its destructor release it.
    e.ctx = copy;
    ASSERT_TRUE(e.aad(b));
    ASSERT_TRUE(ref.aad(a));
    ASSERT_TRUE(ref.aad(b));
    EXPECT_EQ(e.data(msg), ref.data(msg));
    EXPECT_EQ(e.tag(), ref.tag());
}

}  // namespace
