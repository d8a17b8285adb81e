// The client half of the handshake: the role hooks the driver calls (next
// step on writing and on reading, pre- and post-work, constructor choice,
// message size limits, processor choice), ClientHello, the processors of
// the server's messages, ClientKeyExchange and the client Certificate. The
// TLS 1.3 flight is in statem_clnt_tls13.cc.
#include <cstring>

#include "internal/call.h"
#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/stack.h"
#include "internal/statem_client.h"
#include "internal/x509.h"
#include "varnel/bn.h"
#include "varnel/dtls1.h"
#include "varnel/err.h"
#include "varnel/param_build.h"
#include "varnel/pkey_ctrl.h"
#include "varnel/rand.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"

namespace {

constexpr int kRsaPssNid = 912;  // RSASSA-PSS keys sign the PSS schemes

constexpr int MT_HELLO_VERIFY_REQUEST = 3, MT_END_OF_EARLY_DATA = 5, MT_SERVER_KEY_EXCHANGE = 12,
              MT_CERTIFICATE_REQUEST = 13, MT_SERVER_DONE = 14, MT_CLIENT_KEY_EXCHANGE = 16,
              MT_CERTIFICATE_STATUS = 22, MT_NEXT_PROTO = 67;
constexpr uint32_t MODE_SEND_FALLBACK_SCSV = 0x80;
constexpr int TLS_AD_NO_RENEGOTIATION = 100, TLS_AD_NO_CERTIFICATE = 41, TLS_AD_BAD_CERTIFICATE_STATUS = 113;
constexpr int SECOP_CIPHER_SUPPORTED = 0x10001, SECOP_CIPHER_CHECK = 0x10003, SECOP_TMP_DH = 0x40007;
constexpr int STAT_MISS = 6;
// Both bounds are passed to the PSK callback as buffer sizes. The identity bound also caps the
// hint a server may send.
constexpr size_t kMaxPskIdentity = 256, kMaxPsk = 512;
constexpr int kServerHelloLimit = 65607;

// The ServerHello random of a HelloRetryRequest (RFC 8446 4.1.3).
constexpr unsigned char kHrrRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                          0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                          0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

using Certs = tamzel::Stack<X509>;
// Gives the release call the shape that Stack::release_all takes as its template argument, for
// dropping the certificates of a peer chain.
void free_cert(X509* x) { X509_release(x); }

const char* propq_of(const SSL* s) { return s->ctx->propq; }

// Decides two things in this code: whether a ChangeCipherSpec is written around early data and
// before a second ClientHello, and whether a TLS 1.3 hello carries a random legacy session id.
bool middlebox(const SSL* s) { return (s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) != 0; }

// Until the server's suite is known the mask is 0, so tests of the form kx_of(s) & X come out
// false instead of reading through a null pointer. auth_of works the same way.
uint32_t kx_of(const SSL* s) { return s->s3.new_cipher != nullptr ? s->s3.new_cipher->kx_mask : 0; }
uint32_t auth_of(const SSL* s) { return s->s3.new_cipher != nullptr ? s->s3.new_cipher->auth_mask : 0; }

// True for the exchanges in which the server has to send its own key values. Plain PSK and RSA-PSK
// are left out on purpose: their ServerKeyExchange only carries a hint and may be omitted, a case
// that after_certificate handles.
bool ske_required(const SSL* s) {
    return (kx_of(s) & (SSL_kDHE | SSL_kECDHE | SSL_kDHEPSK | SSL_kECDHEPSK | SSL_kSRP)) != 0;
}

// A server authenticated by SRP or PSK may not ask for a client certificate. An anonymous server
// may not either, except in SSL 3.0, where the request is tolerated.
bool cert_request_allowed(const SSL* s) {
    const uint32_t a = auth_of(s);
    if (a & (SSL_aSRP | SSL_aPSK)) return false;
    return !((a & SSL_aNULL) && s->version > SSL3_VERSION);
}

// Returns true so that a read transition can record the step and report acceptance in one
// statement. A refused message leaves the step as it was.
bool set_step(SSL* s, int step) {
    s->statem.step = step;
    return true;
}

int continue_to(SSL* s, int step) {
    s->statem.step = step;
    return TRANSITION_CONTINUE;
}

// ---- write transitions ----

int write_transition(SSL* s) {
    // Chooses what to write next from the current step. TRANSITION_CONTINUE means the step now
    // names something to do, TRANSITION_FINISHED means there is nothing to write and the client
    // should read, and TRANSITION_FAILED follows a fatal error. Once TLS 1.3 is settled its own
    // table takes over, so this one covers the older versions and the hellos sent before the
    // version is known.
    if (ssl_is_tls13(s)) return tls13_client_write_transition(s);
    TLS_STATE_MACHINE* st = &s->statem;
    switch (st->step) {
    case TLS_STEP_BEFORE:
    case TLS_STEP_CLIENT_READ_HELLO_VERIFY_REQUEST:
        return continue_to(s, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);
    // An established connection has nothing to write unless a renegotiation was asked for, in
    // which case a new ClientHello starts.
    case TLS_STEP_OK:
        if (!s->renegotiate) return TRANSITION_FINISHED;
        return continue_to(s, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);
    // Normally the client now waits for the server. With early data pending it goes on writing,
    // and in middlebox mode a ChangeCipherSpec comes ahead of that data.
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO:
        if (s->early_data_state != EARLY_CONNECTING) return TRANSITION_FINISHED;
        return continue_to(s, middlebox(s) ? TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC : TLS_STEP_EARLY_DATA);
    // Writing right after a ServerHello leads to a second ClientHello. In middlebox mode a
    // ChangeCipherSpec precedes it, unless early data was already written, because that path sent
    // its ChangeCipherSpec before the data.
    case TLS_STEP_CLIENT_READ_SERVER_HELLO:
        if (middlebox(s) && s->early_data_state != EARLY_FINISHED_WRITING)
            return continue_to(s, TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC);
        return continue_to(s, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);
    case TLS_STEP_EARLY_DATA:
        return TRANSITION_FINISHED;
    // Both nonzero values of cert_request lead to a Certificate message: 1 sends the chosen chain
    // and 2 sends an empty one. Only 0 skips the message.
    case TLS_STEP_CLIENT_READ_SERVER_DONE:
        return continue_to(s, s->s3.cert_request ? TLS_STEP_CLIENT_WRITE_CERTIFICATE
                                                    : TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE);
    case TLS_STEP_CLIENT_WRITE_CERTIFICATE:
        return continue_to(s, TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE);
    // CertificateVerify proves possession of the certificate's key, so it is sent for cert_request
    // 1 but not for 2, where no certificate was given.
    case TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE:
        if (s->s3.cert_request == 1 && !(s->s3.flags & TLS1_FLAGS_SKIP_CERT_VERIFY))
            return continue_to(s, TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY);
        return continue_to(s, TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC);
    case TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY:
        return continue_to(s, TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC);
    // The order of these tests matters. A pending retry and early data use the ChangeCipherSpec
    // before any suite is in force and must go back to their own paths before the ordinary
    // continuation to Finished is considered. DTLS leaves here without looking at npn_seen.
    case TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC:
        if (s->hello_retry_request == HRR_PENDING) return continue_to(s, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);
        if (s->early_data_state == EARLY_CONNECTING) return continue_to(s, TLS_STEP_EARLY_DATA);
        if (ssl_is_dtls(s)) return continue_to(s, TLS_STEP_CLIENT_WRITE_FINISHED);
        return continue_to(s, s->s3.npn_seen ? TLS_STEP_CLIENT_WRITE_NEXT_PROTO : TLS_STEP_CLIENT_WRITE_FINISHED);
    case TLS_STEP_CLIENT_WRITE_NEXT_PROTO:
        return continue_to(s, TLS_STEP_CLIENT_WRITE_FINISHED);
    // In a resumed handshake the client's Finished is the last message, so the connection is
    // ready. In a full one the server's Finished is still to come and the client turns to reading.
    case TLS_STEP_CLIENT_WRITE_FINISHED:
        if (s->hit) return continue_to(s, TLS_STEP_OK);
        return TRANSITION_FINISHED;
    // The mirror of the case above: on resumption the server finishes first and the client still
    // owes its ChangeCipherSpec and Finished, while after a full handshake nothing is left to
    // send.
    case TLS_STEP_CLIENT_READ_FINISHED:
        return continue_to(s, s->hit ? TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC : TLS_STEP_OK);
    // If the method's check does not agree to renegotiate, the HelloRequest has no effect and the
    // connection returns to its idle step.
    case TLS_STEP_CLIENT_READ_HELLO_REQUEST:
        if (tamzel::call(s->method->renegotiate_check, s, 1)) {
            if (!tls_setup_handshake(s)) return TRANSITION_FAILED;
            return continue_to(s, TLS_STEP_CLIENT_WRITE_CLIENT_HELLO);
        }
        return continue_to(s, TLS_STEP_OK);
    default:
        break;
    }
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return TRANSITION_FAILED;
}

// ---- read transitions ----

// Rules B and C of the TLS 1.2 flight after ServerHello.
bool after_certificate(SSL* s, int mt) {
    // Decides on a message once the server's Certificate is done with, or straight after
    // ServerHello for suites without one. A required ServerKeyExchange admits nothing else in its
    // place. With plain PSK, for example, a ServerHelloDone passes over this block and is accepted
    // below, while with ECDHE the same message is refused here.
    if (ske_required(s) || ((kx_of(s) & SSL_PSK) && mt == MT_SERVER_KEY_EXCHANGE)) {
        if (mt == MT_SERVER_KEY_EXCHANGE) return set_step(s, TLS_STEP_CLIENT_READ_KEY_EXCHANGE);
        return false;
    }
    if (mt == MT_CERTIFICATE_REQUEST) {
        if (!cert_request_allowed(s)) return false;
        return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST);
    }
    if (mt == MT_SERVER_DONE) return set_step(s, TLS_STEP_CLIENT_READ_SERVER_DONE);
    return false;
}

