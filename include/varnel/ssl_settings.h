/* TLS settings: control commands of contexts and connections, the option
 * and mode words, verification and limit setters, configuration commands,
 * custom extensions, application protocol negotiation (ALPN, NPN) and the
 * inspection of a received ClientHello. */
#ifndef VARNEL_SSL_SETTINGS_H
#define VARNEL_SSL_SETTINGS_H

#include <stddef.h>
#include <stdint.h>

#include "varnel/ssl.h"
#include "varnel/x509_vfy.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Control commands (SSL_control, SSL_CTX_control). */
#define CTRL_SET_TMP_DH 3
/* The numbers are compiled into calling programs, and the SSL_CTRL_ aliases at the end of this
   header expand to the same values. Changing or reusing a number therefore breaks programs that
   are not rebuilt. */
#define CTRL_SET_TMP_ECDH 4
#define CTRL_SET_TMP_DH_CB 6
#define CTRL_GET_NUM_RENEGOTIATIONS 10
#define CTRL_CLEAR_NUM_RENEGOTIATIONS 11
#define CTRL_GET_TOTAL_RENEGOTIATIONS 12
#define CTRL_GET_FLAGS 13
#define CTRL_EXTRA_CHAIN_CERT 14
#define CTRL_SET_MSG_CB_ARG 16
/* The number of sessions now in the cache, kept outside the run of event counters 21 to 31 that
   follows. */
#define CTRL_SESSION_COUNT 20
/* The eleven counters 21 to 31 do not follow the index order of SSL_CTX_session_stat. Index 0 is
   this one, but index 10 is the callback hits, which is command 28 here and not 31. Do not derive
   one number from the other by adding 21. */
#define CTRL_STAT_CONNECT 21
#define CTRL_STAT_CONNECT_GOOD 22
#define CTRL_STAT_CONNECT_RENEG 23
#define CTRL_STAT_ACCEPT 24
#define CTRL_STAT_ACCEPT_GOOD 25
#define CTRL_STAT_ACCEPT_RENEG 26
#define CTRL_STAT_HITS 27
#define CTRL_STAT_CB_HITS 28
#define CTRL_STAT_MISSES 29
#define CTRL_STAT_TIMEOUTS 30
#define CTRL_STAT_CACHE_FULL 31
/* Mode bits are added here and taken away with CTRL_CLEAR_MODE, so one part of a program can
   change its own bits without knowing which others are set. */
#define CTRL_ADD_MODE 33
#define CTRL_GET_READ_AHEAD 40
#define CTRL_SET_READ_AHEAD 41
#define CTRL_SET_CACHE_SIZE 42
#define CTRL_GET_CACHE_SIZE 43
#define CTRL_SET_CACHE_MODE 44
#define CTRL_GET_CACHE_MODE 45
#define CTRL_GET_MAX_CERT_LIST 50
#define CTRL_SET_MAX_CERT_LIST 51
/* A TLS record carries at most 16384 bytes of plaintext, so a larger fragment has no meaning in
   the protocol. */
#define CTRL_SET_MAX_SEND_FRAGMENT 52
#define CTRL_SET_TLSEXT_SERVERNAME_ARG 54
#define CTRL_SET_TLSEXT_HOSTNAME 55
#define CTRL_SET_TLSEXT_DEBUG_ARG 57
#define CTRL_GET_TLSEXT_TICKET_KEYS 58
/* Servers that are to resume sessions from each other's tickets need the same keys: a ticket is
   sealed with them and can only be opened by a holder. The matching get command lets one context
   hand its keys to another. */
#define CTRL_SET_TLSEXT_TICKET_KEYS 59
#define CTRL_SET_TLSEXT_STATUS_ARG 64
#define CTRL_SET_TLSEXT_STATUS_TYPE 65
#define CTRL_GET_TLSEXT_STATUS_EXTS 66
#define CTRL_SET_TLSEXT_STATUS_EXTS 67
#define CTRL_GET_TLSEXT_STATUS_IDS 68
#define CTRL_SET_TLSEXT_STATUS_IDS 69
#define CTRL_GET_TLSEXT_STATUS_RESP 70
#define CTRL_SET_TLSEXT_STATUS_RESP 71
#define CTRL_GET_SECURE_RENEG_SUPPORT 76
#define CTRL_CLEAR_MODE 78
/* Shares the number 78 with CTRL_CLEAR_MODE, so the value alone does not identify the command, and
   the two names cannot both be case labels of one switch. */
#define CTRL_SET_SRP_ARG 78
#define CTRL_SET_SRP_USERNAME 79
#define CTRL_SET_SRP_STRENGTH 80
#define CTRL_SET_SRP_PASSWORD 81
#define CTRL_GET_EXTRA_CHAIN_CERTS 82
#define CTRL_CLEAR_EXTRA_CHAIN_CERTS 83
#define CTRL_CHAIN 88
#define CTRL_CHAIN_CERT 89
#define CTRL_GET_GROUPS 90
#define CTRL_SET_GROUPS 91
/* Takes the groups as text, where CTRL_SET_GROUPS takes them as an array. The text form can be
   checked for syntax without a context. */
#define CTRL_SET_GROUPS_LIST 92
#define CTRL_GET_SHARED_GROUP 93
#define CTRL_SET_SIGALGS 97
#define CTRL_SET_SIGALGS_LIST 98
#define CTRL_ADD_CERT_FLAGS 99
#define CTRL_CLEAR_CERT_FLAGS 100
#define CTRL_SET_CLIENT_SIGALGS 101
#define CTRL_SET_CLIENT_SIGALGS_LIST 102
#define CTRL_GET_CLIENT_CERT_TYPES 103
#define CTRL_SET_CLIENT_CERT_TYPES 104
#define CTRL_BUILD_CERT_CHAIN 105
#define CTRL_SET_VERIFY_CERT_STORE 106
#define CTRL_SET_CHAIN_CERT_STORE 107
#define CTRL_GET_PEER_SIGNATURE_NID 108
#define CTRL_GET_PEER_TMP_KEY 109
#define CTRL_GET_RAW_CIPHERS 110
#define CTRL_GET_EC_POINT_FORMATS 111
#define CTRL_GET_CHAIN_CERTS 115
#define CTRL_SELECT_CURRENT_CERT 116
/* Moves the current slot that SSL_CTX_get_own_certificate, SSL_CTX_get_own_private_key and their
   connection forms read, so a walk over the slots changes what those return afterwards. */
#define CTRL_SET_CURRENT_CERT 117
#define CTRL_SET_DH_AUTO 118
#define CTRL_GET_EMS_SUPPORT 122
#define CTRL_SET_SPLIT_FRAGMENT 125
#define CTRL_SET_MAX_PIPELINES 126
#define CTRL_GET_TLSEXT_STATUS_TYPE 127
#define CTRL_GET_TLSEXT_STATUS_CB 128
#define CTRL_GET_TLSEXT_STATUS_ARG 129
#define CTRL_GET_SIGNATURE_NID 132
#define CTRL_GET_TMP_KEY 133
#define CTRL_GET_NEGOTIATED_GROUP 134
#define CTRL_SET_RETRY_VERIFY 136
#define CTRL_GET_VERIFY_CERT_STORE 137
#define CTRL_GET_CHAIN_CERT_STORE 138

/* Callback control commands (SSL_callback_control, SSL_CTX_callback_control). */
#define CB_CTRL_SET_TMP_DH 6
/* Some callbacks are installed in two halves: the function through the callback control and its
   argument through the plain control under the next number. The pairs are 15 with 16, 53 with 54,
   56 with 57 and 63 with 64. */
