// The CMS types: every body of RFC 4134 re-encodes exactly, the "other"
// choices survive a round trip, the attribute encodings for signing and
// verifying, identifiers and the key-agreement shared info.
#include <gtest/gtest.h>

#include "support/cms_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace cms_test;

TEST(CmsTypes, EveryBodyOfTheExamplesReencodesExactly) {
    const struct {
        const char* file;
        int type;
    } rows[] = {{"5.1.bin", 23}, {"5.2.bin", 23}, {"6.0.bin", 25}, {"7.1.bin", 26}, {"7.2.bin", 26}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const Bytes der = rfc4134(r.file);
        Cms cms = cms_from_der(der);
        ASSERT_NE(cms, nullptr);
        EXPECT_EQ(OBJ_object_to_nid(CMS_content_type_of(cms.get())), r.type);
        // Comparing the whole encoding catches any field that was dropped, reordered or given
        // another length form, even where the type is right.
        EXPECT_EQ(der_of(cms.get()), der);
    }
    // The recipients of 5.2: key transport, then a KEK.
    Cms env = cms_from_der(rfc4134("5.2.bin"));
    VARNEL_PTR_STACK* ris = env->d.envelopedData->recipientInfos;
    // ASSERT, because the two lines below dereference elements 0 and 1.
    ASSERT_EQ(VARNEL_sk_count(ris), 2);
    EXPECT_EQ(static_cast<CMS_RecipientInfo*>(VARNEL_sk_value(ris, 0))->type, CMS_RECIPINFO_TRANS);
    EXPECT_EQ(static_cast<CMS_RecipientInfo*>(VARNEL_sk_value(ris, 1))->type, CMS_RECIPINFO_KEK);
}

TEST(CmsTypes, UnknownContentTypesAreHeldAsAny) {
    // SEQUENCE { OID 1.3.6.1.4.1.99999.3, [0] { INTEGER 5 } }
    const Bytes oid = {0x2b, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8d, 0x1f, 0x03};
    // The length is 2 + 9 + 5 = 16: the OID header, its nine bytes, and the five bytes of the
    // wrapped INTEGER. All lengths stay below 128, so one byte holds each.
    Bytes msg = {0x30, static_cast<uint8_t>(2 + oid.size() + 5), 0x06, static_cast<uint8_t>(oid.size())};
    msg.insert(msg.end(), oid.begin(), oid.end());
    msg.insert(msg.end(), {0xa0, 0x03, 0x02, 0x01, 0x05});
    Cms cms = cms_from_der(msg);
    ASSERT_NE(cms, nullptr);
    ASSERT_NE(cms->d.other, nullptr);
    EXPECT_EQ(cms->d.other->type, V_ASN1_INTEGER);
    EXPECT_EQ(der_of(cms.get()), msg);
    ERR_empty_queue();
    // The message can be held and written back, but an unknown type has no known place for its
    // content, so the getter returns null and says why.
    EXPECT_EQ(CMS_get0_content(cms.get()), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_CONTENT_TYPE);

    // Without its [0] content a ContentInfo does not decode, known type or not.
    for (const Bytes& bare : {Bytes{0x30, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x07, 0x02},
                              Bytes{0x30, 0x0b, 0x06, 0x09, 0x2b, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8d, 0x1f, 0x03}}) {
        const unsigned char* p = bare.data();
        EXPECT_EQ(CMS_ContentInfo_decode(nullptr, &p, static_cast<long>(bare.size())), nullptr);
    }
}

TEST(CmsTypes, SignedAttributesSortForSigningAndKeepTheirOrderForVerifying) {
    // A messageDigest of four bytes encodes shorter than a contentType, so
    // it sorts first; stored the other way round.
    VARNEL_PTR_STACK* attrs = VARNEL_sk_create_empty();
    const unsigned char md[4] = {1, 2, 3, 4};
    X509_ATTRIBUTE* digest = X509_ATTRIBUTE_create_by_NID(nullptr, 51, V_ASN1_OCTET_STRING, md, 4);
    X509_ATTRIBUTE* type = X509_ATTRIBUTE_create_by_NID(nullptr, 50, V_ASN1_OBJECT, OBJ_nid2obj(21), -1);
    ASSERT_NE(digest, nullptr);
    ASSERT_NE(type, nullptr);
    VARNEL_sk_append(attrs, type);
    VARNEL_sk_append(attrs, digest);
    // The encoder allocates the buffer because out starts as null, so it is copied and released
    // here. A failed encoding comes back as an empty vector.
    auto encode = [&](const ASN1_ITEM_DEF* it) {
        unsigned char* out = nullptr;
        const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(attrs), &out, it);
        Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
        CRYPTO_mem_release(out, __FILE__, __LINE__);
        return b;
    };
    const Bytes verify_form = encode(CMS_Attributes_Verify_item());
    ASSERT_FALSE(verify_form.empty());
    // 0x31 is the universal SET tag. Signatures over attributes cover this form, not the implicit
    // [0] tag they carry inside a signer info.
    EXPECT_EQ(verify_form[0], 0x31);
    EXPECT_EQ(VARNEL_sk_value(attrs, 0), type);
    // Encoding for signing also reorders the list itself, so what is later stored has the order
    // that was signed. Encoding for verifying must not do that: a sender's order has to be
    // digested as received.
    const Bytes sign_form = encode(CMS_Attributes_Sign_item());
    EXPECT_EQ(sign_form[0], 0x31);
    EXPECT_EQ(sign_form.size(), verify_form.size());
    // Equal size but different bytes: the same two attributes in the other order. Both elements
    // begin with 0x30, so their length bytes decide the sorting.
    EXPECT_NE(sign_form, verify_form);
    // The list now holds the signed order, and both forms agree.
    EXPECT_EQ(VARNEL_sk_value(attrs, 0), digest);
    EXPECT_EQ(encode(CMS_Attributes_Verify_item()), sign_form);
    VARNEL_sk_release_all(attrs, [](void* a) { X509_ATTRIBUTE_destroy(static_cast<X509_ATTRIBUTE*>(a)); });
}

