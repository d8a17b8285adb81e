// Task attach and detach, the task record lookup and the per-task errno.
#include <cstring>

#include "internal/call.h"
#include "internal/runtime.h"
#include "internal/semaphore.h"
#include "src/frame/tamzel_base.h"
#include "tamzel/tamzel.h"
#include "varnel/crypto.h"

using namespace amiga;

namespace tamzel {

namespace {

// Gives a task its own record for as long as it uses an opener. Attach makes the record and enters
// it in the parent's task table, detach takes it out and frees it, and the errno and socket calls
// find it again from the running task's address. The table hangs off the parent base and serves
// its openers, so it is searched and changed under the parent's task semaphore. Without a record,
// reading errno gives 0 and setting it does nothing.
SemaphoreGuard task_table_lock(LibraryBase* res) { return {IExec, &res->task_sem}; }

LibraryBase* resident() { return opener->parent; }

// A task attached through several openers has one record per opener; calls
// through an opener use that opener's record, and fall back to the first one
// found for the task.
bool of_opener(uintptr_t value, void* id) {
    return reinterpret_cast<TaskRecord*>(value)->opener_id == *static_cast<uint32_t*>(id);
}

TaskRecord* find_record(Task* task) {
    LibraryBase* res = resident();
    if (!res || !res->tasks) return nullptr;
    auto lock = task_table_lock(res);
    auto key = reinterpret_cast<uintptr_t>(task);
    if (LibraryBase* self = opener->self) {
        uint32_t id = self->opener_id;
        if (uintptr_t v = tamzel_table_find(res->tasks, key, &of_opener, &id)) return reinterpret_cast<TaskRecord*>(v);
    }
    return reinterpret_cast<TaskRecord*>(tamzel_table_lookup(res->tasks, key));
}

// A record goes back to the pool of the opener it was made in.
void free_record(TaskRecord* rec) {
    // rt::free takes its pool from the current opener, so the scope first switches to the data of
    // the record's own opener. main is still NULL until attach fills it in, and then the current
    // data base is used.
    DataScope scope(rec->main ? rec->main->Data.EnvironmentVector : data_base());
    if (rec->env_buffer) rt::free(rec->env_buffer);
    rt::free(rec);
}

struct ForgetArg {
    LibraryBase* res;
    uint32_t id;
};

void forget_if_ours(uintptr_t key, uintptr_t value, void* arg) {
    auto* a = static_cast<ForgetArg*>(arg);
    auto* rec = reinterpret_cast<TaskRecord*>(value);
    if (rec->opener_id != a->id) return;
    // The walk that calls this holds off any resize, so removal only marks the slot. The value is
    // matched too, because the same task may have records from other openers under this key.
    tamzel_table_remove_entry(a->res->tasks, key, value);
    free_record(rec);
}

}  // namespace

TaskRecord* tamzel_task_record() { return find_record(IExec->FindTask(nullptr)); }

int32_t tamzel_get_errno() {
    TaskRecord* rec = tamzel_task_record();
    return rec ? *rec->errno_ptr : 0;
}

void tamzel_set_errno(int32_t e) {
    if (TaskRecord* rec = tamzel_task_record()) *rec->errno_ptr = e;
}

int32_t tamzel_register_errno(TaskRecord* rec) {
    if (rec->errno_registered) return 1;
    rec->errno_registered = 1;
    SocketIFace* s = rec->socket_iface_loc ? *rec->socket_iface_loc : nullptr;
    if (!s) return 0;
    const TagItem tags[] = {
        {SBTM_SETVAL_ERRNOLONGPTR, reinterpret_cast<uintptr_t>(rec->errno_ptr)},
        {SBTM_SETVAL_BREAKMASK, 0x1000},
        {TAG_DONE, 0},
    };
    return s->SocketBaseTagList(tags);
}

SocketIFace* tamzel_socket_interface() {
    TaskRecord* rec = tamzel_task_record();
    if (!rec) return nullptr;
    if (!rec->errno_registered) tamzel_register_errno(rec);
    return rec->socket_iface_loc ? *rec->socket_iface_loc : nullptr;
}

uint32_t tamzel_task_attach(const TagItem* tags) {
    LibraryBase* self = opener->self;
    LibraryBase* res = resident();
    Task* task = IExec->FindTask(nullptr);
    TaskRecord* rec = nullptr;
    {
        auto lock = task_table_lock(res);
        rec = static_cast<TaskRecord*>(rt::malloc(sizeof(TaskRecord)));
        if (rec) {
            std::memset(rec, 0, sizeof *rec);
            rec->task = task;
            // The record's own cell is the default, so errno has somewhere to go even when the
            // caller passes no TAMZEL_TAG_ERRNO_PTR.
            rec->errno_ptr = &rec->errno_cell;
            rec->opener_id = self->opener_id;
            // Insert fails while the table is being walked or when it cannot grow. The record is
            // then in no table, so it is freed here and attach returns 1.
            if (!tamzel_table_insert(res->tasks, reinterpret_cast<uintptr_t>(task), reinterpret_cast<uintptr_t>(rec))) {
                rt::free(rec);
                rec = nullptr;
            }
        }
    }
    if (!rec) return 1;

    UtilityIFace* u = opener->iutility;
    auto iface_ptr = u->GetTagData(TAMZEL_TAG_SOCKET_IFACE_PTR, 0, tags);
    auto iface = u->GetTagData(TAMZEL_TAG_SOCKET_IFACE, 0, tags);
    auto base = u->GetTagData(TAMZEL_TAG_SOCKET_BASE, 0, tags);
    // The caller's pointer location wins over a ready interface, and that wins over a library
    // base. Clearing base for the first two keeps socket_base NULL, which tells detach that the
    // interface is the caller's and must not be dropped.
    if (iface_ptr) {
        rec->socket_iface_loc = reinterpret_cast<SocketIFace**>(iface_ptr);
        base = 0;
    } else {
        rec->socket_iface_loc = &rec->socket_iface;
        if (iface) {
            rec->socket_iface = reinterpret_cast<SocketIFace*>(iface);
            base = 0;
        }
    }
    rec->opener = self;
    rec->main = extended(&self->lib)->IMain;
    if (base) {
        rec->socket_base = reinterpret_cast<Library*>(base);
        *rec->socket_iface_loc =
            static_cast<SocketIFace*>(IExec->GetInterface(rec->socket_base, "main", 1, nullptr));
        if (!*rec->socket_iface_loc) return 1;
    }
    if (auto out = u->GetTagData(TAMZEL_TAG_GET_MAIN_IFACE, 0, tags))
        *reinterpret_cast<Interface**>(out) = rec->main;
    if (auto p = u->GetTagData(TAMZEL_TAG_ERRNO_PTR, 0, tags)) rec->errno_ptr = reinterpret_cast<int32_t*>(p);
    if (auto out = u->GetTagData(TAMZEL_TAG_GET_OPENER_BASE, 0, tags))
        *reinterpret_cast<Library**>(out) = &self->lib;
    if (auto out = u->GetTagData(TAMZEL_TAG_GET_OVERFLOW_BASE, 0, tags))
        *reinterpret_cast<Library**>(out) = self->overflow;
    // Runs after the tags are read, because it hands the socket library the final errno_ptr
    // through the final interface location.
    tamzel_register_errno(rec);
    return 0;
}

uint32_t tamzel_task_detach(const TagItem*) {
    Task* task = IExec->FindTask(nullptr);
    TaskRecord* rec = find_record(task);
    if (!rec) return 0;
    VARNEL_thread_finish();
    rt::task_timers_close(rec);
    // Only an interface obtained by attach has socket_base set. It is dropped while the record
    // still exists, since socket_iface_loc may point into the record itself.
    if (rec->socket_base && rec->socket_iface_loc && *rec->socket_iface_loc)
        IExec->DropInterface(*rec->socket_iface_loc);
    {
        LibraryBase* res = resident();
        auto lock = task_table_lock(res);
        tamzel_table_remove_entry(res->tasks, reinterpret_cast<uintptr_t>(task), reinterpret_cast<uintptr_t>(rec));
    }
    free_record(rec);
    return 0;
}

// Works from the given base instead of the current opener, and holds the semaphore over the whole
// walk, so no task attaches or looks up a record while this opener's are freed.
void tamzel_forget_opener_tasks(LibraryBase* base) {
    LibraryBase* res = base->parent;
    auto lock = task_table_lock(res);
    ForgetArg arg{res, base->opener_id};
    tamzel_table_walk(res->tasks, &forget_if_ours, &arg);
}

}  // namespace tamzel
