/*
 * Checks whether certificates match a wanted host name, e-mail address or IP address, and which
 * mailboxes and OCSP URLs can be collected from them. Each test builds a certificate in memory
 * from subject entries and alternative names and then queries it. The match calls give 1 for a
 * match, 0 for none and -2 for input that is malformed. Alternative names come first, and flags
 * decide when the subject is consulted. A length of 0 means that the wanted text is measured up to
 * its NUL.
 */
#include <gtest/gtest.h>

#include <string>

#include "support/hex.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;

// Refuses a wildcard that shares its label with other characters, such as "f*", but still allows a
// lone "*".
constexpr unsigned kNoPartial = X509_HOSTCHECK_NO_PARTIAL_WILDCARDS;
// Lets a lone "*" stand for several labels, so that it also covers "a.b".
constexpr unsigned kMulti = X509_HOSTCHECK_MULTI_LABEL_WILDCARDS;
// Limits a wanted name with a leading dot to one label in front: "a.example.com" fits
// ".example.com", "a.b.example.com" does not.
constexpr unsigned kSingle = X509_HOSTCHECK_SINGLE_LABEL_SUBDOMAINS;
// Makes "*" an ordinary character, which then matches only itself.
constexpr unsigned kNoWild = X509_HOSTCHECK_NO_WILDCARDS;

// The subject is left empty, so the result depends on the one DNS name alone.
int host(const std::string& san, const std::string& wanted, unsigned flags) {
    Cert x = cert({}, {gen(GEN_DNS, san)});
    return X509_match_host(x.get(), wanted.data(), wanted.size(), flags, nullptr);
}

