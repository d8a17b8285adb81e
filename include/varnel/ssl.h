/* TLS and DTLS: contexts, connections, protocol method tables, cipher
 * suites, initialisation and the texts of states, alerts and reasons. */
#ifndef VARNEL_SSL_H
#define VARNEL_SSL_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/bio.h"
#include "varnel/crypto.h"
#include "varnel/dtls1.h"
#include "varnel/stack.h"
#include "varnel/tls1.h"
#include "varnel/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

/* These typedefs name structs that are not defined here, so a caller can hold and pass pointers
   but cannot take the size of one, embed it or reach a field. */
typedef struct ssl_ctx_st SSL_CTX;
typedef struct ssl_st SSL;
typedef struct ssl_cipher_st SSL_CIPHER;
typedef struct ssl_session_st SSL_SESSION;
typedef struct ssl_protocol_table_st SSL_PROTOCOL_TABLE;
typedef struct lhash_st LHASH_TABLE;
typedef struct comp_method_st COMP_METHOD_TABLE;
typedef struct ssl_comp_st SSL_COMP;

/* Initialisation options beside the crypto ones. */
#define VARNEL_INIT_NO_LOAD_SSL_STRINGS 0x00100000ULL
/* Bits 20 and 21 of the 64-bit options word given to VARNEL_init_ssl. The crypto options live in
   the same word, so a new bit here must not collide with one of those. */
#define VARNEL_INIT_LOAD_SSL_STRINGS 0x00200000ULL

/* Option bits (64-bit word). */
#define SSL_OP_CLEANSE_PLAINTEXT 0x00000002ULL
/* The ULL suffix matters when a bit is cleared: ~0x00004000ULL keeps the upper 32 bits of the word
   set, while the complement of a plain unsigned int would wipe them when widened. */
#define SSL_OP_NO_TICKET 0x00004000ULL
#define SSL_OP_NO_COMPRESSION 0x00020000ULL
#define SSL_OP_ENABLE_MIDDLEBOX_COMPAT 0x00100000ULL
#define SSL_OP_NO_TLSv1 0x04000000ULL
#define SSL_OP_NO_TLSv1_2 0x08000000ULL
/* The version bits are not in version order: 1.2 is 0x08000000 and 1.1 is 0x10000000, so a bit
   cannot be found by shifting with the minor version. All four TLS bits together make 0x3C000000. */
#define SSL_OP_NO_TLSv1_1 0x10000000ULL
#define SSL_OP_NO_TLSv1_3 0x20000000ULL
/* The DTLS bits reuse the values of SSL_OP_NO_TLSv1 and SSL_OP_NO_TLSv1_2. The word alone cannot
   tell which was meant; 0x04000000 reads as TLS 1.0 or DTLS 1.0 depending on the kind of
   connection it is applied to. */
#define SSL_OP_NO_DTLSv1 0x04000000ULL
#define SSL_OP_NO_DTLSv1_2 0x08000000ULL

/* Mode bits. */
#define SSL_MODE_AUTO_RETRY 0x00000004U

/* Session cache modes. */
#define SSL_SESS_CACHE_CLIENT 0x0001
/* These are bits to be combined: client and server together give 0x0003, and the two modifiers
   below can be added to that, for instance 0x0203 with no internal store. */
#define SSL_SESS_CACHE_SERVER 0x0002
#define SSL_SESS_CACHE_NO_AUTO_CLEAR 0x0080
#define SSL_SESS_CACHE_NO_INTERNAL_STORE 0x0200

/* Control commands of the protocol version bounds. */
#define CTRL_SET_MIN_VERSION 123
#define CTRL_SET_MAX_VERSION 124
/* The numbers share one command space with the other values passed as cmd to SSL_CTX_control and
   SSL_control, so a new command needs a number no other command uses. */
#define CTRL_GET_MIN_VERSION 130
#define CTRL_GET_MAX_VERSION 131

/* Shutdown bits. */
#define SSL_SENT_SHUTDOWN 1
/* Each direction of a TLS connection is closed by its own close_notify, hence two independent
   bits; a value of 3 means both directions are closed. */
#define SSL_RECEIVED_SHUTDOWN 2

/* The longest session id and session id context. */
#define SSL_MAX_SSL_SESSION_ID_LENGTH 32
/* The two limits are equal but cover different things. The session id travels in the hello
   messages, where TLS caps it at 32 bytes; the session id context is a local label that ties a
   session to the application that made it. */
#define SSL_MAX_SID_CTX_LENGTH 32

/* Protocol method tables. Each getter returns one constant table. */
const SSL_PROTOCOL_TABLE* TLS_any_version_method(void);
/* The getters come as a general, a server and a client form. The plain name covers both roles, and
   the other two fix one. */
const SSL_PROTOCOL_TABLE* TLS_any_version_server_method(void);
const SSL_PROTOCOL_TABLE* TLS_any_version_client_method(void);
const SSL_PROTOCOL_TABLE* tls13_method(void);
const SSL_PROTOCOL_TABLE* tls13_server_method(void);
const SSL_PROTOCOL_TABLE* tls13_client_method(void);
const SSL_PROTOCOL_TABLE* tls12_method(void);
const SSL_PROTOCOL_TABLE* tls12_server_method(void);
const SSL_PROTOCOL_TABLE* tls12_client_method(void);
/* This name differs from tls12_method in letter case alone, as do the pairs for 1.1, 1.0 and DTLS.
   They are separate functions of the same type, so a slip in case compiles and links without a
   warning and picks the other one. */
const SSL_PROTOCOL_TABLE* TLS12_method(void);
const SSL_PROTOCOL_TABLE* TLS12_server_method(void);
const SSL_PROTOCOL_TABLE* TLS12_client_method(void);
const SSL_PROTOCOL_TABLE* tls11_method(void);
const SSL_PROTOCOL_TABLE* tls11_server_method(void);
const SSL_PROTOCOL_TABLE* tls11_client_method(void);
const SSL_PROTOCOL_TABLE* TLS11_method(void);
const SSL_PROTOCOL_TABLE* TLS11_server_method(void);
const SSL_PROTOCOL_TABLE* TLS11_client_method(void);
const SSL_PROTOCOL_TABLE* tls10_method(void);
const SSL_PROTOCOL_TABLE* tls10_server_method(void);
const SSL_PROTOCOL_TABLE* tls10_client_method(void);
const SSL_PROTOCOL_TABLE* TLS10_method(void);
const SSL_PROTOCOL_TABLE* TLS10_server_method(void);
const SSL_PROTOCOL_TABLE* TLS10_client_method(void);
const SSL_PROTOCOL_TABLE* DTLS_any_version_method(void);
const SSL_PROTOCOL_TABLE* DTLS_any_version_server_method(void);
const SSL_PROTOCOL_TABLE* DTLS_any_version_client_method(void);
/* There is no DTLS 1.1: the protocol numbering goes from 1.0 straight to 1.2, so the DTLS getters
   have no counterpart to tls11_method. */
const SSL_PROTOCOL_TABLE* dtls12_method(void);
const SSL_PROTOCOL_TABLE* dtls12_server_method(void);
const SSL_PROTOCOL_TABLE* dtls12_client_method(void);
const SSL_PROTOCOL_TABLE* DTLS12_method(void);
const SSL_PROTOCOL_TABLE* DTLS12_server_method(void);
const SSL_PROTOCOL_TABLE* DTLS12_client_method(void);
const SSL_PROTOCOL_TABLE* dtls10_method(void);
const SSL_PROTOCOL_TABLE* dtls10_server_method(void);
const SSL_PROTOCOL_TABLE* dtls10_client_method(void);
const SSL_PROTOCOL_TABLE* DTLS10_method(void);
const SSL_PROTOCOL_TABLE* DTLS10_server_method(void);
const SSL_PROTOCOL_TABLE* DTLS10_client_method(void);
/* A client form alone is declared for this variant; it has no server or general getter. */
const SSL_PROTOCOL_TABLE* dtls_legacy_client_method(void);

/* Contexts. */
SSL_CTX* SSL_CTX_new_ex(VARL_LIBRARY_CONTEXT* libctx, const char* propq, const SSL_PROTOCOL_TABLE* method);
/* Takes neither a library context nor a property query. A caller that has to name either one must
   go through SSL_CTX_new_ex. */
SSL_CTX* SSL_CTX_create(const SSL_PROTOCOL_TABLE* method);
void SSL_CTX_release(SSL_CTX* ctx);
/* Gives a status, so test it before keeping a second pointer. A failed retain adds no reference
   for SSL_CTX_release to give back. */
