// The certificate extension cache, the purposes certificates are checked
// against, and the tests of whether one certificate may have issued another.
#include <cstring>

#include "internal/asn1_codec.h"
#include "internal/x509_impl.h"
#include "internal/x509v3_impl.h"
#include "internal/asn1_decl.h"
#include "internal/cells.h"
#include "internal/pcy.h"
#include "internal/pkey_der.h"
#include "internal/x509_print.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"

namespace {

namespace a = tamzel::asn1;
using namespace tamzel::x509v3;

// Only the path length of a proxy certificate's information (RFC 3820 3.8)
// is read here; the rest of the record is skipped over.
struct ProxyPolicyPart {
    // Both members of this record are decoded so that a malformed policy fails the whole parse;
    // nothing reads them afterwards.
    ASN1_OBJECT* policyLanguage;
    ASN1_OCTET_STRING* policy;
};
struct ProxyInfoPart {
    // Null when the certificate sets no limit, which cache_under_lock stores as -1.
    ASN1_INTEGER* pcPathLengthConstraint;
    ProxyPolicyPart* proxyPolicy;
};
constexpr auto kPolicyFields = a::fields<ProxyPolicyPart>({
    TAMZEL_ASN1_FIELD(ProxyPolicyPart, policyLanguage, 0, 0, ASN1_OBJECT_item),
    TAMZEL_ASN1_FIELD(ProxyPolicyPart, policy, ASN1_FIELD_OPTIONAL, 0, ASN1_OCTET_STRING_item),
});
constexpr ASN1_ITEM_DEF kPolicy = a::sequence<ProxyPolicyPart>("proxy policy", kPolicyFields);
// Field descriptors name their item through a function, so the nested record needs one too.
const ASN1_ITEM_DEF* policy_item() { return &kPolicy; }
constexpr auto kProxyFields = a::fields<ProxyInfoPart>({
    TAMZEL_ASN1_FIELD(ProxyInfoPart, pcPathLengthConstraint, ASN1_FIELD_OPTIONAL, 0, ASN1_INTEGER_item),
    TAMZEL_ASN1_FIELD(ProxyInfoPart, proxyPolicy, 0, 0, policy_item),
});
constexpr ASN1_ITEM_DEF kProxy = a::sequence<ProxyInfoPart>("proxy certificate information", kProxyFields);

// Extensions the verifier understands, sorted by NID.
constexpr int kHandled[] = {71, 83, 85, 87, 89, 103, 126, 290, 291, 369, 401, 663, 666, 747, 748};

// Scans the whole list, so the lookup does not depend on its order.
bool handled(int nid) {
    for (int n : kHandled)
        if (n == nid)
            return true;
    return false;
}

// Ties an extended key usage identifier to its bit in ex_xkusage. Identifiers may share a bit: 137
// and 139 both set EXTUSE_SGC, so a check cannot tell which was present.
struct EkuBit {
    int nid;
    uint32_t bit;
};
constexpr EkuBit kEkuBits[] = {
    {129, EXTUSE_SSL_SERVER}, {130, EXTUSE_SSL_CLIENT}, {132, EXTUSE_SMIME},     {131, EXTUSE_CODE_SIGN},
    {137, EXTUSE_SGC},        {139, EXTUSE_SGC},        {180, EXTUSE_OCSP_SIGN}, {133, EXTUSE_TIMESTAMP},
    {297, EXTUSE_DVCS},       {910, EXTUSE_ANY},
};

using tamzel::x509v3::first_two_bytes;

// The NIDs of a certificate's extensions, each looked up once for the
// cache's many questions (a list too long for the table asks every time).
class ExtensionNids {
public:
    explicit ExtensionNids(const X509* x) : exts_(X509_get0_ext_list(x)), count_(VARNEL_sk_count(exts_)) {
        // With 24 extensions the table is filled; with 25 it stays unset and must not be read,
        // which is why nid and decode test indexed_ first.
        indexed_ = count_ <= kMax;
        for (int i = 0; indexed_ && i < count_; i++)
            nids_[i] = OBJ_object_to_nid(at(i)->object);
    }
    int count() const { return count_; }
    const X509_EXTENSION* at(int i) const { return static_cast<const X509_EXTENSION*>(VARNEL_sk_value(exts_, i)); }
    int nid(int i) const { return indexed_ ? nids_[i] : OBJ_object_to_nid(at(i)->object); }
    // The value of the only extension with this NID, as the registry
    // decodes it; crit: -1 absent, -2 repeated, else its critical flag.
    void* decode(int nid, int* crit) const {
        // The registry's own search reports absence and repetition through the same crit codes, so
        // callers need not know which path ran.
        if (!indexed_)
            return X509V3_get_decoded(exts_, nid, crit, nullptr);
        const X509_EXTENSION* found = nullptr;
        for (int i = 0; i < count_; i++) {
            if (nids_[i] != nid)
                continue;
            // A second match ends the search before anything is decoded, so no value has to be
            // freed.
            if (found != nullptr) {
                *crit = -2;
                return nullptr;
            }
            found = at(i);
        }
        if (found == nullptr) {
            *crit = -1;
            return nullptr;
        }
        *crit = found->critical > 0 ? 1 : 0;
        // A failed decode returns null with crit at 0 or 1, which is how decoded tells it from
        // absence.
        return X509V3_EXT_decode(found);
    }

private:
    static constexpr int kMax = 24;
    // Borrowed from the certificate, so this object must not outlive it or a change to its
    // extension list.
    const VARNEL_PTR_STACK* exts_;
    int count_;
    bool indexed_;
    int nids_[kMax];
};

// The decoded value of the only extension with this NID; the absence rule
// marks the certificate invalid when it is repeated or undecodable.
void* decoded(X509* x, const ExtensionNids& exts, int nid) {
    int crit = -1;
    void* v = exts.decode(nid, &crit);
    // Null with crit -1 means the extension is absent, which is allowed. Null with -2, 0 or 1
    // means it is repeated or unreadable.
    if (v == nullptr && crit != -1)
        x->ex_flags |= XFLAG_INVALID;
    return v;
}

// Whether the registry can decode extensions of this NID at all.
bool decodable(int nid) {
    const X509V3_EXT_METHOD* m = X509V3_EXT_find_by_NID(nid);
    return m != nullptr && (m->it != nullptr || m->d2i != nullptr);
}

// Both read the cached fields directly: they run with the lock held.
int akid_check(const X509* issuer, const AUTHORITY_KEYID* akid) {
    if (akid == nullptr)
        return X509_V_OK;
    // Key identifiers are compared only when both sides have one; a missing identifier is not a
    // mismatch.
    if (akid->keyid != nullptr && issuer->skid != nullptr && ASN1_OCTET_STRING_compare(akid->keyid, issuer->skid) != 0)
        return X509_V_ERR_AKID_SKID_MISMATCH;
    if (akid->serial != nullptr && ASN1_INTEGER_compare(X509_get0_serial(issuer), akid->serial) != 0)
        return X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH;
    // Only the first directory name counts; other name types are passed over.
    for (int i = 0; akid->issuer != nullptr && i < VARNEL_sk_count(akid->issuer); i++) {
        const auto* gen = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(akid->issuer, i));
        if (gen->type != GEN_DIRNAME)
            continue;
        // An authority key identifier names the issuing certificate by that certificate's own
        // issuer and serial, hence the issuer's issuer here and not its subject.
        if (X509_NAME_compare(gen->d.directoryName, X509_get0_issuer(issuer)) != 0)
            return X509_V_ERR_AKID_ISSUER_SERIAL_MISMATCH;
        break;
    }
    return X509_V_OK;
}

