// Fingerprints, DER through BIOs and the signed public key and challenge
// text form.
#include <gtest/gtest.h>

#include <string>

#include "internal/x509.h"
#include "internal/x509_crl.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/asn1.h"
#include "varnel/bio.h"
#include "varnel/err.h"
#include "varnel/objects.h"
#include "varnel/rsa.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

using namespace x509_test;

// The tests decode PKITS certificates, a PKITS CRL and the RFC 7468 request, and compare what the
// library reports with values worked out separately from the same DER bytes. Objects are digested,
// sent through a memory BIO, given extensions, or edited in place and then encoded again. Most
// library objects are raw pointers that a test releases by hand, so a borrowed pointer has to be
// used before its owner goes. The error queue is shared by the whole process, so tests empty it
// after provoking failures and before reading a reason from it.
struct MdFree {
    void operator()(EVP_MD* md) const { EVP_MD_release(md); }
};
using Md = std::unique_ptr<EVP_MD, MdFree>;

// The decoder moves the pointer it is given, so it gets a local one and the vector stays usable
// from its start. The caller owns the result, which is null when decoding fails.
X509* decode_cert(const Bytes& der) {
    const unsigned char* p = der.data();
    return X509_from_der(nullptr, &p, static_cast<long>(der.size()));
}

// The reference value for the fingerprint tests: it hashes raw bytes in one call, with no
// certificate code involved. The buffer fits the largest digest and n cuts the result to its real
// length, 20 bytes for SHA-1 and 32 for SHA-256. EXPECT is used because ASSERT cannot return from
// a function that has a value.
Bytes digest_of(const Bytes& data, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EXPECT_EQ(EVP_DigestOneShot(data.data(), data.size(), out, &n, md, nullptr), 1);
    return Bytes(out, out + n);
}

TEST(X509Digests, KeyBitsDigestIsThePkitsKeyIdentifier) {
    // The PKITS key identifiers are the SHA-1 of the key bits (RFC 5280 4.2.1.2 (1)).
    Md sha1(EVP_MD_obtain(nullptr, "SHA1", nullptr));
    for (const char* name : {"GoodCACert", "TrustAnchorRootCertificate", "ValidCertificatePathTest1EE"}) {
        X509* x = decode_cert(pkits(name));
        ASSERT_NE(x, nullptr) << name;
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        ASSERT_EQ(X509_key_bits_digest(x, sha1.get(), md, &n), 1) << name;
        // The expected identifier is read from the certificate's own extension. The pointer
        // belongs to x, so the comparison has to come before x is released.
        const ASN1_OCTET_STRING* skid = X509_get0_skid(x);
        ASSERT_NE(skid, nullptr) << name;
        EXPECT_EQ(Bytes(md, md + n), Bytes(skid->data, skid->data + skid->length)) << name;
        X509_release(x);
    }
    unsigned char md[EVP_MAX_MD_SIZE];
    // With no certificate there is no key to hash, and the call answers 0.
    EXPECT_EQ(X509_key_bits_digest(nullptr, sha1.get(), md, nullptr), 0);
}

