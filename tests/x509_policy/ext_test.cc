// Certificate policies, policy mappings and policy constraints: building
// from configuration, the DER they give, printing and the builder errors.
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;
using tamzel_test::to_hex;

// Whether the queue holds an X509V3 error with this reason; empties it.
bool queued(int reason) {
    bool found = false;
    // The loop keeps going after a match so that the queue is left empty; an error left behind
    // could satisfy a later check.
    for (uint32_t code; (code = ERR_take_oldest_code()) != 0;) {
        // Reason numbers are only unique within one library, so the library is compared as well.
        if (ERR_LIBRARY_ID(code) == ERR_LIB_X509V3 && static_cast<int>(ERR_REASON_ID(code)) == reason)
            found = true;
    }
    return found;
}

// Builds one extension from its text form and hands ownership to Ext, which is null when the
// builder refuses the value. conf may be null for values that refer to no "@section"; the context
// then gets no configuration either.
Ext build(CONF* conf, const char* name, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    if (conf != nullptr)
        X509V3_set_nconf(&ctx, conf);
    // Emptied just before the build, so that queued() afterwards sees only errors raised by this
    // value.
    ERR_empty_queue();
    return Ext(X509V3_EXT_from_conf(conf, &ctx, name, value));
}

// Covers only the octets inside the extension value, not its OID or critical flag. It dereferences
// e, so callers assert that the build succeeded first.
std::string der_of(const Ext& e) { return to_hex(e->value.data, static_cast<size_t>(e->value.length)); }

// The printed form through the method: i2r, else the name/value list.
std::string printed(const X509_EXTENSION* e, int indent) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(e);
    // The decoded structure belongs to this function and is released at the end through the
    // method's own item, which works for whichever extension type e holds. The null check is an
    // EXPECT because gtest's ASSERT macros can't be used in a function that returns a value.
    void* v = X509V3_EXT_decode(e);
    EXPECT_NE(v, nullptr);
    asn1_test::MemOut out;
    std::string text;
    if (m->i2r != nullptr) {
        EXPECT_EQ(m->i2r(m, v, out.get(), indent), 1);
        text = out.text();
    } else {
        // Without i2r the method gives a list of names and values, joined here as "name:value"
        // with ", " between entries. The list is separate from v and needs its own release.
        VARNEL_PTR_STACK* list = m->i2v(m, v, nullptr);
        for (int i = 0; i < VARNEL_sk_count(list); i++) {
            const auto* c = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
            text += std::string(i > 0 ? ", " : "") + c->name + ":" + (c->value != nullptr ? c->value : "");
        }
        X509V3_conf_values_release(list);
    }
    ASN1_item_release(static_cast<ASN1_VALUE*>(v), m->it());
    return text;
}

TEST(X509Policies, BareIdentifiers) {
    Conf conf = conf_of("");
    Ext e = build(conf.get(), "certificatePolicies", "1.2.3.4, anyPolicy");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(der_of(e), "300f300506032a030430060604551d2000");
    // No newline after the last policy.
    EXPECT_EQ(printed(e.get(), 2), "  Policy: 1.2.3.4\n  Policy: X509v3 Any Policy");
}

// [pol] and [one] are well formed, with [notice] and [single] as their notices. The other policy
// sections each break one rule for BuilderErrors. The .1 and .2 suffixes let one section hold two
// CPS entries.
const char* kPolicyConf =
    "[pol]\npolicyIdentifier = 1.2.3.4\nCPS.1 = http://a/\nCPS.2 = http://b/\nuserNotice.1 = @notice\n"
    "[notice]\nexplicitText = UTF8:hi\norganization = Org\nnoticeNumbers = 1, 2\n"
    "[one]\npolicyIdentifier = 1.2.3.5\nuserNotice = @single\n"
    "[single]\norganization = O\nnoticeNumbers = 7\nexplicitText = utf8:x\n"
    "[badkey]\npolicyIdentifier = 1.2.3.5\nCPSx = http://a/\n"
    "[noid]\nCPS = http://a/\n"
    "[notat]\npolicyIdentifier = 1.2.3.5\nuserNotice = single\n"
    "[nosect]\npolicyIdentifier = 1.2.3.5\nuserNotice = @missing\n"
    "[badnums]\npolicyIdentifier = 1.2.3.5\nuserNotice = @nums\n"
    "[nums]\nnoticeNumbers = x\n"
    "[badoid]\npolicyIdentifier = not an oid\n";