// Tells whether message type mt may follow the current step, and moves to the matching read step
// if so. It raises no error itself: a false result is turned into an alert, or a retry, by
// read_transition.
bool read_transition_tls12(SSL* s, int mt) {
    TLS_STATE_MACHINE* st = &s->statem;
    switch (st->step) {
    case TLS_STEP_OK:
        if (mt == SSL3_MT_HELLO_REQUEST) return set_step(s, TLS_STEP_CLIENT_READ_HELLO_REQUEST);
        break;
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO:
        if (mt == SSL3_MT_SERVER_HELLO) return set_step(s, TLS_STEP_CLIENT_READ_SERVER_HELLO);
        if (ssl_is_dtls(s) && mt == MT_HELLO_VERIFY_REQUEST)
            return set_step(s, TLS_STEP_CLIENT_READ_HELLO_VERIFY_REQUEST);
        break;
    case TLS_STEP_EARLY_DATA:
        if (mt == SSL3_MT_SERVER_HELLO) return set_step(s, TLS_STEP_CLIENT_READ_SERVER_HELLO);
        break;
    case TLS_STEP_CLIENT_READ_SERVER_HELLO:
        // On resumption the server skips its certificate and key exchange. If it announced a
        // ticket, the ticket must arrive first, so a ChangeCipherSpec at this point is refused
        // until the ticket has been read.
        if (s->hit) {
            if (s->ext.ticket_expected) {
                if (mt == SSL3_MT_NEWSESSION_TICKET) return set_step(s, TLS_STEP_CLIENT_READ_SESSION_TICKET);
            } else if (mt == SSL3_MT_CHANGE_CIPHER_SPEC) {
                return set_step(s, TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC);
            }
            break;
        }
        if (ssl_is_dtls(s) && mt == MT_HELLO_VERIFY_REQUEST)
            return set_step(s, TLS_STEP_CLIENT_READ_HELLO_VERIFY_REQUEST);
        // With a session-secret callback and a ticket, the server may show that it resumed simply
        // by sending ChangeCipherSpec, without echoing a session id. Resumption is therefore
        // recognised here, later than in server_hello_body, and hit is set so that the following
        // write transitions take the short path.
        if (s->version > SSL3_VERSION && s->ext.session_secret_cb != nullptr && s->session != nullptr &&
            s->session->ticket != nullptr && mt == SSL3_MT_CHANGE_CIPHER_SPEC) {
            s->hit = 1;
            return set_step(s, TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC);
        }
        // The remaining suites authenticate the server by certificate, so nothing but a
        // Certificate is accepted here. Anonymous, PSK and SRP suites go directly to the checks
        // that follow a certificate.
        if (!(auth_of(s) & (SSL_aNULL | SSL_aPSK | SSL_aSRP))) {
            if (mt == SSL3_MT_CERTIFICATE) return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE);
            break;
        }
        return after_certificate(s, mt);
    case TLS_STEP_CLIENT_READ_CERTIFICATE:
        // The status message stays optional even when the server announced it: another type falls
        // through to the normal successors of Certificate.
        if (s->ext.status_expected && mt == MT_CERTIFICATE_STATUS)
            return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE_STATUS);
        return after_certificate(s, mt);
    case TLS_STEP_CLIENT_READ_CERTIFICATE_STATUS:
        return after_certificate(s, mt);
    case TLS_STEP_CLIENT_READ_KEY_EXCHANGE:
        if (mt == MT_CERTIFICATE_REQUEST) {
            if (!cert_request_allowed(s)) break;
            return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST);
        }
        if (mt == MT_SERVER_DONE) return set_step(s, TLS_STEP_CLIENT_READ_SERVER_DONE);
        break;
    case TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST:
        if (mt == MT_SERVER_DONE) return set_step(s, TLS_STEP_CLIENT_READ_SERVER_DONE);
        break;
    // After a full handshake's client Finished the server answers with an expected ticket first,
    // and otherwise directly with its ChangeCipherSpec.
    case TLS_STEP_CLIENT_WRITE_FINISHED:
        if (s->ext.ticket_expected) {
            if (mt == SSL3_MT_NEWSESSION_TICKET) return set_step(s, TLS_STEP_CLIENT_READ_SESSION_TICKET);
        } else if (mt == SSL3_MT_CHANGE_CIPHER_SPEC) {
            return set_step(s, TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC);
        }
        break;
    case TLS_STEP_CLIENT_READ_SESSION_TICKET:
        if (mt == SSL3_MT_CHANGE_CIPHER_SPEC) return set_step(s, TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC);
        break;
    case TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC:
        if (mt == SSL3_MT_FINISHED) return set_step(s, TLS_STEP_CLIENT_READ_FINISHED);
        break;
    default:
        break;
    }
    return false;
}

int read_transition(SSL* s, int mt) {
    // Returns 1 when the message is accepted and the step has moved. A result of 0 covers two
    // outcomes: a fatal unexpected_message alert, or, for a stray DTLS ChangeCipherSpec, a request
    // to read again with the step unchanged.
    const bool ok = ssl_is_tls13(s) ? tls13_client_read_transition(s, mt) : read_transition_tls12(s, mt);
    if (ok) return 1;
    if (ssl_is_dtls(s) && mt == SSL3_MT_CHANGE_CIPHER_SPEC) {
        // A stray DTLS ChangeCipherSpec is dropped; the read is retried.
        s->init_num = 0;
        tls_rl_ask_read_retry(s);
        return 0;
    }
    SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    return 0;
}

// ---- work hooks ----

int pre_work(SSL* s, int wst) {
    // Runs before the message of the current step is built. WORK_CONTINUE lets the construction go
    // ahead, and the steps that end or suspend the handshake pass on the result of
    // tls_finish_handshake.
    switch (s->statem.step) {
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO:
        s->shutdown = 0;
        // DTLS leaves the first ClientHello and the HelloVerifyRequest out of the handshake hash
        // (RFC 6347 4.2.1), so the transcript is started afresh for the hello about to be sent.
        // Keeping the old one would make the Finished values differ between the peers.
        if (ssl_is_dtls(s) && !ssl3_init_finished_mac(s)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return WORK_FAILED;
        }
        break;
    case TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC:
        // In a resumed DTLS handshake this flight is the last one and no answer is due, so the
        // retransmission timer is not wanted.
        if (ssl_is_dtls(s) && s->hit) s->statem.use_timer = 0;
        break;
    // If early data was finished or not used, the handshake simply goes on. Otherwise control
    // leaves the handshake here so that the application can write early data, with 0 passed where
    // the true end of the handshake below passes 1.
    case TLS_STEP_PENDING_EARLY_DATA_END:
        if (s->early_data_state == EARLY_FINISHED_WRITING || s->early_data_state == EARLY_NONE)
            return WORK_CONTINUE;
        return tls_finish_handshake(s, wst, 0, 1);
    case TLS_STEP_EARLY_DATA:
        return tls_finish_handshake(s, wst, 0, 1);
    case TLS_STEP_OK:
        return tls_finish_handshake(s, wst, 1, 1);
    default:
        break;
    }
    return WORK_CONTINUE;
}

// Runs after a message is written, and is where write keys change. A WORK_PENDING result means
// that the flush did not complete and that the same step has to be entered again; the key changes
// that depend on a flush come after it so that they happen once.
int post_write_work(SSL* s, int) {
    s->init_num = 0;
    const SSL_VERSION_OPS* ops = s->method->ops;
    switch (s->statem.step) {
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO:
        // The hello is not flushed here when early data follows it. Without middlebox mode the
        // early write key takes effect now. With it the ChangeCipherSpec has to go out in the
        // clear first, so the same key change is made under that step.
        if (s->early_data_state == EARLY_CONNECTING && s->max_early_data > 0) {
            if (!middlebox(s) && !tls13_change_cipher_state(s, SSL3_CC_EARLY | SSL3_CHANGE_CIPHER_CLIENT_WRITE))
                return WORK_FAILED;
            break;
        }
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        if (ssl_is_dtls(s)) s->first_packet = 1;
        break;
    case TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE:
        if (!tls_client_key_exchange_post_work(s)) return WORK_FAILED;
        break;
    case TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC:
        // In TLS 1.3, and before a second ClientHello, the ChangeCipherSpec is only there for
        // middleboxes and must not touch the keys.
        if (ssl_is_tls13(s) || s->hello_retry_request == HRR_PENDING) break;
        if (s->early_data_state == EARLY_CONNECTING && s->max_early_data > 0) {
            if (!tls13_change_cipher_state(s, SSL3_CC_EARLY | SSL3_CHANGE_CIPHER_CLIENT_WRITE)) return WORK_FAILED;
            break;
        }
        // From here the ChangeCipherSpec is a real one: the suite is recorded in the session, with
        // no compression, and then the key block is made and the write side switched, so that
        // Finished is the first message under the new keys.
        s->session->cipher = s->s3.new_cipher;
        s->session->compress_meth = 0;
        if (!tamzel::call(ops->setup_key_block, s) ||
            !tamzel::call(ops->change_cipher_state, s, SSL3_CHANGE_CIPHER_CLIENT_WRITE))
            return WORK_FAILED;
        // A DTLS epoch belongs to one set of keys, so it advances together with the write keys.
        // The receiver uses it to tell which keys a record needs.
        if (ssl_is_dtls(s)) dtls1_advance_epoch(s, SSL3_CC_WRITE);
        break;
    case TLS_STEP_CLIENT_WRITE_FINISHED:
        // Finished has to leave before the keys change below, since it belongs to the handshake
        // keys.
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_2;
        if (ssl_is_tls13(s)) {
            if (!tls13_save_handshake_digest_for_pha(s)) return WORK_FAILED;
            // After a requested post-handshake authentication the connection already writes with
            // application keys, so setting them up a second time is skipped.
            if (s->post_handshake_auth != PHA_REQUESTED &&
                !tamzel::call(ops->change_cipher_state, s, SSL3_CC_APPLICATION | SSL3_CHANGE_CIPHER_CLIENT_WRITE))
                return WORK_FAILED;
        }
        break;
    case TLS_STEP_CLIENT_WRITE_KEY_UPDATE:
        // The KeyUpdate message itself still belongs to the old key, so it is flushed before the
        // sending key is advanced.
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        if (!tls13_update_key(s, 1)) return WORK_FAILED;
        break;
    case TLS_STEP_CLIENT_WRITE_END_OF_EARLY_DATA:
        // EndOfEarlyData is the last message under the early-data key. The context is released and
        // the pointer cleared so that nothing later writes with it or frees it twice.
        EVP_CIPHER_CTX_dispose(s->enc_write_ctx);
        s->enc_write_ctx = nullptr;
        break;
    default:
        break;
    }
    return WORK_CONTINUE;
}

// Gives the driver the builder and the message type for the current write step. The types must
// agree with what the builders write, and the DTLS ChangeCipherSpec has a builder of its own.
int construct_message(SSL* s, WPACKET*, TLS_CONSTRUCT_FN* confunc, int* mt) {
    switch (s->statem.step) {
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO: *confunc = tls_construct_client_hello; *mt = SSL3_MT_CLIENT_HELLO; break;
    case TLS_STEP_CLIENT_WRITE_CERTIFICATE: *confunc = tls_construct_client_certificate; *mt = SSL3_MT_CERTIFICATE; break;
    case TLS_STEP_CLIENT_WRITE_KEY_EXCHANGE:
        *confunc = tls_construct_client_key_exchange;
        *mt = MT_CLIENT_KEY_EXCHANGE;
        break;
    case TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY:
        *confunc = tls_construct_cert_verify;
        *mt = SSL3_MT_CERTIFICATE_VERIFY;
        break;
    case TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC:
        *confunc = ssl_is_dtls(s) ? dtls_construct_change_cipher_spec : tls_construct_change_cipher_spec;
        *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
        break;
    case TLS_STEP_CLIENT_WRITE_NEXT_PROTO: *confunc = tls_construct_next_proto; *mt = MT_NEXT_PROTO; break;
    case TLS_STEP_CLIENT_WRITE_FINISHED: *confunc = tls_construct_finished; *mt = SSL3_MT_FINISHED; break;
    case TLS_STEP_CLIENT_WRITE_KEY_UPDATE: *confunc = tls_construct_key_update; *mt = SSL3_MT_KEY_UPDATE; break;
    // This step sends nothing. The null constructor together with type -1 tells the driver so,
    // while the function still returns 1 for success.
    case TLS_STEP_PENDING_EARLY_DATA_END: *confunc = nullptr; *mt = -1; break;
    case TLS_STEP_CLIENT_WRITE_END_OF_EARLY_DATA:
        *confunc = tls_construct_end_of_early_data;
        *mt = MT_END_OF_EARLY_DATA;
        break;
    default:
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE);
        return 0;
    }
    return 1;
}

// Limits the body size by step, so that a peer cannot announce a length out of proportion to the
// message. The certificate messages follow the configurable max_cert_list.
size_t max_message_size(SSL* s) {
    switch (s->statem.step) {
    // Leaves room for what dtls_process_hello_verify reads: 2 version bytes, 1 length byte and a
    // cookie of up to 255 bytes, 258 in total.
    case TLS_STEP_CLIENT_READ_HELLO_VERIFY_REQUEST: return 258;
    case TLS_STEP_CLIENT_READ_SERVER_HELLO: return kServerHelloLimit;
    case TLS_STEP_CLIENT_READ_CERTIFICATE:
    case TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST: return s->max_cert_list;
    case TLS_STEP_CLIENT_READ_CERTIFICATE_STATUS:
    case TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY: return 16384;
    case TLS_STEP_CLIENT_READ_KEY_EXCHANGE: return 102400;
    case TLS_STEP_CLIENT_READ_SESSION_TICKET: return ssl_is_tls13(s) ? 131338 : 65541;
    // A ChangeCipherSpec is a single byte, except in the old DTLS variant DTLS1_BAD_VER, which
    // allows 3.
    case TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC: return s->version == DTLS1_BAD_VER ? 3 : 1;
    case TLS_STEP_CLIENT_READ_KEY_UPDATE: return 1;
    case TLS_STEP_CLIENT_READ_FINISHED: return 64;
    case TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS: return 20000;
    // The default covers ServerHelloDone and HelloRequest, whose bodies are empty; their
    // processors refuse leftover bytes as well.
    default: return 0;
    }
}

