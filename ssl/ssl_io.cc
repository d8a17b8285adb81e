// What applications call on a connection to move data and drive the
// handshake: read, peek, write, do-handshake, shutdown, key update,
// renegotiation and ticket requests, the BIO wiring, the classification of a
// failed call, and the session-cache update after a handshake.
#include <climits>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/runtime.h"
#include "internal/statem_impl.h"
#include "varnel/async.h"
#include "varnel/err.h"

namespace {

// Carries out an application's calls on a connection. Reads and writes check that a role is set
// and their direction is still open, then call the method table's slot directly or, in async mode,
// inside a job that reports its byte count through asyncrw. Handshake and shutdown take the same
// two routes. Early-data calls step early_data_state forward, so an interrupted call can be
// repeated and resumes where it stopped. SSL_get_error_kind explains a failure from the error
// queue, rwstate and the BIO retry flags, so it has to run before anything else changes them.
constexpr uint32_t SSL_SESS_CACHE_NO_AUTO_CLEAR_BIT = 0x80, SSL_SESS_CACHE_NO_INTERNAL_STORE_BIT = 0x200;
constexpr int READ_EARLY_ERROR = 0, READ_EARLY_SUCCESS = 1, READ_EARLY_FINISH = 2;

constexpr uint32_t SSL_MODE_ASYNC_BIT = 0x100;

// One call run as an asynchronous job: the slot and its arguments.
struct TLS_ASYNC_ARGS {
    SSL* s;
    void* buf;
    size_t num;
    int type;  // 0 read, 1 write, 2 other
    // Only the slot that type selects is filled in; the callers pass null for the other two.
    int (*read)(SSL*, void*, size_t, size_t*);
    int (*write)(SSL*, const void*, size_t, size_t*);
    int (*other)(SSL*);
};

// Runs inside the job. The count goes to asyncrw and not to the caller's variable, because the job
// may finish during a later call, when the first caller's stack frame is gone.
int ssl_async_io_job(void* vargs) {
    const auto* a = static_cast<const TLS_ASYNC_ARGS*>(vargs);
    switch (a->type) {
    case 0: return tamzel::call(a->read, a->s, a->buf, a->num, &a->s->asyncrw);
    case 1: return tamzel::call(a->write, a->s, static_cast<const void*>(a->buf), a->num, &a->s->asyncrw);
    case 2: return tamzel::call(a->other, a->s);
    default: return -1;
    }
}

int ssl_async_wait_trampoline(void* arg) {
    auto* s = static_cast<SSL*>(arg);
    using AsyncCb = int (*)(SSL*, void*);
    return tamzel::call(reinterpret_cast<AsyncCb>(s->async_cb), s, s->async_cb_arg);
}

// False inside a running job, so a call made from there goes straight to its slot instead of
// starting a nested job.
bool async_wanted(const SSL* s) { return (s->mode & SSL_MODE_ASYNC_BIT) && ASYNC_running_job() == nullptr; }

int ssl_start_async_job(SSL* s, TLS_ASYNC_ARGS* args) {
    // The wait context is created for the first job and reused afterwards. The callback is
    // installed only at that moment.
    if (s->waitctx == nullptr) {
        ASYNC_WAIT_CTX* w = ASYNC_WAIT_CTX_create();
        if (w == nullptr) return -1;
        s->waitctx = w;
        if (s->async_cb != nullptr && !ASYNC_WAIT_CTX_install_callback(w, ssl_async_wait_trampoline, s)) return -1;
    }
    s->rwstate = RW_NOTHING;
    int ret = -1;
    // If an earlier pause left s->job set, this resumes that job instead of beginning a new one,
    // so the application has to repeat the same call. The arguments are passed with their size and
    // copied for a new job, which lets them live on the caller's stack.
    switch (ASYNC_start_job(reinterpret_cast<ASYNC_JOB**>(&s->job), static_cast<ASYNC_WAIT_CTX*>(s->waitctx), &ret,
                            ssl_async_io_job, args, sizeof *args)) {
    case ASYNC_ERR:
        s->rwstate = RW_NOTHING;
        VARL_RAISE(ERR_LIB_SSL, SSL_R_FAILED_TO_INIT_ASYNC);
        return -1;
    case ASYNC_NO_JOBS: s->rwstate = RW_ASYNC_NO_JOBS; return -1;
    // s->job stays set, which is what SSL_is_waiting_for_async reports. The finish case clears it.
    case ASYNC_PAUSE: s->rwstate = RW_ASYNC_PAUSED; return -1;
    case ASYNC_FINISH: s->job = nullptr; return ret;
    default:
        s->rwstate = RW_NOTHING;
        VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR);
        return -1;
    }
}

