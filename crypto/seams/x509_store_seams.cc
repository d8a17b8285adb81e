// Stand-ins for what the certificate store uses of code that is not built
// yet: the verifier's time check and self-signed test, the extension
// cache's fingerprint, PEM blocks of certificates and CRLs, and the URI
// store with a loader that tests supply.
#include <cstring>

#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/threads.h"
#include "internal/x509.h"
#include "internal/x509_holders.h"
#include "internal/x509_crl.h"
#include "internal/x509_store.h"
#include "src/runtime/runtime.h"
#include "internal/pkey_seam.h"
#include "varnel/ec.h"
#include "varnel/evp.h"
#include "varnel/objects.h"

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

constexpr int kNidEcPublicKey = 408;
constexpr int kPemNoStartLine = 108;

// A growable byte buffer from the allocation hub.
struct Buf {
    unsigned char* data = nullptr;
    size_t len = 0, cap = 0;
    ~Buf() { VARL_free(data); }
    bool add(const void* p, size_t n) {
        if (len + n > cap) {
            size_t want = (len + n) * 2 + 64;
            auto* d = static_cast<unsigned char*>(VARL_realloc(data, want));
            if (d == nullptr)
                return false;
            data = d;
            cap = want;
        }
        memcpy(data + len, p, n);
        len += n;
        return true;
    }
};

void chomp(char* line) {
    size_t n = strlen(line);
    while (n > 0 && (line[n - 1] == '\n' || line[n - 1] == '\r' || line[n - 1] == ' '))
        line[--n] = '\0';
}

// The next "-----BEGIN label-----" block: its label and decoded body. At
// the end of input PEM "no start line".
bool read_block(BIO* bp, char* label, size_t label_size, Buf* der) {
    char line[256];
    for (;;) {
        if (BIO_gets(bp, line, sizeof line) <= 0) {
            VARL_RAISE(ERR_LIB_PEM, kPemNoStartLine);
            return false;
        }
        chomp(line);
        size_t n = strlen(line);
        if (n > 16 && strncmp(line, "-----BEGIN ", 11) == 0 && strcmp(line + n - 5, "-----") == 0 &&
            n - 16 < label_size) {
            memcpy(label, line + 11, n - 16);
            label[n - 16] = '\0';
            break;
        }
    }
    Buf b64;
    for (;;) {
        if (BIO_gets(bp, line, sizeof line) <= 0) {
            VARL_RAISE(ERR_LIB_PEM, ERR_R_PEM_LIB);
            return false;
        }
        chomp(line);
        if (strncmp(line, "-----END ", 9) == 0)
            break;
        if (!b64.add(line, strlen(line)))
            return false;
    }
    size_t pad = 0;
    while (pad < b64.len && b64.data[b64.len - 1 - pad] == '=')
        pad++;
    der->len = 0;
    if (b64.len == 0 || b64.len % 4 != 0 || !der->add(b64.data, b64.len)) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_PEM_LIB);
        return false;
    }
    int n = EVP_Base64DecodeBlock(der->data, b64.data, static_cast<int>(b64.len));
    if (n < 0 || static_cast<size_t>(n) < pad) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_PEM_LIB);
        return false;
    }
    der->len = static_cast<size_t>(n) - pad;
    return true;
}

bool is_cert_label(const char* label) {
    return strcmp(label, "CERTIFICATE") == 0 || strcmp(label, "X509 CERTIFICATE") == 0 ||
           strcmp(label, "TRUSTED CERTIFICATE") == 0;
}

// Into *x when given, keeping its library context.
X509* cert_from(const Buf& der, X509** x) {
    const unsigned char* p = der.data;
    X509* r = X509_from_der(nullptr, &p, static_cast<long>(der.len));
    if (r == nullptr) {
        VARL_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
        return nullptr;
    }
    if (x != nullptr) {
        if (*x != nullptr && !varl_x509_attach_libctx(r, (*x)->libctx, (*x)->propq)) {
            X509_release(r);
            return nullptr;
        }
        X509_release(*x);
        *x = r;
    }
    return r;
}

