// The handshake driver: its write and read sub-machines, the reading of TLS
// handshake message headers and bodies, the fatal reporter every part of the
// engine uses, and the small queries the record layer and the public calls
// put to the state machine.
#include <cstdarg>
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/statem_impl.h"
#include "varnel/err.h"

namespace {

// Version number given to the message callback for a hello that arrived in an SSLv2 record, in
// place of s->version.
constexpr int kSsl2Version = 0x0002;

// The ServerHello random that marks a HelloRetryRequest (RFC 8446 4.1.3).
constexpr unsigned char kHelloRetryRequestRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// The connection's own callback wins over the one on its context. The result may be null, which
// info_event accepts.
TLS_INFO_CB info_callback_of(const SSL* s) {
    return reinterpret_cast<TLS_INFO_CB>(s->info_callback != nullptr ? s->info_callback : s->ctx->info_callback);
}

void info_event(const SSL* s, TLS_INFO_CB cb, int where, int value) {
    if (cb != nullptr) tamzel::call(cb, s, where, value);
}

// Does nothing without a callback. The reading code passes write_p as 0 and points buf straight
// into the handshake buffer, so the bytes the callback sees are overwritten by later messages.
void message_event(SSL* s, int write_p, int version, int type, const void* buf, size_t len) {
    if (s->msg_callback != nullptr)
        tamzel::call(reinterpret_cast<TLS_MSG_CB>(s->msg_callback), write_p, version, type, buf, len, s,
                     s->msg_callback_arg);
}

// A hook failed: if it reported, nothing more; otherwise report it here.
void check_fatal(SSL* s) {
    if (s->statem.in_init && s->statem.flow == FLOW_ERROR) return;
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_MISSING_FATAL);
}

// The pending values double as saved positions. The sub-machine stores the hook's answer and
// passes it back on the next call, so a hook that stopped at WORK_PENDING_2 gets WORK_PENDING_2
// again.
bool is_pending(int wst) { return wst == WORK_PENDING_1 || wst == WORK_PENDING_2 || wst == WORK_PENDING_3; }

// What a work hook's answer means: -1 to go on, else the sub-machine's
// result (on_stop when the hook ended the exchange).
int settle_work(SSL* s, int w, int on_stop) {
    // Callers test r >= 0 to tell a final result from -1, so the SUBMACHINE_ values must stay
    // non-negative.
    if (w == WORK_CONTINUE) return -1;
    if (w == WORK_STOP) return on_stop;
    // A pending answer is not an error and nothing is reported for it, though it returns the same
    // result as a failure. The difference shows in flow, which becomes FLOW_ERROR only on failure.
    if (!is_pending(w)) check_fatal(s);  // failed, or an answer no hook gives
    return SUBMACHINE_RETRY_OR_ERROR;
}

