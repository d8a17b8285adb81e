// The built-in cipher records on the legacy path (an application-made copy
// runs the record's own functions) against published vectors, and their
// edge cases: partial blocks, negative counter positions, bit lengths,
// controls, parameters and the triple-DES key wrap.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "internal/bn_rand_source.h"
#include "internal/evp_impl.h"
#include "support/failing_rand.h"
#include "support/hex.h"
#include "support/opener.h"
#include "support/vectors.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/params.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::load_vectors;
using tamzel_test::to_hex;
using tamzel_test::VectorCase;

using Getter = const EVP_CIPHER* (*)(void);

// Runs built-in cipher records through application-made copies, so that the record's own functions
// do the work, and compares them with published vectors, related ciphers or the default provider.
// keyed() builds and keys a context on a copy, run() sends one message through it and returns hex
// or "failed", and dispose() frees both. check_file() applies run() to a vector file in several
// ways. Edge cases bypass run() and call the record's control or cipher function directly. The
// random source is global, so tests that install one must remove it again.
constexpr int kNoPadding = 0x100, kBitLengths = 0x2000, kWrapAllow = 0x1;

// Variations for one run. The defaults mean one call, separate buffers, byte lengths and the
// record's own key length, effective bits and rounds.
struct Opt {
    size_t chunk = 0;      // 0: one call
    // Writes the output over the input buffer.
    bool in_place = false;
    bool bits = false;     // lengths are counts of bits
    int key_len = -1;      // for the variable-length ciphers
    int rc2_bits = 0;      // effective key bits
    int rounds = 0;        // RC5 round count
};

// Calls the record's control function directly, so its raw result reaches the test: 1 for success,
// 0 for refusal and -1 for an unknown command. A record without one gives 0.
int control(EVP_CIPHER_CTX* ctx, int type, int arg, void* ptr) {
    auto fn = EVP_CIPHER_app_get_ctrl(EVP_CIPHER_CTX_cipher_of(ctx));
    return fn ? fn(ctx, type, arg, ptr) : 0;
}

// A context on a copy of the record, keyed; NULL on failure.
EVP_CIPHER_CTX* keyed(Getter rec, bool enc, const Bytes& key, const Bytes& iv, const Opt& o = {}) {
    EVP_CIPHER* copy = EVP_CIPHER_app_dup(rec());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    // The first init attaches the cipher without a key. Key length, effective bits and rounds have
    // to be in place before the second init, because they shape the key schedule it computes.
    bool ok = copy && ctx && EVP_CipherInitEngine(ctx, copy, nullptr, nullptr, nullptr, enc ? 1 : 0);
    // Stores the length straight into the context, which lets tests offer lengths such as 0 or 300
    // to the record's own key setup.
    if (ok && o.key_len >= 0) ctx->key_len = o.key_len;
    if (ok && o.rc2_bits) ok = control(ctx, 3, o.rc2_bits, nullptr) == 1;
    if (ok && o.rounds) ok = control(ctx, 5, o.rounds, nullptr) == 1;
    // The null cipher keeps the one already attached. A null IV is passed for modes that have
    // none.
    ok = ok && EVP_CipherInitEngine(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0);
    if (!ok) {
        // The context is disposed of before the copy it refers to; either may be null at this
        // point if its allocation failed.
        EVP_CIPHER_CTX_dispose(ctx);
        EVP_CIPHER_app_free(copy);
        return nullptr;
    }
    // Padding is turned off, so output is as long as input and vectors can be compared directly.
    EVP_CIPHER_CTX_raise_flags(ctx, kNoPadding | (o.bits ? kBitLengths : 0));
    return ctx;
}

// The context, then the record copy it runs on.
void dispose(EVP_CIPHER_CTX* ctx) {
    // Reads the copy out of the context first, since the context is gone by the time the copy is
    // freed.
    auto* copy = const_cast<EVP_CIPHER*>(EVP_CIPHER_CTX_cipher_of(ctx));
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_app_free(copy);
}

// One message; "failed" on any error. With bit lengths `in` holds
// `units` bits.
std::string run(Getter rec, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in, const Opt& o = {},
                size_t units = 0) {
    EVP_CIPHER_CTX* ctx = keyed(rec, enc, key, iv, o);
    if (!ctx) return "failed";
    const size_t total_units = o.bits ? units : in.size();
    // The extra 16 bytes leave room for one more cipher block beyond the input.
    Bytes buf = in, out(in.size() + 16);
    unsigned char* dst = o.in_place ? buf.data() : out.data();
    bool ok = true;
    // Without a chunk size the whole message is one step. The fallback of 1 keeps the step from
    // being zero for an empty message, for which the loop does not run at all.
    const size_t step = o.chunk ? o.chunk : (total_units ? total_units : 1);
    size_t at = 0;
    for (size_t off = 0; ok && off < total_units; off += step) {
        const size_t len = std::min(step, total_units - off);
        int n = 0;
        // Bit offsets are turned into byte positions, so a chunk of bits has to be a multiple of 8
        // to start on a byte.
        const size_t byte_off = o.bits ? off / 8 : off;
        ok = EVP_CipherProcess(ctx, dst + byte_off, &n, buf.data() + byte_off, int(len)) == 1;
        // Tracks where the output ends. A bit count is rounded up, so 10 bits end after 2 bytes;
        // otherwise the count returned by the call is added.
        at = byte_off + (o.bits ? (len + 7) / 8 : size_t(n));
    }
    int n = 0;
    ok = ok && EVP_CipherFinish(ctx, dst + at, &n) == 1;
    dispose(ctx);
    return ok ? to_hex(dst, o.bits ? (units + 7) / 8 : at + size_t(n)) : "failed";
}

// Packs a string of 0 and 1 characters with the first character in the top bit, so "101" becomes
// the byte 0xA0. A last incomplete byte is filled with zero bits.
Bytes bits_to_bytes(const std::string& s) {
    Bytes b((s.size() + 7) / 8);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') b[i / 8] |= uint8_t(0x80 >> (i % 8));
    return b;
}

