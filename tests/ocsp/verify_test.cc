// Response and request verification: who may sign for whom, each flag's
// effect, and the freshness windows of single responses.
#include <vector>

#include "amiga/standin.h"
#include "ocsp/ocsp_der.h"
#include "ocsp/ocsp_pki.h"
#include "varnel/objects.h"

namespace {

using namespace ocsp_der;
using ocsp_pki::Made;

// Takes the queue oldest first, so the vector lists reasons in the order they were raised, and
// leaves the queue empty for the next check. The library part of a code is dropped.
std::vector<int> reasons() {
    std::vector<int> out;
    const char* file = nullptr;
    int line = 0;
    uint32_t code;
    while ((code = ERR_take_oldest_line(&file, &line)) != 0) out.push_back(static_cast<int>(ERR_REASON_ID(code)));
    return out;
}

// The newest reason, the queue emptied (a failed signature also leaves the
// reasons of the layers below).
int newest() {
    const int r = static_cast<int>(ERR_REASON_ID(static_cast<uint32_t>(ERR_peek_newest_code())));
    ERR_empty_queue();
    return r;
}

struct Verify : ocsp_pki::WithPki {
    // GoogleTest calls just the most derived SetUpTestSuite, and this one hides the base's, so it
    // must run the base's itself or the shared setup would be skipped. The same holds for the
    // teardown.
    static void SetUpTestSuite() {
        ocsp_pki::WithPki::SetUpTestSuite();
        stranger = new Made(ocsp_pki::issue("Stranger", 90, ocsp_pki::kCa, nullptr));
    }
    static void TearDownTestSuite() {
        ocsp_pki::WithPki::TearDownTestSuite();
        delete stranger;
        stranger = nullptr;
    }
    void SetUp() override {
        ocsp_pki::WithPki::SetUp();
        ASSERT_NE(stranger->cert, nullptr);
    }
    static inline Made* stranger = nullptr;  // a self-signed CA no store holds
};

// A certificate asked about and its issuer, under a digest (NULL: SHA-1).
struct Subject {
    X509* cert;
    X509* issuer;
    const EVP_MD* md = nullptr;
};

// A basic response about the subjects signed by signer; extra certificates
// ride along unless the flags leave them out.
Basic signed_by(const Made& signer, std::initializer_list<Subject> subjects, std::initializer_list<X509*> extra,
                unsigned long flags = 0) {
    Basic bs(OCSP_BASICRESP_create());
    for (const Subject& s : subjects) {
        // CertId releases the id at the end of each pass, so the response has to hold a copy of
        // its own. The checks are EXPECTs because a fatal ASSERT can't be used in a function that
        // returns a value.
        CertId id(OCSP_certid_for_cert(s.md, s.cert, s.issuer));
        EXPECT_NE(OCSP_basic_add1_status(bs.get(), id.get(), V_OCSP_CERTSTATUS_GOOD, 0, nullptr, nullptr, nullptr),
                  nullptr);
    }
    ocsp_pki::List certs = ocsp_pki::list_of(extra);
    // Signs last, since the signature covers the single responses added above. The flags act at
    // signing time: OCSP_FLAG_NOCERTS leaves out the certificates, the signer's included, and
    // OCSP_FLAG_RESPID_KEY names the signer by key hash instead of by name.
    EXPECT_EQ(OCSP_basic_sign_key(bs.get(), signer.x(), signer.k(), EVP_builtin_sha256(), certs.get(), flags), 1);
    return bs;
}

TEST_F(Verify, FlagMatrix) {
    const ocsp_pki::Pki& p = *pki;
    // A copy of the root trusted explicitly for OCSP signing.
    ocsp_pki::Cert trusted_root(X509_clone(p.root.x()));
    ASSERT_NE(trusted_root, nullptr);
    // The trust setting goes on a clone because p.root is shared by the suite and also sits in the
    // roots store; set there, it would change the case that expects a root not trusted for OCSP.
    ASSERT_EQ(X509_add1_trust_usage(trusted_root.get(), OBJ_nid2obj(NID_OCSP_sign)), 1);
    ocsp_pki::Store roots = ocsp_pki::store_of({p.root.x()});
    ocsp_pki::Store ocsp_roots = ocsp_pki::store_of({trusted_root.get()});
    // Holds the intermediate without its root, so a chain can end in a store certificate that is
    // not self-signed. That is refused by default and accepted with OCSP_FLAG_PARTIAL_CHAIN.
    ocsp_pki::Store cas = ocsp_pki::store_of({p.ca.x()});
    ASSERT_TRUE(roots && ocsp_roots && cas);

    const Subject leaf{p.leaf.x(), p.ca.x()};
    const Subject leaf2{p.leaf2.x(), p.ca.x()};
    // The plain responder's rows trace the fallback for a missing usage. With OCSP_FLAG_NOEXPLICIT
    // it fails on the usage alone; without the flag the root's trust is consulted too, which adds
    // a second reason for roots and gives success for ocsp_roots; with OCSP_FLAG_NOCHECKS neither
    // test is made.
    const struct {
        const char* what;
        Basic bs;
        std::vector<X509*> extra;  // the caller's certificates
        X509_STORE* store;
        unsigned long flags;
        int result;
        // Result and queue are independent: a success can leave a reason behind, as when a root
        // trusted for OCSP makes up for the missing usage, and a refusal can leave none, as for
        // another CA's responder.
        std::vector<int> reasons;  // the whole error queue afterwards
    } cases[] = {
        {"direct: the issuer signs", signed_by(p.ca, {leaf, leaf2}, {}), {}, roots.get(), 0, 1, {}},
        {"direct: a trusted root signs for what it issued", signed_by(p.root, {{p.ca.x(), p.root.x()}}, {}), {},
         roots.get(), 0, 1, {}},
        {"delegated with the OCSP-signing usage", signed_by(p.delegate, {leaf}, {p.ca.x()}), {}, roots.get(), 0, 1,
         {}},
        {"delegated without the usage, no fallback", signed_by(p.plain, {leaf}, {p.ca.x()}), {}, roots.get(),
         OCSP_FLAG_NOEXPLICIT, 0, {OCSP_R_MISSING_OCSPSIGNING_USAGE}},
        {"delegated without the usage, root not trusted for OCSP", signed_by(p.plain, {leaf}, {p.ca.x()}), {},
         roots.get(), 0, 0, {OCSP_R_MISSING_OCSPSIGNING_USAGE, OCSP_R_ROOT_CA_NOT_TRUSTED}},
        {"delegated without the usage, root trusted for OCSP", signed_by(p.plain, {leaf}, {p.ca.x()}), {},
         ocsp_roots.get(), 0, 1, {OCSP_R_MISSING_OCSPSIGNING_USAGE}},
        {"delegated without the usage, no issuer checks", signed_by(p.plain, {leaf}, {p.ca.x()}), {}, roots.get(),
         OCSP_FLAG_NOCHECKS, 1, {}},
        {"untrusted signer", signed_by(*stranger, {leaf}, {}), {}, roots.get(), 0, 0,
         {OCSP_R_CERTIFICATE_VERIFY_ERROR}},
        {"untrusted signer, not verified", signed_by(*stranger, {leaf}, {}), {}, roots.get(), OCSP_FLAG_NOVERIFY, 1,
         {}},
        {"trust-other: the caller's signer is trusted", signed_by(*stranger, {leaf}, {}, OCSP_FLAG_NOCERTS),
         {stranger->x()}, roots.get(), OCSP_FLAG_TRUSTOTHER, 1, {}},
        {"trust-other does not trust the response's own certificates", signed_by(*stranger, {leaf}, {}), {},
         roots.get(), OCSP_FLAG_TRUSTOTHER, 0, {OCSP_R_CERTIFICATE_VERIFY_ERROR}},
        {"no certificates in the response", signed_by(p.ca, {leaf}, {}, OCSP_FLAG_NOCERTS), {}, roots.get(), 0, 0,
         {OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND}},
        {"no certificates in the response, signer from the caller", signed_by(p.ca, {leaf}, {}, OCSP_FLAG_NOCERTS),
         {p.ca.x()}, roots.get(), 0, 1, {}},
        {"the response's certificates not searched", signed_by(p.ca, {leaf}, {}), {}, roots.get(),
         OCSP_FLAG_NOINTERN, 0, {OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND}},
        {"the response's certificates not used for the chain", signed_by(p.delegate, {leaf}, {p.ca.x()}), {},
         roots.get(), OCSP_FLAG_NOCHAIN, 0, {OCSP_R_CERTIFICATE_VERIFY_ERROR}},
        {"a chain ending in a trusted intermediate", signed_by(p.delegate, {leaf}, {}), {}, cas.get(), 0, 0,
         {OCSP_R_CERTIFICATE_VERIFY_ERROR}},
        {"a partial chain allowed", signed_by(p.delegate, {leaf}, {}), {}, cas.get(), OCSP_FLAG_PARTIAL_CHAIN, 1, {}},
        {"another CA's responder", signed_by(p.other_ca, {leaf}, {}), {}, roots.get(), OCSP_FLAG_NOEXPLICIT, 0, {}},
        {"two issuers in one response", signed_by(p.ca, {leaf, {p.other_leaf.x(), p.other_ca.x()}}, {}), {},
         roots.get(), OCSP_FLAG_NOEXPLICIT, 0, {}},
        {"ids under different digests are matched alone",
         signed_by(p.ca, {leaf, {p.leaf2.x(), p.ca.x(), EVP_builtin_sha256()}}, {}), {}, roots.get(), 0, 1, {}},
        {"a response with no single responses", signed_by(p.ca, {}, {}), {}, roots.get(), 0, -1,
         {OCSP_R_RESPONSE_CONTAINS_NO_REVOCATION_DATA}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NE(c.bs, nullptr);
        // Building the table ran many signing calls; whatever they queued must go before the
        // verification, because its reasons are compared with the entire queue.
        ERR_empty_queue();
        ocsp_pki::List extra(VARNEL_sk_create(nullptr));
        for (X509* x : c.extra) VARNEL_sk_append(extra.get(), x);
        EXPECT_EQ(OCSP_basic_verify(c.bs.get(), extra.get(), c.store, c.flags), c.result);
        EXPECT_EQ(reasons(), c.reasons);
    }
}

// A store that checks CRLs (and has none): a responder marked noCheck is
// not checked for revocation; any other signer is.
TEST_F(Verify, NoCheckResponderSkipsTheCrlCheck) {
    const ocsp_pki::Pki& p = *pki;
    ocsp_pki::Store roots = ocsp_pki::store_of({p.root.x()});
    // With this flag set and no CRL in the store, a signer whose revocation is checked can't pass,
    // so a result of 1 means the check was skipped.
    ASSERT_EQ(X509_STORE_add_flags(roots.get(), X509_V_FLAG_CRL_CHECK), 1);
    const Subject leaf{p.leaf.x(), p.ca.x()};
    Basic delegated = signed_by(p.delegate, {leaf}, {p.ca.x()});
    EXPECT_EQ(OCSP_basic_verify(delegated.get(), nullptr, roots.get(), 0), 1);
    EXPECT_EQ(reasons(), std::vector<int>{});
    Basic direct = signed_by(p.plain, {leaf}, {p.ca.x()});
    // OCSP_FLAG_NOCHECKS takes the missing usage out of play. FlagMatrix accepts the same signer,
    // intermediate and flag against a store that does not check CRLs, so this failure comes from
    // the CRL check.
    EXPECT_EQ(OCSP_basic_verify(direct.get(), nullptr, roots.get(), OCSP_FLAG_NOCHECKS), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_CERTIFICATE_VERIFY_ERROR});
}

TEST_F(Verify, SignatureAndSignerLookup) {
    const ocsp_pki::Pki& p = *pki;
    ocsp_pki::Store roots = ocsp_pki::store_of({p.root.x()});
    Basic bs = signed_by(p.ca, {{p.leaf.x(), p.ca.x()}}, {});
    // A changed body fails the signature, unless signatures are not checked.
    ASN1_GENERALIZEDTIME_destroy(bs->tbsResponseData.producedAt);
    bs->tbsResponseData.producedAt = ASN1_GENERALIZEDTIME_from_epoch(nullptr, 1000000000);
    EXPECT_EQ(OCSP_basic_verify(bs.get(), nullptr, roots.get(), 0), 0);
    EXPECT_EQ(newest(), OCSP_R_SIGNATURE_FAILURE);
    EXPECT_EQ(OCSP_basic_verify(bs.get(), nullptr, roots.get(), OCSP_FLAG_NOSIGS), 1);
    // OCSP_FLAG_TRUSTOTHER bears on the chain, not on the signature, and with a null list there is
    // no certificate from the caller to trust.
    EXPECT_EQ(OCSP_basic_verify(bs.get(), nullptr, roots.get(), OCSP_FLAG_TRUSTOTHER), 0);
    EXPECT_EQ(newest(), OCSP_R_SIGNATURE_FAILURE);

    // The signer by key hash and by name, first among the caller's
    // certificates.
    for (unsigned long flags : {0ul, static_cast<unsigned long>(OCSP_FLAG_RESPID_KEY)}) {
        SCOPED_TRACE(flags);
        Basic b = signed_by(p.delegate, {{p.leaf.x(), p.ca.x()}}, {}, flags);
        X509* found = nullptr;
        ASSERT_EQ(OCSP_resp_find_signer(b.get(), &found, nullptr), 1);
        EXPECT_EQ(found, p.delegate.x());
        // The clone equals the embedded certificate but has another address. Getting that address
        // back proves that the caller's list is searched before the response's own, and that
        // p.plain, first in the list, was passed over because it does not match.
        ocsp_pki::Cert copy(X509_clone(p.delegate.x()));
        ocsp_pki::List extra = ocsp_pki::list_of({p.plain.x(), copy.get()});
        ASSERT_EQ(OCSP_resp_find_signer(b.get(), &found, extra.get()), 1);
        EXPECT_EQ(found, copy.get());
        ocsp_pki::List others = ocsp_pki::list_of({p.plain.x()});
        // Takes the embedded certificates away for one call, so the signer is in neither place.
        // The stack must go back before b is released, or it would leak; the checks in between are
        // EXPECTs, so a failure still reaches the restore.
        OCSP_BASICRESP* bare = b.get();
        VARNEL_PTR_STACK* kept = bare->certs;
        bare->certs = nullptr;
        EXPECT_EQ(OCSP_resp_find_signer(bare, &found, others.get()), 0);
        EXPECT_EQ(found, nullptr);
        bare->certs = kept;
    }
    // A key hash of 32 bytes names no signer.
    Basic b = signed_by(p.ca, {{p.leaf.x(), p.ca.x()}}, {}, OCSP_FLAG_RESPID_KEY);
    // A SHA-1 key hash has 20 bytes, so 32 can't match. The temporary Der is gone after this
    // statement, hence the assign has to copy the bytes.
    ASSERT_EQ(ASN1_OCTET_STRING_assign(b->tbsResponseData.responderId.value.byKey,
                                       reinterpret_cast<const unsigned char*>(Der(32, 'k').data()), 32),
              1);
    EXPECT_EQ(OCSP_resp_find_signer(b.get(), nullptr, nullptr), 0);
    // The edit also broke the signature; OCSP_FLAG_NOSIGS leaves the lookup as the step that
    // fails, and shows that a signer is still required when signatures are skipped.
    EXPECT_EQ(OCSP_basic_verify(b.get(), nullptr, roots.get(), OCSP_FLAG_NOSIGS), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND});
}

