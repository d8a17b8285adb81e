// Chain building and the verification sequence: anchors found in the store,
// alternative chains, partial chains, depth limits, the callback's say over
// each problem, and the context's life cycle.
#include <algorithm>
#include <vector>

#include "internal/err.h"
#include "tests/x509_vfy/vfy_fixtures.h"
#include "varnel/objects.h"

namespace {

using namespace vfy_test;

// Days since 1970-01-01 of a civil date (the proleptic Gregorian calendar).
int64_t days_from_civil(int64_t y, int m, int d) {
    // Years are counted from March, so January and February belong to the year before and a leap
    // day falls at the end of its year.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is moved down by 399 first to get the
    // floor: -1 gives -400 / 400 = -1, not 0.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the year counted from 1 March as 0. For 15 April the month term is (153 * 1 + 2) / 5
    // = 31, the days of March, and 14 more make 45.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era of 400 years has 146097 days, and 719468 moves day 0 from 1 March of year 0 to
    // 1970-01-01. That date gives era 4, year 369 of it and doe 135080: 584388 + 135080 - 719468 =
    // 0.
    return era * 146097 + doe - 719468;
}

// The epoch second of a UTCTime "YYMMDDHHMMSSZ".
int64_t epoch_of(const ASN1_TIME* t) {
    // Reads two ASCII digits at i with no check of length or content. The caller must make sure
    // that it holds a UTCTime: a four-digit year would shift every field by two.
    auto two = [t](int i) { return (t->data[i] - '0') * 10 + (t->data[i + 1] - '0'); };
    const int yy = two(0);
    // Two-digit years split at 50: 49 is 2049, 50 is 1950.
    const int64_t year = yy < 50 ? 2000 + yy : 1900 + yy;
    return days_from_civil(year, two(2), two(4)) * 86400 + two(6) * 3600 + two(8) * 60 + two(10);
}

// A context ready to verify target at the PKITS time.
Ctx started(X509_STORE* store, X509* target, VARNEL_PTR_STACK* untrusted, int64_t when = kPkitsTime) {
    Ctx ctx(X509_STORE_CTX_create());
    // EXPECT and not ASSERT, since a fatal assertion returns without a value and so cannot stand
    // in a function that returns a context.
    EXPECT_EQ(X509_STORE_CTX_init(ctx.get(), store, target, untrusted), 1);
    // The time is set after init, as init starts the parameters afresh and would drop an earlier
    // value.
    X509_STORE_CTX_set_check_time(ctx.get(), 0, when);
    return ctx;
}

// A three-step path: root issued ca, and ca issued ee. Each test decodes its own records, so one
// that edits or signs a certificate does not disturb the others.
struct Pki {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert ee = pkits("ValidCertificatePathTest1EE");
};

TEST(X509VfyChain, LeafThroughIntermediateToStoreAnchor) {
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    const Outcome o = verify(store.get(), p.ee.get(), untrusted.get());
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.error, X509_V_OK);
    // Leaf, intermediate and anchor. The anchor is in the store alone, so a length of 3 shows that
    // the search went on there once the offered list was used up.
    EXPECT_EQ(o.chain_length, 3);
}

TEST(X509VfyChain, SelfSignedTargetReplacedByTheStoreCopy) {
    Pki p;
    Store store = store_of({p.root.get()});
    Cert again = pkits("TrustAnchorRootCertificate");  // another record, same certificate
    Ctx ctx = started(store.get(), again.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1);
    VARNEL_PTR_STACK* chain = X509_STORE_CTX_get0_built_chain(ctx.get());
    ASSERT_EQ(VARNEL_sk_count(chain), 1);
    // Compares pointers, not contents: the chain must hold the store's record and not the caller's
    // equal one. The untrusted count of 0 says the same, that nothing in the chain is taken from
    // the caller.
    EXPECT_EQ(VARNEL_sk_value(chain, 0), p.root.get());
    EXPECT_EQ(X509_STORE_CTX_untrusted_count(ctx.get()), 0);
}