int SSL_CTX_retain(SSL_CTX* ctx);
const SSL_PROTOCOL_TABLE* SSL_CTX_get_protocol_table(const SSL_CTX* ctx);
/* Replaces the table and rebuilds the suite lists; the table stays
 * replaced even when the lists fail (0). */
int SSL_CTX_set_ssl_version(SSL_CTX* ctx, const SSL_PROTOCOL_TABLE* method);
/* The context is raw bytes with an explicit length, so zero bytes inside it count. The limit is
   SSL_MAX_SID_CTX_LENGTH, 32, and SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG is the reason for going
   beyond it. */
int SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* sid_ctx, unsigned int len);
/* id_len is a pointer so that the callback can report how many bytes it produced. Failure of the
   callback, a bad length and an id already in use have reasons of their own: 301, 303 and 302. */
typedef int (*SSL_session_id_generator_fn)(SSL* ssl, unsigned char* id, unsigned int* id_len);
int SSL_CTX_set_session_id_generator(SSL_CTX* ctx, SSL_session_id_generator_fn cb);
/* Keep the result in a uint64_t. On platforms where long has 32 bits, such as Windows, a long
   would drop the upper half, which is also why larg of the control call cannot carry a full option
   word there. */
uint64_t SSL_CTX_get_options(const SSL_CTX* ctx);
LHASH_TABLE* SSL_CTX_get_session_table(const SSL_CTX* ctx);
#include "varnel/ssl_session.h"
/* The include above sits inside the extern "C" block and after the typedefs, so its declarations
   get C linkage in C++ and can use SSL, SSL_CTX and SSL_SESSION. Moving it to the top of the
   header would take both away. */
VARNEL_PTR_STACK* SSL_CTX_get_cipher_stack(const SSL_CTX* ctx);
/* Rule strings choose the TLS 1.2-and-below suites ("DEFAULT",
 * "HIGH:!aNULL:@STRENGTH", ...); a colon list of standard names the TLS 1.3
 * suites. 1 on success, 0 on failure. */
int SSL_CTX_set_cipher_list(SSL_CTX* ctx, const char* str);
int SSL_set_cipher_list(SSL* s, const char* str);
/* Separate from the rule string because a TLS 1.3 suite names just the record cipher and the hash;
   key exchange and authentication are negotiated apart from it, so a rule such as "!aNULL" has
   nothing to act on. Restricting a connection that may use either generation takes both calls. */
int SSL_CTX_set_tls13_suites(SSL_CTX* ctx, const char* str);
int SSL_set_tls13_suites(SSL* s, const char* str);
/* "name version Kx=.. Au=.. Enc=.. Mac=..\n" in buf (at least 128 bytes),
 * or in a new 128-byte buffer when buf is NULL; NULL on failure. */
char* SSL_CIPHER_description(const SSL_CIPHER* c, char* buf, int len);
/* This and the next three give singly what the Kx=, Au=, Enc= and Mac= fields of the description
   line show, without a buffer to supply or free. */
const char* SSL_CIPHER_kx_text(const SSL_CIPHER* c);
const char* SSL_CIPHER_auth_text(const SSL_CIPHER* c);
const char* SSL_CIPHER_enc_text(const SSL_CIPHER* c);
const char* SSL_CIPHER_mac_text(const SSL_CIPHER* c);
/* Control commands (listed in varnel/ssl_settings.h): the generic ones
 * here, the others in the table's control slot. */
long SSL_CTX_control(SSL_CTX* ctx, int cmd, long larg, void* parg);

/* Connections. */
SSL* SSL_new(SSL_CTX* ctx);
void SSL_release(SSL* s);
int SSL_retain(SSL* s);
int SSL_clear(SSL* s);
SSL* SSL_duplicate(SSL* s);
SSL_CTX* SSL_set_context(SSL* s, SSL_CTX* ctx);
SSL_CTX* SSL_get_context(const SSL* s);
int SSL_switch_method(SSL* s, const SSL_PROTOCOL_TABLE* method);
const SSL_PROTOCOL_TABLE* SSL_get_protocol_table(const SSL* s);
/* The target comes first and the source, which is const, second. BIO_ssl_copy_session uses the
   same order. */
int SSL_copy_session_and_id(SSL* t, const SSL* f);
/* SSL_do_handshake has no role argument, so the role must be settled before it runs, by one of
   these two calls or by a role-specific method table. SSL_R_CONNECTION_TYPE_NOT_SET, 144, names
   the case where it was not. */
void SSL_become_client(SSL* s);
void SSL_become_server(SSL* s);
int SSL_client_handshake(SSL* s);
int SSL_server_handshake(SSL* s);
int SSL_do_handshake(SSL* s);
int SSL_is_handshaking(const SSL* s);
int SSL_is_unstarted(const SSL* s);
int SSL_is_handshake_complete(const SSL* s);
int SSL_get_handshake_step(const SSL* s);

/* Application data and the connection's life. Reads and writes return the
 * byte count, or 0/-1 with the retry state set; SSL_get_error_kind tells
 * what a failed call waits for. */
int SSL_read(SSL* s, void* buf, int num);
/* A peek leaves the bytes in place, so the next SSL_read returns them again. */
int SSL_peek(SSL* s, void* buf, int num);
/* The count comes back through readbytes because an int return could not hold a size_t. The int
   forms can ask for at most INT_MAX bytes in one call. */
int SSL_read_sized(SSL* s, void* buf, size_t num, size_t* readbytes);
int SSL_peek_sized(SSL* s, void* buf, size_t num, size_t* readbytes);
/* After a write that ended in a wait, repeat it with the same data and length. A record may
   already be encrypted and partly sent, and SSL_R_BAD_WRITE_RETRY, 127, is the reason for a retry
   that does not match. */
int SSL_write(SSL* s, const void* buf, int num);
int SSL_write_sized(SSL* s, const void* buf, size_t num, size_t* written);
/* The offset is a long, so where long has 32 bits a start beyond 2147483647 cannot be expressed. */
int SSL_sendfile(SSL* s, int fd, long offset, size_t size, int flags);
/* Works together with the shutdown bits above. A call made during a handshake has its own reason,
   SSL_R_SHUTDOWN_WHILE_IN_INIT, 407. */
int SSL_shutdown(SSL* s);
/* Renegotiation exists up to TLS 1.2 and was removed in TLS 1.3, where SSL_key_update and
   SSL_verify_client_post_handshake cover its main uses. The abbreviated form resumes the session
   instead of making new keys from a full exchange. */
int SSL_start_renegotiation(SSL* s);
int SSL_start_abbreviated_renegotiation(SSL* s);
int SSL_is_renegotiation_pending(const SSL* s);
/* The KeyUpdate message belongs to TLS 1.3. Reason 120 stands for an unknown updatetype, and 121
   for a handshake that is still running. */
int SSL_key_update(SSL* s, int updatetype);
int SSL_get_pending_key_update(const SSL* s);
int SSL_request_session_ticket(SSL* s);
/* Post-handshake authentication is a TLS 1.3 feature that the server starts. Reasons 284 to 286
   tell apart a caller that is not the server, a request still pending and a request already sent. */
int SSL_verify_client_post_handshake(SSL* s);
/* Early data: SSL_read_early_data returns 0 error, 1 data read, 2 no more
 * early data; SSL_get_early_data_result 0 not sent, 1 rejected, 2 accepted. */
int SSL_write_early_data(SSL* s, const void* buf, size_t num, size_t* written);
/* Both 1 and 2 are true in a condition, so compare the value: loop while it is 1, go on with the
   handshake on 2, stop on 0. A loop on "not zero" would run past the end of the early data. */
int SSL_read_early_data(SSL* s, void* buf, size_t num, size_t* readbytes);
/* On 1 the server has dropped the early data, and the application must send it again once the
   handshake is done. */
int SSL_get_early_data_result(const SSL* s);
/* 1: a ClientHello with a valid cookie; 0: a cookie request was sent; -1. */
int SSL_stateless_hello(SSL* s);
/* Needs the return value of the failed call as well as the connection. Save it, and ask before
   another call on the same connection changes the state that the answer is read from. */
int SSL_get_error_kind(const SSL* s, int ret);
int SSL_get_rw_state(const SSL* s);
/* Asynchronous mode (mode bit 0x100): the calls run as jobs. */
int SSL_is_waiting_for_async(const SSL* s);
int SSL_get_async_wait_fds(SSL* s, int* fds, size_t* numfds);
/* Reports the difference, descriptors added and descriptors removed, so that an event loop can
   adjust its wait set instead of building it anew. */
