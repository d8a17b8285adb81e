// Proof of possession made here and by BouncyCastle, checked here, and the
// certificate BouncyCastle encrypted for the server's key decrypted here.
#include <gtest/gtest.h>

#include "internal/crmf_impl.h"
#include "support/cmp_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;
using EncValue = Owned<VARL_CRMF_ENCRYPTEDVALUE, VARL_CRMF_ENCRYPTEDVALUE_release>;

// A request for `key` with subject CN=Subject (none when `subject` is false).
CrmfMsgs request(EVP_PKEY* key, bool subject) {
    CrmfMsgs msgs(VARL_CRMF_MSGS_create());
    // Made as a plain pointer because the list takes it over at the end of this function.
    VARL_CRMF_MSG* m = VARL_CRMF_MSG_create();
    X509_NAME* name = X509_NAME_create();
    X509_NAME_append_by_txt(name, "CN", ASN1_CHARS_UTF8, reinterpret_cast<const unsigned char*>("Subject"), -1, -1, 0);
    EXPECT_EQ(VARL_CRMF_CERTTEMPLATE_fill(VARL_CRMF_MSG_get0_tmpl(m), key, subject ? name : nullptr, nullptr, nullptr),
              1);
    // The template has its own copy of the name, so it is released here whether or not it was
    // used.
    X509_NAME_release(name);
    // From here the list owns the message, and releasing msgs releases it as well.
    VARNEL_sk_append(msgs.get(), m);
    return msgs;
}
// Borrowed from the list: valid while msgs lives and not to be released by the caller.
VARL_CRMF_MSG* first(const CrmfMsgs& msgs) { return static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(msgs.get(), 0)); }

const EVP_MD* sha256() { return EVP_find_digest_by_name("SHA256"); }

TEST(CrmfPopo, SignatureMadeHereVerifies) {
    for (const char* type : {"RSA", "EC", "ED25519"}) {
        Key key = std::string(type) == "RSA"  ? tamzel_test::rsa_key()
                  : std::string(type) == "EC" ? tamzel_test::ec_key()
                                              : tamzel_test::generate_key("ED25519");
        ASSERT_NE(key, nullptr) << type;
        CrmfMsgs msgs = request(key.get(), true);
        // Ed25519 has no digest of its own: the one given is dropped.
        ASSERT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_SIGNATURE, first(msgs), key.get(), sha256(), nullptr,
                                            nullptr),
                  1)
            << type;
        ASSERT_EQ(first(msgs)->popo->type, VARL_CRMF_POPO_SIGNATURE);
        // The second argument is the index in the list. The third, 0 here, says whether a request
        // marked raVerified is accepted, which has no bearing on a signature.
        EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 0, nullptr, nullptr), 1) << type;

        // Another request under the signature fails.
        ASSERT_EQ(VARL_CRMF_MSG_set_certReqId(first(msgs), 9), 1);
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 0, nullptr, nullptr), 0) << type;
    }
}

TEST(CrmfPopo, BouncyCastleProofsVerify) {
    CrmfMsgs msgs(decode_all(VARL_CRMF_MSGS_decode, fixture("certreqmsgs.der")));
    ASSERT_NE(msgs, nullptr);
    // Index 0, whose signature is over the request itself.
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 0, nullptr, nullptr), 1);
    // Over the signing-key input of a request without subject.
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 1, 0, nullptr, nullptr), 1);

    // The input's key must be the template's.
    auto* second = static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(msgs.get(), 1));
    Cert other = fixture_cert("client");
    // The template keeps its own key, so the two now differ. The reason checked below shows that
    // the comparison of keys refused the request, not the signature.
    ASSERT_EQ(X509_PUBKEY_set(&second->popo->value.signature->poposkInput->publicKey, X509_get0_key(other.get())), 1);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 1, 0, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_POPO_INCONSISTENT_PUBLIC_KEY);
}

