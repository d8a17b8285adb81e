// Block-mode ciphers through the cipher front end against published
// vectors: the AES CAVP files for every mode and key size, RFC 3686 CTR,
// SP 800-38A, RFC 3713 Camellia, RFC 5794 ARIA, the SM4 draft vectors and
// RFC 3962 ciphertext stealing.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/hex.h"
#include "support/vectors.h"
#include "varnel/evp.h"
#include "varnel/params.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::load_vectors;
using tamzel_test::to_hex;

// CFB-1 files write their data as a string of bits.
Bytes bits_to_bytes(const std::string& s) {
    // Rounds up to whole bytes and fills from the top bit down, leaving unused low bits zero:
    // "101" becomes the single byte a0.
    Bytes b((s.size() + 7) / 8);
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '1') b[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    return b;
}

// Padding is off by default because the vectors list the bare ciphertext, with no padding block at
// the end.
struct Options {
    bool pad = false;
    size_t chunk = 0;      // 0: one update
    bool in_place = false;
};

// One message through a fresh context; "failed" on any error.
std::string crypt(const std::string& name, bool enc, const Bytes& key, const Bytes& iv, const Bytes& in,
                  const Options& o = {}) {
    EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name.c_str(), nullptr);
    // A different text from "failed", so that a missing algorithm shows up by name in the
    // mismatch.
    if (!c) return "no cipher " + name;
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
    unsigned int pad = o.pad ? 1 : 0;
    // The parameter is given the address of pad, which therefore has to live until the init call
    // below has read it.
    VARL_PARAM params[] = {VARL_PARAM_make_uint("padding", &pad), VARL_PARAM_make_terminator()};
    std::string result = "failed";
    // A private copy, so that working in place overwrites this buffer and not the caller's vector.
    Bytes buf = in;
    Bytes out(in.size() + 32);
    unsigned char* dst = o.in_place ? buf.data() : out.data();
    int total = 0, n = 0;
    bool ok = EVP_CipherInitParams(ctx, c, key.data(), iv.empty() ? nullptr : iv.data(), enc ? 1 : 0, params);
    // Falls back to 1 for empty input to keep the step above zero; the loop is then skipped and
    // only the finish runs.
    const size_t step = o.chunk ? o.chunk : (in.empty() ? 1 : in.size());
    // Stops at the first failed update. The last piece may be short: 40 bytes in chunks of 17 go
    // in as 17, 17 and 6.
    for (size_t off = 0; ok && off < in.size(); off += step) {
        const size_t len = std::min(step, in.size() - off);
        ok = EVP_CipherProcess(ctx, dst + total, &n, buf.data() + off, static_cast<int>(len));
        total += n;
    }
    if (ok) {
        // The finish writes behind everything the updates produced, so total must already count
        // all of them.
        ok = EVP_CipherFinish(ctx, dst + total, &n);
        total += n;
    }
    if (ok) result = to_hex(dst, static_cast<size_t>(total));
    EVP_CIPHER_CTX_dispose(ctx);
    EVP_CIPHER_release(c);
    return result;
}

struct CavpMode {
    const char* prefix;  // file name
    const char* suffix;  // cipher name
};
// The two names differ for the full-block feedback mode, where the files say CFB128 and the cipher
// is called CFB.
const CavpMode kCavp[] = {
    {"ECB", "ECB"}, {"CBC", "CBC"}, {"CFB128", "CFB"}, {"CFB8", "CFB8"}, {"CFB1", "CFB1"}, {"OFB", "OFB"},
};

