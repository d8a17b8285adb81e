// The file BIO over DOS buffered file handles.
#include <cstring>

#include "internal/bio.h"
#include "internal/err.h"
#include "internal/runtime.h"
#include "internal/slots.h"

using amiga::LONG;
using tamzel::IDOS;

namespace {

// Serves BIO reads, writes, line input and positioning from a DOS buffered file handle kept in
// b->ptr. The handle is either opened by name through dos_open or passed in by the caller; b->init
// says whether one is attached, and b->shutdown whether the BIO must close it. BIO_new_file and
// BIO_new_dos_handle attach theirs with BIO_CTRL_SET_FILE, while BIO_CTRL_SET_FILENAME opens one
// in place. Both commands first let go of the handle held before.
constexpr LONG kBufferSize = 16384;
constexpr int kCloseFlag = 0x01;
constexpr int kRead = 0x02, kWrite = 0x04, kAppend = 0x08, kText = 0x10;

// A system error with the DOS error's number, then the BIO reason, both
// under func; a missing file is told apart only where the caller asks.
void raise_open_failure(const char* name, const char* mode, bool tell_missing, const char* func) {
    // Read before anything else, because recording an error could itself change the DOS error.
    LONG dos_error = IDOS->IoErr();
    VARL_RAISE_DATA_AS(func, ERR_LIB_SYS, tamzel_dos_error_to_errno(dos_error), "FOpenFromMode('%s','%s')", name, mode);
    bool missing = tell_missing && dos_error == amiga::ERROR_OBJECT_NOT_FOUND;
    VARL_RAISE_AS(func, ERR_LIB_BIO, missing ? BIO_R_NO_SUCH_FILE : ERR_R_SYS_LIB);
}

// Opens by a C-style mode text: 'r' existing, 'w' new, 'a' read-write at the end.
amiga::APTR dos_open(const char* name, const char* mode) {
    LONG dos_mode;
    // Only the first letter decides, so r+ and rb both open like r.
    switch (mode[0]) {
    case 'r': dos_mode = amiga::MODE_OLDFILE; break;
    case 'w': dos_mode = amiga::MODE_NEWFILE; break;
    case 'a': dos_mode = amiga::MODE_READWRITE; break;
    // FOpen is not reached here, so a DOS error is set by hand for raise_open_failure to report.
    default: IDOS->SetIoErr(amiga::ERROR_OBJECT_WRONG_TYPE); return nullptr;
    }
    amiga::APTR fh = IDOS->FOpen(name, dos_mode, kBufferSize);
    // MODE_READWRITE keeps an existing file's contents and starts at its beginning, so appending
    // needs the move to the end.
    if (fh && mode[0] == 'a' && IDOS->GetFilePosition(fh) >= 0)
        IDOS->ChangeFilePosition(fh, 0, amiga::OFFSET_END);
    return fh;
}

void close_if_owned(BIO* b) {
    // A handle held without the close flag is only forgotten. Either way the BIO ends up detached,
    // so a second call closes nothing.
    if (b->shutdown && b->init && b->ptr) IDOS->FClose(b->ptr);
    b->ptr = nullptr;
    b->init = 0;
}

int file_read(BIO* b, char* out, int n) {
    if (!b->init || !out) return 0;
    // FRead returns 0 both at the end of the file and on failure, so IoErr, zeroed first, tells
    // them apart.
    IDOS->SetIoErr(0);
    auto got = static_cast<int>(IDOS->FRead(b->ptr, out, 1, static_cast<amiga::ULONG>(n)));
    if (got == 0 && IDOS->IoErr() != 0) {
        VARL_RAISE(ERR_LIB_SYS, tamzel_dos_error_to_errno(IDOS->IoErr()));
        VARL_RAISE(ERR_LIB_BIO, ERR_R_SYS_LIB);
        return -1;
    }
    return got;
}

int file_write(BIO* b, const char* in, int n) {
    if (!b->init || !in) return 0;
    return static_cast<int>(IDOS->FWrite(b->ptr, in, 1, static_cast<amiga::ULONG>(n)));
}

int file_puts(BIO* b, const char* s) { return s ? file_write(b, s, static_cast<int>(std::strlen(s))) : 0; }

int file_gets(BIO* b, char* buf, int size) {
    if (size < 1) return 0;
    buf[0] = '\0';
    if (!b->init) return 0;
    amiga::ULONG n = static_cast<amiga::ULONG>(size);
    // dos.library before V39 can store one byte more than the size given to FGets, so it is told
    // one less to keep the terminator inside buf.
    if (tamzel::DOSBase->lib_Version < 39) --n;
    if (!IDOS->FGets(b->ptr, buf, n)) return 0;
    return static_cast<int>(std::strlen(buf));
}

long position(BIO* b) {
    int64_t p = IDOS->GetFilePosition(b->ptr);
    return p < 0 ? -1 : static_cast<long>(static_cast<uint32_t>(p));
}

long end_of_data(BIO* b) {
    int64_t p = IDOS->GetFilePosition(b->ptr);
    if (p < 0 || !IDOS->ChangeFilePosition(b->ptr, 0, amiga::OFFSET_END)) return 0;
    int64_t e = IDOS->GetFilePosition(b->ptr);
    // The old position is put back before e is judged, so a failed query at the end does not leave
    // the file moved. With p and e both 100 the answer is 1; with p at 40 it is 0.
    if (!IDOS->ChangeFilePosition(b->ptr, p, amiga::OFFSET_BEGINNING) || e < 0) return 0;
    auto p32 = static_cast<int32_t>(p), e32 = static_cast<int32_t>(e);
    if (p32 < 0 || e32 < 0) return 0;
    return p32 == e32;
}

// Command 108; failures are recorded under func.
long open_by_name(BIO* b, long flags, const char* name, const char* func) {
    // The old handle goes first, under the old close flag, so bad flags or a failed open leave the
    // BIO with no file.
    close_if_owned(b);
    b->shutdown = static_cast<int>(flags & kCloseFlag);
    const char* mode;
    // Append outranks the other bits: 0x0B (close, read, append) gives a+, while 0x07 (close,
    // read, write) gives r+, which needs an existing file.
    if (flags & kAppend)
        mode = (flags & kRead) ? "a+" : "a";
    else if (flags & kRead)
        mode = (flags & kWrite) ? "r+" : "r";
    else if (flags & kWrite)
        mode = "w";
    else {
        VARL_RAISE_AS(func, ERR_LIB_BIO, BIO_R_BAD_FOPEN_MODE);
        return 0;
    }
    amiga::APTR fh = dos_open(name, mode);
    if (!fh) {
        raise_open_failure(name, mode, false, func);
        return 0;
    }
    b->ptr = fh;
    b->init = 1;
    return 1;
}

long file_ctrl(BIO* b, int cmd, long num, void* ptr) {
    switch (cmd) {
    case BIO_CTRL_RESET:
    case BIO_CTRL_SEEK: {
        if (!b->init) return -1;
        // Success returns the position before the move, not the new one: a seek from 10 to 50
        // returns 10.
        long before = position(b);
        if (before < 0) return -1;
        if (!IDOS->ChangeFilePosition(b->ptr, static_cast<int64_t>(num), amiga::OFFSET_BEGINNING)) return -1;
        return before;
    }
    case BIO_CTRL_INFO:
    case BIO_CTRL_TELL: {
        if (!b->init) return -1;
        long p = position(b);
        if (p < 0 || !IDOS->ChangeFilePosition(b->ptr, 0, amiga::OFFSET_CURRENT)) return -1;
        return p;
    }
    case BIO_CTRL_EOF: return b->init ? end_of_data(b) : 0;
    case BIO_CTRL_GET_CLOSE: return b->shutdown;
    case BIO_CTRL_SET_CLOSE: b->shutdown = static_cast<int>(num & kCloseFlag); return 1;
    case BIO_CTRL_FLUSH:
        if (b->init) IDOS->FFlush(b->ptr);
        return 1;
    case BIO_CTRL_DUP: return 1;
    case BIO_CTRL_SET_FILE:
        close_if_owned(b);
        b->ptr = ptr;
        b->init = 1;
        b->shutdown = static_cast<int>(num & kCloseFlag);
        return 1;
    case BIO_CTRL_GET_FILE:
        if (ptr) *static_cast<void**>(ptr) = b->ptr;
        return 1;
    case BIO_CTRL_SET_FILENAME: return open_by_name(b, num, static_cast<const char*>(ptr), __func__);
    default: return 0;
    }
}

int file_create(BIO* b) {
    b->init = 0;
    b->ptr = nullptr;
    b->num = 0;
    return 1;
}

int file_destroy(BIO* b) {
    if (!b) return 0;
    if (b->shutdown) close_if_owned(b);
    return 1;
}

constexpr BIO_meth kFile = tamzel::bio::make_method({
    .type = BIO_TYPE_FILE,
    .name = "FILE pointer (Amiga)",
    .write = file_write,
    .read = file_read,
    .puts = file_puts,
    .gets = file_gets,
    .ctrl = file_ctrl,
    .create = file_create,
    .destroy = file_destroy,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_amiga_file(void) { return &kFile; }

BIO* BIO_new_file(const char* name, const char* mode) {
    int flags = std::strchr(mode, 'b') ? kCloseFlag : (kCloseFlag | kText);
    amiga::APTR fh = dos_open(name, mode);
    if (!fh) {
        raise_open_failure(name, mode, true, __func__);
        return nullptr;
    }
    BIO* b = BIO_create(&kFile);
    if (!b) {
        // The BIO that would have owned fh does not exist, so the handle is closed here.
        IDOS->FClose(fh);
        return nullptr;
    }
    BIO_ctrl(b, BIO_CTRL_SET_FILE, flags, fh);
    return b;
}

BIO* BIO_new_dos_handle(void* handle, int close_flags) {
    BIO* b = BIO_create(&kFile);
    if (!b) return nullptr;
    BIO_ctrl(b, BIO_CTRL_SET_FILE, close_flags, handle);
    return b;
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_amiga_file, BIO_sink_amiga_file);
TAMZEL_SLOT(BIO_new_file, BIO_new_file);
TAMZEL_SLOT(BIO_new_dos_handle, BIO_new_dos_handle);
