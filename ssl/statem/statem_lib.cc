// Handshake messages both roles build and check the same way
// (ChangeCipherSpec, Finished, KeyUpdate, certificate lists, CA names, the
// signed data of CertificateVerify and key exchange), the TLS framing of
// outgoing handshake messages and a few shared services.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "internal/statem_impl.h"
#include "varnel/err.h"
#include "varnel/rsa_ctrl.h"

namespace {

using Names = tamzel::Stack<X509_NAME>;

// Passed to Names::release_all, so that releasing a list of CA names frees the names in it as well
// as the list itself.
void free_name(X509_NAME* n) { X509_NAME_release(n); }

// The stack hands over pointers to its elements, which are pointers themselves, hence the extra
// dereference on both sides.
int ca_name_order(const X509_NAME* const* a, const X509_NAME* const* b) { return X509_NAME_compare(*a, *b); }

// Decides by the current state machine step, so the step must still be that of the message being
// sent. Tickets and key updates come after the TLS 1.3 handshake proper; hashing them would alter
// the transcript that a later post-handshake authentication builds on.
bool keeps_out_of_transcript(const SSL* s) {
    const int step = s->statem.step;
    return ssl_is_tls13(s) && (step == TLS_STEP_SERVER_WRITE_SESSION_TICKET ||
                               step == TLS_STEP_SERVER_WRITE_KEY_UPDATE || step == TLS_STEP_CLIENT_WRITE_KEY_UPDATE);
}

// Copies a Finished value to the previous client or server Finished. TLS
// 1.3 keeps the length alone: renegotiation_info, the one reader of the
// bytes, never follows a TLS 1.3 handshake.
bool keep_finished(SSL* s, const unsigned char* md, size_t len, bool client_side) {
    // Tested ahead of the version branch, so the bound holds in TLS 1.3 too, where the length is
    // recorded without a copy.
    if (len > sizeof(TLS12_ONLY_STATE::previous_client_finished)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return false;
    }
    if (!ssl_is_tls13(s)) {
        // The length is stored after the copy. A failure here therefore leaves the old length in
        // place and does not describe bytes that were not saved.
        TLS12_ONLY_STATE* t = ssl_tls12_state(s);
        if (t == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            return false;
        }
        std::memcpy(client_side ? t->previous_client_finished : t->previous_server_finished, md, len);
    }
    (client_side ? s->s3.previous_client_finished_len : s->s3.previous_server_finished_len) = len;
    return true;
}

// Both context strings have 33 characters, so one sizeof, 34 with the terminating zero, fits
// either. That zero is not waste: the signed data needs a zero byte between the context and the
// transcript hash.
constexpr char kServerContext[] = "TLS 1.3, server CertificateVerify";
constexpr char kClientContext[] = "TLS 1.3, client CertificateVerify";
constexpr size_t kTls13TbsStart = 64;
// 64 bytes of padding plus 34 of context give 98, the offset at which the transcript hash starts.
constexpr size_t kTls13TbsPreambleSize = kTls13TbsStart + sizeof kServerContext;
constexpr uint32_t kModeNoAutoChain = 0x8;

}  // namespace

extern "C" {

// ---- framing ----

int tls_seal_handshake_message(SSL* s, WPACKET* pkt, int htype) {
    // ChangeCipherSpec has no handshake header and so no open sub-packet. For other types, closing
    // the sub-packet fills in the length field of the message.
    if (htype != SSL3_MT_CHANGE_CIPHER_SPEC && !WPACKET_end_sub(pkt)) return 0;
    size_t msglen = 0;
    if (!WPACKET_bytes_written(pkt, &msglen) || msglen > static_cast<size_t>(INT32_MAX)) return 0;
    // From here on init_num counts the bytes still to be sent and init_off those already gone;
    // ssl3_send_handshake_bytes relies on both.
    s->init_num = msglen;
    s->init_off = 0;
    return 1;
}

// Returns 1 when the message is out, 0 when a part was written and the call must be repeated, -1
// on failure. If 3000 of 5000 bytes go out, init_off becomes 3000 and init_num 2000, and the next
// call resumes there. When the write itself fails, both stay as they were.
int ssl3_send_handshake_bytes(SSL* s, int type) {
    const unsigned char* base = reinterpret_cast<const unsigned char*>(s->init_buf->data);
    size_t written = 0;
    const int ret = ssl3_write_bytes(s, type, base + s->init_off, s->init_num, &written);
    if (ret < 0) return -1;
    // Hashes just the bytes this call wrote, so a message sent in several pieces enters the
    // transcript once and in order. ChangeCipherSpec has another record type and is left out.
    if (type == SSL3_RT_HANDSHAKE && !keeps_out_of_transcript(s) &&
        !ssl3_finish_mac(s, base + s->init_off, written))
        return -1;
    if (written == s->init_num) {
        // The callback gets the complete message from the start of the buffer, not the last piece:
        // init_off + init_num stays equal to the full length through partial writes.
        if (s->msg_callback != nullptr)
            tamzel::call(reinterpret_cast<TLS_MSG_CB>(s->msg_callback), 1, s->version, type, base,
                         s->init_off + s->init_num, s, s->msg_callback_arg);
        return 1;
    }
    s->init_off += written;
    s->init_num -= written;
    return 0;
}

// ---- ChangeCipherSpec ----

int tls_construct_change_cipher_spec(SSL* s, WPACKET* pkt) {
    if (!WPACKET_put_bytes_u8(pkt, 1)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    return CONSTRUCT_DONE;
}

int tls_process_change_cipher_spec(SSL* s, TLS_READ_CURSOR* pkt) {
    const size_t remain = rpacket_remaining(pkt);
    if (ssl_is_dtls(s)) {
        // An ordinary ChangeCipherSpec leaves nothing unread at this point. DTLS1_BAD_VER is the
        // exception: its message has two more bytes, which are accepted without being looked at.
        if (!(remain == 0 || (s->version == DTLS1_BAD_VER && remain == 2))) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_CHANGE_CIPHER_SPEC);
            return PROCESS_FAILED;
        }
    } else if (remain != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_CHANGE_CIPHER_SPEC);
        return PROCESS_FAILED;
    }
    // Until a cipher is negotiated there are no keys to switch to, so an early message has to be
    // refused before the state changes.
    if (s->s3.new_cipher == nullptr) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_CCS_RECEIVED_EARLY);
        return PROCESS_FAILED;
    }
    // tls_process_finished demands this flag below TLS 1.3 and clears it again.
    s->s3.change_cipher_spec = 1;
    if (!ssl3_do_change_cipher_spec(s)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return PROCESS_FAILED;
    }
    if (ssl_is_dtls(s)) dtls1_advance_epoch(s, 0);  // the read epoch
    return PROCESS_CONTINUE_READING;
}

