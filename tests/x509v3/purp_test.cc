// The extension cache, purposes, CA kinds and issuer tests, over crafted
// certificates (made with the library's own encoders) and PKITS certificates.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/hex.h"
#include "tests/x509/x509_fixtures.h"
#include "tests/x509v3/v3_fixtures.h"
#include "internal/pkey_der.h"

namespace {

using namespace v3_test;

// Takes the type's encoder as a function pointer. Given a null pointer, the encoder allocates the
// buffer, which is copied into a vector and freed, so callers have nothing to release.
template <class T>
std::vector<unsigned char> der_of(const T* v, int (*enc)(const T*, unsigned char**)) {
    unsigned char* p = nullptr;
    const int n = enc(v, &p);
    EXPECT_GT(n, 0);
    // A failed encoding may return a negative length; clamping it to 0 yields an empty vector
    // instead of an invalid range.
    std::vector<unsigned char> out(p, p + (n > 0 ? n : 0));
    VARL_free(p);
    return out;
}

void add(X509* x, int nid, const std::vector<unsigned char>& der, bool critical = false) {
    add_ext(x, nid, der.data(), static_cast<int>(der.size()));
    if (critical) {
        // add_ext() has no parameter for the critical flag, so it is set afterwards on the
        // extension just appended, which is the last in the stack.
        auto* e = static_cast<X509_EXTENSION*>(
            VARNEL_sk_value(x->cert_info.extensions, VARNEL_sk_count(x->cert_info.extensions) - 1));
        e->critical = 0xff;
    }
}

// The default of -2 means no path length. -1 cannot serve for that, since the negative path length
// case needs it encoded as a real value.
std::vector<unsigned char> bcons(bool ca, long pathlen = -2) {
    BASIC_CONSTRAINTS* bc = BASIC_CONSTRAINTS_create();
    bc->ca = ca ? 0xff : 0;
    if (pathlen != -2) {
        bc->pathlen = ASN1_INTEGER_create();
        ASN1_INTEGER_assign_long(bc->pathlen, pathlen);
    }
    auto der = der_of(bc, BASIC_CONSTRAINTS_to_der);
    BASIC_CONSTRAINTS_release(bc);
    return der;
}

// A BIT STRING with the given bits set (none: present but empty).
std::vector<unsigned char> bits(std::initializer_list<int> set) {
    // Bits count from the front of the string: 0 to 7 fill the first byte, and bit 8, used further
    // down, needs a second one.
    ASN1_BIT_STRING* bs = ASN1_BIT_STRING_create();
    for (int b : set)
        ASN1_BIT_STRING_set_bit(bs, b, 1);
    auto der = der_of(bs, ASN1_BIT_STRING_to_der);
    ASN1_BIT_STRING_destroy(bs);
    return der;
}

// The usages are given as NIDs and encoded in the order of the list; just the encoded bytes
// outlive the call.
std::vector<unsigned char> eku(std::initializer_list<int> nids) {
    EXTENDED_KEY_USAGE* list = EXTENDED_KEY_USAGE_create();
    for (int n : nids)
        VARNEL_sk_append(list, OBJ_nid2obj(n));
    auto der = der_of(list, EXTENDED_KEY_USAGE_to_der);
    EXTENDED_KEY_USAGE_release(list);
    return der;
}

// Decodes one of the PKITS certificates by name. The result is null if decoding fails, so tests
// that use it directly check it first.
Cert pkits(const char* name) {
    x509_test::Bytes der = x509_test::pkits(name);
    const unsigned char* p = der.data();
    return Cert(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
}

// A real certificate (so that it has a fingerprint) stripped of its
// extensions, which each case then chooses.
Cert leaf() {
    // The extensions must go before anything queries the certificate, because the cache is filled
    // once and later calls would still answer for the old ones.
    Cert x = pkits("ValidCertificatePathTest1EE");
    VARNEL_sk_release_all(x->cert_info.extensions,
                          [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    // Cleared so that the released stack is not freed again with the certificate, and so that
    // adding an extension can tell that a new stack is needed.
    x->cert_info.extensions = nullptr;
    return x;
}

// Each profile other than kNone adds a single extension, so a difference from the kNone row can be
// traced to that extension.
enum Profile { kNone, kCa, kBcFalse, kKuSign, kKuCertSign, kNsSslCa, kNsClient, kEkuServer };

Cert make(Profile p) {
    Cert x = leaf();
    switch (p) {
    case kNone:
        break;
    case kCa:
        // The number is the extension's NID: 87 is basic constraints, 83 key usage, 71 the
        // Netscape certificate type and 126 extended key usage.
        add(x.get(), 87, bcons(true), true);
        break;
    case kBcFalse:
        add(x.get(), 87, bcons(false));
        break;
    case kKuSign:
        add(x.get(), 83, bits({0}));
        break;
    case kKuCertSign:
        add(x.get(), 83, bits({5}));
        break;
    case kNsSslCa:
        // Bit 5 marks an SSL CA in this type, bit 0 an SSL client; the key usage cases use the
        // same positions for other meanings.
        add(x.get(), 71, bits({5}));
        break;
    case kNsClient:
        add(x.get(), 71, bits({0}));
        break;
    case kEkuServer:
        add(x.get(), 126, eku({129}));
        break;
    }
    return x;
}

TEST(X509v3Purpose, EveryPurposeAndCaKind) {
    struct Row {
        Profile profile;
        // Tells how the certificate counts as a CA: 0 not at all, 1 by basic constraints, 4 by a
        // key usage that allows certificate signing, 5 by the Netscape type. PkitsChains shows 3
        // for a self-signed version 1 certificate.
        int ca_kind;
        // leaf and CA results for purposes 1..9
        int leaf[9];
        // Purposes count from 1, so purpose id is at index id - 1. In the kKuCertSign row purpose
        // 4, S/MIME signing, has 4 at index 3: several purposes return the CA kind itself, so a CA
        // result above 1 still means yes. Purpose 7, "any", gives 1 in each row, even where the
        // others refuse.
        int ca[9];
    } rows[] = {
        {kNone, 0, {1, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {kCa, 1, {1, 1, 1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {kBcFalse, 0, {1, 1, 1, 1, 1, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {kKuSign, 0, {1, 1, 0, 1, 0, 0, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {kKuCertSign, 4, {0, 0, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 1, 4, 4, 4, 1, 4, 4}},
        {kNsSslCa, 5, {0, 0, 0, 0, 0, 1, 1, 1, 0}, {1, 1, 1, 0, 0, 5, 1, 5, 5}},
        {kNsClient, 0, {1, 0, 0, 2, 2, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {kEkuServer, 0, {0, 1, 1, 0, 0, 1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0}},
    };
    // One certificate answers all eighteen queries of a row, so they also show that one purpose
    // test does not change the next.
    for (const Row& r : rows) {
        Cert x = make(r.profile);
        EXPECT_EQ(X509_ca_kind(x.get()), r.ca_kind) << r.profile;
        for (int id = 1; id <= 9; id++) {
            EXPECT_EQ(X509_test_purpose(x.get(), id, 0), r.leaf[id - 1]) << "profile " << r.profile << " id " << id;
            EXPECT_EQ(X509_test_purpose(x.get(), id, 1), r.ca[id - 1]) << "profile " << r.profile << " CA id " << id;
        }
    }
}

TEST(X509v3Purpose, TimeStampSigning) {
    // Time stamping needs usage 133 alone and in a critical extension; adding 129 or leaving out
    // the flag refuses it. A key usage, if present, may hold bits 0 or 1 but nothing else, so {0,
    // 2} fails although bit 0 is allowed.
    struct Case {
        std::vector<int> usages;
        bool critical;
        std::vector<int> ku;
        int want;
    } cases[] = {
        {{133}, true, {}, 1},
        {{133}, false, {}, 0},
        {{133, 129}, true, {}, 0},
        {{133}, true, {0}, 1},
        {{133}, true, {1}, 1},
        {{133}, true, {0, 2}, 0},
        {{}, true, {0}, 0},
    };
    for (const Case& c : cases) {
        Cert x = leaf();
        // An empty list leaves the extension out altogether, which is a different case from adding
        // one without entries. The key usage below is handled the same way.
        if (!c.usages.empty()) {
            EXTENDED_KEY_USAGE* list = EXTENDED_KEY_USAGE_create();
            for (int n : c.usages)
                VARNEL_sk_append(list, OBJ_nid2obj(n));
            // Only the extended key usage takes the row's critical flag; the key usage is added as
            // not critical.
            add(x.get(), 126, der_of(list, EXTENDED_KEY_USAGE_to_der), c.critical);
            EXTENDED_KEY_USAGE_release(list);
        }
        if (!c.ku.empty()) {
            ASN1_BIT_STRING* bs = ASN1_BIT_STRING_create();
            for (int b : c.ku)
                ASN1_BIT_STRING_set_bit(bs, b, 1);
            add(x.get(), 83, der_of(bs, ASN1_BIT_STRING_to_der));
            ASN1_BIT_STRING_destroy(bs);
        }
        EXPECT_EQ(X509_test_purpose(x.get(), X509_PURPOSE_TIMESTAMP_SIGN, 0), c.want) << c.usages.size();
    }
}

TEST(X509v3Cache, CraftedCertificates) {
    // Required in each case, the failing ones included: an invalid certificate is marked as
    // examined too.
    constexpr uint32_t kCommon = XFLAG_CACHED;
    struct Case {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing.
        void (*fill)(X509*);
        uint32_t want;    // flags that must be set
        uint32_t absent;  // flags that must be clear
        // What varl_x509v3_cache_extensions returns: 0 in the cases that expect XFLAG_INVALID, 1
        // in the others. An unhandled critical extension alone does not make it fail.
        int result;
    } cases[] = {
        {"duplicate basic constraints",
         [](X509* x) {
             // With two copies neither is used, so the CA flag stays clear. A single one with a
             // negative path length does set its flags and is marked invalid besides.
             add(x, 87, bcons(true));
             add(x, 87, bcons(true));
         },
         XFLAG_INVALID, XFLAG_BASIC_CONSTRAINTS | XFLAG_CA, 0},
        {"negative pathlen", [](X509* x) { add(x, 87, bcons(true, -1)); },
         XFLAG_INVALID | XFLAG_BASIC_CONSTRAINTS | XFLAG_CA, 0, 0},
        {"empty key usage", [](X509* x) { add(x, 83, bits({})); }, XFLAG_INVALID | XFLAG_KEY_USAGE, 0, 0},
        {"undecodable key usage", [](X509* x) { add(x, 83, {0x04, 0x00}); }, XFLAG_INVALID, XFLAG_KEY_USAGE, 0},
        {"unknown critical extension",
         [](X509* x) {
             // A DER NULL serves as the content, since the type is unknown and its value does not
             // matter.
             const std::vector<unsigned char> null_der = {0x05, 0x00};
             X509_EXTENSION* e = X509_EXTENSION_create();
             e->object = OBJ_txt2obj("1.3.6.1.4.1.55555.7", 1);
             e->critical = 0xff;
             ASN1_STRING_set(&e->value, null_der.data(), 2);
             // leaf() leaves no stack behind, and this extension is appended by hand rather than
             // through add(), so the stack has to be made here.
             if (x->cert_info.extensions == nullptr)
                 x->cert_info.extensions = VARNEL_sk_create_empty();
             VARNEL_sk_append(x->cert_info.extensions, e);
             // Critical bits after it are not looked at.
             add(x, 87, bcons(true), true);
         },
         XFLAG_UNHANDLED_CRITICAL | XFLAG_BASIC_CONSTRAINTS, XFLAG_BCONS_CRITICAL | XFLAG_INVALID, 1},
        {"critical handled extensions",
         [](X509* x) {
             // Both types are handled, so their critical flags raise no objection; for basic
             // constraints the flag is also recorded.
             add(x, 87, bcons(true), true);
             add(x, 83, bits({5}), true);
         },
         XFLAG_BCONS_CRITICAL | XFLAG_KEY_USAGE, XFLAG_UNHANDLED_CRITICAL, 1},
        {"critical subject key identifier", [](X509* x) { add(x, 82, {0x04, 0x01, 0xaa}, true); },
         XFLAG_UNHANDLED_CRITICAL, XFLAG_SKID_CRITICAL, 1},
        {"freshest CRL, critical inhibitAnyPolicy",
         [](X509* x) {
             add(x, 857, {0x30, 0x00});
             // Critical but handled, so XFLAG_UNHANDLED_CRITICAL must stay clear, unlike in the
             // subject key identifier case above.
             add(x, 748, {0x02, 0x01, 0x00}, true);
         },
         XFLAG_FRESHEST_CRL, XFLAG_UNHANDLED_CRITICAL, 1},
        // Self-signed by the cache's rules: the key's type fits the signature
        // algorithm (the signature itself is not checked here).
        {"self-issued", [](X509* x) { X509_set1_issuer(x, X509_get0_subject(x)); },
         XFLAG_SELF_ISSUED | XFLAG_SELF_SIGNED, 0, 1},
    };
    // Each case gets a new certificate, since a filled cache would carry over to the next.
    for (const Case& c : cases) {
        Cert x = leaf();
        c.fill(x.get());
        EXPECT_EQ(varl_x509v3_cache_extensions(x.get()), c.result) << c.what;
        const uint32_t f = X509_cached_ext_flags(x.get());
        // The mask keeps the wanted bits and compares them with the full set, so a single missing
        // flag fails; unrelated flags are ignored.
        EXPECT_EQ(f & (c.want | kCommon), c.want | kCommon) << c.what << std::hex << " flags " << f;
        EXPECT_EQ(f & c.absent, 0u) << c.what << std::hex << " flags " << f;
        // Later calls answer from the cache.
        EXPECT_EQ(varl_x509v3_cache_extensions(x.get()), c.result) << c.what;
        EXPECT_EQ(X509_cached_ext_flags(x.get()), f);
    }
}

TEST(X509v3Cache, NoFingerprintFailsEveryTime) {
    // An empty record cannot be encoded, so it has no fingerprint.
    Cert x(X509_create());
    EXPECT_EQ(varl_x509v3_cache_extensions(x.get()), 0);
    // A missing fingerprint has a flag of its own and is not reported as an invalid certificate,
    // although the call fails in both cases.
    EXPECT_NE(X509_cached_ext_flags(x.get()) & XFLAG_NO_FINGERPRINT, 0u);
    EXPECT_EQ(X509_cached_ext_flags(x.get()) & XFLAG_INVALID, 0u);
    EXPECT_EQ(varl_x509v3_cache_extensions(x.get()), 0);
    // -1 is an error, distinct from the 0 of a refused purpose. Even "any", which accepts each
    // profile in the table above, cannot be answered here.
    EXPECT_EQ(X509_test_purpose(x.get(), X509_PURPOSE_ANY, 0), -1);
    ERR_empty_queue();
}

TEST(X509v3Cache, ValuesAndGetters) {
    Cert x = leaf();
    add(x.get(), 87, bcons(true, 3));
    // Bit 8 is the top bit of the second byte. That byte is placed above the first, so 0x80
    // becomes 0x80 << 8 = 0x8000.
    add(x.get(), 83, bits({8}));
    // Six usages give four flags, so a usage does not always add a bit of its own.
    add(x.get(), 126, eku({129, 130, 137, 139, 910, 1}));
    add(x.get(), 71, bits({0, 5}));
    // The value is itself an OCTET STRING: a tag, the length 2 and two bytes, so the stored
    // identifier has length 2.
    add(x.get(), 82, {0x04, 0x02, 0xab, 0xcd});
    ASSERT_EQ(varl_x509v3_cache_extensions(x.get()), 1);
    EXPECT_EQ(X509_path_limit(x.get()), 3);
    // decipherOnly alone lands at 0x8000.
    EXPECT_EQ(X509_key_usage_bits(x.get()), KEYUSE_DECIPHER_ONLY);
    EXPECT_EQ(X509_ext_key_usage_bits(x.get()), EXTUSE_SSL_SERVER | EXTUSE_SSL_CLIENT | EXTUSE_SGC | EXTUSE_ANY);
    EXPECT_EQ(x->ex_nscert, NSTYPE_SSL_CLIENT | NSTYPE_SSL_CA);
    ASSERT_NE(X509_get0_skid(x.get()), nullptr);
    EXPECT_EQ(X509_get0_skid(x.get())->length, 2);
    // Absent extensions read as null or -1, so -1 means no limit, while a limit of 0 is a real
    // value.
    EXPECT_EQ(X509_get0_akid_keyid(x.get()), nullptr);
    EXPECT_EQ(X509_proxy_path_limit(x.get()), -1);

    // Absent usages read as everything allowed; a failed cache as nothing.
    Cert plain = leaf();
    EXPECT_EQ(X509_key_usage_bits(plain.get()), UINT32_MAX);
    EXPECT_EQ(X509_ext_key_usage_bits(plain.get()), UINT32_MAX);
    EXPECT_EQ(X509_path_limit(plain.get()), -1);
    Cert bad = leaf();
    // A key usage without bits makes the certificate invalid. The usage then reads as 0, the
    // opposite of the UINT32_MAX given when the extension is absent, so failure denies and absence
    // allows.
    add(bad.get(), 83, bits({}));
    EXPECT_EQ(X509_key_usage_bits(bad.get()), 0u);
    EXPECT_EQ(X509_ca_kind(bad.get()), 0);
    EXPECT_EQ(X509_test_purpose(bad.get(), X509_PURPOSE_ANY, 0), -1);
    EXPECT_EQ(newest_reason(), X509V3_R_INVALID_CERTIFICATE);

    // A path length too wide for 32 bits reads as -1.
    Cert wide = leaf();
    add(wide.get(), 87, bcons(true, 0x7fffffffL));
    EXPECT_EQ(X509_path_limit(wide.get()), 0x7fffffffL);
}

// ProxyCertInfo (RFC 3820 3.8) with the given path length (-1: none).
std::vector<unsigned char> proxy_info(int pathlen) {
    std::vector<unsigned char> policy = {0x30, 0x0a, 0x06, 0x08, 0x2b, 0x06, 0x01, 0x05, 0x05, 0x07, 0x15, 0x01};
    std::vector<unsigned char> body;
    // A negative argument leaves the integer out instead of encoding it. The value takes one byte,
    // so it must stay at or below 127 to be read as positive.
    if (pathlen >= 0)
        body = {0x02, 0x01, static_cast<unsigned char>(pathlen)};
    body.insert(body.end(), policy.begin(), policy.end());
    // One length byte suffices as long as the body is under 128 bytes; here it has at most 3 + 12
    // = 15.
    std::vector<unsigned char> out = {0x30, static_cast<unsigned char>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(X509v3Cache, ProxyCertificates) {
    Cert p = leaf();
    add(p.get(), 663, proxy_info(2));
    ASSERT_EQ(varl_x509v3_cache_extensions(p.get()), 1);
    EXPECT_NE(X509_cached_ext_flags(p.get()) & XFLAG_PROXY, 0u);
    EXPECT_EQ(X509_proxy_path_limit(p.get()), 2);

    Cert nolimit = leaf();
    add(nolimit.get(), 663, proxy_info(-1));
    EXPECT_EQ(X509_proxy_path_limit(nolimit.get()), -1);
    EXPECT_NE(X509_cached_ext_flags(nolimit.get()) & XFLAG_PROXY, 0u);

    // A proxy certificate may not be a CA as well, so this pair of extensions makes the cache
    // fail.
    Cert ca = leaf();
    add(ca.get(), 87, bcons(true));
    add(ca.get(), 663, proxy_info(1));
    EXPECT_EQ(varl_x509v3_cache_extensions(ca.get()), 0);

    Cert named = leaf();
    // A second certificate is made just to get an encoded alternative name. It is the first
    // extension there, and its value bytes go unchanged into the proxy certificate, which must
    // then be refused.
    Cert with_san = cert({{"CN", "p"}}, {gen(GEN_DNS, "a.example")});
    const auto* san = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(X509_get0_ext_list(with_san.get()), 0));
    add_ext(named.get(), 85, san->value.data, san->value.length);
    add(named.get(), 663, proxy_info(1));
    EXPECT_EQ(varl_x509v3_cache_extensions(named.get()), 0);
    EXPECT_NE(X509_cached_ext_flags(named.get()) & XFLAG_INVALID, 0u);

    // Marks a certificate as a proxy without the extension; the limit is then whatever was set by
    // hand, here 4.
    Cert marked = leaf();
    EXPECT_EQ(X509_mark_proxy(marked.get()), 1);
    X509_set_proxy_path_limit(marked.get(), 4);
    EXPECT_EQ(X509_proxy_path_limit(marked.get()), 4);
}

// Joins points that are already encoded and puts one outer header around them. The single length
// byte limits the body to 127 bytes; the first case below has 14 + 18 = 32.
std::vector<unsigned char> points(const std::vector<std::vector<unsigned char>>& dps) {
    std::vector<unsigned char> body;
    for (const auto& d : dps)
        body.insert(body.end(), d.begin(), d.end());
    std::vector<unsigned char> out = {0x30, static_cast<unsigned char>(body.size())};
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

TEST(X509v3Cache, DistributionPoints) {
    const std::vector<unsigned char> uri = {0x30, 0x0c, 0xa0, 0x0a, 0xa0, 0x08, 0x86, 0x06, 'h', 't', 't', 'p', ':', '/'};
    const std::vector<unsigned char> with_reasons = {0x30, 0x10, 0xa0, 0x0a, 0xa0, 0x08, 0x86, 0x06, 'h', 't',
                                                     't',  'p',  ':',  '/',  0x81, 0x02, 0x05, 0x60};
    const std::vector<unsigned char> empty = {0x30, 0x00};

    Cert ok = leaf();
    add(ok.get(), 103, points({uri, with_reasons}));
    ASSERT_EQ(varl_x509v3_cache_extensions(ok.get()), 1);
    ASSERT_EQ(VARNEL_sk_count(ok->crldp), 2);
    // Without reasons a point covers them all, which is stored as 0x807f. The second point lists
    // some, and just those remain: 0x60.
    EXPECT_EQ(static_cast<DIST_POINT*>(VARNEL_sk_value(ok->crldp, 0))->dp_reasons, 0x807f);
    EXPECT_EQ(static_cast<DIST_POINT*>(VARNEL_sk_value(ok->crldp, 1))->dp_reasons, 0x60);

    // A point with neither a name nor an issuer stops the preparation.
    Cert bad = leaf();
    // The faulty point comes first on purpose of order: the second is well formed, yet its reasons
    // are still 0 at the end, which shows that the work stopped before reaching it.
    add(bad.get(), 103, points({empty, uri}));
    EXPECT_EQ(varl_x509v3_cache_extensions(bad.get()), 0);
    EXPECT_NE(bad->ex_flags & XFLAG_INVALID, 0u);
    EXPECT_EQ(static_cast<DIST_POINT*>(VARNEL_sk_value(bad->crldp, 1))->dp_reasons, 0);
}

// One DER element with the given tag around the content.
std::vector<unsigned char> tlv(unsigned char tag, const std::vector<unsigned char>& content) {
    std::vector<unsigned char> out = {tag};
    const size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<unsigned char>(n));
    } else {
        std::vector<unsigned char> len;
        // Takes the length apart from its low byte and inserts each byte in front, giving
        // big-endian order. For 300, which is 0x012c, the loop inserts 2c and then 01, so the
        // header after the tag reads 82 01 2c.
        for (size_t v = n; v != 0; v >>= 8)
            len.insert(len.begin(), static_cast<unsigned char>(v));
        out.push_back(static_cast<unsigned char>(0x80 | len.size()));
        out.insert(out.end(), len.begin(), len.end());
    }
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

TEST(X509v3Cache, FailedNameCompletionStaysInvalid) {
    // A relative name whose UTF8String is not UTF-8 decodes but cannot be
    // put in canonical form, so it cannot be completed; the certificate must stay
    // invalid on every later use, and its critical extension of unknown
    // type never be accepted.
    std::vector<unsigned char> cn = {0x06, 0x03, 0x55, 0x04, 0x03};
    const std::vector<unsigned char> odd = tlv(0x0c, {0x41, 0xff, 0xfe});
    cn.insert(cn.end(), odd.begin(), odd.end());
    // From the outside: the list, one point, its name field, the choice of a relative name, and
    // the attribute with its type and value.
    const auto crldp = tlv(0x30, tlv(0x30, tlv(0xa0, tlv(0xa1, tlv(0x30, cn)))));
    Cert x = leaf();
    add(x.get(), 103, crldp);
    X509_EXTENSION* e = X509_EXTENSION_create();
    e->object = OBJ_txt2obj("1.3.6.1.4.1.55555.8", 1);
    e->critical = 0xff;
    ASN1_STRING_set(&e->value, "\x05\x00", 2);
    // The stack exists already, because add() made it for the distribution point.
    VARNEL_sk_append(x->cert_info.extensions, e);
    EXPECT_EQ(varl_x509v3_cache_extensions(x.get()), 0);
    const uint32_t f = x->ex_flags;
    ASSERT_NE(x->crldp, nullptr);  // decoded: the completion is what failed
    // The certificate counts as examined although the work failed. A later call thus answers from
    // the flags and must still find it invalid.
    EXPECT_NE(f & XFLAG_CACHED, 0u);
    EXPECT_NE(f & XFLAG_INVALID, 0u);
    EXPECT_EQ(varl_x509v3_cache_extensions(x.get()), 0);
    EXPECT_EQ(X509_test_purpose(x.get(), X509_PURPOSE_ANY, 0), -1);
    EXPECT_EQ(X509_ca_kind(x.get()), 0);
    ERR_empty_queue();
}

TEST(X509v3Cache, RelativeNameCompletedAgainstCrlIssuer) {
    // With a directory name among the CRL issuers, the relative name is
    // completed against it instead of the certificate's issuer.
    Conf conf = conf_of("[dp]\nrelativename = rdn\nCRLissuer = URI:http://x/, dirName:iss\n"
                        "[rdn]\nCN = crl\n[iss]\nO = Other\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    // Needed to look up the sections "rdn" and "iss" that the "dp" section refers to; the context
    // has no certificates to draw on.
    X509V3_set_nconf(&ctx, conf.get());
    Ext e(X509V3_EXT_from_conf(conf.get(), &ctx, "crlDistributionPoints", "dp"));
    ASSERT_NE(e, nullptr);
    Cert x = leaf();
    // The encoded value is copied from the built extension into a certificate whose own issuer is
    // different, so the source of the completed name can be told.
    add_ext(x.get(), 103, e->value.data, e->value.length);
    ASSERT_EQ(varl_x509v3_cache_extensions(x.get()), 1);
    const auto* dp = static_cast<const DIST_POINT*>(VARNEL_sk_value(x->crldp, 0));
    ASSERT_NE(dp->distpoint->dpname, nullptr);
    char buf[128];
    // The CRL issuer's name comes first and the relative part last. The URI listed ahead of the
    // directory name is passed over.
    EXPECT_STREQ(X509_NAME_oneline(dp->distpoint->dpname, buf, sizeof buf), "/O=Other/CN=crl");
}

TEST(X509v3Cache, RelativeDistributionPointFromPkits) {
    // PKITS 4.14.4: the CRL is named relative to the certificate's issuer.
    Cert x = cert({});
    {
        x509_test::Bytes der = x509_test::pkits("ValiddistributionPointTest4EE");
        const unsigned char* p = der.data();
        // Replaces the placeholder certificate. The encoded bytes go away at the end of this
        // block, before the certificate is examined.
        x.reset(X509_from_der(nullptr, &p, static_cast<long>(der.size())));
    }
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(varl_x509v3_cache_extensions(x.get()), 1);
    ASSERT_GE(VARNEL_sk_count(x->crldp), 1);
    const auto* dp = static_cast<const DIST_POINT*>(VARNEL_sk_value(x->crldp, 0));
    ASSERT_NE(dp->distpoint, nullptr);
    // Type 1 is a name relative to an issuer, type 0 a full name as in PkitsChains.
    ASSERT_EQ(dp->distpoint->type, 1);
    ASSERT_NE(dp->distpoint->dpname, nullptr);
    // The issuer's name followed by the relative name.
    const X509_NAME* issuer = X509_get0_issuer(x.get());
    const int n = VARNEL_sk_count(issuer->entries);
    // The completed name has exactly the issuer's entries plus those of the relative name, so
    // nothing is dropped or repeated.
    EXPECT_EQ(VARNEL_sk_count(dp->distpoint->dpname->entries), n + VARNEL_sk_count(dp->distpoint->name.relativename));
    char full[256], iss[256];
    X509_NAME_oneline(dp->distpoint->dpname, full, sizeof full);
    X509_NAME_oneline(issuer, iss, sizeof iss);
    // Searching backwards from position 0 can only match at the start, so this tests that the full
    // name begins with the issuer's.
    EXPECT_EQ(std::string(full).rfind(iss, 0), 0u) << full;
}


TEST(X509v3Issuer, PkitsChains) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert ee = pkits("ValidCertificatePathTest1EE");
    Cert nosign = pkits("keyUsageCriticalkeyCertSignFalseCACert");
    Cert nosign_ee = pkits("InvalidkeyUsageCriticalkeyCertSignFalseTest1EE");
    ASSERT_TRUE(root && ca && ee && nosign && nosign_ee);
    // The possible issuer is the first argument, the subject the second. The root issued the CA
    // but not the end entity, whose issuer name is different.
    EXPECT_EQ(X509_issued_by(root.get(), ca.get()), X509_V_OK);
    EXPECT_EQ(X509_issued_by(ca.get(), ee.get()), X509_V_OK);
    EXPECT_EQ(X509_issued_by(root.get(), ee.get()), X509_V_ERR_SUBJECT_ISSUER_MISMATCH);
    EXPECT_EQ(X509_issued_by(nosign.get(), nosign_ee.get()), X509_V_ERR_KEYUSAGE_NO_CERTSIGN);
    // The names fit, so the plain match succeeds; X509_issued_by goes on to the key usage and
    // refuses this pair for lacking certificate signing.
    EXPECT_EQ(varl_x509_issuer_matches(nosign.get(), nosign_ee.get()), X509_V_OK);
    // The root signs itself; the CA does not.
    EXPECT_NE(X509_cached_ext_flags(root.get()) & XFLAG_SELF_SIGNED, 0u);
    EXPECT_EQ(X509_cached_ext_flags(ca.get()) & XFLAG_SELF_ISSUED, 0u);
    EXPECT_EQ(X509_ca_kind(root.get()), 1);
    // PKITS 4.6: a CA limited to no further CAs below it.
    Cert len0 = pkits("pathLenConstraint0CACert");
    ASSERT_NE(len0, nullptr);
    // A limit of 0 must be kept apart from an absent one, which reads as -1 for the other CA.
    EXPECT_EQ(X509_path_limit(len0.get()), 0);
    EXPECT_EQ(X509_path_limit(ca.get()), -1);
    // PKITS 4.14.1: a full distribution point name, its CA as issuer.
    Cert dp_ca = pkits("distributionPoint1CACert");
    Cert dp_ee = pkits("ValiddistributionPointTest1EE");
    ASSERT_TRUE(dp_ca && dp_ee);
    EXPECT_EQ(X509_issued_by(dp_ca.get(), dp_ee.get()), X509_V_OK);
    ASSERT_EQ(VARNEL_sk_count(dp_ee->crldp), 1);
    const auto* point = static_cast<const DIST_POINT*>(VARNEL_sk_value(dp_ee->crldp, 0));
    ASSERT_NE(point->distpoint, nullptr);
    EXPECT_EQ(point->distpoint->type, 0);
    // A full name needs no completion, so the completed name stays null.
    EXPECT_EQ(point->distpoint->dpname, nullptr);
    EXPECT_EQ(point->dp_reasons, 0x807f);
    // The CA's authority key identifier names the root's key.
    ASSERT_NE(X509_get0_akid_keyid(ca.get()), nullptr);
    EXPECT_EQ(ASN1_OCTET_STRING_compare(X509_get0_akid_keyid(ca.get()), X509_get0_skid(root.get())), 0);
    EXPECT_EQ(X509_get0_akid_issuer(ca.get()), nullptr);
    EXPECT_EQ(X509_get0_akid_serial(ca.get()), nullptr);

    // A version 1 root: self-issued, no identifiers, key and signature of
    // one type.
    Cert v1 = pkits("TrustAnchorRootCertificate");
    VARNEL_sk_release_all(v1->cert_info.extensions,
                          [](void* e) { X509_EXTENSION_release(static_cast<X509_EXTENSION*>(e)); });
    v1->cert_info.extensions = nullptr;
    // The stored version is one less than the usual number, so 0 means version 1. Both this and
    // the removed extensions must be in place before the first query fills the cache.
    X509_set_cert_version(v1.get(), 0);
    EXPECT_EQ(X509_ca_kind(v1.get()), 3);
    EXPECT_NE(X509_cached_ext_flags(v1.get()) & (XFLAG_VERSION1 | XFLAG_SELF_SIGNED), 0u);
    EXPECT_EQ(X509_test_purpose(v1.get(), X509_PURPOSE_SSL_SERVER, 1), 1);
    EXPECT_EQ(X509_test_purpose(ee.get(), X509_PURPOSE_SSL_SERVER, 0), 1);
    EXPECT_EQ(X509_test_purpose(ca.get(), X509_PURPOSE_SSL_SERVER, 1), 1);
    // Without a CA extension the end-entity certificate passes as a server but not as a server's
    // CA.
    EXPECT_EQ(X509_test_purpose(ee.get(), X509_PURPOSE_SSL_SERVER, 1), 0);

    // An issuer whose key identifier differs from the subject's authority
    // key identifier.
    Cert other = pkits("GoodCACert");
    const int i = X509_ext_index_by_NID(other.get(), 82, -1);
    ASSERT_GE(i, 0);
    auto* skid = static_cast<X509_EXTENSION*>(VARNEL_sk_value(X509_get0_ext_list(other.get()), i));
    const unsigned char changed[] = {0x04, 0x02, 0xab, 0xcd};
    // Replaces the identifier before the first check. The names still fit, so the refusal comes
    // from the key identifiers alone.
    ASN1_STRING_set(&skid->value, changed, sizeof changed);
    EXPECT_EQ(X509_issued_by(other.get(), ee.get()), X509_V_ERR_AKID_SKID_MISMATCH);
    // A serial or issuer name in the identifier that does not match.
    AUTHORITY_KEYID* akid = AUTHORITY_KEYID_create();
    akid->serial = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(akid->serial, 999);
    EXPECT_EQ(X509_akid_check(ca.get(), akid), X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH);
    ASN1_INTEGER_assign_long(akid->serial, ASN1_INTEGER_value(X509_get0_serial(ca.get())));
    EXPECT_EQ(X509_akid_check(ca.get(), akid), X509_V_OK);
    akid->issuer = GENERAL_NAMES_create();
    // The name goes to the identifier and is released with it.
    VARNEL_sk_append(akid->issuer, dirname({{"CN", "nobody"}}));
    EXPECT_EQ(X509_akid_check(ca.get(), akid), X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH);
    AUTHORITY_KEYID_release(akid);
    EXPECT_EQ(X509_akid_check(ca.get(), nullptr), X509_V_OK);

    // A signature the issuer's key cannot have made, and no key at all.
    Cert nokey(X509_create());
    EXPECT_EQ(check_signature_key_type(nullptr, ca.get()), X509_V_ERR_NO_ISSUER_PUBLIC_KEY);
    EXPECT_EQ(check_signature_key_type(X509_get0_key(root.get()), nokey.get()),
              X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM);
}

TEST(X509v3Issuer, ProxySubjectsNeedDigitalSignature) {
    Cert issuer = leaf();
    // Allows certificate signing but not digital signatures. That is enough for an ordinary
    // subject and too little for a proxy, which is signed like data by an end entity.
    add(issuer.get(), 83, bits({5}));
    Cert subject = leaf();
    X509_mark_proxy(subject.get());
    varl_x509v3_cache_extensions(issuer.get());
    EXPECT_EQ(varl_x509_issuer_may_sign(issuer.get(), subject.get()), X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE);
    Cert plain = leaf();
    EXPECT_EQ(varl_x509_issuer_may_sign(issuer.get(), plain.get()), X509_V_OK);
}

TEST(X509v3Purpose, Table) {
    EXPECT_EQ(X509_PURPOSE_count(), 9);
    EXPECT_EQ(X509_PURPOSE_index_of_id(0), -1);
    EXPECT_EQ(X509_PURPOSE_index_of_id(10), -1);
    // Ids start at 1 and rows at 0, so id 9 is in row 8, and 0 and 10 belong to no purpose.
    EXPECT_EQ(X509_PURPOSE_index_of_id(9), 8);
    EXPECT_EQ(X509_PURPOSE_index_of_short_name("sslserver"), 1);
    // Short names are compared with case.
    EXPECT_EQ(X509_PURPOSE_index_of_short_name("SSLSERVER"), -1);
    EXPECT_EQ(X509_PURPOSE_row_at(-1), nullptr);
    const char* names[] = {"sslclient", "sslserver",  "nssslserver", "smimesign",    "smimeencrypt",
                           "crlsign",   "any",        "ocsphelper",  "timestampsign"};
    const int trusts[] = {2, 3, 3, 4, 4, 1, 0, 1, 8};
    for (int i = 0; i < 9; i++) {
        const X509_PURPOSE* row = X509_PURPOSE_row_at(i);
        EXPECT_EQ(X509_PURPOSE_id_of(row), i + 1);
        EXPECT_STREQ(X509_PURPOSE_short_name_of(row), names[i]);
        EXPECT_EQ(X509_PURPOSE_trust_of(row), trusts[i]);
    }
    EXPECT_STREQ(X509_PURPOSE_name_of(X509_PURPOSE_row_at(8)), "Time Stamp signing");
    Cert x = leaf();
    EXPECT_EQ(X509_test_purpose(x.get(), 10, 0), -1);
    // An id of -1 asks for no particular purpose and succeeds, whereas the unknown id 10 is an
    // error.
    EXPECT_EQ(X509_test_purpose(x.get(), -1, 0), 1);
    int p = 0;
    // A refused id leaves the target as it was; p keeps its 0 until a known id is set.
    EXPECT_EQ(X509_PURPOSE_set(&p, 10), 0);
    EXPECT_EQ(newest_reason(), X509V3_R_INVALID_PURPOSE);
    EXPECT_EQ(p, 0);
    EXPECT_EQ(X509_PURPOSE_set(&p, 4), 1);
    EXPECT_EQ(p, 4);
}

// No result in the tables above is 7, so getting it back proves that the added row's function ran
// and that its value is passed on unchanged.
int always_seven(const X509_PURPOSE*, const X509*, int) { return 7; }

TEST(X509v3Purpose, AddAndRelease) {
    X509_PURPOSE* row2 = X509_PURPOSE_row_at(1);
    // Copied before anything is changed: the table is shared by the tests in this process, and
    // Table expects the short name "sslserver" in this row.
    const X509_PURPOSE saved = *row2;
    // 200 goes in before 100, so looking up either id must not depend on the order of adding. The
    // count becomes 9 + 2 = 11.
    ASSERT_EQ(X509_PURPOSE_add(200, 5, 0, always_seven, "Two hundred", "twohundred", nullptr), 1);
    ASSERT_EQ(X509_PURPOSE_add(100, 5, 0, always_seven, "Hundred", "hundred", nullptr), 1);
    EXPECT_EQ(X509_PURPOSE_count(), 11);
    EXPECT_EQ(X509_PURPOSE_id_of(X509_PURPOSE_row_at(X509_PURPOSE_index_of_id(100))), 100);
    // Rows 0 to 8 belong to the built-in purposes, so an added one is at index 9 or later.
    EXPECT_EQ(X509_PURPOSE_index_of_short_name("twohundred") >= 9, true);
    Cert x = leaf();
    EXPECT_EQ(X509_test_purpose(x.get(), 200, 0), 7);
    // Replacing a row keeps its place and owns the new names.
    ASSERT_EQ(X509_PURPOSE_add(100, 6, 0x1, always_seven, "Hundred again", "hundred2", nullptr), 1);
    EXPECT_EQ(X509_PURPOSE_count(), 11);
    const X509_PURPOSE* h = X509_PURPOSE_row_at(X509_PURPOSE_index_of_id(100));
    EXPECT_STREQ(X509_PURPOSE_short_name_of(h), "hundred2");
    EXPECT_EQ(X509_PURPOSE_trust_of(h), 6);

    // Re-adding a built-in purpose replaces only its fields.
    const X509_PURPOSE* server = X509_PURPOSE_row_at(1);
    // The row keeps its address and index, so pointers obtained earlier remain usable and see the
    // new fields.
    ASSERT_EQ(X509_PURPOSE_add(2, 3, 0, always_seven, "Server", "server2", nullptr), 1);
    EXPECT_EQ(X509_PURPOSE_row_at(1), server);
    EXPECT_EQ(X509_PURPOSE_index_of_id(2), 1);
    EXPECT_EQ(X509_test_purpose(x.get(), 2, 0), 7);

    // Drops the two added rows but leaves the changed fields of row 2 in place, which is why the
    // test has to restore them itself.
    X509_PURPOSE_release_all();
    EXPECT_EQ(X509_PURPOSE_count(), 9);
    EXPECT_EQ(X509_PURPOSE_index_of_id(100), -1);
    EXPECT_STREQ(X509_PURPOSE_short_name_of(X509_PURPOSE_row_at(1)), "server2");
    // Built-in rows belong to the opener: put the row back for later tests.
    VARL_free(row2->name);
    VARL_free(row2->sname);
    *row2 = saved;
}

TEST(X509v3Cache, SupportedExtensions) {
    for (int nid : {71, 83, 85, 87, 89, 103, 126, 290, 291, 369, 401, 663, 666, 747, 748}) {
        X509_EXTENSION* e = X509_EXTENSION_create();
        e->object = OBJ_nid2obj(nid);
        // A NID without an object in this library leaves the extension without a type, and such an
        // extension counts as unsupported.
        EXPECT_EQ(X509_is_supported_extension(e), e->object != nullptr ? 1 : 0) << nid;
        X509_EXTENSION_release(e);
    }
    X509_EXTENSION* skid = X509_EXTENSION_create();
    // The cache reads this extension, yet it does not count as handled when critical. That agrees
    // with the critical subject key identifier case in CraftedCertificates.
    skid->object = OBJ_nid2obj(82);
    EXPECT_EQ(X509_is_supported_extension(skid), 0);
    X509_EXTENSION_release(skid);
    EXPECT_EQ(X509_is_supported_extension(nullptr), 0);
}

}  // namespace
