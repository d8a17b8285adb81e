// Revocation checking against CRLs (RFC 5280 6.3): for each certificate the
// best CRL by score among the context's and the store's, optionally a delta
// CRL, the CRL's own checks, and the lookup. Problems go to the verify
// callback; nothing here raises library errors.
#include "internal/x509_impl.h"
#include "internal/call.h"
#include "internal/pkey_der.h"
#include "internal/x509_crl.h"
#include "internal/x509_store.h"
#include "internal/runtime.h"
#include "varnel/x509v3.h"

namespace {

// Parameter flags.
constexpr unsigned long kFlagCrlCheck = 0x4;
// Has an effect only together with kFlagCrlCheck: x509_default_check_revocation returns early when
// that bit is missing, whatever this one says.
constexpr unsigned long kFlagCrlCheckAll = 0x8;
constexpr unsigned long kFlagIgnoreCritical = 0x10;
constexpr unsigned long kFlagExtendedCrl = 0x1000;
constexpr unsigned long kFlagUseDeltas = 0x2000;
constexpr unsigned long kFlagNoCheckTime = 0x200000;

// Verification codes.
constexpr int kUnableToGetCrl = 3;
constexpr int kUnableToDecodeIssuerKey = 6;
constexpr int kCrlSignatureFailure = 8;
constexpr int kCrlNotYetValid = 11;
constexpr int kCrlHasExpired = 12;
constexpr int kErrorInLastUpdate = 15;
constexpr int kErrorInNextUpdate = 16;
constexpr int kCertRevoked = 23;
constexpr int kUnableToGetCrlIssuer = 33;
constexpr int kKeyUsageNoCrlSign = 35;
constexpr int kUnhandledCriticalCrlExt = 36;
constexpr int kInvalidExtension = 41;
constexpr int kDifferentCrlScope = 44;
constexpr int kCrlPathValidation = 54;

// Score bits.
constexpr int kScoreNoCritical = 0x100;
constexpr int kScoreScope = 0x80;
constexpr int kScoreTime = 0x40;
constexpr int kScoreIssuerName = 0x20;
// Contains the kScoreSameChain bit (0x10 | 0x08), so a CRL signed by the certificate directly
// above also counts as signed within the chain and needs no separate path check.
constexpr int kScoreIssuerCert = 0x18;
constexpr int kScoreSameChain = 0x08;
constexpr int kScoreAkid = 0x04;
// Set by find_delta once a base has a delta within its dates; check_crl_validity then lets the
// base be past its nextUpdate.
constexpr int kScoreTimeDelta = 0x02;
// The sum is 0x1C0 and the lower bits add up to at most 0x3E, so a plain >= holds only when all
// three of these bits are set. A CRL that matches in everything but its dates scores 0x1BC and
// falls short.
constexpr int kScoreValid = kScoreNoCritical | kScoreTime | kScoreScope;

// The loop in x509_default_check_revocation gathers reasons until they equal this mask.
constexpr uint32_t kAllReasons = CRLDP_ALL_REASONS;
constexpr int kNidAkid = 90;
constexpr int kNidIdp = 770;

// Without parameters every flag reads as off, which also turns revocation checking off.
unsigned long flags_of(const X509_STORE_CTX* ctx) {
    return ctx->param != nullptr ? X509_VERIFY_PARAM_flags(ctx->param) : 0;
}

// Records the code, then lets the callback decide: nonzero means carry on despite the problem,
// zero means stop. With no callback every problem is final.
int report(X509_STORE_CTX* ctx, int code) {
    ctx->error = code;
    return ctx->verify_cb != nullptr ? tamzel::call(ctx->verify_cb, 0, ctx) : 0;
}

// Gives a borrowed pointer; the chain keeps its reference.
X509* chain_at(const X509_STORE_CTX* ctx, int i) { return static_cast<X509*>(VARNEL_sk_value(ctx->chain, i)); }

// The extension cache's values of a certificate.
uint32_t ext_flags(X509* x) {
    // The call fills the cache, so this function must run before any other cached field of the
    // certificate is read, such as ex_kusage or crldp.
    X509_test_purpose(x, -1, 0);
    return x->ex_flags;
}

// The parameters are read only when a flag is set, and flags_of gives 0 when there are none, so
// ctx->param can't be null in that branch.
int64_t reference_time(const X509_STORE_CTX* ctx) {
    return (flags_of(ctx) & X509_V_FLAG_USE_CHECK_TIME) ? X509_VERIFY_PARAM_check_time(ctx->param)
                                                         : tamzel::rt::time64();
}

// RFC 5280 6.3.3 (b): the CRL's lastUpdate and nextUpdate against now.
int check_crl_validity(X509_STORE_CTX* ctx, X509_CRL* crl, bool notify) {
    // Skipping the time check counts as passing it, so such a CRL also earns kScoreTime while it
    // is being scored.
    if (flags_of(ctx) & kFlagNoCheckTime)
        return 1;
    const int64_t now = reference_time(ctx);
    // With notify off this is a silent test for scoring: the context is not touched and any
    // problem gives 0. With notify on, each problem goes to the callback, which may overrule it.
    if (notify)
        ctx->current_crl = crl;
    int ok = 1;
    const int last = ASN1_TIME_compare_epoch(X509_CRL_get0_this_update(crl), now);
    // The value -2 stands for a time that can't be read, and gets its own code; a positive result
    // means the CRL starts after the reference time.
    if (last == -2 || last > 0) {
        if (!notify || !report(ctx, last == -2 ? kErrorInLastUpdate : kCrlNotYetValid))
            ok = 0;
    }
    const ASN1_TIME* next = X509_CRL_get0_next_update(crl);
    // nextUpdate may be absent, and such a CRL is not treated as expired. This test is skipped
    // when lastUpdate has already failed.
    if (ok && next != nullptr) {
        const int c = ASN1_TIME_compare_epoch(next, now);
        // A current delta makes up for an expired base, but not for an unreadable nextUpdate,
        // which is reported either way.
        if (c == -2 || (c < 0 && !(ctx->current_crl_score & kScoreTimeDelta))) {
            if (!notify || !report(ctx, c == -2 ? kErrorInNextUpdate : kCrlHasExpired))
                ok = 0;
        }
    }
    if (notify)
        ctx->current_crl = nullptr;
    return ok;
}

bool akid_matches(X509* issuer, const X509_CRL* crl) { return X509_akid_check(issuer, crl->akid) == X509_V_OK; }

// The certificate that signed the CRL: the one above x in the chain when its
// name and identifier match, else a higher one, else (extended support) an
// untrusted one.
void crl_issuer(X509_STORE_CTX* ctx, int* score, X509_CRL* crl, X509** pissuer) {
    const X509_NAME* cnm = X509_CRL_get0_issuer(crl);
    const int n = VARNEL_sk_count(ctx->chain);
    // The top of the chain has nothing above it, so it stands in as its own issuer: in a chain of
    // 3, depth 0 starts at index 1 and depth 2 stays at index 2.
    int i = ctx->error_depth + 1 < n ? ctx->error_depth + 1 : n - 1;
    X509* candidate = chain_at(ctx, i);
    // No name comparison is needed here: kScoreIssuerName already says that the CRL and x name the
    // same issuer, and this is the certificate above x.
    if (candidate != nullptr && (*score & kScoreIssuerName) && akid_matches(candidate, crl)) {
        *score |= kScoreIssuerCert | kScoreAkid;
        *pissuer = candidate;
        return;
    }
    for (i++; i < n; i++) {
        X509* c = chain_at(ctx, i);
        if (X509_NAME_compare(X509_get0_subject(c), cnm) == 0 && akid_matches(c, crl)) {
            *score |= kScoreSameChain | kScoreAkid;
            *pissuer = c;
            return;
        }
    }
    // Validating a CRL issuer's own path, the CRL may be the one that issuer
    // signed over its own certificate: that path is the one being verified.
    if (ctx->parent != nullptr && ctx->error_depth == 0 && n > 0) {
        X509* self = chain_at(ctx, 0);
        if (self != nullptr && X509_NAME_compare(X509_get0_subject(self), cnm) == 0 && akid_matches(self, crl)) {
            *score |= kScoreSameChain | kScoreAkid;
            *pissuer = self;
            return;
        }
    }
    // An issuer from the untrusted list earns only kScoreAkid. Since kScoreSameChain stays clear,
    // x509_default_check_crl goes on to validate that issuer's own path.
    if (!(flags_of(ctx) & kFlagExtendedCrl))
        return;
    for (int j = 0; j < VARNEL_sk_count(ctx->untrusted); j++) {
        auto* c = static_cast<X509*>(VARNEL_sk_value(ctx->untrusted, j));
        if (X509_NAME_compare(X509_get0_subject(c), cnm) == 0 && akid_matches(c, crl)) {
            *score |= kScoreAkid;
            *pissuer = c;
            return;
        }
    }
}

// One equal pair is enough; the order within the lists doesn't matter, and two empty lists never
// meet.
bool general_names_meet(const GENERAL_NAMES* a, const GENERAL_NAMES* b) {
    for (int i = 0; i < VARNEL_sk_count(a); i++)
        for (int j = 0; j < VARNEL_sk_count(b); j++)
            if (GENERAL_NAME_compare(static_cast<const GENERAL_NAME*>(VARNEL_sk_value(a, i)),
                                     static_cast<const GENERAL_NAME*>(VARNEL_sk_value(b, j))) == 0)
                return true;
    return false;
}

bool names_directory(const GENERAL_NAMES* gens, const X509_NAME* nm) {
    for (int i = 0; i < VARNEL_sk_count(gens); i++) {
        const auto* g = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, i));
        if (g->type == GEN_DIRNAME && X509_NAME_compare(g->d.directoryName, nm) == 0)
            return true;
    }
    return false;
}

