// The responder: its refusals as status, failure bits, text and reason,
// genTime at each precision and at the ends of the representable years, the
// serial numbers, certificates, flags, policies, nonces and the
// signing-certificate attribute of the tokens it signs.
#include <gtest/gtest.h>

#include <functional>

#include "ts/ts_fixtures.h"
#include "varnel/ess.h"
#include "varnel/pkcs7.h"

namespace {

using namespace ts_test;

// Turns a failure number into the mask that failure_bits results are compared with: bit(2) is 4.
// The number must lie between 0 and 31, since a wider shift of a 32-bit value is undefined.
constexpr uint32_t bit(int n) { return 1u << n; }

// Adds nothing to WithPki; it gives these tests their own suite name and, through the base, the
// pki whose certificates and keys they sign with.
class Responding : public WithPki {};

// Builds a non-critical extension under an identifier made up for these tests, holding the single
// byte x. The caller owns the result and releases it with X509_EXTENSION_release, also after
// inserting it into a request.
X509_EXTENSION* test_extension() {
    ASN1_OCTET_STRING* value = ASN1_OCTET_STRING_create();
    ASN1_OCTET_STRING_assign(value, reinterpret_cast<const unsigned char*>("x"), 1);
    X509_EXTENSION* ext = X509_EXTENSION_create_by_OBJ(nullptr, object("1.2.3.4.5").get(), 0, value);
    ASN1_OCTET_STRING_destroy(value);
    return ext;
}

// Every refusal: status 2, its text and failure bits, no token, and
// "response setup error" after the reason of the step that refused.
TEST_F(Responding, RefusalsCarryStatusFailureBitsAndText) {
    // Each row holds functions instead of finished values, so its request is built and its
    // responder altered only when the row runs.
    struct Row {
        const char* what;
        std::function<Bytes()> request;
        std::function<void(Responder&)> setup;
        const char* text;
        // Compared exactly, so 0 claims that no failure bit is set at all. That is the case in the
        // last three rows, where the responder's own setup or clock is at fault and not the
        // request.
        uint32_t bits;
        int reason;  // besides "response setup error", 0 for none
    };
    const Made& tsa = pki->tsa;
    // The same default request is granted in the tests further down, so a refusal in a row that
    // uses it comes from that row's setup alone.
    auto plain_request = [] { return der_of(make_request(Ask{}).get()); };
    auto nothing = [](Responder&) {};
    // In the first row the outer length announces three bytes and only two follow, so decoding
    // breaks off. The empty input of the second row must end in the same answer.
    const Row rows[] = {
        {"not a request", [] { return Bytes{0x30, 0x03, 0x02, 0x01}; }, nothing,
         "Bad request format or system error.", bit(TS_FAIL_BAD_DATA_FORMAT), 0},
        {"no data at all", [] { return Bytes{}; }, nothing, "Bad request format or system error.",
         bit(TS_FAIL_BAD_DATA_FORMAT), 0},
        {"version 2",
         [] {
             Ask a;
             a.version = 2;
             return der_of(make_request(a).get());
         },
         nothing, "Bad request version.", bit(TS_FAIL_BAD_REQUEST), 0},
        {"SHA-512 imprint",
         [] {
             Ask a;
             a.md = EVP_builtin_sha512();
             return der_of(make_request(a).get());
         },
         nothing, "Message digest algorithm is not supported.", bit(TS_FAIL_BAD_ALG), 0},
        {"SHA-256 imprint against SHA-1 only", plain_request,
         [](Responder& r) {
             // The list is replaced, not extended, so that SHA-1 is the only digest left. Clearing
             // the pointer keeps the next call, and the later destruction of the context, away
             // from the freed stack.
             VARNEL_sk_release(r.get()->mds);
             r.get()->mds = nullptr;
             TS_RESP_CTX_add_md(r.get(), EVP_builtin_sha1());
         },
         "Message digest algorithm is not supported.", bit(TS_FAIL_BAD_ALG), 0},
        {"digest parameter",
         [] {
             Req req = make_request(Ask{});
             // The digest itself stays SHA-256, which the responder takes, so the request gets
             // past the algorithm check and is refused for the INTEGER parameter alone. release()
             // hands that integer over to the algorithm identifier.
             X509_ALGOR_assign(req->msg_imprint->hash_algo, OBJ_nid2obj(EVP_MD_nid_of(EVP_builtin_sha256())),
                               V_ASN1_INTEGER, integer(1).release());
             return der_of(req.get());
         },
         nothing, "Superfluous message digest parameter.", bit(TS_FAIL_BAD_ALG), 0},
        {"31-byte SHA-256 imprint",
         [] {
             Req req = make_request(Ask{});
             // Writes back the imprint's own first 31 bytes, one short of the 32 that SHA-256
             // produces, while the algorithm still says SHA-256.
             TS_MSG_IMPRINT_assign_msg(req->msg_imprint, req->msg_imprint->hashed_msg->data, 31);
             return der_of(req.get());
         },
         nothing, "Bad message digest.", bit(TS_FAIL_BAD_DATA_FORMAT), 0},
        {"unknown policy",
         [] {
             Ask a;
             a.policy = "1.2.3.4.5.6";
             return der_of(make_request(a).get());
         },
         nothing, "Requested policy is not supported.", bit(TS_FAIL_UNACCEPTED_POLICY), TS_R_UNACCEPTABLE_POLICY},
        {"an extension",
         [] {
             Req req = make_request(Ask{});
             X509_EXTENSION* ext = test_extension();
             TS_REQ_insert_extension(req.get(), ext, -1);
             X509_EXTENSION_release(ext);
             return der_of(req.get());
         },
         nothing, "Unsupported extension.", bit(TS_FAIL_UNACCEPTED_EXTENSION), 0},
        {"no default policy", plain_request,
         [](Responder& r) {
             // Without the null the context would destroy the policy a second time at its own end.
             // The request is in order here, so the answer speaks of response generation and not
             // of a policy the client asked for.
             ASN1_OBJECT_destroy(r.get()->default_policy);
             r.get()->default_policy = nullptr;
         },
         "Error during response generation.", 0, TS_R_INVALID_NULL_POINTER},
        {"key of another certificate", plain_request,
         [](Responder& r) { TS_RESP_CTX_use_signer_key(r.get(), pki->tsa_alt.k()); },
         "Error during signature generation.", 0, TS_R_PRIVATE_KEY_DOES_NOT_MATCH_CERTIFICATE},
        {"time past the year 9999", plain_request, [](Responder& r) { r.clock.sec = 253402300800; },
         "Error during TSTInfo generation.", 0, TS_R_COULD_NOT_SET_TIME},
    };
    // A new Responder for each row keeps one row's damage, such as a removed policy or a foreign
    // key, from reaching the next.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Responder r(tsa, *pki);
        row.setup(r);
        const Bytes der = row.request();
        // Cleared after the request is built and before it is answered, so that the drained errors
        // come from the responder only.
        ERR_empty_queue();
        Resp resp = r.answer(der);
        const auto errors = drain_errors();
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(status_of(resp.get()), TS_STATUS_REJECTION);
        EXPECT_EQ(text_of(resp.get()), row.text);
        EXPECT_EQ(failure_bits(resp.get()), row.bits);
        EXPECT_EQ(TS_RESP_token_of(resp.get()), nullptr);
        EXPECT_EQ(TS_RESP_tst_info_of(resp.get()), nullptr);
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back().lib, kLibTs);
        EXPECT_EQ(errors.back().reason, TS_R_RESPONSE_SETUP_ERROR);
        // A row with reason 0 makes no claim about further errors; only the closing setup error
        // checked above is required of it.
        if (row.reason != 0) {
            EXPECT_TRUE(has_reason(errors, kLibTs, row.reason)) << reasons_text(errors);
        }
        // What goes out decodes as the same rejection.
        Resp back = resp_from(der_of(resp.get()));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(text_of(back.get()), row.text);
    }
}

