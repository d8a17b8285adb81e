// Certificate requests: the RFC 7468 example read and written back, requests
// built, signed and read back with keys of several types, attributes and
// requested extensions, requests made from certificates, and requests
// signed and verified with real keys of every signing key type.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "internal/err.h"
#include "internal/pkey_der.h"
#include "internal/x509_attribute.h"
#include "internal/x509_holders.h"
#include "internal/x509_req.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/err.h"
#include "varnel/evp.h"
#include "varnel/pkey_ops.h"
#include "varnel/signature.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"
#include "support/keygen.h"

namespace {

using namespace x509_test;
using tamzel_test::to_hex;

// Lets unique_ptr hand the request back to the library that allocated it. The deleter isn't run
// for a null pointer, so a Req made from a failed decode needs no special handling.
struct ReqFree {
    void operator()(X509_REQ* r) const { X509_REQ_release(r); }
};
using Req = std::unique_ptr<X509_REQ, ReqFree>;

// Takes the first request block. at() throws when the file yields no block, so a test stops there
// instead of going on with empty bytes.
Bytes rfc7468_request() { return pem_blocks("rfc7468/rfc7468-examples.txt", "CERTIFICATE REQUEST").at(0); }

// Gives back a null Req when decoding fails and records no test failure for that, so callers
// assert on the result themselves. When decoding succeeds, the whole input must have been
// consumed.
Req decode_req(const Bytes& der) {
    // The decoder moves the pointer it is given, so it gets this copy. Afterwards p marks the end
    // of what was read, which is how trailing bytes show up.
    const unsigned char* p = der.data();
    X509_REQ* r = X509_REQ_from_der(nullptr, &p, static_cast<long>(der.size()));
    if (r != nullptr) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return Req(r);
}

// An empty result stands for a failed encoding, since a real request has at least its outer
// header. Starting from a null pointer makes the encoder allocate the buffer, which is then copied
// and freed here.
Bytes encode_req(const X509_REQ* r) {
    unsigned char* der = nullptr;
    int n = X509_REQ_to_der(r, &der);
    Bytes out;
    if (n > 0)
        out.assign(der, der + n);
    VARL_free(der);
    return out;
}

// Two signing keys live as long as the suite and are lent to the tests as raw pointers, so a test
// must not release them. Digest contexts belong to one test at a time and go in its TearDown.
class Request : public testing::Test {
protected:
    static void SetUpTestSuite() {
        // release() takes the key out of its owning holder. From here to TearDownTestSuite the
        // static pointer is the owner.
        rsa_ = tamzel_test::rsa_key().release();
        ec_ = tamzel_test::ec_key().release();
    }
    static void TearDownTestSuite() {
        EVP_PKEY_release(rsa_);
        EVP_PKEY_release(ec_);
        rsa_ = ec_ = nullptr;
    }
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so tests can use both keys
        // without checking them. TearDown still runs, with contexts_ empty.
        ASSERT_NE(rsa_, nullptr);
        ASSERT_NE(ec_, nullptr);
        ERR_empty_queue();
    }
    void TearDown() override {
        // Contexts are disposed of here, after the body has finished with them. A test that
        // disposed of one itself would have it freed twice.
        for (EVP_MD_CTX* c : contexts_)
            EVP_MD_CTX_dispose(c);
        ERR_empty_queue();
    }
    // A digest-signing (or verifying) context over SHA-256 with the key.
    EVP_MD_CTX* context(EVP_PKEY* key, bool signing = true) {
        EVP_MD_CTX* md = EVP_MD_CTX_alloc();
        // Stored before the start call, so a context whose start fails is still disposed of.
        contexts_.push_back(md);
        const int ok = signing ? EVP_DigestSignStart(md, nullptr, EVP_builtin_sha256(), nullptr, key)
                               : EVP_DigestVerifyStart(md, nullptr, EVP_builtin_sha256(), nullptr, key);
        // This check doesn't end the test, and the context comes back even when the start failed.
        // The sign or verify call that receives it is then left to fail too.
        EXPECT_EQ(ok, 1);
        return md;
    }
    // Checks the signature over the request's body under the given key, which need not be the key
    // the request carries. A new context is made per call because it has to be started with this
    // key for verifying. The tests expect 1 for a match and 0 for a mismatch.
    int verify(X509_REQ* r, EVP_PKEY* key) {
        return ASN1_item_verify_ctx(X509_REQ_INFO_item(), &r->sig_alg, r->signature, &r->req_info,
                                    context(key, false));
    }
    static EVP_PKEY* rsa_;
    static EVP_PKEY* ec_;
    std::vector<EVP_MD_CTX*> contexts_;
};
EVP_PKEY* Request::rsa_ = nullptr;
EVP_PKEY* Request::ec_ = nullptr;

