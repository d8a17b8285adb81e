// The compression list: an id-ordered list of {id, name, method} entries,
// one per opener, made on first use. The built-in compression method of
// this system has no type, so the list starts empty; applications add
// methods of their own under ids of the private range 193-255.
#include "internal/ssl_impl.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "varnel/comp.h"
#include "varnel/err.h"

// Keeps one process-wide list of compression methods, built on the first call to SSL_COMP_methods.
// Adding checks the id against the list and then hands it a newly allocated entry; finding
// searches with a temporary key that carries just the id. The build runs once, so a list that was
// built and then released is not built again, and SSL_COMP_methods returns null until
// SSL_COMP_swap_methods installs another.
struct ssl_comp_st {
    int id;
    const char* name;
    const COMP_METHOD_TABLE* method;
};

namespace {

struct CompList {
    CRYPTO_ONCE_FLAG once;
    VARNEL_PTR_STACK* list;
};
TAMZEL_CELL(CompList, comp_list, {CRYPTO_ONCE_INIT, nullptr});

int ssl_comp_id_order(const void* const* a, const void* const* b) {
    // Reads nothing but the id, which is why a search key may leave its name and method null.
    return static_cast<const SSL_COMP*>(*a)->id - static_cast<const SSL_COMP*>(*b)->id;
}

// The name and method pointers are borrowed from the method table, so just the entry itself is
// freed. The table must outlive the entry.
void release_entry(void* e) { VARL_free(e); }

// The built-in method joins as id 1 only when it has a type.
void ssl_load_builtin_compressions() {
    comp_list->list = VARNEL_sk_create(&ssl_comp_id_order);
    const COMP_METHOD_TABLE* m = COMP_builtin_method();
    if (comp_list->list == nullptr || m == nullptr || COMP_METHOD_type_of(m) == 0) return;
    auto* e = static_cast<SSL_COMP*>(VARL_zalloc(sizeof(SSL_COMP)));
    if (e == nullptr) return;
    *e = {1, COMP_METHOD_name_of(m), m};
    if (!VARNEL_sk_append(comp_list->list, e)) VARL_free(e);
}

}  // namespace

extern "C" {

VARNEL_PTR_STACK* SSL_COMP_methods(void) {
    CRYPTO_once(&comp_list->once, &ssl_load_builtin_compressions);
    return comp_list->list;
}

VARNEL_PTR_STACK* SSL_COMP_swap_methods(VARNEL_PTR_STACK* methods) {
    // Fetching the old list first forces the one-time build to happen now; otherwise a later first
    // use would overwrite the list installed here. The old list passes to the caller.
    VARNEL_PTR_STACK* old = SSL_COMP_methods();
    comp_list->list = methods;
    return old;
}

void SSL_COMP_release_methods(void) {
    VARNEL_sk_release_all(comp_list->list, &release_entry);
    comp_list->list = nullptr;
}

// Returns 0 for success and 1 for failure, the reverse of most calls here. Ids 193 and 255 are
// accepted, 192 and 256 refused.
int SSL_COMP_add_compression_method(int id, const COMP_METHOD_TABLE* method) {
    if (method == nullptr || COMP_METHOD_type_of(method) == 0) return 1;
    if (id < 193 || id > 255) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_COMPRESSION_ID_NOT_WITHIN_PRIVATE_RANGE);
        return 1;
    }
    auto* e = static_cast<SSL_COMP*>(VARL_zalloc(sizeof(SSL_COMP)));
    if (e == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 1;
    }
    *e = {id, COMP_METHOD_name_of(method), method};
    VARNEL_PTR_STACK* list = SSL_COMP_methods();
    if (list == nullptr) {
        VARL_free(e);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 1;
    }
    // Until the append succeeds the entry belongs to this function, so each failure path frees it.
    if (VARNEL_sk_lookup(list, e) >= 0) {
        VARL_free(e);
        VARL_RAISE(ERR_LIB_SSL, SSL_R_DUPLICATE_COMPRESSION_ID);
        return 1;
    }
    if (!VARNEL_sk_append(list, e)) {
        VARL_free(e);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return 1;
    }
    return 0;
}

const char* SSL_COMP_name_of(const SSL_COMP* comp) { return comp != nullptr ? comp->name : nullptr; }

int SSL_COMP_id_of(const SSL_COMP* comp) { return comp != nullptr ? comp->id : -1; }

const char* SSL_COMP_method_name(const COMP_METHOD_TABLE* method) {
    return method != nullptr ? COMP_METHOD_name_of(method) : nullptr;
}

SSL_COMP* ssl_comp_find_by_id(VARNEL_PTR_STACK* list, int id) {
    // Id 0 means no compression in TLS, so it finds no entry.
    if (list == nullptr || id == 0) return nullptr;
    SSL_COMP key{id, nullptr, nullptr};
    const int i = VARNEL_sk_lookup(list, &key);
    return i >= 0 ? static_cast<SSL_COMP*>(VARNEL_sk_value(list, i)) : nullptr;
}

}  // extern "C"