// genTime: the callback's seconds and microseconds with 0 to 6 digits of
// fraction, trailing zeros dropped, and the point with them.
TEST_F(Responding, GenTimeAtEachPrecision) {
    // Digits past the precision are cut off, not rounded: 999999 microseconds at 4 digits give
    // .9999. Zeros go after the cut: 120000 at 3 digits is first 120 and then .12, and 50000 at 1
    // digit is a lone 0, so the point goes too.
    struct Row {
        unsigned precision;
        int64_t sec;
        int32_t usec;
        const char* gen_time;
    } rows[] = {
        {0, kTime, 123456, "20231114221320Z"},
        {1, kTime, 123456, "20231114221320.1Z"},
        {2, kTime, 123456, "20231114221320.12Z"},
        {3, kTime, 123456, "20231114221320.123Z"},
        {4, kTime, 123456, "20231114221320.1234Z"},
        {5, kTime, 123456, "20231114221320.12345Z"},
        {6, kTime, 123456, "20231114221320.123456Z"},
        {3, kTime, 120000, "20231114221320.12Z"},
        {3, kTime, 0, "20231114221320Z"},
        {1, kTime, 50000, "20231114221320Z"},
        {6, kTime, 1, "20231114221320.000001Z"},
        {4, kTime, 999999, "20231114221320.9999Z"},
        // Seconds in 64 bits: past 2038, before 1970, and the ends of the
        // four year digits.
        {0, 4102444800, 0, "21000101000000Z"},
        {0, -1, 0, "19691231235959Z"},
        {6, 253402300799, 999999, "99991231235959.999999Z"},
        {0, -62167219200, 0, "00000101000000Z"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.precision << " digits of " << row.sec << "." << row.usec);
        Responder r(pki->tsa, *pki);
        ASSERT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), row.precision), 1);
        r.clock.sec = row.sec;
        r.clock.usec = row.usec;
        Resp resp = r.answer(make_request(Ask{}).get());
        ASSERT_NE(resp, nullptr);
        ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED) << text_of(resp.get());
        EXPECT_EQ(gen_time(TS_RESP_tst_info_of(resp.get())), row.gen_time);
    }
}

