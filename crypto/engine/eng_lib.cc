// Engine objects: the record, its structural and functional references,
// the engine list, lookup by id, controls and the key loaders.
#include <cstring>

#include "internal/engine_impl.h"
#include "internal/init_impl.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/err.h"
#include "internal/init.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/stack.h"
#include "internal/runtime.h"
#include "varnel/pkey_asn1.h"
#include "varnel/err.h"

namespace tamzel::engine {

namespace {

struct Globals {
    CRYPTO_ONCE_FLAG once;
    int lock_ok;
    CRYPTO_SHARED_LOCK* lock;
    ENGINE* head;
    ENGINE* tail;
    ENGINE* dyn_head;
    ENGINE* dyn_tail;
    VARNEL_PTR_STACK* cleanups;  // of CleanupItem
    int static_token;
};
TAMZEL_CELL(Globals, g, {});

struct CleanupItem {
    void (*fn)(void);
};

void make_lock() {
    g->lock = CRYPTO_lock_create();
    g->lock_ok = g->lock != nullptr;
}

}  // namespace

CRYPTO_SHARED_LOCK* global_lock() { return g->lock; }

bool lock_setup(const char* func) {
    if (!CRYPTO_once(&g->once, &make_lock) || !g->lock_ok) {
        VARL_RAISE_AS(func, ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
        return false;
    }
    return true;
}

namespace {

void raise_null(const char* func) { VARL_RAISE_AS(func, ERR_LIB_ENGINE, ERR_R_PASSED_NULL_PARAMETER); }

bool in_list(const ENGINE* e) {
    for (const ENGINE* it = g->head; it; it = it->next)
        if (it == e) return true;
    return false;
}

void engine_list_clear() {
    Locked hold;
    while (ENGINE* e = g->head) {
        g->head = e->next;
        if (g->head) g->head->prev = nullptr;
        else g->tail = nullptr;
        e->prev = e->next = nullptr;
        engine_release_ref(e, 0);
    }
}

int cleanup_push(void (*f)(void), bool front) {
    if (!g->cleanups && !(g->cleanups = Stack<CleanupItem>::create())) return 0;
    auto* item = static_cast<CleanupItem*>(VARL_malloc(sizeof(CleanupItem)));
    if (!item) {
        VARL_RAISE_AS("int_cleanup_item", ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    item->fn = f;
    int ok = front ? Stack<CleanupItem>::insert(g->cleanups, item, 0) : Stack<CleanupItem>::append(g->cleanups, item);
    if (!ok) {
        VARL_free(item);
        return 0;
    }
    return 1;
}

// Appends `e` to the list (lock held); 0 with the reason already raised.
int list_add(ENGINE* e) {
    if (!g->head) {
        if (g->tail) {
            VARL_RAISE_AS("engine_list_add", ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
            return 0;
        }
        g->head = e;
        e->prev = nullptr;
        cleanup_push(&engine_list_clear, false);
    } else {
        for (const ENGINE* it = g->head; it; it = it->next) {
            if (std::strcmp(it->id, e->id) == 0) {
                VARL_RAISE_AS("engine_list_add", ERR_LIB_ENGINE, ENGINE_R_CONFLICTING_ENGINE_ID);
                return 0;
            }
        }
        if (!g->tail || g->tail->next) {
            VARL_RAISE_AS("engine_list_add", ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
            return 0;
        }
        g->tail->next = e;
        e->prev = g->tail;
    }
    e->next = nullptr;
    g->tail = e;
    e->struct_refs++;
    return 1;
}

// The head or tail of the list with a new structural reference.
ENGINE* list_end(ENGINE* Globals::*end, const char* func) {
    if (!lock_setup(func)) return nullptr;
    Locked hold;
    if (!hold) return nullptr;
    ENGINE* e = (*g).*end;
    if (e) e->struct_refs++;
    return e;
}

// A neighbour of `e` with a new structural reference; `e` is released.
ENGINE* neighbour(ENGINE* e, ENGINE* ENGINE::*link, const char* func) {
    if (!e) {
        raise_null(func);
        return nullptr;
    }
    ENGINE* r = nullptr;
    {
        Locked hold;
        if (!hold) return nullptr;
        r = e->*link;
        if (r) r->struct_refs++;
    }
    ENGINE_release(e);
    return r;
}

// Parses a base-10 signed long; false when nothing or trailing characters.
bool parse_long(const char* s, long* out) {
    const char* p = s;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\f' || *p == '\v') ++p;
    bool neg = false;
    if (*p == '+' || *p == '-') neg = *p++ == '-';
    if (*p < '0' || *p > '9') return false;
    unsigned long v = 0;
    constexpr unsigned long kMax = static_cast<unsigned long>(~0UL >> 1);
    bool over = false;
    for (; *p >= '0' && *p <= '9'; ++p) {
        unsigned d = static_cast<unsigned>(*p - '0');
        if (v > (kMax - d) / 10) over = true;
        else v = v * 10 + d;
    }
    if (*p || over) return false;
    *out = neg ? -static_cast<long>(v) : static_cast<long>(v);
    return true;
}

// The built-in command-table queries 11 to 18.
int table_query(ENGINE* e, int cmd, long i, void* p) {
    const ENGINE_CMD_DEF* t = e->cmd_table;
    auto ends = [](const ENGINE_CMD_DEF* r) { return r->cmd_num == 0 || r->cmd_name == nullptr; };
    bool empty = !t || ends(t);
    if (cmd == ENGINE_CTRL_GET_FIRST_CMD_TYPE) return empty ? 0 : static_cast<int>(t->cmd_num);
    if (cmd == ENGINE_CTRL_GET_CMD_FROM_NAME) {
        if (!p) {
            raise_null("int_ctrl_helper");
            return -1;
        }
        for (const ENGINE_CMD_DEF* r = t; r && !ends(r); ++r)
            if (std::strcmp(r->cmd_name, static_cast<const char*>(p)) == 0) return static_cast<int>(r->cmd_num);
        VARL_RAISE_AS("int_ctrl_helper", ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NAME);
        return -1;
    }
    if ((cmd == ENGINE_CTRL_GET_NAME_FROM_CMD || cmd == ENGINE_CTRL_GET_DESC_FROM_CMD) && !p) {
        raise_null("int_ctrl_helper");
        return -1;
    }
    const ENGINE_CMD_DEF* r = t;
    if (r) {
        while (!ends(r) && r->cmd_num < static_cast<unsigned long>(i)) ++r;
    }
    if (!r || ends(r) || r->cmd_num != static_cast<unsigned long>(i)) {
        VARL_RAISE_AS("int_ctrl_helper", ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NUMBER);
        return -1;
    }
    const char* desc = r->cmd_desc ? r->cmd_desc : "";
    switch (cmd) {
    case ENGINE_CTRL_GET_NEXT_CMD_TYPE:
        ++r;
        return ends(r) ? 0 : static_cast<int>(r->cmd_num);
    case ENGINE_CTRL_GET_NAME_LEN_FROM_CMD:
        return static_cast<int>(std::strlen(r->cmd_name));
    case ENGINE_CTRL_GET_NAME_FROM_CMD: {
        size_t n = std::strlen(r->cmd_name);
        std::memcpy(p, r->cmd_name, n + 1);
        return static_cast<int>(n);
    }
    case ENGINE_CTRL_GET_DESC_LEN_FROM_CMD:
        return static_cast<int>(std::strlen(desc));
    case ENGINE_CTRL_GET_DESC_FROM_CMD: {
        size_t n = std::strlen(desc);
        std::memcpy(p, desc, n + 1);
        return static_cast<int>(n);
    }
    case ENGINE_CTRL_GET_CMD_FLAGS:
        return static_cast<int>(r->cmd_flags);
    default:
        break;
    }
    VARL_RAISE_AS("int_ctrl_helper", ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
    return -1;
}

// Looks a command name up; <= 0 when the engine does not know it.
int command_number(ENGINE* e, const char* name) {
    if (!e->ctrl) return 0;
    return ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FROM_NAME, 0, const_cast<char*>(name), nullptr);
}

// The number of the command `name`, or 0 when there is none; then `*done`
// is the caller's result: an unknown optional command succeeds and leaves
// the caller's error queue as it was.
int named_command(ENGINE* e, const char* name, int optional, const char* func, int* done) {
    *done = 0;
    if (!e || !name) {
        raise_null(func);
        return 0;
    }
    ERR_place_mark();
    int num = command_number(e, name);
    if (num > 0) {
        ERR_drop_last_mark();
        return num;
    }
    if (optional) {
        ERR_unwind_to_mark();
        *done = 1;
        return 0;
    }
    ERR_drop_last_mark();
    VARL_RAISE_AS(func, ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NAME);
    return 0;
}

}  // namespace

}  // namespace tamzel::engine

using namespace tamzel::engine;
using tamzel::Stack;

namespace {

// The common entry checks of the loaders: 0 when the loader may not run.
template <class F>
F usable_loader(ENGINE* e, F ENGINE::*field, const char* func) {
    if (!e) {
        raise_null(func);
        return nullptr;
    }
    int funct = 0;
    {
        Locked hold;
        if (!hold) return nullptr;
        funct = e->funct_refs;
    }
    if (funct == 0) {
        VARL_RAISE_AS(func, ERR_LIB_ENGINE, ENGINE_R_NOT_INITIALISED);
        return nullptr;
    }
    if (!(e->*field)) {
        VARL_RAISE_AS(func, ERR_LIB_ENGINE, ENGINE_R_NO_LOAD_FUNCTION);
        return nullptr;
    }
    return e->*field;
}

}  // namespace

extern "C" {

ENGINE* ENGINE_new(void) {
    if (!lock_setup("ENGINE_new")) return nullptr;
    auto* e = static_cast<ENGINE*>(VARL_zalloc(sizeof(ENGINE)));
    if (!e) {
        VARL_RAISE(ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    e->struct_refs = 1;
    if (!CRYPTO_init_ex_data(CRYPTO_EX_INDEX_ENGINE, e, &e->ex_data)) {
        VARL_free(e);
        VARL_RAISE(ERR_LIB_ENGINE, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    return e;
}

int ENGINE_up_ref(ENGINE* e) {
    if (!e) {
        raise_null(__func__);
        return 0;
    }
    int now = 0;
    CRYPTO_locked_add(&e->struct_refs, 1, &now, global_lock());
    return 1;
}

void engine_free_pkey_methods(ENGINE* e) {
    const int* nids = nullptr;
    if (e->pkey_method_selector) {
        int n = tamzel::call(e->pkey_method_selector, e, static_cast<EVP_PKEY_METH_OPS**>(nullptr), &nids, 0);
        for (int i = 0; i < n && nids; ++i) {
            EVP_PKEY_METH_OPS* m = nullptr;
            if (tamzel::call(e->pkey_method_selector, e, &m, static_cast<const int**>(nullptr), nids[i]) && m)
                EVP_PKEY_meth_release(m);
        }
    }
    nids = nullptr;
    if (e->pkey_asn1_selector) {
        int n = tamzel::call(e->pkey_asn1_selector, e, static_cast<EVP_PKEY_ASN1_OPS**>(nullptr), &nids, 0);
        for (int i = 0; i < n && nids; ++i) {
            EVP_PKEY_ASN1_OPS* m = nullptr;
            if (tamzel::call(e->pkey_asn1_selector, e, &m, static_cast<const int**>(nullptr), nids[i]) && m)
                EVP_PKEY_asn1_destroy(m);
        }
    }
}

int engine_release_ref(ENGINE* e, int take_lock) {
    if (!e) return 1;
    int now = 0;
    if (take_lock) {
        CRYPTO_locked_add(&e->struct_refs, -1, &now, global_lock());
    } else {
        now = --e->struct_refs;
    }
    if (now > 0) return 1;
    if (take_lock) {
        Locked hold;
        engine_tables_forget_locked(e);
    } else {
        engine_tables_forget_locked(e);
    }
    engine_free_pkey_methods(e);
    if (e->destroy) tamzel::call(e->destroy, e);
    engine_dyn_list_remove(e, take_lock);
    CRYPTO_release_ex_data(CRYPTO_EX_INDEX_ENGINE, e, &e->ex_data);
    VARL_free(e);
    return 1;
}

int ENGINE_release(ENGINE* e) { return engine_release_ref(e, 1); }

int engine_init_locked(ENGINE* e) {
    int r = 1;
    if (e->funct_refs == 0 && e->init) {
        r = tamzel::call(e->init, e);
        if (r == 0) return 0;
    }
    e->funct_refs++;
    e->struct_refs++;
    return r;
}

int ENGINE_init(ENGINE* e) {
    if (!e) {
        raise_null(__func__);
        return 0;
    }
    if (!lock_setup(__func__)) return 0;
    if (!CRYPTO_lock_exclusive(global_lock())) return 0;
    int r = engine_init_locked(e);
    CRYPTO_lock_release(global_lock());
    return r;
}

int engine_unlocked_finish(ENGINE* e, int release_during_callback) {
    int r = 1;
    e->funct_refs--;
    if (e->funct_refs == 0 && e->finish) {
        if (release_during_callback) CRYPTO_lock_release(global_lock());
        r = tamzel::call(e->finish, e);
        if (release_during_callback && !CRYPTO_lock_exclusive(global_lock())) return 0;
        if (r == 0) return 0;
    }
    engine_release_ref(e, 0);
    return r;
}

int ENGINE_finish(ENGINE* e) {
    if (!e) return 1;
    if (!CRYPTO_lock_exclusive(global_lock())) return 0;
    int r = engine_unlocked_finish(e, 1);
    CRYPTO_lock_release(global_lock());
    if (r == 0) VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_FINISH_FAILED);
    return r;
}

int ENGINE_add(ENGINE* e) {
    if (!e) {
        raise_null(__func__);
        return 0;
    }
    if (!e->id || !e->name) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_ID_OR_NAME_MISSING);
        return 0;
    }
    Locked hold;
    if (!hold) return 0;
    if (!list_add(e)) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        return 0;
    }
    return 1;
}

int ENGINE_remove(ENGINE* e) {
    if (!e) {
        raise_null(__func__);
        return 0;
    }
    Locked hold;
    if (!hold) return 0;
    if (!in_list(e)) {
        VARL_RAISE_AS("engine_list_remove", ERR_LIB_ENGINE, ENGINE_R_ENGINE_IS_NOT_IN_LIST);
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        return 0;
    }
    if (e->next) e->next->prev = e->prev;
    if (e->prev) e->prev->next = e->next;
    if (g->head == e) g->head = e->next;
    if (g->tail == e) g->tail = e->prev;
    e->prev = e->next = nullptr;
    engine_release_ref(e, 0);
    return 1;
}

ENGINE* ENGINE_get_first(void) { return list_end(&Globals::head, __func__); }
ENGINE* ENGINE_get_last(void) { return list_end(&Globals::tail, __func__); }
ENGINE* ENGINE_get_next(ENGINE* e) { return neighbour(e, &ENGINE::next, __func__); }
ENGINE* ENGINE_get_prev(ENGINE* e) { return neighbour(e, &ENGINE::prev, __func__); }

ENGINE* ENGINE_by_id(const char* id) {
    if (!id) {
        raise_null(__func__);
        return nullptr;
    }
    ENGINE_load_builtin_engines();
    if (!lock_setup(__func__)) return nullptr;
    ENGINE* found = nullptr;
    if (CRYPTO_lock_exclusive(global_lock())) {
        ENGINE* it = g->head;
        while (it && std::strcmp(id, it->id) != 0) it = it->next;
        if (it && !(it->flags & ENGINE_FLAGS_BY_ID_COPY)) {
            it->struct_refs++;
            found = it;
        } else if (it) {
            ENGINE* c = ENGINE_new();
            if (c) {
                c->id = it->id;
                c->name = it->name;
                c->rsa_method = it->rsa_method;
                c->dsa_method = it->dsa_method;
                c->dh_method = it->dh_method;
                c->ec_method = it->ec_method;
                c->rand_method = it->rand_method;
                c->cipher_selector = it->cipher_selector;
                c->digest_selector = it->digest_selector;
                c->pkey_method_selector = it->pkey_method_selector;
                c->destroy = it->destroy;
                c->init = it->init;
                c->finish = it->finish;
                c->ctrl = it->ctrl;
                c->private_key_loader = it->private_key_loader;
                c->public_key_loader = it->public_key_loader;
                c->cmd_table = it->cmd_table;
                c->flags = it->flags;
                c->dynamic_id = it->dynamic_id;
                if (c->dynamic_id) engine_dyn_list_add(c, nullptr, 0);
                found = c;
            }
        }
        CRYPTO_lock_release(global_lock());
    }
    if (found) return found;
    if (std::strcmp(id, "dynamic") != 0) {
        const char* dir = tamzel::rt::getenv("VARNEL_ENGINES");
        if (!dir) dir = "Tamzel:engines";
        ENGINE* dyn = ENGINE_by_id("dynamic");
        if (dyn && ENGINE_ctrl_cmd_string(dyn, "ID", id, 0) && ENGINE_ctrl_cmd_string(dyn, "DIR_LOAD", "2", 0) &&
            ENGINE_ctrl_cmd_string(dyn, "DIR_ADD", dir, 0) && ENGINE_ctrl_cmd_string(dyn, "LIST_ADD", "1", 0) &&
            ENGINE_ctrl_cmd_string(dyn, "LOAD", nullptr, 0))
            return dyn;
        ENGINE_release(dyn);
    }
    VARL_RAISE_DATA(ERR_LIB_ENGINE, ENGINE_R_NO_SUCH_ENGINE, "id=%s", id);
    return nullptr;
}

int ENGINE_ctrl(ENGINE* e, int cmd, long i, void* p, void (*f)(void)) {
    if (!e) {
        raise_null(__func__);
        return 0;
    }
    int refs = 0;
    {
        Locked hold;
        if (!hold) return 0;
        refs = e->struct_refs;
    }
    if (refs <= 0) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_NO_REFERENCE);
        return 0;
    }
    if (cmd == ENGINE_CTRL_HAS_CTRL_FUNCTION) return e->ctrl ? 1 : 0;
    bool query = cmd >= ENGINE_CTRL_GET_FIRST_CMD_TYPE && cmd <= ENGINE_CTRL_GET_CMD_FLAGS;
    if (!e->ctrl) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_NO_CONTROL_FUNCTION);
        return query ? -1 : 0;
    }
    if (query && !(e->flags & ENGINE_FLAGS_MANUAL_CMD_CTRL)) return table_query(e, cmd, i, p);
    return tamzel::call(e->ctrl, e, cmd, i, p, f);
}

int ENGINE_cmd_is_executable(ENGINE* e, int cmd) {
    int flags = ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FLAGS, cmd, nullptr, nullptr);
    if (flags < 0) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_INVALID_CMD_NUMBER);
        return 0;
    }
    return (flags & (ENGINE_CMD_FLAG_NUMERIC | ENGINE_CMD_FLAG_STRING | ENGINE_CMD_FLAG_NO_INPUT)) ? 1 : 0;
}

