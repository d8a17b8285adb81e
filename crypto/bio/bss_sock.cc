// The "socket" kind: a BIO over a connected stream socket.
#include <cstring>

#include "internal/bio_addr.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::bio::clear_retry;

namespace {

// Carries BIO reads and writes over the socket number in b->num with the runtime's send and recv.
// The task's errno is zeroed before each call so that BIO_socket_retryable, asked after the old
// retry flags are cleared, judges this call and not an earlier one. Control commands, wrapping and
// release are left to the tamzel::sock helpers.
int socket_bio_write(BIO* b, const char* data, int len) {
    tamzel::sock::set_task_errno(0);
    int r = static_cast<int>(rt::send(b->num, data, static_cast<size_t>(len), 0));
    clear_retry(b);
    if (BIO_socket_retryable(r)) tamzel::bio::set_retry_write(b);
    return r;
}

int socket_bio_read(BIO* b, char* buf, int len) {
    if (!buf) return 0;
    tamzel::sock::set_task_errno(0);
    int r = static_cast<int>(rt::recv(b->num, buf, static_cast<size_t>(len), 0));
    clear_retry(b);
    if (r > 0) return r;
    // On a stream socket recv gives 0 once the peer has closed its side, so a 0 that is not
    // retryable marks the end of input. Other failures set neither flag.
    if (BIO_socket_retryable(r))
        tamzel::bio::set_retry_read(b);
    else if (r == 0)
        b->flags |= BIO_FLAGS_IN_EOF;
    return r;
}

int socket_bio_puts(BIO* b, const char* text) { return socket_bio_write(b, text, static_cast<int>(std::strlen(text))); }

long socket_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    long r = 0;
    // A command the helper does not take returns 0, the same as a handled one whose result is 0.
    return tamzel::sock::number_ctrl(b, cmd, num, ptr, false, &r) ? r : 0;
}

int socket_bio_create(BIO* b) {
    b->init = 0;
    b->num = 0;
    b->ptr = nullptr;
    b->flags = 0;
    return 1;
}

int socket_bio_destroy(BIO* b) {
    if (!b) return 0;
    tamzel::sock::release_number(b, false);
    return 1;
}

constexpr BIO_meth kSocket = tamzel::bio::make_method({
    .type = BIO_TYPE_SOCKET,
    .name = "socket",
    .write = socket_bio_write,
    .read = socket_bio_read,
    .puts = socket_bio_puts,
    .ctrl = socket_bio_ctrl,
    .create = socket_bio_create,
    .destroy = socket_bio_destroy,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_socket(void) { return &kSocket; }

BIO* BIO_wrap_socket(int sock, int close_flag) { return tamzel::sock::wrap_number(&kSocket, sock, close_flag); }

}  // extern "C"

TAMZEL_SLOT(BIO_sink_socket, BIO_sink_socket);
TAMZEL_SLOT(BIO_wrap_socket, BIO_wrap_socket);