// A time callback's result outside what genTime can hold fails the token.
TEST_F(Responding, TimeOutsideTheRepresentableRangeFails) {
    // The first two rows lie one second outside the years 0000 and 9999 that the precision test
    // still accepts. The 64-bit extremes would overflow careless date arithmetic, and the last two
    // pair a good second with microseconds outside 0 to 999999.
    struct Row {
        int64_t sec;
        int32_t usec;
    } rows[] = {{253402300800, 0}, {-62167219201, 0}, {INT64_MAX, 0}, {INT64_MIN, 0}, {kTime, 1000000}, {kTime, -1}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.sec << "." << row.usec);
        Responder r(pki->tsa, *pki);
        // With all six digits in use, a bad microsecond value cannot disappear among digits that
        // are dropped.
        ASSERT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), 6), 1);
        r.clock.sec = row.sec;
        r.clock.usec = row.usec;
        ERR_empty_queue();
        Resp resp = r.answer(make_request(Ask{}).get());
        const auto errors = drain_errors();
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(status_of(resp.get()), TS_STATUS_REJECTION);
        EXPECT_EQ(text_of(resp.get()), "Error during TSTInfo generation.");
        // Two reasons are expected from one failure: that of the time step itself and that of the
        // TSTInfo step around it.
        EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_COULD_NOT_SET_TIME));
        EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_TST_INFO_SETUP_ERROR));
    }
}

// A refused precision must leave the earlier one in force. It is set to 3 first so that a reset to
// 0 would show, and the cast of -1 gives the largest unsigned value, which is what a negative
// argument turns into.
TEST_F(Responding, ClockPrecisionAboveSixIsRefused) {
    Responder r(pki->tsa, *pki);
    ASSERT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), 3), 1);
    EXPECT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), 7), 0);
    EXPECT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), static_cast<unsigned>(-1)), 0);
    EXPECT_EQ(r.get()->clock_precision_digits, 3u);
}

