// Stand-in dos.library over the host's files, clock and environment.
// Large file offsets and inode numbers on 32-bit hosts too.
#define _FILE_OFFSET_BITS 64
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "standin_local.h"

// Serves DOS-style calls from the host's file system, environment and C streams. Path names go
// through one resolver that turns a volume and its components into a host path, and locking,
// examining, protection and buffered files work on that result. Shared tables live in a single
// state object behind one mutex that is not recursive, so the helpers that take it themselves
// (resolve, injected, protection_of) must run before a caller locks it. Failure codes go to a
// per-thread word that IoErr reads back, while the return value only says that something failed.
extern char** environ;

namespace amiga {

namespace {

// Builds the map keys for volumes and variables, which makes their lookup case-blind. The cast to
// unsigned char is needed because tolower is undefined for negative values, which bytes above 127
// can be.
std::string lower(const char* s) {
    std::string r(s);
    for (char& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return r;
}

// The map key is the lower-case name; this record keeps the spelling last used to set the
// variable.
struct Var {
    std::string name, value;
};
using VarMap = std::map<std::string, Var>;

// Lock state of one host path: either a count of shared holders or one exclusive holder, not both
// at once.
struct Held {
    int shared = 0;
    bool exclusive = false;
};

// The mutex guards every member except the object count, which is atomic so that it can be changed
// without the lock.
struct DosState {
    std::mutex m;
    std::map<std::string, std::string> assigns;  // lower-case volume -> host dir
    std::map<std::string, MsgPort*> ports;       // lower-case volume -> its handler
    MsgPort cwd_port{};
    bool vars_seeded = false;
    VarMap global_vars;
    std::map<Task*, VarMap> local_vars;
    std::map<std::string, Held> held;
    std::map<std::string, ULONG> protection;
    LONG block_size = 512;
    LONG injected = ERROR_NO_FREE_STORE;
    std::atomic<long> objects{0};
};

// The state is made on first use and not destroyed, so it stays usable while other static objects
// are being torn down at exit.
DosState& dos() {
    static DosState* d = new DosState;
    return *d;
}

// One word per thread, so a failure in one task does not overwrite the code another task is about
// to read.
thread_local LONG t_ioerr = 0;

// Returns 0 so that a caller can fail in a single expression: used as is for a false result, with
// "- 1" for calls that report -1, or before a comma and nullptr for pointers.
LONG fail_with(LONG code) {
    t_ioerr = code;
    return 0;
}

// Locks the state to read the configured code, so it must be called before the caller takes the
// same mutex.
bool injected(const char* point) {
    if (!standin::should_fail(point)) return false;
    std::lock_guard<std::mutex> g(dos().m);
    t_ioerr = dos().injected;
    return true;
}

// The caller holds the mutex. Copies the process environment once: "Home=/x" is stored under
// "home" with the name "Home" and the value "/x". Names that differ only in case share a key, and
// the later one wins.
void seed_vars(DosState& d) {
    if (d.vars_seeded) return;
    d.vars_seeded = true;
    for (char** e = environ; e && *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        if (!eq) continue;
        std::string name(*e, static_cast<size_t>(eq - *e));
        d.global_vars[lower(name.c_str())] = Var{name, eq + 1};
    }
}

// The resolved path is kept because UnLock needs it to find the entry in the held table again.
struct LockImpl {
    std::string host;
};

// A DOS path as a host path: the volume through the assign table, each
// component matched without regard to case, "" (a leading or doubled "/")
// meaning the parent.
struct Resolved {
    std::string host;
    MsgPort* port = nullptr;
    LONG error = 0;
};

// A null path counts as empty and, like any path without a colon, starts at the host's current
// directory. With "Vol" assigned to "/h", "Vol:a//b" becomes "/h/a/../b", provided the names exist
// in that spelling. A last component that does not exist is no error here, so callers must check
// for existence themselves.
Resolved resolve(const char* path) {
    Resolved r;
    DosState& d = dos();
    std::string p(path ? path : "");
    size_t colon = p.find(':');
    std::string rest = p;
    {
        std::lock_guard<std::mutex> g(d.m);
        if (colon != std::string::npos) {
            std::string vol = lower(p.substr(0, colon).c_str());
            auto it = d.assigns.find(vol);
            if (it == d.assigns.end()) {
                r.error = ERROR_DEVICE_NOT_MOUNTED;
                return r;
            }
            r.host = it->second;
            // set_assign makes the port together with the assign, so a volume found above has one.
            r.port = d.ports[vol];
            rest = p.substr(colon + 1);
        } else {
            r.host.push_back('.');
            r.port = &d.cwd_port;
        }
    }
    size_t start = 0;
    // The test admits start equal to the size, so an empty remainder or a trailing slash still
    // gets one pass; the break on the last component ends the loop.
    while (start <= rest.size()) {
        size_t slash = rest.find('/', start);
        std::string comp = rest.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        bool last = slash == std::string::npos;
        if (comp.empty()) {
            // Only an empty component followed by a slash climbs to the parent. The empty piece
            // after a trailing slash adds nothing, so "a/" names the same place as "a".
            if (!last) r.host.append("/..", 3);
        } else {
            struct stat st;
            std::string exact = r.host + "/" + comp;
            // The exact spelling is tried first, which saves a directory scan and settles the
            // choice when two host names differ only in case. lstat also finds a link whose target
            // is missing.
            if (lstat(exact.c_str(), &st) != 0) {
                if (DIR* dir = opendir(r.host.c_str())) {
                    // Without a match the requested spelling stays in place, which lets FOpen
                    // create a new file under that name.
                    while (dirent* e = readdir(dir))
                        if (detail::stricmp(e->d_name, comp.c_str()) == 0) {
                            exact = r.host + "/" + e->d_name;
                            break;
                        }
                    closedir(dir);
                } else {
                    r.error = ERROR_DIR_NOT_FOUND;
                    return r;
                }
            }
            r.host = exact;
        }
        if (last) break;
        start = slash + 1;
    }
    return r;
}

// FreeDosObject casts a pointer to the data back to the whole box, so data must stay the first
// member. Name and Link inside it point at the two buffers here, so a copied box needs them set
// again.
struct ExamineBox {
    ExamineData data;
    char name[256];
    char link[256];
};

// For 90061 seconds this gives day 1, minute 61 and one second's worth of ticks.
struct DateStamp stamp_of(int64_t secs_since_1978) {
    struct DateStamp ds;
    ds.ds_Days = static_cast<LONG>(secs_since_1978 / 86400);
    int64_t in_day = secs_since_1978 % 86400;
    ds.ds_Minute = static_cast<LONG>(in_day / 60);
    ds.ds_Tick = static_cast<LONG>(in_day % 60 * TICKS_PER_SECOND);
    return ds;
}

// Owner bits are stored inverted (a set bit forbids), group and other not.
ULONG protection_of(const std::string& host, mode_t m) {
    {
        // Bits recorded by SetProtection take precedence over the host's mode.
        std::lock_guard<std::mutex> g(dos().m);
        auto it = dos().protection.find(host);
        if (it != dos().protection.end()) return it->second;
    }
    // Read is 8, write 4, execute 2, and delete (1) follows write. Mode 0644 gives the owner 13,
    // inverted to 2, and 8 each for group and other, so the result is 0x8802.
    auto group = [](bool r, bool w, bool x) { return (r ? 8u : 0u) | (w ? 4u : 0u) | (x ? 2u : 0u) | (w ? 1u : 0u); };
    ULONG owner = group(m & S_IRUSR, m & S_IWUSR, m & S_IXUSR) ^ 0xF;
    return owner | group(m & S_IRGRP, m & S_IWGRP, m & S_IXGRP) << 8 | group(m & S_IROTH, m & S_IWOTH, m & S_IXOTH) << 12;
}

// Describes a link itself rather than its target, and returns false without setting an error code,
// which is left to the caller.
bool fill(ExamineBox* box, const std::string& host, const char* name) {
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) return false;
    ExamineData& e = box->data;
    e = {};
    if (S_ISREG(st.st_mode)) e.Type = FSO_TYPE_FILE;
    else if (S_ISDIR(st.st_mode)) e.Type = FSO_TYPE_DIRECTORY;
    else if (S_ISLNK(st.st_mode)) e.Type = FSO_TYPE_SOFTLINK;
    else if (S_ISFIFO(st.st_mode)) e.Type = FSO_TYPE_PIPE;
    else if (S_ISSOCK(st.st_mode)) e.Type = FSO_TYPE_SOCKET;
    else e.Type = 5;
    e.FileSize = S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
    e.Protection = protection_of(host, st.st_mode);
    e.OwnerUID = st.st_uid;
    e.OwnerGID = st.st_gid;
    // The constant is the 2922 days from 1970-01-01 to 1978-01-01 in seconds, which moves the
    // host's time to the DOS epoch.
    e.Date = stamp_of(static_cast<int64_t>(st.st_mtime) - 252460800);
    std::snprintf(box->name, sizeof box->name, "%s", name);
    box->link[0] = 0;
    if (S_ISLNK(st.st_mode)) {
        // readlink writes no terminator, so one byte is held back for it; a failed read leaves an
        // empty string.
        ssize_t n = readlink(host.c_str(), box->link, sizeof box->link - 1);
        box->link[n > 0 ? n : 0] = 0;
    }
    e.Name = box->name;
    e.Link = box->link;
    return true;
}

// The result points into the argument's own storage and is valid only as long as that string lives
// unchanged.
const char* base_name(const std::string& host) {
    size_t s = host.rfind('/');
    return host.c_str() + (s == std::string::npos ? 0 : s + 1);
}

// A snapshot of a directory taken when the context is made, with the index of the entry to hand
// out next.
struct DirContext {
    std::vector<ExamineBox> entries;
    size_t next = 0;
};

}  // namespace

namespace detail {

LONG stricmp(const char* a, const char* b) {
    for (;; ++a, ++b) {
        int ca = std::tolower(static_cast<unsigned char>(*a)), cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb) return ca < cb ? -1 : 1;
        if (!ca) return 0;
    }
}

}  // namespace detail

