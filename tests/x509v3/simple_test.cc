// Basic constraints, bit strings, extended key usage, CRL reasons, key
// identifiers, string and integer extensions, and the authority key
// identifier built from configuration.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "support/hex.h"
#include "tests/x509/x509_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"

namespace {

using namespace v3_test;
using tamzel_test::hex;
using tamzel_test::to_hex;

// The first error of a failed build: the builder's own, before the frame's.
std::string oldest_data() {
    // Peeking leaves the queue as it was, so the same entry can be read again. The text is copied
    // into the returned string, and an entry without data gives an empty one.
    const char *file, *func, *data;
    int line, flags;
    ERR_peek_oldest_full(&file, &line, &func, &data, &flags);
    return data != nullptr ? data : "";
}

// The first X509V3 error of a failed build (the frame adds its own after it).
int oldest_reason() {
    // Entries of other libraries are taken off the front until an X509V3 one is found, and that
    // one is only peeked at. So oldest_data called afterwards describes the same error, and called
    // before might describe another. An empty queue gives code 0 and so reason 0. Eight passes
    // bound the search.
    for (int i = 0; i < 8; i++) {
        const uint32_t code = ERR_peek_oldest_code();
        if (code == 0 || ERR_LIBRARY_ID(code) == ERR_LIB_X509V3)
            return static_cast<int>(ERR_REASON_ID(code));
        ERR_take_oldest_code();
    }
    return 0;
}

// A context with no issuer, subject, request or CRL, so a build that needs a certificate must fail
// unless flags carries X509V3_CTX_TEST.
X509V3_CTX test_ctx(unsigned flags = 0) {
    X509V3_CTX ctx{};
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, static_cast<int>(flags));
    return ctx;
}

// The extension built from "name = value", or NULL.
Ext build(const std::string& name, const std::string& value, X509V3_CTX* ctx = nullptr, CONF* conf = nullptr) {
    X509V3_CTX local = test_ctx();
    if (ctx == nullptr)
        ctx = &local;
    // Errors left by an earlier build would otherwise sit at the front, where oldest_reason and
    // oldest_data look first. Tests can therefore call build repeatedly without clearing the queue
    // themselves.
    ERR_empty_queue();
    return Ext(X509V3_EXT_from_conf(conf, ctx, name.c_str(), value.c_str()));
}

// The list form of a value: "name=value" per record, joined by ";".
std::string values_of(VARNEL_PTR_STACK* list) {
    // Takes over the list and releases it before returning, so a caller must not use it again. A
    // missing name or value becomes empty text but the "=" stays: a key usage bit shows as
    // "Decipher Only=", a purpose as "=TLS Web Server Authentication".
    std::string out;
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        const auto* e = static_cast<const CONF_ENTRY*>(VARNEL_sk_value(list, i));
        if (i > 0)
            out += ";";
        out += std::string(e->name ? e->name : "") + "=" + (e->value ? e->value : "");
    }
    X509V3_conf_values_release(list);
    return out;
}

// Works only for extensions whose method has i2v. The decoded value belongs to this function and
// is released through the method's own item, the one description that fits its type; the list made
// from it is released inside values_of.
std::string list_form(const X509_EXTENSION* e) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(e);
    void* v = X509V3_EXT_decode(e);
    EXPECT_NE(v, nullptr);
    std::string s = values_of(m->i2v(m, static_cast<const void*>(v), nullptr));
    ASN1_item_release(static_cast<ASN1_VALUE*>(v), m->it());
    return s;
}

// The counterpart of list_form for methods with i2s. The returned text is a separate allocation,
// freed apart from the value, and a null one becomes "(null)" so that a failed comparison can show
// it.
std::string text_form(const X509_EXTENSION* e) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_for(e);
    void* v = X509V3_EXT_decode(e);
    EXPECT_NE(v, nullptr);
    char* t = m->i2s(m, static_cast<const void*>(v));
    std::string s = t != nullptr ? t : "(null)";
    VARL_free(t);
    ASN1_item_release(static_cast<ASN1_VALUE*>(v), m->it());
    return s;
}

