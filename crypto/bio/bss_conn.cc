// The "socket connect" kind: resolves a host and service, tries each address
// in turn and then reads and writes the connected socket itself.
#include <cstring>

#include "internal/bio_addr.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::bio::clear_retry;
using tamzel::sock::drop_addresses;
using tamzel::sock::next_address;

namespace {

// Runs a connect as a state machine that can stop and resume, then moves bytes with recv and send
// on the socket. Reads, writes and BIO_CTRL_DO_STATE_MACHINE enter conn_state while the record's
// state is not BIO_CONN_S_OK, and it repeats conn_pass until a pass returns 0. The state, names
// and addresses live in the BIO_CONNECT record behind b->ptr; the socket number is in b->num, with
// -1 for none. Since the state is kept between calls, a connect that would block leaves with a
// retry and goes on from there next time.
BIO_CONNECT* record_of(BIO* b) { return static_cast<BIO_CONNECT*>(b->ptr); }

void close_socket(BIO* b) {
    // Setting num back to -1 keeps a second call from closing a number that may by then belong to
    // another socket.
    if (b->num != -1) {
        BIO_socket_close(b->num);
        b->num = -1;
    }
}

void set_connect_retry(BIO* b) {
    // The special flag and its reason tell the caller to wait for the connection, not for bytes to
    // read or room to write.
    b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
    b->retry_reason = BIO_RR_CONNECT;
}

// One pass of the machine: the new state, or 0 to leave with *ret.
int conn_pass(BIO* b, BIO_CONNECT* c, int* ret) {
    switch (c->state) {
    case BIO_CONN_S_BEFORE:
        if (!tamzel::sock::host_or_service(c->host, c->service, "conn_state", BIO_R_NO_HOSTNAME_OR_SERVICE_SPECIFIED,
                                           "hostname=%s service=%s"))
            return 0;
        return BIO_CONN_S_GET_ADDR;
    case BIO_CONN_S_GET_ADDR:
        if (!tamzel::sock::first_address(c, BIO_LOOKUP_CLIENT, "conn_state")) return 0;
        return BIO_CONN_S_CREATE_SOCKET;
    case BIO_CONN_S_CREATE_SOCKET:
        *ret = BIO_socket(c->current->family, c->current->socket_type, c->current->protocol, 0);
        if (*ret == -1) {
            VARL_RAISE_DATA_AS("conn_state", ERR_LIB_SYS, tamzel::sock::task_errno(), "calling socket(%s, %s)", c->host,
                               c->service);
            VARL_RAISE_AS("conn_state", ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET);
            return 0;
        }
        // Stored at once, so that close_socket finds it on every later path.
        b->num = *ret;
        return BIO_CONN_S_CONNECT;
    case BIO_CONN_S_CONNECT:
        clear_retry(b);
        // Errors of a failed attempt are thrown away when a retry or another address follows, so
        // only the last address's failure stays queued. Each way out of this state must end the
        // mark, by dropping it or unwinding to it.
        ERR_place_mark();
        *ret = BIO_connect(b->num, c->current->address, c->connect_mode | BIO_SOCK_KEEPALIVE);
        b->retry_reason = 0;
        if (*ret == 1) {
            ERR_drop_last_mark();
            return BIO_CONN_S_OK;
        }
        if (BIO_socket_retryable(*ret)) {
            set_connect_retry(b);
            // Set here because the pass returns 0, and conn_state stores only non-zero states.
            c->state = BIO_CONN_S_BLOCKED_CONNECT;
            ERR_unwind_to_mark();
            return 0;
        }
        // The failed socket is closed and a new one made, as the next address may need another
        // family or protocol.
        if (next_address(c)) {
            close_socket(b);
            ERR_unwind_to_mark();
            return BIO_CONN_S_CREATE_SOCKET;
        }
        ERR_drop_last_mark();
        VARL_RAISE_DATA_AS("conn_state", ERR_LIB_SYS, tamzel::sock::task_errno(), "calling connect(%s, %s)", c->host,
                           c->service);
        // This state is stored, so further reads and writes fail with the same connect error until
        // a reset.
        return BIO_CONN_S_CONNECT_ERROR;
    case BIO_CONN_S_BLOCKED_CONNECT: {
        // A zero time-out poll; not done yet, the caller comes back later
        // rather than have this spin.
        int ready = BIO_socket_wait_ready(b->num, 0, static_cast<uint32_t>(rt::time(nullptr)));
        if (ready <= 0) {
            set_connect_retry(b);
            *ret = 0;
            return 0;
        }
        // A refused connection makes the socket ready too, so readiness alone proves nothing; the
        // pending error decides.
        int err = BIO_socket_pending_error(b->num);
        if (err == 0) return BIO_CONN_S_OK;
        clear_retry(b);
        if (next_address(c)) {
            close_socket(b);
            return BIO_CONN_S_CREATE_SOCKET;
        }
        VARL_RAISE_DATA_AS("conn_state", ERR_LIB_SYS, err, "calling connect(%s, %s)", c->host, c->service);
        VARL_RAISE_AS("conn_state", ERR_LIB_BIO, BIO_R_NBIO_CONNECT_ERROR);
        *ret = 0;
        return 0;
    }
    case BIO_CONN_S_CONNECT_ERROR:
        VARL_RAISE_AS("conn_state", ERR_LIB_BIO, BIO_R_CONNECT_ERROR);
        *ret = 0;
        return 0;
    // Reached as a pass of its own after a successful connect, to turn the result into 1 before
    // the loop ends.
    case BIO_CONN_S_OK:
        *ret = 1;
        return 0;
    default:
        *ret = 0;
        return 0;
    }
}

// Sets the flags for a finished recv or send and passes r through. A recv of 0 is the other side's
// orderly end, which BIO_CTRL_EOF then reports.
int connect_bio_io_result(BIO* b, int r, bool reading) {
    clear_retry(b);
    if (BIO_socket_retryable(r)) {
        if (reading)
            tamzel::bio::set_retry_read(b);
        else
            tamzel::bio::set_retry_write(b);
    } else if (reading && r == 0) {
        b->flags |= BIO_FLAGS_IN_EOF;
    }
    return r;
}

int connect_bio_read(BIO* b, char* buf, int len) {
    BIO_CONNECT* c = record_of(b);
    int ret = 0;
    if (c->state != BIO_CONN_S_OK) {
        // The first read or write also makes the connection. While that is unfinished or has
        // failed, its result is returned and the socket is not touched.
        ret = conn_state(b, c);
        if (ret <= 0) return ret;
    }
    if (!buf) return ret;
    // Cleared so that an errno left by an earlier call can't be taken for this one's.
    tamzel::sock::set_task_errno(0);
    return connect_bio_io_result(b, static_cast<int>(rt::recv(b->num, buf, static_cast<size_t>(len), 0)), true);
}

int connect_bio_write(BIO* b, const char* data, int len) {
    BIO_CONNECT* c = record_of(b);
    if (c->state != BIO_CONN_S_OK) {
        int ret = conn_state(b, c);
        if (ret <= 0) return ret;
    }
    tamzel::sock::set_task_errno(0);
    return connect_bio_io_result(b, static_cast<int>(rt::send(b->num, data, static_cast<size_t>(len), 0)), false);
}

int connect_bio_puts(BIO* b, const char* text) {
    return connect_bio_write(b, text, static_cast<int>(std::strlen(text)));
}

// Command 100: the host, the service, an address or the family.
long set_parameter(BIO* b, BIO_CONNECT* c, long num, void* ptr) {
    // A null ptr changes nothing and still reports 1.
    if (!ptr) return 1;
    b->init = 1;
    switch (num) {
    case 0:
        return tamzel::sock::set_host_service(&c->host, &c->service, static_cast<const char*>(ptr),
                                              BIO_PARSE_PRIO_HOST);
    case 1:
        return tamzel::sock::set_service(&c->service, static_cast<const char*>(ptr));
    case 2: {
        char *h = nullptr, *s = nullptr;
        // Both strings are made before the old ones are freed, so a failure keeps the former host
        // and service. On success the record owns them.
        if (!addr_strings(static_cast<const BIO_ADDR*>(ptr), 1, &h, &s)) return 0;
        VARL_free(c->host);
        VARL_free(c->service);
        c->host = h;
        c->service = s;
        // Addresses found for the former host no longer apply.
        drop_addresses(c);
        return 1;
    }
    case 3:
        c->family_setting = *static_cast<const int*>(ptr);
        return 1;
    default:
        return 0;
    }
}

// Command 123.
long get_parameter(BIO_CONNECT* c, long num, void* ptr) {
    if (!ptr) return 0;
    switch (num) {
    case 0:
        *static_cast<const char**>(ptr) = c->host;
        return 1;
    case 1:
        *static_cast<const char**>(ptr) = c->service;
        return 1;
    // Null until a lookup has chosen an address.
    case 2:
        *static_cast<const BIO_ADDR**>(ptr) = c->current ? c->current->address : nullptr;
        return 1;
    case 3:
        return tamzel::sock::current_family(c);
    default:
        return 0;
    }
}

long connect_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BIO_CONNECT* c = record_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // The next read or write looks up and connects afresh. Host, service, family and mode are
        // kept.
        c->state = BIO_CONN_S_BEFORE;
        close_socket(b);
        drop_addresses(c);
        b->flags = 0;
        return 0;
    case BIO_CTRL_EOF:
        return (b->flags & BIO_FLAGS_IN_EOF) != 0;
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_FLUSH:
        return 1;
    case BIO_CTRL_DUP: {
        // The copy gets the settings through its own controls, but neither the socket nor the
        // addresses, so it connects for itself.
        BIO* d = static_cast<BIO*>(ptr);
        if (c->host) BIO_ctrl(d, BIO_C_SET_CONNECT, 0, c->host);
        if (c->service) BIO_ctrl(d, BIO_C_SET_CONNECT, 1, c->service);
        BIO_ctrl(d, BIO_C_SET_CONNECT, 3, &c->family_setting);
        BIO_ctrl(d, BIO_C_SET_CONNECT_MODE, c->connect_mode, nullptr);
        BIO_callback_ctrl(d, BIO_CTRL_SET_CALLBACK, c->info_callback);
        return 1;
    }
    case BIO_CTRL_GET_CALLBACK:
        *static_cast<BIO_info_callback*>(ptr) = c->info_callback;
        return 1;
    case BIO_C_SET_CONNECT:
        return set_parameter(b, c, num, ptr);
    case BIO_CTRL_DO_STATE_MACHINE:
        return c->state == BIO_CONN_S_OK ? 1 : conn_state(b, c);
    case BIO_CTRL_SET_NBIO:
        if (num)
            c->connect_mode |= BIO_SOCK_NONBLOCK;
        else
            c->connect_mode &= ~BIO_SOCK_NONBLOCK;
        return 1;
    case BIO_CTRL_GET_FD:
        // init is set by set_parameter. Once it is set, the number can still be -1 until a socket
        // is made.
        if (!b->init) return -1;
        if (ptr) *static_cast<int*>(ptr) = b->num;
        return b->num;
    case BIO_C_GET_CONNECT:
        return get_parameter(c, num, ptr);
    case BIO_C_SET_CONNECT_MODE:
        // Replaces the whole mode, while BIO_CTRL_SET_NBIO above changes just the one bit.
        c->connect_mode = static_cast<int32_t>(num);
        return 1;
    default:
        return 0;
    }
}

