// Signing-certificate values: what is built for a signer and its chain, the
// encodings, and the check of received identifiers against a chain.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/err.h"
#include "support/pkcs7_fixtures.h"
#include "support/shared_fixture.h"
#include "varnel/ess.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

using namespace pkcs7_test;

// The overloads let one deleter serve both versions. reencode relies on this too when it releases
// a decoded value whose type it does not spell out.
struct SigningCertFree {
    void operator()(ESS_SIGNING_CERT* v) const { ESS_SIGNING_CERT_release(v); }
    void operator()(ESS_SIGNING_CERT_V2* v) const { ESS_SIGNING_CERT_V2_release(v); }
};
using V1 = std::unique_ptr<ESS_SIGNING_CERT, SigningCertFree>;
using V2 = std::unique_ptr<ESS_SIGNING_CERT_V2, SigningCertFree>;

// A signer under an intermediate under a root, and an unrelated signer.
struct Pki {
    // Members are initialised in the order they are declared, so a key and an issuer must stand
    // above the certificates that use them.
    Key root_key = p256_key();
    Cert root = make_cert(root_key.get(), "ESS Root", 1, Role::root);
    Key ca_key = p256_key();
    Cert ca = make_cert(ca_key.get(), "ESS CA", 2, Role::root, root.get(), root_key.get());
    Key key = p256_key();
    Cert signer = make_cert(key.get(), "ESS Signer", 3, Role::signer, ca.get(), ca_key.get());
    Key other_key = p256_key();
    // This certificate has the same issuer and serial number as signer, so only the hash tells the
    // two apart.
    Cert other = make_cert(other_key.get(), "ESS Other", 3, Role::signer, ca.get(), ca_key.get());
};

Pki& pki() {
    // The certificates are shared between tests and must not be changed. The tests alter only the
    // signing-certificate values they build from them.
    return tamzel_test::shared_fixture<Pki>();
}

Bytes der_of_cert(const X509* x) {
    // A null pointer asks the encoder to allocate the output, which then has to be released here
    // after the copy.
    unsigned char* out = nullptr;
    const int n = X509_to_der(x, &out);
    Bytes b = n > 0 ? Bytes(out, out + n) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    return b;
}

Bytes digest_of(const Bytes& data, const EVP_MD* md) {
    // EVP_MAX_MD_SIZE has room for any digest; n receives the length really written, and only that
    // much is returned.
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestOneShot(data.data(), data.size(), out, &n, md, nullptr), 1);
    return Bytes(out, out + n);
}

Bytes bytes_of(const ASN1_STRING* s) { return Bytes(s->data, s->data + s->length); }

template <class T>
T* at(const VARNEL_PTR_STACK* sk, int i) {
    // The stack stores untyped pointers and nothing checks the cast, so the caller has to name the
    // type that the list really holds.
    return static_cast<T*>(VARNEL_sk_value(sk, i));
}