TEST(X509VfyChain, LookalikeRootIsNotTheAnchor) {
    Pki p;
    Store store = store_of({p.root.get()});
    // The copy differs from the anchor in its serial number but keeps its name. A match by name
    // alone would take it for trusted, so the anchor has to be matched as a whole certificate.
    Cert fake = store_test::with_serial(p.root.get(), 4242);
    ASSERT_NE(fake, nullptr);
    const Outcome o = verify(store.get(), fake.get(), nullptr);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);
}

TEST(X509VfyChain, AlternativeChainPastAnUntrustedRoot) {
    // The offered chain ends in a lookalike root; with trusted-first off the
    // search retries from the intermediate and finds the store's anchor.
    Pki p;
    Store store = store_of({p.root.get()});
    Cert fake = store_test::with_serial(p.root.get(), 4242);
    List untrusted = list_of({p.ca.get(), fake.get()});
    // The two last arguments are the flags to set and the flags to clear. Trusted-first is on by
    // default, so it must be cleared for the lookalike to be picked up from the offered list at
    // all.
    const Outcome alt = verify(store.get(), p.ee.get(), untrusted.get(), 0, X509_V_FLAG_TRUSTED_FIRST);
    EXPECT_EQ(alt.result, 1);
    EXPECT_EQ(alt.chain_length, 3);
    const Outcome none = verify(store.get(), p.ee.get(), untrusted.get(), X509_V_FLAG_NO_ALT_CHAINS,
                                X509_V_FLAG_TRUSTED_FIRST);
    EXPECT_EQ(none.result, 0);
    EXPECT_EQ(none.error, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    // The leaf is at depth 0, the intermediate at 1 and the lookalike at 2, where the problem is
    // reported.
    EXPECT_EQ(none.depth, 2);
    // With the default flags the store is asked before the offered list, so the real root is found
    // without a retry.
    const Outcome first = verify(store.get(), p.ee.get(), untrusted.get());
    EXPECT_EQ(first.result, 1);
}

TEST(X509VfyChain, MissingIssuerCodes) {
    Pki p;
    // A lone leaf whose issuer is nowhere.
    Store empty = store_of({});
    Outcome o = verify(empty.get(), p.ee.get(), nullptr);
    // This code goes with a chain that is still the leaf alone. Once an issuer has been added, as
    // below, the same lack is reported by the code without LOCALLY, at the depth of the last
    // certificate found.
    EXPECT_EQ(o.error, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
    EXPECT_EQ(o.result, 0);
    // The intermediate from the store, its issuer nowhere.
    Store only_ca = store_of({p.ca.get()});
    o = verify(only_ca.get(), p.ee.get(), nullptr);
    EXPECT_EQ(o.error, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT);
    EXPECT_EQ(o.chain_length, 2);
    EXPECT_EQ(o.depth, 1);
}

TEST(X509VfyChain, PartialChains) {
    Pki p;
    Store only_ca = store_of({p.ca.get()});
    // The flag lets a certificate from the store end the chain though it is not self-signed. The
    // same store without the flag is refused in the test before.
    Outcome o = verify(only_ca.get(), p.ee.get(), nullptr, X509_V_FLAG_PARTIAL_CHAIN);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.chain_length, 2);
    // The leaf itself as the anchor.
    Store only_ee = store_of({p.ee.get()});
    o = verify(only_ee.get(), p.ee.get(), nullptr, X509_V_FLAG_PARTIAL_CHAIN);
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.chain_length, 1);
    // A leaf the store does not know is refused, not an internal error.
    Store empty = store_of({});
    o = verify(empty.get(), p.ee.get(), nullptr, X509_V_FLAG_PARTIAL_CHAIN);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

TEST(X509VfyChain, DepthZeroStopsAfterOneIssuer) {
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    Ctx ctx(X509_STORE_CTX_create());
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), p.ee.get(), untrusted.get()), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    // A limit of 0 still lets the search add one issuer. The chain stops at leaf and intermediate,
    // length 2, with the error at depth 1, although the anchor is in the store.
    X509_STORE_CTX_set_depth_limit(ctx.get(), 0);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 0);
    EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), X509_V_ERR_CERT_CHAIN_TOO_LONG);
    EXPECT_EQ(X509_STORE_CTX_error_depth(ctx.get()), 1);
    EXPECT_EQ(VARNEL_sk_count(X509_STORE_CTX_get0_built_chain(ctx.get())), 2);
}

