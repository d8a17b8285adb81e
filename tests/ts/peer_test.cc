// Time stamps exchanged with an independent implementation (BouncyCastle,
// tests/ts/bc/TsPeer.java, its outputs committed in tests/fixtures/ts):
// its tokens verify here and a changed byte of data, token or signer fails
// with its reason; its rejection reads as one; and our answers to its
// requests, written once and committed under ours/, were accepted there
// while the same answers with a changed last byte were refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <functional>
#include <sstream>

#include "support/pkcs7_fixtures.h"
#include "ts/ts_fixtures.h"
#include "varnel/pkcs7.h"

namespace {

using namespace ts_test;

Bytes fixture(const std::string& name) { return pkcs7_test::read_vector("../fixtures/ts/" + name); }
Cert fixture_cert(const std::string& name) {
    const Bytes der = fixture(name);
    const unsigned char* p = der.data();
    return Cert(X509_from_der(nullptr, &p, long(der.size())));
}

Store store_trusting(X509* root) {
    Store s(X509_STORE_new());
    if (s != nullptr && root != nullptr) X509_STORE_add_cert(s.get(), root);
    return s;
}

// 1 or 0, and the errors the check left.
int check(TS_VERIFY_CTX* v, TS_RESP* resp, std::vector<Queued>* errors) {
    ERR_empty_queue();
    const int r = TS_RESP_check_response(v, resp);
    *errors = drain_errors();
    return r;
}

// A verification context from the peer's request that checks everything
// a relying party checks: the request's fields, the signature and chain
// up to root (with extra untrusted certificates), and the data itself.
VerifyCtx full_check(const std::string& request, X509* root, const std::vector<X509*>& extra,
                     const std::string& data) {
    Req req = req_from(fixture(request));
    EXPECT_NE(req, nullptr) << request;
    if (req == nullptr) return nullptr;
    VerifyCtx v(TS_REQ_make_verify_ctx(req.get(), nullptr));
    if (v == nullptr) return v;
    TS_VERIFY_CTX_use_store(v.get(), store_trusting(root).release());
    VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
    for (X509* x : extra) {
        X509_add_ref(x);
        VARNEL_sk_append(certs, x);
    }
    TS_VERIFY_CTX_use_certs(v.get(), certs);
    TS_VERIFY_CTX_use_data(v.get(), BIO_new_mem_buf(data.data(), int(data.size())));
    TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_SIGNATURE | TS_CHECK_DATA);
    return v;
}

class PeerTokens : public testing::Test {
protected:
    void SetUp() override {
        root = fixture_cert("root.der");
        tsa_rsa = fixture_cert("tsa_rsa.der");
        const Bytes d = fixture("data.txt");
        data.assign(d.begin(), d.end());
        ASSERT_NE(root, nullptr);
        ASSERT_NE(tsa_rsa, nullptr);
        ASSERT_FALSE(data.empty());
    }
    void TearDown() override { ERR_empty_queue(); }
    Cert root, tsa_rsa;
    std::string data;
};

// Each of the peer's tokens passes every check, and its fields read as
// the peer made them.
TEST_F(PeerTokens, VerifyWithEveryCheck) {
    struct Row {
        const char* response;
        const char* request;
        bool certs_in_token;
        const char* gen_time;
        long serial;
        bool accuracy, ordering, tsa_name;
    };
    const Row rows[] = {
        {"bc_ec.der", "request.der", true, "20250102030405.678Z", 4242, true, true, true},
        {"bc_rsa.der", "request_sha1.der", false, "20250102030405Z", 4243, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.response);
        Resp resp = resp_from(fixture(row.response));
        ASSERT_NE(resp, nullptr);
        ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED);
        TS_TST_INFO* info = TS_RESP_tst_info_of(resp.get());
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(gen_time(info), row.gen_time);
        EXPECT_EQ(ASN1_INTEGER_value(TS_TST_INFO_serial_of(info)), row.serial);
        EXPECT_EQ(OBJ_compare(TS_TST_INFO_policy_id_of(info), object(kPolicy).get()), 0);
        EXPECT_EQ(TS_TST_INFO_accuracy_of(info) != nullptr, row.accuracy);
        if (row.accuracy) {
            EXPECT_EQ(ASN1_INTEGER_value(TS_ACCURACY_seconds_of(TS_TST_INFO_accuracy_of(info))), 1);
            EXPECT_EQ(ASN1_INTEGER_value(TS_ACCURACY_millis_of(TS_TST_INFO_accuracy_of(info))), 500);
            EXPECT_EQ(TS_ACCURACY_micros_of(TS_TST_INFO_accuracy_of(info)), nullptr);
        }
        EXPECT_EQ(TS_TST_INFO_ordering_of(info), row.ordering ? 1 : 0);
        EXPECT_EQ(TS_TST_INFO_tsa_of(info) != nullptr, row.tsa_name);

        std::vector<X509*> extra;
        if (!row.certs_in_token) extra.push_back(tsa_rsa.get());
        VerifyCtx v = full_check(row.request, root.get(), extra, data);
        ASSERT_NE(v, nullptr);
        // The nonce only where the request has one; the name check where
        // the token names its authority.
        TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_SIGNER);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), resp.get(), &errors), 1) << reasons_text(errors);

        // The token alone, through the verifier of one signer.
        X509* signer = nullptr;
        VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
        VARNEL_sk_append(certs, tsa_rsa.get());
        Store store = store_trusting(root.get());
        EXPECT_EQ(TS_RESP_verify_signature(TS_RESP_token_of(resp.get()), certs, store.get(), &signer), 1);
        ASSERT_NE(signer, nullptr);
        if (!row.certs_in_token) {
            EXPECT_EQ(X509_compare(signer, tsa_rsa.get()), 0);
        }
        X509_release(signer);
        VARNEL_sk_release(certs);
    }
}

