// DTLS connection data: the ordered queue, creation, reset and release of
// the datagram state, its control commands, the retransmission timer with
// its back-off on a monotonic clock, the MTU rules and the stateless
// listener that answers ClientHellos with HelloVerifyRequests (RFC 6347
// 4.2.1, 4.2.4).
#include <cstring>

#include "internal/call.h"
#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/err.h"

namespace rt = tamzel::rt;

namespace {

constexpr long kMinMtuControl = static_cast<long>(DTLS1_MIN_LINK_MTU - DTLS1_MAX_MTU_OVERHEAD);  // 208
// A remainder under 15 ms counts as expired, so callers are not told to wait for a sliver of time.
constexpr unsigned int kExpiredBelowUs = 15000;
// Both limits must be exceeded: the fallback MTU comes in at the third timeout and the connection
// fails at the thirteenth.
constexpr unsigned int kMtuFallbackAfter = 2, kMaxTimeouts = 12;
constexpr size_t kListenMaxDatagram = 16384 + DTLS1_RT_HEADER_LENGTH;
constexpr int kMtCoverHello = 1, kMtHelloVerifyRequest = 3;

// Priorities are 8 bytes in big-endian order, so a byte comparison is also the numeric one.
int compare_prio(const unsigned char* a, const unsigned char* b) { return std::memcmp(a, b, 8); }

// A clock installed by a test replaces the monotonic one for setting deadlines as well as for
// checking them.
uint64_t now_us(const DTLS_CONNECTION_STATE* d) {
    return d->clock != nullptr ? tamzel::call(d->clock) : rt::monotonic_us();
}

// {0, 0} stands for "no timer", so a real deadline must never have that value; dtls1_arm_timer
// sees to this.
bool timer_running(const DTLS_CONNECTION_STATE* d) { return d->next_timeout.tv_sec != 0 || d->next_timeout.tv_usec != 0; }

// The fields pass through uint32_t so that seconds above the signed range are not sign-extended.
// This undoes the narrowing in from_us for times below 2^32 seconds.
uint64_t as_us(const rt::timeval& t) {
    return static_cast<uint64_t>(static_cast<uint32_t>(t.tv_sec)) * 1000000 + static_cast<uint32_t>(t.tv_usec);
}

rt::timeval from_us(uint64_t us) {
    return {static_cast<int32_t>(us / 1000000), static_cast<int32_t>(us % 1000000)};
}

// The datagram BIO waits against the wall clock: it is told the deadline as
// the wall time now plus what is left on the connection's clock.
long tell_bio_deadline(SSL* s) {
    DTLS_CONNECTION_STATE* d = s->d1;
    rt::timeval wall{0, 0};
    // With 800 ms left and a wall time of 1000.5 s the BIO is told 1001.3 s. With no timer running
    // it is told {0, 0}, which clears its deadline.
    if (timer_running(d)) {
        rt::timeval left{0, 0};
        dtls1_time_left(s, &left);
        rt::timeval now{0, 0};
        rt::gettimeofday(&now, nullptr);
        wall = from_us(as_us(now) + as_us(left));
        if (wall.tv_sec == 0 && wall.tv_usec == 0) wall.tv_usec = 1;
    }
    return BIO_ctrl(s->rbio, BIO_CTRL_DGRAM_SET_NEXT_TIMEOUT, 0, &wall);
}

}  // namespace