// Where accept_all records its codes. The callback is a plain function pointer and cannot capture,
// so the list is reached through this global. It points to a local of the running test, which must
// set it before the call and clear it afterwards.
std::vector<int>* seen = nullptr;
// Returning 1 overrules each problem, so the verification goes on to its end and the list holds
// every problem in the order met. Calls with ok set report no problem and are not recorded.
int accept_all(int ok, X509_STORE_CTX* ctx) {
    if (!ok && seen != nullptr)
        seen->push_back(X509_STORE_CTX_last_error(ctx));
    return 1;
}

TEST(X509VfyChain, CallbackCanAcceptEachProblem) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert bad = pkits("InvalidEESignatureTest3EE");
    Store store = store_of({root.get()});
    List untrusted = list_of({ca.get()});
    std::vector<int> codes;
    seen = &codes;
    const Outcome o = verify(store.get(), bad.get(), untrusted.get(), 0, 0, accept_all);
    seen = nullptr;
    EXPECT_EQ(o.result, 1);
    // The whole list is compared: a second problem, or the same one reported twice, would fail the
    // test.
    EXPECT_EQ(codes, std::vector<int>{X509_V_ERR_CERT_SIGNATURE_FAILURE});
    // A refusing callback stops at the same problem.
    const Outcome refused = verify(store.get(), bad.get(), untrusted.get());
    EXPECT_EQ(refused.result, 0);
    EXPECT_EQ(refused.error, X509_V_ERR_CERT_SIGNATURE_FAILURE);
    EXPECT_EQ(refused.depth, 0);
}

TEST(X509VfyChain, ValidThroughTheLastSecondOfNotAfter) {
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    const ASN1_TIME* na = X509_get0_not_after(p.ee.get());
    ASSERT_EQ(na->type, V_ASN1_UTCTIME);
    const int64_t end = epoch_of(na);
    // The end of validity is inclusive: the path passes at notAfter itself and fails one second
    // later.
    for (int64_t t : {end, end + 1}) {
        Ctx ctx = started(store.get(), p.ee.get(), untrusted.get(), t);
        const int r = X509_verify_cert(ctx.get());
        if (t == end) {
            EXPECT_EQ(r, 1) << X509_verify_error_text(X509_STORE_CTX_last_error(ctx.get()));
        } else {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), X509_V_ERR_CERT_HAS_EXPIRED);
        }
    }
    // Without time checks an expired path passes.
    Ctx ctx(X509_STORE_CTX_create());
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), p.ee.get(), untrusted.get()), 1);
    // No check time is given here, unlike in the loop above; the flag alone keeps the dates out of
    // the result.
    X509_STORE_CTX_add_flags(ctx.get(), X509_V_FLAG_NO_CHECK_TIME);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1);
}

TEST(X509VfyChain, IdentityChecks) {
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    Ctx ctx(X509_STORE_CTX_create());
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), p.ee.get(), untrusted.get()), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    // The path itself is valid at this time, so the name is the one thing left to fail. It is held
    // against the leaf, hence depth 0.
    ASSERT_EQ(X509_VERIFY_PARAM_set1_host_name(X509_STORE_CTX_get0_verify_param(ctx.get()), "www.example.com", 0), 1);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 0);
    EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), X509_V_ERR_HOSTNAME_MISMATCH);
    EXPECT_EQ(X509_STORE_CTX_error_depth(ctx.get()), 0);
    // A second init makes the context usable again and drops what was set before: the time has to
    // be given once more, and the host name no longer counts, so the next failure is the
    // address's.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), p.ee.get(), untrusted.get()), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    // An IPv4 address as raw bytes, most significant first; the length passed with it tells its
    // kind.
    const unsigned char ip[4] = {192, 0, 2, 1};
    ASSERT_EQ(X509_VERIFY_PARAM_set1_ip(X509_STORE_CTX_get0_verify_param(ctx.get()), ip, 4), 1);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 0);
    EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), X509_V_ERR_IP_ADDRESS_MISMATCH);
}