int run_other(SSL* s, int (*fn)(SSL*)) {
    if (!async_wanted(s)) return tamzel::call(fn, s);
    TLS_ASYNC_ARGS args{s, nullptr, 0, 2, nullptr, nullptr, fn};
    return ssl_start_async_job(s, &args);
}

// Shared body of read and peek. Once the peer has closed it returns 0 without reaching the slot.
// Peek skips the early-data checks and does not reset rwstate.
int read_internal(SSL* s, void* buf, size_t num, size_t* readbytes, bool peek) {
    if (s->handshake_func == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNINITIALIZED);
        return -1;
    }
    if (s->shutdown & SSL_RECEIVED_SHUTDOWN) {
        if (!peek) s->rwstate = RW_NOTHING;
        return 0;
    }
    if (!peek) {
        // An unfinished early-data handshake has to be completed by the early-data call that began
        // it, not by an ordinary read.
        if (s->early_data_state == EARLY_CONNECT_RETRY || s->early_data_state == EARLY_ACCEPT_RETRY) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            return 0;
        }
        varl_statem_reenter_for_early_data(s, 0);
    }
    const auto slot = peek ? s->method->peek : s->method->read;
    if (async_wanted(s)) {
        TLS_ASYNC_ARGS args{s, buf, num, 0, slot, nullptr, nullptr};
        const int ret = ssl_start_async_job(s, &args);
        *readbytes = s->asyncrw;
        return ret;
    }
    return tamzel::call(slot, s, buf, num, readbytes);
}

int read_int_result(SSL* s, void* buf, int num, bool peek) {
    if (num < 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
        return -1;
    }
    size_t readbytes = 0;
    const int ret = read_internal(s, buf, static_cast<size_t>(num), &readbytes, peek);
    // A positive result only signals success; the byte count travels separately. num was an int,
    // so a count within it fits the cast.
    return ret > 0 ? static_cast<int>(readbytes) : ret;
}

bool is_tls13_connection(const SSL* s) { return ssl_is_tls13(s); }

// The handshake an early-data call runs first: the state to retry from
// when it has not finished.
bool early_handshake(SSL* s, int running, int retry, bool server) {
    s->early_data_state = running;
    // SSL_do_handshake refuses a connection without a role, so one is chosen here if the
    // application has not done it.
    if (s->handshake_func == nullptr) {
        if (server)
            SSL_become_server(s);
        else
            SSL_become_client(s);
    }
    if (SSL_do_handshake(s) > 0) return true;
    // A repeated early-data call enters through this state and drives the handshake again. After
    // success the running state stays until the caller's next step replaces it.
    s->early_data_state = retry;
    return false;
}

bool can_renegotiate(const SSL* s) {
    // TLS 1.3 has no renegotiation, so the version is refused before the option is looked at.
    if (is_tls13_connection(s)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_WRONG_SSL_VERSION);
        return false;
    }
    if (s->options & SSL_OP_NO_RENEGOTIATION) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NO_RENEGOTIATION);
        return false;
    }
    return true;
}

// Turns a BIO's retry flags into a want code, or -1 when there is no BIO or no flag, so the caller
// can go on to other causes. If both directions are flagged, write_first decides: true gives
// TLS_ERR_WANT_WRITE, false TLS_ERR_WANT_READ.
int retry_kind_of(BIO* b, bool write_first) {
    if (b == nullptr) return -1;
    const bool wants_read = BIO_check_flags(b, BIO_FLAGS_READ) != 0;
    const bool wants_write = BIO_check_flags(b, BIO_FLAGS_WRITE) != 0;
    if (write_first && wants_write) return TLS_ERR_WANT_WRITE;
    if (wants_read) return TLS_ERR_WANT_READ;
    if (wants_write) return TLS_ERR_WANT_WRITE;
    if (BIO_check_flags(b, BIO_FLAGS_IO_SPECIAL)) {
        const int reason = BIO_get_retry_code(b);
        if (reason == BIO_RR_CONNECT) return TLS_ERR_WANT_CONNECT;
        if (reason == BIO_RR_ACCEPT) return TLS_ERR_WANT_ACCEPT;
        return TLS_ERR_SYSTEM;
    }
    return -1;
}

}  // namespace