// ---- Finished ----

int tls_construct_finished(SSL* s, WPACKET* pkt) {
    // A Finished that answers a post-handshake certificate request does not end a handshake, so
    // the flag is left alone then. tls_process_finished applies the same rule on the server.
    if (!s->server && s->post_handshake_auth != PHA_REQUESTED) s->statem.cleanuphand = 1;
    // Without a certificate request, Finished is the client's first message that needs the
    // handshake write keys, so they are installed here. With a request, the client's Certificate
    // goes out earlier and must already be protected by them.
    if (ssl_is_tls13(s) && !s->server && !s->s3.cert_request) {
        if (!tamzel::call(s->method->ops->change_cipher_state, s, SSL3_CC_HANDSHAKE | SSL3_CC_CLIENT | SSL3_CC_WRITE))
            return CONSTRUCT_FAILED;
    }
    const SSL_VERSION_OPS* ops = s->method->ops;
    const char* label = s->server ? ops->server_finished_label : ops->client_finished_label;
    const size_t label_len = s->server ? ops->server_finished_label_len : ops->client_finished_label_len;
    // The length depends on the protocol: SSLv3 yields 36 bytes, TLS 1.2 normally 12, and TLS 1.3
    // the length of the handshake hash. That is why finish_md_len is kept beside the bytes.
    const size_t n = tamzel::call(ops->final_finish_mac, s, label, label_len, s->s3.finish_md);
    if (n == 0) return CONSTRUCT_FAILED;
    s->s3.finish_md_len = n;
    if (!WPACKET_append_bytes(pkt, s->s3.finish_md, n)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    // Below TLS 1.3 the key log gets the master secret here.
    if ((!ssl_is_tls13(s) || ssl_is_dtls(s)) && s->session != nullptr &&
        !ssl_log_traffic_secret(s, "CLIENT_RANDOM", s->session->master_key, s->session->master_key_length))
        return CONSTRUCT_FAILED;
    // The value just made is our own, so it counts as the client's Finished exactly when we are
    // not the server. tls_process_finished passes the opposite for the peer's value.
    if (!keep_finished(s, s->s3.finish_md, n, !s->server)) return CONSTRUCT_FAILED;
    return CONSTRUCT_DONE;
}

// Computes what the peer's Finished has to contain and leaves it in peer_finish_md for
// tls_process_finished to compare. It has to run before the peer's Finished enters the transcript,
// because that MAC covers the messages before it. Returns 1 on success, 0 on failure.
int ssl3_expected_peer_finished(SSL* s) {
    const SSL_VERSION_OPS* ops = s->method->ops;
    // The peer's label: a server expects the client's and the other way round.
    const char* label = s->server ? ops->client_finished_label : ops->server_finished_label;
    const size_t label_len = s->server ? ops->client_finished_label_len : ops->server_finished_label_len;
    const size_t n = tamzel::call(ops->final_finish_mac, s, label, label_len, s->s3.peer_finish_md);
    if (n == 0) {
        // The reader returns 0 as it would for a retry: make the failure
        // fatal when the key schedule did not.
        if (!varl_statem_failed(s)) SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    s->s3.peer_finish_md_len = n;
    return 1;
}

// Checks the peer's Finished against the value ssl3_expected_peer_finished stored earlier.
// Application keys are installed after the MAC has matched, so a forged message cannot move the
// connection on.
int tls_process_finished(SSL* s, TLS_READ_CURSOR* pkt) {
    const bool tls13 = ssl_is_tls13(s);
    if (s->server) {
        s->statem.enc_read_state = ENC_READ_VALID;
        if (s->post_handshake_auth != PHA_REQUESTED) s->statem.cleanuphand = 1;
        // Keeps a copy of the transcript for post-handshake authentication. Once a copy exists the
        // call does nothing, so the Finished of such a later authentication does not replace it.
        if (tls13 && !tls13_save_handshake_digest_for_pha(s)) return PROCESS_FAILED;
    }
    if (tls13) {
        // In TLS 1.3 the read keys change right after this message. Data left over from the same
        // flight would have been protected with the old keys, so Finished must end its record.
        if (RECORD_LAYER_has_unread_records(&s->rlayer)) {
            SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
            return PROCESS_FAILED;
        }
    } else if (!s->s3.change_cipher_spec) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_GOT_A_FIN_BEFORE_A_CCS);
        return PROCESS_FAILED;
    }
    // Cleared so that the Finished of a renegotiation needs a ChangeCipherSpec of its own.
    s->s3.change_cipher_spec = 0;
    const size_t md_len = s->s3.peer_finish_md_len;
    // Must come before the comparison, which reads md_len bytes from the message.
    if (md_len != rpacket_remaining(pkt)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_DIGEST_LENGTH);
        return PROCESS_FAILED;
    }
    // The comparison takes the same time wherever the first difference lies, so timing does not
    // reveal how much of a guessed MAC was right.
    if (CRYPTO_compare_fixed_time(rpacket_data(pkt), s->s3.peer_finish_md, md_len) != 0) {
        SSLfatal(s, TLS_AD_DECRYPT_ERROR, SSL_R_DIGEST_CHECK_FAILED);
        return PROCESS_FAILED;
    }
    if (!keep_finished(s, s->s3.peer_finish_md, md_len, s->server != 0)) return PROCESS_FAILED;
    if (tls13) {
        const SSL_VERSION_OPS* ops = s->method->ops;
        if (s->server) {
            // After a post-handshake authentication the server already reads with application
            // keys; changing them again would put the two sides out of step.
            if (s->post_handshake_auth != PHA_REQUESTED &&
                !tamzel::call(ops->change_cipher_state, s, SSL3_CC_APPLICATION | SSL3_CC_SERVER | SSL3_CC_READ))
                return PROCESS_FAILED;
        } else {
            size_t dummy = 0;
            // The order matters: the application read keys are derived from the master secret,
            // which in turn comes from the handshake secret. The length written to dummy is not
            // needed.
            if (!tamzel::call(ops->generate_master_secret, s, s->tls13_secrets[TLS13_SECRET_MASTER],
                              s->tls13_secrets[TLS13_SECRET_HANDSHAKE], size_t{0}, &dummy) ||
                !tamzel::call(ops->change_cipher_state, s, SSL3_CC_APPLICATION | SSL3_CC_CLIENT | SSL3_CC_READ) ||
                !tls_process_initial_server_flight(s))
                return PROCESS_FAILED;
        }
    }
    return PROCESS_DONE_READING;
}

