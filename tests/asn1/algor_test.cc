// Algorithm identifiers (absent versus NULL parameters, RFC 4055 and
// RFC 5754), MGF1 parameters, digest infos (RFC 8017) and validity.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "internal/digest_records.h"
#include "varnel/evp.h"
#include "support/hex.h"
#include "tests/asn1/asn1_test_util.h"
#include "varnel/asn1.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/stack.h"

namespace {

using tamzel_test::Bytes;
using tamzel_test::hex;
using tamzel_test::to_hex;
using asn1_test::der_hex;

// SHA-256 with a NULL parameter and without one (RFC 5754 section 2: both
// forms must be accepted), sha256WithRSAEncryption (RFC 4055 section 5) and
// MGF1 with SHA-256 (RFC 4055 section 2.1).
constexpr char kSha256Null[] = "300d06096086480165030402010500";
// Without the two bytes 05 00 the content shrinks from 13 to 11 bytes, so the SEQUENCE length is
// 0b and not 0d.
constexpr char kSha256Absent[] = "300b0609608648016503040201";
constexpr char kRsaSha256[] = "300d06092a864886f70d01010b0500";
// The parameter is a complete SHA-256 identifier: 11 bytes of OID and 15 of inner SEQUENCE make
// the outer length 1a, or 26.
constexpr char kMgf1Sha256[] = "301a06092a864886f70d010108300d06096086480165030402010500";

// Returns a new identifier that the caller destroys, or null when the DER is refused. The caller
// has to check for null, as no failure is recorded here.
X509_ALGOR* decode(const std::string& h) {
    Bytes in = hex(h);
    const unsigned char* p = in.data();
    X509_ALGOR* a = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(in.size()));
    if (a != nullptr) {
        // A successful decode moves p past what it consumed, so this catches trailing bytes left
        // unread.
        EXPECT_EQ(p, in.data() + in.size());
    }
    return a;
}

// Each form must come back unchanged from decoding, encoding and cloning. An absent parameter
// turned into NULL, or the reverse, would change the encoded bytes.
TEST(Asn1Algor, AbsentAndNullParametersStayApart) {
    const struct {
        const char* der;
        int ptype;
    } cases[] = {{kSha256Null, V_ASN1_NULL}, {kSha256Absent, V_ASN1_UNDEF}, {kRsaSha256, V_ASN1_NULL},
                 {kMgf1Sha256, V_ASN1_SEQUENCE}};
    for (const auto& c : cases) {
        X509_ALGOR* a = decode(c.der);
        ASSERT_NE(a, nullptr) << c.der;
        const ASN1_OBJECT* obj = nullptr;
        // 99 and the fake pointer below are values X509_ALGOR_read would not produce, so a result
        // it fails to store is noticed. The pointer is only compared, never followed.
        int ptype = 99;
        const void* pval = reinterpret_cast<const void*>(1);
        X509_ALGOR_read(&obj, &ptype, &pval, a);
        // The object is lent, not copied: it belongs to a and must not be freed separately.
        EXPECT_EQ(obj, a->algorithm);
        EXPECT_EQ(ptype, c.ptype) << c.der;
        if (c.ptype == V_ASN1_UNDEF) {
            EXPECT_EQ(pval, reinterpret_cast<const void*>(1));  // left alone
        }
        EXPECT_EQ(der_hex(a, X509_ALGOR_item()), c.der);
        X509_ALGOR* copy = X509_ALGOR_clone(a);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(X509_ALGOR_compare(a, copy), 0);
        EXPECT_EQ(der_hex(copy, X509_ALGOR_item()), c.der);
        X509_ALGOR_destroy(copy);
        X509_ALGOR_destroy(a);
    }
    X509_ALGOR* with_null = decode(kSha256Null);
    X509_ALGOR* without = decode(kSha256Absent);
    X509_ALGOR* other = decode(kRsaSha256);
    EXPECT_NE(X509_ALGOR_compare(with_null, without), 0);
    // Checked in both orders, because the missing parameter may be on either side of the
    // comparison.
    EXPECT_NE(X509_ALGOR_compare(without, with_null), 0);
    EXPECT_NE(X509_ALGOR_compare(with_null, other), 0);
    X509_ALGOR* without2 = decode(kSha256Absent);
    // Two absent parameters count as equal, although neither side has a value to compare.
    EXPECT_EQ(X509_ALGOR_compare(without, without2), 0);
    X509_ALGOR_destroy(with_null);
    X509_ALGOR_destroy(without);
    X509_ALGOR_destroy(without2);
    X509_ALGOR_destroy(other);
}