TEST(CrmfPopo, MethodsAndTheirRefusals) {
    // One message goes through the whole test, and each proof made replaces the one before. The
    // steps therefore depend on their order.
    Key key = tamzel_test::ec_key();
    CrmfMsgs msgs = request(key.get(), true);
    VARL_CRMF_MSG* m = first(msgs);

    // Removing a proof that is not there.
    ASSERT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_NONE, m, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(m->popo, nullptr);
    ERR_empty_queue();
    // Accepting raVerified, the 1 here, does not excuse a request that has no proof at all.
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_POPO_MISSING);

    // No key or digest is needed, because this proof is a bare mark in the message.
    ASSERT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_RAVERIFIED, m, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(m->popo->type, VARL_CRMF_POPO_RAVERIFIED);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_POPO_RAVERIFIED_NOT_ACCEPTED);
    // The same message as two lines above: the third argument alone turns the refusal into
    // acceptance.
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 1, nullptr, nullptr), 1);

    // Made without a key as well. The proof holds no evidence yet; it asks for the certificate to
    // be returned encrypted, so that using it will show possession.
    ASSERT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_KEYENC, m, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(m->popo->type, VARL_CRMF_POPO_KEYENC);
    EXPECT_EQ(m->popo->value.keyEncipherment->type, VARL_CRMF_POPOPRIVKEY_SUBSEQUENTMESSAGE);
    EXPECT_EQ(ASN1_INTEGER_value(m->popo->value.keyEncipherment->value.subsequentMessage),
              VARL_CRMF_SUBSEQUENTMESSAGE_ENCRCERT);
    ERR_empty_queue();
    // This method can be made but not verified by this call, whatever the third argument says.
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 1, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_UNSUPPORTED_POPO_METHOD);

    // A refused method leaves the proof there as it was.
    ERR_empty_queue();
    // A key is passed, so the refusal concerns the method and not a missing argument.
    EXPECT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_KEYAGREE, m, key.get(), nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_UNSUPPORTED_METHOD_FOR_CREATING_POPO);
    EXPECT_EQ(m->popo->type, VARL_CRMF_POPO_KEYENC);
    // The method is supported here and the key is missing. The check has to come before the old
    // proof is dropped, as the type still being KEYENC shows.
    EXPECT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_SIGNATURE, m, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    EXPECT_EQ(m->popo->type, VARL_CRMF_POPO_KEYENC);
    EXPECT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_NONE, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    ERR_empty_queue();
    // The list has one request, so index 1 is past its end and is reported as a null argument.
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 1, 1, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(nullptr, 0, 1, nullptr, nullptr), 0);
}

// A signature over the request itself needs a subject in the template, a
// good signature included.
TEST(CrmfPopo, SignatureWithoutSubjectOrKey) {
    Key key = tamzel_test::ec_key();
    CrmfMsgs msgs = request(key.get(), false);
    // Making the proof succeeds without a subject; it is the verification that insists on one.
    ASSERT_EQ(VARL_CRMF_MSG_create_popo(VARL_CRMF_POPO_SIGNATURE, first(msgs), key.get(), sha256(), nullptr, nullptr),
              1);
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 0, nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CRMF_R_POPO_MISSING_SUBJECT);

    X509_PUBKEY_release(first(msgs)->certReq->certTemplate->publicKey);
    // Cleared after the release because the template still owns this field, and releasing msgs
    // would otherwise release the key a second time.
    first(msgs)->certReq->certTemplate->publicKey = nullptr;
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(msgs.get(), 0, 0, nullptr, nullptr), 0);
    // The subject is still missing too, so this reason also shows that the key is looked for
    // before the subject.
    EXPECT_EQ(newest_reason(), CRMF_R_POPO_MISSING_PUBLIC_KEY);
}

TEST(CrmfPopo, EncryptedCertificateFromBouncyCastle) {
    EncValue ev(decode_all(VARL_CRMF_ENCRYPTEDVALUE_decode, fixture("encvalue.der")));
    ASSERT_NE(ev, nullptr);
    Key key = fixture_key("server");
    ASSERT_NE(key, nullptr);
    // The certificate returned is a new object that the caller owns, apart from ev and the key.
    Cert cert(VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(ev.get(), nullptr, nullptr, key.get()));
    ASSERT_NE(cert, nullptr);
    Cert want = fixture_cert("newcert");
    EXPECT_EQ(X509_compare(cert.get(), want.get()), 0);
}