// When this returns false the lock is not held, so the caller must not release it.
bool lock(X509* x) { return x->lock != nullptr && CRYPTO_lock_exclusive(x->lock); }

// Fills the cached fields and flags from the extensions. The caller holds x->lock exclusively, so
// nothing called from here may go through cached, which would take the lock again. Flags are only
// added, never cleared, so a proxy mark set earlier by X509_mark_proxy survives. Returns 1 for a
// usable certificate and 0 for one that is invalid or has no fingerprint.
int cache_under_lock(X509* x) {
    // A certificate without a fingerprint fails on every call, not only on
    // the one that cached it.
    if (x->ex_flags & XFLAG_CACHED)
        return (x->ex_flags & (XFLAG_INVALID | XFLAG_NO_FINGERPRINT)) ? 0 : 1;
    // The digest taken when the record was decoded holds while its body is
    // still the one received.
    if (!(x->sha1_kept && !x->cert_info.enc.modified) && !X509_fingerprint(x, EVP_builtin_sha1(), x->sha1_hash, nullptr))
        x->ex_flags |= XFLAG_NO_FINGERPRINT;
    // Errors queued while decoding are dropped at the end and replaced by at most one summary
    // error, so a certificate that passes leaves none of them behind.
    ERR_place_mark();
    const ExtensionNids exts(x);
    if (X509_cert_version(x) == 0)
        x->ex_flags |= XFLAG_VERSION1;

    // -1 stands for no path length, both here and in X509_path_limit.
    x->ex_pathlen = -1;
    if (auto* bc = static_cast<BASIC_CONSTRAINTS*>(decoded(x, exts, kNidBasicConstraints))) {
        if (bc->ca)
            x->ex_flags |= XFLAG_CA;
        if (bc->pathlen != nullptr) {
            int64_t v = 0;
            // The sign is held in the integer's type, so a negative length is caught before the
            // value is read.
            if (bc->pathlen->type == V_ASN1_NEG_INTEGER) {
                VARL_RAISE(ERR_LIB_X509V3, X509V3_R_NEGATIVE_PATHLEN);
                x->ex_flags |= XFLAG_INVALID;
            } else {
                // A length that does not fit in 32 bits is not truncated: 2147483647 is stored as
                // it is, 2147483648 becomes -1.
                x->ex_pathlen = ASN1_INTEGER_read_int64(&v, bc->pathlen) && v <= INT32_MAX ? static_cast<int32_t>(v) : -1;
            }
        }
        BASIC_CONSTRAINTS_release(bc);
        x->ex_flags |= XFLAG_BASIC_CONSTRAINTS;
    }

    // Read with a record of its own until the proxy types are built.
    {
        int crit = -1;
        const X509_EXTENSION* ext = nullptr;
        for (int i = 0; i < exts.count(); i++) {
            const X509_EXTENSION* e = exts.at(i);
            if (exts.nid(i) != kNidProxyCertInfo)
                continue;
            // A second match turns crit into -2, and the decode below is then skipped, so a
            // repeated extension ends as invalid.
            crit = ext == nullptr ? (e->critical > 0 ? 1 : 0) : -2;
            ext = e;
        }
        ProxyInfoPart* pci = nullptr;
        if (ext != nullptr && crit != -2) {
            const unsigned char* p = ext->value.data;
            pci = a::decode_as(static_cast<ProxyInfoPart**>(nullptr), &p, ext->value.length, &kProxy);
        }
        if (pci != nullptr) {
            // A proxy certificate may not be a CA or carry alternative names. The CA flag was set
            // from the basic constraints above, so that block has to run first.
            if ((x->ex_flags & XFLAG_CA) || X509_ext_index_by_NID(x, kNidSubjectAltName, -1) >= 0 ||
                X509_ext_index_by_NID(x, kNidIssuerAltName, -1) >= 0)
                x->ex_flags |= XFLAG_INVALID;
            int64_t v = 0;
            // A missing, negative, unreadable or oversized limit is stored as -1; a limit of 0 is
            // kept as 0.
            x->ex_pcpathlen = pci->pcPathLengthConstraint == nullptr ? -1
                              : ASN1_INTEGER_read_int64(&v, pci->pcPathLengthConstraint) && v >= 0 && v <= INT32_MAX
                                  ? static_cast<int32_t>(v)
                                  : -1;
            // The record was built from kProxy, so it has to be released with the same descriptor.
            ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(pci), &kProxy);
            x->ex_flags |= XFLAG_PROXY;
        } else if (ext != nullptr) {
            // The extension is present but was repeated or could not be decoded.
            x->ex_flags |= XFLAG_INVALID;
        }
    }

    if (auto* ku = static_cast<ASN1_BIT_STRING*>(decoded(x, exts, kNidKeyUsage))) {
        x->ex_kusage = first_two_bytes(ku);
        x->ex_flags |= XFLAG_KEY_USAGE;
        ASN1_BIT_STRING_destroy(ku);
        // A key usage extension must allow at least one use, so one with no bits set makes the
        // certificate invalid.
        if (x->ex_kusage == 0) {
            VARL_RAISE(ERR_LIB_X509V3, X509V3_R_EMPTY_KEY_USAGE);
            x->ex_flags |= XFLAG_INVALID;
        }
    }

    // Usages not listed in kEkuBits add no bit, yet the flag is still set. A certificate naming
    // only such usages therefore has 0 here and is refused by eku_forbids.
    x->ex_xkusage = 0;
    if (auto* eku = static_cast<EXTENDED_KEY_USAGE*>(decoded(x, exts, kNidExtendedKeyUsage))) {
        x->ex_flags |= XFLAG_EXT_KEY_USAGE;
        for (int i = 0; i < VARNEL_sk_count(eku); i++) {
            const int nid = OBJ_object_to_nid(static_cast<const ASN1_OBJECT*>(VARNEL_sk_value(eku, i)));
            for (const EkuBit& b : kEkuBits)
                if (b.nid == nid)
                    x->ex_xkusage |= b.bit;
        }
        EXTENDED_KEY_USAGE_release(eku);
    }

    if (auto* ns = static_cast<ASN1_BIT_STRING*>(decoded(x, exts, kNidNetscapeCertType))) {
        // An empty bit string counts as no types at all, and since the flag is set regardless,
        // ns_forbids then refuses every type it is asked about.
        x->ex_nscert = ns->length > 0 ? ns->data[0] : 0;
        x->ex_flags |= XFLAG_NETSCAPE_CERT_TYPE;
        ASN1_BIT_STRING_destroy(ns);
    }

    // Both identifiers must be in place before the self-signed test below, since akid_check reads
    // them straight from the certificate.
    x->skid = static_cast<ASN1_OCTET_STRING*>(decoded(x, exts, kNidSubjectKeyIdentifier));
    x->akid = decoded(x, exts, kNidAuthorityKeyIdentifier);

    // Equal names make a certificate self-issued. It counts as self-signed only if its authority
    // key identifier also fits itself and its key type suits its signature algorithm; the
    // signature is not verified here.
    if (X509_NAME_compare(X509_get0_subject(x), X509_get0_issuer(x)) == 0) {
        x->ex_flags |= XFLAG_SELF_ISSUED;
        if (akid_check(x, static_cast<const AUTHORITY_KEYID*>(x->akid)) == X509_V_OK &&
            check_signature_key_type(X509_get0_key(x), x) == X509_V_OK)
            x->ex_flags |= XFLAG_SELF_SIGNED;
    }

    x->altname = static_cast<GENERAL_NAMES*>(decoded(x, exts, kNidSubjectAltName));
    x->nc = decoded(x, exts, kNidNameConstraints);

    x->crldp = static_cast<CRL_DIST_POINTS*>(decoded(x, exts, kNidCrlDistributionPoints));
    for (int i = 0; i < VARNEL_sk_count(x->crldp); i++) {
        auto* dp = static_cast<DIST_POINT*>(VARNEL_sk_value(x->crldp, i));
        // A distribution point needs a name or a CRL issuer. The loop stops at the first without
        // either, leaving later points unprepared in a certificate now marked invalid.
        if (dp->distpoint == nullptr && VARNEL_sk_count(dp->CRLissuer) <= 0) {
            VARL_RAISE(ERR_LIB_X509, X509_R_INVALID_DISTPOINT);
            x->ex_flags |= XFLAG_INVALID;
            break;
        }
        // A point without a reasons field covers the full mask 0x807f; otherwise its bits are cut
        // to that mask, so 0xffff becomes 0x807f.
        dp->dp_reasons = dp->reasons != nullptr ? static_cast<int32_t>(first_two_bytes(dp->reasons) & 0x807f) : 0x807f;
        // Only a name of type 1 has to be completed with an issuer name.
        if (dp->distpoint == nullptr || dp->distpoint->type != 1)
            continue;
        // The certificate's issuer is the default base, replaced by the first directory name among
        // the point's CRL issuers if there is one.
        const X509_NAME* iname = X509_get0_issuer(x);
        for (int j = 0; j < VARNEL_sk_count(dp->CRLissuer); j++) {
            const auto* gen = static_cast<const GENERAL_NAME*>(VARNEL_sk_value(dp->CRLissuer, j));
            if (gen->type == GEN_DIRNAME) {
                iname = gen->d.directoryName;
                break;
            }
        }
        if (!DIST_POINT_complete_name(dp->distpoint, iname)) {
            // Cached as invalid, so no later use skips what is left undone.
            x->ex_flags |= XFLAG_CACHED | XFLAG_INVALID;
            // Removes the mark but keeps the queued errors, so the cause of this failure reaches
            // the caller. The normal end below discards them.
            ERR_drop_last_mark();
            return 0;
        }
    }

    // Kept once their types can be decoded.
    if (decodable(kNidSbgpIpAddrBlock))
        x->rfc3779_addr = static_cast<VARNEL_PTR_STACK*>(decoded(x, exts, kNidSbgpIpAddrBlock));
    // Without the decodable test, an extension that is present but has no decoder would give null
    // and mark the certificate invalid.
    if (decodable(kNidSbgpAutonomousSysNum))
        x->rfc3779_asid = decoded(x, exts, kNidSbgpAutonomousSysNum);

    for (int i = 0; i < exts.count(); i++) {
        const X509_EXTENSION* e = exts.at(i);
        const int nid = exts.nid(i);
        if (nid == kNidFreshestCrl)
            x->ex_flags |= XFLAG_FRESHEST_CRL;
        if (e->critical <= 0)
            continue;
        // NID 0 means the object is not known at all. The first critical extension outside
        // kHandled settles the matter and ends the scan.
        if (nid == 0 || !handled(nid)) {
            x->ex_flags |= XFLAG_UNHANDLED_CRITICAL;
            break;
        }
        if (nid == kNidSubjectKeyIdentifier)
            x->ex_flags |= XFLAG_SKID_CRITICAL;
        else if (nid == kNidSubjectAltName)
            x->ex_flags |= XFLAG_SAN_CRITICAL;
        else if (nid == kNidBasicConstraints)
            x->ex_flags |= XFLAG_BCONS_CRITICAL;
        else if (nid == kNidAuthorityKeyIdentifier)
            x->ex_flags |= XFLAG_AKID_CRITICAL;
    }

    X509_fill_signature_info(x);
    // Set for invalid certificates too, so the decoding runs once and later calls repeat the
    // verdict from the flags alone.
    x->ex_flags |= XFLAG_CACHED;
    ERR_unwind_to_mark();
    if (!(x->ex_flags & (XFLAG_INVALID | XFLAG_NO_FINGERPRINT)))
        return 1;
    // Raised after the unwind so that it stays queued. A missing fingerprint alone returns 0
    // without this error.
    if (x->ex_flags & XFLAG_INVALID)
        VARL_RAISE_AS("varl_x509v3_cache_extensions", ERR_LIB_X509V3, X509V3_R_INVALID_CERTIFICATE);
    return 0;
}