long connect_bio_callback_ctrl(BIO* b, int cmd, BIO_info_callback fp) {
    if (cmd != BIO_CTRL_SET_CALLBACK) return 0;
    record_of(b)->info_callback = fp;
    return 1;
}

// init stays 0 until a host, service, address or family is given.
int connect_bio_create(BIO* b) {
    b->init = 0;
    b->num = -1;
    b->flags = 0;
    b->ptr = BIO_CONNECT_new();
    return b->ptr != nullptr;
}

int connect_bio_destroy(BIO* b) {
    if (!b) return 0;
    BIO_CONNECT* c = record_of(b);
    if (b->shutdown) {
        if (b->num != -1) {
            // Ends both directions first, but only on a completed connection; a socket still
            // connecting is just closed.
            if (c && c->state == BIO_CONN_S_OK) rt::shutdown(b->num, 2);
            close_socket(b);
        }
        b->init = 0;
        b->flags = 0;
    }
    // The record goes in any case: only the socket belongs to close-on-free.
    BIO_CONNECT_destroy(c);
    b->ptr = nullptr;
    return 1;
}

constexpr BIO_meth kConnect = tamzel::bio::make_method({
    .type = BIO_TYPE_CONNECT,
    .name = "socket connect",
    .write = connect_bio_write,
    .read = connect_bio_read,
    .puts = connect_bio_puts,
    .ctrl = connect_bio_ctrl,
    .create = connect_bio_create,
    .destroy = connect_bio_destroy,
    .callback_ctrl = connect_bio_callback_ctrl,
});

}  // namespace

