// SCT evaluation: SCTs signed by a P-256 test log over the RFC 6962 3.2
// signed data of X.509 and precertificate entries, and the statuses of
// every verdict.
#include <gtest/gtest.h>

#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/stack.h"
#include "internal/x509.h"
#include "tests/ct_log/ct_keys.h"
#include "tests/ct_log/sct_fixtures.h"
#include "tests/x509/x509_fixtures.h"
#include "varnel/bio.h"
#include "varnel/objects.h"
#include "internal/runtime.h"

namespace {

using namespace ct_test;
using x509_test::pkits;

// NIDs of the two extensions that evaluation must leave out of a precertificate's signed data.
constexpr int kPrecertScts = 951, kPoison = 952;

// Drops one reference, so a certificate that a policy context also holds lives on until the
// context lets go.
struct CertFree {
    void operator()(X509* x) const { X509_release(x); }
};
using Cert = std::unique_ptr<X509, CertFree>;

// The first element inside the outer SEQUENCE of a DER certificate.
Bytes tbs_of(const Bytes& cert) {
    // Reads the DER header at `at`, stores the content length in *len and returns the header's own
    // size. It expects a one-byte tag and a definite length.
    auto header = [&](size_t at, size_t* len) {
        size_t n = cert[at + 1];
        size_t hdr = 2;
        // Long form: the low seven bits count the length bytes that follow. For 30 82 05 10, k is
        // 2, n becomes 0x0510 and hdr becomes 4.
        if (n & 0x80) {
            const size_t k = n & 0x7f;
            n = 0;
            for (size_t i = 0; i < k; i++) n = n << 8 | cert[at + 2 + i];
            hdr += k;
        }
        *len = n;
        return hdr;
    };
    size_t outer = 0, inner = 0;
    // The size of the outer header is also the offset of the first inner element.
    const size_t at = header(0, &outer);
    const size_t h = header(at, &inner);
    // The inner header is copied too, since the log signs the complete TBSCertificate encoding,
    // not just its contents.
    return Bytes(cert.begin() + static_cast<long>(at), cert.begin() + static_cast<long>(at + h + inner));
}

// A copy of `x` with one more extension, written out and read back so that
// its saved encoding holds the extension.
Cert with_extension(const X509* x, int nid, const Bytes& value, int copies = 1) {
    // Works on a clone, so the fixture's certificate keeps its own extensions. With copies above 1
    // the same extension is repeated, which makes a certificate that evaluation cannot prepare.
    Cert c(X509_clone(x));
    for (int i = 0; i < copies; i++) {
        X509_EXTENSION* ext = X509_EXTENSION_create();
        ext->object = OBJ_nid2obj(nid);
        ASN1_OCTET_STRING_assign(&ext->value, value.data(), static_cast<int>(value.size()));
        // ext is not released here; from now on it belongs to the certificate's extension list.
        VARNEL_sk_append(c->cert_info.extensions, ext);
    }
    // Without this mark the encoder could write the saved bytes again, and the new extension would
    // be missing from the output.
    c->cert_info.enc.modified = 1;
    return Cert(x509_test::decode(x509_test::encode(c.get())));
}

// RFC 6962 3.2: the digitally-signed CertificateTimestamp.
Bytes signed_data(uint64_t ts, int entry_type, const Bytes& issuer_hash, const Bytes& entry, const Bytes& ext) {
    // Version v1 and signature type certificate_timestamp, both zero.
    Bytes b{0, 0};
    // The timestamp in milliseconds, eight bytes with the highest first.
    for (int i = 7; i >= 0; i--) b.push_back(static_cast<uint8_t>(ts >> (8 * i)));
    put16(b, static_cast<size_t>(entry_type));
    // A precertificate entry puts the 32-byte hash of the issuer's key before the TBSCertificate;
    // an X.509 entry goes straight to the certificate.
    if (entry_type == 1) b.insert(b.end(), issuer_hash.begin(), issuer_hash.end());
    // The entry length takes three bytes: a length of 0x012345 gives 01 here and 23 45 from put16.
    b.push_back(static_cast<uint8_t>(entry.size() >> 16));
    put16(b, entry.size() & 0xffff);
    b.insert(b.end(), entry.begin(), entry.end());
    // The extension length is written even when ext is empty, as 00 00.
    put16(b, ext.size());
    b.insert(b.end(), ext.begin(), ext.end());
    return b;
}

// Sets up one log with a fresh key, a store that holds it, and a policy context with a fixed time.
// A test picks the certificates with use(), signs an SCT with make_sct() and evaluates it against
// ctx_. The library must rebuild the same signed data from the certificates, or the signature
// fails.
class CtEvaluateTest : public testing::Test {
protected:
    void SetUp() override {
        ERR_empty_queue();
        leaf_der_ = pkits("GoodCACert");
        leaf_.reset(x509_test::decode(leaf_der_));
        issuer_.reset(x509_test::decode(pkits("TrustAnchorRootCertificate")));
        ASSERT_NE(leaf_, nullptr);
        ASSERT_NE(issuer_, nullptr);
        // Precertificate entries name the issuer by the SHA-256 of its DER key info, so the hash
        // is made from the same encoding here.
        unsigned char* spki = nullptr;
        const int n = X509_PUBKEY_to_der(X509_get0_pubkey_info(issuer_.get()), &spki);
        ASSERT_GT(n, 0);
        issuer_hash_ = sha256(Bytes(spki, spki + n));
        VARL_free(spki);

        key_ = new_log_key();
        // RFC 6962 defines a log's id as the SHA-256 of its key info; evaluation finds the log in
        // the store by this value.
        log_id_ = sha256(spki_of(key_));
        store_ = CTLOG_STORE_create();
        // The log takes over key_ and the store takes over the log, which is why TearDown destroys
        // just the context and the store.
        CTLOG* log = CTLOG_create(key_, "Test log");
        ASSERT_NE(log, nullptr);
        ASSERT_EQ(VARNEL_sk_append(store_->logs, log), 1);
        ctx_ = CT_POLICY_EVAL_CTX_create();
        CT_POLICY_EVAL_CTX_use_log_store(ctx_, store_);
        // A fixed time keeps the verdicts on timestamps independent of the clock.
        CT_POLICY_EVAL_CTX_set_eval_time(ctx_, kNow);
    }
    void TearDown() override {
        // The context goes first because it still points to the store.
        CT_POLICY_EVAL_CTX_destroy(ctx_);
        CTLOG_STORE_destroy(store_);
        ERR_empty_queue();
    }
    // An SCT of the test log over `entry`, from the wire so that every
    // field is as a peer would send it.
    Sct make_sct(uint64_t ts, int entry_type, const Bytes& entry, const Bytes& ext = {}) {
        // The signature covers whatever entry the caller passes, so a test can get a well-formed
        // SCT that does not match its certificate.
        const Bytes sig = sign(key_, signed_data(ts, entry_type, issuer_hash_, entry, ext));
        Bytes wire = v1_sct(ts, ext, sig);
        // Byte 0 of the wire form is the version and the next 32 are the log id; the fixture's id
        // is replaced by that of the test log.
        std::copy(log_id_.begin(), log_id_.end(), wire.begin() + 1);
        const unsigned char* p = wire.data();
        Sct s(o2i_SCT(nullptr, &p, wire.size()));
        EXPECT_NE(s, nullptr);
        // The wire form does not carry the entry type, so it has to be set after decoding.
        SCT_set_log_entry_type(s.get(), entry_type);
        return s;
    }
    // The context takes its own references and the caller keeps its own. A null issuer is allowed
    // and leaves the context without one.
    void use(X509* leaf, X509* issuer) {
        ASSERT_EQ(CT_POLICY_EVAL_CTX_set1_leaf_cert(ctx_, leaf), 1);
        ASSERT_EQ(CT_POLICY_EVAL_CTX_set1_issuer_cert(ctx_, issuer), 1);
    }