// Every case of a file in both directions, whole, in pieces and in place.
void check_file(const std::string& file, Getter rec, const std::function<Bytes(const VectorCase&)>& key_of,
                bool bitwise = false, Opt base = {}) {
    auto cases = load_vectors(file);
    // A file that yields no cases must fail here, or the loop would pass without testing anything.
    ASSERT_FALSE(cases.empty()) << file;
    for (const VectorCase& v : cases) {
        SCOPED_TRACE(file + " line " + std::to_string(v.line));
        // Cases outside a DECRYPT section are treated as encryption, which also suits files
        // without sections.
        const bool enc = v.section != "DECRYPT";
        const std::string& in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
        const std::string& want_text = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
        const Bytes key = key_of(v), iv = v.has("IV") ? v.bytes("IV") : Bytes{};
        // Flag 0x8 marks a record with variable key length. The length then has to follow the key
        // of the case instead of the record's default.
        if (EVP_CIPHER_flags_of(rec()) & 0x8) base.key_len = int(key.size());  // variable key length
        if (bitwise) {
            Opt o = base;
            o.bits = true;
            // In these files the texts are strings of single bits, so the number of characters is
            // the length in bits.
            const Bytes in = bits_to_bytes(in_text), want = bits_to_bytes(want_text);
            EXPECT_EQ(run(rec, enc, key, iv, in, o, in_text.size()), to_hex(want));
            // A whole number of bytes can also go through the byte-length path, and both must give
            // the same result.
            if (in_text.size() % 8 == 0) {
                EXPECT_EQ(run(rec, enc, key, iv, in, base), to_hex(want));
            }
            continue;
        }
        const Bytes in = hex(in_text);
        // Decoding and encoding again removes differences in letter case between the file and
        // to_hex.
        const std::string want = to_hex(hex(want_text));
        EXPECT_EQ(run(rec, enc, key, iv, in, base), want);
        // Runs the case backwards as well, whichever direction its section names.
        EXPECT_EQ(run(rec, !enc, key, iv, hex(want_text), base), to_hex(in));
        Opt pieces = base;
        // Records with block size 1 get 3-byte pieces, which stop inside the underlying cipher
        // block and test the position saved between calls. Block modes get one block per call.
        pieces.chunk = EVP_CIPHER_block_size_of(rec()) == 1 ? 3 : size_t(EVP_CIPHER_block_size_of(rec()));
        EXPECT_EQ(run(rec, enc, key, iv, in, pieces), want);
        Opt in_place = base;
        in_place.in_place = true;
        EXPECT_EQ(run(rec, enc, key, iv, in, in_place), want);
    }
}

// The key is stored as KEY or, where one value stands for three equal DES keys, as KEYs.
Bytes plain_key(const VectorCase& v) { return v.bytes(v.has("KEY") ? "KEY" : "KEYs"); }
// Joins KEY1 up to KEYn in order, giving 16 bytes for two DES keys and 24 for three.
Bytes keys(const VectorCase& v, int count) {
    Bytes k;
    for (int i = 1; i <= count; i++) {
        Bytes part = v.bytes("KEY" + std::to_string(i));
        k.insert(k.end(), part.begin(), part.end());
    }
    return k;
}
// Two-key triple DES uses the first key again as the third. The check confirms that the file
// agrees before the third key is left out.
Bytes two_keys(const VectorCase& v) {
    EXPECT_EQ(v.str("KEY3"), v.str("KEY1"));
    return keys(v, 2);
}
Bytes three_keys(const VectorCase& v) { return keys(v, 3); }
// One DES key given three times (the MMT1 files).
Bytes single_key(const VectorCase& v) {
    // The second key must repeat the first, since single DES is given just that one.
    EXPECT_EQ(v.str("KEY2"), v.str("KEY1"));
    return v.bytes("KEY1");
}

TEST(BuiltinCipher, TripleDesCavp) {
    for (const char* kat : {"TECBinvperm", "TECBpermop", "TECBsubtab", "TECBvarkey", "TECBvartext"})
        check_file(std::string("TDES/") + kat + ".rsp", EVP_builtin_des_ecb, plain_key);
    // With three equal keys triple DES collapses to single DES, so these files can test the
    // single-DES records.
    check_file("TDES/TECBMMT1.rsp", EVP_builtin_des_ecb, single_key);
    check_file("TDES/TCBCMMT1.rsp", EVP_builtin_des_cbc, single_key);
    check_file("TDES/TECBMMT2.rsp", EVP_builtin_des_ede, two_keys);
    check_file("TDES/TCBCMMT2.rsp", EVP_builtin_des_ede_cbc, two_keys);
    check_file("TDES/TCFB64MMT2.rsp", EVP_builtin_des_ede_cfb, two_keys);
    check_file("TDES/TOFBMMT2.rsp", EVP_builtin_des_ede_ofb, two_keys);
    check_file("TDES/TECBMMT3.rsp", EVP_builtin_des_ede3, three_keys);
    check_file("TDES/TCBCMMT3.rsp", EVP_builtin_des_ede3_cbc, three_keys);
    check_file("TDES/TCFB64MMT3.rsp", EVP_builtin_des_ede3_cfb, three_keys);
    check_file("TDES/TOFBMMT3.rsp", EVP_builtin_des_ede3_ofb, three_keys);
    check_file("TDES/TCFB8MMT3.rsp", EVP_builtin_des_ede3_cfb8, three_keys);
    // The one-bit feedback file writes its texts as bits, so it takes the bitwise path.
    check_file("TDES/TCFB1MMT3.rsp", EVP_builtin_des_ede3_cfb1, three_keys, true);
}

// Single DES is triple DES with one key three times: the single-DES
// feedback records against the vector-tested three-key ones.
TEST(BuiltinCipher, SingleDesModesMatchTripleDesWithOneKey) {
    const Bytes key = hex("0123456789abcdef"), iv = hex("1234567890abcdef");
    Bytes key3 = key;
    for (int i = 0; i < 2; i++) key3.insert(key3.end(), key.begin(), key.end());
    // 45 bytes are five whole DES blocks and 5 more, so the feedback modes must also deal with a
    // partial last block.
    Bytes msg(45);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 7 + 1);
    struct Pair {
        Getter single, triple;
    };
    for (Pair p : {Pair{EVP_builtin_des_cfb, EVP_builtin_des_ede3_cfb}, Pair{EVP_builtin_des_ofb, EVP_builtin_des_ede3_ofb},
                   Pair{EVP_builtin_des_cfb8, EVP_builtin_des_ede3_cfb8},
                   Pair{EVP_builtin_des_cfb1, EVP_builtin_des_ede3_cfb1}})
        for (bool enc : {true, false}) {
            const std::string want = run(p.triple, enc, key3, iv, msg);
            EXPECT_EQ(run(p.single, enc, key, iv, msg), want) << EVP_CIPHER_nid_of(p.single());
            Opt pieces;
            // Nine calls of 5 bytes cross the 8-byte block boundaries at varying positions.
            pieces.chunk = 5;
            EXPECT_EQ(run(p.single, enc, key, iv, msg, pieces), want);
        }
}

