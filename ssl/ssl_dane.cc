// DANE TLSA authentication (RFC 6698, RFC 7671): the context's digests by
// matching type, a connection's records kept in preference order, and what
// the verifier matched.
#include <cstring>

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_impl.h"
#include "internal/ssl_cross_layer.h"
#include "varnel/evp.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"

namespace {

// Keeps the TLSA records a connection is authenticated against. Enabling a context builds two
// parallel tables indexed by matching type, one of digests and one of preference ranks.
// SSL_dane_enable then points a connection at those tables and creates its record list, whose
// existence marks DANE as on. An added record is checked against the tables, copied, decoded if it
// carries full data, and inserted in preference order. The match getters read result fields held
// in the same state, and ssl_dane_reset drops records, certificates and results together.
constexpr int kSetHostName = 55;  // the server-name control command

struct BuiltinMtype {
    uint8_t mtype;
    const char* digest;
    uint8_t ord;
};
// The higher ord is preferred, so SHA512 records sort before SHA256 ones with the same usage and
// selector.
constexpr BuiltinMtype kBuiltin[] = {{1, "SHA256", 1}, {2, "SHA512", 2}};

// Frees the record with what it owns: the data copy and the key, if decode_full kept one. Null is
// accepted because dane_tlsa_add also comes here when the record itself could not be allocated.
void record_release(TLSA_RECORD* t) {
    if (t == nullptr) return;
    VARL_free(t->data);
    EVP_PKEY_release(t->spki);
    VARL_free(t);
}

void record_release_void(void* t) { record_release(static_cast<TLSA_RECORD*>(t)); }
void cert_release_void(void* x) { X509_release(static_cast<X509*>(x)); }

// Where a new record goes: before the first one it is preferred to or
// equal with (usage, selector, then matching-type preference, descending).
int insert_position(const SSL_DANE_STATE* dane, const TLSA_RECORD* t) {
    // dane_tlsa_add has already bounded mtype by mdmax or found it to be the full type, so the
    // index stays inside the table.
    const uint8_t ord = dane->dctx->mdord[t->mtype];
    const int n = VARNEL_sk_count(dane->trecs);
    for (int i = 0; i < n; i++) {
        const auto* r = static_cast<const TLSA_RECORD*>(VARNEL_sk_value(dane->trecs, i));
        if (r->usage > t->usage) continue;
        if (r->usage < t->usage) return i;
        if (r->selector > t->selector) continue;
        if (r->selector < t->selector) return i;
        // Equal rank also stops here, so a later duplicate lands before the earlier one. Take
        // (usage, selector, mtype) records (3,1,1) and (2,0,1) with the built-in ranks: adding
        // (3,1,2) returns 0 because 1 <= 2, while adding (3,0,1) passes the first on selector and
        // returns 1 on usage.
        if (dane->dctx->mdord[r->mtype] <= ord) return i;
    }
    return n;
}

// Decodes a full-data record: a certificate (selector 0) or a key
// (selector 1). 1 kept, 0 refused, -1 out of memory.
int decode_full(SSL_DANE_STATE* dane, TLSA_RECORD* t) {
    const unsigned char* p = t->data;
    const long len = static_cast<long>(t->dlen);
    if (t->selector == DANETLS_SELECTOR_CERT) {
        X509* cert = X509_from_der(nullptr, &p, len);
        // The decoder advances p, so comparing it with the end of the data refuses a good
        // certificate followed by extra bytes.
        if (cert == nullptr || p != t->data + t->dlen || X509_PUBKEY_get0(X509_get0_pubkey_info(cert)) == nullptr) {
            X509_release(cert);
            VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_CERTIFICATE);
            return 0;
        }
        // Only the two trust-anchor usages keep the decoded certificate. For the others decoding
        // was just a check, and the record still holds the bytes in t->data.
        if (t->usage != DANETLS_USAGE_PKIX_TA && t->usage != DANETLS_USAGE_DANE_TA) {
            X509_release(cert);
            return 1;
        }
        if (dane->certs == nullptr && (dane->certs = VARNEL_sk_create(nullptr)) == nullptr) {
            X509_release(cert);
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        // On success the list owns cert, and ssl_dane_reset releases it.
        if (VARNEL_sk_insert(dane->certs, cert, -1) <= 0) {
            X509_release(cert);
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        return 1;
    }
    EVP_PKEY* key = EVP_PKEY_from_spki_der(nullptr, &p, len);
    if (key == nullptr || p != t->data + t->dlen) {
        EVP_PKEY_release(key);
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_PUBLIC_KEY);
        return 0;
    }
    // The record owns the kept key from here on. SSL_get0_dane_match hands it out when the match
    // has no certificate.
    if (t->usage == DANETLS_USAGE_DANE_TA)
        t->spki = key;
    else
        EVP_PKEY_release(key);
    return 1;
}

// Sets (on) or clears the flags; the flags before.
unsigned long change_flags(uint32_t* word, unsigned long flags, bool on) {
    // With the word at 0x1, turning on 0x2 stores 0x3 and returns 0x1.
    const unsigned long old = *word;
    if (on)
        *word |= static_cast<uint32_t>(flags);
    else
        *word &= ~static_cast<uint32_t>(flags);
    return old;
}

}  // namespace