// Hands the body to the processor of the step that read_transition has set. The result tells the
// driver whether to go on reading, to turn to writing, to run post_process_message, or to stop
// after a failure.
int process_message(SSL* s, TLS_READ_CURSOR* pkt) {
    switch (s->statem.step) {
    case TLS_STEP_CLIENT_READ_HELLO_VERIFY_REQUEST: return dtls_process_hello_verify(s, pkt);
    case TLS_STEP_CLIENT_READ_SERVER_HELLO: return tls_process_server_hello(s, pkt);
    case TLS_STEP_CLIENT_READ_CERTIFICATE: return tls_process_server_certificate(s, pkt);
    case TLS_STEP_CLIENT_READ_CERTIFICATE_STATUS:
        return tls_process_cert_status_body(s, pkt) ? PROCESS_CONTINUE_READING : PROCESS_FAILED;
    case TLS_STEP_CLIENT_READ_KEY_EXCHANGE: return tls_process_key_exchange(s, pkt);
    case TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST: return tls_process_certificate_request(s, pkt);
    case TLS_STEP_CLIENT_READ_SERVER_DONE: return tls_process_server_done(s, pkt);
    case TLS_STEP_CLIENT_READ_SESSION_TICKET: return tls_process_new_session_ticket(s, pkt);
    case TLS_STEP_CLIENT_READ_CHANGE_CIPHER_SPEC: return tls_process_change_cipher_spec(s, pkt);
    case TLS_STEP_CLIENT_READ_FINISHED: return tls_process_finished(s, pkt);
    case TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS: return tls_process_encrypted_extensions(s, pkt);
    case TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY: return tls_process_cert_verify(s, pkt);
    case TLS_STEP_CLIENT_READ_HELLO_REQUEST: return tls_process_hello_req(s, pkt);
    case TLS_STEP_CLIENT_READ_KEY_UPDATE: return tls_process_key_update(s, pkt);
    default:
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
}

// Second half of the steps that may have to pause for an application callback. It can be entered
// several times for one message; wst carries the state returned by the previous pass.
int post_process_message(SSL* s, int wst) {
    switch (s->statem.step) {
    case TLS_STEP_CLIENT_READ_CERTIFICATE: return tls_post_process_server_certificate(s, wst);
    case TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST:
    case TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY: return tls_prepare_client_certificate(s, wst);
    default:
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return WORK_FAILED;
    }
}

// The initialisers are positional, so their order has to follow the fields of TLS_ROLE_HOOKS.
constexpr TLS_ROLE_HOOKS kClientHooks = {write_transition, pre_work,           construct_message,
                                         post_write_work,  read_transition,    max_message_size,
                                         process_message,  post_process_message};

// ---- ClientHello pieces ----

// Whether a suite covers the highest version offered.
bool suite_covers(const SSL* s, const SSL_CIPHER* c, int hi) {
    if (!ssl_is_dtls(s)) return c->tls_low <= hi && hi <= c->tls_high;
    // DTLS versions run downwards; 0x0100 is the oldest.
    auto order = [](int v) { return v == DTLS1_BAD_VER ? 0xFF00 : v; };
    // Example: a suite for DTLS 1.0 to 1.2 has low 0xFEFF and high 0xFEFD. With hi = 0xFEFD the
    // test reads 0xFEFF >= 0xFEFD >= 0xFEFD and holds. DTLS1_BAD_VER is mapped to 0xFF00, just
    // above DTLS 1.0, so that it too sorts as older.
    return order(c->dtls_low) >= order(hi) && order(hi) >= order(c->dtls_high);
}

// Writes the usable suites in order of preference into a length-prefixed block that the caller has
// already opened and closes afterwards. Returns 0 with a fatal error when nothing suitable can be
// offered.
int ssl_cipher_list_to_bytes(SSL* s, VARNEL_PTR_STACK* sk, WPACKET* pkt) {
    if (!ssl_set_client_disabled(s)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_PROTOCOLS_AVAILABLE);
        return 0;
    }
    int lo = 0, hi = 0;
    if (ssl_version_range(s, &lo, &hi, nullptr) != 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_PROTOCOLS_AVAILABLE);
        return 0;
    }
    if (sk == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The block has a two-byte length and holds two-byte codes, so 0xFFFE is the largest even
    // size. Room for the signalling values written after the loop is kept back first: with both of
    // them 0xFFFA bytes are left for suites.
    size_t budget = 0xFFFE;
    if (!s->renegotiate) budget -= 2;
    if (s->mode & MODE_SEND_FALLBACK_SCSV) budget -= 2;
    size_t total = 0;
    bool any = false, maxverok = false;
    for (int i = 0; i < VARNEL_sk_count(sk) && total < budget; i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(sk, i));
        // Disabled suites are passed over silently. ssl_set_client_disabled ran first because this
        // test depends on the current settings.
        if (ssl_suite_disabled(s, c, SECOP_CIPHER_SUPPORTED, 0)) continue;
        size_t len = 0;
        if (!tamzel::call(s->method->cipher_to_code, c, pkt, &len)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        any = true;
        if (!maxverok && suite_covers(s, c, hi)) maxverok = true;
        total += len;
    }
    // Having some suite is not enough: one of them must work with the highest version offered, or
    // the server could select that version and find no suite to go with it.
    if (!any || !maxverok) {
        SSLfatal_data(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_CIPHERS_AVAILABLE,
                      "No ciphers enabled for max supported SSL/TLS version");
        return 0;
    }
    // 0x00FF stands in for an empty renegotiation_info extension (RFC 5746 3.3) and is sent on an
    // initial handshake only. 0x5600 marks a hello retried at a lower version (RFC 7507), when the
    // mode asks for it.
    if ((!s->renegotiate && !WPACKET_put_bytes_u16(pkt, 0x00FF)) ||
        ((s->mode & MODE_SEND_FALLBACK_SCSV) && !WPACKET_put_bytes_u16(pkt, 0x5600))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// ORs the bytes together and looks at the result once. Used to tell whether a DTLS client random
// has been drawn yet; an empty range counts as zero.
bool all_zero(const unsigned char* p, size_t n) {
    unsigned char acc = 0;
    for (size_t i = 0; i < n; i++) acc |= p[i];
    return acc == 0;
}

// ---- ServerHello ----

bool same_bytes(const unsigned char* a, size_t alen, const unsigned char* b, size_t blen) {
    // Two empty values are equal, and memcmp is not called for them, so an empty field may come
    // with a null pointer.
    return alen == blen && (alen == 0 || std::memcmp(a, b, alen) == 0);
}

// Parses ServerHello and HelloRetryRequest in stages: fixed fields, extensions, version,
// resumption, suite, extension contents, then the TLS 1.3 keys. Later stages rely on earlier ones,
// so the order must hold. The extension array is returned through pexts even on failure, and the
// caller frees it.
int server_hello_body(SSL* s, TLS_READ_CURSOR* pkt, TLS_RAW_EXTENSION** pexts) {
    unsigned int sversion = 0;
    if (!rpacket_get_net_2(pkt, &sversion)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    bool hrr = false;
    const unsigned char* random = nullptr;
    // A HelloRetryRequest has the form of a ServerHello and differs by its fixed random value. The
    // bytes are compared in place and consumed only on a match, so an ordinary hello can still
    // read its random below.
    if (s->version == TLS1_3_VERSION && sversion == TLS1_2_VERSION && rpacket_remaining(pkt) >= 32 &&
        std::memcmp(rpacket_data(pkt), kHrrRandom, 32) == 0) {
        // Only one retry is allowed per handshake: a second request would arrive with the state
        // already past HRR_NONE and is refused.
        if (s->hello_retry_request != HRR_NONE) {
            SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
            return PROCESS_FAILED;
        }
        s->hello_retry_request = HRR_PENDING;
        hrr = true;
        rpacket_skip(pkt, 32);
    } else if (!rpacket_get_bytes(pkt, &random, 32)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    } else {
        std::memcpy(s->s3.server_random, random, 32);
    }
    TLS_READ_CURSOR sid;
    if (!rpacket_get_length_prefixed_1(pkt, &sid)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    const size_t sid_len = rpacket_remaining(&sid);
    // Checked before use because a session id is copied into a fixed array of the session further
    // down.
    if (sid_len > SSL_MAX_SSL_SESSION_ID_LENGTH) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_SSL3_SESSION_ID_TOO_LONG);
        return PROCESS_FAILED;
    }
    const unsigned char* code = nullptr;
    unsigned int compression = 0;
    if (!rpacket_get_bytes(pkt, &code, 2) || !rpacket_get_1(pkt, &compression)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    TLS_READ_CURSOR extpkt;
    rpacket_init(&extpkt, nullptr, 0);
    // Old servers may end the message after the compression byte, and the cursor then stays empty.
    // If bytes remain they must form exactly one extension block. A HelloRetryRequest cannot do
    // without the block.
    if (rpacket_remaining(pkt) != 0 || hrr) {
        if (!rpacket_get_length_prefixed_2(pkt, &extpkt) || rpacket_remaining(pkt) != 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
            return PROCESS_FAILED;
        }
    }
    const unsigned int sh_ctx = EXTCTX_TLS1_2_SERVER_HELLO | EXTCTX_TLS1_3_SERVER_HELLO;
    // The real version may stand in an extension, so extensions are collected before the version
    // is chosen. At this point those of both TLS 1.2 and TLS 1.3 are let through, and the set for
    // the chosen version is enforced below.
    if (!hrr) {
        if (!tls_collect_extensions(s, &extpkt, sh_ctx, pexts, nullptr, 1)) return PROCESS_FAILED;
        if (!ssl_choose_client_version(s, static_cast<int>(sversion), *pexts)) return PROCESS_FAILED;
    }
    const bool tls13 = ssl_is_tls13(s);
    // Below TLS 1.3 the group is the ServerKeyExchange's, not the one of
    // the key share offered for TLS 1.3.
    if (!tls13 && !hrr) s->s3.group_id = 0;
    if (tls13 || hrr) {
        if (compression != 0) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_COMPRESSION_ALGORITHM);
            return PROCESS_FAILED;
        }
        // TLS 1.3 servers echo the legacy session id of the ClientHello.
        // tls_construct_client_hello keeps the sent value in tmp_session_id for this comparison.
        if (!same_bytes(rpacket_data(&sid), sid_len, s->tmp_session_id, s->tmp_session_id_len)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_SESSION_ID);
            return PROCESS_FAILED;
        }
    }
    if (hrr) {
        // Stores the suite named by the retry, so that set_client_ciphersuite can insist on the
        // same one in the ServerHello that follows.
        if (!set_client_ciphersuite(s, code)) return PROCESS_FAILED;
        return tls13_process_hello_retry_request(s, &extpkt);
    }
    const unsigned int context = tls13 ? EXTCTX_TLS1_3_SERVER_HELLO : EXTCTX_TLS1_2_SERVER_HELLO;
    if (!tls_check_extension_contexts(s, context, *pexts)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_EXTENSION);
        return PROCESS_FAILED;
    }
    s->hit = 0;
    SSL_SESSION* sess = s->session;
    if (tls13) {
        // The keys change right after a TLS 1.3 ServerHello. Data already received behind it would
        // have been sent under the old protection, so the message has to end on a record boundary.
        if (RECORD_LAYER_has_unread_records(&s->rlayer)) {
            SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
            return PROCESS_FAILED;
        }
        // The PSK extension is parsed ahead of the rest because it decides whether the session is
        // resumed, which the checks below need to know.
        if (!tls_parse_one_extension(s, TLSEXT_IDX_psk, EXTCTX_TLS1_3_SERVER_HELLO, *pexts, nullptr, 0))
            return PROCESS_FAILED;
        sess = s->session;  // an external PSK's session replaced it
    } else {
        using SecretCb = int (*)(SSL*, void*, int*, VARNEL_PTR_STACK*, const SSL_CIPHER**, void*);
        // Here the application supplies the master secret for a ticket, instead of the session
        // cache. Failure or a length of zero or less is fatal.
        if (s->version > SSL3_VERSION && s->ext.session_secret_cb != nullptr && sess->ticket != nullptr) {
            const SSL_CIPHER* pref = nullptr;
            // The callback may write a master key of the full length.
            if (!ssl_session_secret_room(sess, SSL_MAX_MASTER_KEY_LENGTH)) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
                return PROCESS_FAILED;
            }
            int master_key_length = SSL_MAX_MASTER_KEY_LENGTH;
            if (!tamzel::call(reinterpret_cast<SecretCb>(s->ext.session_secret_cb), s,
                              static_cast<void*>(sess->master_key), &master_key_length,
                              static_cast<VARNEL_PTR_STACK*>(nullptr), &pref, s->ext.session_secret_cb_arg) ||
                master_key_length <= 0) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return PROCESS_FAILED;
            }
            // The callback may have shortened the length. Its preferred suite wins; without one
            // the session takes the suite named in this ServerHello.
            sess->master_key_length = static_cast<size_t>(master_key_length);
            sess->cipher = pref != nullptr ? pref : SSL_cipher_by_code_checked(s, code, 0);
        }
        // An echoed id equal to the offered one means resumption. An empty id is excluded, or a
        // client that offered no id and got none back would seem to have resumed.
        if (sid_len != 0 && same_bytes(rpacket_data(&sid), sid_len, sess->session_id, sess->session_id_length))
            s->hit = 1;
    }
    if (s->hit) {
        // A session may be resumed only in the context it was made for; the application sets
        // sid_ctx to keep separate uses apart.
        if (!same_bytes(s->sid_ctx, s->sid_ctx_length, sess->sid_ctx, sess->sid_ctx_length)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_ATTEMPT_TO_REUSE_SESSION_IN_DIFFERENT_CONTEXT);
            return PROCESS_FAILED;
        }
    } else {
        // The server declined the offered session. That object may also be held elsewhere, for
        // instance by the application, so a fresh session is made rather than overwriting it. One
        // without an id is new and can be filled in directly.
        if (sess->session_id_length > 0) {
            ssl_stat_add(s->session_ctx, STAT_MISS, 1);
            if (!ssl_get_new_session(s, 0)) return PROCESS_FAILED;
            sess = s->session;
        }
        sess->ssl_version = s->version;
        if (!tls13) {
            sess->session_id_length = sid_len;
            if (sid_len != 0) std::memcpy(sess->session_id, rpacket_data(&sid), sid_len);
        }
    }
    // Can fail on resumption only, as the branch above has just set the version of a session that
    // is not resumed. A session keeps the version it was created with.
    if (s->version != sess->ssl_version) {
        SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_SSL_SESSION_VERSION_MISMATCH);
        return PROCESS_FAILED;
    }
    if (!set_client_ciphersuite(s, code)) return PROCESS_FAILED;
    if (s->hit && compression != sess->compress_meth) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_OLD_SESSION_COMPRESSION_ALGORITHM_NOT_RETURNED);
        return PROCESS_FAILED;
    }
    if (compression != 0) {
        // No compression method can be configured: any id is unknown.
        if (!ssl_compression_allowed(s)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_COMPRESSION_DISABLED);
            return PROCESS_FAILED;
        }
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_UNSUPPORTED_COMPRESSION_ALGORITHM);
        return PROCESS_FAILED;
    }
    // Runs after resumption and suite are settled, because handlers for the individual extensions
    // may depend on them.
    if (!tls_parse_extension_set(s, context, *pexts, nullptr, 0, 1)) return PROCESS_FAILED;
    if (tls13) {
        const SSL_VERSION_OPS* ops = s->method->ops;
        // Everything the server sends after a TLS 1.3 ServerHello is encrypted, so the handshake
        // read key goes in before the next message is read. The write side changes later, for
        // example in tls_construct_client_certificate.
        if (!tamzel::call(ops->setup_key_block, s) ||
            !tamzel::call(ops->change_cipher_state, s, SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_CLIENT_READ))
            return PROCESS_FAILED;
    }
    return PROCESS_CONTINUE_READING;
}