#define CBCTRL_SET_MSG_CB 15
#define CB_CTRL_SET_TLSEXT_SERVERNAME 53
#define CB_CTRL_SET_TLSEXT_DEBUG 56
#define CB_CTRL_SET_TLSEXT_STATUS 63
#define CB_CTRL_SET_TLSEXT_TICKET_KEY 72
#define CB_CTRL_SET_SRP_USERNAME 75
#define CB_CTRL_SET_SRP_VERIFY_PARAM 76
#define CB_CTRL_SET_SRP_CLIENT_PWD 77
/* The callback commands are numbered apart from the plain ones: 79 here is CTRL_SET_SRP_USERNAME
   there, and 76 is SRP verification here but secure renegotiation support there. A number only has
   a meaning together with the function it is passed to. */
#define CB_CTRL_SET_NOT_RESUMABLE_SESSION 79

/* CTRL_SET_CURRENT_CERT arguments. */
#define SSL_CERT_SET_FIRST 1
/* Relative to the current slot, so a walk has to begin with SSL_CERT_SET_FIRST and then repeat
   this one. */
#define SSL_CERT_SET_NEXT 2
#define SSL_CERT_SET_SERVER 3

/* Option bits (the full list of names is the "Options" configuration
 * command). */
#define SSL_OP_NO_EXTENDED_MASTER_SECRET 0x00000001ULL
#define SSL_OP_LEGACY_SERVER_CONNECT 0x00000004ULL
#define SSL_OP_ENABLE_KTLS 0x00000008ULL
#define SSL_OP_TLSEXT_PADDING 0x00000010ULL
#define SSL_OP_SAFARI_ECDHE_ECDSA_BUG 0x00000040ULL
#define SSL_OP_IGNORE_UNEXPECTED_EOF 0x00000080ULL
#define SSL_OP_ALLOW_CLIENT_RENEGOTIATION 0x00000100ULL
#define SSL_OP_DISABLE_TLSEXT_CA_NAMES 0x00000200ULL
#define SSL_OP_ALLOW_NO_DHE_KEX 0x00000400ULL
#define SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS 0x00000800ULL
#define SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION 0x00010000ULL
#define SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION 0x00040000ULL
#define SSL_OP_NO_ENCRYPT_THEN_MAC 0x00080000ULL
#define SSL_OP_PRIORITIZE_CHACHA 0x00200000ULL
#define SSL_OP_CIPHER_SERVER_PREFERENCE 0x00400000ULL
#define SSL_OP_TLS_ROLLBACK_BUG 0x00800000ULL
#define SSL_OP_NO_ANTI_REPLAY 0x01000000ULL
#define SSL_OP_NO_SSLv3 0x02000000ULL
#define SSL_OP_NO_RENEGOTIATION 0x40000000ULL
/* The ULL suffix matters for masks. Without it this constant would be a 32-bit unsigned value, its
   complement 0x7FFFFFFF, and an AND with that would also clear the upper 32 bits of the option
   word. */
#define SSL_OP_CRYPTOPRO_TLSEXT_BUG 0x80000000ULL
/* Not every option, only four of them: 0x80000000 (CRYPTOPRO_TLSEXT_BUG), 0x800
   (DONT_INSERT_EMPTY_FRAGMENTS), 0x40 (SAFARI_ECDHE_ECDSA_BUG) and 0x10 (TLSEXT_PADDING) add up to
   0x80000850. A new workaround bit has to be added to this number by hand. */
#define SSL_OP_ALL 0x80000850ULL

/* Mode bits. */
#define SSL_MODE_ENABLE_PARTIAL_WRITE 0x00000001U
/* Modes and options are separate words with overlapping values. Given to SSL_add_option_bits by
   mistake, this constant compiles and sets SSL_OP_ALLOW_CLIENT_RENEGOTIATION, which is also 0x100. */
#define SSL_MODE_ASYNC 0x00000100U

/* Verify mode bits. */
#define SSL_VERIFY_NONE 0x00
#define SSL_VERIFY_PEER 0x01
/* Combined with SSL_VERIFY_PEER as 0x01 | 0x02 = 0x03. The separate bit exists because a TLS
   client may answer a certificate request with an empty certificate list. SSL_VERIFY_NONE is 0, so
   test for it by comparing and not with &. */
#define SSL_VERIFY_FAIL_IF_NO_PEER_CERT 0x02
#define SSL_VERIFY_CLIENT_ONCE 0x04
#define SSL_VERIFY_POST_HANDSHAKE 0x08

/* Generic control. A NULL context only checks the syntax of a group list
 * (command 92) or a signature-algorithm list (98, 102). */
long SSL_callback_control(SSL* s, int cmd, void (*fp)(void));
/* Callbacks have an entry of their own because C does not guarantee that a function pointer
   survives conversion to void*. Cast the callback to void (*)(void) for the call; it has to be
   converted back to its exact type before it is invoked. */
long SSL_CTX_callback_control(SSL_CTX* ctx, int cmd, void (*fp)(void));
typedef void (*SSL_message_callback_fn)(int write_p, int version, int content_type, const void* buf, size_t len,
                                        SSL* ssl, void* arg);
/* Installs the function only. The value the callback receives as arg is set separately with
   CTRL_SET_MSG_CB_ARG. */
void SSL_set_message_callback(SSL* s, SSL_message_callback_fn cb);
void SSL_CTX_set_message_callback(SSL_CTX* ctx, SSL_message_callback_fn cb);
typedef int (*SSL_no_resume_callback_fn)(SSL* ssl, int is_forward_secure);
void SSL_set_no_resume_callback(SSL* s, SSL_no_resume_callback_fn cb);
void SSL_CTX_set_no_resume_callback(SSL_CTX* ctx, SSL_no_resume_callback_fn cb);
/* The server's source of temporary DH parameters for a DHE suite, asked
 * when no DH key and no automatic choice is set: (connection, export flag
 * 0, key length 1024) -> parameters the connection does not own, or NULL. */
typedef struct dh_st* (*SSL_temp_dh_callback_fn)(SSL* ssl, int is_export, int keylength);
/* Since the connection does not own what the callback returns, the callback's side has to keep the
   parameters alive and free them. Return one long-lived object; creating a new one per call
   without keeping track of it would leak. */
void SSL_CTX_set_temp_dh_callback(SSL_CTX* ctx, SSL_temp_dh_callback_fn cb);
void SSL_set_temp_dh_callback(SSL* s, SSL_temp_dh_callback_fn cb);
void SSL_noop_entry(void* arg);

/* The 64-bit option word; add and remove return the new word. */
uint64_t SSL_CTX_get_option_bits(const SSL_CTX* ctx);
uint64_t SSL_get_option_bits(const SSL* s);
/* Adding is a bitwise OR and removing clears bits. With the word at 0x02000000, adding
   SSL_OP_NO_RENEGOTIATION returns 0x42000000, and removing SSL_OP_NO_SSLv3 from that returns
   0x40000000. */
uint64_t SSL_CTX_add_option_bits(SSL_CTX* ctx, uint64_t op);
uint64_t SSL_add_option_bits(SSL* s, uint64_t op);
uint64_t SSL_CTX_remove_option_bits(SSL_CTX* ctx, uint64_t op);
uint64_t SSL_remove_option_bits(SSL* s, uint64_t op);

/* Verification. The connection form keeps the old callback when given
 * NULL; the context form stores NULL too. */
