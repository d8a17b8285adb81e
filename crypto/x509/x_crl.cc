// The CRL records (RFC 5280 5.1): their DER form, the values cached from
// their extensions when they are decoded, lookups by serial number through
// a replaceable method, and delta CRLs made from two full ones.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/asn1_decl.h"
#include "internal/cells.h"
#include "internal/pkey_der.h"
#include "internal/threads.h"
#include "internal/x509_crl.h"
#include "internal/x509_impl.h"
#include "internal/x509v3.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

namespace {

namespace a = tamzel::asn1;

// Extension NIDs looked up or compared while a CRL is decoded. The reason and certificate issuer
// extensions belong to single entries; the others belong to the CRL as a whole.
constexpr int kNidCrlNumber = 88;
constexpr int kNidAkid = 90;
constexpr int kNidCrlReason = 141;
constexpr int kNidDeltaCrl = 140;
constexpr int kNidIdp = 770;
constexpr int kNidCertIssuer = 771;
constexpr int kNidFreshestCrl = 857;

// Adapts the typed comparison to the untyped one a pointer stack calls. Each argument points to a
// list slot, not to the entry itself.
int revoked_cmp(const void* const* x, const void* const* y) {
    return X509_REVOKED_compare(reinterpret_cast<const X509_REVOKED* const*>(x),
                                reinterpret_cast<const X509_REVOKED* const*>(y));
}

// The fields stand in the order of their encoding. The serial number is embedded, so its address
// can be taken from any entry without a null test. The members issuer, reason and sequence are
// absent here and so never reach the DER; cache_entries and X509_CRL_order_revoked fill them.
constexpr auto kRevokedFields = a::fields<X509_REVOKED>({
    TAMZEL_ASN1_FIELD(X509_REVOKED, serialNumber, ASN1_FIELD_EMBEDDED, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(X509_REVOKED, revocationDate, 0, 0, ASN1_TIME_item),
    TAMZEL_ASN1_FIELD(X509_REVOKED, extensions, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      X509_EXTENSION_item),
});
constexpr ASN1_ITEM_DEF kRevoked = a::sequence<X509_REVOKED>("X509_REVOKED", kRevokedFields);

// The decoded list is given the serial order, so that it can be sorted for
// lookups.
int crl_info_hook(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void*) {
    auto* info = reinterpret_cast<X509_CRL_INFO*>(*pval);
    // Only the comparison is set and nothing is sorted yet, so the entries keep their received
    // order until a lookup or X509_CRL_order_revoked needs them sorted. A CRL without entries has
    // a null list.
    if (event == ASN1_EVENT_DECODE_AFTER && info->revoked != nullptr)
        VARNEL_sk_set_compare(info->revoked, revoked_cmp);
    return 1;
}

// Optional fields are null when absent: no version means version 1, and no revoked list means that
// nothing is revoked. Code that reads these members has to allow for null.
constexpr auto kInfoFields = a::fields<X509_CRL_INFO>({
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, version, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, sig_alg, ASN1_FIELD_EMBEDDED, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, issuer, 0, 0, X509_NAME_item),
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, lastUpdate, 0, 0, ASN1_TIME_item),
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, nextUpdate, ASN1_FIELD_OPTIONAL, 0, ASN1_TIME_item),
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, revoked, ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, X509_REVOKED_item),
    TAMZEL_ASN1_FIELD(X509_CRL_INFO, extensions,
                      ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_OPTIONAL | ASN1_FIELD_SEQUENCE_OF, 0,
                      X509_EXTENSION_item),
});
// The received bytes of the body are kept in enc and written out again until enc.modified is set.
// Without this a signature made over an unusual encoding would fail after a round trip, and any
// code that changes the body must set the flag.
constexpr ASN1_SEQ_HOOKS kInfoHooks =
    a::seq_hooks<X509_CRL_INFO>(ASN1_HOOK_KEEP_ENCODING, crl_info_hook, 0, 0, offsetof(X509_CRL_INFO, enc));
constexpr ASN1_ITEM_DEF kInfo = a::sequence<X509_CRL_INFO>("X509_CRL_INFO", kInfoFields, &kInfoHooks);

int default_lookup(X509_CRL* crl, X509_REVOKED** ret, const ASN1_INTEGER* serial, const X509_NAME* issuer);
int default_verify(X509_CRL* crl, EVP_PKEY* pkey);

// The flags are 0, so X509_CRL_METHOD_release leaves this static table alone. It has no init or
// free callback, and the code that calls them tests for null.
constexpr X509_CRL_METHOD kDefaultMethod = {0, nullptr, nullptr, default_lookup, default_verify};

// The method that cache_init copies into each CRL. Changing it affects CRLs created or decoded
// afterwards, while existing ones keep the pointer they have.
TAMZEL_CELL(const X509_CRL_METHOD*, default_crl_method, &kDefaultMethod);

// Overwrites the cached pointers without freeing them, so it may run only on new memory or after
// cache_release.
void cache_init(X509_CRL* crl) {
    crl->meth_data = nullptr;
    crl->flags = 0;
    crl->akid = nullptr;
    crl->idp = nullptr;
    crl->idp_flags = 0;
    // Starts with all reasons, so that a CRL whose distribution point names none covers every
    // reason; cache_idp narrows it.
    crl->idp_reasons = CRLDP_ALL_REASONS;
    crl->crl_number = nullptr;
    crl->base_crl_number = nullptr;
    crl->issuers = nullptr;
    crl->meth = *default_crl_method;
}