    // Milliseconds since the epoch, the unit of SCT timestamps.
    static constexpr uint64_t kNow = 1700000000000ULL;
    Bytes leaf_der_, issuer_hash_, log_id_;
    Cert leaf_, issuer_;
    EVP_PKEY* key_ = nullptr;
    CTLOG_STORE* store_ = nullptr;
    CT_POLICY_EVAL_CTX* ctx_ = nullptr;
};

TEST_F(CtEvaluateTest, X509EntryValidForItsCertificateOnly) {
    use(leaf_.get(), issuer_.get());
    // One second before the evaluation time, and with extension bytes, so that a non-empty
    // extension field is part of the verified data.
    Sct s = make_sct(kNow - 1000, 0, leaf_der_, tamzel_test::hex("0102"));
    EXPECT_EQ(SCT_evaluate(s.get(), ctx_), 1);
    EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_VALID);
    EXPECT_STREQ(SCT_status_text(s.get()), "valid");

    // Another certificate: the signature no longer verifies.
    Cert other(x509_test::decode(pkits("TrustAnchorRootCertificate")));
    use(other.get(), issuer_.get());
    EXPECT_EQ(SCT_evaluate(s.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_INVALID);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_INVALID_SIGNATURE);

    // A changed SCT field fails too, and the change cleared the status.
    use(leaf_.get(), issuer_.get());
    // One millisecond later is still in the past, so the failure comes from the signature and not
    // from the time check.
    SCT_assign_timestamp(s.get(), kNow - 999);
    EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_NOT_SET);
    EXPECT_EQ(SCT_evaluate(s.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_INVALID);
}