TEST(X509VfyChain, BuildChainWithoutVerifying) {
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    // The fourth argument says whether to keep the self-signed root: 0 gives leaf and
    // intermediate, 1 adds the anchor.
    VARNEL_PTR_STACK* chain = X509_build_chain(p.ee.get(), untrusted.get(), store.get(), 0, nullptr, nullptr);
    ASSERT_NE(chain, nullptr);
    // The self-signed anchor is left out unless asked for.
    EXPECT_EQ(VARNEL_sk_count(chain), 2);
    // The caller owns the returned stack and a reference to each certificate in it, so both are
    // released together.
    VARNEL_sk_release_all(chain, [](void* x) { X509_release(static_cast<X509*>(x)); });
    chain = X509_build_chain(p.ee.get(), untrusted.get(), store.get(), 1, nullptr, nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(VARNEL_sk_count(chain), 3);
    VARNEL_sk_release_all(chain, [](void* x) { X509_release(static_cast<X509*>(x)); });
    // From a plain trusted list instead of a store.
    List trusted = list_of({p.ca.get(), p.root.get()});
    // With a null store the anchor is taken from the list itself, which therefore has to hold the
    // root as well as the intermediate.
    chain = X509_build_chain(p.ee.get(), trusted.get(), nullptr, 1, nullptr, nullptr);
    ASSERT_NE(chain, nullptr);
    EXPECT_EQ(VARNEL_sk_count(chain), 3);
    VARNEL_sk_release_all(chain, [](void* x) { X509_release(static_cast<X509*>(x)); });
    EXPECT_EQ(X509_build_chain(nullptr, nullptr, nullptr, 0, nullptr, nullptr), nullptr);
}

TEST(X509VfyContext, SecondVerifyAndMissingTarget) {
    Pki p;
    Store store = store_of({p.root.get()});
    Ctx ctx = started(store.get(), p.root.get(), nullptr);
    EXPECT_EQ(X509_verify_cert(ctx.get()), 1);
    // Emptied so that the oldest code read below was left by the second call. A context verifies
    // once; a further call needs a new init, and without one it gives a negative result, not 0.
    ERR_empty_queue();
    EXPECT_LT(X509_verify_cert(ctx.get()), 0);
    EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), X509_V_ERR_INVALID_CALL);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    // Init accepts a missing target and the verification refuses it. Both misuses share one verify
    // error, so the reason in the error queue is what tells them apart.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr), 1);
    EXPECT_LT(X509_verify_cert(ctx.get()), 0);
    EXPECT_EQ(X509_STORE_CTX_last_error(ctx.get()), X509_V_ERR_INVALID_CALL);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_NO_CERT_SET_FOR_US_TO_VERIFY);
    EXPECT_LT(X509_verify_cert(nullptr), 0);
    ERR_empty_queue();
    // The first untrusted certificate stands in for a missing target.
    List untrusted = list_of({p.root.get()});
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, untrusted.get()), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    EXPECT_EQ(X509_STORE_CTX_verify(ctx.get()), 1);
}

// Passes the verdict through unchanged. The test is after its address, to see that the context
// took it from the store.
int store_cb(int ok, X509_STORE_CTX*) { return ok; }

