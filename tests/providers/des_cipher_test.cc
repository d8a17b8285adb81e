// The DES family through the cipher front end: the TDES CAVP files for
// three-key, two-key and single DES in every mode, DESX, the CFB1 length
// rules, random keys, the family's init rules and the TDES CMAC examples.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cipher_fixture.h"
#include "internal/bn_rand_source.h"
#include "support/failing_rand.h"
#include "support/vectors.h"
#include "internal/call.h"
#include "varnel/cmac.h"
#include "varnel/des.h"

using namespace tamzel_test;

namespace {

using DesCiphers = ProviderCiphers;

// Packs a string of '0' and '1' characters into bytes, first character in the highest bit. "101"
// gives one byte 0xA0, and nine characters give two bytes. Unused low bits of the last byte stay
// 0, which the CFB1 comparison below counts on.
Bytes bits_to_bytes(const std::string& s) {
    Bytes b((s.size() + 7) / 8);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return b;
}

struct ModeFile {
    const char* prefix;  // TDES file name part
    const char* suffix;  // cipher name part
};
// The 64-bit feedback files belong to the cipher name with no width in it: "TCFB64" goes with
// "CFB", while "TCFB8" keeps its width as "CFB8".
const ModeFile kModes[] = {{"TECB", "ECB"}, {"TCBC", "CBC"}, {"TOFB", "OFB"}, {"TCFB64", "CFB"}, {"TCFB8", "CFB8"}};

// Returns the key material as K1, K2, K3 in one run of bytes. A case with a single "KEYs" value
// gets it written three times, so an 8-byte value gives 24 bytes and the callers need not know
// which form the case used.
Bytes keys_of(const VectorCase& v) {
    if (v.has("KEYs")) {
        Bytes k = v.bytes("KEYs");
        Bytes all = k;
        all.insert(all.end(), k.begin(), k.end());
        all.insert(all.end(), k.begin(), k.end());
        return all;
    }
    Bytes all = v.bytes("KEY1"), k2 = v.bytes("KEY2"), k3 = v.bytes("KEY3");
    all.insert(all.end(), k2.begin(), k2.end());
    all.insert(all.end(), k3.begin(), k3.end());
    return all;
}

// Each case through DES-EDE3; where key 3 is key 1 also through DES-EDE
// (two keys), and where all three agree also through single DES.
void run_file(DesCiphers* t, const std::string& file, const std::string& mode) {
    const auto cases = load_vectors("TDES/" + file);
    // An empty list would let the loop below pass without testing a thing.
    ASSERT_FALSE(cases.empty()) << file;
    for (const VectorCase& v : cases) {
        SCOPED_TRACE(file + " line " + std::to_string(v.line));
        const bool enc = v.section == "ENCRYPT";
        // A case without an IV gets an empty one.
        const Bytes key = keys_of(v), iv = v.has("IV") ? v.bytes("IV") : Bytes{};
        const Bytes in = v.bytes(enc ? "PLAINTEXT" : "CIPHERTEXT");
        const std::string want = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
        EXPECT_EQ(t->crypt(("DES-EDE3-" + mode).c_str(), enc, key, iv, in), want);
        // The same input once more with a chunk of 3, which does not divide the 8-byte block, so
        // partial blocks have to be carried over correctly for the result to stay the same.
        EXPECT_EQ(t->crypt(("DES-EDE3-" + mode).c_str(), enc, key, iv, in, {.chunk = 3}), want);
        // Compares bytes 0 to 7 with bytes 16 to 23, so the key has to be the full 24 bytes that
        // keys_of builds from 8-byte parts.
        const bool two = std::equal(key.begin(), key.begin() + 8, key.begin() + 16);
        const bool one = two && std::equal(key.begin(), key.begin() + 8, key.begin() + 8);
        // The two-key form is run for ECB, CBC, OFB and CFB. A CFB8 case goes from the three-key
        // run straight to the single DES check.
        if (two && mode != "CFB8") {
            EXPECT_EQ(t->crypt(("DES-EDE-" + mode).c_str(), enc, Bytes(key.begin(), key.begin() + 16), iv, in), want);
        }
        if (one) {
            // With K1 = K2 = K3 the encrypt-decrypt-encrypt chain undoes its own first two steps,
            // so plain DES with the first 8 bytes must give the same answer.
            EXPECT_EQ(t->crypt(("DES-" + mode).c_str(), enc, Bytes(key.begin(), key.begin() + 8), iv, in), want);
        }
    }
}

TEST_F(DesCiphers, CavpMultiBlockMessagesEveryMode) {
    for (const ModeFile& m : kModes)
        for (const char* set : {"1", "2", "3"}) {
            const std::string file = std::string(m.prefix) + "MMT" + set + ".rsp";
            // Set 1 is read for ECB and CBC alone. For the other modes the sets start at 2, so
            // "TOFBMMT1.rsp" is not asked for.
            if (std::string(m.prefix) != "TECB" && std::string(m.prefix) != "TCBC" && std::string(set) == "1") continue;
            run_file(this, file, m.suffix);
        }
}

TEST_F(DesCiphers, CavpKnownAnswerTables) {
    for (const char* f : {"TECBinvperm.rsp", "TECBpermop.rsp", "TECBsubtab.rsp", "TECBvarkey.rsp", "TECBvartext.rsp"})
        run_file(this, f, "ECB");
}

// DES-EDE3-CFB1 with use-bits counts bits: each case one bit per call, and
// the whole bit string in one call.
TEST_F(DesCiphers, Ede3Cfb1CavpBitLengths) {
    for (const char* f : {"TCFB1MMT2.rsp", "TCFB1MMT3.rsp"})
        for (const VectorCase& v : load_vectors(std::string("TDES/") + f)) {
            SCOPED_TRACE(v.line);
            const bool enc = v.section == "ENCRYPT";
            const std::string in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
            // The expected bits are packed the same way as the input, so they can be compared with
            // the output buffer as hex.
            const std::string want = to_hex(bits_to_bytes(v.str(enc ? "CIPHERTEXT" : "PLAINTEXT")));
            EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "DES-EDE3-CFB1", nullptr);
            ASSERT_NE(c, nullptr);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
            const Bytes key = keys_of(v), iv = v.bytes("IV");
            // The parameter takes the address of this variable, so it has to stay in scope until
            // the init call has read it.
            unsigned int bits = 1;
            VARL_PARAM params[] = {VARL_PARAM_make_uint("use-bits", &bits), VARL_PARAM_make_terminator()};
            ASSERT_TRUE(EVP_CipherInitParams(ctx, c, key.data(), iv.data(), enc, params));
            // The output starts as zero bytes. When the bit count is not a multiple of 8, the
            // untouched low bits of the last byte then match the zero padding that bits_to_bytes
            // leaves in the expected value.
            Bytes in = bits_to_bytes(in_text), out(in.size());
            size_t n = 0;
            // The room is counted in bits too.
            ASSERT_TRUE(tamzel::call(ctx->cipher->fns.cipher, ctx->algctx, out.data(), &n, in_text.size(), in.data(),
                                     in_text.size()));
            EXPECT_EQ(to_hex(out), want);
            EVP_CIPHER_CTX_dispose(ctx);
            EVP_CIPHER_release(c);
        }
}