template <class V, class Enc, class Dec>
Bytes reencode(const V* v, Enc enc, Dec dec) {
    unsigned char* out = nullptr;
    const int n = enc(v, &out);
    EXPECT_GT(n, 0);
    Bytes der(out, out + n);
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    // The decoder moves p forward and leaves der alone. Ending exactly at the end of der shows
    // that no trailing bytes were left unread.
    const unsigned char* p = der.data();
    auto* back = dec(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_NE(back, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    // The first buffer is already released; null makes the encoder allocate a new one instead of
    // writing through the old pointer.
    out = nullptr;
    const int m = enc(back, &out);
    Bytes again = m > 0 ? Bytes(out, out + m) : Bytes();
    CRYPTO_mem_release(out, __FILE__, __LINE__);
    SigningCertFree()(back);
    EXPECT_EQ(again, der);
    return der;
}

// The issuer and serial an identifier names match the certificate's.
void expect_names(const ESS_ISSUER_SERIAL* is, const X509* cert) {
    // A failed ASSERT leaves this helper but not the calling test, so the caller goes on with its
    // remaining checks.
    ASSERT_NE(is, nullptr);
    ASSERT_EQ(VARNEL_sk_count(is->issuer), 1);
    const auto* gn = at<const GENERAL_NAME>(is->issuer, 0);
    EXPECT_EQ(gn->type, GEN_DIRNAME);
    // The name compared is the certificate's issuer, not its subject. For the CA certificate this
    // is the root's name.
    EXPECT_EQ(X509_NAME_compare(gn->d.directoryName, X509_get0_issuer(cert)), 0);
    EXPECT_EQ(ASN1_INTEGER_compare(is->serial, X509_get0_serial(cert)), 0);
}

TEST(EssBuild, VersionOneHashesEveryCertificateAndNamesTheChain) {
    Pki& p = pki();
    CertList further{p.ca.get(), p.root.get()};
    // The last argument decides whether the signer's own identifier carries issuer and serial. The
    // identifiers of the further certificates carry them even when it is 0, as the loop below
    // checks.
    V1 v(VARL_ESS_signing_cert_new_init(p.signer.get(), further, 0));
    ASSERT_NE(v, nullptr);
    ASSERT_EQ(VARNEL_sk_count(v->cert_ids), 3);
    EXPECT_EQ(v->policy_info, nullptr);
    // The identifiers follow the order signer first, then the further certificates as listed, so
    // index i pairs the two lists.
    const X509* certs[] = {p.signer.get(), p.ca.get(), p.root.get()};
    for (int i = 0; i < 3; i++) {
        const auto* cid = at<const ESS_CERT_ID>(v->cert_ids, i);
        EXPECT_EQ(bytes_of(cid->hash), digest_of(der_of_cert(certs[i]), EVP_builtin_sha1())) << i;
        if (i == 0) {
            EXPECT_EQ(cid->issuer_serial, nullptr);
        } else {
            expect_names(cid->issuer_serial, certs[i]);
        }
    }
    reencode(v.get(), ESS_SIGNING_CERT_encode, ESS_SIGNING_CERT_decode);

    // A null list of further certificates leaves the signer's identifier alone, and the 1 adds its
    // issuer and serial.
    V1 with(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 1));
    ASSERT_NE(with, nullptr);
    ASSERT_EQ(VARNEL_sk_count(with->cert_ids), 1);
    expect_names(at<const ESS_CERT_ID>(with->cert_ids, 0)->issuer_serial, p.signer.get());
}

TEST(EssBuild, VersionTwoWritesTheDigestUnlessItIsSha256) {
    Pki& p = pki();
    struct Row {
        const EVP_MD* md;
        bool alg_written;
        // SHA-256 is the default algorithm of version 2, and DER leaves a default value out, so
        // only the other two rows expect the field.
        int len;
    } rows[] = {{EVP_builtin_sha256(), false, 32}, {EVP_builtin_sha384(), true, 48}, {EVP_builtin_sha512(), true, 64}};
    for (const Row& r : rows) {
        V2 v(VARL_ESS_signing_cert_v2_new_init(r.md, p.signer.get(), nullptr, 1));
        ASSERT_NE(v, nullptr);
        const auto* cid = at<const ESS_CERT_ID_V2>(v->cert_ids, 0);
        EXPECT_EQ(cid->hash_alg != nullptr, r.alg_written) << r.len;
        if (cid->hash_alg != nullptr) {
            EXPECT_EQ(OBJ_object_to_nid(cid->hash_alg->algorithm), EVP_MD_nid_of(r.md));
        }
        EXPECT_EQ(cid->hash->length, r.len);
        EXPECT_EQ(bytes_of(cid->hash), digest_of(der_of_cert(p.signer.get()), r.md));
        expect_names(cid->issuer_serial, p.signer.get());
        const Bytes der = reencode(v.get(), ESS_SIGNING_CERT_V2_encode, ESS_SIGNING_CERT_V2_decode);
        // SEQUENCE { SEQUENCE OF { SEQUENCE { [hash_alg] OCTET STRING ... } } }: the
        // first element of an identifier tells whether the algorithm was written.
        size_t pos = 2;
        // A length byte with its high bit set gives in its low seven bits the number of length
        // bytes that follow. Here pos steps past the outer tag and length; the next two steps do
        // the same for the list and for the identifier. With short lengths pos goes 2, 4, 6; with
        // one extra length byte each it goes 3, 6, 9.
        if (der[1] & 0x80) pos += der[1] & 0x7f;
        pos += 2 + ((der[pos + 1] & 0x80) ? der[pos + 1] & 0x7f : 0);
        pos += 2 + ((der[pos + 1] & 0x80) ? der[pos + 1] & 0x7f : 0);
        // 0x30 is the tag of a SEQUENCE, the algorithm, and 0x04 that of an OCTET STRING, the
        // hash.
        EXPECT_EQ(der[pos], r.alg_written ? 0x30 : 0x04) << r.len;
    }
}

TEST(EssBuild, CopiesAreIndependent) {
    Pki& p = pki();
    V1 v(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 1));
    ASSERT_NE(v, nullptr);
    V1 copy(ESS_SIGNING_CERT_copy(v.get()));
    ASSERT_NE(copy, nullptr);
    // Flipping one bit changes the byte whatever its value. If the copy shared its hash with the
    // original, both would change and still be equal.
    at<ESS_CERT_ID>(copy->cert_ids, 0)->hash->data[0] ^= 1;
    EXPECT_NE(bytes_of(at<ESS_CERT_ID>(copy->cert_ids, 0)->hash), bytes_of(at<ESS_CERT_ID>(v->cert_ids, 0)->hash));
}