X509_CRL* crl_from(const Buf& der, X509_CRL** x) {
    const unsigned char* p = der.data;
    X509_CRL* r = X509_CRL_from_der(x, &p, static_cast<long>(der.len));
    if (r == nullptr)
        VARL_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    return r;
}

}  // namespace

extern "C" {

int X509_STORE_CTX_time_valid(X509_STORE_CTX* ctx, X509* x, int) {
    int64_t now = ctx != nullptr && ctx->param != nullptr &&
                          (X509_VERIFY_PARAM_flags(ctx->param) & X509_V_FLAG_USE_CHECK_TIME)
                      ? X509_VERIFY_PARAM_check_time(ctx->param)
                      : tamzel::rt::time64();
    const ASN1_TIME* nb = X509_get0_not_before(x);
    const ASN1_TIME* na = X509_get0_not_after(x);
    if (nb == nullptr || na == nullptr)
        return 0;
    return ASN1_TIME_compare_epoch(nb, now) <= 0 && ASN1_TIME_compare_epoch(na, now) >= 0 ? 1 : 0;
}

int X509_self_signed(X509* cert, int) {
    if (cert == nullptr)
        return -1;
    return X509_NAME_compare(X509_get0_subject(cert), X509_get0_issuer(cert)) == 0 ? 1 : 0;
}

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

X509* PEM_read_bio_trusted_cert(BIO* bp, X509** x, PEM_PASSPHRASE_CB*, void*) {
    char label[64];
    Buf der;
    while (read_block(bp, label, sizeof label, &der)) {
        if (is_cert_label(label))
            return cert_from(der, x);
    }
    return nullptr;
}

X509_CRL* PEM_read_bio_crl(BIO* bp, X509_CRL** x, PEM_PASSPHRASE_CB*, void*) {
    char label[64];
    Buf der;
    while (read_block(bp, label, sizeof label, &der)) {
        if (strcmp(label, "X509 CRL") == 0)
            return crl_from(der, x);
    }
    return nullptr;
}

VARNEL_PTR_STACK* PEM_X509_INFO_read_bio_ex(BIO* bp, VARNEL_PTR_STACK* sk, PEM_PASSPHRASE_CB*, void*,
                                            VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    VARNEL_PTR_STACK* list = sk != nullptr ? sk : VARNEL_sk_create_empty();
    X509_INFO* info = X509_INFO_new();
    const int first_new = VARNEL_sk_count(list);
    bool ok = list != nullptr && info != nullptr;
    char label[64];
    Buf der;
    while (ok) {
        ERR_place_mark();
        if (!read_block(bp, label, sizeof label, &der)) {
            if (ERR_REASON_ID(ERR_peek_newest_code()) == kPemNoStartLine) {
                ERR_unwind_to_mark();
                if (info->x509 != nullptr || info->crl != nullptr || info->x_pkey != nullptr) {
                    ok = VARNEL_sk_append(list, info) > 0;
                    if (ok)
                        info = nullptr;
                }
                break;
            }
            ERR_drop_last_mark();
            ok = false;
            break;
        }
        ERR_drop_last_mark();
        bool cert = is_cert_label(label), crl = strcmp(label, "X509 CRL") == 0,
             key = strstr(label, "PRIVATE KEY") != nullptr;
        if (!cert && !crl && !key)
            continue;
        if ((cert && info->x509 != nullptr) || (crl && info->crl != nullptr) || (key && info->x_pkey != nullptr)) {
            if (VARNEL_sk_append(list, info) <= 0 || (info = X509_INFO_new()) == nullptr) {
                ok = false;
                break;
            }
        }
        if (cert) {
            info->x509 = X509_create_ex(libctx, propq);
            ok = info->x509 != nullptr && cert_from(der, &info->x509) != nullptr;
        } else if (crl) {
            ok = crl_from(der, &info->crl) != nullptr;
        } else {
            ok = (info->x_pkey = X509_PKEY_new()) != nullptr;
        }
    }
    if (info != nullptr)
        X509_INFO_destroy(info);
    if (ok)
        return list;
    while (list != nullptr && VARNEL_sk_count(list) > first_new)
        X509_INFO_destroy(static_cast<X509_INFO*>(VARNEL_sk_pop(list)));
    if (list != sk)
        VARNEL_sk_release(list);
    return nullptr;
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
