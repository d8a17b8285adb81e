// Information access, TLS feature, issuer sign tool, private key usage
// period, strong extranet ids, proxy certificate information, admissions.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "amiga/standin.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;
using tamzel_test::to_hex;

// Builds one extension from configuration text; a null result means the text was refused. The
// context names no issuer, subject, request or CRL. When conf is given it goes in twice, as an
// argument and through the context, so that a value such as "@pol" can find its section.
Ext build(const char* name, const char* value, CONF* conf = nullptr) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    if (conf != nullptr)
        X509V3_set_nconf(&ctx, conf);
    // Errors left by earlier calls are dropped here, so whatever raised() finds afterwards comes
    // from this build alone.
    ERR_empty_queue();
    return Ext(X509V3_EXT_from_conf(conf, &ctx, name, value));
}

// Whether the queue holds the reason (and, when given, the data).
bool raised(int reason, const char* data = nullptr) {
    // The loop takes entries off the queue and goes on after a match, so one call leaves the queue
    // empty. Ask only once for each failure: a second call finds nothing unless something new has
    // failed.
    bool found = false;
    const char* file = nullptr;
    int line = 0;
    const char* d = nullptr;
    int flags = 0;
    while (uint32_t code = ERR_take_oldest_line_data(&file, &line, &d, &flags))
        if (static_cast<int>(ERR_REASON_ID(code)) == reason && (data == nullptr || (d != nullptr && std::string(d) == data)))
            found = true;
    return found;
}

// A failed print is recorded but does not stop the test; the text written so far is still returned
// and compared.
std::string print_ext(const X509_EXTENSION* e, int indent = 0) {
    asn1_test::MemOut out;
    EXPECT_EQ(X509V3_print_extension(out.get(), e, 0, indent), 1);
    return out.text();
}

// Calls the i2r callback directly on a structure in memory, with no extension or DER in between.
// That lets a test print values that were never encoded, such as a half-filled or null one. The
// nid must belong to a method that has i2r, and expect is the result the callback should give, 0
// or -1 for a failing print.
template <class T>
std::string print_value(int nid, const T* v, int expect = 1) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
    asn1_test::MemOut out;
    EXPECT_EQ(m->i2r(m, v, out.get(), 0), expect);
    return out.text();
}

// DER in hex from parts (contents shorter than 128 bytes).
std::string tlv(const std::string& tag, const std::string& body) {
    static const char digits[] = "0123456789abcdef";
    const size_t n = body.size() / 2;
    return tag + digits[n >> 4] + digits[n & 15] + body;
}
std::string ascii(const std::string& s) { return to_hex(reinterpret_cast<const unsigned char*>(s.data()), s.size()); }

TEST(X509v3InfoAccess, BuildEncodeAndList) {
    // A comma separates the entries, and within each a semicolon separates the access method from
    // the general name.
    Ext e = build("authorityInfoAccess", "OCSP;URI:http://ocsp.example/, caIssuers;URI:http://ca.example/ca.crt");
    ASSERT_NE(e, nullptr);
    // Tag 86 is the context tag [6] of a URI. The two descriptions take 34 and 38 bytes, so the
    // outer body is 72 bytes and still fits the single length byte of tlv().
    const std::string want =
        tlv("30", tlv("30", "06082b06010505073001" + tlv("86", ascii("http://ocsp.example/"))) +
                      tlv("30", "06082b06010505073002" + tlv("86", ascii("http://ca.example/ca.crt"))));
    EXPECT_EQ(value_hex(e.get()), want);
    EXPECT_EQ(print_ext(e.get(), 2), "  OCSP - URI:http://ocsp.example/\n  CA Issuers - URI:http://ca.example/ca.crt");

    // The caller's entries stay as they were; only the appended pair is renamed.
    auto* aia = static_cast<AUTHORITY_INFO_ACCESS*>(X509V3_EXT_decode(e.get()));
    ASSERT_NE(aia, nullptr);
    VARNEL_PTR_STACK* list = nullptr;
    // The list already holds one pair when the conversion starts. The conversion has to extend
    // that same list and return it, giving one old and two new entries.
    ASSERT_EQ(X509V3_append_value("mine", "kept", &list), 1);
    ASSERT_EQ(i2v_AUTHORITY_INFO_ACCESS(nullptr, aia, list), list);
    ASSERT_EQ(VARNEL_sk_count(list), 3);
    EXPECT_STREQ(static_cast<CONF_ENTRY*>(VARNEL_sk_value(list, 0))->name, "mine");
    EXPECT_STREQ(static_cast<CONF_ENTRY*>(VARNEL_sk_value(list, 1))->name, "OCSP - URI");
    EXPECT_STREQ(static_cast<CONF_ENTRY*>(VARNEL_sk_value(list, 2))->name, "CA Issuers - URI");
    X509V3_conf_values_release(list);
    asn1_test::MemOut out;
    // The result 2 is a success code and not a length, as the text "OCSP" has four characters.
    EXPECT_EQ(ACCESS_DESCRIPTION_print_method(out.get(), static_cast<ACCESS_DESCRIPTION*>(VARNEL_sk_value(aia, 0))), 2);
    EXPECT_EQ(out.text(), "OCSP");
    AUTHORITY_INFO_ACCESS_release(aia);

    // The access method may also be a dotted OID. One without a known name is printed back as its
    // numbers.
    Ext sia = build("subjectInfoAccess", "1.2.3.4;URI:rsync://repo.example/");
    ASSERT_NE(sia, nullptr);
    EXPECT_EQ(print_ext(sia.get()), "1.2.3.4 - URI:rsync://repo.example/");
}

