// Key-agreement recipients: messages enveloped here for EC (ECDH with the
// X9.63 schemes) and X9.42 DH (ESDH) recipients open again with the
// recipient's key, ephemeral-static and with the originator's own key and
// certificate; the wrap cipher chosen for each content cipher; the scheme
// written for the derivation's digest and cofactor mode; the accessors;
// and what each refused originator key, derivation setting and wrap cipher
// reports.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "support/cms_fixtures.h"
#include "support/shared_fixture.h"
#include "varnel/evp_filters.h"
#include "varnel/objects.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/pkey_ops.h"

namespace {

using namespace cms_test;

// Envelopes a short content for certificates whose keys agree on a secret instead of encrypting,
// then opens the decoded message with the private key. Adding a recipient only prepares a
// derivation context and a wrap context; tests may adjust both until finish() derives the wrap
// key, wraps the content key and writes the algorithms. open_der() works on a fresh decode each
// time and can alter the received recipient just before the unwrap. Refused messages are judged by
// the result and by the newest entry in the error queue, which is cleared before opening.
const std::string kContent = "Content for a key-agreement recipient.\n";
// The key usage given to the certificates made by party(); the RSA one goes without it.
constexpr const char* kAgreeUsage = "critical,keyAgreement";

// The certificate stays null when the key could not be generated, so tests that depend on a party
// check its certificate.
struct Party {
    Key key;
    Cert cert;
};

// The party() calls run while the object is still being built and sign with root and root_key.
// Those two must therefore stay declared before every party. The serials 1 to 7 are distinct
// because recipients under the one issuer are told apart by serial.
struct Parties {
    Key root_key = p256_key();
    Cert root = make_cert(root_key.get(), "CMS Agreement Root", 1, Role::root);
    Party p256 = party(tamzel_test::ec_key("P-256"), "CMS P-256 Recipient", 2);
    Party p384 = party(tamzel_test::ec_key("P-384"), "CMS P-384 Recipient", 3);
    Party other = party(tamzel_test::ec_key("P-256"), "CMS Other P-256", 4);
    Party originator = party(tamzel_test::ec_key("P-256"), "CMS P-256 Originator", 5);
    Party dhx = party(dhx_key(), "CMS DHX Recipient", 6);
    Key rsa_key = tamzel_test::rsa_key(2048);
    Cert rsa = make_cert(rsa_key.get(), "CMS RSA Recipient", 7, Role::signer, root.get(), root_key.get());

    // Pairs a key with a certificate signed by the root. A null key is passed through without a
    // certificate, so a key type that cannot be generated fails in the tests that use it and not
    // here.
    Party party(Key k, const char* cn, long serial) {
        Party p;
        p.key = std::move(k);
        if (p.key != nullptr)
            p.cert = make_cert(p.key.get(), cn, serial, Role::signer, root.get(), root_key.get(), kAgreeUsage, true);
        return p;
    }
    // Makes an X9.42 key in a named group, which avoids generating parameters. It is static
    // because it runs during member initialization and needs no member.
    static Key dhx_key() {
        // The parameter wants a non-const pointer, hence the cast on the literal.
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("group", const_cast<char*>("dh_2048_224"), 0),
                          VARL_PARAM_make_terminator()};
        return tamzel_test::generate_key("DHX", p);
    }
};
Parties& parties() { return tamzel_test::shared_fixture<Parties>(); }

// An unknown name gives null, which the table-driven test checks before using the result.
const EVP_CIPHER* cipher(const char* name) { return EVP_find_cipher_by_name(name); }

// An enveloped (or, for an AEAD cipher, authenticated-enveloped) object.
Cms enveloped_for(const EVP_CIPHER* c) {
    // The cipher's flags decide the object: AES-256-GCM leads to an authenticated-enveloped one,
    // the CBC ciphers to an enveloped one.
    const bool aead = (EVP_CIPHER_flags_of(c) & 0x200000) != 0;
    return Cms(aead ? CMS_AuthEnvelopedData_create_noctx(c) : CMS_EnvelopedData_create_noctx(c));
}

// The derivation and the wrap run in here, so every setting on a recipient's contexts has to be
// made earlier. Tests that expect a failure call finish_with() directly, because this function
// expects success.
Bytes finish(CMS_ContentInfo* cms) {
    EXPECT_EQ(CMS_set_detached(cms, 0), 1);
    EXPECT_TRUE(finish_with(cms, kContent));
    return der_of(cms);
}

// The first recipient's one encrypted key.
CMS_RecipientEncryptedKey* rek_of(CMS_RecipientInfo* ri) {
    // Null covers three cases: the recipient is of another kind, it holds no encrypted key, or it
    // holds several. Callers can therefore use a non-null result as the only one.
    VARNEL_PTR_STACK* reks = CMS_RecipientInfo_kari_get0_reks(ri);
    return reks != nullptr && VARNEL_sk_count(reks) == 1 ? static_cast<CMS_RecipientEncryptedKey*>(VARNEL_sk_value(reks, 0))
                                                           : nullptr;
}