TEST(X509Policies, SectionsWithQualifiers) {
    Conf conf = conf_of(kPolicyConf);
    Ext e = build(conf.get(), "certificatePolicies", "ia5org, @pol");
    ASSERT_NE(e, nullptr);
    const std::string der = der_of(e);
    EXPECT_NE(der.find("1609687474703a2f2f612f"), std::string::npos) << der;
    EXPECT_NE(der.find("16034f7267"), std::string::npos) << der;  // IA5String organization
    EXPECT_NE(der.find("0c026869"), std::string::npos) << der;    // UTF8String text
    // The order follows the notice structure, not the configuration: [notice] gives explicitText
    // first, yet it prints last.
    EXPECT_EQ(printed(e.get(), 0),
              "Policy: 1.2.3.4\n"
              "  CPS: http://a/\n"
              "  CPS: http://b/\n"
              "  User Notice:\n"
              "    Organization: Org\n"
              "    Numbers: 1, 2\n"
              "    Explicit Text: hi");
    // ia5org acts only on the policies after it.
    Ext later = build(conf.get(), "certificatePolicies", "@pol, ia5org");
    ASSERT_NE(later, nullptr);
    // With ia5org placed after @pol the organization falls back to tag 1a, VisibleString.
    EXPECT_NE(der_of(later).find("1a034f7267"), std::string::npos);
}

TEST(X509Policies, UnknownTextPrefixAndOneNumber) {
    Conf conf = conf_of(kPolicyConf);
    Ext e = build(conf.get(), "certificatePolicies", "@one");
    ASSERT_NE(e, nullptr);
    // Only the upper-case "UTF8:" prefix selects a UTF8String. The lower-case one stays in the
    // text, hence six characters rather than one.
    EXPECT_NE(der_of(e).find("1a06757466383a78"), std::string::npos);  // VisibleString "utf8:x"
    EXPECT_EQ(printed(e.get(), 0),
              "Policy: 1.2.3.5\n"
              "  User Notice:\n"
              "    Organization: O\n"
              "    Number: 7\n"
              "    Explicit Text: utf8:x");
}

