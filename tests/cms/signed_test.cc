// Signed data made here: signers added with each flag, the versions, the
// default attributes, detached content, several signers, the key
// parameters, and every signature checked after a round trip through DER.
#include <gtest/gtest.h>

#include "support/cms_fixtures.h"
#include "support/shared_fixture.h"
#include "varnel/ess.h"
#include "varnel/objects.h"
#include "varnel/pkey_ops.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace cms_test;

constexpr int kNidContentType = 50;
constexpr int kNidMessageDigest = 51;
constexpr int kNidSigningTime = 52;
constexpr int kNidSmimeCap = 167;
// The signing certificate attribute exists in two forms. Under CMS_OPT_CADES the digest decides
// which is written: the first for SHA-1, the second for SHA-256 and SHA-512.
constexpr int kNidSigningCert = 223;
constexpr int kNidSigningCertV2 = 1086;
constexpr int kNidRsassaPss = 912;

const std::string kContent = "Content signed by the CMS tests.\n";

// A P-256 signer under a root, and an RSA signer under the same root.
struct Signers {
    // Declared first because the certificate in rsa is issued by this chain's root, and members
    // are initialised in order of declaration.
    Chain ec = make_chain(p256_key(), "CMS EC Signer", 10);
    Key rsa_key = tamzel_test::rsa_key(2048);
    Cert rsa = make_cert(rsa_key.get(), "CMS RSA Signer", 11, Role::signer, ec.root.get(), ec.root_key.get());
};
// Tests borrow certificates and keys through get(). The add1 calls take references of their own,
// so the fixture stays the owner and can serve further messages.
Signers& signers() {
    return tamzel_test::shared_fixture<Signers>();
}

// Starts a message with one signer that has not signed yet. The signature is made when the message
// is finished, so a caller can still add attributes, certificate choices or key parameters. The
// pointer put in out belongs to the message and is valid while that lives.
Cms new_signed(X509* cert, EVP_PKEY* key, const EVP_MD* md, unsigned int flags, CMS_SignerInfo** out = nullptr) {
    Cms cms(CMS_ContentInfo_create());
    CMS_SignerInfo* si = CMS_add1_signer(cms.get(), cert, key, md, flags);
    EXPECT_NE(si, nullptr);
    if (out != nullptr) *out = si;
    return cms;
}

// Finished with the content embedded (or detached), encoded and decoded.
Cms finish_and_reread(Cms cms, bool detached = false) {
    // The message was moved in and is freed on return, so signer pointers taken from it earlier
    // are dead; callers look the signer up again in the result. Content is embedded first in
    // either case and dropped after signing if detached is set, which leaves the signature as it
    // was.
    EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
    EXPECT_TRUE(finish_with(cms.get(), kContent));
    if (detached) {
        EXPECT_EQ(CMS_set_detached(cms.get(), 1), 1);
    }
    return cms_from_der(der_of(cms.get()));
}

// Checks the verdicts of the signers found in the message. The content is handed over for detached
// messages, which carry none, and extra supplies certificates that the message leaves out.
void expect_all_verify(CMS_ContentInfo* cms, bool detached = false, VARNEL_PTR_STACK* extra = nullptr) {
    const Bytes content(kContent.begin(), kContent.end());
    const Verdicts v = verify_signers(cms, detached ? &content : nullptr, extra);
    EXPECT_EQ(v.read, kContent);
    // With no signers the loop below would run zero times and the check would pass having tested
    // nothing.
    ASSERT_FALSE(v.attrs.empty());
    for (size_t i = 0; i < v.attrs.size(); i++) {
        EXPECT_EQ(v.attrs[i], 1) << "signer " << i;
        EXPECT_EQ(v.content[i], 1) << "signer " << i;
    }
}

int certificate_count(CMS_ContentInfo* cms) {
    // The copy is a stack of its own holding references to the certificates, so both the stack and
    // the references are given back below. A null stack counts as no certificates.
    VARNEL_PTR_STACK* certs = CMS_certificates_copy(cms);
    const int n = certs != nullptr ? VARNEL_sk_count(certs) : 0;
    VARNEL_sk_release_all(certs, [](void* x) { X509_release(static_cast<X509*>(x)); });
    return n;
}

