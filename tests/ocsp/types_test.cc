// OCSP messages: decoding hand-written DER, re-encoding it unchanged, the
// CHOICE types and what a created record holds.
#include "ocsp/ocsp_der.h"
#include "varnel/err.h"

namespace {

using namespace ocsp_der;

// GoogleTest runs TearDown even after a failed ASSERT has left a test early, so errors queued by
// one test can't be read as the newest code by the next.
struct OcspTypes : testing::Test {
    void TearDown() override { ERR_empty_queue(); }
};

// Peeks without removing, so newest_lib and newest_reason can both read the same entry. A packed
// code keeps the library from bit 23 up and the reason in the low 23 bits: library 39 with reason
// 108 is 39 * 8388608 + 108 = 327155820, and the two helpers split that back into 39 and 108.
uint32_t newest_packed() { return static_cast<uint32_t>(ERR_peek_newest_code()); }
int newest_lib() { return static_cast<int>((newest_packed() >> 23) & 0xFF); }
int newest_reason() { return static_cast<int>(newest_packed() & 0x7FFFFF); }

TEST_F(OcspTypes, TryLaterWithoutBytesRoundTrips) {
    const Der der = seq(enumerated(3));
    Response r(decode_all(OCSP_RESPONSE_decode, der));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(OCSP_response_status_of(r.get()), OCSP_RESPONSE_STATUS_TRYLATER);
    EXPECT_EQ(r->responseBytes, nullptr);
    EXPECT_EQ(encode(OCSP_RESPONSE_encode, r.get()), der);
    // The TLS name decodes the same.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    Response r2(OCSP_RESPONSE_from_der(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_NE(r2, nullptr);
    EXPECT_EQ(OCSP_response_status_of(r2.get()), 3);
}

TEST_F(OcspTypes, RequestWithoutVersionRoundTrips) {
    // From the inside out, the four seq calls wrap the certificate id as one request, the request
    // list, the tbsRequest and the whole OCSP request. Version, requestor name and signature may
    // be left out and are absent here, which the null checks confirm.
    const Der der = seq(seq(seq(seq(cert_id(0x10, 7)))));
    Request req(decode_all(OCSP_REQUEST_decode, der));
    ASSERT_NE(req, nullptr);
    EXPECT_EQ(req->tbsRequest.version, nullptr);
    EXPECT_EQ(req->tbsRequest.requestorName, nullptr);
    EXPECT_EQ(req->optionalSignature, nullptr);
    ASSERT_EQ(VARNEL_sk_count(req->tbsRequest.requestList), 1);
    const auto* one = static_cast<OCSP_ONEREQ*>(VARNEL_sk_value(req->tbsRequest.requestList, 0));
    EXPECT_EQ(one->reqCert->issuerNameHash.length, 20);
    EXPECT_EQ(encode(OCSP_REQUEST_encode, req.get()), der);

    // A request built from a fresh record writes no version either.
    Request built(OCSP_REQUEST_create());
    ASSERT_NE(built, nullptr);
    // The id stays a raw pointer and is not released here, because the request keeps it once it is
    // added. The finished request must give the very bytes decoded above, so a version written out
    // by the encoder would show as a difference.
    OCSP_CERTID* id = decode_all(OCSP_CERTID_decode, cert_id(0x10, 7));
    ASSERT_NE(id, nullptr);
    ASSERT_NE(OCSP_request_add_certid(built.get(), id), nullptr);
    EXPECT_EQ(encode(OCSP_REQUEST_encode, built.get()), der);
}

struct ChoiceCase {
    const char* what;
    Der der;
    int type;     // -1: refused
    int key_len;  // responder ids by key: the hash length
};

// Each accepted CHOICE has its type and encodes back to its bytes; the
// extra check sees the decoded value.
template <class T>
void run_choice_cases(T* (*dec)(T**, const unsigned char**, long), int (*enc)(const T*, unsigned char**),
                      void (*rel)(T*), std::initializer_list<ChoiceCase> cases,
                      void (*check)(const T*, const ChoiceCase&) = nullptr) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto* p = reinterpret_cast<const unsigned char*>(c.der.data());
        T* v = dec(nullptr, &p, static_cast<long>(c.der.size()));
        if (c.type < 0) {
            EXPECT_EQ(v, nullptr);
            ERR_empty_queue();
            continue;
        }
        // A failed ASSERT returns from this helper, so the cases after it in the list are not run;
        // the trace names the one that stopped it.
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->type, c.type);
        EXPECT_EQ(encode(enc, static_cast<const T*>(v)), c.der);
        // With a null output the encoder just returns the length, which must agree with the bytes
        // of the real encoding.
        EXPECT_EQ(enc(v, nullptr), static_cast<int>(c.der.size()));
        if (check != nullptr) check(v, c);
        rel(v);
    }
}

