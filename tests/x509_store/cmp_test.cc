// Orders and hashes of certificates, CRLs and names, and the list builders.
#include <cctype>
#include <cstring>

#include "internal/err.h"
#include "internal/pkey_der.h"
#include "tests/x509_store/store_fixtures.h"
#include "tests/x509_vfy/vfy_fixtures.h"
#include "varnel/err.h"
#include "varnel/evp.h"

namespace {

using namespace store_test;
using x509_test::pkits;

// ---- the directory hash, computed here from its definition ----

// One DER element: tag, content.
struct Tlv {
    int tag;
    const unsigned char* p;
    size_t len;
};

bool next_tlv(const unsigned char*& p, const unsigned char* end, Tlv* t) {
    if (end - p < 2)
        return false;
    t->tag = *p++;
    size_t len = *p++;
    if (len & 0x80) {
        size_t n = len & 0x7f;
        len = 0;
        while (n--) {
            if (p == end)
                return false;
            len = len << 8 | *p++;
        }
    }
    if (static_cast<size_t>(end - p) < len)
        return false;
    t->p = p;
    t->len = len;
    p += len;
    return true;
}

void put_tlv(Bytes& out, int tag, const Bytes& body) {
    out.push_back(static_cast<unsigned char>(tag));
    if (body.size() < 128) {
        out.push_back(static_cast<unsigned char>(body.size()));
    } else {
        ASSERT_LT(body.size(), 65536u);
        if (body.size() > 255)
            out.insert(out.end(), {0x82, static_cast<unsigned char>(body.size() >> 8)});
        else
            out.push_back(0x81);
        out.push_back(static_cast<unsigned char>(body.size()));
    }
    out.insert(out.end(), body.begin(), body.end());
}

// RFC 5280 7.1 style canonical form of a Name whose values are ASCII
// strings: each value as a UTF8String folded to lower case with leading
// and trailing spaces removed and inner runs of spaces made one; the RDN
// SETs one after another, without the outer SEQUENCE.
bool canonical(const Bytes& name_der, Bytes* out) {
    const unsigned char* p = name_der.data();
    Tlv name;
    if (!next_tlv(p, name_der.data() + name_der.size(), &name) || name.tag != 0x30)
        return false;
    const unsigned char* q = name.p;
    const unsigned char* end = name.p + name.len;
    Tlv rdn;
    while (q < end) {
        if (!next_tlv(q, end, &rdn) || rdn.tag != 0x31)
            return false;
        Bytes set_body;
        const unsigned char* r = rdn.p;
        Tlv atv;
        while (r < rdn.p + rdn.len) {
            if (!next_tlv(r, rdn.p + rdn.len, &atv) || atv.tag != 0x30)
                return false;
            const unsigned char* s = atv.p;
            Tlv oid, value;
            if (!next_tlv(s, atv.p + atv.len, &oid) || !next_tlv(s, atv.p + atv.len, &value))
                return false;
            if (value.tag != 0x13 && value.tag != 0x0c && value.tag != 0x16)
                return false;
            std::string v;
            for (size_t i = 0; i < value.len; i++) {
                char c = static_cast<char>(value.p[i]);
                if (c & 0x80)
                    return false;
                if (c == ' ' && (v.empty() || v.back() == ' '))
                    continue;
                v.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            }
            while (!v.empty() && v.back() == ' ')
                v.pop_back();
            Bytes seq;
            put_tlv(seq, 0x06, Bytes(oid.p, oid.p + oid.len));
            put_tlv(seq, 0x0c, Bytes(v.begin(), v.end()));
            put_tlv(set_body, 0x30, seq);
        }
        put_tlv(*out, 0x31, set_body);
    }
    return true;
}

Bytes name_der(const X509_NAME* n) {
    const unsigned char* der = nullptr;
    size_t len = 0;
    EXPECT_EQ(X509_NAME_get0_encoding(n, &der, &len), 1);
    return Bytes(der, der + len);
}

unsigned long hash_by_definition(const Bytes& canon) {
    unsigned char md[64];
    size_t mdlen = 0;
    EXPECT_EQ(EVP_DigestQuick(nullptr, "SHA1", nullptr, canon.data(), canon.size(), md, &mdlen), 1);
    return md[0] | static_cast<unsigned long>(md[1]) << 8 | static_cast<unsigned long>(md[2]) << 16 |
           static_cast<unsigned long>(md[3]) << 24;
}

TEST(X509StoreHash, PkitsSubjectAndIssuerHashesMatchTheDefinition) {
    int checked = 0;
    for (const char* name : x509_test::kPkitsNames) {
        SCOPED_TRACE(name);
        Cert x = cert(name);
        ASSERT_NE(x, nullptr);
        for (const X509_NAME* n : {X509_get0_subject(x.get()), X509_get0_issuer(x.get())}) {
            Bytes canon;
            if (!canonical(name_der(n), &canon))
                continue;  // values outside ASCII strings
            checked++;
            int ok = 0;
            EXPECT_EQ(X509_NAME_dir_hash(n, nullptr, nullptr, &ok), hash_by_definition(canon));
            EXPECT_EQ(ok, 1);
        }
        EXPECT_EQ(X509_subject_dir_hash(x.get()),
                  X509_NAME_dir_hash(X509_get0_subject(x.get()), nullptr, nullptr, nullptr));
        EXPECT_EQ(X509_issuer_dir_hash(x.get()),
                  X509_NAME_dir_hash(X509_get0_issuer(x.get()), nullptr, nullptr, nullptr));
    }
    EXPECT_GT(checked, 20);
}

TEST(X509StoreHash, Md5HashesReadTheDer) {
    Cert x = cert("GoodCACert");
    ASSERT_NE(x, nullptr);
    Bytes der = name_der(X509_get0_subject(x.get()));
    unsigned char md[64];
    size_t mdlen = 0;
    ASSERT_EQ(EVP_DigestQuick(nullptr, "MD5", nullptr, der.data(), der.size(), md, &mdlen), 1);
    unsigned long want = md[0] | static_cast<unsigned long>(md[1]) << 8 | static_cast<unsigned long>(md[2]) << 16 |
                         static_cast<unsigned long>(md[3]) << 24;
    EXPECT_EQ(X509_subject_md5_hash(x.get()), want);
    EXPECT_EQ(X509_NAME_md5_hash(X509_get0_subject(x.get())), want);
    EXPECT_NE(X509_issuer_md5_hash(x.get()), want);

    // Issuer text and serial bytes.
    char text[256];
    ASSERT_NE(X509_NAME_oneline(X509_get0_issuer(x.get()), text, sizeof text), nullptr);
    std::string in(text);
    const ASN1_INTEGER* serial = X509_get0_serial(x.get());
    in.append(reinterpret_cast<const char*>(serial->data), static_cast<size_t>(serial->length));
    ASSERT_EQ(EVP_DigestQuick(nullptr, "MD5", nullptr, in.data(), in.size(), md, &mdlen), 1);
    want = md[0] | static_cast<unsigned long>(md[1]) << 8 | static_cast<unsigned long>(md[2]) << 16 |
           static_cast<unsigned long>(md[3]) << 24;
    EXPECT_EQ(X509_issuer_serial_md5_hash(x.get()), want);
}

// ---- orders ----

TEST(X509StoreCmp, CertificateOrders) {
    Cert a = cert("GoodCACert");
    Cert a2 = cert("GoodCACert");
    Cert b = cert("ValidCertificatePathTest1EE");
    ASSERT_TRUE(a && a2 && b);
    EXPECT_EQ(X509_compare(a.get(), a.get()), 0);
    EXPECT_EQ(X509_compare(a.get(), a2.get()), 0);  // two records of one certificate
    int ab = X509_compare(a.get(), b.get());
    EXPECT_NE(ab, 0);
    EXPECT_EQ(X509_compare(b.get(), a.get()), -ab);
    EXPECT_NE(X509_issuer_compare(b.get(), a.get()), 0);
    EXPECT_NE(X509_subject_compare(a.get(), b.get()), 0);

    // Same issuer: the serial decides, then equal.
    Cert s5 = with_serial(a.get(), 5), s6 = with_serial(a.get(), 6);
    ASSERT_TRUE(s5 && s6);
    EXPECT_EQ(X509_issuer_serial_compare(s5.get(), s6.get()), -1);
    EXPECT_EQ(X509_issuer_serial_compare(s6.get(), s5.get()), 1);
    EXPECT_EQ(X509_issuer_serial_compare(s5.get(), s5.get()), 0);
    EXPECT_EQ(X509_issuer_serial_compare(s5.get(), nullptr), 1);
    EXPECT_EQ(X509_issuer_serial_compare(nullptr, s5.get()), -1);
    EXPECT_EQ(X509_issuer_serial_compare(nullptr, nullptr), 0);
    EXPECT_NE(X509_compare(s5.get(), s6.get()), 0);
}

TEST(X509StoreCmp, EditedBodiesAreComparedAfresh) {
    Cert a = cert("GoodCACert");
    Cert b = cert("GoodCACert");
    ASSERT_TRUE(a && b);
    ASSERT_EQ(X509_compare(a.get(), b.get()), 0);  // fingerprints now cached
    // An edit after caching leaves the old fingerprint; the bodies differ.
    ASN1_INTEGER_assign_long(X509_get_serial(b.get()), 77);
    b->cert_info.enc.modified = 1;
    EXPECT_NE(X509_compare(a.get(), b.get()), 0);
    EXPECT_EQ(X509_compare(a.get(), b.get()), -X509_compare(b.get(), a.get()));
}

TEST(X509StoreCmp, CrlOrders) {
    Crl root = crl("TrustAnchorRootCRL");
    Crl root2 = crl("TrustAnchorRootCRL");
    Crl good = crl("GoodCACRL");
    ASSERT_TRUE(root && root2 && good);
    EXPECT_EQ(X509_CRL_fingerprint_compare(root.get(), root2.get()), 0);
    int r = X509_CRL_fingerprint_compare(root.get(), good.get());
    EXPECT_NE(r, 0);
    EXPECT_EQ(X509_CRL_fingerprint_compare(good.get(), root.get()), -r);
    EXPECT_EQ(X509_CRL_fingerprint_compare(root.get(), nullptr), -2);
    EXPECT_EQ(X509_CRL_issuer_compare(root.get(), root2.get()), 0);
    EXPECT_NE(X509_CRL_issuer_compare(root.get(), good.get()), 0);
    Cert ca = cert("GoodCACert");
    EXPECT_EQ(X509_NAME_compare(X509_CRL_get0_issuer(good.get()), X509_get0_subject(ca.get())), 0);
}

// ---- searching and building lists ----

struct ListFree {
    void operator()(VARNEL_PTR_STACK* s) const { VARNEL_sk_release(s); }
};
using List = std::unique_ptr<VARNEL_PTR_STACK, ListFree>;

X509* at(VARNEL_PTR_STACK* s, int i) { return static_cast<X509*>(VARNEL_sk_value(s, i)); }

TEST(X509StoreList, FindByIssuerSerialAndSubject) {
    Cert root = cert("TrustAnchorRootCertificate"), ca = cert("GoodCACert"), ee = cert("ValidCertificatePathTest1EE");
    List l(VARNEL_sk_create_empty());
    VARNEL_sk_append(l.get(), root.get());
    VARNEL_sk_append(l.get(), nullptr);
    VARNEL_sk_append(l.get(), ca.get());
    VARNEL_sk_append(l.get(), ee.get());
    EXPECT_EQ(X509_find_by_issuer_serial(l.get(), X509_get0_issuer(ee.get()), X509_get0_serial(ee.get())), ee.get());
    Cert other = with_serial(ee.get(), 4242);
    EXPECT_EQ(X509_find_by_issuer_serial(l.get(), X509_get0_issuer(ee.get()), X509_get0_serial(other.get())), nullptr);
    EXPECT_EQ(X509_find_by_issuer_serial(l.get(), X509_get0_subject(ee.get()), X509_get0_serial(ee.get())), nullptr);
    EXPECT_EQ(X509_find_by_issuer_serial(nullptr, X509_get0_issuer(ee.get()), X509_get0_serial(ee.get())), nullptr);
    EXPECT_EQ(X509_find_by_subject_name(l.get(), X509_get0_subject(ca.get())), ca.get());
    EXPECT_EQ(X509_find_by_subject_name(l.get(), X509_get0_issuer(root.get())), root.get());
}

TEST(X509StoreList, AddCertFlags) {
    Cert a = cert("TrustAnchorRootCertificate"), b = cert("GoodCACert"), c = cert("ValidCertificatePathTest1EE");
    Cert b_again = cert("GoodCACert");
    List l(VARNEL_sk_create_empty());
    EXPECT_EQ(X509_add_cert(l.get(), b.get(), 0), 1);
    EXPECT_EQ(X509_add_cert(l.get(), c.get(), X509_ADD_PREPEND), 1);
    ASSERT_EQ(VARNEL_sk_count(l.get()), 2);
    EXPECT_EQ(at(l.get(), 0), c.get());
    // An equal certificate (another record) is not added again.
    EXPECT_EQ(X509_add_cert(l.get(), b_again.get(), X509_ADD_NO_DUP), 1);
    EXPECT_EQ(VARNEL_sk_count(l.get()), 2);
    // A self-signed root is skipped with 1, a CA certificate added.
    EXPECT_EQ(X509_add_cert(l.get(), a.get(), X509_ADD_NO_SELF_SIGNED), 1);
    EXPECT_EQ(VARNEL_sk_count(l.get()), 2);
    // With a reference taken.
    EXPECT_EQ(X509_add_cert(l.get(), a.get(), X509_ADD_UP_REF), 1);
    EXPECT_EQ(a->references, 2);
    X509_release(a.get());

    ERR_empty_queue();
    EXPECT_EQ(X509_add_cert(nullptr, a.get(), 0), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), ERR_R_PASSED_NULL_PARAMETER);
}

