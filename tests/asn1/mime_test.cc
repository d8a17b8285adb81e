// MIME header parsing and the text/plain extractor.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "internal/asn1_mime.h"
#include "internal/err.h"
#include "internal/stack.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace {

// Exercises MIME handling from the header parser up to S/MIME messages. Parsed runs the header
// parser over a memory BIO and leaves that BIO open, so a test can look up headers and parameters
// and then read what the parser left behind. Read does the same job for whole S/MIME messages,
// keeping the decoded ASN.1 value and any separate content. The remaining tests copy text from one
// memory BIO to another and compare the bytes and the queued errors. Most inputs are short
// literals, altered in one place to provoke a given refusal.
struct Parsed {
    std::string text;  // the memory BIO reads it in place
    VARNEL_PTR_STACK* headers = nullptr;
    BIO* in = nullptr;
    explicit Parsed(std::string t) : text(std::move(t)) {
        in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        headers = mime_read_headers(in);
    }
    ~Parsed() {
        mime_headers_free(headers);
        BIO_release(in);
    }
    std::string value(const char* name) const {
        const MIME_HEADER* h = mime_header_find(headers, name);
        if (h == nullptr) return "<no header>";
        return h->value ? h->value : "<none>";
    }
    std::string param(const char* name, const char* p) const {
        const MIME_HEADER* h = mime_header_find(headers, name);
        // A missing header also ends as "<no param>", since the parameter search is skipped when h
        // is null.
        const MIME_PARAM* m = h ? mime_param_find(h, p) : nullptr;
        if (m == nullptr) return "<no param>";
        return m->param_value ? m->param_value : "<none>";
    }
    // Reads on from where header parsing stopped, up to 256 bytes. If the parser took too much or
    // too little around the blank line, the result differs from the body.
    std::string rest() const {
        char buf[256];
        int n = BIO_read_bytes(in, buf, sizeof buf);
        return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
    }
};

TEST(MimeHeaders, LfAndCrlf) {
    for (const char* eol : {"\n", "\r\n"}) {
        std::string e = eol;
        // Names and values are written in mixed case and looked up in lower case:
        // "Multipart/Signed" must come back as "multipart/signed", and "MIME-Version" must be
        // found as "mime-version".
        Parsed p("MIME-Version: 1.0" + e + "Content-Type: Multipart/Signed; protocol=\"application/pkcs7-signature\";" +
                 " micalg=sha-256; boundary=\"----AbC\"" + e + e + "body" + e);
        ASSERT_NE(p.headers, nullptr);
        EXPECT_EQ(p.value("mime-version"), "1.0");
        EXPECT_EQ(p.value("content-type"), "multipart/signed");
        EXPECT_EQ(p.param("content-type", "protocol"), "application/pkcs7-signature");
        EXPECT_EQ(p.param("content-type", "micalg"), "sha-256");
        EXPECT_EQ(p.param("content-type", "boundary"), "----AbC");  // parameter values keep their case
        EXPECT_EQ(p.rest(), "body" + e);
    }
}

TEST(MimeHeaders, FoldedHeaderContinuesWithParameters) {
    // A line that begins with a space or a tab belongs to the header above it. One fold of each
    // kind is used, and the next unindented line must still start a header of its own.
    Parsed p("Content-Type: multipart/signed;\n protocol=\"application/x-pkcs7-signature\";\n\tboundary=xyz\n"
             "Content-Transfer-Encoding: base64\n\n");
    ASSERT_NE(p.headers, nullptr);
    EXPECT_EQ(p.value("content-type"), "multipart/signed");
    EXPECT_EQ(p.param("content-type", "protocol"), "application/x-pkcs7-signature");
    EXPECT_EQ(p.param("content-type", "boundary"), "xyz");
    EXPECT_EQ(p.value("content-transfer-encoding"), "base64");
}

TEST(MimeHeaders, QuotesAndComments) {
    // A semicolon normally ends a value or a parameter, but not inside parentheses or quotes. The
    // comment text itself stays part of the value, while the quotes around the charset are
    // removed.
    Parsed p("Content-Type: text/plain (a comment; with a semicolon); charset=\"us;ascii\"; name=x (see; this)\n"
             "X-Empty:   \n"
             "X-Quote: \"\n"
             "X-Two: a\"\n"
             "\n");
    ASSERT_NE(p.headers, nullptr);
    EXPECT_EQ(p.value("content-type"), "text/plain (a comment; with a semicolon)");
    EXPECT_EQ(p.param("content-type", "charset"), "us;ascii");
    EXPECT_EQ(p.param("content-type", "name"), "x (see; this)");
    EXPECT_EQ(p.value("x-empty"), "<none>");
    EXPECT_EQ(p.value("x-quote"), "<none>");
    EXPECT_EQ(p.value("x-two"), "<none>");  // a quote just after the first character
}