void general_names_release(void* p) { GENERAL_NAMES_release(static_cast<GENERAL_NAMES*>(p)); }

// Frees what cache_decoded stored, but leaves the flags for cache_init to reset. The method's
// callback runs first, while the cached values still exist. The pointers are nulled, so a second
// pass finds nothing to free.
bool cache_release(X509_CRL* crl) {
    // The method's free pairs with the init it ran on a decoded CRL.
    if ((crl->flags & EXFLAG_SET) && crl->meth != nullptr && crl->meth->crl_free != nullptr &&
        !tamzel::call(crl->meth->crl_free, crl))
        return false;
    AUTHORITY_KEYID_release(crl->akid);
    ISSUING_DIST_POINT_release(crl->idp);
    ASN1_INTEGER_destroy(crl->crl_number);
    ASN1_INTEGER_destroy(crl->base_crl_number);
    // This list owns the issuer names that the entries' issuer members point to, so those members
    // must not be followed after this point.
    VARNEL_sk_release_all(crl->issuers, general_names_release);
    crl->akid = nullptr;
    crl->idp = nullptr;
    crl->crl_number = nullptr;
    crl->base_crl_number = nullptr;
    crl->issuers = nullptr;
    return true;
}

// The only extension of this NID, decoded; a repeated or undecodable one
// marks the CRL invalid.
void* decoded(X509_CRL* crl, int nid) {
    int crit = -1;
    void* v = X509V3_get_decoded(crl->crl.extensions, nid, &crit, nullptr);
    // An absent extension leaves crit at -1. A null result with any other value means that the
    // extension is there but repeated or undecodable, which must not pass for absence.
    if (v == nullptr && crit != -1)
        crl->flags |= EXFLAG_INVALID;
    return v;
}

using tamzel::x509v3::first_two_bytes;

// Turns the issuing distribution point into flags that can be tested without looking at the
// structure again. Needs a non-null crl->idp, which cache_decoded has checked.
void cache_idp(X509_CRL* crl) {
    ISSUING_DIST_POINT* idp = crl->idp;
    crl->idp_flags |= IDP_PRESENT;
    int only = 0;
    if (idp->onlyuser > 0) {
        crl->idp_flags |= IDP_ONLYUSER;
        only++;
    }
    if (idp->onlyCA > 0) {
        crl->idp_flags |= IDP_ONLYCA;
        only++;
    }
    if (idp->onlyattr > 0) {
        crl->idp_flags |= IDP_ONLYATTR;
        only++;
    }
    // The three scopes exclude one another. With onlyuser and onlyCA both set, only is 2 and the
    // CRL is marked; with just one set it is 1 and passes.
    if (only > 1)
        crl->idp_flags |= IDP_INVALID;
    // An indirect CRL may also be limited to one of the scopes above, so this flag is not counted
    // among them.
    if (idp->indirectCRL > 0)
        crl->idp_flags |= IDP_INDIRECT;
    if (idp->onlysomereasons != nullptr) {
        crl->idp_flags |= IDP_REASONS;
        // The mask drops bits that name no known reason. Without this field idp_reasons keeps the
        // full set from cache_init.
        crl->idp_reasons = static_cast<int32_t>(first_two_bytes(idp->onlysomereasons) & CRLDP_ALL_REASONS);
    }
    // A distribution point may be given relative to the CRL issuer, and the full name is completed
    // here from the issuer. If that fails the point cannot be matched against anything, so the CRL
    // is marked invalid.
    if (!DIST_POINT_complete_name(idp->distpoint, crl->crl.issuer))
        crl->flags |= EXFLAG_INVALID;
}

// The extensions of the whole CRL that may be critical without setting EXFLAG_CRITICAL. Add one
// here only together with code that acts on it, since the flag tells users of the CRL that it
// holds a critical rule not handled here.
bool is_crl_critical_known(int nid) { return nid == kNidAkid || nid == kNidDeltaCrl || nid == kNidIdp; }