TEST(X509v3InfoAccess, Refusals) {
    // With a colon in place of the semicolon no access method can be split off, so this is a
    // syntax error and not an unknown object.
    EXPECT_EQ(build("authorityInfoAccess", "OCSP:URI:http://x/"), nullptr);
    EXPECT_TRUE(raised(X509V3_R_INVALID_SYNTAX));
    EXPECT_EQ(build("authorityInfoAccess", "bogusMethod;URI:http://x/"), nullptr);
    EXPECT_TRUE(raised(X509V3_R_BAD_OBJECT, "value=bogusMethod"));
    // Here the method is fine and the general name after it is not. Only the null result is
    // checked, so the queue is emptied by hand afterwards.
    EXPECT_EQ(build("authorityInfoAccess", "OCSP;nonsense:x"), nullptr);
    ERR_empty_queue();
}

TEST(X509v3TlsFeature, NamesNumbersAndRefusals) {
    // Names are accepted in either case and numbers as decimal. The result is three integers of
    // three bytes each, 9 bytes in all: 05, 11 (17) and 63 (99). A number without a name is
    // printed as a number.
    Ext e = build("tlsfeature", "STATUS_REQUEST, status_request_v2, 99");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), "3009020105020111020163");
    EXPECT_EQ(print_ext(e.get()), "status_request, status_request_v2, 99");
    // One above the 16-bit range, one below it, digits followed by a letter, and a mere prefix of
    // a known name.
    for (const char* bad : {"65536", "-1", "5x", "status"}) {
        EXPECT_EQ(build("tlsfeature", bad), nullptr) << bad;
        EXPECT_TRUE(raised(X509V3_R_INVALID_SYNTAX)) << bad;
    }
    // The largest value accepted. Its encoding needs a leading zero byte, 00 ff ff, because DER
    // integers are signed and ff ff would mean -1.
    Ext top = build("tlsfeature", "65535");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(value_hex(top.get()), "3005020300ffff");
}

TEST(X509v3IssuerSignTool, BuildAndPrint) {
    // The fields are UTF8Strings without tags of their own, so only their order in the sequence
    // tells them apart. In print the names are padded to 12 characters, the length of
    // "signToolCert".
    Ext e = build("issuerSignTool", "signTool:A, cATool:B, signToolCert:C, cAToolCert:D");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), tlv("30", "0c0141" "0c0142" "0c0143" "0c0144"));
    EXPECT_EQ(print_ext(e.get(), 1), " signTool    : A\n cATool      : B\n signToolCert: C\n cAToolCert  : D");
    EXPECT_EQ(build("issuerSignTool", "tool:A"), nullptr);
    EXPECT_TRUE(raised(ERR_R_PASSED_INVALID_ARGUMENT));

    // A structure on the stack with a single field set: the absent fields must leave neither a
    // label nor an empty line. The test keeps ownership of the string and releases it itself.
    ISSUER_SIGN_TOOL only{};
    ASN1_UTF8STRING* ca = str(V_ASN1_UTF8STRING, "x");
    only.cATool = ca;
    EXPECT_EQ(print_value(1008, &only), "cATool      : x");
    ASN1_STRING_destroy(ca);
    // A null structure prints nothing and reports 0. The template argument is spelled out because
    // T cannot be deduced from nullptr.
    EXPECT_EQ(print_value<ISSUER_SIGN_TOOL>(1008, nullptr, 0), "");
    ERR_empty_queue();
}

