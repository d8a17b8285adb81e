// What the session files share: copies, new sessions and ids, the cache's
// inner steps, the clock, ticket opening and sealing, and PSK binders.
#ifndef TAMZEL_INTERNAL_SSL_SESS_IMPL_H
#define TAMZEL_INTERNAL_SSL_SESS_IMPL_H

#include "internal/ssl_impl.h"
#include "varnel/hmac.h"
#include "varnel/mac.h"

// A client's session_ticket extension data: the bytes follow the record.
struct SSL_SESSION_TICKET_EXT {
    uint16_t length;
    void* data;
};

// Cache mode bits.
constexpr uint32_t SESS_CACHE_CLIENT = 0x1, SESS_CACHE_SERVER = 0x2, SESS_CACHE_NO_AUTO_CLEAR = 0x80,
                   SESS_CACHE_NO_INTERNAL_LOOKUP = 0x100, SESS_CACHE_NO_INTERNAL_STORE = 0x200,
                   SESS_CACHE_UPDATE_TIME = 0x400;
// Statistics counters of a context.
constexpr int SESS_STAT_MISSES = 6, SESS_STAT_TIMEOUTS = 7, SESS_STAT_CACHE_FULL = 8, SESS_STAT_HITS = 9,
              SESS_STAT_CB_HITS = 10;
// A new session's lifetime, and a decoded one's when the encoding has none.
constexpr uint32_t SESSION_NEW_LIFETIME = 304, SESSION_DECODED_LIFETIME = 3;

// Ticket status codes.
constexpr int TICKET_FATAL_ERR_MALLOC = 0, TICKET_FATAL_ERR_OTHER = 1, TICKET_NONE = 2, TICKET_EMPTY = 3,
              TICKET_NO_DECRYPT = 4, TICKET_SUCCESS = 5, TICKET_SUCCESS_RENEW = 6;
// Decrypt-callback answers.
constexpr int TICKET_RETURN_ABORT = 0, TICKET_RETURN_IGNORE = 1, TICKET_RETURN_IGNORE_RENEW = 2,
              TICKET_RETURN_USE = 3, TICKET_RETURN_USE_RENEW = 4;

// The application's ticket hooks.
using TicketKeyEnvelopeFn = int (*)(SSL* s, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* ctx,
                                    EVP_MAC_CTX* hctx, int enc);
using TicketKeyLegacyFn = int (*)(SSL* s, unsigned char* key_name, unsigned char* iv, EVP_CIPHER_CTX* ctx,
                                  HMAC_STATE* hctx, int enc);
using TicketGenerateFn = int (*)(SSL* s, void* arg);
using TicketDecryptFn = int (*)(SSL* s, SSL_SESSION* ss, const unsigned char* keyname, size_t keyname_length,
                                int status, void* arg);

// The MAC of a ticket: a MAC context, or the legacy HMAC state when only the
// legacy key callback is set.
typedef struct ssl_ticket_bases_st SSL_TICKET_BASES;

struct SSL_TICKET_HMAC {
    EVP_MAC_CTX* ctx;
    HMAC_STATE* legacy;
    const EVP_MD* md;  // the legacy state's digest (the context's)
};