TEST(X509Policies, BuilderErrors) {
    Conf conf = conf_of(kPolicyConf);
    struct Case {
        const char* value;
        int reason;
    } cases[] = {
        {"1.2.3.4:x", X509V3_R_INVALID_POLICY_IDENTIFIER},
        {"not-an-oid", X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {"@absent", X509V3_R_INVALID_SECTION},
        {"@badkey", X509V3_R_INVALID_OPTION},
        {"@noid", X509V3_R_NO_POLICY_IDENTIFIER},
        {"@notat", X509V3_R_EXPECTED_A_SECTION_NAME},
        {"@nosect", X509V3_R_INVALID_SECTION},
        {"@badnums", X509V3_R_INVALID_NUMBER},
        {"@badoid", X509V3_R_INVALID_OBJECT_IDENTIFIER},
    };
    for (const Case& c : cases) {
        Ext e = build(conf.get(), "certificatePolicies", c.value);
        EXPECT_EQ(e, nullptr) << c.value;
        // Looks for the reason anywhere in the queue, so further errors added by the builder don't
        // matter.
        EXPECT_TRUE(queued(c.reason)) << c.value;
    }
}

TEST(X509Policies, UnknownQualifierPrintsFurtherRight) {
    // POLICYINFO 1.2.3.4 with one qualifier 1.2.3.9 holding NULL.
    const auto der = tamzel_test::hex("3012301006032a03043009300706032a03090500");
    const unsigned char* p = der.data();
    CERTIFICATEPOLICIES* pols = CERTIFICATEPOLICIES_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(pols, nullptr);
    // Looked up by NID because there is only a decoded structure here, no extension object to
    // search with.
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(89);
    asn1_test::MemOut out;
    EXPECT_EQ(m->i2r(m, pols, out.get(), 0), 1);
    // The unknown qualifier starts at column 4, where "CPS:" and "User Notice:" start at column 2.
    EXPECT_EQ(out.text(), "Policy: 1.2.3.4\n    Unknown Qualifier: 1.2.3.9");
    unsigned char* back = nullptr;
    const int n = CERTIFICATEPOLICIES_to_der(pols, &back);
    // A failed encode gives n <= 0, which becomes an empty string and a plain mismatch instead of
    // a huge size_t length.
    EXPECT_EQ(to_hex(back, static_cast<size_t>(n > 0 ? n : 0)), to_hex(der.data(), der.size()));
    VARL_free(back);
    CERTIFICATEPOLICIES_release(pols);
}

TEST(X509PolicyMappings, BuildPrintAndErrors) {
    Ext e = build(nullptr, "policyMappings", "1.2.3:1.2.4, 1.2.5:1.2.6");
    ASSERT_NE(e, nullptr);
    // Each pair is a SEQUENCE of two OIDs taking 10 bytes in all, so two pairs give the outer
    // length 14 hex, 20.
    EXPECT_EQ(der_of(e), "3014300806022a0306022a04300806022a0506022a06");
    EXPECT_EQ(printed(e.get(), 0), "1.2.3:1.2.4, 1.2.5:1.2.6");
    // A missing right side, a bad right side and a bad left side all end in the same reason.
    for (const char* bad : {"1.2.3", "1.2.3:junk", "junk:1.2.3"}) {
        EXPECT_EQ(build(nullptr, "policyMappings", bad), nullptr) << bad;
        EXPECT_TRUE(queued(X509V3_R_INVALID_OBJECT_IDENTIFIER)) << bad;
    }
}

TEST(X509PolicyConstraints, BuildPrintAndErrors) {
    // Tag 80 carries requireExplicitPolicy and 81 inhibitPolicyMapping. A value of 0 is encoded as
    // 80 01 00 and is not the same as an absent field. When a name is repeated the last one wins:
    // 1 then 5 leaves 80 01 05.
    struct Case {
        const char* value;
        const char* der;
        const char* text;
    } cases[] = {
        {"requireExplicitPolicy:0, inhibitPolicyMapping:2", "3006800100810102",
         "Require Explicit Policy:0, Inhibit Policy Mapping:2"},
        {"inhibitPolicyMapping:0", "3003810100", "Inhibit Policy Mapping:0"},
        {"requireExplicitPolicy:1, requireExplicitPolicy:5", "3003800105", "Require Explicit Policy:5"},
    };
    for (const Case& c : cases) {
        Ext e = build(nullptr, "policyConstraints", c.value);
        ASSERT_NE(e, nullptr) << c.value;
        EXPECT_EQ(der_of(e), c.der) << c.value;
        EXPECT_EQ(printed(e.get(), 0), c.text) << c.value;
    }
    EXPECT_EQ(build(nullptr, "policyConstraints", "inhibitAnyPolicy:1"), nullptr);
    EXPECT_TRUE(queued(X509V3_R_INVALID_NAME));
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(401);
    VARNEL_PTR_STACK* empty = VARNEL_sk_create_empty();
    // v2i is called directly, without build(), so the queue has to be emptied by hand. The empty
    // list stays with the test, which releases it.
    ERR_empty_queue();
    EXPECT_EQ(m->v2i(m, nullptr, empty), nullptr);
    EXPECT_TRUE(queued(X509V3_R_ILLEGAL_EMPTY_EXTENSION));
    VARNEL_sk_release(empty);
}

}  // namespace
