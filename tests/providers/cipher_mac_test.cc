// CMAC (SP 800-38B Appendix D, RFC 4493) and GMAC (the GCM files' cases
// with empty plaintext) through the MAC front end.
#include <gtest/gtest.h>

#include <string>

#include "internal/err.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/mac.h"
#include "varnel/params.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;

// The same parameter type also carries values out, so its constructor wants a non-const pointer
// even where the value is only read.
VARL_PARAM utf8(const char* key, const char* v) { return VARL_PARAM_make_utf8_string(key, const_cast<char*>(v), 0); }
// Callers pass a named Bytes that lives longer than the parameter array, not a temporary.
VARL_PARAM octets(const char* key, const Bytes& b) {
    return VARL_PARAM_make_octet_string(key, const_cast<uint8_t*>(b.data()), b.size());
}

// A failure gives an empty string, which then shows up as a mismatch against the expected hex. The
// 16-byte buffer holds an AES CMAC in full, and len cuts the text to 8 bytes for triple DES.
std::string one_shot(const char* mac, const char* cipher, const Bytes& key, const Bytes& msg) {
    unsigned char out[16];
    size_t len = 0;
    if (!EVP_Q_mac(nullptr, mac, nullptr, cipher, nullptr, key.data(), key.size(), msg.data(), msg.size(), out,
                   sizeof out, &len))
        return "";
    return to_hex(out, len);
}

// CMAC is built on CBC chaining, so each file is paired with the CBC cipher of its key size.
TEST(CmacMac, Sp800_38bExamples) {
    struct File {
        const char* path;
        const char* cipher;
    };
    for (const File& f : {File{"nist-cmac/nist-800-38b-aes128.txt", "AES-128-CBC"},
                          File{"nist-cmac/nist-800-38b-aes192.txt", "AES-192-CBC"},
                          File{"nist-cmac/nist-800-38b-aes256.txt", "AES-256-CBC"},
                          File{"nist-cmac/nist-800-38b-3des.txt", "DES-EDE3-CBC"}}) {
        size_t n = 0;
        for (const auto& c : tamzel_test::load_vectors(f.path)) {
            SCOPED_TRACE(std::string(f.path) + " line " + std::to_string(c.line));
            Bytes key;
            if (c.has("KEY")) {
                key = c.bytes("KEY");
            } else {  // three-key triple DES: the keys in order
                // Three 8-byte keys joined in this order make the 24-byte key that DES-EDE3 takes.
                for (const char* k : {"KEY1", "KEY2", "KEY3"}) {
                    const Bytes part = c.bytes(k);
                    key.insert(key.end(), part.begin(), part.end());
                }
            }
            // The comparison is on text, so the digits in the file must be in the same letter case
            // as to_hex writes.
            EXPECT_EQ(one_shot("CMAC", f.cipher, key, c.bytes("MESSAGE")), c.str("OUTPUT"));
            n++;
        }
        // Without this count a file that yields no cases would pass unnoticed.
        EXPECT_GE(n, 4u);
    }
}

// Covers the two ways to key a context: a start call after the cipher is set, and a key given
// among the parameters.
TEST(CmacMac, CipherBeforeKeySizesAndRestart) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    VARL_PARAM p[] = {utf8("cipher", "AES-128-CBC"), VARL_PARAM_make_terminator()};
    // The cipher has to be known before the key arrives, because the start call below passes no
    // parameters of its own.
    ASSERT_EQ(EVP_MAC_CTX_apply_params(ctx, p), 1);
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c"), msg = hex("6bc1bee22e409f96e93d7e117393172a");
    ASSERT_EQ(EVP_MAC_start(ctx, key.data(), key.size(), nullptr), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 16u);
    EXPECT_EQ(EVP_MAC_CTX_block_size_of(ctx), 16u);
    unsigned char out[16];
    size_t len = 0;
    // The second round runs on the restarted context. It gives the same MAC only if the restart
    // kept the key and dropped the first message.
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(EVP_MAC_feed(ctx, msg.data(), msg.size()), 1);
        ASSERT_EQ(EVP_MAC_finish(ctx, out, &len, sizeof out), 1);
        EXPECT_EQ(to_hex(out, len), "070a16b46b4d4144f79bdd9dd04a287c");
        ASSERT_EQ(EVP_MAC_start(ctx, nullptr, 0, nullptr), 1);  // same key again
    }
    // A key in the parameters sets the state up at once.
    EVP_MAC_CTX_dispose(ctx);
    // A new context holds no key from the rounds above, so the MAC below can only come from the
    // key in the parameters.
    ctx = EVP_MAC_CTX_new(mac);
    VARL_PARAM keyed[] = {utf8("cipher", "AES-128-CBC"), octets("key", key), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MAC_CTX_apply_params(ctx, keyed), 1);
    // No start call comes before this one.
    ASSERT_EQ(EVP_MAC_feed(ctx, msg.data(), msg.size()), 1);
    ASSERT_EQ(EVP_MAC_finish(ctx, out, &len, sizeof out), 1);
    EXPECT_EQ(to_hex(out, len), "070a16b46b4d4144f79bdd9dd04a287c");
    // One byte less than the 16-byte MAC must be refused, not answered with a shortened MAC.
    EXPECT_EQ(EVP_MAC_finish(ctx, out, &len, 15), 0);
    // A 64-bit block cipher gives an 8-byte MAC.
    EVP_MAC_CTX_dispose(ctx);
    ctx = EVP_MAC_CTX_new(mac);
    // Only the sizes are checked with this key, so its three equal parts do not matter.
    const Bytes des_key(24, 0x11);
    VARL_PARAM des[] = {utf8("cipher", "DES-EDE3-CBC"), octets("key", des_key), VARL_PARAM_make_terminator()};
    ASSERT_EQ(EVP_MAC_CTX_apply_params(ctx, des), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 8u);
    EXPECT_EQ(EVP_MAC_CTX_block_size_of(ctx), 8u);
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
    // The refused finish above is expected, and its error must not stay queued for a later test.
    ERR_empty_queue();
}

