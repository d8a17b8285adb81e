// The server half of the handshake state machine: which step follows a
// received message or a written one, the work before and after each write,
// the constructor of each write step, the size limit and the processor of
// each read step. The TLS 1.3 flight is in statem_srvr_tls13.cc.
#include <cstring>

#include "internal/call.h"
#include "internal/dtls_impl.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/runtime.h"
#include "internal/stack.h"
#include "internal/statem_server.h"
#include "internal/x509.h"
#include "varnel/dh.h"
#include "varnel/err.h"
#include "varnel/rand.h"
#include "varnel/rsa_ctrl.h"
#include "varnel/signature.h"

namespace {

// Compared with the errno saved after a failed ticket flush in varl_statem_server_post_write_work.
// Another errno at that point leaves the step pending instead of being forgiven.
constexpr int kBrokenPipe = 32, kConnReset = 54;
// Each mask joins a key epoch (handshake or application) with a direction seen from the server.
// TLS 1.3 hands them to change_cipher_state; older versions pass the bare direction flag, as they
// have one key block and no separate handshake keys.
constexpr int SSL3_CC_HANDSHAKE_SERVER_WRITE = SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_SERVER_WRITE;
constexpr int SSL3_CC_HANDSHAKE_SERVER_READ = SSL3_CC_HANDSHAKE | SSL3_CHANGE_CIPHER_SERVER_READ;
constexpr int SSL3_CC_APPLICATION_SERVER_WRITE = SSL3_CC_APPLICATION | SSL3_CHANGE_CIPHER_SERVER_WRITE;
// Upper bounds in bytes on message bodies, returned by varl_statem_server_message_size_limit.
// Certificate lists are bounded by the per-connection max_cert_list instead.
constexpr size_t kFinishedMax = 64, kKeyExchangeMax = 2048, kCertVerifyMax = 16384, kNextProtoMax = 514;

// Reads the leaf that tls_process_client_certificate stores in the session. The answer decides
// whether CertificateVerify has to follow ClientKeyExchange, and whether the raw handshake records
// are kept for checking that signature.
bool has_peer_cert(const SSL* s) { return s->session != nullptr && s->session->peer != nullptr; }

// The certificate slot ClientHello processing chose, or NULL.
const SSL_CERT_SLOT* chosen_slot(const SSL* s) {
    // A negative index, one past the table or a missing cert all collapse into NULL, so callers
    // have one pointer to test before they use the slot.
    return s->s3.cert_slot >= 0 && s->s3.cert_slot < SSL_CERT_SLOTS && s->cert != nullptr
               ? &s->cert->pkeys[s->s3.cert_slot]
               : nullptr;
}

void set_step(SSL* s, int step) { s->statem.step = step; }

int unexpected(SSL* s) {
    SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
    return 0;
}

// A DTLS ChangeCipherSpec out of order has no sequence number: drop it.
int drop_stray_ccs(SSL* s) {
    // Setting init_num to 0 discards the message, and returning 0 without SSLfatal leaves the
    // connection alive: the caller sees a read to be retried, not a failed handshake.
    s->init_num = 0;
    tls_rl_ask_read_retry(s);
    return 0;
}

bool is_tls13(const SSL* s) { return ssl_is_tls13(s); }

}  // namespace

