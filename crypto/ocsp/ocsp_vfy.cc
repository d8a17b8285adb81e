// Verification of OCSP messages (RFC 6960 4.2.2.2 and 4.1.2): the signature
// and signer of a basic response or a signed request, and the rules that
// tie a responder to the issuer of the certificates it answers for: the
// issuer itself, a delegate of it with the OCSP-signing key usage, or a
// root explicitly trusted for OCSP signing.
#include <cstring>
#include <initializer_list>

#include "internal/err.h"
#include "internal/pkey_der.h"
#include "internal/x509.h"
#include "varnel/objects.h"
#include "varnel/ocsp.h"

namespace {

constexpr int kGenDirName = 4;
constexpr uint32_t kXkuOcspSign = 0x20;

// The SHA-1 of the certificate's key bits in its own context; false when
// the digest cannot be fetched or run.
bool key_sha1(const X509* x, unsigned char out[20]) {
    EVP_MD* sha1 = EVP_MD_obtain(x->libctx, "SHA1", x->propq);
    if (sha1 == nullptr) return false;
    unsigned int len = 0;
    const bool ok = X509_key_bits_digest(x, sha1, out, &len) && len == 20;
    EVP_MD_release(sha1);
    return ok;
}

// The first certificate of the list that the responder id names.
X509* ocsp_find_signer_in(const VARNEL_PTR_STACK* certs, const OCSP_RESPID* rid) {
    if (rid->type == V_OCSP_RESPID_NAME) return X509_find_by_subject_name(certs, rid->value.byName);
    if (rid->type != V_OCSP_RESPID_KEY) return nullptr;
    const ASN1_OCTET_STRING* want = rid->value.byKey;
    if (want == nullptr || want->length != 20) return nullptr;
    for (int i = 0; i < VARNEL_sk_count(certs); i++) {
        auto* x = static_cast<X509*>(VARNEL_sk_value(certs, i));
        if (x == nullptr) continue;
        unsigned char md[20];
        if (!key_sha1(x, md)) return nullptr;
        if (std::memcmp(md, want->data, 20) == 0) return x;
    }
    return nullptr;
}

// The signature of a request or of a basic response under the signer's key.
int ocsp_verify(const OCSP_REQUEST* req, const OCSP_BASICRESP* bs, X509* signer, unsigned long flags) {
    if (flags & OCSP_FLAG_NOSIGS) return 1;
    EVP_PKEY* key = X509_get0_key(signer);
    if (key == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NO_SIGNER_KEY);
        return -1;
    }
    int r;
    if (req != nullptr) {
        const OCSP_SIGNATURE* sig = req->optionalSignature;
        r = ASN1_item_verify_pkey_ex(OCSP_REQINFO_item(), &sig->signatureAlgorithm, sig->signature, &req->tbsRequest,
                                     nullptr, key, signer->libctx, signer->propq);
    } else {
        r = ASN1_item_verify_pkey_ex(OCSP_RESPDATA_item(), &bs->signatureAlgorithm, bs->signature,
                                     &bs->tbsResponseData, nullptr, key, signer->libctx, signer->propq);
    }
    if (r <= 0) VARL_RAISE(ERR_LIB_OCSP, OCSP_R_SIGNATURE_FAILURE);
    return r;
}

// Verifies the signer's certificate for OCSP use; on success a chain out
// receives the built chain with a reference on each certificate.
int ocsp_verify_signer(X509* signer, bool response, X509_STORE* store, unsigned long flags,
                       VARNEL_PTR_STACK* untrusted, VARNEL_PTR_STACK** chain) {
    X509_STORE_CTX* ctx = X509_STORE_CTX_new_ex(nullptr, nullptr);
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, ERR_R_MALLOC_FAILURE);
        return -1;
    }
    int r = -1;
    X509_VERIFY_PARAM* vp;
    if (!X509_STORE_CTX_init(ctx, store, signer, untrusted)) {
        VARL_RAISE(ERR_LIB_OCSP, ERR_R_X509_LIB);
        goto done;
    }
    if ((vp = X509_STORE_CTX_get0_verify_param(ctx)) == nullptr) goto done;
    if (flags & OCSP_FLAG_PARTIAL_CHAIN) X509_VERIFY_PARAM_add_flags(vp, X509_V_FLAG_PARTIAL_CHAIN);
    // A responder marked noCheck is not checked for revocation (RFC 6960
    // 4.2.2.2.1).
    if (response && X509_ext_index_by_NID(signer, NID_id_pkix_OCSP_noCheck, -1) >= 0)
        X509_VERIFY_PARAM_remove_flags(vp, X509_V_FLAG_CRL_CHECK);
    if (!X509_STORE_CTX_use_purpose(ctx, X509_PURPOSE_OCSP_HELPER) ||
        !X509_STORE_CTX_use_trust(ctx, X509_TRUST_OCSP_REQUEST))
        goto done;
    r = X509_verify_cert(ctx);
    if (r <= 0) {
        VARL_RAISE_DATA(ERR_LIB_OCSP, OCSP_R_CERTIFICATE_VERIFY_ERROR, "Verify error: %s",
                        X509_verify_error_text(X509_STORE_CTX_last_error(ctx)));
    } else if (chain != nullptr) {
        *chain = X509_STORE_CTX_get1_built_chain(ctx);
    }