// Each entry's certificate issuer (the last one seen when it carries none,
// RFC 5280 5.3.3) and reason; false only when memory runs out.
bool cache_entries(X509_CRL* crl) {
    // Null until an entry names a certificate issuer, and null stands for the CRL's own issuer.
    // With four entries of which only the second carries the extension, the first gets null and
    // the other three share the second one's names.
    GENERAL_NAMES* running = nullptr;
    for (int i = 0; i < VARNEL_sk_count(crl->crl.revoked); i++) {
        auto* rev = static_cast<X509_REVOKED*>(VARNEL_sk_value(crl->crl.revoked, i));
        int crit = -1;
        auto* gens = static_cast<GENERAL_NAMES*>(X509V3_get_decoded(rev->extensions, kNidCertIssuer, &crit, nullptr));
        if (gens != nullptr) {
            // The list is created with the first certificate issuer, so ordinary CRLs never
            // allocate it. The names join the list before running points to them; if that fails
            // they belong to nobody else and are freed here.
            if ((crl->issuers == nullptr && (crl->issuers = VARNEL_sk_create_empty()) == nullptr) ||
                !VARNEL_sk_append(crl->issuers, gens)) {
                GENERAL_NAMES_release(gens);
                return false;
            }
            running = gens;
        } else if (crit != -1) {
            crl->flags |= EXFLAG_INVALID;
            // A malformed entry marks the whole CRL but is no reason to fail decoding, so the
            // answer is true. The entries after it are not processed, and users of the CRL have to
            // look at EXFLAG_INVALID first.
            return true;
        }
        rev->issuer = running;
        crit = -1;
        auto* reason = static_cast<ASN1_ENUMERATED*>(X509V3_get_decoded(rev->extensions, kNidCrlReason, &crit, nullptr));
        if (reason == nullptr && crit != -1) {
            crl->flags |= EXFLAG_INVALID;
            return true;
        }
        // An entry without a reason gets a value of its own, so that it can be told from one that
        // states a reason. default_lookup reads this member to recognise removeFromCRL.
        rev->reason = reason != nullptr ? static_cast<int32_t>(ASN1_ENUMERATED_value(reason)) : CRL_REASON_NONE;
        ASN1_ENUMERATED_destroy(reason);
        for (int j = 0; j < VARNEL_sk_count(rev->extensions); j++) {
            const auto* ext = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(rev->extensions, j));
            // A critical extension on a single entry, even a reason code, flags the whole CRL,
            // because its meaning could change what the entry says. Only the certificate issuer is
            // exempt. The break leaves just this inner loop, so later entries are still read.
            if (ext->critical > 0 && OBJ_object_to_nid(ext->object) != kNidCertIssuer) {
                crl->flags |= EXFLAG_CRITICAL;
                break;
            }
        }
    }
    return true;
}

// Fills the cache in order: hash, distribution point, key identifier, numbers, critical
// extensions, entries, then the method's own data. Bad extensions only set flags and the CRL is
// still returned; false, which fails the decoding, means that memory ran out or the method
// refused.
bool cache_decoded(X509_CRL* crl) {
    unsigned char* der = nullptr;
    int n = X509_CRL_to_der(crl, &der);
    unsigned int mdlen = 0;
    // Hashes the complete CRL, signature included. A failure is recorded as a flag, which
    // X509_CRL_digest and varl_x509_crl_fingerprint test before they use sha1_hash.
    if (n <= 0 || !EVP_DigestOneShot(der, static_cast<size_t>(n), crl->sha1_hash, &mdlen, EVP_builtin_sha1(), nullptr))
        crl->flags |= EXFLAG_NO_FINGERPRINT;
    VARL_free(der);

    if ((crl->idp = static_cast<ISSUING_DIST_POINT*>(decoded(crl, kNidIdp))) != nullptr)
        cache_idp(crl);
    crl->akid = static_cast<AUTHORITY_KEYID*>(decoded(crl, kNidAkid));
    crl->crl_number = static_cast<ASN1_INTEGER*>(decoded(crl, kNidCrlNumber));
    crl->base_crl_number = static_cast<ASN1_INTEGER*>(decoded(crl, kNidDeltaCrl));
    // RFC 5280 requires a delta CRL to carry its own number as well as that of its base, since
    // without it the delta cannot be placed in sequence.
    if (crl->base_crl_number != nullptr && crl->crl_number == nullptr)
        crl->flags |= EXFLAG_INVALID;

    for (int i = 0; i < VARNEL_sk_count(crl->crl.extensions); i++) {
        const auto* ext = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(crl->crl.extensions, i));
        const int nid = OBJ_object_to_nid(ext->object);
        if (nid == kNidFreshestCrl)
            crl->flags |= EXFLAG_FRESHEST;
        // Extensions that are not critical may be ignored, so only critical ones count here. A
        // critical CRL number or freshest CRL extension also sets the flag, as neither is in the
        // accepted list.
        if (ext->critical > 0 && !is_crl_critical_known(nid)) {
            crl->flags |= EXFLAG_CRITICAL;
            break;
        }
    }
    if (!cache_entries(crl))
        return false;
    // The method's init runs last, so that it sees all the cached values. A false result makes the
    // decoding fail.
    if (crl->meth != nullptr && crl->meth->crl_init != nullptr && !tamzel::call(crl->meth->crl_init, crl))
        return false;
    // Set only after crl_init has succeeded, because cache_release takes this flag as the sign
    // that crl_free is due. Set earlier, a failed init would be followed by an unmatched free.
    crl->flags |= EXFLAG_SET;
    return true;
}

// Ties the cache to the life of the object: set up on creation, replaced on decoding, dropped on
// freeing. Returning 0 makes the ASN.1 operation in progress fail.
int crl_hook(int event, ASN1_VALUE** pval, const ASN1_ITEM_DEF*, void* arg) {
    auto* crl = reinterpret_cast<X509_CRL*>(*pval);
    switch (event) {
    case ASN1_EVENT_NEW_AFTER:
        cache_init(crl);
        return 1;
    case ASN1_EVENT_DECODE_BEFORE:
        // Decoding may reuse an existing CRL, whose old cache has to go first. The method is
        // chosen anew by cache_init, so a reused object takes the current default.
        if (!cache_release(crl))
            return 0;
        cache_init(crl);
        return 1;
    case ASN1_EVENT_DECODE_AFTER:
        return cache_decoded(crl) ? 1 : 0;
    case ASN1_EVENT_FREE_AFTER: {
        // The result is kept until propq has been freed, so a failing callback does not stop that
        // step.
        const bool ok = cache_release(crl);
        VARL_free(crl->propq);
        crl->propq = nullptr;
        return ok ? 1 : 0;
    }
    default: {
        // Starts as success, so events that context_event leaves alone do not fail the operation.
        int r = 1;
        tamzel::x509::context_event(event, crl, arg, &r);
        return r;
    }
    }
}

