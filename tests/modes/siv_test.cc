// SIV: RFC 5297 appendix A through the cipher front end's AES-CBC (for CMAC)
// and AES-CTR, the message-length branches, use counting, tags and copies.
#include <gtest/gtest.h>

#include <string>

#include "internal/mem.h"
#include "internal/siv.h"
#include "support/hex.h"
#include "varnel/err.h"
#include "varnel/provider.h"

using namespace tamzel_test;

namespace {

// Owns one reference to each cipher for as long as the object lives. The null first argument means
// the default library context, so these ciphers don't depend on any context a test creates for
// itself.
struct Ciphers {
    Ciphers()
        : cbc(EVP_CIPHER_obtain(nullptr, "AES-128-CBC", nullptr)), ctr(EVP_CIPHER_obtain(nullptr, "AES-128-CTR", nullptr)) {}
    ~Ciphers() {
        EVP_CIPHER_release(cbc);
        EVP_CIPHER_release(ctr);
    }
    EVP_CIPHER* cbc;
    EVP_CIPHER* ctr;
};

// One keyed SIV state together with the ciphers it was set up from. The length 16 passed to the
// set-up is that of one half: SIV takes two AES-128 keys back to back, so key must hold 32 bytes.
// The result lands in ok, which a test checks itself, because a constructor can't use ASSERT.
struct Siv {
    explicit Siv(const Bytes& key) { ok = varl_siv128_setup(&s, key.data(), 16, c.cbc, c.ctr, nullptr, nullptr); }
    ~Siv() { varl_siv128_wipe(&s); }
    // Gives the tag as 32 hex digits. "failed" can't match any expected tag, and two failures give
    // equal strings, so a test that wants two tags to differ fails as well.
    std::string tag() {
        unsigned char t[16];
        return varl_siv128_get_tag(&s, t, 16) ? to_hex(t, 16) : "failed";
    }
    // Declared ahead of s so that the ciphers exist when the constructor body sets up the state.
    // On the way out the destructor body wipes s first and only then are the ciphers released.
    Ciphers c;
    SIV128_STATE s{};
    int ok;
};

// Two 16-byte halves: fffe...f1f0 keys the CMAC and f0f1...feff keys the counter mode.
const char* const kKeyA1 = "fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff";

// A.1: deterministic, one string of associated data.
TEST(Siv, Rfc5297A1) {
    Siv e(hex(kKeyA1));
    ASSERT_TRUE(e.ok);
    const Bytes ad = hex("101112131415161718191a1b1c1d1e1f2021222324252627"), pt = hex("112233445566778899aabbccddee");
    ASSERT_TRUE(varl_siv128_absorb_aad(&e.s, ad.data(), ad.size()));
    // The ciphertext is as long as the plaintext, here 14 bytes. The tag is kept in the state and
    // fetched separately.
    Bytes ct(pt.size());
    ASSERT_EQ(varl_siv128_seal(&e.s, pt.data(), ct.data(), pt.size()), 1);
    EXPECT_EQ(e.tag(), "85632d07c6e8f37f950acd320a2ecc93");
    EXPECT_EQ(to_hex(ct), "40c02b9690c4dc04daef7f6afe5c");
    EXPECT_EQ(varl_siv128_final_status(&e.s), 0);

    Siv d(hex(kKeyA1));
    const Bytes tag = hex("85632d07c6e8f37f950acd320a2ecc93");
    // SIV derives the counter start from the tag, so the tag must be in place before opening. The
    // associated data must also be absorbed before the message.
    ASSERT_TRUE(varl_siv128_put_tag(&d.s, tag.data(), 16));
    ASSERT_TRUE(varl_siv128_absorb_aad(&d.s, ad.data(), ad.size()));
    Bytes back(ct.size());
    ASSERT_EQ(varl_siv128_open(&d.s, ct.data(), back.data(), ct.size()), 1);
    EXPECT_EQ(back, pt);
}

// A.2: nonce-based, three strings (the nonce last).
TEST(Siv, Rfc5297A2) {
    Siv e(hex("7f7e7d7c7b7a79787776757473727170404142434445464748494a4b4c4d4e4f"));
    ASSERT_TRUE(e.ok);
    // Strings of 40, 10 and 16 bytes. Each absorb call is one string of its own; joining them into
    // a single call would give another tag.
    for (const char* ad : {"00112233445566778899aabbccddeeffdeaddadadeaddadaffeeddccbbaa99887766554433221100",
                           "102030405060708090a0", "09f911029d74e35bd84156c5635688c0"}) {
        const Bytes a = hex(ad);
        ASSERT_TRUE(varl_siv128_absorb_aad(&e.s, a.data(), a.size()));
    }
    const Bytes pt = hex("7468697320697320736f6d6520706c61696e7465787420746f20656e6372797074207573696e67205349562d414553");
    Bytes ct(pt.size());
    ASSERT_EQ(varl_siv128_seal(&e.s, pt.data(), ct.data(), pt.size()), 1);
    EXPECT_EQ(e.tag(), "7bdb6e3b432667eb06f4d14bff2fbd0f");
    EXPECT_EQ(to_hex(ct), "cb900f2fddbe404326601965c889bf17dba77ceb094fa663b7a3f748ba8af829ea64ad544a272e9c485b62a3fd5c0d");
}

// Round trips across the padded branch (under 16 bytes) and the xor-end one.
TEST(Siv, MessageLengthBranchesRoundTrip) {
    // 0, 1 and 15 stay below one block, 16 is the first length on the other branch, and 17 and 47
    // (two blocks and 15 bytes) end in a partial block.
    for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{47}}) {
        SCOPED_TRACE(n);
        Bytes pt(n);
        for (size_t i = 0; i < n; ++i) pt[i] = static_cast<uint8_t>(i * 7);
        Siv e(hex(kKeyA1));
        // One byte more than the message, so that data() points at real storage even when n is 0.
        // The spare byte takes no part in the comparison below.
        Bytes ct(n + 1);
        // An empty message seals too, with its tag.
        ASSERT_EQ(varl_siv128_seal(&e.s, pt.data(), ct.data(), n), 1);
        EXPECT_EQ(varl_siv128_final_status(&e.s), 0);
        Siv d(hex(kKeyA1));
        unsigned char tag[16];
        ASSERT_TRUE(varl_siv128_get_tag(&e.s, tag, 16));
        ASSERT_TRUE(varl_siv128_put_tag(&d.s, tag, 16));
        Bytes back(n + 1);
        ASSERT_EQ(varl_siv128_open(&d.s, ct.data(), back.data(), n), 1);
        EXPECT_EQ(Bytes(back.begin(), back.begin() + static_cast<long>(n)), pt);
    }
}

