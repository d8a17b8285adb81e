// Verification of responses and tokens: the context made from a request
// and its flags, a changed byte of data, token or signer failing with its
// reason, the status report of a rejection, nonces, the authority's names,
// the signer's purpose and chain, and the checks of one signer.
#include <gtest/gtest.h>

#include <algorithm>

#include "ts/ts_fixtures.h"
#include "varnel/pkcs7.h"

namespace {

using namespace ts_test;

// Fixture that lets a responder answer real requests under the PKI of WithPki and then runs the
// whole response check on the result. The tests take a good exchange, change one thing in the
// response or in the expectations, and look for the one reason that change must leave.
class Verifying : public WithPki {
protected:
    // A granted response of the TSA for the request, and the request.
    struct Exchange {
        Req req;
        Resp resp;
    };
    // Without a signer the responder uses the TSA of the PKI. A refused or missing answer is
    // recorded as a failed expectation and does not stop the calling test. The request is kept
    // beside the response because the verification contexts are later derived from it.
    Exchange exchange(const Ask& a = Ask{}, const Made* signer = nullptr, int flags = 0) {
        Responder r(signer != nullptr ? *signer : pki->tsa, *pki);
        TS_RESP_CTX_or_flags(r.get(), flags);
        Exchange e{make_request(a), nullptr};
        e.resp = r.answer(e.req.get());
        EXPECT_NE(e.resp, nullptr);
        if (e.resp != nullptr) {
            EXPECT_EQ(status_of(e.resp.get()), TS_STATUS_GRANTED) << text_of(e.resp.get());
        }
        return e;
    }
    // The result points into the response and is not owned by the caller, so a change made through
    // it changes the response itself. The token must be signed data with at least one signer;
    // nothing here tests for that.
    static PKCS7_SIGNER_INFO* signer_info(TS_RESP* resp) {
        return static_cast<PKCS7_SIGNER_INFO*>(VARNEL_sk_value(TS_RESP_token_of(resp)->d.sign->signer_info, 0));
    }
    // 1 or 0, and the errors the check left.
    static int check(TS_VERIFY_CTX* v, TS_RESP* resp, std::vector<Queued>* errors) {
        // Entries left by an earlier check would still be found by has_reason, and several tests
        // run more than one check.
        ERR_empty_queue();
        const int r = TS_RESP_check_response(v, resp);
        *errors = drain_errors();
        return r;
    }
};

TEST_F(Verifying, ContextFromARequestChecksWhatTheRequestHolds) {
    Req full = make_request(Ask{.policy = kPolicy});
    VerifyCtx v(TS_REQ_make_verify_ctx(full.get(), nullptr));
    ASSERT_NE(v, nullptr);
    // The two flag values in this test differ by 0x6E ^ 0x4A = 0x24, two bits. Those are the bits
    // that disappear when the request carries neither policy nor nonce.
    EXPECT_EQ(v->flags, 0x6Eu);
    EXPECT_EQ(OBJ_compare(v->policy, object(kPolicy).get()), 0);
    EXPECT_EQ(ASN1_INTEGER_value(v->nonce), 0x1234567);
    // A fatal assertion, because the comparison below reads 32 bytes from both buffers.
    ASSERT_EQ(v->imprint_len, 32u);
    EXPECT_TRUE(std::equal(v->imprint, v->imprint + 32, full->msg_imprint->hashed_msg->data));
    EXPECT_EQ(X509_ALGOR_compare(v->md_alg, full->msg_imprint->hash_algo), 0);

    // The same context, reused for a request without policy and nonce.
    Req bare = make_request(Ask{.nonce = 0});
    // Given an existing context, the call refills it and returns the same pointer, so v stays the
    // only owner. The policy and nonce of the first request must be gone afterwards, or they would
    // be compared with tokens that were never asked to carry them.
    ASSERT_EQ(TS_REQ_make_verify_ctx(bare.get(), v.get()), v.get());
    EXPECT_EQ(v->flags, 0x4Au);
    EXPECT_EQ(v->policy, nullptr);
    EXPECT_EQ(v->nonce, nullptr);

    Req empty = make_request(Ask{});
    // A request with an empty imprint leaves nothing to compare a token with, so no context is
    // made at all.
    TS_MSG_IMPRINT_assign_msg(empty->msg_imprint, nullptr, 0);
    EXPECT_EQ(TS_REQ_make_verify_ctx(empty.get(), nullptr), nullptr);
}

// A context made from a request does not check the signature: a token
// whose signature is spoiled passes until TS_CHECK_SIGNATURE is added.
TEST_F(Verifying, SignatureIsCheckedOnlyWhenAsked) {
    Exchange e = exchange();
    // The spoiled response is a decoded copy, which keeps the one in e intact for the last check.
    Resp spoiled = resp_from(der_of(e.resp.get()));
    ASSERT_NE(spoiled, nullptr);
    ASN1_OCTET_STRING* sig = signer_info(spoiled.get())->enc_digest;
    // One bit in the middle of the signature changes while its length stays, so the response can
    // still be encoded and parsed.
    sig->data[sig->length / 2] ^= 0x01;
    VerifyCtx v(TS_REQ_make_verify_ctx(e.req.get(), nullptr));
    ASSERT_NE(v, nullptr);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), spoiled.get(), &errors), 1) << reasons_text(errors);
    // The context takes over the store, hence the release from the smart pointer. It has to be in
    // place before the signature check is switched on, since the signer's chain is verified
    // against it.
    TS_VERIFY_CTX_use_store(v.get(), store_of(*pki).release());
    TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_SIGNATURE);
    EXPECT_EQ(check(v.get(), spoiled.get(), &errors), 0);
    EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_SIGNATURE_FAILURE)) << reasons_text(errors);
    // The same context accepts the untouched response. This shows that the failure above came from
    // the signature and not from the store or the added flag.
    EXPECT_EQ(check(v.get(), e.resp.get(), &errors), 1) << reasons_text(errors);
}

