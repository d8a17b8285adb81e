// Protection and the message constructors: BouncyCastle's MACs and
// signatures check out here, our messages carry the protection, key
// identifier and extra certificates the context asks for, each constructor
// fills its body, and BouncyCastle's verdicts on our messages.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "amiga/standin.h"
#include "internal/cmp_impl.h"
#include "internal/pkey_der.h"
#include "support/cmp_messages.h"
#include "support/keygen.h"
#include "varnel/err.h"
#include "varnel/objects.h"

namespace {

using namespace cmp_test;
using Ctx = Owned<VARL_CMP_CTX, VARL_CMP_CTX_free>;
using Pkisi = Owned<VARL_CMP_PKISI, VARL_CMP_PKISI_release>;
using Pbmp = Owned<VARL_CRMF_PBMPARAMETER, VARL_CRMF_PBMPARAMETER_release>;

// The pointer borrows the string's own buffer: nothing is copied, so it is good only while the
// string lives and is left unmodified. The length is lost on the way, which is why callers pass
// size() beside it.
const unsigned char* bytes_of(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// A context protecting with the shared secret of the fixtures.
Ctx mac_ctx() {
    // The checks in these helpers are EXPECT and not ASSERT because ASSERT returns from the
    // function without a value, which does not compile in one that returns a Ctx. A failed step is
    // therefore recorded and the next one still runs.
    Ctx ctx(VARL_CMP_CTX_new(nullptr, nullptr));
    EXPECT_NE(ctx, nullptr);
    EXPECT_EQ(VARL_CMP_CTX_set1_secretValue(ctx.get(), bytes_of(kSecret), static_cast<int>(kSecret.size())), 1);
    EXPECT_EQ(VARL_CMP_CTX_set1_referenceValue(ctx.get(), bytes_of(kReference), static_cast<int>(kReference.size())),
              1);
    return ctx;
}

// A context signing with the named fixture certificate and key, with the
// CA as an untrusted certificate for the chain.
Ctx sig_ctx(const std::string& who) {
    Ctx ctx(VARL_CMP_CTX_new(nullptr, nullptr));
    EXPECT_NE(ctx, nullptr);
    Cert cert = fixture_cert(who);
    Key key = fixture_key(who);
    Cert ca = fixture_cert("ca");
    EXPECT_EQ(VARL_CMP_CTX_set1_cert(ctx.get(), cert.get()), 1);
    EXPECT_EQ(VARL_CMP_CTX_set1_pkey(ctx.get(), key.get()), 1);
    // The stack merely points at the CA certificate. VARNEL_sk_release takes no element callback,
    // unlike VARNEL_sk_release_all further down, so the certificate stays with its owner ca and
    // the stack can go as soon as the context has been given the list.
    VARNEL_PTR_STACK* untrusted = VARNEL_sk_create_empty();
    VARNEL_sk_append(untrusted, ca.get());
    EXPECT_EQ(VARL_CMP_CTX_set1_untrusted(ctx.get(), untrusted), 1);
    VARNEL_sk_release(untrusted);
    return ctx;
}

// Checks a signature protection with the certificate's key.
bool signature_verifies(const VARL_CMP_MSG* msg, X509* signer) {
    // CMP protection covers the DER encoding of header and body taken together, so the two are
    // paired in a temporary structure. It borrows both pointers from the message and must not be
    // freed. The protection value and the extra certificates lie outside what is signed.
    VARL_CMP_PROTECTEDPART part = {msg->header, msg->body};
    // Comparing with 1 turns both a wrong signature (0) and a negative error result into false.
    return ASN1_item_verify_pkey_ex(VARL_CMP_PROTECTEDPART_item(), msg->header->protectionAlg, msg->protection, &part,
                                    nullptr, X509_get0_key(signer), nullptr, nullptr) == 1;
}

// A MAC cannot be checked with a public key, so it is computed again with the shared secret and
// compared byte for byte. The algorithm and its parameters, salt included, come from the message's
// own header, which is why the fresh context need not know them. A null result counts as a failed
// check.
bool mac_verifies(const VARL_CMP_MSG* msg) {
    Ctx ctx = mac_ctx();
    ASN1_BIT_STRING* mac = varl_cmp_calc_protection(ctx.get(), msg);
    const bool ok = mac != nullptr && ASN1_STRING_compare(mac, msg->protection) == 0;
    ASN1_BIT_STRING_destroy(mac);
    return ok;
}

TEST(CmpProtection, BouncyCastleProtectionsCheckOut) {
    Cert server = fixture_cert("server");
    Cert client = fixture_cert("client");
    for (const BcMessage& m : kBcMessages) {
        // Each fixture exists twice, once with the password-based MAC and once signed. For the
        // signed one, from_server picks whose certificate has to verify it; the MAC needs no such
        // choice, as both sides share the secret.
        Msg pbm = fixture_message(std::string(m.name) + "_pbm.der");
        ASSERT_NE(pbm, nullptr) << m.name;
        EXPECT_EQ(varl_cmp_hdr_protection_nid(pbm->header), NID_id_PasswordBasedMAC);
        EXPECT_TRUE(mac_verifies(pbm.get())) << m.name;
        Msg sig = fixture_message(std::string(m.name) + "_sig.der");
        ASSERT_NE(sig, nullptr) << m.name;
        EXPECT_TRUE(signature_verifies(sig.get(), m.from_server ? server.get() : client.get())) << m.name;
        // A flipped bit of the body fails both.
        sig->protection->data[0] ^= 1;
        EXPECT_FALSE(signature_verifies(sig.get(), m.from_server ? server.get() : client.get())) << m.name;
        // XOR with 1 toggles the lowest bit of the first protection byte, for instance 0x30 to
        // 0x31. Header and body stay as they were, so the recomputed MAC is the same as before and
        // the comparison alone has to notice the difference.
        pbm->protection->data[0] ^= 1;
        EXPECT_FALSE(mac_verifies(pbm.get())) << m.name;
    }
    // The error queue outlives a test, and several tests here look at its oldest entry. Whatever
    // the failed checks queued has to go, or it would be read as the result of a later call.
    ERR_empty_queue();
}

TEST(CmpProtection, MacWinsOverSignatureAndKeepsItsBytes) {
    // The context now holds a certificate, its key and a secret, so either kind of protection is
    // possible and the secret has to decide. No reference value is set, yet the messages can be
    // built: the certificate identifies the sender. Without one the build is refused, as the
    // anonymous context in Refusals shows.
    Ctx ctx = sig_ctx("client");
    ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(ctx.get(), bytes_of(kSecret), static_cast<int>(kSecret.size())), 1);
    Cert extra = fixture_cert("newcert");
    VARNEL_PTR_STACK* out = VARNEL_sk_create_empty();
    VARNEL_sk_append(out, extra.get());
    ASSERT_EQ(VARL_CMP_CTX_set1_extraCertsOut(ctx.get(), out), 1);
    VARNEL_sk_release(out);
    Msg a(varl_cmp_pkiconf_new(ctx.get()));
    Msg b(varl_cmp_pkiconf_new(ctx.get()));
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(varl_cmp_hdr_protection_nid(a->header), NID_id_PasswordBasedMAC);
    ASSERT_EQ(VARNEL_sk_count(a->extraCerts), 1);
    // This compares pointers, not contents: the message holds the very certificate object that was
    // put in the list, not a duplicate of it.
    EXPECT_EQ(VARNEL_sk_value(a->extraCerts, 0), extra.get());
    // The MAC is all of HMAC-SHA1 with no unused bits, and the salt is new
    // for each message.
    EXPECT_EQ(ASN1_STRING_get_length(a->protection), 20);
    // The length is checked again after encoding and decoding, since a BIT STRING carries a count
    // of unused bits and a wrong one would show only in the DER. HMAC-SHA1 gives 160 bits, hence
    // 20 bytes and no unused bits.
    const Bytes der = encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(a.get()));
    Msg back(decode_all(VARL_CMP_MSG_decode, der));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ASN1_STRING_get_length(back->protection), 20);
    // The MAC parameters sit in the algorithm identifier as an encoded SEQUENCE and have to be
    // decoded before the salt can be read. The decoder gets the address of a local pointer, so
    // moving it leaves the message untouched. The salt is returned as a copy because pbm is freed
    // when the lambda ends.
    auto salt_of = [](const VARL_CMP_MSG* m) {
        const ASN1_STRING* seq = m->header->protectionAlg->parameter->value.sequence;
        const unsigned char* p = ASN1_STRING_data_ptr(seq);
        Pbmp pbm(VARL_CRMF_PBMPARAMETER_decode(nullptr, &p, ASN1_STRING_get_length(seq)));
        EXPECT_EQ(varl_cmp_asn1_get_int(pbm->iterationCount), 500);
        return Bytes(ASN1_STRING_data_ptr(pbm->salt), ASN1_STRING_data_ptr(pbm->salt) + ASN1_STRING_get_length(pbm->salt));
    };
    EXPECT_EQ(salt_of(a.get()).size(), 16u);
    // Both messages come from the same context with the same body, so a salt kept in the context
    // and used again would show here.
    EXPECT_NE(salt_of(a.get()), salt_of(b.get()));
}