// Five bits with use-bits set: the last three bits of the byte stay as they were.
TEST_F(DesCiphers, Cfb1LengthRules) {
    const Bytes key = hex("0123456789abcdef23456789abcdef01456789abcdef0123"), iv = hex("1234567890abcdef");
    const Bytes msg = hex("a5c3");
    // Bytes without use-bits; single DES counts bytes even with it.
    const std::string ede3 = crypt("DES-EDE3-CFB1", true, key, iv, msg);
    // The first 8 bytes of the key, alone and written three times. Triple DES with three equal
    // keys is single DES, so the two ciphers can be held against each other.
    const Bytes k1(key.begin(), key.begin() + 8), k111 = [&] {
        Bytes k = k1;
        k.insert(k.end(), k1.begin(), k1.end());
        k.insert(k.end(), k1.begin(), k1.end());
        return k;
    }();
    EXPECT_EQ(crypt("DES-CFB1", true, k1, iv, msg), crypt("DES-EDE3-CFB1", true, k111, iv, msg));
    EXPECT_EQ(crypt("DES-CFB1", true, k1, iv, msg, {.use_bits = true}), crypt("DES-CFB1", true, k1, iv, msg));

    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "DES-EDE3-CFB1", nullptr);
    ASSERT_NE(c, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    unsigned int bits = 1;
    VARL_PARAM params[] = {VARL_PARAM_make_uint("use-bits", &bits), VARL_PARAM_make_terminator()};
    ASSERT_TRUE(EVP_CipherInitParams(ctx, c, key.data(), iv.data(), 1, params));
    unsigned char out[2] = {0x00, 0x00};
    size_t n = 0;
    // Calls the cipher's own function instead of the front end, with both the room and the input
    // length given as 5 bits.
    ASSERT_TRUE(tamzel::call(ctx->cipher->fns.cipher, ctx->algctx, out, &n, size_t{5}, msg.data(), size_t{5}));
    const Bytes full = hex(ede3);
    // 0xF8 keeps the top five bits. CFB1 works bit by bit, so the first five output bits do not
    // depend on later input and must equal those of the full two-byte run. The low three bits must
    // still be the 0 that the buffer started with.
    EXPECT_EQ(out[0], full[0] & 0xF8);
    EXPECT_EQ(out[1], 0);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

// DESX-CBC against a single-DES CBC run with the whitening done by hand:
// C = K2 xor DES(K, P xor K1 xor previous C), the DESX block cipher in CBC.
TEST_F(DesCiphers, DesxCbcIsWhitenedDes) {
    // The 24 key bytes are split three ways: bytes 0 to 7 are the DES key, 8 to 15 are mixed in
    // before the block cipher and 16 to 23 after it.
    const Bytes key = hex("0123456789abcdeff1e0d3c2b5a49786fedcba9876543210"), iv = hex("fedcba9876543210");
    const Bytes msg = hex("37363534333231204e6f77206973207468652074696d6520666f722000000000");
    DES_SCHED ks;
    DES_prepare_key_unchecked(key.data(), &ks);
    Bytes want(msg.size());
    unsigned char chain[8];
    std::memcpy(chain, iv.data(), 8);
    for (size_t off = 0; off < msg.size(); off += 8) {
        unsigned char b[8];
        for (int i = 0; i < 8; ++i) b[i] = msg[off + i] ^ key[8 + i] ^ chain[i];
        DES_ecb_block(b, b, &ks, 1);
        for (int i = 0; i < 8; ++i) want[off + i] = b[i] ^ key[16 + i];
        // The chaining value is the block after the second whitening, the actual ciphertext, and
        // not the bare DES output in b.
        std::memcpy(chain, want.data() + off, 8);
    }
    EXPECT_EQ(crypt("DESX-CBC", true, key, iv, msg), to_hex(want));
    // Decrypts under the name "DESX" what was compared with "DESX-CBC", so both names have to lead
    // to the same CBC cipher.
    EXPECT_EQ(crypt("DESX", false, key, iv, want), to_hex(msg));
}

TEST_F(DesCiphers, TwoKeyIsThreeKeyWithKeyOneAgain) {
    const Bytes k12 = hex("0123456789abcdef23456789abcdef01"), iv = hex("1234567890abcdef");
    Bytes k121 = k12;
    k121.insert(k121.end(), k12.begin(), k12.begin() + 8);
    const Bytes msg = hex("4e6f77206973207468652074696d6520666f7220616c6c20");
    for (const char* m : {"ECB", "CBC", "OFB", "CFB"}) {
        const std::string two = crypt((std::string("DES-EDE-") + m).c_str(), true, k12, iv, msg);
        // Two runs that both returned "failed" would compare equal, so failure is ruled out before
        // the comparison.
        EXPECT_NE(two, "failed") << m;
        EXPECT_EQ(two, crypt((std::string("DES-EDE3-") + m).c_str(), true, k121, iv, msg)) << m;
    }
}

int g_rand_calls = 0;
// Fills the buffer with a pattern that moves on with the call count: the first draw begins 5a 7f
// a4 and the second begins 7f a4. Successive draws therefore differ, yet a run is repeatable. The
// counter is not reset between tests.
int counting_source(int, unsigned char* buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; ++i) buf[i] = static_cast<unsigned char>(0x5a + 37 * (g_rand_calls + i));
    ++g_rand_calls;
    return 1;
}