typedef int (*SSL_verify_callback_fn)(int ok, X509_STORE_CTX* ctx);
/* To change only the mode of a context, pass the result of SSL_CTX_get_verify_callback as cb,
   because NULL would drop the callback. On a connection NULL does the opposite and keeps it, so
   NULL cannot be used there to remove one. */
void SSL_CTX_set_verify_mode_and_callback(SSL_CTX* ctx, int mode, SSL_verify_callback_fn cb);
void SSL_set_verify_mode_and_callback(SSL* s, int mode, SSL_verify_callback_fn cb);
int SSL_CTX_get_verify_mode_bits(const SSL_CTX* ctx);
int SSL_get_verify_mode_bits(const SSL* s);
SSL_verify_callback_fn SSL_CTX_get_verify_callback(const SSL_CTX* ctx);
SSL_verify_callback_fn SSL_get_verify_callback(const SSL* s);
void SSL_CTX_set_max_verify_depth(SSL_CTX* ctx, int depth);
void SSL_set_max_verify_depth(SSL* s, int depth);
int SSL_CTX_get_max_verify_depth(const SSL_CTX* ctx);
int SSL_get_max_verify_depth(const SSL* s);
int SSL_CTX_set_verify_purpose(SSL_CTX* ctx, int purpose);
int SSL_set_verify_purpose(SSL* s, int purpose);
int SSL_CTX_set_verify_trust(SSL_CTX* ctx, int trust);
int SSL_set_verify_trust(SSL* s, int trust);
X509_VERIFY_PARAM* SSL_CTX_get0_verify_params(SSL_CTX* ctx);
X509_VERIFY_PARAM* SSL_get0_verify_params(SSL* s);
/* The const parameter leaves the caller's object with the caller, while the get0 form above lends
   the context's own parameters for editing in place. */
int SSL_CTX_set1_verify_params(SSL_CTX* ctx, const X509_VERIFY_PARAM* vpm);
int SSL_set1_verify_params(SSL* s, const X509_VERIFY_PARAM* vpm);
/* An IP address literal becomes the expected address; any other name
 * replaces (set1) or extends (add1) the expected host names. add1 refuses a
 * second address (0). */
int SSL_set1_expected_host(SSL* s, const char* hostname);
/* Example: set1 with one name and add1 with a second leaves two expected names, and a certificate
   matching either is accepted. A later set1 replaces both. Only one address can be expected, so
   check the result when adding one. */
int SSL_add1_expected_host(SSL* s, const char* hostname);
void SSL_set_expected_host_flags(SSL* s, unsigned int flags);
/* Has meaning only once the peer's certificate has been verified against the expected names. The
   string is borrowed and not for the caller to free. */
const char* SSL_get0_matched_peer_name(SSL* s);
/* Gets no verdict so far, unlike SSL_verify_callback_fn with its ok argument: this callback stands
   in for the chain verification itself, the other comments on its steps. */
typedef int (*SSL_chain_verify_callback_fn)(X509_STORE_CTX* ctx, void* arg);
void SSL_CTX_set_chain_verify_callback(SSL_CTX* ctx, SSL_chain_verify_callback_fn cb, void* arg);
/* Overwrites the stored result that SSL_get_verify_outcome reports. In X.509 verification 0
   (X509_V_OK) is success, so the value must not be read as a boolean. */
void SSL_set_verify_outcome(SSL* s, long result);
long SSL_get_verify_outcome(const SSL* s);

/* Trust store of a context. set0 takes the store without a reference, set1
 * takes a reference. */
X509_STORE* SSL_CTX_get0_trust_store(const SSL_CTX* ctx);
/* After this call the caller's reference belongs to the context and must not be released again. To
   share one store between two contexts, use set1 for both and then release your own reference, or
   set1 for the first and set0 for the last. */
void SSL_CTX_set0_trust_store(SSL_CTX* ctx, X509_STORE* store);
void SSL_CTX_set1_trust_store(SSL_CTX* ctx, X509_STORE* store);

/* Loading the trust store: a PEM file, a directory list (';'), a store
 * URI; locations: the file first, then the directories (both NULL: 0).
 * The default-location forms drop what loading reports; only a lookup that
 * cannot be made fails. */
int SSL_CTX_load_trust_file(SSL_CTX* ctx, const char* file);
int SSL_CTX_load_trust_dir(SSL_CTX* ctx, const char* dir);
int SSL_CTX_load_trust_store(SSL_CTX* ctx, const char* uri);
/* Because the file is handled before the directories, certificates from the file may already be in
   the store when loading a directory fails. A result of 0 therefore does not mean that the store
   is unchanged. */
int SSL_CTX_load_trust_locations(SSL_CTX* ctx, const char* file, const char* dir);
/* A result of 1 does not show that a certificate was loaded, since a default file or directory
   that cannot be read is not reported. A program that depends on trust anchors has to find that
   out in another way. */
int SSL_CTX_use_default_verify_locations(SSL_CTX* ctx);
int SSL_CTX_use_default_verify_dir(SSL_CTX* ctx);
int SSL_CTX_use_default_verify_file(SSL_CTX* ctx);
int SSL_CTX_use_default_verify_store(SSL_CTX* ctx);

/* Certificate selection: called before the certificate is chosen; 1 go
 * on, 0 fail, -1 retry later. */
typedef int (*SSL_certificate_callback_fn)(SSL* ssl, void* arg);
/* The callback's retry value -1 counts as true in C, so code handling the result has to compare
   with 1 and 0 and not just test it. Retrying lets a program fetch a certificate elsewhere and
   resume the handshake later. */
void SSL_CTX_set_certificate_callback(SSL_CTX* ctx, SSL_certificate_callback_fn cb, void* arg);
void SSL_set_certificate_callback(SSL* s, SSL_certificate_callback_fn cb, void* arg);

/* Callbacks and their arguments. */
typedef void (*SSL_state_callback_fn)(const SSL* ssl, int where, int ret);
void SSL_set_state_callback(SSL* s, SSL_state_callback_fn cb);
SSL_state_callback_fn SSL_get_state_callback(const SSL* s);
/* The callback writes at most size bytes to buf and returns the length of the passphrase. rwflag
   tells reading (0) from writing (1), where a program may want to ask twice. userdata is the value
   given to the matching _arg function. */
typedef int (*SSL_passphrase_callback_fn)(char* buf, int size, int rwflag, void* userdata);
/* Set this and its argument before loading an encrypted key, since that is when the passphrase is
   asked for. */
void SSL_CTX_set_passphrase_callback(SSL_CTX* ctx, SSL_passphrase_callback_fn cb);
void SSL_CTX_set_passphrase_callback_arg(SSL_CTX* ctx, void* arg);
SSL_passphrase_callback_fn SSL_CTX_get_passphrase_callback(const SSL_CTX* ctx);
void* SSL_CTX_get_passphrase_callback_arg(const SSL_CTX* ctx);
void SSL_set_passphrase_callback(SSL* s, SSL_passphrase_callback_fn cb);
void SSL_set_passphrase_callback_arg(SSL* s, void* arg);
SSL_passphrase_callback_fn SSL_get_passphrase_callback(const SSL* s);
void* SSL_get_passphrase_callback_arg(const SSL* s);
/* There is no output for the key length, so the return value carries it, with 0 for no key. The
   callback must stay within the two maximum lengths, which are the sizes of the buffers it writes
   to. */
typedef unsigned int (*SSL_psk_client_callback_fn)(SSL* ssl, const char* hint, char* identity,
                                                   unsigned int max_identity_len, unsigned char* psk,
                                                   unsigned int max_psk_len);