struct DateStamp* DOSIFace::DateStamp(struct DateStamp* ds) {
    int64_t us = detail::clock_us();
    *ds = stamp_of(us / 1000000);
    // Adds the part of a second in ticks of 20000 microseconds: half a second adds 25.
    ds->ds_Tick += static_cast<LONG>(us % 1000000 / 20000);
    return ds;
}

// Returns the number of bytes copied without the terminator, or -1. The calling task's local
// variables are searched before the global ones unless a flag limits the search.
LONG DOSIFace::GetVar(const char* name, char* buffer, LONG size, ULONG flags) {
    if (!name || !buffer || size <= 0) return fail_with(ERROR_OBJECT_NOT_FOUND) - 1;
    if (injected("GetVar")) return -1;
    DosState& d = dos();
    std::string value;
    bool found = false;
    {
        std::lock_guard<std::mutex> g(d.m);
        seed_vars(d);
        std::string key = lower(name);
        if (!(flags & GVF_GLOBAL_ONLY)) {
            auto lt = d.local_vars.find(exec_interface()->FindTask(nullptr));
            if (lt != d.local_vars.end()) {
                auto it = lt->second.find(key);
                if (it != lt->second.end()) value = it->second.value, found = true;
            }
        }
        if (!found && !(flags & GVF_LOCAL_ONLY)) {
            auto it = d.global_vars.find(key);
            if (it != d.global_vars.end()) value = it->second.value, found = true;
        }
    }
    if (!found) return fail_with(ERROR_OBJECT_NOT_FOUND) - 1;
    // A text variable ends at its first newline; without one, find returns npos and the whole
    // value is kept.
    if (!(flags & GVF_BINARY_VAR)) value = value.substr(0, value.find('\n'));
    // One byte is reserved for the terminator even when the flags suppress it, so "abcdef" into a
    // buffer of 5 copies 4 bytes. Truncation is not reported.
    size_t n = value.size() < static_cast<size_t>(size - 1) ? value.size() : static_cast<size_t>(size - 1);
    std::memcpy(buffer, value.data(), n);
    if (!(flags & GVF_DONT_NULL_TERM)) buffer[n] = 0;
    t_ioerr = 0;
    return static_cast<LONG>(n);
}