struct RandSource {
    explicit RandSource(bn_test_rand_source s) { bn_test_only_install_rand_source(s); }
    // Puts back null and not the source that was there before, so the lifetimes of two such
    // objects must not overlap.
    ~RandSource() { bn_test_only_install_rand_source(nullptr); }
};

// Asks a cipher context for a random key through the "randkey" parameter and returns it as hex, or
// "no cipher" or "failed". The value behind got is written on success alone, so callers set it to
// 0 first.
std::string random_key(VARL_LIBRARY_CONTEXT* libctx, const char* name, size_t room, size_t* got) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx, name, nullptr);
    if (!c) return "no cipher";
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    std::string r = "failed";
    // The limit for room: a caller may not pass more than 32, since room is handed on as the size
    // of this buffer.
    unsigned char buf[32] = {};
    // Neither key nor IV is given. The init is there to bind the cipher to the context before the
    // parameter is read.
    if (EVP_CipherInitFresh(ctx, c, nullptr, nullptr, 1)) {
        VARL_PARAM p[] = {VARL_PARAM_make_octet_string("randkey", buf, room), VARL_PARAM_make_terminator()};
        if (ProviderCiphers::get(ctx, p)) {
            *got = p[0].return_size;
            r = to_hex(buf, p[0].return_size);
        }
    }
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
    return r;
}