// The sig_alg here is the outer identifier next to the signature; the body has another in
// crl.sig_alg. Signing passes both to the signer.
constexpr auto kCrlFields = a::fields<X509_CRL>({
    TAMZEL_ASN1_FIELD(X509_CRL, crl, ASN1_FIELD_EMBEDDED, 0, X509_CRL_INFO_item),
    TAMZEL_ASN1_FIELD(X509_CRL, sig_alg, ASN1_FIELD_EMBEDDED, 0, X509_ALGOR_item),
    TAMZEL_ASN1_FIELD(X509_CRL, signature, ASN1_FIELD_EMBEDDED, 0, ASN1_BIT_STRING_item),
});
// With a reference count in the item, X509_CRL_release gives up one reference, and the contents
// and cache go with the last. X509_CRL_add_ref is its counterpart.
constexpr ASN1_SEQ_HOOKS kCrlHooks =
    a::seq_hooks<X509_CRL>(ASN1_HOOK_REFCOUNT, crl_hook, offsetof(X509_CRL, references), offsetof(X509_CRL, lock));
constexpr ASN1_ITEM_DEF kCrl = a::sequence<X509_CRL>("X509_CRL", kCrlFields, &kCrlHooks);

// Does a certificate-issuer entry name this issuer?
bool names_issuer(const GENERAL_NAMES* gens, const X509_NAME* nm) {
    for (int i = 0; i < VARNEL_sk_count(gens); i++) {
        const auto* gen = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(gens, i));
        if (gen->type == GEN_DIRNAME && X509_NAME_compare(nm, gen->d.directoryName) == 0)
            return true;
    }
    return false;
}

// Lookups sort the list in place, so they change a CRL that looks read-only to the caller. The
// lock keeps two lookups from sorting at the same time. The order comes from the comparison set by
// crl_info_hook or X509_CRL_add0_revoked, and positions noted before the call may no longer hold.
void sort_entries(X509_CRL* crl) {
    tamzel::LockGuard guard(crl->lock);
    if (!VARNEL_sk_in_order(crl->crl.revoked))
        VARNEL_sk_order(crl->crl.revoked);
}

// Answers 0 for no match, 1 for a revoked entry and 2 for one whose reason is removeFromCRL. On a
// match ret, if given, receives a pointer to the CRL's own entry, which the caller must not free.
int default_lookup(X509_CRL* crl, X509_REVOKED** ret, const ASN1_INTEGER* serial, const X509_NAME* issuer) {
    VARNEL_PTR_STACK* list = crl->crl.revoked;
    if (list == nullptr || serial == nullptr)
        return 0;
    if (crl->lock == nullptr)
        return 0;
    sort_entries(crl);
    // The first entry with this serial.
    int lo = 0, hi = VARNEL_sk_count(list);
    // Narrows down to the lowest matching position. For serials 3, 5, 5, 9 and a search for 5, lo
    // and hi go from 0 and 4 to 0 and 2, then 0 and 1, then 1 and 1. If no entry matches, lo is
    // where the serial would stand, and the loop below stops at once.
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const auto* rev = static_cast<const X509_REVOKED*>(VARNEL_sk_value(list, mid));
        if (ASN1_STRING_compare(&rev->serialNumber, serial) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    // An indirect CRL can list the same serial for several issuers, so the whole run of equal
    // serials is tried and not just the first.
    for (int i = lo; i < VARNEL_sk_count(list); i++) {
        auto* rev = static_cast<X509_REVOKED*>(VARNEL_sk_value(list, i));
        if (ASN1_STRING_compare(&rev->serialNumber, serial) != 0)
            break;
        bool match;
        // An entry without names belongs to the CRL issuer, and a null issuer argument accepts it
        // without comparison. An entry with names must name the wanted issuer, or the CRL issuer
        // when none was given.
        if (rev->issuer == nullptr)
            match = issuer == nullptr || X509_NAME_compare(issuer, crl->crl.issuer) == 0;
        else
            match = names_issuer(rev->issuer, issuer != nullptr ? issuer : crl->crl.issuer);
        if (match) {
            if (ret != nullptr)
                *ret = rev;
            // Both answers are above zero, so a caller that only asks whether the serial is listed
            // can test for that, as X509_CRL_diff does. One that asks whether the certificate is
            // revoked must treat 2 separately.
            return rev->reason == CRL_REASON_REMOVE_FROM_CRL ? 2 : 1;
        }
    }
    return 0;
}

int default_verify(X509_CRL* crl, EVP_PKEY* pkey) {
    return ASN1_item_verify_pkey_ex(&kInfo, &crl->sig_alg, &crl->signature, &crl->crl, nullptr, pkey, crl->libctx,
                                    crl->propq);
}

// Index of the only extension with this NID: -1 absent, -2 repeated.
int only_ext(const VARNEL_PTR_STACK* list, int nid) {
    const int i = X509v3_find_ext_by_NID(list, nid, -1);
    // The second search starts after the first hit. With the extension at positions 1 and 4, the
    // first search gives 1, the second gives 4, and the result is -2.
    if (i >= 0 && X509v3_find_ext_by_NID(list, nid, i) >= 0)
        return -2;
    return i;
}

// Copies by way of the item template, so the caller gets an entry of its own that does not depend
// on the source CRL.
X509_REVOKED* revoked_clone(const X509_REVOKED* r) { return static_cast<X509_REVOKED*>(ASN1_item_dup(&kRevoked, r)); }

}  // namespace

