// Base64 in one call and in pieces: RFC 4648 section 10, both alphabets,
// line handling, white space, padding errors and what follows the data.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/base64.h"
#include "varnel/evp.h"

namespace {

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Unsigned arithmetic wraps modulo 2^32, so a given n and seed produce the same bytes on every run
// and a failure can be repeated.
Bytes pattern(size_t n, uint32_t seed) {
    Bytes b(n);
    for (auto& x : b) {
        seed = seed * 1103515245u + 12345u;
        // The low bits of such a generator repeat after short periods, so the byte is cut from
        // bits 23 to 30 of the state.
        x = static_cast<unsigned char>(seed >> 23);
    }
    return b;
}

std::string encode_block(const Bytes& in) {
    // Four characters for each started group of three bytes, plus one for the terminator: 4 input
    // bytes need 4 * 2 + 1 = 9. The 0xEE fill means that the '\0' checked below must have been
    // written by the encoder.
    std::string out(4 * ((in.size() + 2) / 3) + 1, '\xee');
    int n = EVP_Base64EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), in.data(), static_cast<int>(in.size()));
    EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
    out.resize(static_cast<size_t>(n));
    return out;
}

// Owns one context for the length of a scope, so it is disposed of even when an ASSERT leaves the
// test early. Do not copy a Ctx: both copies would dispose of the same pointer.
struct Ctx {
    EVP_BASE64_CTX* c = EVP_BASE64_CTX_alloc();
    ~Ctx() { EVP_BASE64_CTX_dispose(c); }
};

// Feeds the text to a decoder in pieces of `piece` characters; returns the
// bytes and the last feed's result (then the finish's, when it fails).
struct Decoded {
    Bytes out;
    int last = 0;
};
Decoded decode_pieces(const std::string& text, size_t piece, unsigned flags = 0) {
    Ctx ctx;
    EVP_DecodeStart(ctx.c);
    EVP_BASE64_CTX_set_flags(ctx.c, flags);
    Decoded d;
    std::vector<unsigned char> buf(text.size() + 80);
    for (size_t off = 0; off < text.size(); off += piece) {
        int n = static_cast<int>(std::min(piece, text.size() - off));
        // Starts at -1 so that a feed which leaves the count unset fails the check below.
        int outl = -1;
        d.last = EVP_DecodeFeed(ctx.c, buf.data(), &outl, reinterpret_cast<const unsigned char*>(text.data()) + off, n);
        EXPECT_GE(outl, 0);
        // Runs before the error check, so bytes delivered by a failing feed are kept too.
        // EveryByteInEveryPosition relies on this when it expects no output from a refused group.
        d.out.insert(d.out.end(), buf.begin(), buf.begin() + outl);
        if (d.last < 0)
            return d;
    }
    int outl = -1;
    // A successful finish leaves `last` alone, so callers still see the 0 or 1 of the last feed.
    // With "QU" the feed gives 1, but the two digits left over make the finish fail and `last`
    // becomes -1.
    if (EVP_DecodeFinish(ctx.c, buf.data(), &outl) < 0)
        d.last = -1;
    d.out.insert(d.out.end(), buf.begin(), buf.begin() + std::max(outl, 0));
    return d;
}

std::string encode_pieces(const Bytes& in, size_t piece, unsigned flags = 0) {
    Ctx ctx;
    EVP_EncodeStart(ctx.c);
    EVP_BASE64_CTX_set_flags(ctx.c, flags);
    std::string text;
    // Every 48 bytes of input become 64 characters and a newline. The 200 spare bytes take the
    // extra line that up to 47 held bytes can complete, and the terminator: pieces of 200 get 460
    // bytes, while 247 bytes make five lines, or 325 characters.
    std::vector<unsigned char> buf(piece / 48 * 65 + 200);
    for (size_t off = 0; off < in.size(); off += piece) {
        int n = static_cast<int>(std::min(piece, in.size() - off));
        int outl = -1;
        EXPECT_EQ(EVP_EncodeFeed(ctx.c, buf.data(), &outl, in.data() + off, n), 1);
        text.append(buf.begin(), buf.begin() + outl);
    }
    int outl = -1;
    EVP_EncodeFinish(ctx.c, buf.data(), &outl);
    text.append(buf.begin(), buf.begin() + outl);
    return text;
}