int SSL_get_changed_async_wait_fds(SSL* s, int* addfd, size_t* numaddfds, int* delfd, size_t* numdelfds);
int SSL_get_async_wait_status(SSL* s, int* status);
/* Check this before waiting on the socket. A whole record is decrypted at once, so bytes may be
   ready here while the socket has nothing more to read, and a poll would then block with data at
   hand. */
size_t SSL_pending_bytes(const SSL* s);
int SSL_has_pending_data(const SSL* s);
/* By the set0 convention the caller's reference passes to the connection, so the caller must not
   free the BIO afterwards. */
void SSL_set0_read_bio(SSL* s, BIO* rbio);
void SSL_set0_write_bio(SSL* s, BIO* wbio);
BIO* SSL_get_read_bio(const SSL* s);
BIO* SSL_get_write_bio(const SSL* s);
void SSL_attach_bios(SSL* s, BIO* rbio, BIO* wbio);
/* Socket descriptors as "socket" BIOs (closed by the caller, not here). */
int SSL_set_fd(SSL* s, int fd);
/* The read and write descriptors can be set apart for a connection that uses two sockets. Each
   call returns a status because a BIO has to be made for the descriptor, which can fail. */
int SSL_set_rfd(SSL* s, int fd);
int SSL_set_wfd(SSL* s, int fd);
int SSL_get_socket_fd(const SSL* s);
int SSL_get_read_fd(const SSL* s);
int SSL_get_write_fd(const SSL* s);
int SSL_release_io_buffers(SSL* s);
int SSL_prepare_io_buffers(SSL* s);

/* Results of SSL_get_error_kind. */
#define TLS_ERR_NONE 0
#define TLS_ERR_PROTOCOL 1
/* Wait for the direction reported, not for the one that was called: a read may have to send
   handshake messages and end in WANT_WRITE, and a write may end in WANT_READ. */
#define TLS_ERR_WANT_READ 2
#define TLS_ERR_WANT_WRITE 3
#define TLS_ERR_WANT_CERT_LOOKUP 4
#define TLS_ERR_SYSTEM 5
/* An orderly end through the peer's close_notify. A transport that stops without one is different,
   since the data may be cut short; it has its own reason, SSL_R_UNEXPECTED_EOF_WHILE_READING. */
#define TLS_ERR_CLOSED 6
#define TLS_ERR_WANT_CONNECT 7
#define TLS_ERR_WANT_ACCEPT 8
#define TLS_ERR_WANT_ASYNC 9
#define TLS_ERR_WANT_ASYNC_JOB 10
#define TLS_ERR_WANT_HELLO_CB 11
#define TLS_ERR_WANT_RETRY_VERIFY 12
int SSL_set_session_id_context(SSL* s, const unsigned char* sid_ctx, unsigned int len);
int SSL_set_session_id_generator(SSL* s, SSL_session_id_generator_fn cb);
/* Lets a session id generator test a candidate id and draw another one if it is taken, before the
   id is handed out. */
int SSL_session_id_is_cached(SSL* s, const unsigned char* id, unsigned int id_len);
uint64_t SSL_get_options(const SSL* s);
long SSL_control(SSL* s, int cmd, long larg, void* parg);
int SSL_uses_datagrams(const SSL* s);
long SSL_get_default_session_lifetime(const SSL* s);
/* Take care when comparing wire version numbers: TLS counts up (1.2 is 0x0303, 1.3 is 0x0304)
   while DTLS counts down (1.0 is 0xFEFF, 1.2 is 0xFEFD). For DTLS a smaller number is the newer
   version, so check SSL_uses_datagrams first. */
int SSL_get_protocol_version(const SSL* s);
const char* SSL_get_version_text(const SSL* s);

/* Negotiated state. */
X509* SSL_get0_peer_cert(const SSL* s);
/* By the usual convention get1 hands out a reference that the caller must free, while the get0
   form lends a pointer that must not be freed and lasts no longer than its owner. */
X509* SSL_get1_peer_cert(const SSL* s);
VARNEL_PTR_STACK* SSL_get0_peer_chain(const SSL* s);
/* The peer chain above is what the other side sent; this one is what verification built from it
   and the local trust anchors. Decisions about trust belong on this one. */
VARNEL_PTR_STACK* SSL_get0_verified_peer_chain(const SSL* s);
const SSL_CIPHER* SSL_get_session_cipher(const SSL* s);
const SSL_CIPHER* SSL_get_pending_cipher_suite(const SSL* s);
const COMP_METHOD_TABLE* SSL_get_current_compressor(const SSL* s);
const COMP_METHOD_TABLE* SSL_get_current_expander(const SSL* s);

/* The compression list (id order, made on first use): adding a method
 * under an id of 193-255 returns 0, a failure 1; swapping installs a new
 * list and hands back the old one. */
int SSL_COMP_add_compression_method(int id, const COMP_METHOD_TABLE* method);
/* There is no context argument: the list is shared by the whole process, and a change to it
   reaches beyond one context. */
VARNEL_PTR_STACK* SSL_COMP_methods(void);
VARNEL_PTR_STACK* SSL_COMP_swap_methods(VARNEL_PTR_STACK* methods);
const char* SSL_COMP_name_of(const SSL_COMP* comp);
int SSL_COMP_id_of(const SSL_COMP* comp);
const char* SSL_COMP_method_name(const COMP_METHOD_TABLE* method);
/* The type is the name type of the server_name extension; the standard defines just host_name, 0. */
const char* SSL_get_server_name(const SSL* s, int type);
int SSL_get_server_name_kind(const SSL* s);
int SSL_resumed_session(const SSL* s);
int SSL_is_server_side(const SSL* s);
int SSL_get_offered_version(const SSL* s);
const char* SSL_get_psk_hint(const SSL* s);
const char* SSL_get_psk_identity_name(const SSL* s);
VARNEL_PTR_STACK* SSL_get_cipher_stack(const SSL* s);
VARNEL_PTR_STACK* SSL_get_client_cipher_stack(const SSL* s);
const char* SSL_get_cipher_name_at(const SSL* s, int n);
/* As a get1 call it gives the caller a stack to free, unlike the two stack getters above. */
VARNEL_PTR_STACK* SSL_get1_enabled_client_ciphers(SSL* s);
char* SSL_list_shared_ciphers(const SSL* s, char* buf, int size);

/* Cipher suites. */
const char* SSL_CIPHER_name_of(const SSL_CIPHER* c);
const char* SSL_CIPHER_standard_name_of(const SSL_CIPHER* c);
/* Two naming schemes exist side by side, the library's own names and the standard TLS_... names.
   This maps the second to the first from the text alone, without needing a cipher pointer. */
const char* SSL_CIPHER_name_for_standard_name(const char* stdname);
const char* SSL_CIPHER_version_text(const SSL_CIPHER* c);
/* Two counts are given because they can differ: triple DES has a 168-bit key but about 112 bits of
   strength. */
int SSL_CIPHER_bits_of(const SSL_CIPHER* c, int* alg_bits);
uint32_t SSL_CIPHER_id_of(const SSL_CIPHER* c);
/* A TLS suite code is two bytes on the wire, which this 16-bit form holds. The 32-bit id above has
   room for more than the code, so do not compare the two directly. */
uint16_t SSL_CIPHER_protocol_id_of(const SSL_CIPHER* c);
int SSL_CIPHER_kx_nid(const SSL_CIPHER* c);
int SSL_CIPHER_auth_nid(const SSL_CIPHER* c);
int SSL_CIPHER_cipher_nid(const SSL_CIPHER* c);
int SSL_CIPHER_digest_nid(const SSL_CIPHER* c);
/* Present even where there is no separate record MAC: a suite such as AES-256-GCM with SHA-384
   protects records through the AEAD itself and still needs SHA-384 to derive keys and check the
   handshake. */
const struct evp_md_st* SSL_CIPHER_handshake_digest_of(const SSL_CIPHER* c);
int SSL_CIPHER_aead_flag(const SSL_CIPHER* c);
/* There is no length argument, so code must point to two readable bytes in network order: 0x13
   0x01 is TLS_AES_128_GCM_SHA256. */
const SSL_CIPHER* SSL_CIPHER_find_by_code(SSL* s, const unsigned char* code);
const SSL_CIPHER* SSL_cipher_by_code_checked(SSL* s, const unsigned char* code, int all);