TEST_F(DesCiphers, RandomKeysHaveOddParity) {
    RandSource src(counting_source);
    struct Case {
        const char* name;
        size_t len;
    };
    for (const Case& c : {Case{"DES-EDE-ECB", 16}, Case{"DES-EDE3-CBC", 24}, Case{"DES-CBC", 8}, Case{"DESX", 24},
                          Case{"DES3-WRAP", 24}}) {
        size_t got = 0;
        // A room of 32 is more than the longest key here, so the length reported in got has to
        // come from the cipher and not from the buffer size.
        const std::string k = random_key(libctx_, c.name, 32, &got);
        ASSERT_NE(k, "failed") << c.name;
        EXPECT_EQ(got, c.len) << c.name;
        const Bytes key = hex(k);
        // This covers the whole key, so the two whitening parts of a DESX key must have odd parity
        // as well as its DES part.
        for (size_t i = 0; i < key.size(); ++i) EXPECT_EQ(__builtin_popcount(key[i]) & 1, 1) << c.name << " " << i;
        for (size_t off = 0; off + 8 <= key.size(); off += 8) EXPECT_EQ(DES_key_parity_ok(key.data() + off), 1);
    }
    size_t got = 0;
    EXPECT_EQ(random_key(libctx_, "DES-EDE3-CBC", 23, &got), "failed");  // room below the key length
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 121);
}

