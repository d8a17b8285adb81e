/*
 * Tests how a certificate's names are judged against name constraints. Most cases start from a
 * short text that nc_of() turns into constraints; check() then wraps the chosen names in a new
 * certificate and returns the numeric verdict to compare. Other cases build subtrees by hand or
 * read real certificates. In the results 0 is a pass, 47 a name outside the permitted subtrees, 48
 * a name inside an excluded one and 53 a name that cannot be parsed for its type. Building,
 * printing and re-reading the constraints is tested last.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;

// Constraints come from the library's own allocator, so a unique_ptr with the default delete would
// free them the wrong way.
struct NcFree {
    void operator()(NAME_CONSTRAINTS* n) const { NAME_CONSTRAINTS_release(n); }
};
using Nc = std::unique_ptr<NAME_CONSTRAINTS, NcFree>;

struct ListFree {
    void operator()(VARNEL_PTR_STACK* l) const { X509V3_conf_values_release(l); }
};
using List = std::unique_ptr<VARNEL_PTR_STACK, ListFree>;

// Constraints from "permitted;TYPE:value,excluded;TYPE:value" text.
Nc nc_of(const char* text) {
    // The parsed list stays owned here and is released on return, so the constraints handed back
    // are used after the text list is gone.
    List list(X509V3_parse_list(text));
    // EXPECT rather than ASSERT, since gtest's fatal assertions work only in functions that return
    // void.
    EXPECT_NE(list, nullptr) << text;
    // A refused text comes back as an empty pointer, which callers must test for; BuildAndPrint
    // relies on that for its bad inputs.
    return Nc(v2i_NAME_CONSTRAINTS(nullptr, nullptr, list.get()));
}

// Gives the certificate an empty subject, so the verdict depends on the given names alone. The raw
// pointers are handed over to cert(), and nothing here releases them.
int check(const Nc& nc, std::vector<GENERAL_NAME*> names) {
    Cert x = cert({}, std::move(names));
    return NAME_CONSTRAINTS_check_cert(x.get(), nc.get());
}

constexpr const char* kSmtpUtf8 = "1.3.6.1.5.5.7.8.9";

TEST(X509v3NameConstraints, PerTypeTable) {
    // One constraint text against one name. For GEN_IPADD the name is written as hex digits of the
    // address; for the other types it is the name's own text.
    struct Case {
        const char* constraints;
        int type;
        const char* name;
        int want;
    };
    const Case cases[] = {
        // DNS: a base with a leading "." needs one more label; one without
        // also matches itself; case is ignored.
        {"permitted;DNS:.example.com", GEN_DNS, "a.example.com", 0},
        {"permitted;DNS:.example.com", GEN_DNS, "example.com", 47},
        {"permitted;DNS:example.com", GEN_DNS, "example.com", 0},
        {"permitted;DNS:example.com", GEN_DNS, "A.EXAMPLE.com", 0},
        {"permitted;DNS:example.com", GEN_DNS, "badexample.com", 47},
        {"permitted;DNS:example.com", GEN_DNS, "com", 47},
        {"excluded;DNS:example.com", GEN_DNS, "a.b.example.com", 48},
        {"excluded;DNS:example.com", GEN_DNS, "example.org", 0},
        // Names of a type without subtrees pass.
        {"permitted;DNS:example.com", GEN_EMAIL, "a@elsewhere.org", 0},
        // E-mail: host only, subdomains only, full address.
        {"permitted;email:example.com", GEN_EMAIL, "a@EXAMPLE.com", 0},
        {"permitted;email:example.com", GEN_EMAIL, "a@sub.example.com", 47},
        {"permitted;email:.example.com", GEN_EMAIL, "a@sub.example.com", 0},
        {"permitted;email:.example.com", GEN_EMAIL, "a@example.com", 47},
        {"permitted;email:.Example.COM", GEN_EMAIL, "a@sub.example.com", 0},
        {"permitted;email:a@example.com", GEN_EMAIL, "a@Example.com", 0},
        {"permitted;email:a@example.com", GEN_EMAIL, "A@example.com", 47},
        {"permitted;email:@example.com", GEN_EMAIL, "b@example.com", 0},
        {"permitted;email:example.com", GEN_EMAIL, "no-at-sign", 53},
        // URI: the host of the authority.
        {"permitted;URI:.example.com", GEN_URI, "https://www.example.com/x", 0},
        {"permitted;URI:.example.com", GEN_URI, "https://www.example.com:8443/x", 0},
        {"permitted;URI:example.com", GEN_URI, "https://EXAMPLE.com", 0},
        {"permitted;URI:example.com", GEN_URI, "https://www.example.com", 47},
        {"permitted;URI:example.com", GEN_URI, "mailto:a@example.com", 53},
        {"permitted;URI:example.com", GEN_URI, "https://", 53},
        {"permitted;URI:example.com", GEN_URI, "https://:443/", 53},
        // IP: address and mask of the same family.
        {"permitted;IP:192.168.0.0/255.255.0.0", GEN_IPADD, "c0a80501", 0},
        {"permitted;IP:192.168.0.0/255.255.0.0", GEN_IPADD, "c0a90501", 47},
        {"permitted;IP:192.168.0.0/255.255.0.0", GEN_IPADD, "20010db8000000000000000000000001", 47},
        {"permitted;IP:2001:db8::/ffff:ffff::", GEN_IPADD, "20010db8000000000000000000000001", 0},
        {"excluded;IP:10.0.0.0/255.0.0.0", GEN_IPADD, "0a000001", 48},
        {"excluded;IP:10.0.0.0/255.0.0.0", GEN_IPADD, "0a0001", 53},
        // Registered IDs cannot be constrained.
        {"permitted;RID:1.2.3", GEN_RID, "1.2.3", 51},
    };
    for (const Case& c : cases) {
        Nc nc = nc_of(c.constraints);
        // Stops the whole table, since a row without constraints would test nothing.
        ASSERT_NE(nc, nullptr) << c.constraints;
        std::string v = c.name;
        // Address names hold raw octets, so the hex text is converted first. "0a0001" becomes
        // three bytes, which is no address length, hence 53 in its row.
        if (c.type == GEN_IPADD) {
            auto b = tamzel_test::hex(c.name);
            v.assign(b.begin(), b.end());
        }
        EXPECT_EQ(check(nc, {gen(c.type, v)}), c.want) << c.constraints << " / " << c.name;
    }
}

TEST(X509v3NameConstraints, DirectoryNamesAndSubjectEmail) {
    Nc nc(NAME_CONSTRAINTS_create());
    GENERAL_SUBTREE* sub = GENERAL_SUBTREE_create();
    // A new subtree already has a base of its own, which would leak if the pointer were simply
    // overwritten.
    GENERAL_NAME_release(sub->base);
    sub->base = dirname({{"C", "US"}, {"O", "Test Certificates 2011"}});
    nc->permittedSubtrees = VARNEL_sk_create_empty();
    // From here the subtree belongs to the stack inside nc and goes when nc is released.
    VARNEL_sk_append(nc->permittedSubtrees, sub);
    // No alternative names here: the subject itself is tested as a directory name. It passes
    // although the O value differs in case and a CN follows, because the base needs to match just
    // the leading parts.
    Cert in = cert({{"C", "US"}, {"O", "test certificates 2011"}, {"CN", "x"}});
    EXPECT_EQ(NAME_CONSTRAINTS_check_cert(in.get(), nc.get()), 0);
    Cert out = cert({{"C", "US"}, {"O", "Other"}, {"CN", "x"}});
    EXPECT_EQ(NAME_CONSTRAINTS_check_cert(out.get(), nc.get()), 47);
    // Subject e-mail entries are checked as rfc822 names; they must be IA5.
    Nc mail = nc_of("excluded;email:evil.com");
    // The last argument picks the string type of the attribute value. The host evil.com equals the
    // excluded base, hence 48.
    Cert ia5 = cert({{"emailAddress", "a@evil.com"}}, {}, V_ASN1_IA5STRING);
    EXPECT_EQ(NAME_CONSTRAINTS_check_cert(ia5.get(), mail.get()), 48);
    // good.com is not excluded, so the address alone would pass; the 53 comes from the UTF8String
    // type.
    Cert utf8 = cert({{"emailAddress", "a@good.com"}}, {}, V_ASN1_UTF8STRING);
    EXPECT_EQ(NAME_CONSTRAINTS_check_cert(utf8.get(), mail.get()), 53);
}

TEST(X509v3NameConstraints, MinimumAndMaximumRefused) {
    // The name tested below matches the first subtree, while the limits are put on the second. A
    // 49 therefore shows that a match does not hide a limit elsewhere in the list.
    Nc nc = nc_of("permitted;DNS:example.com,permitted;DNS:example.org");
    // A borrowed pointer into the list: nc still owns the subtree and whatever is hung on it.
    GENERAL_SUBTREE* second = static_cast<GENERAL_SUBTREE*>(VARNEL_sk_value(nc->permittedSubtrees, 1));
    second->maximum = s2i_ASN1_INTEGER(nullptr, "3");
    EXPECT_EQ(check(nc, {gen(GEN_DNS, "example.com")}), 49);
    // Freed and then cleared, because releasing nc would otherwise free the same integer again.
    ASN1_INTEGER_destroy(second->maximum);
    second->maximum = nullptr;
    // An explicit minimum of 0 counts like an absent one, so the name passes; the minimum of 1
    // further down is refused.
    second->minimum = s2i_ASN1_INTEGER(nullptr, "0");
    EXPECT_EQ(check(nc, {gen(GEN_DNS, "example.com")}), 0);
    ASN1_INTEGER_destroy(second->minimum);
    second->minimum = s2i_ASN1_INTEGER(nullptr, "1");
    EXPECT_EQ(check(nc, {gen(GEN_DNS, "example.com")}), 49);
}

TEST(X509v3NameConstraints, OtherNames) {
    // The name equals the base in both type and value and still gives 51, so this kind of subtree
    // is refused rather than compared. With DNS subtrees alone, the same name passes as an
    // unconstrained type.
    Nc nc = nc_of("permitted;otherName:1.2.3.4;UTF8:x");
    ASSERT_NE(nc, nullptr);
    EXPECT_EQ(check(nc, {other("1.2.3.4", V_ASN1_UTF8STRING, "x")}), 51);
    Nc dns = nc_of("permitted;DNS:example.com");
    EXPECT_EQ(check(dns, {other("1.2.3.4", V_ASN1_UTF8STRING, "x")}), 0);
}

// SmtpUTF8Mailbox names against rfc822 bases (RFC 9598 6).
TEST(X509v3NameConstraints, SmtpUtf8Mailbox) {
    // The bytes c3 bc are one non-ASCII letter in UTF-8. The leading dot asks for an extra label,
    // so mail.example.com passes and example.com gives 47, as with plain e-mail names.
    Nc sub = nc_of("permitted;email:.example.com");
    EXPECT_EQ(check(sub, {other(kSmtpUtf8, V_ASN1_UTF8STRING, "\xc3\xbc@mail.example.com")}), 0);
    EXPECT_EQ(check(sub, {other(kSmtpUtf8, V_ASN1_UTF8STRING, "\xc3\xbc@example.com")}), 47);
    // This address would match if it were a UTF8String; the IA5String type makes it malformed.
    EXPECT_EQ(check(sub, {other(kSmtpUtf8, V_ASN1_IA5STRING, "u@mail.example.com")}), 53);
    EXPECT_EQ(check(sub, {other(kSmtpUtf8, V_ASN1_UTF8STRING, "no-at")}), 53);
    // An A-label base matches the U-label host.
    Nc idn = nc_of("permitted;email:xn--bcher-kva.example");
    // Plain "bucher" is a different label from the one xn--bcher-kva encodes, so the host is
    // outside the base.
    EXPECT_EQ(check(idn, {other(kSmtpUtf8, V_ASN1_UTF8STRING, "a@bucher.example")}), 47);
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the "c" of "cher" would become part of the escape.
    EXPECT_EQ(check(idn, {other(kSmtpUtf8, V_ASN1_UTF8STRING, "a@b\xc3\xbc" "cher.example")}), 0);
    Nc idn_sub = nc_of("excluded;email:.xn--bcher-kva.example");
    EXPECT_EQ(check(idn_sub, {other(kSmtpUtf8, V_ASN1_UTF8STRING, "a@x.b\xc3\xbc" "cher.example")}), 48);
}

TEST(X509v3NameConstraints, UriAuthorityMends) {
    // Two subtrees are needed to cover a domain and its hosts: for URIs ".evil.com" matches names
    // below it and "evil.com" just the host itself.
    Nc ex = nc_of("excluded;URI:.evil.com,excluded;URI:evil.com");
    EXPECT_EQ(check(ex, {gen(GEN_URI, "https://x@evil.com/")}), 48);
    // The user part has a colon too, so the host must be sought after the "@" before a port is cut
    // off.
    EXPECT_EQ(check(ex, {gen(GEN_URI, "https://user:pw@www.evil.com/")}), 48);
    EXPECT_EQ(check(ex, {gen(GEN_URI, "https://www.evil.com?q")}), 48);
    // Here the "@" comes after the slash and belongs to the path, leaving good.com as the host.
    EXPECT_EQ(check(ex, {gen(GEN_URI, "https://good.com/@evil.com")}), 0);
    Nc perm = nc_of("permitted;URI:.good.com");
    // A query or fragment ending in the permitted suffix must not count as host. The authority
    // ends at "?" or "#", which leaves evil.com and gives 47.
    EXPECT_EQ(check(perm, {gen(GEN_URI, "https://evil.com?a.good.com")}), 47);
    EXPECT_EQ(check(perm, {gen(GEN_URI, "https://evil.com#a.good.com")}), 47);
    EXPECT_EQ(check(perm, {gen(GEN_URI, "https://a.good.com?x=evil.com")}), 0);
    // A bracketed address is read as a whole, without being cut at its inner colons, and is then
    // simply outside .good.com. Without the closing bracket the URI is malformed and gives 53.
    EXPECT_EQ(check(perm, {gen(GEN_URI, "https://[2001:db8::1]:443/")}), 47);
    EXPECT_EQ(check(perm, {gen(GEN_URI, "https://[2001:db8::1/")}), 53);
}

TEST(X509v3NameConstraints, EmbeddedNulNeverMatches) {
    // The length is spelled out since the constructor would otherwise stop at the zero byte: 12
    // characters, the zero and 9 more make 22.
    const std::string dns("www.good.com\0.evil.com", 22);
    Nc perm = nc_of("permitted;DNS:good.com");
    EXPECT_EQ(check(perm, {gen(GEN_DNS, dns)}), 53);
    Nc ex = nc_of("excluded;DNS:evil.com");
    EXPECT_EQ(check(ex, {gen(GEN_DNS, dns)}), 53);
    Nc mail = nc_of("permitted;email:good.com");
    EXPECT_EQ(check(mail, {gen(GEN_EMAIL, std::string("a@good.com\0x", 12))}), 53);
    // The same bytes as a common name take the separate common-name check and must be refused
    // there too.
    Cert cn = cert({{"CN", dns}});
    EXPECT_EQ(NAME_CONSTRAINTS_check_common_names(cn.get(), ex.get()), 53);
}

// A common name is held to DNS constraints if it looks like a host name. Under .good.com "bad.com"
// gives 47, while a single label, an empty label, a hyphen at a label's edge or a misplaced "*"
// makes the value ordinary text that passes.
TEST(X509v3NameConstraints, CommonNamesAsHosts) {
    Nc ex = nc_of("excluded;DNS:victim.example");
    Nc perm = nc_of("permitted;DNS:.good.com");
    struct Case {
        const char* cn;
        // Points at one of the two locals above, since a unique_ptr cannot be copied into the
        // table; both outlive it.
        const Nc* nc;
        int want;
    };
    const Case cases[] = {
        {"*.victim.example", &ex, 48},
        {"www.victim.example", &ex, 48},
        {"*.victim.example", &perm, 47},
        {"www.good.com", &perm, 0},
        {"*.good.com", &perm, 0},
        {"bad.com", &perm, 47},
        {"Some Person", &perm, 0},
        {"localhost", &perm, 0},
        {"a..b.com", &perm, 0},
        {"-a.b.com", &perm, 0},
        {"a-.b.com", &perm, 0},
        {"*.*.b.com", &perm, 0},
        {"x*.b.com", &perm, 0},
    };
    for (const Case& c : cases) {
        Cert x = cert({{"CN", c.cn}});
        EXPECT_EQ(NAME_CONSTRAINTS_check_common_names(x.get(), c.nc->get()), c.want) << c.cn;
    }
}

TEST(X509v3NameConstraints, WorkLimit) {
    // 1024 names x 1024 subtrees is at the limit; one more name is over it.
    Nc nc(NAME_CONSTRAINTS_create());
    nc->excludedSubtrees = VARNEL_sk_create_empty();
    for (int i = 0; i < 1024; i++) {
        GENERAL_SUBTREE* sub = GENERAL_SUBTREE_create();
        GENERAL_NAME_release(sub->base);
        sub->base = gen(GEN_IPADD, std::string("\x0a\0\0\0\xff\0\0\0", 8));
        VARNEL_sk_append(nc->excludedSubtrees, sub);
    }
    std::vector<GENERAL_NAME*> names;
    // 1023 names plus the subject make 1024, so the product is 1024 x 1024 = 1048576, still
    // accepted.
    for (int i = 0; i < 1023; i++)
        names.push_back(gen(GEN_DNS, "n" + std::to_string(i) + ".example.com"));
    Cert at = cert({{"CN", "x"}}, names);
    EXPECT_EQ(NAME_CONSTRAINTS_check_cert(at.get(), nc.get()), 0);
    // Empties the vector without releasing the names, which went to the first certificate. New
    // ones are made so that no name ends up in two certificates.
    names.clear();
    for (int i = 0; i < 1024; i++)
        names.push_back(gen(GEN_DNS, "n" + std::to_string(i) + ".example.com"));
    Cert over = cert({{"CN", "x"}}, names);
    // With the subject there are now 1025 names, and 1025 x 1024 = 1049600 exceeds the limit.
    EXPECT_EQ(NAME_CONSTRAINTS_check_cert(over.get(), nc.get()), 1);
}

// PKITS 4.13: each end-entity certificate against its issuer's constraints.
TEST(X509v3NameConstraints, Pkits) {
    const char* cas[] = {"nameConstraintsDN1CACert",     "nameConstraintsDN2CACert",     "nameConstraintsDN3CACert",
                         "nameConstraintsDN4CACert",     "nameConstraintsDN5CACert",     "nameConstraintsRFC822CA1Cert",
                         "nameConstraintsRFC822CA2Cert", "nameConstraintsRFC822CA3Cert", "nameConstraintsDNS1CACert",
                         "nameConstraintsDNS2CACert",    "nameConstraintsURI1CACert",    "nameConstraintsURI2CACert"};
    // The first letter of each name carries the expected verdict: "V" must pass, the others must
    // be refused.
    const char* ees[] = {"ValidDNnameConstraintsTest1EE",       "InvalidDNnameConstraintsTest2EE",
                         "InvalidDNnameConstraintsTest3EE",     "ValidDNnameConstraintsTest4EE",
                         "ValidDNnameConstraintsTest5EE",       "ValidDNnameConstraintsTest6EE",
                         "InvalidDNnameConstraintsTest7EE",     "InvalidDNnameConstraintsTest8EE",
                         "InvalidDNnameConstraintsTest9EE",     "InvalidDNnameConstraintsTest10EE",
                         "ValidDNnameConstraintsTest11EE",      "ValidRFC822nameConstraintsTest21EE",
                         "InvalidRFC822nameConstraintsTest22EE", "ValidRFC822nameConstraintsTest23EE",
                         "InvalidRFC822nameConstraintsTest24EE", "ValidRFC822nameConstraintsTest25EE",
                         "InvalidRFC822nameConstraintsTest26EE", "ValidDNSnameConstraintsTest30EE",
                         "InvalidDNSnameConstraintsTest31EE",   "ValidDNSnameConstraintsTest32EE",
                         "InvalidDNSnameConstraintsTest33EE",   "ValidURInameConstraintsTest34EE",
                         "InvalidURInameConstraintsTest35EE",   "ValidURInameConstraintsTest36EE",
                         "InvalidURInameConstraintsTest37EE",   "InvalidDNSnameConstraintsTest38EE"};
    // Each CA stays beside its constraints, because its subject is needed to find the issuer of an
    // end-entity certificate.
    std::vector<std::pair<Cert, Nc>> loaded;
    for (const char* ca : cas) {
        Cert c(x509_test::decode(x509_test::pkits(ca)));
        ASSERT_NE(c, nullptr) << ca;
        int crit;
        // The decoded extension is owned by the Nc; crit receives the extension's critical flag,
        // which must be set for each of these CAs.
        Nc nc(static_cast<NAME_CONSTRAINTS*>(varl_x509_decoded_ext(c.get(), 666, NAME_CONSTRAINTS_item(), &crit)));
        ASSERT_NE(nc, nullptr) << ca;
        EXPECT_EQ(crit, 1) << ca;
        loaded.emplace_back(std::move(c), std::move(nc));
    }
    for (const char* ee : ees) {
        Cert x(x509_test::decode(x509_test::pkits(ee)));
        ASSERT_NE(x, nullptr) << ee;
        const NAME_CONSTRAINTS* nc = nullptr;
        for (const auto& [c, n] : loaded)
            if (X509_NAME_compare(X509_get0_subject(c.get()), X509_get0_issuer(x.get())) == 0)
                nc = n.get();
        // An end-entity certificate whose issuer is not among the CAs fails the test instead of
        // being skipped.
        ASSERT_NE(nc, nullptr) << ee;
        const int rv = NAME_CONSTRAINTS_check_cert(x.get(), nc);
        // A refusal must come from the subtrees, permitted (47) or excluded (48); another error
        // code, such as 53, would be a failure.
        if (ee[0] == 'V')
            EXPECT_EQ(rv, 0) << ee;
        else
            EXPECT_TRUE(rv == 47 || rv == 48) << ee << " gave " << rv;
    }
}

TEST(X509v3NameConstraints, BuildAndPrint) {
    Nc nc = nc_of("permitted;DNS:.good.com,permitted;IP:192.168.0.0/255.255.0.0,excluded;email:evil.com");
    ASSERT_NE(nc, nullptr);
    asn1_test::MemOut out;
    // With an indent of 4 the headings start at column 4 and the entries at column 6. The last
    // entry has no newline after it.
    ASSERT_EQ(name_constraints_print(nullptr, nc.get(), out.get(), 4), 1);
    EXPECT_EQ(out.text(),
              "    Permitted:\n      DNS:.good.com\n      IP:192.168.0.0/255.255.0.0\n"
              "    Excluded:\n      email:evil.com");
    // Round trip through DER.
    unsigned char* der = nullptr;
    const int len = NAME_CONSTRAINTS_to_der(nc.get(), &der);
    ASSERT_GT(len, 0);
    // Decoding moves the pointer it is given, so it gets a copy and der keeps the start of the
    // buffer for VARL_free.
    const unsigned char* p = der;
    Nc back(NAME_CONSTRAINTS_from_der(nullptr, &p, len));
    // Freed before the decoded constraints are read, so they must not refer to the encoded bytes.
    VARL_free(der);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(VARNEL_sk_count(back->permittedSubtrees), 2);
    EXPECT_EQ(VARNEL_sk_count(back->excludedSubtrees), 1);
    // Each text lacks the exact "permitted;" or "excluded;" prefix: the separator is missing, the
    // word is unknown, or extra letters follow it.
    for (const char* bad : {"permitted:DNS", "excluded:x", "allowed;DNS:x", "permittedX:y"}) {
        ERR_empty_queue();
        List list(X509V3_parse_list(bad));
        EXPECT_EQ(v2i_NAME_CONSTRAINTS(nullptr, nullptr, list.get()), nullptr) << bad;
    }
    // Emptied first, so that newest_reason() reports the failure of the next call and not one left
    // by the loop.
    ERR_empty_queue();
    EXPECT_EQ(nc_of("permitted:x"), nullptr);
    EXPECT_EQ(newest_reason(), X509V3_R_INVALID_SYNTAX);
    ERR_empty_queue();
    // An address without a mask is enough for a name but not for a constraint.
    EXPECT_EQ(nc_of("permitted;IP:10.0.0.1"), nullptr);
    EXPECT_EQ(newest_reason(), X509V3_R_BAD_IP_ADDRESS);
}

}  // namespace
