// The time-stamp types: DER of requests and accuracies against encodings
// written out from RFC 3161's definitions, the response hook that keeps the
// token and the status coherent, and the token info read out of a token.
#include <gtest/gtest.h>

#include "ts/ts_fixtures.h"

namespace {

using namespace ts_test;
using tamzel_test::hex;
using tamzel_test::to_hex;

// SHA-256("abc"), FIPS 180-2 appendix B.1.
constexpr const char* kAbcSha256 = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
// TimeStampReq { version 1, messageImprint { sha256 with NULL, the digest },
// nonce 5 [, certReq TRUE] }.
constexpr const char* kImprintDer =
    "3031300d06096086480165030402010500"
    "0420ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

Req abc_request(bool cert_req) {
    Ask a;
    a.data = "abc";
    a.nonce = 5;
    a.cert_req = cert_req;
    return make_request(a);
}

TEST(TsTypes, RequestWithoutCertReqLeavesTheBooleanOut) {
    Req req = abc_request(false);
    ASSERT_NE(req, nullptr);
    ASSERT_EQ(to_hex(req->msg_imprint->hashed_msg->data, 32), kAbcSha256);
    EXPECT_EQ(to_hex(der_of(req.get())), std::string("3039020101") + kImprintDer + "020105");
    EXPECT_EQ(TS_REQ_cert_req_of(req.get()), 0);
}

TEST(TsTypes, RequestWithCertReqEncodesTrue) {
    Req req = abc_request(true);
    ASSERT_NE(req, nullptr);
    const Bytes der = der_of(req.get());
    EXPECT_EQ(to_hex(der), std::string("303c020101") + kImprintDer + "0201050101ff");
    Req back = req_from(der);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TS_REQ_cert_req_of(back.get()), 1);
    EXPECT_EQ(back->cert_req, 0xff);
    EXPECT_EQ(TS_REQ_version_of(back.get()), 1);
    EXPECT_EQ(ASN1_INTEGER_value(TS_REQ_nonce_of(back.get())), 5);
    EXPECT_EQ(TS_REQ_policy_id_of(back.get()), nullptr);
}

// Accuracy { seconds 1, [0] millis 500, [1] micros 7 }.
TEST(TsTypes, AccuracyTagsItsPartsImplicitly) {
    TS_ACCURACY* a = TS_ACCURACY_create();
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(TS_ACCURACY_set_seconds(a, integer(1).get()), 1);
    ASSERT_EQ(TS_ACCURACY_set_millis(a, integer(500).get()), 1);
    ASSERT_EQ(TS_ACCURACY_set_micros(a, integer(7).get()), 1);
    const Bytes der = der_of(a, TS_ACCURACY_to_der);
    EXPECT_EQ(to_hex(der), "300a020101800201f4810107");
    const unsigned char* p = der.data();
    TS_ACCURACY* back = TS_ACCURACY_from_der(nullptr, &p, long(der.size()));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(TS_ACCURACY_millis_of(back)), 500);
    EXPECT_EQ(ASN1_INTEGER_value(TS_ACCURACY_micros_of(back)), 7);
    TS_ACCURACY_destroy(back);
    TS_ACCURACY_destroy(a);
}

