// Certificate verification: the verification context, chain building up to
// a trust anchor, and the checks along the chain (RFC 5280 section 6).
#include <cstring>

#include "internal/call.h"
#include "internal/dane.h"
#include "internal/ec.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "internal/x509_store.h"
#include "internal/runtime.h"
#include "varnel/crypto.h"
#include "varnel/objects.h"
#include "varnel/x509.h"
#include "varnel/x509_vfy.h"
#include "varnel/x509v3.h"

namespace {

constexpr int kMinBits[] = {80, 112, 128, 192, 256};
// The cap leaves room for the addition of one in build_chain without overflowing an int.
constexpr int kMaxDepth = 0x3fffffff;
constexpr int kNidCommonName = 13;
constexpr int kGenDns = 2;

// Chain search modes.
constexpr int kUntrusted = 0x1;
constexpr int kTrusted = 0x2;
// Used together with kTrusted: the trusted lookup then starts from a shorter part of the untrusted
// chain.
constexpr int kAlternate = 0x4;

// Level 1 is the first entry, so level 2 gives 112, and levels above 5 give 256. The level must be
// at least 1, as 0 would index before the table, and callers test that first.
int min_bits(int level) { return kMinBits[(level > 5 ? 5 : level) - 1]; }

int count(const X509_STORE_CTX* ctx) { return VARNEL_sk_count(ctx->chain); }
X509* at(const X509_STORE_CTX* ctx, int i) { return static_cast<X509*>(VARNEL_sk_value(ctx->chain, i)); }
unsigned long vflags(const X509_STORE_CTX* ctx) {
    return ctx->param != nullptr ? X509_VERIFY_PARAM_flags(ctx->param) : 0;
}
uint32_t xflags(X509* x) { return X509_cached_ext_flags(x); }

void cert_free(void* x) { X509_release(static_cast<X509*>(x)); }

// ok is 0 for a problem, 1 for a certificate that passed, and 2 for the policy notice. A zero
// result stops the verification; a nonzero one lets it go on, even after a problem.
int callback(X509_STORE_CTX* ctx, int ok) { return tamzel::call(ctx->verify_cb, ok, ctx); }

// Hands ok back unchanged, so without a callback of the caller's own a reported problem ends the
// verification.
int pass_through_cb(int ok, X509_STORE_CTX*) { return ok; }

// The callback takes the subject first and the issuer second, while the matching function takes
// them the other way round.
int default_check_issued(X509_STORE_CTX*, X509* x, X509* issuer) {
    return varl_x509_issuer_matches(issuer, x) == X509_V_OK ? 1 : 0;
}

// Returns -1 so that a caller can return the call itself. The verify callback is not asked, so it
// cannot override this kind of failure.
int internal_error(X509_STORE_CTX* ctx) {
    VARL_RAISE(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
    ctx->error = X509_V_ERR_UNSPECIFIED;
    return -1;
}

int memory_error(X509_STORE_CTX* ctx) {
    VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    ctx->error = X509_V_ERR_OUT_OF_MEM;
    return -1;
}

// The key's strength in bits, -1 when unknown.
int key_security_bits(const EVP_PKEY* pk) {
    if (pk == nullptr)
        return -1;
    const int bits = EVP_PKEY_query_security_bits(pk);
    return bits > 0 ? bits : -1;
}

// A missing key or an unknown strength counts as too weak, since -1 is below the smallest table
// entry. The security level must be above 0 here because of min_bits.
bool key_strong_enough(X509_STORE_CTX* ctx, X509* x) {
    const EVP_PKEY* pk = X509_get0_key(x);
    return pk != nullptr && key_security_bits(pk) >= min_bits(X509_VERIFY_PARAM_security_level(ctx->param));
}

// -2 malformed, else the order of t against ref (-1, 0, 1). Only the
// certificate forms of RFC 5280 4.1.2.5 are accepted: YYMMDDHHMMSSZ and
// YYYYMMDDHHMMSSZ.
int time_order(const ASN1_TIME* t, int64_t ref) {
    if (t == nullptr)
        return -2;
    size_t want;
    if (t->type == V_ASN1_UTCTIME)
        want = 13;
    else if (t->type == V_ASN1_GENERALIZEDTIME)
        want = 15;
    else
        return -2;
    if (t->length < 0 || static_cast<size_t>(t->length) != want)
        return -2;
    // The loop stops one short of the end because the last character is the Z, tested separately.
    // Fractions of a second and offsets such as +0100 are refused by the length and by these
    // tests.
    for (size_t i = 0; i + 1 < want; i++)
        if (t->data[i] < '0' || t->data[i] > '9')
            return -2;
    if (t->data[want - 1] != 'Z')
        return -2;
    // Digits alone do not make a date: a month of 13 gets this far. A comparison result below -1
    // is therefore folded into the malformed case.
    const int r = ASN1_TIME_compare_epoch(t, ref);
    return r < -1 ? -2 : r;
}

int64_t reference_time(const int64_t* ref) {
    return ref != nullptr ? *ref : tamzel::rt::time64();
}

// Compares certificates by X509_compare and not by pointer, so a second copy of the same
// certificate is found too.
bool in_chain(const X509_STORE_CTX* ctx, const X509* x) {
    for (int i = 0; i < count(ctx); i++)
        if (X509_compare(at(ctx, i), x) == 0)
            return true;
    return false;
}

// ---- Checks of each certificate ----

bool name_empty(const X509_NAME* n) { return X509_NAME_count_entries(n) == 0; }

// Extra conformance checks that check_extensions runs under X509_V_FLAG_X509_STRICT on chains of
// more than one certificate. Each failed condition goes to the callback by itself, and the checks
// go on if it accepts, so one certificate can cause several reports.
int strict_checks(X509_STORE_CTX* ctx, X509* x, int i, int num) {
    const uint32_t f = xflags(x);
    const bool ca = (f & EXFLAG_CA) != 0;
    const uint32_t ku = X509_key_usage_bits(x);
    const bool has_ku = (f & EXFLAG_KUSAGE) != 0;
    auto report = [&](int code) { return x509_vfy_report(ctx, x, i, code); };
    // -1 stands for no path length constraint. A constraint makes sense only on a CA whose key
    // usage allows signing certificates, so both conditions are tested.
    if (x->ex_pathlen != -1) {
        if (!ca && !report(X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA))
            return 0;
        if (!(has_ku && (ku & KEYUSE_KEY_CERT_SIGN)) && !report(X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN))
            return 0;
    }
    if (ca) {
        if ((f & EXFLAG_BCONS) && !(f & EXFLAG_BCONS_CRITICAL) && !report(X509_V_ERR_CA_BCONS_NOT_CRITICAL))
            return 0;
        if (!has_ku && !report(X509_V_ERR_CA_CERT_MISSING_KEY_USAGE))
            return 0;
    } else if (has_ku && (ku & KEYUSE_KEY_CERT_SIGN) && !report(X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA)) {
        return 0;
    }
    if (name_empty(X509_get0_issuer(x)) && !report(X509_V_ERR_ISSUER_NAME_EMPTY))
        return 0;
    const bool subject_empty = name_empty(X509_get0_subject(x));
    // An empty subject is tolerated only when the certificate is no CA, does not claim CRL
    // signing, and has alternative names to carry its identity. Those names must then be marked
    // critical, as tested next.
    if (subject_empty && (ca || (has_ku && (ku & KEYUSE_CRL_SIGN)) || x->altname == nullptr) &&
        !report(X509_V_ERR_SUBJECT_NAME_EMPTY))
        return 0;
    if (x->altname != nullptr) {
        if (subject_empty && !(f & EXFLAG_SAN_CRITICAL) && !report(X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL))
            return 0;
        if (VARNEL_sk_count(x->altname) == 0 && !report(X509_V_ERR_EMPTY_SUBJECT_ALT_NAME))
            return 0;
    }
    // The algorithm is named twice, outside and inside the signed part, and the two must agree.
    if (X509_ALGOR_compare(&x->sig_alg, &x->cert_info.signature) != 0 &&
        !report(X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY))
        return 0;
    if (x->akid != nullptr && (f & EXFLAG_AKID_CRITICAL) && !report(X509_V_ERR_AUTHORITY_KEY_IDENTIFIER_CRITICAL))
        return 0;
    if (x->skid != nullptr && (f & EXFLAG_SKID_CRITICAL) && !report(X509_V_ERR_SUBJECT_KEY_IDENTIFIER_CRITICAL))
        return 0;
    // The encoded version counts from zero, so 2 means version 3, the first that may carry
    // extensions.
    if (X509_cert_version(x) >= 2) {
        // The last certificate of the chain is exempt from the authority key identifier, as no
        // issuer follows it in the chain.
        if (i + 1 < num && X509_get0_akid_keyid(x) == nullptr && !report(X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER))
            return 0;
        if (ca && x->skid == nullptr && !report(X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER))
            return 0;
    } else if (VARNEL_sk_count(X509_get0_ext_list(x)) > 0 && !report(X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3)) {
        return 0;
    }
    return 1;
}

// Tests one certificate against a purpose: explicit trust settings are looked at first, then the
// certificate's own extensions. Returns 1 to go on, or the callback's answer after a report.
int check_purpose(X509_STORE_CTX* ctx, X509* x, int purpose, int depth, int must_be_ca) {
    const bool strict = (vflags(ctx) & X509_V_FLAG_X509_STRICT) != 0;
    // Trust settings count only from depth num_untrusted up, where certificates came from the
    // trusted source, and only for the purpose the parameters ask for. An untrusted certificate
    // therefore cannot vouch for itself this way.
    if (depth >= ctx->num_untrusted && purpose == X509_VERIFY_PARAM_purpose(ctx->param)) {
        const int tr = X509_test_trust(x, X509_VERIFY_PARAM_trust(ctx->param), X509_TRUST_NO_SS_COMPAT);
        if (tr == X509_TRUST_TRUSTED)
            return 1;
        if (tr == X509_TRUST_REJECTED)
            return x509_vfy_report(ctx, x, depth, X509_V_ERR_INVALID_PURPOSE);
    }
    const int r = X509_test_purpose(x, purpose, must_be_ca > 0);
    // Results other than 0 and 1 are accepted unless strict checking is on, while 0 is reported in
    // both modes.
    if (r == 1 || (r != 0 && !strict))
        return 1;
    return x509_vfy_report(ctx, x, depth, X509_V_ERR_INVALID_PURPOSE);
}

// Whether an EC key came with explicit curve parameters: 1 yes, 0 no or
// not an EC key, -1 when its key data does not say.
int ec_explicit_parameters(const EVP_PKEY* key) {
    if (!EVP_PKEY_has_type_name(key, "EC"))
        return 0;
    // A key without keymgmt keeps an EC_KEY that can be read directly. Otherwise the key's
    // provider is asked through a parameter, and an unmodified return size means it gave no
    // answer.
    if (key->keymgmt == nullptr) {
        const EC_KEY* ec = evp_pkey_get0_EC_KEY_int(key);
        const EC_GROUP* group = ec != nullptr ? EC_KEY_peek_group(ec) : nullptr;
        return group != nullptr ? (varl_ec_key_explicit_params_flag(ec) != 0 ? 1 : 0) : -1;
    }
    int v = 0;
    VARL_PARAM params[2] = {VARL_PARAM_make_int("decoded-from-explicit", &v), VARL_PARAM_make_terminator()};
    if (!EVP_PKEY_get_params(key, params) || params[0].return_size == VARL_PARAM_UNMODIFIED)
        return -1;
    return v != 0 ? 1 : 0;
}

// Walks from the leaf at 0 up to the anchor and carries three values along: which kind of
// certificate must come next, the number of certificates counted against path lengths, and the
// proxy depth. The order matters, because each step tests a certificate against what the ones
// below it left behind.
int check_extensions(X509_STORE_CTX* ctx) {
    const unsigned long flags = vflags(ctx);
    const bool strict = (flags & X509_V_FLAG_X509_STRICT) != 0;
    bool allow_proxy;
    int purpose;
    // A context with a parent verifies the path of a CRL signer, so its purpose is fixed and
    // proxies are refused whatever the flags say.
    if (ctx->parent != nullptr) {
        allow_proxy = false;
        purpose = X509_PURPOSE_CRL_SIGN;
    } else {
        allow_proxy = (flags & X509_V_FLAG_ALLOW_PROXY_CERTS) != 0;
        purpose = X509_VERIFY_PARAM_purpose(ctx->param);
    }
    // must_be_ca is -1 for the leaf, which may be either kind, 0 just after a proxy, whose issuer
    // must not be a CA, and 1 otherwise.
    int must_be_ca = -1, plen = 0, proxy_path_length = 0;
    const int num = count(ctx);
    for (int i = 0; i < num; i++) {
        X509* x = at(ctx, i);
        const uint32_t f = xflags(x);
        auto report = [&](int code) { return x509_vfy_report(ctx, x, i, code); };
        if (!(flags & X509_V_FLAG_IGNORE_CRITICAL) && (f & EXFLAG_CRITICAL) &&
            !report(X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION))
            return 0;
        if (!allow_proxy && (f & EXFLAG_PROXY) && !report(X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED))
            return 0;
        const int ca = X509_ca_kind(x);
        int code = 0;
        if (must_be_ca == -1) {
            if (strict && ca != 1 && ca != 0)
                code = X509_V_ERR_INVALID_CA;
        } else if (must_be_ca == 0) {
            if (ca != 0)
                code = X509_V_ERR_INVALID_NON_CA;
        } else if (ca == 0 || ((i + 1 < num || strict) && ca != 1)) {
            // Kinds other than 0 and 1 are tolerated only for the last certificate of the chain,
            // and only without strict checking.
            code = X509_V_ERR_INVALID_CA;
        }
        if (code != 0 && !report(code))
            return 0;
        // A chain of one is exempt. In a longer one, a key that is missing or whose curve form
        // cannot be told is reported as unspecified.
        if (num > 1) {
            const EVP_PKEY* key = X509_get0_key(x);
            const int explicit_ec = key != nullptr ? ec_explicit_parameters(key) : -1;
            if ((key == nullptr || explicit_ec < 0) && !report(X509_V_ERR_UNSPECIFIED))
                return 0;
            if (explicit_ec > 0 && !report(X509_V_ERR_EC_KEY_EXPLICIT_PARAMS))
                return 0;
        }
        if (strict && num > 1 && !strict_checks(ctx, x, i, num))
            return 0;
        // A purpose of 0 or less means none was asked for, and the test is left out.
        if (purpose > 0 && !check_purpose(ctx, x, purpose, i, must_be_ca))
            return 0;
        // For leaf, I1, I2, root, plen is 1 when I2 is reached, so a path length of 0 on I2 is
        // exceeded. Proxies widen the limit: with proxy, end entity, CA, plen is also 1 at the CA,
        // but one proxy makes the limit 0 + 1, and the chain passes.
        if (i > 1 && x->ex_pathlen != -1 && plen > x->ex_pathlen + proxy_path_length &&
            !report(X509_V_ERR_PATH_LENGTH_EXCEEDED))
            return 0;
        // This comes after the test above, so a certificate does not count against its own limit.
        // The leaf and self-issued certificates are not counted.
        if (i > 0 && !(f & EXFLAG_SI))
            plen++;
        if (f & EXFLAG_PROXY) {
            if (x->ex_pcpathlen != -1) {
                // proxy_path_length is the number carried up from the proxies below, so a limit of
                // 0 on a proxy fails as soon as another proxy stands under it.
                if (proxy_path_length > x->ex_pcpathlen && !report(X509_V_ERR_PROXY_PATH_LENGTH_EXCEEDED))
                    return 0;
                proxy_path_length = x->ex_pcpathlen;
            }
            proxy_path_length++;
            must_be_ca = 0;
        } else {
            must_be_ca = 1;
        }
    }
    return 1;
}

// Applies the parameters' security level to keys and signatures. At level 0 or below there is no
// minimum, and returning early also keeps min_bits inside its table.
int check_security_levels(X509_STORE_CTX* ctx) {
    const int level = X509_VERIFY_PARAM_security_level(ctx->param);
    if (level <= 0)
        return 1;
    const int num = count(ctx);
    for (int i = 0; i < num; i++) {
        X509* x = at(ctx, i);
        // The leaf's key is left out because X509_verify_cert has tested it before the chain is
        // built.
        if (i > 0 && !key_strong_enough(ctx, x) && !x509_vfy_report(ctx, x, i, X509_V_ERR_CA_KEY_TOO_SMALL))
            return 0;
        int secbits = -1;
        uint32_t sflags = 0;
        // The last certificate's signature is not measured, as no certificate in the chain vouches
        // for it. For the others, an algorithm that cannot be described counts as too weak.
        if (i + 1 < num &&
            (!X509_signature_info(x, nullptr, nullptr, &secbits, &sflags) || secbits < min_bits(level)) &&
            !x509_vfy_report(ctx, x, i, X509_V_ERR_CA_MD_TOO_WEAK))
            return 0;
    }
    return 1;
}

// Tells check_name_constraints whether DNS names are given as alternative names, in which case the
// common name is by default not checked as a host name.
bool has_dns_alt_name(X509* x) {
    const VARNEL_PTR_STACK* alt = x->altname;
    for (int i = 0; i < VARNEL_sk_count(alt); i++)
        if (static_cast<const GENERAL_NAME*>(VARNEL_sk_value(alt, i))->type == kGenDns)
            return true;
    return false;
}

// A proxy certificate's subject is its issuer's name with one more
// commonName in an RDN of its own (RFC 3820 3.4): 1 ok, 0 not, -1 memory.
int proxy_name_ok(X509* x) {
    const X509_NAME* subject = X509_get0_subject(x);
    const int n = X509_NAME_count_entries(subject);
    // With an issuer of O=A, CN=B the subject needs three entries, such as O=A, CN=B, CN=7. The
    // lower bound of 2 makes the entry at n - 2 below exist.
    if (n < 2 || n != X509_NAME_count_entries(X509_get0_issuer(x)) + 1)
        return 0;
    const X509_NAME_ENTRY* last = X509_NAME_entry_at(subject, n - 1);
    // Equal RDN indexes would mean the last entry shares its RDN with the one before instead of
    // standing alone.
    if (X509_NAME_ENTRY_rdn_index(last) == X509_NAME_ENTRY_rdn_index(X509_NAME_entry_at(subject, n - 2)) ||
        OBJ_object_to_nid(X509_NAME_ENTRY_object(last)) != kNidCommonName)
        return 0;
    // The last entry is taken off a copy, since the certificate's own name must not change. What
    // remains has to equal the issuer's name.
    X509_NAME* rest = X509_NAME_clone(subject);
    if (rest == nullptr)
        return -1;
    X509_NAME_ENTRY_release(X509_NAME_remove_entry_at(rest, n - 1));
    const int same = X509_NAME_compare(rest, X509_get0_issuer(x)) == 0;
    X509_NAME_release(rest);
    return same ? 1 : 0;
}

// Tests each certificate against the name constraints of the ones above it, going from the anchor
// down. Proxy certificates also get their naming rule checked here.
int check_name_constraints(X509_STORE_CTX* ctx) {
    const unsigned int hostflags = X509_VERIFY_PARAM_host_flags(ctx->param);
    const int last = count(ctx) - 1;
    for (int i = last; i >= 0; i--) {
        X509* x = at(ctx, i);
        // Self-issued certificates inside the chain are exempt from constraints. The leaf at 0 is
        // not.
        if (i > 0 && (xflags(x) & EXFLAG_SI))
            continue;
        if (xflags(x) & EXFLAG_PROXY) {
            const int ok = proxy_name_ok(x);
            if (ok < 0)
                return memory_error(ctx);
            if (ok == 0 && !x509_vfy_report(ctx, x, i, X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION))
                return 0;
        }
        for (int j = last; j > i; j--) {
            const auto* nc = static_cast<const NAME_CONSTRAINTS*>(at(ctx, j)->nc);
            if (nc == nullptr)
                continue;
            int rv = NAME_CONSTRAINTS_check_cert(x, nc);
            // The common name is tried only for the leaf, only after the regular names passed, and
            // only if no DNS alternative name replaces it or the host flags demand it.
            // NEVER_CHECK_SUBJECT takes precedence over ALWAYS_CHECK_SUBJECT.
            if (rv == X509_V_OK && i == 0 && !(hostflags & X509_CHECK_FLAG_NEVER_CHECK_SUBJECT) &&
                ((hostflags & X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT) || !has_dns_alt_name(x)))
                rv = NAME_CONSTRAINTS_check_common_names(x, nc);
            if (rv == X509_V_ERR_OUT_OF_MEM)
                return -1;
            if (rv != X509_V_OK && !x509_vfy_report(ctx, x, i, rv))
                return 0;
        }
    }
    return 1;
}

// ---- Trust ----

// The leaf itself in the trusted source, for partial chains of one.
int leaf_as_anchor(X509_STORE_CTX* ctx) {
    X509* leaf = at(ctx, 0);
    // The mark drops errors raised by a lookup that finds nothing, as not finding the leaf is a
    // normal outcome here.
    ERR_place_mark();
    VARNEL_PTR_STACK* certs = tamzel::call(ctx->lookup_certs, ctx, static_cast<const X509_NAME*>(X509_get0_subject(leaf)));
    ERR_unwind_to_mark();
    // No list means nothing of that name is known.
    if (certs == nullptr)
        return X509_TRUST_UNTRUSTED;
    X509* match = nullptr;
    // The lookup goes by subject name alone, so the full comparison is needed to tell the leaf
    // from other certificates of that name.
    for (int i = 0; i < VARNEL_sk_count(certs); i++) {
        X509* c = static_cast<X509*>(VARNEL_sk_value(certs, i));
        if (X509_compare(c, leaf) == 0) {
            match = c;
            break;
        }
    }
    // The list's references are all dropped next, so the match needs one of its own to outlive it.
    if (match != nullptr)
        X509_add_ref(match);
    VARNEL_sk_release_all(certs, cert_free);
    if (match == nullptr)
        return X509_TRUST_UNTRUSTED;
    // Only an explicit rejection counts against the match. If the callback accepts the rejection,
    // the leaf still ends up as untrusted and not as trusted.
    if (X509_test_trust(match, X509_VERIFY_PARAM_trust(ctx->param), 0) == X509_TRUST_REJECTED) {
        X509_release(match);
        return x509_vfy_report(ctx, leaf, 0, X509_V_ERR_CERT_REJECTED) ? X509_TRUST_UNTRUSTED : X509_TRUST_REJECTED;
    }
    // The trusted copy takes over the leaf's place and its reference. With num_untrusted at 0,
    // later steps treat the whole chain as coming from the trusted source.
    VARNEL_sk_set(ctx->chain, 0, match);
    X509_release(leaf);
    ctx->num_untrusted = 0;
    return X509_TRUST_TRUSTED;
}

}  // namespace

extern "C" {

// ---- Reporting and times ----

// The default policy step: the policy tree of the chain under the
// parameters' policies and flags. Every certificate carrying an invalid
// policy extension is reported, the leaf included (the tree refuses the
// chain for it, so no certificate of the chain may be passed over).
int check_policy(X509_STORE_CTX* ctx) {
    if (ctx->parent != nullptr)  // a CRL path: its policies are not checked
        return 1;
    // A tree left from an earlier evaluation is released before ctx->tree is overwritten below.
    X509_policy_tree_release(static_cast<PCY_TREE*>(ctx->tree));
    PCY_TREE* tree = nullptr;
    int explicit_policy = 0;
    // A bare DANE-TA key stands where the anchor certificate would be.
    if (ctx->bare_ta_signed && !VARNEL_sk_append(ctx->chain, nullptr)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    const int r = X509_policy_evaluate(&tree, &explicit_policy, ctx->chain,
                                       ctx->param != nullptr ? X509_VERIFY_PARAM_policies(ctx->param) : nullptr,
                                       static_cast<unsigned int>(vflags(ctx)));
    // The null placeholder must go before the other steps run, since they use the entries of the
    // chain as certificates.
    if (ctx->bare_ta_signed)
        VARNEL_sk_pop(ctx->chain);
    // Stored before the result is examined, so X509_STORE_CTX_reset releases the tree on the
    // failing paths too.
    ctx->tree = tree;
    ctx->explicit_policy = explicit_policy;
    switch (r) {
        case 0:
            VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
            ctx->error = X509_V_ERR_OUT_OF_MEM;
            return -1;
        case -1:
            for (int i = 0; i < count(ctx); i++)
                if ((xflags(at(ctx, i)) & EXFLAG_INVALID_POLICY) &&
                    !x509_vfy_report(ctx, nullptr, i, X509_V_ERR_INVALID_POLICY_EXTENSION))
                    return 0;
            return 1;
        case -2:
            // No single certificate is to blame for a missing explicit policy, so the callback
            // sees a null current certificate.
            ctx->current_cert = nullptr;
            ctx->error = X509_V_ERR_NO_EXPLICIT_POLICY;
            return callback(ctx, 0);
        case 1:
            // On request the callback hears about the finished policy check with ok set to 2. It
            // can still stop the verification by returning 0.
            if (vflags(ctx) & X509_V_FLAG_NOTIFY_POLICY) {
                ctx->current_cert = nullptr;
                if (!callback(ctx, 2))
                    return 0;
            }
            return 1;
        default:
            VARL_RAISE(ERR_LIB_X509, ERR_R_INTERNAL_ERROR);
            return 0;
    }
}

// The common way to report a problem: records depth, certificate and code in the context, then
// asks the callback. A zero return means stop. A nonzero one means the callback accepted, and
// ctx->error keeps the code unless something resets it.
int x509_vfy_report(X509_STORE_CTX* ctx, X509* x, int depth, int code) {
    // A negative depth means that the depth already in the context applies.
    if (depth >= 0)
        ctx->error_depth = depth;
    else
        depth = ctx->error_depth;
    // Callers may pass null for x, and the certificate at that depth of the chain is then filled
    // in for the callback.
    if (x == nullptr && depth >= 0 && depth < count(ctx))
        x = at(ctx, depth);
    ctx->current_cert = x;
    if (code != X509_V_OK)
        ctx->error = code;
    return callback(ctx, 0);
}

// Returns 0 only for a malformed time. Equality counts as earlier, so a time equal to the
// reference gives -1.
int X509_compare_time(const ASN1_TIME* t, const int64_t* ref) {
    const int r = time_order(t, reference_time(ref));
    return r == -2 ? 0 : r <= 0 ? -1 : 1;
}

int X509_compare_now(const ASN1_TIME* t) { return X509_compare_time(t, nullptr); }

// Returns 1 when the end has passed, -1 when the start lies ahead, else 0. The end is tested first
// and so wins if both apply. An end equal to the reference already counts as passed, because
// X509_compare_time gives -1 for it. A null bound is left out.
int X509_compare_timeframe(const X509_VERIFY_PARAM* vpm, const ASN1_TIME* start, const ASN1_TIME* end) {
    const unsigned long flags = vpm != nullptr ? X509_VERIFY_PARAM_flags(vpm) : 0;
    int64_t ref;
    // A fixed check time takes precedence over NO_CHECK_TIME when both flags are set.
    if (flags & X509_V_FLAG_USE_CHECK_TIME)
        ref = X509_VERIFY_PARAM_check_time(vpm);
    else if (flags & X509_V_FLAG_NO_CHECK_TIME)
        return 0;
    else
        ref = tamzel::rt::time64();
    if (end != nullptr && X509_compare_time(end, &ref) < 0)
        return 1;
    if (start != nullptr && X509_compare_time(start, &ref) > 0)
        return -1;
    return 0;
}

ASN1_TIME* X509_time_adjust_ex(ASN1_TIME* s, int offset_day, long offset_sec, const int64_t* ref) {
    const int64_t t = reference_time(ref);
    // An existing string keeps its time type unless the MSTRING flag marks it as free to be
    // either. In that case, or with no string, ASN1_TIME_adj decides the form.
    if (s != nullptr && !(s->flags & ASN1_STRING_FLAG_MSTRING)) {
        if (s->type == V_ASN1_UTCTIME)
            return ASN1_UTCTIME_adjust(s, t, offset_day, offset_sec);
        if (s->type == V_ASN1_GENERALIZEDTIME)
            return ASN1_GENERALIZEDTIME_adjust(s, t, offset_day, offset_sec);
    }
    return ASN1_TIME_adj(s, t, offset_day, offset_sec);
}

ASN1_TIME* X509_time_adjust(ASN1_TIME* s, long offset_sec, const int64_t* ref) {
    return X509_time_adjust_ex(s, 0, offset_sec, ref);
}

ASN1_TIME* X509_time_now_plus(ASN1_TIME* s, long offset_sec) { return X509_time_adjust_ex(s, 0, offset_sec, nullptr); }

// A certificate is valid from notBefore through notAfter, both included
// (RFC 5280 4.1.2.5).
int x509_check_cert_validity(X509_STORE_CTX* ctx, X509* x, int depth) {
    const unsigned long flags = vflags(ctx);
    int64_t ref;
    if (flags & X509_V_FLAG_USE_CHECK_TIME)
        ref = X509_VERIFY_PARAM_check_time(ctx->param);
    else if (flags & X509_V_FLAG_NO_CHECK_TIME)
        return 1;
    else
        ref = tamzel::rt::time64();
    // A negative depth asks for a plain answer without reports. x509_find_issuer_in uses this to
    // compare candidates that may not end up in the chain.
    const bool silent = depth < 0;
    int r = time_order(X509_get0_not_before(x), ref);
    // A notBefore equal to the reference gives 0 and passes, as does an equal notAfter below. A
    // malformed time fails with a code of its own.
    if (r == -2 || r > 0) {
        if (silent)
            return 0;
        if (!x509_vfy_report(ctx, x, depth,
                             r == -2 ? X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD : X509_V_ERR_CERT_NOT_YET_VALID))
            return 0;
    }
    r = time_order(X509_get0_not_after(x), ref);
    if (r == -2 || r < 0) {
        if (silent)
            return 0;
        if (!x509_vfy_report(ctx, x, depth,
                             r == -2 ? X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD : X509_V_ERR_CERT_HAS_EXPIRED))
            return 0;
    }
    return 1;
}

int X509_STORE_CTX_time_valid(X509_STORE_CTX* ctx, X509* x, int depth) {
    return x509_check_cert_validity(ctx, x, depth);
}

// ---- Self-signed certificates and key parameters ----

int X509_self_signed(X509* cert, int verify_signature) {
    EVP_PKEY* pkey = cert != nullptr ? X509_get0_key(cert) : nullptr;
    if (pkey == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
        return -1;
    }
    // ex_flags is only meaningful once the extensions have been parsed, so this has to come before
    // the flag is read.
    if (!varl_x509v3_cache_extensions(cert))
        return -1;
    if (!(cert->ex_flags & EXFLAG_SS))
        return 0;
    if (!verify_signature)
        return 1;
    return X509_verify_signature(cert, pkey) > 0 ? 1 : 0;
}

// Some keys leave out their parameters and take them from a key further up the chain. The first
// complete key is searched from the leaf upwards and copied into the incomplete ones below it,
// then into pkey if given. A chain whose first key is complete needs no copying.
int X509_get_pubkey_parameters(EVP_PKEY* pkey, VARNEL_PTR_STACK* chain) {
    // Held by a provider or by the key type's own code alike.
    auto missing = [](const EVP_PKEY* k) { return EVP_PKEY_lacks_parameters(k) != 0; };
    auto copy = [](EVP_PKEY* to, const EVP_PKEY* from) { return EVP_PKEY_copy_parameters(to, from) > 0; };
    if (pkey != nullptr && !missing(pkey))
        return 1;
    const int n = VARNEL_sk_count(chain);
    int i = 0;
    EVP_PKEY* found = nullptr;
    for (; i < n; i++) {
        EVP_PKEY* k = X509_get0_key(static_cast<X509*>(VARNEL_sk_value(chain, i)));
        if (k == nullptr) {
            VARL_RAISE(ERR_LIB_X509, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY);
            return 0;
        }
        if (!missing(k)) {
            found = k;
            break;
        }
    }
    if (found == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN);
        return 0;
    }
    // The keys below i are exactly the ones found to lack parameters, so no complete key is
    // overwritten.
    for (int j = i - 1; j >= 0; j--)
        if (!copy(X509_get0_key(static_cast<X509*>(VARNEL_sk_value(chain, j))), found))
            return 0;
    return pkey == nullptr || copy(pkey, found) ? 1 : 0;
}

// ---- The context ----

X509_STORE_CTX* X509_STORE_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* ctx = static_cast<X509_STORE_CTX*>(VARL_zalloc(sizeof(X509_STORE_CTX)));
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->libctx = libctx;
    if (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr) {
        VARL_free(ctx);
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return ctx;
}

X509_STORE_CTX* X509_STORE_CTX_create(void) { return X509_STORE_CTX_new_ex(nullptr, nullptr); }

// Drops what one verification built or took over and leaves libctx and propq, so the context can
// be initialised again. Certificates, lists and the store that the caller passed in are not
// released.
void X509_STORE_CTX_reset(X509_STORE_CTX* ctx) {
    // Runs first, so the cleanup callback still finds the chain, the parameters and the extra data
    // in place.
    if (ctx->cleanup != nullptr) {
        tamzel::call(ctx->cleanup, ctx);
        ctx->cleanup = nullptr;
    }
    // A context with a parent does not own its parameters, so only the pointer is cleared.
    if (ctx->param != nullptr && ctx->parent == nullptr)
        X509_VERIFY_PARAM_release(ctx->param);
    ctx->param = nullptr;
    X509_policy_tree_release(static_cast<PCY_TREE*>(ctx->tree));
    ctx->tree = nullptr;
    VARNEL_sk_release_all(ctx->chain, cert_free);
    ctx->chain = nullptr;
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509_STORE_CTX, ctx, &ctx->ex_data);
    memset(&ctx->ex_data, 0, sizeof ctx->ex_data);
}

void X509_STORE_CTX_release(X509_STORE_CTX* ctx) {
    if (ctx == nullptr)
        return;
    X509_STORE_CTX_reset(ctx);
    VARL_free(ctx->propq);
    VARL_free(ctx);
}

// Returns 1 only when each step is the built-in one, with no CRL fetch and no cleanup set. A step
// that gets a new default in X509_STORE_CTX_init needs the same change here, or this would return
// 0 for plain contexts.
int x509_store_ctx_own_steps(const X509_STORE_CTX* ctx) {
    return ctx->verify == x509_verify_signatures && ctx->verify_cb == pass_through_cb &&
           ctx->get_issuer == X509_STORE_CTX_find_issuer && ctx->check_issued == default_check_issued &&
           ctx->check_revocation == x509_default_check_revocation && ctx->get_crl == nullptr &&
           ctx->check_crl == x509_default_check_crl && ctx->cert_crl == x509_default_cert_crl &&
           ctx->check_policy == check_policy && ctx->lookup_certs == X509_STORE_CTX_find_certs &&
           ctx->lookup_crls == X509_STORE_CTX_find_crls && ctx->cleanup == nullptr;
}

// Prepares a context for one verification. store, target and untrusted are kept as plain pointers
// without a reference, so they must outlive the use of the context. On failure the context is
// reset and holds no parameters.
int X509_STORE_CTX_init(X509_STORE_CTX* ctx, X509_STORE* store, X509* target, VARNEL_PTR_STACK* untrusted) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    // Reads the old fields, so ctx must come from X509_STORE_CTX_new_ex or have been initialised
    // before. Uninitialised memory would be taken for pointers to release.
    X509_STORE_CTX_reset(ctx);
    ctx->store = store;
    ctx->cert = target;
    ctx->untrusted = untrusted;
    ctx->crls = nullptr;
    ctx->other_ctx = nullptr;
    ctx->chain = nullptr;
    ctx->num_untrusted = 0;
    ctx->tree = nullptr;
    ctx->explicit_policy = 0;
    ctx->error_depth = 0;
    ctx->error = X509_V_OK;
    ctx->current_cert = ctx->current_issuer = nullptr;
    ctx->current_crl = nullptr;
    ctx->current_crl_score = 0;
    ctx->current_reasons = 0;
    ctx->parent = nullptr;
    ctx->dane = nullptr;
    ctx->bare_ta_signed = 0;
    ctx->cleanup = store != nullptr ? store->on_cleanup : nullptr;
// Each step takes the store's function if there is one, and the built-in one otherwise. A null
// store gives the built-in steps throughout.
#define STEP(field, store_field, fallback) \
    ctx->field = store != nullptr && store->store_field != nullptr ? store->store_field : (fallback)
    STEP(verify, verify_chain, x509_verify_signatures);
    STEP(verify_cb, verify_callback, pass_through_cb);
    STEP(get_issuer, find_issuer, X509_STORE_CTX_find_issuer);
    STEP(check_issued, is_issued_by, default_check_issued);
    STEP(check_revocation, revocation_check, x509_default_check_revocation);
    STEP(get_crl, fetch_crl, nullptr);
    STEP(check_crl, crl_check, x509_default_check_crl);
    STEP(cert_crl, cert_crl_check, x509_default_cert_crl);
    STEP(check_policy, policy_check, check_policy);
    STEP(lookup_certs, find_certs, X509_STORE_CTX_find_certs);
    STEP(lookup_crls, find_crls, X509_STORE_CTX_find_crls);
#undef STEP
    ctx->param = X509_VERIFY_PARAM_new();
    if (ctx->param == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_STORE_CTX_reset(ctx);
        return 0;
    }
    if (store != nullptr) {
        if (!X509_VERIFY_PARAM_merge(ctx->param, store->param)) {
            X509_STORE_CTX_reset(ctx);
            return 0;
        }
    } else {
        X509_VERIFY_PARAM_set_inherit_flags(ctx->param,
                                            X509_VERIFY_PARAM_inherit_flags(ctx->param) | X509_VP_FLAG_DEFAULT |
                                                X509_VP_FLAG_ONCE);
    }
    const X509_VERIFY_PARAM* def = X509_VERIFY_PARAM_find("default");
    if (def == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, "name=%s", "default");
        X509_STORE_CTX_reset(ctx);
        return 0;
    }
    if (!X509_VERIFY_PARAM_merge(ctx->param, def)) {
        X509_STORE_CTX_reset(ctx);
        return 0;
    }
    // Done after both merges, since either can supply the purpose. A trust setting that is already
    // there is kept, and an unknown purpose leaves trust at 0.
    if (X509_VERIFY_PARAM_trust(ctx->param) == 0) {
        const int idx = X509_PURPOSE_index_of_id(X509_VERIFY_PARAM_purpose(ctx->param));
        if (idx >= 0)
            X509_VERIFY_PARAM_set_trust_id(ctx->param, X509_PURPOSE_trust_of(X509_PURPOSE_row_at(idx)));
    }
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_X509_STORE_CTX, ctx, &ctx->ex_data)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_STORE_CTX_reset(ctx);
        return 0;
    }
    return 1;
}

