// PKCS#7 in one call: signing with its flags (detached, no attributes, no
// capabilities, no certificates, digest reuse, text), verification against
// a store with its flags and the reason of every refusal, encryption and
// decryption (text, a wrong key), DER, PEM and S/MIME writing and reading,
// streamed or not, and RFC 4134's messages through them.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/x509_attribute.h"
#include "support/pkcs7_fixtures.h"
#include "varnel/objects.h"
#include "varnel/pem.h"

namespace {

using namespace pkcs7_test;

// The lines end in a bare LF, so any conversion to CRLF is visible: tests with the binary flag
// expect this exact text, the others the CRLF form.
const std::string kContent = "A message signed in one call.\nIts second line.\n";

struct Party {
    // Declared before store because members are initialised in this order and the store is built
    // from the root of the chain.
    Chain chain;
    Store store;
    // Each Party trusts its own root. The verification test relies on one Party's store refusing a
    // signer that belongs to another.
    Party() : chain(make_chain(p256_key(), "S/MIME signer", 31)), store(store_of({chain.root.get()})) {}
    X509* cert() const { return chain.cert.get(); }
    EVP_PKEY* key() const { return chain.key.get(); }
};

// The pointer is borrowed from the message. The index is not checked here, so callers ask only for
// signers they know to exist.
PKCS7_SIGNER_INFO* signer_at(PKCS7* p7, int i) {
    return static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(PKCS7_signer_infos_of(p7), i));
}

// Returns an empty holder when signing fails, with the errors left in the queue. The input BIO
// ends with this call, so a test that streams passes the content in again when it writes the
// message.
P7 sign(const Party& p, const std::string& content, int flags, VARNEL_PTR_STACK* extra = nullptr) {
    Bio in = mem_bio(content);
    return P7(PKCS7_sign_plain(p.cert(), p.key(), extra, in.get(), flags));
}

// Verifies through a DER round trip; the content goes to *out.
int verify(PKCS7* p7, X509_STORE* store, const std::string* detached, int flags, std::string* out = nullptr,
           VARNEL_PTR_STACK* extra = nullptr) {
    // Encoding again first means that a field changed in memory, such as the altered signature
    // below, is what the verifier sees.
    P7 back = p7_from_der(der_of(p7));
    if (back == nullptr)
        return -100;
    // An empty holder gives a null BIO, which tells the verifier to use the content inside the
    // message.
    Bio in = detached != nullptr ? mem_bio(*detached) : Bio();
    Bio sink = new_sink();
    // The result is 0 or 1 in these tests, so the -100 returned above for a message that does not
    // decode cannot be mistaken for a refusal. The output is copied out whatever the result.
    const int r = PKCS7_verify(back.get(), extra, store, in.get(), sink.get(), flags);
    if (out != nullptr)
        *out = contents(sink.get());
    return r;
}

