// Stand-ins for what the certificate store uses of code that is not built
// yet: a CRL record that holds only its issuer and fingerprint, and the URI
// store with a loader that tests supply.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/threads.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "internal/x509_store.h"
#include "src/runtime/runtime.h"
#include "internal/pkey_seam.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

struct X509_crl_st {
    X509_NAME* issuer;
    uint32_t flags;
    unsigned char sha1_hash[20];
    int32_t sig_nid;
    int32_t references;
    CRYPTO_SHARED_LOCK* lock;
};

struct varl_store_info_st {
    int kind;
    void* object;
};

struct varl_store_search_st {
    X509_NAME* name;
};

struct varl_store_ctx_st {
    VARNEL_PTR_STACK* infos;
    int next;
    const X509_NAME* searched;
};

namespace {

TAMZEL_CELL(varl_store_test_opener, store_opener, nullptr);

constexpr uint32_t kNoFingerprint = 0x100000;
constexpr int kNidEcPublicKey = 408;

void crl_free(X509_CRL* crl) {
    X509_NAME_release(crl->issuer);
    CRYPTO_lock_destroy(crl->lock);
    VARL_free(crl);
}

// Skips one element; false at the end or on a bad header.
bool skip(const unsigned char** p, const unsigned char* end, int* tag_out) {
    long len = 0;
    int tag = 0, cls = 0;
    const unsigned char* q = *p;
    int r = ASN1_get_object(&q, &len, &tag, &cls, end - q);
    if ((r & ASN1_HEADER_ERROR) || len > end - q)
        return false;
    if (tag_out != nullptr)
        *tag_out = cls == 0 ? tag : -1;
    *p = q + len;
    return true;
}

// Into the content of a SEQUENCE.
bool enter(const unsigned char** p, const unsigned char* end, const unsigned char** content_end) {
    long len = 0;
    int tag = 0, cls = 0;
    const unsigned char* q = *p;
    int r = ASN1_get_object(&q, &len, &tag, &cls, end - q);
    if ((r & ASN1_HEADER_ERROR) || !(r & ASN1_HEADER_CONSTRUCTED) || tag != 16 || cls != 0 || len > end - q)
        return false;
    *p = q;
    *content_end = q + len;
    return true;
}

}  // namespace

extern "C" {
X509_CRL* X509_CRL_from_der(X509_CRL** a, const unsigned char** in, long len);
}

namespace {
void* crl_d2i(void** a, const unsigned char** in, long len) {
    return X509_CRL_from_der(reinterpret_cast<X509_CRL**>(a), in, len);
}
}  // namespace

extern "C" {

X509_CRL* X509_CRL_from_der(X509_CRL** a, const unsigned char** in, long len) {
    if (in == nullptr || *in == nullptr || len <= 0)
        return nullptr;
    const unsigned char* start = *in;
    const unsigned char* p = start;
    const unsigned char* end = nullptr;
    const unsigned char* tbs_end = nullptr;
    int tag = 0;
    if (!enter(&p, start + len, &end) || !enter(&p, end, &tbs_end)) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        return nullptr;
    }
    const unsigned char* q = p;
    if (!skip(&q, tbs_end, &tag)) {
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        return nullptr;
    }
    if (tag == 2)  // version
        p = q;
    if (!skip(&p, tbs_end, nullptr)) {  // signature algorithm
        VARL_RAISE(ERR_LIB_ASN1, ASN1_R_DECODE_ERROR);
        return nullptr;
    }
    auto* crl = static_cast<X509_CRL*>(VARL_zalloc(sizeof(X509_CRL)));
    if (crl == nullptr)
        return nullptr;
    crl->references = 1;
    crl->lock = CRYPTO_lock_create();
    crl->issuer = X509_NAME_from_der(nullptr, &p, tbs_end - p);
    if (crl->lock == nullptr || crl->issuer == nullptr) {
        crl_free(crl);
        return nullptr;
    }
    // The outer signature algorithm's object.
    const unsigned char* alg = tbs_end;
    const unsigned char* alg_end = nullptr;
    if (enter(&alg, end, &alg_end)) {
        ASN1_OBJECT* obj = d2i_ASN1_OBJECT(nullptr, &alg, alg_end - alg);
        crl->sig_nid = OBJ_object_to_nid(obj);
        ASN1_OBJECT_destroy(obj);
    }
    size_t mdlen = 0;
    if (!EVP_DigestQuick(nullptr, "SHA1", nullptr, start, static_cast<size_t>(end - start), crl->sha1_hash, &mdlen))
        crl->flags |= kNoFingerprint;
    *in = end;
    if (a != nullptr) {
        X509_CRL_release(*a);
        *a = crl;
    }
    return crl;
}

void X509_CRL_release(X509_CRL* crl) {
    int n = 0;
    if (crl == nullptr || !CRYPTO_locked_add(&crl->references, -1, &n, crl->lock) || n > 0)
        return;
    crl_free(crl);
}

int X509_CRL_add_ref(X509_CRL* crl) {
    int n = 0;
    if (crl == nullptr || !CRYPTO_locked_add(&crl->references, 1, &n, crl->lock))
        return 0;
    return n > 1 ? 1 : 0;
}

X509_NAME* X509_CRL_get0_issuer(const X509_CRL* crl) { return crl != nullptr ? crl->issuer : nullptr; }