extern "C" {

void dtls_report(SSL* s, int write_p, int version, int type, const void* buf, size_t len) {
    if (s->msg_callback != nullptr)
        tamzel::call(reinterpret_cast<TLS_MSG_CB>(s->msg_callback), write_p, version, type, buf, len, s,
                     s->msg_callback_arg);
}

// ---- ordered queue ----

pitem* pitem_new(const unsigned char* prio64be, void* data) {
    auto* item = static_cast<pitem*>(VARL_malloc(sizeof(pitem)));
    if (item == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        return nullptr;
    }
    std::memcpy(item->priority, prio64be, 8);
    item->data = data;
    item->next = nullptr;
    return item;
}

void pitem_release(pitem* item) { VARL_free(item); }

pqueue* pqueue_new(void) {
    auto* pq = static_cast<pqueue*>(VARL_zalloc(sizeof(pqueue)));
    if (pq == nullptr) VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
    return pq;
}

void pqueue_release(pqueue* pq) { VARL_free(pq); }

// Keeps the list in ascending order. Adding 2 to 1, 3 stops at the link that points to 3 and puts
// the item there. A duplicate priority returns null without linking the item, which then still
// belongs to the caller.
pitem* pqueue_add(pqueue* pq, pitem* item) {
    // Walking the links and not the items lets an insertion at the head work like any other.
    pitem** link = &pq->items;
    while (*link != nullptr) {
        const int c = compare_prio((*link)->priority, item->priority);
        if (c == 0) return nullptr;
        if (c > 0) break;
        link = &(*link)->next;
    }
    item->next = *link;
    *link = item;
    return item;
}

pitem* pqueue_first(pqueue* pq) { return pq->items; }

// Unlinks the lowest priority and hands the item to the caller, or returns null when the queue is
// empty.
pitem* pqueue_take_first(pqueue* pq) {
    pitem* item = pq->items;
    if (item != nullptr) pq->items = item->next;
    return item;
}

pitem* pqueue_lookup(pqueue* pq, const unsigned char* prio64be) {
    for (pitem* it = pq->items; it != nullptr; it = it->next)
        if (compare_prio(it->priority, prio64be) == 0) return it;
    return nullptr;
}

piterator pqueue_begin(pqueue* pq) { return pq->items; }

// Returns the current item and moves the iterator on first, so the caller may release the returned
// item and keep iterating.
pitem* pqueue_step(piterator* iter) {
    if (iter == nullptr || *iter == nullptr) return nullptr;
    pitem* cur = *iter;
    *iter = cur->next;
    return cur;
}

size_t pqueue_count(pqueue* pq) {
    size_t n = 0;
    for (pitem* it = pq->items; it != nullptr; it = it->next) n++;
    return n;
}

// ---- creation, reset, release ----

int dtls1_conn_init(SSL* s) {
    // Built up in order: record layer, TLS state, datagram state. Each failure below undoes the
    // earlier steps in reverse.
    if (!DTLS_RECORD_LAYER_new(&s->rlayer)) return 0;
    if (!ssl3_conn_init(s)) {
        DTLS_RECORD_LAYER_destroy(&s->rlayer);
        return 0;
    }
    auto* d = static_cast<DTLS_CONNECTION_STATE*>(VARL_zalloc(sizeof(DTLS_CONNECTION_STATE)));
    if (d == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
        ssl3_conn_release(s);
        DTLS_RECORD_LAYER_destroy(&s->rlayer);
        return 0;
    }
    d->buffered_messages = pqueue_new();
    d->sent_messages = pqueue_new();
    if (s->server) d->cookie_len = sizeof d->cookie;
    if (d->buffered_messages == nullptr || d->sent_messages == nullptr) {
        pqueue_release(d->buffered_messages);
        pqueue_release(d->sent_messages);
        VARL_free(d);
        ssl3_conn_release(s);
        DTLS_RECORD_LAYER_destroy(&s->rlayer);
        return 0;
    }
    // Set before the reset call, because dtls1_conn_reset fills in the datagram state only when
    // s->d1 is present.
    s->d1 = d;
    return tamzel::call(s->method->conn_reset, s);
}

int dtls1_conn_reset(SSL* s) {
    DTLS_RECORD_LAYER_reset(&s->rlayer);
    if (DTLS_CONNECTION_STATE* d = s->d1; d != nullptr) {
        // The callback, the clock, the two queues and the MTU values are saved here, as the memset
        // below wipes the whole structure.
        const DTLS_TIMEOUT_CB cb = d->timer_cb;
        const DTLS_CLOCK_FN clock = d->clock;
        pqueue* const buffered = d->buffered_messages;
        pqueue* const sent = d->sent_messages;
        const size_t mtu = d->mtu, link_mtu = d->link_mtu;
        // The queues are emptied while d still points to them.
        dtls1_drop_buffered_messages(s);
        dtls1_drop_sent_messages(s);
        std::memset(d, 0, sizeof *d);
        d->timer_cb = cb;
        d->clock = clock;
        d->buffered_messages = buffered;
        d->sent_messages = sent;
        d->timeout_duration_us = DTLS1_FIRST_TIMEOUT_US;
        // On a server the length starts as the full size of the cookie buffer.
        if (s->server) d->cookie_len = sizeof d->cookie;
        // The MTU survives only if querying it is forbidden, since it could not then be found
        // again. Otherwise it falls to 0 and dtls1_ensure_mtu asks the BIO anew.
        if ((s->options & SSL_OP_NO_QUERY_MTU) != 0) {
            d->mtu = mtu;
            d->link_mtu = link_mtu;
        }
    }
    if (!ssl3_conn_reset(s)) return 0;
    // A version-flexible method starts at DTLS 1.2; a fixed one uses its own version, unless the
    // AnyConnect option selects DTLS1_BAD_VER.
    if (s->method->version == DTLS_ANY_VERSION) {
        s->version = DTLS1_2_VERSION;
    } else if ((s->options & SSL_OP_CISCO_ANYCONNECT) != 0) {
        s->version = DTLS1_BAD_VER;
        s->client_version = DTLS1_BAD_VER;
    } else {
        s->version = s->method->version;
    }
    return 1;
}

void dtls1_conn_release(SSL* s) {
    DTLS_RECORD_LAYER_destroy(&s->rlayer);
    ssl3_conn_release(s);
    if (DTLS_CONNECTION_STATE* d = s->d1; d != nullptr) {
        // The messages are dropped before their queues, since releasing a queue frees only the
        // queue structure.
        dtls1_drop_buffered_messages(s);
        dtls1_drop_sent_messages(s);
        pqueue_release(d->buffered_messages);
        pqueue_release(d->sent_messages);
        VARL_free(d);
        s->d1 = nullptr;
    }
}

int dtls1_do_shutdown(SSL* s) { return ssl3_do_shutdown(s); }

long dtls1_default_session_lifetime(void) { return 7200; }

long dtls1_conn_ctrl(SSL* s, int cmd, long larg, void* parg) {
    DTLS_CONNECTION_STATE* d = s->d1;
    switch (cmd) {
    // Returns 0 when no timer is running; parg is then left unwritten.
    case DTLS_CTRL_GET_TIMEOUT:
        return dtls1_time_left(s, static_cast<rt::timeval*>(parg)) != nullptr ? 1 : 0;
    case DTLS_CTRL_HANDLE_TIMEOUT:
        return dtls1_on_timeout(s);
    case DTLS_CTRL_SET_LINK_MTU:
        if (larg < static_cast<long>(DTLS1_MIN_LINK_MTU)) return 0;
        // Only stored here. dtls1_ensure_mtu later takes off the transport overhead to get the MTU
        // for records.
        d->link_mtu = static_cast<size_t>(larg);
        return 1;
    case DTLS_CTRL_GET_LINK_MIN_MTU:
        return static_cast<long>(DTLS1_MIN_LINK_MTU);
    case DTLS_CTRL_SET_MTU:
        // This value excludes the transport overhead, hence the lower minimum than for the link
        // MTU. Success returns the value itself, not 1.
        if (larg < kMinMtuControl) return 0;
        d->mtu = static_cast<size_t>(larg);
        return larg;
    default:
        return ssl3_ctrl(s, cmd, larg, parg);
    }
}

// ---- timer ----

void DTLS_set_timeout_callback(SSL* s, DTLS_TIMEOUT_CB cb) { s->d1->timer_cb = cb; }

void dtls1_test_only_set_clock(SSL* s, DTLS_CLOCK_FN clock) { s->d1->clock = clock; }

int dtls1_arm_timer(SSL* s) {
    DTLS_CONNECTION_STATE* d = s->d1;
    // The first timeout is chosen only when no timer is running. When dtls1_on_timeout arms again,
    // the old deadline is still set, so the lengthened duration is kept.
    if (!timer_running(d)) {
        d->timeout_duration_us = d->timer_cb != nullptr ? tamzel::call(d->timer_cb, s, 0u) : DTLS1_FIRST_TIMEOUT_US;
    }
    // The clock may start at 0: a deadline of {0, 0} would read as no
    // timer, so the deadline is at least 1 microsecond.
    uint64_t at = now_us(d) + d->timeout_duration_us;
    if (at == 0) at = 1;
    d->next_timeout = from_us(at);
    return static_cast<int>(tell_bio_deadline(s));
}

// Ends the current flight: the back-off and the timeout count start afresh, and the messages kept
// for retransmission are dropped. The deadline is zeroed before the BIO is told, so the BIO's is
// cleared too.
void dtls1_disarm_timer(SSL* s) {
    DTLS_CONNECTION_STATE* d = s->d1;
    d->timeout_num = 0;
    d->next_timeout = {0, 0};
    d->timeout_duration_us = DTLS1_FIRST_TIMEOUT_US;
    tell_bio_deadline(s);
    dtls1_drop_sent_messages(s);
}

// Returns null if no timer runs; otherwise fills *left, where {0, 0} means expired.
rt::timeval* dtls1_time_left(SSL* s, rt::timeval* left) {
    DTLS_CONNECTION_STATE* d = s->d1;
    if (!timer_running(d)) return nullptr;
    const uint64_t now = now_us(d), at = as_us(d->next_timeout);
    *left = now >= at ? rt::timeval{0, 0} : from_us(at - now);
    // 12000 us left becomes 0, while 20000 us is returned as it is.
    if (left->tv_sec == 0 && left->tv_usec < static_cast<int32_t>(kExpiredBelowUs)) *left = {0, 0};
    return left;
}

int dtls1_timer_expired(SSL* s) {
    rt::timeval left{0, 0};
    if (dtls1_time_left(s, &left) == nullptr) return 0;
    return left.tv_sec == 0 && left.tv_usec == 0 ? 1 : 0;
}

// Counts one more timeout and returns -1 once there have been too many.
int dtls1_check_timeout_num(SSL* s) {
    DTLS_CONNECTION_STATE* d = s->d1;
    d->timeout_num++;
    if (d->timeout_num > kMtuFallbackAfter && (s->options & SSL_OP_NO_QUERY_MTU) == 0) {
        const long mtu = BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_GET_FALLBACK_MTU, 0, nullptr);
        // The fallback may only lower the MTU. Repeated loss can mean that the datagrams are too
        // large for the path.
        if (mtu > 0 && static_cast<size_t>(mtu) < d->mtu) d->mtu = static_cast<size_t>(mtu);
    }
    if (d->timeout_num > kMaxTimeouts) {
        SSLfatal(s, -1, SSL_R_READ_TIMEOUT_EXPIRED);
        return -1;
    }
    return 0;
}