// The default serial callback numbers every token 1, which is why an
// authority installs its own; an installed one numbers them in turn.
TEST_F(Responding, SerialNumbersComeFromTheSerialCallback) {
    Responder r(pki->tsa, *pki);
    Req req = make_request(Ask{});
    // The same request object is answered three times, so the rising numbers can come only from
    // the responder. The fixture's callback starts at 1000.
    for (long want : {1000L, 1001L, 1002L}) {
        Resp resp = r.answer(req.get());
        ASSERT_NE(resp, nullptr);
        EXPECT_EQ(ASN1_INTEGER_value(TS_RESP_tst_info_of(resp.get())->serial), want);
    }
    // A bare context without the fixture's callbacks. It needs a signer certificate, the matching
    // key, a default policy and an accepted digest before it can grant anything.
    RespCtx plain(TS_RESP_CTX_create());
    ASSERT_EQ(TS_RESP_CTX_set_signer_cert(plain.get(), pki->tsa.x()), 1);
    ASSERT_EQ(TS_RESP_CTX_use_signer_key(plain.get(), pki->tsa.k()), 1);
    ASSERT_EQ(TS_RESP_CTX_set_def_policy(plain.get(), object(kPolicy).get()), 1);
    ASSERT_EQ(TS_RESP_CTX_add_md(plain.get(), EVP_builtin_sha256()), 1);
    const Bytes der = der_of(req.get());
    // Two rounds show that the number stays 1 and is not merely the start of a count. Reading uses
    // up the BIO, so each round wraps the request bytes in a new one.
    for (int i = 0; i < 2; i++) {
        BIO* in = BIO_new_mem_buf(der.data(), int(der.size()));
        Resp resp(TS_RESP_create_response(plain.get(), in));
        BIO_release(in);
        ASSERT_NE(resp, nullptr);
        ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED) << text_of(resp.get());
        EXPECT_EQ(ASN1_INTEGER_value(TS_RESP_tst_info_of(resp.get())->serial), 1);
        // The default clock gives whole seconds.
        EXPECT_EQ(gen_time(TS_RESP_tst_info_of(resp.get())).size(), 15u);
    }
}

// A callback that refuses sets the status itself; the responder keeps it.
TEST_F(Responding, CallbacksThatRefuseKeepTheirOwnStatus) {
    Responder r(pki->tsa, *pki);
    TS_RESP_CTX_install_serial_cb(
        r.get(),
        [](TS_RESP_CTX* ctx, void*) -> ASN1_INTEGER* {
            // Returning null only says that there is no serial number. The status set before it,
            // waiting and not rejection, has to reach the client without being replaced by the
            // responder's general failure text.
            TS_RESP_CTX_set_status_info(ctx, TS_STATUS_WAITING, "Come back later.");
            TS_RESP_CTX_add_failure_info(ctx, TS_FAIL_SYSTEM_FAILURE);
            return nullptr;
        },
        nullptr);
    Resp resp = r.answer(make_request(Ask{}).get());
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(status_of(resp.get()), TS_STATUS_WAITING);
    EXPECT_EQ(text_of(resp.get()), "Come back later.");
    EXPECT_EQ(failure_bits(resp.get()), bit(TS_FAIL_SYSTEM_FAILURE));
}

// Without such a callback any extension is refused, as the table of refusals shows. Here the
// callback approves the one identifier it knows, and the token is granted.
TEST_F(Responding, AnExtensionCallbackMayAcceptExtensions) {
    Responder r(pki->tsa, *pki);
    // A lambda that captures nothing is needed for a plain function pointer, so the counter
    // travels through the callback's argument. It has to outlive the call to answer.
    int offered = 0;
    TS_RESP_CTX_install_extension_cb(
        r.get(),
        [](TS_RESP_CTX* ctx, X509_EXTENSION* ext, void* arg) {
            ++*static_cast<int*>(arg);
            // EXPECT and not ASSERT, because a fatal assertion returns without a value and would
            // not compile in a callback that returns int.
            EXPECT_NE(TS_RESP_CTX_request_of(ctx), nullptr);
            EXPECT_NE(TS_RESP_CTX_tst_info_of(ctx), nullptr);  // built before the extensions are offered
            return OBJ_compare(X509_EXTENSION_object(ext), object("1.2.3.4.5").get()) == 0 ? 1 : 0;
        },
        &offered);
    Req req = make_request(Ask{});
    X509_EXTENSION* ext = test_extension();
    // The same extension goes in twice, so the final count of 2 proves that the callback is asked
    // about every entry and not once per request or per identifier.
    ASSERT_EQ(TS_REQ_insert_extension(req.get(), ext, -1), 1);
    ASSERT_EQ(TS_REQ_insert_extension(req.get(), ext, -1), 1);
    X509_EXTENSION_release(ext);
    Resp resp = r.answer(req.get());
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(status_of(resp.get()), TS_STATUS_GRANTED);
    EXPECT_EQ(offered, 2);
}