X509_ASN1_ITEM(X509_CRL_INFO, X509_CRL_INFO, kInfo)

extern "C" {

const ASN1_ITEM_DEF* X509_REVOKED_item(void) { return &kRevoked; }

X509_REVOKED* X509_REVOKED_create(void) {
    auto* r = reinterpret_cast<X509_REVOKED*>(ASN1_item_create(&kRevoked));
    if (r != nullptr)
        r->reason = CRL_REASON_NONE;
    return r;
}

void X509_REVOKED_release(X509_REVOKED* r) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(r), &kRevoked); }

X509_REVOKED* X509_REVOKED_clone(const X509_REVOKED* r) { return r != nullptr ? revoked_clone(r) : nullptr; }

X509_REVOKED* X509_REVOKED_from_der(X509_REVOKED** r, const unsigned char** in, long len) {
    return tamzel::asn1::decode_as(r, in, len, &kRevoked);
}

int X509_REVOKED_to_der(const X509_REVOKED* r, unsigned char** out) {
    return tamzel::asn1::encode_as(r, out, &kRevoked);
}

const ASN1_ITEM_DEF* X509_CRL_item(void) { return &kCrl; }

X509_CRL* X509_CRL_create(void) { return reinterpret_cast<X509_CRL*>(ASN1_item_create(&kCrl)); }

void X509_CRL_release(X509_CRL* crl) { ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(crl), &kCrl); }

X509_CRL* X509_CRL_clone(const X509_CRL* crl) { return static_cast<X509_CRL*>(ASN1_item_dup(&kCrl, crl)); }

int X509_CRL_to_der(const X509_CRL* crl, unsigned char** out) { return tamzel::asn1::encode_as(crl, out, &kCrl); }

// Decodes through decode_strict, unlike X509_REVOKED_from_der, which uses the plain decode_as.
X509_CRL* X509_CRL_from_der(X509_CRL** a, const unsigned char** in, long len) {
    return tamzel::x509::decode_strict(a, in, len, &kCrl);
}

// Reads from the BIO through X509_CRL_from_der, so the input meets the same checks as DER held in
// memory. X509_CRL_from_bio uses the item decoder directly instead.
X509_CRL* X509_CRL_read_der_bio(BIO* bp, X509_CRL** crl) {
    auto d2i = [](void** a, const unsigned char** in, long len) -> void* {
        return X509_CRL_from_der(reinterpret_cast<X509_CRL**>(a), in, len);
    };
    return static_cast<X509_CRL*>(ASN1_decode_bio(nullptr, d2i, bp, reinterpret_cast<void**>(crl)));
}

X509_CRL* X509_CRL_create_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    X509_CRL* crl = X509_CRL_create();
    // A CRL that cannot be bound to the requested context is released, so the caller never gets
    // one bound to the wrong context.
    if (crl != nullptr && !varl_x509_crl_attach_libctx(crl, libctx, propq)) {
        X509_CRL_release(crl);
        return nullptr;
    }
    return crl;
}

int varl_x509_crl_attach_libctx(X509_CRL* crl, VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    return tamzel::x509::attach_libctx(crl, libctx, propq);
}

int X509_CRL_add_ref(X509_CRL* crl) { return tamzel::x509::add_ref(crl); }

// Takes the encoded number, which is one less than the version's name: 1 stands for version 2, as
// in X509_CRL_diff. The integer is created on first use because the field is optional.
int X509_CRL_set_list_version(X509_CRL* crl, long version) {
    if (crl == nullptr)
        return 0;
    if (crl->crl.version == nullptr && (crl->crl.version = ASN1_INTEGER_create()) == nullptr)
        return 0;
    return ASN1_INTEGER_assign_long(crl->crl.version, version);
}

// An absent field reads as 0, which is version 1, the default of the encoding.
long X509_CRL_list_version(const X509_CRL* crl) {
    return crl->crl.version != nullptr ? ASN1_INTEGER_value(crl->crl.version) : 0;
}

int X509_CRL_set1_issuer(X509_CRL* crl, const X509_NAME* name) {
    return crl != nullptr ? X509_NAME_replace(&crl->crl.issuer, name) : 0;
}

int X509_CRL_set1_this_update(X509_CRL* crl, const ASN1_TIME* tm) {
    return crl != nullptr ? x509_time_replace(&crl->crl.lastUpdate, tm) : 0;
}