// Distribution point names: a relative name compares in its completed form.
bool point_names_match(const DIST_POINT_NAME* a, const DIST_POINT_NAME* b) {
    // A side that gives no name sets no condition, so it matches whatever the other side holds.
    if (a == nullptr || b == nullptr)
        return true;
    // Type 1 is the relative form. Its completed name is in dpname, and a null there means no
    // match rather than no condition. Against a full name, the completed name must be one of that
    // side's directory names.
    if (a->type == 1 && b->type == 1)
        return a->dpname != nullptr && b->dpname != nullptr && X509_NAME_compare(a->dpname, b->dpname) == 0;
    if (a->type == 1)
        return a->dpname != nullptr && names_directory(b->name.fullname, a->dpname);
    if (b->type == 1)
        return b->dpname != nullptr && names_directory(a->name.fullname, b->dpname);
    return general_names_meet(a->name.fullname, b->name.fullname);
}

// A point without a CRL issuer of its own expects the CRL from the certificate's issuer, which the
// score already records; otherwise the CRL's issuer must be one of those the point lists.
bool point_issuer_ok(const DIST_POINT* dp, const X509_CRL* crl, int score) {
    if (dp->CRLissuer == nullptr)
        return (score & kScoreIssuerName) != 0;
    return names_directory(dp->CRLissuer, X509_CRL_get0_issuer(crl));
}