extern "C" {

BIO_CONNECT* BIO_CONNECT_new(void) {
    auto* c = static_cast<BIO_CONNECT*>(VARL_zalloc(sizeof(BIO_CONNECT)));
    if (!c) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    c->state = BIO_CONN_S_BEFORE;
    // Either IP family will do unless the caller narrows it.
    c->family_setting = BIO_FAMILY_IPANY;
    return c;
}

void BIO_CONNECT_destroy(BIO_CONNECT* c) {
    if (!c) return;
    VARL_free(c->host);
    VARL_free(c->service);
    BIO_ADDR_ENTRY_release(c->addresses);
    VARL_free(c);
}

int conn_state(BIO* b, BIO_CONNECT* c) {
    // A pass that leaves without setting the result, such as a failed lookup on the first call,
    // therefore reports -1.
    int ret = -1;
    for (;;) {
        int next = conn_pass(b, c, &ret);
        if (next == 0) break;
        // Stored before the callback runs, so it sees the new state. If it returns 0 the loop
        // stops, and a later call resumes from this state.
        c->state = next;
        if (c->info_callback) {
            ret = tamzel::call(c->info_callback, b, c->state, ret);
            if (ret == 0) return 0;
        }
    }
    // Called once more for the state the machine stopped in; here the callback's return value
    // becomes the final result.
    if (c->info_callback) ret = tamzel::call(c->info_callback, b, c->state, ret);
    return ret;
}

const BIO_meth* BIO_sink_connect(void) { return &kConnect; }

BIO* BIO_open_connect(const char* text) {
    return tamzel::sock::open_with_text(BIO_sink_connect(), BIO_C_SET_CONNECT, text);
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_connect, BIO_sink_connect);
TAMZEL_SLOT(BIO_open_connect, BIO_open_connect);