// ---- ServerKeyExchange pieces ----

int tls_process_ske_psk_preamble(SSL* s, TLS_READ_CURSOR* pkt) {
    // Reads the identity hint that comes first in the ServerKeyExchange of the PSK suites. It is
    // kept in the session until the client callback is asked for an identity. An empty hint is
    // stored as null, replacing a hint from earlier.
    TLS_READ_CURSOR hint;
    if (!rpacket_get_length_prefixed_2(pkt, &hint)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (rpacket_remaining(&hint) > kMaxPskIdentity) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    VARL_free(s->session->psk_identity_hint);
    s->session->psk_identity_hint = nullptr;
    if (rpacket_remaining(&hint) != 0 && !rpacket_strndup(&hint, &s->session->psk_identity_hint)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Returns a new number that the caller has to destroy, or null on failure. The fields passed here
// have prefixes of at most two bytes, so the length of up to 65535 fits an int.
BIGNUM* take_number(TLS_READ_CURSOR* field) {
    return BN_from_bytes_be(rpacket_data(field), static_cast<int>(rpacket_remaining(field)), nullptr);
}

// SRP parameters (RFC 5054 2.6): N, g, the salt and B, kept in the
// connection's SRP state.
int tls_process_ske_srp(SSL* s, TLS_READ_CURSOR* pkt, EVP_PKEY** pkey) {
    // The salt is the one field with a one-byte length; the other three use two bytes.
    TLS_READ_CURSOR fields[4];
    if (!rpacket_get_length_prefixed_2(pkt, &fields[0]) || !rpacket_get_length_prefixed_2(pkt, &fields[1]) ||
        !rpacket_get_length_prefixed_1(pkt, &fields[2]) || !rpacket_get_length_prefixed_2(pkt, &fields[3])) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The order matches fields[], so one loop serves the four values. Each old number is destroyed
    // and its slot overwritten at once, which leaves null rather than a dangling pointer if the
    // conversion fails.
    BIGNUM** held[] = {&st->N, &st->g, &st->s, &st->B};
    for (int i = 0; i < 4; i++) {
        BN_destroy(*held[i]);
        if ((*held[i] = take_number(&fields[i])) == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BN_LIB);
            return 0;
        }
    }
    if (!srp_verify_server_param(s)) return 0;
    // A key passed back through pkey tells tls_process_key_exchange that a signature follows. It
    // is borrowed from the peer certificate. Anonymous SRP leaves it null.
    if (auth_of(s) & (SSL_aRSA | SSL_aDSS)) *pkey = X509_get0_key(s->session->peer);
    return 1;
}

// The client's SRP value A (RFC 5054 2.6), and the user name kept with the
// session.
int tls_construct_cke_srp(SSL* s, WPACKET* pkt) {
    // Needs A to exist already: tls_process_server_done makes it through
    // ssl_srp_make_client_public.
    const TLS_SRP_STATE* st = ssl_srp_view(s);
    const BIGNUM* A = st->A;
    if (A == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // Rounds the bit length up to whole bytes: 2041 to 2048 bits take 256 bytes, while 2040 bits
    // take 255.
    const int len = (BN_bit_length(A) + 7) / 8;
    unsigned char* out = nullptr;
    if (!WPACKET_sub_claim_bytes(pkt, static_cast<size_t>(len), &out, 2)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    BN_to_bytes_be(A, out);
    VARL_free(s->session->srp_username);
    s->session->srp_username = st->login != nullptr ? VARL_strdup(st->login) : nullptr;
    if (st->login != nullptr && s->session->srp_username == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

// Builds a DH public key from the p, g and y the server sent, checks it, and keeps it in peer_tmp
// as the model for the client's own key. pkey is set for the signed suites only.
int tls_process_ske_dhe(SSL* s, TLS_READ_CURSOR* pkt, EVP_PKEY** pkey) {
    TLS_READ_CURSOR prime, generator, pub;
    if (!rpacket_get_length_prefixed_2(pkt, &prime) || !rpacket_get_length_prefixed_2(pkt, &generator) ||
        !rpacket_get_length_prefixed_2(pkt, &pub)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    int ret = 0;
    BIGNUM* p = take_number(&prime);
    BIGNUM* g = take_number(&generator);
    BIGNUM* y = take_number(&pub);
    VARL_PARAM_BLD* bld = nullptr;
    VARL_PARAM* params = nullptr;
    EVP_PKEY_CTX* pctx = nullptr;
    EVP_PKEY_CTX* check = nullptr;
    EVP_PKEY* peer = nullptr;
    // The three conversions are checked together. The pointers start out null, so the shared exit
    // can be reached from any point with only part of the objects made.
    if (p == nullptr || g == nullptr || y == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BN_LIB);
        goto done;
    }
    bld = VARL_PARAM_BLD_create();
    if (bld == nullptr || !VARL_PARAM_BLD_push_bignum(bld, "p", p) || !VARL_PARAM_BLD_push_bignum(bld, "g", g) ||
        !VARL_PARAM_BLD_push_bignum(bld, "pub", y) || (params = VARL_PARAM_BLD_to_param(bld)) == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    pctx = EVP_PKEY_CTX_create_for_name(s->ctx->libctx, "DH", propq_of(s));
    if (pctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if (EVP_PKEY_fromdata_start(pctx) <= 0 || EVP_PKEY_fromdata(pctx, &peer, 0x87, params) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_DH_VALUE);
        goto done;
    }
    check = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, peer, propq_of(s));
    // The numbers come from the peer, so the parameters and the public value are checked before
    // use. A public value outside its proper range could otherwise force a predictable shared
    // secret.
    if (check == nullptr || EVP_PKEY_quick_param_check(check) != 1 || EVP_PKEY_full_public_check(check) != 1) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_DH_VALUE);
        goto done;
    }
    // Well-formed parameters may still be too weak; the security callback judges them by their
    // strength in bits.
    if (!ssl_run_security_callback(s, SECOP_TMP_DH, EVP_PKEY_query_security_bits(peer), 0, peer)) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_DH_KEY_TOO_SMALL);
        goto done;
    }
    // Parameters of a named group (RFC 7919) make it the negotiated group.
    s->s3.group_id = ssl_named_dh_group_of(peer);
    // The connection takes the key over. Clearing the local pointer keeps the cleanup below from
    // releasing it.
    s->s3.peer_tmp = peer;
    peer = nullptr;
    if (auth_of(s) & (SSL_aRSA | SSL_aDSS)) *pkey = X509_get0_key(s->session->peer);
    ret = 1;
done:
    BN_destroy(p);
    BN_destroy(g);
    BN_destroy(y);
    VARL_PARAM_destroy(params);
    VARL_PARAM_BLD_destroy(bld);
    EVP_PKEY_CTX_release(pctx);
    EVP_PKEY_CTX_release(check);
    EVP_PKEY_release(peer);
    return ret;
}

// Takes a named curve and a public point from the server. The group is checked before any key
// object is made for it, and the point is checked when it is decoded into that object.
int tls_process_ske_ecdhe(SSL* s, TLS_READ_CURSOR* pkt, EVP_PKEY** pkey) {
    unsigned int curve_type = 0, group = 0;
    if (!rpacket_get_1(pkt, &curve_type) || !rpacket_get_net_2(pkt, &group)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
        return 0;
    }
    // Type 3 is named_curve, the form RFC 8422 keeps; explicitly described curves are refused. The
    // group must also pass the client's own configuration.
    if (curve_type != 3 || !tls1_group_acceptable(s, static_cast<uint16_t>(group), 1)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CURVE);
        return 0;
    }
    // Stored in the connection straight away, so the failures below need no release here.
    // tls_process_key_exchange drops an old value before it starts on a new message.
    s->s3.peer_tmp = ssl_generate_param_group(s, static_cast<uint16_t>(group));
    if (s->s3.peer_tmp == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_ECDH_PARAMETERS);
        return 0;
    }
    TLS_READ_CURSOR point;
    if (!rpacket_get_length_prefixed_1(pkt, &point)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (EVP_PKEY_set_encoded_pubkey(s->s3.peer_tmp, rpacket_data(&point), rpacket_remaining(&point)) <= 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_ECPOINT);
        return 0;
    }
    if (auth_of(s) & (SSL_aECDSA | SSL_aRSA)) *pkey = X509_get0_key(s->session->peer);
    s->session->kex_group = static_cast<uint16_t>(group);
    s->s3.group_id = static_cast<uint16_t>(group);  // the curve the server named (RFC 8422 5.4)
    return 1;
}