TEST(BuiltinCipher, BlowfishAuthorsVectors) {
    check_file("Blowfish/bf-ecb.txt", EVP_builtin_bf_ecb, plain_key);
    check_file("Blowfish/bf-cbc.txt", EVP_builtin_bf_cbc, plain_key);
    check_file("Blowfish/bf-cfb.txt", EVP_builtin_bf_cfb, plain_key);
    check_file("Blowfish/bf-ofb.txt", EVP_builtin_bf_ofb, plain_key);
}

TEST(BuiltinCipher, IdeaSeedSm4Vectors) {
    check_file("IDEA/idea-ecb.txt", EVP_builtin_idea_ecb, plain_key);
    check_file("SEED/rfc-4269.txt", EVP_builtin_seed_ecb, plain_key);
    check_file("SEED/rfc-4196.txt", EVP_builtin_seed_cbc, plain_key);
    check_file("SM4/draft-ribose-cfrg-sm4-10-ecb.txt", EVP_builtin_sm4_ecb, plain_key);
    check_file("SM4/draft-ribose-cfrg-sm4-10-cbc.txt", EVP_builtin_sm4_cbc, plain_key);
    check_file("SM4/draft-ribose-cfrg-sm4-10-cfb.txt", EVP_builtin_sm4_cfb, plain_key);
    check_file("SM4/draft-ribose-cfrg-sm4-10-ofb.txt", EVP_builtin_sm4_ofb, plain_key);
    check_file("SM4/draft-ribose-cfrg-sm4-10-ctr.txt", EVP_builtin_sm4_ctr, plain_key);
}

// IDEA's feedback modes run on the encryption schedule in both directions.
TEST(BuiltinCipher, IdeaModesRoundTrip) {
    const Bytes key = hex("000102030405060708090a0b0c0d0e0f"), iv = hex("0102030405060708");
    // 40 bytes are five whole 8-byte blocks, which CBC needs because padding is off.
    Bytes msg(40);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 13);
    for (Getter g : {EVP_builtin_idea_cbc, EVP_builtin_idea_cfb, EVP_builtin_idea_ofb}) {
        const std::string ct = run(g, true, key, iv, msg);
        ASSERT_NE(ct, "failed");
        // The round trip alone would also succeed for a cipher that changes nothing, so the
        // ciphertext must differ from the message.
        EXPECT_NE(ct, to_hex(msg));
        EXPECT_EQ(run(g, false, key, iv, hex(ct)), to_hex(msg));
    }
}

// RFC 6229: the keystream at each offset.
TEST(BuiltinCipher, Rc4Rfc6229) {
    for (const char* f : {"RC4/rfc-6229-40.txt", "RC4/rfc-6229-128.txt", "RC4/rfc-6229-256.txt"}) {
        for (const VectorCase& v : load_vectors(f)) {
            SCOPED_TRACE(std::string(f) + " line " + std::to_string(v.line));
            const Bytes key = v.bytes("KEY");
            const size_t offset = size_t(v.num("OFFSET"));
            // Encrypting zero bytes gives the keystream itself. The input runs from the start of
            // the stream to the 16 bytes wanted at the offset.
            Bytes in(offset + 16);
            Opt o;
            o.key_len = int(key.size());
            // A 5-byte key goes to the 40-bit record, so that record is covered by vectors as
            // well.
            const Getter g = key.size() == 5 ? EVP_builtin_rc4_40 : EVP_builtin_rc4;
            const std::string stream = run(g, true, key, {}, in, o);
            ASSERT_EQ(stream.size(), 2 * in.size());
            // Two hex digits stand for one byte, so offset 16 begins at digit 32.
            EXPECT_EQ(stream.substr(2 * offset), to_hex(v.bytes("CIPHERTEXT")));
        }
    }
}

// A key length past what RC4 reads is clamped: the core sees 256 bytes.
TEST(BuiltinCipher, Rc4LongKeyIsClamped) {
    // Bytes past the 256th are present, and the test needs them to have no effect on the
    // keystream.
    Bytes key(300);
    for (size_t i = 0; i < key.size(); i++) key[i] = uint8_t(i);
    Opt all, first;
    all.key_len = 300;
    first.key_len = 256;
    const Bytes zeros(64);
    EXPECT_EQ(run(EVP_builtin_rc4, true, key, {}, zeros, all), run(EVP_builtin_rc4, true, key, {}, zeros, first));
    Opt none;
    none.key_len = 0;
    // A key of no bytes makes the keyed init fail.
    EXPECT_EQ(run(EVP_builtin_rc4, true, key, {}, zeros, none), "failed");
}

TEST(BuiltinCipher, Rc2Rfc2268) {
    const auto cases = load_vectors("rfc2268/rc2-ecb.txt");
    ASSERT_EQ(cases.size(), 8u);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.str("KEY"));
        Opt o;
        o.key_len = int(c.bytes("KEY").size());
        // The effective bits are set apart from the key length, because a vector may use fewer
        // bits than its key has.
        o.rc2_bits = int(c.num("BITS"));
        EXPECT_EQ(run(EVP_builtin_rc2_ecb, true, c.bytes("KEY"), {}, c.bytes("PLAINTEXT"), o), c.str("CIPHERTEXT"));
        EXPECT_EQ(run(EVP_builtin_rc2_ecb, false, c.bytes("KEY"), {}, c.bytes("CIPHERTEXT"), o), c.str("PLAINTEXT"));
    }
    // Without control 3 the effective bits are the key length's (the 16-byte key at 128 bits).
    const auto& c = cases[6];
    ASSERT_EQ(c.num("BITS"), 128);
    // Gives the length but leaves rc2_bits at 0, so keyed() skips control 3 and the key setup must
    // arrive at 128 by itself.
    Opt full;
    full.key_len = 16;
    EXPECT_EQ(run(EVP_builtin_rc2_ecb, true, c.bytes("KEY"), {}, c.bytes("PLAINTEXT"), full), c.str("CIPHERTEXT"));
}