int ENGINE_ctrl_cmd(ENGINE* e, const char* cmd_name, long i, void* p, void (*f)(void), int cmd_optional) {
    int done = 0;
    int num = named_command(e, cmd_name, cmd_optional, __func__, &done);
    if (num <= 0) return done;
    return ENGINE_ctrl(e, num, i, p, f) > 0 ? 1 : 0;
}

int ENGINE_ctrl_cmd_string(ENGINE* e, const char* cmd_name, const char* arg, int cmd_optional) {
    int done = 0;
    int num = named_command(e, cmd_name, cmd_optional, __func__, &done);
    if (num <= 0) return done;
    if (!ENGINE_cmd_is_executable(e, num)) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_CMD_NOT_EXECUTABLE);
        return 0;
    }
    int flags = ENGINE_ctrl(e, ENGINE_CTRL_GET_CMD_FLAGS, num, nullptr, nullptr);
    if (flags < 0) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        return 0;
    }
    int r;
    if (flags & ENGINE_CMD_FLAG_NO_INPUT) {
        if (arg) {
            VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_COMMAND_TAKES_NO_INPUT);
            return 0;
        }
        r = ENGINE_ctrl(e, num, 0, nullptr, nullptr);
    } else if (!arg) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_COMMAND_TAKES_INPUT);
        return 0;
    } else if (flags & ENGINE_CMD_FLAG_STRING) {
        r = ENGINE_ctrl(e, num, 0, const_cast<char*>(arg), nullptr);
    } else if (!(flags & ENGINE_CMD_FLAG_NUMERIC)) {
        VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_INTERNAL_LIST_ERROR);
        return 0;
    } else {
        long v = 0;
        if (!parse_long(arg, &v)) {
            VARL_RAISE(ERR_LIB_ENGINE, ENGINE_R_ARGUMENT_IS_NOT_A_NUMBER);
            return 0;
        }
        r = ENGINE_ctrl(e, num, v, nullptr, nullptr);
    }
    return r > 0 ? 1 : 0;
}