// Follows one identifier through successive assignments, so each step starts from the parameter
// the previous one left.
TEST(Asn1Algor, AssignReadAndCopy) {
    const int sha256 = OBJ_short_name_to_nid("SHA256");
    ASSERT_NE(sha256, 0);
    X509_ALGOR* a = X509_ALGOR_create();
    ASSERT_NE(a, nullptr);
    // A null identifier is refused with 0.
    EXPECT_EQ(X509_ALGOR_assign(nullptr, nullptr, 0, nullptr), 0);

    // Type 0 on an identifier without parameter leaves an empty record,
    // which is not written.
    ASSERT_EQ(X509_ALGOR_assign(a, OBJ_nid2obj(sha256), 0, nullptr), 1);
    ASSERT_NE(a->parameter, nullptr);
    EXPECT_EQ(a->parameter->type, -1);
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), kSha256Absent);

    ASSERT_EQ(X509_ALGOR_assign(a, OBJ_nid2obj(sha256), V_ASN1_NULL, nullptr), 1);
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), kSha256Null);
    int ptype = 0;
    // Results the caller does not want may be passed as null.
    X509_ALGOR_read(nullptr, &ptype, nullptr, a);
    EXPECT_EQ(ptype, V_ASN1_NULL);

    // Type 0 keeps the parameter; -1 removes it.
    ASSERT_EQ(X509_ALGOR_assign(a, OBJ_nid2obj(sha256), 0, nullptr), 1);
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), kSha256Null);
    ASSERT_EQ(X509_ALGOR_assign(a, OBJ_nid2obj(sha256), V_ASN1_UNDEF, nullptr), 1);
    EXPECT_EQ(a->parameter, nullptr);
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), kSha256Absent);

    // A parameter of another type, owned by the identifier.
    ASN1_OCTET_STRING* os = ASN1_OCTET_STRING_create();
    ASSERT_EQ(ASN1_OCTET_STRING_assign(os, reinterpret_cast<const unsigned char*>("\x01\x02"), 2), 1);
    // The identifier takes over os, which is why the test never frees it; destroying a releases
    // both.
    ASSERT_EQ(X509_ALGOR_assign(a, OBJ_nid2obj(sha256), V_ASN1_OCTET_STRING, os), 1);
    // The OCTET STRING adds four bytes, 04 02 01 02, to the 11 of the OID, hence the length 0f.
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), "300f060960864801650304020104020102");

    X509_ALGOR* b = X509_ALGOR_create();
    ASSERT_EQ(X509_ALGOR_copy_into(b, a), 1);
    EXPECT_EQ(X509_ALGOR_compare(a, b), 0);
    // The value is a deep copy. With a shared pointer, destroying both identifiers would free the
    // same string twice.
    EXPECT_NE(b->parameter->value.ptr, a->parameter->value.ptr);
    EXPECT_EQ(der_hex(b, X509_ALGOR_item()), "300f060960864801650304020104020102");
    // Copying an identifier without parameter clears the destination's.
    X509_ALGOR* plain = decode(kSha256Absent);
    // b still holds the OCTET STRING from the copy above, so this shows that the old parameter is
    // dropped and not kept.
    ASSERT_EQ(X509_ALGOR_copy_into(b, plain), 1);
    EXPECT_EQ(b->parameter, nullptr);
    EXPECT_EQ(X509_ALGOR_copy_into(nullptr, plain), 0);
    EXPECT_EQ(X509_ALGOR_copy_into(b, nullptr), 0);
    X509_ALGOR_destroy(plain);
    X509_ALGOR_destroy(b);
    X509_ALGOR_destroy(a);
}

