// Whether a certificate, key and chain can be used on a connection: the
// signatures of the end entity and the chain, EC parameters, requested
// certificate types and CA names, Suite B; the result is a word of
// validity flags, kept per slot for the handshake.
#include "internal/err.h"
#include "internal/ssl_impl.h"
#include "internal/statem_impl.h"
#include "varnel/ec.h"

namespace {

constexpr uint32_t kStrictFlags = CERT_PKEY_EE_SIGNATURE | CERT_PKEY_CA_SIGNATURE | CERT_PKEY_EE_PARAM |
                                  CERT_PKEY_CA_PARAM | CERT_PKEY_ISSUER_NAME | CERT_PKEY_CERT_TYPE;
// Enough for a caller's chain when neither strict mode nor Suite B is on; findings about the chain
// are reported but do not decide validity.
constexpr uint32_t kDefaultFlags = CERT_PKEY_EE_SIGNATURE | CERT_PKEY_EE_PARAM;
constexpr uint32_t kSignFlags = CERT_PKEY_SIGN | CERT_PKEY_EXPLICIT_SIGN;
constexpr int kSha1 = 64;
constexpr int kEcdsaSha256 = 794, kEcdsaSha384 = 795;

// The signature a slot's certificates carry when the peer named none
// (key type, signature-and-hash NID); 0: any.
struct DefaultSig {
    int sig;
    int sigandhash;
};
// Indexed by slot: slot 0, for example, has key type 6 and signature NID 65.
constexpr DefaultSig kDefaultSigs[SSL_CERT_SLOTS] = {{6, 65},     {0, 0},     {116, 113}, {408, 416}, {811, 807},
                                                     {979, 985}, {980, 986}, {0, 0},     {0, 0}};

bool tls12_or_later(const SSL* s) {
    // DTLS version numbers run downwards, so the numeric comparison serves TLS only and DTLS
    // relies on the method's flag.
    return (s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) != 0 && (ssl_is_dtls(s) || s->version >= TLS1_2_VERSION);
}

// The certificate's signature is the default or one of the listed rows.
bool cert_sig_ok(const SSL* s, X509* x, int default_nid) {
    const int nid = X509_signature_nid(x);
    if (default_nid != 0) return nid == default_nid;
    const uint16_t* list = nullptr;
    size_t n = 0;
    // A TLS 1.3 peer can name algorithms for certificates separately; if it did, that list alone
    // decides and the shared one is not consulted.
    if (ssl_is_tls13(s) && s->s3.peer_cert_sigalgs != nullptr) {
        list = s->s3.peer_cert_sigalgs;
        n = s->s3.peer_cert_sigalgslen;
        for (size_t i = 0; i < n; i++) {
            const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, list[i]);
            if (row != nullptr && row->sigandhash == nid) return true;
        }
        return false;
    }
    auto** shared = static_cast<const TLS_SIGALG_ROW**>(s->shared_sigalgs);
    for (size_t i = 0; i < s->shared_sigalgslen; i++)
        if (shared[i]->sigandhash == nid) return true;
    return false;
}

// Gives the value to look for in s3.ctype; -1 marks a key with no such value, which the caller
// accepts without looking.
int cert_type_of(const EVP_PKEY* pk) {
    if (EVP_PKEY_has_type_name(pk, "RSA")) return 1;
    if (EVP_PKEY_has_type_name(pk, "DSA")) return 2;
    if (EVP_PKEY_has_type_name(pk, "EC")) return 64;
    return -1;
}

}  // namespace