// Rivest's RC5-32/12/16 examples.
TEST(BuiltinCipher, Rc5PaperExamples) {
    struct Case {
        const char *key, *plain, *cipher;
    };
    // From the second case on, the plaintext is the ciphertext of the case before.
    for (Case c : {Case{"00000000000000000000000000000000", "0000000000000000", "21a5dbee154b8f6d"},
                   Case{"915F4619BE41B2516355A50110A9CE91", "21a5dbee154b8f6d", "f7c013ac5b2b8952"},
                   Case{"783348E75AEB0F2FD7B169BB8DC16787", "f7c013ac5b2b8952", "2f42b3b70369fc92"}}) {
        EXPECT_EQ(run(EVP_builtin_rc5_ecb, true, hex(c.key), {}, hex(c.plain)), c.cipher);
        EXPECT_EQ(run(EVP_builtin_rc5_ecb, false, hex(c.key), {}, hex(c.cipher)), to_hex(hex(c.plain)));
    }
}

TEST(BuiltinCipher, Rc5RoundsAndKeyLength) {
    const Bytes key(16);
    EVP_CIPHER_CTX* ctx = keyed(EVP_builtin_rc5_cbc, true, key, Bytes(8));
    ASSERT_NE(ctx, nullptr);
    int rounds = 0;
    // Control 4 reads the round count, which is 12 unless it has been changed.
    EXPECT_EQ(control(ctx, 4, 0, &rounds), 1);
    EXPECT_EQ(rounds, 12);
    ERR_empty_queue();
    // Control 5 sets the rounds: 10 is refused with an error, 16 is accepted and can be read back.
    EXPECT_EQ(control(ctx, 5, 10, nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 135);
    EXPECT_EQ(control(ctx, 5, 16, nullptr), 1);
    EXPECT_EQ(control(ctx, 4, 0, &rounds), 1);
    EXPECT_EQ(rounds, 16);
    // An unknown command gives -1, which a caller can tell apart from the 0 of a refused value.
    EXPECT_EQ(control(ctx, 99, 0, nullptr), -1);
    dispose(ctx);
    // 16 rounds give another cipher than 12.
    Opt sixteen;
    sixteen.rounds = 16;
    EXPECT_NE(run(EVP_builtin_rc5_ecb, true, key, {}, Bytes(8), sixteen), run(EVP_builtin_rc5_ecb, true, key, {}, Bytes(8)));
    Bytes longest(256);
    Opt o;
    // 256 bytes is one more than the record takes. The same buffer with a length of 255 is
    // accepted, which fixes the limit from both sides.
    o.key_len = 256;
    ERR_empty_queue();
    EXPECT_EQ(run(EVP_builtin_rc5_ecb, true, longest, {}, Bytes(8), o), "failed");
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 195);
    o.key_len = 255;
    EXPECT_NE(run(EVP_builtin_rc5_ecb, true, longest, {}, Bytes(8), o), "failed");
    ERR_empty_queue();
}

// Records share nothing but their glue: partial ECB blocks are left alone
// and a negative counter position refuses.
TEST(BuiltinCipher, PlainModeGlueEdges) {
    EVP_CIPHER_CTX* ctx = keyed(EVP_builtin_bf_ecb, true, Bytes(16), {});
    ASSERT_NE(ctx, nullptr);
    // The record's function is called directly, because the front end would hold back a partial
    // block and the record would not see it.
    auto do_cipher = EVP_CIPHER_app_get_do_cipher(EVP_CIPHER_CTX_cipher_of(ctx));
    unsigned char out[8];
    std::memset(out, 0xAA, sizeof out);
    const unsigned char in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Seven bytes make no whole block, so the call succeeds and the prefilled output stays as it
    // was.
    EXPECT_EQ(do_cipher(ctx, out, in, 7), 1);
    EXPECT_EQ(to_hex(out, 8), "aaaaaaaaaaaaaaaa");
    dispose(ctx);

    ctx = keyed(EVP_builtin_sm4_ctr, true, Bytes(16), Bytes(16));
    ASSERT_NE(ctx, nullptr);
    do_cipher = EVP_CIPHER_app_get_do_cipher(EVP_CIPHER_CTX_cipher_of(ctx));
    // num holds the position inside the current keystream block, where a negative value has no
    // meaning. The record returns 0 and writes nothing.
    EVP_CIPHER_CTX_assign_num(ctx, -1);
    EXPECT_EQ(do_cipher(ctx, out, in, 8), 0);
    EXPECT_EQ(to_hex(out, 8), "aaaaaaaaaaaaaaaa");
    dispose(ctx);
}

// With bit lengths a CFB1 call of 3 changes only the top 3 bits.
TEST(BuiltinCipher, Cfb1BitLengths) {
    Bytes key(24);
    // The bytes 0x11 to 0x88 come three times over, so the triple-DES key consists of three equal
    // DES keys.
    for (size_t i = 0; i < key.size(); i++) key[i] = uint8_t(0x11 * (i % 8 + 1));
    const Bytes iv = hex("0011223344556677");
    for (Getter g : {EVP_builtin_des_cfb1, EVP_builtin_des_ede3_cfb1}) {
        Opt o;
        o.bits = true;
        EVP_CIPHER_CTX* ctx = keyed(g, true, key, iv, o);
        ASSERT_NE(ctx, nullptr);
        auto do_cipher = EVP_CIPHER_app_get_do_cipher(EVP_CIPHER_CTX_cipher_of(ctx));
        unsigned char in[2] = {0xFF, 0xFF}, out[2] = {0x00, 0x00};
        EXPECT_EQ(do_cipher(ctx, out, in, 3), 1);
        // Three bits are the top of the first byte. Its lower five bits and the whole second byte
        // must keep the zeros they started with.
        EXPECT_EQ(out[0] & 0x1F, 0);
        EXPECT_EQ(out[1], 0);
        dispose(ctx);
        // The same three bits as the first three of a whole byte.
        const std::string byte = run(g, true, key, iv, Bytes{0xFF});
        // In one-bit feedback a result bit does not depend on later input, so the top three bits
        // match those of a full byte.
        EXPECT_EQ(hex(byte)[0] & 0xE0, out[0]);
    }
}

