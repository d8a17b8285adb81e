// The built-in AES GCM, CCM, XTS, key-wrap and OCB records on the legacy
// path (application-made copies of the records): the NIST GCM, CCMVS, XTSVS
// and KWVS files, RFC 7253, a TLS 1.2 GCM record through the controls, and
// the controls' edges.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>

#include "internal/bn_rand_source.h"
#include "internal/evp_builtin_cipher.h"
#include "internal/err.h"
#include "support/hex.h"
#include "support/ccmvs.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "support/failing_rand.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::CcmvsReader;
using tamzel_test::hex;
using tamzel_test::load_vectors;
using tamzel_test::to_hex;
using tamzel_test::VectorCase;
using namespace tamzel::evp::builtin;

// Owns an application-made copy of a built-in record and a context already set to it. The
// constructor fixes the direction with no key or IV, so a test can send controls such as the IV
// length before init supplies either. It holds two owning raw pointers, so helpers take it by
// reference, as feed does.
struct Ctx {
    EVP_CIPHER* c;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    Ctx(const EVP_CIPHER* record, int enc, bool wrap = false) : c(EVP_CIPHER_app_dup(record)) {
        // The flag has to be on the context before the cipher is set on it; the key-wrap tests are
        // the callers that ask for it.
        if (wrap) EVP_CIPHER_CTX_raise_flags(ctx, 1);
        // EXPECT rather than ASSERT, because a constructor cannot use gtest's fatal assertions,
        // which return from the function.
        EXPECT_EQ(EVP_CipherInitEngine(ctx, c, nullptr, nullptr, nullptr, enc), 1);
    }
    // The context goes first, since it was initialised with the copied record and that record must
    // outlive it.
    ~Ctx() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_app_free(c);
    }
    // An empty key or IV is passed as null, meaning not given in this call, and -1 keeps the
    // direction chosen in the constructor. A test can therefore give the key alone and let a
    // control provide the IV.
    int init(const Bytes& key, const Bytes& iv) {
        return EVP_CipherInitEngine(ctx, nullptr, nullptr, key.empty() ? nullptr : key.data(),
                                    iv.empty() ? nullptr : iv.data(), -1);
    }
    int ctrl(int type, int arg, void* ptr) { return EVP_CIPHER_CTX_ctrl(ctx, type, arg, ptr); }
    // Output bytes of one update, or -1.
    int update(unsigned char* out, const unsigned char* in, size_t len) {
        // Zero is a valid success here, for example when a mode holds back a partial block, so
        // callers must test for a negative value and not for zero.
        int n = 0;
        return EVP_CipherProcess(ctx, out, &n, in, static_cast<int>(len)) ? n : -1;
    }
    // The GCM and CCM tests expect 0 on success because no bytes are left to write; OCB returns
    // the held-back tail, 4 after a 20-byte message. In each case -1 is failure.
    int final(unsigned char* out) {
        int n = 0;
        return EVP_CipherFinish(ctx, out, &n) ? n : -1;
    }
};

using Getter = const EVP_CIPHER* (*)();
// Returns the getter without calling it, so a caller may pass nullptr for a size it never asks
// for, as the key-wrap test does for 192. Any value other than 128 or 192 selects c.
Getter by_bits(int bits, Getter a, Getter b, Getter c) { return bits == 128 ? a : bits == 192 ? b : c; }

// ---- GCM ----

// Seals with the IV length and tag length of the case; "failed" on error.
std::string gcm_seal(const EVP_CIPHER* r, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& pt,
                     size_t taglen, Bytes* tag) {
    // The order is IV length, key and IV, additional data, payload, final, tag. The tag can be
    // read only after the final.
    Ctx c(r, 1);
    Bytes out(pt.size() + 16);
    // The length control must come before init, because init receives only a pointer to the IV and
    // relies on the length already set.
    if (c.ctrl(kCtrlSetIvLength, static_cast<int>(iv.size()), nullptr) != 1 || c.init(key, iv) != 1) return "failed";
    // A null output marks the input as additional data; the return value is then the number of
    // bytes taken in, not written.
    if (!aad.empty() && c.update(nullptr, aad.data(), aad.size()) != static_cast<int>(aad.size())) return "failed";
    int n = pt.empty() ? 0 : c.update(out.data(), pt.data(), pt.size());
    if (n < 0 || c.final(out.data() + n) != 0) return "failed";
    tag->assign(taglen, 0);
    if (c.ctrl(kCtrlGetTag, static_cast<int>(taglen), tag->data()) != 1) return "failed";
    return to_hex(out.data(), static_cast<size_t>(n));
}

// Opens; "failed" when the tag does not match, with the output kept in *seen.
std::string gcm_open(const EVP_CIPHER* r, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& ct,
                     Bytes tag) {
    Ctx c(r, 0);
    Bytes out(ct.size() + 16);
    if (c.ctrl(kCtrlSetIvLength, static_cast<int>(iv.size()), nullptr) != 1 || c.init(key, iv) != 1) return "failed";
    // A refused tag length gets its own string. If it also returned "failed", a vector that is
    // meant to fail its tag check would pass without the check having run. The tag is a by-value
    // parameter because the control takes a non-const pointer.
    if (c.ctrl(kCtrlSetTag, static_cast<int>(tag.size()), tag.data()) != 1) return "bad tag length";
    if (!aad.empty() && c.update(nullptr, aad.data(), aad.size()) < 0) return "failed";
    int n = ct.empty() ? 0 : c.update(out.data(), ct.data(), ct.size());
    // The tag comparison happens in the final, so the plaintext already in out counts only once
    // this returns 0.
    if (n < 0 || c.final(out.data() + n) != 0) return "failed";
    return to_hex(out.data(), static_cast<size_t>(n));
}