// Sets purpose and trust in the parameters if they are still 0, and leaves earlier values alone.
// Both ids are checked before anything is written, so a failure changes nothing.
int X509_STORE_CTX_purpose_inherit(X509_STORE_CTX* ctx, int def_purpose, int purpose, int trust) {
    // Each of the two purposes stands in for the other when it is 0. If both are 0, only trust is
    // handled.
    if (purpose == 0)
        purpose = def_purpose;
    else if (def_purpose == 0)
        def_purpose = purpose;
    if (purpose != 0) {
        int idx = X509_PURPOSE_index_of_id(purpose);
        if (idx == -1) {
            VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID);
            return 0;
        }
        const X509_PURPOSE* row = X509_PURPOSE_row_at(idx);
        // A purpose without a trust setting of its own borrows that of the default purpose. The
        // purpose stored in the end is still the one asked for.
        if (X509_PURPOSE_trust_of(row) == X509_TRUST_DEFAULT) {
            idx = X509_PURPOSE_index_of_id(def_purpose);
            if (idx == -1) {
                VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID);
                return 0;
            }
            row = X509_PURPOSE_row_at(idx);
        }
        if (trust == 0)
            trust = X509_PURPOSE_trust_of(row);
    }
    if (trust != 0 && X509_TRUST_index_of(trust) == -1) {
        VARL_RAISE(ERR_LIB_X509, X509_R_UNKNOWN_TRUST_ID);
        return 0;
    }
    if (purpose != 0 && X509_VERIFY_PARAM_purpose(ctx->param) == 0)
        X509_VERIFY_PARAM_set_purpose_id(ctx->param, purpose);
    if (trust != 0 && X509_VERIFY_PARAM_trust(ctx->param) == 0)
        X509_VERIFY_PARAM_set_trust_id(ctx->param, trust);
    return 1;
}