TEST(BuiltinCipher, DesKeysAreTakenAsTheyAre) {
    // A weak key with wrong parity still keys the record.
    EXPECT_NE(run(EVP_builtin_des_ecb, true, hex("0000000000000000"), {}, Bytes(8)), "failed");
    EXPECT_NE(run(EVP_builtin_des_ecb, true, hex("0101010101010101"), {}, Bytes(8)), "failed");
    // DES ignores the lowest bit of each key byte. The two keys differ just there and must encrypt
    // alike.
    EXPECT_EQ(run(EVP_builtin_des_ecb, true, hex("0000000000000000"), {}, Bytes(8)),
              run(EVP_builtin_des_ecb, true, hex("0101010101010101"), {}, Bytes(8)));
}

// Fills the buffer with 0x40, 0x41 and so on from the start for each request, so repeated requests
// of one length give the same bytes.
int counting_source(int, unsigned char* buf, size_t num, unsigned int) {
    for (size_t i = 0; i < num; i++) buf[i] = uint8_t(0x40 + i);
    return 1;
}

// Random keys come from the private generator, with odd parity; without
// random bytes there is no key.
TEST(BuiltinCipher, RandomKeyControl) {
    EVP_CIPHER_CTX* des = keyed(EVP_builtin_des_cbc, true, Bytes(8), Bytes(8));
    EVP_CIPHER_CTX* ede3 = keyed(EVP_builtin_des_ede3_cbc, true, Bytes(24), Bytes(8));
    ASSERT_TRUE(des && ede3);
    unsigned char key[24] = {};
    {
        // Random bytes fail while this object lives, and the inner block ends it before the
        // working source is installed.
        tamzel_test::FailingRandom no_bytes;
        EXPECT_EQ(control(des, 6, 0, key), 0);
        EXPECT_EQ(control(ede3, 6, 0, key), 0);
    }
    bn_test_only_install_rand_source(counting_source);
    EXPECT_EQ(control(des, 6, 0, key), 1);
    // The source's second byte, 0x41, has two bits set, so the control has to adjust parity and
    // cannot pass the bytes on unchanged.
    for (int i = 0; i < 8; i++) EXPECT_EQ(__builtin_popcount(key[i]) % 2, 1) << i;
    EXPECT_EQ(control(ede3, 6, 0, key), 1);
    for (int i = 0; i < 24; i++) EXPECT_EQ(__builtin_popcount(key[i]) % 2, 1) << i;
    EXPECT_EQ(control(des, 7, 0, key), -1);
    // The source is global and would otherwise stay active for later tests.
    bn_test_only_install_rand_source(nullptr);
    dispose(des);
    dispose(ede3);
}

// The wrap is a custom cipher: one call wraps or unwraps a whole key.
int wrap_call(bool enc, const Bytes& kek, unsigned char* out, const unsigned char* in, size_t n) {
    EVP_CIPHER* copy = EVP_CIPHER_app_dup(EVP_builtin_des_ede3_wrap());
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    // The flag that allows wrapping is raised on the context before init is asked for the wrap
    // cipher.
    EVP_CIPHER_CTX_raise_flags(ctx, kWrapAllow);
    // -2 stands for a failed init, so it cannot be mistaken for the 0 or -1 that the wrap itself
    // may return.
    int r = -2;
    if (EVP_CipherInitEngine(ctx, copy, nullptr, kek.data(), nullptr, enc ? 1 : 0) == 1)
        r = EVP_CIPHER_app_get_do_cipher(copy)(ctx, out, in, n);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_app_free(copy);
    return r;
}

TEST(BuiltinCipher, TripleDesKeyWrap) {
    // With a fixed source the random IV inside the wrap repeats, so two wraps of one key can be
    // compared.
    bn_test_only_install_rand_source(counting_source);
    const Bytes kek = hex("255e0d1c07b646dfb3134cc843ba8aa71f025b7c0838251f");
    const Bytes cek = hex("2923bf85e06dd6ae529149f1f1bae9ea");
    Bytes wrapped(32), back(32);
    // A null output asks for the size. Wrapping adds 8 bytes of IV and 8 of checksum, so 16 bytes
    // become 32, and unwrapping gives 16 again.
    EXPECT_EQ(wrap_call(true, kek, nullptr, cek.data(), cek.size()), 32);
    ASSERT_EQ(wrap_call(true, kek, wrapped.data(), cek.data(), cek.size()), 32);
    EXPECT_EQ(wrap_call(false, kek, nullptr, wrapped.data(), 32), 16);
    ASSERT_EQ(wrap_call(false, kek, back.data(), wrapped.data(), 32), 16);
    EXPECT_EQ(to_hex(back.data(), 16), to_hex(cek));
    // In place both ways.
    Bytes buf(32);
    // The key occupies the first half of a 32-byte buffer, because the wrapped result needs all of
    // it.
    std::memcpy(buf.data(), cek.data(), 16);
    ASSERT_EQ(wrap_call(true, kek, buf.data(), buf.data(), 16), 32);
    EXPECT_EQ(to_hex(buf), to_hex(wrapped));  // the same IV from the same source
    ASSERT_EQ(wrap_call(false, kek, buf.data(), buf.data(), 32), 16);
    EXPECT_EQ(to_hex(buf.data(), 16), to_hex(cek));
    // Any changed byte fails the checksum and clears the output.
    for (size_t i = 0; i < 32; i++) {
        Bytes bad = wrapped;
        bad[i] ^= 0x01;
        // The filler 0x55 shows that the 16 output bytes were actively cleared and not merely left
        // unwritten.
        Bytes out(32, 0x55);
        EXPECT_EQ(wrap_call(false, kek, out.data(), bad.data(), 32), -1) << i;
        EXPECT_EQ(to_hex(out.data(), 16), std::string(32, '0')) << i;
    }
    // Lengths: not a multiple of 8, or too short to unwrap.
    EXPECT_EQ(wrap_call(true, kek, wrapped.data(), cek.data(), 12), -1);
    EXPECT_EQ(wrap_call(false, kek, back.data(), wrapped.data(), 16), -1);
    // Partly overlapping buffers are refused.
    Bytes room(48);
    ERR_empty_queue();
    // The output starts 4 bytes after the input, so 12 of the 16 input bytes would be overwritten
    // while still needed.
    EXPECT_EQ(wrap_call(true, kek, room.data() + 4, room.data(), 16), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 162);
    ERR_empty_queue();
    // Without random bytes there is no wrap.
    bn_test_only_install_rand_source(nullptr);
    // Takes effect once the counting source has been removed.
    tamzel_test::FailingRandom no_bytes;
    EXPECT_EQ(wrap_call(true, kek, wrapped.data(), cek.data(), 16), -1);
}

