// The certificate request types as the codec reads and writes them:
// BouncyCastle's requests and encrypted certificate round trip, copies are
// deep, and the values the type tables single out decode as they must.
#include <gtest/gtest.h>

#include "internal/crmf_impl.h"
#include "support/cmp_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;

// Complete encoded elements, tag and length included, so the tests can join them with a value
// inside seq.
const Bytes kOidArchive = tamzel_test::hex("06092b0601050507050104");   // id-regCtrl-pkiArchiveOptions
const Bytes kOidRegToken = tamzel_test::hex("06092b0601050507050101");  // id-regCtrl-regToken

using Atav = Owned<VARL_CRMF_ATTRIBUTETYPEANDVALUE, VARL_CRMF_ATTRIBUTETYPEANDVALUE_release>;
using Popo = Owned<VARL_CRMF_POPO, VARL_CRMF_POPO_release>;

TEST(CrmfTypes, BouncyCastleRequestsRoundTrip) {
    const Bytes der = fixture("certreqmsgs.der");
    CrmfMsgs msgs(decode_all(VARL_CRMF_MSGS_decode, der));
    ASSERT_NE(msgs, nullptr);
    ASSERT_EQ(VARNEL_sk_count(msgs.get()), 2);
    // Comparing bytes rather than fields also catches a part that was dropped or encoded
    // differently.
    EXPECT_EQ(encode(VARL_CRMF_MSGS_encode, msgs.get()), der);

    auto* first = static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(msgs.get(), 0));
    EXPECT_EQ(ASN1_INTEGER_value(first->certReq->certReqId), 0);
    ASSERT_NE(first->popo, nullptr);
    EXPECT_EQ(first->popo->type, VARL_CRMF_POPO_SIGNATURE);
    // The first request carries no separate signing input, so its signature is over the request
    // itself. The second, below, has no subject and carries one instead.
    EXPECT_EQ(first->popo->value.signature->poposkInput, nullptr);
    ASSERT_EQ(VARNEL_sk_count(first->certReq->controls), 1);
    const auto* control =
        static_cast<const VARL_CRMF_ATTRIBUTETYPEANDVALUE*>(VARNEL_sk_value(first->certReq->controls, 0));
    // The type decides which member of the value is in use, so it is checked before regToken is
    // read.
    EXPECT_EQ(OBJ_object_to_nid(control->type), NID_id_regCtrl_regToken);
    const ASN1_UTF8STRING* token = control->value.regToken;
    // The text is built from pointer and length, without relying on a terminating zero.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_data_ptr(token)), ASN1_STRING_get_length(token)),
              "one-time-token");

    auto* second = static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(msgs.get(), 1));
    EXPECT_EQ(ASN1_INTEGER_value(second->certReq->certReqId), 1);
    EXPECT_EQ(second->certReq->certTemplate->subject, nullptr);
    ASSERT_NE(second->popo->value.signature->poposkInput, nullptr);
    // With no subject in the template, the signing input names the requester by its sender field.
    EXPECT_EQ(second->popo->value.signature->poposkInput->authInfo->type,
              VARL_CRMF_POPOSIGNINGKEYINPUT_AUTHINFO_SENDER);
}

TEST(CrmfTypes, DupIsAnIndependentDeepCopy) {
    CrmfMsgs msgs(decode_all(VARL_CRMF_MSGS_decode, fixture("certreqmsgs.der")));
    ASSERT_NE(msgs, nullptr);
    auto* first = static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(msgs.get(), 0));
    // Taken before the copy is made, as the reference for its content.
    const Bytes before = encode(VARL_CRMF_MSG_encode, first);
    CrmfMsg copy(VARL_CRMF_MSG_dup(first));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(encode(VARL_CRMF_MSG_encode, copy.get()), before);
    // Changing the copy to 5 must leave the original at 0. A shared integer would show 5 in both.
    ASSERT_EQ(ASN1_INTEGER_assign_long(copy->certReq->certReqId, 5), 1);
    EXPECT_EQ(ASN1_INTEGER_value(first->certReq->certReqId), 0);
    msgs.reset();  // the copy owns nothing of the original
    EXPECT_EQ(ASN1_INTEGER_value(copy->certReq->certReqId), 5);
    // The controls are a nested list, so reading them after the original is gone shows that the
    // list was copied as well.
    EXPECT_EQ(VARNEL_sk_count(copy->certReq->controls), 1);
}

