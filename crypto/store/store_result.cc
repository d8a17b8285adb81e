// Store results: what a provider loader describes (a name, or the bytes of
// a key, certificate or CRL with hints) turned into a VARL_STORE_INFO, the
// decodings tried in a fixed order.
#include "internal/evp_pkey.h"
#include "internal/store_impl.h"
#include "varnel/decoder.h"
#include "varnel/evp.h"
#include "varnel/x509.h"

namespace {

constexpr int kSelParams = 0x84;
constexpr int kSelPublic = 0x86;
constexpr int kSelAll = 0x87;

struct Description {
    int type = VARL_OBJECT_UNKNOWN;
    const char* data_type = nullptr;
    const char* structure = nullptr;
    const char* desc = nullptr;
    const unsigned char* octets = nullptr;
    size_t len = 0;
    const char* text = nullptr;
};

bool read_text(const VARL_PARAM* params, const char* key, const char** out) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, key);
    return p == nullptr || VARL_PARAM_read_utf8_view(p, out) != 0;
}

bool read_description(const VARL_PARAM* params, Description* d) {
    const VARL_PARAM* p = VARL_PARAM_find_const(params, "type");
    if (p != nullptr && !VARL_PARAM_read_int(p, &d->type)) return false;
    if (!read_text(params, "data-type", &d->data_type) || !read_text(params, "data-structure", &d->structure) ||
        !read_text(params, "desc", &d->desc))
        return false;
    p = VARL_PARAM_find_const(params, "data");
    if (p == nullptr) return true;
    if (p->data_type == VARL_PARAM_UTF8_STRING) return VARL_PARAM_read_utf8_view(p, &d->text) != 0;
    const void* v = nullptr;
    if (!VARL_PARAM_read_octet_view(p, &v, &d->len)) return false;
    d->octets = static_cast<const unsigned char*>(v);
    return true;
}

VARL_LIBRARY_CONTEXT* libctx_of(const VARL_STORE_CTX* ctx) {
    return ctx->loader != nullptr ? varl_provider_lib_ctx(ctx->loader->head.prov) : nullptr;
}

VARL_STORE_INFO* try_key(const Description& d, VARL_STORE_CTX* ctx) {
    int selection = 0;
    switch (ctx->expected) {
        case 0: break;
        case VARL_STORE_INFO_PARAMS: selection = kSelParams; break;
        case VARL_STORE_INFO_PUBKEY: selection = kSelPublic; break;
        case VARL_STORE_INFO_PKEY: selection = kSelAll; break;
        default: return nullptr;  // a name, certificate or CRL is wanted
    }
    EVP_PKEY* pkey = nullptr;
    VARL_DECODER_CTX* dctx = VARL_DECODER_CTX_new_for_pkey(&pkey, nullptr, d.structure, d.data_type, selection,
                                                           libctx_of(ctx), ctx->propq);
    if (dctx == nullptr) return nullptr;
    const unsigned char* p = d.octets;
    size_t len = d.len;
    if (VARL_DECODER_CTX_set_passphrase_callback(dctx, &varl_pw_prompt_for_read, &ctx->pw))
        (void)VARL_DECODER_from_data(dctx, &p, &len);
    VARL_DECODER_CTX_destroy(dctx);
    if (pkey == nullptr) return nullptr;
    const int kind = evp_keymgmt_util_holds(pkey, EVP_KEY_PARTS_PRIVATE)  ? VARL_STORE_INFO_PKEY
                     : evp_keymgmt_util_holds(pkey, EVP_KEY_PARTS_PUBLIC) ? VARL_STORE_INFO_PUBKEY
                                                                          : VARL_STORE_INFO_PARAMS;
    VARL_STORE_INFO* info = varl_store_info_make(kind, pkey);
    if (info == nullptr) EVP_PKEY_release(pkey);
    return info;
}

VARL_STORE_INFO* try_cert(const Description& d) {
    const unsigned char* p = d.octets;
    X509* x = X509_AUX_from_der(nullptr, &p, static_cast<long>(d.len));
    if (x == nullptr && (d.data_type == nullptr || VARNEL_compare_nocase(d.data_type, "TRUSTED CERTIFICATE") != 0)) {
        p = d.octets;
        x = X509_from_der(nullptr, &p, static_cast<long>(d.len));
    }
    if (x == nullptr) return nullptr;
    VARL_STORE_INFO* info = varl_store_info_make(VARL_STORE_INFO_CERT, x);
    if (info == nullptr) X509_release(x);
    return info;
}

