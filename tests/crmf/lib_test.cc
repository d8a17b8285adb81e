// Filling and reading request messages: templates, request identifiers,
// certificate identifiers, publication information, controls and
// registration information, with the errors of each.
#include <gtest/gtest.h>

#include "internal/crmf_impl.h"
#include "support/cmp_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;

using Name = Owned<X509_NAME, X509_NAME_release>;
using Utf8 = Owned<ASN1_STRING, ASN1_STRING_destroy>;

// The length -1 has the terminated string measured. The caller owns the result through Utf8.
Utf8 utf8(const char* s) {
    ASN1_STRING* u = ASN1_UTF8STRING_create();
    ASN1_STRING_set(u, s, -1);
    return Utf8(u);
}

// Builds a name with a single CN entry. The first -1 has the text measured, the second puts the
// entry at the end, and the 0 starts a new relative name for it.
Name name(const char* cn) {
    X509_NAME* n = X509_NAME_create();
    X509_NAME_append_by_txt(n, "CN", ASN1_CHARS_UTF8, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
    return Name(n);
}

// Counts straight from the message's own list, past the finders, so a test notices an entry added
// or left out even when the finders would still return the same first one.
int controls(const VARL_CRMF_MSG* m) { return VARNEL_sk_count(m->certReq->controls); }

TEST(CrmfLib, CertReqIdBounds) {
    CrmfMsg m(VARL_CRMF_MSG_create());
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(VARL_CRMF_MSG_set_certReqId(m.get(), 7), 1);
    EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(m.get()), 7);
    // The lowest 32-bit value is still inside the range, so it must come back unchanged and not as
    // an error.
    ASSERT_EQ(VARL_CRMF_MSG_set_certReqId(m.get(), INT32_MIN), 1);
    EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(m.get()), INT32_MIN);

    struct Row {
        // The getter returns -1 for a failure, but -1 is also a value that can be stored. The
        // first row shows that the two are told apart by the error queue alone: empty for a stored
        // -1, an ASN.1 range error for 2147483648 and -2147483649, which lie one step outside 32
        // bits.
        int64_t stored;
        int reason;  // of the ASN.1 library; 0 none
    } rows[] = {{-1, 0}, {2147483648LL, ASN1_R_TOO_LARGE}, {-2147483649LL, ASN1_R_TOO_SMALL}};
    for (const Row& r : rows) {
        // Written directly into the integer, past the message's setter, so that values beyond 32
        // bits reach the getter.
        ASSERT_EQ(ASN1_INTEGER_assign_int64(m->certReq->certReqId, r.stored), 1);
        // Without this the error of the previous row would still be queued and the check for an
        // empty queue would mean nothing.
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(m.get()), -1) << r.stored;
        if (r.reason == 0) {
            EXPECT_EQ(ERR_peek_oldest_code(), 0u) << r.stored;
        } else {
            EXPECT_EQ(newest_library(), ERR_LIB_ASN1);
            EXPECT_EQ(newest_reason(), r.reason) << r.stored;
        }
    }
    // Nine bytes cannot be read at all.
    const unsigned char nine[9] = {1};
    // The first byte is 1 and the other eight are zero, a magnitude of 2^64, which is one more
    // than 64 bits can hold. The failure is therefore a different one from the range errors above.
    ASSERT_EQ(ASN1_STRING_set(m->certReq->certReqId, nine, 9), 1);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(m.get()), -1);
    EXPECT_EQ(newest_reason(), ASN1_R_INVALID_NUMBER);

    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(nullptr), -1);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    EXPECT_EQ(VARL_CRMF_MSG_set_certReqId(nullptr, 0), 0);
}

