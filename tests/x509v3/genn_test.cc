/*
 * Checks general names on their way from configuration text to structures, to DER and back to
 * text. X509V3_parse_list splits the text, v2i_subject_alt or v2i_issuer_alt builds the names, and
 * values() and printed() show them in their two text forms. What can be built depends on the
 * X509V3_CTX: dirName needs the configuration, email:copy a subject and issuer:copy an issuer. The
 * context must therefore be set before each kind of build. Error checks look at the newest reason
 * in the queue.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/asn1/asn1_test_util.h"
#include "tests/x509v3/v3_fixtures.h"
#include "varnel/bio.h"

namespace {

using namespace v3_test;

// Frees the list together with its name and value pairs. It serves both parsed configuration lists
// and the lists made from general names.
struct ListFree {
    void operator()(VARNEL_PTR_STACK* l) const { X509V3_conf_values_release(l); }
};
using List = std::unique_ptr<VARNEL_PTR_STACK, ListFree>;



// Copies the pairs into strings before the list is released on return. Order and repeated names
// are kept, so tests can compare the whole result at once.
std::vector<std::pair<std::string, std::string>> values(const GENERAL_NAMES* gens) {
    List l(GENERAL_NAMES_to_values(nullptr, gens, nullptr));
    std::vector<std::pair<std::string, std::string>> out;
    for (int i = 0; i < VARNEL_sk_count(l.get()); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(l.get(), i));
        out.emplace_back(e->name, e->value);
    }
    return out;
}

// The single-line form, whose labels and name layout differ in places from the pairs given by
// values().
std::string printed(const GENERAL_NAME* g) {
    asn1_test::MemOut out;
    EXPECT_EQ(GENERAL_NAME_print_bio(out.get(), g), 1);
    return out.text();
}

TEST(X509v3GeneralNames, BuildFromConfiguration) {
    // The numbers before OU keep the two keys distinct within the section; they are dropped when
    // the name is built, giving OU=a and OU=b.
    Conf conf = conf_of("[dn]\nC=UK\nO=Org\n1.OU=a\n2.OU=b\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf.get());
    // A suffix such as ".1" lets a type occur more than once and is ignored when the type is
    // looked up. Only the first colon ends the type, so the IPv6 address keeps its own colons.
    List list(X509V3_parse_list(
        "email:a@example.com,DNS.1:www.example.com,URI:https://example.com/,IP:192.0.2.1,IP.2:2001:db8::1,"
        "RID:1.2.3.4,dirName:dn,otherName:1.3.6.1.4.1.311.20.2.3;UTF8:user@example.com"));
    ASSERT_NE(list, nullptr);
    GENERAL_NAMES* gens = v2i_subject_alt(nullptr, &ctx, list.get());
    ASSERT_NE(gens, nullptr);
    const std::vector<std::pair<std::string, std::string>> want = {
        {"email", "a@example.com"},
        {"DNS", "www.example.com"},
        {"URI", "https://example.com/"},
        {"IP Address", "192.0.2.1"},
        {"IP Address", "2001:DB8:0:0:0:0:0:1"},
        {"Registered ID", "1.2.3.4"},
        {"DirName", "/C=UK/O=Org/OU=a/OU=b"},
        {"othername: UPN:", "user@example.com"},
    };
    EXPECT_EQ(values(gens), want);
    EXPECT_EQ(printed(static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 0))), "email:a@example.com");
    EXPECT_EQ(printed(static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 4))), "IP Address:2001:DB8:0:0:0:0:0:1");
    EXPECT_EQ(printed(static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 7))), "othername:UPN:user@example.com");
    // The same directory name that values() shows with slashes is printed here with commas and
    // spaces around the equals signs.
    EXPECT_EQ(printed(static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 6))), "DirName:C = UK, O = Org, OU = a, OU = b");
    // DER round trip and comparison.
    unsigned char* der = nullptr;
    const int len = GENERAL_NAMES_to_der(gens, &der);
    ASSERT_GT(len, 0);
    const unsigned char* p = der;
    // The encoded buffer is freed straight after decoding, while the decoded names are used
    // further on, so they must hold their own bytes.
    GENERAL_NAMES* back = GENERAL_NAMES_from_der(nullptr, &p, len);
    VARL_free(der);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(VARNEL_sk_count(back), VARNEL_sk_count(gens));
    // Every name must equal both its decoded counterpart and a fresh clone, which takes the
    // comparison through each type in the list.
    for (int i = 0; i < VARNEL_sk_count(gens); i++) {
        auto* a = static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, i));
        auto* b = static_cast<GENERAL_NAME*>(VARNEL_sk_value(back, i));
        EXPECT_EQ(GENERAL_NAME_compare(a, b), 0) << i;
        Gen c(GENERAL_NAME_clone(a));
        EXPECT_EQ(GENERAL_NAME_compare(a, c.get()), 0) << i;
    }
    // Two addresses of the same type but of different length, 4 and 16 bytes, must differ.
    EXPECT_NE(GENERAL_NAME_compare(static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 3)),
                                   static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 4))),
              0);
    // Names of different types compare as -1 without regard to their contents.
    EXPECT_EQ(GENERAL_NAME_compare(static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 0)),
                                   static_cast<GENERAL_NAME*>(VARNEL_sk_value(gens, 1))),
              -1);
    GENERAL_NAMES_release(back);
    GENERAL_NAMES_release(gens);
}

TEST(X509v3GeneralNames, BuildErrors) {
    struct Case {
        const char* text;
        int reason;
    };
    // Some rows need a closer look. An address with a mask is refused here, since an alternative
    // name holds a single address. An otherName needs an OID, a semicolon and a typed value. The
    // email:copy row fails because the context has no subject.
    const Case cases[] = {
        {"mail:a@b", X509V3_R_UNSUPPORTED_OPTION},
        {"DNS", X509V3_R_MISSING_VALUE},
        {"IP:1.2.3", X509V3_R_BAD_IP_ADDRESS},
        {"IP:10.0.0.0/255.0.0.0", X509V3_R_BAD_IP_ADDRESS},
        {"RID:not an oid", X509V3_R_BAD_OBJECT},
        {"otherName:1.2.3.4", X509V3_R_OTHERNAME_ERROR},
        {"otherName:1.2.3.4;NOTATYPE:x", X509V3_R_OTHERNAME_ERROR},
        {"dirName:missing", X509V3_R_DIRNAME_ERROR},
        {"email:copy", X509V3_R_NO_SUBJECT_DETAILS},
    };
    Conf conf = conf_of("[dn]\nCN=x\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    X509V3_set_nconf(&ctx, conf.get());
    for (const Case& c : cases) {
        // The queue is emptied for each row, so a reason left by the row before cannot make this
        // one pass.
        ERR_empty_queue();
        List list(X509V3_parse_list(c.text));
        ASSERT_NE(list, nullptr) << c.text;
        EXPECT_EQ(v2i_subject_alt(nullptr, &ctx, list.get()), nullptr) << c.text;
        EXPECT_EQ(newest_reason(), c.reason) << c.text;
    }
    ERR_empty_queue();
    // The type is given directly, as no text prefix is involved; an X.400 address cannot be built
    // from text.
    EXPECT_EQ(a2i_GENERAL_NAME(nullptr, nullptr, &ctx, GEN_X400, "x", 0), nullptr);
    EXPECT_EQ(newest_reason(), X509V3_R_UNSUPPORTED_TYPE);
}

TEST(X509v3GeneralNames, CopyAndMoveEmail) {
    Cert subject = cert({{"CN", "x"}, {"emailAddress", "a@example.com"}, {"emailAddress", "b@example.com"}}, {},
                        V_ASN1_IA5STRING);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, subject.get(), nullptr, nullptr, 0);
    // Copying takes both addresses in subject order, ahead of the DNS entry that follows in the
    // list. The subject must still have its three entries afterwards.
    List copy(X509V3_parse_list("email:copy,DNS:x.example.com"));
    GENERAL_NAMES* gens = v2i_subject_alt(nullptr, &ctx, copy.get());
    ASSERT_NE(gens, nullptr);
    EXPECT_EQ(values(gens), (std::vector<std::pair<std::string, std::string>>{
                                {"email", "a@example.com"}, {"email", "b@example.com"}, {"DNS", "x.example.com"}}));
    GENERAL_NAMES_release(gens);
    EXPECT_EQ(X509_NAME_count_entries(X509_get0_subject(subject.get())), 3);
    // Moving also deletes the addresses from the subject: of three entries only the common name is
    // left.
    List move(X509V3_parse_list("email:move"));
    gens = v2i_subject_alt(nullptr, &ctx, move.get());
    ASSERT_NE(gens, nullptr);
    EXPECT_EQ(VARNEL_sk_count(gens), 2);
    GENERAL_NAMES_release(gens);
    EXPECT_EQ(X509_NAME_count_entries(X509_get0_subject(subject.get())), 1);
    // Test mode copies nothing and needs no subject.
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    // The same parsed list is used again, so building must not have changed it. Only the DNS entry
    // produces a name this time.
    gens = v2i_subject_alt(nullptr, &ctx, copy.get());
    ASSERT_NE(gens, nullptr);
    EXPECT_EQ(VARNEL_sk_count(gens), 1);
    GENERAL_NAMES_release(gens);
}

TEST(X509v3GeneralNames, CopyIssuer) {
    // The issuer certificate carries two alternative names. They are taken over in their own order
    // and placed where issuer:copy stands in the list, before the URI.
    Cert issuer = cert({{"CN", "ca"}}, {gen(GEN_DNS, "ca.example.com"), gen(GEN_EMAIL, "ca@example.com")});
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, issuer.get(), nullptr, nullptr, nullptr, 0);
    List list(X509V3_parse_list("issuer:copy,URI:https://example.com/"));
    GENERAL_NAMES* gens = v2i_issuer_alt(nullptr, &ctx, list.get());
    ASSERT_NE(gens, nullptr);
    EXPECT_EQ(values(gens), (std::vector<std::pair<std::string, std::string>>{{"DNS", "ca.example.com"},
                                                                              {"email", "ca@example.com"},
                                                                              {"URI", "https://example.com/"}}));
    GENERAL_NAMES_release(gens);
    // Without an issuer in the context the same list is refused as a whole; the URI alone is not
    // returned.
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    ERR_empty_queue();
    EXPECT_EQ(v2i_issuer_alt(nullptr, &ctx, list.get()), nullptr);
    EXPECT_EQ(newest_reason(), X509V3_R_NO_ISSUER_DETAILS);
}

TEST(X509v3GeneralNames, OtherNameValues) {
    // A known OID with the wrong string type fails; an unknown OID shows its text.
    Gen upn_ia5(other("1.3.6.1.4.1.311.20.2.3", V_ASN1_IA5STRING, "u@x"));
    // This OID calls for a UTF8String, so an IA5String under it gives no list at all.
    EXPECT_EQ(GENERAL_NAME_to_values(nullptr, upn_ia5.get(), nullptr), nullptr);
    Gen unknown(GENERAL_NAME_create());
    ASN1_TYPE* t = ASN1_TYPE_create();
    ASN1_INTEGER* i = s2i_ASN1_INTEGER(nullptr, "5");
    // Ownership moves inwards: t takes over the integer, and the general name then takes over t
    // and the OID. Only the name itself is released.
    ASN1_TYPE_assign(t, V_ASN1_INTEGER, i);
    GENERAL_NAME_set0_othername_parts(unknown.get(), OBJ_txt2obj("1.2.3.4", 1), t);
    List l(GENERAL_NAME_to_values(nullptr, unknown.get(), nullptr));
    ASSERT_NE(l, nullptr);
    const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(l.get(), 0));
    EXPECT_STREQ(e->name, "othername: 1.2.3.4:");
    EXPECT_STREQ(e->value, "<unsupported>");
    EXPECT_EQ(printed(unknown.get()), "othername:<unsupported>");
    // Embedded NUL in a value is refused.
    Gen nul(gen(GEN_DNS, std::string("a\0b", 3)));
    // The pair form refuses the value, where a plain C string would end at "a" and hide the rest.
    // The printed form shows the NUL as a dot instead.
    EXPECT_EQ(GENERAL_NAME_to_values(nullptr, nul.get(), nullptr), nullptr);
    EXPECT_EQ(printed(nul.get()), "DNS:a.b");
    // Two X.400 addresses compare by their stored bytes.
    Gen x1(GENERAL_NAME_create()), x2(GENERAL_NAME_create());
    GENERAL_NAME_set0_content(x1.get(), GEN_X400, str(V_ASN1_SEQUENCE, "\x02\x01\x01"));
    GENERAL_NAME_set0_content(x2.get(), GEN_X400, str(V_ASN1_SEQUENCE, "\x02\x01\x01"));
    EXPECT_EQ(GENERAL_NAME_compare(x1.get(), x2.get()), 0);
    EXPECT_EQ(printed(x1.get()), "X400Name:<unsupported>");
}

}  // namespace
