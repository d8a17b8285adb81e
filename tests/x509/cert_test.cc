/*
 * Decodes real certificates from the fixtures and checks that fields, names, keys and fingerprints
 * agree with their bytes. A recurring theme is the saved encoding: a decoded certificate repeats
 * the received bytes until its body is rebuilt or signed, and setters alone do not change that.
 * Other tests cover what is derived from a certificate, such as cached extension values and
 * signature information, and when it is reset. Several look directly into the internal structures,
 * so they depend on field names as well as on the public calls.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "support/keygen.h"
#include "tests/asn1/asn1_test_util.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"
#include "varnel/sha.h"
#include "varnel/x509v3.h"

namespace {

using namespace x509_test;
using tamzel_test::hex;

// Lets unique_ptr give up one reference through X509_release, so a test that ends early on an
// ASSERT does not leak its certificate.
struct X509Free {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, X509Free>;

// Gathers the PKITS files and the certificates from the two RFC example files. The round-trip test
// expects exactly three from the RFCs, so a new example there means changing that count too.
std::vector<Bytes> all_certs() {
    std::vector<Bytes> out;
    for (const char* n : kPkitsNames)
        out.push_back(pkits(n));
    for (const Bytes& b : pem_blocks("rfc7468/rfc7468-examples.txt", "CERTIFICATE"))
        out.push_back(b);
    for (const Bytes& b : pem_blocks("rfc8410/examples.txt", "CERTIFICATE"))
        out.push_back(b);
    return out;
}

// at() throws when the fixture has fewer blocks than expected, where an index would read past the
// end.
Bytes rfc7468_ec() { return pem_blocks("rfc7468/rfc7468-examples.txt", "CERTIFICATE").at(0); }
Bytes rfc7468_rsa() { return pem_blocks("rfc7468/rfc7468-examples.txt", "CERTIFICATE").at(1); }
Bytes rfc8410_cert() { return pem_blocks("rfc8410/examples.txt", "CERTIFICATE").at(0); }
// The RFC 7468 EC certificate with its key algorithm changed to an OID no
// decoder knows (1.2.840.10045.2.9 for id-ecPublicKey).
Bytes unknown_key_cert() {
    Bytes der = rfc7468_ec();
    // The complete OID element: tag, length 7 and seven content bytes. Changing the last one keeps
    // the length, so the lengths of all enclosing elements remain right.
    const unsigned char oid[] = {0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02, 0x01};
    auto it = std::search(der.begin(), der.end(), std::begin(oid), std::end(oid));
    EXPECT_NE(it, der.end());
    // A failed EXPECT does not stop the function, so the end iterator has to be excluded before
    // writing.
    if (it != der.end()) it[8] = 0x09;
    return der;
}

TEST(X509Cert, VectorCertificatesRoundTripByteForByte) {
    std::vector<Bytes> certs = all_certs();
    // Catches a fixture loader that returns too few certificates, which would otherwise let the
    // loop pass with little or nothing checked.
    ASSERT_EQ(certs.size(), std::size(kPkitsNames) + 3);
    for (const Bytes& der : certs) {
        ASSERT_GT(der.size(), 100u);
        Cert x(decode(der));
        ASSERT_NE(x, nullptr) << tamzel_test::to_hex(der).substr(0, 40);
        EXPECT_EQ(encode(x.get()), der);
        Cert copy(X509_clone(x.get()));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(encode(copy.get()), der);
        // Names hold their received bytes too.
        const unsigned char* name_der = nullptr;
        size_t name_len = 0;
        ASSERT_EQ(X509_NAME_get0_encoding(X509_get0_issuer(x.get()), &name_der, &name_len), 1);
        // The issuer's encoding must occur as it is within the certificate, so it cannot have been
        // encoded anew in another form.
        EXPECT_NE(std::search(der.begin(), der.end(), name_der, name_der + name_len), der.end());
    }
}

TEST(X509Cert, FieldsOfTheRfcExamples) {
    Cert ed(decode(rfc8410_cert()));
    ASSERT_NE(ed, nullptr);
    // The version field counts from zero: 2 stands for a version 3 certificate.
    EXPECT_EQ(X509_cert_version(ed.get()), 2);
    const ASN1_INTEGER* serial = X509_get0_serial(ed.get());
    EXPECT_EQ(tamzel_test::to_hex(serial->data, static_cast<size_t>(serial->length)), "5601474a2a8dc330");
    char buf[64];
    EXPECT_STREQ(X509_NAME_oneline(X509_get0_subject(ed.get()), buf, sizeof buf), "/CN=IETF Test Demo");
    EXPECT_EQ(X509_NAME_compare(X509_get0_subject(ed.get()), X509_get0_issuer(ed.get())), 0);
    EXPECT_EQ(X509_signature_nid(ed.get()), 1087);
    ASN1_OBJECT* alg = nullptr;
    const unsigned char* key = nullptr;
    int key_len = 0;
    X509_PUBKEY_get0_fields(&alg, &key, &key_len, nullptr, X509_get0_pubkey_info(ed.get()));
    EXPECT_EQ(OBJ_object_to_nid(alg), 1034);
    EXPECT_EQ(tamzel_test::to_hex(key, static_cast<size_t>(key_len)),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(VARNEL_sk_count(X509_get0_ext_list(ed.get())), 3);

    Cert rsa(decode(rfc7468_rsa()));
    ASSERT_NE(rsa, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(X509_get0_serial(rsa.get())), 42);
    EXPECT_STREQ(X509_NAME_oneline(X509_get0_issuer(rsa.get()), buf, sizeof buf), "/CN=Atlantis");
    const ASN1_TIME* nb = X509_get0_validity_start(rsa.get());
    // The string is built with the stored length, so the check does not rely on a terminator after
    // the ASN.1 data.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nb->data), static_cast<size_t>(nb->length)),
              "120709031038Z");
    const ASN1_BIT_STRING* uid = nullptr;
    X509_get0_unique_ids(rsa.get(), &uid, nullptr);
    EXPECT_EQ(uid, nullptr);

    Cert uids(decode(pkits("ValidNameUIDsTest6EE")));
    ASSERT_NE(uids, nullptr);
    const ASN1_BIT_STRING* iuid = nullptr;
    // Starts at a valid address on purpose: the null expected below then proves that the call
    // wrote the output for a missing subject ID.
    const ASN1_BIT_STRING* suid = &uids->signature;
    X509_get0_unique_ids(uids.get(), &iuid, &suid);
    ASSERT_NE(iuid, nullptr);
    EXPECT_GT(iuid->length, 0);
    EXPECT_EQ(suid, nullptr);
}

TEST(X509Cert, ItemPrinterShowsNamesThroughTheirHook) {
    Cert x(decode(rfc7468_rsa()));
    ASSERT_NE(x, nullptr);
    asn1_test::MemOut out;
    ASSERT_EQ(ASN1_item_print_bio(out.get(), reinterpret_cast<ASN1_VALUE*>(x.get()), 0, X509_item(), nullptr), 1);
    const std::string text = out.text();
    // The newlines and the indent make the match cover a whole line, so the name must be printed
    // in its short form and not as a nested structure.
    EXPECT_NE(text.find("\n    issuer: CN=Atlantis\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n    subject: CN=Atlantis\n"), std::string::npos);
    EXPECT_NE(text.find("algorithm: rsaEncryption (1.2.840.113549.1.1.1)"), std::string::npos);
}

TEST(X509Cert, FingerprintIsTheDigestOfTheDer) {
    for (const Bytes& der : {rfc7468_ec(), pkits("GoodCACert")}) {
        Cert x(decode(der));
        ASSERT_NE(x, nullptr);
        unsigned char md[64];
        unsigned int len = 0;
        ASSERT_EQ(X509_fingerprint(x.get(), EVP_builtin_sha1(), md, &len), 1);
        ASSERT_EQ(len, 20u);
        unsigned char want[20];
        SHA1_oneshot(der.data(), der.size(), want);
        EXPECT_EQ(memcmp(md, want, 20), 0);
    }
}

// The extension cache's fingerprint is the digest of what the certificate
// encodes to now: the bytes it was decoded from while its body is as
// received, the new encoding once the body is rebuilt or signed afresh.
TEST(X509Cert, CachedFingerprintFollowsTheEncoding) {
    const tamzel_test::Key owned = tamzel_test::generate_key("ED25519");
    EVP_PKEY* key = owned.get();
    ASSERT_NE(key, nullptr);
    enum Change { kNone, kRebuiltBody, kSigned, kSignedAfterCaching };
    for (const Bytes& der : {rfc7468_ec(), pkits("GoodCACert")}) {
        // Each change starts from a newly decoded certificate, because the cache is filled once
        // and would carry over to the next case.
        for (Change change : {kNone, kRebuiltBody, kSigned, kSignedAfterCaching}) {
            SCOPED_TRACE(change);
            Cert x(decode(der));
            ASSERT_NE(x, nullptr);
            if (change == kRebuiltBody) {
                ASN1_INTEGER* serial = ASN1_INTEGER_create();
                ASSERT_EQ(ASN1_INTEGER_assign_long(serial, 7), 1);
                ASSERT_EQ(X509_set1_serial(x.get(), serial), 1);
                ASN1_INTEGER_destroy(serial);
                unsigned char* tbs = nullptr;
                // Setting the serial does not touch the saved body. Encoding the body is what
                // rebuilds it, so without this call the certificate would still give its old
                // bytes.
                ASSERT_GT(X509_encode_tbs(x.get(), &tbs), 0);
                VARL_free(tbs);
            } else if (change == kSigned) {
                // No digest is passed, since Ed25519 signs the message without a separately chosen
                // one.
                ASSERT_GT(X509_sign(x.get(), key, nullptr), 0);
            }
            // The purpose -1 asks for no particular use; the call is made to fill the extension
            // cache, which sets the sha1_hash read below.
            ASSERT_EQ(X509_test_purpose(x.get(), -1, 0), 1);
            const Bytes now = encode(x.get());
            ASSERT_FALSE(now.empty());
            // For kSignedAfterCaching the signing is still to come, so the encoding equals the
            // received bytes here, as it does for kNone.
            EXPECT_EQ(now == der, change == kNone || change == kSignedAfterCaching);
            unsigned char want[20];
            SHA1_oneshot(now.data(), now.size(), want);
            EXPECT_EQ(memcmp(x->sha1_hash, want, 20), 0);
            EXPECT_EQ(X509_cached_ext_flags(x.get()) & EXFLAG_NO_FINGERPRINT, 0u);
            if (change == kSignedAfterCaching) {
                // The cache ran once: it keeps what it took then.
                ASSERT_GT(X509_sign(x.get(), key, nullptr), 0);
                // The new signature changes the encoding, but the SHA-1 fingerprint still equals
                // the digest taken before it: the answer comes from the cache and not from hashing
                // again.
                unsigned char md[64];
                ASSERT_EQ(X509_fingerprint(x.get(), EVP_builtin_sha1(), md, nullptr), 1);
                EXPECT_EQ(memcmp(md, want, 20), 0);
            }
        }
    }
}

// A certificate decoded in place of a passed one keeps the passed one's
// library context and property query, down to its key info.
TEST(X509Cert, DecodingOverAPassedCertificateKeepsItsContext) {
    const Bytes der = rfc7468_ec();
    X509* x = X509_create_ex(nullptr, "provider=default");
    ASSERT_NE(x, nullptr);
    // Kept for its address alone. The decode puts a new certificate into x and the old one is
    // gone, so this pointer must not be followed afterwards.
    X509* passed = x;
    const unsigned char* p = der.data();
    ASSERT_NE(X509_from_der(&x, &p, static_cast<long>(der.size())), nullptr);
    // Takes ownership after the decode, because X509_from_der exchanges the pointer in x.
    Cert held(x);
    EXPECT_NE(x, passed);
    EXPECT_EQ(p, der.data() + der.size());
    ASSERT_NE(x->propq, nullptr);
    EXPECT_STREQ(x->propq, "provider=default");
    ASSERT_NE(x->cert_info.key->propq, nullptr);
    EXPECT_STREQ(x->cert_info.key->propq, "provider=default");
    EXPECT_NE(X509_get0_key(x), nullptr);
    EXPECT_EQ(encode(x), der);

    // Straight from the bytes, for a context and query.
    p = der.data();
    Cert direct(varl_x509_from_der_for(&p, static_cast<long>(der.size()), nullptr, "provider=default"));
    ASSERT_NE(direct, nullptr);
    EXPECT_EQ(p, der.data() + der.size());
    ASSERT_NE(direct->propq, nullptr);
    EXPECT_STREQ(direct->propq, "provider=default");
    EXPECT_EQ(X509_compare(direct.get(), x), 0);
    // Without a passed certificate: the default context, no query.
    Cert plain(decode(der));
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->propq, nullptr);
    // A failed decode leaves the passed certificate as it was.
    X509* keep = X509_create_ex(nullptr, "provider=default");
    ASSERT_NE(keep, nullptr);
    X509* before = keep;
    p = der.data();
    // One byte short, so the decode fails. Neither the certificate pointer nor the input position
    // moves, and the caller still has to release the certificate it passed.
    EXPECT_EQ(X509_from_der(&keep, &p, static_cast<long>(der.size() - 1)), nullptr);
    EXPECT_EQ(keep, before);
    EXPECT_EQ(p, der.data());
    X509_release(keep);
    ERR_empty_queue();
}

TEST(X509Cert, OnlyDerAroundTheBodyIsAccepted) {
    Bytes der = rfc7468_ec();
    ASSERT_EQ(der[0], 0x30);
    ASSERT_EQ(der[1], 0x82);
    // The outer length in a longer form than DER allows.
    Bytes longer = {0x30, 0x83, 0x00};
    // The original two length bytes follow the added zero: 30 82 hh ll becomes 30 83 00 hh ll. The
    // length has the same value in one byte more than needed, which BER allows and DER does not.
    longer.insert(longer.end(), der.begin() + 2, der.end());
    const unsigned char* p = longer.data();
    ERR_empty_queue();
    EXPECT_EQ(X509_from_der(nullptr, &p, static_cast<long>(longer.size())), nullptr);
    EXPECT_EQ(p, longer.data());
    // The oldest entry is the first error raised, ahead of those that callers may have added on
    // top.
    EXPECT_EQ(x509_test::oldest_reason(), ASN1_R_DECODE_ERROR);
    // Truncated input.
    p = der.data();
    EXPECT_EQ(X509_from_der(nullptr, &p, static_cast<long>(der.size() - 1)), nullptr);
    ERR_empty_queue();
}

// Decoding the certificate succeeds in spite of the unknown key type; the failure shows when the
// key is asked for. The queue then holds the cause from EVP first and the X509 error after it.
TEST(X509Cert, AnUndecodableKeyLeavesTheCertificateUsable) {
    Cert x(decode(unknown_key_cert()));
    ASSERT_NE(x, nullptr);
    ERR_empty_queue();
    EXPECT_EQ(X509_get0_key(x.get()), nullptr);
    const uint32_t first = ERR_take_oldest_code();
    EXPECT_EQ(ERR_LIBRARY_ID(first), ERR_LIB_EVP);
    EXPECT_EQ(ERR_REASON_ID(first), 114);
    // The reason the key was not decoded is kept: no decoder took it.
    const uint32_t second = ERR_take_oldest_code();
    EXPECT_EQ(ERR_LIBRARY_ID(second), ERR_LIB_X509);
    EXPECT_EQ(ERR_REASON_ID(second), X509_R_PUBLIC_KEY_DECODE_ERROR);
    EXPECT_EQ(X509_get1_key(x.get()), nullptr);
    ERR_empty_queue();
}

TEST(X509Cert, KeysComeFromTheDecoders) {
    Cert x(decode(rfc7468_rsa()));
    ASSERT_NE(x, nullptr);
    EVP_PKEY* k = X509_get0_key(x.get());
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(EVP_PKEY_query_bits(k), 512);
    EVP_PKEY* k1 = X509_get1_key(x.get());
    // Both getters give the same object. The get1 form adds a reference for the caller, 1 + 1 = 2,
    // which has to be released; the get0 form does not.
    EXPECT_EQ(k1, k);
    EXPECT_EQ(k->references, 2);
    EVP_PKEY_release(k1);

    // An implicitly tagged info reaches the decoders as a SEQUENCE: its key
    // decodes.
    const X509_PUBKEY* info = X509_get0_pubkey_info(x.get());
    unsigned char* spki = nullptr;
    int n = X509_PUBKEY_to_der(info, &spki);
    ASSERT_GT(n, 0);
    Bytes tagged(spki, spki + n);
    VARL_free(spki);
    // Replaces the SEQUENCE tag 0x30 by the constructed context tag [1]. The length byte and the
    // content stay as they were.
    tagged[0] = 0xa1;
    const unsigned char* p = tagged.data();
    ASN1_VALUE* v = nullptr;
    ERR_empty_queue();
    // Reads the element as implicitly tagged [1]. The key must still decode, so the decoders have
    // to be given the universal tag and not the byte received.
    ASSERT_GT(ASN1_item_decode_tagged(&v, &p, n, X509_PUBKEY_item(), 1, V_ASN1_CONTEXT_SPECIFIC, 0, nullptr), 0);
    EVP_PKEY* tagged_key = X509_PUBKEY_get0(reinterpret_cast<X509_PUBKEY*>(v));
    ASSERT_NE(tagged_key, nullptr);
    EXPECT_EQ(EVP_PKEY_compare_keys(tagged_key, k), 1);
    X509_PUBKEY_release(reinterpret_cast<X509_PUBKEY*>(v));
    ERR_empty_queue();
}

TEST(X509Cert, SettersKeepTheSavedBodyUntilItIsRebuilt) {
    const Bytes der = rfc7468_rsa();
    Cert x(decode(der));
    ASSERT_NE(x, nullptr);
    ASN1_INTEGER* serial = ASN1_INTEGER_create();
    ASSERT_EQ(ASN1_INTEGER_assign_long(serial, 7), 1);
    ASSERT_EQ(X509_set1_serial(x.get(), serial), 1);
    ASN1_INTEGER_destroy(serial);
    EXPECT_EQ(ASN1_INTEGER_value(X509_get0_serial(x.get())), 7);
    // The getter already returns 7, while the encoding still carries the received body with serial
    // 42.
    EXPECT_EQ(encode(x.get()), der);
    // Rebuilt from the fields: serial 42 (02 01 2a) becomes 7.
    unsigned char* tbs = nullptr;
    int n = X509_encode_tbs(x.get(), &tbs);
    ASSERT_GT(n, 0);
    Bytes body(tbs, tbs + n);
    VARL_free(tbs);
    const Bytes want_start = hex("a003020102020107");
    // The body starts with a four-byte SEQUENCE header, 30 82 and two length bytes. After it come
    // the version, a0 03 02 01 02, and the new serial, 02 01 07.
    EXPECT_TRUE(std::equal(want_start.begin(), want_start.end(), body.begin() + 4));
    EXPECT_NE(encode(x.get()), der);
}

TEST(X509Cert, VersionFieldAndReferenceCounts) {
    Cert x(X509_create());
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(X509_cert_version(x.get()), 0);
    ASSERT_EQ(X509_set_cert_version(x.get(), 2), 1);
    EXPECT_EQ(X509_cert_version(x.get()), 2);
    ASSERT_EQ(X509_set_cert_version(x.get(), 0), 1);
    // Version 0 is the default and DER leaves default values out, so setting it removes the field
    // instead of storing a zero.
    EXPECT_EQ(x->cert_info.version, nullptr);
    EXPECT_EQ(X509_cert_version(x.get()), 0);
    // A version that does not fit in 32 bits reads as -1 on every host.
    x->cert_info.version = ASN1_INTEGER_create();
    ASSERT_EQ(ASN1_INTEGER_assign_int64(x->cert_info.version, int64_t{1} << 33), 1);
    EXPECT_EQ(X509_cert_version(x.get()), -1);

    EXPECT_EQ(x->references, 1);
    EXPECT_EQ(X509_add_ref(x.get()), 1);
    EXPECT_EQ(x->references, 2);
    // Gives back the reference added above. The one held by the smart pointer remains, so the
    // certificate is still valid on the next line.
    X509_release(x.get());
    EXPECT_EQ(x->references, 1);
    EXPECT_EQ(X509_add_ref(nullptr), 0);
    X509_release(nullptr);
}

// Derived values are planted by hand in a certificate that is then decoded over. None of them may
// survive, or the new certificate would be judged by the old one's extensions and signature.
TEST(X509Cert, DecodingIntoAUsedRecordForgetsDerivedValues) {
    const Bytes der = rfc7468_rsa();
    Cert x(decode(rfc7468_ec()));
    ASSERT_NE(x, nullptr);
    x->ex_flags = EXFLAG_SET | EXFLAG_CA;
    x->ex_pathlen = 3;
    x->ex_kusage = 0x86;
    x->skid = ASN1_OCTET_STRING_create();
    X509_set0_dist_id(x.get(), ASN1_OCTET_STRING_create());
    x->siginf.secbits = 128;
    auto* v = reinterpret_cast<ASN1_VALUE*>(x.get());
    const unsigned char* p = der.data();
    ASSERT_GT(ASN1_item_decode_tagged(&v, &p, static_cast<long>(der.size()), X509_item(), -1, 0, 0, nullptr), 0);
    // The item decoder refills the same record, unlike X509_from_der, which hands back another
    // object.
    ASSERT_EQ(reinterpret_cast<X509*>(v), x.get());
    EXPECT_EQ(x->ex_flags, 0u);
    // Here -1 is the starting value that a new certificate also has, and not a path length.
    EXPECT_EQ(x->ex_pathlen, -1);
    EXPECT_EQ(x->ex_kusage, 0u);
    EXPECT_EQ(x->skid, nullptr);
    EXPECT_EQ(X509_get0_dist_id(x.get()), nullptr);
    EXPECT_EQ(x->siginf.secbits, -1);
    EXPECT_EQ(encode(x.get()), der);
}

TEST(X509Cert, NewCertificateAndCloneCarryTheContext) {
    Cert fresh(X509_create());
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->ex_pathlen, -1);
    EXPECT_EQ(fresh->ex_pcpathlen, -1);
    EXPECT_EQ(fresh->siginf.secbits, -1);
    Cert x(decode(rfc7468_ec()));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(varl_x509_attach_libctx(x.get(), nullptr, "provider=default"), 1);
    Cert copy(X509_clone(x.get()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->propq, nullptr);
    EXPECT_STREQ(copy->propq, "provider=default");
    // The clone has its own copy of the query string, so either certificate can be released first.
    EXPECT_NE(copy->propq, x->propq);
    // Attaching a context to no certificate counts as success.
    EXPECT_EQ(varl_x509_attach_libctx(nullptr, nullptr, "x"), 1);
    Cert bound(X509_create_ex(nullptr, "fips=yes"));
    ASSERT_NE(bound, nullptr);
    EXPECT_STREQ(bound->propq, "fips=yes");
}

TEST(X509Cert, SignatureInformation) {
    // The strength is half the digest length for the SHA-2 rows: 256 bits give 128, 224 give 112.
    // SHA-1 and MD5 are rated lower than half of their 160 and 128 bits, at 63 and 39.
    const struct {
        int sig_nid;
        int mdnid;
        int secbits;
        uint32_t flags;
    } cases[] = {
        {65, 64, 63, 3},     // sha1WithRSAEncryption
        {8, 4, 39, 1},       // md5WithRSAEncryption
        {794, 672, 128, 3},  // ecdsa-with-SHA256
        {668, 672, 128, 3},  // sha256WithRSAEncryption
        {796, 674, 256, 3},  // ecdsa-with-SHA512
        {671, 675, 112, 1},  // sha224WithRSAEncryption
    };
    Cert x(decode(rfc7468_ec()));
    ASSERT_NE(x, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sig_nid);
        // The same certificate serves all rows: its algorithm is replaced and the information
        // filled again, so each pass must overwrite what the row before it left.
        ASSERT_EQ(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(c.sig_nid), -1, nullptr), 1);
        ASSERT_EQ(X509_fill_signature_info(x.get()), 1);
        int mdnid = 0, pknid = 0, secbits = 0;
        uint32_t flags = 0;
        EXPECT_EQ(X509_SIGNATURE_INFO_read(x.get(), &mdnid, &pknid, &secbits, &flags), 1);
        EXPECT_EQ(mdnid, c.mdnid);
        EXPECT_EQ(secbits, c.secbits);
        EXPECT_EQ(flags, c.flags);
    }
    // An unknown signature algorithm leaves the record cleared.
    ASSERT_EQ(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(13), -1, nullptr), 1);
    ERR_empty_queue();
    EXPECT_EQ(X509_fill_signature_info(x.get()), 0);
    EXPECT_EQ(x509_test::oldest_reason(), X509_R_UNKNOWN_SIGID_ALGS);
    EXPECT_EQ(X509_SIGNATURE_INFO_read(x.get(), nullptr, nullptr, nullptr, nullptr), 0);
    // The last row of the table left 112 here, so -1 shows that the failed call cleared the old
    // value.
    EXPECT_EQ(x->siginf.secbits, -1);
    ERR_empty_queue();
}

// A key type whose signatures carry no separate digest fills the
// information itself.
int hook_calls = 0;
// Derives the strength from the signature's length, which lets the test prove that the
// certificate's own signature was passed in. The flag is added with |= so that bits already set
// are kept.
int fill_from_key_type(void* siginf, const X509_ALGOR*, const ASN1_STRING* sig) {
    hook_calls++;
    auto* si = static_cast<X509_SIG_INFO*>(siginf);
    si->secbits = sig->length * 2;
    si->flags |= X509_SIG_INFO_TLS;
    return 1;
}

TEST(X509Cert, SignatureInformationFromTheKeyType) {
    const int key_nid = OBJ_create("1.3.6.1.4.1.55555.1", "testKeyType", "test key type");
    const int sig_nid = OBJ_create("1.3.6.1.4.1.55555.2", "testSignature", "test signature");
    ASSERT_GT(key_nid, 0);
    ASSERT_GT(sig_nid, 0);
    // Links the signature to the key type with no digest. The undefined digest is what makes the
    // filler turn to the key type's own method.
    ASSERT_EQ(OBJ_add_sigid(sig_nid, NID_undef, key_nid), 1);
    Cert x(decode(rfc7468_ec()));
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(sig_nid), -1, nullptr), 1);
    // No method for the key type yet.
    ERR_empty_queue();
    // The pair of OIDs is known but no method is registered for the key type, so filling fails
    // with a reason different from that of an unknown algorithm.
    EXPECT_EQ(X509_fill_signature_info(x.get()), 0);
    EXPECT_EQ(x509_test::oldest_reason(), X509_R_ERROR_USING_SIGINF_SET);
    ERR_empty_queue();
    EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_new(key_nid, 0, "testKeyType", "test");
    ASSERT_NE(ameth, nullptr);
    EVP_PKEY_asn1_assign_siginf(ameth, fill_from_key_type);
    // Hands the method over to the library, so the test does not release it. It stays registered
    // for the rest of the process.
    ASSERT_EQ(EVP_PKEY_asn1_add0(ameth), 1);
    ASSERT_EQ(X509_fill_signature_info(x.get()), 1);
    EXPECT_EQ(hook_calls, 1);
    // Starts at -1 so that the NID_undef expected below must have been written by the call.
    int mdnid = -1, pknid = 0, secbits = 0;
    uint32_t flags = 0;
    EXPECT_EQ(X509_SIGNATURE_INFO_read(x.get(), &mdnid, &pknid, &secbits, &flags), 1);
    EXPECT_EQ(mdnid, NID_undef);
    EXPECT_EQ(pknid, key_nid);
    EXPECT_EQ(secbits, x->signature.length * 2);
    // The hook sets just the TLS flag; the valid flag is added by the caller once the hook has
    // returned 1.
    EXPECT_EQ(flags, X509_SIG_INFO_VALID | X509_SIG_INFO_TLS);
}

TEST(X509Cert, KindBits) {
    Cert x(decode(rfc7468_ec()));  // signed with ECDSA
    ASSERT_NE(x, nullptr);
    // A null key means the certificate's own. The leading 4 follows the ECDSA signature and stays
    // when another key is passed; the two lower digits follow the key.
    EXPECT_EQ(X509_certificate_kind_bits(x.get(), nullptr), 0x458);  // its P-256 key
    EVP_PKEY* rsa = EVP_PKEY_new();
    // The key holds nothing but a type number, which is enough here since the kind is chosen by
    // type.
    rsa->type = 6;
    EXPECT_EQ(X509_certificate_kind_bits(x.get(), rsa), 0x431);
    rsa->type = 408;
    EXPECT_EQ(X509_certificate_kind_bits(x.get(), rsa), 0x458);
    Cert r(decode(rfc7468_rsa()));  // sha1WithRSA under its OIW identifier
    ASSERT_NE(r, nullptr);
    rsa->type = 116;
    EXPECT_EQ(X509_certificate_kind_bits(r.get(), rsa), 0x112);
    EVP_PKEY_release(rsa);
    // Without a certificate there is nothing to classify, and the result is 0.
    EXPECT_EQ(X509_certificate_kind_bits(nullptr, nullptr), 0);
}

}  // namespace
