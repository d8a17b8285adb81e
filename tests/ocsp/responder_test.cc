// The responder: single responses added to a basic response, the response
// around it, responder ids by name and by key, and signing.
#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_pki.h"
#include "internal/pkey_der.h"
#include "varnel/objects.h"
#include "varnel/signature.h"

namespace {

using namespace ocsp_der;
using ocsp_pki::Made;

using Responder = ocsp_pki::WithPki;

// Reduces the newest error code to its reason number so that it compares with an OCSP_R_ constant.
// It peeks without removing the entry, so tests call ERR_empty_queue before they look for the next
// failure.
int newest_reason() { return ERR_REASON_ID(static_cast<uint32_t>(ERR_peek_newest_code())); }
// Copies the content bytes by their stored length, without the DER header, so zero bytes inside a
// hash or an encoding survive. s must not be null.
Der str(const ASN1_STRING* s) { return Der(reinterpret_cast<const char*>(s->data), static_cast<size_t>(s->length)); }

// Owns one ASN1_TIME for the length of a scope. The tests hand out t as a borrowed pointer, so the
// Time object has to outlive whatever holds that pointer.
struct Time {
    explicit Time(const char* text, int type = V_ASN1_GENERALIZEDTIME) : t(ASN1_TIME_create()) {
        // The text must suit the type: UTCTime has a two-digit year ("260301120000Z"),
        // GeneralizedTime a four-digit one ("20260301120000Z"). EXPECT is used because ASSERT
        // returns from the function, which a constructor does not allow.
        if (type == V_ASN1_UTCTIME) EXPECT_EQ(ASN1_UTCTIME_assign_text(t, text), 1);
        else EXPECT_EQ(ASN1_GENERALIZEDTIME_assign_text(t, text), 1);
    }
    ~Time() { ASN1_TIME_destroy(t); }
    ASN1_TIME* t;
};

// All cases add to the same basic response, so the list grows from case to case. Each new entry is
// compared with DER put together by hand, not with the library's own output.
TEST_F(Responder, AddedStatusesEncodeAsWritten) {
    Basic bs(OCSP_BASICRESP_create());
    CertId id(OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x()));
    ASSERT_TRUE(bs && id);
    // Declared ahead of the table, because its rows keep the raw pointers of these objects.
    Time when("20260301120000Z"), next("20260308120000Z"), revoked("20260201000000Z");
    Time utc("260301120000Z", V_ASN1_UTCTIME);

    const struct {
        const char* what;
        int status, reason;
        // A null rev goes with the statuses that carry no revocation time, and a null nextupd
        // means that the field must be missing from the encoding.
        const ASN1_TIME *rev, *thisupd, *nextupd;
        Der status_der;  // the CertStatus written
        bool has_next;
    } cases[] = {
        {"good", V_OCSP_CERTSTATUS_GOOD, 0, nullptr, when.t, next.t, kGood, true},
        {"unknown", V_OCSP_CERTSTATUS_UNKNOWN, 0, nullptr, when.t, nullptr, kUnknown, false},
        {"revoked with a reason", V_OCSP_CERTSTATUS_REVOKED, OCSP_REVOKED_STATUS_KEYCOMPROMISE, revoked.t, when.t,
         nullptr, ocsp_der::revoked("20260201000000Z", 1), false},
        {"revoked without a reason", V_OCSP_CERTSTATUS_REVOKED, OCSP_REVOKED_STATUS_NOSTATUS, revoked.t, when.t,
         nullptr, ocsp_der::revoked("20260201000000Z"), false},
        // A UTCTime thisUpdate is stored as GeneralizedTime.
        {"thisUpdate as UTCTime", V_OCSP_CERTSTATUS_GOOD, 0, nullptr, utc.t, nullptr, kGood, false},
    };
    // Encoded once from the caller's id; the copy inside each single response must give the same
    // bytes.
    const Der id_der = encode(OCSP_CERTID_encode, id.get());
    int count = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        OCSP_SINGLERESP* s =
            OCSP_basic_add1_status(bs.get(), id.get(), c.status, c.reason, c.rev, c.thisupd, c.nextupd);
        ASSERT_NE(s, nullptr);
        // The count carries on across cases: 1 after "good", 5 after the UTCTime case.
        EXPECT_EQ(OCSP_basic_response_count(bs.get()), ++count);
        // The returned pointer is the list's own element, so it belongs to bs and the test does
        // not free it.
        EXPECT_EQ(OCSP_basic_response_at(bs.get(), count - 1), s);
        EXPECT_NE(s->certId, id.get());  // a copy: the caller keeps its own
        // Field order is certificate id, status, thisUpdate, then nextUpdate inside the explicit
        // context tag 0 (0xA0) if there is one. The UTCTime case expects the same thisUpdate bytes
        // as the others, since both texts name the same second.
        const Der want = seq(id_der + c.status_der + gtime("20260301120000Z") +
                             (c.has_next ? tlv(0xA0, gtime("20260308120000Z")) : Der()));
        EXPECT_EQ(encode(OCSP_SINGLERESP_encode, static_cast<const OCSP_SINGLERESP*>(s)), want);
    }
}