extern "C" {

// ---- data ----

int SSL_read(SSL* s, void* buf, int num) { return read_int_result(s, buf, num, false); }
int SSL_peek(SSL* s, void* buf, int num) { return read_int_result(s, buf, num, true); }

// Negative results become 0 here, so unlike SSL_read the return value tells only success from
// failure. SSL_get_error_kind treats 0 and negative values alike.
int SSL_read_sized(SSL* s, void* buf, size_t num, size_t* readbytes) {
    const int ret = read_internal(s, buf, num, readbytes, false);
    return ret < 0 ? 0 : ret;
}

int SSL_peek_sized(SSL* s, void* buf, size_t num, size_t* readbytes) {
    const int ret = read_internal(s, buf, num, readbytes, true);
    return ret < 0 ? 0 : ret;
}

int ssl_read_internal(SSL* s, void* buf, size_t num, size_t* readbytes) {
    return read_internal(s, buf, num, readbytes, false);
}

int ssl_write_internal(SSL* s, const void* buf, size_t num, size_t* written) {
    if (s->handshake_func == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNINITIALIZED);
        return -1;
    }
    if (s->shutdown & SSL_SENT_SHUTDOWN) {
        s->rwstate = RW_NOTHING;
        VARL_RAISE(ERR_LIB_SSL, SSL_R_PROTOCOL_IS_SHUTDOWN);
        return -1;
    }
    // EARLY_READ_RETRY is refused here though the read path allows it. A server still reading
    // early data writes through SSL_write_early_data, which switches the state first.
    if (s->early_data_state == EARLY_CONNECT_RETRY || s->early_data_state == EARLY_ACCEPT_RETRY ||
        s->early_data_state == EARLY_READ_RETRY) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    varl_statem_reenter_for_early_data(s, 1);
    if (async_wanted(s)) {
        // The const is dropped only to fit the shared argument struct, and ssl_async_io_job
        // restores it before calling the slot.
        TLS_ASYNC_ARGS args{s, const_cast<void*>(buf), num, 1, nullptr, s->method->write, nullptr};
        const int ret = ssl_start_async_job(s, &args);
        *written = s->asyncrw;
        return ret;
    }
    return tamzel::call(s->method->write, s, buf, num, written);
}

int SSL_write(SSL* s, const void* buf, int num) {
    if (num < 0) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_LENGTH);
        return -1;
    }
    size_t written = 0;
    const int ret = ssl_write_internal(s, buf, static_cast<size_t>(num), &written);
    return ret > 0 ? static_cast<int>(written) : ret;
}

int SSL_write_sized(SSL* s, const void* buf, size_t num, size_t* written) {
    const int ret = ssl_write_internal(s, buf, num, written);
    return ret < 0 ? 0 : ret;
}

int SSL_sendfile(SSL* s, int, long, size_t, int) {
    if (s->handshake_func != nullptr && (s->shutdown & SSL_SENT_SHUTDOWN)) {
        s->rwstate = RW_NOTHING;
        VARL_RAISE(ERR_LIB_SSL, SSL_R_PROTOCOL_IS_SHUTDOWN);
        return -1;
    }
    VARL_RAISE(ERR_LIB_SSL, SSL_R_UNINITIALIZED);
    return -1;
}

// ---- handshake and shutdown ----

int SSL_do_handshake(SSL* s) {
    if (s->handshake_func == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_CONNECTION_TYPE_NOT_SET);
        return -1;
    }
    // A handshake call passes -1, where reads pass 0 and writes 1.
    varl_statem_reenter_for_early_data(s, -1);
    tamzel::call(s->method->renegotiate_check, s, 0);
    // Tested after the renegotiation check, so that a handshake started there is seen. A completed
    // connection returns 1 without doing anything.
    if (!SSL_is_handshaking(s) && !SSL_is_unstarted(s)) return 1;
    return run_other(s, s->handshake_func);
}

