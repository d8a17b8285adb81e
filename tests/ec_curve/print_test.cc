// ECPKParameters_print against golden files (named and explicit forms,
// each point form, indents), its failures, and the hex block.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "internal/ec_curve.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/ec/ec_test_util.h"

namespace {

using namespace ec_test;
using asn1_test::MemBio;

// Binary mode keeps the line ends as stored, since the comparison is byte for byte. A file that
// cannot be opened fails the expectation and yields an empty string, so the caller's comparison
// fails as well.
std::string golden(const std::string& name) {
    std::ifstream in(tamzel_test::vectors_dir() + "/ec-print/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

Group named(int nid) { return Group(EC_GROUP_new_by_curve_nid(nid)); }

TEST(ParameterPrint, MatchesTheGoldenFiles) {
    const struct {
        int nid;
        int encoding;
        int form;
        // A negative indent prints like 0, which is why the rows with -3 and -1 name the same
        // files as their rows with 0.
        int indent;
        const char* file;
    } cases[] = {
        {415, EC_ENCODING_NAMED_CURVE, EC_POINT_FORM_UNCOMPRESSED, 4, "named-prime256v1-indent4.txt"},
        {927, EC_ENCODING_NAMED_CURVE, EC_POINT_FORM_UNCOMPRESSED, 0, "named-brainpoolP256r1.txt"},
        {927, EC_ENCODING_NAMED_CURVE, EC_POINT_FORM_UNCOMPRESSED, -3, "named-brainpoolP256r1.txt"},
        {704, EC_ENCODING_EXPLICIT, EC_POINT_FORM_UNCOMPRESSED, 0, "explicit-secp112r1.txt"},
        {704, EC_ENCODING_EXPLICIT, EC_POINT_FORM_UNCOMPRESSED, -1, "explicit-secp112r1.txt"},
        {415, EC_ENCODING_EXPLICIT, EC_POINT_FORM_UNCOMPRESSED, 4, "explicit-prime256v1-indent4.txt"},
        {707, EC_ENCODING_EXPLICIT, EC_POINT_FORM_COMPRESSED, 2, "explicit-secp128r2-compressed-indent2.txt"},
        {704, EC_ENCODING_EXPLICIT, EC_POINT_FORM_UNCOMPRESSED, 200, "explicit-secp112r1-indent200.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        Group g = named(c.nid);
        ASSERT_TRUE(g);
        // The encoding kind decides between printing the curve's name and its full parameters, so
        // it is set for each row instead of being left as the group was made.
        EC_GROUP_assign_encoding_kind(g.get(), c.encoding);
        EC_GROUP_assign_point_form(g.get(), c.form);
        MemBio mem;
        EXPECT_EQ(ECPKParameters_print(mem.b, g.get(), c.indent), 1);
        EXPECT_EQ(mem.text(), golden(c.file));
    }
}

TEST(ParameterPrint, HybridFormAndMissingPieces) {
    Group g = named(704);
    ASSERT_TRUE(g);
    EC_GROUP_assign_encoding_kind(g.get(), EC_ENCODING_EXPLICIT);
    EC_GROUP_assign_point_form(g.get(), EC_POINT_FORM_HYBRID);
    MemBio mem;
    ASSERT_EQ(ECPKParameters_print(mem.b, g.get(), 0), 1);
    const std::string text = mem.text();
    // For this 112 bit field the hybrid point is 1 + 14 + 14 = 29 octets. The first line of 15
    // holds the lead octet and x, and ends in a colon because y follows on the next line. Lead
    // octet 06 stands for an even y.
    EXPECT_NE(text.find("Generator (hybrid):\n    06:09:48:72:39:99:5a:5e:e7:6b:55:f9:c2:f0:98:"), std::string::npos)
        << text;

    ERR_empty_queue();
    EXPECT_EQ(ECPKParameters_print(mem.b, nullptr, 0), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER)));

    // A named encoding without a curve NID, and an explicit group without a
    // generator.
    Ctx ctx(BN_CTX_create());
    Bn p = from_hex("fffffffdffffffffffffffffffffffff"), three = make();
    BN_assign_word(three.get(), 3);
    // This curve has neither a NID nor a generator, so one group serves both failures: the named
    // encoding stops at the missing name, the explicit one at the missing generator, each with its
    // own reason.
    Group bare(EC_GROUP_new_prime_curve(p.get(), three.get(), three.get(), ctx.get()));
    ASSERT_TRUE(bare);
    EC_GROUP_assign_encoding_kind(bare.get(), EC_ENCODING_NAMED_CURVE);
    ERR_empty_queue();
    EXPECT_EQ(ECPKParameters_print(mem.b, bare.get(), 0), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_BIO_LIB)));
    EC_GROUP_assign_encoding_kind(bare.get(), EC_ENCODING_EXPLICIT);
    ERR_empty_queue();
    EXPECT_EQ(ECPKParameters_print(mem.b, bare.get(), 0), 0);
    EXPECT_EQ(last_reason(), static_cast<uint32_t>(ERR_REASON_ID(ERR_R_EC_LIB)));
    // Takes out whatever the failed prints left in the buffer; its content is not compared.
    mem.text();
}

TEST(ParameterPrint, HexBlock) {
    unsigned char octets[16];
    // The octets run from f0 to ff, so each printed value shows its position.
    for (int i = 0; i < 16; ++i) octets[i] = static_cast<unsigned char>(0xf0 + i % 16);
    // Octets stand four columns deeper than the label, 15 to a line. With 16 the first line keeps
    // its trailing colon and ff goes alone on the second. Length 0 still prints the label.
    const struct {
        size_t len;
        int indent;
        const char* text;
    } cases[] = {
        {1, 0, "L:\n    f0\n"},
        {15, 1, " L:\n     f0:f1:f2:f3:f4:f5:f6:f7:f8:f9:fa:fb:fc:fd:fe\n"},
        {16, -5, "L:\n    f0:f1:f2:f3:f4:f5:f6:f7:f8:f9:fa:fb:fc:fd:fe:\n    ff\n"},
        {0, 2, "  L:\n"},
    };
    // One buffer serves all the cases, so the exact comparisons need text() to return only what
    // was written since the last call.
    MemBio mem;
    for (const auto& c : cases) {
        EXPECT_EQ(ec_print_hex_block(mem.b, "L:", octets, c.len, c.indent), 1);
        EXPECT_EQ(mem.text(), c.text) << c.len;
    }
    // Null octets count as success but print nothing, not even the label, unlike length 0 above.
    EXPECT_EQ(ec_print_hex_block(mem.b, "L:", nullptr, 4, 0), 1);
    EXPECT_EQ(mem.text(), "");
}

}  // namespace