TEST(TsTypes, RequestReadAndWrittenThroughABio) {
    Req req = abc_request(true);
    ASSERT_NE(req, nullptr);
    Bio mem(BIO_create(BIO_sink_memory()));
    ASSERT_GT(TS_REQ_to_der_bio(mem.get(), req.get()), 0);
    BIO_puts(mem.get(), "trailing");
    Req back(TS_REQ_from_der_bio(mem.get(), nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(der_of(back.get()), der_of(req.get()));
    EXPECT_EQ(contents(mem.get()), "trailing");  // no byte past the value is read
}

class TsResponses : public WithPki {
protected:
    // A granted response of our responder, as DER.
    Bytes granted_der() {
        Responder r(pki->tsa, *pki);
        Req req = make_request(Ask{});
        Resp resp = r.answer(req.get());
        EXPECT_NE(resp, nullptr);
        EXPECT_EQ(status_of(resp.get()), TS_STATUS_GRANTED);
        return resp != nullptr ? der_of(resp.get()) : Bytes();
    }
};

TEST_F(TsResponses, GrantedResponseHoldsItsTokenInfoOnceDecoded) {
    const Bytes der = granted_der();
    Resp resp = resp_from(der);
    ASSERT_NE(resp, nullptr);
    ASSERT_NE(TS_RESP_tst_info_of(resp.get()), nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(TS_TST_INFO_serial_of(TS_RESP_tst_info_of(resp.get()))), 1000);
    Resp copy(TS_RESP_clone(resp.get()));
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(TS_RESP_tst_info_of(copy.get()), nullptr);
    EXPECT_NE(TS_RESP_tst_info_of(copy.get()), TS_RESP_tst_info_of(resp.get()));
    EXPECT_EQ(der_of(TS_RESP_tst_info_of(copy.get())), der_of(TS_RESP_tst_info_of(resp.get())));
    EXPECT_EQ(der_of(copy.get()), der);
}

// Each row re-encodes a response with the status and token given; status 0
// and 1 need a token, every other status (negative ones too) none.
TEST_F(TsResponses, TokenAndStatusMustAgree) {
    const Bytes granted = granted_der();
    struct Row {
        long status;
        bool token;
        int reason;  // 0: decodes
    } rows[] = {
        {0, true, 0},
        {1, true, 0},
        {2, false, 0},
        {5, false, 0},
        {-1, false, 0},
        {0, false, TS_R_TOKEN_NOT_PRESENT},
        {1, false, TS_R_TOKEN_NOT_PRESENT},
        {2, true, TS_R_TOKEN_PRESENT},
        {-1, true, TS_R_TOKEN_PRESENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "status " << row.status << (row.token ? " with" : " without") << " token");
        Resp resp = resp_from(granted);
        ASSERT_NE(resp, nullptr);
        ASSERT_EQ(TS_STATUS_INFO_assign_status(resp->status_info, row.status), 1);
        if (!row.token) TS_RESP_attach_token(resp.get(), nullptr, nullptr);
        const Bytes der = der_of(resp.get());
        ASSERT_FALSE(der.empty());
        ERR_empty_queue();
        Resp back = resp_from(der);
        const auto errors = drain_errors();
        if (row.reason == 0) {
            EXPECT_NE(back, nullptr) << reasons_text(errors);
            if (back != nullptr) {
                EXPECT_EQ(TS_RESP_tst_info_of(back.get()) != nullptr, row.token);
            }
        } else {
            EXPECT_EQ(back, nullptr);
            EXPECT_TRUE(has_reason(errors, kLibTs, row.reason)) << reasons_text(errors);
        }
    }
}

TEST_F(TsResponses, TokenInfoComesOnlyFromAnAttachedTstInfoContent) {
    Resp granted = resp_from(granted_der());
    ASSERT_NE(granted, nullptr);
    const Bytes token_der = der_of(TS_RESP_token_of(granted.get()));
    {
        P7 token = p7_from(token_der);
        ASSERT_NE(token, nullptr);
        Info info(PKCS7_to_TS_TST_INFO(token.get()));
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(der_of(info.get()), der_of(TS_RESP_tst_info_of(granted.get())));
    }
    struct Case {
        const char* what;
        void (*spoil)(PKCS7*);
        int reason;
    } cases[] = {
        {"detached content",
         [](PKCS7* t) {
             ASN1_TYPE_destroy(t->d.sign->contents->d.other);
             t->d.sign->contents->d.other = nullptr;
         },
         TS_R_DETACHED_CONTENT},
        {"inner data type", [](PKCS7* t) { PKCS7_make_inner_content(t, NID_pkcs7_data); }, TS_R_BAD_PKCS7_TYPE},
        {"not signed data", [](PKCS7* t) { PKCS7_set_type(t, NID_pkcs7_data); }, TS_R_BAD_PKCS7_TYPE},
        {"content not an OCTET STRING",
         [](PKCS7* t) {
             ASN1_TYPE* v = t->d.sign->contents->d.other;
             ASN1_INTEGER* i = ASN1_INTEGER_create();
             ASN1_INTEGER_assign_long(i, 7);
             ASN1_TYPE_assign(v, V_ASN1_INTEGER, i);
         },
         TS_R_BAD_TYPE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        P7 token = p7_from(token_der);
        ASSERT_NE(token, nullptr);
        c.spoil(token.get());
        ERR_empty_queue();
        EXPECT_EQ(PKCS7_to_TS_TST_INFO(token.get()), nullptr);
        const auto errors = drain_errors();
        EXPECT_TRUE(has_reason(errors, kLibTs, c.reason)) << reasons_text(errors);
    }
}

// Every optional field of a token info, with the tags RFC 3161 gives them.
TEST_F(TsResponses, TokenInfoWithEveryFieldRoundTrips) {
    Responder r(pki->tsa, *pki);
    ASSERT_EQ(TS_RESP_CTX_set_accuracy(r.get(), 1, 500, 7), 1);
    TS_RESP_CTX_or_flags(r.get(), TS_RESP_FLAG_ORDERING | TS_RESP_FLAG_TSA_NAME);
    Req req = make_request(Ask{});
    Resp resp = r.answer(req.get());
    ASSERT_NE(resp, nullptr);
    TS_TST_INFO* info = TS_RESP_tst_info_of(resp.get());
    ASSERT_NE(info, nullptr);
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_create();
    ASSERT_EQ(ASN1_OCTET_STRING_assign(value, reinterpret_cast<const unsigned char*>("hi"), 2), 1);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, object("1.2.3.4").get(), 0, value);
    ASN1_OCTET_STRING_destroy(value);
    ASSERT_NE(ext, nullptr);
    ASSERT_EQ(TS_TST_INFO_insert_extension(info, ext, -1), 1);
    X509_EXTENSION_release(ext);
    const Bytes der = der_of(info);
    const std::string hex = to_hex(der);
    EXPECT_NE(hex.find("300a020101800201f4810107"), std::string::npos) << hex;  // accuracy
    EXPECT_NE(hex.find("0101ff"), std::string::npos) << hex;                    // ordering
    // The TSA name is [0] EXPLICIT around a directory name ([4] EXPLICIT);
    // the extensions end the value as [1] IMPLICIT.
    bool explicit_name = false;
    for (size_t i = 0; i + 6 <= hex.size(); i += 2)
        explicit_name = explicit_name || (hex.compare(i, 2, "a0") == 0 && hex.compare(i + 4, 2, "a4") == 0);
    EXPECT_TRUE(explicit_name) << hex;
    EXPECT_EQ(hex.substr(hex.size() - 26), "a10b300906032a030404026869");
    const unsigned char* p = der.data();
    Info back(TS_TST_INFO_from_der(nullptr, &p, long(der.size())));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(TS_TST_INFO_ordering_of(back.get()), 1);
    ASSERT_NE(TS_TST_INFO_tsa_of(back.get()), nullptr);
    EXPECT_EQ(TS_TST_INFO_tsa_of(back.get())->type, GEN_DIRNAME);
    EXPECT_EQ(TS_TST_INFO_extension_count(back.get()), 1);
    EXPECT_EQ(der_of(back.get()), der);
}

}  // namespace