// A null buffer with size 0 asks for an allocated string, freed here after copying. A null result
// turns into an empty string, so a comparison fails normally instead of reading through null. A
// subject with just the common name "RSA" gives "/CN=RSA".
std::string subject_text(const X509_REQ* r) {
    char* s = X509_NAME_oneline(X509_REQ_get0_subject(r), nullptr, 0);
    std::string out = s != nullptr ? s : "";
    VARL_free(s);
    return out;
}

// RFC 7468 7: a P-224 request for josefsson.org with four requested
// extensions.
TEST_F(Request, Rfc7468ExampleReadAndWrittenBack) {
    const Bytes der = rfc7468_request();
    Req r = decode_req(der);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(encode_req(r.get()), der);
    // The number is the encoded INTEGER, which is one below the version's name: 0 is version 1.
    EXPECT_EQ(X509_REQ_version_number(r.get()), 0);
    EXPECT_EQ(subject_text(r.get()), "/C=SE/O=Simon Josefsson Datakonsult AB/CN=josefsson.org");
    EXPECT_EQ(X509_REQ_signature_nid(r.get()), 794);  // ecdsa-with-SHA256
    const ASN1_BIT_STRING* sig = nullptr;
    X509_REQ_get0_signature_parts(r.get(), &sig, nullptr);
    ASSERT_NE(sig, nullptr);
    // An ECDSA signature is a SEQUENCE of two INTEGERs. With 28-byte values, the size for P-224,
    // that makes 2 + (2 + 28) + (2 + 28) = 62 bytes.
    EXPECT_EQ(sig->length, 62);
    EXPECT_EQ(X509_REQ_attr_count(r.get()), 1);
    // Starting at -1 searches from the first attribute. The result is an index, so 0 means found
    // in first place, not "none".
    EXPECT_EQ(X509_REQ_find_attr_by_NID(r.get(), 172, -1), 0);
    ASSERT_NE(X509_REQ_get0_key(r.get()), nullptr);
    // The key info is the one received.
    unsigned char* spki = nullptr;
    const int n = X509_PUBKEY_to_der(X509_REQ_get0_pubkey_info(r.get()), &spki);
    ASSERT_GT(n, 0);
    // Compares bytes, not fields: the encoded key info has to occur as one unbroken run inside the
    // received request.
    EXPECT_NE(std::search(der.begin(), der.end(), spki, spki + n), der.end());
    VARL_free(spki);

    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(r.get());
    ASSERT_NE(exts, nullptr);
    ASSERT_EQ(VARNEL_sk_count(exts), 4);
    const int want[] = {85, 87, 83, 126};  // SAN, basicConstraints, keyUsage, extendedKeyUsage
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(OBJ_object_to_nid(X509_EXTENSION_object(static_cast<X509_EXTENSION*>(VARNEL_sk_value(exts, i)))),
                  want[i]);
    EXPECT_EQ(X509_EXTENSION_is_critical(static_cast<X509_EXTENSION*>(VARNEL_sk_value(exts, 1))), 1);
    // The caller owns both the list and its elements, so both are released. The request keeps its
    // attribute and can be asked again.
    VARNEL_sk_release_all(exts, reinterpret_cast<VARNEL_sk_freefunc>(X509_EXTENSION_release));
}

