// PEM blocks: the RFC 7468 examples read and written back byte for byte,
// the line rules of the reader, the writer's line layout, name matching.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/mem.h"
#include "internal/pem_impl.h"
#include "tests/pem/pem_test_util.h"
#include "varnel/pem.h"

namespace {

using pem_test::Bio;

// Owns copies of what a read returned, so tests need not release the library's buffers. The body
// is a byte vector because it may contain zeros.
struct Block {
    std::string name, header;
    std::vector<unsigned char> body;
};

// Reads one block; on failure name is empty.
bool read_block(BIO* bio, Block* out, unsigned flags) {
    char* name = nullptr;
    char* header = nullptr;
    unsigned char* body = nullptr;
    long len = 0;
    if (!PEM_read_bio_ex(bio, &name, &header, &body, &len, flags)) {
        // The outputs began as null and zero; still finding them so after a failure shows that
        // nothing was handed over that would need releasing.
        EXPECT_EQ(name, nullptr);
        EXPECT_EQ(body, nullptr);
        EXPECT_EQ(len, 0);
        return false;
    }
    out->name = name;
    out->header = header;
    out->body.assign(body, body + len);
    // Comes after the copies, since it ends the life of all three buffers. The secure bit is
    // passed on so that the release matches the way the read allocated them; the other flags do
    // not concern it.
    pem_block_release(name, header, body, len, flags & PEM_READ_SECURE_MEMORY);
    return true;
}

// The BEGIN..END text blocks of the examples file, as printed.
std::vector<std::string> example_blocks(const std::string& file) {
    std::vector<std::string> out;
    size_t pos = 0;
    while ((pos = file.find("-----BEGIN ", pos)) != std::string::npos) {
        size_t end = file.find("-----END ", pos);
        size_t eol = file.find('\n', end);
        // Takes the text from BEGIN through the newline of the END line, so the result can be
        // compared with the writer's output exactly. This relies on a BEGIN being followed by an
        // END line that ends in a newline.
        out.push_back(file.substr(pos, eol + 1 - pos));
        pos = eol;
    }
    return out;
}

TEST(PemArmour, Rfc7468ExamplesReadAndWrittenByteForByte) {
    std::string file = pem_test::read_vector_file("rfc7468/rfc7468-examples.txt");
    std::vector<std::string> expected = example_blocks(file);
    // Has to hold before the loop, which uses the same index for the seven entries of names.
    ASSERT_EQ(expected.size(), 7u);
    const char* names[] = {"CERTIFICATE", "CERTIFICATE", "X509 CRL", "CERTIFICATE REQUEST", "PRIVATE KEY",
                           "ENCRYPTED PRIVATE KEY", "PUBLIC KEY"};
    // One source serves all the reads: each continues where the previous block ended and has to
    // skip the explanatory text in between.
    Bio in(file);
    for (size_t i = 0; i < expected.size(); ++i) {
        Block b;
        ASSERT_TRUE(read_block(in, &b, PEM_READ_TRIM_WHITESPACE)) << i;
        EXPECT_EQ(b.name, names[i]);
        EXPECT_EQ(b.header, "");
        Bio out;
        int n = PEM_write_bio(out, b.name.c_str(), nullptr, b.body.data(), static_cast<long>(b.body.size()));
        std::string text = out.text();
        EXPECT_EQ(text, expected[i]) << names[i];
        // The writer's return value leaves out the boundary lines. "-----BEGIN " and "-----END "
        // are 11 and 9 characters, and each line closes with five dashes and a newline, 12 in all:
        // 32 plus the name twice.
        size_t begin_end = 2 * b.name.size() + 32;
        EXPECT_EQ(static_cast<size_t>(n), text.size() - begin_end);
    }
    ERR_empty_queue();
    Block none;
    // The source has no further block, so reading on ends in the missing start line error, which
    // is how a caller can tell the end of the input.
    EXPECT_FALSE(read_block(in, &none, PEM_READ_TRIM_WHITESPACE));
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_NO_START_LINE);
}