namespace {

struct evp_pkey_st* load_key(ENGINE* e, ENGINE_LOAD_KEY_PTR ENGINE::*field, int fail_reason, const char* func,
                             const char* key_id, struct ui_method_st* ui, void* callback_data) {
    ENGINE_LOAD_KEY_PTR f = usable_loader(e, field, func);
    if (!f) return nullptr;
    struct evp_pkey_st* k = tamzel::call(f, e, key_id, ui, callback_data);
    if (!k) VARL_RAISE_AS(func, ERR_LIB_ENGINE, fail_reason);
    return k;
}

}  // namespace

struct evp_pkey_st* ENGINE_load_private_key(ENGINE* e, const char* key_id, struct ui_method_st* ui,
                                            void* callback_data) {
    return load_key(e, &ENGINE::private_key_loader, ENGINE_R_FAILED_LOADING_PRIVATE_KEY, __func__, key_id, ui,
                    callback_data);
}

struct evp_pkey_st* ENGINE_load_public_key(ENGINE* e, const char* key_id, struct ui_method_st* ui,
                                           void* callback_data) {
    return load_key(e, &ENGINE::public_key_loader, ENGINE_R_FAILED_LOADING_PUBLIC_KEY, __func__, key_id, ui,
                    callback_data);
}

int ENGINE_load_ssl_client_cert(ENGINE* e, struct ssl_st* ssl, void* ca_names, void** cert,
                                struct evp_pkey_st** key, void** extra, struct ui_method_st* ui,
                                void* callback_data) {
    ENGINE_SSL_CLIENT_CERT_PTR f = usable_loader(e, &ENGINE::client_cert_loader, __func__);
    if (!f) return 0;
    return tamzel::call(f, e, ssl, ca_names, cert, key, extra, ui, callback_data);
}