// Verifies the server's signature over its key exchange parameters. pkt stands just behind the
// parameters, and params and paramslen describe the bytes already read. Without this check the
// ephemeral key would not be tied to the certificate.
int check_ske_signature(SSL* s, TLS_READ_CURSOR* pkt, const unsigned char* params, size_t paramslen, EVP_PKEY* pkey) {
    // From TLS 1.2 on the message names its signature scheme, which must suit the key and have
    // been offered. Earlier versions send none, so the scheme follows from the key type.
    if (s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) {
        unsigned int sigalg = 0;
        if (!rpacket_get_net_2(pkt, &sigalg)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
            return 0;
        }
        if (tls12_check_peer_sigalg(s, static_cast<uint16_t>(sigalg), pkey) <= 0) return 0;
    } else if (!tls1_set_peer_legacy_sigalg(s, pkey)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const EVP_MD* md = nullptr;
    const TLS_SIGALG_ROW* scheme = s->s3.peer_sigalg;
    const int pss = scheme != nullptr && scheme->sig == kRsaPssNid ? 1 : 0;
    // Some schemes, such as Ed25519, have no separate digest. md then stays null and no digest
    // name is passed to the verification.
    if (!tls1_sigalg_digest(s->ctx, scheme, &md)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_NO_SUITABLE_DIGEST_ALGORITHM);
        return 0;
    }
    TLS_READ_CURSOR sig;
    // The signature is the last field, so leftover bytes make the message malformed.
    if (!rpacket_get_length_prefixed_2(pkt, &sig) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    EVP_MD_CTX* md_ctx = EVP_MD_CTX_alloc();
    if (md_ctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = 0;
    EVP_PKEY_CTX* pctx = nullptr;
    unsigned char* tbs = nullptr;
    int tbslen = 0;
    if (EVP_DigestVerifyStart_ex(md_ctx, &pctx, md != nullptr ? EVP_MD_name_of(md) : nullptr, s->ctx->libctx,
                                 propq_of(s), pkey, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        goto done;
    }
    // PSS padding and salt length are set once verification has started, as only then does pctx
    // exist, and before any data is processed.
    if (pss && (EVP_PKEY_CTX_choose_rsa_padding(pctx, 6) <= 0 || EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, -1) <= 0)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        goto done;
    }
    // The signed data are not the parameters alone but also the two hello randoms (RFC 5246
    // 7.4.3), which keeps a signature from being replayed in another handshake. A length of 0
    // means the builder failed.
    tbslen = construct_key_exchange_tbs(s, &tbs, params, paramslen);
    if (tbslen == 0) goto done;
    if (EVP_DigestVerifyOneShot(md_ctx, rpacket_data(&sig), rpacket_remaining(&sig), tbs,
                                static_cast<size_t>(tbslen)) <= 0) {
        SSLfatal(s, TLS_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE);
        goto done;
    }
    ret = 1;
done:
    VARL_free(tbs);
    // pctx is not released separately: it belongs to the digest context and goes with it.
    EVP_MD_CTX_dispose(md_ctx);
    return ret;
}

// ---- ClientKeyExchange pieces ----

int tls_construct_cke_psk_preamble(SSL* s, WPACKET* pkt) {
    using PskClientCb = unsigned int (*)(SSL*, const char*, char*, unsigned int, unsigned char*, unsigned int);
    // Asks the application for identity and key, writes the identity and keeps the key in s3.psk
    // for the master secret. It comes first in the PSK suites; RSA-PSK and the ephemeral variants
    // append their own part afterwards.
    if (s->psk_client_callback == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_PSK_NO_CLIENT_CB);
        return 0;
    }
    // One byte longer than the callback is told, and filled with zeros first. An identity of the
    // full 256 bytes therefore still ends in a zero, and a measured length of 257 shows that the
    // callback overran its limit.
    char identity[kMaxPskIdentity + 1];
    unsigned char psk[kMaxPsk];
    std::memset(identity, 0, sizeof identity);
    int ret = 0;
    size_t psklen = tamzel::call(reinterpret_cast<PskClientCb>(s->psk_client_callback), s,
                                 static_cast<const char*>(s->session->psk_identity_hint), identity,
                                 static_cast<unsigned int>(kMaxPskIdentity), psk, static_cast<unsigned int>(kMaxPsk));
    size_t identitylen = 0;
    unsigned char* pskcopy = nullptr;
    char* identitycopy = nullptr;
    // The length is cut back before leaving because the cleanup wipes psklen bytes of a 512-byte
    // array.
    if (psklen > kMaxPsk) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, ERR_R_INTERNAL_ERROR);
        psklen = kMaxPsk;
        goto done;
    }
    // Length 0 is the callback's way of saying that it has no key for this hint.
    if (psklen == 0) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_PSK_IDENTITY_NOT_FOUND);
        goto done;
    }
    identitylen = strnlen(identity, sizeof identity);
    if (identitylen > kMaxPskIdentity) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // Both copies are made before the old values are freed, so a failed allocation leaves the
    // connection and session as they were.
    pskcopy = static_cast<unsigned char*>(VARL_memdup(psk, psklen));
    identitycopy = VARL_strdup(identity);
    if (pskcopy == nullptr || identitycopy == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // The previous key is wiped and freed with its own length, so s3.psk and s3.psklen must change
    // together.
    VARL_clear_free(s->s3.psk, s->s3.psklen);
    s->s3.psk = pskcopy;
    s->s3.psklen = psklen;
    pskcopy = nullptr;
    VARL_free(s->session->psk_identity);
    s->session->psk_identity = identitycopy;
    identitycopy = nullptr;
    if (!WPACKET_sub_append_bytes(pkt, identity, identitylen, 2)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    ret = 1;
done:
    // The stack copies are wiped on success too. The heap pointers are null by then if they were
    // handed over, so only copies left behind by a failure are cleared.
    VARNEL_wipe(psk, psklen);
    VARNEL_wipe(identity, sizeof identity);
    VARL_clear_free(pskcopy, psklen);
    if (identitycopy != nullptr) VARL_clear_free(identitycopy, std::strlen(identitycopy));
    return ret;
}

// Encrypts a random premaster secret to the server's certificate key. The plaintext stays in
// s3.pms for tls_client_key_exchange_post_work, and the ciphertext goes into the message.
int tls_construct_cke_rsa(SSL* s, WPACKET* pkt) {
    EVP_PKEY* pkey = s->session->peer != nullptr ? X509_get0_key(s->session->peer) : nullptr;
    if (pkey == nullptr || !EVP_PKEY_has_type_name(pkey, "RSA")) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    constexpr size_t pmslen = 48;  // the RSA premaster secret (RFC 5246 7.4.7.1)
    auto* pms = static_cast<unsigned char*>(VARL_malloc(pmslen));
    if (pms == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    // The version the ClientHello offered (RFC 5246 7.4.7.1).
    pms[0] = static_cast<unsigned char>(s->client_version >> 8);
    pms[1] = static_cast<unsigned char>(s->client_version);
    int ret = 0;
    EVP_PKEY_CTX* pctx = nullptr;
    size_t enclen = 0;
    unsigned char* encdata = nullptr;
    // Bytes 0 and 1 hold the version, and the other 46 are random. The version lets the server
    // notice that an attempt was made to lower it.
    if (RAND_bytes_ex(s->ctx->libctx, pms + 2, pmslen - 2, 0) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto done;
    }
    // SSL 3.0 sends the ciphertext without a length in front; later versions prefix two bytes. The
    // closing call below has the same condition, so the sub-packet is opened and closed as a pair.
    if (s->version > SSL3_VERSION && !WPACKET_start_sub_packet_len__(pkt, 2)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    pctx = EVP_PKEY_CTX_create_for_key(s->ctx->libctx, pkey, propq_of(s));
    // The first encryption has no output buffer and only reports the size needed. The second one
    // writes directly into the space reserved in the packet and sets enclen to the true length,
    // which is then claimed.
    if (pctx == nullptr || EVP_PKEY_encrypt_start(pctx) <= 0 ||
        EVP_PKEY_encrypt(pctx, nullptr, &enclen, pms, pmslen) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        goto done;
    }
    if (!WPACKET_reserve(pkt, enclen, &encdata) || EVP_PKEY_encrypt(pctx, encdata, &enclen, pms, pmslen) <= 0 ||
        !WPACKET_claim_bytes(pkt, enclen, &encdata)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_RSA_ENCRYPT);
        goto done;
    }
    if (s->version > SSL3_VERSION && !WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    if (!ssl_log_rsa_client_key_exchange(s, encdata, enclen, pms, pmslen)) goto done;
    // Ownership of the secret passes to the connection. With pms null the cleanup has nothing left
    // to wipe; before this point each failure wipes the secret there.
    s->s3.pms = pms;
    s->s3.pmslen = pmslen;
    pms = nullptr;
    ret = 1;
done:
    VARL_clear_free(pms, pmslen);
    EVP_PKEY_CTX_release(pctx);
    return ret;
}

// DHE and ECDHE: a key like the server's, the shared secret as the
// pre-master secret, and our public value.
int cke_ephemeral(SSL* s, WPACKET* pkt, bool dhe) {
    // peer_tmp comes from the ServerKeyExchange. If it is missing there is nothing to derive
    // against, so the handshake stops.
    EVP_PKEY* peer = s->s3.peer_tmp;
    if (peer == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    EVP_PKEY* ckey = ssl_generate_key_like(s, peer);
    if (ckey == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, dhe ? ERR_R_INTERNAL_ERROR : ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ret = 0;
    unsigned char* encoded = nullptr;
    size_t enclen = 0;
    size_t field_len = 0;
    unsigned char* out = nullptr;
    // The derivation comes before the public value is written, so a failure leaves nothing in the
    // packet. The result is used after the message has been sent, in
    // tls_client_key_exchange_post_work.
    if (ssl_derive(s, ckey, peer, 0) == 0) goto done;
    enclen = EVP_PKEY_get_encoded_pubkey(ckey, &encoded);
    if (enclen == 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, dhe ? ERR_R_INTERNAL_ERROR : ERR_R_EC_LIB);
        goto done;
    }
    // A DH public value is as long as the prime: leading zero bytes return.
    field_len = enclen;
    // Example: with a 2048-bit prime the key size is 256. If the encoding comes out as 255 bytes,
    // field_len becomes 256 and one zero byte is written in front. EC points are left at their
    // encoded length.
    if (dhe && EVP_PKEY_query_size(ckey) > 0 && static_cast<size_t>(EVP_PKEY_query_size(ckey)) > enclen)
        field_len = static_cast<size_t>(EVP_PKEY_query_size(ckey));
    // Reserving gives a place to write without advancing the packet; claiming the same length
    // afterwards makes it part of the message. DH values have a two-byte length, EC points a
    // one-byte length.
    if (!WPACKET_sub_reserve(pkt, field_len, &out, dhe ? 2 : 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    std::memset(out, 0, field_len - enclen);
    std::memcpy(out + (field_len - enclen), encoded, enclen);
    if (!WPACKET_sub_claim_bytes(pkt, field_len, &out, dhe ? 2 : 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    ret = 1;
done:
    VARL_free(encoded);
    EVP_PKEY_release(ckey);
    return ret;
}

int tls_construct_cke_dhe(SSL* s, WPACKET* pkt) { return cke_ephemeral(s, pkt, true); }
int tls_construct_cke_ecdhe(SSL* s, WPACKET* pkt) { return cke_ephemeral(s, pkt, false); }

// Wipes and forgets the premaster secret and the PSK when the key exchange fails. Pointers and
// lengths are reset, so a second call, or the later teardown of the connection, does not free them
// again.
void drop_secrets(SSL* s) {
    VARL_clear_free(s->s3.pms, s->s3.pmslen);
    s->s3.pms = nullptr;
    s->s3.pmslen = 0;
    VARL_clear_free(s->s3.psk, s->s3.psklen);
    s->s3.psk = nullptr;
    s->s3.psklen = 0;
}

// A certificate and key the application gives are usable for this
// request.
bool client_cert_usable(SSL* s) {
    // Without a usable key the choice succeeds but leaves no scheme.
    if (tls_choose_sigalg(s, 0) <= 0 || s->s3.sigalg == nullptr) return false;
    // The whole chain is tested only if one of these certificate flags is set; otherwise a
    // matching signature scheme is enough.
    if ((s->cert->cert_flags & 0x30001) && !tls1_check_cert_chain(s, nullptr, nullptr, nullptr, -2)) return false;
    return true;
}

}  // namespace

extern "C" {

const TLS_ROLE_HOOKS* varl_statem_client_hooks(void) { return &kClientHooks; }

// Writes version, random, session id, DTLS cookie, suites, compression and extensions, in the
// order the protocol fixes. It also runs for a repeated hello, after a DTLS cookie or a retry
// request, and then has to reuse the values already sent.
int tls_construct_client_hello(SSL* s, WPACKET* pkt) {
    const int reason = ssl_set_hello_version(s);
    if (reason != 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, reason);
        return 0;
    }
    SSL_SESSION* sess = s->session;
    // A session that is missing, has an unusable version or cannot be resumed is replaced. After a
    // HelloRetryRequest no new one is made, since the second hello continues the first.
    if (sess == nullptr || !ssl_version_usable(s, sess->ssl_version, nullptr) || !SSL_SESSION_can_resume(sess)) {
        if (s->hello_retry_request == HRR_NONE && !ssl_get_new_session(s, 0)) return 0;
        sess = s->session;
    }
    const bool dtls = ssl_is_dtls(s);
    unsigned char* random = s->s3.client_random;
    // A DTLS hello that returns a cookie must carry the same random as the first, so it is drawn
    // only while still zero. In TLS the retry state tells the first hello from the second.
    const bool fill = dtls ? all_zero(random, sizeof s->s3.client_random) : s->hello_retry_request == HRR_NONE;
    // A new TLS 1.3 legacy session id comes from the draw of the random.
    const bool new_sid = (s->new_session || sess->ssl_version == TLS1_3_VERSION) && s->version == TLS1_3_VERSION &&
                         middlebox(s) && s->hello_retry_request == HRR_NONE;
    const bool sid_drawn = fill && new_sid;
    if (fill && ssl_make_hello_random_and_bytes(s, 0, random, sizeof s->s3.client_random, 0, s->tmp_session_id,
                                                sid_drawn ? sizeof s->tmp_session_id : 0) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!WPACKET_put_bytes_u16(pkt, static_cast<uint64_t>(s->client_version)) ||
        !WPACKET_append_bytes(pkt, random, sizeof s->s3.client_random)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const unsigned char* sid = nullptr;
    size_t sid_len = 0;
    // There is no session id to resume by, either because the session is new or because TLS 1.3
    // resumes through a PSK. The field stays empty unless middlebox mode asks for a filler.
    if (s->new_session || sess->ssl_version == TLS1_3_VERSION) {
        if (s->version == TLS1_3_VERSION && middlebox(s)) {
            sid_len = sizeof s->tmp_session_id;
            // The length is kept for the echo check in server_hello_body. On a second hello the
            // stored bytes are sent again unchanged.
            s->tmp_session_id_len = sid_len;
            if (s->hello_retry_request == HRR_NONE && !sid_drawn &&
                RAND_bytes_ex(s->ctx->libctx, s->tmp_session_id, sid_len, 0) <= 0) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            sid = s->tmp_session_id;
        }
    } else {
        sid_len = sess->session_id_length;
        sid = sess->session_id;
        // A TLS 1.2 session may be offered while TLS 1.3 is possible. If the server picks TLS 1.3
        // it echoes this id, so it is copied to where the echo check looks.
        if (s->version == TLS1_3_VERSION) {
            s->tmp_session_id_len = sid_len;
            if (sid_len != 0) std::memcpy(s->tmp_session_id, sid, sid_len);
        }
    }
    if (sid_len > SSL_MAX_SSL_SESSION_ID_LENGTH || !WPACKET_start_sub_packet_len__(pkt, 1) ||
        (sid_len != 0 && !WPACKET_append_bytes(pkt, sid, sid_len)) || !WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The cookie is empty in a first hello, and its length byte is written all the same. The copy
    // from a HelloVerifyRequest is sent the second time.
    if (dtls && (s->d1->cookie_len > sizeof s->d1->cookie ||
                 !WPACKET_sub_append_bytes(pkt, s->d1->cookie, s->d1->cookie_len, 1))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!WPACKET_start_sub_packet_len__(pkt, 2)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // A list set on the connection takes precedence over that of the context.
    if (!ssl_cipher_list_to_bytes(s, s->cipher_list != nullptr ? s->cipher_list : s->ctx->cipher_list, pkt))
        return 0;
    // Compression: only the null method (no method can be configured).
    if (!WPACKET_end_sub(pkt) || !WPACKET_start_sub_packet_len__(pkt, 1) || !WPACKET_put_bytes_u8(pkt, 0) ||
        !WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return tls_construct_extensions(s, pkt, EXTCTX_CLIENT_HELLO, nullptr, 0);
}

// Accepts the two-byte suite code from the server as the connection's suite. It must be known,
// enabled and among those offered, agree with an earlier retry request, and suit a resumed
// session. new_cipher changes only when every test has passed.
int set_client_ciphersuite(SSL* s, const unsigned char* code) {
    const SSL_CIPHER* c = SSL_cipher_by_code_checked(s, code, 0);
    if (c == nullptr) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_UNKNOWN_CIPHER_RETURNED);
        return 0;
    }
    bool listed = false;
    // The code itself is not compared with the hello: the suite's id is looked for in the
    // connection's list, which catches a known suite that this client did not enable.
    VARNEL_PTR_STACK* by_id = ssl_get_ciphers_by_id(s);
    for (int i = 0; i < VARNEL_sk_count(by_id) && !listed; i++)
        listed = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(by_id, i))->id == c->id;
    if (ssl_suite_disabled(s, c, SECOP_CIPHER_CHECK, 1) || !listed) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CIPHER_RETURNED);
        return 0;
    }
    // A suite already set at this point in TLS 1.3 was fixed by the HelloRetryRequest, and the
    // ServerHello must not change it.
    if (ssl_is_tls13(s) && s->s3.new_cipher != nullptr && s->s3.new_cipher->id != c->id) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CIPHER_RETURNED);
        return 0;
    }
    SSL_SESSION* sess = s->session;
    // A session may carry the suite as a pointer, so its id is brought up to date before it is
    // compared.
    if (sess->cipher != nullptr) sess->cipher_id = sess->cipher->id;
    // Up to TLS 1.2 a resumed session must keep its suite. TLS 1.3 allows another one if the hash
    // is the same, because the PSK is bound to the hash: AES-128-GCM with SHA-256 may become
    // ChaCha20-Poly1305 with SHA-256, but not AES-256-GCM with SHA-384.
    if (s->hit && sess->cipher_id != c->id) {
        if (!ssl_is_tls13(s)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_OLD_SESSION_CIPHER_NOT_RETURNED);
            return 0;
        }
        // The low byte of digest_pair is the index of the suite's digest. A session without a
        // suite gives no old digest and is refused.
        const EVP_MD* md = ssl_digest_by_index(s->ctx, static_cast<int>(c->digest_pair & 0xFF));
        const EVP_MD* old =
            sess->cipher != nullptr ? ssl_digest_by_index(s->ctx, static_cast<int>(sess->cipher->digest_pair & 0xFF))
                                    : nullptr;
        if (md == nullptr || md != old) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_CIPHERSUITE_DIGEST_HAS_CHANGED);
            return 0;
        }
    }
    s->s3.new_cipher = c;
    return 1;
}

// Owns the extension array for server_hello_body, whose many exits then need no cleanup of their
// own.
int tls_process_server_hello(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_RAW_EXTENSION* exts = nullptr;
    const int r = server_hello_body(s, pkt, &exts);
    VARL_free(exts);
    return r;
}

// Reads the chain into the session without judging it. Verification waits for the post-processing
// step, because it may have to pause for the application. On failure the half-built chain is
// dropped and peer_chain is left null.
int tls_process_server_certificate(SSL* s, TLS_READ_CURSOR* pkt) {
    SSL_SESSION* sess = s->session;
    Certs::release_all<free_cert>(sess->peer_chain);
    sess->peer_chain = VARNEL_sk_create(nullptr);
    if (sess->peer_chain == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return PROCESS_FAILED;
    }
    const bool tls13 = ssl_is_tls13(s);
    unsigned int context_len = 0;
    unsigned long list_len = 0;
    // The request context of a TLS 1.3 server certificate must be empty in the handshake. The list
    // must fill the message exactly, and an empty list is refused because the server has to
    // authenticate itself.
    if ((tls13 && (!rpacket_get_1(pkt, &context_len) || context_len != 0)) || !rpacket_get_net_3(pkt, &list_len) ||
        list_len != rpacket_remaining(pkt) || list_len == 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        goto fail;
    }
    for (size_t chainidx = 0; rpacket_remaining(pkt) != 0; chainidx++) {
        TLS_READ_CURSOR entry;
        if (!rpacket_get_length_prefixed_3(pkt, &entry)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH);
            goto fail;
        }
        // Decoded straight into a record bound to the context's library
        // context and query, with no empty record made first to be replaced.
        const unsigned char* p = rpacket_data(&entry);
        const size_t len = rpacket_remaining(&entry);
        X509* x = varl_x509_from_der_for(&p, static_cast<long>(len), s->ctx->libctx, propq_of(s));
        if (x == nullptr) {
            SSLfatal(s, TLS_AD_BAD_CERTIFICATE, ERR_R_ASN1_LIB);
            goto fail;
        }
        // The decoder advances p past what it read. Bytes left inside the entry mean its length
        // does not match the certificate.
        if (p != rpacket_data(&entry) + len) {
            X509_release(x);
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH);
            goto fail;
        }
        if (tls13) {
            TLS_READ_CURSOR extensions;
            TLS_RAW_EXTENSION* raw = nullptr;
            if (!rpacket_get_length_prefixed_2(pkt, &extensions)) {
                X509_release(x);
                SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
                goto fail;
            }
            // TLS 1.3 adds extensions per certificate, such as an OCSP response. The calls are
            // told whether this entry is the first and whether it is the last.
            const bool ok =
                tls_collect_extensions(s, &extensions, EXTCTX_TLS1_3_CERTIFICATE, &raw, nullptr, chainidx == 0) &&
                tls_parse_extension_set(s, EXTCTX_TLS1_3_CERTIFICATE, raw, x, chainidx, rpacket_remaining(pkt) == 0);
            VARL_free(raw);
            if (!ok) {
                X509_release(x);
                goto fail;
            }
        }
        // On success the chain holds the certificate. Until then x belongs to this loop, which is
        // why each failure above releases it before jumping out.
        if (!VARNEL_sk_append(sess->peer_chain, x)) {
            X509_release(x);
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            goto fail;
        }
    }
    return PROCESS_NEEDS_POST_PROCESS;
