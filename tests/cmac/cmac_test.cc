// CMAC over provider CBC ciphers: the SP 800-38B examples (AES-128/192/256),
// the RFC 4493 subkeys, split absorbs, size queries, continue, copies and
// the set-up cases of an unkeyed state.
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/cmac.h"
#include "varnel/evp.h"

using namespace tamzel_test;

namespace {

// Holds one cipher reference for the length of a test. A failed lookup leaves c null, which tag_of
// tests before it uses the cipher.
struct Cipher {
    explicit Cipher(const char* name) : c(EVP_CIPHER_obtain(nullptr, name, nullptr)) {}
    ~Cipher() { EVP_CIPHER_release(c); }
    EVP_CIPHER* c;
};

// Tests declare this after Cipher, so destruction in reverse order ends the MAC state before the
// cipher reference is released. Do not copy it: two copies would destroy the same m.
struct Mac {
    Mac() : m(CMAC_CTX_new()) {}
    ~Mac() { CMAC_CTX_destroy(m); }
    CMAC_CTX* m;
};

// The tag of msg, absorbed in pieces of step bytes (0: one call).
std::string tag_of(const char* cipher, const Bytes& key, const Bytes& msg, size_t step = 0) {
    // A failure comes back as text instead of a tag. It can't equal a hex string, so the caller's
    // EXPECT_EQ fails and prints the stage that broke.
    Cipher c(cipher);
    Mac mac;
    if (!c.c || !mac.m) return "no cipher";
    if (!CMAC_setup(mac.m, key.data(), key.size(), c.c, nullptr)) return "setup failed";
    // s must not be 0, or the loop would never advance. Step 0 takes the whole message in one
    // call; an empty message gets 1, and the loop then runs no rounds, so finish sees no data.
    const size_t s = step ? step : (msg.empty() ? 1 : msg.size());
    // The last piece is cut to what is left: 40 bytes with step 17 go in as 17, 17 and 6.
    for (size_t off = 0; off < msg.size(); off += s)
        if (!CMAC_absorb(mac.m, msg.data() + off, std::min(s, msg.size() - off))) return "absorb failed";
    // Twice the 16-byte tag of AES; n, set by finish, decides how many bytes are turned into hex.
    unsigned char out[32];
    size_t n = 0;
    if (!CMAC_finish(mac.m, out, &n)) return "finish failed";
    return to_hex(out, n);
}

struct AesFile {
    const char* file;
    const char* cipher;
};
const AesFile kAesFiles[] = {
    {"nist-cmac/nist-800-38b-aes128.txt", "AES-128-CBC"},
    {"nist-cmac/nist-800-38b-aes192.txt", "AES-192-CBC"},
    {"nist-cmac/nist-800-38b-aes256.txt", "AES-256-CBC"},
};

TEST(Cmac, Sp800_38bAesExamples) {
    for (const AesFile& f : kAesFiles) {
        const auto cases = load_vectors(f.file);
        // Without this count, a vector file that loads empty would pass, because the loops below
        // would check nothing.
        ASSERT_EQ(cases.size(), 4u) << f.file;
        // The steps sit around the 16-byte block: all at once, single bytes, 7 (calls straddle
        // block edges), exactly one block, and one byte more than a block. The tag must not depend
        // on the split.
        for (const VectorCase& v : cases)
            for (size_t step : {size_t{0}, size_t{1}, size_t{7}, size_t{16}, size_t{17}})
                EXPECT_EQ(tag_of(f.cipher, v.bytes("KEY"), v.bytes("MESSAGE"), step), v.str("OUTPUT"))
                    << f.file << " line " << v.line << " step " << step;
    }
}

// RFC 4493 section 4: L = AES(K, 0), K1 = dbl(L) (top bit clear), K2 =
// dbl(K1) (top bit set, so 0x87 is folded in).
TEST(Cmac, Rfc4493Subkeys) {
    Cipher c("AES-128-CBC");
    Mac mac;
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    // Set-up with a key derives both subkeys, so they can be read before any data is absorbed.
    ASSERT_TRUE(CMAC_setup(mac.m, key.data(), key.size(), c.c, nullptr));
    EXPECT_EQ(to_hex(mac.m->k1, 16), "fbeed618357133667c85e08f7236a8de");
    // The last byte shows the fold: K1 ends in de, which shifts left to bc, and bc xor 87 is 3b.
    // K1 starts with fb, so its top bit is set and the fold applies.
    EXPECT_EQ(to_hex(mac.m->k2, 16), "f7ddac306ae266ccf90bc11ee46d513b");
    // 0 means keyed with no bytes pending; an unkeyed state has -1 here.
    EXPECT_EQ(mac.m->nlast_block, 0);
}

const char* const kKey = "2b7e151628aed2a6abf7158809cf4f3c";
// 64 bytes, of which the tests use prefixes. Under kKey the first 16 give tag 070a16b4..., the
// first 40 dfa66747... and all 64 51f0bebf..., so one expected value recurs in several tests.
const char* const kMsg64 =
    "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411"
    "e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710";

TEST(Cmac, SplitAbsorbMatchesOneCall) {
    Cipher c("AES-128-CBC");
    Mac mac;
    const Bytes key = hex(kKey), msg = hex(kMsg64);
    ASSERT_TRUE(CMAC_setup(mac.m, key.data(), key.size(), c.c, nullptr));
    // A full block can't be chained yet: CMAC masks the last block with a subkey, and whether this
    // is the last is known only when more data or finish arrives.
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data(), 16));
    // An empty absorb must succeed and leave the held block pending. Treating it as more data
    // would not change this tag, but treating it as the end would.
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data(), 0));
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data() + 16, 48));
    unsigned char out[16];
    // The length pointer may be null; the caller then has to know that 16 bytes are written.
    ASSERT_TRUE(CMAC_finish(mac.m, out, nullptr));
    EXPECT_EQ(to_hex(out, 16), "51f0bebf7e3b9d92fc49741779363cfe");
}