typedef unsigned int (*SSL_psk_server_callback_fn)(SSL* ssl, const char* identity, unsigned char* psk,
                                                   unsigned int max_psk_len);
/* Here the identity comes with a length because in TLS 1.3 it is opaque bytes, not text; do not
   use string functions on it. The key is delivered as a whole session in *sess, which also fixes
   its cipher suite. */
typedef int (*SSL_psk_lookup_session_callback_fn)(SSL* ssl, const unsigned char* identity, size_t identity_len,
                                                  SSL_SESSION** sess);
/* md names a hash that the offered key has to go with when the handshake has already settled on
   one: in TLS 1.3 a pre-shared key is bound to a single hash. */
typedef int (*SSL_psk_offer_session_callback_fn)(SSL* ssl, const struct evp_md_st* md, const unsigned char** id,
                                                 size_t* idlen, SSL_SESSION** sess);
void SSL_CTX_set_psk_client_callback(SSL_CTX* ctx, SSL_psk_client_callback_fn cb);
void SSL_set_psk_client_callback(SSL* s, SSL_psk_client_callback_fn cb);
void SSL_CTX_set_psk_server_callback(SSL_CTX* ctx, SSL_psk_server_callback_fn cb);
void SSL_set_psk_server_callback(SSL* s, SSL_psk_server_callback_fn cb);
void SSL_CTX_set_psk_lookup_session_callback(SSL_CTX* ctx, SSL_psk_lookup_session_callback_fn cb);
void SSL_set_psk_lookup_session_callback(SSL* s, SSL_psk_lookup_session_callback_fn cb);
void SSL_CTX_set_psk_offer_session_callback(SSL_CTX* ctx, SSL_psk_offer_session_callback_fn cb);
void SSL_set_psk_offer_session_callback(SSL* s, SSL_psk_offer_session_callback_fn cb);
/* Returns the number of padding bytes to add to a record holding len bytes. The padded record
   still has to fit the TLS limit of 16384 bytes of plaintext. */
typedef size_t (*SSL_padding_callback_fn)(SSL* ssl, int type, size_t len, void* arg);
void SSL_CTX_set_padding_callback(SSL_CTX* ctx, SSL_padding_callback_fn cb);
/* Returns int where the context form returns nothing, so the result has to be checked. */
int SSL_set_padding_callback(SSL* s, SSL_padding_callback_fn cb);
void SSL_CTX_set_padding_callback_arg(SSL_CTX* ctx, void* arg);
void* SSL_CTX_get_padding_callback_arg(const SSL_CTX* ctx);
void SSL_set_padding_callback_arg(SSL* s, void* arg);
void* SSL_get_padding_callback_arg(const SSL* s);
typedef int (*SSL_ticket_generate_callback_fn)(SSL* ssl, void* arg);
typedef int (*SSL_ticket_decrypt_callback_fn)(SSL* ssl, SSL_SESSION* ss, const unsigned char* keyname,
                                              size_t keyname_len, int status, void* arg);
/* Both hooks share one arg. The generating hook runs before a ticket is built, so it can attach
   data with SSL_SESSION_set_ticket_appdata; the decrypting hook can read it back with
   SSL_SESSION_view_ticket_appdata. It should look at status before relying on the session. */
int SSL_CTX_set_ticket_hooks(SSL_CTX* ctx, SSL_ticket_generate_callback_fn gen_cb,
                             SSL_ticket_decrypt_callback_fn dec_cb, void* arg);
typedef int (*SSL_early_data_gate_callback_fn)(SSL* ssl, void* arg);
/* TLS 1.3 early data can arrive more than once, as the protocol itself gives no full replay
   protection for it. This callback lets the server decide for a single connection whether to
   accept it. */
void SSL_CTX_set_early_data_gate_callback(SSL_CTX* ctx, SSL_early_data_gate_callback_fn cb, void* arg);
void SSL_set_early_data_gate_callback(SSL* s, SSL_early_data_gate_callback_fn cb, void* arg);
typedef int (*SSL_async_callback_fn)(SSL* ssl, void* arg);
int SSL_CTX_set_async_callback(SSL_CTX* ctx, SSL_async_callback_fn cb);
int SSL_CTX_set_async_callback_arg(SSL_CTX* ctx, void* arg);
int SSL_set_async_callback(SSL* s, SSL_async_callback_fn cb);
int SSL_set_async_callback_arg(SSL* s, void* arg);

/* Limits and flags. */
int SSL_CTX_set_early_data_limit(SSL_CTX* ctx, uint32_t max_early_data);
uint32_t SSL_CTX_get_early_data_limit(const SSL_CTX* ctx);
int SSL_set_early_data_limit(SSL* s, uint32_t max_early_data);
uint32_t SSL_get_early_data_limit(const SSL* s);
/* Separate from the limit above, which is announced in new tickets. Tickets already issued keep
   their old limit: after lowering the announced value from 16384 to 4096, the receiving side still
   has to allow 16384 until the old tickets expire. */
int SSL_CTX_set_early_data_recv_limit(SSL_CTX* ctx, uint32_t recv_max_early_data);
uint32_t SSL_CTX_get_early_data_recv_limit(const SSL_CTX* ctx);
int SSL_set_early_data_recv_limit(SSL* s, uint32_t recv_max_early_data);
uint32_t SSL_get_early_data_recv_limit(const SSL* s);
int SSL_CTX_set_ticket_count(SSL_CTX* ctx, size_t num_tickets);
size_t SSL_CTX_get_ticket_count(const SSL_CTX* ctx);
int SSL_set_ticket_count(SSL* s, size_t num_tickets);
size_t SSL_get_ticket_count(const SSL* s);
void SSL_CTX_enable_post_handshake_auth(SSL_CTX* ctx, int val);
/* A client announces post-handshake authentication in its ClientHello, so this takes effect only
   when called before the handshake. */
void SSL_enable_post_handshake_auth(SSL* s, int val);
/* 1 means no padding (stored as 0); above 16384 refused (0). */
int SSL_CTX_set_padding_block(SSL_CTX* ctx, size_t block_size);
/* Examples: 1 is stored as 0, 16384 is the largest size taken, and 16385 returns 0. The bound
   equals the largest plaintext of a TLS record. */
int SSL_set_padding_block(SSL* s, size_t block_size);
void SSL_CTX_set_silent_shutdown(SSL_CTX* ctx, int mode);
int SSL_CTX_get_silent_shutdown(const SSL_CTX* ctx);
/* A silent shutdown leaves out the close_notify alert. The peer then cannot tell a finished stream
   from one that was cut off, so use it only where the application protocol marks its own end. */
void SSL_set_silent_shutdown(SSL* s, int mode);
int SSL_get_silent_shutdown(const SSL* s);
void SSL_set_shutdown_bits(SSL* s, int mode);
int SSL_get_shutdown_bits(const SSL* s);
/* Bytes read ahead have left the socket. A program that waits on the socket alone may then sleep
   although data is already buffered in the connection. */
void SSL_set_read_ahead_flag(SSL* s, int yes);
int SSL_get_read_ahead_flag(const SSL* s);
/* Maximum fragment length modes 0 (none) and 1-4 (RFC 6066: 512 to 4096
 * bytes); above 4 refused. */
int SSL_CTX_set_tlsext_max_fragment_length(SSL_CTX* ctx, uint8_t mode);
/* The length is 2 to the power of 8 + mode: mode 1 gives 512, 2 gives 1024, 3 gives 2048 and 4
   gives 4096. The argument is 8 bits wide, so a larger integer is cut before the check: 257
   arrives as 1. */
