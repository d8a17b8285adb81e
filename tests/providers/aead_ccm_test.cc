// The CCM ciphers through the front end: the CAVP CCMVS files, RFC 3610
// packet vector 1, ARIA-CCM against the ARIA core under the CCM mode, the
// message order, the tag rules and the tampering table.
#include <string>

#include "aead_util.h"
#include "internal/aria.h"
#include "internal/block_thunk.h"
#include "support/ccmvs.h"
#include "internal/err.h"
#include "varnel/err.h"
#include "varnel/modes.h"

namespace {

using namespace aead_test;
using tamzel_test::CcmvsReader;
using tamzel_test::load_vectors;

// Turns a key length in bytes into the cipher name: 16 gives "AES-128-CCM".
std::string aes_ccm(size_t key_bytes) { return "AES-" + std::to_string(key_bytes * 8) + "-CCM"; }

// Sets the nonce and tag lengths (which the key set-up takes in), then the
// key and nonce; a decryption also gives its expected tag.
bool start(Ctx& c, bool enc, const Bytes& key, const Bytes& nonce, size_t m, const Bytes* tag = nullptr) {
    // The first init has neither key nor nonce; it just fixes the direction, so that the lengths
    // can be set before the key goes in.
    if (!c.init(enc, nullptr, nullptr) || c.set_size("ivlen", nonce.size()) != 1) return false;
    // When a tag is given, its own size sets the tag length and m is not used.
    if ((tag ? c.set_octets("tag", *tag) : c.set_tag_length(m)) != 1) return false;
    return c.init(enc, &key, &nonce);
}

// Null input and output make this a declaration of the total message length. Nothing is processed,
// and outl must echo len.
bool length_call(Ctx& c, size_t len) {
    int outl = 0;
    return EVP_CipherProcess(c.ctx, nullptr, &outl, nullptr, static_cast<int>(len)) == 1 &&
           outl == static_cast<int>(len);
}

// The one data call; an empty message still makes it.
bool data_call(Ctx& c, const Bytes& in, Bytes& out) {
    static const unsigned char kNone[1] = {0};
    out.resize(in.size());
    unsigned char dummy[1];
    // Starts at -1 so that an output length that was never written cannot match an empty message.
    int outl = -1;
    const int ok = EVP_CipherProcess(c.ctx, out.empty() ? dummy : out.data(), &outl,
                                     in.empty() ? kNone : in.data(), static_cast<int>(in.size()));
    return ok == 1 && outl == static_cast<int>(in.size());
}

// Runs one encryption in the order CCM needs: lengths and key, total length, AAD, the single data
// call, final, then the tag. Returns ciphertext followed by tag, so 20 bytes with m = 12 give 32.
// give_length may be false when there is no AAD; with AAD the length has to come first.
std::optional<Bytes> ccm_seal(const std::string& name, const Bytes& key, const Bytes& nonce, const Bytes& aad,
                              const Bytes& pt, size_t m, bool give_length = true) {
    Ctx c(name);
    if (!start(c, true, key, nonce, m)) return std::nullopt;
    if (give_length && !length_call(c, pt.size())) return std::nullopt;
    if (!aad.empty() && !c.update(aad, nullptr, 0)) return std::nullopt;
    Bytes out;
    if (!data_call(c, pt, out) || !c.final()) return std::nullopt;
    auto tag = c.get_octets("tag", m);
    if (!tag) return std::nullopt;
    return concat(out, *tag);
}

// Takes the layout ccm_seal returns and splits off the last m bytes as the tag: 31 bytes with m =
// 8 are 23 of ciphertext and 8 of tag. The tag goes in with the key, before the data, because the
// data call is what verifies it. Any failure gives nullopt.
std::optional<Bytes> ccm_open(const std::string& name, const Bytes& key, const Bytes& nonce, const Bytes& aad,
                              const Bytes& ct_tag, size_t m, Bytes* left = nullptr) {
    // With fewer than m bytes the split below would step in front of the buffer.
    if (ct_tag.size() < m) return std::nullopt;
    const Bytes ct(ct_tag.begin(), ct_tag.end() - static_cast<long>(m)), tag(ct_tag.end() - static_cast<long>(m),
                                                                             ct_tag.end());
    Ctx c(name);
    if (!start(c, false, key, nonce, m, &tag)) return std::nullopt;
    if (!length_call(c, ct.size())) return std::nullopt;
    if (!aad.empty() && !c.update(aad, nullptr, 0)) return std::nullopt;
    Bytes out;
    const bool ok = data_call(c, ct, out);
    // Copied before the result is looked at, so the caller can see what a refused message left in
    // the buffer.
    if (left) *left = out;
    if (!ok || !c.final()) return std::nullopt;
    return out;
}

TEST(CcmVectors, CavpEncryptionFiles) {
    for (const char* kind : {"VADT", "VNT", "VPT", "VTT"})
        for (int bits : {128, 256}) {
            const std::string file = std::string("nist-ccm/") + kind + std::to_string(bits) + ".rsp";
            // The reader lives across the records of one file, and take runs ahead of the Count
            // check. Records without a Count are therefore fed to it as well, but make no test
            // case of their own.
            CcmvsReader r;
            int checked = 0;
            for (const auto& v : load_vectors(file)) {
                r.take(v);
                if (!v.has("Count")) continue;
                const size_t m = static_cast<size_t>(r.len["Tlen"]);
                const Bytes aad = r.cut(v, "Adata", "Alen"), pt = r.cut(v, "Payload", "Plen");
                // The key's length picks the cipher. The sealed result is compared with the file
                // and then opened again, so each case tests both directions.
                auto ct = ccm_seal(aes_ccm(r.key.size()), r.key, r.nonce, aad, pt, m);
                ASSERT_TRUE(ct) << file << " line " << v.line;
                EXPECT_EQ(to_hex(*ct), v.str("CT")) << file << " line " << v.line;
                EXPECT_EQ(ccm_open(aes_ccm(r.key.size()), r.key, r.nonce, aad, *ct, m), pt)
                    << file << " line " << v.line;
                ++checked;
            }
            // Without this, a file that gave no cases would pass unnoticed.
            EXPECT_GT(checked, 0) << file;
        }
}

// Here the file says which messages must be refused; the test wants a plaintext exactly where
// v.fail is not set.
TEST(CcmVectors, CavpDecryptionVerification) {
    int failing = 0;
    for (int bits : {128, 256}) {
        const std::string file = "nist-ccm/DVPT" + std::to_string(bits) + ".rsp";
        CcmvsReader r;
        for (const auto& v : load_vectors(file)) {
            r.take(v);
            if (!v.has("Count")) continue;
            const size_t m = static_cast<size_t>(r.len["Tlen"]);
            Bytes left;
            auto pt = ccm_open(aes_ccm(r.key.size()), r.key, r.nonce, r.cut(v, "Adata", "Alen"), v.bytes("CT"), m,
                               &left);
            EXPECT_EQ(pt.has_value(), !v.fail) << file << " line " << v.line;
            if (pt && !v.fail) {
                EXPECT_EQ(*pt, r.cut(v, "Payload", "Plen")) << file << " line " << v.line;
            }
            // A refused message leaves no plaintext behind.
            if (v.fail) {
                EXPECT_EQ(left, Bytes(left.size(), 0)) << file << " line " << v.line;
            }
            failing += v.fail;
        }
    }
    // At least one refused case must have been seen, or the checks on failure would have tested
    // nothing.
    EXPECT_GT(failing, 0);
}

// RFC 3610 section 8, packet vector #1 (M = 8, L = 2).
TEST(CcmVectors, Rfc3610PacketVector1) {
    // The nonce has 13 bytes because CCM shares 15 between nonce and length field: 15 - 2 = 13.
    // The 23-byte payload and the 8-byte tag make the 31 bytes expected below.
    const Bytes key = hex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"), nonce = hex("00000003020100a0a1a2a3a4a5");
    const Bytes aad = hex("0001020304050607"), pt = hex("08090a0b0c0d0e0f101112131415161718191a1b1c1d1e");
    auto ct = ccm_seal("AES-128-CCM", key, nonce, aad, pt, 8);
    ASSERT_TRUE(ct);
    EXPECT_EQ(to_hex(*ct), "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0");
    EXPECT_EQ(ccm_open("AES-128-CCM", key, nonce, aad, *ct, 8), pt);
}

// ARIA-CCM: the tested ARIA core under the tested CCM mode.
TEST(CcmVectors, AriaCcmIsTheAriaCoreUnderCcm) {
    // Computes the expected result with the low-level CCM mode and the ARIA block function, then
    // asks the front end for the same message. This ties the two together without outside vectors.
    for (size_t kb : {16, 24, 32}) {
        const Bytes key = message(kb, 1), nonce = message(12, 2), aad = message(21, 3), pt = message(50, 4);
        ARIA_SCHED ks;
        ASSERT_EQ(aria_prepare_encrypt_schedule(key.data(), static_cast<int32_t>(kb * 8), &ks), 0);
        CCM128_STATE st;
        // A 16-byte tag and a 3-byte length field, which follows from the 12-byte nonce: 15 - 12 =
        // 3.
        CRYPTO_ccm128_setup(&st, 16, 3, &ks, tamzel::block_fn<&aria_process_block>);
        // The mode takes the message length together with the nonce, so it must be known before
        // the AAD is absorbed.
        ASSERT_EQ(CRYPTO_ccm128_set_nonce(&st, nonce.data(), nonce.size(), pt.size()), 0);
        CRYPTO_ccm128_absorb_aad(&st, aad.data(), aad.size());
        // Ciphertext and tag in one buffer, 50 + 16 = 66 bytes, the same layout that ccm_seal
        // returns.
        Bytes want(pt.size() + 16);
        ASSERT_EQ(CRYPTO_ccm128_seal(&st, pt.data(), want.data(), pt.size()), 0);
        ASSERT_EQ(CRYPTO_ccm128_read_tag(&st, want.data() + pt.size(), 16), 16u);
        const std::string name = "ARIA-" + std::to_string(kb * 8) + "-CCM";
        auto ct = ccm_seal(name, key, nonce, aad, pt, 16);
        ASSERT_TRUE(ct) << name;
        EXPECT_EQ(to_hex(*ct), to_hex(want)) << name;
        EXPECT_EQ(ccm_open(name, key, nonce, aad, *ct, 16), pt) << name;
    }
}

TEST(CcmTamper, EveryFlippedBitAndEveryShorterTagIsRefused) {
    const Bytes key = message(16, 5), nonce = message(13, 6), aad = message(11, 7), pt = message(24, 8);
    const size_t m = 16;
    const Bytes ct = *ccm_seal("AES-128-CCM", key, nonce, aad, pt, m);
    // The untouched message has to open first; otherwise the refusals below would prove nothing.
    ASSERT_EQ(ccm_open("AES-128-CCM", key, nonce, aad, ct, m), pt);
    // Covers the 24 ciphertext bytes and the 16 tag bytes, 320 flips in all. Bit 13, for instance,
    // is mask 0x20 in byte 1.
    for (size_t bit = 0; bit < ct.size() * 8; ++bit) {
        Bytes t = ct;
        t[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ccm_open("AES-128-CCM", key, nonce, aad, t, m)) << "ciphertext or tag bit " << bit;
    }
    for (size_t bit = 0; bit < aad.size() * 8; ++bit) {
        Bytes a = aad;
        a[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ccm_open("AES-128-CCM", key, nonce, a, ct, m)) << "aad bit " << bit;
    }
    for (size_t bit = 0; bit < nonce.size() * 8; ++bit) {
        Bytes n = nonce;
        n[bit / 8] ^= static_cast<uint8_t>(1u << (bit % 8));
        EXPECT_FALSE(ccm_open("AES-128-CCM", key, n, aad, ct, m)) << "nonce bit " << bit;
    }
    // The tag cut short: its length is part of what was authenticated.
    for (size_t cut = 4; cut < m; cut += 2) {
        // Cuts bytes from the end of the tag alone: for cut = 4 twelve bytes go, and the 24
        // ciphertext bytes are kept. The lengths 4 to 14 in steps of 2 are all valid for CCM, so
        // the refusal comes from verification and not from the length check.
        const Bytes shorter(ct.begin(), ct.end() - static_cast<long>(m - cut));
        EXPECT_FALSE(ccm_open("AES-128-CCM", key, nonce, aad, shorter, cut)) << cut;
    }
}

TEST(CcmParams, LengthsOfNonceAndTag) {
    Ctx c("AES-128-CCM");
    ASSERT_TRUE(c.init(true, nullptr, nullptr));
    EXPECT_EQ(c.get_size("ivlen"), size_t{7});
    EXPECT_EQ(c.get_size("taglen"), size_t{12});
    // The cipher itself reports 12, while a new context starts at 7; code that relies on the
    // default must ask the context.
    EXPECT_EQ(EVP_CIPHER_iv_length_of(c.cipher), 12);
    // Both edges of the nonce range: 6 and 14 are refused, 7 and 13 accepted.
    for (size_t n : {6, 14}) EXPECT_NE(c.set_size("ivlen", n), 1) << n;
    for (size_t n : {7, 13}) EXPECT_EQ(c.set_size("ivlen", n), 1) << n;
    // Valid tag lengths are the even numbers from 4 to 16, so these are too short, odd or too
    // long.
    for (size_t n : {0, 2, 5, 18}) {
        ERR_empty_queue();
        EXPECT_NE(c.set_tag_length(n), 1) << n;
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 118)) << n;
    }
    EXPECT_EQ(c.set_tag_length(8), 1);
    EXPECT_EQ(c.get_size("taglen"), size_t{8});
    ERR_empty_queue();
    // When encrypting, the tag is a result. A caller may choose its length but not supply its
    // value, and the error differs from the one for a bad length.
    EXPECT_NE(c.set_octets("tag", message(8)), 1);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 120));
    for (size_t n : {3, 5}) EXPECT_NE(c.set_octets("tlsivfixed", message(n)), 1) << n;
}

