// Certificate ids for the test chains, their compares, request signing and
// the lookups over a basic response.
#include "internal/pkey_der.h"
#include "ocsp/ocsp_der.h"
#include "ct_log/sct_fixtures.h"
#include "ssl_cert/tls_fixtures.h"
#include "varnel/ct.h"
#include "varnel/objects.h"

namespace {

using namespace ocsp_der;

// Failure tests leave entries in the error queue, and newest_reason only peeks at them. Emptying
// the queue after each test keeps an old error from being taken for a new one.
struct OcspClient : testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

int newest_reason() { return ERR_REASON_ID(static_cast<uint32_t>(ERR_peek_newest_code())); }

// Computes the expected hash separately from the id code, so the tests can compare the two. The
// result is the 20 raw bytes, not hex.
Der sha1(const Der& data) {
    unsigned char md[20];
    unsigned int len = 0;
    EXPECT_EQ(EVP_DigestOneShot(data.data(), data.size(), md, &len, EVP_builtin_sha1(), nullptr), 1);
    EXPECT_EQ(len, 20u);
    return Der(reinterpret_cast<const char*>(md), len);
}

// Copies the content without tag and length. It goes by the stored length, so zero bytes inside a
// hash or key are kept.
Der str(const ASN1_STRING* s) { return Der(reinterpret_cast<const char*>(s->data), static_cast<size_t>(s->length)); }

TEST_F(OcspClient, CertIdForACertificateHashesTheIssuer) {
    auto leaf = tls_fixtures::cert("rsa_leaf.pem");
    auto ca = tls_fixtures::cert("rsa_int.pem");
    ASSERT_NE(leaf, nullptr);
    ASSERT_NE(ca, nullptr);
    // A null digest selects SHA-1, which the NID 64 below confirms.
    CertId id(OCSP_certid_for_cert(nullptr, leaf.get(), ca.get()));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(id->hashAlgorithm.algorithm), 64);
    // The parameter is an explicit NULL.
    const Der der = encode(OCSP_CERTID_encode, id.get());
    EXPECT_NE(der.find(kSha1Alg), Der::npos);
    // The name hash is over the DER of the leaf's issuer, which is the
    // issuer's subject; the key hash over the key bits alone.
    const Der issuer_name = encode(X509_NAME_to_der, X509_get0_issuer(leaf.get()));
    // Leaf and issuer must agree on the name byte for byte, as a responder can only match the id
    // if both hash the same DER.
    EXPECT_EQ(issuer_name, encode(X509_NAME_to_der, X509_get0_subject(ca.get())));
    ASSERT_EQ(id->issuerNameHash.length, 20);
    ASSERT_EQ(id->issuerKeyHash.length, 20);
    EXPECT_EQ(str(&id->issuerNameHash), sha1(issuer_name));
    // The key hash leaves out the algorithm and the bit string header. Hashing the whole public
    // key structure would give an id that no longer matches.
    EXPECT_EQ(str(&id->issuerKeyHash), sha1(str(X509_get0_key_bits(ca.get()))));
    // The serial is that of the certificate being asked about, while both hashes describe its
    // issuer.
    EXPECT_EQ(ASN1_INTEGER_compare(&id->serialNumber, X509_get0_serial(leaf.get())), 0);
    // It decodes back to an equal id.
    CertId back(decode_all(OCSP_CERTID_decode, der));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(OCSP_certid_compare(back.get(), id.get()), 0);
}

TEST_F(OcspClient, CertIdFailures) {
    auto ca = tls_fixtures::cert("rsa_int.pem");
    // No name to hash: "digest err" under the OCSP library.
    EXPECT_EQ(OCSP_cert_id_new(EVP_builtin_sha1(), nullptr, X509_get0_key_bits(ca.get()), nullptr), nullptr);
    // One packed error code carries both library and reason, so the two are checked separately.
    EXPECT_EQ(ERR_LIBRARY_ID(static_cast<uint32_t>(ERR_peek_newest_code())), 39);
    EXPECT_EQ(newest_reason(), OCSP_R_DIGEST_ERR);
    // Empties the queue before the next case, so that the two failures do not mix.
    ERR_empty_queue();
    // No key bits.
    EXPECT_EQ(OCSP_cert_id_new(EVP_builtin_sha1(), X509_get0_subject(ca.get()), nullptr, nullptr), nullptr);
}