TEST(BuiltinAesGcm, NistEncryptAndDecryptWithFailingTags) {
    int failing = 0;
    for (int bits : {128, 192, 256}) {
        const EVP_CIPHER* r = by_bits(bits, EVP_builtin_aes_128_gcm, EVP_builtin_aes_192_gcm, EVP_builtin_aes_256_gcm)();
        const std::string enc = "nist-gcm/gcmEncryptExtIV" + std::to_string(bits) + ".rsp";
        for (const auto& v : load_vectors(enc)) {
            SCOPED_TRACE(enc + " line " + std::to_string(v.line));
            Bytes tag;
            const Bytes want_tag = v.bytes("Tag");
            // This call also fills tag, so the tag comparison has to stay after it.
            EXPECT_EQ(gcm_seal(r, v.bytes("Key"), v.bytes("IV"), v.bytes("AAD"), v.bytes("PT"), want_tag.size(), &tag),
                      v.str("CT"));
            EXPECT_EQ(to_hex(tag), to_hex(want_tag));
        }
        const std::string dec = "nist-gcm/gcmDecrypt" + std::to_string(bits) + ".rsp";
        for (const auto& v : load_vectors(dec)) {
            SCOPED_TRACE(dec + " line " + std::to_string(v.line));
            const std::string got = gcm_open(r, v.bytes("Key"), v.bytes("IV"), v.bytes("AAD"), v.bytes("CT"), v.bytes("Tag"));
            // A vector marked as failing must give exactly "failed"; all others must give back the
            // plaintext.
            EXPECT_EQ(got, v.fail ? "failed" : v.str("PT"));
            failing += v.fail;
        }
    }
    // Guards against vector files in which no case is marked as failing, which would leave the
    // refusal path untested.
    EXPECT_GT(failing, 0);
}

TEST(BuiltinAesGcm, TagLengthsAndEmptyTags) {
    const Bytes key(16, 1), iv(12, 2);
    Ctx d(EVP_builtin_aes_128_gcm(), 0);
    ASSERT_EQ(d.init(key, iv), 1);
    unsigned char tag[17] = {};
    // These are the lengths around the accepted set of 4, 8 and 12 to 16. The buffer has 17 bytes
    // so that the longest one still points at valid memory.
    for (int n : {-1, 0, 1, 2, 3, 5, 6, 7, 9, 10, 11, 17}) EXPECT_EQ(d.ctrl(kCtrlSetTag, n, tag), 0) << n;
    // No tag set: the final never succeeds.
    EXPECT_EQ(d.final(tag), -1);
    // The context has already failed a final, yet valid tag lengths are still accepted.
    for (int n : {4, 8, 12, 13, 14, 15, 16}) EXPECT_EQ(d.ctrl(kCtrlSetTag, n, tag), 1) << n;
    // Setting a tag is for decryption; reading one for encryption after a final.
    Ctx e(EVP_builtin_aes_128_gcm(), 1);
    ASSERT_EQ(e.init(key, iv), 1);
    EXPECT_EQ(e.ctrl(kCtrlSetTag, 16, tag), 0);
    // No final has run yet, so there is no tag to read.
    EXPECT_EQ(e.ctrl(kCtrlGetTag, 16, tag), 0);
    // A message with neither additional data nor payload is valid in GCM and still produces a tag.
    ASSERT_EQ(e.final(tag), 0);
    EXPECT_EQ(e.ctrl(kCtrlGetTag, 0, tag), 0);
    EXPECT_EQ(e.ctrl(kCtrlGetTag, 16, tag), 1);
    // A control the record does not know is -1 from the record, 0 from the front end.
    ERR_empty_queue();
    // The queue was emptied just before, so the code read next must come from this call.
    EXPECT_EQ(e.ctrl(kCtrlSetCcmL, 4, nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 133));
    // No data before an IV.
    Ctx n(EVP_builtin_aes_128_gcm(), 1);
    // Only the key is given, so the context has a key schedule but no IV.
    ASSERT_EQ(n.init(key, {}), 1);
    EXPECT_EQ(n.update(tag, tag, 4), -1);
}

// A global because the random source is a plain function with no argument through which a test
// could pass its own state.
int g_rand_calls = 0;
// Fills the buffer with A0, A1, A2 and so on, starting again at A0 on each call, so an eight-byte
// request reads a0a1a2a3a4a5a6a7.
int counting_source(int, unsigned char* buf, size_t num, unsigned) {
    ++g_rand_calls;
    for (size_t i = 0; i < num; i++) buf[i] = static_cast<unsigned char>(0xA0 + i);
    return 1;
}

