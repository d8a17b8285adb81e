// Directory listings through a DOS lock and a directory context.
#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel {

// Lists a directory by holding a shared lock and a directory context made from it, both kept in a
// Dir until it is closed. Opening either succeeds fully or undoes its steps and sets errno.
APTR tamzel_dir_context(FileLock* lock) {
    TagItem tags[3];
    tags[0].ti_Tag = EX_FileLockInput;
    tags[0].ti_Data = reinterpret_cast<uintptr_t>(lock);
    tags[1].ti_Tag = EX_DataFields;
    tags[1].ti_Data = 0xFFFF;
    tags[2].ti_Tag = TAG_DONE;
    tags[2].ti_Data = 0;
    return IDOS->ObtainDirContextTags(tags);
}

}  // namespace tamzel

namespace tamzel::rt {

struct Dir {
    FileLock* lock;
    APTR context;
};

Dir* dir_open(const char* path) {
    if (!path) {
        tamzel_set_errno(kEFAULT);
        return nullptr;
    }
    FileLock* lock = IDOS->Lock(path, SHARED_LOCK);
    if (!lock) {
        tamzel_set_errno(tamzel_dos_error_to_errno(IDOS->IoErr()));
        return nullptr;
    }
    APTR context = tamzel_dir_context(lock);
    auto* d = context ? static_cast<Dir*>(malloc(sizeof(Dir))) : nullptr;
    if (!d) {
        // The DOS error is read before the cleanup calls, which could replace it.
        int32_t e = context ? kENOMEM : tamzel_dos_error_to_errno(IDOS->IoErr());
        if (context) IDOS->ReleaseDirContext(context);
        IDOS->UnLock(lock);
        tamzel_set_errno(e);
        return nullptr;
    }
    d->lock = lock;
    d->context = context;
    return d;
}

const char* dir_next(Dir* d) {
    if (!d) return nullptr;
    const ExamineData* e = IDOS->ExamineDir(d->context);
    // NULL ends the listing; errno is not set here, so an error looks like the end.
    return e ? e->Name : nullptr;
}

void dir_close(Dir* d) {
    if (!d) return;
    // The context goes before the lock it was made from.
    IDOS->ReleaseDirContext(d->context);
    IDOS->UnLock(d->lock);
    free(d);
}

}  // namespace tamzel::rt
