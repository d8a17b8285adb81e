// The built-in AES records of the plain modes on the legacy path (reached
// through an application-made copy of each record): the CAVP vectors of
// every mode and key size, RFC 3686 counter mode, the record values, and the
// mode glue's edges (short ECB input, a negative counter position, CFB1 bit
// counts, inputs cut into pieces).
#include <gtest/gtest.h>

#include <string>

#include "internal/err.h"
#include "internal/evp_builtin_aes.h"
#include "internal/evp_builtin_cipher.h"
#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::load_vectors;
using tamzel_test::to_hex;

// Context flag that crypt raises so that the finish call neither adds nor strips padding. The
// vectors pair plaintext and ciphertext of equal length, which a padded last block would break.
constexpr int kNoPadding = 0x100;

// An application-made copy of a built-in record runs the record's own
// functions.
struct Copy {
    // Owned copy, made in the constructor and freed in the destructor. It has to outlive any
    // context initialised with it, so users dispose of the context first.
    EVP_CIPHER* c;
    explicit Copy(const EVP_CIPHER* record) : c(EVP_CIPHER_app_dup(record)) {}
    ~Copy() { EVP_CIPHER_app_free(c); }
};

// Runs one whole operation and gives the output as hex, or the text "failed" if the init, a data
// call or the finish fails, so that a failure shows up as a plain mismatch in EXPECT_EQ. A chunk
// of 0 passes the input in a single call.
std::string crypt(const EVP_CIPHER* record, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in,
                  size_t chunk = 0) {
    Copy copy(record);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    // The 32 extra bytes leave room for two AES blocks beyond the input length.
    Bytes out(in.size() + 32);
    int total = 0, n = 0;
    // ECB callers pass an empty iv, which becomes a null pointer here.
    bool ok = EVP_CipherInitEngine(ctx, copy.c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc) == 1;
    EVP_CIPHER_CTX_raise_flags(ctx, kNoPadding);
    // The step is never 0, since a zero step would keep the loop below from advancing. With chunk
    // 7 a 16-byte input goes in as 7, 7 and 2 bytes.
    const size_t step = chunk ? chunk : (in.empty() ? 1 : in.size());
    for (size_t off = 0; ok && off < in.size(); off += step) {
        const size_t len = std::min(step, in.size() - off);
        // Output is appended at total, not at off, because a block mode may hold input back and
        // write fewer bytes than it was given.
        ok = EVP_CipherProcess(ctx, out.data() + total, &n, in.data() + off, static_cast<int>(len)) == 1;
        total += n;
    }
    if (ok) ok = EVP_CipherFinish(ctx, out.data() + total, &n) == 1;
    total += ok ? n : 0;
    EVP_CIPHER_CTX_dispose(ctx);
    return ok ? to_hex(out.data(), static_cast<size_t>(total)) : "failed";
}

// Packs a string of '0' and '1' characters with the first character in the top bit: "101" becomes
// 0xA0. The size rounds up, so 9 characters take 2 bytes, and the unused low bits stay zero.
Bytes bits_to_bytes(const std::string& s) {
    Bytes b((s.size() + 7) / 8);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return b;
}

using Getter = const EVP_CIPHER* (*)();

// One mode of the CAVP run. The file member is the mode's part of the vector file name, bits says
// that its texts are written as single bits instead of hex, and blocks says that pieces must be
// whole 16-byte blocks.
struct ModeRow {
    const char* file;
    Getter g128, g192, g256;
    bool bits;
    bool blocks = false;
};
const ModeRow kModes[] = {
    {"ECB", EVP_builtin_aes_128_ecb, EVP_builtin_aes_192_ecb, EVP_builtin_aes_256_ecb, false, true},
    {"CBC", EVP_builtin_aes_128_cbc, EVP_builtin_aes_192_cbc, EVP_builtin_aes_256_cbc, false, true},
    {"CFB128", EVP_builtin_aes_128_cfb, EVP_builtin_aes_192_cfb, EVP_builtin_aes_256_cfb, false},
    {"CFB8", EVP_builtin_aes_128_cfb8, EVP_builtin_aes_192_cfb8, EVP_builtin_aes_256_cfb8, false},
    {"CFB1", EVP_builtin_aes_128_cfb1, EVP_builtin_aes_192_cfb1, EVP_builtin_aes_256_cfb1, true},
    {"OFB", EVP_builtin_aes_128_ofb, EVP_builtin_aes_192_ofb, EVP_builtin_aes_256_ofb, false},
};