TEST_F(Verifying, EveryCheckPassesOnAGoodResponse) {
    // Both TSA signers of the PKI go through the same checks.
    for (const Made* signer : {&pki->tsa, &pki->tsa_rsa}) {
        const Ask a{.policy = kPolicy};
        Exchange e = exchange(a, signer, TS_RESP_FLAG_TSA_NAME);
        VerifyCtx v = verify_ctx_for(e.req.get(), *pki);
        ASSERT_NE(v, nullptr);
        TS_VERIFY_CTX_use_data(v.get(), BIO_new_mem_buf(a.data.data(), int(a.data.size())));
        // The flag passed to exchange puts the authority's name into the token, and that name
        // becomes the expected one. It is cloned because the context and the response each free
        // their own.
        v->tsa_name = GENERAL_NAME_clone(TS_RESP_tst_info_of(e.resp.get())->tsa);
        TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_DATA | TS_CHECK_TSA_NAME);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), e.resp.get(), &errors), 1) << reasons_text(errors);
        EXPECT_EQ(TS_RESP_check_token(v.get(), TS_RESP_token_of(e.resp.get())), 0);  // the data BIO is used up
        BIO* again = BIO_new_mem_buf(a.data.data(), int(a.data.size()));
        // The spent BIO is released by hand before its pointer is replaced. With a fresh one over
        // the same bytes the token passes again, so the failure before came only from the data
        // having been read to its end.
        BIO_release_chain(v->data);
        TS_VERIFY_CTX_use_data(v.get(), again);
        EXPECT_EQ(TS_RESP_check_token(v.get(), TS_RESP_token_of(e.resp.get())), 1);
    }
}