TEST(SignedData, DefaultAttributesRoundTripAndVerify) {
    Signers& s = signers();
    struct Row {
        X509* cert;
        EVP_PKEY* key;
        // Null leaves the digest to the library.
        const EVP_MD* md;
    } rows[] = {{s.ec.cert.get(), s.ec.key.get(), nullptr},
                {s.rsa.get(), s.rsa_key.get(), EVP_builtin_sha256()},
                {s.rsa.get(), s.rsa_key.get(), EVP_builtin_sha384()}};
    for (const Row& r : rows) {
        Cms cms = finish_and_reread(new_signed(r.cert, r.key, r.md, 0));
        ASSERT_NE(cms, nullptr);
        CMS_SignerInfo* si = signer_at(cms.get(), 0);
        for (int nid : {kNidSmimeCap, kNidContentType, kNidMessageDigest, kNidSigningTime})
            EXPECT_GE(CMS_signed_attr_find_by_NID(si, nid, -1), 0) << nid;
        // Written under CMS_OPT_CADES, so it must be missing with no flags.
        EXPECT_EQ(CMS_signed_attr_find_by_NID(si, kNidSigningCert, -1), -1);
        // Version 1 belongs to plain data, ordinary certificates and a signer named by issuer and
        // serial number. Later tests change one of these at a time and expect a higher number.
        EXPECT_EQ(cms->d.signedData->version, 1);
        EXPECT_EQ(si->version, 1);
        EXPECT_EQ(certificate_count(cms.get()), 1);
        expect_all_verify(cms.get());
    }
}

TEST(SignedData, DetachedContentLeavesOnlyTheType) {
    Signers& s = signers();
    Cms cms = finish_and_reread(new_signed(s.ec.cert.get(), s.ec.key.get(), nullptr, 0), true);
    ASSERT_NE(cms, nullptr);
    EXPECT_EQ(CMS_detached_state(cms.get()), 1);
    // Detached means that the field is absent, not that it holds an empty string.
    EXPECT_EQ(cms->d.signedData->encapContentInfo->eContent, nullptr);
    expect_all_verify(cms.get(), true);
    // Without the content the digest cannot match.
    const Bytes other = {'x'};
    const Verdicts v = verify_signers(cms.get(), &other, nullptr);
    ASSERT_EQ(v.content.size(), 1u);
    EXPECT_EQ(v.content[0], 0);
    // Reads the newest error left by verify_signers, so no call that raises errors may come
    // between the two.
    EXPECT_EQ(newest_reason(), CMS_R_VERIFICATION_FAILURE);
}