int X509_CRL_set1_next_update(X509_CRL* crl, const ASN1_TIME* tm) {
    return crl != nullptr ? x509_time_replace(&crl->crl.nextUpdate, tm) : 0;
}

// The time getters return the CRL's own members, which must not be freed. The next update is
// optional, so its getter can return null.
const ASN1_TIME* X509_CRL_get0_this_update(const X509_CRL* crl) { return crl->crl.lastUpdate; }
ASN1_TIME* X509_CRL_this_update(X509_CRL* crl) { return crl->crl.lastUpdate; }
const ASN1_TIME* X509_CRL_get0_next_update(const X509_CRL* crl) { return crl->crl.nextUpdate; }
ASN1_TIME* X509_CRL_next_update(X509_CRL* crl) { return crl->crl.nextUpdate; }

X509_NAME* X509_CRL_get0_issuer(const X509_CRL* crl) { return crl != nullptr ? crl->crl.issuer : nullptr; }
X509_NAME* X509_CRL_get0_issuer_name(const X509_CRL* crl) { return X509_CRL_get0_issuer(crl); }

const VARNEL_PTR_STACK* X509_CRL_get0_ext_list(const X509_CRL* crl) { return crl->crl.extensions; }

// Returns the CRL's own list, null when there are no entries. A later lookup may reorder it, so an
// index into it should not be kept.
VARNEL_PTR_STACK* X509_CRL_get0_revoked_list(X509_CRL* crl) { return crl->crl.revoked; }

// Either output may be null if it is not wanted. The results point to members embedded in the CRL
// and last only as long as it does.
void X509_CRL_get0_signature_parts(const X509_CRL* crl, const ASN1_BIT_STRING** psig, const X509_ALGOR** palg) {
    if (psig != nullptr)
        *psig = &crl->signature;
    if (palg != nullptr)
        *palg = &crl->sig_alg;
}

int X509_CRL_signature_nid(const X509_CRL* crl) { return OBJ_object_to_nid(crl->sig_alg.algorithm); }

int varl_x509_crl_signature_nid(const X509_CRL* crl) { return crl != nullptr ? X509_CRL_signature_nid(crl) : 0; }

const unsigned char* varl_x509_crl_fingerprint(const X509_CRL* crl) {
    return crl != nullptr && !(crl->flags & EXFLAG_NO_FINGERPRINT) ? crl->sha1_hash : nullptr;
}

int X509_CRL_encode_tbs(X509_CRL* crl, unsigned char** out) {
    if (crl == nullptr)
        return -1;
    // Forces the body to be encoded from its current fields. The flag stays set, so from here on
    // the received bytes are no longer used for this CRL.
    crl->crl.enc.modified = 1;
    return X509_CRL_INFO_to_der(&crl->crl, out);
}

// Sorts by serial number and numbers the entries in that order: serials 9, 3, 5 become 3, 5, 9
// with sequence 0, 1, 2. Call it after the last entry is added, since added entries go to the end
// of the list without a sequence.
int X509_CRL_order_revoked(X509_CRL* crl) {
    VARNEL_PTR_STACK* list = crl->crl.revoked;
    if (list != nullptr) {
        // The comparison is set again because the list may have been made without one, and sorting
        // depends on it.
        VARNEL_sk_set_compare(list, revoked_cmp);
        VARNEL_sk_order(list);
        for (int i = 0; i < VARNEL_sk_count(list); i++)
            static_cast<X509_REVOKED*>(VARNEL_sk_value(list, i))->sequence = i;
    }
    crl->crl.enc.modified = 1;
    return 1;
}