TEST_F(OcspClient, Compares) {
    auto leaf = tls_fixtures::cert("rsa_leaf.pem");
    // The intermediate plays two parts: here it is a certificate issued by the root, and below, as
    // ca, it is the issuer of the leaf.
    auto other = tls_fixtures::cert("rsa_int.pem");
    auto ca = tls_fixtures::cert("rsa_int.pem");
    auto root = tls_fixtures::cert("rsa_root.pem");
    CertId id(OCSP_certid_for_cert(nullptr, leaf.get(), ca.get()));
    CertId copy(OCSP_certid_copy(id.get()));
    // Without a certificate the id describes only the issuer: the name hash comes from the
    // issuer's own subject and the serial stays empty.
    CertId issuer_only(OCSP_certid_for_cert(nullptr, nullptr, ca.get()));
    CertId sibling(OCSP_certid_for_cert(nullptr, other.get(), root.get()));
    CertId sha256(OCSP_certid_for_cert(EVP_builtin_sha256(), leaf.get(), ca.get()));
    ASSERT_TRUE(id && copy && issuer_only && sibling && sha256);
    EXPECT_EQ(OCSP_certid_compare(id.get(), copy.get()), 0);
    // An id for the issuer as such hashes the issuer's own subject, which
    // is the leaf's issuer name: same issuer, but no serial.
    EXPECT_EQ(issuer_only->serialNumber.length, 0);
    EXPECT_EQ(OCSP_certid_issuer_compare(id.get(), issuer_only.get()), 0);
    EXPECT_NE(OCSP_certid_compare(id.get(), issuer_only.get()), 0);
    // The sibling's issuer is the root and not the intermediate, so its issuer hashes differ.
    EXPECT_NE(OCSP_certid_issuer_compare(id.get(), sibling.get()), 0);
    // This is the same issuer, but hashed with SHA-256. Ids made with different digests never
    // count as the same issuer, so both sides have to use the same one.
    EXPECT_NE(OCSP_certid_issuer_compare(id.get(), sha256.get()), 0);
    EXPECT_EQ(sha256->issuerNameHash.length, 32);

    // Same issuer hashes, different serials: the issuer compare says equal.
    CertId a(decode_all(OCSP_CERTID_decode, cert_id(1, 5)));
    CertId b(decode_all(OCSP_CERTID_decode, cert_id(1, 6)));
    CertId c(decode_all(OCSP_CERTID_decode, cert_id(2, 5)));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(OCSP_certid_issuer_compare(a.get(), b.get()), 0);
    // The full compare also gives an order: with equal issuer parts the serial decides, and 5
    // comes before 6.
    EXPECT_LT(OCSP_certid_compare(a.get(), b.get()), 0);
    EXPECT_GT(OCSP_certid_compare(b.get(), a.get()), 0);
    // The serials are both 5 here, but the issuer compare looks only at the issuer part, which
    // differs.
    EXPECT_NE(OCSP_certid_issuer_compare(a.get(), c.get()), 0);
}