// Loops through transition, pre-work and build, send, and post-work, once per message. The
// position lives in write_state and write_state_work, so a call that returns early is resumed in
// the same state by the next one. The result is SUBMACHINE_DONE when the transition has nothing
// more to write, and SUBMACHINE_HANDSHAKE_OVER when a work hook answers WORK_STOP.
int write_state_machine(SSL* s) {
    TLS_STATE_MACHINE* st = &s->statem;
    const TLS_ROLE_HOOKS* h = varl_statem_hooks_of(s);
    const TLS_INFO_CB cb = info_callback_of(s);
    for (;;) {
        switch (st->write_state) {
        case WRITE_TRANSITION: {
            info_event(s, cb, s->server ? SSL_CB_ACCEPT_LOOP : SSL_CB_CONNECT_LOOP, 1);
            const int r = tamzel::call(h->write_transition, s);
            if (r == TRANSITION_CONTINUE) {
                st->write_state = WRITE_PRE_WORK;
                st->write_state_work = WORK_PENDING_1;
            } else if (r == TRANSITION_FINISHED) {
                return SUBMACHINE_DONE;
            } else if (r == TRANSITION_FAILED) {
                check_fatal(s);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            break;
        }
        case WRITE_PRE_WORK: {
            st->write_state_work = tamzel::call(h->pre_work, s, st->write_state_work);
            if (const int r = settle_work(s, st->write_state_work, SUBMACHINE_HANDSHAKE_OVER); r >= 0) return r;
            // Set before the message is built: if sending blocks, the next call enters at
            // WRITE_SEND and does not run pre-work or build the message a second time.
            st->write_state = WRITE_SEND;
            TLS_CONSTRUCT_FN confunc = nullptr;
            int mt = 0;
            WPACKET pkt;
            if (!tamzel::call(h->construct_message, s, &pkt, &confunc, &mt)) return SUBMACHINE_RETRY_OR_ERROR;
            // A type of -1 marks a step that has no message. Nothing is built or sent, but its
            // post-work still runs.
            if (mt == -1) {
                st->write_state = WRITE_POST_WORK;
                st->write_state_work = WORK_PENDING_1;
                break;
            }
            if (!WPACKET_init_grow(&pkt, s->init_buf)) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            // The packet writes into init_buf from here on, so each early exit below has to
            // release pkt before it leaves.
            if (!tamzel::call(s->method->ops->open_handshake_message, s, &pkt, mt)) {
                WPACKET_release(&pkt);
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            if (confunc != nullptr) {
                const int c = tamzel::call(confunc, s, &pkt);
                if (c <= CONSTRUCT_FAILED) {
                    WPACKET_release(&pkt);
                    check_fatal(s);
                    return SUBMACHINE_RETRY_OR_ERROR;
                }
                // The constructor may decide that nothing is to be sent. The opened header is
                // dropped with the packet and WRITE_SEND is skipped, while post-work runs as
                // usual.
                if (c == CONSTRUCT_SKIPPED) {
                    WPACKET_release(&pkt);
                    st->write_state = WRITE_POST_WORK;
                    st->write_state_work = WORK_PENDING_1;
                    break;
                }
            }
            if (!tamzel::call(s->method->ops->seal_handshake_message, s, &pkt, mt) || !WPACKET_complete(&pkt)) {
                WPACKET_release(&pkt);
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            [[fallthrough]];
        }
        case WRITE_SEND: {
            // Armed before the send, and again whenever a blocked send is re-entered.
            if (ssl_is_dtls(s) && st->use_timer) dtls1_arm_timer(s);
            int r;
            // ChangeCipherSpec has a record type of its own, so it cannot go through
            // emit_handshake like the handshake messages.
            if (st->step == TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC ||
                st->step == TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC)
                r = ssl_is_dtls(s) ? dtls1_send_fragmented(s, SSL3_RT_CHANGE_CIPHER_SPEC)
                                   : ssl3_send_handshake_bytes(s, SSL3_RT_CHANGE_CIPHER_SPEC);
            else
                r = tamzel::call(s->method->ops->emit_handshake, s);
            // write_state is still WRITE_SEND here, so the next call repeats only the send.
            if (r < 1) return SUBMACHINE_RETRY_OR_ERROR;
            st->write_state = WRITE_POST_WORK;
            st->write_state_work = WORK_PENDING_1;
            break;
        }
        case WRITE_POST_WORK: {
            st->write_state_work = tamzel::call(h->post_work, s, st->write_state_work);
            // WORK_STOP from a write hook is what ends the handshake: state_machine turns
            // SUBMACHINE_HANDSHAKE_OVER into FLOW_FINISHED.
            if (const int r = settle_work(s, st->write_state_work, SUBMACHINE_HANDSHAKE_OVER); r >= 0) return r;
            st->write_state = WRITE_TRANSITION;
            break;
        }
        default:
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return SUBMACHINE_RETRY_OR_ERROR;
        }
    }
}

// Takes each message through header, body and, if the process hook asks for it, post-processing.
// The transition hook judges the type before the body is handled, so an unexpected message is
// refused early. Like the write side, it keeps its position in s->statem and can be called again
// after a blocked read. SUBMACHINE_DONE hands the turn to the writer.
int read_state_machine(SSL* s) {
    TLS_STATE_MACHINE* st = &s->statem;
    const TLS_ROLE_HOOKS* h = varl_statem_hooks_of(s);
    const TLS_INFO_CB cb = info_callback_of(s);
    const bool dtls = ssl_is_dtls(s);
    // A one-shot flag raised by initialise for a first handshake. first_packet then stays set
    // until the first body has been read.
    if (st->read_state_first_init) {
        s->first_packet = 1;
        st->read_state_first_init = 0;
    }
    for (;;) {
        switch (st->read_state) {
        case READ_HEADER: {
            int mt = 0;
            const int ok = dtls ? dtls_get_reassembled_message(s, &mt) : tls_get_message_header(s, &mt);
            // Covers a blocked read as well as a failure. For TLS, a partly read header stays in
            // init_buf with init_num counting its bytes, so the next call continues from there.
            if (ok == 0) return SUBMACHINE_RETRY_OR_ERROR;
            info_event(s, cb, s->server ? SSL_CB_ACCEPT_LOOP : SSL_CB_CONNECT_LOOP, 1);
            if (!tamzel::call(h->read_transition, s, mt)) {
                // A DTLS ChangeCipherSpec out of order is dropped by the
                // transition, which asks for the read to be retried.
                if (!(dtls && mt == SSL3_MT_CHANGE_CIPHER_SPEC && s->rwstate == RW_READING)) check_fatal(s);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            // The size limit is checked before any body byte is read.
            if (s->s3.message_size > tamzel::call(h->max_message_size, s)) {
                SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_EXCESSIVE_MESSAGE_SIZE);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            if (!dtls && s->s3.message_size != 0) {
                const size_t start = static_cast<size_t>(static_cast<unsigned char*>(s->init_msg) -
                                                         reinterpret_cast<unsigned char*>(s->init_buf->data));
                // The buffer only grows: a shorter message leaves the bytes
                // past it as they are, to be wiped with the buffer when the
                // handshake ends, instead of clearing them at every message
                // and zeroing them again as the next message is written.
                const size_t want = s->s3.message_size + SSL3_HM_HEADER_LENGTH;
                // A 1000-byte body after the 4-byte header wants 1004 bytes, so a length of 4
                // grows to 1004. A later 200-byte body wants 204 and leaves the buffer alone. The
                // first test refuses a total that falls below the offset where the body starts.
                if (want < start || (want > s->init_buf->length && BUF_MEM_grow_clean(s->init_buf, want) == 0)) {
                    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_BUF_LIB);
                    return SUBMACHINE_RETRY_OR_ERROR;
                }
                // Growing can move the storage, so init_msg is rebuilt from its offset. The old
                // pointer might refer to freed memory.
                s->init_msg = s->init_buf->data + start;
            }
            // Once the transition has accepted the message it must not see it again, so a body
            // read that blocks resumes at READ_BODY.
            st->read_state = READ_BODY;
            [[fallthrough]];
        }
        case READ_BODY: {
            size_t len = 0;
            const int ok = dtls ? dtls_read_message_body(s, &len) : tls_read_message_body(s, &len);
            if (ok == 0) return SUBMACHINE_RETRY_OR_ERROR;
            s->first_packet = 0;
            if (len > static_cast<size_t>(INT32_MAX)) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return SUBMACHINE_RETRY_OR_ERROR;
            }
            TLS_READ_CURSOR pkt;
            rpacket_init(&pkt, static_cast<const unsigned char*>(s->init_msg), len);
            const int r = tamzel::call(h->process_message, s, &pkt);
            // The next header is read into init_buf at offset init_num, so the count must be zero
            // by then. It is cleared before the result is looked at, which means a post-process
            // hook cannot use init_num as the message length.
            s->init_num = 0;
            if (r == PROCESS_DONE_READING) {
                if (dtls) dtls1_disarm_timer(s);
                return SUBMACHINE_DONE;
            }
            if (r == PROCESS_NEEDS_POST_PROCESS) {
                st->read_state = READ_POST_PROCESS;
                st->read_state_work = WORK_PENDING_1;
            } else if (r == PROCESS_FAILED) {
                check_fatal(s);
                return SUBMACHINE_RETRY_OR_ERROR;
            } else {
                // More messages are expected before it is our turn to write, so reading goes on
                // with the next header.
                st->read_state = READ_HEADER;
            }
            break;
        }
        case READ_POST_PROCESS: {
            st->read_state_work = tamzel::call(h->post_process_message, s, st->read_state_work);
            // WORK_STOP ends the reading turn just as PROCESS_DONE_READING does, so the timer is
            // disarmed here too.
            if (dtls && st->read_state_work == WORK_STOP) dtls1_disarm_timer(s);
            // On this side a stop means SUBMACHINE_DONE: reading is over and writing follows,
            // whereas the write sub-machine takes the same answer as the end of the handshake.
            if (const int r = settle_work(s, st->read_state_work, SUBMACHINE_DONE); r >= 0) return r;
            st->read_state = READ_HEADER;
            break;
        }
        default:
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return SUBMACHINE_RETRY_OR_ERROR;
        }
    }
}

// The handshake buffer's storage of SSL3_HANDSHAKE_BUFFER_SIZE bytes. A
// TLS buffer is in use only up to its length, which starts at one message
// header and grows (zeroing the new bytes) as messages are read into it and
// written in it, so the bytes ever written lie below the length and the
// buffer is wiped only that far when the handshake ends. DTLS grows it
// whole: its reassembly writes below the size it asks for.
bool grow_handshake_buffer(BUF_MEM* buf, bool dtls) {
    if (dtls) return BUF_MEM_grow(buf, SSL3_HANDSHAKE_BUFFER_SIZE) != 0;
    // The storage is allocated at full size while length stays at one header. Later growth up to
    // max then only has to raise the length and zero the added bytes.
    buf->data = static_cast<char*>(VARL_malloc(SSL3_HANDSHAKE_BUFFER_SIZE));
    if (buf->data == nullptr) return false;
    buf->max = SSL3_HANDSHAKE_BUFFER_SIZE;
    // Bytes past the header are uninitialised and must not be read until the length has been grown
    // over them.
    std::memset(buf->data, 0, SSL3_HM_HEADER_LENGTH);
    buf->length = SSL3_HM_HEADER_LENGTH;
    return true;
}

// Driver step 5: set up a handshake (or a post-handshake exchange).
bool initialise(SSL* s, int server, TLS_INFO_CB cb, BUF_MEM** ungrown) {
    TLS_STATE_MACHINE* st = &s->statem;
    // An exchange that begins from FLOW_FINISHED keeps its step and request_state, which the
    // transition hooks may need to know what was asked for.
    if (st->flow == FLOW_UNINITIALISED) st->step = st->request_state = TLS_STEP_BEFORE;
    s->server = server;
    const int mv = s->method->version;
    // Leaves out the start event for later exchanges on a connection whose method is fixed to a
    // TLS version above 1.2.
    if (ssl_is_first_handshake(s) || ssl_is_dtls(s) || mv <= TLS1_2_VERSION || mv == TLS_ANY_VERSION)
        info_event(s, cb, SSL_CB_HANDSHAKE_START, 1);
    // Only the major byte is checked: 0x0303 gives 0x03 for TLS, and 0xFEFD gives 0xFE for DTLS. A
    // DTLS client also accepts a major byte of 0x01.
    const bool version_ok = ssl_is_dtls(s) ? ((s->version >> 8) == 0xFE || (!server && (s->version >> 8) == 0x01))
                                           : (s->version >> 8) == 0x03;
    if (!version_ok) {
        // An alert value of -1 makes the reporter record the failure without sending an alert to
        // the peer.
        SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
        return false;
    }
    if (!ssl_run_security_callback(s, SSL_SECOP_VERSION, 0, s->version, nullptr)) {
        SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
        return false;
    }
    // A buffer that is still attached is reused. A new one is attached only once it has storage,
    // because the reading code uses init_buf->data without a check. One that failed to grow goes
    // back through ungrown for state_machine to destroy.
    if (s->init_buf == nullptr) {
        BUF_MEM* buf = BUF_MEM_new();
        if (buf == nullptr) {
            SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
            return false;
        }
        if (!grow_handshake_buffer(buf, ssl_is_dtls(s))) {
            *ungrown = buf;
            SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
            return false;
        }
        s->init_buf = buf;
    }
    if (!ssl3_prepare_buffers(s)) {
        SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
        return false;
    }
    s->init_num = 0;
    s->s3.change_cipher_spec = 0;
    if (!ssl_init_wbio_buffer(s)) {
        SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
        return false;
    }
    // Only a fresh start or a renegotiation gets the full setup. Other exchanges after the
    // handshake go straight to writing.
    if ((st->step == TLS_STEP_BEFORE && st->flow == FLOW_UNINITIALISED) || s->renegotiate) {
        if (!tls_setup_handshake(s)) return false;
        if (ssl_is_first_handshake(s)) st->read_state_first_init = 1;
    }
    // Both roles begin with the writer. If there is nothing to send yet, the transition answers
    // TRANSITION_FINISHED and the flow turns to reading.
    st->flow = FLOW_WRITING;
    st->write_state = WRITE_TRANSITION;
    return true;
}

}  // namespace

extern "C" {

// Hooks set on the connection override the role's own. Otherwise the choice rests on s->server,
// which initialise sets before either sub-machine runs.
const TLS_ROLE_HOOKS* varl_statem_hooks_of(const SSL* s) {
    if (s->statem.hooks != nullptr) return s->statem.hooks;
    return s->server ? varl_statem_server_hooks() : varl_statem_client_hooks();
}

// Alternates the write and read sub-machines until the flow is finished, then returns 1. It
// returns -1 both when I/O blocks and on failure; after a block the caller repeats the call and
// the saved state carries on. A connection already in FLOW_ERROR is turned away at once, with the
// error queue untouched and no exit event.
int state_machine(SSL* s, int server) {
    TLS_STATE_MACHINE* st = &s->statem;
    if (st->flow == FLOW_ERROR) return -1;
    ERR_empty_queue();
    tamzel::tamzel_set_errno(0);
    const TLS_INFO_CB cb = info_callback_of(s);
    // Balanced by the decrement at the end label, so every exit after this line has to go through
    // it.
    st->in_handshake++;
    BUF_MEM* ungrown = nullptr;
    int ret = -1;
    // A call that resumes a blocked handshake is in init with a flow already set, so it skips the
    // clear and keeps its progress. The stateless flag also prevents the clear.
    if ((!SSL_is_handshaking(s) || SSL_is_unstarted(s)) && !(s->s3.flags & TLS1_FLAGS_STATELESS)) {
        if (!SSL_clear(s)) goto end;
    }
    if (st->flow == FLOW_UNINITIALISED || st->flow == FLOW_FINISHED) {
        if (!initialise(s, server, cb, &ungrown)) goto end;
    }
    while (st->flow != FLOW_FINISHED) {
        if (st->flow == FLOW_READING) {
            if (read_state_machine(s) != SUBMACHINE_DONE) goto end;
            st->flow = FLOW_WRITING;
            st->write_state = WRITE_TRANSITION;
        } else if (st->flow == FLOW_WRITING) {
            const int r = write_state_machine(s);
            if (r == SUBMACHINE_DONE) {
                st->flow = FLOW_READING;
                st->read_state = READ_HEADER;
            } else if (r == SUBMACHINE_HANDSHAKE_OVER) {
                st->flow = FLOW_FINISHED;
            } else {
                goto end;
            }
        } else {
            check_fatal(s);
            VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
            goto end;
        }
    }
    ret = 1;
end:
    st->in_handshake--;
    BUF_MEM_destroy(ungrown);
    // Sent for blocked and failed calls too, with ret as the value. It uses the callback picked at
    // entry, even if another was installed during the handshake.
    info_event(s, cb, server ? SSL_CB_ACCEPT_EXIT : SSL_CB_CONNECT_EXIT, ret);
    return ret;
}

int varl_statem_run_server(SSL* s) { return state_machine(s, 1); }
int varl_statem_run_client(SSL* s) { return state_machine(s, 0); }

// ---- reading TLS handshake messages ----

void ssl_release_handshake_buffer(SSL* s) {
    BUF_MEM* buf = s->init_buf;
    // Detached first, so that s does not point at a buffer being freed.
    s->init_buf = nullptr;
    if (buf == nullptr) return;
    // Nothing past the length was ever written (see grow_handshake_buffer).
    if (buf->data != nullptr) VARL_clear_free(buf->data, buf->length);
    // The storage is already freed, so the fields are emptied to keep BUF_MEM_destroy from freeing
    // it again.
    buf->data = nullptr;
    buf->length = buf->max = 0;
    BUF_MEM_destroy(buf);
}

// Collects the 4-byte header at the start of init_buf, resuming at init_num after a blocked read.
// On success it returns 1 with the type, message_size and init_msg set for tls_read_message_body.
// It returns 0 when the read blocks, fails or is to be ignored.
int tls_get_message_header(SSL* s, int* mt) {
    unsigned char* p = reinterpret_cast<unsigned char*>(s->init_buf->data);
    for (;;) {
        while (s->init_num < SSL3_HM_HEADER_LENGTH) {
            int recvd_type = 0;
            size_t readbytes = 0;
            const int i = tamzel::call(s->method->read_bytes, s, SSL3_RT_HANDSHAKE, &recvd_type, p + s->init_num,
                                       SSL3_HM_HEADER_LENGTH - s->init_num, 0, &readbytes);
            if (i <= 0) {
                s->rwstate = RW_READING;
                return 0;
            }
            if (recvd_type == SSL3_RT_CHANGE_CIPHER_SPEC) {
                // ChangeCipherSpec must be a single byte of value 1 and may not arrive in the
                // middle of a handshake header.
                if (s->init_num != 0 || readbytes != 1 || p[0] != 1) {
                    SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_BAD_CHANGE_CIPHER_SPEC);
                    return 0;
                }
                // A stateless server ignores it between its HelloRetryRequest
                // and the second ClientHello.
                if (s->statem.step == TLS_STEP_BEFORE && (s->s3.flags & TLS1_FLAGS_STATELESS)) return 0;
                s->s3.message_type = *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
                // readbytes is 1 here, so init_num becomes 0. The body reader returns that as the
                // length, and the process hook gets an empty message.
                s->init_num = readbytes - 1;
                s->init_msg = s->init_buf->data;
                s->s3.message_size = readbytes;
                return 1;
            }
            if (recvd_type != SSL3_RT_HANDSHAKE) {
                SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY);
                return 0;
            }
            s->init_num += readbytes;
        }
        // A client skips an empty HelloRequest during a handshake.
        if (!s->server && s->statem.step != TLS_STEP_OK && p[0] == SSL3_MT_HELLO_REQUEST && p[1] == 0 &&
            p[2] == 0 && p[3] == 0) {
            // Starts over with a fresh header. The skipped HelloRequest is shown to the message
            // callback but not added to the transcript.
            s->init_num = 0;
            message_event(s, 0, s->version, SSL3_RT_HANDSHAKE, p, SSL3_HM_HEADER_LENGTH);
            continue;
        }
        break;
    }
    *mt = p[0];
    s->s3.message_type = *mt;
    // An SSLv2 hello has no such header, so the four bytes already read belong to the message
    // itself and the size comes from the record. If the record layer reports 40, message_size is
    // 44, and with init_num at 4 the body reader asks for 40 more.
    if (RECORD_LAYER_first_is_sslv2(&s->rlayer)) {
        s->s3.message_size = RECORD_LAYER_first_record_length(&s->rlayer) + SSL3_HM_HEADER_LENGTH;
        s->init_msg = s->init_buf->data;
        s->init_num = SSL3_HM_HEADER_LENGTH;
    } else {
        // The length is 24 bits, high byte first: 00 01 2C gives 256 + 44 = 300. From here
        // init_num counts body bytes only.
        s->s3.message_size = (static_cast<size_t>(p[1]) << 16) | (static_cast<size_t>(p[2]) << 8) | p[3];
        s->init_msg = s->init_buf->data + SSL3_HM_HEADER_LENGTH;
        s->init_num = 0;
    }
    return 1;
}