TEST_F(CtEvaluateTest, PrecertificateEntriesAreCheckedWithoutTheirExtension) {
    // Signed over the original TBSCertificate, which lacks the added extension. Evaluation can
    // succeed only if it removes that extension and re-encodes the rest to exactly these bytes.
    const Bytes tbs = tbs_of(leaf_der_);
    for (int nid : {kPrecertScts, kPoison}) {
        SCOPED_TRACE(nid);
        Cert pre = with_extension(leaf_.get(), nid, nid == kPoison ? tamzel_test::hex("0500") : tamzel_test::hex("0400"));
        ASSERT_NE(pre, nullptr);
        // Makes sure the extension really is in the encoding; otherwise the checks below would
        // pass with nothing to remove.
        ASSERT_NE(x509_test::encode(pre.get()), leaf_der_);
        use(pre.get(), issuer_.get());
        Sct s = make_sct(kNow, 1, tbs);
        EXPECT_EQ(SCT_evaluate(s.get(), ctx_), 1);
        EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_VALID);
        // The same SCT over the wrong issuer's key hash fails.
        use(pre.get(), leaf_.get());
        EXPECT_EQ(SCT_evaluate(s.get(), ctx_), 0);
        EXPECT_EQ(SCT_status_of(s.get()), SCT_VALIDATION_STATUS_INVALID);
        ERR_empty_queue();
    }
    // The certificate the context holds is left as it was.
    Cert pre = with_extension(leaf_.get(), kPrecertScts, tamzel_test::hex("0400"));
    const Bytes before = x509_test::encode(pre.get());
    use(pre.get(), issuer_.get());
    Sct s = make_sct(kNow, 1, tbs);
    EXPECT_EQ(SCT_evaluate(s.get(), ctx_), 1);
    EXPECT_EQ(x509_test::encode(pre.get()), before);
}