TEST(CrmfTypes, EncryptedValueAndPbmParametersRoundTrip) {
    const Bytes ev = fixture("encvalue.der");
    Owned<VARL_CRMF_ENCRYPTEDVALUE, VARL_CRMF_ENCRYPTEDVALUE_release> value(
        decode_all(VARL_CRMF_ENCRYPTEDVALUE_decode, ev));
    ASSERT_NE(value, nullptr);
    EXPECT_NE(value->symmAlg, nullptr);
    EXPECT_NE(value->encSymmKey, nullptr);
    // An optional field missing from the encoding stays null, so it is not written back and the
    // bytes below can match.
    EXPECT_EQ(value->intendedAlg, nullptr);
    EXPECT_EQ(encode(VARL_CRMF_ENCRYPTEDVALUE_encode, value.get()), ev);

    for (const auto& c : tamzel_test::load_vectors(fixture_path("pbm.txt"))) {
        const Bytes der = c.bytes("PARAMETERS");
        Owned<VARL_CRMF_PBMPARAMETER, VARL_CRMF_PBMPARAMETER_release> pbm(
            decode_all(VARL_CRMF_PBMPARAMETER_decode, der));
        ASSERT_NE(pbm, nullptr) << c.line;
        EXPECT_EQ(ASN1_INTEGER_value(pbm->iterationCount), c.num("ITERATIONS"));
        // The vectors leave the parameter out. A decoder that filled in a NULL would change the
        // encoding compared on the next line.
        EXPECT_EQ(pbm->owf->parameter, nullptr);
        EXPECT_EQ(encode(VARL_CRMF_PBMPARAMETER_encode, pbm.get()), der);
    }
}

// A control of a type without a row keeps its value as an ANY, and only
// such a control may come without a value.
TEST(CrmfTypes, ControlsWithoutRowsKeepTheirValue) {
    // The value has a context-specific tag and not a universal one, so the ANY keeps it whole as
    // V_ASN1_OTHER.
    const Bytes archive = seq({kOidArchive, tamzel_test::hex("8101ff")});
    Atav a(decode_all(VARL_CRMF_ATTRIBUTETYPEANDVALUE_decode, archive));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(a->type), NID_id_regCtrl_pkiArchiveOptions);
    ASSERT_NE(a->value.other, nullptr);
    EXPECT_EQ(a->value.other->type, V_ASN1_OTHER);
    EXPECT_EQ(encode(VARL_CRMF_ATTRIBUTETYPEANDVALUE_encode, a.get()), archive);

    const Bytes bare = seq({kOidArchive});
    Atav b(decode_all(VARL_CRMF_ATTRIBUTETYPEANDVALUE_decode, bare));
    ASSERT_NE(b, nullptr);
    // A missing value is a null pointer, not an empty ANY, and the encoder must then write the
    // type alone.
    EXPECT_EQ(b->value.other, nullptr);
    EXPECT_EQ(encode(VARL_CRMF_ATTRIBUTETYPEANDVALUE_encode, b.get()), bare);

    const Bytes bare_token = seq({kOidRegToken});
    // The registration token has a row of its own, which makes its value mandatory. The decoder
    // returns null, so there is nothing to release.
    EXPECT_EQ(decode_all(VARL_CRMF_ATTRIBUTETYPEANDVALUE_decode, bare_token), nullptr);
    // Clears the errors of the refusal that was just expected, before a decode that should
    // succeed.
    ERR_empty_queue();
    // Tag 0x0c is a UTF8String, the type the row for this control asks for.
    const Bytes token = seq({kOidRegToken, tlv(0x0c, {'t', 'o', 'k'})});
    Atav t(decode_all(VARL_CRMF_ATTRIBUTETYPEANDVALUE_decode, token));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ASN1_STRING_get_length(t->value.regToken), 3);
}