// Returns 0 when nothing has expired, -1 when the connection has failed, and otherwise the result
// of retransmitting.
int dtls1_on_timeout(SSL* s) {
    DTLS_CONNECTION_STATE* d = s->d1;
    if (!dtls1_timer_expired(s)) return 0;
    if (d->timer_cb != nullptr) {
        // The callback receives the last duration and returns the next one; its answer is used
        // without the cap applied below.
        d->timeout_duration_us = tamzel::call(d->timer_cb, s, d->timeout_duration_us);
    } else {
        // 1000000 us becomes 2000000 us, up to the maximum. The second comparison catches a
        // doubling that wrapped round in unsigned arithmetic.
        const unsigned int doubled = d->timeout_duration_us * 2;
        d->timeout_duration_us = doubled > DTLS1_MAX_TIMEOUT_US || doubled < d->timeout_duration_us
                                     ? DTLS1_MAX_TIMEOUT_US
                                     : doubled;
    }
    if (dtls1_check_timeout_num(s) < 0) return -1;
    // Armed before the messages are sent again, using the duration just chosen.
    dtls1_arm_timer(s);
    return dtls1_retransmit_all(s);
}

// ---- MTU ----

size_t dtls1_min_mtu_size(SSL* s) {
    // The smallest record MTU is the smallest link MTU less what the transport headers take. An
    // error or negative answer counts as no overhead.
    const long overhead = BIO_ctrl(s->wbio, BIO_CTRL_DGRAM_GET_MTU_OVERHEAD, 0, nullptr);
    const size_t o = overhead > 0 ? static_cast<size_t>(overhead) : 0;
    return o < DTLS1_MIN_LINK_MTU ? DTLS1_MIN_LINK_MTU - o : 0;
}