TEST_F(OcspClient, RequestSigning) {
    auto signer = tls_fixtures::cert("rsa_leaf.pem");
    auto ca = tls_fixtures::cert("rsa_int.pem");
    auto key = tls_fixtures::key("rsa_leaf_key.pem");
    ASSERT_TRUE(signer && ca && key);
    VARNEL_PTR_STACK* extra = VARNEL_sk_create(nullptr);
    // The stack only borrows the certificate, and ca keeps owning it. The release at the end of
    // the test therefore has to free the stack alone.
    VARNEL_sk_append(extra, ca.get());
    const Der subject = encode(X509_NAME_to_der, X509_get0_subject(signer.get()));

    // Without flags the list holds the signer and the one extra certificate, so 2. With
    // OCSP_FLAG_NOCERTS there is no list at all, even though extra is passed in.
    const struct {
        unsigned long flags;
        int certs;  // certificates carried, -1 for no list
    } cases[] = {{0, 2}, {OCSP_FLAG_NOCERTS, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Request req(OCSP_REQUEST_create());
        // The new id is handed straight to the request, which owns it once the call succeeds.
        ASSERT_NE(OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, signer.get(), ca.get())),
                  nullptr);
        ASSERT_EQ(OCSP_request_sign(req.get(), signer.get(), key.get(), EVP_builtin_sha256(), extra, c.flags), 1);
        // Nobody set a requestor name, so signing must have filled it in from the signer's
        // subject.
        const GENERAL_NAME* who = req->tbsRequest.requestorName;
        ASSERT_NE(who, nullptr);
        // The name is a tagged union, so the type is checked before directoryName is read from it.
        EXPECT_EQ(who->type, 4);
        EXPECT_EQ(encode(X509_NAME_to_der, who->d.directoryName), subject);
        OCSP_SIGNATURE* sig = req->optionalSignature;
        ASSERT_NE(sig, nullptr);
        // The algorithm follows from the RSA key and the SHA-256 digest. It is the signature that
        // the NID table pairs with digest 672 and key type 6.
        EXPECT_EQ(OBJ_object_to_nid(sig->signatureAlgorithm.algorithm), 668);  // sha256WithRSAEncryption
        if (c.certs < 0) {
            EXPECT_EQ(sig->certs, nullptr);
        } else {
            ASSERT_EQ(VARNEL_sk_count(sig->certs), c.certs);
            // Pointers are compared, so the list must hold the very same certificate objects and
            // not copies.
            EXPECT_EQ(VARNEL_sk_value(sig->certs, 0), signer.get());  // signer first
            EXPECT_EQ(VARNEL_sk_value(sig->certs, 1), ca.get());
        }
        // The signature verifies over the request body, also after a
        // round trip through DER.
        const Der der = encode(OCSP_REQUEST_encode, req.get());
        Request back(decode_all(OCSP_REQUEST_decode, der));
        ASSERT_NE(back, nullptr);
        // Encoding the decoded request must give identical bytes, because a signature covers exact
        // bytes and any change of form would break it.
        EXPECT_EQ(encode(OCSP_REQUEST_encode, back.get()), der);
        // The first request still has the structures that signing filled in, while the second was
        // rebuilt from DER alone. Both have to verify.
        for (const OCSP_REQUEST* r : {req.get(), back.get()}) {
            const OCSP_SIGNATURE* s = r->optionalSignature;
            EXPECT_EQ(ASN1_item_verify_default(OCSP_REQINFO_item(), &s->signatureAlgorithm, s->signature,
                                               &r->tbsRequest, X509_get0_key(signer.get())),
                      1);
        }
        // A changed body no longer verifies.
        OCSP_request_set_requestor_name(back.get(), X509_get0_subject(ca.get()));
        // Any result but 1 is accepted, as a failed check may be reported as a mismatch or as an
        // error.
        EXPECT_NE(ASN1_item_verify_default(OCSP_REQINFO_item(), &back->optionalSignature->signatureAlgorithm,
                                           back->optionalSignature->signature, &back->tbsRequest,
                                           X509_get0_key(signer.get())),
                  1);
        // The failed verification may leave errors behind, which must not reach the next case.
        ERR_empty_queue();
    }
    VARNEL_sk_release(extra);
}

TEST_F(OcspClient, SigningWithoutAKeyLeavesAnEmptySignature) {
    auto signer = tls_fixtures::cert("rsa_leaf.pem");
    Request req(OCSP_REQUEST_create());
    // Without a key the call still succeeds. It sets the requestor name and adds the signer's
    // certificate, but computes no signature.
    ASSERT_EQ(OCSP_request_sign(req.get(), signer.get(), nullptr, EVP_builtin_sha256(), nullptr, 0), 1);
    const OCSP_SIGNATURE* sig = req->optionalSignature;
    ASSERT_NE(sig, nullptr);
    // The algorithm was never set, so it gives NID 0, the undefined one.
    EXPECT_EQ(OBJ_object_to_nid(sig->signatureAlgorithm.algorithm), 0);
    // Either form of an empty signature will do: no bit string, or one without bytes.
    EXPECT_TRUE(sig->signature == nullptr || sig->signature->length == 0);
    ASSERT_EQ(VARNEL_sk_count(sig->certs), 1);
    EXPECT_EQ(VARNEL_sk_value(sig->certs, 0), signer.get());
    EXPECT_NE(req->tbsRequest.requestorName, nullptr);
}