// Where a changed byte lands decides the reason.
TEST_F(Verifying, ChangedDataTokenOrSignerFails) {
    const Ask a{.policy = kPolicy};
    Exchange e = exchange(a);
    // The encoded response is the common starting point. Each row changes its own copy, so the
    // changes do not add up.
    const Bytes good = der_of(e.resp.get());
    const Bytes tsa_der = der_of(pki->tsa.x(), X509_to_der);
    // The change function is given the encoded response, the data to be hashed and the context,
    // and each row alters just one of the three.
    struct Row {
        const char* what;
        std::function<void(Bytes& resp, std::string& data, TS_VERIFY_CTX* v)> change;
        int lib;
        int reason;
    };
    // Flips the lowest bit of the byte at the offset within the first match of the needle. The
    // offset must be smaller than the needle. The assertion leaves only this lambda, so a needle
    // that is not found fails the test but the row still runs on.
    auto flip_at = [](Bytes& b, const Bytes& needle, size_t offset) {
        auto it = std::search(b.begin(), b.end(), needle.begin(), needle.end());
        ASSERT_NE(it, b.end());
        *(it + std::ptrdiff_t(offset)) ^= 0x01;
    };
    // The serial is found by its DER form 02 02 03 e8, an INTEGER of two bytes with the value
    // 1000. Flipping the low bit at offset 3 gives e9, or 1001, so the encoding stays valid and
    // only the signature can notice. The third byte from the end of a certificate lies in the CA's
    // signature over it, so there the chain fails and not the token's own signature.
    const Row rows[] = {
        {"a byte of the data", [](Bytes&, std::string& d, TS_VERIFY_CTX*) { d[3] ^= 0x20; }, kLibTs,
         TS_R_MESSAGE_IMPRINT_MISMATCH},
        {"the serial inside the signed token info",
         [&](Bytes& r, std::string&, TS_VERIFY_CTX*) { flip_at(r, {0x02, 0x02, 0x03, 0xe8}, 3); }, kLibTs,
         TS_R_SIGNATURE_FAILURE},
        {"a byte of the signer's certificate",
         [&](Bytes& r, std::string&, TS_VERIFY_CTX*) { flip_at(r, tsa_der, tsa_der.size() - 3); }, kLibTs,
         TS_R_CERTIFICATE_VERIFY_ERROR},
        {"the expected nonce", [](Bytes&, std::string&, TS_VERIFY_CTX* v) { ASN1_INTEGER_assign_long(v->nonce, 7); },
         kLibTs, TS_R_NONCE_MISMATCH},
        {"the expected policy",
         [](Bytes&, std::string&, TS_VERIFY_CTX* v) {
             // The context owns its policy, so the old object is destroyed before the pointer is
             // overwritten.
             ASN1_OBJECT_destroy(v->policy);
             v->policy = OBJ_txt2obj(kOtherPolicy, 1);
         },
         kLibTs, TS_R_POLICY_MISMATCH},
        {"the expected imprint", [](Bytes&, std::string&, TS_VERIFY_CTX* v) { v->imprint[0] ^= 0x80; }, kLibTs,
         TS_R_MESSAGE_IMPRINT_MISMATCH},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Bytes der = good;
        std::string data = a.data;
        VerifyCtx v = verify_ctx_for(e.req.get(), *pki);
        ASSERT_NE(v, nullptr);
        // The change has to come before the BIO is made over the data and before the response is
        // parsed, because both are built from the changed bytes.
        row.change(der, data, v.get());
        TS_VERIFY_CTX_use_data(v.get(), BIO_new_mem_buf(data.data(), int(data.size())));
        TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_DATA);
        // Every changed response must still parse. Otherwise the row would test the decoder and
        // not the check.
        Resp resp = resp_from(der);
        ASSERT_NE(resp, nullptr);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
        EXPECT_TRUE(has_reason(errors, row.lib, row.reason)) << reasons_text(errors);
    }
}

// A certificate with the signer's issuer, serial number and key but
// another subject verifies and signs alike: only the signing-certificate
// attribute tells it from the one the token was made with.
TEST_F(Verifying, SignerOtherThanTheAttributeNamesFails) {
    Exchange e = exchange();
    Cert x(X509_create());
    ASSERT_TRUE(x != nullptr);
    {
        // The twin: the TSA's certificate with another subject, signed by the CA.
        Cert copy(X509_clone(pki->tsa.x()));
        // The clone keeps the certificate shared through the PKI unchanged.
        ASSERT_NE(copy, nullptr);
        X509_NAME* name = X509_NAME_create();
        X509_NAME_append_by_txt(name, "CN", V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char*>("Twin"), -1,
                                -1, 0);
        // The subject setter makes its own copy of the name, which is why the local one is
        // released straight after.
        ASSERT_EQ(X509_set1_subject(copy.get(), name), 1);
        X509_NAME_release(name);
        // The subject is part of what the CA signs. Without a new signature the chain would fail
        // first and the attribute would never be reached.
        ASSERT_GT(X509_sign(copy.get(), pki->ca.k(), EVP_builtin_sha256()), 0);
        x = std::move(copy);
    }
    // A reference to the token's own list, so the swap happens inside the response. The
    // certificates are not covered by the signer's signature, which therefore stays valid.
    VARNEL_PTR_STACK*& certs = TS_RESP_token_of(e.resp.get())->d.sign->cert;
    auto* original = static_cast<X509*>(VARNEL_sk_value(certs, 0));
    // The list takes over the twin's reference. The original is no longer reachable through the
    // list after this, so its reference is dropped by hand.
    VARNEL_sk_set(certs, 0, x.release());
    X509_release(original);
    // Encoding and parsing again makes the check work on a response as it would arrive, with
    // nothing left over from the one that was edited.
    Resp swapped = resp_from(der_of(e.resp.get()));
    ASSERT_NE(swapped, nullptr);
    VerifyCtx v = verify_ctx_for(e.req.get(), *pki);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), swapped.get(), &errors), 0);
    EXPECT_TRUE(has_reason(errors, kLibEss, 104)) << reasons_text(errors);  // ess cert id not found
}