int SSL_set_tlsext_max_fragment_length(SSL* s, uint8_t mode);
/* Kept with the session because RFC 6066 makes the negotiated length hold for resumptions of the
   session too. */
uint8_t SSL_SESSION_max_fragment_length_mode(const SSL_SESSION* session);

/* Security level, callback and its argument of the certificate set. */
void SSL_CTX_set_sec_level(SSL_CTX* ctx, int level);
int SSL_CTX_get_sec_level(const SSL_CTX* ctx);
void SSL_set_sec_level(SSL* s, int level);
int SSL_get_sec_level(const SSL* s);
/* What other points to depends on op, so a callback has to look at op before casting it. ex is the
   value set with the set0 argument functions. */
typedef int (*SSL_sec_callback_fn)(const SSL* s, const SSL_CTX* ctx, int op, int bits, int nid, void* other,
                                   void* ex);
void SSL_CTX_set_sec_callback(SSL_CTX* ctx, SSL_sec_callback_fn cb);
SSL_sec_callback_fn SSL_CTX_get_sec_callback(const SSL_CTX* ctx);
void SSL_set_sec_callback(SSL* s, SSL_sec_callback_fn cb);
SSL_sec_callback_fn SSL_get_sec_callback(const SSL* s);
/* The pointer has no type or size, so it can be neither copied nor freed on the caller's behalf.
   What it points to has to outlive the uses of the callback. */
void SSL_CTX_set0_sec_callback_arg(SSL_CTX* ctx, void* arg);
void* SSL_CTX_get0_sec_callback_arg(const SSL_CTX* ctx);
void SSL_set0_sec_callback_arg(SSL* s, void* arg);
void* SSL_get0_sec_callback_arg(const SSL* s);

/* Temporary DH keys: taken on success (1); refused by the security
 * callback: "dh key too small", 0, the key stays the caller's. */
int SSL_set0_tmp_dh_pkey(SSL* s, struct evp_pkey_st* dhpkey);
/* Ownership depends on the result: free dhpkey after 0 and leave it alone after 1. Freeing it in
   both cases would leave the context with a dangling key. */
int SSL_CTX_set0_tmp_dh_pkey(SSL_CTX* ctx, struct evp_pkey_st* dhpkey);

/* The certificate and key of the current slot (NULL without); the checks
 * record "no certificate assigned" or "no private key assigned". */
X509* SSL_CTX_get_own_certificate(const SSL_CTX* ctx);
X509* SSL_get_own_certificate(const SSL* s);
struct evp_pkey_st* SSL_CTX_get_own_private_key(const SSL_CTX* ctx);
struct evp_pkey_st* SSL_get_own_private_key(const SSL* s);
/* Certificate and key are loaded in separate steps, so a mismatch can arise between them. Call
   this after both are in place to find it before a handshake fails. */
int SSL_CTX_check_private_key(const SSL_CTX* ctx);
int SSL_check_private_key(const SSL* s);
void SSL_drop_own_certificates(SSL* s);

/* PSK identity hints (at most 256 characters; NULL clears). */
int SSL_CTX_use_psk_identity_hint(SSL_CTX* ctx, const char* hint);
int SSL_use_psk_identity_hint(SSL* s, const char* hint);

/* Extra data slots. */
int SSL_set_extra_data(SSL* s, int idx, void* data);
/* A NULL result does not tell an empty slot from one in which NULL was stored. */
void* SSL_get_extra_data(const SSL* s, int idx);
int SSL_CTX_set_extra_data(SSL_CTX* ctx, int idx, void* data);
void* SSL_CTX_get_extra_data(const SSL_CTX* ctx, int idx);

/* Ticket key envelope callback (the envelope form of the ticket key hook). */
typedef int (*SSL_ticket_key_envelope_cb_fn)(SSL* s, unsigned char* key_name, unsigned char* iv, void* cipher_ctx,
                                             void* mac_ctx, int enc);
/* One callback serves both directions. When enc is nonzero a ticket is being issued and the
   callback fills in key_name and iv; when it is 0 they come from a received ticket, and key_name
   tells which key to set up in the two contexts. */
int SSL_CTX_set_ticket_key_envelope_cb(SSL_CTX* ctx, SSL_ticket_key_envelope_cb_fn cb);

/* ---- application protocol negotiation ----
 * Protocol lists are in wire form: one length byte (1-255), that many
 * bytes of name, repeated.
 *
 * The ALPN list setters return 0 on success and 1 on failure: the inverse
 * of the usual convention, kept because callers test for it. */
int SSL_CTX_set_alpn_protos(SSL_CTX* ctx, const unsigned char* protos, unsigned int protos_len);
/* Example: h2 and http/1.1 are the bytes 2 'h' '2' 8 'h' 't' 't' 'p' '/' '1' '.' '1', so
   protos_len is 3 + 9 = 12. Test for failure with a nonzero result. */
int SSL_set_alpn_protos(SSL* s, const unsigned char* protos, unsigned int protos_len);
/* The server's choice: SSL_TLSEXT_ERR_OK with *out and *outlen pointing into
 * `in` (or into memory that outlives the handshake), SSL_TLSEXT_ERR_NOACK
 * to go on without ALPN, SSL_TLSEXT_ERR_ALERT_FATAL to fail. */
typedef int (*SSL_alpn_choose_callback_fn)(SSL* ssl, const unsigned char** out, unsigned char* outlen,
                                           const unsigned char* in, unsigned int inlen, void* arg);
/* A callback can hand its own list as server and in as client to SSL_choose_next_protocol. It must
   then answer SSL_TLSEXT_ERR_OK only for a result of 1: on 2 the output holds a protocol that the
   server does not support. */
void SSL_CTX_set_alpn_choose_callback(SSL_CTX* ctx, SSL_alpn_choose_callback_fn cb, void* arg);
typedef int (*SSL_npn_advertise_callback_fn)(SSL* ssl, const unsigned char** out, unsigned int* outlen,
                                             void* arg);
void SSL_CTX_set_npn_advertise_callback(SSL_CTX* ctx, SSL_npn_advertise_callback_fn cb, void* arg);
/* The roles are the reverse of ALPN: in NPN the server advertises its list and the client makes
   the choice, so in is the server's list here. */
typedef int (*SSL_npn_choose_callback_fn)(SSL* ssl, unsigned char** out, unsigned char* outlen,
                                          const unsigned char* in, unsigned int inlen, void* arg);
void SSL_CTX_set_npn_choose_callback(SSL_CTX* ctx, SSL_npn_choose_callback_fn cb, void* arg);
/* The name is not NUL-terminated and has no length byte in front. Compare len first and then the
   bytes; a len of 0 means that nothing was negotiated. */
void SSL_get0_alpn_result(const SSL* s, const unsigned char** data, unsigned int* len);
void SSL_get0_npn_result(const SSL* s, const unsigned char** data, unsigned int* len);
#define SSL_NPN_NEGOTIATED 1
/* The output is filled in this case too, so only the return value separates a real match from the
   fallback. With server h2 and client http/1.1, the result is 2 and http/1.1; with both names in
   both lists, the server's first is returned with 1. */
#define SSL_NPN_NO_OVERLAP 2
/* The first server entry, in server order, that the client also lists: 1.
 * Without overlap the client's first entry and 2 (NULL and 0 when the
 * client list has no complete entry). Neither list is read past its end:
 * an entry whose length byte runs past the end, and all after it, are not
 * considered. */
