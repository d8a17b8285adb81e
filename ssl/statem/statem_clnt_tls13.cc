// The client's TLS 1.3 flight: its transitions, the HelloRetryRequest, the
// encrypted extensions, a CertificateRequest (in the handshake and after
// it), what a NewSessionTicket adds in TLS 1.3 and EndOfEarlyData. The
// flows below TLS 1.3 and the messages both share are in statem_clnt.cc.
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/statem_client.h"
#include "varnel/err.h"

namespace {

constexpr int kMtCertificateRequest = 13;

bool middlebox(const SSL* s) { return (s->options & SSL_OP_ENABLE_MIDDLEBOX_COMPAT) != 0; }

// Gives 1, the read transition's sign that the message is accepted; its counterpart for a refusal
// is a plain 0 with the step left as it was.
int set_step(SSL* s, int step) {
    s->statem.step = step;
    return 1;
}

int continue_to(SSL* s, int step) {
    s->statem.step = step;
    return TRANSITION_CONTINUE;
}

}  // namespace

extern "C" {

// ---- transitions ----

int tls13_client_write_transition(SSL* s) {
    TLS_STATE_MACHINE* st = &s->statem;
    // The case is the step just completed and its body picks what is written next. A step with no
    // way forward leaves the switch and ends in the fatal error below.
    switch (st->step) {
    case TLS_STEP_OK:
        // A pending KeyUpdate is written before the machine settles. Its step leads back to
        // TLS_STEP_OK, where the field is tested again.
        if (s->key_update != KEY_UPDATE_NONE) return continue_to(s, TLS_STEP_CLIENT_WRITE_KEY_UPDATE);
        return TRANSITION_FINISHED;
    case TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST:
        // Reached only after the handshake: within one, the server's Certificate still has to be
        // read after its request, so there is nothing to write at this step.
        if (s->post_handshake_auth == PHA_REQUESTED) return continue_to(s, TLS_STEP_CLIENT_WRITE_CERTIFICATE);
        if (s->shutdown & SSL_SENT_SHUTDOWN) return continue_to(s, TLS_STEP_OK);
        break;
    case TLS_STEP_CLIENT_READ_FINISHED:
        // Both states mean that early data was in use, so whether to close it with EndOfEarlyData
        // is settled first. This path goes round the ChangeCipherSpec below.
        if (s->early_data_state == EARLY_WRITE_RETRY || s->early_data_state == EARLY_FINISHED_WRITING)
            return continue_to(s, TLS_STEP_PENDING_EARLY_DATA_END);
        if (middlebox(s) && s->hello_retry_request == HRR_NONE)
            return continue_to(s, TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC);
        return continue_to(s, s->s3.cert_request ? TLS_STEP_CLIENT_WRITE_CERTIFICATE : TLS_STEP_CLIENT_WRITE_FINISHED);
    case TLS_STEP_PENDING_EARLY_DATA_END:
        // Only early data the server accepted is closed with a message. After a rejection the step
        // falls through and the flight goes on as if none had been sent.
        if (s->ext.early_data == EARLY_DATA_ACCEPTED)
            return continue_to(s, TLS_STEP_CLIENT_WRITE_END_OF_EARLY_DATA);
        [[fallthrough]];
    case TLS_STEP_CLIENT_WRITE_END_OF_EARLY_DATA:
    case TLS_STEP_CLIENT_WRITE_CHANGE_CIPHER_SPEC:
        return continue_to(s, s->s3.cert_request ? TLS_STEP_CLIENT_WRITE_CERTIFICATE : TLS_STEP_CLIENT_WRITE_FINISHED);
    case TLS_STEP_CLIENT_WRITE_CERTIFICATE:
        // Any nonzero cert_request makes the client send a Certificate, but only the value 1 adds
        // a CertificateVerify. With another nonzero value Finished follows directly.
        return continue_to(s, s->s3.cert_request == 1 ? TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY
                                                         : TLS_STEP_CLIENT_WRITE_FINISHED);
    case TLS_STEP_CLIENT_WRITE_CERTIFICATE_VERIFY:
        return continue_to(s, TLS_STEP_CLIENT_WRITE_FINISHED);
    case TLS_STEP_CLIENT_READ_KEY_UPDATE:
    case TLS_STEP_CLIENT_WRITE_KEY_UPDATE:
    case TLS_STEP_CLIENT_READ_SESSION_TICKET:
    case TLS_STEP_CLIENT_WRITE_FINISHED:
        return continue_to(s, TLS_STEP_OK);
    default:
        break;
    }
    SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
    return TRANSITION_FAILED;
}

// Checks message type mt against the step reached and moves on only when it is allowed there. A 0
// leaves the step unchanged, and for a plain mismatch no alert is raised here, so that is left to
// the caller.
int tls13_client_read_transition(SSL* s, int mt) {
    TLS_STATE_MACHINE* st = &s->statem;
    switch (st->step) {
    case TLS_STEP_CLIENT_WRITE_CLIENT_HELLO:
        if (mt == SSL3_MT_SERVER_HELLO) return set_step(s, TLS_STEP_CLIENT_READ_SERVER_HELLO);
        break;
    case TLS_STEP_CLIENT_READ_SERVER_HELLO:
        if (mt == SSL3_MT_ENCRYPTED_EXTENSIONS) return set_step(s, TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS);
        break;
    case TLS_STEP_CLIENT_READ_ENCRYPTED_EXTENSIONS:
        // A resumed session is authenticated by its pre-shared key, so the server sends no
        // certificate and Finished must come next. Otherwise a CertificateRequest may come first,
        // but a Certificate is required.
        if (s->hit) {
            if (mt == SSL3_MT_FINISHED) return set_step(s, TLS_STEP_CLIENT_READ_FINISHED);
        } else {
            if (mt == kMtCertificateRequest) return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST);
            if (mt == SSL3_MT_CERTIFICATE) return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE);
        }
        break;
    case TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST:
        if (mt == SSL3_MT_CERTIFICATE) return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE);
        break;
    case TLS_STEP_CLIENT_READ_CERTIFICATE:
        if (mt == SSL3_MT_CERTIFICATE_VERIFY) return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY);
        break;
    case TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY:
        if (mt == SSL3_MT_FINISHED) return set_step(s, TLS_STEP_CLIENT_READ_FINISHED);
        break;
    case TLS_STEP_OK:
        if (mt == SSL3_MT_NEWSESSION_TICKET) return set_step(s, TLS_STEP_CLIENT_READ_SESSION_TICKET);
        if (mt == SSL3_MT_KEY_UPDATE) return set_step(s, TLS_STEP_CLIENT_READ_KEY_UPDATE);
        // Allowed only while the state is PHA_EXT_SENT. Taking a request moves it to
        // PHA_REQUESTED, so a second one is refused for as long as that state lasts.
        if (mt == kMtCertificateRequest && s->post_handshake_auth == PHA_EXT_SENT) {
            s->post_handshake_auth = PHA_REQUESTED;
            // The reply is computed over the handshake transcript followed by this request, so the
            // saved digest has to be back in place before the request is processed. A failure
            // refuses the message.
            if (!tls13_restore_handshake_digest_for_pha(s)) break;
            return set_step(s, TLS_STEP_CLIENT_READ_CERTIFICATE_REQUEST);
        }
        break;
    default:
        break;
    }
    return 0;
}