/* Initialisation and configuration sections. */
int VARNEL_init_ssl(uint64_t options, const VARNEL_INIT_SETTINGS* settings);
int SSL_load_reason_texts(void);
int SSL_apply_config_section(SSL* s, const char* name);
int SSL_CTX_apply_config_section(SSL_CTX* ctx, const char* name);
void SSL_register_config_module(void);

/* Texts. Alert values carry the level in bits 8-15 and the description in
 * bits 0-7. */
const char* SSL_state_text(const SSL* s);
const char* SSL_state_code(const SSL* s);
/* A fatal handshake_failure is level 2 and description 40, so its value is 2 * 256 + 40 = 552, or
   0x0228. A bare 40 has level 0 and cannot yield the right level text. */
const char* SSL_alert_level_text(int value);
const char* SSL_alert_level_code(int value);
const char* SSL_alert_text(int value);
const char* SSL_alert_code(int value);

/* Reasons of the TLS library (20). 1000 plus a description is an alert
 * received from the peer. */
#define SSL_R_APP_DATA_IN_HANDSHAKE 100
/* Callers compile these numbers in, so an existing one must keep its meaning. A new reason takes
   an unused number below the alert range. */
#define SSL_R_NO_SUITABLE_KEY_SHARE 101
#define SSL_R_BAD_DH_VALUE 102
#define SSL_R_BAD_CHANGE_CIPHER_SPEC 103
#define SSL_R_INCONSISTENT_EXTMS 104
#define SSL_R_BAD_HELLO_REQUEST 105
#define SSL_R_BAD_DATA_RETURNED_BY_CALLBACK 106
#define SSL_R_BAD_DECOMPRESSION 107
#define SSL_R_BAD_KEY_SHARE 108
#define SSL_R_CANNOT_CHANGE_CIPHER 109
#define SSL_R_BAD_EXTENSION 110
#define SSL_R_BAD_DIGEST_LENGTH 111
#define SSL_R_MISSING_SIGALGS_EXTENSION 112
#define SSL_R_INVALID_CONFIGURATION_NAME 113
#define SSL_R_BAD_PSK_IDENTITY 114
#define SSL_R_BAD_PACKET_LENGTH 115
#define SSL_R_BAD_PROTOCOL_VERSION_NUMBER 116
#define SSL_R_SSL_COMMAND_SECTION_EMPTY 117
#define SSL_R_NO_SUITABLE_SIGNATURE_ALGORITHM 118
#define SSL_R_BAD_RSA_ENCRYPT 119
#define SSL_R_INVALID_KEY_UPDATE_TYPE 120
#define SSL_R_STILL_IN_INIT 121
#define SSL_R_BAD_KEY_UPDATE 122
#define SSL_R_BAD_SIGNATURE 123
#define SSL_R_BAD_SSL_FILETYPE 124
#define SSL_R_SSL_COMMAND_SECTION_NOT_FOUND 125
#define SSL_R_SSL_SECTION_EMPTY 126
#define SSL_R_BAD_WRITE_RETRY 127
#define SSL_R_BIO_NOT_SET 128
#define SSL_R_BLOCK_CIPHER_PAD_IS_WRONG 129
#define SSL_R_BN_LIB 130
#define SSL_R_CA_DN_LENGTH_MISMATCH 131
#define SSL_R_TOO_MANY_KEY_UPDATES 132
#define SSL_R_CCS_RECEIVED_EARLY 133
#define SSL_R_CERTIFICATE_VERIFY_FAILED 134
#define SSL_R_CERT_LENGTH_MISMATCH 135
#define SSL_R_SSL_SECTION_NOT_FOUND 136
#define SSL_R_CIPHER_CODE_WRONG_LENGTH 137
/* The series has gaps, here at 138 and below at 143, so the next free number cannot be found by
   counting entries. */
#define SSL_R_UNKNOWN_COMMAND 139
#define SSL_R_COMPRESSED_LENGTH_TOO_LONG 140
#define SSL_R_COMPRESSION_FAILURE 141
#define SSL_R_COMPRESSION_LIBRARY_ERROR 142
#define SSL_R_CONNECTION_TYPE_NOT_SET 144
#define SSL_R_DATA_BETWEEN_CCS_AND_FINISHED 145
#define SSL_R_DATA_LENGTH_TOO_LONG 146
#define SSL_R_DECRYPTION_FAILED 147
#define SSL_R_DH_PUBLIC_VALUE_LENGTH_IS_WRONG 148
#define SSL_R_DIGEST_CHECK_FAILED 149
#define SSL_R_ENCRYPTED_LENGTH_TOO_LONG 150
#define SSL_R_ERROR_IN_RECEIVED_CIPHER_LIST 151
#define SSL_R_EXCESSIVE_MESSAGE_SIZE 152
#define SSL_R_EXTRA_DATA_IN_MESSAGE 153
/* Up to TLS 1.2 ChangeCipherSpec must arrive directly before Finished, because it switches on the
   keys that protect Finished. Reasons 133, 145 and 154 name different breaks of that order. */
#define SSL_R_GOT_A_FIN_BEFORE_A_CCS 154
#define SSL_R_HTTPS_PROXY_REQUEST 155
/* The peer spoke plain HTTP to a TLS port. "GET " begins with 0x47, which is not a TLS record
   type, so this can be told from the first bytes and reported more helpfully than as a bad
   version. */
#define SSL_R_HTTP_REQUEST 156
#define SSL_R_TLS_INVALID_ECPOINTFORMAT_LIST 157
#define SSL_R_AT_LEAST_D_TLS_1_2_NEEDED_IN_SUITE_B_MODE 158
#define SSL_R_LENGTH_MISMATCH 159
#define SSL_R_LENGTH_TOO_SHORT 160
#define SSL_R_LIBRARY_HAS_NO_CIPHERS 161
#define SSL_R_ILLEGAL_POINT_COMPRESSION 162
#define SSL_R_EXT_LENGTH_MISMATCH 163
#define SSL_R_TOO_MUCH_EARLY_DATA 164
#define SSL_R_MISSING_DSA_SIGNING_CERT 165
#define SSL_R_VERSION_TOO_HIGH 166
#define SSL_R_CONTEXT_NOT_DANE_ENABLED 167
#define SSL_R_MISSING_RSA_CERTIFICATE 168
#define SSL_R_MISSING_RSA_ENCRYPTING_CERT 169
#define SSL_R_MISSING_RSA_SIGNING_CERT 170
#define SSL_R_MISSING_TMP_DH_KEY 171
#define SSL_R_DANE_ALREADY_ENABLED 172
#define SSL_R_DANE_CANNOT_OVERRIDE_MTYPE_FULL 173
#define SSL_R_INVALID_MAX_EARLY_DATA 174
#define SSL_R_DANE_NOT_ENABLED 175
#define SSL_R_NO_CERTIFICATES_RETURNED 176
#define SSL_R_NO_CERTIFICATE_ASSIGNED 177
#define SSL_R_UNEXPECTED_END_OF_EARLY_DATA 178
#define SSL_R_NO_CERTIFICATE_SET 179
#define SSL_R_DANE_TLSA_BAD_CERTIFICATE 180
#define SSL_R_NO_CIPHERS_AVAILABLE 181
#define SSL_R_NOT_ON_RECORD_BOUNDARY 182
#define SSL_R_NO_CIPHERS_SPECIFIED 183
#define SSL_R_DANE_TLSA_BAD_CERTIFICATE_USAGE 184
/* Concerns a cipher string that selects nothing, a local configuration matter. NO_SHARED_CIPHER,
   193, arises in a handshake when both sides have suites but none in common. */