// ---- CertificateVerify signed data ----

int get_cert_verify_tbs_data(SSL* s, unsigned char* tls13tbs, const void** hdata, size_t* hdatalen) {
    // Builds the TLS 1.3 input in the caller's buffer: 64 spaces, the context string with its
    // zero, then the transcript hash. With SHA-256 that is 98 + 32 = 130 bytes. The buffer must
    // hold 98 + 64 = 162 bytes and outlive the use of hdata, which points into it.
    if (ssl_is_tls13(s)) {
        const int step = s->statem.step;
        std::memset(tls13tbs, 0x20, kTls13TbsStart);
        // This asks who signs, not which side we are: the server's signature is in play when a
        // client reads it or a server writes it.
        const bool server_side =
            step == TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY || step == TLS_STEP_SERVER_WRITE_CERTIFICATE_VERIFY;
        std::memcpy(tls13tbs + kTls13TbsStart, server_side ? kServerContext : kClientContext, sizeof kServerContext);
        size_t hashlen = 0;
        // The signature covers the messages before CertificateVerify. A reader therefore takes the
        // hash saved in cert_verify_hash, while a signer can use the running hash, since its own
        // message is not part of it yet.
        if (step == TLS_STEP_CLIENT_READ_CERTIFICATE_VERIFY || step == TLS_STEP_SERVER_READ_CERTIFICATE_VERIFY) {
            hashlen = s->cert_verify_hash_len;
            if (hashlen > 64) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
            std::memcpy(tls13tbs + kTls13TbsPreambleSize, s->cert_verify_hash, hashlen);
        } else if (!ssl_handshake_hash(s, tls13tbs + kTls13TbsPreambleSize, 64, &hashlen)) {
            return 0;
        }
        *hdata = tls13tbs;
        *hdatalen = kTls13TbsPreambleSize + hashlen;
        return 1;
    }
    char* data = nullptr;
    // Below TLS 1.3 the raw handshake messages are the input. The returned pointer refers to the
    // memory of the BIO, so handshake_buffer must stay untouched until the signature is made or
    // checked. A missing or empty buffer is an error.
    const long n = s->s3.handshake_buffer != nullptr ? BIO_ctrl(s->s3.handshake_buffer, BIO_CTRL_INFO, 0, &data) : 0;
    if (n <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *hdata = data;
    *hdatalen = static_cast<size_t>(n);
    return 1;
}

// ---- KeyUpdate ----

int tls_construct_key_update(SSL* s, WPACKET* pkt) {
    if (!WPACKET_put_bytes_u8(pkt, static_cast<uint64_t>(s->key_update))) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    // Resetting the pending value once it is written keeps the same update from being sent twice.
    s->key_update = KEY_UPDATE_NONE;
    return CONSTRUCT_DONE;
}

int tls_process_key_update(SSL* s, TLS_READ_CURSOR* pkt) {
    // Whatever follows a KeyUpdate is protected with the next keys, so the message has to be the
    // last thing in its record.
    if (RECORD_LAYER_has_unread_records(&s->rlayer)) {
        SSLfatal(s, TLS_AD_UNEXPECTED_MESSAGE, SSL_R_NOT_ON_RECORD_BOUNDARY);
        return PROCESS_FAILED;
    }
    unsigned int updatetype = 0;
    if (!rpacket_get_1(pkt, &updatetype) || rpacket_remaining(pkt) != 0) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_KEY_UPDATE);
        return PROCESS_FAILED;
    }
    // A well-formed byte with an undefined value gives illegal_parameter, whereas a wrong message
    // length above gives decode_error.
    if (updatetype != static_cast<unsigned int>(KEY_UPDATE_NOT_REQUESTED) &&
        updatetype != static_cast<unsigned int>(KEY_UPDATE_REQUESTED)) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_BAD_KEY_UPDATE);
        return PROCESS_FAILED;
    }
    // Answer a request once, without asking back.
    if (updatetype == static_cast<unsigned int>(KEY_UPDATE_REQUESTED)) s->key_update = KEY_UPDATE_NOT_REQUESTED;
    // The peer has moved to new sending keys, so the read keys follow. This waits until the
    // message has passed its checks, so a malformed one leaves the keys as they were.
    if (!tls13_update_key(s, 0)) return PROCESS_FAILED;
    return PROCESS_DONE_READING;
}

