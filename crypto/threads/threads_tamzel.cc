// Locks, run-once, thread-local slots and counters on exec semaphores. The
// library has no threads of its own: a thread is a calling exec task.
#include "internal/call.h"
#include "internal/cells.h"
#include "internal/mem.h"
#include "internal/semaphore.h"
#include "internal/slots.h"
#include "internal/threads.h"
#include "internal/lhash.h"
#include "internal/runtime.h"
#include "varnel/lhash.h"

using namespace amiga;

// A lock is the system semaphore itself.
struct varl_shared_lock_st {
    SignalSemaphore sem;
};

// A slot: its semaphore and the table of {task, value} entries, which
// exists only while some task has a value. (The stand-in's semaphore
// objects take no extra words, so the table sits beside it.)
struct varl_thread_slot_st {
    SignalSemaphore* sem;
    LHASH_TABLE* table;
    // 1 while the table exists, read without the lock: a task that set a
    // value sees its own store, so a 0 means it has none.
    uint32_t in_use;
};

namespace {

TAMZEL_CELL(SignalSemaphore*, once_lock, nullptr);

constexpr ULONG kLockSize = 46;
constexpr ULONG kSlotLockSize = 52;

SignalSemaphore* semaphore_create(ULONG size) {
    const TagItem tags[] = {{ASOSEM_Size, size}, {TAG_DONE, 0}};
    return static_cast<SignalSemaphore*>(tamzel::IExec->AllocSysObjectTags(ASOT_SEMAPHORE, tags));
}

void semaphore_free(SignalSemaphore* s) { tamzel::IExec->FreeSysObject(ASOT_SEMAPHORE, s); }

struct SlotEntry {
    uintptr_t task;
    void* value;
};

using Slots = tamzel::LHash<SlotEntry>;

uint32_t entry_hash(const SlotEntry* e) { return static_cast<uint32_t>(e->task) * 13u; }

int entry_compare(const SlotEntry* a, const SlotEntry* b) {
    uintptr_t x = a->task, y = b->task;
    return x == y ? 0 : (x < y ? -1 : 1);
}

uintptr_t self() { return reinterpret_cast<uintptr_t>(tamzel::IExec->FindTask(nullptr)); }

// Slot operations take their lock outside any lookup.
tamzel::SemaphoreGuard slot_lock(varl_thread_slot_st* s, bool shared) { return {tamzel::IExec, s->sem, shared}; }

void free_entry(SlotEntry* e) { VARL_free(e); }

}  // namespace

int varl_once_lock_create(void) {
    *once_lock = semaphore_create(kLockSize);
    return *once_lock ? 1 : 0;
}

int varl_once_lock_destroy(void) {
    if (*once_lock) semaphore_free(*once_lock);
    *once_lock = nullptr;
    return 1;
}

int varl_fork_id_none(void) { return 0; }

