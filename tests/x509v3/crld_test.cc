// CRL distribution points and issuing distribution points: building from
// configuration, encoding, printing and completing relative names.
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;
using tamzel_test::to_hex;

// Takes entries of other libraries off the queue until an X509V3 one is oldest, and leaves that
// one in place. With a configuration entry followed by an X509V3 entry, the first is dropped and
// the second's reason returned. An emptied queue gives 0. Call it after the other queue checks,
// since it discards entries.
int first_x509v3_reason() {
    for (uint32_t code; (code = ERR_peek_oldest_code()) != 0; ERR_take_oldest_code())
        if (ERR_LIBRARY_ID(code) == ERR_LIB_X509V3)
            return ERR_REASON_ID(code);
    return 0;
}

// ext is null and der empty when the build failed, so callers check ext before using either.
struct Built {
    Ext ext;
    std::string der;
};

// Builds one extension and keeps its value bytes as hex. The context is local and only needed
// during the call, while conf stays the caller's.
Built build(CONF* conf, const char* name, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    if (conf != nullptr)
        X509V3_set_nconf(&ctx, conf);
    // Emptied right before building, so first_x509v3_reason() reports on this build only.
    ERR_empty_queue();
    Ext e(X509V3_EXT_from_conf(conf, &ctx, name, value));
    // Taken before e is moved into the result, because e is null after the move.
    std::string der = e != nullptr ? to_hex(e->value.data, static_cast<size_t>(e->value.length)) : "";
    return {std::move(e), der};
}

// The printed form of an extension through its method.
std::string printed(const X509_EXTENSION* e, int indent) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(e);
    void* v = X509V3_EXT_decode(e);
    EXPECT_NE(v, nullptr);
    asn1_test::MemOut out;
    EXPECT_EQ(m->i2r(m, v, out.get(), indent), 1);
    // Released through the method's own item, so the helper works for both the list of points and
    // the single issuing point.
    ASN1_item_release(static_cast<ASN1_VALUE*>(v), m->it());
    return out.text();
}

TEST(X509v3Crld, SingleUriPoint) {
    Built b = build(nullptr, "crlDistributionPoints", "URI:http://a/x.crl");
    ASSERT_NE(b.ext, nullptr);
    // One DistributionPoint holding only a [0] full name of one name.
    EXPECT_EQ(b.der, "30163014a012a010860e687474703a2f2f612f782e63726c");
    // The heading uses the given indent of 4 and the names 2 more. No newline follows the last
    // name.
    EXPECT_EQ(printed(b.ext.get(), 4), "    Full Name:\n      URI:http://a/x.crl");
    // freshestCRL has the same form.
    Built fresh = build(nullptr, "freshestCRL", "URI:http://a/x.crl");
    ASSERT_NE(fresh.ext, nullptr);
    EXPECT_EQ(fresh.der, b.der);
}

TEST(X509v3Crld, SectionsReasonsAndIssuers) {
    Conf conf = conf_of(
        "[dp]\nfullname = URI:http://a/, DNS:b\nreasons = keyCompromise, CACompromise\nCRLissuer = @iss\n"
        "other = ignored\n"
        "[iss]\nemail = ca@b\n");
    Built b = build(conf.get(), "crlDistributionPoints", "dp, URI:http://c/");
    ASSERT_NE(b.ext, nullptr);
    // Reasons follows DNS:b on the same line because the name list ends without a newline.
    EXPECT_EQ(printed(b.ext.get(), 2),
              "  Full Name:\n    URI:http://a/\n    DNS:b"
              "  Reasons:\n    Key Compromise, CA Compromise\n"
              "  CRL Issuer:\n    email:ca@b\n"
              "  Full Name:\n    URI:http://c/");
    const unsigned char* p = b.ext->value.data;
    CRL_DIST_POINTS* points = CRL_DIST_POINTS_from_der(nullptr, &p, b.ext->value.length);
    ASSERT_EQ(VARNEL_sk_count(points), 2);
    const auto* dp = static_cast<const DIST_POINT*>(VARNEL_sk_value(points, 0));
    // Bits 1 and 2 of the reason flags.
    EXPECT_EQ(to_hex(dp->reasons->data, static_cast<size_t>(dp->reasons->length)), "60");
    CRL_DIST_POINTS_release(points);
}

TEST(X509v3Crld, BuilderErrors) {
    // Reason names are matched by case: "cacompromise" fails where "CACompromise" is accepted
    // above. A plus sign joins OU to the RDN of CN, so [plus] is one RDN and builds, while [two]
    // makes two RDNs and is refused.
    Conf conf = conf_of(
        "[both]\nfullname = URI:http://a/\nrelativename = rdn\n"
        "[rdn]\nCN = a\n"
        "[reasons]\nfullname = URI:http://a/\nreasons = cacompromise\n"
        "[tworoot]\nrelativename = two\n"
        "[two]\nCN = a\nOU = b\n"
        "[multi]\nrelativename = plus\n"
        "[plus]\nCN = a\n+OU = b\n"
        "[nosection]\nrelativename = missing\n");
    // A positive reason must be the first X509V3 one queued. With -1 only the failure itself is
    // checked.
    struct Case {
        const char* value;
        int reason;  // 0: built
    } cases[] = {
        {"both", X509V3_R_DISTPOINT_ALREADY_SET},
        {"reasons", -1},
        {"tworoot", X509V3_R_INVALID_MULTIPLE_RDNS},
        {"multi", 0},
        {"nosection", X509V3_R_SECTION_NOT_FOUND},
        {"missing", -1},
        {"URI:http://a/, bogus:x", -1},
    };
    for (const auto& c : cases) {
        Built b = build(conf.get(), "crlDistributionPoints", c.value);
        if (c.reason == 0) {
            EXPECT_NE(b.ext, nullptr) << c.value;
            continue;
        }
        EXPECT_EQ(b.ext, nullptr) << c.value;
        if (c.reason > 0) {
            EXPECT_EQ(first_x509v3_reason(), c.reason) << c.value;
        }
    }
}