// Reads the rest of the message, with init_num keeping the progress across blocked calls. The
// complete message then goes into the transcript and to the message callback. The length returned
// leaves out the header, except for an SSLv2 hello, where the first four bytes are part of the
// message.
int tls_read_message_body(SSL* s, size_t* len) {
    if (s->s3.message_type == SSL3_MT_CHANGE_CIPHER_SPEC) {
        *len = s->init_num;
        return 1;
    }
    unsigned char* p = static_cast<unsigned char*>(s->init_msg);
    // A message with an empty body skips the loop but is still added to the transcript below.
    while (s->init_num < s->s3.message_size) {
        size_t readbytes = 0;
        const int i = tamzel::call(s->method->read_bytes, s, SSL3_RT_HANDSHAKE, static_cast<int*>(nullptr),
                                   p + s->init_num, s->s3.message_size - s->init_num, 0, &readbytes);
        if (i <= 0) {
            s->rwstate = RW_READING;
            *len = 0;
            return 0;
        }
        s->init_num += readbytes;
    }
    // Taken from the start of the buffer, not from init_msg, because the transcript covers the
    // header too.
    const unsigned char* buf = reinterpret_cast<const unsigned char*>(s->init_buf->data);
    // The expected Finished is computed before the message enters the
    // transcript.
    if (buf[0] == SSL3_MT_FINISHED && !ssl3_expected_peer_finished(s)) return 0;
    if (RECORD_LAYER_first_is_sslv2(&s->rlayer)) {
        // No header length is added, since init_num already counts the first four bytes of an
        // SSLv2 hello.
        if (!ssl3_finish_mac(s, buf, s->init_num)) return 0;
        message_event(s, 0, kSsl2Version, 0, buf, s->init_num);
    } else {
        const bool tls13 = ssl_is_tls13(s);
        const int type = buf[0];
        // In TLS 1.3 these two types are sent after the handshake and are not part of its
        // transcript.
        if (!(tls13 && (type == SSL3_MT_NEWSESSION_TICKET || type == SSL3_MT_KEY_UPDATE))) {
            // A HelloRetryRequest enters the transcript when it is processed.
            const bool hrr = type == SSL3_MT_SERVER_HELLO && s->init_num >= 38 &&
                             std::memcmp(buf + 6, kHelloRetryRequestRandom, sizeof kHelloRetryRequestRandom) == 0;
            // The random follows the 4-byte header and the 2-byte version, at bytes 6 to 37, and
            // the length test keeps the compare within what was received. The header is added back
            // for hashing, so a 300-byte body hashes 304 bytes.
            if (!hrr && !ssl3_finish_mac(s, buf, s->init_num + SSL3_HM_HEADER_LENGTH)) return 0;
        }
        message_event(s, 0, s->version, SSL3_RT_HANDSHAKE, buf, s->init_num + SSL3_HM_HEADER_LENGTH);
    }
    *len = s->init_num;
    return 1;
}