extern "C" {

int dane_ctx_enable(SSL_DANE_CTX* dctx) {
    // A repeated enable keeps the tables, including entries changed through dane_mtype_set.
    if (dctx->mdevp != nullptr) return 1;
    auto* mdevp = static_cast<const EVP_MD**>(VARL_zalloc(3 * sizeof(EVP_MD*)));
    auto* mdord = static_cast<uint8_t*>(VARL_zalloc(3));
    if (mdevp == nullptr || mdord == nullptr) {
        VARL_free(mdevp);
        VARL_free(mdord);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (const BuiltinMtype& row : kBuiltin) {
        const EVP_MD* md = EVP_find_digest_by_name(row.digest);
        // A digest that cannot be found leaves its zeroed slot null. The context is still enabled,
        // and dane_tlsa_add refuses records of that matching type.
        if (md == nullptr) continue;
        mdevp[row.mtype] = md;
        mdord[row.mtype] = row.ord;
    }
    dctx->mdevp = mdevp;
    dctx->mdord = mdord;
    dctx->mdmax = 2;
    return 1;
}

int dane_mtype_set(SSL_DANE_CTX* dctx, const EVP_MD* md, uint8_t mtype, uint8_t ord) {
    if (mtype == DANETLS_MATCHING_FULL && md != nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_CANNOT_OVERRIDE_MTYPE_FULL);
        return 0;
    }
    if (mtype > dctx->mdmax) {
        auto* mdevp = static_cast<const EVP_MD**>(VARL_realloc(dctx->mdevp, (mtype + 1u) * sizeof(EVP_MD*)));
        if (mdevp == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        // Stored at once because the realloc may have freed the old block. If the second realloc
        // fails, mdmax keeps its old value and the extra slots stay out of use.
        dctx->mdevp = mdevp;
        auto* mdord = static_cast<uint8_t*>(VARL_realloc(dctx->mdord, mtype + 1u));
        if (mdord == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return -1;
        }
        dctx->mdord = mdord;
        // Slots skipped over come out of realloc with unspecified contents. Growing from mdmax 2
        // to mtype 5 clears 3 and 4 here, and 5 is written below.
        for (unsigned i = dctx->mdmax + 1u; i < mtype; i++) {
            mdevp[i] = nullptr;
            mdord[i] = 0;
        }
        dctx->mdmax = mtype;
    }
    dctx->mdevp[mtype] = md;
    // A null md disables the type, and its rank drops to 0 whatever ord was passed.
    dctx->mdord[mtype] = md != nullptr ? ord : 0;
    return 1;
}

int SSL_CTX_dane_enable(SSL_CTX* ctx) { return dane_ctx_enable(&ctx->dane); }

int SSL_CTX_dane_mtype_set(SSL_CTX* ctx, const EVP_MD* md, uint8_t mtype, uint8_t ord) {
    return dane_mtype_set(&ctx->dane, md, mtype, ord);
}

unsigned long SSL_CTX_dane_flags_on(SSL_CTX* ctx, unsigned long flags) { return change_flags(&ctx->dane.flags, flags, true); }
unsigned long SSL_CTX_dane_flags_off(SSL_CTX* ctx, unsigned long flags) {
    return change_flags(&ctx->dane.flags, flags, false);
}
unsigned long SSL_dane_flags_on(SSL* s, unsigned long flags) { return change_flags(&s->dane.flags, flags, true); }
unsigned long SSL_dane_flags_off(SSL* s, unsigned long flags) { return change_flags(&s->dane.flags, flags, false); }

int SSL_dane_enable(SSL* s, const char* basedomain) {
    SSL_DANE_STATE* dane = &s->dane;
    if (s->ctx->dane.mdmax == 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_CONTEXT_NOT_DANE_ENABLED);
        return 0;
    }
    if (dane->trecs != nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_ALREADY_ENABLED);
        return 0;
    }
    // A server name set earlier is kept, and only a missing one is filled from the base domain.
    // The name used for verification is set in both cases.
    if (s->ext.hostname == nullptr &&
        SSL_control(s, kSetHostName, TLSEXT_NAMETYPE_host_name, const_cast<char*>(basedomain)) <= 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_ERROR_SETTING_TLSA_BASE_DOMAIN);
        return -1;
    }
    if (X509_VERIFY_PARAM_set1_host_name(s->param, basedomain, 0) != 1) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_ERROR_SETTING_TLSA_BASE_DOMAIN);
        return -1;
    }
    dane->mdpth = -1;
    dane->pdpth = -1;
    // This points at the context's tables instead of copying them, so a matching type changed
    // there later applies to records added afterwards.
    dane->dctx = &s->ctx->dane;
    // Created last, because a non-null list is what marks DANE as enabled. A failure above leaves
    // it null, so the call can be repeated.
    dane->trecs = VARNEL_sk_create(nullptr);
    if (dane->trecs == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    return 1;
}