TEST(BuiltinAesRecords, CavpEveryPlainModeAndKeySize) {
    for (const ModeRow& m : kModes)
        for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
            for (int bits : {128, 192, 256}) {
                // Builds names such as "nist-aes/CBCMMT256.rsp".
                const std::string file = "nist-aes/" + std::string(m.file) + kind + std::to_string(bits) + ".rsp";
                const EVP_CIPHER* record = (bits == 128 ? m.g128 : bits == 192 ? m.g192 : m.g256)();
                auto cases = load_vectors(file);
                // Without this check a vector file that yields no cases would let the test pass
                // with nothing compared.
                ASSERT_FALSE(cases.empty()) << file;
                for (const auto& v : cases) {
                    SCOPED_TRACE(file + " line " + std::to_string(v.line));
                    // One file holds both directions. The section decides which text is the input
                    // and which is the expected output.
                    const bool enc = v.section == "ENCRYPT";
                    const std::string& in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
                    const std::string& want_text = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
                    const Bytes key = v.bytes("KEY"), iv = v.has("IV") ? v.bytes("IV") : Bytes{};
                    if (m.bits) {
                        // crypt counts in bytes, so CFB1 cases whose length is not a multiple of 8
                        // bits are left out here. A 1-bit text is skipped, a 128-bit one runs as
                        // 16 bytes.
                        if (in_text.size() % 8 == 0) {
                            EXPECT_EQ(crypt(record, enc, key, iv, bits_to_bytes(in_text)),
                                      to_hex(bits_to_bytes(want_text)));
                        }
                        continue;
                    }
                    // Decoding and encoding again puts the expected text into the same form that
                    // crypt returns, so letter case cannot cause a mismatch.
                    const std::string want = to_hex(hex(want_text));
                    EXPECT_EQ(crypt(record, enc, key, iv, hex(in_text)), want);
                    if (std::string(kind) == "MMT") {
                        // The multi-block messages run a second time in pieces. Size 7 does not
                        // divide 16, so pieces cross block boundaries and the chaining state has
                        // to carry over between calls; ECB and CBC get whole blocks instead.
                        EXPECT_EQ(crypt(record, enc, key, iv, hex(in_text), m.blocks ? 16 : 7), want);
                    }
                }
            }
}

// With the bit-length flag each call takes a count of bits: the MMT
// messages one bit per call.
TEST(BuiltinAesRecords, Cfb1CountsBitsUnderTheContextFlag) {
    Copy copy(EVP_builtin_aes_128_cfb1());
    for (const auto& v : load_vectors("nist-aes/CFB1MMT128.rsp")) {
        SCOPED_TRACE(v.line);
        const bool enc = v.section == "ENCRYPT";
        const std::string in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        const Bytes key = v.bytes("KEY"), iv = v.bytes("IV");
        ASSERT_EQ(EVP_CipherInitEngine(ctx, copy.c, nullptr, key.data(), iv.data(), enc), 1);
        // Raised before the first data call, because from then on a length of 1 means one bit and
        // not one byte.
        EVP_CIPHER_CTX_raise_flags(ctx, tamzel::evp::builtin::kCtxBitLengths);
        const Bytes in = bits_to_bytes(in_text);
        Bytes out(in.size());
        for (size_t i = 0; i < in_text.size(); i++) {
            // Moves bit i of the message to the top of b, where CFB1 takes its bit. For i = 10
            // that is in[1] shifted left by 2 and masked with 0x80.
            unsigned char b = static_cast<unsigned char>((in[i / 8] << (i % 8)) & 0x80), o = 0;
            ASSERT_EQ(EVP_CipherRaw(ctx, &o, &b, 1), 1);
            // Puts the result bit back at position i. The buffer starts out zeroed, so setting
            // bits with OR is enough.
            out[i / 8] |= static_cast<unsigned char>((o & 0x80) >> (i % 8));
        }
        EXPECT_EQ(to_hex(out), to_hex(bits_to_bytes(v.str(enc ? "CIPHERTEXT" : "PLAINTEXT"))));
        EVP_CIPHER_CTX_dispose(ctx);
    }
}

TEST(BuiltinAesRecords, CtrRfc3686InPieces) {
    const Getter getters[] = {EVP_builtin_aes_128_ctr, EVP_builtin_aes_192_ctr, EVP_builtin_aes_256_ctr};
    int i = 0;
    for (int bits : {128, 192, 256}) {
        // The getters stand in the same order as the key sizes of the loop, so i and bits advance
        // together.
        const EVP_CIPHER* record = getters[i++]();
        for (const auto& v : load_vectors("rfc3686/aes-" + std::to_string(bits) + "-ctr.txt")) {
            SCOPED_TRACE(v.line);
            const Bytes key = v.bytes("KEY"), iv = v.bytes("IV"), pt = v.bytes("PLAINTEXT");
            const std::string ct = to_hex(v.bytes("CIPHERTEXT"));
            // Chunks of 5 and 17 fall out of step with the 16-byte counter block, so unused
            // keystream must be kept from one call to the next. A chunk of 0 is the uncut run.
            for (size_t chunk : {0, 1, 5, 17}) EXPECT_EQ(crypt(record, true, key, iv, pt, chunk), ct) << chunk;
            EXPECT_EQ(crypt(record, false, key, iv, v.bytes("CIPHERTEXT")), to_hex(pt));
        }
    }
}