// RC2's {version, IV} parameters.
TEST(BuiltinCipher, Rc2Parameters) {
    const Bytes iv = hex("0102030405060708");
    EVP_CIPHER_CTX* ctx = keyed(EVP_builtin_rc2_cbc, true, Bytes(16), iv);
    ASSERT_NE(ctx, nullptr);
    auto writer = EVP_CIPHER_app_get_param_writer(EVP_CIPHER_CTX_cipher_of(ctx));
    auto reader = EVP_CIPHER_app_get_param_reader(EVP_CIPHER_CTX_cipher_of(ctx));
    ASSERT_TRUE(writer && reader);
    // Without a place to write, the writer returns 0 and does not fail with -1.
    EXPECT_EQ(writer(ctx, nullptr), 0);
    ASN1_TYPE* t = ASN1_TYPE_create();
    ASSERT_NE(t, nullptr);
    ASSERT_GT(writer(ctx, t), 0);
    long version = 0;
    unsigned char got[8];
    EXPECT_EQ(ASN1_TYPE_get_int_octetstring(t, &version, got, 8), 8);
    // Version 58 stands for 128 effective bits, which follow here from the 16-byte key.
    EXPECT_EQ(version, 58);
    EXPECT_EQ(to_hex(got, 8), to_hex(iv));
    // 56 effective bits have no version number.
    ASSERT_EQ(control(ctx, 3, 56, nullptr), 1);
    ASSERT_GT(writer(ctx, t), 0);
    EXPECT_EQ(ASN1_TYPE_get_int_octetstring(t, &version, got, 8), 8);
    EXPECT_EQ(version, 0);
    // Zero effective bits are refused.
    EXPECT_EQ(control(ctx, 3, 0, nullptr), 0);
    // Reading version 120 sets 64 bits and an 8-byte key; 160 sets 40 bits.
    const Bytes iv2 = hex("a1a2a3a4a5a6a7a8");
    // Each pair couples a stored version number with the effective bits that reading it must set.
    for (auto [v, bits] : {std::pair{120L, 64}, std::pair{160L, 40}, std::pair{58L, 128}}) {
        ASSERT_EQ(ASN1_TYPE_put_int_octetstring(t, v, iv2.data(), 8), 1);
        EXPECT_EQ(reader(ctx, t), 8);
        int now = 0;
        EXPECT_EQ(control(ctx, 2, 0, &now), 1);
        EXPECT_EQ(now, bits);
        // The key length follows the bits: 64 gives 8 bytes, 40 gives 5 and 128 gives 16.
        EXPECT_EQ(EVP_CIPHER_CTX_key_length_of(ctx), bits / 8);
        EXPECT_EQ(to_hex(EVP_CIPHER_CTX_initial_iv_of(ctx), 8), to_hex(iv2));
    }
    ERR_empty_queue();
    // 59 is not a known version number, so the reader fails with -1 and an error.
    ASSERT_EQ(ASN1_TYPE_put_int_octetstring(t, 59, iv2.data(), 8), 1);
    EXPECT_EQ(reader(ctx, t), -1);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 108);
    ERR_empty_queue();
    // A short IV is refused.
    ASSERT_EQ(ASN1_TYPE_put_int_octetstring(t, 58, iv2.data(), 7), 1);
    EXPECT_EQ(reader(ctx, t), -1);
    ASN1_TYPE_destroy(t);
    dispose(ctx);
}

TEST(BuiltinCipher, NullCipherCopies) {
    // The record's key length is 0, but one byte is passed so that the key pointer is not null.
    EVP_CIPHER_CTX* ctx = keyed(EVP_builtin_null_cipher, true, Bytes(1), {});
    ASSERT_NE(ctx, nullptr);
    auto do_cipher = EVP_CIPHER_app_get_do_cipher(EVP_CIPHER_CTX_cipher_of(ctx));
    unsigned char buf[5] = {1, 2, 3, 4, 5}, out[5] = {};
    EXPECT_EQ(do_cipher(ctx, out, buf, 5), 1);
    EXPECT_EQ(to_hex(out, 5), "0102030405");
    // Also called with input and output in one buffer, which must keep its content.
    EXPECT_EQ(do_cipher(ctx, buf, buf, 5), 1);
    EXPECT_EQ(to_hex(buf, 5), "0102030405");
    dispose(ctx);
    const EVP_CIPHER* n = EVP_builtin_null_cipher();
    EXPECT_EQ(EVP_CIPHER_nid_of(n), 0);
    EXPECT_EQ(EVP_CIPHER_block_size_of(n), 1);
    EXPECT_EQ(EVP_CIPHER_key_length_of(n), 0);
    EXPECT_EQ(EVP_CIPHER_iv_length_of(n), 0);
}