int dtls1_ensure_mtu(SSL* s) {
    DTLS_CONNECTION_STATE* d = s->d1;
    BIO* wbio = s->wbio;
    // A link MTU set by the caller is converted once: 1500 with 28 bytes of overhead gives 1472.
    // It is then cleared, so a later call does not override an MTU lowered since.
    if (d->link_mtu != 0) {
        const long overhead = BIO_ctrl(wbio, BIO_CTRL_DGRAM_GET_MTU_OVERHEAD, 0, nullptr);
        const size_t o = overhead > 0 ? static_cast<size_t>(overhead) : 0;
        d->mtu = d->link_mtu > o ? d->link_mtu - o : 0;
        d->link_mtu = 0;
    }
    const size_t min = dtls1_min_mtu_size(s);
    if (d->mtu >= min) return 1;
    // Too small an MTU with querying forbidden cannot be repaired here, so the call fails.
    if ((s->options & SSL_OP_NO_QUERY_MTU) != 0) return 0;
    const long q = BIO_ctrl(wbio, BIO_CTRL_DGRAM_QUERY_MTU, 0, nullptr);
    d->mtu = q > 0 ? static_cast<size_t>(q) : 0;
    if (d->mtu < min) {
        // An answer that is missing or too small is replaced by the minimum, and the BIO is told
        // so that both agree.
        d->mtu = min;
        BIO_ctrl(wbio, BIO_CTRL_DGRAM_SET_MTU, static_cast<long>(d->mtu), nullptr);
    }
    return 1;
}