TEST(X509v3Crld, RelativeNamePrintsAndCompletes) {
    Conf conf = conf_of("[dp]\nrelativename = rdn\n[rdn]\nCN = crl\n+OU = part\n");
    Built b = build(conf.get(), "crlDistributionPoints", "dp");
    ASSERT_NE(b.ext, nullptr);
    EXPECT_EQ(printed(b.ext.get(), 0), "Relative Name:\n  CN = crl + OU = part\n");

    const unsigned char* p = b.ext->value.data;
    CRL_DIST_POINTS* points = CRL_DIST_POINTS_from_der(nullptr, &p, b.ext->value.length);
    ASSERT_NE(points, nullptr);
    // Borrowed from points, which keeps ownership, so only points is released at the end.
    DIST_POINT_NAME* dpn = static_cast<DIST_POINT*>(VARNEL_sk_value(points, 0))->distpoint;
    // Type 1 is the relative form, the one that needs an issuer name to become complete.
    ASSERT_EQ(dpn->type, 1);
    X509_NAME* issuer = X509_NAME_create();
    X509_NAME_append_by_txt(issuer, "C", V_ASN1_PRINTABLESTRING, reinterpret_cast<const unsigned char*>("UK"), 2,
                            -1, 0);
    // Stores the issuer's name followed by the relative RDN in dpname, which belongs to dpn.
    ASSERT_EQ(DIST_POINT_complete_name(dpn, issuer), 1);
    char buf[128];
    EXPECT_STREQ(X509_NAME_oneline(dpn->dpname, buf, sizeof buf), "/C=UK/CN=crl/OU=part");
    // Completing again replaces the earlier name.
    X509_NAME_append_by_txt(issuer, "O", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("Org"), 3, -1, 0);
    ASSERT_EQ(DIST_POINT_complete_name(dpn, issuer), 1);
    // The second call starts again from the issuer, so CN and OU appear once rather than being
    // added to the earlier result.
    EXPECT_STREQ(X509_NAME_oneline(dpn->dpname, buf, sizeof buf), "/C=UK/O=Org/CN=crl/OU=part");
    X509_NAME_release(issuer);
    CRL_DIST_POINTS_release(points);
    // Full names and NULL need nothing.
    EXPECT_EQ(DIST_POINT_complete_name(nullptr, nullptr), 1);
}

TEST(X509v3Crld, IssuingDistributionPoint) {
    // Booleans are accepted as TRUE, true, yes, FALSE and false, but "maybe" is refused. An
    // unknown key such as onlyusers is an error here, unlike in a distribution point section,
    // where it is ignored.
    Conf conf = conf_of("[idp]\nfullname = URI:http://a/\nonlyuser = TRUE\nonlysomereasons = superseded\n"
                        "indirectCRL = yes\nonlyAA = true\nonlyCA = false\n"
                        "[bad]\nonlyuser = maybe\n[unknown]\nonlyusers = TRUE\n[empty]\nonlyCA = FALSE\n");
    Built b = build(conf.get(), "issuingDistributionPoint", "@idp");
    ASSERT_NE(b.ext, nullptr);
    // [0] name, [1] TRUE, [3] bit 4, [4] TRUE, [5] TRUE; onlyCA FALSE is left out.
    EXPECT_EQ(b.der, "301ca00da00b8609687474703a2f2f612f8101ff830203088401ff8501ff");
    EXPECT_EQ(printed(b.ext.get(), 2),
              "  Full Name:\n    URI:http://a/"
              "  Only User Certificates\n  Indirect CRL\n"
              "  Only Some Reasons:\n    Superseded\n"
              "  Only Attribute Certificates\n");
    Built empty = build(conf.get(), "issuingDistributionPoint", "@empty");
    ASSERT_NE(empty.ext, nullptr);
    // FALSE is the default and is not encoded, so the sequence has no content, and printing marks
    // it as empty instead of writing nothing.
    EXPECT_EQ(empty.der, "3000");
    EXPECT_EQ(printed(empty.ext.get(), 3), "   <EMPTY>\n");
    // The temporary result is gone after this line, but its errors stay queued for the next check.
    EXPECT_EQ(build(conf.get(), "issuingDistributionPoint", "@bad").ext, nullptr);
    EXPECT_EQ(first_x509v3_reason(), X509V3_R_INVALID_BOOLEAN_STRING);
    EXPECT_EQ(build(conf.get(), "issuingDistributionPoint", "@unknown").ext, nullptr);
    EXPECT_EQ(first_x509v3_reason(), X509V3_R_INVALID_NAME);
}

TEST(X509v3Crld, ReasonFlagsPrintEmpty) {
    // A reasons field present with no bit set.
    const tamzel_test::Bytes der = tamzel_test::hex("3005 3003 810100");
    const unsigned char* p = der.data();
    CRL_DIST_POINTS* points = CRL_DIST_POINTS_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(points, nullptr);
    asn1_test::MemOut out;
    // Called directly, with null in place of the method and the print indent at 0.
    crldp_print(nullptr, points, out.get(), 0);
    EXPECT_NE(out.text().find("Reasons:\n  <EMPTY>\n"), std::string::npos) << out.text();
    CRL_DIST_POINTS_release(points);
}

}  // namespace