TEST_F(CtEvaluateTest, StatusesWithoutAVerdictOnTheSignature) {
    // Without an issuer there is no key hash for the precertificate entry, so the signature cannot
    // be checked at all: unverified, not invalid.
    use(leaf_.get(), nullptr);
    Sct pre = make_sct(kNow, 1, tbs_of(leaf_der_));
    EXPECT_EQ(SCT_evaluate(pre.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(pre.get()), SCT_VALIDATION_STATUS_UNVERIFIED);
    EXPECT_STREQ(SCT_status_text(pre.get()), "unverified");

    // Two poison extensions: the certificate cannot be prepared.
    Cert twice = with_extension(leaf_.get(), kPoison, tamzel_test::hex("0500"), 2);
    use(twice.get(), issuer_.get());
    EXPECT_EQ(SCT_evaluate(pre.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(pre.get()), SCT_VALIDATION_STATUS_UNVERIFIED);

    // No log with the id.
    use(leaf_.get(), issuer_.get());
    Sct unknown = make_sct(kNow, 0, leaf_der_);
    unsigned char other[32];
    std::memset(other, 0x42, sizeof other);
    // The SCT is otherwise good, so the changed id alone decides the status.
    ASSERT_EQ(SCT_set1_log_id(unknown.get(), other, 32), 1);
    EXPECT_EQ(SCT_evaluate(unknown.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(unknown.get()), SCT_VALIDATION_STATUS_UNKNOWN_LOG);

    // A version other than v1: no lookup at all (no store either).
    const Bytes v2 = tamzel_test::hex("01 00 01 02");
    // Version byte 1 stands for v2; the decoder accepts it although the rest is not a v1 body.
    const unsigned char* p = v2.data();
    Sct later(o2i_SCT(nullptr, &p, v2.size()));
    CT_POLICY_EVAL_CTX_use_log_store(ctx_, nullptr);
    EXPECT_EQ(SCT_evaluate(later.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(later.get()), SCT_VALIDATION_STATUS_UNKNOWN_VERSION);
    EXPECT_STREQ(SCT_status_text(later.get()), "unknown version");
}

// The limit is inclusive: a timestamp equal to the evaluation time passes and one a millisecond
// later fails. The later SCT is properly signed, so its time is the sole cause.
TEST_F(CtEvaluateTest, FutureTimestamps) {
    use(leaf_.get(), issuer_.get());
    Sct at = make_sct(kNow, 0, leaf_der_);
    EXPECT_EQ(SCT_evaluate(at.get(), ctx_), 1);
    Sct later = make_sct(kNow + 1, 0, leaf_der_);
    EXPECT_EQ(SCT_evaluate(later.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(later.get()), SCT_VALIDATION_STATUS_INVALID);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_FUTURE_TIMESTAMP);

    // A new context allows 300 s of clock difference.
    const uint64_t now = static_cast<uint64_t>(static_cast<uint32_t>(tamzel::rt::time(nullptr)));
    CT_POLICY_EVAL_CTX* fresh = CT_POLICY_EVAL_CTX_create();
    const uint64_t t = CT_POLICY_EVAL_CTX_eval_time_of(fresh);
    // The context reads the clock itself, after now was taken. The upper bound leaves two seconds
    // for the clock to move on between the two readings.
    EXPECT_GE(t, (now + 300) * 1000);
    EXPECT_LE(t, (now + 302) * 1000);
    CT_POLICY_EVAL_CTX_use_log_store(fresh, store_);
    ASSERT_EQ(CT_POLICY_EVAL_CTX_set1_leaf_cert(fresh, leaf_.get()), 1);
    Sct edge = make_sct(t, 0, leaf_der_);
    EXPECT_EQ(SCT_evaluate(edge.get(), fresh), 1);
    Sct past = make_sct(t + 1000, 0, leaf_der_);
    EXPECT_EQ(SCT_evaluate(past.get(), fresh), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_FUTURE_TIMESTAMP);
    CT_POLICY_EVAL_CTX_destroy(fresh);
}

// A list gives 1 when no SCT in it fails, which includes an empty or null list, and 0 when one
// does. Each SCT still gets its own status.
TEST_F(CtEvaluateTest, ListEvaluation) {
    use(leaf_.get(), issuer_.get());
    SctList list(VARNEL_sk_create_empty());
    EXPECT_EQ(SCT_LIST_evaluate(list.get(), ctx_), 1);
    EXPECT_EQ(SCT_LIST_evaluate(nullptr, ctx_), 1);
    VARNEL_sk_append(list.get(), make_sct(kNow, 0, leaf_der_).release());
    // A null element is passed over but keeps its place, so the third SCT is at index 2.
    VARNEL_sk_append(list.get(), nullptr);
    // An X.509 entry signed over the TBSCertificate instead of the whole certificate, so its
    // signature cannot match.
    VARNEL_sk_append(list.get(), make_sct(kNow, 0, tbs_of(leaf_der_)).release());
    EXPECT_EQ(SCT_LIST_evaluate(list.get(), ctx_), 0);
    EXPECT_EQ(SCT_status_of(static_cast<SCT*>(VARNEL_sk_value(list.get(), 0))), SCT_VALIDATION_STATUS_VALID);
    EXPECT_EQ(SCT_status_of(static_cast<SCT*>(VARNEL_sk_value(list.get(), 2))), SCT_VALIDATION_STATUS_INVALID);
}

TEST_F(CtEvaluateTest, ErrorsLeaveTheStatus) {
    use(leaf_.get(), issuer_.get());
    SctList list(VARNEL_sk_create_empty());
    VARNEL_sk_append(list.get(), make_sct(kNow, 0, leaf_der_).release());
    VARNEL_sk_append(list.get(), make_sct(kNow, 0, leaf_der_).release());
    auto* second = static_cast<SCT*>(VARNEL_sk_value(list.get(), 1));
    // A status set by hand, different from NOT_SET, shows whether the failing run leaves the old
    // value alone or clears it.
    second->validation_status = SCT_VALIDATION_STATUS_INVALID;
    // A log key that cannot become a key info (no key material): an error,
    // not a verdict.
    auto* log = static_cast<CTLOG*>(VARNEL_sk_value(store_->logs, 0));
    // The store's log is changed in place, so its key must be put back before the second
    // evaluation and before TearDown frees the log.
    EVP_PKEY* saved = log->public_key;
    EVP_PKEY* empty = EVP_PKEY_new();
    ASSERT_EQ(EVP_PKEY_assign_type(empty, 408), 1);
    log->public_key = empty;
    EXPECT_EQ(SCT_LIST_evaluate(list.get(), ctx_), -1);
    log->public_key = saved;
    EVP_PKEY_release(empty);
    EXPECT_EQ(SCT_status_of(static_cast<SCT*>(VARNEL_sk_value(list.get(), 0))), SCT_VALIDATION_STATUS_NOT_SET);
    EXPECT_EQ(SCT_status_of(second), SCT_VALIDATION_STATUS_INVALID);
    // The same list passes once the key is back, so the error came from the key. A real verdict
    // now replaces the status set by hand.
    EXPECT_EQ(SCT_LIST_evaluate(list.get(), ctx_), 1);
    EXPECT_EQ(SCT_status_of(second), SCT_VALIDATION_STATUS_VALID);
}

// Drives an SCT_CTX directly, without a policy context, to see which check answers first as its
// fields are filled in one by one.
TEST_F(CtEvaluateTest, VerifyChecksInOrder) {
    Sct s = make_sct(kNow, 0, leaf_der_);
    SCT_CTX* sctx = SCT_CTX_new(nullptr, "provider=default");
    ASSERT_NE(sctx, nullptr);
    // No log key yet.
    EXPECT_EQ(SCT_CTX_verify(sctx, s.get()), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_NOT_SET);
    // Another log's key: the ids differ.
    EVP_PKEY* other = new_log_key();
    X509_PUBKEY* info = nullptr;
    ASSERT_EQ(X509_PUBKEY_set(&info, other), 1);
    ASSERT_EQ(sct_ctx_set_log_key(sctx, info), 1);
    // info and other are released at once, so sctx must not need the caller's references after the
    // key is set.
    X509_PUBKEY_release(info);
    EVP_PKEY_release(other);
    ASSERT_EQ(sct_ctx_set_cert(sctx, leaf_.get()), 1);
    sct_ctx_set_eval_time(sctx, kNow);
    EXPECT_EQ(SCT_CTX_verify(sctx, s.get()), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_LOG_ID_MISMATCH);
    // A precertificate entry needs the issuer key hash first.
    SCT_set_log_entry_type(s.get(), CT_LOG_ENTRY_TYPE_PRECERT);
    // The log ids still differ, yet the reason is NOT_SET: missing fields are reported before the
    // ids are compared.
    EXPECT_EQ(SCT_CTX_verify(sctx, s.get()), 0);
    EXPECT_EQ(newest_ct_reason(), CT_R_SCT_NOT_SET);
    SCT_CTX_destroy(sctx);
}

TEST_F(CtEvaluateTest, PrintingNamesTheLogFromTheStore) {
    Sct s = make_sct(kNow, 0, leaf_der_);
    BIO* b = BIO_create(BIO_sink_memory());
    SCT_write_text(s.get(), b, 0, store_);
    char buf[512] = {};
    // Reading one byte less than the zeroed buffer holds keeps the text terminated.
    BIO_read_bytes(b, buf, sizeof buf - 1);
    BIO_release(b);
    // The expected text stops before the id's bytes, because the log key, and with it the id, is
    // new in each run.
    EXPECT_NE(std::string(buf).find("v1 (0x0)\n    Log       : Test log\n    Log ID    : "), std::string::npos);
}

TEST_F(CtEvaluateTest, PolicyContextHoldsReferences) {
    X509* extra = x509_test::decode(leaf_der_);
    ASSERT_EQ(CT_POLICY_EVAL_CTX_set1_leaf_cert(ctx_, extra), 1);
    // One reference is the test's and one is the context's; setting another leaf below must give
    // the context's back.
    EXPECT_EQ(extra->references, 2);
    EXPECT_EQ(CT_POLICY_EVAL_CTX_get0_leaf_cert(ctx_), extra);
    ASSERT_EQ(CT_POLICY_EVAL_CTX_set1_leaf_cert(ctx_, leaf_.get()), 1);
    EXPECT_EQ(extra->references, 1);
    X509_release(extra);
    EXPECT_EQ(CT_POLICY_EVAL_CTX_log_store_of(ctx_), store_);
    EXPECT_EQ(CT_POLICY_EVAL_CTX_eval_time_of(ctx_), kNow);
}

}  // namespace