// RFC 6125 6.4.3 wildcard rules and the subdomain form of the wanted name.
TEST(X509v3MatchHost, WildcardTable) {
    struct Case {
        const char* san;
        const char* wanted;
        unsigned flags;
        int want;
    };
    // A wildcard counts only in the leftmost label, at its start or end, and with at least two
    // labels after it. "*.com" therefore matches only the identical text "*.com". A partial
    // wildcard never matches an "xn--" label, since a piece of encoded text means nothing by
    // itself, while a lone "*" may stand for the whole label.
    const Case cases[] = {
        {"www.example.com", "www.example.com", 0, 1},
        {"www.example.com", "WWW.Example.COM", 0, 1},
        {"www.example.com", "www.example.org", 0, 0},
        {"*.example.com", "foo.example.com", 0, 1},
        {"*.example.com", "f-1.example.com", 0, 1},
        {"*.example.com", "example.com", 0, 0},
        {"*.example.com", "a.b.example.com", 0, 0},
        {"*.example.com", "a.b.example.com", kMulti, 1},
        {"*.example.com", "foo.example.com", kNoWild, 0},
        {"*.example.com", "*.example.com", kNoWild, 1},
        {"*.example.com", ".example.com", 0, 1},
        {"*.com", "foo.com", 0, 0},
        {"*.com", "*.com", 0, 1},
        {"f*.example.com", "foo.example.com", 0, 1},
        {"f*.example.com", "f.example.com", 0, 1},
        {"f*.example.com", "bar.example.com", 0, 0},
        {"f*.example.com", "foo.example.com", kNoPartial, 0},
        {"*o.example.com", "foo.example.com", 0, 1},
        {"*o.example.com", "fox.example.com", 0, 0},
        {"f*o.example.com", "foo.example.com", 0, 0},
        {"x*.example.com", "xn--abc.example.com", 0, 0},
        {"xn--a*.example.com", "xn--ab.example.com", 0, 0},
        {"*.xn--bcher-kva.example", "xn--a.xn--bcher-kva.example", 0, 1},
        {"*.example.com", "xn--a.example.com", 0, 1},
        {"www.*.example.com", "www.a.example.com", 0, 0},
        {"**.example.com", "a.example.com", 0, 0},
        {"*.example.com", "fo_o.example.com", 0, 0},
        {"*.-example.com", "a.-example.com", 0, 0},
        {"*.example.com.", "a.example.com.", 0, 0},
        {"a.example.com", ".example.com", 0, 1},
        {"a.b.example.com", ".example.com", 0, 1},
        {"a.b.example.com", ".example.com", kSingle, 0},
        {"a.example.com", ".example.com", kSingle, 1},
        {"example.com", ".example.com", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host(c.san, c.wanted, c.flags), c.want) << c.san << " vs " << c.wanted << " flags " << c.flags;
}

TEST(X509v3MatchHost, SubjectFallbackAndMatchedName) {
    // An unmatched DNS name hides the common name.
    Cert both = cert({{"CN", "cn.example.com"}}, {gen(GEN_DNS, "san.example.com")});
    EXPECT_EQ(X509_match_host(both.get(), "cn.example.com", 0, 0, nullptr), 0);
    EXPECT_EQ(X509_match_host(both.get(), "cn.example.com", 0, X509_HOSTCHECK_ALWAYS_SUBJECT, nullptr), 1);
    // On a match the caller receives the name as written in the certificate, here in lower case
    // although the query was not. It is a separate allocation that the caller frees.
    char* matched = nullptr;
    EXPECT_EQ(X509_match_host(both.get(), "SAN.example.com", 0, 0, &matched), 1);
    EXPECT_STREQ(matched, "san.example.com");
    VARL_free(matched);
    // Names of other types do not hide the common name.
    Cert other = cert({{"CN", "cn.example.com"}}, {gen(GEN_EMAIL, "a@cn.example.com")});
    EXPECT_EQ(X509_match_host(other.get(), "cn.example.com", 0, 0, nullptr), 1);
    EXPECT_EQ(X509_match_host(other.get(), "cn.example.com", 0, X509_HOSTCHECK_NEVER_SUBJECT, nullptr), 0);
    // Wildcards work in the common name as well when the certificate has no DNS names.
    Cert bare = cert({{"CN", "*.example.com"}});
    EXPECT_EQ(X509_match_host(bare.get(), "a.example.com", 0, 0, nullptr), 1);
}

TEST(X509v3MatchHost, MalformedAndEmbeddedNul) {
    // The explicit length of 22 counts 12 characters, the NUL and 9 more; without it the string
    // would end at the NUL.
    Cert x = cert({}, {gen(GEN_DNS, std::string("good.example\0.evil.com", 22)), gen(GEN_DNS, "a.example.com")});
    EXPECT_EQ(X509_match_host(x.get(), nullptr, 0, 0, nullptr), -2);
    // The text is 13 characters, a NUL and an "x", 15 bytes in all. A NUL before the last byte
    // makes the query malformed, which is reported as -2 and not as a mere mismatch.
    EXPECT_EQ(X509_match_host(x.get(), "a.example.com\0x", 15, 0, nullptr), -2);
    // A final NUL counts as the end of the text.
    EXPECT_EQ(X509_match_host(x.get(), "a.example.com", 14, 0, nullptr), 1);
    // Neither the part before the NUL nor the part after it may match, as the certificate name
    // counts only as a whole.
    EXPECT_EQ(X509_match_host(x.get(), "good.example", 0, 0, nullptr), 0);
    EXPECT_EQ(X509_match_host(x.get(), ".evil.com", 0, 0, nullptr), 0);
    // The same rule holds when the name comes from the subject.
    Cert cn = cert({{"CN", std::string("good.example\0.evil.com", 22)}});
    EXPECT_EQ(X509_match_host(cn.get(), "good.example", 0, 0, nullptr), 0);
    EXPECT_EQ(X509_match_host(cn.get(), ".evil.com", 0, 0, nullptr), 0);
}

// RFC 8398 3: local parts exactly, domains without regard to case; RFC 9598
// SmtpUTF8Mailbox names take part in e-mail matching.
TEST(X509v3MatchEmail, Table) {
    // The address in the subject is hidden by the e-mail names beside it, so it matches only when
    // the flag asks for the subject too.
    Cert x = cert({{"emailAddress", "subj@example.org"}},
                  {gen(GEN_EMAIL, "User@Example.COM"), other("1.3.6.1.5.5.7.8.9", V_ASN1_UTF8STRING, "\xe4\xbd\xa0@example.net")});
    struct Case {
        const char* wanted;
        unsigned flags;
        int want;
    };
    // The first three rows show that only the domain ignores case. "example.co" shows that a
    // common beginning is not enough.
    const Case cases[] = {
        {"User@example.com", 0, 1},
        {"User@EXAMPLE.com", 0, 1},
        {"user@example.com", 0, 0},
        {"User@example.co", 0, 0},
        {"\xe4\xbd\xa0@EXAMPLE.net", 0, 1},
        {"subj@example.org", 0, 0},
        {"subj@example.org", X509_HOSTCHECK_ALWAYS_SUBJECT, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(X509_match_email(x.get(), c.wanted, 0, c.flags), c.want) << c.wanted;
    // With no alternative names the subject address is used by default, and the flag can switch
    // that off.
    Cert subj = cert({{"emailAddress", "subj@example.org"}}, {}, V_ASN1_IA5STRING);
    EXPECT_EQ(X509_match_email(subj.get(), "subj@EXAMPLE.org", 0, 0), 1);
    EXPECT_EQ(X509_match_email(subj.get(), "subj@EXAMPLE.org", 0, X509_HOSTCHECK_NEVER_SUBJECT), 0);
    // A SmtpUTF8Mailbox that is not a UTF8String never matches.
    Cert ia5 = cert({}, {other("1.3.6.1.5.5.7.8.9", V_ASN1_IA5STRING, "a@example.net")});
    EXPECT_EQ(X509_match_email(ia5.get(), "a@example.net", 0, 0), 0);
    EXPECT_EQ(X509_match_email(ia5.get(), nullptr, 0, 0), -2);
}

TEST(X509v3MatchIp, BytesAndText) {
    using tamzel_test::hex;
    // The bytes c0 00 02 01 are 192.0.2.1.
    const auto v4 = hex("c0000201");
    const auto v6 = hex("20010db8000000000000000000000001");
    // The common name holds an address that is not among the alternative names, as bait for the
    // subject check further down.
    Cert x = cert({{"CN", "192.0.2.2"}},
                  {gen(GEN_IPADD, std::string(v4.begin(), v4.end())), gen(GEN_IPADD, std::string(v6.begin(), v6.end()))});
    EXPECT_EQ(X509_match_ip(x.get(), v4.data(), v4.size(), 0), 1);
    EXPECT_EQ(X509_match_ip(x.get(), v6.data(), v6.size(), 0), 1);
    // The first four bytes of the IPv6 address form an IPv4 query. It must not match as a prefix
    // of the longer address.
    EXPECT_EQ(X509_match_ip(x.get(), v6.data(), 4, 0), 0);
    EXPECT_EQ(X509_match_ip_text(x.get(), "192.0.2.1", 0), 1);
    // The text is turned into bytes before comparing, so upper case and "::" make no difference.
    EXPECT_EQ(X509_match_ip_text(x.get(), "2001:DB8::1", 0), 1);
    EXPECT_EQ(X509_match_ip_text(x.get(), "2001:db8::2", 0), 0);
    // Never from the subject.
    EXPECT_EQ(X509_match_ip_text(x.get(), "192.0.2.2", X509_HOSTCHECK_ALWAYS_SUBJECT), 0);
    // Text that is not an address gives -2, which keeps it apart from a valid address that is
    // absent.
    EXPECT_EQ(X509_match_ip_text(x.get(), "192.0.2", 0), -2);
    EXPECT_EQ(X509_match_ip_text(x.get(), nullptr, 0), -2);
}

TEST(X509v3Mailboxes, SubjectThenAltNamesWithoutDuplicates) {
    // One address occurs in both places and must be listed once. The DNS name is skipped, and so
    // is the address with a NUL inside.
    Cert x = cert({{"emailAddress", "b@example.org"}, {"emailAddress", "a@example.org"}},
                  {gen(GEN_EMAIL, "a@example.org"), gen(GEN_EMAIL, "c@example.org"), gen(GEN_DNS, "d.example.org"),
                   gen(GEN_EMAIL, std::string("e\0@x", 4))},
                  V_ASN1_IA5STRING);
    VARNEL_PTR_STACK* list = X509_mailboxes(x.get());
    std::vector<std::string> got;
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        got.emplace_back(static_cast<const char*>(VARNEL_sk_value(list, i)));
    // Sorting makes the check independent of the order in which the addresses are returned.
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"a@example.org", "b@example.org", "c@example.org"}));
    X509_mailboxes_release(list);
    Cert none = cert({{"CN", "x"}});
    // With nothing to collect the result is null and not an empty list.
    EXPECT_EQ(X509_mailboxes(none.get()), nullptr);
}