int X509_STORE_CTX_use_purpose(X509_STORE_CTX* ctx, int purpose) {
    return X509_STORE_CTX_purpose_inherit(ctx, 0, purpose, 0);
}

int X509_STORE_CTX_use_trust(X509_STORE_CTX* ctx, int trust) { return X509_STORE_CTX_purpose_inherit(ctx, 0, 0, trust); }

int X509_STORE_CTX_set_default(X509_STORE_CTX* ctx, const char* name) {
    const X509_VERIFY_PARAM* p = X509_VERIFY_PARAM_find(name);
    if (p == nullptr) {
        VARL_RAISE_DATA(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, "name=%s", name);
        return 0;
    }
    return X509_VERIFY_PARAM_merge(ctx->param, p);
}

int X509_STORE_CTX_ex_data_set(X509_STORE_CTX* ctx, int idx, void* data) {
    return CRYPTO_set_ex_data(&ctx->ex_data, idx, data);
}
void* X509_STORE_CTX_ex_data_get(const X509_STORE_CTX* ctx, int idx) { return CRYPTO_fetch_ex_data(&ctx->ex_data, idx); }
int X509_STORE_CTX_last_error(const X509_STORE_CTX* ctx) { return ctx->error; }
void X509_STORE_CTX_set_last_error(X509_STORE_CTX* ctx, int err) { ctx->error = err; }
int X509_STORE_CTX_error_depth(const X509_STORE_CTX* ctx) { return ctx->error_depth; }
void X509_STORE_CTX_set_error_depth_to(X509_STORE_CTX* ctx, int depth) { ctx->error_depth = depth; }
X509* X509_STORE_CTX_current_certificate(const X509_STORE_CTX* ctx) { return ctx->current_cert; }
void X509_STORE_CTX_set_current_certificate(X509_STORE_CTX* ctx, X509* x) { ctx->current_cert = x; }
X509* X509_STORE_CTX_current_issuer_cert(const X509_STORE_CTX* ctx) { return ctx->current_issuer; }
X509_CRL* X509_STORE_CTX_current_crl_obj(const X509_STORE_CTX* ctx) { return ctx->current_crl; }
X509_STORE_CTX* X509_STORE_CTX_parent_context(const X509_STORE_CTX* ctx) { return ctx->parent; }
VARNEL_PTR_STACK* X509_STORE_CTX_get0_built_chain(const X509_STORE_CTX* ctx) { return ctx->chain; }
// The copy carries its own references and belongs to the caller, unlike the list from
// X509_STORE_CTX_get0_built_chain, which goes with the context's next reset.
VARNEL_PTR_STACK* X509_STORE_CTX_get1_built_chain(const X509_STORE_CTX* ctx) {
    return ctx->chain != nullptr ? X509_chain_copy_refs(ctx->chain) : nullptr;
}
// The context takes over the list and its certificates and releases them on reset.
// X509_verify_cert refuses to run while a chain is set.
void X509_STORE_CTX_use_built_chain(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* chain) {
    VARNEL_sk_release_all(ctx->chain, cert_free);
    ctx->chain = chain;
}
X509* X509_STORE_CTX_target(const X509_STORE_CTX* ctx) { return ctx->cert; }
void X509_STORE_CTX_use_target(X509_STORE_CTX* ctx, X509* x) { ctx->cert = x; }
VARNEL_PTR_STACK* X509_STORE_CTX_untrusted_list(const X509_STORE_CTX* ctx) { return ctx->untrusted; }
void X509_STORE_CTX_use_untrusted_list(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* sk) { ctx->untrusted = sk; }
void X509_STORE_CTX_use_crl_list(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* sk) { ctx->crls = sk; }
// Replaces the store as the source of trust, so both lookups must change together. The list is
// only borrowed and has to stay alive during verification.
void X509_STORE_CTX_use_trusted_list(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* sk) {
    ctx->other_ctx = sk;
    ctx->get_issuer = x509_issuer_from_list;
    ctx->lookup_certs = x509_lookup_certs_in_list;
}
X509_VERIFY_PARAM* X509_STORE_CTX_get0_verify_param(const X509_STORE_CTX* ctx) { return ctx->param; }
// Takes ownership of param and releases the old one, so pointers from
// X509_STORE_CTX_get0_verify_param must not be used afterwards.
void X509_STORE_CTX_use_param(X509_STORE_CTX* ctx, X509_VERIFY_PARAM* param) {
    X509_VERIFY_PARAM_release(ctx->param);
    ctx->param = param;
}
void X509_STORE_CTX_set_depth_limit(X509_STORE_CTX* ctx, int depth) { X509_VERIFY_PARAM_set_max_depth(ctx->param, depth); }
void X509_STORE_CTX_add_flags(X509_STORE_CTX* ctx, unsigned long flags) { X509_VERIFY_PARAM_add_flags(ctx->param, flags); }
void X509_STORE_CTX_set_check_time(X509_STORE_CTX* ctx, unsigned long, int64_t t) {
    X509_VERIFY_PARAM_set_check_time(ctx->param, t);
}
void X509_STORE_CTX_use_verify_cb(X509_STORE_CTX* ctx, X509_STORE_CTX_verify_cb_func cb) { ctx->verify_cb = cb; }
X509_STORE_CTX_verify_cb_func X509_STORE_CTX_verify_cb_fn(const X509_STORE_CTX* ctx) { return ctx->verify_cb; }
void X509_STORE_CTX_use_verify(X509_STORE_CTX* ctx, X509_STORE_CTX_verify_func fn) { ctx->verify = fn; }
X509_STORE_CTX_verify_func X509_STORE_CTX_verify_fn(const X509_STORE_CTX* ctx) { return ctx->verify; }
X509_STORE_CTX_get_issuer_func X509_STORE_CTX_get_issuer_fn(const X509_STORE_CTX* ctx) { return ctx->get_issuer; }
X509_STORE_CTX_check_issued_func X509_STORE_CTX_check_issued_fn(const X509_STORE_CTX* ctx) { return ctx->check_issued; }
X509_STORE_CTX_check_revocation_func X509_STORE_CTX_check_revocation_fn(const X509_STORE_CTX* ctx) {
    return ctx->check_revocation;
}
X509_STORE_CTX_get_crl_func X509_STORE_CTX_get_crl_fn(const X509_STORE_CTX* ctx) { return ctx->get_crl; }
X509_STORE_CTX_check_crl_func X509_STORE_CTX_check_crl_fn(const X509_STORE_CTX* ctx) { return ctx->check_crl; }
X509_STORE_CTX_cert_crl_func X509_STORE_CTX_cert_crl_fn(const X509_STORE_CTX* ctx) { return ctx->cert_crl; }
X509_STORE_CTX_check_policy_func X509_STORE_CTX_check_policy_fn(const X509_STORE_CTX* ctx) { return ctx->check_policy; }
X509_STORE_CTX_lookup_certs_func X509_STORE_CTX_lookup_certs_fn(const X509_STORE_CTX* ctx) { return ctx->lookup_certs; }
X509_STORE_CTX_lookup_crls_func X509_STORE_CTX_lookup_crls_fn(const X509_STORE_CTX* ctx) { return ctx->lookup_crls; }
X509_STORE_CTX_cleanup_func X509_STORE_CTX_cleanup_fn(const X509_STORE_CTX* ctx) { return ctx->cleanup; }
void* X509_STORE_CTX_policy_tree(const X509_STORE_CTX* ctx) { return ctx->tree; }
int X509_STORE_CTX_explicit_policy_flag(const X509_STORE_CTX* ctx) { return ctx->explicit_policy; }
int X509_STORE_CTX_untrusted_count(const X509_STORE_CTX* ctx) { return ctx->num_untrusted; }
void X509_STORE_CTX_use_dane(X509_STORE_CTX* ctx, void* dane) { ctx->dane = dane; }