extern "C" {

// Compares only the direct issuer of x, so the caller runs this over the chain as well.
int ssl_issuer_in_ca_list(const VARNEL_PTR_STACK* names, X509* x) {
    const X509_NAME* issuer = X509_get0_issuer(x);
    for (int i = 0; i < VARNEL_sk_count(names); i++)
        if (X509_NAME_compare(issuer, static_cast<const X509_NAME*>(VARNEL_sk_value(names, i))) == 0) return 1;
    return 0;
}

int tls1_check_cert_params(SSL* s, X509* x, int is_ee) {
    // The mark keeps errors from fetching the key out of the queue, as failure here is just an
    // answer of 0.
    ERR_place_mark();
    EVP_PKEY* pkey = X509_get0_key(x);
    ERR_unwind_to_mark();
    if (pkey == nullptr) return 0;
    if (!EVP_PKEY_has_type_name(pkey, "EC")) return 1;
    const int form = EVP_PKEY_query_point_form(pkey);
    if (form == 0) return 0;
    // Outside the TLS 1.3 compressed case, the point form becomes a format number: 0 uncompressed,
    // otherwise 1 for a prime field and 2 for characteristic two. It must be in the peer's list,
    // if the peer sent one.
    if (!(form == EC_POINT_FORM_COMPRESSED && ssl_is_tls13(s))) {
        int format;
        if (form == EC_POINT_FORM_UNCOMPRESSED) {
            format = 0;
        } else {
            const int field = EVP_PKEY_query_field_kind(pkey);
            if (field == EC_FIELD_PRIME) format = 1;
            else if (field == EC_FIELD_CHARACTERISTIC_TWO) format = 2;
            else return 0;
        }
        if (s->ext.peer_ecpointformats != nullptr) {
            bool listed = false;
            for (size_t i = 0; i < s->ext.peer_ecpointformats_len; i++)
                if (s->ext.peer_ecpointformats[i] == format) listed = true;
            if (!listed) return 0;
        }
    }
    const uint16_t group = tls_nid_to_group_id(ssl_key_curve_nid(pkey));
    if (!tls1_group_acceptable(s, group, !s->server)) return 0;
    // Suite B ties the hash to the curve: group 0x0017 needs kEcdsaSha256 among the shared
    // algorithms, 0x0018 needs kEcdsaSha384, and other groups fail.
    if (is_ee && (s->cert->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0) {
        int want;
        if (group == 0x0017) want = kEcdsaSha256;
        else if (group == 0x0018) want = kEcdsaSha384;
        else return 0;
        auto** shared = static_cast<const TLS_SIGALG_ROW**>(s->shared_sigalgs);
        for (size_t i = 0; i < s->shared_sigalgslen; i++)
            if (shared[i]->sigandhash == want) return 1;
        return 0;
    }
    return 1;
}

int tls1_check_cert_chain(SSL* s, X509* x, EVP_PKEY* pk, VARNEL_PTR_STACK* chain, int idx) {
    const SSL_CERT_SET* c = s->cert;
    uint32_t rv = 0;
    uint32_t required = 0;
    bool strict;
    int default_nid = 0;
    const bool slot_mode = idx != -1;
    if (slot_mode) {
        if (idx == -2) idx = static_cast<int>(c->key - c->pkeys);
        if (idx < 0 || idx >= SSL_CERT_SLOTS) return 0;
        x = c->pkeys[idx].x509;
        pk = c->pkeys[idx].privatekey;
        chain = c->pkeys[idx].chain;
        strict = (c->cert_flags & SSL_CERT_FLAG_TLS_STRICT) != 0;
        // An unfilled slot still goes through end, so that its old validity is cleared there.
        if (x == nullptr || pk == nullptr) goto end;
    } else {
        size_t slot;
        if (x == nullptr || pk == nullptr || ssl_cert_slot_by_key(pk, &slot) == nullptr) return 0;
        idx = static_cast<int>(slot);
        // These flags must all be set for CERT_PKEY_VALID. Being nonzero, required also keeps the
        // checks below from stopping at the first failure; slot mode leaves it at zero.
        required = ((c->cert_flags & SSL_CERT_FLAG_TLS_STRICT) != 0 ||
                    (c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0)
                       ? kStrictFlags
                       : kDefaultFlags;
        strict = true;
    }
    if ((c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) != 0) {
        if (required != 0) required |= CERT_PKEY_SUITEB;
        int depth = 0;
        if (X509_chain_suite_b_check(&depth, x, chain, c->cert_flags & SSL_CERT_FLAG_SUITEB_128_LOS) == X509_V_OK)
            rv |= CERT_PKEY_SUITEB;
        else if (required == 0)
            goto end;
    }
    if (tls12_or_later(s) && strict) {
        if (s->s3.peer_sigalgs == nullptr && s->s3.peer_cert_sigalgs == nullptr) default_nid = kDefaultSigs[idx].sigandhash;
        bool skip_sigs = false;
        // The default can serve only if our configured algorithms include it. Slot 0 needs a row
        // with hash 64 and signature 6. Without one, slot mode gives up, and the other mode leaves
        // both signature flags unset.
        if (default_nid != 0 && c->conf_sigalgs != nullptr) {
            bool found = false;
            for (size_t j = 0; j < c->conf_sigalgslen; j++) {
                const TLS_SIGALG_ROW* row = tls1_lookup_sigalg(s->ctx, c->conf_sigalgs[j]);
                if (row != nullptr && row->hash == kSha1 && row->sig == kDefaultSigs[idx].sig) found = true;
            }
            if (!found) {
                if (required == 0) goto end;
                skip_sigs = true;
            }
        }
        if (!skip_sigs) {
            bool ee_ok;
            if (ssl_is_tls13(s)) ee_ok = tls13_find_sig_alg(s, x, pk) != nullptr;
            else ee_ok = cert_sig_ok(s, x, default_nid);
            if (ee_ok) rv |= CERT_PKEY_EE_SIGNATURE;
            else if (required == 0) goto end;
            // Set in advance and withdrawn at the first certificate that fails, so an empty chain
            // passes.
            rv |= CERT_PKEY_CA_SIGNATURE;
            for (int i = 0; i < VARNEL_sk_count(chain); i++) {
                if (!cert_sig_ok(s, static_cast<X509*>(VARNEL_sk_value(chain, i)), default_nid)) {
                    if (required == 0) goto end;
                    rv &= ~CERT_PKEY_CA_SIGNATURE;
                    break;
                }
            }
        }
    } else if (required != 0) {
        // Reached only below TLS 1.2, where there are no signature algorithms to compare, so both
        // flags are granted.
        rv |= CERT_PKEY_EE_SIGNATURE | CERT_PKEY_CA_SIGNATURE;
    }
    if (tls1_check_cert_params(s, x, 1)) rv |= CERT_PKEY_EE_PARAM;
    else if (required == 0) goto end;
    if (!s->server) {
        rv |= CERT_PKEY_CA_PARAM;
    } else if (strict) {
        rv |= CERT_PKEY_CA_PARAM;
        for (int i = 0; i < VARNEL_sk_count(chain); i++) {
            if (!tls1_check_cert_params(s, static_cast<X509*>(VARNEL_sk_value(chain, i)), 0)) {
                if (required == 0) goto end;
                rv &= ~CERT_PKEY_CA_PARAM;
                break;
            }
        }
    }
    if (!s->server && strict) {
        const int type = cert_type_of(pk);
        if (type != -1) {
            bool listed = false;
            for (size_t i = 0; i < s->s3.ctype_len; i++)
                if (s->s3.ctype[i] == type) listed = true;
            if (listed) rv |= CERT_PKEY_CERT_TYPE;
            else if (required == 0) goto end;
        } else {
            rv |= CERT_PKEY_CERT_TYPE;
        }
        const VARNEL_PTR_STACK* names = s->s3.peer_ca_names;
        // An empty list accepts any issuer; otherwise one match, for the certificate or anywhere
        // in its chain, is enough.
        bool ok = VARNEL_sk_count(names) <= 0 || ssl_issuer_in_ca_list(names, x);
        for (int i = 0; !ok && i < VARNEL_sk_count(chain); i++)
            ok = ssl_issuer_in_ca_list(names, static_cast<X509*>(VARNEL_sk_value(chain, i))) != 0;
        if (ok) rv |= CERT_PKEY_ISSUER_NAME;
        else if (required == 0) goto end;
    } else {
        rv |= CERT_PKEY_ISSUER_NAME | CERT_PKEY_CERT_TYPE;
    }
    // In slot mode, getting here means no check failed. In the other mode rv must cover required:
    // under kDefaultFlags a chain without CERT_PKEY_CA_SIGNATURE is still valid.
    if (required == 0 || (rv & required) == required) rv |= CERT_PKEY_VALID;
end:
    // Below TLS 1.2 every key signs with its default; from 1.2 on only
    // what the signature algorithms allowed.
    if (tls12_or_later(s)) rv |= s->s3.valid_flags[idx] & kSignFlags;
    else rv |= kSignFlags;
    if (slot_mode) {
        if (rv & CERT_PKEY_VALID) {
            s->s3.valid_flags[idx] = rv;
        } else {
            // Only the signing bits survive, so that a later check can still read them.
            s->s3.valid_flags[idx] &= kSignFlags;
            return 0;
        }
    }
    // For index -1 the word comes back even without CERT_PKEY_VALID, so callers must test that bit
    // and not just for nonzero.
    return static_cast<int>(rv);
}

void tls1_refresh_slot_validity(SSL* s) {
    for (int i = 0; i < SSL_CERT_SLOTS; i++) tls1_check_cert_chain(s, nullptr, nullptr, nullptr, i);
}

int SSL_check_cert_chain(SSL* s, X509* x, EVP_PKEY* pk, VARNEL_PTR_STACK* chain) {
    return tls1_check_cert_chain(s, x, pk, chain, -1);
}

}  // extern "C"