int SSL_choose_next_protocol(unsigned char** out, unsigned char* outlen, const unsigned char* server,
                             unsigned int server_len, const unsigned char* client, unsigned int client_len);
/* Success is 0 here, the reverse of SSL_HELLO_CB_SUCCESS. A callback that returns 1 for success
   would report SSL_TLSEXT_ERR_ALERT_WARNING. */
#define SSL_TLSEXT_ERR_OK 0
#define SSL_TLSEXT_ERR_ALERT_WARNING 1
#define SSL_TLSEXT_ERR_ALERT_FATAL 2
#define SSL_TLSEXT_ERR_NOACK 3

/* ---- custom extensions ---- */
#define SSL_EXT_ROLE_CLIENT 0
#define SSL_EXT_ROLE_SERVER 1
/* The roles are plain numbers and not bits: client | server gives 1, which is the server alone. */
#define SSL_EXT_ROLE_BOTH 2
/* Message context bits of an extension. */
#define SSL_EXT_TLS_ONLY 0x0001
#define SSL_EXT_DTLS_ONLY 0x0002
#define SSL_EXT_TLS_IMPLEMENTATION_ONLY 0x0004
#define SSL_EXT_SSL3_ALLOWED 0x0008
#define SSL_EXT_TLS1_2_AND_BELOW_ONLY 0x0010
#define SSL_EXT_TLS1_3_ONLY 0x0020
#define SSL_EXT_IGNORE_ON_RESUMPTION 0x0040
/* The bits from here on name the messages that may carry the extension; those before restrict
   protocol and version. They are combined: an extension sent in the ClientHello and answered in
   the TLS 1.2 ServerHello or the TLS 1.3 EncryptedExtensions has 0x0080 | 0x0100 | 0x0400 =
   0x0580. */
#define SSL_EXT_CLIENT_HELLO 0x0080
#define SSL_EXT_TLS1_2_SERVER_HELLO 0x0100
#define SSL_EXT_TLS1_3_SERVER_HELLO 0x0200
#define SSL_EXT_TLS1_3_ENCRYPTED_EXTENSIONS 0x0400
#define SSL_EXT_TLS1_3_HELLO_RETRY_REQUEST 0x0800
/* TLS 1.3 attaches extensions to single certificates of the chain, which is what the x and
   chainidx arguments of the callbacks below are for. */
#define SSL_EXT_TLS1_3_CERTIFICATE 0x1000
#define SSL_EXT_TLS1_3_NEW_SESSION_TICKET 0x2000
#define SSL_EXT_TLS1_3_CERTIFICATE_REQUEST 0x4000

/* add: above 0 send *out (*outlen bytes), 0 do not send, below 0 fail with
 * *al. parse: above 0 accepted, else fail with *al. */
typedef int (*SSL_custom_ext_add_cb_fn)(SSL* s, unsigned int ext_type, unsigned int context,
                                        const unsigned char** out, size_t* outlen, X509* x, size_t chainidx,
                                        int* al, void* add_arg);
/* Releases what the add callback put in *out. Those bytes are needed after add returns, until they
   are written to the message, so add must not point *out at a local array. */
typedef void (*SSL_custom_ext_free_cb_fn)(SSL* s, unsigned int ext_type, unsigned int context,
                                          const unsigned char* out, void* add_arg);
/* Zero is a failure here, while for add it only means that nothing is sent. A parse callback that
   ignores an extension still has to return a value above 0. */
typedef int (*SSL_custom_ext_parse_cb_fn)(SSL* s, unsigned int ext_type, unsigned int context,
                                          const unsigned char* in, size_t inlen, X509* x, size_t chainidx,
                                          int* al, void* parse_arg);
/* The legacy forms get no context, certificate or chain index, so a callback cannot tell from its
   arguments which message it is working on. */
typedef int (*SSL_legacy_ext_add_cb_fn)(SSL* s, unsigned int ext_type, const unsigned char** out, size_t* outlen,
                                        int* al, void* add_arg);
typedef void (*SSL_legacy_ext_free_cb_fn)(SSL* s, unsigned int ext_type, const unsigned char* out, void* add_arg);
typedef int (*SSL_legacy_ext_parse_cb_fn)(SSL* s, unsigned int ext_type, const unsigned char* in, size_t inlen,
                                          int* al, void* parse_arg);
/* context is the OR of the SSL_EXT_ bits and decides in which messages the callbacks are used.
   add_arg goes to both add_cb and free_cb, parse_arg to parse_cb only. */
int SSL_CTX_register_custom_ext(SSL_CTX* ctx, unsigned int ext_type, unsigned int context,
                                SSL_custom_ext_add_cb_fn add_cb, SSL_custom_ext_free_cb_fn free_cb, void* add_arg,
                                SSL_custom_ext_parse_cb_fn parse_cb, void* parse_arg);
int SSL_CTX_register_client_ext_legacy(SSL_CTX* ctx, unsigned int ext_type, SSL_legacy_ext_add_cb_fn add_cb,
                                       SSL_legacy_ext_free_cb_fn free_cb, void* add_arg,
                                       SSL_legacy_ext_parse_cb_fn parse_cb, void* parse_arg);
int SSL_CTX_register_server_ext_legacy(SSL_CTX* ctx, unsigned int ext_type, SSL_legacy_ext_add_cb_fn add_cb,
                                       SSL_legacy_ext_free_cb_fn free_cb, void* add_arg,
                                       SSL_legacy_ext_parse_cb_fn parse_cb, void* parse_arg);
int SSL_CTX_has_client_ext_handler(const SSL_CTX* ctx, unsigned int ext_type);
/* Lets a caller find out, before registering callbacks, whether the library handles the type
   itself. */
int SSL_extension_is_builtin(unsigned int ext_type);

/* ---- configuration commands ---- */
typedef struct ssl_conf_ctx_st SSL_CONF_CTX;
/* The flags are combined: commands from a configuration file for a server, with certificate
   commands allowed, need 0x2 | 0x8 | 0x20 = 0x2A. */
#define SSL_CONF_FLAG_CMDLINE 0x1
#define SSL_CONF_FLAG_FILE 0x2
#define SSL_CONF_FLAG_CLIENT 0x4
#define SSL_CONF_FLAG_SERVER 0x8
#define SSL_CONF_FLAG_SHOW_ERRORS 0x10
#define SSL_CONF_FLAG_CERTIFICATE 0x20
#define SSL_CONF_FLAG_REQUIRE_PRIVATE 0x40
#define SSL_CONF_TYPE_UNKNOWN 0
#define SSL_CONF_TYPE_STRING 1
#define SSL_CONF_TYPE_FILE 2
#define SSL_CONF_TYPE_DIR 3
/* A command without a value, for which SSL_CONF_cmd returns 1 and not 2. The types are plain
   numbers, to be compared and not masked. */
#define SSL_CONF_TYPE_NONE 4
#define SSL_CONF_TYPE_STORE 5
/* The order of use is create, set flags and prefix, bind a connection or context, run the
   commands, complete, release. Flags and prefix come first because they decide which command names
   are recognised. */
SSL_CONF_CTX* SSL_CONF_CTX_create(void);
void SSL_CONF_CTX_release(SSL_CONF_CTX* cctx);
unsigned int SSL_CONF_CTX_add_flags(SSL_CONF_CTX* cctx, unsigned int flags);
unsigned int SSL_CONF_CTX_remove_flags(SSL_CONF_CTX* cctx, unsigned int flags);
int SSL_CONF_CTX_set_prefix(SSL_CONF_CTX* cctx, const char* pre);
void SSL_CONF_CTX_bind_ssl(SSL_CONF_CTX* cctx, SSL* s);
void SSL_CONF_CTX_bind_ctx(SSL_CONF_CTX* cctx, SSL_CTX* ctx);
/* 2 a value command applied, 1 a switch applied, 0 the handler failed, -2
 * not recognised, -3 a value command without value. */