// Gives the most application data that fits one datagram, or 0 without a cipher or when nothing
// fits. Example: MTU 1472, outer 16, block 16, MAC 20, padding 1. 1472 - 16 - 13 = 1443, rounded
// down to 1440, less 21 gives 1419.
size_t DTLS_get_payload_mtu(SSL* s) {
    const SSL_CIPHER* c = SSL_get_session_cipher(s);
    size_t mac = 0, padding = 0, block = 0, outer = 0;
    if (c == nullptr || !ssl_suite_record_overhead(c, &mac, &padding, &block, &outer)) return 0;
    size_t inner = padding;
    // With encrypt-then-MAC the MAC lies outside the encrypted blocks, so it is taken off before
    // rounding. The same example then gives 1423, 1408 and finally 1407.
    if ((s->s3.flags & TLS1_FLAGS_ENCRYPT_THEN_MAC_READ) != 0)
        outer += mac;
    else
        inner += mac;
    const size_t mtu = s->d1->mtu;
    // Checked first because the subtraction below is unsigned.
    if (outer + DTLS1_RT_HEADER_LENGTH >= mtu) return 0;
    size_t room = mtu - outer - DTLS1_RT_HEADER_LENGTH;
    if (block != 0) room -= room % block;
    return inner >= room ? 0 : room - inner;
}

// ---- cookies and the stateless listener ----

}  // extern "C"