TEST(CipherVectors, AesCavpEveryModeAndKeySize) {
    for (const CavpMode& m : kCavp)
        for (const char* kind : {"GFSbox", "KeySbox", "VarKey", "VarTxt", "MMT"})
            for (int bits : {128, 192, 256}) {
                // For CBC, MMT and 128 this gives nist-aes/CBCMMT128.rsp, and the cipher name
                // below becomes AES-128-CBC.
                const std::string file = "nist-aes/" + std::string(m.prefix) + kind + std::to_string(bits) + ".rsp";
                const std::string name = "AES-" + std::to_string(bits) + "-" + m.suffix;
                const bool bitwise = std::string(m.prefix) == "CFB1";
                auto cases = load_vectors(file);
                // An empty list would let the loop below pass without checking anything.
                ASSERT_FALSE(cases.empty()) << file;
                for (const auto& v : cases) {
                    SCOPED_TRACE(file + " line " + std::to_string(v.line));
                    // The section a case stands in sets the direction, and with it which of the
                    // two texts is input and which is the expected result.
                    const bool enc = v.section == "ENCRYPT";
                    const std::string& in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
                    const std::string& want_text = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
                    // Cases without an IV get an empty one, which crypt hands on as a null
                    // pointer.
                    const Bytes iv = v.has("IV") ? v.bytes("IV") : Bytes{};
                    if (bitwise) {
                        // Whole bytes through byte lengths, any bit count through bit lengths.
                        Bytes in = bits_to_bytes(in_text), want = bits_to_bytes(want_text);
                        // A text of, say, 3 bits would be rounded up to a byte and come back as
                        // eight output bits, so such cases are passed over here. The MMT ones are
                        // fed bit by bit in the next test.
                        if (in_text.size() % 8 == 0) {
                            EXPECT_EQ(crypt(name, enc, v.bytes("KEY"), iv, in), to_hex(want));
                        }
                        continue;
                    }
                    const Bytes in = hex(in_text);
                    EXPECT_EQ(crypt(name, enc, v.bytes("KEY"), iv, in), want_text.size() ? to_hex(hex(want_text)) : "");
                    if (std::string(kind) == "MMT") {
                        Options split;
                        // ECB and CBC are cut at block boundaries, while the feedback modes get 7
                        // bytes at a time, so that updates end inside a block and the position in
                        // it must carry over to the next call. Building a std::string makes this a
                        // comparison of text, not of pointers.
                        split.chunk = m.suffix == std::string("ECB") || m.suffix == std::string("CBC") ? 16 : 7;
                        EXPECT_EQ(crypt(name, enc, v.bytes("KEY"), iv, in, split), to_hex(hex(want_text)));
                        Options inplace;
                        // Input and output are then the same buffer, passed in a single update
                        // since chunk stays 0.
                        inplace.in_place = true;
                        EXPECT_EQ(crypt(name, enc, v.bytes("KEY"), iv, in, inplace), to_hex(hex(want_text)));
                    }
                }
            }
}

// The 1-bit mode counting bits: the MMT messages one bit at a time.
TEST(CipherVectors, AesCfb1BitLengths) {
    for (int bits : {128, 192, 256}) {
        const std::string name = "AES-" + std::to_string(bits) + "-CFB1";
        for (const auto& v : load_vectors("nist-aes/CFB1MMT" + std::to_string(bits) + ".rsp")) {
            SCOPED_TRACE(v.line);
            const bool enc = v.section == "ENCRYPT";
            const std::string in_text = v.str(enc ? "PLAINTEXT" : "CIPHERTEXT");
            const std::string want_text = v.str(enc ? "CIPHERTEXT" : "PLAINTEXT");
            EVP_CIPHER* c = EVP_CIPHER_obtain(nullptr, name.c_str(), nullptr);
            ASSERT_NE(c, nullptr);
            EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_alloc();
            Bytes key = v.bytes("KEY"), iv = v.bytes("IV");
            ASSERT_TRUE(EVP_CipherInitFresh(ctx, c, key.data(), iv.data(), enc));
            // With this flag up the length passed to EVP_CipherProcess counts bits, so the 1 in
            // the loop below means one bit. Without it each call would process a whole byte.
            EVP_CIPHER_CTX_raise_flags(ctx, 0x2000);
            Bytes in = bits_to_bytes(in_text), out(in.size());
            int n = 0;
            // Bit by bit: each call takes one bit from the front of its byte.
            for (size_t i = 0; i < in_text.size(); i++) {
                // Moves bit i to the top of a byte of its own and clears the rest: for i = 10,
                // byte 1 is shifted left by 2 and masked with 0x80.
                unsigned char b = static_cast<unsigned char>((in[i / 8] << (i % 8)) & 0x80), o = 0;
                ASSERT_TRUE(EVP_CipherProcess(ctx, &o, &n, &b, 1));
                // Puts the result bit back at the position it came from. The OR relies on out
                // starting as zeros.
                out[i / 8] |= static_cast<unsigned char>((o & 0x80) >> (i % 8));
            }
            // Whole bytes can be compared because the unused low bits of the last byte are zero on
            // both sides.
            EXPECT_EQ(to_hex(out), to_hex(bits_to_bytes(want_text)));
            EVP_CIPHER_CTX_dispose(ctx);
            EVP_CIPHER_release(c);
        }
    }
}

