// CMS in one call: signing under each flag and verification against a
// store (certificate checks, missing signers, changed content), encryption
// for RSA, KEK and password recipients and decryption by each (a wrong key
// hidden unless debugging), digested, plain and encrypted data, signed
// receipts, and the checked mode that writes nothing until the padding,
// tag, digest or signatures have passed.
#include <gtest/gtest.h>

#include <cstring>

#include "support/cms_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace cms_test;

// Bare line feeds here, CR LF in kCanonical: two line ends, so 49 bytes become 51. Which of the
// two a test gets back shows whether the library rewrote the line ends or took the bytes as they
// were.
const std::string kText = "First line of the one-call content.\nSecond line.\n";
const std::string kCanonical = "First line of the one-call content.\r\nSecond line.\r\n";

using People = OneCallParties;
People& people() { return one_call_parties(); }

// Encoding and decoding again gives a separate object that holds only what reached the DER. Tests
// use it so that a pass cannot rest on state left in the object that did the signing or
// encrypting.
Cms decoded(CMS_ContentInfo* cms) { return cms_from_der(der_of(cms)); }

// A long content, so that a decrypting chain passes some of it on before
// it reaches the end.
std::string long_content() {
    std::string s;
    for (int i = 0; s.size() < 20000; i++) s += "line " + std::to_string(i) + " of the long content\n";
    return s;
}

// `r` is the library's return value as it came. `out` is whatever had reached the sink by then, on
// failure too, which is how tests tell streamed output from output held back.
struct Result {
    int r;
    std::string out;
};

// With `detached` null the library is handed a null content BIO and has to use the content
// embedded in the message. Otherwise the string is read as the detached content. The default store
// is looked up at each call that leaves it out.
Result verify(CMS_ContentInfo* cms, const std::string* detached, unsigned int flags,
              X509_STORE* store = people().store.get(), VARNEL_PTR_STACK* extra = nullptr) {
    Bio in = detached != nullptr ? mem_bio(*detached) : Bio();
    Bio out = new_sink();
    const int r = CMS_verify(cms, extra, store, in.get(), out.get(), flags);
    return {r, contents(out.get())};
}

// Key and certificate may both be null when an earlier CMS_decrypt_set1 call has already unlocked
// the object. `dcont` carries the ciphertext of a detached message and stays null when the
// ciphertext is embedded.
Result decrypt(CMS_ContentInfo* cms, EVP_PKEY* key, X509* cert, unsigned int flags, BIO* dcont = nullptr) {
    Bio out = new_sink();
    const int r = CMS_decrypt(cms, key, cert, dcont, out.get(), flags);
    return {r, contents(out.get())};
}

TEST(CmsSign, RoundTripsUnderEachFlag) {
    People& p = people();
    struct Row {
        const char* name;
        // Signing and verifying flags are kept apart because they need not match. For embedded
        // content the line ends were settled at signing, so 0 is enough to verify a binary
        // message. Detached content is read anew by the verifier, so "detached binary" needs
        // CMS_OPT_BINARY again, or the digest would cover CR LF line ends that were not signed.
        unsigned int flags;
        unsigned int verify_flags;
        std::string expect;
    } rows[] = {
        {"embedded, canonical line ends", 0, 0, kCanonical},
        {"binary", CMS_OPT_BINARY, 0, kText},
        {"detached", CMS_OPT_DETACHED, 0, kCanonical},
        {"detached binary", CMS_OPT_DETACHED | CMS_OPT_BINARY, CMS_OPT_BINARY, kText},
        {"text header, read back without it", CMS_OPT_TEXT, CMS_OPT_TEXT, kCanonical},
        {"no signed attributes", CMS_OPT_NO_ATTR | CMS_OPT_BINARY, 0, kText},
        {"no capabilities", CMS_OPT_NO_SMIMECAP, 0, kCanonical},
        {"streamed", CMS_OPT_STREAM | CMS_OPT_BINARY, 0, kText},
        {"partial, finished by the caller", CMS_OPT_PARTIAL | CMS_OPT_BINARY, 0, kText},
        {"CAdES", CMS_OPT_CADES | CMS_OPT_BINARY, CMS_OPT_CADES, kText},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bio in = mem_bio(kText);
        // With the stream or partial flag this call must leave `in` unread, since the same BIO is
        // handed to the writer or to CMS_final below. A memory BIO gives its bytes once, so
        // reading them here would leave nothing to sign later.
        Cms cms(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in.get(), row.flags));
        ASSERT_NE(cms, nullptr);
        Bytes der;
        if (row.flags & CMS_OPT_STREAM) {
            Bio sink = new_sink();
            ASSERT_EQ(CMS_write_der_bio_streamed(sink.get(), cms.get(), in.get(), static_cast<int>(row.flags)), 1);
            const std::string s = contents(sink.get());
            der.assign(s.begin(), s.end());
            ASSERT_GE(der.size(), 2u);
            // Byte 0 is the tag and byte 1 the first length octet. In BER a length octet of 0x80
            // means that the length is not stated and an end marker closes the value, which lets
            // the writer start before it knows the content's size.
            EXPECT_EQ(der[1], 0x80) << "indefinite length";
        } else {
            if (row.flags & CMS_OPT_PARTIAL) {
                // A partial message has its signer but no digest of the content yet. CMS_final
                // reads the content and completes the signature, so it has to come before the
                // encoding.
                ASSERT_EQ(CMS_final(cms.get(), in.get(), nullptr, row.flags), 1);
            }
            der = der_of(cms.get());
        }
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(signer_count(back.get()), 1);
        const bool detached = (row.flags & CMS_OPT_DETACHED) != 0;
        EXPECT_EQ(CMS_detached_state(back.get()), detached ? 1 : 0);
        // The detached rows hand over kText with its bare line feeds, not the canonical form. The
        // plain detached row therefore passes only if the verifier converts line ends just as the
        // signer did.
        const Result v = verify(back.get(), detached ? &kText : nullptr, row.verify_flags);
        EXPECT_EQ(v.r, 1) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(v.out, row.expect);
        ERR_empty_queue();
    }
}