// Weak and semi-weak keys are drawn again: the source gives a weak key, then
// a semi-weak one, then usable bytes.
int g_weak_calls = 0;
// Gives the three draws in turn and starts over after the third. A request longer than 8 bytes
// repeats the same 8-byte pattern.
int weak_first_source(int, unsigned char* buf, size_t num, unsigned int) {
    static const unsigned char kDraws[3][8] = {{0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},
                                               {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE},
                                               {0x13, 0x34, 0x57, 0x79, 0x9B, 0xBC, 0xDF, 0xF1}};
    for (size_t i = 0; i < num; ++i) buf[i] = kDraws[g_weak_calls % 3][i % 8];
    ++g_weak_calls;
    return 1;
}
// Always the weak key 1f1f1f1f0e0e0e0e (odd parity already).
int always_weak_source(int, unsigned char* buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; ++i) buf[i] = i % 8 < 4 ? 0x1F : 0x0E;
    return 1;
}

TEST_F(DesCiphers, RandomKeysAreNeverWeak) {
    {
        RandSource src(weak_first_source);
        g_weak_calls = 0;
        size_t got = 0;
        // The third draw already has odd parity in each byte, so it must come back unchanged.
        EXPECT_EQ(random_key(libctx_, "DES-CBC", 32, &got), "133457799bbcdff1");
        // One call for the weak key, one for the semi-weak key and one for the key that is kept.
        EXPECT_EQ(g_weak_calls, 3);
        // Starts the cycle again, so the two-key request also meets the weak draw first.
        g_weak_calls = 0;
        const Bytes k = hex(random_key(libctx_, "DES-EDE-ECB", 32, &got));
        ASSERT_EQ(k.size(), 16u);
        EXPECT_FALSE(DES_key_is_weak(k.data()));
        EXPECT_FALSE(DES_key_is_weak(k.data() + 8));
    }
    RandSource src(always_weak_source);
    size_t got = 0;
    // The source has nothing but weak keys to offer, so the cipher must give up after a limited
    // number of draws. An endless retry would hang here.
    EXPECT_EQ(random_key(libctx_, "DES-CBC", 32, &got), "failed");
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 121);
}

// SP 800-67 appendix B: three keys, ECB, "The qufck brown fox jump".
TEST_F(DesCiphers, Sp800_67Example) {
    const Bytes key = hex("0123456789abcdef23456789abcdef01456789abcdef0123");
    const Bytes pt = hex("5468652071756663" "6b2062726f776e20" "666f78206a756d70");
    EXPECT_EQ(crypt("DES-EDE3-ECB", true, key, {}, pt), "a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900");
    EXPECT_EQ(crypt("DES-EDE3-ECB", false, key, {}, hex("a826fd8ce53b855fcce21c8112256fe668d5c05dd9b6b900")),
              to_hex(pt));
}

// Without a random source the key is refused, and nothing of a key is left.
TEST_F(DesCiphers, RandomKeyFailsCleanlyWithoutASource) {
    tamzel_test::FailingRandom failing;  // a method answering -1
    size_t got = 0;
    // The room of 32 is ample for a 24-byte key, which leaves the random source as the reason for
    // the failure.
    EXPECT_EQ(random_key(libctx_, "DES-EDE3-CBC", 32, &got), "failed");
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 121);
}

TEST_F(DesCiphers, EcbRefusesAnIvLength) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "DES-EDE3-ECB", nullptr);
    ASSERT_NE(c, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    // Init without a key fills in ctx->cipher and ctx->algctx, which the direct calls below read.
    ASSERT_TRUE(EVP_CipherInitFresh(ctx, c, nullptr, nullptr, 1));
    const unsigned char iv[8] = {};
    EXPECT_FALSE(tamzel::call(ctx->cipher->fns.einit, ctx->algctx, nullptr, size_t{0}, iv, size_t{8},
                              static_cast<const VARL_PARAM*>(nullptr)));
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 109);
    // The same IV pointer with length 0 is accepted, so it is the length that decides and not
    // whether a pointer was given.
    EXPECT_TRUE(tamzel::call(ctx->cipher->fns.einit, ctx->algctx, nullptr, size_t{0}, iv, size_t{0},
                             static_cast<const VARL_PARAM*>(nullptr)));
    const unsigned char key[16] = {};
    // A 16-byte key fits the two-key ciphers, but this one takes 24 bytes.
    EXPECT_FALSE(tamzel::call(ctx->cipher->fns.einit, ctx->algctx, key, size_t{16}, nullptr, size_t{0},
                              static_cast<const VARL_PARAM*>(nullptr)));
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 105);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