// ---- Issuers from a plain trusted list ----

X509* x509_find_issuer_in(X509_STORE_CTX* ctx, VARNEL_PTR_STACK* list, X509* x) {
    X509* best = nullptr;
    // A self-issued certificate alone in the chain may find itself as its issuer. This lets its
    // copy in the list be recognised.
    const bool lone_self_issued = (xflags(x) & EXFLAG_SI) && count(ctx) == 1;
    for (int i = 0; i < VARNEL_sk_count(list); i++) {
        X509* c = static_cast<X509*>(VARNEL_sk_value(list, i));
        if (!tamzel::call(ctx->check_issued, ctx, x, c))
            continue;
        // Skipping certificates already in the chain keeps two that issued each other from being
        // added in turns.
        if (!lone_self_issued && in_chain(ctx, c))
            continue;
        if (x509_check_cert_validity(ctx, c, -1))
            return c;
        // The comparison is strict, so among equal end dates the first in the list stays.
        if (best == nullptr || ASN1_TIME_compare_times(X509_get0_not_after(c), X509_get0_not_after(best)) > 0)
            best = c;
    }
    return best;
}

// Works like X509_STORE_CTX_find_issuer, but on the list set by X509_STORE_CTX_use_trusted_list. 0
// means no issuer was found, and on 1 the reference in *issuer belongs to the caller.
int x509_issuer_from_list(X509** issuer, X509_STORE_CTX* ctx, X509* x) {
    *issuer = x509_find_issuer_in(ctx, ctx->other_ctx, x);
    if (*issuer == nullptr)
        return 0;
    return X509_add_ref(*issuer) >= 0 ? 1 : -1;
}