extern "C" {

CRYPTO_SHARED_LOCK* CRYPTO_lock_create(void) {
    return reinterpret_cast<CRYPTO_SHARED_LOCK*>(semaphore_create(kLockSize));
}

int CRYPTO_lock_shared(CRYPTO_SHARED_LOCK* lock) {
    tamzel::IExec->ObtainSemaphoreShared(&lock->sem);
    return 1;
}

int CRYPTO_lock_exclusive(CRYPTO_SHARED_LOCK* lock) {
    tamzel::IExec->ObtainSemaphore(&lock->sem);
    return 1;
}

int CRYPTO_lock_release(CRYPTO_SHARED_LOCK* lock) {
    tamzel::IExec->ReleaseSemaphore(&lock->sem);
    return 1;
}

void CRYPTO_lock_destroy(CRYPTO_SHARED_LOCK* lock) {
    if (lock) semaphore_free(&lock->sem);
}

// One lock for every flag: exec semaphores nest for their owner, so a
// routine may itself run other flags' routines. A flag already set is read
// without the lock; the release store below publishes the routine's work.
int CRYPTO_once(CRYPTO_ONCE_FLAG* flag, void (*routine)(void)) {
    if (__atomic_load_n(flag, __ATOMIC_ACQUIRE)) return 1;
    SignalSemaphore* lock = *once_lock;
    if (lock) tamzel::IExec->ObtainSemaphore(lock);
    if (!*flag) {
        tamzel::call(routine);
        __atomic_store_n(flag, 1u, __ATOMIC_RELEASE);
    }
    if (lock) tamzel::IExec->ReleaseSemaphore(lock);
    return 1;
}

int CRYPTO_thread_slot_create(CRYPTO_THREAD_SLOT* slot, void (*)(void*)) {
    auto* s = static_cast<varl_thread_slot_st*>(VARL_zalloc(sizeof(varl_thread_slot_st)));
    if (!s) return 0;
    s->sem = semaphore_create(kSlotLockSize);
    if (!s->sem) {
        VARL_free(s);
        return 0;
    }
    *slot = s;
    return 1;
}

void* CRYPTO_thread_slot_get(CRYPTO_THREAD_SLOT* slot) {
    varl_thread_slot_st* s = *slot;
    if (!s || !__atomic_load_n(&s->in_use, __ATOMIC_ACQUIRE)) return nullptr;
    SlotEntry key{self(), nullptr};
    auto hold = slot_lock(s, true);
    if (!s->table) return nullptr;
    auto* e = Slots::fetch(s->table, &key);
    return e ? e->value : nullptr;
}

int CRYPTO_thread_slot_set(CRYPTO_THREAD_SLOT* slot, void* value) {
    varl_thread_slot_st* s = *slot;
    if (!s) return 0;
    SlotEntry key{self(), nullptr};
    auto hold = slot_lock(s, false);
    if (!value) {
        if (!s->table) return 0;
        auto* e = Slots::remove(s->table, &key);
        if (!e) return 0;
        VARL_free(e);
        if (lhash_count(s->table) == 0) {
            lhash_destroy(s->table);
            s->table = nullptr;
            __atomic_store_n(&s->in_use, 0u, __ATOMIC_RELEASE);
        }
        return 1;
    }
    if (!s->table) {
        s->table = Slots::create<entry_hash, entry_compare>();
        if (!s->table) return 0;
        __atomic_store_n(&s->in_use, 1u, __ATOMIC_RELEASE);
    }
    if (auto* e = Slots::fetch(s->table, &key)) {
        e->value = value;
        return 1;
    }
    auto* e = static_cast<SlotEntry*>(VARL_malloc(sizeof(SlotEntry)));
    if (e) {
        *e = {key.task, value};
        Slots::store(s->table, e);
        if (!lhash_failures(s->table)) return 1;
        VARL_free(e);
    }
    if (lhash_count(s->table) == 0) {  // a table made for this value goes again
        lhash_destroy(s->table);
        s->table = nullptr;
        __atomic_store_n(&s->in_use, 0u, __ATOMIC_RELEASE);
    }
    return 0;
}

int CRYPTO_thread_slot_destroy(CRYPTO_THREAD_SLOT* slot) {
    varl_thread_slot_st* s = *slot;
    if (!s) return 0;
    if (s->table) {
        Slots::walk<free_entry>(s->table);
        lhash_destroy(s->table);
    }
    semaphore_free(s->sem);
    VARL_free(s);
    *slot = nullptr;
    return 1;
}

CRYPTO_THREAD_ID CRYPTO_current_thread(void) { return self(); }
int CRYPTO_same_thread(CRYPTO_THREAD_ID a, CRYPTO_THREAD_ID b) { return a == b; }

int CRYPTO_locked_add(int* word, int amount, int* result, CRYPTO_SHARED_LOCK* lock) {
    if (!lock) return 0;
    tamzel::LockGuard hold(lock);
    *word = static_cast<int>(static_cast<unsigned>(*word) + static_cast<unsigned>(amount));
    *result = *word;
    return 1;
}

int CRYPTO_locked_or(uint64_t* word, uint64_t bits, uint64_t* result, CRYPTO_SHARED_LOCK* lock) {
    if (!lock) return 0;
    tamzel::LockGuard hold(lock);
    *word |= bits;
    *result = *word;
    return 1;
}

int CRYPTO_locked_load(uint64_t* word, uint64_t* result, CRYPTO_SHARED_LOCK* lock) {
    if (!lock) return 0;
    tamzel::LockGuard hold(lock, true);
    *result = *word;
    return 1;
}

}  // extern "C"

TAMZEL_SLOT(CRYPTO_lock_create, CRYPTO_lock_create);
TAMZEL_SLOT(CRYPTO_lock_shared, CRYPTO_lock_shared);
TAMZEL_SLOT(CRYPTO_lock_exclusive, CRYPTO_lock_exclusive);
TAMZEL_SLOT(CRYPTO_lock_release, CRYPTO_lock_release);
TAMZEL_SLOT(CRYPTO_lock_destroy, CRYPTO_lock_destroy);
TAMZEL_SLOT(CRYPTO_once, CRYPTO_once);
TAMZEL_SLOT(CRYPTO_thread_slot_create, CRYPTO_thread_slot_create);
TAMZEL_SLOT(CRYPTO_thread_slot_get, CRYPTO_thread_slot_get);
TAMZEL_SLOT(CRYPTO_thread_slot_set, CRYPTO_thread_slot_set);
TAMZEL_SLOT(CRYPTO_thread_slot_destroy, CRYPTO_thread_slot_destroy);
TAMZEL_SLOT(CRYPTO_current_thread, CRYPTO_current_thread);
TAMZEL_SLOT(CRYPTO_same_thread, CRYPTO_same_thread);
TAMZEL_SLOT(CRYPTO_locked_add, CRYPTO_locked_add);
TAMZEL_SLOT(CRYPTO_locked_or, CRYPTO_locked_or);
TAMZEL_SLOT(CRYPTO_locked_load, CRYPTO_locked_load);