TEST(X509Digests, CrlRequestAndNameFingerprints) {
    Md sha1(EVP_MD_obtain(nullptr, "SHA1", nullptr));
    Md sha256(EVP_MD_obtain(nullptr, "SHA256", nullptr));
    const Bytes der = read_file("pkits/crls/GoodCACRL.crl");
    const unsigned char* p = der.data();
    X509_CRL* crl = X509_CRL_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(crl, nullptr);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    // The cached SHA-1 and a fresh digest agree with the digest of the DER.
    ASSERT_EQ(X509_CRL_digest(crl, sha1.get(), md, &n), 1);
    EXPECT_EQ(Bytes(md, md + n), digest_of(der, sha1.get()));
    ASSERT_EQ(X509_CRL_digest(crl, sha256.get(), md, &n), 1);
    EXPECT_EQ(Bytes(md, md + n), digest_of(der, sha256.get()));
    // Without a digest the call must fail even though the output buffer and length are valid.
    EXPECT_EQ(X509_CRL_digest(crl, nullptr, md, &n), 0);
    // Written to a memory BIO and read back, the CRL must still hash like the original file, so a
    // round trip that altered a single byte would show here.
    BIO* cmem = BIO_create(BIO_sink_memory());
    ASSERT_EQ(X509_CRL_to_bio(cmem, crl), 1);
    X509_CRL* crl2 = X509_CRL_from_bio(cmem, nullptr);
    ASSERT_NE(crl2, nullptr);
    ASSERT_EQ(X509_CRL_digest(crl2, sha1.get(), md, &n), 1);
    EXPECT_EQ(Bytes(md, md + n), digest_of(der, sha1.get()));
    X509_CRL_release(crl2);
    BIO_release(cmem);

    // Starting from null asks the encoder to allocate, so the buffer goes back through VARL_free.
    // The issuer name is borrowed from crl, which therefore has to outlive both uses below.
    unsigned char* name_der = nullptr;
    const int len = X509_NAME_to_der(X509_CRL_get0_issuer(crl), &name_der);
    ASSERT_GT(len, 0);
    ASSERT_EQ(X509_NAME_fingerprint(X509_CRL_get0_issuer(crl), sha256.get(), md, &n), 1);
    EXPECT_EQ(Bytes(md, md + n), digest_of(Bytes(name_der, name_der + len), sha256.get()));
    VARL_free(name_der);
    X509_CRL_release(crl);

    // The RFC 7468 example request, and through a BIO round trip.
    const Bytes rder = pem_blocks("rfc7468/rfc7468-examples.txt", "CERTIFICATE REQUEST").at(0);
    const unsigned char* rp = rder.data();
    X509_REQ* req = X509_REQ_from_der(nullptr, &rp, static_cast<long>(rder.size()));
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(X509_REQ_fingerprint(req, sha256.get(), md, &n), 1);
    EXPECT_EQ(Bytes(md, md + n), digest_of(rder, sha256.get()));
    BIO* mem = BIO_create(BIO_sink_memory());
    ASSERT_EQ(X509_REQ_to_bio(mem, req), 1);
    X509_REQ* again = X509_REQ_from_bio(mem, nullptr);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(X509_REQ_fingerprint(again, sha256.get(), md, &n), 1);
    EXPECT_EQ(Bytes(md, md + n), digest_of(rder, sha256.get()));
    X509_REQ_release(again);
    X509_REQ_release(req);
    BIO_release(mem);
    ERR_empty_queue();
}

TEST(X509Bio, DerRoundTrips) {
    const Bytes cert = pkits("GoodCACert");
    // A certificate and a key info are written one after the other into the same BIO and read in
    // that order. The second read works only if the first took exactly one DER value and left the
    // rest alone.
    BIO* mem = BIO_create(BIO_sink_memory());
    X509* x = decode_cert(cert);
    ASSERT_EQ(X509_to_bio(mem, x), 1);
    ASSERT_EQ(X509_PUBKEY_to_bio(mem, X509_get0_pubkey_info(x)), 1);
    X509* back = X509_from_bio(mem, nullptr);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(X509_compare(x, back), 0);
    X509_PUBKEY* key = X509_PUBKEY_from_bio(mem, nullptr);
    ASSERT_NE(key, nullptr);
    // Both values have been consumed, so a further read gives null. This failure may leave an
    // error behind, which is why the queue is emptied at the end.
    EXPECT_EQ(X509_from_bio(mem, nullptr), nullptr);  // nothing left
    X509_PUBKEY_release(key);
    X509_release(back);
    X509_release(x);
    BIO_release(mem);
    ERR_empty_queue();
}