fail:
    Certs::release_all<free_cert>(sess->peer_chain);
    sess->peer_chain = nullptr;
    return PROCESS_FAILED;
}

// Verifies the received chain and makes its first certificate the peer of the session. It may be
// entered again after a pause for an asynchronous verification.
int tls_post_process_server_certificate(SSL* s, int) {
    if (s->rwstate == RW_RETRY_VERIFY) s->rwstate = RW_NOTHING;
    SSL_SESSION* sess = s->session;
    const int i = ssl_verify_received_chain(s, sess->peer_chain);
    // The verification callback asked for more time. The state stays at RW_RETRY_VERIFY, and the
    // next call clears it and verifies again.
    if (i > 0 && s->rwstate == RW_RETRY_VERIFY) return WORK_PENDING_1;
    // A failed verification ends the handshake only if the application requires verification.
    // Otherwise the result is kept in the session for the application to examine.
    if (s->verify_mode != 0 && i <= 0) {
        SSLfatal(s, ssl_verify_error_to_alert(static_cast<int>(s->verify_result)), SSL_R_CERTIFICATE_VERIFY_FAILED);
        return WORK_FAILED;
    }
    // An accepted chain may still have left errors in the queue, which could be taken for the
    // cause of a later failure.
    ERR_empty_queue();
    X509* leaf = static_cast<X509*>(VARNEL_sk_value(sess->peer_chain, 0));
    EVP_PKEY* pkey = leaf != nullptr ? X509_get0_key(leaf) : nullptr;
    if (pkey == nullptr || EVP_PKEY_lacks_parameters(pkey)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_UNABLE_TO_FIND_PUBLIC_KEY_PARAMETERS);
        return WORK_FAILED;
    }
    size_t idx = 0;
    const SSL_CERT_SLOT_INFO* slot = ssl_cert_slot_by_key(pkey, &idx);
    if (slot == nullptr) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
        return WORK_FAILED;
    }
    const uint32_t amask = slot->amask;
    // Before TLS 1.3 the suite dictates the authentication method, so the certificate's key type
    // must match it. An RSA certificate does not serve an ECDSA suite. TLS 1.3 suites say nothing
    // about this.
    if (!ssl_is_tls13(s) && (amask & auth_of(s)) == 0) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_WRONG_CERTIFICATE_TYPE);
        return WORK_FAILED;
    }
    // The chain keeps its own reference to the leaf, so the peer slot needs another. It is taken
    // before the old peer is released, in case both are the same object.
    X509_add_ref(leaf);
    X509_release(sess->peer);
    sess->peer = leaf;
    sess->verify_result = s->verify_result;
    // The server's CertificateVerify signs the transcript up to and including Certificate. The
    // hash is saved now, before the next message is added to it.
    if (ssl_is_tls13(s) && !ssl_handshake_hash(s, s->cert_verify_hash, sizeof s->cert_verify_hash,
                                               &s->cert_verify_hash_len))
        return WORK_FAILED;
    return WORK_CONTINUE;
}