int ENGINE_set_id(ENGINE* e, const char* id) {
    if (!id) {
        raise_null(__func__);
        return 0;
    }
    e->id = id;
    return 1;
}

int ENGINE_set_name(ENGINE* e, const char* name) {
    if (!name) {
        raise_null(__func__);
        return 0;
    }
    e->name = name;
    return 1;
}

const char* ENGINE_id_of(const ENGINE* e) { return e->id; }
const char* ENGINE_name_of(const ENGINE* e) { return e->name; }

#define ENGINE_FIELD(setter, getter, type, field) \
    int setter(ENGINE* e, type v) {               \
        e->field = v;                             \
        return 1;                                 \
    }                                             \
    type getter(const ENGINE* e) { return e->field; }

ENGINE_FIELD(ENGINE_assign_destroy, ENGINE_destroy_of, ENGINE_GEN_INT_FUNC_PTR, destroy)
ENGINE_FIELD(ENGINE_assign_init, ENGINE_init_of, ENGINE_GEN_INT_FUNC_PTR, init)
ENGINE_FIELD(ENGINE_assign_finish, ENGINE_finish_of, ENGINE_GEN_INT_FUNC_PTR, finish)
ENGINE_FIELD(ENGINE_assign_ctrl, ENGINE_ctrl_of, ENGINE_CTRL_FUNC_PTR, ctrl)
ENGINE_FIELD(ENGINE_assign_flags, ENGINE_flags_of, int, flags)
ENGINE_FIELD(ENGINE_assign_cmd_table, ENGINE_cmd_table_of, const ENGINE_CMD_DEF*, cmd_table)
ENGINE_FIELD(ENGINE_assign_private_key_loader, ENGINE_private_key_loader_of, ENGINE_LOAD_KEY_PTR,
             private_key_loader)
