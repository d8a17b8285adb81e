// A callback that writes one line per BIO operation to the BIO given as
// the callback argument.
#include <string.h>

#include "internal/bio.h"
#include "internal/print.h"
#include "internal/slots.h"

namespace {

// Formats each callback event into a fixed stack buffer and writes it to the BIO held as callback
// argument. BIO_trace_callback_ex does the work, starting with the BIO's address and choosing the
// rest by operation and by whether the return bit is set. BIO_trace_callback converts the older
// arguments and calls it. Both return the result they were given, so tracing leaves the
// operation's outcome unchanged.
constexpr size_t kTraceLine = 256;

// The name of a transfer operation, before or after the call.
const char* op_name(int cmd) {
    // Dropping the return bit gives the before and after events the same name. Whatever is not
    // read, write or puts comes out as "gets", so only transfer operations belong here.
    switch (cmd & ~BIO_CB_RETURN) {
        case BIO_CB_READ: return "read";
        case BIO_CB_WRITE: return "write";
        case BIO_CB_PUTS: return "puts";
        default: return "gets";
    }
}

}  // namespace

extern "C" {

long BIO_trace_callback_ex(BIO* bio, int cmd, const char* argp, size_t len, int argi, long, int ret,
                           size_t* processed) {
    (void)argp;
    char buf[kTraceLine];
    int n = BIO_format_into(buf, sizeof buf, "BIO[%p]: ", static_cast<void*>(bio));
    // A failed prefix counts as empty, which keeps p and left inside the buffer.
    if (n < 0) n = 0;
    char* p = buf + n;
    size_t left = sizeof buf - static_cast<size_t>(n);
    const BIO_meth* m = bio->method;
    bool fd = (m->type & BIO_TYPE_DESCRIPTOR) != 0;
    size_t done = processed ? *processed : 0;
    switch (cmd) {
        case BIO_CB_FREE:
            BIO_format_into(p, left, "Free - %s\n", m->name);
            break;
        case BIO_CB_READ:
        case BIO_CB_WRITE:
            if (fd)
                BIO_format_into(p, left, "%s(%d,%zu) - %s fd=%d\n", op_name(cmd), bio->num, len, m->name, bio->num);
            else
                BIO_format_into(p, left, "%s(%d,%zu) - %s\n", op_name(cmd), bio->num, len, m->name);
            break;
        case BIO_CB_PUTS:
            BIO_format_into(p, left, "puts() - %s\n", m->name);
            break;
        case BIO_CB_GETS:
            BIO_format_into(p, left, "gets(%zu) - %s\n", len, m->name);
            break;
        case BIO_CB_CTRL:
            BIO_format_into(p, left, "ctrl(%d) - %s\n", argi, m->name);
            break;
        case BIO_CB_RETURN | BIO_CB_READ:
        case BIO_CB_RETURN | BIO_CB_WRITE:
        case BIO_CB_RETURN | BIO_CB_PUTS:
        case BIO_CB_RETURN | BIO_CB_GETS:
            BIO_format_into(p, left, "%s return %d processed: %zu\n", op_name(cmd), ret, done);
            break;
        case BIO_CB_RETURN | BIO_CB_CTRL:
            BIO_format_into(p, left, "ctrl return %d\n", ret);
            break;
        default:
            BIO_format_into(p, left, "bio callback - unknown type (%d)\n", cmd);
            break;
    }
    BIO* out = reinterpret_cast<BIO*>(BIO_get_callback_argument(bio));
    // The length comes from the terminated text, not from the formatter's result. With no callback
    // argument the line is dropped.
    if (out) BIO_write_bytes(out, buf, static_cast<int>(strlen(buf)));
    return ret;
}

long BIO_trace_callback(BIO* bio, int cmd, const char* argp, int argi, long argl, long ret) {
    // The older form packs success and byte count into one value. A ret of 20 becomes result 1
    // with 20 processed; a ret of -1 stays -1 with 0 processed.
    size_t processed = ret > 0 ? static_cast<size_t>(ret) : 0;
    BIO_trace_callback_ex(bio, cmd, argp, static_cast<size_t>(argi), argi, argl, ret > 0 ? 1 : static_cast<int>(ret),
                          &processed);
    // The inner call's result was reduced to 1 on success, so the original value is returned to
    // keep the byte count.
    return ret;
}

}  // extern "C"

TAMZEL_SLOT(BIO_trace_callback_ex, BIO_trace_callback_ex);
TAMZEL_SLOT(BIO_trace_callback, BIO_trace_callback);
