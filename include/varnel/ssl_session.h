/* TLS sessions: the resumable result of a handshake, the session cache of
 * a context with its callbacks, and the DER and PEM forms of a session.
 * Included by varnel/ssl.h. */
#ifndef VARNEL_SSL_SESSION_H
#define VARNEL_SSL_SESSION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* These stay incomplete types here: callers hold pointers and go through the functions below. C
   needs the names at file scope, because a struct first named inside a parameter list would be a
   separate type. */
struct ssl_ctx_st;
struct ssl_st;
struct ssl_session_st;
struct ssl_cipher_st;
struct x509_st;
struct evp_pkey_st;
struct bio_st;
struct stack_st;

/* Life cycle and identity. */
struct ssl_session_st* SSL_SESSION_new(void);
/* Sessions are shared by counted reference. Pair a successful call with one SSL_SESSION_release; a
   release too many ends the object under another holder. */
int SSL_SESSION_add_ref(struct ssl_session_st* ss);
/* Another name of SSL_SESSION_add_ref. */
int SSL_SESSION_retain(struct ssl_session_st* ss);
void SSL_SESSION_release(struct ssl_session_st* ss);
/* The choice when a shared session has to be changed: the setters below act on the object itself,
   so holders of other references would see the change. */
struct ssl_session_st* SSL_SESSION_clone(const struct ssl_session_st* ss);
/* TLS limits a session id to 32 bytes. The id is binary and may contain zero bytes, which is why a
   length goes with it. */
int SSL_SESSION_set1_id(struct ssl_session_st* ss, const unsigned char* sid, unsigned int sid_len);
int SSL_SESSION_set1_id_context(struct ssl_session_st* ss, const unsigned char* sid_ctx, unsigned int sid_ctx_len);
int SSL_SESSION_can_resume(const struct ssl_session_st* ss);
/* Up to 512 bytes of master key (TLS 1.3: the resumption PSK). */
int SSL_SESSION_set1_master_key(struct ssl_session_st* ss, const unsigned char* in, size_t len);
/* Writes into the caller's buffer instead of lending a pointer. A 512-byte buffer holds the
   longest key the setter takes; a TLS 1.2 master secret fills 48 bytes. The copy is secret, so the
   caller has to erase it after use. */
size_t SSL_SESSION_view_master_key(const struct ssl_session_st* ss, unsigned char* out, size_t outlen);

/* A connection's session. */
struct ssl_session_st* SSL_get0_session(const struct ssl_st* s);
/* By the get1 convention the caller receives a reference of its own and ends it with
   SSL_SESSION_release; the result of SSL_get0_session is only borrowed. */
struct ssl_session_st* SSL_get1_current_session(struct ssl_st* s);
/* A client offers the session in its ClientHello, so this has to come before the handshake starts. */
int SSL_use_session(struct ssl_st* s, struct ssl_session_st* session);
int SSL_set_session_ticket_ext(struct ssl_st* s, const void* ext_data, int ext_len);
typedef int (*SSL_session_secret_fn)(struct ssl_st* s, void* secret, int* secret_len, struct stack_st* peer_ciphers,
                                     const struct ssl_cipher_st** cipher, void* arg);
int SSL_set_session_secret_callback(struct ssl_st* s, SSL_session_secret_fn cb, void* arg);
typedef int (*SSL_ticket_ext_fn)(struct ssl_st* s, const unsigned char* data, int len, void* arg);
int SSL_set_ticket_ext_callback(struct ssl_st* s, SSL_ticket_ext_fn cb, void* arg);

/* The cache. */
int SSL_CTX_cache_session(struct ssl_ctx_st* ctx, struct ssl_session_st* ss);
int SSL_CTX_drop_session(struct ssl_ctx_st* ctx, struct ssl_session_st* ss);
/* Expiry is creation time plus lifetime: a session created at 1000 with lifetime 300 is past its
   end for t = 1400 and still current for t = 1200. */
void SSL_CTX_flush_expired_sessions(struct ssl_ctx_st* ctx, long t);
long SSL_SESSION_set_created(struct ssl_session_st* ss, long t);
long SSL_SESSION_set_lifetime(struct ssl_session_st* ss, long t);
long SSL_SESSION_lifetime(const struct ssl_session_st* ss);
long SSL_SESSION_created(const struct ssl_session_st* ss);
/* The counters: 0 client handshakes started ... 10 hits through the lookup callback. */
long SSL_CTX_session_stat(const struct ssl_ctx_st* ctx, int which);
unsigned long SSL_CTX_session_count(const struct ssl_ctx_st* ctx);

/* Accessors. */
int SSL_SESSION_protocol(const struct ssl_session_st* ss);
int SSL_SESSION_set_protocol(struct ssl_session_st* ss, int version);
const struct ssl_cipher_st* SSL_SESSION_cipher(const struct ssl_session_st* ss);
int SSL_SESSION_set_cipher_suite(struct ssl_session_st* ss, const struct ssl_cipher_st* cipher);
const unsigned char* SSL_SESSION_view_id(const struct ssl_session_st* ss, unsigned int* len);
const unsigned char* SSL_SESSION_view_id_context(const struct ssl_session_st* ss, unsigned int* len);
unsigned int SSL_SESSION_compression_id(const struct ssl_session_st* ss);
const char* SSL_SESSION_host_name(const struct ssl_session_st* ss);
int SSL_SESSION_set_host_name(struct ssl_session_st* ss, const char* hostname);
int SSL_SESSION_has_ticket_data(const struct ssl_session_st* ss);
/* The lifetime the server announced with the ticket, apart from SSL_SESSION_lifetime. TLS 1.3 caps
   the announced value at 604800 seconds (7 days). */
