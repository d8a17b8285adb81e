// The data one SCT verification needs: the log key and its hash, the
// issuer key hash, and the certificate or precertificate body.
#include <cstring>

#include "internal/ct_log.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "varnel/objects.h"
#include "varnel/pkey_asn1.h"
#include "varnel/x509.h"

namespace {

using ExtStack = tamzel::Stack<X509_EXTENSION>;

// Index of the only extension `nid` in `exts`: -1 none, -2 more than one.
int only_extension(const VARNEL_PTR_STACK* exts, int nid) {
    int found = -1;
    const int n = ExtStack::count(exts);
    for (int i = 0; i < n; i++) {
        if (OBJ_object_to_nid(ExtStack::value(exts, i)->object) != nid) continue;
        // Stops at the second match, since a duplicate makes the index ambiguous. Index 0 is a
        // valid result, so callers must test for `>= 0` rather than for nonzero.
        if (found >= 0) return -2;
        found = i;
    }
    return found;
}

// Hashes the DER SubjectPublicKeyInfo into (*hash, *hashlen); the old
// buffer is reused when it holds 32 bytes. Nothing changes on failure.
bool sct_ctx_hash_pubkey(const SCT_CTX* sctx, X509_PUBKEY* pkey, unsigned char** hash, size_t* hashlen) {
    unsigned char* der = nullptr;
    const int len = X509_PUBKEY_to_der(pkey, &der);
    if (len <= 0) {
        VARL_free(der);
        return false;
    }
    // Hashing into a local buffer keeps the stored hash intact if the digest fails.
    unsigned char md[CT_V1_HASHLEN];
    const bool ok = ct_sha256(sctx->libctx, sctx->propq, der, static_cast<size_t>(len), md);
    VARL_free(der);
    if (!ok) return false;
    if (!*hash || *hashlen < CT_V1_HASHLEN) {
        // The new buffer is obtained before the old one is freed, so running out of memory also
        // leaves the old hash in place.
        auto* buf = static_cast<unsigned char*>(VARL_malloc(CT_V1_HASHLEN));
        if (!buf) {
            VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
            return false;
        }
        VARL_free(*hash);
        *hash = buf;
    }
    std::memcpy(*hash, md, CT_V1_HASHLEN);
    *hashlen = CT_V1_HASHLEN;
    return true;
}

}  // namespace

extern "C" {

SCT_CTX* SCT_CTX_new(VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    auto* sctx = static_cast<SCT_CTX*>(VARL_zalloc(sizeof(SCT_CTX)));
    if (!sctx) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    sctx->libctx = libctx;
    // Copied, so this context does not depend on the lifetime of the policy context that passed
    // it.
    if (propq && !(sctx->propq = VARL_strdup(propq))) {
        VARL_RAISE(ERR_LIB_CT, ERR_R_MALLOC_FAILURE);
        VARL_free(sctx);
        return nullptr;
    }
    return sctx;
}

void SCT_CTX_destroy(SCT_CTX* sctx) {
    if (!sctx) return;
    EVP_PKEY_release(sctx->pkey);
    VARL_free(sctx->pkeyhash);
    VARL_free(sctx->ihash);
    VARL_free(sctx->certder);
    VARL_free(sctx->preder);
    VARL_free(sctx->propq);
    VARL_free(sctx);
}

int sct_ctx_set_log_key(SCT_CTX* sctx, X509_PUBKEY* pubkey) {
    // This reference is owned here: it is released if hashing fails and otherwise passes to the
    // context.
    EVP_PKEY* pkey = X509_PUBKEY_get(pubkey);
    if (!pkey) return 0;
    // The hash is replaced before the key, and only a successful hash lets the key change, so the
    // two always belong to the same log.
    if (!sct_ctx_hash_pubkey(sctx, pubkey, &sctx->pkeyhash, &sctx->pkeyhashlen)) {
        EVP_PKEY_release(pkey);
        return 0;
    }
    EVP_PKEY_release(sctx->pkey);
    sctx->pkey = pkey;
    return 1;
}

// Stores just the hash; the issuer key itself is not kept.
int sct_ctx_set_issuer_key(SCT_CTX* sctx, X509_PUBKEY* pubkey) {
    return sct_ctx_hash_pubkey(sctx, pubkey, &sctx->ihash, &sctx->ihashlen) ? 1 : 0;
}

int sct_ctx_set_issuer_cert(SCT_CTX* sctx, X509* issuer) {
    return sct_ctx_set_issuer_key(sctx, X509_get0_pubkey_info(issuer));
}

void sct_ctx_set_eval_time(SCT_CTX* sctx, uint64_t time_in_ms) { sctx->epoch_time_in_ms = time_in_ms; }

// A precertificate entry is signed over the TBSCertificate without the poison
// or SCT-list extension (RFC 6962 3.2), encoded afresh from a copy.
int sct_ctx_set_cert(SCT_CTX* sctx, X509* cert) {
    // The list belongs to `cert`, so it is only searched here; the removal below is done on a
    // copy.
    const VARNEL_PTR_STACK* exts = X509_get0_ext_list(cert);
    const int poison = only_extension(exts, kNidCtPrecertPoison);
    const int scts = only_extension(exts, kNidCtPrecertScts);
    // Poison marks a precertificate and the SCT list a final certificate, so having both, or two
    // of either, gives no clear entry to build. The context is unchanged.
    if (poison == -2 || scts == -2 || (poison >= 0 && scts >= 0)) return 0;
    unsigned char* certder = nullptr;
    int certderlen = 0;
    // With poison present there is no final certificate to encode, so `certder` stays null and the
    // context ends up with a precertificate body only.
    if (poison < 0) {
        if ((certderlen = X509_to_der(cert, &certder)) <= 0) {
            VARL_free(certder);
            return 0;
        }
    }
    unsigned char* preder = nullptr;
    int prederlen = 0;
    // At most one index is set here. A certificate with embedded SCTs yields both encodings, and
    // one with neither extension yields only `certder`.
    const int strip = scts >= 0 ? scts : poison;
    if (strip >= 0) {
        X509* copy = X509_clone(cert);
        if (copy) {
            // The index found in `cert` also fits the copy, whose extensions are in the same
            // order. The removed extension is no longer owned by the list, so it is released
            // separately.
            X509_EXTENSION_release(ExtStack::remove(copy->cert_info.extensions, strip));
            prederlen = X509_encode_tbs(copy, &preder);
            X509_release(copy);
        }
        // A failed copy leaves `prederlen` at 0, so this one test covers both a failed copy and a
        // failed encoding.
        if (prederlen <= 0) {
            VARL_free(preder);
            VARL_free(certder);
            return 0;
        }
    }
    // Both bodies are replaced only after all encoding has worked. A body that does not apply is
    // stored as null with length 0, which clears what an earlier certificate left behind.
    VARL_free(sctx->certder);
    sctx->certder = certder;
    sctx->certderlen = certder ? static_cast<size_t>(certderlen) : 0;
    VARL_free(sctx->preder);
    sctx->preder = preder;
    sctx->prederlen = preder ? static_cast<size_t>(prederlen) : 0;
    return 1;
}

}  // extern "C"