TEST_F(Request, ExtensionListEdgeCases) {
    Req r = decode_req(rfc7468_request());
    ASSERT_NE(r, nullptr);
    // Only the Microsoft type counts: the PKCS #9 attribute is not looked at.
    const int* saved = X509_REQ_extension_nid_list();
    // The zero ends the list; 171 is its one entry.
    static const int kMsOnly[] = {171, 0};
    X509_REQ_use_extension_nid_list(kMsOnly);
    EXPECT_EQ(X509_REQ_is_extension_nid(172), 0);
    EXPECT_EQ(X509_REQ_is_extension_nid(171), 1);
    VARNEL_PTR_STACK* none = X509_REQ_get1_extension_list(r.get());
    ASSERT_NE(none, nullptr);
    // An empty list means that no extensions were requested under an accepted type. NULL is kept
    // for a value that can't be read, as the end of this test shows.
    EXPECT_EQ(VARNEL_sk_count(none), 0);
    VARNEL_sk_release(none);
    // The setting isn't tied to a request, as the call takes none. Left in place, it would change
    // what later tests find, because they expect the extensions under 172.
    X509_REQ_use_extension_nid_list(saved);
    EXPECT_EQ(X509_REQ_is_extension_nid(172), 1);

    // Without the attribute: an empty list, not NULL.
    X509_ATTRIBUTE* attr = X509_REQ_delete_attr(r.get(), 0);
    ASSERT_NE(attr, nullptr);
    X509_ATTRIBUTE_release(attr);
    // The request had one attribute and it has been taken out, so index 0 is now past the end and
    // gives NULL.
    EXPECT_EQ(X509_REQ_delete_attr(r.get(), 0), nullptr);
    VARNEL_PTR_STACK* empty = X509_REQ_get1_extension_list(r.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(VARNEL_sk_count(empty), 0);
    VARNEL_sk_release(empty);
    // A value that is not a SEQUENCE: NULL.
    ASSERT_EQ(X509_REQ_add1_attr_by_NID(r.get(), 172, V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("x"),
                                        1),
              1);
    EXPECT_EQ(X509_REQ_get1_extension_list(r.get()), nullptr);
    ERR_empty_queue();
}

// A request body without the attributes field still decodes; its lists are
// empty.
TEST_F(Request, BodyWithoutAttributes) {
    Req r = decode_req(rfc7468_request());
    ASSERT_NE(r, nullptr);
    VARNEL_sk_release_all(r->req_info.attributes, reinterpret_cast<VARNEL_sk_freefunc>(X509_ATTRIBUTE_release));
    // The list was just released along with its elements. Clearing the pointer keeps the request
    // from releasing it again when r goes out of scope, and makes the encoder leave the field out.
    r->req_info.attributes = nullptr;
    // A decoded body keeps the bytes it was read from and encodes as those bytes until it is
    // marked as modified. Without this line the output would still contain the attributes.
    r->req_info.enc.modified = 1;
    const Bytes der = encode_req(r.get());
    ASSERT_FALSE(der.empty());
    Req back = decode_req(der);
    ASSERT_NE(back, nullptr);
    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(back.get());
    ASSERT_NE(exts, nullptr);
    EXPECT_EQ(VARNEL_sk_count(exts), 0);
    VARNEL_sk_release(exts);
}

// Key infos of several key types: RSA and DSA (PKITS), EC P-224 (RFC
// 7468), Ed25519 and X25519 (RFC 8410), in requests signed by another RSA
// or EC key. Each request is built, signed, encoded and read back with the
// same key info and extensions, and its signature covers every later edit.
TEST_F(Request, BuiltSignedAndReadBackForEachKeyType) {
    struct KeyCase {
        const char* what;
        Bytes spki;
        EVP_PKEY* signer;
    };
    // Returns the certificate's encoded key info. If the certificate doesn't decode or the
    // encoding fails, the length counts as 0 and the result is empty, which the loop below rejects
    // before using it.
    auto cert_spki = [](const Bytes& cert) {
        X509* x = decode(cert);
        unsigned char* der = nullptr;
        int n = x != nullptr ? X509_PUBKEY_to_der(X509_get0_pubkey_info(x), &der) : 0;
        Bytes out(der, der + (n > 0 ? n : 0));
        VARL_free(der);
        X509_release(x);
        return out;
    };
    Req example = decode_req(rfc7468_request());
    ASSERT_NE(example, nullptr);
    unsigned char* p224 = nullptr;
    const int p224_len = X509_PUBKEY_to_der(X509_REQ_get0_pubkey_info(example.get()), &p224);
    // The signer is separate from the key in the request because the key infos hold public keys
    // only, and X25519 is a key agreement type that can't sign at all. So verify() is given the
    // signer below, not the carried key.
    const KeyCase cases[] = {
        {"rsa", cert_spki(pkits("GoodCACert")), rsa_},
        {"dsa", cert_spki(pkits("DSACACert")), ec_},
        {"ec", Bytes(p224, p224 + p224_len), ec_},
        {"ed25519", pem_blocks("rfc8410/examples.txt", "PUBLIC KEY").at(0), rsa_},
        {"x25519", cert_spki(pem_blocks("rfc8410/examples.txt", "CERTIFICATE").at(0)), rsa_},
    };
    // The "ec" case holds its own copy of these bytes, so the buffer can go before the loop
    // starts.
    VARL_free(p224);
    VARNEL_PTR_STACK* exts = X509_REQ_get1_extension_list(example.get());
    ASSERT_NE(exts, nullptr);
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.spki.empty());
        const unsigned char* q = c.spki.data();
        X509_PUBKEY* info = X509_PUBKEY_from_der(nullptr, &q, static_cast<long>(c.spki.size()));
        ASSERT_NE(info, nullptr);
        // The key is borrowed from info, so info has to stay alive until the round has finished
        // with it.
        EVP_PKEY* key = X509_PUBKEY_get0(info);
        ASSERT_NE(key, nullptr);

        Req r(X509_REQ_create());
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(X509_REQ_set_request_version(r.get(), 0), 1);
        ASSERT_EQ(X509_REQ_set1_subject(r.get(), X509_REQ_get0_subject(example.get())), 1);
        ASSERT_EQ(X509_REQ_set1_key(r.get(), key), 1);
        ASSERT_EQ(X509_REQ_add_extension_list(r.get(), exts), 1);
        ASSERT_EQ(X509_REQ_add1_attr_by_txt(r.get(), "1.2.840.113549.1.9.7",  // challengePassword
                                            V_ASN1_PRINTABLESTRING,
                                            reinterpret_cast<const unsigned char*>("pw"), 2),
                  1);
        // Signing comes after version, subject, key and attributes are set, because the signature
        // covers the encoded body. A change to one of them after this point would make the check
        // below fail. The result is a length, hence the test for more than 0.
        ASSERT_GT(X509_REQ_sign_ctx(r.get(), context(c.signer)), 0);
        const Bytes der = encode_req(r.get());
        Req back = decode_req(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(encode_req(back.get()), der);
        EXPECT_EQ(verify(back.get(), c.signer), 1);
        unsigned char* spki = nullptr;
        const int n = X509_PUBKEY_to_der(X509_REQ_get0_pubkey_info(back.get()), &spki);
        // Compared with the input bytes, so algorithm parameters have to survive as well as the
        // key itself, whether they are present, NULL or absent.
        EXPECT_EQ(Bytes(spki, spki + (n > 0 ? n : 0)), c.spki);
        VARL_free(spki);
        // The four extensions travel together inside a single attribute; the challenge password is
        // the second.
        EXPECT_EQ(X509_REQ_attr_count(back.get()), 2);
        ASN1_OBJECT* pw = OBJ_txt2obj("1.2.840.113549.1.9.7", 1);
        // Any index will do. Attributes form a SET, which DER orders by encoding, so their order
        // after reading back need not be the order in which they were added.
        EXPECT_GE(X509_REQ_find_attr_by_OBJ(back.get(), pw, -1), 0);
        ASN1_OBJECT_destroy(pw);
        VARNEL_PTR_STACK* got = X509_REQ_get1_extension_list(back.get());
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(VARNEL_sk_count(got), VARNEL_sk_count(exts));
        VARNEL_sk_release_all(got, reinterpret_cast<VARNEL_sk_freefunc>(X509_EXTENSION_release));

        // An edit after signing is encoded, so the signature no longer holds.
        X509_NAME* other = X509_NAME_create();
        X509_NAME_append_by_txt(other, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("other"), -1, -1,
                                0);
        ASSERT_EQ(X509_REQ_set1_subject(back.get(), other), 1);
        X509_NAME_release(other);
        // Encoding and decoding again makes the check run over the bytes a receiver would get. The
        // result must be exactly 0, a signature that doesn't match, and not an error code.
        Req edited = decode_req(encode_req(back.get()));
        ASSERT_NE(edited, nullptr);
        EXPECT_EQ(verify(edited.get(), c.signer), 0);
        X509_PUBKEY_release(info);
        ERR_empty_queue();
    }
    VARNEL_sk_release_all(exts, reinterpret_cast<VARNEL_sk_freefunc>(X509_EXTENSION_release));
}