TEST_F(OcspTypes, ResponderIds) {
    // T is given explicitly because the check's function pointer type can't be deduced from a
    // lambda. The accepted forms use explicit tags, [1] around a name and [2] around an OCTET
    // STRING, so 0x82 with bare bytes is refused. In the last case 0xA2 announces 5 content bytes
    // and 3 follow.
    run_choice_cases<OCSP_RESPID>(
        OCSP_RESPID_decode, OCSP_RESPID_encode, OCSP_RESPID_release,
        {
            {"key hash of 3 bytes", respid_key(raw({1, 2, 3})), V_OCSP_RESPID_KEY, 3},
            {"key hash of 20 bytes", respid_key(Der(20, '\x5A')), V_OCSP_RESPID_KEY, 20},
            {"empty key hash", respid_key(""), V_OCSP_RESPID_KEY, 0},
            {"by name", respid_name(kName), V_OCSP_RESPID_NAME, -1},
            {"tag [3]", tlv(0xA3, octets("x")), -1, -1},
            {"key hash as implicit tag", tlv(0x82, "abc"), -1, -1},
            {"name under [2]", tlv(0xA2, kName), -1, -1},
            {"length past the end", raw({0xA2, 0x05, 0x04, 0x03, 0x01}), -1, -1},
        },
        [](const OCSP_RESPID* id, const ChoiceCase& c) {
            if (c.type == V_OCSP_RESPID_KEY) {
                EXPECT_EQ(id->value.byKey->length, c.key_len);
            }
        });
}

TEST_F(OcspTypes, CertStatusChoices) {
    // Good and unknown are implicitly tagged NULLs, so they must be empty and must not carry the
    // universal NULL tag: 0x80 0x01 0x00 fails on its one content byte and 0x05 0x00 on its tag.
    // Revoked carries a time, while its reason may be left out.
    run_choice_cases<OCSP_CERTSTATUS>(OCSP_CERTSTATUS_decode, OCSP_CERTSTATUS_encode, OCSP_CERTSTATUS_release,
                                      {
                                          {"good", kGood, V_OCSP_CERTSTATUS_GOOD, -1},
                                          {"unknown", kUnknown, V_OCSP_CERTSTATUS_UNKNOWN, -1},
                                          {"revoked", revoked("20250101000000Z"), V_OCSP_CERTSTATUS_REVOKED, -1},
                                          {"revoked with a reason", revoked("20250101000000Z", 1),
                                           V_OCSP_CERTSTATUS_REVOKED, -1},
                                          {"good with content", raw({0x80, 0x01, 0x00}), -1, -1},
                                          {"good as a plain NULL", raw({0x05, 0x00}), -1, -1},
                                          {"tag [3]", raw({0x83, 0x00}), -1, -1},
                                      });
}

