// DTLS inside the library: the ordered queue, the connection's datagram
// state (cookie, handshake sequence numbers, message queues, MTU, timer),
// the handshake framing records and the DTLS part of the record layer.
#ifndef TAMZEL_INTERNAL_DTLS_IMPL_H
#define TAMZEL_INTERNAL_DTLS_IMPL_H

#include "internal/runtime.h"
#include "internal/ssl_impl.h"
#include "varnel/dtls.h"

// ---- ordered queue ----

// One item: an 8-byte big-endian priority and data the item does not own.
struct pitem {
    unsigned char priority[8];
    void* data;
    pitem* next;
};
// Items in ascending priority; no two share a priority.
struct pqueue {
    pitem* items;
};
typedef pitem* piterator;

// ---- handshake framing ----

// The write state a sent message went out under, kept for retransmission.
struct dtls1_retransmit_state {
    EVP_CIPHER_CTX* enc_write_ctx;
    EVP_MD_CTX* write_hash;
    COMP_CTX* compress;
    SSL_SESSION* session;
    uint16_t epoch;
};

struct DTLS_MESSAGE_HEADER {
    uint8_t type;
    uint32_t msg_len;
    uint16_t seq;
    uint32_t frag_off;
    uint32_t frag_len;
    int is_ccs;
    dtls1_retransmit_state saved_retransmit_state;
};

// One buffered message: body as long as the message; the reassembly bitmap
// (bit i of byte i/8, least significant first) only while incomplete.
struct hm_fragment {
    DTLS_MESSAGE_HEADER msg_header;
    unsigned char* fragment;
    unsigned char* reassembly;
};

// The clock behind the timer: microseconds from an arbitrary start that
// never goes back.
using DTLS_CLOCK_FN = uint64_t (*)(void);

struct dtls1_state_st {
    unsigned char cookie[255];
    size_t cookie_len;
    unsigned int cookie_verified;
    uint16_t handshake_write_seq;
    uint16_t next_handshake_write_seq;
    uint16_t handshake_read_seq;
    pqueue* buffered_messages;  // received, keyed by sequence
    pqueue* sent_messages;      // the last flight, keyed by dtls1_queue_priority
    size_t buffered_bytes;      // bodies and bitmaps held in buffered_messages
    size_t link_mtu;
    size_t mtu;
    DTLS_MESSAGE_HEADER w_msg_hdr;
    DTLS_MESSAGE_HEADER r_msg_hdr;
    unsigned int timeout_num;
    tamzel::rt::timeval next_timeout;  // on the connection's clock; {0, 0}: no timer
    unsigned int timeout_duration_us;
    unsigned int retransmitting;
    DTLS_TIMEOUT_CB timer_cb;
    DTLS_CLOCK_FN clock;  // NULL: the port runtime's monotonic clock
};
typedef struct dtls1_state_st DTLS_CONNECTION_STATE;

// ---- record layer ----

struct DTLS_REPLAY_WINDOW {
    uint32_t map;
    unsigned char max_seq_num[8];
};

struct DTLS_RECORD_QUEUE {
    uint16_t epoch;
    pqueue* q;
};

struct DTLS_BUFFERED_RECORD {
    unsigned char* packet;
    size_t packet_length;
    TLS_RECORD_BUFFER rbuf;
    TLS_RECORD rrec;
};

struct dtls_record_layer_st {
    uint16_t r_epoch;
    uint16_t w_epoch;
    DTLS_REPLAY_WINDOW bitmap;
    DTLS_REPLAY_WINDOW next_bitmap;
    DTLS_RECORD_QUEUE unprocessed_rcds;
    DTLS_RECORD_QUEUE processed_rcds;
    DTLS_RECORD_QUEUE buffered_app_data;
    unsigned char last_write_sequence[8];
    unsigned char curr_write_sequence[8];
    size_t buffered_bytes;  // read buffers held by the three queues
};
typedef struct dtls_record_layer_st DTLS_RECORD_LAYER;

// Limits. At most this many records wait in each record queue, their read
// buffers hold at most this many bytes together, and the received-message
// queue holds at most this many bytes of bodies and bitmaps on one
// connection.
constexpr size_t DTLS_RECORD_QUEUE_MAX = 100;
constexpr size_t DTLS_BUFFERED_RECORD_BYTES_MAX = 2 * 1024 * 1024;
constexpr size_t DTLS_BUFFERED_MESSAGE_BYTES_MAX = 256 * 1024;
constexpr size_t DTLS1_HM_HEADER_LENGTH = 12, DTLS1_RT_HEADER_LENGTH = 13, DTLS1_CCS_HEADER_LENGTH = 1;
constexpr size_t DTLS1_MAX_MTU_OVERHEAD = 48;
constexpr size_t DTLS1_MIN_LINK_MTU = 256;
constexpr unsigned int DTLS1_FIRST_TIMEOUT_US = 1000000, DTLS1_MAX_TIMEOUT_US = 60000000;

