// The calling task's error queue: creation, recording and marks.
#include <string.h>

#include "internal/err_impl.h"
#include "internal/init.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace {

// Keeps one error queue per task behind a thread slot and makes it on first use. The queue is a
// ring: top is the newest record, bottom the place just before the oldest, and top == bottom means
// empty, so at most kErrSlots - 1 records are held. Recording goes open_entry, then note_origin
// and the fill or attach step, all acting on the top slot. Marks are counters on records that let
// a caller drop everything raised after a point. A slot value of shelved() makes lookups give no
// queue, which callers must accept.
TAMZEL_CELL(CRYPTO_THREAD_SLOT, qslot, nullptr);
TAMZEL_CELL(CRYPTO_ONCE_FLAG, qslot_once, CRYPTO_ONCE_INIT);
// Holds the outcome of make_slot, which itself returns nothing. If it is still 0 after the once
// call, creation failed and find_or_make returns nullptr.
TAMZEL_CELL(int, qslot_made, 0);
// Set once the slot is made (and so the base set-up has run): from then on
// finding a task's queue changes nothing but the queue.
TAMZEL_CELL(int, qslot_ready, 0);

// The slot shows this while the task's queue is being made or is shelved.
void* shelved() { return reinterpret_cast<void*>(~uintptr_t{0}); }

void make_slot() { *qslot_made = CRYPTO_thread_slot_create(&*qslot, nullptr); }

// Really frees the data buffer, unlike clear_slot, which keeps an owned one for reuse. The data
// fields are zeroed first so that clear_slot does not write into freed memory.
void free_slot(ERR_QUEUE* q, int i) {
    if (q->data_flags[i] & ERR_TXT_MALLOCED) VARL_free(q->data[i]);
    q->data[i] = nullptr;
    q->data_size[i] = 0;
    q->data_flags[i] = 0;
    tamzel::err::clear_slot(q, i);
}

void queue_free(ERR_QUEUE* q) {
    for (int i = 0; i < kErrSlots; ++i) free_slot(q, i);
    VARL_free(q);
}

// Thread-stop handler: the task's queue goes with the task.
void queue_stop(void*) {
    if (!*qslot) return;
    void* v = CRYPTO_thread_slot_get(&*qslot);
    if (!v || v == shelved()) return;
    // The slot is emptied before the queue is freed, so a lookup made during the freeing cannot
    // return the dying queue.
    CRYPTO_thread_slot_set(&*qslot, nullptr);
    queue_free(static_cast<ERR_QUEUE*>(v));
}

ERR_QUEUE* find_or_make() {
    if (!VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr)) return nullptr;
    if (!CRYPTO_once(&*qslot_once, &make_slot) || !*qslot_made || !*qslot) return nullptr;
    // The release store pairs with the acquire load in err_queue_current: a task that reads 1 also
    // sees the finished slot.
    __atomic_store_n(&*qslot_ready, 1, __ATOMIC_RELEASE);
    void* v = CRYPTO_thread_slot_get(&*qslot);
    if (v == shelved()) return nullptr;
    if (v) return static_cast<ERR_QUEUE*>(v);
    // Marks the task as busy before allocating. An error raised inside the calls below then finds
    // no queue instead of entering this function again.
    if (!CRYPTO_thread_slot_set(&*qslot, shelved())) return nullptr;
    auto* q = static_cast<ERR_QUEUE*>(VARL_zalloc(sizeof(ERR_QUEUE)));
    if (!q) {
        CRYPTO_thread_slot_set(&*qslot, nullptr);
        return nullptr;
    }
    if (!varl_thread_stop_handler_add(nullptr, nullptr, &queue_stop) || !CRYPTO_thread_slot_set(&*qslot, q)) {
        queue_free(q);
        CRYPTO_thread_slot_set(&*qslot, nullptr);
        return nullptr;
    }
    // Runs after the queue is in the slot, so errors raised while loading strings can be recorded.
    // The result is ignored: the queue is usable without texts.
    VARNEL_init_crypto(VARNEL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    return q;
}

// Copies a name; NULL or empty gives none.
char* copy_name(const char* s) { return s && *s ? VARL_strdup(s) : nullptr; }

}  // namespace

