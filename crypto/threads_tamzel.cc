// Locks, run-once and thread-local slots on system semaphores.
#include "internal/cells.h"
#include "internal/threads.h"
#include "src/tamzel_base.h"

using namespace amiga;

namespace {
// Creates and frees the one semaphore kept in once_lock; a failed allocation leaves the cell null
// and returns 0, and destroy skips a null cell, so it may be called twice.
TAMZEL_CELL(SignalSemaphore*, once_lock, nullptr);
}

int varl_once_lock_create(void) {
    static const TagItem tags[] = {{ASOSEM_Size, 46}, {TAG_DONE, 0}};
    *once_lock = static_cast<SignalSemaphore*>(tamzel::IExec->AllocSysObjectTags(ASOT_SEMAPHORE, tags));
    return *once_lock ? 1 : 0;
}

int varl_once_lock_destroy(void) {
    if (*once_lock) tamzel::IExec->FreeSysObject(ASOT_SEMAPHORE, *once_lock);
    *once_lock = nullptr;
    return 1;
}
