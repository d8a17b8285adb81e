// Building PKCS#7 messages: typed empty bodies, inner content and the
// detached state, certificates and CRLs, signer infos with the algorithm
// identifiers of their key types, recipient infos, the content cipher and
// the digest of digested data; every operation refuses the content types
// that do not carry what it sets.
#include <gtest/gtest.h>

#include "internal/x509_attribute.h"
#include "support/hex.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/objects.h"
#include "varnel/params.h"

namespace {

using namespace pkcs7_test;
using tamzel_test::to_hex;

// Builds PKCS#7 messages in memory through the library's setters and checks the outcome in three
// places: the message's own fields, its DER encoding and the error queue. Messages start in
// typed(), which sets the content type first, because that choice decides which body under d the
// later lines may read. The error queue is shared state, so a test that provokes a refusal empties
// or drains it before relying on it again. Handles such as P7, Cert and Key release what they
// hold, while infos created raw are destroyed by hand unless a message has accepted them.
P7 typed(int nid) {
    P7 p7(PKCS7_create());
    EXPECT_EQ(PKCS7_set_type(p7.get(), nid), 1);
    return p7;
}

int nid(const ASN1_OBJECT* o) { return OBJ_object_to_nid(o); }
// Encodes the identifier and returns it as hex, or an empty string when encoding fails, so a
// failure shows up as a plain mismatch in the caller's comparison. The encoder supplies the buffer
// because out starts as null; it is released here once the hex copy exists.
std::string alg_der(const X509_ALGOR* a) {
    unsigned char* out = nullptr;
    const int n = X509_ALGOR_to_der(a, &out);
    std::string h = n > 0 ? to_hex(out, static_cast<size_t>(n)) : "";
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return h;
}

TEST(Pkcs7Objects, SetTypeGivesEachTypeItsEmptyBody) {
    P7 data = typed(NID_pkcs7_data);
    // The outer 30 0f announces 15 bytes: 11 for the object identifier (06 09 and nine bytes) and
    // 4 for a0 02 around 04 00. The body is therefore a present but empty octet string, not a
    // missing one.
    EXPECT_EQ(to_hex(der_of(data.get())), "300f06092a864886f70d010701a0020400");
    P7 s = typed(NID_pkcs7_signed);
    EXPECT_EQ(ASN1_INTEGER_value(s->d.sign->version), 1);
    P7 env = typed(NID_pkcs7_enveloped);
    EXPECT_EQ(ASN1_INTEGER_value(env->d.enveloped->version), 0);
    // The encrypted part already names plain data as its content type, although no inner content
    // was set. The same holds for the other two types that have an enc_data.
    EXPECT_EQ(nid(env->d.enveloped->enc_data->content_type), NID_pkcs7_data);
    P7 se = typed(NID_pkcs7_signedAndEnveloped);
    EXPECT_EQ(ASN1_INTEGER_value(se->d.signed_and_enveloped->version), 1);
    EXPECT_EQ(nid(se->d.signed_and_enveloped->enc_data->content_type), NID_pkcs7_data);
    P7 dig = typed(NID_pkcs7_digest);
    EXPECT_EQ(ASN1_INTEGER_value(dig->d.digest->version), 0);
    P7 enc = typed(NID_pkcs7_encrypted);
    EXPECT_EQ(ASN1_INTEGER_value(enc->d.encrypted->version), 0);
    EXPECT_EQ(nid(enc->d.encrypted->enc_data->content_type), NID_pkcs7_data);
    // Typing again replaces the body.
    ASSERT_EQ(PKCS7_set_type(enc.get(), NID_pkcs7_data), 1);
    EXPECT_EQ(to_hex(der_of(enc.get())), "300f06092a864886f70d010701a0020400");

    P7 other(PKCS7_create());
    // The plain setter refuses an identifier it has no body for. The same object is used again
    // below, so a refused call must leave it fit for PKCS7_set_other_type.
    EXPECT_EQ(PKCS7_set_type(other.get(), 48), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNSUPPORTED_CONTENT_TYPE);
    EXPECT_EQ(newest_library(), ERR_LIB_PKCS7);
    ERR_empty_queue();
    // The value is not destroyed in this test; once the setter accepts it, it belongs to the
    // message.
    ASN1_TYPE* v = ASN1_TYPE_create();
    ASN1_TYPE_assign(v, V_ASN1_NULL, nullptr);
    ASSERT_EQ(PKCS7_set_other_type(other.get(), 48, v), 1);
    EXPECT_EQ(PKCS7_is_other_type(other.get()), 1);
    // Same 15-byte frame as the empty data message, but a0 02 now wraps 05 00, the ASN.1 NULL
    // assigned above, instead of 04 00.
    EXPECT_EQ(to_hex(der_of(other.get())), "300f06092a864886f70d010901a0020500");
}

TEST(Pkcs7Objects, InnerContentAndDetachedState) {
    P7 s = typed(NID_pkcs7_signed);
    ASSERT_EQ(PKCS7_make_inner_content(s.get(), NID_pkcs7_data), 1);
    ASSERT_NE(s->d.sign->contents->d.data, nullptr);
    // The inner data object is empty but present, and that is enough to count as not detached.
    // Presence decides, not length.
    EXPECT_EQ(PKCS7_ctrl(s.get(), PKCS7_OP_GET_DETACHED, 0), 0);
    // The expected result follows the flag that is passed: 1 here and 0 in the later call that
    // passes 0. A result of 0 from this operation is therefore not a sign of failure.
    EXPECT_EQ(PKCS7_ctrl(s.get(), PKCS7_OP_SET_DETACHED, 1), 1);
    EXPECT_EQ(s->d.sign->contents->d.data, nullptr);
    EXPECT_EQ(PKCS7_ctrl(s.get(), PKCS7_OP_GET_DETACHED, 0), 1);
    EXPECT_EQ(s->detached, 1);
    // Setting 0 keeps the (absent) content; asking says detached again.
    EXPECT_EQ(PKCS7_ctrl(s.get(), PKCS7_OP_SET_DETACHED, 0), 0);
    EXPECT_EQ(PKCS7_ctrl(s.get(), PKCS7_OP_GET_DETACHED, 0), 1);
    // Replacing the inner content releases the previous one.
    ASSERT_EQ(PKCS7_make_inner_content(s.get(), NID_pkcs7_data), 1);
    EXPECT_EQ(PKCS7_ctrl(s.get(), PKCS7_OP_GET_DETACHED, 0), 0);
    P7 dig = typed(NID_pkcs7_digest);
    EXPECT_EQ(PKCS7_make_inner_content(dig.get(), NID_pkcs7_data), 1);
    // Zero is also an ordinary answer to the detached query, so the recorded reason is what shows
    // that this operation number was refused.
    EXPECT_EQ(PKCS7_ctrl(s.get(), 3, 0), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_UNKNOWN_OPERATION);
    ERR_empty_queue();
}

TEST(Pkcs7Objects, OperationsRefuseOtherContentTypes) {
    P7 s = typed(NID_pkcs7_signed);
    P7 env = typed(NID_pkcs7_enveloped);
    P7 dig = typed(NID_pkcs7_digest);
    Cert alice = rfc4134_cert("AliceRSASignByCarl");
    Crl crl = rfc4134_crl("CarlRSACRLForAll");
    ASSERT_NE(alice, nullptr);
    ASSERT_NE(crl, nullptr);
    // Both infos stay raw pointers because a successful add would hand them to the message. Here
    // each add is refused, so they are destroyed at the end of the test.
    PKCS7_RECIP_INFO* ri = PKCS7_RECIP_INFO_create();
    PKCS7_SIGNER_INFO* si = PKCS7_SIGNER_INFO_create();
    // The calls under test run while this table is being built. Elements of a braced list are
    // evaluated from left to right, so the queued errors come in the same order as the rows;
    // moving a call out of the list would break that pairing.
    struct Case {
        const char* what;
        int result;
        int reason;
    } cases[] = {
        {"set_content on enveloped", PKCS7_set_content(env.get(), nullptr), PKCS7_R_UNSUPPORTED_CONTENT_TYPE},
        {"ctrl on enveloped", PKCS7_ctrl(env.get(), PKCS7_OP_GET_DETACHED, 0),
         PKCS7_R_OPERATION_NOT_SUPPORTED_ON_THIS_TYPE},
        {"certificate on enveloped", PKCS7_add_certificate(env.get(), alice.get()), PKCS7_R_WRONG_CONTENT_TYPE},
        {"CRL on digested", PKCS7_add_crl(dig.get(), crl.get()), PKCS7_R_WRONG_CONTENT_TYPE},
        {"signer on enveloped", PKCS7_add_signer(env.get(), si), PKCS7_R_WRONG_CONTENT_TYPE},
        {"recipient on signed", PKCS7_add_recipient_info(s.get(), ri), PKCS7_R_WRONG_CONTENT_TYPE},
        {"cipher on signed", PKCS7_set_cipher(s.get(), EVP_find_cipher_by_name("AES-128-CBC")),
         PKCS7_R_WRONG_CONTENT_TYPE},
        {"digest on signed", PKCS7_set_digest(s.get(), EVP_builtin_sha256()), PKCS7_R_WRONG_CONTENT_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.result, 0);
    }
    // One record per refusal, in order.
    for (size_t i = 0; i < std::size(cases); i++) {
        // Taking a code also removes it from the queue, so round i sees the record of row i. A row
        // that queued two records, or none, would shift all the rows after it.
        const uint32_t code = ERR_take_oldest_code();
        EXPECT_EQ(ERR_LIBRARY_ID(code), ERR_LIB_PKCS7) << cases[i].what;
        EXPECT_EQ(ERR_REASON_ID(code), cases[i].reason) << cases[i].what;
    }
    // With one code taken per row, an empty queue here proves that no refusal left an extra
    // record.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // Nothing was taken over: the infos are still ours.
    EXPECT_EQ(PKCS7_signer_infos_of(env.get()), nullptr);
    EXPECT_EQ(VARNEL_sk_count(s->d.sign->signer_info), 0);
    PKCS7_RECIP_INFO_destroy(ri);
    PKCS7_SIGNER_INFO_destroy(si);
}

TEST(Pkcs7Objects, CertificatesAndCrlsTakeReferencesInOrder) {
    P7 s = typed(NID_pkcs7_signed);
    Cert alice = rfc4134_cert("AliceRSASignByCarl");
    Cert carl = rfc4134_cert("CarlRSASelf");
    Crl crl = rfc4134_crl("CarlRSACRLForAll");
    ASSERT_EQ(PKCS7_add_certificate(s.get(), carl.get()), 1);
    ASSERT_EQ(PKCS7_add_certificate(s.get(), alice.get()), 1);
    ASSERT_EQ(PKCS7_add_crl(s.get(), crl.get()), 1);
    // The raw pointer outlives the handle that is reset next. It stays valid only because the
    // message holds its own reference, which is what the comparisons below depend on.
    X509* alice_raw = alice.get();
    alice.reset();
    crl.reset();
    ASSERT_EQ(VARNEL_sk_count(s->d.sign->cert), 2);
    EXPECT_EQ(VARNEL_sk_value(s->d.sign->cert, 0), carl.get());
    EXPECT_EQ(VARNEL_sk_value(s->d.sign->cert, 1), alice_raw);
    EXPECT_EQ(VARNEL_sk_count(s->d.sign->crl), 1);
    // A signer info finds its certificate by issuer and serial.
    PKCS7_SIGNER_INFO* si = PKCS7_SIGNER_INFO_create();
    ASSERT_TRUE(X509_NAME_replace(&si->issuer_and_serial->issuer, X509_get0_issuer(alice_raw)));
    // The signer info owns its serial, so the old one is destroyed before the pointer is
    // overwritten. The clone gives it a separate copy, which can be changed below without touching
    // the certificate.
    ASN1_STRING_destroy(si->issuer_and_serial->serial);
    si->issuer_and_serial->serial = ASN1_INTEGER_clone(X509_get0_serial(alice_raw));
    EXPECT_EQ(PKCS7_find_signer_cert(s.get(), si), alice_raw);
    // The issuer still matches and only the serial differs, so the failed lookup shows that a
    // matching issuer alone is not enough.
    ASN1_INTEGER_assign_long(si->issuer_and_serial->serial, 12345);
    EXPECT_EQ(PKCS7_find_signer_cert(s.get(), si), nullptr);
    PKCS7_SIGNER_INFO_destroy(si);
    // Signed-and-enveloped data takes them too.
    P7 se = typed(NID_pkcs7_signedAndEnveloped);
    EXPECT_EQ(PKCS7_add_certificate(se.get(), carl.get()), 1);
}

// One row of the signer table. It owns its key and certificate, and the expected encodings are hex
// in the form alg_der returns.
struct SignerCase {
    const char* what;
    Key key;
    Cert cert;
    const EVP_MD* md;
    const char* digest_alg;     // DER of digest_alg
    const char* signature_alg;  // DER of digest_enc_alg
};

TEST(Pkcs7Objects, SignerAlgorithmsFollowTheKeyType) {
    Key p256 = p256_key();
    ASSERT_NE(p256, nullptr);
    // The certificate must be made before the table, because the last row releases p256 into its
    // own Key and leaves this handle empty.
    Cert p256_cert = make_cert(p256.get(), "EC signer", 7, Role::signer);
    // Both RSA rows expect the same signature identifier whatever the digest, ending in an
    // explicit 05 00. The DSA and ECDSA ones end with the object identifier: 30 09 holds just 06
    // 07 and seven bytes, 30 0a just 06 08 and eight.
    SignerCase cases[] = {
        {"RSA with SHA-256", rfc4134_key("AlicePrivRSASign"), rfc4134_cert("AliceRSASignByCarl"),
         EVP_builtin_sha256(), "300d06096086480165030402010500", "300d06092a864886f70d0101010500"},
        {"RSA with SHA-1", rfc4134_key("AlicePrivRSASign"), rfc4134_cert("AliceRSASignByCarl"), EVP_builtin_sha1(),
         "300906052b0e03021a0500", "300d06092a864886f70d0101010500"},
        {"DSA with SHA-1", rfc4134_key("AlicePrivDSSSign"), rfc4134_cert("AliceDSSSignByCarlNoInherit"),
         EVP_builtin_sha1(), "300906052b0e03021a0500", "300906072a8648ce380403"},
        {"ECDSA with SHA-256", Key(p256.release()), std::move(p256_cert), EVP_builtin_sha256(),
         "300d06096086480165030402010500", "300a06082a8648ce3d040302"},
    };
    for (SignerCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.key, nullptr);
        ASSERT_NE(c.cert, nullptr);
        P7 s = typed(NID_pkcs7_signed);
        PKCS7_SIGNER_INFO* si = PKCS7_add_signature(s.get(), c.cert.get(), c.key.get(), c.md);
        ASSERT_NE(si, nullptr);
        EXPECT_EQ(ASN1_INTEGER_value(si->version), 1);
        EXPECT_EQ(X509_NAME_compare(si->issuer_and_serial->issuer, X509_get0_issuer(c.cert.get())), 0);
        EXPECT_EQ(ASN1_INTEGER_compare(si->issuer_and_serial->serial, X509_get0_serial(c.cert.get())), 0);
        EXPECT_EQ(alg_der(si->digest_alg), c.digest_alg);
        EXPECT_EQ(alg_der(si->digest_enc_alg), c.signature_alg);
        EXPECT_EQ(si->ctx, varl_pkcs7_ctx_of(s.get()));
        EVP_PKEY* held = nullptr;
        X509_ALGOR* dig = nullptr;
        X509_ALGOR* sig = nullptr;
        // The accessor hands back the pointers the signer info itself holds, not copies, so none
        // of the three is released here.
        PKCS7_SIGNER_INFO_algs_of(si, &held, &dig, &sig);
        EXPECT_EQ(held, c.key.get());
        EXPECT_EQ(dig, si->digest_alg);
        EXPECT_EQ(sig, si->digest_enc_alg);
        // The count is asserted first, since the next line reads entry 0. Adding a signer has also
        // listed its digest in the message, with the same encoding as in the signer info.
        ASSERT_EQ(VARNEL_sk_count(s->d.sign->md_algs), 1);
        EXPECT_EQ(alg_der(static_cast<X509_ALGOR*>(VARNEL_sk_value(s->d.sign->md_algs, 0))), c.digest_alg);
        EXPECT_EQ(PKCS7_signer_infos_of(s.get()), s->d.sign->signer_info);
    }
}