// Runs the cache through the purpose test with id -1, which gives 1 or -1. A null certificate
// yields false, so accessors that begin with this call accept null.
bool cached(X509* x) { return X509_test_purpose(x, -1, 0) != -1; }

// ---- CA kinds and purposes ----

int ca_kind(const X509* x) {
    // Reads cached fields only, so the extensions must have been cached before. The result is 0
    // for no CA and otherwise tells what the answer rests on: 1 basic constraints, 3 a self-signed
    // version 1 certificate, 4 key usage alone, 5 the Netscape type.
    const uint32_t f = x->ex_flags;
    // Key usage without certificate signing overrides everything else, even a basic constraints
    // extension that says CA.
    if ((f & XFLAG_KEY_USAGE) && !(x->ex_kusage & KEYUSE_KEY_CERT_SIGN))
        return 0;
    if (f & XFLAG_BASIC_CONSTRAINTS)
        return (f & XFLAG_CA) ? 1 : 0;
    if ((f & XFLAG_VERSION1) && (f & XFLAG_SELF_SIGNED))
        return 3;
    // Certificate signing is known to be allowed by now, because the first test returned for key
    // usage without it.
    if (f & XFLAG_KEY_USAGE)
        return 4;
    if ((f & XFLAG_NETSCAPE_CERT_TYPE) && (x->ex_nscert & 0x07))
        return 5;
    return 0;
}