namespace {

// DTLS version numbers fall as versions rise; 0x0100 orders as 0xFF00.
int dtls_rank(int v) { return v == DTLS1_BAD_VER ? 0xFF00 : v; }

// What DTLSv1_listen does next: drop ends the call with 0 and no answer, needs_cookie sends a
// HelloVerifyRequest and reads on, cookie_ok leaves the loop, fatal returns -1.
enum class Hello { drop, cookie_ok, needs_cookie, fatal };

// Checks one datagram; the cookie's position on success.
Hello check_client_hello(SSL* s, const unsigned char* data, size_t n, size_t* rec_len, const unsigned char** cookie,
                         size_t* cookie_len) {
    if (n < DTLS1_RT_HEADER_LENGTH) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_RECORD_TOO_SMALL);
        return Hello::drop;
    }
    dtls_report(s, 0, 0, SSL3_RT_HEADER, data, DTLS1_RT_HEADER_LENGTH);
    if (data[0] != SSL3_RT_HANDSHAKE) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNEXPECTED_MESSAGE);
        return Hello::drop;
    }
    // Only the major version byte is checked here; the version the client offers is read from the
    // message body below.
    if (data[1] != 0xFE) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_PROTOCOL_VERSION_NUMBER);
        return Hello::drop;
    }
    const size_t len = dtls_get16(data + 11);
    // The subtraction cannot wrap, as n was found to be at least a header long. Bytes after the
    // first record are ignored.
    if (len > n - DTLS1_RT_HEADER_LENGTH) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LENGTH_MISMATCH);
        return Hello::drop;
    }
    // The epoch must be 0, as a first ClientHello comes before any keys exist.
    if (dtls_get16(data + 3) != 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNEXPECTED_MESSAGE);
        return Hello::drop;
    }
    const unsigned char* m = data + DTLS1_RT_HEADER_LENGTH;
    // The fragment must fill the record exactly, so a record carrying a second message is refused.
    // The length test comes first so that m + 9 lies within the record.
    if (len < DTLS1_HM_HEADER_LENGTH || dtls_get24(m + 9) != len - DTLS1_HM_HEADER_LENGTH) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LENGTH_MISMATCH);
        return Hello::drop;
    }
    if (m[0] != kMtCoverHello) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNEXPECTED_MESSAGE);
        return Hello::drop;
    }
    if (dtls_get16(m + 4) > 2) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_SEQUENCE_NUMBER);
        return Hello::drop;
    }
    const size_t msg_len = dtls_get24(m + 1), frag_off = dtls_get24(m + 6), frag_len = dtls_get24(m + 9);
    if (frag_off != 0 || frag_len > msg_len || frag_len != msg_len) {
        // The cookie must be in the first datagram: only whole ClientHellos.
        VARL_RAISE(ERR_LIB_SSL, SSL_R_FRAGMENTED_CLIENT_HELLO);
        return Hello::drop;
    }
    dtls_report(s, 0, s->version, SSL3_RT_HANDSHAKE, m, DTLS1_HM_HEADER_LENGTH + frag_len);
    const unsigned char* b = m + DTLS1_HM_HEADER_LENGTH;
    size_t left = frag_len;
    if (left < 2) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LENGTH_MISMATCH);
        return Hello::drop;
    }
    const int client_version = static_cast<int>(dtls_get16(b));
    // A higher rank is an older version. With a fixed DTLS 1.2 method (0xFEFD), a client offering
    // at most DTLS 1.0 (0xFEFF) is dropped.
    if (s->method->version != DTLS_ANY_VERSION && dtls_rank(client_version) > dtls_rank(s->method->version)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_WRONG_VERSION_NUMBER);
        return Hello::drop;
    }
    b += 2;
    left -= 2;
    // 32 bytes of client random and the session id's length byte must be present.
    if (left < 32 + 1) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LENGTH_MISMATCH);
        return Hello::drop;
    }
    b += 32;
    left -= 32;
    const size_t sid_len = b[0];
    // Counts both length bytes around the session id, so that the cookie length can be read after
    // the skip.
    if (left < 1 + sid_len + 1) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LENGTH_MISMATCH);
        return Hello::drop;
    }
    b += 1 + sid_len;
    left -= 1 + sid_len;
    const size_t clen = b[0];
    if (left < 1 + clen) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_LENGTH_MISMATCH);
        return Hello::drop;
    }
    *rec_len = len;
    *cookie = b + 1;
    *cookie_len = clen;
    if (clen == 0) return Hello::needs_cookie;
    // Without a callback no cookie could ever be accepted, so this is a setup error and not a bad
    // datagram.
    if (s->ctx->app_verify_cookie_cb == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_VERIFY_COOKIE_CALLBACK);
        return Hello::fatal;
    }
    const int ok = tamzel::call(reinterpret_cast<DTLS_COOKIE_CHECK_CB>(s->ctx->app_verify_cookie_cb), s, b + 1,
                                static_cast<unsigned int>(clen));
    // A cookie that fails the check is treated like a missing one: the client gets a new one.
    return ok != 0 ? Hello::cookie_ok : Hello::needs_cookie;
}

