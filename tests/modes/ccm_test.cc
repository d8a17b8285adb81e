// CCM: the CAVP CCMVS files, RFC 3610 packet vector 1, the AAD length
// encodings against a reference built from RFC 3610 section 2, order and
// failure rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "aes/aes_sets.h"
#include "support/ccmvs.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

// The block function handed to the CCM code; it works on the AES_SCHED that each Ccm holds.
const BLOCK128_FN kEnc = tamzel::aes::kTableImpl.encrypt;

// A CCM128_STREAM_FN from its definition: counter blocks from counter
// (+i in the last 8 bytes) and the CBC-MAC over the plaintext.
bool g_stream_decrypts = false;
// The signature carries no direction, so g_stream_decrypts tells whether in is plaintext or
// ciphertext. The MAC must run over plaintext either way. The counter is const and is advanced
// only in a local copy.
void test_stream(const unsigned char* in, unsigned char* out, size_t blocks, const void* key,
                 const unsigned char counter[16], unsigned char mac[16]) {
    unsigned char c[16], ks[16];
    std::memcpy(c, counter, 16);
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        AES_encrypt_block(c, ks, static_cast<const AES_SCHED*>(key));
        // A big-endian increment with carry: a last byte of ff becomes 00 and bumps byte 14. It
        // stops at the first byte that does not wrap, and bytes 0 to 7 never change.
        for (int i = 15, carry = 1; i >= 8 && carry; --i) carry = ++c[i] == 0;
        // The plaintext is saved before out is written, so the MAC does not depend on whether the
        // two buffers are the same.
        unsigned char p[16];
        for (int i = 0; i < 16; ++i) p[i] = g_stream_decrypts ? in[i] ^ ks[i] : in[i];
        for (int i = 0; i < 16; ++i) mac[i] ^= p[i];
        AES_encrypt_block(mac, mac, static_cast<const AES_SCHED*>(key));
        for (int i = 0; i < 16; ++i) out[i] = g_stream_decrypts ? p[i] : in[i] ^ ks[i];
    }
}

// Setup receives the address of key and the later calls take no key argument, so the tests build
// each Ccm in place and pass it by reference, never by copy.
struct Ccm {
    AES_SCHED key{};
    CCM128_STATE st{};
    // m is the tag length and l the size of the length field, both in bytes; the nonce must then
    // be 15 - l bytes long. AES takes its key size in bits, hence the factor 8.
    Ccm(const Bytes& k, unsigned m, unsigned l) {
        AES_prepare_encrypt_schedule(k.data(), static_cast<int>(k.size() * 8), &key);
        CRYPTO_ccm128_setup(&st, m, l, &key, kEnc);
    }
};

// Seals nonce/aad/payload in one go; ciphertext followed by the tag.
Bytes seal(Ccm& c, const Bytes& nonce, const Bytes& aad, const Bytes& pt, size_t m, bool stream = false) {
    // The order is fixed: nonce and payload length first, since both go into the first MAC block,
    // then the AAD, the payload and last the tag.
    EXPECT_EQ(CRYPTO_ccm128_set_nonce(&c.st, nonce.data(), nonce.size(), pt.size()), 0);
    CRYPTO_ccm128_absorb_aad(&c.st, aad.data(), aad.size());
    Bytes out(pt.size() + m);
    g_stream_decrypts = false;
    int rc = stream ? CRYPTO_ccm128_seal_ctr64(&c.st, pt.data(), out.data(), pt.size(), test_stream)
                    : CRYPTO_ccm128_seal(&c.st, pt.data(), out.data(), pt.size());
    EXPECT_EQ(rc, 0);
    // The return value is the number of tag bytes given, so anything but m means the tag was
    // refused.
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&c.st, out.data() + pt.size(), m), m);
    return out;
}

