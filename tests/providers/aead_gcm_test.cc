// The GCM ciphers through the front end: the CAVP GCMVS files (failing tags
// included) in one call and in pieces of every size 1..64, ARIA-GCM against
// the ARIA core under the GCM mode, the tag and IV rules, the tampering
// table and the faults a context must refuse.
#include <string>

#include "aead_util.h"
#include "internal/aria.h"
#include "internal/block_thunk.h"
#include "internal/err.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/modes.h"
#include "support/failing_rand.h"

namespace {

using namespace aead_test;
using tamzel_test::load_vectors;

// Takes the key length in bytes: 16 gives "AES-128-GCM", 32 gives "AES-256-GCM".
std::string aes_gcm(size_t key_bytes) { return "AES-" + std::to_string(key_bytes * 8) + "-GCM"; }

TEST(GcmVectors, CavpEncryptOneCallAndInPieces) {
    for (int bits : {128, 192, 256}) {
        const std::string file = "nist-gcm/gcmEncryptExtIV" + std::to_string(bits) + ".rsp";
        const auto cases = load_vectors(file);
        ASSERT_FALSE(cases.empty());
        // Points into cases, which is not changed afterwards, so the pointer stays valid after the
        // loop.
        const tamzel_test::VectorCase* longest = nullptr;
        for (const auto& v : cases) {
            // Entries without a key carry no message and are passed over.
            if (!v.has("Key")) continue;
            const Bytes key = v.bytes("Key"), iv = v.bytes("IV"), aad = v.bytes("AAD"), pt = v.bytes("PT");
            const Bytes ct = v.bytes("CT"), tag = v.bytes("Tag");
            // The tag length comes from the vector, so a sample with a short tag is sealed with
            // that same length.
            auto s = seal(aes_gcm(key.size()), key, iv, aad, pt, tag.size());
            ASSERT_TRUE(s) << file << " line " << v.line;
            EXPECT_EQ(to_hex(s->out), to_hex(ct)) << file << " line " << v.line;
            EXPECT_EQ(to_hex(s->tag), to_hex(tag)) << file << " line " << v.line;
            auto back = open(aes_gcm(key.size()), key, iv, aad, ct, tag);
            ASSERT_TRUE(back) << file << " line " << v.line;
            EXPECT_EQ(*back, pt);
            // Length counts text and AAD together. The strict comparison keeps the first of
            // several equally long samples.
            if (!longest || pt.size() + aad.size() > longest->bytes("PT").size() + longest->bytes("AAD").size())
                longest = &v;
        }
        // Still null if no entry had a key, in which case the loop above would have checked
        // nothing.
        ASSERT_NE(longest, nullptr);
        const Bytes key = longest->bytes("Key"), iv = longest->bytes("IV"), aad = longest->bytes("AAD");
        const Bytes pt = longest->bytes("PT"), ct = longest->bytes("CT"), tag = longest->bytes("Tag");
        // Only the longest sample is cut up, as it gives the pieces the most block boundaries to
        // cross. The one-call form was checked for every sample above.
        for (size_t chunk = 1; chunk <= 64; ++chunk) {
            auto s = seal(aes_gcm(key.size()), key, iv, aad, pt, tag.size(), chunk);
            ASSERT_TRUE(s) << chunk;
            EXPECT_EQ(to_hex(s->out), to_hex(ct)) << file << " piece " << chunk;
            EXPECT_EQ(to_hex(s->tag), to_hex(tag)) << file << " piece " << chunk;
            auto back = open(aes_gcm(key.size()), key, iv, aad, ct, tag, chunk);
            ASSERT_TRUE(back) << chunk;
            EXPECT_EQ(*back, pt);
        }
    }
}

TEST(GcmVectors, CavpDecryptRefusesEveryFailingTag) {
    // Count samples, not attempts: each is tried with two piece sizes but counted once.
    int failing = 0, passing = 0;
    for (int bits : {128, 192, 256}) {
        const std::string file = "nist-gcm/gcmDecrypt" + std::to_string(bits) + ".rsp";
        for (const auto& v : load_vectors(file)) {
            if (!v.has("Key")) continue;
            const Bytes key = v.bytes("Key");
            // One call, then 7-byte pieces, which do not line up with the 16-byte blocks.
            for (size_t chunk : {size_t{0}, size_t{7}}) {
                auto back = open(aes_gcm(key.size()), key, v.bytes("IV"), v.bytes("AAD"), v.bytes("CT"),
                                 v.bytes("Tag"), chunk);
                // Checks both directions: a failing sample must yield nothing, and a sound one
                // must not be refused.
                EXPECT_EQ(back.has_value(), !v.fail) << file << " line " << v.line;
                if (back && !v.fail) {
                    EXPECT_EQ(to_hex(*back), v.str("PT")) << file << " line " << v.line;
                }
            }
            (v.fail ? failing : passing)++;
        }
    }
    // Both kinds must have turned up, or a file holding only one of them would leave half of the
    // rule untested.
    EXPECT_GT(failing, 0);
    EXPECT_GT(passing, 0);
}

// No published ARIA-GCM samples are at hand: the provider must equal the
// tested ARIA core under the tested GCM mode.
TEST(GcmVectors, AriaGcmIsTheAriaCoreUnderGcm) {
    // AAD and text are 20 and 77 bytes, neither a multiple of 16, so both end in a partial block
    // that GCM has to pad (77 = 4 * 16 + 13).
    for (size_t kb : {16, 24, 32}) {
        const Bytes key = message(kb, 3), iv = message(12, 4), aad = message(20, 5), pt = message(77, 6);
        ARIA_SCHED ks;
        // The core takes the key length in bits, so 24 bytes are passed as 192.
        ASSERT_EQ(aria_prepare_encrypt_schedule(key.data(), static_cast<int32_t>(kb * 8), &ks), 0);
        GCM128_STATE g;
        CRYPTO_gcm128_setup(&g, &ks, tamzel::block_fn<&aria_process_block>);
        CRYPTO_gcm128_set_nonce(&g, iv.data(), iv.size());
        // GCM hashes the AAD ahead of the ciphertext, so it has to be absorbed before the seal
        // call.
        ASSERT_EQ(CRYPTO_gcm128_absorb_aad(&g, aad.data(), aad.size()), 0);
        Bytes ct(pt.size());
        ASSERT_EQ(CRYPTO_gcm128_seal(&g, pt.data(), ct.data(), pt.size()), 0);
        Bytes tag(16);
        CRYPTO_gcm128_read_tag(&g, tag.data(), 16);
        const std::string name = "ARIA-" + std::to_string(kb * 8) + "-GCM";
        // Whole input, single bytes, pieces out of step with the blocks, and pieces of four whole
        // blocks followed by a 13-byte rest.
        for (size_t chunk : {size_t{0}, size_t{1}, size_t{13}, size_t{64}}) {
            auto s = seal(name, key, iv, aad, pt, 16, chunk);
            ASSERT_TRUE(s);
            EXPECT_EQ(to_hex(s->out), to_hex(ct)) << name;
            EXPECT_EQ(to_hex(s->tag), to_hex(tag)) << name;
            auto back = open(name, key, iv, aad, ct, tag, chunk);
            ASSERT_TRUE(back);
            EXPECT_EQ(*back, pt);
        }
    }
}

// A sealed AES-128-GCM message with all its inputs. The members are initialised before the
// constructor body runs, so seal sees the finished values. Tests copy the struct and damage the
// copy.
struct Known {
    Bytes key = message(16, 1), iv = message(12, 2), aad = message(17, 3), pt = message(40, 4);
    Sealed s;
    Known() { s = *seal("AES-128-GCM", key, iv, aad, pt, 16); }
};

// Every flipped bit of tag, AAD, ciphertext and nonce is refused.
TEST(GcmTamper, EveryFlippedBitIsRefused) {
    Known k;
    // The untouched message has to open first; otherwise the refusals below would prove nothing
    // about the flipped bits.
    ASSERT_TRUE(open("AES-128-GCM", k.key, k.iv, k.aad, k.s.out, k.s.tag));
    // Names one field to damage. Exactly one of the two member pointers is set, depending on
    // whether the field lives in Known or in its Sealed part.
    struct Field {
        const char* name;
        Bytes Known::*in_known;
        Bytes Sealed::*in_sealed;
    };
    const Field fields[] = {{"tag", nullptr, &Sealed::tag},
                            {"ciphertext", nullptr, &Sealed::out},
                            {"aad", &Known::aad, nullptr},
                            {"nonce", &Known::iv, nullptr}};
    for (const Field& f : fields) {
        const size_t n = f.in_known ? (k.*f.in_known).size() : (k.s.*f.in_sealed).size();
        for (size_t bit = 0; bit < n * 8; ++bit) {
            // A new copy for every bit keeps exactly one bit different from the sealed message.
            Known t = k;
            Bytes& b = f.in_known ? t.*f.in_known : t.s.*f.in_sealed;
            b[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
            EXPECT_FALSE(open("AES-128-GCM", t.key, t.iv, t.aad, t.s.out, t.s.tag)) << f.name << " bit " << bit;
        }
    }
}

// Tag lengths: 4, 8 and 12..16 are taken; every other length and an empty
// tag are refused, on the way in and on the way out.
TEST(GcmTags, OnlyTheAllowedLengths) {
    Known k;
    for (size_t n = 0; n <= 17; ++n) {
        // The expected answer for this length; setting the tag, the decrypting final and the
        // reading of the tag must all agree with it.
        const bool allowed = n == 4 || n == 8 || (n >= 12 && n <= 16);
        Ctx d("AES-128-GCM");
        ASSERT_TRUE(d.init(false, &k.key, &k.iv));
        // The real tag has only 16 bytes, so the copy stops there; for n = 17 the resize below
        // adds a zero byte.
        Bytes tag(k.s.tag.begin(), k.s.tag.begin() + std::min<size_t>(n, 16));
        tag.resize(n);
        EXPECT_EQ(d.set_octets("tag", tag) == 1, allowed) << n;
        Bytes pt(k.pt.size());
        ASSERT_TRUE(d.update(k.aad, nullptr, 0));
        // The text is processed whether or not the tag was accepted; the verdict waits for the
        // final.
        ASSERT_TRUE(d.update(k.s.out, &pt, 0));
        // A truncated tag checks only its own bytes; a refused one nothing.
        EXPECT_EQ(d.final(), allowed) << n;

        Ctx e("AES-128-GCM");
        ASSERT_TRUE(e.init(true, &k.key, &k.iv));
        Bytes ct(k.pt.size());
        ASSERT_TRUE(e.update(k.aad, nullptr, 0) && e.update(k.pt, &ct, 0) && e.final());
        // On the encrypting side the length asked for selects the truncation: 12 must return the
        // first 12 bytes of the full tag.
        auto got = e.get_octets("tag", n);
        EXPECT_EQ(got.has_value(), allowed) << n;
        if (got) {
            EXPECT_EQ(to_hex(*got), to_hex(Bytes(k.s.tag.begin(), k.s.tag.begin() + n)));
        }
    }
}

TEST(GcmTags, DecryptionWithoutATagFailsAndAMismatchEndsTheMessage) {
    Known k;
    Ctx d("AES-128-GCM");
    ASSERT_TRUE(d.init(false, &k.key, &k.iv));
    Bytes pt(k.pt.size());
    ASSERT_TRUE(d.update(k.aad, nullptr, 0) && d.update(k.s.out, &pt, 0));
    // No tag was ever set, so there is nothing to compare with and the final must not succeed.
    EXPECT_FALSE(d.final());

    Ctx m("AES-128-GCM");
    ASSERT_TRUE(m.init(false, &k.key, &k.iv));
    Bytes bad = k.s.tag;
    bad[0] ^= 1;
    // A wrong tag of a valid length is accepted here, because its contents are only examined by
    // the final.
    ASSERT_EQ(m.set_octets("tag", bad), 1);
    ASSERT_TRUE(m.update(k.aad, nullptr, 0) && m.update(k.s.out, &pt, 0));
    EXPECT_FALSE(m.final());
    // The right tag now comes too late: the IV is spent.
    ASSERT_EQ(m.set_octets("tag", k.s.tag), 1);
    EXPECT_FALSE(m.final());
    // A new IV starts a new message.
    ASSERT_TRUE(m.init(false, nullptr, &k.iv));
    ASSERT_TRUE(m.update(k.aad, nullptr, 0) && m.update(k.s.out, &pt, 0));
    EXPECT_TRUE(m.final());
    EXPECT_EQ(pt, k.pt);
}

TEST(GcmTags, SecondFinalAndUpdateAfterFinalFail) {
    Known k;
    Ctx e("AES-128-GCM");
    ASSERT_TRUE(e.init(true, &k.key, &k.iv));
    Bytes ct(k.pt.size());
    // No AAD is given, which is allowed: the tag then covers the text and the lengths alone.
    ASSERT_TRUE(e.update(k.pt, &ct, 0));
    ASSERT_TRUE(e.final());
    EXPECT_FALSE(e.final());
    EXPECT_FALSE(e.update(k.pt, &ct, 0));
    // A key alone does not make the spent IV usable again.
    ASSERT_TRUE(e.init(true, &k.key, nullptr));
    EXPECT_FALSE(e.update(k.pt, &ct, 0));
}

TEST(GcmTags, TagReadBeforeFinalIsRefused) {
    Known k;
    Ctx e("AES-128-GCM");
    ASSERT_TRUE(e.init(true, &k.key, &k.iv));
    ERR_empty_queue();
    EXPECT_FALSE(e.get_octets("tag", 16));
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 110));
    // The length is known before the final even though the tag itself is not yet available.
    EXPECT_EQ(e.get_size("taglen"), size_t{16});
}