// Builds the HelloVerifyRequest answering the record whose header is at
// `in`; its length, or 0 on failure (reason recorded).
size_t build_hello_verify(SSL* s, const unsigned char* in, unsigned char* out, size_t room) {
    // A cookie's length is sent in one byte, so 255 is the most it can have.
    unsigned char cookie[255];
    unsigned int clen = 0;
    if (s->ctx->app_gen_cookie_cb == nullptr ||
        tamzel::call(reinterpret_cast<DTLS_COOKIE_MAKE_CB>(s->ctx->app_gen_cookie_cb), s, cookie, &clen) == 0 ||
        clen > sizeof cookie) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_COOKIE_GEN_CALLBACK_FAILURE);
        return 0;
    }
    const int rec_version = s->method->version == DTLS_ANY_VERSION ? DTLS1_VERSION : s->version;
    // Version, length byte and cookie. A 20-byte cookie makes a body of 23 and a total of 13 + 12
    // + 23 = 48 bytes.
    const size_t body_len = 2 + 1 + clen;
    const size_t total = DTLS1_RT_HEADER_LENGTH + DTLS1_HM_HEADER_LENGTH + body_len;
    if (total > room) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char* p = out;
    *p++ = SSL3_RT_HANDSHAKE;
    p = dtls_put16(p, static_cast<size_t>(rec_version));
    std::memcpy(p, in + 3, 8);  // the ClientHello's epoch and sequence
    p += 8;
    p = dtls_put16(p, DTLS1_HM_HEADER_LENGTH + body_len);
    *p++ = kMtHelloVerifyRequest;
    // The message length stays 0 for now and is copied from the fragment length once the body is
    // written. Message sequence and fragment offset really are 0.
    p = dtls_put24(p, 0);
    p = dtls_put16(p, 0);
    p = dtls_put24(p, 0);
    p = dtls_put24(p, body_len);
    WPACKET pkt;
    if (!WPACKET_init_fixed_len(&pkt, p, body_len, 0) ||
        !dtls_write_hello_verify_body(&pkt, cookie, clen) || !WPACKET_complete(&pkt)) {
        WPACKET_release(&pkt);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The message length equals the fragment length: one whole fragment.
    std::memcpy(out + DTLS1_RT_HEADER_LENGTH + 1, out + DTLS1_RT_HEADER_LENGTH + 9, 3);
    dtls_report(s, 1, 0, SSL3_RT_HEADER, out, DTLS1_RT_HEADER_LENGTH);
    return total;
}

}  // namespace

