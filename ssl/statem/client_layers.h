// What the client side of the handshake calls in layers other files build:
// sessions, certificate sets and chain checks, signature algorithms, the
// shared CertificateVerify, PSK binders and the key front end's encoded
// public keys and encryption. Until those land, crypto/seams/client_seams.cc
// stands in for them with the same signatures.
#ifndef TAMZEL_SSL_STATEM_CLIENT_LAYERS_H
#define TAMZEL_SSL_STATEM_CLIENT_LAYERS_H

#include "ssl/statem/statem_local.h"
#include "varnel/pkey_ops.h"

extern "C" {

// Sessions.
SSL_SESSION* SSL_SESSION_new(void);
int ssl_get_new_session(SSL* s, int session);
SSL_SESSION* ssl_session_dup(const SSL_SESSION* src, int ticket);
int SSL_SESSION_can_resume(const SSL_SESSION* s);
void ssl_session_update_expiry(SSL_SESSION* ss);
// Certificate sets and chain checks.
int ssl_verify_cert_chain(SSL* s, VARNEL_PTR_STACK* sk);
// The certificate slot of a key and its authentication bits: 1, or 0
// when the key fits no slot.
int client_key_cert_slot(const EVP_PKEY* pk, size_t* idx, uint32_t* amask);
int ssl_check_srvr_ecc_cert_and_alg(X509* x, SSL* s);
int tls1_check_chain(SSL* s, X509* x, EVP_PKEY* pk, VARNEL_PTR_STACK* chain, int idx);
int ssl_client_cert_output(SSL* s, WPACKET* pkt);
int SSL_use_certificate(SSL* s, X509* x);
int SSL_use_PrivateKey(SSL* s, EVP_PKEY* pkey);
// Signature algorithms.
size_t tls12_sigalg_list_for(SSL* s, int sent, const uint16_t** psigs);
int tls12_copy_sigalgs(SSL* s, WPACKET* pkt, const uint16_t* psig, size_t psiglen);
int tls1_save_sigalgs(SSL* s, TLS_READ_CURSOR* pkt, int cert);
int tls1_process_sigalgs(SSL* s);
int tls1_set_peer_legacy_sigalg(SSL* s, const EVP_PKEY* pkey);
int tls12_check_peer_sigalg(SSL* s, uint16_t sig, EVP_PKEY* pkey);
// The digest of the peer's signature scheme (NULL for schemes without
// one) and whether it is RSA-PSS: 1, or 0 when the digest is missing.
int client_peer_sigalg_digest(SSL* s, const EVP_MD** pmd, int* rsa_pss);
int tls_choose_sigalg(SSL* s, int fatalerrs);
// The shared CertificateVerify and PSK binders.
int tls_construct_cert_verify(SSL* s, WPACKET* pkt);
int tls_process_cert_verify(SSL* s, TLS_READ_CURSOR* pkt);
int tls_psk_do_binder(SSL* s, const EVP_MD* md, const unsigned char* msgstart, size_t binderoffset,
                      const unsigned char* binderin, unsigned char* binderout, SSL_SESSION* sess, int sign,
                      int external);
// Key front end.
int EVP_PKEY_encrypt_start(EVP_PKEY_CTX* ctx);
int EVP_PKEY_encrypt(EVP_PKEY_CTX* ctx, unsigned char* out, size_t* outlen, const unsigned char* in, size_t inlen);

// DTLS ChangeCipherSpec.
int dtls_construct_change_cipher_spec(SSL* s, WPACKET* pkt);

// The client's messages (ssl/statem/statem_clnt.cc).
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
int tls_client_key_exchange_post_work(SSL* s);
int tls_construct_client_certificate(SSL* s, WPACKET* pkt);
int tls_prepare_client_certificate(SSL* s, int wst);
int ssl3_check_cert_and_algorithm(SSL* s);
int tls_construct_next_proto(SSL* s, WPACKET* pkt);
int tls_construct_end_of_early_data(SSL* s, WPACKET* pkt);

// The client's extension handlers by table row (ssl/statem/extensions_clnt.cc).
using TLS_EXT_PARSE_FN = int (*)(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
using TLS_EXT_CONSTRUCT_FN = int (*)(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
TLS_EXT_PARSE_FN tls_client_ext_parser(size_t idx);
TLS_EXT_CONSTRUCT_FN tls_client_ext_constructor(size_t idx);
int tls_process_cert_status_body(SSL* s, TLS_READ_CURSOR* pkt);
int client_offers_ecc(SSL* s, int min_version, int max_version);

}  // extern "C"

#endif