// A short message's tag is made with its text, yet only the final hands it
// over: read between the update and the final, "tag" is still the last
// message's. Each short length, with and without AAD, in one update and in
// two, sealed then opened with the right tag and a wrong one, every key size,
// on one context each way: the tags agree with the sealing in one-byte pieces.
TEST(GcmTags, ATagMadeWithTheTextIsHandedOverOnlyByTheFinal) {
    for (size_t key_bytes : {16, 24, 32}) {
        const Bytes key = message(key_bytes, 31);
        Ctx e(aes_gcm(key_bytes)), d(aes_gcm(key_bytes));
        // Each context is keyed once. The messages that follow bring only an IV, so anything left
        // from one message would show in the next.
        ASSERT_TRUE(e.init(true, &key, nullptr) && d.init(false, &key, nullptr));
        // The tag of the message before, empty until the first one is finished.
        Bytes last;
        for (size_t aad_len : {0, 13}) {
            const Bytes aad = message(aad_len, 32);
            // Runs two bytes past 128, so every length from a single byte to just over eight
            // 16-byte blocks is covered.
            for (size_t n = 1; n <= 130; ++n) {
                SCOPED_TRACE(testing::Message() << key_bytes << " " << aad_len << " " << n);
                const Bytes iv = message(12, static_cast<int>(n)), pt = message(n, 33);
                const auto want = seal(aes_gcm(key_bytes), key, iv, aad, pt, 16, 1);
                ASSERT_TRUE(want);
                // For n = 1 the second split is 0: the first update then gets no text and the
                // second gets the whole byte.
                for (size_t split : {n, n / 2}) {
                    ASSERT_TRUE(e.init(true, nullptr, &iv));
                    Bytes ct(n), rest(n);
                    ASSERT_TRUE(e.update(aad, nullptr, 0));
                    if (split == n) {
                        ASSERT_TRUE(e.update(pt, &ct, 0));
                    } else {
                        ASSERT_TRUE(e.update(Bytes(pt.begin(), pt.begin() + static_cast<long>(split)), &ct, 0));
                        ASSERT_TRUE(e.update(Bytes(pt.begin() + static_cast<long>(split), pt.end()), &rest, 0));
                        // Joins the halves so that they compare with the reference in one go: for
                        // n = 5 these are two bytes and three.
                        ct.insert(ct.end(), rest.begin(), rest.end());
                    }
                    if (!last.empty()) {
                        // The text is complete at this point, and a tag made early must still not
                        // be visible.
                        EXPECT_EQ(e.get_octets("tag", 16), last);
                    }
                    ASSERT_TRUE(e.final());
                    const auto tag = e.get_octets("tag", 16);
                    ASSERT_TRUE(tag);
                    ASSERT_EQ(to_hex(ct), to_hex(want->out));
                    ASSERT_EQ(to_hex(*tag), to_hex(want->tag));
                    last = *tag;
                    for (bool good : {true, false}) {
                        Bytes t = *tag, back(n);
                        // The damaged byte moves with the length: n = 17 changes byte 1. Over all
                        // lengths every one of the 16 tag bytes is hit.
                        if (!good) t[n % 16] ^= 0x20;
                        ASSERT_TRUE(d.init(false, nullptr, &iv));
                        ASSERT_TRUE(d.update(aad, nullptr, 0) && d.update(ct, &back, 0));
                        // The tag is set only after the text, so the update cannot have checked it
                        // and the final has to.
                        ASSERT_EQ(d.set_octets("tag", t), 1);
                        ASSERT_EQ(d.final(), good);
                        if (good) {
                            ASSERT_EQ(back, pt);
                        }
                    }
                }
            }
        }
    }
}

