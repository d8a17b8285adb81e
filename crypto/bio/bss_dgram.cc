// The "datagram socket" kind: a BIO over a UDP socket that remembers its
// peer and turns a read deadline into a shortened receive time-out.
#include <cstring>

#include "internal/bio_addr.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/slots.h"

namespace rt = tamzel::rt;
using tamzel::bio::clear_retry;
using tamzel::sock::kSockaddrLength;
using tamzel::sock::kSolSocket;

namespace {

// Sends and receives datagrams on a socket, keeping the peer address, saved errno and timeouts in
// a DatagramState behind b->ptr. While not connected, each datagram received sets the peer that
// the next write goes to. A read deadline is applied by shortening the socket's receive timeout
// just before recvfrom and putting it back after. Reads and writes save an errno that calls for a
// retry, and later control calls ask for it and clear it.
constexpr int kSoSndtimeo = 0x1005, kSoRcvtimeo = 0x1006, kMsgPeek = 2;
constexpr int kEwouldblock = 35, kEmsgsize = 40;

// Handed to setsockopt and getsockopt as raw bytes, so the layout matters; the assertion below
// holds it at 8 bytes.
struct TimeValue {
    int32_t sec, usec;
};
static_assert(sizeof(TimeValue) == 8);

struct DatagramState {
    // Destination of sendto while not connected. A connected BIO keeps it fixed.
    BIO_ADDR peer;
    int32_t connected;
    int32_t saved_errno;
    int32_t mtu;
    // An absolute time on the gettimeofday clock, not a duration; all zero means no deadline.
    TimeValue next_timeout;
    // The socket's own receive timeout, held here during a read with a deadline so that it can be
    // restored.
    TimeValue socket_timeout;
    int32_t peek_mode;
};

DatagramState* state_of(BIO* b) { return static_cast<DatagramState*>(b->ptr); }

bool timeout_set(const TimeValue& t) { return t.sec != 0 || t.usec != 0; }

// Time-out option failures are recorded, not shown: the read goes on.
int set_timeout(int sock, int option, const TimeValue* t) {
    if (rt::setsockopt(sock, kSolSocket, option, t, sizeof *t) < 0) {
        BIO_RAISE_SYS("setsockopt()");
        return -1;
    }
    return 1;
}

// The reported length, or -1.
int get_timeout(int sock, int option, TimeValue* t, const char* assertion) {
    rt::socklen_t len = sizeof *t;
    if (rt::getsockopt(sock, kSolSocket, option, t, &len) < 0) {
        BIO_RAISE_SYS("getsockopt()");
        return -1;
    }
    // A longer answer would not have fitted the struct, so it is an error.
    if (len > static_cast<rt::socklen_t>(sizeof *t)) {
        VARL_RAISE_DATA(ERR_LIB_BIO, ERR_R_INTERNAL_ERROR, "%s", assertion);
        return -1;
    }
    return static_cast<int>(len);
}

// Shortens the receive time-out to what is left before the deadline.
void shorten_timeout(BIO* b, DatagramState* d) {
    get_timeout(b->num, kSoRcvtimeo, &d->socket_timeout, "assertion failed: sz <= sizeof(data->socket_timeout)");
    rt::timeval now{0, 0};
    if (rt::gettimeofday(&now, nullptr) != 0) BIO_RAISE_SYS("gettimeofday()");
    TimeValue left{d->next_timeout.sec - now.tv_sec, d->next_timeout.usec - now.tv_usec};
    // Borrows a second. A deadline of 105.200000 at time 100.700000 gives 5 and -500000, which
    // becomes 4 and 500000, or 4.5 seconds.
    if (left.usec < 0) {
        left.sec -= 1;
        left.usec += 1000000;
    }
    // A timeout of zero would mean waiting forever, so a deadline already reached becomes the
    // shortest wait, one microsecond.
    if (left.sec < 0 || (left.sec == 0 && left.usec == 0)) left = {0, 1};
    const TimeValue& cur = d->socket_timeout;
    bool none = !timeout_set(cur);
    // With 4.5 seconds left, a timeout of 10 seconds is cut to 4.5, while one of 2 seconds stays
    // because it ends sooner. No timeout at all counts as longer than any deadline.
    bool not_below = cur.sec > left.sec || (cur.sec == left.sec && cur.usec >= left.usec);
    if (none || not_below) set_timeout(b->num, kSoRcvtimeo, &left);
}

int datagram_bio_read(BIO* b, char* buf, int len) {
    if (!buf) return 0;
    DatagramState* d = state_of(b);
    tamzel::sock::set_task_errno(0);
    BIO_ADDR from;
    std::memset(&from, 0, sizeof from);
    bool deadline = timeout_set(d->next_timeout);
    if (deadline) shorten_timeout(b, d);
    rt::socklen_t flen = kSockaddrLength;
    int r = static_cast<int>(rt::recvfrom(b->num, buf, static_cast<size_t>(len), d->peek_mode ? kMsgPeek : 0,
                                          tamzel::sock::bsd(&from), &flen));
    // Fetched right after recvfrom, before the calls below can change it.
    int32_t err = tamzel::sock::task_errno();
    // An empty datagram is valid, so a length of 0 also updates the peer.
    if (!d->connected && r >= 0) BIO_ADDR_from_sockaddr(&d->peer, BIO_ADDR_as_sockaddr(&from));
    clear_retry(b);
    if (r < 0 && BIO_datagram_error_is_transient(err)) {
        tamzel::bio::set_retry_read(b);
        d->saved_errno = err;
    }
    // Only after errno was saved, since this is another socket call.
    if (deadline) set_timeout(b->num, kSoRcvtimeo, &d->socket_timeout);
    return r;
}

int datagram_bio_write(BIO* b, const char* data, int len) {
    DatagramState* d = state_of(b);
    tamzel::sock::set_task_errno(0);
    // A connected socket already has its destination; otherwise each datagram carries the
    // remembered peer.
    int r = d->connected ? static_cast<int>(rt::send(b->num, data, static_cast<size_t>(len), 0))
                         : static_cast<int>(rt::sendto(b->num, data, static_cast<size_t>(len), 0,
                                                       tamzel::sock::bsd(&d->peer), kSockaddrLength));
    clear_retry(b);
    int32_t err = tamzel::sock::task_errno();
    if ((r == 0 || r == -1) && BIO_datagram_error_is_transient(err)) {
        tamzel::bio::set_retry_write(b);
        d->saved_errno = err;
    }
    return r;
}

int datagram_bio_puts(BIO* b, const char* text) {
    return datagram_bio_write(b, text, static_cast<int>(std::strlen(text)));
}

// 1 when the saved errno is `which`, which is then cleared.
long take_saved(DatagramState* d, int32_t which) {
    // Each failure is reported once: asking a second time gives 0 until another one is saved.
    if (d->saved_errno != which) return 0;
    d->saved_errno = 0;
    return 1;
}

long datagram_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    DatagramState* d = state_of(b);
    switch (cmd) {
    case BIO_CTRL_DGRAM_CONNECT:
    case BIO_CTRL_DGRAM_SET_PEER:
        // Only records the address. No connect is made on the socket, and the connected flag stays
        // as it was.
        BIO_ADDR_from_sockaddr(&d->peer, static_cast<const sockaddr*>(ptr));
        return 1;
    case BIO_CTRL_DGRAM_SET_CONNECTED:
        // With an address, writes switch to send and reads stop changing the peer. Null undoes
        // both and forgets the peer.
        if (ptr) {
            d->connected = 1;
            BIO_ADDR_from_sockaddr(&d->peer, static_cast<const sockaddr*>(ptr));
        } else {
            d->connected = 0;
            std::memset(&d->peer, 0, sizeof d->peer);
        }
        return 1;
    case BIO_CTRL_DGRAM_SET_RECV_TIMEOUT:
        return set_timeout(b->num, kSoRcvtimeo, static_cast<const TimeValue*>(ptr));
    case BIO_CTRL_DGRAM_SET_SEND_TIMEOUT:
        return set_timeout(b->num, kSoSndtimeo, static_cast<const TimeValue*>(ptr));
    case BIO_CTRL_DGRAM_GET_RECV_TIMEOUT:
        return get_timeout(b->num, kSoRcvtimeo, static_cast<TimeValue*>(ptr),
                           "assertion failed: sz <= sizeof(struct timeval)");
    case BIO_CTRL_DGRAM_GET_SEND_TIMEOUT:
        return get_timeout(b->num, kSoSndtimeo, static_cast<TimeValue*>(ptr),
                           "assertion failed: sz <= sizeof(struct timeval)");
    case BIO_CTRL_DGRAM_GET_RECV_TIMER_EXP:
    case BIO_CTRL_DGRAM_GET_SEND_TIMER_EXP:
        // Reads and writes share one saved errno, so asking about either direction clears it for
        // both.
        return take_saved(d, kEwouldblock);
    case BIO_CTRL_DGRAM_MTU_DISCOVER:
    case BIO_CTRL_DGRAM_SET_DONT_FRAG:
        return -1;
    case BIO_CTRL_DGRAM_GET_MTU:
        return d->mtu;
    case BIO_CTRL_DGRAM_SET_MTU:
        d->mtu = static_cast<int32_t>(num);
        return num;
    case BIO_CTRL_DGRAM_MTU_EXCEEDED:
        return take_saved(d, kEmsgsize);
    case BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT:
        // Takes effect at the next read and stays until changed; writes don't look at it.
        std::memcpy(&d->next_timeout, ptr, sizeof d->next_timeout);
        return 1;
    case BIO_CTRL_DGRAM_GET_PEER: {
        // A negative count is out of range like one above 16.
        long n = (num <= 0 || num > kSockaddrLength) ? kSockaddrLength : num;
        // Copies at most 16 bytes: a num of 8 copies 8, while 0 or 40 copies 16. ptr needs room
        // for that many.
        std::memcpy(ptr, &d->peer, static_cast<size_t>(n));
        return n;
    }
    case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
        return 548;
    case BIO_CTRL_DGRAM_GET_MTU_OVERHEAD:
        return 28;
    case BIO_CTRL_DGRAM_SET_PEEK_MODE:
    case BIO_CTRL_DGRAM_SET_PEEK_MODE_ALT:
        // While this is non-zero a read leaves the datagram queued, so the next read returns it
        // again.
        d->peek_mode = static_cast<int32_t>(num);
        return 1;
    case BIO_CTRL_GET_CLOSE:
    case BIO_CTRL_SET_CLOSE:
    case BIO_CTRL_FLUSH:
    case BIO_CTRL_DUP:
    case BIO_C_SET_FD:
    case BIO_CTRL_GET_FD: {
        long r = 0;
        tamzel::sock::number_ctrl(b, cmd, num, ptr, false, &r);
        return r;
    }
    default:
        return 0;
    }
}