TEST_F(Verifying, RejectionReportsStatusTextsAndFailureBits) {
    // Names come out in bit order and not in the order they were set: bits 25 and 17 are reported
    // as addInfoNotAvailable, then systemFailure. A bit without a name, such as 3, is left out,
    // and if no name remains the list reads unspecified. A status without a name, such as 7, is
    // reported as an unknown code.
    struct Row {
        long status;
        std::vector<const char*> texts;
        std::vector<int> bits;
        const char* data;
    } rows[] = {
        {2, {"bad", "worse"}, {0, 5}, "status code: rejection, status text: bad/worse, failure codes: badAlg,badDataFormat"},
        {7, {}, {}, "status code: unknown code, status text: unspecified, failure codes: unspecified"},
        {3, {"later"}, {3}, "status code: waiting, status text: later, failure codes: unspecified"},
        {5, {}, {25, 17}, "status code: revocationNotification, status text: unspecified, failure codes: "
                          "addInfoNotAvailable,systemFailure"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.data);
        Resp resp(TS_RESP_create());
        TS_STATUS_INFO* si = TS_RESP_status_info_of(resp.get());
        ASSERT_EQ(TS_STATUS_INFO_assign_status(si, row.status), 1);
        for (const char* t : row.texts) {
            ASN1_UTF8STRING* u = ASN1_UTF8STRING_create();
            ASN1_STRING_set(u, t, -1);
            // The list is made only when there is a text, so rows without texts keep a null
            // pointer and cover that case of the report. The failure bits below are handled the
            // same way.
            if (si->text == nullptr) si->text = VARNEL_sk_create_empty();
            VARNEL_sk_append(si->text, u);
        }
        for (int b : row.bits) {
            if (si->failure_info == nullptr) si->failure_info = ASN1_BIT_STRING_create();
            ASN1_BIT_STRING_set_bit(si->failure_info, b, 1);
        }
        // A context without flags or expectations is enough, because the status is examined
        // whatever checks were asked for.
        VerifyCtx v(TS_VERIFY_CTX_new());
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
        ASSERT_TRUE(has_reason(errors, kLibTs, TS_R_NO_TIME_STAMP_TOKEN)) << reasons_text(errors);
        EXPECT_EQ(data_of(errors, kLibTs, TS_R_NO_TIME_STAMP_TOKEN), row.data);
    }
}

TEST_F(Verifying, TokenWithoutNonceFailsTheNonceCheck) {
    // A nonce of 0 makes a request without one, so the context derived from it expects none
    // either. The expected nonce and its flag are then added by hand, which leaves a token that
    // has nothing to compare.
    Exchange e = exchange(Ask{.nonce = 0});
    VerifyCtx v(TS_REQ_make_verify_ctx(e.req.get(), nullptr));
    v->nonce = integer(99).release();
    TS_VERIFY_CTX_or_flags(v.get(), TS_CHECK_NONCE);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), e.resp.get(), &errors), 0);
    EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_NONCE_NOT_RETURNED)) << reasons_text(errors);
}