// A good entry goes in first, so the list is not empty and a refused call that added or removed
// something would move the count away from 1.
TEST_F(Responder, RefusedStatusesLeaveTheListAlone) {
    Basic bs(OCSP_BASICRESP_create());
    CertId id(OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x()));
    ASSERT_NE(OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, nullptr, nullptr),
              nullptr);
    // Revoked needs its time.
    EXPECT_EQ(OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_REVOKED, 1, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(newest_reason(), OCSP_R_NO_REVOKED_TIME);
    // Needed before the loop, which expects an empty queue and would otherwise see the
    // missing-time record.
    ERR_empty_queue();
    // A code that is no status fails without a record.
    for (int bad : {3, -1, 17}) {
        EXPECT_EQ(OCSP_basic_add1_status(bs.get(), id.get(), bad, 0, nullptr, nullptr, nullptr), nullptr);
        EXPECT_EQ(ERR_peek_newest_code(), 0u);
    }
    EXPECT_EQ(OCSP_basic_response_count(bs.get()), 1);
}

// A null thisUpdate is filled in with the current time, while a null nextUpdate stays absent.
TEST_F(Responder, ThisUpdateDefaultsToNow) {
    Basic bs(OCSP_BASICRESP_create());
    CertId id(OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x()));
    const OCSP_SINGLERESP* s =
        OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, nullptr, nullptr);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->thisUpdate, nullptr);
    EXPECT_EQ(s->thisUpdate->type, V_ASN1_GENERALIZEDTIME);
    // Starts at nonzero values, so the zero expected in day has to come from the call.
    int day = 1, sec = 1;
    // The null second time stands for now, so the result is the age of thisUpdate. Up to 60
    // seconds are allowed for a slow run.
    ASSERT_EQ(ASN1_TIME_difference(&day, &sec, s->thisUpdate, nullptr), 1);
    EXPECT_EQ(day, 0);
    EXPECT_LE(sec, 60);
    EXPECT_EQ(s->nextUpdate, nullptr);
}