TEST(CmpProtection, TrailingZeroBytesOfAMacStay) {
    // Messages until the MAC ends in a zero byte (1 in 256 each).
    Ctx ctx = mac_ctx();
    // The loop depends on the new salt in each message, which makes each MAC an independent draw.
    // The chance that 4000 draws contain no zero last byte is (255/256)^4000, about 1.6 in 10
    // million, so reaching FAIL by bad luck is very unlikely.
    for (int i = 0; i < 4000; i++) {
        Msg m(varl_cmp_pkiconf_new(ctx.get()));
        ASSERT_NE(m, nullptr);
        const int n = ASN1_STRING_get_length(m->protection);
        if (ASN1_STRING_data_ptr(m->protection)[n - 1] != 0)
            continue;
        // An encoder that takes trailing zero bits for unused ones would drop the last byte: a
        // 20-byte MAC would come back with 19 bytes and no longer match. The round trip therefore
        // checks both the length and the MAC itself.
        const Bytes der = encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(m.get()));
        Msg back(decode_all(VARL_CMP_MSG_decode, der));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(ASN1_STRING_get_length(back->protection), n);
        EXPECT_TRUE(mac_verifies(back.get()));
        return;
    }
    FAIL() << "no MAC ending in a zero byte";
}

TEST(CmpProtection, SignatureWithChainButNoSelfSignedCertificate) {
    Ctx ctx = sig_ctx("server");
    Msg m(varl_cmp_pkiconf_new(ctx.get()));
    ASSERT_NE(m, nullptr);
    Cert server = fixture_cert("server");
    EXPECT_TRUE(signature_verifies(m.get(), server.get()));
    // The context was given the server's certificate and, as untrusted, the CA's, so the chain has
    // two members. The self-signed one is left out because a receiver has to hold its trust anchor
    // already; the signer's own certificate remains.
    ASSERT_EQ(VARNEL_sk_count(m->extraCerts), 1);  // the CA is self-signed
    EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(m->extraCerts, 0)), server.get()), 0);
    ASSERT_NE(m->header->senderKID, nullptr);
    // The key identifier in the header equals the signer's subject key identifier, which lets a
    // receiver pick the right certificate from several.
    EXPECT_EQ(ASN1_STRING_compare(m->header->senderKID, X509_get0_skid(server.get())), 0);

    // A self-signed own certificate is not sent at all.
    Ctx self(VARL_CMP_CTX_new(nullptr, nullptr));
    Cert ca = fixture_cert("ca");
    Key server_key = fixture_key("server");
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(self.get(), ca.get()), 1);
    // The setters accept a certificate and a key that do not belong together. The mismatch comes
    // to light when a message is to be protected, so the test has to build one to see the refusal.
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(self.get(), server_key.get()), 1);
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_pkiconf_new(self.get()), nullptr);  // the key is not the CA's
    // Errors are queued from the inside out, so the newest entry is the constructor's own general
    // reason and the cause lies further back in the queue.
    EXPECT_EQ(newest_reason(), CMP_R_ERROR_CREATING_PKICONF);
    ERR_empty_queue();
}