// A header line longer than the reader's 1024-byte buffer stays one header.
TEST(MimeHeaders, LongLineIsOneHeader) {
    // With 3000 characters the quoted value spans several buffer fills, so the parser has to carry
    // its state, including the open quote, from one fill to the next.
    std::string boundary(3000, 'B');
    Parsed p("Content-Type: multipart/signed; boundary=\"" + boundary + "\"; micalg=sha1\nX-After: yes\n\nrest");
    ASSERT_NE(p.headers, nullptr);
    EXPECT_EQ(p.param("content-type", "boundary"), boundary);
    EXPECT_EQ(p.param("content-type", "micalg"), "sha1");
    EXPECT_EQ(p.value("x-after"), "yes");
    // Just Content-Type and X-After: no later piece of the long line was taken for a header.
    EXPECT_EQ(tamzel::Stack<MIME_HEADER>::count(p.headers), 2);
    EXPECT_EQ(p.rest(), "rest");
}

// The body is copied unchanged, CRLF included, and only for text/plain in any letter case. A
// Content-Type with no value is reported like a missing one, not like a wrong type.
TEST(SmimeText, CopiesPlainBodies) {
    struct Case {
        const char* in;
        int ok;
        int reason;
        const char* out;
    } cases[] = {
        {"Content-Type: Text/Plain\r\n\r\nhello\r\nworld", 1, 0, "hello\r\nworld"},
        {"Content-Type: text/html\n\nx", 0, ASN1_R_INVALID_MIME_TYPE, ""},
        {"Subject: none\n\nx", 0, ASN1_R_MIME_NO_CONTENT_TYPE, ""},
        {"Content-Type:\n\nx", 0, ASN1_R_MIME_NO_CONTENT_TYPE, ""},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        BIO* in = BIO_new_mem_buf(c.in, -1);
        BIO* out = BIO_create(BIO_sink_memory());
        EXPECT_EQ(SMIME_text(in, out), c.ok) << c.in;
        char buf[256];
        int n = BIO_read_bytes(out, buf, sizeof buf);
        // Reading an empty memory BIO can return a negative count, which is clamped to 0 so that
        // refused inputs compare equal to "".
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), c.out) << c.in;
        if (c.reason) {
            EXPECT_EQ(ERR_REASON_ID(ERR_peek_oldest_code()), c.reason) << c.in;
        }
        BIO_release(in);
        BIO_release(out);
    }
    ERR_empty_queue();
}

}  // namespace

namespace smime_read {

// Expects text with bare LF line ends. Text that already had CRLF would come out with CR CR LF.
std::string with_eol(std::string text, const char* eol) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += eol;
        else out += c;
    }
    return out;
}

// The base64 body is 04 02 68 69, an OCTET STRING holding "hi".
const char kOnePart[] =
    "MIME-Version: 1.0\n"
    "Content-Disposition: attachment; filename=\"smime.p7m\"\n"
    "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=\"smime.p7m\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "BAJoaQ==\n"
    "\n";

// Each delimiter line is "--" followed by the boundary, so "----AbC1" appears as "------AbC1". The
// signature part "AgEF" is 02 01 05, the INTEGER 5, which stands in for a real signature
// structure.
const char kSigned[] =
    "MIME-Version: 1.0\n"
    "Content-Type: Multipart/Signed; protocol=\"application/x-pkcs7-signature\"; micalg=\"sha-256\";"
    " boundary=\"----AbC1\"\n"
    "\n"
    "This is an S/MIME signed message\n"
    "\n"
    "------AbC1\n"
    "Content-Type: text/plain\n"
    "\n"
    "hello\n"
    "world\n"
    "\n"
    "------AbC1\n"
    "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\n"
    "Content-Transfer-Encoding: base64\n"
    "Content-Disposition: attachment; filename=\"smime.p7s\"\n"
    "\n"
    "AgEF\n"
    "\n"
    "------AbC1--\n"
    "\n";

struct Read {
    ASN1_TYPE* value = nullptr;
    std::string content = "<none>";
    explicit Read(const std::string& text, bool want_content = true) {
        BIO* in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        BIO* cont = nullptr;
        // ASN1_ANY accepts a value of any type, so the tests can use tiny DER values in place of
        // PKCS#7.
        value = reinterpret_cast<ASN1_TYPE*>(SMIME_read_ASN1_default(in, want_content ? &cont : nullptr, ASN1_ANY_item()));
        if (cont != nullptr) {
            char buf[512];
            int n = BIO_read_bytes(cont, buf, sizeof buf);
            content.assign(buf, static_cast<size_t>(n > 0 ? n : 0));
            BIO_release(cont);
        }
        BIO_release(in);
    }
    ~Read() { ASN1_TYPE_destroy(value); }
};

TEST(SmimeRead, OnePartLfAndCrlf) {
    for (const char* eol : {"\n", "\r\n"}) {
        for (const char* type : {"application/pkcs7-mime", "application/x-pkcs7-mime"}) {
            std::string text = with_eol(kOnePart, eol);
            text.replace(text.find("application/pkcs7-mime"), std::strlen("application/pkcs7-mime"), type);
            Read r(text);
            ASSERT_NE(r.value, nullptr) << type;
            ASSERT_EQ(r.value->type, V_ASN1_OCTET_STRING);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.value->value.octet_string->data),
                                  static_cast<size_t>(r.value->value.octet_string->length)),
                      "hi");
            EXPECT_EQ(r.content, "<none>");
        }
    }
}