extern "C" {

// Ephemeral Diffie-Hellman and SRP need server values on the wire, so they give 1. Plain PSK and
// RSA-PSK could carry nothing but the identity hint, so they give 1 just when a hint is
// configured. Static RSA gives 0, and so does a missing cipher, because the mask is then 0.
int send_key_exchange_wanted(SSL* s) {
    const uint32_t k = s->s3.new_cipher != nullptr ? s->s3.new_cipher->kx_mask : 0;
    if (k & (SSL_kDHE | SSL_kECDHE)) return 1;
    if ((k & (SSL_kPSK | SSL_kRSAPSK)) && s->cert != nullptr && s->cert->psk_identity_hint != nullptr) return 1;
    return (k & (SSL_kECDHEPSK | SSL_kDHEPSK | SSL_kSRP)) != 0 ? 1 : 0;
}

// Works as a row of vetoes: the first condition that forbids a request returns 0, and what passes
// them all is left to the suite's authentication, where SRP and PSK suites rule out certificates.
int want_certificate_request(SSL* s) {
    const uint32_t a = s->s3.new_cipher != nullptr ? s->s3.new_cipher->auth_mask : 0;
    if (!(s->verify_mode & SSL_VERIFY_PEER_BIT)) return 0;
    // With post-handshake authentication enabled, the main TLS 1.3 handshake asks for nothing; the
    // request goes out when one has been made pending.
    if (is_tls13(s) && (s->verify_mode & SSL_VERIFY_POST_HANDSHAKE_BIT) && s->post_handshake_auth != PHA_REQUEST_PENDING)
        return 0;
    // certreqs_sent is raised by tls_construct_certificate_request, so with the client-once flag a
    // renegotiation does not ask a second time.
    if (s->certreqs_sent != 0 && (s->verify_mode & SSL_VERIFY_CLIENT_ONCE_BIT)) return 0;
    // TLS lets only an authenticated server ask for a certificate. An anonymous suite therefore
    // skips the request, unless the application insists on a peer certificate.
    if ((a & SSL_aNULL) && !(s->verify_mode & SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT)) return 0;
    return (a & (SSL_aSRP | SSL_aPSK)) == 0 ? 1 : 0;
}

// Maps the current step and the received message type to the next read step for TLS 1.2 and below.
// A match sets the step and returns 1; every mismatch breaks out of the switch to the shared
// rejection at the bottom, with the step unchanged. The size limit and the processor are then
// looked up by the step set here.
int varl_statem_server_read_transition(SSL* s, int mt) {
    if (is_tls13(s)) return varl_statem_server13_read_transition(s, mt);
    const int step = s->statem.step;
    switch (step) {
    case TLS_STEP_BEFORE:
    case TLS_STEP_OK:
    case TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST:
        if (mt == SSL3_MT_CLIENT_HELLO) {
            set_step(s, TLS_STEP_SERVER_READ_CLIENT_HELLO);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_WRITE_SERVER_DONE:
        if (mt == SSL3_MT_CLIENT_KEY_EXCHANGE) {
            // cert_request is set when CertificateRequest is built. Without a request the client
            // goes straight to ClientKeyExchange, and a Certificate message is refused.
            if (!s->s3.cert_request) {
                set_step(s, TLS_STEP_SERVER_READ_KEY_EXCHANGE);
                return 1;
            }
            // An SSL 3.0 client without a certificate may leave out the Certificate message, so
            // ClientKeyExchange is accepted here unless a certificate is mandatory. A TLS client
            // must answer a request with at least an empty list, so for TLS this case falls
            // through to the rejection.
            if (s->version == SSL3_VERSION) {
                if ((s->verify_mode & SSL_VERIFY_PEER_BIT) && (s->verify_mode & SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT)) {
                    SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE);
                    return 0;
                }
                set_step(s, TLS_STEP_SERVER_READ_KEY_EXCHANGE);
                return 1;
            }
        } else if (mt == SSL3_MT_CERTIFICATE && s->s3.cert_request) {
            set_step(s, TLS_STEP_SERVER_READ_CERTIFICATE);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_CERTIFICATE:
        if (mt == SSL3_MT_CLIENT_KEY_EXCHANGE) {
            set_step(s, TLS_STEP_SERVER_READ_KEY_EXCHANGE);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_KEY_EXCHANGE:
        // Once the client has shown a certificate, CertificateVerify is the one message accepted
        // next. Taking ChangeCipherSpec here would let a client present a certificate without
        // proving that it holds the private key. no_cert_verify lifts that demand.
        if (has_peer_cert(s) && !s->statem.no_cert_verify) {
            if (mt == SSL3_MT_CERTIFICATE_VERIFY) {
                set_step(s, TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY);
                return 1;
            }
        } else if (mt == SSL3_MT_CHANGE_CIPHER_SPEC) {
            set_step(s, TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY:
    // The server's Finished comes before the client's ChangeCipherSpec in a resumed handshake, so
    // both steps lead to the same next message.
    case TLS_STEP_SERVER_WRITE_FINISHED:
        if (mt == SSL3_MT_CHANGE_CIPHER_SPEC) {
            set_step(s, TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC:
        // When NPN was negotiated, NextProto has to arrive before Finished, and a direct Finished
        // is refused. tls_handle_alpn clears npn_seen once ALPN has picked a protocol, which
        // removes this extra step.
        if (s->s3.npn_seen) {
            if (mt == SSL3_MT_NEXT_PROTO) {
                set_step(s, TLS_STEP_SERVER_READ_NEXT_PROTO);
                return 1;
            }
        } else if (mt == SSL3_MT_FINISHED) {
            set_step(s, TLS_STEP_SERVER_READ_FINISHED);
            return 1;
        }
        break;
    case TLS_STEP_SERVER_READ_NEXT_PROTO:
        if (mt == SSL3_MT_FINISHED) {
            set_step(s, TLS_STEP_SERVER_READ_FINISHED);
            return 1;
        }
        break;
    default: break;
    }
    // Tested before the fatal path because datagrams can be reordered: a ChangeCipherSpec that
    // overtook another message must not end a DTLS handshake.
    if (ssl_is_dtls(s) && mt == SSL3_MT_CHANGE_CIPHER_SPEC) return drop_stray_ccs(s);
    return unexpected(s);
}

// TRANSITION_CONTINUE means there is a new step to carry out, TRANSITION_FINISHED that the server
// now waits for the client. For an ECDHE-RSA suite with no client certificate, OCSP status or
// ticket, the steps run ServerHello, Certificate, ServerKeyExchange, ServerHelloDone, then
// finished. After the client's Finished come ChangeCipherSpec, Finished and TLS_STEP_OK.
int varl_statem_server_write_transition(SSL* s) {
    if (is_tls13(s)) return varl_statem_server13_write_transition(s);
    TLS_STATE_MACHINE* st = &s->statem;
    const uint32_t auth = s->s3.new_cipher != nullptr ? s->s3.new_cipher->auth_mask : 0;
    switch (st->step) {
    case TLS_STEP_BEFORE:
    case TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST:
    case TLS_STEP_SERVER_WRITE_SERVER_DONE: return TRANSITION_FINISHED;
    case TLS_STEP_OK:
        // The pending request is cleared as it is taken, so one request gives one HelloRequest.
        // Otherwise the machine would come back here from that step and send another.
        if (st->request_state == TLS_STEP_SERVER_WRITE_HELLO_REQUEST) {
            st->step = TLS_STEP_SERVER_WRITE_HELLO_REQUEST;
            st->request_state = TLS_STEP_BEFORE;
            return TRANSITION_CONTINUE;
        }
        // No HelloRequest is due, so leaving TLS_STEP_OK means a new handshake is starting: its
        // state is set up first, and the machine then turns to reading the ClientHello.
        if (!tls_setup_handshake(s)) return TRANSITION_FAILED;
        return TRANSITION_FINISHED;
    case TLS_STEP_SERVER_WRITE_HELLO_REQUEST: st->step = TLS_STEP_OK; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_READ_CLIENT_HELLO:
        // cookie_verified is set by early_post_process_client_hello once the cookie has matched. A
        // hello with an empty cookie skips that stage, arrives here unverified and is answered
        // with HelloVerifyRequest.
        if (ssl_is_dtls(s) && !s->d1->cookie_verified && (s->options & SSL_OP_COOKIE_EXCHANGE))
            st->step = TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST;
        else if (s->renegotiate == 0 && !ssl_is_first_handshake(s))
            st->step = TLS_STEP_OK;  // a refused renegotiation
        else
            st->step = TLS_STEP_SERVER_WRITE_SERVER_HELLO;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_SERVER_HELLO:
        // A resumed session already holds the keys' source, so certificate and key exchange are
        // skipped and the server sends its ChangeCipherSpec and Finished first, after an optional
        // new ticket.
        if (s->hit) {
            st->step = s->ext.ticket_expected ? TLS_STEP_SERVER_WRITE_SESSION_TICKET
                                              : TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC;
        } else if (!(auth & (SSL_aNULL | SSL_aSRP | SSL_aPSK))) {
            // Anonymous, SRP-authenticated and PSK-authenticated suites have no server certificate
            // to show. They go on to the first later message that applies.
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE;
        } else if (send_key_exchange_wanted(s)) {
            st->step = TLS_STEP_SERVER_WRITE_KEY_EXCHANGE;
        } else if (want_certificate_request(s)) {
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST;
        } else {
            st->step = TLS_STEP_SERVER_WRITE_SERVER_DONE;
        }
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE:
        if (s->ext.status_expected) {
            st->step = TLS_STEP_SERVER_WRITE_CERTIFICATE_STATUS;
            return TRANSITION_CONTINUE;
        }
        // The optional messages are tested in wire order. One that does not apply falls through to
        // the test for the next, so Certificate without a status request and without a key
        // exchange message still reaches the CertificateRequest or ServerHelloDone choice.
        [[fallthrough]];
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_STATUS:
        if (send_key_exchange_wanted(s)) {
            st->step = TLS_STEP_SERVER_WRITE_KEY_EXCHANGE;
            return TRANSITION_CONTINUE;
        }
        [[fallthrough]];
    case TLS_STEP_SERVER_WRITE_KEY_EXCHANGE:
        st->step = want_certificate_request(s) ? TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST
                                               : TLS_STEP_SERVER_WRITE_SERVER_DONE;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST: st->step = TLS_STEP_SERVER_WRITE_SERVER_DONE; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_READ_FINISHED:
        // In a resumed handshake the client's Finished is the last message, so the handshake is
        // done. In a full one the server still owes its ticket, ChangeCipherSpec and Finished.
        if (s->hit)
            st->step = TLS_STEP_OK;
        else
            st->step = s->ext.ticket_expected ? TLS_STEP_SERVER_WRITE_SESSION_TICKET
                                              : TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC;
        return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_SESSION_TICKET: st->step = TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC: st->step = TLS_STEP_SERVER_WRITE_FINISHED; return TRANSITION_CONTINUE;
    case TLS_STEP_SERVER_WRITE_FINISHED:
        // On resumption the client's ChangeCipherSpec and Finished are still to come, so writing
        // stops here. In a full handshake nothing more is expected.
        if (s->hit) return TRANSITION_FINISHED;
        st->step = TLS_STEP_OK;
        return TRANSITION_CONTINUE;
    default:
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return TRANSITION_FAILED;
    }
}

// Runs before the message of the current step is written. wst is passed on unchanged to
// tls_finish_handshake, so work that had to pause can pick up where it stopped; the other steps
// complete in one call.
int varl_statem_server_pre_work(SSL* s, int wst) {
    TLS_STATE_MACHINE* st = &s->statem;
    const bool dtls = ssl_is_dtls(s);
    switch (st->step) {
    case TLS_STEP_SERVER_WRITE_HELLO_REQUEST:
        // A HelloRequest opens a new exchange: earlier shutdown marks no longer hold, and with
        // DTLS the buffered messages of the previous flight must not be resent along with it.
        s->shutdown = 0;
        if (dtls) dtls1_drop_buffered_messages(s);
        break;
    case TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST:
        s->shutdown = 0;
        if (dtls) {
            dtls1_drop_buffered_messages(s);
            // HelloVerifyRequest is not retransmitted on a timeout (RFC 6347 4.2.1): a lost one is
            // made good when the client repeats its ClientHello.
            st->use_timer = 0;
        }
        break;
    case TLS_STEP_SERVER_WRITE_SERVER_HELLO:
        // From ServerHello on, the DTLS server waits for a reply to its flight, so a lost datagram
        // must lead to a resend.
        if (dtls) st->use_timer = 1;
        break;
    case TLS_STEP_SERVER_WRITE_SESSION_TICKET:
        // On the first TLS 1.3 ticket step, with no tickets sent and no extra ones asked for, the
        // handshake itself is completed before the ticket is written.
        if (is_tls13(s) && s->sent_tickets == 0 && s->ext.extra_tickets_expected == 0)
            return tls_finish_handshake(s, wst, 0, 0);
        // In a full handshake the ticket opens the server's last flight. No handshake reply
        // follows it, so a timer waiting for one would have nothing to stop it.
        if (dtls) st->use_timer = 0;
        break;
    case TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC:
        if (is_tls13(s)) break;
        if (s->session == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return WORK_FAILED;
        }
        // A new session has no suite yet and takes the negotiated one. A resumed session must
        // already name the same suite; going on with another would tie its secret to a cipher it
        // was not made for.
        if (s->session->cipher == nullptr) {
            s->session->cipher = s->s3.new_cipher;
        } else if (s->session->cipher != s->s3.new_cipher) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return WORK_FAILED;
        }
        // The key block has to exist before the message goes out, because post-write work switches
        // the write keys as soon as ChangeCipherSpec is written.
        if (!tamzel::call(s->method->ops->setup_key_block, s)) return WORK_FAILED;
        if (dtls) st->use_timer = 0;
        break;
    case TLS_STEP_EARLY_DATA:
        // Outside the early-data accepting state and stateless handling, this step has nothing to
        // prepare. Otherwise the handshake functions are wound up here just as for TLS_STEP_OK.
        if (s->early_data_state != EARLY_ACCEPTING && !(s->s3.flags & TLS1_FLAGS_STATELESS)) break;
        return tls_finish_handshake(s, wst, 1, 1);
    case TLS_STEP_OK: return tls_finish_handshake(s, wst, 1, 1);
    default: break;
    }
    return WORK_CONTINUE;
}

// Runs once the message of the step has been written. WORK_PENDING_1 means the flush could not
// complete; the work argument is unused because every pausing case starts with its flush and can
// simply be entered again. Key changes come after the message they must not cover.
int varl_statem_server_post_write_work(SSL* s, int) {
    TLS_STATE_MACHINE* st = &s->statem;
    s->init_num = 0;
    const bool tls13 = is_tls13(s);
    switch (st->step) {
    case TLS_STEP_SERVER_WRITE_HELLO_REQUEST:
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        if (!ssl3_init_finished_mac(s)) return WORK_FAILED;
        break;
    case TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST:
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        // The first ClientHello and the HelloVerifyRequest do not count towards the Finished hash
        // (RFC 6347 4.2.1). DTLS1_BAD_VER is the exception and keeps its transcript.
        if (s->version != DTLS1_BAD_VER && !ssl3_init_finished_mac(s)) return WORK_FAILED;
        s->first_packet = 1;
        break;
    case TLS_STEP_SERVER_WRITE_SERVER_HELLO:
        if (tls13 && s->hello_retry_request == HRR_PENDING) {
            // In middlebox-compatibility mode a ChangeCipherSpec follows the HelloRetryRequest,
            // and that step does the flush. Without it this is the end of the flight and has to be
            // pushed out now.
            if (!(s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) && !varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
            break;
        }
        // TLS 1.3 changes to handshake keys right after ServerHello. In compatibility mode the
        // change waits for the ChangeCipherSpec that follows, since that message goes out in the
        // clear. If a HelloRetryRequest came earlier, its ChangeCipherSpec has already been sent,
        // so control falls through and the keys change here.
        if (!tls13 ||
            ((s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) && s->hello_retry_request != HRR_COMPLETE))
            break;
        [[fallthrough]];
    case TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC:
        if (s->hello_retry_request == HRR_PENDING) {
            if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
            break;
        }
        // The write side changes first, so that the next message, EncryptedExtensions, is
        // encrypted. The read side stays on the early keys when early data was accepted, because
        // the client's early records are still arriving under them.
        if (tls13) {
            if (!tamzel::call(s->method->ops->setup_key_block, s) ||
                !tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_HANDSHAKE_SERVER_WRITE))
                return WORK_FAILED;
            if (s->ext.early_data != EARLY_DATA_ACCEPTED &&
                !tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_HANDSHAKE_SERVER_READ))
                return WORK_FAILED;
            // The client may fail before it has handshake keys and can then send nothing but a
            // plaintext alert. tls_process_client_certificate ends this tolerance.
            st->enc_read_state = ENC_READ_ALLOW_PLAIN_ALERTS;
            break;
        }
        // Before TLS 1.3 the change takes effect right behind ChangeCipherSpec, so Finished is the
        // first message under the new keys. DTLS moves its write epoch on at the same moment to
        // mark those records.
        if (!tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CHANGE_CIPHER_SERVER_WRITE))
            return WORK_FAILED;
        if (ssl_is_dtls(s)) dtls1_advance_epoch(s, SSL3_CC_WRITE);
        break;
    case TLS_STEP_SERVER_WRITE_SERVER_DONE:
        // ServerHelloDone ends the flight. If it stayed in the write buffer, client and server
        // would each wait for the other.
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        break;
    case TLS_STEP_SERVER_WRITE_FINISHED:
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        if (tls13) {
            size_t dummy = 0;
            // The master secret has to be derived from the handshake secret before application
            // keys can be made from it. Only the write direction changes: the client's remaining
            // handshake messages still come under the handshake keys.
            if (!tamzel::call(s->method->ops->generate_master_secret, s, s->tls13_secrets[TLS13_MASTER_SECRET],
                              s->tls13_secrets[TLS13_HANDSHAKE_SECRET], size_t{0}, &dummy) ||
                !tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_APPLICATION_SERVER_WRITE))
                return WORK_FAILED;
        }
        break;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST:
        // A post-handshake request travels alone and must be flushed. During the main handshake
        // the request is followed by more messages of the same flight, and a later flush covers
        // it.
        if (s->post_handshake_auth == PHA_REQUEST_PENDING && !varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        break;
    case TLS_STEP_SERVER_WRITE_KEY_UPDATE:
        if (!varl_statem_flush_write_bio(s)) return WORK_PENDING_1;
        // The KeyUpdate message itself is protected by the old key, so it has to leave before the
        // sending key is replaced.
        if (!tls13_update_key(s, 1)) return WORK_FAILED;
        break;
    case TLS_STEP_SERVER_WRITE_SESSION_TICKET:
        // Clearing errno first keeps a stale value from an earlier call from being read as the
        // cause of this flush failing.
        tamzel::tamzel_set_errno(0);
        if (tls13 && !varl_statem_flush_write_bio(s)) {
            const int e = tamzel::tamzel_get_errno();
            // A client that hangs up right after the handshake must not
            // turn the ticket write into a failure.
            if (SSL_get_error_kind(s, 0) == TLS_ERR_SYSTEM && (e == kBrokenPipe || e == kConnReset)) {
                // Resetting rwstate withdraws the pending write, so the handshake goes on as if
                // the ticket had been delivered. The peer may have sent data before it closed, and
                // that can still be read.
                s->rwstate = RW_NOTHING;
                break;
            }
            return WORK_PENDING_1;
        }
        break;
    default: break;
    }
    return WORK_CONTINUE;
}

// Chooses by step the function that writes the body and the message type that goes in front of it.
// The step must already have been set by the write transition. Returns 1 with both outputs filled,
// or 0 after a fatal error with neither touched.
int varl_statem_server_construct_message(SSL* s, WPACKET*, TLS_CONSTRUCT_FN* confunc, int* mt) {
    switch (s->statem.step) {
    // HelloRequest has an empty body, so there is no constructor, but it does have a message type.
    case TLS_STEP_SERVER_WRITE_HELLO_REQUEST:
        *confunc = nullptr;
        *mt = SSL3_MT_HELLO_REQUEST;
        break;
    case TLS_STEP_SERVER_WRITE_HELLO_VERIFY_REQUEST:
        *confunc = dtls_construct_hello_verify_request;
        *mt = SSL3_MT_HELLO_VERIFY_REQUEST;
        break;
    case TLS_STEP_SERVER_WRITE_SERVER_HELLO:
        *confunc = tls_construct_server_hello;
        *mt = SSL3_MT_SERVER_HELLO;
        break;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE:
        *confunc = tls_construct_server_certificate;
        *mt = SSL3_MT_CERTIFICATE;
        break;
    case TLS_STEP_SERVER_WRITE_KEY_EXCHANGE:
        *confunc = tls_construct_server_key_exchange;
        *mt = SSL3_MT_SERVER_KEY_EXCHANGE;
        break;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_REQUEST:
        *confunc = tls_construct_certificate_request;
        *mt = SSL3_MT_CERTIFICATE_REQUEST;
        break;
    case TLS_STEP_SERVER_WRITE_SERVER_DONE:
        *confunc = tls_construct_server_hello_done;
        *mt = SSL3_MT_SERVER_DONE;
        break;
    case TLS_STEP_SERVER_WRITE_SESSION_TICKET:
        *confunc = tls_construct_new_session_ticket;
        *mt = SSL3_MT_NEWSESSION_TICKET;
        break;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_STATUS:
        *confunc = tls_construct_cert_status_message;
        *mt = SSL3_MT_CERTIFICATE_STATUS;
        break;
    case TLS_STEP_SERVER_WRITE_CHANGE_CIPHER_SPEC:
        // DTLS writes the byte 1 in its framing (and the sequence for
        // DTLS1_BAD_VER in the body).
        *confunc = ssl_is_dtls(s) ? dtls_construct_change_cipher_spec : tls_construct_change_cipher_spec;
        *mt = SSL3_MT_CHANGE_CIPHER_SPEC;
        break;
    case TLS_STEP_SERVER_WRITE_FINISHED:
        *confunc = tls_construct_finished;
        *mt = SSL3_MT_FINISHED;
        break;
    case TLS_STEP_SERVER_WRITE_ENCRYPTED_EXTENSIONS:
        *confunc = tls_construct_server_encrypted_extensions;
        *mt = SSL3_MT_ENCRYPTED_EXTENSIONS;
        break;
    case TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY:
        *confunc = tls_construct_cert_verify;
        *mt = SSL3_MT_CERTIFICATE_VERIFY;
        break;
    case TLS_STEP_SERVER_WRITE_KEY_UPDATE:
        *confunc = tls_construct_key_update;
        *mt = SSL3_MT_KEY_UPDATE;
        break;
    // The early-data step puts no handshake message on the wire, hence no constructor and a type
    // of -1. What it has to do happens in varl_statem_server_pre_work.
    case TLS_STEP_EARLY_DATA:
        *confunc = nullptr;
        *mt = -1;
        break;
    default: SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_HANDSHAKE_STATE); return 0;
    }
    return 1;
}

// Depends on the step the read transition has just set. A step without an entry gets 0, which fits
// EndOfEarlyData, whose body is empty.
size_t varl_statem_server_message_size_limit(SSL* s) {
    switch (s->statem.step) {
    case TLS_STEP_SERVER_READ_CLIENT_HELLO: return CLIENT_HELLO_MAX_LENGTH;
    // A chain can be long, so this bound is a setting of the connection and not a constant.
    case TLS_STEP_SERVER_READ_CERTIFICATE: return s->max_cert_list;
    case TLS_STEP_SERVER_READ_KEY_EXCHANGE: return kKeyExchangeMax;
    case TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY: return kCertVerifyMax;
    case TLS_STEP_SERVER_READ_NEXT_PROTO: return kNextProtoMax;
    // ChangeCipherSpec and KeyUpdate both consist of a single byte.
    case TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC:
    case TLS_STEP_SERVER_READ_KEY_UPDATE: return 1;
    case TLS_STEP_SERVER_READ_FINISHED: return kFinishedMax;
    default: return 0;
    }
}

int varl_statem_server_process_message(SSL* s, TLS_READ_CURSOR* pkt) {
    switch (s->statem.step) {
    case TLS_STEP_SERVER_READ_CLIENT_HELLO: return tls_process_client_hello(s, pkt);
    case TLS_STEP_SERVER_READ_CERTIFICATE: return tls_process_client_certificate(s, pkt);
    case TLS_STEP_SERVER_READ_KEY_EXCHANGE: return tls_process_client_key_exchange(s, pkt);
    case TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY: return tls_process_cert_verify(s, pkt);
    case TLS_STEP_SERVER_READ_NEXT_PROTO: return tls_process_next_proto(s, pkt);
    case TLS_STEP_SERVER_READ_CHANGE_CIPHER_SPEC: return tls_process_change_cipher_spec(s, pkt);
    case TLS_STEP_SERVER_READ_FINISHED: return tls_process_finished(s, pkt);
    case TLS_STEP_SERVER_READ_KEY_UPDATE: return tls_process_key_update(s, pkt);
    case TLS_STEP_SERVER_READ_END_OF_EARLY_DATA: return tls_process_end_of_early_data(s, pkt);
    default: SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR); return PROCESS_FAILED;
    }
}

// Entered for the two messages whose processors return PROCESS_NEEDS_POST_PROCESS. wst says where
// paused work resumes: ClientHello handling can stop for application callbacks, while the
// ClientKeyExchange part ignores it.
int varl_statem_server_post_process_message(SSL* s, int wst) {
    switch (s->statem.step) {
    case TLS_STEP_SERVER_READ_CLIENT_HELLO: return tls_post_process_client_hello(s, wst);
    case TLS_STEP_SERVER_READ_KEY_EXCHANGE: return tls_post_process_client_key_exchange(s, wst);
    default: SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR); return WORK_FAILED;
    }
}

const TLS_ROLE_HOOKS* varl_statem_server_hooks(void) {
    // The initialisers are positional, so their order must follow the fields of TLS_ROLE_HOOKS.
    // Static storage lets callers keep the returned pointer for the life of the program.
    static constexpr TLS_ROLE_HOOKS kServerHooks = {
        varl_statem_server_write_transition,  varl_statem_server_pre_work,
        varl_statem_server_construct_message, varl_statem_server_post_write_work,
        varl_statem_server_read_transition,   varl_statem_server_message_size_limit,
        varl_statem_server_process_message,   varl_statem_server_post_process_message};
    return &kServerHooks;
}

}  // extern "C"

