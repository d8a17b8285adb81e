// File status from DOS locks and examine data. A file another program holds
// exclusively cannot be locked, so its status comes from a scan of its
// directory instead.
#include <cstring>

#include "internal/runtime.h"
#include "src/frame/tamzel_base.h"

using namespace amiga;

namespace tamzel::rt {

namespace {

constexpr uint32_t kFrom1970To1978 = 252460800;

// A DOS protection group (bit 3 read, 2 write, 1 execute, 0 delete) as
// r/w/x bits; write or delete both give w.
constexpr uint8_t kRwx[16] = {0, 2, 1, 3, 2, 2, 3, 3, 4, 6, 5, 7, 6, 6, 7, 7};

int fail(int32_t e) {
    tamzel_set_errno(e);
    return -1;
}

int fail_ioerr() { return fail(tamzel_dos_error_to_errno(IDOS->IoErr())); }

uint32_t block_size(FileLock* lock) {
    uint32_t size = 512;
    if (auto* info = static_cast<InfoData*>(IDOS->AllocDosObject(DOS_INFODATA, nullptr))) {
        if (IDOS->Info(lock, info) && info->id_BytesPerBlock > 0) size = static_cast<uint32_t>(info->id_BytesPerBlock);
        IDOS->FreeDosObject(DOS_INFODATA, info);
    }
    return size;
}

void fill(FileStatus* st, const ExamineData* e, FileLock* lock) {
    uint32_t mode;
    switch (e->Type & 0xFF) {
    case FSO_TYPE_SOFTLINK: mode = kS_IFLNK; break;
    case FSO_TYPE_FILE: mode = kS_IFREG; break;
    case FSO_TYPE_DIRECTORY: mode = kS_IFDIR; break;
    case FSO_TYPE_PIPE: mode = kS_IFIFO; break;
    case FSO_TYPE_SOCKET: mode = kS_IFSOCK; break;
    default: mode = kS_IFREG; break;
    }
    if (e->Type & EXD_LINK) mode = kS_IFLNK;
    uint32_t p = e->Protection ^ 0xF;  // owner bits are stored inverted
    mode |= uint32_t{kRwx[p & 0xF]} << 6 | uint32_t{kRwx[(p >> 8) & 0xF]} << 3 | kRwx[(p >> 12) & 0xF];
    if (p & 5) mode |= 0x200;  // the owner may write or delete
    st->mode = mode;
    st->ino = 1;
    st->nlink = 1;
    st->rdev = 0;
    st->uid = e->OwnerUID;
    st->gid = e->OwnerGID;
    st->size = static_cast<uint32_t>(e->FileSize);
    uint32_t when = static_cast<uint32_t>(e->Date.ds_Days) * 86400u + static_cast<uint32_t>(e->Date.ds_Minute) * 60u +
                    static_cast<uint32_t>(e->Date.ds_Tick / TICKS_PER_SECOND) + kFrom1970To1978;
    st->atime = st->mtime = st->ctime = when;
    st->dev = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(lock->fl_Port));
    st->blksize = block_size(lock);
    st->blocks = static_cast<uint32_t>((uint64_t{st->size} + st->blksize - 1) / st->blksize);
}

class LockHolder {
public:
    explicit LockHolder(FileLock* l) : l_(l) {}
    ~LockHolder() {
        if (l_) IDOS->UnLock(l_);
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    FileLock* get() const { return l_; }

private:
    FileLock* l_;
};

int from_directory(const char* path, FileStatus* st) {
    size_t len = std::strlen(path);
    auto* dir = static_cast<char*>(malloc(len + 1));
    if (!dir) return fail(kENOMEM);
    std::memcpy(dir, path, len + 1);
    dir[IDOS->PathPart(dir) - dir] = 0;
    int result;
    {
        LockHolder lock(IDOS->Lock(dir, SHARED_LOCK));
        if (!lock.get()) {
            result = fail_ioerr();
        } else {
            const char* name = IDOS->FilePart(path);
            result = fail(kENOENT);
            if (APTR ctx = tamzel_dir_context(lock.get())) {
                while (const ExamineData* e = IDOS->ExamineDir(ctx))
                    if (opener->iutility->Stricmp(e->Name, name) == 0) {
                        fill(st, e, lock.get());
                        result = 0;
                        break;
                    }
                IDOS->ReleaseDirContext(ctx);
            }
        }
    }
    free(dir);
    return result;
}

}  // namespace

int stat(const char* path, FileStatus* st) {
    if (!st || (reinterpret_cast<uintptr_t>(st) & 1)) return fail(kEFAULT);
    if (!path) return fail(kEFAULT);
    LockHolder lock(IDOS->Lock(path, SHARED_LOCK));
    if (!lock.get()) {
        if (IDOS->IoErr() == ERROR_OBJECT_IN_USE) return from_directory(path, st);
        return fail_ioerr();
    }
    TagItem tags[2];
    tags[0].ti_Tag = EX_FileLockInput;
    tags[0].ti_Data = reinterpret_cast<uintptr_t>(lock.get());
    tags[1].ti_Tag = TAG_DONE;
    tags[1].ti_Data = 0;
    ExamineData* e = IDOS->ExamineObjectTags(tags);
    if (!e) return fail_ioerr();
    fill(st, e, lock.get());
    IDOS->FreeDosObject(DOS_EXAMINEDATA, e);
    return 0;
}

}  // namespace tamzel::rt