TEST(CmsSign, SignerCertificateTwiceAndDetachedWithoutContent) {
    People& p = people();
    Bio in = mem_bio(kText);
    Cms one(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in.get(), CMS_OPT_BINARY));
    ASSERT_NE(one, nullptr);
    VARNEL_PTR_STACK* certs = CMS_certificates_copy(one.get());
    // The signer's certificate is put into the message without being asked for, and once. The
    // copied stack belongs to the test, so the certificates are released along with it.
    EXPECT_EQ(VARNEL_sk_count(certs), 1);
    VARNEL_sk_release_all(certs, [](void* x) { X509_release(static_cast<X509*>(x)); });

    CertList extra{p.signer.cert.get()};
    Bio in2 = mem_bio(kText);
    ERR_empty_queue();
    // Listing the signer's certificate among the extra ones as well makes the whole call fail and
    // return null. The queue is emptied beforehand so that the reason read next can come only from
    // this call.
    EXPECT_EQ(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), extra, in2.get(), 0), nullptr);
    EXPECT_EQ(newest_reason(), ERR_R_MALLOC_FAILURE);

    Bio in3 = mem_bio(kText);
    Cms detached(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in3.get(), CMS_OPT_DETACHED));
    ASSERT_NE(detached, nullptr);
    Cms back = decoded(detached.get());
    ERR_empty_queue();
    // The decoded message has no content of its own and none is passed, so verification has to
    // stop with a reason that says so, not report a digest mismatch.
    EXPECT_EQ(verify(back.get(), nullptr, 0).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_CONTENT);
}

TEST(CmsSign, AsciiTextWithCrlfIsCanonicalisedOnBothSides) {
    People& p = people();
    // Trailing blanks and empty lines at the end go: the signature covers
    // "Hello\r\nworld\r\n" whatever line ends the content comes with.
    const std::string content = "Hello \nworld\n\n\n";
    Bio in = mem_bio(content);
    Cms cms(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in.get(),
                           CMS_OPT_ASCII_CRLF | CMS_OPT_DETACHED));
    ASSERT_NE(cms, nullptr);
    char oid[64];
    OBJ_object_to_text(oid, sizeof oid, CMS_eContentType_of(cms.get()), 1);
    // The signing flag also changes the content type recorded in the message. The verifier below
    // is given flags 0 and still canonicalises, so it learns from this type how to treat the text.
    EXPECT_STREQ(oid, "1.2.840.113549.1.9.16.1.27");
    Cms back = decoded(cms.get());
    const Result v = verify(back.get(), &content, 0);
    EXPECT_EQ(v.r, 1) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(v.out, "Hello\r\nworld\r\n");
    // Read as it is, the content's own line ends no longer match.
    ERR_empty_queue();
    EXPECT_EQ(verify(back.get(), &content, CMS_OPT_BINARY).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_CONTENT_VERIFY_ERROR);
}

