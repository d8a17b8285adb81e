// The record layer's own functions: buffers, records, sequence numbers and
// the queries the rest of the TLS code asks of it. The layer's entry points
// used by the TLS objects are declared in internal/ssl_cross_layer.h.
#ifndef TAMZEL_INTERNAL_SSL_RECORD_LAYER_H
#define TAMZEL_INTERNAL_SSL_RECORD_LAYER_H

#include "internal/ssl_impl.h"

extern "C" {

// Buffer sizing and life cycle.
int ssl3_setup_read_buffer(SSL* s);
int ssl3_setup_write_buffer(SSL* s, size_t numwpipes, size_t len);
int ssl3_prepare_buffers(SSL* s);
int ssl3_free_read_buffer(SSL* s);
int ssl3_free_write_buffers(SSL* s);

// Room for SSL_MAX_PIPELINES write buffers (records): 1/0, a failure is a
// fatal "malloc failure". The number of records the layer has room for.
int tls_wbufs_widen(SSL* s);
int tls_records_widen(SSL* s);
size_t tls_records_room(const TLS_RECORD_LAYER* rl);

// Runs the handshake when a read or write finds the connection in init:
// 1 to go on, else the result to return.
int ssl3_finish_pending_handshake(SSL* s);

// Queries.
int RECORD_LAYER_has_unread_records(const TLS_RECORD_LAYER* rl);
int RECORD_LAYER_first_is_sslv2(const TLS_RECORD_LAYER* rl);
size_t RECORD_LAYER_first_record_length(const TLS_RECORD_LAYER* rl);

// Writing records: fragments and pipelines, one encoded batch, and the
// drain into the write BIO (records already encoded).
int do_ssl3_write(SSL* s, int type, const unsigned char* buf, const size_t* pipelens, size_t numpipes,
                  int create_empty_fragment, size_t* written);
int ssl3_write_pending(SSL* s, int type, const unsigned char* buf, size_t len, size_t* written);
// Records just encoded into the write buffers for len bytes of buf: noted
// as the pending write and sent.
int tls_rl_write_encoded(SSL* s, int type, const unsigned char* buf, size_t len, size_t* written);

// Reading records: filling the read buffer, and one record (or a batch of
// pipelined application-data records) parsed, checked and opened.
int ssl3_read_n(SSL* s, size_t n, size_t max, int extend, int clearold, size_t* readbytes);
int ssl3_get_record(SSL* s);
// ssl3_get_record, where a TLS 1.3 record read whole from a bare BIO pair
// may be opened straight into out when its room holds the record: it stays
// there (the record's data is out) when it is application data; other
// content is moved to the read buffer. Out is wiped on every way out but
// the first (past the record's length in that one).
int ssl3_get_record_into(SSL* s, unsigned char* out, size_t room);

// Sequence numbers.
void RECORD_LAYER_zero_read_seq(TLS_RECORD_LAYER* rl);
void RECORD_LAYER_zero_write_seq(TLS_RECORD_LAYER* rl);
void RECORD_LAYER_load_write_seq(TLS_RECORD_LAYER* rl, const unsigned char* seq);
void tls_seq_increment(unsigned char* seq);

// Buffers and records.
void tls_buffer_rewind(TLS_RECORD_BUFFER* b);
void tls_buffer_free(TLS_RECORD_BUFFER* b);
void tls_buffer_load(TLS_RECORD_BUFFER* b, const unsigned char* src, size_t n);
void tls_records_zero(TLS_RECORD* r, size_t n);
void tls_records_free(TLS_RECORD* r, size_t n);
void tls_record_store_seq(TLS_RECORD* r, const unsigned char* seq);

// Steps TLS and DTLS records share (rec_shared.cc). The int results are
// 1, or 0 after a fatal error was reported.
// The write side's MAC length: 0 in the clear and for an AEAD suite.
int tls_rl_write_mac_size(SSL* s, size_t* mac_size);
// The explicit IV in front of a record body under the write cipher.
int tls_rl_explicit_iv_length(SSL* s, size_t* eivlen);
// The write MAC of the record, put at `at`.
int tls_rl_append_mac(SSL* s, TLS_RECORD* r, unsigned char* at);
// The read side's MAC length (0 in the clear and for an AEAD suite).
int tls_rl_read_mac_size(SSL* s, size_t* mac_size);
// Encrypt-then-MAC: the MAC at the record's end checked and cut off.
int tls_rl_check_etm_mac(SSL* s, TLS_RECORD* r, size_t mac_size);
// A compressed record expanded (no method exists here: always fatal).
int tls_rl_expand(SSL* s, TLS_RECORD* r);
// An alert record read (two bytes, else fatal), or the queued alert sent
// and flushed (a BIO result; the alert stays queued when it is <= 0): the
// message and info callbacks hear of it.
int tls_rl_alert_read(SSL* s, TLS_RECORD* r);
int tls_rl_send_queued_alert(SSL* s);
// A warning alert: the last one kept, the record consumed; the fifth in
// a row is fatal.
int tls_rl_count_warning(SSL* s, TLS_RECORD* r, int desc);
// The peer's fatal alert: recorded, the connection shut for reading, the
// record consumed and the session dropped from the cache. Returns 0.
int tls_rl_fatal_alert_received(SSL* s, TLS_RECORD* r, int desc);
// Tells the caller to read again: retry state and read BIO retry flags.
void tls_rl_ask_read_retry(SSL* s);

// What the record layer uses of the handshake driver and the connection
// settings.
void varl_statem_abort_with_alert(SSL* s, int al, int reason, const char* fmt, ...);
size_t ssl_send_fragment_limit(const SSL* s);
size_t ssl_split_fragment_limit(const SSL* s);
int ssl_run_security_callback(const SSL* s, int op, int bits, int nid, void* other);

}  // extern "C"

constexpr int SSL3_RT_CHANGE_CIPHER_SPEC = 20, SSL3_RT_ALERT = 21, SSL3_RT_HANDSHAKE = 22,
              SSL3_RT_APPLICATION_DATA = 23, SSL3_RT_HEADER = 256, SSL3_RT_INNER_CONTENT_TYPE = 257;
constexpr int SSL_SECOP_COMPRESSION = 15;
constexpr int TLS_AD_INTERNAL_ERROR = 80;
constexpr uint32_t SSL_MODE_PARTIAL_WRITE_BIT = 0x1, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER_BIT = 0x2,
                   SSL_MODE_RELEASE_BUFFERS_BIT = 0x10;
constexpr unsigned long EVP_CIPH_FLAG_PIPELINE_BIT = 0x800000;
constexpr unsigned long TLS_CIPH_CBC_MODE = 0x2, TLS_CIPH_GCM_MODE = 0x6, TLS_CIPH_CCM_MODE = 0x7;

// A record consumed: empty and marked read.
inline void tls_record_mark_read(TLS_RECORD* r) {
    r->length = 0;
    r->read = 1;
}

// Reports a fatal record-layer error: the error record here, the state
// change in the fatal reporter; al -1 sends no alert.
#define TLS_RL_FATAL(s, al, reason)                                  \
    do {                                                             \
        VARL_RAISE(ERR_LIB_SSL, (reason));                           \
        varl_statem_abort_with_alert((s), (al), (reason), nullptr);  \
    } while (0)

#endif