// Opens a decoded message with the key of cert: the key-agreement
// recipient naming cert unwraps (with the originator's certificate when
// given); unwrapped is its verdict, content what the chain gives.
struct Opened {
    // -1 means that no key-agreement recipient named the certificate, 0 that one did but its
    // unwrap was refused, 1 that the content key was recovered. The other two fields are filled
    // only after a 1.
    int unwrapped = -1;
    bool intact = false;
    std::string content;
};
// Searches by certificate but unwraps with whatever key is given, so a test can pair the right
// certificate with a wrong key and reach the unwrap.
Opened open_kari(CMS_ContentInfo* cms, X509* cert, EVP_PKEY* key, X509* originator = nullptr,
                 const std::function<void(CMS_RecipientInfo*)>& tamper = nullptr) {
    Opened o;
    // The loop ends at the first attempt, successful or not, because unwrapped is then no longer
    // negative.
    for (int i = 0; i < recipient_count(cms) && o.unwrapped < 0; i++) {
        CMS_RecipientInfo* ri = recipient_at(cms, i);
        if (CMS_RecipientInfo_kind(ri) != CMS_RECIPINFO_AGREE) continue;
        CMS_RecipientEncryptedKey* rek = rek_of(ri);
        if (rek == nullptr || CMS_RecipientEncryptedKey_cert_compare(rek, cert) != 0) continue;
        // The change is made after the recipient was found and before the unwrap reads it, so it
        // cannot spoil the search and turn an expected 0 into -1.
        if (tamper) tamper(ri);
        // No reference is added for the key, in contrast to the set0 call used for RSA below; the
        // caller's key remains the caller's.
        EXPECT_EQ(CMS_RecipientInfo_kari_attach_keys(ri, key, originator), 1);
        o.unwrapped = CMS_RecipientInfo_kari_unwrap(cms, ri, rek);
        // A wrap or unwrap that ran used the derivation up.
        if (o.unwrapped == 1) {
            EXPECT_EQ(CMS_RecipientInfo_key_ctx_of(ri), nullptr);
        }
    }
    if (o.unwrapped != 1) return o;
    BIO* chain = CMS_dataInit(cms, nullptr);
    if (chain == nullptr) return o;
    // The content has to be read to its end before the cipher filter can say whether the padding
    // or the tag was right.
    o.content = drain(chain);
    BIO* filter = BIO_find_type(chain, BIO_TYPE_CIPHER);
    o.intact = filter != nullptr && BIO_ctrl(filter, BIO_CTRL_GET_CIPHER_STATUS, 0, nullptr) == 1 &&
               CMS_dataFinal(cms, chain) == 1;
    BIO_release_chain(chain);
    return o;
}

Opened open_der(const Bytes& der, X509* cert, EVP_PKEY* key, X509* originator = nullptr,
                const std::function<void(CMS_RecipientInfo*)>& tamper = nullptr) {
    // A private decode for each call: whatever tamper does is lost with it, so one DER can serve
    // many cases.
    Cms cms = cms_from_der(der);
    EXPECT_NE(cms, nullptr);
    if (cms == nullptr) return Opened{};
    // Cleared after the decode, so that entries seen by the caller come from the change, the
    // unwrap or the reading.
    ERR_empty_queue();
    return open_kari(cms.get(), cert, key, originator, tamper);
}

// The NIDs of keyEncryptionAlgorithm and of the wrap it carries.
struct KekAlgs {
    int scheme = NID_undef;
    int wrap = NID_undef;
    // Tells whether the wrap's own identifier has a parameter, which differs between the
    // triple-DES and the AES wraps.
    bool wrap_params = false;
};
// Reads the two nested algorithms: the outer object is the scheme, and its parameter is the DER of
// a second AlgorithmIdentifier, the wrap. Anything that does not fit ends the reading early and
// leaves the remaining fields undefined, so a comparison in the test fails instead of the helper.
KekAlgs kek_algs(CMS_RecipientInfo* ri) {
    KekAlgs k;
    X509_ALGOR* alg = nullptr;
    if (CMS_RecipientInfo_kari_get0_alg(ri, &alg, nullptr) != 1 || alg == nullptr) return k;
    k.scheme = OBJ_object_to_nid(alg->algorithm);
    if (alg->parameter == nullptr || alg->parameter->type != V_ASN1_SEQUENCE) return k;
    // This makes a new object apart from the recipient, which is why it is destroyed here while
    // alg is not.
    auto* wrap = static_cast<X509_ALGOR*>(ASN1_TYPE_decode_sequence(X509_ALGOR_item(), alg->parameter));
    if (wrap == nullptr) return k;
    k.wrap = OBJ_object_to_nid(wrap->algorithm);
    k.wrap_params = wrap->parameter != nullptr;
    X509_ALGOR_destroy(wrap);
    return k;
}