TEST_F(OcspClient, SigningWithAnotherKeyFails) {
    auto signer = tls_fixtures::cert("rsa_leaf.pem");
    // The certificate holds an RSA key and this one is a P-256 key, so they can never belong
    // together.
    auto key = tls_fixtures::key("p256_leaf_key.pem");
    Request req(OCSP_REQUEST_create());
    EXPECT_EQ(OCSP_request_sign(req.get(), signer.get(), key.get(), EVP_builtin_sha256(), nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), OCSP_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
    // The signature is removed; the requestor name stays.
    EXPECT_EQ(req->optionalSignature, nullptr);
    // A failed signing call does not restore the request completely, so a caller that uses it
    // again finds the signer's name already in place.
    EXPECT_NE(req->tbsRequest.requestorName, nullptr);
}

TEST_F(OcspClient, SignerCertificates) {
    auto cert = tls_fixtures::cert("rsa_leaf.pem");
    Request req(OCSP_REQUEST_create());
    // A null certificate is not an error: the call just creates the signature structure, without a
    // certificate list.
    EXPECT_EQ(OCSP_request_add_signer_cert(req.get(), nullptr), 1);
    ASSERT_NE(req->optionalSignature, nullptr);
    EXPECT_EQ(req->optionalSignature->certs, nullptr);
    // The second call goes into the signature structure made by the first one, and creates the
    // list only now that there is a certificate to put in it.
    EXPECT_EQ(OCSP_request_add_signer_cert(req.get(), cert.get()), 1);
    EXPECT_EQ(VARNEL_sk_count(req->optionalSignature->certs), 1);
    // The request holds its own reference.
    req.reset();
    EXPECT_NE(X509_get0_subject(cert.get()), nullptr);
    // An entry without a request is the caller's.
    OCSP_ONEREQ* one = OCSP_request_add_certid(nullptr, OCSP_certid_for_cert(nullptr, nullptr, cert.get()));
    ASSERT_NE(one, nullptr);
    // The id has moved into the entry, so releasing the entry is the only clean-up needed.
    OCSP_ONEREQ_release(one);
}

TEST_F(OcspClient, RequestEntriesReadBack) {
    // From the outside in, the sequences are the request, its body, the list, and then one
    // sequence per entry around its certificate id. The optional version, requestor name and
    // extensions are left out.
    Request req(decode_all(OCSP_REQUEST_decode, seq(seq(seq(seq(cert_id(1, 5)) + seq(cert_id(3, 9)))))));
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(OCSP_request_entry_count(req.get()), 2);
    // With two entries the valid indices are 0 and 1. Both 2 and -1 must give null and not read
    // outside the list.
    EXPECT_EQ(OCSP_request_entry_at(req.get(), 2), nullptr);
    EXPECT_EQ(OCSP_request_entry_at(req.get(), -1), nullptr);
    // This id still belongs to the request and must not be released here, unlike want, which the
    // test owns.
    OCSP_CERTID* id = OCSP_onereq_certid_of(OCSP_request_entry_at(req.get(), 1));
    CertId want(decode_all(OCSP_CERTID_decode, cert_id(3, 9)));
    ASSERT_NE(id, nullptr);
    EXPECT_EQ(OCSP_certid_compare(id, want.get()), 0);
    // The parts point into the id; every out may be NULL.
    ASN1_OCTET_STRING *name_hash = nullptr, *key_hash = nullptr;
    ASN1_OBJECT* md = nullptr;
    ASN1_INTEGER* serial = nullptr;
    ASSERT_EQ(OCSP_certid_parts_of(&name_hash, &md, &key_hash, &serial, id), 1);
    // Comparing addresses shows that the parts are not copies: they stay valid only as long as the
    // id does, and the caller must not free them.
    EXPECT_EQ(name_hash, &id->issuerNameHash);
    EXPECT_EQ(key_hash, &id->issuerKeyHash);
    EXPECT_EQ(serial, &id->serialNumber);
    EXPECT_EQ(OBJ_object_to_nid(md), 64);
    EXPECT_EQ(str(key_hash), Der(20, '\x04'));
    EXPECT_EQ(OCSP_certid_parts_of(nullptr, nullptr, nullptr, nullptr, id), 1);
    // Without an id there is nothing to point to, and the call reports that with 0.
    EXPECT_EQ(OCSP_certid_parts_of(&name_hash, nullptr, nullptr, nullptr, nullptr), 0);
    // An unsigned request has no signature until one is added.
    EXPECT_EQ(OCSP_request_has_signature(req.get()), 0);
    ASSERT_EQ(OCSP_request_add_signer_cert(req.get(), nullptr), 1);
    // Adding a null certificate made an empty signature structure, and that is enough for this
    // call. A result of 1 thus does not mean that the request was really signed.
    EXPECT_EQ(OCSP_request_has_signature(req.get()), 1);
}

// The shared response has four entries: index 0 is serial 5, good; 1 is serial 6, revoked with
// reason 4; 2 is serial 5 again, revoked without a reason; 3 is serial 7, unknown. Serial 5
// appears twice so that a search can be continued past its first match.
struct Lookups : OcspClient {
    void SetUp() override {
        const Der b = basic(respid_key(Der(20, '\x33')),
                            single(cert_id(1, 5), kGood) + single(cert_id(1, 6), revoked("20250601120000Z", 4)) +
                                single(cert_id(1, 5), revoked("20250701120000Z")) +
                                single(cert_id(1, 7), kUnknown));
        bs.reset(decode_all(OCSP_BASICRESP_decode, b));
        // An ASSERT in SetUp keeps the test body from running, so the tests can use bs without
        // checking it.
        ASSERT_NE(bs, nullptr);
    }
    // The issuer is the same as in all four responses, so only the serial decides whether an id
    // matches.
    CertId id(int serial) { return CertId(decode_all(OCSP_CERTID_decode, cert_id(1, serial))); }
    Basic bs;
};

TEST_F(Lookups, FindResponseStartsAfterTheLastIndex) {
    CertId five = id(5), six = id(6), eight = id(8);
    // To start at the beginning the caller passes -1, since the search begins one past the given
    // index. Passing each result back in finds every match, here 0, then 2, then -1 for the end.
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), five.get(), -1), 0);
    // Other negative values work like -1 and do not lead to a negative index.
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), five.get(), -7), 0);
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), five.get(), 0), 2);  // index 0 itself is skipped
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), five.get(), 2), -1);
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), six.get(), 0), 1);
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), six.get(), 1), -1);
    EXPECT_EQ(OCSP_basic_find_response(bs.get(), eight.get(), -1), -1);
}

