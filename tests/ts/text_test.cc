// The text printers of time-stamp objects: integers, status infos with
// their status, texts and failure bits, requests with and without
// extensions, token infos with every field and without the optional ones,
// and responses with and without a token.
#include <gtest/gtest.h>

#include <string>

#include "ts/ts_fixtures.h"

namespace {

using namespace ts_test;

// What a printer wrote, and its result.
template <class T>
std::string printed(int (*write)(BIO*, const T*), const T* v, int* result = nullptr) {
    Bio mem(BIO_create(BIO_sink_memory()));
    const int r = write(mem.get(), v);
    if (result != nullptr) *result = r;
    return contents(mem.get());
}

TEST(TsText, Integers) {
    struct Row {
        const char* hex;  // the value
        const char* text; // whole bytes of hexadecimal, as the bignum's text
    } rows[] = {{"FF", "0xFF"}, {"0", "0x0"}, {"-FF", "0x-FF"}, {"3E8", "0x03E8"}, {"10000000000000000", "0x010000000000000000"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.hex);
        BIGNUM* bn = nullptr;
        ASSERT_GT(BN_hex2bn(&bn, row.hex), 0);
        Integer i(ASN1_INTEGER_from_bignum(bn, nullptr));
        BN_destroy(bn);
        ASSERT_NE(i, nullptr);
        int r = 0;
        EXPECT_EQ(printed(TS_INTEGER_write_text, static_cast<const ASN1_INTEGER*>(i.get()), &r), row.text);
        EXPECT_EQ(r, 1);
    }
}

TS_STATUS_INFO* status_info(long status, std::initializer_list<const char*> texts, std::initializer_list<int> bits) {
    TS_STATUS_INFO* si = TS_STATUS_INFO_create();
    TS_STATUS_INFO_assign_status(si, status);
    for (const char* t : texts) {
        if (si->text == nullptr) si->text = VARNEL_sk_create_empty();
        ASN1_STRING* s = ASN1_STRING_type_new(V_ASN1_UTF8STRING);
        ASN1_STRING_set(s, t, -1);
        VARNEL_sk_append(si->text, s);
    }
    for (int b : bits) {
        if (si->failure_info == nullptr) si->failure_info = ASN1_BIT_STRING_create();
        ASN1_BIT_STRING_set_bit(si->failure_info, b, 1);
    }
    return si;
}

TEST(TsText, StatusInfos) {
    struct Row {
        long status;
        std::initializer_list<const char*> texts;
        std::initializer_list<int> bits;
        const char* text;
    };
    const Row rows[] = {
        {0, {}, {}, "Status: Granted.\nStatus description: unspecified\nFailure info: unspecified\n"},
        {1, {"ok"}, {}, "Status: Granted with modifications.\nStatus description: ok\nFailure info: unspecified\n"},
        {2,
         {"bad", "worse"},
         {0, 25},
         "Status: Rejected.\nStatus description: bad\n\tworse\nFailure info: unrecognized or unsupported algorithm "
         "identifier, the request cannot be handled due to system failure\n"},
        {2, {}, {3}, "Status: Rejected.\nStatus description: unspecified\nFailure info: unspecified\n"},
        {3, {}, {14}, "Status: Waiting.\nStatus description: unspecified\nFailure info: the TSA's time source is not "
                      "available\n"},
        {4, {}, {}, "Status: Revocation warning.\nStatus description: unspecified\nFailure info: unspecified\n"},
        {5, {}, {}, "Status: Revoked.\nStatus description: unspecified\nFailure info: unspecified\n"},
        {9, {}, {}, "Status: out of bounds\nStatus description: unspecified\nFailure info: unspecified\n"},
        {-1, {}, {}, "Status: out of bounds\nStatus description: unspecified\nFailure info: unspecified\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.status);
        TS_STATUS_INFO* si = status_info(row.status, row.texts, row.bits);
        int r = 0;
        EXPECT_EQ(printed(TS_STATUS_INFO_write_text, static_cast<const TS_STATUS_INFO*>(si), &r), row.text);
        EXPECT_EQ(r, 1);
        TS_STATUS_INFO_destroy(si);
    }
    // Every failure bit's text, in the order of the bits.
    TS_STATUS_INFO* all = status_info(2, {}, {25, 17, 16, 15, 14, 5, 2, 0});
    EXPECT_EQ(printed(TS_STATUS_INFO_write_text, static_cast<const TS_STATUS_INFO*>(all)),
              "Status: Rejected.\nStatus description: unspecified\nFailure info: unrecognized or unsupported "
              "algorithm identifier, transaction not permitted or supported, the data submitted has the wrong "
              "format, the TSA's time source is not available, the requested TSA policy is not supported by the "
              "TSA, the requested extension is not supported by the TSA, the additional information requested "
              "could not be understood or is not available, the request cannot be handled due to system "
              "failure\n");
    TS_STATUS_INFO_destroy(all);
}

TEST(TsText, Requests) {
    Req plain = make_request(Ask{.data = "abc", .nonce = 0, .cert_req = false});
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(printed(TS_REQ_write_text, static_cast<const TS_REQ*>(plain.get())),
              "Version: 1\n"
              "Hash Algorithm: sha256\n"
              "Message data:\n"
              "    0000 - ba 78 16 bf 8f 01 cf ea-41 41 40 de 5d ae 22 23   .x......AA@.].\"#\n"
              "    0010 - b0 03 61 a3 96 17 7a 9c-b4 10 ff 61 f2 00 15 ad   ..a...z....a....\n"
              "Policy OID: unspecified\n"
              "Nonce: unspecified\n"
              "Certificate required: no\n"
              "Extensions:\n");

    Req full = make_request(Ask{.data = "abc", .nonce = 0x1234567, .policy = kPolicy, .cert_req = true});
    ASSERT_NE(full, nullptr);
    // A known extension prints through its printer, an unknown one as its
    // raw value.
    for (auto [name, value] : {std::pair{"basicConstraints", "critical,CA:FALSE"},
                               std::pair{"1.2.3.4", "DER:04:02:68:69"}}) {
        X509_EXTENSION* ext = X509V3_EXT_from_conf(nullptr, nullptr, name, value);
        ASSERT_NE(ext, nullptr) << name;
        EXPECT_EQ(TS_REQ_insert_extension(full.get(), ext, -1), 1);
        X509_EXTENSION_release(ext);
    }
    int r = 0;
    const std::string text = printed(TS_REQ_write_text, static_cast<const TS_REQ*>(full.get()), &r);
    EXPECT_EQ(r, 1);
    const std::string tail = text.substr(text.find("Policy OID:"));
    EXPECT_EQ(tail,
              "Policy OID: 1.3.6.1.4.1.55555.1\n"
              "Nonce: 0x01234567\n"
              "Certificate required: yes\n"
              "Extensions:\n"
              "X509v3 Basic Constraints: critical\n"
              "    CA:FALSE\n"
              "1.2.3.4:\n"
              "    ..hi\n");
    EXPECT_EQ(TS_REQ_write_text(nullptr, nullptr), 0);
}

class TsTextTokens : public WithPki {};

TEST_F(TsTextTokens, TokenInfoWithEveryFieldAndWithout) {
    Responder r(pki->tsa, *pki);
    r.clock.usec = 123000;
    ASSERT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), 3), 1);
    ASSERT_EQ(TS_RESP_CTX_set_accuracy(r.get(), 1, 0, 2), 1);
    TS_RESP_CTX_or_flags(r.get(), TS_RESP_FLAG_ORDERING | TS_RESP_FLAG_TSA_NAME);
    Resp resp = r.answer(make_request(Ask{.data = "abc"}).get());
    ASSERT_NE(resp, nullptr);
    ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED) << text_of(resp.get());
    const std::string text = printed(TS_RESP_write_text, static_cast<const TS_RESP*>(resp.get()));
    EXPECT_EQ(text.substr(0, text.find("Hash Algorithm")),
              "Status info:\n"
              "Status: Granted.\n"
              "Status description: unspecified\n"
              "Failure info: unspecified\n"
              "\nTST info:\n"
              "Version: 1\n"
              "Policy OID: 1.3.6.1.4.1.55555.1\n");
    EXPECT_EQ(text.substr(text.find("Serial number:")),
              "Serial number: 0x03E8\n"
              "Time stamp: Nov 14 22:13:20.123 2023 GMT\n"
              "Accuracy: 0x01 seconds, unspecified millis, 0x02 micros\n"
              "Ordering: yes\n"
              "Nonce: 0x01234567\n"
              "TSA: DirName:/O=Tamzel TSA Test/CN=Test TSA\n"
              "Extensions:\n");

    // Without serial, accuracy, nonce and authority name.
    Info bare(TS_TST_INFO_create());
    ASSERT_EQ(TS_TST_INFO_assign_version(bare.get(), 1), 1);
    ASSERT_EQ(TS_TST_INFO_set_policy_id(bare.get(), object(kPolicy).get()), 1);
    ASSERT_EQ(TS_TST_INFO_set_msg_imprint(bare.get(), resp->tst_info->msg_imprint), 1);
    ASSERT_EQ(TS_TST_INFO_set_time(bare.get(), resp->tst_info->time), 1);
    ASN1_INTEGER_destroy(bare->serial);
    bare->serial = nullptr;
    const std::string b = printed(TS_TST_INFO_write_text, static_cast<const TS_TST_INFO*>(bare.get()));
    EXPECT_EQ(b.substr(b.find("Serial number:")),
              "Serial number: unspecified\n"
              "Time stamp: Nov 14 22:13:20.123 2023 GMT\n"
              "Accuracy: unspecified\n"
              "Ordering: no\n"
              "Nonce: unspecified\n"
              "TSA: unspecified\n"
              "Extensions:\n");
    EXPECT_EQ(TS_TST_INFO_write_text(nullptr, nullptr), 0);
}

TEST_F(TsTextTokens, RejectedResponseHasNoTokenInfo) {
    Responder r(pki->tsa, *pki);
    Resp resp = r.answer(make_request(Ask{.version = 2}).get());
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(printed(TS_RESP_write_text, static_cast<const TS_RESP*>(resp.get())),
              "Status info:\n"
              "Status: Rejected.\n"
              "Status description: Bad request version.\n"
              "Failure info: transaction not permitted or supported\n"
              "\nTST info:\n"
              "Not included.\n");
}

}  // namespace