TEST(Asn1Algor, Mgf1ParametersDecode) {
    X509_ALGOR* mgf1 = decode(kMgf1Sha256);
    ASSERT_NE(mgf1, nullptr);
    // The decoded hash identifier is a separate object with its own destroy call; mgf1 stays valid
    // and is released on its own.
    X509_ALGOR* inner = X509_ALGOR_mgf1_decode(mgf1);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(der_hex(inner, X509_ALGOR_item()), kSha256Null);
    X509_ALGOR_destroy(inner);
    X509_ALGOR_destroy(mgf1);

    X509_ALGOR* not_mgf1 = decode(kRsaSha256);
    // The object must be MGF1 itself; a different algorithm gives null, whatever its parameter.
    EXPECT_EQ(X509_ALGOR_mgf1_decode(not_mgf1), nullptr);
    X509_ALGOR_destroy(not_mgf1);
    EXPECT_EQ(X509_ALGOR_mgf1_decode(nullptr), nullptr);
    // MGF1 whose parameter is not a SEQUENCE.
    X509_ALGOR* odd = decode("300d06092a864886f70d0101080500");
    // The identifier decodes well, since its parameter may be of any type. Only the MGF1 decoder
    // below objects to the NULL.
    ASSERT_NE(odd, nullptr);
    EXPECT_EQ(X509_ALGOR_mgf1_decode(odd), nullptr);
    X509_ALGOR_destroy(odd);
    // Drops errors the refused inputs may have queued, so that they do not reach a later test.
    ERR_empty_queue();
}