VARL_STORE_INFO* try_crl(const Description& d) {
    const unsigned char* p = d.octets;
    X509_CRL* crl = X509_CRL_from_der(nullptr, &p, static_cast<long>(d.len));
    if (crl == nullptr) return nullptr;
    VARL_STORE_INFO* info = varl_store_info_make(VARL_STORE_INFO_CRL, crl);
    if (info == nullptr) X509_CRL_release(crl);
    return info;
}

}  // namespace

extern "C" {

VARL_STORE_INFO* varl_store_info_make(int kind, void* object) {
    auto* info = static_cast<VARL_STORE_INFO*>(VARL_zalloc(sizeof(VARL_STORE_INFO)));
    if (info == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    info->kind = kind;
    info->object = object;
    return info;
}

int varl_store_handle_load_result(const VARL_PARAM params[], void* arg) {
    auto* r = static_cast<VARL_STORE_RESULT*>(arg);
    Description d;
    if (!read_description(params, &d)) return 0;
    if (d.type == VARL_OBJECT_NAME) {
        char* uri = d.text != nullptr ? VARL_strdup(d.text) : nullptr;
        if (uri == nullptr) return 0;
        if ((r->info = varl_store_info_make(VARL_STORE_INFO_NAME, uri)) == nullptr) VARL_free(uri);
        return r->info != nullptr ? 1 : 0;
    }
    if (d.octets == nullptr) return 0;
    // A key when something else is wanted is passed over, not a failure
    // of the whole store.
    const int want = r->ctx->expected;
    if (d.type == VARL_OBJECT_PKEY &&
        (want == VARL_STORE_INFO_NAME || want == VARL_STORE_INFO_CERT || want == VARL_STORE_INFO_CRL))
        return 1;
    // Each attempt that finds nothing leaves no errors.
    ERR_place_mark();
    if (d.type == VARL_OBJECT_UNKNOWN || d.type == VARL_OBJECT_PKEY) {
        r->info = try_key(d, r->ctx);
        if (r->info == nullptr) ERR_unwind_to_mark();
        d.type = r->info != nullptr ? VARL_OBJECT_PKEY : d.type;
    }
    if (r->info == nullptr && (d.type == VARL_OBJECT_UNKNOWN || d.type == VARL_OBJECT_CERT)) {
        r->info = try_cert(d);
        if (r->info == nullptr) ERR_unwind_to_mark();
    }
    if (r->info == nullptr && (d.type == VARL_OBJECT_UNKNOWN || d.type == VARL_OBJECT_CRL)) {
        r->info = try_crl(d);
        if (r->info == nullptr) ERR_unwind_to_mark();
    }
    ERR_unwind_to_mark();
    if (r->info == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_UNSUPPORTED);
        return 0;
    }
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

EVP_PKEY* VARL_STORE_INFO_view_key(const VARL_STORE_INFO* info, int kind) {
    return info != nullptr && info->kind == kind &&
                   (kind == VARL_STORE_INFO_PARAMS || kind == VARL_STORE_INFO_PUBKEY || kind == VARL_STORE_INFO_PKEY)
               ? static_cast<EVP_PKEY*>(info->object)
               : nullptr;
}

void VARL_STORE_INFO_release(VARL_STORE_INFO* info) {
    if (info == nullptr) return;
    switch (info->kind) {
        case VARL_STORE_INFO_NAME: VARL_free(info->object); break;
        case VARL_STORE_INFO_PARAMS:
        case VARL_STORE_INFO_PUBKEY:
        case VARL_STORE_INFO_PKEY: EVP_PKEY_release(static_cast<EVP_PKEY*>(info->object)); break;
        case VARL_STORE_INFO_CERT: X509_release(static_cast<X509*>(info->object)); break;
        case VARL_STORE_INFO_CRL: X509_CRL_release(static_cast<X509_CRL*>(info->object)); break;
        default: break;
    }
    VARL_free(info);
}

}  // extern "C"