TEST(X509VfyContext, StepsAndParameters) {
    Ctx ctx(X509_STORE_CTX_create());
    // With no store to take steps from, init falls back to the built-in functions. The CRL getter
    // and the cleanup step have no built-in one and read as null.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(X509_STORE_CTX_get_issuer_fn(ctx.get()), X509_STORE_CTX_find_issuer);
    EXPECT_EQ(X509_STORE_CTX_lookup_certs_fn(ctx.get()), X509_STORE_CTX_find_certs);
    EXPECT_EQ(X509_STORE_CTX_lookup_crls_fn(ctx.get()), X509_STORE_CTX_find_crls);
    EXPECT_EQ(X509_STORE_CTX_verify_fn(ctx.get()), x509_verify_signatures);
    EXPECT_EQ(X509_STORE_CTX_get_crl_fn(ctx.get()), nullptr);
    EXPECT_EQ(X509_STORE_CTX_cleanup_fn(ctx.get()), nullptr);
    X509_VERIFY_PARAM* vpm = X509_STORE_CTX_get0_verify_param(ctx.get());
    // The "default" set is merged in.
    EXPECT_NE(X509_VERIFY_PARAM_flags(vpm) & X509_V_FLAG_TRUSTED_FIRST, 0u);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(vpm), 100);
    // A purpose already set stays; its trust comes from the purpose row.
    EXPECT_EQ(X509_STORE_CTX_use_purpose(ctx.get(), X509_PURPOSE_SSL_CLIENT), 1);
    // The call succeeds yet changes nothing, as the client purpose was set first. A return of 1
    // therefore does not mean that the purpose asked for is in force.
    EXPECT_EQ(X509_STORE_CTX_use_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_purpose(vpm), X509_PURPOSE_SSL_CLIENT);
    EXPECT_EQ(X509_VERIFY_PARAM_trust(vpm), X509_TRUST_SSL_CLIENT);
    ERR_empty_queue();
    // The queue was emptied just before, and each ERR_take_oldest_code removes the code it reads,
    // so every check here sees the error of its own call.
    EXPECT_EQ(X509_STORE_CTX_use_purpose(ctx.get(), 99), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_UNKNOWN_PURPOSE_ID);
    EXPECT_EQ(X509_STORE_CTX_use_trust(ctx.get(), 99), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), X509_R_UNKNOWN_TRUST_ID);
    EXPECT_EQ(X509_STORE_CTX_set_default(ctx.get(), "nope"), 0);
    const char* data = nullptr;
    int flags = 0;
    // Peeking leaves the entry in the queue. The text is compared before the queue is emptied, as
    // data points to what the entry holds.
    const uint32_t code = ERR_peek_oldest_with_data(&data, &flags);
    EXPECT_EQ(ERR_REASON_ID(code), X509_R_UNKNOWN_PURPOSE_ID);
    EXPECT_STREQ(data, "name=nope");
    ERR_empty_queue();

    // Steps the store sets are taken.
    Store store = store_of({});
    X509_STORE_set_verify_callback(store.get(), store_cb);
    // This init also clears the client purpose set earlier. Without it that purpose would stay,
    // and the named set below could not bring in the server one.
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), nullptr, nullptr), 1);
    EXPECT_EQ(X509_STORE_CTX_verify_cb_fn(ctx.get()), store_cb);
    EXPECT_EQ(X509_STORE_CTX_set_default(ctx.get(), "ssl_server"), 1);
    EXPECT_EQ(X509_VERIFY_PARAM_purpose(X509_STORE_CTX_get0_verify_param(ctx.get())), X509_PURPOSE_SSL_SERVER);
}

TEST(X509VfyContext, ChildSharesTheParentsParameters) {
    Ctx parent(X509_STORE_CTX_create());
    ASSERT_EQ(X509_STORE_CTX_init(parent.get(), nullptr, nullptr, nullptr), 1);
    // Zeroed on the stack and not made by the create function, so there is no heap object to
    // release; the reset at the end is its whole cleanup.
    X509_STORE_CTX child{};
    ASSERT_EQ(X509_STORE_CTX_init(&child, nullptr, nullptr, nullptr), 1);
    // The child's own set is released before the pointer is overwritten, or it would leak.
    X509_VERIFY_PARAM_release(child.param);
    child.param = parent->param;
    child.parent = parent.get();
    // The parent link marks the set as borrowed, so the reset must leave it alone. It has to be in
    // place before this call.
    X509_STORE_CTX_reset(&child);
    // The parent's set is still whole (the sanitizer lanes would see a use
    // after free here).
    X509_STORE_CTX_set_depth_limit(parent.get(), 7);
    EXPECT_EQ(X509_VERIFY_PARAM_max_depth(X509_STORE_CTX_get0_verify_param(parent.get())), 7);
}