int SSL_shutdown(SSL* s) {
    if (s->handshake_func == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_UNINITIALIZED);
        return -1;
    }
    // An unstarted connection is in init too; the shutdown slot settles it.
    if (SSL_is_handshaking(s) && !SSL_is_unstarted(s)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_SHUTDOWN_WHILE_IN_INIT);
        return -1;
    }
    return run_other(s, s->method->shutdown);
}

int SSL_start_renegotiation(SSL* s) {
    if (!can_renegotiate(s)) return 0;
    s->renegotiate = 1;
    // 1 asks for a new session, while the abbreviated variant stores 0 so that the current one can
    // be resumed.
    s->new_session = 1;
    return tamzel::call(s->method->renegotiate, s);
}

int SSL_start_abbreviated_renegotiation(SSL* s) {
    if (!can_renegotiate(s)) return 0;
    s->renegotiate = 1;
    s->new_session = 0;
    return tamzel::call(s->method->renegotiate, s);
}

int SSL_is_renegotiation_pending(const SSL* s) { return s->renegotiate != 0; }

int SSL_key_update(SSL* s, int updatetype) {
    if (!is_tls13_connection(s)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_WRONG_SSL_VERSION);
        return 0;
    }
    if (updatetype != KEY_UPDATE_NOT_REQUESTED && updatetype != KEY_UPDATE_REQUESTED) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_KEY_UPDATE_TYPE);
        return 0;
    }
    if (!SSL_is_handshake_complete(s)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_STILL_IN_INIT);
        return 0;
    }
    // A record that is still partly unsent has to go out first, so the caller repeats that write
    // before asking for new keys.
    if (RECORD_LAYER_has_unsent_data(&s->rlayer)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_WRITE_RETRY);
        return 0;
    }
    // Only schedules the update: the connection goes back into the handshake state, and the
    // message is sent when the handshake is next driven.
    varl_statem_put_in_init(s, 1);
    s->key_update = updatetype;
    return 1;
}

int SSL_get_pending_key_update(const SSL* s) { return s->key_update; }

int SSL_request_session_ticket(SSL* s) {
    // During a handshake a request passes only if others are already counted. This lets several be
    // queued: the first call raises the count to 1 and enters the handshake state, and a second
    // call then finds 1 and raises it to 2.
    if ((SSL_is_handshaking(s) && s->ext.extra_tickets_expected == 0) || ssl_is_first_handshake(s) || !s->server ||
        !is_tls13_connection(s))
        return 0;
    s->ext.extra_tickets_expected++;
    // With unsent data the request is only counted, and the handshake state is not entered here.
    if (!RECORD_LAYER_has_unsent_data(&s->rlayer) && !SSL_is_handshaking(s)) varl_statem_put_in_init(s, 1);
    return 1;
}

int SSL_verify_client_post_handshake(SSL* s) {
    if (!is_tls13_connection(s)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_WRONG_SSL_VERSION);
        return 0;
    }
    if (!s->server) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_NOT_SERVER);
        return 0;
    }
    if (!SSL_is_handshake_complete(s)) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_STILL_IN_INIT);
        return 0;
    }
    // Only PHA_EXT_RECEIVED can start a request. The other states fail, each with its own reason,
    // so a second request cannot overlap one that is pending or sent.
    switch (s->post_handshake_auth) {
    case PHA_NONE: VARL_RAISE(ERR_LIB_SSL, SSL_R_EXTENSION_NOT_RECEIVED); return 0;
    case PHA_EXT_RECEIVED:
        // Moved to pending before asking whether a request is wanted, and rolled back on refusal,
        // so a later call starts from the same state.
        s->post_handshake_auth = PHA_REQUEST_PENDING;
        if (!want_certificate_request(s)) {
            s->post_handshake_auth = PHA_EXT_RECEIVED;
            VARL_RAISE(ERR_LIB_SSL, SSL_R_INVALID_CONFIG);
            return 0;
        }
        varl_statem_put_in_init(s, 1);
        return 1;
    case PHA_REQUEST_PENDING: VARL_RAISE(ERR_LIB_SSL, SSL_R_REQUEST_PENDING); return 0;
    case PHA_REQUESTED: VARL_RAISE(ERR_LIB_SSL, SSL_R_REQUEST_SENT); return 0;
    default: VARL_RAISE(ERR_LIB_SSL, ERR_R_INTERNAL_ERROR); return 0;
    }
}