// An absent extension forbids nothing, and any one of the given bits is enough. EXTUSE_ANY gets no
// special treatment: a certificate listing only that usage is still refused when a specific one is
// asked for.
bool eku_forbids(const X509* x, uint32_t bits) {
    return (x->ex_flags & XFLAG_EXT_KEY_USAGE) && !(x->ex_xkusage & bits);
}
// Like eku_forbids, this needs one of the bits and not all of them.
bool ku_forbids(const X509* x, uint32_t bits) { return (x->ex_flags & XFLAG_KEY_USAGE) && !(x->ex_kusage & bits); }
bool ns_forbids(const X509* x, uint32_t bits) {
    return (x->ex_flags & XFLAG_NETSCAPE_CERT_TYPE) && !(x->ex_nscert & bits);
}

// Turns the kinds from ca_kind into yes or no. Only kind 5 needs a further test, since its CA bits
// may be for something other than SSL.
int ssl_ca(const X509* x) {
    const int k = ca_kind(x);
    if (k == 0)
        return 0;
    if (k == 5 && !(x->ex_nscert & NSTYPE_SSL_CA))
        return 0;
    return 1;
}

// The extended key usage is tested first and so binds CA certificates as well; the Netscape type
// and key usage tests below apply only to end certificates.
int purpose_check_ssl_client(const X509_PURPOSE*, const X509* x, int require_ca) {
    if (eku_forbids(x, EXTUSE_SSL_CLIENT))
        return 0;
    if (require_ca)
        return ssl_ca(x);
    if (ns_forbids(x, NSTYPE_SSL_CLIENT))
        return 0;
    if (ku_forbids(x, KEYUSE_DIGITAL_SIGNATURE | KEYUSE_KEY_AGREEMENT))
        return 0;
    return 1;
}

