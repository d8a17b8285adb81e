// The server side of the handshake: its transitions and work hooks, the
// ClientHello record and its processing, the server's messages, the
// processors of the client's messages and the server's extension parsers
// and constructors the extension table points to.
#ifndef TAMZEL_INTERNAL_STATEM_SERVER_H
#define TAMZEL_INTERNAL_STATEM_SERVER_H

#include "internal/ssl_sess_impl.h"
#include "internal/ssl_settings_impl.h"
#include "internal/statem_impl.h"
#include "varnel/dtls.h"
#include "varnel/pkey_ops.h"

// Message types the server writes or reads beyond those of statem_impl.h.
constexpr int SSL3_MT_HELLO_VERIFY_REQUEST = 3, SSL3_MT_END_OF_EARLY_DATA = 5, SSL3_MT_SERVER_KEY_EXCHANGE = 12,
              SSL3_MT_CERTIFICATE_REQUEST = 13, SSL3_MT_SERVER_DONE = 14, SSL3_MT_CLIENT_KEY_EXCHANGE = 16,
              SSL3_MT_CERTIFICATE_STATUS = 22, SSL3_MT_NEXT_PROTO = 67;
// Verify-mode bits.
constexpr uint32_t SSL_VERIFY_PEER_BIT = 0x1, SSL_VERIFY_FAIL_IF_NO_PEER_CERT_BIT = 0x2,
                   SSL_VERIFY_CLIENT_ONCE_BIT = 0x4, SSL_VERIFY_POST_HANDSHAKE_BIT = 0x8;
// Alerts only the server raises.
constexpr int TLS_AD_DECRYPT_ERROR_SRV = 51, TLS_AD_INAPPROPRIATE_FALLBACK = 86, TLS_AD_NO_RENEGOTIATION = 100,
              TLS_AD_UNRECOGNIZED_NAME_SRV = 112, TLS_AD_UNKNOWN_PSK_IDENTITY = 115,
              TLS_AD_CERTIFICATE_REQUIRED = 116, TLS_AD_NO_APPLICATION_PROTOCOL = 120;
// Largest ClientHello body the server reads.
constexpr size_t CLIENT_HELLO_MAX_LENGTH = 131396;
// The cookie and compression limits are the most a one-byte length can state.
// CLIENT_HELLO_MAX_LENGTH adds up the fields at their largest without a cookie: 2 version, 32
// random, 1+32 session id, 2+65534 cipher suites, 1+255 compression methods and 2+65535 extensions
// make 131396.
constexpr size_t SSL3_RANDOM_SIZE = 32, SSL_MAX_COOKIE_LENGTH = 255, SSL_MAX_COMPRESSIONS = 255;