TEST(CcmOrder, AadNeedsTheLengthAndTheTagWaitsForTheData) {
    const Bytes key = message(16, 1), nonce = message(7, 2), aad = message(5, 3), pt = message(20, 4);
    {
        Ctx c("AES-128-CCM");
        ASSERT_TRUE(start(c, true, key, nonce, 12));
        // The first block CCM authenticates holds the message length, so AAD cannot be taken in
        // before that length is known.
        EXPECT_FALSE(c.update(aad, nullptr, 0));
    }
    {
        // Without AAD the data call gives the length itself.
        auto ct = ccm_seal("AES-128-CCM", key, nonce, {}, pt, 12, false);
        ASSERT_TRUE(ct);
        EXPECT_EQ(ccm_open("AES-128-CCM", key, nonce, {}, *ct, 12), pt);
    }
    Ctx c("AES-128-CCM");
    ASSERT_TRUE(start(c, true, key, nonce, 12));
    ERR_empty_queue();
    // No data has gone through yet, so there is no tag to read.
    EXPECT_FALSE(c.get_octets("tag", 12));
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_PROV, 119));
    Bytes out;
    ASSERT_TRUE(data_call(c, pt, out));
    // One data call per message.
    Bytes again;
    EXPECT_FALSE(data_call(c, pt, again));
    // The tag must be asked for at the length set at the start, here 12. The refused request does
    // not use it up, as the next line shows.
    EXPECT_FALSE(c.get_octets("tag", 8));
    EXPECT_TRUE(c.get_octets("tag", 12));
    // The tag ended the message: no second one without a new nonce.
    EXPECT_FALSE(c.get_octets("tag", 12));
    EXPECT_FALSE(data_call(c, pt, out));
}