TEST(BuiltinAesGcm, FixedAndGeneratedIvs) {
    const Bytes key(16, 5);
    unsigned char fixed[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, out[12];
    {
        // Encrypting, the rest of the IV is random: without random bytes it fails cleanly.
        Ctx e(EVP_builtin_aes_128_gcm(), 1);
        ASSERT_EQ(e.init(key, {}), 1);
        bn_test_only_install_rand_source(nullptr);
        {
            // Scoped, so that the failure ends before the counting source is installed below.
            tamzel_test::FailingRandom failing;
            EXPECT_EQ(e.ctrl(kCtrlSetFixedIv, 4, fixed), 0);
            // The refused fixed IV must not leave a half-made IV behind, so generating from it has
            // to fail too.
            EXPECT_EQ(e.ctrl(kCtrlGenerateIv, 8, out), 0);
        }
        g_rand_calls = 0;
        bn_test_only_install_rand_source(counting_source);
        // A fixed part of 5 in a 12-byte IV is refused before any random bytes are requested,
        // which is why the call count below is 1 and not 2.
        EXPECT_EQ(e.ctrl(kCtrlSetFixedIv, 5, fixed), 0);  // only 7 bytes would remain
        EXPECT_EQ(e.ctrl(kCtrlSetFixedIv, 4, fixed), 1);
        bn_test_only_install_rand_source(nullptr);
        EXPECT_EQ(g_rand_calls, 1);
        // Asking for 8 bytes returns the last 8 of the IV, which here are the random ones, and
        // then advances the counter.
        ASSERT_EQ(e.ctrl(kCtrlGenerateIv, 8, out), 1);
        EXPECT_EQ(to_hex(out, 8), "a0a1a2a3a4a5a6a7");
        ASSERT_EQ(e.ctrl(kCtrlGenerateIv, 0, out), 1);  // the whole IV, counter moved on
        // The four fixed bytes come first, then the random field plus one: its last byte has gone
        // from a7 to a8.
        EXPECT_EQ(to_hex(out, 12), "01020304a0a1a2a3a4a5a6a8");
    }
    {
        // The invocation field wraps to zeros.
        Ctx e(EVP_builtin_aes_128_gcm(), 1);
        ASSERT_EQ(e.init(key, {}), 1);
        unsigned char iv[12] = {9, 9, 9, 9, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
        // A length of -1 takes the whole IV from the buffer, so no random bytes are needed.
        ASSERT_EQ(e.ctrl(kCtrlSetFixedIv, -1, iv), 1);
        ASSERT_EQ(e.ctrl(kCtrlGenerateIv, 12, out), 1);
        EXPECT_EQ(to_hex(out, 12), "09090909ffffffffffffffff");
        ASSERT_EQ(e.ctrl(kCtrlGenerateIv, 12, out), 1);
        // The first call returned the IV as it was set and then added one. The carry out of the
        // eight ff bytes is dropped and does not reach the fixed 09 bytes.
        EXPECT_EQ(to_hex(out, 12), "090909090000000000000000");
        // The invocation part is set only when decrypting.
        EXPECT_EQ(e.ctrl(kCtrlSetInvocationIv, 8, out), 0);
    }
}

// RFC 5288: nonce = 4-byte fixed IV from the key block || 8-byte explicit
// nonce sent in the record; AAD = seq_num || type || version || length.
TEST(BuiltinAesGcm, Tls12RecordThroughTheControls) {
    // The expected record is built independently with gcm_seal, so the TLS path is checked against
    // the ordinary GCM path and not only against itself.
    const Bytes key = hex("feffe9928665731c6d6a8f9467308308"), fixed = hex("cafebabe");
    const Bytes payload = hex("d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b39");
    Bytes aad = hex("00000000000000011703030000");
    // The payload has 60 bytes, so the last two bytes of the additional data become 00 3c. This is
    // the true length that gets authenticated.
    aad[11] = static_cast<unsigned char>(payload.size() >> 8);
    aad[12] = static_cast<unsigned char>(payload.size());
    const unsigned char explicit_iv[8] = {0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};

    // Sealing: the fixed part, then the explicit part as the whole IV's tail.
    Bytes record(8 + payload.size() + 16);
    // The record is sealed in place: 8 bytes for the explicit nonce, 60 of payload and 16 for the
    // tag, 84 in all. The first 8 stay zero here because the cipher writes them.
    std::memcpy(record.data() + 8, payload.data(), payload.size());
    Ctx e(EVP_builtin_aes_128_gcm(), 1);
    ASSERT_EQ(e.init(key, {}), 1);
    Bytes iv = fixed;
    iv.insert(iv.end(), explicit_iv, explicit_iv + 8);
    ASSERT_EQ(e.ctrl(kCtrlSetFixedIv, -1, iv.data()), 1);
    // Sealing, the AAD's length counts the explicit nonce too.
    Bytes enc_aad = aad;
    // 60 + 8 = 68 goes in, and the control takes the 8 off again. The comparison with gcm_seal,
    // which uses 60, shows this.
    enc_aad[12] = static_cast<unsigned char>(payload.size() + 8);
    // On success the control returns 16, the number of tag bytes the record will grow by.
    ASSERT_EQ(e.ctrl(kCtrlTlsAad, 13, enc_aad.data()), 16);
    ASSERT_EQ(EVP_CipherRaw(e.ctx, record.data(), record.data(), static_cast<unsigned>(record.size())),
              static_cast<int>(record.size()));
    EXPECT_EQ(to_hex(record.data(), 8), to_hex(explicit_iv, 8));
    // The same as a plain GCM seal under nonce fixed || explicit and the AAD.
    Bytes tag;
    // gcm_seal also fills tag, which the next line uses.
    EXPECT_EQ(to_hex(record.data() + 8, payload.size()), gcm_seal(EVP_builtin_aes_128_gcm(), key, iv, aad, payload, 16, &tag));
    EXPECT_EQ(to_hex(record.data() + 8 + payload.size(), 16), to_hex(tag));
    // The next record takes the next explicit nonce.
    Bytes second(8 + 16 + 3, 0);
    // Three payload bytes plus the 8-byte explicit nonce make 11; with the tag the record has 27
    // bytes.
    enc_aad[12] = 11;
    // Each record needs its own announcement before the raw call.
    ASSERT_EQ(e.ctrl(kCtrlTlsAad, 13, enc_aad.data()), 16);
    ASSERT_EQ(EVP_CipherRaw(e.ctx, second.data(), second.data(), static_cast<unsigned>(second.size())), 27);
    // The first record used an explicit nonce ending in 88; the context advanced it by one without
    // being told to.
    EXPECT_EQ(to_hex(second.data(), 8), "facedbaddecaf889");

    // Opening: fixed part and AAD with the record's length.
    auto open = [&](Bytes rec) {
        // rec is taken by value and decrypted in place, so the caller's sealed record stays intact
        // for the tampering case. The changed bytes go back with the return code.
        Ctx d(EVP_builtin_aes_128_gcm(), 0);
        EXPECT_EQ(d.init(key, {}), 1);
        // Only the 4 fixed bytes are set when opening; the other 8 are read from the front of the
        // record.
        EXPECT_EQ(d.ctrl(kCtrlSetFixedIv, 4, const_cast<unsigned char*>(fixed.data())), 1);
        Bytes a = aad;
        a[11] = static_cast<unsigned char>(rec.size() >> 8);
        // The full record length goes in, 84 for the first record. Taking off 8 for the nonce and
        // 16 for the tag gives 60 again, the length that was authenticated when sealing.
        a[12] = static_cast<unsigned char>(rec.size());
        EXPECT_EQ(d.ctrl(kCtrlTlsAad, 13, a.data()), 16);
        const int n = EVP_CipherRaw(d.ctx, rec.data(), rec.data(), static_cast<unsigned>(rec.size()));
        return std::make_pair(n, rec);
    };
    auto [n, opened] = open(record);
    // The return value counts the payload only, and the plaintext stays at offset 8, behind the
    // explicit nonce.
    ASSERT_EQ(n, static_cast<int>(payload.size()));
    EXPECT_EQ(to_hex(opened.data() + 8, payload.size()), to_hex(payload));
    // A tampered record is refused and its payload wiped.
    Bytes bad = record;
    // Byte 20 lies within the payload, which occupies bytes 8 to 67.
    bad[20] ^= 1;
    auto [bn, wiped] = open(bad);
    EXPECT_EQ(bn, -1);
    // Decryption runs in place before the tag is compared, so a mismatch must clear what was
    // already written.
    EXPECT_EQ(to_hex(wiped.data() + 8, payload.size()), to_hex(Bytes(payload.size(), 0)));
    // Too short for explicit IV and tag.
    Ctx s(EVP_builtin_aes_128_gcm(), 1);
    ASSERT_EQ(s.init(key, {}), 1);
    ASSERT_EQ(s.ctrl(kCtrlSetFixedIv, -1, iv.data()), 1);
    Bytes small = aad;
    small[11] = 0;
    // 23 is one less than the 24 bytes that nonce and tag need. The announcement still passes when
    // sealing, since 23 covers the 8-byte nonce, and the refusal comes from the raw call.
    small[12] = 23;
    ASSERT_EQ(s.ctrl(kCtrlTlsAad, 13, small.data()), 16);
    Bytes r23(23);
    EXPECT_EQ(EVP_CipherRaw(s.ctx, r23.data(), r23.data(), 23), -1);
    // A record length below the explicit IV is refused.
    small[12] = 7;
    EXPECT_EQ(s.ctrl(kCtrlTlsAad, 13, small.data()), 0);
}

// A refused record announcement disarms an earlier one, and a failed tag
// check ends the message.
TEST(BuiltinAesGcm, RefusedAnnouncementDisarmsAndAMismatchEndsTheMessage) {
    const Bytes key(16, 7), iv(12, 9);
    // The length field is 0x28, or 40, which covers the explicit nonce; the second copy is changed
    // to 7, which does not.
    Bytes good = hex("00000000000000011703030028"), refused = good;
    refused[12] = 7;
    Ctx e(EVP_builtin_aes_128_gcm(), 1);
    ASSERT_EQ(e.init(key, iv), 1);
    ASSERT_EQ(e.ctrl(kCtrlTlsAad, 13, good.data()), 16);
    EXPECT_EQ(e.ctrl(kCtrlTlsAad, 13, refused.data()), 0);
    const unsigned char more[5] = {1, 2, 3, 4, 5};
    // Had the earlier announcement stayed armed, this call would be taken for a TLS record and
    // refused as too short. A return of 5 shows that it was treated as ordinary additional data.
    EXPECT_EQ(EVP_CipherRaw(e.ctx, nullptr, more, 5), 5);  // additional data, not a record

    Bytes tag;
    const Bytes pt(32, 3);
    const Bytes ct = hex(gcm_seal(EVP_builtin_aes_128_gcm(), key, iv, {}, pt, 16, &tag));
    tag[0] ^= 1;
    Ctx d(EVP_builtin_aes_128_gcm(), 0);
    ASSERT_EQ(d.init(key, iv), 1);
    ASSERT_EQ(d.ctrl(kCtrlSetTag, 16, tag.data()), 1);
    Bytes out(64);
    // The first half decrypts normally, because a bad tag cannot be noticed before the final.
    ASSERT_EQ(d.update(out.data(), ct.data(), 16), 16);
    EXPECT_EQ(d.final(out.data()), -1);
    // After the mismatch the context must not release more plaintext under the same IV, even
    // though the ciphertext itself is intact.
    EXPECT_EQ(d.update(out.data(), ct.data() + 16, 16), -1);
    EXPECT_EQ(d.final(out.data()), -1);
}

TEST(BuiltinAesGcm, CopiesOwnTheirStateAndLongIvs) {
    const Bytes key(32, 3), iv(40, 4), pt(50, 6);
    // Runs once with the usual 12-byte IV and once with a 40-byte one, so the copy is checked for
    // long IVs as well.
    for (int ivlen : {12, 40}) {
        Ctx a(EVP_builtin_aes_256_gcm(), 1);
        ASSERT_EQ(a.ctrl(kCtrlSetIvLength, ivlen, nullptr), 1);
        ASSERT_EQ(a.init(key, Bytes(iv.begin(), iv.begin() + ivlen)), 1);
        unsigned char out1[64], out2[64], t1[16], t2[16];
        // Stopping at 20 bytes leaves the context 4 bytes into its second block, so the copy must
        // also carry the position within the block.
        ASSERT_EQ(a.update(out1, pt.data(), 20), 20);
        EVP_CIPHER_CTX* b = EVP_CIPHER_CTX_alloc();
        ASSERT_EQ(EVP_CIPHER_CTX_copy(b, a.ctx), 1);
        // The original moves on before the copy does. If they shared state, the copy's output for
        // the same 30 bytes would differ.
        ASSERT_EQ(a.update(out1 + 20, pt.data() + 20, 30), 30);
        int n = 0;
        ASSERT_EQ(EVP_CipherProcess(b, out2, &n, pt.data() + 20, 30), 1);
        ASSERT_EQ(a.final(out1), 0);
        ASSERT_EQ(EVP_CipherFinish(b, out2 + 30, &n), 1);
        ASSERT_EQ(a.ctrl(kCtrlGetTag, 16, t1), 1);
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(b, kCtrlGetTag, 16, t2), 1);
        EXPECT_EQ(to_hex(out1 + 20, 30), to_hex(out2, 30));
        EXPECT_EQ(to_hex(t1, 16), to_hex(t2, 16));
        int len = 0;
        ASSERT_EQ(EVP_CIPHER_CTX_ctrl(b, kCtrlGetIvLength, 0, &len), 1);
        EXPECT_EQ(len, ivlen);
        EXPECT_EQ(EVP_CIPHER_CTX_iv_length_of(b), ivlen);
        EVP_CIPHER_CTX_dispose(b);
    }
}

// ---- CCM ----

const EVP_CIPHER* ccm_record(int bits) {
    return by_bits(bits, EVP_builtin_aes_128_ccm, EVP_builtin_aes_192_ccm, EVP_builtin_aes_256_ccm)();
}

// The CCM sequence: nonce length and tag, key and nonce, message length,
// additional data, payload.
std::string ccm_run(int bits, bool enc, const Bytes& key, const Bytes& nonce, const Bytes& aad, const Bytes& in,
                    size_t m, const Bytes& tag = {}) {
    // The order matters: CCM authenticates the nonce, tag length and message length in its first
    // block, so all of them must be known before any data is processed.
    Ctx c(ccm_record(bits), enc);
    if (c.ctrl(kCtrlSetIvLength, static_cast<int>(nonce.size()), nullptr) != 1) return "failed";
    // Sealing passes only the tag length with a null pointer; opening passes the expected tag
    // itself.
    if (c.ctrl(kCtrlSetTag, static_cast<int>(m), enc ? nullptr : const_cast<unsigned char*>(tag.data())) != 1)
        return "failed";
    if (c.init(key, nonce) != 1) return "failed";
    // With output and input both null, the call announces the message length and returns it.
    if (c.update(nullptr, nullptr, in.size()) != static_cast<int>(in.size())) return "failed";
    if (!aad.empty() && c.update(nullptr, aad.data(), aad.size()) != static_cast<int>(aad.size())) return "failed";
    Bytes out(in.size() + 16);
    // An empty payload still goes through one call with an input.
    static const unsigned char none = 0;
    // data() of an empty vector may be null, so the address of a real byte is passed with length
    // 0.
    const int n = c.update(out.data(), in.empty() ? &none : in.data(), in.size());
    if (n < 0) return "failed";
    // Opening needs no final: the update checks the tag itself and returns -1 on a mismatch.
    if (!enc) return to_hex(out.data(), static_cast<size_t>(n));
    Bytes t(m);
    if (c.final(out.data() + n) != 0 || c.ctrl(kCtrlGetTag, static_cast<int>(m), t.data()) != 1) return "failed";
    // The tag is appended to the ciphertext so that the result compares directly with the CT
    // field.
    return to_hex(out.data(), static_cast<size_t>(n)) + to_hex(t);
}

// The CT field is the ciphertext followed by the tag.
std::pair<Bytes, Bytes> split_tag(const Bytes& ct, size_t m) {
    // m must not exceed the size of ct. When the two are equal the body is empty, as for a case
    // with no payload.
    const auto at = ct.end() - static_cast<long>(m);
    return {Bytes(ct.begin(), at), Bytes(at, ct.end())};
}

TEST(BuiltinAesCcm, CcmvsEncryptionAndDecryptionVerification) {
    for (const char* kind : {"VADT", "VNT", "VPT", "VTT"})
        for (int bits : {128, 256}) {
            const std::string file = std::string("nist-ccm/") + kind + std::to_string(bits) + ".rsp";
            const int checked = tamzel_test::each_ccmvs_case(file, [&](CcmvsReader& r, const VectorCase& v) {
                SCOPED_TRACE(file + " line " + std::to_string(v.line));
                const size_t m = static_cast<size_t>(r.len["Tlen"]);
                const Bytes aad = r.cut(v, "Adata", "Alen"), pt = r.cut(v, "Payload", "Plen");
                EXPECT_EQ(ccm_run(bits, true, r.key, r.nonce, aad, pt, m), v.str("CT"));
                const auto [body, tag] = split_tag(v.bytes("CT"), m);
                // The same case is opened again from its published ciphertext, not from what the
                // sealing run produced.
                EXPECT_EQ(ccm_run(bits, false, r.key, r.nonce, aad, body, m, tag), to_hex(pt));
            });
            EXPECT_GT(checked, 0) << file;
        }
    int failing = 0;
    for (int bits : {128, 256}) {
        const std::string file = "nist-ccm/DVPT" + std::to_string(bits) + ".rsp";
        tamzel_test::each_ccmvs_case(file, [&](CcmvsReader& r, const VectorCase& v) {
            SCOPED_TRACE(file + " line " + std::to_string(v.line));
            const size_t m = static_cast<size_t>(r.len["Tlen"]);
            const auto [body, tag] = split_tag(v.bytes("CT"), m);
            const std::string got = ccm_run(bits, false, r.key, r.nonce, r.cut(v, "Adata", "Alen"), body, m, tag);
            EXPECT_EQ(got, v.fail ? "failed" : to_hex(r.cut(v, "Payload", "Plen")));
            failing += v.fail;
        });
    }
    // Makes sure that the DVPT files really contained cases that must be refused.
    EXPECT_GT(failing, 0);
}

// SP 800-38C appendix C.1: the tag length given after the key still counts.
TEST(BuiltinAesCcm, Sp800_38cExample1AndControlEdges) {
    const Bytes key = hex("404142434445464748494a4b4c4d4e4f"), nonce = hex("10111213141516"),
                aad = hex("0001020304050607"), pt = hex("20212223");
    // The first four bytes, 7162015b, are the ciphertext and the last four, 4dac255d, the tag.
    EXPECT_EQ(ccm_run(128, true, key, nonce, aad, pt, 4), "7162015b4dac255d");
    Ctx c(EVP_builtin_aes_128_ccm(), 1);
    ASSERT_EQ(c.ctrl(kCtrlSetIvLength, 7, nullptr), 1);
    ASSERT_EQ(c.init(key, nonce), 1);
    // CCM tags have an even length from 4 to 16, so this covers an odd value, one above, one below
    // and zero.
    for (int n : {5, 18, 2, 0}) EXPECT_EQ(c.ctrl(kCtrlSetTag, n, nullptr), 0) << n;
    ASSERT_EQ(c.ctrl(kCtrlSetTag, 4, nullptr), 1);
    int ivlen = 0;
    ASSERT_EQ(c.ctrl(kCtrlGetIvLength, 0, &ivlen), 1);
    EXPECT_EQ(ivlen, 7);
    // L is the width of the length field in bytes, and the nonce takes 15 - L. It ranges from 2 to
    // 8, so 9 is just outside; the 7-byte nonce here goes with L = 8.
    EXPECT_EQ(c.ctrl(kCtrlSetCcmL, 9, nullptr), 0);
    // Additional data before the message length is refused unless empty.
    EXPECT_EQ(c.update(nullptr, aad.data(), aad.size()), -1);
    EXPECT_EQ(c.update(nullptr, aad.data(), 0), 0);
    unsigned char out[16];
    ASSERT_EQ(c.update(nullptr, nullptr, 4), 4);
    ASSERT_EQ(c.update(nullptr, aad.data(), aad.size()), 8);
    ASSERT_EQ(c.update(out, pt.data(), 4), 4);
    ASSERT_EQ(c.final(out + 4), 0);
    // The tag is placed right behind the four ciphertext bytes, so one comparison covers both.
    ASSERT_EQ(c.ctrl(kCtrlGetTag, 4, out + 4), 1);
    EXPECT_EQ(to_hex(out, 8), "7162015b4dac255d");
    // Decrypting needs the expected tag first.
    Ctx d(EVP_builtin_aes_128_ccm(), 0);
    ASSERT_EQ(d.ctrl(kCtrlSetIvLength, 7, nullptr), 1);
    ASSERT_EQ(d.init(key, nonce), 1);
    EXPECT_EQ(d.update(out, pt.data(), 4), -1);
}

// A TLS AES-CCM record: the explicit nonce comes from the saved AAD.
TEST(BuiltinAesCcm, TlsRecordRoundTripAndTamper) {
    const Bytes key(16, 0x11);
    unsigned char fixed[4] = {1, 2, 3, 4};
    // Sequence number 7, type 17, version 0303 and length 0x0b: 11 is the 3 payload bytes plus the
    // 8-byte explicit nonce.
    Bytes aad = hex("0000000000000007170303000b");
    Bytes rec(8 + 3 + 16, 0x5C);
    Ctx e(EVP_builtin_aes_128_ccm(), 1);
    // Twelve bytes are the 4 fixed ones plus the 8 explicit ones of each record.
    ASSERT_EQ(e.ctrl(kCtrlSetIvLength, 12, nullptr), 1);
    ASSERT_EQ(e.ctrl(kCtrlSetTag, 16, nullptr), 1);
    ASSERT_EQ(e.init(key, {}), 1);
    ASSERT_EQ(e.ctrl(kCtrlSetFixedIv, 4, fixed), 1);
    // A copy goes to the control, so aad stays as it is for the opening side.
    Bytes a = aad;
    ASSERT_EQ(e.ctrl(kCtrlTlsAad, 13, a.data()), 16);
    ASSERT_EQ(EVP_CipherRaw(e.ctx, rec.data(), rec.data(), static_cast<unsigned>(rec.size())), 27);
    // These bytes held the 5c filler; the cipher has overwritten them with the sequence number
    // from the start of the additional data.
    EXPECT_EQ(to_hex(rec.data(), 8), "0000000000000007");
    auto open = [&](Bytes r) {
        Ctx d(EVP_builtin_aes_128_ccm(), 0);
        EXPECT_EQ(d.ctrl(kCtrlSetIvLength, 12, nullptr), 1);
        // Only the tag length is given, even for opening, because the expected tag is the last 16
        // bytes of the record.
        EXPECT_EQ(d.ctrl(kCtrlSetTag, 16, nullptr), 1);
        EXPECT_EQ(d.init(key, {}), 1);
        EXPECT_EQ(d.ctrl(kCtrlSetFixedIv, 4, fixed), 1);
        Bytes b = aad;
        // Setting the low byte alone is enough for a 27-byte record; one above 255 bytes would
        // need a[11] as well. 27 - 8 - 16 leaves the 3 payload bytes.
        b[12] = static_cast<unsigned char>(r.size());
        EXPECT_EQ(d.ctrl(kCtrlTlsAad, 13, b.data()), 16);
        // make_pair takes r by reference and copies it only after the raw call has returned, so
        // the pair holds the bytes after decryption.
        return std::make_pair(EVP_CipherRaw(d.ctx, r.data(), r.data(), static_cast<unsigned>(r.size())), r);
    };
    auto [n, r] = open(rec);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(to_hex(r.data() + 8, 3), "5c5c5c");
    // Byte 26 is the last of the record and so belongs to the tag.
    rec[26] ^= 0x80;
    auto [bn, w] = open(rec);
    EXPECT_EQ(bn, -1);
    EXPECT_EQ(to_hex(w.data() + 8, 3), "000000");
}

// ---- XTS ----

TEST(BuiltinAesXts, XtsvsFilesAndLimits) {
    for (const char* file : {"nist-xts/XTSGenAES128.rsp", "nist-xts/XTSGenAES256.rsp"}) {
        const EVP_CIPHER* r = std::string(file).find("128") != std::string::npos ? EVP_builtin_aes_128_xts() : EVP_builtin_aes_256_xts();
        int checked = 0;
        for (const auto& v : load_vectors(file)) {
            // The interface counts whole bytes, so data units with a bit length that is no
            // multiple of 8 are left out, as are entries without a key.
            if (!v.has("Key") || v.num("DataUnitLen") % 8) continue;
            SCOPED_TRACE(std::string(file) + " line " + std::to_string(v.line));
            const bool enc = v.section == "ENCRYPT";
            const Bytes in = v.bytes(enc ? "PT" : "CT");
            Ctx c(r, enc);
            ASSERT_EQ(c.init(v.bytes("Key"), v.bytes("i")), 1);
            Bytes out(in.size());
            // A data unit must go through in a single call, since XTS treats its last blocks
            // specially when the length is not a multiple of 16.
            ASSERT_EQ(c.update(out.data(), in.data(), in.size()), static_cast<int>(in.size()));
            EXPECT_EQ(to_hex(out), v.str(enc ? "CT" : "PT"));
            ++checked;
        }
        // With the skipping above, a file could otherwise pass without one case having run.
        EXPECT_GT(checked, 0);
    }
    // Thirty-two equal bytes make both 16-byte halves of the XTS key identical. Encryption must
    // refuse such a key, while decryption still accepts it.
    Bytes key(32, 0x42);
    const Bytes iv(16, 1);
    {
        Ctx e(EVP_builtin_aes_128_xts(), 1);
        ERR_empty_queue();
        EXPECT_EQ(e.init(key, iv), 0);
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 192));
        Ctx d(EVP_builtin_aes_128_xts(), 0);
        EXPECT_EQ(d.init(key, iv), 1);
    }
    // Changing one byte of the second half is enough to make the halves differ.
    key[31] = 0x43;
    Ctx e(EVP_builtin_aes_128_xts(), 1);
    ASSERT_EQ(e.init(key, iv), 1);
    // One byte more than 2^24, which is 2^20 blocks of 16 bytes, the most XTS allows in one data
    // unit.
    Bytes big((size_t{1} << 24) + 1);
    // XTS cannot handle less than one full block. Unlike the GCM and CCM records, the raw call
    // returns 1 or 0 here and not a byte count.
    EXPECT_EQ(EVP_CipherRaw(e.ctx, big.data(), big.data(), 15), 0);
    EXPECT_EQ(EVP_CipherRaw(e.ctx, big.data(), big.data(), static_cast<unsigned>(big.size() - 1)), 1);
    ERR_empty_queue();
    EXPECT_EQ(EVP_CipherRaw(e.ctx, big.data(), big.data(), static_cast<unsigned>(big.size())), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 191));
    // A copy runs on its own schedules.
    EVP_CIPHER_CTX* b = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_CIPHER_CTX_copy(b, e.ctx), 1);
    unsigned char o1[32], o2[32];
    ASSERT_EQ(EVP_CipherRaw(e.ctx, o1, big.data(), 32), 1);
    ASSERT_EQ(EVP_CipherRaw(b, o2, big.data(), 32), 1);
    EXPECT_EQ(to_hex(o1, 32), to_hex(o2, 32));
    EVP_CIPHER_CTX_dispose(b);
}