constexpr int kSha1Std = 936;      // dhSinglePass-stdDH-sha1kdf-scheme
constexpr int kSha256Std = 938;    // dhSinglePass-stdDH-sha256kdf-scheme
constexpr int kSha384Cofactor = 944;  // dhSinglePass-cofactorDH-sha384kdf-scheme
constexpr int kEsdh = 245;
// The wrap chosen by default keeps pace with the content key: AES-128-CBC gets 788, AES-192-CBC
// 789, and AES-256 in CBC or GCM 790.
constexpr int kAes128Wrap = 788;
constexpr int kAes192Wrap = 789;
constexpr int kAes256Wrap = 790;
constexpr int kDes3Wrap = 246;

// A change of a received recipient: its keyEncryptionAlgorithm's object
// becomes nid (the parameter stays).
std::function<void(CMS_RecipientInfo*)> kek_algorithm_becomes(int nid) {
    // nid is captured by value, as the callback runs after this function has returned.
    return [nid](CMS_RecipientInfo* ri) {
        X509_ALGOR* alg = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_kari_get0_alg(ri, &alg, nullptr), 1);
        // The old object has to be released before its pointer is overwritten, since the algorithm
        // owns it.
        ASN1_OBJECT_destroy(alg->algorithm);
        alg->algorithm = OBJ_nid2obj(nid);
    };
}

TEST(KeyAgreement, EphemeralStaticOpensWithTheRecipientsKeyOnly) {
    Parties& ps = parties();
    ASSERT_NE(ps.p256.cert, nullptr);
    ASSERT_NE(ps.p384.cert, nullptr);
    struct Row {
        const char* cipher;
        // Points into the shared Parties, so the test can also compare it to tell which curve is
        // in use.
        Party* to;
        unsigned int flags;
        int wrap;
    } rows[] = {
        {"AES-128-CBC", &ps.p256, 0, kAes128Wrap},
        {"AES-192-CBC", &ps.p256, 0, kAes192Wrap},
        {"AES-256-CBC", &ps.p384, CMS_OPT_USE_KEYID, kAes256Wrap},
        {"AES-256-GCM", &ps.p256, 0, kAes256Wrap},
        // The triple-DES wrap writes two blocks more than its input.
        {"DES-EDE3-CBC", &ps.p256, 0, kDes3Wrap},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.cipher);
        ASSERT_NE(cipher(r.cipher), nullptr);
        Cms cms = enveloped_for(cipher(r.cipher));
        ASSERT_NE(cms, nullptr);
        // With neither an originator key nor a certificate, the library makes an ephemeral key on
        // the recipient's curve.
        CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), r.to->cert.get(), nullptr, nullptr, r.flags);
        ASSERT_NE(ri, nullptr);
        EXPECT_EQ(CMS_RecipientInfo_kind(ri), CMS_RECIPINFO_AGREE);
        ASSERT_NE(rek_of(ri), nullptr);
        // The originator key is written at encryption.
        X509_ALGOR* oalg = nullptr;
        ASN1_BIT_STRING* opub = nullptr;
        EXPECT_EQ(CMS_RecipientInfo_kari_get0_orig_id(ri, &oalg, &opub, nullptr, nullptr, nullptr), 0);
        const Bytes der = finish(cms.get());
        ASSERT_FALSE(der.empty());

        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        CMS_RecipientInfo* bri = recipient_at(back.get(), 0);
        EXPECT_EQ(bri->d.kari->version, 3);
        // No digest was set on the derivation, so the scheme is the default one with SHA-1,
        // whatever the content cipher or the curve.
        const KekAlgs k = kek_algs(bri);
        EXPECT_EQ(k.scheme, kSha1Std);
        EXPECT_EQ(k.wrap, r.wrap);
        // Only the triple-DES wrap writes a (NULL) parameter.
        EXPECT_EQ(k.wrap_params, r.wrap == kDes3Wrap);
        ASN1_OCTET_STRING* keyid = nullptr;
        X509_NAME* issuer = nullptr;
        ASN1_INTEGER* sno = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_kari_get0_orig_id(bri, &oalg, &opub, &keyid, &issuer, &sno), 1);
        ASSERT_NE(oalg, nullptr);
        EXPECT_EQ(OBJ_object_to_nid(oalg->algorithm), 408);
        // No curve is written here, yet the message opens below: the reader takes the curve from
        // the recipient's own key.
        EXPECT_EQ(oalg->parameter, nullptr);
        ASSERT_NE(opub, nullptr);
        // An uncompressed point of the recipient's curve.
        EXPECT_EQ(opub->length, r.to == &ps.p256 ? 65 : 97);
        EXPECT_EQ(opub->data[0], 0x04);
        EXPECT_EQ(keyid, nullptr);
        EXPECT_EQ(issuer, nullptr);
        EXPECT_EQ(sno, nullptr);
        // An ephemeral originator has neither issuer and serial nor key identifier, so there is
        // nothing a certificate could match.
        EXPECT_EQ(CMS_RecipientInfo_kari_orig_id_cmp(bri, ps.originator.cert.get()), -1);
        // The recipient is named as asked.
        ASN1_OCTET_STRING* rkeyid = nullptr;
        // issuer and sno are reused from the originator's query, which left them null.
        ASSERT_EQ(CMS_RecipientEncryptedKey_ident_of(rek_of(bri), &rkeyid, nullptr, nullptr, &issuer, &sno), 1);
        if (r.flags & CMS_OPT_USE_KEYID) {
            EXPECT_NE(rkeyid, nullptr);
            EXPECT_EQ(issuer, nullptr);
        } else {
            EXPECT_EQ(rkeyid, nullptr);
            EXPECT_NE(issuer, nullptr);
            EXPECT_NE(sno, nullptr);
        }

        const Opened o = open_der(der, r.to->cert.get(), r.to->key.get());
        EXPECT_EQ(o.unwrapped, 1);
        EXPECT_TRUE(o.intact);
        EXPECT_EQ(o.content, kContent);
        // Another key on the same curve derives another wrap key: the
        // integrity check of the key wrap refuses it.
        if (r.to == &ps.p256) {
            // The recipient's own certificate is passed so that the recipient is found; only the
            // private key is wrong. That is why 0 is expected and not -1.
            const Opened bad = open_der(der, ps.p256.cert.get(), ps.other.key.get());
            EXPECT_EQ(bad.unwrapped, 0);
        }
    }
}