extern "C" {

// Returns 1 once a ClientHello with a valid cookie has come in, 0 when the caller should call
// again, and -1 on error. Each call clears the connection first, so nothing about a client is kept
// between calls; the cookie alone carries that.
int DTLSv1_listen(SSL* s, BIO_ADDR* client) {
    if (s->handshake_func == nullptr) SSL_become_server(s);
    if (!SSL_clear(s)) return -1;
    ERR_empty_queue();
    BIO* rbio = s->rbio;
    BIO* wbio = s->wbio;
    if (rbio == nullptr || wbio == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BIO_NOT_SET);
        return -1;
    }
    if ((s->version >> 8) != 0xFE) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNSUPPORTED_SSL_VERSION);
        return -1;
    }
    if (!ssl3_prepare_buffers(s)) return -1;
    TLS_RECORD_BUFFER* rb = &s->rlayer.rbuf;
    // The body after the 13-byte header starts on an 8-byte boundary.
    const size_t align = static_cast<size_t>(-reinterpret_cast<uintptr_t>(rb->buf + DTLS1_RT_HEADER_LENGTH)) & 7;
    // The largest datagram must still fit after the alignment gap, as the read below is given that
    // full size.
    if (rb->len < align + kListenMaxDatagram) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    unsigned char* buf = rb->buf + align;
    TLS_RECORD_BUFFER* wb = &s->rlayer.wbuf[0];
    size_t rec_len = 0;
    for (;;) {
        tamzel::tamzel_set_errno(0);
        const int n = BIO_read_bytes(rbio, buf, static_cast<int>(kListenMaxDatagram));
        // No datagram yet on a non-blocking BIO gives 0; any other failure gives -1.
        if (n <= 0) return BIO_check_flags(rbio, BIO_FLAGS_SHOULD_RETRY) != 0 ? 0 : -1;
        const unsigned char* cookie = nullptr;
        size_t cookie_len = 0;
        const Hello h = check_client_hello(s, buf, static_cast<size_t>(n), &rec_len, &cookie, &cookie_len);
        if (h == Hello::drop) return 0;
        if (h == Hello::fatal) return -1;
        if (h == Hello::cookie_ok) break;
        // The answer is bounded by both the send fragment limit and the size of the write buffer.
        const size_t room = ssl_send_fragment_limit(s) + DTLS1_RT_HEADER_LENGTH;
        const size_t out_len = build_hello_verify(s, buf, wb->buf, room < wb->len ? room : wb->len);
        if (out_len == 0) return -1;
        BIO_ADDR* peer = BIO_ADDR_new();
        if (peer == nullptr) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        // The answer goes to whoever sent the ClientHello.
        if (BIO_ctrl(rbio, BIO_CTRL_DGRAM_GET_PEER, 0, peer) > 0) BIO_ctrl(wbio, BIO_CTRL_DGRAM_SET_PEER, 0, peer);
        BIO_ADDR_destroy(peer);
        const int w = BIO_write_bytes(wbio, wb->buf, static_cast<int>(out_len));
        // A datagram cannot be finished by a second write, so a short write counts as failure, as
        // does a failed flush.
        if (w < 0 || static_cast<size_t>(w) != out_len || BIO_ctrl(wbio, BIO_CTRL_FLUSH, 0, nullptr) <= 0)
            return BIO_check_flags(wbio, BIO_FLAGS_SHOULD_RETRY) != 0 ? 0 : -1;
    }
    // A valid cookie: the connection continues with this ClientHello.
    DTLS_CONNECTION_STATE* d = s->d1;
    // Message 0 in each direction was used up by the cookie exchange: the first ClientHello and
    // the HelloVerifyRequest. Both sides therefore go on with 1.
    d->handshake_read_seq = 1;
    d->handshake_write_seq = 1;
    d->next_handshake_write_seq = 1;
    // Our write sequence is taken from the ClientHello's epoch and sequence bytes, since no record
    // counter was kept while listening.
    RECORD_LAYER_load_write_seq(&s->rlayer, buf + 3);
    s->options |= SSL_OP_COOKIE_EXCHANGE;
    varl_statem_after_listen(s);
    if (client != nullptr) {
        // If the peer is unknown, the caller's address is cleared and does not keep an old value.
        if (BIO_ctrl(rbio, BIO_CTRL_DGRAM_GET_PEER, 0, client) <= 0) BIO_ADDR_reset(client);
    }
    // The ClientHello is still in the read buffer; it is stashed so that the handshake can process
    // it as if newly received.
    if (!dtls1_stash_listen_record(s, rec_len, buf + 3, align)) return -1;
    return 1;
}

}  // extern "C"
