// The "ssl" filter BIO: a TLS connection as one filter of a BIO chain, with
// renegotiation after a byte count or a time interval, and the usual client
// chains.
#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/ssl_impl.h"
#include "internal/ssl_cross_layer.h"

namespace {

// Per-BIO state, kept in b->ptr. It is allocated zeroed, so both renegotiation limits start
// switched off and there is no connection until BIO_C_SET_SSL.
struct BIO_SSL_STATE {
    SSL* ssl;
    int num_renegotiates;
    // Byte limit; 0 means off. When it is set, the time limit is not looked at.
    unsigned long renegotiate_count;
    // Bytes moved in both directions since the last renegotiation that the byte limit started.
    unsigned long byte_count;
    // Interval in seconds; 0 means off.
    unsigned long renegotiate_timeout;
    unsigned long last_time;
};

// Shorter renegotiation intervals than a minute are raised to one.
constexpr unsigned long kMinRenegotiateSeconds = 60;

BIO_SSL_STATE* state_of(BIO* b) { return static_cast<BIO_SSL_STATE*>(b->ptr); }

unsigned long now_seconds() { return static_cast<unsigned long>(tamzel::rt::time(nullptr)); }

// Leaves init at 0: the BIO counts as ready only once set_connection has given it a connection.
int ssl_new(BIO* b) {
    auto* st = static_cast<BIO_SSL_STATE*>(VARL_zalloc(sizeof(BIO_SSL_STATE)));
    if (st == nullptr) {
        VARL_RAISE(ERR_LIB_BIO, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    b->init = 0;
    b->ptr = st;
    b->flags = 0;
    return 1;
}

int ssl_bio_destroy(BIO* b) {
    if (b == nullptr) return 0;
    BIO_SSL_STATE* st = state_of(b);
    // The shutdown flag says whether the BIO owns the connection. Without it the SSL is left
    // untouched for its owner, and only the state block is freed.
    if (b->shutdown) {
        if (st != nullptr && st->ssl != nullptr) {
            SSL_shutdown(st->ssl);
            if (b->init) SSL_release(st->ssl);
        }
        b->flags = 0;
        b->init = 0;
    }
    VARL_free(st);
    b->ptr = nullptr;
    return 1;
}

// After a successful transfer: start a renegotiation when the byte or time
// limit is passed (at most one per call).
void maybe_renegotiate(BIO_SSL_STATE* st, size_t moved) {
    if (st->renegotiate_count > 0) {
        st->byte_count += moved;
        // The limit must be exceeded, not just reached: with 512, transfers of 300 and 212 bytes
        // do nothing and the next byte starts a renegotiation.
        if (st->byte_count > st->renegotiate_count) {
            st->byte_count = 0;
            st->num_renegotiates++;
            SSL_start_renegotiation(st->ssl);
        }
        // Returning here is what gives the byte limit precedence over the interval.
        return;
    }
    if (st->renegotiate_timeout > 0) {
        const unsigned long tm = now_seconds();
        if (tm > st->last_time + st->renegotiate_timeout) {
            st->last_time = tm;
            st->num_renegotiates++;
            SSL_start_renegotiation(st->ssl);
        }
    }
}

// Turns the outcome of a read or write into the BIO's retry flags and reason, and passes ret
// through unchanged. Only a transfer without error counts towards renegotiation.
int transfer_result(BIO* b, BIO_SSL_STATE* st, int ret, size_t moved, bool reading) {
    int reason = 0;
    switch (SSL_get_error_kind(st->ssl, ret)) {
    case TLS_ERR_NONE: maybe_renegotiate(st, moved); break;
    case TLS_ERR_WANT_READ: tamzel::bio::set_retry_read(b); break;
    case TLS_ERR_WANT_WRITE: tamzel::bio::set_retry_write(b); break;
    case TLS_ERR_WANT_CERT_LOOKUP:
        b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
        reason = 1;
        break;
    case TLS_ERR_WANT_CONNECT:
        b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
        reason = BIO_RR_CONNECT;
        break;
    case TLS_ERR_WANT_ACCEPT:
        // Waiting for an accept is reported as retryable only to a reader; a writer gets ret with
        // no retry flag.
        if (reading) {
            b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
            reason = BIO_RR_ACCEPT;
        }
        break;
    default: break;
    }
    // Stored in every case, so a reason left by an earlier call cannot outlive this one.
    b->retry_reason = reason;
    return ret;
}

int ssl_bio_read(BIO* b, char* buf, size_t size, size_t* readbytes) {
    if (buf == nullptr) return 0;
    BIO_SSL_STATE* st = state_of(b);
    if (st == nullptr || st->ssl == nullptr) return 0;
    // Cleared before the transfer, so that the flags seen afterwards describe this call alone.
    tamzel::bio::clear_retry(b);
    const int ret = ssl_read_internal(st->ssl, buf, size, readbytes);
    return transfer_result(b, st, ret, *readbytes, true);
}

int ssl_bio_write(BIO* b, const char* buf, size_t size, size_t* written) {
    if (buf == nullptr) return 0;
    BIO_SSL_STATE* st = state_of(b);
    if (st == nullptr || st->ssl == nullptr) return 0;
    tamzel::bio::clear_retry(b);
    const int ret = ssl_write_internal(st->ssl, buf, size, written);
    return transfer_result(b, st, ret, *written, false);
}

// Sends the string without its terminating NUL, through the general write entry point and not by
// calling ssl_bio_write directly.
int ssl_bio_puts(BIO* b, const char* str) {
    size_t n = 0;
    while (str[n] != '\0') n++;
    return BIO_write_bytes(b, str, static_cast<int>(n));
}

// Runs the handshake once and reports what it waits for in the same flags as a transfer. It
// returns the handshake's own result, so the caller checks the retry flags to tell waiting from
// failure.
long handshake_step(BIO* b, SSL* ssl) {
    b->flags &= ~BIO_FLAGS_RETRY_MASK;
    b->retry_reason = 0;
    const int ret = SSL_do_handshake(ssl);
    switch (SSL_get_error_kind(ssl, ret)) {
    case TLS_ERR_WANT_READ: tamzel::bio::set_retry_read(b); break;
    case TLS_ERR_WANT_WRITE: tamzel::bio::set_retry_write(b); break;
    case TLS_ERR_WANT_CERT_LOOKUP:
        b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
        b->retry_reason = 1;
        break;
    case TLS_ERR_WANT_CONNECT:
        b->flags |= BIO_FLAGS_IO_SPECIAL | BIO_FLAGS_SHOULD_RETRY;
        // The connect is done by the BIO below, so its reason is passed up; with no BIO below the
        // reason is 0.
        b->retry_reason = b->next_bio != nullptr ? b->next_bio->retry_reason : 0;
        break;
    default: break;
    }
    return ret;
}

// Installs ssl with `close` as the ownership flag. An earlier connection is first given up under
// the old flag, and the new state block starts with zeroed limits and counters.
long set_connection(BIO* b, long close, SSL* ssl) {
    if (state_of(b)->ssl != nullptr) {
        ssl_bio_destroy(b);
        if (!ssl_new(b)) return 0;
    }
    b->shutdown = static_cast<int>(close);
    // Fetched only now, because ssl_new may just have replaced the state block.
    BIO_SSL_STATE* st = state_of(b);
    st->ssl = ssl;
    BIO* rbio = SSL_get_read_bio(ssl);
    if (rbio != nullptr) {
        // The connection's read BIO becomes the next filter, and whatever followed b is moved
        // behind it. With b -> X and read BIO R the chain becomes b -> R -> X. The chain link
        // takes its own reference on R.
        if (b->next_bio != nullptr) BIO_chain_append(rbio, b->next_bio);
        b->next_bio = rbio;
        BIO_retain(rbio);
    }
    b->init = 1;
    return 1;
}

long ssl_bio_ctrl(BIO* b, int cmd, long num, void* ptr) {
    BIO_SSL_STATE* st = state_of(b);
    // Handled before the check for a connection, since this is the command that installs the first
    // one.
    if (cmd == BIO_C_SET_SSL) return st != nullptr ? set_connection(b, num, static_cast<SSL*>(ptr)) : 0;
    if (st == nullptr || st->ssl == nullptr) return 0;
    SSL* ssl = st->ssl;
    BIO* rbio = SSL_get_read_bio(ssl);
    switch (cmd) {
    case BIO_CTRL_RESET: {
        SSL_shutdown(ssl);
        // The current role is recognised by comparing the handshake function with the method's two
        // entry points, and is set again before SSL_clear. If neither matches, no role is chosen.
        if (ssl->handshake_func == ssl->method->connect)
            SSL_become_client(ssl);
        else if (ssl->handshake_func == ssl->method->accept)
            SSL_become_server(ssl);
        if (!SSL_clear(ssl)) return 0;
        // The reset goes on to one BIO only: the next in the chain if there is one, otherwise the
        // connection's read BIO.
        if (b->next_bio != nullptr) return BIO_ctrl(b->next_bio, cmd, num, ptr);
        if (rbio != nullptr) return BIO_ctrl(rbio, cmd, num, ptr);
        return 1;
    }
    case BIO_CTRL_INFO:
    case BIO_CTRL_SET_CALLBACK: return 0;
    case BIO_CTRL_PUSH:
        // Nothing to do when the next BIO is already the one the connection reads from. Otherwise
        // it is attached for both reading and writing, after taking a reference for the
        // connection.
        if (b->next_bio != nullptr && b->next_bio != rbio) {
            BIO_retain(b->next_bio);
            SSL_attach_bios(ssl, b->next_bio, b->next_bio);
        }
        return 1;
    case BIO_CTRL_POP:
        // ptr names the BIO being removed; the connection is detached from its transport only if
        // that is this filter.
        if (b == ptr) SSL_attach_bios(ssl, nullptr, nullptr);
        return 1;
    case BIO_CTRL_GET_CLOSE: return b->shutdown;
    case BIO_CTRL_SET_CLOSE: b->shutdown = static_cast<int>(num); return 1;
    case BIO_CTRL_PENDING: {
        const long n = static_cast<long>(SSL_pending_bytes(ssl));
        // Bytes already held by the connection are reported first; only when there are none is the
        // transport asked.
        return n != 0 ? n : (rbio != nullptr ? BIO_ctrl(rbio, BIO_CTRL_PENDING, 0, nullptr) : 0);
    }
    case BIO_CTRL_FLUSH: {
        tamzel::bio::clear_retry(b);
        BIO* wbio = SSL_get_write_bio(ssl);
        const long r = wbio != nullptr ? BIO_ctrl(wbio, cmd, num, ptr) : 0;
        if (wbio != nullptr) {
            // The flush happens in the write BIO, so its retry state is copied up for a caller who
            // sees only this filter.
            b->flags |= wbio->flags & BIO_FLAGS_RETRY_MASK;
            b->retry_reason = wbio->retry_reason;
        }
        return r;
    }
    case BIO_CTRL_DUP: {
        auto* dbio = static_cast<BIO*>(ptr);
        BIO_SSL_STATE* dst = state_of(dbio);
        // The target must already have a state block. Its connection is released and replaced by a
        // copy; if copying fails, dst->ssl is null, which the other methods treat as no
        // connection.
        SSL_release(dst->ssl);
        dst->ssl = SSL_duplicate(ssl);
        if (dst->ssl == nullptr) return 0;
        dst->num_renegotiates = st->num_renegotiates;
        dst->renegotiate_count = st->renegotiate_count;
        dst->byte_count = st->byte_count;
        dst->renegotiate_timeout = st->renegotiate_timeout;
        dst->last_time = st->last_time;
        return 1;
    }
    case BIO_CTRL_WPENDING: {
        BIO* wbio = SSL_get_write_bio(ssl);
        return wbio != nullptr ? BIO_ctrl(wbio, cmd, num, ptr) : 0;
    }
    case BIO_CTRL_DO_STATE_MACHINE: return handshake_step(b, ssl);
    case BIO_CTRL_GET_FD: return rbio != nullptr ? BIO_ctrl(rbio, cmd, num, ptr) : 0;
    case BIO_C_GET_SSL:
        if (ptr == nullptr) return 0;
        *static_cast<SSL**>(ptr) = ssl;
        return 1;
    case BIO_C_SET_SSL_ROLE:
        if (num != 0)
            SSL_become_client(ssl);
        else
            SSL_become_server(ssl);
        return 1;
    case BIO_C_SET_SSL_RENEGOTIATE_BYTES: {
        const long old = static_cast<long>(st->renegotiate_count);
        // Values below 512 leave the limit as it was, so passing 0 just reads the current one.
        if (num >= 512) st->renegotiate_count = static_cast<unsigned long>(num);
        return old;
    }
    case BIO_C_GET_SSL_NUM_RENEGOTIATES: return st->num_renegotiates;
    case BIO_C_SET_SSL_RENEGOTIATE_TIMEOUT: {
        const long old = static_cast<long>(st->renegotiate_timeout);
        unsigned long t = num < 0 ? 0 : static_cast<unsigned long>(num);
        // Negative, zero and small values all end up as 60, so this command cannot switch the
        // interval off.
        if (t < kMinRenegotiateSeconds) t = kMinRenegotiateSeconds;
        st->renegotiate_timeout = t;
        // The interval counts from now. With last_time still 0 the next transfer would renegotiate
        // at once.
        st->last_time = now_seconds();
        return old;
    }
    // Commands this filter does not know go to the transport the connection reads from.
    default: return rbio != nullptr ? BIO_ctrl(rbio, cmd, num, ptr) : 0;
    }
}

long ssl_bio_callback_ctrl(BIO* b, int cmd, BIO_info_callback fp) {
    BIO_SSL_STATE* st = state_of(b);
    if (cmd != BIO_CTRL_SET_CALLBACK || st == nullptr || st->ssl == nullptr) return 0;
    BIO* rbio = SSL_get_read_bio(st->ssl);
    return rbio != nullptr ? BIO_callback_ctrl(rbio, cmd, fp) : 0;
}

constexpr BIO_meth kSslFilter = tamzel::bio::make_method({
    .type = BIO_TYPE_SSL,
    .name = "ssl",
    .puts = ssl_bio_puts,
    .ctrl = ssl_bio_ctrl,
    .create = ssl_new,
    .destroy = ssl_bio_destroy,
    .callback_ctrl = ssl_bio_callback_ctrl,
    .write_ex = ssl_bio_write,
    .read_ex = ssl_bio_read,
});

// Asks through the control command, so a null BIO or a filter without a connection both give null.
SSL* connection_of(BIO* b) {
    SSL* ssl = nullptr;
    return b != nullptr && BIO_ctrl(b, BIO_C_GET_SSL, 0, &ssl) == 1 ? ssl : nullptr;
}

}  // namespace

extern "C" {

const BIO_meth* BIO_filter_ssl(void) { return &kSslFilter; }

// Returns a filter that owns its new connection, set to the client role if `client` is nonzero.
// The connection has no transport until the filter is joined to one.
BIO* BIO_new_ssl_filter(SSL_CTX* ctx, int client) {
    BIO* b = BIO_create(&kSslFilter);
    if (b == nullptr) return nullptr;
    SSL* ssl = SSL_new(ctx);
    if (ssl == nullptr) {
        BIO_release(b);
        return nullptr;
    }
    if (client)
        SSL_become_client(ssl);
    else
        SSL_become_server(ssl);
    // The 1 is the close flag: releasing the BIO also shuts down and releases ssl.
    BIO_ctrl(b, BIO_C_SET_SSL, 1, ssl);
    return b;
}

// Builds ssl -> connect and returns the ssl end. On failure the parts already made are released,
// so the caller gets a whole chain or null.
BIO* BIO_new_ssl_connect_chain(SSL_CTX* ctx) {
    BIO* con = BIO_create(BIO_sink_connect());
    if (con == nullptr) return nullptr;
    BIO* ssl = BIO_new_ssl_filter(ctx, 1);
    if (ssl == nullptr) {
        BIO_release(con);
        return nullptr;
    }
    BIO_chain_append(ssl, con);
    return ssl;
}

// Builds buffer -> ssl -> connect, so small writes are gathered before they reach the TLS layer.
BIO* BIO_new_buffered_ssl_connect(SSL_CTX* ctx) {
    BIO* buf = BIO_create(BIO_filter_buffer());
    if (buf == nullptr) return nullptr;
    BIO* chain = BIO_new_ssl_connect_chain(ctx);
    if (chain == nullptr) {
        BIO_release(buf);
        return nullptr;
    }
    BIO_chain_append(buf, chain);
    return buf;
}

// Looks for the first ssl filter in each chain, wherever it stands; returns 0 if either chain has
// none or its filter has no connection.
int BIO_ssl_copy_session(BIO* to, BIO* from) {
    SSL* t = connection_of(BIO_find_type(to, BIO_TYPE_SSL));
    SSL* f = connection_of(BIO_find_type(from, BIO_TYPE_SSL));
    if (t == nullptr || f == nullptr) return 0;
    return SSL_copy_session_and_id(t, f) ? 1 : 0;
}

// Shuts down the connection of each ssl filter in the chain, but releases nothing: the caller
// still has to free the BIOs.
void BIO_ssl_close_chain(BIO* b) {
    for (; b != nullptr; b = b->next_bio) {
        if (b->method->type != BIO_TYPE_SSL) continue;
        SSL* ssl = connection_of(b);
        if (ssl != nullptr) SSL_shutdown(ssl);
    }
}

}  // extern "C"