// One row for both the list and the text tables. The der field holds only the content of the
// extension's value, without the OID, the critical flag or the outer OCTET STRING.
struct BuildCase {
    const char* name;
    const char* value;
    const char* der; // value DER in hex
    const char* shown; // list or text form
};

TEST(X509v3Simple, BuiltValuesEncodeAndPrint) {
    // In 30060101ff020100 the SEQUENCE has 6 bytes: BOOLEAN ff, then INTEGER 0. CA:FALSE gives a
    // bare 3000, since DER leaves out a default value. For decipherOnly, bit 8 needs a second
    // byte: 03 03, then 07 unused bits, then 00 80. Bits 0 and 5 give 80 + 04 = 84 with 2 unused
    // bits, and naming digitalSignature twice, by short and long name, sets its bit once.
    const BuildCase cases[] = {
        {"basicConstraints", "CA:yes,pathlen:0", "30060101ff020100", "CA=TRUE;pathlen=0"},
        {"basicConstraints", "CA:FALSE", "3000", "CA=FALSE"},
        {"basicConstraints", "critical,CA:TRUE,pathlen:0x100", "30070101ff02020100", "CA=TRUE;pathlen=256"},
        {"keyUsage", "decipherOnly", "0303070080", "Decipher Only="},
        {"keyUsage", "digitalSignature, Digital Signature, keyCertSign", "03020284",
         "Digital Signature=;Certificate Sign="},
        {"nsCertType", "client, sslCA", "03020284", "SSL Client=;SSL CA="},
        {"extendedKeyUsage", "serverAuth", "300a06082b06010505070301", "=TLS Web Server Authentication"},
        {"extendedKeyUsage", "anything:1.2.3, clientAuth", "300e06022a0306082b06010505070302",
         "=1.2.3;=TLS Web Client Authentication"},
    };
    for (const auto& c : cases) {
        Ext e = build(c.name, c.value);
        ASSERT_NE(e, nullptr) << c.name << " " << c.value;
        EXPECT_EQ(value_hex(e.get()), c.der) << c.value;
        EXPECT_EQ(list_form(e.get()), c.shown) << c.value;
    }
    // The "critical," prefix is taken off before the rest is parsed, which is why the table row
    // carrying it shows no trace of it in its DER. It ends up in the extension's own field as
    // 0xff, the DER form of TRUE.
    Ext crit = build("basicConstraints", "critical,CA:TRUE");
    EXPECT_EQ(crit->critical, 0xff);
}