// ---- fatal reporter ----

void varl_statem_fail_with_alert(SSL* s, int al) {
    // Only the first failure counts. Later reports neither change the state nor send a second
    // alert.
    if (s->statem.in_init && s->statem.flow == FLOW_ERROR) return;
    s->statem.flow = FLOW_ERROR;
    // Set even if the handshake was already over, so SSL_is_handshake_complete turns false after a
    // late failure.
    s->statem.in_init = 1;
    // Level 2 is a fatal alert. None is sent for -1, or while the write encryption state is marked
    // invalid.
    if (al != -1 && s->statem.enc_write_state != ENC_WRITE_INVALID) ssl3_raise_alert(s, 2, al);
}

// The caller opened the error record with its origin (VARL_RAISE); a text
// given here is added to it.
void varl_statem_abort_with_alert(SSL* s, int al, int reason, const char* fmt, ...) {
    if (fmt != nullptr) {
        va_list args;
        va_start(args, fmt);
        ERR_fill_entry_v(ERR_LIB_SSL, reason, fmt, args);
        va_end(args);
    }
    varl_statem_fail_with_alert(s, al);
}

// ---- queries and setters ----

int SSL_get_handshake_step(const SSL* s) { return s->statem.step; }
// The step alone is not enough: a renegotiation request raises in_init while the step still says
// TLS_STEP_OK.
int SSL_is_handshake_complete(const SSL* s) { return !s->statem.in_init && s->statem.step == TLS_STEP_OK; }
int SSL_is_unstarted(const SSL* s) {
    return s->statem.flow == FLOW_UNINITIALISED && s->statem.step == TLS_STEP_BEFORE;
}
int SSL_is_handshaking(const SSL* s) { return s->statem.in_init; }