TEST(GcmIv, LengthsAndTheRandomIv) {
    Ctx c("AES-128-GCM");
    ASSERT_TRUE(c.init(true, nullptr, nullptr));
    EXPECT_EQ(c.get_size("ivlen"), size_t{12});
    // The accepted range is 1 to 128 bytes. 0 and 129 are the nearest values outside it, and the
    // two lines below take its ends.
    EXPECT_NE(c.set_size("ivlen", 0), 1);
    EXPECT_NE(c.set_size("ivlen", 129), 1);
    EXPECT_EQ(c.set_size("ivlen", 128), 1);
    EXPECT_EQ(c.set_size("ivlen", 1), 1);
    EXPECT_EQ(c.get_size("keylen"), size_t{16});

    const Bytes key = message(16, 9), pt = message(20, 8);
    {
        // No IV: an encryption makes its own, readable afterwards.
        CountingRandom rnd;
        Ctx e("AES-128-GCM");
        ASSERT_TRUE(e.init(true, &key, nullptr));
        // The init alone makes no IV, so there is none to read until the first update has run.
        EXPECT_FALSE(e.get_octets("iv", 12));
        Bytes ct(pt.size());
        ASSERT_TRUE(e.update(pt, &ct, 0) && e.final());
        auto iv = e.get_octets("iv", 12);
        ASSERT_TRUE(iv);
        // The random source of this block counts up from a0, so twelve generated bytes end in ab.
        EXPECT_EQ(to_hex(*iv), "a0a1a2a3a4a5a6a7a8a9aaab");
        auto tag = e.get_octets("tag", 16);
        ASSERT_TRUE(tag);
        EXPECT_EQ(open("AES-128-GCM", key, *iv, {}, ct, *tag), pt);
        // A buffer shorter than the IV is refused.
        EXPECT_FALSE(e.get_octets("iv", 11));

        // Below 12 bytes no IV is made; a decryption never makes one.
        Ctx s("AES-128-GCM");
        // Opened without a key first, so that the IV length can be changed before the key arrives.
        ASSERT_TRUE(s.init(true, nullptr, nullptr));
        ASSERT_EQ(s.set_size("ivlen", 8), 1);
        ASSERT_TRUE(s.init(true, &key, nullptr));
        // An 8-byte IV is valid when the caller supplies it, but is too short to be generated, so
        // the missing IV stops the update.
        EXPECT_FALSE(s.update(pt, &ct, 0));
        Ctx d("AES-128-GCM");
        ASSERT_TRUE(d.init(false, &key, nullptr));
        EXPECT_FALSE(d.update(pt, &ct, 0));
    }
    // Without random bytes no IV can be made either.
    tamzel_test::FailingRandom failing;
    Ctx n("AES-128-GCM");
    ASSERT_TRUE(n.init(true, &key, nullptr));
    Bytes ct(pt.size());
    // The init succeeded, as no random bytes are needed there; the failure appears where the IV
    // would be made.
    EXPECT_FALSE(n.update(pt, &ct, 0));
}