// Expected values of one record, with lengths in bytes. The two trailing flags tell whether the
// record has a control and a cleanup function; rows that leave them out expect a null pointer.
struct RecordRow {
    Getter get;
    int nid, block, key, iv;
    unsigned long flags;
    bool ctrl = false, cleanup = false;
};
// XTS takes two AES keys in one, so its rows list 32 and 64 bytes for the 128 and 256 bit
// variants. Stream-like modes report a block size of 1.
const RecordRow kRecords[] = {
    {EVP_builtin_aes_128_ecb, 418, 16, 16, 0, 1},
    {EVP_builtin_aes_128_cbc, 419, 16, 16, 16, 2},
    {EVP_builtin_aes_128_ofb, 420, 1, 16, 16, 4},
    {EVP_builtin_aes_128_cfb, 421, 1, 16, 16, 3},
    {EVP_builtin_aes_128_cfb1, 650, 1, 16, 16, 3},
    {EVP_builtin_aes_128_cfb8, 653, 1, 16, 16, 3},
    {EVP_builtin_aes_128_ctr, 904, 1, 16, 16, 5},
    {EVP_builtin_aes_192_ecb, 422, 16, 24, 0, 1},
    {EVP_builtin_aes_192_ctr, 905, 1, 24, 16, 5},
    {EVP_builtin_aes_256_cbc, 427, 16, 32, 16, 2},
    {EVP_builtin_aes_256_cfb8, 655, 1, 32, 16, 3},
    {EVP_builtin_aes_256_ctr, 906, 1, 32, 16, 5},
    {EVP_builtin_aes_128_gcm, 895, 1, 16, 12, 0x300C76, true, true},
    {EVP_builtin_aes_256_gcm, 901, 1, 32, 12, 0x300C76, true, true},
    {EVP_builtin_aes_192_ccm, 899, 1, 24, 12, 0x300C77, true},
    {EVP_builtin_aes_128_xts, 913, 1, 32, 16, 0x10471, true},
    {EVP_builtin_aes_256_xts, 914, 1, 64, 16, 0x10471, true},
    {EVP_builtin_aes_192_wrap, 789, 8, 24, 8, 0x110032},
    {EVP_builtin_aes_256_wrap_pad, 903, 8, 32, 4, 0x110032},
    {EVP_builtin_aes_192_ocb, 959, 16, 24, 12, 0x310C73, true, true},
};

TEST(BuiltinAesRecords, RecordValuesAndAbsentGetters) {
    for (const RecordRow& r : kRecords) {
        const EVP_CIPHER* c = r.get();
        ASSERT_NE(c, nullptr);
        SCOPED_TRACE(r.nid);
        EXPECT_EQ(EVP_CIPHER_nid_of(c), r.nid);
        EXPECT_EQ(EVP_CIPHER_block_size_of(c), r.block);
        EXPECT_EQ(EVP_CIPHER_key_length_of(c), r.key);
        EXPECT_EQ(EVP_CIPHER_iv_length_of(c), r.iv);
        EXPECT_EQ(EVP_CIPHER_flags_of(c), r.flags);
        EXPECT_EQ(c->origin, EVP_ORIG_GLOBAL);
        // A positive size makes the context set aside room for the record's own state, such as the
        // key schedule.
        EXPECT_GT(EVP_CIPHER_method_data_size_of(c), 0);
        EXPECT_EQ(c->cleanup != nullptr, r.cleanup);
        EXPECT_EQ(c->ctrl != nullptr, r.ctrl);
    }
    // A getter hands out the same record on each call, so callers may compare records by pointer.
    EXPECT_EQ(EVP_builtin_aes_128_cbc(), EVP_builtin_aes_128_cbc());
    // These getters can be called like the others but have no record to give, and a caller has to
    // expect null.
    EXPECT_EQ(EVP_builtin_aes_absent_1(), nullptr);
    EXPECT_EQ(EVP_builtin_aes_absent_2(), nullptr);
    EXPECT_EQ(EVP_builtin_aes_absent_3(), nullptr);
    EXPECT_EQ(EVP_builtin_aes_absent_4(), nullptr);
}

// A context keyed through a copied record. The destructor body disposes of the context, and only
// afterwards is the copy member destroyed, which keeps the order that Copy needs.
struct Ctx {
    Copy copy;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    Ctx(const EVP_CIPHER* record, const Bytes& key, const Bytes& iv, int enc) : copy(record) {
        // EXPECT and not ASSERT, because a fatal gtest assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_EQ(EVP_CipherInitEngine(ctx, copy.c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc), 1);
    }
    ~Ctx() { EVP_CIPHER_CTX_dispose(ctx); }
};