TEST(Pkcs7Objects, DigestAlgorithmsAreListedOnce) {
    Key alice = rfc4134_key("AlicePrivRSASign");
    Cert cert = rfc4134_cert("AliceRSASignByCarl");
    P7 s = typed(NID_pkcs7_signed);
    ASSERT_NE(PKCS7_add_signature(s.get(), cert.get(), alice.get(), EVP_builtin_sha256()), nullptr);
    ASSERT_NE(PKCS7_add_signature(s.get(), cert.get(), alice.get(), EVP_builtin_sha256()), nullptr);
    // Signers and listed digests grow separately: after SHA-256 twice and SHA-1 once there are 3
    // signer infos but only 2 algorithms.
    EXPECT_EQ(VARNEL_sk_count(s->d.sign->md_algs), 1);
    ASSERT_NE(PKCS7_add_signature(s.get(), cert.get(), alice.get(), EVP_builtin_sha1()), nullptr);
    EXPECT_EQ(VARNEL_sk_count(s->d.sign->md_algs), 2);
    EXPECT_EQ(VARNEL_sk_count(s->d.sign->signer_info), 3);
    // Without a digest the key's default one is used.
    PKCS7_SIGNER_INFO* dflt = PKCS7_add_signature(s.get(), cert.get(), alice.get(), nullptr);
    ASSERT_NE(dflt, nullptr);
    // The expected digest is asked of the key rather than written down, so the check follows
    // whatever default the key type reports.
    int want = 0;
    ASSERT_GT(EVP_PKEY_query_default_digest_nid(alice.get(), &want), 0);
    EXPECT_EQ(nid(dflt->digest_alg->algorithm), want);
}