// A negative size means the value is a terminated string. A null value stores an empty variable
// instead of removing it. Returns -1 for success.
LONG DOSIFace::SetVar(const char* name, const char* value, LONG size, ULONG flags) {
    if (!name) return 0;
    std::string v = value ? (size < 0 ? std::string(value) : std::string(value, static_cast<size_t>(size))) : "";
    DosState& d = dos();
    std::lock_guard<std::mutex> g(d.m);
    seed_vars(d);
    VarMap& m = (flags & GVF_LOCAL_ONLY) ? d.local_vars[exec_interface()->FindTask(nullptr)] : d.global_vars;
    m[lower(name)] = Var{name, v};
    return -1;
}

LONG DOSIFace::DeleteVar(const char* name, ULONG flags) {
    if (!name) return 0;
    DosState& d = dos();
    std::lock_guard<std::mutex> g(d.m);
    // Seeding comes before the erase; otherwise a later first seeding would bring a deleted
    // environment variable back.
    seed_vars(d);
    VarMap& m = (flags & GVF_LOCAL_ONLY) ? d.local_vars[exec_interface()->FindTask(nullptr)] : d.global_vars;
    return m.erase(lower(name)) ? -1 : fail_with(ERROR_OBJECT_NOT_FOUND);
}

FileLock* DOSIFace::Lock(const char* name, LONG mode) {
    if (injected("Lock")) return nullptr;
    Resolved r = resolve(name);
    if (r.error) return fail_with(r.error), nullptr;
    struct stat st;
    if (lstat(r.host.c_str(), &st) != 0) return fail_with(ERROR_OBJECT_NOT_FOUND), nullptr;
    DosState& d = dos();
    {
        std::lock_guard<std::mutex> g(d.m);
        // Locks are counted by resolved path, so two DOS names that resolve to the same string
        // compete for one entry.
        Held& h = d.held[r.host];
        // Any number of shared holders or a single exclusive one is allowed. A mode other than
        // EXCLUSIVE_LOCK is treated as shared.
        if (h.exclusive || (mode == EXCLUSIVE_LOCK && h.shared)) return fail_with(ERROR_OBJECT_IN_USE), nullptr;
        if (mode == EXCLUSIVE_LOCK)
            h.exclusive = true;
        else
            h.shared++;
    }
    auto* lock = new FileLock{r.port, new LockImpl{r.host}};
    d.objects++;
    t_ioerr = 0;
    return lock;
}