// ---- the server's messages ----

int tls13_process_hello_retry_request(SSL* s, TLS_READ_CURSOR* extpkt) {
    // The second ClientHello goes out unencrypted, so a write cipher already installed, such as
    // one for early data, must be gone before it is written. Clearing the pointer keeps later code
    // from using the freed context.
    EVP_CIPHER_CTX_dispose(s->enc_write_ctx);
    s->enc_write_ctx = nullptr;
    TLS_RAW_EXTENSION* exts = nullptr;
    if (!tls_collect_extensions(s, extpkt, EXTCTX_TLS1_3_HELLO_RETRY_REQUEST, &exts, nullptr, 1) ||
        !tls_parse_extension_set(s, EXTCTX_TLS1_3_HELLO_RETRY_REQUEST, exts, nullptr, 0, 1)) {
        VARL_free(exts);
        return PROCESS_FAILED;
    }
    VARL_free(exts);
    // With no cookie and the old key still in tmp_pkey, the next ClientHello would equal the first
    // and the exchange could loop, so the retry is refused.
    if (s->ext.tls13_cookie_len == 0 && s->s3.tmp_pkey != nullptr) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_NO_CHANGE_FOLLOWING_HRR);
        return PROCESS_FAILED;
    }
    // TLS 1.3 replaces the first ClientHello in the transcript by its hash. That has to happen
    // before the retry request, header included, is added; in the other order the request would be
    // swallowed by the hash.
    if (!tls13_restart_transcript_with_hash(s, nullptr, 0, nullptr, 0) ||
        !ssl3_finish_mac(s, reinterpret_cast<const unsigned char*>(s->init_buf->data), s->init_num + SSL3_HM_HEADER_LENGTH))
        return PROCESS_FAILED;
    return PROCESS_DONE_READING;
}