// One input and its expected outcome. The name, body and header are compared only for reason 0, so
// failing rows leave the pointers null. The input is a std::string so that it can carry a NUL.
struct ReadCase {
    const char* what;
    std::string input;
    // As the rows use it: 0 is no trimming, 2 trims trailing white space, 4 is base64-only, and 6
    // is both together, which the reader refuses.
    unsigned flags;
    int reason;  // 0 success, -1 failure without an error entry
    const char* name;
    std::string body;
    const char* header;
};

const std::string kBlob = "AAEC";  // 00 01 02
// The length is given because the first byte is zero; without it the string would be empty.
const std::string kBytes("\x00\x01\x02", 3);

// Some rows work in pairs: the same CR LF input succeeds with flag 2 and fails with 0. Line length
// matters after a header, where 66 characters fail, while a first body line of 254 without a
// header is accepted: with the "AA" after it that makes 256 characters, or 192 zero bytes. The NUL
// row states its length, 47, because the literal would otherwise stop at the NUL.
const ReadCase kReadCases[] = {
    {"text and dash lines before BEGIN are skipped",
     "explanatory text\n-----not a begin line-----\n-----BEGIN X-----\nAAEC\n-----END X-----\n", 2, 0, "X", kBytes,
     ""},
    {"no BEGIN line", "nothing here\n", 2, PEM_R_NO_START_LINE, nullptr, "", nullptr},
    {"empty source", "", 2, PEM_R_NO_START_LINE, nullptr, "", nullptr},
    {"trailing blanks and CR LF trimmed", "-----BEGIN X-----  \r\nAAEC\r\n-----END X-----\r\n", 2, 0, "X", kBytes,
     ""},
    {"trailing blanks keep the BEGIN line unrecognised without trimming",
     "-----BEGIN X-----  \r\nAAEC\r\n-----END X-----\r\n", 0, PEM_R_NO_START_LINE, nullptr, "", nullptr},
    {"UTF-8 byte-order mark on the first line", "\xEF\xBB\xBF-----BEGIN X-----\nAAEC\n-----END X-----\n", 2, 0, "X",
     kBytes, ""},
    {"header lines kept with their newlines",
     "-----BEGIN X-----\nA: b\nC: d\n\nAAEC\n-----END X-----\n", 2, 0, "X", kBytes, "A: b\nC: d\n"},
    {"a 66-character body line after a header fails without a reason",
     "-----BEGIN X-----\nA: b\n\n" + std::string(66, 'A') + "\n-----END X-----\n", 2, -1, nullptr, "", nullptr},
    {"a body line after a short one", "-----BEGIN X-----\nA: b\n\nAAEC\nAAEC\n-----END X-----\n", 2,
     PEM_R_BAD_END_LINE, nullptr, "", nullptr},
    {"two blank lines after the header", "-----BEGIN X-----\nA: b\n\n\nAAEC\n-----END X-----\n", 2,
     PEM_R_BAD_END_LINE, nullptr, "", nullptr},
    {"END line of another name", "-----BEGIN X509 CRL-----\nAAEC\n-----END CERTIFICATE-----\n", 2,
     PEM_R_BAD_END_LINE, nullptr, "", nullptr},
    {"END line compared case-sensitively", "-----BEGIN X-----\nAAEC\n-----END x-----\n", 2, PEM_R_BAD_END_LINE,
     nullptr, "", nullptr},
    {"no END line", "-----BEGIN X-----\nAAEC\n", 2, PEM_R_BAD_END_LINE, nullptr, "", nullptr},
    {"empty body fails without a reason", "-----BEGIN X-----\n-----END X-----\n", 2, -1, nullptr, "", nullptr},
    {"a body of blanks fails without a reason", "-----BEGIN X-----\n   \t \n-----END X-----\n", 0, -1, nullptr, "",
     nullptr},
    {"header without a blank line is no body", "-----BEGIN X-----\nA: b\n-----END X-----\n", 2, -1, nullptr, "",
     nullptr},
    {"bad base64", "-----BEGIN X-----\nAA!C\n-----END X-----\n", 2, PEM_R_BAD_BASE64_DECODE, nullptr, "", nullptr},
    {"base64-only cuts body lines at other characters", "-----BEGIN X-----\nAAEC ; note\n-----END X-----\n", 4, 0,
     "X", kBytes, ""},
    {"trim and base64-only together", "-----BEGIN X-----\nAAEC\n-----END X-----\n", 6, ERR_R_PASSED_INVALID_ARGUMENT,
     nullptr, "", nullptr},
    {"a NUL ends a trimmed header line", std::string("-----BEGIN X-----\nA: b\0c\n\nAAEC\n-----END X-----\n", 47),
     2, 0, "X", kBytes, "A: b\n"},
    {"a 254-character line and its newline are one line",
     "-----BEGIN X-----\n" + std::string(254, 'A') + "\nAA\n-----END X-----\n", 2, 0, "X", std::string(192, '\0'),
     ""},
};

