// The URI store context: picks a provider loader for the URI's scheme,
// drives it and hands its objects out one by one, filtered by the expected
// kind and a post-process callback.
#include <string.h>

#include "internal/store_impl.h"
#include "varnel/crypto.h"
#include "varnel/params.h"
#include "varnel/x509.h"

namespace {

constexpr size_t kSchemeBuffer = 256;

bool standin(const VARL_STORE_CTX* ctx) { return ctx->loader == nullptr; }

// Hands the caller's parameters and property query to a new loader
// context; false when the loader refuses them.
bool settle(VARL_STORE_CTX* ctx, const VARL_PARAM* params, const char* propq) {
    VARL_STORE_LOADER* loader = ctx->loader;
    bool ok = true;
    if (params != nullptr)
        ok = loader->set_ctx_params != nullptr && tamzel::call(loader->set_ctx_params, ctx->loaderctx, params);
    if (ok && propq != nullptr && (params == nullptr || VARL_PARAM_find_const(params, "properties") == nullptr)) {
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("properties", const_cast<char*>(propq), 0),
                          VARL_PARAM_make_terminator()};
        ok = loader->set_ctx_params != nullptr &&
             tamzel::call(loader->set_ctx_params, ctx->loaderctx, static_cast<const VARL_PARAM*>(p));
    }
    return ok;
}

// Opens uri with the loader into ctx; false (ctx untouched) when it does not.
bool open_with(VARL_STORE_CTX* ctx, VARL_STORE_LOADER* loader, const char* uri, const VARL_PARAM* params,
               const char* propq) {
    if (loader->open == nullptr) return false;
    ctx->loader = loader;
    ctx->loaderctx = tamzel::call(loader->open, tamzel::codec::head_provctx(&loader->head), uri);
    if (ctx->loaderctx != nullptr && settle(ctx, params, propq)) return true;
    if (ctx->loaderctx != nullptr) tamzel::call(loader->close, ctx->loaderctx);
    ctx->loader = nullptr;
    ctx->loaderctx = nullptr;
    return false;
}

int loader_at_end(VARL_STORE_CTX* ctx) {
    if (standin(ctx)) return ctx->next >= VARNEL_sk_count(ctx->infos) ? 1 : 0;
    return tamzel::call(ctx->loader->eof, ctx->loaderctx);
}

bool set_one(VARL_STORE_CTX* ctx, const VARL_PARAM* params) {
    return ctx->loader->set_ctx_params != nullptr && tamzel::call(ctx->loader->set_ctx_params, ctx->loaderctx, params);
}

}  // namespace