// ---- key wrap ----

std::string wrap_run(const EVP_CIPHER* r, bool enc, const Bytes& key, const Bytes& in) {
    Ctx c(r, enc, true);
    // A distinct string, so that a key setup problem cannot pass for the "failed" that some unwrap
    // vectors expect.
    if (c.init(key, {}) != 1) return "init failed";
    // With a null output the call only reports how much room is needed: 16 bytes to wrap need 24,
    // and 40 bytes to unwrap with padding need 32.
    const int want = EVP_CipherRaw(c.ctx, nullptr, in.data(), static_cast<unsigned>(in.size()));
    if (want <= 0) return "failed";
    Bytes out(static_cast<size_t>(want));
    const int n = c.update(out.data(), in.data(), in.size());
    if (n < 0) return "failed";
    // Uses the count actually written and not want, because unwrapping with padding can give less
    // than announced: 16 wrapped bytes announce 8 but may hold a 7-byte key.
    return to_hex(out.data(), static_cast<size_t>(n));
}

TEST(BuiltinAesWrap, KwvsFilesWithAndWithoutPadding) {
    // pad selects the record family, enc the direction and bits the key size.
    struct File {
        const char* name;
        bool pad, enc;
        int bits;
    };
    int failing = 0;
    for (const File& f : {File{"KW_AE_128", false, true, 128}, File{"KW_AD_128", false, false, 128},
                          File{"KW_AE_256", false, true, 256}, File{"KW_AD_256", false, false, 256},
                          File{"KWP_AE_128", true, true, 128}, File{"KWP_AD_128", true, false, 128},
                          File{"KWP_AE_256", true, true, 256}, File{"KWP_AD_256", true, false, 256}}) {
        // The 192 slot is null and would be called if a 192-bit file were added to the list, so
        // such an entry needs its getter here first.
        const EVP_CIPHER* r = f.pad ? by_bits(f.bits, EVP_builtin_aes_128_wrap_pad, nullptr, EVP_builtin_aes_256_wrap_pad)()
                                    : by_bits(f.bits, EVP_builtin_aes_128_wrap, nullptr, EVP_builtin_aes_256_wrap)();
        int checked = 0;
        for (const auto& v : load_vectors(std::string("nist-kw/") + f.name + ".txt")) {
            if (!v.has("K")) continue;
            SCOPED_TRACE(std::string(f.name) + " line " + std::to_string(v.line));
            if (f.enc) {
                EXPECT_EQ(wrap_run(r, true, v.bytes("K"), v.bytes("P")), v.str("C"));
            } else {
                EXPECT_EQ(wrap_run(r, false, v.bytes("K"), v.bytes("C")), v.fail ? "failed" : v.str("P"));
                failing += v.fail;
            }
            ++checked;
        }
        EXPECT_GT(checked, 0) << f.name;
    }
    EXPECT_GT(failing, 0);
}