TEST(SignedData, SeveralSignersShareDigestsAndCertificates) {
    Signers& s = signers();
    Cms cms(CMS_ContentInfo_create());
    ASSERT_NE(CMS_add1_signer(cms.get(), s.ec.cert.get(), s.ec.key.get(), EVP_builtin_sha256(), 0), nullptr);
    ASSERT_NE(CMS_add1_signer(cms.get(), s.rsa.get(), s.rsa_key.get(), EVP_builtin_sha256(), 0), nullptr);
    // Both signers use SHA-256, so one entry serves them. The SHA-384 signer added next makes it
    // two.
    EXPECT_EQ(VARNEL_sk_count(cms->d.signedData->digestAlgorithms), 1);
    // The same certificate again, for a second signer: present once.
    ASSERT_NE(CMS_add1_signer(cms.get(), s.ec.cert.get(), s.ec.key.get(), EVP_builtin_sha384(), 0), nullptr);
    EXPECT_EQ(VARNEL_sk_count(cms->d.signedData->digestAlgorithms), 2);
    // Three signers but two certificates, since the EC signer appears twice.
    EXPECT_EQ(certificate_count(cms.get()), 2);
    // Adding it directly is refused.
    ERR_empty_queue();
    // An add0 call takes over the caller's reference when it succeeds. This one is refused, so the
    // fixture still owns the certificate.
    EXPECT_EQ(CMS_add0_cert(cms.get(), s.ec.cert.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_CERTIFICATE_ALREADY_PRESENT);
    EXPECT_EQ(CMS_cert_add1(cms.get(), s.ec.root.get()), 1);
    Cms back = finish_and_reread(std::move(cms));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(signer_count(back.get()), 3);
    // EC signer, RSA signer and root.
    EXPECT_EQ(certificate_count(back.get()), 3);
    expect_all_verify(back.get());
}

TEST(SignedData, ASignerCertificateAlreadyGivenIsKeptOnce) {
    Signers& s = signers();
    Cms cms(CMS_ContentInfo_create());
    // Certificates can be added only once the message has a signed data body. CMS_add1_signer
    // makes one itself, but here certificates come before the signer.
    ASSERT_EQ(CMS_SignedData_make(cms.get()), 1);
    ASSERT_EQ(CMS_cert_add1(cms.get(), s.ec.root.get()), 1);
    ASSERT_EQ(CMS_cert_add1(cms.get(), s.ec.cert.get()), 1);
    ERR_empty_queue();
    ASSERT_NE(CMS_add1_signer(cms.get(), s.ec.cert.get(), s.ec.key.get(), nullptr, 0), nullptr);
    // The duplicate is skipped quietly: unlike a direct CMS_add0_cert, it must leave no error
    // behind.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(certificate_count(cms.get()), 2);
    Cms back = finish_and_reread(std::move(cms));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(certificate_count(back.get()), 2);
    expect_all_verify(back.get());
}

TEST(SignedData, KeyIdentifierSignersRaiseTheVersions) {
    // An example certificate is used because it has a subject key identifier, which the ones made
    // by the fixture lack.
    Cert alice = rfc4134_cert("AliceRSASignByCarl");
    Key key = rfc4134_key("AlicePrivRSASign");
    CMS_SignerInfo* si = nullptr;
    Cms cms = new_signed(alice.get(), key.get(), EVP_builtin_sha256(), CMS_OPT_USE_KEYID, &si);
    ASSERT_NE(si, nullptr);
    // Naming the signer by key identifier requires version 3, which raises the signed data to 3 as
    // well. Both are already set when the signer is added.
    EXPECT_EQ(si->version, 3);
    EXPECT_EQ(si->sid->type, CMS_SIGNERINFO_KEYIDENTIFIER);
    EXPECT_EQ(cms->d.signedData->version, 3);
    Cms back = finish_and_reread(std::move(cms));
    ASSERT_NE(back, nullptr);
    ASN1_OCTET_STRING* keyid = nullptr;
    ASSERT_EQ(CMS_SignerInfo_signer_id_of(signer_at(back.get(), 0), &keyid, nullptr, nullptr), 1);
    ASSERT_NE(keyid, nullptr);
    // Zero means that the certificate matches, as with memcmp.
    EXPECT_EQ(CMS_SignerInfo_cert_compare(signer_at(back.get(), 0), alice.get()), 0);
    expect_all_verify(back.get());

    // A certificate without a subject key identifier cannot be named so.
    Signers& s = signers();
    Cms none(CMS_ContentInfo_create());
    ERR_empty_queue();
    EXPECT_EQ(CMS_add1_signer(none.get(), s.ec.cert.get(), s.ec.key.get(), nullptr, CMS_OPT_USE_KEYID), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_CERTIFICATE_HAS_NO_KEYID);
}

TEST(SignedData, VersionsFollowTheContentTypeAndCertificateKinds) {
    Signers& s = signers();
    struct Row {
        int choice;  // a further certificate choice, -1 none
        bool other_type;
        int expect;
    } rows[] = {{-1, false, 1}, {-1, true, 3}, {CMS_CERTCHOICE_V1ACERT, false, 3},
                {CMS_CERTCHOICE_V2ACERT, false, 4}, {CMS_CERTCHOICE_OTHER, false, 5}};
    for (const Row& r : rows) {
        Cms cms = new_signed(s.ec.cert.get(), s.ec.key.get(), nullptr, 0);
        if (r.other_type) {
            ASSERT_EQ(CMS_eContentType_replace(cms.get(), OBJ_nid2obj(NID_id_smime_ct_receipt)), 1);
        }
        if (r.choice >= 0) {
            CMS_CertificateChoices* ch = CMS_certificate_choice_append(cms.get());
            ASSERT_NE(ch, nullptr);
            // The type says which member of d is in use, so the two have to be set together. What
            // is stored there belongs to the message and is freed with it.
            ch->type = r.choice;
            if (r.choice == CMS_CERTCHOICE_OTHER) {
                ch->d.other = reinterpret_cast<CMS_OtherCertificateFormat*>(
                    ASN1_item_create(CMS_OtherCertificateFormat_item()));
                ch->d.other->otherCertFormat = OBJ_txt2obj("1.3.6.1.4.1.99999.7", 1);
            } else {
                // An attribute certificate is held as its whole encoding, tag
                // included: an empty [1] or [2].
                ASN1_STRING* seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
                // The choice constants run one above the context tags, so CMS_CERTCHOICE_V1ACERT
                // gives 0xa1 and CMS_CERTCHOICE_V2ACERT gives 0xa2. The second byte is the length,
                // 0.
                const unsigned char bytes[] = {static_cast<unsigned char>(0xa0 + r.choice - 1), 0};
                ASN1_STRING_set(seq, bytes, 2);
                // Serves the version 2 choice too: the members of d share their storage, and both
                // kinds are held as a string.
                ch->d.v1AttrCert = seq;
            }
        }
        ASSERT_EQ(CMS_set_detached(cms.get(), 0), 1);
        ASSERT_TRUE(finish_with(cms.get(), kContent));
        // The choices were added after the signer, so the version must have been worked out again
        // while finishing. The most demanding element decides: a version 2 attribute certificate
        // gives 4, another certificate format 5.
        EXPECT_EQ(cms->d.signedData->version, r.expect) << r.choice << " " << r.other_type;
        EXPECT_EQ(cms->d.signedData->encapContentInfo->partial, 0);
        const Bytes der = der_of(cms.get());
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr) << r.choice << " " << ERR_reason_text(ERR_peek_newest_code()) << " " << tamzel_test::to_hex(der);
        // A round trip has to keep the raw certificate choices byte for byte, not merely decode
        // them.
        EXPECT_EQ(der_of(back.get()), der);
    }
}