TEST(CmsVerify, CertificateChecksFollowTheFlags) {
    People& p = people();
    Bio in = mem_bio(kText);
    Cms cms(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in.get(), CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    Cms back = decoded(cms.get());
    Store empty = store_of({});
    // The store holds no certificates, so no chain can be built to a trusted one. The signature
    // itself is good, and the call passes once the certificate check is switched off. The same
    // object with flags 0 then fails on the certificate alone.
    EXPECT_EQ(verify(back.get(), nullptr, CMS_OPT_NO_SIGNER_CERT_VERIFY, empty.get()).r, 1);
    ERR_empty_queue();
    EXPECT_EQ(verify(back.get(), nullptr, 0, empty.get()).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_CERTIFICATE_VERIFY_ERROR);
    // CAdES checks the chain even when asked not to.
    ERR_empty_queue();
    EXPECT_EQ(verify(back.get(), nullptr, CMS_OPT_NO_SIGNER_CERT_VERIFY | CMS_OPT_CADES, empty.get()).r, 0);
    const char* data = nullptr;
    int dflags = 0;
    // Peeking leaves the entry in the queue, and `data` is read before the queue is emptied. The
    // search with rfind from position 0 is a test for a prefix: the text after "Verify error: "
    // may vary.
    const uint32_t code = ERR_peek_newest_line_data(nullptr, nullptr, &data, &dflags);
    EXPECT_EQ(ERR_REASON_ID(code), CMS_R_CERTIFICATE_VERIFY_ERROR);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data).rfind("Verify error: ", 0), 0u) << data;
    ERR_empty_queue();
}