// RFC 2144 appendix B.1: 128-, 80- and 40-bit keys.
TEST(BuiltinCipher, Cast5Rfc2144) {
    for (const VectorCase& v : load_vectors("CAST5/cast5-ecb.txt")) {
        SCOPED_TRACE(v.line);
        const Bytes key = v.bytes("key");
        Opt o;
        // The key length is set for each case, so the shorter keys are taken as they are and not
        // read at the record's default of 16 bytes.
        o.key_len = int(key.size());
        EXPECT_EQ(run(EVP_builtin_cast5_ecb, true, key, {}, v.bytes("plaintext"), o), to_hex(v.bytes("ciphertext")));
        EXPECT_EQ(run(EVP_builtin_cast5_ecb, false, key, {}, v.bytes("ciphertext"), o), to_hex(v.bytes("plaintext")));
    }
    const Bytes key(16, 0x5A), iv = hex("0001020304050607");
    Bytes msg(40);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 3);
    for (Getter g : {EVP_builtin_cast5_cbc, EVP_builtin_cast5_cfb, EVP_builtin_cast5_ofb}) {
        const std::string ct = run(g, true, key, iv, msg);
        EXPECT_NE(ct, to_hex(msg));
        EXPECT_EQ(run(g, false, key, iv, hex(ct)), to_hex(msg));
    }
    Opt none;
    // As for RC4, a key length of 0 makes keying fail.
    none.key_len = 0;
    EXPECT_EQ(run(EVP_builtin_cast5_ecb, true, key, {}, Bytes(8), none), "failed");
}