int SSL_CONF_cmd(SSL_CONF_CTX* cctx, const char* cmd, const char* value);
/* Count and argument position are passed by address so that both can move past what was consumed.
   Keep a copy of the original argv if it is needed later. */
int SSL_CONF_cmd_args(SSL_CONF_CTX* cctx, int* pargc, char*** pargv);
int SSL_CONF_cmd_type(SSL_CONF_CTX* cctx, const char* cmd);
/* Call this once after the last command and check its result: work that depends on several
   commands together can only be finished here. */
int SSL_CONF_CTX_complete(SSL_CONF_CTX* cctx);

/* ---- ClientHello inspection (valid while a server's ClientHello
 * callback runs) ---- */
#define SSL_HELLO_CB_ERROR 0
#define SSL_HELLO_CB_SUCCESS 1
/* Nonzero like success, so a plain truth test would take a retry for acceptance. Compare with the
   names. */
#define SSL_HELLO_CB_RETRY (-1)
typedef int (*SSL_hello_inspect_callback_fn)(SSL* s, int* al, void* arg);
void SSL_CTX_set_hello_inspect_callback(SSL_CTX* ctx, SSL_hello_inspect_callback_fn cb, void* arg);
int SSL_hello_was_v2(SSL* s);
/* A TLS 1.3 client puts 0x0303, the value of TLS 1.2, in this field and lists its real versions in
   the supported_versions extension (type 43). Use SSL_hello_find_extension to tell them apart. */
unsigned int SSL_hello_legacy_version(SSL* s);
size_t SSL_hello_random(SSL* s, const unsigned char** out);
size_t SSL_hello_session_id(SSL* s, const unsigned char** out);
/* Raw bytes as received, two per suite in the usual format: a length of 6 means three suites. In
   the SSLv2 format a suite takes three bytes, so check SSL_hello_was_v2 before splitting them. */
size_t SSL_hello_cipher_bytes(SSL* s, const unsigned char** out);
size_t SSL_hello_compression_bytes(SSL* s, const unsigned char** out);
/* Decide presence by the return value and not by *outlen: an extension such as
   extended_master_secret is present with an empty body. */
int SSL_hello_find_extension(SSL* s, unsigned int type, const unsigned char** out, size_t* outlen);
/* *out is a new array the caller frees with CRYPTO_mem_release. */
int SSL_client_hello_get1_extensions_present(SSL* s, int** out, size_t* outlen);
/* isv2format selects three bytes per suite instead of two. Signalling values such as 0x00FF
   (secure renegotiation) look like suites on the wire but name no cipher, so they go to scsvs and
   the real suites to sk. */
int SSL_parse_cipher_bytes(SSL* s, const unsigned char* bytes, size_t len, int isv2format, VARNEL_PTR_STACK** sk,
                           VARNEL_PTR_STACK** scsvs);

/* The control commands under the names earlier releases of this library
 * gave them, so that programs written against those still build. */
#define SSL_CTRL_SET_TMP_DH CTRL_SET_TMP_DH
/* The aliases expand to the CTRL_ names and not to numbers, so each value is written in one place
   only. A renamed CTRL_ macro has to be changed here too; otherwise the error shows up only where
   a program uses the alias. */