TEST_F(Lookups, StatusOuts) {
    const struct {
        int serial;
        int status;
        int reason;  // 99: left untouched
        const char* revtime;
    } cases[] = {
        {5, V_OCSP_CERTSTATUS_GOOD, 99, nullptr},
        {6, V_OCSP_CERTSTATUS_REVOKED, OCSP_REVOKED_STATUS_SUPERSEDED, "20250601120000Z"},
        {7, V_OCSP_CERTSTATUS_UNKNOWN, 99, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.serial);
        CertId want = id(c.serial);
        // The start values lie outside what the calls report, so an out that was not written can
        // be told from one that was. For good and unknown, reason must still be 99.
        int status = -5, reason = 99;
        const ASN1_GENERALIZEDTIME *rev = nullptr, *thisupd = nullptr, *nextupd = nullptr;
        // Serial 5 has two entries and the first match wins, so it is reported as good although
        // index 2 is a revocation. Reaching the later entry takes the find call with a start
        // index.
        ASSERT_EQ(OCSP_basic_find_status(bs.get(), want.get(), &status, &reason, &rev, &thisupd, &nextupd), 1);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(reason, c.reason);
        if (c.revtime != nullptr) {
            ASSERT_NE(rev, nullptr);
            EXPECT_EQ(str(rev), c.revtime);
        } else {
            EXPECT_EQ(rev, nullptr);
        }
        ASSERT_NE(thisupd, nullptr);
        EXPECT_EQ(str(thisupd), "20260101000000Z");
        ASSERT_NE(nextupd, nullptr);
        EXPECT_EQ(str(nextupd), "20260108000000Z");
        // Every out may be NULL.
        EXPECT_EQ(OCSP_basic_find_status(bs.get(), want.get(), nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    }
    // A revocation without a reason gives -1.
    int reason = 99;
    // Index 2 is read directly, as a lookup by serial would stop at index 0. The reason goes from
    // 99 to -1, so for a revocation the out is written even when no reason was given.
    EXPECT_EQ(OCSP_single_status_of(OCSP_basic_response_at(bs.get(), 2), &reason, nullptr, nullptr, nullptr),
              V_OCSP_CERTSTATUS_REVOKED);
    EXPECT_EQ(reason, OCSP_REVOKED_STATUS_NOSTATUS);
    // A null entry gives -1, which cannot be mistaken for one of the statuses.
    EXPECT_EQ(OCSP_single_status_of(nullptr, &reason, nullptr, nullptr, nullptr), -1);
    CertId none = id(9);
    int status = 42;
    // When no entry matches, the outs are left as they were, so a caller must check the result
    // before reading status.
    EXPECT_EQ(OCSP_basic_find_status(bs.get(), none.get(), &status, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(status, 42);
}

TEST_F(Lookups, AccessorsAndResponderId) {
    EXPECT_EQ(OCSP_basic_response_count(bs.get()), 4);
    EXPECT_EQ(OCSP_basic_count(bs.get()), 4);
    // A null response counts as -1, which tells it apart from a response with no entries.
    EXPECT_EQ(OCSP_basic_count(nullptr), -1);
    EXPECT_NE(OCSP_basic_response_at(bs.get(), 3), nullptr);
    EXPECT_EQ(OCSP_basic_response_at(bs.get(), 4), nullptr);
    EXPECT_EQ(OCSP_basic_entry_at(bs.get(), -1), nullptr);
    EXPECT_EQ(OCSP_basic_entry_at(nullptr, 0), nullptr);
    // The two accessors return the same pointer, so a change made through one shows up through the
    // other.
    EXPECT_EQ(OCSP_basic_entry_at(bs.get(), 1), OCSP_basic_response_at(bs.get(), 1));
    CertId six = id(6);
    EXPECT_EQ(OCSP_certid_compare(OCSP_single_certid_of(OCSP_basic_entry_at(bs.get(), 1)), six.get()), 0);
    EXPECT_EQ(str(OCSP_basic_produced_at(bs.get())), "20260101000000Z");
    EXPECT_EQ(OBJ_object_to_nid(OCSP_basic_sigalg_of(bs.get())->algorithm), 668);
    // The one-byte signature shows that decoding does not check it. Verifying a response is a
    // separate step.
    EXPECT_EQ(OCSP_basic_signature_of(bs.get())->length, 1);
    EXPECT_EQ(OCSP_basic_certs_of(bs.get()), nullptr);
    EXPECT_EQ(OCSP_basic_respdata_of(bs.get()), &bs->tbsResponseData);

    const ASN1_OCTET_STRING* key = nullptr;
    // The name starts as a non-null dummy, so the check for null proves that the call clears the
    // out it does not use.
    const X509_NAME* name = reinterpret_cast<const X509_NAME*>(1);
    ASSERT_EQ(OCSP_basic_responder_id(bs.get(), &key, &name), 1);
    EXPECT_EQ(name, nullptr);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(str(key), Der(20, '\x33'));
    ASN1_OCTET_STRING* key_copy = nullptr;
    X509_NAME* name_copy = nullptr;
    ASSERT_EQ(OCSP_basic_responder_id_copy(bs.get(), &key_copy, &name_copy), 1);
    // The copy has its own address and the same content. It must be destroyed by the caller,
    // whereas key points into the response and must not be.
    EXPECT_NE(key_copy, key);
    EXPECT_EQ(str(key_copy), Der(20, '\x33'));
    EXPECT_EQ(name_copy, nullptr);
    ASN1_OCTET_STRING_destroy(key_copy);

    Basic by_name(decode_all(OCSP_BASICRESP_decode, basic(respid_name(kName), single(cert_id(1, 5), kGood))));
    ASSERT_NE(by_name, nullptr);
    // The key still holds the pointer from the first response, so this also checks that it is
    // cleared when the responder is given by name.
    ASSERT_EQ(OCSP_basic_responder_id(by_name.get(), &key, &name), 1);
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(encode(X509_NAME_to_der, name), kName);
    ASSERT_EQ(OCSP_basic_responder_id_copy(by_name.get(), &key_copy, &name_copy), 1);
    EXPECT_EQ(encode(X509_NAME_to_der, name_copy), kName);
    X509_NAME_release(name_copy);
    // A type that is neither name nor key makes the call fail, as there is no valid member of the
    // union to return.
    by_name->tbsResponseData.responderId.type = 7;
    EXPECT_EQ(OCSP_basic_responder_id(by_name.get(), &key, &name), 0);
    // The type is set back before by_name is released, since it tells which member of the union
    // has to be freed.
    by_name->tbsResponseData.responderId.type = V_OCSP_RESPID_NAME;
}

TEST_F(OcspClient, SingleResponseSctExtension) {
    const tamzel_test::Bytes tls = ct_test::tls_list({ct_test::v1_sct(1, {}, {1}), ct_test::v1_sct(2, {}, {2})});
    const Der sct_list(tls.begin(), tls.end());
    const Der nonce = extension(kNonceOid, octets("abc"));
    const Der scts = extension(kCtSctsOid, octets(sct_list));
    // The nonce goes in first and the SCT list second, which fixes the indices 0 and 1 used below.
    // The second entry has no extensions, to test the case without a list.
    Basic bs(decode_all(OCSP_BASICRESP_decode,
                        basic(respid_key("k"), single(cert_id(1, 5), kGood, nonce + scts) +
                                                   single(cert_id(1, 6), kGood))));
    ASSERT_NE(bs, nullptr);
    const OCSP_SINGLERESP* first = OCSP_basic_entry_at(bs.get(), 0);
    EXPECT_EQ(OCSP_SINGLERESP_ext_count(first), 2);
    EXPECT_EQ(OCSP_SINGLERESP_ext_find_nid(first, 954, -1), 1);
    EXPECT_EQ(OCSP_SINGLERESP_ext_find_nid(first, 366, -1), 0);
    // The search starts after the given index, as it does for responses, so the nonce at index 0
    // is passed over and nothing else matches.
    EXPECT_EQ(OCSP_SINGLERESP_ext_find_nid(first, 366, 0), -1);
    EXPECT_EQ(OCSP_SINGLERESP_ext_find_critical(first, 1, -1), -1);
    EXPECT_EQ(OCSP_SINGLERESP_ext_find_obj(first, OBJ_nid2obj(954), -1), 1);
    EXPECT_NE(OCSP_SINGLERESP_ext_at(first, 1), nullptr);
    int crit = 5, idx = -1;
    // Decodes the extension value into a new list, which the caller must destroy. The outs start
    // at 5 and -1 and must become 0, for not critical, and 1, the position found.
    auto* list = static_cast<VARNEL_PTR_STACK*>(OCSP_single_get1_decoded_ext(first, 954, &crit, &idx));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(crit, 0);
    EXPECT_EQ(idx, 1);
    ASSERT_EQ(VARNEL_sk_count(list), 2);
    // The raw SCT bytes do not say how they were delivered, so the decoder has to mark each one as
    // coming from an OCSP response.
    for (int i = 0; i < 2; i++)
        EXPECT_EQ(SCT_source_of(static_cast<SCT*>(VARNEL_sk_value(list, i))), SCT_SOURCE_OCSP_STAPLED_RESPONSE);
    SCT_LIST_destroy(list);
    // The second single response has no extensions.
    const OCSP_SINGLERESP* second = OCSP_basic_entry_at(bs.get(), 1);
    EXPECT_EQ(OCSP_SINGLERESP_ext_count(second), 0);
    EXPECT_EQ(OCSP_single_get1_decoded_ext(second, 954, &crit, nullptr), nullptr);
    // A null result alone does not give the reason, but -1 in crit shows that the extension is
    // absent. One that is present but not critical gave 0 above.
    EXPECT_EQ(crit, -1);

    // Adding, removing and encoding the value through the list operations.
    OCSP_SINGLERESP* s = OCSP_basic_entry_at(bs.get(), 1);
    // The position -1 appends at the end. The extension still belongs to the first entry, so the
    // second list must hold its own copy; otherwise the release below would free it while the
    // first entry still uses it.
    ASSERT_EQ(OCSP_SINGLERESP_ext_add(s, OCSP_SINGLERESP_ext_at(first, 0), -1), 1);
    EXPECT_EQ(OCSP_SINGLERESP_ext_count(s), 1);
    // Removing hands the extension over to the caller, who has to release it.
    X509_EXTENSION* gone = OCSP_SINGLERESP_ext_remove(s, 0);
    ASSERT_NE(gone, nullptr);
    X509_EXTENSION_release(gone);
    EXPECT_EQ(OCSP_SINGLERESP_ext_count(s), 0);
}

}  // namespace
