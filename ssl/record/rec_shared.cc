// The record steps TLS and DTLS take alike: MAC and explicit-IV lengths,
// the MAC appended to a record and the one checked before decryption
// (encrypt-then-MAC), decompression, an alert read (its checks, callbacks
// and the warning count), the queued alert sent, the peer's fatal alert,
// and the read retry a handshake step leaves to the caller.
#include "internal/bio.h"
#include "internal/call.h"
#include "internal/err.h"
#include "internal/dtls_impl.h"
#include "internal/ssl_record_layer.h"
#include "internal/ssl_sess_impl.h"
#include "internal/statem_impl.h"
#include "varnel/bio.h"
#include "varnel/crypto.h"

namespace {

// Size of the stack buffer in tls_rl_check_etm_mac. tls_rl_read_mac_size refuses a larger digest,
// so a length it hands out fits there.
constexpr size_t kMaxMac = 64;
constexpr size_t kMaxPlain = 16384;
constexpr int kAlertUnexpectedMessage = 10, kAlertBadRecordMac = 20, kAlertRecordOverflow = 22, kAlertBadDecompression = 30,
              kAlertDecodeError = 50, kNoAlert = -1;
constexpr size_t kMaxWarnAlerts = 5;
constexpr int kAlertRead = 0x4004, kAlertWritten = 0x4008;

using InfoCb = void (*)(const SSL*, int, int);
using MsgCb = void (*)(int, int, int, const void*, size_t, SSL*, void*);

// Needs two readable bytes at a, level then description. The info callback gets them packed in one
// int: level 2 with description 40 arrives as 2 << 8 | 40 = 552.
void report_alert(SSL* s, int write_p, const unsigned char* a) {
    if (s->msg_callback != nullptr)
        tamzel::call(reinterpret_cast<MsgCb>(s->msg_callback), write_p, s->version, SSL3_RT_ALERT, a, size_t{2}, s,
                     s->msg_callback_arg);
    // A callback set on the connection hides the one on its context; they are not both called.
    void* cb = s->info_callback != nullptr ? s->info_callback : s->ctx->info_callback;
    if (cb != nullptr)
        tamzel::call(reinterpret_cast<InfoCb>(cb), s, write_p ? kAlertWritten : kAlertRead, a[0] << 8 | a[1]);
}

}  // namespace

extern "C" {

// A size of 0 with return 1 means "no MAC", not failure, so callers test the return value.
// do_ssl3_write uses the size both to reserve room and to decide whether to append.
int tls_rl_write_mac_size(SSL* s, size_t* mac_size) {
    *mac_size = 0;
    // An AEAD suite's MAC context has no digest: no MAC is appended.
    if (s->session == nullptr || s->enc_write_ctx == nullptr || s->write_hash == nullptr ||
        EVP_MD_CTX_md_of(s->write_hash) == nullptr)
        return 1;
    const int m = EVP_MD_get_size(EVP_MD_CTX_md_of(s->write_hash));
    if (m < 0) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *mac_size = static_cast<size_t>(m);
    return 1;
}

// Gives the bytes do_ssl3_write leaves between record header and body: a CBC cipher with a 16-byte
// IV gives 16, GCM and CCM give 8, the nonce part sent with each record. No cipher, or another
// mode, gives 0.
int tls_rl_explicit_iv_length(SSL* s, size_t* eivlen) {
    *eivlen = 0;
    const EVP_CIPHER* c = s->enc_write_ctx != nullptr ? EVP_CIPHER_CTX_cipher_of(s->enc_write_ctx) : nullptr;
    if (c == nullptr) return 1;
    const unsigned long mode = EVP_CIPHER_mode_of(c);
    if (mode == TLS_CIPH_CBC_MODE) {
        const int iv = EVP_CIPHER_CTX_iv_length_of(s->enc_write_ctx);
        if (iv < 0) {
            TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, SSL_R_LIBRARY_BUG);
            return 0;
        }
        if (iv > 1) *eivlen = static_cast<size_t>(iv);
    } else if (mode == TLS_CIPH_GCM_MODE || mode == TLS_CIPH_CCM_MODE) {
        *eivlen = 8;
    }
    return 1;
}

// The caller provides room for the MAC at the given address and adds its size to the record length
// afterwards. do_ssl3_write calls this before encryption, or after it under encrypt-then-MAC.
int tls_rl_append_mac(SSL* s, TLS_RECORD* r, unsigned char* at) {
    if (!tamzel::call(s->method->ops->mac, s, r, at, 1)) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    return 1;
}

int tls_rl_read_mac_size(SSL* s, size_t* mac_size) {
    *mac_size = 0;
    // An AEAD suite's MAC context has no digest: the record carries no MAC.
    if (s->read_hash == nullptr || EVP_MD_CTX_md_of(s->read_hash) == nullptr) return 1;
    const int m = EVP_MD_get_size(EVP_MD_CTX_md_of(s->read_hash));
    // The sign is tested first, since a negative size cast to size_t would turn into a huge
    // length.
    if (m < 0 || static_cast<size_t>(m) > kMaxMac) {
        TLS_RL_FATAL(s, TLS_AD_INTERNAL_ERROR, ERR_R_EVP_LIB);
        return 0;
    }
    *mac_size = static_cast<size_t>(m);
    return 1;
}