TEST(KeyAgreement, StaticStaticNamesTheOriginatorCertificate) {
    Parties& ps = parties();
    // With 0 the originator is named by issuer and serial, with the flag by key identifier.
    for (unsigned int flags : {0u, static_cast<unsigned int>(CMS_OPT_USE_ORIGINATOR_KEYID)}) {
        SCOPED_TRACE(flags);
        Cms cms = enveloped_for(cipher("AES-128-CBC"));
        ASSERT_NE(CMS_add1_recipient(cms.get(), ps.p256.cert.get(), ps.originator.key.get(),
                                     ps.originator.cert.get(), flags),
                  nullptr);
        const Bytes der = finish(cms.get());
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        CMS_RecipientInfo* ri = recipient_at(back.get(), 0);
        EXPECT_EQ(CMS_RecipientInfo_kari_orig_id_cmp(ri, ps.originator.cert.get()), 0);
        EXPECT_NE(CMS_RecipientInfo_kari_orig_id_cmp(ri, ps.other.cert.get()), 0);
        ASN1_OCTET_STRING* keyid = nullptr;
        X509_NAME* issuer = nullptr;
        X509_ALGOR* oalg = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_kari_get0_orig_id(ri, &oalg, nullptr, &keyid, &issuer, nullptr), 1);
        // No public key travels in the message when the originator is named by certificate.
        EXPECT_EQ(oalg, nullptr);
        // This and the next check together require exactly one of the two forms, the one asked
        // for.
        EXPECT_EQ(keyid != nullptr, flags != 0);
        EXPECT_EQ(issuer != nullptr, flags == 0);
        // The recipient needs the originator's certificate for its key.
        const Opened o = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), ps.originator.cert.get());
        EXPECT_EQ(o.unwrapped, 1);
        EXPECT_EQ(o.content, kContent);
        // The wrong certificate is on the same curve, so a derivation is possible, but it yields
        // another wrap key and the unwrap must refuse.
        const Opened wrong = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), ps.other.cert.get());
        EXPECT_EQ(wrong.unwrapped, 0);
    }
    // The originator's key without its certificate, or the other way round,
    // is refused.
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    EXPECT_EQ(CMS_add1_recipient(cms.get(), ps.p256.cert.get(), ps.originator.key.get(), nullptr, 0), nullptr);
    EXPECT_EQ(CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, ps.originator.cert.get(), 0), nullptr);
    // Both refused calls leave the message without a recipient.
    EXPECT_EQ(recipient_count(cms.get()), 0);
}