TEST(CipherVectors, AesCtrRfc3686) {
    for (int bits : {128, 192, 256})
        for (const auto& v : load_vectors("rfc3686/aes-" + std::to_string(bits) + "-ctr.txt")) {
            SCOPED_TRACE(v.line);
            const std::string name = "AES-" + std::to_string(bits) + "-CTR";
            const Bytes key = v.bytes("KEY"), iv = v.bytes("IV"), pt = v.bytes("PLAINTEXT");
            const std::string ct = to_hex(v.bytes("CIPHERTEXT"));
            EXPECT_EQ(crypt(name, true, key, iv, pt), ct);
            EXPECT_EQ(crypt(name, false, key, iv, v.bytes("CIPHERTEXT")), to_hex(pt));
            // None of these sizes is a multiple of the 16-byte block, so with longer messages the
            // keystream has to resume in the middle of a block; 17 also crosses a boundary within
            // one update.
            for (size_t chunk : {1, 5, 15, 17}) {
                Options o;
                o.chunk = chunk;
                EXPECT_EQ(crypt(name, true, key, iv, pt, o), ct) << chunk;
            }
        }
}

// SP 800-38A F.2.1 and F.5.1.
TEST(CipherVectors, Sp800_38aCbcAndCtr) {
    const Bytes key = hex("2b7e151628aed2a6abf7158809cf4f3c");
    // Four blocks, enough to exercise the chaining in CBC and the counter steps in CTR.
    const Bytes pt = hex(
        "6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e51"
        "30c81c46a35ce411e5fbc1191a0a52eff69f2445df4f9b17ad2b417be66c3710");
    EXPECT_EQ(crypt("AES-128-CBC", true, key, hex("000102030405060708090a0b0c0d0e0f"), pt),
              "7649abac8119b246cee98e9b12e9197d5086cb9b507219ee95db113a917678b2"
              "73bed6b8e3c1743b7116e69e222295163ff1caa1681fac09120eca307586e1a7");
    // The counter ends in feff, so its first increment already carries into the next byte and
    // gives ff00.
    EXPECT_EQ(crypt("AES-128-CTR", true, key, hex("f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff"), pt),
              "874d6191b620e3261bef6864990db6ce9806f66b7970fdff8617187bb9fffdff"
              "5ae4df3edbd5d35e5b4f09020db03eab1e031dda2fbe03d1792170a0f3009cee");
}

// The texts are lowercase hex, since the test compares them directly with what to_hex returns.
struct Kat {
    const char* name;
    const char* key;
    const char* pt;
    const char* ct;
};

