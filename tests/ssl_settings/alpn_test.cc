// Application protocol negotiation: the ALPN list setters (their inverted
// result), the results, and the NPN matcher over well-formed and malformed
// lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/ssl_impl.h"
#include "support/tls_objects.h"
#include "varnel/ssl_settings.h"

namespace {

// Builds the protocol list format the setters take: one length byte, then the name, with no
// terminator, so wire({"h2"}) is the 3 bytes 02 'h' '2'. The single length byte limits a name to
// 255 bytes.
std::string wire(std::initializer_list<std::string> names) {
    std::string w;
    for (const std::string& n : names) w += static_cast<char>(n.size()) + n;
    return w;
}

// The pointer borrows the string's buffer, so it is valid only while that string lives and stays
// unchanged.
const unsigned char* u(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

using Objects = tamzel_test::TlsObjects;

// Both setters return 0 for success and 1 for refusal, the reverse of most calls in this library.
// Each case passes its length explicitly, so a list can be cut short without changing its bytes:
// with 11 of the 12 bytes, the last entry still claims 8 bytes but has 7.
TEST(Alpn, ListSettersReturnZeroOnSuccess) {
    struct Case {
        const char* name;
        std::string list;
        unsigned int len;  // given length
        int expect;
    };
    const std::string h2_http11 = wire({"h2", "http/1.1"});  // 1+2 + 1+8 = 12 bytes
    const Case cases[] = {
        {"two entries", h2_http11, 12, 0},
        {"length one short", h2_http11, 11, 1},
        {"length past the last entry", h2_http11 + "x", 13, 1},
        {"zero length byte first", std::string("\x00\x02h2", 4), 4, 1},
        {"zero length byte later", wire({"h2"}) + std::string("\x00", 1), 4, 1},
        {"one byte", std::string("\x01", 1), 1, 1},
        {"one entry of 255 bytes", wire({std::string(255, 'p')}), 256, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The connection exists before either setter runs, so the list seen on it below comes from
        // its own setter and not from the context.
        Objects o;
        EXPECT_EQ(SSL_CTX_set_alpn_protos(o.ctx, u(k.list), k.len), k.expect);
        EXPECT_EQ(SSL_set_alpn_protos(o.s, u(k.list), k.len), k.expect);
        if (k.expect == 0) {
            // The length is asserted first because the next check reads that many bytes through
            // the stored pointer.
            ASSERT_EQ(o.s->ext.alpn_len, k.len);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(o.s->ext.alpn), k.len), k.list.substr(0, k.len));
            EXPECT_EQ(o.ctx->ext.alpn_len, k.len);
        } else {
            // The connection had no list to begin with, so a refusal must leave it without one.
            EXPECT_EQ(o.s->ext.alpn, nullptr);
        }
    }
}

TEST(Alpn, RefusedListKeepsThePreviousOneAndNullClears) {
    Objects o;
    const std::string good = wire({"h2"});
    ASSERT_EQ(SSL_CTX_set_alpn_protos(o.ctx, u(good), 3), 0);
    // Two of the three bytes leave an entry that claims 2 bytes with only 1 behind it. The refusal
    // must not free or shorten the stored list, hence the length of 3 afterwards.
    EXPECT_EQ(SSL_CTX_set_alpn_protos(o.ctx, u(good), 2), 1);
    ASSERT_EQ(o.ctx->ext.alpn_len, 3u);
    // Connections made afterwards copy the context's list.
    SSL* s2 = SSL_new(o.ctx);
    ASSERT_NE(s2, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s2->ext.alpn), s2->ext.alpn_len), good);
    SSL_release(s2);
    EXPECT_EQ(SSL_CTX_set_alpn_protos(o.ctx, nullptr, 0), 0);
    EXPECT_EQ(o.ctx->ext.alpn, nullptr);
    EXPECT_EQ(o.ctx->ext.alpn_len, 0u);
    // A zero length counts as an empty list even when the pointer is not null, and it is a
    // success.
    EXPECT_EQ(SSL_set_alpn_protos(o.s, u(good), 0), 0);
    EXPECT_EQ(o.s->ext.alpn, nullptr);
}

