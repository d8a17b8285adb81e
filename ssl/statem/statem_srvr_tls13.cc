// The server's TLS 1.3 flight: its transitions (the handshake, early data,
// post-handshake authentication, tickets and key updates), the encrypted
// extensions and EndOfEarlyData. The flows below TLS 1.3 and the messages
// both share are in statem_srvr.cc.
#include "internal/call.h"
#include "internal/err.h"
#include "internal/statem_server.h"
#include "varnel/err.h"

namespace {

constexpr int SSL3_CC_HANDSHAKE_SERVER_READ = SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_SERVER_READ;

bool has_peer_cert(const SSL* s) { return s->session != nullptr && s->session->peer != nullptr; }

void set_step(SSL* s, int step) { s->statem.step = step; }

int unexpected(SSL* s) {
    SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    return 0;
}

}  // namespace

extern "C" {

// ---- transitions ----

int varl_statem_server13_read_transition(SSL* s, int mt) {
    const int step = s->statem.step;
    switch (step) {
    case TLS_STEP_OK:
        if (s->early_data_state == EARLY_READING) break;
        if (mt == SSL3_MT_CERTIFICATE && s->post_handshake_auth == PHA_REQUESTED) {
            set_step(s, TLS_STEP_SERVER_READ_CERTIFICATE);
            return 1;
        }
        if (mt == SSL3_MT_KEY_UPDATE) {
            set_step(s, TLS_STEP_SERVER_READ_KEY_UPDATE);
            return 1;
        }
        break;
    case TLS_STEP_EARLY_DATA:
        if (s->hello_retry_request == HRR_PENDING) {
            if (mt == SSL3_MT_CLIENT_HELLO) {
                set_step(s, TLS_STEP_SERVER_READ_CLIENT_HELLO);
                return 1;
            }
            break;
        }
        if (s->ext.early_data == EARLY_DATA_ACCEPTED) {
            if (mt == SSL3_MT_END_OF_EARLY_DATA) {
                set_step(s, TLS_STEP_SERVER_READ_END_OF_EARLY_DATA);
                return 1;
            }
            break;
        }
        [[fallthrough]];
    case TLS_STEP_SERVER_READ_END_OF_EARLY_DATA:
    case TLS_STEP_SERVER_WRITE_FINISHED:
        if (s->s3.cert_request) {
            if (mt == SSL3_MT_CERTIFICATE) {
                set_step(s, TLS_STEP_SERVER_READ_CERTIFICATE);
                return 1;
            }
        } else if (mt == SSL3_MT_FINISHED) {
            set_step(s, TLS_STEP_SERVER_READ_FINISHED);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_CERTIFICATE:
        if (has_peer_cert(s)) {
            if (mt == SSL3_MT_CERTIFICATE_VERIFY) {
                set_step(s, TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY);
                return 1;
            }
        } else if (mt == SSL3_MT_FINISHED) {
            set_step(s, TLS_STEP_SERVER_READ_FINISHED);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY:
        if (mt == SSL3_MT_FINISHED) {
            set_step(s, TLS_STEP_SERVER_READ_FINISHED);
            return 1;
        }
        break;
    default: break;
    }
    return unexpected(s);
}

int varl_statem_server13_write_transition(SSL* s) {
    TLS_STATE_MACHINE* st = &s->statem;
    switch (st->step) {
    case TLS_STEP_OK:
        if (s->key_update != KEY_UPDATE_NONE)
            st->step = TLS_STEP_SERVER_WRITE_KEY_UPDATE;
        else if (s->post_handshake_auth == PHA_REQUEST_PENDING)
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST;
        else if (s->ext.extra_tickets_expected > 0)
            st->step = TLS_STEP_SERVER_WRITE_SESSION_TICKET;
        else
            return TRANSITION_FINISHED;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_READ_CLIENT_HELLO: st->step = TLS_STEP_SERVER_WRITE_SERVER_HELLO; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_SERVER_HELLO:
        if ((s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) && s->hello_retry_request != HRR_COMPLETE)
            st->step = TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC;
        else if (s->hello_retry_request == HRR_PENDING)
            st->step = TLS_STEP_EARLY_DATA;
        else
            st->step = TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC:
        st->step = s->hello_retry_request == HRR_PENDING ? TLS_STEP_EARLY_DATA
                                                             : TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS:
        if (s->hit)
            st->step = TLS_STEP_SERVER_WRITE_FINISHED;
        else if (want_certificate_request(s))
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST;
        else
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST:
        if (s->post_handshake_auth == PHA_REQUEST_PENDING) {
            s->post_handshake_auth = PHA_REQUESTED;
            st->step = TLS_STEP_OK;
        } else {
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE;
        }
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE: st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY: st->step = TLS_STEP_SERVER_WRITE_FINISHED; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_FINISHED: st->step = TLS_STEP_EARLY_DATA; return TRANSITION_CONTINUE;
    case TLS_STEP_EARLY_DATA: return TRANSITION_FINISHED;
    case TLS_STEP_SERVER_READ_FINISHED: {
        const bool more = s->sent_tickets < s->num_tickets;
        if (s->post_handshake_auth == PHA_REQUESTED) {
            s->post_handshake_auth = PHA_EXT_RECEIVED;
            st->step = more ? TLS_STEP_SERVER_WRITE_SESSION_TICKET : TLS_STEP_OK;
        } else if (!s->ext.ticket_expected) {
            st->step = TLS_STEP_OK;
        } else {
            st->step = more ? TLS_STEP_SERVER_WRITE_SESSION_TICKET : TLS_STEP_OK;
        }
        return TRANSITION_CONTINUE;
    }
    case TLS_STEP_SERVER_WRITE_SESSION_TICKET:
        if (!ssl_is_first_handshake(s) && s->ext.extra_tickets_expected > 0) return TRANSITION_CONTINUE;
        if (s->hit || s->sent_tickets >= s->num_tickets) st->step = TLS_STEP_OK;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_KEY_UPDATE:
    case TLS_STEP_SERVER_READ_KEY_UPDATE: st->step = TLS_STEP_OK; return TRANSITION_CONTINUE;
    default:
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TRANSITION_FAILED;
    }
}

// ---- messages ----

int tls_construct_server_encrypted_extensions(SSL* s, WPACKET* pkt) {
    return tls_construct_extensions(s, pkt, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, nullptr, 0) ? CONSTRUCT_DONE
                                                                                          : CONSTRUCT_FAILED;
}

int tls_process_end_of_early_data(SSL* s, TLS_READ_CURSOR* pkt) {
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    if (s->early_data_state != EARLY_READING && s->early_data_state != EARLY_READ_RETRY) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    if (RECORD_LAYER_has_unread_records(&s->rlayer)) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
        return PROCESS_FAILED;
    }
    s->early_data_state = EARLY_FINISHED_READING;
    if (!tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_HANDSHAKE_SERVER_READ)) return PROCESS_FAILED;
    return PROCESS_CONTINUE_READING;
}

}  // extern "C"