// ---- ClientHello ----

namespace {

constexpr int kSslv2ClientHello = 1;
// Signalling suites, not ciphers: the wire values 0x00FF and 0x5600 carry the 0x0300 upper half
// here because they are compared with SSL_CIPHER ids.
constexpr uint32_t kRenegotiationScsv = 0x030000FF, kFallbackScsv = 0x03005600;
constexpr uint32_t SSL_SESS_CACHE_SERVER_BIT = 0x2;
// Index into the collected extension array. It has to stay in step with the order of the library's
// extension table, or a different extension would be parsed early.
constexpr size_t TLSEXT_IDX_extended_master_secret = 13;

// The extension array is kept untyped in the stored hello. NULL is returned before a hello is
// stored and again after stage 1 has released it.
TLS_RAW_EXTENSION* hello_exts(const SSL* s) {
    return s->clienthello != nullptr ? static_cast<TLS_RAW_EXTENSION*>(s->clienthello->pre_proc_exts) : nullptr;
}

// The quirk block of a client that breaks with ECDHE-ECDSA: supported
// groups P-256, P-384, P-521; uncompressed points; five signature schemes.
constexpr unsigned char kQuirkyExtensions[34] = {0x00, 0x0A, 0x00, 0x08, 0x00, 0x06, 0x00, 0x17, 0x00, 0x18, 0x00, 0x19,
                                                 0x00, 0x0B, 0x00, 0x02, 0x01, 0x00, 0x00, 0x0D, 0x00, 0x0C, 0x00, 0x0A,
                                                 0x05, 0x01, 0x04, 0x01, 0x02, 0x01, 0x04, 0x03, 0x02, 0x03};

// Recognises the client by the exact bytes behind its first extension, which must be server_name
// (type 0) and is skipped whatever its content. Clients at TLS 1.1 or below are compared with the
// first 18 bytes of the block, later ones with all 34. The length has to match first, so one extra
// or missing extension means no match. It works on a copy of the cursor, so the caller's position
// does not move.
void check_for_quirky_client(SSL* s, const TLS_READ_CURSOR* exts) {
    s->srv.quirky_client = 0;
    TLS_READ_CURSOR tmp = *exts;
    unsigned int type = 0;
    TLS_READ_CURSOR data;
    if (!rpacket_get_net_2(&tmp, &type) || type != 0 || !rpacket_get_length_prefixed_2(&tmp, &data)) return;
    const size_t want = s->client_version <= TLS1_1_VERSION ? 18 : sizeof kQuirkyExtensions;
    if (rpacket_remaining(&tmp) != want) return;
    s->srv.quirky_client = std::memcmp(rpacket_data(&tmp), kQuirkyExtensions, want) == 0 ? 1 : 0;
}

// Compares ids rather than addresses, so two cipher objects describing the same suite count as
// equal.
bool suite_in_list(const VARNEL_PTR_STACK* list, const SSL_CIPHER* c) {
    for (int i = 0; i < VARNEL_sk_count(list); i++)
        if (static_cast<const SSL_CIPHER*>(VARNEL_sk_value(list, i))->id == c->id) return true;
    return false;
}

// Parses the SSLv2-compatible ClientHello body after its version.
int parse_sslv2_hello(SSL* s, TLS_READ_CURSOR* pkt, TLS_HELLO_INFO* h) {
    // The three lengths stand together at the front; the data they describe follows in the same
    // order: suites, session id, challenge. They must use up the message exactly.
    unsigned int ciphersuite_len = 0, session_id_len = 0, challenge_len = 0;
    if (!rpacket_get_net_2(pkt, &ciphersuite_len) || !rpacket_get_net_2(pkt, &session_id_len) ||
        !rpacket_get_net_2(pkt, &challenge_len)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_RECORD_LENGTH_MISMATCH);
        return 0;
    }
    // Checked before the id is copied into the fixed array in the hello.
    if (session_id_len > SSL_MAX_SSL_SESSION_ID_LENGTH) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    TLS_READ_CURSOR challenge;
    if (!rpacket_get_sub_packet(pkt, &h->ciphersuites, ciphersuite_len) ||
        !rpacket_copy_bytes(pkt, h->session_id, session_id_len) ||
        !rpacket_get_sub_packet(pkt, &challenge, challenge_len) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_RECORD_LENGTH_MISMATCH);
        return 0;
    }
    h->session_id_len = session_id_len;
    // The challenge is right-aligned in the random; a longer one is cut.
    const size_t n = challenge_len > SSL3_RANDOM_SIZE ? SSL3_RANDOM_SIZE : challenge_len;
    // Zeroing first provides the padding on the left. A 16-byte challenge gives n = 16 and fills
    // bytes 16 to 31 of the random, leaving 0 to 15 zero; a 40-byte one gives n = 32 and just its
    // first 32 bytes are used.
    std::memset(h->random, 0, sizeof h->random);
    std::memcpy(h->random + SSL3_RANDOM_SIZE - n, rpacket_data(&challenge), n);
    // The SSLv2 form has neither a compression list nor extensions. A single null method is filled
    // in so that the later compression check passes, and the extension block is made empty.
    h->compressions_len = 1;
    h->compressions[0] = 0;
    rpacket_init(&h->extensions, nullptr, 0);
    return 1;
}