TEST(BuiltinAesWrap, RfcExamplesLengthsAndFailedUnwrap) {
    // RFC 3394 4.1 and RFC 5649 6 (the 7-byte example).
    EXPECT_EQ(wrap_run(EVP_builtin_aes_128_wrap(), true, hex("000102030405060708090a0b0c0d0e0f"),
                       hex("00112233445566778899aabbccddeeff")),
              "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    // Seven bytes are padded to 8 and gain an 8-byte header, hence 16 bytes of output.
    EXPECT_EQ(wrap_run(EVP_builtin_aes_192_wrap_pad(), true, hex("5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8"),
                       hex("466f7250617369")),
              "afbeb0f07dfbf5419200f2ccb50bb24f");
    const Bytes key(16, 9);
    Ctx e(EVP_builtin_aes_128_wrap_pad(), 1, true);
    ASSERT_EQ(e.init(key, {}), 1);
    unsigned char one = 0x77;
    // Even a single byte is padded to 8 and then gains 8 more. Asking for the size does not use up
    // the context, so the same one wraps next.
    EXPECT_EQ(EVP_CipherRaw(e.ctx, nullptr, &one, 1), 16);
    unsigned char w[16];
    EXPECT_EQ(EVP_CipherRaw(e.ctx, w, &one, 1), 16);
    Ctx d(EVP_builtin_aes_128_wrap_pad(), 0, true);
    ASSERT_EQ(d.init(key, {}), 1);
    // The shortest wrapped value is 16 bytes, so 8 cannot be one.
    EXPECT_EQ(EVP_CipherRaw(d.ctx, w, w, 8), -1);
    Ctx plain(EVP_builtin_aes_128_wrap(), 1, true);
    ASSERT_EQ(plain.init(key, {}), 1);
    // Without padding the input must be a multiple of 8 bytes, which 12 is not.
    EXPECT_EQ(EVP_CipherRaw(plain.ctx, w, w, 12), -1);
    // A failing unwrap with padding writes nothing past length - 8 and
    // leaves nothing of what it wrote.
    Bytes in(40, 0x3C), out(48, 0xEE);
    const int announced = EVP_CipherRaw(d.ctx, nullptr, in.data(), 40);
    // 40 - 8 = 32. The output buffer has 48 bytes, so its last 16 act as a marker for writes
    // beyond the announced size.
    ASSERT_EQ(announced, 32);
    EXPECT_EQ(EVP_CipherRaw(d.ctx, out.data(), in.data(), 40), -1);
    EXPECT_EQ(to_hex(out.data(), 32), to_hex(Bytes(32, 0)));
    EXPECT_EQ(to_hex(out.data() + 32, 16), to_hex(Bytes(16, 0xEE)));
    // Partly overlapping buffers are refused.
    ERR_empty_queue();
    // The output starts 4 bytes into the input, so writing would destroy input not yet read.
    EXPECT_EQ(EVP_CipherRaw(d.ctx, in.data() + 4, in.data(), 32), 0);
    EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 162));
}