extern "C" {

// The clock of sessions and the cache (32-bit seconds). Tests may install
// their own; NULL restores the system clock.
uint32_t ssl_session_now(void);
void ssl_session_test_only_set_clock(uint32_t (*clock)(void));

void ssl_session_update_expiry(SSL_SESSION* ss);
// 1 when a expires before b (the wrap rule).
int ssl_session_expires_before(const SSL_SESSION* a, const SSL_SESSION* b);
SSL_SESSION* ssl_session_dup(const SSL_SESSION* src, int with_ticket);
// 1 when decoding the session's DER form and encoding the result gives the
// same bytes again (so a copy made that way encodes as the session does).
int ssl_session_encoding_is_stable(const SSL_SESSION* ss);
// The DER form through the ASN.1 templates alone, as i2d_SSL_SESSION and
// d2i_SSL_SESSION would give it without their direct form (for tests that
// compare the two).
int ssl_session_encode_by_template(const SSL_SESSION* ss, unsigned char** pp);
SSL_SESSION* ssl_session_decode_by_template(SSL_SESSION** a, const unsigned char** pp, long length);
int ssl_get_new_session(SSL* s, int make_id);
int ssl_generate_session_id(SSL* s, SSL_SESSION* ss);
// The same, then `extralen` (at most 64) random bytes into extra: with the
// default id generator both come from one draw.
int ssl_generate_session_id_and_bytes(SSL* s, SSL_SESSION* ss, unsigned char* extra, size_t extralen);
int ssl_random_session_id(SSL* s, unsigned char* id, unsigned int* id_len);
int ssl_cache_remove_session(SSL_CTX* ctx, SSL_SESSION* ss, int lock);
SSL_SESSION* ssl_lookup_cached_session(SSL* s, const unsigned char* sess_id, size_t sess_id_len);
// 1 resume, 0 full handshake, -1 fatal (alert sent).
int ssl_get_prev_session(SSL* s, struct tls_hello_info_st* hello);
// The legacy session id of a parsed ClientHello.
void ssl_hello_session_id(const struct tls_hello_info_st* hello, const unsigned char** id, size_t* len);

// Tickets (ssl/t1_ticket.cc).
// The context's "SHA2-256", fetched once for its library context and
// property query (the first ticket of the context takes its lock); NULL when
// it cannot be fetched.
const EVP_MD* ssl_ctx_ticket_digest(SSL_CTX* ctx);
SSL_TICKET_HMAC* ssl_ticket_hmac_new(SSL_CTX* ctx);
void ssl_ticket_hmac_free(SSL_TICKET_HMAC* h);
int ssl_ticket_hmac_init(SSL_TICKET_HMAC* h, void* key, size_t len, const char* md);
int ssl_ticket_hmac_update(SSL_TICKET_HMAC* h, const unsigned char* data, size_t len);
int ssl_ticket_hmac_final(SSL_TICKET_HMAC* h, unsigned char* out, size_t* outlen, size_t outsize);
size_t ssl_ticket_hmac_size(SSL_TICKET_HMAC* h);
EVP_MAC_CTX* ssl_ticket_hmac_mac_ctx(SSL_TICKET_HMAC* h);
int tls_tickets_allowed(SSL* s);
int tls_ticket_from_client_hello(SSL* s, struct tls_hello_info_st* hello, SSL_SESSION** ret);
// A TLS 1.3 stateful ticket: the 32-byte id of a cached session.
int tls_find_stateful_ticket(SSL* s, const unsigned char* tick, size_t ticklen, SSL_SESSION** sess);
// Anti-replay: with early data allowed and anti-replay on, a resumed
// session is taken out of the cache; 0 when it was no longer there (used).
int tls_claim_early_data_session(SSL* s, SSL_SESSION* sess);
// Whether the client's obfuscated ticket age fits the session's age at
// `now` for early data (RFC 8446 8.3).
int tls_ticket_age_acceptable(const SSL_SESSION* sess, uint32_t obfuscated_age, uint32_t now);
int tls_open_ticket(SSL* s, const unsigned char* etick, size_t eticklen, const unsigned char* sess_id,
                    size_t sesslen, SSL_SESSION** psess);
// Seals the connection's session into a stateless ticket written to pkt
// (key name, IV, encrypted encoding, MAC): 1 written, 0 the key callback
// declined (nothing written), -1 failure (fatal reported).
int tls_seal_ticket(SSL* s, WPACKET* pkt);
void ssl_ctx_ticket_algorithms_release(SSL_CTX* ctx);
// The context's "HMAC", fetched once with its ticket algorithms (no new reference).
EVP_MAC* ssl_ctx_hmac(SSL_CTX* ctx);
// NewSessionTicket: CONSTRUCT_DONE, CONSTRUCT_SKIPPED or CONSTRUCT_FAILED.
int tls_construct_new_session_ticket(SSL* s, WPACKET* pkt);
int create_ticket_prequel(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce);
int construct_stateless_ticket(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce);
int construct_stateful_ticket(SSL* s, WPACKET* pkt, uint32_t age_add, unsigned char* tick_nonce);
void tls_count_sent_ticket(SSL* s);

// TLS 1.3 PSK binders (ssl/tls13_psk.cc).
int tls_psk_do_binder(SSL* s, const EVP_MD* md, const unsigned char* msgstart, size_t binderoffset,
                      const unsigned char* binderin, unsigned char* binderout, SSL_SESSION* sess, int sign,
                      int external);
// Counts `length` bytes of early data against the connection's limit (plus
// `overhead`); 0 after a fatal report when they do not fit.
int early_data_count_ok(SSL* s, size_t length, size_t overhead, int send);

}  // extern "C"

#endif