TEST_F(OcspTypes, BasicResponseRoundTripsInsideItsResponse) {
    const Der b = basic(respid_name(kName), single(cert_id(1, 5), kGood) +
                                                single(cert_id(1, 6), revoked("20250601120000Z", 4)) +
                                                single(cert_id(3, 5), kUnknown));
    const Der der = response(0, kBasicOid, b);
    Response r(decode_all(OCSP_RESPONSE_decode, der));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(encode(OCSP_RESPONSE_encode, r.get()), der);
    // The outer response carries the basic response as bytes, and this call decodes them into a
    // separate record that bs owns beside r. Encoding bs has to give b again, without the outer
    // wrapping.
    Basic bs(OCSP_response_get1_basic(r.get()));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(encode(OCSP_BASICRESP_encode, bs.get()), b);
    EXPECT_EQ(OCSP_basic_response_count(bs.get()), 3);
    EXPECT_EQ(bs->tbsResponseData.version, nullptr);
    EXPECT_EQ(bs->tbsResponseData.responderId.type, V_OCSP_RESPID_NAME);
}

TEST_F(OcspTypes, ServiceLocatorAndCrlIdRoundTrip) {
    using Loc = std::unique_ptr<OCSP_SERVICELOC, Releaser<OCSP_SERVICELOC, OCSP_SERVICELOC_release>>;
    using Crl = std::unique_ptr<OCSP_CRLID, Releaser<OCSP_CRLID, OCSP_CRLID_release>>;
    const Der ocsp_method = raw({0x06, 0x08, 0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x01});
    const Der loc = seq(kName + seq(seq(ocsp_method + tlv(0x86, "http://ocsp.test/"))));
    Loc l(decode_all(OCSP_SERVICELOC_decode, loc));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(VARNEL_sk_count(l->locator), 1);
    EXPECT_EQ(encode(OCSP_SERVICELOC_encode, l.get()), loc);
    Loc bare(decode_all(OCSP_SERVICELOC_decode, seq(kName)));
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->locator, nullptr);

    // Tags [0] and [2] are present and [1] is skipped, so the decoder must match fields by tag and
    // not by position: the time has to land in crlTime while crlNum stays null.
    const Der crl = seq(tlv(0xA0, tlv(0x16, "http://crl.test/")) + tlv(0xA2, gtime("20260101000000Z")));
    Crl c(decode_all(OCSP_CRLID_decode, crl));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->crlUrl, nullptr);
    EXPECT_EQ(c->crlNum, nullptr);
    EXPECT_NE(c->crlTime, nullptr);
    EXPECT_EQ(encode(OCSP_CRLID_encode, c.get()), crl);
}

TEST_F(OcspTypes, CreatedRecordsHoldTheirRequiredMembers) {
    OCSP_SINGLERESP* s = OCSP_SINGLERESP_create();
    ASSERT_NE(s, nullptr);
    EXPECT_NE(s->certId, nullptr);
    EXPECT_NE(s->certStatus, nullptr);
    EXPECT_EQ(s->nextUpdate, nullptr);
    EXPECT_EQ(s->singleExtensions, nullptr);
    OCSP_SINGLERESP_release(s);
    OCSP_ONEREQ* one = OCSP_ONEREQ_create();
    ASSERT_NE(one, nullptr);
    EXPECT_NE(one->reqCert, nullptr);
    OCSP_ONEREQ_release(one);
    // The unary plus turns the lambdas into plain function pointers; without it they would have
    // distinct types and the braced list no common element type. The pairs have no expectation of
    // their own: they exercise releasing a record that was created and not filled in.
    for (auto* rel : {+[] { OCSP_SIGNATURE_release(OCSP_SIGNATURE_create()); },
                      +[] { OCSP_RESPBYTES_release(OCSP_RESPBYTES_create()); },
                      +[] { OCSP_RESPDATA_release(OCSP_RESPDATA_create()); },
                      +[] { OCSP_BASICRESP_release(OCSP_BASICRESP_create()); },
                      +[] { OCSP_REVOKEDINFO_release(OCSP_REVOKEDINFO_create()); },
                      +[] { OCSP_REQINFO_release(OCSP_REQINFO_create()); }})
        rel();
    OCSP_RESPONSE_release(nullptr);
}