unsigned long SSL_SESSION_ticket_lifetime(const struct ssl_session_st* ss);
void SSL_SESSION_view_ticket(const struct ssl_session_st* ss, const unsigned char** tick, size_t* len);
uint32_t SSL_SESSION_early_data_limit(const struct ssl_session_st* ss);
int SSL_SESSION_set_early_data_limit(struct ssl_session_st* ss, uint32_t max_early_data);
void SSL_SESSION_view_alpn(const struct ssl_session_st* ss, const unsigned char** alpn, size_t* len);
int SSL_SESSION_set_alpn(struct ssl_session_st* ss, const unsigned char* alpn, size_t len);
int SSL_SESSION_set_ticket_appdata(struct ssl_session_st* ss, const void* data, size_t len);
int SSL_SESSION_view_ticket_appdata(const struct ssl_session_st* ss, void** data, size_t* len);
struct x509_st* SSL_SESSION_peer_cert(const struct ssl_session_st* ss);
int SSL_SESSION_store_ex_data(struct ssl_session_st* ss, int idx, void* arg);
void* SSL_SESSION_fetch_ex_data(const struct ssl_session_st* ss, int idx);

/* Context settings kept with the cache. */
long SSL_CTX_set_session_lifetime(struct ssl_ctx_st* ctx, long t);
long SSL_CTX_session_lifetime(const struct ssl_ctx_st* ctx);
typedef int (*SSL_new_session_fn)(struct ssl_st* s, struct ssl_session_st* ss);
void SSL_CTX_set_new_session_callback(struct ssl_ctx_st* ctx, SSL_new_session_fn cb);
SSL_new_session_fn SSL_CTX_new_session_callback(const struct ssl_ctx_st* ctx);
/* Gets the context, where SSL_new_session_fn gets a connection: a session can leave the cache, for
   instance by a flush, when no connection is involved. */
typedef void (*SSL_remove_session_fn)(struct ssl_ctx_st* ctx, struct ssl_session_st* ss);
void SSL_CTX_set_remove_session_callback(struct ssl_ctx_st* ctx, SSL_remove_session_fn cb);
SSL_remove_session_fn SSL_CTX_remove_session_callback(const struct ssl_ctx_st* ctx);
typedef struct ssl_session_st* (*SSL_lookup_session_fn)(struct ssl_st* s, const unsigned char* id, int id_len,
                                                        int* copy);
void SSL_CTX_set_lookup_session_callback(struct ssl_ctx_st* ctx, SSL_lookup_session_fn cb);
SSL_lookup_session_fn SSL_CTX_lookup_session_callback(const struct ssl_ctx_st* ctx);
typedef void (*SSL_state_fn)(const struct ssl_st* s, int where, int ret);
void SSL_CTX_set_state_callback(struct ssl_ctx_st* ctx, SSL_state_fn cb);
SSL_state_fn SSL_CTX_state_callback(const struct ssl_ctx_st* ctx);
typedef int (*SSL_client_cert_fn)(struct ssl_st* s, struct x509_st** x509, struct evp_pkey_st** pkey);
void SSL_CTX_set_client_cert_callback(struct ssl_ctx_st* ctx, SSL_client_cert_fn cb);
SSL_client_cert_fn SSL_CTX_client_cert_callback(const struct ssl_ctx_st* ctx);
typedef int (*SSL_cookie_make_fn)(struct ssl_st* s, unsigned char* cookie, unsigned int* len);
typedef int (*SSL_cookie_check_fn)(struct ssl_st* s, const unsigned char* cookie, unsigned int len);
void SSL_CTX_set_cookie_make_callback(struct ssl_ctx_st* ctx, SSL_cookie_make_fn cb);
void SSL_CTX_set_cookie_check_callback(struct ssl_ctx_st* ctx, SSL_cookie_check_fn cb);
/* Same shape as the cookie pair above but with size_t lengths. Do not cast one kind to the other:
   on 64-bit targets a size_t written through an unsigned int pointer stores 8 bytes where 4 are
   reserved. */
typedef int (*SSL_stateless_cookie_make_fn)(struct ssl_st* s, unsigned char* cookie, size_t* len);
typedef int (*SSL_stateless_cookie_check_fn)(struct ssl_st* s, const unsigned char* cookie, size_t len);
void SSL_CTX_set_stateless_cookie_make_callback(struct ssl_ctx_st* ctx, SSL_stateless_cookie_make_fn cb);
void SSL_CTX_set_stateless_cookie_check_callback(struct ssl_ctx_st* ctx, SSL_stateless_cookie_check_fn cb);

/* DER and PEM ("SSL SESSION PARAMETERS"). */
int i2d_SSL_SESSION(const struct ssl_session_st* ss, unsigned char** pp);
/* By the d2i convention *pp is moved past the bytes consumed, so pass a copy of the pointer if the
   start of the buffer is still needed, for example to free it. */
struct ssl_session_st* d2i_SSL_SESSION(struct ssl_session_st** a, const unsigned char** pp, long length);
/* Takes no cipher or passphrase, so the text holds the session's secrets in readable form. The
   caller has to keep the output as private as a key. */
int PEM_write_bio_session(struct bio_st* bp, const struct ssl_session_st* ss);
struct ssl_session_st* PEM_read_bio_session(struct bio_st* bp, struct ssl_session_st** x,
                                            int (*cb)(char* buf, int size, int rwflag, void* u), void* u);

#ifdef __cplusplus
}
#endif

#endif
