// The record layer's state: read and write buffers, records, sequence
// numbers, and the queries the rest of the TLS code asks of it.
#include <cstring>

#include "internal/call.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/ssl_record_layer.h"

namespace {

// 16,384 bytes of plaintext, 320 of encryption overhead and 3 so that the
// body after a 5-byte header can start on an 8-byte boundary.
constexpr size_t kReadBody = 16384 + 320 + 3;
// Room a compressed record may grow by.
constexpr size_t kCompressionRoom = 1024;
// 80 bytes of send-side encryption overhead and 7 for alignment.
constexpr size_t kWriteOverhead = 80 + 7;

bool is_dtls(const SSL* s) { return (s->method->ops->enc_flags & SSL_ENC_FLAG_DTLS) != 0; }

bool compression_allowed(const SSL* s) {
    return (s->options & SSL_OP_NO_COMPRESSION) == 0 &&
           ssl_run_security_callback(s, SSL_SECOP_COMPRESSION, 0, 0, nullptr) != 0;
}

size_t default_write_len(const SSL* s) {
    const size_t header = is_dtls(s) ? 13 + 1 : 5;
    size_t len = ssl_send_fragment_limit(s) + header + kWriteOverhead;
    if (compression_allowed(s)) len += kCompressionRoom;
    // Room for the empty record that may go ahead of the data.
    if ((s->options & SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS) == 0) len += header + kWriteOverhead;
    return len;
}

struct ReadStateName {
    int state;
    const char* text;
    const char* code;
};
constexpr ReadStateName kReadStates[] = {{SSL_RSTATE_HEADER, "read header", "RH"},
                                         {SSL_RSTATE_BODY, "read body", "RB"},
                                         {SSL_RSTATE_DONE, "read done", "RD"}};

ReadStateName read_state_name(int state) {
    for (const ReadStateName& n : kReadStates)
        if (n.state == state) return n;
    return {state, "unknown", "unknown"};
}

// The entry kept in the connection moved to the start of a new array of
// SSL_MAX_PIPELINES; false after a fatal "malloc failure".
template <class T>
bool widen(SSL* s, T*& at, T& first) {
    if (at != &first) return true;
    auto* a = static_cast<T*>(VARL_zalloc(SSL_MAX_PIPELINES * sizeof(T)));
    if (a == nullptr) {
        TLS_RL_FATAL(s, -1, ERR_R_MALLOC_FAILURE);
        return false;
    }
    a[0] = first;
    first = {};
    at = a;
    return true;
}

}  // namespace