TEST(SignedData, OtherRevocationInfoRaisesTheVersionAndRoundTrips) {
    Signers& s = signers();
    Cms cms = new_signed(s.ec.cert.get(), s.ec.key.get(), nullptr, 0);
    CMS_RevocationInfoChoice* rev = CMS_revocation_choice_append(cms.get());
    ASSERT_NE(rev, nullptr);
    // As with certificate choices, the type and the matching member of d go together.
    rev->type = CMS_REVCHOICE_OTHER;
    rev->d.other =
        reinterpret_cast<CMS_OtherRevocationInfoFormat*>(ASN1_item_create(CMS_OtherRevocationInfoFormat_item()));
    rev->d.other->otherRevInfoFormat = OBJ_txt2obj("1.3.6.1.5.5.7.16.2", 1);
    rev->d.other->otherRevInfo = ASN1_TYPE_create();
    // A NULL has no contents, so there is no value to pass.
    ASN1_TYPE_assign(rev->d.other->otherRevInfo, V_ASN1_NULL, nullptr);
    Cms back = finish_and_reread(std::move(cms));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->d.signedData->version, 5);
    ASSERT_EQ(VARNEL_sk_count(back->d.signedData->crls), 1);
    auto* got = static_cast<CMS_RevocationInfoChoice*>(VARNEL_sk_value(back->d.signedData->crls, 0));
    EXPECT_EQ(got->type, CMS_REVCHOICE_OTHER);
    // The copy gathers X.509 CRLs. The one entry here is of another format, so the result is null
    // although crls is not empty.
    EXPECT_EQ(CMS_crls_copy(back.get()), nullptr);
    // The temporary message lives until the end of the full expression, so its pointer is valid
    // while der_of runs.
    EXPECT_EQ(der_of(cms_from_der(der_of(back.get())).get()), der_of(back.get()));
    expect_all_verify(back.get());
}