// ---- OCB ----

TEST(BuiltinAesOcb, Rfc7253AppendixA) {
    auto cases = load_vectors("rfc7253/rfc7253.txt");
    // The exact count catches a vector file that was cut short or only partly parsed.
    ASSERT_EQ(cases.size(), 16u);
    for (const auto& v : cases) {
        SCOPED_TRACE(v.line);
        const Bytes key = v.bytes("Key"), nonce = v.bytes("Nonce"), aad = v.bytes("AAD"), pt = v.bytes("Plaintext"),
                    want = v.bytes("Ciphertext");
        // A piece of 0 stands for the whole input in one call. Five does not divide 16, so blocks
        // straddle the calls and the buffering is exercised.
        for (size_t piece : {size_t{0}, size_t{5}}) {
            Ctx e(EVP_builtin_aes_128_ocb(), 1);
            ASSERT_EQ(e.init(key, nonce), 1);
            auto feed = [&](Ctx& c, unsigned char* out, const Bytes& in) {
                int total = 0;
                // The lower bound of 1 keeps the step from being zero when the input is empty.
                const size_t step = piece ? piece : std::max<size_t>(in.size(), 1);
                for (size_t at = 0; at < in.size(); at += step) {
                    // Output advances by what was written, not by what was fed: in 5-byte pieces
                    // the first three calls write 0 and the fourth, at 20 bytes, writes 16. For
                    // additional data the output stays null.
                    const int n = c.update(out ? out + total : nullptr, in.data() + at, std::min(step, in.size() - at));
                    EXPECT_GE(n, 0);
                    total += n;
                }
                return total;
            };
            feed(e, nullptr, aad);
            Bytes out(pt.size() + 16);
            int n = feed(e, out.data(), pt);
            const int f = e.final(out.data() + n);
            ASSERT_GE(f, 0);
            n += f;
            // Placed directly behind the ciphertext, because the expected field holds ciphertext
            // and tag together.
            ASSERT_EQ(e.ctrl(kCtrlGetTag, 16, out.data() + n), 1);
            EXPECT_EQ(to_hex(out.data(), static_cast<size_t>(n) + 16), to_hex(want)) << piece;

            Ctx d(EVP_builtin_aes_128_ocb(), 0);
            ASSERT_EQ(d.init(key, nonce), 1);
            // OCB ciphertext is as long as its plaintext, so the tag starts at pt.size() in the
            // expected field.
            ASSERT_EQ(d.ctrl(kCtrlSetTag, 16, const_cast<unsigned char*>(want.data() + pt.size())), 1);
            feed(d, nullptr, aad);
            Bytes back(pt.size() + 16);
            const Bytes body(want.begin(), want.begin() + static_cast<long>(pt.size()));
            int m = feed(d, back.data(), body);
            const int g = d.final(back.data() + m);
            // The final both releases the last partial block and checks the tag, so a non-negative
            // result means the tag matched.
            ASSERT_GE(g, 0);
            EXPECT_EQ(to_hex(back.data(), static_cast<size_t>(m + g)), to_hex(pt));
        }
    }
}

