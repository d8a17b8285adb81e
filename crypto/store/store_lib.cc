// The URI store context: picks a loader for the URI's scheme (one the
// application registered, else one fetched from the providers), drives it
// and hands its objects out one by one, filtered by the expected kind and a
// post-process callback; and the search criteria.
#include <string.h>

#include <stdarg.h>

#include "internal/print.h"
#include "internal/store_impl.h"
#include "varnel/bn.h"
#include "varnel/crypto.h"
#include "varnel/evp.h"
#include "varnel/param_build.h"
#include "varnel/params.h"
#include "varnel/x509.h"

namespace {

// Only the start of a URI is copied for finding the scheme. A colon that lies beyond this size is
// not seen, and the URI is then tried as a file alone.
constexpr size_t kSchemeBuffer = 256;

// Two kinds of loader share the handle: a registered one, called through its l_ functions, and a
// fetched one, called through the provider functions. A non-null fetched marks the second kind and
// is also the reference that dispose gives back.
bool legacy(const VARL_STORE_HANDLE* ctx) { return ctx->fetched == nullptr; }

// False also when the loader has no function for setting parameters, so a caller for whom that is
// no error must check for the function first.
bool set_params(VARL_STORE_HANDLE* ctx, const VARL_PARAM* params) {
    return ctx->loader->set_ctx_params != nullptr && tamzel::call(ctx->loader->set_ctx_params, ctx->loaderctx, params);
}

// Hands the caller's parameters and property query to a new provider
// loader context; false when the loader refuses them.
bool settle(VARL_STORE_HANDLE* ctx, const VARL_PARAM* params, const char* propq) {
    // A loader that takes no parameters at all is therefore refused as soon as the caller gives
    // any, or a property query.
    bool ok = params == nullptr || set_params(ctx, params);
    // A "properties" entry among the caller's own parameters wins over propq.
    if (ok && propq != nullptr && (params == nullptr || VARL_PARAM_find_const(params, "properties") == nullptr)) {
        VARL_PARAM p[] = {VARL_PARAM_make_utf8_string("properties", const_cast<char*>(propq), 0),
                          VARL_PARAM_make_terminator()};
        ok = set_params(ctx, p);
    }
    return ok;
}

// Opens uri into ctx with the loader the registry holds for the scheme,
// else with a provider loader fetched for it; false (ctx untouched) when
// neither does.
bool open_scheme(VARL_STORE_HANDLE* ctx, const char* scheme, const char* uri, VARL_LIBRARY_CONTEXT* libctx,
                 const char* propq, const UI_METH* ui_method, void* ui_data, const VARL_PARAM* params) {
    // A registered loader that fails to open the URI ends the attempt for this scheme; no provider
    // loader is fetched in its place. It is not given params either, which go only to fetched
    // loaders.
    if (VARL_STORE_LOADER* l = varl_store_get0_loader_int(scheme); l != nullptr) {
        ctx->loader = l;
        // The extended open function is preferred because it alone receives the library context
        // and the property query.
        ctx->loaderctx = l->l_open_ex != nullptr
                             ? tamzel::call(l->l_open_ex, static_cast<const VARL_STORE_LOADER*>(l), uri, libctx, propq,
                                            ui_method, ui_data)
                             : tamzel::call(l->l_open, static_cast<const VARL_STORE_LOADER*>(l), uri, ui_method,
                                            ui_data);
        if (ctx->loaderctx != nullptr) return true;
        ctx->loader = nullptr;
        return false;
    }
    VARL_STORE_LOADER* l = varl_store_loader_obtain(libctx, scheme, propq);
    if (l == nullptr) return false;
    if (l->open != nullptr) {
        // Both fields are set before opening, and both are cleared again below on failure, so that
        // a later scheme starts from a clean handle and dispose does not release the loader a
        // second time.
        ctx->loader = ctx->fetched = l;
        ctx->loaderctx = tamzel::call(l->open, tamzel::codec::head_provctx(&l->head), uri);
        if (ctx->loaderctx != nullptr && settle(ctx, params, propq)) return true;
        // The loader's context is closed before the loader is released, since the close function
        // belongs to the loader.
        if (ctx->loaderctx != nullptr) tamzel::call(l->close, ctx->loaderctx);
    }
    ctx->loader = ctx->fetched = nullptr;
    ctx->loaderctx = nullptr;
    varl_store_loader_release(l);
    return false;
}

// Needs an opened handle: the loader and its context are used unchecked.
int loader_at_end(VARL_STORE_HANDLE* ctx) {
    if (legacy(ctx))
        return tamzel::call(ctx->loader->l_eof, reinterpret_cast<VARL_STORE_LOADER_CTX*>(ctx->loaderctx));
    return tamzel::call(ctx->loader->eof, ctx->loaderctx);
}

VARL_STORE_LOADER_CTX* lctx(const VARL_STORE_HANDLE* ctx) {
    return static_cast<VARL_STORE_LOADER_CTX*>(ctx->loaderctx);
}

// The first pending result, or NULL when there is none (an emptied list
// goes).
VARL_STORE_INFO* take_pending(VARL_STORE_HANDLE* ctx) {
    if (ctx->pending == nullptr) return nullptr;
    auto* info = static_cast<VARL_STORE_INFO*>(VARNEL_sk_shift(ctx->pending));
    // Releasing the emptied list keeps the rule that a non-null pending means at least one result
    // is waiting, which the end test relies on.
    if (VARNEL_sk_count(ctx->pending) == 0) {
        VARNEL_sk_release(ctx->pending);
        ctx->pending = nullptr;
    }
    return info;
}

// Starts zero-filled, so the view functions return null or 0 for whatever a kind of search does
// not use.
VARL_STORE_SEARCH* new_search(int kind) {
    auto* s = static_cast<VARL_STORE_SEARCH*>(VARL_zalloc(sizeof(VARL_STORE_SEARCH)));
    if (s == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    s->kind = kind;
    return s;
}

// The parameters a provider loader searches by, set on its context.
int find_with_params(VARL_STORE_HANDLE* ctx, const VARL_STORE_SEARCH* search) {
    // Builds a parameter list from the criterion and gives it to the loader's context. A kind not
    // listed here, a name that does not encode or a failed push leaves ok false and gives 0.
    VARL_PARAM_BLD* bld = VARL_PARAM_BLD_create();
    if (bld == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    unsigned char* der = nullptr;
    BIGNUM* serial = nullptr;
    bool ok = false;
    switch (search->kind) {
        case VARL_STORE_SEARCH_BY_NAME:
        case VARL_STORE_SEARCH_BY_ISSUER_SERIAL: {
            const int len = X509_NAME_to_der(search->name, &der);
            if (len <= 0) break;
            if (search->kind == VARL_STORE_SEARCH_BY_NAME) {
                ok = VARL_PARAM_BLD_push_octet_string(bld, "subject", der, static_cast<size_t>(len));
                break;
            }
            // The issuer goes under "name" and the serial number as a big number, whereas a search
            // by subject uses the single key "subject".
            ok = VARL_PARAM_BLD_push_octet_string(bld, "name", der, static_cast<size_t>(len)) &&
                 (serial = ASN1_INTEGER_to_bignum(search->serial, nullptr)) != nullptr &&
                 VARL_PARAM_BLD_push_bignum(bld, "serial", serial);
            break;
        }
        case VARL_STORE_SEARCH_BY_KEY_FINGERPRINT:
            // A fingerprint of no named digest is searched for by its bytes alone.
            ok = (search->digest == nullptr ||
                  VARL_PARAM_BLD_push_utf8_string(bld, "digest", EVP_MD_name_of(search->digest), 0)) &&
                 VARL_PARAM_BLD_push_octet_string(bld, "fingerprint", search->bytes, search->len);
            break;
        case VARL_STORE_SEARCH_BY_ALIAS:
            ok = VARL_PARAM_BLD_push_utf8_string(bld, "alias", reinterpret_cast<const char*>(search->bytes),
                                                 search->len);
            break;
        default: break;
    }
    // All paths meet here, so what was not made is still null. The encoded name, the serial number
    // and the builder are freed only after the parameters have been built and handed over.
    VARL_PARAM* params = ok ? VARL_PARAM_BLD_to_param(bld) : nullptr;
    const int r = params != nullptr && set_params(ctx, params) ? 1 : 0;
    VARL_PARAM_destroy(params);
    BN_destroy(serial);
    VARL_free(der);
    VARL_PARAM_BLD_destroy(bld);
    return r;
}

// A fetched loader's control: "use_secmem" from the int the argument points
// to for that command, an empty parameter list for any other.
int fetched_control(VARL_STORE_HANDLE* ctx, int cmd, const int* on_arg) {
    // A loader that takes no parameters ignores the command, and that counts as success.
    if (ctx->loader->set_ctx_params == nullptr) return 1;
    VARL_PARAM p[2] = {VARL_PARAM_make_terminator(), VARL_PARAM_make_terminator()};
    int on = 0;
    if (cmd == VARL_STORE_C_USE_SECMEM) {
        // The command needs its int; a missing one is a failure, not "off".
        if (on_arg == nullptr) return 0;
        on = *on_arg;
        p[0] = VARL_PARAM_make_int("use_secmem", &on);
    }
    return set_params(ctx, p) ? 1 : 0;
}

}  // namespace

extern "C" {

// Tries up to two schemes in turn and keeps the first that opens. On failure null is returned and
// everything acquired on the way is released.
VARL_STORE_HANDLE* VARL_STORE_open_ex(const char* uri, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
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
    // Worked on as a copy because the colon is overwritten to end the scheme; the loader still
    // gets the whole URI.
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
    auto* ctx = static_cast<VARL_STORE_HANDLE*>(VARL_zalloc(sizeof(VARL_STORE_HANDLE)));
    if (ctx == nullptr || (propq != nullptr && (ctx->propq = VARL_strdup(propq)) == nullptr)) {
        if (ctx != nullptr) VARL_free(ctx);
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // The mark lets a success discard the errors of a scheme that failed before it, while a
    // failure drops only the mark and leaves the errors for the caller to read.
    ERR_place_mark();
    for (int i = 0; i < count && ctx->loaderctx == nullptr; i++)
        (void)open_scheme(ctx, schemes[i], uri, libctx, propq, ui_method, ui_data, params);
    bool ok = ctx->loaderctx != nullptr;
    // The password settings are made only once a loader is open. If they fail, the opened loader
    // is closed again through dispose.
    if (ok && ui_method != nullptr && !(varl_pw_set_ui_method(&ctx->pw, ui_method, ui_data) && varl_pw_cache_on(&ctx->pw))) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_CRYPTO_LIB);
        ok = false;
    }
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

// Opens with the default library context, no property query and no parameters.
VARL_STORE_HANDLE* VARL_STORE_open_default(const char* uri, const struct ui_method_st* ui_method, void* ui_data,
                                           VARL_STORE_post_process_info_fn post_process, void* post_process_data) {
    return VARL_STORE_open_ex(uri, nullptr, nullptr, ui_method, ui_data, nullptr, post_process, post_process_data);
}

// Like opening by URI, but reads from an existing BIO and tries exactly one scheme, "file" if none
// is given.
VARL_STORE_HANDLE* VARL_STORE_attach(BIO* bio, const char* scheme, VARL_LIBRARY_CONTEXT* libctx, const char* propq,
                                     const struct ui_method_st* ui_method, void* ui_data,
                                     const struct varl_param_st* params, VARL_STORE_post_process_info_fn post_process,
                                     void* post_process_data) {
    if (bio == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (scheme == nullptr) scheme = "file";
    auto* ctx = static_cast<VARL_STORE_HANDLE*>(VARL_zalloc(sizeof(VARL_STORE_HANDLE)));
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    ERR_place_mark();
    VARL_STORE_LOADER* l = varl_store_get0_loader_int(scheme);
    // As with opening, a registered loader takes precedence: if it cannot attach, the call fails
    // without asking the providers.
    if (l != nullptr) {
        ctx->loader = l;
        if (l->l_attach != nullptr)
            ctx->loaderctx = tamzel::call(l->l_attach, static_cast<const VARL_STORE_LOADER*>(l), bio, libctx, propq,
                                          ui_method, ui_data);
    } else {
        if ((l = varl_store_loader_obtain(libctx, scheme, propq)) != nullptr) {
            ctx->loader = ctx->fetched = l;
            // A provider loader does not get the BIO itself but a wrapper, made only if the loader
            // can attach at all.
            VARL_SHARED_BIO* cbio = l->attach != nullptr ? varl_core_bio_wrap(bio) : nullptr;
            if (cbio != nullptr) {
                ctx->loaderctx = tamzel::call(l->attach, tamzel::codec::head_provctx(&l->head), cbio);
                varl_core_bio_release(cbio);  // the loader holds its own reference
            }
            if (ctx->loaderctx != nullptr && !settle(ctx, params, propq)) {
                tamzel::call(l->close, ctx->loaderctx);
                // Cleared so that dispose below does not close the same context again. The fetched
                // loader stays in the handle, and dispose releases it.
                ctx->loaderctx = nullptr;
            }
        }
    }
    if (ctx->loaderctx == nullptr || (ui_method != nullptr && !varl_pw_set_ui_method(&ctx->pw, ui_method, ui_data))) {
        ERR_drop_last_mark();
        VARL_STORE_dispose(ctx);
        return nullptr;
    }
    ERR_unwind_to_mark();
    ctx->post_process = post_process;
    ctx->post_process_data = post_process_data;
    return ctx;
}

// For a fetched loader the argument is read only for the secure memory command, since reading an
// argument that the caller did not pass is undefined. A registered loader interprets the list by
// itself.
int VARL_STORE_vcontrol(VARL_STORE_HANDLE* ctx, int cmd, va_list args) {
    if (ctx == nullptr) return 0;
    if (!legacy(ctx)) {
        int* on = cmd == VARL_STORE_C_USE_SECMEM ? va_arg(args, int*) : nullptr;
        return fetched_control(ctx, cmd, on);
    }
    // A registered loader without a control function accepts each command as done.
    if (ctx->loader->l_ctrl == nullptr) return 1;
    va_list copy;
    // The loader works on a copy, so the caller's list is not advanced by what it reads.
    va_copy(copy, args);
    const int r = tamzel::call(ctx->loader->l_ctrl, lctx(ctx), cmd, copy);
    va_end(copy);
    return r;
}

// The control call with its argument in an array of the caller's words:
// the store's commands take at most one argument, a pointer, which a
// registered loader's control step reads from a list made of it here.
int varl_store_control_words(VARL_STORE_HANDLE* ctx, int cmd, const void* words) {
    if (ctx == nullptr) return 0;
    tamzel::fmt::Args args(words);
    // With no words there is no argument, and the command sees null.
    void* arg = words != nullptr ? const_cast<void*>(args.next_pointer()) : nullptr;
    if (!legacy(ctx)) return fetched_control(ctx, cmd, cmd == VARL_STORE_C_USE_SECMEM ? static_cast<int*>(arg) : nullptr);
    return VARL_STORE_control(ctx, cmd, arg);
}

int VARL_STORE_control(VARL_STORE_HANDLE* ctx, int cmd, ...) {
    va_list args;
    va_start(args, cmd);
    const int r = VARL_STORE_vcontrol(ctx, cmd, args);
    va_end(args);
    return r;
}

// Must be called before the first load. Kind 0 turns the filter off.
int VARL_STORE_expect(VARL_STORE_HANDLE* ctx, int kind) {
    if (ctx == nullptr || kind < 0 || kind > VARL_STORE_INFO_CRL) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    if (ctx->loading) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_LOADING_STARTED);
        return 0;
    }
    // Stored even if the loader cannot filter by itself, because loading checks each object
    // against it as well. Telling the loader merely spares it work, so one without that function
    // still gives success.
    ctx->expected = kind;
    if (legacy(ctx))
        return ctx->loader->l_expect != nullptr ? tamzel::call(ctx->loader->l_expect, lctx(ctx), kind) : 1;
    if (ctx->loader->set_ctx_params == nullptr) return 1;
    VARL_PARAM p[] = {VARL_PARAM_make_int("expect", &kind), VARL_PARAM_make_terminator()};
    return set_params(ctx, p) ? 1 : 0;
}

int VARL_STORE_can_search(VARL_STORE_HANDLE* ctx, int kind) {
    if (ctx == nullptr) return 0;
    if (legacy(ctx)) {
        if (ctx->loader->l_find == nullptr) return 0;
        // A registered find function is probed with a null context and a criterion that has only
        // its kind set. Such a function must therefore answer for the kind before it touches
        // either of them.
        VARL_STORE_SEARCH probe{};
        probe.kind = kind;
        return tamzel::call(ctx->loader->l_find, static_cast<VARL_STORE_LOADER_CTX*>(nullptr),
                            static_cast<const VARL_STORE_SEARCH*>(&probe));
    }
    if (ctx->loader->settable_ctx_params == nullptr) return 0;
    // A fetched loader is judged by the parameter names it says it can take, the same names a
    // search sends. For issuer and serial both must be there; for a fingerprint the digest name is
    // not required.
    const VARL_PARAM* known =
        tamzel::call(ctx->loader->settable_ctx_params, tamzel::codec::head_provctx(&ctx->loader->head));
    if (known == nullptr) return 0;
    auto has = [known](const char* key) { return VARL_PARAM_find_const(known, key) != nullptr; };
    switch (kind) {
        case VARL_STORE_SEARCH_BY_NAME: return has("subject") ? 1 : 0;
        case VARL_STORE_SEARCH_BY_ISSUER_SERIAL: return has("name") && has("serial") ? 1 : 0;
        case VARL_STORE_SEARCH_BY_KEY_FINGERPRINT: return has("fingerprint") ? 1 : 0;
        case VARL_STORE_SEARCH_BY_ALIAS: return has("alias") ? 1 : 0;
        default: return 0;
    }
}

// Like the expected kind, a criterion must be set before loading starts, as it shapes what the
// loader will return. It is checked in the order handle, loading state, criterion, and each has
// its own error.
int VARL_STORE_find(VARL_STORE_HANDLE* ctx, const VARL_STORE_SEARCH* search) {
    if (ctx == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (ctx->loading) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_LOADING_STARTED);
        return 0;
    }
    if (search == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (legacy(ctx)) {
        if (ctx->loader->l_find == nullptr) {
            VARL_RAISE(ERR_LIB_STORE, STORE_R_UNSUPPORTED_OPERATION);
            return 0;
        }
        return tamzel::call(ctx->loader->l_find, lctx(ctx), search);
    }
    if (ctx->loader->set_ctx_params == nullptr) {
        VARL_RAISE(ERR_LIB_STORE, STORE_R_UNSUPPORTED_OPERATION);
        return 0;
    }
    return find_with_params(ctx, search);
}

// Returns the next object that passes the filters, or null at the end or on an error; the caller
// tells these apart with the end and failure tests. The caller owns the object returned.
VARL_STORE_INFO* VARL_STORE_load_next(VARL_STORE_HANDLE* ctx) {
    if (ctx == nullptr) return nullptr;
    // Set even if the store turns out to be at its end, and from then on neither the expected kind
    // nor a search can be set.
    ctx->loading = true;
    while (!VARL_STORE_at_end(ctx)) {
        // Waiting results go out before the loader is asked again.
        VARL_STORE_INFO* info = take_pending(ctx);
        if (info == nullptr && legacy(ctx)) {
            info = tamzel::call(ctx->loader->l_load, lctx(ctx), ctx->pw.kind == VARL_PW_UI_METHOD ? ctx->pw.first.method : nullptr,
                                ctx->pw.kind == VARL_PW_UI_METHOD ? ctx->pw.second.data : nullptr);
        } else if (info == nullptr) {
            // The loader delivers its object through the callback into result.info, and its return
            // value tells only whether the step worked.
            VARL_STORE_RESULT result{nullptr, ctx};
            if (!tamzel::call(ctx->loader->load, ctx->loaderctx, &varl_store_handle_load_result,
                              static_cast<void*>(&result), &varl_pw_prompt_for_read, static_cast<void*>(&ctx->pw))) {
                // The callback may have stored an object before the loader reported failure, so it
                // is released here. A failed step at the end of the data is not recorded as an
                // error.
                VARL_STORE_INFO_release(result.info);
                if (!loader_at_end(ctx)) ctx->failed = true;
                return nullptr;
            }
            info = result.info;
            if (info == nullptr) continue;  // an object of a kind not wanted
        }
        if (info != nullptr && ctx->post_process != nullptr) {
            // The callback takes over the object and returns it, a replacement, or null to skip
            // it. On null nothing is released here, so the callback has to have done so.
            info = tamzel::call(ctx->post_process, info, ctx->post_process_data);
            if (info == nullptr) continue;
        }
        varl_pw_drop_cache(&ctx->pw);
        // Reached with null only for a registered loader that returned nothing; the call ends here
        // instead of trying again.
        if (info == nullptr) return nullptr;
        const int kind = VARL_STORE_INFO_get_kind(info);
        // Names pass whatever kind is expected, so a directory listing still yields entries for
        // the caller to open.
        if (ctx->expected != 0 && kind != VARL_STORE_INFO_NAME && kind != ctx->expected) {
            VARL_STORE_INFO_release(info);
            continue;
        }
        return info;
    }
    return nullptr;
}

// Results still pending keep the store open.
int VARL_STORE_at_end(VARL_STORE_HANDLE* ctx) {
    // A null handle counts as ended, so a loop that runs until the end stops.
    if (ctx == nullptr) return 1;
    return ctx->pending == nullptr && loader_at_end(ctx) ? 1 : 0;
}

// A registered loader keeps its own error state and is asked for it; for a fetched one the flag
// set during loading answers.
int VARL_STORE_failed(const VARL_STORE_HANDLE* ctx) {
    if (ctx == nullptr) return 0;
    if (legacy(ctx)) return tamzel::call(ctx->loader->l_error, lctx(ctx));
    return ctx->failed ? 1 : 0;
}

// Gives the loader's close result, or 1 if there was nothing to close. It also serves half-opened
// handles, which is why loader and context are checked.
int VARL_STORE_dispose(VARL_STORE_HANDLE* ctx) {
    if (ctx == nullptr) return 1;
    int r = 1;
    if (ctx->loader != nullptr && ctx->loaderctx != nullptr)
        r = legacy(ctx) ? tamzel::call(ctx->loader->l_close, lctx(ctx)) : tamzel::call(ctx->loader->close, ctx->loaderctx);
    while (VARL_STORE_INFO* info = take_pending(ctx)) VARL_STORE_INFO_release(info);
    // Comes after the close call, which still needs the loader's functions. For a registered
    // loader fetched is null and the handle holds no reference to give back.
    varl_store_loader_release(ctx->fetched);
    VARL_free(ctx->propq);
    varl_pw_reset(&ctx->pw);
    VARL_free(ctx);
    return r;
}

// The search keeps the pointer it is given and copies nothing, so the name must outlive the
// search. The same holds for the serial number, digest, fingerprint bytes and alias of the other
// kinds.
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_name(X509_NAME* name) {
    VARL_STORE_SEARCH* s = new_search(VARL_STORE_SEARCH_BY_NAME);
    if (s != nullptr) s->name = name;
    return s;
}

VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_issuer_serial(X509_NAME* name, const ASN1_INTEGER* serial) {
    VARL_STORE_SEARCH* s = new_search(VARL_STORE_SEARCH_BY_ISSUER_SERIAL);
    if (s != nullptr) {
        s->name = name;
        s->serial = serial;
    }
    return s;
}

VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_key_fingerprint(const EVP_MD* digest, const unsigned char* bytes, size_t len) {
    // With a digest the length must fit exactly, for example 32 bytes for SHA-256. Without one any
    // length is accepted, and the search goes by the bytes alone.
    if (digest != nullptr && len != static_cast<size_t>(EVP_MD_get_size(digest))) {
        VARL_RAISE_DATA(ERR_LIB_STORE, STORE_R_FINGERPRINT_SIZE_DOES_NOT_MATCH_DIGEST,
                        "%s size is %d, fingerprint size is %zu", EVP_MD_name_of(digest), EVP_MD_get_size(digest),
                        len);
        return nullptr;
    }
    VARL_STORE_SEARCH* s = new_search(VARL_STORE_SEARCH_BY_KEY_FINGERPRINT);
    if (s != nullptr) {
        s->digest = digest;
        s->bytes = bytes;
        s->len = len;
    }
    return s;
}

// The alias shares the bytes field with the fingerprint, its length not counting the closing zero.
// It must not be null, as its length is taken at once.
VARL_STORE_SEARCH* VARL_STORE_SEARCH_by_alias(const char* alias) {
    VARL_STORE_SEARCH* s = new_search(VARL_STORE_SEARCH_BY_ALIAS);
    if (s != nullptr) {
        s->bytes = reinterpret_cast<const unsigned char*>(alias);
        s->len = strlen(alias);
    }
    return s;
}

// Frees the criterion only; what it points to still belongs to the caller.
void VARL_STORE_SEARCH_release(VARL_STORE_SEARCH* search) { VARL_free(search); }

int VARL_STORE_SEARCH_get_kind(const VARL_STORE_SEARCH* c) { return c != nullptr ? c->kind : 0; }
X509_NAME* VARL_STORE_SEARCH_view_name(const VARL_STORE_SEARCH* c) { return c != nullptr ? c->name : nullptr; }
const ASN1_INTEGER* VARL_STORE_SEARCH_view_serial(const VARL_STORE_SEARCH* c) {
    return c != nullptr ? c->serial : nullptr;
}
// The length is written even for a null criterion, as 0, so the caller never reads an unset value.
const unsigned char* VARL_STORE_SEARCH_view_bytes(const VARL_STORE_SEARCH* c, size_t* length) {
    if (length != nullptr) *length = c != nullptr ? c->len : 0;
    return c != nullptr ? c->bytes : nullptr;
}
// Meant for an alias, which ends in a zero byte. Fingerprint bytes carry no such promise and need
// the length from the bytes view.
const char* VARL_STORE_SEARCH_view_text(const VARL_STORE_SEARCH* c) {
    return c != nullptr ? reinterpret_cast<const char*>(c->bytes) : nullptr;
}
const EVP_MD* VARL_STORE_SEARCH_view_digest(const VARL_STORE_SEARCH* c) { return c != nullptr ? c->digest : nullptr; }

}  // extern "C"