int purpose_check_ssl_server(const X509_PURPOSE*, const X509* x, int require_ca) {
    // Either the server usage or the SGC bit will do.
    if (eku_forbids(x, EXTUSE_SSL_SERVER | EXTUSE_SGC))
        return 0;
    if (require_ca)
        return ssl_ca(x);
    if (ns_forbids(x, NSTYPE_SSL_SERVER))
        return 0;
    if (ku_forbids(x, KEYUSE_DIGITAL_SIGNATURE | KEYUSE_KEY_ENCIPHERMENT | KEYUSE_KEY_AGREEMENT))
        return 0;
    return 1;
}

// Takes the plain server verdict and, for end certificates only, also demands key encipherment. A
// certificate with digital signature alone passes the plain check and fails this one.
int purpose_check_ns_ssl_server(const X509_PURPOSE* row, const X509* x, int require_ca) {
    const int r = purpose_check_ssl_server(row, x, require_ca);
    if (!r || require_ca)
        return r;
    return ku_forbids(x, KEYUSE_KEY_ENCIPHERMENT) ? 0 : r;
}

// Shared by the signing and encryption purposes, which differ only in ku_bits. For a CA those bits
// are not tested, and the kind from ca_kind is returned as it is.
int smime(const X509* x, int require_ca, uint32_t ku_bits) {
    if (eku_forbids(x, EXTUSE_SMIME))
        return 0;
    if (require_ca) {
        const int k = ca_kind(x);
        if (k == 5 && !(x->ex_nscert & NSTYPE_SMIME_CA))
            return 0;
        return k;
    }
    // The result is 2 when the Netscape type lacks the S/MIME bit but has the SSL client one, so
    // callers can tell this weaker acceptance from a plain 1.
    int r = 1;
    if (x->ex_flags & XFLAG_NETSCAPE_CERT_TYPE) {
        if (x->ex_nscert & NSTYPE_SMIME)
            r = 1;
        else if (x->ex_nscert & NSTYPE_SSL_CLIENT)
            r = 2;
        else
            return 0;
    }
    return ku_forbids(x, ku_bits) ? 0 : r;
}

int purpose_check_smime_sign(const X509_PURPOSE*, const X509* x, int require_ca) {
    // Either bit is enough, so a certificate marked for non-repudiation alone can still sign.
    return smime(x, require_ca, KEYUSE_DIGITAL_SIGNATURE | KEYUSE_NON_REPUDIATION);
}

int purpose_check_smime_encrypt(const X509_PURPOSE*, const X509* x, int require_ca) {
    return smime(x, require_ca, KEYUSE_KEY_ENCIPHERMENT);
}

int purpose_check_crl_sign(const X509_PURPOSE*, const X509* x, int require_ca) {
    if (require_ca)
        return ca_kind(x);
    return ku_forbids(x, KEYUSE_CRL_SIGN) ? 0 : 1;
}

int purpose_check_any(const X509_PURPOSE*, const X509*, int) { return 1; }

int purpose_check_ocsp_helper(const X509_PURPOSE*, const X509* x, int require_ca) {
    return require_ca ? ca_kind(x) : 1;
}

int purpose_check_timestamp_sign(const X509_PURPOSE*, const X509* x, int require_ca) {
    if (require_ca)
        return ca_kind(x);
    constexpr uint32_t kSign = KEYUSE_DIGITAL_SIGNATURE | KEYUSE_NON_REPUDIATION;
    // Key usage, if present, must have at least one signing bit and nothing else: digital
    // signature with non-repudiation passes, digital signature with key encipherment fails.
    if ((x->ex_flags & XFLAG_KEY_USAGE) && (!(x->ex_kusage & kSign) || (x->ex_kusage & ~kSign)))
        return 0;
    // Here the extended key usage is mandatory and compared for equality, so time stamping
    // combined with SSL client is refused.
    if (!(x->ex_flags & XFLAG_EXT_KEY_USAGE) || x->ex_xkusage != EXTUSE_TIMESTAMP)
        return 0;
    const int i = X509_ext_index_by_NID(x, kNidExtendedKeyUsage, -1);
    if (i < 0)
        return 1;
    const auto* e = static_cast<const X509_EXTENSION*>(VARNEL_sk_value(X509_get0_ext_list(x), i));
    // The usage must also be marked critical, which the cached bits do not record, so the
    // extension itself is looked up.
    return e->critical > 0 ? 1 : 0;
}