int tls_process_encrypted_extensions(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR block;
    // The length prefix must cover the rest of the message exactly, so trailing bytes are refused
    // as well as a short block.
    if (!rpacket_as_length_prefixed(pkt, 2, &block)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    TLS_RAW_EXTENSION* exts = nullptr;
    // The collected array is allocated here and freed below on both outcomes; it is not needed
    // once the set has been parsed.
    const bool ok = tls_collect_extensions(s, &block, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, &exts, nullptr, 1) &&
                    tls_parse_extension_set(s, EXTCTX_TLS1_3_ENCRYPTED_EXTENSIONS, exts, nullptr, 0, 1);
    VARL_free(exts);
    return ok ? PROCESS_CONTINUE_READING : PROCESS_FAILED;
}

int tls13_process_certificate_request(SSL* s, TLS_READ_CURSOR* pkt) {
    if (s->shutdown & SSL_SENT_SHUTDOWN) return PROCESS_DONE_READING;
    // State from an earlier request is dropped first. The pointers are cleared at once, so a parse
    // failure further down leaves nothing dangling for a later free.
    VARL_free(s->s3.ctype);
    s->s3.ctype = nullptr;
    s->s3.ctype_len = 0;
    VARL_free(s->pha_context);
    s->pha_context = nullptr;
    s->pha_context_len = 0;
    TLS_READ_CURSOR reqctx, extensions;
    if (!rpacket_get_length_prefixed_1(pkt, &reqctx)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // An empty context, the normal case within the handshake, stays a null pointer with length 0.
    // Only a non-empty one is copied, because the client has to echo it in its Certificate.
    if (rpacket_remaining(&reqctx) != 0 && !rpacket_memdup(&reqctx, &s->pha_context, &s->pha_context_len)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return PROCESS_FAILED;
    }
    if (!rpacket_get_length_prefixed_2(pkt, &extensions)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_LENGTH);
        return PROCESS_FAILED;
    }
    TLS_RAW_EXTENSION* raw = nullptr;
    const bool ok =
        tls_collect_extensions(s, &extensions, EXTCTX_TLS1_3_CERTIFICATE_REQUEST, &raw, nullptr, 1) &&
        tls_parse_extension_set(s, EXTCTX_TLS1_3_CERTIFICATE_REQUEST, raw, nullptr, 0, 1);
    VARL_free(raw);
    if (!ok) return PROCESS_FAILED;
    // Runs after the extensions have been parsed, since the peer's signature algorithms arrive in
    // them.
    if (!tls1_process_sigalgs(s)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, SSL_R_BAD_LENGTH);
        return PROCESS_FAILED;
    }
    if (rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return PROCESS_FAILED;
    }
    // Set only after the whole message has passed its checks; the write transition reads it to
    // choose Certificate and CertificateVerify.
    s->s3.cert_request = 1;
    // During the handshake the certificate goes with the client's flight;
    // after it (post-handshake authentication) it is prepared at once.
    return s->post_handshake_auth != PHA_REQUESTED ? PROCESS_CONTINUE_READING : PROCESS_NEEDS_POST_PROCESS;
}

int tls13_process_ticket_extensions(SSL* s, TLS_READ_CURSOR* pkt) {
    TLS_READ_CURSOR extensions;
    // The extensions are the last field of a ticket, so anything behind them is a decode error.
    if (!rpacket_get_length_prefixed_2(pkt, &extensions) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        return 0;
    }
    TLS_RAW_EXTENSION* raw = nullptr;
    const bool ok = tls_collect_extensions(s, &extensions, EXTCTX_TLS1_3_NEW_SESSION_TICKET, &raw, nullptr, 1) &&
                    tls_parse_extension_set(s, EXTCTX_TLS1_3_NEW_SESSION_TICKET, raw, nullptr, 0, 1);
    VARL_free(raw);
    return ok ? 1 : 0;
}

// Derives the pre-shared key for one ticket from the resumption master secret and the ticket's
// nonce, so tickets with different nonces give different keys from the same secret. The result
// goes straight into the session's master_key.
int tls13_ticket_resumption_key(SSL* s, const TLS_READ_CURSOR* nonce) {
    SSL_SESSION* sess = s->session;
    const EVP_MD* md = ssl_current_handshake_digest(s);
    // A missing digest becomes -1 and shares the error path below. The room check has to precede
    // the derivation, which writes hashsize bytes, 32 for SHA-256 for example, into the session.
    const int hashsize = md != nullptr ? EVP_MD_get_size(md) : -1;
    if (hashsize < 0 || !ssl_session_secret_room(sess, static_cast<size_t>(hashsize))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    static constexpr unsigned char kResumption[] = "resumption";
    // The label goes in without its terminating zero: sizeof counts 11 bytes, 10 are passed.
    if (!tls13_hkdf_expand(s, md, s->tls13_secrets[TLS13_RESUMPTION_MASTER_SECRET], kResumption,
                           sizeof kResumption - 1, rpacket_data(nonce), rpacket_remaining(nonce), sess->master_key,
                           static_cast<size_t>(hashsize), 1))
        return PROCESS_FAILED;
    // The length is set only once the key is written, and the session is offered to the cache
    // last, so it is not cached with a half-made key.
    sess->master_key_length = static_cast<size_t>(hashsize);
    ssl_update_session_cache(s, SSL_SESS_CACHE_CLIENT);
    return PROCESS_DONE_READING;
}

// ---- the client's messages ----

int tls_construct_end_of_early_data(SSL* s, WPACKET*) {
    // EndOfEarlyData has an empty body, so nothing is written to the packet. The work here is the
    // state change, valid only from the two states that lead to this message.
    if (s->early_data_state != EARLY_WRITE_RETRY && s->early_data_state != EARLY_FINISHED_WRITING) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return 0;
    }
    s->early_data_state = EARLY_FINISHED_WRITING;
    return 1;
}

}  // extern "C"