// Whether x is within the CRL's scope; the reasons the CRL covers then.
bool in_scope(X509* x, const X509_CRL* crl, int score, uint32_t* preasons) {
    // This call also loads the distribution points walked further down, so it has to stay ahead of
    // them.
    const uint32_t xf = ext_flags(x);
    if (crl->idp_flags & IDP_ONLYATTR)
        return false;
    if ((xf & EXFLAG_CA) ? (crl->idp_flags & IDP_ONLYUSER) : (crl->idp_flags & IDP_ONLYCA))
        return false;
    *preasons = static_cast<uint32_t>(crl->idp_reasons);
    for (int i = 0; i < VARNEL_sk_count(x->crldp); i++) {
        const auto* dp = static_cast<const DIST_POINT*>(VARNEL_sk_value(x->crldp, i));
        // The first point that fits decides. The reasons are those that both the CRL and the point
        // cover: 0x06 in the CRL and 0x02 in the point leave 0x02.
        if (point_issuer_ok(dp, crl, score) &&
            (crl->idp == nullptr || point_names_match(dp->distpoint, crl->idp->distpoint))) {
            *preasons &= static_cast<uint32_t>(dp->dp_reasons);
            return true;
        }
    }
    // With no fitting point, the CRL still applies if it comes from the certificate's own issuer
    // and isn't limited to a named distribution point.
    return (crl->idp == nullptr || crl->idp->distpoint == nullptr) && (score & kScoreIssuerName);
}