TEST(KeyAgreement, TheDerivationsDigestAndCofactorModeNameTheScheme) {
    Parties& ps = parties();
    struct Row {
        const char* name;
        const EVP_MD* md;
        int cofactor;
        // The one NID that expresses digest and cofactor mode together; it is all the reader has
        // to learn both settings from.
        int scheme;
    } rows[] = {
        {"SHA-256, standard", EVP_builtin_sha256(), 0, kSha256Std},
        {"SHA-384, cofactor", EVP_builtin_sha384(), 1, kSha384Cofactor},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Cms cms = enveloped_for(cipher("AES-128-CBC"));
        CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0);
        ASSERT_NE(ri, nullptr);
        // The derivation context exists from the moment the recipient is added until the wrap has
        // used it, so this is the time to change it.
        EVP_PKEY_CTX* pctx = CMS_RecipientInfo_key_ctx_of(ri);
        ASSERT_NE(pctx, nullptr);
        ASSERT_EQ(EVP_PKEY_CTX_set_ecdh_kdf_digest(pctx, r.md), 1);
        // P-256 has a cofactor of 1, so both modes give the same shared secret. The comparison of
        // the scheme below is therefore what shows that the mode was recorded.
        ASSERT_EQ(EVP_PKEY_CTX_set_ecdh_cofactor_mode(pctx, r.cofactor), 1);
        const Bytes der = finish(cms.get());
        Cms back = cms_from_der(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(kek_algs(recipient_at(back.get(), 0)).scheme, r.scheme);
        // The opener sets neither digest nor mode, so success means that the digest was taken from
        // the scheme.
        const Opened o = open_der(der, ps.p256.cert.get(), ps.p256.key.get());
        EXPECT_EQ(o.unwrapped, 1);
        EXPECT_EQ(o.content, kContent);
    }
    // A derivation already set to X9.63 is not the one the recipient writes.
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(ri, nullptr);
    ASSERT_EQ(EVP_PKEY_CTX_choose_ecdh_kdf_type(CMS_RecipientInfo_key_ctx_of(ri), 2), 1);
    EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
    // The setting was accepted above; the conflict surfaces only when the message is finished.
    EXPECT_FALSE(finish_with(cms.get(), kContent));
    EXPECT_EQ(newest_reason(), CMS_R_ERROR_SETTING_RECIPIENTINFO);
}

