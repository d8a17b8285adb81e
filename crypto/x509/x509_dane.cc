// DANE TLSA matching inside verification (RFC 6698, RFC 7671): a leaf
// authenticated by DANE-EE without a chain, an intermediate or a bare key
// made the trust anchor by DANE-TA, and PKIX usages that add a TLSA match
// to ordinary path validation.
#include <cstring>

#include "internal/call.h"
#include "internal/dane.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"
#include "varnel/evp.h"
#include "varnel/x509_vfy.h"

namespace {

// Matches certificates against the TLSA records of a connection and turns a hit into a
// verification result. x509_dane_verify clears the match state and tries the leaf; it either
// settles the outcome itself or leaves it to the ordinary sequence, for which the other entry
// points test issuers and a bare key. All of them share mdpth, mtlsa and mcert in the DANE state:
// the depth, record and certificate of the match, with mdpth at -1 while there is none. They read
// that state without a null test, so they need a context for which x509_dane_enabled holds.
constexpr int kNone = 256;

SSL_DANE_STATE* dane_of(const X509_STORE_CTX* ctx) { return static_cast<SSL_DANE_STATE*>(ctx->dane); }

TLSA_RECORD* record_at(const SSL_DANE_STATE* dane, int i) {
    return static_cast<TLSA_RECORD*>(VARNEL_sk_value(dane->trecs, i));
}

// Gives 0 both without a table and for a type above mdmax, so such types rank lowest.
uint8_t preference(const SSL_DANE_STATE* dane, uint8_t mtype) {
    const SSL_DANE_CTX* d = dane->dctx;
    return d != nullptr && d->mdord != nullptr && mtype <= d->mdmax ? d->mdord[mtype] : 0;
}

// A null result makes the matcher compare the encoding itself instead of a digest of it.
const EVP_MD* digest_of(const SSL_DANE_STATE* dane, uint8_t mtype) {
    const SSL_DANE_CTX* d = dane->dctx;
    return d != nullptr && d->mdevp != nullptr && mtype <= d->mdmax ? d->mdevp[mtype] : nullptr;
}

void set_matched_cert(SSL_DANE_STATE* dane, X509* cert) {
    X509_release(dane->mcert);
    dane->mcert = cert;
    if (cert != nullptr)
        X509_add_ref(cert);
}

}  // namespace