#define SSL_R_NO_CIPHER_MATCH 185
#define SSL_R_BAD_CIPHER 186
#define SSL_R_NO_COMPRESSION_SPECIFIED 187
#define SSL_R_NO_METHOD_SPECIFIED 188
#define SSL_R_DANE_TLSA_BAD_DATA_LENGTH 189
#define SSL_R_NO_PRIVATE_KEY_ASSIGNED 190
#define SSL_R_NO_PROTOCOLS_AVAILABLE 191
#define SSL_R_DANE_TLSA_BAD_DIGEST_LENGTH 192
#define SSL_R_NO_SHARED_CIPHER 193
#define SSL_R_EXCEEDS_MAX_FRAGMENT_SIZE 194
#define SSL_R_NULL_SSL_CTX 195
#define SSL_R_NULL_SSL_METHOD_PASSED 196
#define SSL_R_OLD_SESSION_CIPHER_NOT_RETURNED 197
#define SSL_R_PACKET_LENGTH_TOO_LONG 198
#define SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE 199
#define SSL_R_DANE_TLSA_BAD_MATCHING_TYPE 200
#define SSL_R_DANE_TLSA_BAD_PUBLIC_KEY 201
#define SSL_R_DANE_TLSA_BAD_SELECTOR 202
#define SSL_R_DANE_TLSA_NULL_DATA 203
#define SSL_R_ERROR_SETTING_TLSA_BASE_DOMAIN 204
#define SSL_R_INVALID_ALERT 205
#define SSL_R_CUSTOM_EXT_HANDLER_ALREADY_INSTALLED 206
#define SSL_R_PROTOCOL_IS_SHUTDOWN 207
#define SSL_R_SCT_VERIFICATION_FAILED 208
#define SSL_R_MISSING_SUPPORTED_GROUPS_EXTENSION 209
#define SSL_R_SSL_SESSION_VERSION_MISMATCH 210
#define SSL_R_READ_BIO_NOT_SET 211
#define SSL_R_INVALID_CT_VALIDATION_TYPE 212
#define SSL_R_RECORD_LENGTH_MISMATCH 213
/* A HelloRetryRequest has to make the client change its ClientHello; one that asks for nothing new
   could lead to an endless exchange, so it is an error. */
#define SSL_R_NO_CHANGE_FOLLOWING_HRR 214
#define SSL_R_REQUIRED_CIPHER_MISSING 215
#define SSL_R_NO_VALID_SCTS 216
#define SSL_R_UNSOLICITED_EXTENSION 217
#define SSL_R_CIPHERSUITE_DIGEST_HAS_CHANGED 218
#define SSL_R_BAD_PSK 219
#define SSL_R_SIGNATURE_FOR_NON_SIGNING_CERTIFICATE 220
#define SSL_R_MISSING_SIGNING_CERT 221
#define SSL_R_INCONSISTENT_EARLY_DATA_ALPN 222
#define SSL_R_PSK_IDENTITY_NOT_FOUND 223
#define SSL_R_PSK_NO_CLIENT_CB 224
#define SSL_R_PSK_NO_SERVER_CB 225
#define SSL_R_CLIENTHELLO_TLSEXT 226
#define SSL_R_PARSE_TLSEXT 227
#define SSL_R_SSL_CTX_HAS_NO_DEFAULT_SSL_VERSION 228
#define SSL_R_SSL_HANDSHAKE_FAILURE 229
#define SSL_R_SSL_LIBRARY_HAS_NO_CIPHERS 230
#define SSL_R_INCONSISTENT_EARLY_DATA_SNI 231
#define SSL_R_SSL3_EXT_INVALID_MAX_FRAGMENT_LENGTH 232
#define SSL_R_BAD_EARLY_DATA 233
#define SSL_R_CALLBACK_FAILED 234
#define SSL_R_NO_APPLICATION_PROTOCOL 235
#define SSL_R_BAD_HANDSHAKE_STATE 236
#define SSL_R_OVERFLOW_ERROR 237
#define SSL_R_INVALID_CERTIFICATE_OR_ALG 238
#define SSL_R_UNABLE_TO_FIND_PUBLIC_KEY_PARAMETERS 239
#define SSL_R_BAD_PACKET 240
#define SSL_R_INSUFFICIENT_SECURITY 241
#define SSL_R_UNABLE_TO_LOAD_SSL3_MD5_ROUTINES 242
#define SSL_R_UNABLE_TO_LOAD_SSL3_SHA1_ROUTINES 243
#define SSL_R_UNEXPECTED_MESSAGE 244
#define SSL_R_UNEXPECTED_RECORD 245
#define SSL_R_UNKNOWN_ALERT_TYPE 246
#define SSL_R_UNKNOWN_CERTIFICATE_TYPE 247
#define SSL_R_UNKNOWN_CIPHER_RETURNED 248
#define SSL_R_UNKNOWN_CIPHER_TYPE 249
#define SSL_R_UNKNOWN_KEY_EXCHANGE_TYPE 250
#define SSL_R_UNKNOWN_PKEY_TYPE 251
#define SSL_R_UNKNOWN_PROTOCOL 252
/* The binder is a MAC over the ClientHello made with a key derived from the PSK. If it does not
   match, the peer has not shown that it holds that key. */
#define SSL_R_BINDER_DOES_NOT_VERIFY 253
#define SSL_R_UNKNOWN_SSL_VERSION 254
#define SSL_R_UNKNOWN_STATE 255
#define SSL_R_MISSING_FATAL 256
#define SSL_R_UNSUPPORTED_COMPRESSION_ALGORITHM 257
#define SSL_R_UNSUPPORTED_PROTOCOL 258
#define SSL_R_UNSUPPORTED_SSL_VERSION 259
#define SSL_R_INVALID_CCS_MESSAGE 260
#define SSL_R_WRONG_CIPHER_RETURNED 261
#define SSL_R_UNEXPECTED_CCS_MESSAGE 262
#define SSL_R_BAD_HRR_VERSION 263
#define SSL_R_WRONG_SIGNATURE_LENGTH 264
#define SSL_R_WRONG_SIGNATURE_SIZE 265
#define SSL_R_WRONG_SSL_VERSION 266
#define SSL_R_WRONG_VERSION_NUMBER 267
#define SSL_R_X509_LIB 268
#define SSL_R_X509_VERIFICATION_SETUP_PROBLEMS 269
#define SSL_R_PATH_TOO_LONG 270
#define SSL_R_BAD_LENGTH 271
#define SSL_R_ATTEMPT_TO_REUSE_SESSION_IN_DIFFERENT_CONTEXT 272
#define SSL_R_SSL_SESSION_ID_CONTEXT_TOO_LONG 273
#define SSL_R_LIBRARY_BUG 274
#define SSL_R_SERVERHELLO_TLSEXT 275
#define SSL_R_UNINITIALIZED 276
/* A session may be resumed just under the context it was made in. This reason is for a context
   that was never set, 272 for one that does not match. */
#define SSL_R_SESSION_ID_CONTEXT_UNINITIALIZED 277
#define SSL_R_POST_HANDSHAKE_AUTH_ENCODING_ERR 278
#define SSL_R_EXTENSION_NOT_RECEIVED 279
#define SSL_R_INVALID_COMMAND 280
/* One reason for both failures, so that the result does not reveal whether decryption or the MAC
   check went wrong. TLS likewise answers both with the bad_record_mac alert. */
#define SSL_R_DECRYPTION_FAILED_OR_BAD_RECORD_MAC 281
#define SSL_R_INVALID_CONTEXT 282
#define SSL_R_INVALID_CONFIG 283
#define SSL_R_NOT_SERVER 284
#define SSL_R_REQUEST_PENDING 285
#define SSL_R_REQUEST_SENT 286
#define SSL_R_NO_COOKIE_CALLBACK_SET 287
#define SSL_R_PRIVATE_KEY_MISMATCH 288
#define SSL_R_NOT_REPLACING_CERTIFICATE 289
#define SSL_R_MISSING_PARAMETERS 290
#define SSL_R_APPLICATION_DATA_AFTER_CLOSE_NOTIFY 291
#define SSL_R_BAD_LEGACY_VERSION 292
#define SSL_R_MIXED_HANDSHAKE_AND_NON_HANDSHAKE_DATA 293
#define SSL_R_UNEXPECTED_EOF_WHILE_READING 294
#define SSL_R_NO_SUITABLE_GROUPS 295
#define SSL_R_COPY_PARAMETERS_FAILED 296
#define SSL_R_NO_SUITABLE_DIGEST_ALGORITHM 297
#define SSL_R_RECORD_TOO_SMALL 298
#define SSL_R_CANNOT_GET_GROUP_NAME 299
#define SSL_R_SSL3_SESSION_ID_TOO_LONG 300
#define SSL_R_SSL_SESSION_ID_CALLBACK_FAILED 301
#define SSL_R_SSL_SESSION_ID_CONFLICT 302
#define SSL_R_SSL_SESSION_ID_HAS_BAD_LENGTH 303
#define SSL_R_BAD_ECC_CERT 304
#define SSL_R_OCSP_CALLBACK_FAILURE 305
#define SSL_R_BAD_ECPOINT 306
#define SSL_R_COMPRESSION_ID_NOT_WITHIN_PRIVATE_RANGE 307
#define SSL_R_COOKIE_MISMATCH 308
#define SSL_R_DUPLICATE_COMPRESSION_ID 309
#define SSL_R_MISSING_PSK_KEX_MODES_EXTENSION 310
#define SSL_R_MISSING_TMP_ECDH_KEY 311
#define SSL_R_READ_TIMEOUT_EXPIRED 312
#define SSL_R_UNABLE_TO_FIND_ECDH_PARAMETERS 314
#define SSL_R_UNSUPPORTED_ELLIPTIC_CURVE 315
#define SSL_R_ECC_CERT_NOT_FOR_SIGNING 318
#define SSL_R_SSL3_EXT_INVALID_SERVERNAME 319
#define SSL_R_SSL3_EXT_INVALID_SERVERNAME_TYPE 320
#define SSL_R_NO_REQUIRED_DIGEST 324
#define SSL_R_INVALID_TICKET_KEYS_LENGTH 325
#define SSL_R_INVALID_STATUS_RESPONSE 328
#define SSL_R_UNSUPPORTED_STATUS_TYPE 329
#define SSL_R_PEER_HAVENT_SENT_GOST_CERTIFICATE_REQUIRED_FOR_SELECTED_CIPHERSUITE 330
#define SSL_R_NO_CLIENT_CERT_METHOD 331
#define SSL_R_BAD_HANDSHAKE_LENGTH 332
#define SSL_R_DTLS_MESSAGE_TOO_BIG 334
#define SSL_R_RENEGOTIATE_EXT_TOO_LONG 335
#define SSL_R_RENEGOTIATION_ENCODING_ERR 336
#define SSL_R_RENEGOTIATION_MISMATCH 337
/* The peer did not offer the renegotiation_info extension, so a new handshake could not be tied to
   the connection it runs in. Mismatch, 337, is for a peer that offers it with the wrong contents. */