// A key-only re-init of CFB restarts from the initial IV.
TEST_F(DesCiphers, KeyOnlyReinitRestartsTheIv) {
    const Bytes key = hex("0123456789abcdef23456789abcdef01456789abcdef0123"), iv = hex("1234567890abcdef");
    const Bytes msg = hex("4e6f772069732074");
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "DES-EDE3-CFB", nullptr);
    ASSERT_NE(c, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    unsigned char a[8], b[8];
    int n = 0;
    ASSERT_TRUE(EVP_EncryptInitFresh(ctx, c, key.data(), iv.data()));
    ASSERT_TRUE(EVP_CipherProcess(ctx, a, &n, msg.data(), 8));
    // A null cipher and a null IV keep what the context has. Had the feedback register simply run
    // on, it would now hold the first ciphertext block, and the same message would encrypt
    // differently.
    ASSERT_TRUE(EVP_EncryptInitFresh(ctx, nullptr, key.data(), nullptr));
    ASSERT_TRUE(EVP_CipherProcess(ctx, b, &n, msg.data(), 8));
    EXPECT_EQ(to_hex(a, 8), to_hex(b, 8));
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

// SP 800-38B examples over triple DES in CBC mode (subkey constant 0x1B).
TEST_F(DesCiphers, CmacTdesExamples) {
    const auto cases = load_vectors("nist-cmac/nist-800-38b-3des.txt");
    ASSERT_EQ(cases.size(), 8u);
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "DES-EDE3-CBC", nullptr);
    ASSERT_NE(c, nullptr);
    for (const VectorCase& v : cases) {
        SCOPED_TRACE(v.line);
        CMAC_CTX* m = CMAC_CTX_new();
        // keys_of joins three key parts whichever way the case names them, so the one DES-EDE3-CBC
        // cipher obtained above serves the whole list.
        const Bytes key = keys_of(v), msg = v.bytes("MESSAGE");
        ASSERT_TRUE(CMAC_setup(m, key.data(), key.size(), c, nullptr));
        ASSERT_TRUE(CMAC_absorb(m, msg.data(), msg.size()));
        unsigned char out[8];
        size_t n = 0;
        ASSERT_TRUE(CMAC_finish(m, out, &n));
        EXPECT_EQ(n, 8u);
        EXPECT_EQ(to_hex(out, n), v.str("OUTPUT"));
        CMAC_CTX_destroy(m);
    }
    EVP_CIPHER_release(c);
}

// DES3-WRAP: init through the front end (wrap mode allowed), then the
// one-shot entry with the room of the wrapped key; the front end's update
// offers only one block of room past the input.
struct Wrapper {
    Wrapper(VARL_LIBRARY_CONTEXT* libctx, const Bytes& kek, bool wrap) {
        c = EVP_CIPHER_obtain(libctx, "DES3-WRAP", nullptr);
        ctx = EVP_CIPHER_CTX_alloc();
        EVP_CIPHER_CTX_raise_flags(ctx, 1);
        // The flag has to be raised before this init. A null cipher ends the test early and leaves
        // ok false; run reads ctx->cipher, so callers check ok first.
        ok = c && EVP_CipherInitFresh(ctx, c, kek.data(), nullptr, wrap ? 1 : 0);
    }
    ~Wrapper() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
    // Makes one call of the cipher's function and returns the output as hex or "failed". With
    // null_out it is a size query and returns the length as decimal text. The bytes go to
    // out_bytes only when a real output was written.
    std::string run(const Bytes& in, size_t room, Bytes* out_bytes = nullptr, bool null_out = false) {
        // One byte more than the room that is announced, filled with 0xEE as a guard that is
        // checked after the call.
        Bytes out(room + 1, 0xEE);
        size_t n = 0;
        if (!tamzel::call(ctx->cipher->fns.cipher, ctx->algctx, null_out ? nullptr : out.data(), &n, room, in.data(),
                          in.size()))
            return "failed";
        if (null_out) return std::to_string(n);
        EXPECT_EQ(out[room], 0xEE);  // nothing past the room
        out.resize(n);
        if (out_bytes) *out_bytes = out;
        return to_hex(out);
    }
    EVP_CIPHER* c = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool ok = false;
};

