// AES key wrap (with and without padding, and the inverse forms) and AES-XTS
// through the cipher front end: RFC 3394 and RFC 5649 examples, the KWVS
// files, XTSVS with stealing, and the length and key rules.
#include <gtest/gtest.h>

#include <string>

#include "cipher_fixture.h"
#include "internal/call.h"
#include "support/vectors.h"

using namespace tamzel_test;

namespace {

using WrapCiphers = ProviderCiphers;

// A wrap context made and keyed through the front end; wrap data goes
// through the provider's update entry with a room of our choosing.
struct Wrap {
    // An empty iv becomes a null pointer, which selects the cipher's default IV. The key has to
    // fit the named cipher, since its length is not passed on.
    Wrap(VARL_LIBRARY_CONTEXT* libctx, const char* name, const Bytes& key, bool enc, const Bytes& iv = {}) {
        c = EVP_CIPHER_obtain(libctx, name, nullptr);
        ctx = EVP_CIPHER_CTX_alloc();
        EVP_CIPHER_CTX_raise_flags(ctx, 1);  // wrap mode allowed
        ok = c && EVP_CipherInitFresh(ctx, c, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
    }
    ~Wrap() {
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_release(c);
    }
    // hex of the output, "failed", or with query the reported length.
    std::string run(const Bytes& in, size_t room, bool query = false) {
        // Eight guard bytes follow the room offered to the provider. They are compared after a
        // successful call, so output past the stated room shows up as a changed 0xEE.
        Bytes out(room + 8, 0xEE);
        size_t n = 0;
        // The provider is called directly because its update takes the output room as an argument,
        // which EVP_CipherProcess does not let a caller choose. A null output asks for the length
        // alone.
        if (!tamzel::call(ctx->cipher->fns.update, ctx->algctx, query ? nullptr : out.data(), &n, room,
                          in.empty() ? nullptr : in.data(), in.size()))
            return "failed";
        if (query) return std::to_string(n);
        for (size_t i = room; i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE) << "written past the room";
        return to_hex(out.data(), n);
    }
    // Through the front end's update (room: input plus one block).
    std::string process(const Bytes& in) {
        Bytes out(in.size() + 8);
        int n = 0;
        if (!EVP_CipherProcess(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()))) return "failed";
        return to_hex(out.data(), static_cast<size_t>(n));
    }
    EVP_CIPHER* c = nullptr;
    EVP_CIPHER_CTX* ctx = nullptr;
    bool ok = false;
};

// Reads the newest entry without removing it, so it has to follow directly on the call whose
// failure is meant.
int last_reason() { return ERR_REASON_ID(ERR_peek_newest_code()); }

// RFC 3394 section 4 and RFC 5649 section 6.
struct Known {
    const char* name;
    const char* kek;
    // The key material being wrapped, that is the message. The cipher's own key is kek.
    const char* key;
    const char* wrapped;
};
// The padded rows wrap 20 and 7 bytes. 20 bytes are filled up to 24 and gain 8, giving 32. 7 bytes
// fill up to 8 and give 16, a single AES block.
const Known kRfc[] = {
    {"AES-128-WRAP", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"},
    {"AES-192-WRAP", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "96778b25ae6ca435f92b5b97c050aed2468ab8a17ad84e5d"},
    {"AES-256-WRAP", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "64e8c3f9ce0f5ba263e9777905818a2a93c8191e7d6e8ae7"},
    {"AES-256-WRAP", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff000102030405060708090a0b0c0d0e0f",
     "28c9f404c4b810f4cbccb35cfb87f8263f5786e2d80ed326cbc7f0e71a99f43bfb988b9b7a02dd21"},
    {"AES-192-WRAP-PAD", "5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8",
     "c37b7e6492584340bed12207808941155068f738", "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"},
    {"AES-192-WRAP-PAD", "5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8", "466f7250617369",
     "afbeb0f07dfbf5419200f2ccb50bb24f"},
};

TEST_F(WrapCiphers, RfcExamples) {
    for (const Known& k : kRfc) {
        SCOPED_TRACE(k.name);
        const Bytes kek = hex(k.kek), key = hex(k.key), wrapped = hex(k.wrapped);
        Wrap w(libctx_, k.name, kek, true), u(libctx_, k.name, kek, false);
        ASSERT_TRUE(w.ok && u.ok);
        // The room is exactly the result's length, so a provider that asked for more would fail
        // here.
        EXPECT_EQ(w.run(key, wrapped.size()), k.wrapped);
        // Room for the whole wrapped input is offered although the key is shorter, because the
        // padded form refuses less when opening.
        EXPECT_EQ(u.run(wrapped, wrapped.size()), k.key);
        EXPECT_EQ(u.process(wrapped), k.key);
        // The front end's room is the input plus 8. That suits 16 bytes, which give 24, but the
        // padded 20-byte row needs 32 and would have 28.
        if (key.size() % 8 == 0) {
            EXPECT_EQ(w.process(key), k.wrapped);
        }
        // A second update starts again from the IV.
        EXPECT_EQ(w.run(key, wrapped.size()), k.wrapped);
    }
}

struct KwFile {
    const char* file;
    const char* name;
    // Picks the direction and with it the fields: sealing reads P and expects C, opening reads C
    // and expects P.
    bool enc;
};
// AE files are run as encryption and AD files as decryption. The _inv files go to the -INV
// ciphers.
const KwFile kKw[] = {
    {"KW_AE_128", "AES-128-WRAP", true},         {"KW_AD_128", "AES-128-WRAP", false},
    {"KW_AE_256", "AES-256-WRAP", true},         {"KW_AD_256", "AES-256-WRAP", false},
    {"KWP_AE_128", "AES-128-WRAP-PAD", true},    {"KWP_AD_128", "AES-128-WRAP-PAD", false},
    {"KWP_AE_256", "AES-256-WRAP-PAD", true},    {"KWP_AD_256", "AES-256-WRAP-PAD", false},
    {"KW_AE_128_inv", "AES-128-WRAP-INV", true}, {"KW_AD_128_inv", "AES-128-WRAP-INV", false},
    {"KWP_AD_128_inv", "AES-128-WRAP-PAD-INV", false},
};

TEST_F(WrapCiphers, KwvsFiles) {
    for (const KwFile& f : kKw) {
        const auto cases = load_vectors(std::string("nist-kw/") + f.file + ".txt");
        // A file that yielded no cases would otherwise let the loop below pass without testing
        // anything.
        ASSERT_FALSE(cases.empty()) << f.file;
        for (const VectorCase& v : cases) {
            SCOPED_TRACE(std::string(f.file) + " line " + std::to_string(v.line));
            Wrap w(libctx_, f.name, v.bytes("K"), f.enc);
            ASSERT_TRUE(w.ok);
            const Bytes in = v.bytes(f.enc ? "P" : "C");
            // Wrapping adds 8 bytes and padding at most 7 more, 15 in all, so 16 spare bytes are
            // enough for each row and the room is not what decides the result.
            const std::string got = w.run(in, in.size() + 16);
            if (v.fail) {
                EXPECT_EQ(got, "failed");
                // Cases marked as failing must be refused by the integrity check, and not for
                // their length or room, which have reasons of their own.
                EXPECT_EQ(last_reason(), 102);
            } else {
                EXPECT_EQ(got, v.str(f.enc ? "C" : "P"));
            }
        }
    }
}

TEST_F(WrapCiphers, LengthRules) {
    const Bytes kek(16, 0x42);
    Wrap w(libctx_, "AES-128-WRAP", kek, true), wp(libctx_, "AES-128-WRAP-PAD", kek, true);
    ASSERT_TRUE(w.ok && wp.ok);
    const std::string w16 = w.run(Bytes(16, 1), 24);
    // 16 bytes gain 8 and make 24, which is 48 hex digits.
    EXPECT_EQ(w16.size(), 48u);
    // 20 is no multiple of 8, which the unpadded form cannot take. The room of 64 is ample, so the
    // length alone is at fault.
    EXPECT_EQ(w.run(Bytes(20, 1), 64), "failed");
    EXPECT_EQ(last_reason(), 230);
    EXPECT_EQ(w.run(Bytes(8, 1), 64), "failed");  // one block is too short for RFC 3394
    EXPECT_EQ(last_reason(), 102);
    // Eight bytes are enough for the padded form: with the 8-byte header they fill one AES block
    // of 16 bytes, or 32 digits.
    EXPECT_EQ(wp.run(Bytes(8, 1), 16).size(), 32u);
    EXPECT_EQ(wp.run(Bytes(20, 1), 20, true), "32");  // a query needs the input's room
    const std::string wp20 = wp.run(Bytes(20, 1), 32);
    EXPECT_EQ(wp20.size(), 64u);
    // The whole result must fit: 20 bytes of room are not 32.
    EXPECT_EQ(wp.run(Bytes(20, 1), 28), "failed");
    EXPECT_EQ(last_reason(), 106);
    // One byte short of the 24 that 16 bytes of input need.
    EXPECT_EQ(w.run(Bytes(16, 1), 23), "failed");
    EXPECT_EQ(last_reason(), 106);
    EXPECT_EQ(w.run(Bytes(16, 1), 8), "failed");
    // Empty input reaches the provider as a null pointer with length 0. It counts as success with
    // no output.
    EXPECT_EQ(w.run({}, 0), "");

    Wrap up(libctx_, "AES-128-WRAP-PAD", kek, false);
    ASSERT_TRUE(up.ok);
    // The padding is not known before decryption, so the query reports the upper bound, 32 - 8 =
    // 24. The real run below yields 20 bytes.
    EXPECT_EQ(up.run(hex(wp20), 32, true), "24");
    EXPECT_EQ(up.run(hex(wp20), 32), to_hex(Bytes(20, 1)));
    // The 20-byte key would fit into 24, but the room is measured against the 32 bytes of input.
    EXPECT_EQ(up.run(hex(wp20), 24), "failed");  // below the input length
    EXPECT_EQ(last_reason(), 106);
    for (const char* name : {"AES-128-WRAP", "AES-128-WRAP-PAD", "AES-128-WRAP-INV", "AES-128-WRAP-PAD-INV"}) {
        Wrap u(libctx_, name, kek, false);
        ASSERT_TRUE(u.ok);
        // A wrapped key has at least 16 bytes, the header and one 8-byte part, so all four forms
        // refuse 8 bytes by length before any integrity check.
        EXPECT_EQ(u.run(Bytes(8, 1), 64), "failed") << name;
        EXPECT_EQ(last_reason(), 230) << name;
    }
    Bytes bad = hex(w16);
    // One flipped bit in a result that was valid: length and room are right, so what fails is the
    // integrity check.
    bad[5] ^= 1;
    Wrap u(libctx_, "AES-128-WRAP", kek, false);
    EXPECT_EQ(u.run(bad, 24), "failed");
    EXPECT_EQ(last_reason(), 102);
}

// The inverse forms swap the two AES directions. The same key and data therefore give a different
// wrapping, which the plain form must reject, as the last check shows.
TEST_F(WrapCiphers, InverseFormsPairOnlyWithThemselves) {
    const Bytes kek(32, 0x17), key = hex("00112233445566778899aabbccddeeff");
    Wrap w(libctx_, "AES-256-WRAP-INV", kek, true);
    ASSERT_TRUE(w.ok);
    const Bytes wrapped = hex(w.run(key, 24));
    Wrap inv(libctx_, "AES-256-WRAP-INV", kek, false), plain(libctx_, "AES-256-WRAP", kek, false);
    EXPECT_EQ(inv.run(wrapped, 24), to_hex(key));
    EXPECT_EQ(plain.run(wrapped, 24), "failed");
}

TEST_F(WrapCiphers, IvRules) {
    const Bytes kek(16, 0x42);
    Wrap pad(libctx_, "AES-128-WRAP-PAD", kek, true);
    ASSERT_TRUE(pad.ok);
    const unsigned char iv8[8] = {0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6, 0xA6};
    // Called on the provider directly because its init takes the IV's length, which the front
    // end's init does not. Eight bytes suit the unpadded form and are refused by the padded one.
    EXPECT_FALSE(tamzel::call(pad.ctx->cipher->fns.einit, pad.ctx->algctx, kek.data(), kek.size(), iv8, size_t{8},
                              static_cast<const VARL_PARAM*>(nullptr)));
    EXPECT_EQ(last_reason(), 109);
    // The default IV of RFC 3394 given explicitly gives the RFC's result.
    Wrap w(libctx_, "AES-128-WRAP", hex("000102030405060708090a0b0c0d0e0f"), true, Bytes(8, 0xA6));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.run(hex("00112233445566778899aabbccddeeff"), 24), "1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5");
    // Opening recovers the value that was wrapped in, 0xA6 repeated, and compares it with the IV
    // of the context. With 0xA5 set there, even an intact wrapping fails.
    Wrap other(libctx_, "AES-128-WRAP", hex("000102030405060708090a0b0c0d0e0f"), false, Bytes(8, 0xA5));
    ASSERT_TRUE(other.ok);
    EXPECT_EQ(other.run(hex("1fa68b0a8112b447aef34bd8fb5a7b829d3e862371d2cfe5"), 16), "failed");
}

// A direction change without the key would run the wrong schedule: refused.
TEST_F(WrapCiphers, DirectionChangeNeedsTheKey) {
    Wrap w(libctx_, "AES-128-WRAP", Bytes(16, 0x42), true);
    ASSERT_TRUE(w.ok);
    // Cipher, key and IV are all null, so the call changes the direction and nothing else. It
    // succeeds, and the refusal comes with the data.
    ASSERT_TRUE(EVP_CipherInitFresh(w.ctx, nullptr, nullptr, nullptr, 0));
    // 24 bytes is a valid wrapped length and the room suffices, which leaves the direction as the
    // reason for the failure.
    EXPECT_EQ(w.run(Bytes(24, 1), 24), "failed");
    EXPECT_EQ(last_reason(), 102);
}

using XtsCipher = ProviderCiphers;

// Runs one whole message through the fixture's crypt. The result is hex or "failed", like that of
// Wrap::run.
std::string xts_once(ProviderCiphers* t, const char* name, bool enc, const Bytes& key, const Bytes& iv,
                     const Bytes& in) {
    return t->crypt(name, enc, key, iv, in);
}

TEST_F(XtsCipher, XtsvsWholeByteUnits) {
    // Counts the cases really run, since the loop below may skip some.
    size_t checked = 0;
    for (const char* bits : {"128", "256"}) {
        const std::string name = std::string("AES-") + bits + "-XTS";
        for (const VectorCase& v : load_vectors(std::string("nist-xts/XTSGenAES") + bits + ".rsp")) {
            if (v.num("DataUnitLen") % 8 != 0) continue;  // the byte-oriented interface
            SCOPED_TRACE(name + " line " + std::to_string(v.line));
            // The files hold both directions, and the section a case stands in decides which of PT
            // and CT is input and which is the expected output.
            const bool enc = v.section == "ENCRYPT";
            EXPECT_EQ(xts_once(this, name.c_str(), enc, v.bytes("Key"), v.bytes("i"), v.bytes(enc ? "PT" : "CT")),
                      v.str(enc ? "CT" : "PT"));
            ++checked;
        }
    }
    // Guards against a pass in which the files were missing or every case was skipped.
    EXPECT_GE(checked, 20u);
}

// IEEE 1619 vector 15 (17 bytes): stealing from the first block.
TEST_F(XtsCipher, StealingRoundTrips) {
    // Both halves of an XTS key stand in one string, so AES-128-XTS takes 32 bytes. The halves
    // differ here, as encryption demands.
    const Bytes key = hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0");
    const Bytes iv = hex("9a785634120000000000000000000000");
    const Bytes pt = hex("000102030405060708090a0b0c0d0e0f10");
    const std::string ct = xts_once(this, "AES-128-XTS", true, key, iv, pt);
    EXPECT_EQ(ct, "6c1625db4671522d3d7599601de7ca09ed");
    EXPECT_EQ(xts_once(this, "AES-128-XTS", false, key, iv, hex(ct)), to_hex(pt));
    // Stealing borrows from a preceding full block, so 15 bytes cannot be processed, while exactly
    // 16 need no stealing and pass.
    EXPECT_EQ(xts_once(this, "AES-128-XTS", true, key, iv, Bytes(15, 0)), "failed");
    EXPECT_NE(xts_once(this, "AES-128-XTS", true, key, iv, Bytes(16, 0)), "failed");
}

TEST_F(XtsCipher, UnitsDoNotAdvanceTheTweakAndKeyRules) {
    const Bytes key = hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0"), iv(16, 3);
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "AES-128-XTS", nullptr);
    ASSERT_NE(c, nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ASSERT_TRUE(EVP_EncryptInitFresh(ctx, c, key.data(), iv.data()));
    const Bytes msg(32, 0x61);
    unsigned char a[32], b[32];
    int n = 0;
    ASSERT_TRUE(EVP_CipherProcess(ctx, a, &n, msg.data(), 32));
    ASSERT_TRUE(EVP_CipherProcess(ctx, b, &n, msg.data(), 32));
    // Equal output for equal input shows that each update is a data unit of its own, starting
    // again from the IV that was set. A caller must set a new IV for the next unit.
    EXPECT_EQ(to_hex(a, 32), to_hex(b, 32));
    // The room must hold the unit, in the update and the one-shot call.
    size_t outl = 0;
    // 31 bytes of room for a unit of 32. The provider is called directly so that the room can be
    // stated, first through update and then through the one-shot entry.
    EXPECT_FALSE(tamzel::call(ctx->cipher->fns.update, ctx->algctx, a, &outl, size_t{31}, msg.data(), size_t{32}));
    EXPECT_EQ(last_reason(), 106);
    EXPECT_FALSE(tamzel::call(ctx->cipher->fns.cipher, ctx->algctx, a, &outl, size_t{31}, msg.data(), size_t{32}));
    EXPECT_EQ(last_reason(), 106);
    // A unit of 2^24 bytes is taken, one more byte is refused.
    Bytes big((size_t{1} << 24) + 1, 0);
    EXPECT_TRUE(tamzel::call(ctx->cipher->fns.cipher, ctx->algctx, big.data(), &outl, big.size(), big.data(),
                             big.size() - 1));
    EXPECT_FALSE(tamzel::call(ctx->cipher->fns.cipher, ctx->algctx, big.data(), &outl, big.size(), big.data(),
                              big.size()));
    EXPECT_EQ(last_reason(), 148);
    // Equal halves: refused for encryption, taken for decryption.
    const Bytes same(32, 0x55);
    // The same context and cipher are used again. 32 equal bytes make both halves of the key the
    // same.
    EXPECT_FALSE(EVP_EncryptInitFresh(ctx, c, same.data(), iv.data()));
    EXPECT_EQ(last_reason(), 149);
    EXPECT_TRUE(EVP_DecryptInitFresh(ctx, c, same.data(), iv.data()));
    const Bytes short_key(24, 1);
    // The provider's init is told the key length and refuses 24 bytes where 32 are due. The front
    // end's init has no argument for a length.
    EXPECT_FALSE(tamzel::call(ctx->cipher->fns.einit, ctx->algctx, short_key.data(), short_key.size(), iv.data(),
                              iv.size(), static_cast<const VARL_PARAM*>(nullptr)));
    EXPECT_EQ(last_reason(), 105);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

TEST_F(XtsCipher, DirectionChangeNeedsTheKey) {
    const Bytes key = hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0"), iv(16, 1);
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "AES-128-XTS", nullptr);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    ASSERT_TRUE(EVP_EncryptInitFresh(ctx, c, key.data(), iv.data()));
    // Changes the direction alone. The init is accepted, but the schedules still belong to
    // encryption, so the next update must fail.
    ASSERT_TRUE(EVP_CipherInitFresh(ctx, nullptr, nullptr, nullptr, 0));
    unsigned char out[32];
    const Bytes msg(32, 2);
    int n = 0;
    EXPECT_FALSE(EVP_CipherProcess(ctx, out, &n, msg.data(), 32));
    // The key comes again without an IV. The update that follows succeeds, so the IV of the first
    // init is still in force.
    ASSERT_TRUE(EVP_CipherInitFresh(ctx, nullptr, key.data(), nullptr, 0));
    EXPECT_TRUE(EVP_CipherProcess(ctx, out, &n, msg.data(), 32));
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
}

TEST_F(XtsCipher, CopyRunsOnItsOwnSchedules) {
    const Bytes key = hex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0bfbebdbcbbbab9b8b7b6b5b4b3b2b1b0");
    const Bytes iv = hex("9a785634120000000000000000000000"), pt = hex("000102030405060708090a0b0c0d0e0f10");
    EVP_CIPHER* c = EVP_CIPHER_obtain(libctx_, "AES-128-XTS", nullptr);
    EVP_CIPHER_CTX *a = EVP_CIPHER_CTX_alloc(), *b = EVP_CIPHER_CTX_alloc();
    ASSERT_TRUE(EVP_EncryptInitFresh(a, c, key.data(), iv.data()));
    ASSERT_TRUE(EVP_CIPHER_CTX_copy(b, a));
    // The source goes first: a copy whose pointers still led into a's schedules would now read
    // released memory instead of giving the known ciphertext.
    EVP_CIPHER_CTX_dispose(a);
    unsigned char out[17];
    int n = 0;
    ASSERT_TRUE(EVP_CipherProcess(b, out, &n, pt.data(), 17));
    EXPECT_EQ(to_hex(out, 17), "6c1625db4671522d3d7599601de7ca09ed");
    EVP_CIPHER_CTX_dispose(b);
    EVP_CIPHER_release(c);
}

}  // namespace