#define SSL_R_UNSAFE_LEGACY_RENEGOTIATION_DISABLED 338
#define SSL_R_NO_RENEGOTIATION 339
#define SSL_R_INCONSISTENT_COMPRESSION 340
#define SSL_R_INVALID_COMPRESSION_ALGORITHM 341
#define SSL_R_REQUIRED_COMPRESSION_ALGORITHM_MISSING 342
#define SSL_R_COMPRESSION_DISABLED 343
#define SSL_R_OLD_SESSION_COMPRESSION_ALGORITHM_NOT_RETURNED 344
/* The signalling suite value is meant for the first handshake; a renegotiation must carry the
   extension itself. */
#define SSL_R_SCSV_RECEIVED_WHEN_RENEGOTIATING 345
#define SSL_R_BAD_SRP_A_LENGTH 347
#define SSL_R_BAD_SRTP_MKI_VALUE 352
#define SSL_R_BAD_SRTP_PROTECTION_PROFILE_LIST 353
#define SSL_R_EMPTY_SRTP_PROTECTION_PROFILE_LIST 354
#define SSL_R_INVALID_SRP_USERNAME 357
#define SSL_R_CANT_FIND_SRP_SERVER_PARAM 358
#define SSL_R_NO_SRTP_PROFILES 359
#define SSL_R_SIGNATURE_ALGORITHMS_ERROR 360
#define SSL_R_ERROR_WITH_THE_SRP_PARAMS 361
#define SSL_R_SRTP_COULD_NOT_ALLOCATE_PROFILES 362
#define SSL_R_SRTP_PROTECTION_PROFILE_LIST_TOO_LONG 363
#define SSL_R_SRTP_UNKNOWN_PROTECTION_PROFILE 364
#define SSL_R_TLS_ILLEGAL_EXPORTER_LABEL 367
#define SSL_R_UNKNOWN_DIGEST 368
#define SSL_R_USE_SRTP_NOT_NEGOTIATED 369
#define SSL_R_WRONG_SIGNATURE_TYPE 370
#define SSL_R_BAD_SRP_PARAMETERS 371
#define SSL_R_SSL_NEGATIVE_LENGTH 372
/* Found locally, when a client marks its hello as a retry at a lower version although the server
   supports a higher one. The alert the client gets for it is 86, which it sees as reason 1086. */
#define SSL_R_INAPPROPRIATE_FALLBACK 373
#define SSL_R_ECDH_REQUIRED_FOR_SUITEB_MODE 374
#define SSL_R_NO_SHARED_SIGNATURE_ALGORITHMS 376
#define SSL_R_CERT_CB_ERROR 377
#define SSL_R_WRONG_CURVE 378
#define SSL_R_ILLEGAL_SUITE_B_DIGEST 380
#define SSL_R_MISSING_ECDSA_SIGNING_CERT 381
#define SSL_R_WRONG_CERTIFICATE_TYPE 383
#define SSL_R_BAD_VALUE 384
#define SSL_R_INVALID_NULL_CMD_NAME 385
#define SSL_R_UNKNOWN_CMD_NAME 386
#define SSL_R_INVALID_SERVERINFO_DATA 388
#define SSL_R_NO_PEM_EXTENSIONS 389
#define SSL_R_BAD_DATA 390
#define SSL_R_PEM_NAME_BAD_PREFIX 391
#define SSL_R_PEM_NAME_TOO_SHORT 392
#define SSL_R_DH_KEY_TOO_SMALL 394
#define SSL_R_VERSION_TOO_LOW 396
#define SSL_R_CA_KEY_TOO_SMALL 397
#define SSL_R_CA_MD_TOO_WEAK 398
#define SSL_R_EE_KEY_TOO_SMALL 399
#define SSL_R_COOKIE_GEN_CALLBACK_FAILURE 400
#define SSL_R_FRAGMENTED_CLIENT_HELLO 401
#define SSL_R_INVALID_SEQUENCE_NUMBER 402
#define SSL_R_NO_VERIFY_COOKIE_CALLBACK 403
#define SSL_R_LENGTH_TOO_LONG 404
#define SSL_R_FAILED_TO_INIT_ASYNC 405
#define SSL_R_PIPELINE_FAILURE 406
#define SSL_R_SHUTDOWN_WHILE_IN_INIT 407
#define SSL_R_SSL_SESSION_ID_TOO_LONG 408
/* Puts a bound on warnings that carry no data, as TOO_MANY_KEY_UPDATES, 132, does for key updates;
   otherwise a peer could keep the connection busy without progress. */
#define SSL_R_TOO_MANY_WARN_ALERTS 409
#define SSL_R_NO_SHARED_GROUPS 410
#define SSL_R_BAD_RECORD_TYPE 443
/* The last number below the alert range. Reasons of the library itself must stay under 1000, or
   they would read as alerts from the peer. */
#define SSL_R_INVALID_SESSION_ID 999
/* The prefix of an alert name tells which protocol brought the alert in, not which version the
   connection runs: a TLS 1.3 peer that sends unexpected_message, 10, still gives SSLV3 reason
   1010. */
#define SSL_R_SSLV3_ALERT_UNEXPECTED_MESSAGE 1010
#define SSL_R_SSLV3_ALERT_BAD_RECORD_MAC 1020
#define SSL_R_TLSV1_ALERT_DECRYPTION_FAILED 1021
#define SSL_R_TLSV1_ALERT_RECORD_OVERFLOW 1022
#define SSL_R_SSLV3_ALERT_DECOMPRESSION_FAILURE 1030
#define SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE 1040
#define SSL_R_SSLV3_ALERT_NO_CERTIFICATE 1041
#define SSL_R_SSLV3_ALERT_BAD_CERTIFICATE 1042
#define SSL_R_SSLV3_ALERT_UNSUPPORTED_CERTIFICATE 1043
#define SSL_R_SSLV3_ALERT_CERTIFICATE_REVOKED 1044
#define SSL_R_SSLV3_ALERT_CERTIFICATE_EXPIRED 1045
#define SSL_R_SSLV3_ALERT_CERTIFICATE_UNKNOWN 1046
#define SSL_R_SSLV3_ALERT_ILLEGAL_PARAMETER 1047
#define SSL_R_TLSV1_ALERT_UNKNOWN_CA 1048
#define SSL_R_TLSV1_ALERT_ACCESS_DENIED 1049
#define SSL_R_TLSV1_ALERT_DECODE_ERROR 1050
#define SSL_R_TLSV1_ALERT_DECRYPT_ERROR 1051
#define SSL_R_TLSV1_ALERT_EXPORT_RESTRICTION 1060
#define SSL_R_TLSV1_ALERT_PROTOCOL_VERSION 1070
#define SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY 1071
#define SSL_R_TLSV1_ALERT_INTERNAL_ERROR 1080
#define SSL_R_TLSV1_ALERT_INAPPROPRIATE_FALLBACK 1086
#define SSL_R_TLSV1_ALERT_USER_CANCELLED 1090
#define SSL_R_TLSV1_ALERT_NO_RENEGOTIATION 1100
#define SSL_R_TLSV13_ALERT_MISSING_EXTENSION 1109
/* This and the next four lack ALERT in their names but are received alerts all the same,
   descriptions 110 to 114. */