int parse_hello_body(SSL* s, TLS_READ_CURSOR* pkt, TLS_HELLO_INFO* h, bool* wants_cookie) {
    TLS_READ_CURSOR sid, cookie, comp;
    if (!rpacket_copy_bytes(pkt, h->random, SSL3_RANDOM_SIZE) || !rpacket_get_length_prefixed_1(pkt, &sid) ||
        rpacket_remaining(&sid) > SSL_MAX_SSL_SESSION_ID_LENGTH) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    // The length was tested above against the size limit of a session id, so the copy stays within
    // that limit.
    h->session_id_len = rpacket_remaining(&sid);
    std::memcpy(h->session_id, rpacket_data(&sid), h->session_id_len);
    if (ssl_is_dtls(s)) {
        if (!rpacket_get_length_prefixed_1(pkt, &cookie)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            return 0;
        }
        // The one-byte length prefix caps the cookie at 255 bytes; the compression list further
        // down is bounded the same way.
        h->dtls_cookie_len = rpacket_remaining(&cookie);
        std::memcpy(h->dtls_cookie, rpacket_data(&cookie), h->dtls_cookie_len);
        // An empty cookie marks the client's opening hello. Parsing stops here because the whole
        // hello will be thrown away and sent again with a cookie; the fields after it are not
        // looked at.
        if ((s->options & SSL_OP_COOKIE_EXCHANGE) && h->dtls_cookie_len == 0) {
            *wants_cookie = true;
            return 1;
        }
    }
    if (!rpacket_get_length_prefixed_2(pkt, &h->ciphersuites) || !rpacket_get_length_prefixed_1(pkt, &comp)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    h->compressions_len = rpacket_remaining(&comp);
    std::memcpy(h->compressions, rpacket_data(&comp), h->compressions_len);
    // The extension block may be missing altogether, as in hellos from old clients. If there are
    // bytes left, they must be one length-prefixed block that ends the message exactly.
    if (rpacket_remaining(pkt) == 0) {
        rpacket_init(&h->extensions, nullptr, 0);
    } else if (!rpacket_get_length_prefixed_2(pkt, &h->extensions) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    return 1;
}

// The extension array is a separate allocation owned by the hello, so it has to go before the
// structure that holds its pointer.
void free_hello(TLS_HELLO_INFO* h) {
    if (h == nullptr) return;
    VARL_free(h->pre_proc_exts);
    VARL_free(h);
}

// Stage 1: callback, version, cookie, suites, session, extensions.
int early_post_process_client_hello(SSL* s) {
    // Returns 1 to go on, 0 after a fatal error and -1 when the application's callback wants to be
    // asked again. On -1 the hello stays stored and the whole function runs again later; that
    // works because the callback comes before any negotiation state is changed.
    TLS_HELLO_INFO* h = s->clienthello;
    using HelloCb = int (*)(SSL*, int*, void*);
    if (s->ctx->client_hello_cb != nullptr) {
        int al = TLS_AD_INTERNAL_ERROR;
        const int r = tamzel::call(reinterpret_cast<HelloCb>(s->ctx->client_hello_cb), s, &al,
                                   s->ctx->client_hello_cb_arg);
        if (r == -1) {
            s->rwstate = RW_HELLO_CB;
            return -1;
        }
        if (r != 1) {
            SSLfatal(s, al, SSL_R_CALLBACK_FAILED);
            return 0;
        }
    }
    std::memcpy(s->s3.client_random, h->random, SSL3_RANDOM_SIZE);
    if (h->isv2) {
        // An SSLv2-format hello must still ask for a 3.x version: 0x0301 has major byte 3 and
        // passes, while 0x0002 asks for SSLv2 itself and is refused.
        if (h->legacy_version == 0x0002 || (h->legacy_version >> 8) != 3) {
            SSLfatal(s, TLS_AD_PROTOCOL_VERSION, SSL_R_UNKNOWN_PROTOCOL);
            return 0;
        }
        s->client_version = static_cast<int>(h->legacy_version);
    }
    const bool dtls = ssl_is_dtls(s);
    int reason = 0;
    // Filled in by version selection and handed to ssl_make_hello_random at the end of this stage,
    // so that the server random can carry the downgrade mark of RFC 8446 4.1.3.
    s->srv.dgrd = 0;
    // Stream TLS picks its version at once. A DTLS method with a fixed version just checks that
    // the client is not below it, and the any-version DTLS method waits until the cookie has been
    // checked.
    if (!dtls) {
        reason = ssl_pick_server_version(s, static_cast<int>(h->legacy_version), hello_exts(s), &s->srv.dgrd);
    } else if (s->method->version != DTLS_ANY_VERSION &&
               ssl_version_cmp(s, static_cast<int>(h->legacy_version), s->version) < 0) {
        reason = SSL_R_VERSION_TOO_LOW;
    }
    if (reason != 0) {
        // The alert goes out in the client's version, but never below TLS
        // 1.0: SSL 3.0 has no protocol_version (RFC 8446 D.5, RFC 5246 E).
        if (ssl_is_first_handshake(s)) {
            s->client_version = static_cast<int>(h->legacy_version);
            s->version = s->client_version < TLS1_VERSION ? TLS1_VERSION : s->client_version;
        }
        SSLfatal(s, TLS_AD_PROTOCOL_VERSION, reason);
        return 0;
    }
    // Keys change right after this exchange in TLS 1.3, so the ClientHello has to end on a record
    // boundary (RFC 8446 5.1). Bytes left over would straddle the key change.
    if (ssl_is_tls13(s) && RECORD_LAYER_has_unread_records(&s->rlayer)) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
        return 0;
    }
    if (dtls) {
        if (s->options & SSL_OP_COOKIE_EXCHANGE) {
            using CookieCheck = int (*)(SSL*, const unsigned char*, unsigned int);
            bool ok;
            // The application's check takes precedence. Without one, the cookie is compared with
            // the copy that dtls_construct_hello_verify_request stored, so length and content must
            // both match.
            if (s->ctx->app_verify_cookie_cb != nullptr)
                ok = tamzel::call(reinterpret_cast<CookieCheck>(s->ctx->app_verify_cookie_cb), s,
                                  static_cast<const unsigned char*>(h->dtls_cookie),
                                  static_cast<unsigned int>(h->dtls_cookie_len)) != 0;
            else
                ok = h->dtls_cookie_len == s->d1->cookie_len &&
                     std::memcmp(h->dtls_cookie, s->d1->cookie, h->dtls_cookie_len) == 0;
            if (!ok) {
                SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_COOKIE_MISMATCH);
                return 0;
            }
            // Tells the write transition to go on to ServerHello instead of sending another
            // HelloVerifyRequest.
            s->d1->cookie_verified = 1;
        }
        if (s->method->version == DTLS_ANY_VERSION) {
            reason = ssl_pick_server_version(s, static_cast<int>(h->legacy_version), hello_exts(s), &s->srv.dgrd);
            if (reason != 0) {
                s->version = s->client_version;
                SSLfatal(s, TLS_AD_PROTOCOL_VERSION, reason);
                return 0;
            }
        }
    }
    s->hit = 0;
    VARNEL_PTR_STACK* ciphers = nullptr;
    VARNEL_PTR_STACK* scsvs = nullptr;
    // Holds references to the two pointers, not copies, so on every return it releases whatever
    // they point to at that moment. Setting ciphers to null further down is therefore how the list
    // is handed over to the connection.
    struct Lists {
        VARNEL_PTR_STACK*& a;
        VARNEL_PTR_STACK*& b;
        ~Lists() {
            VARNEL_sk_release(a);
            VARNEL_sk_release(b);
        }
    } lists{ciphers, scsvs};
    if (!ssl_cache_cipherlist(s, &h->ciphersuites, h->isv2) ||
        !bytes_to_cipher_list(s, &h->ciphersuites, &ciphers, &scsvs, h->isv2, 1))
        return 0;
    // Cleared for each hello and set again just on evidence in this one. A renegotiation reads the
    // value left by the previous handshake before it gets here.
    s->s3.send_connection_binding = 0;
    for (int i = 0; i < VARNEL_sk_count(scsvs); i++) {
        const auto* c = static_cast<const SSL_CIPHER*>(VARNEL_sk_value(scsvs, i));
        // The signalling suite stands for an empty renegotiation_info extension, which makes sense
        // in an initial handshake only; RFC 5746 3.7 requires a renegotiation carrying it to be
        // aborted.
        if (c->id == kRenegotiationScsv) {
            if (s->renegotiate) {
                SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_SCSV_RECEIVED_WHEN_RENEGOTIATING);
                return 0;
            }
            s->s3.send_connection_binding = 1;
        } else if (c->id == kFallbackScsv && !ssl_at_highest_version(s)) {
            // The client says it is retrying with a lowered version, yet the server could do
            // better. Something between them probably broke the first attempt, so going on would
            // accept a forced downgrade (RFC 7507).
            SSLfatal(s, TLS_AD_INAPPROPRIATE_FALLBACK, SSL_R_INAPPROPRIATE_FALLBACK);
            return 0;
        }
    }
    // TLS 1.3 picks the suite before looking for a session, since a pre-shared key has to fit the
    // suite's hash. Earlier versions choose in stage 2, after the certificate callback, because
    // there the suite depends on the certificates at hand.
    if (ssl_is_tls13(s)) {
        const SSL_CIPHER* c = ssl3_choose_suite(s, ciphers, SSL_get_cipher_stack(s));
        if (c == nullptr) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_CIPHER);
            return 0;
        }
        // HelloRetryRequest already named a suite. The second hello has to lead to the same one,
        // or the transcript begun with its hash would no longer fit.
        if (s->hello_retry_request == HRR_PENDING &&
            (s->s3.new_cipher == nullptr || s->s3.new_cipher->id != c->id)) {
            SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_CIPHER);
            return 0;
        }
        s->s3.new_cipher = c;
    }
    // Parsed ahead of the other extensions because whether a session may be resumed depends on it
    // (RFC 7627 5.3).
    if (!tls_parse_one_extension(s, TLSEXT_IDX_extended_master_secret, EXTCTX_CLIENT_HELLO, hello_exts(s), nullptr,
                                 0))
        return 0;
    if (h->isv2 || (s->new_session && (s->options & SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION))) {
        if (!ssl_get_new_session(s, 1)) return 0;
    } else {
        // 1 means the session is resumed, -1 is a fatal error, and any other result simply means
        // no usable session was found, so a new one is made.
        const int r = ssl_get_prev_session(s, h);
        if (r == 1) {
            s->hit = 1;
        } else if (r == -1) {
            return 0;
        } else if (!ssl_get_new_session(s, 1)) {
            return 0;
        }
    }
    // In TLS 1.3 the client's id identifies no session; it is saved to be echoed by
    // tls_construct_server_hello. In earlier versions a resumed session is accepted just when its
    // suite is among those offered now, since that suite will be reused.
    if (ssl_is_tls13(s)) {
        std::memcpy(s->tmp_session_id, h->session_id, h->session_id_len);
        s->tmp_session_id_len = h->session_id_len;
    } else if (s->hit && (s->session == nullptr || s->session->cipher == nullptr ||
                          !suite_in_list(ciphers, s->session->cipher))) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_REQUIRED_CIPHER_MISSING);
        return 0;
    }
    // Every client has to offer the null method, whatever else it lists, and null is the method
    // the ServerHello will name.
    if (std::memchr(h->compressions, 0, h->compressions_len) == nullptr) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_NO_COMPRESSION_SPECIFIED);
        return 0;
    }
    if (s->options & SSL_OP_SAFARI_ECDHE_ECDSA_BUG) check_for_quirky_client(s, &h->extensions);
    if (!tls_parse_extension_set(s, EXTCTX_CLIENT_HELLO, hello_exts(s), nullptr, 0, 1)) return 0;
    if (!ssl_make_hello_random(s, 1, s->s3.server_random, SSL3_RANDOM_SIZE, s->srv.dgrd)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // No compression method is ever chosen: the library offers none.
    if (ssl_is_tls13(s) && h->compressions_len != 1) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_INVALID_COMPRESSION_ALGORITHM);
        return 0;
    }
    // The list passes to the connection, replacing the one from an earlier hello. A resumed
    // handshake before TLS 1.3 has its suite already and does not need it, so there the list is
    // released on return.
    if (!s->hit || ssl_is_tls13(s)) {
        VARNEL_sk_release(s->peer_ciphers);
        s->peer_ciphers = ciphers;
        ciphers = nullptr;
        if (s->peer_ciphers == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
    }
    if (!s->hit && !tls1_set_server_sigalgs(s)) return 0;
    return 1;
}

}  // namespace

extern "C" {

// Clearing the pointer makes a repeated call harmless and makes hello_exts report that no hello is
// stored.
void ssl_release_client_hello(SSL* s) {
    free_hello(s->clienthello);
    s->clienthello = nullptr;
}

// Does the parsing and leaves every negotiation decision to tls_post_process_client_hello, which
// can pause for callbacks and be entered again. Until the hello is stored in s->clienthello it
// belongs to this function, and each exit after the allocation goes through fail, which frees it.
int tls_process_client_hello(SSL* s, TLS_READ_CURSOR* pkt) {
    if (s->renegotiate == 0 && !ssl_is_first_handshake(s)) {
        if (ssl_is_tls13(s)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return PROCESS_FAILED;
        }
        // A renegotiation is turned down when it is forbidden, when the application has not
        // allowed it, or when the peer never signalled secure renegotiation and the legacy form is
        // not accepted. The refusal is a warning: renegotiate stays 0, so the write transition
        // returns to TLS_STEP_OK and the connection lives on.
        if ((s->options & SSL_OP_NO_RENEGOTIATION) || !(s->options & SSL_OP_ALLOW_CLIENT_RENEGOTIATION) ||
            (!s->s3.send_connection_binding && !(s->options & SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION))) {
            ssl3_raise_alert(s, 1, TLS_AD_NO_RENEGOTIATION);
            return PROCESS_DONE_READING;
        }
        s->renegotiate = 1;
        s->new_session = 1;
    }
    auto* h = static_cast<TLS_HELLO_INFO*>(VARL_zalloc(sizeof(TLS_HELLO_INFO)));
    if (h == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    h->isv2 = RECORD_LAYER_first_is_sslv2(&s->rlayer);
    const auto fail = [&](int result) {
        free_hello(h);
        return result;
    };
    if (h->isv2) {
        unsigned int mt = 0;
        // The SSLv2 form is accepted as the opening message of a connection only, not in a
        // renegotiation or in answer to a HelloRetryRequest.
        if (!ssl_is_first_handshake(s) || s->hello_retry_request != HRR_NONE) {
            SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_UNEXPECTED_MESSAGE);
            return fail(PROCESS_FAILED);
        }
        // In this format the message type is still the first byte of the body, ahead of the
        // version, so it is consumed here.
        if (!rpacket_get_1(pkt, &mt) || mt != kSslv2ClientHello) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return fail(PROCESS_FAILED);
        }
    }
    unsigned int legacy = 0;
    if (!rpacket_get_net_2(pkt, &legacy)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_TOO_SHORT);
        return fail(PROCESS_FAILED);
    }
    h->legacy_version = legacy;
    bool wants_cookie = false;
    if (h->isv2 ? !parse_sslv2_hello(s, pkt, h) : !parse_hello_body(s, pkt, h, &wants_cookie))
        return fail(PROCESS_FAILED);
    // The hello is dropped without leaving a trace in the connection. cookie_verified is still
    // unset, so the next write step is HelloVerifyRequest.
    if (wants_cookie) return fail(PROCESS_DONE_READING);
    TLS_RAW_EXTENSION* exts = nullptr;
    if (!tls_collect_extensions(s, &h->extensions, EXTCTX_CLIENT_HELLO, &exts, &h->pre_proc_exts_len, 1))
        return fail(PROCESS_FAILED);
    h->pre_proc_exts = exts;
    // After a HelloRetryRequest or in a renegotiation a hello may still be stored; it is released
    // before the new one takes its place and ownership passes to the connection.
    ssl_release_client_hello(s);
    s->clienthello = h;
    return PROCESS_NEEDS_POST_PROCESS;
}