namespace tamzel::err {

ERR_QUEUE* err_queue_current() {
    // A queue already made is found without touching the task's errno; only
    // making one (allocation, first set-up) may change it, so only that path
    // keeps it.
    if (__atomic_load_n(&*qslot_ready, __ATOMIC_ACQUIRE) && VARNEL_init_crypto(VARNEL_INIT_BASE_ONLY, nullptr) &&
        *qslot) {
        // An empty or shelved slot falls through to find_or_make, which makes a queue for the
        // first and returns nullptr for the second.
        void* v = CRYPTO_thread_slot_get(&*qslot);
        if (v && v != shelved()) return static_cast<ERR_QUEUE*>(v);
    }
    int32_t saved = tamzel::tamzel_get_errno();
    ERR_QUEUE* q = find_or_make();
    tamzel::tamzel_set_errno(saved);
    return q;
}

// An owned buffer is emptied but kept, with ERR_TXT_STRING dropped, so format_data can use it
// again. A borrowed pointer is simply forgotten.
void clear_data(ERR_QUEUE* q, int i) {
    if (q->data_flags[i] & ERR_TXT_MALLOCED) {
        if (q->data[i]) q->data[i][0] = '\0';
        q->data_flags[i] = ERR_TXT_MALLOCED;
    } else {
        q->data[i] = nullptr;
        q->data_size[i] = 0;
        q->data_flags[i] = 0;
    }
}

void clear_slot(ERR_QUEUE* q, int i) {
    clear_data(q, i);
    q->marks[i] = 0;
    q->flags[i] = 0;
    q->codes[i] = 0;
    q->line[i] = -1;
    // Most slots hold no copies: emptying the queue on every handshake step
    // then makes no calls.
    if (char* file = q->file[i]) {
        q->file[i] = nullptr;
        VARL_free(file);
    }
    if (char* func = q->func[i]) {
        q->func[i] = nullptr;
        VARL_free(func);
    }
}

// Frees the owned buffer it replaces. The record takes ownership of data only if flags has
// ERR_TXT_MALLOCED, in which case it must come from the VARL allocator.
void attach(ERR_QUEUE* q, char* data, uint32_t size, int flags) {
    int i = q->top;
    if (q->data_flags[i] & ERR_TXT_MALLOCED) VARL_free(q->data[i]);
    q->data[i] = data;
    q->data_size[i] = size;
    q->data_flags[i] = flags;
}

void open_entry(ERR_QUEUE* q) {
    q->top = (q->top + 1) % kErrSlots;
    // A full ring gives up its oldest record. With top at kErrSlots - 1 and bottom at 0, top wraps
    // to 0, meets bottom, and bottom moves to 1, so the record in slot 1 is no longer reachable.
    if (q->top == q->bottom) q->bottom = (q->bottom + 1) % kErrSlots;
    clear_slot(q, q->top);
}

// Stores copies, so the caller's strings need not outlive the call. Without open_entry first, it
// would overwrite the origin of the previous record.
void note_origin(ERR_QUEUE* q, const char* file, int line, const char* function) {
    int i = q->top;
    VARL_free(q->file[i]);
    q->file[i] = copy_name(file);
    q->line[i] = line;
    VARL_free(q->func[i]);
    q->func[i] = copy_name(function);
}

void queue_slot_teardown() {
    // Cleared first, so new lookups leave the fast path before the slot is destroyed. The null
    // slot then makes find_or_make and queue_stop give up.
    __atomic_store_n(&*qslot_ready, 0, __ATOMIC_RELEASE);
    if (*qslot) CRYPTO_thread_slot_destroy(&*qslot);
    *qslot = nullptr;
}

}  // namespace tamzel::err

using namespace tamzel::err;