TEST(X509Spki, Base64RoundTripAndRefusal) {
    NETSCAPE_SPKI* spki = NETSCAPE_SPKI_create();
    ASSERT_NE(spki, nullptr);
    X509* x = decode_cert(pkits("GoodCACert"));
    // The certificate's key info as it stands (its key need not decode here).
    X509_PUBKEY_release(spki->spkac->pubkey);
    // The key info made together with spki was released first because the new one takes its place.
    // A duplicate is stored, since storing the certificate's own pointer would make x and spki
    // free the same object.
    spki->spkac->pubkey = static_cast<X509_PUBKEY*>(ASN1_item_dup(X509_PUBKEY_item(), X509_get0_pubkey_info(x)));
    // The length of 5 leaves out the terminating zero, so the challenge is exactly the five
    // letters.
    ASN1_STRING_set(spki->spkac->challenge, "hello", 5);
    // Unsigned: an algorithm and an empty signature are enough to encode.
    spki->sig_algor.algorithm = OBJ_nid2obj(668);
    char* text = NETSCAPE_SPKI_b64_encode(spki);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text).find('\n'), std::string::npos);
    // The length is passed as 0 although the text is longer, so the decoder has to find the end of
    // the text by itself.
    NETSCAPE_SPKI* back = NETSCAPE_SPKI_b64_decode(text, 0);
    ASSERT_NE(back, nullptr);
    // An ASN.1 string is described by its length, so five bytes are taken explicitly and no
    // terminating zero is expected.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(back->spkac->challenge->data), 5), "hello");
    // With a null output the encoder returns just the length, so this line compares sizes and
    // leaves the contents to the challenge check above.
    EXPECT_EQ(NETSCAPE_SPKI_to_der(back, nullptr), NETSCAPE_SPKI_to_der(spki, nullptr));
    VARL_free(text);
    NETSCAPE_SPKI_destroy(back);
    NETSCAPE_SPKI_destroy(spki);
    X509_release(x);
    // oldest_reason below must report the failed base64 decode, so anything left by the successful
    // half is dropped first.
    ERR_empty_queue();
    EXPECT_EQ(NETSCAPE_SPKI_b64_decode("!!!not base64!!!", -1), nullptr);
    EXPECT_EQ(oldest_reason(), X509_R_BASE64_DECODE_ERROR);
    EXPECT_EQ(NETSCAPE_SPKI_set1_key(nullptr, nullptr), 0);
    EXPECT_EQ(NETSCAPE_SPKI_get1_key(nullptr), nullptr);
    EXPECT_EQ(X509_sign_ctx(nullptr, nullptr), 0);
    ERR_empty_queue();
}

}  // namespace

namespace {

TEST(X509ExtLists, ThreeHoldersShareTheOperations) {
    X509V3_CTX v3;
    // Both extensions are built from literal text, so the context needs no certificate, request or
    // CRL to copy from.
    X509V3_set_ctx(&v3, nullptr, nullptr, nullptr, nullptr, 0);
    X509_EXTENSION* bc = X509V3_EXT_from_conf(nullptr, &v3, "basicConstraints", "critical,CA:TRUE");
    X509_EXTENSION* ku = X509V3_EXT_from_conf(nullptr, &v3, "keyUsage", "digitalSignature");
    ASSERT_NE(bc, nullptr);
    ASSERT_NE(ku, nullptr);

    X509* x = X509_create();
    EXPECT_EQ(X509_ext_count(x), 0);
    // Position -1 appends and position 0 inserts at the front. keyUsage goes in first and
    // basicConstraints is put before it, which gives basicConstraints index 0 and keyUsage index
    // 1. The certificate does not take over the caller's references: bc and ku are still released
    // at the end of the test.
    ASSERT_EQ(X509_insert_ext(x, ku, -1), 1);
    ASSERT_EQ(X509_insert_ext(x, bc, 0), 1);
    EXPECT_EQ(X509_ext_count(x), 2);
    // The last argument is the index after which the search starts, so -1 covers the whole list.
    // keyUsage sits at index 1, so a search that starts after 1 finds nothing and gives -1.
    EXPECT_EQ(X509_ext_index_by_NID(x, 87, -1), 0);
    EXPECT_EQ(X509_ext_index_by_NID(x, 83, -1), 1);
    EXPECT_EQ(X509_ext_index_by_NID(x, 83, 1), -1);
    EXPECT_EQ(X509_ext_index_by_OBJ(x, OBJ_nid2obj(83), -1), 1);
    // The middle argument selects critical or non-critical extensions. basicConstraints was built
    // as critical and keyUsage was not, hence 0 and 1.
    EXPECT_EQ(X509_ext_index_by_crit(x, 1, -1), 0);
    EXPECT_EQ(X509_ext_index_by_crit(x, 0, -1), 1);
    int crit = 0;
    // The decoded value is a new object that the caller releases with the function of its type,
    // while crit receives the critical flag of the extension found.
    auto* bcons = static_cast<BASIC_CONSTRAINTS*>(X509_get_decoded_ext(x, 87, &crit, nullptr));
    ASSERT_NE(bcons, nullptr);
    EXPECT_EQ(crit, 1);
    BASIC_CONSTRAINTS_release(bcons);
    // Removal passes the extension to the caller, who has to release it. Those behind it move
    // down, so keyUsage goes from index 1 to index 0.
    X509_EXTENSION* removed = X509_remove_ext_at(x, 0);
    ASSERT_NE(removed, nullptr);
    X509_EXTENSION_release(removed);
    EXPECT_EQ(X509_ext_count(x), 1);
    EXPECT_EQ(X509_ext_index_by_NID(x, 83, -1), 0);
    X509_release(x);

    const Bytes der = read_file("pkits/crls/GoodCACRL.crl");
    const unsigned char* p = der.data();
    X509_CRL* crl = X509_CRL_from_der(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(crl, nullptr);
    EXPECT_EQ(X509_CRL_ext_count(crl), 2);
    EXPECT_EQ(X509_CRL_ext_index_by_NID(crl, 88, -1), 1);  // crlNumber
    auto* number = static_cast<ASN1_INTEGER*>(X509_CRL_get_decoded_ext(crl, 88, &crit, nullptr));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(number), 1);
    ASN1_STRING_destroy(number);
    ASN1_INTEGER* next = ASN1_INTEGER_create();
    ASN1_INTEGER_assign_long(next, 2);
    // The replace flag swaps the value in place of the number read above, so reading it again
    // gives 2 where it gave 1. The value is encoded during the call, so next can be destroyed
    // right after it.
    EXPECT_EQ(X509_CRL_add_encoded_ext(crl, 88, next, 0, X509V3_ADD_REPLACE), 1);
    ASN1_STRING_destroy(next);
    number = static_cast<ASN1_INTEGER*>(X509_CRL_get_decoded_ext(crl, 88, &crit, nullptr));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(number), 2);
    ASN1_STRING_destroy(number);
    // The edit is what gets encoded.
    unsigned char* out = nullptr;
    const int n = X509_CRL_to_der(crl, &out);
    ASSERT_GT(n, 0);
    // A decoded CRL that was written out from its kept bytes would equal der, so the difference
    // shows that the edit marked the body for a new encoding.
    EXPECT_NE(Bytes(out, out + n), der);
    VARL_free(out);