// RFC 3713 and RFC 5794 single blocks through the ECB records.
TEST(BuiltinCipher, CamelliaAndAriaBlocks) {
    struct Kat {
        Getter rec;
        const char *key, *plain, *cipher;
    };
    const Kat kats[] = {
        {EVP_builtin_camellia_128_ecb, "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
         "67673138549669730857065648eabe43"},
        {EVP_builtin_camellia_192_ecb, "0123456789abcdeffedcba98765432100011223344556677",
         "0123456789abcdeffedcba9876543210", "b4993401b3e996f84ee5cee7d79b09b9"},
        {EVP_builtin_camellia_256_ecb, "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
         "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
        {EVP_builtin_aria_128_ecb, "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
         "d718fbd6ab644c739da95f3be6451778"},
        {EVP_builtin_aria_192_ecb, "000102030405060708090a0b0c0d0e0f1011121314151617",
         "00112233445566778899aabbccddeeff", "26449c1805dbe7aa25a468ce263a9e79"},
        {EVP_builtin_aria_256_ecb, "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
         "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
    };
    for (const Kat& k : kats) {
        EXPECT_EQ(run(k.rec, true, hex(k.key), {}, hex(k.plain)), k.cipher);
        // Plaintexts are written in lower case in the table, so the decrypted hex can be compared
        // without converting them.
        EXPECT_EQ(run(k.rec, false, hex(k.key), {}, hex(k.cipher)), k.plain);
    }
}

// The default provider runs the same modes of ARIA and Camellia (its own
// tests hold them to published vectors): every record gives what the
// provider gives, whole and in pieces, both ways.
std::string provider_run(const char* name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name, nullptr);
    if (!c) return std::string("no provider cipher ") + name;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    // The provider is told to leave padding out by a parameter given at init. The params entry
    // points at this variable, so it must live until that call is done.
    unsigned int pad = 0;
    VARL_PARAM params[] = {VARL_PARAM_make_uint("padding", &pad), VARL_PARAM_make_terminator()};
    Bytes out(in.size() + 32);
    int n = 0, m = 0;
    bool ok = EVP_CipherInitParams(ctx, c, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0, params) &&
              EVP_CipherProcess(ctx, out.data(), &n, in.data(), int(in.size())) && EVP_CipherFinish(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
    return ok ? to_hex(out.data(), size_t(n + m)) : "failed";
}

TEST(BuiltinCipher, AriaAndCamelliaModesMatchTheProvider) {
    const Getter records[] = {
        EVP_builtin_aria_128_ecb,      EVP_builtin_aria_128_cbc,      EVP_builtin_aria_128_cfb,
        EVP_builtin_aria_128_cfb1,     EVP_builtin_aria_128_cfb8,     EVP_builtin_aria_128_ofb,
        EVP_builtin_aria_128_ctr,      EVP_builtin_aria_192_cbc,      EVP_builtin_aria_192_cfb1,
        EVP_builtin_aria_192_ctr,      EVP_builtin_aria_256_ecb,      EVP_builtin_aria_256_ofb,
        EVP_builtin_aria_256_cfb8,     EVP_builtin_camellia_128_ecb,  EVP_builtin_camellia_128_cbc,
        EVP_builtin_camellia_128_cfb,  EVP_builtin_camellia_128_cfb1, EVP_builtin_camellia_128_cfb8,
        EVP_builtin_camellia_128_ofb,  EVP_builtin_camellia_128_ctr,  EVP_builtin_camellia_192_ecb,
        EVP_builtin_camellia_192_cfb8, EVP_builtin_camellia_192_ctr,  EVP_builtin_camellia_256_cbc,
        EVP_builtin_camellia_256_cfb1, EVP_builtin_camellia_256_ofb,  EVP_builtin_camellia_256_ctr,
    };
    Bytes key(32), iv(16), msg(48);
    for (size_t i = 0; i < key.size(); i++) key[i] = uint8_t(0xA0 + i);
    for (size_t i = 0; i < iv.size(); i++) iv[i] = uint8_t(0x10 * i + 3);
    for (size_t i = 0; i < msg.size(); i++) msg[i] = uint8_t(i * 11 + 5);
    for (Getter g : records) {
        const EVP_CIPHER* c = g();
        // The short name of the record's NID is the name used to fetch the matching provider
        // cipher, which ties the two together without a second table.
        const char* name = OBJ_nid2sn(EVP_CIPHER_nid_of(c));
        SCOPED_TRACE(name);
        // One 32-byte key serves all sizes; a record takes as many leading bytes as its key length
        // states.
        const Bytes k(key.begin(), key.begin() + EVP_CIPHER_key_length_of(c));
        const Bytes v = EVP_CIPHER_iv_length_of(c) ? iv : Bytes{};
        for (bool enc : {true, false}) {
            // Decryption is given the same plain message. Without padding, 48 bytes are three
            // whole blocks and thus valid input in either direction.
            const std::string want = provider_run(name, enc, k, v, msg);
            // The result must be 96 hex digits, which stops the test if provider_run returned one
            // of its messages instead of output.
            ASSERT_EQ(want.size(), 2 * msg.size()) << want;
            EXPECT_EQ(run(g, enc, k, v, msg), want);
            Opt pieces;
            // Pieces of 5 bytes split the 16-byte blocks in the stream modes; block modes receive
            // whole blocks.
            pieces.chunk = EVP_CIPHER_block_size_of(c) == 1 ? 5 : 16;
            EXPECT_EQ(run(g, enc, k, v, msg, pieces), want);
        }
    }
}

// CFB1 of 3 bytes without bit lengths is 24 bits: the same as 24 bits with them.
TEST(BuiltinCipher, CfbOneBitCountsBytesAsEightBits) {
    const Bytes key(24, 0x42), iv(16, 0x24), msg = hex("a5c3e1");
    Opt bits;
    bits.bits = true;
    // The left side passes a length of 3 bytes, the right side a length of 24 bits over the same
    // data.
    EXPECT_EQ(run(EVP_builtin_aria_192_cfb1, true, key, iv, msg), run(EVP_builtin_aria_192_cfb1, true, key, iv, msg, bits, 24));
    EXPECT_EQ(run(EVP_builtin_camellia_128_cfb1, true, Bytes(16), iv, msg),
              run(EVP_builtin_camellia_128_cfb1, true, Bytes(16), iv, msg, bits, 24));
}

// What each record states, and that its slot hands it out.
struct Shape {
    Getter get;
    unsigned slot;
    int nid, block, key, iv;
    unsigned long flags;
};
// The low three bits of the flags follow the mode: 1 in ECB rows, 2 in CBC, 3 in CFB, 4 in OFB and
// 5 in CTR. Bit 0x8 marks variable key length, as in the rows for RC4 and CAST5. Feedback and
// counter modes state a block size of 1 but keep the IV length of their cipher.
const Shape kShapes[] = {
    {EVP_builtin_des_ecb, slot::EVP_builtin_des_ecb, 29, 8, 8, 0, 0x201},
    {EVP_builtin_des_cbc, slot::EVP_builtin_des_cbc, 31, 8, 8, 8, 0x202},
    {EVP_builtin_des_cfb1, slot::EVP_builtin_des_cfb1, 656, 1, 8, 8, 0x203},
    {EVP_builtin_des_ofb, slot::EVP_builtin_des_ofb, 45, 1, 8, 8, 0x204},
    {EVP_builtin_des_ede, slot::EVP_builtin_des_ede, 32, 8, 16, 0, 0x201},
    {EVP_builtin_des_ede_ecb, slot::EVP_builtin_des_ede_ecb, 32, 8, 16, 0, 0x201},
    {EVP_builtin_des_ede3, slot::EVP_builtin_des_ede3, 33, 8, 24, 0, 0x201},
    {EVP_builtin_des_ede3_ecb, slot::EVP_builtin_des_ede3_ecb, 33, 8, 24, 0, 0x201},
    {EVP_builtin_des_ede3_cfb8, slot::EVP_builtin_des_ede3_cfb8, 659, 1, 24, 8, 0x203},
    {EVP_builtin_des_ede3_wrap, slot::EVP_builtin_des_ede3_wrap, 246, 8, 24, 0, 0x110012},
    {EVP_builtin_desx_cbc, slot::EVP_builtin_desx_cbc, 80, 8, 24, 8, 0x2},
    {EVP_builtin_bf_cfb, slot::EVP_builtin_bf_cfb, 93, 1, 16, 8, 0xB},
    {EVP_builtin_idea_ofb, slot::EVP_builtin_idea_ofb, 46, 1, 16, 8, 0x4},
    {EVP_builtin_rc2_40_cbc, slot::EVP_builtin_rc2_40_cbc, 98, 8, 5, 8, 0x4A},
    {EVP_builtin_rc2_64_cbc, slot::EVP_builtin_rc2_64_cbc, 166, 8, 8, 8, 0x4A},
    {EVP_builtin_rc5_ecb, slot::EVP_builtin_rc5_ecb, 121, 8, 16, 0, 0x49},
    {EVP_builtin_rc4, slot::EVP_builtin_rc4, 5, 1, 16, 0, 0x8},
    {EVP_builtin_rc4_40, slot::EVP_builtin_rc4_40, 97, 1, 5, 0, 0x8},
    {EVP_builtin_seed_cbc, slot::EVP_builtin_seed_cbc, 777, 16, 16, 16, 0x2},
    {EVP_builtin_sm4_ctr, slot::EVP_builtin_sm4_ctr, 1139, 1, 16, 16, 0x5},
    {EVP_builtin_null_cipher, slot::EVP_builtin_null_cipher, 0, 1, 0, 0, 0},
    {EVP_builtin_cast5_cbc, slot::EVP_builtin_cast5_cbc, 108, 8, 16, 8, 0xA},
    {EVP_builtin_aria_192_cfb1, slot::EVP_builtin_aria_192_cfb1, 1081, 1, 24, 16, 0x3},
    {EVP_builtin_aria_256_ctr, slot::EVP_builtin_aria_256_ctr, 1079, 1, 32, 16, 0x5},
    {EVP_builtin_camellia_128_ecb, slot::EVP_builtin_camellia_128_ecb, 754, 16, 16, 0, 0x1},
    {EVP_builtin_camellia_256_ctr, slot::EVP_builtin_camellia_256_ctr, 971, 1, 32, 16, 0x5},
};

TEST(BuiltinCipher, RecordsStateTheirShape) {
    for (const Shape& s : kShapes) {
        const EVP_CIPHER* c = s.get();
        SCOPED_TRACE(s.nid);
        EXPECT_EQ(EVP_CIPHER_nid_of(c), s.nid);
        EXPECT_EQ(EVP_CIPHER_block_size_of(c), s.block);
        EXPECT_EQ(EVP_CIPHER_key_length_of(c), s.key);
        EXPECT_EQ(EVP_CIPHER_iv_length_of(c), s.iv);
        EXPECT_EQ(EVP_CIPHER_flags_of(c), s.flags);
        // Calling through the interface slot must return the very same record, so a slot wired to
        // another cipher is noticed.
        EXPECT_EQ(tamzel_test::call_slot<const EVP_CIPHER*>(tamzel_test::main_interface(), s.slot), c);
    }
    // The names with and without the ECB suffix must share one record.
    EXPECT_EQ(EVP_builtin_des_ede3(), EVP_builtin_des_ede3_ecb());
    EXPECT_EQ(EVP_builtin_des_ede(), EVP_builtin_des_ede_ecb());
}

}  // namespace