TEST(Asn1Algor, ListsRoundTrip) {
    // The two elements take 13 and 15 bytes with their headers, which gives the list length 1c, or
    // 28.
    const std::string der = std::string("301c") + kSha256Absent + kRsaSha256;
    Bytes in = hex(der);
    const unsigned char* p = in.data();
    VARNEL_PTR_STACK* list = X509_ALGORS_from_der(nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(VARNEL_sk_count(list), 2);
    EXPECT_EQ(der_hex(list, X509_ALGORS_item()), der);
    // The list has no destroy function of its own here; releasing it through its item frees the
    // identifiers along with the stack.
    ASN1_item_release(reinterpret_cast<ASN1_VALUE_st*>(list), X509_ALGORS_item());
}

TEST(Asn1DigestInfo, Rfc8017Sha256Prefix) {
    // The DER prefix of a SHA-256 DigestInfo (RFC 8017 section 9.2, note 1)
    // followed by the digest of "abc" (FIPS 180-2 appendix B.1).
    const std::string digest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    // The outer length 31 is 49 bytes: 15 for the identifier with its NULL and 34 for the OCTET
    // STRING, whose header 04 20 announces the 32 digest bytes.
    const std::string der = "3031300d060960864801650304020105000420" + digest;
    Bytes in = hex(der);
    const unsigned char* p = in.data();
    X509_SIG* sig = X509_SIG_from_der(nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(sig, nullptr);
    const X509_ALGOR* alg = nullptr;
    const ASN1_OCTET_STRING* dg = nullptr;
    X509_SIG_read(sig, &alg, &dg);
    ASSERT_NE(alg, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(alg->algorithm), OBJ_short_name_to_nid("SHA256"));
    EXPECT_EQ(to_hex(dg->data, static_cast<size_t>(dg->length)), digest);
    X509_ALGOR* malg = nullptr;
    ASN1_OCTET_STRING* mdg = nullptr;
    X509_SIG_read_mutable(sig, &malg, &mdg);
    // Both readers lend the same members of sig, so neither result is freed and a change through
    // the mutable one alters sig.
    EXPECT_EQ(malg, alg);
    EXPECT_EQ(mdg, dg);
    EXPECT_EQ(der_hex(sig, X509_SIG_item()), der);
    X509_SIG_destroy(sig);

    // A fresh digest info has no object yet and cannot be written.
    X509_SIG* fresh = X509_SIG_create();
    ASSERT_NE(fresh, nullptr);
    ASSERT_NE(fresh->algor, nullptr);
    // 0 is the nid of the undefined object, which a new identifier holds until one is assigned.
    EXPECT_EQ(OBJ_object_to_nid(fresh->algor->algorithm), 0);
    EXPECT_EQ(fresh->digest->length, 0);
    // Emptied first, so that the reason read below can only come from the failed encoding.
    ERR_empty_queue();
    EXPECT_EQ(der_hex(fresh, X509_SIG_item()), "len:-1");
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_ILLEGAL_ZERO_CONTENT);
    X509_SIG_destroy(fresh);
}

TEST(Asn1Validity, EitherTimeType) {
    // The content is 32 bytes: 15 for a UTCTime of 13 characters and 17 for a GeneralizedTime of
    // 15. Each field keeps its own type when written back.
    const std::string der = "3020170d3233303130323033303430355a180f32303530303130313030303030305a";
    Bytes in = hex(der);
    const unsigned char* p = in.data();
    X509_VAL* val = X509_VAL_from_der(nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(val, nullptr);
    EXPECT_EQ(val->notBefore->type, V_ASN1_UTCTIME);
    EXPECT_EQ(val->notAfter->type, V_ASN1_GENERALIZEDTIME);
    // -1 means the first time is earlier. The two are compared as times, although their types and
    // text lengths differ.
    EXPECT_EQ(ASN1_TIME_compare_times(val->notBefore, val->notAfter), -1);
    EXPECT_EQ(der_hex(val, X509_VAL_item()), der);
    X509_VAL_destroy(val);
    // An OCTET STRING in place of a time is refused.
    Bytes bad = hex("3020040d3233303130323033303430355a180f32303530303130313030303030305a");
    p = bad.data();
    EXPECT_EQ(X509_VAL_from_der(nullptr, &p, static_cast<long>(bad.size())), nullptr);
    // A failed decode leaves the caller's pointer at the start of the input.
    EXPECT_EQ(p, bad.data());
    ERR_empty_queue();
}

// Application-made digest methods standing for SHA-1 and SHA-256, the
// second also without parameters; the name registry finds the plain ones.
constexpr int kSha1 = 0;
constexpr int kSha256 = 1;
// This one never enters the registry, so a lookup by name or object finds the plain SHA-256 record
// instead.
constexpr int kSha256NoParam = 2;
EVP_MD* g_mds[3];

// Looks the record up when called, so it is valid only between SetUp and TearDown.
const EVP_MD* as_md(const int& which) { return g_mds[which]; }

// Swaps the registry's SHA-1 and SHA-256 entries for records made by the test. The registry is
// shared by the whole process, so TearDown has to restore it for the tests that follow.
class Asn1AlgorDigests : public ::testing::Test {
protected:
    void SetUp() override {
        // The registry is filled first, so these records replace the built-in ones.
        ASSERT_NE(EVP_find_digest_by_name("SHA1"), nullptr);
        g_mds[kSha1] = EVP_MD_app_new(OBJ_short_name_to_nid("SHA1"), 0);
        g_mds[kSha256] = EVP_MD_app_new(OBJ_short_name_to_nid("SHA256"), 0);
        g_mds[kSha256NoParam] = EVP_MD_app_new(OBJ_short_name_to_nid("SHA256"), 0);
        // The flag asks for an identifier with no parameter at all, where the plain record gets an
        // explicit NULL.
        ASSERT_EQ(EVP_MD_app_set_flags(g_mds[kSha256NoParam], EVP_MD_FLAG_DIGALGID_ABSENT), 1);
        // The name table holds its data as const char pointers, hence the cast. It stores the
        // pointer itself, so the record must outlive the entry.
        ASSERT_EQ(OBJ_NAME_insert("SHA1", OBJ_NAME_TYPE_MD_METH, reinterpret_cast<const char*>(g_mds[kSha1])), 1);
        ASSERT_EQ(OBJ_NAME_insert("SHA256", OBJ_NAME_TYPE_MD_METH, reinterpret_cast<const char*>(g_mds[kSha256])), 1);
    }
    void TearDown() override {
        // The built-in digests go back before the records are freed; in the other order the
        // registry would point at freed memory for a while.
        EVP_register_digest(EVP_builtin_sha1());
        EVP_register_digest(EVP_builtin_sha256());
        for (EVP_MD*& md : g_mds) {
            EVP_MD_app_free(md);
            md = nullptr;
        }
        ERR_empty_queue();
    }
};

TEST_F(Asn1AlgorDigests, IdentifiersOfDigests) {
    X509_ALGOR* a = nullptr;
    // a starts as null and receives a new identifier, which the test owns.
    ASSERT_EQ(X509_ALGOR_new_for_md(&a, as_md(kSha256)), 1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), kSha256Null);
    // Assigning to the same identifier must also remove the NULL left by the first digest.
    ASSERT_EQ(X509_ALGOR_assign_md(a, as_md(kSha256NoParam)), 1);
    EXPECT_EQ(der_hex(a, X509_ALGOR_item()), kSha256Absent);
    X509_ALGOR_destroy(a);

    // SHA-1 and no digest make nothing and succeed.
    X509_ALGOR* untouched = reinterpret_cast<X509_ALGOR*>(1);
    EXPECT_EQ(X509_ALGOR_new_for_md(&untouched, as_md(kSha1)), 1);
    EXPECT_EQ(X509_ALGOR_new_for_md(&untouched, nullptr), 1);
    // The fake pointer survives both calls, so success alone does not tell a caller that an
    // identifier was made.
    EXPECT_EQ(untouched, reinterpret_cast<X509_ALGOR*>(1));
}

// Builds MGF1 parameters from a digest, decodes them and finds the digest again, with and without
// the inner NULL.
TEST_F(Asn1AlgorDigests, Mgf1RoundTrip) {
    const struct {
        const int* md;
        const char* der;
        const char* inner;
    } cases[] = {
        {&kSha256, kMgf1Sha256, kSha256Null},
        {&kSha256NoParam, "301806092a864886f70d010108300b0609608648016503040201", kSha256Absent},
    };
    for (const auto& c : cases) {
        X509_ALGOR* mgf1 = nullptr;
        ASSERT_EQ(X509_ALGOR_mgf1_for_md(&mgf1, as_md(*c.md)), 1);
        ASSERT_NE(mgf1, nullptr);
        EXPECT_EQ(der_hex(mgf1, X509_ALGOR_item()), c.der);
        X509_ALGOR* inner = X509_ALGOR_mgf1_decode(mgf1);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(der_hex(inner, X509_ALGOR_item()), c.inner);
        // The lookup goes through the object identifier, so even the identifier made from
        // kSha256NoParam leads to the registered record.
        EXPECT_EQ(varl_x509_algor_get_md(inner), as_md(kSha256));
        X509_ALGOR_destroy(inner);
        X509_ALGOR_destroy(mgf1);
    }
    X509_ALGOR* mgf1 = reinterpret_cast<X509_ALGOR*>(1);
    EXPECT_EQ(X509_ALGOR_mgf1_for_md(&mgf1, as_md(kSha1)), 1);
    // Unlike X509_ALGOR_new_for_md, this call overwrites the caller's pointer with null when SHA-1
    // needs no identifier.
    EXPECT_EQ(mgf1, nullptr);
}

TEST_F(Asn1AlgorDigests, DigestOfAnIdentifier) {
    // A missing identifier stands for the default, SHA-1. The result is the built-in method and
    // not the record registered in SetUp, so no name lookup takes place.
    EXPECT_EQ(varl_x509_algor_get_md(nullptr), EVP_builtin_sha1());
    Bytes in = hex(kRsaSha256);
    const unsigned char* p = in.data();
    X509_ALGOR* rsa = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(rsa, nullptr);
    // A signature identifier names its digest through the registry's alias.
    EXPECT_EQ(varl_x509_algor_get_md(rsa), as_md(kSha256));
    X509_ALGOR_destroy(rsa);
    // rsaEncryption names no digest.
    in = hex("300d06092a864886f70d0101010500");
    p = in.data();
    rsa = X509_ALGOR_from_der(nullptr, &p, static_cast<long>(in.size()));
    ASSERT_NE(rsa, nullptr);
    // An unknown digest is an error with a queued reason, unlike a missing identifier, which has a
    // default.
    EXPECT_EQ(varl_x509_algor_get_md(rsa), nullptr);
    EXPECT_EQ(asn1_test::newest_reason(), ASN1_R_UNKNOWN_DIGEST);
    X509_ALGOR_destroy(rsa);
}

}  // namespace
