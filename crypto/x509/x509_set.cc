// Reading and setting the fields of a certificate, its signature
// information and the kind of key it carries.
#include <cstring>

#include "internal/call.h"
#include "internal/pkey_asn1.h"
#include "internal/pkey_der.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "varnel/evp.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"

namespace {

// Gives access to the fields held in a certificate's cert_info and derives summaries from them.
// The get0 calls hand out pointers that still belong to the certificate. Signature information
// takes two steps: X509_fill_signature_info works it out from the signature algorithm and stores
// it in siginf, and X509_SIGNATURE_INFO_read only reports what is stored, so the fill has to come
// first. The kind bits combine the key type with the signing algorithm, and the fingerprint uses a
// stored hash where it can.
constexpr int kNidMd5 = 4;
constexpr int kNidRsa = 6;
constexpr int kNidRsaX500 = 19;
constexpr int kNidDh = 28;
constexpr int kNidSha1 = 64;
constexpr int kNidDsaOld = 67;
constexpr int kNidDsa = 116;
constexpr int kNidEc = 408;
constexpr int kNidSha256 = 672;
constexpr int kNidSha384 = 673;
constexpr int kNidSha512 = 674;
constexpr int kNidGost94 = 809;
constexpr int kNidGost2001 = 811;
constexpr int kNidRsaPss = 912;
constexpr int kNidGost2012_256 = 979;
constexpr int kNidGost2012_512 = 980;
constexpr int kNidEd25519 = 1087;
constexpr int kNidEd448 = 1088;

// Capability bits for a key type. RSA-PSS keys sign but do not encrypt, unlike plain RSA; the GOST
// and Edwards-curve types carry no EVP_PK algorithm bit, and a type not listed gives 0.
int key_kind(int type) {
    switch (type) {
    case kNidRsa:
        return EVP_PK_RSA | EVP_PKT_SIGN | EVP_PKT_ENC;
    case kNidRsaPss:
        return EVP_PK_RSA | EVP_PKT_SIGN;
    case kNidDsa:
        return EVP_PK_DSA | EVP_PKT_SIGN;
    case kNidDh:
        return EVP_PK_DH | EVP_PKT_EXCH;
    case kNidEc:
        return EVP_PK_EC | EVP_PKT_SIGN | EVP_PKT_EXCH;
    case kNidGost2001:
    case kNidGost2012_256:
    case kNidGost2012_512:
        return EVP_PKT_EXCH | EVP_PKT_SIGN;
    case kNidEd25519:
    case kNidEd448:
        return EVP_PKT_SIGN;
    default:
        return 0;
    }
}

}  // namespace