TEST(Pkcs7Objects, KeyTypesWithoutAPkcs7FormAreRefused) {
    Key ed = tamzel_test::generate_key("ED25519");
    ASSERT_NE(ed, nullptr);
    Cert ed_cert = make_cert(ed.get(), "Ed25519", 9, Role::signer);
    ASSERT_NE(ed_cert, nullptr);
    P7 s = typed(NID_pkcs7_signed);
    EXPECT_EQ(PKCS7_add_signature(s.get(), ed_cert.get(), ed.get(), EVP_builtin_sha256()), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_SIGNING_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    // The refusal comes without a half-filled signer info being left in the list.
    EXPECT_EQ(VARNEL_sk_count(s->d.sign->signer_info), 0);
    ERR_empty_queue();
    // An EC recipient has no key transport.
    Key p256 = p256_key();
    Cert p256_cert = make_cert(p256.get(), "EC recipient", 10, Role::signer);
    P7 env = typed(NID_pkcs7_enveloped);
    EXPECT_EQ(PKCS7_add_recipient_cert(env.get(), p256_cert.get()), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_ENCRYPTION_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    ERR_empty_queue();
    // RSA-PSS keys are refused without a record.
    size_t bits = 1024;
    // The parameter is built from the address of bits, so bits has to stay alive until the key has
    // been generated.
    VARL_PARAM params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    Key pss = tamzel_test::generate_key("RSA-PSS", params);
    ASSERT_NE(pss, nullptr);
    Cert pss_cert = make_cert(pss.get(), "RSA-PSS recipient", 11, Role::signer);
    ASSERT_NE(pss_cert, nullptr);
    // A standalone info is tried first because the -2 is visible only there;
    // PKCS7_add_recipient_cert reports the same refusal as a null pointer.
    PKCS7_RECIP_INFO* ri = PKCS7_RECIP_INFO_create();
    EXPECT_EQ(PKCS7_RECIP_INFO_set(ri, pss_cert.get()), -2);
    PKCS7_RECIP_INFO_destroy(ri);
    EXPECT_EQ(PKCS7_add_recipient_cert(env.get(), pss_cert.get()), nullptr);
    // This relies on the queue having been emptied after the EC case; otherwise that older record
    // would be found here.
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    EXPECT_EQ(VARNEL_sk_count(env->d.enveloped->recipientinfo), 0);
}

TEST(Pkcs7Objects, RecipientsAndTheContentCipher) {
    Cert bob = rfc4134_cert("BobRSASignByCarl");
    ASSERT_NE(bob, nullptr);
    P7 env = typed(NID_pkcs7_enveloped);
    // The returned info belongs to the message, so it is inspected but not destroyed.
    PKCS7_RECIP_INFO* ri = PKCS7_add_recipient_cert(env.get(), bob.get());
    ASSERT_NE(ri, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(ri->version), 0);
    EXPECT_EQ(alg_der(ri->key_enc_algor), "300d06092a864886f70d0101010500");
    EXPECT_EQ(ri->cert, bob.get());
    EXPECT_EQ(ri->ctx, varl_pkcs7_ctx_of(env.get()));
    X509_ALGOR* alg = nullptr;
    PKCS7_RECIP_INFO_alg_of(ri, &alg);
    EXPECT_EQ(alg, ri->key_enc_algor);
    EXPECT_EQ(X509_NAME_compare(ri->issuer_and_serial->issuer, X509_get0_issuer(bob.get())), 0);
    bob.reset();  // the recipient info holds its own reference
    EXPECT_NE(X509_get0_key(ri->cert), nullptr);

    const EVP_CIPHER* aes = EVP_find_cipher_by_name("AES-128-CBC");
    ASSERT_EQ(PKCS7_set_cipher(env.get(), aes), 1);
    EXPECT_EQ(env->d.enveloped->enc_data->cipher, aes);
    EXPECT_EQ(env->d.enveloped->enc_data->ctx, varl_pkcs7_ctx_of(env.get()));
    const EVP_CIPHER* no_oid = EVP_find_cipher_by_name("ChaCha20");
    // A null cipher would spoil the next check: the refusal has to come from a real cipher that
    // lacks an object identifier.
    ASSERT_NE(no_oid, nullptr);
    EXPECT_EQ(PKCS7_set_cipher(env.get(), no_oid), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_CIPHER_HAS_NO_OBJECT_IDENTIFIER);
    ERR_empty_queue();
    // A refused cipher leaves the earlier choice in place.
    EXPECT_EQ(env->d.enveloped->enc_data->cipher, aes);
}

TEST(Pkcs7Objects, DigestOfDigestedData) {
    P7 dig = typed(NID_pkcs7_digest);
    ASSERT_EQ(PKCS7_set_digest(dig.get(), EVP_builtin_sha256()), 1);
    EXPECT_EQ(alg_der(dig->d.digest->md), "300d06096086480165030402010500");
    // Setting a digest again replaces the identifier: the encoding shrinks from 15 bytes to 11.
    ASSERT_EQ(PKCS7_set_digest(dig.get(), EVP_builtin_sha1()), 1);
    EXPECT_EQ(alg_der(dig->d.digest->md), "300906052b0e03021a0500");
}

}  // namespace
