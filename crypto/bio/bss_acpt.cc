// The "socket accept" kind: listens on a local address and puts each
// accepted connection, as a "socket" BIO behind an optional copy of a
// template chain, after itself.
#include <cstring>

#include "internal/bio_addr.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::bio::clear_retry;
using tamzel::sock::drop_addresses;

namespace {

// Runs a listening socket as a state machine whose record hangs on b->ptr, with b->num mirroring
// the listener. acpt_state repeats acpt_pass through lookup, socket creation and listening,
// returns 1 once the socket listens, and needs another call to accept a connection. The accepted
// connection is appended after b, and reads and writes run the machine until that next BIO exists,
// then pass through to it. Once the chain has been taken off, the next run accepts again.
// Addresses and modes have to be set before the first run to take part in it.
BIO_ACCEPT* record_of(BIO* b) { return static_cast<BIO_ACCEPT*>(b->ptr); }

void free_text(char** t) {
    VARL_free(*t);
    *t = nullptr;
}

void free_peer_texts(BIO_ACCEPT* a) {
    free_text(&a->peer_host);
    free_text(&a->peer_service);
}

void close_listener(BIO* b, BIO_ACCEPT* a) {
    // The check lets reset and destroy both call this without closing twice.
    if (a->listening != -1) {
        rt::shutdown(a->listening, 2);
        BIO_socket_close(a->listening);
        a->listening = -1;
        b->num = -1;
    }
}

// Wraps an accepted socket and appends it, behind a copy of the template,
// after the accept BIO; false when that fails.
bool attach_accepted(BIO* b, BIO_ACCEPT* a, int s) {
    BIO* sb = BIO_wrap_socket(s, BIO_CLOSE);
    if (!sb) {
        // No BIO owns the socket yet, so it is closed by hand. From here on sb was made with
        // BIO_CLOSE and releasing it closes the socket.
        BIO_socket_close(s);
        return false;
    }
    // The connection takes over the listener's callbacks, so whatever observes b also sees the new
    // BIO.
    BIO_put_extended_callback(sb, BIO_get_extended_callback(b));
    BIO_put_plain_callback(sb, BIO_get_plain_callback(b));
    BIO_put_callback_argument(sb, BIO_get_callback_argument(b));
    BIO* chain = sb;
    if (a->chain_template) {
        // Each connection gets its own copy and the template stays for the next one. The order
        // becomes b, copy, socket BIO.
        BIO* copy = BIO_duplicate_chain(a->chain_template);
        if (!copy || !BIO_chain_append(copy, sb)) {
            BIO_release_chain(copy);
            // The socket BIO was not joined to the copy, so it needs its own release. After a
            // successful append, releasing the chain covers both.
            BIO_release(sb);
            return false;
        }
        chain = copy;
    }
    if (!BIO_chain_append(b, chain)) {
        BIO_release_chain(chain);
        return false;
    }
    addr_strings(&a->peer_address, 1, &a->peer_host, &a->peer_service);
    return true;
}

int accept_bio_read(BIO* b, char* buf, int len) {
    clear_retry(b);
    // One call is not enough: the first run returns 1 when the socket starts to listen, with no
    // connection yet. The loop then goes on to accept.
    while (!b->next_bio) {
        int r = acpt_state(b, record_of(b));
        if (r <= 0) return r;
    }
    int r = BIO_read_bytes(b->next_bio, buf, len);
    // The retry state belongs to the next BIO, but the caller looks at b, so it is copied up.
    BIO_take_retry_from_next(b);
    return r;
}

int accept_bio_write(BIO* b, const char* data, int len) {
    clear_retry(b);
    while (!b->next_bio) {
        int r = acpt_state(b, record_of(b));
        if (r <= 0) return r;
    }
    int r = BIO_write_bytes(b->next_bio, data, len);
    BIO_take_retry_from_next(b);
    return r;
}

int accept_bio_puts(BIO* b, const char* text) { return accept_bio_write(b, text, static_cast<int>(std::strlen(text))); }

long set_parameter(BIO* b, BIO_ACCEPT* a, long num, void* ptr) {
    if (!ptr) {
        // A null ptr means "off" for the non-blocking setting and is ignored for the rest, still
        // with result 1.
        if (num == 2) a->bind_mode &= ~BIO_SOCK_NONBLOCK;
        return 1;
    }
    switch (num) {
    case 0:
        b->init = 1;
        return tamzel::sock::set_host_service(&a->host, &a->service, static_cast<const char*>(ptr),
                                              BIO_PARSE_PRIO_SERV);
    case 1:
        b->init = 1;
        return tamzel::sock::set_service(&a->service, static_cast<const char*>(ptr));
    case 2:
        // This bit concerns the listening socket. Accepted sockets follow accepted_mode, which
        // BIO_CTRL_SET_NBIO changes.
        a->bind_mode |= BIO_SOCK_NONBLOCK;
        return 1;
    case 3:
        // The record takes over the chain without copying it and releases it on replacement or
        // destroy, so the caller must not release it as well.
        BIO_release_chain(a->chain_template);
        a->chain_template = static_cast<BIO*>(ptr);
        return 1;
    case 4:
        a->family_setting = *static_cast<const int*>(ptr);
        return 1;
    default:
        return 1;
    }
}

long get_parameter(BIO* b, BIO_ACCEPT* a, long num, void* ptr) {
    if (!b->init) return -1;
    // The order fixes the numbering: 0 and 1 are the listening host and service, 2 and 3 the
    // peer's. The strings stay owned by the record, so callers must not free them or keep them
    // across another accept.
    const char* texts[4] = {a->listen_host, a->listen_service, a->peer_host, a->peer_service};
    if (num >= 0 && num <= 3) {
        if (!ptr) return -1;
        *static_cast<const char**>(ptr) = texts[num];
        return 1;
    }
    if (num == 4) return tamzel::sock::current_family(a);
    return -1;
}

long accept_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BIO_ACCEPT* a = record_of(b);
    switch (cmd) {
    case BIO_CTRL_RESET:
        // Host, service, modes and template survive a reset, so the next run listens on the same
        // setting again. The listener is closed here whatever shutdown says.
        a->state = ACPT_S_BEFORE;
        close_listener(b, a);
        b->num = -1;
        drop_addresses(a);
        b->flags = 0;
        return 0;
    case BIO_CTRL_EOF:
        return tamzel::bio::pass_on(b, cmd, num, ptr);
    case BIO_CTRL_GET_CLOSE:
        return b->shutdown;
    case BIO_CTRL_SET_CLOSE:
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
        return 1;
    case BIO_CTRL_DO_STATE_MACHINE:
        return acpt_state(b, a);
    case BIO_CTRL_SET_NBIO:
        if (num)
            a->accepted_mode |= BIO_SOCK_NONBLOCK;
        else
            a->accepted_mode &= ~BIO_SOCK_NONBLOCK;
        return 1;
    case BIO_C_SET_FD:
        // A socket that already listens is adopted by skipping straight to the accept state; no
        // lookup or bind takes place.
        b->num = *static_cast<int*>(ptr);
        a->listening = b->num;
        a->state = ACPT_S_ACCEPT;
        b->init = 1;
        b->shutdown = static_cast<int>(num);
        return 1;
    case BIO_CTRL_GET_FD:
        if (!b->init) return -1;
        if (ptr) *static_cast<int*>(ptr) = a->listening;
        return a->listening;
    case BIO_C_SET_ACCEPT:
        return set_parameter(b, a, num, ptr);
    case BIO_C_GET_ACCEPT:
        return get_parameter(b, a, num, ptr);
    case BIO_C_SET_BIND_MODE:
        a->bind_mode = static_cast<int32_t>(num);
        return 1;
    case BIO_C_GET_BIND_MODE:
        return a->bind_mode;
    default:
        return 0;
    }
}