TEST(CmpProtection, Refusals) {
    // Unprotected with a reference: only the key identifier.
    Ctx plain = mac_ctx();
    // The context could compute a MAC, as it has both secret and reference. The option alone
    // suppresses it, and the header still names the reference as key identifier.
    ASSERT_EQ(VARL_CMP_CTX_set_option(plain.get(), VARL_CMP_CTX_OPTION_SEND_UNPROTECTED, 1), 1);
    Msg m(varl_cmp_pkiconf_new(plain.get()));
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->header->protectionAlg, nullptr);
    EXPECT_EQ(m->protection, nullptr);
    EXPECT_EQ(ASN1_STRING_get_length(m->header->senderKID), static_cast<int>(kReference.size()));

    struct Row {
        const char* what;
        int reason;
    };
    // A MAC without reference and with an empty sender.
    Ctx anon(VARL_CMP_CTX_new(nullptr, nullptr));
    // Three bytes of the secret are enough here: the refusal expected below concerns the missing
    // sender, not the secret.
    ASSERT_EQ(VARL_CMP_CTX_set1_secretValue(anon.get(), bytes_of(kSecret), 3), 1);
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_pkiconf_new(anon.get()), nullptr);
    EXPECT_NE(ERR_peek_oldest_code(), 0u);
    // The reasons in order: the step's, protecting, the constructor's.
    std::vector<int> reasons;
    // Taking the oldest code first gives the entries in the order they were raised, and 0 marks
    // the end of the queue. The loop also leaves the queue empty, so the next case can read its
    // own first error without clearing anything.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        reasons.push_back(ERR_REASON_ID(c));
    EXPECT_EQ(reasons, (std::vector<int>{CMP_R_MISSING_SENDER_IDENTIFICATION, CMP_R_ERROR_PROTECTING_MESSAGE,
                                         CMP_R_ERROR_CREATING_PKICONF}));

    // Nothing to protect with.
    Ctx none(VARL_CMP_CTX_new(nullptr, nullptr));
    EXPECT_EQ(varl_cmp_pkiconf_new(none.get()), nullptr);
    // The oldest entry is the innermost one and so names the actual cause. The entries that the
    // outer functions added are discarded unread.
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), CMP_R_MISSING_KEY_INPUT_FOR_CREATING_PROTECTION);
    ERR_empty_queue();

    // A key that is not the certificate's.
    Key other = tamzel_test::ec_key();
    ASSERT_NE(other, nullptr);
    Ctx mismatch(VARL_CMP_CTX_new(nullptr, nullptr));
    Cert client = fixture_cert("client");
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(mismatch.get(), client.get()), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(mismatch.get(), other.get()), 1);
    EXPECT_EQ(varl_cmp_pkiconf_new(mismatch.get()), nullptr);
    bool found = false;
    // The whole queue is searched because comparing the keys may add entries of another library
    // before the CMP one. Reason numbers are counted per library, so library and reason have to
    // match together. Once found is true the loop still goes on taking entries, which empties the
    // queue.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        found = found || (ERR_LIBRARY_ID(c) == ERR_LIB_CMP && ERR_REASON_ID(c) == CMP_R_CERT_AND_KEY_DO_NOT_MATCH);
    EXPECT_TRUE(found);

    // An Ed25519 key with the context's digest names no signature
    // algorithm: its own certificate (made here) matches it, and the
    // protection still cannot be chosen.
    Key ed = tamzel_test::generate_key("ED25519");
    ASSERT_NE(ed, nullptr);
    Cert ed_cert = pkcs7_test::make_cert(ed.get(), "CMP Ed25519 Client", 7, pkcs7_test::Role::signer);
    ASSERT_NE(ed_cert, nullptr);
    Ctx edwards(VARL_CMP_CTX_new(nullptr, nullptr));
    ASSERT_EQ(VARL_CMP_CTX_set1_cert(edwards.get(), ed_cert.get()), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(edwards.get(), ed.get()), 1);
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_pkiconf_new(edwards.get()), nullptr);
    const char* function = nullptr;
    // The entry is peeked at, not taken, so the loop below still sees all three reasons. The text
    // and the function name are compared literally: renaming set_sig_algor or rewording the reason
    // breaks this test.
    const uint32_t first = ERR_peek_oldest_function(&function);
    EXPECT_EQ(ERR_LIBRARY_ID(first), ERR_LIB_CMP);
    EXPECT_STREQ(ERR_reason_text(first), "unsupported key type");
    EXPECT_STREQ(function, "set_sig_algor");
    reasons.clear();
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        reasons.push_back(ERR_REASON_ID(c));
    EXPECT_EQ(reasons, (std::vector<int>{CMP_R_UNSUPPORTED_KEY_TYPE, CMP_R_ERROR_PROTECTING_MESSAGE,
                                         CMP_R_ERROR_CREATING_PKICONF}));

    // The MAC needs the secret and an algorithm.
    Msg bc = fixture_message("genm_pbm.der");
    EXPECT_EQ(varl_cmp_calc_protection(none.get(), bc.get()), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_MISSING_PBM_SECRET);
    X509_ALGOR_destroy(bc->header->protectionAlg);
    // The pointer must be cleared after the algorithm is destroyed, or releasing the message would
    // free it a second time. The context still has no secret, yet the reason changes from the
    // missing secret to the unknown algorithm, so the algorithm is examined first.
    bc->header->protectionAlg = nullptr;
    EXPECT_EQ(varl_cmp_calc_protection(none.get(), bc.get()), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_UNKNOWN_ALGORITHM_ID);
    ERR_empty_queue();
}