TEST(Pkcs7Smime, SignAndVerifyWithTheirFlags) {
    Party p;
    struct Case {
        const char* what;
        int flags;
        // The capabilities are one attribute, so leaving them out takes 4 down to 3. Without
        // attributes there is no list, and its count is -1, not 0.
        int attributes;  // signed attributes of the signer, -1 none
        bool detached;
    } cases[] = {
        {"defaults", PKCS7_FLAG_BINARY, 4, false},
        {"no capabilities", PKCS7_FLAG_BINARY | PKCS7_FLAG_NOSMIMECAP, 3, false},
        {"no attributes", PKCS7_FLAG_BINARY | PKCS7_FLAG_NOATTR, -1, false},
        {"detached", PKCS7_FLAG_BINARY | PKCS7_FLAG_DETACHED, 4, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P7 p7 = sign(p, kContent, c.flags);
        ASSERT_NE(p7, nullptr) << ERR_reason_text(ERR_peek_newest_code());
        PKCS7_SIGNER_INFO* si = signer_at(p7.get(), 0);
        EXPECT_EQ(X509at_count(si->auth_attr), c.attributes);
        EXPECT_EQ(PKCS7_ctrl(p7.get(), PKCS7_OP_GET_DETACHED, 0), c.detached ? 1 : 0);
        // By default the signer's certificate travels with the message, but the root does not;
        // trust has to come from the store.
        EXPECT_EQ(VARNEL_sk_count(p7->d.sign->cert), 1);
        std::string out;
        // The content is supplied from outside only in the detached case, yet the output has to
        // equal it in all four.
        EXPECT_EQ(verify(p7.get(), p.store.get(), c.detached ? &kContent : nullptr, PKCS7_FLAG_BINARY, &out), 1)
            << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(out, kContent);
        // A successful verification must leave no stray errors behind for a later caller to trip
        // over.
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
}

TEST(Pkcs7Smime, DefaultCapabilitiesStrongestFirst) {
    Party p;
    P7 p7 = sign(p, kContent, PKCS7_FLAG_BINARY);
    ASSERT_NE(p7, nullptr);
    VARNEL_PTR_STACK* caps = PKCS7_smimecap_list_of(signer_at(p7.get(), 0));
    ASSERT_NE(caps, nullptr);
    // At least four are asked for and only the first four are checked, so the list may go on after
    // them.
    ASSERT_GE(VARNEL_sk_count(caps), 4);
    // The order in the list is the signer's order of preference, so the position of each algorithm
    // matters and not just its presence.
    auto nid_at = [&](int i) { return OBJ_object_to_nid(static_cast<X509_ALGOR*>(VARNEL_sk_value(caps, i))->algorithm); };
    EXPECT_EQ(nid_at(0), 427);
    EXPECT_EQ(nid_at(1), 423);
    EXPECT_EQ(nid_at(2), 419);
    EXPECT_EQ(nid_at(3), 44);
    // The list was decoded for the caller, so both the list and its entries are released here.
    VARNEL_sk_release_all(caps, [](void* a) { X509_ALGOR_destroy(static_cast<X509_ALGOR*>(a)); });
}

TEST(Pkcs7Smime, TextIsCanonicalisedAndTakenBack) {
    Party p;
    P7 p7 = sign(p, kContent, PKCS7_FLAG_TEXT);
    ASSERT_NE(p7, nullptr);
    const ASN1_OCTET_STRING* os = p7->d.sign->contents->d.data;
    const std::string signed_text(reinterpret_cast<char*>(os->data), static_cast<size_t>(os->length));
    // The text flag changes what is signed: a text/plain header with an empty line goes in front,
    // and each LF becomes CRLF.
    EXPECT_EQ(signed_text, "Content-Type: text/plain\r\n\r\nA message signed in one call.\r\nIts second line.\r\n");
    std::string out;
    // Verifying with the same flag strips the header again, but the CRLF line ends stay, so the
    // output is not kContent.
    EXPECT_EQ(verify(p7.get(), p.store.get(), nullptr, PKCS7_FLAG_TEXT, &out), 1);
    EXPECT_EQ(out, "A message signed in one call.\r\nIts second line.\r\n");
    // Without the text flag the header comes out with the content.
    EXPECT_EQ(verify(p7.get(), p.store.get(), nullptr, 0, &out), 1);
    EXPECT_EQ(out, signed_text);
    // Binary content taken as text is not a text/plain part.
    P7 binary = sign(p, kContent, PKCS7_FLAG_BINARY);
    // The signature itself is good. The refusal comes from looking for a text/plain header in
    // content that starts directly with the message.
    EXPECT_EQ(verify(binary.get(), p.store.get(), nullptr, PKCS7_FLAG_TEXT, &out), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_SMIME_TEXT_ERROR);
    ERR_empty_queue();
}

TEST(Pkcs7Smime, VerificationFlags) {
    Party p;
    Party stranger;
    P7 p7 = sign(p, kContent, PKCS7_FLAG_BINARY);
    ASSERT_NE(p7, nullptr);
    // A store that does not trust the signer refuses it, with the reason
    // of the chain in the text.
    EXPECT_EQ(verify(p7.get(), stranger.store.get(), nullptr, PKCS7_FLAG_BINARY), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_CERTIFICATE_VERIFY_ERROR);
    const char* data = nullptr;
    int dflags = 0;
    // The text belongs to the error queue, so it has to be read before the queue is emptied.
    ERR_peek_newest_line_data(nullptr, nullptr, &data, &dflags);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data).rfind("Verify error:", 0), 0u) << data;
    ERR_empty_queue();
    // The same signer and the same foreign store pass once the chain is not checked. The signature
    // is still checked, because that has a flag of its own.
    EXPECT_EQ(verify(p7.get(), stranger.store.get(), nullptr, PKCS7_FLAG_BINARY | PKCS7_FLAG_NOVERIFY), 1);
    // A changed signature: refused, or let through without the check.
    PKCS7_SIGNER_INFO* si = signer_at(p7.get(), 0);
    // An ECDSA signature is a SEQUENCE of two INTEGERs, and for P-256 byte 10 lies inside the
    // first one. The structure still parses and only the number is wrong, so the refusal is a
    // signature failure and not a decoding error.
    si->enc_digest->data[10] ^= 0x40;
    EXPECT_EQ(verify(p7.get(), p.store.get(), nullptr, PKCS7_FLAG_BINARY), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_SIGNATURE_FAILURE);
    ERR_empty_queue();
    // With the signature check off, the altered message passes, while its chain is still checked
    // against the right store.
    EXPECT_EQ(verify(p7.get(), p.store.get(), nullptr, PKCS7_FLAG_BINARY | PKCS7_FLAG_NOSIGS), 1);
    // Content both inside and outside.
    P7 fresh = sign(p, kContent, PKCS7_FLAG_BINARY);
    EXPECT_EQ(verify(fresh.get(), p.store.get(), &kContent, PKCS7_FLAG_BINARY | PKCS7_FLAG_NO_DUAL_CONTENT), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_CONTENT_AND_DATA_PRESENT);
    ERR_empty_queue();
    // Without the flag, a message that carries its content may be given the content from outside
    // as well.
    EXPECT_EQ(verify(fresh.get(), p.store.get(), &kContent, PKCS7_FLAG_BINARY), 1);
}