// One responder answers both requests, so the certificates depend on what the request asks and not
// on how the responder is set up.
TEST_F(Responding, CertificatesOnlyWhenAskedSignerFirst) {
    Responder r(pki->tsa, *pki);
    for (bool cert_req : {false, true}) {
        SCOPED_TRACE(cert_req);
        Ask a;
        a.cert_req = cert_req;
        Resp resp = r.answer(make_request(a).get());
        ASSERT_NE(resp, nullptr);
        const VARNEL_PTR_STACK* certs = TS_RESP_token_of(resp.get())->d.sign->cert;
        if (!cert_req) {
            // The optional set is absent altogether, not present and empty.
            EXPECT_EQ(certs, nullptr);
            continue;
        }
        // The signer's certificate and the additional one. The count is fatal because the two
        // positions are read next.
        ASSERT_EQ(VARNEL_sk_count(certs), 2);
        EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(certs, 0)), pki->tsa.x()), 0);
        EXPECT_EQ(X509_compare(static_cast<X509*>(VARNEL_sk_value(certs, 1)), pki->ca.x()), 0);
    }
}

// The first token is made before the flags are set and must carry neither field. The same
// responder then gets the flags, which shows that they act on tokens made afterwards.
TEST_F(Responding, FlagsPutTheNameAndOrderingIntoTokens) {
    Responder r(pki->tsa, *pki);
    Resp before = r.answer(make_request(Ask{}).get());
    ASSERT_NE(before, nullptr);
    EXPECT_EQ(TS_RESP_tst_info_of(before.get())->tsa, nullptr);
    EXPECT_EQ(TS_TST_INFO_ordering_of(TS_RESP_tst_info_of(before.get())), 0);
    TS_RESP_CTX_or_flags(r.get(), TS_RESP_FLAG_TSA_NAME | TS_RESP_FLAG_ORDERING);
    Resp after = r.answer(make_request(Ask{}).get());
    ASSERT_NE(after, nullptr);
    const TS_TST_INFO* info = TS_RESP_tst_info_of(after.get());
    ASSERT_NE(info->tsa, nullptr);
    // The type has to be settled before directoryName is read, since the name's value is a union.
    ASSERT_EQ(info->tsa->type, GEN_DIRNAME);
    EXPECT_EQ(X509_NAME_compare(info->tsa->d.directoryName, X509_get0_subject(pki->tsa.x())), 0);
    EXPECT_EQ(TS_TST_INFO_ordering_of(info), 1);
    // The field holds the byte DER uses for true, while the accessor above reports it as 1.
    EXPECT_EQ(info->ordering, 0xff);
}