TEST(X509v3KeyUsagePeriod, Print) {
    // Both times are optional and are told apart by the context tags 80 and 81. The cases cover
    // both and each one alone, and the comma may appear only when both are present.
    const std::string before = tlv("80", ascii("20250101000000Z"));
    const std::string after = tlv("81", ascii("20301231235959Z"));
    const struct {
        std::string der;
        const char* printed;
    } cases[] = {
        {tlv("30", before + after), "Not Before: Jan  1 00:00:00 2025 GMT, Not After: Dec 31 23:59:59 2030 GMT"},
        {tlv("30", after), "Not After: Dec 31 23:59:59 2030 GMT"},
        {tlv("30", before), "Not Before: Jan  1 00:00:00 2025 GMT"},
    };
    for (const auto& c : cases) {
        const tamzel_test::Bytes der = tamzel_test::hex(c.der);
        // The decoder moves the pointer it is given, so it gets a copy and the buffer itself stays
        // untouched.
        const unsigned char* p = der.data();
        PKEY_USAGE_PERIOD* pku = PKEY_USAGE_PERIOD_from_der(nullptr, &p, static_cast<long>(der.size()));
        ASSERT_NE(pku, nullptr) << c.der;
        EXPECT_EQ(print_value(84, pku), c.printed);
        // Starting from null makes the encoder allocate the buffer, which the test then frees.
        // Encoding must give back exactly the bytes that were decoded.
        unsigned char* back = nullptr;
        const int n = PKEY_USAGE_PERIOD_to_der(pku, &back);
        EXPECT_EQ(to_hex(back, static_cast<size_t>(n)), c.der);
        VARL_free(back);
        PKEY_USAGE_PERIOD_release(pku);
    }
}

TEST(X509v3Sxnet, BuildLookUpAndRefuse) {
    Ext e = build("SXNetID", "1:fred, 2:joe");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()),
              tlv("30", "020100" + tlv("30", tlv("30", "020101" + tlv("04", ascii("fred"))) +
                                                  tlv("30", "020102" + tlv("04", ascii("joe"))))));
    // The version is stored as 0 and printed as one more, with the stored value in hex beside it.
    EXPECT_EQ(print_ext(e.get(), 1), " Version: 1 (0x0)\n Zone: 1, User: fred\n Zone: 2, User: joe");

    // The first successful add creates the structure, and later ones extend it. A length of -1
    // means that the user text is measured up to its NUL.
    SXNET* sx = nullptr;
    ASSERT_EQ(SXNET_add_id_asc(&sx, "7", "alice", -1), 1);
    ASSERT_EQ(SXNET_add_id_ulong(&sx, 8, "bob", 3), 1);
    ASSERT_EQ(SXNET_add_id_ulong(&sx, 0x80000000UL, "neg", 3), 1);
    // A zone may occur only once, even with a different user.
    EXPECT_EQ(SXNET_add_id_asc(&sx, "7", "again", -1), 0);
    EXPECT_TRUE(raised(X509V3_R_DUPLICATE_ZONE_ID));
    // One character over the limit of 64. The same text passed with an explicit length of 64 is
    // accepted, which also shows that the refused call left no zone 9 behind.
    const std::string long_user(65, 'u');
    EXPECT_EQ(SXNET_add_id_asc(&sx, "9", long_user.c_str(), -1), 0);
    EXPECT_TRUE(raised(X509V3_R_USER_TOO_LONG));
    EXPECT_EQ(SXNET_add_id_asc(&sx, "9", long_user.c_str(), 64), 1);
    EXPECT_EQ(SXNET_add_id_asc(&sx, "zone", "x", -1), 0);
    EXPECT_TRUE(raised(X509V3_R_ERROR_CONVERTING_ZONE));
    EXPECT_EQ(SXNET_add_id_INTEGER(&sx, nullptr, "x", -1), 0);
    EXPECT_TRUE(raised(X509V3_R_INVALID_NULL_ARGUMENT));

    // The result points into sx and is not released on its own; it is gone once sx is released.
    ASN1_OCTET_STRING* u = SXNET_get_id_asc(sx, "7");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(u->data), static_cast<size_t>(u->length)), "alice");
    ASSERT_NE(SXNET_get_id_ulong(sx, 8), nullptr);
    EXPECT_EQ(SXNET_get_id_ulong(sx, 10), nullptr);
    // 2^31 is stored through the signed setter: it reads back as -2^31.
    EXPECT_NE(SXNET_get_id_asc(sx, "-2147483648"), nullptr);
    SXNET_release(sx);

    // A version that does not fit is printed as unsupported.
    SXNET odd{};
    // Only the version is set. The printed number is the stored one plus one, and 0x7fffffff + 1
    // no longer fits a signed 32-bit value. The print still reports success.
    odd.version = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(odd.version, 0x7fffffffL);
    EXPECT_EQ(print_value(143, &odd), "Version: <unsupported>");
    ASN1_STRING_destroy(odd.version);
}

