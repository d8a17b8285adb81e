// Signing-certificate values: one identifier per certificate (its hash,
// optionally its issuer and serial number), built for a signer and its
// chain, and the check that every identifier received names a certificate
// of the signer's chain, the first one the signer's own.
#include <cstring>

#include "internal/err.h"
#include "varnel/ess.h"
#include "varnel/objects.h"
#include "varnel/x509v3.h"

namespace {

#define ESS_FAIL(reason) VARL_RAISE(ERR_LIB_ESS, reason)

// The cast is unchecked, so the caller must name the type the list really holds; it serves for
// certificates, general names and identifiers alike.
template <class T>
T* cert_at(const VARNEL_PTR_STACK* list, int i) {
    return static_cast<T*>(VARNEL_sk_value(list, i));
}

// Issuer (as one directory name) and serial number of the certificate.
bool set_issuer_serial(ESS_ISSUER_SERIAL** slot, const X509* cert) {
    // Existing parts are reused and missing ones created. On failure whatever was attached stays
    // in *slot, and the caller frees it by releasing the identifier that owns it.
    if (*slot == nullptr && (*slot = ESS_ISSUER_SERIAL_create()) == nullptr)
        return false;
    ESS_ISSUER_SERIAL* is = *slot;
    if (is->issuer == nullptr && (is->issuer = VARNEL_sk_create_empty()) == nullptr)
        return false;
    GENERAL_NAME* name = GENERAL_NAME_create();
    if (name == nullptr)
        return false;
    name->type = GEN_DIRNAME;
    // The issuer is cloned because the certificate keeps its own. Until the append succeeds the
    // name belongs to this function, afterwards to the list, hence the release on this path only.
    if ((name->d.directoryName = X509_NAME_clone(X509_get0_issuer(cert))) == nullptr ||
        !VARNEL_sk_append(is->issuer, name)) {
        GENERAL_NAME_release(name);
        return false;
    }
    // The clone is made before the old serial is destroyed, so a failure here leaves the previous
    // value in place.
    ASN1_INTEGER* serial = ASN1_INTEGER_clone(X509_get0_serial(cert));
    if (serial == nullptr)
        return false;
    ASN1_INTEGER_destroy(is->serial);
    is->serial = serial;
    return true;
}

// The chained conditions stop at the first failure, and one release then frees whatever was built.
// The same reason is raised whichever step failed, so it does not prove that memory ran out.
ESS_CERT_ID* ESS_CERT_ID_new_init(const X509* cert, bool issuer_serial) {
    ESS_CERT_ID* cid = ESS_CERT_ID_create();
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (cid == nullptr || !X509_fingerprint(cert, EVP_builtin_sha1(), hash, &len) ||
        !ASN1_STRING_set(cid->hash, hash, static_cast<int>(len)) ||
        (issuer_serial && !set_issuer_serial(&cid->issuer_serial, cert))) {
        ESS_CERT_ID_release(cid);
        ESS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return cid;
}

ESS_CERT_ID_V2* ESS_CERT_ID_V2_new_init(const EVP_MD* md, const X509* cert, bool issuer_serial) {
    ESS_CERT_ID_V2* cid = ESS_CERT_ID_V2_create();
    unsigned char hash[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    bool ok = cid != nullptr;
    // SHA-256 is the default and is written as no identifier.
    if (ok && !EVP_MD_matches_name(md, "SHA256")) {
        // A digest without a known object identifier is refused here, because the receiver could
        // not learn from the value which digest to compute.
        ok = (cid->hash_alg = X509_ALGOR_create()) != nullptr && X509_ALGOR_assign_md(cid->hash_alg, md) &&
             cid->hash_alg->algorithm != nullptr && OBJ_object_to_nid(cid->hash_alg->algorithm) != NID_undef;
    }
    ok = ok && X509_fingerprint(cert, md, hash, &len) && ASN1_STRING_set(cid->hash, hash, static_cast<int>(len)) &&
         (!issuer_serial || set_issuer_serial(&cid->issuer_serial, cert));
    if (!ok) {
        ESS_CERT_ID_V2_release(cid);
        ESS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return cid;
}

// A list of identifiers: the signer's with the caller's flag, the others
// always with issuer and serial.
template <class Value, class Id, class Make>
Value* signing_cert_new(Value* (*create)(), void (*release)(Value*), void (*release_id)(Id*),
                        const X509* signcert, const VARNEL_PTR_STACK* certs, int issuer_serial, Make make) {
    Value* v = create();
    if (v == nullptr) {
        ESS_FAIL(ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    const int n = certs != nullptr ? VARNEL_sk_count(certs) : 0;
    // Pass -1 stands for the signer, so its identifier always comes first, as find() demands on
    // the receiving side. With two further certificates the passes are -1, 0 and 1 and yield three
    // identifiers; with a null list only pass -1 runs.
    for (int i = -1; i < n; i++) {
        const X509* cert = i < 0 ? signcert : cert_at<const X509>(certs, i);
        Id* cid = make(cert, i < 0 ? issuer_serial != 0 : true);
        if (cid == nullptr || !VARNEL_sk_append(v->cert_ids, cid)) {
            // A null identifier means make has already raised its error. Otherwise the append
            // failed and the list does not own the identifier, so it is released separately;
            // releasing the value frees those appended before.
            if (cid != nullptr) {
                release_id(cid);
                ESS_FAIL(ERR_R_MALLOC_FAILURE);
            }
            release(v);
            return nullptr;
        }
    }
    return v;
}

// Whether the certificate is the one the issuer and serial name: exactly
// one directory name equal to its issuer, and its serial number.
bool issuer_serial_matches(const ESS_ISSUER_SERIAL* is, const X509* cert) {
    if (VARNEL_sk_count(is->issuer) != 1)
        return false;
    const auto* name = cert_at<const GENERAL_NAME>(is->issuer, 0);
    return name->type == GEN_DIRNAME && X509_NAME_compare(name->d.directoryName, X509_get0_issuer(cert)) == 0 &&
           ASN1_INTEGER_compare(is->serial, X509_get0_serial(cert)) == 0;
}

// The position + 1 in the chain of the certificate an identifier names, 0
// when none is named, -1 on an error.
int find(const ESS_CERT_ID* cid, const ESS_CERT_ID_V2* cid_v2, int index, const VARNEL_PTR_STACK* chain) {
    // One of the two identifiers must be given; the first version wins if both are.
    if (cid == nullptr && cid_v2 == nullptr) {
        ESS_FAIL(ERR_R_PASSED_INVALID_ARGUMENT);
        return -1;
    }
    char name[50] = "SHA1";
    if (cid == nullptr) {
        if (cid_v2->hash_alg != nullptr)
            OBJ_object_to_text(name, sizeof name, cid_v2->hash_alg->algorithm, 0);
        else
            std::strcpy(name, "SHA256");
    }
    // The mark lets a failed fetch be forgotten when the lookup by name still finds the digest. If
    // both fail, only the mark is dropped, and the fetch errors stay beneath the one raised here.
    ERR_place_mark();
    EVP_MD* fetched = EVP_MD_obtain(nullptr, name, nullptr);
    const EVP_MD* md = fetched != nullptr ? fetched : EVP_find_digest_by_name(name);
    if (md == nullptr) {
        ERR_drop_last_mark();
        ESS_FAIL(ESS_R_ESS_DIGEST_ALG_UNKNOWN);
        return -1;
    }
    ERR_unwind_to_mark();
    const ASN1_OCTET_STRING* hash = cid != nullptr ? cid->hash : cid_v2->hash;
    const ESS_ISSUER_SERIAL* is = cid != nullptr ? cid->issuer_serial : cid_v2->issuer_serial;
    int ret = 0;
    const int n = VARNEL_sk_count(chain);
    for (int i = 0; i < n; i++) {
        const auto* cert = cert_at<const X509>(chain, i);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        // A length that does not fit the digest is an error, not a mismatch: a 20-byte hash under
        // SHA-256, which gives 32, ends the search with -1. The test also keeps the memcmp below
        // within the received hash.
        if (!X509_fingerprint(cert, md, digest, &len) || static_cast<int>(len) != hash->length) {
            ESS_FAIL(ESS_R_ESS_CERT_DIGEST_ERROR);
            ret = -1;
            break;
        }
        if (std::memcmp(hash->data, digest, len) != 0 || (is != nullptr && !issuer_serial_matches(is, cert)))
            continue;
        // The first identifier names the signer; later ones other certificates.
        if ((i == 0) != (index == 0)) {
            ESS_FAIL(ESS_R_ESS_CERT_ID_WRONG_ORDER);
            ret = -1;
        } else {
            ret = i + 1;
        }
        break;
    }
    if (ret == 0)
        ESS_FAIL(ESS_R_ESS_CERT_ID_NOT_FOUND);
    // Only the fetched digest is owned here; after the fallback lookup this pointer is null while
    // md is still set.
    EVP_MD_release(fetched);
    return ret;
}

// Tells an absent attribute (-1) from one with an empty list (0), which the caller rejects.
int count_of(const VARNEL_PTR_STACK* ids, bool present) { return present ? VARNEL_sk_count(ids) : -1; }

}  // namespace

extern "C" {

ESS_SIGNING_CERT* VARL_ESS_signing_cert_new_init(const X509* signcert, const VARNEL_PTR_STACK* certs,
                                                 int issuer_serial) {
    return signing_cert_new<ESS_SIGNING_CERT, ESS_CERT_ID>(
        ESS_SIGNING_CERT_create, ESS_SIGNING_CERT_release, ESS_CERT_ID_release, signcert, certs, issuer_serial,
        [](const X509* cert, bool is) { return ESS_CERT_ID_new_init(cert, is); });
}

// The digest is captured by the lambda, so signing_cert_new can serve both versions without
// knowing about it.
ESS_SIGNING_CERT_V2* VARL_ESS_signing_cert_v2_new_init(const EVP_MD* md, const X509* signcert,
                                                       const VARNEL_PTR_STACK* certs, int issuer_serial) {
    return signing_cert_new<ESS_SIGNING_CERT_V2, ESS_CERT_ID_V2>(
        ESS_SIGNING_CERT_V2_create, ESS_SIGNING_CERT_V2_release, ESS_CERT_ID_V2_release, signcert, certs,
        issuer_serial, [md](const X509* cert, bool is) { return ESS_CERT_ID_V2_new_init(md, cert, is); });
}

// Gives 1 when every identifier fits, 0 when one names no certificate in the chain, and -1 on an
// error, so callers must test for a positive result. If neither attribute is present and none is
// required, the result is 1.
int VARL_ESS_check_signing_certs(const ESS_SIGNING_CERT* ss, const ESS_SIGNING_CERT_V2* ssv2,
                                 const VARNEL_PTR_STACK* chain, int require_signing_cert) {
    const int n_v1 = count_of(ss != nullptr ? ss->cert_ids : nullptr, ss != nullptr);
    const int n_v2 = count_of(ssv2 != nullptr ? ssv2->cert_ids : nullptr, ssv2 != nullptr);
    if (require_signing_cert && ss == nullptr && ssv2 == nullptr) {
        ESS_FAIL(ESS_R_MISSING_SIGNING_CERTIFICATE_ATTRIBUTE);
        return -1;
    }
    if (n_v1 == 0 || n_v2 == 0) {
        ESS_FAIL(ESS_R_EMPTY_ESS_CERT_ID_LIST);
        return -1;
    }
    for (int i = 0; i < n_v1; i++) {
        const int r = find(cert_at<const ESS_CERT_ID>(ss->cert_ids, i), nullptr, i, chain);
        if (r <= 0)
            return r;
    }
    // The index restarts at 0, so when both attributes are present each must name the signer
    // first. An absent one has count -1 and its loop does not run.
    for (int i = 0; i < n_v2; i++) {
        const int r = find(nullptr, cert_at<const ESS_CERT_ID_V2>(ssv2->cert_ids, i), i, chain);
        if (r <= 0)
            return r;
    }
    return 1;
}

}  // extern "C"