void DOSIFace::UnLock(FileLock* lock) {
    if (!lock) return;
    auto* impl = static_cast<LockImpl*>(lock->impl);
    DosState& d = dos();
    {
        std::lock_guard<std::mutex> g(d.m);
        // The lock does not record its mode. The entry tells it, since an exclusive holder
        // excludes shared ones.
        Held& h = d.held[impl->host];
        if (h.exclusive)
            h.exclusive = false;
        else if (h.shared > 0)
            h.shared--;
    }
    delete impl;
    delete lock;
    d.objects--;
}

// A lock takes precedence when both a lock and a name are given. The result is released with
// FreeDosObject as DOS_EXAMINEDATA.
ExamineData* DOSIFace::ExamineObjectTags(const TagItem* tags) {
    if (injected("ExamineObject")) return nullptr;
    auto* lock = reinterpret_cast<FileLock*>(GetTagDataRaw(EX_FileLockInput, 0, tags));
    auto* name = reinterpret_cast<const char*>(GetTagDataRaw(EX_StringNameInput, 0, tags));
    std::string host;
    if (lock) {
        host = static_cast<LockImpl*>(lock->impl)->host;
    } else if (name) {
        Resolved r = resolve(name);
        if (r.error) return fail_with(r.error), nullptr;
        host = r.host;
    } else {
        return fail_with(ERROR_OBJECT_NOT_FOUND), nullptr;
    }
    auto* box = new (std::nothrow) ExamineBox;
    if (!box) return fail_with(ERROR_NO_FREE_STORE), nullptr;
    if (!fill(box, host, base_name(host))) {
        delete box;
        return fail_with(ERROR_OBJECT_NOT_FOUND), nullptr;
    }
    dos().objects++;
    return &box->data;
}