// GMAC is the GCM tag over additional data alone, so a GCM case without plaintext is also a GMAC
// case: its AAD is the message and its Tag the MAC.
TEST(GmacMac, GcmCasesWithEmptyPlaintext) {
    for (const char* file : {"nist-gcm/gcmEncryptExtIV128.rsp", "nist-gcm/gcmEncryptExtIV192.rsp",
                             "nist-gcm/gcmEncryptExtIV256.rsp"}) {
        const std::string f = file;
        // The key size is read from the file name. The directory part holds no digits, so it
        // cannot match by accident.
        const char* cipher = f.find("128") != std::string::npos   ? "AES-128-GCM"
                             : f.find("192") != std::string::npos ? "AES-192-GCM"
                                                                  : "AES-256-GCM";
        size_t n = 0;
        for (const auto& c : tamzel_test::load_vectors(file)) {
            // The MAC comes out at its full 16 bytes, which is 32 hex digits. A case with a
            // 12-byte tag has 24 digits and could not compare equal, so it is skipped.
            if (!c.has("PT") || !c.str("PT").empty() || c.str("Tag").size() != 32) continue;
            SCOPED_TRACE(std::string(file) + " line " + std::to_string(c.line));
            EVP_MAC* mac = EVP_MAC_obtain(nullptr, "GMAC", nullptr);
            EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
            const Bytes key = c.bytes("Key"), iv = c.bytes("IV"), aad = c.bytes("AAD");
            VARL_PARAM p[] = {utf8("cipher", cipher), octets("iv", iv), VARL_PARAM_make_terminator()};
            // Cipher and IV travel with the key in one call, unlike the CMAC test, which sets the
            // cipher first.
            ASSERT_EQ(EVP_MAC_start(ctx, key.data(), key.size(), p), 1);
            ASSERT_EQ(EVP_MAC_feed(ctx, aad.data(), aad.size()), 1);
            unsigned char out[16];
            size_t len = 0;
            ASSERT_EQ(EVP_MAC_finish(ctx, out, &len, sizeof out), 1);
            EXPECT_EQ(to_hex(out, len), c.str("Tag"));
            EVP_MAC_CTX_dispose(ctx);
            EVP_MAC_release(mac);
            n++;
        }
        // Skipped cases are not counted, so this shows that the filter above let some through.
        EXPECT_GE(n, 2u) << file;
    }
}

TEST(GmacMac, ModeKeyLengthAndSize) {
    EVP_MAC* mac = EVP_MAC_obtain(nullptr, "GMAC", nullptr);
    EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
    size_t size = 0;
    VARL_PARAM get[] = {VARL_PARAM_make_size("size", &size), VARL_PARAM_make_terminator()};
    // The size is asked of the MAC itself, before any context has a cipher or key.
    ASSERT_EQ(EVP_MAC_read_params(mac, get), 1);
    EXPECT_EQ(size, 16u);
    VARL_PARAM cbc[] = {utf8("cipher", "AES-128-CBC"), VARL_PARAM_make_terminator()};
    EXPECT_EQ(EVP_MAC_CTX_apply_params(ctx, cbc), 0);
    // Checking the exact reason keeps a refusal for some other cause from passing.
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_PROV, 125)));
    VARL_PARAM gcm[] = {utf8("cipher", "AES-256-GCM"), VARL_PARAM_make_terminator()};
    // The same context accepts a GCM cipher after the refused one.
    ASSERT_EQ(EVP_MAC_CTX_apply_params(ctx, gcm), 1);
    // AES-256 needs 32 bytes, so a 16-byte key must be turned down at start.
    const Bytes short_key(16, 1);
    EXPECT_EQ(EVP_MAC_start(ctx, short_key.data(), short_key.size(), nullptr), 0);
    EXPECT_EQ(ERR_peek_newest_code(), static_cast<uint32_t>(ERR_PACK_CODE(ERR_LIB_PROV, 105)));
    const Bytes key(32, 2), iv(12, 3);
    VARL_PARAM ivp[] = {octets("iv", iv), VARL_PARAM_make_terminator()};
    // The failed start leaves the context usable: a key of the right length works without setting
    // the cipher again.
    ASSERT_EQ(EVP_MAC_start(ctx, key.data(), key.size(), ivp), 1);
    EXPECT_EQ(EVP_MAC_CTX_output_size(ctx), 16u);
    EVP_MAC_CTX_dispose(ctx);
    EVP_MAC_release(mac);
    ERR_empty_queue();
}

}  // namespace