// ---- early data ----

int SSL_write_early_data(SSL* s, const void* buf, size_t num, size_t* written) {
    // A repeated call enters at the state where the last one stopped and falls through the
    // remaining steps.
    switch (s->early_data_state) {
    case EARLY_NONE:
        // A new start needs a client that has not begun its handshake and a session that allows
        // early data, or a callback that may still supply one.
        if (s->server || !SSL_is_unstarted(s) ||
            ((s->session == nullptr || s->session->ext.max_early_data == 0) && s->psk_use_session_cb == nullptr)) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            return 0;
        }
        [[fallthrough]];
    case EARLY_CONNECT_RETRY:
        if (!early_handshake(s, EARLY_CONNECTING, EARLY_CONNECT_RETRY, false)) return 0;
        [[fallthrough]];
    case EARLY_WRITE_RETRY: {
        s->early_data_state = EARLY_WRITING;
        // An early write goes out whole or not at all.
        const uint32_t partial = s->mode & SSL_MODE_PARTIAL_WRITE_BIT;
        s->mode &= ~SSL_MODE_PARTIAL_WRITE_BIT;
        const int ret = ssl_write_internal(s, buf, num, written);
        // Restored before the result is examined, so a failed write does not lose the caller's
        // mode. partial is 0 if the bit was not set, and then nothing is added.
        s->mode |= partial;
        if (ret <= 0) {
            s->early_data_state = EARLY_WRITE_RETRY;
            return 0;
        }
        // The data has been handed over but perhaps not sent. A retry from this state only
        // flushes, so the data is not written twice.
        s->early_data_state = EARLY_WRITE_FLUSH;
        [[fallthrough]];
    }
    case EARLY_WRITE_FLUSH:
        // A retry that enters here makes no write, so the reported count comes from num, which has
        // to be the same as in the first call.
        if (!varl_statem_flush_write_bio(s)) return 0;
        *written = num;
        s->early_data_state = EARLY_WRITE_RETRY;
        return 1;
    case EARLY_READ_RETRY:
    case EARLY_FINISHED_READING: {
        // These states are set by SSL_read_early_data, so this is a server writing before the
        // client's handshake is complete. The swap gets past the check in ssl_write_internal, and
        // restoring the state lets early reading go on.
        const int early = s->early_data_state;
        s->early_data_state = EARLY_UNAUTH_WRITING;
        int ret = ssl_write_internal(s, buf, num, written);
        if (ret > 0) (void)varl_statem_flush_write_bio(s);
        s->early_data_state = early;
        return ret < 0 ? 0 : ret;
    }
    default: VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED); return 0;
    }
}

// Meant to be called until it returns READ_EARLY_FINISH. Success means bytes were read; an error
// leaves a retry state where the call can be resumed.
int SSL_read_early_data(SSL* s, void* buf, size_t num, size_t* readbytes) {
    if (!s->server) {
        VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return READ_EARLY_ERROR;
    }
    switch (s->early_data_state) {
    case EARLY_NONE:
        if (!SSL_is_unstarted(s)) {
            VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            return READ_EARLY_ERROR;
        }
        [[fallthrough]];
    case EARLY_ACCEPT_RETRY:
        if (!early_handshake(s, EARLY_ACCEPTING, EARLY_ACCEPT_RETRY, true)) return READ_EARLY_ERROR;
        [[fallthrough]];
    case EARLY_READ_RETRY:
        if (s->ext.early_data == EARLY_DATA_ACCEPTED) {
            s->early_data_state = EARLY_READING;
            const int ret = read_internal(s, buf, num, readbytes, false);
            // The read itself may move the state to EARLY_FINISHED_READING. That separates the end
            // of early data, reported as finish with 0 bytes, from a failure that can be retried.
            if (ret > 0 || (ret <= 0 && s->early_data_state != EARLY_FINISHED_READING)) {
                s->early_data_state = EARLY_READ_RETRY;
                return ret > 0 ? READ_EARLY_SUCCESS : READ_EARLY_ERROR;
            }
        } else {
            s->early_data_state = EARLY_FINISHED_READING;
        }
        *readbytes = 0;
        return READ_EARLY_FINISH;
    default: VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED); return READ_EARLY_ERROR;
    }
}

int SSL_get_early_data_result(const SSL* s) { return s->ext.early_data; }