// Lengths 0 to 6 take in each remainder modulo 3 twice or more, so no padding, one '=' and two '='
// all occur.
const struct {
    const char* plain;
    const char* coded;
} kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsInOneCall) {
    for (const auto& v : kRfc4648) {
        SCOPED_TRACE(v.plain);
        EXPECT_EQ(encode_block(bytes_of(v.plain)), v.coded);
        std::string coded = v.coded;
        Bytes out(coded.size() + 3);
        int n = EVP_Base64DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(coded.data()),
                                      static_cast<int>(coded.size()));
        // Three bytes a group, padding counted.
        ASSERT_EQ(n, static_cast<int>(coded.size() / 4 * 3));
        // For "Zg==" the decoder reports 3 bytes although just the first is data, so the
        // comparison is cut to the length of the plain text.
        EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<long>(std::string(v.plain).size())), v.plain);
    }
}

TEST(Base64, Rfc4648VectorsIncrementally) {
    for (const auto& v : kRfc4648) {
        SCOPED_TRACE(v.plain);
        std::string plain = v.plain;
        // The finish ends a partial line with a newline. Empty input makes no feed at all and must
        // give no text, not a lone newline.
        EXPECT_EQ(encode_pieces(bytes_of(plain), 1), plain.empty() ? "" : std::string(v.coded) + "\n");
        // The longest coded text has 8 characters, so 9 passes it whole, while the small pieces
        // split groups and even the two '=' of one padding.
        for (size_t piece = 1; piece <= 9; piece++) {
            Decoded d = decode_pieces(v.coded, piece);
            EXPECT_GE(d.last, 0);
            EXPECT_EQ(std::string(d.out.begin(), d.out.end()), plain);
        }
    }
}

// Lines of 64 characters from 48 bytes, whatever the pieces the bytes come in.
TEST(Base64, EveryPieceSizeGivesTheSameLines) {
    // 1000 bytes make 20 full lines of 48 and a last one of 40 bytes, which encodes to 56
    // characters ending in "==". The expected text comes from the one-call encoder, so the two
    // encoders are checked against each other.
    Bytes data = pattern(1000, 7);
    std::string expected;
    for (size_t off = 0; off < data.size(); off += 48)
        expected += encode_block(Bytes(data.begin() + static_cast<long>(off),
                                       data.begin() + static_cast<long>(std::min(off + 48, data.size())))) + "\n";
    // The range takes in pieces below, at and above both the 48 bytes of an encoder line and its
    // 65 characters with the newline, which matter for decoding.
    for (size_t piece = 1; piece <= 200; piece++) {
        SCOPED_TRACE(piece);
        ASSERT_EQ(encode_pieces(data, piece), expected);
        Decoded d = decode_pieces(expected, piece);
        EXPECT_GE(d.last, 0);
        ASSERT_EQ(d.out, data);
    }
}

TEST(Base64, WhiteSpaceAndLineEndsAreDropped) {
    Bytes data = pattern(300, 3);
    std::string coded = encode_block(data);
    std::string spaced;
    // 7, 11 and 13 are odd, so the blanks drift through all four positions of a group; at i = 0
    // all three kinds follow one another.
    for (size_t i = 0; i < coded.size(); i++) {
        spaced += coded[i];
        if (i % 7 == 0)
            spaced += " ";
        if (i % 11 == 0)
            spaced += "\t";
        if (i % 13 == 0)
            spaced += "\r\n";
    }
    for (size_t piece : {1u, 2u, 3u, 5u, 64u, 1000u}) {
        SCOPED_TRACE(piece);
        Decoded d = decode_pieces(spaced, piece);
        EXPECT_GE(d.last, 0);
        EXPECT_EQ(d.out, data);
    }
    // The one-call form skips leading blanks and trailing line ends only.
    Bytes out(8);
    EXPECT_EQ(EVP_Base64DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(" QUJD\r\n"), 7), 3);
    EXPECT_EQ(std::string(out.begin(), out.begin() + 3), "ABC");
    // A blank between digits is refused here, although the incremental decoder drops it. The next
    // case has three characters, which is no whole group.
    EXPECT_EQ(EVP_Base64DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>("QU J"), 4), -1);
    EXPECT_EQ(EVP_Base64DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>("QUJ"), 3), -1);
}