TEST_F(Responder, ResponseAroundABasicResponse) {
    // No basic response: the status alone.
    Response later(OCSP_response_build(OCSP_RESPONSE_STATUS_TRYLATER, nullptr));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(later->responseBytes, nullptr);
    // The whole encoding is a SEQUENCE holding ENUMERATED 3 (tryLater), with no trace of the
    // optional response bytes.
    EXPECT_EQ(encode(OCSP_RESPONSE_encode, later.get()), seq(enumerated(3)));

    Basic bs(OCSP_BASICRESP_create());
    CertId id(OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x()));
    ASSERT_NE(OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, nullptr, nullptr),
              nullptr);
    // Signing has to come before the build: the response stores the encoding of bs, and signing
    // later would change bs so that the two no longer agree.
    ASSERT_EQ(OCSP_basic_sign_key(bs.get(), pki->ca.x(), pki->ca.k(), EVP_builtin_sha256(), nullptr, 0), 1);
    Response rsp(OCSP_response_build(OCSP_RESPONSE_STATUS_SUCCESSFUL, bs.get()));
    ASSERT_NE(rsp, nullptr);
    ASSERT_NE(rsp->responseBytes, nullptr);
    EXPECT_EQ(OBJ_object_to_nid(rsp->responseBytes->responseType), NID_id_pkix_OCSP_basic);
    // The OCTET STRING holds the complete DER of the basic response, signature included.
    EXPECT_EQ(str(rsp->responseBytes->response), encode(OCSP_BASICRESP_encode, bs.get()));
    // The call decodes those bytes into a separate object that the test owns, so the comparison
    // goes by encoding and not by pointer.
    Basic back(OCSP_response_get1_basic(rsp.get()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(encode(OCSP_BASICRESP_encode, back.get()), encode(OCSP_BASICRESP_encode, bs.get()));
}

TEST_F(Responder, ResponderIds) {
    RespId by_key(OCSP_RESPID_create());
    ASSERT_EQ(OCSP_RESPID_use_key(by_key.get(), pki->delegate.x()), 1);
    EXPECT_EQ(by_key->type, V_OCSP_RESPID_KEY);
    // The SHA-1 of the key bits, 20 bytes.
    unsigned char md[20];
    unsigned int len = 0;
    const ASN1_BIT_STRING* bits = X509_get0_key_bits(pki->delegate.x());
    // The digest covers the content of the public key's BIT STRING, without its header or the
    // algorithm identifier around it. Hashing more than that would give a different id.
    ASSERT_EQ(EVP_DigestOneShot(bits->data, static_cast<size_t>(bits->length), md, &len, EVP_builtin_sha1(), nullptr),
              1);
    EXPECT_EQ(str(by_key->value.byKey), Der(reinterpret_cast<char*>(md), 20));

    RespId by_name(OCSP_RESPID_create());
    ASSERT_EQ(OCSP_RESPID_use_name(by_name.get(), pki->delegate.x()), 1);
    EXPECT_EQ(by_name->type, V_OCSP_RESPID_NAME);
    EXPECT_EQ(X509_NAME_compare(by_name->value.byName, X509_get0_subject(pki->delegate.x())), 0);

    // Both kinds of id must answer alike: 1 for the delegate, 0 for another certificate, and 0 for
    // a null one.
    for (const OCSP_RESPID* rid : {by_key.get(), by_name.get()}) {
        EXPECT_EQ(OCSP_RESPID_matches(rid, pki->delegate.x()), 1);
        EXPECT_EQ(OCSP_RESPID_matches(rid, pki->plain.x()), 0);
        EXPECT_EQ(OCSP_RESPID_matches(rid, nullptr), 0);
        EXPECT_EQ(OCSP_RESPID_matches_ex(rid, pki->delegate.x(), nullptr, nullptr), 1);
    }
    EXPECT_EQ(OCSP_RESPID_use_key(by_key.get(), nullptr), 0);
    // Switching an id from one kind to the other releases the old value.
    ASSERT_EQ(OCSP_RESPID_use_name(by_key.get(), pki->plain.x()), 1);
    EXPECT_EQ(OCSP_RESPID_matches(by_key.get(), pki->plain.x()), 1);
    // From here the variable names no longer fit the contents: by_key holds a name and by_name
    // holds a key hash, both of the plain certificate.
    ASSERT_EQ(OCSP_RESPID_use_key(by_name.get(), pki->plain.x()), 1);
    EXPECT_EQ(OCSP_RESPID_matches(by_name.get(), pki->plain.x()), 1);

    // A key hash of another length names nobody.
    RespId odd(decode_all(OCSP_RESPID_decode, respid_key(Der(reinterpret_cast<char*>(md), 20) + "xx")));
    ASSERT_NE(odd, nullptr);
    // The id has 22 bytes, and the first 20 are the delegate's real hash. A comparison that
    // stopped after 20 bytes would match, so the length has to count too.
    EXPECT_EQ(OCSP_RESPID_matches(odd.get(), pki->delegate.x()), 0);
    // No digest named SHA1 in the given context's view: no match.
    EXPECT_EQ(OCSP_RESPID_use_key_ex(odd.get(), pki->delegate.x(), nullptr, "provider=nowhere"), 0);
    // by_name holds a key hash since the switch above, so matching it needs SHA-1. It matched with
    // the default lookup, which leaves the property query as the cause of this failure.
    EXPECT_EQ(OCSP_RESPID_matches_ex(by_name.get(), pki->plain.x(), nullptr, "provider=nowhere"), 0);
}

// Verifies the basic response's signature with the certificate's key.
int signature_ok(const OCSP_BASICRESP* bs, const X509* signer) {
    // The item describes how to encode tbsResponseData, and the signature is checked over that
    // encoding. A result of 1 means that it holds; callers treat anything else as failure.
    return ASN1_item_verify_default(OCSP_RESPDATA_item(), &bs->signatureAlgorithm, bs->signature,
                                    &bs->tbsResponseData, X509_get0_key(signer));
}

// Signs the same content with no flags and then with three flags together, and looks at what each
// run leaves in the certificate list, the responder id and producedAt.
TEST_F(Responder, SigningFlags) {
    ocsp_pki::List extra = ocsp_pki::list_of({pki->ca.x()});
    // Well in the past, so a producedAt that signing has replaced cannot be mistaken for one that
    // it kept.
    Time old("20250101000000Z");
    const struct {
        unsigned long flags;
        // The count of 2 is the signer plus the one certificate in extra; with OCSP_FLAG_NOCERTS
        // neither is added.
        int certs;    // -1: no list
        int id_type;  // of the responder id
        bool produced_kept;
    } cases[] = {
        {0, 2, V_OCSP_RESPID_NAME, false},
        {OCSP_FLAG_NOCERTS | OCSP_FLAG_RESPID_KEY | OCSP_FLAG_NOTIME, -1, V_OCSP_RESPID_KEY, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        Basic bs(OCSP_BASICRESP_create());
        CertId id(OCSP_certid_for_cert(nullptr, pki->leaf.x(), pki->ca.x()));
        ASSERT_NE(OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, nullptr, nullptr),
                  nullptr);
        // bs owns its producedAt, so the old value is destroyed before a new one goes in. The new
        // one is a clone because the Time object destroys its own t.
        ASN1_GENERALIZEDTIME_destroy(bs->tbsResponseData.producedAt);
        bs->tbsResponseData.producedAt = ASN1_GENERALIZEDTIME_clone(old.t);
        ASSERT_EQ(OCSP_basic_sign_key(bs.get(), pki->delegate.x(), pki->delegate.k(), EVP_builtin_sha256(),
                                      extra.get(), c.flags),
                  1);
        if (c.certs < 0) {
            EXPECT_EQ(bs->certs, nullptr);
        } else {
            ASSERT_EQ(VARNEL_sk_count(bs->certs), c.certs);
            // Compares pointers: the list refers to the very certificate object passed in, not to
            // a copy.
            EXPECT_EQ(VARNEL_sk_value(bs->certs, 0), pki->delegate.x());  // signer first
            EXPECT_EQ(VARNEL_sk_value(bs->certs, 1), pki->ca.x());
        }
        EXPECT_EQ(bs->tbsResponseData.responderId.type, c.id_type);
        EXPECT_EQ(OCSP_RESPID_matches(&bs->tbsResponseData.responderId, pki->delegate.x()), 1);
        // With OCSP_FLAG_NOTIME the 2025 text must still be there; without it, signing must have
        // written another time.
        EXPECT_EQ(str(bs->tbsResponseData.producedAt) == "20250101000000Z", c.produced_kept);
        EXPECT_EQ(OBJ_object_to_nid(bs->signatureAlgorithm.algorithm), 794);  // ecdsa-with-SHA256
        EXPECT_EQ(signature_ok(bs.get(), pki->delegate.x()), 1);
        // Through DER and back the signature still holds; a changed body
        // no longer verifies.
        Basic back(decode_all(OCSP_BASICRESP_decode, encode(OCSP_BASICRESP_encode, bs.get())));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(signature_ok(back.get(), pki->delegate.x()), 1);
        // Adds a second single response and leaves the signature as it was. The check that follows
        // must therefore encode the changed body afresh and not reuse bytes remembered from
        // decoding.
        OCSP_basic_add1_status(back.get(), id.get(), V_OCSP_CERTSTATUS_UNKNOWN, 0, nullptr, nullptr, nullptr);
        EXPECT_NE(signature_ok(back.get(), pki->delegate.x()), 1);
        ERR_empty_queue();
    }
}

// One basic response goes through three refused signings and is then signed for real, so a refusal
// must leave it usable.
TEST_F(Responder, SigningNeedsTheSignersKey) {
    Basic bs(OCSP_BASICRESP_create());
    // No context, or a context without a key.
    EXPECT_EQ(OCSP_basic_sign_ctx(bs.get(), pki->ca.x(), nullptr, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), OCSP_R_NO_SIGNER_KEY);
    ERR_empty_queue();
    EVP_MD_CTX* bare = EVP_MD_CTX_alloc();
    EXPECT_EQ(OCSP_basic_sign_ctx(bs.get(), pki->ca.x(), bare, nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), OCSP_R_NO_SIGNER_KEY);
    EVP_MD_CTX_dispose(bare);
    ERR_empty_queue();
    // Another certificate's key.
    EXPECT_EQ(OCSP_basic_sign_key(bs.get(), pki->ca.x(), pki->leaf.k(), EVP_builtin_sha256(), nullptr, 0), 0);
    EXPECT_EQ(newest_reason(), OCSP_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE);
    // A mismatched key is refused before the certificate list is touched, although flags of 0
    // would otherwise include the signer.
    EXPECT_EQ(bs->certs, nullptr);
    ERR_empty_queue();
    // A prepared context, and no digest named (the key's default).
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    // The context brings both key and digest. SHA-384 differs from the SHA-256 used elsewhere
    // here, so algorithm 795 below shows that the choice came from the context.
    ASSERT_EQ(EVP_DigestSignStart_ex(ctx, nullptr, "SHA384", nullptr, nullptr, pki->ca.k(), nullptr), 1);
    ASSERT_EQ(OCSP_basic_sign_ctx(bs.get(), pki->ca.x(), ctx, nullptr, 0), 1);
    EVP_MD_CTX_dispose(ctx);
    EXPECT_EQ(OBJ_object_to_nid(bs->signatureAlgorithm.algorithm), 795);  // ecdsa-with-SHA384
    EXPECT_EQ(signature_ok(bs.get(), pki->ca.x()), 1);
    Basic dflt(OCSP_BASICRESP_create());
    // With no digest given, the test checks just that the result verifies and does not pin down
    // which digest the key chose.
    ASSERT_EQ(OCSP_basic_sign_key(dflt.get(), pki->ca.x(), pki->ca.k(), nullptr, nullptr, OCSP_FLAG_NOCERTS), 1);
    EXPECT_EQ(signature_ok(dflt.get(), pki->ca.x()), 1);
}

}  // namespace