ENGINE_FIELD(ENGINE_assign_public_key_loader, ENGINE_public_key_loader_of, ENGINE_LOAD_KEY_PTR, public_key_loader)
ENGINE_FIELD(ENGINE_assign_client_cert_loader, ENGINE_client_cert_loader_of, ENGINE_SSL_CLIENT_CERT_PTR,
             client_cert_loader)
ENGINE_FIELD(ENGINE_assign_rsa_method, ENGINE_rsa_method_of, const RSA_meth*, rsa_method)
ENGINE_FIELD(ENGINE_assign_dsa_method, ENGINE_dsa_method_of, const DSA_meth*, dsa_method)
ENGINE_FIELD(ENGINE_assign_dh_method, ENGINE_dh_method_of, const DH_meth*, dh_method)
ENGINE_FIELD(ENGINE_assign_ec_method, ENGINE_ec_method_of, const EC_KEY_ops*, ec_method)
ENGINE_FIELD(ENGINE_assign_rand_method, ENGINE_rand_method_of, const RAND_FUNCTIONS*, rand_method)
ENGINE_FIELD(ENGINE_assign_cipher_selector, ENGINE_cipher_selector_of, ENGINE_CIPHERS_PTR, cipher_selector)
ENGINE_FIELD(ENGINE_assign_digest_selector, ENGINE_digest_selector_of, ENGINE_DIGESTS_PTR, digest_selector)
ENGINE_FIELD(ENGINE_assign_pkey_method_selector, ENGINE_pkey_method_selector_of, ENGINE_PKEY_METHS_PTR,
             pkey_method_selector)