// Returns 0 for a CRL that can't be used at all. Faults in dates, scope or critical extensions
// only withhold their bits, so such a CRL can still be chosen and its fault reported later.
// *preasons comes in with the reasons already covered, and the CRL's own are added when it is in
// scope.
int score_crl(X509_STORE_CTX* ctx, X509** pissuer, uint32_t* preasons, X509_CRL* crl, X509* x) {
    const unsigned long flags = flags_of(ctx);
    if (crl->idp_flags & IDP_INVALID)
        return 0;
    if (!(flags & kFlagExtendedCrl)) {
        // Without extended support, CRLs from another issuer or for only some reasons are turned
        // down.
        if (crl->idp_flags & (IDP_INDIRECT | IDP_REASONS))
            return 0;
    } else if ((crl->idp_flags & IDP_REASONS) && !(static_cast<uint32_t>(crl->idp_reasons) & ~*preasons)) {
        return 0;
    }
    // A delta CRL lists only changes: it is never taken for a complete one
    // (RFC 5280 5.2.4), with or without extended support.
    if (crl->base_crl_number != nullptr)
        return 0;
    int score = 0;
    // A CRL under another issuer's name is acceptable only if it is marked indirect. The name bit
    // must be settled here, because crl_issuer and in_scope both read it.
    if (X509_NAME_compare(X509_get0_issuer(x), X509_CRL_get0_issuer(crl)) != 0) {
        if (!(crl->idp_flags & IDP_INDIRECT))
            return 0;
    } else {
        score |= kScoreIssuerName;
    }
    if (!(crl->flags & EXFLAG_CRITICAL))
        score |= kScoreNoCritical;
    if (check_crl_validity(ctx, crl, false))
        score |= kScoreTime;
    crl_issuer(ctx, &score, crl, pissuer);
    if (!(score & kScoreAkid))
        return 0;
    uint32_t reasons = 0;
    if (in_scope(x, crl, score, &reasons)) {
        // A CRL in scope that covers no new reason is dropped: with 0x06 already covered, one for
        // 0x02 adds nothing.
        if (!(reasons & ~*preasons))
            return 0;
        *preasons |= reasons;
        score |= kScoreScope;
    }
    return score;
}

// A delta CRL of the same list that continues base (RFC 5280 5.2.4).
bool is_delta_of(const X509_CRL* delta, const X509_CRL* base) {
    // The delta must build on a state the base has already reached and lead beyond it. A base
    // numbered 7 accepts a delta numbered 9 that starts from 5, but not one that starts from 8 or
    // is itself numbered 7. Issuer, key identifier and distribution point extension must agree
    // too.
    return delta->base_crl_number != nullptr && base->crl_number != nullptr &&
           X509_NAME_compare(X509_CRL_get0_issuer(delta), X509_CRL_get0_issuer(base)) == 0 &&
           x509_crl_ext_match(delta, base, kNidAkid) && x509_crl_ext_match(delta, base, kNidIdp) &&
           ASN1_INTEGER_compare(delta->base_crl_number, base->crl_number) <= 0 &&
           ASN1_INTEGER_compare(delta->crl_number, base->crl_number) > 0;
}

void find_delta(X509_STORE_CTX* ctx, X509_CRL** pdelta, int* pscore, X509_CRL* base, VARNEL_PTR_STACK* crls) {
    if (!(flags_of(ctx) & kFlagUseDeltas))
        return;
    // A delta is looked for only if the certificate or the base CRL points to a freshest CRL.
    if (!((ext_flags(ctx->current_cert) | base->flags) & EXFLAG_FRESHEST))
        return;
    for (int i = 0; i < VARNEL_sk_count(crls); i++) {
        auto* delta = static_cast<X509_CRL*>(VARNEL_sk_value(crls, i));
        if (!is_delta_of(delta, base))
            continue;
        // A delta outside its dates is still handed back, but without this bit it doesn't excuse
        // an expired base.
        if (check_crl_validity(ctx, delta, false))
            *pscore |= kScoreTimeDelta;
        // The reference belongs to the caller, so the delta survives the release of the list it
        // came from.
        X509_CRL_add_ref(delta);
        *pdelta = delta;
        return;
    }
}