TEST(KeyAgreement, ACallersWrapCipherMustBeAKeyWrap) {
    Parties& ps = parties();
    // A key wrap set by the caller replaces the one of the content cipher.
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(ri, nullptr);
    EVP_CIPHER* wrap = EVP_CIPHER_obtain(nullptr, "AES-256-WRAP", nullptr);
    ASSERT_NE(wrap, nullptr);
    // Only the cipher is set. Key and IV are null because the wrap key does not exist until the
    // derivation has run.
    ASSERT_EQ(EVP_EncryptInitEngine(CMS_RecipientInfo_kari_cipher_ctx_of(ri), wrap, nullptr, nullptr, nullptr), 1);
    // The context goes on using the cipher after this, so it must hold a reference of its own.
    EVP_CIPHER_release(wrap);
    const Bytes der = finish(cms.get());
    Cms back = cms_from_der(der);
    ASSERT_NE(back, nullptr);
    // Without the caller's choice this content cipher would get the AES-128 wrap; here a 32-byte
    // key wraps the 16-byte content key.
    EXPECT_EQ(kek_algs(recipient_at(back.get(), 0)).wrap, kAes256Wrap);
    EXPECT_EQ(open_der(der, ps.p256.cert.get(), ps.p256.key.get()).content, kContent);

    // Any other cipher is refused.
    Cms cbc = enveloped_for(cipher("AES-128-CBC"));
    ri = CMS_add1_recipient(cbc.get(), ps.p256.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(ri, nullptr);
    // The context itself takes any cipher. The check for a key wrap comes later, at the finish.
    ASSERT_EQ(EVP_EncryptInitEngine(CMS_RecipientInfo_kari_cipher_ctx_of(ri), cipher("AES-128-CBC"), nullptr,
                                    nullptr, nullptr),
              1);
    EXPECT_EQ(CMS_set_detached(cbc.get(), 0), 1);
    EXPECT_FALSE(finish_with(cbc.get(), kContent));
}

// A key wrap of the caller's whose key is longer than any derivation fills.
int long_wrap_init(EVP_CIPHER_CTX*, const unsigned char*, const unsigned char*, int) { return 1; }
int long_wrap_cipher(EVP_CIPHER_CTX*, unsigned char*, const unsigned char*, size_t) { return 1; }

TEST(KeyAgreement, AWrapKeyLongerThanTheBufferFailsAndReleasesTheDerivation) {
    Parties& ps = parties();
    // Carries the NID of a known wrap and is unusual only in its key length of 80 bytes, so the
    // length is what gets it refused.
    EVP_CIPHER* longwrap = EVP_CIPHER_app_new(kAes256Wrap, 8, 80);
    ASSERT_NE(longwrap, nullptr);
    ASSERT_EQ(EVP_CIPHER_app_set_flags(longwrap, 0x10002 | 0x10), 1);
    ASSERT_EQ(EVP_CIPHER_app_set_init(longwrap, long_wrap_init), 1);
    ASSERT_EQ(EVP_CIPHER_app_set_do_cipher(longwrap, long_wrap_cipher), 1);
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(ri, nullptr);
    EVP_CIPHER_CTX* wctx = CMS_RecipientInfo_kari_cipher_ctx_of(ri);
    ASSERT_EQ(EVP_EncryptInitEngine(wctx, longwrap, nullptr, nullptr, nullptr), 1);
    // Confirms that the context really reports 80 bytes; otherwise the failure expected below
    // could have another cause.
    ASSERT_EQ(EVP_CIPHER_CTX_key_length_of(wctx), 80);
    // Shows that the derivation is there beforehand, which gives the null check after the failure
    // its meaning.
    ASSERT_NE(CMS_RecipientInfo_key_ctx_of(ri), nullptr);
    EXPECT_EQ(CMS_set_detached(cms.get(), 0), 1);
    EXPECT_FALSE(finish_with(cms.get(), kContent));
    // The derivation context (and the ephemeral key it holds) is gone.
    EXPECT_EQ(CMS_RecipientInfo_key_ctx_of(ri), nullptr);
    // The message still holds a context that uses longwrap, so it must go before the cipher is
    // freed.
    cms.reset();
    EVP_CIPHER_app_free(longwrap);
}

TEST(KeyAgreement, ReceivedOriginatorKeysAndAlgorithmsAreChecked) {
    Parties& ps = parties();
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    ASSERT_NE(CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0), nullptr);
    const Bytes der = finish(cms.get());
    // Returns a change that puts the given parameter into the originator's algorithm and leaves
    // the public key alone. The algorithm takes over value, so a change made with an allocated
    // value may run only once.
    auto originator_param = [](int type, void* value) {
        return [type, value](CMS_RecipientInfo* ri) {
            X509_ALGOR* alg = nullptr;
            ASSERT_EQ(CMS_RecipientInfo_kari_get0_orig_id(ri, &alg, nullptr, nullptr, nullptr, nullptr), 1);
            ASSERT_EQ(X509_ALGOR_assign(alg, OBJ_nid2obj(408), type, value), 1);
        };
    };
    // The curve named by an OBJECT (prime256v1) is the recipient's: it opens.
    Opened named = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), nullptr,
                            originator_param(V_ASN1_OBJECT, OBJ_nid2obj(415)));
    // The message was written without a curve, so this shows that naming the right one is accepted
    // as well.
    EXPECT_EQ(named.unwrapped, 1);
    EXPECT_EQ(named.content, kContent);
    // Another curve (P-384) gives a point that is not on it.
    Opened other = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), nullptr,
                            originator_param(V_ASN1_OBJECT, OBJ_nid2obj(715)));
    EXPECT_EQ(other.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_PEER_KEY_ERROR);
    // An INTEGER is no curve.
    ASN1_INTEGER* n = ASN1_INTEGER_create();
    // n is not freed in this test, because the algorithm it is assigned to becomes its owner.
    ASSERT_EQ(ASN1_INTEGER_assign_long(n, 7), 1);
    Opened integer = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), nullptr, originator_param(V_ASN1_INTEGER, n));
    EXPECT_EQ(integer.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_PEER_KEY_ERROR);
    bool decode_error = false;
    // The decode error lies beneath the peer key error, where newest_reason() does not see it. The
    // loop takes codes from the oldest on until 0 marks the empty queue, so nothing can be read
    // from the queue afterwards.
    for (uint32_t e; (e = ERR_take_oldest_code()) != 0;) decode_error |= ERR_REASON_ID(e) == CMS_R_DECODE_ERROR;
    EXPECT_TRUE(decode_error);
    // A public key that is not a point of the curve.
    Opened bad_point = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), nullptr, [](CMS_RecipientInfo* ri) {
        ASN1_BIT_STRING* pub = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_kari_get0_orig_id(ri, nullptr, &pub, nullptr, nullptr, nullptr), 1);
        // The last byte belongs to the Y coordinate. X and the length stay as they were, so the
        // encoding is well formed and only the curve equation fails.
        pub->data[pub->length - 1] ^= 1;
    });
    EXPECT_EQ(bad_point.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_PEER_KEY_ERROR);
    // A key-encryption algorithm that is no agreement scheme.
    Opened not_scheme =
        open_der(der, ps.p256.cert.get(), ps.p256.key.get(), nullptr, kek_algorithm_becomes(kAes128Wrap));
    // The recipient and its encrypted key are intact; it is the outer algorithm alone that cannot
    // be read as a scheme.
    EXPECT_EQ(not_scheme.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_SHARED_INFO_ERROR);
    // A scheme whose parameter names a cipher that is no key wrap.
    Opened not_wrap = open_der(der, ps.p256.cert.get(), ps.p256.key.get(), nullptr, [](CMS_RecipientInfo* ri) {
        X509_ALGOR* alg = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_kari_get0_alg(ri, &alg, nullptr), 1);
        X509_ALGOR* cbc = X509_ALGOR_create();
        // V_ASN1_UNDEF leaves the parameter out altogether, which is not the same as writing a
        // NULL.
        ASSERT_EQ(X509_ALGOR_assign(cbc, OBJ_nid2obj(419), V_ASN1_UNDEF, nullptr), 1);  // aes-128-cbc
        ASN1_TYPE* seq = nullptr;
        // Packs the identifier into a SEQUENCE value, the form in which the scheme's parameter
        // carries its wrap. The result is a separate encoding, so cbc can be destroyed next.
        ASSERT_NE(ASN1_TYPE_encode_sequence(X509_ALGOR_item(), cbc, &seq), nullptr);
        X509_ALGOR_destroy(cbc);
        // The scheme is a valid one, so the refusal can only come from the cipher inside its
        // parameter.
        ASSERT_EQ(X509_ALGOR_assign(alg, OBJ_nid2obj(kSha1Std), V_ASN1_SEQUENCE, seq->value.sequence), 1);
        // The string now belongs to alg. Without clearing the pointer, destroying seq would free
        // it a second time.
        seq->value.sequence = nullptr;
        ASN1_TYPE_destroy(seq);
    });
    EXPECT_EQ(not_wrap.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_SHARED_INFO_ERROR);
}