TEST(X509v3Mailboxes, OcspUrlsFromAuthorityInfoAccess) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    // Only OCSP entries that hold a URI may be collected. The caIssuers entry and the DNS name are
    // skipped, and the first URL, which is repeated at the end, is returned once.
    X509_EXTENSION* aia = X509V3_EXT_from_conf(
        nullptr, &ctx, "authorityInfoAccess",
        "OCSP;URI:http://ocsp.example/, caIssuers;URI:http://ca.example/, OCSP;DNS:ocsp.example, "
        "OCSP;URI:http://ocsp2.example/, OCSP;URI:http://ocsp.example/");
    ASSERT_NE(aia, nullptr);
    Cert x = cert({{"CN", "x"}});
    // The encoded value is handed to the certificate before the extension is released, and the
    // certificate is read only after that.
    add_ext(x.get(), 177, aia->value.data, aia->value.length);
    X509_EXTENSION_release(aia);
    VARNEL_PTR_STACK* list = X509_ocsp_urls(x.get());
    std::vector<std::string> got;
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        got.emplace_back(static_cast<const char*>(VARNEL_sk_value(list, i)));
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (std::vector<std::string>{"http://ocsp.example/", "http://ocsp2.example/"}));
    // URL lists are released with the same call as mailbox lists.
    X509_mailboxes_release(list);
    Cert none = cert({{"CN", "x"}});
    EXPECT_EQ(X509_ocsp_urls(none.get()), nullptr);
}

}  // namespace