// A request signed by leaf with its chain's intermediate.
Request signed_request(const Made& signer, std::initializer_list<X509*> extra, const Made& about,
                       const Made& issuer, unsigned long flags = 0) {
    Request req(OCSP_REQUEST_create());
    // The new id goes straight to the request, which keeps it, unlike the copied id in signed_by.
    // It has to be added before signing, because the signature covers the request list.
    EXPECT_NE(OCSP_request_add_certid(req.get(), OCSP_certid_for_cert(nullptr, about.x(), issuer.x())), nullptr);
    ocsp_pki::List certs = ocsp_pki::list_of(extra);
    EXPECT_EQ(OCSP_request_sign(req.get(), signer.x(), signer.k(), EVP_builtin_sha256(), certs.get(), flags), 1);
    return req;
}

TEST_F(Verify, Requests) {
    const ocsp_pki::Pki& p = *pki;
    ocsp_pki::Store roots = ocsp_pki::store_of({p.root.x()});
    Request good = signed_request(p.leaf, {p.ca.x()}, p.leaf2, p.ca);
    EXPECT_EQ(OCSP_request_verify(good.get(), nullptr, roots.get(), 0), 1);
    EXPECT_EQ(reasons(), std::vector<int>{});
    // Without the intermediate from the request, the chain does not build.
    EXPECT_EQ(OCSP_request_verify(good.get(), nullptr, roots.get(), OCSP_FLAG_NOCHAIN), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_CERTIFICATE_VERIFY_ERROR});
    // The request's certificates not searched: the signer must come from
    // the caller; trusted there only with trust-other.
    ocsp_pki::List mine = ocsp_pki::list_of({p.leaf.x()});
    EXPECT_EQ(OCSP_request_verify(good.get(), nullptr, roots.get(), OCSP_FLAG_NOINTERN), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND});
    // OCSP_FLAG_NOINTERN limits the search for the signer, not the chain: the caller supplies just
    // the leaf and the store just the root, so the intermediate still comes from the request.
    EXPECT_EQ(OCSP_request_verify(good.get(), mine.get(), roots.get(), OCSP_FLAG_NOINTERN), 1);
    Request stranger_req = signed_request(*stranger, {}, p.leaf, p.ca, OCSP_FLAG_NOCERTS);
    ocsp_pki::List his = ocsp_pki::list_of({stranger->x()});
    EXPECT_EQ(OCSP_request_verify(stranger_req.get(), his.get(), roots.get(), 0), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_CERTIFICATE_VERIFY_ERROR});
    EXPECT_EQ(OCSP_request_verify(stranger_req.get(), his.get(), roots.get(), OCSP_FLAG_TRUSTOTHER), 1);

    // A changed body.
    OCSP_request_add_certid(good.get(), OCSP_certid_for_cert(nullptr, p.leaf.x(), p.ca.x()));
    EXPECT_EQ(OCSP_request_verify(good.get(), nullptr, roots.get(), 0), 0);
    EXPECT_EQ(newest(), OCSP_R_SIGNATURE_FAILURE);
    EXPECT_EQ(OCSP_request_verify(good.get(), nullptr, roots.get(), OCSP_FLAG_NOSIGS), 1);

    // Unsigned, and signed under a requestor name that is not a directory
    // name.
    Request unsigned_req(OCSP_REQUEST_create());
    EXPECT_EQ(OCSP_request_verify(unsigned_req.get(), nullptr, roots.get(), 0), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_REQUEST_NOT_SIGNED});
    Request dns = signed_request(p.leaf, {}, p.leaf2, p.ca);
    GENERAL_NAME* gen = GENERAL_NAME_create();
    ASN1_IA5STRING* host = ASN1_IA5STRING_create();
    ASSERT_EQ(ASN1_STRING_set(host, "leaf.test", 9), 1);
    // Type 2 of a GeneralName is dNSName. Here gen takes over host, and the request then takes
    // over gen in place of the name set at signing, so the test frees neither.
    GENERAL_NAME_set0_content(gen, 2, host);
    GENERAL_NAME_release(dns->tbsRequest.requestorName);
    dns->tbsRequest.requestorName = gen;
    EXPECT_EQ(OCSP_request_verify(dns.get(), nullptr, roots.get(), 0), 0);
    // The new name also changed the signed body, yet the queue holds the name type alone: the
    // requestor name is examined before the signature.
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_UNSUPPORTED_REQUESTORNAME_TYPE});
}