TEST(X509v3Simple, TextExtensions) {
    // Key identifier text may mix hex case and comes back in upper case. Integers may be given in
    // hex but print in decimal, so 0x10 returns as 16. The value -1 is the single two's complement
    // byte ff.
    const BuildCase cases[] = {
        {"subjectKeyIdentifier", "0a:0B:ff", "04030a0bff", "0A:0B:FF"},
        {"subjectKeyIdentifier", "none", "0400", ""},
        {"inhibitAnyPolicy", "0x10", "020110", "16"},
        {"inhibitAnyPolicy", "-1", "0201ff", "-1"},
    };
    for (const auto& c : cases) {
        Ext e = build(c.name, c.value);
        ASSERT_NE(e, nullptr) << c.name << " " << c.value;
        EXPECT_EQ(value_hex(e.get()), c.der) << c.value;
        if (*c.shown != '\0') {
            EXPECT_EQ(text_form(e.get()), c.shown) << c.value;
        }
    }
    // The Netscape texts (no object names of their own here) through their
    // methods.
    for (int nid : {72, 73, 74, 75, 76, 77, 78}) {
        const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
        ASSERT_NE(m, nullptr);
        void* v = m->s2i(m, nullptr, "http://a/");
        ASSERT_NE(v, nullptr);
        // Starting from null makes the encoder allocate the buffer, which the test then has to
        // free with VARL_free, separately from the value and the text.
        unsigned char* der = nullptr;
        const int n = ASN1_item_encode(static_cast<const ASN1_VALUE*>(v), &der, m->it());
        EXPECT_EQ(to_hex(der, static_cast<size_t>(n)), "1609687474703a2f2f612f");
        char* t = m->i2s(m, v);
        EXPECT_STREQ(t, "http://a/");
        VARL_free(t);
        VARL_free(der);
        ASN1_item_release(static_cast<ASN1_VALUE*>(v), m->it());
    }
    // inhibitAnyPolicy's integer, through its method.
    const X509V3_EXT_METHOD* inhibit = X509V3_EXT_find_by_NID(748);
    ASSERT_NE(inhibit, nullptr);
    // The first row spells out std::tuple so that the element type can be deduced from it; the
    // second can then be plain braces.
    for (const auto& [text, der_hex, back] : {std::tuple{"0x10", "020110", "16"}, {"-1", "0201ff", "-1"}}) {
        void* iv = inhibit->s2i(inhibit, nullptr, text);
        ASSERT_NE(iv, nullptr);
        unsigned char* d = nullptr;
        const int len = ASN1_item_encode(static_cast<const ASN1_VALUE*>(iv), &d, inhibit->it());
        EXPECT_EQ(to_hex(d, static_cast<size_t>(len)), der_hex);
        char* t = inhibit->i2s(inhibit, iv);
        EXPECT_STREQ(t, back);
        VARL_free(t);
        VARL_free(d);
        ASN1_item_release(static_cast<ASN1_VALUE*>(iv), inhibit->it());
    }
    const X509V3_EXT_METHOD* tool = X509V3_EXT_find_by_NID(1007);
    ASSERT_NE(tool, nullptr);
    void* v = tool->s2i(tool, nullptr, "tool 1");
    unsigned char* der = nullptr;
    const int n = ASN1_item_encode(static_cast<const ASN1_VALUE*>(v), &der, tool->it());
    // This method uses UTF8String, tag 0c, where the Netscape texts use 16; 06 is the length of
    // "tool 1".
    EXPECT_EQ(to_hex(der, static_cast<size_t>(n)), "0c06746f6f6c2031");
    VARL_free(der);
    ASN1_item_release(static_cast<ASN1_VALUE*>(v), tool->it());
    // An empty IA5 text prints as nothing, an empty UTF-8 text is an error.
    ASN1_IA5STRING* empty = ASN1_IA5STRING_create();
    EXPECT_EQ(i2s_ASN1_IA5STRING(nullptr, empty), nullptr);
    // Clears the queue so that the error looked for below can only come from the UTF-8 call.
    ERR_empty_queue();
    EXPECT_EQ(i2s_ASN1_UTF8STRING(nullptr, empty), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
    ASN1_IA5STRING_destroy(empty);
    ERR_empty_queue();
    EXPECT_EQ(s2i_ASN1_IA5STRING(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(oldest_reason(), X509V3_R_INVALID_NULL_ARGUMENT);
}

TEST(X509v3Simple, BuilderErrors) {
    // Names are matched with case: "ca" is not "CA", and "digitalsignature" is neither the short
    // name digitalSignature nor the long one. The data field is the text the builder attaches to
    // its error, and is compared only where the row gives one.
    struct Bad {
        const char* name;
        const char* value;
        int reason;
        const char* data;
    } cases[] = {
        {"basicConstraints", "ca:TRUE", X509V3_R_INVALID_NAME, "name=ca, value=TRUE"},
        {"basicConstraints", "CA:maybe", X509V3_R_INVALID_BOOLEAN_STRING, "name=CA, value=maybe"},
        {"keyUsage", "DigitalSignature", X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT, "DigitalSignature"},
        {"keyUsage", "digitalsignature", X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT, "digitalsignature"},
        {"extendedKeyUsage", "notAnOid", X509V3_R_INVALID_OBJECT_IDENTIFIER, "notAnOid"},
        {"subjectKeyIdentifier", "hash", X509V3_R_NO_SUBJECT_DETAILS, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(build(c.name, c.value), nullptr) << c.value;
        ASSERT_EQ(oldest_reason(), c.reason) << c.value;
        if (*c.data != '\0') {
            // oldest_reason left the builder's error at the front.
            EXPECT_EQ(oldest_data(), c.data) << c.value;
        }
    }
    // CRL numbers are read, not built.
    EXPECT_EQ(build("crlNumber", "5"), nullptr);
    EXPECT_EQ(oldest_reason(), X509V3_R_EXTENSION_SETTING_NOT_SUPPORTED);
}

TEST(X509v3Simple, NegativePathLengthIsBuilt) {
    // The builder sets no lower limit on pathlen: -1 goes in as the INTEGER 02 01 ff.
    Ext e = build("basicConstraints", "CA:TRUE,pathlen:-1");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(value_hex(e.get()), "30060101ff0201ff");
}

TEST(X509v3Simple, CrlReasonsByTable) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(141);
    ASSERT_NE(m, nullptr);
    // The values 7, 11 and -1 have no row in the method's table, so they print as plain decimal
    // numbers instead of failing.
    const std::pair<long, const char*> cases[] = {
        {0, "Unspecified"}, {1, "Key Compromise"}, {6, "Certificate Hold"}, {7, "7"},
        {8, "Remove From CRL"}, {10, "AA Compromise"}, {11, "11"}, {-1, "-1"},
    };
    for (const auto& [v, text] : cases) {
        ASN1_ENUMERATED* e = ASN1_ENUMERATED_create();
        ASN1_ENUMERATED_assign_long(e, v);
        char* s = m->i2s(m, static_cast<const void*>(e));
        ASSERT_NE(s, nullptr);
        EXPECT_STREQ(s, text) << v;
        VARL_free(s);
        ASN1_ENUMERATED_destroy(e);
    }
    // A value wider than four bytes matches no row.
    ASN1_ENUMERATED* wide = ASN1_ENUMERATED_create();
    // The low 32 bits of this number are 1, so a lookup that cut it to four bytes would print "Key
    // Compromise".
    ASN1_ENUMERATED_assign_int64(wide, (int64_t{1} << 32) + 1);
    char* s = m->i2s(m, static_cast<const void*>(wide));
    EXPECT_STREQ(s, "4294967297");
    VARL_free(s);
    ASN1_ENUMERATED_destroy(wide);
}

TEST(X509v3Simple, SubjectKeyIdHash) {
    // With this flag "hash" succeeds without a certificate and gives an empty OCTET STRING;
    // without it, the same text fails with X509V3_R_NO_SUBJECT_DETAILS in BuilderErrors.
    X509V3_CTX ctx = test_ctx(X509V3_CTX_TEST);
    Ext test_mode = build("subjectKeyIdentifier", "hash", &ctx);
    ASSERT_NE(test_mode, nullptr);
    EXPECT_EQ(value_hex(test_mode.get()), "0400");

    // The PKITS certificates carry identifiers made as RFC 5280 4.2.1.2 (1)
    // says: the SHA-1 of the key bits.
    for (const char* name : {"TrustAnchorRootCertificate", "GoodCACert"}) {
        x509_test::Bytes der = x509_test::pkits(name);
        const unsigned char* p = der.data();
        Cert x(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_NE(x, nullptr);
        X509V3_CTX c{};
        // The certificate goes in the subject place, since the hash is taken over the subject's
        // key; no issuer is needed.
        X509V3_set_ctx(&c, nullptr, x.get(), nullptr, nullptr, 0);
        Ext e = build("subjectKeyIdentifier", "hash", &c);
        ASSERT_NE(e, nullptr);
        int crit = 0;
        // 82 is the NID of subjectKeyIdentifier. The decoded value is the caller's to free.
        auto* own = static_cast<ASN1_OCTET_STRING*>(X509_get_decoded_ext(x.get(), 82, &crit, nullptr));
        ASSERT_NE(own, nullptr);
        // 04 is the OCTET STRING tag and 14 hex is 20, the length of a SHA-1 hash. The
        // certificate's own identifier supplies the rest.
        EXPECT_EQ(value_hex(e.get()), "0414" + to_hex(own->data, static_cast<size_t>(own->length))) << name;
        ASN1_OCTET_STRING_destroy(own);
    }
    EXPECT_EQ(varl_x509_pubkey_hash(nullptr), nullptr);
    EXPECT_EQ(oldest_reason(), X509V3_R_NO_PUBLIC_KEY);
}

Cert load(const char* name) {
    x509_test::Bytes der = x509_test::pkits(name);
    const unsigned char* p = der.data();
    return Cert(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// Gives an empty string when the identifier is absent or does not decode, so a test should make
// sure it is not empty before using it as an expected value.
std::string skid_hex(X509* x) {
    int crit = 0;
    auto* s = static_cast<ASN1_OCTET_STRING*>(X509_get_decoded_ext(x, 82, &crit, nullptr));
    std::string h = s != nullptr ? to_hex(s->data, static_cast<size_t>(s->length)) : "";
    ASN1_OCTET_STRING_destroy(s);
    return h;
}

struct AkidFree {
    void operator()(AUTHORITY_KEYID* a) const { AUTHORITY_KEYID_release(a); }
};
using Akid = std::unique_ptr<AUTHORITY_KEYID, AkidFree>;

Akid akid_of(const X509_EXTENSION* e) {
    // Decoding goes through a copy of the pointer, because the decoder advances the one it is
    // given and the extension must keep its own data pointer.
    const unsigned char* p = e->value.data;
    return Akid(AUTHORITY_KEYID_from_der(nullptr, &p, e->value.length));
}

TEST(X509v3Akid, FromIssuerCertificate) {
    Cert root = load("TrustAnchorRootCertificate");
    Cert ca = load("GoodCACert");
    ASSERT_NE(root, nullptr);
    ASSERT_NE(ca, nullptr);
    const std::string root_skid = skid_hex(root.get());
    ASSERT_FALSE(root_skid.empty());

    X509V3_CTX ctx{};
    // Issuer and subject are different certificates here, so the self-signed case does not apply.
    X509V3_set_ctx(&ctx, root.get(), ca.get(), nullptr, nullptr, 0);
    // A plain "issuer" is only a fallback: it is used when no key id was put in, so "keyid,
    // issuer" gives the key id alone. "issuer:always" adds it regardless. The issuer name and
    // serial go in together, so one flag covers both.
    struct Case {
        const char* value;
        bool keyid, issuer;
    } cases[] = {
        {"keyid", true, false},
        {"keyid, issuer", true, false},
        {"issuer", false, true},
        {"keyid, issuer:always", true, true},
        {"keyid:always", true, false},
    };
    for (const auto& c : cases) {
        Ext e = build("authorityKeyIdentifier", c.value, &ctx);
        ASSERT_NE(e, nullptr) << c.value;
        Akid a = akid_of(e.get());
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->keyid != nullptr, c.keyid) << c.value;
        if (a->keyid != nullptr) {
            EXPECT_EQ(to_hex(a->keyid->data, static_cast<size_t>(a->keyid->length)), root_skid);
        }
        EXPECT_EQ(a->issuer != nullptr, c.issuer) << c.value;
        EXPECT_EQ(a->serial != nullptr, c.issuer) << c.value;
        if (c.issuer) {
            ASSERT_EQ(VARNEL_sk_count(a->issuer), 1);
            const auto* g = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(a->issuer, 0));
            ASSERT_EQ(g->type, GEN_DIRNAME);
            // The field names the issuer of the issuer's certificate, which together with the
            // serial identifies that certificate. It is not the issuer's subject, though for this
            // self-signed root the two names are equal.
            EXPECT_EQ(X509_NAME_compare(g->d.directoryName, X509_get0_issuer(root.get())), 0);
            EXPECT_EQ(ASN1_INTEGER_compare(a->serial, X509_get0_serial(root.get())), 0);
        }
    }

    // The list form names the key id only when more follows.
    Ext both = build("authorityKeyIdentifier", "keyid, issuer:always", &ctx);
    std::string shown = list_form(both.get());
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(shown.rfind("keyid=", 0), 0u) << shown;
    EXPECT_NE(shown.find(";DirName="), std::string::npos) << shown;
    EXPECT_NE(shown.find(";serial=01"), std::string::npos) << shown;
    Ext only = build("authorityKeyIdentifier", "keyid", &ctx);
    EXPECT_EQ(list_form(only.get()).rfind("=", 0), 0u);
}

TEST(X509v3Akid, SelfSignedAndErrors) {
    Cert root = load("TrustAnchorRootCertificate");
    X509V3_CTX self{};
    // Giving the same certificate as issuer and subject is what makes the context self-signed.
    X509V3_set_ctx(&self, root.get(), root.get(), nullptr, nullptr, 0);
    // A self-signed certificate needs no key id unless asked for always.
    Ext plain = build("authorityKeyIdentifier", "keyid", &self);
    ASSERT_NE(plain, nullptr);
    // All three fields are optional, so leaving out the key id gives an empty SEQUENCE and not an
    // error.
    EXPECT_EQ(value_hex(plain.get()), "3000");
    Ext always = build("authorityKeyIdentifier", "keyid:always", &self);
    ASSERT_NE(always, nullptr);
    Akid a = akid_of(always.get());
    ASSERT_NE(a->keyid, nullptr);
    EXPECT_EQ(to_hex(a->keyid->data, static_cast<size_t>(a->keyid->length)), skid_hex(root.get()));

    // Without an identifier of its own, "always" fails.
    Cert bare(X509_create());
    X509V3_CTX none{};
    X509V3_set_ctx(&none, bare.get(), bare.get(), nullptr, nullptr, 0);
    EXPECT_EQ(build("authorityKeyIdentifier", "keyid:always", &none), nullptr);
    EXPECT_EQ(oldest_reason(), X509V3_R_UNABLE_TO_GET_ISSUER_KEYID);

    // The context has no issuer certificate either, yet the unknown option is what gets reported:
    // options are read before the certificate is asked for. The next build, with a valid option,
    // reaches that second check.
    EXPECT_EQ(build("authorityKeyIdentifier", "keyid, serial"), nullptr);
    EXPECT_EQ(oldest_reason(), X509V3_R_UNKNOWN_OPTION);
    EXPECT_EQ(oldest_data(), "name=serial");
    EXPECT_EQ(build("authorityKeyIdentifier", "keyid"), nullptr);
    EXPECT_EQ(oldest_reason(), X509V3_R_NO_ISSUER_CERTIFICATE);
    // "none" is accepted with no issuer certificate at hand.
    Ext empty = build("authorityKeyIdentifier", "none");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(value_hex(empty.get()), "3000");
    X509V3_CTX test = test_ctx(X509V3_CTX_TEST);
    Ext t = build("authorityKeyIdentifier", "keyid:always", &test);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(value_hex(t.get()), "3000");
}

TEST(X509v3Akid, DecodesEveryField) {
    // [0] keyid, [1] a DNS name, [2] serial 5.
    const tamzel_test::Bytes der = hex("3010 8002 aabb a107 8205 612e636f6d 820105");
    // The SEQUENCE holds 4 + 9 + 3 = 16 bytes, hex 10. Tag 82 appears twice with different
    // meanings: inside a1 it is the DNS name choice of a GeneralName, and at the outer level it is
    // the serial number.
    const unsigned char* p = der.data();
    Akid a(AUTHORITY_KEYID_from_der(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->keyid->length, 2);
    ASSERT_EQ(VARNEL_sk_count(a->issuer), 1);
    EXPECT_EQ(ASN1_INTEGER_value(a->serial), 5);
    unsigned char* out = nullptr;
    const int n = AUTHORITY_KEYID_to_der(a.get(), &out);
    // Encoding the decoded value again must give back the same bytes, which shows that no field
    // was lost or changed.
    EXPECT_EQ(to_hex(out, static_cast<size_t>(n)), to_hex(der));
    VARL_free(out);
    EXPECT_EQ(values_of(i2v_AUTHORITY_KEYID(nullptr, a.get(), nullptr)), "keyid=AA:BB;DNS=a.com;serial=05");
}

}  // namespace