// Stores a stapled OCSP response for the status callback. Type 1 is ocsp, the one kind accepted,
// and the response must fill the rest of the message.
int tls_process_cert_status_body(SSL* s, TLS_READ_CURSOR* pkt) {
    unsigned int type = 0;
    unsigned long resplen = 0;
    if (!rpacket_get_1(pkt, &type) || type != 1) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_UNSUPPORTED_STATUS_TYPE);
        return 0;
    }
    if (!rpacket_get_net_3(pkt, &resplen) || resplen != rpacket_remaining(pkt)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    VARL_free(s->ext.ocsp_resp);
    // An empty response asks for one byte, because an allocation of zero bytes may return null and
    // would be taken for a lack of memory.
    s->ext.ocsp_resp = static_cast<unsigned char*>(VARL_malloc(resplen != 0 ? resplen : 1));
    if (s->ext.ocsp_resp == nullptr) {
        s->ext.ocsp_resp_len = 0;
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(s->ext.ocsp_resp, rpacket_data(pkt), resplen);
    s->ext.ocsp_resp_len = resplen;
    return 1;
}

int tls_process_cert_status_message(SSL* s, TLS_READ_CURSOR* pkt) {
    return tls_process_cert_status_body(s, pkt) ? PROCESS_CONTINUE_READING : PROCESS_FAILED;
}

// Reads the server's key exchange values and verifies their signature if the suite has one. The
// message is parsed in layers: the PSK hint, then the part of the exchange, then the signature.
int tls_process_key_exchange(SSL* s, TLS_READ_CURSOR* pkt) {
    const unsigned char* start = rpacket_data(pkt);
    // A renegotiation would otherwise still hold the key from the handshake before.
    EVP_PKEY_release(s->s3.peer_tmp);
    s->s3.peer_tmp = nullptr;
    const uint32_t kx = kx_of(s);
    if ((kx & SSL_PSK) && !tls_process_ske_psk_preamble(s, pkt)) return PROCESS_FAILED;
    EVP_PKEY* pkey = nullptr;
    if (kx & (SSL_kPSK | SSL_kRSAPSK)) {
        // nothing more
    } else if (kx & (SSL_kDHE | SSL_kDHEPSK)) {
        if (!tls_process_ske_dhe(s, pkt, &pkey)) return PROCESS_FAILED;
    } else if (kx & (SSL_kECDHE | SSL_kECDHEPSK)) {
        if (!tls_process_ske_ecdhe(s, pkt, &pkey)) return PROCESS_FAILED;
    } else if (kx & SSL_kSRP) {
        if (!tls_process_ske_srp(s, pkt, &pkey)) return PROCESS_FAILED;
    } else if (kx != 0) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
        return PROCESS_FAILED;
    }
    // A helper sets pkey when the suite signs its parameters. The signed range runs from the start
    // of the message to the current position: a P-256 exchange has 1 + 2 + 1 + 65 = 69 bytes of
    // parameters.
    if (pkey != nullptr) {
        const size_t paramslen = static_cast<size_t>(rpacket_data(pkt) - start);
        if (!check_ske_signature(s, pkt, start, paramslen, pkey)) return PROCESS_FAILED;
        return PROCESS_CONTINUE_READING;
    }
    // Unsigned parameters are acceptable for anonymous and SRP authentication and for the PSK
    // exchanges, which prove the server in another way or not at all. Nothing may follow them.
    if ((auth_of(s) & (SSL_aNULL | SSL_aSRP)) || (kx & SSL_PSK)) {
        if (rpacket_remaining(pkt) != 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_EXTRA_DATA_IN_MESSAGE);
            return PROCESS_FAILED;
        }
        return PROCESS_CONTINUE_READING;
    }
    // The suite should have been signed but no key was found. The certificate check gets the first
    // chance to report a specific error; if it finds none, a general one is raised. The result is
    // failure either way.
    if (ssl3_check_cert_and_algorithm(s)) SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_DATA);
    return PROCESS_FAILED;
}

// Records what the server will accept from a client certificate, and then asks for
// post-processing, where the certificate is chosen. The flags from an earlier request are cleared
// first so that they cannot influence this choice.
int tls_process_certificate_request(SSL* s, TLS_READ_CURSOR* pkt) {
    for (uint32_t& f : s->s3.valid_flags) f = 0;
    if (ssl_is_tls13(s)) return tls13_process_certificate_request(s, pkt);
    TLS_READ_CURSOR ctypes;
    if (!rpacket_get_length_prefixed_1(pkt, &ctypes)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // The old list is dropped and its length zeroed first, so an empty list leaves null and 0
    // rather than the values of an earlier request.
    VARL_free(s->s3.ctype);
    s->s3.ctype = nullptr;
    s->s3.ctype_len = 0;
    if (rpacket_remaining(&ctypes) != 0 && !rpacket_memdup(&ctypes, &s->s3.ctype, &s->s3.ctype_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    if (s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) {
        TLS_READ_CURSOR sigalgs;
        if (!rpacket_get_length_prefixed_2(pkt, &sigalgs)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return PROCESS_FAILED;
        }
        // Saving keeps the peer's list, and processing then works out the schemes shared with this
        // side, which the choice of a client certificate needs.
        if (!tls1_save_sigalgs(s, &sigalgs, 0)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_SIGNATURE_ALGORITHMS_ERROR);
            return PROCESS_FAILED;
        }
        if (!tls1_process_sigalgs(s)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return PROCESS_FAILED;
        }
    }
    if (!parse_ca_names(s, pkt)) return PROCESS_FAILED;
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // Set last, after the whole message was accepted. tls_prepare_client_certificate may still
    // change it to 2 for an empty certificate, or to 0 in SSL 3.0.
    s->s3.cert_request = 1;
    return PROCESS_NEEDS_POST_PROCESS;
}

// Ends the server's flight. The message has no body; its arrival starts the checks that need the
// complete flight, and after them the client turns to writing.
int tls_process_server_done(SSL* s, TLS_READ_CURSOR* pkt) {
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // By now the SRP parameters have arrived, so the client's public value A can be made.
    // tls_construct_cke_srp only writes it out.
    if ((kx_of(s) & SSL_kSRP) && !ssl_srp_make_client_public(s)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_ERROR_WITH_THE_SRP_PARAMS);
        return PROCESS_FAILED;
    }
    return tls_process_initial_server_flight(s) ? PROCESS_DONE_READING : PROCESS_FAILED;
}

// Checks that certificate, suite and key exchange fit together, and then offers the OCSP response
// to the application. The callback runs even when no response arrived, so that the application can
// insist on one.
int tls_process_initial_server_flight(SSL* s) {
    if (!ssl3_check_cert_and_algorithm(s)) return 0;
    using StatusCb = int (*)(SSL*, void*);
    if (s->ext.status_type != -1 && s->ctx->ext.status_cb != nullptr) {
        const int ret =
            tamzel::call(reinterpret_cast<StatusCb>(s->ctx->ext.status_cb), s, s->ctx->ext.status_arg);
        // A positive result accepts. Zero rejects the response, and a negative value reports a
        // fault in the callback itself, which is why the two alerts differ.
        if (ret == 0) {
            SSLfatal(s, TLS_AD_BAD_CERTIFICATE_STATUS, SSL_R_INVALID_STATUS_RESPONSE);
            return 0;
        }
        if (ret < 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_OCSP_CALLBACK_FAILURE);
            return 0;
        }
    }
    return 1;
}