// The signer check alone checks the signature only when the token names
// its authority, and then the name must be the signer's.
TEST_F(Verifying, SignerCheckNeedsTheSignatureOnlyWithANamedAuthority) {
    for (bool named : {false, true}) {
        SCOPED_TRACE(named);
        Exchange e = exchange(Ask{}, nullptr, named ? TS_RESP_FLAG_TSA_NAME : 0);
        ASN1_OCTET_STRING* sig = signer_info(e.resp.get())->enc_digest;
        // The signature is spoiled in both rounds. Only the round whose token names its authority
        // may notice, since the other has no name to tie to a signer.
        sig->data[sig->length / 2] ^= 0x01;
        Resp spoiled = resp_from(der_of(e.resp.get()));
        ASSERT_NE(spoiled, nullptr);
        VerifyCtx v(TS_VERIFY_CTX_new());
        TS_VERIFY_CTX_use_store(v.get(), store_of(*pki).release());
        // Assigning replaces all flags, so the signature check is not requested here and can only
        // run as a part of the signer check.
        TS_VERIFY_CTX_assign_flags(v.get(), TS_CHECK_SIGNER);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), spoiled.get(), &errors), named ? 0 : 1) << reasons_text(errors);
        if (named) {
            EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_SIGNATURE_FAILURE)) << reasons_text(errors);
        }
    }
    // A good token naming someone else: the cached token info is changed,
    // the signed content is not.
    Exchange e = exchange(Ask{}, nullptr, TS_RESP_FLAG_TSA_NAME);
    GENERAL_NAME* tsa = TS_RESP_tst_info_of(e.resp.get())->tsa;
    // The token info owns its name, so the old one is released before the CA's subject takes its
    // place. That is a well-formed name, but not the signer's.
    X509_NAME_release(tsa->d.directoryName);
    tsa->d.directoryName = X509_NAME_clone(X509_get0_subject(pki->ca.x()));
    VerifyCtx v(TS_VERIFY_CTX_new());
    TS_VERIFY_CTX_use_store(v.get(), store_of(*pki).release());
    TS_VERIFY_CTX_assign_flags(v.get(), TS_CHECK_SIGNER);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), e.resp.get(), &errors), 0);
    EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_TSA_NAME_MISMATCH)) << reasons_text(errors);
}

// The expected name matches the signer's subject or a subject alternative
// name.
TEST_F(Verifying, ExpectedAuthorityNameMustNameTheSigner) {
    Exchange e = exchange(Ask{}, &pki->tsa_alt);
    // The two alternative names of the certificate must match by type and value. The third has a
    // valid type but a value the certificate does not hold.
    struct Row {
        int type;
        const char* value;
        int ok;
    } rows[] = {{GEN_DNS, "tsa.test", 1}, {GEN_EMAIL, "tsa@tsa.test", 1}, {GEN_DNS, "other.test", 0}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.value);
        VerifyCtx v(TS_VERIFY_CTX_new());
        TS_VERIFY_CTX_use_store(v.get(), store_of(*pki).release());
        TS_VERIFY_CTX_assign_flags(v.get(), TS_CHECK_TSA_NAME);
        v->tsa_name = GENERAL_NAME_create();
        ASN1_IA5STRING* s = ASN1_IA5STRING_create();
        ASN1_STRING_set(s, row.value, -1);
        // The string passes to the general name, and the name belongs to the context, so neither
        // is freed in the loop.
        GENERAL_NAME_set0_content(v->tsa_name, row.type, s);
        std::vector<Queued> errors;
        EXPECT_EQ(check(v.get(), e.resp.get(), &errors), row.ok) << reasons_text(errors);
        if (!row.ok) {
            EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_TSA_UNTRUSTED)) << reasons_text(errors);
        }
    }
    VerifyCtx v(TS_VERIFY_CTX_new());
    TS_VERIFY_CTX_use_store(v.get(), store_of(*pki).release());
    TS_VERIFY_CTX_assign_flags(v.get(), TS_CHECK_TSA_NAME);
    v->tsa_name = GENERAL_NAME_create();
    // A directory name is compared with the certificate's subject. It is cloned because the setter
    // takes ownership, while the subject still belongs to the certificate.
    GENERAL_NAME_set0_content(v->tsa_name, GEN_DIRNAME, X509_NAME_clone(X509_get0_subject(pki->tsa_alt.x())));
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), e.resp.get(), &errors), 1) << reasons_text(errors);
}