extern "C" {

VARL_STORE_CTX* VARL_STORE_open_ex(const char* uri, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                   const struct ui_method_st* ui_method, void* ui_data,
                                   const struct varl_param_st* params, VARL_STORE_post_process_info_fn post_process,
                                   void* post_process_data) {
    if (uri == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // "file" first for anything that could be a file name with a ':' in
    // it; a "//" authority makes the scheme alone count.
    char scheme[kSchemeBuffer];
    VARNEL_copy_bounded(scheme, uri, sizeof scheme);
    const char* schemes[2] = {"file", nullptr};
    int count = 1;
    if (char* colon = strchr(scheme, ':'); colon != nullptr) {
        *colon = '\0';
        if (VARNEL_compare_nocase(scheme, "file") != 0) {
            if (colon[1] == '/' && colon[2] == '/')
                schemes[0] = scheme;
            else
                schemes[count++] = scheme;
        }
    }
    auto* ctx = static_cast<VARL_STORE_CTX*>(VARL_zalloc(sizeof(VARL_STORE_CTX)));
    if (ctx == nullptr || (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr)) {
        if (ctx != nullptr) VARL_free(ctx);
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ERR_place_mark();
    for (int i = 0; i < count && ctx->loaderctx == nullptr; i++) {
        VARL_STORE_LOADER* loader = varl_store_loader_obtain(libctx, schemes[i], propq);
        if (loader == nullptr) continue;
        if (!open_with(ctx, loader, uri, params, propq)) varl_store_loader_release(loader);
    }
    bool ok = ctx->loaderctx != nullptr || varl_store_standin_open(uri, ctx);
    if (ok && ui_method != nullptr)
        ok = varl_pw_set_ui_method(&ctx->pw, ui_method, ui_data) && varl_pw_cache_on(&ctx->pw);
    if (!ok) {
        ERR_drop_last_mark();
        VARL_STORE_dispose(ctx);
        return nullptr;
    }
    ERR_unwind_to_mark();
    ctx->post_process = post_process;
    ctx->post_process_data = post_process_data;
    return ctx;
}

VARL_STORE_CTX* VARL_STORE_attach(BIO* bio, const char* scheme, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                  const struct ui_method_st* ui_method, void* ui_data,
                                  const struct varl_param_st* params, VARL_STORE_post_process_info_fn post_process,
                                  void* post_process_data) {
    if (bio == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    VARL_STORE_LOADER* loader = varl_store_loader_obtain(libctx, scheme != nullptr ? scheme : "file", propq);
    if (loader == nullptr) return nullptr;
    auto* ctx = static_cast<VARL_STORE_CTX*>(VARL_zalloc(sizeof(VARL_STORE_CTX)));
    if (ctx == nullptr) {
        varl_store_loader_release(loader);
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ctx->loader = loader;
    VARL_SHARED_BIO* cbio = loader->attach != nullptr ? varl_core_bio_wrap(bio) : nullptr;
    if (cbio != nullptr) {
        ctx->loaderctx = tamzel::call(loader->attach, tamzel::codec::head_provctx(&loader->head), cbio);
        varl_core_bio_release(cbio);  // the loader holds its own reference
    }
    if (ctx->loaderctx == nullptr || !settle(ctx, params, propq) ||
        (ui_method != nullptr && !varl_pw_set_ui_method(&ctx->pw, ui_method, ui_data))) {
        VARL_STORE_dispose(ctx);
        return nullptr;
    }
    ctx->post_process = post_process;
    ctx->post_process_data = post_process_data;
    return ctx;
}

int VARL_STORE_expect(VARL_STORE_CTX* ctx, int kind) {
    if (ctx == nullptr || kind < 0 || kind > VARL_STORE_INFO_CRL) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (ctx->loading) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_LOADING_STARTED);
        return 0;
    }
    ctx->expected = kind;
    if (standin(ctx) || ctx->loader->set_ctx_params == nullptr) return 1;
    VARL_PARAM p[] = {VARL_PARAM_make_int("expect", &kind), VARL_PARAM_make_terminator()};
    return set_one(ctx, p) ? 1 : 0;
}

int VARL_STORE_find(VARL_STORE_CTX* ctx, const VARL_STORE_SEARCH* search) {
    if (ctx == nullptr || search == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (ctx->loading) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_LOADING_STARTED);
        return 0;
    }
    if (standin(ctx)) {
        ctx->searched = search->name;
        return 1;
    }
    if (ctx->loader->set_ctx_params == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_UNSUPPORTED_OPERATION);
        return 0;
    }
    unsigned char* der = nullptr;
    const int len = X509_NAME_to_der(search->name, &der);
    if (len <= 0) return 0;
    VARL_PARAM p[] = {VARL_PARAM_make_octet_string("subject", der, static_cast<size_t>(len)),
                      VARL_PARAM_make_terminator()};
    const bool ok = set_one(ctx, p);
    VARL_free(der);
    return ok ? 1 : 0;
}

VARL_STORE_INFO* VARL_STORE_load_next(VARL_STORE_CTX* ctx) {
    if (ctx == nullptr) return nullptr;
    ctx->loading = true;
    while (!loader_at_end(ctx)) {
        VARL_STORE_INFO* info = nullptr;
        if (standin(ctx)) {
            info = static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(ctx->infos, ctx->next));
            VARNEL_sk_set(ctx->infos, ctx->next++, nullptr);
        } else {
            VARL_STORE_RESULT result{nullptr, ctx};
            if (!tamzel::call(ctx->loader->load, ctx->loaderctx, &varl_store_handle_load_result,
                              static_cast<void*>(&result), &varl_pw_prompt_for_read, static_cast<void*>(&ctx->pw))) {
                VARL_STORE_INFO_release(result.info);
                if (!loader_at_end(ctx)) ctx->failed = true;
                return nullptr;
            }
            info = result.info;
            if (info == nullptr) continue;  // an object of a kind not wanted
        }
        if (info != nullptr && ctx->post_process != nullptr) {
            info = tamzel::call(ctx->post_process, info, ctx->post_process_data);
            if (info == nullptr) continue;
        }
        varl_pw_drop_cache(&ctx->pw);
        if (info == nullptr) return nullptr;
        const int kind = VARL_STORE_INFO_get_kind(info);
        if (ctx->expected != 0 && kind != VARL_STORE_INFO_NAME && kind != ctx->expected) {
            VARL_STORE_INFO_release(info);
            continue;
        }
        return info;
    }
    return nullptr;
}

int VARL_STORE_at_end(VARL_STORE_CTX* ctx) { return ctx != nullptr ? loader_at_end(ctx) : 1; }

int VARL_STORE_failed(const VARL_STORE_CTX* ctx) { return ctx != nullptr && ctx->failed ? 1 : 0; }

int VARL_STORE_dispose(VARL_STORE_CTX* ctx) {
    if (ctx == nullptr) return 1;
    int r = 1;
    if (ctx->loader != nullptr) {
        if (ctx->loaderctx != nullptr) r = tamzel::call(ctx->loader->close, ctx->loaderctx);
        varl_store_loader_release(ctx->loader);
    }
    for (int i = 0; i < VARNEL_sk_count(ctx->infos); i++)
        VARL_STORE_INFO_release(static_cast<VARL_STORE_INFO*>(VARNEL_sk_value(ctx->infos, i)));
    VARNEL_sk_release(ctx->infos);
    VARL_free(ctx->propq);
    varl_pw_reset(&ctx->pw);
    VARL_free(ctx);
    return r;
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