int accept_bio_create(BIO* b) {
    b->init = 0;
    b->num = -1;
    b->flags = 0;
    auto* a = static_cast<BIO_ACCEPT*>(VARL_zalloc(sizeof(BIO_ACCEPT)));
    if (!a) {
        VARL_RAISE_AS("BIO_ACCEPT_new", ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // Zeroed memory would read as socket number 0, so -1 has to mark the missing listener.
    a->listening = -1;
    a->family_setting = BIO_FAMILY_IPANY;
    a->state = ACPT_S_BEFORE;
    b->ptr = a;
    b->shutdown = 1;
    return 1;
}

int accept_bio_destroy(BIO* b) {
    if (!b) return 0;
    BIO_ACCEPT* a = record_of(b);
    if (!a) return 1;
    if (b->shutdown) close_listener(b, a);
    // The record goes in any case: only the listening socket belongs to
    // close-on-free.
    VARL_free(a->host);
    VARL_free(a->service);
    drop_addresses(a);
    VARL_free(a->listen_host);
    VARL_free(a->listen_service);
    free_peer_texts(a);
    BIO_release_chain(a->chain_template);
    VARL_free(a);
    b->ptr = nullptr;
    b->init = 0;
    b->flags = 0;
    return 1;
}

// One pass: the new state, or 0 to leave with *ret.
int acpt_pass(BIO* b, BIO_ACCEPT* a, int* ret) {
    switch (a->state) {
    case ACPT_S_BEFORE:
        if (!tamzel::sock::host_or_service(a->host, a->service, "acpt_state", BIO_R_NO_ACCEPT_ADDR_OR_SERVICE_SPECIFIED,
                                           "hostname=%s, service=%s")) {
            *ret = -1;
            return 0;
        }
        free_text(&a->listen_host);
        free_text(&a->listen_service);
        free_peer_texts(a);
        return ACPT_S_GET_ADDR;
    case ACPT_S_GET_ADDR:
        *ret = -1;
        if (!tamzel::sock::first_address(a, BIO_LOOKUP_SERVER, "acpt_state")) return 0;
        return ACPT_S_CREATE_SOCKET;
    case ACPT_S_CREATE_SOCKET: {
        // If the first address fails and the second works, unwinding to this mark removes the
        // first failure's errors. After the last address they are kept.
        ERR_place_mark();
        int s = BIO_socket(a->current->family, a->current->socket_type, a->current->protocol, 0);
        if (s == -1) {
            if (tamzel::sock::next_address(a)) {
                ERR_unwind_to_mark();
                return ACPT_S_CREATE_SOCKET;
            }
            ERR_drop_last_mark();
            VARL_RAISE_DATA_AS("acpt_state", ERR_LIB_SYS, tamzel::sock::task_errno(), "calling socket(%s, %s)", a->host,
                               a->service);
            VARL_RAISE_AS("acpt_state", ERR_LIB_BIO, BIO_R_UNABLE_TO_CREATE_SOCKET);
            *ret = -1;
            return 0;
        }
        ERR_drop_last_mark();
        a->listening = s;
        b->num = s;
        return ACPT_S_LISTEN;
    }
    case ACPT_S_LISTEN: {
        BIO_SOCK_INFO info = {&a->listen_address};
        // The address is read back after binding, because with port 0 the system picks the real
        // port only then.
        if (!BIO_listen(a->listening, a->current->address, a->bind_mode) ||
            !BIO_sock_info(a->listening, BIO_SOCK_INFO_ADDRESS, &info)) {
            BIO_socket_close(a->listening);
            a->listening = -1;
            b->num = -1;
            *ret = -1;
            return 0;
        }
        addr_strings(&a->listen_address, 1, &a->listen_host, &a->listen_service);
        // Returning 0 leaves the loop before acpt_state stores a state, so the new one is written
        // here. The listening step thus ends with success and no connection.
        a->state = ACPT_S_ACCEPT;
        *ret = 1;
        return 0;
    }
    case ACPT_S_ACCEPT: {
        // A connection that is still attached has to be taken off before another is accepted.
        if (b->next_bio) return ACPT_S_OK;
        clear_retry(b);
        b->retry_reason = 0;
        free_peer_texts(a);
        int s = BIO_accept_ex(a->listening, &a->peer_address, a->accepted_mode);
        if (s < 0) {
            if (BIO_socket_retryable(s)) {
                // Nobody has connected yet: the flags and the reason tell the caller to repeat the
                // call later, and the state stays at accept.
                b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
                b->retry_reason = BIO_RR_ACCEPT;
                *ret = -1;
            } else {
                *ret = s;
            }
            return 0;
        }
        if (!attach_accepted(b, a, s)) {
            *ret = -1;
            return 0;
        }
        a->state = ACPT_S_OK;
        *ret = 1;
        return 0;
    }
    case ACPT_S_OK:
        if (b->next_bio) {
            *ret = 1;
            return 0;
        }
        // The previous connection was taken off the chain, so the machine goes back for the next
        // one.
        return ACPT_S_ACCEPT;
    default:
        *ret = 0;
        return 0;
    }
}

constexpr BIO_meth kAccept = tamzel::bio::make_method({
    .type = BIO_TYPE_ACCEPT,
    .name = "socket accept",
    .write = accept_bio_write,
    .read = accept_bio_read,
    .puts = accept_bio_puts,
    .ctrl = accept_bio_ctrl,
    .create = accept_bio_create,
    .destroy = accept_bio_destroy,
});

}  // namespace

extern "C" {

int acpt_state(BIO* b, BIO_ACCEPT* a) {
    int ret = 0;
    for (;;) {
        // A result of 0 means leave with ret; another value becomes the next state, so no state
        // handed back by a pass may be 0.
        int next = acpt_pass(b, a, &ret);
        if (next == 0) return ret;
        a->state = next;
    }
}

const BIO_meth* BIO_sink_accept(void) { return &kAccept; }

// Only the text is stored and parsed here. The socket is created when the state machine first
// runs.
BIO* BIO_open_accept(const char* text) {
    return tamzel::sock::open_with_text(BIO_sink_accept(), BIO_C_SET_ACCEPT, text);
}

}  // extern "C"

TAMZEL_SLOT(BIO_sink_accept, BIO_sink_accept);
TAMZEL_SLOT(BIO_open_accept, BIO_open_accept);