// The built-in identifiers run from 1 to 9 in row order, and X509_PURPOSE_index_of_id relies on
// that: the row for identifier n sits at index n - 1. A new built-in row must keep the sequence
// and raise this count.
constexpr int kBuiltinCount = 9;
struct BuiltinPurposes {
    X509_PURPOSE rows[kBuiltinCount];
};

// The row's name members are not const, hence the cast. These literals are not freed because the
// built-in rows start without X509_PURPOSE_DYNAMIC_NAME.
constexpr char* text(const char* s) { return const_cast<char*>(s); }

// The built-in rows can be changed by X509_PURPOSE_add, so each opener has
// its own.
TAMZEL_CELL(BuiltinPurposes, builtin_purposes,
            {{
                {1, 2, 0, purpose_check_ssl_client, text("SSL client"), text("sslclient"), nullptr},
                {2, 3, 0, purpose_check_ssl_server, text("SSL server"), text("sslserver"), nullptr},
                {3, 3, 0, purpose_check_ns_ssl_server, text("Netscape SSL server"), text("nssslserver"), nullptr},
                {4, 4, 0, purpose_check_smime_sign, text("S/MIME signing"), text("smimesign"), nullptr},
                {5, 4, 0, purpose_check_smime_encrypt, text("S/MIME encryption"), text("smimeencrypt"), nullptr},
                {6, 1, 0, purpose_check_crl_sign, text("CRL signing"), text("crlsign"), nullptr},
                {7, 0, 0, purpose_check_any, text("Any Purpose"), text("any"), nullptr},
                {8, 1, 0, purpose_check_ocsp_helper, text("OCSP helper"), text("ocsphelper"), nullptr},
                {9, 8, 0, purpose_check_timestamp_sign, text("Time Stamp signing"), text("timestampsign"), nullptr},
            }});

// Rows added at run time, ordered by identifier for lookups.
TAMZEL_CELL(VARNEL_PTR_STACK*, added_purposes, nullptr);

// The stack passes pointers to its slots, so each argument is dereferenced once to reach the row.
// Comparing instead of subtracting avoids overflow for identifiers far apart.
int purpose_compare(const void* const* a, const void* const* b) {
    const int x = static_cast<const X509_PURPOSE*>(*a)->purpose;
    const int y = static_cast<const X509_PURPOSE*>(*b)->purpose;
    return x < y ? -1 : x > y ? 1 : 0;
}

// The two flags record ownership separately: a built-in row changed at run time owns its names but
// not its own storage. The names go first, as they are reached through the row.
void release_row(X509_PURPOSE* row) {
    if (row->flags & X509_PURPOSE_DYNAMIC_NAME) {
        VARL_free(row->name);
        VARL_free(row->sname);
    }
    if (row->flags & X509_PURPOSE_DYNAMIC)
        VARL_free(row);
}

}  // namespace