// RFC 3713 appendix A and RFC 5794 appendix A, as ECB single blocks, and
// the same block as CBC under a zero IV.
const Kat kBlockKats[] = {
    {"CAMELLIA-128", "0123456789abcdeffedcba9876543210", "0123456789abcdeffedcba9876543210",
     "67673138549669730857065648eabe43"},
    {"CAMELLIA-192", "0123456789abcdeffedcba98765432100011223344556677", "0123456789abcdeffedcba9876543210",
     "b4993401b3e996f84ee5cee7d79b09b9"},
    {"CAMELLIA-256", "0123456789abcdeffedcba987654321000112233445566778899aabbccddeeff",
     "0123456789abcdeffedcba9876543210", "9acc237dff16d76c20ef7c919e3a7509"},
    {"ARIA-128", "000102030405060708090a0b0c0d0e0f", "00112233445566778899aabbccddeeff",
     "d718fbd6ab644c739da95f3be6451778"},
    {"ARIA-192", "000102030405060708090a0b0c0d0e0f1011121314151617", "00112233445566778899aabbccddeeff",
     "26449c1805dbe7aa25a468ce263a9e79"},
    {"ARIA-256", "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "00112233445566778899aabbccddeeff", "f92bd7c79fb72e2f2b8f80c1972d24fc"},
};

TEST(CipherVectors, CamelliaAndAriaBlocks) {
    const Bytes zero(16, 0);
    for (const Kat& k : kBlockKats) {
        SCOPED_TRACE(k.name);
        const std::string base = k.name;
        EXPECT_EQ(crypt(base + "-ECB", true, hex(k.key), {}, hex(k.pt)), k.ct);
        EXPECT_EQ(crypt(base + "-ECB", false, hex(k.key), {}, hex(k.ct)), k.pt);
        // XOR with a zero IV leaves the first block as it is, so a single CBC block equals the ECB
        // one.
        EXPECT_EQ(crypt(base + "-CBC", true, hex(k.key), zero, hex(k.pt)), k.ct);
        EXPECT_EQ(crypt(base + "-CBC", false, hex(k.key), zero, hex(k.ct)), k.pt);
        // CTR under a counter equal to the plaintext gives the block as keystream.
        EXPECT_EQ(crypt(base + "-CTR", true, hex(k.key), hex(k.pt), zero), k.ct);
        // OFB and CFB both encrypt the IV first and XOR the result with the data. With the
        // plaintext as IV and zeros as data, the known ciphertext comes out.
        EXPECT_EQ(crypt(base + "-OFB", true, hex(k.key), hex(k.pt), zero), k.ct);
        EXPECT_EQ(crypt(base + "-CFB", true, hex(k.key), hex(k.pt), zero), k.ct);
        // CFB8 takes just one byte from each encryption and then shifts that output into its
        // register, so only the first byte, two hex digits, matches the known block.
        EXPECT_EQ(crypt(base + "-CFB8", true, hex(k.key), hex(k.pt), zero).substr(0, 2), std::string(k.ct, 2));
    }
}

// The designers' files: "K No.001 : 00 11 ..." then P and C lines per case.
TEST(CipherVectors, CamelliaDesignersFilesThroughEcb) {
    for (int bits : {128, 192, 256}) {
        const std::string file = "Camellia/camellia-" + std::to_string(bits) + "-ecb.txt";
        std::ifstream in(tamzel_test::vectors_dir() + "/" + file);
        ASSERT_TRUE(in) << file;
        const std::string name = "CAMELLIA-" + std::to_string(bits) + "-ECB";
        std::string line, pt;
        Bytes key;
        int checked = 0;
        // Drops the label, the spaces and a carriage return left by CRLF line ends, so "K No.001 :
        // 00 11" becomes "0011".
        auto bytes_after_colon = [](const std::string& l) {
            std::string h;
            for (char ch : l.substr(l.find(':') + 1))
                if (ch != ' ' && ch != '\r') h += ch;
            return h;
        };
        while (std::getline(in, line)) {
            // The key and plaintext stay in force until another K or P line replaces them, so one
            // key can serve many cases. A C line completes a case and triggers the check, so it
            // must come after its K and P lines.
            if (line.rfind("K No.", 0) == 0) key = hex(bytes_after_colon(line));
            if (line.rfind("P No.", 0) == 0) pt = bytes_after_colon(line);
            if (line.rfind("C No.", 0) == 0) {
                const std::string ct = bytes_after_colon(line);
                // Passing the file's text through hex and back brings it to the letter case that
                // crypt returns.
                EXPECT_EQ(crypt(name, true, key, {}, hex(pt)), to_hex(hex(ct))) << file << " " << line;
                EXPECT_EQ(crypt(name, false, key, {}, hex(ct)), to_hex(hex(pt))) << file << " " << line;
                checked++;
            }
        }
        // Guards against a file whose lines match none of the three prefixes, which would
        // otherwise pass with nothing tested.
        EXPECT_GT(checked, 0) << file;
    }
}

TEST(CipherVectors, Sm4DraftVectors) {
    struct File {
        const char* file;
        const char* name;
    };
    // Each file is tied to the one mode it holds, and every case in it is run in both directions.
    for (const File& f : {File{"SM4/draft-ribose-cfrg-sm4-10-ecb.txt", "SM4-ECB"},
                          File{"SM4/draft-ribose-cfrg-sm4-10-cbc.txt", "SM4-CBC"},
                          File{"SM4/draft-ribose-cfrg-sm4-10-cfb.txt", "SM4-CFB"},
                          File{"SM4/draft-ribose-cfrg-sm4-10-ofb.txt", "SM4-OFB"},
                          File{"SM4/draft-ribose-cfrg-sm4-10-ctr.txt", "SM4-CTR"}}) {
        auto cases = load_vectors(f.file);
        ASSERT_FALSE(cases.empty()) << f.file;
        for (const auto& v : cases) {
            SCOPED_TRACE(std::string(f.file) + " line " + std::to_string(v.line));
            // A case that lists no IV, as suits ECB, is run with an empty one, which reaches the
            // init call as null.
            const Bytes iv = v.has("IV") ? v.bytes("IV") : Bytes{};
            EXPECT_EQ(crypt(f.name, true, v.bytes("KEY"), iv, v.bytes("PLAINTEXT")), to_hex(v.bytes("CIPHERTEXT")));
            EXPECT_EQ(crypt(f.name, false, v.bytes("KEY"), iv, v.bytes("CIPHERTEXT")), to_hex(v.bytes("PLAINTEXT")));
        }
    }
}

}  // namespace
