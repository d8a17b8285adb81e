/*
 * Decodes Punycode host names to UTF-8 and compares them with expected text, from whole hosts down
 * to a single label. The checks tell apart a name that cannot be decoded (-1) from output that
 * does not fit (0), and the comparison returns 0 for equal, 1 for different and -1 for
 * undecodable.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/punycode.h"

namespace {

struct Sample {
    const char* name;
    const char* punycode;
    const char* utf8;
};

// RFC 3492 section 7.1 sample strings.
const Sample kSamples[] = {
    {"D Czech", "Proprostnemluvesky-uyb24dma41a", "Pro\u010Dprost\u011Bnemluv\u00ED\u010Desky"},
    {"J Spanish", "PorqunopuedensimplementehablarenEspaol-fmd56a", "Porqu\u00E9nopuedensimplementehablarenEspa\u00F1ol"},
    {"L", "3B-ww4c5e180e575a65lsy2b", "3\u5E74B\u7D44\u91D1\u516B\u5148\u751F"},
    {"Q", "de-jg4avhby1noc0d", "\u30D1\u30D5\u30A3\u30FCde\u30EB\u30F3\u30D0"},
    {"R", "d9juau41awczczp", "\u305D\u306E\u30B9\u30D4\u30FC\u30C9\u3067"},
};

TEST(Punycode, Rfc3492Samples) {
    for (const Sample& s : kSamples) {
        SCOPED_TRACE(s.name);
        // The table holds bare Punycode, so the prefix that marks an encoded label is added here.
        std::string host = std::string("xn--") + s.punycode;
        char out[256];
        ASSERT_EQ(varl_punycode_host_to_utf8(host.c_str(), out, sizeof out), 1);
        EXPECT_STREQ(out, s.utf8);
        EXPECT_EQ(varl_punycode_host_compare(host.c_str(), s.utf8), 0);
    }
}

TEST(Punycode, HostsWithSeveralLabels) {
    char out[64];
    ASSERT_EQ(varl_punycode_host_to_utf8("www.xn--bcher-kva.example", out, sizeof out), 1);
    EXPECT_STREQ(out, "www.b\u00FCcher.example");
    EXPECT_EQ(varl_punycode_host_compare("xn--bcher-kva.de", "b\u00FCcher.de"), 0);
    EXPECT_EQ(varl_punycode_host_compare("xn--bcher-kva.de", "bucher.de"), 1);
    // '!' is not a Punycode digit, so decoding fails before any comparison matters.
    EXPECT_EQ(varl_punycode_host_compare("xn--b!cher.de", "x"), -1);
}

TEST(Punycode, LabelDecodingRules) {
    uint32_t cps[8];
    // n goes in as the capacity of cps and comes back as the count, so it is set again before each
    // call.
    unsigned int n = 8;
    ASSERT_TRUE(varl_punycode_label_decode("bcher-kva", 9, cps, &n));
    // The last hyphen splits five basic characters, "bcher", from the digits "kva", which insert
    // 0xFC at index 1.
    ASSERT_EQ(n, 6u);
    EXPECT_EQ(cps[1], 0xFCu);
    n = 3;  // the basic part alone is larger than the capacity
    EXPECT_FALSE(varl_punycode_label_decode("bcher-kva", 9, cps, &n));
    n = 5;  // room for the basic part but not the inserted code point
    EXPECT_FALSE(varl_punycode_label_decode("bcher-kva", 9, cps, &n));
    n = 8;
    EXPECT_FALSE(varl_punycode_label_decode("bcher-kv", 8, cps, &n));  // ends inside an integer
    n = 8;
    EXPECT_FALSE(varl_punycode_label_decode("b\xC3\xBC-kva", 7, cps, &n));  // basic part above 0x7f
    n = 8;
    EXPECT_FALSE(varl_punycode_label_decode("99999999999999", 14, cps, &n));  // overflow
}

TEST(Punycode, TooManyCodePointsFail) {
    // 600 basic characters do not fit a 512 code-point label.
    std::string host = "xn--" + std::string(600, 'a') + "-9a";
    char out[1024];
    // out has room for the text, so the failure comes from the label limit.
    EXPECT_EQ(varl_punycode_host_to_utf8(host.c_str(), out, sizeof out), -1);
}

TEST(Punycode, SmallBuffersAreNeverOverrun) {
    const char* host = "aaaa.xn--bcher-kva.bbbb.cccc.dddd";
    char out[16];
    std::memset(out, 'Z', sizeof out);
    // "aaaa." takes 5 of the 10 bytes and the next label needs 7 in UTF-8, so the result does not
    // fit. Bytes from index 10 on must keep their 'Z'.
    EXPECT_EQ(varl_punycode_host_to_utf8(host, out, 10), 0);
    for (size_t i = 10; i < sizeof out; ++i) EXPECT_EQ(out[i], 'Z');
    EXPECT_EQ(varl_punycode_host_to_utf8(host, nullptr, 100), 0);
    // Five characters and the terminator need exactly 6 bytes; 5 is one too few.
    EXPECT_EQ(varl_punycode_host_to_utf8("plain", out, 6), 1);
    EXPECT_STREQ(out, "plain");
    EXPECT_EQ(varl_punycode_host_to_utf8("plain", out, 5), 0);
}

}  // namespace