    // The entry belongs to the CRL's list, so it is not released by itself and must not be used
    // after crl is gone.
    auto* entry = static_cast<X509_REVOKED*>(VARNEL_sk_value(X509_CRL_get0_revoked_list(crl), 0));
    EXPECT_EQ(X509_REVOKED_ext_count(entry), 1);
    EXPECT_EQ(X509_REVOKED_ext_index_by_NID(entry, 141, -1), 0);  // reason code
    EXPECT_NE(X509_REVOKED_ext_at(entry, 0), nullptr);
    // The entry has one extension, so index 1 is just past the end and gives null.
    EXPECT_EQ(X509_REVOKED_ext_at(entry, 1), nullptr);
    X509_CRL_release(crl);
    X509_EXTENSION_release(bc);
    X509_EXTENSION_release(ku);
    // A null holder counts as having no extensions, and inserting into it is refused with 0.
    EXPECT_EQ(X509_ext_count(nullptr), 0);
    EXPECT_EQ(X509_insert_ext(nullptr, nullptr, -1), 0);
}

}  // namespace

namespace {

using namespace x509_test;

// The channel-binding digest (RFC 5929 4.1) of a PKITS certificate whose
// signature algorithm is replaced: RSA-PSS takes the digest of its
// parameters (RFC 4055 3.1); MD5 and SHA-1 signatures keep their digest.
TEST(X509DigestSig, RsaPssParametersAndSignatureDigests) {
    const std::string sha384 = "300d06096086480165030402020500";
    // The digest identifier is spliced in twice, so both places in the parameters name the same
    // digest.
    const std::string pss_sha384 = "3034a00f" + sha384 + "a11c301a06092a864886f70d010108" + sha384 + "a203020130";
    struct Case {
        const char* oid;
        const char* params;  // DER of the parameter SEQUENCE, or none
        const char* digest;  // nullptr: refused
        // Expected fallback output. It is compared just for the rows that name a digest.
        int fallback;
    } cases[] = {
        {"1.2.840.113549.1.1.10", nullptr, "SHA384", 0},  // replaced below by pss_sha384
        {"1.2.840.113549.1.1.10", "3000", "SHA1", 0},     // PSS defaults: SHA-1
        {"1.2.840.113549.1.1.10", "3005a0030201ff", nullptr, 0},
        {"1.2.840.113549.1.1.5", nullptr, "SHA1", 0},    // sha1WithRSAEncryption
        {"1.2.840.113549.1.1.4", nullptr, "MD5", 0},     // md5WithRSAEncryption
        {"1.2.840.113549.1.1.13", nullptr, "SHA512", 0},
        {"1.2.840.10045.4.3.3", nullptr, "SHA384", 0},  // ecdsa-with-SHA384
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        // The algorithm is overwritten in place, so every case starts from a newly decoded
        // certificate.
        X509* x = decode(pkits("ValidCertificatePathTest1EE"));
        ASSERT_NE(x, nullptr);
        // Row 0 takes the string built above and the other rows use the table. Rows without
        // parameters skip the making of the SEQUENCE.
        const std::string params = i == 0 ? pss_sha384 : c.params != nullptr ? c.params : "";
        ASN1_STRING* seq = nullptr;
        if (!params.empty()) {
            const Bytes der = tamzel_test::hex(params);
            // The parameters are already complete DER, so they are stored as one string of type
            // SEQUENCE. The assignment below hands seq to the certificate, so it is not destroyed
            // here.
            seq = ASN1_STRING_type_new(V_ASN1_SEQUENCE);
            ASSERT_EQ(ASN1_STRING_set(seq, der.data(), static_cast<int>(der.size())), 1);
        }
        // The signature no longer has to fit this algorithm, because the test does not verify it;
        // X509_digest_sig just needs to know which digest to choose.
        ASSERT_EQ(X509_ALGOR_assign(&x->sig_alg, OBJ_txt2obj(c.oid, 1), seq ? V_ASN1_SEQUENCE : V_ASN1_UNDEF, seq),
                  1);
        ERR_empty_queue();
        EVP_MD* used = nullptr;
        // The expected value is 0, so starting at -1 shows that the call really wrote the output.
        int fallback = -1;
        ASN1_OCTET_STRING* d = X509_digest_sig(x, &used, &fallback);
        if (c.digest == nullptr) {
            // A refusal must leave nothing to clean up: no digest value, and used still null.
            EXPECT_EQ(d, nullptr);
            EXPECT_EQ(used, nullptr);
            EXPECT_EQ(ERR_REASON_ID(ERR_peek_newest_code()), X509_R_UNSUPPORTED_ALGORITHM);
        } else {
            ASSERT_NE(d, nullptr);
            Md want(EVP_MD_obtain(nullptr, c.digest, nullptr));
            ASSERT_NE(used, nullptr);
            EXPECT_EQ(EVP_MD_nid_of(used), EVP_MD_nid_of(want.get()));
            EXPECT_EQ(fallback, c.fallback);
            // The digest covers the certificate with its replaced algorithm, so the reference is
            // taken from a new encoding and not from the fixture's bytes.
            EXPECT_EQ(Bytes(d->data, d->data + d->length), digest_of(encode(x), want.get()));
            ASN1_STRING_destroy(d);
        }
        EVP_MD_release(used);
        X509_release(x);
        ERR_empty_queue();
    }
}

}  // namespace