int datagram_bio_create(BIO* b) {
    // Zero-filled, so a new BIO is not connected and has no deadline and no peeking.
    auto* d = static_cast<DatagramState*>(VARL_zalloc(sizeof(DatagramState)));
    if (!d) return 0;
    b->ptr = d;
    return 1;
}

int datagram_bio_destroy(BIO* b) {
    if (!b) return 0;
    // The socket number is dealt with before the state goes.
    tamzel::sock::release_number(b, false);
    VARL_free(b->ptr);
    b->ptr = nullptr;
    return 1;
}

constexpr BIO_meth kDatagram = tamzel::bio::make_method({
    .type = BIO_TYPE_DGRAM,
    .name = "datagram socket",
    .write = datagram_bio_write,
    .read = datagram_bio_read,
    .puts = datagram_bio_puts,
    .ctrl = datagram_bio_ctrl,
    .create = datagram_bio_create,
    .destroy = datagram_bio_destroy,
});

}  // namespace

extern "C" {

const BIO_meth* BIO_sink_datagram(void) { return &kDatagram; }

BIO* BIO_wrap_datagram(int sock, int close_flag) { return tamzel::sock::wrap_number(&kDatagram, sock, close_flag); }

// Errors after which the same call may simply be tried again. 35 is the value that the timer
// controls ask for as kEwouldblock.
int BIO_datagram_error_is_transient(int err) { return err == 4 || err == 35 || err == 36 || err == 37; }

}  // extern "C"

TAMZEL_SLOT(BIO_sink_datagram, BIO_sink_datagram);
TAMZEL_SLOT(BIO_wrap_datagram, BIO_wrap_datagram);
TAMZEL_SLOT(BIO_datagram_error_is_transient, BIO_datagram_error_is_transient);