TEST(X509VfyContext, ChainCopiesHoldReferences) {
    Pki p;
    Store store = store_of({p.root.get()});
    Ctx ctx(X509_STORE_CTX_create());
    // Before init there is no chain, and the copy is null instead of an empty stack.
    EXPECT_EQ(X509_STORE_CTX_get1_built_chain(ctx.get()), nullptr);
    ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), p.root.get(), nullptr), 1);
    X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
    ASSERT_EQ(X509_verify_cert(ctx.get()), 1);
    // Read after the verification, since the built chain may hold references of its own. The
    // difference of one below is then the copy's alone.
    const int before = p.root->references;
    VARNEL_PTR_STACK* copy = X509_STORE_CTX_get1_built_chain(ctx.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(p.root->references, before + 1);
    VARNEL_sk_release_all(copy, [](void* x) { X509_release(static_cast<X509*>(x)); });
    EXPECT_EQ(p.root->references, before);
}

}  // namespace

namespace {

TEST(X509VfySignature, SelfSignedAndAlgorithmMismatch) {
    Pki p;
    // The second argument asks for the signature to be checked as well. The root passes either
    // way, while the intermediate gets a plain 0 because another certificate issued it.
    EXPECT_EQ(X509_self_signed(p.root.get(), 0), 1);
    EXPECT_EQ(X509_self_signed(p.root.get(), 1), 1);
    EXPECT_EQ(X509_self_signed(p.ca.get(), 1), 0);
    EXPECT_GT(X509_verify_signature(p.ca.get(), X509_get0_key(p.root.get())), 0);
    // The leaf was signed by the intermediate, so the root's key must not verify it. The bound
    // admits 0 as well as a negative result.
    EXPECT_LE(X509_verify_signature(p.ee.get(), X509_get0_key(p.root.get())), 0);
    // The failed check above may have left errors. They go now, because an empty queue is the
    // proof further down that the key was not tried.
    ERR_empty_queue();
    // The outer algorithm differs from the body's: refused before the key
    // is tried.
    Cert odd(X509_clone(p.ca.get()));
    ASSERT_EQ(X509_ALGOR_assign(&odd->sig_alg, OBJ_nid2obj(65), -1, nullptr), 1);  // sha1WithRSAEncryption
    // A signature check that ran and failed would leave its errors.
    EXPECT_EQ(X509_verify_signature(odd.get(), X509_get0_key(p.root.get())), 0);
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    // The original still verifies, so the change to the clone did not reach the certificate it was
    // made from.
    EXPECT_GT(X509_verify_signature(p.ca.get(), X509_get0_key(p.root.get())), 0);
}

TEST(X509VfySignature, NoKeyMeansNoSelfSignedAnswer) {
    // A key of an algorithm no decoder knows (rsaEncryption's last arc
    // changed) leaves the certificate without a usable key.
    Bytes der = x509_test::pkits("TrustAnchorRootCertificate");
    const unsigned char oid[] = {0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x01};
    // The pattern includes the last arc, so an algorithm identifier that differs just there is
    // passed over.
    auto it = std::search(der.begin(), der.end(), std::begin(oid), std::end(oid));
    ASSERT_NE(it, der.end());
    // Index 10 is the last byte: tag, length and then nine content bytes. 0x63 is below 0x80 and
    // so still a complete one-byte arc, which keeps the length right and lets the certificate
    // decode.
    it[10] = 0x63;
    Cert root(x509_test::decode(der));
    ASSERT_NE(root, nullptr);
    ERR_empty_queue();
    // -1 and not 0: without a key the question has no answer, even when the signature is not to be
    // checked.
    EXPECT_EQ(X509_self_signed(root.get(), 0), -1);
    bool found = false;
    // The whole queue is searched, since the failed key decoding may have queued errors ahead of
    // this one. A code of 0 means the queue is empty and ends the loop.
    while (uint32_t code = ERR_take_oldest_code())
        found |= ERR_REASON_ID(code) == X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY;
    EXPECT_TRUE(found);
}

TEST(X509VfyChecks, FlagsAndSecurityLevel) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert crit = pkits("InvalidUnknownCriticalCertificateExtensionTest2EE");
    Cert ee = pkits("ValidCertificatePathTest1EE");
    Store store = store_of({root.get()});
    List untrusted = list_of({ca.get()});
    // An unknown critical extension is accepted when critical extensions
    // are to be ignored.
    EXPECT_EQ(verify(store.get(), crit.get(), untrusted.get()).error, X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION);
    EXPECT_EQ(verify(store.get(), crit.get(), untrusted.get(), X509_V_FLAG_IGNORE_CRITICAL).result, 1);
    // The leaf's RSA-2048 key (112 bits) meets security level 2, not 3.
    for (const int level : {2, 3}) {
        // A new context for each level, so the second run does not inherit a verified state. Level
        // 3 asks for 128 bits, more than the leaf's 112.
        Ctx ctx(X509_STORE_CTX_create());
        ASSERT_EQ(X509_STORE_CTX_init(ctx.get(), store.get(), ee.get(), untrusted.get()), 1);
        X509_STORE_CTX_set_check_time(ctx.get(), 0, kPkitsTime);
        X509_VERIFY_PARAM_set_security_level(X509_STORE_CTX_get0_verify_param(ctx.get()), level);
        const int r = X509_verify_cert(ctx.get());
        const int err = X509_STORE_CTX_last_error(ctx.get());
        EXPECT_EQ(r, level == 2 ? 1 : 0) << level;
        // Checked at both levels: the code must appear at 3 and must be absent at 2.
        EXPECT_EQ(err == X509_V_ERR_EE_KEY_TOO_SMALL, level == 3) << level << " " << err;
    }
    // CRL checking asked for while no CRL can be found.
    const Outcome o = verify(store.get(), ee.get(), untrusted.get(), X509_V_FLAG_CRL_CHECK);
    EXPECT_EQ(o.result, 0);
    EXPECT_EQ(o.error, X509_V_ERR_UNABLE_TO_GET_CRL);
    // The policy step runs only when asked for.
    EXPECT_EQ(verify(store.get(), ee.get(), untrusted.get(), X509_V_FLAG_POLICY_CHECK).result, 1);
}