TEST(X509StoreList, AddCertsKeepsTheSourceOrderAtTheFront) {
    Cert a = cert("TrustAnchorRootCertificate"), b = cert("GoodCACert"), c = cert("ValidCertificatePathTest1EE");
    List src(VARNEL_sk_create_empty());
    VARNEL_sk_append(src.get(), a.get());
    VARNEL_sk_append(src.get(), b.get());
    List dst(VARNEL_sk_create_empty());
    VARNEL_sk_append(dst.get(), c.get());
    ASSERT_EQ(X509_add_certs(dst.get(), src.get(), X509_ADD_PREPEND), 1);
    ASSERT_EQ(VARNEL_sk_count(dst.get()), 3);
    EXPECT_EQ(at(dst.get(), 0), a.get());
    EXPECT_EQ(at(dst.get(), 1), b.get());
    EXPECT_EQ(at(dst.get(), 2), c.get());
    EXPECT_EQ(X509_add_certs(dst.get(), nullptr, 0), 1);
    EXPECT_EQ(X509_add_certs(nullptr, src.get(), 0), 0);

    VARNEL_PTR_STACK* made = nullptr;
    ASSERT_EQ(varl_x509_add_cert_list_new(&made, src.get(), 0), 1);
    List owned(made);
    ASSERT_EQ(VARNEL_sk_count(made), 2);
    EXPECT_EQ(at(made, 0), a.get());
}

TEST(X509StoreList, ChainCopyTakesReferences) {
    Cert a = cert("TrustAnchorRootCertificate"), b = cert("GoodCACert");
    List src(VARNEL_sk_create_empty());
    VARNEL_sk_append(src.get(), a.get());
    VARNEL_sk_append(src.get(), b.get());
    VARNEL_PTR_STACK* copy = X509_chain_copy_refs(src.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(VARNEL_sk_count(copy), 2);
    EXPECT_EQ(a->references, 2);
    EXPECT_EQ(b->references, 2);
    VARNEL_sk_release_all(copy, [](void* p) { X509_release(static_cast<X509*>(p)); });
    EXPECT_EQ(a->references, 1);
}

TEST(X509StoreList, PrivateKeyMatchReportsWhy) {
    Cert a = cert("GoodCACert");
    ERR_empty_queue();
    EXPECT_EQ(X509_check_private_key(nullptr, nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
    ERR_empty_queue();
}

}  // namespace