TEST(X509v3ProxyCertInfo, BuildAndPrint) {
    Conf conf = conf_of("[pol]\nlanguage = id-ppl-anyLanguage\n"
                        "[inherit]\nlanguage = id-ppl-inheritAll\npolicy = text:x\n");
    // Two policies concatenate.
    Ext e = build("proxyCertInfo", "pathlen:1,@pol,policy:text:foo,policy:hex:62:61:72", conf.get());
    // The "@pol" item is replaced by the settings of that section, so the language comes from
    // there. The hex bytes 62 61 72 spell "bar", which is joined to "foo" in one octet string.
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), tlv("30", "020101" + tlv("30", "06082b06010505071500" + tlv("04", ascii("foobar")))));
    EXPECT_EQ(print_ext(e.get()), "Path Length Constraint: 01\nPolicy Language: Any language\nPolicy Text: foobar");

    // Without a pathlen the constraint is shown as infinite, and without a policy the text line is
    // left out.
    Ext infinite = build("proxyCertInfo", "language:id-ppl-independent", conf.get());
    ASSERT_NE(infinite, nullptr);
    EXPECT_EQ(print_ext(infinite.get()), "Path Length Constraint: infinite\nPolicy Language: Independent");

    // Each row breaks one rule: a policy beside inheritAll, no language, a setting given twice, a
    // path length that is no number, an unknown language, an unknown policy tag, a section that
    // does not exist, and a name without a value.
    const struct {
        const char* value;
        int reason;
    } refused[] = {
        {"@inherit", X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY},
        {"pathlen:1", X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED},
        {"language:id-ppl-anyLanguage,language:id-ppl-anyLanguage", X509V3_R_POLICY_LANGUAGE_ALREADY_DEFINED},
        {"language:id-ppl-anyLanguage,pathlen:1,pathlen:2", X509V3_R_POLICY_PATH_LENGTH_ALREADY_DEFINED},
        {"language:id-ppl-anyLanguage,pathlen:x", X509V3_R_POLICY_PATH_LENGTH},
        {"language:not-an-oid", X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {"language:id-ppl-anyLanguage,policy:base64:eA==", X509V3_R_INCORRECT_POLICY_SYNTAX_TAG},
        {"@nosuch", X509V3_R_INVALID_SECTION},
        {"language", X509V3_R_INVALID_PROXY_POLICY_SETTING},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(build("proxyCertInfo", c.value, conf.get()), nullptr) << c.value;
        EXPECT_TRUE(raised(c.reason)) << c.value;
    }
}