int SSL_stateless_hello(SSL* s) {
    // Starting from a cleared connection and an empty error queue keeps an earlier hello from
    // affecting this one. At the end, 1 means the handshake call succeeded with an accepted
    // cookie, 0 that a retry request is pending, and -1 failure.
    if (!SSL_clear(s)) return 0;
    ERR_empty_queue();
    s->s3.flags |= TLS1_FLAGS_STATELESS;
    if (s->handshake_func == nullptr) SSL_become_server(s);
    const int ret = SSL_do_handshake(s);
    // Cleared whatever the result, so later handshake calls on this connection run as ordinary
    // ones.
    s->s3.flags &= ~TLS1_FLAGS_STATELESS;
    if (ret > 0 && s->ext.cookieok) return 1;
    if (s->hello_retry_request == HRR_PENDING && !varl_statem_failed(s)) return 0;
    return -1;
}

// ---- error classification ----

int SSL_get_error_kind(const SSL* s, int ret) {
    if (ret > 0) return TLS_ERR_NONE;
    // The oldest queued error outranks the retry state. One left over from earlier work would turn
    // a plain retry into a failure, so the queue should be empty before the I/O call being
    // classified.
    const uint32_t code = ERR_peek_oldest_code();
    if (code != 0) return ((code & 0x80000000u) || ERR_LIBRARY_ID(code) == ERR_LIB_SYS) ? TLS_ERR_SYSTEM : TLS_ERR_PROTOCOL;
    // rwstate names the side that blocked, and its BIO tells what it waits for, which can be the
    // opposite direction.
    if (s->rwstate == RW_READING) {
        const int k = retry_kind_of(s->rbio, false);
        if (k >= 0) return k;
    }
    if (s->rwstate == RW_WRITING) {
        const int k = retry_kind_of(s->wbio, true);
        if (k >= 0) return k;
    }
    switch (s->rwstate) {
    case RW_CERT_LOOKUP: return TLS_ERR_WANT_CERT_LOOKUP;
    case RW_RETRY_VERIFY: return TLS_ERR_WANT_RETRY_VERIFY;
    case RW_ASYNC_PAUSED: return TLS_ERR_WANT_ASYNC;
    case RW_ASYNC_NO_JOBS: return TLS_ERR_WANT_ASYNC_JOB;
    case RW_HELLO_CB: return TLS_ERR_WANT_HELLO_CB;
    default: break;
    }
    // Only a close_notify counts as an orderly close; a shutdown marked received for another
    // reason falls through to TLS_ERR_SYSTEM.
    if ((s->shutdown & SSL_RECEIVED_SHUTDOWN) && s->s3.warn_alert == TLS_AD_CLOSE_NOTIFY) return TLS_ERR_CLOSED;
    return TLS_ERR_SYSTEM;
}

int SSL_get_rw_state(const SSL* s) { return s->rwstate; }

int SSL_is_waiting_for_async(const SSL* s) { return s->job != nullptr; }

int SSL_get_async_wait_fds(SSL* s, int* fds, size_t* numfds) {
    if (s->waitctx == nullptr) return 0;
    return ASYNC_WAIT_CTX_list_fds(static_cast<ASYNC_WAIT_CTX*>(s->waitctx), fds, numfds);
}

int SSL_get_changed_async_wait_fds(SSL* s, int* addfd, size_t* numaddfds, int* delfd, size_t* numdelfds) {
    if (s->waitctx == nullptr) return 0;
    return ASYNC_WAIT_CTX_list_changed_fds(static_cast<ASYNC_WAIT_CTX*>(s->waitctx), addfd, numaddfds, delfd,
                                           numdelfds);
}

int SSL_get_async_wait_status(SSL* s, int* status) {
    if (s->waitctx == nullptr) return 0;
    *status = ASYNC_WAIT_CTX_read_status(static_cast<ASYNC_WAIT_CTX*>(s->waitctx));
    return 1;
}

size_t SSL_pending_bytes(const SSL* s) {
    const size_t n = tamzel::call(s->method->pending, s);
    return n > static_cast<size_t>(INT_MAX) ? static_cast<size_t>(INT_MAX) : n;
}

// Also true for buffered input that is not yet processed, so a read that follows may still yield
// no application data.
int SSL_has_pending_data(const SSL* s) {
    return RECORD_LAYER_has_unread_records(&s->rlayer) || RECORD_LAYER_has_buffered_input(&s->rlayer);
}