TEST_F(Responding, PolicyNonceAndAccuracyOfTheToken) {
    Responder r(pki->tsa, *pki);
    // Makes the second policy acceptable besides the default one; a request for a policy that was
    // not added is refused, as the table of refusals shows.
    ASSERT_EQ(TS_RESP_CTX_add_policy(r.get(), object(kOtherPolicy).get()), 1);
    ASSERT_EQ(TS_RESP_CTX_set_accuracy(r.get(), 0, 500, 0), 1);
    // A null policy asks for none and gets the default. A nonce of 0 stands for a request without
    // one, and the token must then have none either. The largest nonce still fits a 32-bit long.
    struct Row {
        const char* asked;
        const char* got;
        long nonce;
    } rows[] = {{nullptr, kPolicy, 0}, {kPolicy, kPolicy, 42}, {kOtherPolicy, kOtherPolicy, 0x7fffffff}};
    for (const Row& row : rows) {
        Ask a;
        a.policy = row.asked;
        a.nonce = row.nonce;
        Resp resp = r.answer(make_request(a).get());
        ASSERT_NE(resp, nullptr);
        TS_TST_INFO* info = TS_RESP_tst_info_of(resp.get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(OBJ_compare(TS_TST_INFO_policy_id_of(info), object(row.got).get()), 0);
        if (row.nonce == 0) {
            EXPECT_EQ(TS_TST_INFO_nonce_of(info), nullptr);
        } else {
            EXPECT_EQ(ASN1_INTEGER_value(TS_TST_INFO_nonce_of(info)), row.nonce);
        }
        TS_ACCURACY* acc = TS_TST_INFO_accuracy_of(info);
        ASSERT_NE(acc, nullptr);
        EXPECT_EQ(TS_ACCURACY_seconds_of(acc), nullptr);
        EXPECT_EQ(ASN1_INTEGER_value(TS_ACCURACY_millis_of(acc)), 500);
        EXPECT_EQ(TS_ACCURACY_micros_of(acc), nullptr);
        EXPECT_EQ(TS_TST_INFO_version_of(info), 1);
    }
}

// The signed attributes: content type id-smime-ct-TSTInfo and the
// signing-certificate attribute, version 1 unless another ESS digest is set;
// with the chain flag it names the additional certificates too.
TEST_F(Responding, SigningCertificateAttributeVersionAndChain) {
    // ids counts the certificates named in the attribute: 1 for the signer alone, 2 when the chain
    // flag adds the CA. SHA-1 gives version 1 just as the default does, since that version has no
    // field for another digest.
    struct Row {
        const char* what;
        const EVP_MD* ess;
        bool chain;
        int nid;
        int ids;
    } rows[] = {
        {"default", nullptr, false, NID_id_smime_aa_signingCertificate, 1},
        {"SHA-1", EVP_builtin_sha1(), false, NID_id_smime_aa_signingCertificate, 1},
        {"SHA-256", EVP_builtin_sha256(), false, NID_id_smime_aa_signingCertificateV2, 1},
        {"SHA-512 with the chain", EVP_builtin_sha512(), true, NID_id_smime_aa_signingCertificateV2, 2},
        {"default with the chain", nullptr, true, NID_id_smime_aa_signingCertificate, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Responder r(pki->tsa, *pki);
        TS_RESP_CTX_use_ess_cert_id_digest(r.get(), row.ess);
        if (row.chain) TS_RESP_CTX_or_flags(r.get(), TS_RESP_FLAG_ESS_CHAIN);
        Resp resp = r.answer(make_request(Ask{}).get());
        ASSERT_NE(resp, nullptr);
        PKCS7* token = TS_RESP_token_of(resp.get());
        ASSERT_NE(token, nullptr);
        EXPECT_EQ(ASN1_INTEGER_value(token->d.sign->version), 3);
        ASSERT_EQ(VARNEL_sk_count(token->d.sign->signer_info), 1);
        auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(token->d.sign->signer_info, 0));
        const ASN1_TYPE* ct = PKCS7_signed_attr_value(si, 50);
        ASSERT_NE(ct, nullptr);
        EXPECT_EQ(OBJ_object_to_nid(ct->value.object), NID_id_smime_ct_TSTInfo);
        const int other = row.nid == NID_id_smime_aa_signingCertificate ? NID_id_smime_aa_signingCertificateV2
                                                                         : NID_id_smime_aa_signingCertificate;
        // The other version must be missing, so that a token never carries both.
        EXPECT_EQ(PKCS7_signed_attr_value(si, other), nullptr);
        const ASN1_TYPE* v = PKCS7_signed_attr_value(si, row.nid);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(v->type, V_ASN1_SEQUENCE);
        // The decoder moves p forward, so it works on a local copy of the pointer. The bytes
        // themselves still belong to the token, and resp has to stay alive while they are read.
        const unsigned char* p = v->value.sequence->data;
        const long len = v->value.sequence->length;
        if (row.nid == NID_id_smime_aa_signingCertificate) {
            ESS_SIGNING_CERT* sc = ESS_SIGNING_CERT_decode(nullptr, &p, len);
            ASSERT_NE(sc, nullptr);
            EXPECT_EQ(VARNEL_sk_count(sc->cert_ids), row.ids);
            // The signer's identifier has no issuer and serial.
            EXPECT_EQ(static_cast<ESS_CERT_ID*>(VARNEL_sk_value(sc->cert_ids, 0))->issuer_serial, nullptr);
            ESS_SIGNING_CERT_release(sc);
        } else {
            ESS_SIGNING_CERT_V2* sc = ESS_SIGNING_CERT_V2_decode(nullptr, &p, len);
            ASSERT_NE(sc, nullptr);
            EXPECT_EQ(VARNEL_sk_count(sc->cert_ids), row.ids);
            const auto* id = static_cast<ESS_CERT_ID_V2*>(VARNEL_sk_value(sc->cert_ids, 0));
            EXPECT_EQ(id->issuer_serial, nullptr);
            // The hash length follows the chosen digest: 32 bytes for SHA-256 and 64 for SHA-512.
            // row.ess is not null in this branch, because the default rows expect version 1.
            EXPECT_EQ(id->hash->length, EVP_MD_get_size(row.ess));
            ESS_SIGNING_CERT_V2_release(sc);
        }
    }
}

// This digest is the one the signer signs with, set apart from the imprint's digest and from the
// one in the signing-certificate attribute. Passing null keeps the default.
TEST_F(Responding, SignerDigestIsSha256UnlessSet) {
    // The cast gives the null entry the same type as the others; a bare nullptr would leave the
    // list's element type impossible to deduce.
    for (const EVP_MD* md : {static_cast<const EVP_MD*>(nullptr), EVP_builtin_sha1(), EVP_builtin_sha384()}) {
        Responder r(pki->tsa_rsa, *pki);
        TS_RESP_CTX_use_signer_digest(r.get(), md);
        Resp resp = r.answer(make_request(Ask{}).get());
        ASSERT_NE(resp, nullptr);
        ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED) << text_of(resp.get());
        PKCS7* token = TS_RESP_token_of(resp.get());
        auto* si = static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(token->d.sign->signer_info, 0));
        EXPECT_EQ(OBJ_object_to_nid(si->digest_alg->algorithm), EVP_MD_nid_of(md != nullptr ? md : EVP_builtin_sha256()));
    }
}