TEST(PemArmour, ReaderLineRules) {
    for (const ReadCase& c : kReadCases) {
        SCOPED_TRACE(c.what);
        // Without this, an entry left by an earlier row would break the check that a failure with
        // reason -1 queued nothing.
        ERR_empty_queue();
        Bio in(c.input);
        Block b;
        bool ok = read_block(in, &b, c.flags);
        if (c.reason == 0) {
            ASSERT_TRUE(ok);
            EXPECT_EQ(b.name, c.name);
            EXPECT_EQ(b.header, c.header);
            EXPECT_EQ(std::string(b.body.begin(), b.body.end()), c.body);
        } else if (c.reason < 0) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(ERR_peek_newest_code(), 0u);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(pem_test::newest_reason(), c.reason);
        }
    }
}

TEST(PemArmour, SecureReadGivesTheSameBlock) {
    Bio in("-----BEGIN X-----\nA: b\n\nAAEC\n-----END X-----\n");
    Block b;
    // The secure flag also reaches the release inside read_block, so this covers the matching
    // release as well as the read.
    ASSERT_TRUE(read_block(in, &b, PEM_READ_TRIM_WHITESPACE | PEM_READ_SECURE_MEMORY));
    EXPECT_EQ(b.header, "A: b\n");
    EXPECT_EQ(std::string(b.body.begin(), b.body.end()), kBytes);
}

TEST(PemArmour, ByteOrderMarkOnlyOnTheFirstLine) {
    // The mark is removed from the first line of a read only: here that is
    // the blank line between the blocks.
    Bio in("-----BEGIN A-----\nAAEC\n-----END A-----\n\n\xEF\xBB\xBF-----BEGIN B-----\nAAEC\n-----END B-----\n");
    Block b;
    ASSERT_TRUE(read_block(in, &b, PEM_READ_TRIM_WHITESPACE));
    EXPECT_EQ(b.name, "A");
    ERR_empty_queue();
    // The mark sits on the second line of this read, so it stays and the BEGIN behind it does not
    // start its line. The reader passes over the block and runs to the end of the input.
    EXPECT_FALSE(read_block(in, &b, PEM_READ_TRIM_WHITESPACE));
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_NO_START_LINE);
}