TEST_F(Verifying, SignerWithoutTheTimeStampPurposeFailsTheChain) {
    Responder r(pki->tsa, *pki);
    // The responder refuses such a signer; set it behind its back.
    X509_add_ref(pki->plain.x());
    // The context drops its signer reference when it is destroyed. The extra reference taken above
    // pays for that, and the old signer's reference is released before its pointer is lost.
    X509_release(r.get()->signer_cert);
    r.get()->signer_cert = pki->plain.x();
    // The key has to change together with the certificate. With the TSA's key the signature would
    // not fit the certificate, and the purpose would not be what fails.
    TS_RESP_CTX_use_signer_key(r.get(), pki->plain.k());
    Req req = make_request(Ask{});
    Resp resp = r.answer(req.get());
    ASSERT_NE(resp, nullptr);
    ASSERT_EQ(status_of(resp.get()), TS_STATUS_GRANTED);
    VerifyCtx v = verify_ctx_for(req.get(), *pki);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
    ASSERT_TRUE(has_reason(errors, kLibTs, TS_R_CERTIFICATE_VERIFY_ERROR)) << reasons_text(errors);
    // Searching backwards from position 0 tests for a prefix. The rest is the verifier's own
    // wording, which is not fixed here.
    EXPECT_EQ(data_of(errors, kLibTs, TS_R_CERTIFICATE_VERIFY_ERROR).rfind("Verify error:", 0), 0u);
}

// An expected algorithm with an explicit NULL parameter matches one
// without; any other parameter does not.
TEST_F(Verifying, ImprintAlgorithmParameterAbsentOrNull) {
    Req req = make_request(Ask{});
    // The undefined type removes the parameter from the request, and the responder carries the
    // algorithm into the token as it was asked.
    X509_ALGOR_assign(req->msg_imprint->hash_algo, OBJ_nid2obj(EVP_MD_nid_of(EVP_builtin_sha256())), V_ASN1_UNDEF,
                      nullptr);
    Responder r(pki->tsa, *pki);
    Resp resp = r.answer(req.get());
    ASSERT_NE(resp, nullptr);
    ASSERT_EQ(TS_RESP_tst_info_of(resp.get())->msg_imprint->hash_algo->parameter, nullptr);
    Req with_null = make_request(Ask{});
    VerifyCtx v(TS_REQ_make_verify_ctx(with_null.get(), nullptr));
    // A default request has an explicit NULL parameter, so the two sides really differ in form
    // before the check is expected to pass.
    ASSERT_NE(v->md_alg->parameter, nullptr);
    std::vector<Queued> errors;
    EXPECT_EQ(check(v.get(), resp.get(), &errors), 1) << reasons_text(errors);
    // The digest stays the same and only the parameter becomes an INTEGER, so the parameter alone
    // causes the mismatch.
    X509_ALGOR_assign(v->md_alg, OBJ_nid2obj(EVP_MD_nid_of(EVP_builtin_sha256())), V_ASN1_INTEGER,
                      integer(0).release());
    EXPECT_EQ(check(v.get(), resp.get(), &errors), 0);
    EXPECT_TRUE(has_reason(errors, kLibTs, TS_R_MESSAGE_IMPRINT_MISMATCH)) << reasons_text(errors);
}