namespace {

using namespace x509_test;

// BN_hex2bn allocates the number because the pointer starts out null. The caller owns the result.
BIGNUM* hex_number(const char* h) {
    BIGNUM* b = nullptr;
    BN_hex2bn(&b, h);
    return b;
}

// A certificate the library signs with RSA-PSS (SHA-384, MGF1 with SHA-384,
// 48-byte salt) verifies and binds with SHA-384.
TEST(X509DigestSig, CertificateSignedWithRsaPss) {
    // A 1280-bit key made with Python integers (n, e = 65537, d).
    const char* n =
        "26a810ba4fbd553aafceabcbaa4c23ded6fc8506a27d8749de5152f032137f3384f5b5ae8189908f1d52c8db479e3645f24374dc2b4f"
        "7800962d6e8ca44ea594848f0ef6f2ad0e2be7b16a72aefd7c6aa809ad43bd0391ad61ca57b2df4b315c847e9c15064491baa5f7e242"
        "c99ae33135b05943f64d3ca22ce502763a40a76deaf21877ff202a96fdd077fb0211e7079829cb3f6ab71baa1e7aacdb0cd99109";
    const char* d =
        "356d6214e59a28f140e8ef1190ba4aa8cee4062e49b5dc10bf929ae0dcd602388408d2503e685ad525dfb6987a9563f96d8e1f2accad"
        "d60734553a6d4ec804cc6be5c090580082eb1cf01238d9663e2136561ac47b018b0a77f66b03b4eb23472e11f0e57cfe566ad47a4824"
        "0ccd151913a66a61692044a8a533303b2fd16ec567047eab3734e7ceb984743b79efff18d13d2dae5499047f01";
    RSA* rsa = RSA_create();
    // The numbers are handed over to rsa, and rsa in turn to key below, so the single release of
    // key at the end covers them all.
    ASSERT_EQ(RSA_assign_key_triple(rsa, hex_number(n), hex_number("10001"), hex_number(d)), 1);
    EVP_PKEY* key = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_attach_key(key, 6, rsa), 1);