APTR DOSIFace::ObtainDirContextTags(const TagItem* tags) {
    if (injected("ObtainDirContext")) return nullptr;
    auto* lock = reinterpret_cast<FileLock*>(GetTagDataRaw(EX_FileLockInput, 0, tags));
    if (!lock) return fail_with(ERROR_OBJECT_NOT_FOUND), nullptr;
    const std::string& host = static_cast<LockImpl*>(lock->impl)->host;
    DIR* dir = opendir(host.c_str());
    if (!dir) return fail_with(ERROR_OBJECT_WRONG_TYPE), nullptr;
    auto* ctx = new DirContext;
    while (dirent* e = readdir(dir)) {
        if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
        ExamineBox box;
        // An entry that vanishes between readdir and lstat is left out rather than failing the
        // whole listing.
        if (fill(&box, host + "/" + e->d_name, e->d_name)) ctx->entries.push_back(box);
    }
    closedir(dir);
    // The pointers are set only once the vector has stopped growing: push_back copied boxes that
    // still pointed into the loop's local one, and growth moves the elements.
    for (ExamineBox& b : ctx->entries) b.data.Name = b.name, b.data.Link = b.link;
    dos().objects++;
    return ctx;
}

// The entry belongs to the context and must not be used after ReleaseDirContext. A null context
// reports the same code as the end of the list.
ExamineData* DOSIFace::ExamineDir(APTR context) {
    auto* ctx = static_cast<DirContext*>(context);
    if (!ctx || ctx->next >= ctx->entries.size()) return fail_with(ERROR_NO_MORE_ENTRIES), nullptr;
    return &ctx->entries[ctx->next++].data;
}

void DOSIFace::ReleaseDirContext(APTR context) {
    if (!context) return;
    delete static_cast<DirContext*>(context);
    dos().objects--;
}

LONG DOSIFace::Info(FileLock* lock, InfoData* info) {
    // The injection check has to come before the lock below, because it takes the same mutex.
    if (!lock || !info || injected("Info")) return 0;
    std::lock_guard<std::mutex> g(dos().m);
    *info = {};
    info->id_BytesPerBlock = dos().block_size;
    info->id_DiskState = 82;  // validated
    return -1;
}

// An unknown type returns null and leaves the error word as it was.
APTR DOSIFace::AllocDosObject(ULONG type, const TagItem*) {
    if (injected("AllocDosObject")) return nullptr;
    APTR obj = nullptr;
    if (type == DOS_INFODATA) obj = new (std::nothrow) InfoData{};
    else if (type == DOS_EXAMINEDATA) obj = &(new ExamineBox{})->data;
    if (obj) dos().objects++;
    return obj;
}

void DOSIFace::FreeDosObject(ULONG type, APTR obj) {
    if (!obj) return;
    // The type must match the one used to allocate, since it selects the delete. An unknown type
    // frees nothing and leaves the count alone.
    if (type == DOS_INFODATA) delete static_cast<InfoData*>(obj);
    else if (type == DOS_EXAMINEDATA) delete reinterpret_cast<ExamineBox*>(obj);
    else return;
    dos().objects--;
}

// Only records the bits for later examines; the mode of the host file does not change, and the
// file need not exist.
LONG DOSIFace::SetProtection(const char* name, ULONG bits) {
    Resolved r = resolve(name);
    if (r.error) return fail_with(r.error);
    std::lock_guard<std::mutex> g(dos().m);
    dos().protection[r.host] = bits;
    return -1;
}

// Returns where to cut the string to leave the directory part: "Vol:dir/file" gives "/file" and
// "Vol:file" gives "file".
const char* DOSIFace::PathPart(const char* path) {
    const char* cut = path;
    for (const char* p = path; *p; ++p)
        if (*p == ':') cut = p + 1;
        else if (*p == '/') cut = p;
    return cut;
}

// Gives "file" for "Vol:dir/file", and an empty string when the path ends in a slash or colon.
const char* DOSIFace::FilePart(const char* path) {
    const char* f = path;
    for (const char* p = path; *p; ++p)
        if (*p == ':' || *p == '/') f = p + 1;
    return f;
}