// No match gives an empty list, while null means that memory ran out. The caller owns the list and
// the references in it.
VARNEL_PTR_STACK* x509_lookup_certs_in_list(X509_STORE_CTX* ctx, const X509_NAME* name) {
    VARNEL_PTR_STACK* out = VARNEL_sk_create_empty();
    for (int i = 0; out != nullptr && i < VARNEL_sk_count(ctx->other_ctx); i++) {
        X509* c = static_cast<X509*>(VARNEL_sk_value(ctx->other_ctx, i));
        if (X509_NAME_compare(name, X509_get0_subject(c)) == 0 && !X509_add_cert(out, c, X509_ADD_UP_REF)) {
            VARNEL_sk_release_all(out, cert_free);
            out = nullptr;
        }
    }
    if (out == nullptr)
        ctx->error = X509_V_ERR_OUT_OF_MEM;
    return out;
}

// ---- Chain building ----

// With DANE records, PKIX trust counts only when a TLSA record matched.
int trusted_end(X509_STORE_CTX* ctx, int n) {
    if (!x509_dane_enabled(ctx))
        return X509_TRUST_TRUSTED;
    auto* dane = static_cast<SSL_DANE_STATE*>(ctx->dane);
    if (dane->pdpth < 0)
        dane->pdpth = n;
    return dane->mdpth >= 0 ? X509_TRUST_TRUSTED : X509_TRUST_UNTRUSTED;
}