extern "C" {

// Ordered queue.
pitem* pitem_new(const unsigned char* prio64be, void* data);
void pitem_release(pitem* item);
pqueue* pqueue_new(void);
void pqueue_release(pqueue* pq);
pitem* pqueue_add(pqueue* pq, pitem* item);
pitem* pqueue_first(pqueue* pq);
pitem* pqueue_take_first(pqueue* pq);
pitem* pqueue_lookup(pqueue* pq, const unsigned char* prio64be);
piterator pqueue_begin(pqueue* pq);
pitem* pqueue_step(piterator* iter);
size_t pqueue_count(pqueue* pq);

// Timer and MTU.
int dtls1_arm_timer(SSL* s);
void dtls1_disarm_timer(SSL* s);
tamzel::rt::timeval* dtls1_time_left(SSL* s, tamzel::rt::timeval* left);
int dtls1_timer_expired(SSL* s);
int dtls1_on_timeout(SSL* s);
int dtls1_check_timeout_num(SSL* s);
// Tests replace the clock of one connection; NULL restores the runtime's.
void dtls1_test_only_set_clock(SSL* s, DTLS_CLOCK_FN clock);
size_t dtls1_min_mtu_size(SSL* s);
int dtls1_ensure_mtu(SSL* s);

// What the listener uses of the server messages and the context settings:
// the HelloVerifyRequest body
// (version 0xFEFF and the cookie, RFC 6347 4.2.1) and the context's DTLS
// cookie callbacks.
int dtls_write_hello_verify_body(WPACKET* pkt, const unsigned char* cookie, size_t cookie_len);
typedef int (*DTLS_COOKIE_MAKE_CB)(SSL* s, unsigned char* cookie, unsigned int* len);
typedef int (*DTLS_COOKIE_CHECK_CB)(SSL* s, const unsigned char* cookie, unsigned int len);

// The record overheads of a suite: MAC size, padding-length bytes, block
// size and the overhead outside the padded body (explicit IV and tag).
int ssl_suite_record_overhead(const SSL_CIPHER* c, size_t* mac_size, size_t* padding, size_t* block_size,
                              size_t* external);

// Handshake framing.
int dtls_construct_change_cipher_spec(SSL* s, WPACKET* pkt);
void dtls1_note_message_header(SSL* s, unsigned char type, size_t len, size_t frag_off, size_t frag_len);
int dtls1_keep_for_retransmit(SSL* s, int is_ccs);
uint16_t dtls1_queue_priority(uint16_t seq, int is_ccs);
int dtls1_retransmit_message(SSL* s, uint16_t seq, int* found);
int dtls1_retransmit_all(SSL* s);
void dtls1_parse_message_header(const unsigned char* data, DTLS_MESSAGE_HEADER* msg_hdr);
int dtls1_read_failed(SSL* s, int code);
hm_fragment* dtls1_hm_fragment_new(size_t frag_len, int reassembly);
void dtls1_hm_fragment_release(hm_fragment* frag);
void dtls1_drop_sent_messages(SSL* s);
void dtls1_drop_buffered_messages(SSL* s);

// Reports bytes to the connection's message callback.
void dtls_report(SSL* s, int write_p, int version, int type, const void* buf, size_t len);

// Record layer.
int DTLS_RECORD_LAYER_new(TLS_RECORD_LAYER* rl);
void DTLS_RECORD_LAYER_reset(TLS_RECORD_LAYER* rl);
void DTLS_RECORD_LAYER_destroy(TLS_RECORD_LAYER* rl);
void DTLS_RECORD_LAYER_switch_write_epoch(TLS_RECORD_LAYER* rl, uint16_t e);
void dtls1_advance_epoch(SSL* s, int which);
int dtls1_window_check(SSL* s, DTLS_REPLAY_WINDOW* window);
void dtls1_window_mark(SSL* s, DTLS_REPLAY_WINDOW* window);
int dtls1_fetch_record(SSL* s);
int do_dtls1_write(SSL* s, int type, const unsigned char* buf, size_t len, int create_empty, size_t* written);
int dtls1_write_bytes(SSL* s, int type, const void* buf, size_t len, size_t* written);
int dtls1_stash_listen_record(SSL* s, size_t length, const unsigned char* seq, size_t off);

}  // extern "C"

// Big-endian fields of the record and handshake headers.
inline size_t dtls_get16(const unsigned char* p) { return size_t{p[0]} << 8 | p[1]; }
inline size_t dtls_get24(const unsigned char* p) { return size_t{p[0]} << 16 | size_t{p[1]} << 8 | p[2]; }
inline unsigned char* dtls_put16(unsigned char* p, size_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
    return p + 2;
}
inline unsigned char* dtls_put24(unsigned char* p, size_t v) {
    p[0] = static_cast<unsigned char>(v >> 16);
    return dtls_put16(p + 1, v);
}

#endif