// Buffered files are host streams opened at the resolved path.
APTR DOSIFace::FOpen(const char* name, LONG mode, LONG) {
    if (injected("FOpen")) return nullptr;
    Resolved r = resolve(name);
    if (r.error) return reinterpret_cast<APTR>(fail_with(r.error));
    struct stat st;
    // stat follows links, so a link to a directory is refused below as well.
    bool exists = stat(r.host.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return reinterpret_cast<APTR>(fail_with(ERROR_OBJECT_WRONG_TYPE));
    FILE* f = nullptr;
    switch (mode) {
    case MODE_OLDFILE:
        if (!exists) return reinterpret_cast<APTR>(fail_with(ERROR_OBJECT_NOT_FOUND));
        // Update mode is tried first so that an old file can also be written; a read-only file
        // falls back to reading.
        f = std::fopen(r.host.c_str(), "r+b");
        if (!f) f = std::fopen(r.host.c_str(), "rb");
        break;
    case MODE_NEWFILE: f = std::fopen(r.host.c_str(), "w+b"); break;
    // "w+b" would empty an existing file, so it is used only when there is none.
    case MODE_READWRITE: f = std::fopen(r.host.c_str(), exists ? "r+b" : "w+b"); break;
    default: return reinterpret_cast<APTR>(fail_with(ERROR_OBJECT_WRONG_TYPE));
    }
    if (!f) return reinterpret_cast<APTR>(fail_with(ERROR_OBJECT_IN_USE));
    return f;
}

LONG DOSIFace::FClose(APTR file) { return file && std::fclose(static_cast<FILE*>(file)) == 0; }

ULONG DOSIFace::FRead(APTR file, APTR buffer, ULONG blocklen, ULONG blocks) {
    auto* f = static_cast<FILE*>(file);
    size_t n = std::fread(buffer, blocklen, blocks, f);
    // A short count at end of file leaves the error word untouched; only a stream error sets it. A
    // caller that must tell them apart has to clear the word first.
    if (n < blocks && std::ferror(f)) {
        std::clearerr(f);
        t_ioerr = ERROR_OBJECT_WRONG_TYPE;
    }
    return static_cast<ULONG>(n);
}

ULONG DOSIFace::FWrite(APTR file, const void* buffer, ULONG blocklen, ULONG blocks) {
    return static_cast<ULONG>(std::fwrite(buffer, blocklen, blocks, static_cast<FILE*>(file)));
}

char* DOSIFace::FGets(APTR file, char* buffer, ULONG size) {
    return std::fgets(buffer, static_cast<int>(size), static_cast<FILE*>(file));
}

LONG DOSIFace::FFlush(APTR file) { return std::fflush(static_cast<FILE*>(file)) == 0; }

int64_t DOSIFace::GetFilePosition(APTR file) { return std::ftell(static_cast<FILE*>(file)); }

LONG DOSIFace::ChangeFilePosition(APTR file, int64_t position, LONG mode) {
    int whence = mode == OFFSET_BEGINNING ? SEEK_SET : mode == OFFSET_END ? SEEK_END : SEEK_CUR;
    // fseek returns 0 on success, so the comparison turns it into a nonzero DOS result.
    return std::fseek(static_cast<FILE*>(file), static_cast<long>(position), whence) == 0;
}

LONG DOSIFace::IoErr() { return t_ioerr; }

LONG DOSIFace::SetIoErr(LONG code) {
    LONG old = t_ioerr;
    t_ioerr = code;
    return old;
}

namespace standin {

void set_assign(const char* volume, const char* host_dir) {
    DosState& d = dos();
    std::lock_guard<std::mutex> g(d.m);
    std::string v = lower(volume);
    if (!host_dir) {
        d.assigns.erase(v);
        return;
    }
    d.assigns[v] = host_dir;
    // The port outlives removal of its assign, so locks that refer to it stay valid and a new
    // assign of the volume gets the same port.
    if (!d.ports[v]) d.ports[v] = new MsgPort{};
}

void set_var(const char* name, const char* value, bool local) {
    DosState& d = dos();
    std::lock_guard<std::mutex> g(d.m);
    // Seeding first keeps the environment copy from later overwriting a value set here.
    seed_vars(d);
    VarMap& m = local ? d.local_vars[exec_interface()->FindTask(nullptr)] : d.global_vars;
    if (value)
        m[lower(name)] = Var{name, value};
    else
        m.erase(lower(name));
}

void set_block_size(LONG bytes) {
    std::lock_guard<std::mutex> g(dos().m);
    dos().block_size = bytes;
}

// Affects only failures raised through injected(); ordinary ones keep their own codes.
void set_injected_ioerr(LONG code) {
    std::lock_guard<std::mutex> g(dos().m);
    dos().injected = code;
}

// Streams from FOpen are not part of this count.
long live_dos_objects() { return dos().objects.load(); }

}  // namespace standin
}  // namespace amiga