bool dane_ta_usages(const X509_STORE_CTX* ctx) {
    return x509_dane_enabled(ctx) && (static_cast<const SSL_DANE_STATE*>(ctx->dane)->umask & DANETLS_TA_MASK);
}

// Decides whether the chain ends in something trusted, where n is the index of the first
// certificate from the trusted source. n equal to the length means there is none, and then only
// the partial chain rule for the leaf can help.
int x509_check_trust(X509_STORE_CTX* ctx, int n) {
    const int num = count(ctx);
    if (dane_ta_usages(ctx) && n > 0 && n < num) {
        const int t = x509_dane_check_issuer(ctx, n);
        if (t != X509_TRUST_UNTRUSTED)
            return t;
    }
    const int trust_id = X509_VERIFY_PARAM_trust(ctx->param);
    for (int i = n; i < num; i++) {
        X509* x = at(ctx, i);
        const int t = X509_test_trust(x, trust_id, 0);
        if (t == X509_TRUST_TRUSTED)
            return trusted_end(ctx, n);
        // A callback that accepts the rejection turns it into untrusted, so the search goes on and
        // does not end in success.
        if (t == X509_TRUST_REJECTED)
            return x509_vfy_report(ctx, x, i, X509_V_ERR_CERT_REJECTED) ? X509_TRUST_UNTRUSTED : X509_TRUST_REJECTED;
    }
    const bool partial = (vflags(ctx) & X509_V_FLAG_PARTIAL_CHAIN) != 0;
    // A trusted certificate without explicit trust settings that say so is enough only when
    // partial chains are allowed. Otherwise the chain must grow further.
    if (n < num)
        return partial ? trusted_end(ctx, n) : X509_TRUST_UNTRUSTED;
    if (partial) {
        const int t = leaf_as_anchor(ctx);
        return t == X509_TRUST_TRUSTED ? trusted_end(ctx, n) : t;
    }
    return X509_TRUST_UNTRUSTED;
}