TEST(Siv, UsesTagsAndWrongTags) {
    Siv e(hex(kKeyA1));
    const Bytes pt(20, 5);
    Bytes ct(20);
    ASSERT_EQ(varl_siv128_seal(&e.s, pt.data(), ct.data(), 20), 1);
    EXPECT_EQ(varl_siv128_seal(&e.s, pt.data(), ct.data(), 20), 0);  // one use per set-up
    // With reuse allowed, the state that has just refused a second message takes one again.
    varl_siv128_set_reuse_mode(&e.s, 1);
    EXPECT_EQ(varl_siv128_seal(&e.s, pt.data(), ct.data(), 20), 1);
    // 17 bytes, so that the overlong length has real memory behind it. The first 16 later serve as
    // the wrong tag.
    unsigned char t[17] = {};
    EXPECT_FALSE(varl_siv128_put_tag(&e.s, t, 15));
    EXPECT_FALSE(varl_siv128_put_tag(&e.s, t, 17));
    EXPECT_FALSE(varl_siv128_get_tag(&e.s, t, 15));

    Siv d(hex(kKeyA1));
    ASSERT_TRUE(varl_siv128_put_tag(&d.s, t, 16));
    // Filled with 0xAA, so that the zeros expected below can only come from the failed open
    // clearing its output.
    Bytes out(20, 0xAA);
    EXPECT_EQ(varl_siv128_open(&d.s, ct.data(), out.data(), 20), 0);
    EXPECT_EQ(out, Bytes(20, 0));
    EXPECT_EQ(varl_siv128_final_status(&d.s), -1);
}