TEST(CrmfPopo, EncryptedCertificateRefusals) {
    // The bytes are kept and decoded afresh for each case, since the cases damage the decoded
    // object and must not affect one another.
    const Bytes der = fixture("encvalue.der");
    Key key = fixture_key("server");
    ASSERT_NE(key, nullptr);

    // An IV one byte short.
    {
        EncValue ev(decode_all(VARL_CRMF_ENCRYPTEDVALUE_decode, der));
        ASN1_OCTET_STRING* iv = ev->symmAlg->parameter->value.octet_string;
        // Only the recorded length drops by one. It no longer matches what the cipher needs, which
        // must be noticed before anything is decrypted with it.
        ASN1_STRING_set_length(iv, ASN1_STRING_get_length(iv) - 1);
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(ev.get(), nullptr, nullptr, key.get()), nullptr);
        EXPECT_EQ(newest_reason(), CRMF_R_MALFORMED_IV);
    }
    // A key that cannot decrypt the symmetric key: that reason alone is left.
    for (const char* name : {"wrong key", "damaged key"}) {
        EncValue ev(decode_all(VARL_CRMF_ENCRYPTEDVALUE_decode, der));
        Key other = tamzel_test::rsa_key(2048);
        // The damaged case uses the right private key but flips one bit in the sixth byte of the
        // encrypted symmetric key. The other case leaves the data intact and uses an unrelated
        // key.
        if (std::string(name) == "damaged key") ASN1_STRING_data_mutable(ev->encSymmKey)[5] ^= 0x40;
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(ev.get(), nullptr, nullptr,
                                                        std::string(name) == "wrong key" ? other.get() : key.get()),
                  nullptr)
            << name;
        EXPECT_EQ(ERR_peek_oldest_code(), ERR_PACK_CODE(ERR_LIB_CRMF, CRMF_R_ERROR_DECRYPTING_SYMMETRIC_KEY)) << name;
        // Oldest and newest are the same code, so no detail of the inner failure stands at either
        // end of the queue, and both cases report alike.
        EXPECT_EQ(ERR_peek_newest_code(), ERR_peek_oldest_code()) << name;
    }
    // A cipher this library does not know.
    {
        EncValue ev(decode_all(VARL_CRMF_ENCRYPTEDVALUE_decode, der));
        // The object put in is known to the library but names a control, so no cipher can be found
        // for it.
        ASSERT_EQ(X509_ALGOR_assign(ev->symmAlg, OBJ_nid2obj(NID_id_regCtrl_regToken), V_ASN1_UNDEF, nullptr), 1);
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(ev.get(), nullptr, nullptr, key.get()), nullptr);
        EXPECT_EQ(newest_reason(), CRMF_R_UNSUPPORTED_CIPHER);
    }
    // Damaged content does not decode as a certificate.
    {
        EncValue ev(decode_all(VARL_CRMF_ENCRYPTEDVALUE_decode, der));
        // The symmetric key and the IV are intact, so decryption goes ahead with one altered bit
        // in its input. The damage shows when the result is parsed.
        ASN1_STRING_data_mutable(ev->encValue)[3] ^= 0x01;
        ERR_empty_queue();
        EXPECT_EQ(VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(ev.get(), nullptr, nullptr, key.get()), nullptr);
        EXPECT_EQ(newest_reason(), CRMF_R_ERROR_DECODING_CERTIFICATE);
    }
    ERR_empty_queue();
    EXPECT_EQ(VARL_CRMF_ENCRYPTEDVALUE_get1_encCert(nullptr, nullptr, nullptr, key.get()), nullptr);
    EXPECT_EQ(newest_reason(), CRMF_R_NULL_ARGUMENT);
}

}  // namespace