// Extends the chain from the leaf until trust is decided. The loop is driven by the bits in
// search: untrusted issuers are added while kUntrusted is set, and the trusted source is asked
// while kTrusted is set. The first num_untrusted entries of the chain come from the caller, the
// rest from the trusted source. Returns 1 if trusted, 0 if refused, negative on an internal
// failure, or the callback's answer.
int build_chain(X509_STORE_CTX* ctx) {
    // The caller must have put the leaf, and nothing else, into the chain.
    if (count(ctx) != 1 || ctx->num_untrusted != 1)
        return internal_error(ctx);
    const unsigned long flags = vflags(ctx);
    auto* dane = x509_dane_enabled(ctx) ? static_cast<SSL_DANE_STATE*>(ctx->dane) : nullptr;
    int search = ctx->untrusted != nullptr ? kUntrusted : 0;
    // Only DANE usages: the trust store plays no part.
    const bool dane_only =
        dane != nullptr && (dane->umask & DANETLS_DANE_MASK) && !(dane->umask & DANETLS_PKIX_MASK);
    const bool may_trusted = !dane_only;
    bool may_alternate = false;
    if (may_trusted) {
        // Asking the trusted source from the start leaves no need for alternate chains, which
        // exist to recover when the untrusted certificates led to a dead end.
        if (ctx->untrusted == nullptr || (flags & X509_V_FLAG_TRUSTED_FIRST))
            search |= kTrusted;
        else if (!(flags & X509_V_FLAG_NO_ALT_CHAINS))
            may_alternate = true;
    }
    // Certificates of the TLSA records come first.
    VARNEL_PTR_STACK* candidates = VARNEL_sk_create_empty();
    if (candidates == nullptr)
        return memory_error(ctx);
    // The candidates are borrowed pointers in a list of this function's own, so entries can be
    // removed without touching the caller's list.
    const VARNEL_PTR_STACK* lists[] = {dane != nullptr ? dane->certs : nullptr, ctx->untrusted};
    for (const VARNEL_PTR_STACK* list : lists)
        for (int i = 0; i < VARNEL_sk_count(list); i++)
            if (!VARNEL_sk_append(candidates, VARNEL_sk_value(list, i))) {
                VARNEL_sk_release(candidates);
                return memory_error(ctx);
            }
    int depth = X509_VERIFY_PARAM_max_depth(ctx->param);
    if (depth > kMaxDepth)
        depth = kMaxDepth;
    // The limit counts intermediates and not the leaf. With a limit of 0, max_depth is 1: a leaf
    // alone may still get an issuer, but a chain of two is not extended.
    const int max_depth = depth + 1;
    int alt_untrusted = 0;
    int trust = X509_TRUST_UNTRUSTED;
    int failed = 0;  // -1 after an internal or memory failure
    while (search != 0) {
        int num = count(ctx);
        ctx->error_depth = num - 1;
        if (search & kTrusted) {
            // i is the length of the part to extend. In an alternate search it is shorter than the
            // chain, and the certificates above it stay until an issuer has been found.
            const int i = (search & kAlternate) ? alt_untrusted : num;
            X509* curr = at(ctx, i - 1);
            X509* issuer = nullptr;
            int ok = 0;
            int self = 0;
            if (num <= max_depth) {
                // The chain is hidden during the lookup, so x509_find_issuer_in does not skip a
                // trusted certificate because an equal one is already in the chain. It must be put
                // back before anything else uses it.
                VARNEL_PTR_STACK* chain = ctx->chain;
                ctx->chain = nullptr;
                ok = tamzel::call(ctx->get_issuer, &issuer, ctx, curr);
                ctx->chain = chain;
            }
            if (ok < 0) {
                trust = -1;
                ctx->error = X509_V_ERR_STORE_LOOKUP;
                break;
            }
            if (ok > 0) {
                self = X509_self_signed(curr, 0);
                if (self < 0) {
                    X509_release(issuer);
                    failed = internal_error(ctx);
                    break;
                }
                if (search & kAlternate) {
                    // An alternate search must drop at least one certificate, and must not start
                    // from a self-signed one, which has no other issuer.
                    if (!(num > i && i > 0 && self == 0)) {
                        X509_release(issuer);
                        failed = internal_error(ctx);
                        break;
                    }
                    search &= ~kAlternate;
                    // Now that a trusted issuer is known for the shorter part, the certificates
                    // above it are released.
                    for (; num > i; --num)
                        X509_release(static_cast<X509*>(VARNEL_sk_pop(ctx->chain)));
                    ctx->num_untrusted = num;
                    // A match recorded at a depth that was just cut off no longer belongs to the
                    // chain. After cutting to two certificates, a match at depth 2 is forgotten,
                    // and so is its certificate.
                    if (dane != nullptr && dane->mdpth >= ctx->num_untrusted) {
                        dane->mdpth = -1;
                        X509_release(dane->mcert);
                        dane->mcert = nullptr;
                    }
                    if (dane != nullptr && dane->pdpth >= ctx->num_untrusted)
                        dane->pdpth = -1;
                }
                if (self == 0) {
                    // The reference from the lookup moves into the chain, so issuer is released
                    // only if appending fails.
                    if (!VARNEL_sk_append(ctx->chain, issuer)) {
                        X509_release(issuer);
                        failed = memory_error(ctx);
                        break;
                    }
                    // From here on, self describes the new top of the chain and tells whether
                    // there is anything left to look for above it.
                    self = X509_self_signed(issuer, 0);
                    if (self < 0) {
                        failed = internal_error(ctx);
                        break;
                    }
                } else if (X509_compare(curr, issuer) != 0) {
                    // A trusted certificate with the same name as a self-signed one from the
                    // caller is not enough. They must be identical, or a self-made root could pass
                    // for the real one.
                    X509_release(issuer);
                    ok = 0;
                } else {
                    // The trusted copy of a self-signed certificate takes
                    // its place.
                    VARNEL_sk_set(ctx->chain, num - 1, issuer);
                    X509_release(curr);
                    ctx->num_untrusted = --num;
                }
            }
            if (ok > 0) {
                // num is now the index of the first trusted certificate. After appending a root to
                // two untrusted certificates it is 2, and after replacing the second of two by its
                // trusted copy it is 1.
                if (ctx->num_untrusted > num) {
                    failed = internal_error(ctx);
                    break;
                }
                // Once a trusted certificate is in the chain, untrusted ones must not be put on
                // top of it.
                search &= ~kUntrusted;
                trust = x509_check_trust(ctx, num);
                if (trust != X509_TRUST_UNTRUSTED)
                    break;
                if (!self)
                    continue;
            }
            if (!(search & kUntrusted)) {
                // With three untrusted certificates and no issuer for the third, alt_untrusted
                // starts at 2 and an issuer for the second is sought, then at 1 one for the leaf.
                // When it reaches 0 the search ends.
                if ((search & kAlternate) && --alt_untrusted > 0)
                    continue;
                if (!may_alternate || (search & kAlternate) || ctx->num_untrusted < 2)
                    break;
                search |= kAlternate;
                alt_untrusted = ctx->num_untrusted - 1;
            }
        }
        if (search & kUntrusted) {
            num = count(ctx);
            if (num != ctx->num_untrusted) {
                failed = internal_error(ctx);
                break;
            }
            X509* curr = at(ctx, num - 1);
            // A self-signed top has no issuer to look for, and a chain at its limit is not
            // extended.
            X509* issuer = (xflags(curr) & EXFLAG_SS) || num > max_depth
                               ? nullptr
                               : x509_find_issuer_in(ctx, candidates, curr);
            // The untrusted certificates are used up, so the search turns to the trusted source.
            // If only DANE usages apply, search becomes 0 and the loop ends.
            if (issuer == nullptr) {
                search &= ~kUntrusted;
                if (may_trusted)
                    search |= kTrusted;
                continue;
            }
            // Taking the issuer out of the candidates means it cannot be added twice, so this part
            // of the loop ends after at most as many rounds as there are candidates.
            VARNEL_sk_remove_item(candidates, issuer);
            X509_add_ref(issuer);
            if (!VARNEL_sk_append(ctx->chain, issuer)) {
                X509_release(issuer);
                failed = internal_error(ctx);
                break;
            }
            ctx->num_untrusted++;
            if (dane != nullptr) {
                // num was read before the append, so it is the index of the certificate just
                // added.
                trust = x509_dane_check_issuer(ctx, num);
                if (trust == X509_TRUST_TRUSTED || trust == X509_TRUST_REJECTED)
                    break;
            }
        }
    }
    VARNEL_sk_release(candidates);
    if (failed < 0)
        return -1;
    if (trust < 0)
        return trust;
    // Last chances for a chain that found no anchor: a bare key from a DANE record, then the leaf
    // itself in the trusted source. The second reaches leaf_as_anchor because n equals the length.
    if (count(ctx) <= max_depth) {
        if (trust == X509_TRUST_UNTRUSTED && dane != nullptr && (dane->umask & DANETLS_DANE_TA_MASK))
            trust = x509_dane_check_bare_key(ctx);
        if (trust == X509_TRUST_UNTRUSTED && count(ctx) == ctx->num_untrusted)
            trust = x509_check_trust(ctx, count(ctx));
    }
    const int num = count(ctx);
    if (trust == X509_TRUST_TRUSTED)
        return 1;
    if (trust == X509_TRUST_REJECTED)
        return 0;
    if (trust < 0)
        return trust;
    // A date error that is already recorded ends here without another call to the callback. Other
    // codes left by a lookup, such as the out of memory code from x509_lookup_certs_in_list, are
    // reported now in place of a missing issuer.
    switch (ctx->error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return 0;
    case X509_V_OK:
        break;
    default:
        return x509_vfy_report(ctx, nullptr, num - 1, ctx->error);
    }
    if (num > max_depth && !x509_vfy_report(ctx, nullptr, num - 1, X509_V_ERR_CERT_CHAIN_TOO_LONG))
        return 0;
    // A missing DANE match is the cause when no PKIX usage was asked for, or when PKIX trust was
    // reached (pdpth is set) and only the record failed to match. Otherwise the PKIX problem below
    // is reported.
    if (dane != nullptr && (!(dane->umask & DANETLS_PKIX_MASK) || dane->pdpth >= 0) &&
        !x509_vfy_report(ctx, nullptr, num - 1, X509_V_ERR_DANE_NO_MATCH))
        return 0;
    if (xflags(at(ctx, num - 1)) & EXFLAG_SS)
        return x509_vfy_report(ctx, nullptr, num - 1,
                               num == 1 ? X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT : X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    // With a leaf and one trusted intermediate, num_untrusted is 1 and num is 2, so the issuer of
    // a trusted certificate is missing. If both counts are equal, the trusted source gave nothing
    // at all.
    return x509_vfy_report(ctx, nullptr, num - 1,
                           ctx->num_untrusted < num ? X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT
                                                    : X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

// ---- The checks along the chain ----

int x509_check_identity(X509_STORE_CTX* ctx) {
    X509_VERIFY_PARAM* vpm = ctx->param;
    X509* x = ctx->cert;
    const int hosts = varl_x509_vpm_host_count(vpm);
    if (hosts > 0) {
        // Clears the name from an earlier run, so a failed match does not leave an old peer name
        // behind.
        varl_x509_vpm_set0_peer_name(vpm, nullptr);
        bool matched = false;
        for (int i = 0; i < hosts && !matched; i++) {
            char* peer = nullptr;
            const char* host = X509_VERIFY_PARAM_host_name(vpm, i);
            if (X509_match_host(x, host, strlen(host), X509_VERIFY_PARAM_host_flags(vpm), &peer) > 0) {
                matched = true;
                // The parameters take over the peer string on a match. In the other branch it is
                // freed here.
                varl_x509_vpm_set0_peer_name(vpm, peer);
            } else {
                VARL_free(peer);
            }
        }
        if (!matched && !x509_vfy_report(ctx, x, 0, X509_V_ERR_HOSTNAME_MISMATCH))
            return 0;
    }
    const char* email = X509_VERIFY_PARAM_email(vpm);
    if (email != nullptr && X509_match_email(x, email, varl_x509_vpm_email_len(vpm), 0) <= 0 &&
        !x509_vfy_report(ctx, x, 0, X509_V_ERR_EMAIL_MISMATCH))
        return 0;
    size_t iplen = 0;
    const unsigned char* ip = varl_x509_vpm_ip(vpm, &iplen);
    if (ip != nullptr && X509_match_ip(x, ip, iplen, 0) <= 0 &&
        !x509_vfy_report(ctx, x, 0, X509_V_ERR_IP_ADDRESS_MISMATCH))
        return 0;
    return 1;
}

// Checks signatures and dates from the top of the chain down to the leaf. xs is the certificate
// under test at depth n, and xi the one whose key should have signed it. They are the same at the
// start if the top is its own issuer or partial chains are allowed.
int x509_verify_signatures(X509_STORE_CTX* ctx) {
    int n = count(ctx) - 1;
    X509* xi = at(ctx, n);
    X509* xs;
    bool have_issuer = true;
    ctx->error_depth = n;
    // The key that signed the top certificate is not in the chain, so for that certificate only
    // the dates are checked in this loop.
    if (ctx->bare_ta_signed) {
        xs = xi;
        have_issuer = false;
    } else if (tamzel::call(ctx->check_issued, ctx, xi, xi) || (vflags(ctx) & X509_V_FLAG_PARTIAL_CHAIN)) {
        xs = xi;
    } else if (n > 0) {
        // The top is not self-issued, so it serves as issuer only, and the walk starts with the
        // certificate below it.
        n--;
        ctx->error_depth = n;
        xs = at(ctx, n);
    } else {
        // A lone certificate without an issuer cannot have its signature verified. If the callback
        // accepts that, its dates are still checked.
        if (!x509_vfy_report(ctx, xi, 0, X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE))
            return 0;
        xs = xi;
        have_issuer = false;
    }
    while (n >= 0) {
        // A certificate that stands as its own issuer has its signature checked only on request
        // and only if it is self-signed. In a partial chain the top may not be self-signed, and
        // its own key would then not fit its signature.
        if (have_issuer &&
            (xs != xi || ((vflags(ctx) & X509_V_FLAG_CHECK_SS_SIGNATURE) && (xflags(xi) & EXFLAG_SS)))) {
            // Problems of the issuer are reported one level above the subject, except when both
            // are the same certificate.
            const int issuer_depth = n + (xs == xi ? 0 : 1);
            // A self-signed certificate that is no CA skips the test of whether its key may sign
            // certificates, since it vouches for nothing but itself.
            if (xs != xi || (xflags(xi) & EXFLAG_CA)) {
                const int code = varl_x509_issuer_may_sign(xi, xs);
                if (code != X509_V_OK && !x509_vfy_report(ctx, xi, issuer_depth, code))
                    return 0;
            }
            EVP_PKEY* pkey = X509_get0_key(xi);
            if (pkey == nullptr) {
                if (!x509_vfy_report(ctx, xi, issuer_depth, X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY))
                    return 0;
            } else if (X509_verify_signature(xs, pkey) <= 0 &&
                       !x509_vfy_report(ctx, xs, n, X509_V_ERR_CERT_SIGNATURE_FAILURE)) {
                return 0;
            }
        }
        if (!x509_check_cert_validity(ctx, xs, n))
            return 0;
        // The callback hears about each certificate that got this far with ok set to 1. The fields
        // are set again because a report above may have pointed them at the issuer.
        ctx->current_issuer = xi;
        ctx->current_cert = xs;
        ctx->error_depth = n;
        if (!callback(ctx, 1))
            return 0;
        if (--n >= 0) {
            // The certificate just checked becomes the issuer of the next one down, so have_issuer
            // is true from the second round on, even after a bare key.
            xi = xs;
            xs = at(ctx, n);
            have_issuer = true;
        }
    }
    return 1;
}

// Runs the steps in order and stops at the first result that is not positive. The chain has to
// exist before the others run, and a step that a callback let pass counts as passed.
int x509_verify_chain(X509_STORE_CTX* ctx) {
    int r = build_chain(ctx);
    if (r <= 0)
        return r;
    if ((r = check_extensions(ctx)) <= 0)
        return r;
    if ((r = check_security_levels(ctx)) <= 0)
        return r;
    if ((r = x509_check_identity(ctx)) <= 0)
        return r;
    // Has to come before the revocation and signature steps, because a key that lacks parameters
    // cannot verify anything.
    if (!X509_get_pubkey_parameters(nullptr, ctx->chain))
        return -1;
    if ((r = tamzel::call(ctx->check_revocation, ctx)) <= 0)
        return r;
    int depth = 0;
    const int code = X509_chain_suite_b_check(&depth, nullptr, ctx->chain, vflags(ctx));
    if (code != X509_V_OK && !x509_vfy_report(ctx, nullptr, depth, code))
        return 0;
    // The signature step can be replaced through the store or the context. x509_verify_signatures
    // is the default.
    if ((r = tamzel::call(ctx->verify, ctx)) <= 0)
        return r;
    if ((r = check_name_constraints(ctx)) <= 0)
        return r;
    // RFC 3779 resources.
    if ((r = ASIdentifiers_check_chain(ctx)) <= 0)
        return r;
    if ((r = IPAddrBlocks_check_chain(ctx)) <= 0)
        return r;
    // Policies are evaluated only on request, and that result is then the final one.
    if (vflags(ctx) & X509_V_FLAG_POLICY_CHECK)
        return tamzel::call(ctx->check_policy, ctx);
    return r;
}

// Verifies ctx->cert and returns a positive value on success, 0 on refusal and a negative one on
// failure. Callers must therefore test for a result above 0 and not just for nonzero.
int X509_verify_cert(X509_STORE_CTX* ctx) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    if (ctx->cert == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_NO_CERT_SET_FOR_US_TO_VERIFY);
        ctx->error = X509_V_ERR_INVALID_CALL;
        return -1;
    }
    // One initialisation allows one verification. A chain that is still there would mix with the
    // new one, so the context must be initialised again first.
    if (ctx->chain != nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        ctx->error = X509_V_ERR_INVALID_CALL;
        return -1;
    }
    ctx->chain = VARNEL_sk_create_empty();
    if (ctx->chain == nullptr || !X509_add_cert(ctx->chain, ctx->cert, X509_ADD_UP_REF)) {
        ctx->error = X509_V_ERR_OUT_OF_MEM;
        return -1;
    }
    // The leaf counts as untrusted at first, which build_chain requires.
    ctx->num_untrusted = 1;
    int r;
    // The leaf's key is tested before a chain is built. The level is tested first because
    // key_strong_enough needs one above 0.
    if (X509_VERIFY_PARAM_security_level(ctx->param) > 0 && !key_strong_enough(ctx, ctx->cert) &&
        !x509_vfy_report(ctx, ctx->cert, 0, X509_V_ERR_EE_KEY_TOO_SMALL))
        r = 0;
    else if (!x509_dane_enabled(ctx) || (r = x509_dane_verify(ctx)) == -2)
        r = x509_verify_chain(ctx);
    // A failure must not leave X509_V_OK behind, or a caller that looks only at the error would
    // take it for success. This can happen when a callback returns 0 after clearing the error.
    if (r <= 0 && ctx->error == X509_V_OK)
        ctx->error = X509_V_ERR_UNSPECIFIED;
    return r;
}

int X509_STORE_CTX_verify(X509_STORE_CTX* ctx) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    // Without a target, the first untrusted certificate becomes the leaf. It is borrowed, and it
    // also stays in the untrusted list.
    if (ctx->cert == nullptr && VARNEL_sk_count(ctx->untrusted) > 0)
        ctx->cert = static_cast<X509*>(VARNEL_sk_value(ctx->untrusted, 0));
    return X509_verify_cert(ctx);
}

