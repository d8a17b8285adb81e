// Handing received records to the caller: application data and handshake
// bytes out, alerts, ChangeCipherSpec and a closed peer dealt with here.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_sess_impl.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"

namespace {

constexpr int kAlertUnexpectedMessage = 10, kAlertHandshakeFailure = 40, kAlertIllegalParameter = 47,
              kNoAlert = -1;
constexpr size_t kEarlyDataOverhead = 104;  // allowance per skipped early-data record
constexpr int kUserCanceled = 90, kNoRenegotiation = 100, kCloseNotify = 0;

bool record_is_tls13(const SSL* s) {
    return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) == 0 && s->method->version > TLS1_2_VERSION &&
           s->method->version != TLS_ANY_VERSION;
}

// A record opened into the caller's bytes (see ssl3_get_record_into) that
// is not handed over: wiped there.
void drop_opened_into(TLS_RECORD* r, unsigned char* buf) {
    // This runs after the type byte and padding have been stripped and wiped in
    // ssl3_get_record_into, so r->length covers what is left of the text. A record whose data is
    // elsewhere is left alone.
    if (r->data == buf && r->length != 0) VARNEL_wipe(buf, r->length);
}

}  // namespace

extern "C" {

// The loop works on the first unread record until it can deliver bytes or must stop. It returns 1
// with the count in readbytes, 0 when the peer has closed or len is 0, and otherwise the failing
// step's result or -1. Records that yield nothing for the caller are used up here and the loop
// goes round again.
int ssl3_read_bytes(SSL* s, int type, int* recvd_type, unsigned char* buf, size_t len, int peek,
                    size_t* readbytes) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    if (rl->rbuf.buf == nullptr && !ssl3_setup_read_buffer(s)) return -1;
    // Peeking is limited to application data: handshake bytes held in the fragment are consumed as
    // they are handed out.
    if ((type != 0 && type != SSL3_RT_HANDSHAKE && type != SSL3_RT_APPLICATION_DATA) ||
        (peek && type != SSL3_RT_APPLICATION_DATA)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return -1;
    }
    // Bytes set aside by the handshake branch below came before anything still in the records, so
    // they go out first. With 4 held and len 2, two are delivered and two move to the front for
    // the next call.
    if (type == SSL3_RT_HANDSHAKE && rl->handshake_fragment_len > 0) {
        size_t n = 0;
        while (len > 0 && rl->handshake_fragment_len > 0) {
            *buf++ = rl->handshake_fragment[0];
            len--;
            rl->handshake_fragment_len--;
            std::memmove(rl->handshake_fragment, rl->handshake_fragment + 1, rl->handshake_fragment_len);
            n++;
        }
        if (recvd_type != nullptr) *recvd_type = SSL3_RT_HANDSHAKE;
        *readbytes = n;
        return 1;
    }
    if (const int hs = ssl3_finish_pending_handshake(s); hs <= 0) return hs;
    const bool tls13 = record_is_tls13(s);
    // Application data may be opened straight into buf: it is handed over
    // whole there (buf holds the record), unless the caller peeks or asks
    // for delivered bytes to be wiped from the record layer.
    const bool into = type == SSL3_RT_APPLICATION_DATA && !peek && len != 0 &&
                      (s->options & SSL_OP_CLEANSE_PLAINTEXT) == 0 && (s->shutdown & SSL_RECEIVED_SHUTDOWN) == 0;
    for (;;) {
        s->rwstate = RW_NOTHING;
        // The first unread record, fetching when all are read.
        size_t cur = 0;
        while (cur < rl->numrpipes && rl->rrec[cur].read) cur++;
        if (cur == rl->numrpipes) {
            rl->numrpipes = 0;
            // Opening in place needs room for the whole protected record, not just its text: 100
            // bytes of text with a type byte and a 16-byte tag need len to be at least 117.
            const int ret = ssl3_get_record_into(s, into ? buf : nullptr, len);
            if (ret <= 0) return ret;
            if (rl->numrpipes == 0) {
                TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            cur = 0;
            continue;  // a fetched record may already be marked read
        }
        TLS_RECORD* r = &rl->rrec[cur];
        // In TLS 1.3 a handshake message split over records must not have other content between
        // its parts, so held fragment bytes rule out any other type here.
        if (rl->handshake_fragment_len > 0 && r->type != SSL3_RT_HANDSHAKE && tls13) {
            drop_opened_into(r, buf);
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_MIXED_HANDSHAKE_AND_NON_HANDSHAKE_DATA);
            return -1;
        }
        // Empty records do not reset the count, so alerts separated only by empty records still
        // add up.
        if (r->type != SSL3_RT_ALERT && r->length != 0) rl->alert_count = 0;
        if (s->s3.change_cipher_spec && r->type != SSL3_RT_HANDSHAKE) {
            drop_opened_into(r, buf);
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_DATA_BETWEEN_CCS_AND_FINISHED);
            return -1;
        }
        if ((s->shutdown & SSL_RECEIVED_SHUTDOWN) != 0) {
            tls_record_mark_read(r);
            s->rwstate = RW_NOTHING;
            return 0;
        }
        // Below TLS 1.3 a ChangeCipherSpec also satisfies a handshake read, but only if the caller
        // passed recvd_type, without which it could not tell the two apart.
        if (type == r->type ||
            (r->type == SSL3_RT_CHANGE_CIPHER_SPEC && type == SSL3_RT_HANDSHAKE && recvd_type != nullptr && !tls13)) {
            if (SSL_is_handshaking(s) && type == SSL3_RT_APPLICATION_DATA && s->enc_read_ctx == nullptr) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_APP_DATA_IN_HANDSHAKE);
                return -1;
            }
            if (type == SSL3_RT_HANDSHAKE && r->type == SSL3_RT_CHANGE_CIPHER_SPEC && rl->handshake_fragment_len > 0) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_CCS_RECEIVED_EARLY);
                return -1;
            }
            if (recvd_type != nullptr) *recvd_type = r->type;
            // A read of no bytes uses up an empty record but leaves one with content for the next
            // call.
            if (len == 0) {
                if (r->length == 0) r->read = 1;
                *readbytes = 0;
                return 0;
            }
            size_t n = 0;
            size_t j = cur;
            // One call can drain several pipelined application-data records. With len 100 and
            // records of 60 and 70 bytes, it takes 60, then 40, and the second keeps 30 bytes at
            // off 40. A handshake read stops after one record.
            do {
                TLS_RECORD* rr = &rl->rrec[j];
                const size_t take = len - n < rr->length ? len - n : rr->length;
                // A record opened into buf is there already.
                if (take != 0 && rr->data + rr->off != buf + n) std::memcpy(buf + n, rr->data + rr->off, take);
                if (!peek) {
                    // The wipe must come before off moves. Opening into buf is ruled out under
                    // this option, as the wipe would otherwise erase the bytes just delivered.
                    if ((s->options & SSL_OP_CLEANSE_PLAINTEXT) != 0) VARNEL_wipe(rr->data + rr->off, take);
                    rr->length -= take;
                    rr->off += take;
                    if (rr->length == 0) {
                        rl->rstate = SSL_RSTATE_HEADER;
                        rr->off = 0;
                        rr->read = 1;
                    }
                } else if (rr->length == 0) {
                    rr->read = 1;
                }
                // After a real read, length is what remains, so zero means finished; after a peek
                // it is unchanged and is compared with take.
                const bool whole = peek ? take == rr->length : rr->length == 0;
                n += take;
                if (rr->length == 0 || (peek && whole)) j++;
                else break;
            } while (type == SSL3_RT_APPLICATION_DATA && j < rl->numrpipes && n < len);
            // Only empty records were met, so go on rather than report success with no bytes.
            if (n == 0) continue;
            // Records may point into the read buffer, so it is released only once all of them are
            // used up and no unparsed bytes remain.
            if (!peek && j == rl->numrpipes && (s->mode & SSL_MODE_RELEASE_BUFFERS_BIT) != 0 && rl->rbuf.left == 0)
                ssl3_free_read_buffer(s);
            *readbytes = n;
            return 1;
        }
        if (r->rec_version == 2) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return -1;
        }
        if (s->method->version == TLS_ANY_VERSION && (s->server || r->type != SSL3_RT_ALERT)) {
            s->version = r->rec_version;
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_UNEXPECTED_MESSAGE);
            return -1;
        }
        if (r->type == SSL3_RT_ALERT) {
            if (!tls_rl_alert_read(s, r)) return -1;
            const int level = r->data[r->off], desc = r->data[r->off + 1];
            // In TLS 1.3 user_canceled is counted and skipped whatever its level.
            if ((level == 1 || (tls13 && desc == kUserCanceled)) && !tls_rl_count_warning(s, r, desc)) return -1;
            if (tls13 && desc == kUserCanceled) continue;
            if (desc == kCloseNotify && (level == 1 || tls13)) {
                s->shutdown |= SSL_RECEIVED_SHUTDOWN;
                return 0;
            }
            // TLS 1.3 disregards the level: what is left after user_canceled and close_notify ends
            // the connection.
            if (level == 2 || tls13) return tls_rl_fatal_alert_received(s, r, desc);
            if (desc == kNoRenegotiation) {
                TLS_RL_FATAL(s, kAlertHandshakeFailure, SSL_R_NO_RENEGOTIATION);
                return -1;
            }
            if (level == 1) continue;
            TLS_RL_FATAL(s, kAlertIllegalParameter, SSL_R_UNKNOWN_ALERT_TYPE);
            return -1;
        }
        // After our close_notify, older handshake messages are discarded and application data is
        // an error, while TLS 1.3 handshake messages are still processed. Alerts were dealt with
        // above, so the peer's own close_notify still gets through.
        if ((s->shutdown & SSL_SENT_SHUTDOWN) != 0 && !(tls13 && r->type == SSL3_RT_HANDSHAKE)) {
            tls_record_mark_read(r);
            if (r->type == SSL3_RT_HANDSHAKE) {
                if ((s->mode & SSL_MODE_AUTO_RETRY) != 0) continue;
                tls_rl_ask_read_retry(s);
                return -1;
            }
            TLS_RL_FATAL(s, kNoAlert, SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY);
            return -1;
        }
        if (r->type == SSL3_RT_HANDSHAKE) {
            // Four bytes make a handshake header, which may be spread over records: one holding a
            // single byte is used up and the loop fetches the next. The message body stays in the
            // record at off.
            while (r->length > 0 && rl->handshake_fragment_len < 4) {
                rl->handshake_fragment[rl->handshake_fragment_len++] = r->data[r->off++];
                r->length--;
            }
            if (r->length == 0) r->read = 1;
            if (rl->handshake_fragment_len < 4) continue;
            if (s->statem.in_handshake != 0) {
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, ERR_R_INTERNAL_ERROR);
                return -1;
            }
            // A handshake message outside the handshake (a renegotiation
            // request, a ClientHello, a TLS 1.3 post-handshake message): the
            // handshake driver reads it from the fragment.
            if (s->handshake_func == nullptr) {
                // A connection that was never given a role has no driver.
                TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_CONNECTION_TYPE_NOT_SET);
                return -1;
            }
            // Saved first because the handshake driver may change the state.
            const int early = s->early_data_state;
            varl_statem_put_in_init(s, 1);
            const int i = tamzel::call(s->handshake_func, s);
            if (i < 0) return i;
            // Zero from the driver becomes -1, since 0 from this function would read as a closed
            // connection.
            if (i == 0) return -1;
            if (early == EARLY_READING) return -1;
            // Without auto-retry, and with nothing buffered, the caller is asked to call again
            // instead of this call waiting on the BIO for more.
            if ((s->mode & SSL_MODE_AUTO_RETRY) == 0 && rl->rbuf.left == 0) {
                tls_rl_ask_read_retry(s);
                return -1;
            }
            continue;
        }
        if (r->type == SSL3_RT_CHANGE_CIPHER_SPEC) {
            TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_CCS_RECEIVED_EARLY);
            return -1;
        }
        // Application data read during a renegotiation before the peer's
        // hello: the read call takes it as such (in-read-app-data 2).
        if (r->type == SSL3_RT_APPLICATION_DATA && varl_statem_app_data_in_handshake_ok(s)) {
            // The record is not marked read, so a later call can still deliver it.
            s->s3.in_read_app_data = 2;
            return -1;
        }
        // Early data the server refused arrives as application data without
        // keys when it answered with a HelloRetryRequest: skipped, within
        // the early-data limit.
        if (r->type == SSL3_RT_APPLICATION_DATA && varl_statem_may_skip_early_data(s)) {
            if (!early_data_count_ok(s, r->length, kEarlyDataOverhead, 0)) return -1;
            tls_record_mark_read(r);
            continue;
        }
        TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_UNEXPECTED_RECORD);
        return -1;
    }
}

}  // extern "C"