extern "C" {

// ---- buffers and records ----

void tls_buffer_rewind(TLS_RECORD_BUFFER* b) {
    b->offset = 0;
    b->left = 0;
}

void tls_buffer_free(TLS_RECORD_BUFFER* b) {
    VARL_free(b->buf);
    b->buf = nullptr;
}

void tls_buffer_load(TLS_RECORD_BUFFER* b, const unsigned char* src, size_t n) {
    if (src != nullptr && n != 0) std::memcpy(b->buf, src, n);
    b->left = n;
    b->offset = 0;
}

void tls_records_zero(TLS_RECORD* r, size_t n) {
    for (size_t i = 0; i < n; i++) {
        unsigned char* comp = r[i].comp;
        r[i] = {};
        r[i].comp = comp;
    }
}

void tls_records_free(TLS_RECORD* r, size_t n) {
    for (size_t i = 0; i < n; i++) {
        VARL_free(r[i].comp);
        r[i].comp = nullptr;
    }
}

void tls_record_store_seq(TLS_RECORD* r, const unsigned char* seq) { std::memcpy(r->seq_num, seq, 8); }

// ---- room for pipelines ----
// Most connections never use more than one pipeline: the first write buffer
// and the first record are part of the connection, and the arrays for
// SSL_MAX_PIPELINES are made only when a write sets up more buffers or a
// read may decode more records. They stay until the connection goes.

size_t tls_records_room(const TLS_RECORD_LAYER* rl) { return rl->rrec == &rl->rrec_first ? 1 : SSL_MAX_PIPELINES; }

int tls_records_widen(SSL* s) { return widen(s, s->rlayer.rrec, s->rlayer.rrec_first) ? 1 : 0; }
int tls_wbufs_widen(SSL* s) { return widen(s, s->rlayer.wbuf, s->rlayer.wbuf_first) ? 1 : 0; }

// ---- sizing and life cycle ----

int ssl3_setup_read_buffer(SSL* s) {
    TLS_RECORD_BUFFER* b = &s->rlayer.rbuf;
    if (b->buf != nullptr) return 1;
    const size_t header = is_dtls(s) ? 13 : 5;
    size_t len = header + kReadBody;
    if (compression_allowed(s)) len += kCompressionRoom;
    if (s->rlayer.default_read_buf_len > len) len = s->rlayer.default_read_buf_len;
    auto* p = static_cast<unsigned char*>(VARL_malloc(len));
    if (p == nullptr) {
        TLS_RL_FATAL(s, -1, ERR_R_MALLOC_FAILURE);
        return 0;
    }
    b->buf = p;
    b->len = len;
    b->default_len = s->rlayer.default_read_buf_len;
    return 1;
}

// No buffer outside the counted ones stays allocated: shrinking the count,
// or failing part way, releases the buffers above it.
static void release_write_buffers_from(TLS_RECORD_LAYER* rl, size_t from, size_t to) {
    for (size_t i = to; i > from; i--) {
        TLS_RECORD_BUFFER* b = &rl->wbuf[i - 1];
        if (b->app_buffer)
            b->app_buffer = 0;
        else
            VARL_free(b->buf);
        *b = {};
    }
}

int ssl3_setup_write_buffer(SSL* s, size_t numwpipes, size_t len) {
    TLS_RECORD_LAYER* rl = &s->rlayer;
    if (numwpipes > SSL_MAX_PIPELINES) numwpipes = SSL_MAX_PIPELINES;
    if (len == 0) len = default_write_len(s);
    if (rl->numwpipes > numwpipes) release_write_buffers_from(rl, numwpipes, rl->numwpipes);
    rl->numwpipes = numwpipes;
    for (size_t i = 0; i < numwpipes; i++) {
        if (i == 1 && !tls_wbufs_widen(s)) {
            rl->numwpipes = 1;
            return 0;
        }
        TLS_RECORD_BUFFER* b = &rl->wbuf[i];
        if (b->buf != nullptr && b->len != len) tls_buffer_free(b);
        if (b->buf != nullptr) continue;
        auto* p = static_cast<unsigned char*>(VARL_malloc(len));
        if (p == nullptr) {
            release_write_buffers_from(rl, i, numwpipes);
            rl->numwpipes = i;
            TLS_RL_FATAL(s, -1, ERR_R_MALLOC_FAILURE);
            return 0;
        }
        *b = {};
        b->buf = p;
        b->len = len;
    }
    return 1;
}

int ssl3_prepare_buffers(SSL* s) { return ssl3_setup_read_buffer(s) && ssl3_setup_write_buffer(s, 1, 0) ? 1 : 0; }

int ssl3_free_write_buffers(SSL* s) {
    release_write_buffers_from(&s->rlayer, 0, s->rlayer.numwpipes);
    s->rlayer.numwpipes = 0;
    return 1;
}

int ssl3_free_read_buffer(SSL* s) {
    TLS_RECORD_BUFFER* b = &s->rlayer.rbuf;
    if (b->buf != nullptr && (s->options & SSL_OP_CLEANSE_PLAINTEXT) != 0)
        VARL_clear_free(b->buf, b->len);
    else
        VARL_free(b->buf);
    b->buf = nullptr;
    return 1;
}

void SSL_CTX_set_initial_read_buffer_len(SSL_CTX* ctx, size_t len) { ctx->default_read_buf_len = len; }
void SSL_set_initial_read_buffer_len(SSL* s, size_t len) { s->rlayer.default_read_buf_len = len; }

void RECORD_LAYER_attach(TLS_RECORD_LAYER* rl, SSL* s) {
    rl->s = s;
    rl->rstate = SSL_RSTATE_HEADER;
    rl->is_first_record = 1;
    rl->wbuf = &rl->wbuf_first;
    rl->rrec = &rl->rrec_first;
    tls_records_zero(rl->rrec, tls_records_room(rl));
}

void RECORD_LAYER_reset(TLS_RECORD_LAYER* rl) {
    rl->rstate = SSL_RSTATE_HEADER;
    rl->packet = nullptr;
    rl->packet_length = 0;
    rl->wnum = 0;
    std::memset(rl->handshake_fragment, 0, sizeof rl->handshake_fragment);
    rl->handshake_fragment_len = 0;
    rl->wpend_tot = 0;
    rl->wpend_type = 0;
    rl->wpend_ret = 0;
    rl->wpend_buf = nullptr;
    tls_buffer_rewind(&rl->rbuf);
    if (rl->numwpipes > 0) ssl3_free_write_buffers(rl->s);
    rl->numrpipes = 0;
    tls_records_zero(rl->rrec, tls_records_room(rl));
    RECORD_LAYER_zero_read_seq(rl);
    RECORD_LAYER_zero_write_seq(rl);
    // No DTLS record layer exists yet: d stays NULL.
}

void RECORD_LAYER_free_buffers(TLS_RECORD_LAYER* rl) {
    if (rl->rbuf.buf != nullptr) ssl3_free_read_buffer(rl->s);
    if (rl->numwpipes > 0) ssl3_free_write_buffers(rl->s);
    tls_records_free(rl->rrec, tls_records_room(rl));
}

void RECORD_LAYER_release(TLS_RECORD_LAYER* rl) {
    RECORD_LAYER_free_buffers(rl);
    if (rl->rrec != &rl->rrec_first) VARL_free(rl->rrec);
    if (rl->wbuf != &rl->wbuf_first) VARL_free(rl->wbuf);
    rl->rrec = &rl->rrec_first;
    rl->wbuf = &rl->wbuf_first;
}

// A read or write outside the handshake while the connection is in init
// runs the handshake first: 1 to go on, else the result to return.
int ssl3_finish_pending_handshake(SSL* s) {
    if (!SSL_is_handshaking(s) || s->statem.in_handshake != 0) return 1;
    if (s->handshake_func == nullptr) {
        VARL_RAISE(ERR_LIB_SSL, SSL_R_CONNECTION_TYPE_NOT_SET);
        return -1;
    }
    const int i = tamzel::call(s->handshake_func, s);
    return i < 0 ? i : (i == 0 ? -1 : 1);
}

// ---- queries ----

int RECORD_LAYER_has_buffered_input(const TLS_RECORD_LAYER* rl) { return rl->rbuf.left != 0; }

int RECORD_LAYER_has_unread_records(const TLS_RECORD_LAYER* rl) {
    for (size_t i = 0; i < rl->numrpipes; i++)
        if (!rl->rrec[i].read) return 1;
    return 0;
}

int RECORD_LAYER_has_unsent_data(const TLS_RECORD_LAYER* rl) {
    return rl->numwpipes != 0 && rl->wbuf[rl->numwpipes - 1].left != 0;
}

int RECORD_LAYER_first_is_sslv2(const TLS_RECORD_LAYER* rl) { return rl->rrec[0].rec_version == 2; }

size_t RECORD_LAYER_first_record_length(const TLS_RECORD_LAYER* rl) { return rl->rrec[0].length; }

size_t ssl3_pending_app_bytes(const SSL* s) {
    const TLS_RECORD_LAYER* rl = &s->rlayer;
    if (rl->rstate == SSL_RSTATE_BODY) return 0;
    size_t n = 0;
    for (size_t i = 0; i < rl->numrpipes && rl->rrec[i].type == SSL3_RT_APPLICATION_DATA; i++)
        n += rl->rrec[i].length;
    return n;
}

const char* SSL_read_state_text(const SSL* s) { return read_state_name(s->rlayer.rstate).text; }
const char* SSL_read_state_code(const SSL* s) { return read_state_name(s->rlayer.rstate).code; }

// ---- sequence numbers ----

void RECORD_LAYER_zero_read_seq(TLS_RECORD_LAYER* rl) { std::memset(rl->read_sequence, 0, 8); }
void RECORD_LAYER_zero_write_seq(TLS_RECORD_LAYER* rl) { std::memset(rl->write_sequence, 0, 8); }
void RECORD_LAYER_load_write_seq(TLS_RECORD_LAYER* rl, const unsigned char* seq) {
    std::memcpy(rl->write_sequence, seq, 8);
}

// Big-endian add one, wrapping to zero after all ones.
void tls_seq_increment(unsigned char* seq) {
    for (int i = 7; i >= 0; i--)
        if (++seq[i] != 0) break;
}

}  // extern "C"