// Takes the machine back to its start, so the next state_machine call runs initialise, which also
// resets request_state. The hooks and the handshake depth are left as they are.
void varl_statem_restart(SSL* s) {
    s->statem.flow = FLOW_UNINITIALISED;
    s->statem.step = TLS_STEP_BEFORE;
    s->statem.in_init = 1;
    s->statem.no_cert_verify = 0;
}

// Only records the request. Flow and step stay as they are, and the raised in_init keeps
// state_machine from clearing an established connection before it starts the exchange.
void varl_statem_request_renegotiation(SSL* s) {
    s->statem.request_state = TLS_STEP_SERVER_WRITE_HELLO_REQUEST;
    s->statem.in_init = 1;
}

int varl_statem_failed(const SSL* s) { return s->statem.flow == FLOW_ERROR; }
void varl_statem_put_in_init(SSL* s, int value) { s->statem.in_init = value; }
int varl_statem_handshake_depth(const SSL* s) { return s->statem.in_handshake; }
// Any non-zero value of up adds one and zero takes one away, so callers must pair the two.
void varl_statem_adjust_handshake_depth(SSL* s, int up) { s->statem.in_handshake += up ? 1 : -1; }

// The step is set past TLS_STEP_BEFORE so that SSL_is_unstarted is false and state_machine does
// not call SSL_clear. As the flow is uninitialised, initialise then puts the step back to
// TLS_STEP_BEFORE.
void varl_statem_after_listen(SSL* s) {
    s->statem.flow = FLOW_UNINITIALISED;
    s->statem.in_init = 1;
    s->statem.step = TLS_STEP_SERVER_READ_CLIENT_HELLO;
}