#define SSL_R_TLSV1_UNSUPPORTED_EXTENSION 1110
#define SSL_R_TLSV1_CERTIFICATE_UNOBTAINABLE 1111
#define SSL_R_TLSV1_UNRECOGNIZED_NAME 1112
#define SSL_R_TLSV1_BAD_CERTIFICATE_STATUS_RESPONSE 1113
#define SSL_R_TLSV1_BAD_CERTIFICATE_HASH_VALUE 1114
#define SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED 1116
/* Subtract it to get the description back: 1048 - 1000 = 48, unknown_ca. A description is one
   byte, so received alerts fill 1000 to 1255 at most. */
#define SSL_AD_REASON_OFFSET 1000

/* Record layer: the read buffer's initial length and the read state. */
void SSL_CTX_set_initial_read_buffer_len(SSL_CTX* ctx, size_t len);
void SSL_set_initial_read_buffer_len(SSL* s, size_t len);
const char* SSL_read_state_text(const SSL* s);
const char* SSL_read_state_code(const SSL* s);

/* Key log (NSS key-log lines) and keying material. */
typedef void (*SSL_CTX_keylog_cb_func)(const SSL* ssl, const char* line);
/* The lines carry the secrets of the connection, and whoever has them can decrypt its recorded
   traffic. Install the callback for debugging and guard what it writes. */
void SSL_CTX_set_key_log_callback(SSL_CTX* ctx, SSL_CTX_keylog_cb_func cb);
SSL_CTX_keylog_cb_func SSL_CTX_get_key_log_callback(const SSL_CTX* ctx);
/* A TLS random is 32 bytes. It travels in the clear in the hello, unlike the master secret below. */
size_t SSL_copy_client_random(const SSL* s, unsigned char* out, size_t outlen);
size_t SSL_copy_server_random(const SSL* s, unsigned char* out, size_t outlen);
/* Up to TLS 1.2 the master secret is 48 bytes; in TLS 1.3 the length follows the hash, 32 for
   SHA-256 and 48 for SHA-384. Size the buffer for 48, use the returned count and wipe the copy
   after use. */
size_t SSL_SESSION_copy_master_secret(const SSL_SESSION* sess, unsigned char* out, size_t outlen);
int SSL_SESSION_set_master_secret(SSL_SESSION* sess, const unsigned char* in, size_t len);
/* Do not assume a fixed length: Finished data is 12 bytes in TLS 1.2 and as long as the handshake
   hash in TLS 1.3. */
size_t SSL_get_own_finished(const SSL* s, void* buf, size_t count);
size_t SSL_get_peer_finished_bytes(const SSL* s, void* buf, size_t count);
/* use_context tells an absent context from an empty one. Up to TLS 1.2 the two give different
   output, so both sides must agree on it. The label has its own length and needs no terminating
   zero. */
int SSL_export_keying_bytes(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                            const unsigned char* context, size_t contextlen, int use_context);
/* There is no use_context here because early exporters exist in TLS 1.3 alone, where an absent and
   an empty context give the same result. */
int SSL_export_early_keying_bytes(SSL* s, unsigned char* out, size_t olen, const char* label, size_t llen,
                                  const unsigned char* context, size_t contextlen);

/* The "ssl" filter BIO and its commands. */
#define BIO_C_SET_SSL 109
/* These are commands for the control call of a BIO, which shares one number space with the
   commands of other BIO types. */
#define BIO_C_GET_SSL 110
#define BIO_C_SET_SSL_ROLE 119
#define BIO_C_SET_SSL_RENEGOTIATE_BYTES 125
#define BIO_C_GET_SSL_NUM_RENEGOTIATES 126
#define BIO_C_SET_SSL_RENEGOTIATE_TIMEOUT 127
const BIO_meth* BIO_filter_ssl(void);
BIO* BIO_new_ssl_filter(SSL_CTX* ctx, int client);
BIO* BIO_new_ssl_connect_chain(SSL_CTX* ctx);
BIO* BIO_new_buffered_ssl_connect(SSL_CTX* ctx);
int BIO_ssl_copy_session(BIO* to, BIO* from);
void BIO_ssl_close_chain(BIO* b);

/* DANE TLSA authentication. */
int SSL_CTX_dane_enable(SSL_CTX* ctx);
/* Links a TLSA matching type to a digest, with ord as its rank among the types. Type 0 means the
   full data without a digest and cannot be redefined, which is reason 173. */
int SSL_CTX_dane_mtype_set(SSL_CTX* ctx, const struct evp_md_st* md, uint8_t mtype, uint8_t ord);
unsigned long SSL_CTX_dane_flags_on(SSL_CTX* ctx, unsigned long flags);
unsigned long SSL_CTX_dane_flags_off(SSL_CTX* ctx, unsigned long flags);
unsigned long SSL_dane_flags_on(SSL* s, unsigned long flags);
unsigned long SSL_dane_flags_off(SSL* s, unsigned long flags);
/* The order is fixed: first SSL_CTX_dane_enable, then this call, then SSL_dane_add_tlsa for the
   records. Reasons 167, 172 and 175 stand for a context not enabled, a connection enabled twice
   and a record added too early. */
int SSL_dane_enable(SSL* s, const char* basedomain);
/* The length must suit the matching type. Usage 3, selector 1, matching type 1 is the SHA-256 of
   the server's public key, so dlen has to be 32; SHA-512, type 2, needs 64. Reason 192 covers a
   wrong digest length. */
int SSL_dane_add_tlsa(SSL* s, uint8_t usage, uint8_t selector, uint8_t mtype, const unsigned char* data,
                      size_t dlen);
struct SSL_DANE_STATE* SSL_get0_dane_state(SSL* s);
/* Two outputs because a TLSA record can match a certificate or a bare public key. */
int SSL_get0_dane_match(SSL* s, X509** mcert, struct evp_pkey_st** mspki);
int SSL_get0_dane_record(SSL* s, uint8_t* usage, uint8_t* selector, uint8_t* mtype, const unsigned char** data,
                         size_t* dlen);
/* Certificates, keys and chains: file types 1 PEM, 2 DER. */
struct rsa_st;
struct evp_pkey_st;
#define SSL_FILETYPE_PEM 1
#define SSL_FILETYPE_ASN1 2
int SSL_use_certificate(SSL* s, X509* x);
int SSL_CTX_use_certificate(SSL_CTX* ctx, X509* x);
int SSL_use_certificate_ASN1(SSL* s, const unsigned char* d, int len);
/* The length comes before the data here and after it in SSL_use_certificate_ASN1, so a call cannot
   be carried over from one to the other unchanged. */
int SSL_CTX_use_certificate_ASN1(SSL_CTX* ctx, int len, const unsigned char* d);
int SSL_use_certificate_file(SSL* s, const char* file, int type);
int SSL_CTX_use_certificate_file(SSL_CTX* ctx, const char* file, int type);
/* There is no type argument as in the single-certificate call, since the file holds a series of
   PEM blocks. The own certificate goes first and the issuers follow, which is the order TLS sends
   them in. */
int SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file);
int SSL_use_certificate_chain_file(SSL* s, const char* file);
/* Sets certificate, key and chain in one step, so a certificate is not left paired with an older
   key. Reason 288 is for a key that does not belong to the certificate, 289 for a slot already
   filled while override is 0. */
int SSL_CTX_use_cert_and_key(SSL_CTX* ctx, X509* x509, struct evp_pkey_st* privatekey, VARNEL_PTR_STACK* chain,
                             int override);
int SSL_use_cert_and_key(SSL* s, X509* x509, struct evp_pkey_st* privatekey, VARNEL_PTR_STACK* chain,
                         int override);
int SSL_use_PrivateKey(SSL* s, struct evp_pkey_st* pkey);
int SSL_CTX_use_PrivateKey(SSL_CTX* ctx, struct evp_pkey_st* pkey);
int SSL_use_PrivateKey_file(SSL* s, const char* file, int type);
int SSL_CTX_use_PrivateKey_file(SSL_CTX* ctx, const char* file, int type);
/* The type here is the key algorithm, not one of the SSL_FILETYPE_ values: DER data is implied by
   the name. The RSA forms below need no such argument. */