int tls_handle_status_request(SSL* s) {
    // Reset first, so every early return below means that no CertificateStatus will be sent.
    s->ext.status_expected = 0;
    using StatusCb = int (*)(SSL*, void*);
    const SSL_CERT_SLOT* slot = chosen_slot(s);
    if (s->ext.status_type == -1 || s->ctx->ext.status_cb == nullptr || slot == nullptr) return 1;
    // The callback may ask for the current certificate to find the matching OCSP response, so the
    // slot chosen for this handshake is made current before the call.
    if (!ssl_cert_make_current(&s->cert, static_cast<size_t>(s->s3.cert_slot))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    const int r = tamzel::call(reinterpret_cast<StatusCb>(s->ctx->ext.status_cb), s, s->ctx->ext.status_arg);
    // 0 accepts the request, but a status is announced just when a response was actually set; 3
    // declines quietly; any other value ends the handshake.
    if (r == 0) {
        if (s->ext.ocsp_resp != nullptr) s->ext.status_expected = 1;
        return 1;
    }
    if (r == 3) return 1;
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_CLIENTHELLO_TLSEXT);
    return 0;
}

int tls_handle_alpn(SSL* s) {
    using AlpnCb = int (*)(SSL*, const unsigned char**, unsigned char*, const unsigned char*, unsigned int, void*);
    const unsigned char* selected = nullptr;
    unsigned char selected_len = 0;
    // Starts as 3, the value for no choice, so a missing callback or a client that offered no
    // protocols is treated like a callback that declined.
    int r = 3;
    if (s->ctx->ext.alpn_select_cb != nullptr && s->s3.alpn_proposed != nullptr)
        r = tamzel::call(reinterpret_cast<AlpnCb>(s->ctx->ext.alpn_select_cb), s, &selected, &selected_len,
                         static_cast<const unsigned char*>(s->s3.alpn_proposed),
                         static_cast<unsigned int>(s->s3.alpn_proposed_len), s->ctx->ext.alpn_select_cb_arg);
    if (r == 0) {
        if (!ssl_replace_bytes(&s->s3.alpn_selected, &s->s3.alpn_selected_len, selected, selected_len)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return 0;
        }
        // ALPN replaces NPN when both were offered. Clearing the flag also stops the read
        // transition from waiting for a NextProto message.
        s->s3.npn_seen = 0;
        SSL_SESSION* sess = s->session;
        // Early data was sent under the protocol remembered in the session, so it is refused when
        // the protocol chosen now differs or the session has none. A new session records the
        // choice for later comparison; a resumed one is left as it was.
        if (sess != nullptr && (sess->ext.alpn_selected == nullptr || sess->ext.alpn_selected_len != selected_len ||
                                std::memcmp(sess->ext.alpn_selected, selected, selected_len) != 0)) {
            s->ext.early_data_ok = 0;
            if (!s->hit) {
                if (!ssl_replace_bytes(&sess->ext.alpn_selected, &sess->ext.alpn_selected_len, selected, selected_len)) {
                    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                    return 0;
                }
            }
        }
        return 1;
    }
    if (r != 3) {
        SSLfatal(s, TLS_AD_NO_APPLICATION_PROTOCOL, SSL_R_NO_APPLICATION_PROTOCOL);
        return 0;
    }
    // No protocol is in use now although the session had one. That counts as a change too, so
    // early data is refused.
    if (s->session != nullptr && s->session->ext.alpn_selected != nullptr) s->ext.early_data_ok = 0;
    return 1;
}

// Runs in three stages named by wst, each returning its own value when a callback asks to wait, so
// a later call resumes there without repeating finished stages. The stored hello is gone after the
// first stage; the others work from what that stage left in the connection.
int tls_post_process_client_hello(SSL* s, int wst) {
    if (wst == WORK_PENDING_1) {
        const int r = early_post_process_client_hello(s);
        if (r == -1) return WORK_PENDING_1;
        ssl_release_client_hello(s);
        if (r == 0) return WORK_FAILED;
        wst = WORK_PENDING_2;
    }
    if (wst == WORK_PENDING_2) {
        if (!s->hit || ssl_is_tls13(s)) {
            // Asked before the suite is chosen, because the callback may install certificates and
            // these decide which suites can be used. A negative result pauses in this stage; 0 is
            // fatal.
            if (!s->hit && s->cert->cert_cb != nullptr) {
                const int rv = tamzel::call(s->cert->cert_cb, s, s->cert->cert_cb_arg);
                if (rv == 0) {
                    SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_CERT_CB_ERROR);
                    return WORK_FAILED;
                }
                if (rv < 0) {
                    s->rwstate = RW_CERT_LOOKUP;
                    return WORK_PENDING_2;
                }
                s->rwstate = RW_NOTHING;
            }
            if (!ssl_is_tls13(s)) {
                const SSL_CIPHER* c = ssl3_choose_suite(s, s->peer_ciphers, SSL_get_cipher_stack(s));
                if (c == nullptr) {
                    SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_NO_SHARED_CIPHER);
                    return WORK_FAILED;
                }
                s->s3.new_cipher = c;
            }
            if (!s->hit) {
                // Needs the suite from above, as the signature algorithm has to fit its
                // authentication. A resumed session signs nothing and skips this.
                if (!tls_choose_sigalg(s, 1)) return WORK_FAILED;
                using NotResumableCb = int (*)(SSL*, int);
                // The application is told whether the key exchange is ephemeral. If it declares
                // the session not resumable, no ticket is offered, because the ticket would make
                // it resumable.
                if (s->not_resumable_session_cb != nullptr) {
                    const int dhe = (s->s3.new_cipher->kx_mask & (SSL_kDHE | SSL_kECDHE)) != 0;
                    if (tamzel::call(reinterpret_cast<NotResumableCb>(s->not_resumable_session_cb), s, dhe))
                        s->ext.ticket_expected = 0;
                }
            }
        } else if (s->session != nullptr) {
            // A resumed handshake before TLS 1.3 keeps the session's suite, which stage 1 found
            // among those the client offered.
            s->s3.new_cipher = s->session->cipher;
        }
        // Comes after certificate selection, since a status can be given just for the certificate
        // that will be sent.
        if (!tls_handle_status_request(s)) return WORK_FAILED;
        if (!ssl_is_tls13(s) && !tls_handle_alpn(s)) return WORK_FAILED;
        wst = WORK_PENDING_3;
    }
    // The SRP user named in the ClientHello (RFC 5054 2.5.1.3).
    if ((s->s3.new_cipher->kx_mask & SSL_kSRP) != 0 && ssl_srp_view(s)->username_cb != nullptr) {
        // An SRP suite was chosen but the client named no user. Without a user there is no salt or
        // verifier to build the key exchange from.
        if (ssl_srp_view(s)->login == nullptr) {
            SSLfatal(s, TLS_AD_UNKNOWN_PSK_IDENTITY, SSL_R_PSK_IDENTITY_NOT_FOUND);
            return WORK_FAILED;
        }
        int al = TLS_AD_UNRECOGNIZED_NAME_SRV;
        // A negative result means the lookup is still running. Coming back in the third stage
        // avoids asking the status and ALPN callbacks again.
        const int r = ssl_srp_server_param_for_user(s, &al);
        if (r < 0) {
            s->rwstate = RW_CERT_LOOKUP;
            return WORK_PENDING_3;
        }
        if (r == 2) {
            SSLfatal(s, al, al == TLS_AD_UNKNOWN_PSK_IDENTITY ? SSL_R_PSK_IDENTITY_NOT_FOUND
                                                              : SSL_R_CLIENTHELLO_TLSEXT);
            return WORK_FAILED;
        }
    }
    return WORK_STOP;
}

}  // extern "C"

// ---- server messages ----

namespace {

constexpr int kNamedCurve = 3;
constexpr size_t kMaxPskHint = 256;
constexpr int RSA_PKCS1_PSS_PADDING_MODE = 6, RSA_PSS_SALTLEN_DIGEST_LEN = -1;
constexpr int EVP_PKEY_RSA_PSS_NID = 912;

int internal_error(SSL* s) {
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return CONSTRUCT_FAILED;
}

// Signs the client random, the server random and `params`.
int sign_key_exchange(SSL* s, WPACKET* pkt, const unsigned char* params, size_t paramlen) {
    // The signed data is copied out before anything more is written (the
    // packet's buffer may move).
    unsigned char* tbs = nullptr;
    // Including both randoms ties the parameters to this handshake, so a signature recorded
    // earlier cannot be replayed in another one. The buffer is allocated by the call and freed
    // here.
    const int tbslen = construct_key_exchange_tbs(s, &tbs, params, paramlen);
    if (tbslen == 0) return CONSTRUCT_FAILED;
    const int r = tls_sign_with_chosen_sigalg(s, pkt, tbs, static_cast<size_t>(tbslen));
    VARL_free(tbs);
    return r;
}

}  // namespace

extern "C" {

// Writes the scheme code where the protocol version has one, then a two-byte length and the
// signature made with the chosen slot's private key. Errors are reported here, so callers merely
// pass the result on.
int tls_sign_with_chosen_sigalg(SSL* s, WPACKET* pkt, const unsigned char* tbs, size_t tbslen) {
    const TLS_SIGALG_ROW* lu = s->s3.sigalg;
    const SSL_CERT_SLOT* slot = chosen_slot(s);
    const EVP_MD* digest = nullptr;
    if (lu == nullptr || slot == nullptr || slot->privatekey == nullptr || !tls1_sigalg_digest(s->ctx, lu, &digest))
        return internal_error(s);
    // Schemes such as Ed25519 hash internally and have no separate digest; md is then null.
    const char* md = digest != nullptr ? EVP_MD_name_of(digest) : nullptr;
    const bool pss = lu->sig == EVP_PKEY_RSA_PSS_NID;
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) && !WPACKET_put_bytes_u16(pkt, lu->sigalg))
        return internal_error(s);
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    if (ctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return CONSTRUCT_FAILED;
    }
    EVP_PKEY_CTX* pctx = nullptr;
    int ok = CONSTRUCT_FAILED;
    size_t siglen = 0;
    unsigned char* sig = nullptr;
    // The one-shot sign is called twice. With a null buffer it gives the largest possible size,
    // which is reserved in the packet; the second call writes there and sets siglen to the real
    // size, and just that much is claimed. A P-256 ECDSA signature may reserve 72 bytes and use
    // 70. PSS needs a salt as long as the digest (RFC 8446 4.2.3).
    if (EVP_DigestSignStart_ex(ctx, &pctx, md, s->ctx->libctx, s->ctx->propq, slot->privatekey, nullptr) <= 0 ||
        (pss && (EVP_PKEY_CTX_choose_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING_MODE) <= 0 ||
                 EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST_LEN) <= 0)) ||
        EVP_DigestSignOneShot(ctx, nullptr, &siglen, tbs, tbslen) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
    } else if (!WPACKET_sub_reserve(pkt, siglen, &sig, 2) ||
               EVP_DigestSignOneShot(ctx, sig, &siglen, tbs, tbslen) <= 0 ||
               !WPACKET_sub_claim_bytes(pkt, siglen, &sig, 2)) {
        internal_error(s);
    } else {
        ok = CONSTRUCT_DONE;
    }
    EVP_MD_CTX_dispose(ctx);
    return ok;
}