TEST(X509v3ProxyCertInfo, PolicyFilesOnlyFromConfigurationSections) {
    const std::string dir = ::testing::TempDir();
    // Maps the name PCIT to the temporary directory, so that "PCIT:pci_policy.txt" in the sections
    // below finds the file written next. The mapping must be in place before the first build.
    amiga::standin::set_assign("PCIT", dir.c_str());
    const std::string path = dir + "/pci_policy.txt";
    FILE* f = std::fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // No newline is written, so the policy must come out as exactly these nine characters.
    std::fputs("from file", f);
    std::fclose(f);
    const std::string empty_path = dir + "/pci_empty.txt";
    f = std::fopen(empty_path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    Conf conf = conf_of("[pf]\nlanguage = id-ppl-anyLanguage\npolicy = file:PCIT:pci_policy.txt\n"
                        "[empty]\nlanguage = id-ppl-anyLanguage\npolicy = file:PCIT:pci_empty.txt\n");
    Ext e = build("proxyCertInfo", "@pf", conf.get());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(print_ext(e.get()), "Path Length Constraint: infinite\nPolicy Language: Any language\nPolicy Text: from file");
    // Inline text (which callers may assemble from outside data) cannot name a file.
    EXPECT_EQ(build("proxyCertInfo", "language:id-ppl-anyLanguage,policy:file:PCIT:pci_policy.txt", conf.get()),
              nullptr);
    // The tag file is treated like an unknown one here, although the same setting was accepted
    // from the section pf just before.
    EXPECT_TRUE(raised(X509V3_R_INCORRECT_POLICY_SYNTAX_TAG));
    // Being named in a section is not enough: a file without any bytes makes the build fail and
    // does not give an empty policy.
    EXPECT_EQ(build("proxyCertInfo", "@empty", conf.get()), nullptr);
    EXPECT_TRUE(raised(ERR_R_MALLOC_FAILURE));
    std::remove(path.c_str());
    std::remove(empty_path.c_str());
    amiga::standin::set_assign("PCIT", nullptr);
}

TEST(X509v3Admissions, PrintAndRoundTrip) {
    ADMISSION_SYNTAX* as = ADMISSION_SYNTAX_create();
    ASSERT_NE(as, nullptr);
    // The set0 setters and the list appends hand their arguments over. The tree is put together
    // from parts that end up below as, so the single release of as at the end covers them all.
    ADMISSION_SYNTAX_set0_admissionAuthority(as, gen(GEN_DNS, "chamber.example"));
    NAMING_AUTHORITY* na = NAMING_AUTHORITY_create();
    NAMING_AUTHORITY_set0_authorityId(na, OBJ_txt2obj("1.2.3.4", 1));
    NAMING_AUTHORITY_set0_authorityURL(na, str(V_ASN1_IA5STRING, "http://na.example/"));
    NAMING_AUTHORITY_set0_authorityText(na, str(V_ASN1_UTF8STRING, "Chamber"));
    PROFESSION_INFO* pi = PROFESSION_INFO_create();
    PROFESSION_INFO_set0_registrationNumber(pi, str(V_ASN1_PRINTABLESTRING, "R-1"));
    VARNEL_PTR_STACK* items = VARNEL_sk_create_empty();
    VARNEL_sk_append(items, str(V_ASN1_UTF8STRING, "Notary"));
    PROFESSION_INFO_set0_professionItems(pi, items);
    VARNEL_PTR_STACK* oids = VARNEL_sk_create_empty();
    // One object with a known name and one without: the first prints as OCSP with its numbers, the
    // second as "undefined" followed by the numbers.
    VARNEL_sk_append(oids, OBJ_nid2obj(178));
    VARNEL_sk_append(oids, OBJ_txt2obj("1.2.3.5", 1));
    PROFESSION_INFO_set0_professionOIDs(pi, oids);
    VARNEL_PTR_STACK* infos = VARNEL_sk_create_empty();
    VARNEL_sk_append(infos, pi);
    ADMISSIONS* adm = ADMISSIONS_create();
    ADMISSIONS_set0_namingAuthority(adm, na);
    ADMISSIONS_set0_professionInfos(adm, infos);
    VARNEL_PTR_STACK* list = VARNEL_sk_create_empty();
    VARNEL_sk_append(list, adm);
    ADMISSION_SYNTAX_set0_contentsOfAdmissions(as, list);

    // The authority's text is printed before its URL, although the URL was set first. Each level
    // of nesting is indented by two more spaces.
    const std::string want =
        "admissionAuthority:\n  DNS:chamber.example\nEntry 1:\n"
        "namingAuthority:   admissionAuthorityId: undefined (1.2.3.4)\n"
        "  namingAuthorityText: Chamber\n  namingAuthorityUrl: http://na.example/\n"
        "  Profession Info Entry 1:\n    registrationNumber: R-1\n    Info Entries:\n      Notary\n"
        "    Profession OIDs:\n      OCSP (1.3.6.1.5.5.7.48.1)\n      undefined (1.2.3.5)\n";
    EXPECT_EQ(print_value(1093, as), want);

    unsigned char* der = nullptr;
    const int n = ADMISSION_SYNTAX_to_der(as, &der);
    ASSERT_GT(n, 0);
    // A second pointer for the decoder to move; der keeps the start of the buffer, which is needed
    // to free it.
    const unsigned char* p = der;
    ADMISSION_SYNTAX* back = ADMISSION_SYNTAX_from_der(nullptr, &p, n);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(print_value(1093, back), want);
    VARL_free(der);

    // A naming authority with no fields makes the print fail.
    auto* first = static_cast<ADMISSIONS*>(VARNEL_sk_value(ADMISSION_SYNTAX_get0_contentsOfAdmissions(back), 0));
    // The list entry belongs to back, so changing it leaves as untouched. The failing print must
    // give -1, and whatever text it wrote before that is ignored.
    ADMISSIONS_set0_namingAuthority(first, NAMING_AUTHORITY_create());
    print_value(1093, back, -1);
    ADMISSION_SYNTAX_release(back);
    ADMISSION_SYNTAX_release(as);
}

}  // namespace