// ---- BIO wiring ----

void SSL_set0_read_bio(SSL* s, BIO* rbio) {
    // Takes over the caller's reference and gives up the chain held before.
    BIO_release_chain(s->rbio);
    s->rbio = rbio;
}

void SSL_set0_write_bio(SSL* s, BIO* wbio) {
    // The buffering BIO is unlinked first, so that releasing the old chain does not take it along,
    // and is put in front of the new BIO afterwards.
    if (s->bbio != nullptr) s->wbio = BIO_unlink(s->bbio);
    BIO_release_chain(s->wbio);
    s->wbio = wbio;
    if (s->bbio != nullptr) s->wbio = BIO_chain_append(s->bbio, s->wbio);
}

BIO* SSL_get_read_bio(const SSL* s) { return s->rbio; }

BIO* SSL_get_write_bio(const SSL* s) {
    // Looks past the handshake buffer, so callers get the BIO they attached.
    if (s->bbio != nullptr && s->wbio == s->bbio) return BIO_following(s->bbio);
    return s->wbio;
}

void SSL_attach_bios(SSL* s, BIO* rbio, BIO* wbio) {
    if (rbio == SSL_get_read_bio(s) && wbio == SSL_get_write_bio(s)) return;
    // Each side releases its own reference, but a caller passing one BIO for both hands over only
    // one, so a second is taken here.
    if (rbio != nullptr && rbio == wbio) BIO_retain(rbio);
    if (rbio == SSL_get_read_bio(s)) {
        SSL_set0_write_bio(s, wbio);
        return;
    }
    // Not taken when one BIO served both sides. Both old references are then given up below, and
    // the one that came in with wbio is stored.
    if (wbio == SSL_get_write_bio(s) && SSL_get_read_bio(s) != SSL_get_write_bio(s)) {
        SSL_set0_read_bio(s, rbio);
        return;
    }
    SSL_set0_read_bio(s, rbio);
    SSL_set0_write_bio(s, wbio);
}

namespace {

BIO* socket_bio(int fd) {
    BIO* b = BIO_create(BIO_sink_socket());
    // BIO_NOCLOSE keeps the descriptor open when the BIO is released, so closing it stays with the
    // caller.
    if (b == nullptr || BIO_ctrl_int_arg(b, BIO_C_SET_FD, BIO_NOCLOSE, fd) <= 0) {
        BIO_release(b);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_BUF_LIB);
        return nullptr;
    }
    return b;
}

// The same socket BIO for the other side when the current one already
// wraps fd, else a new one.
BIO* reuse_or_make(BIO* other, int fd) {
    if (other != nullptr && BIO_get_type_code(other) == BIO_TYPE_SOCKET &&
        BIO_ctrl_int_arg(other, BIO_CTRL_GET_FD, 0, 0) == fd) {
        // This reference belongs to the side being set, as the other side keeps its own.
        BIO_retain(other);
        return other;
    }
    return socket_bio(fd);
}

// Returns -1 for a null chain as well as for one without a descriptor BIO.
int descriptor_of(BIO* chain) {
    BIO* b = chain != nullptr ? BIO_find_type(chain, BIO_TYPE_DESCRIPTOR) : nullptr;
    if (b == nullptr) return -1;
    int fd = -1;
    BIO_ctrl(b, BIO_CTRL_GET_FD, 0, &fd);
    return fd;
}

}  // namespace

int SSL_set_fd(SSL* s, int fd) {
    BIO* b = socket_bio(fd);
    if (b == nullptr) return 0;
    SSL_attach_bios(s, b, b);
    return 1;
}

int SSL_set_rfd(SSL* s, int fd) {
    BIO* b = reuse_or_make(SSL_get_write_bio(s), fd);
    if (b == nullptr) return 0;
    SSL_set0_read_bio(s, b);
    return 1;
}

int SSL_set_wfd(SSL* s, int fd) {
    BIO* b = reuse_or_make(SSL_get_read_bio(s), fd);
    if (b == nullptr) return 0;
    SSL_set0_write_bio(s, b);
    return 1;
}