TEST(BuiltinAesRecords, GlueEdges) {
    // The parentheses matter: they give 16 bytes of value 7, where braces would give the two bytes
    // 16 and 7.
    const Bytes key(16, 7), iv(16, 9);
    unsigned char out[16], in[16] = {1, 2, 3};
    {
        // ECB with less than a block: success, nothing written.
        Ctx c(EVP_builtin_aes_128_ecb(), key, {}, 1);
        std::fill(out, out + 16, 0xEE);
        // 15 bytes is one short of a block. The 0xEE fill shows that neither the first byte nor
        // the last one a 15-byte write could reach was touched.
        EXPECT_EQ(EVP_CipherRaw(c.ctx, out, in, 15), 1);
        EXPECT_EQ(out[0], 0xEE);
        EXPECT_EQ(out[14], 0xEE);
    }
    {
        // CTR at a negative position refuses and leaves the output alone.
        Ctx c(EVP_builtin_aes_128_ctr(), key, iv, 1);
        ASSERT_EQ(EVP_CIPHER_CTX_assign_num(c.ctx, -1), 1);
        std::fill(out, out + 16, 0xEE);
        EXPECT_EQ(EVP_CipherRaw(c.ctx, out, in, 16), 0);
        EXPECT_EQ(out[0], 0xEE);
    }
    {
        // A key of a length AES does not take fails the key set-up.
        Copy copy(EVP_builtin_aes_128_cbc());
        EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
        // Sets the cipher without a key, so that the key length can still be changed before any
        // key schedule is built.
        ASSERT_EQ(EVP_CipherInitEngine(ctx, copy.c, nullptr, nullptr, nullptr, 1), 1);
        // 20 bytes would be a 160-bit key, while AES takes 16, 24 or 32 bytes.
        ctx->key_len = 20;
        ERR_empty_queue();
        // The null cipher keeps the one already set, so this call does only the key and IV set-up.
        // The queue was emptied just before, so the newest error must come from here.
        EXPECT_EQ(EVP_CipherInitEngine(ctx, nullptr, nullptr, key.data(), iv.data(), 1), 0);
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_EVP, 143));
        EVP_CIPHER_CTX_dispose(ctx);
    }
}

// Cutting the input into pieces re-reads and re-writes the position around
// each piece: the result is that of one uncut call.
TEST(BuiltinAesRecords, PiecesGiveTheUncutResult) {
    using namespace tamzel::evp::builtin;
    const Bytes key(16, 3), iv(16, 4);
    Bytes msg(100);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = static_cast<uint8_t>(i * 7);
    // A prefix of 0 starts the cut run on a block boundary, and a prefix of 3 starts it inside a
    // block with 13 keystream bytes still to use.
    for (size_t pre : {0, 3}) {
        Ctx whole(EVP_builtin_aes_128_cfb(), key, iv, 1), cut(EVP_builtin_aes_128_cfb(), key, iv, 1);
        Bytes a(msg.size()), b(msg.size());
        ASSERT_EQ(EVP_CipherRaw(whole.ctx, a.data(), msg.data(), static_cast<unsigned>(pre)), 1);
        ASSERT_EQ(EVP_CipherRaw(cut.ctx, b.data(), msg.data(), static_cast<unsigned>(pre)), 1);
        ASSERT_EQ(EVP_CipherRaw(whole.ctx, a.data() + pre, msg.data() + pre, static_cast<unsigned>(msg.size() - pre)), 1);
        // Reads the record's own state out of the context, which is there because the context runs
        // an application-made copy.
        const auto* d = data_of<AES_RECORD_DATA>(cut.ctx);
        int pieces = 0;
        // The template argument caps a piece at 7 bytes, so a short message exercises the
        // splitting. The callback does the same CFB work with the context's own key schedule and
        // block function.
        cfb_glue<7>(cut.ctx, b.data() + pre, msg.data() + pre, msg.size() - pre,
                    [&](const unsigned char* i, unsigned char* o, size_t n, unsigned char* v, int* num, int enc) {
                        EXPECT_LE(n, 7u);
                        ++pieces;
                        CRYPTO_cfb128_feedback_crypt(i, o, n, &d->ks, v, num, enc, d->block);
                    });
        // Rounded-up division: 100 bytes make 15 pieces, and after a prefix of 3 the remaining 97
        // make 14.
        EXPECT_EQ(pieces, static_cast<int>((msg.size() - pre + 6) / 7));
        EXPECT_EQ(to_hex(a), to_hex(b));
        // The stored position has to agree as well, or a later call would go on from the wrong
        // keystream byte. Both contexts have taken 100 bytes, which is 4 past a block boundary.
        EXPECT_EQ(whole.ctx->num, cut.ctx->num);
    }
}

}  // namespace