// Checks run against the chain signer, CA, root.
struct CheckCase {
    const char* name;
    // The check returns 1 when the identifiers match, 0 when one names no certificate of the
    // chain, and -1 when the values are malformed, missing though required, or in the wrong order.
    int expect;
    int reason;  // 0: none expected
};

int run_check(const ESS_SIGNING_CERT* v1, const ESS_SIGNING_CERT_V2* v2, int required) {
    Pki& p = pki();
    CertList chain{p.signer.get(), p.ca.get(), p.root.get()};
    // Emptying the queue here, after the values were built, makes sure that the newest error seen
    // by expect_result comes from this check.
    ERR_empty_queue();
    return VARL_ESS_check_signing_certs(v1, v2, chain, required);
}

void expect_result(const CheckCase& c, int got) {
    EXPECT_EQ(got, c.expect) << c.name;
    if (c.reason != 0) {
        // The reason number has a meaning only within its library, so both are compared.
        EXPECT_EQ(newest_library(), ERR_LIB_ESS) << c.name;
        EXPECT_EQ(newest_reason(), c.reason) << c.name;
    }
}

TEST(EssCheck, WholeChainsInOrderPass) {
    Pki& p = pki();
    CertList further{p.ca.get(), p.root.get()};
    V1 v1(VARL_ESS_signing_cert_new_init(p.signer.get(), further, 1));
    // This value names the signer alone, while the chain has three certificates. Identifiers need
    // not cover the whole chain.
    V1 v1_plain(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 0));
    V2 v2(VARL_ESS_signing_cert_v2_new_init(EVP_builtin_sha256(), p.signer.get(), further, 0));
    V2 v2_384(VARL_ESS_signing_cert_v2_new_init(EVP_builtin_sha384(), p.signer.get(), nullptr, 1));
    EXPECT_EQ(run_check(v1.get(), nullptr, 1), 1);
    EXPECT_EQ(run_check(v1_plain.get(), nullptr, 1), 1);
    EXPECT_EQ(run_check(nullptr, v2.get(), 1), 1);
    EXPECT_EQ(run_check(nullptr, v2_384.get(), 1), 1);
    EXPECT_EQ(run_check(v1.get(), v2.get(), 1), 1);
    // With neither version present the result depends on required: 0 passes here, and 1 is the
    // first failure of the next test.
    EXPECT_EQ(run_check(nullptr, nullptr, 0), 1);
}