TEST(Cmac, SizeQueryLeavesTheChainAlone) {
    Cipher c("AES-128-CBC");
    Mac mac;
    const Bytes key = hex(kKey), msg = hex(kMsg64);
    ASSERT_TRUE(CMAC_setup(mac.m, key.data(), key.size(), c.c, nullptr));
    // Two full blocks and 8 pending bytes, so finish has to pad and use K2.
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data(), 40));
    size_t n = 0;
    // A null output asks for the length alone. If this call padded or encrypted the pending bytes,
    // the second finish would give another tag.
    ASSERT_TRUE(CMAC_finish(mac.m, nullptr, &n));
    EXPECT_EQ(n, 16u);
    unsigned char out[16];
    ASSERT_TRUE(CMAC_finish(mac.m, out, &n));
    EXPECT_EQ(to_hex(out, 16), "dfa66747de9ae63030ca32611497c827");
}

// finish, continue, more data, finish: the tag of the whole message.
TEST(Cmac, ContinueAfterFinish) {
    Cipher c("AES-128-CBC");
    Mac mac;
    const Bytes key = hex(kKey), msg = hex(kMsg64);
    ASSERT_TRUE(CMAC_setup(mac.m, key.data(), key.size(), c.c, nullptr));
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data(), 16));
    unsigned char out[16];
    ASSERT_TRUE(CMAC_finish(mac.m, out, nullptr));
    EXPECT_EQ(to_hex(out, 16), "070a16b46b4d4144f79bdd9dd04a287c");
    // Finish treated the first block as the last one and masked it with K1. Continue has to take
    // that back, so that the block is chained unmasked as the first of a longer message.
    ASSERT_TRUE(CMAC_continue(mac.m));
    // 16 + 24 = 40 bytes in total, hence the 40-byte tag below.
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data() + 16, 24));
    ASSERT_TRUE(CMAC_finish(mac.m, out, nullptr));
    EXPECT_EQ(to_hex(out, 16), "dfa66747de9ae63030ca32611497c827");
}

// A restart keeps the key and drops the message.
TEST(Cmac, RestartWithEmptyArguments) {
    Cipher c("AES-128-CBC");
    Mac mac;
    const Bytes key = hex(kKey), msg = hex(kMsg64);
    ASSERT_TRUE(CMAC_setup(mac.m, key.data(), key.size(), c.c, nullptr));
    // 33 bytes leave both a chaining value and one pending byte, and the restart has to drop both.
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data(), 33));
    // With every argument empty, a keyed state restarts under the same key; an unkeyed one refuses
    // the same call.
    ASSERT_TRUE(CMAC_setup(mac.m, nullptr, 0, nullptr, nullptr));
    unsigned char out[16];
    ASSERT_TRUE(CMAC_finish(mac.m, out, nullptr));
    // The tag of the empty message, which shows that nothing of the 33 bytes remains.
    EXPECT_EQ(to_hex(out, 16), "bb1d6929e95937287fa37d129b756746");
}