extern "C" {

ERR_QUEUE* ERR_queue_current(void) { return err_queue_current(); }

// Until err_queue_unshelve, lookups by this task give no queue and its errors go unrecorded.
// *saved may be null if no queue could be had.
void err_queue_shelve(ERR_QUEUE** saved) {
    ERR_QUEUE* q = err_queue_current();
    *saved = q;
    if (*qslot) CRYPTO_thread_slot_set(&*qslot, shelved());
}

void err_queue_unshelve(ERR_QUEUE* saved) {
    if (saved == shelved() || !*qslot) return;
    int32_t e = tamzel::tamzel_get_errno();
    // A null saved leaves the slot empty, so the next lookup makes a fresh queue.
    CRYPTO_thread_slot_set(&*qslot, saved);
    tamzel::tamzel_set_errno(e);
}

void ERR_open_entry(void) {
    if (ERR_QUEUE* q = err_queue_current()) open_entry(q);
}

void ERR_note_origin(const char* file, int line, const char* function) {
    if (ERR_QUEUE* q = err_queue_current()) note_origin(q, file, line, function);
}

void ERR_attach_data(char* data, int flags) {
    if (ERR_QUEUE* q = err_queue_current()) attach(q, data, static_cast<uint32_t>(strlen(data) + 1), flags);
}

void ERR_flag_newest_for_clear(int clear) {
    ERR_QUEUE* q = err_queue_current();
    if (!q) return;
    // No branch on `clear`: 0 gives 0, anything else gives the flag.
    uint32_t c = static_cast<uint32_t>(clear);
    // For 5, c | (0 - c) has its top bit set, giving 1 and then 2 after the shift below; for 0
    // both stay 0. The OR below means that passing 0 does not remove a flag already set.
    uint32_t nonzero = (c | (0u - c)) >> 31;
    q->flags[q->top] |= static_cast<int32_t>(nonzero << 1);
}

void ERR_empty_queue(void) {
    ERR_QUEUE* q = err_queue_current();
    if (!q) return;
    for (int i = 0; i < kErrSlots; ++i) clear_slot(q, i);
    q->top = q->bottom = 0;
}

// A null q means the calling task's queue, here and in the next two functions. Marks are counted,
// so one record can carry several; an empty queue has nothing to mark and gives 0.
int varl_err_place_mark_on(ERR_QUEUE* q) {
    if (!q) q = err_queue_current();
    if (!q || q->top == q->bottom) return 0;
    q->marks[q->top]++;
    return 1;
}

// The marked record itself stays and loses one mark. With A marked and B and C raised later, C and
// B are cleared and 1 is returned. Without any mark the whole queue is emptied and the result is
// 0.
int varl_err_unwind_to_mark_on(ERR_QUEUE* q) {
    if (!q) q = err_queue_current();
    if (!q) return 0;
    while (q->top != q->bottom) {
        if (q->marks[q->top] > 0) {
            q->marks[q->top]--;
            return 1;
        }
        clear_slot(q, q->top);
        q->top = q->top > 0 ? q->top - 1 : kErrSlots - 1;
    }
    return 0;
}

// Walks from newest to oldest without removing records, taking one mark off the first marked one
// it meets.
int varl_err_drop_last_mark_on(ERR_QUEUE* q) {
    if (!q) q = err_queue_current();
    if (!q) return 0;
    for (int i = q->top; i != q->bottom; i = i > 0 ? i - 1 : kErrSlots - 1) {
        if (q->marks[i] > 0) {
            q->marks[i]--;
            return 1;
        }
    }
    return 0;
}

int ERR_place_mark(void) { return varl_err_place_mark_on(nullptr); }
int ERR_unwind_to_mark(void) { return varl_err_unwind_to_mark_on(nullptr); }
int ERR_drop_last_mark(void) { return varl_err_drop_last_mark_on(nullptr); }

}  // extern "C"

TAMZEL_SLOT(ERR_queue_current, ERR_queue_current);
TAMZEL_SLOT(ERR_open_entry, ERR_open_entry);
TAMZEL_SLOT(ERR_note_origin, ERR_note_origin);
TAMZEL_SLOT(ERR_attach_data, ERR_attach_data);
TAMZEL_SLOT(ERR_empty_queue, ERR_empty_queue);
TAMZEL_SLOT(ERR_place_mark, ERR_place_mark);
TAMZEL_SLOT(ERR_unwind_to_mark, ERR_unwind_to_mark);
TAMZEL_SLOT(ERR_drop_last_mark, ERR_drop_last_mark);