TEST_F(Request, NewRequestEncodesAnEmptyAttributeSet) {
    Req r(X509_REQ_create());
    ASSERT_NE(r, nullptr);
    // A new request starts with a list that exists but is empty, unlike the null list in
    // BodyWithoutAttributes. The two encode differently: this one as an empty set, the other as
    // nothing at all.
    ASSERT_NE(r->req_info.attributes, nullptr);
    EXPECT_EQ(X509_REQ_attr_count(r.get()), 0);
    Req example = decode_req(rfc7468_request());
    ASSERT_NE(example, nullptr);
    ASSERT_EQ(X509_REQ_set_request_version(r.get(), 0), 1);
    X509_NAME* empty = X509_NAME_create();
    ASSERT_EQ(X509_REQ_set1_subject(r.get(), empty), 1);
    X509_NAME_release(empty);
    unsigned char* spki = nullptr;
    const int spki_len = X509_PUBKEY_to_der(X509_REQ_get0_pubkey_info(example.get()), &spki);
    const unsigned char* q = spki;
    r->req_info.pubkey = X509_PUBKEY_from_der(nullptr, &q, spki_len);
    VARL_free(spki);
    ASSERT_NE(r->req_info.pubkey, nullptr);
    unsigned char* der = nullptr;
    const int n = i2d_re_X509_REQ_tbs(r.get(), &der);
    ASSERT_GT(n, 2);
    EXPECT_EQ(to_hex(der + n - 2, 2), "a000");  // attributes [0] IMPLICIT SET, empty
    // These seven bytes are the outer tag and length, INTEGER 0 and the empty subject: 2 + 3 + 2.
    // The length byte is copied from the output itself, so its value isn't checked. The pattern
    // needs a body under 128 bytes, where the length fits in one byte.
    EXPECT_EQ(to_hex(der, 7), "30" + to_hex(der + 1, 1) + "020100" "3000");
    VARL_free(der);
}