TEST(SignedData, SigningCertificateAttributeFollowsTheDigest) {
    Signers& s = signers();
    struct Row {
        const EVP_MD* md;
        int present, absent;
    } rows[] = {{EVP_builtin_sha1(), kNidSigningCert, kNidSigningCertV2},
                {EVP_builtin_sha256(), kNidSigningCertV2, kNidSigningCert},
                {EVP_builtin_sha512(), kNidSigningCertV2, kNidSigningCert}};
    for (const Row& r : rows) {
        Cms cms = finish_and_reread(new_signed(s.rsa.get(), s.rsa_key.get(), r.md, CMS_OPT_CADES));
        ASSERT_NE(cms, nullptr);
        CMS_SignerInfo* si = signer_at(cms.get(), 0);
        EXPECT_GE(CMS_signed_attr_find_by_NID(si, r.present, -1), 0);
        EXPECT_EQ(CMS_signed_attr_find_by_NID(si, r.absent, -1), -1);
        expect_all_verify(cms.get());
        CertList chain{s.rsa.get(), s.ec.root.get()};
        // The attribute identifies the signer's certificate by its hash, so that certificate has
        // to be in the list. The EC certificate does not match, although the same root issued it.
        EXPECT_EQ(varl_cms_signing_certs_check(si, chain), 1);
        CertList wrong{s.ec.cert.get()};
        EXPECT_EQ(varl_cms_signing_certs_check(si, wrong), 0);
    }
    // A signer without the attribute fails the check, which requires one.
    Cms plain = finish_and_reread(new_signed(s.rsa.get(), s.rsa_key.get(), nullptr, 0));
    CertList chain{s.rsa.get()};
    ERR_empty_queue();
    EXPECT_EQ(varl_cms_signing_certs_check(signer_at(plain.get(), 0), chain), 0);
    // Reason codes are numbered per library, so the reason alone would not show where the error
    // came from.
    EXPECT_EQ(newest_library(), ERR_LIB_ESS);
    EXPECT_EQ(newest_reason(), ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE);
}

TEST(SignedData, WithoutAttributesTheContentDigestIsSigned) {
    Signers& s = signers();
    for (EVP_PKEY* key : {s.ec.key.get(), s.rsa_key.get()}) {
        // Key and certificate must belong together, or adding the signer is refused.
        X509* cert = key == s.ec.key.get() ? s.ec.cert.get() : s.rsa.get();
        Cms cms = finish_and_reread(new_signed(cert, key, EVP_builtin_sha256(), CMS_OPT_NO_ATTR));
        ASSERT_NE(cms, nullptr);
        // The attribute list is absent and not just empty. The signature then covers the content
        // digest directly.
        EXPECT_EQ(CMS_signed_attr_count(signer_at(cms.get(), 0)), -1);
        expect_all_verify(cms.get());
    }
    // No capabilities, but the other attributes.
    Cms nocap = finish_and_reread(new_signed(s.ec.cert.get(), s.ec.key.get(), nullptr, CMS_OPT_NO_SMIMECAP));
    EXPECT_EQ(CMS_signed_attr_find_by_NID(signer_at(nocap.get(), 0), kNidSmimeCap, -1), -1);
    EXPECT_GE(CMS_signed_attr_find_by_NID(signer_at(nocap.get(), 0), kNidMessageDigest, -1), 0);
    // Certificates left out are given by the verifier.
    Cms nocerts = finish_and_reread(new_signed(s.ec.cert.get(), s.ec.key.get(), nullptr, CMS_OPT_NO_CERTS));
    EXPECT_EQ(certificate_count(nocerts.get()), 0);
    CertList given{s.ec.cert.get()};
    // The signer's certificate is not in the message, so verification depends on the list passed
    // as extra.
    expect_all_verify(nocerts.get(), false, given);
}

TEST(SignedData, KeyParametersMakeRsaPssSignatures) {
    Signers& s = signers();
    // Run with signed attributes and without, since the signature covers the attributes in one
    // case and the content digest in the other.
    for (unsigned int extra : {0u, static_cast<unsigned int>(CMS_OPT_NO_ATTR)}) {
        CMS_SignerInfo* si = nullptr;
        // CMS_OPT_KEY_PARAM keeps a key context with the signer that can be adjusted until the
        // message is finished; parameters set after that would come too late for the signature.
        Cms cms = new_signed(s.rsa.get(), s.rsa_key.get(), EVP_builtin_sha256(), CMS_OPT_KEY_PARAM | extra, &si);
        ASSERT_NE(si, nullptr);
        EVP_PKEY_CTX* pctx = CMS_SignerInfo_pkey_ctx_of(si);
        ASSERT_NE(pctx, nullptr);
        // The padding has to be chosen first, because a salt length is accepted just for PSS
        // padding. The salt of 32 bytes is as long as a SHA-256 digest.
        ASSERT_GT(EVP_PKEY_CTX_choose_rsa_padding(pctx, 6), 0);
        ASSERT_GT(EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, 32), 0);
        Cms back = finish_and_reread(std::move(cms));
        ASSERT_NE(back, nullptr);
        X509_ALGOR* sig = nullptr;
        CMS_SignerInfo_algs_of(signer_at(back.get(), 0), nullptr, nullptr, nullptr, &sig);
        // The signer has to record the scheme, as a verifier picks the padding from this
        // identifier.
        EXPECT_EQ(OBJ_object_to_nid(sig->algorithm), kNidRsassaPss) << extra;
        expect_all_verify(back.get());
    }
}