TEST_F(OcspTypes, TruncatedAndTrailingInputIsRefused) {
    const Der der = response(0, kBasicOid, basic(respid_key("k"), single(cert_id(1, 5), kGood)));
    // Cuts 1, 8, 15 and so on bytes from the end, and the bound keeps at least one byte of input.
    // The cursor is set anew on each pass because the decoder takes its address and may move it.
    for (size_t cut = 1; cut < der.size(); cut += 7) {
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        Response r(OCSP_RESPONSE_decode(nullptr, &p, static_cast<long>(der.size() - cut)));
        EXPECT_EQ(r, nullptr) << cut;
    }
    ERR_empty_queue();
    // One byte too many in the outer length: the content no longer parses.
    Der longer = der;
    longer[1] = static_cast<char>(longer[1] + 1);
    longer += '\0';
    const auto* p = reinterpret_cast<const unsigned char*>(longer.data());
    Response r(OCSP_RESPONSE_decode(nullptr, &p, static_cast<long>(longer.size())));
    EXPECT_EQ(r, nullptr);
}

TEST_F(OcspTypes, GetBasicErrors) {
    Response later(decode_all(OCSP_RESPONSE_decode, seq(enumerated(3))));
    ASSERT_NE(later, nullptr);
    EXPECT_EQ(OCSP_response_get1_basic(later.get()), nullptr);
    EXPECT_EQ(newest_lib(), 39);
    EXPECT_EQ(newest_reason(), OCSP_R_NO_RESPONSE_DATA);
    ERR_empty_queue();

    // The response type decides, not the content: the body is built as a basic response, but under
    // the nonce OID it must be turned down.
    Response other(decode_all(OCSP_RESPONSE_decode, response(0, kNonceOid, basic(respid_key("k"), ""))));
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(OCSP_response_get1_basic(other.get()), nullptr);
    EXPECT_EQ(newest_lib(), 39);
    EXPECT_EQ(newest_reason(), OCSP_R_NOT_BASIC_RESPONSE);
    ERR_empty_queue();

    // The outer decode succeeds because the payload is just bytes at that level; the SEQUENCE
    // holding one stray zero byte fails when OCSP_response_get1_basic parses it. No particular
    // reason is pinned, just that an error was queued.
    Response junk(decode_all(OCSP_RESPONSE_decode, response(0, kBasicOid, raw({0x30, 0x01, 0x00}))));
    ASSERT_NE(junk, nullptr);
    EXPECT_EQ(OCSP_response_get1_basic(junk.get()), nullptr);
    EXPECT_NE(ERR_peek_newest_code(), 0u);
}

TEST_F(OcspTypes, ReasonTexts) {
    ASSERT_EQ(ERR_load_texts_OCSP(), 1);
    EXPECT_EQ(ERR_load_texts_OCSP(), 1);
    const struct {
        int reason;
        const char* text;
    } rows[] = {{101, "certificate verify error"},
                {108, "no response data"},
                {110, "private key does not match certificate"},
                {120, "unknown nid"},
                {129, "unsupported requestorname type"},
                {130, "no signer key"}};
    for (const auto& r : rows) {
        // Codes are packed by hand and the rows use plain numbers, not the OCSP_R_ names, so the
        // test ties each text to its numeric value. The first row looks up 39 * 8388608 + 101 =
        // 327155813.
        const char* t = ERR_reason_text((39u << 23) | static_cast<uint32_t>(r.reason));
        ASSERT_NE(t, nullptr) << r.reason;
        EXPECT_STREQ(t, r.text);
    }
    EXPECT_STREQ(ERR_library_text(39u << 23), "OCSP routines");
}

}  // namespace