TEST(CcmOrder, DecryptionNeedsATagAndAFailureEndsTheMessage) {
    const Bytes key = message(16, 1), nonce = message(12, 2), pt = message(20, 4);
    const Bytes ct = *ccm_seal("AES-128-CCM", key, nonce, {}, pt, 16);
    // The message has 20 bytes, so the tag starts at offset 20.
    const Bytes body(ct.begin(), ct.begin() + 20), tag(ct.begin() + 20, ct.end());
    {
        Ctx c("AES-128-CCM");
        // Without a tag pointer start sets just the tag length, and the data call has nothing to
        // verify against.
        ASSERT_TRUE(start(c, false, key, nonce, 16));
        Bytes out;
        EXPECT_FALSE(data_call(c, body, out));
    }
    Ctx c("AES-128-CCM");
    Bytes bad = tag;
    bad[3] ^= 0x40;
    ASSERT_TRUE(start(c, false, key, nonce, 16, &bad));
    Bytes out;
    EXPECT_FALSE(data_call(c, body, out));
    // The buffer was sized for the plaintext, but after the failed check it holds zeros.
    EXPECT_EQ(out, Bytes(out.size(), 0));
    // The right tag alone does not reopen the spent nonce.
    ASSERT_EQ(c.set_octets("tag", tag), 1);
    EXPECT_FALSE(data_call(c, body, out));
    // A null key keeps the one already set, and the nonce starts a new message. The tag set above
    // survives this init, so the same data now opens.
    ASSERT_TRUE(c.init(false, nullptr, &nonce));
    ASSERT_TRUE(data_call(c, body, out));
    EXPECT_EQ(out, pt);
}

}  // namespace