extern "C" {

int x509_dane_enabled(const X509_STORE_CTX* ctx) {
    const SSL_DANE_STATE* dane = dane_of(ctx);
    return dane != nullptr && VARNEL_sk_count(dane->trecs) > 0 ? 1 : 0;
}

int x509_dane_match_cert(X509_STORE_CTX* ctx, X509* cert, int depth) {
    SSL_DANE_STATE* dane = dane_of(ctx);
    // The leaf at depth 0 is tested against end-entity usages, every other depth against
    // trust-anchor usages.
    uint32_t mask = depth == 0 ? DANETLS_EE_MASK : DANETLS_TA_MASK;
    // A certificate from the trust store cannot match a DANE-TA record.
    if (depth >= ctx->num_untrusted)
        mask &= DANETLS_PKIX_MASK;
    // After a match no further PKIX matching.
    if (dane->mdpth >= 0)
        mask &= ~DANETLS_PKIX_MASK;
    // A count of 0 skips the loop, so nothing is encoded when no record's usage can apply here.
    const int count = (dane->umask & mask) != 0 ? VARNEL_sk_count(dane->trecs) : 0;
    // 256 lies outside the one-byte fields of a record, so the first usable record counts as a new
    // usage, selector and type.
    int usage = kNone;
    int selector = kNone;
    int mtype = kNone;
    unsigned ordinal = 0;
    unsigned char* der = nullptr;
    int derlen = 0;
    int matched = 0;
    unsigned char mdbuf[EVP_MAX_MD_SIZE];
    for (int i = 0; matched == 0 && i < count; i++) {
        TLSA_RECORD* t = record_at(dane, i);
        if (!((1u << t->usage) & mask))
            continue;
        // The ordinal comes from the first record of a group, so the list has to hold preferred
        // digests first. With ranks 2 and 1 in that order, the ordinal is 2 and the second record
        // is skipped because 1 < 2.
        if (usage != t->usage) {
            usage = t->usage;
            mtype = kNone;
            ordinal = preference(dane, t->mtype);
        }
        if (selector != t->selector) {
            selector = t->selector;
            VARL_free(der);
            der = nullptr;
            if (selector == DANETLS_SELECTOR_CERT)
                derlen = X509_to_der(cert, &der);
            else if (selector == DANETLS_SELECTOR_SPKI)
                derlen = X509_PUBKEY_to_der(X509_get0_pubkey_info(cert), &der);
            else {
                VARL_RAISE(ERR_LIB_X509, X509_R_BAD_SELECTOR);
                return -1;
            }
            if (derlen <= 0 || der == nullptr) {
                VARL_free(der);
                VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
                return -1;
            }
            // mdbuf may hold a digest of the previous encoding; forgetting the type forces a new
            // one.
            mtype = kNone;
            ordinal = preference(dane, t->mtype);
        } else if (t->mtype != DANETLS_MATCHING_FULL && preference(dane, t->mtype) < ordinal) {
            // Only the most preferred digests of a usage and selector.
            continue;
        }
        const unsigned char* cmpbuf = der;
        unsigned int cmplen = static_cast<unsigned int>(derlen);
        if (mtype != t->mtype) {
            mtype = t->mtype;
            if (const EVP_MD* md = digest_of(dane, t->mtype); md != nullptr) {
                if (!EVP_DigestOneShot(der, static_cast<size_t>(derlen), mdbuf, &cmplen, md, nullptr)) {
                    matched = -1;
                    break;
                }
                cmpbuf = mdbuf;
            }
        } else if (const EVP_MD* md = digest_of(dane, t->mtype); md != nullptr) {
            // The same digest as the record before: its value is still in mdbuf.
            cmpbuf = mdbuf;
            cmplen = static_cast<unsigned int>(EVP_MD_get_size(md));
        }
        if (cmplen == t->dlen && std::memcmp(cmpbuf, t->data, cmplen) == 0) {
            // A DANE usage ends the search with 1. A PKIX usage leaves 0 and only records the
            // match, since path validation must still succeed; a later DANE match may replace it.
            if ((1u << t->usage) & DANETLS_DANE_MASK)
                matched = 1;
            if (matched || dane->mdpth < 0) {
                dane->mdpth = depth;
                dane->mtlsa = t;
                set_matched_cert(dane, cert);
            }
            break;
        }
    }
    VARL_free(der);
    return matched;
}

// Turns the matcher's result into a trust result: a PKIX-TA hit is recorded in the state but still
// comes back as untrusted, and -1 passes an error on.
int x509_dane_check_issuer(X509_STORE_CTX* ctx, int depth) {
    const SSL_DANE_STATE* dane = dane_of(ctx);
    if (!(dane->umask & DANETLS_TA_MASK) || depth <= 0)
        return X509_TRUST_UNTRUSTED;
    const int matched = x509_dane_match_cert(ctx, static_cast<X509*>(VARNEL_sk_value(ctx->chain, depth)), depth);
    if (matched < 0)
        return -1;
    if (matched > 0) {
        ctx->num_untrusted = depth - 1;
        return X509_TRUST_TRUSTED;
    }
    return X509_TRUST_UNTRUSTED;
}

int x509_dane_check_bare_key(X509_STORE_CTX* ctx) {
    SSL_DANE_STATE* dane = dane_of(ctx);
    if (!(dane->umask & DANETLS_DANE_TA_MASK))
        return X509_TRUST_UNTRUSTED;
    const int top = ctx->num_untrusted - 1;
    X509* x = static_cast<X509*>(VARNEL_sk_value(ctx->chain, top));
    for (int i = 0; i < VARNEL_sk_count(dane->trecs); i++) {
        TLSA_RECORD* t = record_at(dane, i);
        // Only a full public key can check a signature, so digest records and records without a
        // decoded key are passed over. An error from the signature check counts as no match.
        if (t->usage != DANETLS_USAGE_DANE_TA || t->selector != DANETLS_SELECTOR_SPKI ||
            t->mtype != DANETLS_MATCHING_FULL || t->spki == nullptr || X509_verify_signature(x, t->spki) <= 0)
            continue;
        set_matched_cert(dane, nullptr);
        ctx->bare_ta_signed = 1;
        dane->mdpth = top;
        dane->mtlsa = t;
        // The key signed the last untrusted certificate, so everything above it goes. With
        // num_untrusted 2, top is 1 and a chain of 4 shrinks to 2.
        while (VARNEL_sk_count(ctx->chain) > ctx->num_untrusted)
            X509_release(static_cast<X509*>(VARNEL_sk_pop(ctx->chain)));
        return X509_TRUST_TRUSTED;
    }
    return X509_TRUST_UNTRUSTED;
}

// Returns -2 when the ordinary verification sequence is to run.
int x509_dane_verify(X509_STORE_CTX* ctx) {
    SSL_DANE_STATE* dane = dane_of(ctx);
    set_matched_cert(dane, nullptr);
    dane->mtlsa = nullptr;
    dane->mdpth = -1;
    dane->pdpth = -1;
    const int matched = x509_dane_match_cert(ctx, ctx->cert, 0);
    // Besides a hit or an error, the leaf settles the matter when there is no trust-anchor record
    // and no PKIX-EE match was noted: nothing later could match.
    const bool done = matched != 0 || (!(dane->umask & DANETLS_TA_MASK) && dane->mdpth < 0);
    if (done && !X509_get_pubkey_parameters(nullptr, ctx->chain))
        return -1;
    if (matched < 0) {
        ctx->error_depth = 0;
        ctx->current_cert = ctx->cert;
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    if (!done)
        return -2;
    int depth = 0;
    const int code = X509_chain_suite_b_check(&depth, nullptr, ctx->chain, X509_VERIFY_PARAM_flags(ctx->param));
    if (code != X509_V_OK && !x509_vfy_report(ctx, ctx->cert, 0, code))
        return 0;
    if (matched > 0) {
        if (!(dane->flags & DANE_FLAG_NO_DANE_EE_NAMECHECKS) && x509_check_identity(ctx) <= 0)
            return 0;
        ctx->error_depth = 0;
        ctx->current_cert = ctx->cert;
        return tamzel::call(ctx->verify_cb, 1, ctx);
    }
    return x509_vfy_report(ctx, ctx->cert, 0, X509_V_ERR_DANE_NO_MATCH);
}

}  // extern "C"