// Opens and checks the tag; false on a mismatch.
bool open(Ccm& c, const Bytes& nonce, const Bytes& aad, const Bytes& ct_tag, size_t m, Bytes& pt,
          bool stream = false) {
    // The input must hold at least m bytes, or this unsigned subtraction wraps.
    const size_t n = ct_tag.size() - m;
    EXPECT_EQ(CRYPTO_ccm128_set_nonce(&c.st, nonce.data(), nonce.size(), n), 0);
    CRYPTO_ccm128_absorb_aad(&c.st, aad.data(), aad.size());
    pt.assign(n, 0);
    // Set on every call, because an earlier seal leaves the flag the other way.
    g_stream_decrypts = true;
    int rc = stream ? CRYPTO_ccm128_open_ctr64(&c.st, ct_tag.data(), pt.data(), n, test_stream)
                    : CRYPTO_ccm128_open(&c.st, ct_tag.data(), pt.data(), n);
    EXPECT_EQ(rc, 0);
    unsigned char tag[16];
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&c.st, tag, m), m);
    // The payload has already been written to pt by this point, so a caller must not use pt when
    // the result is false.
    return CRYPTO_compare_fixed_time(tag, ct_tag.data() + n, m) == 0;
}

TEST(Ccm, CavpEncryptionFiles) {
    for (const char* kind : {"VADT", "VNT", "VPT", "VTT"})
        for (int bits : {128, 256}) {
            const std::string file = std::string("nist-ccm/") + kind + std::to_string(bits) + ".rsp";
            const int checked = each_ccmvs_case(file, [&](CcmvsReader& r, const VectorCase& v) {
                // The length field takes what the nonce leaves: a 13-byte nonce gives l = 2, a
                // 7-byte nonce gives l = 8.
                const size_t m = static_cast<size_t>(r.len["Tlen"]), l = 15 - r.nonce.size();
                const Bytes aad = r.cut(v, "Adata", "Alen"), pt = r.cut(v, "Payload", "Plen");
                // Each case runs through the block-by-block calls and the stream calls, which must
                // agree with the file and so with each other.
                for (bool stream : {false, true}) {
                    Ccm c(r.key, static_cast<unsigned>(m), static_cast<unsigned>(l));
                    const Bytes ct = seal(c, r.nonce, aad, pt, m, stream);
                    EXPECT_EQ(to_hex(ct), v.str("CT")) << file << " line " << v.line;
                    Bytes back;
                    // The same state is used again after sealing; a new nonce is enough to restart
                    // it after a successful message.
                    EXPECT_TRUE(open(c, r.nonce, aad, ct, m, back, stream)) << file << " line " << v.line;
                    EXPECT_EQ(back, pt);
                }
            });
            // A file that yields no cases would otherwise pass unnoticed.
            EXPECT_GT(checked, 0) << file;
        }
}

TEST(Ccm, CavpDecryptionVerification) {
    int failing = 0;
    for (int bits : {128, 256}) {
        const std::string file = "nist-ccm/DVPT" + std::to_string(bits) + ".rsp";
        each_ccmvs_case(file, [&](CcmvsReader& r, const VectorCase& v) {
            const size_t m = static_cast<size_t>(r.len["Tlen"]);
            Ccm c(r.key, static_cast<unsigned>(m), static_cast<unsigned>(15 - r.nonce.size()));
            Bytes pt;
            const bool ok = open(c, r.nonce, r.cut(v, "Adata", "Alen"), v.bytes("CT"), m, pt);
            EXPECT_EQ(ok, !v.fail) << file << " line " << v.line;
            // Plaintext is compared only for accepted cases, as rejected ones have no valid
            // payload to match.
            if (ok && !v.fail) {
                EXPECT_EQ(pt, r.cut(v, "Payload", "Plen"));
            }
            failing += v.fail;
        });
    }
    // Makes sure at least one case expected a mismatch, so that rejection has really been
    // exercised.
    EXPECT_GT(failing, 0);
}

// RFC 3610 section 8, packet vector #1 (M = 8, L = 2).
TEST(Ccm, Rfc3610PacketVector1) {
    // L = 2 goes with the 13-byte nonce. The 23-byte payload ends in a partial block, and the
    // result is 23 + 8 = 31 bytes.
    Ccm c(hex("c0c1c2c3c4c5c6c7c8c9cacbcccdcecf"), 8, 2);
    const Bytes nonce = hex("00000003020100a0a1a2a3a4a5"), aad = hex("0001020304050607"),
                pt = hex("08090a0b0c0d0e0f101112131415161718191a1b1c1d1e");
    EXPECT_EQ(to_hex(seal(c, nonce, aad, pt, 8)), "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0");
}