// The ServerHello random that marks a HelloRetryRequest (RFC 8446 4.1.3).
inline constexpr unsigned char kHrrRandom[32] = {0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C,
                                                 0x02, 0x1E, 0x65, 0xB8, 0x91, 0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB,
                                                 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

// The parsed ClientHello (ssl_impl.h).
typedef struct tls_hello_info_st TLS_HELLO_INFO;

extern "C" {

// Transitions, work and dispatch (the role hooks of a server).
int varl_statem_server_read_transition(SSL* s, int mt);
// Takes no message type, unlike the read transition: nothing has arrived, so the next state
// follows from what s already holds.
int varl_statem_server_write_transition(SSL* s);
// The TLS 1.3 flight (ssl/statem/statem_srvr_tls13.cc).
int varl_statem_server13_read_transition(SSL* s, int mt);
int varl_statem_server13_write_transition(SSL* s);
int varl_statem_server_pre_work(SSL* s, int wst);
int varl_statem_server_post_write_work(SSL* s, int wst);
// The message constructors below share the (SSL*, WPACKET*) form, so one function pointer can
// stand for whichever fits the current state.
int varl_statem_server_construct_message(SSL* s, WPACKET* pkt, TLS_CONSTRUCT_FN* confunc, int* mt);
size_t varl_statem_server_message_size_limit(SSL* s);
int varl_statem_server_process_message(SSL* s, TLS_READ_CURSOR* pkt);
// Gets no cursor, so whatever this step needs from the message body has to be kept in s while the
// message is processed.
int varl_statem_server_post_process_message(SSL* s, int wst);
// Before TLS 1.3 this message is optional: plain RSA key transport needs nothing beyond the
// certificate, while ephemeral exchanges must send their parameters.
int send_key_exchange_wanted(SSL* s);

// ClientHello.
int tls_process_client_hello(SSL* s, TLS_READ_CURSOR* pkt);
int tls_post_process_client_hello(SSL* s, int wst);
// A stapled response speaks for one certificate, so the answer depends on which certificate the
// server is going to send.
int tls_handle_status_request(SSL* s);
void ssl_release_client_hello(SSL* s);

// Server messages (EncryptedExtensions in statem_srvr_tls13.cc).
int tls_construct_server_hello(SSL* s, WPACKET* pkt);
// In TLS 1.3 this message directly follows ServerHello and is sent even when it has no extensions
// to carry.
int tls_construct_server_encrypted_extensions(SSL* s, WPACKET* pkt);
int tls_construct_server_certificate(SSL* s, WPACKET* pkt);
int tls_construct_cert_status_message(SSL* s, WPACKET* pkt);
// Kept apart from the message because TLS 1.3 has no CertificateStatus message: the same body, a
// status type and a response with a 3-byte length, travels as an extension of the certificate
// entry.
int tls_construct_cert_status_body(SSL* s, WPACKET* pkt);
// The signature covers the client random, the server random and then the parameters, so the
// parameter bytes signed must be exactly those written.
int tls_construct_server_key_exchange(SSL* s, WPACKET* pkt);
int tls_construct_certificate_request(SSL* s, WPACKET* pkt);
// The body is empty. The message is still needed, since the ones before it are optional and the
// client could not otherwise tell where the flight ends.
int tls_construct_server_hello_done(SSL* s, WPACKET* pkt);
int dtls_construct_hello_verify_request(SSL* s, WPACKET* pkt);
// Takes no SSL, so it can run before a connection has any state. The cookie's length goes in one
// byte, which caps it at 255; a 20-byte cookie gives a body of 2+1+20 = 23 bytes.
int dtls_write_hello_verify_body(WPACKET* pkt, const unsigned char* cookie, size_t cookie_len);
// The DTLS ChangeCipherSpec body: the byte 1 is the framing's (ssl/statem/statem_dtls.cc).
int dtls_construct_change_cipher_spec(SSL* s, WPACKET* pkt);
// Writes the chosen scheme's code (when the version sends one) and the
// 2-byte-length signature of tbs under the chosen key.
int tls_sign_with_chosen_sigalg(SSL* s, WPACKET* pkt, const unsigned char* tbs, size_t tbslen);

// The client's messages.
int tls_process_client_certificate(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_client_key_exchange(SSL* s, TLS_READ_CURSOR* pkt);
// The GOST key transports of ClientKeyExchange (ssl/gost_kx.cc); both
// sides share the 2018 cipher choice and the keying material.
int tls_process_cke_gost(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_cke_gost18(SSL* s, TLS_READ_CURSOR* pkt);
// Both sides must reach the same answer, or the key wrapped by the client will not unwrap at the
// server.
int gost18_cke_cipher_choice(const SSL* s);
// No buffer size is passed, so the caller must provide room for the whole digest.
int gost_ukm_digest(SSL* s, unsigned char* dgst_buf);
int tls_post_process_client_key_exchange(SSL* s, int wst);
// The body is padded to a multiple of 32 bytes to hide the name's length: for the 8 bytes of
// "http/1.1", two length bytes and 22 of padding make 32.
int tls_process_next_proto(SSL* s, TLS_READ_CURSOR* pkt);
int tls_process_end_of_early_data(SSL* s, TLS_READ_CURSOR* pkt);  // statem_srvr_tls13.cc

// Server extensions.
int tls_parse_ctos_renegotiate(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_server_name(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
// The one-byte code n from 1 to 4 stands for 2^(8+n) bytes, so 1 means 512 and 4 means 4096.
int tls_parse_ctos_maxfragmentlen(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_srp(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_ec_pt_formats(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_supported_groups(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x,
                                    size_t chainidx);
// The ticket fills the extension with no inner length; an empty one asks for a new ticket.
int tls_parse_ctos_session_ticket(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_status_request(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_next_proto_neg(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_alpn(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_use_srtp(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_encrypt_then_mac(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x,
                                    size_t chainidx);
int tls_parse_ctos_ems(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_sig_algs_cert(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_post_handshake_auth(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x,
                                       size_t chainidx);
int tls_parse_ctos_sig_algs(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_psk_kex_modes(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
// Each share must belong to a group the client listed in supported_groups, so checking it relies
// on that list. An empty share list is legal and invites a HelloRetryRequest.
int tls_parse_ctos_key_share(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_cookie(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_parse_ctos_early_data(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);
// Must be the last extension of the ClientHello, because its binders authenticate the hello up to
// the binder list.
int tls_parse_ctos_psk(SSL* s, TLS_READ_CURSOR* pkt, unsigned int context, X509* x, size_t chainidx);

int tls_construct_stoc_renegotiate(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_server_name(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_maxfragmentlen(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_ec_pt_formats(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_supported_groups(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_session_ticket(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_status_request(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_next_proto_neg(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
// Names exactly one protocol, still in list form: "h2" is written as list length 3, name length 2
// and the two letters.
int tls_construct_stoc_alpn(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_use_srtp(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_etm(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_ems(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_sig_algs(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_supported_versions(SSL* s, WPACKET* pkt, unsigned int context, X509* x,
                                          size_t chainidx);
// A ServerHello carries a group and the server's public value, a HelloRetryRequest only the group
// it wants.
int tls_construct_stoc_key_share(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_cookie(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_cryptopro_bug(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
int tls_construct_stoc_early_data(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);
// Sends the chosen identity's position in the client's list, counted from 0, rather than the
// identity itself.
int tls_construct_stoc_psk(SSL* s, WPACKET* pkt, unsigned int context, X509* x, size_t chainidx);

}  // extern "C"

#endif