TEST(CmpMessages, BodiesTheContextCannotMake) {
    Ctx ctx = mac_ctx();
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_msg_create(ctx.get(), VARL_CMP_PKIBODY_KRR), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_UNEXPECTED_PKIBODY);
    EXPECT_EQ(varl_cmp_msg_create(ctx.get(), VARL_CMP_PKIBODY_P10CR), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_MISSING_P10CSR);
    Owned<VARL_CRMF_MSG, VARL_CRMF_MSG_release> crm(VARL_CRMF_MSG_create());
    // A p10cr carries the PKCS#10 request of the context, so a CRMF message handed in beside it is
    // an invalid argument. The next call fails for another cause: ip is a response and not a kind
    // of certificate request.
    EXPECT_EQ(varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_P10CR, crm.get()), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_INVALID_ARGS);
    EXPECT_EQ(varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_IP, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_INVALID_ARGS);
    EXPECT_EQ(varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_IR, nullptr), nullptr);  // no key at all
    EXPECT_EQ(varl_cmp_certConf_new(ctx.get(), 0, nullptr), nullptr);                 // no new certificate
    // pollRep, number 26, still has a name, and 27 gets the fixed text for numbers outside the
    // table. A null message has body type -1, because 0 is taken by ir.
    EXPECT_STREQ(varl_cmp_body_type_name(26), "POLLREP");
    EXPECT_STREQ(varl_cmp_body_type_name(27), "illegal body type");
    EXPECT_EQ(VARL_CMP_MSG_body_type(nullptr), -1);
    ERR_empty_queue();
}

TEST(CmpMessages, RequestTemplates) {
    Ctx ctx = mac_ctx();
    Cert old = fixture_cert("client");
    Key key = fixture_key("client");
    // The old certificate serves two purposes. A key update names it in the oldCertID control,
    // while an ir merely borrows its subject and issuer for the template. The test builds both
    // from the same context to keep the two apart.
    ASSERT_EQ(VARL_CMP_CTX_set1_oldCert(ctx.get(), old.get()), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(ctx.get(), key.get()), 1);
    Msg kur(varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_KUR, nullptr));
    ASSERT_NE(kur, nullptr);
    // This pointer belongs to the message body and is valid as long as kur lives. The same
    // variable later points into ir, so the order of the checks matters.
    auto* crm = static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(kur->body->value.kur, 0));
    VARL_CRMF_CERTID* cid = VARL_CRMF_MSG_find0_control_oldCertID(crm);
    ASSERT_NE(cid, nullptr);
    EXPECT_EQ(ASN1_INTEGER_compare(VARL_CRMF_CERTID_get0_serial(cid), X509_get0_serial(old.get())), 0);
    EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(crm), 0);
    EXPECT_EQ(VARL_CRMF_MSGS_verify_popo(kur->body->value.kur, 0, 0, nullptr, nullptr), 1);
    EXPECT_TRUE(mac_verifies(kur.get()));
    Msg ir(varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_IR, nullptr));
    ASSERT_NE(ir, nullptr);
    crm = static_cast<VARL_CRMF_MSG*>(VARNEL_sk_value(ir->body->value.ir, 0));
    EXPECT_EQ(VARL_CRMF_MSG_find0_control_oldCertID(crm), nullptr);
    // The template takes the old certificate's subject and issuer.
    const VARL_CRMF_CERTTEMPLATE* tmpl = VARL_CRMF_MSG_get0_tmpl(crm);
    EXPECT_EQ(X509_NAME_compare(VARL_CRMF_CERTTEMPLATE_get0_subjectName(tmpl), X509_get0_subject(old.get())), 0);
    EXPECT_EQ(X509_NAME_compare(VARL_CRMF_CERTTEMPLATE_get0_issuerName(tmpl), X509_get0_issuer(old.get())), 0);

    // With a subject alternative name set, no subject, and the extension
    // critical.
    GENERAL_NAME* dns = GENERAL_NAME_create();
    ASN1_IA5STRING* s = ASN1_IA5STRING_create();
    // A length of -1 makes the call measure the text itself, here 9 characters. The next call
    // moves the string into the general name, so it is not freed separately; the push1 after that
    // leaves the name with the caller, who releases it.
    ASN1_STRING_set(s, "c.example", -1);
    GENERAL_NAME_set0_content(dns, GEN_DNS, s);
    ASSERT_EQ(VARL_CMP_CTX_push1_subjectAltName(ctx.get(), dns), 1);
    GENERAL_NAME_release(dns);
    ASSERT_EQ(VARL_CMP_CTX_set_option(ctx.get(), VARL_CMP_CTX_OPTION_VALIDITY_DAYS, 10), 1);
    // The 0 asks for a plain request and not a key update, and the 5 has to come back as
    // certReqId. No subject may appear although the old certificate is still set and has one.
    // X.509 requires the alternative name to be critical when the subject is empty, hence the
    // check of that flag.
    Owned<VARL_CRMF_MSG, VARL_CRMF_MSG_release> san(VARL_CMP_CTX_setup_CRM(ctx.get(), 0, 5));
    ASSERT_NE(san, nullptr);
    tmpl = VARL_CRMF_MSG_get0_tmpl(san.get());
    EXPECT_EQ(VARL_CRMF_CERTTEMPLATE_get0_subjectName(tmpl), nullptr);
    EXPECT_EQ(VARL_CRMF_MSG_get_certReqId(san.get()), 5);
    VARNEL_PTR_STACK* exts = VARL_CRMF_CERTTEMPLATE_get0_exts(tmpl);
    ASSERT_EQ(X509v3_ext_count(exts), 1);
    EXPECT_EQ(X509_EXTENSION_is_critical(X509v3_ext_at(exts, 0)), 1);
    ASSERT_NE(tmpl->validity, nullptr);
    EXPECT_NE(tmpl->validity->notAfter, nullptr);

    // Key update without a reference certificate.
    Ctx bare = mac_ctx();
    ASSERT_EQ(VARL_CMP_CTX_set1_pkey(bare.get(), key.get()), 1);
    ERR_empty_queue();
    // The second argument is 1 here, which asks for a key update. That needs an old certificate to
    // refer to, and a key alone does not replace it.
    EXPECT_EQ(VARL_CMP_CTX_setup_CRM(bare.get(), 1, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_MISSING_REFERENCE_CERT);
    ERR_empty_queue();
}