TEST(Base64, EncoderLinesAndFinish) {
    Ctx ctx;
    unsigned char out[400];
    Bytes data = pattern(96, 1);
    int outl = -1;
    EVP_EncodeStart(ctx.c);
    EXPECT_EQ(EVP_EncodeFeed(ctx.c, out, &outl, data.data(), 47), 1);
    EXPECT_EQ(outl, 0);
    EXPECT_EQ(EVP_BASE64_CTX_pending(ctx.c), 47);
    // The 48th byte completes the line. The count of 65 takes in the newline but not the '\0'
    // written after it.
    EXPECT_EQ(EVP_EncodeFeed(ctx.c, out, &outl, data.data() + 47, 1), 1);
    EXPECT_EQ(outl, 65);
    EXPECT_EQ(out[64], '\n');
    EXPECT_EQ(out[65], '\0');
    EXPECT_EQ(EVP_EncodeFeed(ctx.c, out, &outl, data.data(), 96), 1);
    EXPECT_EQ(outl, 130);
    // An empty feed returns 0 rather than 1, and since nothing is held the finish after it has
    // nothing to write.
    EXPECT_EQ(EVP_EncodeFeed(ctx.c, out, &outl, data.data(), 0), 0);
    EVP_EncodeFinish(ctx.c, out, &outl);
    EXPECT_EQ(outl, 0);
    unsigned char zero = 0;
    // The context takes data again after a finish without a new start. The string built from `out`
    // below depends on the finish writing a terminator.
    EXPECT_EQ(EVP_EncodeFeed(ctx.c, out, &outl, &zero, 1), 1);
    EVP_EncodeFinish(ctx.c, out, &outl);
    EXPECT_EQ(outl, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out)), "AA==\n");
    // A context started for decoding has no lines to make.
    EVP_DecodeStart(ctx.c);
    EXPECT_EQ(EVP_EncodeFeed(ctx.c, out, &outl, data.data(), 10), 0);
    EXPECT_EQ(outl, 0);
}

TEST(Base64, NoNewlinesFlag) {
    Bytes data = pattern(100, 9);
    std::string text = encode_pieces(data, 13, EVP_BASE64_NO_NEWLINES);
    // 100 bytes become one run of 136 characters, with no newline inside it or at its end, just as
    // the one-call form gives.
    EXPECT_EQ(text, encode_block(data));
}