// A token of the peer whose signer certificate is not given does not
// verify; the same token verifies once it is.
TEST_F(PeerTokens, SignerOutsideTheTokenMustBeGiven) {
    Resp resp = resp_from(fixture("bc_rsa.der"));
    ASSERT_NE(resp, nullptr);
    VerifyCtx v = full_check("request_sha1.der", root.get(), {}, data);
    ASSERT_NE(v, nullptr);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
}

// Where a changed byte lands decides the reason.
TEST_F(PeerTokens, ChangedDataTokenOrSignerFails) {
    const Bytes good = fixture("bc_ec.der");
    const Bytes signer_der = fixture("tsa_ec.der");
    ASSERT_FALSE(good.empty());
    ASSERT_FALSE(signer_der.empty());
    auto flip_inside = [](Bytes& b, const Bytes& needle, size_t offset) {
        auto it = std::search(b.begin(), b.end(), needle.begin(), needle.end());
        ASSERT_NE(it, b.end());
        *(it + std::ptrdiff_t(offset)) ^= 0x01;
    };
    const std::string time_text = "20250102030405.678Z";
    const Bytes gen_time(time_text.begin(), time_text.end());
    Cert other_root = fixture_cert("tsa_rsa.der");
    struct Row {
        const char* what;
        std::function<void(Bytes& resp, std::string& data, X509** trusted)> change;
        int reason;
    };
    const Row rows[] = {
        {"a byte of the data", [](Bytes&, std::string& d, X509**) { d[0] ^= 0x20; }, TS_R_MESSAGE_IMPRINT_MISMATCH},
        {"a digit of the signed genTime",
         [&](Bytes& r, std::string&, X509**) { flip_inside(r, gen_time, 13); }, TS_R_SIGNATURE_FAILURE},
        {"the last byte of the signature", [](Bytes& r, std::string&, X509**) { r.back() ^= 0x01; },
         TS_R_SIGNATURE_FAILURE},
        {"a byte of the signer's certificate",
         [&](Bytes& r, std::string&, X509**) { flip_inside(r, signer_der, signer_der.size() - 3); },
         TS_R_CERTIFICATE_VERIFY_ERROR},
        {"another trusted root", [&](Bytes&, std::string&, X509** t) { *t = other_root.get(); },
         TS_R_CERTIFICATE_VERIFY_ERROR},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes der = good;
        std::string d = data;
        X509* trusted = root.get();
        row.change(der, d, &trusted);
        Resp resp = resp_from(der);
        ASSERT_NE(resp, nullptr);
        VerifyCtx v = full_check("request.der", trusted, {}, d);
        ASSERT_NE(v, nullptr);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
        EXPECT_TRUE(has_reason(errors, kLibTs, row.reason)) << reasons_text(errors);
    }
}

// The peer's rejection decodes without a token and is reported with its
// status, text and failure bit.
TEST_F(PeerTokens, RejectionIsReported) {
    Resp resp = resp_from(fixture("bc_rejected.der"));
    ASSERT_NE(resp, nullptr);
    EXPECT_EQ(status_of(resp.get()), TS_STATUS_REJECTION);
    EXPECT_EQ(text_of(resp.get()), "Unsupported algorithm.");
    EXPECT_EQ(failure_bits(resp.get()), 1u << TS_FAIL_BAD_ALG);
    EXPECT_EQ(TS_RESP_token_of(resp.get()), nullptr);
    VerifyCtx v = full_check("request.der", root.get(), {}, data);
    ASSERT_NE(v, nullptr);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
    EXPECT_EQ(data_of(errors, kLibTs, TS_R_NO_TIME_STAMP_TOKEN),
              "status code: rejection, status text: Unsupported algorithm., failure codes: badAlg");
}