int varl_statem_flush_write_bio(SSL* s) {
    // Set before the flush, so a flush that cannot finish leaves the connection marked as waiting
    // to write. Only success resets it.
    s->rwstate = RW_WRITING;
    if (BIO_ctrl(s->wbio, BIO_CTRL_FLUSH, 0, nullptr) <= 0) return 0;
    s->rwstate = RW_NOTHING;
    return 1;
}

// Applies to a renegotiation met while reading application data, and only until it gets past the
// first hello. At any later step the answer is 0.
int varl_statem_app_data_in_handshake_ok(const SSL* s) {
    const TLS_STATE_MACHINE* st = &s->statem;
    if (st->flow == FLOW_UNINITIALISED || !s->s3.in_read_app_data || s->s3.total_renegotiations == 0)
        return 0;
    if (st->step == TLS_STEP_BEFORE) return 1;
    return s->server ? st->step == TLS_STEP_SERVER_READ_CLIENT_HELLO : st->step == TLS_STEP_CLIENT_WRITE_CLIENT_HELLO;
}

// Holds only for a server that rejected early data and is still at the early-data step. A
// completed HelloRetryRequest ends it.
int varl_statem_may_skip_early_data(const SSL* s) {
    return s->ext.early_data == EARLY_DATA_REJECTED && s->server && s->statem.step == TLS_STEP_EARLY_DATA &&
           s->hello_retry_request != HRR_COMPLETE;
}