int SSL_use_PrivateKey_ASN1(int type, SSL* s, const unsigned char* d, long len);
int SSL_CTX_use_PrivateKey_ASN1(int type, SSL_CTX* ctx, const unsigned char* d, long len);
int SSL_use_RSAPrivateKey(SSL* s, struct rsa_st* rsa);
int SSL_CTX_use_RSAPrivateKey(SSL_CTX* ctx, struct rsa_st* rsa);
int SSL_use_RSAPrivateKey_file(SSL* s, const char* file, int type);
int SSL_CTX_use_RSAPrivateKey_file(SSL_CTX* ctx, const char* file, int type);
int SSL_use_RSAPrivateKey_ASN1(SSL* s, const unsigned char* d, long len);
int SSL_CTX_use_RSAPrivateKey_ASN1(SSL_CTX* ctx, const unsigned char* d, long len);

/* Declared at file scope because in C a struct first named inside a parameter list is known in
   that prototype alone, and callers could then not pass a matching pointer. */
struct engine_st;
int SSL_CTX_set_client_cert_engine(SSL_CTX* ctx, struct engine_st* e);

/* Server information: version 1 records {type, length, data}, version 2
 * records {context, type, length, data}; files of "SERVERINFO FOR " and
 * "SERVERINFOV2 FOR " PEM blocks. */
int SSL_CTX_use_serverinfo_ex(SSL_CTX* ctx, unsigned int version, const unsigned char* serverinfo,
                              size_t serverinfo_length);
/* Has no version argument, so records that start with a context field have to go through the _ex
   form with version 2. */
int SSL_CTX_use_serverinfo(SSL_CTX* ctx, const unsigned char* serverinfo, size_t serverinfo_length);
int SSL_CTX_use_serverinfo_file(SSL_CTX* ctx, const char* file);

/* Certificate-authority names. */
const VARNEL_PTR_STACK* SSL_CTX_get0_ca_names(const SSL_CTX* ctx);
/* These names are separate from the client CA names below. Those are what a server lists when it
   asks for a client certificate; in TLS 1.3 either side may send a list. */
const VARNEL_PTR_STACK* SSL_get0_ca_names(const SSL* s);
VARNEL_PTR_STACK* SSL_CTX_get_client_ca_names(const SSL_CTX* ctx);
const VARNEL_PTR_STACK* SSL_get0_peer_ca_names(const SSL* s);
VARNEL_PTR_STACK* SSL_get_client_ca_names(const SSL* s);
/* As a set0 call it takes over the list, so the caller must neither free nor reuse it. Pass a copy
   from SSL_dup_CA_list when the list is needed elsewhere. */
void SSL_CTX_set0_ca_names(SSL_CTX* ctx, VARNEL_PTR_STACK* list);
void SSL_set0_ca_names(SSL* s, VARNEL_PTR_STACK* list);
void SSL_CTX_set_client_ca_names(SSL_CTX* ctx, VARNEL_PTR_STACK* list);
void SSL_set_client_ca_names(SSL* s, VARNEL_PTR_STACK* list);
int SSL_CTX_add_ca_name_cert(SSL_CTX* ctx, const X509* x);
int SSL_add_ca_name_cert(SSL* s, const X509* x);
int SSL_CTX_add_client_ca_cert(SSL_CTX* ctx, const X509* x);
int SSL_add_client_ca_cert(SSL* s, const X509* x);
VARNEL_PTR_STACK* SSL_dup_CA_list(const VARNEL_PTR_STACK* list);
VARNEL_PTR_STACK* SSL_load_client_CA_file_ex(const char* file, VARL_LIBRARY_CONTEXT* libctx,
                                             const char* propq);
VARNEL_PTR_STACK* SSL_load_client_CA_file(const char* file);
/* Adds to a stack the caller already has, so several files, directories and stores can be gathered
   in one list. SSL_load_client_CA_file returns a new stack instead. */
int SSL_add_file_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* file);
int SSL_add_dir_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* dir);
int SSL_add_store_cert_subjects_to_stack(VARNEL_PTR_STACK* stack, const char* uri);

/* Signature algorithms negotiated. */
int SSL_get_peer_sigalg_at(SSL* s, int idx, int* psign, int* phash, int* psignhash, unsigned char* rsig,
                           unsigned char* rhash);
/* The last two outputs are the raw bytes from the wire, the others are NIDs. For code 0x0403,
   ECDSA with SHA-256, the hash byte is 4 and the signature byte is 3. */
int SSL_get_shared_sigalg_at(SSL* s, int idx, int* psign, int* phash, int* psignhash, unsigned char* rsig,
                             unsigned char* rhash);
int SSL_peer_signature_type_nid(const SSL* s, int* pnid);
int SSL_own_signature_type_nid(const SSL* s, int* pnid);

/* A session as text, and as a key-log line. */
int SSL_SESSION_write_text(BIO* bp, const SSL_SESSION* x);
/* The output holds the session's secret and needs the same care as the lines of the key log
   callback. */
int SSL_SESSION_write_keylog(BIO* bp, const SSL_SESSION* x);

/* Certificate transparency: validation callbacks (positive accepts, 0
 * refuses, negative is an internal failure) and the log store. */
struct ct_policy_eval_ctx_st;
struct ctlog_store_st;
/* A negative result is true in a condition, so code that uses the result has to test for greater
   than 0 to accept. The arg given at registration comes back as the last parameter. */
typedef int (*ssl_ct_validation_cb)(const struct ct_policy_eval_ctx_st* ctx, const VARNEL_PTR_STACK* scts,
                                    void* arg);
int SSL_CTX_set_ct_validation_callback(SSL_CTX* ctx, ssl_ct_validation_cb callback, void* arg);
/* The mode picks one of the built-in validation policies; a value outside them has the reason
   SSL_R_INVALID_CT_VALIDATION_TYPE, 212. */
int SSL_CTX_enable_ct(SSL_CTX* ctx, int mode);
int SSL_enable_ct(SSL* s, int mode);
int SSL_ct_enabled(const SSL* s);
int SSL_CTX_use_default_ct_log_list(SSL_CTX* ctx);
int SSL_CTX_load_ct_log_list(SSL_CTX* ctx, const char* path);
void SSL_CTX_set0_ct_log_store(SSL_CTX* ctx, struct ctlog_store_st* logs);
const struct ctlog_store_st* SSL_CTX_get0_ct_log_store(const SSL_CTX* ctx);
/* Timestamps can reach a client in the certificate, in a TLS extension or in a stapled OCSP
   response. The connection is not const here, unlike in most getters, so the call may change it. */
const VARNEL_PTR_STACK* SSL_get0_peer_sct_list(SSL* s);

/* The GOST key-exchange message that fills a GOST ClientKeyExchange:
 * SEQUENCE { kxBlob ANY, opaqueBlob ANY OPTIONAL }. kxBlob is the key
 * transport value (a SEQUENCE whose content is what is decrypted);
 * opaqueBlob is what some clients add. The type exists even where no GOST
 * key exchange can run. */
typedef struct gost_kx_message_st {
    ASN1_TYPE* kxBlob;
    /* NULL when the optional element is absent, so test it before use. */
    ASN1_TYPE* opaqueBlob;
} GOST_KX_MESSAGE;
const struct ASN1_ITEM_st* GOST_KX_MESSAGE_item(void);
/* in points to the caller's pointer so that decoding can move it past the bytes it used. Pass a
   copy when the start of the buffer is still needed, for instance to free it. */
GOST_KX_MESSAGE* GOST_KX_MESSAGE_decode(GOST_KX_MESSAGE** a, const unsigned char** in, long len);
int GOST_KX_MESSAGE_encode(const GOST_KX_MESSAGE* a, unsigned char** out);
GOST_KX_MESSAGE* GOST_KX_MESSAGE_create(void);
void GOST_KX_MESSAGE_release(GOST_KX_MESSAGE* a);

/* The control commands under the names earlier releases of this library
 * gave them, so that programs written against those still build. */
#define SSL_CTRL_SET_MIN_PROTO_VERSION CTRL_SET_MIN_VERSION
/* The alias expands to the command above, here 124, so the two names cannot drift apart in source.
   Programs already built carry the number itself, which is why the values must stay as they are. */
#define SSL_CTRL_SET_MAX_PROTO_VERSION CTRL_SET_MAX_VERSION
#define SSL_CTRL_GET_MIN_PROTO_VERSION CTRL_GET_MIN_VERSION
#define SSL_CTRL_GET_MAX_PROTO_VERSION CTRL_GET_MAX_VERSION

#ifdef __cplusplus
}
#endif

#endif