// Stores a ticket in the session for later resumption. The TLS 1.3 form adds an age value, a nonce
// and extensions, and derives a separate resumption key for each ticket.
int tls_process_new_session_ticket(SSL* s, TLS_READ_CURSOR* pkt) {
    const bool tls13 = ssl_is_tls13(s);
    unsigned long lifetime = 0, age_add = 0;
    unsigned int ticklen = 0;
    TLS_READ_CURSOR nonce;
    rpacket_init(&nonce, nullptr, 0);
    // Up to TLS 1.2 the ticket must fill the rest of the message. In TLS 1.3 extensions follow, so
    // it only has to fit, and an empty ticket is an error.
    if (!rpacket_get_net_4(pkt, &lifetime) ||
        (tls13 && (!rpacket_get_net_4(pkt, &age_add) || !rpacket_get_length_prefixed_1(pkt, &nonce))) ||
        !rpacket_get_net_2(pkt, &ticklen) ||
        (tls13 ? (ticklen == 0 || rpacket_remaining(pkt) < ticklen) : rpacket_remaining(pkt) != ticklen)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // An empty ticket in the older versions means that the server decided against issuing one; the
    // session stays as it is.
    if (!tls13 && ticklen == 0) return PROCESS_CONTINUE_READING;
    // The session may already be known under its id or held by the application, so it is not
    // modified. A copy takes the ticket and replaces it in this connection, and the old entry is
    // first removed from a client cache. In TLS 1.3 several tickets may arrive, and each gets its
    // own session.
    if (tls13 || s->session->session_id_length > 0) {
        if (!tls13 && (s->session_ctx->session_cache_mode & SSL_SESS_CACHE_CLIENT))
            SSL_CTX_drop_session(s->session_ctx, s->session);
        SSL_SESSION* copy = ssl_session_dup(s->session, 0);
        if (copy == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return PROCESS_FAILED;
        }
        SSL_SESSION_release(s->session);
        s->session = copy;
    }
    SSL_SESSION* sess = s->session;
    // The lifetime counts from the arrival of the ticket, not from the start of the original
    // session, so the expiry is worked out again.
    sess->time = static_cast<uint32_t>(tamzel::rt::time64());
    ssl_session_update_expiry(sess);
    VARL_free(sess->ticket);
    sess->ticket = nullptr;
    sess->ticket_len = 0;
    sess->ticket = static_cast<unsigned char*>(VARL_malloc(ticklen));
    if (sess->ticket == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return PROCESS_FAILED;
    }
    if (!rpacket_copy_bytes(pkt, sess->ticket, ticklen)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    sess->ticket_lifetime_hint = static_cast<uint32_t>(lifetime);
    sess->ticket_age_add = static_cast<uint32_t>(age_add);
    // Set only after the copy has succeeded; up to then the length stays 0, so a failure does not
    // leave a session that claims to have ticket bytes.
    sess->ticket_len = ticklen;
    if (tls13 && !tls13_process_ticket_extensions(s, pkt)) return PROCESS_FAILED;
    // The session id a ticket session is known by: the SHA-256 of the ticket,
    // with the digest the context fetched for its tickets.
    const EVP_MD* sha256 = ssl_ctx_ticket_digest(s->ctx);
    if (sha256 == nullptr) {
        varl_statem_fail_with_alert(s, TLS_AD_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    unsigned int idlen = 0;
    const int dok = EVP_DigestOneShot(sess->ticket, ticklen, sess->session_id, &idlen, sha256, nullptr);
    if (!dok) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return PROCESS_FAILED;
    }
    // With an id of its own, the session can be recognised when the server echoes it, which is how
    // server_hello_body detects resumption by ticket below TLS 1.3.
    sess->session_id_length = idlen;
    sess->not_resumable = 0;
    if (!tls13) return PROCESS_CONTINUE_READING;
    return tls13_ticket_resumption_key(s, &nonce);
}

// Asks for a renegotiation, or refuses it with a warning alert if the options forbid it. The
// refusal is no error and the connection goes on.
int tls_process_hello_req(SSL* s, TLS_READ_CURSOR* pkt) {
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    if (s->options & SSL_OP_NO_RENEGOTIATION) {
        ssl3_raise_alert(s, 1, TLS_AD_NO_RENEGOTIATION);
        return PROCESS_DONE_READING;
    }
    // DTLS starts a full renegotiation, while TLS offers to resume the current session.
    if (ssl_is_dtls(s))
        SSL_start_renegotiation(s);
    else
        SSL_start_abbreviated_renegotiation(s);
    return PROCESS_DONE_READING;
}

// Keeps the cookie for the next ClientHello, which must return it. The two version bytes are
// skipped without being compared, and PROCESS_DONE_READING makes the client write again.
int dtls_process_hello_verify(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR cookie;
    if (!rpacket_skip(pkt, 2) || !rpacket_get_length_prefixed_1(pkt, &cookie)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    const size_t len = rpacket_remaining(&cookie);
    std::memcpy(s->d1->cookie, rpacket_data(&cookie), len);
    s->d1->cookie_len = len;
    return PROCESS_DONE_READING;
}

// ---- ClientKeyExchange ----

int tls_construct_client_key_exchange(SSL* s, WPACKET* pkt) {
    // Writes the PSK identity, if the suite has one, followed by the part belonging to the
    // exchange. Plain PSK has no second part, so it reaches the end of the chain without an error,
    // while an unknown exchange is fatal.
    const uint32_t kx = kx_of(s);
    bool ok = true;
    if (kx & SSL_PSK) ok = tls_construct_cke_psk_preamble(s, pkt) != 0;
    if (ok) {
        if (kx & (SSL_kRSA | SSL_kRSAPSK))
            ok = tls_construct_cke_rsa(s, pkt) != 0;
        else if (kx & (SSL_kDHE | SSL_kDHEPSK))
            ok = tls_construct_cke_dhe(s, pkt) != 0;
        else if (kx & (SSL_kECDHE | SSL_kECDHEPSK))
            ok = tls_construct_cke_ecdhe(s, pkt) != 0;
        else if (kx & SSL_kGOST)
            ok = tls_construct_cke_gost(s, pkt) != 0;
        else if (kx & SSL_kGOST18)
            ok = tls_construct_cke_gost18(s, pkt) != 0;
        else if (kx & SSL_kSRP)
            ok = tls_construct_cke_srp(s, pkt) != 0;
        else if (kx != SSL_kPSK) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            ok = false;
        }
    }
    if (!ok) {
        // A helper may have stored the PSK or premaster secret before a later part failed, so both
        // are wiped together.
        drop_secrets(s);
        return 0;
    }
    return 1;
}

// Makes the master secret once ClientKeyExchange has been written. It has to wait until then
// because the extended master secret covers the transcript including that message (RFC 7627).
int tls_client_key_exchange_post_work(SSL* s) {
    if (kx_of(s) & SSL_kSRP) {
        // SRP makes the master secret from its own shared key.
        if (srp_generate_client_master_secret(s)) return 1;
        drop_secrets(s);
        return 0;
    }
    unsigned char* pms = s->s3.pms;
    const size_t pmslen = s->s3.pmslen;
    // A missing premaster secret is an error except for plain PSK, where the master secret comes
    // from the PSK alone.
    if (pms == nullptr && !(kx_of(s) & SSL_kPSK)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        drop_secrets(s);
        return 0;
    }
    // The master-secret computation takes the secret over and wipes it.
    s->s3.pms = nullptr;
    // The connection gives up its pointer before the call, so neither a failure in it nor a later
    // drop_secrets frees the same memory twice.
    s->s3.pmslen = 0;
    if (!ssl_compute_master_secret(s, pms, pmslen, 1)) return 0;
    return 1;
}

// Writes the client's chain, or an empty one when cert_request is 2. In TLS 1.3 the request
// context comes first, echoing the one from a post-handshake request.
int tls_construct_client_certificate(SSL* s, WPACKET* pkt) {
    const bool tls13 = ssl_is_tls13(s);
    if (tls13 && !WPACKET_sub_append_bytes(pkt, s->pha_context, s->pha_context_len, 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    const int ok = ssl3_output_cert_chain(s, pkt, s->s3.cert_request == 2 ? nullptr : s->cert->key);
    if (!ok) return 0;
    // In the first TLS 1.3 handshake this is where the write side moves to the handshake keys. A
    // later authentication already runs under application keys and must leave them alone.
    if (tls13 && ssl_is_first_handshake(s) &&
        !tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_CLIENT_WRITE)) {
        SSLfatal(s, -1, SSL_R_CANNOT_CHANGE_CIPHER);
        return 0;
    }
    return 1;
}

// Finds a certificate to answer the server's request. WORK_PENDING_1 tries the one already
// configured, and WORK_PENDING_2 asks the callback, possibly more than once. If neither gives a
// usable pair, the client goes on without one.
int tls_prepare_client_certificate(SSL* s, int wst) {
    // A post-handshake request interrupts ordinary traffic, so its work ends with WORK_STOP rather
    // than by continuing the handshake.
    const int stop_or_continue = s->post_handshake_auth == PHA_REQUESTED ? WORK_STOP : WORK_CONTINUE;
    if (wst == WORK_PENDING_1) {
        if (client_cert_usable(s)) return stop_or_continue;
        wst = WORK_PENDING_2;
    }
    if (wst != WORK_PENDING_2) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return WORK_FAILED;
    }
    using ClientCertCb = int (*)(SSL*, X509**, EVP_PKEY**);
    X509* x509 = nullptr;
    EVP_PKEY* pkey = nullptr;
    int i = 0;
    if (s->ctx->client_cert_cb != nullptr)
        i = tamzel::call(reinterpret_cast<ClientCertCb>(s->ctx->client_cert_cb), s, &x509, &pkey);
    // A negative result means that the application needs more time. Returning WORK_PENDING_2 makes
    // the next pass call the callback directly, without trying the configured certificate again.
    if (i < 0) {
        s->rwstate = RW_CERT_LOOKUP;
        return WORK_PENDING_2;
    }
    s->rwstate = RW_NOTHING;
    // Only a result of 1 with both pointers set is used. A claim of success without both of them
    // is recorded as an error, but it just counts as having no certificate.
    if (i == 1 && x509 != nullptr && pkey != nullptr) {
        if (!SSL_use_certificate(s, x509) || !SSL_use_PrivateKey(s, pkey)) i = 0;
    } else if (i == 1) {
        i = 0;
        VARL_RAISE(ERR_LIB_SSL, SSL_R_BAD_DATA_RETURNED_BY_CALLBACK);
    }
    // The callback handed these references over. The connection has taken its own in the calls
    // above, so they are dropped in every outcome.
    X509_release(x509);
    EVP_PKEY_release(pkey);
    if (i != 0 && !client_cert_usable(s)) i = 0;
    if (i == 0) {
        // SSL 3.0 has no empty Certificate message: a warning alert takes its place, and
        // cert_request 0 makes the client go straight to the key exchange.
        if (s->version == SSL3_VERSION) {
            s->s3.cert_request = 0;
            ssl3_raise_alert(s, 1, TLS_AD_NO_CERTIFICATE);
            return WORK_CONTINUE;
        }
        s->s3.cert_request = 2;
        // Without a certificate there will be no CertificateVerify, so the raw handshake records
        // are no longer needed; the call passes 0 to digest them without keeping them.
        if (!ssl3_digest_cached_records(s, 0)) return WORK_FAILED;
    }
    return stop_or_continue;
}

// Checks the server certificate against the suite: its key must be able to authenticate, and for
// RSA key exchange also to encrypt. Suites that do not use a certificate pass at once.
int ssl3_check_cert_and_algorithm(SSL* s) {
    const uint32_t alg_k = kx_of(s), alg_a = auth_of(s);
    if (!(alg_a & SSL_aCERT)) return 1;
    X509* peer = s->session->peer;
    EVP_PKEY* pkey = peer != nullptr ? X509_get0_key(peer) : nullptr;
    size_t idx = 0;
    const SSL_CERT_SLOT_INFO* slot = pkey != nullptr ? ssl_cert_slot_by_key(pkey, &idx) : nullptr;
    const uint32_t amask = slot != nullptr ? slot->amask : 0;
    if ((amask & alg_a) == 0) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_MISSING_SIGNING_CERT);
        return 0;
    }
    // An ECDSA-capable key needs its own test of certificate and suite, and the RSA and DH tests
    // below do not concern it.
    if (amask & SSL_aECDSA) {
        if ((alg_a & SSL_aECDSA) && !ssl_check_srvr_ecc_cert_and_alg(peer, s)) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_BAD_ECC_CERT);
            return 0;
        }
        return 1;
    }
    // Slot 0 is the one kind of key accepted for RSA key exchange; other slots may sign, but they
    // cannot decrypt the premaster secret.
    if ((alg_k & (SSL_kRSA | SSL_kRSAPSK)) && idx != 0) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_MISSING_RSA_ENCRYPTING_CERT);
        return 0;
    }
    // For a DHE suite the ServerKeyExchange must have left the server's ephemeral key behind.
    if ((alg_k & SSL_kDHE) && s->s3.peer_tmp == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int tls_construct_next_proto(SSL* s, WPACKET* pkt) {
    const size_t len = s->ext.npn_len;
    // Pads the body to a multiple of 32 bytes so that its size gives little away about the
    // protocol name. With len 8 the padding is 22, and 1 + 8 + 1 + 22 = 32. With len 30 the
    // remainder is 0, so a full 32 bytes are added and the body is 64 long.
    const size_t padding = 32 - ((len + 2) % 32);
    unsigned char* pad = nullptr;
    if (!WPACKET_sub_append_bytes(pkt, s->ext.npn, len, 1) || !WPACKET_sub_reserve(pkt, padding, &pad, 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    std::memset(pad, 0, padding);
    if (!WPACKET_sub_claim_bytes(pkt, padding, &pad, 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

}  // extern "C"