TEST(X509VfyChecks, ProxyCertificates) {
    // A leaf marked as a proxy (its name checks of RFC 3820 3.4 apply).
    Pki p;
    Store store = store_of({p.root.get()});
    List untrusted = list_of({p.ca.get()});
    Cert leaf = pkits("ValidCertificatePathTest1EE");
    X509_cached_ext_flags(leaf.get());
    ASSERT_EQ(X509_mark_proxy(leaf.get()), 1);
    ASSERT_NE(X509_cached_ext_flags(leaf.get()) & EXFLAG_PROXY, 0u);
    EXPECT_EQ(verify(store.get(), leaf.get(), untrusted.get()).error, X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED);
    // Allowed, it must still be issued by an end entity whose key may sign,
    // and carry its issuer's name plus one commonName.
    std::vector<int> codes;
    seen = &codes;
    // The return value is not looked at, as the callback accepts everything; the recorded codes
    // are the result.
    verify(store.get(), leaf.get(), untrusted.get(), X509_V_FLAG_ALLOW_PROXY_CERTS, 0, accept_all);
    seen = nullptr;
    // The order counts too. The issuer is a CA and no end entity, its key usage lacks
    // digitalSignature, and the leaf's name is not the issuer's name plus one commonName.
    EXPECT_EQ(codes, (std::vector<int>{X509_V_ERR_INVALID_NON_CA, X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE,
                                       X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION}));
}