TEST(CrmfTypes, SinglePubInfoNeedsItsLocation) {
    // An integer alone, method 0 without a location, is refused.
    EXPECT_EQ(decode_all(VARL_CRMF_SINGLEPUBINFO_decode, seq({tamzel_test::hex("020100")})), nullptr);
    ERR_empty_queue();
    // Tag 0x86 is context tag 6, which in a general name is the URI alternative.
    const Bytes uri = seq({tamzel_test::hex("020102"), tlv(0x86, {'h', 't', 't', 'p', ':', '/', '/', 'x'})});
    Owned<VARL_CRMF_SINGLEPUBINFO, VARL_CRMF_SINGLEPUBINFO_release> spi(decode_all(VARL_CRMF_SINGLEPUBINFO_decode, uri));
    ASSERT_NE(spi, nullptr);
    EXPECT_EQ(spi->pubLocation->type, GEN_URI);
}

// The alternative a decoded proof of possession holds, by its encoding; the
// encryptedKey alternative holds only a NULL.
TEST(CrmfTypes, ProofOfPossessionAlternatives) {
    const Bytes ed25519_alg = seq({tamzel_test::hex("06032b6570")});
    // The outer tag picks the alternative: 80, a1, a2 and a3 stand for raVerified, signature,
    // keyEncipherment and keyAgreement. In the last two, the first inner byte picks the kind in
    // the same way, so a2 around 810100 is a keyEncipherment that holds a subsequentMessage.
    struct Row {
        const char* what;
        Bytes der;
        int type;  // -1: refused
        // The kind expected inside a private-key proof. It is -1 for rows that have none, and the
        // check is then skipped.
        int privkey_type;
    } rows[] = {
        {"raVerified", tamzel_test::hex("8000"), VARL_CRMF_POPO_RAVERIFIED, -1},
        {"signature", tlv(0xa1, cat({ed25519_alg, tamzel_test::hex("030100")})), VARL_CRMF_POPO_SIGNATURE, -1},
        {"keyEncipherment", tlv(0xa2, tamzel_test::hex("810100")), VARL_CRMF_POPO_KEYENC,
         VARL_CRMF_POPOPRIVKEY_SUBSEQUENTMESSAGE},
        {"keyAgreement", tlv(0xa3, tamzel_test::hex("8003000102")), VARL_CRMF_POPO_KEYAGREE,
         VARL_CRMF_POPOPRIVKEY_THISMESSAGE},
        {"encryptedKey NULL", tlv(0xa2, tamzel_test::hex("8400")), VARL_CRMF_POPO_KEYENC,
         VARL_CRMF_POPOPRIVKEY_ENCRYPTEDKEY},
        {"encryptedKey with content", tlv(0xa2, tamzel_test::hex("840100")), -1, -1},
        {"encryptedKey as enveloped data", tlv(0xa2, tlv(0xa4, tamzel_test::hex("020100"))), -1, -1},
        {"raVerified with content", tamzel_test::hex("800100"), -1, -1},
    };
    for (const Row& r : rows) {
        Popo popo(decode_all(VARL_CRMF_POPO_decode, r.der));
        // Emptied in each round, because the refused rows leave errors behind that would otherwise
        // pile up.
        ERR_empty_queue();
        if (r.type < 0) {
            EXPECT_EQ(popo, nullptr) << r.what;
            continue;
        }
        ASSERT_NE(popo, nullptr) << r.what;
        EXPECT_EQ(popo->type, r.type) << r.what;
        // The keyAgreement row is read through keyEncipherment too, which works because both
        // alternatives hold the same type in the same place.
        if (r.privkey_type >= 0) {
            EXPECT_EQ(popo->value.keyEncipherment->type, r.privkey_type) << r.what;
        }
        // The accepted rows must also encode to the bytes they came from, which shows that both
        // the outer and the inner tag are kept.
        EXPECT_EQ(encode(VARL_CRMF_POPO_encode, popo.get()), r.der) << r.what;
    }
}

}  // namespace
