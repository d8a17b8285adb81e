// The messages of RFC 4134: each decodes, a DER one encodes back to the
// same bytes, every signature verifies with the example certificates, and
// the RSA signers are reproduced byte for byte.
#include <gtest/gtest.h>

#include "support/cms_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace cms_test;

struct Example {
    const char* file;
    int type;          // content type NID
    bool der;          // definite lengths: re-encodes to the same bytes
    bool detached;     // the content travels outside
    int signers;
};

constexpr Example kExamples[] = {
    {"3.1.bin", 21, false, false, 0}, {"3.2.bin", 21, true, false, 0},  {"4.1.bin", 22, true, false, 1},
    {"4.2.bin", 22, true, false, 1},  {"4.3.bin", 22, true, true, 1},   {"4.4.bin", 22, true, false, 1},
    {"4.5.bin", 22, false, false, 1}, {"4.6.bin", 22, true, false, 2},  {"4.7.bin", 22, true, false, 1},
    {"4.10.bin", 22, true, false, 1}, {"4.11.bin", 22, true, true, 0},
};

std::string example_content() { return text(rfc4134("ExContent.bin")); }

struct AllCerts {
    Cert alice_rsa = rfc4134_cert("AliceRSASignByCarl");
    Cert alice_dss = rfc4134_cert("AliceDSSSignByCarlNoInherit");
    Cert bob = rfc4134_cert("BobRSASignByCarl");
    Cert carl_rsa = rfc4134_cert("CarlRSASelf");
    Cert carl_dss = rfc4134_cert("CarlDSSSelf");
    Cert diane_rsa = rfc4134_cert("DianeRSASignByCarl");
    CertList list{alice_rsa.get(), alice_dss.get(), bob.get(), carl_rsa.get(), carl_dss.get(), diane_rsa.get()};
};

TEST(Rfc4134, EveryMessageDecodesAndDerOnesReencodeExactly) {
    for (const Example& e : kExamples) {
        SCOPED_TRACE(e.file);
        const Bytes der = rfc4134(e.file);
        Cms cms = cms_from_der(der);
        ASSERT_NE(cms, nullptr);
        EXPECT_EQ(OBJ_object_to_nid(CMS_content_type_of(cms.get())), e.type);
        if (e.der) {
            EXPECT_EQ(der_of(cms.get()), der);
        }
        if (e.type == 22) {
            EXPECT_EQ(signer_count(cms.get()), e.signers);
            EXPECT_EQ(CMS_detached_state(cms.get()), e.detached ? 1 : 0);
        } else {
            ASN1_OCTET_STRING** content = CMS_get0_content(cms.get());
            ASSERT_NE(content, nullptr);
            ASSERT_NE(*content, nullptr);
            EXPECT_EQ(std::string(reinterpret_cast<char*>((*content)->data), (*content)->length), example_content());
        }
    }
}

TEST(Rfc4134, EverySignatureVerifies) {
    AllCerts certs;
    const Bytes content = rfc4134("ExContent.bin");
    for (const Example& e : kExamples) {
        if (e.type != 22 || e.signers == 0) continue;
        SCOPED_TRACE(e.file);
        Cms cms = cms_from_der(rfc4134(e.file));
        ASSERT_NE(cms, nullptr);
        ERR_empty_queue();
        // Diane's DSA key inherits its domain parameters from Carl's.
        CMS_signers_certs_resolve(cms.get(), certs.list, 0);
        for (int i = 0; i < signer_count(cms.get()); i++) {
            EVP_PKEY* pk = nullptr;
            CMS_SignerInfo_algs_of(signer_at(cms.get(), i), &pk, nullptr, nullptr, nullptr);
            if (pk != nullptr && EVP_PKEY_has_type_name(pk, "DSA"))
                EVP_PKEY_copy_parameters(pk, X509_get0_key(certs.carl_dss.get()));
        }
        const Verdicts v = verify_signers(cms.get(), e.detached ? &content : nullptr, certs.list);
        EXPECT_EQ(v.read, example_content());
        ASSERT_EQ(v.attrs.size(), static_cast<size_t>(e.signers));
        for (int i = 0; i < e.signers; i++) {
            EXPECT_EQ(v.attrs[i], 1) << "signer " << i;
            EXPECT_EQ(v.content[i], 1) << "signer " << i;
        }
    }
}

}  // namespace