TEST(EssCheck, FailuresNameTheirReason) {
    Pki& p = pki();
    CertList only_signer{p.signer.get()};
    CertList ca_list{p.ca.get()};

    expect_result({"both absent, required", -1, ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE},
                  run_check(nullptr, nullptr, 1));

    // A new value has a list without identifiers. That is an error even with required at 0,
    // because the attribute is present but names nothing.
    V1 empty(ESS_SIGNING_CERT_create());
    ASSERT_NE(empty, nullptr);
    expect_result({"empty list", -1, ESS_R_EMPTY_ESS_CERT_ID_LIST}, run_check(empty.get(), nullptr, 0));
    V2 empty2(ESS_SIGNING_CERT_V2_create());
    expect_result({"empty v2 list", -1, ESS_R_EMPTY_ESS_CERT_ID_LIST}, run_check(nullptr, empty2.get(), 0));

    V1 long_hash(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 0));
    ASSERT_NE(long_hash, nullptr);
    unsigned char thirty_two[32] = {};
    // A SHA-1 hash has 20 bytes, so a 32-byte one is rejected for its length with -1, not reported
    // as a certificate that was not found.
    ASN1_STRING_set(at<ESS_CERT_ID>(long_hash->cert_ids, 0)->hash, thirty_two, 32);
    expect_result({"32-byte SHA-1", -1, ESS_R_ESS_CERT_DIGEST_ERROR}, run_check(long_hash.get(), nullptr, 0));

    // The first identifier has to name the signer, at position 0 of the chain. This one matches
    // the CA at position 1, so the certificate is found but in the wrong place.
    V1 ca_first(VARL_ESS_signing_cert_new_init(p.ca.get(), nullptr, 0));
    expect_result({"first names the CA", -1, ESS_R_ESS_CERT_ID_WRONG_ORDER}, run_check(ca_first.get(), nullptr, 0));
    // Listing the signer as a further certificate produces two identifiers for it. The first is in
    // order; the second fails because a later identifier must not name the signer again.
    V1 signer_twice(VARL_ESS_signing_cert_new_init(p.signer.get(), only_signer, 0));
    expect_result({"second names the signer", -1, ESS_R_ESS_CERT_ID_WRONG_ORDER},
                  run_check(signer_twice.get(), nullptr, 0));
    V2 ca_first2(VARL_ESS_signing_cert_v2_new_init(EVP_builtin_sha256(), p.ca.get(), nullptr, 0));
    expect_result({"v2 first names the CA", -1, ESS_R_ESS_CERT_ID_WRONG_ORDER},
                  run_check(nullptr, ca_first2.get(), 0));

    // No certificate of the chain has this hash, so the result is 0 and not the -1 of a wrong
    // order.
    V1 stranger(VARL_ESS_signing_cert_new_init(p.other.get(), nullptr, 0));
    expect_result({"not in the chain", 0, ESS_R_ESS_CERT_ID_NOT_FOUND}, run_check(stranger.get(), nullptr, 0));
    // The first identifier matches, so this result shows that the check goes on to the later ones.
    V1 stranger_later(VARL_ESS_signing_cert_new_init(p.signer.get(), CertList{p.other.get()}, 0));
    expect_result({"later one not in the chain", 0, ESS_R_ESS_CERT_ID_NOT_FOUND},
                  run_check(stranger_later.get(), nullptr, 0));

    // The hash matches but the issuer and serial do not.
    V1 two_issuers(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 1));
    ESS_ISSUER_SERIAL* is = at<ESS_CERT_ID>(two_issuers->cert_ids, 0)->issuer_serial;
    // The added name equals the one already there, so each name would match by itself. The check
    // fails on the count, since an identifier may give one issuer only.
    GENERAL_NAME* extra = GENERAL_NAME_create();
    extra->type = GEN_DIRNAME;
    // X509_get0_issuer returns a name that the certificate keeps, so a clone goes into the list,
    // which will release it with the rest.
    extra->d.directoryName = X509_NAME_clone(X509_get0_issuer(p.signer.get()));
    VARNEL_sk_append(is->issuer, extra);
    expect_result({"two issuers", 0, ESS_R_ESS_CERT_ID_NOT_FOUND}, run_check(two_issuers.get(), nullptr, 0));
    V1 wrong_serial(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 1));
    // The signer was made with serial number 3, so 99 differs while hash and issuer still match.
    ASN1_INTEGER_assign_long(at<ESS_CERT_ID>(wrong_serial->cert_ids, 0)->issuer_serial->serial, 99);
    expect_result({"wrong serial", 0, ESS_R_ESS_CERT_ID_NOT_FOUND}, run_check(wrong_serial.get(), nullptr, 0));
    V1 wrong_issuer(VARL_ESS_signing_cert_new_init(p.signer.get(), nullptr, 1));
    GENERAL_NAME* gn = at<GENERAL_NAME>(at<ESS_CERT_ID>(wrong_issuer->cert_ids, 0)->issuer_serial->issuer, 0);
    // The old name is released before its pointer is overwritten, or it would leak. The subject,
    // ESS Signer, takes the place of the true issuer, ESS CA.
    X509_NAME_release(gn->d.directoryName);
    gn->d.directoryName = X509_NAME_clone(X509_get0_subject(p.signer.get()));
    expect_result({"wrong issuer", 0, ESS_R_ESS_CERT_ID_NOT_FOUND}, run_check(wrong_issuer.get(), nullptr, 0));

    // A version-2 identifier whose algorithm no digest answers to.
    V2 unknown(VARL_ESS_signing_cert_v2_new_init(EVP_builtin_sha384(), p.signer.get(), nullptr, 0));
    X509_ALGOR* alg = at<ESS_CERT_ID_V2>(unknown->cert_ids, 0)->hash_alg;
    X509_ALGOR_assign(alg, OBJ_txt2obj("1.3.6.1.4.1.99999.1", 1), V_ASN1_UNDEF, nullptr);
    expect_result({"unknown digest", -1, ESS_R_ESS_DIGEST_ALG_UNKNOWN}, run_check(nullptr, unknown.get(), 0));

    // A version-2 identifier without algorithm is checked with SHA-256: a
    // SHA-384 hash of the signer no longer matches once the algorithm goes.
    V2 dropped(VARL_ESS_signing_cert_v2_new_init(EVP_builtin_sha384(), p.signer.get(), nullptr, 0));
    auto* cid = at<ESS_CERT_ID_V2>(dropped->cert_ids, 0);
    X509_ALGOR_destroy(cid->hash_alg);
    // Clearing the pointer keeps the release of dropped from freeing the algorithm a second time,
    // and marks the field as absent.
    cid->hash_alg = nullptr;
    // The hash has 48 bytes where SHA-256 gives 32, so the length alone ends the check with -1.
    expect_result({"SHA-384 hash read as SHA-256", -1, ESS_R_ESS_CERT_DIGEST_ERROR},
                  run_check(nullptr, dropped.get(), 0));
}

TEST(EssCheck, ReasonTextsAreRegistered) {
    // The reason texts have to be loaded first, or the lookups below would not find them.
    ASSERT_EQ(ess_reason_texts_load(), 1);
    struct {
        int reason;
        const char* text;
    } rows[] = {{ESS_R_ESS_SIGNING_CERT_ADD_ERROR, "ess signing cert add error"},
                {ESS_R_ESS_CERT_ID_WRONG_ORDER, "ess cert id wrong order"},
                {ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE, "missing signing certificate attribute"}};
    for (const auto& r : rows) {
        const char* t = ERR_reason_text(ERR_PACK_CODE(ERR_LIB_ESS, r.reason));
        ASSERT_NE(t, nullptr) << r.text;
        EXPECT_STREQ(t, r.text);
    }
}

}  // namespace