// Our answers to the peer's requests. They verify here; with
// TAMZEL_TS_WRITE_OURS naming a directory they are written there with the
// certificates, for the peer to judge (tests/ts/bc/make_fixtures.sh).
class OurTokens : public WithPki {};

TEST_F(OurTokens, AnswerThePeersRequests) {
    const char* out = std::getenv("TAMZEL_TS_WRITE_OURS");
    auto write = [out](const std::string& name, const Bytes& der) {
        if (out == nullptr || *out == '\0') return;
        std::ofstream f(std::string(out) + "/" + name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(der.data()), std::streamsize(der.size()));
        ASSERT_TRUE(f.good()) << name;
    };
    write("root.der", der_of(pki->root.x(), X509_to_der));
    write("ca.der", der_of(pki->ca.x(), X509_to_der));
    write("tsa_ec.der", der_of(pki->tsa.x(), X509_to_der));
    write("tsa_rsa.der", der_of(pki->tsa_rsa.x(), X509_to_der));
    const Bytes d = fixture("data.txt");
    const std::string data(d.begin(), d.end());

    struct Row {
        const char* name;
        const char* request;
        const Made* signer;
        bool ess_v2;
        unsigned precision;
        int flags;
    };
    const Row rows[] = {
        {"resp_ec_v1.der", "request.der", &pki->tsa, false, 0, 0},
        {"resp_rsa_v2.der", "request.der", &pki->tsa_rsa, true, 3,
         TS_RESP_FLAG_TSA_NAME | TS_RESP_FLAG_ORDERING | TS_RESP_FLAG_ESS_CHAIN},
        {"resp_ec_sha1.der", "request_sha1.der", &pki->tsa, false, 6, TS_RESP_FLAG_TSA_NAME},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Responder r(*row.signer, *pki);
        // The peer checks the certificate's validity at genTime.
        r.clock.sec = int64_t(std::time(nullptr));
        r.clock.usec = 120000;
        TS_RESP_CTX_or_flags(r.get(), row.flags);
        ASSERT_EQ(TS_RESP_CTX_use_clock_precision_digits(r.get(), row.precision), 1);
        ASSERT_EQ(TS_RESP_CTX_set_accuracy(r.get(), 1, 500, 0), 1);
        if (row.ess_v2) TS_RESP_CTX_use_ess_cert_id_digest(r.get(), EVP_builtin_sha256());
        Resp resp = r.answer(fixture(row.request));
        ASSERT_NE(resp, nullptr);
        ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED) << text_of(resp.get());

        std::vector<X509*> extra = {pki->ca.x(), row.signer->x()};
        VerifyCtx v = full_check(row.request, pki->root.x(), extra, data);
        ASSERT_NE(v, nullptr);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), resp.get(), &errors), 1) << reasons_text(errors);
        write(row.name, der_of(resp.get()));
    }
}

// The peer's verdicts on the answers committed under ours/: every answer
// accepted, every answer with a changed last byte refused.
TEST(PeerVerdicts, OursAcceptedChangedRefused) {
    const Bytes v = fixture("ours/verdicts.txt");
    ASSERT_FALSE(v.empty());
    std::istringstream in(std::string(v.begin(), v.end()));
    std::string line;
    int accepted = 0, refused = 0;
    while (std::getline(in, line)) {
        const size_t sp = line.find(' ');
        ASSERT_NE(sp, std::string::npos) << line;
        const std::string name = line.substr(0, sp), verdict = line.substr(sp + 1);
        const bool changed = name.find("+last-byte") != std::string::npos;
        if (changed) {
            EXPECT_EQ(verdict.rfind("refused", 0), 0u) << line;
            refused++;
        } else {
            EXPECT_EQ(verdict, "accepted") << line;
            accepted++;
            EXPECT_NE(resp_from(fixture("ours/" + name)), nullptr) << name;
        }
    }
    for (const char* name : {"resp_ec_v1.der", "resp_rsa_v2.der", "resp_ec_sha1.der"})
        EXPECT_NE(std::string(v.begin(), v.end()).find(std::string(name) + " accepted"), std::string::npos) << name;
    EXPECT_EQ(accepted, refused);
}

}  // namespace