int tls_construct_server_hello(SSL* s, WPACKET* pkt) {
    // HelloRetryRequest uses the ServerHello layout and is told apart by its fixed random. It
    // takes the TLS 1.3 form, with the version field frozen at TLS 1.2; the real version travels
    // in an extension.
    const bool hrr = s->hello_retry_request == HRR_PENDING;
    const bool tls13_form = ssl_is_tls13(s) || hrr;
    const int version = tls13_form ? TLS1_2_VERSION : s->version;
    if (!WPACKET_put_bytes_u16(pkt, static_cast<uint64_t>(version)) ||
        !WPACKET_append_bytes(pkt, hrr ? kHrrRandom : s->s3.server_random, SSL3_RANDOM_SIZE))
        return internal_error(s);
    SSL_SESSION* sess = s->session;
    // Without server-side caching the id could not be looked up later, so an empty one is sent to
    // tell the client the session cannot be resumed by id.
    if (sess != nullptr && !s->hit && !(s->session_ctx->session_cache_mode & SSL_SESS_CACHE_SERVER_BIT))
        sess->session_id_length = 0;
    // The TLS 1.3 form echoes the id the client sent; the older form sends the server's own
    // session id.
    const unsigned char* sid = tls13_form ? s->tmp_session_id : (sess != nullptr ? sess->session_id : nullptr);
    const size_t sl = tls13_form ? s->tmp_session_id_len : (sess != nullptr ? sess->session_id_length : 0);
    if (sl > SSL_MAX_SSL_SESSION_ID_LENGTH || s->s3.new_cipher == nullptr) return internal_error(s);
    size_t codelen = 0;
    const unsigned int ctx = hrr ? EXTCTX_TLS1_3_HELLO_RETRY_REQUEST
                                 : (ssl_is_tls13(s) ? EXTCTX_TLS1_3_SERVER_HELLO : EXTCTX_TLS1_2_SERVER_HELLO);
    if (!WPACKET_sub_append_bytes(pkt, sid, sl, 1) ||
        !tamzel::call(s->method->cipher_to_code, s->s3.new_cipher, pkt, &codelen) || !WPACKET_put_bytes_u8(pkt, 0))
        return internal_error(s);
    if (!tls_construct_extensions(s, pkt, ctx, nullptr, 0)) return CONSTRUCT_FAILED;
    // After a HelloRetryRequest the second hello negotiates again from scratch, so the session is
    // dropped and the first hello is replaced in the transcript by its hash (RFC 8446 4.4.1).
    // Otherwise, when no client certificate can be requested, nobody will need the raw records and
    // they are folded into the running hash now.
    if (hrr) {
        SSL_SESSION_release(s->session);
        s->session = nullptr;
        s->hit = 0;
        if (!tls13_restart_transcript_with_hash(s, nullptr, 0, nullptr, 0)) return CONSTRUCT_FAILED;
    } else if (!(s->verify_mode & SSL_VERIFY_PEER_BIT) && !ssl3_digest_cached_records(s, 0)) {
        return CONSTRUCT_FAILED;
    }
    return CONSTRUCT_DONE;
}

int tls_construct_server_certificate(SSL* s, WPACKET* pkt) {
    const SSL_CERT_SLOT* slot = chosen_slot(s);
    if (slot == nullptr || slot->x509 == nullptr) return internal_error(s);
    // The request context of a server's certificate in TLS 1.3 is empty, written as a zero length
    // byte.
    if (ssl_is_tls13(s) && !WPACKET_put_bytes_u8(pkt, 0)) return internal_error(s);
    return ssl3_output_cert_chain(s, pkt, slot) ? CONSTRUCT_DONE : CONSTRUCT_FAILED;
}

// One byte for the status type, then the response behind a three-byte length.
int tls_construct_cert_status_body(SSL* s, WPACKET* pkt) {
    if (!WPACKET_put_bytes_u8(pkt, static_cast<uint64_t>(s->ext.status_type)) ||
        !WPACKET_sub_append_bytes(pkt, s->ext.ocsp_resp, s->ext.ocsp_resp_len, 3))
        return internal_error(s);
    return CONSTRUCT_DONE;
}

int tls_construct_cert_status_message(SSL* s, WPACKET* pkt) { return tls_construct_cert_status_body(s, pkt); }

namespace {

// An unsigned big-endian number with a length prefix, after `pad` zero bytes.
bool put_number(WPACKET* pkt, const BIGNUM* n, size_t lenbytes, size_t pad) {
    // Bits are rounded up to whole bytes: 9 bits give (9 + 7) / 8 = 2, and the number zero gives
    // an empty field. The length prefix covers the padding as well.
    const size_t len = static_cast<size_t>(BN_bit_length(n) + 7) / 8;
    unsigned char* out = nullptr;
    if (!WPACKET_sub_claim_bytes(pkt, pad + len, &out, lenbytes)) return false;
    std::memset(out, 0, pad);
    BN_to_bytes_be(n, out + pad);
    return true;
}

// DHE parameters (RFC 5246 7.4.3): automatic ones, the set's own or the
// callback's; an ephemeral key from them, kept for ClientKeyExchange.
bool ske_dhe_params(SSL* s, WPACKET* pkt) {
    EVP_PKEY* params = nullptr;
    bool owned = false;
    // Sources are tried in a fixed order: automatic, configured, callback. owned records whether
    // the parameters have to be released at the end; the configured ones belong to the certificate
    // store and must survive this handshake.
    if (s->cert->dh_tmp_auto != 0) {
        params = ssl_choose_auto_dh_params(s);
        owned = true;
        if (params == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return false;
        }
    } else if (s->cert->dh_tmp != nullptr) {
        params = s->cert->dh_tmp;
    } else if (s->cert->dh_tmp_cb != nullptr) {
        using DhCb = DH* (*)(SSL*, int, int);
        DH* dh = tamzel::call(reinterpret_cast<DhCb>(s->cert->dh_tmp_cb), s, 0, 1024);
        params = dh != nullptr ? EVP_PKEY_new() : nullptr;
        owned = true;
        // The callback keeps its parameters; the key takes a reference of its own.
        if (params == nullptr || !EVP_PKEY_attach_DH(params, dh)) {
            EVP_PKEY_release(params);
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
            return false;
        }
    }
    if (params == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_MISSING_TMP_DH_KEY);
        return false;
    }
    bool ok = false;
    BIGNUM* p = nullptr;
    BIGNUM* g = nullptr;
    BIGNUM* pub = nullptr;
    // Parameters are measured against the security level before a key is generated from them. A
    // temporary key already present means an earlier exchange was not completed, and it must not
    // be overwritten.
    if (!ssl_run_security_callback(s, SSL_SECOP_TMP_DH, EVP_PKEY_query_security_bits(params), 0, params)) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_DH_KEY_TOO_SMALL);
    } else if (s->s3.tmp_pkey != nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if ((s->s3.tmp_pkey = ssl_generate_key_like(s, params)) == nullptr) {
        // reported where it failed
    } else if (!EVP_PKEY_query_bn_param(s->s3.tmp_pkey, "p", &p) ||
               !EVP_PKEY_query_bn_param(s->s3.tmp_pkey, "g", &g) ||
               !EVP_PKEY_query_bn_param(s->s3.tmp_pkey, "pub", &pub)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else {
        // The public value fills the prime's length (RFC 5246 8.1.2).
        const int plen = (BN_bit_length(p) + 7) / 8, ylen = (BN_bit_length(pub) + 7) / 8;
        // For a 2048-bit prime plen is 256. A public value of 2040 bits has ylen 255, so one zero
        // byte is put in front. Prime and generator go out without padding.
        ok = put_number(pkt, p, 2, 0) && put_number(pkt, g, 2, 0) &&
             put_number(pkt, pub, 2, static_cast<size_t>(plen > ylen ? plen - ylen : 0));
        if (!ok) SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    }
    // The three numbers were fetched for writing only. The ephemeral key stays in s->s3.tmp_pkey
    // for tls_process_cke_dhe.
    BN_destroy(p);
    BN_destroy(g);
    BN_destroy(pub);
    if (owned) EVP_PKEY_release(params);
    return ok;
}

}  // namespace

// Writes the optional PSK hint, then the parameters of the key exchange, then a signature over
// them where the suite authenticates with a certificate. The order of the branches matters for PSK
// suites, which have written their hint before their own parameters follow.
int tls_construct_server_key_exchange(SSL* s, WPACKET* pkt) {
    const SSL_CIPHER* c = s->s3.new_cipher;
    if (c == nullptr) return internal_error(s);
    const uint32_t k = c->kx_mask, a = c->auth_mask;
    size_t start = 0;
    // Remembers an offset instead of a pointer, because the packet's buffer may move while it
    // grows.
    if (!WPACKET_bytes_written(pkt, &start)) return internal_error(s);
    if (k & SSL_PSK) {
        const char* hint = s->cert->psk_identity_hint;
        // A suite that sends this message without a configured hint writes a zero-length one,
        // since the field itself is mandatory.
        const size_t len = hint != nullptr ? std::strlen(hint) : 0;
        if (len > kMaxPskHint || !WPACKET_sub_append_bytes(pkt, hint, len, 2)) return internal_error(s);
    }
    if (k & (SSL_kPSK | SSL_kRSAPSK)) {
        // the hint is all
    } else if (k & (SSL_kECDHE | SSL_kECDHEPSK)) {
        if (s->s3.tmp_pkey != nullptr) return internal_error(s);
        const uint16_t group = tls1_shared_group_at(s, -2);
        if (group == 0) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_UNSUPPORTED_ELLIPTIC_CURVE);
            return CONSTRUCT_FAILED;
        }
        s->s3.group_id = group;
        s->s3.tmp_pkey = ssl_generate_pkey_group(s, group);
        if (s->s3.tmp_pkey == nullptr) return CONSTRUCT_FAILED;
        unsigned char* point = nullptr;
        const size_t plen = EVP_PKEY_get_encoded_pubkey(s->s3.tmp_pkey, &point);
        if (plen == 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EC_LIB);
            return CONSTRUCT_FAILED;
        }
        // The group code takes two bytes, written as a zero and the low byte, which is why codes
        // above 0xFF are refused. For X25519, code 29, the parameters start with the bytes 03 00
        // 1D, followed by the point behind a one-byte length.
        const bool ok = group <= 0xFF && WPACKET_put_bytes_u8(pkt, kNamedCurve) && WPACKET_put_bytes_u8(pkt, 0) &&
                        WPACKET_put_bytes_u8(pkt, group) && WPACKET_sub_append_bytes(pkt, point, plen, 1);
        VARL_free(point);
        if (!ok) return internal_error(s);
    } else if (k & (SSL_kDHE | SSL_kDHEPSK)) {
        if (!ske_dhe_params(s, pkt)) return CONSTRUCT_FAILED;
    } else if (k & SSL_kSRP) {
        const TLS_SRP_STATE& st = *ssl_srp_view(s);
        if (st.N == nullptr || st.g == nullptr || st.s == nullptr || st.B == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_CANT_FIND_SRP_SERVER_PARAM);
            return CONSTRUCT_FAILED;
        }
        // The salt has a one-byte length, the other SRP values two bytes (RFC 5054 2.5.3).
        if (!put_number(pkt, st.N, 2, 0) || !put_number(pkt, st.g, 2, 0) || !put_number(pkt, st.s, 1, 0) ||
            !put_number(pkt, st.B, 2, 0))
            return internal_error(s);
    } else {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_UNKNOWN_KEY_EXCHANGE_TYPE);
        return CONSTRUCT_FAILED;
    }
    // Anonymous suites, suites authenticated by SRP alone and PSK suites have no certificate key
    // to sign with, so the message ends after the parameters.
    if ((a & (SSL_aNULL | SSL_aSRP)) || (k & SSL_PSK)) return CONSTRUCT_DONE;
    if (s->s3.sigalg == nullptr) {
        // Our own missing choice: an internal error, not a decode error.
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    size_t end = 0;
    if (!WPACKET_bytes_written(pkt, &end)) return internal_error(s);
    // The parameters are the last end - start bytes written, so they begin that far before the
    // current position. For X25519 that is 1 + 2 + 1 + 32 = 36 bytes. The base address is read
    // only now, after the last write that could have moved the buffer.
    const unsigned char* base =
        pkt->staticbuf != nullptr ? pkt->staticbuf : reinterpret_cast<const unsigned char*>(pkt->buf->data);
    return sign_key_exchange(s, pkt, base + pkt->curr - (end - start), end - start);
}