// The purpose is checked when the certificate is set, not at the first request. The refused
// certificate is not kept, and the context stays usable: a proper one is accepted right after it.
TEST_F(Responding, SignerWithoutTheTimeStampPurposeIsRefused) {
    RespCtx ctx(TS_RESP_CTX_create());
    ERR_empty_queue();
    EXPECT_EQ(TS_RESP_CTX_set_signer_cert(ctx.get(), pki->plain.x()), 0);
    EXPECT_TRUE(has_reason(drain_errors(), kLibTs, TS_R_INVALID_SIGNER_CERTIFICATE_PURPOSE));
    EXPECT_EQ(ctx->signer_cert, nullptr);
    EXPECT_EQ(TS_RESP_CTX_set_signer_cert(ctx.get(), pki->tsa.x()), 1);
}

TEST_F(Responding, AccuracyPartsThatAreZeroAreLeftOut) {
    RespCtx ctx(TS_RESP_CTX_create());
    ASSERT_EQ(TS_RESP_CTX_set_accuracy(ctx.get(), 2, 0, 9), 1);
    EXPECT_EQ(ASN1_INTEGER_value(ctx->seconds), 2);
    EXPECT_EQ(ctx->millis, nullptr);
    EXPECT_EQ(ASN1_INTEGER_value(ctx->micros), 9);
    // All zeros after real values: each call replaces the whole accuracy, so the 2 seconds and 9
    // microseconds set before must be gone and not linger.
    ASSERT_EQ(TS_RESP_CTX_set_accuracy(ctx.get(), 0, 0, 0), 1);
    EXPECT_EQ(ctx->seconds, nullptr);
    EXPECT_EQ(ctx->micros, nullptr);
}

}  // namespace