TEST(Base64, DigitFirstAlphabet) {
    Bytes zero = {0};
    EXPECT_EQ(encode_pieces(zero, 1, EVP_BASE64_DIGIT_FIRST | EVP_BASE64_NO_NEWLINES), "00==");
    // Values 0..63 in order: the whole alphabet.
    Bytes seq;
    for (int i = 0; i < 64; i += 4) {
        // Packs four consecutive six-bit values into three bytes. For i = 0, v is 0x001083 and the
        // bytes are 00 10 83, which encode to the first four digits of the alphabet; 16 rounds
        // give all 64.
        uint32_t v = (uint32_t(i) << 18) | (uint32_t(i + 1) << 12) | (uint32_t(i + 2) << 6) | uint32_t(i + 3);
        seq.push_back(static_cast<unsigned char>(v >> 16));
        seq.push_back(static_cast<unsigned char>(v >> 8));
        seq.push_back(static_cast<unsigned char>(v));
    }
    const std::string digit_first = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./";
    EXPECT_EQ(encode_pieces(seq, 5, EVP_BASE64_DIGIT_FIRST | EVP_BASE64_NO_NEWLINES), digit_first);
    EXPECT_EQ(encode_block(seq), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/");
    Decoded d = decode_pieces(digit_first, 3, EVP_BASE64_DIGIT_FIRST);
    EXPECT_EQ(d.last, 1);
    EXPECT_EQ(d.out, seq);
    // Each alphabet refuses the other's special digit, so the flag replaces the table instead of
    // adding characters to it.
    EXPECT_EQ(decode_pieces("AB+C", 4, EVP_BASE64_DIGIT_FIRST).last, -1);
    EXPECT_EQ(decode_pieces("AB.C", 4).last, -1);
    // The URL-safe characters of RFC 4648 section 5 are no digits of either
    // alphabet: '-' ends the data, '_' is refused.
    EXPECT_EQ(decode_pieces("AB_C", 4).last, -1);
    EXPECT_EQ(decode_pieces("AB_C", 4, EVP_BASE64_DIGIT_FIRST).last, -1);
    // The '-' ends the data after two digits, and the unfinished group is what makes the result
    // -1.
    EXPECT_EQ(decode_pieces("AB-C", 4).last, -1);
}

// Every byte in each position of a group: a digit of the alphabet decodes to
// its index, white space and line ends are dropped, '-' ends the data, and
// every other byte (those above 0x7F included) is refused.
TEST(Base64, EveryByteInEveryPosition) {
    const std::string alphabets[2] = {
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/",
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz./"};
    const unsigned flags[2] = {0, EVP_BASE64_DIGIT_FIRST};
    for (int a = 0; a < 2; ++a) {
        const std::string& abc = alphabets[a];
        for (int c = 0; c < 256; ++c) {
            const size_t idx = abc.find(static_cast<char>(c));
            for (int pos = 0; pos < 4; ++pos) {
                SCOPED_TRACE(testing::Message() << "alphabet " << a << " byte " << c << " position " << pos);
                // The filler digit has the value 0, so in a decoded group just the six bits of the
                // tested position can be set.
                std::string group(4, abc[0]);
                group[static_cast<size_t>(pos)] = static_cast<char>(c);
                Decoded d = decode_pieces(group, 4, flags[a]);
                if (c != 0 && idx != std::string::npos) {
                    ASSERT_EQ(d.last, 1);
                    ASSERT_EQ(d.out.size(), 3u);
                    const uint32_t v = (uint32_t{d.out[0]} << 16) | (uint32_t{d.out[1]} << 8) | d.out[2];
                    // Position 0 is in the top six bits and position 3 in the lowest. 'B' at
                    // position 1 of the standard alphabet gives v = 0x001000, and shifting by 12
                    // yields its index 1.
                    EXPECT_EQ((v >> (18 - 6 * pos)) & 63, idx);
                } else if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                    // In `group` the blank took the place of a digit and left three. Here it is
                    // inserted instead, so four digits remain and must decode to three zero bytes.
                    std::string spaced(4, abc[0]);
                    spaced.insert(static_cast<size_t>(pos), 1, static_cast<char>(c));
                    Decoded e = decode_pieces(spaced, 5, flags[a]);
                    EXPECT_EQ(e.last, 1);
                    EXPECT_EQ(e.out, Bytes(3, 0));
                } else if (c == '-') {
                    // At position 0 no digit is pending and the data ends properly; at any later
                    // position one to three digits are left over.
                    EXPECT_EQ(d.last, pos == 0 ? 0 : -1);
                } else if (c != '=') {
                    // '=' does not come here because its result depends on the position: "AAA=" is
                    // valid padding. DecoderResults has cases for it.
                    EXPECT_EQ(d.last, -1);
                    EXPECT_TRUE(d.out.empty());
                }
            }
        }
    }
}

TEST(Base64, DecoderResults) {
    struct Case {
        std::vector<std::string> feeds;
        int last;
        std::string out;
    } cases[] = {
        {{"QQ=="}, 0, "A"},
        {{"QQ==Q"}, -1, ""},
        {{"QQ", "=="}, 0, "A"},
        {{"QQ=", "="}, 0, "A"},
        {{"QQ-"}, -1, ""},
        {{"QUJD-abc!"}, 0, "ABC"},
        {{"QUJD\n-----END X-----\n"}, 0, "ABC"},
        {{"QUJD"}, 1, "ABC"},
        {{"QUJD", "\x80"}, -1, ""},
        {{"Q\xc1JD"}, -1, ""},
        {{"Q==="}, -1, ""},
        {{"QQ=A"}, -1, ""},
        {{"=QQQ"}, -1, ""},
        {{"Zm9v!"}, -1, ""},
        // Only padding seen in the same call stops further digits.
        {{"Zm9vYg==", "Zm9v"}, 1, "foobfoo"},
        {{"QUJD", ""}, 0, "ABC"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.feeds[0]);
        Ctx ctx;
        EVP_DecodeStart(ctx.c);
        std::string got;
        int last = 0;
        unsigned char out[64];
        // There is no finish here, so `last` is the final feed's own result: 1 when more data may
        // follow, 0 at the end of the data, -1 on an error.
        for (const std::string& f : c.feeds) {
            int outl = -1;
            last = EVP_DecodeFeed(ctx.c, out, &outl, reinterpret_cast<const unsigned char*>(f.data()),
                                  static_cast<int>(f.size()));
            got.append(reinterpret_cast<char*>(out), static_cast<size_t>(outl));
        }
        EXPECT_EQ(last, c.last);
        // The output of a failing case with an empty `out` is not compared: for "QUJD" followed by
        // "\x80" the first feed has already delivered "ABC".
        if (c.last >= 0 || !c.out.empty()) {
            EXPECT_EQ(got, c.out);
        }
    }
}

TEST(Base64, DecoderWritesNothingPastWhatItReports) {
    Ctx ctx;
    EVP_DecodeStart(ctx.c);
    unsigned char out[8];
    std::fill(std::begin(out), std::end(out), 0xEE);
    int outl = -1;
    // Two groups could fill six bytes, but the padding leaves four. Bytes 4 and 5 are the ones a
    // decoder storing whole groups would touch.
    EXPECT_EQ(EVP_DecodeFeed(ctx.c, out, &outl, reinterpret_cast<const unsigned char*>("QUJDQQ=="), 8), 0);
    EXPECT_EQ(outl, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 4), "ABCA");
    for (int i = 4; i < 8; i++)
        EXPECT_EQ(out[i], 0xEE) << i;
    // A full chunk of 64 characters ending in padding.
    std::string text = encode_block(pattern(46, 5));
    ASSERT_EQ(text.size(), 64u);
    unsigned char big[52];
    std::fill(std::begin(big), std::end(big), 0xEE);
    EVP_DecodeStart(ctx.c);
    EXPECT_EQ(EVP_DecodeFeed(ctx.c, big, &outl, reinterpret_cast<const unsigned char*>(text.data()), 64), 0);
    EXPECT_EQ(outl, 46);
    for (int i = 46; i < 52; i++)
        EXPECT_EQ(big[i], 0xEE) << i;
}

