// The port runtime: what toolkit code uses in place of the host C library.
// These carry the C library's names but live in tamzel::rt; they never
// replace or interpose the host's own.
#ifndef TAMZEL_INTERNAL_RUNTIME_H
#define TAMZEL_INTERNAL_RUNTIME_H

#include <cstddef>
#include <cstdint>

#include "amiga/libraries.h"
#include "amiga/socket.h"
#include "amiga/timer.h"
#include "internal/cells.h"

namespace tamzel {
struct TaskRecord;

// The system's interfaces, process-wide, set up when the library is first
// loaded.
extern amiga::ExecIFace* IExec;
extern amiga::Library* SysBase;
extern amiga::Library* DOSBase;
extern amiga::DOSIFace* IDOS;

// The calling task's error number (0 for a task that is not attached; a
// store is then dropped). The runtime's calls and the socket library set it.
int32_t tamzel_get_errno();
void tamzel_set_errno(int32_t e);

namespace rt {

// ---- memory: blocks from the calling opener's pool ----
void* malloc(size_t n);
void free(void* p);
void* realloc(void* p, size_t n);
// Freed small blocks are kept per opener for reuse (they stay in the pool).
// The flush gives every kept block back to the pool; switching the cache off
// flushes it and sends every later block straight to the pool, so each
// allocation and free is one pool call again (exact pool counts, injected
// pool failures that hit the next allocation).
void block_cache_flush();
void set_block_cache(bool on);

// ---- time ----
struct tm {
    int32_t tm_sec, tm_min, tm_hour, tm_mday, tm_mon, tm_year, tm_wday, tm_yday, tm_isdst;
};
struct timeval {
    int32_t tv_sec, tv_usec;
};
struct timezone {
    int32_t tz_minuteswest, tz_dsttime;
};
using time_t = int32_t;

// Seconds since 1970 (UTC), from the DOS clock corrected by the opener's
// time-zone offset; also stored at t when given.
time_t time(time_t* t);
// The same clock in 64 bits, for calendar work past 2038.
int64_t time64();
tm* gmtime_r(const time_t* t, tm* out);
// 0, or -1 when the task has no timer.
int gettimeofday(timeval* tv, timezone* tz);
int usleep(uint32_t us);
// Microseconds of the E-clock, which never goes back; 0 when the task has
// no timer.
uint64_t monotonic_us();

// ---- environment, files, errors ----
// Error numbers of the runtime (BSD numbering).
constexpr int32_t kENOENT = 2, kEINTR = 4, kEIO = 5, kENXIO = 6, kENOEXEC = 8, kEBADF = 9, kENOMEM = 12,
                  kEACCES = 13, kEFAULT = 14, kEBUSY = 16, kEEXIST = 17, kEXDEV = 18, kEINVAL = 22, kEFBIG = 27,
                  kENOSPC = 28, kEROFS = 30, kENAMETOOLONG = 63, kENOTEMPTY = 66, kENOSYS = 78, kEFTYPE = 79;

// The value of a DOS variable (local before global), valid until the
// calling task's next lookup or detach; NULL when missing or on failure.
const char* getenv(const char* name);

// The fields of a C library's file status, in its order (no st_ prefix: the
// host's headers define some of those names as macros).
struct FileStatus {
    uint32_t mode, ino, dev, rdev, nlink, uid, gid, size, atime, mtime, ctime, blksize, blocks;
};
constexpr uint32_t kS_IFMT = 0xF000, kS_IFIFO = 0x1000, kS_IFDIR = 0x4000, kS_IFREG = 0x8000, kS_IFLNK = 0xA000,
                   kS_IFSOCK = 0xC000;
// 0, or -1 with the task's error number set.
int stat(const char* path, FileStatus* st);

// Names in a directory, in the order the file system gives them.
struct Dir;
// The open listing, or NULL with the task's error number set.
Dir* dir_open(const char* path);
// The next entry's name (valid until the next call), NULL at the end.
const char* dir_next(Dir* d);
void dir_close(Dir* d);

// Descriptor calls do not exist here: -1 with the task's error number 22.
int close(int fd);
long lseek(int fd, long offset, int whence);
long read(int fd, void* buf, size_t n);
long write(int fd, const void* buf, size_t n);

// The per-opener error number toolkit code uses where C code uses errno.
extern Cell<int32_t> errno_word;

// ---- sockets: routed to the calling task's socket interface ----
using amiga::bsd_fd_set;
using amiga::bsd_hostent;
using amiga::bsd_in_addr;
using amiga::bsd_servent;
using amiga::bsd_sockaddr;
using amiga::bsd_timeval;
using socklen_t = amiga::bsd_socklen_t;

int socket(int domain, int type, int protocol);
int bind(int s, const bsd_sockaddr* addr, socklen_t len);
int listen(int s, int backlog);
int accept(int s, bsd_sockaddr* addr, socklen_t* len);
int connect(int s, const bsd_sockaddr* addr, socklen_t len);
long send(int s, const void* buf, size_t len, int flags);
long sendto(int s, const void* buf, size_t len, int flags, const bsd_sockaddr* to, socklen_t tolen);
long recv(int s, void* buf, size_t len, int flags);
long recvfrom(int s, void* buf, size_t len, int flags, bsd_sockaddr* from, socklen_t* fromlen);
int shutdown(int s, int how);
int setsockopt(int s, int level, int name, const void* value, socklen_t len);
int getsockopt(int s, int level, int name, void* value, socklen_t* len);
int getsockname(int s, bsd_sockaddr* addr, socklen_t* len);
int ioctlsocket(int s, uint32_t request, void* arg);
int closesocket(int s);
int select(int n, bsd_fd_set* r, bsd_fd_set* w, bsd_fd_set* e, bsd_timeval* timeout);
char* inet_ntoa(bsd_in_addr in);
bsd_hostent* gethostbyname(const char* name);
bsd_servent* getservbyname(const char* name, const char* proto);

// ---- execution contexts: code that runs on a stack of its own and
// switches with the task's own context ----
// The caller owns the storage: fiber_size() bytes at any alignment for a
// record, and for a made context a stack of fiber_stack_size().
struct Fiber;
size_t fiber_size();
size_t fiber_stack_size();
// Records the running context, to switch back to.
Fiber* fiber_own(void* storage);
// A context that runs entry(arg) on the stack at the first switch to it;
// entry never returns (it ends by switching away for good). NULL when the
// host cannot make one.
Fiber* fiber_make(void* storage, void* stack, size_t stack_size, void (*entry)(void*), void* arg);
// Saves the running context in `from` and continues `to`; true once a
// switch back to `from` has come, false when the switch failed.
bool fiber_switch(Fiber* from, Fiber* to);
// Frees what the host keeps for a context; its storage is the caller's.
void fiber_release(Fiber* f);

// Closes the task's timer requests (made on first use).
void task_timers_close(TaskRecord* rec);

// The calling task's timer.device, for entropy gathering: whether the task
// is attached; its unit-5 request; its unit-0 request and the device's
// interface (E-clock, system time). The requests are opened on first use
// and kept until the task detaches; NULL when not attached or not opened.
bool task_attached();
amiga::IORequest* task_entropy_request();
amiga::IORequest* task_wait_request();
amiga::TimerIFace* task_timer_interface();

// The calling task's record (its first field is the opener's library base)
// and the interface "main" it attached with; NULL when not attached.
TaskRecord* task_record();
amiga::Interface* task_main_interface();

}  // namespace rt
}  // namespace tamzel

// The port's own services.
extern "C" {
// Timer requests of the task: unit 0 (waits, clock) and unit 5 (entropy),
// made on first use and kept in the record; NULL when they cannot be made.
amiga::IORequest* tamzel_task_timer(tamzel::TaskRecord* rec);
amiga::IORequest* tamzel_task_entropy_timer(tamzel::TaskRecord* rec);
void tamzel_task_timers_close(tamzel::TaskRecord* rec);

int32_t tamzel_dos_error_to_errno(int32_t dos_error);

// Requester kinds: 1 warning, 2 error, 3 question, others information.
// Title and button default to "Tamzel/Varnel internal error" and "Ok"; the
// body is shown as it stands. Returns the button chosen.
int32_t tamzel_show_requester(int32_t kind, const char* title, const char* body, const char* buttons);
void tamzel_fatal_message(const char* text);
}

#endif
