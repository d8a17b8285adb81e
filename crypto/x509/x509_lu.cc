// The certificate store: a cache of certificates and CRLs kept sorted by
// type and name, the lookups that fill it on demand, and the retrieval
// functions a verification context uses.
#include <cstring>

#include "internal/call.h"
#include "internal/threads.h"
#include "internal/x509_holders.h"
#include "internal/x509_impl.h"
#include "internal/x509_store.h"

namespace {

// Keeps a store's certificates and CRLs in one list ordered by type and name, so that objects
// sharing a name form one run that binary search can find. Additions wrap the object in an entry
// holding a reference and insert it under the store lock unless an equal one is there. Context
// searches try the list and then the lookups, whose methods may add to the same list; the
// functions returning several objects therefore read the run from the list afterwards. Stores are
// reference counted and own their entries, lookups and parameters.
const X509_NAME* object_name(const X509_OBJECT* o) {
    switch (o->type) {
    case X509_OBJ_CERT:
        return X509_get0_subject(o->data.x509);
    case X509_OBJ_CRL:
        return X509_CRL_get0_issuer(o->data.crl);
    default:
        return nullptr;
    }
}

// Type first, then the subject (certificates) or issuer (CRLs).
int key_order(int type, const X509_NAME* name, const X509_OBJECT* o) {
    if (type != o->type)
        return type < o->type ? -1 : 1;
    // Entries of other types have no name to compare, so they all count as equal within their
    // type.
    if (type != X509_OBJ_CERT && type != X509_OBJ_CRL)
        return 0;
    return X509_NAME_compare(name, object_name(o));
}

// Sorting passes the addresses of list slots, hence the double pointer. It shares key_order with
// the binary search, since a list sorted by any other rule would be searched wrongly.
int x509_object_order(const void* const* a, const void* const* b) {
    auto* oa = static_cast<const X509_OBJECT*>(*a);
    auto* ob = static_cast<const X509_OBJECT*>(*b);
    return key_order(oa->type, object_name(oa), ob);
}

X509_OBJECT* at(const VARNEL_PTR_STACK* list, int i) { return static_cast<X509_OBJECT*>(VARNEL_sk_value(list, i)); }

// The first index whose entry does not order before the key (upper: the
// first that orders after it).
int bound(const VARNEL_PTR_STACK* list, int type, const X509_NAME* name, bool upper) {
    // For subjects A, B, B, C and key B, the lower bound narrows 0..4 to 0..2, 0..1 and 1..1 and
    // gives 1; the upper bound narrows it to 3..4 and 3..3 and gives 3. The difference, 2, is the
    // length of the run. An empty list gives 0.
    int lo = 0, hi = VARNEL_sk_count(list);
    while (lo < hi) {
        int mid = lo + (hi - lo) / 2;
        int c = key_order(type, name, at(list, mid));
        if (c > 0 || (upper && c == 0))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The run of entries of the type and name: its first index (-1 when none)
// and length. The list is sorted here only when someone else left it
// unsorted; the store keeps its own list sorted as it grows.
int run_of(VARNEL_PTR_STACK* list, int type, const X509_NAME* name, int* count) {
    *count = 0;
    if (list == nullptr || (type != X509_OBJ_CERT && type != X509_OBJ_CRL))
        return -1;
    // Sorting changes the list, so a store's list may only be searched under the store lock, even
    // by callers that only read.
    if (!VARNEL_sk_in_order(list))
        VARNEL_sk_order(list);
    int first = bound(list, type, name, false);
    int end = bound(list, type, name, true);
    if (first >= end)
        return -1;
    *count = end - first;
    return first;
}

// Inserts behind its equals, keeping the list sorted.
bool insert_sorted(VARNEL_PTR_STACK* list, X509_OBJECT* obj) {
    if (!VARNEL_sk_in_order(list))
        VARNEL_sk_order(list);
    int i = bound(list, obj->type, object_name(obj), true);
    if (VARNEL_sk_insert(list, obj, i) <= 0)
        return false;
    // The index came from the upper bound, so the order still holds. With the mark off, the next
    // search would sort the whole list again.
    list->sorted = 1;
    return true;
}

void object_release_held(X509_OBJECT* obj) {
    if (obj->type == X509_OBJ_CERT)
        X509_release(obj->data.x509);
    else if (obj->type == X509_OBJ_CRL)
        X509_CRL_release(obj->data.crl);
    // Marking the entry empty keeps a second release from dropping the same reference twice.
    obj->type = X509_OBJ_NONE;
    obj->data.ptr = nullptr;
}

void object_free(void* obj) { X509_OBJECT_release(static_cast<X509_OBJECT*>(obj)); }
void cert_free(void* x) { X509_release(static_cast<X509*>(x)); }
void crl_free(void* crl) { X509_CRL_release(static_cast<X509_CRL*>(crl)); }

// Returns 1 both for a new object and for one already in the store, so adding twice is no error.
// The entry takes a reference of its own, and the caller keeps the one it had.
int add_object(X509_STORE* store, int type, void* data) {
    if (store == nullptr || data == nullptr)
        return 0;
    X509_OBJECT* obj = X509_OBJECT_new();
    if (obj == nullptr)
        return 0;
    int held = type == X509_OBJ_CERT ? X509_OBJECT_hold_cert(obj, static_cast<X509*>(data))
                                     : X509_OBJECT_hold_crl(obj, static_cast<X509_CRL*>(data));
    if (!held) {
        X509_OBJECT_release(obj);
        return 0;
    }
    int ret = 1;
    bool added = false;
    {
        // Search and insertion share one lock; otherwise two threads could both miss the object
        // and both insert it.
        tamzel::LockGuard guard(store->lock);
        if (X509_OBJECT_find_match(store->objs, obj) == nullptr) {
            added = insert_sorted(store->objs, obj);
            ret = added ? 1 : 0;
        }
    }
    // Covers the duplicate as well as the failed insertion: in both cases the list did not take
    // the entry.
    if (!added)
        X509_OBJECT_release(obj);
    return ret;
}

}  // namespace

extern "C" {

// ---- store entries ----

X509_OBJECT* X509_OBJECT_new(void) {
    auto* obj = static_cast<X509_OBJECT*>(VARL_zalloc(sizeof(X509_OBJECT)));
    if (obj == nullptr)
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    return obj;
}

void X509_OBJECT_release(X509_OBJECT* obj) {
    if (obj == nullptr)
        return;
    object_release_held(obj);
    VARL_free(obj);
}

// Entries have no count of their own: this raises the count of the certificate or CRL inside. An
// empty entry has nothing to count and succeeds.
int X509_OBJECT_add_ref(X509_OBJECT* obj) {
    if (obj == nullptr)
        return 0;
    switch (obj->type) {
    case X509_OBJ_CERT:
        return X509_add_ref(obj->data.x509);
    case X509_OBJ_CRL:
        return X509_CRL_add_ref(obj->data.crl);
    default:
        return 1;
    }
}

X509* X509_OBJECT_get0_cert(const X509_OBJECT* obj) {
    return obj != nullptr && obj->type == X509_OBJ_CERT ? obj->data.x509 : nullptr;
}

X509_CRL* X509_OBJECT_get0_crl(const X509_OBJECT* obj) {
    return obj != nullptr && obj->type == X509_OBJ_CRL ? obj->data.crl : nullptr;
}

int X509_OBJECT_type(const X509_OBJECT* obj) { return obj != nullptr ? obj->type : X509_OBJ_NONE; }

int X509_OBJECT_hold_cert(X509_OBJECT* obj, X509* x) {
    // The new reference is taken before the old one is dropped, so holding the same certificate
    // again cannot free it, and a failure leaves the entry as it was.
    if (obj == nullptr || !X509_add_ref(x))
        return 0;
    object_release_held(obj);
    obj->type = X509_OBJ_CERT;
    obj->data.x509 = x;
    return 1;
}

int X509_OBJECT_hold_crl(X509_OBJECT* obj, X509_CRL* crl) {
    if (obj == nullptr || !X509_CRL_add_ref(crl))
        return 0;
    object_release_held(obj);
    obj->type = X509_OBJ_CRL;
    obj->data.crl = crl;
    return 1;
}

int X509_OBJECT_index_by_subject(VARNEL_PTR_STACK* list, int type, const X509_NAME* name) {
    int count = 0;
    return run_of(list, type, name, &count);
}

X509_OBJECT* X509_OBJECT_find_by_subject(VARNEL_PTR_STACK* list, int type, const X509_NAME* name) {
    int i = X509_OBJECT_index_by_subject(list, type, name);
    return i >= 0 ? at(list, i) : nullptr;
}

X509_OBJECT* X509_OBJECT_find_match(VARNEL_PTR_STACK* list, const X509_OBJECT* obj) {
    if (list == nullptr || obj == nullptr)
        return nullptr;
    int count = 0;
    // Equal names only narrow the search to the run; different certificates can share a subject,
    // so the objects themselves are compared next. An entry that is neither certificate nor CRL
    // gives -1 and ends without a match.
    int first = run_of(list, obj->type, object_name(obj), &count);
    for (int i = first; first >= 0 && i < first + count; i++) {
        X509_OBJECT* e = at(list, i);
        if (obj->type == X509_OBJ_CERT ? X509_compare(e->data.x509, obj->data.x509) == 0
                                       : X509_CRL_fingerprint_compare(e->data.crl, obj->data.crl) == 0)
            return e;
    }
    return nullptr;
}

// ---- the store ----

X509_STORE* X509_STORE_new(void) {
    auto* store = static_cast<X509_STORE*>(VARL_zalloc(sizeof(X509_STORE)));
    if (store == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    store->references = 1;
    bool ex = false;
    // The fields are filled in this order, and any not reached are still null from the zeroed
    // allocation, so the cleanup can hand all of them to the release functions. The ex data has no
    // pointer to show its state, hence the flag. The lock comes last, so the cleanup never has one
    // to destroy.
    if ((store->objs = VARNEL_sk_create(x509_object_order)) == nullptr ||
        (store->lookups = VARNEL_sk_create_empty()) == nullptr ||
        (store->param = X509_VERIFY_PARAM_new()) == nullptr ||
        !(ex = CRYPTO_init_ex_data(CRYPTO_EX_INDEX_X509_STORE, store, &store->ex_data) != 0) ||
        (store->lock = CRYPTO_lock_create()) == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        if (ex)
            CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509_STORE, store, &store->ex_data);
        X509_VERIFY_PARAM_release(store->param);
        VARNEL_sk_release(store->lookups);
        VARNEL_sk_release(store->objs);
        VARL_free(store);
        return nullptr;
    }
    store->objs->sorted = 1;
    return store;
}

void X509_STORE_release(X509_STORE* store) {
    int n = 0;
    // Only the call that brings the count to 0 goes on to free the store. If the count cannot be
    // changed, nothing is freed.
    if (store == nullptr || !CRYPTO_locked_add(&store->references, -1, &n, store->lock) || n > 0)
        return;
    // Lookups are stopped and released before the objects, parameters and lock go, since their
    // hooks can still reach the store through its pointer.
    for (int i = 0; i < VARNEL_sk_count(store->lookups); i++) {
        auto* lu = static_cast<X509_LOOKUP*>(VARNEL_sk_value(store->lookups, i));
        X509_LOOKUP_stop(lu);
        X509_LOOKUP_release(lu);
    }
    VARNEL_sk_release(store->lookups);
    VARNEL_sk_release_all(store->objs, object_free);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_X509_STORE, store, &store->ex_data);
    X509_VERIFY_PARAM_release(store->param);
    CRYPTO_lock_destroy(store->lock);
    VARL_free(store);
}

int X509_STORE_add_ref(X509_STORE* store) {
    int n = 0;
    if (store == nullptr || !CRYPTO_locked_add(&store->references, 1, &n, store->lock))
        return 0;
    // A new count of 1 would mean it was 0 before, so the store was already on its way out.
    return n > 1 ? 1 : 0;
}

// Needed around any use of the list from X509_STORE_get0_object_list, since other threads may
// insert into it or sort it. Each successful lock needs its unlock.
int X509_STORE_lock_objects(X509_STORE* store) { return store != nullptr && CRYPTO_lock_exclusive(store->lock); }

int X509_STORE_unlock_objects(X509_STORE* store) { return store != nullptr && CRYPTO_lock_release(store->lock); }

VARNEL_PTR_STACK* X509_STORE_get0_object_list(const X509_STORE* store) {
    return store != nullptr ? store->objs : nullptr;
}

int X509_STORE_add_flags(X509_STORE* store, unsigned long flags) {
    return X509_VERIFY_PARAM_add_flags(store->param, flags);
}

int X509_STORE_use_depth(X509_STORE* store, int depth) {
    X509_VERIFY_PARAM_use_depth(store->param, depth);
    return 1;
}

int X509_STORE_use_purpose(X509_STORE* store, int purpose) {
    return X509_VERIFY_PARAM_use_purpose(store->param, purpose);
}

int X509_STORE_use_trust(X509_STORE* store, int trust) { return X509_VERIFY_PARAM_use_trust(store->param, trust); }

int X509_STORE_copy_param(X509_STORE* store, const X509_VERIFY_PARAM* param) {
    return X509_VERIFY_PARAM_set1(store->param, param);
}

X509_VERIFY_PARAM* X509_STORE_get0_verify_param(const X509_STORE* store) { return store->param; }

int X509_STORE_put_ex_data(X509_STORE* store, int idx, void* data) {
    return CRYPTO_set_ex_data(&store->ex_data, idx, data);
}

void* X509_STORE_fetch_ex_data(const X509_STORE* store, int idx) { return CRYPTO_fetch_ex_data(&store->ex_data, idx); }

// Writes a setter and a getter for one hook: verify_chain gives X509_STORE_set_verify_chain and
// X509_STORE_get_verify_chain. The setters take no lock, so hooks belong in place before threads
// share the store.
#define X509_STORE_STEP(field, type)                                                    \
    void X509_STORE_set_##field(X509_STORE* store, type fn) { store->field = fn; }     \
    type X509_STORE_get_##field(const X509_STORE* store) { return store->field; }

X509_STORE_STEP(verify_chain, X509_STORE_CTX_verify_func)
X509_STORE_STEP(verify_callback, X509_STORE_CTX_verify_cb_func)
X509_STORE_STEP(find_issuer, X509_STORE_CTX_get_issuer_func)
X509_STORE_STEP(is_issued_by, X509_STORE_CTX_check_issued_func)
X509_STORE_STEP(revocation_check, X509_STORE_CTX_check_revocation_func)
X509_STORE_STEP(fetch_crl, X509_STORE_CTX_get_crl_func)
X509_STORE_STEP(crl_check, X509_STORE_CTX_check_crl_func)
X509_STORE_STEP(cert_crl_check, X509_STORE_CTX_cert_crl_func)
X509_STORE_STEP(policy_check, X509_STORE_CTX_check_policy_func)
X509_STORE_STEP(find_certs, X509_STORE_CTX_lookup_certs_func)
X509_STORE_STEP(find_crls, X509_STORE_CTX_lookup_crls_func)
X509_STORE_STEP(on_cleanup, X509_STORE_CTX_cleanup_func)

#undef X509_STORE_STEP

X509_STORE* X509_STORE_CTX_get0_owner(const X509_STORE_CTX* ctx) { return ctx->store; }

// ---- lookups ----

X509_LOOKUP* X509_LOOKUP_new(const X509_LOOKUP_METH* method) {
    auto* lu = static_cast<X509_LOOKUP*>(VARL_zalloc(sizeof(X509_LOOKUP)));
    if (lu == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    // Only the pointer is kept, so the method table has to outlive the lookup.
    lu->method = method;
    // When the create hook fails, the memory is freed directly: the destroy hook does not run for
    // a lookup that was never set up.
    if (method != nullptr && method->create != nullptr && !tamzel::call(method->create, lu)) {
        VARL_free(lu);
        return nullptr;
    }
    return lu;
}

void X509_LOOKUP_release(X509_LOOKUP* lookup) {
    if (lookup == nullptr)
        return;
    // The destroy hook runs while the lookup and its method_data pointer still exist, as it is the
    // place to free that data.
    if (lookup->method != nullptr && lookup->method->destroy != nullptr)
        tamzel::call(lookup->method->destroy, lookup);
    VARL_free(lookup);
}

X509_LOOKUP* X509_STORE_add_lookup(X509_STORE* store, const X509_LOOKUP_METH* method) {
    // A store has at most one lookup per method here, so repeated calls return the same one, still
    // owned by the store and not for the caller to release.
    for (int i = 0; i < VARNEL_sk_count(store->lookups); i++) {
        auto* lu = static_cast<X509_LOOKUP*>(VARNEL_sk_value(store->lookups, i));
        if (lu->method == method)
            return lu;
    }
    X509_LOOKUP* lu = X509_LOOKUP_new(method);
    if (lu == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    lu->store = store;
    if (VARNEL_sk_append(store->lookups, lu) <= 0) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        X509_LOOKUP_release(lu);
        return nullptr;
    }
    return lu;
}

int X509_LOOKUP_start(X509_LOOKUP* lookup) {
    if (lookup == nullptr || lookup->method == nullptr)
        return 0;
    // A method without this hook has nothing to start, which counts as success; a lookup without a
    // method counts as failure.
    return lookup->method->start != nullptr ? tamzel::call(lookup->method->start, lookup) : 1;
}

int X509_LOOKUP_stop(X509_LOOKUP* lookup) {
    if (lookup == nullptr || lookup->method == nullptr)
        return 0;
    return lookup->method->stop != nullptr ? tamzel::call(lookup->method->stop, lookup) : 1;
}

int X509_LOOKUP_control_ex(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret,
                           VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (lookup == nullptr || lookup->method == nullptr)
        return -1;
    const X509_LOOKUP_METH* m = lookup->method;
    // The extended hook wins. A method with only the plain hook works too, but never sees the
    // library context and property query. With neither, any command reports 1, so success does not
    // prove that something acted on it.
    if (m->control_ex != nullptr)
        return tamzel::call(m->control_ex, lookup, cmd, argc, argl, ret, libctx, propq);
    if (m->control != nullptr)
        return tamzel::call(m->control, lookup, cmd, argc, argl, ret);
    return 1;
}

int X509_LOOKUP_control(X509_LOOKUP* lookup, int cmd, const char* argc, long argl, char** ret) {
    return X509_LOOKUP_control_ex(lookup, cmd, argc, argl, ret, nullptr, nullptr);
}

int X509_LOOKUP_find_by_subject_ex(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret,
                                   VARL_LIBRARY_CONTEXT* libctx, const char* propq) {
    if (lookup == nullptr || lookup->method == nullptr)
        return 0;
    const X509_LOOKUP_METH* m = lookup->method;
    if (m->find_by_subject_ex != nullptr)
        return tamzel::call(m->find_by_subject_ex, lookup, type, name, ret, libctx, propq);
    if (m->find_by_subject != nullptr)
        return tamzel::call(m->find_by_subject, lookup, type, name, ret);
    return 0;
}

int X509_LOOKUP_find_by_subject(X509_LOOKUP* lookup, int type, const X509_NAME* name, X509_OBJECT* ret) {
    return X509_LOOKUP_find_by_subject_ex(lookup, type, name, ret, nullptr, nullptr);
}

int X509_LOOKUP_find_by_issuer_serial(X509_LOOKUP* lookup, int type, const X509_NAME* name,
                                      const ASN1_INTEGER* serial, X509_OBJECT* ret) {
    // A missing hook is treated as not found, so methods need to supply just the searches they
    // support.
    if (lookup == nullptr || lookup->method == nullptr || lookup->method->find_by_issuer_serial == nullptr)
        return 0;
    return tamzel::call(lookup->method->find_by_issuer_serial, lookup, type, name, serial, ret);
}

int X509_LOOKUP_find_by_fingerprint(X509_LOOKUP* lookup, int type, const unsigned char* bytes, int len,
                                    X509_OBJECT* ret) {
    if (lookup == nullptr || lookup->method == nullptr || lookup->method->find_by_fingerprint == nullptr)
        return 0;
    return tamzel::call(lookup->method->find_by_fingerprint, lookup, type, bytes, len, ret);
}

int X509_LOOKUP_find_by_alias(X509_LOOKUP* lookup, int type, const char* str, int len, X509_OBJECT* ret) {
    if (lookup == nullptr || lookup->method == nullptr || lookup->method->find_by_alias == nullptr)
        return 0;
    return tamzel::call(lookup->method->find_by_alias, lookup, type, str, len, ret);
}

int X509_LOOKUP_set0_data(X509_LOOKUP* lookup, void* data) {
    lookup->method_data = data;
    return 1;
}

void* X509_LOOKUP_get0_data(const X509_LOOKUP* lookup) { return lookup->method_data; }

X509_STORE* X509_LOOKUP_get0_store(const X509_LOOKUP* lookup) { return lookup->store; }

// ---- lookup methods made at run time ----

X509_LOOKUP_METH* X509_LOOKUP_meth_new(const char* name) {
    // The table starts out zeroed, so hooks never set are null and take the defaults of the
    // dispatching functions. The name is copied, so the caller's string may go away.
    auto* m = static_cast<X509_LOOKUP_METH*>(VARL_zalloc(sizeof(X509_LOOKUP_METH)));
    if (m != nullptr && (m->name = VARL_strdup(name != nullptr ? name : "")) == nullptr) {
        VARL_free(m);
        m = nullptr;
    }
    if (m == nullptr)
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
    return m;
}

// Lookups keep a plain pointer to their method, so release it only after every store using it.
// Meant for tables from X509_LOOKUP_meth_new, whose name is allocated.
void X509_LOOKUP_meth_release(X509_LOOKUP_METH* method) {
    if (method != nullptr)
        VARL_free(method->name);
    VARL_free(method);
}

// There is no slot for control_ex or find_by_subject_ex, so methods built this way are reached
// through the plain hooks, without library context.
#define X509_LOOKUP_METH_SLOT(slot, type)                                                       \
    int X509_LOOKUP_meth_set_##slot(X509_LOOKUP_METH* method, type fn) {                        \
        method->slot = fn;                                                                       \
        return 1;                                                                                \
    }                                                                                            \
    type X509_LOOKUP_meth_get_##slot(const X509_LOOKUP_METH* method) { return method->slot; }

X509_LOOKUP_METH_SLOT(create, X509_LOOKUP_create_func)
X509_LOOKUP_METH_SLOT(destroy, X509_LOOKUP_destroy_func)
X509_LOOKUP_METH_SLOT(start, X509_LOOKUP_start_func)
X509_LOOKUP_METH_SLOT(stop, X509_LOOKUP_stop_func)
X509_LOOKUP_METH_SLOT(control, X509_LOOKUP_control_func)
X509_LOOKUP_METH_SLOT(find_by_subject, X509_LOOKUP_find_by_subject_func)
X509_LOOKUP_METH_SLOT(find_by_issuer_serial, X509_LOOKUP_find_by_issuer_serial_func)
X509_LOOKUP_METH_SLOT(find_by_fingerprint, X509_LOOKUP_find_by_fingerprint_func)
X509_LOOKUP_METH_SLOT(find_by_alias, X509_LOOKUP_find_by_alias_func)

#undef X509_LOOKUP_METH_SLOT

// ---- adding and retrieving ----

int X509_STORE_add_cert(X509_STORE* store, X509* x) {
    if (!add_object(store, X509_OBJ_CERT, x)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int X509_STORE_add_crl(X509_STORE* store, X509_CRL* crl) {
    if (!add_object(store, X509_OBJ_CRL, crl)) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

VARNEL_PTR_STACK* X509_STORE_get1_all_certs(X509_STORE* store) {
    if (store == nullptr) {
        VARL_RAISE(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    // The caller gets a list with its own references, empty when the store has no certificates;
    // null means failure.
    VARNEL_PTR_STACK* out = VARNEL_sk_create_empty();
    if (out == nullptr)
        return nullptr;
    tamzel::LockGuard guard(store->lock);
    for (int i = 0; i < VARNEL_sk_count(store->objs); i++) {
        X509* x = X509_OBJECT_get0_cert(at(store->objs, i));
        if (x != nullptr && !X509_add_cert(out, x, X509_ADD_UP_REF)) {
            VARNEL_sk_release_all(out, cert_free);
            return nullptr;
        }
    }
    return out;
}

int X509_STORE_CTX_find_by_subject(const X509_STORE_CTX* ctx, int type, const X509_NAME* name, X509_OBJECT* ret) {
    X509_STORE* store = ctx != nullptr ? ctx->store : nullptr;
    if (store == nullptr || ret == nullptr)
        return 0;
    X509_OBJECT found{};
    {
        // The lock is given up before the lookups run, because a method that adds what it finds to
        // the store takes the same lock.
        tamzel::LockGuard guard(store->lock);
        if (X509_OBJECT* hit = X509_OBJECT_find_by_subject(store->objs, type, name))
            found = *hit;
    }
    // CRLs ask the lookups first, so that new CRL files reach the cache.
    if (found.type == X509_OBJ_NONE || type == X509_OBJ_CRL) {
        // The first lookup with a hit wins. A CRL already in the cache stays the answer when no
        // lookup finds one.
        for (int i = 0; i < VARNEL_sk_count(store->lookups); i++) {
            X509_OBJECT tmp{};
            auto* lu = static_cast<X509_LOOKUP*>(VARNEL_sk_value(store->lookups, i));
            if (X509_LOOKUP_find_by_subject_ex(lu, type, name, &tmp, ctx->libctx, ctx->propq)) {
                found = tmp;
                break;
            }
        }
    }
    if (found.type == X509_OBJ_NONE || !X509_OBJECT_add_ref(&found))
        return 0;
    // Whatever ret held before is overwritten without release, so callers pass an empty entry. The
    // reference taken just above now belongs to them.
    ret->type = found.type;
    ret->data = found.data;
    return 1;
}

X509_OBJECT* X509_STORE_CTX_new_object_by_subject(const X509_STORE_CTX* ctx, int type, const X509_NAME* name) {
    X509_OBJECT* obj = X509_OBJECT_new();
    if (obj != nullptr && !X509_STORE_CTX_find_by_subject(ctx, type, name, obj)) {
        X509_OBJECT_release(obj);
        obj = nullptr;
    }
    return obj;
}

// Returns 1 with a counted reference in issuer, 0 when no candidate passes the issuer test, and -1
// on failure. The quick path tries the one hit from the subject search, which also lets the
// lookups fill the cache; the slow path goes through the cached certificates with that name.
int X509_STORE_CTX_find_issuer(X509** issuer, X509_STORE_CTX* ctx, X509* x) {
    X509_OBJECT* obj = X509_OBJECT_new();
    if (obj == nullptr)
        return -1;
    *issuer = nullptr;
    const X509_NAME* xn = X509_get0_issuer(x);
    // Without an issuer test, a matching name is taken as enough.
    auto issued = [ctx, x](X509* cand) {
        return ctx->check_issued == nullptr || tamzel::call(ctx->check_issued, ctx, x, cand) != 0;
    };
    if (!X509_STORE_CTX_find_by_subject(ctx, X509_OBJ_CERT, xn, obj)) {
        X509_OBJECT_release(obj);
        return 0;
    }
    X509* cand = obj->data.x509;
    if (issued(cand) && X509_STORE_CTX_time_valid(ctx, cand, -1)) {
        *issuer = cand;  // keeps the reference the retrieval took
        // Frees just the entry; X509_OBJECT_release would also drop the reference now owned by the
        // caller.
        VARL_free(obj);
        return 1;
    }
    X509_OBJECT_release(obj);
    X509_STORE* store = ctx->store;
    if (store == nullptr)
        return 0;
    int ret = 0;
    tamzel::LockGuard guard(store->lock);
    int count = 0;
    int first = run_of(store->objs, X509_OBJ_CERT, xn, &count);
    for (int i = first; first >= 0 && i < first + count; i++) {
        X509* c = at(store->objs, i)->data.x509;
        if (!issued(c))
            continue;
        ret = 1;
        if (X509_STORE_CTX_time_valid(ctx, c, -1)) {
            *issuer = c;
            break;
        }
        // No candidate so far is valid now, so the one that ends last is kept as a fallback. With
        // end times 10, 30 and 20, the second replaces the first and the third does not replace
        // it.
        if (*issuer == nullptr ||
            ASN1_TIME_compare_times(X509_get0_not_after(c), X509_get0_not_after(*issuer)) > 0)
            *issuer = c;
    }
    // The pick is borrowed from the list, so its reference is taken while the guard still holds
    // the lock.
    if (*issuer != nullptr && !X509_add_ref(*issuer)) {
        *issuer = nullptr;
        return -1;
    }
    return ret;
}

VARNEL_PTR_STACK* X509_STORE_CTX_find_certs(X509_STORE_CTX* ctx, const X509_NAME* name) {
    X509_STORE* store = ctx != nullptr ? ctx->store : nullptr;
    if (store == nullptr)
        return nullptr;
    int count = 0;
    CRYPTO_lock_exclusive(store->lock);
    int first = run_of(store->objs, X509_OBJ_CERT, name, &count);
    if (first < 0) {
        // X509_STORE_CTX_find_by_subject takes this lock itself, so it has to be free before the
        // call.
        CRYPTO_lock_release(store->lock);
        X509_OBJECT* obj = X509_OBJECT_new();
        if (obj == nullptr)
            return nullptr;
        int found = X509_STORE_CTX_find_by_subject(ctx, X509_OBJ_CERT, name, obj);
        // The hit itself is not needed: the call served to let lookups fill the cache, which is
        // searched again below.
        X509_OBJECT_release(obj);
        if (!found)
            return nullptr;
        CRYPTO_lock_exclusive(store->lock);
        first = run_of(store->objs, X509_OBJ_CERT, name, &count);
    }
    // A lookup may find a certificate without adding it to the store; the second search then comes
    // up empty and the result is null.
    VARNEL_PTR_STACK* out = first >= 0 ? VARNEL_sk_create_empty() : nullptr;
    for (int i = first; out != nullptr && i < first + count; i++) {
        if (!X509_add_cert(out, at(store->objs, i)->data.x509, X509_ADD_UP_REF)) {
            VARNEL_sk_release_all(out, cert_free);
            out = nullptr;
        }
    }
    CRYPTO_lock_release(store->lock);
    return out;
}

VARNEL_PTR_STACK* X509_STORE_CTX_find_crls(const X509_STORE_CTX* ctx, const X509_NAME* name) {
    X509_STORE* store = ctx != nullptr ? ctx->store : nullptr;
    VARNEL_PTR_STACK* out = VARNEL_sk_create_empty();
    X509_OBJECT* obj = X509_OBJECT_new();
    // The subject search comes first even when CRLs are cached, because for CRLs it asks the
    // lookups and so can bring newer ones into the list.
    if (out == nullptr || obj == nullptr || store == nullptr ||
        !X509_STORE_CTX_find_by_subject(ctx, X509_OBJ_CRL, name, obj)) {
        VARNEL_sk_release(out);
        X509_OBJECT_release(obj);
        return nullptr;
    }
    X509_OBJECT_release(obj);
    tamzel::LockGuard guard(store->lock);
    int count = 0;
    int first = run_of(store->objs, X509_OBJ_CRL, name, &count);
    if (first < 0) {
        VARNEL_sk_release(out);
        return nullptr;
    }
    for (int i = first; i < first + count; i++) {
        X509_CRL* crl = at(store->objs, i)->data.crl;
        bool held = X509_CRL_add_ref(crl) != 0;
        if (!held || VARNEL_sk_append(out, crl) <= 0) {
            // A CRL whose append failed is in no list, so its reference is dropped separately
            // before the list releases the others.
            if (held)
                X509_CRL_release(crl);
            VARNEL_sk_release_all(out, crl_free);
            return nullptr;
        }
    }
    return out;
}

}  // extern "C"