TEST(PemArmour, WriterLineLayout) {
    // A full line holds 48 bytes as 64 characters, so 49 bytes need a second line of 4, padding
    // included. An empty list means that only the general checks apply, as for 12000 bytes, which
    // would be 250 lines.
    struct {
        size_t len;
        std::vector<size_t> lines;
    } cases[] = {{48, {64}}, {49, {64, 4}}, {1, {4}}, {96, {64, 64}}, {12000, {}}};
    for (auto& c : cases) {
        std::vector<unsigned char> body(c.len);
        // A changing pattern, kept to a byte by the cast, so that lost or swapped data shows up
        // when the block is read back.
        for (size_t i = 0; i < c.len; ++i) body[i] = static_cast<unsigned char>(i * 7);
        Bio out;
        int n = PEM_write_bio(out, "DATA", nullptr, body.data(), static_cast<long>(c.len));
        std::string text = out.text();
        ASSERT_EQ(text.rfind("-----BEGIN DATA-----\n", 0), 0u);
        std::vector<size_t> lines;
        // 21 is the length of "-----BEGIN DATA-----\n", so the scan starts at the first body line.
        // chars counts the newlines too, as the writer's return value does: 49 bytes give 65 + 5 =
        // 70.
        size_t pos = 21, chars = 0;
        while (text.compare(pos, 9, "-----END ") != 0) {
            size_t eol = text.find('\n', pos);
            lines.push_back(eol - pos);
            chars += eol - pos + 1;
            pos = eol + 1;
        }
        EXPECT_EQ(text.substr(pos), "-----END DATA-----\n");
        EXPECT_EQ(static_cast<size_t>(n), chars);
        if (!c.lines.empty()) {
            EXPECT_EQ(lines, c.lines) << c.len;
        }
        // Only the last line may be short. Writing the bound as i + 1 avoids the wrap that size()
        // - 1 would have on an empty list.
        for (size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i], 64u);
        Bio back(text);
        Block b;
        ASSERT_TRUE(read_block(back, &b, PEM_READ_TRIM_WHITESPACE));
        EXPECT_EQ(b.body, body);
    }
}

TEST(PemArmour, WriterHeaderAndEmptyBody) {
    const unsigned char one = 0xFF;
    Bio out;
    ASSERT_GT(PEM_write_bio(out, "X", "A: b\n", &one, 1), 0);
    // The writer itself adds the blank line after the header, which the reader needs to tell
    // header from body. The single byte FF becomes "/w" and two padding characters.
    EXPECT_EQ(out.text(), "-----BEGIN X-----\nA: b\n\n/w==\n-----END X-----\n");
    ERR_empty_queue();
    Bio empty;
    // An empty body is reported as a failure, but only after both boundary lines went out. A
    // caller has to go by the return value, not by whether there is output.
    EXPECT_EQ(PEM_write_bio(empty, "X", nullptr, &one, 0), 0);
    EXPECT_EQ(pem_test::newest_reason(), ERR_R_BUF_LIB);
    EXPECT_EQ(empty.text(), "-----BEGIN X-----\n-----END X-----\n");
}

TEST(PemArmour, NameMatching) {
    // The "PARAMETERS" rule asks the engines; the library's clean-up frees
    // the engine lock that makes.
    ASSERT_EQ(VARNEL_init_crypto(0, nullptr), 1);
    // Matching has a direction: a plain CERTIFICATE satisfies a request for TRUSTED CERTIFICATE,
    // but not the reverse. Keep the block's own name first and the wanted one second when adding
    // rows.
    struct {
        const char* block;
        const char* wanted;
        bool match;
    } cases[] = {
        {"CERTIFICATE", "TRUSTED CERTIFICATE", true},   {"X509 CERTIFICATE", "TRUSTED CERTIFICATE", true},
        {"TRUSTED CERTIFICATE", "CERTIFICATE", false},  {"X509 CERTIFICATE", "CERTIFICATE", true},
        {"NEW CERTIFICATE REQUEST", "CERTIFICATE REQUEST", true}, {"X9.42 DH PARAMETERS", "DH PARAMETERS", true},
        {"PKCS #7 SIGNED DATA", "PKCS7", true},         {"CERTIFICATE", "PKCS7", true},
        {"PKCS7", "CMS", true},                         {"CERTIFICATE", "CMS", true},
        {"PRIVATE KEY", "ANY PRIVATE KEY", true},       {"ENCRYPTED PRIVATE KEY", "ANY PRIVATE KEY", true},
        {"FOO PRIVATE KEY", "ANY PRIVATE KEY", false},  {" PRIVATE KEY", "ANY PRIVATE KEY", false},
        {"FOO PARAMETERS", "PARAMETERS", false},        {"PUBLIC KEY", "ANY PRIVATE KEY", false},
        {"X509 CRL", "X509 CRL", true},                 {"x509 crl", "X509 CRL", false},
    };
    for (auto& c : cases) EXPECT_EQ(pem_name_matches(c.block, c.wanted), c.match) << c.block << " / " << c.wanted;
    // The result is the length of the text before the separating space, so "RSA PRIVATE KEY" gives
    // 3. A missing space or an empty prefix gives 0, the same as no match.
    EXPECT_EQ(pem_type_prefix_length("RSA PRIVATE KEY", "PRIVATE KEY"), 3u);
    EXPECT_EQ(pem_type_prefix_length("RSAPRIVATE KEY", "PRIVATE KEY"), 0u);
    EXPECT_EQ(pem_type_prefix_length(" PRIVATE KEY", "PRIVATE KEY"), 0u);
    EXPECT_EQ(pem_type_prefix_length("EC PARAMETERS", "PARAMETERS"), 2u);
}