int tls_construct_certificate_request(SSL* s, WPACKET* pkt) {
    if (ssl_is_tls13(s)) {
        // Each post-handshake request gets a fresh random 32-byte context, which the client has to
        // return and tls_process_client_certificate compares. The handshake digest is restored so
        // that this exchange is hashed as a continuation of the main handshake. Within the
        // handshake the context is empty, a zero byte.
        if (s->post_handshake_auth == PHA_REQUEST_PENDING) {
            VARL_free(s->pha_context);
            s->pha_context_len = 32;
            s->pha_context = static_cast<unsigned char*>(VARL_malloc(32));
            if (s->pha_context == nullptr || RAND_bytes_ex(s->ctx->libctx, s->pha_context, 32, 0) <= 0 ||
                !WPACKET_sub_append_bytes(pkt, s->pha_context, 32, 1)) {
                s->pha_context_len = 0;
                return internal_error(s);
            }
            if (!tls13_restore_handshake_digest_for_pha(s)) return CONSTRUCT_FAILED;
        } else if (!WPACKET_put_bytes_u8(pkt, 0)) {
            return internal_error(s);
        }
        if (!tls_construct_extensions(s, pkt, EXTCTX_TLS1_3_CERTIFICATE_REQUEST, nullptr, 0)) return CONSTRUCT_FAILED;
    } else {
        // Before TLS 1.3 the body is the list of certificate types, then the signature algorithms
        // where the version has them, then the names of the accepted authorities.
        if (!WPACKET_start_sub_packet_len__(pkt, 1) || !ssl3_write_cert_types(s, pkt) || !WPACKET_end_sub(pkt))
            return internal_error(s);
        if (s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) {
            const uint16_t* psigs = nullptr;
            const size_t n = tls12_sigalg_list_for(s, 1, &psigs);
            if (!WPACKET_start_sub_packet_len__(pkt, 2) || !WPACKET_set_sub_flags(pkt, 1) ||
                !tls12_copy_sigalgs(s, pkt, psigs, n) || !WPACKET_end_sub(pkt))
                return internal_error(s);
        }
        if (!construct_ca_names(s, ssl_ca_names_to_send(s), pkt)) return CONSTRUCT_FAILED;
    }
    // The counter backs the client-once test in want_certificate_request; the flag makes the read
    // transition expect a Certificate message.
    s->certreqs_sent++;
    s->s3.cert_request = 1;
    return CONSTRUCT_DONE;
}

int tls_construct_server_hello_done(SSL* s, WPACKET*) {
    // With no certificate requested there will be no CertificateVerify, so the raw records can be
    // folded into the hash. After a request they are kept until ClientKeyExchange has been
    // handled.
    if (!s->s3.cert_request && !ssl3_digest_cached_records(s, 0)) return CONSTRUCT_FAILED;
    return CONSTRUCT_DONE;
}

// RFC 6347 4.2.1: the DTLS 1.0 version whatever is negotiated later.
int dtls_write_hello_verify_body(WPACKET* pkt, const unsigned char* cookie, size_t cookie_len) {
    return WPACKET_put_bytes_u16(pkt, DTLS1_VERSION) && WPACKET_sub_append_bytes(pkt, cookie, cookie_len, 1) ? 1 : 0;
}

int dtls_construct_hello_verify_request(SSL* s, WPACKET* pkt) {
    using CookieGen = int (*)(SSL*, unsigned char*, unsigned int*);
    unsigned int len = 0;
    if (s->ctx->app_gen_cookie_cb == nullptr ||
        tamzel::call(reinterpret_cast<CookieGen>(s->ctx->app_gen_cookie_cb), s,
                     static_cast<unsigned char*>(s->d1->cookie), &len) == 0 ||
        len > SSL_MAX_COOKIE_LENGTH) {
        SSLfatal(s, -1, SSL_R_COOKIE_GEN_CALLBACK_FAILURE);
        return CONSTRUCT_FAILED;
    }
    // Remembered so that the cookie in the next hello can be compared when the application has no
    // verify callback.
    s->d1->cookie_len = len;
    if (!dtls_write_hello_verify_body(pkt, s->d1->cookie, len)) {
        SSLfatal(s, -1, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    return CONSTRUCT_DONE;
}

}  // extern "C"

// ---- the client's messages ----

namespace {

constexpr int RSA_PKCS1_WITH_TLS_PADDING_MODE = 7;
constexpr size_t SSL_MAX_MASTER_KEY_LEN = 48;
constexpr size_t kMaxPskIdentity = 256;

void free_cert(X509* x) { X509_release(x); }

void drop_psk(SSL* s) {
    // The key is wiped with its recorded length, so this has to happen before the length is reset.
    // Clearing both fields lets the function be called again without effect.
    if (s->s3.psk != nullptr) VARL_clear_free(s->s3.psk, s->s3.psklen);
    s->s3.psk = nullptr;
    s->s3.psklen = 0;
}

// The shared secret of an ephemeral key exchange: the peer's value becomes
// a key with our ephemeral key's parameters, derived as server. A TLS 1.2
// DH value is the plain public number, which may be shorter than the prime
// (its leading zero bytes left out): only TLS 1.3 key shares are padded.
int derive_from_peer_value(SSL* s, TLS_READ_CURSOR* value, int param_reason, int pub_reason,
                           int pub_alert = TLS_AD_INTERNAL_ERROR, bool plain_value = false) {
    // Copying the parameters from our ephemeral key fixes the group in which the peer's bytes are
    // read; the client has no say in it.
    EVP_PKEY* peer = EVP_PKEY_new();
    if (peer == nullptr || EVP_PKEY_copy_parameters(peer, s->s3.tmp_pkey) <= 0) {
        EVP_PKEY_release(peer);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, param_reason);
        return 0;
    }
    const int set = plain_value ? EVP_PKEY_set_encoded_pubkey(peer, rpacket_data(value), rpacket_remaining(value)) > 0
                                : tls13_set_peer_share(peer, rpacket_data(value), rpacket_remaining(value));
    if (!set) {
        EVP_PKEY_release(peer);
        SSLfatal(s, pub_alert, pub_reason);
        return 0;
    }
    const int ok = ssl_derive(s, s->s3.tmp_pkey, peer, 1);
    EVP_PKEY_release(peer);
    if (!ok) return 0;
    // The ephemeral key serves one exchange. Releasing it also leaves the field empty, which the
    // ServerKeyExchange constructor demands before it makes a new key.
    EVP_PKEY_release(s->s3.tmp_pkey);
    s->s3.tmp_pkey = nullptr;
    return 1;
}

int tls_process_cke_ecdhe(SSL* s, TLS_READ_CURSOR* pkt) {
    // An empty message would mean the client's key is the one in its certificate. That form of
    // ECDH is not supported, so it is refused apart from a malformed point.
    if (rpacket_remaining(pkt) == 0) {
        SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_MISSING_TMP_ECDH_KEY);
        return 0;
    }
    TLS_READ_CURSOR point;
    if (!rpacket_get_length_prefixed_1(pkt, &point) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (rpacket_remaining(&point) == 0) {  // point<1..2^8-1> (RFC 8422 5.7)
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_ECPOINT);
        return 0;
    }
    if (s->s3.tmp_pkey == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_MISSING_TMP_ECDH_KEY);
        return 0;
    }
    // A value the group cannot take is the client's fault.
    return derive_from_peer_value(s, &point, SSL_R_COPY_PARAMETERS_FAILED, SSL_R_BAD_ECPOINT, TLS_AD_ILLEGAL_PARAMETER);
}

int tls_process_cke_dhe(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR value;
    if (!rpacket_get_length_prefixed_2(pkt, &value) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_DH_PUBLIC_VALUE_LENGTH_IS_WRONG);
        return 0;
    }
    if (s->s3.tmp_pkey == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_MISSING_TMP_DH_KEY);
        return 0;
    }
    // An empty value would mean Diffie-Hellman with the key of the client's certificate, which is
    // not supported either.
    if (rpacket_remaining(&value) == 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_MISSING_TMP_DH_KEY);
        return 0;
    }
    return derive_from_peer_value(s, &value, SSL_R_COPY_PARAMETERS_FAILED, ERR_R_INTERNAL_ERROR, TLS_AD_INTERNAL_ERROR,
                                  true);
}