TEST(CmsVerify, EverySignerNeedsACertificate) {
    People& p = people();
    Bio in = mem_bio(kText);
    // Partial and without content, so the message stays open for a second signer. Both signers
    // have to be in place before CMS_final, which digests the content and signs for each.
    Cms cms(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, nullptr,
                           CMS_OPT_PARTIAL | CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    // CMS_OPT_NO_CERTS adds the signer but leaves its certificate out of the message, so a
    // verifier cannot find it there.
    ASSERT_NE(CMS_add1_signer(cms.get(), p.rsa.get(), p.rsa_key.get(), nullptr, CMS_OPT_NO_CERTS), nullptr);
    ASSERT_EQ(CMS_final(cms.get(), in.get(), nullptr, CMS_OPT_BINARY), 1);
    Cms back = decoded(cms.get());
    ERR_empty_queue();
    // Switching off the chain check does not help here: without the certificate there is no public
    // key to check the second signature with. One signer with a certificate does not make up for
    // one without.
    EXPECT_EQ(verify(back.get(), nullptr, CMS_OPT_NO_SIGNER_CERT_VERIFY).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_SIGNER_CERTIFICATE_NOT_FOUND);
    // Given by the caller, the second certificate completes the set.
    CertList extra{p.rsa.get()};
    Cms again = decoded(cms.get());
    EXPECT_EQ(verify(again.get(), nullptr, 0, p.store.get(), extra).r, 1);
    ERR_empty_queue();
}

TEST(CmsVerify, ChangedContentWritesNothingWhenChecked) {
    People& p = people();
    Bio in = mem_bio(kText);
    Cms cms(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in.get(),
                           CMS_OPT_DETACHED | CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    Cms back = decoded(cms.get());
    std::string changed = kText;
    // The fourth character goes from 's' (0x73) to 'r' (0x72), giving "Firrt line". The length
    // stays the same, so only the digest can reveal the change.
    changed[3] ^= 1;
    for (unsigned int text : {0u, static_cast<unsigned int>(CMS_OPT_TEXT)}) {
        SCOPED_TRACE(text ? "text" : "plain");
        // By default the content streams out before its digest is known.
        ERR_empty_queue();
        Result r = verify(back.get(), &changed, CMS_OPT_BINARY);
        EXPECT_EQ(r.r, 0);
        EXPECT_EQ(newest_reason(), CMS_R_CONTENT_VERIFY_ERROR);
        EXPECT_EQ(r.out, changed);
        ERR_empty_queue();
        // The checked mode has to hold back the changed text with and without the text flag. The
        // unchecked call above returns the same failure, yet its caller already has all the
        // changed bytes.
        r = verify(back.get(), &changed, CMS_OPT_BINARY | CMS_OPT_WRITE_AFTER_CHECK | text);
        EXPECT_EQ(r.r, 0);
        EXPECT_EQ(r.out, "");
        ERR_empty_queue();
    }
    // The same object with the right content passes and is written in full, so the empty output
    // above comes from the failed check and not from the mode itself.
    const Result good = verify(back.get(), &kText, CMS_OPT_BINARY | CMS_OPT_WRITE_AFTER_CHECK);
    EXPECT_EQ(good.r, 1);
    EXPECT_EQ(good.out, kText);
    // Text wanted from content without a MIME header.
    ERR_empty_queue();
    EXPECT_EQ(verify(back.get(), &kText, CMS_OPT_BINARY | CMS_OPT_TEXT).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_SMIME_TEXT_ERROR);
    ERR_empty_queue();
}

TEST(CmsEncrypt, RoundTripsForEachCipherAndRecipient) {
    People& p = people();
    struct Row {
        const char* name;
        const EVP_CIPHER* cipher;
        // The expected NID of the message's outer content type. It depends on the cipher: the GCM
        // rows must produce authenticated enveloped data, while the CBC rows share another type.
        int type;
        bool agree;  // a key-agreement recipient too (its wrap follows the content cipher)
    } rows[] = {{"AES-128-CBC", EVP_builtin_aes_128_cbc(), 23, true},
                {"AES-256-CBC", EVP_builtin_aes_256_cbc(), 23, true},
                {"triple DES", EVP_builtin_des_ede3_cbc(), 23, false},
                {"AES-128-GCM", EVP_builtin_aes_128_gcm(), NID_id_smime_ct_authEnvelopedData, true},
                {"AES-256-GCM", EVP_builtin_aes_256_gcm(), NID_id_smime_ct_authEnvelopedData, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Key transport to two RSA keys and key agreement with a P-256 key.
        CertList to{p.rsa.get(), p.other.get()};
        if (row.agree) to.add(p.ec.get());
        Bio in = mem_bio(kText);
        Cms cms(CMS_encrypt_noctx(to, in.get(), row.cipher, CMS_OPT_BINARY));
        ASSERT_NE(cms, nullptr) << ERR_reason_text(ERR_peek_newest_code());
        EXPECT_EQ(OBJ_object_to_nid(CMS_content_type_of(cms.get())), row.type);
        EXPECT_EQ(recipient_count(cms.get()), row.agree ? 3 : 2);
        const Bytes der = der_of(cms.get());
        // Each key is tried with its certificate, which names the recipient to open, and then
        // without one, when the library has to find the recipient from the key alone.
        struct Opener {
            EVP_PKEY* key;
            X509* cert;
        } openers[] = {{p.rsa_key.get(), p.rsa.get()},
                       {p.other_key.get(), p.other.get()},
                       {p.ec_key.get(), p.ec.get()},
                       {p.rsa_key.get(), nullptr},
                       {p.other_key.get(), nullptr},
                       {p.ec_key.get(), nullptr}};
        for (const Opener& o : openers) {
            if (o.key == p.ec_key.get() && !row.agree) continue;
            // Decoded afresh for every opener, because an unlocked object keeps its content key.
            // With a shared object a later opener could succeed on the key an earlier one had
            // recovered.
            Cms back = cms_from_der(der);
            ASSERT_NE(back, nullptr);
            const Result r = decrypt(back.get(), o.key, o.cert, 0);
            EXPECT_EQ(r.r, 1) << ERR_reason_text(ERR_peek_newest_code());
            EXPECT_EQ(r.out, kText);
        }
    }
}

// The message is for `other` only, and the RSA key of another party is used on it. Without a
// certificate to name the recipient, the mismatch is reported as success unless debugging is on,
// and it shows up only when the content is decrypted.
TEST(CmsDecrypt, AWrongKeyIsHiddenUnlessDebugging) {
    People& p = people();
    CertList to{p.other.get()};
    Bio in = mem_bio(kText);
    Cms cms(CMS_encrypt_noctx(to, in.get(), EVP_builtin_aes_128_gcm(), CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    Cms back = decoded(cms.get());

    // The call with nothing to read only sets the flags.
    CMS_EncryptedContentInfo* ec = varl_cms_enc_content_of(back.get());
    // `ec` points into `back`, so the flags set by the later calls on `back` can be read through
    // it for as long as `back` lives.
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(CMS_decrypt(back.get(), nullptr, nullptr, nullptr, nullptr, 0), 1);
    EXPECT_EQ(ec->debug, 0);
    // This records that no certificate was given. Together with `debug` at 0 it is the state in
    // which the next call returns 1 for a key that fits no recipient and leaves the error queue
    // empty.
    EXPECT_EQ(ec->havenocert, 1);

    ERR_empty_queue();
    EXPECT_EQ(CMS_decrypt_set1_pkey_and_peer(back.get(), p.rsa_key.get(), nullptr, nullptr), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    EXPECT_EQ(CMS_decrypt(back.get(), nullptr, nullptr, nullptr, nullptr, CMS_OPT_DEBUG_DECRYPT), 1);
    EXPECT_EQ(ec->debug, 1);
    EXPECT_EQ(CMS_decrypt_set1_pkey_and_peer(back.get(), p.rsa_key.get(), nullptr, nullptr), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_MATCHING_RECIPIENT);

    // Decrypting on with the hidden failure: the tag does not match, and
    // the checked mode gives nothing.
    Cms fresh = decoded(cms.get());
    ERR_empty_queue();
    Result r = decrypt(fresh.get(), p.rsa_key.get(), nullptr, CMS_OPT_WRITE_AFTER_CHECK);
    EXPECT_EQ(r.r, 0);
    EXPECT_EQ(r.out, "");
    // A certificate that names no recipient.
    Cms named = decoded(cms.get());
    ERR_empty_queue();
    // Naming a certificate takes the hiding away: the recipient is looked up by certificate, and
    // its absence is reported plainly even without the debug flag.
    EXPECT_EQ(decrypt(named.get(), p.rsa_key.get(), p.rsa.get(), 0).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_MATCHING_RECIPIENT);
    // Not enveloped at all.
    Bio in2 = mem_bio(kText);
    Cms data(CMS_make_data(in2.get(), CMS_OPT_BINARY));
    ERR_empty_queue();
    EXPECT_EQ(decrypt(data.get(), p.rsa_key.get(), nullptr, 0).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_TYPE_NOT_ENVELOPED_DATA);
    ERR_empty_queue();
}

const Bytes kKekId = {'l', 'i', 's', 't', ' ', 'k', 'e', 'y'};
const Bytes kKek = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
const std::string kPass = "one-call pass phrase";

// Enveloped for an RSA key, a KEK and a pass phrase at once.
Bytes for_three_kinds(const EVP_CIPHER* cipher, const std::string& content = kText) {
    People& p = people();
    CertList to{p.rsa.get()};
    Cms cms(CMS_encrypt_noctx(to, nullptr, cipher, CMS_OPT_PARTIAL | CMS_OPT_BINARY));
    EXPECT_NE(cms, nullptr);
    // ASSERT macros return without a value and so cannot be used in a function that returns Bytes.
    // The empty result tells the caller of the failure, and the caller asserts on it.
    if (cms == nullptr) return {};
    // The key, its identifier and the pass phrase are passed as copies and not released here,
    // since the add0 calls take them over. Pointers into the constants themselves must not be
    // passed.
    unsigned char* k = lib_copy(kKek);
    unsigned char* id = lib_copy(kKekId);
    EXPECT_NE(CMS_add0_recipient_key(cms.get(), 0, k, kKek.size(), id, kKekId.size(), nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_NE(CMS_add0_recipient_password(cms.get(), 10, 0, 0, lib_string(kPass), -1, nullptr), nullptr);
    Bio in = mem_bio(content);
    EXPECT_EQ(CMS_final(cms.get(), in.get(), nullptr, CMS_OPT_BINARY), 1);
    return der_of(cms.get());
}

TEST(CmsDecrypt, EachKindOfRecipientOpensTheMessage) {
    People& p = people();
    const Bytes der = for_three_kinds(EVP_builtin_aes_256_cbc());
    ASSERT_FALSE(der.empty());
    struct Row {
        const char* name;
        // Lambdas without captures convert to this plain function pointer, so each row can use
        // only its argument and the constants at file scope. `reason` is looked at only when
        // `expect` is not 1.
        int (*unlock)(CMS_ContentInfo*);
        int expect;
        int reason;
    } rows[] = {
        {"KEK by identifier",
         [](CMS_ContentInfo* c) { return CMS_decrypt_set1_key(c, kKek.data(), kKek.size(), kKekId.data(), kKekId.size()); },
         1, 0},
        {"KEK without identifier",
         [](CMS_ContentInfo* c) { return CMS_decrypt_set1_key(c, kKek.data(), kKek.size(), nullptr, 0); }, 1, 0},
        {"KEK under another identifier",
         [](CMS_ContentInfo* c) { return CMS_decrypt_set1_key(c, kKek.data(), kKek.size(), kKek.data(), 4); }, 0,
         CMS_R_NO_MATCHING_RECIPIENT},
        {"wrong KEK by identifier",
         [](CMS_ContentInfo* c) {
             // The identifier picks out one recipient, so a key that fails to unwrap is reported
             // as a decryption error. The next row drops the identifier: the same wrong key then
             // simply fits no recipient.
             Bytes wrong = kKek;
             wrong[0] ^= 1;
             return CMS_decrypt_set1_key(c, wrong.data(), wrong.size(), kKekId.data(), kKekId.size());
         },
         0, CMS_R_DECRYPT_ERROR},
        {"wrong KEK without identifier",
         [](CMS_ContentInfo* c) {
             Bytes wrong = kKek;
             wrong[0] ^= 1;
             return CMS_decrypt_set1_key(c, wrong.data(), wrong.size(), nullptr, 0);
         },
         0, CMS_R_NO_MATCHING_RECIPIENT},
        {"pass phrase",
         [](CMS_ContentInfo* c) {
             return CMS_decrypt_set1_password(c, reinterpret_cast<const unsigned char*>(kPass.c_str()), -1);
         },
         1, 0},
        {"wrong pass phrase",
         [](CMS_ContentInfo* c) {
             return CMS_decrypt_set1_password(c, reinterpret_cast<const unsigned char*>("guess"), 5);
         },
         0, CMS_R_NO_MATCHING_RECIPIENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Cms cms = cms_from_der(der);
        ASSERT_NE(cms, nullptr);
        ERR_empty_queue();
        ASSERT_EQ(row.unlock(cms.get()), row.expect);
        if (row.expect != 1) {
            EXPECT_EQ(newest_reason(), row.reason);
            continue;
        }
        // No key is passed: decryption runs on the content key that the unlocking call left in the
        // object. It therefore has to be the same object, not one decoded again.
        const Result r = decrypt(cms.get(), nullptr, nullptr, 0);
        EXPECT_EQ(r.r, 1);
        EXPECT_EQ(r.out, kText);
    }
    Cms cms = cms_from_der(der);
    // The third recipient, the RSA key, opens the same message. With debugging on, a key that did
    // not fit would be reported and not hidden.
    const Result r = decrypt(cms.get(), p.rsa_key.get(), p.rsa.get(), CMS_OPT_DEBUG_DECRYPT);
    EXPECT_EQ(r.r, 1);
    EXPECT_EQ(r.out, kText);
    ERR_empty_queue();
}

// The encrypted content of a decoded object.
ASN1_OCTET_STRING* ciphertext_of(CMS_ContentInfo* cms) { return varl_cms_enc_content_of(cms)->encryptedContent; }

TEST(CmsDecrypt, TamperedContentWritesNothingWhenChecked) {
    People& p = people();
    const std::string content = long_content();
    struct Row {
        const char* name;
        const EVP_CIPHER* cipher;
        // From the end of the ciphertext: the byte changed and how.
        int from_end;
        // In CBC a ciphertext byte is XORed into the same place of the next plaintext block, so
        // the byte 17 from the end alters the last padding byte. The content's 20016 bytes fill
        // whole blocks, so that byte is 16, and 16 XOR 0x80 gives 144, which no padding may have.
        // In GCM one changed bit anywhere in the ciphertext breaks the tag.
        unsigned char bit;
    } rows[] = {
        // The last byte of the next-to-last block turns the padding length
        // into one above the block size.
        {"AES-128-CBC, padding", EVP_builtin_aes_128_cbc(), 17, 0x80},
        {"AES-128-GCM, tag", EVP_builtin_aes_128_gcm(), 1000, 0x01},
    };
    CertList to{p.rsa.get()};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Bio in = mem_bio(content);
        Cms cms(CMS_encrypt_noctx(to, in.get(), row.cipher, CMS_OPT_BINARY));
        ASSERT_NE(cms, nullptr);
        const Bytes der = der_of(cms.get());
        for (unsigned int flags : {0u, static_cast<unsigned int>(CMS_OPT_WRITE_AFTER_CHECK)}) {
            Cms good = cms_from_der(der);
            const Result ok = decrypt(good.get(), p.rsa_key.get(), p.rsa.get(), flags);
            EXPECT_EQ(ok.r, 1);
            EXPECT_EQ(ok.out, content);

            Cms bad = cms_from_der(der);
            ASN1_OCTET_STRING* ct = ciphertext_of(bad.get());
            ASSERT_GT(ct->length, row.from_end);
            // Only the decoded copy is altered. `der` stays intact, so the next pass starts from a
            // good message. The assertion above keeps the index inside the buffer.
            ct->data[ct->length - row.from_end] ^= row.bit;
            ERR_empty_queue();
            const Result r = decrypt(bad.get(), p.rsa_key.get(), p.rsa.get(), flags);
            EXPECT_EQ(r.r, 0);
            if (flags & CMS_OPT_WRITE_AFTER_CHECK) {
                EXPECT_EQ(r.out, "");
            } else {
                // The padding and the tag can be judged only at the end, so without the checked
                // mode a large part of the plaintext has been written by the time the call returns
                // 0.
                EXPECT_GT(r.out.size(), 4096u) << "streamed before the end was checked";
            }
        }
    }
    ERR_empty_queue();
}

TEST(CmsEncrypt, StreamedAndDetachedContent) {
    People& p = people();
    const std::string content = long_content();
    CertList to{p.rsa.get()};
    // Indefinite-length BER, written while the content is encrypted.
    Bio in = mem_bio(content);
    Cms cms(CMS_encrypt_noctx(to, nullptr, EVP_builtin_aes_128_cbc(), CMS_OPT_STREAM | CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    Bio sink = new_sink();
    ASSERT_EQ(CMS_write_der_bio_streamed(sink.get(), cms.get(), in.get(), CMS_OPT_STREAM | CMS_OPT_BINARY), 1);
    const std::string ber = contents(sink.get());
    ASSERT_GT(ber.size(), 2u);
    // The cast matters where char is signed: 0x80 would be read as -128 there and would not equal
    // 128.
    EXPECT_EQ(static_cast<unsigned char>(ber[1]), 0x80);
    Bio ber_in = mem_bio(ber);
    Cms back(CMS_read_der_bio(ber_in.get(), nullptr));
    ASSERT_NE(back, nullptr);
    Result r = decrypt(back.get(), p.rsa_key.get(), p.rsa.get(), 0);
    EXPECT_EQ(r.r, 1);
    EXPECT_EQ(r.out, content);

    // Detached: the ciphertext goes to a BIO of the caller's and is given
    // back for decryption.
    Cms det(CMS_encrypt_noctx(to, nullptr, EVP_builtin_aes_128_gcm(),
                              CMS_OPT_DETACHED | CMS_OPT_PARTIAL | CMS_OPT_BINARY));
    ASSERT_NE(det, nullptr);
    Bio in2 = mem_bio(content);
    Bio ciphertext = new_sink();
    ASSERT_EQ(CMS_final(det.get(), in2.get(), ciphertext.get(), CMS_OPT_BINARY), 1);
    const std::string ct = contents(ciphertext.get());
    // GCM encrypts byte for byte without padding, and equal sizes also show that the tag is not
    // appended to the detached output. It has to travel in the message. CBC would add from 1 to 16
    // bytes.
    EXPECT_EQ(ct.size(), content.size());
    Cms det_back = decoded(det.get());
    EXPECT_EQ(CMS_detached_state(det_back.get()), 1);
    ERR_empty_queue();
    // The failure for want of ciphertext leaves the object usable: the same `det_back` decrypts
    // properly below once the BIO is supplied.
    EXPECT_EQ(decrypt(det_back.get(), p.rsa_key.get(), p.rsa.get(), 0).r, 0);
    EXPECT_EQ(newest_reason(), CMS_R_NO_CONTENT);
    Bio dcont = mem_bio(ct);
    r = decrypt(det_back.get(), p.rsa_key.get(), p.rsa.get(), 0, dcont.get());
    EXPECT_EQ(r.r, 1);
    EXPECT_EQ(r.out, content);
    ERR_empty_queue();
}

TEST(CmsDigested, ShaOneByDefaultAndAChangedByteFails) {
    Bio in = mem_bio(kText);
    // The null digest name leaves the choice to the library, and the identifier checked below is
    // that of SHA-1.
    Cms cms(CMS_make_digested(in.get(), nullptr, CMS_OPT_BINARY));
    ASSERT_NE(cms, nullptr);
    char oid[64];
    OBJ_object_to_text(oid, sizeof oid, cms->d.digestedData->digestAlgorithm->algorithm, 1);
    EXPECT_STREQ(oid, "1.3.14.3.2.26");
    const Bytes der = der_of(cms.get());
    for (unsigned int flags : {0u, static_cast<unsigned int>(CMS_OPT_WRITE_AFTER_CHECK)}) {
        Cms good = cms_from_der(der);
        Bio out = new_sink();
        EXPECT_EQ(CMS_digest_verify(good.get(), nullptr, out.get(), flags), 1);
        EXPECT_EQ(contents(out.get()), kText);
        Cms bad = cms_from_der(der);
        (*CMS_get0_content(bad.get()))->data[0] ^= 1;
        Bio out2 = new_sink();
        ERR_empty_queue();
        EXPECT_EQ(CMS_digest_verify(bad.get(), nullptr, out2.get(), flags), 0);
        EXPECT_EQ(newest_reason(), CMS_R_VERIFICATION_FAILURE);
        // Both modes refuse the changed byte with the same reason. They differ in the output:
        // empty in the checked mode, already written in the other.
        EXPECT_EQ(contents(out2.get()).empty(), (flags & CMS_OPT_WRITE_AFTER_CHECK) != 0);
    }
    ERR_empty_queue();
}

TEST(CmsData, PlainAndEncryptedDataAndTheirTypeChecks) {
    Bio in = mem_bio(kText);
    Cms data(CMS_make_data(in.get(), CMS_OPT_BINARY));
    ASSERT_NE(data, nullptr);
    Cms back = decoded(data.get());
    Bio out = new_sink();
    EXPECT_EQ(CMS_data(back.get(), out.get(), 0), 1);
    EXPECT_EQ(contents(out.get()), kText);

    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    Bio in2 = mem_bio(kText);
    Cms enc(CMS_EncryptedData_encrypt_noctx(in2.get(), EVP_builtin_aes_128_cbc(), key, sizeof key, CMS_OPT_BINARY));
    ASSERT_NE(enc, nullptr);
    Cms enc_back = decoded(enc.get());
    Bio out2 = new_sink();
    EXPECT_EQ(CMS_EncryptedData_decrypt(enc_back.get(), key, sizeof key, nullptr, out2.get(), 0), 1);
    EXPECT_EQ(contents(out2.get()), kText);
    // A key of another length fails with debugging: the key is checked.
    Cms enc_again = decoded(enc.get());
    ERR_empty_queue();
    enc_again->d.encryptedData->encryptedContentInfo->debug = 1;
    // Only 8 of the 16 key bytes are offered. The debug field is set directly on the decoded
    // object, so the wrong length is reported with its own reason.
    EXPECT_EQ(CMS_EncryptedData_decrypt(enc_again.get(), key, 8, nullptr, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), CMS_R_INVALID_KEY_LENGTH);

    struct Row {
        const char* name;
        int (*call)(CMS_ContentInfo*);
        int reason;
    } rows[] = {
        {"data of encrypted data", [](CMS_ContentInfo* c) { return CMS_data(c, nullptr, 0); }, CMS_R_TYPE_NOT_DATA},
        {"digest of data", [](CMS_ContentInfo* c) { return CMS_digest_verify(c, nullptr, nullptr, 0); },
         CMS_R_TYPE_NOT_DIGESTED_DATA},
        {"uncompressing", [](CMS_ContentInfo* c) { return CMS_uncompress(c, nullptr, nullptr, 0); },
         CMS_R_UNSUPPORTED_COMPRESSION_ALGORITHM},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ERR_empty_queue();
        // Each call needs an object of the wrong type. CMS_data gets the encrypted data, since
        // plain data would be accepted, and the others get the plain data.
        EXPECT_EQ(row.call(row.reason == CMS_R_TYPE_NOT_DATA ? enc_back.get() : back.get()), 0);
        EXPECT_EQ(newest_reason(), row.reason);
    }
    ERR_empty_queue();
    EXPECT_EQ(CMS_EncryptedData_decrypt(back.get(), key, sizeof key, nullptr, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), CMS_R_TYPE_NOT_ENCRYPTED_DATA);
    ERR_empty_queue();
    EXPECT_EQ(CMS_EncryptedData_encrypt_noctx(in.get(), nullptr, key, sizeof key, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_NO_CIPHER);
    ERR_empty_queue();
    // Compression is refused in both directions with the same reason: here when making a message,
    // in the table above when opening one.
    EXPECT_EQ(CMS_compress(in.get(), 0, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_COMPRESSION_ALGORITHM);
    ERR_empty_queue();
}

TEST(CmsReceipt, SignedForTheRequestAndChecked) {
    People& p = people();
    Cms req(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, nullptr,
                           CMS_OPT_PARTIAL | CMS_OPT_BINARY));
    ASSERT_NE(req, nullptr);
    CMS_ReceiptRequest* rr = CMS_ReceiptRequest_create0_noctx(nullptr, 0, 0, nullptr, receipts_to("a@example.com"));
    // The request is among what the signer signs, so it has to be added while the message is still
    // partial, before CMS_final. The message keeps its own hold on it, and the test still releases
    // `rr`.
    ASSERT_EQ(CMS_add1_ReceiptRequest(signer_at(req.get(), 0), rr), 1);
    CMS_ReceiptRequest_release(rr);
    Bio in = mem_bio(kText);
    ASSERT_EQ(CMS_final(req.get(), in.get(), nullptr, CMS_OPT_BINARY), 1);
    Cms received = decoded(req.get());
    ASSERT_EQ(verify(received.get(), nullptr, 0).r, 1);

    ERR_empty_queue();
    // A certificate without its private key cannot sign a receipt. The call returns null and
    // leaves `received` fit for the proper call that follows.
    EXPECT_EQ(CMS_sign_receipt(signer_at(received.get(), 0), p.rsa.get(), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_NO_KEY_OR_CERT);
    Cms rct(CMS_sign_receipt(signer_at(received.get(), 0), p.rsa.get(), p.rsa_key.get(), nullptr, 0));
    ASSERT_NE(rct, nullptr) << ERR_reason_text(ERR_peek_newest_code());
    EXPECT_EQ(OBJ_object_to_nid(CMS_eContentType_of(rct.get())), NID_id_smime_ct_receipt);
    EXPECT_EQ(CMS_detached_state(rct.get()), 0);
    Cms rct_back = decoded(rct.get());
    Cms orig = decoded(req.get());
    // The receipt is checked against a fresh decoding of the request, so the match rests on what
    // the two encoded messages say and not on the object that the receipt was made from.
    EXPECT_EQ(CMS_check_receipt(rct_back.get(), orig.get(), nullptr, p.store.get(), 0), 1)
        << ERR_reason_text(ERR_peek_newest_code());
    // A receipt for another message does not match it.
    Bio in2 = mem_bio(kText);
    Cms other(CMS_sign_noctx(p.signer.cert.get(), p.signer.key.get(), nullptr, in2.get(), CMS_OPT_BINARY));
    Cms other_back = decoded(other.get());
    Cms rct_again = decoded(rct.get());
    ERR_empty_queue();
    // `other` has the same text and signer but carries no receipt request. Zero and negative
    // results both count as refusal here, so only a positive one would fail the test.
    EXPECT_LE(CMS_check_receipt(rct_again.get(), other_back.get(), nullptr, p.store.get(), 0), 0);
    ERR_empty_queue();
}

}  // namespace