// On success the CRL owns the entry. On failure the caller still does and must release it, as
// X509_CRL_diff does with its copy. The entry goes to the end of the list, and a later lookup puts
// the list in order.
int X509_CRL_add0_revoked(X509_CRL* crl, X509_REVOKED* rev) {
    if (crl->crl.revoked == nullptr && (crl->crl.revoked = VARNEL_sk_create(revoked_cmp)) == nullptr) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    if (!VARNEL_sk_append(crl->crl.revoked, rev)) {
        VARL_RAISE(ERR_LIB_ASN1, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    crl->crl.enc.modified = 1;
    return 1;
}

// Only the list of extensions changes. The cached values such as crl_number and base_crl_number
// are filled on decoding, so they do not show an extension added here.
int X509_CRL_add1_ext_i2d(X509_CRL* crl, int nid, void* value, int crit, unsigned long flags) {
    if (!X509V3_add1_i2d(&crl->crl.extensions, nid, value, crit, flags))
        return 0;
    crl->crl.enc.modified = 1;
    return 1;
}

// The position loc follows X509v3_add_ext, where -1 appends. The body is marked as modified only
// once the extension has been added.
int X509_CRL_add_ext(X509_CRL* crl, const X509_EXTENSION* ex, int loc) {
    if (X509v3_add_ext(&crl->crl.extensions, ex, loc) == nullptr)
        return 0;
    crl->crl.enc.modified = 1;
    return 1;
}

const ASN1_TIME* X509_REVOKED_get0_date(const X509_REVOKED* r) { return r->revocationDate; }

int X509_REVOKED_set1_date(X509_REVOKED* r, const ASN1_TIME* tm) {
    return r != nullptr ? x509_time_replace(&r->revocationDate, tm) : 0;
}

const ASN1_INTEGER* X509_REVOKED_get0_serial(const X509_REVOKED* r) { return &r->serialNumber; }

int X509_REVOKED_set1_serial(X509_REVOKED* r, const ASN1_INTEGER* serial) {
    if (r == nullptr || serial == nullptr)
        return 0;
    // A caller may pass back the pointer from X509_REVOKED_get0_serial; copying a string onto
    // itself is skipped.
    if (&r->serialNumber == serial)
        return 1;
    return ASN1_STRING_copy_into(&r->serialNumber, serial);
}

const VARNEL_PTR_STACK* X509_REVOKED_get0_ext_list(const X509_REVOKED* r) { return r->extensions; }

int varl_x509_revoked_reason(const X509_REVOKED* r) { return r->reason; }

// Sorting uses this order, and the binary search in default_lookup calls the same
// ASN1_STRING_compare. The two must stay in step, or the search would miss entries that are
// present.
int X509_REVOKED_compare(const X509_REVOKED* const* x, const X509_REVOKED* const* y) {
    return ASN1_STRING_compare(&(*x)->serialNumber, &(*y)->serialNumber);
}

// Goes through the CRL's method, so a replaced method decides what counts as a valid signature. A
// method without a verify callback gives 0, the answer for a bad signature.
int X509_CRL_verify_signature(X509_CRL* crl, EVP_PKEY* pkey) {
    if (crl->meth == nullptr || crl->meth->crl_verify == nullptr)
        return 0;
    return tamzel::call(crl->meth->crl_verify, crl, pkey);
}

int X509_CRL_sign(X509_CRL* crl, EVP_PKEY* pkey, const EVP_MD* md) {
    if (crl == nullptr)
        return 0;
    // Setters such as X509_CRL_set1_issuer hand over only the address of a field and cannot set
    // this flag themselves. Setting it here makes their changes part of what is signed.
    crl->crl.enc.modified = 1;
    return ASN1_item_sign_ex(&kInfo, &crl->crl.sig_alg, &crl->sig_alg, &crl->signature, &crl->crl, nullptr, pkey, md,
                             crl->libctx, crl->propq);
}

// The key, digest and library context come from the prepared ctx, so none of the CRL's own are
// passed.
int X509_CRL_sign_ctx(X509_CRL* crl, EVP_MD_CTX* ctx) {
    if (crl == nullptr)
        return 0;
    crl->crl.enc.modified = 1;
    return ASN1_item_sign_ctx(&kInfo, &crl->crl.sig_alg, &crl->sig_alg, &crl->signature, &crl->crl, ctx);
}

// Passes no issuer, so an entry that carries issuer names matches only if they include the CRL's
// own issuer. For indirect CRLs X509_CRL_find_cert gives the precise answer.
int X509_CRL_find_serial(X509_CRL* crl, X509_REVOKED** ret, const ASN1_INTEGER* serial) {
    if (crl->meth == nullptr || crl->meth->crl_lookup == nullptr)
        return 0;
    return tamzel::call(crl->meth->crl_lookup, crl, ret, serial, static_cast<const X509_NAME*>(nullptr));
}

// Passes the certificate's issuer along with its serial, since in an indirect CRL the serial alone
// does not identify a certificate.
int X509_CRL_find_cert(X509_CRL* crl, X509_REVOKED** ret, X509* x) {
    if (crl->meth == nullptr || crl->meth->crl_lookup == nullptr)
        return 0;
    return tamzel::call(crl->meth->crl_lookup, crl, ret, X509_get0_serial(x),
                        static_cast<const X509_NAME*>(X509_get0_issuer(x)));
}

// Callbacks may be null: init and free are then skipped, while lookup and verify answer 0. CRLs
// store the pointer and not a copy, so the method must outlive every CRL that took it.
X509_CRL_METHOD* X509_CRL_METHOD_new(int (*crl_init)(X509_CRL*), int (*crl_free)(X509_CRL*),
                                     int (*crl_lookup)(X509_CRL*, X509_REVOKED**, const ASN1_INTEGER*,
                                                       const X509_NAME*),
                                     int (*crl_verify)(X509_CRL*, EVP_PKEY*)) {
    auto* m = static_cast<X509_CRL_METHOD*>(VARL_malloc(sizeof(X509_CRL_METHOD)));
    if (m == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    *m = X509_CRL_METHOD{X509_CRL_METHOD_DYNAMIC, crl_init, crl_free, crl_lookup, crl_verify};
    return m;
}

void X509_CRL_METHOD_release(X509_CRL_METHOD* m) {
    if (m != nullptr && (m->flags & X509_CRL_METHOD_DYNAMIC))
        VARL_free(m);
}

// The data is not freed by cache_release, so that is a job for the method's crl_free. Creating or
// decoding resets the pointer to null, which makes crl_init the place to set it.
void X509_CRL_set_method_data(X509_CRL* crl, void* data) { crl->meth_data = data; }

void* X509_CRL_method_data(const X509_CRL* crl) { return crl->meth_data; }

// Null brings back the built-in method. Only CRLs created or decoded after the call are affected.
void X509_CRL_use_default_method(const X509_CRL_METHOD* meth) {
    *default_crl_method = meth != nullptr ? meth : &kDefaultMethod;
}

// Gives 1 when both CRLs lack the extension or both carry it once with identical contents. A
// repeated extension on either side gives 0. Only the value bytes are compared, not the critical
// flag.
int x509_crl_ext_match(const X509_CRL* a, const X509_CRL* b, int nid) {
    const int i = only_ext(a->crl.extensions, nid);
    const int j = only_ext(b->crl.extensions, nid);
    if (i == -2 || j == -2)
        return 0;
    if (i == -1 && j == -1)
        return 1;
    if (i == -1 || j == -1)
        return 0;
    const auto* ea = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(a->crl.extensions, i));
    const auto* eb = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(b->crl.extensions, j));
    return ASN1_OCTET_STRING_compare(&ea->value, &eb->value) == 0 ? 1 : 0;
}

X509_CRL* X509_CRL_diff(X509_CRL* base, X509_CRL* newer, EVP_PKEY* skey, const EVP_MD* md) {
    // The numbers tested here are cached on decoding. A CRL that was only built in memory has none
    // and is turned away by the next check, so encode and decode it first.
    if (base->base_crl_number != nullptr || newer->base_crl_number != nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_CRL_ALREADY_DELTA);
        return nullptr;
    }
    if (base->crl_number == nullptr || newer->crl_number == nullptr) {
        VARL_RAISE(ERR_LIB_X509, X509_R_NO_CRL_NUMBER);
        return nullptr;
    }
    if (X509_NAME_compare(base->crl.issuer, newer->crl.issuer) != 0) {
        VARL_RAISE(ERR_LIB_X509, X509_R_ISSUER_MISMATCH);
        return nullptr;
    }
    // The key identifier and the distribution point must agree, because a delta applies only to a
    // base with the same signer and scope.
    if (!x509_crl_ext_match(base, newer, kNidAkid)) {
        VARL_RAISE(ERR_LIB_X509, X509_R_AKID_MISMATCH);
        return nullptr;
    }
    if (!x509_crl_ext_match(base, newer, kNidIdp)) {
        VARL_RAISE(ERR_LIB_X509, X509_R_IDP_MISMATCH);
        return nullptr;
    }
    // The newer number must be strictly greater: 9 against a base of 7 goes on, while 7 against 7
    // is refused.
    if (ASN1_INTEGER_compare(newer->crl_number, base->crl_number) <= 0) {
        VARL_RAISE(ERR_LIB_X509, X509_R_NEWER_CRL_NOT_NEWER);
        return nullptr;
    }
    // The key is optional. When given, both inputs must verify with it, and the same key signs the
    // result below.
    if (skey != nullptr && (X509_CRL_verify_signature(base, skey) <= 0 || X509_CRL_verify_signature(newer, skey) <= 0)) {
        VARL_RAISE(ERR_LIB_X509, X509_R_CRL_VERIFY_FAILURE);
        return nullptr;
    }
    X509_CRL* crl = X509_CRL_create_ex(base->libctx, base->propq);
    // Extensions need version 2, which is encoded as 1. Issuer and times come from the newer CRL,
    // and the next update is set only if that CRL has one. The delta indicator is critical, as RFC
    // 5280 requires, so that software which does not know it will not take the delta for a full
    // CRL.
    bool ok = crl != nullptr && X509_CRL_set_list_version(crl, 1) && X509_CRL_set1_issuer(crl, newer->crl.issuer) &&
              X509_CRL_set1_this_update(crl, newer->crl.lastUpdate) &&
              (newer->crl.nextUpdate == nullptr || X509_CRL_set1_next_update(crl, newer->crl.nextUpdate)) &&
              X509_CRL_add1_ext_i2d(crl, kNidDeltaCrl, base->crl_number, 1, 0);
    // The newer CRL's own number is among these extensions. For base 7 and newer 9 the result says
    // number 9, delta to 7.
    for (int i = 0; ok && i < VARNEL_sk_count(newer->crl.extensions); i++)
        ok = X509_CRL_add_ext(crl, static_cast<const X509_EXTENSION*>(VARNEL_sk_value(newer->crl.extensions, i)), -1);
    for (int i = 0; ok && i < VARNEL_sk_count(newer->crl.revoked); i++) {
        const auto* rev = static_cast<const X509_REVOKED*>(VARNEL_sk_value(newer->crl.revoked, i));
        X509_REVOKED* found = nullptr;
        // Only entries missing from the base go into the delta, and any answer above zero counts
        // as present. The lookup may sort the base's list, which does not disturb this loop over
        // the newer one.
        if (X509_CRL_find_serial(base, &found, &rev->serialNumber) > 0)
            continue;
        X509_REVOKED* copy = revoked_clone(rev);
        ok = copy != nullptr && X509_CRL_add0_revoked(crl, copy);
        // The list took over the copy only if the append succeeded; otherwise it still belongs to
        // this function.
        if (!ok)
            X509_REVOKED_release(copy);
    }
    // Without a key or a digest the delta is returned unsigned, and the caller has to sign it
    // before use.
    if (ok && skey != nullptr && md != nullptr)
        ok = X509_CRL_sign(crl, skey, md) > 0;
    if (!ok) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_CRL_release(crl);
        return nullptr;
    }
    return crl;
}

}  // extern "C"