// ---- certificate lists ----

int ssl_add_cert_to_wpacket(SSL* s, WPACKET* pkt, X509* x, int chain) {
    // Writes one certificate behind a 3-byte length. The encoder runs twice, first without a
    // buffer to learn the size and then into space reserved in the packet, which saves a temporary
    // copy.
    const int len = X509_to_der(x, nullptr);
    if (len < 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_BUF_LIB);
        return 0;
    }
    unsigned char* outbytes = nullptr;
    if (!WPACKET_sub_reserve(pkt, static_cast<size_t>(len), &outbytes, 3)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // The encoder moves the pointer it is given past the output, so it gets a copy. Reserving does
    // not yet count the bytes as written; claiming them does, and happens only if the second pass
    // produced the length promised by the first.
    unsigned char* p = outbytes;
    if (X509_to_der(x, &p) != len ||
        !WPACKET_sub_claim_bytes(pkt, static_cast<size_t>(len), &outbytes, 3)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // In TLS 1.3 each certificate entry carries its own extensions. The chain argument is the
    // position in the list, 0 being the end-entity certificate.
    if (ssl_is_tls13(s) &&
        !tls_construct_extensions(s, pkt, EXTCTX_TLS1_3_CERTIFICATE, x, static_cast<size_t>(chain)))
        return 0;
    return 1;
}

// The slot's certificate and its chain behind a 3-byte length: the slot's
// own chain, else the context's extra certificates, else the chain a store
// builds (unless the application turned automatic chains off).
int ssl3_output_cert_chain(SSL* s, WPACKET* pkt, const SSL_CERT_SLOT* cpk) {
    // Opened even when there is no certificate to send, so the peer then gets a valid empty list,
    // three zero bytes.
    if (!WPACKET_start_sub_packet_len__(pkt, 3)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (cpk != nullptr && cpk->x509 != nullptr) {
        X509* x = cpk->x509;
        // A chain set on the slot wins even if it is empty: the context's extra certificates are
        // then ignored, and the empty list counts as no chain, which lets a store build one.
        VARNEL_PTR_STACK* extra = cpk->chain != nullptr ? cpk->chain : s->ctx->extra_certs;
        X509_STORE* chain_store = nullptr;
        if ((s->mode & kModeNoAutoChain) == 0 && VARNEL_sk_count(extra) <= 0)
            chain_store = s->cert->chain_store != nullptr ? s->cert->chain_store : s->ctx->cert_store;
        if (chain_store != nullptr) {
            X509_STORE_CTX* xs_ctx = X509_STORE_CTX_new_ex(s->ctx->libctx, s->ctx->propq);
            if (xs_ctx == nullptr) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
                return 0;
            }
            if (!X509_STORE_CTX_init(xs_ctx, chain_store, x, nullptr)) {
                X509_STORE_CTX_release(xs_ctx);
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_X509_LIB);
                return 0;
            }
            // Only the chain is wanted: the verdict does not matter here.
            (void)X509_verify_cert(xs_ctx);
            // A chain that does not verify may still be sent, so the errors from building it are
            // dropped; otherwise they could later be taken for the cause of an unrelated failure.
            ERR_empty_queue();
            // The chain still belongs to xs_ctx, so the context is released after the loop that
            // reads it, or on the way out.
            VARNEL_PTR_STACK* chain = X509_STORE_CTX_get0_built_chain(xs_ctx);
            // A built chain starts with the certificate itself, so no separate one is passed. The
            // branch below passes x on its own because extra does not contain it. A result other
            // than 1 is itself the error reason to report.
            const int r = ssl_security_cert_chain(s, chain, nullptr, 0);
            if (r != 1) {
                X509_STORE_CTX_release(xs_ctx);
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, r);
                return 0;
            }
            for (int i = 0; i < VARNEL_sk_count(chain); i++) {
                if (!ssl_add_cert_to_wpacket(s, pkt, static_cast<X509*>(VARNEL_sk_value(chain, i)), i)) {
                    X509_STORE_CTX_release(xs_ctx);
                    return 0;
                }
            }
            X509_STORE_CTX_release(xs_ctx);
        } else {
            const int r = ssl_security_cert_chain(s, extra, x, 0);
            if (r != 1) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, r);
                return 0;
            }
            if (!ssl_add_cert_to_wpacket(s, pkt, x, 0)) return 0;
            // x took position 0, so the extra certificates follow from 1: with two of them the
            // positions sent are 0, 1 and 2.
            for (int i = 0; i < VARNEL_sk_count(extra); i++)
                if (!ssl_add_cert_to_wpacket(s, pkt, static_cast<X509*>(VARNEL_sk_value(extra, i)), i + 1)) return 0;
        }
    }
    if (!WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// ---- CertificateVerify (RFC 8446 4.4.3, RFC 5246 7.4.8) ----

namespace {

constexpr int kNidRsaPss = 912, kNidGost01 = 811, kNidGost12_256 = 979, kNidGost12_512 = 980;
constexpr int kRsaPkcs1PssPadding = 6, kPssSaltIsDigest = -1;

// A key whose type has no certificate slot counts as not GOST. The index from the lookup is not
// needed here.
bool is_gost_key(const EVP_PKEY* pkey) {
    size_t idx;
    const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_by_key(pkey, &idx);
    return info != nullptr && (info->nid == kNidGost01 || info->nid == kNidGost12_256 || info->nid == kNidGost12_512);
}

void reverse_bytes(unsigned char* p, size_t n) {
    // Swaps pairs from both ends inwards. With n = 5 it swaps 0 with 4 and 1 with 3 and leaves the
    // middle byte; lengths 0 and 1 change nothing.
    for (size_t i = 0; i < n / 2; i++) {
        const unsigned char t = p[i];
        p[i] = p[n - 1 - i];
        p[n - 1 - i] = t;
    }
}

// RSASSA-PSS with a salt as long as the digest (RFC 8446 4.2.3).
bool choose_pss(const TLS_SIGALG_ROW* lu, EVP_PKEY_CTX* pctx) {
    // Other algorithms need no extra setup, which counts as success.
    if (lu->sig != kNidRsaPss) return true;
    // The padding has to be set first, because a salt length is accepted only for a context
    // already in PSS mode.
    return EVP_PKEY_CTX_choose_rsa_padding(pctx, kRsaPkcs1PssPadding) > 0 &&
           EVP_PKEY_CTX_choose_rsa_pss_saltlen(pctx, kPssSaltIsDigest) > 0;
}

// Frees the digest context on every way out of the functions below. Allocation can fail, so users
// test ctx before the first use. Copying is disabled because two owners would free the same
// context twice.
struct MdCtx {
    EVP_MD_CTX* ctx = EVP_MD_CTX_alloc();
    ~MdCtx() { EVP_MD_CTX_dispose(ctx); }
    MdCtx() = default;
    MdCtx(const MdCtx&) = delete;
    MdCtx& operator=(const MdCtx&) = delete;
};

}  // namespace

// Writes the algorithm identifier, where the version has one, and the signature behind a 2-byte
// length. The algorithm and certificate slot must have been chosen before; the slot is
// range-checked because it indexes the key array.
int tls_construct_cert_verify(SSL* s, WPACKET* pkt) {
    const TLS_SIGALG_ROW* lu = s->s3.sigalg;
    if (lu == nullptr || s->s3.cert_slot < 0 || s->s3.cert_slot >= SSL_CERT_SLOTS) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    EVP_PKEY* pkey = s->cert->pkeys[s->s3.cert_slot].privatekey;
    const EVP_MD* md = nullptr;
    if (pkey == nullptr || !tls1_sigalg_digest(s->ctx, lu, &md)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    MdCtx mctx;
    if (mctx.ctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return CONSTRUCT_FAILED;
    }
    // Has room for the longest hash, 98 + 64 = 162 bytes. In TLS 1.3 hdata points into it, so it
    // has to live until the signature is made.
    unsigned char tls13tbs[kTls13TbsPreambleSize + 64];
    const void* hdata = nullptr;
    size_t hdatalen = 0;
    if (!get_cert_verify_tbs_data(s, tls13tbs, &hdata, &hdatalen)) return CONSTRUCT_FAILED;
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) != 0 && !WPACKET_put_bytes_u16(pkt, lu->sigalg)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    EVP_PKEY_CTX* pctx = nullptr;
    // md stays null for algorithms that hash internally, such as Ed25519, and no digest name is
    // passed then. The pctx returned belongs to mctx and is not freed separately.
    if (EVP_DigestSignStart_ex(mctx.ctx, &pctx, md != nullptr ? EVP_MD_name_of(md) : nullptr, s->ctx->libctx,
                               s->ctx->propq, pkey, nullptr) <= 0 ||
        !choose_pss(lu, pctx)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return CONSTRUCT_FAILED;
    }
    size_t siglen = 0;
    unsigned char* sig = nullptr;
    bool ok;
    if (s->version == SSL3_VERSION) {
        // SSLv3 mixes the master secret into the digest (RFC 6101 5.6.8).
        ok = EVP_DigestSignUpdate(mctx.ctx, hdata, hdatalen) > 0 &&
             EVP_MD_CTX_ctrl(mctx.ctx, EVP_MD_CTRL_SET_MS, static_cast<int>(s->session->master_key_length),
                             s->session->master_key) > 0 &&
             EVP_DigestSignFinal(mctx.ctx, nullptr, &siglen) > 0 &&
             (sig = static_cast<unsigned char*>(VARL_malloc(siglen))) != nullptr &&
             EVP_DigestSignFinal(mctx.ctx, sig, &siglen) > 0;
    } else {
        const auto* tbs = static_cast<const unsigned char*>(hdata);
        // The first call yields an upper bound for the buffer and the second sets siglen to the
        // real size. For ECDSA on P-256 the bound is 72 bytes while the signature is often 70 or
        // 71, so the packet must use the second value. One-shot signing also serves Ed25519, which
        // cannot take its input in pieces.
        ok = EVP_DigestSignOneShot(mctx.ctx, nullptr, &siglen, tbs, hdatalen) > 0 &&
             (sig = static_cast<unsigned char*>(VARL_malloc(siglen))) != nullptr &&
             EVP_DigestSignOneShot(mctx.ctx, sig, &siglen, tbs, hdatalen) > 0;
    }
    if (!ok) {
        VARL_free(sig);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return CONSTRUCT_FAILED;
    }
    // GOST signatures go out little-endian (RFC 9189 4.2.1).
    if (is_gost_key(pkey)) reverse_bytes(sig, siglen);
    if (!WPACKET_sub_append_bytes(pkt, sig, siglen, 2)) {
        VARL_free(sig);
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return CONSTRUCT_FAILED;
    }
    VARL_free(sig);
    // Must follow the signing: below TLS 1.3 the signed data was read directly from the cached
    // handshake messages this call works on.
    if (!ssl3_digest_cached_records(s, 0)) return CONSTRUCT_FAILED;
    return CONSTRUCT_DONE;
}

int tls_process_cert_verify(SSL* s, TLS_READ_CURSOR* pkt) {
    // Stays at failure until the signature has verified, so each early jump to end reports
    // failure. The variables are declared up here because C++ does not let a goto skip an
    // initialisation.
    int ret = PROCESS_FAILED;
    MdCtx mctx;
    unsigned char* gost_data = nullptr;
    EVP_PKEY* pkey = nullptr;
    const EVP_MD* md = nullptr;
    size_t len = 0;
    const unsigned char* data = nullptr;
    unsigned char tls13tbs[kTls13TbsPreambleSize + 64];
    const void* hdata = nullptr;
    size_t hdatalen = 0;
    EVP_PKEY_CTX* pctx = nullptr;
    int verified;
    if (mctx.ctx == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        goto end;
    }
    // The key is borrowed from the peer certificate held by the session and must not be freed
    // here.
    pkey = s->session != nullptr && s->session->peer != nullptr ? X509_get0_key(s->session->peer) : nullptr;
    if (pkey == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    // Besides refusing keys that cannot sign, this test guarantees that the same lookup further
    // down finds an entry, which is used there without a null check.
    if (ssl_cert_slot_by_key(pkey, nullptr) == nullptr) {
        SSLfatal(s, TLS_AD_ILLEGAL_PARAMETER, SSL_R_SIGNATURE_FOR_NON_SIGNING_CERTIFICATE);
        goto end;
    }
    // After either way of choosing the algorithm, s3.peer_sigalg is what the digest lookup and the
    // PSS setup below read. Versions with the flag take it from the message; older ones derive it
    // from the key type.
    if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) != 0) {
        unsigned int sigalg = 0;
        if (!rpacket_get_net_2(pkt, &sigalg)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_BAD_PACKET);
            goto end;
        }
        if (tls12_check_peer_sigalg(s, static_cast<uint16_t>(sigalg), pkey) <= 0) goto end;  // it reported
    } else if (!tls1_set_peer_legacy_sigalg(s, pkey)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    if (!tls1_sigalg_digest(s->ctx, s->s3.peer_sigalg, &md)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        goto end;
    }
    {
        // Below TLS 1.2 a GOST signature of its exact size comes without a
        // length.
        const size_t left = rpacket_remaining(pkt);
        int gost_size = 0;
        size_t idx = 0;
        const SSL_CERT_SLOT_INFO* info = ssl_cert_slot_by_key(pkey, &idx);
        if (info->nid == kNidGost01 || info->nid == kNidGost12_256) gost_size = 64;
        else if (info->nid == kNidGost12_512) gost_size = 128;
        // The exact size tells the two forms apart: a 64-byte signature without a length leaves 64
        // bytes, while the same one behind its 2-byte length leaves 66 and takes the other branch.
        if ((s->method->ops->enc_flags & SSL_ENC_FLAG_SIGALGS) == 0 && gost_size != 0 &&
            left == static_cast<size_t>(gost_size)) {
            len = left;
            rpacket_get_bytes(pkt, &data, len);
        } else {
            unsigned int n = 0;
            // The length must match the rest of the message exactly, so trailing bytes are refused
            // as well as a signature cut short.
            if (!rpacket_get_net_2(pkt, &n) || rpacket_remaining(pkt) != n || !rpacket_get_bytes(pkt, &data, n)) {
                SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
                goto end;
            }
            len = n;
        }
    }
    if (!get_cert_verify_tbs_data(s, tls13tbs, &hdata, &hdatalen)) goto end;
    if (EVP_DigestVerifyStart_ex(mctx.ctx, &pctx, md != nullptr ? EVP_MD_name_of(md) : nullptr, s->ctx->libctx,
                                 s->ctx->propq, pkey, nullptr) <= 0) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        goto end;
    }
    if (is_gost_key(pkey)) {
        // data points into the received message, so the byte order is reversed in a private copy,
        // which is freed at end.
        gost_data = static_cast<unsigned char*>(VARL_memdup(data, len > 0 ? len : 1));
        if (gost_data == nullptr) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            goto end;
        }
        reverse_bytes(gost_data, len);
        data = gost_data;
    }
    if (!choose_pss(s->s3.peer_sigalg, pctx)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        goto end;
    }
    // The master secret has to go in between the handshake data and the final step, so SSLv3
    // cannot use the one-shot call.
    if (s->version == SSL3_VERSION) {
        if (EVP_DigestVerifyUpdate(mctx.ctx, hdata, hdatalen) <= 0 ||
            EVP_MD_CTX_ctrl(mctx.ctx, EVP_MD_CTRL_SET_MS, static_cast<int>(s->session->master_key_length),
                            s->session->master_key) <= 0) {
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
            goto end;
        }
        verified = EVP_DigestVerifyFinal(mctx.ctx, data, len);
    } else {
        verified = EVP_DigestVerifyOneShot(mctx.ctx, data, len, static_cast<const unsigned char*>(hdata), hdatalen);
    }
    // Zero means a signature that does not match and a negative value an error in the check; both
    // end the handshake.
    if (verified <= 0) {
        SSLfatal(s, TLS_AD_DECRYPT_ERROR, SSL_R_BAD_SIGNATURE);
        goto end;
    }
    // A TLS 1.3 client asked for a certificate chooses it after the
    // server's CertificateVerify.
    ret = !s->server && ssl_is_tls13(s) && s->s3.cert_request ? PROCESS_NEEDS_POST_PROCESS : PROCESS_CONTINUE_READING;