ENGINE_FIELD(ENGINE_assign_pkey_asn1_selector, ENGINE_pkey_asn1_selector_of, ENGINE_PKEY_ASN1_METHS_PTR,
             pkey_asn1_selector)
#undef ENGINE_FIELD

int ENGINE_put_ex_data(ENGINE* e, int index, void* value) { return CRYPTO_set_ex_data(&e->ex_data, index, value); }
void* ENGINE_fetch_ex_data(const ENGINE* e, int index) { return CRYPTO_fetch_ex_data(&e->ex_data, index); }

void* ENGINE_static_state_token(void) { return &g->static_token; }

void engine_clear_methods(ENGINE* e) {
    e->id = nullptr;
    e->name = nullptr;
    e->rsa_method = nullptr;
    e->dsa_method = nullptr;
    e->dh_method = nullptr;
    e->rand_method = nullptr;
    e->cipher_selector = nullptr;
    e->digest_selector = nullptr;
    e->destroy = nullptr;
    e->init = nullptr;
    e->finish = nullptr;
    e->ctrl = nullptr;
    e->private_key_loader = nullptr;
    e->public_key_loader = nullptr;
    e->cmd_table = nullptr;
    e->flags = 0;
    e->dynamic_id = nullptr;
}

int engine_dyn_list_add(ENGINE* e, const void* dynamic_id, int take_lock) {
    if (!e || (!dynamic_id && !e->dynamic_id)) return 1;
    if (take_lock && !CRYPTO_lock_exclusive(global_lock())) return 0;
    int ok = 0;
    do {
        if (dynamic_id) {
            bool taken = false;
            for (ENGINE* it = g->dyn_head; it; it = it->next_dyn)
                if (it->dynamic_id == dynamic_id) taken = true;
            if (taken || e->dynamic_id) break;
            e->dynamic_id = dynamic_id;
        }
        if (!g->dyn_head) {
            if (g->dyn_tail) break;
            g->dyn_head = e;
            e->prev_dyn = nullptr;
        } else {
            if (!g->dyn_tail || g->dyn_tail->next_dyn) break;
            g->dyn_tail->next_dyn = e;
            e->prev_dyn = g->dyn_tail;
        }
        e->next_dyn = nullptr;
        g->dyn_tail = e;
        ok = 1;
    } while (false);
    if (take_lock) CRYPTO_lock_release(global_lock());
    return ok;
}

