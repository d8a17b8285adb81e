// Key text: the number and byte layouts, and whole keys printed through the
// "TEXT" encoders against golden files written from the layout rules
// (golden/make_golden.py, Python integers only).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "support/hex.h"
#include "support/vectors.h"
#include "pkey_periph/periph_keys.h"
#include "varnel/bio.h"
#include "varnel/bn.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace tamzel::prov::text {
// These printers are declared by hand because none of the included headers is theirs. The
// namespace, names and parameter types must match the definitions, or the test does not link.
bool text_print_number(BIO* out, const char* label, const BIGNUM* bn);
bool text_print_bytes(BIO* out, const char* label, const unsigned char* b, size_t n);
}  // namespace tamzel::prov::text

namespace {

using namespace periph_test;

std::string golden(const char* name) {
    std::ifstream f(tamzel_test::vectors_dir() + "/../pkey_periph/golden/" + name);
    // A missing file is reported by name and the function goes on to return an empty string, so
    // the comparison in the caller fails too.
    EXPECT_TRUE(f) << name;
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

using PrintFn = int (*)(BIO*, const EVP_PKEY*, int, struct asn1_pctx_st*);

// With no rv the print must succeed. A caller that expects a failure passes rv and judges the
// result itself.
std::string print(PrintFn fn, const EVP_PKEY* key, int indent = 0, int* rv = nullptr) {
    MemBio out;
    const int r = fn(out.get(), key, indent, nullptr);
    if (rv != nullptr) *rv = r;
    else EXPECT_EQ(r, 1);
    return out.text();
}

TEST(KeyText, NumberLayouts) {
    // Numbers of up to 32 bits go on one line in decimal and hex; ffffffff is the largest of them.
    // Longer ones start a new line with four spaces of indent and 15 bytes to a line.
    struct Case {
        const char* label;
        const char* hex;  // leading '-' for negative
        const char* want;
    } cases[] = {
        {"publicExponent:", "10001", "publicExponent: 65537 (0x10001)\n"},
        {"x:", "0", "x: 0\n"},
        {"x:", "-5", "x: -5 (-0x5)\n"},
        {nullptr, "ffffffff", "4294967295 (0xffffffff)\n"},
        // 33 bits: the long form, no leading zero byte.
        {"x:", "100000000", "x:\n    01:00:00:00:00\n"},
        {"x:", "-100000000", "x: (Negative)\n    01:00:00:00:00\n"},
        // Top bit set: a 00 byte first, counted in the 15 of the line.
        {"y:", "8000000000000000000000000000000000",
         "y:\n    00:80:00:00:00:00:00:00:00:00:00:00:00:00:00:\n    00:00:00\n"},
        // Exactly 15 bytes: one line, no break before the end.
        {"z:", "7f0000000000000000000000000001", "z:\n    7f:00:00:00:00:00:00:00:00:00:00:00:00:00:01\n"},
    };
    for (const auto& c : cases) {
        // BN_hex2bn allocates the number when given null, so each case has its own to destroy.
        BIGNUM* bn = nullptr;
        ASSERT_GT(BN_hex2bn(&bn, c.hex), 0) << c.hex;
        MemBio out;
        EXPECT_TRUE(tamzel::prov::text::text_print_number(out.get(), c.label, bn)) << c.hex;
        // For the "y:" case the input has 34 digits, or 17 bytes. The leading 00 makes it 18,
        // which gives one line of 15 and one of 3.
        EXPECT_EQ(out.text(), c.want) << c.hex;
        BN_destroy(bn);
    }
    MemBio out;
    // A missing number fails before anything is written, so not even the label appears.
    EXPECT_FALSE(tamzel::prov::text::text_print_number(out.get(), "x:", nullptr));
    EXPECT_EQ(out.text(), "");
}

TEST(KeyText, ByteLayouts) {
    MemBio empty;
    // A null pointer is accepted when the length is 0. The label is still printed, followed by an
    // empty line.
    EXPECT_TRUE(tamzel::prov::text::text_print_bytes(empty.get(), "pub:", nullptr, 0));
    EXPECT_EQ(empty.text(), "pub:\n\n");
    // 32 bytes fill two lines of 15 and leave 2 for the last. A full line ends in a colon when
    // more follow, and the final byte has none.
    unsigned char b[32];
    for (int i = 0; i < 32; ++i) b[i] = static_cast<unsigned char>(i);
    MemBio out;
    EXPECT_TRUE(tamzel::prov::text::text_print_bytes(out.get(), "priv:", b, sizeof b));
    EXPECT_EQ(out.text(),
              "priv:\n"
              "    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n"
              "    0f:10:11:12:13:14:15:16:17:18:19:1a:1b:1c:1d:\n"
              "    1e:1f\n");
}

TEST(KeyText, GoldenKeys) {
    Pkey rsa = rsa_key();
    Pkey x = x25519_key(true);
    // Two keys of one type: the private text comes from the full key, the public text from a key
    // that holds just the public part.
    Pkey xpub = x25519_key(false);
    Pkey ec = ec_key();
    Pkey dsa = dsa_key();
    Pkey dh = dh_key();
    ASSERT_TRUE(rsa && x && xpub && ec && dsa && dh);
    struct Case {
        const char* file;
        PrintFn fn;
        EVP_PKEY* key;
    } cases[] = {
        {"rsa_private.txt", EVP_PKEY_print_private_bio, rsa.get()},
        {"rsa_public.txt", EVP_PKEY_print_public_bio, rsa.get()},
        {"x25519_private.txt", EVP_PKEY_print_private_bio, x.get()},
        {"x25519_public.txt", EVP_PKEY_print_public_bio, xpub.get()},
        {"ec_private.txt", EVP_PKEY_print_private_bio, ec.get()},
        {"ec_params.txt", EVP_PKEY_print_params_bio, ec.get()},
        {"dsa_private.txt", EVP_PKEY_print_private_bio, dsa.get()},
        {"dsa_params.txt", EVP_PKEY_print_params_bio, dsa.get()},
        // The recommended length shows whatever the selection.
        {"dh_public.txt", EVP_PKEY_print_public_bio, dh.get()},
    };
    // EXPECT lets the loop go on after a mismatch, so one run shows which of the golden files
    // differ.
    for (const auto& c : cases) EXPECT_EQ(print(c.fn, c.key), golden(c.file)) << c.file;
}

TEST(KeyText, IndentGoesThroughAPrefixFilter) {
    Pkey x = x25519_key(false);
    ASSERT_TRUE(x);
    const std::string plain = golden("x25519_public.txt");
    std::string want;
    std::istringstream in(plain);
    // getline drops the newline, so it is added back after the two-space prefix. The expected text
    // thus comes from the same golden file as the unindented print, and a change of layout needs
    // no second file.
    for (std::string line; std::getline(in, line);) want += "  " + line + "\n";
    EXPECT_EQ(print(EVP_PKEY_print_public_bio, x.get(), 2), want);
}

TEST(KeyText, MissingPartsFailWithTheirReason) {
    // A public-only key asked for its private part.
    Pkey xpub = x25519_key(false);
    ASSERT_TRUE(xpub);
    ERR_empty_queue();
    // Starts at -1 so that the 0 checked below must have come from the print call.
    int rv = -1;
    // Passing rv keeps the helper from expecting success. The returned text is ignored, as the
    // test is about the result and the reason.
    print(EVP_PKEY_print_private_bio, xpub.get(), 0, &rv);
    EXPECT_EQ(rv, 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), 221);
    ERR_empty_queue();
}

}  // namespace
