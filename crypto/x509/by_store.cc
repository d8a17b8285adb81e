// The store-URI lookup: certificates and CRLs loaded on demand from URIs
// opened through the URI store, searched by subject name.
#include "crypto/x509/x509_store_local.h"
#include "internal/threads.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"
#include "varnel/store.h"

namespace {

// Loads every certificate and CRL the URI gives into the store; names
// (containers such as directories) are entered while depth lasts. The
// result is that of the last object handled, 0 for an empty container.
int store_cache_objects(X509_LOOKUP* lookup, const char* uri, const VARL_STORE_SEARCH* criterion, int depth,
                        VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    VARL_STORE_HANDLE* ctx = VARL_STORE_open_ex(uri, libctx, propq, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (ctx == nullptr)
        return 0;
    if (criterion != nullptr)
        (void)VARL_STORE_find(ctx, criterion);  // a loader that cannot search delivers everything
    int ok = 0;
    for (;;) {
        VARL_STORE_INFO* info = VARL_STORE_load_next(ctx);
        if (info == nullptr)
            break;
        switch (VARL_STORE_INFO_get_kind(info)) {
        case VARL_STORE_INFO_NAME:
            // A name is opened as a URI of its own, one level down. by_store_find_subject_ex
            // starts with depth 1, so the entries of a directory are loaded but a name met inside
            // one of them gives 0. X509_CTRL_LOAD_STORE starts with depth 0, so the first name met
            // ends the load.
            ok = depth > 0 ? store_cache_objects(lookup, VARL_STORE_INFO_view_NAME(info), criterion, depth - 1,
                                                 libctx, propq)
                           : 0;
            break;
        case VARL_STORE_INFO_CERT:
            ok = X509_STORE_add_cert(lookup->store, VARL_STORE_INFO_view_CERT(info));
            break;
        case VARL_STORE_INFO_CRL:
            ok = X509_STORE_add_crl(lookup->store, VARL_STORE_INFO_view_CRL(info));
            break;
        default:
            // Any other kind counts as a failure and ends the loading of this URI; objects added
            // before it stay in the store.
            ok = 0;
            break;
        }
        // Released ahead of the test of ok, so that leaving the loop early does not leak the info.
        VARL_STORE_INFO_release(info);
        if (!ok)
            break;
    }
    VARL_STORE_dispose(ctx);
    return ok;
}

VARNEL_PTR_STACK* uris_of(X509_LOOKUP* lookup) { return static_cast<VARNEL_PTR_STACK*>(lookup->method_data); }

void by_store_release(X509_LOOKUP* lookup) {
    // The list owns its strings, copies made by by_store_control_ex, so they are freed with it.
    // The pointer is then cleared so that the lookup keeps no reference to the freed list.
    VARNEL_sk_release_all(uris_of(lookup), [](void* p) { VARL_free(p); });
    lookup->method_data = nullptr;
}

int by_store_control_ex(X509_LOOKUP* lookup, int cmd, const char* argp, long, char**, VARL_LIBRARY_CONTEXT* libctx,
                        const char* propq) {
    switch (cmd) {
    // Adding a URI just records a copy; nothing is opened until a subject is looked up. A null
    // argp selects the default location, and the call fails if that gives no URI either.
    case X509_CTRL_ADD_STORE: {
        tamzel::x509::DefaultLocation fallback(X509_cert_dir_env_name(), X509_default_cert_dir_name());
        const char* uri = argp != nullptr ? argp : fallback.get();
        char* copy = uri != nullptr ? VARL_strdup(uri) : nullptr;
        if (copy == nullptr)
            return 0;
        VARNEL_PTR_STACK* uris = uris_of(lookup);
        // A new list is attached before the append, so if the append fails the lookup still owns
        // the empty list and just the copy has to be freed.
        if (uris == nullptr && (uris = VARNEL_sk_create_empty()) != nullptr)
            lookup->method_data = uris;
        if (uris == nullptr || VARNEL_sk_append(uris, copy) <= 0) {
            VARL_free(copy);
            return 0;
        }
        return 1;
    }
    case X509_CTRL_LOAD_STORE:
        // Loads at once and without a search criterion, and does not record the URI for later
        // lookups.
        return store_cache_objects(lookup, argp, nullptr, 0, libctx, propq);
    default:
        return 0;
    }
}

int by_store_control(X509_LOOKUP* lookup, int cmd, const char* argp, long argl, char** ret) {
    return by_store_control_ex(lookup, cmd, argp, argl, ret, nullptr, nullptr);
}

int by_store_find_subject_ex(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret,
                             VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (type != X509_OBJ_CERT && type != X509_OBJ_CRL)
        return 0;
    VARL_STORE_SEARCH* criterion = VARL_STORE_SEARCH_by_name(const_cast<X509_NAME*>(name));
    if (criterion == nullptr)
        return 0;
    int ok = 0;
    VARNEL_PTR_STACK* uris = uris_of(lookup);
    // URIs are tried in the order they were added, up to the first whose load ends with success.
    // That success means objects were stored, not that the subject matched, hence the separate
    // search of the store below.
    for (int i = 0; i < VARNEL_sk_count(uris) && !ok; i++)
        ok = store_cache_objects(lookup, static_cast<const char*>(VARNEL_sk_value(uris, i)), criterion, 1, libctx,
                                 propq);
    VARL_STORE_SEARCH_release(criterion);
    if (!ok || lookup->store == nullptr)
        return 0;
    // The caller takes its own reference on what is found.
    X509_STORE* store = lookup->store;
    tamzel::LockGuard guard(store->lock);
    X509_OBJECT* hit = X509_OBJECT_find_by_subject(store->objs, type, name);
    if (hit == nullptr)
        return 0;
    ret->type = hit->type;
    ret->data = hit->data;
    return 1;
}

int by_store_find_subject(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret) {
    return by_store_find_subject_ex(lookup, type, name, ret, nullptr, nullptr);
}

// The entries are positional, so their order must follow the fields of X509_LOOKUP_METH.
const X509_LOOKUP_METH kStoreMethod = {
    const_cast<char*>("Load certs from STORE URIs"),
    nullptr,
    by_store_release,
    nullptr,
    nullptr,
    by_store_control,
    by_store_find_subject,
    nullptr,
    nullptr,
    nullptr,
    by_store_find_subject_ex,
    by_store_control_ex,
};

}  // namespace

extern "C" const X509_LOOKUP_METH* X509_LOOKUP_store_meth(void) { return &kStoreMethod; }