TEST(CmpMessages, RequestExtensionsReplaceThoseOfThePkcs10Request) {
    Ctx ctx = mac_ctx();
    Key key = fixture_key("client");
    Cert cert = fixture_cert("client");
    X509_REQ* req = X509_to_X509_REQ(cert.get(), key.get(), EVP_find_digest_by_name("SHA256"));
    ASSERT_NE(req, nullptr);
    VARNEL_PTR_STACK* reqexts = VARNEL_sk_create_empty();
    ASN1_BIT_STRING* ku = ASN1_BIT_STRING_create();
    ASN1_BIT_STRING_set_bit(ku, 0, 1);
    // The request's own extension is not critical and the context's is. Both are of the same type,
    // so this flag is what tells them apart in the template at the end.
    X509_EXTENSION* ext = X509V3_EXT_i2d(83, 0, ku);
    VARNEL_sk_append(reqexts, ext);
    ASSERT_EQ(X509_REQ_add_extension_list_as(req, reqexts, 172), 1);
    ASSERT_EQ(VARL_CMP_CTX_set1_p10CSR(ctx.get(), req), 1);
    X509_REQ_release(req);
    // The context's key usage (keyEncipherment) in place of the request's.
    VARNEL_PTR_STACK* mine = VARNEL_sk_create_empty();
    // The same bit string is used again with bit 0 cleared and bit 2 set. The first extension was
    // already encoded from it and keeps its old value.
    ASN1_BIT_STRING_set_bit(ku, 0, 0);
    ASN1_BIT_STRING_set_bit(ku, 2, 1);
    VARNEL_sk_append(mine, X509V3_EXT_i2d(83, 1, ku));
    ASN1_BIT_STRING_destroy(ku);
    X509_EXTENSION_release(ext);
    VARNEL_sk_release(reqexts);
    // The set0 call hands the list and its extension over to the context, so neither is released
    // here. The request's list, by contrast, was passed on and is freed by the test together with
    // its extension.
    ASSERT_EQ(VARL_CMP_CTX_set0_reqExtensions(ctx.get(), mine), 1);
    Owned<VARL_CRMF_MSG, VARL_CRMF_MSG_release> crm(VARL_CMP_CTX_setup_CRM(ctx.get(), 0, 0));
    ASSERT_NE(crm, nullptr);
    VARNEL_PTR_STACK* exts = VARL_CRMF_CERTTEMPLATE_get0_exts(VARL_CRMF_MSG_get0_tmpl(crm.get()));
    // A count of 1 rules out merging: with both extensions kept there would be 2. The subject
    // checked below can come from the request alone, as the context was given no subject name and
    // no old certificate.
    ASSERT_EQ(X509v3_ext_count(exts), 1);
    EXPECT_EQ(X509_EXTENSION_is_critical(X509v3_ext_at(exts, 0)), 1);
    EXPECT_EQ(X509_NAME_compare(VARL_CRMF_CERTTEMPLATE_get0_subjectName(VARL_CRMF_MSG_get0_tmpl(crm.get())),
                                X509_get0_subject(cert.get())),
              0);
}

TEST(CmpMessages, ResponsesAndTheirReaders) {
    Ctx ctx = sig_ctx("server");
    Cert newcert = fixture_cert("newcert");
    Cert ca = fixture_cert("ca");
    // While the status is waiting there is nothing to deliver yet. The certificate is passed in on
    // purpose, and the response must still come out without a key pair entry.
    Pkisi waiting(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_waiting, 0, nullptr));
    Msg wait(varl_cmp_certrep_new(ctx.get(), VARL_CMP_PKIBODY_IP, 0, waiting.get(), newcert.get(), nullptr, nullptr,
                                  nullptr, 0));
    ASSERT_NE(wait, nullptr);
    VARL_CMP_CERTRESPONSE* r = varl_cmp_certrepmessage_get0_certresponse(wait->body->value.ip, 0);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->certifiedKeyPair, nullptr);

    Pkisi accepted(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr));
    VARNEL_PTR_STACK* capubs = VARNEL_sk_create_empty();
    VARNEL_sk_append(capubs, ca.get());
    Msg ip(varl_cmp_certrep_new(ctx.get(), VARL_CMP_PKIBODY_IP, 5, accepted.get(), newcert.get(), nullptr, nullptr,
                                capubs, 0));
    // The caller's list goes before the message is read, so the count below also shows that the
    // message does not depend on that list.
    VARNEL_sk_release(capubs);
    ASSERT_NE(ip, nullptr);
    EXPECT_EQ(VARNEL_sk_count(ip->body->value.ip->caPubs), 1);
    // An id of -1 accepts whichever response is there, in this case the one numbered 5. Asking for
    // 0 further down finds nothing, since that is an exact match against 5.
    r = varl_cmp_certrepmessage_get0_certresponse(ip->body->value.ip, -1);
    ASSERT_NE(r, nullptr);
    X509* got = varl_cmp_certresponse_get1_cert(r, ctx.get(), nullptr);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(X509_compare(got, newcert.get()), 0);
    X509_release(got);
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_certrepmessage_get0_certresponse(ip->body->value.ip, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_CERTRESPONSE_NOT_FOUND);
    const char* data = nullptr;
    int flags = 0;
    // The data text belongs to the queue entry, so it has to be compared before the queue is
    // emptied. It names the id that was asked for.
    ERR_peek_newest_with_data(&data, &flags);
    EXPECT_STREQ(data, "expected certReqId = 0");
    // Passing a public key along with the certificate yields no message at all.
    EXPECT_EQ(varl_cmp_certrep_new(ctx.get(), VARL_CMP_PKIBODY_IP, 0, accepted.get(), newcert.get(),
                                   X509_get0_key(newcert.get()), nullptr, nullptr, 0),
              nullptr);
    ERR_empty_queue();

    // An encrypted certificate needs the key.
    Msg ipenc = fixture_message("ipenc_sig.der");
    r = varl_cmp_certrepmessage_get0_certresponse(ipenc->body->value.ip, -1);
    // The context itself holds the server's private key, and the reader still reports it missing:
    // the key has to come in as the last argument. With the same key passed there, the certificate
    // is decrypted and equals newcert.
    EXPECT_EQ(varl_cmp_certresponse_get1_cert(r, ctx.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_MISSING_PRIVATE_KEY);
    Key serverkey = fixture_key("server");
    got = varl_cmp_certresponse_get1_cert(r, ctx.get(), serverkey.get());
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(X509_compare(got, newcert.get()), 0);
    X509_release(got);

    // Polling.
    Msg poll(varl_cmp_pollRep_new(ctx.get(), 3, 60));
    ASSERT_NE(poll, nullptr);
    // The id 3 given to the constructor is the one to look up by, and the 60 comes back as
    // checkAfter, which CMP counts in seconds.
    VARL_CMP_POLLREP* pr = varl_cmp_pollrepcontent_get0_pollrep(poll->body->value.pollRep, 3);
    ASSERT_NE(pr, nullptr);
    EXPECT_EQ(varl_cmp_asn1_get_int(pr->checkAfter), 60);
    Msg preq(varl_cmp_pollReq_new(ctx.get(), 3));
    ASSERT_NE(preq, nullptr);
    EXPECT_EQ(VARNEL_sk_count(preq->body->value.pollReq), 1);

    // Revocation response readers.
    VARL_CRMF_CERTID* id = VARL_CRMF_CERTID_gen(X509_get0_issuer(newcert.get()), X509_get0_serial(newcert.get()));
    Msg rp(varl_cmp_rp_new(ctx.get(), accepted.get(), id, 0));
    // The id is released before the response is read, so the CertId found below must be the
    // message's own. The response has one entry at position 0; position 1 is out of range, and
    // each reader reports that with its own reason.
    VARL_CRMF_CERTID_release(id);
    ASSERT_NE(rp, nullptr);
    EXPECT_NE(varl_cmp_revrepcontent_get_pkisi(rp->body->value.rp, 0), nullptr);
    EXPECT_NE(varl_cmp_revrepcontent_get_CertId(rp->body->value.rp, 0), nullptr);
    ERR_empty_queue();
    EXPECT_EQ(varl_cmp_revrepcontent_get_pkisi(rp->body->value.rp, 1), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_PKISTATUSINFO_NOT_FOUND);
    EXPECT_EQ(varl_cmp_revrepcontent_get_CertId(rp->body->value.rp, 1), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_CERTID_NOT_FOUND);
    ERR_empty_queue();

    // A rejection may go out unprotected.
    Pkisi rejected(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_rejection, 1 << VARL_CMP_PKIFAILUREINFO_badPOP, "no"));
    // This context can sign, as the earlier responses show. The final 1 is what leaves the
    // protection out, and no certificate id is needed for a rejection.
    Msg rej(varl_cmp_rp_new(ctx.get(), rejected.get(), nullptr, 1));
    ASSERT_NE(rej, nullptr);
    EXPECT_EQ(rej->protection, nullptr);
}