TEST_F(Verifying, SignatureChecksOfTheTokenItself) {
    Exchange e = exchange();
    PKCS7* token = TS_RESP_token_of(e.resp.get());
    Store store = store_of(*pki);
    X509* signer = nullptr;
    // On success the signer is returned with a reference of its own, which the caller must
    // release. Passing null, as below, asks for no signer.
    ASSERT_EQ(TS_RESP_verify_signature(token, nullptr, store.get(), &signer), 1);
    ASSERT_NE(signer, nullptr);
    EXPECT_EQ(X509_compare(signer, pki->tsa.x()), 0);
    X509_release(signer);

    struct Row {
        const char* what;
        // The holder owns whatever token a row builds, and the returned pointer is only borrowed
        // from it. The first row leaves the holder empty and returns null.
        std::function<PKCS7*(P7&)> make;
        int reason;
    } rows[] = {
        {"no token", [](P7&) -> PKCS7* { return nullptr; }, TS_R_INVALID_NULL_POINTER},
        {"data, not signed data",
         [](P7& p) {
             p.reset(PKCS7_create());
             PKCS7_set_type(p.get(), NID_pkcs7_data);
             return p.get();
         },
         TS_R_WRONG_CONTENT_TYPE},
        {"two signers",
         [&](P7& p) {
             // Work on a decoded copy, since the original token is needed again by the next row.
             p = p7_from(der_of(token));
             PKCS7_add_signature(p.get(), pki->tsa.x(), pki->tsa.k(), EVP_builtin_sha256());
             return p.get();
         },
         TS_R_THERE_MUST_BE_ONE_SIGNER},
        {"detached content",
         [&](P7& p) {
             p = p7_from(der_of(token));
             ASN1_TYPE_destroy(p->d.sign->contents->d.other);
             // The pointer is cleared after the content is destroyed, because the holder frees the
             // rest of the token later and would free it twice.
             p->d.sign->contents->d.other = nullptr;
             return p.get();
         },
         TS_R_NO_CONTENT},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        P7 holder;
        PKCS7* t = row.make(holder);
        ERR_empty_queue();
        EXPECT_EQ(TS_RESP_verify_signature(t, nullptr, store.get(), nullptr), 0);
        const auto errors = drain_errors();
        EXPECT_TRUE(has_reason(errors, kLibTs, row.reason)) << reasons_text(errors);
    }
    // Without its certificates the token's signer comes from the caller's.
    Exchange bare = exchange(Ask{.cert_req = false});
    // The response was asked for without certificates, so an empty list leaves the signer unknown
    // and the check fails. It passes once the TSA's certificate is in the list.
    VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
    EXPECT_EQ(TS_RESP_verify_signature(TS_RESP_token_of(bare.resp.get()), certs, store.get(), nullptr), 0);
    VARNEL_sk_append(certs, pki->tsa.x());
    VARNEL_sk_append(certs, pki->ca.x());
    EXPECT_EQ(TS_RESP_verify_signature(TS_RESP_token_of(bare.resp.get()), certs, store.get(), nullptr), 1);
    // This frees the list alone. The certificates were added without extra references and still
    // belong to the PKI.
    VARNEL_sk_release(certs);
}

TEST_F(Verifying, ContextOwnsWhatItHolds) {
    VerifyCtx v(TS_VERIFY_CTX_new());
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(TS_VERIFY_CTX_or_flags(v.get(), 0x3), 0x3);
    // Assigning replaces where the call before it adds: the result is 0x10 and not 0x13.
    EXPECT_EQ(TS_VERIFY_CTX_assign_flags(v.get(), 0x10), 0x10);
    BIO* data = BIO_create(BIO_sink_memory());
    EXPECT_EQ(TS_VERIFY_CTX_use_data(v.get(), data), data);
    X509_STORE* store = X509_STORE_new();
    EXPECT_EQ(TS_VERIFY_CTX_use_store(v.get(), store), store);
    VARNEL_PTR_STACK* certs = VARNEL_sk_create_empty();
    // The context releases the certificates along with the list, so the list needs a reference of
    // its own or the PKI would lose its CA.
    X509_add_ref(pki->ca.x());
    VARNEL_sk_append(certs, pki->ca.x());
    EXPECT_EQ(TS_VERIFY_CTX_use_certs(v.get(), certs), certs);
    auto* first = static_cast<unsigned char*>(VARL_malloc(4));
    auto* second = static_cast<unsigned char*>(VARL_malloc(8));
    TS_VERIFY_CTX_use_imprint(v.get(), first, 4);
    EXPECT_EQ(TS_VERIFY_CTX_use_imprint(v.get(), second, 8), second);  // the first is freed
    EXPECT_EQ(v->imprint_len, 8u);
    // Clearing frees the contents but keeps the context itself, which v destroys later. Both calls
    // also accept null, as the last two lines show.
    TS_VERIFY_CTX_clear(v.get());
    EXPECT_EQ(v->flags, 0u);
    EXPECT_EQ(v->data, nullptr);
    EXPECT_EQ(v->store, nullptr);
    EXPECT_EQ(v->imprint, nullptr);
    TS_VERIFY_CTX_clear(nullptr);
    TS_VERIFY_CTX_destroy(nullptr);
}

}  // namespace
