// Enveloped and authenticated-enveloped data: the RFC 4134 enveloped
// examples open with Bob's key, messages made here for RSA (PKCS#1 v1.5
// and OAEP) and AES key-encryption-key recipients open again, the wrap and
// algorithm choices, the versions, and what each failure reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "support/cms_fixtures.h"
#include "support/shared_fixture.h"
#include "varnel/evp_filters.h"
#include "varnel/objects.h"
#include "varnel/pkey_ops.h"
#include "varnel/rsa_ctrl.h"

namespace {

using namespace cms_test;

// Builds CMS messages, encodes them to DER and opens the decoded copy, so what is checked is what
// the encoding carries. A message takes its recipients first, then envelope() runs the content
// through and returns the bytes. open_with() decodes those bytes, lets an Unlock callback recover
// the content key from one recipient, and only then reads the content. Failure tests clear the
// error queue just before the call under test, so that newest_reason() belongs to that call. Keys
// and certificates come from one Parties object that several tests share.
const std::string kContent = "Content enveloped by the CMS tests.\n";

// Takes the characters as raw bytes, with no hex decoding: the 16 characters of kKek16 become a
// 16-byte key.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Gives the object the content key from one of its recipients: 1 done.
using Unlock = std::function<int(CMS_ContentInfo*)>;

// Builds an Unlock that tries only the first key-transport recipient naming cert. Its result keeps
// two failures apart: -1 when no recipient names the certificate, 0 when one does but the
// decryption is refused.
Unlock with_key(X509* cert, EVP_PKEY* key) {
    return [cert, key](CMS_ContentInfo* cms) {
        for (int i = 0; i < recipient_count(cms); i++) {
            CMS_RecipientInfo* ri = recipient_at(cms, i);
            // The kind is tested first, because the certificate comparison queues an error and
            // returns -2 for a recipient of another kind.
            if (CMS_RecipientInfo_kind(ri) != CMS_RECIPINFO_TRANS || CMS_RecipientInfo_ktri_cert_cmp(ri, cert) != 0)
                continue;
            // The set0 call takes over a reference, so one is added for it and the caller's key
            // stays valid.
            EVP_PKEY_add_ref(key);
            CMS_RecipientInfo_set0_pkey(ri, key);
            const int r = CMS_RecipientInfo_decrypt(cms, ri);
            // Detaching the key does not undo the unlock: the recovered content key stays in the
            // message for CMS_dataInit.
            CMS_RecipientInfo_set0_pkey(ri, nullptr);
            return r;
        }
        return -1;
    };
}

// The KEK counterpart of with_key, with the same results: -1 for no recipient with this
// identifier, otherwise the verdict of the decryption. The id and key are captured by value, so
// the callback may outlive the arguments it was made from.
Unlock with_kek(const Bytes& id, const Bytes& kek) {
    return [id, kek](CMS_ContentInfo* cms) {
        for (int i = 0; i < recipient_count(cms); i++) {
            CMS_RecipientInfo* ri = recipient_at(cms, i);
            if (CMS_RecipientInfo_kind(ri) != CMS_RECIPINFO_KEK ||
                CMS_RecipientInfo_kekri_id_cmp(ri, id.data(), id.size()) != 0)
                continue;
            // The recipient becomes the owner of the key bytes, hence a fresh library copy on each
            // call.
            CMS_RecipientInfo_set0_key(ri, lib_copy(kek), kek.size());
            return CMS_RecipientInfo_decrypt(cms, ri);
        }
        return -1;
    };
}

// What one attempt to open gave. The fields fill in order: with unlocked other than 1 the content
// stays empty and intact stays false. Content may be present while intact is false, so tests of
// integrity must look at intact.
struct Opened {
    int unlocked = 0;
    bool intact = false;  // the cipher filter and the finish report success
    std::string content;
};

// Decoded in the library context given (NULL: the default one).
Opened open_with(const Bytes& der, const Unlock& unlock, VARL_LIBRARY_CONTEXT* libctx = nullptr) {
    Opened o;
    // The object is made first, and the decoder fills it, because this is where the library
    // context is given.
    CMS_ContentInfo* into = CMS_ContentInfo_new_ex(libctx, nullptr);
    // Decoding advances the pointer it gets, so a separate one is used.
    const unsigned char* p = der.data();
    Cms cms(CMS_ContentInfo_decode(&into, &p, static_cast<long>(der.size())));
    EXPECT_NE(cms, nullptr);
    if (cms == nullptr) return o;
    ERR_empty_queue();
    if ((o.unlocked = unlock(cms.get())) != 1) return o;
    BIO* chain = CMS_dataInit(cms.get(), nullptr);
    if (chain == nullptr) return o;
    // The whole content is read before the status is asked: the last block or the tag can only be
    // judged at the end of the data.
    o.content = drain(chain);
    BIO* filter = BIO_find_type(chain, BIO_TYPE_CIPHER);
    o.intact = filter != nullptr && BIO_ctrl(filter, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr) == 1 &&
               CMS_dataFinal(cms.get(), chain) == 1;
    BIO_release_chain(chain);
    return o;
}

// Finishes a message whose recipients are already added; the wrapping of the content key happens
// here. The expectations are not fatal, so callers that depend on the bytes check them for
// themselves.
Bytes envelope(CMS_ContentInfo* cms, const std::string& content = kContent) {
    // Not detached: the encrypted content has to travel inside the DER, as open_with passes no
    // separate content.
    EXPECT_EQ(CMS_set_detached(cms, 0), 1);
    EXPECT_TRUE(finish_with(cms, content));
    return der_of(cms);
}

// Members are initialized in the order they are declared, so each key must stand before its
// certificate and the root pair before all that it signs. The serials differ because recipients
// are matched by issuer and serial, and the issuer is the same for both.
struct Parties {
    Key root_key = p256_key();
    Cert root = make_cert(root_key.get(), "CMS Envelope Root", 1, Role::root);
    Key rsa_key = tamzel_test::rsa_key(2048);
    Cert rsa = make_cert(rsa_key.get(), "CMS RSA Recipient", 2, Role::signer, root.get(), root_key.get());
    Key other_key = tamzel_test::rsa_key(2048);
    Cert other = make_cert(other_key.get(), "CMS Other Recipient", 3, Role::signer, root.get(), root_key.get());
};
Parties& parties() { return tamzel_test::shared_fixture<Parties>(); }

// The identifier only has to match between add_kek and with_kek; it plays no part in the wrapping.
const Bytes kKekId = bytes("our list key");
const Bytes kKek16 = bytes("0123456789abcdef");
const Bytes kKek24 = bytes("0123456789abcdef01234567");
const Bytes kKek32 = bytes("0123456789abcdef0123456789abcdef");

// Adds a KEK recipient. With nid 0 the library picks the wrap from the key's length, as a 24-byte
// key gives NID 789; another nid demands that wrap.
CMS_RecipientInfo* add_kek(CMS_ContentInfo* cms, const Bytes& kek, int nid = 0, const Bytes& id = kKekId) {
    unsigned char* k = lib_copy(kek);
    unsigned char* i = lib_copy(id);
    CMS_RecipientInfo* ri = CMS_add0_recipient_key(cms, nid, k, kek.size(), i, id.size(), nullptr, nullptr, nullptr);
    // Key and identifier pass to the message only on success. After a refusal they still belong to
    // this function, which must release them.
    if (ri == nullptr) {
        CRYPTO_mem_release(k, __FILE__, __LINE__);
        CRYPTO_mem_release(i, __FILE__, __LINE__);
    }
    return ri;
}

TEST(Rfc4134Enveloped, ExamplesOpenWithBobsKey) {
    // 5.2's content is under RC2, which the legacy provider holds.
    LegacyContext lc;
    // Both providers are needed: the legacy one for RC2 and the default one for the rest.
    ASSERT_NE(lc.def, nullptr);
    ASSERT_NE(lc.legacy, nullptr);
    Cert bob = rfc4134_cert("BobRSASignByCarl");
    Key bob_key = rfc4134_key("BobPrivRSAEncrypt");
    ASSERT_NE(bob, nullptr);
    ASSERT_NE(bob_key, nullptr);
    const std::string expected = text(rfc4134("ExContent.bin"));
    for (const char* file : {"5.1.bin", "5.2.bin"}) {
        SCOPED_TRACE(file);
        const Bytes der = rfc4134(file);
        Cms cms = cms_from_der(der);
        ASSERT_NE(cms, nullptr);
        // Encoding the decoded object again must give the same bytes, so decoding lost or
        // reordered nothing.
        EXPECT_EQ(der_of(cms.get()), der);
        const Opened o = open_with(der, with_key(bob.get(), bob_key.get()), lc.libctx);
        EXPECT_EQ(o.unlocked, 1);
        EXPECT_TRUE(o.intact);
        EXPECT_EQ(o.content, expected);
    }
    // 5.2's second recipient wraps under RC2, which key-encryption keys here
    // never use: asked to unwrap, it names the key length as wrong.
    Cms cms = cms_from_der(rfc4134("5.2.bin"));
    // The count guards the access to index 1 below.
    ASSERT_EQ(recipient_count(cms.get()), 2);
    CMS_RecipientInfo* kek = recipient_at(cms.get(), 1);
    ASSERT_EQ(CMS_RecipientInfo_kind(kek), CMS_RECIPINFO_KEK);
    const Bytes id = bytes("MailListRC2");
    EXPECT_EQ(CMS_RecipientInfo_kekri_id_cmp(kek, id.data(), id.size()), 0);
    ERR_empty_queue();
    // The result is 0 and not -1, so the recipient was found by its identifier and the unwrapping
    // itself was refused.
    EXPECT_EQ(with_kek(id, kKek16)(cms.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_INVALID_KEY_LENGTH);
}

// Each message holds the same content key twice, once under RSA and once under the KEK, so either
// holder must be able to open it alone.
TEST(Enveloped, KeyTransportAndKekRoundTrips) {
    Parties& p = parties();
    struct Row {
        const char* name;
        const EVP_CIPHER* cipher;
        bool auth;
    } rows[] = {{"AES-128-CBC", EVP_builtin_aes_128_cbc(), false},
                {"AES-256-CBC", EVP_builtin_aes_256_cbc(), false},
                {"triple DES", EVP_builtin_des_ede3_cbc(), false},
                {"AES-256-GCM, authenticated", EVP_builtin_aes_256_gcm(), true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // An AEAD cipher goes into an authenticated-enveloped object, which has a place for the
        // tag; the others go into a plain enveloped one.
        Cms cms(r.auth ? CMS_AuthEnvelopedData_create_noctx(r.cipher) : CMS_EnvelopedData_create_noctx(r.cipher));
        ASSERT_NE(cms, nullptr);
        ASSERT_NE(CMS_add1_recipient_for_cert(cms.get(), p.rsa.get(), 0), nullptr);
        // A 24-byte KEK serves all four rows, because the wrap depends on the KEK and not on the
        // content cipher.
        ASSERT_NE(add_kek(cms.get(), kKek24), nullptr);
        const Bytes der = envelope(cms.get());
        ASSERT_FALSE(der.empty());
        // Both callbacks start from the DER, so the second cannot profit from a content key the
        // first recovered.
        for (const Unlock& u : {with_key(p.rsa.get(), p.rsa_key.get()), with_kek(kKekId, kKek24)}) {
            const Opened o = open_with(der, u);
            EXPECT_EQ(o.unlocked, 1);
            EXPECT_TRUE(o.intact);
            EXPECT_EQ(o.content, kContent);
        }
        // A key no recipient names finds none; the other recipient's key
        // does not open a recipient of this certificate.
        EXPECT_EQ(with_key(p.other.get(), p.other_key.get())(cms_from_der(der).get()), -1);
    }
}

TEST(Enveloped, OaepParametersAreWrittenAndFollowed) {
    Parties& p = parties();
    // An empty params means that the exact DER is not compared and only the label is looked for.
    struct Row {
        const char* name;
        const EVP_MD* md;
        const char* label;
        Bytes params;  // the DER of the algorithm's parameter
    } rows[] = {{"SHA-1 throughout", EVP_builtin_sha1(), "", {0x30, 0x00}},
                {"SHA-256, no label", EVP_builtin_sha256(), "",
                 tamzel_test::hex("302ba00d300b0609608648016503040201a11a301806092a864886f70d010108300b060960"
                                  "8648016503040201")},
                {"SHA-256 and a label", EVP_builtin_sha256(), "label", {}}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
        // CMS_OPT_KEY_PARAM gives access to the recipient's key context. The settings made on it
        // below must come before envelope(), where the key is encrypted and the parameters are
        // written.
        CMS_RecipientInfo* ri = CMS_add1_recipient_for_cert(cms.get(), p.rsa.get(), CMS_OPT_KEY_PARAM);
        ASSERT_NE(ri, nullptr);
        EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
        ASSERT_NE(pctx, nullptr);
        ASSERT_GT(EVP_PKEY_CTX_choose_rsa_padding(pctx, 4), 0);
        ASSERT_GT(EVP_PKEY_CTX_choose_rsa_oaep_md(pctx, r.md), 0);
        ASSERT_GT(EVP_PKEY_CTX_choose_rsa_mgf1_md(pctx, r.md), 0);
        const size_t ll = std::strlen(r.label);
        // Only the third row sets a label, with ll = 5. The context takes over the copied bytes,
        // so they are not released here.
        if (ll > 0) {
            ASSERT_GT(EVP_PKEY_CTX_set0_rsa_oaep_label(pctx, lib_copy(bytes(r.label)), static_cast<int>(ll)), 0);
        }
        const Bytes der = envelope(cms.get());
        // The algorithm is read from the message just finished, not from a decoded copy:
        // envelope() updated this same recipient.
        X509_ALGOR* alg = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_ktri_get0_algs(ri, nullptr, nullptr, &alg), 1);
        EXPECT_EQ(OBJ_object_to_nid(alg->algorithm), 919);
        ASSERT_NE(alg->parameter, nullptr);
        // The type is checked before the value is read, since the value is a union and only a
        // SEQUENCE fills this member.
        ASSERT_EQ(alg->parameter->type, V_ASN1_SEQUENCE);
        const ASN1_STRING* seq = alg->parameter->value.sequence;
        // The string holds the complete encoding, tag and length included, so it can be compared
        // with params as it is: two bytes in the first row.
        const Bytes written(seq->data, seq->data + seq->length);
        if (!r.params.empty()) {
            EXPECT_EQ(written, r.params);
        } else {
            EXPECT_NE(text(written).find(r.label), std::string::npos);
        }
        // The opening side gets no digest or label here. It has to take them from the message, so
        // this fails if the parameters written do not match those used.
        const Opened o = open_with(der, with_key(p.rsa.get(), p.rsa_key.get()));
        EXPECT_EQ(o.unlocked, 1);
        EXPECT_EQ(o.content, kContent);
    }
}

// The recipient's algorithm is changed after the message was made.
TEST(Enveloped, UnusableKeyTransportAlgorithmsNameTheirReason) {
    Parties& p = parties();
    Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
    ASSERT_NE(CMS_add1_recipient_for_cert(cms.get(), p.rsa.get(), 0), nullptr);
    const Bytes der = envelope(cms.get());
    struct Row {
        const char* name;
        const char* alg_hex;  // the whole AlgorithmIdentifier
        int reason;
    } rows[] = {
        {"not an encryption algorithm", "300d06092a864886f70d0101050500", CMS_R_UNSUPPORTED_ENCRYPTION_TYPE},
        {"OAEP parameters that do not decode", "301006092a864886f70d0101073003020100", CMS_R_INVALID_OAEP_PARAMETERS},
        {"a label source other than pSpecified", "301e06092a864886f70d0101073011a20f300d06092a864886f70d0101080400",
         CMS_R_UNSUPPORTED_LABEL_SOURCE},
        {"a label that is no OCTET STRING", "301f06092a864886f70d0101073012a210300e06092a864886f70d010109020100",
         CMS_R_INVALID_LABEL},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const Bytes alg = tamzel_test::hex(r.alg_hex);
        // Each row starts from a fresh decode, so no change carries over into the next.
        Cms m = cms_from_der(der);
        ASSERT_NE(m, nullptr);
        X509_ALGOR* a = nullptr;
        CMS_RecipientInfo* ri = recipient_at(m.get(), 0);
        ASSERT_EQ(CMS_RecipientInfo_ktri_get0_algs(ri, nullptr, nullptr, &a), 1);
        const unsigned char* q = alg.data();
        X509_ALGOR* repl = X509_ALGOR_from_der(nullptr, &q, static_cast<long>(alg.size()));
        ASSERT_NE(repl, nullptr);
        // The content is duplicated into the recipient's own algorithm, which is why the
        // replacement can be destroyed right after.
        ASSERT_EQ(X509_ALGOR_copy_into(a, repl), 1);
        X509_ALGOR_destroy(repl);
        ERR_empty_queue();
        // The result is 0 because the recipient's identifier is untouched: the certificate still
        // matches and only the algorithm stands in the way.
        EXPECT_EQ(with_key(p.rsa.get(), p.rsa_key.get())(m.get()), 0);
        EXPECT_EQ(newest_reason(), r.reason);
    }
}

TEST(Enveloped, KekWrapFollowsTheKeyLength) {
    Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_256_cbc()));
    // No wrap is named, so the 24 bytes of the key decide it: 192 bits select the AES-192 wrap.
    CMS_RecipientInfo* ri = add_kek(cms.get(), kKek24);
    ASSERT_NE(ri, nullptr);
    X509_ALGOR* alg = nullptr;
    ASSERT_EQ(CMS_RecipientInfo_kekri_get0_id(ri, &alg, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(OBJ_object_to_nid(alg->algorithm), 789);
    EXPECT_EQ(alg->parameter, nullptr);
    struct Refused {
        const char* name;
        // Null stands for the 20-byte key defined after the table.
        const Bytes* kek;
        int nid;
        int reason;
    } refused[] = {{"AES-256 wrap with a 16-byte key", &kKek16, 790, CMS_R_INVALID_KEY_LENGTH},
                   {"a 20-byte key", nullptr, 0, CMS_R_INVALID_KEY_LENGTH},
                   {"a wrap that is not AES", &kKek16, 6, CMS_R_UNSUPPORTED_KEK_ALGORITHM}};
    const Bytes twenty(20, 0x11);
    for (const Refused& r : refused) {
        ERR_empty_queue();
        EXPECT_EQ(add_kek(cms.get(), r.kek != nullptr ? *r.kek : twenty, r.nid), nullptr) << r.name;
        EXPECT_EQ(newest_reason(), r.reason) << r.name;
    }
    // A refused recipient leaves nothing behind in the message, so it can still be finished with
    // the one good recipient.
    EXPECT_EQ(recipient_count(cms.get()), 1);
    const Bytes der = envelope(cms.get());
    Cms back = cms_from_der(der);
    ASSERT_NE(back, nullptr);
    // A 32-byte content key wraps to 40 bytes.
    EXPECT_EQ(recipient_at(back.get(), 0)->d.kekri->encryptedKey->length, 40);
    EXPECT_EQ(open_with(der, with_kek(kKekId, kKek24)).content, kContent);

    // A wrong key fails to unwrap; a key of another length than the wrap's
    // and a short wrapped key are refused before any unwrapping.
    ERR_empty_queue();
    // Only the last character differs. The length is still 24, so the key passes the length check
    // and the unwrapping itself has to notice.
    EXPECT_EQ(with_kek(kKekId, bytes("0123456789abcdef0123456X"))(back.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_UNWRAP_ERROR);
    ERR_empty_queue();
    EXPECT_EQ(with_kek(kKekId, kKek32)(back.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_INVALID_KEY_LENGTH);
    // This comes last because it destroys the wrapped key in back. Which 15 bytes are stored does
    // not matter, as the length alone is refused.
    ASN1_STRING_set(recipient_at(back.get(), 0)->d.kekri->encryptedKey, der.data(), 15);
    ERR_empty_queue();
    // The KEK is the right one here, so the wrapped key's length is the only cause left.
    EXPECT_EQ(with_kek(kKekId, kKek24)(back.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_INVALID_ENCRYPTED_KEY_LENGTH);

    // No key at all.
    Cms none(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
    CMS_RecipientInfo* bare = add_kek(none.get(), kKek16);
    ASSERT_NE(bare, nullptr);
    // Removing the key is accepted; the lack of it shows only when the message is finished.
    ASSERT_EQ(CMS_RecipientInfo_set0_key(bare, nullptr, 0), 1);
    ERR_empty_queue();
    // envelope() is not used, since it expects the finish to succeed.
    ASSERT_EQ(CMS_set_detached(none.get(), 0), 1);
    EXPECT_FALSE(finish_with(none.get(), kContent));
    EXPECT_EQ(newest_reason(), CMS_R_ERROR_SETTING_RECIPIENTINFO);
}

TEST(Enveloped, VersionsFollowTheRecipients) {
    Parties& p = parties();
    Cert bob = rfc4134_cert("BobRSASignByCarl");
    Key bob_key = rfc4134_key("BobPrivRSAEncrypt");
    ASSERT_NE(bob, nullptr);
    struct Row {
        const char* name;
        bool keyid;
        bool kek;
        // The version of the whole message. Every row has the RSA recipient named by issuer and
        // serial, which alone gives 0; one recipient of another form raises it to 2.
        int version;
    } rows[] = {{"issuer and serial", false, false, 0}, {"key identifier", true, false, 2}, {"KEK", false, true, 2}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
        ASSERT_NE(CMS_add1_recipient_for_cert(cms.get(), p.rsa.get(), 0), nullptr);
        if (r.keyid) {
            // The certificates made here carry no key identifier; Bob's does.
            ASSERT_NE(CMS_add1_recipient_for_cert(cms.get(), bob.get(), CMS_OPT_USE_KEYID), nullptr);
        }
        if (r.kek) {
            ASSERT_NE(add_kek(cms.get(), kKek16), nullptr);
        }
        const Bytes der = envelope(cms.get());
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->d.envelopedData->version, r.version);
        if (r.keyid) {
            // A set: the encoding orders the recipients by their bytes.
            int v2 = 0;
            // Reading the key-transport member is valid because this row adds no KEK recipient.
            // Each match counts as one, so the sum is the number of version 2 recipients, and only
            // Bob's should be.
            for (int i = 0; i < recipient_count(back.get()); i++) v2 += recipient_at(back.get(), i)->d.ktri->version == 2;
            EXPECT_EQ(v2, 1);
            EXPECT_EQ(open_with(der, with_key(bob.get(), bob_key.get())).content, kContent);
        }
    }
}

// Covers refusals while adding, for a certificate whose key cannot encrypt and for a message that
// has no recipients at all, and accessors used on the wrong kind.
TEST(Enveloped, RecipientsThatCannotBeMade) {
    Cms cms(CMS_EnvelopedData_create_noctx(EVP_builtin_aes_128_cbc()));
    Cert dsa = rfc4134_cert("CarlDSSSelf");
    ASSERT_NE(dsa, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(CMS_add1_recipient_for_cert(cms.get(), dsa.get(), 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_SUPPORTED_FOR_THIS_KEY_TYPE);
    // The failed call must not leave a half-made recipient in the list.
    EXPECT_EQ(recipient_count(cms.get()), 0);

    Cms signed_data(CMS_ContentInfo_create());
    ASSERT_EQ(CMS_SignedData_make(signed_data.get()), 1);
    ERR_empty_queue();
    EXPECT_EQ(CMS_add1_recipient_for_cert(signed_data.get(), parties().rsa.get(), 0), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_CONTENT_TYPE_NOT_ENVELOPED_DATA);

    // Accessors of one kind refuse a recipient of another.
    CMS_RecipientInfo* kek = add_kek(cms.get(), kKek16);
    ASSERT_NE(kek, nullptr);
    ERR_empty_queue();
    // The value -2 is kept for the wrong kind, so it cannot be taken for a match, which is 0.
    EXPECT_EQ(CMS_RecipientInfo_ktri_cert_cmp(kek, parties().rsa.get()), -2);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_KEY_TRANSPORT);
    CMS_RecipientInfo* kt = CMS_add1_recipient_for_cert(cms.get(), parties().rsa.get(), 0);
    ASSERT_NE(kt, nullptr);
    EXPECT_EQ(CMS_RecipientInfo_kekri_id_cmp(kt, kKekId.data(), kKekId.size()), -2);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_KEK);
}

TEST(AuthEnveloped, TheTagIsCheckedWholeAndAtItsLength) {
    Parties& p = parties();
    Cms cms(CMS_AuthEnvelopedData_create_noctx(EVP_builtin_aes_256_gcm()));
    ASSERT_NE(add_kek(cms.get(), kKek16), nullptr);
    const Bytes der = envelope(cms.get());
    Cms made = cms_from_der(der);
    ASSERT_NE(made, nullptr);
    ASSERT_EQ(made->d.authEnvelopedData->mac->length, 16);
    EXPECT_EQ(made->d.authEnvelopedData->version, 0);
    // The untouched message opens first, so the failures below come from the changes alone.
    const Opened good = open_with(der, with_kek(kKekId, kKek16));
    EXPECT_TRUE(good.intact);
    EXPECT_EQ(good.content, kContent);

    // A changed tag byte: the content does not pass the check.
    const ASN1_OCTET_STRING* mac = made->d.authEnvelopedData->mac;
    Bytes tampered = der;
    // The tag is found in the DER by its own bytes. They belong to made, which therefore has to
    // stay alive.
    auto at = std::search(tampered.begin(), tampered.end(), mac->data, mac->data + mac->length);
    ASSERT_NE(at, tampered.end());
    // This is the last of 16 bytes, so a check that compared only part of the tag would miss it.
    // The length is unchanged and the DER still decodes.
    at[mac->length - 1] ^= 0x01;
    EXPECT_FALSE(open_with(tampered, with_kek(kKekId, kKek16)).intact);

    // A tag cut to 12 bytes while the parameters name 16 is refused outright.
    Cms cut = cms_from_der(der);
    ASSERT_NE(cut, nullptr);
    ASN1_OCTET_STRING* m = cut->d.authEnvelopedData->mac;
    // Only the length is lowered; the encoder then writes the first 12 bytes, and the cipher's
    // parameters stay as they were.
    m->length = 12;
    const Bytes short_tag = der_of(cut.get());
    Cms reread = cms_from_der(short_tag);
    ASSERT_NE(reread, nullptr);
    // The key must unwrap first, so that the refusal below can only concern the tag.
    ASSERT_EQ(with_kek(kKekId, kKek16)(reread.get()), 1);
    ERR_empty_queue();
    EXPECT_EQ(CMS_dataInit(reread.get(), nullptr), nullptr);
    EXPECT_EQ(newest_reason(), CMS_R_CIPHER_AEAD_SET_TAG_ERROR);
    (void)p;
}

}  // namespace