// The formatting of RFC 3610 section 2.2 built in full, then CBC-MAC and
// counter mode over it: the reference for the AAD length encodings.
Bytes reference_seal(const AES_SCHED& k, const Bytes& nonce, const Bytes& aad, const Bytes& pt, unsigned m) {
    const unsigned l = 15 - static_cast<unsigned>(nonce.size());
    Bytes b(16);
    // The flags byte packs the AAD bit, the tag length and l - 1. For m = 10, l = 8 and some AAD
    // it is 0x40 + 0x20 + 7 = 0x67.
    b[0] = static_cast<uint8_t>((aad.empty() ? 0 : 0x40) | (((m - 2) / 2) << 3) | (l - 1));
    std::memcpy(&b[1], nonce.data(), nonce.size());
    // The payload length is stored big-endian in the last l bytes, right after the nonce.
    for (unsigned i = 0; i < l; ++i) b[15 - i] = static_cast<uint8_t>(pt.size() >> (8 * i));
    if (!aad.empty()) {
        Bytes enc;
        // The limit is 65280: a length of 65279 is written as fe ff, while 65280 becomes ff fe 00
        // 00 ff 00.
        if (aad.size() < 0xff00)
            enc = {static_cast<uint8_t>(aad.size() >> 8), static_cast<uint8_t>(aad.size())};
        else
            enc = {0xff, 0xfe, static_cast<uint8_t>(aad.size() >> 24), static_cast<uint8_t>(aad.size() >> 16),
                   static_cast<uint8_t>(aad.size() >> 8), static_cast<uint8_t>(aad.size())};
        enc.insert(enc.end(), aad.begin(), aad.end());
        // The padding counts the length prefix too, so 14 bytes of AAD plus 2 fill one block
        // exactly and add no zeros.
        enc.resize((enc.size() + 15) / 16 * 16);
        b.insert(b.end(), enc.begin(), enc.end());
    }
    Bytes p = pt;
    p.resize((p.size() + 15) / 16 * 16);
    b.insert(b.end(), p.begin(), p.end());
    uint8_t x[16] = {};
    for (size_t i = 0; i < b.size(); i += 16) {
        for (int j = 0; j < 16; ++j) x[j] ^= b[i + j];
        AES_encrypt_block(x, x, &k);
    }
    Bytes out(pt.size() + m);
    // Block 0 masks the tag and the payload starts at block 1, hence the <=. An 18-byte payload
    // uses blocks 0, 1 and 2.
    for (size_t blk = 0; blk <= (pt.size() + 15) / 16; ++blk) {
        uint8_t a[16] = {static_cast<uint8_t>(l - 1)}, s[16];
        std::memcpy(a + 1, nonce.data(), nonce.size());
        for (unsigned i = 0; i < l; ++i) a[15 - i] = static_cast<uint8_t>(blk >> (8 * i));
        AES_encrypt_block(a, s, &k);
        if (blk == 0)
            for (unsigned j = 0; j < m; ++j) out[pt.size() + j] = x[j] ^ s[j];
        else
            for (size_t j = 0; j < 16 && 16 * (blk - 1) + j < pt.size(); ++j)
                out[16 * (blk - 1) + j] = pt[16 * (blk - 1) + j] ^ s[j];
    }
    return out;
}

TEST(Ccm, AadLengthEncodingsAroundTheTwoByteLimit) {
    const Bytes key = hex("404142434445464748494a4b4c4d4e4f"), nonce = hex("10111213141516");
    const Bytes pt = hex("202122232425262728292a2b2c2d2e2f3031");
    // The sizes cover no AAD, a short one, one that fills its block with the prefix, both sides of
    // the two-byte limit, and a length that needs more than 16 bits.
    for (size_t alen : {0u, 1u, 14u, 65279u, 65280u, 70000u}) {
        Bytes aad(alen);
        for (size_t i = 0; i < alen; ++i) aad[i] = static_cast<uint8_t>(i * 3);
        Ccm c(key, 10, 8);
        EXPECT_EQ(to_hex(seal(c, nonce, aad, pt, 10)), to_hex(reference_seal(c.key, nonce, aad, pt, 10))) << alen;
    }
}