TEST(GcmIv, OddLengthsRoundTrip) {
    const Bytes key = message(32, 1), aad = message(5, 2), pt = message(33, 3);
    // Leaves out the usual 12, which GCM turns into its first counter block directly; other
    // lengths are hashed instead. The list has both ends of the range, whole blocks of 16 and
    // lengths beside them.
    for (size_t ivlen : {1, 7, 13, 16, 17, 64, 128}) {
        const Bytes iv = message(ivlen, 4);
        // Sealed in 5-byte pieces and opened in one call, so the two ways of feeding text are
        // checked against each other.
        auto s = seal("AES-256-GCM", key, iv, aad, pt, 16, 5);
        ASSERT_TRUE(s) << ivlen;
        EXPECT_EQ(open("AES-256-GCM", key, iv, aad, s->out, s->tag, 0), pt) << ivlen;
    }
}

TEST(GcmContext, WrongKeyLengthAndNoDuplicate) {
    const Bytes key = message(24, 1), iv = message(12, 1);
    Ctx c("AES-128-GCM");
    ERR_empty_queue();
    // A 24-byte key must not turn this context into a 192-bit one. Either the init fails or the
    // key length still does not read 24; both outcomes satisfy the check.
    EXPECT_FALSE(c.init(true, &key, &iv) && c.get_size("keylen") == size_t{24});
    Ctx ok("AES-128-GCM");
    const Bytes k16 = message(16, 1);
    ASSERT_TRUE(ok.init(true, &k16, &iv));
    // The source is keyed and has its IV, so the refusal is a property of the cipher and not of an
    // empty context. The target is released in either case.
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_alloc();
    EXPECT_NE(EVP_CIPHER_CTX_copy(copy, ok.ctx), 1);
    EVP_CIPHER_CTX_dispose(copy);
}

TEST(GcmContext, AlgorithmParameters) {
    // Ordinary names, an alias and dotted object identifiers all have to lead to a cipher.
    for (const char* name : {"AES-128-GCM", "id-aes256-GCM", "2.16.840.1.101.3.4.1.26", "ARIA-192-GCM",
                             "1.2.410.200046.1.1.34"}) {
        Ctx c(name);
        ASSERT_NE(c.cipher, nullptr) << name;
        // The mask keeps the three low bits and bits 16 to 19. The result has to be 6 exactly, so
        // the upper bits must be clear as well.
        EXPECT_EQ(EVP_CIPHER_mode_of(c.cipher) & 0xF0007, 6u) << name;
        EXPECT_EQ(EVP_CIPHER_iv_length_of(c.cipher), 12) << name;
        // GCM encrypts as a stream, so the reported block size is 1 and callers need no room for
        // padding.
        EXPECT_EQ(EVP_CIPHER_block_size_of(c.cipher), 1) << name;
    }
}

}  // namespace
