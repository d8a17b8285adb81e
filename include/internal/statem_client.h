// The client side of the handshake: its messages and its extension
// handlers, shared by the role hooks, the extension table and the tests.
#ifndef TAMZEL_INTERNAL_STATEM_CLIENT_H
#define TAMZEL_INTERNAL_STATEM_CLIENT_H

#include "internal/ssl_sess_impl.h"
#include "internal/statem_impl.h"
#include "varnel/pkey_ops.h"

extern "C" {

// The client's messages (ssl/statem/statem_clnt.cc; the TLS 1.3 ones in
// statem_clnt_tls13.cc).
int tls_construct_client_hello(SSL* s, WPACKET* pkt);
int set_client_ciphersuite(SSL* s, const unsigned char* code);
int tls_process_server_hello(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_encrypted_extensions(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_server_certificate(SSL* s, TLS_READ_CURSOR* pkt);
int tls_post_process_server_certificate(SSL* s, int wst);
int tls_process_cert_status_message(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_key_exchange(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_certificate_request(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_server_done(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_new_session_ticket(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_hello_req(SSL* s, TLS_READ_CURSOR* pkt);
int dtls_process_hello_verify(SSL* s, TLS_READ_CURSOR* pkt);
int tls_construct_client_key_exchange(SSL* s, WPACKET* pkt);
// The GOST key transports of ClientKeyExchange (ssl/gost_kx.cc).
int tls_construct_cke_gost(SSL* s, WPACKET* pkt);
int tls_construct_cke_gost18(SSL* s, WPACKET* pkt);
int tls_client_key_exchange_post_work(SSL* s);
int tls_construct_client_certificate(SSL* s, WPACKET* pkt);
int tls_prepare_client_certificate(SSL* s, int wst);
int ssl3_check_cert_and_algorithm(SSL* s);
int tls_construct_next_proto(SSL* s, WPACKET* pkt);
int tls_construct_end_of_early_data(SSL* s, WPACKET* pkt);

// The client's TLS 1.3 flight (ssl/statem/statem_clnt_tls13.cc).
int tls13_client_write_transition(SSL* s);
int tls13_client_read_transition(SSL* s, int mt);
int tls13_process_hello_retry_request(SSL* s, TLS_READ_CURSOR* extpkt);
int tls13_process_certificate_request(SSL* s, TLS_READ_CURSOR* pkt);
// A TLS 1.3 ticket's extensions (1/0), and the session's key from the
// resumption secret and the ticket's nonce (a PROCESS_ result).
int tls13_process_ticket_extensions(SSL* s, TLS_READ_CURSOR* pkt);
int tls13_ticket_resumption_key(SSL* s, const TLS_READ_CURSOR* nonce);

// The client's extension handlers by table row (ssl/statem/extensions_clnt.cc).
using TLS_EXT_PARSE_FN = int (*)(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
using TLS_EXT_CONSTRUCT_FN = int (*)(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
TLS_EXT_PARSE_FN tls_client_ext_parser(size_t idx);
TLS_EXT_CONSTRUCT_FN tls_client_ext_constructor(size_t idx);
int tls_process_cert_status_body(SSL* s, TLS_READ_CURSOR* pkt);
int client_offers_ecc(SSL* s, int min_version, int max_version);

}  // extern "C"

#endif