int varl_x509_crl_signature_nid(const X509_CRL* crl) { return crl != nullptr ? crl->sig_nid : 0; }

int EVP_PKEY_query_group_name(const EVP_PKEY* pkey, char* buf, size_t size, size_t* len) {
    if (pkey == nullptr || pkey->type != kNidEcPublicKey || pkey->pkey == nullptr)
        return 0;
    const char* sn = OBJ_nid2sn(EC_GROUP_query_curve_nid(EC_KEY_peek_group(static_cast<const EC_KEY*>(pkey->pkey))));
    size_t n = sn != nullptr ? strlen(sn) : 0;
    if (n == 0 || n >= size)
        return 0;
    memcpy(buf, sn, n + 1);
    if (len != nullptr)
        *len = n;
    return 1;
}

const unsigned char* varl_x509_crl_fingerprint(const X509_CRL* crl) {
    return crl != nullptr && !(crl->flags & kNoFingerprint) ? crl->sha1_hash : nullptr;
}

X509_CRL* X509_CRL_read_der_bio(BIO* bp, X509_CRL** crl) {
    return static_cast<X509_CRL*>(ASN1_decode_bio(nullptr, crl_d2i, bp, reinterpret_cast<void**>(crl)));
}

// ---- the URI store ----

void varl_store_test_only_set_opener(varl_store_test_opener opener) { *store_opener = opener; }

int varl_store_test_only_add(VARL_STORE_CTX* ctx, int kind, void* object) {
    auto* info = static_cast<VARL_STORE_INFO*>(VARL_zalloc(sizeof(VARL_STORE_INFO)));
    if (info == nullptr)
        return 0;
    info->kind = kind;
    info->object = object;
    if (VARNEL_sk_append(ctx->infos, info) <= 0) {
        VARL_STORE_INFO_release(info);
        return 0;
    }
    return 1;
}

const X509_NAME* varl_store_test_only_search_name(const VARL_STORE_CTX* ctx) { return ctx->searched; }

VARL_STORE_CTX* VARL_STORE_open_ex(const char* uri, VARL_LIBRARY_CONTEXT*, const char*, const struct ui_method_st*,
                                   void*, const struct varl_param_st*, VARL_STORE_post_process_info_fn, void*) {
    varl_store_test_opener opener = *store_opener;
    if (opener == nullptr || uri == nullptr)
        return nullptr;
    auto* ctx = static_cast<VARL_STORE_CTX*>(VARL_zalloc(sizeof(VARL_STORE_CTX)));
    if (ctx == nullptr || (ctx->infos = VARNEL_sk_create_empty()) == nullptr || !tamzel::call(opener, uri, ctx)) {
        VARL_STORE_dispose(ctx);
        return nullptr;
    }
    return ctx;
}

int VARL_STORE_find(VARL_STORE_CTX* ctx, const VARL_STORE_SEARCH* search) {
    if (ctx == nullptr || search == nullptr)
        return 0;
    ctx->searched = search->name;
    return 1;
}

VARL_STORE_INFO* VARL_STORE_load_next(VARL_STORE_CTX* ctx) {
    if (ctx == nullptr || ctx->next >= VARNEL_sk_count(ctx->infos))
        return nullptr;
    auto* info = static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(ctx->infos, ctx->next));
    VARNEL_sk_set(ctx->infos, ctx->next++, nullptr);
    return info;
}

int VARL_STORE_dispose(VARL_STORE_CTX* ctx) {
    if (ctx == nullptr)
        return 1;
    for (int i = 0; i < VARNEL_sk_count(ctx->infos); i++)
        VARL_STORE_INFO_release(static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(ctx->infos, i)));
    VARNEL_sk_release(ctx->infos);
    VARL_free(ctx);
    return 1;
}

int VARL_STORE_INFO_get_kind(const VARL_STORE_INFO* info) { return info != nullptr ? info->kind : 0; }

const char* VARL_STORE_INFO_view_NAME(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_NAME ? static_cast<const char*>(info->object) : nullptr;
}

X509* VARL_STORE_INFO_view_CERT(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_CERT ? static_cast<X509*>(info->object) : nullptr;
}

X509_CRL* VARL_STORE_INFO_view_CRL(const VARL_STORE_INFO* info) {
    return info != nullptr && info->kind == VARL_STORE_INFO_CRL ? static_cast<X509_CRL*>(info->object) : nullptr;
}

void VARL_STORE_INFO_release(VARL_STORE_INFO* info) {
    if (info == nullptr)
        return;
    switch (info->kind) {
    case VARL_STORE_INFO_NAME:
        VARL_free(info->object);
        break;
    case VARL_STORE_INFO_CERT:
        X509_release(static_cast<X509*>(info->object));
        break;
    case VARL_STORE_INFO_CRL:
        X509_CRL_release(static_cast<X509_CRL*>(info->object));
        break;
    default:
        break;
    }
    VARL_free(info);
}

VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_name(X509_NAME* name) {
    auto* s = static_cast<VARL_STORE_SEARCH*>(VARL_zalloc(sizeof(VARL_STORE_SEARCH)));
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    s->name = name;
    return s;
}

void VARL_STORE_SEARCH_release(VARL_STORE_SEARCH* search) { VARL_free(search); }

}  // extern "C"