extern "C" {

int X509_set_cert_version(X509* x, long version) {
    if (x == nullptr)
        return 0;
    // Version 0 is the DEFAULT in the X.509 syntax and DER leaves defaults out, so the field is
    // removed rather than stored as 0.
    if (version == 0) {
        ASN1_INTEGER_destroy(x->cert_info.version);
        x->cert_info.version = nullptr;
        return 1;
    }
    if (x->cert_info.version == nullptr && (x->cert_info.version = ASN1_INTEGER_create()) == nullptr)
        return 0;
    return ASN1_INTEGER_assign_long(x->cert_info.version, version);
}

// A missing field reads as 0, and a value outside 32 bits as -1. The number is one less than the
// version's name: a v3 certificate holds 2.
long X509_cert_version(const X509* x) {
    int64_t v = 0;
    if (x == nullptr || x->cert_info.version == nullptr)
        return 0;
    // 32-bit semantics on every host.
    if (!ASN1_INTEGER_read_int64(&v, x->cert_info.version) || v < INT32_MIN || v > INT32_MAX)
        return -1;
    return static_cast<long>(v);
}

int X509_set1_serial(X509* x, const ASN1_INTEGER* serial) {
    if (x == nullptr || serial == nullptr)
        return 0;
    // The serial is embedded in the certificate, so a caller may pass back the pointer from
    // X509_get0_serial; this avoids copying a string onto itself.
    if (&x->cert_info.serialNumber == serial)
        return 1;
    return ASN1_STRING_copy_into(&x->cert_info.serialNumber, serial);
}

ASN1_INTEGER* X509_get_serial(X509* x) { return x != nullptr ? &x->cert_info.serialNumber : nullptr; }

const ASN1_INTEGER* X509_get0_serial(const X509* x) { return x != nullptr ? &x->cert_info.serialNumber : nullptr; }

int X509_set1_issuer(X509* x, const X509_NAME* name) {
    return x != nullptr ? X509_NAME_replace(&x->cert_info.issuer, name) : 0;
}

int X509_set1_subject(X509* x, const X509_NAME* name) {
    return x != nullptr ? X509_NAME_replace(&x->cert_info.subject, name) : 0;
}

X509_NAME* X509_get0_issuer(const X509* x) { return x != nullptr ? x->cert_info.issuer : nullptr; }

X509_NAME* X509_get0_subject(const X509* x) { return x != nullptr ? x->cert_info.subject : nullptr; }

// Copies first and frees the old time only once the copy exists, so a failure leaves the slot as
// it was. Passing the time already stored succeeds without work. A null tm fails whether or not
// the slot is filled.
int x509_time_replace(ASN1_TIME** slot, const ASN1_TIME* tm) {
    if (*slot == tm)
        return tm != nullptr;
    ASN1_TIME* copy = tm != nullptr ? ASN1_STRING_clone(tm) : nullptr;
    if (copy == nullptr)
        return 0;
    ASN1_TIME_destroy(*slot);
    *slot = copy;
    return 1;
}

int X509_set1_validity_start(X509* x, const ASN1_TIME* tm) {
    return x != nullptr ? x509_time_replace(&x->cert_info.validity.notBefore, tm) : 0;
}

int X509_set1_validity_end(X509* x, const ASN1_TIME* tm) {
    return x != nullptr ? x509_time_replace(&x->cert_info.validity.notAfter, tm) : 0;
}

const ASN1_TIME* X509_get0_validity_start(const X509* x) { return x->cert_info.validity.notBefore; }
const ASN1_TIME* X509_get0_validity_end(const X509* x) { return x->cert_info.validity.notAfter; }
ASN1_TIME* X509_getm_validity_start(X509* x) { return x->cert_info.validity.notBefore; }
ASN1_TIME* X509_getm_validity_end(X509* x) { return x->cert_info.validity.notAfter; }

int X509_set1_key(X509* x, EVP_PKEY* pkey) { return x != nullptr ? X509_PUBKEY_set(&x->cert_info.key, pkey) : 0; }

X509_PUBKEY* X509_get0_pubkey_info(const X509* x) { return x != nullptr ? x->cert_info.key : nullptr; }

EVP_PKEY* X509_get0_key(const X509* x) {
    return x != nullptr ? X509_PUBKEY_get0(x->cert_info.key) : nullptr;
}

EVP_PKEY* X509_get1_key(const X509* x) { return x != nullptr ? X509_PUBKEY_get(x->cert_info.key) : nullptr; }

const VARNEL_PTR_STACK* X509_get0_ext_list(const X509* x) { return x != nullptr ? x->cert_info.extensions : nullptr; }

void X509_get0_unique_ids(const X509* x, const ASN1_BIT_STRING** piuid, const ASN1_BIT_STRING** psuid) {
    if (piuid != nullptr)
        *piuid = x->cert_info.issuerUID;
    if (psuid != nullptr)
        *psuid = x->cert_info.subjectUID;
}

const X509_ALGOR* X509_get0_tbs_algorithm(const X509* x) { return &x->cert_info.signature; }

void X509_get0_signature_parts(const X509* x, const ASN1_BIT_STRING** psig, const X509_ALGOR** palg) {
    if (psig != nullptr)
        *psig = &x->signature;
    if (palg != nullptr)
        *palg = &x->sig_alg;
}

int X509_signature_nid(const X509* x) { return OBJ_object_to_nid(x->sig_alg.algorithm); }

int X509_signature_key_type(const X509* x) { return EVP_PKEY_base_type(X509_signature_nid(x)); }

// Takes ownership of d_id and frees the identifier held before.
void X509_set0_dist_id(X509* x, ASN1_OCTET_STRING* d_id) {
    ASN1_OCTET_STRING_destroy(x->distinguishing_id);
    x->distinguishing_id = d_id;
}

ASN1_OCTET_STRING* X509_get0_dist_id(const X509* x) { return x->distinguishing_id; }

void X509_SIGNATURE_INFO_set(X509_SIG_INFO* siginf, int mdnid, int pknid, int secbits, uint32_t flags) {
    siginf->mdnid = mdnid;
    siginf->pknid = pknid;
    siginf->secbits = secbits;
    siginf->flags = flags;
}

// Each output may be null. The return value tells whether the stored information is marked valid;
// the outputs are written either way.
int X509_SIGNATURE_INFO_read(const X509* x, int* mdnid, int* pknid, int* secbits, uint32_t* flags) {
    if (mdnid != nullptr)
        *mdnid = x->siginf.mdnid;
    if (pknid != nullptr)
        *pknid = x->siginf.pknid;
    if (secbits != nullptr)
        *secbits = x->siginf.secbits;
    if (flags != nullptr)
        *flags = x->siginf.flags;
    return (x->siginf.flags & X509_SIG_INFO_VALID) != 0;
}

int X509_fill_signature_info(X509* x) {
    X509_SIG_INFO* si = &x->siginf;
    // Starts without X509_SIG_INFO_VALID and with strength -1, so each early return below leaves
    // the information marked as not valid, even where the two NIDs are already stored.
    X509_SIGNATURE_INFO_set(si, 0, 0, -1, 0);
    int mdnid = 0;
    int pknid = 0;
    if (!OBJ_pair_for_signature(X509_signature_nid(x), &mdnid, &pknid) || pknid == NID_undef) {
        VARL_RAISE_AS("x509_sig_info_init", ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS);
        return 0;
    }
    si->mdnid = mdnid;
    si->pknid = pknid;
    switch (mdnid) {
    case NID_undef: {
        // No separate digest: the key type knows its strength.
        const EVP_PKEY_ASN1_OPS* ameth = EVP_PKEY_asn1_lookup(nullptr, pknid);
        // The callback works on the same structure, and the code after the switch only adds flag
        // bits, so flags it sets survive. A key type without the callback is an error.
        if (ameth == nullptr || ameth->siginf_set == nullptr ||
            !tamzel::call(ameth->siginf_set, static_cast<void*>(si), &x->sig_alg, &x->signature)) {
            VARL_RAISE_AS("x509_sig_info_init", ERR_LIB_X509, X509_R_ERROR_USING_SIGINF_SET);
            return 0;
        }
        break;
    }
    case kNidMd5:
        // The fixed figures are lower than the general rule would give: a 16-byte MD5 digest would
        // rate 16 * 4 = 64, and a 20-byte SHA-1 digest 80.
        si->secbits = 39;
        break;
    case kNidGost94:
        si->secbits = 105;
        break;
    case kNidSha1:
        si->secbits = 63;
        break;
    default: {
        const EVP_MD* md = EVP_find_digest_by_name(OBJ_nid2sn(mdnid));
        if (md == nullptr) {
            VARL_RAISE_AS("x509_sig_info_init", ERR_LIB_X509, X509_R_ERROR_GETTING_MD_BY_NID);
            return 0;
        }
        // Collision strength is half the digest length in bits, hence bytes * 4: SHA-256 has 32
        // bytes and gets 128.
        si->secbits = EVP_MD_get_size(md) * 4;
        break;
    }
    }
    // Tests the local mdnid, so a signature without a separate digest gets no TLS flag from this
    // step.
    if (mdnid == kNidSha1 || mdnid == kNidSha256 || mdnid == kNidSha384 || mdnid == kNidSha512)
        si->flags |= X509_SIG_INFO_TLS;
    si->flags |= X509_SIG_INFO_VALID;
    return 1;
}

// Joins two independent facts: what the key can do and which algorithm signed the certificate. An
// EC certificate signed with RSA gives EVP_PK_EC | EVP_PKT_SIGN | EVP_PKT_EXCH | EVP_PKS_RSA. A
// given pkey replaces the certificate's own key; with neither, the result is 0. A signature
// outside the three families adds no bit.
int X509_certificate_kind_bits(const X509* x, const EVP_PKEY* pkey) {
    if (x == nullptr)
        return 0;
    if (pkey == nullptr)
        pkey = varl_x509_pubkey_key(x->cert_info.key);
    if (pkey == nullptr)
        return 0;
    int ret = key_kind(pkey->type);
    int mdnid = 0;
    int pknid = 0;
    if (OBJ_pair_for_signature(X509_signature_nid(x), &mdnid, &pknid)) {
        if (pknid == kNidRsa || pknid == kNidRsaX500)
            ret |= EVP_PKS_RSA;
        else if (pknid == kNidDsa || pknid == kNidDsaOld)
            ret |= EVP_PKS_DSA;
        else if (pknid == kNidEc)
            ret |= EVP_PKS_EC;
    }
    return ret;
}

int X509_fingerprint(const X509* x, const EVP_MD* type, unsigned char* md, unsigned int* len) {
    if (x == nullptr || type == nullptr || md == nullptr)
        return 0;
    // The stored hash serves only SHA-1, and only once EXFLAG_SET is present without
    // EXFLAG_NO_FINGERPRINT. Otherwise the whole certificate is encoded and hashed. Either way md
    // needs room for the full digest, 20 bytes for SHA-1.
    if (EVP_MD_nid_of(type) == kNidSha1 && (x->ex_flags & EXFLAG_SET) && !(x->ex_flags & EXFLAG_NO_FINGERPRINT)) {
        memcpy(md, x->sha1_hash, sizeof x->sha1_hash);
        if (len != nullptr)
            *len = sizeof x->sha1_hash;
        return 1;
    }
    unsigned char* der = nullptr;
    int n = X509_to_der(x, &der);
    if (n <= 0)
        return 0;
    int ok = EVP_DigestOneShot(der, static_cast<size_t>(n), md, len, type, nullptr);
    VARL_free(der);
    return ok;
}

}  // extern "C"