TEST(CmpMessages, ConfirmationErrorsAndGeneralMessages) {
    Ctx ctx = mac_ctx();
    // release() gives up the wrapper's ownership, so the context becomes the owner of the
    // certificate. A confirmation needs such a certificate: without one the constructor returned
    // null in BodiesTheContextCannotMake.
    varl_cmp_ctx_record_newCert(ctx.get(), fixture_cert("newcert").release());
    ERR_empty_queue();
    // The failure bits run from 0 to 26, so the largest combination is 0x7FFFFFF. The value here
    // is 1 << 27, the first one beyond it.
    EXPECT_EQ(varl_cmp_certConf_new(ctx.get(), 0x8000000, nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMP_R_FAIL_INFO_OUT_OF_RANGE);
    Msg conf(varl_cmp_certConf_new(ctx.get(), 0, nullptr));
    ASSERT_NE(conf, nullptr);
    auto* cs = static_cast<VARL_CMP_CERTSTATUS*>(VARNEL_sk_value(conf->body->value.certConf, 0));
    EXPECT_EQ(varl_cmp_pkisi_read_status(cs->statusInfo), VARL_CMP_PKISTATUS_accepted);
    EXPECT_EQ(ASN1_STRING_get_length(cs->certHash), 32);  // the certificate is signed with SHA-256
    // The failure info decides the status: 0 gave accepted above, and any valid bit, here 1 << 9,
    // turns the confirmation into a rejection.
    Msg reject(varl_cmp_certConf_new(ctx.get(), 1 << 9, "bad"));
    cs = static_cast<VARL_CMP_CERTSTATUS*>(VARNEL_sk_value(reject->body->value.certConf, 0));
    EXPECT_EQ(varl_cmp_pkisi_read_status(cs->statusInfo), VARL_CMP_PKISTATUS_rejection);

    Pkisi si(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_rejection, 0, nullptr));
    // The packed code is split up again by the constructor: the library name, the reason text and
    // the caller's own words become three separate details, in that order. With code -1 and no
    // text there is no detail list at all.
    const int64_t code = ERR_PACK_CODE(ERR_LIB_CMP, CMP_R_WRONG_PBM_VALUE);
    Msg err(varl_cmp_error_new(ctx.get(), si.get(), code, "details", 0));
    ASSERT_NE(err, nullptr);
    VARNEL_PTR_STACK* details = err->body->value.error->errorDetails;
    ASSERT_EQ(VARNEL_sk_count(details), 3);
    auto text = [&](int i) {
        // The string is built with its explicit length because an ASN.1 string need not end in a
        // zero byte.
        const auto* s = static_cast<ASN1_STRING*>(VARNEL_sk_value(details, i));
        return std::string(reinterpret_cast<const char*>(ASN1_STRING_data_ptr(s)), ASN1_STRING_get_length(s));
    };
    EXPECT_EQ(text(0), "CMP routines");
    EXPECT_EQ(text(1), "wrong pbm value");
    EXPECT_EQ(text(2), "details");
    Msg bare(varl_cmp_error_new(ctx.get(), si.get(), -1, nullptr, 1));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->body->value.error->errorDetails, nullptr);
    EXPECT_EQ(bare->protection, nullptr);

    // genp carries the given list, not the context's.
    ASSERT_EQ(VARL_CMP_CTX_push0_genm_ITAV(ctx.get(), VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_caProtEncCert), nullptr)),
              1);
    // The list starts as null and is created by the first push, which is why its address is
    // passed. The items go over to it and are freed with it below.
    VARNEL_PTR_STACK* list = nullptr;
    VARL_CMP_ITAV_push0_stack_item(&list, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_signKeyPairTypes), nullptr));
    VARL_CMP_ITAV_push0_stack_item(&list, VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_currentCRL), nullptr));
    Msg genp(varl_cmp_genp_make(ctx.get(), list));
    Msg genm(varl_cmp_genm_make(ctx.get()));
    // Freeing list and items before the checks makes sure that genp holds copies of its own. It
    // has the two entries in the order pushed, while genm has the single one from the context.
    VARNEL_sk_release_all(list, [](void* v) { VARL_CMP_ITAV_release(static_cast<VARL_CMP_ITAV*>(v)); });
    ASSERT_NE(genp, nullptr);
    ASSERT_EQ(VARNEL_sk_count(genp->body->value.genp), 2);
    EXPECT_EQ(OBJ_object_to_nid(static_cast<VARL_CMP_ITAV*>(VARNEL_sk_value(genp->body->value.genp, 1))->infoType),
              NID_id_it_currentCRL);
    ASSERT_EQ(VARNEL_sk_count(genm->body->value.genm), 1);
    ERR_empty_queue();
    // A certConf has no list of general information items, so the push returns 0.
    EXPECT_EQ(varl_cmp_msg_gen_push0_ITAV(conf.get(), VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_currentCRL), nullptr)),
              0);
    EXPECT_EQ(newest_reason(), CMP_R_INVALID_ARGS);
    ERR_empty_queue();
}