TEST(Cmac, CopyCarriesThePendingBlock) {
    Cipher c("AES-128-CBC");
    Mac a, b;
    const Bytes key = hex(kKey), msg = hex(kMsg64);
    EXPECT_FALSE(CMAC_CTX_duplicate_into(b.m, a.m));  // unkeyed source
    ASSERT_TRUE(CMAC_setup(a.m, key.data(), key.size(), c.c, nullptr));
    // One full block and 4 pending bytes: the copy is right only if it takes the chaining value
    // and the pending bytes.
    ASSERT_TRUE(CMAC_absorb(a.m, msg.data(), 20));
    ASSERT_TRUE(CMAC_CTX_duplicate_into(b.m, a.m));
    // b reaches 20 + 44 = 64 bytes and a 20 + 20 = 40. Both go on before either finishes, so state
    // shared between them would spoil at least one tag.
    ASSERT_TRUE(CMAC_absorb(b.m, msg.data() + 20, 44));
    ASSERT_TRUE(CMAC_absorb(a.m, msg.data() + 20, 20));
    unsigned char ta[16], tb[16];
    ASSERT_TRUE(CMAC_finish(a.m, ta, nullptr));
    ASSERT_TRUE(CMAC_finish(b.m, tb, nullptr));
    EXPECT_EQ(to_hex(ta, 16), "dfa66747de9ae63030ca32611497c827");
    EXPECT_EQ(to_hex(tb, 16), "51f0bebf7e3b9d92fc49741779363cfe");
}

TEST(Cmac, UnkeyedStateRefusesWork) {
    Mac mac;
    unsigned char out[16];
    size_t n = 0;
    EXPECT_FALSE(CMAC_setup(mac.m, nullptr, 0, nullptr, nullptr));  // nothing to restart
    EXPECT_TRUE(CMAC_setup(mac.m, nullptr, 16, nullptr, nullptr));  // only a length: nothing to do
    // Still unkeyed, although the call above reported success.
    EXPECT_EQ(mac.m->nlast_block, -1);
    EXPECT_FALSE(CMAC_absorb(mac.m, out, 1));
    EXPECT_FALSE(CMAC_finish(mac.m, out, &n));
    EXPECT_FALSE(CMAC_continue(mac.m));
    // A key with no cipher selected.
    const Bytes key = hex(kKey);
    EXPECT_FALSE(CMAC_setup(mac.m, key.data(), key.size(), nullptr, nullptr));
}

TEST(Cmac, CipherFirstThenKey) {
    Cipher c("AES-128-CBC");
    Mac mac;
    const Bytes key = hex(kKey), msg = hex(kMsg64);
    // A cipher alone is accepted but leaves the state unkeyed, so nlast_block stays at -1.
    ASSERT_TRUE(CMAC_setup(mac.m, nullptr, 0, c.c, nullptr));
    EXPECT_EQ(mac.m->nlast_block, -1);
    EXPECT_NE(CMAC_CTX_cipher_context(mac.m), nullptr);
    EXPECT_FALSE(CMAC_setup(mac.m, key.data(), 15, nullptr, nullptr));  // not the cipher's key length
    // The cipher argument is null here, so this succeeds because the earlier choice of cipher
    // outlived the refused 15-byte key.
    ASSERT_TRUE(CMAC_setup(mac.m, key.data(), key.size(), nullptr, nullptr));
    ASSERT_TRUE(CMAC_absorb(mac.m, msg.data(), 16));
    unsigned char out[16];
    ASSERT_TRUE(CMAC_finish(mac.m, out, nullptr));
    EXPECT_EQ(to_hex(out, 16), "070a16b46b4d4144f79bdd9dd04a287c");
    // Clearing drops the key as well as the message: the state is unkeyed again and refuses even
    // one byte.
    CMAC_CTX_clear(mac.m);
    EXPECT_EQ(mac.m->nlast_block, -1);
    EXPECT_FALSE(CMAC_absorb(mac.m, msg.data(), 1));
}

}  // namespace
