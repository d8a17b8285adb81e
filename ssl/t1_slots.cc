// The SSLv3/TLS slot functions of the protocol method tables: create, reset
// and release the TLS part of a connection, read, peek and write
// application data, shutdown, renegotiation requests and handshake framing.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/stack.h"
#include "internal/ssl_impl.h"
#include "internal/runtime.h"

namespace {

constexpr int kApplicationData = 23;
constexpr int kHandshake = 22;
constexpr int kChangeCipherSpecPseudoType = 257;
constexpr int kWarning = 1;
constexpr int kCloseNotify = 0;

void free_name(X509_NAME* n) { X509_NAME_release(n); }

// What reset and release both free.
void free_handshake_state(SSL* s) {
    SSL3_CONNECTION_STATE& s3 = s->s3;
    if (s3.key_block != nullptr) VARL_clear_free(s3.key_block, s3.key_block_length);
    VARL_free(s3.ctype);
    tamzel::Stack<X509_NAME>::release_all<free_name>(s3.peer_ca_names);
    VARL_free(s3.ciphers_raw);
    if (s3.pms != nullptr) VARL_clear_free(s3.pms, s3.pmslen);
    if (s3.psk != nullptr) VARL_clear_free(s3.psk, s3.psklen);
    ssl_tls12_drop(s);
    VARNEL_wipe(s->tls13_secrets, sizeof(s->tls13_secrets));
    VARL_free(s3.peer_sigalgs);
    VARL_free(s3.peer_cert_sigalgs);
    EVP_PKEY_release(s3.tmp_pkey);
    EVP_PKEY_release(s3.peer_tmp);
    ssl3_drop_transcript(s);
    VARL_free(s3.alpn_selected);
    VARL_free(s3.alpn_proposed);
}

int read_common(SSL* s, void* buf, size_t len, int peek, size_t* readbytes) {
    tamzel::tamzel_set_errno(0);
    ssl3_start_pending_renegotiation(s, 0);
    s->s3.in_read_app_data = 1;
    int ret = tamzel::call(s->method->read_bytes, s, kApplicationData, static_cast<int*>(nullptr),
                           static_cast<unsigned char*>(buf), len, peek, readbytes);
    if (ret == -1 && s->s3.in_read_app_data == 2) {
        // The record layer met application data during a handshake it ran
        // for us: finish that handshake, then read again.
        varl_statem_adjust_handshake_depth(s, 1);
        ret = tamzel::call(s->method->read_bytes, s, kApplicationData, static_cast<int*>(nullptr),
                           static_cast<unsigned char*>(buf), len, peek, readbytes);
        varl_statem_adjust_handshake_depth(s, 0);
    } else {
        s->s3.in_read_app_data = 0;
    }
    return ret;
}

}  // namespace

extern "C" {

int tls1_conn_init(SSL* s) {
    if (!ssl3_conn_init(s)) return 0;
    return tamzel::call(s->method->conn_reset, s);
}

int ssl3_conn_init(SSL* s) {
    if (!ssl_srp_ctx_init_intern(s)) return 0;
    return tamzel::call(s->method->conn_reset, s);
}

int tls1_conn_reset(SSL* s) {
    if (!ssl3_conn_reset(s)) return 0;
    s->version = s->method->version == TLS_ANY_VERSION ? TLS1_3_VERSION : s->method->version;
    return 1;
}

int ssl3_conn_reset(SSL* s) {
    free_handshake_state(s);
    tls13_drop_kept_keys(s);
    std::memset(&s->s3, 0, sizeof(s->s3));
    if (!ssl_remove_handshake_buffer_bio(s)) return 0;
    VARL_free(s->ext.npn);
    s->ext.npn = nullptr;
    s->ext.npn_len = 0;
    s->version = SSL3_VERSION;
    return 1;
}

void tls1_conn_release(SSL* s) {
    if (s == nullptr) return;
    VARL_free(s->ext.session_ticket);
    s->ext.session_ticket = nullptr;
    ssl3_conn_release(s);
}

void ssl3_conn_release(SSL* s) {
    if (s == nullptr) return;
    free_handshake_state(s);
    ssl_cipher_drop(s->s3.new_sym_enc);
    ssl_digest_drop(s->s3.new_hash);
    ssl_srp_clear(s);
    std::memset(&s->s3, 0, sizeof(s->s3));
}

int ssl3_read_data(SSL* s, void* buf, size_t len, size_t* readbytes) { return read_common(s, buf, len, 0, readbytes); }
int ssl3_peek_data(SSL* s, void* buf, size_t len, size_t* readbytes) { return read_common(s, buf, len, 1, readbytes); }

int ssl3_write_data(SSL* s, const void* buf, size_t len, size_t* written) {
    tamzel::tamzel_set_errno(0);
    ssl3_start_pending_renegotiation(s, 0);
    return tamzel::call(s->method->write_bytes, s, kApplicationData, buf, len, written);
}

int ssl3_do_shutdown(SSL* s) {
    if (s->quiet_shutdown || SSL_is_unstarted(s)) {
        s->shutdown = SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN;
        return 1;
    }
    if (!(s->shutdown & SSL_SENT_SHUTDOWN)) {
        s->shutdown |= SSL_SENT_SHUTDOWN;
        ssl3_raise_alert(s, kWarning, kCloseNotify);
        // The alert is still queued: try again once the transport is ready.
        if (s->s3.alert_dispatch) return -1;
    } else if (s->s3.alert_dispatch) {
        if (tamzel::call(s->method->dispatch_alert, s) == -1) return -1;
    } else if (!(s->shutdown & SSL_RECEIVED_SHUTDOWN)) {
        size_t readbytes = 0;
        tamzel::call(s->method->read_bytes, s, 0, static_cast<int*>(nullptr), static_cast<unsigned char*>(nullptr),
                     static_cast<size_t>(0), 0, &readbytes);
        if (!(s->shutdown & SSL_RECEIVED_SHUTDOWN)) return -1;
    }
    return s->shutdown == (SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN) && !s->s3.alert_dispatch ? 1 : 0;
}

int ssl3_request_renegotiation(SSL* s) {
    if (s->handshake_func != nullptr) s->s3.renegotiate = 1;
    return 1;
}

int ssl3_start_pending_renegotiation(SSL* s, int initok) {
    if (!s->s3.renegotiate) return 0;
    if (RECORD_LAYER_has_buffered_input(&s->rlayer) || RECORD_LAYER_has_unsent_data(&s->rlayer)) return 0;
    if (!initok && SSL_is_handshaking(s)) return 0;
    varl_statem_request_renegotiation(s);
    s->s3.renegotiate = 0;
    s->s3.num_renegotiations++;
    s->s3.total_renegotiations++;
    return 1;
}

long tls1_default_session_lifetime(void) { return 60 * 60 * 2; }

int ssl3_open_handshake_message(SSL*, WPACKET* pkt, int htype) {
    if (htype == kChangeCipherSpecPseudoType) return 1;
    return WPACKET_put_bytes_u8(pkt, static_cast<uint64_t>(htype)) && WPACKET_start_sub_packet_len__(pkt, 3);
}

int ssl3_emit_handshake(SSL* s) { return ssl3_send_handshake_bytes(s, kHandshake); }

int ssl3_export_unsupported(SSL*, unsigned char*, size_t, const char*, size_t, const unsigned char*, size_t, int) {
    VARL_RAISE(ERR_LIB_SSL, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    return 0;
}

}  // extern "C"