TEST(CmpMessages, NewTransactionForAStoredMessage) {
    Ctx ctx = mac_ctx();
    Msg m(varl_cmp_genm_make(ctx.get()));
    ASSERT_NE(m, nullptr);
    ASSERT_EQ(VARL_CMP_CTX_reinit(ctx.get()), 1);
    // The old id is copied out first, because the update replaces it in the header and a pointer
    // would then show the new value or freed memory.
    const Bytes old_tid(ASN1_STRING_data_ptr(m->header->transactionID),
                        ASN1_STRING_data_ptr(m->header->transactionID) + 16);
    ASSERT_EQ(VARL_CMP_MSG_update_transactionID(ctx.get(), m.get()), 1);
    ASSERT_NE(ctx->transactionID, nullptr);
    EXPECT_EQ(ASN1_STRING_compare(ctx->transactionID, m->header->transactionID), 0);
    EXPECT_NE(Bytes(ASN1_STRING_data_ptr(m->header->transactionID), ASN1_STRING_data_ptr(m->header->transactionID) + 16),
              old_tid);
    // The transaction id is part of the header, which the MAC covers. The old MAC cannot match
    // after the change, so this passes only if the update also protected the message again.
    EXPECT_TRUE(mac_verifies(m.get()));
    ERR_empty_queue();
    EXPECT_EQ(VARL_CMP_MSG_update_transactionID(nullptr, m.get()), 0);
    EXPECT_EQ(newest_reason(), CMP_R_NULL_ARGUMENT);
    ERR_empty_queue();
}

TEST(CmpMessages, MessageFiles) {
    Ctx ctx = mac_ctx();
    Msg m(varl_cmp_pkiconf_new(ctx.get()));
    ASSERT_NE(m, nullptr);
    // This has to be a writable array: mkdtemp replaces the six X characters in place, and the
    // resulting name is used for the assign and for the removal at the end.
    char tmpl[] = "/tmp/tamzel-cmpfile-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    // The assign maps the Amiga style volume name to the new directory, so CMPT:msg.der means
    // msg.der inside it.
    amiga::standin::set_assign("CMPT", tmpl);
    ASSERT_EQ(VARL_CMP_MSG_write("CMPT:msg.der", m.get()), 1);
    VARL_LIBRARY_CONTEXT* libctx = VARL_LIBRARY_CONTEXT_create();
    Msg back(VARL_CMP_MSG_read("CMPT:msg.der", libctx, "x=y"));
    EXPECT_NE(back, nullptr);
    if (back != nullptr) {
        EXPECT_EQ(back->libctx, libctx);
        EXPECT_STREQ(back->propq, "x=y");
        EXPECT_EQ(encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(back.get())),
                  encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(m.get())));
    }
    // The message read back still points to the library context, so it has to be released first.
    back.reset();
    VARL_LIBRARY_CONTEXT_destroy(libctx);
    ERR_empty_queue();
    // The two failures of writing are told apart: -1 for a missing message and -2 for a file that
    // cannot be opened, here because the directory no-dir does not exist.
    EXPECT_EQ(VARL_CMP_MSG_write("CMPT:msg.der", nullptr), -1);
    EXPECT_EQ(VARL_CMP_MSG_write("CMPT:no-dir/y.der", m.get()), -2);
    EXPECT_EQ(VARL_CMP_MSG_read("CMPT:no-dir/y.der", nullptr, nullptr), nullptr);
    EXPECT_EQ(VARL_CMP_MSG_read(nullptr, nullptr, nullptr), nullptr);
    amiga::standin::set_assign("CMPT", nullptr);
    EXPECT_EQ(std::system((std::string("rm -rf ") + tmpl).c_str()), 0);
    ERR_empty_queue();
}