// Declared ahead because x509_default_check_crl needs it; the definition is at the end.
bool crl_path_valid(X509_STORE_CTX* ctx);

}  // namespace

extern "C" {

int x509_check_crl_validity(X509_STORE_CTX* ctx, X509_CRL* crl, int notify) {
    return check_crl_validity(ctx, crl, notify != 0);
}

// Picks the best CRL in crls and replaces the caller's choice only when one scores at least as
// high as *pscore, so a second call with another list can improve on the first. *pcrl and *pdcrl
// must be null or owned on entry, as they are released on replacement. Returns 1 only if the best
// score reaches kScoreValid; a lesser CRL may still be handed back with 0.
int x509_select_crl(X509_STORE_CTX* ctx, X509_CRL** pcrl, X509_CRL** pdcrl, X509** pissuer, int* pscore,
                    uint32_t* preasons, VARNEL_PTR_STACK* crls) {
    X509* x = ctx->current_cert;
    X509_CRL* best = nullptr;
    X509* best_issuer = nullptr;
    int best_score = *pscore;
    uint32_t best_reasons = 0;
    for (int i = 0; i < VARNEL_sk_count(crls); i++) {
        auto* crl = static_cast<X509_CRL*>(VARNEL_sk_value(crls, i));
        X509* issuer = nullptr;
        // Each candidate starts from the same covered reasons, so those of a rejected CRL don't
        // leak into the next one.
        uint32_t reasons = *preasons;
        const int score = score_crl(ctx, &issuer, &reasons, crl, x);
        if (score == 0 || score < best_score)
            continue;
        if (score == best_score && best != nullptr) {
            // A tie goes to the strictly newer CRL.
            int day = 0, sec = 0;
            // The difference runs from the current best to the candidate. An equal or older date,
            // or one that can't be read, keeps the CRL found first.
            if (ASN1_TIME_difference(&day, &sec, X509_CRL_get0_this_update(best), X509_CRL_get0_this_update(crl)) ==
                    0 ||
                (day <= 0 && sec <= 0))
                continue;
        }
        best = crl;
        best_issuer = issuer;
        best_score = score;
        best_reasons = reasons;
    }
    if (best != nullptr) {
        X509_CRL_release(*pcrl);
        X509_CRL_add_ref(best);
        *pcrl = best;
        *pissuer = best_issuer;
        *pscore = best_score;
        *preasons = best_reasons;
        X509_CRL_release(*pdcrl);
        *pdcrl = nullptr;
        // Must follow the update of *pscore: find_delta adds its time bit there, and an assignment
        // afterwards would wipe it out. Any delta of the replaced CRL has been released just
        // before.
        find_delta(ctx, pdcrl, pscore, best, crls);
    }
    return best_score >= kScoreValid ? 1 : 0;
}

// Returns 0 to stop, 1 to go on and 2 when the lookup itself gave 2; after a delta, that last
// value makes the caller skip the full CRL.
int x509_default_cert_crl(X509_STORE_CTX* ctx, X509_CRL* crl, X509* x) {
    if (!(flags_of(ctx) & kFlagIgnoreCritical) && (crl->flags & EXFLAG_CRITICAL)) {
        if (!report(ctx, kUnhandledCriticalCrlExt))
            return 0;
    }
    X509_REVOKED* rev = nullptr;
    const int found = X509_CRL_find_cert(crl, &rev, x);
    if (found == 2)
        return 2;
    // The callback's answer is reduced to 0 or 1, so a callback that returns 2 can't be taken for
    // the special lookup result.
    if (found > 0)
        return report(ctx, kCertRevoked) ? 1 : 0;
    return 1;
}

int x509_default_check_crl(X509_STORE_CTX* ctx, X509_CRL* crl) {
    X509* issuer = ctx->current_issuer;
    const int n = VARNEL_sk_count(ctx->chain);
    // No issuer has been recorded when the CRL came from a get_crl callback, so it is taken from
    // the chain: the next certificate up, or the last one provided that it issued itself.
    if (issuer == nullptr) {
        const int i = ctx->error_depth;
        if (i + 1 < n) {
            issuer = chain_at(ctx, i + 1);
        } else {
            issuer = chain_at(ctx, n - 1);
            const bool self = ctx->check_issued != nullptr ? tamzel::call(ctx->check_issued, ctx, issuer, issuer) != 0
                                                           : X509_NAME_compare(X509_get0_subject(issuer),
                                                                               X509_get0_issuer(issuer)) == 0;
            if (!self) {
                if (!report(ctx, kUnableToGetCrlIssuer))
                    return 0;
                // The callback accepted the missing issuer. With no key to check against, the
                // function then returns 1 without the remaining checks, the signature included.
                issuer = nullptr;
            }
        }
    }
    if (issuer == nullptr)
        return 1;
    // These checks use the score and issuer of the full CRL. A delta skips them, as it was matched
    // to that CRL by issuer, key identifier and scope.
    if (crl->base_crl_number == nullptr) {
        if ((ext_flags(issuer) & EXFLAG_KUSAGE) && !(issuer->ex_kusage & KEYUSE_CRL_SIGN) &&
            !report(ctx, kKeyUsageNoCrlSign))
            return 0;
        if (!(ctx->current_crl_score & kScoreScope) && !report(ctx, kDifferentCrlScope))
            return 0;
        // The operands run in order: the separate path validation is started only for an issuer
        // outside the chain, and the callback is asked only if that fails.
        if (!(ctx->current_crl_score & kScoreSameChain) && !crl_path_valid(ctx) &&
            !report(ctx, kCrlPathValidation))
            return 0;
        if ((crl->idp_flags & IDP_INVALID) && !report(ctx, kInvalidExtension))
            return 0;
    }
    // A missing time bit means that the silent check failed during scoring, or that no scoring
    // took place; the dates are checked again, this time with reports.
    if (!(ctx->current_crl_score & kScoreTime) && !check_crl_validity(ctx, crl, true))
        return 0;
    EVP_PKEY* key = X509_get0_key(issuer);
    if (key == nullptr)
        return report(ctx, kUnableToDecodeIssuerKey);
    // The result is itself a verification code, so it is passed to the callback unchanged.
    const int suite_b = X509_CRL_suite_b_check(crl, key, flags_of(ctx));
    if (suite_b != X509_V_OK && !report(ctx, suite_b))
        return 0;
    if (X509_CRL_verify_signature(crl, key) > 0)
        return 1;
    return report(ctx, kCrlSignatureFailure);
}

// Walks the chain from the leaf up and, for each certificate, collects CRLs until all revocation
// reasons are covered. Returns 1 when nothing stopped it, which includes problems that the
// callback accepted.
int x509_default_check_revocation(X509_STORE_CTX* ctx) {
    const unsigned long flags = flags_of(ctx);
    if (!(flags & kFlagCrlCheck))
        return 1;
    int last = 0;
    // By default only the leaf is checked, and nothing at all in the child context that
    // crl_path_valid sets up; with kFlagCrlCheckAll the whole chain is checked there too.
    if (flags & kFlagCrlCheckAll)
        last = VARNEL_sk_count(ctx->chain) - 1;
    else if (ctx->parent != nullptr)
        return 1;
    for (int i = 0; i <= last; i++) {
        ctx->error_depth = i;
        X509* x = chain_at(ctx, i);
        ctx->current_cert = x;
        // Score, reasons and issuer describe one certificate only; left in place, the reasons of
        // the last one could end the next one's loop before any CRL was read.
        ctx->current_issuer = nullptr;
        ctx->current_crl_score = 0;
        ctx->current_reasons = 0;
        if (ext_flags(x) & EXFLAG_PROXY)
            continue;
        int ok = 1;
        while (ok && ctx->current_reasons != kAllReasons) {
            // Remembered to detect a round that adds no reason, which would otherwise repeat
            // forever.
            const uint32_t before = ctx->current_reasons;
            X509_CRL* crl = nullptr;
            X509_CRL* delta = nullptr;
            bool got;
            if (ctx->get_crl != nullptr) {
                got = tamzel::call(ctx->get_crl, ctx, &crl, x) > 0;
            } else {
                X509* issuer = nullptr;
                int score = 0;
                uint32_t reasons = ctx->current_reasons;
                int valid = x509_select_crl(ctx, &crl, &delta, &issuer, &score, &reasons, ctx->crls);
                // The lookup runs only when the context's own CRLs gave no fully valid one. The
                // earlier choice stays in crl and score, so a result from the lookup has to score
                // at least as well to replace it.
                if (!valid && ctx->lookup_crls != nullptr) {
                    VARNEL_PTR_STACK* found = tamzel::call(ctx->lookup_crls, static_cast<const X509_STORE_CTX*>(ctx),
                                                           static_cast<const X509_NAME*>(X509_get0_issuer(x)));
                    if (found != nullptr) {
                        x509_select_crl(ctx, &crl, &delta, &issuer, &score, &reasons, found);
                        // Drops the whole list; the CRLs chosen from it live on through the
                        // references taken during selection.
                        VARNEL_sk_release_all(found, [](void* c) { X509_CRL_release(static_cast<X509_CRL*>(c)); });
                    }
                }
                got = crl != nullptr;
                // Stored in the context only now, because the check_crl and cert_crl callbacks
                // read issuer and score from there.
                if (got) {
                    ctx->current_issuer = issuer;
                    ctx->current_crl_score = score;
                    ctx->current_reasons = reasons;
                }
            }
            // If the callback accepts the missing CRL, the break leaves this certificate's loop
            // and the walk goes on with the next one.
            if (!got) {
                ok = report(ctx, kUnableToGetCrl);
                break;
            }
            ctx->current_crl = crl;
            int result = 1;
            if (!tamzel::call(ctx->check_crl, ctx, crl))
                ok = 0;
            // The delta is consulted before the full CRL because it is newer: a result of 2 from
            // it overrides an older entry, and the full CRL isn't searched.
            if (ok && delta != nullptr) {
                if (!tamzel::call(ctx->check_crl, ctx, delta) || !(result = tamzel::call(ctx->cert_crl, ctx, delta, x)))
                    ok = 0;
            }
            if (ok && result != 2 && !tamzel::call(ctx->cert_crl, ctx, crl, x))
                ok = 0;
            // Both were owned by this round. The context's pointer is cleared right after, so no
            // later callback sees a released CRL.
            X509_CRL_release(crl);
            X509_CRL_release(delta);
            ctx->current_crl = nullptr;
            // Going round again would select from the same state. The callback decides whether
            // incomplete coverage is acceptable, and the loop ends either way.
            if (ok && ctx->current_reasons == before) {
                ok = report(ctx, kUnableToGetCrl);
                break;
            }
        }
        ctx->current_crl = nullptr;
        if (!ok)
            return 0;
    }
    return 1;
}

}  // extern "C"