    X509* x = decode(pkits("ValidCertificatePathTest1EE"));
    ASSERT_NE(x, nullptr);
    const EVP_MD* sha384 = EVP_find_digest_by_name("SHA384");
    EVP_MD_CTX* mctx = EVP_MD_CTX_alloc();
    EVP_PKEY_CTX* pctx = nullptr;
    // The call fills in pctx, which belongs to mctx and is not freed by itself. Padding, MGF1
    // digest and salt length have to be set between this start and the signing, because they shape
    // both the signature and the algorithm identifier written into the certificate.
    ASSERT_EQ(EVP_DigestSignStart(mctx, &pctx, sha384, nullptr, key), 1);
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_padding(pctx, 6), 1);
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_mgf1_md(pctx, sha384), 1);
    // The salt is as long as a SHA-384 digest, 48 bytes.
    ASSERT_EQ(EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, 48), 1);
    ASSERT_GT(X509_sign_ctx(x, mctx), 0);
    EVP_MD_CTX_dispose(mctx);
    const ASN1_BIT_STRING* signature = nullptr;
    const X509_ALGOR* outer = nullptr;
    // Both pointers lead into x, so they are valid as long as x is and are not released.
    X509_get0_signature_parts(x, &signature, &outer);
    ASSERT_EQ(OBJ_object_to_nid(outer->algorithm), 912);
    // The const is cast away so that a bit can be flipped in the certificate's own signature,
    // without decoding a damaged copy.
    auto* sig = const_cast<ASN1_BIT_STRING*>(signature);
    ERR_empty_queue();
    EXPECT_EQ(X509_verify_signature(x, key), 1);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // A changed signature bit is refused.
    sig->data[sig->length / 2] ^= 0x10;
    // A failed verification may be reported as 0 or as a negative number, so the check is that the
    // result is not 1.
    EXPECT_NE(X509_verify_signature(x, key), 1);
    // The same XOR undoes the change: 0x35 becomes 0x25 and then 0x35 again. The checks below
    // therefore see the certificate as it was signed.
    sig->data[sig->length / 2] ^= 0x10;
    ERR_empty_queue();

    EVP_MD* used = nullptr;
    int fallback = -1;
    ASN1_OCTET_STRING* bound = X509_digest_sig(x, &used, &fallback);
    ASSERT_NE(bound, nullptr);
    ASSERT_NE(used, nullptr);
    // The digest chosen for the binding has to come from the PSS parameters the signer wrote, so
    // this ties the signing settings above to X509_digest_sig.
    EXPECT_EQ(EVP_MD_nid_of(used), EVP_MD_nid_of(sha384));
    EXPECT_EQ(fallback, 0);
    EXPECT_EQ(Bytes(bound->data, bound->data + bound->length), digest_of(encode(x), sha384));
    ASN1_STRING_destroy(bound);
    EVP_MD_release(used);
    X509_release(x);
    EVP_PKEY_release(key);
}

}  // namespace