TEST(SmimeRead, MultipartSignedLfAndCrlf) {
    for (const char* eol : {"\n", "\r\n"}) {
        Read r(with_eol(kSigned, eol));
        ASSERT_NE(r.value, nullptr);
        ASSERT_EQ(r.value->type, V_ASN1_INTEGER);
        EXPECT_EQ(ASN1_INTEGER_value(r.value->value.integer), 5);
        // The part keeps its own Content-Type header, and line ends are CRLF even for LF input.
        // The line break just before the delimiter belongs to the delimiter, so the text ends with
        // a single CRLF.
        EXPECT_EQ(r.content, "Content-Type: text/plain\r\n\r\nhello\r\nworld\r\n");
    }
    // A caller may pass null for the content and still get the signature value.
    Read no_content(kSigned, false);
    EXPECT_NE(no_content.value, nullptr);
}

TEST(SmimeRead, Refusals) {
    // Changes the first match only. The text must occur, as std::string::replace throws when given
    // npos as its position.
    auto replaced = [](std::string s, const std::string& from, const std::string& to) {
        s.replace(s.find(from), from.size(), to);
        return s;
    };
    const std::string sig(kSigned);
    // Each row breaks one thing. Without the closing delimiter, or with a third part, the body
    // isn't a two-part message; "----abc1" fails because boundaries are matched by case. "BAJo" is
    // 04 02 68, which promises two content bytes and has one.
    struct Case {
        std::string text;
        int reason;
        const char* data;
    } cases[] = {
        {replaced(sig, " boundary=\"----AbC1\"", ""), ASN1_R_NO_MULTIPART_BOUNDARY, nullptr},
        {replaced(sig, "boundary=\"----AbC1\"", "boundary="), ASN1_R_NO_MULTIPART_BOUNDARY, nullptr},
        {replaced(sig, "------AbC1--\n", ""), ASN1_R_NO_MULTIPART_BODY_FAILURE, nullptr},
        {replaced(sig, "------AbC1--\n", "------AbC1\nthird\n------AbC1--\n"), ASN1_R_NO_MULTIPART_BODY_FAILURE,
         nullptr},
        {replaced(sig, "boundary=\"----AbC1\"", "boundary=\"----abc1\""), ASN1_R_NO_MULTIPART_BODY_FAILURE, nullptr},
        {replaced(sig, "application/pkcs7-signature; name", "text/plain; name"), ASN1_R_SIG_INVALID_MIME_TYPE,
         "type: text/plain"},
        {replaced(sig, "AgEF", "!!!!"), ASN1_R_ASN1_SIG_PARSE_ERROR, nullptr},
        {replaced(kOnePart, "application/pkcs7-mime", "Text/HTML"), ASN1_R_INVALID_MIME_TYPE, "type: text/html"},
        {replaced(kOnePart, "BAJoaQ==", "BAJo"), ASN1_R_ASN1_PARSE_ERROR, nullptr},
        {"Subject: x\n\nBAJoaQ==\n", ASN1_R_NO_CONTENT_TYPE, nullptr},
    };
    for (const Case& c : cases) {
        ERR_empty_queue();
        Read r(c.text);
        EXPECT_EQ(r.value, nullptr) << c.text;
        // Content is withheld on every refusal here, even where only the signature part is at
        // fault.
        EXPECT_EQ(r.content, "<none>") << c.text;
        EXPECT_TRUE(asn1_test::queue_has(c.reason, c.data)) << c.text;
    }
}

}  // namespace smime_read

namespace crlf_copy {

// An existing CRLF is not doubled. With 0x80000 the spaces before a line end and the blank lines
// at the end go, but the blank lines between "a" and "b" stay. 0x1 puts a text/plain header in
// front, except together with 0x80, when the input comes out byte for byte.
TEST(SmimeCrlfCopy, LineEnds) {
    struct Case {
        const char* in;
        int flags;
        const char* out;
    } cases[] = {
        {"a\nb\r\n", 0, "a\r\nb\r\n"},
        {"a  \n\n\nb\n\n\n", 0, "a  \r\n\r\n\r\nb\r\n\r\n\r\n"},
        {"a  \n\n\nb \n\n\n", 0x80000, "a\r\n\r\n\r\nb\r\n"},  // empty lines at the end are held back
        {"x", 0x1, "Content-Type: text/plain\r\n\r\nx"},
        {"a\nb\r\n", 0x80 | 0x1, "a\nb\r\n"},
    };
    for (const Case& c : cases) {
        BIO* in = BIO_new_mem_buf(c.in, -1);
        BIO* out = BIO_create(BIO_sink_memory());
        EXPECT_EQ(SMIME_crlf_copy(in, out, c.flags), 1) << c.in;
        char buf[256];
        int n = BIO_read_bytes(out, buf, sizeof buf);
        EXPECT_EQ(std::string(buf, static_cast<size_t>(n > 0 ? n : 0)), c.out) << c.in;
        BIO_release(in);
        BIO_release(out);
    }
}

}  // namespace crlf_copy
