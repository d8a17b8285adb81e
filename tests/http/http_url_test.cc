/*
 * Runs tables of URLs through VARL_parse_url and VARL_HTTP_parse_url, then checks which source
 * file an error names. SCOPED_TRACE puts the URL of the current row into a failure message. Where
 * queued errors are compared, the queue is emptied first, because reasons() drains everything it
 * finds. Outputs expected to hold strings go into Str, which releases them at the end of each
 * pass.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "http_test_util.h"

using http_test::reasons;
using http_test::Str;

namespace {

// A part missing from the URL is expected as an empty string, not null: Str::s() turns null into
// "(null)", which would fail the comparison. A missing port is expected as "0" and 0.
struct UrlCase {
    const char* url;
    bool want_query;  // pass a query output
    const char *scheme, *user, *host, *port;
    int port_num;
    const char *path, *query, *frag;
};

// Splitting by fixed separators; RFC 3986 section 3 names the parts.
const UrlCase kUrls[] = {
    {"https://host1/path?x=1#frag", true, "https", "", "host1", "0", 0, "/path", "x=1", "frag"},
    {"host1:8080", true, "", "", "host1", "8080", 8080, "/", "", ""},
    {"http://[::1]:8443/", true, "http", "", "[::1]", "8443", 8443, "/", "", ""},
    {"http://[::1]/a", true, "http", "", "[::1]", "0", 0, "/a", "", ""},
    {"ftp://me:pw@host1:21/f", true, "ftp", "me:pw", "host1", "21", 21, "/f", "", ""},
    // The first at sign anywhere after the scheme ends the user part.
    {"http://host1/a@b", true, "http", "host1/a", "b", "0", 0, "/", "", ""},
    // Without a query output the query stays in the path.
    {"http://h/p?q=1", false, "http", "", "h", "0", 0, "/p?q=1", "", ""},
    {"http://h/p?q=1#f", false, "http", "", "h", "0", 0, "/p?q=1", "", "f"},
    // The query starts at the first "?" of the path, even past a "#".
    {"http://h/p#f?x", true, "http", "", "h", "0", 0, "/p#f", "x", ""},
    {"http://h?q", true, "http", "", "h", "0", 0, "/", "q", ""},
    {"http://h#f", true, "http", "", "h", "0", 0, "/", "", "f"},
    // A colon after the host wins over an earlier slash.
    {"http://h/x:80", true, "http", "", "h/x", "80", 80, "/", "", ""},
    {"h:0/", true, "", "", "h", "0", 0, "/", "", ""},
    {"h:65535", true, "", "", "h", "65535", 65535, "/", "", ""},
    {"", true, "", "", "", "0", 0, "/", "", ""},
};

TEST(HttpUrl, SplitsTable) {
    for (const UrlCase& c : kUrls) {
        SCOPED_TRACE(c.url);
        Str scheme, user, host, port, path, query, frag;
        // Starts at -1 so that an expected port of 0 proves the call wrote it.
        int num = -1;
        ASSERT_EQ(VARL_parse_url(c.url, &scheme.p, &user.p, &host.p, &port.p, &num, &path.p,
                                 c.want_query ? &query.p : nullptr, &frag.p),
                  1)
            << reasons();
        EXPECT_EQ(scheme.s(), c.scheme);
        EXPECT_EQ(user.s(), c.user);
        EXPECT_EQ(host.s(), c.host);
        EXPECT_EQ(port.s(), c.port);
        EXPECT_EQ(num, c.port_num);
        EXPECT_EQ(path.s(), c.path);
        // Without a query output query.p stays null, so there is nothing to compare; the path
        // column covers the query instead, as in "/p?q=1".
        if (c.want_query) {
            EXPECT_EQ(query.s(), c.query);
        }
        EXPECT_EQ(frag.s(), c.frag);
    }
}

struct BadUrl {
    const char* url;
    // The exact text of reasons(): "61:125 61:101" is two errors, the older first, and
    // "61:123[99999/]" is one error with its data in brackets.
    const char* errors;
};

// Port 4294967376 is 2^32 + 80, so a parser that cut it to 32 bits before the range check would
// wrongly accept it as 80.
const BadUrl kBadUrls[] = {
    {"://host/", "61:101"},
    {"http://[::1/", "61:101"},
    {"http://host1:80x/", "61:125 61:101"},
    {"http://host1:99999/", "61:123[99999/]"},
    {"http://host1:/", "61:123[/]"},
    {"http://host1:4294967376/", "61:123[4294967376/]"},
    {"http://[::1]x/", "61:125 61:101"},
    // A sign or space before the digits converts, but the port text ends
    // where the digits would start, so the path check refuses it.
    {"http://host1:+80/", "61:125 61:101"},
    {"http://host1: 80/", "61:125 61:101"},
    {"http://host1:-0/", "61:125 61:101"},
    {"http://host1:-1/", "61:123[-1/]"},
};

TEST(HttpUrl, MalformedLeaveNoOutputs) {
    for (const BadUrl& c : kBadUrls) {
        SCOPED_TRACE(c.url);
        ERR_empty_queue();
        char* outs[7];
        // A non-null start value makes the null check below prove that the call cleared each
        // output. These are plain pointers because the destructor of Str would try to release the
        // value 1 if one were left.
        for (char*& o : outs) o = reinterpret_cast<char*>(1);
        int num = 0;
        EXPECT_EQ(VARL_parse_url(c.url, &outs[0], &outs[1], &outs[2], &outs[3], &num, &outs[4], &outs[5],
                                 &outs[6]),
                  0);
        for (char* o : outs) EXPECT_EQ(o, nullptr);
        EXPECT_EQ(reasons(), c.errors);
    }
    EXPECT_EQ(VARL_parse_url(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
}

// In rows with ok 0 the null strings are never read, but tls is still compared.
struct HttpUrlCase {
    const char* url;
    int ok, tls;
    const char *host, *port;
    int port_num;
    const char* path;
};

// The default port comes from the scheme: the first URL gives 443 here, while the plain splitter
// reports 0 for it. A missing scheme counts as http. Schemes match by case, so "HTTPS" is refused
// like "ftp".
const HttpUrlCase kHttpUrls[] = {
    {"https://host1/path?x=1#frag", 1, 1, "host1", "443", 443, "/path"},
    {"http://host1", 1, 0, "host1", "80", 80, "/"},
    {"host1/p", 1, 0, "host1", "80", 80, "/p"},
    {"https://h:8443/", 1, 1, "h", "8443", 8443, "/"},
    {"HTTPS://host1/", 0, 0, nullptr, nullptr, 0, nullptr},
    {"ftp://host1/", 0, 0, nullptr, nullptr, 0, nullptr},
};

TEST(HttpUrl, HttpSchemesAndDefaultPorts) {
    for (const HttpUrlCase& c : kHttpUrls) {
        SCOPED_TRACE(c.url);
        ERR_empty_queue();
        Str user, host, port, path, query, frag;
        int tls = -1, num = -1;
        ASSERT_EQ(VARL_HTTP_parse_url(c.url, &tls, &user.p, &host.p, &port.p, &num, &path.p, &query.p, &frag.p),
                  c.ok);
        // Checked before the branch on ok, so a refused URL must also change tls from -1 to 0.
        EXPECT_EQ(tls, c.tls);
        if (!c.ok) {
            EXPECT_EQ(reasons(), "61:124");
            EXPECT_EQ(host.p, nullptr);
            EXPECT_EQ(path.p, nullptr);
            EXPECT_EQ(port.p, nullptr);
            // Refused rows hold null expected strings, and comparing a std::string with a null
            // pointer is undefined.
            continue;
        }
        EXPECT_EQ(host.s(), c.host);
        EXPECT_EQ(port.s(), c.port);
        EXPECT_EQ(num, c.port_num);
        EXPECT_EQ(path.s(), c.path);
    }
}

// Errors carry the source file of their part of the client.
TEST(HttpUrl, ErrorsNameTheirSourceFiles) {
    // Runs one failing call on an empty queue and returns the file of its oldest error, without
    // extension. For example, "/src/crypto/http/http_lib.c" becomes "crypto/http/http_lib".
    auto file_of = [](const std::function<void()>& fail) {
        ERR_empty_queue();
        fail();
        const char* file = nullptr;
        EXPECT_NE(ERR_take_oldest_line_data(&file, nullptr, nullptr, nullptr), 0u);
        // Copied before the queue is emptied, so the result does not depend on how long the
        // entry's file pointer lives.
        std::string f = file != nullptr ? file : "";
        ERR_empty_queue();
        f = f.substr(0, f.rfind('.'));
        // The build may name sources by absolute or relative paths.
        const size_t root = f.rfind("crypto/");
        // The last "crypto/" counts, so a parent directory of the same name is cut off too.
        return root == std::string::npos ? f : f.substr(root);
    };
    EXPECT_EQ(file_of([] { VARL_parse_url("://h", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr); }),
              "crypto/http/http_lib");
    EXPECT_EQ(file_of([] { VARL_HTTP_REQ_CTX_new(nullptr, nullptr, 0); }), "crypto/http/http_client");
    EXPECT_EQ(file_of([] { VARL_HTTP_open("h", nullptr, nullptr, nullptr, 1, nullptr, nullptr, nullptr, nullptr, 0, 0); }),
              "crypto/http/http_client");
    EXPECT_EQ(file_of([] { VARL_HTTP_proxy_connect(nullptr, "h", nullptr, nullptr, nullptr, 0, nullptr, nullptr); }),
              "crypto/http/http_client");
}

}  // namespace