TEST(PemArmour, MatchingReaderSkipsOtherBlocksAndNamesWhatItExpected) {
    const std::string text =
        "-----BEGIN TRUSTED CERTIFICATE-----\nAAEC\n-----END TRUSTED CERTIFICATE-----\n"
        "-----BEGIN CERTIFICATE-----\nAAED\n-----END CERTIFICATE-----\n";
    Bio in(text);
    unsigned char* data = nullptr;
    long len = 0;
    char* name = nullptr;
    // The trusted block comes first and does not match, so it is skipped. The bodies differ in the
    // last byte, AAEC ending in 02 and AAED in 03, which proves that the second block was
    // returned.
    ASSERT_TRUE(PEM_read_bio_matching(&data, &len, &name, "CERTIFICATE", in, nullptr, nullptr));
    EXPECT_STREQ(name, "CERTIFICATE");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), static_cast<size_t>(len)), std::string("\x00\x01\x03", 3));
    // Name and data belong to the caller after a successful read, and the plain variant pairs with
    // VARL_free.
    VARL_free(name);
    VARL_free(data);
    ERR_empty_queue();
    // Both blocks of this source are used up, so the search reaches the end. The error data then
    // names the wanted type, which the reason alone would not tell.
    EXPECT_FALSE(PEM_read_bio_matching(&data, &len, nullptr, "X509 CRL", in, nullptr, nullptr));
    EXPECT_EQ(pem_test::newest_reason(), PEM_R_NO_START_LINE);
    EXPECT_EQ(pem_test::newest_data(), "Expecting: X509 CRL");

    // A fresh source is needed because the first one has been read to its end.
    Bio again(text);
    ASSERT_TRUE(PEM_read_bio_matching_secure(&data, &len, nullptr, "TRUSTED CERTIFICATE", again, nullptr, nullptr));
    EXPECT_EQ(len, 3);
    // Data from the secure variant goes back through the secure release, which needs the length as
    // well as the pointer; VARL_free is for the plain variant.
    CRYPTO_secmem_release_wiped(data, static_cast<size_t>(len), __FILE__, __LINE__);
}

TEST(PemArmour, ReasonTextsAreLoaded) {
    // Has to come before the lookups, which find a text by the library and reason packed into one
    // code.
    ASSERT_EQ(varl_all_error_texts_load(), 1);
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PEM, PEM_R_BAD_BASE64_DECODE)), "bad base64 decode");
    EXPECT_STREQ(ERR_reason_text(ERR_PACK_CODE(ERR_LIB_PEM, PEM_R_EXPECTING_RSA_KEY_BLOB)),
                 "expecting rsa key blob");
}

}  // namespace
