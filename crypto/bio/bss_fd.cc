// The "file descriptor" kind: a BIO over a descriptor of the runtime. The
// runtime has no descriptors here, so its calls always fail.
#include <cstring>

#include "internal/bio_addr.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::bio::clear_retry;

namespace {

// Moves bytes between a BIO and the descriptor number kept in b->num through the runtime's read,
// write and lseek. Each transfer zeroes the task's errno, makes the call, drops the old retry
// flags and then lets BIO_descriptor_retryable decide from the result and that errno whether to
// set a new one. Text output and line input are built on the same two transfer functions, so they
// leave the same flags behind.
int descriptor_bio_write(BIO* b, const char* data, int len) {
    tamzel::sock::set_task_errno(0);
    int r = static_cast<int>(rt::write(b->num, data, static_cast<size_t>(len)));
    clear_retry(b);
    if (BIO_descriptor_retryable(r)) tamzel::bio::set_retry_write(b);
    return r;
}

int descriptor_bio_read(BIO* b, char* buf, int len) {
    if (!buf) return 0;
    tamzel::sock::set_task_errno(0);
    int r = static_cast<int>(rt::read(b->num, buf, static_cast<size_t>(len)));
    clear_retry(b);
    if (r > 0) return r;
    // A 0 without a transient errno is the end of input, while a -1 without one is returned with
    // neither flag set.
    if (BIO_descriptor_retryable(r))
        tamzel::bio::set_retry_read(b);
    else if (r == 0)
        b->flags |= BIO_FLAGS_IN_EOF;
    return r;
}

int descriptor_bio_puts(BIO* b, const char* text) {
    return descriptor_bio_write(b, text, static_cast<int>(std::strlen(text)));
}

int descriptor_bio_gets(BIO* b, char* buf, int size) {
    if (size <= 0) return 0;
    int n = 0;
    while (n < size - 1) {
        // One byte a call, since nothing here could keep bytes read past the newline. With size 4
        // and input abcdef, three passes give abc plus the terminator and a return of 3. A failure
        // on the first byte returns 0, not -1, so only the flags tell a retry from the end.
        if (descriptor_bio_read(b, buf + n, 1) <= 0) break;
        if (buf[n++] == '\n') break;
    }
    buf[n] = '\0';
    return n;
}

long descriptor_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    switch (cmd) {
    case BIO_CTRL_RESET:
        return rt::lseek(b->num, 0, 0);
    case BIO_CTRL_SEEK:
        return rt::lseek(b->num, num, 0);
    case BIO_CTRL_INFO:
    case BIO_CTRL_TELL:
        return rt::lseek(b->num, 0, 1);
    default: {
        long r = 0;
        return tamzel::sock::number_ctrl(b, cmd, num, ptr, true, &r) ? r : 0;
    }
    }
}

int descriptor_bio_create(BIO* b) {
    b->init = 0;
    b->num = -1;
    b->ptr = nullptr;
    b->flags = 0;
    return 1;
}

int descriptor_bio_destroy(BIO* b) {
    if (!b) return 0;
    tamzel::sock::release_number(b, true);
    return 1;
}

constexpr BIO_meth kDescriptor = tamzel::bio::make_method({
    .type = BIO_TYPE_FD,
    .name = "file descriptor",
    .write = descriptor_bio_write,
    .read = descriptor_bio_read,
    .puts = descriptor_bio_puts,
    .gets = descriptor_bio_gets,
    .ctrl = descriptor_bio_ctrl,
    .create = descriptor_bio_create,
    .destroy = descriptor_bio_destroy,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_descriptor(void) { return &kDescriptor; }

BIO* BIO_wrap_descriptor(int fd, int close_flag) { return tamzel::sock::wrap_number(&kDescriptor, fd, close_flag); }

int BIO_descriptor_error_is_transient(int err) { return BIO_socket_error_is_transient(err); }

int BIO_descriptor_retryable(int result) {
    // A transfer that moved bytes is not retryable, whatever errno holds.
    if (result != 0 && result != -1) return 0;
    return BIO_descriptor_error_is_transient(tamzel::sock::task_errno());
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_descriptor, BIO_sink_descriptor);
TAMZEL_SLOT(BIO_wrap_descriptor, BIO_wrap_descriptor);
TAMZEL_SLOT(BIO_descriptor_error_is_transient, BIO_descriptor_error_is_transient);
TAMZEL_SLOT(BIO_descriptor_retryable, BIO_descriptor_retryable);