// Associated data goes into the tag in order; a copy goes on alike.
TEST(Siv, OrderOfStringsAndCopies) {
    const Bytes a = hex("0011"), b = hex("2233"), pt(10, 1);
    Bytes ct(10);
    Siv x(hex(kKeyA1)), y(hex(kKeyA1));
    varl_siv128_absorb_aad(&x.s, a.data(), 2);
    // Taken after "0011" and before "2233": the copy already carries the first string and needs
    // only the second to reach the same tag as x. All the seals write to the same ct, since only
    // the tags are compared.
    SIV128_STATE copy{};
    ASSERT_TRUE(varl_siv128_duplicate_into(&copy, &x.s));
    copy.crypto_ok = 1;
    varl_siv128_absorb_aad(&x.s, b.data(), 2);
    varl_siv128_seal(&x.s, pt.data(), ct.data(), 10);
    varl_siv128_absorb_aad(&y.s, b.data(), 2);
    varl_siv128_absorb_aad(&y.s, a.data(), 2);
    varl_siv128_seal(&y.s, pt.data(), ct.data(), 10);
    EXPECT_NE(x.tag(), y.tag());
    varl_siv128_absorb_aad(&copy, b.data(), 2);
    ASSERT_EQ(varl_siv128_seal(&copy, pt.data(), ct.data(), 10), 1);
    unsigned char t[16];
    varl_siv128_get_tag(&copy, t, 16);
    EXPECT_EQ(to_hex(t, 16), x.tag());
    // This state isn't held by a Siv, so nothing else would wipe it.
    varl_siv128_wipe(&copy);
}

TEST(Siv, SetupRefusesMissingParts) {
    Ciphers c;
    SIV128_STATE s{};
    const Bytes key = hex(kKeyA1);
    EXPECT_FALSE(varl_siv128_setup(nullptr, key.data(), 16, c.cbc, c.ctr, nullptr, nullptr));
    EXPECT_FALSE(varl_siv128_setup(&s, nullptr, 16, c.cbc, c.ctr, nullptr, nullptr));
    EXPECT_FALSE(varl_siv128_setup(&s, key.data(), 16, nullptr, c.ctr, nullptr, nullptr));
    EXPECT_EQ(varl_siv128_new(key.data(), 16, c.cbc, nullptr, nullptr, nullptr), nullptr);
    SIV128_STATE* h = varl_siv128_new(key.data(), 16, c.cbc, c.ctr, nullptr, nullptr);
    ASSERT_NE(h, nullptr);
    // Wiping clears what the state holds but leaves the block itself, so VARL_free must follow, in
    // that order.
    varl_siv128_wipe(h);
    varl_siv128_wipe(nullptr);
    VARL_free(h);
}

// The CMAC comes from the library context and property query given: one
// whose providers offer no "CMAC" sets nothing up.
TEST(Siv, CmacFetchedFromTheContextGiven) {
    Ciphers c;
    const Bytes key = hex(kKeyA1);
    EXPECT_EQ(varl_siv128_new(key.data(), 16, c.cbc, c.ctr, nullptr, "provider=tz-none"), nullptr);
    // Drops the errors of the expected failure so that they don't stay queued for later code.
    ERR_empty_queue();
    VARL_LIBRARY_CONTEXT* bare = VARL_LIBRARY_CONTEXT_create();
    ASSERT_NE(bare, nullptr);
    // With only the "null" provider open the context has no CMAC to offer, and the creation below
    // fails though both ciphers are at hand. The same call succeeds once "default" is opened in
    // that context.
    VARL_PROVIDER* null = VARL_PROVIDER_open(bare, "null");
    ASSERT_NE(null, nullptr);
    EXPECT_EQ(varl_siv128_new(key.data(), 16, c.cbc, c.ctr, bare, nullptr), nullptr);
    ERR_empty_queue();
    VARL_PROVIDER* deflt = VARL_PROVIDER_open(bare, "default");
    ASSERT_NE(deflt, nullptr);
    SIV128_STATE* h = varl_siv128_new(key.data(), 16, c.cbc, c.ctr, bare, nullptr);
    ASSERT_NE(h, nullptr);
    // A.1 through the context's CMAC.
    ASSERT_EQ(varl_siv128_absorb_aad(h, hex("101112131415161718191a1b1c1d1e1f2021222324252627").data(), 24), 1);
    const Bytes msg = hex("112233445566778899aabbccddee");
    Bytes out(msg.size());
    ASSERT_EQ(varl_siv128_seal(h, msg.data(), out.data(), msg.size()), 1);
    unsigned char t[16];
    ASSERT_EQ(varl_siv128_get_tag(h, t, 16), 1);
    EXPECT_EQ(to_hex(t, 16), "85632d07c6e8f37f950acd320a2ecc93");
    EXPECT_EQ(to_hex(out), "40c02b9690c4dc04daef7f6afe5c");
    // The state goes first, because its CMAC came from this context. The providers are closed next
    // and the context is destroyed last.
    varl_siv128_wipe(h);
    VARL_free(h);
    VARL_PROVIDER_close(deflt);
    VARL_PROVIDER_close(null);
    VARL_LIBRARY_CONTEXT_destroy(bare);
}

}  // namespace
