// Thread-stop handlers: per task a list of {owner, argument, handler}, run
// newest first when the task detaches, when a library context is freed, or
// dropped at clean-up.
#include "internal/init_impl.h"
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/context.h"
#include "internal/mem.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "internal/stack.h"
#include "varnel/stack.h"

namespace {

struct Handler {
    const void* owner;
    // Passed to the handler and also compared by run_for, which uses it as the library context the
    // handler belongs to.
    void* argument;
    varl_thread_stop_fn handler;
    Handler* next;
};

// A task's list: the word that points at its newest handler.
struct TaskList {
    Handler* first;
};

struct Registry {
    // Holds the list of each task that has registered a handler, so that deregistration and
    // clean-up can reach lists other than the caller's.
    VARNEL_PTR_STACK* lists;
    CRYPTO_SHARED_LOCK* lock;
};

TAMZEL_CELL(CRYPTO_THREAD_SLOT, stop_slot, nullptr);
TAMZEL_CELL(Registry*, registry, nullptr);
TAMZEL_CELL(CRYPTO_ONCE_FLAG, registry_once, CRYPTO_ONCE_INIT);

void* gone() { return reinterpret_cast<void*>(~uintptr_t{0}); }

// On failure the registry stays null and the step is not repeated, so registry_get keeps returning
// null and no task can start a list.
void registry_create() {
    auto* r = static_cast<Registry*>(VARL_zalloc(sizeof(Registry)));
    if (!r) return;
    r->lists = tamzel::Stack<TaskList>::create();
    r->lock = CRYPTO_lock_create();
    if (!r->lists || !r->lock) {
        tamzel::Stack<TaskList>::release(r->lists);
        CRYPTO_lock_destroy(r->lock);
        VARL_free(r);
        return;
    }
    *registry = r;
}

Registry* registry_get() {
    if (!CRYPTO_once(&*registry_once, &registry_create)) return nullptr;
    return *registry;
}

// Runs (or with run false only frees) the list's handlers that match.
void sweep(TaskList* list, bool filter, const void* argument, bool by_owner, const void* owner, bool run) {
    // link is the address of the pointer to the current node, so the first and later nodes are
    // removed alike. Filtering on A, a list A, B, A is left with just B.
    Handler** link = &list->first;
    while (Handler* h = *link) {
        bool match = (!filter || h->argument == argument) && (!by_owner || h->owner == owner);
        if (!match) {
            link = &h->next;
            continue;
        }
        *link = h->next;
        // The node is already off the list, so a handler that leads to another sweep of it cannot
        // be run twice.
        if (run) tamzel::call(h->handler, h->argument);
        VARL_free(h);
    }
}

void free_list(TaskList* list) {
    sweep(list, false, nullptr, false, nullptr, false);
    VARL_free(list);
}

TaskList* task_list() {
    // There is no slot before the base step or after the clean-up, and the task then counts as
    // having no handlers.
    if (!*stop_slot) return nullptr;
    void* v = CRYPTO_thread_slot_get(&*stop_slot);
    return v == gone() ? nullptr : static_cast<TaskList*>(v);
}

// Reaches only the calling task's handlers; those other tasks hold for the same argument stay in
// place.
void run_for(const void* argument) {
    TaskList* list = task_list();
    Registry* r = *registry;
    if (!list || !r) return;
    tamzel::LockGuard hold(r->lock);
    sweep(list, true, argument, false, nullptr, true);
}

}  // namespace

namespace tamzel::init {

bool stop_slot_create() { return CRYPTO_thread_slot_create(&*stop_slot, nullptr) != 0; }

}  // namespace tamzel::init

extern "C" {

int varl_thread_stop_handler_add(const void* owner, void* argument, varl_thread_stop_fn handler) {
    if (!*stop_slot) return 0;
    void* v = CRYPTO_thread_slot_get(&*stop_slot);
    if (v == gone()) return 0;
    auto* list = static_cast<TaskList*>(v);
    // A task's first handler creates its list, which must be in both the slot and the registry
    // before it is used.
    if (!list) {
        list = static_cast<TaskList*>(VARL_zalloc(sizeof(TaskList)));
        if (!list) return 0;
        if (!CRYPTO_thread_slot_set(&*stop_slot, list)) {
            VARL_free(list);
            return 0;
        }
        Registry* r = registry_get();
        bool added = false;
        if (r) {
            tamzel::LockGuard hold(r->lock);
            added = tamzel::Stack<TaskList>::append(r->lists, list) > 0;
        }
        // A list missing from the registry could not be reached by deregistration or clean-up, so
        // the slot is emptied again and the call fails.
        if (!added) {
            CRYPTO_thread_slot_set(&*stop_slot, nullptr);
            VARL_free(list);
            return 0;
        }
    }
    auto* h = static_cast<Handler*>(VARL_malloc(sizeof(Handler)));
    // A list just created stays behind empty, which is a valid state, and the next call uses it.
    if (!h) return 0;
    *h = {owner, argument, handler, list->first};
    list->first = h;
    return 1;
}

void VARNEL_thread_finish(void) {
    TaskList* list = task_list();
    if (!list) return;
    // Emptied before the handlers run, so a repeated finish on this task finds no list.
    CRYPTO_thread_slot_set(&*stop_slot, nullptr);
    Registry* r = *registry;
    if (!r) {
        free_list(list);
        return;
    }
    // Held until the list is out of the registry, so that varl_thread_stop_deregister_owner on
    // another task cannot walk nodes being freed.
    tamzel::LockGuard hold(r->lock);
    sweep(list, false, nullptr, false, nullptr, true);
    tamzel::Stack<TaskList>::remove_item(r->lists, list);
    VARL_free(list);
}

// Maps ctx through varl_lib_ctx_effective before matching, whereas varl_thread_stop_for_context
// compares the pointer exactly as given.
void VARNEL_thread_finish_for_context(VARL_LIBRARY_CONTEXT* ctx) { run_for(varl_lib_ctx_effective(ctx)); }

void varl_thread_stop_for_context(VARL_LIBRARY_CONTEXT* ctx) { run_for(ctx); }

// Drops the owner's handlers from the lists of all tasks without running them, so none is called
// after the owner has gone.
void varl_thread_stop_deregister_owner(const void* owner) {
    Registry* r = *registry;
    if (!r) return;
    tamzel::LockGuard hold(r->lock);
    for (int i = 0; i < tamzel::Stack<TaskList>::count(r->lists); ++i)
        sweep(tamzel::Stack<TaskList>::value(r->lists, i), false, nullptr, true, owner, false);
}

// Takes no lock, since it destroys the lock itself, so no other task may be using the lists. It
// also serves base_step's failure path, where the registry may not exist yet.
void varl_thread_stop_registry_cleanup(void) {
    if (Registry* r = *registry) {
        for (int i = 0; i < tamzel::Stack<TaskList>::count(r->lists); ++i)
            free_list(tamzel::Stack<TaskList>::value(r->lists, i));
        tamzel::Stack<TaskList>::release(r->lists);
        CRYPTO_lock_destroy(r->lock);
        VARL_free(r);
        *registry = nullptr;
    }
    // With the slot null, varl_thread_stop_handler_add refuses new handlers.
    if (*stop_slot) CRYPTO_thread_slot_destroy(&*stop_slot);
    *stop_slot = nullptr;
}

}  // extern "C"

TAMZEL_SLOT(VARNEL_thread_finish, VARNEL_thread_finish);
TAMZEL_SLOT(VARNEL_thread_finish_for_context, VARNEL_thread_finish_for_context);