// Returns 1 when the record was added, 0 when its contents are refused, and -1 when DANE is off or
// memory runs out. The field checks come before any allocation.
int dane_tlsa_add(SSL_DANE_STATE* dane, uint8_t usage, uint8_t selector, uint8_t mtype, const unsigned char* data,
                  size_t dlen) {
    if (dane->trecs == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_NOT_ENABLED);
        return -1;
    }
    // decode_full passes the length on as a long, so one that would turn negative there is refused
    // here.
    if (static_cast<long>(dlen) < 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_DATA_LENGTH);
        return 0;
    }
    if (usage > DANETLS_USAGE_DANE_EE) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_CERTIFICATE_USAGE);
        return 0;
    }
    if (selector > DANETLS_SELECTOR_SPKI) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_SELECTOR);
        return 0;
    }
    if (mtype != DANETLS_MATCHING_FULL) {
        // The bound is tested before indexing. A null slot within it is a disabled or unavailable
        // digest.
        const EVP_MD* md = mtype <= dane->dctx->mdmax ? dane->dctx->mdevp[mtype] : nullptr;
        if (md == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_MATCHING_TYPE);
            return 0;
        }
        if (dlen != static_cast<size_t>(EVP_MD_get_size(md))) {
            VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_BAD_DIGEST_LENGTH);
            return 0;
        }
    }
    if (data == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DANE_TLSA_NULL_DATA);
        return 0;
    }
    auto* t = static_cast<TLSA_RECORD*>(VARL_zalloc(sizeof(TLSA_RECORD)));
    if (t == nullptr || (t->data = static_cast<unsigned char*>(VARL_memdup(data, dlen == 0 ? 1 : dlen))) == nullptr) {
        record_release(t);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    t->usage = usage;
    t->selector = selector;
    t->mtype = mtype;
    t->dlen = dlen;
    if (mtype == DANETLS_MATCHING_FULL) {
        const int r = decode_full(dane, t);
        if (r <= 0) {
            record_release(t);
            return r;
        }
    }
    if (VARNEL_sk_insert(dane->trecs, t, insert_position(dane, t)) <= 0) {
        record_release(t);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    // One bit per usage seen: records with usages 2 and 3 give 0xC.
    dane->umask |= 1u << usage;
    return 1;
}

int SSL_dane_add_tlsa(SSL* s, uint8_t usage, uint8_t selector, uint8_t mtype, const unsigned char* data,
                      size_t dlen) {
    return dane_tlsa_add(&s->dane, usage, selector, mtype, data, dlen);
}

SSL_DANE_STATE* SSL_get0_dane_state(SSL* s) { return &s->dane; }

// Returns the matched depth, or -1 when there are no records or verification did not succeed. The
// outputs are written only if a record matched, so a caller should initialise them. What they
// receive is borrowed and does not outlive ssl_dane_reset.
int SSL_get0_dane_match(SSL* s, X509** mcert, EVP_PKEY** mspki) {
    const SSL_DANE_STATE* dane = &s->dane;
    if (VARNEL_sk_count(dane->trecs) <= 0 || s->verify_result != X509_V_OK) return -1;
    if (dane->mtlsa != nullptr) {
        if (mcert != nullptr) *mcert = dane->mcert;
        if (mspki != nullptr) *mspki = dane->mcert == nullptr ? dane->mtlsa->spki : nullptr;
    }
    return dane->mdpth;
}

int SSL_get0_dane_record(SSL* s, uint8_t* usage, uint8_t* selector, uint8_t* mtype, const unsigned char** data,
                         size_t* dlen) {
    const SSL_DANE_STATE* dane = &s->dane;
    if (VARNEL_sk_count(dane->trecs) <= 0 || s->verify_result != X509_V_OK) return -1;
    if (const TLSA_RECORD* t = dane->mtlsa; t != nullptr) {
        if (usage != nullptr) *usage = t->usage;
        if (selector != nullptr) *selector = t->selector;
        if (mtype != nullptr) *mtype = t->mtype;
        if (data != nullptr) *data = t->data;
        if (dlen != nullptr) *dlen = t->dlen;
    }
    return dane->mdpth;
}

void tlsa_record_release(TLSA_RECORD* t) { record_release(t); }

// Clears each pointer after its release, so a second reset or a new SSL_dane_enable can follow.
// dctx and flags keep their values.
void ssl_dane_reset(SSL_DANE_STATE* dane) {
    VARNEL_sk_release_all(dane->trecs, record_release_void);
    dane->trecs = nullptr;
    VARNEL_sk_release_all(dane->certs, cert_release_void);
    dane->certs = nullptr;
    X509_release(dane->mcert);
    dane->mcert = nullptr;
    dane->mtlsa = nullptr;
    dane->umask = 0;
    dane->mdpth = -1;
    dane->pdpth = -1;
}

}  // extern "C"