extern "C" {

// ---- The cache ----

int varl_x509v3_cache_extensions(X509* x) {
    if (x == nullptr || !lock(x))
        return 0;
    const int r = cache_under_lock(x);
    CRYPTO_lock_release(x->lock);
    return r;
}

// Frees decoded values that the cache attached to the certificate and nulls the pointers so no
// stale ones remain. It takes no lock itself, so nobody else may be reading the certificate.
void varl_x509v3_cache_release(X509* x) {
    AUTHORITY_KEYID_release(static_cast<AUTHORITY_KEYID*>(x->akid));
    x->akid = nullptr;
    CRL_DIST_POINTS_release(x->crldp);
    x->crldp = nullptr;
    GENERAL_NAMES_release(x->altname);
    x->altname = nullptr;
    NAME_CONSTRAINTS_release(static_cast<NAME_CONSTRAINTS*>(x->nc));
    x->nc = nullptr;
    tamzel::pcy::cache_release_of(x);
    ASN1_item_release(reinterpret_cast<ASN1_VALUE*>(x->rfc3779_addr), IPAddrBlocks_item());
    x->rfc3779_addr = nullptr;
    ASIdentifiers_release(static_cast<ASIdentifiers*>(x->rfc3779_asid));
    x->rfc3779_asid = nullptr;
}

// Unlike the accessors below, this returns the flags even if caching failed, so a caller can see
// why a certificate was rejected.
uint32_t X509_cached_ext_flags(X509* x) {
    X509_test_purpose(x, -1, 0);
    return x != nullptr ? x->ex_flags : 0;
}

// A certificate that fails to cache gives 0, no use allowed, while one without the extension gives
// all bits set, since nothing restricts it.
uint32_t X509_key_usage_bits(X509* x) {
    if (!cached(x))
        return 0;
    return (x->ex_flags & XFLAG_KEY_USAGE) ? x->ex_kusage : UINT32_MAX;
}

uint32_t X509_ext_key_usage_bits(X509* x) {
    if (!cached(x))
        return 0;
    return (x->ex_flags & XFLAG_EXT_KEY_USAGE) ? x->ex_xkusage : UINT32_MAX;
}

const ASN1_OCTET_STRING* X509_get0_skid(X509* x) { return cached(x) ? x->skid : nullptr; }

// Null can mean a failed cache, no authority key identifier, or one without this part. The result
// belongs to the certificate and must not be freed.
const ASN1_OCTET_STRING* X509_get0_akid_keyid(X509* x) {
    return cached(x) && x->akid != nullptr ? static_cast<const AUTHORITY_KEYID*>(x->akid)->keyid : nullptr;
}

const GENERAL_NAMES* X509_get0_akid_issuer(X509* x) {
    return cached(x) && x->akid != nullptr ? static_cast<const AUTHORITY_KEYID*>(x->akid)->issuer : nullptr;
}

const ASN1_INTEGER* X509_get0_akid_serial(X509* x) {
    return cached(x) && x->akid != nullptr ? static_cast<const AUTHORITY_KEYID*>(x->akid)->serial : nullptr;
}

// -1 covers both a failed cache and a certificate without a limit.
long X509_path_limit(X509* x) {
    return cached(x) && (x->ex_flags & XFLAG_BASIC_CONSTRAINTS) ? x->ex_pathlen : -1;
}

long X509_proxy_path_limit(X509* x) { return cached(x) && (x->ex_flags & XFLAG_PROXY) ? x->ex_pcpathlen : -1; }

// Does not trigger caching. Since cache_under_lock only adds flags, the mark holds whether it is
// set before or after.
int X509_mark_proxy(X509* x) {
    if (x == nullptr || !lock(x))
        return 0;
    x->ex_flags |= XFLAG_PROXY;
    CRYPTO_lock_release(x->lock);
    return 1;
}

void X509_set_proxy_path_limit(X509* x, long limit) {
    // Values outside 32 bits become -1. If the certificate has a proxy extension of its own and is
    // cached only later, that extension's limit replaces this one.
    if (x != nullptr)
        x->ex_pcpathlen = limit < INT32_MIN || limit > INT32_MAX ? -1 : static_cast<int32_t>(limit);
}

int X509_is_supported_extension(const X509_EXTENSION* ext) {
    const int nid = ext != nullptr ? OBJ_object_to_nid(ext->object) : 0;
    return nid != 0 && handled(nid) ? 1 : 0;
}

int X509_ca_kind(X509* x) { return cached(x) ? ca_kind(x) : 0; }

// ---- Purposes ----

int X509_test_purpose(X509* x, int id, int require_ca) {
    // -1 reports a certificate that failed to cache or an unknown purpose, while 0 is a refusal by
    // the check itself. Callers must therefore not treat the result as a boolean.
    if (!varl_x509v3_cache_extensions(x))
        return -1;
    // Identifier -1 asks only for the cache to be filled.
    if (id == -1)
        return 1;
    const int idx = X509_PURPOSE_index_of_id(id);
    if (idx == -1)
        return -1;
    const X509_PURPOSE* row = X509_PURPOSE_row_at(idx);
    return tamzel::call(row->check_purpose, row, static_cast<const X509*>(x), require_ca);
}

int X509_PURPOSE_count(void) {
    // Indexes 0 to 8 are the built-in rows and those from 9 on are the added ones.
    return kBuiltinCount + (*added_purposes != nullptr ? VARNEL_sk_count(*added_purposes) : 0);
}

int X509_PURPOSE_index_of_id(int id) {
    // Identifier 5 gives index 4 without a search.
    if (id >= 1 && id <= kBuiltinCount)
        return id - 1;
    if (*added_purposes == nullptr)
        return -1;
    // Only the identifier is filled in, because that is all purpose_compare reads.
    X509_PURPOSE key{};
    key.purpose = id;
    const int i = VARNEL_sk_lookup(*added_purposes, &key);
    return i < 0 ? -1 : i + kBuiltinCount;
}

// Built-in rows are searched first, so they win if an added row uses the same short name. The
// match is exact.
int X509_PURPOSE_index_of_short_name(const char* sname) {
    if (sname == nullptr)
        return -1;
    for (int i = 0; i < X509_PURPOSE_count(); i++)
        if (std::strcmp(X509_PURPOSE_row_at(i)->sname, sname) == 0)
            return i;
    return -1;
}

// The returned row is the live table entry, which a later X509_PURPOSE_add for the same identifier
// rewrites in place.
X509_PURPOSE* X509_PURPOSE_row_at(int idx) {
    if (idx < 0)
        return nullptr;
    if (idx < kBuiltinCount)
        return &builtin_purposes->rows[idx];
    return static_cast<X509_PURPOSE*>(VARNEL_sk_value(*added_purposes, idx - kBuiltinCount));
}

int X509_PURPOSE_id_of(const X509_PURPOSE* row) { return row->purpose; }
const char* X509_PURPOSE_name_of(const X509_PURPOSE* row) { return row->name; }
const char* X509_PURPOSE_short_name_of(const X509_PURPOSE* row) { return row->sname; }
int X509_PURPOSE_trust_of(const X509_PURPOSE* row) { return row->trust; }

// The target is written only for a known identifier and keeps its old value on failure.
int X509_PURPOSE_set(int* p, int id) {
    if (X509_PURPOSE_index_of_id(id) == -1) {
        VARL_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_PURPOSE);
        return 0;
    }
    *p = id;
    return 1;
}