int SSL_get_read_fd(const SSL* s) { return descriptor_of(s->rbio); }
int SSL_get_write_fd(const SSL* s) { return descriptor_of(SSL_get_write_bio(s)); }
int SSL_get_socket_fd(const SSL* s) { return SSL_get_read_fd(s); }

int SSL_release_io_buffers(SSL* s) {
    // Refuses while input is buffered or output unsent, since freeing the buffers would lose those
    // bytes.
    if (RECORD_LAYER_has_buffered_input(&s->rlayer) || RECORD_LAYER_has_unsent_data(&s->rlayer)) return 0;
    RECORD_LAYER_free_buffers(&s->rlayer);
    return 1;
}

int SSL_prepare_io_buffers(SSL* s) { return ssl3_prepare_buffers(s); }

int ssl_init_wbio_buffer(SSL* s) {
    if (s->bbio != nullptr) return 1;
    BIO* bbio = BIO_create(BIO_filter_buffer());
    if (bbio == nullptr || BIO_ctrl_int_arg(bbio, BIO_CTRL_SET_BUFF_SIZE, 1, 0) <= 0) {
        BIO_release(bbio);
        VARL_RAISE(ERR_LIB_SSL, ERR_R_BUF_LIB);
        return 0;
    }
    s->bbio = bbio;
    // wbio now starts with the buffer and has the real BIO behind it, until
    // ssl_remove_handshake_buffer_bio undoes this.
    s->wbio = BIO_chain_append(bbio, s->wbio);
    return 1;
}

int ssl_remove_handshake_buffer_bio(SSL* s) {
    if (s->bbio == nullptr) return 1;
    // Unlinking yields the real BIO, so the buffer can then be released alone.
    s->wbio = BIO_unlink(s->bbio);
    BIO_release(s->bbio);
    s->bbio = nullptr;
    return 1;
}

// ---- session cache ----

void ssl_update_session_cache(SSL* s, int mode) {
    SSL_SESSION* ss = s->session;
    if (ss == nullptr || ss->session_id_length == 0) return;
    // With peer verification on, a server does not cache a session that has no ID context, as
    // nothing would tie it to the setting in which the client was verified.
    if (s->server && ss->sid_ctx_length == 0 && (s->verify_mode & 1)) return;
    SSL_CTX* sctx = s->session_ctx;
    const uint32_t m = sctx->session_cache_mode;
    const bool tls13 = is_tls13_connection(s);
    // A resumed session is normally cached already. TLS 1.3 is the exception, because new tickets
    // bring new sessions even after a resumption.
    if ((m & static_cast<uint32_t>(mode)) && (!s->hit || tls13)) {
        // A TLS 1.3 server's tickets usually carry the session themselves. It stores one only for
        // early-data replay protection, for an application that wants removal callbacks, or when
        // tickets are turned off.
        if (!(m & SSL_SESS_CACHE_NO_INTERNAL_STORE_BIT) &&
            (!tls13 || !s->server || (s->max_early_data != 0 && !(s->options & SSL_OP_NO_ANTI_REPLAY)) ||
             sctx->remove_session_cb != nullptr || (s->options & SSL_OP_NO_TICKET)))
            SSL_CTX_cache_session(sctx, ss);
        if (sctx->new_session_cb != nullptr) {
            using NewSessionCb = int (*)(SSL*, SSL_SESSION*);
            // The callback gets a reference of its own. Returning 0 means it did not keep the
            // session, so that reference is dropped.
            SSL_SESSION_retain(ss);
            if (!tamzel::call(reinterpret_cast<NewSessionCb>(sctx->new_session_cb), s, ss)) SSL_SESSION_release(ss);
        }
    }
    if (!(m & SSL_SESS_CACHE_NO_AUTO_CLEAR_BIT) && (m & static_cast<uint32_t>(mode)) == static_cast<uint32_t>(mode)) {
        const int done =
            ssl_stat_read(sctx, (mode & SSL_SESS_CACHE_CLIENT) ? SSL_STAT_CONNECT_GOOD : SSL_STAT_ACCEPT_GOOD);
        // Sweeps expired sessions when the low byte of this side's success count is 0xFF, as at
        // 255 and 511, so about once in 256 handshakes.
        if ((done & 0xFF) == 0xFF) SSL_CTX_flush_expired_sessions(sctx, static_cast<long>(tamzel::rt::time(nullptr)));
    }
}

}  // extern "C"