#define SSL_CTRL_SET_TMP_ECDH CTRL_SET_TMP_ECDH
#define SSL_CTRL_SET_TMP_DH_CB CTRL_SET_TMP_DH_CB
#define SSL_CTRL_GET_NUM_RENEGOTIATIONS CTRL_GET_NUM_RENEGOTIATIONS
#define SSL_CTRL_CLEAR_NUM_RENEGOTIATIONS CTRL_CLEAR_NUM_RENEGOTIATIONS
#define SSL_CTRL_GET_TOTAL_RENEGOTIATIONS CTRL_GET_TOTAL_RENEGOTIATIONS
#define SSL_CTRL_GET_FLAGS CTRL_GET_FLAGS
#define SSL_CTRL_EXTRA_CHAIN_CERT CTRL_EXTRA_CHAIN_CERT
#define SSL_CTRL_SET_MSG_CB_ARG CTRL_SET_MSG_CB_ARG
#define SSL_CTRL_SESSION_COUNT CTRL_SESSION_COUNT
#define SSL_CTRL_STAT_CONNECT CTRL_STAT_CONNECT
#define SSL_CTRL_STAT_CONNECT_GOOD CTRL_STAT_CONNECT_GOOD
#define SSL_CTRL_STAT_CONNECT_RENEG CTRL_STAT_CONNECT_RENEG
#define SSL_CTRL_STAT_ACCEPT CTRL_STAT_ACCEPT
#define SSL_CTRL_STAT_ACCEPT_GOOD CTRL_STAT_ACCEPT_GOOD
#define SSL_CTRL_STAT_ACCEPT_RENEG CTRL_STAT_ACCEPT_RENEG
#define SSL_CTRL_STAT_HITS CTRL_STAT_HITS
#define SSL_CTRL_STAT_CB_HITS CTRL_STAT_CB_HITS
#define SSL_CTRL_STAT_MISSES CTRL_STAT_MISSES
#define SSL_CTRL_STAT_TIMEOUTS CTRL_STAT_TIMEOUTS
#define SSL_CTRL_STAT_CACHE_FULL CTRL_STAT_CACHE_FULL
#define SSL_CTRL_ADD_MODE CTRL_ADD_MODE
#define SSL_CTRL_GET_READ_AHEAD CTRL_GET_READ_AHEAD
#define SSL_CTRL_SET_READ_AHEAD CTRL_SET_READ_AHEAD
#define SSL_CTRL_SET_CACHE_SIZE CTRL_SET_CACHE_SIZE
#define SSL_CTRL_GET_CACHE_SIZE CTRL_GET_CACHE_SIZE
#define SSL_CTRL_SET_CACHE_MODE CTRL_SET_CACHE_MODE
#define SSL_CTRL_GET_CACHE_MODE CTRL_GET_CACHE_MODE
#define SSL_CTRL_GET_MAX_CERT_LIST CTRL_GET_MAX_CERT_LIST
#define SSL_CTRL_SET_MAX_CERT_LIST CTRL_SET_MAX_CERT_LIST
#define SSL_CTRL_SET_MAX_SEND_FRAGMENT CTRL_SET_MAX_SEND_FRAGMENT
#define SSL_CTRL_SET_TLSEXT_SERVERNAME_ARG CTRL_SET_TLSEXT_SERVERNAME_ARG
#define SSL_CTRL_SET_TLSEXT_HOSTNAME CTRL_SET_TLSEXT_HOSTNAME
#define SSL_CTRL_SET_TLSEXT_DEBUG_ARG CTRL_SET_TLSEXT_DEBUG_ARG
#define SSL_CTRL_GET_TLSEXT_TICKET_KEYS CTRL_GET_TLSEXT_TICKET_KEYS
#define SSL_CTRL_SET_TLSEXT_TICKET_KEYS CTRL_SET_TLSEXT_TICKET_KEYS
#define SSL_CTRL_SET_TLSEXT_STATUS_ARG CTRL_SET_TLSEXT_STATUS_ARG
#define SSL_CTRL_SET_TLSEXT_STATUS_TYPE CTRL_SET_TLSEXT_STATUS_TYPE
#define SSL_CTRL_GET_TLSEXT_STATUS_EXTS CTRL_GET_TLSEXT_STATUS_EXTS
#define SSL_CTRL_SET_TLSEXT_STATUS_EXTS CTRL_SET_TLSEXT_STATUS_EXTS
#define SSL_CTRL_GET_TLSEXT_STATUS_IDS CTRL_GET_TLSEXT_STATUS_IDS
#define SSL_CTRL_SET_TLSEXT_STATUS_IDS CTRL_SET_TLSEXT_STATUS_IDS
#define SSL_CTRL_GET_TLSEXT_STATUS_RESP CTRL_GET_TLSEXT_STATUS_RESP
#define SSL_CTRL_SET_TLSEXT_STATUS_RESP CTRL_SET_TLSEXT_STATUS_RESP
#define SSL_CTRL_GET_SECURE_RENEG_SUPPORT CTRL_GET_SECURE_RENEG_SUPPORT
#define SSL_CTRL_CLEAR_MODE CTRL_CLEAR_MODE
/* Expands to 78, as SSL_CTRL_CLEAR_MODE does. */
#define SSL_CTRL_SET_SRP_ARG CTRL_SET_SRP_ARG
#define SSL_CTRL_SET_SRP_USERNAME CTRL_SET_SRP_USERNAME
#define SSL_CTRL_SET_SRP_STRENGTH CTRL_SET_SRP_STRENGTH
#define SSL_CTRL_SET_SRP_PASSWORD CTRL_SET_SRP_PASSWORD
#define SSL_CTRL_GET_EXTRA_CHAIN_CERTS CTRL_GET_EXTRA_CHAIN_CERTS
#define SSL_CTRL_CLEAR_EXTRA_CHAIN_CERTS CTRL_CLEAR_EXTRA_CHAIN_CERTS
#define SSL_CTRL_CHAIN CTRL_CHAIN
#define SSL_CTRL_CHAIN_CERT CTRL_CHAIN_CERT
#define SSL_CTRL_GET_GROUPS CTRL_GET_GROUPS
#define SSL_CTRL_SET_GROUPS CTRL_SET_GROUPS
#define SSL_CTRL_SET_GROUPS_LIST CTRL_SET_GROUPS_LIST
#define SSL_CTRL_GET_SHARED_GROUP CTRL_GET_SHARED_GROUP
#define SSL_CTRL_SET_SIGALGS CTRL_SET_SIGALGS
#define SSL_CTRL_SET_SIGALGS_LIST CTRL_SET_SIGALGS_LIST
#define SSL_CTRL_ADD_CERT_FLAGS CTRL_ADD_CERT_FLAGS
#define SSL_CTRL_CLEAR_CERT_FLAGS CTRL_CLEAR_CERT_FLAGS
#define SSL_CTRL_SET_CLIENT_SIGALGS CTRL_SET_CLIENT_SIGALGS
#define SSL_CTRL_SET_CLIENT_SIGALGS_LIST CTRL_SET_CLIENT_SIGALGS_LIST
#define SSL_CTRL_GET_CLIENT_CERT_TYPES CTRL_GET_CLIENT_CERT_TYPES
#define SSL_CTRL_SET_CLIENT_CERT_TYPES CTRL_SET_CLIENT_CERT_TYPES
#define SSL_CTRL_BUILD_CERT_CHAIN CTRL_BUILD_CERT_CHAIN
#define SSL_CTRL_SET_VERIFY_CERT_STORE CTRL_SET_VERIFY_CERT_STORE
#define SSL_CTRL_SET_CHAIN_CERT_STORE CTRL_SET_CHAIN_CERT_STORE
#define SSL_CTRL_GET_PEER_SIGNATURE_NID CTRL_GET_PEER_SIGNATURE_NID
#define SSL_CTRL_GET_PEER_TMP_KEY CTRL_GET_PEER_TMP_KEY
#define SSL_CTRL_GET_RAW_CIPHERS CTRL_GET_RAW_CIPHERS
#define SSL_CTRL_GET_EC_POINT_FORMATS CTRL_GET_EC_POINT_FORMATS
#define SSL_CTRL_GET_CHAIN_CERTS CTRL_GET_CHAIN_CERTS
#define SSL_CTRL_SELECT_CURRENT_CERT CTRL_SELECT_CURRENT_CERT
#define SSL_CTRL_SET_CURRENT_CERT CTRL_SET_CURRENT_CERT
#define SSL_CTRL_SET_DH_AUTO CTRL_SET_DH_AUTO
#define SSL_CTRL_GET_EMS_SUPPORT CTRL_GET_EMS_SUPPORT
#define SSL_CTRL_SET_SPLIT_FRAGMENT CTRL_SET_SPLIT_FRAGMENT
#define SSL_CTRL_SET_MAX_PIPELINES CTRL_SET_MAX_PIPELINES
#define SSL_CTRL_GET_TLSEXT_STATUS_TYPE CTRL_GET_TLSEXT_STATUS_TYPE
#define SSL_CTRL_GET_TLSEXT_STATUS_CB CTRL_GET_TLSEXT_STATUS_CB
#define SSL_CTRL_GET_TLSEXT_STATUS_ARG CTRL_GET_TLSEXT_STATUS_ARG
#define SSL_CTRL_GET_SIGNATURE_NID CTRL_GET_SIGNATURE_NID
#define SSL_CTRL_GET_TMP_KEY CTRL_GET_TMP_KEY
#define SSL_CTRL_GET_NEGOTIATED_GROUP CTRL_GET_NEGOTIATED_GROUP
#define SSL_CTRL_SET_RETRY_VERIFY CTRL_SET_RETRY_VERIFY
#define SSL_CTRL_GET_VERIFY_CERT_STORE CTRL_GET_VERIFY_CERT_STORE
#define SSL_CTRL_GET_CHAIN_CERT_STORE CTRL_GET_CHAIN_CERT_STORE
/* Expands to 6, the same number as SSL_CTRL_SET_TMP_DH_CB, but belongs to the callback control
   functions. */
#define SSL_CTRL_CB_SET_TMP_DH CB_CTRL_SET_TMP_DH
/* The target is spelled CBCTRL_ here, while the other callback commands start with CB_CTRL_. */
#define SSL_CTRL_CB_SET_MSG_CB CBCTRL_SET_MSG_CB
#define SSL_CTRL_CB_SET_TLSEXT_SERVERNAME CB_CTRL_SET_TLSEXT_SERVERNAME
#define SSL_CTRL_CB_SET_TLSEXT_DEBUG CB_CTRL_SET_TLSEXT_DEBUG
#define SSL_CTRL_CB_SET_TLSEXT_STATUS CB_CTRL_SET_TLSEXT_STATUS
#define SSL_CTRL_CB_SET_TLSEXT_TICKET_KEY CB_CTRL_SET_TLSEXT_TICKET_KEY
#define SSL_CTRL_CB_SET_SRP_USERNAME CB_CTRL_SET_SRP_USERNAME
#define SSL_CTRL_CB_SET_SRP_VERIFY_PARAM CB_CTRL_SET_SRP_VERIFY_PARAM
#define SSL_CTRL_CB_SET_SRP_CLIENT_PWD CB_CTRL_SET_SRP_CLIENT_PWD
#define SSL_CTRL_CB_SET_NOT_RESUMABLE_SESSION CB_CTRL_SET_NOT_RESUMABLE_SESSION

#ifdef __cplusplus
}
#endif

#endif