done:
    X509_STORE_CTX_release(ctx);
    return r;
}

// 1 when cert is the issuer the id names (by the hashes of its subject and
// key under the id's digest), 0 when not, -1 on error. Without an id every
// single response's id must name it.
int ocsp_match_issuerid(X509* cert, const OCSP_CERTID* id, const VARNEL_PTR_STACK* singles) {
    if (id == nullptr) {
        for (int i = 0; i < VARNEL_sk_count(singles); i++) {
            const auto* s = static_cast<const OCSP_SINGLERESP*>(VARNEL_sk_value(singles, i));
            const int r = ocsp_match_issuerid(cert, s->certId, nullptr);
            if (r <= 0) return r;
        }
        return 1;
    }
    char name[50];
    OBJ_object_to_text(name, sizeof name, id->hashAlgorithm.algorithm, 0);
    ERR_place_mark();
    EVP_MD* fetched = EVP_MD_obtain(nullptr, name, nullptr);
    const EVP_MD* md = fetched != nullptr ? fetched : EVP_find_digest_by_name(name);
    if (md == nullptr) {
        ERR_drop_last_mark();
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_UNKNOWN_MESSAGE_DIGEST);
        return -1;
    }
    ERR_unwind_to_mark();
    int r = -1;
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    const int size = EVP_MD_get_size(md);
    if (size < 0) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_DIGEST_SIZE_ERR);
    } else if (id->issuerNameHash.length != size || id->issuerKeyHash.length != size) {
        r = 0;
    } else if (!X509_NAME_fingerprint(X509_get0_subject(cert), md, buf, &len)) {
        r = -1;
    } else if (std::memcmp(buf, id->issuerNameHash.data, static_cast<size_t>(size)) != 0) {
        r = 0;
    } else if (!X509_key_bits_digest(cert, md, buf, &len)) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_DIGEST_ERR);
    } else {
        r = std::memcmp(buf, id->issuerKeyHash.data, static_cast<size_t>(size)) == 0 ? 1 : 0;
    }
    EVP_MD_release(fetched);
    return r;
}

// Whether every single response names the same issuer: 1 with that id, 2
// when the ids use different digests (each is then matched alone), 0 when
// they name different issuers, -1 when there are none.
int ocsp_check_ids(const VARNEL_PTR_STACK* singles, const OCSP_CERTID** ret) {
    *ret = nullptr;
    const int n = VARNEL_sk_count(singles);
    if (n <= 0) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_RESPONSE_CONTAINS_NO_REVOCATION_DATA);
        return -1;
    }
    const OCSP_CERTID* first = static_cast<const OCSP_SINGLERESP*>(VARNEL_sk_value(singles, 0))->certId;
    for (int i = 1; i < n; i++) {
        const OCSP_CERTID* other = static_cast<const OCSP_SINGLERESP*>(VARNEL_sk_value(singles, i))->certId;
        if (OCSP_certid_issuer_compare(first, other) == 0) continue;
        const ASN1_OBJECT* a = first->hashAlgorithm.algorithm;
        const ASN1_OBJECT* b = other->hashAlgorithm.algorithm;
        if (a == nullptr || b == nullptr || OBJ_compare(a, b) != 0) return 2;
        return 0;
    }
    *ret = first;
    return 1;
}

// A delegated responder must carry the OCSP-signing key usage (RFC 6960
// 4.2.2.2).
int ocsp_check_delegated(X509* x) {
    if ((X509_cached_ext_flags(x) & EXFLAG_XKUSAGE) && (X509_ext_key_usage_bits(x) & kXkuOcspSign)) return 1;
    VARL_RAISE(ERR_LIB_OCSP, OCSP_R_MISSING_OCSPSIGNING_USAGE);
    return 0;
}

int ocsp_check_issuer(const OCSP_BASICRESP* bs, const VARNEL_PTR_STACK* chain) {
    const int n = VARNEL_sk_count(chain);
    if (n <= 0) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_NO_CERTIFICATES_IN_CHAIN);
        return -1;
    }
    const VARNEL_PTR_STACK* singles = bs->tbsResponseData.responses;
    const OCSP_CERTID* id = nullptr;
    const int r = ocsp_check_ids(singles, &id);
    if (r <= 0) return r;
    auto* signer = static_cast<X509*>(VARNEL_sk_value(chain, 0));
    if (n > 1) {
        // The signer's issuer issued the certificates: the signer is its
        // delegate.
        const int m = ocsp_match_issuerid(static_cast<X509*>(VARNEL_sk_value(chain, 1)), id, singles);
        if (m < 0) return m;
        if (m > 0) return ocsp_check_delegated(signer);
    }
    return ocsp_match_issuerid(signer, id, singles);
}