// RSA: a broken padding or version does not fail here; the decryption
// then yields 48 random bytes and the Finished check fails instead.
int tls_process_cke_rsa(SSL* s, TLS_READ_CURSOR* pkt) {
    EVP_PKEY* key = s->cert != nullptr ? s->cert->pkeys[SSL_PKEY_RSA].privatekey : nullptr;
    if (key == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_MISSING_RSA_CERTIFICATE);
        return 0;
    }
    TLS_READ_CURSOR enc;
    // SSL 3.0 and DTLS1_BAD_VER send the encrypted secret without a length prefix, so the rest of
    // the message is the ciphertext.
    if (s->version == SSL3_VERSION || s->version == DTLS1_BAD_VER) {
        enc = *pkt;
    } else if (!rpacket_get_length_prefixed_2(pkt, &enc) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    auto* pms = static_cast<unsigned char*>(VARL_malloc(SSL_MAX_MASTER_KEY_LEN));
    EVP_PKEY_CTX* ctx = pms != nullptr ? EVP_PKEY_CTX_create_for_key(s->ctx->libctx, key, s->ctx->propq) : nullptr;
    if (ctx == nullptr) {
        VARL_free(pms);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    int ok = 0;
    size_t outlen = SSL_MAX_MASTER_KEY_LEN;
    // The first two bytes of the premaster secret repeat the version the client offered. The
    // decryption checks them against client_version, which exposes an attempt to roll the version
    // back.
    unsigned int client_version = static_cast<unsigned int>(s->client_version);
    unsigned int negotiated = static_cast<unsigned int>(s->version);
    VARL_PARAM params[3] = {VARL_PARAM_make_uint("tls-client-version", &client_version), VARL_PARAM_make_terminator(),
                            VARL_PARAM_make_terminator()};
    // Some clients put the negotiated version there instead; this option lets that value pass too.
    // It takes the place of the first terminator, and the last element still ends the list.
    if (s->options & SSL_OP_TLS_ROLLBACK_BUG) params[1] = VARL_PARAM_make_uint("tls-negotiated-version", &negotiated);
    if (EVP_PKEY_decrypt_start(ctx) <= 0 || EVP_PKEY_CTX_choose_rsa_padding(ctx, RSA_PKCS1_WITH_TLS_PADDING_MODE) <= 0) {
        SSLfatal(s, TLS_AD_DECRYPT_ERROR_SRV, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    if (!EVP_PKEY_CTX_apply_params(ctx, params) ||
        EVP_PKEY_decrypt(ctx, pms, &outlen, rpacket_data(&enc), rpacket_remaining(&enc)) <= 0) {
        SSLfatal(s, TLS_AD_DECRYPT_ERROR_SRV, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    // The TLS padding mode yields 48 bytes whether or not the padding was right, so another length
    // is an internal fault and tells nothing about the client's ciphertext.
    if (outlen != SSL_MAX_MASTER_KEY_LEN) {
        VARNEL_wipe(pms, SSL_MAX_MASTER_KEY_LEN);
        SSLfatal(s, TLS_AD_DECRYPT_ERROR_SRV, SSL_R_DECRYPTION_FAILED);
        goto done;
    }
    ok = ssl_compute_master_secret(s, pms, SSL_MAX_MASTER_KEY_LEN, 0);
done:
    // The premaster secret is wiped on every path, success included: ssl_compute_master_secret was
    // told to leave it to this function.
    VARL_clear_free(pms, SSL_MAX_MASTER_KEY_LEN);
    EVP_PKEY_CTX_release(ctx);
    return ok;
}

// Handles the part common to the PSK suites: reads the identity and leaves the cursor at whatever
// the suite adds behind it, such as a DH value or an encrypted secret. The identity goes into the
// session, the key into s->s3.psk.
int tls_process_cke_psk_preamble(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR identity;
    if (!rpacket_get_length_prefixed_2(pkt, &identity)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    if (rpacket_remaining(&identity) > kMaxPskIdentity) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_DATA_LENGTH_TOO_LONG);
        return 0;
    }
    using PskServerCb = unsigned int (*)(SSL*, const char*, unsigned char*, unsigned int);
    if (s->psk_server_callback == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_PSK_NO_SERVER_CB);
        return 0;
    }
    if (s->session == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    VARL_free(s->session->psk_identity);
    s->session->psk_identity = nullptr;
    if (!rpacket_strndup(&identity, &s->session->psk_identity)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    unsigned char psk[512];
    const unsigned int n = tamzel::call(reinterpret_cast<PskServerCb>(s->psk_server_callback), s,
                                        static_cast<const char*>(s->session->psk_identity),
                                        static_cast<unsigned char*>(psk), static_cast<unsigned int>(sizeof psk));
    int ok = 0;
    // The callback returns the length of the key. More than the 512-byte buffer is an error of the
    // application; 0 means it does not know the identity, which is reported to the client as such.
    if (n > sizeof psk) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    } else if (n == 0) {
        SSLfatal(s, TLS_AD_UNKNOWN_PSK_IDENTITY, SSL_R_PSK_IDENTITY_NOT_FOUND);
    } else {
        drop_psk(s);
        s->s3.psk = static_cast<unsigned char*>(VARL_memdup(psk, n));
        if (s->s3.psk == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        } else {
            s->s3.psklen = n;
            ok = 1;
        }
    }
    // The stack copy of the key is wiped on success and failure alike; the connection keeps its
    // own copy.
    VARNEL_wipe(psk, sizeof psk);
    return ok;
}

}  // namespace

extern "C" {

// Parses the chain, verifies it and stores it in the session. x holds a certificate not yet on the
// stack and sk the stack not yet in the session; the exit path releases whatever the two still
// hold, so each is set to null when ownership passes on.
int tls_process_client_certificate(SSL* s, TLS_READ_CURSOR* pkt) {
    // The client has its keys by now, so plaintext alerts are no longer tolerated.
    s->statem.enc_read_state = ENC_READ_VALID;
    VARNEL_PTR_STACK* sk = VARNEL_sk_create_empty();
    X509* x = nullptr;
    int ret = PROCESS_FAILED;
    const bool tls13 = ssl_is_tls13(s);
    TLS_READ_CURSOR list;
    if (sk == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto done;
    }
    if (tls13) {
        TLS_READ_CURSOR context;
        // In the main handshake the context must be empty. After a post-handshake request it must
        // equal the random value sent, which ties the answer to that request.
        if (!rpacket_get_length_prefixed_1(pkt, &context) ||
            (s->pha_context == nullptr && rpacket_remaining(&context) != 0) ||
            (s->pha_context != nullptr && (rpacket_remaining(&context) != s->pha_context_len ||
                                           std::memcmp(rpacket_data(&context), s->pha_context, s->pha_context_len)))) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_INVALID_CONTEXT);
            goto done;
        }
    }
    if (!rpacket_get_length_prefixed_3(pkt, &list) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        goto done;
    }
    for (size_t chainidx = 0; rpacket_remaining(&list) > 0; chainidx++) {
        TLS_READ_CURSOR der;
        if (!rpacket_get_length_prefixed_3(&list, &der)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH);
            goto done;
        }
        const unsigned char* p = rpacket_data(&der);
        x = varl_x509_from_der_for(&p, static_cast<long>(rpacket_remaining(&der)), s->ctx->libctx, s->ctx->propq);
        if (x == nullptr) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, ERR_R_ASN1_LIB);
            goto done;
        }
        // The parser moves p past what it consumed. If p does not land on the end of the entry,
        // there were extra bytes behind the certificate, and it is refused.
        if (p != rpacket_data(&der) + rpacket_remaining(&der)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_CERT_LENGTH_MISMATCH);
            goto done;
        }
        if (tls13) {
            TLS_READ_CURSOR extensions;
            TLS_RAW_EXTENSION* rawexts = nullptr;
            if (!rpacket_get_length_prefixed_2(&list, &extensions)) {
                SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
                goto done;
            }
            // TLS 1.3 attaches extensions to every certificate. The parser is told the position in
            // the chain and whether this is the last entry, so index 0 is handled as the client's
            // own certificate.
            if (!tls_collect_extensions(s, &extensions, EXTCTX_TLS1_3_CERTIFICATE, &rawexts, nullptr,
                                        chainidx == 0) ||
                !tls_parse_extension_set(s, EXTCTX_TLS1_3_CERTIFICATE, rawexts, x, chainidx,
                                         rpacket_remaining(&list) == 0)) {
                VARL_free(rawexts);
                goto done;
            }
            VARL_free(rawexts);
        }
        if (!VARNEL_sk_append(sk, x)) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            goto done;
        }
        x = nullptr;
    }
    // An empty list is how a TLS client declines. It is accepted unless a certificate is
    // mandatory; SSL 3.0 has no such form. No CertificateVerify will follow, so the raw records
    // are no longer needed.
    if (VARNEL_sk_count(sk) <= 0) {
        if (s->version == SSL3_VERSION) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_NO_CERTIFICATES_RETURNED);
            goto done;
        }
        if ((s->verify_mode & SSL_VERIFY_PEER_BIT) && (s->verify_mode & SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT)) {
            SSLfatal(s, TLS_AD_CERTIFICATE_REQUIRED, SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE);
            goto done;
        }
        if (s->s3.handshake_buffer != nullptr && !ssl3_digest_cached_records(s, 0)) goto done;
    } else {
        if (ssl_verify_received_chain(s, sk) <= 0) {
            SSLfatal(s, ssl_verify_error_to_alert(static_cast<int>(s->verify_result)),
                     SSL_R_CERTIFICATE_VERIFY_FAILED);
            goto done;
        }
        // The public key has to be usable, because CertificateVerify will be checked against it.
        const auto* first = static_cast<const X509*>(VARNEL_sk_value(sk, 0));
        if (X509_PUBKEY_get0(X509_get0_pubkey_info(first)) == nullptr) {
            SSLfatal(s, TLS_AD_HANDSHAKE_FAILURE, SSL_R_UNKNOWN_CERTIFICATE_TYPE);
            goto done;
        }
    }
    if (s->session == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto done;
    }
    // The session may also be held by the cache or another connection. The certificate is
    // therefore recorded in a private copy, and the original stays as it was.
    if (s->post_handshake_auth == PHA_REQUESTED) {
        SSL_SESSION* copy = ssl_session_dup(s->session, 0);
        if (copy == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            goto done;
        }
        SSL_SESSION_release(s->session);
        s->session = copy;
    }
    X509_release(s->session->peer);
    // The first certificate moves out of the list and becomes the peer, and the rest stay as the
    // chain. A list of leaf and one intermediate leaves the leaf in peer and the intermediate
    // alone in peer_chain.
    s->session->peer = static_cast<X509*>(VARNEL_sk_shift(sk));
    tamzel::Stack<X509>::release_all<free_cert>(s->session->peer_chain);
    s->session->peer_chain = sk;
    sk = nullptr;
    if (tls13) {
        size_t len = 0;
        // In TLS 1.3 the client signs the transcript up to and including this message. The hash is
        // saved now, before CertificateVerify itself is added to it.
        if (!ssl3_digest_cached_records(s, 1) ||
            !ssl_handshake_hash(s, s->cert_verify_hash, sizeof s->cert_verify_hash, &len))
            goto done;
        s->cert_verify_hash_len = len;
        // Starting the count again lets new tickets be issued that reflect the authenticated
        // client.
        s->sent_tickets = 0;
    }
    ret = PROCESS_CONTINUE_READING;
done:
    X509_release(x);
    tamzel::Stack<X509>::release_all<free_cert>(sk);
    return ret;
}

namespace {

// The client's SRP value A (RFC 5054 2.6): below N and not zero.
int tls_process_cke_srp(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR a;
    if (!rpacket_get_length_prefixed_2(pkt, &a)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_SRP_A_LENGTH);
        return 0;
    }
    TLS_SRP_STATE* st = ssl_srp_state(s);
    if (st == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    st->A = BN_from_bytes_be(rpacket_data(&a), static_cast<int>(rpacket_remaining(&a)), st->A);
    if (st->A == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BN_LIB);
        return 0;
    }
    // A value that is zero modulo N would make the shared secret independent of the password, so a
    // client could log in without knowing it.
    if (st->N == nullptr || BN_compare_magnitude(st->A, st->N) >= 0 || BN_equals_zero(st->A)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_SRP_PARAMETERS);
        return 0;
    }
    // The name is copied into the session in place of an earlier one, so the user stays known
    // after the handshake state is gone.
    VARL_free(s->session->srp_username);
    s->session->srp_username = st->login != nullptr ? VARL_strdup(st->login) : nullptr;
    if (st->login != nullptr && s->session->srp_username == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return srp_generate_server_master_secret(s);
}

}  // namespace

// PSK suites are handled in two parts: the preamble consumes the identity, then the branch for the
// rest of the suite reads what is left. Whatever fails, the stored PSK is wiped before returning.
// Success asks for post-processing, where the handshake records are settled.
int tls_process_client_key_exchange(SSL* s, TLS_READ_CURSOR* pkt) {
    const uint32_t k = s->s3.new_cipher != nullptr ? s->s3.new_cipher->kx_mask : 0;
    int ok = 0;
    if ((k & SSL_PSK) && !tls_process_cke_psk_preamble(s, pkt)) {
        drop_psk(s);
        return PROCESS_FAILED;
    }
    if (k & SSL_kPSK) {
        // With plain PSK the identity is the whole message, so leftover bytes are an error. No
        // other secret is exchanged, hence the null premaster.
        if (rpacket_remaining(pkt) != 0) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        } else {
            ok = ssl_compute_master_secret(s, nullptr, 0, 0);
        }
    } else if (k & (SSL_kRSA | SSL_kRSAPSK)) {
        ok = tls_process_cke_rsa(s, pkt);
    } else if (k & (SSL_kDHE | SSL_kDHEPSK)) {
        ok = tls_process_cke_dhe(s, pkt);
    } else if (k & (SSL_kECDHE | SSL_kECDHEPSK)) {
        ok = tls_process_cke_ecdhe(s, pkt);
    } else if (k & SSL_kSRP) {
        ok = tls_process_cke_srp(s, pkt);
    } else if (k & SSL_kGOST) {
        ok = tls_process_cke_gost(s, pkt);
    } else if (k & SSL_kGOST18) {
        ok = tls_process_cke_gost18(s, pkt);
    } else {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_UNKNOWN_CIPHER_TYPE);
    }
    if (!ok) {
        drop_psk(s);
        return PROCESS_FAILED;
    }
    return PROCESS_NEEDS_POST_PROCESS;
}

int tls_post_process_client_key_exchange(SSL* s, int) {
    // No CertificateVerify will come, so the raw records can be folded into the running hash and
    // dropped.
    if (s->statem.no_cert_verify || !has_peer_cert(s))
        return ssl3_digest_cached_records(s, 0) ? WORK_CONTINUE : WORK_FAILED;
    if (s->s3.handshake_buffer == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return WORK_FAILED;
    }
    // The records are digested but also kept: which digest the client signs with is known only
    // when its CertificateVerify arrives, and the signature is checked over them.
    return ssl3_digest_cached_records(s, 1) ? WORK_CONTINUE : WORK_FAILED;
}

// The second string is padding that hides the length of the protocol name; it has to be well
// formed but is otherwise ignored.
int tls_process_next_proto(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR proto, padding;
    if (!rpacket_get_length_prefixed_1(pkt, &proto) || !rpacket_get_length_prefixed_1(pkt, &padding) ||
        rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // The earlier value is released and the fields emptied before copying, so an empty name, which
    // is accepted, leaves NULL and 0 and not the old protocol.
    VARL_free(s->ext.npn);
    s->ext.npn = nullptr;
    s->ext.npn_len = 0;
    if (rpacket_remaining(&proto) > 0 && !rpacket_memdup(&proto, &s->ext.npn, &s->ext.npn_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    return PROCESS_CONTINUE_READING;
}

}  // extern "C"