TEST_F(Request, FromCertificate) {
    X509* x = decode(pkits("GoodCACert"));
    ASSERT_NE(x, nullptr);
    // With neither key nor digest the request is built but left unsigned, so the next checks read
    // its fields and its body without a signature.
    Req r(X509_to_X509_REQ(x, nullptr, nullptr));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(X509_REQ_version_number(r.get()), 0);
    EXPECT_EQ(X509_NAME_compare(X509_REQ_get0_subject(r.get()), X509_get0_subject(x)), 0);
    unsigned char* a = nullptr;
    unsigned char* b = nullptr;
    const int na = X509_PUBKEY_to_der(X509_REQ_get0_pubkey_info(r.get()), &a);
    const int nb = X509_PUBKEY_to_der(X509_get0_pubkey_info(x), &b);
    ASSERT_GT(na, 0);
    EXPECT_EQ(Bytes(a, a + na), Bytes(b, b + nb));
    VARL_free(a);
    VARL_free(b);
    unsigned char* tbs = nullptr;
    const int n = i2d_re_X509_REQ_tbs(r.get(), &tbs);
    ASSERT_GT(n, 8);
    // Skips the outer header to reach the version. A length byte with the top bit set gives the
    // number of length bytes in its low seven bits: 0x82 puts the body at offset 2 + 2 = 4, while
    // a short form such as 0x57 puts it at 2.
    EXPECT_EQ(to_hex(tbs + (tbs[1] & 0x80 ? 2 + (tbs[1] & 0x7f) : 2), 3), "020100");  // version 1, INTEGER 0
    VARL_free(tbs);
    // A copy of the signed request owns its own key object.
    ASSERT_GT(X509_REQ_sign_ctx(r.get(), context(rsa_)), 0);
    Req copy(X509_REQ_clone(r.get()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(X509_REQ_get0_key(copy.get()), nullptr);
    // Different pointers show that the copy doesn't share the key object, so releasing either
    // request leaves the other's key intact.
    EXPECT_NE(X509_REQ_get0_key(copy.get()), X509_REQ_get0_key(r.get()));
    // The request carries the certificate's key.
    ERR_empty_queue();
    // The key passed in comes from a certificate and has no private half, so a result of 1 rests
    // on the public parts matching.
    EXPECT_EQ(X509_REQ_check_private_key(r.get(), X509_get0_key(x)), 1);
    EXPECT_EQ(ERR_peek_newest_code(), 0u);
    X509_release(x);
    ERR_empty_queue();
}

// A certificate needs the request's key and a signature; a failure at
// either leaves nothing made.
TEST_F(Request, ToCertificateFailsWithoutKeyOrSignature) {
    Req empty(X509_REQ_create());
    ERR_empty_queue();
    EXPECT_EQ(X509_REQ_to_X509(empty.get(), 30, nullptr), nullptr);
    X509* x = decode(pkits("GoodCACert"));
    ASSERT_NE(x, nullptr);
    Req r(X509_to_X509_REQ(x, nullptr, nullptr));
    ASSERT_NE(r, nullptr);
    // Makes sure the request does have a key, so that the failure below comes from signing and not
    // from the same cause as the first one.
    ASSERT_NE(X509_REQ_get0_key(r.get()), nullptr);
    // No signing key: X509_sign refuses, and the half-made certificate goes.
    EXPECT_EQ(X509_REQ_to_X509(r.get(), 30, nullptr), nullptr);
    X509_release(x);
    ERR_empty_queue();
}

// Lambdas without captures convert to plain function pointers, which lets calls with different
// parameters share one table. The delete entry maps its pointer result to 0 or 1, so that 0 means
// refusal in every row.
TEST_F(Request, NullRequests) {
    X509_ATTRIBUTE* attr = nullptr;
    struct Case {
        const char* what;
        int (*call)(X509_ATTRIBUTE*);
    };
    const Case cases[] = {
        {"add1", [](X509_ATTRIBUTE* a) { return X509_REQ_add1_attr(nullptr, a); }},
        {"by NID", [](X509_ATTRIBUTE*) { return X509_REQ_add1_attr_by_NID(nullptr, 54, V_ASN1_UTF8STRING, nullptr, 0); }},
        {"by txt", [](X509_ATTRIBUTE*) { return X509_REQ_add1_attr_by_txt(nullptr, "CN", V_ASN1_UTF8STRING, nullptr, 0); }},
        {"tbs", [](X509_ATTRIBUTE*) { return i2d_re_X509_REQ_tbs(nullptr, nullptr); }},
        {"delete", [](X509_ATTRIBUTE*) { return X509_REQ_delete_attr(nullptr, 0) != nullptr ? 1 : 0; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ERR_empty_queue();
        EXPECT_EQ(c.call(attr), 0);
        // The oldest error is the one raised first, where the null request was noticed. The queue
        // is emptied before each call so that an earlier case can't supply it.
        EXPECT_EQ(oldest_reason(), ERR_REASON_ID(ERR_R_PASSED_NULL_PARAMETER));
    }
    VARNEL_PTR_STACK* exts = VARNEL_sk_create_empty();
    EXPECT_EQ(X509_REQ_add_extension_list(nullptr, exts), 0);  // an empty list does not encode
    VARNEL_sk_release(exts);
    EXPECT_EQ(X509_REQ_get1_extension_list(nullptr), nullptr);
    ERR_empty_queue();
}

TEST_F(Request, RefusesNonDer) {
    Bytes der = rfc7468_request();
    ASSERT_EQ(der[1], 0x82);
    // Spells the same outer length in three bytes instead of two: 30 82 HH LL becomes 30 83 00 HH
    // LL. BER allows the leading zero, but DER demands the shortest form, so the decoder has to
    // refuse it.
    der[1] = 0x83;
    der.insert(der.begin() + 2, 0x00);
    const unsigned char* p = der.data();
    X509_REQ* r = X509_REQ_from_der(nullptr, &p, static_cast<long>(der.size()));
    EXPECT_EQ(r, nullptr);
    X509_REQ_release(r);
    ERR_empty_queue();
}

}  // namespace

namespace {

using tamzel_test::Key;

Key generate(const char* type, VARL_PARAM* params) { return tamzel_test::generate_key(type, params); }

// A DSA key under the domain parameters of the PKITS DSA CA.
Key dsa_key() {
    X509* ca = decode(pkits("DSACACert"));
    EVP_PKEY* raw = nullptr;
    // The CA's public key serves as the template: key generation takes its domain parameters and
    // makes a new key pair under them. A certificate that didn't decode gives no context, and the
    // function then returns a null Key for the caller to assert on.
    EVP_PKEY_CTX* pctx =
        ca != nullptr ? EVP_PKEY_CTX_create_for_key(nullptr, X509_PUBKEY_get0(X509_get0_pubkey_info(ca)), nullptr)
                      : nullptr;
    if (pctx != nullptr && EVP_PKEY_keygen_start(pctx) == 1)
        EVP_PKEY_keygen(pctx, &raw);
    EVP_PKEY_CTX_release(pctx);
    X509_release(ca);
    return Key(raw);
}

// Requests signed with real keys of every signing key type, read back and
// verified under the key they carry; an edited body no longer verifies.
TEST(RequestKeys, SignedAndVerifiedWithEveryKeyType) {
    size_t bits = 1024;
    char p256[] = "P-256", sm2[] = "SM2";
    // The parameters hold pointers to bits and to the name arrays, so those locals have to outlive
    // the generate() calls in the table below. The RSA and RSA-PSS keys share one parameter list.
    VARL_PARAM rsa_params[] = {VARL_PARAM_make_size("bits", &bits), VARL_PARAM_make_terminator()};
    VARL_PARAM ec_params[] = {VARL_PARAM_make_utf8_string("group", p256, 0), VARL_PARAM_make_terminator()};
    VARL_PARAM sm2_params[] = {VARL_PARAM_make_utf8_string("group", sm2, 0), VARL_PARAM_make_terminator()};
    struct KeyCase {
        const char* what;
        Key key;
        const char* digest;  // nullptr: the key type's own
    };
    KeyCase cases[] = {
        {"RSA", generate("RSA", rsa_params), "SHA256"},
        {"RSA-PSS", generate("RSA-PSS", rsa_params), "SHA256"},
        {"DSA", dsa_key(), "SHA256"},
        {"EC", generate("EC", ec_params), "SHA256"},
        {"SM2", generate("SM2", sm2_params), "SM3"},
        {"ED25519", generate("ED25519", nullptr), nullptr},
        {"ED448", generate("ED448", nullptr), nullptr},
    };
    for (KeyCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.key, nullptr);
        Req r(X509_REQ_create());
        X509_NAME* nm = X509_NAME_create();
        X509_NAME_append_by_txt(nm, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>(c.what), -1, -1,
                                0);
        ASSERT_EQ(X509_REQ_set1_subject(r.get(), nm), 1);
        X509_NAME_release(nm);
        ASSERT_EQ(X509_REQ_set1_key(r.get(), c.key.get()), 1);
        const EVP_MD* md = c.digest != nullptr ? EVP_find_digest_by_name(c.digest) : nullptr;
        // Unlike the fixture's test above, the request is signed by the key it carries. The
        // Ed25519 and Ed448 rows pass a null digest, since those schemes do their own hashing.
        ASSERT_GT(X509_REQ_sign(r.get(), c.key.get(), md), 0);
        const Bytes der = encode_req(r.get());
        Req back = decode_req(der);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(encode_req(back.get()), der);
        // Verification uses the key decoded from the request, not the one generated, so the key
        // info has to have survived encoding as well. The pointer is borrowed from back.
        EVP_PKEY* carried = X509_REQ_get0_key(back.get());
        ASSERT_NE(carried, nullptr);
        EXPECT_EQ(X509_REQ_verify(back.get(), carried), 1);
        EXPECT_EQ(subject_text(back.get()), std::string("/CN=") + c.what);
        // The same signature over another subject.
        X509_NAME* other = X509_NAME_create();
        X509_NAME_append_by_txt(other, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("other"), -1, -1,
                                0);
        ASSERT_EQ(X509_REQ_set1_subject(back.get(), other), 1);
        X509_NAME_release(other);
        Req edited = decode_req(encode_req(back.get()));
        ASSERT_NE(edited, nullptr);
        // A refusal may come back as 0 or as a negative error, so both are accepted. What must not
        // come back is 1.
        EXPECT_LE(X509_REQ_verify(edited.get(), X509_REQ_get0_key(edited.get())), 0);
        ERR_empty_queue();
    }
}

}  // namespace