// A client qualifies once early data is anything but not sent, so also after a rejection. A server
// has to have accepted it.
int varl_statem_early_exporter_ok(const SSL* s) {
    return s->ext.early_data == EARLY_DATA_ACCEPTED || (!s->server && s->ext.early_data != EARLY_DATA_NOT_SENT);
}

// Raises in_init again when an ordinary call comes in at an early-data step, so that the handshake
// is taken up again. sending has three cases: -1 for neither direction, 0 for reading, and other
// values for writing.
void varl_statem_reenter_for_early_data(SSL* s, int sending) {
    const int step = s->statem.step;
    const bool early = step == TLS_STEP_EARLY_DATA || step == TLS_STEP_PENDING_EARLY_DATA_END;
    if (sending == -1) {
        if (early) {
            s->statem.in_init = 1;
            // Gives up the pending early write, so the handshake can move on past early data.
            if (s->early_data_state == EARLY_WRITE_RETRY) s->early_data_state = EARLY_FINISHED_WRITING;
        }
    } else if (s->server) {
        if (s->early_data_state == EARLY_FINISHED_READING && step == TLS_STEP_EARLY_DATA) s->statem.in_init = 1;
    } else if (sending) {
        // EARLY_WRITING means the current write is itself early data, which must not be sent back
        // into the handshake.
        if (early && s->early_data_state != EARLY_WRITING) {
            s->statem.in_init = 1;
            if (s->early_data_state == EARLY_WRITE_RETRY) s->early_data_state = EARLY_FINISHED_WRITING;
        }
    } else if (step == TLS_STEP_EARLY_DATA) {
        // A reading client re-enters only at TLS_STEP_EARLY_DATA, and its early_data_state is left
        // alone.
        s->statem.in_init = 1;
    }
}

// Needs a recorded server Finished. A server still at the step of writing it is refused, even if
// the length is already set.
int varl_statem_exporter_ok(const SSL* s) {
    return s->s3.previous_server_finished_len != 0 && s->statem.step != TLS_STEP_SERVER_WRITE_FINISHED;
}

}  // extern "C"