// The MAC is the tail of the record: with length 84 and mac_size 20, length becomes 64 and the
// received MAC starts at data + 64. The shorter length stays, so later steps see the ciphertext
// alone.
int tls_rl_check_etm_mac(SSL* s, TLS_RECORD* r, size_t mac_size) {
    if (r->length < mac_size) {
        TLS_RL_FATAL(s, kAlertDecodeError, SSL_R_LENGTH_TOO_SHORT);
        return 0;
    }
    r->length -= mac_size;
    const unsigned char* got = r->data + r->length;
    unsigned char md[kMaxMac];
    // If the MAC computation fails, md is never read. The comparison takes the same time wherever
    // the bytes differ, and both failures raise the same alert.
    if (tamzel::call(s->method->ops->mac, s, r, md, 0) == 0 || CRYPTO_compare_fixed_time(md, got, mac_size) != 0) {
        TLS_RL_FATAL(s, kAlertBadRecordMac, SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC);
        return 0;
    }
    return 1;
}

// Fails for every record; the length only picks the alert. 17408 bytes still reports bad
// decompression, 17409 reports overflow.
int tls_rl_expand(SSL* s, TLS_RECORD* r) {
    if (r->length > kMaxPlain + 1024) {
        TLS_RL_FATAL(s, kAlertRecordOverflow, SSL_R_COMPRESSED_LENGTH_TOO_LONG);
        return 0;
    }
    // No decompression method exists on this system.
    TLS_RL_FATAL(s, kAlertBadDecompression, SSL_R_BAD_DECOMPRESSION);
    return 0;
}

// One record must hold exactly one alert, so two packed together (length 4) are refused. The
// record is not marked read here.
int tls_rl_alert_read(SSL* s, TLS_RECORD* r) {
    if (r->length != 2) {
        TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_INVALID_ALERT);
        return 0;
    }
    report_alert(s, 0, r->data + r->off);
    return 1;
}

int tls_rl_count_warning(SSL* s, TLS_RECORD* r, int desc) {
    s->s3.warn_alert = desc;
    tls_record_mark_read(r);
    // Counting from zero, the first four warnings return 1 and the fifth is fatal. The record is
    // already marked read by then.
    if (++s->rlayer.alert_count == kMaxWarnAlerts) {
        TLS_RL_FATAL(s, kAlertUnexpectedMessage, SSL_R_TOO_MANY_WARN_ALERTS);
        return 0;
    }
    return 1;
}

int tls_rl_send_queued_alert(SSL* s) {
    // Cleared before the write because do_ssl3_write dispatches a queued alert whenever this flag
    // is set, and would otherwise try to dispatch this one again from within its own write.
    s->s3.alert_dispatch = 0;
    size_t written = 0;
    const size_t len = 2;
    const int ret = (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0
                        ? do_dtls1_write(s, SSL3_RT_ALERT, s->s3.send_alert, len, 0, &written)
                        : do_ssl3_write(s, SSL3_RT_ALERT, s->s3.send_alert, &len, 1, 0, &written);
    if (ret <= 0) {
        s->s3.alert_dispatch = 1;  // sent on the next write
        return ret;
    }
    (void)BIO_ctrl(s->wbio, BIO_CTRL_FLUSH, 0, nullptr);
    // Reached only after a successful write, so an alert that needed several tries is reported
    // once.
    report_alert(s, 1, s->s3.send_alert);
    return ret;
}

int tls_rl_fatal_alert_received(SSL* s, TLS_RECORD* r, int desc) {
    s->s3.fatal_alert = desc;
    s->rwstate = RW_NOTHING;
    VARL_RAISE_DATA(ERR_LIB_SSL, SSL_AD_REASON_OFFSET + desc, "SSL alert number %d", desc);
    // kNoAlert fails the connection without naming an alert to send back: the peer has already
    // ended it.
    varl_statem_abort_with_alert(s, kNoAlert, SSL_AD_REASON_OFFSET + desc, nullptr);
    s->shutdown |= SSL_RECEIVED_SHUTDOWN;
    tls_record_mark_read(r);
    SSL_CTX_drop_session(s->session_ctx, s->session);
    return 0;
}

void tls_rl_ask_read_retry(SSL* s) {
    s->rwstate = RW_READING;
    // Old retry flags go first, so a leftover write retry cannot stand beside the read retry set
    // next.
    BIO_remove_flags(s->rbio, BIO_FLAGS_RETRY_MASK);
    BIO_add_flags(s->rbio, BIO_FLAGS_READ | BIO_FLAGS_SHOULD_RETRY);
}

}  // extern "C"