TEST(Ccm, NonceLengthAndEmptyPayload) {
    Ccm c(Bytes(16, 1), 16, 8);
    const Bytes n7(7, 2);
    // With l = 8 the nonce must have 7 bytes, so 6 are refused; the next call shows that the state
    // is still usable.
    EXPECT_EQ(CRYPTO_ccm128_set_nonce(&c.st, n7.data(), 6, 0), -1);
    EXPECT_EQ(CRYPTO_ccm128_set_nonce(&c.st, n7.data(), 7, 0), 0);
    // No AAD: B0 has bit 6 clear and seal encrypts it.
    EXPECT_EQ(c.st.nonce_block[0] & 0x40, 0);
    const Bytes aad = {1, 2, 3};
    const Bytes tag_only = seal(c, n7, aad, {}, 16);
    EXPECT_EQ(tag_only, reference_seal(c.key, n7, aad, {}, 16));
    // The state was just used with AAD, so a leftover bit 6 in the flags byte would change this
    // tag.
    EXPECT_EQ(seal(c, n7, {}, {}, 16), reference_seal(c.key, n7, {}, {}, 16));
}

TEST(Ccm, LengthMismatchAndTagLength) {
    Ccm c(Bytes(16, 1), 8, 2);
    const Bytes nonce(13, 4), pt(20, 5);
    Bytes out(20);
    ASSERT_EQ(CRYPTO_ccm128_set_nonce(&c.st, nonce.data(), 13, 20), 0);
    EXPECT_EQ(CRYPTO_ccm128_seal(&c.st, pt.data(), out.data(), 20), 0);
    unsigned char tag[16];
    // Asking for a length other than the M given to setup returns 0 and does no harm, as the next
    // read succeeds.
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&c.st, tag, 6), 0u);
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&c.st, tag, 8), 8u);
    // A second payload call without a new nonce fails, and the failure
    // leaves the flags byte at L - 1: the tag length is gone until setup.
    EXPECT_EQ(CRYPTO_ccm128_seal(&c.st, pt.data(), out.data(), 20), -1);
    // The value is L - 1 = 1; with M = 8 the byte also held 0x18 for the tag length.
    EXPECT_EQ(c.st.nonce_block[0], 1);
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&c.st, tag, 8), 0u);
    ASSERT_EQ(CRYPTO_ccm128_set_nonce(&c.st, nonce.data(), 13, 20), 0);
    // Setting a new nonce does not bring the tag length back.
    EXPECT_EQ(CRYPTO_ccm128_read_tag(&c.st, tag, 8), 0u);
    // A message too long for a 2-byte length field cannot match.
    Ccm d(Bytes(16, 1), 8, 2);
    // 65556 cut to two bytes is 20, which cannot equal the length passed to seal. The refusal has
    // to come before any data is touched, since pt and out hold only 20 bytes.
    ASSERT_EQ(CRYPTO_ccm128_set_nonce(&d.st, nonce.data(), 13, 65536 + 20), 0);
    EXPECT_EQ(CRYPTO_ccm128_seal(&d.st, pt.data(), out.data(), 65536 + 20), -1);
}

TEST(Ccm, BlockLimitOnTheSealingSide) {
    Ccm c(Bytes(16, 1), 8, 2);
    const Bytes nonce(13, 4), pt(16, 5);
    Bytes out(16);
    // One block counts B0 and ((16 + 15) >> 3) | 1 = 3: four in all.
    c.st.blocks_used = (uint64_t{1} << 61) - 3;
    ASSERT_EQ(CRYPTO_ccm128_set_nonce(&c.st, nonce.data(), 13, 16), 0);
    EXPECT_EQ(CRYPTO_ccm128_seal(&c.st, pt.data(), out.data(), 16), -2);
    Ccm d(Bytes(16, 1), 8, 2);
    // Here the total is exactly 2^61, which is still allowed.
    d.st.blocks_used = (uint64_t{1} << 61) - 4;
    ASSERT_EQ(CRYPTO_ccm128_set_nonce(&d.st, nonce.data(), 13, 16), 0);
    EXPECT_EQ(CRYPTO_ccm128_seal(&d.st, pt.data(), out.data(), 16), 0);
}

}  // namespace