TEST(SignedData, ReusedDigestSignsAtOnce) {
    Signers& s = signers();
    Cms cms = finish_and_reread(new_signed(s.ec.cert.get(), s.ec.key.get(), EVP_builtin_sha256(), 0));
    ASSERT_NE(cms, nullptr);
    // The message is already finished, so its content is not hashed again. The new signer takes
    // the message digest from the existing signer that used SHA-256.
    CMS_SignerInfo* si =
        CMS_add1_signer(cms.get(), s.rsa.get(), s.rsa_key.get(), EVP_builtin_sha256(), CMS_OPT_REUSE_DIGEST);
    ASSERT_NE(si, nullptr);
    // No finish_with follows, so the signature has to exist as soon as the signer is added.
    EXPECT_GT(CMS_SignerInfo_signature_of(si)->length, 0);
    Cms back = cms_from_der(der_of(cms.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(signer_count(back.get()), 2);
    expect_all_verify(back.get());
    // No signer with that digest to copy from.
    ERR_empty_queue();
    // Both signers present used SHA-256, so there is no SHA-512 digest to take over.
    EXPECT_EQ(CMS_add1_signer(cms.get(), s.rsa.get(), s.rsa_key.get(), EVP_builtin_sha512(), CMS_OPT_REUSE_DIGEST),
              nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_NO_MATCHING_DIGEST);
}

TEST(SignedData, AddingSignersFailsCleanly) {
    Signers& s = signers();
    Cms cms(CMS_ContentInfo_create());
    ERR_empty_queue();
    EXPECT_EQ(CMS_add1_signer(cms.get(), s.ec.cert.get(), s.rsa_key.get(), nullptr, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
    // The EC hook finds no signature algorithm for MD5 with an EC key; its
    // -1 is a failure, not a success.
    ERR_empty_queue();
    EXPECT_EQ(CMS_add1_signer(cms.get(), s.ec.cert.get(), s.ec.key.get(), EVP_find_digest_by_name("MD5"), 0),
              nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_CTRL_FAILURE);
    // Neither refused signer may stay behind in the message.
    EXPECT_EQ(signer_count(cms.get()), 0);
    // Signed data is the only body signers join.
    Cms data(varl_cms_data_create(nullptr, nullptr));
    ERR_empty_queue();
    EXPECT_EQ(CMS_add1_signer(data.get(), s.ec.cert.get(), s.ec.key.get(), nullptr, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_CONTENT_TYPE_NOT_SIGNED_DATA);
}

TEST(SignedData, SignerKeepsItsSigningTime) {
    Signers& s = signers();
    CMS_SignerInfo* si = nullptr;
    Cms cms = new_signed(s.ec.cert.get(), s.ec.key.get(), nullptr, 0, &si);
    ASN1_TIME* t = ASN1_TIME_create();
    ASSERT_EQ(ASN1_TIME_set_string_X509(t, "20300101000000Z"), 1);
    // Given before finishing, so the library must find it and not add the current time as well.
    // Two signing times would break the rule that varl_cms_si_check_attributes enforces.
    ASSERT_EQ(CMS_signed_attr_add1_by_NID(si, kNidSigningTime, t->type, t, -1), 1);
    ASN1_TIME_destroy(t);
    Cms back = finish_and_reread(std::move(cms));
    // Looked up anew, because si pointed into the message that was moved away and freed.
    CMS_SignerInfo* bsi = signer_at(back.get(), 0);
    const int first = CMS_signed_attr_find_by_NID(bsi, kNidSigningTime, -1);
    ASSERT_GE(first, 0);
    // Searching on after the first hit finds nothing, so there is exactly one signing time.
    EXPECT_EQ(CMS_signed_attr_find_by_NID(bsi, kNidSigningTime, first), -1);
    expect_all_verify(back.get());
}

}  // namespace