TEST(Base64, FinishAndCopy) {
    Ctx ctx, copy;
    unsigned char out[8];
    int outl = -1;
    EVP_DecodeStart(ctx.c);
    EXPECT_EQ(EVP_DecodeFeed(ctx.c, out, &outl, reinterpret_cast<const unsigned char*>("QU"), 2), 1);
    EXPECT_EQ(EVP_BASE64_CTX_pending(ctx.c), 2);
    // The copy is taken with two digits pending. It must carry them along and stay unaffected when
    // the finish on the original fails, so that "JD" completes "ABC".
    EXPECT_EQ(EVP_BASE64_CTX_copy(copy.c, ctx.c), 1);
    EXPECT_EQ(EVP_DecodeFinish(ctx.c, out, &outl), -1);
    EXPECT_EQ(outl, 0);
    EXPECT_EQ(EVP_DecodeFeed(copy.c, out, &outl, reinterpret_cast<const unsigned char*>("JD"), 2), 1);
    EXPECT_EQ(outl, 3);
    EXPECT_EQ(EVP_DecodeFinish(copy.c, out, &outl), 1);
    EXPECT_EQ(outl, 0);
    // The length of 0 decides, not the character behind the pointer: nothing is consumed and the
    // result is 0.
    EXPECT_EQ(EVP_DecodeFeed(copy.c, out, &outl, reinterpret_cast<const unsigned char*>("Q"), 0), 0);
    EXPECT_EQ(outl, 0);
}

}  // namespace