TEST_F(DesCiphers, Des3WrapRoundTrip) {
    RandSource src(counting_source);
    const Bytes kek = hex("255e0d1c07b646dfb3134cc843ba8aa71f025b7c0838251f");
    const Bytes cek = hex("2923bf85e06dd6ae529149f1f1bae9eab3a7da3d860d3e98");
    Bytes w1, w2;
    {
        Wrapper w(libctx_, kek, true);
        ASSERT_TRUE(w.ok);
        // The wrapped form adds an 8-byte IV and an 8-byte checksum: 24 + 8 + 8 = 40.
        EXPECT_EQ(w.run(cek, 0, nullptr, true), "40");
        ASSERT_NE(w.run(cek, 40, &w1), "failed");
        ASSERT_NE(w.run(cek, 40, &w2), "failed");
        EXPECT_EQ(w1.size(), 40u);
        // The counting source moves on between the two calls, so two fresh draws differ. A reused
        // IV would make both results equal.
        EXPECT_NE(w1, w2);  // a fresh IV each time
        EXPECT_EQ(w.run(cek, 24), "failed");
        EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 106);
        EXPECT_EQ(w.run(Bytes(20, 1), 64), "failed");  // not a multiple of 8
    }
    Wrapper u(libctx_, kek, false);
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.run(w1, 0, nullptr, true), "24");
    EXPECT_EQ(u.run(w1, 40), to_hex(cek));
    EXPECT_EQ(u.run(w2, 40), to_hex(cek));
    // 16 bytes would hold just the IV and the checksum, with no key between them.
    EXPECT_EQ(u.run(Bytes(16, 0), 40), "failed");
    // In place, through the front end's update.
    Bytes buf = w1;
    int n = 0;
    ASSERT_TRUE(EVP_CipherProcess(u.ctx, buf.data(), &n, buf.data(), static_cast<int>(buf.size())));
    EXPECT_EQ(to_hex(buf.data(), static_cast<size_t>(n)), to_hex(cek));
    // Any changed byte fails the checksum, and the output is left zeroed.
    for (size_t i = 0; i < w1.size(); i += 7) {
        // Steps of 7 over 40 bytes hit offsets 0, 7, 14, 21, 28 and 35, which puts at least one
        // change into each of the five 8-byte blocks.
        Bytes bad = w1;
        bad[i] ^= 0x10;
        // Prefilled with 0xAA, so zeros found afterwards must have been written by the failed
        // call.
        Bytes out(40, 0xAA);
        size_t m = 0;
        EXPECT_FALSE(tamzel::call(u.ctx->cipher->fns.cipher, u.ctx->algctx, out.data(), &m, out.size(), bad.data(),
                                  bad.size()))
            << i;
        EXPECT_EQ(to_hex(out.data(), 24), std::string(48, '0')) << i;
    }
}

TEST_F(DesCiphers, Des3WrapNeedsARandomSource) {
    const Bytes kek = hex("255e0d1c07b646dfb3134cc843ba8aa71f025b7c0838251f");
    Wrapper w(libctx_, kek, true);
    ASSERT_TRUE(w.ok);
    // Installed after the wrapper is ready, so the init is not affected and the failure comes from
    // the wrap itself, which needs an IV.
    tamzel_test::FailingRandom failing;
    EXPECT_EQ(w.run(Bytes(24, 3), 40), "failed");
}

}  // namespace