namespace {

// The CRL issuer's own path must reach the chain's trust anchor; never from
// a child context.
bool crl_path_valid(X509_STORE_CTX* ctx) {
    // Allows one level of nesting only; otherwise checking the CRLs of a CRL issuer could start
    // further verifications without end.
    if (ctx->parent != nullptr)
        return false;
    X509_STORE_CTX child{};
    if (!X509_STORE_CTX_init(&child, ctx->store, ctx->current_issuer, ctx->untrusted))
        return false;
    child.crls = ctx->crls;
    // The child's own parameters are released before the pointer is overwritten, as nothing else
    // here refers to them. Sharing the parent's makes the same flags and check time apply to both
    // paths.
    X509_VERIFY_PARAM_release(child.param);
    child.param = ctx->param;
    child.verify_cb = ctx->verify_cb;
    // Has to be set before verification starts, since the revocation code reads it to limit
    // checking, to stop further nesting and to accept a CRL that the issuer signed over its own
    // certificate.
    child.parent = ctx;
    bool ok = false;
    if (X509_verify_cert(&child) > 0) {
        const int n = VARNEL_sk_count(ctx->chain);
        const int m = VARNEL_sk_count(child.chain);
        // Only 0 counts as the same anchor; the -2 of a comparison that failed leaves ok false.
        ok = n > 0 && m > 0 && X509_compare(chain_at(ctx, n - 1), chain_at(&child, m - 1)) == 0;
    }
    // Comes after the comparison, which still reads the child's chain.
    X509_STORE_CTX_reset(&child);
    return ok;
}

}  // namespace