X509* find_by_name(const VARNEL_PTR_STACK* certs, const X509_NAME* name) {
    return certs != nullptr ? X509_find_by_subject_name(certs, name) : nullptr;
}

}  // namespace

extern "C" {

int OCSP_resp_find_signer(const OCSP_BASICRESP* bs, X509** signer, const VARNEL_PTR_STACK* extra) {
    const OCSP_RESPID* rid = &bs->tbsResponseData.responderId;
    X509* x = ocsp_find_signer_in(extra, rid);
    if (x == nullptr) x = ocsp_find_signer_in(bs->certs, rid);
    if (signer != nullptr) *signer = x;
    return x != nullptr ? 1 : 0;
}

int OCSP_basic_verify(OCSP_BASICRESP* bs, const VARNEL_PTR_STACK* certs, X509_STORE* store, unsigned long flags) {
    const OCSP_RESPID* rid = &bs->tbsResponseData.responderId;
    X509* signer = ocsp_find_signer_in(certs, rid);
    if (signer != nullptr) {
        if (flags & OCSP_FLAG_TRUSTOTHER) flags |= OCSP_FLAG_NOVERIFY;
    } else if (!(flags & OCSP_FLAG_NOINTERN)) {
        signer = ocsp_find_signer_in(bs->certs, rid);
    }
    if (signer == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND);
        return 0;
    }
    int r = ocsp_verify(nullptr, bs, signer, flags);
    if (r <= 0) return r;
    if (flags & OCSP_FLAG_NOVERIFY) return 1;

    VARNEL_PTR_STACK* untrusted = nullptr;
    if (!(flags & OCSP_FLAG_NOCHAIN)) {
        if ((untrusted = VARNEL_sk_create(nullptr)) == nullptr) return -1;
        for (const VARNEL_PTR_STACK* list : {static_cast<const VARNEL_PTR_STACK*>(bs->certs), certs})
            for (int i = 0; i < VARNEL_sk_count(list); i++)
                if (VARNEL_sk_append(untrusted, VARNEL_sk_value(list, i)) <= 0) {
                    VARNEL_sk_release(untrusted);
                    return -1;
                }
    }
    VARNEL_PTR_STACK* chain = nullptr;
    r = ocsp_verify_signer(signer, true, store, flags, untrusted, &chain);
    if (r > 0 && !(flags & OCSP_FLAG_NOCHECKS)) {
        r = ocsp_check_issuer(bs, chain);
        if (r == 0 && !(flags & OCSP_FLAG_NOEXPLICIT)) {
            // The root may still be trusted to sign for OCSP explicitly.
            auto* root = static_cast<X509*>(VARNEL_sk_value(chain, VARNEL_sk_count(chain) - 1));
            if (root != nullptr && X509_test_trust(root, NID_OCSP_sign, 0) == X509_TRUST_TRUSTED) {
                r = 1;
            } else {
                VARL_RAISE(ERR_LIB_OCSP, OCSP_R_ROOT_CA_NOT_TRUSTED);
            }
        }
    }
    VARNEL_sk_release_all(chain, [](void* p) { X509_release(static_cast<X509*>(p)); });
    VARNEL_sk_release(untrusted);
    return r;
}

int OCSP_request_verify(OCSP_REQUEST* req, const VARNEL_PTR_STACK* certs, X509_STORE* store, unsigned long flags) {
    const OCSP_SIGNATURE* sig = req->optionalSignature;
    if (sig == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_REQUEST_NOT_SIGNED);
        return 0;
    }
    const GENERAL_NAME* gen = req->tbsRequest.requestorName;
    if (gen == nullptr || gen->type != kGenDirName) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_UNSUPPORTED_REQUESTORNAME_TYPE);
        return 0;
    }
    const X509_NAME* name = gen->d.directoryName;
    X509* signer = (flags & OCSP_FLAG_NOINTERN) ? nullptr : find_by_name(sig->certs, name);
    if (signer == nullptr && (signer = find_by_name(certs, name)) != nullptr && (flags & OCSP_FLAG_TRUSTOTHER))
        flags |= OCSP_FLAG_NOVERIFY;
    if (signer == nullptr) {
        VARL_RAISE(ERR_LIB_OCSP, OCSP_R_SIGNER_CERTIFICATE_NOT_FOUND);
        return 0;
    }
    if (ocsp_verify(req, nullptr, signer, flags) <= 0) return 0;
    if (flags & OCSP_FLAG_NOVERIFY) return 1;
    return ocsp_verify_signer(signer, false, store, flags, (flags & OCSP_FLAG_NOCHAIN) ? nullptr : sig->certs,
                              nullptr) > 0
               ? 1
               : 0;
}

}  // extern "C"