// Builds a chain for target without checking signatures along it. With a store, certs are
// untrusted helpers and the chain must reach trust. Without one, certs serve as the trusted list,
// and a chain that stops short is returned as far as it got.
VARNEL_PTR_STACK* X509_build_chain(X509* target, VARNEL_PTR_STACK* certs, X509_STORE* store, int with_self_signed,
                                   VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (target == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    X509_STORE_CTX* ctx = X509_STORE_CTX_new_ex(libctx, propq);
    if (ctx == nullptr)
        return nullptr;
    VARNEL_PTR_STACK* result = nullptr;
    if (X509_STORE_CTX_init(ctx, store, target, store != nullptr ? certs : nullptr)) {
        if (store == nullptr)
            X509_STORE_CTX_use_trusted_list(ctx, certs);
        // Sets up the chain and the count the way X509_verify_cert does, since build_chain is
        // called directly.
        ctx->chain = VARNEL_sk_create_empty();
        if (ctx->chain == nullptr || !X509_add_cert(ctx->chain, target, X509_ADD_UP_REF)) {
            ctx->error = X509_V_ERR_OUT_OF_MEM;
        } else {
            ctx->num_untrusted = 1;
            const int r = build_chain(ctx);
            if (!(r == 0 && store != nullptr)) {
                const int n = count(ctx);
                // Self-signed certificates are left out on request, but not from a chain of one,
                // so a self-signed target still gives a list that contains it.
                const int add = X509_ADD_UP_REF | (n > 1 && !with_self_signed ? X509_ADD_NO_SELF_SIGNED : 0);
                result = VARNEL_sk_create_empty();
                for (int i = 0; result != nullptr && i < n; i++) {
                    // The result holds its own references, so it stays valid after the context and
                    // its chain are released below.
                    if (!X509_add_cert(result, at(ctx, i), add)) {
                        VARNEL_sk_release_all(result, cert_free);
                        result = nullptr;
                    }
                }
            }
        }
    }
    X509_STORE_CTX_release(ctx);
    return result;
}

}  // extern "C"