// Our messages of every kind BouncyCastle checks: client messages and the
// server's, each with the MAC and signed by the server's key.
std::vector<std::pair<std::string, Msg>> our_messages() {
    std::vector<std::pair<std::string, Msg>> out;
    for (const char* prot : {"pbm", "sig"}) {
        Ctx ctx = std::string(prot) == "pbm" ? mac_ctx() : sig_ctx("server");
        Key newkey = fixture_key("newkey");
        Cert newcert = fixture_cert("newcert");
        Cert client = fixture_cert("client");
        // The set0 call takes over one reference and the wrapper newkey drops another at the end
        // of the loop body, so a second one is needed.
        EVP_PKEY_add_ref(newkey.get());
        VARL_CMP_CTX_set0_newPkey(ctx.get(), 1, newkey.get());
        Owned<X509_NAME, X509_NAME_release> subject(X509_NAME_clone(X509_get0_subject(newcert.get())));
        VARL_CMP_CTX_set1_subjectName(ctx.get(), subject.get());
        VARL_CMP_CTX_set1_oldCert(ctx.get(), newcert.get());
        Pkisi ok(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_accepted, 0, nullptr));
        Pkisi no(VARL_CMP_PKISI_make(VARL_CMP_PKISTATUS_rejection, 1 << VARL_CMP_PKIFAILUREINFO_badRequest, "no"));
        // The lambda takes ownership of the raw pointer and stores it under a name such as
        // ir_pbm.der, which the tests below parse for kind and protection. A null message is
        // stored as well, and the readers assert on it.
        auto add = [&](const char* name, VARL_CMP_MSG* m) {
            EXPECT_NE(m, nullptr) << name << " " << prot;
            out.emplace_back(std::string(name) + "_" + prot + ".der", Msg(m));
        };
        add("ir", varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_IR, nullptr));
        add("cr", varl_cmp_certreq_new(ctx.get(), VARL_CMP_PKIBODY_CR, nullptr));
        add("ip", varl_cmp_certrep_new(ctx.get(), VARL_CMP_PKIBODY_IP, 0, ok.get(), newcert.get(), nullptr, nullptr,
                                       nullptr, 0));
        // The steps share one context, so their order counts: certConf needs the recorded
        // certificate, and genm and genp need the item pushed before them.
        varl_cmp_ctx_record_newCert(ctx.get(), fixture_cert("newcert").release());
        add("certConf", varl_cmp_certConf_new(ctx.get(), 0, nullptr));
        add("pkiConf", varl_cmp_pkiconf_new(ctx.get()));
        add("rr", varl_cmp_rr_new(ctx.get()));
        VARL_CRMF_CERTID* id = VARL_CRMF_CERTID_gen(X509_get0_issuer(newcert.get()), X509_get0_serial(newcert.get()));
        add("rp", varl_cmp_rp_new(ctx.get(), ok.get(), id, 0));
        VARL_CRMF_CERTID_release(id);
        VARL_CMP_CTX_push0_genm_ITAV(ctx.get(), VARL_CMP_ITAV_build(OBJ_nid2obj(NID_id_it_signKeyPairTypes), nullptr));
        add("genm", varl_cmp_genm_make(ctx.get()));
        add("genp", varl_cmp_genp_make(ctx.get(), ctx->genm_ITAVs));
        add("error", varl_cmp_error_new(ctx.get(), no.get(), 7, "refused", 0));
    }
    return out;
}

// Run by tests/cmp/bc/make_fixtures.sh with TAMZEL_CMP_WRITE_OURS set: writes
// our messages for BouncyCastle to judge.
TEST(OurMessages, Write) {
    const char* dir = std::getenv("TAMZEL_CMP_WRITE_OURS");
    if (dir == nullptr)
        GTEST_SKIP() << "only when the fixtures are made";
    for (auto& [name, msg] : our_messages()) {
        ASSERT_NE(msg, nullptr) << name;
        const Bytes der = encode(VARL_CMP_MSG_encode, static_cast<const VARL_CMP_MSG*>(msg.get()));
        // The temporary stream is flushed and closed at the end of the statement. It creates the
        // file but not the directory, which must exist already.
        std::ofstream(std::string(dir) + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(der.data()), static_cast<std::streamsize>(der.size()));
    }
}

TEST(OurMessages, BuiltAndProtected) {
    Cert server = fixture_cert("server");
    for (auto& [name, msg] : our_messages()) {
        ASSERT_NE(msg, nullptr) << name;
        // The messages are made anew on each run, with new salts, so this test needs no written
        // files. The name tells which check applies, and the signed ones all come from the
        // server's key.
        const bool mac = name.find("_pbm") != std::string::npos;
        EXPECT_TRUE(mac ? mac_verifies(msg.get()) : signature_verifies(msg.get(), server.get())) << name;
    }
}

// BouncyCastle decoded each committed message of ours to the same DER,
// checked its protection and, for requests, the proof of possession; the
// messages check out here too.
TEST(OurMessages, BouncyCastleVerdicts) {
    std::ifstream in(tamzel_test::vectors_dir() + "/" + fixture_path("ours/verdicts.txt"));
    ASSERT_TRUE(in.good());
    const std::map<std::string, int> bodies = {
        {"ir", VARL_CMP_PKIBODY_IR},           {"cr", VARL_CMP_PKIBODY_CR},     {"ip", VARL_CMP_PKIBODY_IP},
        {"certConf", VARL_CMP_PKIBODY_CERTCONF}, {"pkiConf", VARL_CMP_PKIBODY_PKICONF},
        {"rr", VARL_CMP_PKIBODY_RR},           {"rp", VARL_CMP_PKIBODY_RP},     {"genm", VARL_CMP_PKIBODY_GENM},
        {"genp", VARL_CMP_PKIBODY_GENP},       {"error", VARL_CMP_PKIBODY_ERROR},
    };
    Cert server = fixture_cert("server");
    size_t seen = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        // A line such as "ir_pbm.der pbm=ok body=0 popo=ok" gives the kind ir and a MAC, and the 0
        // must be the number of that kind in the table. For other kinds the last field is not
        // looked at and may be absent.
        std::istringstream fields(line);
        std::string file, prot, body, popo;
        fields >> file >> prot >> body >> popo;
        const std::string kind = file.substr(0, file.find('_'));
        const bool mac = file.find("_pbm") != std::string::npos;
        ASSERT_TRUE(bodies.count(kind)) << line;
        EXPECT_EQ(prot, mac ? "pbm=ok" : "sig=ok") << line;
        EXPECT_EQ(body, "body=" + std::to_string(bodies.at(kind))) << line;
        if (kind == "ir" || kind == "cr") {
            EXPECT_EQ(popo, "popo=ok") << line;
        }
        Msg msg = fixture_message("ours/" + file);
        ASSERT_NE(msg, nullptr) << file;
        EXPECT_TRUE(mac ? mac_verifies(msg.get()) : signature_verifies(msg.get(), server.get())) << file;
        seen++;
    }
    // Ten kinds with two protections each make 20 lines. Without this count a verdict file that
    // was cut short, or held nothing but comments, would pass.
    EXPECT_EQ(seen, bodies.size() * 2);
}

}  // namespace