TEST(Alpn, ResultsAreEmptyUntilSelected) {
    Objects o;
    // The outputs start as non-null and 99, so the checks pass only if the getter writes both of
    // them.
    const unsigned char* data = u("x");
    unsigned int len = 99;
    SSL_get0_alpn_result(o.s, &data, &len);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
    SSL_get0_npn_result(o.s, &data, &len);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(len, 0u);
    // The test stores the selected protocol by hand in place of a handshake. Only 2 bytes are
    // copied, with no terminator, so readers must rely on the length.
    o.s->s3.alpn_selected = static_cast<unsigned char*>(CRYPTO_memdup("h2", 2, __FILE__, __LINE__));
    o.s->s3.alpn_selected_len = 2;
    SSL_get0_alpn_result(o.s, &data, &len);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(data), len), "h2");
}

// Result 1 means a name found in both lists, and result 2 means no overlap, where the client's
// first entry is offered instead. With server A,B and client B,A the answer is A, because the
// server's list is walked first.
TEST(Alpn, ChooseNextProtocolTable) {
    struct Case {
        const char* name;
        std::string server;
        std::string client;
        int result;
        const char* chosen;  // nullptr: no protocol
    };
    const std::string ab = wire({"A", "B"}), ba = wire({"B", "A"});
    const Case cases[] = {
        {"server order wins", ab, ba, 1, "A"},
        {"one common entry", wire({"x", "h2"}), wire({"http/1.1", "h2"}), 1, "h2"},
        {"no overlap: client's first", wire({"spdy"}), wire({"h2", "http/1.1"}), 2, "h2"},
        {"prefix is not a match", wire({"h2c"}), wire({"h2"}), 2, "h2"},
        {"empty server list", "", wire({"h2"}), 2, "h2"},
        {"empty client list", wire({"h2"}), "", 2, nullptr},
        // Length bytes that run past the end of their list: the bytes
        // beyond are never read and the broken entry is never chosen.
        {"client entry runs past the end", wire({"h2"}), std::string("\x09h2", 3), 2, nullptr},
        {"client entry after a good one runs past", wire({"zz"}), wire({"h2"}) + "\x05zz", 2, "h2"},
        {"server entry runs past the end", std::string("\x07h2", 3), wire({"h2"}), 2, "h2"},
        {"good server entry before a broken one", wire({"h2"}) + "\x40", wire({"h2"}), 1, "h2"},
        {"zero length client entry", wire({"h2"}), std::string("\x00\x02h2", 4), 2, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The lists live in exact-size buffers, so ASan sees any read past
        // their ends.
        std::vector<unsigned char> sv(k.server.begin(), k.server.end()), cl(k.client.begin(), k.client.end());
        // Neither start value is a valid answer, so a call that leaves an output untouched fails
        // the checks.
        unsigned char* out = reinterpret_cast<unsigned char*>(1);
        unsigned char outlen = 77;
        // An empty list is passed as a null pointer with length 0, so the matcher has to cope with
        // null on either side.
        EXPECT_EQ(SSL_choose_next_protocol(&out, &outlen, sv.empty() ? nullptr : sv.data(),
                                           static_cast<unsigned int>(sv.size()), cl.empty() ? nullptr : cl.data(),
                                           static_cast<unsigned int>(cl.size())),
                  k.result);
        if (k.chosen == nullptr) {
            EXPECT_EQ(out, nullptr);
            EXPECT_EQ(outlen, 0);
        } else {
            ASSERT_NE(out, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(out), outlen), k.chosen);
        }
        // A match points into the server's list.
        if (k.result == 1) {
            // The lower bound is strict because a name starts after its length byte: for A in 01
            // 'A' 01 'B' the result is sv.data() + 1. The result borrows the list, so it must not
            // outlive it.
            EXPECT_TRUE(out > sv.data() && out < sv.data() + sv.size());
        }
    }
}

}  // namespace