TEST(X509VfyChecks, StrictProfile) {
    Cert root = pkits("TrustAnchorRootCertificate");
    Cert ca = pkits("GoodCACert");
    Cert ee = pkits("ValidCertificatePathTest1EE");
    Store store = store_of({root.get()});
    List untrusted = list_of({ca.get()});
    // The PKITS path meets the strict profile.
    EXPECT_EQ(verify(store.get(), ee.get(), untrusted.get(), X509_V_FLAG_X509_STRICT).result, 1);
    // A version 1 leaf that carries extensions does not.
    Cert v1 = store_test::edited(ee.get(), [](X509* x) { X509_set_cert_version(x, 0); });
    ASSERT_NE(v1, nullptr);
    std::vector<int> codes;
    seen = &codes;
    verify(store.get(), v1.get(), untrusted.get(), X509_V_FLAG_X509_STRICT, 0, accept_all);
    seen = nullptr;
    // Each code is searched for, not the whole list compared, so other problems may be reported
    // besides these two.
    EXPECT_NE(std::find(codes.begin(), codes.end(), X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3), codes.end());
    // Its signature no longer holds either.
    EXPECT_NE(std::find(codes.begin(), codes.end(), X509_V_ERR_CERT_SIGNATURE_FAILURE), codes.end());
}

}  // namespace

namespace {

TEST(X509VfySignature, FailedSigningKeepsTheReceivedEncoding) {
    Pki p;
    // The received bytes, kept apart from the record so that both signing attempts can be measured
    // against them.
    const Bytes der = x509_test::pkits("ValidCertificatePathTest1EE");
    ERR_empty_queue();
    EXPECT_EQ(X509_sign(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(ERR_REASON_ID(ERR_take_oldest_code()), ERR_R_PASSED_NULL_PARAMETER);
    // A public key cannot sign: the certificate still encodes as it was
    // received.
    EXPECT_LE(X509_sign(p.ee.get(), X509_get0_key(p.ca.get()), EVP_find_digest_by_name("SHA256")), 0);
    EXPECT_EQ(x509_test::encode(p.ee.get()), der);
    // The body must not stay marked as changed after a failed signing, or a later encoding would
    // be built anew instead of reusing the received bytes.
    EXPECT_EQ(p.ee->cert_info.enc.modified, 0);
    ERR_empty_queue();

    // A provider key signs; the new signature verifies under it.
    EVP_PKEY_CTX* pctx = EVP_PKEY_CTX_create_for_name(nullptr, "EC", nullptr);
    char group[] = "P-256";
    // The terminator ends the array, which is passed without a count. The group name sits in a
    // writable buffer because the parameter keeps a non-const pointer to it.
    VARL_PARAM params[] = {VARL_PARAM_make_utf8_string("group", group, 0), VARL_PARAM_make_terminator()};
    EVP_PKEY* key = nullptr;
    // The order is fixed: start the operation, name the group, then generate. The parameters apply
    // to an operation that has already been started.
    ASSERT_EQ(EVP_PKEY_keygen_start(pctx), 1);
    ASSERT_EQ(EVP_PKEY_CTX_apply_params(pctx, params), 1);
    ASSERT_EQ(EVP_PKEY_keygen(pctx, &key), 1);
    // The key does not depend on the context that made it, so the context can go before the key is
    // used.
    EVP_PKEY_CTX_release(pctx);
    EXPECT_GT(X509_sign(p.ee.get(), key, EVP_find_digest_by_name("SHA256")), 0);
    EXPECT_EQ(X509_verify_signature(p.ee.get(), key), 1);
    // The opposite of the failed attempt: after a successful signing the encoding must be a new
    // one, with the new signature in it.
    EXPECT_NE(x509_test::encode(p.ee.get()), der);
    EVP_PKEY_release(key);
}

}  // namespace