TEST(CrmfLib, TemplateFillValidityAndExtensions) {
    CrmfMsg m(VARL_CRMF_MSG_create());
    Cert cert = fixture_cert("newcert");
    ASSERT_NE(cert, nullptr);
    // The template is borrowed from the message. It must not be released here, and it is used
    // below to watch what the message's setters change.
    VARL_CRMF_CERTTEMPLATE* tmpl = VARL_CRMF_MSG_get0_tmpl(m.get());
    ASSERT_NE(tmpl, nullptr);
    // The key, names and serial passed in stay owned by the certificate, so the template is
    // compared with them by content and not by address.
    ASSERT_EQ(VARL_CRMF_CERTTEMPLATE_fill(tmpl, X509_get0_key(cert.get()), X509_get0_subject(cert.get()),
                                          X509_get0_issuer(cert.get()), X509_get0_serial(cert.get())),
              1);
    EXPECT_EQ(X509_NAME_compare(VARL_CRMF_CERTTEMPLATE_get0_subjectName(tmpl), X509_get0_subject(cert.get())), 0);
    EXPECT_EQ(X509_NAME_compare(VARL_CRMF_CERTTEMPLATE_get0_issuerName(tmpl), X509_get0_issuer(cert.get())), 0);
    EXPECT_EQ(ASN1_INTEGER_compare(VARL_CRMF_CERTTEMPLATE_get0_serial(tmpl), X509_get0_serial(cert.get())), 0);
    EXPECT_EQ(X509_PUBKEY_equal(tmpl->publicKey, X509_get0_pubkey_info(cert.get())), 1);
    EXPECT_EQ(VARL_CRMF_CERTTEMPLATE_get0_serial(nullptr), nullptr);
    EXPECT_EQ(VARL_CRMF_CERTTEMPLATE_fill(nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // The two times lie 30 days apart, the third argument being an offset in days.
    ASN1_TIME* from = ASN1_TIME_adj(nullptr, 1700000000, 0, 0);
    ASN1_TIME* to = ASN1_TIME_adj(nullptr, 1700000000, 30, 0);
    // The message takes both times over: the test never releases them, and the check on notAfter
    // finds the very pointer that was passed.
    ASSERT_EQ(VARL_CRMF_MSG_set0_validity(m.get(), from, to), 1);
    ASSERT_NE(tmpl->validity, nullptr);
    EXPECT_EQ(tmpl->validity->notAfter, to);
    ASSERT_EQ(VARL_CRMF_MSG_set0_validity(m.get(), nullptr, nullptr), 1);  // the old validity goes
    // Two null times leave a validity object without its ends, not a null validity, since this
    // line reads through it.
    EXPECT_EQ(tmpl->validity->notBefore, nullptr);

    // The extension at index 0 belongs to the certificate. The push hands its argument to the
    // message, so a clone is given to keep the two from releasing the same object.
    X509_EXTENSION* ext = X509_EXTENSION_clone(X509_ext_at(cert.get(), 0));
    ASSERT_EQ(VARL_CRMF_MSG_push0_extension(m.get(), ext), 1);
    EXPECT_EQ(VARNEL_sk_count(VARL_CRMF_CERTTEMPLATE_get0_exts(tmpl)), 1);
    // An empty list leaves the template without extensions.
    ASSERT_EQ(VARL_CRMF_MSG_set0_extensions(m.get(), VARNEL_sk_create_empty()), 1);
    EXPECT_EQ(VARL_CRMF_CERTTEMPLATE_get0_exts(tmpl), nullptr);
    ERR_empty_queue();
    // With the list just removed, this also covers a refused null while the template has no
    // extensions.
    EXPECT_EQ(VARL_CRMF_MSG_push0_extension(m.get(), nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    EXPECT_EQ(VARL_CRMF_MSG_set0_validity(nullptr, nullptr, nullptr), 0);

    // Encoded while the validity has neither end and the extension list is gone, so the comparison
    // of bytes also covers optional parts that are absent.
    const Bytes der = encode(VARL_CRMF_MSG_encode, m.get());
    CrmfMsg back(decode_all(VARL_CRMF_MSG_decode, der));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(encode(VARL_CRMF_MSG_encode, back.get()), der);
}

TEST(CrmfLib, CertIdAndPublicationInfo) {
    Name issuer = name("Issuer");
    ASN1_INTEGER* serial = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(serial, 42);
    // The issuer and serial are still the test's after this call, and it releases both itself.
    Owned<VARL_CRMF_CERTID, VARL_CRMF_CERTID_release> cid(VARL_CRMF_CERTID_gen(issuer.get(), serial));
    ASSERT_NE(cid, nullptr);
    EXPECT_EQ(cid->issuer->type, GEN_DIRNAME);
    EXPECT_EQ(X509_NAME_compare(VARL_CRMF_CERTID_get0_issuerName(cid.get()), issuer.get()), 0);
    EXPECT_EQ(ASN1_INTEGER_value(VARL_CRMF_CERTID_get0_serial(cid.get())), 42);
    // The identifier must have its own copy of the serial, because cid is encoded further down and
    // must still give 42.
    ASN1_INTEGER_destroy(serial);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_CERTID_gen(issuer.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    EXPECT_EQ(VARL_CRMF_CERTID_get0_issuerName(nullptr), nullptr);

    Owned<VARL_CRMF_PKIPUBLICATIONINFO, VARL_CRMF_PKIPUBLICATIONINFO_release> pi(VARL_CRMF_PKIPUBLICATIONINFO_create());
    // The value 2 is one past VARL_CRMF_PUB_ACTION_PLEASEPUBLISH, which is read back as 1 at the
    // end of this test.
    for (int action : {-1, 2}) {
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_MSG_set_PKIPublicationInfo_action(pi.get(), action), 0);
        // Compares the packed code, so both the library and the reason have to match.
        EXPECT_EQ(ERR_peek_newest_code(), ERR_PACK_CODE(ERR_LIB_CRMF, ERR_R_PASSED_INVALID_ARGUMENT));
    }
    EXPECT_EQ(VARL_CRMF_MSG_set_PKIPublicationInfo_action(pi.get(), VARL_CRMF_PUB_ACTION_PLEASEPUBLISH), 1);
    // Methods 0 and 3 are accepted here, while 4 is refused below.
    for (int method : {0, 3}) {
        VARL_CRMF_SINGLEPUBINFO* spi = VARL_CRMF_SINGLEPUBINFO_create();
        GENERAL_NAME* where = GENERAL_NAME_create();
        // The general name takes the name it is given, and issuer keeps its own, hence the clone.
        GENERAL_NAME_set0_content(where, GEN_DIRNAME, X509_NAME_clone(issuer.get()));
        ASSERT_EQ(VARL_CRMF_MSG_set0_SinglePubInfo(spi, method, where), 1);
        // The push returns the new number of entries and not a plain 1: the first gives 1, the
        // second 2. The entry then belongs to pi, so spi is not released here.
        EXPECT_EQ(VARL_CRMF_MSG_PKIPublicationInfo_push0_SinglePubInfo(pi.get(), spi), method == 0 ? 1 : 2);
    }
    VARL_CRMF_SINGLEPUBINFO* bad = VARL_CRMF_SINGLEPUBINFO_create();
    // After a refusal the entry is still the caller's, which is why it is released below.
    EXPECT_EQ(VARL_CRMF_MSG_set0_SinglePubInfo(bad, 4, nullptr), 0);
    EXPECT_EQ(VARL_CRMF_MSG_PKIPublicationInfo_push0_SinglePubInfo(pi.get(), nullptr), 0);
    VARL_CRMF_SINGLEPUBINFO_release(bad);

    CrmfMsg m(VARL_CRMF_MSG_create());
    // Copies are added, so pi and cid are still released by their own handles and not by the
    // message.
    ASSERT_EQ(VARL_CRMF_MSG_add1_control_pkiPublicationInfo(m.get(), pi.get()), 1);
    ASSERT_EQ(VARL_CRMF_MSG_add1_control_oldCertID(m.get(), cid.get()), 1);
    const Bytes der = encode(VARL_CRMF_MSG_encode, m.get());
    CrmfMsg back(decode_all(VARL_CRMF_MSG_decode, der));
    ASSERT_NE(back, nullptr);
    // Borrowed from the decoded message, so it is valid while back lives and must not be released.
    const VARL_CRMF_PKIPUBLICATIONINFO* got = VARL_CRMF_MSG_find0_control_pkiPublicationInfo(back.get());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(got->action), 1);
    // Two entries were pushed, for methods 0 and 3. The refused null push must not have added a
    // third.
    EXPECT_EQ(VARNEL_sk_count(got->pubInfos), 2);
    EXPECT_EQ(ASN1_INTEGER_value(VARL_CRMF_CERTID_get0_serial(VARL_CRMF_MSG_find0_control_oldCertID(back.get()))),
              42);
}

// Each adder appends a copy, even beside an entry of its type; each finder
// returns the first entry of its type from its own list.
TEST(CrmfLib, ControlsAndRegistrationInformation) {
    CrmfMsg m(VARL_CRMF_MSG_create());
    Utf8 first = utf8("first"), second = utf8("second"), pairs = utf8("name?value%");
    ASSERT_EQ(VARL_CRMF_MSG_add1_control_regToken(m.get(), first.get()), 1);
    ASSERT_EQ(VARL_CRMF_MSG_add1_control_regToken(m.get(), second.get()), 1);
    ASSERT_EQ(VARL_CRMF_MSG_add1_control_authenticator(m.get(), second.get()), 1);
    // Two registration tokens and one authenticator. A second token that replaced the first would
    // give 2.
    EXPECT_EQ(controls(m.get()), 3);
    const ASN1_UTF8STRING* found = VARL_CRMF_MSG_find0_control_regToken(m.get());
    ASSERT_NE(found, nullptr);
    // A different address with equal content shows a copy, and content equal to first shows that
    // the earlier of the two tokens is returned.
    EXPECT_NE(found, first.get());
    EXPECT_EQ(ASN1_STRING_compare(found, first.get()), 0);
    // The authenticator has the same text as the second token, so the finder has to choose by
    // type.
    EXPECT_EQ(ASN1_STRING_compare(VARL_CRMF_MSG_find0_control_authenticator(m.get()), second.get()), 0);

    Cert cert = fixture_cert("client");
    ASSERT_EQ(VARL_CRMF_MSG_add1_control_protocolEncrKey(m.get(), X509_get0_pubkey_info(cert.get())), 1);
    EXPECT_EQ(X509_PUBKEY_equal(VARL_CRMF_MSG_find0_control_protocolEncrKey(m.get()), X509_get0_pubkey_info(cert.get())),
              1);

    // Nothing has been added to the registration information yet, and four controls are present.
    // The finder must return null and not fall back on the other list.
    EXPECT_EQ(VARL_CRMF_MSG_find0_reginfo_utf8Pairs(m.get()), nullptr);
    ASSERT_EQ(VARL_CRMF_MSG_add1_reginfo_utf8Pairs(m.get(), pairs.get()), 1);
    // The request added here belongs to this same message. It has to be copied, or the message
    // would release it twice, once as its request and once as registration information.
    ASSERT_EQ(VARL_CRMF_MSG_add1_reginfo_certReq(m.get(), m->certReq), 1);
    EXPECT_EQ(VARNEL_sk_count(m->regInfo), 2);
    EXPECT_EQ(ASN1_STRING_compare(VARL_CRMF_MSG_find0_reginfo_utf8Pairs(m.get()), pairs.get()), 0);
    EXPECT_NE(VARL_CRMF_MSG_find0_reginfo_certReq(m.get()), nullptr);
    // Controls are not looked for among the registration information.
    EXPECT_EQ(controls(m.get()), 4);

    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSG_add1_control_regToken(nullptr, first.get()), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    // A null value is refused before the list is touched, so the count below stays at 4.
    EXPECT_EQ(VARL_CRMF_MSG_add1_control_regToken(m.get(), nullptr), 0);
    EXPECT_EQ(controls(m.get()), 4);
    EXPECT_EQ(VARL_CRMF_MSG_find0_control_regToken(nullptr), nullptr);
    EXPECT_EQ(VARL_CRMF_MSG_push0_regCtrl(m.get(), nullptr), 0);

    // What was added survives a round trip in its own alternative.
    const Bytes der = encode(VARL_CRMF_MSG_encode, m.get());
    CrmfMsg back(decode_all(VARL_CRMF_MSG_decode, der));
    ASSERT_NE(back, nullptr);
    // Two tokens were encoded, so finding the first one again also shows that the order of the
    // list is kept.
    EXPECT_EQ(ASN1_STRING_compare(VARL_CRMF_MSG_find0_control_regToken(back.get()), first.get()), 0);
    EXPECT_EQ(encode(VARL_CRMF_MSG_encode, back.get()), der);
}

}  // namespace