namespace {

// PKCS#1 v1.5 signatures are deterministic: Alice's key over the same
// content with the same certificates gives the example's bytes.
Cms sign_like_alice(const std::vector<X509*>& extra_certs) {
    Cert alice = rfc4134_cert("AliceRSASignByCarl");
    Key key = rfc4134_key("AlicePrivRSASign");
    Cms cms(CMS_ContentInfo_create());
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), alice.get(), key.get(), EVP_builtin_sha1(), CMS_OPT_NO_ATTR);
    EXPECT_NE(si, nullptr);
    // The examples write SHA-1 with a NULL parameter, where this library
    // leaves it out.
    X509_ALGOR* dig = nullptr;
    CMS_SignerInfo_algs_of(si, nullptr, nullptr, &dig, nullptr);
    X509_ALGOR_assign(dig, OBJ_nid2obj(EVP_MD_nid_of(EVP_builtin_sha1())), V_ASN1_NULL, nullptr);
    VARNEL_PTR_STACK* algs = cms->d.signedData->digestAlgorithms;
    X509_ALGOR_assign(static_cast<X509_ALGOR*>(VARNEL_sk_value(algs, 0)), OBJ_nid2obj(EVP_MD_nid_of(EVP_builtin_sha1())),
                      V_ASN1_NULL, nullptr);
    for (X509* x : extra_certs) EXPECT_EQ(CMS_cert_add1(cms.get(), x), 1);
    EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
    EXPECT_TRUE(finish_with(cms.get(), example_content()));
    return cms;
}

TEST(Rfc4134, RsaSignedExamplesAreReproducedByteForByte) {
    Cms mine = sign_like_alice({});
    ASSERT_NE(mine, nullptr);
    EXPECT_EQ(der_of(mine.get()), rfc4134("4.2.bin"));

    // 4.5 carries Carl's certificate too and is written with indefinite
    // lengths: its DER form is what the same signing gives.
    Cert carl = rfc4134_cert("CarlRSASelf");
    Cms with_carl = sign_like_alice({carl.get()});
    Cms example = cms_from_der(rfc4134("4.5.bin"));
    ASSERT_NE(example, nullptr);
    EXPECT_EQ(der_of(with_carl.get()), der_of(example.get()));
}

}  // namespace

namespace {

// The S/MIME forms: 4.8 multipart/signed (the content beside the
// signature), 4.9 application/pkcs7-mime (the content inside).
TEST(Rfc4134, SmimeMessagesVerify) {
    AllCerts certs;
    for (const char* file : {"4.8.eml", "4.9.eml"}) {
        SCOPED_TRACE(file);
        const Bytes eml = rfc4134(file);
        Bio in = mem_bio(eml);
        BIO* bcont = nullptr;
        Cms cms(reinterpret_cast<CMS_ContentInfo*>(SMIME_read_ASN1_default(in.get(), &bcont, CMS_ContentInfo_item())));
        ASSERT_NE(cms, nullptr);
        Bio content(bcont);
        EXPECT_EQ(content != nullptr, std::string(file) == "4.8.eml");
        std::string text_part;
        if (content != nullptr) {
            // The signed part is the whole MIME entity in canonical form: its
            // empty header block and CRLF line ends included.
            text_part = drain(content.get());
            EXPECT_EQ(text_part, "\r\nThis is some sample content.");
        }
        const Bytes part(text_part.begin(), text_part.end());
        const Verdicts v = verify_signers(cms.get(), content != nullptr ? &part : nullptr, certs.list);
        ASSERT_EQ(v.attrs.size(), 1u);
        EXPECT_EQ(v.attrs[0], 1);
        EXPECT_EQ(v.content[0], 1);
        EXPECT_NE(v.read.find("This is some sample content."), std::string::npos);
    }
}

}  // namespace