TEST(CmsTypes, KeyIdentifierSignerIdsAreImplicitOctetStrings) {
    Cert alice = rfc4134_cert("AliceRSASignByCarl");
    auto* sid = reinterpret_cast<CMS_SignerIdentifier*>(ASN1_item_create(CMS_SignerIdentifier_item()));
    ASSERT_EQ(varl_cms_set1_SignerIdentifier(sid, alice.get(), CMS_SIGNERINFO_KEYIDENTIFIER, nullptr), 1);
    unsigned char* out = nullptr;
    const int n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE*>(sid), &out, CMS_SignerIdentifier_item());
    ASSERT_GT(n, 2);
    // 0x80 is context tag 0, primitive. It replaces the OCTET STRING tag, so the key identifier
    // follows the length directly, with no 0x04 inside.
    EXPECT_EQ(out[0], 0x80);
    // n counts the tag and the single length byte as well, hence the 2.
    EXPECT_EQ(out[1], n - 2);
    EXPECT_EQ(varl_cms_sid_cert_compare(sid, alice.get()), 0);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    // The same object is switched from one kind of identifier to the other, so setting must
    // replace the earlier choice.
    ASSERT_EQ(varl_cms_set1_SignerIdentifier(sid, alice.get(), CMS_SIGNERINFO_ISSUER_SERIAL, nullptr), 1);
    EXPECT_EQ(varl_cms_sid_cert_compare(sid, alice.get()), 0);
    Cert bob = rfc4134_cert("BobRSASignByCarl");
    EXPECT_NE(varl_cms_sid_cert_compare(sid, bob.get()), 0);
    ERR_empty_queue();
    // 7 is neither of the two kinds used above, so the call returns 0 with a reason. sid remains
    // the test's to release.
    EXPECT_EQ(varl_cms_set1_SignerIdentifier(sid, alice.get(), 7, nullptr), 0);
    EXPECT_EQ(newest_reason(), CMS_R_UNKNOWN_ID);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(sid), CMS_SignerIdentifier_item());
}

TEST(CmsTypes, SharedInfoCarriesTheKeyLengthInBits) {
    X509_ALGOR* wrap = X509_ALGOR_create();
    // V_ASN1_UNDEF leaves the parameters out altogether, not as a NULL, which is why the
    // identifier expected below holds only an OID.
    ASSERT_EQ(X509_ALGOR_assign(wrap, OBJ_txt2obj("2.16.840.1.101.3.4.1.5", 1), V_ASN1_UNDEF, nullptr), 1);
    const struct {
        int keylen;
        bool ukm;
        Bytes tail;
    } rows[] = {{16, false, {0xa2, 0x06, 0x04, 0x04, 0x00, 0x00, 0x00, 0x80}},
                {32, false, {0xa2, 0x06, 0x04, 0x04, 0x00, 0x00, 0x01, 0x00}},
                {24, true, {0xa2, 0x06, 0x04, 0x04, 0x00, 0x00, 0x00, 0xc0}}};
    ASN1_OCTET_STRING* ukm = ASN1_OCTET_STRING_create();
    ASN1_STRING_set(ukm, "ukm!", 4);
    for (const auto& r : rows) {
        // Null again for each row, so the encoder allocates a new buffer; it is released as soon
        // as it has been copied.
        unsigned char* der = nullptr;
        const int n = varl_cms_SharedInfo_to_der(&der, wrap, r.ukm ? ukm : nullptr, r.keylen);
        ASSERT_GT(n, 0);
        const Bytes b(der, der + n);
        CRYPTO_mem_release(der, __FILE__, __LINE__);
        // SEQUENCE { AlgorithmIdentifier (13 bytes), [0] ukm?, [2] length }
        const Bytes alg = {0x30, 0x0b, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x01, 0x05};
        Bytes want = {0x30, 0};
        want.insert(want.end(), alg.begin(), alg.end());
        if (r.ukm) want.insert(want.end(), {0xa0, 0x06, 0x04, 0x04, 'u', 'k', 'm', '!'});
        want.insert(want.end(), r.tail.begin(), r.tail.end());
        // The length is filled in last: 13 + 8 = 21 without ukm, 13 + 8 + 8 = 29 with it. Both fit
        // the one-byte form.
        want[1] = static_cast<uint8_t>(want.size() - 2);
        EXPECT_EQ(b, want) << r.keylen;
    }
    ASN1_STRING_destroy(ukm);
    X509_ALGOR_destroy(wrap);
}

}  // namespace