// Freshness against a frozen clock: 2026-06-01 12:00:00 UTC.
struct Validity : testing::Test {
    static constexpr int64_t kNow = 1780315200;
    // The Amiga clock counts from 1978-01-01, which is 2922 days or 252460800 seconds after the
    // Unix epoch. The frozen value is 1780315200 - 252460800 = 1527854400, which fits a 32-bit
    // ULONG.
    void SetUp() override { amiga::standin::freeze_clock(static_cast<amiga::ULONG>(kNow - 252460800), 0); }
    void TearDown() override {
        amiga::standin::thaw_clock();
        ERR_empty_queue();
    }
};

struct GTime {
    explicit GTime(const char* text) : t(text != nullptr ? ASN1_GENERALIZEDTIME_create() : nullptr) {
        if (t != nullptr) ASN1_STRING_set(t, text, -1);  // as received, checked or not
        if (t != nullptr) t->type = V_ASN1_GENERALIZEDTIME;
    }
    ~GTime() { ASN1_GENERALIZEDTIME_destroy(t); }
    ASN1_GENERALIZEDTIME* t;
};

TEST_F(Validity, WindowsEitherSideOfTheSkewAndAge) {
    const struct {
        const char* what;
        const char* thisupd;
        const char* nextupd;  // NULL: none
        // The allowed clock skew and the greatest age, -1 for no limit. With now at 12:00:00 and a
        // skew of 300, this update may be as late as 12:05:00 itself, while next update must be
        // later than 11:55:00: 11:55:01 passes and 11:55:00 has expired. An age limit of 3600
        // passes 11:00:01 and refuses 11:00:00. Fractions count, so 12:05:00.5 is too late, and
        // offsets are converted: 15:05:01+0300 is 12:05:01 UTC.
        long nsec, maxsec;
        int result;
        // A response both too old and expired lists both reasons, so a failed age check must not
        // end the function before next update is examined.
        std::vector<int> reasons;
    } cases[] = {
        {"now, no next update", "20260601120000Z", nullptr, 300, -1, 1, {}},
        {"this update at the skew", "20260601120500Z", nullptr, 300, -1, 1, {}},
        {"this update past the skew", "20260601120501Z", nullptr, 300, -1, 0, {OCSP_R_STATUS_NOT_YET_VALID}},
        {"this update half a second past the skew", "20260601120500.5Z", nullptr, 300, -1, 0,
         {OCSP_R_STATUS_NOT_YET_VALID}},
        {"this update a day ahead, with a fraction", "20260602120000.25Z", nullptr, 300, -1, 0,
         {OCSP_R_STATUS_NOT_YET_VALID}},
        {"this update ahead, as an offset", "20260601150501+0300", nullptr, 300, -1, 0,
         {OCSP_R_STATUS_NOT_YET_VALID}},
        {"next update inside the skew", "20260601110000Z", "20260601115501Z", 300, -1, 1, {}},
        {"next update half a second inside the skew", "20260601110000Z", "20260601115500.5Z", 300, -1, 1, {}},
        {"next update at the skew", "20260601110000Z", "20260601115500Z", 300, -1, 0, {OCSP_R_STATUS_EXPIRED}},
        {"next update a day past, with a fraction", "20260531110000Z", "20260531120000.75Z", 300, -1, 0,
         {OCSP_R_STATUS_EXPIRED}},
        {"younger than the maximum age", "20260601110001Z", nullptr, 300, 3600, 1, {}},
        {"as old as the maximum age", "20260601110000Z", nullptr, 300, 3600, 0, {OCSP_R_STATUS_TOO_OLD}},
        {"old and expired", "20260501110000Z", "20260502110000Z", 300, 3600, 0,
         {OCSP_R_STATUS_TOO_OLD, OCSP_R_STATUS_EXPIRED}},
        {"next update before this update", "20260601120000Z", "20260601115959Z", 300, -1, 0,
         {OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE}},
        {"next update half a second before this update", "20260601120000.5Z", "20260601120000Z", 300, -1, 0,
         {OCSP_R_NEXTUPDATE_BEFORE_THISUPDATE}},
        {"equal updates", "20260601120000.50Z", "20260601120000.5Z", 300, -1, 1, {}},
        {"this update that does not parse", "20261301120000Z", "20260701120000Z", 300, -1, 0,
         {OCSP_R_ERROR_IN_THISUPDATE_FIELD}},
        {"this update that is no time", "now", nullptr, 300, -1, 0, {OCSP_R_ERROR_IN_THISUPDATE_FIELD}},
        {"next update that does not parse", "20260601120000Z", "20260631120000Z", 300, -1, 0,
         {OCSP_R_ERROR_IN_NEXTUPDATE_FIELD}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        GTime thisupd(c.thisupd), nextupd(c.nextupd);
        EXPECT_EQ(OCSP_check_validity(thisupd.t, nextupd.t, c.nsec, c.maxsec), c.result);
        EXPECT_EQ(reasons(), c.reasons);
    }
    // Only GeneralizedTime is taken.
    ASN1_TIME* utc = ASN1_UTCTIME_from_epoch(nullptr, kNow);
    // This UTCTime stands for the frozen moment itself and would be fresh as a GeneralizedTime, so
    // its type is what gets it refused.
    EXPECT_EQ(OCSP_check_validity(utc, nullptr, 300, -1), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_ERROR_IN_THISUPDATE_FIELD});
    // A missing this update is an error, reported like one that does not parse, whereas a missing
    // next update is accepted.
    EXPECT_EQ(OCSP_check_validity(nullptr, nullptr, 300, -1), 0);
    EXPECT_EQ(reasons(), std::vector<int>{OCSP_R_ERROR_IN_THISUPDATE_FIELD});
    ASN1_TIME_destroy(utc);
}

}  // namespace