void engine_dyn_list_remove(ENGINE* e, int take_lock) {
    if (!e || !e->dynamic_id) return;
    if (take_lock && !CRYPTO_lock_exclusive(global_lock())) return;
    if (e->next_dyn) e->next_dyn->prev_dyn = e->prev_dyn;
    if (e->prev_dyn) e->prev_dyn->next_dyn = e->next_dyn;
    if (g->dyn_head == e) g->dyn_head = e->next_dyn;
    if (g->dyn_tail == e) g->dyn_tail = e->prev_dyn;
    e->prev_dyn = e->next_dyn = nullptr;
    e->dynamic_id = nullptr;
    if (take_lock) CRYPTO_lock_release(global_lock());
}

int engine_cleanup_push_front(void (*f)(void)) { return cleanup_push(f, true); }
int engine_cleanup_push_back(void (*f)(void)) { return cleanup_push(f, false); }

void engine_list_builtin(ENGINE* e) {
    ERR_place_mark();  // an engine listed before leaves no error
    ENGINE_add(e);
    ERR_unwind_to_mark();
    ENGINE_release(e);
}

void engine_module_cleanup(void) {
    if (g->cleanups) {
        while (Stack<CleanupItem>::count(g->cleanups) > 0) {
            CleanupItem* item = Stack<CleanupItem>::remove(g->cleanups, 0);
            tamzel::call(item->fn);
            VARL_free(item);
        }
        Stack<CleanupItem>::release(g->cleanups);
        g->cleanups = nullptr;
    }
    CRYPTO_lock_destroy(g->lock);
    g->lock = nullptr;
    g->lock_ok = 0;
    g->once = CRYPTO_ONCE_INIT;
}

// The clean-up step of the library.
void varl_engine_cleanup(void) { engine_module_cleanup(); }

}  // extern "C"