end:
    // Runs on success and failure alike. Below TLS 1.3 hdata points into this buffer, so the
    // release has to wait until verification is over. Clearing the pointer makes a later
    // get_cert_verify_tbs_data fail cleanly instead of reading freed memory.
    BIO_release(s->s3.handshake_buffer);
    s->s3.handshake_buffer = nullptr;
    VARL_free(gost_data);
    return ret;
}

// ---- key-exchange signed data ----

int construct_key_exchange_tbs(SSL* s, unsigned char** ptbs, const void* param, size_t paramlen) {
    // The signed data is the client random, the server random and the parameters. With 36 bytes of
    // parameters the result has 32 + 32 + 36 = 100. The return value is this length, or 0 on
    // failure, and the caller takes ownership of the buffer.
    const size_t tbslen = 2 * 32 + paramlen;
    auto* tbs = static_cast<unsigned char*>(VARL_malloc(tbslen));
    if (tbs == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    std::memcpy(tbs, s->s3.client_random, 32);
    std::memcpy(tbs + 32, s->s3.server_random, 32);
    std::memcpy(tbs + 64, param, paramlen);
    *ptbs = tbs;
    return static_cast<int>(tbslen);
}

// ---- CA names ----

VARNEL_PTR_STACK* ssl_ca_names_to_send(SSL* s) {
    // A server prefers its client CA list, and a list on the connection hides the one on the
    // context. If the connection's list is set but empty, the context's client list is not tried
    // and the general CA names below are used. The result is borrowed and may be null.
    if (s->server) {
        VARNEL_PTR_STACK* client = s->client_ca_names != nullptr ? s->client_ca_names : s->ctx->client_ca_names;
        if (VARNEL_sk_count(client) > 0) return client;
    }
    return s->ca_names != nullptr ? s->ca_names : s->ctx->ca_names;
}

int construct_ca_names(SSL* s, VARNEL_PTR_STACK* names, WPACKET* pkt) {
    if (!WPACKET_start_sub_packet_len__(pkt, 2)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    // With no names, or with the option set, the 2-byte length is still written and the peer sees
    // an empty list.
    if (names != nullptr && !(s->options & SSL_OP_DISABLE_TLSEXT_CA_NAMES)) {
        const int n = VARNEL_sk_count(names);
        for (int i = 0; i < n; i++) {
            const auto* name = static_cast<const X509_NAME*>(VARNEL_sk_value(names, i));
            // A null entry gets length -1 and fails the test below before anything is encoded.
            // Each name has its own 2-byte length inside the outer one: names of 20 and 30 bytes
            // make an outer length of 22 + 32 = 54.
            const int len = name != nullptr ? X509_NAME_to_der(name, nullptr) : -1;
            unsigned char* p = nullptr;
            if (len < 0 || !WPACKET_sub_reserve(pkt, static_cast<size_t>(len), &p, 2) ||
                X509_NAME_to_der(name, &p) != len ||
                !WPACKET_sub_claim_bytes(pkt, static_cast<size_t>(len), &p, 2)) {
                SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
                return 0;
            }
        }
    }
    if (!WPACKET_end_sub(pkt)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Reads the peer's CA names into a new list, which this function owns until the end. Each failure
// releases what was collected so far, and s3.peer_ca_names keeps its old value until the whole
// list has parsed.
int parse_ca_names(SSL* s, TLS_READ_CURSOR* pkt) {
    VARNEL_PTR_STACK* names = Names::create<ca_name_order>();
    if (names == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    TLS_READ_CURSOR list;
    // Bytes after the list stay in pkt for the caller to deal with.
    if (!rpacket_get_length_prefixed_2(pkt, &list)) {
        SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
        Names::release_all<free_name>(names);
        return 0;
    }
    // An empty list is accepted and yields a stack without names.
    while (rpacket_remaining(&list) > 0) {
        TLS_READ_CURSOR entry;
        if (!rpacket_get_length_prefixed_2(&list, &entry)) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_LENGTH_MISMATCH);
            Names::release_all<free_name>(names);
            return 0;
        }
        const unsigned char* p = rpacket_data(&entry);
        const unsigned char* start = p;
        const size_t len = rpacket_remaining(&entry);
        X509_NAME* xn = X509_NAME_from_der(nullptr, &p, static_cast<long>(len));
        if (xn == nullptr) {
            SSLfatal(s, TLS_AD_DECODE_ERROR, ERR_R_ASN1_LIB);
            Names::release_all<free_name>(names);
            return 0;
        }
        // The decoder stops at the end of the name and moves p there. An entry of 30 bytes holding
        // a 28-byte name gives 28 here and is refused, so nothing can hide behind a name.
        if (static_cast<size_t>(p - start) != len) {
            X509_NAME_release(xn);
            SSLfatal(s, TLS_AD_DECODE_ERROR, SSL_R_CA_DN_LENGTH_MISMATCH);
            Names::release_all<free_name>(names);
            return 0;
        }
        if (!VARNEL_sk_append(names, xn)) {
            // The name did not make it into the list, so releasing the list would not free it.
            X509_NAME_release(xn);
            SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_MALLOC_FAILURE);
            Names::release_all<free_name>(names);
            return 0;
        }
    }
    Names::release_all<free_name>(s->s3.peer_ca_names);
    s->s3.peer_ca_names = names;
    return 1;
}

// ---- small services ----

int ssl_verify_error_to_alert(int e) {
    // Several verification results share an alert, and a code without a case of its own, including
    // a new one, becomes certificate_unknown.
    switch (e) {
    case 50: return TLS_AD_HANDSHAKE_FAILURE;
    case 4: case 5: case 6: case 9: case 11: case 13: case 14: case 15: case 16: case 27: case 28:
    case 62: case 63: case 64: case 65: case 66: case 67: case 68: case 94:
        return TLS_AD_BAD_CERTIFICATE;
    case 26: return TLS_AD_UNSUPPORTED_CERTIFICATE;
    case 23: return TLS_AD_CERTIFICATE_REVOKED;
    case 10: case 12: return TLS_AD_CERTIFICATE_EXPIRED;
    case 2: case 3: case 18: case 19: case 20: case 21: case 22: case 25: case 33: case 79:
        return TLS_AD_UNKNOWN_CA;
    case 7: case 8: return TLS_AD_DECRYPT_ERROR;
    case 1: case 17: case 69: case 70: return TLS_AD_INTERNAL_ERROR;
    default: return TLS_AD_CERTIFICATE_UNKNOWN;
    }
}

int ssl_compression_allowed(SSL* s) {
    // The option is final; the security callback is asked only when it is not set.
    if (s->options & SSL_OP_NO_COMPRESSION) return 0;
    return ssl_run_security_callback(s, SSL_SECOP_COMPRESSION, 0, 0, nullptr);
}

// Looks for the group and, if checkallow is set, also asks whether the security settings permit
// it. The first match decides, and an empty list gives 0.
int ssl_group_in_list(SSL* s, uint16_t group_id, const uint16_t* groups, size_t num_groups, int checkallow) {
    for (size_t i = 0; i < num_groups; i++) {
        if (groups[i] != group_id) continue;
        return !checkallow || tls_group_security_allowed(s, group_id, SSL_SECOP_CURVE_CHECK);
    }
    return 0;
}

int tls13_save_handshake_digest_for_pha(SSL* s) {
    // The first copy is kept for the life of pha_dgst, which makes repeated calls harmless.
    if (s->pha_dgst != nullptr) return 1;
    // The cached messages must be hashed first, because handshake_dgst is what gets copied below.
    // This happens even when no copy will be made.
    if (!ssl3_digest_cached_records(s, 1)) return 0;
    // Without the extension either way no post-handshake request can come
    // (the server refuses to send one, the client to answer one): nothing
    // will restore the transcript.
    if (s->post_handshake_auth == PHA_NONE) return 1;
    s->pha_dgst = EVP_MD_CTX_alloc();
    if (s->pha_dgst == nullptr) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    if (!EVP_MD_CTX_copy_ex(s->pha_dgst, s->s3.handshake_dgst)) {
        // The pointer must be cleared as well as freed: the test at the top would otherwise take
        // it for a finished copy.
        EVP_MD_CTX_dispose(s->pha_dgst);
        s->pha_dgst = nullptr;
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Puts the transcript back to the state saved after the main handshake. It copies and leaves
// pha_dgst intact, so several authentication requests can each start from the same point.
int tls13_restore_handshake_digest_for_pha(SSL* s) {
    ssl3_transcript_changed(s);
    if (s->pha_dgst == nullptr || !EVP_MD_CTX_copy_ex(s->s3.handshake_dgst, s->pha_dgst)) {
        SSLfatal(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

// Restarts the transcript for a HelloRetryRequest: the first ClientHello is replaced by a
// synthetic message holding its hash. A null hash means that the current transcript is hashed
// here; otherwise the caller supplies the value.
int tls13_restart_transcript_with_hash(SSL* s, const unsigned char* hash, size_t hashlen, const unsigned char* hrr,
                                       size_t hrrlen) {
    unsigned char own[64];
    if (hash == nullptr) {
        // The hash has to be taken before the transcript is reset below, which discards what it is
        // made from.
        if (!ssl3_digest_cached_records(s, 0) || !ssl_handshake_hash(s, own, sizeof own, &hashlen)) return 0;
        hash = own;
    }
    if (hashlen > 64 || !ssl3_init_finished_mac(s)) return 0;
    // A handshake header with a 3-byte length. The limit of 64 above means the last byte can hold
    // it alone: for SHA-256 the two upper bytes are 0 and the last is 32.
    const unsigned char header[4] = {static_cast<unsigned char>(SSL3_MT_MESSAGE_HASH), 0, 0,
                                     static_cast<unsigned char>(hashlen)};
    if (!ssl3_finish_mac(s, header, sizeof header) || !ssl3_finish_mac(s, hash, hashlen)) return 0;
    // The reset also dropped what followed the first ClientHello. If the caller passes the retry
    // request, it is added again, followed by the message now in init_buf including its header, in
    // the order in which they were exchanged.
    if (hrr != nullptr &&
        (!ssl3_finish_mac(s, hrr, hrrlen) ||
         !ssl3_finish_mac(s, reinterpret_cast<const unsigned char*>(s->init_buf->data),
                          s->s3.message_size + SSL3_HM_HEADER_LENGTH)))
        return 0;
    return 1;
}

}  // extern "C"