TEST(Pkcs7Smime, SignersAreFoundOrNamedMissing) {
    Party p;
    P7 bare = sign(p, kContent, PKCS7_FLAG_BINARY | PKCS7_FLAG_NOCERTS);
    ASSERT_NE(bare, nullptr);
    // With no certificates the field is null rather than an empty list.
    EXPECT_EQ(bare->d.sign->cert, nullptr);
    EXPECT_EQ(verify(bare.get(), p.store.get(), nullptr, PKCS7_FLAG_BINARY), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND);
    ERR_empty_queue();
    // Handing the certificate over separately is enough to find the signer. The chain is still
    // checked against the store.
    CertList extra{p.cert()};
    EXPECT_EQ(verify(bare.get(), p.store.get(), nullptr, PKCS7_FLAG_BINARY, nullptr, extra), 1);
    // The message's own certificates are not searched with NOINTERN.
    P7 full = sign(p, kContent, PKCS7_FLAG_BINARY);
    // The certificate is in the message, but NOINTERN limits the search to those passed in, and
    // none are.
    EXPECT_EQ(verify(full.get(), p.store.get(), nullptr, PKCS7_FLAG_BINARY | PKCS7_FLAG_NOINTERN), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_SIGNER_CERTIFICATE_NOT_FOUND);
    ERR_empty_queue();
    VARNEL_PTR_STACK* signers = PKCS7_get0_signers(full.get(), nullptr, 0);
    ASSERT_NE(signers, nullptr);
    EXPECT_EQ(VARNEL_sk_count(signers), 1);
    EXPECT_EQ(VARNEL_sk_value(signers, 0), VARNEL_sk_value(full->d.sign->cert, 0));
    // The list is new but its certificates are those of the message, as the pointer comparison
    // shows. Only the list is released; releasing the entries too would free certificates the
    // message still owns.
    VARNEL_sk_release(signers);
    EXPECT_EQ(PKCS7_get0_signers(nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_INVALID_NULL_POINTER);
    ERR_empty_queue();
}

TEST(Pkcs7Smime, RefusalsOfSigningAndVerifying) {
    Party p;
    Party other;
    // A key that is not the certificate's.
    Bio in = mem_bio(kContent);
    // Both Parties use the same kind of key, so only comparing the key with the certificate can
    // tell that they do not belong together.
    EXPECT_EQ(PKCS7_sign_plain(p.cert(), other.key(), nullptr, in.get(), 0), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_PKCS7_ADD_SIGNER_ERROR);
    ERR_empty_queue();
    // Certificates only: nothing to verify.
    CertList certs{p.cert(), p.chain.root.get()};
    Bio none = mem_bio(kContent);
    // Without a certificate and key there is no signer, and the result is merely a carrier for the
    // extra certificates. It still holds content, so verification gets as far as noticing that
    // there are no signatures.
    P7 certs_only(PKCS7_sign_plain(nullptr, nullptr, certs, none.get(), PKCS7_FLAG_BINARY));
    ASSERT_NE(certs_only, nullptr);
    EXPECT_EQ(VARNEL_sk_count(certs_only->d.sign->cert), 2);
    EXPECT_EQ(verify(certs_only.get(), p.store.get(), nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_SIGNATURES_ON_DATA);
    ERR_empty_queue();
    // Detached content that was not given.
    P7 detached = sign(p, kContent, PKCS7_FLAG_BINARY | PKCS7_FLAG_DETACHED);
    // The message parses and has a signer, but neither the message nor the caller supplies the
    // content.
    EXPECT_EQ(verify(detached.get(), p.store.get(), nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_CONTENT);
    ERR_empty_queue();
    // Not signed data.
    P7 env(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(env.get(), NID_pkcs7_enveloped), 1);
    // No store lookup or content is needed for this refusal: the type is looked at first, so an
    // otherwise empty message is enough.
    EXPECT_EQ(PKCS7_verify(env.get(), nullptr, p.store.get(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_WRONG_CONTENT_TYPE);
    ERR_empty_queue();
}

TEST(Pkcs7Smime, PartialSigningWithTwoSignersAndDigestReuse) {
    Party p;
    Key rsa = rfc4134_key("AlicePrivRSASign");
    Cert rsa_cert = rfc4134_cert("AliceRSASignByCarl");
    Bio in = mem_bio(kContent);
    // PARTIAL leaves the message open so that signers can be added one by one. The content is read
    // and the signatures are made by PKCS7_final, so each signer has to be added before that call.
    P7 p7(PKCS7_sign_plain(nullptr, nullptr, nullptr, in.get(), PKCS7_FLAG_PARTIAL | PKCS7_FLAG_BINARY));
    ASSERT_NE(p7, nullptr);
    ASSERT_NE(PKCS7_sign_add_signer(p7.get(), p.cert(), p.key(), EVP_builtin_sha256(), 0), nullptr);
    ASSERT_NE(PKCS7_sign_add_signer(p7.get(), rsa_cert.get(), rsa.get(), EVP_builtin_sha256(), 0), nullptr);
    ASSERT_EQ(PKCS7_final(p7.get(), in.get(), PKCS7_FLAG_BINARY), 1);
    // Both signers use SHA-256, and the algorithm is listed once for the message rather than once
    // per signer.
    EXPECT_EQ(VARNEL_sk_count(p7->d.sign->md_algs), 1);
    // The two signers come from unrelated chains, so verification needs both roots in one store.
    Store both = store_of({p.chain.root.get(), rfc4134_cert("CarlRSASelf").get()});
    EXPECT_EQ(verify(p7.get(), both.get(), nullptr, PKCS7_FLAG_BINARY), 1) << ERR_reason_text(ERR_peek_newest_code());

    // A third signer takes the digest of the first without the content.
    P7 back = p7_from_der(der_of(p7.get()));
    // With REUSE_DIGEST, the digest is taken from an earlier signer that used the same algorithm.
    // Neither the content nor a new PKCS7_final is needed, and the message verifies with three
    // signers straight away.
    PKCS7_SIGNER_INFO* reused = PKCS7_sign_add_signer(back.get(), rsa_cert.get(), rsa.get(), EVP_builtin_sha256(),
                                                      PKCS7_FLAG_REUSE_DIGEST);
    ASSERT_NE(reused, nullptr) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(ASN1_OCTET_STRING_compare(PKCS7_digest_attr_value(reused->auth_attr),
                                        PKCS7_digest_attr_value(signer_at(back.get(), 0)->auth_attr)),
              0);
    EXPECT_EQ(verify(back.get(), both.get(), nullptr, PKCS7_FLAG_BINARY), 1) << ERR_reason_text(ERR_peek_newest_code());
    // No earlier signer with SHA-1.
    EXPECT_EQ(PKCS7_sign_add_signer(back.get(), rsa_cert.get(), rsa.get(), EVP_builtin_sha1(),
                                    PKCS7_FLAG_REUSE_DIGEST),
              nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_MATCHING_DIGEST_TYPE_FOUND);
    ERR_empty_queue();
}

// Bob is the recipient of the messages encrypted here. Alice's key and certificate serve as a
// valid pair that is not the recipient's.
struct Recipients {
    Key bob = rfc4134_key("BobPrivRSAEncrypt");
    Cert bob_cert = rfc4134_cert("BobRSASignByCarl");
    Key alice = rfc4134_key("AlicePrivRSASign");
    Cert alice_cert = rfc4134_cert("AliceRSASignByCarl");
};

// The cipher is looked up by name. As with signing, a streaming caller has to supply the content
// again when writing, because the input BIO ends here.
P7 encrypt(const Recipients& r, const std::string& content, const char* cipher, int flags) {
    CertList to{r.bob_cert.get()};
    Bio in = mem_bio(content);
    return P7(PKCS7_encrypt_plain(to, in.get(), EVP_find_cipher_by_name(cipher), flags));
}

// The output is stored even when decryption fails, so a caller can look at what came out under a
// wrong key. A null certificate means that no recipient is singled out.
int decrypt(PKCS7* p7, EVP_PKEY* key, X509* cert, int flags, std::string* out) {
    Bio sink = new_sink();
    const int r = PKCS7_decrypt(p7, key, cert, sink.get(), flags);
    *out = contents(sink.get());
    return r;
}

TEST(Pkcs7Smime, EncryptAndDecrypt) {
    Recipients r;
    P7 p7 = encrypt(r, kContent, "AES-256-CBC", PKCS7_FLAG_BINARY);
    ASSERT_NE(p7, nullptr);
    P7 back = p7_from_der(der_of(p7.get()));
    std::string out;
    EXPECT_EQ(decrypt(back.get(), r.bob.get(), nullptr, 0, &out), 1);
    EXPECT_EQ(out, kContent);
    // The certificate picks out the recipient entry to use. With one recipient, the result has to
    // be the same as without it.
    EXPECT_EQ(decrypt(back.get(), r.bob.get(), r.bob_cert.get(), 0, &out), 1);
    EXPECT_EQ(out, kContent);
    // Text: canonicalised on the way in, the body taken back.
    P7 text = encrypt(r, kContent, "AES-128-CBC", PKCS7_FLAG_TEXT);
    EXPECT_EQ(decrypt(text.get(), r.bob.get(), nullptr, PKCS7_FLAG_TEXT, &out), 1);
    // The header added for encryption is removed, but the CRLF line ends stay, as for signed text.
    EXPECT_EQ(out, "A message signed in one call.\r\nIts second line.\r\n");
    // The key must belong to the certificate; the message must be enveloped.
    EXPECT_EQ(decrypt(back.get(), r.bob.get(), r.alice_cert.get(), 0, &out), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
    P7 signed_msg(PKCS7_create());
    ASSERT_EQ(PKCS7_set_type(signed_msg.get(), NID_pkcs7_signed), 1);
    EXPECT_EQ(decrypt(signed_msg.get(), r.bob.get(), nullptr, 0, &out), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_WRONG_CONTENT_TYPE);
    ERR_empty_queue();
    // A cipher without an object identifier, and a recipient without RSA.
    CertList to{r.bob_cert.get()};
    Bio in = mem_bio(kContent);
    // The message names its cipher by object identifier, so a cipher without one cannot be
    // recorded, although it could encrypt.
    EXPECT_EQ(PKCS7_encrypt_plain(to, in.get(), EVP_find_cipher_by_name("ChaCha20"), 0), nullptr);
    EXPECT_EQ(newest_reason(), PKCS7_R_ERROR_SETTING_CIPHER);
    ERR_empty_queue();
}

// A key that is no recipient's: the content comes out under a random key,
// so the last block's padding fails but for about one time in 256, and no
// error says which recipient failed.
TEST(Pkcs7Smime, WrongKeyFailsAtTheEndAsOftenAsARandomKeyDoes) {
    Recipients r;
    P7 p7 = encrypt(r, kContent, "AES-128-CBC", PKCS7_FLAG_BINARY);
    ASSERT_NE(p7, nullptr);
    const int kTries = 128;
    int accepted = 0;
    for (int i = 0; i < kTries; i++) {
        std::string out;
        // Emptied in each round, so the codes drained below come from this attempt alone.
        ERR_empty_queue();
        // The result is 0 or 1, so the sum counts the attempts in which the padding happened to
        // look right.
        accepted += decrypt(p7.get(), r.alice.get(), nullptr, 0, &out);
        // Even an accepted attempt must not give the real content: a good result only means that
        // the last block ended in plausible padding.
        EXPECT_NE(out, kContent);
        for (uint32_t code; (code = ERR_take_oldest_code()) != 0;)
            EXPECT_NE(ERR_LIBRARY_ID(code), ERR_LIB_RSA) << "an error names the recipient's decryption";
    }
    // Expected 0.5 over 128 tries; 7 or more would happen once in a million.
    EXPECT_LE(accepted, 6);
    std::string out;
    // The right key still works on the same message, so the failures above came from the key and
    // not from a broken message.
    EXPECT_EQ(decrypt(p7.get(), r.bob.get(), nullptr, 0, &out), 1);
}

TEST(Pkcs7Smime, DerAndPemStreamsRoundTrip) {
    Party p;
    for (bool pem : {false, true}) {
        SCOPED_TRACE(pem ? "PEM" : "DER");
        // A whole message already has its content and signature when it is written. A streamed one
        // is completed while the writer reads the content from in. The same flag therefore has to
        // go to both signing and writing.
        for (int stream : {0, PKCS7_FLAG_STREAM}) {
            SCOPED_TRACE(stream ? "streamed" : "whole");
            P7 p7 = sign(p, kContent, PKCS7_FLAG_BINARY | stream);
            ASSERT_NE(p7, nullptr);
            Bio in = mem_bio(kContent);
            Bio out = new_sink();
            const int flags = PKCS7_FLAG_BINARY | stream;
            ASSERT_EQ(pem ? PKCS7_write_pem_stream(out.get(), p7.get(), in.get(), flags)
                          : PKCS7_write_der_stream(out.get(), p7.get(), in.get(), flags),
                      1);
            const std::string written = contents(out.get());
            P7 back;
            if (pem) {
                EXPECT_EQ(written.rfind("-----BEGIN PKCS7-----\n", 0), 0u);
                Bio text = mem_bio(written);
                back = P7(PEM_read_bio_pkcs7_msg(text.get(), nullptr, nullptr, nullptr));
            } else {
                // The second byte is the start of the outer length, and 80 there means indefinite.
                // A streamed message needs that form because its size is not known when the header
                // is written.
                EXPECT_EQ(static_cast<unsigned char>(written[1]) == 0x80, stream != 0);
                back = p7_from_der(Bytes(written.begin(), written.end()));
            }
            ASSERT_NE(back, nullptr);
            Bio sink = new_sink();
            // The content is inside in all four cases, so no content BIO is passed. That includes
            // the streamed messages, whose signature can be right only if the writer finished it
            // after the content.
            EXPECT_EQ(PKCS7_verify(back.get(), nullptr, p.store.get(), nullptr, sink.get(), PKCS7_FLAG_BINARY), 1)
                << ERR_reason_text(ERR_peek_newest_code());
            EXPECT_EQ(contents(sink.get()), kContent);
        }
    }
}

// Reads an S/MIME message; its detached content (when there is one).
P7 read_smime(const std::string& text, std::string* content) {
    Bio in = mem_bio(text);
    // Stays null when the message carries its content itself. The caller then gets an empty
    // string, which the RFC messages below use to tell the two kinds apart.
    BIO* bcont = nullptr;
    P7 p7(PKCS7_read_smime(in.get(), &bcont));
    if (content != nullptr)
        *content = bcont != nullptr ? contents(bcont) : "";
    BIO_release(bcont);
    return p7;
}

TEST(Pkcs7Smime, SmimeSignedAndEnvelopedMessages) {
    Party p;
    Recipients r;
    for (int stream : {0, PKCS7_FLAG_STREAM}) {
        SCOPED_TRACE(stream ? "streamed" : "whole");
        for (int detached : {0, PKCS7_FLAG_DETACHED}) {
            SCOPED_TRACE(detached ? "detached" : "opaque");
            // Text: the MIME part the content travels in has CRLF lines.
            const int flags = stream | detached;
            // The binary flag is left out, so the signature covers the content with CRLF line
            // ends. In the detached case that is the form in which the mail carries the text.
            P7 p7 = sign(p, kContent, flags);
            ASSERT_NE(p7, nullptr);
            Bio in = mem_bio(kContent);
            Bio out = new_sink();
            ASSERT_EQ(PKCS7_write_smime(out.get(), p7.get(), in.get(), flags), 1);
            const std::string mail = contents(out.get());
            // A detached signature travels as a second part next to readable text, hence
            // multipart/signed; otherwise the whole mail is one encoded message.
            EXPECT_NE(mail.find(detached ? "multipart/signed" : "application/x-pkcs7-mime"), std::string::npos);
            std::string content;
            P7 back = read_smime(mail, &content);
            ASSERT_NE(back, nullptr);
            Bio dc = mem_bio(content);
            Bio sink = new_sink();
            // The content taken from the mail is used, not kContent, so this also checks that
            // writing and reading did not alter the signed part. For an opaque message null is
            // passed and the content inside is used.
            EXPECT_EQ(PKCS7_verify(back.get(), nullptr, p.store.get(), detached ? dc.get() : nullptr, sink.get(), 0),
                      1)
                << ERR_reason_text(ERR_peek_newest_code());
            EXPECT_EQ(contents(sink.get()), "A message signed in one call.\r\nIts second line.\r\n");
        }
        // Encrypted as binary, so the LF line ends come back unchanged and the final comparison is
        // with kContent itself.
        P7 env = encrypt(r, kContent, "AES-128-CBC", PKCS7_FLAG_BINARY | stream);
        ASSERT_NE(env, nullptr);
        Bio in = mem_bio(kContent);
        Bio out = new_sink();
        // The content is passed again for the streamed case, where encryption happens during
        // writing.
        ASSERT_EQ(PKCS7_write_smime(out.get(), env.get(), in.get(), PKCS7_FLAG_BINARY | stream), 1);
        const std::string mail = contents(out.get());
        EXPECT_NE(mail.find("smime-type=enveloped-data"), std::string::npos);
        P7 back = read_smime(mail, nullptr);
        ASSERT_NE(back, nullptr);
        std::string got;
        EXPECT_EQ(decrypt(back.get(), r.bob.get(), nullptr, 0, &got), 1);
        EXPECT_EQ(got, kContent);
    }
}

TEST(Pkcs7Smime, MimeTypeNames) {
    Party p;
    P7 p7 = sign(p, kContent, PKCS7_FLAG_BINARY);
    for (int flags : {0, PKCS7_FLAG_NEWMIMETYPE}) {
        Bio out = new_sink();
        // No content BIO is needed: the message is not streamed and holds its content already.
        ASSERT_EQ(PKCS7_write_smime(out.get(), p7.get(), nullptr, flags), 1);
        const std::string mail = contents(out.get());
        // Neither name contains the other, because of the x- after the slash, so the two searches
        // are independent and exactly one of them has to succeed for each flag value.
        const bool x = mail.find("application/x-pkcs7-mime") != std::string::npos;
        const bool plain = mail.find("application/pkcs7-mime") != std::string::npos;
        EXPECT_EQ(x, flags == 0);
        EXPECT_EQ(plain, flags != 0);
    }
}

TEST(Pkcs7Smime, ReadingKeepsTheBindingOfAGivenObject) {
    Party p;
    P7 p7 = sign(p, kContent, PKCS7_FLAG_BINARY);
    Bio out = new_sink();
    ASSERT_EQ(PKCS7_write_smime(out.get(), p7.get(), nullptr, 0), 1);
    const std::string mail = contents(out.get());
    Bio in = mem_bio(mail);
    PKCS7* into = PKCS7_new_ex(nullptr, "provider=default");
    // The object is passed by address so that its query can reach the result. The message that is
    // returned is the one to use from here on.
    PKCS7* got = PKCS7_read_smime_ex(in.get(), nullptr, &into);
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(varl_pkcs7_ctx_propq(varl_pkcs7_ctx_of(got)), "provider=default");
    // The signer has to see the query as well, since it takes its context from the message.
    EXPECT_STREQ(varl_pkcs7_ctx_propq(signer_at(got, 0)->ctx), "provider=default");
    Bio sink = new_sink();
    EXPECT_EQ(PKCS7_verify(got, nullptr, p.store.get(), nullptr, sink.get(), PKCS7_FLAG_BINARY), 1);
    // The reader may return the given object or another one. Releasing into only when they differ
    // avoids both a leak and a double release.
    if (got != into)
        PKCS7_destroy(into);
    PKCS7_destroy(got);
}

// RFC 4134's signed examples verify with Carl's roots in one call; the
// S/MIME ones through the reader; 5.3 decrypts with Bob's key.
TEST(Pkcs7Smime, Rfc4134MessagesInOneCall) {
    // The examples are signed under RSA and DSS chains, so one store holds both self-signed roots.
    Store carl = store_of({rfc4134_cert("CarlRSASelf").get(), rfc4134_cert("CarlDSSSelf").get()});
    const std::string content = text(rfc4134("ExContent.bin"));
    for (const char* file : {"4.1.bin", "4.2.bin", "4.3.bin", "4.4.bin", "4.5.bin", "4.6.bin", "4.10.bin"}) {
        SCOPED_TRACE(file);
        P7 p7 = p7_from_der(rfc4134(file));
        ASSERT_NE(p7, nullptr);
        // Some of the messages carry the content and some do not. The message is asked which it
        // is, and the content is supplied from outside only when it has none.
        const bool detached = PKCS7_ctrl(p7.get(), PKCS7_OP_GET_DETACHED, 0) != 0;
        Bio dc = mem_bio(content);
        Bio sink = new_sink();
        EXPECT_EQ(PKCS7_verify(p7.get(), nullptr, carl.get(), detached ? dc.get() : nullptr, sink.get(),
                               PKCS7_FLAG_BINARY),
                  1)
            << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(contents(sink.get()), content);
        ERR_empty_queue();
    }
    P7 certs_only = p7_from_der(rfc4134("4.11.bin"));
    ASSERT_NE(certs_only, nullptr);
    // This message has to survive decoding and encoding unchanged, with its two certificates and
    // its CRL.
    EXPECT_EQ(der_of(certs_only.get()), rfc4134("4.11.bin"));
    EXPECT_EQ(VARNEL_sk_count(certs_only->d.sign->cert), 2);
    EXPECT_EQ(VARNEL_sk_count(certs_only->d.sign->crl), 1);
    // It carries no content either: that is noticed first.
    EXPECT_EQ(PKCS7_verify(certs_only.get(), nullptr, carl.get(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_CONTENT);
    const std::string empty;
    // An empty BIO counts as supplied content. The check for content is then satisfied and the
    // next refusal, that there are no signatures, comes to light.
    Bio nothing = mem_bio(empty);
    EXPECT_EQ(PKCS7_verify(certs_only.get(), nullptr, carl.get(), nothing.get(), nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), PKCS7_R_NO_SIGNATURES_ON_DATA);
    ERR_empty_queue();
    for (const char* file : {"4.8.eml", "4.9.eml"}) {
        SCOPED_TRACE(file);
        std::string dc;
        P7 p7 = read_smime(text(rfc4134(file)), &dc);
        ASSERT_NE(p7, nullptr) << ERR_reason_text(ERR_peek_newest_code());
        Bio in = mem_bio(dc);
        Bio sink = new_sink();
        // An empty dc means that the reader found no detached part, so the verifier is told to use
        // the content inside.
        EXPECT_EQ(PKCS7_verify(p7.get(), nullptr, carl.get(), dc.empty() ? nullptr : in.get(), sink.get(), 0), 1)
            << ERR_reason_text(ERR_peek_newest_code());
        // The signed part of these mails starts with an empty line that ends its header block. It
        // is covered by the signature and stays in the output, because the text flag that would
        // interpret the header is not given.
        EXPECT_EQ(contents(sink.get()), "\r\n" + content);
        ERR_empty_queue();
    }
    P7 env = read_smime(text(rfc4134("5.3.eml")), nullptr);
    ASSERT_NE(env, nullptr);
    Key bob = rfc4134_key("BobPrivRSAEncrypt");
    Bio sink = new_sink();
    // The certificate is a temporary that lives until the end of the full expression, so it is
    // valid throughout the call.
    EXPECT_EQ(PKCS7_decrypt(env.get(), bob.get(), rfc4134_cert("BobRSASignByCarl").get(), sink.get(), 0), 1);
    EXPECT_EQ(contents(sink.get()), content);
}

}  // namespace