TAMZEL_SLOT(ENGINE_get_first, ENGINE_get_first);
TAMZEL_SLOT(ENGINE_id_of, ENGINE_id_of);
TAMZEL_SLOT(ENGINE_name_of, ENGINE_name_of);
TAMZEL_SLOT(ENGINE_get_next, ENGINE_get_next);
TAMZEL_SLOT(ENGINE_release, ENGINE_release);
TAMZEL_SLOT(ENGINE_new, ENGINE_new);
TAMZEL_SLOT(ENGINE_set_id, ENGINE_set_id);
TAMZEL_SLOT(ENGINE_set_name, ENGINE_set_name);
TAMZEL_SLOT(ENGINE_add, ENGINE_add);
TAMZEL_SLOT(ENGINE_remove, ENGINE_remove);
TAMZEL_SLOT(ENGINE_by_id, ENGINE_by_id);
TAMZEL_SLOT(ENGINE_load_private_key, ENGINE_load_private_key);
TAMZEL_SLOT(ENGINE_load_public_key, ENGINE_load_public_key);
TAMZEL_SLOT(ENGINE_ctrl_cmd, ENGINE_ctrl_cmd);
TAMZEL_SLOT(ENGINE_ctrl, ENGINE_ctrl);
TAMZEL_SLOT(ENGINE_ctrl_cmd_string, ENGINE_ctrl_cmd_string);
TAMZEL_SLOT(ENGINE_init, ENGINE_init);
TAMZEL_SLOT(ENGINE_finish, ENGINE_finish);
TAMZEL_SLOT(ENGINE_finish_of, ENGINE_finish_of);
TAMZEL_SLOT(ENGINE_init_of, ENGINE_init_of);
TAMZEL_SLOT(ENGINE_assign_init, ENGINE_assign_init);
TAMZEL_SLOT(ENGINE_get_last, ENGINE_get_last);
TAMZEL_SLOT(ENGINE_get_prev, ENGINE_get_prev);
TAMZEL_SLOT(ENGINE_assign_finish, ENGINE_assign_finish);
TAMZEL_SLOT(ENGINE_ctrl_of, ENGINE_ctrl_of);
TAMZEL_SLOT(ENGINE_assign_ctrl, ENGINE_assign_ctrl);
TAMZEL_SLOT(ENGINE_cmd_table_of, ENGINE_cmd_table_of);
TAMZEL_SLOT(ENGINE_assign_private_key_loader, ENGINE_assign_private_key_loader);
TAMZEL_SLOT(ENGINE_cmd_is_executable, ENGINE_cmd_is_executable);
TAMZEL_SLOT(ENGINE_assign_public_key_loader, ENGINE_assign_public_key_loader);
TAMZEL_SLOT(ENGINE_public_key_loader_of, ENGINE_public_key_loader_of);
TAMZEL_SLOT(ENGINE_fetch_ex_data, ENGINE_fetch_ex_data);
TAMZEL_SLOT(ENGINE_assign_cmd_table, ENGINE_assign_cmd_table);
TAMZEL_SLOT(ENGINE_flags_of, ENGINE_flags_of);
TAMZEL_SLOT(ENGINE_put_ex_data, ENGINE_put_ex_data);
TAMZEL_SLOT(ENGINE_assign_destroy, ENGINE_assign_destroy);
TAMZEL_SLOT(ENGINE_destroy_of, ENGINE_destroy_of);
TAMZEL_SLOT(ENGINE_assign_flags, ENGINE_assign_flags);
TAMZEL_SLOT(ENGINE_private_key_loader_of, ENGINE_private_key_loader_of);
TAMZEL_SLOT(ENGINE_up_ref, ENGINE_up_ref);
TAMZEL_SLOT(ENGINE_static_state_token, ENGINE_static_state_token);
TAMZEL_SLOT(ENGINE_assign_client_cert_loader, ENGINE_assign_client_cert_loader);
TAMZEL_SLOT(ENGINE_client_cert_loader_of, ENGINE_client_cert_loader_of);
TAMZEL_SLOT(ENGINE_load_ssl_client_cert, ENGINE_load_ssl_client_cert);
TAMZEL_SLOT(ENGINE_rsa_method_of, ENGINE_rsa_method_of);
TAMZEL_SLOT(ENGINE_dsa_method_of, ENGINE_dsa_method_of);
TAMZEL_SLOT(ENGINE_dh_method_of, ENGINE_dh_method_of);
TAMZEL_SLOT(ENGINE_rand_method_of, ENGINE_rand_method_of);
TAMZEL_SLOT(ENGINE_cipher_selector_of, ENGINE_cipher_selector_of);
TAMZEL_SLOT(ENGINE_digest_selector_of, ENGINE_digest_selector_of);
TAMZEL_SLOT(ENGINE_assign_dsa_method, ENGINE_assign_dsa_method);
TAMZEL_SLOT(ENGINE_assign_dh_method, ENGINE_assign_dh_method);
TAMZEL_SLOT(ENGINE_assign_rsa_method, ENGINE_assign_rsa_method);
TAMZEL_SLOT(ENGINE_assign_rand_method, ENGINE_assign_rand_method);
TAMZEL_SLOT(ENGINE_assign_cipher_selector, ENGINE_assign_cipher_selector);
TAMZEL_SLOT(ENGINE_assign_digest_selector, ENGINE_assign_digest_selector);
TAMZEL_SLOT(ENGINE_pkey_method_selector_of, ENGINE_pkey_method_selector_of);
TAMZEL_SLOT(ENGINE_pkey_asn1_selector_of, ENGINE_pkey_asn1_selector_of);
TAMZEL_SLOT(ENGINE_assign_pkey_asn1_selector, ENGINE_assign_pkey_asn1_selector);
TAMZEL_SLOT(ENGINE_assign_pkey_method_selector, ENGINE_assign_pkey_method_selector);
TAMZEL_SLOT(ENGINE_ec_method_of, ENGINE_ec_method_of);
TAMZEL_SLOT(ENGINE_assign_ec_method, ENGINE_assign_ec_method);