TEST(BuiltinAesOcb, PartialBlocksAndTagChecks) {
    const Bytes key(16, 1), nonce(12, 2), msg(20, 3);
    Ctx e(EVP_builtin_aes_128_ocb(), 1);
    ASSERT_EQ(e.init(key, nonce), 1);
    unsigned char out[64], tag[16];
    // Only the full block of the 20 bytes comes out; the other 4 wait for the final.
    EXPECT_EQ(e.update(out, msg.data(), 20), 16);
    // A copy holds its own table of L values and the pending bytes.
    EVP_CIPHER_CTX* copy = EVP_CIPHER_CTX_alloc();
    ASSERT_EQ(EVP_CIPHER_CTX_copy(copy, e.ctx), 1);
    unsigned char copy_out[16], copy_tag[16];
    int copied = 0;
    // The original finishes before the copy, so a shared buffer or checksum would show up in the
    // copy's result.
    EXPECT_EQ(e.final(out + 16), 4);
    ASSERT_EQ(e.ctrl(kCtrlGetTag, 16, tag), 1);
    ASSERT_EQ(EVP_CipherFinish(copy, copy_out, &copied), 1);
    EXPECT_EQ(copied, 4);
    ASSERT_EQ(EVP_CIPHER_CTX_ctrl(copy, kCtrlGetTag, 16, copy_tag), 1);
    EXPECT_EQ(to_hex(copy_out, 4), to_hex(out + 16, 4));
    EXPECT_EQ(to_hex(copy_tag, 16), to_hex(tag, 16));
    EVP_CIPHER_CTX_dispose(copy);
    // The context's tag is 16 bytes long, and reading it at another length is refused.
    EXPECT_EQ(e.ctrl(kCtrlGetTag, 12, tag), 0);
    // Decryption: a wrong tag is refused; an empty tag length cannot be set.
    Ctx d(EVP_builtin_aes_128_ocb(), 0);
    EXPECT_EQ(d.ctrl(kCtrlSetTag, 0, nullptr), 0);
    // OCB nonces are at most 15 bytes long.
    EXPECT_EQ(d.ctrl(kCtrlSetIvLength, 16, nullptr), 0);
    ASSERT_EQ(d.init(key, nonce), 1);
    tag[0] ^= 1;
    ASSERT_EQ(d.ctrl(kCtrlSetTag, 16, tag), 1);
    unsigned char back[64];
    // The full block is released before the tag is checked, so the refusal shows only in the
    // final.
    EXPECT_EQ(d.update(back, out, 20), 16);
    EXPECT_EQ(d.final(back + 16), -1);
    // No data without a nonce.
    Ctx n(EVP_builtin_aes_128_ocb(), 1);
    ASSERT_EQ(n.init(key, {}), 1);
    EXPECT_EQ(n.update(out, msg.data(), 16), -1);
}

}  // namespace