int X509_PURPOSE_add(int id, int trust, int flags, int (*check)(const X509_PURPOSE*, const X509*, int),
                     const char* name, const char* sname, void* arg) {
    // A known identifier, a built-in one included, has its row changed in place and keeps its
    // index; only an unknown one gets a new row.
    const int idx = X509_PURPOSE_index_of_id(id);
    X509_PURPOSE* row;
    const bool fresh = idx == -1;
    if (fresh) {
        row = static_cast<X509_PURPOSE*>(VARL_zalloc(sizeof(X509_PURPOSE)));
        if (row == nullptr) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        row->flags = X509_PURPOSE_DYNAMIC;
    } else {
        row = X509_PURPOSE_row_at(idx);
        if (row->flags & X509_PURPOSE_DYNAMIC_NAME) {
            VARL_free(row->name);
            VARL_free(row->sname);
            row->name = row->sname = nullptr;
            row->flags &= ~X509_PURPOSE_DYNAMIC_NAME;
        }
    }
    char* n = name != nullptr ? VARL_strdup(name) : nullptr;
    char* s = sname != nullptr ? VARL_strdup(sname) : nullptr;
    // Both names are required: passing null for either ends here as well.
    if (n == nullptr || s == nullptr) {
        VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
        VARL_free(n);
        VARL_free(s);
        if (fresh)
            VARL_free(row);
        return 0;
    }
    row->name = n;
    row->sname = s;
    // The caller cannot set X509_PURPOSE_DYNAMIC, as it is carried over from the row itself.
    // Otherwise a built-in row could be marked as heap memory and freed by release_row. The name
    // flag is set because both strings are now heap copies.
    row->flags = (flags & ~X509_PURPOSE_DYNAMIC) | X509_PURPOSE_DYNAMIC_NAME | (row->flags & X509_PURPOSE_DYNAMIC);
    row->purpose = id;
    row->trust = trust;
    row->check_purpose = check;
    // Stored as given and not freed by release_row, so it stays the caller's to manage.
    row->usr_data = arg;
    if (fresh) {
        // The stack is created on the first addition. If only the append fails, the empty stack is
        // kept for the next attempt.
        if ((*added_purposes == nullptr && (*added_purposes = VARNEL_sk_create(purpose_compare)) == nullptr) ||
            !VARNEL_sk_append(*added_purposes, row)) {
            VARL_RAISE(ERR_LIB_X509V3, ERR_R_MALLOC_FAILURE);
            release_row(row);
            return 0;
        }
        // Lookups by identifier need the order restored. Indexes of added rows can shift as a
        // result: with 20 at index 9, adding 15 puts 15 at 9 and moves 20 to 10.
        VARNEL_sk_order(*added_purposes);
    }
    return 1;
}

void X509_PURPOSE_release_all(void) {
    // Added rows are freed together with the stack, and the pointer is nulled so a later addition
    // starts a new one.
    VARNEL_sk_release_all(*added_purposes, [](void* r) { release_row(static_cast<X509_PURPOSE*>(r)); });
    *added_purposes = nullptr;
}

// ---- Issuer tests ----

int X509_akid_check(X509* issuer, const AUTHORITY_KEYID* akid) {
    if (akid == nullptr)
        return X509_V_OK;
    // Called for its effect: it fills in the issuer's key identifier, which akid_check reads
    // without caching.
    cached(issuer);
    return akid_check(issuer, akid);
}

// Splits the subject's signature algorithm into digest and key type and tests only the key type
// against pkey. cache_under_lock calls this with the certificate's lock held, so it must not use
// accessors that go through the cache.
int check_signature_key_type(EVP_PKEY* pkey, const X509* subject) {
    if (pkey == nullptr)
        return X509_V_ERR_NO_ISSUER_PUBLIC_KEY;
    int mdnid = 0;
    int pknid = 0;
    if (!OBJ_pair_for_signature(X509_signature_nid(subject), &mdnid, &pknid))
        return X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM;
    if (EVP_PKEY_has_type_name(pkey, OBJ_nid2sn(pknid)))
        return X509_V_OK;
    // A plain RSA key can also make PSS signatures, so it is accepted although the type names
    // differ.
    if (pknid == kNidRsassaPss && EVP_PKEY_has_type_name(pkey, "RSA"))
        return X509_V_OK;
    return X509_V_ERR_SIGNATURE_ALGORITHM_MISMATCH;
}

int varl_x509_issuer_matches(X509* issuer, X509* subject) {
    // The names are compared first, which rejects most candidates before any extension is decoded.
    if (X509_NAME_compare(X509_get0_subject(issuer), X509_get0_issuer(subject)) != 0)
        return X509_V_ERR_SUBJECT_ISSUER_MISMATCH;
    // Both caches must be filled before the key identifiers are read below. Each call drops its
    // lock before the next takes one, so passing the same certificate twice does not deadlock.
    if (!varl_x509v3_cache_extensions(issuer) || !varl_x509v3_cache_extensions(subject))
        return X509_V_ERR_UNSPECIFIED;
    const int r = akid_check(issuer, static_cast<const AUTHORITY_KEYID*>(subject->akid));
    if (r != X509_V_OK)
        return r;
    return check_signature_key_type(X509_get0_key(issuer), subject);
}

// Reads the flags directly, so both certificates must be cached already. A proxy certificate is
// issued by an end certificate, which needs digital signature instead of certificate signing.
int varl_x509_issuer_may_sign(X509* issuer, X509* subject) {
    if (subject->ex_flags & XFLAG_PROXY) {
        if (ku_forbids(issuer, KEYUSE_DIGITAL_SIGNATURE))
            return X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE;
    } else if (ku_forbids(issuer, KEYUSE_KEY_CERT_SIGN)) {
        return X509_V_ERR_KEYUSAGE_NO_CERTSIGN;
    }
    return X509_V_OK;
}

int X509_issued_by(X509* issuer, X509* subject) {
    // This step has to come first because it also caches both certificates for the key usage test
    // that follows.
    const int r = varl_x509_issuer_matches(issuer, subject);
    return r != X509_V_OK ? r : varl_x509_issuer_may_sign(issuer, subject);
}

}  // extern "C"