TEST(KeyAgreement, X942DhRecipientsUseEsdh) {
    Parties& ps = parties();
    // party() leaves the certificate null when no key was made, so the key is checked first to
    // show which step failed.
    ASSERT_NE(ps.dhx.key, nullptr);
    ASSERT_NE(ps.dhx.cert, nullptr);
    Cms cms = enveloped_for(cipher("AES-256-CBC"));
    // The call is the same as for EC; the type of the certificate's key selects the X9.42 way.
    CMS_RecipientInfo* ri = CMS_add1_recipient(cms.get(), ps.dhx.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(ri, nullptr);
    const Bytes der = finish(cms.get());
    ASSERT_FALSE(der.empty());
    Cms back = cms_from_der(der);
    ASSERT_NE(back, nullptr);
    CMS_RecipientInfo* bri = recipient_at(back.get(), 0);
    const KekAlgs k = kek_algs(bri);
    EXPECT_EQ(k.scheme, kEsdh);
    // The wrap follows the content cipher just as it does for EC recipients.
    EXPECT_EQ(k.wrap, kAes256Wrap);
    X509_ALGOR* oalg = nullptr;
    ASN1_BIT_STRING* opub = nullptr;
    ASSERT_EQ(CMS_RecipientInfo_kari_get0_orig_id(bri, &oalg, &opub, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(OBJ_object_to_nid(oalg->algorithm), 920);
    // The public value is an INTEGER.
    ASSERT_NE(opub, nullptr);
    EXPECT_EQ(opub->data[0], 0x02);

    const Opened o = open_der(der, ps.dhx.cert.get(), ps.dhx.key.get());
    EXPECT_EQ(o.unwrapped, 1);
    EXPECT_TRUE(o.intact);
    EXPECT_EQ(o.content, kContent);
    // A NULL parameter of the originator's algorithm is refused; an absent
    // one (as written) is what opened above.
    const Opened null_param = open_der(der, ps.dhx.cert.get(), ps.dhx.key.get(), nullptr, [](CMS_RecipientInfo* ri) {
        X509_ALGOR* alg = nullptr;
        ASSERT_EQ(CMS_RecipientInfo_kari_get0_orig_id(ri, &alg, nullptr, nullptr, nullptr, nullptr), 1);
        // Only the parameter changes: the same object is assigned again, with an explicit NULL in
        // place of the absent one.
        ASSERT_EQ(X509_ALGOR_assign(alg, OBJ_nid2obj(920), V_ASN1_NULL, nullptr), 1);
    });
    EXPECT_EQ(null_param.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_PEER_KEY_ERROR);
    const Opened not_esdh =
        open_der(der, ps.dhx.cert.get(), ps.dhx.key.get(), nullptr, kek_algorithm_becomes(kSha1Std));
    // A scheme that is valid for EC keys is still refused for a DH key, so the reader must check
    // the scheme against the key type.
    EXPECT_EQ(not_esdh.unwrapped, 0);
    EXPECT_EQ(newest_reason(), CMS_R_SHARED_INFO_ERROR);

    // The X9.42 derivation of ESDH is SHA-1's only.
    Cms sha256 = enveloped_for(cipher("AES-128-CBC"));
    ri = CMS_add1_recipient(sha256.get(), ps.dhx.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(ri, nullptr);
    // The context accepts SHA-256 for the derivation; it is the recipient that cannot express it
    // and fails at the finish.
    ASSERT_EQ(EVP_PKEY_CTX_choose_dh_kdf_md(CMS_RecipientInfo_key_ctx_of(ri), EVP_builtin_sha256()), 1);
    EXPECT_EQ(CMS_set_detached(sha256.get(), 0), 1);
    EXPECT_FALSE(finish_with(sha256.get(), kContent));
}

TEST(KeyAgreement, AccessorsRefuseOtherKinds) {
    Parties& ps = parties();
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    // An RSA certificate given to the same call yields a key-transport recipient, which the
    // accessors below must turn down.
    CMS_RecipientInfo* ktri = CMS_add1_recipient(cms.get(), ps.rsa.get(), nullptr, nullptr, 0);
    ASSERT_NE(ktri, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(CMS_RecipientInfo_kari_cipher_ctx_of(ktri), nullptr);
    // This accessor answers with null alone and queues nothing, unlike the others, so the queue
    // must have been empty before the call.
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    X509_ALGOR* alg = nullptr;
    EXPECT_EQ(CMS_RecipientInfo_kari_get0_alg(ktri, &alg, nullptr), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_KEY_AGREEMENT);
    EXPECT_EQ(CMS_RecipientInfo_kari_get0_reks(ktri), nullptr);
    EXPECT_EQ(CMS_RecipientInfo_kari_get0_orig_id(ktri, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    // As with the other kinds' comparisons, -2 marks the wrong kind and stays distinct from 0 for
    // a match and -1 for no match.
    EXPECT_EQ(CMS_RecipientInfo_kari_orig_id_cmp(ktri, ps.rsa.get()), -2);
    // The null encrypted key does no harm here, as the kind is refused first.
    EXPECT_EQ(CMS_RecipientInfo_kari_unwrap(cms.get(), ktri, nullptr), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_KEY_AGREEMENT);
    // A key-transport body is not taken for a key-agreement one.
    EXPECT_EQ(CMS_RecipientInfo_kari_attach_key(ktri, ps.p256.key.get()), 0);
    EXPECT_EQ(newest_reason(), CMS_R_NOT_KEY_AGREEMENT);
    // The RSA recipient was added with flags 0, so it has no key context to give out.
    EXPECT_EQ(CMS_RecipientInfo_key_ctx_of(ktri), nullptr);
    // Key agreement is unwrapped per encrypted key, not as a whole.
    CMS_RecipientInfo* kari = CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0);
    ASSERT_NE(kari, nullptr);
    // The caller has to pick one encrypted key and use the unwrap call, as open_kari() does.
    EXPECT_EQ(CMS_RecipientInfo_decrypt(cms.get(), kari), 0);
    EXPECT_EQ(newest_reason(), CMS_R_UNSUPPORTED_RECIPIENTINFO_TYPE);
}

TEST(KeyAgreement, AMessageForTwoKindsOpensWithEitherKey) {
    Parties& ps = parties();
    Cms cms = enveloped_for(cipher("AES-128-CBC"));
    ASSERT_NE(CMS_add1_recipient(cms.get(), ps.rsa.get(), nullptr, nullptr, 0), nullptr);
    ASSERT_NE(CMS_add1_recipient(cms.get(), ps.p256.cert.get(), nullptr, nullptr, 0), nullptr);
    const Bytes der = finish(cms.get());
    // The RSA recipient is passed over by its kind, so the search still reaches the EC one.
    const Opened by_ec = open_der(der, ps.p256.cert.get(), ps.p256.key.get());
    EXPECT_EQ(by_ec.unwrapped, 1);
    EXPECT_EQ(by_ec.content, kContent);
    Cms back = cms_from_der(der);
    ASSERT_NE(back, nullptr);
    // Recipients are encoded as a set sorted by their bytes. A key-transport entry starts with
    // 0x30 and a key-agreement one with 0xA1, so index 0 is the RSA recipient whatever the order
    // of adding.
    CMS_RecipientInfo* ri = recipient_at(back.get(), 0);
    ASSERT_EQ(CMS_RecipientInfo_kind(ri), CMS_RECIPINFO_TRANS);
    // The set0 call takes over a reference; without this one, destroying the message would release
    // the shared fixture's key.
    EVP_PKEY_add_ref(ps.rsa_key.get());
    ASSERT_EQ(CMS_RecipientInfo_set0_pkey(ri, ps.rsa_key.get()), 1);
    EXPECT_EQ(CMS_RecipientInfo_decrypt(back.get(), ri), 1);
    // The content key was recovered by the call above, so from here on reading is the same for
    // every kind of recipient.
    BIO* chain = CMS_dataInit(back.get(), nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(drain(chain), kContent);
    BIO_release_chain(chain);
}

}  // namespace
